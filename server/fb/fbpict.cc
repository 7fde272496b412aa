#include "fb/fbpict.h"

#include <algorithm>

#include "fb/fb.h"
#include "fb/fbtrap.h"
#include "mi/mipict.h"

bool fbPictureInit(ScreenPtr screen, PictFormatPtr formats, int nformats) {
  if (!miPictureInit(screen, formats, nformats)) return false;
  PictureScreenPtr ps = GetPictureScreen(screen);
  ps->Composite = fbComposite;
  ps->Glyphs = miGlyphs;
  ps->CompositeRects = miCompositeRects;
  ps->RasterizeTrapezoid = fbRasterizeTrapezoid;
  ps->AddTraps = fbAddTraps;
  ps->AddTriangles = fbAddTriangles;
  return true;
}

// ---- Choosing ----------------------------------------------------------------------

namespace {

bool IsSolid(PicturePtr p) {
  return p && p->repeat && p->pDrawable && p->pDrawable->width == 1 && p->pDrawable->height == 1;
}

// The general engine reads a repeating 1 x 1 picture as one colour itself:
// such a picture needs no cutting into one-pixel pieces.
FbCompositeChoice General(PicturePtr src, PicturePtr mask) {
  return {fbCompositeGeneral, src->repeat && !IsSolid(src), mask && mask->repeat && !IsSolid(mask)};
}

}  // namespace

FbCompositeChoice fbChooseComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst) {
  (void)op;
  (void)dst;
  if (fbCompositeForceGeneral) return General(src, mask);
  return General(src, mask);
}

// ---- Walking the region ------------------------------------------------------------

namespace {

// A repeating picture's tile: the drawable's extent, at its position (a
// window's pixels start at its screen position).
struct Tile {
  int origin, size;
  // v brought into [origin, origin + size).
  int Into(int v) const {
    int r = (v - origin) % size;
    if (r < 0) r += size;
    return origin + r;
  }
};

}  // namespace

void fbCompositeWalk(const Region* region, const FbCompositeChoice& choice, uint8_t op, PicturePtr src,
                     PicturePtr mask, PicturePtr dst, int xSrc, int ySrc, int xMask, int yMask, int xDst, int yDst) {
  const bool srcRepeat = choice.srcRepeat && src->pDrawable;
  const bool maskRepeat = choice.maskRepeat && mask && mask->pDrawable;
  Tile srcCols{}, srcRows{}, maskCols{}, maskRows{};
  if (srcRepeat) {
    srcCols = {src->pDrawable->x, src->pDrawable->width};
    srcRows = {src->pDrawable->y, src->pDrawable->height};
  }
  if (maskRepeat) {
    maskCols = {mask->pDrawable->x, mask->pDrawable->width};
    maskRows = {mask->pDrawable->y, mask->pDrawable->height};
  }
  const int n = miRegionNumRects(region);
  const Box* boxes = miRegionRects(region);
  for (int i = 0; i < n; ++i) {
    const Box& box = boxes[i];
    int h = box.y2 - box.y1;
    int ys = box.y1 - yDst + ySrc, ym = box.y1 - yDst + yMask, yd = box.y1;
    while (h > 0) {
      int band = h;
      if (maskRepeat) {
        ym = maskRows.Into(ym);
        band = std::min(band, maskRows.origin + maskRows.size - ym);
      }
      if (srcRepeat) {
        ys = srcRows.Into(ys);
        band = std::min(band, srcRows.origin + srcRows.size - ys);
      }
      int w = box.x2 - box.x1;
      int xs = box.x1 - xDst + xSrc, xm = box.x1 - xDst + xMask, xd = box.x1;
      while (w > 0) {
        int piece = w;
        if (maskRepeat) {
          xm = maskCols.Into(xm);
          piece = std::min(piece, maskCols.origin + maskCols.size - xm);
        }
        if (srcRepeat) {
          xs = srcCols.Into(xs);
          piece = std::min(piece, srcCols.origin + srcCols.size - xs);
        }
        choice.func(op, src, mask, dst, static_cast<int16_t>(xs), static_cast<int16_t>(ys), static_cast<int16_t>(xm),
                    static_cast<int16_t>(ym), static_cast<int16_t>(xd), static_cast<int16_t>(yd),
                    static_cast<uint16_t>(piece), static_cast<uint16_t>(band));
        xs += piece;
        xm += piece;
        xd += piece;
        w -= piece;
      }
      ys += band;
      ym += band;
      yd += band;
      h -= band;
    }
  }
}

void fbComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                 int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  if (!src->pDrawable || !dst->pDrawable || (mask && !mask->pDrawable)) return;
  // From here on every coordinate includes its drawable's position.
  xSrc = static_cast<int16_t>(xSrc + src->pDrawable->x);
  ySrc = static_cast<int16_t>(ySrc + src->pDrawable->y);
  if (mask) {
    xMask = static_cast<int16_t>(xMask + mask->pDrawable->x);
    yMask = static_cast<int16_t>(yMask + mask->pDrawable->y);
  }
  xDst = static_cast<int16_t>(xDst + dst->pDrawable->x);
  yDst = static_cast<int16_t>(yDst + dst->pDrawable->y);
  Region region;
  if (!miComputeCompositeRegion(&region, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height))
    return;
  const FbCompositeChoice choice = fbChooseComposite(op, src, mask, dst);
  fbCompositeWalk(&region, choice, op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst);
  miRegionUninit(&region);
}
