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
// Over is Src) onto the same colour layout at 32 bits: the rows are copied,
// the top byte an opaque alpha kept to the destination's depth, as the
// general engine writes it (0 for a depth-24 x8r8g8b8, 0xff for a8r8g8b8).
FB_COMPOSITE_FUNC(fbCompositeSrc_x888x8888);
// Add without a mask.
FB_COMPOSITE_FUNC(fbCompositeSrcAdd_8888x8888);
FB_COMPOSITE_FUNC(fbCompositeSrcAdd_8000x8000);
FB_COMPOSITE_FUNC(fbCompositeSrcAdd_1000x1000);

#undef FB_COMPOSITE_FUNC
