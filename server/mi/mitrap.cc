// The sample grid, the edge stepper and the bounds of trapezoids and
// triangles. The machine-independent Trapezoids, Triangles, TriStrip and
// TriFan are in mitri.cc.
#include "mi/mitrap.h"

#include <algorithm>

namespace {

// Division rounding towards minus (plus) infinity; b > 0.
RenderWide FloorDiv(RenderWide a, RenderWide b) {
  RenderWide q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
RenderWide CeilDiv(RenderWide a, RenderWide b) {
  RenderWide q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

constexpr int64_t kFixedOne = 0x10000;

int64_t FixedFloor(int64_t y) { return y & ~(kFixedOne - 1); }

// The x step and error step of a move of s units of y.
void EdgeStepSize(const RenderEdge* edge, int64_t s, RenderWide* stepx, int64_t* dx) {
  RenderWide ne = static_cast<RenderWide>(s) * edge->dx;
  *stepx = s * edge->stepx;
  if (ne > 0) {
    RenderWide q = ne / edge->dy;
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
      edge->stepx = dx / edge->dy;
      edge->dx = static_cast<int64_t>(dx % edge->dy);
      edge->e = -edge->dy;
    } else {
      edge->signdx = -1;
      edge->stepx = -((-dx) / edge->dy);
      edge->dx = static_cast<int64_t>((-dx) % edge->dy);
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
    RenderWide q = (ne + edge->dy - 1) / edge->dy;
    ne -= q * edge->dy;
    edge->x += q * edge->signdx;
  } else if (k < 0 && ne <= -edge->dy) {
    RenderWide q = (-ne) / edge->dy;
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
