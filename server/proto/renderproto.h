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
