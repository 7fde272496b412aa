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
//
// Wide lines and polygons (the machine-independent code turning pieces into
// spans, the frame buffer filling the spans):
// - BM_FbWideHorizontal: 1000 horizontal segments 8 pixels wide, butt caps;
// - BM_FbWideDashed: the same segments OnOffDash {12, 4} (pixels counted
//   over the whole line, so the ratio includes the gaps' saving);
// - BM_FbWideSlanted / BM_PlainWideSlanted: 1000 random segments 8 wide,
//   butt caps, against the plain scanline fill below on each segment's
//   quadrilateral;
// - BM_PlainRows: the horizontal segments' rectangles stored row by row
//   with std::fill into a plain array (the memset a wide horizontal line
//   could be at best);
// - BM_FbConvexPolygon / BM_PlainScanline: a convex 24-gon filled by
//   FillPolygon (shape Convex) against a plain scanline fill written here
//   (each row's two crossings in doubles, one std::fill per row).
//
// Wide lines clipped to a small pixmap (64 x 64): BM_FbRoundLineClipped/w/j
// draws a polyline of two segments with round caps and join j (miter: the
// caps are discs cut by the segments' ends; round: whole discs) at line
// width w, 128 or 32767. Either width covers the whole pixmap with each
// piece, so both paint the same pixels: the ratio of the two says what the
// rows a wide piece has off the pixmap cost (1 = nothing).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_screen.h"
#include "dix/client.h"
#include "dix/screen.h"
#include "fb/fb.h"
#include "fb/fbline.h"
#include "mi/mipoly.h"
#include "ratio.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

constexpr int kSize = 512;
constexpr int kLines = 1000;

using hwbench::Canvas;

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
  Canvas canvas(kSize, static_cast<int>(state.range(0)));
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
  Canvas canvas(kSize);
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

// ---- Wide lines and polygons ------------------------------------------------------
constexpr int kWide = 8;

const std::vector<xSegment>& HorizontalSegments() {
  static const std::vector<xSegment> segs = [] {
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> x(0, kSize - 1), y(kWide, kSize - kWide - 1);
    std::vector<xSegment> out;
    for (int i = 0; i < kLines; i++) {
      int16_t a = static_cast<int16_t>(x(rng)), b = static_cast<int16_t>(x(rng)), row = static_cast<int16_t>(y(rng));
      if (a > b) std::swap(a, b);
      out.push_back({a, row, static_cast<int16_t>(b + 1), row});
    }
    return out;
  }();
  return segs;
}

int64_t WidePixels(const std::vector<xSegment>& segs) {
  int64_t n = 0;
  for (const xSegment& s : segs) n += int64_t{s.x2 - s.x1} * kWide;
  return n;
}

void SetLine(Canvas& canvas, int style, int cap, int join, int width = kWide) {
  uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(style), static_cast<uint32_t>(cap),
                       static_cast<uint32_t>(join)};
  DoChangeGC(canvas.gc, GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle, values, false);
  const uint8_t dashes[] = {12, 4};
  SetDashes(canvas.gc, 0, 2, dashes);
  ValidateGC(&canvas.pixmap->drawable, canvas.gc);
}

void BM_FbWideHorizontal(benchmark::State& state) {
  Canvas canvas(kSize);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  SetLine(canvas, static_cast<int>(state.range(0)), CapButt, JoinMiter);
  std::vector<xSegment> segs = HorizontalSegments();
  for (auto _ : state) {
    canvas.gc->ops->PolySegment(&canvas.pixmap->drawable, canvas.gc, kLines, segs.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, WidePixels(segs));
}
BENCHMARK(BM_FbWideHorizontal)->Arg(LineSolid)->Arg(LineOnOffDash);

void BM_PlainRows(benchmark::State& state) {
  std::vector<uint32_t> bits(static_cast<size_t>(kSize) * kSize);
  const std::vector<xSegment>& segs = HorizontalSegments();
  for (auto _ : state) {
    for (const xSegment& s : segs)
      for (int y = s.y1 - kWide / 2; y < s.y1 - kWide / 2 + kWide; y++)
        std::fill(bits.begin() + y * kSize + s.x1, bits.begin() + y * kSize + s.x2, 0x00336699u);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(bits.data());
  CountPixels(state, WidePixels(segs));
}
BENCHMARK(BM_PlainRows);

std::vector<DDXPointRec> ConvexPolygon() {
  std::vector<DDXPointRec> pts;
  for (int i = 0; i < 24; i++) {
    const double a = i * 2 * M_PI / 24;
    pts.push_back({static_cast<int16_t>(256 + 240 * std::cos(a)), static_cast<int16_t>(256 + 240 * std::sin(a))});
  }
  return pts;
}

// The plain fill: per row, the crossings of every edge in doubles, filled
// from the leftmost rounded up to the rightmost rounded up (exclusive).
// Rows and columns are clamped to the plane.
int64_t PlainScanline(uint32_t* bits, const std::vector<DDXPointRec>& pts) {
  int ymin = pts[0].y, ymax = pts[0].y;
  for (const DDXPointRec& p : pts) {
    ymin = std::min<int>(ymin, p.y);
    ymax = std::max<int>(ymax, p.y);
  }
  int64_t n = 0;
  const size_t count = pts.size();
  for (int y = ymin; y < ymax; y++) {
    double left = 1e9, right = -1e9;
    for (size_t i = 0; i < count; i++) {
      const DDXPointRec a = pts[i], b = pts[(i + 1) % count];
      if (a.y == b.y || y < std::min(a.y, b.y) || y >= std::max(a.y, b.y)) continue;
      const double x = a.x + static_cast<double>(y - a.y) * (b.x - a.x) / (b.y - a.y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    const int xl = std::max(0, static_cast<int>(std::ceil(left)));
    const int xr = std::min(kSize, static_cast<int>(std::ceil(right)));
    if (xr <= xl || y < 0 || y >= kSize) continue;
    std::fill(bits + static_cast<size_t>(y) * kSize + xl, bits + static_cast<size_t>(y) * kSize + xr, 0x00336699u);
    n += xr - xl;
  }
  return n;
}

// The quadrilaterals of the random segments 8 wide (corners rounded).
const std::vector<std::vector<DDXPointRec>>& SlantedQuads() {
  static const std::vector<std::vector<DDXPointRec>> quads = [] {
    std::vector<std::vector<DDXPointRec>> out;
    for (const xSegment& s : Segments()) {
      const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len = std::hypot(dx, dy);
      if (len == 0) continue;
      const double ox = -dy / len * kWide / 2, oy = dx / len * kWide / 2;
      auto pt = [](double x, double y) {
        return DDXPointRec{static_cast<int16_t>(std::lround(x)), static_cast<int16_t>(std::lround(y))};
      };
      out.push_back({pt(s.x1 + ox, s.y1 + oy), pt(s.x2 + ox, s.y2 + oy), pt(s.x2 - ox, s.y2 - oy),
                     pt(s.x1 - ox, s.y1 - oy)});
    }
    return out;
  }();
  return quads;
}

int64_t SlantedPixels() {
  static const int64_t pixels = [] {
    std::vector<uint32_t> bits(static_cast<size_t>(kSize) * kSize);
    int64_t n = 0;
    for (const auto& q : SlantedQuads()) n += PlainScanline(bits.data(), q);
    return n;
  }();
  return pixels;
}

void BM_FbWideSlanted(benchmark::State& state) {
  Canvas canvas(kSize);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  SetLine(canvas, LineSolid, CapButt, JoinMiter);
  std::vector<xSegment> segs = Segments();
  for (auto _ : state) {
    canvas.gc->ops->PolySegment(&canvas.pixmap->drawable, canvas.gc, kLines, segs.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, SlantedPixels());
}
BENCHMARK(BM_FbWideSlanted);

void BM_PlainWideSlanted(benchmark::State& state) {
  std::vector<uint32_t> bits(static_cast<size_t>(kSize + 2 * kWide) * (kSize + 2 * kWide));
  for (auto _ : state) {
    for (const auto& q : SlantedQuads()) PlainScanline(bits.data(), q);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(bits.data());
  CountPixels(state, SlantedPixels());
}
BENCHMARK(BM_PlainWideSlanted);

void BM_FbConvexPolygon(benchmark::State& state) {
  Canvas canvas(kSize);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  std::vector<DDXPointRec> pts = ConvexPolygon();
  std::vector<uint32_t> scratch(static_cast<size_t>(kSize) * kSize);
  const int64_t pixels = PlainScanline(scratch.data(), pts);
  for (auto _ : state) {
    canvas.gc->ops->FillPolygon(&canvas.pixmap->drawable, canvas.gc, Convex, CoordModeOrigin,
                                static_cast<int>(pts.size()), pts.data());
    benchmark::ClobberMemory();
  }
  CountPixels(state, pixels);
}
BENCHMARK(BM_FbConvexPolygon);

void BM_PlainScanline(benchmark::State& state) {
  std::vector<uint32_t> bits(static_cast<size_t>(kSize) * kSize);
  const std::vector<DDXPointRec> pts = ConvexPolygon();
  int64_t pixels = 0;
  for (auto _ : state) {
    pixels = PlainScanline(bits.data(), pts);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(bits.data());
  CountPixels(state, pixels);
}
BENCHMARK(BM_PlainScanline);

// ---- Wide lines far larger than the pixmap --------------------------------------
constexpr int kSmall = 64;

void BM_FbRoundLineClipped(benchmark::State& state) {
  Canvas canvas(kSmall);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  SetLine(canvas, LineSolid, CapRound, static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
  DDXPointRec pts[] = {{20, 30}, {44, 34}, {40, 20}};
  for (auto _ : state) {
    canvas.gc->ops->Polylines(&canvas.pixmap->drawable, canvas.gc, CoordModeOrigin, 3, pts);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FbRoundLineClipped)->ArgsProduct({{128, 32767}, {JoinMiter, JoinRound}});

HW_SPEED_RATIO("polysegment 32bpp, one box", "BM_FbPolySegment/1", "BM_PlainBresenham", "time_per_pixel");
HW_SPEED_RATIO("polysegment 32bpp, 16 boxes", "BM_FbPolySegment/16", "BM_PlainBresenham", "time_per_pixel");
HW_SPEED_RATIO("polyline 32bpp, one box", "BM_FbPolyline", "BM_PlainBresenham", "time_per_pixel");
HW_SPEED_RATIO("wide horizontal segments, 8 wide", "BM_FbWideHorizontal/0", "BM_PlainRows", "time_per_pixel");
HW_SPEED_RATIO("wide dashed horizontal segments, 8 wide", "BM_FbWideHorizontal/1", "BM_PlainRows", "time_per_pixel");
HW_SPEED_RATIO("wide slanted segments, 8 wide", "BM_FbWideSlanted", "BM_PlainWideSlanted", "time_per_pixel");
HW_SPEED_RATIO("convex polygon", "BM_FbConvexPolygon", "BM_PlainScanline", "time_per_pixel");
HW_RATIO("round-capped mitered line 32767 wide on 64x64 / 128 wide", "BM_FbRoundLineClipped/32767/0",
         "BM_FbRoundLineClipped/128/0");
HW_RATIO("round-capped round-joined line 32767 wide on 64x64 / 128 wide", "BM_FbRoundLineClipped/32767/1",
         "BM_FbRoundLineClipped/128/1");

}  // namespace
