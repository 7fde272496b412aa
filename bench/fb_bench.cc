// The framebuffer's inner loops on a 1024x768 frame, each as a speed ratio
// to the plain memory operation that moves the same bytes (1 = as fast):
//   - 32-bpp solid fill            vs memset      (aim: >= 0.9)
//   - 100x100 solid rectangles through PolyFillRectangle (32 bpp) and the
//     solid loop (8 bpp) vs memset of each rectangle row (aim: >= 0.9)
//   - aligned 32-bpp copy          vs memcpy      (aim: >= 0.8)
//   - 8-bpp copy shifted by 1 pixel vs memmove (each row's bytes)
//   - overlapping scroll up by 1 row vs memmove of the frame
//   - 1-bit expansion to 32 bpp    vs a plain "if bit then store" loop
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_screen.h"
#include "fb/fb.h"
#include "ratio.h"

namespace {

constexpr int kW = 1024, kH = 768;

std::vector<FbBits> Frame(int bpp) {
  std::vector<FbBits> v(size_t(kW) * bpp / 32 * kH + 1);
  std::mt19937 rng(1);
  for (FbBits& w : v) w = FbBits(rng());
  return v;
}

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_SolidFill32(benchmark::State& state) {
  std::vector<FbBits> dst = Frame(32);
  for (auto _ : state) {
    fbSolid(dst.data(), kW, 0, 32, kW * 32, kH, 0, 0x336699);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW) * kH * 4);
}
void BM_Memset(benchmark::State& state) {
  std::vector<FbBits> dst = Frame(32);
  for (auto _ : state) {
    std::memset(dst.data(), 0x33, size_t(kW) * kH * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW) * kH * 4);
}

// Rectangles of 100x100 pixels scattered over a frame, at every alignment
// of their left edge.
constexpr int kRectSize = 100, kRects = 64, kRectFrame = 1024;
std::vector<xRectangle> ScatteredRects() {
  std::vector<xRectangle> v;
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> pos(0, kRectFrame - kRectSize);
  for (int i = 0; i < kRects; i++)
    v.push_back({int16_t(pos(rng)), int16_t(pos(rng)), uint16_t(kRectSize), uint16_t(kRectSize)});
  return v;
}
void SetRectBytes(benchmark::State& state, int bpp) {
  SetBytes(state, size_t(kRects) * kRectSize * kRectSize * bpp / 8);
}

void BM_FillRects32(benchmark::State& state) {
  hwbench::Canvas canvas(kRectFrame);
  if (!canvas.gc) {
    state.SkipWithError("no screen");
    return;
  }
  std::vector<xRectangle> rects = ScatteredRects();
  for (auto _ : state) {
    canvas.gc->ops->PolyFillRect(&canvas.pixmap->drawable, canvas.gc, kRects, rects.data());
    benchmark::ClobberMemory();
  }
  SetRectBytes(state, 32);
}
void BM_FillRects8(benchmark::State& state) {
  std::vector<FbBits> dst(size_t(kRectFrame) * kRectFrame / 4);
  const std::vector<xRectangle> rects = ScatteredRects();
  const int stride = kRectFrame / 4;
  for (auto _ : state) {
    for (const xRectangle& r : rects)
      fbSolid(dst.data() + size_t(r.y) * stride, stride, r.x * 8, 8, kRectSize * 8, kRectSize, 0, 0x33333333);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetRectBytes(state, 8);
}
// memset of every row of the same rectangles in a frame of bpp bits.
void MemsetRects(benchmark::State& state, int bpp) {
  const size_t rowBytes = size_t(kRectFrame) * bpp / 8;
  std::vector<unsigned char> dst(rowBytes * kRectFrame);
  const std::vector<xRectangle> rects = ScatteredRects();
  // The C library's memset, not the compiler's inline expansion for a
  // known size.
  size_t bytes = size_t(kRectSize) * bpp / 8;
  benchmark::DoNotOptimize(bytes);
  for (auto _ : state) {
    for (const xRectangle& r : rects)
      for (int y = r.y; y < r.y + kRectSize; y++)
        std::memset(dst.data() + size_t(y) * rowBytes + size_t(r.x) * bpp / 8, 0x33, bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetRectBytes(state, bpp);
}
void BM_MemsetRects32(benchmark::State& state) { MemsetRects(state, 32); }
void BM_MemsetRects8(benchmark::State& state) { MemsetRects(state, 8); }

void BM_CopyAligned32(benchmark::State& state) {
  std::vector<FbBits> src = Frame(32), dst = Frame(32);
  for (auto _ : state) {
    fbBlt(src.data(), kW, 0, dst.data(), kW, 0, kW * 32, kH, GXcopy, FbAllOnes, 32, false, false);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW) * kH * 4);
}
void BM_Memcpy(benchmark::State& state) {
  std::vector<FbBits> src = Frame(32), dst = Frame(32);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), size_t(kW) * kH * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW) * kH * 4);
}

// 8 bpp, source one pixel to the right of the destination: every word is
// assembled from two source words.
void BM_CopyShifted8(benchmark::State& state) {
  std::vector<FbBits> src = Frame(8), dst = Frame(8);
  const int stride = kW / 4;
  for (auto _ : state) {
    fbBlt(src.data(), stride, 8, dst.data(), stride, 0, (kW - 1) * 8, kH, GXcopy, FbAllOnes, 8, false, false);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW - 1) * kH);
}
void BM_MemmoveRows8(benchmark::State& state) {
  std::vector<FbBits> src = Frame(8), dst = Frame(8);
  const int stride = kW / 4;
  for (auto _ : state) {
    for (int y = 0; y < kH; y++)
      std::memmove(reinterpret_cast<char*>(dst.data() + size_t(y) * stride),
                   reinterpret_cast<const char*>(src.data() + size_t(y) * stride) + 1, kW - 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW - 1) * kH);
}

// Scrolling a 32-bpp frame up by one row within itself.
void BM_Scroll32(benchmark::State& state) {
  std::vector<FbBits> f = Frame(32);
  for (auto _ : state) {
    fbBlt(f.data() + kW, kW, 0, f.data(), kW, 0, kW * 32, kH - 1, GXcopy, FbAllOnes, 32, false, false);
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW) * (kH - 1) * 4);
}
void BM_MemmoveScroll(benchmark::State& state) {
  std::vector<FbBits> f = Frame(32);
  for (auto _ : state) {
    std::memmove(f.data(), f.data() + kW, size_t(kW) * (kH - 1) * 4);
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW) * (kH - 1) * 4);
}

// A 1-bit 1024x768 image expanded to 32-bpp pixels, foreground and
// background (copy mode).
void BM_ExpandOne32(benchmark::State& state) {
  std::vector<FbBits> src = Frame(1), dst = Frame(32);
  for (auto _ : state) {
    fbBltOne(src.data(), kW / 32, 0, dst.data(), kW, 0, 32, kW * 32, kH, 0, 0xffffff, 0, 0x000000);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW) * kH * 4);
}
void BM_PlainExpand32(benchmark::State& state) {
  std::vector<FbBits> src = Frame(1), dst = Frame(32);
  for (auto _ : state) {
    FbBits* d = dst.data();
    const FbBits* s = src.data();
    for (int y = 0; y < kH; y++, s += kW / 32, d += kW)
      for (int x = 0; x < kW; x++) d[x] = (s[x >> 5] >> (x & 31)) & 1 ? 0xffffff : 0x000000;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, size_t(kW) * kH * 4);
}

}  // namespace

BENCHMARK(BM_SolidFill32);
BENCHMARK(BM_Memset);
BENCHMARK(BM_FillRects32);
BENCHMARK(BM_MemsetRects32);
BENCHMARK(BM_FillRects8);
BENCHMARK(BM_MemsetRects8);
BENCHMARK(BM_CopyAligned32);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_CopyShifted8);
BENCHMARK(BM_MemmoveRows8);
BENCHMARK(BM_Scroll32);
BENCHMARK(BM_MemmoveScroll);
BENCHMARK(BM_ExpandOne32);
BENCHMARK(BM_PlainExpand32);

HW_SPEED_RATIO("32-bpp solid fill of 1024x768 vs memset (aim >= 0.9)", "BM_SolidFill32", "BM_Memset");
HW_SPEED_RATIO("100x100 32-bpp rectangles (PolyFillRectangle) vs memset of their rows (aim >= 0.9)", "BM_FillRects32",
               "BM_MemsetRects32");
HW_SPEED_RATIO("100x100 8-bpp solid rectangles vs memset of their rows (aim >= 0.9)", "BM_FillRects8",
               "BM_MemsetRects8");
HW_SPEED_RATIO("aligned 32-bpp copy of 1024x768 vs memcpy (aim >= 0.8)", "BM_CopyAligned32", "BM_Memcpy");
HW_SPEED_RATIO("8-bpp copy shifted by a pixel vs memmove of each row", "BM_CopyShifted8", "BM_MemmoveRows8");
HW_SPEED_RATIO("32-bpp scroll up by a row (overlapping) vs memmove", "BM_Scroll32", "BM_MemmoveScroll");
HW_SPEED_RATIO("1-bit to 32-bpp expansion vs a plain if-bit-then-store loop", "BM_ExpandOne32", "BM_PlainExpand32");
