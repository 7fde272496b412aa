// The sample grid, the edge stepper and the bounds of trapezoids and
// triangles; the machine-independent Trapezoids, Triangles, TriStrip and
// TriFan: coverage added straight into an alpha destination when that is
// the same as compositing, otherwise accumulated in an alpha picture the
// size of what can be seen and composited through it.
#include "mi/mitrap.h"

#include <algorithm>
#include <cstdint>

#include "mi/micomposite.h"
#include "mi/mipict.h"
#include "os/os.h"
#include "windows/drawing/pixmap.h"

namespace {

// a / b truncated, in 64 bits when both fit (the common case, and far
// cheaper than a 128-bit division).
RenderWide Quot(RenderWide a, RenderWide b) {
  if (a == static_cast<int64_t>(a) && b == static_cast<int64_t>(b))
    return static_cast<int64_t>(a) / static_cast<int64_t>(b);
  return a / b;
}
RenderWide Rem(RenderWide a, RenderWide b) { return a - Quot(a, b) * b; }

// Division rounding towards minus (plus) infinity; b > 0.
RenderWide FloorDiv(RenderWide a, RenderWide b) {
  RenderWide q = Quot(a, b);
  return (q * b != a && a < 0) ? q - 1 : q;
}
RenderWide CeilDiv(RenderWide a, RenderWide b) {
  RenderWide q = Quot(a, b);
  return (q * b != a && a > 0) ? q + 1 : q;
}

constexpr int64_t kFixedOne = 0x10000;

int64_t FixedFloor(int64_t y) { return y & ~(kFixedOne - 1); }

// The x step and error step of a move of s units of y.
void EdgeStepSize(const RenderEdge* edge, int64_t s, RenderWide* stepx, int64_t* dx) {
  RenderWide ne = static_cast<RenderWide>(s) * edge->dx;
  *stepx = s * edge->stepx;
  if (ne > 0) {
    RenderWide q = Quot(ne, edge->dy);
    ne -= q * edge->dy;
    *stepx += q * edge->signdx;
  }
  *dx = static_cast<int64_t>(ne);
}

}  // namespace

// ---- The sample grid ------------------------------------------------------------------

int64_t RenderSampleCeilY(int64_t y, int n) {
  const int64_t first = RenderYFracFirst(n), small = RenderStepYSmall(n);
  int64_t i = FixedFloor(y);
  int64_t f = y - i;
  // The least row first + k * small not above f.
  int64_t k = f <= first ? 0 : (f - first + small - 1) / small;
  f = first + k * small;
  if (f > RenderYFracLast(n)) {
    f = first;
    i += kFixedOne;
  }
  return i | f;
}

int64_t RenderSampleFloorY(int64_t y, int n) {
  const int64_t first = RenderYFracFirst(n), small = RenderStepYSmall(n);
  int64_t i = FixedFloor(y);
  int64_t f = y - i;
  if (f < first) {
    f = RenderYFracLast(n);
    i -= kFixedOne;
  } else {
    f = first + (f - first) / small * small;
  }
  return i | f;
}

// ---- The edge stepper -------------------------------------------------------------------

void RenderEdgeInit(RenderEdge* edge, int n, int64_t ystart, int64_t xtop, int64_t ytop, int64_t xbot,
                    int64_t ybot) {
  if (ybot < ytop) {
    std::swap(xtop, xbot);
    std::swap(ytop, ybot);
  }
  *edge = RenderEdge{};
  edge->x = xtop;
  edge->signdx = 1;
  edge->dy = ybot - ytop;
  const RenderWide dx = static_cast<RenderWide>(xbot) - xtop;
  if (edge->dy) {
    if (dx >= 0) {
      edge->stepx = Quot(dx, edge->dy);
      edge->dx = static_cast<int64_t>(Rem(dx, edge->dy));
      edge->e = -edge->dy;
    } else {
      edge->signdx = -1;
      edge->stepx = -Quot(-dx, edge->dy);
      edge->dx = static_cast<int64_t>(Rem(-dx, edge->dy));
      edge->e = 0;
    }
    EdgeStepSize(edge, RenderStepYSmall(n), &edge->stepx_small, &edge->dx_small);
    EdgeStepSize(edge, RenderStepYBig(n), &edge->stepx_big, &edge->dx_big);
  }
  RenderEdgeStep(edge, ystart - ytop);
}

void RenderLineFixedEdgeInit(RenderEdge* edge, int n, int64_t y, const xLineFixed* line, int64_t x_off,
                             int64_t y_off) {
  const xPointFixed* top = &line->p1;
  const xPointFixed* bot = &line->p2;
  if (line->p2.y < line->p1.y) std::swap(top, bot);
  const int64_t dx = x_off * kFixedOne, dy = y_off * kFixedOne;
  RenderEdgeInit(edge, n, y, top->x + dx, top->y + dy, bot->x + dx, bot->y + dy);
}

// The error term is brought back into (-dy, 0] whichever way the edge moved,
// so x stays exact however often it is stepped.
void RenderEdgeStep(RenderEdge* edge, int64_t k) {
  edge->x += static_cast<RenderWide>(k) * edge->stepx;
  if (edge->dy == 0) return;
  RenderWide ne = edge->e + static_cast<RenderWide>(k) * edge->dx;
  if (k >= 0 && ne > 0) {
    RenderWide q = Quot(ne + edge->dy - 1, edge->dy);
    ne -= q * edge->dy;
    edge->x += q * edge->signdx;
  } else if (k < 0 && ne <= -edge->dy) {
    RenderWide q = Quot(-ne, edge->dy);
    ne += q * edge->dy;
    edge->x -= q * edge->signdx;
  }
  edge->e = static_cast<int64_t>(ne);
}

// ---- Bounds -------------------------------------------------------------------------

namespace {

// The line's x at y as a fraction: numerator over a positive denominator.
void LineXAt(const xLineFixed& line, int64_t y, RenderWide* num, RenderWide* den) {
  RenderWide dx = static_cast<RenderWide>(line.p2.x) - line.p1.x;
  RenderWide dy = static_cast<RenderWide>(line.p2.y) - line.p1.y;
  if (dy < 0) {
    dx = -dx;
    dy = -dy;
  }
  *num = static_cast<RenderWide>(line.p1.x) * dy + (static_cast<RenderWide>(y) - line.p1.y) * dx;
  *den = dy;
}

void BoxStartEmpty(Box* box) {
  box->x1 = box->y1 = 32767;
  box->x2 = box->y2 = -32768;
}

void BoxGrow(Box* box, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  box->x1 = std::min(box->x1, x1);
  box->y1 = std::min(box->y1, y1);
  box->x2 = std::max(box->x2, x2);
  box->y2 = std::max(box->y2, y2);
}

}  // namespace

RenderWide RenderLineXFloor(const xLineFixed& line, int64_t y) {
  RenderWide num, den;
  LineXAt(line, y, &num, &den);
  return FloorDiv(num, den);
}

RenderWide RenderLineXCeil(const xLineFixed& line, int64_t y) {
  RenderWide num, den;
  LineXAt(line, y, &num, &den);
  return CeilDiv(num, den);
}

int16_t RenderFixedFloorPixel(RenderWide v) {
  RenderWide p = v >> 16;
  return static_cast<int16_t>(std::clamp<RenderWide>(p, -32768, 32767));
}

int16_t RenderFixedCeilPixel(RenderWide v) { return RenderFixedFloorPixel(v + 0xffff); }

bool miTrapezoidValid(const xTrapezoid& trap) {
  return trap.left.p1.y != trap.left.p2.y && trap.right.p1.y != trap.right.p2.y &&
         static_cast<int64_t>(trap.bottom) - trap.top > 0;
}

void miTrapezoidBounds(int ntrap, const xTrapezoid* traps, Box* box) {
  BoxStartEmpty(box);
  for (int i = 0; i < ntrap; i++) {
    const xTrapezoid& t = traps[i];
    if (!miTrapezoidValid(t)) continue;
    const RenderWide left = std::min(RenderLineXFloor(t.left, t.top), RenderLineXFloor(t.left, t.bottom));
    const RenderWide right = std::max(RenderLineXCeil(t.right, t.top), RenderLineXCeil(t.right, t.bottom));
    BoxGrow(box, RenderFixedFloorPixel(left), RenderFixedFloorPixel(t.top), RenderFixedCeilPixel(right),
            RenderFixedCeilPixel(t.bottom));
  }
}

void miPointFixedBounds(int npoint, const xPointFixed* points, Box* box) {
  BoxStartEmpty(box);
  for (int i = 0; i < npoint; i++) {
    const xPointFixed& p = points[i];
    BoxGrow(box, RenderFixedFloorPixel(p.x), RenderFixedFloorPixel(p.y), RenderFixedCeilPixel(p.x),
            RenderFixedCeilPixel(p.y));
  }
}

void miTriangleBounds(int ntri, const xTriangle* tris, Box* box) {
  BoxStartEmpty(box);
  for (int i = 0; i < ntri; i++) {
    const xPointFixed points[3] = {tris[i].p1, tris[i].p2, tris[i].p3};
    Box one;
    miPointFixedBounds(3, points, &one);
    BoxGrow(box, one.x1, one.y1, one.x2, one.y2);
  }
}

// ---- Pictures -------------------------------------------------------------------------

bool miIsSolidAlpha(PicturePtr picture) {
  DrawablePtr drawable = picture->pDrawable;
  if (!drawable || PictCodeType(picture->format) != PICT_TYPE_A || !picture->repeat || drawable->width != 1 ||
      drawable->height != 1)
    return false;
  // Room for one pixel padded as an image row.
  uint32_t pixel = 0;
  drawable->pScreen->GetImage(drawable, 0, 0, 1, 1, ZPixmap, ~0ul, reinterpret_cast<char*>(&pixel));
  const uint8_t byte = static_cast<uint8_t>(pixel);
  switch (drawable->bitsPerPixel) {
    case 1:
      return byte == 0x01 || byte == 0x80;
    case 4:
      return byte == 0x0f || byte == 0xf0;
    case 8:
      return byte == 0xff;
    default:
      return false;
  }
}

namespace {

// The mask format for shapes drawn one at a time: a1 for a sharp-edged
// destination, a8 for a smooth one.
PictFormatPtr EdgeFormat(PicturePtr dst) {
  ScreenPtr screen = dst->pDrawable->pScreen;
  return dst->polyEdge == PolyEdgeSharp ? PictureMatchFormat(screen, 1, PICT_a1)
                                        : PictureMatchFormat(screen, 8, PICT_a8);
}

}  // namespace

PicturePtr miCreateAlphaPicture(ScreenPtr screen, PicturePtr dst, PictFormatPtr format, uint16_t width,
                                uint16_t height) {
  if (width > 32767 || height > 32767) return nullptr;
  if (!format && !(format = EdgeFormat(dst))) return nullptr;
  PixmapPtr pixmap = miCreateClearedPixmap(screen, width, height, format->depth);
  if (!pixmap) return nullptr;
  int error;
  PicturePtr picture = CreatePicture(0, &pixmap->drawable, format, 0, nullptr, serverClient, &error);
  // The picture holds the pixmap now (or nothing does).
  screen->DestroyPixmap(pixmap);
  return picture;
}

namespace {

// Adding coverage straight into the destination is the same as compositing
// through a mask with Add only where the destination's pixels are the
// rasteriser's counts: an alpha-only pixmap whose alpha fills its 1, 4 or 8
// bits, with nothing (a client clip, an alpha map) that compositing would
// have honoured.
bool DirectAlphaDestination(PicturePtr dst) {
  DrawablePtr drawable = dst->pDrawable;
  const uint32_t bpp = drawable->bitsPerPixel;
  return drawable->type == DRAWABLE_PIXMAP && PictCodeType(dst->format) == PICT_TYPE_A &&
         (bpp == 1 || bpp == 4 || bpp == 8) && PictCodeA(dst->format) == bpp && dst->clientClipType == CT_NONE &&
         !dst->alphaMap;
}

// Draws shapes through an alpha picture covering the visible part of their
// bounds: add(alpha, x offset, y offset) adds their coverage, the offsets
// taking destination coordinates to the picture's. The source is read so
// that (xRef, yRef) in the destination meets (xSrc, ySrc) in the source.
template <typename Add>
void CompositeThroughMask(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int xSrc, int ySrc,
                          int xRef, int yRef, Box bounds, Add&& add) {
  if (!miClipToDestination(dst, &bounds)) return;
  const int width = bounds.x2 - bounds.x1, height = bounds.y2 - bounds.y1;
  PicturePtr alpha = miCreateAlphaPicture(dst->pDrawable->pScreen, dst, maskFormat, uint16_t(width), uint16_t(height));
  if (!alpha) return;
  add(alpha, -bounds.x1, -bounds.y1);
  CompositePicture(op, src, alpha, dst, int16_t(bounds.x1 + xSrc - xRef), int16_t(bounds.y1 + ySrc - yRef), 0, 0,
                   bounds.x1, bounds.y1, uint16_t(width), uint16_t(height));
  FreePicture(alpha, 0);
}

// Trapezoids (or triangles): through one mask in the given format, or, with
// none, each through its own mask in the destination's edge format, the
// source staying aligned with the first shape's reference point.
template <typename Shape, typename Bounds, typename Ref, typename Add>
void DrawShapes(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                int count, const Shape* shapes, Bounds&& bounds, Ref&& ref, Add&& add) {
  if (count <= 0) return;
  int xRef, yRef;
  ref(shapes[0], &xRef, &yRef);
  const int each = maskFormat ? count : 1;
  if (!maskFormat && !(maskFormat = EdgeFormat(dst))) return;
  for (int i = 0; i < count; i += each) {
    Box box;
    bounds(each, shapes + i, &box);
    CompositeThroughMask(op, src, dst, maskFormat, xSrc, ySrc, xRef, yRef, box,
                         [&](PicturePtr alpha, int x, int y) { add(alpha, x, y, each, shapes + i); });
  }
}

}  // namespace

void miTrapezoids(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                  int ntrap, const xTrapezoid* traps) {
  PictureScreenPtr ps = GetPictureScreen(dst->pDrawable->pScreen);
  if (op == PictOpAdd && miIsSolidAlpha(src) && DirectAlphaDestination(dst)) {
    for (int i = 0; i < ntrap; i++) ps->RasterizeTrapezoid(dst, &traps[i], 0, 0);
    return;
  }
  DrawShapes(
      op, src, dst, maskFormat, xSrc, ySrc, ntrap, traps, miTrapezoidBounds,
      [](const xTrapezoid& t, int* x, int* y) {
        *x = xFixedToInt(t.left.p1.x);
        *y = xFixedToInt(t.left.p1.y);
      },
      [ps](PicturePtr alpha, int x, int y, int n, const xTrapezoid* t) {
        for (int i = 0; i < n; i++) ps->RasterizeTrapezoid(alpha, &t[i], x, y);
      });
}

void miTriangles(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                 int ntri, const xTriangle* tris) {
  PictureScreenPtr ps = GetPictureScreen(dst->pDrawable->pScreen);
  if (op == PictOpAdd && miIsSolidAlpha(src) && DirectAlphaDestination(dst)) {
    ps->AddTriangles(dst, 0, 0, ntri, tris);
    return;
  }
  DrawShapes(
      op, src, dst, maskFormat, xSrc, ySrc, ntri, tris, miTriangleBounds,
      [](const xTriangle& t, int* x, int* y) {
        *x = xFixedToInt(t.p1.x);
        *y = xFixedToInt(t.p1.y);
      },
      [ps](PicturePtr alpha, int x, int y, int n, const xTriangle* t) {
        ps->AddTriangles(alpha, int16_t(x), int16_t(y), n, t);
      });
}

namespace {

// A strip or fan as triangles, drawn by the screen's Triangles.
void PointsAsTriangles(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                       int16_t ySrc, int npoint, const xPointFixed* points, bool fan) {
  if (npoint < 3) return;
  const int ntri = npoint - 2;
  auto* tris = static_cast<xTriangle*>(Xalloc(XallocArraySize(ntri, sizeof(xTriangle))));
  if (!tris) return;
  for (int i = 0; i < ntri; i++) tris[i] = {fan ? points[0] : points[i], points[i + 1], points[i + 2]};
  GetPictureScreen(dst->pDrawable->pScreen)->Triangles(op, src, dst, maskFormat, xSrc, ySrc, ntri, tris);
  Xfree(tris);
}

}  // namespace

void miTriStrip(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                int npoint, const xPointFixed* points) {
  PointsAsTriangles(op, src, dst, maskFormat, xSrc, ySrc, npoint, points, false);
}

void miTriFan(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
              int npoint, const xPointFixed* points) {
  PointsAsTriangles(op, src, dst, maskFormat, xSrc, ySrc, npoint, points, true);
}
