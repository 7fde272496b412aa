// Push pixels: the GC's fill painted through a 1-bit mask, only where the
// mask's bits are set. Positions are absolute (drawing coordinates).
#include "fb/fb.h"
#include "regions/region.h"

namespace {

FbBits* RowOf(const FbDrawableBits& d, int y) { return d.bits + static_cast<ptrdiff_t>(y + d.yoff) * d.stride; }

bool MaskBit(const FbStip* row, int bit) { return (row[bit >> FB_SHIFT] >> (bit & FB_MASK)) & 1; }

}  // namespace

void fbPushPattern(DrawablePtr drawable, GCPtr gc, const FbStip* src, FbStride srcStride, int srcX, int x, int y,
                   int width, int height) {
  // Every run of set bits is an ordinary fill, so tiles and stipples keep
  // their anchoring at the pattern origin.
  for (int row = 0; row < height; row++, src += srcStride) {
    for (int i = 0; i < width;) {
      if (!MaskBit(src, srcX + i)) {
        i++;
        continue;
      }
      int end = i + 1;
      while (end < width && MaskBit(src, srcX + end)) end++;
      fbFill(drawable, gc, x + i, y + row, end - i, 1);
      i = end;
    }
  }
}

void fbPushFill(DrawablePtr drawable, GCPtr gc, const FbStip* src, FbStride srcStride, int srcX, int x, int y,
                int width, int height) {
  if (gc->fillStyle != FillSolid) {
    fbPushPattern(drawable, gc, src, srcStride, srcX, x, y, width, height);
    return;
  }
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  const FbDrawableBits d = fbGetDrawable(drawable);
  if (d.bpp == 1) {
    fbBltStip(src, srcStride, srcX, RowOf(d, y), d.stride, x + d.xoff, width, height,
              fbOneBitAlu(gc->alu, priv->fgWord, priv->bgWord, false), priv->pmWord, 1);
    return;
  }
  // Clear mask bits leave the destination: background and-mask all ones.
  fbBltOne(src, srcStride, srcX, RowOf(d, y), d.stride, (x + d.xoff) * d.bpp, d.bpp, width * d.bpp, height,
           priv->fgAnd, priv->fgXor, FbAllOnes, 0);
}

void fbPushImage(DrawablePtr drawable, GCPtr gc, const FbStip* src, FbStride srcStride, int srcX, int x, int y,
                 int width, int height) {
  const int right = x + width, bottom = y + height;
  const Box* box = miRegionRects(gc->compositeClip);
  for (int n = miRegionNumRects(gc->compositeClip); n > 0; n--, box++) {
    const int x1 = x > box->x1 ? x : box->x1;
    const int y1 = y > box->y1 ? y : box->y1;
    const int x2 = right < box->x2 ? right : box->x2;
    const int y2 = bottom < box->y2 ? bottom : box->y2;
    if (x1 >= x2 || y1 >= y2) continue;
    fbPushFill(drawable, gc, src + static_cast<ptrdiff_t>(y1 - y) * srcStride, srcStride, srcX + (x1 - x), x1, y1,
               x2 - x1, y2 - y1);
  }
}

void fbPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
  fbPushImage(drawable, gc, static_cast<const FbStip*>(bitmap->devPrivate.ptr),
              bitmap->devKind / static_cast<int>(sizeof(FbStip)), 0, x, y, width, height);
}
