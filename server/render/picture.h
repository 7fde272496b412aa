// Render's records: picture formats, the per-screen table of Render
// procedures and state, pictures, transforms and filters; and the
// operations on them that the requests, the mi helpers and the renderer
// call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dix/client.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "regions/region.h"
#include "windows/gc/gc.h"
#include "proto/misc.h"
#include "proto/renderproto.h"
#include "proto/xproto.h"

struct Region;
struct GlyphRec;
struct GlyphListRec;
using GlyphPtr = GlyphRec*;
using GlyphListPtr = GlyphListRec*;

// ---- Format codes -------------------------------------------------------------------
// bits per pixel << 24 | type << 16 | alpha, red, green, blue bits (4 each).
// Indexed types carry no channel sizes.
enum : uint32_t {
  PICT_TYPE_OTHER = 0,
  PICT_TYPE_A = 1,
  PICT_TYPE_ARGB = 2,
  PICT_TYPE_ABGR = 3,
  PICT_TYPE_COLOR = 4,
  PICT_TYPE_GRAY = 5,
};

constexpr uint32_t PictCode(uint32_t bpp, uint32_t type, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return bpp << 24 | type << 16 | a << 12 | r << 8 | g << 4 | b;
}
constexpr uint32_t PictCodeBpp(uint32_t code) { return code >> 24; }
constexpr uint32_t PictCodeType(uint32_t code) { return (code >> 16) & 0xff; }
constexpr uint32_t PictCodeA(uint32_t code) { return (code >> 12) & 0x0f; }
constexpr uint32_t PictCodeR(uint32_t code) { return (code >> 8) & 0x0f; }
constexpr uint32_t PictCodeG(uint32_t code) { return (code >> 4) & 0x0f; }
constexpr uint32_t PictCodeB(uint32_t code) { return code & 0x0f; }
constexpr uint32_t PictCodeRGB(uint32_t code) { return code & 0xfff; }
// The code without its bits per pixel, as a format record keeps it.
constexpr uint32_t PictCodeNoBpp(uint32_t code) { return code & 0xffffff; }

// Codes of the formats the renderer reads and writes.
enum : uint32_t {
  // 32 bits per pixel
  PICT_a8r8g8b8 = PictCode(32, PICT_TYPE_ARGB, 8, 8, 8, 8),
  PICT_x8r8g8b8 = PictCode(32, PICT_TYPE_ARGB, 0, 8, 8, 8),
  PICT_a8b8g8r8 = PictCode(32, PICT_TYPE_ABGR, 8, 8, 8, 8),
  PICT_x8b8g8r8 = PictCode(32, PICT_TYPE_ABGR, 0, 8, 8, 8),
  // 24
  PICT_r8g8b8 = PictCode(24, PICT_TYPE_ARGB, 0, 8, 8, 8),
  PICT_b8g8r8 = PictCode(24, PICT_TYPE_ABGR, 0, 8, 8, 8),
  // 16
  PICT_r5g6b5 = PictCode(16, PICT_TYPE_ARGB, 0, 5, 6, 5),
  PICT_b5g6r5 = PictCode(16, PICT_TYPE_ABGR, 0, 5, 6, 5),
  PICT_a1r5g5b5 = PictCode(16, PICT_TYPE_ARGB, 1, 5, 5, 5),
  PICT_x1r5g5b5 = PictCode(16, PICT_TYPE_ARGB, 0, 5, 5, 5),
  PICT_a1b5g5r5 = PictCode(16, PICT_TYPE_ABGR, 1, 5, 5, 5),
  PICT_x1b5g5r5 = PictCode(16, PICT_TYPE_ABGR, 0, 5, 5, 5),
  PICT_a4r4g4b4 = PictCode(16, PICT_TYPE_ARGB, 4, 4, 4, 4),
  PICT_x4r4g4b4 = PictCode(16, PICT_TYPE_ARGB, 0, 4, 4, 4),
  PICT_a4b4g4r4 = PictCode(16, PICT_TYPE_ABGR, 4, 4, 4, 4),
  PICT_x4b4g4r4 = PictCode(16, PICT_TYPE_ABGR, 0, 4, 4, 4),
  // 8
  PICT_a8 = PictCode(8, PICT_TYPE_A, 8, 0, 0, 0),
  PICT_r3g3b2 = PictCode(8, PICT_TYPE_ARGB, 0, 3, 3, 2),
  PICT_b2g3r3 = PictCode(8, PICT_TYPE_ABGR, 0, 3, 3, 2),
  PICT_a2r2g2b2 = PictCode(8, PICT_TYPE_ARGB, 2, 2, 2, 2),
  PICT_a2b2g2r2 = PictCode(8, PICT_TYPE_ABGR, 2, 2, 2, 2),
  PICT_c8 = PictCode(8, PICT_TYPE_COLOR, 0, 0, 0, 0),
  PICT_g8 = PictCode(8, PICT_TYPE_GRAY, 0, 0, 0, 0),
  // 4
  PICT_a4 = PictCode(4, PICT_TYPE_A, 4, 0, 0, 0),
  PICT_r1g2b1 = PictCode(4, PICT_TYPE_ARGB, 0, 1, 2, 1),
  PICT_b1g2r1 = PictCode(4, PICT_TYPE_ABGR, 0, 1, 2, 1),
  PICT_a1r1g1b1 = PictCode(4, PICT_TYPE_ARGB, 1, 1, 1, 1),
  PICT_a1b1g1r1 = PictCode(4, PICT_TYPE_ABGR, 1, 1, 1, 1),
  PICT_c4 = PictCode(4, PICT_TYPE_COLOR, 0, 0, 0, 0),
  PICT_g4 = PictCode(4, PICT_TYPE_GRAY, 0, 0, 0, 0),
  // 1
  PICT_a1 = PictCode(1, PICT_TYPE_A, 1, 0, 0, 0),
  PICT_g1 = PictCode(1, PICT_TYPE_GRAY, 0, 0, 0, 0),
};

// ---- Formats ------------------------------------------------------------------------
// The colour table of an indexed format: one block.
struct IndexedColorTable {
  int color;  // 1: `ent` is indexed by 15-bit RGB (r << 10 | g << 5 | b); 0: by a 15-bit grey level
  uint32_t rgba[256];     // each pixel's colour as a8r8g8b8, alpha 0xff
  uint8_t ent[32768];     // the pixel nearest to each key
};

// Shift of each channel in a pixel and its right-aligned mask.
struct DirectFormatRec {
  int16_t red, redMask;
  int16_t green, greenMask;
  int16_t blue, blueMask;
  int16_t alpha, alphaMask;
};

struct IndexFormatRec {
  VisualID vid;                    // the visual whose colormap serves the format
  ColormapPtr pColormap;           // set when the indexed formats are set up
  int nvalues;                     // entries of pValues
  xIndexValue* pValues;            // each listed pixel and its colour
  IndexedColorTable* colorTable;   // built by the screen's InitIndexed
};

struct PictFormatRec {
  XID id;           // a PICTFORMAT resource of the server
  uint32_t format;  // format code without bits per pixel
  uint8_t type;     // PictTypeIndexed or PictTypeDirect
  uint8_t depth;    // depth of the drawables it serves
  DirectFormatRec direct;
  IndexFormatRec index;
};
using PictFormatPtr = PictFormatRec*;

// ---- Transforms and filters ---------------------------------------------------------
// A 3 x 3 matrix of 16.16 numbers, row by row, applied to column vectors
// (x, y, 1).
struct PictTransform {
  xFixed matrix[3][3];
};
using PictTransformPtr = PictTransform*;

struct PictVector {
  xFixed vector[3];
};

struct PictureRec;
using PicturePtr = PictureRec*;

using PictFilterValidateParamsProcPtr = bool (*)(PicturePtr picture, int filter, const xFixed* params, int nparams);

// A filter the screen offers. The name is the global name list's string;
// the id is its index there.
struct PictFilterRec {
  const char* name;
  int id;
  PictFilterValidateParamsProcPtr ValidateParams;  // null: only zero parameters
};
using PictFilterPtr = PictFilterRec*;

// Another name for a filter (or for another alias).
struct PictFilterAliasRec {
  const char* alias;
  int alias_id;
  int filter_id;
};

// The standard filters' ids.
enum : int {
  PictFilterNearest = 0,
  PictFilterBilinear = 1,
  PictFilterFast = 2,
  PictFilterGood = 3,
  PictFilterBest = 4,
};

// ---- Gradients ----------------------------------------------------------------------
// A gradient is a source-only picture: its colour at each point is
// computed, not stored. It keeps a 1 x 1 pixmap as its drawable so that
// every path that reads a picture's drawable (screen, validation, clip)
// works unchanged; the renderer reads `gradient` instead of the pixels and
// the requests refuse it where something is drawn into or read as pixels.
enum class PictGradientKind : uint8_t { Linear, Radial, Conical };

struct PictGradientStop {
  xFixed x;             // in [0, 1], ascending along the list
  xRenderColor color;   // not premultiplied
};

struct PictGradient {
  PictGradientKind kind;
  // Linear: from p1 (t = 0) to p2 (t = 1). Radial: the circle (p1, r1) is
  // t = 0, (p2, r2) is t = 1. Conical: centre p1, t = 0 at `angle`
  // degrees.
  xPointFixed p1, p2;
  xFixed r1, r2;
  xFixed angle;
  int nstops;
  PictGradientStop stops[1];  // nstops of them (the record is allocated to fit)
};

// A gradient record with room for n stops (n >= 0), zeroed; null when out of
// memory. Freed with Xfree.
PictGradient* AllocatePictGradient(int nstops);

// ---- Pictures -----------------------------------------------------------------------
// Client clip types are the GC's (CT_NONE ... CT_YXBANDED): a stored client
// clip is always a region or none; the other kinds are only handed to
// ChangePictureClip.
struct PictureRec {
  DrawablePtr pDrawable;
  PictFormatPtr pFormat;
  uint32_t format;  // the format's code with the drawable's bits per pixel
  int refcnt;
  XID id;  // 0 for pictures the server makes for itself
  PicturePtr pNext;  // the next picture on the same window

  unsigned repeat : 1;
  unsigned graphicsExposures : 1;
  unsigned subWindowMode : 1;  // 0 clip by children, 1 include inferiors
  unsigned polyEdge : 1;
  unsigned polyMode : 1;
  unsigned freeCompClip : 1;   // pCompositeClip belongs to the picture
  unsigned clientClipType : 2;  // CT_NONE, CT_PIXMAP or CT_REGION
  unsigned componentAlpha : 1;
  unsigned repeatType : 2;  // PictRepeat*: how a gradient continues past its ends
  unsigned sourceOnly : 1;  // a solid fill or gradient: its drawable is only a stand-in

  PicturePtr alphaMap;  // holds a reference
  DDXPointRec alphaOrigin;
  DDXPointRec clipOrigin;
  void* clientClip;  // Region* or PixmapPtr by clientClipType

  Atom dither;  // stored, unused
  uint32_t stateChanges;  // attributes changed since the last validation
  uint32_t serialNumber;  // the drawable's at the last validation; bit 31 forces the next

  Region* pCompositeClip;  // screen coordinates

  DevUnion* devPrivates;

  PictTransform* transform;  // null: identity

  int filter;
  xFixed* filter_params;
  int filter_nparams;

  PictGradient* gradient;  // owned; null for a picture of a drawable's pixels
};

// A gradient picture: source or mask only.
inline bool IsGradientPicture(const PictureRec* picture) { return picture && picture->gradient; }

// ---- The per-screen table -----------------------------------------------------------
using CreatePictureProcPtr = int (*)(PicturePtr picture);
using DestroyPictureProcPtr = void (*)(PicturePtr picture);
using ChangePictureClipProcPtr = int (*)(PicturePtr picture, int type, void* value, int n);
using DestroyPictureClipProcPtr = void (*)(PicturePtr picture);
using ChangePictureProcPtr = void (*)(PicturePtr picture, Mask mask);
using ValidatePictureProcPtr = void (*)(PicturePtr picture, Mask mask);
using CompositeProcPtr = void (*)(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc,
                                  int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                                  uint16_t width, uint16_t height);
using GlyphsProcPtr = void (*)(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                               int16_t ySrc, int nlist, GlyphListPtr lists, GlyphPtr* glyphs);
using CompositeRectsProcPtr = void (*)(uint8_t op, PicturePtr dst, const xRenderColor* color, int nRect,
                                       const xRectangle* rects);
using InitIndexedProcPtr = bool (*)(ScreenPtr screen, PictFormatPtr format);
using CloseIndexedProcPtr = void (*)(ScreenPtr screen, PictFormatPtr format);
using UpdateIndexedProcPtr = void (*)(ScreenPtr screen, PictFormatPtr format, int ndef, const xColorItem* pdef);
using TrapezoidsProcPtr = void (*)(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat,
                                   int16_t xSrc, int16_t ySrc, int ntrap, const xTrapezoid* traps);
using TrianglesProcPtr = void (*)(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat,
                                  int16_t xSrc, int16_t ySrc, int ntri, const xTriangle* tris);
using TriStripProcPtr = void (*)(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat,
                                 int16_t xSrc, int16_t ySrc, int npoint, const xPointFixed* points);
using TriFanProcPtr = TriStripProcPtr;
using RasterizeTrapezoidProcPtr = void (*)(PicturePtr alpha, const xTrapezoid* trap, int x_off, int y_off);
using AddTrianglesProcPtr = void (*)(PicturePtr alpha, int16_t x_off, int16_t y_off, int ntri,
                                     const xTriangle* tris);
using AddTrapsProcPtr = void (*)(PicturePtr alpha, int16_t x_off, int16_t y_off, int ntrap, const xTrap* traps);

struct PictureScreenRec {
  unsigned totalPictureSize;  // record, private pointers and private areas
  unsigned* PicturePrivateSizes;
  int PicturePrivateLen;

  PictFormatPtr formats;
  PictFormatPtr fallback;  // the first format
  int nformats;

  CreatePictureProcPtr CreatePicture;
  DestroyPictureProcPtr DestroyPicture;
  ChangePictureClipProcPtr ChangePictureClip;
  DestroyPictureClipProcPtr DestroyPictureClip;
  ChangePictureProcPtr ChangePicture;
  ValidatePictureProcPtr ValidatePicture;

  CompositeProcPtr Composite;
  GlyphsProcPtr Glyphs;
  CompositeRectsProcPtr CompositeRects;

  // The screen procedures Render wraps.
  Wrap<DestroyWindowProcPtr> DestroyWindow;
  Wrap<CloseScreenProcPtr> CloseScreen;
  Wrap<StoreColorsProcPtr> StoreColors;

  InitIndexedProcPtr InitIndexed;
  CloseIndexedProcPtr CloseIndexed;
  UpdateIndexedProcPtr UpdateIndexed;

  uint32_t subpixel;

  PictFilterRec* filters;
  int nfilters;
  PictFilterAliasRec* filterAliases;
  int nfilterAliases;

  TrapezoidsProcPtr Trapezoids;
  TrianglesProcPtr Triangles;
  TriStripProcPtr TriStrip;
  TriFanProcPtr TriFan;

  RasterizeTrapezoidProcPtr RasterizeTrapezoid;
  AddTrianglesProcPtr AddTriangles;
  AddTrapsProcPtr AddTraps;

  // The layers wrapped over this table's procedures (dix/wrap.h).
  WrapChain wraps;
};
using PictureScreenPtr = PictureScreenRec*;

// ---- Per generation ---------------------------------------------------------------
extern int PictureScreenPrivateIndex;  // -1 before the first PictureInit
extern int PictureWindowPrivateIndex;
extern RESTYPE PictureType;
extern RESTYPE PictFormatType;
extern RESTYPE GlyphSetType;

// The screen's Render table, or null for a screen without Render.
PictureScreenPtr GetPictureScreenIfSet(ScreenPtr screen);
inline PictureScreenPtr GetPictureScreen(ScreenPtr screen) { return GetPictureScreenIfSet(screen); }

// The first picture of a window's list.
PicturePtr GetPictureWindow(WindowPtr window);
void SetPictureWindow(WindowPtr window, PicturePtr picture);

// Colormap policy for indexed formats: 0 default, 1 mono, 2 gray, 3 color,
// 4 all. Set by "-render policy".
enum : int32_t {
  PictureCmapPolicyInvalid = -1,
  PictureCmapPolicyDefault = 0,
  PictureCmapPolicyMono = 1,
  PictureCmapPolicyGray = 2,
  PictureCmapPolicyColor = 3,
  PictureCmapPolicyAll = 4,
};
extern int32_t PictureCmapPolicy;
// The policy named by the text (exact, case-sensitive), or -1.
int PictureParseCmapPolicy(const char* name);

// ---- Formats and the table ------------------------------------------------------------
// Gives the screen Render. Takes the format array (null: the default list);
// the procedure slots are left for the caller (miPictureInit).
bool PictureInit(ScreenPtr screen, PictFormatPtr formats, int nformats);
// For each screen with Render: the indexed formats' colormaps and colour
// tables.
bool PictureFinishInit();
bool PictureInitIndexedFormats(ScreenPtr screen);
PictFormatPtr PictureCreateDefaultFormats(ScreenPtr screen, int* nformats);
PictFormatPtr PictureMatchFormat(ScreenPtr screen, int depth, uint32_t format);
PictFormatPtr PictureMatchVisual(ScreenPtr screen, int depth, const VisualRecord* visual);
bool PictureSetSubpixelOrder(ScreenPtr screen, int subpixel);
int PictureGetSubpixelOrder(ScreenPtr screen);
int FreePictFormat(void* value, XID id);

// ---- Pictures ---------------------------------------------------------------------------
PicturePtr CreatePicture(XID id, DrawablePtr drawable, PictFormatPtr format, Mask mask, const XID* values,
                         ClientPtr client, int* error);
// Either protocol values (IDs looked up for the client) or, for server
// callers, `pointers`: the alpha-map picture and the clip pixmap themselves.
union PictureValue {
  void* ptr;
  uint32_t val;
};
int ChangePicture(PicturePtr picture, Mask mask, const XID* values, const PictureValue* pointers, ClientPtr client);
void CopyPicture(PicturePtr source, Mask mask, PicturePtr destination);
int SetPictureClipRects(PicturePtr picture, int xOrigin, int yOrigin, int nRect, const xRectangle* rects);
int SetPictureClipRegion(PicturePtr picture, int xOrigin, int yOrigin, Region* region);
int SetPictureTransform(PicturePtr picture, const PictTransform* transform);
bool PictureTransformPoint(const PictTransform* transform, PictVector* vector);
void ValidatePicture(PicturePtr picture);
int FreePicture(void* picture, XID id);
bool PictureDestroyWindow(WindowPtr window);

int AllocatePicturePrivateIndex();
bool AllocatePicturePrivate(ScreenPtr screen, int index, unsigned amount);
void ResetPicturePrivateIndex();

// Filters.
int PictureGetFilterId(const char* name, int len, bool makeit);
const char* PictureGetFilterName(int id);
int PictureAddFilter(ScreenPtr screen, const char* name, PictFilterValidateParamsProcPtr ValidateParams);
bool PictureSetFilterAlias(ScreenPtr screen, const char* filter, const char* alias);
PictFilterPtr PictureFindFilter(ScreenPtr screen, const char* name, int len);
int SetPictureFilter(PicturePtr picture, const char* name, int len, const xFixed* params, int nparams);
bool PictureSetDefaultFilters(ScreenPtr screen);
void PictureResetFilters(ScreenPtr screen);

// Drawing entry points: validate the pictures, then call the destination
// screen's procedure.
void CompositePicture(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                      int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height);
void CompositeGlyphs(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                     int16_t ySrc, int nlist, GlyphListPtr lists, GlyphPtr* glyphs);
void CompositeRects(uint8_t op, PicturePtr dst, const xRenderColor* color, int nRect, const xRectangle* rects);
void CompositeTrapezoids(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                         int16_t ySrc, int ntrap, const xTrapezoid* traps);
void CompositeTriangles(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                        int16_t ySrc, int ntri, const xTriangle* tris);
void CompositeTriStrip(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                       int16_t ySrc, int npoint, const xPointFixed* points);
void CompositeTriFan(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                     int16_t ySrc, int npoint, const xPointFixed* points);
void AddTraps(PicturePtr picture, int16_t xOff, int16_t yOff, int ntrap, const xTrap* traps);
