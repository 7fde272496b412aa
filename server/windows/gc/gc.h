// Graphics contexts: the protocol's drawing state of a GC, with its two
// tables of procedures, the drawing operations (GCOps) and the maintenance
// functions (GCFuncs). The screen's CreateGC installs the tables of the
// drawing layer; layers wrap them per GC (dix/wrap.h).
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "proto/misc.h"
#include "proto/xproto.h"
#include "windows/tree/window.h"

struct CharInfo;
using CharInfoPtr = CharInfo*;

// Every GC component bit (proto/xproto.h has each one).
inline constexpr Mask GCAllBits = (1u << 23) - 1;

// Set in a GC's serial number when the GC changed and must be validated.
inline constexpr uint32_t GC_CHANGE_SERIAL_BIT = 0x80000000;

// Client clip kinds: the GC holds none, a pixmap or a region; the
// rectangle kinds are only passed to ChangeClip.
enum : int {
  CT_NONE = 0,
  CT_PIXMAP = 1,
  CT_REGION = 2,
  CT_UNSORTED = 6,
  CT_YSORTED = 10,
  CT_YXSORTED = 14,
  CT_YXBANDED = 18,
};

// ---- The two tables ---------------------------------------------------------
struct GCFuncs {
  void (*ValidateGC)(GCPtr gc, unsigned long changes, DrawablePtr drawable);
  void (*ChangeGC)(GCPtr gc, unsigned long mask);
  void (*CopyGC)(GCPtr source, unsigned long mask, GCPtr destination);
  void (*DestroyGC)(GCPtr gc);
  void (*ChangeClip)(GCPtr gc, int kind, void* value, int count);
  void (*DestroyClip)(GCPtr gc);
  void (*CopyClip)(GCPtr destination, GCPtr source);
};

// Each operation takes the drawable and the GC first (PushPixels the GC
// and the bitmap); the rest follows the request it implements.
struct GCOps {
  void (*FillSpans)(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
  void (*SetSpans)(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count,
                   int sorted);
  void (*PutImage)(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                   int format, char* bits);
  RegionPtr (*CopyArea)(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                        int height, int destinationX, int destinationY);
  RegionPtr (*CopyPlane)(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY,
                         int width, int height, int destinationX, int destinationY, unsigned long plane);
  void (*PolyPoint)(DrawablePtr drawable, GCPtr gc, int mode, int count, xPoint* points);
  void (*Polylines)(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
  void (*PolySegment)(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
  void (*PolyRectangle)(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles);
  void (*PolyArc)(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
  void (*FillPolygon)(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);
  void (*PolyFillRect)(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles);
  void (*PolyFillArc)(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
  int (*PolyText8)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
  int (*PolyText16)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
  void (*ImageText8)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
  void (*ImageText16)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
  void (*ImageGlyphBlt)(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                        void* glyphBase);
  void (*PolyGlyphBlt)(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                       void* glyphBase);
  void (*PushPixels)(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);
  // Non-zero for a copy made for one GC, which is freed with it; shared
  // tables carry 0.
  DevUnion devPrivate;
};

// ---- The record ---------------------------------------------------------------
struct GCRec {
  ScreenPtr pScreen;
  uint8_t depth;
  uint8_t alu;
  uint16_t lineWidth;
  uint16_t dashOffset;
  // Always even. 32 bits, not the 16 of the wire count: an odd list of
  // 65535 dashes is stored twice over, 131070 entries.
  uint32_t numInDashList;
  uint8_t* dash;           // DefaultDash or an array the GC owns
  unsigned lineStyle : 2;
  unsigned capStyle : 2;
  unsigned joinStyle : 2;
  unsigned fillStyle : 2;
  unsigned fillRule : 1;
  unsigned arcMode : 1;
  unsigned subWindowMode : 1;
  unsigned graphicsExposures : 1;
  unsigned clientClipType : 2;  // CT_NONE, CT_PIXMAP or CT_REGION
  unsigned miTranslate : 1;     // set by the drawing layer
  unsigned tileIsPixel : 1;
  unsigned fExpose : 1;  // set by the drawing layer
  unsigned freeCompClip : 1;  // the composite clip belongs to the GC
  unsigned unused : 14;
  Mask planemask;
  Pixel fgPixel;
  Pixel bgPixel;
  PixUnion tile;  // a pixel while tileIsPixel
  PixmapPtr stipple;
  DDXPointRec patOrg;  // tile and stipple origin
  FontPtr font;
  DDXPointRec clipOrg;
  DDXPointRec lastWinOrg;  // window origin at the last validation
  void* clientClip;        // of clientClipType
  Mask stateChanges;       // components changed since the last validation
  uint32_t serialNumber;   // of the drawable last validated for, or GC_CHANGE_SERIAL_BIT set
  GCFuncs* funcs;
  GCOps* ops;
  DevUnion* devPrivates;
  PixmapPtr rotatedPixmap;  // for the drawing layer
  RegionPtr compositeClip;  // computed by validation

  // The layers wrapped over this GC's funcs and ops (dix/wrap.h).
  WrapChain wraps;
};

// A layer that wraps a GC's functions and operations (its record, found by
// Get, holds Wrap<GCFuncs*> funcs and Wrap<GCOps*> ops) passes every
// function but ValidateGC straight through, with both of its wraps lifted
// for the call; DestroyGC then takes the layer off the GC. The layer writes
// its own ValidateGC, which decides which operations it covers. Defined
// here, after GCRec, since every function reaches into the GC.
template <class Rec, Rec* (*Get)(GCPtr)>
struct GCFuncsPassThrough {
  static void ChangeGC(GCPtr gc, unsigned long mask) {
    Rec* rec = Get(gc);
    Unwrapped funcs(rec->funcs);
    Unwrapped ops(rec->ops);
    gc->funcs->ChangeGC(gc, mask);
  }
  static void CopyGC(GCPtr source, unsigned long mask, GCPtr destination) {
    Rec* rec = Get(destination);
    Unwrapped funcs(rec->funcs);
    Unwrapped ops(rec->ops);
    destination->funcs->CopyGC(source, mask, destination);
  }
  static void DestroyGC(GCPtr gc) {
    Rec* rec = Get(gc);
    {
      Unwrapped funcs(rec->funcs);
      Unwrapped ops(rec->ops);
      gc->funcs->DestroyGC(gc);
    }
    UnwrapSlot(gc->wraps, rec->ops);
    UnwrapSlot(gc->wraps, rec->funcs);
  }
  static void ChangeClip(GCPtr gc, int kind, void* value, int count) {
    Rec* rec = Get(gc);
    Unwrapped funcs(rec->funcs);
    Unwrapped ops(rec->ops);
    gc->funcs->ChangeClip(gc, kind, value, count);
  }
  static void DestroyClip(GCPtr gc) {
    Rec* rec = Get(gc);
    Unwrapped funcs(rec->funcs);
    Unwrapped ops(rec->ops);
    gc->funcs->DestroyClip(gc);
  }
  static void CopyClip(GCPtr destination, GCPtr source) {
    Rec* rec = Get(destination);
    Unwrapped funcs(rec->funcs);
    Unwrapped ops(rec->ops);
    destination->funcs->CopyClip(destination, source);
  }
  static constexpr GCFuncs Table(void (*validate)(GCPtr, unsigned long, DrawablePtr)) {
    return {validate, ChangeGC, CopyGC, DestroyGC, ChangeClip, DestroyClip, CopyClip};
  }
};

// The dash list of a new GC: {4, 4}, shared by every GC that has not set one.
extern uint8_t DefaultDash[2];

// The value reported with an error from GC code that has no client at
// hand (the GC-changing procedures); the request handlers pass it on.
extern XID clientErrorValue;

// A GC with the screen's private slots laid out (areas zeroed); nothing
// else is initialised. Null without memory.
GCPtr AllocateGC(ScreenPtr screen);

// A new GC for the drawable with the protocol's default components, set up
// by the screen's CreateGC, then given the values of the mask (ID form,
// looked up for the client; a null client for the server's own GCs).
// Null with *status set on failure, leaving nothing behind.
GCPtr CreateGC(DrawablePtr drawable, Mask mask, const uint32_t* values, int* status, ClientPtr client);

// ---- Changing components ------------------------------------------------------
// One value of the pointer form: pixmaps (tile, stipple, clip mask) and the
// font as pointers, everything else as a number.
union ChangeGCVal {
  uint32_t val;
  void* ptr;
};

// Applies the values of the mask, lowest bit first, stopping at the first
// failing component (earlier ones stay changed). Exactly one of the value
// lists is given: ids, the protocol's list, names pixmaps and fonts by ID
// and looks them up with the client's access rights; pointers, the
// server's own form, carries them as pointers. Returns an X error code
// with the failing value in clientErrorValue; the GC's ChangeGC function
// sees the whole mask in either case.
int dixChangeGC(ClientPtr client, GCPtr gc, Mask mask, const uint32_t* ids, const ChangeGCVal* pointers);
// The two forms without a client: values is a uint32_t list (ID form) or,
// when valuesArePointers, a ChangeGCVal list.
int DoChangeGC(GCPtr gc, Mask mask, const void* values, bool valuesArePointers);
int ChangeGC(GCPtr gc, Mask mask, const ChangeGCVal* values);

// Copies the masked components (every one, also after an error; the last
// error is returned).
int CopyGC(GCPtr source, GCPtr destination, Mask mask);
// A dash list of count non-zero bytes; an odd list is stored twice over.
int SetDashes(GCPtr gc, unsigned offset, unsigned count, const uint8_t* dashes);
// The clip kind (CT_UNSORTED ... CT_YXBANDED) of a rectangle list given in
// the protocol's ordering (Unsorted ... YXBanded), or -1 when the list is
// not in that order or the ordering is unknown.
int VerifyRectOrder(int count, const xRectangle* rectangles, int ordering);
// Sets the client clip to a copy of the rectangles; BadMatch when they are
// not in the order claimed.
int SetClipRects(GCPtr gc, int xOrigin, int yOrigin, int count, const xRectangle* rectangles, int ordering);
// stateChanges takes the new bits where select is set; the GC is marked
// changed when select and new share a bit.
void SetGCMask(GCPtr gc, Mask select, Mask newMask);

// Brings the GC up to date for the drawable and notes the drawable's serial
// number. Callers skip it when the serial numbers already agree.
void ValidateGC(DrawablePtr drawable, GCPtr gc);

// ---- Freeing ------------------------------------------------------------------
// Releases the GC's font, clip, tile, stipple and dash list and frees it
// through its own functions (when it got any).
void FreeGCRecord(GCPtr gc);
// Delete procedure of the GC resource type; always Success.
int FreeGC(void* value, XID id);

// ---- Scratch GCs and the default stipple ---------------------------------------
// A GC of the depth on the screen, reset to the scratch defaults, for the
// server's own drawing: one of the screen's per-depth GCs when one is free,
// else a new one. Null without memory.
GCPtr GetScratchGC(unsigned depth, ScreenPtr screen);
// Gives a per-depth GC back, or frees any other.
void FreeScratchGC(GCPtr gc);
// The screen's per-depth GCs (depth 1, then each allowed depth); false,
// with none left, when one cannot be made.
bool CreateGCperDepth(int screenNumber);
void FreeGCperDepth(int screenNumber);
// The screen's default stipple: a depth-1 pixmap of the screen's best
// stipple size, all ones.
bool CreateDefaultStipple(int screenNumber);
void FreeDefaultStipple(int screenNumber);

// ---- Requests -------------------------------------------------------------------
int ProcCreateGC(ClientPtr client);
int ProcChangeGC(ClientPtr client);
int ProcCopyGC(ClientPtr client);
int ProcSetDashes(ClientPtr client);
int ProcSetClipRectangles(ClientPtr client);
int ProcFreeGC(ClientPtr client);
