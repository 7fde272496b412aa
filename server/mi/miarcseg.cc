// One piece of a wide arc as spans: the rows of the full ring (from the
// wide-ellipse rows) clipped, sweep by sweep, against the piece's two
// straight end faces and the inner and outer offset curves of the ellipse.
// The spans go to a row-span accumulator that merges every span with the
// ones it overlaps or touches, so each pixel of a painted group is covered
// by exactly one span.
//
// Inside this file coordinates are relative to the ellipse centre with y
// pointing up; quadrant 0 is the upper right, 1 the upper left, 2 the
// lower left, 3 the lower right, and a mask bit 1 << q selects quadrant q.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "mi/miarc.h"
#include "mi/mispans.h"
#include "os/os.h"

namespace {

constexpr int kFullCircle = 360 * 64;
constexpr int kQuarter = 90 * 64;

// ---- The row-span accumulator ------------------------------------------------
// The spans of the pieces painted together, cut to the clip box as they
// come (a ring far larger than the drawable costs only the part that can
// show). They are merged (sorted, overlapping and touching ones joined)
// when painted, and whenever the store is full once it holds
// kMergeAtLeast, so that past that it never holds much more than twice
// what the merged spans need.

OrderedSpan* pending;
long pendingCount, pendingSize;
// The clip box, drawing coordinates (x2 and y2 exclusive).
int64_t clipX1 = INT16_MIN, clipY1 = INT16_MIN, clipX2 = int64_t{INT16_MAX} + 1, clipY2 = int64_t{INT16_MAX} + 1;

// The store's first size, and the spans it holds before it is merged
// rather than grown: a dashed ring of ordinary size fits before that, and
// merging its pieces (which do not overlap) would free nothing.
constexpr long kFirstSize = 4096;
constexpr long kMergeAtLeast = 16384;

void ClipAccumulator(const Box* box) {
  clipX1 = box ? box->x1 : INT16_MIN;
  clipY1 = box ? box->y1 : INT16_MIN;
  clipX2 = box ? box->x2 : int64_t{INT16_MAX} + 1;
  clipY2 = box ? box->y2 : int64_t{INT16_MAX} + 1;
}

void ResetAccumulator() {
  Xfree(pending);
  pending = nullptr;
  pendingCount = pendingSize = 0;
  ClipAccumulator(nullptr);
}

// The store's spans merged into `out`.
bool MergePending(SpanBuffer* out) {
  return out->Reserve(pendingCount) && miMergeOrderedSpans(pending, pendingCount, nullptr, out);
}

// Room for one more span: the store merged in place when that frees half
// of it, grown otherwise.
bool MakeRoom() {
  if (pendingCount < pendingSize) return true;
  if (pendingCount >= kMergeAtLeast) {
    SpanBuffer merged;
    if (!MergePending(&merged)) return false;
    pendingCount = merged.count;
    for (int i = 0; i < merged.count; i++)
      pending[i] = {merged.points[i].y, merged.points[i].x, merged.points[i].x + merged.widths[i], 0};
    if (pendingCount <= pendingSize / 2) return true;
  }
  long grown = pendingSize < kFirstSize ? kFirstSize : 2 * pendingSize;
  long bytes = XallocArraySize(grown, sizeof(OrderedSpan));
  auto* bigger = bytes < 0 ? nullptr : static_cast<OrderedSpan*>(Xrealloc(pending, bytes));
  if (!bigger) return false;
  pending = bigger;
  pendingSize = grown;
  return true;
}

void AddSpan(int64_t y, int64_t xmin, int64_t xmax) {
  if (y < clipY1 || y >= clipY2) return;
  miArcNewFinalSpan(static_cast<int>(y), static_cast<int>(std::max(xmin, clipX1)),
                    static_cast<int>(std::min(xmax, clipX2)));
}

// The highest row at or below y (rows counting down from the top of the
// ring, relative to its centre) that shows on the screen in a quadrant of
// the mask: upper quadrants put row y at yorgu - y, lower ones at yorgl +
// y. Far below the ring when none does.
int64_t VisibleRowAtOrBelow(int64_t y, int mask, int64_t yorgu, int64_t yorgl) {
  int64_t best = INT32_MIN;
  auto within = [&](int64_t lo, int64_t hi) {
    int64_t row = std::min(y, hi);
    if (row >= lo) best = std::max(best, row);
  };
  if (mask & 3) within(yorgu - clipY2 + 1, yorgu - clipY1);
  if (mask & 0xc) within(clipY1 - yorgl, clipY2 - 1 - yorgl);
  return best;
}

// The lowest row of a run of rows, down from row y (visible), that are
// all visible in one of the mask's halves.
int64_t VisibleRunBottom(int64_t y, int mask, int64_t yorgu, int64_t yorgl) {
  int64_t bottom = y;
  if ((mask & 3) && yorgu - clipY2 + 1 <= y && y <= yorgu - clipY1) bottom = std::min(bottom, yorgu - clipY2 + 1);
  if ((mask & 0xc) && clipY1 - yorgl <= y && y <= clipY2 - 1 - yorgl) bottom = std::min(bottom, clipY1 - yorgl);
  return bottom;
}

// ---- Geometry of one piece ------------------------------------------------------

int Iceil(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  int i = static_cast<int>(v);
  // Up one above a positive fraction (truncation took a negative one up
  // already): without a branch, which fractions would mispredict.
  i += v > static_cast<double>(i);
  return i;
}
int Ifloor(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::floor(v));
}

// Sine and cosine exact at the ends of a quadrant.
double Dsin(double d) { return d == 0.0 ? 0.0 : d == 90.0 ? 1.0 : std::sin(d * M_PI / 180.0); }
double Dcos(double d) { return d == 0.0 ? 1.0 : d == 90.0 ? 0.0 : std::cos(d * M_PI / 180.0); }

// Dsin and Dcos of a sweep's end angles, which are whole 1/64 degrees of a
// quadrant: each pair is taken once, when first asked for, as a dashed
// ring's pieces ask for many of them again and again.
struct SweepTrig {
  double sin, cos;
};
SweepTrig TrigOf(double degrees) {
  static SweepTrig known[kQuarter + 1];
  static bool have[kQuarter + 1];
  const double units = degrees * 64.0;  // exact: the angle came from units / 64
  if (!(units >= 0 && units <= kQuarter) || units != std::floor(units)) return {Dsin(degrees), Dcos(degrees)};
  const int a = static_cast<int>(units);
  if (!have[a]) {
    known[a] = {Dsin(degrees), Dcos(degrees)};
    have[a] = true;
  }
  return known[a];
}

struct ArcShape {
  double w, h, l;
  double a0, a1;
};

struct Bound {
  double min, max;
};
struct IBound {
  int min, max;
};
bool BoundedLe(double v, Bound b) { return b.min <= v && v <= b.max; }
bool BoundedLe(int v, IBound b) { return b.min <= v && v <= b.max; }

struct ArcBandBounds {
  Bound ellipse, inner, outer, right, left;
  IBound inneri, outeri;
};

// x = m·y + b.
struct FaceLine {
  double m, b;
  int valid;
};
double IntersectLine(double y, const FaceLine& line) { return line.m * y + line.b; }

struct ArcConstants {
  double tail_y;
  double h2, w2, h4, w4;
  double h2mw2;
  double h2l, w2l;
  double fromIntX, fromIntY;
  FaceLine left, right;
  int64_t yorgu, yorgl, xorg;
};

void ComputeLine(double x1, double y1, double x2, double y2, FaceLine* line) {
  if (y1 == y2) {
    *line = {0.0, 0.0, 0};
  } else {
    line->m = (x1 - x2) / (y1 - y2);
    line->b = x1 - y1 * line->m;
    line->valid = 1;
  }
}

// The y of the point half the line width in from the ellipse point (x, y).
double InnerYfromXY(double x, double y, const ArcConstants& acc) {
  return y - (y * acc.w2l) / std::sqrt(x * x * acc.h4 + y * y * acc.w4);
}

// The points half the line width out from and in from the ellipse point
// (x, y), along its normal.
struct OffsetPoints {
  double outerX, outerY, innerX, innerY;
};
OffsetPoints OffsetsFromXY(double x, double y, const ArcConstants& acc) {
  const double n = std::sqrt(x * x * acc.h4 + y * y * acc.w4);
  const double dx = (x * acc.h2l) / n, dy = (y * acc.w2l) / n;
  return {x + dx, y + dy, x - dx, y - dy};
}

// The tail: where the inner offset curve of a flat ellipse turns back.
void TailEllipseY(const ArcShape& def, ArcConstants* acc) {
  acc->tail_y = 0.0;
  if (def.w == def.h) return;
  double t = def.l * def.w;
  if (def.w > def.h) {
    if (t < acc->h2) return;
  } else {
    if (t > acc->h2) return;
  }
  t = 2.0 * def.h * t;
  t = (1.5874010519681994 * acc->h2 - std::cbrt(t * t)) / acc->h2mw2;
  if (t > 0.0) acc->tail_y = def.h / 1.2599210498948732 * std::sqrt(t);
}

void ComputeAcc(const xArc& arc, int64_t x, int64_t y, int lw, ArcShape* def, ArcConstants* acc) {
  def->w = arc.width / 2.0;
  def->h = arc.height / 2.0;
  def->l = lw / 2.0;
  acc->h2 = def->h * def->h;
  acc->w2 = def->w * def->w;
  acc->h4 = acc->h2 * acc->h2;
  acc->w4 = acc->w2 * acc->w2;
  acc->h2l = acc->h2 * def->l;
  acc->w2l = acc->w2 * def->l;
  acc->h2mw2 = acc->h2 - acc->w2;
  acc->fromIntX = (arc.width & 1) ? 0.5 : 0.0;
  acc->fromIntY = (arc.height & 1) ? 0.5 : 0.0;
  acc->xorg = x + (arc.width >> 1);
  acc->yorgu = y + (arc.height >> 1);
  acc->yorgl = acc->yorgu + (arc.height & 1);
  TailEllipseY(*def, acc);
}

void ComputeBound(const ArcShape& def, ArcBandBounds* bound, ArcConstants* acc, ArcFace* right, ArcFace* left) {
  const SweepTrig t0 = TrigOf(def.a0), t1 = TrigOf(def.a1);
  bound->ellipse.min = t0.sin * def.h;
  bound->ellipse.max = t1.sin * def.h;
  Bound ellipsex;
  ellipsex.min = (def.a0 == 45 && def.w == def.h) ? bound->ellipse.min : t0.cos * def.w;
  ellipsex.max = (def.a1 == 45 && def.w == def.h) ? bound->ellipse.max : t1.cos * def.w;
  const OffsetPoints atMin = OffsetsFromXY(ellipsex.min, bound->ellipse.min, *acc);
  const OffsetPoints atMax = OffsetsFromXY(ellipsex.max, bound->ellipse.max, *acc);
  bound->outer.min = atMin.outerY;
  bound->outer.max = atMax.outerY;
  bound->inner.min = atMin.innerY;
  bound->inner.max = atMax.innerY;
  Bound outerx, innerx;
  outerx.min = atMin.outerX;
  outerx.max = atMax.outerX;
  innerx.min = atMin.innerX;
  innerx.max = atMax.innerX;

  // The faces, still in this quadrant's upward frame; mirrored later.
  if (right) {
    right->counterClockwise = {outerx.min, bound->outer.min};
    right->center = {ellipsex.min, bound->ellipse.min};
    right->clockwise = {innerx.min, bound->inner.min};
  }
  if (left) {
    left->clockwise = {outerx.max, bound->outer.max};
    left->center = {ellipsex.max, bound->ellipse.max};
    left->counterClockwise = {innerx.max, bound->inner.max};
  }

  bound->left.min = bound->inner.max;
  bound->left.max = bound->outer.max;
  bound->right.min = bound->inner.min;
  bound->right.max = bound->outer.min;
  ComputeLine(innerx.min, bound->inner.min, outerx.min, bound->outer.min, &acc->right);
  ComputeLine(innerx.max, bound->inner.max, outerx.max, bound->outer.max, &acc->left);

  if (bound->inner.min > bound->inner.max) std::swap(bound->inner.min, bound->inner.max);
  double tail_y = acc->tail_y;
  if (tail_y > bound->ellipse.max)
    tail_y = bound->ellipse.max;
  else if (tail_y < bound->ellipse.min)
    tail_y = bound->ellipse.min;
  double innerTaily = InnerYfromXY((def.w / def.h) * std::sqrt(acc->h2 - tail_y * tail_y), tail_y, *acc);
  if (bound->inner.min > innerTaily) bound->inner.min = innerTaily;
  if (bound->inner.max < innerTaily) bound->inner.max = innerTaily;
  bound->inneri.min = Iceil(bound->inner.min - acc->fromIntY);
  bound->inneri.max = Ifloor(bound->inner.max - acc->fromIntY);
  bound->outeri.min = Iceil(bound->outer.min - acc->fromIntY);
  bound->outeri.max = Ifloor(bound->outer.max - acc->fromIntY);
}

// Of a flat ellipse, the point found from the second derivative for row
// scan_y, when it lies within the piece: both faces' hooks of a row ask
// for the same point (its cube root taken once). maxMin's sign says which
// face it serves; its x is computed when one asks.
struct EllipseHook {
  bool found = false;
  double ey = 0, maxMin = 0;
};
// The heights of the hook points of the last flat ellipse's rows 0 to
// kHookRows - 1, each taken when first asked for: every piece of a dashed
// ellipse asks for those of its rows again (NaN: not known yet).
constexpr int kHookRows = 4096;
struct HookRowCache {
  double w = -1, h = -1;
  int known = 0;  // rows below this may hold a height
  double ey[kHookRows];
};
HookRowCache hookRows;

[[gnu::noinline]] double HookHeight(int y, double scan_y, const ArcShape& def, const ArcConstants& acc) {
  auto compute = [&] {
    double r = (acc.h4 * scan_y) / acc.h2mw2;
    return r >= 0 ? std::cbrt(r) : -std::cbrt(-r);
  };
  if (y < 0 || y >= kHookRows) return compute();
  HookRowCache& c = hookRows;
  if (c.w != def.w || c.h != def.h) {
    c.w = def.w;
    c.h = def.h;
    c.known = 0;
  }
  if (y >= c.known) {
    std::fill(c.ey + c.known, c.ey + y + 1, std::numeric_limits<double>::quiet_NaN());
    c.known = y + 1;
  }
  if (std::isnan(c.ey[y])) c.ey[y] = compute();
  return c.ey[y];
}

EllipseHook FindEllipseHook(int y, double scan_y, const ArcShape& def, const ArcBandBounds& bound,
                            const ArcConstants& acc) {
  EllipseHook hook;
  if (def.w == def.h) return hook;
  hook.ey = HookHeight(y, scan_y, def, acc);
  if (!BoundedLe(hook.ey, bound.ellipse)) return hook;
  const double ey = hook.ey;
  hook.maxMin = ey * ey * ey * acc.h2mw2 - acc.h2 * scan_y * (3 * ey * ey - 2 * acc.h2);
  hook.found = true;
  return hook;
}

// The ellipse point whose normal passes through height scan_y on the
// face side given, found from the second derivative of the offset curve
// (the hook of the row, FindEllipseHook's), or else from the face lines.
inline double HookX(double scan_y, const ArcShape& def, const ArcBandBounds& bound, const ArcConstants& acc, bool left,
                    const EllipseHook& hook) {
  if (hook.found && ((left && hook.maxMin > 0) || (!left && hook.maxMin < 0))) {
    const double ey = hook.ey;
    return (acc.h2 * scan_y - ey * acc.h2mw2) * std::sqrt(acc.h2 - ey * ey) / (def.h * def.w * ey);
  }
  if (left) {
    if (acc.left.valid && BoundedLe(scan_y, bound.left)) return IntersectLine(scan_y, acc.left);
    if (acc.right.valid) return IntersectLine(scan_y, acc.right);
    return def.w - def.l;
  }
  if (acc.right.valid && BoundedLe(scan_y, bound.right)) return IntersectLine(scan_y, acc.right);
  if (acc.left.valid) return IntersectLine(scan_y, acc.left);
  return def.w - def.l;
}

// The x of the inner offset curve on row K (the same quartic as the
// ellipse rows).
double TailX(double K, const ArcShape& def, const ArcBandBounds& bounds, const ArcConstants& acc) {
  const double w = def.w, h = def.h, r = def.l;
  const double rs = r * r;
  const double Hs = acc.h2;
  const double WH = -acc.h2mw2;
  const double Nk0 = def.w * r;
  const double Vk = (Nk0 * Hs) / (WH + WH);
  const double Hf = acc.h4;
  const double Nk = (Hf - Nk0 * Nk0) / WH;
  auto pickSecond = [&](double x0, double x1) {
    return (acc.left.valid && BoundedLe(K, bounds.left) && !BoundedLe(K, bounds.outer) && x0 >= 0.0 && x1 >= 0.0) ||
           (acc.right.valid && BoundedLe(K, bounds.right) && !BoundedLe(K, bounds.inner) && x0 <= 0.0 && x1 <= 0.0);
  };
  if (K == 0.0) {
    if (Nk < 0.0 && -Nk < Hs) {
      double xs0 = w * std::sqrt(1 + Nk / Hs) - std::sqrt(rs + Nk);
      double xs1 = w - r;
      return pickSecond(xs0, xs1) ? xs1 : xs0;
    }
    return w - r;
  }
  const double Fk = Hf / WH;
  const double hepp = h + 1e-6;
  const double hepm = h - 1e-6;
  const double N = (K * K + Nk) / 6.0;
  const double Vr = Vk * K;
  double xs[2] = {0.0, 0.0};
  int found = 0;
  auto collect = [&](double v) {
    if (found < 2) xs[found] = v;
    found++;
  };
  const auto [Z, flip] = miArcCubicRoot(N, Vr);
  double b, d;
  const double A = std::sqrt((Z + Z) - Nk);
  const double T = (Fk - Z) * K / A;
  auto inner = [&](double y) {
    if (y > hepm) y = h;
    double q = y / h;
    double x = w * std::sqrt(1 - q * q);
    double u = K - y;
    return rs - u * u >= 0 ? x - std::sqrt(rs - u * u) : x;
  };
  bool solution = false;
  b = -A + K;
  d = b * b - 4 * (Z + T);
  if (d >= 0 && flip == 2) {
    d = std::sqrt(d);
    double y = (b + d) / 2;
    if (y >= 0.0 && y < hepp) {
      solution = true;
      collect(inner(y));
    }
  }
  b = A + K;
  d = b * b - 4 * (Z - T);
  if (d < 0 && !solution) d = 0.0;
  if (d >= 0) {
    d = std::sqrt(d);
    double y = (b + d) / 2;
    if (y < hepp) collect(inner(y));
    y = (b - d) / 2;
    if (y >= 0.0 && flip == 1) collect(inner(y));
  }
  if (found >= 2 && pickSecond(xs[0], xs[1])) return xs[1];
  return xs[0];
}

struct Sweep {
  const ArcShape& def;
  const ArcBandBounds& bounds;
  const ArcConstants& acc;

  // One row of the piece; inlined into the row loops, where a short dash
  // piece spends most of its time.
  [[gnu::always_inline]] void Span(int y, int lx, int lw, int rx, int rw, int mask) const {
    const double yy = y + acc.fromIntY;
    int64_t linx, rinx, loutx, routx;
    const bool innerOnRing = BoundedLe(y, bounds.inneri), outerOnRing = BoundedLe(y, bounds.outeri);
    const EllipseHook hook =
        innerOnRing && outerOnRing ? EllipseHook{} : FindEllipseHook(y, yy, def, bounds, acc);
    if (innerOnRing) {
      linx = -(static_cast<int64_t>(lx) + lw);
      rinx = rx;
    } else {
      double x = HookX(yy, def, bounds, acc, true, hook);
      if (acc.right.valid && BoundedLe(yy, bounds.right)) {
        double altx = IntersectLine(yy, acc.right);
        if (altx < x) x = altx;
      }
      linx = -static_cast<int64_t>(Iceil(acc.fromIntX - x));
      rinx = Iceil(acc.fromIntX + x);
    }
    if (outerOnRing) {
      loutx = -static_cast<int64_t>(lx);
      routx = static_cast<int64_t>(rx) + rw;
    } else {
      double x = HookX(yy, def, bounds, acc, false, hook);
      if (acc.left.valid && BoundedLe(yy, bounds.left)) {
        double altx = x;
        x = IntersectLine(yy, acc.left);
        if (x < altx) x = altx;
      }
      loutx = -static_cast<int64_t>(Iceil(acc.fromIntX - x));
      routx = Iceil(acc.fromIntX + x);
    }
    if (routx > rinx) {
      if (mask & 1) AddSpan(acc.yorgu - y, acc.xorg + rinx, acc.xorg + routx);
      if (mask & 8) AddSpan(acc.yorgl + y, acc.xorg + rinx, acc.xorg + routx);
    }
    if (loutx > linx) {
      if (mask & 2) AddSpan(acc.yorgu - y, acc.xorg - loutx, acc.xorg - linx);
      if (mask & 4) AddSpan(acc.yorgl + y, acc.xorg - loutx, acc.xorg - linx);
    }
  }

  // The centre row.
  void Span0(int lx, int lw, int rx, int rw, int mask) const {
    if (BoundedLe(0, bounds.inneri) && acc.left.valid && BoundedLe(0.0, bounds.left) && acc.left.b > 0) {
      double x = def.w - def.l;
      if (acc.left.b < x) x = acc.left.b;
      lw = Iceil(acc.fromIntX - x) - lx;
      rw += rx;
      rx = Iceil(acc.fromIntX + x);
      rw -= rx;
    }
    Span(0, lx, lw, rx, rw, mask);
  }

  void Tail(int y, int lw, int rw, int mask) const {
    if (BoundedLe(y, bounds.outeri)) {
      Span(y, 0, lw, -rw, rw, mask);
      return;
    }
    if (def.w == def.h) return;
    const double yy = y + acc.fromIntY;
    const double x = TailX(yy, def, bounds, acc);
    if (yy == 0.0 && x == -rw - acc.fromIntX) return;
    if (acc.right.valid && BoundedLe(yy, bounds.right)) {
      double rx = x;
      double xalt = IntersectLine(yy, acc.right);
      if (xalt >= -rw - acc.fromIntX && xalt <= rx) rx = xalt;
      int64_t n = Iceil(acc.fromIntX - x);
      if (lw > n) {
        if (mask & 2) AddSpan(acc.yorgu - y, acc.xorg + n, acc.xorg + lw);
        if (mask & 4) AddSpan(acc.yorgl + y, acc.xorg + n, acc.xorg + lw);
      }
      n = Iceil(acc.fromIntX + rx);
      if (n > -rw) {
        if (mask & 1) AddSpan(acc.yorgu - y, acc.xorg - rw, acc.xorg + n);
        if (mask & 8) AddSpan(acc.yorgl + y, acc.xorg - rw, acc.xorg + n);
      }
    }
    Span(y, Iceil(acc.fromIntX - x), 0, Iceil(acc.fromIntX + x), 0, mask);
  }
};

void DrawQuadrant(ArcShape* def, ArcConstants* acc, int a0, int a1, int mask, ArcFace* right, ArcFace* left,
                  const WideEllipseSpans* spdata) {
  def->a0 = a0 / 64.0;
  def->a1 = a1 / 64.0;
  ArcBandBounds bound;
  ComputeBound(*def, &bound, acc, right, left);
  const Sweep sweep{*def, bound, *acc};
  const int miny = Iceil(std::min(bound.inner.min, bound.outer.min) - acc->fromIntY);
  const int maxy = Ifloor(std::max(bound.inner.max, bound.outer.max) - acc->fromIntY);
  int y = spdata->k;
  long row = 0;  // of the k + 2; those the record does not hold cannot show
  if (spdata->top) {
    if (a1 == kQuarter && (mask & 1)) AddSpan(acc->yorgu - y - 1, acc->xorg, acc->xorg + 1);
    row++;
  }
  // Rows above the sweep, and rows that cannot show, are passed in one
  // step: a short dash piece of a large ring costs its own rows, and a ring
  // far larger than the drawable the rows of the drawable.
  auto visible = [&](int64_t row) {
    return std::min<int64_t>(maxy, VisibleRowAtOrBelow(row, mask, acc->yorgu, acc->yorgl));
  };
  // Rows from shownFrom down to the row found visible last are visible
  // too (rows only go down): no need to ask again for each.
  int64_t shownFrom = INT64_MAX;
  auto skipHidden = [&](int* count) {
    if (y >= shownFrom) return;
    const int64_t to = visible(y);
    if (to >= y) {
      shownFrom = VisibleRunBottom(y, mask, acc->yorgu, acc->yorgl);
      return;
    }
    const int skip = static_cast<int>(std::min<int64_t>(*count, y - to));
    row += skip;
    y -= skip;
    *count -= skip;
  };
  for (int n = spdata->count1; n > 0; row++, y--, n--) {
    skipHidden(&n);
    if (n == 0) break;
    if (y < miny) return;
    const WideEllipseRow* span = spdata->Row(row);
    if (!span) continue;
    sweep.Span(y, span->lx, -span->lx, 0, span->lx + span->lw, mask);
    if (span->rw + span->rx) sweep.Tail(y, -span->rw, -span->rx, mask);
  }
  if (y < miny) return;
  if (spdata->hole && y <= maxy) sweep.Span(y, 0, 0, 0, 1, mask & 0xc);
  for (int n = spdata->count2; n > 0; row++, y--, n--) {
    skipHidden(&n);
    if (n == 0) break;
    if (y < miny) return;
    const WideEllipseRow* span = spdata->Row(row);
    if (!span) continue;
    sweep.Span(y, span->lx, span->lw, span->rx, span->rw, mask);
  }
  if (spdata->bot && miny <= y && y <= maxy) {
    if (const WideEllipseRow* span = spdata->Row(row)) {
      int m = mask;
      if (y == miny) m &= 0xc;
      if (span->rw <= 0) {
        sweep.Span0(span->lx, -span->lx, 0, span->lx + span->lw, m);
        if (span->rw + span->rx) sweep.Tail(y, -span->rw, -span->rx, m);
      } else {
        sweep.Span0(span->lx, span->lw, span->rx, span->rw, m);
      }
    }
    y--;
  }
  while (y >= miny) {
    const int64_t to = visible(y);
    if (to < y) {
      y = static_cast<int>(std::max<int64_t>(to, miny - 1));
      continue;
    }
    const double yy = y + acc->fromIntY;
    double x;
    if (def->w == def->h) {
      double xalt = def->w - def->l;
      x = -std::sqrt(xalt * xalt - yy * yy);
    } else {
      x = TailX(yy, *def, bound, *acc);
      if (acc->left.valid && BoundedLe(yy, bound.left)) {
        double xalt = IntersectLine(yy, acc->left);
        if (xalt < x) x = xalt;
      }
      if (acc->right.valid && BoundedLe(yy, bound.right)) {
        double xalt = IntersectLine(yy, acc->right);
        if (xalt < x) x = xalt;
      }
    }
    sweep.Span(y, Iceil(acc->fromIntX - x), 0, Iceil(acc->fromIntX + x), 0, mask);
    y--;
  }
}

void MirrorPoint(int quadrant, FloatPoint* p) {
  switch (quadrant) {
    case 1:
      p->x = -p->x;
      break;
    case 2:
      p->x = -p->x;
      p->y = -p->y;
      break;
    case 3:
      p->y = -p->y;
      break;
    default:
      break;
  }
  p->y = -p->y;  // to the screen's y, pointing down
}

void MirrorFace(int quadrant, bool flip, ArcFace* face) {
  MirrorPoint(quadrant, &face->clockwise);
  MirrorPoint(quadrant, &face->center);
  MirrorPoint(quadrant, &face->counterClockwise);
  if (flip) std::swap(face->clockwise, face->counterClockwise);
}

struct Band {
  int a0, a1, mask;
};

// The piece [a0, a1] (1/64 degree, 0 <= a0 < 23040, a0 <= a1 after the
// wrap below) as sweeps of at most a quadrant shared by mirroring
// quadrants.
void DrawArc(const xArc& arc, int64_t x, int64_t y, int lw, int a0, int a1, ArcFace* right, ArcFace* left) {
  bool mustFree;
  const int64_t yorgu = y + (arc.height >> 1);
  WideEllipseSpans* spdata =
      miComputeWideEllipseWithin(lw, &arc, yorgu, yorgu + (arc.height & 1), clipY1, clipY2, &mustFree);
  if (!spdata) return;
  if (!miWideEllipseRowsFit(spdata)) {
    if (mustFree) Xfree(spdata);
    return;
  }
  if (a1 < a0) a1 += kFullCircle;
  const int startq = a0 / kQuarter;
  int endq = a0 == a1 ? startq : (a1 - 1) / kQuarter;
  Band band[5];
  int bandno = 0;
  int curq = startq;
  int rightq = -1, leftq = 0, righta = 0, lefta = 0;
  int q0 = 0, q1 = 0;
  for (;;) {
    switch (curq) {
      case 0:
        q0 = a0 > kQuarter ? 0 : a0;
        q1 = a1 < kFullCircle ? std::min(a1, kQuarter) : kQuarter;
        if (curq == startq && a0 == q0 && rightq < 0) {
          righta = q0;
          rightq = curq;
        }
        if (curq == endq && a1 == q1) {
          lefta = q1;
          leftq = curq;
        }
        break;
      case 1:
        q0 = a1 < kQuarter ? 0 : 2 * kQuarter - std::min(a1, 2 * kQuarter);
        q1 = a0 > 2 * kQuarter ? kQuarter : 2 * kQuarter - std::max(a0, kQuarter);
        if (curq == startq && 2 * kQuarter - a0 == q1) {
          righta = q1;
          rightq = curq;
        }
        if (curq == endq && 2 * kQuarter - a1 == q0) {
          lefta = q0;
          leftq = curq;
        }
        break;
      case 2:
        q0 = a0 > 3 * kQuarter ? 0 : std::max(a0, 2 * kQuarter) - 2 * kQuarter;
        q1 = a1 < 2 * kQuarter ? kQuarter : std::min(a1, 3 * kQuarter) - 2 * kQuarter;
        if (curq == startq && a0 - 2 * kQuarter == q0) {
          righta = q0;
          rightq = curq;
        }
        if (curq == endq && a1 - 2 * kQuarter == q1) {
          lefta = q1;
          leftq = curq;
        }
        break;
      default:
        q0 = a1 < 3 * kQuarter ? 0 : kFullCircle - std::min(a1, kFullCircle);
        q1 = kFullCircle - std::max(a0, 3 * kQuarter);
        if (curq == startq && kFullCircle - a0 == q1) {
          righta = q1;
          rightq = curq;
        }
        if (curq == endq && kFullCircle - a1 == q0) {
          lefta = q0;
          leftq = curq;
        }
        break;
    }
    if (bandno == 5) break;  // a piece spans at most five quadrant bands
    band[bandno++] = {q0, q1, 1 << curq};
    if (curq == endq) break;
    if (++curq == 4) {
      a0 = 0;
      a1 -= kFullCircle;
      curq = 0;
      endq -= 4;
    }
  }
  Band sweep[10];
  int sweepno = 0;
  while (sweepno < 10) {
    q0 = kQuarter;
    int mask = 0;
    for (int i = 0; i < bandno; i++)
      if (band[i].a0 <= q0) {
        q0 = band[i].a0;
        q1 = band[i].a1;
        mask = band[i].mask;
      }
    if (!mask) break;
    for (int i = 0; i < bandno; i++)
      if (!(mask & band[i].mask)) {
        if (band[i].a0 == q0) {
          if (band[i].a1 < q1) q1 = band[i].a1;
          mask |= band[i].mask;
        } else if (band[i].a0 < q1) {
          q1 = band[i].a0;
        }
      }
    sweep[sweepno++] = {q0, q1, mask};
    for (int i = 0; i < bandno; i++)
      if (band[i].a0 == q0) {
        band[i].a0 = q1;
        if (band[i].a0 == band[i].a1) band[i].a1 = band[i].a0 = kQuarter + 1;
      }
  }
  ArcShape def{};
  ArcConstants acc;  // ComputeAcc and ComputeBound set every field read
  ComputeAcc(arc, x, y, lw, &def, &acc);
  bool flipRight = false, flipLeft = false, copyEnd = false;
  for (int j = 0; j < sweepno; j++) {
    const int mask = sweep[j].mask;
    ArcFace* passRight = nullptr;
    ArcFace* passLeft = nullptr;
    if (rightq >= 0 && (mask & (1 << rightq))) {
      if (sweep[j].a0 == righta) {
        passRight = right;
      } else if (sweep[j].a1 == righta) {
        passLeft = right;
        flipRight = true;
      }
    }
    if (mask & (1 << leftq)) {
      if (sweep[j].a1 == lefta) {
        if (passLeft) copyEnd = true;
        passLeft = left;
      } else if (sweep[j].a0 == lefta) {
        if (passRight) copyEnd = true;
        passRight = left;
        flipLeft = true;
      }
    }
    DrawQuadrant(&def, &acc, sweep[j].a0, sweep[j].a1, mask, passRight, passLeft, spdata);
  }
  // Both ends computed in one sweep: only the end face got the numbers.
  if (copyEnd && right && left) *right = *left;
  if (right) MirrorFace(rightq < 0 ? 0 : rightq, flipRight, right);
  if (left) MirrorFace(leftq, flipLeft, left);
  if (mustFree) Xfree(spdata);
}

// An arc of width or height 0: a straight bar, one rectangle.
void DrawZeroArc(DrawablePtr drawable, GCPtr gc, const xArc& arc, int lw, ArcFace* right, ArcFace* left) {
  int a1 = arc.angle2;
  if (a1 > kFullCircle)
    a1 = kFullCircle;
  else if (a1 < -kFullCircle)
    a1 = -kFullCircle;
  const double w = arc.width / 2.0;
  const double h = arc.height / 2.0;
  const double l = lw / 2.0;
  const double startAngle = -(arc.angle1 / 64.0);
  const double endAngle = -((arc.angle1 + a1) / 64.0);
  double xmax = -w, xmin = w, ymax = -h, ymin = h;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double a = startAngle;
  for (;;) {
    const double px = w * miDcos(a);
    const double py = h * miDsin(a);
    if (a == startAngle) {
      x0 = px;
      y0 = py;
    }
    if (a == endAngle) {
      x1 = px;
      y1 = py;
    }
    xmax = std::max(xmax, px);
    xmin = std::min(xmin, px);
    ymax = std::max(ymax, py);
    ymin = std::min(ymin, py);
    if (a == endAngle) break;
    if (a1 < 0) {
      a = std::floor(a / 90.0) == std::floor(endAngle / 90.0) ? endAngle : 90 * (std::floor(a / 90.0) + 1);
    } else {
      a = std::ceil(a / 90.0) == std::ceil(endAngle / 90.0) ? endAngle : 90 * (std::ceil(a / 90.0) - 1);
    }
  }
  double lx = l, ly = l;
  if ((x1 - x0) + (y1 - y0) < 0) lx = ly = -l;
  if (h != 0) {
    ly = 0.0;
    lx = -lx;
  } else {
    lx = 0.0;
  }
  if (right) {
    right->center = {x0, y0};
    right->clockwise = {x0 - lx, y0 - ly};
    right->counterClockwise = {x0 + lx, y0 + ly};
  }
  if (left) {
    left->center = {x1, y1};
    left->clockwise = {x1 + lx, y1 + ly};
    left->counterClockwise = {x1 - lx, y1 - ly};
  }
  if (ymin != ymax) {
    xmin = -l;
    xmax = l;
  } else {
    ymin = -l;
    ymax = l;
  }
  if (xmax == xmin || ymax == ymin) return;
  const int64_t minx = static_cast<int64_t>(Iceil(xmin + w)) + arc.x;
  const int64_t maxx = static_cast<int64_t>(Iceil(xmax + w)) + arc.x;
  const int64_t miny = static_cast<int64_t>(Iceil(ymin + h)) + arc.y;
  const int64_t maxy = static_cast<int64_t>(Iceil(ymax + h)) + arc.y;
  // Held to the plane: the rectangle's ends stay where they are on it.
  auto hold = [](int64_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; };
  const int64_t rx0 = hold(minx), rx1 = hold(maxx), ry0 = hold(miny), ry1 = hold(maxy);
  if (rx1 <= rx0 || ry1 <= ry0) return;
  xRectangle rect;
  rect.x = static_cast<int16_t>(rx0);
  rect.y = static_cast<int16_t>(ry0);
  rect.width = static_cast<uint16_t>(rx1 - rx0);
  rect.height = static_cast<uint16_t>(ry1 - ry0);
  gc->ops->PolyFillRect(drawable, gc, 1, &rect);
}

}  // namespace

void miArcNewFinalSpan(int y, int xmin, int xmax) {
  if (xmax <= xmin || !MakeRoom()) return;
  pending[pendingCount++] = {y, xmin, xmax, 0};
}

void miArcFillSpans(DrawablePtr drawable, GCPtr gc) {
  SpanBuffer spans;
  if (pendingCount > 0 && MergePending(&spans)) spans.Flush(drawable, gc, true);
  ResetAccumulator();
}

void miArcSegment(DrawablePtr drawable, GCPtr gc, xArc arc, ArcFace* startFace, ArcFace* endFace) {
  int lw = gc->lineWidth;
  if (!lw) lw = 1;
  if (arc.width == 0 || arc.height == 0) {
    DrawZeroArc(drawable, gc, arc, lw, startFace, endFace);
    return;
  }
  ClipAccumulator(miVisibleBox(gc));
  int64_t x = arc.x, y = arc.y;
  if (gc->miTranslate) {
    x += drawable->x;
    y += drawable->y;
  }
  int a0 = arc.angle1;
  int a1 = arc.angle2;
  if (a1 > kFullCircle)
    a1 = kFullCircle;
  else if (a1 < -kFullCircle)
    a1 = -kFullCircle;
  int startAngle, endAngle;
  ArcFace* right = startFace;
  ArcFace* left = endFace;
  if (a1 < 0) {
    startAngle = a0 + a1;
    endAngle = a0;
    std::swap(right, left);
  } else {
    startAngle = a0;
    endAngle = a0 + a1;
  }
  if (startAngle < 0) startAngle = kFullCircle - (-startAngle) % kFullCircle;
  if (startAngle >= kFullCircle) startAngle %= kFullCircle;
  if (endAngle < 0) endAngle = kFullCircle - (-endAngle) % kFullCircle;
  if (endAngle > kFullCircle) endAngle = (endAngle - 1) % kFullCircle + 1;
  if (startAngle == endAngle && a1) {
    startAngle = 0;
    endAngle = kFullCircle;
  }
  DrawArc(arc, x, y, lw, startAngle, endAngle, right, left);
}
