// Trapezoids and triangles: the sample grid their coverage is counted on,
// the fixed-point edge stepper the renderer's rasterisers walk down that
// grid, the integer bounds of a list of shapes, and the intermediate alpha
// picture the machine-independent Trapezoids and Triangles draw through.
//
// Coordinates are Render's 16.16 fixed point. Everything derived from them
// that can leave 32 bits (a line's x far from its two points, a ceiling
// near the top of the range, a position moved by an offset) is computed
// wide and only clamped where it becomes a pixel position.
#pragma once

#include <cstdint>

#include "render/picture.h"
#include "proto/renderproto.h"
#include "regions/region.h"

// A 16.16 value wide enough for any line of 32-bit points, moved by any int
// offset and followed across any drawable: 96 bits suffice.
using RenderWide = __int128;

// ---- The sample grid ------------------------------------------------------------------
// An alpha picture of n bits per pixel counts coverage on a grid of
// sample points: rows by columns per pixel, 1 x 1 at one bit (the pixel's
// vertical centre; columns are whole pixels), 3 x 5 at four bits and 15 x 17
// at eight, so that a fully covered pixel holds 15 or 255.
constexpr int RenderSampleRows(int n) { return n == 1 ? 1 : (1 << (n / 2)) - 1; }
constexpr int RenderSampleCols(int n) { return n == 1 ? 1 : (1 << (n / 2)) + 1; }
// Distance between sample rows inside a pixel row; the big step crosses into
// the next pixel row and takes up the remainder of 0x10000.
constexpr int32_t RenderStepYSmall(int n) { return 0x10000 / RenderSampleRows(n); }
constexpr int32_t RenderStepYBig(int n) { return 0x10000 - (RenderSampleRows(n) - 1) * RenderStepYSmall(n); }
// Fractions of the first and last sample rows of a pixel row.
constexpr int32_t RenderYFracFirst(int n) { return RenderStepYSmall(n) / 2; }
constexpr int32_t RenderYFracLast(int n) { return RenderYFracFirst(n) + (RenderSampleRows(n) - 1) * RenderStepYSmall(n); }
// Sample columns: spacing, and the offset that turns a fraction of x into
// the number of columns left of it: (fraction + first) / spacing.
constexpr int32_t RenderStepXSmall(int n) { return 0x10000 / RenderSampleCols(n); }
constexpr int32_t RenderXFracFirst(int n) { return RenderStepXSmall(n) / 2; }

// The least sample row at or below y (towards larger y), and the greatest at
// or above it.
int64_t RenderSampleCeilY(int64_t y, int n);
int64_t RenderSampleFloorY(int64_t y, int n);

// ---- The edge stepper -------------------------------------------------------------------
// One edge followed down the sample rows with integer steps only: x is kept
// as x + (e + dy) / dy for edges that move right (signdx 1) and as x - e / dy
// for edges that move left, with the error term e in (-dy, 0] (-dy before
// the first carry of a right-moving edge). A small step moves to the next
// sample row of the same pixel row, a big step into the next pixel row.
struct RenderEdge {
  RenderWide x;      // 16.16
  int64_t e;         // error term
  RenderWide stepx;  // x step per unit of y
  int signdx;        // +1 or -1
  int64_t dy;        // the error's limit: the line's height
  int64_t dx;        // |dx| mod dy
  RenderWide stepx_small, stepx_big;
  int64_t dx_small, dx_big;
};

// Sets the edge up for the line from (x top, y top) to (x bottom, y bottom),
// positioned at sample row y start (which may lie above y top), with steps
// for the grid of n bits per pixel.
void RenderEdgeInit(RenderEdge* edge, int n, int64_t ystart, int64_t xtop, int64_t ytop, int64_t xbot,
                    int64_t ybot);
// The same for a line of two 16.16 points (either may be the top), both
// moved by the offsets in whole pixels.
void RenderLineFixedEdgeInit(RenderEdge* edge, int n, int64_t y, const xLineFixed* line, int64_t x_off,
                             int64_t y_off);
// Moves the edge by k units of y (k may be negative).
void RenderEdgeStep(RenderEdge* edge, int64_t k);

// The small and big steps of the sample rows.
inline void RenderEdgeStepSmall(RenderEdge* edge) {
  edge->x += edge->stepx_small;
  edge->e += edge->dx_small;
  if (edge->e > 0) {
    edge->e -= edge->dy;
    edge->x += edge->signdx;
  }
}
inline void RenderEdgeStepBig(RenderEdge* edge) {
  edge->x += edge->stepx_big;
  edge->e += edge->dx_big;
  if (edge->e > 0) {
    edge->e -= edge->dy;
    edge->x += edge->signdx;
  }
}

// ---- Bounds -------------------------------------------------------------------------
// The line's x at y, rounded down (or up), exact for any 32-bit points and
// y; the line must not be horizontal.
RenderWide RenderLineXFloor(const xLineFixed& line, int64_t y);
RenderWide RenderLineXCeil(const xLineFixed& line, int64_t y);
// The pixel holding a 16.16 position and the first pixel edge at or past it,
// clamped into the 16-bit coordinate plane.
int16_t RenderFixedFloorPixel(RenderWide v);
int16_t RenderFixedCeilPixel(RenderWide v);

// A trapezoid draws something only when neither line is horizontal and it
// is taller than 0.
bool miTrapezoidValid(const xTrapezoid& trap);
// Integer bounding boxes, clamped into the 16-bit plane. An empty list (or
// one of invalid trapezoids only) gives a box with x1 > x2.
void miTrapezoidBounds(int ntrap, const xTrapezoid* traps, Box* box);
void miPointFixedBounds(int npoint, const xPointFixed* points, Box* box);
void miTriangleBounds(int ntri, const xTriangle* tris, Box* box);

// ---- Pictures -------------------------------------------------------------------------
// A repeating 1 x 1 alpha-only picture whose pixel is fully opaque.
bool miIsSolidAlpha(PicturePtr picture);
// A picture in the format (null: a1 for a sharp-edged destination, a8 for a
// smooth one) on a new pixmap of the size cleared to 0, or null.
PicturePtr miCreateAlphaPicture(ScreenPtr screen, PicturePtr dst, PictFormatPtr format, uint16_t width,
                                uint16_t height);
