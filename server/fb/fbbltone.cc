// Expansion of 1-bit images (stipples, bitmaps, glyphs) into pixels through
// foreground and background and/xor pairs, and the reverse: one plane of a
// pixel image into a 1-bit image.
#include <array>
#include <cstdint>

#include "fb/fb.h"
#include "fb/fbedge.h"

namespace {

// ---- Expansion tables ----------------------------------------------------------
// Entry n of the table for `ppw` pixels per word has pixel field i all ones
// when bit i of n is set.
template <int Ppw>
constexpr std::array<FbBits, (1u << Ppw)> MakeStippleTable() {
  std::array<FbBits, (1u << Ppw)> t{};
  constexpr int bpp = 32 / Ppw;
  constexpr FbBits field = bpp == 32 ? FbAllOnes : (FbBits{1} << bpp) - 1;
  for (unsigned n = 0; n < (1u << Ppw); n++)
    for (int i = 0; i < Ppw; i++)
      if (n & (1u << i)) t[n] |= field << (i * bpp);
  return t;
}
constexpr auto fbStipple1Bits = MakeStippleTable<1>();  // 32 bpp
constexpr auto fbStipple2Bits = MakeStippleTable<2>();  // 16 bpp
constexpr auto fbStipple4Bits = MakeStippleTable<4>();  // 8 bpp
constexpr auto fbStipple8Bits = MakeStippleTable<8>();  // 4 bpp

// 2 bpp: each byte of stipple bits becomes 16 bits.
constexpr std::array<uint16_t, 256> MakeStipple2bpp() {
  std::array<uint16_t, 256> t{};
  for (unsigned n = 0; n < 256; n++)
    for (int i = 0; i < 8; i++)
      if (n & (1u << i)) t[n] = static_cast<uint16_t>(t[n] | (3u << (2 * i)));
  return t;
}
constexpr auto fbStipple2bpp = MakeStipple2bpp();

// The pixel mask of a word of Bpp-bit pixels from its pixels' stipple bits.
template <int Bpp>
inline FbBits Expand(FbBits bits) {
  if constexpr (Bpp == 1) return bits;
  else if constexpr (Bpp == 2)
    return FbBits{fbStipple2bpp[bits & 0xff]} | (FbBits{fbStipple2bpp[(bits >> 8) & 0xff]} << 16);
  else if constexpr (Bpp == 4) return fbStipple8Bits[bits & 0xff];
  else if constexpr (Bpp == 8) return fbStipple4Bits[bits & 0xf];
  else if constexpr (Bpp == 16) return fbStipple2Bits[bits & 3];
  else return fbStipple1Bits[bits & 1];
}

// 24 bpp: by the word's rotation / 8 and the stipple bits of the (at most
// two) pixels touching it, bit 0 the first.
constexpr FbBits fbStipple24Bits[3][4] = {
    {0, 0x00ffffff, 0xff000000, FbAllOnes},
    {0, 0x000000ff, 0xffffff00, FbAllOnes},
    {0, 0x0000ffff, 0xffff0000, FbAllOnes},
};

// ---- Reading source bits --------------------------------------------------------
// Hands out the bits of one source row in order, loading a word only when a
// bit of it is asked for, so nothing past the run is read.
//
// The start position is first reduced to a word pointer and a bit offset
// (srcX mod 32) and the bits are gathered in 64 bits: no shift is ever by 32
// or more, whatever srcX and the destination's alignment (a shift count
// taken from an unreduced srcX, or a right shift of 32 when source and
// destination line up, would be undefined and read garbage bits).
class StipReader {
 public:
  StipReader(const FbStip* row, int srcX) : p_(row + (srcX >> 5)), skip_(srcX & 31) {}
  // The next n (1..32) bits, the first in bit 0.
  FbBits Take(int n) {
    while (count_ < n) {
      uint64_t w = *p_++;
      w >>= skip_;
      acc_ |= w << count_;
      count_ += 32 - skip_;
      skip_ = 0;
    }
    const FbBits v = static_cast<FbBits>(acc_ & (n == 32 ? 0xffffffffu : (uint64_t{1} << n) - 1));
    acc_ >>= n;
    count_ -= n;
    return v;
  }

 private:
  const FbStip* p_;
  int skip_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

enum class OneMode { Copy, Lane, General };

// One word under an edge mask (all ones for whole words).
template <OneMode Mode>
inline void WriteOne(FbBits* d, FbBits m, FbBits mask, FbBits fgAnd, FbBits fgXor, FbBits bgAnd, FbBits bgXor,
                     bool transparent) {
  if constexpr (Mode == OneMode::Copy) {
    const FbBits v = (fgXor & m) | (bgXor & ~m);
    if (mask == FbAllOnes)
      *d = v;
    else
      FbStoreEdge(d, mask, v, true);
  } else if constexpr (Mode == OneMode::Lane) {
    if (m & mask) fbTransparentSpan(d, m & mask, fgXor, 1);
  } else {
    if (transparent && !(m & mask)) return;
    const FbBits old = *d;
    const FbBits v = (((old & fgAnd) ^ fgXor) & m) | (((old & bgAnd) ^ bgXor) & ~m);
    *d = (old & ~mask) | (v & mask);
  }
}

template <int Bpp, OneMode Mode>
void BltOneRows(const FbStip* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int width,
                int height, FbBits fgAnd, FbBits fgXor, FbBits bgAnd, FbBits bgXor, bool transparent) {
  constexpr int ppw = 32 / Bpp;
  const FbRunMasks mk = FbMaskBits(dstX, width);
  const int dstS = (dstX & 31) / Bpp;
  const int pixels = width / Bpp;
  dst += dstX >> 5;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride) {
    StipReader reader(src, srcX);
    FbBits* d = dst;
    int left = pixels;
    if (mk.start) {
      const int n = left < ppw - dstS ? left : ppw - dstS;
      const FbBits bits = reader.Take(n) << dstS;
      WriteOne<Mode>(d++, Expand<Bpp>(bits), mk.start, fgAnd, fgXor, bgAnd, bgXor, transparent);
      left -= n;
    }
    // Whole words: up to 32 source bits at a time, ppw per word.
    uint64_t held = 0;
    int heldCount = 0;
    for (int n = mk.middle; n; n--, d++) {
      if (heldCount == 0) {
        heldCount = left < 32 ? left : 32;
        held = reader.Take(heldCount);
        left -= heldCount;
      }
      const FbBits m = Expand<Bpp>(static_cast<FbBits>(held));
      held >>= ppw;
      heldCount -= ppw;
      if (transparent && !m) continue;  // nothing to draw under clear stipple bits
      WriteOne<Mode>(d, m, FbAllOnes, fgAnd, fgXor, bgAnd, bgXor, transparent);
    }
    if (mk.end) {
      FbBits bits = static_cast<FbBits>(held);
      if (heldCount <= 0 && left > 0) bits = reader.Take(left);
      WriteOne<Mode>(d, Expand<Bpp>(bits), mk.end, fgAnd, fgXor, bgAnd, bgXor, transparent);
    }
  }
}

template <int Bpp>
void BltOneBpp(const FbStip* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int width,
               int height, FbBits fgAnd, FbBits fgXor, FbBits bgAnd, FbBits bgXor) {
  const bool transparent = bgAnd == FbAllOnes && bgXor == 0;
  if (fgAnd == 0 && bgAnd == 0)
    BltOneRows<Bpp, OneMode::Copy>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd,
                                   bgXor, false);
  else if (transparent && fgAnd == 0 && Bpp >= 8)
    BltOneRows<Bpp, OneMode::Lane>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd,
                                   bgXor, true);
  else
    BltOneRows<Bpp, OneMode::General>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd,
                                      bgXor, transparent);
}

}  // namespace

void fbBltOne(const FbStip* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int dstBpp,
              int width, int height, FbBits fgAnd, FbBits fgXor, FbBits bgAnd, FbBits bgXor) {
  if (width <= 0 || height <= 0) return;
  switch (dstBpp) {
    case 1: BltOneBpp<1>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd, bgXor); break;
    case 2: BltOneBpp<2>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd, bgXor); break;
    case 4: BltOneBpp<4>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd, bgXor); break;
    case 8: BltOneBpp<8>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd, bgXor); break;
    case 16:
      BltOneBpp<16>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd, bgXor);
      break;
    case 24:
      fbBltOne24(src, srcStride, srcX, dst, dstStride, dstX, dstBpp, width, height, fgAnd, fgXor, bgAnd, bgXor);
      break;
    case 32:
      BltOneBpp<32>(src, srcStride, srcX, dst, dstStride, dstX, width, height, fgAnd, fgXor, bgAnd, bgXor);
      break;
    default: break;
  }
}

void fbBltOne24(const FbStip* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int,
                int width, int height, FbBits fgAnd, FbBits fgXor, FbBits bgAnd, FbBits bgXor) {
  if (width <= 0 || height <= 0) return;
  const FbRunMasks mk = FbMaskBits(dstX, width);
  const bool opaque = fgAnd == 0 && bgAnd == 0;
  const bool transparent = fgAnd == 0 && bgAnd == FbAllOnes && bgXor == 0;
  const int firstPixel = dstX / 24;
  const int pixels = width / 24;
  const int firstWord = dstX >> 5;
  const int words = (mk.start ? 1 : 0) + mk.middle + (mk.end ? 1 : 0);
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride) {
    // Stipple bit of run pixel i; pixels outside the run read nothing.
    auto bit = [&](int i) -> FbBits {
      if (i < 0 || i >= pixels) return 0;
      const int at = srcX + i;
      return (src[at >> 5] >> (at & 31)) & 1;
    };
    for (int w = 0; w < words; w++) {
      const int k = firstWord + w;
      FbBits mask = FbAllOnes;
      if (w == 0 && mk.start) mask = mk.start;
      else if (w == words - 1 && mk.end) mask = mk.end;
      const int base = k << 5;
      const int p0 = base / 24;
      const int r = (24 - base % 24) % 24;
      const FbBits window = bit(p0 - firstPixel) | (bit(p0 + 1 - firstPixel) << 1);
      const FbBits m = fbStipple24Bits[r / 8][window];
      FbBits* d = dst + k;
      if (opaque) {
        FbStoreEdge(d, mask, (FbRot24(fgXor, r) & m) | (FbRot24(bgXor, r) & ~m), true);
      } else if (transparent) {
        const FbBits mm = m & mask;
        if (mm) *d = (*d & ~mm) | (FbRot24(fgXor, r) & mm);
      } else {
        const FbBits old = *d;
        const FbBits v = (((old & FbRot24(fgAnd, r)) ^ FbRot24(fgXor, r)) & m) |
                         (((old & FbRot24(bgAnd, r)) ^ FbRot24(bgXor, r)) & ~m);
        *d = (old & ~mask) | (v & mask);
      }
    }
  }
}

void fbTransparentSpan(FbBits* dst, FbBits mask, FbBits fgXor, int n) {
  FbBits bytes = 0;
  if (mask & (1u << 0)) bytes |= 0x000000ff;
  if (mask & (1u << 9)) bytes |= 0x0000ff00;
  if (mask & (1u << 18)) bytes |= 0x00ff0000;
  if (mask & (1u << 27)) bytes |= 0xff000000;
  if (!bytes) return;
  for (; n > 0; n--, dst++) {
    if (bytes == FbAllOnes)
      *dst = fgXor;
    else
      FbStoreBytes(dst, bytes, fgXor);
  }
}

void fbBltPlane(const FbBits* src, FbStride srcStride, int srcX, int srcBpp, FbStip* dst, FbStride dstStride,
                int dstX, int width, int height, FbStip fgAnd, FbStip fgXor, FbStip bgAnd, FbStip bgXor,
                Pixel planeMask) {
  if (width <= 0 || height <= 0 || srcBpp <= 0 || srcBpp > 32) return;
  const int pixels = width / srcBpp;
  const FbBits pm = static_cast<FbBits>(planeMask) & FbFullMask(srcBpp);
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride) {
    FbStip* d = dst + (dstX >> 5);
    FbStip set = 0, touched = 0;
    auto flush = [&]() {
      const FbStip old = *d;
      *d = (((old & (fgAnd | ~touched)) ^ (fgXor & touched)) & set) |
           (((old & (bgAnd | ~touched)) ^ (bgXor & touched)) & ~set);
      d++;
      set = touched = 0;
    };
    for (int i = 0; i < pixels; i++) {
      const int at = srcX + i * srcBpp;
      const int off = at & 31;
      FbBits v = src[at >> 5] >> off;
      // A 24-bit pixel may continue in the next word.
      if (off + srcBpp > 32) v |= src[(at >> 5) + 1] << (32 - off);
      const int bit = (dstX + i) & 31;
      touched |= FbStip{1} << bit;
      if (v & pm) set |= FbStip{1} << bit;
      if (bit == 31) flush();
    }
    if (touched) flush();
  }
}
