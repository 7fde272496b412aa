// Filled arcs: whole ellipses, chords and pie slices.
//
// The outline is stepped row by row from the top towards the centre; each
// row gives an upper span and its mirror in the lower half, clipped against
// the one or two straight edges of a slice. Rows whose spans the clip
// cannot show are skipped over in one move of the stepper, so an arc costs
// its visible rows, however large it is. Pixel (i, j) is filled when its
// point (i, j) lies inside the ellipse inscribed in the arc's box; a point
// exactly on the outline is filled when the inside lies to its right (or,
// at the top and bottom, below it). Circles and arcs up to 800 pixels wide
// and high step in integers, larger ellipses in doubles with the same
// recurrences. The stepping and edge terms are 64-bit: they grow with the
// square of the arc's size.
#pragma once

#include <cstdint>

#include "windows/gc/gc.h"

// The outline stepper: xorg is the centre column, yorg the row of the
// upper half's centre, y the rows above the centre still to go, dx 1 for an
// even width, dy 1 for an odd height, and e, ym, yk, xm, xk the decision
// term and its differences.
template <typename T>
struct FillArcStateOf {
  int xorg, yorg;
  int y;
  int dx, dy;
  T e, ym, yk, xm, xk;
};
using FillArcState = FillArcStateOf<int64_t>;
using FillArcDState = FillArcStateOf<double>;

// A slice edge, stepped once per row: x on the current row (+-65536 lie
// beyond the arc), whole columns per row, the extra column when the error
// wraps, the error, and the slope as dy rows per dx columns (dx -1: an edge
// that never moves).
struct ArcEdge {
  int x;
  int stepx;
  int deltax;
  int64_t e;
  int64_t dy, dx;
};

struct ArcSlice {
  ArcEdge edge1, edge2;
  int min_top_y, max_top_y;  // rows (as y values) where the upper half is drawn
  int min_bot_y, max_bot_y;  // and the lower half
  bool edge1_top, edge2_top;  // the edge clips the upper half (else the lower)
  bool flip_top, flip_bot;    // the half is two spans around the wedge
};

void miFillArcSetup(const xArc* arc, FillArcState* info);
void miFillArcDSetup(const xArc* arc, FillArcDState* info);
void miFillArcSliceSetup(const xArc* arc, ArcSlice* slice, GCPtr gc);
// The scaled direction (within +-32768) of the ellipse point at an angle
// (1/64 degree); ddx and ddy, when given, receive the unscaled half values.
void miEllipseAngleToSlope(int angle, int width, int height, int* dx, int* dy, double* ddx, double* ddy);
void miGetArcEdge(const xArc* arc, ArcEdge* edge, int64_t k, bool top, bool left);
void miGetPieEdge(const xArc* arc, int angle, ArcEdge* edge, bool top, bool left);

// Test seam: while set, a fill steps through every row of its arcs, also
// those its clip cannot show, rather than skipping them.
extern bool miFillArcStepEveryRow;

// The GC's PolyFillArc.
void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
