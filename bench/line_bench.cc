// Zero-width lines on a 32-bit pixmap of the frame buffer, in process,
// against a plain Bresenham loop written here that stores the same pixels
// into a plain array (no clip test, no raster operation):
// - BM_FbPolyline: one PolyLine of 1000 points inside the pixmap (the
//   per-depth path), copy raster operation;
// - BM_FbPolySegment: 1000 segments inside the pixmap (the per-depth path);
// - BM_FbPolySegmentClipped: the same segments under a clip of 16 boxes
//   (every segment goes through the clipper and a stepper, per box);
// - BM_PlainBresenham: the same 1000 segments by the plain loop.
// Each reports pixels per second; the ratios say what the renderer's
// dispatch, clip tests and steppers cost over the bare loop (1 = as fast).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "dix/atom.h"
#include "dix/client.h"
#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/resource.h"
#include "dix/privates.h"
#include "dix/screen.h"
#include "fb/fb.h"
#include "fb/fbline.h"
#include "mi/miscrinit.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "ratio.h"
#include "windows/gc.h"
#include "windows/window.h"

namespace {

constexpr int kSize = 512;
constexpr int kLines = 1000;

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
  Canvas(int clipBoxes) {
    ScreenPtr screen = Screen();
    if (!screen) return;
    pixmap = screen->CreatePixmap(screen, kSize, kSize, 24);
    int status = 0;
    const uint32_t fg = 0x00336699;
    gc = CreateGC(&pixmap->drawable, GCForeground, &fg, &status, nullptr);
    if (clipBoxes > 1) {
      // Horizontal bands covering the pixmap.
      std::vector<xRectangle> rects;
      const int band = kSize / clipBoxes;
      for (int i = 0; i < clipBoxes; i++)
        rects.push_back({0, static_cast<int16_t>(i * band), kSize, static_cast<uint16_t>(band)});
      SetClipRects(gc, 0, 0, clipBoxes, rects.data(), YXBanded);
    }
    ValidateGC(&pixmap->drawable, gc);
  }
  ~Canvas() {
    if (gc) FreeGCRecord(gc);
    if (pixmap) pixmap->drawable.pScreen->DestroyPixmap(pixmap);
  }
};

const std::vector<xSegment>& Segments() {
  static const std::vector<xSegment> segs = [] {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> c(0, kSize - 1);
    std::vector<xSegment> out;
    for (int i = 0; i < kLines; i++)
      out.push_back({static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)),
                     static_cast<int16_t>(c(rng))});
    return out;
  }();
  return segs;
}

int64_t PixelsOf(const std::vector<xSegment>& segs) {
  int64_t n = 0;
  for (const xSegment& s : segs) n += std::max(std::abs(s.x2 - s.x1), std::abs(s.y2 - s.y1)) + 1;
  return n;
}

// Pixels per second, and the time per pixel that the ratios compare (the
// polyline draws other lines than the segments).
void CountPixels(benchmark::State& state, int64_t perIteration) {
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(perIteration);
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.counters["time_per_pixel"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FbPolySegment(benchmark::State& state) {
  Canvas canvas(static_cast<int>(state.range(0)));
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  std::vector<xSegment> segs = Segments();
  for (auto _ : state) {
    canvas.gc->ops->PolySegment(&canvas.pixmap->drawable, canvas.gc, kLines, segs.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, PixelsOf(segs));
}
BENCHMARK(BM_FbPolySegment)->Arg(1)->Arg(16);

void BM_FbPolyline(benchmark::State& state) {
  Canvas canvas(1);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  std::vector<DDXPointRec> pts;
  for (const xSegment& s : Segments()) pts.push_back({s.x1, s.y1});
  int64_t pixels = 0;
  for (size_t i = 0; i + 1 < pts.size(); i++)
    pixels += std::max(std::abs(pts[i + 1].x - pts[i].x), std::abs(pts[i + 1].y - pts[i].y));
  for (auto _ : state) {
    canvas.gc->ops->Polylines(&canvas.pixmap->drawable, canvas.gc, CoordModeOrigin, static_cast<int>(pts.size()),
                              pts.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, pixels);
}
BENCHMARK(BM_FbPolyline);

// The yardstick: the textbook integer Bresenham loop over a plain array.
void PlainLine(uint32_t* bits, int stride, int x1, int y1, int x2, int y2, uint32_t pixel) {
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    bits[y1 * stride + x1] = pixel;
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void BM_PlainBresenham(benchmark::State& state) {
  std::vector<uint32_t> bits(static_cast<size_t>(kSize) * kSize);
  const std::vector<xSegment>& segs = Segments();
  for (auto _ : state) {
    for (const xSegment& s : segs) PlainLine(bits.data(), kSize, s.x1, s.y1, s.x2, s.y2, 0x00336699);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(bits.data());
  CountPixels(state, PixelsOf(segs));
}
BENCHMARK(BM_PlainBresenham);

HW_SPEED_RATIO("polysegment 32bpp, one box", "BM_FbPolySegment/1", "BM_PlainBresenham", "time_per_pixel");
HW_SPEED_RATIO("polysegment 32bpp, 16 boxes", "BM_FbPolySegment/16", "BM_PlainBresenham", "time_per_pixel");
HW_SPEED_RATIO("polyline 32bpp, one box", "BM_FbPolyline", "BM_PlainBresenham", "time_per_pixel");

}  // namespace
