// The rows of the ring that a wide line traces around an ellipse, their
// cache, and the fill of a solid full wide ellipse.
//
// Circles are stepped exactly in integers (a midpoint stepper for the
// outer and one for the inner circle); other ellipses solve the quartic of
// the offset curve per row in double precision. Row fields are 32 bits and
// the stepping terms 64 bits, so no arc size the protocol allows can wrap
// them, whichever algorithm hands an arc over.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dix/resource.h"
#include "mi/miarc.h"
#include "mi/mispans.h"
#include "os/os.h"

namespace {

struct CacheEntry {
  uint32_t lrustamp;  // 0: free or failed
  int lw, width, height;
  WideEllipseSpans* spans;
};

CacheEntry arcCache[kWideEllipseCacheSize];
// The last arc higher than the cache takes, in a slot of its own: the
// pieces of one dashed ring all ask for the same rows, and recomputing
// tens of thousands of rows for each piece would stall the server.
CacheEntry bigArc;
// The last record of some rows only (miComputeWideEllipseWithin): the
// pieces of one dashed ring far larger than the drawable ask for the same
// rows.
CacheEntry partArc;
uint32_t lrustamp;
CacheEntry* lastCacheHit = &arcCache[0];
RESTYPE cacheType;

// Arcs higher than this are computed afresh each time (their rows would
// crowd the cache out).
constexpr int kMaxCachedHeight = 1500;

// The ceiling of v as an int; values no row can reach are held at the
// int range (and NaN taken as 0) rather than converted out of range.
int Iceil(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  int i = static_cast<int>(v);
  if (v != i && v >= 0) i += 1;
  return i;
}

// A record for rows first to first + rows - 1 of a ring with k + 2 rows.
WideEllipseSpans* AllocRows(int k, int first, int rows) {
  long size = static_cast<long>(sizeof(WideEllipseSpans)) + static_cast<long>(rows) * static_cast<long>(sizeof(WideEllipseRow));
  auto* spans = static_cast<WideEllipseSpans*>(Xalloc(size));
  if (!spans) return nullptr;
  spans->spans = reinterpret_cast<WideEllipseRow*>(spans + 1);
  spans->k = k;
  spans->first = first;
  spans->stored = rows;
  return spans;
}
WideEllipseSpans* AllocRows(int k) { return AllocRows(k, 0, k + 2); }

// One midpoint stepper of a circle of diameter slw (odd or even height
// given by dy): the set-up of its error terms.
struct CircleStepper {
  int64_t y, yk, xk, e, x;
  void Setup(int64_t slw, int dy) {
    y = slw >> 1;
    yk = y << 3;
    x = 0;
    if (dy) {
      xk = 0;
      e = (slw & 1) ? -1 : -(y << 2) - 2;
    } else {
      y++;
      yk += 4;
      xk = -4;
      e = (slw & 1) ? -(y << 2) - 3 : -(y << 3);
    }
  }
  // From a fresh set-up, the state n rows down (n >= 1) as n Steps leave
  // it; returns the last row's width. After n steps the error term is
  // E + f(x), E = e0 + n·yk0 - 4n(n - 1) (every yk added, each positive)
  // and f(x) = x·xk0 - 4x(x + 1) (every xk added, decreasing in x): the
  // steps leave x at the smallest x >= 0 with E + f(x) < 0.
  int64_t StepTo(int64_t n, int dx) {
    const int64_t E = e + n * yk - 4 * n * (n - 1);
    const int64_t c = 4 - xk;
    auto over = [E, c](int64_t v) { return 4 * v * v + c * v > E; };
    int64_t v = 0;
    if (E >= 0) {
      v = std::max<int64_t>(0, static_cast<int64_t>((std::sqrt(static_cast<double>(c * c + 16 * E)) - c) / 8.0));
      while (!over(v)) v++;
      while (v > 0 && over(v - 1)) v--;
    }
    e = E + v * xk - 4 * v * (v + 1);
    xk -= 8 * v;
    yk -= 8 * n;
    x = v;
    int64_t slw = (x << 1) + dx;
    if (e == xk && slw > 1) slw--;
    return slw;
  }
  // One row down; returns the row's width (2x + dx, one less on a tie).
  int64_t Step(int dx) {
    e += yk;
    while (e >= 0) {
      x++;
      xk -= 8;
      e += xk;
    }
    int64_t slw = (x << 1) + dx;
    if (e == xk && slw > 1) slw--;
    yk -= 8;
    return slw;
  }
};

// The two steppers of the ring of line width lw around the arc's circle
// (the inner one unused when the line fills the hole), the row at which
// rows start to cross the hole (doinner + row number > 0), and the
// record's counts and hole flag, as both row builders start.
struct CircleRing {
  int dx, dy;
  int64_t doinner;
  CircleStepper outer, inner{};
};

CircleRing SetUpCircleRing(int lw, const xArc* arc, WideEllipseSpans* sp) {
  CircleRing ring;
  const int height = arc->height;
  ring.dy = height & 1;
  ring.dx = 1 - ring.dy;
  ring.doinner = -lw;
  ring.outer.Setup(static_cast<int64_t>(height) + lw, ring.dy);
  const int64_t inslw = static_cast<int64_t>(height) - lw;
  if (inslw < 1) {
    sp->hole = 0;
    ring.doinner = -ring.outer.y;
  } else {
    sp->hole = sp->top;
    ring.inner.Setup(inslw, ring.dy);
  }
  sp->count1 = static_cast<int>(-ring.doinner - sp->top);
  sp->count2 = static_cast<int>(ring.outer.y + ring.doinner);
  return ring;
}

// A row of the ring from the outer stepper's x and width: whole, or with
// the hole the inner stepper's x and width leave.
void PutRingRow(WideEllipseRow* row, int dy, int64_t x, int64_t slw) {
  row->lx = static_cast<int32_t>(dy - x);
  row->lw = static_cast<int32_t>(slw);
  row->rx = 0;
  row->rw = static_cast<int32_t>(row->lx + slw);
}
void PutRingRow(WideEllipseRow* row, int dy, int64_t x, int64_t slw, int64_t inx, int64_t islw) {
  row->lx = static_cast<int32_t>(dy - x);
  row->lw = static_cast<int32_t>(x - inx);
  row->rx = static_cast<int32_t>(dy - inx + islw);
  row->rw = static_cast<int32_t>(inx - x + slw - islw);
}

void ComputeCircleRows(int lw, const xArc* arc, WideEllipseSpans* sp) {
  const int height = arc->height;
  CircleRing ring = SetUpCircleRing(lw, arc, sp);
  const int dx = ring.dx, dy = ring.dy;
  int64_t doinner = ring.doinner;
  WideEllipseRow* row = sp->spans;
  WideEllipseRow* const end = sp->spans + sp->k + 2;
  for (int64_t y = ring.outer.y; y > 0 && row < end; y--, row++) {
    const int64_t slw = ring.outer.Step(dx);
    if (++doinner <= 0) {
      PutRingRow(row, dy, ring.outer.x, slw);
    } else {
      const int64_t islw = ring.inner.Step(dx);
      PutRingRow(row, dy, ring.outer.x, slw, ring.inner.x, islw);
    }
  }
  if (sp->bot && row > sp->spans) {
    if (sp->count2 > 0) {
      sp->count2--;
    } else {
      if (lw > height)
        row[-1].rx = row[-1].rw = -((lw - height) >> 1);
      else
        row[-1].rw = 0;
      sp->count1--;
    }
  }
}

// The rows of ComputeCircleRows that the record holds, each from the
// steppers' closed form, with the same counts and flags.
void ComputeSomeCircleRows(int lw, const xArc* arc, WideEllipseSpans* sp) {
  const int height = arc->height;
  const CircleRing ring = SetUpCircleRing(lw, arc, sp);
  const int dx = ring.dx, dy = ring.dy;
  const int64_t doinner = ring.doinner;
  const CircleStepper& outer = ring.outer;
  const CircleStepper& inner = ring.inner;
  const int64_t written = std::min<int64_t>(outer.y, static_cast<int64_t>(sp->k) + 2);
  // The last row written takes the centre row's change when no row
  // crosses the hole.
  const bool lastChanged = sp->bot && written > 0 && sp->count2 <= 0;
  if (sp->bot && written > 0) {
    if (sp->count2 > 0)
      sp->count2--;
    else
      sp->count1--;
  }
  const int64_t end = std::min<int64_t>(written, static_cast<int64_t>(sp->first) + sp->stored);
  for (int64_t r = sp->first; r < end; r++) {
    WideEllipseRow* row = &sp->spans[r - sp->first];
    CircleStepper o = outer;
    const int64_t slw = o.StepTo(r + 1, dx);
    const int64_t m = doinner + r + 1;
    if (m <= 0) {
      PutRingRow(row, dy, o.x, slw);
    } else {
      CircleStepper in = inner;
      const int64_t islw = in.StepTo(m, dx);
      PutRingRow(row, dy, o.x, slw, in.x, islw);
    }
    if (lastChanged && r == written - 1) {
      if (lw > height)
        row->rx = row->rw = -((lw - height) >> 1);
      else
        row->rw = 0;
    }
  }
}

void ComputeEllipseRows(int lw, const xArc* arc, WideEllipseSpans* sp) {
  const double w = arc->width / 2.0;
  const double h = arc->height / 2.0;
  const double r = lw / 2.0;
  const double rs = r * r;
  const double Hs = h * h;
  const double WH = w * w - Hs;
  const double Nk0 = w * r;
  const double Vk = (Nk0 * Hs) / (WH + WH);
  const double Hf = Hs * Hs;
  const double Nk = (Hf - Nk0 * Nk0) / WH;
  const double Fk = Hf / WH;
  const double hepp = h + 1e-6;
  const double hepm = h - 1e-6;
  const double xorg = (arc->width & 1) ? 0.5 : 0.0;

  WideEllipseRow* row = sp->spans;
  WideEllipseRow* const end = sp->spans + sp->k + 2;
  if (sp->top) {
    row->lx = 0;
    row->lw = 1;
    row++;
  }
  sp->count1 = 0;
  sp->count2 = 0;
  sp->hole = sp->top && static_cast<int64_t>(arc->height) * lw <= static_cast<int64_t>(arc->width) * arc->width &&
             lw < arc->height;
  double outx = 0, inx = 0;
  for (double K = h + ((lw - 1) >> 1); K > 0.0 && row < end; K -= 1.0) {
    const double N = (K * K + Nk) / 6.0;
    const double Vr = Vk * K;
    const auto [Z, flip] = miArcCubicRoot(N, Vr);
    double b, d;
    const double A = std::sqrt(2.0 * Z - Nk);
    const double T = (Fk - Z) * K / A;
    inx = 0.0;
    bool solution = false;
    auto offset = [&](double y, double* x) {
      if (y > hepm) y = h;
      double q = y / h;
      *x = w * std::sqrt(1 - q * q);
      double u = K - y;
      return rs - u * u >= 0 ? std::sqrt(rs - u * u) : 0.0;
    };
    double x;
    b = K - A;
    d = b * b - 4 * (Z + T);
    if (d >= 0) {
      d = std::sqrt(d);
      double y = (b + d) / 2;
      if (y >= 0.0 && y < hepp) {
        solution = true;
        double s = offset(y, &x);
        if (flip == 2)
          inx = x - s;
        else
          outx = x + s;
      }
    }
    b = K + A;
    d = b * b - 4 * (Z - T);
    // Near the axis the large magnitudes lose enough precision to make d
    // slightly negative where it should not be.
    if (d < 0 && !solution) d = 0.0;
    if (d >= 0) {
      d = std::sqrt(d);
      double y = (b + d) / 2;
      if (y < hepp) {
        double s = offset(y, &x);
        inx = x - s;
      }
      y = (b - d) / 2;
      if (y >= 0.0) {
        double s = offset(y, &x);
        if (flip == 1)
          inx = x - s;
        else
          outx = x + s;
      }
    }
    row->lx = Iceil(xorg - outx);
    if (inx <= 0.0) {
      sp->count1++;
      row->lw = Iceil(xorg + outx) - row->lx;
      row->rx = Iceil(xorg + inx);
      row->rw = -Iceil(xorg - inx);
    } else {
      sp->count2++;
      row->lw = Iceil(xorg - inx) - row->lx;
      row->rx = Iceil(xorg + inx);
      row->rw = Iceil(xorg + outx) - row->rx;
    }
    row++;
  }
  if (sp->bot && row < end) {
    outx = w + r;
    double x;
    if (r >= h && r <= w) {
      x = 0.0;
    } else if (Nk < 0.0 && -Nk < Hs) {
      x = w * std::sqrt(1 + Nk / Hs) - std::sqrt(rs + Nk);
      if (x > w - r) x = w - r;
    } else {
      x = w - r;
    }
    // The centre row is read after both groups; it counts in neither.
    row->lx = Iceil(xorg - outx);
    if (x <= 0.0) {
      row->lw = Iceil(xorg + outx) - row->lx;
      row->rx = Iceil(xorg + x);
      row->rw = -Iceil(xorg - x);
    } else {
      row->lw = Iceil(xorg - x) - row->lx;
      row->rx = Iceil(xorg + x);
      row->rw = Iceil(xorg + outx) - row->rx;
    }
  }
  if (sp->hole && sp->count1 < sp->k + 2) {
    WideEllipseRow* hole = &sp->spans[sp->count1];
    hole->lw = -hole->lx;
    hole->rx = 1;
    hole->rw = hole->lw;
    sp->count1--;
    sp->count2++;
  }
}

}  // namespace

int miFreeArcCache(void*, XID id) {
  if (id) cacheType = 0;
  for (CacheEntry& entry : arcCache) {
    if (entry.spans) Xfree(entry.spans);
    entry = CacheEntry{};
  }
  Xfree(bigArc.spans);
  bigArc = CacheEntry{};
  Xfree(partArc.spans);
  partArc = CacheEntry{};
  lrustamp = 0;
  lastCacheHit = &arcCache[0];
  return 0;
}

WideEllipseSpans* miComputeWideEllipse(int lw, const xArc* arc, bool* mustFree) {
  if (!lw) lw = 1;
  *mustFree = false;
  CacheEntry* victim;
  if (arc->height <= kMaxCachedHeight) {
    CacheEntry* entry = lastCacheHit;
    if (entry->lw == lw && entry->width == arc->width && entry->height == arc->height && entry->lrustamp) {
      entry->lrustamp = ++lrustamp;
      return entry->spans;
    }
    victim = &arcCache[0];
    for (CacheEntry& e : arcCache) {
      if (e.lw == lw && e.width == arc->width && e.height == arc->height && e.lrustamp) {
        e.lrustamp = ++lrustamp;
        lastCacheHit = &e;
        return e.spans;
      }
      if (e.lrustamp < victim->lrustamp) victim = &e;
    }
    if (!cacheType) {
      cacheType = CreateNewResourceType(miFreeArcCache);
      if (cacheType) AddResource(FakeClientID(0), cacheType, nullptr);
    }
  } else {
    victim = &bigArc;
    if (victim->lw == lw && victim->width == arc->width && victim->height == arc->height && victim->lrustamp)
      return victim->spans;
  }
  const int k = (arc->height >> 1) + ((lw - 1) >> 1);
  WideEllipseSpans* spans = victim->spans;
  if (!spans || spans->k != k) {
    if (spans) Xfree(spans);
    spans = victim->spans = AllocRows(k);
    if (!spans) {
      victim->lrustamp = 0;
      victim->lw = 0;
      return nullptr;
    }
  }
  spans->top = !(lw & 1) && !(arc->width & 1);
  spans->bot = !(arc->height & 1);
  spans->hole = 0;
  spans->count1 = spans->count2 = 0;
  std::memset(spans->spans, 0, (static_cast<size_t>(k) + 2) * sizeof(WideEllipseRow));
  victim->lrustamp = ++lrustamp;
  victim->lw = lw;
  victim->width = arc->width;
  victim->height = arc->height;
  if (victim != &bigArc) lastCacheHit = victim;
  if (arc->width == arc->height)
    ComputeCircleRows(lw, arc, spans);
  else
    ComputeEllipseRows(lw, arc, spans);
  return spans;
}

WideEllipseSpans* miComputeWideEllipseWithin(int lw, const xArc* arc, int64_t yorgu, int64_t yorgl, int64_t rowTop,
                                             int64_t rowBottom, bool* mustFree) {
  if (arc->width != arc->height) return miComputeWideEllipse(lw, arc, mustFree);
  if (!lw) lw = 1;
  *mustFree = false;
  const int k = (arc->height >> 1) + ((lw - 1) >> 1);
  const int top = !(lw & 1) && !(arc->width & 1);
  // Row i lands on yorgu - (k + top - i) and yorgl + (k + top - i): the
  // rows of each half that land in range, and the span of both.
  const int64_t base = static_cast<int64_t>(k) + top;
  const int64_t halves[2][2] = {{base - (yorgu - rowTop), base - (yorgu - rowBottom + 1)},
                                {base - (rowBottom - 1 - yorgl), base - (rowTop - yorgl)}};
  int64_t first = INT64_MAX, last = INT64_MIN;
  for (const auto& h : halves) {
    const int64_t lo = std::max<int64_t>(h[0], 0), hi = std::min<int64_t>(h[1], static_cast<int64_t>(k) + 1);
    if (lo > hi) continue;
    first = std::min(first, lo);
    last = std::max(last, hi);
  }
  int rows = 0;  // none: a record without rows
  if (first <= last)
    rows = static_cast<int>(last - first + 1);
  else
    first = 0;
  // Rings that show for the most part take the cached record of all rows.
  if (2L * rows > static_cast<long>(k) + 2) return miComputeWideEllipse(lw, arc, mustFree);
  CacheEntry* entry = &partArc;
  WideEllipseSpans* spans = entry->spans;
  if (spans && entry->lrustamp && entry->lw == lw && entry->width == arc->width && entry->height == arc->height &&
      spans->first == first && spans->stored == rows)
    return spans;
  Xfree(spans);
  spans = entry->spans = AllocRows(k, static_cast<int>(first), rows);
  if (!spans) {
    *entry = CacheEntry{};
    return nullptr;
  }
  spans->top = static_cast<uint8_t>(top);
  spans->bot = !(arc->height & 1);
  spans->hole = 0;
  spans->count1 = spans->count2 = 0;
  std::memset(spans->spans, 0, static_cast<size_t>(rows) * sizeof(WideEllipseRow));
  entry->lrustamp = 1;
  entry->lw = lw;
  entry->width = arc->width;
  entry->height = arc->height;
  ComputeSomeCircleRows(lw, arc, spans);
  return spans;
}

bool miWideEllipseRowsFit(const WideEllipseSpans* sp) {
  return sp->count1 >= 0 && sp->count2 >= 0 &&
         static_cast<long>(sp->top) + sp->count1 + sp->count2 + sp->bot <= static_cast<long>(sp->k) + 2;
}

int miArcCacheSnapshot(WideEllipseCacheView* out) {
  for (int i = 0; i < kWideEllipseCacheSize; i++)
    out[i] = {arcCache[i].lrustamp, arcCache[i].lw, arcCache[i].width, arcCache[i].height, arcCache[i].spans};
  return static_cast<int>(lastCacheHit - arcCache);
}

void miFillWideEllipse(DrawablePtr drawable, GCPtr gc, const xArc* arc) {
  SpanBuffer spans;
  spans.ClipTo(miVisibleBox(gc));  // rows and columns that cannot show are not kept
  const int64_t visibleRows = spans.clipY2 - spans.clipY1;
  if (!spans.Reserve(static_cast<long>(std::min<int64_t>(2 * (static_cast<int64_t>(arc->height) + gc->lineWidth),
                                                         4 * visibleRows + 8))))
    return;
  int64_t xorg = arc->x + (arc->width >> 1);
  int64_t yorgu = arc->y + (arc->height >> 1);
  int64_t yorgl = yorgu + (arc->height & 1);
  if (gc->miTranslate) {
    xorg += drawable->x;
    yorgu += drawable->y;
    yorgl += drawable->y;
  }
  bool mustFree;
  WideEllipseSpans* sp =
      miComputeWideEllipseWithin(gc->lineWidth, arc, yorgu, yorgl, spans.clipY1, spans.clipY2, &mustFree);
  if (!sp) return;
  if (!miWideEllipseRowsFit(sp)) {
    if (mustFree) Xfree(sp);
    return;
  }
  // Row i (after the top row) lands on yorgu - k + n and yorgl + k - n,
  // n = i - top; rows the record does not hold land on neither visible row.
  yorgu -= sp->k;
  yorgl += sp->k;
  long i = 0;
  if (sp->top) {
    spans.Add(xorg, yorgu - 1, 1);
    i++;
  }
  auto step = [&](long rows) {
    i += rows;
    yorgu += rows;
    yorgl -= rows;
  };
  auto each = [&](long count, auto&& add) {
    for (long n = 0; n < count;) {
      if (const WideEllipseRow* row = sp->Row(i)) {
        add(*row);
        step(1);
        n++;
        continue;
      }
      // Up to the rows held, or past the group when they are behind.
      const long skip = i < sp->first ? std::min<long>(sp->first - i, count - n) : count - n;
      step(skip);
      n += skip;
    }
  };
  each(sp->count1, [&](const WideEllipseRow& row) {
    spans.Add(xorg + row.lx, yorgu, row.lw);
    spans.Add(xorg + row.lx, yorgl, row.lw);
  });
  if (sp->hole) spans.Add(xorg, yorgl, 1);
  each(sp->count2, [&](const WideEllipseRow& row) {
    spans.Add(xorg + row.lx, yorgu, row.lw);
    spans.Add(xorg + row.rx, yorgu, row.rw);
    spans.Add(xorg + row.lx, yorgl, row.lw);
    spans.Add(xorg + row.rx, yorgl, row.rw);
  });
  if (sp->bot) {
    if (const WideEllipseRow* row = sp->Row(i)) {
      spans.Add(xorg + row->lx, yorgu, row->lw);
      if (row->rw > 0) spans.Add(xorg + row->rx, yorgu, row->rw);
    }
  }
  if (mustFree) Xfree(sp);
  spans.Flush(drawable, gc, false);
}

ArcCubicRoot miArcCubicRoot(double N, double Vr) {
  const double Nc = N * N * N;
  const double t = Nc + Vr * Vr;
  double d = Nc + t;
  if (d < 0.0) {
    double b = N;
    d = Nc;
    if ((b < 0.0) == (t < 0.0)) {
      b = -b;
      d = -d;
    }
    const double Z = N - 2.0 * b * std::cos(std::acos(-t / d) / 3.0);
    return {Z, ((Z < 0.0) == (Vr < 0.0)) ? 2 : 1};
  }
  d = Vr * std::sqrt(d);
  return {N + std::cbrt(t + d) + std::cbrt(t - d), 0};
}
