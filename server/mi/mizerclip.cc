// Clipping one zero-width line to one box, pixel-exactly: the clipped end
// point is the pixel the unclipped Bresenham walk (same octant, same bias)
// has in the box's edge column or row, found by one division instead of a
// walk.
//
// The division's products are formed in unsigned 64 bits: end points of
// drawing coordinates plus a window origin reach beyond 16 bits, and a
// distance of 65535 times a delta of 65535, doubled, does not fit in 32.
#include "mi/mizerline.h"

#include <utility>

namespace {

// The terms of one clipping division, chosen by a six-bit code.
enum : int {
  EQ_MULT_ADX = 1,      // 2N * adx (an x is produced); else 2N * ady (a y)
  EQ_TERM_ADX = 2,      // the added or subtracted term is adx; else ady
  EQ_SUBTRACT = 4,      // subtract the term; else add it
  EQ_BIAS_ADD = 8,      // add (bias bit - 1); else subtract the bias bit
  EQ_DIVIDE_ADX = 16,   // divide by 2 adx; else by 2 ady
  EQ_ADD_ONE = 32,      // add 1 after the division
};

// [side is above/below][far case][y-major][swapped]
constexpr int kEquation[2][2][2][2] = {
    // left or right
    {{{18, 26}, {60, 52}},   // near: x-major, y-major
     {{26, 18}, {16, 24}}},  // far
    // above or below
    {{{47, 39}, {1, 9}},     // near
     {{3, 11}, {9, 1}}},     // far
};

// The distance along the minor coordinate for a move of n along the
// clipped coordinate; false when the deltas cannot produce it (a zero
// divisor: the caller's deltas do not match its points).
bool Solve(int code, uint64_t n, uint64_t adx, uint64_t ady, int biasBit, int64_t* out) {
  uint64_t t = 2 * n * ((code & EQ_MULT_ADX) ? adx : ady);
  const uint64_t term = (code & EQ_TERM_ADX) ? adx : ady;
  t = (code & EQ_SUBTRACT) ? t - term : t + term;
  if (code & EQ_BIAS_ADD)
    t += static_cast<uint64_t>(biasBit) - 1;
  else
    t -= static_cast<uint64_t>(biasBit);
  const uint64_t divisor = 2 * ((code & EQ_DIVIDE_ADX) ? adx : ady);
  if (divisor == 0) return false;
  t /= divisor;
  if (code & EQ_ADD_ONE) t += 1;
  *out = static_cast<int64_t>(t);
  return true;
}

}  // namespace

int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int* x1, int* y1, int* x2, int* y2, unsigned adx,
                   unsigned ady, int* clip1, int* clip2, int octant, unsigned bias, int oc1, int oc2) {
  const int biasBit = miZeroLineBiasBit(bias, octant);
  const bool yMajor = (octant & YMAJOR) != 0;
  // Each end's coordinates as given: every clip is computed from the
  // unclipped line, so a point clipped twice lands where one clip would
  // put it.
  int64_t ex1 = *x1, ey1 = *y1, ex2 = *x2, ey2 = *y2;
  int64_t px1 = *x1, py1 = *y1, px2 = *x2, py2 = *y2;
  bool swapped = false;
  int c1 = 0, c2 = 0;

  // Each pass fixes one side of one end; an end is clipped at most twice
  // (a side and then a corner's other side), so a longer loop means the
  // caller's deltas do not belong to its points.
  for (int pass = 0;; pass++) {
    if ((oc1 & oc2) || pass > 8) {
      *clip1 = oc1;
      *clip2 = oc2;
      return -1;
    }
    if (!(oc1 | oc2)) {
      if (swapped) {
        std::swap(px1, px2);
        std::swap(py1, py2);
        std::swap(c1, c2);
      }
      *x1 = static_cast<int>(px1);
      *y1 = static_cast<int>(py1);
      *x2 = static_cast<int>(px2);
      *y2 = static_cast<int>(py2);
      *clip1 = c1;
      *clip2 = c2;
      return 1;
    }
    // Always clip the first point; when it is inside, clip the other one
    // in its place.
    if (!oc1) {
      std::swap(px1, px2);
      std::swap(py1, py2);
      std::swap(ex1, ex2);
      std::swap(ey1, ey2);
      std::swap(oc1, oc2);
      std::swap(c1, c2);
      swapped = !swapped;
    }
    c1 |= oc1;

    bool vertical;  // the side is above or below: a y is fixed, an x found
    int64_t edge, nearN, farN, nearAnchor, farAnchor;
    int signBit;
    if (oc1 & OUT_LEFT) {
      vertical = false, edge = xmin, nearN = xmin - ex1, farN = ex2 - xmin;
    } else if (oc1 & OUT_ABOVE) {
      vertical = true, edge = ymin, nearN = ymin - ey1, farN = ey2 - ymin;
    } else if (oc1 & OUT_RIGHT) {
      vertical = false, edge = xmax, nearN = ex1 - xmax, farN = xmax - ex2;
    } else {
      vertical = true, edge = ymax, nearN = ey1 - ymax, farN = ymax - ey2;
    }
    if (vertical) {
      nearAnchor = ex1, farAnchor = ex2, signBit = XDECREASING;
    } else {
      nearAnchor = ey1, farAnchor = ey2, signBit = YDECREASING;
    }

    // Measuring from the near end keeps the products small; a start very
    // far outside is measured from the other end instead, which rounds the
    // same way because the equations for the far case mirror the bias.
    const bool nearCase = static_cast<uint64_t>(nearN) <= 32767;
    const int64_t n = nearCase ? nearN : farN;
    const int code = kEquation[vertical][!nearCase][yMajor][swapped];
    int64_t t;
    if (n < 0 || !Solve(code, static_cast<uint64_t>(n), adx, ady, biasBit, &t)) {
      *clip1 = oc1;
      *clip2 = oc2;
      return -1;
    }
    bool negate = nearCase ? (octant & signBit) != 0 : (octant & signBit) == 0;
    if (swapped) negate = !negate;
    if (negate) t = -t;
    const int64_t other = (nearCase ? nearAnchor : farAnchor) + t;
    if (vertical) {
      py1 = edge;
      px1 = other;
    } else {
      px1 = edge;
      py1 = other;
    }
    oc1 = miOutcode(px1, py1, xmin, ymin, xmax, ymax);
  }
}
