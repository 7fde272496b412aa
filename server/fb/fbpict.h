// The renderer's Render entry: fbPictureInit fills a screen's Render table
// with the renderer's procedures, and fbComposite carries out every
// Composite on memory drawables. fbComposite computes the region to draw,
// picks one composite function for the whole request (a fast path for the
// common operator and format pairs, else the general engine of
// fb/fbcompose.h) and calls it once per rectangle of the region, cut where
// a repeating source or mask tile wraps, so no fast path wraps coordinates.
//
// The 8-bit arithmetic the fast paths share: mul(a, b) is t = a * b + 0x80,
// ((t >> 8) + t) >> 8, the exact rounding of a * b / 255; sums saturate at
// 255. The general engine's combine functions use the same arithmetic, so
// every fast path gives exactly the general engine's pixels.
#pragma once

#include <cstdint>

#include "render/picture.h"
#include "fb/fbcombine.h"
#include "fb/fbcompose.h"
#include "regions/region.h"

bool fbPictureInit(ScreenPtr screen, PictFormatPtr formats, int nformats);

// The Render Composite procedure; coordinates relative to each picture.
void fbComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                 int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height);

// What a back end whose pixels need more than the renderer's rules may vary
// in fbComposite's steps; fbComposite is fbCompositeWith the default.
struct FbCompositePolicy {
  // A window of depth 24 stored at 32 bits per pixel is treated as depth 32
  // from when the region is known not to be empty until the walk is done,
  // so that every depth mask is all ones and results keep the alpha byte
  // their arithmetic gives.
  bool windowDepth32 = false;
  // Given the function chosen for the whole request and its destination,
  // the one to run in its place; null keeps every choice.
  FbCompositeFunc (*substitute)(FbCompositeFunc chosen, PicturePtr dst) = nullptr;
};
void fbCompositeWith(const FbCompositePolicy& policy, uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst,
                     int16_t xSrc, int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                     uint16_t width, uint16_t height);

// ---- Pixel arithmetic on premultiplied a8r8g8b8 words --------------------------------
// Every channel: min(255, mul(y_i, 255 - alpha(x)) + x_i).
inline uint32_t fbOver(uint32_t x, uint32_t y) { return FbAddSaturate(FbMulChannels(y, 0xff - FbAlpha(x)), x); }
// The same on red, green and blue; the top byte of the result is 0.
inline uint32_t fbOver24(uint32_t x, uint32_t y) { return fbOver(x, y) & 0x00ffffff; }
// Every channel: mul(x_i, n).
inline uint32_t fbIn(uint32_t x, uint8_t n) { return FbMulChannels(x, n); }

// ---- Choosing and walking -----------------------------------------------------------
// The function for a whole request, and whether the walk is still to cut
// the source and mask where their tiles wrap (a solid source read by a
// path that reads its one pixel is not cut). maskIsSource: the mask is the
// source's own drawable, read at the same coordinates.
struct FbCompositeChoice {
  FbCompositeFunc func;
  bool srcRepeat;
  bool maskRepeat;
};
FbCompositeChoice fbChooseComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst,
                                    bool maskIsSource = false);

// Calls func once per piece of each rectangle of the region (destination
// drawable coordinates), the pieces cut where a repeating source or mask
// tile ends, with the source and mask coordinates brought into their tile.
// The coordinates are drawable-absolute (each drawable's x and y added).
void fbCompositeWalk(const Region* region, const FbCompositeChoice& choice, uint8_t op, PicturePtr src,
                     PicturePtr mask, PicturePtr dst, int xSrc, int ySrc, int xMask, int yMask, int xDst, int yDst);

// ---- The tables of fast paths -------------------------------------------------------
// A row serves the requests of its operator and formats that meet its
// flags; the first row that serves a request draws it. A format is a format
// code, FbPathAny (any format: the flags say which) or, as the mask,
// FbPathNoMask. A request no row serves goes to the general engine, which
// draws every request and which each row must match pixel for pixel (or as
// its table's comment allows).
inline constexpr uint32_t FbPathNoMask = 0;
inline constexpr uint32_t FbPathAny = ~0u;
enum FbPathFlag : uint32_t {
  // The source is a repeating 1 x 1 picture, read as one colour (the walk
  // does not cut it into one-pixel pieces).
  FbPathSolid = 1u << 0,
  // The source is not a repeating 1 x 1 picture.
  FbPathPixels = 1u << 1,
  // The source's format has red, green and blue.
  FbPathColourSource = 1u << 2,
  // The mask is component alpha / is not.
  FbPathComponentAlpha = 1u << 3,
  FbPathUnifiedAlpha = 1u << 4,
  // The destination's format is the source's, every bit of whose pixels is
  // a channel (direct colour or alpha, whole bytes a pixel).
  FbPathSameWholeFormat = 1u << 5,
  // The mask is the source's own drawable read at the source's position.
  FbPathMaskIsSource = 1u << 6,
  // A row of a SIMD table not taken where the plain table's row for the same
  // request runs wider loops (its 128-bit SSE2 ones are built in).
  FbPathPlainIsWider = 1u << 7,
};
struct FbFastPath {
  uint8_t op;
  uint32_t src, mask, dst;
  uint32_t flags;
  FbCompositeFunc func;
};
struct FbFastPathTable {
  const FbFastPath* rows;
  int size;
  const FbFastPath* begin() const { return rows; }
  const FbFastPath* end() const { return rows + size; }
};
// The plain paths (their loops take 128-bit SSE2 steps where it is built in
// and 256-bit AVX2 ones where the processor has it), exact.
FbFastPathTable fbPlainPaths();
// The MMX paths, taken before the plain ones where the processor has MMX;
// their products may be a unit per channel from the general engine's (see
// fb/fbmmx.h).
FbFastPathTable fbMmxPaths();
// Whether the row serves the request (its table aside).
bool fbPathServes(const FbFastPath& row, uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst,
                  bool maskIsSource);

// ---- Fast paths (the composite-function signature) ----------------------------------
#define FB_COMPOSITE_FUNC(name)                                                                                     \
  void name(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc, int16_t xMask, \
            int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height)

// Over, a solid source (repeating 1 x 1) through a mask.
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8x8888);
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8x0888);
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8x0565);
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8888x8888C);
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8888x0565C);
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx1xn);
// Over without a mask.
FB_COMPOSITE_FUNC(fbCompositeSrc_8888x8888);
FB_COMPOSITE_FUNC(fbCompositeSrc_8888x0888);
FB_COMPOSITE_FUNC(fbCompositeSrc_8888x0565);
FB_COMPOSITE_FUNC(fbCompositeSrc_0565x0565);
// Src without a mask, onto the source's own format when every bit of its
// pixels is a channel (a8r8g8b8, r5g6b5, r8g8b8, a8 and the like): the rows
// are copied.
FB_COMPOSITE_FUNC(fbCompositeSrcCopy);
// Over or Src without a mask from a 32-bit source without alpha (opaque:
// Over is Src) onto the same colour layout at 32 bits, and Src of one with
// alpha onto one without: the rows are copied, the top byte an opaque alpha
// kept to the destination's depth, as the general engine writes it (0 for a
// depth-24 x8r8g8b8, 0xff for a8r8g8b8).
FB_COMPOSITE_FUNC(fbCompositeSrc_x888x8888);
// Src without a mask between 32-bit colour and 565 of the same channel
// order: narrowed as a store narrows, and widened as a fetch widens with
// an opaque alpha kept to the destination's depth. Over of a source
// without alpha is the same.
FB_COMPOSITE_FUNC(fbCompositeSrcConvert_8888x0565);
FB_COMPOSITE_FUNC(fbCompositeSrcConvert_0565x8888);
// Src of a solid source: the rectangle filled with its colour as the
// destination stores it (a8r8g8b8, x8r8g8b8, their ABGR forms, r8g8b8,
// b8g8r8, r5g6b5, b5g6r5, a8); onto 32 bits without alpha, with an opaque
// alpha kept to the destination's depth.
FB_COMPOSITE_FUNC(fbCompositeSolidFill);
// Over of a solid source without a mask onto 32-bit colour and 565.
FB_COMPOSITE_FUNC(fbCompositeSolid_nx8888);
FB_COMPOSITE_FUNC(fbCompositeSolid_nx0565);
// Add without a mask.
FB_COMPOSITE_FUNC(fbCompositeSrcAdd_8888x8888);
FB_COMPOSITE_FUNC(fbCompositeSrcAdd_8000x8000);
FB_COMPOSITE_FUNC(fbCompositeSrcAdd_1000x1000);

#undef FB_COMPOSITE_FUNC
