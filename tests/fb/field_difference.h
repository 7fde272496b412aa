// How far two pixels of a destination format are apart: the largest
// difference of one of its fields (8-bit channels, 565 fields, or the one
// a8 byte) over the bits the destination's depth holds. The MMX paths'
// products may be a unit or two from the general engine's: their tests
// bound this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/picture.h"

namespace hwtest {

inline int FieldDifference(uint32_t format, int depth, uint32_t a, uint32_t b) {
  struct Field {
    int shift, bits;
  };
  const std::vector<Field> fields = PictCodeBpp(format) == 16  ? std::vector<Field>{{0, 5}, {5, 6}, {11, 5}}
                                    : PictCodeBpp(format) == 8 ? std::vector<Field>{{0, 8}}
                                                               : std::vector<Field>{{0, 8}, {8, 8}, {16, 8}, {24, 8}};
  int worst = 0;
  for (const Field& f : fields) {
    if (f.shift + f.bits > depth) continue;
    const int fa = static_cast<int>((a >> f.shift) & ((1u << f.bits) - 1));
    const int fb = static_cast<int>((b >> f.shift) & ((1u << f.bits) - 1));
    worst = std::max(worst, std::abs(fa - fb));
  }
  return worst;
}

}  // namespace hwtest
