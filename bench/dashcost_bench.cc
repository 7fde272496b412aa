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
//
// Dashed wide circles of ordinary sizes, wholly on a 600x600 pixmap, against
// the solid circle of the same size and line width (what the dashes cost
// over the ring they cut; at most 4 is the goal):
// - BM_DashedCircle/d/lw/dash: 16 circles of diameter d at line width lw,
//   OnOffDash {16, 8} (dash 0) or {4, 4} (dash 1);
// - BM_SolidCircle/d/lw: the same circles, LineSolid;
// - BM_DashedEllipse/d/lw/dash and BM_SolidEllipse/d/lw: the same with
//   ellipses d wide and d/2 high.
#include <cstdint>
#include <string>
#include <vector>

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

// ---- Ordinary dashed circles -------------------------------------------------------
constexpr int kPlane = 600;
constexpr int kCircles = 16;

void DrawCircles(benchmark::State& state, int style, int dash, bool flat = false) {
  Canvas canvas(kPlane);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  const int d = static_cast<int>(state.range(0)), lw = static_cast<int>(state.range(1));
  uint32_t values[] = {static_cast<uint32_t>(lw), static_cast<uint32_t>(style)};
  DoChangeGC(canvas.gc, GCLineWidth | GCLineStyle, values, false);
  const uint8_t dashes[2][2] = {{16, 8}, {4, 4}};
  SetDashes(canvas.gc, 0, 2, dashes[dash]);
  ValidateGC(&canvas.pixmap->drawable, canvas.gc);
  std::vector<xArc> arcs;
  const int room = kPlane - d - lw - 2;
  for (int i = 0; i < kCircles; i++)
    arcs.push_back({static_cast<int16_t>(lw / 2 + 1 + (i * 37) % room), static_cast<int16_t>(lw / 2 + 1 + (i * 53) % room),
                    static_cast<uint16_t>(d), static_cast<uint16_t>(flat ? d / 2 : d), 0, 360 * 64});
  for (auto _ : state) {
    std::vector<xArc> copy = arcs;
    canvas.gc->ops->PolyArc(&canvas.pixmap->drawable, canvas.gc, kCircles, copy.data());
    benchmark::ClobberMemory();
  }
}

void BM_DashedCircle(benchmark::State& state) { DrawCircles(state, LineOnOffDash, static_cast<int>(state.range(2))); }
BENCHMARK(BM_DashedCircle)->ArgsProduct({{100, 400}, {10, 40}, {0, 1}})->Unit(benchmark::kMicrosecond);
void BM_SolidCircle(benchmark::State& state) { DrawCircles(state, LineSolid, 0); }
BENCHMARK(BM_SolidCircle)->ArgsProduct({{100, 400}, {10, 40}})->Unit(benchmark::kMicrosecond);
void BM_DashedEllipse(benchmark::State& state) {
  DrawCircles(state, LineOnOffDash, static_cast<int>(state.range(2)), true);
}
BENCHMARK(BM_DashedEllipse)->ArgsProduct({{400}, {10}, {0, 1}})->Unit(benchmark::kMicrosecond);
void BM_SolidEllipse(benchmark::State& state) { DrawCircles(state, LineSolid, 0, true); }
BENCHMARK(BM_SolidEllipse)->Args({400, 10})->Unit(benchmark::kMicrosecond);

const bool circleRatios = [] {
  for (const char* size : {"100/10", "100/40", "400/10", "400/40"}) {
    const std::string s = size, label = "circle " + s.substr(0, 3) + ", line " + s.substr(4);
    hwbench::RegisterRatio("dashed wide arc / solid arc, " + label + ", dashes 16/8", "BM_DashedCircle/" + s + "/0",
                           "BM_SolidCircle/" + s);
    hwbench::RegisterRatio("dashed wide arc / solid arc, " + label + ", dashes 4/4", "BM_DashedCircle/" + s + "/1",
                           "BM_SolidCircle/" + s);
  }
  hwbench::RegisterRatio("dashed wide arc / solid arc, ellipse 400x200, line 10, dashes 16/8",
                         "BM_DashedEllipse/400/10/0", "BM_SolidEllipse/400/10");
  hwbench::RegisterRatio("dashed wide arc / solid arc, ellipse 400x200, line 10, dashes 4/4",
                         "BM_DashedEllipse/400/10/1", "BM_SolidEllipse/400/10");
  return true;
}();

HW_RATIO("dashed wide arc (1000x1000, line 8000, OnOffDash {1}) / solid", "BM_DashedWideArc", "BM_SolidWideArc");
HW_RATIO("double-dashed xor rectangle (32767x10, line 16, {1}) / solid", "BM_DoubleDashXorRect", "BM_SolidXorRect");
HW_RATIO("double-dashed xor rectangle (32767x10, line 16, {1}) / solid path", "BM_DoubleDashXorRect",
         "BM_SolidXorPath");

}  // namespace
