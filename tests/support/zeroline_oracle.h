// The pixels of a zero-width line by closed form, for checking the
// incremental walkers and the clipper: pixel k (k = 0 .. M along the major
// axis) lies k steps along the major axis and
//   floor((2 m k + M - b) / (2 M))
// steps along the minor axis, where M and m are the major and minor
// deltas and b is the bias bit of the line's octant (ties between the axes
// count as y-major). That is m k / M rounded to nearest, halves rounding
// down when b is 1 and up when it is 0.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace hwtest {

struct LinePixel {
  int64_t x, y;
  bool operator==(const LinePixel&) const = default;
};

struct ZeroLineOracle {
  int64_t x1, y1, x2, y2;
  int64_t adx, ady, sx, sy;
  bool yMajor;
  int octant;
  int b;

  ZeroLineOracle(int64_t ax, int64_t ay, int64_t bx, int64_t by, unsigned bias)
      : x1(ax), y1(ay), x2(bx), y2(by) {
    adx = std::llabs(bx - ax);
    ady = std::llabs(by - ay);
    sx = bx < ax ? -1 : 1;
    sy = by < ay ? -1 : 1;
    yMajor = adx <= ady;
    octant = (bx < ax ? 4 : 0) | (by < ay ? 2 : 0) | (yMajor ? 1 : 0);
    b = static_cast<int>((bias >> octant) & 1);
  }
  int64_t Major() const { return yMajor ? ady : adx; }
  int64_t Minor() const { return yMajor ? adx : ady; }
  LinePixel At(int64_t k) const {
    const int64_t M = Major(), m = Minor();
    const int64_t j = M == 0 ? 0 : (2 * m * k + M - b) / (2 * M);
    if (yMajor) return {x1 + sx * j, y1 + sy * k};
    return {x1 + sx * k, y1 + sy * j};
  }
  // Pixels 0 .. M - 1, and M too when withLast.
  std::vector<LinePixel> Pixels(bool withLast) const {
    std::vector<LinePixel> out;
    const int64_t n = Major() + (withLast ? 1 : 0);
    for (int64_t k = 0; k < n; k++) out.push_back(At(k));
    return out;
  }
  // The index range [first, last] of the pixels 0 .. M inside the box
  // (inclusive bounds); false when none is. The pixels inside a box are
  // consecutive because both coordinates move monotonically.
  bool InBox(int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax, int64_t* first, int64_t* last) const {
    // Major coordinate range first, then scan only those indices.
    const int64_t M = Major();
    const int64_t start = yMajor ? y1 : x1, s = yMajor ? sy : sx;
    const int64_t lo = yMajor ? ymin : xmin, hi = yMajor ? ymax : xmax;
    int64_t k0 = s > 0 ? lo - start : start - hi, k1 = s > 0 ? hi - start : start - lo;
    if (k0 < 0) k0 = 0;
    if (k1 > M) k1 = M;
    *first = -1;
    for (int64_t k = k0; k <= k1; k++) {
      const LinePixel p = At(k);
      if (p.x < xmin || p.x > xmax || p.y < ymin || p.y > ymax) continue;
      if (*first < 0) *first = k;
      *last = k;
    }
    return *first >= 0;
  }
};

}  // namespace hwtest
