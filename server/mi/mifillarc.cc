#include "mi/mifillarc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "mi/mispans.h"

bool miFillArcStepEveryRow = false;

namespace {

constexpr int kFullCircle = 360 * 64;
constexpr int kQuadrant = 90 * 64;
constexpr int kHalfCircle = 180 * 64;
constexpr int kThreeQuarters = 270 * 64;
// One 1/64 degree in radians, as a literal so that every build agrees.
constexpr double kAngleUnit = 0.000272707695624114;

template <typename T>
void SetupOf(const xArc* arc, FillArcStateOf<T>* info, bool circle) {
  const int W = arc->width, H = arc->height;
  info->y = H >> 1;
  info->dy = H & 1;
  info->yorg = arc->y + info->y;
  info->dx = 1 - (W & 1);
  info->xorg = arc->x + (W >> 1) + (W & 1);
  if (circle) {
    info->ym = 8;
    info->xm = 8;
    info->yk = T(info->y) * 8;
    if (!info->dx) {
      info->xk = 0;
      info->e = -1;
    } else {
      info->y++;
      info->yk += 4;
      info->xk = -4;
      info->e = -T(info->y) * 8;
    }
    return;
  }
  info->ym = T(8) * T(W) * T(W);
  info->xm = T(8) * T(H) * T(H);
  info->yk = T(info->y) * info->ym;
  if (!info->dy) info->yk -= info->ym / 2;
  if (!info->dx) {
    info->xk = 0;
    info->e = -(info->xm / 8);
  } else {
    info->y++;
    info->yk += info->ym;
    info->xk = -(info->xm / 2);
    info->e = info->xk - info->yk;
  }
}

// One row: moves x out while the decision term allows, then one row down
// towards the centre. Returns the row's span width.
template <typename T>
int Step(FillArcStateOf<T>& s, int& x) {
  s.e += s.yk;
  while (s.e >= 0) {
    x++;
    s.xk -= s.xm;
    s.e += s.xk;
  }
  s.y--;
  s.yk -= s.ym;
  int slw = (x << 1) + s.dx;
  if (s.e == s.xk && slw > 1) slw--;
  return slw;
}

// The stepper as `rows` steps would leave it, without taking them. The
// decision term after k rows and n more columns is
//   e + k yk - ym k(k-1)/2 + n xk - xm n(n+1)/2,
// which falls as n grows (xk < 0 < xm) and, for rows above the centre
// (yk >= 0), rises with k. Each step moves x out to the first column that
// makes the term negative, so x after k rows is the first n that makes it
// negative after k rows, found by bisection. The terms are exact integers
// (within 2^53 in the double stepper), so this is the state the steps
// would reach, to the bit; it is worked out in 128 bits, as k^2 ym is
// beyond 64.
template <typename T>
void SkipRows(FillArcStateOf<T>& s, int& x, int64_t rows) {
  if (rows <= 0) return;
  using Wide = __int128;
  const Wide k = rows, ym = static_cast<int64_t>(s.ym), xm = static_cast<int64_t>(s.xm);
  const Wide xk = static_cast<int64_t>(s.xk);
  const Wide base = Wide{static_cast<int64_t>(s.e)} + k * Wide{static_cast<int64_t>(s.yk)} - ym * (k * (k - 1) / 2);
  auto term = [&](int64_t n) { return base + Wide{n} * xk - xm * (Wide{n} * (n + 1) / 2); };
  int64_t n = 0;
  if (term(0) >= 0) {
    // term(lo) >= 0 > term(hi)
    int64_t lo = 0, hi = 1;
    while (term(hi) >= 0) lo = hi, hi *= 2;
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (term(mid) >= 0 ? lo : hi) = mid;
    }
    n = hi;
  }
  x += static_cast<int>(n);
  s.e = static_cast<T>(static_cast<int64_t>(term(n)));
  s.xk = static_cast<T>(static_cast<int64_t>(xk - Wide{n} * xm));
  s.y -= static_cast<int>(rows);
  s.yk = static_cast<T>(static_cast<int64_t>(Wide{static_cast<int64_t>(s.yk)} - k * ym));
}

// The rows a fill steps through, as ranges of the stepper's y (after its
// step) from `hi` down to `lo`: a step at y paints the rows yorg - y and
// yorg + y + dy, so only the y whose rows meet the buffer's clip are
// stepped through and the stepper skips the others (the spans of those
// rows would be dropped). At most two ranges, highest first.
struct StepRanges {
  int count = 0;
  int64_t hi[2], lo[2];
};

template <typename T>
StepRanges VisibleSteps(const FillArcStateOf<T>& s, const SpanBuffer& spans) {
  const int64_t first = s.y - 1;  // the first step's y; the last is 0
  if (miFillArcStepEveryRow) return {1, {first}, {0}};
  int64_t upper[2] = {std::max<int64_t>(s.yorg - spans.clipY2 + 1, 0), std::min<int64_t>(s.yorg - spans.clipY1, first)};
  int64_t lower[2] = {std::max<int64_t>(spans.clipY1 - s.yorg - s.dy, 0),
                      std::min<int64_t>(spans.clipY2 - 1 - s.yorg - s.dy, first)};
  StepRanges r;
  auto add = [&r](const int64_t (&range)[2]) {
    if (range[0] > range[1]) return;
    r.lo[r.count] = range[0];
    r.hi[r.count] = range[1];
    r.count++;
  };
  if (upper[0] > upper[1] || lower[0] > lower[1] || upper[1] + 1 < lower[0] || lower[1] + 1 < upper[0]) {
    // Apart (or one empty): the higher first.
    if (upper[1] >= lower[1]) {
      add(upper);
      add(lower);
    } else {
      add(lower);
      add(upper);
    }
  } else {
    add({std::min(upper[0], lower[0]), std::max(upper[1], lower[1])});
  }
  return r;
}

// Room for the spans of the steps in the ranges: two a step.
int64_t SpansOf(const StepRanges& r) {
  int64_t n = 0;
  for (int i = 0; i < r.count; i++) n += 2 * (r.hi[i] - r.lo[i] + 1);
  return n;
}

template <typename T>
void FillEllipse(DrawablePtr drawable, GCPtr gc, const xArc* arc, FillArcStateOf<T>& s, SpanBuffer& spans) {
  if (gc->miTranslate) {
    s.xorg += drawable->x;
    s.yorg += drawable->y;
  }
  const StepRanges ranges = VisibleSteps(s, spans);
  if (!spans.Reserve(std::min<int64_t>(arc->height, SpansOf(ranges)))) return;
  int x = 0;
  for (int i = 0; i < ranges.count; i++) {
    SkipRows(s, x, s.y - 1 - ranges.hi[i]);
    while (s.y > ranges.lo[i]) {
      const int slw = Step(s, x);
      spans.Add(int64_t{s.xorg} - x, int64_t{s.yorg} - s.y, slw);
      if (s.y + s.dy != 0 && (slw > 1 || s.e != s.xk))
        spans.Add(int64_t{s.xorg} - x, int64_t{s.yorg} + s.y + s.dy, slw);
    }
  }
}

void StepEdge(ArcEdge& edge) {
  edge.x -= edge.stepx;
  edge.e -= edge.dx;
  if (edge.e <= 0) {
    edge.x -= edge.deltax;
    edge.e += edge.dy;
  }
}

// The edge as `rows` steps would leave it. Its error stays within
// (0, dy] and each step takes dx (< dy) from it, wrapping once by dy when
// it falls to 0 or below: the wraps are counted from the total taken. An
// edge that does not hold to that form is stepped.
void SkipEdge(ArcEdge& edge, int64_t rows) {
  if (rows <= 0) return;
  if (edge.dx < 0 || edge.dx >= edge.dy || edge.e <= 0 || edge.e > edge.dy) {
    for (int64_t i = 0; i < rows; i++) StepEdge(edge);
    return;
  }
  const int64_t left = edge.e - rows * edge.dx;
  const int64_t wraps = left > 0 ? 0 : -left / edge.dy + 1;
  edge.e = left + wraps * edge.dy;
  edge.x = static_cast<int>(edge.x - rows * edge.stepx - wraps * edge.deltax);
}

void AddSpan(SpanBuffer& spans, int64_t l, int64_t r, int64_t y) {
  if (r >= l) spans.Add(l, y, r - l + 1);
}

void AddSliceSpans(SpanBuffer& spans, bool flip, int64_t xl, int64_t xr, int64_t left, int slw, int64_t y) {
  if (!flip) {
    AddSpan(spans, xl, xr, y);
  } else {
    AddSpan(spans, left, xr, y);
    AddSpan(spans, xl, left + slw - 1, y);
  }
}

// The slice's steps down to y = lo.
template <typename T>
void FillSliceRows(FillArcStateOf<T>& s, int& x, ArcSlice& slice, SpanBuffer& spans, int64_t lo) {
  while (s.y > lo) {
    const int slw = Step(s, x);
    StepEdge(slice.edge1);
    StepEdge(slice.edge2);
    const int64_t left = int64_t{s.xorg} - x;
    if (s.y >= slice.min_top_y && s.y <= slice.max_top_y) {
      int64_t xl = left, xr = left + slw - 1;
      if (slice.edge1_top && slice.edge1.x < xr) xr = slice.edge1.x;
      if (slice.edge2_top && slice.edge2.x > xl) xl = slice.edge2.x;
      AddSliceSpans(spans, slice.flip_top, xl, xr, left, slw, int64_t{s.yorg} - s.y);
    }
    if (s.y >= slice.min_bot_y && s.y <= slice.max_bot_y) {
      int64_t xl = left, xr = left + slw - 1;
      if (!slice.edge1_top && slice.edge1.x > xl) xl = slice.edge1.x;
      if (!slice.edge2_top && slice.edge2.x < xr) xr = slice.edge2.x;
      AddSliceSpans(spans, slice.flip_bot, xl, xr, left, slw, int64_t{s.yorg} + s.y + s.dy);
    }
  }
}

template <typename T>
void FillSlice(DrawablePtr drawable, GCPtr gc, const xArc* arc, FillArcStateOf<T>& s, SpanBuffer& spans) {
  ArcSlice slice;
  miFillArcSliceSetup(arc, &slice, gc);
  if (gc->miTranslate) {
    s.xorg += drawable->x;
    s.yorg += drawable->y;
    slice.edge1.x += drawable->x;
    slice.edge2.x += drawable->x;
  }
  const StepRanges ranges = VisibleSteps(s, spans);
  const bool flip = slice.flip_top || slice.flip_bot;
  // A flipped half is two spans a row.
  if (!spans.Reserve(std::min<int64_t>(int64_t{arc->height} + (flip ? (arc->height >> 1) + 1 : 0),
                                       SpansOf(ranges) * (flip ? 2 : 1))))
    return;
  int x = 0;
  for (int i = 0; i < ranges.count; i++) {
    const int64_t skipped = s.y - 1 - ranges.hi[i];
    SkipRows(s, x, skipped);
    SkipEdge(slice.edge1, skipped);
    SkipEdge(slice.edge2, skipped);
    FillSliceRows(s, x, slice, spans, ranges.lo[i]);
  }
}

void NoMove(ArcEdge& edge, int x) {
  edge.x = x;
  edge.stepx = 0;
  edge.deltax = 0;
  edge.e = 0;
  edge.dx = -1;
  edge.dy = 0;
}

int WrapAngle(int angle) {
  while (angle < 0) angle += kFullCircle;
  while (angle >= kFullCircle) angle -= kFullCircle;
  return angle;
}

// The chord's end point of an angle on the ellipse of half extents w2, h2
// (y up); exact on the axes.
bool ChordPoint(int angle, double w2, double h2, double* x, double* y) {
  switch (angle) {
    case 0:
      *x = w2;
      *y = 0;
      return true;
    case kQuadrant:
      *x = 0;
      *y = h2;
      return true;
    case kHalfCircle:
      *x = -w2;
      *y = 0;
      return true;
    case kThreeQuarters:
      *x = 0;
      *y = -h2;
      return true;
    default: {
      const double a = angle * kAngleUnit;
      *x = std::cos(a) * w2;
      *y = std::sin(a) * h2;
      return false;
    }
  }
}

void ChordSetup(const xArc* arc, ArcSlice* slice, int a1, int a2) {
  const int W = arc->width, H = arc->height;
  const double w2 = W / 2.0, h2 = H / 2.0;
  double x1, y1, x2, y2;
  const bool exact1 = ChordPoint(a1, w2, h2, &x1, &y1);
  const bool exact2 = ChordPoint(a2, w2, h2, &x2, &y2);
  const double ddx = x2 - x1, ddy = y2 - y1;
  if (H & 1) {
    y1 -= 0.5;
    y2 -= 0.5;
  }
  if (W & 1) {
    x1 += 0.5;
    x2 += 0.5;
  }
  ArcEdge& edge1 = slice->edge1;
  ArcEdge& edge2 = slice->edge2;
  if (exact1 && exact2) {
    edge1.dx = static_cast<int64_t>(std::fabs(ddx) * 2);
    edge1.dy = static_cast<int64_t>(std::fabs(ddy) * 2);
  } else {
    const double s = std::fmax(std::fabs(ddx), std::fabs(ddy));
    if (s > 0) {
      edge1.dx = static_cast<int64_t>(std::floor(std::fabs(ddx) * 32768 / s + 0.5));
      edge1.dy = static_cast<int64_t>(std::floor(std::fabs(ddy) * 32768 / s + 0.5));
    } else {
      edge1.dx = edge1.dy = 0;
    }
  }
  if (!edge1.dy) {
    // A horizontal chord: only which rows are drawn changes.
    if (ddx >= 0) {
      const int Y = static_cast<int>(std::floor(y1));
      if (Y >= 0) {
        slice->max_top_y = Y;
      } else {
        slice->min_top_y = H;
        slice->min_bot_y = -Y - (H & 1);
      }
    } else {
      const int Y = static_cast<int>(std::floor(y1 + 1));
      if (Y >= 0) {
        slice->min_top_y = Y;
        slice->min_bot_y = H;
      } else {
        slice->max_bot_y = -Y - (H & 1);
      }
    }
    slice->edge1_top = true;
    slice->edge2_top = false;
    NoMove(edge1, 65536);
    NoMove(edge2, 65536);
    return;
  }
  if (!edge1.dx) {
    const int x = static_cast<int>(std::ceil(ddy < 0 ? x1 - 1 : x1)) + arc->x + (W >> 1);
    slice->edge1_top = ddy < 0;
    slice->edge2_top = !slice->edge1_top;
    NoMove(edge1, x);
    NoMove(edge2, x);
    return;
  }
  if (ddx < 0) edge1.dx = -edge1.dx;
  if (ddy < 0) edge1.dx = -edge1.dx;
  const int64_t k =
      static_cast<int64_t>(std::ceil(((x1 + x2) * static_cast<double>(edge1.dy) - (y1 + y2) * static_cast<double>(edge1.dx)) / 2));
  edge2.dx = edge1.dx;
  edge2.dy = edge1.dy;
  slice->edge1_top = ddy < 0;
  slice->edge2_top = !slice->edge1_top;
  miGetArcEdge(arc, &edge1, k, slice->edge1_top, !slice->edge1_top);
  miGetArcEdge(arc, &edge2, k, slice->edge2_top, slice->edge2_top);
}

void PieSetup(const xArc* arc, ArcSlice* slice, int a1, int a2) {
  const int H = arc->height;
  slice->edge1_top = a1 < kHalfCircle;
  slice->edge2_top = a2 <= kHalfCircle;
  if (a2 == 0 || a1 == kHalfCircle) {
    slice->min_top_y = (a2 != 0 ? slice->edge2_top : slice->edge1_top) ? slice->min_bot_y : H;
    slice->min_bot_y = 0;
  } else if (a1 == 0 || a2 == kHalfCircle) {
    slice->min_top_y = slice->min_bot_y;
    slice->min_bot_y = (a1 != 0 ? slice->edge1_top : slice->edge2_top) ? H : 0;
  } else if (slice->edge1_top == slice->edge2_top) {
    if (a2 < a1) {
      slice->flip_top = slice->edge1_top;
      slice->flip_bot = !slice->edge1_top;
    } else if (slice->edge1_top) {
      // Both ends in the upper half: the centre row is left to the lower
      // half only when it lies on the centre line (an even height); for an
      // odd height it is the upper half's own last row, half a pixel above
      // the centre, and the slice's wedge may hold a pixel of it.
      slice->min_top_y = 1 - (H & 1);
      slice->min_bot_y = H;
    } else {
      slice->min_bot_y = 0;
      slice->min_top_y = H;
    }
  }
  miGetPieEdge(arc, a1, &slice->edge1, slice->edge1_top, !slice->edge1_top);
  miGetPieEdge(arc, a2, &slice->edge2, slice->edge2_top, slice->edge2_top);
}

}  // namespace

void miFillArcSetup(const xArc* arc, FillArcState* info) { SetupOf(arc, info, arc->width == arc->height); }

void miFillArcDSetup(const xArc* arc, FillArcDState* info) { SetupOf(arc, info, false); }

void miEllipseAngleToSlope(int angle, int width, int height, int* dx, int* dy, double* ddx, double* ddy) {
  double ddx0 = 0, ddy0 = 0;
  switch (angle) {
    case 0:
      *dx = -1;
      *dy = 0;
      ddx0 = width / 2.0;
      ddy0 = 0;
      break;
    case kQuadrant:
      *dx = 0;
      *dy = 1;
      ddx0 = 0;
      ddy0 = -height / 2.0;
      break;
    case kHalfCircle:
      *dx = 1;
      *dy = 0;
      ddx0 = -width / 2.0;
      ddy0 = 0;
      break;
    case kThreeQuarters:
      *dx = 0;
      *dy = -1;
      ddx0 = 0;
      ddy0 = height / 2.0;
      break;
    default: {
      const double a = angle * kAngleUnit;
      const double cx = std::cos(a) * width, sy = std::sin(a) * height;
      ddx0 = cx / 2;
      ddy0 = -sy / 2;
      const double s = std::fmax(std::fabs(cx), std::fabs(sy));
      const int ax = static_cast<int>(std::floor(std::fabs(cx) * 32768 / s + 0.5));
      const int ay = static_cast<int>(std::floor(std::fabs(sy) * 32768 / s + 0.5));
      *dx = cx < 0 ? -ax : ax;
      *dy = sy < 0 ? -ay : ay;
      break;
    }
  }
  if (ddx) *ddx = ddx0;
  if (ddy) *ddy = ddy0;
}

void miGetArcEdge(const xArc* arc, ArcEdge* edge, int64_t k, bool top, bool left) {
  const int W = arc->width, H = arc->height;
  int64_t y = H >> 1;
  if (!(W & 1)) y++;
  if (!top) y = -y - (H & 1);
  const int64_t xady = k + y * edge->dx;
  int64_t x;
  if (xady <= 0)
    x = -((-xady) / edge->dy + 1);
  else
    x = (xady - 1) / edge->dy;
  edge->e = xady - x * edge->dy;
  if ((top && edge->dx < 0) || (!top && edge->dx > 0)) edge->e = edge->dy - edge->e + 1;
  if (left) x++;
  edge->x = static_cast<int>(x + arc->x + (W >> 1));
  if (edge->dx > 0) {
    edge->deltax = 1;
    edge->stepx = static_cast<int>(edge->dx / edge->dy);
    edge->dx = edge->dx % edge->dy;
  } else {
    edge->deltax = -1;
    edge->stepx = static_cast<int>(-((-edge->dx) / edge->dy));
    edge->dx = (-edge->dx) % edge->dy;
  }
  if (!top) {
    edge->deltax = -edge->deltax;
    edge->stepx = -edge->stepx;
  }
}

void miGetPieEdge(const xArc* arc, int angle, ArcEdge* edge, bool top, bool left) {
  const int W = arc->width, H = arc->height;
  int dx, dy;
  miEllipseAngleToSlope(angle, W, H, &dx, &dy, nullptr, nullptr);
  if (!dy) {
    NoMove(*edge, left ? -65536 : 65536);
    return;
  }
  if (!dx) {
    int x = arc->x + (W >> 1);
    if (left && (W & 1))
      x++;
    else if (!left && !(W & 1))
      x--;
    NoMove(*edge, x);
    return;
  }
  if (dy < 0) {
    dx = -dx;
    dy = -dy;
  }
  int64_t k = (H & 1) ? dx : 0;
  if (W & 1) k += dy;
  edge->dx = int64_t{dx} << 1;
  edge->dy = int64_t{dy} << 1;
  miGetArcEdge(arc, edge, k, top, left);
}

void miFillArcSliceSetup(const xArc* arc, ArcSlice* slice, GCPtr gc) {
  int a1 = arc->angle1, a2 = arc->angle2;
  if (a2 < 0) {
    a1 += a2;
    a2 = arc->angle1;
  } else {
    a2 += a1;
  }
  a1 = WrapAngle(a1);
  a2 = WrapAngle(a2);
  const int H = arc->height;
  slice->min_top_y = 0;
  slice->max_top_y = H >> 1;
  slice->min_bot_y = 1 - (H & 1);
  slice->max_bot_y = (H >> 1) - 1;
  slice->flip_top = slice->flip_bot = false;
  if (gc->arcMode == ArcPieSlice)
    PieSetup(arc, slice, a1, a2);
  else
    ChordSetup(arc, slice, a1, a2);
}

void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
  SpanBuffer spans;
  spans.ClipTo(miVisibleBox(gc));  // rows and columns that cannot show are not kept
  for (int i = 0; i < count; i++) {
    const xArc* arc = &arcs[i];
    if (!arc->angle2 || !arc->width || !arc->height || (arc->width == 1 && (arc->height & 1))) continue;
    const bool full = arc->angle2 >= kFullCircle || arc->angle2 <= -kFullCircle;
    if (arc->width == arc->height || (arc->width <= 800 && arc->height <= 800)) {
      FillArcState s;
      miFillArcSetup(arc, &s);
      if (full)
        FillEllipse(drawable, gc, arc, s, spans);
      else
        FillSlice(drawable, gc, arc, s, spans);
    } else {
      FillArcDState s;
      miFillArcDSetup(arc, &s);
      if (full)
        FillEllipse(drawable, gc, arc, s, spans);
      else
        FillSlice(drawable, gc, arc, s, spans);
    }
    // One FillSpans call per arc; an arc whose storage failed is skipped.
    if (spans.failed) {
      spans.Clear();
      spans.failed = false;
      continue;
    }
    spans.Flush(drawable, gc, false);
  }
}
