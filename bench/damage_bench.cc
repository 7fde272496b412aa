// The damage layer's cost on 1x1 PolyFillRectangle, in process on a 32-bit
// pixmap of the frame buffer:
// - BM_NoLayer/n: n fills straight into the renderer (no damage layer);
// - BM_EmptyChain/n: n fills through the GC's operations, the layer over
//   them with no tracker on the pixmap (the goal: at least 0.95 of the
//   renderer's speed);
// - BM_RawTracker/n, BM_BoxTracker/n: the same with one tracker at the raw
//   or bounding-box level, the boxes scattered over the pixmap, at 1k and
//   10k boxes (per-box cost must not grow with the count: the ratios at 1k
//   and 10k should match).
// Each ratio is printed twice: on the time that passed and on the thread's
// CPU time per fill (cpu_ns), which a busy machine disturbs less.
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_screen.h"
#include "fb/fb.h"
#include "miext/damage/damage.h"
#include "ratio.h"
#include "windows/gc/gc.h"

namespace {

constexpr int kSize = 512;

using hwbench::Canvas;

// n scattered 1x1 rectangles.
std::vector<xRectangle> Scattered(int n) {
  std::vector<xRectangle> out;
  uint32_t seed = 12345;
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    const int x = (seed >> 8) % kSize;
    seed = seed * 1103515245u + 12345u;
    const int y = (seed >> 8) % kSize;
    out.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1});
  }
  return out;
}

int64_t ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void Ignore(DamagePtr, RegionPtr region, void*) { benchmark::DoNotOptimize(region); }

template <class Fill>
void Run(benchmark::State& state, DamageReportLevel level, bool tracked, Fill fill) {
  Canvas canvas(kSize);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  DrawablePtr d = &canvas.pixmap->drawable;
  ValidateGC(d, canvas.gc);
  const std::vector<xRectangle> rects = Scattered(static_cast<int>(state.range(0)));
  DamagePtr damage = nullptr;
  if (tracked) {
    damage = DamageCreate(Ignore, nullptr, level, false, d->pScreen, nullptr);
    DamageRegister(d, damage);
  }
  const int64_t start = ThreadCpuNs();
  for (auto _ : state) {
    // A fresh start each time: the tracker's damage grows over the n boxes.
    if (damage) DamageEmpty(damage);
    for (const xRectangle& r : rects) {
      xRectangle one = r;
      fill(d, canvas.gc, &one);
    }
    benchmark::ClobberMemory();
  }
  const double fills = static_cast<double>(state.iterations() * state.range(0));
  state.counters["cpu_ns"] = static_cast<double>(ThreadCpuNs() - start) / fills;
  if (damage) DamageDestroy(damage);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NoLayer(benchmark::State& state) {
  Run(state, DamageReportRawRegion, false, [](DrawablePtr d, GCPtr gc, xRectangle* r) { fbPolyFillRect(d, gc, 1, r); });
}
void BM_EmptyChain(benchmark::State& state) {
  Run(state, DamageReportRawRegion, false,
      [](DrawablePtr d, GCPtr gc, xRectangle* r) { gc->ops->PolyFillRect(d, gc, 1, r); });
}
void BM_RawTracker(benchmark::State& state) {
  Run(state, DamageReportRawRegion, true,
      [](DrawablePtr d, GCPtr gc, xRectangle* r) { gc->ops->PolyFillRect(d, gc, 1, r); });
}
void BM_BoxTracker(benchmark::State& state) {
  Run(state, DamageReportBoundingBox, true,
      [](DrawablePtr d, GCPtr gc, xRectangle* r) { gc->ops->PolyFillRect(d, gc, 1, r); });
}
BENCHMARK(BM_NoLayer)->Arg(1000)->Arg(10000);
BENCHMARK(BM_EmptyChain)->Arg(10000);
BENCHMARK(BM_RawTracker)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BoxTracker)->Arg(1000)->Arg(10000);

// Each pair on the time that passed and on the CPU time per fill.
bool Ratio(const std::string& label, const char* subject, const char* baseline) {
  hwbench::RegisterSpeedRatio(label, subject, baseline);
  return hwbench::RegisterSpeedRatio(label + ", CPU time", subject, baseline, "cpu_ns");
}

const bool ratios[] = {
    Ratio("10k fills, empty chain (goal >= 0.95)", "BM_EmptyChain/10000", "BM_NoLayer/10000"),
    Ratio("1k fills, one raw tracker", "BM_RawTracker/1000", "BM_NoLayer/1000"),
    Ratio("10k fills, one raw tracker", "BM_RawTracker/10000", "BM_NoLayer/10000"),
    Ratio("1k scattered fills, one bounding-box tracker", "BM_BoxTracker/1000", "BM_NoLayer/1000"),
    Ratio("10k scattered fills, one bounding-box tracker", "BM_BoxTracker/10000", "BM_NoLayer/10000"),
    // Growth: the CPU time of one fill at 10k boxes over that at 1k (linear
    // growth: about 1).
    hwbench::RegisterRatio("per-fill cost at 10k over 1k, one raw tracker (linear: about 1)", "BM_RawTracker/10000",
                           "BM_RawTracker/1000", "cpu_ns"),
    hwbench::RegisterRatio("per-fill cost at 10k over 1k, one bounding-box tracker (linear: about 1)",
                           "BM_BoxTracker/10000", "BM_BoxTracker/1000", "cpu_ns"),
};

}  // namespace
