// The rows of the ring that a wide line traces around an ellipse, their
// cache, and the fill of a solid full wide ellipse.
//
// Circles are stepped exactly in integers (a midpoint stepper for the
// outer and one for the inner circle); other ellipses solve the quartic of
// the offset curve per row in double precision. Row fields are 32 bits and
// the stepping terms 64 bits, so no arc size the protocol allows can wrap
// them, whichever algorithm hands an arc over.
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

WideEllipseSpans* AllocRows(int k) {
  long rows = static_cast<long>(k) + 2;
  long size = static_cast<long>(sizeof(WideEllipseSpans)) + rows * static_cast<long>(sizeof(WideEllipseRow));
  auto* spans = static_cast<WideEllipseSpans*>(Xalloc(size));
  if (!spans) return nullptr;
  spans->spans = reinterpret_cast<WideEllipseRow*>(spans + 1);
  spans->k = k;
  return spans;
}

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

void ComputeCircleRows(int lw, const xArc* arc, WideEllipseSpans* sp) {
  const int height = arc->height;
  const int dy = height & 1;
  const int dx = 1 - dy;
  int64_t doinner = -lw;
  CircleStepper outer, inner{};
  outer.Setup(static_cast<int64_t>(height) + lw, dy);
  int64_t inslw = static_cast<int64_t>(height) - lw;
  if (inslw < 1) {
    sp->hole = 0;
    doinner = -outer.y;
  } else {
    sp->hole = sp->top;
    inner.Setup(inslw, dy);
  }
  sp->count1 = static_cast<int>(-doinner - sp->top);
  sp->count2 = static_cast<int>(outer.y + doinner);
  WideEllipseRow* row = sp->spans;
  WideEllipseRow* const end = sp->spans + sp->k + 2;
  for (int64_t y = outer.y; y > 0 && row < end; y--, row++) {
    int64_t slw = outer.Step(dx);
    int64_t x = outer.x;
    row->lx = static_cast<int32_t>(dy - x);
    if (++doinner <= 0) {
      row->lw = static_cast<int32_t>(slw);
      row->rx = 0;
      row->rw = static_cast<int32_t>(row->lx + slw);
    } else {
      int64_t islw = inner.Step(dx);
      int64_t inx = inner.x;
      row->lw = static_cast<int32_t>(x - inx);
      row->rx = static_cast<int32_t>(dy - inx + islw);
      row->rw = static_cast<int32_t>(inx - x + slw - islw);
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
  if (!spans.Reserve(2 * (static_cast<long>(arc->height) + gc->lineWidth))) return;
  bool mustFree;
  WideEllipseSpans* sp = miComputeWideEllipse(gc->lineWidth, arc, &mustFree);
  if (!sp) return;
  int64_t xorg = arc->x + (arc->width >> 1);
  int64_t yorgu = arc->y + (arc->height >> 1);
  int64_t yorgl = yorgu + (arc->height & 1);
  if (gc->miTranslate) {
    xorg += drawable->x;
    yorgu += drawable->y;
    yorgl += drawable->y;
  }
  yorgu -= sp->k;
  yorgl += sp->k;
  if (!miWideEllipseRowsFit(sp)) {
    if (mustFree) Xfree(sp);
    return;
  }
  const WideEllipseRow* row = sp->spans;
  if (sp->top) {
    spans.Add(xorg, yorgu - 1, 1);
    row++;
  }
  for (int n = sp->count1; --n >= 0; row++) {
    spans.Add(xorg + row->lx, yorgu, row->lw);
    spans.Add(xorg + row->lx, yorgl, row->lw);
    yorgu++;
    yorgl--;
  }
  if (sp->hole) spans.Add(xorg, yorgl, 1);
  for (int n = sp->count2; --n >= 0; row++) {
    spans.Add(xorg + row->lx, yorgu, row->lw);
    spans.Add(xorg + row->rx, yorgu, row->rw);
    spans.Add(xorg + row->lx, yorgl, row->lw);
    spans.Add(xorg + row->rx, yorgl, row->rw);
    yorgu++;
    yorgl--;
  }
  if (sp->bot) {
    spans.Add(xorg + row->lx, yorgu, row->lw);
    if (row->rw > 0) spans.Add(xorg + row->rx, yorgu, row->rw);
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
