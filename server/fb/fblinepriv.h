// Pixel access and walking shared by the zero-width line, segment and point
// code: one pixel unit per bits per pixel (8, 16, 24, 32) reached by a byte
// address, a masked write for any bits per pixel, the Bresenham walk over
// pixel units, and the dash pattern's position.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "fb/fb.h"
#include "fb/fbline.h"
#include "mi/mizerline.h"

// Pixels are numbered from the low bits of each word and the words are
// host words, so on a little-endian host pixel x of a row at 8, 16, 24 or
// 32 bpp starts at byte x * bpp / 8.
static_assert(std::endian::native == std::endian::little, "pixel units are addressed as bytes of host words");

namespace fbline {

// One pixel at a byte address. Accesses go through memcpy: the frame
// buffer is an array of words, read and written here in smaller pieces.
template <int Bpp>
struct Unit {
  static_assert(Bpp == 8 || Bpp == 16 || Bpp == 32, "24 bpp has its own unit");
  using T = std::conditional_t<Bpp == 8, uint8_t, std::conditional_t<Bpp == 16, uint16_t, uint32_t>>;
  static constexpr int bytes = Bpp / 8;
  static void Store(uint8_t* p, FbBits v) {
    const T t = static_cast<T>(v);
    std::memcpy(p, &t, sizeof t);
  }
  static void RRop(uint8_t* p, FbBits andBits, FbBits xorBits) {
    T t;
    std::memcpy(&t, p, sizeof t);
    t = static_cast<T>((t & andBits) ^ xorBits);
    std::memcpy(p, &t, sizeof t);
  }
};

// A 24-bit pixel is three bytes; the low three bytes of a replicated
// and/xor word are the pixel's own pair.
template <>
struct Unit<24> {
  static constexpr int bytes = 3;
  static void Store(uint8_t* p, FbBits v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
  static void RRop(uint8_t* p, FbBits andBits, FbBits xorBits) {
    p[0] = static_cast<uint8_t>((p[0] & andBits) ^ xorBits);
    p[1] = static_cast<uint8_t>((p[1] & (andBits >> 8)) ^ (xorBits >> 8));
    p[2] = static_cast<uint8_t>((p[2] & (andBits >> 16)) ^ (xorBits >> 16));
  }
};

// The byte address of pixel (x, y) in pixmap memory coordinates.
inline uint8_t* UnitAddress(const FbDrawableBits& d, int x, int y, int bytes) {
  return reinterpret_cast<uint8_t*>(d.bits + static_cast<ptrdiff_t>(y) * d.stride) + static_cast<ptrdiff_t>(x) * bytes;
}

// Any bits per pixel: the pixel at (x, y) (pixmap memory coordinates)
// becomes (d AND and) XOR xor, with the pixel's pair taken from the low
// bits of the replicated words. A 24-bit pixel may straddle two words.
inline void RRopPixel(const FbDrawableBits& d, int x, int y, FbBits andBits, FbBits xorBits) {
  const uint64_t bit = static_cast<uint64_t>(x) * static_cast<unsigned>(d.bpp);
  FbBits* word = d.bits + static_cast<ptrdiff_t>(y) * d.stride + static_cast<ptrdiff_t>(bit >> FB_SHIFT);
  const int shift = static_cast<int>(bit & FB_MASK);
  const uint64_t full = FbFullMask(d.bpp);
  const uint64_t mask = full << shift;
  const uint64_t a = (static_cast<uint64_t>(andBits) & full) << shift;
  const uint64_t x64 = (static_cast<uint64_t>(xorBits) & full) << shift;
  const FbBits lo = static_cast<FbBits>(mask);
  word[0] = (word[0] & (static_cast<FbBits>(a) | ~lo)) ^ static_cast<FbBits>(x64);
  if (const FbBits hi = static_cast<FbBits>(mask >> 32))
    word[1] = (word[1] & (static_cast<FbBits>(a >> 32) | ~hi)) ^ static_cast<FbBits>(x64 >> 32);
}

// Walks n pixels of a Bresenham line: plot(p) for each, then p moves by
// `major` and e grows by e1; once e >= 0, e drops by e3's size and p moves
// by `minor`. p and e are left where the walk stopped, so a dashed line is
// walked in runs.
template <class P, class S, class Plot>
inline void Walk(P& p, S major, S minor, int& e, int e1, int e3, int n, Plot plot) {
  // The minor step is taken without a branch: with arbitrary slopes it is
  // unpredictable, and a conditional move costs less than a mispredict.
  const S none{};
  while (n-- > 0) {
    plot(p);
    p += major;
    e += e1;
    const bool step = e >= 0;
    e += step ? e3 : 0;
    p += step ? minor : none;
  }
}

// A pixel position walked by coordinates (the steppers for any bits per
// pixel).
struct XY {
  int x, y;
  XY& operator+=(XY o) {
    x += o.x;
    y += o.y;
    return *this;
  }
};

// The walk over pixel units (byte steps), with plain stores when the
// raster operation does not read the destination.
template <int Bpp>
inline void WalkUnits(uint8_t*& p, ptrdiff_t major, ptrdiff_t minor, int& e, int e1, int e3, int n, FbBits andBits,
                      FbBits xorBits) {
  if (andBits == 0)
    Walk(p, major, minor, e, e1, e3, n, [xorBits](uint8_t* q) { Unit<Bpp>::Store(q, xorBits); });
  else
    Walk(p, major, minor, e, e1, e3, n, [andBits, xorBits](uint8_t* q) { Unit<Bpp>::RRop(q, andBits, xorBits); });
}

// A solid zero-width line in a drawable with one clip box, stepped straight
// through memory: the pixels, the clip box relative to the drawable, the
// reduced raster op and the bias.
template <int Bpp>
struct FastLine {
  static constexpr int bytes = Unit<Bpp>::bytes;

  FastLine(DrawablePtr drawable, GCPtr gc)
      : d(fbGetDrawable(drawable)), bias(fbZeroLineBias(drawable)), ox(drawable->x), oy(drawable->y) {
    const FbGCPrivate* priv = fbGetGCPrivate(gc);
    andBits = priv->fgAnd;
    xorBits = priv->fgXor;
    const Box& ext = gc->compositeClip->extents;
    left = ext.x1 - ox;
    top = ext.y1 - oy;
    right = ext.x2 - 1 - ox;
    bottom = ext.y2 - 1 - oy;
    rowBytes = static_cast<ptrdiff_t>(d.stride) * static_cast<ptrdiff_t>(sizeof(FbBits));
  }
  // Plain comparisons on ints: a packed pair of 16-bit differences misjudges
  // points more than 32767 pixels from the box.
  bool Inside(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  uint8_t* Address(int x, int y) const { return UnitAddress(d, x + ox + d.xoff, y + oy + d.yoff, bytes); }
  // From (x1, y1) towards (x2, y2), both inside the box: the major length in
  // pixels plus `extra` (1 to include the end point).
  void Line(int x1, int y1, int x2, int y2, int extra) const {
    const int adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
    const bool xMajor = adx >= ady;
    const int octant = (x2 < x1 ? XDECREASING : 0) | (y2 < y1 ? YDECREASING : 0) | (xMajor ? 0 : YMAJOR);
    const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    int e = -major - miZeroLineBiasBit(bias, octant);
    const ptrdiff_t xs = (x2 < x1 ? -1 : 1) * ptrdiff_t{bytes}, ys = (y2 < y1 ? -1 : 1) * rowBytes;
    uint8_t* p = Address(x1, y1);
    WalkUnits<Bpp>(p, xMajor ? xs : ys, xMajor ? ys : xs, e, 2 * minor, -2 * major, major + extra, andBits, xorBits);
  }
  // n pixels rightwards from (x, y).
  void Run(int x, int y, int n) const {
    uint8_t* p = Address(x, y);
    int e = -1;
    WalkUnits<Bpp>(p, ptrdiff_t{bytes}, ptrdiff_t{0}, e, 0, 0, n, andBits, xorBits);
  }

  FbDrawableBits d;
  unsigned bias;
  int ox, oy;
  int left, top, right, bottom;
  FbBits andBits, xorBits;
  ptrdiff_t rowBytes;
};

// Where the dash pattern stands: the current element, the pixels left in
// it, and whether it is even (foreground) or odd (background or gap).
struct DashPos {
  const uint8_t* dash;
  uint32_t count;
  uint32_t index;
  uint32_t left;
  bool even;

  // The position `offset` pixels into the pattern (taken modulo total).
  DashPos(const GCRec* gc, uint32_t total, int64_t offset) : dash(gc->dash), count(gc->numInDashList) {
    index = 0;
    even = true;
    if (total == 0 || count == 0) {
      left = UINT32_MAX;  // no pattern: one endless even dash
      return;
    }
    uint64_t off = static_cast<uint64_t>(offset % static_cast<int64_t>(total) + total) % total;
    while (off >= dash[index]) {
      off -= dash[index];
      Next();
    }
    left = static_cast<uint32_t>(dash[index] - off);
  }
  void Next() {
    if (++index == count) index = 0;
    even = !even;
    left = dash[index];
  }
  // Uses up n pixels (n <= left).
  void Advance(uint32_t n) {
    left -= n;
    if (left == 0 && count != 0) Next();
  }
};

}  // namespace fbline
