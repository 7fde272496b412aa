// Generic GetImage and PutImage: rows through GetSpans and SetSpans, 1-bit
// images through opaque stipples, plane masks through a scratch pixmap.
#include <cstring>

#include "mi/micopy.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/drawing/pixmap.h"

void miGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned format, unsigned long planeMask,
                char* destination) {
  if (format != ZPixmap) {
    // One plane per call: the lowest one of the mask.
    int plane = 0;
    while (plane < 31 && !((planeMask >> plane) & 1)) plane++;
    miGetPlane(drawable, plane, x, y, width, height, reinterpret_cast<uint32_t*>(destination));
    return;
  }
  ScreenPtr screen = drawable->pScreen;
  const int depth = drawable->depth;
  const unsigned long all = depth >= 32 ? 0xffffffffUL : (1UL << depth) - 1;
  GCPtr gc = nullptr;
  PixmapPtr mask = nullptr;
  if ((planeMask & all) != all) {
    // Rows pass through a one-row pixmap written under the plane mask, so
    // that the planes outside it come back 0.
    gc = GetScratchGC(static_cast<unsigned>(depth), screen);
    mask = gc ? screen->CreatePixmap(screen, width, 1, depth) : nullptr;
    if (!gc || !mask) {
      if (gc) FreeScratchGC(gc);
      return;
    }
    ValidateGC(&mask->drawable, gc);
    DDXPointRec origin{0, 0};
    int w = width;
    gc->ops->FillSpans(&mask->drawable, gc, 1, &origin, &w, true);
    ChangeGCVal value;
    value.val = static_cast<uint32_t>(planeMask);
    ChangeGC(gc, GCPlaneMask, &value);
    ValidateGC(&mask->drawable, gc);
  }
  const size_t rowBytes = PixmapBytePad(static_cast<uint64_t>(width), depth);
  for (int row = 0; row < height; row++) {
    DDXPointRec at{Clamp16(x + drawable->x), Clamp16(y + row + drawable->y)};
    int w = width;
    char* out = destination + rowBytes * static_cast<size_t>(row);
    screen->GetSpans(drawable, width, &at, &w, 1, out);
    if (mask) {
      DDXPointRec origin{0, 0};
      gc->ops->SetSpans(&mask->drawable, gc, out, &origin, &w, 1, true);
      screen->GetSpans(&mask->drawable, width, &origin, &w, 1, out);
    }
  }
  if (mask) screen->DestroyPixmap(mask);
  if (gc) FreeScratchGC(gc);
}

void miPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                int format, char* image) {
  if (width <= 0 || height <= 0) return;
  switch (format) {
    case XYBitmap: {
      // A region cannot hold an image wider than 16-bit coordinates: then
      // the whole image is meant without one.
      RegionPtr region = nullptr;
      if (width + leftPad <= 32767) {
        const Box box{0, 0, Clamp16(width), Clamp16(height)};
        region = miRegionCreate(&box, 1);
        if (!region) return;
      }
      miOpqStipDrawable(drawable, gc, region, reinterpret_cast<const uint32_t*>(image), leftPad, width, height, x, y);
      if (region) miRegionDestroy(region);
      return;
    }
    case XYPixmap: {
      const Mask planes = gc->planemask;
      const Pixel fg = gc->fgPixel, bg = gc->bgPixel;
      ChangeGCVal values[2];
      values[0].val = ~0u;
      values[1].val = 0;
      ChangeGC(gc, GCForeground | GCBackground, values);
      const size_t planeBytes = BitmapBytePad(static_cast<uint64_t>(width) + static_cast<uint64_t>(leftPad)) *
                                static_cast<size_t>(height);
      for (Mask bit = Mask{1} << (gc->depth - 1); bit; bit >>= 1, image += planeBytes) {
        if (!(planes & bit)) continue;
        values[0].val = bit;
        ChangeGC(gc, GCPlaneMask, values);
        ValidateGC(drawable, gc);
        gc->ops->PutImage(drawable, gc, 1, x, y, width, height, leftPad, XYBitmap, image);
      }
      values[0].val = planes;
      ChangeGC(gc, GCPlaneMask, values);
      values[0].val = static_cast<uint32_t>(fg);
      values[1].val = static_cast<uint32_t>(bg);
      ChangeGC(gc, GCForeground | GCBackground, values);
      ValidateGC(drawable, gc);
      (void)depth;
      return;
    }
    case ZPixmap: {
      const size_t rows = static_cast<size_t>(height);
      auto* points = static_cast<DDXPointRec*>(Xalloc(static_cast<long>(sizeof(DDXPointRec) * rows)));
      auto* widths = static_cast<int*>(Xalloc(static_cast<long>(sizeof(int) * rows)));
      if (points && widths) {
        const int ox = gc->miTranslate ? drawable->x : 0, oy = gc->miTranslate ? drawable->y : 0;
        for (size_t i = 0; i < rows; i++) {
          points[i] = {Clamp16(x + ox), Clamp16(y + oy + static_cast<int>(i))};
          widths[i] = width;
        }
        gc->ops->SetSpans(drawable, gc, image, points, widths, height, true);
      }
      Xfree(points);
      Xfree(widths);
      return;
    }
    default:
      return;
  }
}
