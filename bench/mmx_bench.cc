// The MMX paths against the plain ones at 500x500, in the same run: each
// MMX composite path as a speed ratio to the path fbComposite takes without
// MMX for the same request (a plain fast path, or the general engine where
// there is none), and the MMX solid fill to the plain one at 32 and 16 bits
// per pixel. Above 1: the MMX path is that much faster.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fb/fb.h"
#include "fb/fbmmx.h"
#include "fb/fbpict.h"
#include "ratio.h"
#include "windows/drawing/pixmap.h"

namespace {

constexpr int kSize = 500;
constexpr uint8_t kOver = 3, kAdd = 12;

// A kSize x kSize picture (1 x 1 repeating for a solid) over memory of its
// own. Pixels come in runs of 16 of one kind: transparent, opaque, partly
// covered (premultiplied; colour words of the self-masked source are
// not).
struct BenchPicture {
  BenchPicture(uint32_t format, bool solid, unsigned seed, bool componentAlpha = false) {
    const int size = solid ? 1 : kSize, bpp = static_cast<int>(PictCodeBpp(format));
    const int stride = (size * bpp + 31) / 32;
    words.resize(static_cast<size_t>(stride) * size);
    std::mt19937 rng(seed);
    uint32_t kind = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i % 16 == 0) kind = rng() % 3;
      const uint32_t a = kind == 0 ? 0 : kind == 1 ? 0xff : rng() % 256;
      const uint32_t c = a ? static_cast<uint32_t>(rng()) % (a + 1) : 0;
      words[i] = bpp == 32 ? (a << 24 | c * 0x010101u) : bpp == 16 ? static_cast<uint32_t>(rng()) : a * 0x01010101u;
    }
    if (solid) words[0] = 0xc0406080;
    pixmap.drawable.type = DRAWABLE_PIXMAP;
    pixmap.drawable.bitsPerPixel = static_cast<uint8_t>(bpp);
    pixmap.drawable.depth = static_cast<uint8_t>(PictCodeA(format) || bpp != 32 ? bpp : 24);
    pixmap.drawable.width = pixmap.drawable.height = static_cast<uint16_t>(size);
    pixmap.refcnt = 1;
    pixmap.devKind = stride * 4;
    pixmap.devPrivate.ptr = words.data();
    picture.pDrawable = &pixmap.drawable;
    picture.pFormat = &pictFormat;
    picture.format = format;
    picture.repeat = solid;
    picture.componentAlpha = componentAlpha;
  }

  std::vector<FbBits> words;
  PixmapRec pixmap{};
  PictFormatRec pictFormat{};
  PictureRec picture{};
};

struct Request {
  const char* name;
  FbCompositeFunc mmx;
  uint8_t op;
  uint32_t src, mask, dst;  // mask 0: none; mask == src with selfMasked
  bool solid, componentAlpha, selfMasked;
};

const Request kRequests[] = {
    {"Solid_nx8888", fbCompositeSolid_nx8888mmx, kOver, PICT_a8r8g8b8, 0, PICT_a8r8g8b8, true, false, false},
    {"Solid_nx0565", fbCompositeSolid_nx0565mmx, kOver, PICT_a8r8g8b8, 0, PICT_r5g6b5, true, false, false},
    {"SolidMask_nx8x8888", fbCompositeSolidMask_nx8x8888mmx, kOver, PICT_a8r8g8b8, PICT_a8, PICT_x8r8g8b8, true, false,
     false},
    {"SolidMask_nx8x0565", fbCompositeSolidMask_nx8x0565mmx, kOver, PICT_a8r8g8b8, PICT_a8, PICT_r5g6b5, true, false,
     false},
    {"SolidMask_nx8888x8888C", fbCompositeSolidMask_nx8888x8888Cmmx, kOver, PICT_a8r8g8b8, PICT_a8r8g8b8, PICT_a8r8g8b8,
     true, true, false},
    {"SolidMask_nx8888x0565C", fbCompositeSolidMask_nx8888x0565Cmmx, kOver, PICT_a8r8g8b8, PICT_a8r8g8b8, PICT_r5g6b5,
     true, true, false},
    {"Src_8888RevNPx8888", fbCompositeSrc_8888RevNPx8888mmx, kOver, PICT_x8b8g8r8, PICT_a8r8g8b8, PICT_a8r8g8b8, false,
     false, true},
    {"Src_8888RevNPx0565", fbCompositeSrc_8888RevNPx0565mmx, kOver, PICT_x8b8g8r8, PICT_a8r8g8b8, PICT_r5g6b5, false,
     false, true},
    {"SrcAdd_8000x8000", fbCompositeSrcAdd_8000x8000mmx, kAdd, PICT_a8, 0, PICT_a8, false, false, false},
    {"SrcAdd_8888x8888", fbCompositeSrcAdd_8888x8888mmx, kAdd, PICT_a8r8g8b8, 0, PICT_a8r8g8b8, false, false, false},
};

// The request drawn by its MMX path, or by the function fbComposite chooses
// without MMX. Two destinations taken in turn, so that every pass changes
// pixels.
void Composite(benchmark::State& state, const Request& r, bool mmx) {
  BenchPicture src(r.src, r.solid, 2), ownMask(r.mask ? r.mask : PICT_a8, false, 3, r.componentAlpha);
  BenchPicture dstA(r.dst, false, 4), dstB(r.dst, false, 5);
  PictureRec selfMask = src.picture;
  selfMask.format = r.mask;
  PicturePtr mask = !r.mask ? nullptr : r.selfMasked ? &selfMask : &ownMask.picture;
  fbForceNoMMX = true;
  const FbCompositeFunc f = mmx ? r.mmx : fbChooseComposite(r.op, &src.picture, mask, &dstA.picture, r.selfMasked).func;
  fbForceNoMMX = false;
  bool first = true;
  for (auto _ : state) {
    f(r.op, &src.picture, mask, first ? &dstA.picture : &dstB.picture, 0, 0, 0, 0, 0, 0, kSize, kSize);
    first = !first;
    benchmark::ClobberMemory();
  }
  state.SetLabel(mmx ? "mmx" : "plain");
}

// The solid fill of the whole picture, by the MMX route or the plain one.
void Fill(benchmark::State& state, uint32_t format, bool mmx) {
  BenchPicture dst(format, false, 6);
  DrawablePtr drawable = &dst.pixmap.drawable;
  const FbDrawableBits d = fbGetDrawable(drawable);
  FbBits value = 0x12345678;
  for (auto _ : state) {
    value ^= 0x01010101;  // a new value every pass
    const FbBits v = d.bpp == 16 ? (value & 0xffff) * 0x10001u : value;
    if (mmx)
      fbSolidFillmmx(drawable, 0, 0, kSize, kSize, v);
    else
      fbSolid(d.bits, d.stride, 0, d.bpp, kSize * d.bpp, kSize, 0, v);
    benchmark::ClobberMemory();
  }
}

// Each pair registered as two benchmarks and the ratio of their speeds.
bool RegisterAll() {
  for (const Request& r : kRequests) {
    const std::string mmx = std::string("BM_Mmx_") + r.name, plain = std::string("BM_Plain_") + r.name;
    benchmark::RegisterBenchmark(mmx.c_str(), [&r](benchmark::State& s) { Composite(s, r, true); });
    benchmark::RegisterBenchmark(plain.c_str(), [&r](benchmark::State& s) { Composite(s, r, false); });
    hwbench::RegisterSpeedRatio(std::string("MMX ") + r.name + " at 500x500 vs the plain choice", mmx, plain);
  }
  for (uint32_t format : {PICT_a8r8g8b8, PICT_r5g6b5}) {
    const std::string bpp = std::to_string(PictCodeBpp(format));
    const std::string mmx = "BM_MmxFill" + bpp, plain = "BM_PlainFill" + bpp;
    benchmark::RegisterBenchmark(mmx.c_str(), [format](benchmark::State& s) { Fill(s, format, true); });
    benchmark::RegisterBenchmark(plain.c_str(), [format](benchmark::State& s) { Fill(s, format, false); });
    hwbench::RegisterSpeedRatio("MMX solid fill at " + bpp + " bpp, 500x500 vs fbSolid", mmx, plain);
  }
  return true;
}
const bool kRegistered = RegisterAll();

}  // namespace
