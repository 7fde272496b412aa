#include "fb/fbpict.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "fb/fb.h"
#include "fb/fbaccess.h"
#include "fb/fbavx2.h"
#include "fb/fbmmx.h"
#include "fb/fbtrap.h"
#include "mi/mipict.h"

bool fbPictureInit(ScreenPtr screen, PictFormatPtr formats, int nformats) {
  if (!miPictureInit(screen, formats, nformats)) return false;
  PictureScreenPtr ps = GetPictureScreen(screen);
  ps->Composite = fbComposite;
  ps->Glyphs = miGlyphs;
  ps->CompositeRects = miCompositeRects;
  ps->RasterizeTrapezoid = fbRasterizeTrapezoid;
  ps->AddTraps = fbAddTraps;
  ps->AddTriangles = fbAddTriangles;
  return true;
}

// ---- Addressing ----------------------------------------------------------------------

namespace {

// The pixel of a picture at (x, y) (drawable-absolute) and the step from
// row to row, in bytes.
struct Rows {
  uint8_t* p;
  ptrdiff_t stride;
};
Rows RowsOf(PicturePtr picture, int x, int y) {
  const FbDrawableBits d = fbGetDrawable(picture->pDrawable);
  const ptrdiff_t stride = static_cast<ptrdiff_t>(d.stride) * static_cast<ptrdiff_t>(sizeof(FbBits));
  auto* base = reinterpret_cast<uint8_t*>(d.bits);
  return {base + (y + d.yoff) * stride + static_cast<ptrdiff_t>(x + d.xoff) * d.bpp / 8, stride};
}

uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Store16(uint8_t* p, uint32_t v) {
  const auto h = static_cast<uint16_t>(v);
  std::memcpy(p, &h, sizeof h);
}
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// 565 widened by repeating each field's top bits, and narrowed by
// truncation; the fields are taken by position, so b5g6r5 works the same.
uint32_t Widen565(uint32_t v) {
  const uint32_t r = (v >> 11) & 0x1f, g = (v >> 5) & 0x3f, b = v & 0x1f;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}
uint32_t Narrow565(uint32_t v) { return ((v >> 8) & 0xf800) | ((v >> 5) & 0x07e0) | ((v >> 3) & 0x001f); }

// Destination pixel kinds: Load gives the pixel as a word in the
// destination's channel order, Store writes a result, Over is the Over
// that suits the pixel (with or without alpha).
struct Dst32 {
  static constexpr int kBytes = 4;
  uint32_t depthMask;  // all the drawable's depth keeps
  explicit Dst32(PicturePtr dst)
      : depthMask(dst->pDrawable->depth >= 32 ? ~0u : (1u << dst->pDrawable->depth) - 1) {}
  static uint32_t Load(const uint8_t* p) { return Load32(p); }
  void Store(uint8_t* p, uint32_t v) const { Store32(p, v & depthMask); }
  static uint32_t Over(uint32_t s, uint32_t d) { return fbOver(s, d); }
};
// Three bytes, least significant first, read and written as a byte and an
// aligned half-word.
struct Dst24 {
  static constexpr int kBytes = 3;
  explicit Dst24(PicturePtr) {}
  static uint32_t Load(const uint8_t* p) {
    if (reinterpret_cast<uintptr_t>(p) & 1) return p[0] | Load16(p + 1) << 8;
    return Load16(p) | uint32_t{p[2]} << 16;
  }
  static void Store(uint8_t* p, uint32_t v) {
    if (reinterpret_cast<uintptr_t>(p) & 1) {
      p[0] = static_cast<uint8_t>(v);
      Store16(p + 1, v >> 8);
    } else {
      Store16(p, v);
      p[2] = static_cast<uint8_t>(v >> 16);
    }
  }
  static uint32_t Over(uint32_t s, uint32_t d) { return fbOver24(s, d); }
};
struct Dst565 {
  static constexpr int kBytes = 2;
  explicit Dst565(PicturePtr) {}
  static uint32_t Load(const uint8_t* p) { return Widen565(Load16(p)); }
  static void Store(uint8_t* p, uint32_t v) { Store16(p, Narrow565(v)); }
  static uint32_t Over(uint32_t s, uint32_t d) { return fbOver24(s, d); }
};

// Over of one pixel: an opaque source replaces the destination.
template <class D>
void OverPixel(const D& d, uint8_t* p, uint32_t s) {
  d.Store(p, FbAlpha(s) == 0xff ? s : D::Over(s, D::Load(p)));
}

// Calls f(destination pixel, other pixel) over the piece, row by row: the
// other operand (source or mask) is `otherBytes` bytes a pixel. bulk(d, o,
// width), when given, first does as many pixels of a row as it can at once
// (exactly as f would) and returns how many.
struct NoBulk {
  int operator()(uint8_t*, const uint8_t*, int) const { return 0; }
};
template <int DstBytes, class F, class Bulk = NoBulk>
void EachPixel(Rows dst, Rows other, int otherBytes, int width, int height, F&& f, Bulk&& bulk = {}) {
  // Rows that follow one another without a gap in both pictures are one
  // long row: the same pixels in the same order, without the work of each
  // row's start and end.
  if (height > 1 && dst.stride == ptrdiff_t{width} * DstBytes && other.stride == ptrdiff_t{width} * otherBytes &&
      int64_t{width} * height <= INT32_MAX) {
    width *= height;
    height = 1;
  }
  for (int y = 0; y < height; ++y, dst.p += dst.stride, other.p += other.stride) {
    const int done = bulk(dst.p, other.p, width);
    uint8_t* d = dst.p + done * DstBytes;
    const uint8_t* o = other.p + done * otherBytes;
    for (int x = done; x < width; ++x, d += DstBytes, o += otherBytes) f(d, o);
  }
}

#ifdef __SSE2__
// Several pixels at a time, with the arithmetic of the one-pixel forms: each
// channel in a 16-bit lane, where a product plus its rounding fits.
// ((t >> 8) + t) >> 8 is (t * 0x101) >> 16 for every t below 0x10000: one
// high-half multiply.
__m128i Mul16(__m128i x, __m128i a) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(0x80));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(0x101));
}
// 32-bit pixels are split into their even bytes (blue and red, or red and
// blue) and their odd bytes (green and alpha), each byte in a 16-bit lane
// of its own, so that no byte moves between pixels: masks and shifts, no
// unpacking and packing.
__m128i EvenBytes(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0xff)); }
__m128i OddBytes(__m128i v) { return _mm_srli_epi16(v, 8); }
// Each byte of v times the 16-bit lane that holds it in `factors` (a value
// up to 0xff in both lanes of a pixel).
__m128i MulBytes(__m128i v, __m128i factors) {
  return _mm_or_si128(Mul16(EvenBytes(v), factors), _mm_slli_epi16(Mul16(OddBytes(v), factors), 8));
}
// fbOver of four pixels: s + d * (255 - alpha of s), saturated.
__m128i Over4(__m128i s, __m128i d) {
  const __m128i alpha = _mm_srli_epi32(s, 24);
  const __m128i inverse = _mm_xor_si128(_mm_or_si128(alpha, _mm_slli_epi32(alpha, 16)), _mm_set1_epi16(0xff));
  return _mm_adds_epu8(s, MulBytes(d, inverse));
}
// Pixels of `value` where `keep` is all ones, else of `other`.
__m128i Select(__m128i keep, __m128i value, __m128i other) {
  return _mm_or_si128(_mm_and_si128(keep, value), _mm_andnot_si128(keep, other));
}
__m128i Load4(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store4(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// The low four mask bytes, each in both 16-bit lanes of its pixel.
__m128i MaskFactors4(__m128i m) {
  m = _mm_unpacklo_epi8(m, _mm_setzero_si128());
  return _mm_unpacklo_epi16(m, m);
}
// Eight pixels as planes: each channel of pixel i in 16-bit lane i of its
// plane. The planes are named by position (hi: bits 16-23 of a word, bits
// 11-15 of a 565 pixel), so b5g6r5 and abgr work the same.
struct Planes {
  __m128i hi, mid, lo;
};
// Eight 565 pixels widened as Widen565 does, and back as Narrow565 does
// (which gives a widened pixel back unchanged).
Planes Widen565x8(__m128i v) {
  const __m128i hi = _mm_srli_epi16(v, 11), mid = _mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(0x3f)),
                lo = _mm_and_si128(v, _mm_set1_epi16(0x1f));
  return {_mm_or_si128(_mm_slli_epi16(hi, 3), _mm_srli_epi16(hi, 2)),
          _mm_or_si128(_mm_slli_epi16(mid, 2), _mm_srli_epi16(mid, 4)),
          _mm_or_si128(_mm_slli_epi16(lo, 3), _mm_srli_epi16(lo, 2))};
}
__m128i Narrow565x8(const Planes& c) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(c.hi, _mm_set1_epi16(0xf8)), 8),
                                   _mm_slli_epi16(_mm_and_si128(c.mid, _mm_set1_epi16(0xfc)), 3)),
                      _mm_srli_epi16(c.lo, 3));
}
// fbOver24 on planes, the source's alpha given: every channel min(255,
// mul(d, 255 - alpha) + s).
Planes Over8(const Planes& s, __m128i alpha, const Planes& d) {
  const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(0xff), alpha), ff = _mm_set1_epi16(0xff);
  auto channel = [&](__m128i sc, __m128i dc) { return _mm_min_epi16(_mm_add_epi16(Mul16(dc, inverse), sc), ff); };
  return {channel(s.hi, d.hi), channel(s.mid, d.mid), channel(s.lo, d.lo)};
}

// Bytes summed with saturation, 32 at a time, then 16, 8 and 4: Add of a8
// and of 8888 (a clear source byte leaves the byte, a full one makes it
// full).
int AddBytes(uint8_t* d, const uint8_t* s, int bytes) {
  int i = fbHaveAVX2() ? fbAddBytesAVX2(d, s, bytes) : 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m128i first = _mm_adds_epu8(Load4(d + i), Load4(s + i));
    const __m128i second = _mm_adds_epu8(Load4(d + i + 16), Load4(s + i + 16));
    Store4(d + i, first);
    Store4(d + i + 16, second);
  }
  if (i + 16 <= bytes) {
    Store4(d + i, _mm_adds_epu8(Load4(d + i), Load4(s + i)));
    i += 16;
  }
  if (i + 8 <= bytes) {
    auto half = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(half(d + i), half(s + i)));
    i += 8;
  }
  if (i + 4 <= bytes) {
    const __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(int(Load32(d + i))), _mm_cvtsi32_si128(int(Load32(s + i))));
    Store32(d + i, uint32_t(_mm_cvtsi128_si32(sum)));
    i += 4;
  }
  return i;
}
#endif

// One call's arguments.
struct Piece {
  PicturePtr src, mask, dst;
  int xSrc, ySrc, xMask, yMask, xDst, yDst, width, height;
};
#define FB_PIECE {src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height}
// A definition with the composite-function signature; each path uses only
// some of the arguments.
#define FB_COMPOSITE_FUNC(name)                                                                                   \
  void name([[maybe_unused]] uint8_t op, [[maybe_unused]] PicturePtr src, [[maybe_unused]] PicturePtr mask,       \
            [[maybe_unused]] PicturePtr dst, [[maybe_unused]] int16_t xSrc, [[maybe_unused]] int16_t ySrc,        \
            [[maybe_unused]] int16_t xMask, [[maybe_unused]] int16_t yMask, [[maybe_unused]] int16_t xDst,        \
            [[maybe_unused]] int16_t yDst, [[maybe_unused]] uint16_t width, [[maybe_unused]] uint16_t height)

// ---- Over, a solid source through a mask ------------------------------------------

template <class D>
void SolidMaskA8(const Piece& k) {
  const uint32_t s = fbSolidColour(k.src, k.dst);
  if (FbAlpha(s) == 0) return;  // a clear colour leaves every pixel, as a clear source pixel does
  const D d(k.dst);
  auto one = [&](uint8_t* p, const uint8_t* m) {
    if (*m == 0) return;
    OverPixel(d, p, *m == 0xff ? s : fbIn(s, *m));
  };
#ifdef __SSE2__
  // fbOver(fbIn(s, m), d) is what the pixel rule gives for every m; m = 0
  // leaves a 32-bit pixel as it was (its depth mask not applied), which
  // the exact arithmetic gives too: fbIn(s, 0) is 0 and mul(d, 255) is d.
  // Eight mask bytes a step: a clear step is skipped, and under a full one
  // an opaque colour is stored as it is; any other step is computed whole.
  // Smaller steps, or a branch for each group of pixels within a step,
  // cost more in mispredictions where clear, full and partial mask bytes
  // alternate than the products they save.
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
  const bool opaque = FbAlpha(s) == 0xff;
  auto steps = [&](uint8_t* p, const uint8_t* mp, int width, __m128i stored, auto compute) {
    int x = 0;
    for (; x + 8 <= width; x += 8, p += 8 * D::kBytes, mp += 8) {
      const __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mp));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(m8, zero)) == 0xffff) continue;
      if (opaque && (_mm_movemask_epi8(_mm_cmpeq_epi8(m8, full)) & 0xff) == 0xff) {
        for (int i = 0; i < D::kBytes / 2; ++i) Store4(p + 16 * i, stored);
        continue;
      }
      compute(p, m8);
    }
    return x;
  };
  if constexpr (D::kBytes == 4) {
    const __m128i solid = _mm_set1_epi32(int(s)), depth = _mm_set1_epi32(int(d.depthMask)),
                  solidDepth = _mm_set1_epi32(int(s & d.depthMask));
    const bool avx2 = fbHaveAVX2();
    auto four = [&](uint8_t* p, __m128i m) {
      const __m128i factors = MaskFactors4(m);
      const __m128i keep = _mm_or_si128(depth, _mm_cmpeq_epi32(factors, zero));
      Store4(p, _mm_and_si128(Over4(MulBytes(solid, factors), Load4(p)), keep));
    };
    auto bulk = [&](uint8_t* p, const uint8_t* mp, int width) {
      const int wide = avx2 ? fbSolidMaskRowAVX2(p, mp, width, s, d.depthMask) : 0;
      return wide + steps(p + 4 * wide, mp + wide, width - wide, solidDepth, [&](uint8_t* q, __m128i m8) {
        four(q, m8);
        four(q + 16, _mm_srli_si128(m8, 4));
      });
    };
    return EachPixel<4>(RowsOf(k.dst, k.xDst, k.yDst), RowsOf(k.mask, k.xMask, k.yMask), 1, k.width, k.height, one,
                        bulk);
  }
  if constexpr (std::is_same_v<D, Dst565>) {
    // On planes. m = 0 gives mul(d, 255) = d, and narrowing a widened
    // pixel gives it back: it needs no care.
    auto plane = [](uint32_t channel) { return _mm_set1_epi16(static_cast<int16_t>(channel & 0xff)); };
    const Planes solid{plane(s >> 16), plane(s >> 8), plane(s)};
    const __m128i alpha = plane(s >> 24);
    const bool avx2 = fbHaveAVX2();
    auto bulk = [&](uint8_t* p, const uint8_t* mp, int width) {
      const int wide = avx2 ? fbSolidMaskRow565AVX2(p, mp, width, s) : 0;
      return wide + steps(p + 2 * wide, mp + wide, width - wide, Narrow565x8(solid), [&](uint8_t* q, __m128i m8) {
        const __m128i m = _mm_unpacklo_epi8(m8, zero);
        const Planes in{Mul16(solid.hi, m), Mul16(solid.mid, m), Mul16(solid.lo, m)};
        Store4(q, Narrow565x8(Over8(in, Mul16(alpha, m), Widen565x8(Load4(q)))));
      });
    };
    return EachPixel<2>(RowsOf(k.dst, k.xDst, k.yDst), RowsOf(k.mask, k.xMask, k.yMask), 1, k.width, k.height, one,
                        bulk);
  }
#endif
  EachPixel<D::kBytes>(RowsOf(k.dst, k.xDst, k.yDst), RowsOf(k.mask, k.xMask, k.yMask), 1, k.width, k.height, one);
}

// Component alpha: every channel min(255, mul(s_i, m_i) + mul(d_i, 255 -
// mul(sa, m_i))); a full mask is an a8 value of 0xff. Like every result,
// the partial ones keep only the bits of the destination's depth: a
// depth-24 pixel's top byte stays 0.
template <class D>
void SolidMaskC(const Piece& k) {
  const uint32_t s = fbSolidColour(k.src, k.dst);
  if (FbAlpha(s) == 0) return;
  const D d(k.dst);
  const uint32_t sa = FbAlpha(s);
  EachPixel<D::kBytes>(RowsOf(k.dst, k.xDst, k.yDst), RowsOf(k.mask, k.xMask, k.yMask), 4, k.width, k.height,
                       [&](uint8_t* p, const uint8_t* mp) {
                         const uint32_t m = Load32(mp);
                         if (m == 0) return;
                         if (m == ~0u) return OverPixel(d, p, s);
                         d.Store(p, FbMulAddEach(s, m, D::Load(p), ~FbMulChannels(m, sa)));
                       });
}

// ---- Over without a mask ------------------------------------------------------------

template <class D>
void Src8888(const Piece& k) {
  const D d(k.dst);
  auto one = [&](uint8_t* p, const uint8_t* sp) {
    const uint32_t s = Load32(sp);
    if (FbAlpha(s) != 0) OverPixel(d, p, s);
  };
#ifdef __SSE2__
  if constexpr (D::kBytes == 4) {
    // Eight pixels a step: a step of clear pixels is skipped, and in any
    // other a clear pixel keeps the destination. Opaque pixels take no
    // branch of their own: the arithmetic gives the source exactly (d
    // times 0), and where opaque and translucent pixels alternate the
    // branch costs more in mispredictions than the products it saves.
    const __m128i zero = _mm_setzero_si128(), depth = _mm_set1_epi32(int(d.depthMask));
    auto four = [&](uint8_t* p, __m128i sv, __m128i alpha) {
      const __m128i dv = Load4(p);
      Store4(p, Select(_mm_cmpeq_epi32(alpha, zero), dv, _mm_and_si128(Over4(sv, dv), depth)));
    };
    const bool avx2 = fbHaveAVX2();
    auto bulk = [&](uint8_t* p, const uint8_t* sp, int width) {
      int x = avx2 ? fbOverRowAVX2(p, sp, width, d.depthMask) : 0;
      for (p += 4 * x, sp += 4 * x; x + 8 <= width; x += 8, p += 32, sp += 32) {
        const __m128i s0 = Load4(sp), s1 = Load4(sp + 16);
        const __m128i a0 = _mm_srli_epi32(s0, 24), a1 = _mm_srli_epi32(s1, 24);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(a0, a1), zero)) == 0xffff) continue;
        four(p, s0, a0);
        four(p + 16, s1, a1);
      }
      return x;
    };
    return EachPixel<4>(RowsOf(k.dst, k.xDst, k.yDst), RowsOf(k.src, k.xSrc, k.ySrc), 4, k.width, k.height, one,
                        bulk);
  }
  if constexpr (std::is_same_v<D, Dst565>) {
    // Eight pixels a step on planes: a step of clear pixels is skipped, and
    // in any other a clear pixel keeps the destination. As onto 8888,
    // opaque pixels take no branch of their own.
    const __m128i zero = _mm_setzero_si128(), byte = _mm_set1_epi32(0xff);
    auto channel = [&](__m128i s0, __m128i s1, int shift) {
      return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(s0, shift), byte),
                             _mm_and_si128(_mm_srli_epi32(s1, shift), byte));
    };
    const bool avx2 = fbHaveAVX2();
    auto bulk = [&](uint8_t* p, const uint8_t* sp, int width) {
      int x = avx2 ? fbOverRow565AVX2(p, sp, width) : 0;
      for (p += 2 * x, sp += 4 * x; x + 8 <= width; x += 8, p += 16, sp += 32) {
        const __m128i s0 = Load4(sp), s1 = Load4(sp + 16);
        const __m128i alpha = channel(s0, s1, 24);
        const __m128i clear = _mm_cmpeq_epi16(alpha, zero);
        if (_mm_movemask_epi8(clear) == 0xffff) continue;
        const Planes sv{channel(s0, s1, 16), channel(s0, s1, 8), channel(s0, s1, 0)};
        const __m128i dv = Load4(p);
        Store4(p, Select(clear, dv, Narrow565x8(Over8(sv, alpha, Widen565x8(dv)))));
      }
      return x;
    };
    return EachPixel<2>(RowsOf(k.dst, k.xDst, k.yDst), RowsOf(k.src, k.xSrc, k.ySrc), 4, k.width, k.height, one,
                        bulk);
  }
#endif
  EachPixel<D::kBytes>(RowsOf(k.dst, k.xDst, k.yDst), RowsOf(k.src, k.xSrc, k.ySrc), 4, k.width, k.height, one);
}

// The Add paths on whole bytes at once where they can.
#ifdef __SSE2__
int AddBulk(uint8_t* d, const uint8_t* s, int width, int bytesPerPixel) {
  return AddBytes(d, s, width * bytesPerPixel) / bytesPerPixel;
}
#else
int AddBulk(uint8_t*, const uint8_t*, int, int) { return 0; }
#endif

}  // namespace

FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8x8888) { SolidMaskA8<Dst32>(FB_PIECE); }
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8x0888) { SolidMaskA8<Dst24>(FB_PIECE); }
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8x0565) { SolidMaskA8<Dst565>(FB_PIECE); }
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8888x8888C) { SolidMaskC<Dst32>(FB_PIECE); }
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx8888x0565C) { SolidMaskC<Dst565>(FB_PIECE); }

// An a1 mask expands straight into the destination when the colour is
// opaque: set bits get the colour, clear bits keep the pixel. Otherwise
// the general engine draws the piece.
FB_COMPOSITE_FUNC(fbCompositeSolidMask_nx1xn) {
  uint32_t s = fbSolidColour(src, dst);
  if (FbAlpha(s) != 0xff)
    return fbCompositeGeneral(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
  const FbDrawableBits d = fbGetDrawable(dst->pDrawable);
  const FbDrawableBits m = fbGetDrawable(mask->pDrawable);
  if (d.bpp == 16) s = Narrow565(s);
  s &= Dst32(dst).depthMask;
  fbBltOne(reinterpret_cast<const FbStip*>(m.bits) + static_cast<ptrdiff_t>(yMask + m.yoff) * m.stride, m.stride,
           xMask + m.xoff, d.bits + static_cast<ptrdiff_t>(yDst + d.yoff) * d.stride, d.stride,
           (xDst + d.xoff) * d.bpp, d.bpp, width * d.bpp, height, 0, fbReplicatePixel(s, d.bpp), FbAllOnes, 0);
}

FB_COMPOSITE_FUNC(fbCompositeSrc_8888x8888) { Src8888<Dst32>(FB_PIECE); }
FB_COMPOSITE_FUNC(fbCompositeSrc_8888x0888) { Src8888<Dst24>(FB_PIECE); }
FB_COMPOSITE_FUNC(fbCompositeSrc_8888x0565) { Src8888<Dst565>(FB_PIECE); }

// An opaque source replaces the destination: the rows are copied.
FB_COMPOSITE_FUNC(fbCompositeSrc_0565x0565) {
  fbCompositeSrcCopy(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

// ---- Src without a mask -------------------------------------------------------------

FB_COMPOSITE_FUNC(fbCompositeSrcCopy) {
  const size_t bytes = size_t{width} * PictCodeBpp(dst->format) / 8;
  Rows d = RowsOf(dst, xDst, yDst), s = RowsOf(src, xSrc, ySrc);
  for (int y = 0; y < height; ++y, d.p += d.stride, s.p += s.stride) std::memmove(d.p, s.p, bytes);
}


namespace {

// Rows of 32-bit pixels copied as (pixel & keep) | set. Two pictures may
// be over the same pixels (windows share their screen's): then each row is
// moved first and changed where it lands.
void CopyMasked32(PicturePtr dstPicture, int xDst, int yDst, PicturePtr srcPicture, int xSrc, int ySrc, int width,
                  int height, uint32_t keep, uint32_t set) {
  Rows d = RowsOf(dstPicture, xDst, yDst), s = RowsOf(srcPicture, xSrc, ySrc);
  const bool apart = fbGetDrawablePixmap(dstPicture->pDrawable) != fbGetDrawablePixmap(srcPicture->pDrawable);
  for (int y = 0; y < height; ++y, d.p += d.stride, s.p += s.stride) {
    const uint8_t* in = s.p;
    if (!apart) {
      std::memmove(d.p, s.p, size_t(width) * 4);
      in = d.p;
    }
    int x = 0;
#ifdef __SSE2__
    const __m128i k = _mm_set1_epi32(int(keep)), o = _mm_set1_epi32(int(set));
    for (; x + 8 <= width; x += 8) {
      const __m128i a = Load4(in + 4 * x), b = Load4(in + 4 * x + 16);
      Store4(d.p + 4 * x, _mm_or_si128(_mm_and_si128(a, k), o));
      Store4(d.p + 4 * x + 16, _mm_or_si128(_mm_and_si128(b, k), o));
    }
#endif
    for (; x < width; ++x) Store32(d.p + 4 * x, (Load32(in + 4 * x) & keep) | set);
  }
}

}  // namespace

FB_COMPOSITE_FUNC(fbCompositeSrc_x888x8888) {
  // The opaque alpha, kept where the destination's depth holds it.
  CopyMasked32(dst, xDst, yDst, src, xSrc, ySrc, width, height, 0x00ffffffu, 0xff000000u & Dst32(dst).depthMask);
}

FB_COMPOSITE_FUNC(fbCompositeSrcConvert_8888x0565) {
  [[maybe_unused]] const bool avx2 = fbHaveAVX2();
  Rows d = RowsOf(dst, xDst, yDst), s = RowsOf(src, xSrc, ySrc);
  for (int y = 0; y < height; ++y, d.p += d.stride, s.p += s.stride) {
    int x = 0;
#ifdef __SSE2__
    // Each pixel narrowed in its 32-bit lane, its low half sign-extended so
    // that the signed pack keeps it whole.
    auto narrow = [](__m128i v) {
      const __m128i r = _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xf800));
      const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 5), _mm_set1_epi32(0x07e0));
      const __m128i b = _mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0x001f));
      return _mm_srai_epi32(_mm_slli_epi32(_mm_or_si128(_mm_or_si128(r, g), b), 16), 16);
    };
    if (avx2) x = fbNarrowRow565AVX2(d.p, s.p, width);
    for (; x + 8 <= width; x += 8)
      Store4(d.p + 2 * x, _mm_packs_epi32(narrow(Load4(s.p + 4 * x)), narrow(Load4(s.p + 4 * x + 16))));
#endif
    for (; x < width; ++x) Store16(d.p + 2 * x, Narrow565(Load32(s.p + 4 * x)));
  }
}

FB_COMPOSITE_FUNC(fbCompositeSrcConvert_0565x8888) {
  const uint32_t top = 0xff000000u & Dst32(dst).depthMask;
  Rows d = RowsOf(dst, xDst, yDst), s = RowsOf(src, xSrc, ySrc);
  for (int y = 0; y < height; ++y, d.p += d.stride, s.p += s.stride) {
    int x = 0;
#ifdef __SSE2__
    // The planes put together as the low and high halves of each pixel.
    const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(top >> 16));
    for (; x + 8 <= width; x += 8) {
      const Planes c = Widen565x8(Load4(s.p + 2 * x));
      const __m128i low = _mm_or_si128(_mm_slli_epi16(c.mid, 8), c.lo), high = _mm_or_si128(alpha, c.hi);
      Store4(d.p + 4 * x, _mm_unpacklo_epi16(low, high));
      Store4(d.p + 4 * x + 16, _mm_unpackhi_epi16(low, high));
    }
#endif
    for (; x < width; ++x) Store32(d.p + 4 * x, Widen565(Load16(s.p + 2 * x)) | top);
  }
}

// ---- A solid source without a mask -------------------------------------------------

namespace {

// The colour as the destination stores it, its bits repeated to a word.
FbBits SolidPattern(uint32_t colour, PicturePtr dst, int bpp) {
  switch (bpp) {
    case 32:
      if (PictCodeA(dst->format) == 0) colour |= 0xff000000u;
      return colour & Dst32(dst).depthMask;
    case 24:
      return fbReplicatePixel(colour & 0xffffff, 24);
    case 16:
      return fbReplicatePixel(Narrow565(colour), 16);
    default:
      return fbReplicatePixel(colour >> 24, 8);
  }
}

void FillPiece(const Piece& k, FbBits pattern) {
  const FbDrawableBits d = fbGetDrawable(k.dst->pDrawable);
  fbSolid(d.bits + static_cast<ptrdiff_t>(k.yDst + d.yoff) * d.stride, d.stride, (k.xDst + d.xoff) * d.bpp, d.bpp,
          k.width * d.bpp, k.height, 0, pattern);
}

}  // namespace

FB_COMPOSITE_FUNC(fbCompositeSolidFill) {
  // A source the renderer cannot read is the general engine's to draw.
  if (!fbFindAccess(src->format))
    return fbCompositeGeneral(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
  const int bpp = fbGetDrawable(dst->pDrawable).bpp;
  FillPiece(FB_PIECE, SolidPattern(fbSolidColour(src, dst), dst, bpp));
}

FB_COMPOSITE_FUNC(fbCompositeSolid_nx8888) {
  const uint32_t s = fbSolidColour(src, dst);
  if (FbAlpha(s) == 0) return;
  if (FbAlpha(s) == 0xff) return FillPiece(FB_PIECE, SolidPattern(s, dst, 32));
  const Dst32 d(dst);
  Rows r = RowsOf(dst, xDst, yDst);
  for (int y = 0; y < height; ++y, r.p += r.stride) {
    int x = 0;
    uint8_t* p = r.p;
#ifdef __SSE2__
    const __m128i solid = _mm_set1_epi32(int(s)), depth = _mm_set1_epi32(int(d.depthMask));
    for (; x + 4 <= width; x += 4, p += 16) Store4(p, _mm_and_si128(Over4(solid, Load4(p)), depth));
#endif
    for (; x < width; ++x, p += 4) d.Store(p, fbOver(s, Dst32::Load(p)));
  }
}

FB_COMPOSITE_FUNC(fbCompositeSolid_nx0565) {
  const uint32_t s = fbSolidColour(src, dst);
  if (FbAlpha(s) == 0) return;
  if (FbAlpha(s) == 0xff) return FillPiece(FB_PIECE, SolidPattern(s, dst, 16));
  [[maybe_unused]] const bool avx2 = fbHaveAVX2();
  Rows r = RowsOf(dst, xDst, yDst);
  for (int y = 0; y < height; ++y, r.p += r.stride) {
    int x = 0;
    uint8_t* p = r.p;
#ifdef __SSE2__
    if (avx2) {
      x = fbOverSolidRow565AVX2(p, width, s);
      p += 2 * x;
    }
    auto plane = [](uint32_t channel) { return _mm_set1_epi16(static_cast<int16_t>(channel & 0xff)); };
    const Planes solid{plane(s >> 16), plane(s >> 8), plane(s)};
    const __m128i alpha = plane(s >> 24);
    for (; x + 8 <= width; x += 8, p += 16) Store4(p, Narrow565x8(Over8(solid, alpha, Widen565x8(Load4(p)))));
#endif
    for (; x < width; ++x, p += 2) Dst565::Store(p, Dst565::Over(s, Dst565::Load(p)));
  }
}

// ---- Add without a mask -------------------------------------------------------------

FB_COMPOSITE_FUNC(fbCompositeSrcAdd_8888x8888) {
  EachPixel<4>(
      RowsOf(dst, xDst, yDst), RowsOf(src, xSrc, ySrc), 4, width, height,
      [](uint8_t* p, const uint8_t* sp) {
        const uint32_t s = Load32(sp);
        if (s == 0) return;
        const uint32_t d = s == ~0u ? 0 : Load32(p);
        Store32(p, d ? FbAddSaturate(s, d) : s);
      },
      [](uint8_t* d, const uint8_t* s, int n) { return AddBulk(d, s, n, 4); });
}

FB_COMPOSITE_FUNC(fbCompositeSrcAdd_8000x8000) {
  EachPixel<1>(
      RowsOf(dst, xDst, yDst), RowsOf(src, xSrc, ySrc), 1, width, height,
      [](uint8_t* p, const uint8_t* sp) {
        const uint32_t s = *sp;
        if (s == 0) return;
        *p = static_cast<uint8_t>(s == 0xff ? 0xff : std::min(0xffu, s + *p));
      },
      [](uint8_t* d, const uint8_t* s, int n) { return AddBulk(d, s, n, 1); });
}

FB_COMPOSITE_FUNC(fbCompositeSrcAdd_1000x1000) {
  const FbDrawableBits d = fbGetDrawable(dst->pDrawable);
  const FbDrawableBits s = fbGetDrawable(src->pDrawable);
  fbBlt(s.bits + static_cast<ptrdiff_t>(ySrc + s.yoff) * s.stride, s.stride, xSrc + s.xoff,
        d.bits + static_cast<ptrdiff_t>(yDst + d.yoff) * d.stride, d.stride, xDst + d.xoff, width, height, GXor,
        FbAllOnes, 1, false, false);
}

#undef FB_PIECE
#undef FB_COMPOSITE_FUNC

// ---- Choosing ----------------------------------------------------------------------

namespace {

bool IsSolid(PicturePtr p) {
  return p && p->repeat && p->pDrawable && p->pDrawable->width == 1 && p->pDrawable->height == 1;
}

// The general engine reads a repeating 1 x 1 picture as one colour itself:
// such a picture needs no cutting into one-pixel pieces.
// A gradient is computed at every position, so it is never cut either.
FbCompositeChoice General(PicturePtr src, PicturePtr mask) {
  auto tiled = [](PicturePtr p) { return p && p->repeat && !IsSolid(p) && !IsGradientPicture(p); };
  return {fbCompositeGeneral, tiled(src), tiled(mask)};
}

bool IsColour(uint32_t format) { return (PictCodeType(format) & 2) != 0; }

// Direct colour or alpha with every bit of a pixel a channel, whole bytes a
// pixel: a copy of its pixels is what the general engine stores.
bool IsWholeChannels(uint32_t format) {
  const uint32_t bpp = PictCodeBpp(format);
  const bool direct = PictCodeType(format) == PICT_TYPE_A || IsColour(format);
  return direct && PictCodeA(format) + PictCodeR(format) + PictCodeG(format) + PictCodeB(format) == bpp &&
         bpp % 8 == 0;
}

// The rows of a pair of formats in both channel orders: ARGB with ARGB, and
// ABGR with ABGR.
constexpr uint32_t Abgr(uint32_t argb) {
  return PictCodeType(argb) == PICT_TYPE_ARGB
             ? PictCode(PictCodeBpp(argb), PICT_TYPE_ABGR, PictCodeA(argb), PictCodeR(argb), PictCodeG(argb),
                        PictCodeB(argb))
             : argb;
}

constexpr uint8_t kOver = PictOpOver, kSrc = PictOpSrc, kAdd = PictOpAdd;
constexpr uint32_t kNone = FbPathNoMask, kAny = FbPathAny;
constexpr uint32_t kSolidColour = FbPathSolid | FbPathColourSource;

// Each row once in ARGB order and once in ABGR order where the pair has one.
#define FB_BOTH_ORDERS(op, src, mask, dst, flags, func) \
  {op, src, mask, dst, flags, func}, { op, Abgr(src), Abgr(mask), Abgr(dst), flags, func }

constexpr FbFastPath kPlainPaths[] = {
    // Over, a solid colour through a mask. A solid colour is read in the
    // destination's channel order, so any colour format serves.
    {kOver, kAny, PICT_a8, PICT_a8r8g8b8, kSolidColour, fbCompositeSolidMask_nx8x8888},
    {kOver, kAny, PICT_a8, PICT_x8r8g8b8, kSolidColour, fbCompositeSolidMask_nx8x8888},
    {kOver, kAny, PICT_a8, PICT_a8b8g8r8, kSolidColour, fbCompositeSolidMask_nx8x8888},
    {kOver, kAny, PICT_a8, PICT_x8b8g8r8, kSolidColour, fbCompositeSolidMask_nx8x8888},
    {kOver, kAny, PICT_a8, PICT_r8g8b8, kSolidColour, fbCompositeSolidMask_nx8x0888},
    {kOver, kAny, PICT_a8, PICT_b8g8r8, kSolidColour, fbCompositeSolidMask_nx8x0888},
    {kOver, kAny, PICT_a8, PICT_r5g6b5, kSolidColour, fbCompositeSolidMask_nx8x0565},
    {kOver, kAny, PICT_a8, PICT_b5g6r5, kSolidColour, fbCompositeSolidMask_nx8x0565},
    {kOver, kAny, PICT_a1, PICT_a8r8g8b8, kSolidColour, fbCompositeSolidMask_nx1xn},
    {kOver, kAny, PICT_a1, PICT_x8r8g8b8, kSolidColour, fbCompositeSolidMask_nx1xn},
    {kOver, kAny, PICT_a1, PICT_a8b8g8r8, kSolidColour, fbCompositeSolidMask_nx1xn},
    {kOver, kAny, PICT_a1, PICT_x8b8g8r8, kSolidColour, fbCompositeSolidMask_nx1xn},
    {kOver, kAny, PICT_a1, PICT_r8g8b8, kSolidColour, fbCompositeSolidMask_nx1xn},
    {kOver, kAny, PICT_a1, PICT_b8g8r8, kSolidColour, fbCompositeSolidMask_nx1xn},
    {kOver, kAny, PICT_a1, PICT_r5g6b5, kSolidColour, fbCompositeSolidMask_nx1xn},
    {kOver, kAny, PICT_a1, PICT_b5g6r5, kSolidColour, fbCompositeSolidMask_nx1xn},
    FB_BOTH_ORDERS(kOver, kAny, PICT_a8r8g8b8, PICT_a8r8g8b8, kSolidColour | FbPathComponentAlpha,
                   fbCompositeSolidMask_nx8888x8888C),
    FB_BOTH_ORDERS(kOver, kAny, PICT_a8r8g8b8, PICT_x8r8g8b8, kSolidColour | FbPathComponentAlpha,
                   fbCompositeSolidMask_nx8888x8888C),
    FB_BOTH_ORDERS(kOver, kAny, PICT_a8r8g8b8, PICT_r5g6b5, kSolidColour | FbPathComponentAlpha,
                   fbCompositeSolidMask_nx8888x0565C),
    // Over and Src of a solid colour without a mask.
    {kOver, kAny, kNone, PICT_a8r8g8b8, FbPathSolid, fbCompositeSolid_nx8888},
    {kOver, kAny, kNone, PICT_x8r8g8b8, FbPathSolid, fbCompositeSolid_nx8888},
    {kOver, kAny, kNone, PICT_a8b8g8r8, FbPathSolid, fbCompositeSolid_nx8888},
    {kOver, kAny, kNone, PICT_x8b8g8r8, FbPathSolid, fbCompositeSolid_nx8888},
    {kOver, kAny, kNone, PICT_r5g6b5, FbPathSolid, fbCompositeSolid_nx0565},
    {kOver, kAny, kNone, PICT_b5g6r5, FbPathSolid, fbCompositeSolid_nx0565},
    {kSrc, kAny, kNone, PICT_a8r8g8b8, FbPathSolid, fbCompositeSolidFill},
    {kSrc, kAny, kNone, PICT_x8r8g8b8, FbPathSolid, fbCompositeSolidFill},
    {kSrc, kAny, kNone, PICT_a8b8g8r8, FbPathSolid, fbCompositeSolidFill},
    {kSrc, kAny, kNone, PICT_x8b8g8r8, FbPathSolid, fbCompositeSolidFill},
    {kSrc, kAny, kNone, PICT_r8g8b8, FbPathSolid, fbCompositeSolidFill},
    {kSrc, kAny, kNone, PICT_b8g8r8, FbPathSolid, fbCompositeSolidFill},
    {kSrc, kAny, kNone, PICT_r5g6b5, FbPathSolid, fbCompositeSolidFill},
    {kSrc, kAny, kNone, PICT_b5g6r5, FbPathSolid, fbCompositeSolidFill},
    {kSrc, kAny, kNone, PICT_a8, FbPathSolid, fbCompositeSolidFill},
    // A source without alpha is opaque: Over is Src.
    FB_BOTH_ORDERS(kOver, PICT_x8r8g8b8, kNone, PICT_x8r8g8b8, FbPathPixels, fbCompositeSrc_x888x8888),
    FB_BOTH_ORDERS(kOver, PICT_x8r8g8b8, kNone, PICT_a8r8g8b8, FbPathPixels, fbCompositeSrc_x888x8888),
    FB_BOTH_ORDERS(kSrc, PICT_x8r8g8b8, kNone, PICT_x8r8g8b8, FbPathPixels, fbCompositeSrc_x888x8888),
    FB_BOTH_ORDERS(kSrc, PICT_x8r8g8b8, kNone, PICT_a8r8g8b8, FbPathPixels, fbCompositeSrc_x888x8888),
    FB_BOTH_ORDERS(kOver, PICT_x8r8g8b8, kNone, PICT_r5g6b5, FbPathPixels, fbCompositeSrcConvert_8888x0565),
    FB_BOTH_ORDERS(kOver, PICT_r5g6b5, kNone, PICT_r5g6b5, FbPathPixels, fbCompositeSrc_0565x0565),
    FB_BOTH_ORDERS(kOver, PICT_r5g6b5, kNone, PICT_x8r8g8b8, FbPathPixels, fbCompositeSrcConvert_0565x8888),
    FB_BOTH_ORDERS(kOver, PICT_r5g6b5, kNone, PICT_a8r8g8b8, FbPathPixels, fbCompositeSrcConvert_0565x8888),
    // Over of a source with alpha.
    FB_BOTH_ORDERS(kOver, PICT_a8r8g8b8, kNone, PICT_a8r8g8b8, FbPathPixels, fbCompositeSrc_8888x8888),
    FB_BOTH_ORDERS(kOver, PICT_a8r8g8b8, kNone, PICT_x8r8g8b8, FbPathPixels, fbCompositeSrc_8888x8888),
    FB_BOTH_ORDERS(kOver, PICT_a8r8g8b8, kNone, PICT_r8g8b8, FbPathPixels, fbCompositeSrc_8888x0888),
    FB_BOTH_ORDERS(kOver, PICT_a8r8g8b8, kNone, PICT_r5g6b5, FbPathPixels, fbCompositeSrc_8888x0565),
    // Src: a copy onto the same format, else a conversion.
    {kSrc, kAny, kNone, kAny, FbPathPixels | FbPathSameWholeFormat, fbCompositeSrcCopy},
    FB_BOTH_ORDERS(kSrc, PICT_a8r8g8b8, kNone, PICT_x8r8g8b8, FbPathPixels, fbCompositeSrc_x888x8888),
    FB_BOTH_ORDERS(kSrc, PICT_a8r8g8b8, kNone, PICT_r5g6b5, FbPathPixels, fbCompositeSrcConvert_8888x0565),
    FB_BOTH_ORDERS(kSrc, PICT_x8r8g8b8, kNone, PICT_r5g6b5, FbPathPixels, fbCompositeSrcConvert_8888x0565),
    FB_BOTH_ORDERS(kSrc, PICT_r5g6b5, kNone, PICT_a8r8g8b8, FbPathPixels, fbCompositeSrcConvert_0565x8888),
    FB_BOTH_ORDERS(kSrc, PICT_r5g6b5, kNone, PICT_x8r8g8b8, FbPathPixels, fbCompositeSrcConvert_0565x8888),
    // Add.
    {kAdd, PICT_a8, kNone, PICT_a8, 0, fbCompositeSrcAdd_8000x8000},
    {kAdd, PICT_a1, kNone, PICT_a1, 0, fbCompositeSrcAdd_1000x1000},
    FB_BOTH_ORDERS(kAdd, PICT_a8r8g8b8, kNone, PICT_a8r8g8b8, 0, fbCompositeSrcAdd_8888x8888),
};

// Where the plain path runs 128-bit SSE2 loops (solid through a8, Add, and
// a solid colour without a mask) it is faster than the 64-bit MMX form and
// is kept.
constexpr uint32_t kMmxNarrower = FbPathPlainIsWider;
constexpr FbFastPath kMmxPaths[] = {
    {kOver, kAny, PICT_a8, PICT_a8r8g8b8, kSolidColour | kMmxNarrower, fbCompositeSolidMask_nx8x8888mmx},
    {kOver, kAny, PICT_a8, PICT_x8r8g8b8, kSolidColour | kMmxNarrower, fbCompositeSolidMask_nx8x8888mmx},
    {kOver, kAny, PICT_a8, PICT_a8b8g8r8, kSolidColour | kMmxNarrower, fbCompositeSolidMask_nx8x8888mmx},
    {kOver, kAny, PICT_a8, PICT_x8b8g8r8, kSolidColour | kMmxNarrower, fbCompositeSolidMask_nx8x8888mmx},
    {kOver, kAny, PICT_a8, PICT_r5g6b5, kSolidColour | kMmxNarrower, fbCompositeSolidMask_nx8x0565mmx},
    {kOver, kAny, PICT_a8, PICT_b5g6r5, kSolidColour | kMmxNarrower, fbCompositeSolidMask_nx8x0565mmx},
    FB_BOTH_ORDERS(kOver, kAny, PICT_a8r8g8b8, PICT_a8r8g8b8, kSolidColour | FbPathComponentAlpha,
                   fbCompositeSolidMask_nx8888x8888Cmmx),
    FB_BOTH_ORDERS(kOver, kAny, PICT_a8r8g8b8, PICT_x8r8g8b8, kSolidColour | FbPathComponentAlpha,
                   fbCompositeSolidMask_nx8888x8888Cmmx),
    FB_BOTH_ORDERS(kOver, kAny, PICT_a8r8g8b8, PICT_r5g6b5, kSolidColour | FbPathComponentAlpha,
                   fbCompositeSolidMask_nx8888x0565Cmmx),
    {kOver, PICT_a8r8g8b8, kNone, PICT_a8r8g8b8, FbPathSolid | kMmxNarrower, fbCompositeSolid_nx8888mmx},
    {kOver, PICT_a8r8g8b8, kNone, PICT_x8r8g8b8, FbPathSolid | kMmxNarrower, fbCompositeSolid_nx8888mmx},
    {kOver, PICT_a8r8g8b8, kNone, PICT_r5g6b5, FbPathSolid | kMmxNarrower, fbCompositeSolid_nx0565mmx},
    // A picture that is its own mask: non-premultiplied colour in the other
    // channel order from the destination. (The path itself hands a piece
    // whose source and mask positions differ to the general engine.)
    {kOver, PICT_x8r8g8b8, PICT_a8r8g8b8, PICT_a8b8g8r8, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx8888mmx},
    {kOver, PICT_x8r8g8b8, PICT_a8r8g8b8, PICT_x8b8g8r8, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx8888mmx},
    {kOver, PICT_x8r8g8b8, PICT_a8b8g8r8, PICT_a8b8g8r8, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx8888mmx},
    {kOver, PICT_x8r8g8b8, PICT_a8b8g8r8, PICT_x8b8g8r8, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx8888mmx},
    {kOver, PICT_x8b8g8r8, PICT_a8r8g8b8, PICT_a8r8g8b8, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx8888mmx},
    {kOver, PICT_x8b8g8r8, PICT_a8r8g8b8, PICT_x8r8g8b8, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx8888mmx},
    {kOver, PICT_x8b8g8r8, PICT_a8b8g8r8, PICT_a8r8g8b8, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx8888mmx},
    {kOver, PICT_x8b8g8r8, PICT_a8b8g8r8, PICT_x8r8g8b8, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx8888mmx},
    {kOver, PICT_x8r8g8b8, PICT_a8r8g8b8, PICT_b5g6r5, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx0565mmx},
    {kOver, PICT_x8r8g8b8, PICT_a8b8g8r8, PICT_b5g6r5, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx0565mmx},
    {kOver, PICT_x8b8g8r8, PICT_a8r8g8b8, PICT_r5g6b5, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx0565mmx},
    {kOver, PICT_x8b8g8r8, PICT_a8b8g8r8, PICT_r5g6b5, FbPathPixels | FbPathUnifiedAlpha | FbPathMaskIsSource,
     fbCompositeSrc_8888RevNPx0565mmx},
    {kAdd, PICT_a8, kNone, PICT_a8, kMmxNarrower, fbCompositeSrcAdd_8000x8000mmx},
    FB_BOTH_ORDERS(kAdd, PICT_a8r8g8b8, kNone, PICT_a8r8g8b8, kMmxNarrower, fbCompositeSrcAdd_8888x8888mmx),
};
#undef FB_BOTH_ORDERS

// The first row of the table that serves the request and is to be taken.
const FbFastPath* Find(FbFastPathTable table, uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst,
                       bool maskIsSource) {
  for (const FbFastPath& row : table) {
    if ((row.flags & FbPathPlainIsWider) && fbPlainHasSse2) continue;
    if (fbPathServes(row, op, src, mask, dst, maskIsSource)) return &row;
  }
  return nullptr;
}

}  // namespace

FbCompositeChoice fbChooseComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, bool maskIsSource) {
  // A gradient has no pixels for a fast path to read: the general engine
  // computes it.
  if (fbCompositeForceGeneral || IsGradientPicture(src) || IsGradientPicture(mask) || src->transform ||
      (mask && mask->transform) || src->alphaMap ||
      (mask && mask->alphaMap) || dst->alphaMap)
    return General(src, mask);
  const FbFastPath* row = fbHaveMMX() ? Find(fbMmxPaths(), op, src, mask, dst, maskIsSource) : nullptr;
  if (!row) row = Find(fbPlainPaths(), op, src, mask, dst, maskIsSource);
  if (!row) return General(src, mask);
  return {row->func, src->repeat && !(row->flags & FbPathSolid), mask && mask->repeat};
}

FbFastPathTable fbPlainPaths() { return {kPlainPaths, static_cast<int>(std::size(kPlainPaths))}; }
FbFastPathTable fbMmxPaths() { return {kMmxPaths, static_cast<int>(std::size(kMmxPaths))}; }

bool fbPathServes(const FbFastPath& row, uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst,
                  bool maskIsSource) {
  const uint32_t f = row.flags;
  if (row.op != op || (row.src != FbPathAny && row.src != src->format)) return false;
  if (row.dst != FbPathAny && row.dst != dst->format) return false;
  if (row.mask == FbPathNoMask ? mask != nullptr : !mask || (row.mask != FbPathAny && row.mask != mask->format))
    return false;
  const bool solid = IsSolid(src);
  if (((f & FbPathSolid) && !solid) || ((f & FbPathPixels) && solid)) return false;
  if ((f & FbPathColourSource) && !IsColour(src->format)) return false;
  if ((f & FbPathComponentAlpha) && !mask->componentAlpha) return false;
  if ((f & FbPathUnifiedAlpha) && mask->componentAlpha) return false;
  if ((f & FbPathMaskIsSource) && !maskIsSource) return false;
  if ((f & FbPathSameWholeFormat) && (dst->format != src->format || !IsWholeChannels(src->format))) return false;
  return true;
}

// ---- Walking the region ------------------------------------------------------------

namespace {

// A repeating picture's tile: the drawable's extent, at its position (a
// window's pixels start at its screen position).
struct Tile {
  int origin, size;
  // v brought into [origin, origin + size).
  int Into(int v) const {
    int r = (v - origin) % size;
    if (r < 0) r += size;
    return origin + r;
  }
};

// Calls read(dx, dy, width, height) for each part of the operand's tile
// piece at (x, y, width, height) that may be read, (dx, dy) from the
// piece's corner: all of it, unless `clipped`, then what the operand's
// composite clip holds. A repeating window is read only there, its pixels
// on the screen: a window reaching past the screen or the pixmap it draws
// into, or one unmapped, has none elsewhere.
template <typename Read>
void ForEachReadable(PicturePtr picture, bool clipped, int x, int y, int width, int height, Read read) {
  if (!clipped) {
    read(0, 0, width, height);
    return;
  }
  const Region* clip = picture->pCompositeClip;
  if (!clip) return;
  const Box* box = miRegionRects(clip);
  for (int n = miRegionNumRects(clip); n > 0; n--, box++) {
    const int x1 = std::max<int>(x, box->x1), y1 = std::max<int>(y, box->y1);
    const int x2 = std::min<int>(x + width, box->x2), y2 = std::min<int>(y + height, box->y2);
    if (x1 < x2 && y1 < y2) read(x1 - x, y1 - y, x2 - x1, y2 - y1);
  }
}

bool IsWindow(PicturePtr picture) { return picture->pDrawable->type != DRAWABLE_PIXMAP; }

}  // namespace

void fbCompositeWalk(const Region* region, const FbCompositeChoice& choice, uint8_t op, PicturePtr src,
                     PicturePtr mask, PicturePtr dst, int xSrc, int ySrc, int xMask, int yMask, int xDst, int yDst) {
  const bool srcRepeat = choice.srcRepeat && src->pDrawable;
  const bool maskRepeat = choice.maskRepeat && mask && mask->pDrawable;
  const bool srcClipped = srcRepeat && IsWindow(src);
  const bool maskClipped = maskRepeat && IsWindow(mask);
  Tile srcCols{}, srcRows{}, maskCols{}, maskRows{};
  if (srcRepeat) {
    srcCols = {src->pDrawable->x, src->pDrawable->width};
    srcRows = {src->pDrawable->y, src->pDrawable->height};
  }
  if (maskRepeat) {
    maskCols = {mask->pDrawable->x, mask->pDrawable->width};
    maskRows = {mask->pDrawable->y, mask->pDrawable->height};
  }
  const int n = miRegionNumRects(region);
  const Box* boxes = miRegionRects(region);
  for (int i = 0; i < n; ++i) {
    const Box& box = boxes[i];
    int h = box.y2 - box.y1;
    int ys = box.y1 - yDst + ySrc, ym = box.y1 - yDst + yMask, yd = box.y1;
    while (h > 0) {
      int band = h;
      if (maskRepeat) {
        ym = maskRows.Into(ym);
        band = std::min(band, maskRows.origin + maskRows.size - ym);
      }
      if (srcRepeat) {
        ys = srcRows.Into(ys);
        band = std::min(band, srcRows.origin + srcRows.size - ys);
      }
      int w = box.x2 - box.x1;
      int xs = box.x1 - xDst + xSrc, xm = box.x1 - xDst + xMask, xd = box.x1;
      while (w > 0) {
        int piece = w;
        if (maskRepeat) {
          xm = maskCols.Into(xm);
          piece = std::min(piece, maskCols.origin + maskCols.size - xm);
        }
        if (srcRepeat) {
          xs = srcCols.Into(xs);
          piece = std::min(piece, srcCols.origin + srcCols.size - xs);
        }
        ForEachReadable(src, srcClipped, xs, ys, piece, band, [&](int sx, int sy, int sw, int sh) {
          ForEachReadable(mask, maskClipped, xm + sx, ym + sy, sw, sh, [&](int mx, int my, int mw, int mh) {
            const int dx = sx + mx, dy = sy + my;
            choice.func(op, src, mask, dst, static_cast<int16_t>(xs + dx), static_cast<int16_t>(ys + dy),
                        static_cast<int16_t>(xm + dx), static_cast<int16_t>(ym + dy), static_cast<int16_t>(xd + dx),
                        static_cast<int16_t>(yd + dy), static_cast<uint16_t>(mw), static_cast<uint16_t>(mh));
          });
        });
        xs += piece;
        xm += piece;
        xd += piece;
        w -= piece;
      }
      ys += band;
      ym += band;
      yd += band;
      h -= band;
    }
  }
}

namespace {

// While one lives, a depth-24 window at 32 bits per pixel has depth 32.
class WindowDepth32 {
 public:
  explicit WindowDepth32(DrawablePtr drawable) {
    if (drawable->type == DRAWABLE_WINDOW && drawable->depth == 24 && drawable->bitsPerPixel == 32) {
      drawable_ = drawable;
      drawable->depth = 32;
    }
  }
  ~WindowDepth32() {
    if (drawable_) drawable_->depth = 24;
  }
  WindowDepth32(const WindowDepth32&) = delete;
  WindowDepth32& operator=(const WindowDepth32&) = delete;

 private:
  DrawablePtr drawable_ = nullptr;
};

}  // namespace

void fbCompositeWith(const FbCompositePolicy& policy, uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst,
                     int16_t xSrc, int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                     uint16_t width, uint16_t height) {
  if (!src->pDrawable || !dst->pDrawable || (mask && !mask->pDrawable)) return;
  // From here on every coordinate includes its drawable's position.
  xSrc = static_cast<int16_t>(xSrc + src->pDrawable->x);
  ySrc = static_cast<int16_t>(ySrc + src->pDrawable->y);
  if (mask) {
    xMask = static_cast<int16_t>(xMask + mask->pDrawable->x);
    yMask = static_cast<int16_t>(yMask + mask->pDrawable->y);
  }
  xDst = static_cast<int16_t>(xDst + dst->pDrawable->x);
  yDst = static_cast<int16_t>(yDst + dst->pDrawable->y);
  Region region;
  if (!miComputeCompositeRegion(&region, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height))
    return;
  std::optional<WindowDepth32> depth;
  if (policy.windowDepth32) depth.emplace(dst->pDrawable);
  const bool maskIsSource = mask && mask->pDrawable == src->pDrawable && xMask == xSrc && yMask == ySrc;
  FbCompositeChoice choice = fbChooseComposite(op, src, mask, dst, maskIsSource);
  if (policy.substitute) choice.func = policy.substitute(choice.func, dst);
  fbCompositeWalk(&region, choice, op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst);
  miRegionUninit(&region);
}

void fbComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                 int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  static constexpr FbCompositePolicy kRenderer;
  fbCompositeWith(kRenderer, op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}
