// Render's operators as combine functions over rows of pixels.
//
// A pixel is a 32-bit a8r8g8b8 word with premultiplied colour; channel i is
// the byte at bit i (i = 0, 8, 16, 24). A combine function takes one row:
//   dest  the destination's pixels as read; on return each holds the
//         operator's result (a pixel the operator leaves alone keeps the
//         value it was read with, so the caller writes back only the pixels
//         that changed);
//   src   the source's pixels, before masking;
//   mask  the mask's values, or null for no mask: for the unified (U)
//         functions the mask's pixels, of which only the alpha byte counts;
//         for the component-alpha (C) functions its per-channel coverage;
//   width the number of pixels.
// fbCombineFuncU and fbCombineFuncC hold them by Render operator (48 slots;
// 14, 15, 28-31 and 44-47 are empty, the request layer admits no other).
#pragma once

#include <cstdint>

// The product of two 8-bit values scaled to 8 bits, rounded exactly
// (a * b / 255 to the nearest); t fits in 16 bits.
inline constexpr uint32_t FbMul(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

// Channel i of a pixel.
inline constexpr uint32_t FbChannel(uint32_t x, int i) { return (x >> i) & 0xff; }
inline constexpr uint32_t FbAlpha(uint32_t x) { return x >> 24; }

// The helpers below work on two channels at once: a pixel's channels 0
// and 16 (or 8 and 24, shifted down) sit in the two 16-bit lanes of a word,
// where products of 8-bit values plus their rounding never carry into the
// next lane.
inline constexpr uint32_t FbLanes = 0x00ff00ff;

// Both lanes times m, each rounded as FbMul.
inline constexpr uint32_t FbMulLanes(uint32_t lanes, uint32_t m) {
  uint32_t t = lanes * m + 0x00800080;
  t += (t >> 8) & FbLanes;
  return (t >> 8) & FbLanes;
}

// Both lanes summed, each saturated at 255.
inline constexpr uint32_t FbAddLanes(uint32_t x, uint32_t y) {
  uint32_t t = x + y;
  t |= 0x01000100 - ((t >> 8) & 0x00010001);
  return t & FbLanes;
}

// Every channel of x times the 8-bit value m.
inline constexpr uint32_t FbMulChannels(uint32_t x, uint32_t m) {
  return FbMulLanes(x & FbLanes, m) | FbMulLanes((x >> 8) & FbLanes, m) << 8;
}

// Every channel min(255, x_i + y_i).
inline constexpr uint32_t FbAddSaturate(uint32_t x, uint32_t y) {
  return FbAddLanes(x & FbLanes, y & FbLanes) | FbAddLanes((x >> 8) & FbLanes, (y >> 8) & FbLanes) << 8;
}

// Every channel min(255, mul(x_i, a_i) + mul(y_i, b_i)), the factors taken
// per channel from the bytes of a and b.
inline constexpr uint32_t FbMulAddEach(uint32_t x, uint32_t a, uint32_t y, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 32; i += 8) {
    const uint32_t t = FbMul(FbChannel(x, i), FbChannel(a, i)) + FbMul(FbChannel(y, i), FbChannel(b, i));
    r |= (t > 0xff ? 0xff : t) << i;
  }
  return r;
}

// The 8-bit value repeated in all four bytes.
inline constexpr uint32_t FbSpread(uint32_t v) { return v * 0x01010101u; }

// Every channel min(255, mul(x_i, a) + mul(y_i, b)): one factor for all
// channels.
inline constexpr uint32_t FbMulAdd(uint32_t x, uint32_t a, uint32_t y, uint32_t b) {
  const uint32_t lo = FbAddLanes(FbMulLanes(x & FbLanes, a), FbMulLanes(y & FbLanes, b));
  const uint32_t hi = FbAddLanes(FbMulLanes((x >> 8) & FbLanes, a), FbMulLanes((y >> 8) & FbLanes, b));
  return lo | hi << 8;
}

// ---- Masking the source (one pixel) ------------------------------------------
// Unified: the source scaled by the mask's alpha (m = 0 gives 0, m = 0xff
// the source unchanged).
uint32_t fbCombineMaskU(uint32_t source, const uint32_t* mask);
// As fbCombineMaskU, but a partial coverage keeps only the alpha channel.
uint32_t fbCombineMaskAlphaU(uint32_t source, const uint32_t* mask);
// Component alpha: the masked value (channel i scaled by m_i) and the
// masked alpha (m_i scaled by the source's alpha). Without a mask the value
// is the source and the alpha is the source's alpha in all four bytes.
struct FbMaskedPair {
  uint32_t value, alpha;
};
FbMaskedPair fbCombineMaskC(uint32_t source, const uint32_t* mask);
uint32_t fbCombineMaskValueC(uint32_t source, const uint32_t* mask);
uint32_t fbCombineMaskAlphaC(uint32_t source, const uint32_t* mask);

// ---- Disjoint and Conjoint factors (8-bit in and out) --------------------------
uint8_t fbCombineDisjointOutPart(uint8_t a, uint8_t b);  // min(1, (1 - b) / a)
uint8_t fbCombineDisjointInPart(uint8_t a, uint8_t b);   // max(0, 1 - (1 - b) / a)
uint8_t fbCombineConjointOutPart(uint8_t a, uint8_t b);  // max(0, 1 - b / a)
uint8_t fbCombineConjointInPart(uint8_t a, uint8_t b);   // min(1, b / a)

// Selector of the Disjoint and Conjoint forms: bits 0-1 the source factor,
// bits 2-3 the destination factor.
enum FbCombineSelector : uint8_t {
  CombineAOut = 1,
  CombineAIn = 2,
  CombineA = 3,
  CombineBOut = 4,
  CombineBIn = 8,
  CombineB = 12,
};

// ---- The functions --------------------------------------------------------------
using FbCombineFunc = void (*)(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width);

// The Disjoint and Conjoint general forms, for any selector.
void fbCombineDisjointGeneralU(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector);
void fbCombineConjointGeneralU(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector);
void fbCombineDisjointGeneralC(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector);
void fbCombineConjointGeneralC(uint32_t* dest, const uint32_t* src, const uint32_t* mask, int width, uint8_t selector);

inline constexpr int FbCombineSlots = 48;
extern const FbCombineFunc fbCombineFuncU[FbCombineSlots];
extern const FbCombineFunc fbCombineFuncC[FbCombineSlots];
