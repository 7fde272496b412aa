// A plain per-pixel reference for the framebuffer's drawing loops, for tests
// that compare the renderer's word-at-a-time results with it. Everything
// here works one pixel (or one bit) at a time in the renderer's addressing:
// rows of 32-bit words, pixel p of a row at bits p*bpp .. p*bpp+bpp-1
// counted from bit 0 of the row's first word, least significant first (a
// 24-bit pixel may straddle two words).
//
// Raster operations follow the protocol's truth table: for a source bit s
// and a destination bit d, the result is bit ((s ? 0 : 2) + (d ? 0 : 1)) of
// the operation code. Planes outside the plane mask keep the destination.
//
// Also here: buffers whose end is followed by an inaccessible page (a read
// past the source faults) and rows framed by canary words (a write outside
// the run shows).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace oracle {

using Word = uint32_t;

inline Word FullMask(int bpp) { return bpp >= 32 ? ~Word{0} : (Word{1} << bpp) - 1; }

// One bit of a row.
inline int GetBit(const Word* row, long bit) { return (row[bit >> 5] >> (bit & 31)) & 1; }
inline void PutBit(Word* row, long bit, int value) {
  Word& w = row[bit >> 5];
  const Word m = Word{1} << (bit & 31);
  w = value ? (w | m) : (w & ~m);
}

// A field of n bits (n <= 32) at bit position bit of a row.
inline Word GetBits(const Word* row, long bit, int n) {
  Word v = 0;
  for (int i = 0; i < n; i++) v |= Word(GetBit(row, bit + i)) << i;
  return v;
}
inline void PutBits(Word* row, long bit, int n, Word v) {
  for (int i = 0; i < n; i++) PutBit(row, bit + i, (v >> i) & 1);
}

inline Word GetPixel(const Word* row, long x, int bpp) { return GetBits(row, x * bpp, bpp); }
inline void PutPixel(Word* row, long x, int bpp, Word v) { PutBits(row, x * bpp, bpp, v); }

// The raster operation on whole words, bit by bit, then the plane mask.
inline Word Rop(int alu, Word s, Word d, Word pm = ~Word{0}) {
  Word r = 0;
  if (alu & 1) r |= s & d;
  if (alu & 2) r |= s & ~d;
  if (alu & 4) r |= ~s & d;
  if (alu & 8) r |= ~s & ~d;
  return (r & pm) | (d & ~pm);
}

// A bit image: height rows of stride words (rows padded to words), with its
// own storage.
struct Image {
  int stride = 0, height = 0;
  std::vector<Word> words;
  Image() = default;
  Image(int strideWords, int rows) : stride(strideWords), height(rows), words(size_t(strideWords) * rows) {}
  Word* Row(int y) { return words.data() + ptrdiff_t(y) * stride; }
  const Word* Row(int y) const { return words.data() + ptrdiff_t(y) * stride; }
  Word* data() { return words.data(); }
  void Randomize(std::mt19937& rng) {
    for (Word& w : words) w = Word(rng());
  }
  bool operator==(const Image& o) const { return stride == o.stride && height == o.height && words == o.words; }
};

// The bit of a per-pixel value (an and/xor pair, a plane mask) that applies
// to bit `bit` of a row of bpp-bit pixels.
inline int PixelBit(Word v, long bit, int bpp) { return (v >> (bit % bpp)) & 1; }

// Reference bit-block transfer: width bits of height rows from (srcX, srcY)
// of src to (dstX, dstY) of dst, each bit through the raster operation and
// the plane mask pm (one pixel's value, bpp bits). The source is read whole
// before anything is written, so an overlapping copy gives the unmoved
// source's picture.
inline void Blt(const Image& src, long srcX, int srcY, Image& dst, long dstX, int dstY, int width, int height, int alu,
                Word pm, int bpp) {
  std::vector<int> bits(size_t(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) bits[size_t(y) * width + x] = GetBit(src.Row(srcY + y), srcX + x);
  for (int y = 0; y < height; y++) {
    Word* row = dst.Row(dstY + y);
    for (int x = 0; x < width; x++) {
      const long at = dstX + x;
      const Word all = ~Word{0};
      const int d = GetBit(row, at);
      const Word r = Rop(alu, bits[size_t(y) * width + x] ? all : 0, d ? all : 0, PixelBit(pm, at, bpp) ? all : 0);
      PutBit(row, at, r & 1);
    }
  }
}

// Reference solid fill: every bit of the run (dstX and width in bits)
// becomes (d & and) ^ xor, the pair given as one pixel's values.
inline void Solid(Image& dst, long dstX, int width, int height, int bpp, Word andBits, Word xorBits) {
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const long at = dstX + x;
      const int d = GetBit(dst.Row(y), at);
      PutBit(dst.Row(y), at, (d & PixelBit(andBits, at, bpp)) ^ PixelBit(xorBits, at, bpp));
    }
}

// Reference stipple expansion: pixel i of the destination run (at dstX
// pixels) takes source bit srcX + i of row y; set bits go through
// (d & fgAnd) ^ fgXor, clear ones through the background pair (pairs as one
// pixel's values).
inline void ExpandOne(const Image& src, long srcX, Image& dst, long dstX, int bpp, int pixels, int height, Word fgAnd,
                      Word fgXor, Word bgAnd, Word bgXor) {
  for (int y = 0; y < height; y++)
    for (int i = 0; i < pixels; i++) {
      const int s = GetBit(src.Row(y), srcX + i);
      const Word d = GetPixel(dst.Row(y), dstX + i, bpp);
      const Word r = s ? (d & fgAnd) ^ fgXor : (d & bgAnd) ^ bgXor;
      PutPixel(dst.Row(y), dstX + i, bpp, r & FullMask(bpp));
    }
}

// Reference plane extraction: bit dstX + i of row y is "set" when source
// pixel srcX + i has any bit of planeMask; set bits go through the
// foreground pair, clear ones through the background pair (bits taken at
// the destination bit's position).
inline void ExtractPlane(const Image& src, int srcX, int srcBpp, Image& dst, int dstX, int pixels, int height,
                         Word fgAnd, Word fgXor, Word bgAnd, Word bgXor, Word planeMask) {
  for (int y = 0; y < height; y++)
    for (int i = 0; i < pixels; i++) {
      const int s = (GetPixel(src.Row(y), srcX + i, srcBpp) & planeMask & FullMask(srcBpp)) != 0;
      const long bit = dstX + i;
      const int sh = bit & 31;
      const int d = GetBit(dst.Row(y), bit);
      const Word a = s ? fgAnd : bgAnd, x = s ? fgXor : bgXor;
      PutBit(dst.Row(y), bit, ((d & (a >> sh)) ^ (x >> sh)) & 1);
    }
}

inline int Mod(long a, long m) {
  const long r = a % m;
  return int(r < 0 ? r + m : r);
}

// Reference tile: destination pixel at run pixel i, row y takes tile pixel
// ((dstXpix + i - xRotPix) mod tileW, (y - yRot) mod tileH) through the
// raster operation and plane mask (pm as one pixel's value).
inline void TileFill(Image& dst, int dstXpix, int pixels, int height, const Image& tile, int tileW, int tileH,
                     int bpp, int alu, Word pm, int xRotPix, int yRot) {
  for (int y = 0; y < height; y++)
    for (int i = 0; i < pixels; i++) {
      const Word t = GetPixel(tile.Row(Mod(y - yRot, tileH)), Mod(dstXpix + i - xRotPix, tileW), bpp);
      const Word d = GetPixel(dst.Row(y), dstXpix + i, bpp);
      PutPixel(dst.Row(y), dstXpix + i, bpp, Rop(alu, t, d, pm) & FullMask(bpp));
    }
}

// Reference stipple fill: like TileFill with a 1-bit pattern choosing the
// foreground or background pair (pairs as pixel values, already reduced).
inline void StippleFill(Image& dst, int dstXpix, int pixels, int height, const Image& stip, int stipW, int stipH,
                        int bpp, Word fgAnd, Word fgXor, Word bgAnd, Word bgXor, int xRotPix, int yRot) {
  for (int y = 0; y < height; y++)
    for (int i = 0; i < pixels; i++) {
      const int s = GetBit(stip.Row(Mod(y - yRot, stipH)), Mod(dstXpix + i - xRotPix, stipW));
      const Word d = GetPixel(dst.Row(y), dstXpix + i, bpp);
      const Word r = s ? (d & fgAnd) ^ fgXor : (d & bgAnd) ^ bgXor;
      PutPixel(dst.Row(y), dstXpix + i, bpp, r & FullMask(bpp));
    }
}

// The and/xor pair of a raster operation for a fixed source pixel value
// (masked to bpp bits) under a plane mask: Rop(alu, s, d, pm) == (d & and) ^ xor.
struct AndXor {
  Word andBits, xorBits;
};
inline AndXor Reduce(int alu, Word s, Word pm) {
  // Evaluate the operation on destinations all-zero and all-ones.
  const Word r0 = Rop(alu, s, 0, pm), r1 = Rop(alu, s, ~Word{0}, pm);
  return {r0 ^ r1, r0};
}

// A buffer of n words whose last word is immediately followed by an
// inaccessible page (or, with guardFront, whose first word immediately
// follows one): reading one word past the end (or before the start) faults.
class GuardedWords {
 public:
  explicit GuardedWords(size_t n, bool guardFront = false) : n_(n) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = n * sizeof(Word);
    const size_t dataPages = (bytes + page - 1) / page;
    total_ = (dataPages + 1) * page;
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<char*>(p == MAP_FAILED ? nullptr : p);
    if (!base_) return;
    if (guardFront) {
      mprotect(base_, page, PROT_NONE);
      words_ = reinterpret_cast<Word*>(base_ + page);
    } else {
      mprotect(base_ + dataPages * page, page, PROT_NONE);
      words_ = reinterpret_cast<Word*>(base_ + dataPages * page - bytes);
    }
  }
  ~GuardedWords() {
    if (base_) munmap(base_, total_);
  }
  GuardedWords(const GuardedWords&) = delete;
  GuardedWords& operator=(const GuardedWords&) = delete;
  Word* data() { return words_; }
  size_t size() const { return n_; }

 private:
  size_t n_, total_ = 0;
  char* base_ = nullptr;
  Word* words_ = nullptr;
};

// An image copied into a guarded buffer: its last row ends at the
// inaccessible page, or with guardFront its first row starts right after one.
class GuardedImage {
 public:
  explicit GuardedImage(const Image& img, bool guardFront = false)
      : stride(img.stride), buf_(img.words.size() ? img.words.size() : 1, guardFront) {
    if (!img.words.empty()) std::memcpy(buf_.data(), img.words.data(), img.words.size() * sizeof(Word));
  }
  const Word* data() { return buf_.data(); }
  int stride;

 private:
  GuardedWords buf_;
};

// A destination with canary words around it: `pad` words before and after
// every row's stride and whole rows above and below. Check() tells whether
// any canary changed.
class CanaryImage {
 public:
  static constexpr Word kCanary = 0xa5c3e10fu;
  static constexpr int kPad = 2;
  CanaryImage(const Image& inner) : stride_(inner.stride + 2 * kPad), height_(inner.height),
                                    store_(size_t(stride_) * (inner.height + 2), kCanary) {
    for (int y = 0; y < height_; y++)
      std::memcpy(Row(y), inner.Row(y), size_t(inner.stride) * sizeof(Word));
    inner_ = inner.stride;
  }
  Word* Row(int y) { return store_.data() + ptrdiff_t(y + 1) * stride_ + kPad; }
  Word* data() { return Row(0); }
  int stride() const { return stride_; }
  bool Check() const {
    for (int y = -1; y <= height_; y++) {
      const Word* r = store_.data() + ptrdiff_t(y + 1) * stride_;
      for (int x = 0; x < stride_; x++) {
        const bool inside = y >= 0 && y < height_ && x >= kPad && x < kPad + inner_;
        if (!inside && r[x] != kCanary) return false;
      }
    }
    return true;
  }
  // The inner image back out (same stride as the image given).
  Image Inner() {
    Image out(inner_, height_);
    for (int y = 0; y < height_; y++) std::memcpy(out.Row(y), Row(y), size_t(inner_) * sizeof(Word));
    return out;
  }

 private:
  int stride_, height_, inner_ = 0;
  std::vector<Word> store_;
};

}  // namespace oracle
