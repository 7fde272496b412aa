// RENDER wire records that the compositing core works on: colours, fixed
// point geometry (points, lines, trapezoids, triangles, spans), transforms,
// glyph info, format descriptions, and the protocol's constants (operators,
// picture types, picture attribute bits, sub-pixel orders).
#pragma once

#include <cstdint>

inline constexpr const char* RenderExtensionName = "RENDER";

// 16.16 fixed point.
using xFixed = int32_t;
inline constexpr xFixed xFixed1 = 0x10000;
inline constexpr xFixed IntToxFixed(int i) { return static_cast<xFixed>(static_cast<uint32_t>(i) << 16); }
inline constexpr int xFixedToInt(xFixed f) { return f >> 16; }
inline constexpr xFixed xFixedFrac(xFixed f) { return f & 0xffff; }

// ---- Operators ----------------------------------------------------------------
enum : uint8_t {
  PictOpClear = 0,
  PictOpSrc = 1,
  PictOpDst = 2,
  PictOpOver = 3,
  PictOpOverReverse = 4,
  PictOpIn = 5,
  PictOpInReverse = 6,
  PictOpOut = 7,
  PictOpOutReverse = 8,
  PictOpAtop = 9,
  PictOpAtopReverse = 10,
  PictOpXor = 11,
  PictOpAdd = 12,
  PictOpSaturate = 13,
  PictOpMaximum = 13,

  PictOpDisjointMinimum = 0x10,
  PictOpDisjointClear = 0x10,
  PictOpDisjointSrc = 0x11,
  PictOpDisjointDst = 0x12,
  PictOpDisjointOver = 0x13,
  PictOpDisjointOverReverse = 0x14,
  PictOpDisjointIn = 0x15,
  PictOpDisjointInReverse = 0x16,
  PictOpDisjointOut = 0x17,
  PictOpDisjointOutReverse = 0x18,
  PictOpDisjointAtop = 0x19,
  PictOpDisjointAtopReverse = 0x1a,
  PictOpDisjointXor = 0x1b,
  PictOpDisjointMaximum = 0x1b,

  PictOpConjointMinimum = 0x20,
  PictOpConjointClear = 0x20,
  PictOpConjointSrc = 0x21,
  PictOpConjointDst = 0x22,
  PictOpConjointOver = 0x23,
  PictOpConjointOverReverse = 0x24,
  PictOpConjointIn = 0x25,
  PictOpConjointInReverse = 0x26,
  PictOpConjointOut = 0x27,
  PictOpConjointOutReverse = 0x28,
  PictOpConjointAtop = 0x29,
  PictOpConjointAtopReverse = 0x2a,
  PictOpConjointXor = 0x2b,
  PictOpConjointMaximum = 0x2b,
};

// Picture format types as sent on the wire.
enum : uint8_t { PictTypeIndexed = 0, PictTypeDirect = 1 };

// Poly edge and poly mode.
enum : uint8_t { PolyEdgeSharp = 0, PolyEdgeSmooth = 1 };
enum : uint8_t { PolyModePrecise = 0, PolyModeImprecise = 1 };

// Picture attribute value-mask bits, in the order their values follow.
enum : uint32_t {
  CPRepeat = 1u << 0,
  CPAlphaMap = 1u << 1,
  CPAlphaXOrigin = 1u << 2,
  CPAlphaYOrigin = 1u << 3,
  CPClipXOrigin = 1u << 4,
  CPClipYOrigin = 1u << 5,
  CPClipMask = 1u << 6,
  CPGraphicsExposure = 1u << 7,
  CPSubwindowMode = 1u << 8,
  CPPolyEdge = 1u << 9,
  CPPolyMode = 1u << 10,
  CPDither = 1u << 11,
  CPComponentAlpha = 1u << 12,
  CPLastBit = 12,
  CPAllChanges = (1u << (CPLastBit + 1)) - 1,
};

// Sub-pixel orders.
enum : uint32_t {
  SubPixelUnknown = 0,
  SubPixelHorizontalRGB = 1,
  SubPixelHorizontalBGR = 2,
  SubPixelVerticalRGB = 3,
  SubPixelVerticalBGR = 4,
  SubPixelNone = 5,
};

// Names of the standard filters.
inline constexpr const char* FilterNearest = "nearest";
inline constexpr const char* FilterBilinear = "bilinear";
inline constexpr const char* FilterFast = "fast";
inline constexpr const char* FilterGood = "good";
inline constexpr const char* FilterBest = "best";

// ---- Records --------------------------------------------------------------------
struct xRenderColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
  uint16_t alpha;
};
static_assert(sizeof(xRenderColor) == 8);

struct xDirectFormat {
  uint16_t red, redMask;
  uint16_t green, greenMask;
  uint16_t blue, blueMask;
  uint16_t alpha, alphaMask;
};
static_assert(sizeof(xDirectFormat) == 16);

struct xPictFormInfo {
  uint32_t id;
  uint8_t type;
  uint8_t depth;
  uint16_t pad1;
  xDirectFormat direct;
  uint32_t colormap;
};
static_assert(sizeof(xPictFormInfo) == 28);

struct xIndexValue {
  uint32_t pixel;
  uint16_t red, green, blue, alpha;
};
static_assert(sizeof(xIndexValue) == 12);

struct xPointFixed {
  xFixed x, y;
};
static_assert(sizeof(xPointFixed) == 8);

struct xLineFixed {
  xPointFixed p1, p2;
};
static_assert(sizeof(xLineFixed) == 16);

struct xTriangle {
  xPointFixed p1, p2, p3;
};
static_assert(sizeof(xTriangle) == 24);

struct xTrapezoid {
  xFixed top, bottom;
  xLineFixed left, right;
};
static_assert(sizeof(xTrapezoid) == 40);

struct xSpanFix {
  xFixed l, r, y;
};
static_assert(sizeof(xSpanFix) == 12);

struct xTrap {
  xSpanFix top, bot;
};
static_assert(sizeof(xTrap) == 24);

// A transform's matrix, row by row.
struct xRenderTransform {
  xFixed matrix11, matrix12, matrix13;
  xFixed matrix21, matrix22, matrix23;
  xFixed matrix31, matrix32, matrix33;
};
static_assert(sizeof(xRenderTransform) == 36);

struct xGlyphInfo {
  uint16_t width;
  uint16_t height;
  int16_t x;
  int16_t y;
  int16_t xOff;
  int16_t yOff;
};
static_assert(sizeof(xGlyphInfo) == 12);

// ---- The RENDER requests on the wire --------------------------------------------------
// The version the server speaks.
inline constexpr uint32_t RenderMajorVersion = 0;
inline constexpr uint32_t RenderMinorVersion = 9;

// Errors, from the extension's first error code.
enum : int {
  BadPictFormat = 0,
  BadPicture = 1,
  BadPictOp = 2,
  BadGlyphSet = 3,
  BadGlyph = 4,
  RenderNumberErrors = BadGlyph + 1,
};

// Minor opcodes.
enum : uint8_t {
  X_RenderQueryVersion = 0,
  X_RenderQueryPictFormats = 1,
  X_RenderQueryPictIndexValues = 2,
  X_RenderQueryDithers = 3,
  X_RenderCreatePicture = 4,
  X_RenderChangePicture = 5,
  X_RenderSetPictureClipRectangles = 6,
  X_RenderFreePicture = 7,
  X_RenderComposite = 8,
  X_RenderScale = 9,
  X_RenderTrapezoids = 10,
  X_RenderTriangles = 11,
  X_RenderTriStrip = 12,
  X_RenderTriFan = 13,
  X_RenderColorTrapezoids = 14,
  X_RenderColorTriangles = 15,
  X_RenderTransform = 16,
  X_RenderCreateGlyphSet = 17,
  X_RenderReferenceGlyphSet = 18,
  X_RenderFreeGlyphSet = 19,
  X_RenderAddGlyphs = 20,
  X_RenderAddGlyphsFromPicture = 21,
  X_RenderFreeGlyphs = 22,
  X_RenderCompositeGlyphs8 = 23,
  X_RenderCompositeGlyphs16 = 24,
  X_RenderCompositeGlyphs32 = 25,
  X_RenderFillRectangles = 26,
  X_RenderCreateCursor = 27,
  X_RenderSetPictureTransform = 28,
  X_RenderQueryFilters = 29,
  X_RenderSetPictureFilter = 30,
  X_RenderCreateAnimCursor = 31,
  X_RenderAddTraps = 32,
  // Answered although QueryVersion says 0.9: clients send these whenever
  // the extension is there, without looking at the version.
  X_RenderCreateSolidFill = 33,
  X_RenderCreateLinearGradient = 34,
  X_RenderCreateRadialGradient = 35,
  X_RenderCreateConicalGradient = 36,
  RenderNumberRequests = X_RenderCreateConicalGradient + 1,
};

// Every request starts with the extension's major opcode, the minor opcode
// and the length in 4-byte units; a request of no more is this.
struct xRenderReqHeader {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
};

struct xRenderQueryVersionReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
};
static_assert(sizeof(xRenderQueryVersionReq) == 12);

struct xRenderQueryVersionReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t pad2[4];
};
static_assert(sizeof(xRenderQueryVersionReply) == 32);

struct xRenderQueryPictFormatsReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
};
static_assert(sizeof(xRenderQueryPictFormatsReq) == 4);

struct xRenderQueryPictFormatsReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t numFormats;
  uint32_t numScreens;
  uint32_t numDepths;
  uint32_t numVisuals;
  uint32_t numSubpixel;
  uint32_t pad5;
};
static_assert(sizeof(xRenderQueryPictFormatsReply) == 32);

// After the formats: per screen this, then its depths, each followed by its
// visuals.
struct xPictScreen {
  uint32_t nDepth;
  uint32_t fallback;
};
static_assert(sizeof(xPictScreen) == 8);

struct xPictDepth {
  uint8_t depth;
  uint8_t pad1;
  uint16_t nPictVisuals;
  uint32_t pad2;
};
static_assert(sizeof(xPictDepth) == 8);

struct xPictVisual {
  uint32_t visual;
  uint32_t format;
};
static_assert(sizeof(xPictVisual) == 8);

struct xRenderQueryPictIndexValuesReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t format;
};
static_assert(sizeof(xRenderQueryPictIndexValuesReq) == 8);

struct xRenderQueryPictIndexValuesReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t numIndexValues;
  uint32_t pad2[5];
};
static_assert(sizeof(xRenderQueryPictIndexValuesReply) == 32);

struct xRenderCreatePictureReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t pid;
  uint32_t drawable;
  uint32_t format;
  uint32_t mask;
};
static_assert(sizeof(xRenderCreatePictureReq) == 20);

struct xRenderChangePictureReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t picture;
  uint32_t mask;
};
static_assert(sizeof(xRenderChangePictureReq) == 12);

struct xRenderSetPictureClipRectanglesReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t picture;
  int16_t xOrigin;
  int16_t yOrigin;
};
static_assert(sizeof(xRenderSetPictureClipRectanglesReq) == 12);

struct xRenderFreePictureReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t picture;
};
static_assert(sizeof(xRenderFreePictureReq) == 8);

struct xRenderCompositeReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint8_t op;
  uint8_t pad1;
  uint16_t pad2;
  uint32_t src;
  uint32_t mask;
  uint32_t dst;
  int16_t xSrc, ySrc;
  int16_t xMask, yMask;
  int16_t xDst, yDst;
  uint16_t width, height;
};
static_assert(sizeof(xRenderCompositeReq) == 36);

struct xRenderScaleReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t src;
  uint32_t dst;
  uint32_t colorScale;
  uint32_t alphaScale;
  int16_t xSrc, ySrc;
  int16_t xDst, yDst;
  uint16_t width, height;
};
static_assert(sizeof(xRenderScaleReq) == 32);

// Trapezoids, Triangles, TriStrip and TriFan: this, then the shapes.
struct xRenderTrapezoidsReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint8_t op;
  uint8_t pad1;
  uint16_t pad2;
  uint32_t src;
  uint32_t dst;
  uint32_t maskFormat;
  int16_t xSrc, ySrc;
};
static_assert(sizeof(xRenderTrapezoidsReq) == 24);
using xRenderTrianglesReq = xRenderTrapezoidsReq;
using xRenderTriStripReq = xRenderTrapezoidsReq;
using xRenderTriFanReq = xRenderTrapezoidsReq;

struct xRenderCreateGlyphSetReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t gsid;
  uint32_t format;
};
static_assert(sizeof(xRenderCreateGlyphSetReq) == 12);

struct xRenderReferenceGlyphSetReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t gsid;
  uint32_t existing;
};
static_assert(sizeof(xRenderReferenceGlyphSetReq) == 12);

struct xRenderFreeGlyphSetReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t glyphset;
};
static_assert(sizeof(xRenderFreeGlyphSetReq) == 8);

// Then nglyphs glyph IDs, nglyphs xGlyphInfo, and the images, each padded
// to 4 bytes.
struct xRenderAddGlyphsReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t glyphset;
  uint32_t nglyphs;
};
static_assert(sizeof(xRenderAddGlyphsReq) == 12);

// Then the glyph IDs to delete.
struct xRenderFreeGlyphsReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t glyphset;
};
static_assert(sizeof(xRenderFreeGlyphsReq) == 8);

// Then the items: each an xGlyphElt and its glyph IDs padded to 4 bytes, or
// (len 255) an xGlyphElt and a glyph-set ID.
struct xRenderCompositeGlyphsReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint8_t op;
  uint8_t pad1;
  uint16_t pad2;
  uint32_t src;
  uint32_t dst;
  uint32_t maskFormat;
  uint32_t glyphset;
  int16_t xSrc, ySrc;
};
static_assert(sizeof(xRenderCompositeGlyphsReq) == 28);

struct xGlyphElt {
  uint8_t len;
  uint8_t pad1;
  uint16_t pad2;
  int16_t deltax;
  int16_t deltay;
};
static_assert(sizeof(xGlyphElt) == 8);
// An item of this length switches glyph sets.
inline constexpr uint8_t GlyphEltSwitchSet = 255;

// Then the rectangles.
struct xRenderFillRectanglesReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint8_t op;
  uint8_t pad1;
  uint16_t pad2;
  uint32_t dst;
  xRenderColor color;
};
static_assert(sizeof(xRenderFillRectanglesReq) == 20);

// A picture that reads as one colour everywhere.
struct xRenderCreateSolidFillReq {
  uint8_t reqType;
  uint8_t renderReqType;  // 33
  uint16_t length;        // 4
  uint32_t pid;
  xRenderColor color;  // premultiplied
};
static_assert(sizeof(xRenderCreateSolidFillReq) == 16);

// ---- Gradients ----------------------------------------------------------------------
// The repeat attribute's values. A gradient takes all four (how it goes
// on past its ends: none and pad keep the end colours, normal starts over,
// reflect runs back); any other picture only none and normal.
enum : unsigned {
  PictRepeatNone = 0,
  PictRepeatNormal = 1,
  PictRepeatPad = 2,
  PictRepeatReflect = 3,
};

// Each gradient request ends with nStops and is followed by the stops
// (16.16, nStops of them) and then their colours (xRenderColor each, not
// premultiplied).
struct xRenderCreateLinearGradientReq {
  uint8_t reqType;
  uint8_t renderReqType;  // 34
  uint16_t length;        // 7 + 3 nStops
  uint32_t pid;
  xPointFixed p1, p2;
  uint32_t nStops;
};
static_assert(sizeof(xRenderCreateLinearGradientReq) == 28);

struct xRenderCreateRadialGradientReq {
  uint8_t reqType;
  uint8_t renderReqType;  // 35
  uint16_t length;        // 9 + 3 nStops
  uint32_t pid;
  xPointFixed inner, outer;
  xFixed inner_radius, outer_radius;
  uint32_t nStops;
};
static_assert(sizeof(xRenderCreateRadialGradientReq) == 36);

struct xRenderCreateConicalGradientReq {
  uint8_t reqType;
  uint8_t renderReqType;  // 36
  uint16_t length;        // 6 + 3 nStops
  uint32_t pid;
  xPointFixed center;
  xFixed angle;  // degrees
  uint32_t nStops;
};
static_assert(sizeof(xRenderCreateConicalGradientReq) == 24);

struct xRenderSetPictureTransformReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t picture;
  xRenderTransform transform;
};
static_assert(sizeof(xRenderSetPictureTransformReq) == 44);

struct xRenderQueryFiltersReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t drawable;
};
static_assert(sizeof(xRenderQueryFiltersReq) == 8);

// Then one 16-bit alias entry per name (padded to 4 bytes) and the names,
// each a length byte and its characters (padded to 4 bytes as a whole).
struct xRenderQueryFiltersReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t numAliases;
  uint32_t numFilters;
  uint32_t pad2[4];
};
static_assert(sizeof(xRenderQueryFiltersReply) == 32);

// Then the name (nbytes, padded to 4) and the 16.16 parameters.
struct xRenderSetPictureFilterReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t picture;
  uint16_t nbytes;
  uint16_t pad;
};
static_assert(sizeof(xRenderSetPictureFilterReq) == 12);

// Then the traps.
struct xRenderAddTrapsReq {
  uint8_t reqType;
  uint8_t renderReqType;
  uint16_t length;
  uint32_t picture;
  int16_t xOff;
  int16_t yOff;
};
static_assert(sizeof(xRenderAddTrapsReq) == 12);

// ---- Cursors made from pictures and animated cursors ------------------------------
struct xRenderCreateCursorReq {
  uint8_t reqType;
  uint8_t renderReqType;  // 27
  uint16_t length;        // 4
  uint32_t cid;
  uint32_t src;  // picture
  uint16_t x, y;  // hot spot
};
static_assert(sizeof(xRenderCreateCursorReq) == 16);

// One frame of an animated cursor: a cursor and how long it shows.
struct xAnimCursorElt {
  uint32_t cursor;
  uint32_t delay;  // milliseconds
};
static_assert(sizeof(xAnimCursorElt) == 8);

// Followed by the frames, xAnimCursorElt each.
struct xRenderCreateAnimCursorReq {
  uint8_t reqType;
  uint8_t renderReqType;  // 31
  uint16_t length;        // 2 + 2 n
  uint32_t cid;
};
static_assert(sizeof(xRenderCreateAnimCursorReq) == 8);
