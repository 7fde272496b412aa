// Bit-block transfer: a rectangle of bits from one array to another under a
// raster operation and plane mask, one destination word per step.
//
// Every destination word k of a row takes the source bits at the same
// distance diff = srcX - dstX: with q the source word holding bit 32k + diff
// and r = diff mod 32, the word is src[q] when r is 0, else
// (src[q] >> r) | (src[q + 1] << (32 - r)). An edge word reads src[q] or
// src[q + 1] only when its mask takes bits from it, so no word outside the
// source run is ever read (a source may end at the end of its memory).
// Rows may be walked right to left and bottom to top so that a copy within
// one array never reads bits it has already overwritten.
#include <cstring>
#include <type_traits>

#include "fb/fb.h"
#include "fb/fbedge.h"

namespace {

// The word operations. Each knows whether it reads the destination.
struct CopyOp {
  static constexpr bool kInvariant = true;
  FbBits operator()(FbBits s, FbBits) const { return s; }
};
struct InvariantOp {  // (s & and2) ^ xor2: the destination is not read
  static constexpr bool kInvariant = true;
  FbBits and2, xor2;
  FbBits operator()(FbBits s, FbBits) const { return (s & and2) ^ xor2; }
};
struct MergeOp {
  static constexpr bool kInvariant = false;
  FbMergeRopRec rop;
  FbBits operator()(FbBits s, FbBits d) const { return FbDoMergeRop(s, d, rop); }
};
// 24 bpp with a plane mask that differs between the three bytes of a pixel:
// the mask m is lined up with the current word and moves with it.
struct Merge24Op {
  static constexpr bool kInvariant = false;
  FbMergeRopRec rop;  // all planes
  FbBits m;
  FbBits operator()(FbBits s, FbBits d) const {
    return (d & (((s & rop.ca1) ^ rop.cx1) | ~m)) ^ (((s & rop.ca2) ^ rop.cx2) & m);
  }
};

template <class Op>
inline void Store(FbBits* d, FbBits mask, FbBits s, const Op& op) {
  if (mask == FbAllOnes) {
    *d = op(s, *d);
    return;
  }
  FbStoreEdge(d, mask, op(s, Op::kInvariant ? 0 : *d), Op::kInvariant);
}

// The source word for a destination word under mask, reading only the
// source words the mask needs (r is non-zero).
inline FbBits Fetch(const FbBits* s, int r, FbBits mask) {
  FbBits v = 0;
  if (mask & (FbAllOnes >> r)) v = s[0] >> r;
  if (mask >> (32 - r)) v |= s[1] << (32 - r);
  return v;
}

// Advances a 24-bit mask after each word; nothing for the other ops.
template <class Op>
inline void Step(Op&, bool) {}
inline void Step(Merge24Op& op, bool reverse) { op.m = reverse ? FbPrev24(op.m) : FbNext24(op.m); }

// One row. d and s point at the destination word holding dstX and the
// source word holding bit (dstX & ~31) + diff (the q of the first word).
template <class Op>
void BltRow(const FbBits* s, FbBits* d, int r, const FbRunMasks& mk, Op& op, bool reverse) {
  const int l = 32 - r;
  if (!reverse) {
    if (mk.start) {
      Store(d++, mk.start, r ? Fetch(s, r, mk.start) : *s, op);
      s++;
      Step(op, false);
    }
    int n = mk.middle;
    if (r == 0) {
      if constexpr (std::is_same_v<Op, CopyOp>) {
        std::memmove(d, s, static_cast<size_t>(n) * sizeof(FbBits));
        d += n;
        s += n;
      } else {
        for (; n; n--, d++, s++) {
          *d = op(*s, *d);
          Step(op, false);
        }
      }
    } else if (n) {
      if constexpr (Op::kInvariant) {
        // Indexed, without a carried word, so that the loop vectorises.
        for (int i = 0; i < n; i++) d[i] = op((s[i] >> r) | (s[i + 1] << l), 0);
        d += n;
        s += n;
      } else {
        FbBits lo = *s;
        for (; n; n--, d++) {
          const FbBits hi = *++s;
          *d = op((lo >> r) | (hi << l), *d);
          lo = hi;
          Step(op, false);
        }
      }
    }
    if (mk.end) Store(d, mk.end, r ? Fetch(s, r, mk.end) : *s, op);
    return;
  }
  // Right to left: s and d point at the last word of the run (the end word
  // when there is one).
  if (mk.end) {
    Store(d, mk.end, r ? Fetch(s, r, mk.end) : *s, op);
    d--;
    s--;
    Step(op, true);
  }
  int n = mk.middle;
  if (r == 0) {
    if constexpr (std::is_same_v<Op, CopyOp>) {
      d -= n;
      s -= n;
      std::memmove(d + 1, s + 1, static_cast<size_t>(n) * sizeof(FbBits));
    } else {
      for (; n; n--, d--, s--) {
        *d = op(*s, *d);
        Step(op, true);
      }
    }
  } else if (n) {
    FbBits hi = s[1];
    for (; n; n--, d--, s--) {
      const FbBits lo = *s;
      *d = op((lo >> r) | (hi << l), *d);
      hi = lo;
      Step(op, true);
    }
  }
  if (mk.start) Store(d, mk.start, r ? Fetch(s, r, mk.start) : *s, op);
}

// Floor division of a bit distance into words (diff may be negative).
inline int FloorWords(int bits) { return bits >= 0 ? bits >> 5 : -((-bits + 31) >> 5); }

template <class Op>
void BltRows(const FbBits* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int width,
             int height, Op op, bool reverse, bool upsidedown) {
  if (width <= 0 || height <= 0) return;
  if (upsidedown) {
    src += static_cast<ptrdiff_t>(height - 1) * srcStride;
    dst += static_cast<ptrdiff_t>(height - 1) * dstStride;
    srcStride = -srcStride;
    dstStride = -dstStride;
  }
  const FbRunMasks mk = FbMaskBits(dstX, width);
  const int diff = srcX - dstX;
  const int r = diff & 31;
  // The destination word the row starts from, and the source word q paired
  // with it.
  const int dWord = reverse ? (dstX + width - 1) >> 5 : dstX >> 5;
  const int sWord = FloorWords((dWord << 5) + diff);
  // Whole rows that follow one another in both arrays are one block: a
  // single move gives the same picture in any direction.
  if constexpr (std::is_same_v<Op, CopyOp>) {
    if (r == 0 && !mk.start && !mk.end && srcStride == dstStride && (srcStride == mk.middle || srcStride == -mk.middle)) {
      const ptrdiff_t rowsBack = srcStride < 0 ? static_cast<ptrdiff_t>(height - 1) * srcStride : 0;
      std::memmove(dst + (dstX >> 5) + rowsBack, src + (srcX >> 5) + rowsBack,
                   static_cast<size_t>(height) * static_cast<size_t>(mk.middle) * sizeof(FbBits));
      return;
    }
  }
  const Op start = op;
  for (int y = 0; y < height; y++) {
    op = start;
    BltRow(src + sWord, dst + dWord, r, mk, op, reverse);
    src += srcStride;
    dst += dstStride;
  }
}

}  // namespace

void fbBlt(const FbBits* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int width,
           int height, int alu, FbBits pm, int bpp, bool reverse, bool upsidedown) {
  if (bpp == 24 && pm != FbNext24(pm)) {
    fbBlt24(src, srcStride, srcX, dst, dstStride, dstX, width, height, alu, pm, reverse, upsidedown);
    return;
  }
  const FbMergeRopRec rop = FbMergeRopMasked(alu, pm);
  if (rop.ca1 == 0 && rop.cx1 == 0) {
    if (rop.ca2 == FbAllOnes && rop.cx2 == 0)
      BltRows(src, srcStride, srcX, dst, dstStride, dstX, width, height, CopyOp{}, reverse, upsidedown);
    else
      BltRows(src, srcStride, srcX, dst, dstStride, dstX, width, height, InvariantOp{rop.ca2, rop.cx2}, reverse,
              upsidedown);
    return;
  }
  BltRows(src, srcStride, srcX, dst, dstStride, dstX, width, height, MergeOp{rop}, reverse, upsidedown);
}

void fbBlt24(const FbBits* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int width,
             int height, int alu, FbBits pm, bool reverse, bool upsidedown) {
  if (width <= 0) return;
  // The plane mask lined up with the first word walked: the word holding
  // dstX, or going right to left the word holding the run's last bit, whose
  // rotation is that of the first word moved on by the words between.
  int rot = FbFirst24Rot(dstX);
  if (reverse) {
    const int words = ((dstX + width - 1) >> 5) - (dstX >> 5);
    rot = (rot + 16 * (words % 3)) % 24;
  }
  BltRows(src, srcStride, srcX, dst, dstStride, dstX, width, height,
          Merge24Op{FbMergeRopBits[alu & 15], FbRot24(pm, rot)}, reverse, upsidedown);
}

void fbBltStip(const FbStip* src, FbStride srcStride, int srcX, FbStip* dst, FbStride dstStride, int dstX, int width,
               int height, int alu, FbBits pm, int bpp) {
  fbBlt(src, srcStride, srcX, dst, dstStride, dstX, width, height, alu, pm, bpp, false, false);
}
