// The MMX routines. A pixel in a register is unpacked to four 16-bit lanes
// (blue in lane 0, then green, red, alpha), so that a product of two
// channels fits its lane; results are packed back to bytes with unsigned
// saturation. Rows run in three phases: single pixels up to an 8-byte
// aligned destination address, then 64-bit groups (two 32-bit pixels, four
// 565 pixels or eight bytes), then the remaining pixels singly. Every
// routine clears the MMX state before it returns, as the floating-point
// code after it needs.
#include "fb/fbmmx.h"

#include <cstddef>
#include <cstring>

#include "fb/fb.h"
#include "fb/fbaccess.h"

#if defined(__MMX__)
#define FB_MMX_CODE 1
#include <cpuid.h>
#include <mmintrin.h>
#include <x86intrin.h>
#else
#define FB_MMX_CODE 0
#endif

bool fbForceNoMMX = false;

bool fbProbeMMX(const FbCpuProbe& cpu) {
  constexpr uint64_t kIdBit = 0x200000;
  constexpr uint32_t kMmxBit = 0x800000;
  const uint64_t flags = cpu.readFlags();
  cpu.writeFlags(flags ^ kIdBit);
  const bool hasCpuid = ((cpu.readFlags() ^ flags) & kIdBit) != 0;
  cpu.writeFlags(flags);
  return hasCpuid && (cpu.cpuidLeaf1Edx() & kMmxBit) != 0;
}

namespace {

// A drawable's pixels as rows from (x, y) in drawing coordinates (at 8
// bits per pixel or more).
class Raster {
 public:
  Raster() = default;  // no pixels: every row is null
  Raster(DrawablePtr drawable, int x, int y) {
    const FbDrawableBits d = fbGetDrawable(drawable);
    bpp = d.bpp;
    stride_ = static_cast<ptrdiff_t>(d.stride) * static_cast<ptrdiff_t>(sizeof(FbBits));
    first_ = reinterpret_cast<unsigned char*>(d.bits + static_cast<ptrdiff_t>(y + d.yoff) * d.stride) +
             static_cast<ptrdiff_t>(x + d.xoff) * (d.bpp / 8);
  }
  template <typename T>
  T* Row(int i) const {
    return reinterpret_cast<T*>(first_ + i * stride_);
  }

  int bpp = 0;

 private:
  unsigned char* first_ = nullptr;
  ptrdiff_t stride_ = 0;
};

}  // namespace

#if FB_MMX_CODE

namespace {

// Set once the processor has been probed; the probe's answer.
uint32_t initialized = 0;
uint32_t mmxPresent = 0;

uint64_t ReadFlags() { return __readeflags(); }
void WriteFlags(uint64_t flags) { __writeeflags(flags); }
uint32_t CpuidLeaf1Edx() {
  unsigned a, b, c, d;
  __cpuid(1, a, b, c, d);
  return d;
}
constexpr FbCpuProbe kThisProcessor = {ReadFlags, WriteFlags, CpuidLeaf1Edx};

// ---- Constants (four 16-bit lanes unless said otherwise) ------------------------
constexpr uint64_t k00ff = 0x00ff00ff00ff00ff;
constexpr uint64_t k0080 = 0x0080008000800080;
// 565: after the pixel is spread over three lanes, the fields to keep and
// the multipliers that widen each by bit replication into the lane's top
// byte.
constexpr uint64_t k565Fields = 0x000001f0003f001f;
constexpr uint64_t k565Widen = 0x0000008404100840;
// The top 5, 6 and 5 bits of the red, green and blue lanes.
constexpr uint64_t k565Red = 0x000000f800000000;
constexpr uint64_t k565Green = 0x0000000000fc0000;
constexpr uint64_t k565Blue = 0x00000000000000f8;
// What of a quadword stays when 16-bit pixel 0, 1, 2 or 3 is replaced.
constexpr uint64_t k565Keep[4] = {0xffffffffffff0000, 0xffffffff0000ffff, 0xffff0000ffffffff, 0x0000ffffffffffff};
constexpr uint64_t kFullAlpha = 0x00ff000000000000;
// Green and alpha stay; red and blue change places.
constexpr uint64_t kKeepGreenAlpha = 0xffff0000ffff0000;
constexpr uint64_t kRedLane = 0x0000ffff00000000;
constexpr uint64_t kBlueLane = 0x000000000000ffff;

__m64 M(uint64_t v) { return _mm_cvtsi64_m64(static_cast<long long>(v)); }
__m64 Zero() { return _mm_setzero_si64(); }
// The 64-bit destination group at p (8-byte aligned).
__m64& At(void* p) { return *static_cast<__m64*>(p); }
// Eight bytes from a source at any alignment.
__m64 Load(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return M(v);
}

__m64 Unpack(uint32_t pixel) { return _mm_unpacklo_pi8(_mm_cvtsi32_si64(static_cast<int>(pixel)), Zero()); }
uint32_t Pack(__m64 v) { return static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_packs_pu16(v, Zero()))); }
// (a * b + 0x80) >> 8 per lane: a * b + 0x80 stays below 0x10000.
__m64 Mul(__m64 a, __m64 b) { return _mm_srli_pi16(_mm_add_pi16(_mm_mullo_pi16(a, b), M(k0080)), 8); }
__m64 Negate(__m64 v) { return _mm_xor_si64(v, M(k00ff)); }
__m64 ExpandAlpha(__m64 v) {
  __m64 t = _mm_srli_si64(v, 48);
  t = _mm_or_si64(t, _mm_slli_si64(t, 16));
  return _mm_or_si64(t, _mm_slli_si64(t, 32));
}
__m64 Expand8(uint8_t m) { return _mm_set1_pi16(m); }
// Lanes hold at most 0xff, so the byte-wise saturating add saturates each lane at 0xff.
__m64 Over(__m64 s, __m64 sa, __m64 d) { return _mm_adds_pu8(s, Mul(d, Negate(sa))); }
__m64 InOver(__m64 s, __m64 sa, __m64 m, __m64 d) { return Over(Mul(s, m), Mul(sa, m), d); }
__m64 Exchange(__m64 v) {
  return _mm_or_si64(
      _mm_and_si64(v, M(kKeepGreenAlpha)),
      _mm_or_si64(_mm_srli_si64(_mm_and_si64(v, M(kRedLane)), 32), _mm_slli_si64(_mm_and_si64(v, M(kBlueLane)), 32)));
}

// 16-bit pixel `pos` of q, unpacked (alpha lane 0).
__m64 Expand565(__m64 q, int pos) {
  const __m64 v = _mm_and_si64(_mm_srli_si64(q, 16 * pos), M(0xffff));
  // Blue stays in lane 0; green (bits 5-10) reaches lane 1 and red (bits
  // 11-15) the top of lane 2's low nine bits.
  __m64 t = _mm_or_si64(v, _mm_or_si64(_mm_slli_si64(v, 11), _mm_slli_si64(v, 25)));
  t = _mm_and_si64(t, M(k565Fields));
  return _mm_srli_pi16(_mm_mullo_pi16(t, M(k565Widen)), 8);
}
// q with its 16-bit pixel `pos` replaced by the unpacked pixel narrowed to 565.
__m64 Pack565(__m64 pixel, __m64 q, int pos) {
  const __m64 r = _mm_srli_si64(_mm_and_si64(pixel, M(k565Red)), 24);
  const __m64 g = _mm_srli_si64(_mm_and_si64(pixel, M(k565Green)), 13);
  const __m64 b = _mm_srli_si64(_mm_and_si64(pixel, M(k565Blue)), 3);
  const __m64 p = _mm_or_si64(r, _mm_or_si64(g, b));
  return _mm_or_si64(_mm_and_si64(q, M(k565Keep[pos])), _mm_slli_si64(p, 16 * pos));
}

// ---- Pixels of type D (a8r8g8b8 words or 565) through f(k, unpacked d) ----------
// One pixel (k = 0), or the 64-bit group of 2 or 4 pixels (k = 0..n-1).
// A 32-bit result keeps only the bits of `keep` (the destination's depth in
// each half), as the plain paths store it: a depth-24 pixel gets no alpha
// byte that a client reading the drawable back would see.
template <typename F>
void EachPixel(uint32_t& d, F f, uint64_t keep) {
  d = Pack(f(0, Unpack(d))) & static_cast<uint32_t>(keep);
}
template <typename F>
void EachPixel(uint16_t& d, F f, uint64_t) {
  const __m64 q = _mm_cvtsi32_si64(d);
  d = static_cast<uint16_t>(_mm_cvtsi64_si32(Pack565(f(0, Expand565(q, 0)), q, 0)));
}
template <typename D, typename F>
void EachOfGroup(__m64& q, F f, uint64_t keep) {
  if constexpr (sizeof(D) == 4) {
    q = _mm_and_si64(_mm_packs_pu16(f(0, _mm_unpacklo_pi8(q, Zero())), f(1, _mm_unpackhi_pi8(q, Zero()))), M(keep));
  } else {
    for (int k = 0; k < 4; ++k) q = Pack565(f(k, Expand565(q, k)), q, k);
  }
}
uint64_t DepthKeep(PicturePtr dst) {
  const int depth = dst->pDrawable->depth;
  if (dst->pDrawable->bitsPerPixel != 32 || depth >= 32) return ~uint64_t{0};
  return ((uint64_t{1} << depth) - 1) * 0x100000001ull;
}

// Walks `height` rows of `width` destination pixels of type D from (x, y)
// beside a second operand of type O from (xo, yo) of `other` (none: null
// is passed): single(pixel, operand) for each single pixel and
// group(quadword, operands) for each 64-bit group.
template <typename D, typename O, typename Single, typename Group>
void WalkRows(PicturePtr dst, int x, int y, PicturePtr other, int xo, int yo, int width, int height, Single single,
              Group group) {
  constexpr int n = 8 / sizeof(D);
  const Raster rows(dst->pDrawable, x, y);
  const Raster otherRows = other ? Raster(other->pDrawable, xo, yo) : Raster();
  for (int j = 0; j < height; ++j) {
    D* d = rows.Row<D>(j);
    const O* o = otherRows.Row<O>(j);
    auto at = [o](int i) { return o ? o + i : nullptr; };
    int i = 0;
    for (; i < width && (reinterpret_cast<uintptr_t>(d + i) & 7); ++i) single(d[i], at(i));
    for (; i + n <= width; i += n) group(At(d + i), at(i));
    for (; i < width; ++i) single(d[i], at(i));
  }
  _mm_empty();
}

// Over through a second operand of type O read from (xo, yo) of `other`
// (the mask's values, or the source that is its own mask), by a rule:
// a single pixel changes when rule.Single(o), to rule.Apply(o, d); a group
// whose values are all rule.Opaque(o) stores rule.Direct(o) for each; a
// group with any rule.Active(o) computes every pixel; any other group stays.
template <typename D, typename O, typename Rule>
void OverThrough(PicturePtr dst, int xDst, int yDst, PicturePtr other, int xo, int yo, int width, int height,
                 const Rule& rule) {
  const uint64_t keep = DepthKeep(dst);
  WalkRows<D, O>(
      dst, xDst, yDst, other, xo, yo, width, height,
      [&](D& d, const O* o) {
        if (rule.Single(*o))
          EachPixel(
              d, [&](int, __m64 dv) { return rule.Apply(*o, dv); }, keep);
      },
      [&](__m64& q, const O* o) {
        bool all = true, any = false;
        for (int k = 0; k < 8 / static_cast<int>(sizeof(D)); ++k) {
          all = all && rule.Opaque(o[k]);
          any = any || rule.Active(o[k]);
        }
        if (all)
          EachOfGroup<D>(
              q, [&](int k, __m64) { return rule.Direct(o[k]); }, keep);
        else if (any)
          EachOfGroup<D>(
              q, [&](int k, __m64 dv) { return rule.Apply(o[k], dv); }, keep);
      });
}

}  // namespace

bool fbHaveMMX() {
  if (fbForceNoMMX) return false;
  if (!initialized) {
    mmxPresent = fbProbeMMX(kThisProcessor);
    initialized = 1;
  }
  return mmxPresent != 0;
}

// ---- Over with a solid source --------------------------------------------------------
// A colour of alpha 0 leaves every destination as it is, as in the plain
// paths, so nothing is drawn for it.

namespace {

// The solid colour unpacked, with its alpha in every lane.
struct Solid {
  explicit Solid(uint32_t c) : color(c), s(Unpack(c)), sa(ExpandAlpha(s)) {}
  uint32_t color;
  __m64 s, sa;
};

template <typename D>
void SolidOver(PicturePtr src, PicturePtr dst, int xDst, int yDst, int width, int height) {
  const uint32_t color = fbSolidColour(src, dst);
  if (color >> 24 == 0) return;
  const Solid solid(color);
  auto over = [&](int, __m64 d) { return Over(solid.s, solid.sa, d); };
  const uint64_t keep = DepthKeep(dst);
  WalkRows<D, uint8_t>(
      dst, xDst, yDst, nullptr, 0, 0, width, height, [&](D& d, const uint8_t*) { EachPixel(d, over, keep); },
      [&](__m64& q, const uint8_t*) { EachOfGroup<D>(q, over, keep); });
}

// Mask values M: a8 bytes (each channel through the one value) or
// component-alpha words (each channel through its own). A group of 0xff
// bytes under an opaque colour is the colour; component masks have no such
// shortcut.
template <typename M>
struct SolidThroughMask : Solid {
  using Solid::Solid;
  static constexpr bool kUnified = sizeof(M) == 1;
  bool Single(M m) const { return m != 0; }
  bool Active(M m) const { return m != 0; }
  bool Opaque(M m) const { return kUnified && m == 0xff && color >> 24 == 0xff; }
  __m64 Direct(M) const { return s; }
  __m64 Apply(M m, __m64 d) const { return InOver(s, sa, kUnified ? Expand8(static_cast<uint8_t>(m)) : Unpack(m), d); }
};

template <typename D, typename M>
void SolidMaskOver(PicturePtr src, PicturePtr mask, PicturePtr dst, int xMask, int yMask, int xDst, int yDst, int width,
                   int height) {
  const uint32_t color = fbSolidColour(src, dst);
  if (color >> 24 == 0) return;
  OverThrough<D, M>(dst, xDst, yDst, mask, xMask, yMask, width, height, SolidThroughMask<M>(color));
}

// A picture that is its own mask holds colour not multiplied by its alpha,
// in the other channel order from the destination: red and blue change
// places and the colour (not the alpha) is multiplied by the alpha. Single
// pixels are always computed.
struct NonPremultiplied {
  bool Single(uint32_t) const { return true; }
  bool Active(uint32_t p) const { return p >> 24 != 0; }
  bool Opaque(uint32_t p) const { return p >> 24 == 0xff; }
  __m64 Direct(uint32_t p) const { return Exchange(Unpack(p)); }
  __m64 Apply(uint32_t p, __m64 d) const {
    const __m64 s = Unpack(p), a = ExpandAlpha(s);
    return Over(Mul(Exchange(s), _mm_or_si64(a, M(kFullAlpha))), a, d);
  }
};

// The source read as its own mask, at the same place; a piece whose mask is
// another drawable or another place is the general engine's.
template <typename D>
void SelfMaskedOver(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                    int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  if (!mask || mask->pDrawable != src->pDrawable || xMask != xSrc || yMask != ySrc) {
    fbCompositeGeneral(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
    return;
  }
  OverThrough<D, uint32_t>(dst, xDst, yDst, src, xSrc, ySrc, width, height, NonPremultiplied{});
}

// Add: every byte min(255, s + d).
template <typename T>
void AddRows(PicturePtr src, PicturePtr dst, int xSrc, int ySrc, int xDst, int yDst, int width, int height) {
  WalkRows<T, T>(
      dst, xDst, yDst, src, xSrc, ySrc, width, height,
      [](T& d, const T* p) {
        const __m64 sum = _mm_adds_pu8(_mm_cvtsi32_si64(static_cast<int>(*p)), _mm_cvtsi32_si64(static_cast<int>(d)));
        d = static_cast<T>(_mm_cvtsi64_si32(sum));
      },
      [](__m64& q, const T* p) { q = _mm_adds_pu8(Load(p), q); });
}

}  // namespace

void fbCompositeSolid_nx8888mmx(uint8_t, PicturePtr src, PicturePtr, PicturePtr dst, int16_t, int16_t, int16_t, int16_t,
                                int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  SolidOver<uint32_t>(src, dst, xDst, yDst, width, height);
}

void fbCompositeSolid_nx0565mmx(uint8_t, PicturePtr src, PicturePtr, PicturePtr dst, int16_t, int16_t, int16_t, int16_t,
                                int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  SolidOver<uint16_t>(src, dst, xDst, yDst, width, height);
}

void fbCompositeSolidMask_nx8x8888mmx(uint8_t, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t, int16_t,
                                      int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                                      uint16_t height) {
  SolidMaskOver<uint32_t, uint8_t>(src, mask, dst, xMask, yMask, xDst, yDst, width, height);
}

void fbCompositeSolidMask_nx8x0565mmx(uint8_t, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t, int16_t,
                                      int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                                      uint16_t height) {
  SolidMaskOver<uint16_t, uint8_t>(src, mask, dst, xMask, yMask, xDst, yDst, width, height);
}

void fbCompositeSolidMask_nx8888x8888Cmmx(uint8_t, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t, int16_t,
                                          int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                                          uint16_t height) {
  SolidMaskOver<uint32_t, uint32_t>(src, mask, dst, xMask, yMask, xDst, yDst, width, height);
}

void fbCompositeSolidMask_nx8888x0565Cmmx(uint8_t, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t, int16_t,
                                          int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                                          uint16_t height) {
  SolidMaskOver<uint16_t, uint32_t>(src, mask, dst, xMask, yMask, xDst, yDst, width, height);
}

void fbCompositeSrc_8888RevNPx8888mmx(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc,
                                      int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                                      uint16_t width, uint16_t height) {
  SelfMaskedOver<uint32_t>(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void fbCompositeSrc_8888RevNPx0565mmx(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc,
                                      int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                                      uint16_t width, uint16_t height) {
  SelfMaskedOver<uint16_t>(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void fbCompositeSrcAdd_8000x8000mmx(uint8_t, PicturePtr src, PicturePtr, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                                    int16_t, int16_t, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  AddRows<uint8_t>(src, dst, xSrc, ySrc, xDst, yDst, width, height);
}

void fbCompositeSrcAdd_8888x8888mmx(uint8_t, PicturePtr src, PicturePtr, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                                    int16_t, int16_t, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  AddRows<uint32_t>(src, dst, xSrc, ySrc, xDst, yDst, width, height);
}

// ---- Solid fill -------------------------------------------------------------------

bool fbSolidFillmmx(DrawablePtr drawable, int x, int y, int width, int height, FbBits xorBits) {
  const Raster rows(drawable, x, y);
  if (rows.bpp == 16 ? (xorBits >> 16) != (xorBits & 0xffff) : rows.bpp != 32) return false;
  const size_t rowBytes = static_cast<size_t>(width < 0 ? 0 : width) * static_cast<size_t>(rows.bpp / 8);
  const uint16_t half = static_cast<uint16_t>(xorBits);
  const __m64 v = M(xorBits * 0x100000001ull);
  for (int j = 0; j < height; ++j) {
    unsigned char* p = rows.Row<unsigned char>(j);
    size_t n = rowBytes;
    auto store = [&](const auto& value) {
      std::memcpy(p, &value, sizeof value);
      p += sizeof value;
      n -= sizeof value;
    };
    while (n >= 2 && (reinterpret_cast<uintptr_t>(p) & 3)) store(half);
    while (n >= 4 && (reinterpret_cast<uintptr_t>(p) & 7)) store(xorBits);
    for (; n >= 64; n -= 64, p += 64)
      for (int k = 0; k < 8; ++k) At(p + 8 * k) = v;
    while (n >= 4) store(xorBits);
    if (n >= 2) store(half);
  }
  _mm_empty();
  return true;
}

#else  // no MMX: nothing asks for these, as fbHaveMMX answers false

bool fbHaveMMX() { return false; }
bool fbSolidFillmmx(DrawablePtr, int, int, int, int, FbBits) { return false; }

#define FB_PLAIN_COMPOSITE(name)                                                                                    \
  void name(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc, int16_t xMask, \
            int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {                           \
    fbCompositeGeneral(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);                    \
  }
FB_PLAIN_COMPOSITE(fbCompositeSolid_nx8888mmx)
FB_PLAIN_COMPOSITE(fbCompositeSolid_nx0565mmx)
FB_PLAIN_COMPOSITE(fbCompositeSolidMask_nx8x8888mmx)
FB_PLAIN_COMPOSITE(fbCompositeSolidMask_nx8x0565mmx)
FB_PLAIN_COMPOSITE(fbCompositeSolidMask_nx8888x8888Cmmx)
FB_PLAIN_COMPOSITE(fbCompositeSolidMask_nx8888x0565Cmmx)
FB_PLAIN_COMPOSITE(fbCompositeSrc_8888RevNPx8888mmx)
FB_PLAIN_COMPOSITE(fbCompositeSrc_8888RevNPx0565mmx)
FB_PLAIN_COMPOSITE(fbCompositeSrcAdd_8000x8000mmx)
FB_PLAIN_COMPOSITE(fbCompositeSrcAdd_8888x8888mmx)
#undef FB_PLAIN_COMPOSITE

#endif
