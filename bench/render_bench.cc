// Render compositing through the screen's Composite at 500x500, on
// pictures of the in-process screen, a row for each common operator and
// format pair with a fast path: Over and Src of solid colours (through an a8
// mask and without one), Src copies and conversions between 8888, x888 and
// 565, Over of 8888, x888 and 565 sources, and Add of a8 and 8888. Each is
// a speed ratio to memcpy of the destination's bytes (1 = as fast; the goal
// is >= 0.5) and to the general engine forced through its test seam on the
// same request (above 1: the chosen path is that much faster).
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_screen.h"
#include "fb/fbpict.h"
#include "ratio.h"

namespace {

constexpr int kSize = 500;

// A picture over a new pixmap of the in-process screen, filled with random
// premultiplied pixels in runs of one kind (transparent, opaque, partly
// covered), as pictures have areas of one kind.
struct BenchPicture {
  PixmapPtr pixmap = nullptr;
  PicturePtr picture = nullptr;

  BenchPicture(int width, int height, int depth, uint32_t code, unsigned seed = 1, bool repeat = false) {
    ScreenPtr screen = hwbench::InProcessScreen();
    if (!screen) return;
    pixmap = screen->CreatePixmap(screen, width, height, depth);
    if (!pixmap) return;
    int error = 0;
    const XID values[] = {repeat};
    picture = CreatePicture(0, &pixmap->drawable, PictureMatchFormat(screen, depth, code), CPRepeat, values,
                            serverClient, &error);
    if (!picture) return;
    std::mt19937 rng(seed);
    uint32_t kind = 0;
    auto* bytes = static_cast<uint8_t*>(pixmap->devPrivate.ptr);
    const int bpp = pixmap->drawable.bitsPerPixel;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = bytes + static_cast<size_t>(y) * pixmap->devKind;
      for (int x = 0; x < width; ++x) {
        if (x % 16 == 0) kind = rng() % 3;
        const uint32_t a = kind == 0 ? 0 : kind == 1 ? 0xff : rng() % 256;
        const uint32_t c = a ? static_cast<uint32_t>(rng()) % (a + 1) : 0;
        const uint32_t pixel = bpp == 32 ? (a << 24 | c * 0x010101u) : bpp == 16 ? rng() : a;
        std::memcpy(row + static_cast<size_t>(x) * bpp / 8, &pixel, static_cast<size_t>(bpp / 8));
      }
    }
  }
  ~BenchPicture() {
    if (picture) FreePicture(picture, 0);
    if (pixmap) pixmap->drawable.pScreen->DestroyPixmap(pixmap);
  }
  BenchPicture(const BenchPicture&) = delete;
  BenchPicture& operator=(const BenchPicture&) = delete;
  size_t Bytes() const { return static_cast<size_t>(pixmap->devKind) * pixmap->drawable.height; }
};

struct Request {
  uint8_t op;
  uint32_t src;
  int srcDepth;
  bool solid;     // a repeating 1 x 1 source
  uint32_t mask;  // 0: none
  uint32_t dst;
  int dstDepth;
};

// Two masks (or sources) taken in turn, so that every pass changes the
// destination (a pixel whose result equals what is there is not written).
void Composite(benchmark::State& state, const Request& r, bool general) {
  const int srcSize = r.solid ? 1 : kSize;
  BenchPicture srcA(srcSize, srcSize, r.srcDepth, r.src, 2, r.solid), srcB(srcSize, srcSize, r.srcDepth, r.src, 3,
                                                                          r.solid);
  BenchPicture maskA(kSize, kSize, 8, r.mask ? r.mask : PICT_a8, 4), maskB(kSize, kSize, 8, r.mask ? r.mask : PICT_a8, 5);
  BenchPicture dst(kSize, kSize, r.dstDepth, r.dst);
  if (!srcA.picture || !srcB.picture || !maskA.picture || !maskB.picture || !dst.picture) {
    state.SkipWithError("no pictures");
    return;
  }
  if (r.solid) {
    // Solid colours that both do work, an opaque one and a translucent one:
    // a random pixel may be clear, which leaves the destination alone at once.
    const uint32_t colours[] = {0xff3366ccu, 0x80402010u};
    BenchPicture* solids[] = {&srcA, &srcB};
    for (int i = 0; i < 2; i++) std::memcpy(solids[i]->pixmap->devPrivate.ptr, &colours[i], sizeof colours[i]);
  }
  fbCompositeForceGeneral = general;
  bool first = true;
  for (auto _ : state) {
    PicturePtr src = (first ? srcA : srcB).picture;
    PicturePtr mask = r.mask ? (first ? maskA : maskB).picture : nullptr;
    first = !first;
    CompositePicture(r.op, src, mask, dst.picture, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::ClobberMemory();
  }
  fbCompositeForceGeneral = false;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dst.Bytes()));
}

void Memcpy(benchmark::State& state, int depth, uint32_t code) {
  BenchPicture src(kSize, kSize, depth, code), dst(kSize, kSize, depth, code);
  if (!src.picture || !dst.picture) {
    state.SkipWithError("no pictures");
    return;
  }
  for (auto _ : state) {
    std::memcpy(dst.pixmap->devPrivate.ptr, src.pixmap->devPrivate.ptr, dst.Bytes());
    benchmark::DoNotOptimize(dst.pixmap->devPrivate.ptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dst.Bytes()));
}

void BM_Memcpy8888(benchmark::State& state) { Memcpy(state, 32, PICT_a8r8g8b8); }
void BM_Memcpy0565(benchmark::State& state) { Memcpy(state, 16, PICT_r5g6b5); }
void BM_MemcpyA8(benchmark::State& state) { Memcpy(state, 8, PICT_a8); }

// The rows: a name for the benchmark, a label for its figures, the request.
struct Row {
  const char* bm;
  const char* what;
  Request r;
};
constexpr uint32_t kNoMask = 0;
const Row kRows[] = {
    {"BM_OverSolidA8x8888", "Over solid + a8 mask -> 8888", {PictOpOver, PICT_a8r8g8b8, 32, true, PICT_a8, PICT_a8r8g8b8, 32}},
    {"BM_OverSolidA8x0888", "Over solid + a8 mask -> x888", {PictOpOver, PICT_a8r8g8b8, 32, true, PICT_a8, PICT_x8r8g8b8, 24}},
    {"BM_OverSolidA8x0565", "Over solid + a8 mask -> 0565", {PictOpOver, PICT_a8r8g8b8, 32, true, PICT_a8, PICT_r5g6b5, 16}},
    {"BM_OverSolidx8888", "Over solid -> 8888", {PictOpOver, PICT_a8r8g8b8, 32, true, kNoMask, PICT_a8r8g8b8, 32}},
    {"BM_OverSolidx0565", "Over solid -> 0565", {PictOpOver, PICT_a8r8g8b8, 32, true, kNoMask, PICT_r5g6b5, 16}},
    {"BM_SrcSolidx8888", "Src solid -> 8888", {PictOpSrc, PICT_a8r8g8b8, 32, true, kNoMask, PICT_a8r8g8b8, 32}},
    {"BM_SrcSolidx0565", "Src solid -> 0565", {PictOpSrc, PICT_a8r8g8b8, 32, true, kNoMask, PICT_r5g6b5, 16}},
    {"BM_SrcSolidxA8", "Src solid -> a8", {PictOpSrc, PICT_a8r8g8b8, 32, true, kNoMask, PICT_a8, 8}},
    {"BM_Src8888", "Src 8888 -> 8888", {PictOpSrc, PICT_a8r8g8b8, 32, false, kNoMask, PICT_a8r8g8b8, 32}},
    {"BM_Src8888x0888", "Src 8888 -> x888", {PictOpSrc, PICT_a8r8g8b8, 32, false, kNoMask, PICT_x8r8g8b8, 24}},
    {"BM_Src8888x0565", "Src 8888 -> 0565", {PictOpSrc, PICT_a8r8g8b8, 32, false, kNoMask, PICT_r5g6b5, 16}},
    {"BM_Src0888x8888", "Src x888 -> 8888", {PictOpSrc, PICT_x8r8g8b8, 24, false, kNoMask, PICT_a8r8g8b8, 32}},
    {"BM_Src0888x0565", "Src x888 -> 0565", {PictOpSrc, PICT_x8r8g8b8, 24, false, kNoMask, PICT_r5g6b5, 16}},
    {"BM_Src0565", "Src 0565 -> 0565", {PictOpSrc, PICT_r5g6b5, 16, false, kNoMask, PICT_r5g6b5, 16}},
    {"BM_Src0565x8888", "Src 0565 -> 8888", {PictOpSrc, PICT_r5g6b5, 16, false, kNoMask, PICT_a8r8g8b8, 32}},
    {"BM_SrcA8", "Src a8 -> a8", {PictOpSrc, PICT_a8, 8, false, kNoMask, PICT_a8, 8}},
    {"BM_Over8888", "Over 8888 -> 8888", {PictOpOver, PICT_a8r8g8b8, 32, false, kNoMask, PICT_a8r8g8b8, 32}},
    {"BM_Over8888x0888", "Over 8888 -> x888", {PictOpOver, PICT_a8r8g8b8, 32, false, kNoMask, PICT_x8r8g8b8, 24}},
    {"BM_Over8888x0565", "Over 8888 -> 0565", {PictOpOver, PICT_a8r8g8b8, 32, false, kNoMask, PICT_r5g6b5, 16}},
    {"BM_Over0888", "Over x888 -> x888", {PictOpOver, PICT_x8r8g8b8, 24, false, kNoMask, PICT_x8r8g8b8, 24}},
    {"BM_Over0888x0565", "Over x888 -> 0565", {PictOpOver, PICT_x8r8g8b8, 24, false, kNoMask, PICT_r5g6b5, 16}},
    {"BM_Over0565x0888", "Over 0565 -> x888", {PictOpOver, PICT_r5g6b5, 16, false, kNoMask, PICT_x8r8g8b8, 24}},
    {"BM_AddA8", "Add a8 -> a8", {PictOpAdd, PICT_a8, 8, false, kNoMask, PICT_a8, 8}},
    {"BM_Add8888", "Add 8888 -> 8888", {PictOpAdd, PICT_a8r8g8b8, 32, false, kNoMask, PICT_a8r8g8b8, 32}},
};

const char* MemcpyOf(const Request& r) {
  return r.dstDepth == 8 ? "BM_MemcpyA8" : r.dstDepth == 16 ? "BM_Memcpy0565" : "BM_Memcpy8888";
}

}  // namespace

BENCHMARK(BM_Memcpy8888);
BENCHMARK(BM_Memcpy0565);
BENCHMARK(BM_MemcpyA8);

// Each request's speed against memcpy of its destination, against the
// general engine on the same request, and the general engine's own.
// Argument 0: the path the request chooses; 1: the general engine forced.
const bool kRatios = [] {
  for (const Row& row : kRows) {
    const Request r = row.r;
    benchmark::RegisterBenchmark(row.bm, [r](benchmark::State& state) { Composite(state, r, state.range(0)); })
        ->Arg(0)
        ->Arg(1);
    const std::string what = row.what, chosen = std::string(row.bm) + "/0", general = std::string(row.bm) + "/1";
    hwbench::RegisterSpeedRatio(what + " at 500x500 vs memcpy of the destination", chosen, MemcpyOf(r));
    hwbench::RegisterSpeedRatio(what + " at 500x500 vs the general engine on the same request", chosen, general);
    hwbench::RegisterSpeedRatio(what + " at 500x500, general engine forced, vs memcpy of the destination", general,
                                MemcpyOf(r));
  }
  return true;
}();
