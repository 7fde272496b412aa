// A plain per-pixel model of Render's operators, for the combine and
// compositing tests: every operator as a pair of factors (Fa for the
// source, Fb for the destination) per channel, result_i =
// min(255, s_i * Fa_i + d_i * Fb_i) with the rounded 8-bit product. The
// source is first scaled by the mask per channel (a unified mask is its
// alpha in all four channels). Exact for premultiplied pixels, where the
// engine's shortcuts agree with the factors.
#pragma once

#include <cstdint>

namespace oracle {

inline uint32_t Mul(uint32_t a, uint32_t b) {
  // a * b / 255 rounded to the nearest integer.
  return (a * b * 2 + 255) / 510;
}

inline uint32_t Byte(uint32_t v, int i) { return (v >> (8 * i)) & 0xff; }

// The factor parts of the Disjoint and Conjoint families, with their
// integer division; a = 0 takes the first branch.
inline uint32_t DisjointOut(uint32_t a, uint32_t b) { return 255 - b >= a ? 255 : (255 - b) * 255 / a; }
inline uint32_t DisjointIn(uint32_t a, uint32_t b) { return 255 - b >= a ? 0 : 255 - (255 - b) * 255 / a; }
inline uint32_t ConjointOut(uint32_t a, uint32_t b) { return b >= a ? 0 : 255 - b * 255 / a; }
inline uint32_t ConjointIn(uint32_t a, uint32_t b) { return b >= a ? 255 : b * 255 / a; }

struct Factors {
  uint32_t fa, fb;
};

// The Porter-Duff factors of operator op for one channel whose (masked)
// source alpha is sa, over a destination of alpha da. Saturate has no
// factors (see Channel).
inline Factors PorterDuff(int op, uint32_t sa, uint32_t da) {
  const int family = op < 16 ? 0 : op < 32 ? 1 : 2;
  const int base = op & 15;
  auto out = [&](uint32_t a, uint32_t b) {
    return family == 0 ? 255 - b : family == 1 ? DisjointOut(a, b) : ConjointOut(a, b);
  };
  auto in = [&](uint32_t a, uint32_t b) { return family == 0 ? b : family == 1 ? DisjointIn(a, b) : ConjointIn(a, b); };
  switch (base) {
    case 0:
      return {0, 0};
    case 1:
      return {255, 0};
    case 2:
      return {0, 255};
    case 3:
      return {255, out(da, sa)};
    case 4:
      return {out(sa, da), 255};
    case 5:
      return {in(sa, da), 0};
    case 6:
      return {0, in(da, sa)};
    case 7:
      return {out(sa, da), 0};
    case 8:
      return {0, out(da, sa)};
    case 9:
      return {in(sa, da), out(da, sa)};
    case 10:
      return {out(sa, da), in(da, sa)};
    case 11:
      return {out(sa, da), out(da, sa)};
    case 12:
      return {255, 255};
    default:
      return {0, 0};
  }
}

// One channel of the result: source value v with coverage alpha a over
// destination value d of a pixel whose alpha is da.
inline uint32_t Channel(int op, uint32_t v, uint32_t a, uint32_t d, uint32_t da) {
  uint32_t t;
  if (op == 13 || op == 20) {  // Saturate, and DisjointOverReverse which is it
    const uint32_t room = 255 - da;
    t = a <= room ? v + d : Mul(v, room * 256 / a) + d;
  } else {
    const Factors f = PorterDuff(op, a, da);
    t = Mul(v, f.fa) + Mul(d, f.fb);
  }
  return t > 255 ? 255 : t;
}

// The whole pixel: s and d premultiplied a8r8g8b8; mask per channel
// (0xffffffff for none; a unified mask of alpha m is m in every byte).
inline uint32_t Combine(int op, uint32_t s, uint32_t mask, uint32_t d) {
  const uint32_t sa = Byte(s, 3), da = Byte(d, 3);
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t m = Byte(mask, i);
    r |= Channel(op, Mul(Byte(s, i), m), Mul(sa, m), Byte(d, i), da) << (8 * i);
  }
  return r;
}

// The operators Render admits.
inline bool Valid(int op) { return op <= 13 || (op >= 16 && op <= 27) || (op >= 32 && op <= 43); }

}  // namespace oracle
