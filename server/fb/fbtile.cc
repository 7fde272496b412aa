// Tiled fills: the destination run covered by a repeating pixmap, anchored
// at the tile origin, under a raster operation and plane mask.
#include "fb/fb.h"
#include "fb/fbedge.h"

namespace {

inline int Mod(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

inline FbBits RotateRight(FbBits v, int n) { return n ? (v >> n) | (v << (32 - n)) : v; }

// A tile whose row pattern fills a word exactly (rows padded to the word):
// each row is a solid fill with the pair the raster operation makes of the
// tile word lined up with the destination.
void fbEvenTile(FbBits* dst, FbStride dstStride, int dstX, int width, int height, const FbBits* tile,
                FbStride tileStride, int tileHeight, int alu, FbBits pm, int xRot, int yRot) {
  const FbRunMasks mk = FbMaskBits(dstX, width);
  const int rot = Mod(-xRot, 32);
  int ty = Mod(-yRot, tileHeight);
  dst += dstX >> 5;
  for (; height; height--, dst += dstStride) {
    const FbBits t = RotateRight(tile[static_cast<ptrdiff_t>(ty) * tileStride], rot);
    if (++ty == tileHeight) ty = 0;
    const FbAndXor pair = FbReduceRop(alu, t, pm);
    FbSolidRow(dst, mk, pair.andMask, pair.xorMask);
  }
}

// Any other tile: bands of rows down to the tile's last row, and in each
// band runs of columns up to its right edge, each one block transfer.
void fbOddTile(FbBits* dst, FbStride dstStride, int dstX, int width, int height, const FbBits* tile,
               FbStride tileStride, int tileWidth, int tileHeight, int alu, FbBits pm, int bpp, int xRot, int yRot) {
  int ty = Mod(-yRot, tileHeight);
  while (height > 0) {
    const int band = height < tileHeight - ty ? height : tileHeight - ty;
    int x = dstX, left = width;
    int tx = Mod(dstX - xRot, tileWidth);
    while (left > 0) {
      const int run = left < tileWidth - tx ? left : tileWidth - tx;
      fbBlt(tile + static_cast<ptrdiff_t>(ty) * tileStride, tileStride, tx, dst, dstStride, x, run, band, alu, pm,
            bpp, false, false);
      x += run;
      left -= run;
      tx = 0;
    }
    dst += static_cast<ptrdiff_t>(band) * dstStride;
    height -= band;
    ty = 0;
  }
}

}  // namespace

void fbTile(FbBits* dst, FbStride dstStride, int dstX, int width, int height, const FbBits* tile, FbStride tileStride,
            int tileWidth, int tileHeight, int alu, FbBits pm, int bpp, int xRot, int yRot) {
  if (width <= 0 || height <= 0 || tileWidth <= 0 || tileHeight <= 0) return;
  if (tileWidth <= FB_UNIT && (tileWidth & (tileWidth - 1)) == 0)
    fbEvenTile(dst, dstStride, dstX, width, height, tile, tileStride, tileHeight, alu, pm, xRot, yRot);
  else
    fbOddTile(dst, dstStride, dstX, width, height, tile, tileStride, tileWidth, tileHeight, alu, pm, bpp, xRot, yRot);
}
