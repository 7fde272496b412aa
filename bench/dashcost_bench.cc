// Dashed wide lines and arcs whose pieces reach far outside the drawable,
// against the solid line or arc of the same size (the ratio says what the
// dashes cost over the solid drawing; the work should follow what can be
// seen, not the pieces' whole extent):
// - BM_DashedWideArc / BM_SolidWideArc: one 1000x1000 circle of line width
//   8000 on a 256x256 pixmap, OnOffDash {1} against LineSolid;
// - BM_DoubleDashXorRect / BM_SolidXorRect: PolyRectangle of a 32767x10
//   rectangle, line width 16, GXxor, DoubleDash {1} against LineSolid (the
//   raster operation must not paint a pixel twice, so the pieces are
//   gathered and merged before painting). The solid rectangle is filled
//   as rectangles; BM_SolidXorPath draws the same closed path as a solid
//   polyline, through the same span groups as the dashed one.
#include <cstdint>

#include "bench_screen.h"
#include "ratio.h"
#include "windows/gc/gc.h"

namespace {

constexpr int kSize = 256;

using hwbench::Canvas;

void SetLine(GCPtr gc, int width, int style, int alu) {
  ChangeGCVal v[3];
  v[0].val = static_cast<uint32_t>(alu);
  v[1].val = static_cast<uint32_t>(width);
  v[2].val = static_cast<uint32_t>(style);
  ChangeGC(gc, GCFunction | GCLineWidth | GCLineStyle, v);
  const uint8_t dashes[] = {1};
  SetDashes(gc, 0, 1, dashes);
}

// Gives the canvas's GC the line and raster op; false (the benchmark
// skipped) when there is no screen.
bool Ready(benchmark::State& state, Canvas& canvas, int width, int style, int alu) {
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return false;
  }
  SetLine(canvas.gc, width, style, alu);
  ValidateGC(&canvas.pixmap->drawable, canvas.gc);
  return true;
}

void DrawArc(benchmark::State& state, int style) {
  Canvas canvas(kSize);
  if (!Ready(state, canvas, 8000, style, GXcopy)) return;
  for (auto _ : state) {
    xArc arc{-300, -300, 1000, 1000, 0, 360 * 64};
    canvas.gc->ops->PolyArc(&canvas.pixmap->drawable, canvas.gc, 1, &arc);
    benchmark::ClobberMemory();
  }
}

void BM_DashedWideArc(benchmark::State& state) { DrawArc(state, LineOnOffDash); }
BENCHMARK(BM_DashedWideArc)->Unit(benchmark::kMillisecond);
void BM_SolidWideArc(benchmark::State& state) { DrawArc(state, LineSolid); }
BENCHMARK(BM_SolidWideArc)->Unit(benchmark::kMillisecond);

void DrawRect(benchmark::State& state, int style) {
  Canvas canvas(kSize);
  if (!Ready(state, canvas, 16, style, GXxor)) return;
  for (auto _ : state) {
    xRectangle rect{10, 100, 32767, 10};
    canvas.gc->ops->PolyRectangle(&canvas.pixmap->drawable, canvas.gc, 1, &rect);
    benchmark::ClobberMemory();
  }
}

void BM_SolidXorPath(benchmark::State& state) {
  Canvas canvas(kSize);
  if (!Ready(state, canvas, 16, LineSolid, GXxor)) return;
  for (auto _ : state) {
    DDXPointRec path[5] = {{10, 100}, {32767, 100}, {32767, 110}, {10, 110}, {10, 100}};
    canvas.gc->ops->Polylines(&canvas.pixmap->drawable, canvas.gc, CoordModeOrigin, 5, path);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SolidXorPath)->Unit(benchmark::kMillisecond);

void BM_DoubleDashXorRect(benchmark::State& state) { DrawRect(state, LineDoubleDash); }
BENCHMARK(BM_DoubleDashXorRect)->Unit(benchmark::kMillisecond);
void BM_SolidXorRect(benchmark::State& state) { DrawRect(state, LineSolid); }
BENCHMARK(BM_SolidXorRect)->Unit(benchmark::kMillisecond);

HW_RATIO("dashed wide arc (1000x1000, line 8000, OnOffDash {1}) / solid", "BM_DashedWideArc", "BM_SolidWideArc");
HW_RATIO("double-dashed xor rectangle (32767x10, line 16, {1}) / solid", "BM_DoubleDashXorRect", "BM_SolidXorRect");
HW_RATIO("double-dashed xor rectangle (32767x10, line 16, {1}) / solid path", "BM_DoubleDashXorRect",
         "BM_SolidXorPath");

}  // namespace
