// The loops below the probe are built for AVX2 (HW_AVX2); the probe and
// the rest of the program are not. Nothing inline that another file could
// share is defined in that region: the linker might keep that copy for the
// whole program and run it on a processor without AVX2.
#include "fb/fbavx2.h"

#include <immintrin.h>

bool fbForceNoAVX2 = false;

bool fbHaveAVX2() {
  static const bool present = __builtin_cpu_supports("avx2");
  return present && !fbForceNoAVX2;
}

// Every function below is built for AVX2; none is a lambda, which the
// attribute would not reach.
#define HW_AVX2 [[gnu::target("avx2")]]

namespace {

HW_AVX2 __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
HW_AVX2 void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
HW_AVX2 int64_t Load64(const uint8_t* p) {
  int64_t v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// The products of the 128-bit loops: ((t >> 8) + t) >> 8 with t = x * a +
// 0x80, as one high-half multiply, each channel in a 16-bit lane.
HW_AVX2 __m256i Mul16(__m256i x, __m256i a) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, a), _mm256_set1_epi16(0x80));
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(0x101));
}
// Each byte of v times the 16-bit lane that holds it in `factors`: even and
// odd bytes apart, so no byte moves between pixels.
HW_AVX2 __m256i MulBytes(__m256i v, __m256i factors) {
  const __m256i even = _mm256_and_si256(v, _mm256_set1_epi16(0xff)), odd = _mm256_srli_epi16(v, 8);
  return _mm256_or_si256(Mul16(even, factors), _mm256_slli_epi16(Mul16(odd, factors), 8));
}
// s + d * (255 - alpha of s), saturated, eight pixels. Over of 32-bit
// sources keeps the even and odd bytes apart rather than the 16-bit lanes
// of the solid colour's loop (SolidLanes): with a source pixel of its own
// for each pixel, unpacking both operands costs more shuffles than it saves.
HW_AVX2 __m256i Over8(__m256i s, __m256i d) {
  const __m256i alpha = _mm256_srli_epi32(s, 24);
  const __m256i inverse =
      _mm256_xor_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16)), _mm256_set1_epi16(0xff));
  return _mm256_adds_epu8(s, MulBytes(d, inverse));
}

// Sixteen 565 pixels as planes, each channel widened to 8 bits in a 16-bit
// lane (the top bits repeated below), and back. Each field is widened by a
// high-half multiply rather than shifts: the field times 33 << 3 (5 bits)
// or 65 << 7 (6 bits) at the top of a lane, over 2^16, is its top bits
// repeated below it.
struct Planes {
  __m256i hi, mid, lo;
};
HW_AVX2 Planes Widen565(__m256i v) {
  const __m256i five = _mm256_set1_epi16(33 << 3);
  return {_mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(int16_t(0xf800))), five),
          _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(0x07e0)), _mm256_set1_epi16(65 << 7)),
          _mm256_mulhi_epu16(_mm256_slli_epi16(v, 11), five)};
}
// Narrowed with the masks of the widening: fewer constants for the
// registers to hold.
HW_AVX2 __m256i Narrow565(const Planes& c) {
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(c.hi, 8), _mm256_set1_epi16(int16_t(0xf800))),
                      _mm256_and_si256(_mm256_slli_epi16(c.mid, 3), _mm256_set1_epi16(0x07e0))),
      _mm256_srli_epi16(c.lo, 3));
}

// Eight bits of a colour channel in every 16-bit lane.
HW_AVX2 __m256i Plane(uint32_t channel) { return _mm256_set1_epi16(static_cast<int16_t>(channel & 0xff)); }

// One channel of a solid colour through mask values onto 565 pixels as
// planes: mul(d, inverse) + mul(s, m). Where no channel s of the colour is
// above its alpha a the sum never passes 255 and needs no clamp: the first
// term is at most 255 - mul(a, m), the second at most mul(a, m).
HW_AVX2 __m256i OverChannel(__m256i s, __m256i m, __m256i d, __m256i inverse) {
  return _mm256_add_epi16(Mul16(d, inverse), Mul16(s, m));
}

// An opaque colour needs no product for mul(alpha, m), which is m.
template <bool kOpaque>
HW_AVX2 int SolidMaskRow565(uint8_t* d, const uint8_t* mask, int width, uint32_t colour) {
  const Planes solid{Plane(colour >> 16), Plane(colour >> 8), Plane(colour)};
  const __m256i alpha = Plane(colour >> 24), ff = _mm256_set1_epi16(0xff), stored = Narrow565(solid);
  int x = 0;
  for (; x + 16 <= width; x += 16, d += 32, mask += 16) {
    const __m128i m16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
    // One test for both: no bit set, or every bit.
    const __m128i ones = _mm_set1_epi8(-1);
    if (_mm_testz_si128(m16, ones)) continue;
    if (kOpaque && _mm_testc_si128(m16, ones)) {
      Store(d, stored);
      continue;
    }
    // fbOver24(fbIn(colour, m), d) on every channel: m = 0 gives d back.
    // 255 - m of an opaque colour from the mask bytes' complement, which
    // keeps a register free of 0xff: with one constant more than the 16
    // registers hold, the compiler rebuilds constants inside the loop.
    const __m256i m = _mm256_cvtepu8_epi16(m16);
    const __m256i inverse =
        kOpaque ? _mm256_cvtepu8_epi16(_mm_xor_si128(m16, ones)) : _mm256_sub_epi16(ff, Mul16(alpha, m));
    const Planes dv = Widen565(Load(d));
    Store(d, Narrow565({OverChannel(solid.hi, m, dv.hi, inverse), OverChannel(solid.mid, m, dv.mid, inverse),
                        OverChannel(solid.lo, m, dv.lo, inverse)}));
  }
  return x;
}

// A solid colour through an a8 mask onto 32-bit pixels, in 16-bit lanes:
// unpacking eight pixels against zero puts pixels 0, 1, 4 and 5 in `lo`
// and 2, 3, 6 and 7 in `hi`, a channel a lane, and packing them back with
// unsigned saturation restores the row and clamps each sum to 255, as the
// saturating add of the 128-bit loops does. The mask bytes are spread the
// same way, each into the four lanes of its pixel.
struct SolidLanes {
  __m256i colour, spreadLo, spreadHi, alphaOfEach, ff, zero, depth, stored, inverse;
};

HW_AVX2 SolidLanes MakeSolidLanes(uint32_t colour, uint32_t depthMask) {
  const __m256i zero = _mm256_setzero_si256();
  // Bytes of the mask's eight (both 128-bit halves hold all eight) into
  // the low byte of each lane of their pixel, -1 clearing the high byte.
  const __m256i spreadLo = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1,  //
                                            4, -1, 4, -1, 4, -1, 4, -1, 5, -1, 5, -1, 5, -1, 5, -1);
  const __m256i spreadHi = _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1,  //
                                            6, -1, 6, -1, 6, -1, 6, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  // The alpha lane of each pixel (its fourth) into all four of its lanes.
  const __m256i alphaOfEach = _mm256_setr_epi8(6, -1, 6, -1, 6, -1, 6, -1, 14, -1, 14, -1, 14, -1, 14, -1,  //
                                               6, -1, 6, -1, 6, -1, 6, -1, 14, -1, 14, -1, 14, -1, 14, -1);
  return {_mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(colour)), zero),
          spreadLo,
          spreadHi,
          alphaOfEach,
          _mm256_set1_epi16(0xff),
          zero,
          _mm256_set1_epi32(static_cast<int>(depthMask)),
          _mm256_set1_epi32(static_cast<int>(colour & depthMask)),
          _mm256_set1_epi16(static_cast<int16_t>(0xff - (colour >> 24)))};
}

// Eight pixels dv under the eight mask bytes of `bytes`: fbOver(fbIn(colour,
// m), d). m = 0 gives d back exactly (fbIn gives 0 and mul(d, 255) is d);
// an opaque colour's fbIn alpha is m itself, so its complement needs no
// shuffle. Unless kAllBits, a result keeps only the bits of the depth and
// a clear mask byte leaves its pixel whole.
template <bool kOpaque, bool kAllBits>
HW_AVX2 __m256i SolidMaskEight(int64_t bytes, __m256i dv, const SolidLanes& k) {
  const __m256i m = _mm256_set1_epi64x(bytes);
  const __m256i mLo = _mm256_shuffle_epi8(m, k.spreadLo), mHi = _mm256_shuffle_epi8(m, k.spreadHi);
  const __m256i inLo = Mul16(k.colour, mLo), inHi = Mul16(k.colour, mHi);
  const __m256i inverseLo = _mm256_xor_si256(kOpaque ? mLo : _mm256_shuffle_epi8(inLo, k.alphaOfEach), k.ff);
  const __m256i inverseHi = _mm256_xor_si256(kOpaque ? mHi : _mm256_shuffle_epi8(inHi, k.alphaOfEach), k.ff);
  const __m256i lo = _mm256_add_epi16(Mul16(_mm256_unpacklo_epi8(dv, k.zero), inverseLo), inLo);
  const __m256i hi = _mm256_add_epi16(Mul16(_mm256_unpackhi_epi8(dv, k.zero), inverseHi), inHi);
  const __m256i result = _mm256_packus_epi16(lo, hi);
  if (kAllBits) return result;
  const __m256i clear = _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes)), k.zero);
  return _mm256_and_si256(result, _mm256_or_si256(k.depth, clear));
}

// Eight pixels dv under full mask bytes: fbIn(colour, 0xff) is the colour.
template <bool kAllBits>
HW_AVX2 __m256i FullMaskEight(__m256i dv, const SolidLanes& k) {
  const __m256i lo = _mm256_add_epi16(Mul16(_mm256_unpacklo_epi8(dv, k.zero), k.inverse), k.colour);
  const __m256i hi = _mm256_add_epi16(Mul16(_mm256_unpackhi_epi8(dv, k.zero), k.inverse), k.colour);
  const __m256i result = _mm256_packus_epi16(lo, hi);
  return kAllBits ? result : _mm256_and_si256(result, k.depth);
}

// Eight mask bytes a step, tested as one word: a clear step is skipped, and
// a full one stores an opaque colour or blends a translucent one with the
// products of its constant alpha. Steps of sixteen would test half as
// often, but where the mask's areas do not start on a step (the rows of a
// picture done as one long row, for one) most of them would hold two
// areas and be computed whole.
template <bool kOpaque, bool kAllBits>
HW_AVX2 int SolidMaskRow8888(uint8_t* d, const uint8_t* mask, int width, uint32_t colour, uint32_t depthMask) {
  const SolidLanes k = MakeSolidLanes(colour, depthMask);
  const int steps = width / 8;
  for (int i = 0; i < steps; ++i, d += 32, mask += 8) {
    const int64_t m = Load64(mask);
    if (m == 0) continue;
    if (m == -1) {
      if (kOpaque)
        Store(d, k.stored);
      else
        Store(d, FullMaskEight<kAllBits>(Load(d), k));
      continue;
    }
    Store(d, SolidMaskEight<kOpaque, kAllBits>(m, Load(d), k));
  }
  return 8 * steps;
}

}  // namespace

HW_AVX2 int fbAddBytesAVX2(uint8_t* d, const uint8_t* s, int bytes) {
  int i = 0;
  for (; i + 64 <= bytes; i += 64) {
    const __m256i first = _mm256_adds_epu8(Load(d + i), Load(s + i));
    const __m256i second = _mm256_adds_epu8(Load(d + i + 32), Load(s + i + 32));
    Store(d + i, first);
    Store(d + i + 32, second);
  }
  if (i + 32 <= bytes) {
    Store(d + i, _mm256_adds_epu8(Load(d + i), Load(s + i)));
    i += 32;
  }
  return i;
}

HW_AVX2 int fbOverRowAVX2(uint8_t* d, const uint8_t* s, int width, uint32_t depthMask) {
  // No branch on clear or opaque pixels: where areas of each kind are short
  // the mispredictions cost more than the products they would save. A clear
  // source pixel keeps its destination pixel whole.
  const __m256i zero = _mm256_setzero_si256(), depth = _mm256_set1_epi32(static_cast<int>(depthMask));
  int x = 0;
  for (; x + 16 <= width; x += 16, d += 64, s += 64) {
    const __m256i s0 = Load(s), s1 = Load(s + 32), d0 = Load(d), d1 = Load(d + 32);
    const __m256i clear0 = _mm256_cmpeq_epi32(_mm256_srli_epi32(s0, 24), zero);
    const __m256i clear1 = _mm256_cmpeq_epi32(_mm256_srli_epi32(s1, 24), zero);
    Store(d, _mm256_blendv_epi8(_mm256_and_si256(Over8(s0, d0), depth), d0, clear0));
    Store(d + 32, _mm256_blendv_epi8(_mm256_and_si256(Over8(s1, d1), depth), d1, clear1));
  }
  for (; x + 8 <= width; x += 8, d += 32, s += 32) {
    const __m256i sv = Load(s), dv = Load(d);
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(sv, 24), zero);
    Store(d, _mm256_blendv_epi8(_mm256_and_si256(Over8(sv, dv), depth), dv, clear));
  }
  return x;
}

namespace {

// One channel of sixteen 32-bit pixels (eight in each of s0 and s1) in
// 16-bit lanes. The pack works within each 128-bit half: the lanes hold
// pixels 0-3 and 8-11, then 4-7 and 12-15.
HW_AVX2 __m256i Channel16(__m256i s0, __m256i s1, int shift) {
  const __m256i byte = _mm256_set1_epi32(0xff);
  return _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(s0, shift), byte),
                            _mm256_and_si256(_mm256_srli_epi32(s1, shift), byte));
}

}  // namespace

HW_AVX2 int fbOverRow565AVX2(uint8_t* d, const uint8_t* s, int width) {
  // As onto 32-bit pixels, no branch on clear or opaque pixels. The
  // destination's pixels are put in the order of the packed source
  // channels (swapping its second and third quarters) and back.
  const __m256i ff = _mm256_set1_epi16(0xff), zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 16 <= width; x += 16, d += 32, s += 64) {
    const __m256i s0 = Load(s), s1 = Load(s + 32);
    const __m256i alpha = _mm256_packs_epi32(_mm256_srli_epi32(s0, 24), _mm256_srli_epi32(s1, 24));
    const __m256i dv = _mm256_permute4x64_epi64(Load(d), 0xd8);
    const Planes dp = Widen565(dv);
    const __m256i inverse = _mm256_sub_epi16(ff, alpha);
    const Planes over{_mm256_min_epi16(_mm256_add_epi16(Mul16(dp.hi, inverse), Channel16(s0, s1, 16)), ff),
                      _mm256_min_epi16(_mm256_add_epi16(Mul16(dp.mid, inverse), Channel16(s0, s1, 8)), ff),
                      _mm256_min_epi16(_mm256_add_epi16(Mul16(dp.lo, inverse), Channel16(s0, s1, 0)), ff)};
    const __m256i out = _mm256_blendv_epi8(Narrow565(over), dv, _mm256_cmpeq_epi16(alpha, zero));
    Store(d, _mm256_permute4x64_epi64(out, 0xd8));
  }
  return x;
}

HW_AVX2 int fbOverSolidRow565AVX2(uint8_t* d, int width, uint32_t colour) {
  const Planes solid{Plane(colour >> 16), Plane(colour >> 8), Plane(colour)};
  const __m256i ff = _mm256_set1_epi16(0xff), inverse = _mm256_sub_epi16(ff, Plane(colour >> 24));
  int x = 0;
  for (; x + 16 <= width; x += 16, d += 32) {
    const Planes dp = Widen565(Load(d));
    Store(d, Narrow565({_mm256_min_epi16(_mm256_add_epi16(Mul16(dp.hi, inverse), solid.hi), ff),
                        _mm256_min_epi16(_mm256_add_epi16(Mul16(dp.mid, inverse), solid.mid), ff),
                        _mm256_min_epi16(_mm256_add_epi16(Mul16(dp.lo, inverse), solid.lo), ff)}));
  }
  return x;
}

HW_AVX2 int fbNarrowRow565AVX2(uint8_t* d, const uint8_t* s, int width) {
  // Each pixel narrowed in its 32-bit lane, its low half sign-extended so
  // that the signed pack keeps it whole; the pack works within each 128-bit
  // half, so its quarters are put back in order.
  const __m256i r = _mm256_set1_epi32(0xf800), g = _mm256_set1_epi32(0x07e0), b = _mm256_set1_epi32(0x001f);
  int x = 0;
  for (; x + 16 <= width; x += 16, d += 32, s += 64) {
    __m256i v[2] = {Load(s), Load(s + 32)};
    for (__m256i& p : v) {
      const __m256i n = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(p, 8), r),
                                                        _mm256_and_si256(_mm256_srli_epi32(p, 5), g)),
                                        _mm256_and_si256(_mm256_srli_epi32(p, 3), b));
      p = _mm256_srai_epi32(_mm256_slli_epi32(n, 16), 16);
    }
    Store(d, _mm256_permute4x64_epi64(_mm256_packs_epi32(v[0], v[1]), 0xd8));
  }
  return x;
}

HW_AVX2 int fbSolidMaskRowAVX2(uint8_t* d, const uint8_t* mask, int width, uint32_t colour, uint32_t depthMask) {
  const bool opaque = colour >> 24 == 0xff;
  if (depthMask == ~0u) {
    return opaque ? SolidMaskRow8888<true, true>(d, mask, width, colour, depthMask)
                  : SolidMaskRow8888<false, true>(d, mask, width, colour, depthMask);
  }
  return opaque ? SolidMaskRow8888<true, false>(d, mask, width, colour, depthMask)
                : SolidMaskRow8888<false, false>(d, mask, width, colour, depthMask);
}

HW_AVX2 int fbSolidMaskRow565AVX2(uint8_t* d, const uint8_t* mask, int width, uint32_t colour) {
  const uint32_t a = colour >> 24;
  if (a == 0xff) return SolidMaskRow565<true>(d, mask, width, colour);
  if ((colour >> 16 & 0xff) > a || (colour >> 8 & 0xff) > a || (colour & 0xff) > a) return 0;
  return SolidMaskRow565<false>(d, mask, width, colour);
}

#undef HW_AVX2
