// The 8-bit pixel arithmetic shared by the window library's compositor and
// the desktop snapshot: premultiplied ARGB in 32-bit words, alpha on top.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vmac::pixels {

inline uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xff; }

// a·b/255, rounded exactly.
inline uint32_t Mul(uint32_t a, uint32_t b) {
  uint32_t t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

// Every channel, alpha included: min(255, d·(255 − alpha(s))/255 + s).
inline uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t inverse = 255 - (s >> 24), out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= std::min<uint32_t>(255, Mul(Channel(d, shift), inverse) + Channel(s, shift)) << shift;
  return out;
}

// Every channel scaled by m/255.
inline uint32_t In(uint32_t s, uint32_t m) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= Mul(Channel(s, shift), m) << shift;
  return out;
}

}  // namespace vmac::pixels
