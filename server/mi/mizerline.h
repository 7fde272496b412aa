// Zero-width (one pixel, Bresenham) lines: the octant code of a line, the
// out-codes of a point against a clip box, and the clipper that cuts a line
// to one box so that the piece lights exactly the pixels the whole line
// lights inside it.
//
// A line's pixels: with M the major delta and m the minor one, the error
// starts at -M, lowered by 1 when the screen's zero-line bias has the
// line's octant bit; after each pixel the error grows by 2m and, once it is
// >= 0, drops by 2M while the line moves one pixel along the minor axis.
// The bias decides on which side exact half-way cases round.
#pragma once

#include <cstdint>

// Octant code bits.
inline constexpr int YMAJOR = 1;     // |dy| > |dx| (a tie is y-major too)
inline constexpr int YDECREASING = 2;
inline constexpr int XDECREASING = 4;

// Out-code bits of a point against [xmin, xmax] x [ymin, ymax].
inline constexpr int OUT_LEFT = 8;
inline constexpr int OUT_RIGHT = 4;
inline constexpr int OUT_ABOVE = 2;
inline constexpr int OUT_BELOW = 1;

inline constexpr int miOutcode(int64_t x, int64_t y, int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax) {
  int code = 0;
  if (x < xmin)
    code |= OUT_LEFT;
  else if (x > xmax)
    code |= OUT_RIGHT;
  if (y < ymin)
    code |= OUT_ABOVE;
  else if (y > ymax)
    code |= OUT_BELOW;
  return code;
}

// The octant code of the line from (x1, y1) by (dx, dy).
inline constexpr int miZeroLineOctant(int64_t dx, int64_t dy) {
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int octant = 0;
  if (dx < 0) octant |= XDECREASING;
  if (dy < 0) octant |= YDECREASING;
  if (adx <= ady) octant |= YMAJOR;
  return octant;
}

// The bias bit of an octant: 1 when exact ties step the minor axis later.
inline constexpr int miZeroLineBiasBit(unsigned bias, int octant) { return static_cast<int>((bias >> octant) & 1); }

// Clips the line (x1, y1)-(x2, y2) with absolute deltas adx, ady, octant
// and bias to the box with inclusive bounds. oc1 and oc2 are the end
// points' out-codes against the box. Returns 1 when part of the line is in
// the box: the points are then the first and last pixel of that part, in
// the caller's order, and clip1/clip2 hold the sides each end was clipped
// against (0 for an end that lay inside). Returns -1 when no pixel of the
// line is in the box (clip1/clip2 then hold the final out-codes).
int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int* x1, int* y1, int* x2, int* y2, unsigned adx,
                   unsigned ady, int* clip1, int* clip2, int octant, unsigned bias, int oc1, int oc2);
