// Copies between drawables: CopyArea, CopyPlane and window moves. fbDoCopy
// clips, fbCopyRegion orders the boxes so that overlapping copies are safe,
// and a copy procedure moves the bits of each box.
#include <algorithm>
#include <cstdlib>

#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "mi/miwindow.h"
#include "regions/region.h"
#include "os/os.h"

namespace {

// Rows of a drawable's pixels, as the blt routines address them.
FbBits* RowOf(const FbDrawableBits& d, int y) { return d.bits + static_cast<ptrdiff_t>(y + d.yoff) * d.stride; }

// Raster op and plane mask of a copy: the GC's, or a plain copy of every
// plane without a GC.
int CopyAlu(GCPtr gc) { return gc ? gc->alu : GXcopy; }
FbBits CopyPlaneMask(GCPtr gc) { return gc ? fbGetGCPrivate(gc)->pmWord : FbAllOnes; }

// The box a copy reads, in 32 bits: client coordinates plus a drawable
// origin can pass the 16-bit range of region boxes, and wrapping there
// would make a source far outside the drawable look empty (no exposures).
struct WideBox {
  int x1, y1, x2, y2;
};

Box ClampBox(const WideBox& b) { return {Clamp16(b.x1), Clamp16(b.y1), Clamp16(b.x2), Clamp16(b.y2)}; }

// The copy leaf: the renderer's own, or a layer's FbBltProc.
struct PlainBlt {
  void operator()(const FbBits* src, FbStride srcStride, int srcX, ScreenPtr, FbBits* dst, FbStride dstStride,
                  int dstX, int width, int height, int alu, FbBits pm, int bpp, bool reverse, bool upsidedown) const {
    fbBlt(src, srcStride, srcX, dst, dstStride, dstX, width, height, alu, pm, bpp, reverse, upsidedown);
  }
};

template <class Blt>
void CopyNtoN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
              bool upsidedown, Blt blt) {
  const FbDrawableBits s = fbGetDrawable(src);
  const FbDrawableBits d = fbGetDrawable(dst);
  const int alu = CopyAlu(gc);
  const FbBits pm = CopyPlaneMask(gc);
  for (; nbox > 0; nbox--, boxes++) {
    blt(RowOf(s, boxes->y1 + dy), s.stride, (boxes->x1 + dx + s.xoff) * s.bpp, dst->pScreen, RowOf(d, boxes->y1),
        d.stride, (boxes->x1 + d.xoff) * d.bpp, (boxes->x2 - boxes->x1) * d.bpp, boxes->y2 - boxes->y1, alu, pm,
        d.bpp, reverse, upsidedown);
  }
}

}  // namespace

int fbOneBitAlu(int alu, FbBits fg, FbBits bg, bool opaque) {
  const int setBits = ((fg & 1) ? alu : alu >> 2) & 3;
  const int clearBits = opaque ? (((bg & 1) ? alu : alu >> 2) & 3) : 1;  // 1: keep the destination
  return setBits | clearBits << 2;
}

void fbCopyNtoN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                bool upsidedown, Pixel, void*) {
  CopyNtoN(src, dst, gc, boxes, nbox, dx, dy, reverse, upsidedown, PlainBlt{});
}

void fbCopyNtoNWith(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                    bool upsidedown, FbBltProc blt) {
  CopyNtoN(src, dst, gc, boxes, nbox, dx, dy, reverse, upsidedown, blt);
}

void fbCopy1toN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                bool upsidedown, Pixel, void*) {
  const FbDrawableBits s = fbGetDrawable(src);
  const FbDrawableBits d = fbGetDrawable(dst);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  for (; nbox > 0; nbox--, boxes++) {
    const int width = boxes->x2 - boxes->x1;
    const int height = boxes->y2 - boxes->y1;
    if (d.bpp == 1) {
      fbBlt(RowOf(s, boxes->y1 + dy), s.stride, boxes->x1 + dx + s.xoff, RowOf(d, boxes->y1), d.stride,
            boxes->x1 + d.xoff, width, height, fbOneBitAlu(gc->alu, priv->fgWord, priv->bgWord, true), priv->pmWord,
            1, reverse, upsidedown);
    } else {
      fbBltOne(RowOf(s, boxes->y1 + dy), s.stride, boxes->x1 + dx + s.xoff, RowOf(d, boxes->y1), d.stride,
               (boxes->x1 + d.xoff) * d.bpp, d.bpp, width * d.bpp, height, priv->fgAnd, priv->fgXor, priv->bgAnd,
               priv->bgXor);
    }
  }
}

void fbCopyNto1(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool, bool,
                Pixel bitPlane, void*) {
  const FbDrawableBits s = fbGetDrawable(src);
  const FbDrawableBits d = fbGetDrawable(dst);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  for (; nbox > 0; nbox--, boxes++) {
    const int width = boxes->x2 - boxes->x1;
    const int height = boxes->y2 - boxes->y1;
    const int srcX = (boxes->x1 + dx + s.xoff) * s.bpp;
    if (d.bpp == 1) {
      fbBltPlane(RowOf(s, boxes->y1 + dy), s.stride, srcX, s.bpp, RowOf(d, boxes->y1), d.stride, boxes->x1 + d.xoff,
                 width * s.bpp, height, priv->fgAnd, priv->fgXor, priv->bgAnd, priv->bgXor, bitPlane);
      continue;
    }
    // The plane, copied plainly into a 1-bit scratch image, then shown in
    // the GC's colours.
    const FbStride tmpStride = (width + FB_MASK) >> FB_SHIFT;
    auto* tmp = static_cast<FbStip*>(Xalloc(static_cast<size_t>(tmpStride) * static_cast<size_t>(height) *
                                            sizeof(FbStip)));
    if (!tmp) return;
    fbBltPlane(RowOf(s, boxes->y1 + dy), s.stride, srcX, s.bpp, tmp, tmpStride, 0, width * s.bpp, height, 0,
               FbAllOnes, 0, 0, bitPlane);
    fbBltOne(tmp, tmpStride, 0, RowOf(d, boxes->y1), d.stride, (boxes->x1 + d.xoff) * d.bpp, d.bpp, width * d.bpp,
             height, priv->fgAnd, priv->fgXor, priv->bgAnd, priv->bgXor);
    Xfree(tmp);
  }
}

void fbCopyWindowProc(DrawablePtr src, DrawablePtr dst, GCPtr, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                      bool upsidedown, Pixel, void*) {
  const FbDrawableBits s = fbGetDrawable(src);
  const FbDrawableBits d = fbGetDrawable(dst);
  for (; nbox > 0; nbox--, boxes++) {
    fbBlt(RowOf(s, boxes->y1 + dy), s.stride, (boxes->x1 + dx + s.xoff) * s.bpp, RowOf(d, boxes->y1), d.stride,
          (boxes->x1 + d.xoff) * d.bpp, (boxes->x2 - boxes->x1) * d.bpp, boxes->y2 - boxes->y1, GXcopy, FbAllOnes,
          d.bpp, reverse, upsidedown);
  }
}

void fbCopyRegion(DrawablePtr src, DrawablePtr dst, GCPtr gc, RegionPtr region, int dx, int dy, fbCopyProc copyProc,
                  Pixel bitPlane, void* closure) {
  BoxPtr boxes = miRegionRects(region);
  const int n = miRegionNumRects(region);
  // Source and destination can overlap only within one drawable, or between
  // two windows (which share the screen pixmap).
  const bool careful = src == dst || (src->type == DRAWABLE_WINDOW && dst->type == DRAWABLE_WINDOW);
  bool reverse = false, upsidedown = false;
  BoxPtr bands = nullptr, mirrored = nullptr;
  if (careful && dy < 0) {
    // The source lies above: walk bands bottom to top.
    upsidedown = true;
    if (n > 1) {
      bands = static_cast<BoxPtr>(Xalloc(sizeof(Box) * static_cast<size_t>(n)));
      if (!bands) return;
      BoxPtr out = bands;
      for (int end = n; end > 0;) {
        int start = end - 1;
        while (start > 0 && boxes[start - 1].y1 == boxes[end - 1].y1) start--;
        for (int i = start; i < end; i++) *out++ = boxes[i];
        end = start;
      }
      boxes = bands;
    }
  }
  if (careful && dx < 0) {
    // The source lies to the left: boxes of a band right to left, and rows
    // right to left when they can share a row with their source.
    if (dy <= 0) reverse = true;
    if (n > 1) {
      mirrored = static_cast<BoxPtr>(Xalloc(sizeof(Box) * static_cast<size_t>(n)));
      if (!mirrored) {
        Xfree(bands);
        return;
      }
      BoxPtr out = mirrored;
      for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && boxes[end].y1 == boxes[start].y1) end++;
        for (int i = end; i > start; i--) *out++ = boxes[i - 1];
        start = end;
      }
      boxes = mirrored;
    }
  }
  copyProc(src, dst, gc, boxes, n, dx, dy, reverse, upsidedown, bitPlane, closure);
  Xfree(mirrored);
  Xfree(bands);
}

RegionPtr fbDoCopy(DrawablePtr src, DrawablePtr dst, GCPtr gc, int xIn, int yIn, int width, int height, int xOut,
                   int yOut, fbCopyProc copyProc, Pixel bitPlane, void* closure) {
  if (dst->type == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(dst)->realized) return nullptr;
  if (src != dst && src->pScreen->SourceValidate) src->pScreen->SourceValidate(src, xIn, yIn, width, height);

  RegionPtr srcClip = nullptr;
  bool freeSrcClip = false;
  bool fastSrc = false;
  if (src->type == DRAWABLE_PIXMAP) {
    if (src == dst && gc->clientClipType == CT_NONE)
      srcClip = gc->compositeClip;
    else
      fastSrc = true;
  } else {
    auto* window = reinterpret_cast<WindowPtr>(src);
    if (gc->subWindowMode == IncludeInferiors) {
      if (!window->parent && miRegionNotEmpty(&window->borderClip)) {
        fastSrc = true;
      } else if (src == dst && gc->clientClipType == CT_NONE) {
        srcClip = gc->compositeClip;
      } else {
        srcClip = NotClippedByChildren(window);
        freeSrcClip = true;
      }
    } else {
      srcClip = &window->clipList;
    }
  }

  const int srcX = xIn, srcY = yIn, dstX = xOut, dstY = yOut;
  xIn += src->x;
  yIn += src->y;
  xOut += dst->x;
  yOut += dst->y;
  const int dx = xIn - xOut;
  const int dy = yIn - yOut;
  WideBox box{xIn, yIn, xIn + width, yIn + height};

  bool fastExpose = fastSrc;
  bool fastDst = false;
  if (fastSrc) {
    // Only the source drawable's own area has pixels; clipping it away means
    // part of the destination has no source and must be exposed.
    const int left = src->x, top = src->y, right = src->x + src->width, bottom = src->y + src->height;
    if (box.x1 < left) box.x1 = left, fastExpose = false;
    if (box.y1 < top) box.y1 = top, fastExpose = false;
    if (box.x2 > right) box.x2 = right, fastExpose = false;
    if (box.y2 > bottom) box.y2 = bottom, fastExpose = false;
    box = {box.x1 - dx, box.y1 - dy, box.x2 - dx, box.y2 - dy};
    if (miRegionNumRects(gc->compositeClip) == 1) {
      fastDst = true;
      const Box& c = gc->compositeClip->extents;
      if (box.x1 < c.x1) box.x1 = c.x1;
      if (box.y1 < c.y1) box.y1 = c.y1;
      if (box.x2 > c.x2) box.x2 = c.x2;
      if (box.y2 > c.y2) box.y2 = c.y2;
    }
  }

  Region dstRegion;
  if (box.x1 < box.x2 && box.y1 < box.y2) {
    const Box b = ClampBox(box);
    miRegionInit(&dstRegion, &b, 1);
  } else {
    miRegionInit(&dstRegion, nullptr, 1);
  }
  if (!fastSrc) {
    miIntersect(&dstRegion, &dstRegion, srcClip);
    miTranslateRegion(&dstRegion, -dx, -dy);
  }
  if (!fastDst) miIntersect(&dstRegion, &dstRegion, gc->compositeClip);

  if (miRegionNotEmpty(&dstRegion) && width && height)
    fbCopyRegion(src, dst, gc, &dstRegion, dx, dy, copyProc, bitPlane, closure);

  RegionPtr exposed = nullptr;
  if (!fastExpose && gc->fExpose)
    exposed = miHandleExposures(src, dst, gc, srcX, srcY, width, height, dstX, dstY, bitPlane);
  miRegionUninit(&dstRegion);
  if (freeSrcClip) miRegionDestroy(srcClip);
  return exposed;
}

RegionPtr fbCopyAreaWith(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                         int height, int destinationX, int destinationY, fbCopyProc copyNtoN) {
  const fbCopyProc copy = source->bitsPerPixel == destination->bitsPerPixel ? copyNtoN : fb24_32CopyMtoN;
  return fbDoCopy(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY, copy, 0,
                  nullptr);
}

RegionPtr fbCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY) {
  return fbCopyAreaWith(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY,
                        fbCopyNtoN);
}

RegionPtr fbCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                      int height, int destinationX, int destinationY, unsigned long plane) {
  if (source->bitsPerPixel > 1)
    return fbDoCopy(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY,
                    fbCopyNto1, plane, nullptr);
  if (plane & 1)
    return fbDoCopy(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY,
                    fbCopy1toN, plane, nullptr);
  // A 1-bit source has no other plane: nothing to copy, only exposures.
  return miHandleExposures(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY,
                           plane);
}

void fbCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion) {
  PixmapPtr pixmap = fbGetWindowPixmap(window);
  const int dx = oldOrigin.x - window->drawable.x;
  const int dy = oldOrigin.y - window->drawable.y;
  miTranslateRegion(sourceRegion, -dx, -dy);
  Region dstRegion;
  miRegionInit(&dstRegion, nullptr, 1);
  miIntersect(&dstRegion, &window->borderClip, sourceRegion);
  // Only pixels the window's pixmap holds are read and written: a clip
  // computed for a window of a redirected tree may reach past them.
  const FbPixelExtent extent = fbDrawablePixelExtent(&window->drawable);
  const Box inPixels{Clamp16(std::max(extent.x1, extent.x1 - dx)), Clamp16(std::max(extent.y1, extent.y1 - dy)),
                     Clamp16(std::min(extent.x2, extent.x2 - dx)), Clamp16(std::min(extent.y2, extent.y2 - dy))};
  if (inPixels.x1 < inPixels.x2 && inPixels.y1 < inPixels.y2) {
    Region bound;
    miRegionInit(&bound, &inPixels, 1);
    miIntersect(&dstRegion, &dstRegion, &bound);
    miRegionUninit(&bound);
  } else {
    miRegionEmpty(&dstRegion);
  }
  // The window's pixmap is addressed in screen coordinates wherever its
  // pixels lie on the screen: the region needs no shift.
  fbCopyRegion(&pixmap->drawable, &pixmap->drawable, nullptr, &dstRegion, dx, dy, fbCopyWindowProc, 0, nullptr);
  miRegionUninit(&dstRegion);
}
