// Word masks of a run of bits and the stores of its edge words, shared by
// the bit-block transfer, expansion and fill loops.
#pragma once

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "fb/fbrop.h"

// A run of w bits starting at bit x of a row, as words: the start word's
// mask (bits from x mod 32 up, 0 when x is word-aligned), the number of
// whole words after it and the end word's mask (the low (x + w) mod 32
// bits, 0 when the run ends on a word boundary). A run inside one word has
// only a start mask.
struct FbRunMasks {
  FbBits start, end;
  int middle;
};

inline FbRunMasks FbMaskBits(int x, int w) {
  FbRunMasks m;
  const int first = x & 31;
  const int last = (x + w) & 31;
  m.start = first ? FbAllOnes << first : 0;
  m.end = last ? FbAllOnes >> (32 - last) : 0;
  int n = w;
  if (m.start) {
    n -= 32 - first;
    if (n < 0) {
      m.start &= m.end;
      m.end = 0;
      n = 0;
    }
  }
  m.middle = n >> 5;
  return m;
}

// True when every byte of the mask is all ones or all zeros.
inline bool FbMaskWholeBytes(FbBits mask) {
  for (int b = 0; b < 32; b += 8) {
    const FbBits byte = (mask >> b) & 0xff;
    if (byte != 0 && byte != 0xff) return false;
  }
  return true;
}

// Stores the bytes of v under a whole-byte mask without touching the others,
// pairs of bytes on even byte addresses as one 16-bit store. For runs whose
// value does not depend on the destination: the bytes outside the run are
// never rewritten, not even with their own value.
inline void FbStoreBytes(FbBits* dst, FbBits mask, FbBits v) {
  auto* p = reinterpret_cast<unsigned char*>(dst);
  int b = 0;
  while (b < 4) {
    if (!((mask >> (b * 8)) & 0xff)) {
      b++;
      continue;
    }
    if ((b & 1) == 0 && b < 3 && ((mask >> (b * 8 + 8)) & 0xff)) {
      const uint16_t half = static_cast<uint16_t>(v >> (b * 8));
      std::memcpy(p + b, &half, 2);
      b += 2;
    } else {
      p[b] = static_cast<unsigned char>(v >> (b * 8));
      b++;
    }
  }
}

// An edge word: the bits under mask become v, the rest stay. invariant: v
// was computed without reading the destination, so a whole-byte edge is
// stored bytewise.
inline void FbStoreEdge(FbBits* dst, FbBits mask, FbBits v, bool invariant) {
  if (invariant && FbMaskWholeBytes(mask)) {
    if (mask == FbAllOnes)
      *dst = v;
    else
      FbStoreBytes(dst, mask, v);
    return;
  }
  *dst = (*dst & ~mask) | (v & mask);
}

// A 24-bit pattern word (pixel in the low 24 bits, its low byte again at the
// top) lined up with a word of rotation r (0, 8 or 16).
inline FbBits FbRot24(FbBits v, int r) { return r ? (v << r) | (v >> (24 - r)) : v; }
// The same pattern for the next word to the right.
inline FbBits FbNext24(FbBits v) { return (v >> 8) | (v << 16); }
// ... and for the next word to the left.
inline FbBits FbPrev24(FbBits v) { return (v >> 16) | (v << 8); }
// The rotation of the word holding bit x of a 24-bpp row (x a pixel start).
inline int FbFirst24Rot(int x) { return (x & 31) % 24; }

// n words set to v: the C library's wide fill (a 32-bit wchar_t here),
// which stores large runs faster than a plain loop.
inline void FbStoreWords(FbBits* d, size_t n, FbBits v) {
  static_assert(sizeof(wchar_t) == sizeof(FbBits));
  if (n >= 64)
    std::wmemset(reinterpret_cast<wchar_t*>(d), static_cast<wchar_t>(v), n);
  else
    for (; n; n--) *d++ = v;
}

// One row of a run as (d & and) ^ xor: d points at the word holding the
// run's first bit. When and is 0 the destination is not read: whole words
// are plain stores and whole-byte edges byte stores.
inline void FbSolidRow(FbBits* d, const FbRunMasks& mk, FbBits andBits, FbBits xorBits) {
  if (andBits == 0) {
    if (mk.start) FbStoreEdge(d++, mk.start, xorBits, true);
    FbStoreWords(d, static_cast<size_t>(mk.middle), xorBits);
    d += mk.middle;
    if (mk.end) FbStoreEdge(d, mk.end, xorBits, true);
    return;
  }
  if (mk.start) {
    *d = (*d & (andBits | ~mk.start)) ^ (xorBits & mk.start);
    d++;
  }
  for (int n = mk.middle; n; n--, d++) *d = (*d & andBits) ^ xorBits;
  if (mk.end) *d = (*d & (andBits | ~mk.end)) ^ (xorBits & mk.end);
}
