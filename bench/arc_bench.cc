// Circles on a 32-bit pixmap of the frame buffer, in process, against
// plain loops written here that store the same kind of pixels into a plain
// array (no clip, no raster operation):
// - BM_FbFillCircle/d: PolyFillArc of 64 discs of diameter d (the span
//   stepper and the span fill);
// - BM_PlainDiscFill/d: the same discs, each row's run from a square root
//   and filled with std::fill_n;
// - BM_FbZeroCircle/d: PolyArc of 64 one-pixel circles of diameter d, all
//   inside the pixmap (the per-depth direct drawer);
// - BM_PlainMidpointCircle/d: the same circles by the textbook midpoint
//   loop with eight-way symmetry.
// Each reports pixels per second; the ratios say what the renderer costs
// over the bare loops (1 = as fast).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_screen.h"
#include "dix/client.h"
#include "dix/screen.h"
#include "fb/fb.h"
#include "ratio.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

constexpr int kSize = 600;
constexpr int kCircles = 64;

using hwbench::Canvas;

// Circles of diameter d spread over the pixmap, wholly inside it.
std::vector<xArc> Circles(int d) {
  std::vector<xArc> out;
  for (int i = 0; i < kCircles; i++) {
    const int x = (i * 37) % (kSize - d - 2) + 1, y = (i * 53) % (kSize - d - 2) + 1;
    out.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(d), static_cast<uint16_t>(d),
                   0, 360 * 64});
  }
  return out;
}

void CountPixels(benchmark::State& state, int64_t perIteration) {
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(perIteration);
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.counters["time_per_pixel"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The row runs of a disc of diameter d at (x, y): for each row, the run
// of pixel centres inside the circle.
template <class Run>
void DiscRows(int x, int y, int d, Run run) {
  const double r = d / 2.0, cx = x + r, cy = y + r;
  for (int j = y; j <= y + d; j++) {
    const double dy = j - cy, h2 = r * r - dy * dy;
    if (h2 <= 0) continue;
    const double h = std::sqrt(h2);
    const int x1 = static_cast<int>(std::ceil(cx - h)), x2 = static_cast<int>(std::ceil(cx + h));
    if (x2 > x1) run(x1, j, x2 - x1);
  }
}

int64_t DiscPixels(int d) {
  int64_t n = 0;
  for (const xArc& a : Circles(d)) DiscRows(a.x, a.y, d, [&n](int, int, int w) { n += w; });
  return n;
}

void BM_FbFillCircle(benchmark::State& state) {
  Canvas canvas(kSize);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  const int d = static_cast<int>(state.range(0));
  std::vector<xArc> arcs = Circles(d);
  for (auto _ : state) {
    canvas.gc->ops->PolyFillArc(&canvas.pixmap->drawable, canvas.gc, kCircles, arcs.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, DiscPixels(d));
}
BENCHMARK(BM_FbFillCircle)->Arg(10)->Arg(100)->Arg(500);

void BM_PlainDiscFill(benchmark::State& state) {
  std::vector<uint32_t> bits(static_cast<size_t>(kSize) * kSize);
  const int d = static_cast<int>(state.range(0));
  const std::vector<xArc> arcs = Circles(d);
  for (auto _ : state) {
    for (const xArc& a : arcs)
      DiscRows(a.x, a.y, d, [&bits](int x, int y, int w) {
        std::fill_n(bits.data() + static_cast<size_t>(y) * kSize + x, w, 0x00336699u);
      });
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(bits.data());
  CountPixels(state, DiscPixels(d));
}
BENCHMARK(BM_PlainDiscFill)->Arg(10)->Arg(100)->Arg(500);

// The textbook midpoint circle (eight-way symmetry) of radius d / 2.
template <class Plot>
int MidpointCircle(int cx, int cy, int r, Plot plot) {
  int x = r, y = 0, err = 1 - r, n = 0;
  while (x >= y) {
    plot(cx + x, cy + y);
    plot(cx + y, cy + x);
    plot(cx - y, cy + x);
    plot(cx - x, cy + y);
    plot(cx - x, cy - y);
    plot(cx - y, cy - x);
    plot(cx + y, cy - x);
    plot(cx + x, cy - y);
    n += 8;
    y++;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      x--;
      err += 2 * (y - x) + 1;
    }
  }
  return n;
}

int64_t OutlinePixels(int d) {
  return static_cast<int64_t>(kCircles) * MidpointCircle(0, 0, d / 2, [](int, int) {});
}

void BM_FbZeroCircle(benchmark::State& state) {
  Canvas canvas(kSize);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  const int d = static_cast<int>(state.range(0));
  std::vector<xArc> arcs = Circles(d);
  for (auto _ : state) {
    canvas.gc->ops->PolyArc(&canvas.pixmap->drawable, canvas.gc, kCircles, arcs.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, OutlinePixels(d));
}
BENCHMARK(BM_FbZeroCircle)->Arg(10)->Arg(100)->Arg(500);

void BM_PlainMidpointCircle(benchmark::State& state) {
  std::vector<uint32_t> bits(static_cast<size_t>(kSize) * kSize);
  const int d = static_cast<int>(state.range(0));
  const std::vector<xArc> arcs = Circles(d);
  for (auto _ : state) {
    for (const xArc& a : arcs)
      MidpointCircle(a.x + d / 2, a.y + d / 2, d / 2,
                     [&bits](int x, int y) { bits[static_cast<size_t>(y) * kSize + x] = 0x00336699u; });
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(bits.data());
  CountPixels(state, OutlinePixels(d));
}
BENCHMARK(BM_PlainMidpointCircle)->Arg(10)->Arg(100)->Arg(500);

HW_SPEED_RATIO("filled circles, diameter 10", "BM_FbFillCircle/10", "BM_PlainDiscFill/10", "time_per_pixel");
HW_SPEED_RATIO("filled circles, diameter 100", "BM_FbFillCircle/100", "BM_PlainDiscFill/100", "time_per_pixel");
HW_SPEED_RATIO("filled circles, diameter 500", "BM_FbFillCircle/500", "BM_PlainDiscFill/500", "time_per_pixel");
HW_SPEED_RATIO("zero-width circles, diameter 10", "BM_FbZeroCircle/10", "BM_PlainMidpointCircle/10", "time_per_pixel");
HW_SPEED_RATIO("zero-width circles, diameter 100", "BM_FbZeroCircle/100", "BM_PlainMidpointCircle/100",
               "time_per_pixel");
HW_SPEED_RATIO("zero-width circles, diameter 500", "BM_FbZeroCircle/500", "BM_PlainMidpointCircle/500",
               "time_per_pixel");

// Wide arcs (the generic code through the frame buffer's PolyArc):
// - BM_FbWideCircle/d: 64 rings of diameter d, line width 5 (the ring rows
//   come from the row cache after the first);
// - BM_FbWideEllipse/d: 64 ellipses d by d/2, line width 5, each as two
//   joined halves (the piece rasteriser, faces and a join);
// - BM_PlainRingFill/d: the rings by two square roots per row and
//   std::fill_n, the baseline of both.
constexpr int kWideLine = 5;

// The row runs of the ring between the ellipses with semi-axes a ± l and
// b ± l centred at (cx, cy).
template <class Run>
void RingRows(double cx, double cy, double a, double b, double l, Run run) {
  const double ao = a + l, bo = b + l, ai = a - l, bi = b - l;
  for (int j = static_cast<int>(std::floor(cy - bo)); j <= static_cast<int>(std::ceil(cy + bo)); j++) {
    const double dy = j - cy;
    const double qo = 1 - (dy * dy) / (bo * bo);
    if (qo <= 0) continue;
    const double ho = ao * std::sqrt(qo);
    const double qi = bi > 0 ? 1 - (dy * dy) / (bi * bi) : 0;
    const double hi = qi > 0 ? ai * std::sqrt(qi) : 0;
    const int o1 = static_cast<int>(std::ceil(cx - ho)), o2 = static_cast<int>(std::ceil(cx + ho));
    const int i1 = static_cast<int>(std::ceil(cx - hi)), i2 = static_cast<int>(std::ceil(cx + hi));
    if (hi > 0) {
      if (i1 > o1) run(o1, j, i1 - o1);
      if (o2 > i2) run(i2, j, o2 - i2);
    } else if (o2 > o1) {
      run(o1, j, o2 - o1);
    }
  }
}

template <class Run>
void EachRing(int d, Run run) {
  for (const xArc& a : Circles(d))
    RingRows(a.x + d / 2.0, a.y + d / 2.0, d / 2.0, d / 2.0, kWideLine / 2.0, run);
}

int64_t RingPixels(int d) {
  int64_t n = 0;
  EachRing(d, [&n](int, int, int w) { n += w; });
  return n;
}

void SetLineWidth(GCPtr gc, int width) {
  ChangeGCVal v;
  v.val = static_cast<uint32_t>(width);
  ChangeGC(gc, GCLineWidth, &v);
}

void BM_FbWideCircle(benchmark::State& state) {
  Canvas canvas(kSize);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  SetLineWidth(canvas.gc, kWideLine);
  ValidateGC(&canvas.pixmap->drawable, canvas.gc);
  const int d = static_cast<int>(state.range(0));
  const std::vector<xArc> arcs = Circles(d);
  for (auto _ : state) {
    std::vector<xArc> copy = arcs;
    canvas.gc->ops->PolyArc(&canvas.pixmap->drawable, canvas.gc, kCircles, copy.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, RingPixels(d));
}
BENCHMARK(BM_FbWideCircle)->Arg(20)->Arg(200);

void BM_FbWideEllipse(benchmark::State& state) {
  Canvas canvas(kSize);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  SetLineWidth(canvas.gc, kWideLine);
  ValidateGC(&canvas.pixmap->drawable, canvas.gc);
  const int d = static_cast<int>(state.range(0));
  std::vector<xArc> halves;
  for (const xArc& a : Circles(d)) {
    xArc e = a;
    e.height = static_cast<uint16_t>(d / 2);
    e.angle1 = 0;
    e.angle2 = 180 * 64;
    halves.push_back(e);
    e.angle1 = 180 * 64;
    halves.push_back(e);
  }
  for (auto _ : state) {
    // Pairs of joined halves, one request per ellipse.
    for (size_t i = 0; i < halves.size(); i += 2) {
      xArc pair[2] = {halves[i], halves[i + 1]};
      canvas.gc->ops->PolyArc(&canvas.pixmap->drawable, canvas.gc, 2, pair);
    }
    benchmark::ClobberMemory();
  }
  int64_t n = 0;
  for (const xArc& a : Circles(d))
    RingRows(a.x + d / 2.0, a.y + d / 4.0, d / 2.0, d / 4.0, kWideLine / 2.0, [&n](int, int, int w) { n += w; });
  CountPixels(state, n);
}
BENCHMARK(BM_FbWideEllipse)->Arg(20)->Arg(200);

void BM_PlainRingFill(benchmark::State& state) {
  std::vector<uint32_t> bits(static_cast<size_t>(kSize + 8) * (kSize + 8));
  const int d = static_cast<int>(state.range(0));
  for (auto _ : state) {
    EachRing(d, [&bits](int x, int y, int w) {
      std::fill_n(bits.data() + static_cast<size_t>(y + 4) * (kSize + 8) + x + 4, w, 0x00336699u);
    });
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(bits.data());
  CountPixels(state, RingPixels(d));
}
BENCHMARK(BM_PlainRingFill)->Arg(20)->Arg(200);

HW_SPEED_RATIO("wide circles (line 5), diameter 20", "BM_FbWideCircle/20", "BM_PlainRingFill/20", "time_per_pixel");
HW_SPEED_RATIO("wide circles (line 5), diameter 200", "BM_FbWideCircle/200", "BM_PlainRingFill/200",
               "time_per_pixel");
HW_SPEED_RATIO("wide ellipses (line 5, two joined halves), 20x10", "BM_FbWideEllipse/20", "BM_PlainRingFill/20",
               "time_per_pixel");
HW_SPEED_RATIO("wide ellipses (line 5, two joined halves), 200x100", "BM_FbWideEllipse/200", "BM_PlainRingFill/200",
               "time_per_pixel");

}  // namespace
