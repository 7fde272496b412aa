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

#include "dix/atom.h"
#include "dix/client.h"
#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "fb/fb.h"
#include "mi/miscrinit.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "ratio.h"
#include "windows/gc.h"
#include "windows/window.h"

namespace {

constexpr int kSize = 600;
constexpr int kCircles = 64;

// One screen of the back end, made once: the frame buffer's pixmaps and
// GCs need its private slots.
ScreenPtr Screen() {
  static ScreenPtr screen = [] {
    serverGeneration++;
    serverClient = static_cast<ClientPtr>(std::calloc(1, sizeof(ClientRecord)));
    InitClient(serverClient, 0, nullptr);
    clients[0] = serverClient;
    currentMaxClients = 1;
    nextFreeClientID = 1;
    InitClientResources(serverClient);
    screenInfo.arraySize = MAXSCREENS;
    screenInfo.numScreens = 0;
    WindowTable = static_cast<WindowPtr*>(std::calloc(MAXSCREENS, sizeof(WindowPtr)));
    ResetScreenPrivates();
    ResetWindowPrivates();
    ResetGCPrivates();
    ResetPixmapPrivates();
    SetPaddingInfo(1, 1, 32);
    InitAtoms();
    InitCallbackManager();
    InitOutput(&screenInfo, 0, nullptr);
    return screenInfo.numScreens ? screenInfo.screens[0] : nullptr;
  }();
  return screen;
}

struct Canvas {
  PixmapPtr pixmap = nullptr;
  GCPtr gc = nullptr;
  Canvas() {
    ScreenPtr screen = Screen();
    if (!screen) return;
    pixmap = screen->CreatePixmap(screen, kSize, kSize, 24);
    int status = 0;
    const uint32_t fg = 0x00336699;
    gc = CreateGC(&pixmap->drawable, GCForeground, &fg, &status, nullptr);
    ValidateGC(&pixmap->drawable, gc);
  }
  ~Canvas() {
    if (gc) FreeGCRecord(gc);
    if (pixmap) pixmap->drawable.pScreen->DestroyPixmap(pixmap);
  }
};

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
  Canvas canvas;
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
  Canvas canvas;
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

}  // namespace
