// Solid fills of runs of bits: every word (d & and) ^ xor.
#include <bit>
#include <cstring>
#include <cwchar>

#include "fb/fb.h"
#include "fb/fbedge.h"

namespace {

// Byte k of a word is the word's bits 8k..8k+7 (pixels are stored least
// significant first): the byte stores below rely on it.
static_assert(std::endian::native == std::endian::little);

// Rows of len bytes (at least 4) from p, byte `phase` of its word, each
// byte set to the byte of v at its place in the word, without reading the
// destination: the library's memory fill for a pattern of one byte;
// otherwise a four-byte store at each end of the run (where it overlaps the
// whole words it writes their own values again, never a byte outside the
// run) and the library's word fill between them.
void SolidByteRows(unsigned char* p, int phase, ptrdiff_t strideBytes, size_t len, int height, FbBits v) {
  // Rows that follow one another are one run.
  if (static_cast<ptrdiff_t>(len) == strideBytes) {
    len *= static_cast<size_t>(height);
    height = 1;
  }
  const FbBits byte = v & 0xff;
  if (v == byte * 0x01010101u) {
    for (; height; height--, p += strideBytes) std::memset(p, static_cast<int>(byte), len);
    return;
  }
  static_assert(sizeof(wchar_t) == sizeof(FbBits));
  const size_t head = static_cast<size_t>(4 - phase) & 3;
  const size_t words = (len - head) >> 2;
  // v as read from a byte of the given phase.
  const FbBits first = std::rotr(v, phase * 8);
  const FbBits last = std::rotr(v, static_cast<int>((static_cast<size_t>(phase) + len) & 3) * 8);
  auto fillWords = [v](unsigned char* w, size_t n) {
    if (n) std::wmemset(reinterpret_cast<wchar_t*>(w), static_cast<wchar_t>(v), n);
  };
  // Whole words only (as at 32 bits per pixel): no end stores.
  if (phase == 0 && (len & 3) == 0) {
    for (; height; height--, p += strideBytes) fillWords(p, words);
    return;
  }
  for (; height; height--, p += strideBytes) {
    std::memcpy(p, &first, 4);
    fillWords(p + head, words);
    std::memcpy(p + len - 4, &last, 4);
  }
}

}  // namespace

void fbSolid(FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height, FbBits andBits,
             FbBits xorBits) {
  if (width <= 0 || height <= 0) return;
  // A 24-bit pixel repeats every three words, not every word.
  if (bpp == 24 && (andBits != FbNext24(andBits) || xorBits != FbNext24(xorBits))) {
    fbSolid24(dst, dstStride, dstX, width, height, andBits, xorBits);
    return;
  }
  // Runs of whole bytes that do not read the destination: byte stores.
  if (andBits == 0 && ((dstX | width) & 7) == 0 && width >= 32) {
    SolidByteRows(reinterpret_cast<unsigned char*>(dst) + (dstX >> 3), (dstX >> 3) & 3, static_cast<ptrdiff_t>(dstStride) * 4,
                  static_cast<size_t>(width >> 3), height, xorBits);
    return;
  }
  const FbRunMasks mk = FbMaskBits(dstX, width);
  dst += dstX >> 5;
  // Whole rows that follow one another are one run of words.
  if (andBits == 0 && !mk.start && !mk.end && dstStride == mk.middle) {
    FbStoreWords(dst, static_cast<size_t>(mk.middle) * static_cast<size_t>(height), xorBits);
    return;
  }
  for (; height; height--, dst += dstStride) FbSolidRow(dst, mk, andBits, xorBits);
}

void fbSolid24(FbBits* dst, FbStride dstStride, int dstX, int width, int height, FbBits andBits, FbBits xorBits) {
  if (width <= 0 || height <= 0) return;
  const FbRunMasks mk = FbMaskBits(dstX, width);
  dst += dstX >> 5;
  // The pair lined up with the first word, then the three phases of the
  // middle words.
  const int rot = FbFirst24Rot(dstX);
  const FbBits and0 = FbRot24(andBits, rot), xor0 = FbRot24(xorBits, rot);
  FbBits andP[3], xorP[3];
  andP[0] = mk.start ? FbNext24(and0) : and0;
  xorP[0] = mk.start ? FbNext24(xor0) : xor0;
  for (int i = 1; i < 3; i++) {
    andP[i] = FbNext24(andP[i - 1]);
    xorP[i] = FbNext24(xorP[i - 1]);
  }
  const int endPhase = mk.middle % 3;
  for (; height; height--, dst += dstStride) {
    FbBits* d = dst;
    if (mk.start) {
      if (and0 == 0)
        FbStoreEdge(d, mk.start, xor0, true);
      else
        *d = (*d & (and0 | ~mk.start)) ^ (xor0 & mk.start);
      d++;
    }
    int n = mk.middle;
    if (andP[0] == 0 && andP[1] == 0 && andP[2] == 0) {
      for (; n >= 3; n -= 3, d += 3) {
        d[0] = xorP[0];
        d[1] = xorP[1];
        d[2] = xorP[2];
      }
      for (int i = 0; n; n--, i++) *d++ = xorP[i];
    } else {
      for (int i = 0; n; n--, d++, i = i == 2 ? 0 : i + 1) *d = (*d & andP[i]) ^ xorP[i];
    }
    if (mk.end) {
      const FbBits a = andP[endPhase], x = xorP[endPhase];
      if (a == 0)
        FbStoreEdge(d, mk.end, x, true);
      else
        *d = (*d & (a | ~mk.end)) ^ (x & mk.end);
    }
  }
}
