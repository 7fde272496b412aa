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
//
// Arcs clipped to a small pixmap (64 x 64), each pair painting the same
// pixels of it, so that the ratio of the two says what the arc's rows and
// pieces off the pixmap cost (1 = nothing):
// - BM_FbWideArcWidthClipped/w/kind: a ring of diameter 20 in the middle
//   at line width w, 128 or 32767 (either covers the whole pixmap): a
//   solid full circle, a solid three-quarter arc with round caps, an
//   on-off dashed circle with round caps;
// - BM_FbWideArcSizeClipped/d/kind: a ring 128 wide whose top runs through
//   the middle of the pixmap, of diameter d, 256 or 65000: the full
//   circle, its 20 degrees at the top with butt caps, the same with round
//   caps, the dashed circle with butt caps;
// - BM_FbFillArcSizeClipped/d/kind: PolyFillArc of the same circles (the
//   disc, and its pie slice of 60 degrees at the top);
// - BM_FbZeroArcSizeClipped/d/kind: PolyArc at line width 0 of the same
//   circles (the full circle, its 20 degrees at the top).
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

// ---- Arcs far larger than the pixmap ------------------------------------------------
constexpr int kSmall = 64;

void SetArcLine(Canvas& canvas, int width, int style, int cap) {
  uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(style), static_cast<uint32_t>(cap)};
  DoChangeGC(canvas.gc, GCLineWidth | GCLineStyle | GCCapStyle, values, false);
  const uint8_t dashes[] = {12, 4};
  SetDashes(canvas.gc, 0, 2, dashes);
  ValidateGC(&canvas.pixmap->drawable, canvas.gc);
}

// Draws `arc` (a fresh copy each time: the drawing may move it) until the
// state says stop.
void DrawArcs(benchmark::State& state, Canvas& canvas, const xArc& arc, bool fill) {
  for (auto _ : state) {
    xArc copy = arc;
    if (fill)
      canvas.gc->ops->PolyFillArc(&canvas.pixmap->drawable, canvas.gc, 1, &copy);
    else
      canvas.gc->ops->PolyArc(&canvas.pixmap->drawable, canvas.gc, 1, &copy);
    benchmark::ClobberMemory();
  }
}

enum WidthKind { kWidthFull, kWidthPartialRound, kWidthDashedRound };

void BM_FbWideArcWidthClipped(benchmark::State& state) {
  Canvas canvas(kSmall);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  const int kind = static_cast<int>(state.range(1));
  SetArcLine(canvas, static_cast<int>(state.range(0)), kind == kWidthDashedRound ? LineOnOffDash : LineSolid,
             kind == kWidthFull ? CapButt : CapRound);
  const xArc arc{22, 22, 20, 20, 0, static_cast<int16_t>(kind == kWidthPartialRound ? 270 * 64 : 360 * 64)};
  DrawArcs(state, canvas, arc, false);
}
BENCHMARK(BM_FbWideArcWidthClipped)->ArgsProduct({{128, 32767}, {kWidthFull, kWidthPartialRound, kWidthDashedRound}});

// The circle of diameter d whose top is the middle of the pixmap, and the
// piece of `degrees` centred on its top.
xArc TopOfCircle(int d, int degrees) {
  const int span = degrees ? degrees * 64 : 360 * 64;
  return {static_cast<int16_t>(kSmall / 2 - d / 2), kSmall / 2, static_cast<uint16_t>(d), static_cast<uint16_t>(d),
          static_cast<int16_t>(degrees ? 90 * 64 - span / 2 : 0), static_cast<int16_t>(span)};
}

enum SizeKind { kSizeFull, kSizeTopButt, kSizeTopRound, kSizeDashedButt };

void BM_FbWideArcSizeClipped(benchmark::State& state) {
  Canvas canvas(kSmall);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  const int kind = static_cast<int>(state.range(1));
  SetArcLine(canvas, 128, kind == kSizeDashedButt ? LineOnOffDash : LineSolid,
             kind == kSizeTopRound ? CapRound : CapButt);
  const bool top = kind == kSizeTopButt || kind == kSizeTopRound;
  DrawArcs(state, canvas, TopOfCircle(static_cast<int>(state.range(0)), top ? 20 : 0), false);
}
BENCHMARK(BM_FbWideArcSizeClipped)->ArgsProduct({{256, 65000}, {kSizeFull, kSizeTopButt, kSizeTopRound, kSizeDashedButt}});

void BM_FbFillArcSizeClipped(benchmark::State& state) {
  Canvas canvas(kSmall);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  DrawArcs(state, canvas, TopOfCircle(static_cast<int>(state.range(0)), state.range(1) ? 60 : 0), true);
}
BENCHMARK(BM_FbFillArcSizeClipped)->ArgsProduct({{256, 65000}, {0, 1}});

void BM_FbZeroArcSizeClipped(benchmark::State& state) {
  Canvas canvas(kSmall);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  DrawArcs(state, canvas, TopOfCircle(static_cast<int>(state.range(0)), state.range(1) ? 20 : 0), false);
}
BENCHMARK(BM_FbZeroArcSizeClipped)->ArgsProduct({{256, 65000}, {0, 1}});

HW_RATIO("wide full circle 32767 wide on 64x64 / 128 wide", "BM_FbWideArcWidthClipped/32767/0",
         "BM_FbWideArcWidthClipped/128/0");
HW_RATIO("wide round-capped arc 32767 wide on 64x64 / 128 wide", "BM_FbWideArcWidthClipped/32767/1",
         "BM_FbWideArcWidthClipped/128/1");
HW_RATIO("wide round-capped dashed circle 32767 wide on 64x64 / 128 wide", "BM_FbWideArcWidthClipped/32767/2",
         "BM_FbWideArcWidthClipped/128/2");
HW_RATIO("wide full circle (line 128) of diameter 65000 on 64x64 / 256", "BM_FbWideArcSizeClipped/65000/0",
         "BM_FbWideArcSizeClipped/256/0");
HW_RATIO("wide butt-capped arc (line 128) of diameter 65000 on 64x64 / 256", "BM_FbWideArcSizeClipped/65000/1",
         "BM_FbWideArcSizeClipped/256/1");
HW_RATIO("wide round-capped arc (line 128) of diameter 65000 on 64x64 / 256", "BM_FbWideArcSizeClipped/65000/2",
         "BM_FbWideArcSizeClipped/256/2");
HW_RATIO("wide dashed circle (line 128) of diameter 65000 on 64x64 / 256", "BM_FbWideArcSizeClipped/65000/3",
         "BM_FbWideArcSizeClipped/256/3");
HW_RATIO("filled circle of diameter 65000 on 64x64 / 256", "BM_FbFillArcSizeClipped/65000/0",
         "BM_FbFillArcSizeClipped/256/0");
HW_RATIO("filled pie slice of diameter 65000 on 64x64 / 256", "BM_FbFillArcSizeClipped/65000/1",
         "BM_FbFillArcSizeClipped/256/1");
HW_RATIO("zero-width circle of diameter 65000 on 64x64 / 256", "BM_FbZeroArcSizeClipped/65000/0",
         "BM_FbZeroArcSizeClipped/256/0");
HW_RATIO("zero-width arc of diameter 65000 on 64x64 / 256", "BM_FbZeroArcSizeClipped/65000/1",
         "BM_FbZeroArcSizeClipped/256/1");

}  // namespace
