// Rasterisation of trapezoids, traps and triangles into alpha pictures.
#include "fb/fbtrap.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "fb/fbedge.h"

namespace {

constexpr int64_t kFixedOne = 0x10000;

bool GridBpp(int n) { return n == 1 || n == 4 || n == 8; }

// Coverage v added to pixel x of a row, saturating at the pixel's maximum.
template <int N>
void AddCoverage(uint8_t* row, int x, int v) {
  if constexpr (N == 8) {
    const int s = row[x] + v;
    row[x] = static_cast<uint8_t>(s > 0xff ? 0xff : s);
  } else {
    // Two pixels a byte, the even one in the low nibble.
    uint8_t& byte = row[x >> 1];
    const int shift = (x & 1) * 4;
    int s = ((byte >> shift) & 0xf) + v;
    if (s > 0xf) s = 0xf;
    byte = static_cast<uint8_t>((byte & ~(0xf << shift)) | (s << shift));
  }
}

// Full coverage added to pixels x1 to x2 - 1.
template <int N>
void AddFull(uint8_t* row, int x1, int x2) {
  constexpr int full = RenderSampleCols(N);
  if constexpr (N == 8) {
    for (int x = x1; x < x2; x++) {
      const unsigned s = row[x] + full;
      row[x] = static_cast<uint8_t>(s > 0xff ? 0xff : s);
    }
  } else {
    // Whole bytes (both nibbles) at once between the odd ends.
    int x = x1;
    if (x & 1 && x < x2) AddCoverage<N>(row, x++, full);
    for (; x + 1 < x2; x += 2) {
      const int b = row[x >> 1], lo = std::min((b & 0xf) + full, 0xf), hi = std::min((b >> 4) + full, 0xf);
      row[x >> 1] = static_cast<uint8_t>(lo | hi << 4);
    }
    if (x < x2) AddCoverage<N>(row, x, full);
  }
}

// The sample row between lx and rx (16.16, inside the box, rx > lx).
template <int N>
void AddSpan(FbBits* line, int64_t lx, int64_t rx) {
  const int lxi = static_cast<int>(lx >> 16), rxi = static_cast<int>(rx >> 16);
  if constexpr (N == 1) {
    // Pixels by position: lxi up to rxi - 1.
    if (rxi <= lxi) return;
    FbRunMasks m = FbMaskBits(lxi, rxi - lxi);
    FbBits* p = line + (lxi >> FB_SHIFT);
    if (m.start) *p++ |= m.start;
    for (int i = 0; i < m.middle; i++) *p++ = FbAllOnes;
    if (m.end) *p |= m.end;
  } else {
    constexpr int cols = RenderSampleCols(N);
    auto samplesLeft = [](int64_t x) {
      return static_cast<int>(((x & 0xffff) + RenderXFracFirst(N)) / RenderStepXSmall(N));
    };
    const int lxs = samplesLeft(lx), rxs = samplesLeft(rx);
    auto* row = reinterpret_cast<uint8_t*>(line);
    if (lxi == rxi) {
      AddCoverage<N>(row, lxi, rxs - lxs);
      return;
    }
    AddCoverage<N>(row, lxi, cols - lxs);
    AddFull<N>(row, lxi + 1, rxi);
    // An edge on a pixel boundary leaves the pixel right of it alone.
    if (rxs) AddCoverage<N>(row, rxi, rxs);
  }
}

template <int N>
void RasterizeEdges(const FbAlphaBox& box, RenderEdge* l, RenderEdge* r, int64_t t, int64_t b) {
  FbBits* line = box.bits + static_cast<ptrdiff_t>(t >> 16) * box.stride;
  const RenderWide xmin = static_cast<RenderWide>(box.x1) * kFixedOne;
  const RenderWide xmax = static_cast<RenderWide>(box.x2) * kFixedOne;
  for (int64_t y = t;;) {
    const RenderWide lx = std::max(l->x, xmin), rx = std::min(r->x, xmax);
    if (rx > lx) AddSpan<N>(line, static_cast<int64_t>(lx), static_cast<int64_t>(rx));
    if (y == b) break;
    if (N > 1 && (y & 0xffff) != RenderYFracLast(N)) {
      RenderEdgeStepSmall(l);
      RenderEdgeStepSmall(r);
      y += RenderStepYSmall(N);
    } else {
      RenderEdgeStepBig(l);
      RenderEdgeStepBig(r);
      y += RenderStepYBig(N);
      line += box.stride;
    }
  }
}

// The sample rows of the box between top and bottom (16.16, buffer
// coordinates): false when none is.
bool SampleRows(const FbAlphaBox& box, int64_t top, int64_t bottom, int64_t* t, int64_t* b) {
  const int64_t ymin = box.y1 * kFixedOne, ymax = box.y2 * kFixedOne;
  if (top >= ymax || bottom < ymin) return false;
  *t = RenderSampleCeilY(std::max(top, ymin), box.bpp);
  *b = RenderSampleFloorY(std::min(bottom, ymax - 1), box.bpp);
  return *b >= *t;
}

// A point of a triangle lies below another when its y is greater, or its x
// at equal y.
bool PointBelow(const xPointFixed& a, const xPointFixed& b) { return a.y > b.y || (a.y == b.y && a.x > b.x); }

// How a picture's pixels are reached: the boxes that may be written and the
// memory position of the drawable's origin.
template <typename Draw>
void ForEachAlphaBox(PicturePtr picture, Draw&& draw) {
  DrawablePtr drawable = picture->pDrawable;
  if (!drawable) return;
  const FbDrawableBits d = fbGetDrawable(drawable);
  FbAlphaBox box{d.bits, d.stride, d.bpp, 0, 0, 0, 0};
  if (!GridBpp(box.bpp)) return;
  const Region* clip = picture->pCompositeClip;
  if (drawable->type == DRAWABLE_PIXMAP) {
    // A pixmap's pixels are all its own; a validated picture's clip (a
    // client's, or the window's whose contents the pixmap holds) keeps
    // the shapes inside it.
    const FbPixelExtent extent = fbDrawablePixelExtent(drawable);
    if (!clip) {
      box.x1 = extent.x1 + d.xoff;
      box.y1 = extent.y1 + d.yoff;
      box.x2 = extent.x2 + d.xoff;
      box.y2 = extent.y2 + d.yoff;
      draw(box, d.xoff, d.yoff);
      return;
    }
    const Box* rects = miRegionRects(const_cast<Region*>(clip));
    for (int i = 0; i < miRegionNumRects(clip); i++) {
      box.x1 = std::max<int>(rects[i].x1, extent.x1) + d.xoff;
      box.y1 = std::max<int>(rects[i].y1, extent.y1) + d.yoff;
      box.x2 = std::min<int>(rects[i].x2, extent.x2) + d.xoff;
      box.y2 = std::min<int>(rects[i].y2, extent.y2) + d.yoff;
      if (box.x1 < box.x2 && box.y1 < box.y2) draw(box, d.xoff, d.yoff);
    }
    return;
  }
  // A window shares its pixmap with what lies around it: only its composite
  // clip (screen coordinates) is its own.
  if (!clip) return;
  const int xorg = drawable->x + d.xoff, yorg = drawable->y + d.yoff;
  const Box* rects = miRegionRects(const_cast<Region*>(clip));
  for (int i = 0; i < miRegionNumRects(clip); i++) {
    box.x1 = rects[i].x1 + d.xoff;
    box.y1 = rects[i].y1 + d.yoff;
    box.x2 = rects[i].x2 + d.xoff;
    box.y2 = rects[i].y2 + d.yoff;
    draw(box, xorg, yorg);
  }
}

}  // namespace

void fbRasterizeEdges(const FbAlphaBox& box, RenderEdge* left, RenderEdge* right, int64_t t, int64_t b) {
  switch (box.bpp) {
    case 1:
      RasterizeEdges<1>(box, left, right, t, b);
      break;
    case 4:
      RasterizeEdges<4>(box, left, right, t, b);
      break;
    case 8:
      RasterizeEdges<8>(box, left, right, t, b);
      break;
    default:
      break;
  }
}

void fbRasterizeTrapezoidBox(const FbAlphaBox& box, const xTrapezoid& trap, int64_t x_off, int64_t y_off) {
  if (!GridBpp(box.bpp)) return;
  const int64_t y = y_off * kFixedOne;
  int64_t t, b;
  if (!SampleRows(box, trap.top + y, trap.bottom + y, &t, &b)) return;
  RenderEdge l, r;
  RenderLineFixedEdgeInit(&l, box.bpp, t, &trap.left, x_off, y_off);
  RenderLineFixedEdgeInit(&r, box.bpp, t, &trap.right, x_off, y_off);
  fbRasterizeEdges(box, &l, &r, t, b);
}

void fbAddTrapBox(const FbAlphaBox& box, const xTrap& trap, int64_t x_off, int64_t y_off) {
  if (!GridBpp(box.bpp)) return;
  const int64_t x = x_off * kFixedOne, y = y_off * kFixedOne;
  const int64_t top = trap.top.y + y, bot = trap.bot.y + y;
  int64_t t, b;
  if (!SampleRows(box, top, bot, &t, &b)) return;
  RenderEdge l, r;
  RenderEdgeInit(&l, box.bpp, t, trap.top.l + x, top, trap.bot.l + x, bot);
  RenderEdgeInit(&r, box.bpp, t, trap.top.r + x, top, trap.bot.r + x, bot);
  fbRasterizeEdges(box, &l, &r, t, b);
}

void fbAddTriangleBox(const FbAlphaBox& box, const xTriangle& tri, int64_t x_off, int64_t y_off) {
  xPointFixed top = tri.p1, left = tri.p2, right = tri.p3;
  if (PointBelow(top, left)) std::swap(top, left);
  if (PointBelow(top, right)) std::swap(top, right);
  // Left and right as seen from the top point (the cross product's sign).
  const RenderWide ax = static_cast<RenderWide>(right.x) - top.x, ay = static_cast<RenderWide>(right.y) - top.y;
  const RenderWide bx = static_cast<RenderWide>(left.x) - top.x, by = static_cast<RenderWide>(left.y) - top.y;
  if (by * ax - ay * bx < 0) std::swap(left, right);

  xTrapezoid trap;
  trap.top = top.y;
  trap.bottom = std::min(left.y, right.y);
  trap.left = {top, left};
  trap.right = {top, right};
  fbRasterizeTrapezoidBox(box, trap, x_off, y_off);

  if (right.y < left.y) {
    trap.top = right.y;
    trap.bottom = left.y;
    trap.right = {right, left};
  } else {
    trap.top = left.y;
    trap.bottom = right.y;
    trap.left = {left, right};
  }
  fbRasterizeTrapezoidBox(box, trap, x_off, y_off);
}

void fbRasterizeTrapezoid(PicturePtr picture, const xTrapezoid* trap, int x_off, int y_off) {
  ForEachAlphaBox(picture, [&](const FbAlphaBox& box, int xorg, int yorg) {
    fbRasterizeTrapezoidBox(box, *trap, int64_t{x_off} + xorg, int64_t{y_off} + yorg);
  });
}

void fbAddTraps(PicturePtr picture, int16_t x_off, int16_t y_off, int ntrap, const xTrap* traps) {
  ForEachAlphaBox(picture, [&](const FbAlphaBox& box, int xorg, int yorg) {
    for (int i = 0; i < ntrap; i++) fbAddTrapBox(box, traps[i], int64_t{x_off} + xorg, int64_t{y_off} + yorg);
  });
}

void fbAddTriangles(PicturePtr picture, int16_t x_off, int16_t y_off, int ntri, const xTriangle* tris) {
  ForEachAlphaBox(picture, [&](const FbAlphaBox& box, int xorg, int yorg) {
    for (int i = 0; i < ntri; i++) fbAddTriangleBox(box, tris[i], int64_t{x_off} + xorg, int64_t{y_off} + yorg);
  });
}
