// Client images in and out of drawables: PutImage in its three formats and
// the screen's GetImage.
#include <algorithm>
#include <cstring>

#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "regions/region.h"

namespace {

FbBits* RowOf(const FbDrawableBits& d, int y) { return d.bits + static_cast<ptrdiff_t>(y + d.yoff) * d.stride; }

// Bits per pixel of a depth's ZPixmap format (what clients exchange).
int FormatBpp(int depth) { return PixmapWidthPaddingInfo[depth].bitsPerPixel; }

// Calls draw(x1, y1, x2, y2) for each non-empty piece of the rectangle
// (x, y, width, height) inside a box of the clip.
template <typename Draw>
void ForEachPiece(RegionPtr clip, int x, int y, int width, int height, Draw draw) {
  const int right = x + width, bottom = y + height;
  const Box* box = miRegionRects(clip);
  for (int n = miRegionNumRects(clip); n > 0; n--, box++) {
    const int x1 = x > box->x1 ? x : box->x1;
    const int y1 = y > box->y1 ? y : box->y1;
    const int x2 = right < box->x2 ? right : box->x2;
    const int y2 = bottom < box->y2 ? bottom : box->y2;
    if (x1 < x2 && y1 < y2) draw(x1, y1, x2, y2);
  }
}

}  // namespace

void fbPutZImage(DrawablePtr drawable, RegionPtr clip, int alu, FbBits pm, int x, int y, int width, int height,
                 const FbStip* src, FbStride srcStride) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  ForEachPiece(clip, x, y, width, height, [&](int x1, int y1, int x2, int y2) {
    fbBltStip(src + static_cast<ptrdiff_t>(y1 - y) * srcStride, srcStride, (x1 - x) * d.bpp, RowOf(d, y1), d.stride,
              (x1 + d.xoff) * d.bpp, (x2 - x1) * d.bpp, y2 - y1, alu, pm, d.bpp);
  });
}

void fbPutXYImage(DrawablePtr drawable, RegionPtr clip, FbBits fg, FbBits bg, FbBits pm, int alu, bool opaque, int x,
                  int y, int width, int height, const FbStip* src, FbStride srcStride, int srcX) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  if (d.bpp == 1) {
    const int oneBitAlu = fbOneBitAlu(alu, fg, bg, opaque);
    ForEachPiece(clip, x, y, width, height, [&](int x1, int y1, int x2, int y2) {
      fbBltStip(src + static_cast<ptrdiff_t>(y1 - y) * srcStride, srcStride, x1 - x + srcX, RowOf(d, y1), d.stride,
                x1 + d.xoff, x2 - x1, y2 - y1, oneBitAlu, pm, 1);
    });
    return;
  }
  FbBits fgAnd, fgXor, bgAnd = FbAllOnes, bgXor = 0;
  fbReduceRasterOp(alu, fg, pm, &fgAnd, &fgXor);
  if (opaque) fbReduceRasterOp(alu, bg, pm, &bgAnd, &bgXor);
  ForEachPiece(clip, x, y, width, height, [&](int x1, int y1, int x2, int y2) {
    fbBltOne(src + static_cast<ptrdiff_t>(y1 - y) * srcStride, srcStride, x1 - x + srcX, RowOf(d, y1), d.stride,
             (x1 + d.xoff) * d.bpp, d.bpp, (x2 - x1) * d.bpp, y2 - y1, fgAnd, fgXor, bgAnd, bgXor);
  });
}

void fbPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                int format, char* bits) {
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  const auto* src = reinterpret_cast<const FbStip*>(bits);
  x += drawable->x;
  y += drawable->y;
  switch (format) {
    case XYBitmap: {
      const FbStride stride = (width + leftPad + FB_MASK) >> FB_SHIFT;
      fbPutXYImage(drawable, gc->compositeClip, priv->fgWord, priv->bgWord, priv->pmWord, gc->alu, true, x, y, width,
                   height, src, stride, leftPad);
      break;
    }
    case XYPixmap: {
      // One bitmap per plane of the depth, most significant first; planes
      // outside the plane mask are skipped but still take their place.
      const FbStride stride = (width + leftPad + FB_MASK) >> FB_SHIFT;
      const int bpp = drawable->bitsPerPixel;
      for (Pixel bit = Pixel{1} << (depth - 1); bit; bit >>= 1, src += static_cast<ptrdiff_t>(stride) * height) {
        if (gc->planemask & bit)
          fbPutXYImage(drawable, gc->compositeClip, FbAllOnes, 0, fbReplicatePixel(bit, bpp), gc->alu, true, x, y,
                       width, height, src, stride, leftPad);
      }
      break;
    }
    case ZPixmap: {
      const auto rowBytes = static_cast<int>(PixmapBytePad(static_cast<uint64_t>(width), depth));
      if (drawable->bitsPerPixel == FormatBpp(depth))
        fbPutZImage(drawable, gc->compositeClip, gc->alu, priv->pmWord, x, y, width, height, src,
                    rowBytes / static_cast<int>(sizeof(FbStip)));
      else
        fb24_32PutZImage(drawable, gc->compositeClip, gc->alu, static_cast<FbBits>(gc->planemask), x, y, width,
                         height, reinterpret_cast<const uint8_t*>(bits), rowBytes);
      break;
    }
    default:
      break;
  }
}

void fbGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned format, unsigned long planeMask,
                char* dest) {
  // A screen whose root has no border clip shows nothing (its windows are
  // not on the screen): the caller's buffer stays as it was.
  if (drawable->type == DRAWABLE_WINDOW &&
      !miRegionNotEmpty(&WindowTable[drawable->pScreen->myNum]->borderClip))
    return;
  if (width <= 0 || height <= 0) return;
  const bool zFormat = format == ZPixmap || drawable->bitsPerPixel == 1;
  const uint64_t rowBytes = zFormat ? PixmapBytePad(static_cast<uint64_t>(width), drawable->depth)
                                    : static_cast<uint64_t>((width + FB_MASK) >> FB_SHIFT) * sizeof(FbStip);
  // Only what the drawable's pixmap holds is read (a window of a
  // redirected tree may reach past it); the rest of the image is zero.
  const int left = x + drawable->x, top = y + drawable->y;
  const FbPixelExtent extent = fbDrawablePixelExtent(drawable);
  const int x1 = std::max(left, extent.x1), y1 = std::max(top, extent.y1);
  const int x2 = std::min(left + width, extent.x2), y2 = std::min(top + height, extent.y2);
  const bool whole = x1 == left && y1 == top && x2 == left + width && y2 == top + height;
  if (!whole) memset(dest, 0, rowBytes * static_cast<uint64_t>(height));
  if (x1 >= x2 || y1 >= y2) return;
  const int cutWidth = x2 - x1, cutHeight = y2 - y1, skipX = x1 - left;
  char* first = dest + static_cast<ptrdiff_t>(y1 - top) * static_cast<ptrdiff_t>(rowBytes);

  if (format == ZPixmap && drawable->bitsPerPixel != FormatBpp(drawable->depth)) {
    if (whole) {
      fb24_32GetImage(drawable, x, y, width, height, format, planeMask, dest);
      return;
    }
    // Row by row, each into its place in the image's rows.
    const int bytesPerPixel = FormatBpp(drawable->depth) / 8;
    for (int row = 0; row < cutHeight; row++)
      fb24_32GetImage(drawable, x1 - drawable->x, y1 + row - drawable->y, cutWidth, 1, format, planeMask,
                      first + static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(rowBytes) +
                          static_cast<ptrdiff_t>(skipX) * bytesPerPixel);
    return;
  }
  const FbDrawableBits d = fbGetDrawable(drawable);
  auto* out = reinterpret_cast<FbStip*>(first);
  const auto outStride = static_cast<FbStride>(rowBytes / sizeof(FbStip));
  if (zFormat) {
    const FbBits pm = fbReplicatePixel(planeMask, d.bpp);
    if (pm != FbAllOnes && whole) memset(dest, 0, rowBytes * static_cast<uint64_t>(height));
    fbBltStip(RowOf(d, y1), d.stride, (x1 + d.xoff) * d.bpp, out, outStride, skipX * d.bpp, cutWidth * d.bpp, cutHeight,
              GXcopy, pm, d.bpp);
    return;
  }
  // XYPixmap, one plane per call: the plane copied plainly into 1-bit rows.
  fbBltPlane(RowOf(d, y1), d.stride, (x1 + d.xoff) * d.bpp, d.bpp, out, outStride, skipX, cutWidth * d.bpp, cutHeight,
             0, FbAllOnes, 0, 0, static_cast<Pixel>(planeMask));
}
