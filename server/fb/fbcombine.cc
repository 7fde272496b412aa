#include "fb/fbcombine.h"

// Each operator is written once as a per-pixel rule on the masked source and
// the destination; the row functions of the tables are those rules applied
// along a row. A rule returns the destination unchanged where the operator
// leaves it alone.

// ---- Masking -------------------------------------------------------------------

uint32_t fbCombineMaskU(uint32_t source, const uint32_t* mask) {
  if (!mask) return source;
  const uint32_t m = FbAlpha(*mask);
  if (m == 0) return 0;
  if (m == 0xff) return source;
  return FbMulChannels(source, m);
}

uint32_t fbCombineMaskAlphaU(uint32_t source, const uint32_t* mask) {
  if (!mask) return source;
  const uint32_t m = FbAlpha(*mask);
  if (m == 0) return 0;
  if (m == 0xff) return source;
  return FbMul(FbAlpha(source), m) << 24;
}

FbMaskedPair fbCombineMaskC(uint32_t source, const uint32_t* mask) {
  const uint32_t sa = FbAlpha(source);
  if (!mask || *mask == 0xffffffff) return {source, FbSpread(sa)};
  const uint32_t m = *mask;
  if (m == 0) return {0, 0};
  uint32_t value = 0, alpha = 0;
  for (int i = 0; i < 32; i += 8) {
    value |= FbMul(FbChannel(source, i), FbChannel(m, i)) << i;
    alpha |= FbMul(FbChannel(m, i), sa) << i;
  }
  return {value, alpha};
}

uint32_t fbCombineMaskValueC(uint32_t source, const uint32_t* mask) { return fbCombineMaskC(source, mask).value; }

uint32_t fbCombineMaskAlphaC(uint32_t source, const uint32_t* mask) { return fbCombineMaskC(source, mask).alpha; }

// ---- Factors ---------------------------------------------------------------------

uint8_t fbCombineDisjointOutPart(uint8_t a, uint8_t b) {
  const unsigned nb = 255u - b;
  if (nb >= a) return 0xff;
  return static_cast<uint8_t>(nb * 255u / a);
}

uint8_t fbCombineDisjointInPart(uint8_t a, uint8_t b) {
  const unsigned nb = 255u - b;
  if (nb >= a) return 0;
  return static_cast<uint8_t>(255u - nb * 255u / a);
}

uint8_t fbCombineConjointOutPart(uint8_t a, uint8_t b) {
  if (b >= a) return 0;
  return static_cast<uint8_t>(255u - b * 255u / a);
}

uint8_t fbCombineConjointInPart(uint8_t a, uint8_t b) {
  if (b >= a) return 0xff;
  return static_cast<uint8_t>(b * 255u / a);
}

namespace {

// ---- Per-pixel rules, unified (s already masked) -----------------------------------

uint32_t Clear(uint32_t, uint32_t) { return 0; }
uint32_t Src(uint32_t s, uint32_t) { return s; }

uint32_t OverU(uint32_t s, uint32_t d) {
  const uint32_t sa = FbAlpha(s);
  if (sa == 0) return d;
  if (sa == 0xff) return s;
  return FbMulAdd(s, 0xff, d, 0xff - sa);
}

uint32_t OverReverseU(uint32_t s, uint32_t d) {
  const uint32_t da = FbAlpha(d);
  if (da == 0xff) return d;
  if (da == 0) return s;
  return FbMulAdd(d, 0xff, s, 0xff - da);
}

uint32_t InU(uint32_t s, uint32_t d) {
  const uint32_t da = FbAlpha(d);
  if (da == 0) return 0;
  if (da == 0xff) return s;
  return FbMulChannels(s, da);
}

uint32_t InReverseU(uint32_t s, uint32_t d) {
  const uint32_t sa = FbAlpha(s);
  if (sa == 0xff) return d;
  if (sa == 0) return 0;
  return FbMulChannels(d, sa);
}

uint32_t OutU(uint32_t s, uint32_t d) {
  const uint32_t da = FbAlpha(d);
  if (da == 0xff) return 0;
  if (da == 0) return s;
  return FbMulChannels(s, 0xff - da);
}

uint32_t OutReverseU(uint32_t s, uint32_t d) {
  const uint32_t sa = FbAlpha(s);
  if (sa == 0) return d;
  if (sa == 0xff) return 0;
  return FbMulChannels(d, 0xff - sa);
}

uint32_t AtopU(uint32_t s, uint32_t d) { return FbMulAdd(s, FbAlpha(d), d, 0xff - FbAlpha(s)); }
uint32_t AtopReverseU(uint32_t s, uint32_t d) { return FbMulAdd(s, 0xff - FbAlpha(d), d, FbAlpha(s)); }
uint32_t XorU(uint32_t s, uint32_t d) { return FbMulAdd(s, 0xff - FbAlpha(d), d, 0xff - FbAlpha(s)); }

// The saturated sum already gives the shortcuts' results (all ones over
// anything, 0 or onto all ones leaving the destination), without a branch.
uint32_t Add(uint32_t s, uint32_t d) { return FbAddSaturate(s, d); }

// Saturate for one channel pair with coverage alpha; room = 255 - da.
uint32_t SaturateChannel(uint32_t v, uint32_t alpha, uint32_t d, uint32_t room) {
  if (alpha <= room) {
    const uint32_t t = v + d;
    return t > 0xff ? 0xff : t;
  }
  const uint32_t t = FbMul(v, (room * 256) / alpha) + FbMul(d, 0xff);
  return t > 0xff ? 0xff : t;
}

uint32_t SaturateU(uint32_t s, uint32_t d) {
  const uint32_t sa = FbAlpha(s), room = 0xff - FbAlpha(d);
  if (sa <= room) return FbAddSaturate(s, d);
  const uint32_t f = (room * 256) / sa;
  return FbMulAdd(s, f, d, 0xff);
}

using PartFunc = uint8_t (*)(uint8_t, uint8_t);
struct Parts {
  PartFunc out, in;
};
constexpr Parts DisjointParts{fbCombineDisjointOutPart, fbCombineDisjointInPart};
constexpr Parts ConjointParts{fbCombineConjointOutPart, fbCombineConjointInPart};

// The factor chosen by two selector bits: 0 none, 1 out part, 2 in part,
// 3 all.
uint32_t Factor(unsigned bits, const Parts& parts, uint8_t a, uint8_t b) {
  switch (bits & 3) {
    case 1:
      return parts.out(a, b);
    case 2:
      return parts.in(a, b);
    case 3:
      return 0xff;
    default:
      return 0;
  }
}

uint32_t GeneralU(uint32_t s, uint32_t d, uint8_t selector, const Parts& parts) {
  const uint8_t sa = static_cast<uint8_t>(FbAlpha(s)), da = static_cast<uint8_t>(FbAlpha(d));
  const uint32_t fa = Factor(selector, parts, sa, da);
  const uint32_t fb = Factor(selector >> 2, parts, da, sa);
  return FbMulAdd(s, fa, d, fb);
}

uint32_t DisjointOverU(uint32_t s, uint32_t d) {
  const uint32_t sa = FbAlpha(s);
  if (sa == 0) return d;
  if (sa == 0xff) return s;
  const uint32_t f = fbCombineDisjointOutPart(static_cast<uint8_t>(FbAlpha(d)), static_cast<uint8_t>(sa));
  return FbMulAdd(s, 0xff, d, f);
}

// ---- Per-pixel rules, component alpha (p = masked value and alpha) ----------------

uint32_t ClearC(FbMaskedPair, uint32_t) { return 0; }
uint32_t SrcC(FbMaskedPair p, uint32_t) { return p.value; }

uint32_t OverC(FbMaskedPair p, uint32_t d) {
  if (p.alpha == 0) return d;
  if (p.alpha == 0xffffffff) return p.value;
  return FbMulAddEach(p.value, 0xffffffff, d, ~p.alpha);
}

uint32_t OverReverseC(FbMaskedPair p, uint32_t d) { return OverReverseU(p.value, d); }
uint32_t InC(FbMaskedPair p, uint32_t d) { return InU(p.value, d); }
uint32_t OutC(FbMaskedPair p, uint32_t d) { return OutU(p.value, d); }
uint32_t AddC(FbMaskedPair p, uint32_t d) { return Add(p.value, d); }

uint32_t InReverseC(FbMaskedPair p, uint32_t d) {
  if (p.alpha == 0xffffffff) return d;
  if (p.alpha == 0) return 0;
  return FbMulAddEach(d, p.alpha, 0, 0);
}

uint32_t OutReverseC(FbMaskedPair p, uint32_t d) {
  if (p.alpha == 0) return d;
  if (p.alpha == 0xffffffff) return 0;
  return FbMulAddEach(d, ~p.alpha, 0, 0);
}

uint32_t AtopC(FbMaskedPair p, uint32_t d) { return FbMulAddEach(d, ~p.alpha, p.value, FbSpread(FbAlpha(d))); }
uint32_t AtopReverseC(FbMaskedPair p, uint32_t d) {
  return FbMulAddEach(p.value, FbSpread(0xff - FbAlpha(d)), d, p.alpha);
}
uint32_t XorC(FbMaskedPair p, uint32_t d) { return FbMulAddEach(p.value, FbSpread(0xff - FbAlpha(d)), d, ~p.alpha); }

uint32_t SaturateC(FbMaskedPair p, uint32_t d) {
  const uint32_t room = 0xff - FbAlpha(d);
  uint32_t r = 0;
  for (int i = 0; i < 32; i += 8)
    r |= SaturateChannel(FbChannel(p.value, i), FbChannel(p.alpha, i), FbChannel(d, i), room) << i;
  return r;
}

uint32_t GeneralC(FbMaskedPair p, uint32_t d, uint8_t selector, const Parts& parts) {
  const uint8_t da = static_cast<uint8_t>(FbAlpha(d));
  uint32_t fa = 0, fb = 0;
  for (int i = 0; i < 32; i += 8) {
    const uint8_t ai = static_cast<uint8_t>(FbChannel(p.alpha, i));
    fa |= Factor(selector, parts, ai, da) << i;
    fb |= Factor(selector >> 2, parts, da, ai) << i;
  }
  return FbMulAddEach(p.value, fa, d, fb);
}

// ---- Rules along a row ----------------------------------------------------------------

using MaskFuncU = uint32_t (*)(uint32_t, const uint32_t*);

template <uint32_t (*Rule)(uint32_t, uint32_t), MaskFuncU Masking = fbCombineMaskU>
void RowU(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width) {
  for (int i = 0; i < width; ++i) dest[i] = Rule(Masking(src[i], mask ? mask + i : nullptr), dest[i]);
}

template <uint32_t (*Rule)(FbMaskedPair, uint32_t)>
void RowC(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width) {
  for (int i = 0; i < width; ++i) dest[i] = Rule(fbCombineMaskC(src[i], mask ? mask + i : nullptr), dest[i]);
}

void Nothing(uint32_t*, const uint32_t*, const uint32_t*, int) {}

// A Disjoint or Conjoint general form along a row.
template <bool Component>
void GeneralRow(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector,
                const Parts& parts) {
  for (int i = 0; i < width; ++i) {
    const uint32_t* m = mask ? mask + i : nullptr;
    dest[i] = Component ? GeneralC(fbCombineMaskC(src[i], m), dest[i], selector, parts)
                        : GeneralU(fbCombineMaskU(src[i], m), dest[i], selector, parts);
  }
}

// A table slot: the general form with the operator's selector.
template <uint8_t Selector, const Parts& P, bool Component = false>
void GeneralSlot(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width) {
  GeneralRow<Component>(dest, src, mask, width, Selector, P);
}
template <uint8_t Selector, const Parts& P>
constexpr FbCombineFunc GeneralSlotC = GeneralSlot<Selector, P, true>;

// The nine operators Over ... Xor of the Disjoint and Conjoint families, by
// their selectors.
constexpr uint8_t OverSel = CombineA | CombineBOut, OverReverseSel = CombineAOut | CombineB, InSel = CombineAIn,
                  InReverseSel = CombineBIn, OutSel = CombineAOut, OutReverseSel = CombineBOut,
                  AtopSel = CombineAIn | CombineBOut, AtopReverseSel = CombineAOut | CombineBIn,
                  XorSel = CombineAOut | CombineBOut;

}  // namespace

void fbCombineDisjointGeneralU(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector) {
  GeneralRow<false>(dest, src, mask, width, selector, DisjointParts);
}
void fbCombineConjointGeneralU(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector) {
  GeneralRow<false>(dest, src, mask, width, selector, ConjointParts);
}
void fbCombineDisjointGeneralC(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector) {
  GeneralRow<true>(dest, src, mask, width, selector, DisjointParts);
}
void fbCombineConjointGeneralC(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector) {
  GeneralRow<true>(dest, src, mask, width, selector, ConjointParts);
}

const FbCombineFunc fbCombineFuncU[FbCombineSlots] = {
    RowU<Clear>,                             // 0 Clear
    RowU<Src>,                               // 1 Src
    Nothing,                                 // 2 Dst
    RowU<OverU>,                             // 3 Over
    RowU<OverReverseU>,                      // 4 OverReverse
    RowU<InU>,                               // 5 In
    RowU<InReverseU, fbCombineMaskAlphaU>,   // 6 InReverse
    RowU<OutU>,                              // 7 Out
    RowU<OutReverseU, fbCombineMaskAlphaU>,  // 8 OutReverse
    RowU<AtopU>,                             // 9 Atop
    RowU<AtopReverseU>,                      // 10 AtopReverse
    RowU<XorU>,                              // 11 Xor
    RowU<Add>,                               // 12 Add
    RowU<SaturateU>,                         // 13 Saturate
    nullptr,
    nullptr,
    RowU<Clear>,                                 // 16 DisjointClear
    RowU<Src>,                                   // 17 DisjointSrc
    Nothing,                                     // 18 DisjointDst
    RowU<DisjointOverU>,                         // 19 DisjointOver
    RowU<SaturateU>,                             // 20 DisjointOverReverse
    GeneralSlot<InSel, DisjointParts>,           // 21 DisjointIn
    GeneralSlot<InReverseSel, DisjointParts>,    // 22 DisjointInReverse
    GeneralSlot<OutSel, DisjointParts>,          // 23 DisjointOut
    GeneralSlot<OutReverseSel, DisjointParts>,   // 24 DisjointOutReverse
    GeneralSlot<AtopSel, DisjointParts>,         // 25 DisjointAtop
    GeneralSlot<AtopReverseSel, DisjointParts>,  // 26 DisjointAtopReverse
    GeneralSlot<XorSel, DisjointParts>,          // 27 DisjointXor
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    RowU<Clear>,                                 // 32 ConjointClear
    RowU<Src>,                                   // 33 ConjointSrc
    Nothing,                                     // 34 ConjointDst
    GeneralSlot<OverSel, ConjointParts>,         // 35 ConjointOver
    GeneralSlot<OverReverseSel, ConjointParts>,  // 36 ConjointOverReverse
    GeneralSlot<InSel, ConjointParts>,           // 37 ConjointIn
    GeneralSlot<InReverseSel, ConjointParts>,    // 38 ConjointInReverse
    GeneralSlot<OutSel, ConjointParts>,          // 39 ConjointOut
    GeneralSlot<OutReverseSel, ConjointParts>,   // 40 ConjointOutReverse
    GeneralSlot<AtopSel, ConjointParts>,         // 41 ConjointAtop
    GeneralSlot<AtopReverseSel, ConjointParts>,  // 42 ConjointAtopReverse
    GeneralSlot<XorSel, ConjointParts>,          // 43 ConjointXor
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const FbCombineFunc fbCombineFuncC[FbCombineSlots] = {
    RowC<ClearC>,        // 0 Clear
    RowC<SrcC>,          // 1 Src
    Nothing,             // 2 Dst
    RowC<OverC>,         // 3 Over
    RowC<OverReverseC>,  // 4 OverReverse
    RowC<InC>,           // 5 In
    RowC<InReverseC>,    // 6 InReverse
    RowC<OutC>,          // 7 Out
    RowC<OutReverseC>,   // 8 OutReverse
    RowC<AtopC>,         // 9 Atop
    RowC<AtopReverseC>,  // 10 AtopReverse
    RowC<XorC>,          // 11 Xor
    RowC<AddC>,          // 12 Add
    RowC<SaturateC>,     // 13 Saturate
    nullptr,
    nullptr,
    RowC<ClearC>,                                 // 16 DisjointClear
    RowC<SrcC>,                                   // 17 DisjointSrc
    Nothing,                                      // 18 DisjointDst
    GeneralSlotC<OverSel, DisjointParts>,         // 19 DisjointOver
    RowC<SaturateC>,                              // 20 DisjointOverReverse
    GeneralSlotC<InSel, DisjointParts>,           // 21 DisjointIn
    GeneralSlotC<InReverseSel, DisjointParts>,    // 22 DisjointInReverse
    GeneralSlotC<OutSel, DisjointParts>,          // 23 DisjointOut
    GeneralSlotC<OutReverseSel, DisjointParts>,   // 24 DisjointOutReverse
    GeneralSlotC<AtopSel, DisjointParts>,         // 25 DisjointAtop
    GeneralSlotC<AtopReverseSel, DisjointParts>,  // 26 DisjointAtopReverse
    GeneralSlotC<XorSel, DisjointParts>,          // 27 DisjointXor
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    RowC<ClearC>,                                 // 32 ConjointClear
    RowC<SrcC>,                                   // 33 ConjointSrc
    Nothing,                                      // 34 ConjointDst
    GeneralSlotC<OverSel, ConjointParts>,         // 35 ConjointOver
    GeneralSlotC<OverReverseSel, ConjointParts>,  // 36 ConjointOverReverse
    GeneralSlotC<InSel, ConjointParts>,           // 37 ConjointIn
    GeneralSlotC<InReverseSel, ConjointParts>,    // 38 ConjointInReverse
    GeneralSlotC<OutSel, ConjointParts>,          // 39 ConjointOut
    GeneralSlotC<OutReverseSel, ConjointParts>,   // 40 ConjointOutReverse
    GeneralSlotC<AtopSel, ConjointParts>,         // 41 ConjointAtop
    GeneralSlotC<AtopReverseSel, ConjointParts>,  // 42 ConjointAtopReverse
    GeneralSlotC<XorSel, ConjointParts>,          // 43 ConjointXor
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
