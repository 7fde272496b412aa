// Raster operations reduced to masks. Every fb primitive writes a pixel word
// as (destination AND and-mask) XOR xor-mask, or, for a source word s, with
// the four masks of a merge row:
//   (d AND ((s AND and1) XOR xor1)) XOR ((s AND and2) XOR xor2).
// Both forms fold the plane mask in, so drawing code never looks at the
// raster operation again.
#pragma once

#include <cstdint>

using FbBits = uint32_t;
using FbStip = uint32_t;

inline constexpr FbBits FbAllOnes = ~FbBits{0};

// One row per raster operation: and1, xor1, and2, xor2 as 0 or all ones.
struct FbMergeRopRec {
  FbBits ca1, cx1, ca2, cx2;
};

inline constexpr FbMergeRopRec FbMergeRopBits[16] = {
    {0, 0, 0, 0},                                  // clear
    {FbAllOnes, 0, 0, 0},                          // and
    {FbAllOnes, 0, FbAllOnes, 0},                  // and reverse
    {0, 0, FbAllOnes, 0},                          // copy
    {FbAllOnes, FbAllOnes, 0, 0},                  // and inverted
    {0, FbAllOnes, 0, 0},                          // no-op
    {0, FbAllOnes, FbAllOnes, 0},                  // xor
    {FbAllOnes, FbAllOnes, FbAllOnes, 0},          // or
    {FbAllOnes, FbAllOnes, FbAllOnes, FbAllOnes},  // nor
    {0, FbAllOnes, FbAllOnes, FbAllOnes},          // equivalent
    {0, FbAllOnes, 0, FbAllOnes},                  // invert
    {FbAllOnes, FbAllOnes, 0, FbAllOnes},          // or reverse
    {0, 0, FbAllOnes, FbAllOnes},                  // copy inverted
    {FbAllOnes, 0, FbAllOnes, FbAllOnes},          // or inverted
    {FbAllOnes, 0, 0, FbAllOnes},                  // nand
    {0, 0, 0, FbAllOnes},                          // set
};

// The merge row of an operation under a plane mask: planes outside the mask
// keep the destination.
inline constexpr FbMergeRopRec FbMergeRopMasked(int rop, FbBits pm) {
  const FbMergeRopRec& r = FbMergeRopBits[rop & 15];
  return {r.ca1 & pm, r.cx1 | ~pm, r.ca2 & pm, r.cx2 & pm};
}

// Applies a merge row to a source and destination word.
inline constexpr FbBits FbDoMergeRop(FbBits src, FbBits dst, const FbMergeRopRec& r) {
  return (dst & ((src & r.ca1) ^ r.cx1)) ^ ((src & r.ca2) ^ r.cx2);
}

// A raster operation reduced for a fixed source word: the and/xor pair.
struct FbAndXor {
  FbBits andMask, xorMask;
};

// The pair for source word s under plane mask pm, from the operation's
// truth table (bit 0: source 1 on destination 1; bit 1: source 1 on
// destination 0; bit 2: source 0 on destination 1; bit 3: source 0 on
// destination 0). A pixel bit keeps the destination where the result
// depends on it and is flipped where the result inverts it.
inline constexpr FbAndXor FbReduceRop(int rop, FbBits s, FbBits pm) {
  auto bit = [rop](int n) { return ((rop >> n) & 1) != 0; };
  FbBits andMask = 0, xorMask = 0;
  if (bit(0) != bit(1)) andMask |= s;
  if (bit(2) != bit(3)) andMask |= ~s;
  if (bit(3)) xorMask |= ~s;
  if (bit(1)) xorMask |= s;
  return {andMask | ~pm, xorMask & pm};
}

inline constexpr FbBits FbDoRRop(FbBits dst, FbAndXor r) { return (dst & r.andMask) ^ r.xorMask; }

// The result does not depend on the destination (clear, copy, copy
// inverted, set) with every plane written: whole words can be stored.
inline constexpr bool FbDestInvarientRop(int rop, FbBits pm) {
  return pm == FbAllOnes && (rop & 1) == ((rop >> 1) & 1) && ((rop >> 2) & 1) == ((rop >> 3) & 1);
}
