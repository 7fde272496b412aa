// Generic CopyArea and CopyPlane: rows read with the screen's GetSpans and
// written with the GC's SetSpans; a plane painted through an opaque stipple.
#include "mi/micopy.h"

#include <cstring>

#include "mi/miwindow.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

namespace {

// The box order that keeps an overlapping copy from reading what it has
// already written: bands of boxes share their top y.
void OrderBoxes(const Box* boxes, int n, int* order, bool overlapPossible, int srcX, int srcY, int dstX, int dstY) {
  for (int i = 0; i < n; i++) order[i] = i;
  if (!overlapPossible) return;
  auto bandEnd = [&](int start) {
    int end = start + 1;
    while (end < n && boxes[end].y1 == boxes[start].y1) end++;
    return end;
  };
  if (dstY <= srcY) {
    if (dstX <= srcX) return;
    // Moving right: each band right to left.
    for (int start = 0, o = 0; start < n;) {
      const int end = bandEnd(start);
      for (int i = end - 1; i >= start; i--) order[o++] = i;
      start = end;
    }
    return;
  }
  if (dstX < srcX) {
    // Moving down and left: bands bottom first, each left to right.
    int o = 0;
    for (int end = n; end > 0;) {
      int start = end - 1;
      while (start > 0 && boxes[start - 1].y1 == boxes[end - 1].y1) start--;
      for (int i = start; i < end; i++) order[o++] = i;
      end = start;
    }
    return;
  }
  for (int i = 0; i < n; i++) order[i] = n - 1 - i;
}

}  // namespace

RegionPtr miCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY) {
  const int srcX = sourceX + source->x, srcY = sourceY + source->y;
  if (destination->type == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(destination)->realized) return nullptr;

  RegionPtr srcClip;
  bool ownClip = false;
  if (source->type == DRAWABLE_PIXMAP) {
    const Box box{0, 0, Clamp16(source->width), Clamp16(source->height)};
    srcClip = miRegionCreate(&box, 1);
    ownClip = true;
  } else if (gc->subWindowMode == IncludeInferiors) {
    srcClip = NotClippedByChildren(reinterpret_cast<WindowPtr>(source));
    ownClip = true;
  } else {
    srcClip = &reinterpret_cast<WindowPtr>(source)->clipList;
  }
  if (!srcClip) return nullptr;
  const int dstX = destinationX + (gc->miTranslate ? destination->x : 0);
  const int dstY = destinationY + (gc->miTranslate ? destination->y : 0);

  const int nbox = miRegionNumRects(srcClip);
  const Box* boxes = miRegionRects(srcClip);
  const size_t rows = height > 0 ? static_cast<size_t>(height) : 0;
  auto* points = static_cast<DDXPointRec*>(Xalloc(static_cast<long>(sizeof(DDXPointRec) * (rows + 1))));
  auto* widths = static_cast<int*>(Xalloc(static_cast<long>(sizeof(int) * (rows + 1))));
  auto* order = static_cast<int*>(Xalloc(static_cast<long>(sizeof(int) * (static_cast<size_t>(nbox) + 1))));
  if (!points || !widths || !order) {
    Xfree(points);
    Xfree(widths);
    Xfree(order);
    if (ownClip) miRegionDestroy(srcClip);
    return nullptr;
  }
  const bool overlapPossible = source == destination || (gc->subWindowMode == IncludeInferiors &&
                                                         source->type == DRAWABLE_WINDOW &&
                                                         destination->type == DRAWABLE_WINDOW);
  OrderBoxes(boxes, nbox, order, overlapPossible, srcX, srcY, dstX, dstY);

  // The source rectangle in 32 bits: the request's corner plus its size may
  // pass the 16-bit range of the boxes.
  const long sx1 = srcX, sy1 = srcY, sx2 = long{srcX} + width, sy2 = long{srcY} + height;
  for (int k = 0; k < nbox; k++) {
    const Box& b = boxes[order[k]];
    const long x1 = b.x1 > sx1 ? b.x1 : sx1, y1 = b.y1 > sy1 ? b.y1 : sy1;
    const long x2 = b.x2 < sx2 ? b.x2 : sx2, y2 = b.y2 < sy2 ? b.y2 : sy2;
    if (x1 >= x2 || y1 >= y2) continue;
    const int w = static_cast<int>(x2 - x1), h = static_cast<int>(y2 - y1);
    // Sized from the piece actually copied, never from the request's
    // width x height: a huge request over a small source stays small.
    const size_t rowBytes = PixmapBytePad(static_cast<uint64_t>(w), source->depth);
    auto* buffer = static_cast<char*>(Xalloc(static_cast<long>(rowBytes * static_cast<size_t>(h))));
    if (!buffer) continue;
    for (int i = 0; i < h; i++) {
      points[i] = {static_cast<int16_t>(x1), static_cast<int16_t>(y1 + i)};
      widths[i] = w;
    }
    source->pScreen->GetSpans(source, w, points, widths, h, buffer);
    for (int i = 0; i < h; i++) {
      points[i].x = Clamp16(points[i].x + dstX - srcX);
      points[i].y = Clamp16(points[i].y + dstY - srcY);
    }
    gc->ops->SetSpans(destination, gc, buffer, points, widths, h, true);
    Xfree(buffer);
  }
  Xfree(points);
  Xfree(widths);
  Xfree(order);
  RegionPtr exposed = miHandleExposures(source, destination, gc, sourceX, sourceY, width, height, destinationX,
                                        destinationY, 0);
  if (ownClip) miRegionDestroy(srcClip);
  return exposed;
}

uint32_t* miGetPlane(DrawablePtr drawable, int plane, int x, int y, int width, int height, uint32_t* buffer) {
  const size_t rowWords = (static_cast<size_t>(width) + 31) / 32;
  const size_t total = rowWords * static_cast<size_t>(height > 0 ? height : 0);
  if (!buffer) {
    buffer = static_cast<uint32_t*>(Xalloc(static_cast<long>(total * 4 + 4)));
    if (!buffer) return nullptr;
  }
  std::memset(buffer, 0, total * 4);
  ScreenPtr screen = drawable->pScreen;
  const int ax = x + drawable->x, ay = y + drawable->y;
  if (drawable->bitsPerPixel == 1) {
    for (int row = 0; row < height; row++) {
      DDXPointRec at{Clamp16(ax), Clamp16(ay + row)};
      int w = width;
      screen->GetSpans(drawable, width, &at, &w, 1, reinterpret_cast<char*>(buffer + rowWords * row));
    }
    return buffer;
  }
  const bool lsbFirst = screenInfo.bitmapBitOrder == LSBFirst;
  const int unit = screenInfo.bitmapScanlineUnit > 0 ? screenInfo.bitmapScanlineUnit : 32;
  for (int row = 0; row < height; row++) {
    uint32_t* out = buffer + rowWords * row;
    for (int i = 0; i < width; i++) {
      DDXPointRec at{Clamp16(ax + i), Clamp16(ay + row)};
      int one = 1;
      uint32_t pixel = 0;
      screen->GetSpans(drawable, 1, &at, &one, 1, reinterpret_cast<char*>(&pixel));
      if (!((pixel >> plane) & 1)) continue;
      const int k = i % 32;
      const int bit = lsbFirst ? k : (unit - 1 - k % unit) + (k / unit) * unit;
      out[i / 32] |= uint32_t{1} << bit;
    }
  }
  return buffer;
}

namespace {

// One strip of miOpqStipDrawable, narrow enough for 16-bit coordinates.
// bits: the first row, stride in words; sourceX below 32.
void OpaqueStrip(DrawablePtr drawable, GCPtr gc, RegionPtr region, const uint32_t* bits, size_t stride, int sourceX,
                 int width, int height, int destinationX, int destinationY) {
  ScreenPtr screen = drawable->pScreen;
  const int spanWidth = width + sourceX;
  PixmapPtr pixmap = screen->CreatePixmap(screen, spanWidth, height, 1);
  GCPtr scratch = GetScratchGC(1, screen);
  if (!pixmap || !scratch) {
    if (pixmap) screen->DestroyPixmap(pixmap);
    if (scratch) FreeScratchGC(scratch);
    return;
  }
  ChangeGCVal value;
  value.val = 0;
  ChangeGC(scratch, GCBackground, &value);
  ValidateGC(&pixmap->drawable, scratch);
  miClearDrawable(&pixmap->drawable, scratch);

  // Only the region's bits reach the pixmap.
  RegionPtr clip = miRegionCreate(nullptr, 1);
  if (!clip) {
    FreeScratchGC(scratch);
    screen->DestroyPixmap(pixmap);
    return;
  }
  miRegionCopy(clip, region);
  miTranslateRegion(clip, sourceX, 0);
  scratch->funcs->ChangeClip(scratch, CT_REGION, clip, 0);
  ValidateGC(&pixmap->drawable, scratch);
  for (int row = 0; row < height; row++) {
    DDXPointRec at{0, static_cast<int16_t>(row)};
    int w = spanWidth;
    scratch->ops->SetSpans(&pixmap->drawable, scratch,
                           reinterpret_cast<char*>(const_cast<uint32_t*>(bits + stride * static_cast<size_t>(row))),
                           &at, &w, 1, true);
  }

  // Foreground through the bits, then background through their inverse.
  const int oldFill = gc->fillStyle;
  PixmapPtr oldStipple = gc->stipple;
  const DDXPointRec oldOrigin = gc->patOrg;
  if (oldStipple) oldStipple->refcnt++;
  ChangeGCVal values[4];
  values[0].val = FillStippled;
  values[1].ptr = pixmap;
  values[2].val = static_cast<uint32_t>(destinationX - sourceX);
  values[3].val = static_cast<uint32_t>(destinationY);
  ChangeGC(gc, GCFillStyle | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin, values);
  ValidateGC(drawable, gc);
  xRectangle rect{Clamp16(destinationX), Clamp16(destinationY), static_cast<uint16_t>(width),
                  static_cast<uint16_t>(height)};
  gc->ops->PolyFillRect(drawable, gc, 1, &rect);

  value.val = GXinvert;
  ChangeGC(scratch, GCFunction, &value);
  ValidateGC(&pixmap->drawable, scratch);
  RegionPtr ignored = scratch->ops->CopyArea(&pixmap->drawable, &pixmap->drawable, scratch, 0, 0, spanWidth, height,
                                             0, 0);
  if (ignored) miRegionDestroy(ignored);

  const Pixel fg = gc->fgPixel, bg = gc->bgPixel;
  values[0].val = static_cast<uint32_t>(bg);
  values[1].val = static_cast<uint32_t>(fg);
  values[2].ptr = pixmap;
  ChangeGC(gc, GCForeground | GCBackground | GCStipple, values);
  ValidateGC(drawable, gc);
  gc->ops->PolyFillRect(drawable, gc, 1, &rect);

  values[0].val = static_cast<uint32_t>(fg);
  values[1].val = static_cast<uint32_t>(bg);
  values[2].val = static_cast<uint32_t>(oldFill);
  ChangeGC(gc, GCForeground | GCBackground | GCFillStyle, values);
  values[0].ptr = oldStipple;
  values[1].val = static_cast<uint32_t>(oldOrigin.x);
  values[2].val = static_cast<uint32_t>(oldOrigin.y);
  if (oldStipple)
    ChangeGC(gc, GCStipple | GCTileStipXOrigin | GCTileStipYOrigin, values);
  else
    ChangeGC(gc, GCTileStipXOrigin | GCTileStipYOrigin, values + 1);
  ValidateGC(drawable, gc);
  if (oldStipple) screen->DestroyPixmap(oldStipple);  // the reference taken above
  scratch->funcs->ChangeClip(scratch, CT_NONE, nullptr, 0);
  FreeScratchGC(scratch);
  screen->DestroyPixmap(pixmap);
}

}  // namespace

void miOpqStipDrawable(DrawablePtr drawable, GCPtr gc, RegionPtr region, const uint32_t* bits, int sourceX,
                       int width, int height, int destinationX, int destinationY) {
  if (width <= 0 || height <= 0) return;
  const size_t stride = (static_cast<size_t>(width) + static_cast<size_t>(sourceX) + 31) / 32;
  if (width + sourceX <= 32767) {
    OpaqueStrip(drawable, gc, region, bits, stride, sourceX, width, height, destinationX, destinationY);
    return;
  }
  // The scratch pixmap, its clip and the fill rectangle live in 16-bit
  // coordinates: an image wider than that (with its pad) is painted in
  // strips. Columns left of -32768 or right of 32767 are in no drawable.
  constexpr int kStrip = 32767 & ~31;
  RegionPtr piece = miRegionCreate(nullptr, 1);
  if (!piece) return;
  int done = destinationX < -32768 ? -32768 - destinationX : 0;
  for (; done < width && destinationX + done <= 32767; done += kStrip) {
    const int w = width - done < kStrip ? width - done : kStrip;
    const int bit = sourceX + done;
    if (region) {
      miRegionCopy(piece, region);
      miTranslateRegion(piece, -done, 0);
    } else {
      const Box all{0, 0, static_cast<int16_t>(w), Clamp16(height)};
      miRegionReset(piece, &all);
    }
    OpaqueStrip(drawable, gc, piece, bits + bit / 32, stride, bit % 32, w, height, destinationX + done,
                destinationY);
  }
  miRegionDestroy(piece);
}

RegionPtr miCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                      int height, int destinationX, int destinationY, unsigned long bitPlane) {
  const int srcX = sourceX + source->x, srcY = sourceY + source->y;
  // The source box clipped to the source drawable, in 32 bits.
  long x1 = srcX, y1 = srcY, x2 = long{srcX} + width, y2 = long{srcY} + height;
  if (x1 < source->x) x1 = source->x;
  if (y1 < source->y) y1 = source->y;
  if (x2 > long{source->x} + source->width) x2 = long{source->x} + source->width;
  if (y2 > long{source->y} + source->height) y2 = long{source->y} + source->height;
  if (x2 < x1) x2 = x1;
  if (y2 < y1) y2 = y1;
  const Box box{Clamp16(static_cast<int>(x1)), Clamp16(static_cast<int>(y1)), Clamp16(static_cast<int>(x2)),
                Clamp16(static_cast<int>(y2))};
  RegionPtr region = miRegionCreate(&box, 1);
  if (!region) return nullptr;
  if (source->type == DRAWABLE_WINDOW) {
    auto* window = reinterpret_cast<WindowPtr>(source);
    if (gc->subWindowMode == IncludeInferiors) {
      RegionPtr visible = NotClippedByChildren(window);
      if (visible) {
        miIntersect(region, region, visible);
        miRegionDestroy(visible);
      }
    } else {
      miIntersect(region, region, &window->clipList);
    }
  }
  const Box extents = *miRegionExtents(region);
  miTranslateRegion(region, -extents.x1, -extents.y1);
  if (extents.x1 < extents.x2 && extents.y1 < extents.y2) {
    int plane = 0;
    while (plane < 31 && !((bitPlane >> plane) & 1)) plane++;
    const int w = extents.x2 - extents.x1, h = extents.y2 - extents.y1;
    uint32_t* bits = miGetPlane(source, plane, extents.x1 - source->x, extents.y1 - source->y, w, h, nullptr);
    if (bits) {
      miOpqStipDrawable(destination, gc, region, bits, 0, w, h, destinationX + extents.x1 - srcX,
                        destinationY + extents.y1 - srcY);
      Xfree(bits);
    }
  }
  RegionPtr exposed = miHandleExposures(source, destination, gc, sourceX, sourceY, width, height, destinationX,
                                        destinationY, bitPlane);
  miRegionDestroy(region);
  return exposed;
}
