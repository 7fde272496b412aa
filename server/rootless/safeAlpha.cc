#include "rootless/safeAlpha.h"

#include "fb/fbaccess.h"
#include "fb/fbmmx.h"
#include "fb/fbpict.h"
#include "miext/cw/cw.h"
#include "rootless/rootlessCommon.h"

namespace {

// Drawing into a window, or into the picture the composite wrapper draws a
// redirected window's drawing with.
bool ForWindow(PicturePtr picture) {
  return picture->pDrawable && (picture->pDrawable->type == DRAWABLE_WINDOW || cwIsBackingPicture(picture));
}

// The destination's pixel at (x, y), drawing coordinates, and its row step
// in bytes.
struct PixelAt {
  uint8_t* p;
  int rowBytes;
};
PixelAt PixelOf(DrawablePtr drawable, int x, int y) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const int rowBytes = d.stride * static_cast<int>(sizeof(FbBits));
  return {reinterpret_cast<uint8_t*>(d.bits) + static_cast<ptrdiff_t>(y + d.yoff) * rowBytes +
              static_cast<ptrdiff_t>(x + d.xoff) * d.bpp / 8,
          rowBytes};
}

// Hands the piece to the frame procedures' compositor when it is theirs to
// do; true when they drew it.
bool CompositedByFrames(PicturePtr src, PicturePtr mask, PicturePtr dst, int xMask, int yMask, int xDst, int yDst,
                        int width, int height) {
  DrawablePtr drawable = dst->pDrawable;
  if (drawable->depth != 32 || drawable->bitsPerPixel != 32) return false;
  if (uint64_t(width) * uint64_t(height) <= rootless_CompositePixels_threshold) return false;
  const RootlessFrameProcs* procs = RootlessProcsOf(drawable);
  if (!procs || !procs->CompositePixels) return false;
  uint32_t colour = fbSolidColour(src, dst);
  if (colour == 0) return true;  // nothing to draw
  const PixelAt m = PixelOf(mask->pDrawable, xMask, yMask), d = PixelOf(drawable, xDst, yDst);
  void* source[2] = {&colour, &colour};
  void* destination[2] = {d.p, d.p};
  int destinationRowBytes[2] = {d.rowBytes, d.rowBytes};
  constexpr uint32_t kOverA8 =
      RL_COMPOSITE_FUNCTION(RL_COMPOSITE_OVER, RL_COMPOSITE_ARGB32, RL_COMPOSITE_A8, RL_COMPOSITE_ARGB32);
  return procs->CompositePixels(unsigned(width), unsigned(height), kOverA8, source, nullptr, m.p, m.rowBytes,
                                destination, destinationRowBytes) == 0;
}

void StoreRowOpaque(FbBits* line, int offset, int step, int width, const uint32_t* values, const uint32_t*,
                    const IndexedColorTable* indexed) {
  // Every pixel, changed or not: a pixel the operator left alone gets its
  // alpha byte made opaque too.
  for (int i = 0; i < width; ++i, offset += step) SafeAlphaStore_x8r8g8b8(line, offset, values[i], indexed);
}

// x8r8g8b8 read as the renderer reads it, written with an opaque alpha.
const FbAccessMapEntry& OpaqueX8r8g8b8() {
  static const FbAccessMapEntry entry = [] {
    FbAccessMapEntry e = *fbFindAccess(PICT_x8r8g8b8);
    e.store = SafeAlphaStore_x8r8g8b8;
    e.storeRow = StoreRowOpaque;
    return e;
  }();
  return entry;
}

// A solid colour through an a1 mask: the renderer's path draws an opaque
// colour itself (keeping the alpha byte at depth 32) and hands any other
// to the general engine, which here has to be ours.
void SolidMaskA1(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                 int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  const FbCompositeFunc f =
      FbAlpha(fbSolidColour(src, dst)) == 0xff ? fbCompositeSolidMask_nx1xn : SafeAlphaCompositeGeneral;
  f(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

FbCompositeFunc Substitute(FbCompositeFunc chosen, PicturePtr dst) {
  if (chosen == fbCompositeGeneral) return SafeAlphaCompositeGeneral;
  if (chosen == fbCompositeSolidMask_nx8x8888 || chosen == fbCompositeSolidMask_nx8x8888mmx)
    return SafeAlphaCompositeSolidMask_nx8x8888;
  if (chosen == fbCompositeSolidMask_nx1xn) return SolidMaskA1;
  if (!ForWindow(dst)) return chosen;
  // The MMX forms round a product down (255 * 255 gives 254), so Over would
  // leave an opaque window pixel with an alpha of 0xfe: on windows the
  // exact forms draw.
  if (chosen == fbCompositeSolidMask_nx8888x8888Cmmx) return fbCompositeSolidMask_nx8888x8888C;
  if (chosen == fbCompositeSolid_nx8888mmx || chosen == fbCompositeSrc_8888RevNPx8888mmx)
    return SafeAlphaCompositeGeneral;
  return chosen;
}

constexpr FbCompositePolicy kSafeAlphaComposite{true, Substitute};
constexpr FbPaintWindowPolicy kSafeAlphaPaint{0xff000000u, SafeAlphaFillRegionTiled};

}  // namespace

void SafeAlphaComposite(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                        int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                        uint16_t height) {
  fbCompositeWith(kSafeAlphaComposite, op, source, mask, destination, xSrc, ySrc, xMask, yMask, xDst, yDst, width,
                  height);
}

void SafeAlphaCompositeGeneral(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                               int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                               uint16_t height) {
  if (ForWindow(destination))
    fbCompositeGeneralWith(OpaqueX8r8g8b8(), op, source, mask, destination, xSrc, ySrc, xMask, yMask, xDst, yDst,
                           width, height);
  else
    fbCompositeGeneral(op, source, mask, destination, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void SafeAlphaCompositeSolidMask_nx8x8888(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination,
                                          int16_t xSrc, int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst,
                                          int16_t yDst, uint16_t width, uint16_t height) {
  if (CompositedByFrames(source, mask, destination, xMask, yMask, xDst, yDst, width, height)) return;
  fbCompositeSolidMask_nx8x8888(op, source, mask, destination, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void SafeAlphaStore_x8r8g8b8(FbBits* line, int offset, uint32_t value, const IndexedColorTable*) {
  line[offset / 32] = value | 0xff000000u;
}

void SafeAlphaPaintWindow(WindowPtr window, RegionPtr region, int what) {
  fbPaintWindowWith(kSafeAlphaPaint, window, region, what);
}

// The tile's top byte is never copied into a 32-bit frame; a window without
// alpha of its own shows the tile opaque.
void SafeAlphaFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile, int originX, int originY) {
  fbFillRegionTiled(drawable, region, tile, originX, originY, drawable->bitsPerPixel == 32 ? 0x00ffffffu : FbAllOnes);
  if (RootlessHasNoAlpha(drawable)) fbFillRegionSolid(drawable, region, 0x00ffffff, 0xff000000);
}
