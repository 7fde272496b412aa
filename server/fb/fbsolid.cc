// Solid fills of runs of bits: every word (d & and) ^ xor.
#include "fb/fb.h"
#include "fb/fbedge.h"

void fbSolid(FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height, FbBits andBits,
             FbBits xorBits) {
  if (width <= 0 || height <= 0) return;
  // A 24-bit pixel repeats every three words, not every word.
  if (bpp == 24 && (andBits != FbNext24(andBits) || xorBits != FbNext24(xorBits))) {
    fbSolid24(dst, dstStride, dstX, width, height, andBits, xorBits);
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
