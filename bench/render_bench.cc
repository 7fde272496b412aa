// Render compositing through the general engine at 500x500, each as a speed
// ratio to memcpy of the destination's bytes (1 = as fast):
//   - Src   a8r8g8b8 -> a8r8g8b8
//   - Over  a8r8g8b8 -> a8r8g8b8 (a mix of opaque, clear and partial pixels)
//   - Add   a8 -> a8
// The fast paths are to reach >= 0.5; the general engine is their
// reference and the baseline they are compared with.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fb/fbcompose.h"
#include "ratio.h"
#include "windows/drawing/pixmap.h"

namespace {

constexpr int kSize = 500;
constexpr uint8_t kSrc = 1, kOver = 3, kAdd = 12;

// A kSize x kSize picture over memory of its own, filled with random
// premultiplied pixels: transparent, opaque and partly covered runs, a
// third each.
struct BenchPicture {
  explicit BenchPicture(uint32_t format, unsigned seed = 1) {
    const int bpp = static_cast<int>(PictCodeBpp(format));
    const int stride = (kSize * bpp + 31) / 32;
    words.resize(static_cast<size_t>(stride) * kSize);
    std::mt19937 rng(seed);
    // Runs of 16 words of one kind, as pictures have areas of one kind.
    uint32_t kind = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i % 16 == 0) kind = rng() % 3;
      const uint32_t a = kind == 0 ? 0 : kind == 1 ? 0xff : rng() % 256;
      const uint32_t c = a ? static_cast<uint32_t>(rng()) % (a + 1) : 0;
      words[i] = bpp == 32 ? (a << 24 | c * 0x010101u) : a * 0x01010101u;
    }
    pixmap.drawable.type = DRAWABLE_PIXMAP;
    pixmap.drawable.bitsPerPixel = static_cast<uint8_t>(bpp);
    pixmap.drawable.depth = static_cast<uint8_t>(bpp);
    pixmap.drawable.width = pixmap.drawable.height = kSize;
    pixmap.refcnt = 1;
    pixmap.devKind = stride * 4;
    pixmap.devPrivate.ptr = words.data();
    picture.pDrawable = &pixmap.drawable;
    picture.pFormat = &pictFormat;
    picture.format = format;
  }
  size_t Bytes() const { return words.size() * sizeof(FbBits); }

  std::vector<FbBits> words;
  PixmapRec pixmap{};
  PictFormatRec pictFormat{};
  PictureRec picture{};
};

// Two sources taken in turn, so that every pass changes the destination
// (a pixel whose result equals what is there is not written again).
void Composite(benchmark::State& state, uint8_t op, uint32_t srcFormat, uint32_t dstFormat) {
  BenchPicture a(srcFormat, 2), b(srcFormat, 3), dst(dstFormat);
  bool first = true;
  for (auto _ : state) {
    BenchPicture& src = first ? a : b;
    first = !first;
    fbCompositeGeneral(op, &src.picture, nullptr, &dst.picture, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dst.Bytes()));
}

void Memcpy(benchmark::State& state, uint32_t dstFormat) {
  BenchPicture src(dstFormat), dst(dstFormat);
  for (auto _ : state) {
    std::memcpy(dst.words.data(), src.words.data(), dst.Bytes());
    benchmark::DoNotOptimize(dst.words.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dst.Bytes()));
}

void BM_GeneralSrc8888(benchmark::State& state) { Composite(state, kSrc, PICT_a8r8g8b8, PICT_a8r8g8b8); }
void BM_GeneralOver8888(benchmark::State& state) { Composite(state, kOver, PICT_a8r8g8b8, PICT_a8r8g8b8); }
void BM_GeneralAddA8(benchmark::State& state) { Composite(state, kAdd, PICT_a8, PICT_a8); }
void BM_Memcpy8888(benchmark::State& state) { Memcpy(state, PICT_a8r8g8b8); }
void BM_MemcpyA8(benchmark::State& state) { Memcpy(state, PICT_a8); }

}  // namespace

BENCHMARK(BM_GeneralSrc8888);
BENCHMARK(BM_GeneralOver8888);
BENCHMARK(BM_GeneralAddA8);
BENCHMARK(BM_Memcpy8888);
BENCHMARK(BM_MemcpyA8);

HW_SPEED_RATIO("general engine: Src 8888 -> 8888 at 500x500 vs memcpy of the destination", "BM_GeneralSrc8888",
               "BM_Memcpy8888");
HW_SPEED_RATIO("general engine: Over 8888 -> 8888 at 500x500 vs memcpy of the destination", "BM_GeneralOver8888",
               "BM_Memcpy8888");
HW_SPEED_RATIO("general engine: Add a8 -> a8 at 500x500 vs memcpy of the destination", "BM_GeneralAddA8",
               "BM_MemcpyA8");
