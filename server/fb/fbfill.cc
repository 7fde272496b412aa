// Filling rectangles and regions of drawables: the GC's fill style (solid,
// tiled, stippled, opaque stippled) for the drawing operations, and the
// solid and tiled region fills that paint window backgrounds and borders.
#include <algorithm>
#include <type_traits>

#include "fb/fb.h"
#include "fb/fbmmx.h"
#include "regions/region.h"

namespace {

inline FbBits* RowAt(const FbDrawableBits& d, int y) { return d.bits + static_cast<ptrdiff_t>(y) * d.stride; }

// The innermost step of the solid fills: the renderer's own, which may let
// the MMX fill take the rectangle first, or a layer's FbSolidProc, which
// always gets it.
struct PlainSolid {
  void operator()(ScreenPtr, FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height,
                  FbBits andBits, FbBits xorBits) const {
    fbSolid(dst, dstStride, dstX, bpp, width, height, andBits, xorBits);
  }
};
template <class Solid>
constexpr bool kMayFillMmx = std::is_same_v<Solid, PlainSolid>;

template <class Solid>
void Fill(DrawablePtr drawable, GCPtr gc, int x, int y, int width, int height, Solid solid) {
  if (width <= 0 || height <= 0) return;
  const FbDrawableBits d = fbGetDrawable(drawable);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  FbBits* row = RowAt(d, y + d.yoff);
  const int dstX = (x + d.xoff) * d.bpp;
  switch (gc->fillStyle) {
    case FillSolid:
      // A fill that does not read the destination may take the MMX route,
      // where the plain one is not wider.
      if constexpr (kMayFillMmx<Solid>) {
        if (!fbPlainHasSse2 && priv->fgAnd == 0 && fbHaveMMX() &&
            fbSolidFillmmx(drawable, x, y, width, height, priv->fgXor))
          return;
      }
      solid(drawable->pScreen, row, d.stride, dstX, d.bpp, width * d.bpp, height, priv->fgAnd, priv->fgXor);
      return;
    case FillTiled: {
      PixmapPtr tile = gc->tile.pixmap;
      if (gc->tileIsPixel || !tile) return;
      const int tileBpp = tile->drawable.bitsPerPixel;
      fbTile(row, d.stride, dstX, width * d.bpp, height, static_cast<const FbBits*>(tile->devPrivate.ptr),
             tile->devKind / static_cast<int>(sizeof(FbBits)), tile->drawable.width * tileBpp, tile->drawable.height,
             gc->alu, priv->pmWord, d.bpp, (d.xoff + gc->patOrg.x + drawable->x) * d.bpp,
             drawable->y + gc->patOrg.y - y);
      return;
    }
    case FillStippled:
    case FillOpaqueStippled: {
      PixmapPtr stip = gc->stipple;
      if (!stip) return;
      const auto* bits = static_cast<const FbStip*>(stip->devPrivate.ptr);
      const FbStride stride = stip->devKind / static_cast<int>(sizeof(FbStip));
      const int xRot = d.xoff + gc->patOrg.x + drawable->x;
      const int yRot = drawable->y + gc->patOrg.y - y;
      if (d.bpp == 1) {
        // The stipple is a 1-bit tile: rewrite the raster operation for the
        // stipple bit as its source (the foreground where it is set, the
        // background or the destination itself where it is clear).
        const int fgOp = (gc->alu >> ((gc->fgPixel & 1) ? 0 : 2)) & 3;
        const int bgOp = gc->fillStyle == FillStippled ? 1 : (gc->alu >> ((gc->bgPixel & 1) ? 0 : 2)) & 3;
        fbTile(row, d.stride, dstX, width, height, bits, stride, stip->drawable.width, stip->drawable.height,
               fgOp | (bgOp << 2), priv->pmWord, 1, xRot, yRot);
        return;
      }
      const bool opaque = gc->fillStyle == FillOpaqueStippled;
      fbStipple(row, d.stride, dstX, d.bpp, width * d.bpp, height, bits, stride, stip->drawable.width,
                stip->drawable.height, priv->stippleEven, priv->fgAnd, priv->fgXor, opaque ? priv->bgAnd : FbAllOnes,
                opaque ? priv->bgXor : 0, xRot, yRot);
      return;
    }
    default: return;
  }
}

template <class Solid>
void PolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles, Solid solid) {
  RegionPtr clip = gc->compositeClip;
  if (!clip) return;
  const Box extents = clip->extents;
  const Box* boxes = miRegionRects(clip);
  const int nboxes = miRegionNumRects(clip);
  for (int i = 0; i < count; i++) {
    const xRectangle& r = rectangles[i];
    // In int: a rectangle may reach past the 16-bit coordinate range.
    int x1 = r.x + drawable->x, y1 = r.y + drawable->y;
    int x2 = x1 + r.width, y2 = y1 + r.height;
    if (x1 < extents.x1) x1 = extents.x1;
    if (y1 < extents.y1) y1 = extents.y1;
    if (x2 > extents.x2) x2 = extents.x2;
    if (y2 > extents.y2) y2 = extents.y2;
    if (x1 >= x2 || y1 >= y2) continue;
    if (nboxes == 1) {
      Fill(drawable, gc, x1, y1, x2 - x1, y2 - y1, solid);
      continue;
    }
    for (int b = 0; b < nboxes; b++) {
      const Box& c = boxes[b];
      if (c.y1 >= y2) break;  // bands are sorted by y
      const int bx1 = x1 > c.x1 ? x1 : c.x1, bx2 = x2 < c.x2 ? x2 : c.x2;
      const int by1 = y1 > c.y1 ? y1 : c.y1, by2 = y2 < c.y2 ? y2 : c.y2;
      if (bx1 < bx2 && by1 < by2) Fill(drawable, gc, bx1, by1, bx2 - bx1, by2 - by1, solid);
    }
  }
}

template <class Solid>
void SolidBoxClipped(DrawablePtr drawable, RegionPtr region, int x1, int y1, int x2, int y2, FbBits andBits,
                     FbBits xorBits, Solid solid) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const Box* box = miRegionRects(region);
  for (int n = miRegionNumRects(region); n > 0; n--, box++) {
    const int bx1 = x1 > box->x1 ? x1 : box->x1, bx2 = x2 < box->x2 ? x2 : box->x2;
    const int by1 = y1 > box->y1 ? y1 : box->y1, by2 = y2 < box->y2 ? y2 : box->y2;
    if (bx1 >= bx2 || by1 >= by2) continue;
    solid(drawable->pScreen, RowAt(d, by1 + d.yoff), d.stride, (bx1 + d.xoff) * d.bpp, d.bpp, (bx2 - bx1) * d.bpp,
          by2 - by1, andBits, xorBits);
  }
}

}  // namespace

void fbFill(DrawablePtr drawable, GCPtr gc, int x, int y, int width, int height) {
  Fill(drawable, gc, x, y, width, height, PlainSolid{});
}
void fbFillWith(DrawablePtr drawable, GCPtr gc, int x, int y, int width, int height, FbSolidProc solid) {
  Fill(drawable, gc, x, y, width, height, solid);
}

void fbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  PolyFillRect(drawable, gc, count, rectangles, PlainSolid{});
}
void fbPolyFillRectWith(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles, FbSolidProc solid) {
  PolyFillRect(drawable, gc, count, rectangles, solid);
}

void fbSolidBoxClipped(DrawablePtr drawable, RegionPtr region, int x1, int y1, int x2, int y2, FbBits andBits,
                       FbBits xorBits) {
  SolidBoxClipped(drawable, region, x1, y1, x2, y2, andBits, xorBits, PlainSolid{});
}
void fbSolidBoxClippedWith(DrawablePtr drawable, RegionPtr region, int x1, int y1, int x2, int y2, FbBits andBits,
                           FbBits xorBits, FbSolidProc solid) {
  SolidBoxClipped(drawable, region, x1, y1, x2, y2, andBits, xorBits, solid);
}

namespace {

// Calls fill(box) for each box of the region cut to where the drawable's
// pixmap has pixels: a window's region may reach past the pixmap it draws
// into (a window of a redirected tree, or one painted with the region of
// another), and nothing outside may be written.
template <typename Fill>
void ForEachBoxInPixels(DrawablePtr drawable, RegionPtr region, Fill fill) {
  const FbPixelExtent extent = fbDrawablePixelExtent(drawable);
  const Box* box = miRegionRects(region);
  for (int n = miRegionNumRects(region); n > 0; n--, box++) {
    const Box cut{static_cast<int16_t>(std::max<int>(box->x1, extent.x1)),
                  static_cast<int16_t>(std::max<int>(box->y1, extent.y1)),
                  static_cast<int16_t>(std::min<int>(box->x2, extent.x2)),
                  static_cast<int16_t>(std::min<int>(box->y2, extent.y2))};
    if (cut.x1 < cut.x2 && cut.y1 < cut.y2) fill(cut);
  }
}

}  // namespace

void fbFillRegionSolid(DrawablePtr drawable, RegionPtr region, FbBits andBits, FbBits xorBits) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  if (d.bpp <= 0) return;
  ForEachBoxInPixels(drawable, region, [&](const Box& box) {
    fbSolid(RowAt(d, box.y1 + d.yoff), d.stride, (box.x1 + d.xoff) * d.bpp, d.bpp, (box.x2 - box.x1) * d.bpp,
            box.y2 - box.y1, andBits, xorBits);
  });
}

void fbFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile, int originX, int originY,
                       FbBits planeMask) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const int tw = tile->drawable.width, th = tile->drawable.height;
  if (!tw || !th || tile->drawable.bitsPerPixel != d.bpp) return;
  // A tile narrower than a word is drawn a word at a time: its rows must
  // hold the pattern repeated across the word (validation does this for GC
  // tiles; window backgrounds and borders come here unpadded).
  if (tw * d.bpp < FB_UNIT) fbPadPixmap(tile);
  const auto* bits = static_cast<const FbBits*>(tile->devPrivate.ptr);
  const FbStride stride = tile->devKind / static_cast<int>(sizeof(FbBits));
  ForEachBoxInPixels(drawable, region, [&](const Box& box) {
    fbTile(RowAt(d, box.y1 + d.yoff), d.stride, (box.x1 + d.xoff) * d.bpp, (box.x2 - box.x1) * d.bpp, box.y2 - box.y1,
           bits, stride, tw * d.bpp, th, GXcopy, planeMask, d.bpp, (originX + d.xoff) * d.bpp, originY - box.y1);
  });
}

void fbFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile, FbBits planeMask) {
  fbFillRegionTiled(drawable, region, tile, drawable->x, drawable->y, planeMask);
}
