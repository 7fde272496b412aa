// Stippled fills: a repeating 1-bit pattern chooses, pixel by pixel, the
// foreground or the background and/xor pair.
#include "fb/fb.h"
#include "fb/fbedge.h"

namespace {

inline int Mod(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

inline FbBits RotateRight(FbBits v, int n) { return n ? (v >> n) | (v << (32 - n)) : v; }

// The pixel mask of a word from the stipple bits of its 32 / bpp pixels.
FbBits ExpandWord(FbStip bits, int bpp) {
  const int ppw = 32 / bpp;
  const FbBits field = FbFullMask(bpp);
  FbBits m = 0;
  for (int i = 0; i < ppw; i++)
    if (bits & (FbStip{1} << i)) m |= field << (i * bpp);
  return m;
}

// A stipple exactly one word of pixels wide: one expansion and rotation per
// row, then a solid (or, when transparent, byte-lane) row.
void fbEvenStipple(FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height, const FbStip* stip,
                   FbStride stipStride, int stipHeight, FbBits fgAnd, FbBits fgXor, FbBits bgAnd, FbBits bgXor,
                   int xRot, int yRot) {
  const bool transparent = bpp >= 8 && fgAnd == 0 && bgAnd == FbAllOnes && bgXor == 0;
  const FbRunMasks mk = FbMaskBits(dstX, width);
  const int rot = Mod(-(xRot * bpp), 32);
  const FbStip low = bpp == 1 ? FbAllOnes : (FbStip{1} << (32 / bpp)) - 1;
  int sy = Mod(-yRot, stipHeight);
  dst += dstX >> 5;
  for (; height; height--, dst += dstStride) {
    const FbBits m = RotateRight(ExpandWord(stip[static_cast<ptrdiff_t>(sy) * stipStride] & low, bpp), rot);
    if (++sy == stipHeight) sy = 0;
    if (transparent) {
      FbBits* d = dst;
      if (mk.start) fbTransparentSpan(d++, m & mk.start, fgXor, 1);
      if (mk.middle) fbTransparentSpan(d, m, fgXor, mk.middle);
      d += mk.middle;
      if (mk.end) fbTransparentSpan(d, m & mk.end, fgXor, 1);
      continue;
    }
    FbSolidRow(dst, mk, (fgAnd & m) | (bgAnd & ~m), (fgXor & m) | (bgXor & ~m));
  }
}

// Any other stipple: bands of rows and runs of columns, each run one
// expansion from the stipple.
void fbOddStipple(FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height, const FbStip* stip,
                  FbStride stipStride, int stipWidth, int stipHeight, FbBits fgAnd, FbBits fgXor, FbBits bgAnd,
                  FbBits bgXor, int xRot, int yRot) {
  int sy = Mod(-yRot, stipHeight);
  while (height > 0) {
    const int band = height < stipHeight - sy ? height : stipHeight - sy;
    int x = dstX, left = width / bpp;
    int sx = Mod(dstX / bpp - xRot, stipWidth);
    while (left > 0) {
      const int run = left < stipWidth - sx ? left : stipWidth - sx;
      fbBltOne(stip + static_cast<ptrdiff_t>(sy) * stipStride, stipStride, sx, dst, dstStride, x, bpp, run * bpp, band,
               fgAnd, fgXor, bgAnd, bgXor);
      x += run * bpp;
      left -= run;
      sx = 0;
    }
    dst += static_cast<ptrdiff_t>(band) * dstStride;
    height -= band;
    sy = 0;
  }
}

}  // namespace

void fbStipple(FbBits* dst, FbStride dstStride, int dstX, int dstBpp, int width, int height, const FbStip* stip,
               FbStride stipStride, int stipWidth, int stipHeight, bool even, FbBits fgAnd, FbBits fgXor,
               FbBits bgAnd, FbBits bgXor, int xRot, int yRot) {
  if (width <= 0 || height <= 0 || stipWidth <= 0 || stipHeight <= 0) return;
  if (even)
    fbEvenStipple(dst, dstStride, dstX, dstBpp, width, height, stip, stipStride, stipHeight, fgAnd, fgXor, bgAnd,
                  bgXor, xRot, yRot);
  else
    fbOddStipple(dst, dstStride, dstX, dstBpp, width, height, stip, stipStride, stipWidth, stipHeight, fgAnd, fgXor,
                 bgAnd, bgXor, xRot, yRot);
}
