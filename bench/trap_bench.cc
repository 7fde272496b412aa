// Trapezoid rasterisation into alpha masks, each as a speed ratio to a
// memset of the mask's bytes (1 = as fast; the rasteriser visits every
// sample row, 15 per pixel row at 8 bits and 3 at 4, so expect well
// below 1 there):
//   - one 500x500 trapezoid with slanted edges into a8, a4 and a1 masks
//   - 400 small trapezoids (10x10, as glyph-sized shapes come) into an a8
//     mask vs memset of their boxes
//   - 500x500 triangles (two per mask) into an a8 mask
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fb/fbtrap.h"
#include "ratio.h"

namespace {

constexpr int kSize = 500;

struct Mask {
  int bpp;
  FbStride stride;
  std::vector<FbBits> words;
  explicit Mask(int bpp) : bpp(bpp), stride((kSize * bpp + 31) / 32), words(size_t(stride) * kSize) {}
  FbAlphaBox Box() { return {words.data(), stride, bpp, 0, 0, kSize, kSize}; }
  size_t Bytes() const { return words.size() * sizeof(FbBits); }
};

xFixed Px(double v) { return static_cast<xFixed>(v * 65536); }

// Nearly the whole mask, both edges slanted.
xTrapezoid BigTrapezoid() {
  return {Px(0.3), Px(kSize - 0.3), {{Px(20.4), Px(0)}, {Px(0.2), Px(kSize)}}, {{Px(kSize - 0.7), Px(0)},
                                                                                {Px(kSize - 30.1), Px(kSize)}}};
}

void Done(benchmark::State& state, const Mask& m) {
  benchmark::DoNotOptimize(m.words.data());
  benchmark::ClobberMemory();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.Bytes()));
}

void BM_Trapezoid(benchmark::State& state) {
  Mask m(int(state.range(0)));
  const xTrapezoid t = BigTrapezoid();
  for (auto _ : state) {
    std::memset(m.words.data(), 0, m.Bytes());
    fbRasterizeTrapezoidBox(m.Box(), t, 0, 0);
  }
  Done(state, m);
}
void BM_MemsetMask(benchmark::State& state) {
  Mask m(int(state.range(0)));
  for (auto _ : state) {
    std::memset(m.words.data(), 0, m.Bytes());
    std::memset(m.words.data(), 0xff, m.Bytes());
  }
  Done(state, m);
}

// Small shapes scattered over the mask.
std::vector<xTrapezoid> SmallTrapezoids() {
  std::vector<xTrapezoid> v;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(0, kSize - 12);
  for (int i = 0; i < 400; i++) {
    const double x = pos(rng), y = pos(rng);
    v.push_back({Px(y), Px(y + 10), {{Px(x + 1.5), Px(y)}, {Px(x), Px(y + 10)}}, {{Px(x + 9), Px(y)},
                                                                                  {Px(x + 10.5), Px(y + 10)}}});
  }
  return v;
}
void BM_SmallTrapezoids(benchmark::State& state) {
  Mask m(8);
  const std::vector<xTrapezoid> traps = SmallTrapezoids();
  for (auto _ : state) {
    std::memset(m.words.data(), 0, m.Bytes());
    for (const xTrapezoid& t : traps) fbRasterizeTrapezoidBox(m.Box(), t, 0, 0);
  }
  Done(state, m);
}
void BM_MemsetSmallBoxes(benchmark::State& state) {
  Mask m(8);
  const std::vector<xTrapezoid> traps = SmallTrapezoids();
  for (auto _ : state) {
    std::memset(m.words.data(), 0, m.Bytes());
    for (const xTrapezoid& t : traps) {
      auto* row = reinterpret_cast<uint8_t*>(m.words.data()) + size_t(t.top >> 16) * m.stride * 4;
      for (int y = 0; y < 11; y++, row += m.stride * 4) std::memset(row + (t.left.p2.x >> 16), 0xff, 11);
    }
  }
  Done(state, m);
}

void BM_Triangles(benchmark::State& state) {
  Mask m(8);
  const xTriangle tris[] = {{{Px(0.5), Px(0.5)}, {Px(kSize - 0.5), Px(3.5)}, {Px(2.5), Px(kSize - 0.5)}},
                            {{Px(kSize - 0.5), Px(3.5)}, {Px(kSize - 0.5), Px(kSize - 0.5)}, {Px(2.5), Px(kSize - 0.5)}}};
  for (auto _ : state) {
    std::memset(m.words.data(), 0, m.Bytes());
    for (const xTriangle& t : tris) fbAddTriangleBox(m.Box(), t, 0, 0);
  }
  Done(state, m);
}

}  // namespace

BENCHMARK(BM_Trapezoid)->Arg(8)->Arg(4)->Arg(1);
BENCHMARK(BM_MemsetMask)->Arg(8)->Arg(4)->Arg(1);
BENCHMARK(BM_SmallTrapezoids);
BENCHMARK(BM_MemsetSmallBoxes);
BENCHMARK(BM_Triangles);

HW_SPEED_RATIO("500x500 trapezoid into a8 vs memset of the mask", "BM_Trapezoid/8", "BM_MemsetMask/8");
HW_SPEED_RATIO("500x500 trapezoid into a4 vs memset of the mask", "BM_Trapezoid/4", "BM_MemsetMask/4");
HW_SPEED_RATIO("500x500 trapezoid into a1 vs memset of the mask", "BM_Trapezoid/1", "BM_MemsetMask/1");
HW_SPEED_RATIO("400 10x10 trapezoids into a8 vs memset of their boxes", "BM_SmallTrapezoids", "BM_MemsetSmallBoxes");
HW_SPEED_RATIO("two triangles covering a 500x500 a8 mask vs memset of the mask", "BM_Triangles", "BM_MemsetMask/8");
