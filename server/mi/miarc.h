// Wide and dashed arcs.
//
// miPolyArc draws the protocol's arcs (x, y, width, height, angle1, angle2
// in 1/64 degree) with a line width, cap and join style and dashes. It is
// built from three tools:
//   - the rows of the ring a line of width lw traces around an ellipse
//     (miComputeWideEllipse, with a small least-recently-used cache);
//   - miArcSegment, which clips those rows to the angles of one arc piece,
//     adds the spans to a row-span accumulator that merges overlapping and
//     touching spans, and reports the piece's two end faces;
//   - polygons for caps and joins (miFillSppPoly).
// Pieces of one paint group that overlap are drawn once: for raster
// operations where painting twice differs from painting once, the group is
// drawn into a depth-1 scratch pixmap first and pushed through the GC.
//
// Every result here depends on exact double arithmetic: the sources are
// compiled without floating-point contraction.
#pragma once

#include <cmath>
#include <cstdint>

#include "mi/mipoly.h"
#include "windows/gc/gc.h"

// The GC's PolyArc for wide lines and dashed arcs (and for zero-width
// solid arcs handed over by the zero-width code). The arcs' x and y may be
// changed in place (moved into the scratch pixmap's frame).
void miPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

// ---- The rows of a wide ellipse ------------------------------------------------

// One row of the ring, relative to the ellipse's x origin: the left piece
// [lx, lx + lw) and the right piece [rx, rx + rw) of the same half.
struct WideEllipseRow {
  int32_t lx, lw, rx, rw;
};

// The rows from the ring's outer top edge down to the centre. A record may
// hold only some of them (the ones that can show): rows first to first +
// stored - 1 of the k + 2, the others not computed.
struct WideEllipseSpans {
  WideEllipseRow* spans;  // the stored rows, right after the header
  int count1;             // rows (after the optional top row) in one piece
  int count2;             // rows after those, crossing the hole (two pieces)
  int k;                  // rows from the outer top edge to the centre
  int first;              // the index of spans[0] among the k + 2 rows
  int stored;             // rows held
  uint8_t top;            // a one-pixel row sits above the first row
  uint8_t bot;            // the last row is the centre row, not mirrored
  uint8_t hole;           // a one-pixel hole row between the two groups
  // Row i of the k + 2, or null when the record does not hold it.
  const WideEllipseRow* Row(long i) const {
    return i >= first && i - first < stored ? &spans[i - first] : nullptr;
  }
};

// The rows for line width lw (0 taken as 1) and the arc's width and
// height, or null when storage runs out. Arcs up to 1500 high are kept in
// the 25-entry cache; the last higher one in a slot of its own. *mustFree
// is set to true when the caller owns the result (Xfree it), false when it
// belongs to the cache (always, as things stand; callers still honour it).
WideEllipseSpans* miComputeWideEllipse(int lw, const xArc* arc, bool* mustFree);

// The rows of the same ring of which only those that land on screen rows
// [rowTop, rowBottom) are needed, the ring's centre being on rows yorgu
// (upper half) and yorgl (lower half): row i of the k + 2 (after the top
// row) lands on yorgu - (k - i + top) and yorgl + (k - i + top). A circle's
// rows come each from a closed form, so a ring far taller than the rows
// asked for costs those rows only; the record holds at least them (the
// last such record is kept). Other ellipses, and rings wholly in range,
// get miComputeWideEllipse's record.
WideEllipseSpans* miComputeWideEllipseWithin(int lw, const xArc* arc, int64_t yorgu, int64_t yorgl, int64_t rowTop,
                                             int64_t rowBottom, bool* mustFree);

// True when the groups the record announces lie within its rows (readers
// check before walking them).
bool miWideEllipseRowsFit(const WideEllipseSpans* spans);

// Fills one solid full wide ellipse (nonzero width and height) through the
// GC's FillSpans.
void miFillWideEllipse(DrawablePtr drawable, GCPtr gc, const xArc* arc);

// The edge of a wide ellipse at row K comes from a quartic whose resolvent
// cubic, with N = (K² + Nk) / 6 and Vr = Vk·K, has the root Z; flip says
// which solutions of the quartic belong to the inner edge (0: the cubic has
// one real root, 1 or 2 from the trigonometric form). Shared by the row
// cache and the piece rasteriser so both take the same doubles.
struct ArcCubicRoot {
  double Z;
  int flip;
};
ArcCubicRoot miArcCubicRoot(double N, double Vr);

// Empties the cache (every record freed, stamps and counter reset). The
// delete function of the cache's resource type, so a server reset empties
// it; a nonzero id also forgets the type so the next generation registers
// it again.
int miFreeArcCache(void* data, XID id);

// The cache as the tests see it: entries in order with their key and stamp.
struct WideEllipseCacheView {
  uint32_t lrustamp;
  int lw, width, height;
  const WideEllipseSpans* spans;
};
constexpr int kWideEllipseCacheSize = 25;
// Fills `out` (kWideEllipseCacheSize entries); returns the index of the
// entry used last.
int miArcCacheSnapshot(WideEllipseCacheView* out);

// ---- Arc pieces -----------------------------------------------------------------

// One end of a drawn piece, relative to its ellipse's centre (x right,
// y down): the width's corner on the clockwise side, the ellipse point and
// the corner on the counter-clockwise side.
struct ArcFace {
  FloatPoint clockwise;
  FloatPoint center;
  FloatPoint counterClockwise;
};

// Adds the spans of one arc piece to the row-span accumulator; when the
// face pointers are given, fills the faces at angle1 and at angle1 +
// angle2. Degenerate arcs (width or height 0) are drawn at once as a
// rectangle.
void miArcSegment(DrawablePtr drawable, GCPtr gc, xArc arc, ArcFace* startFace, ArcFace* endFace);
// Paints the accumulated spans (each pixel once) and empties the
// accumulator.
void miArcFillSpans(DrawablePtr drawable, GCPtr gc);
// Adds xmin <= x < xmax on row y to the accumulator (drawable coordinates).
void miArcNewFinalSpan(int y, int xmin, int xmax);

// Draws the join between two faces (each of a piece whose arc has integer
// origin x, y and half extents fx, fy).
void miArcJoin(DrawablePtr drawable, GCPtr gc, const ArcFace* face0, const ArcFace* face1, int x0, int y0, double fx0,
               double fy0, int x1, int y1, double fx1, double fy1);

// ---- Angles -----------------------------------------------------------------------

// Cosine and sine of an angle in degrees, exact at multiples of 90.
double miDcos(double degrees);
double miDsin(double degrees);
// atan2 in degrees, exact on the axes and the diagonals (225 and 315, not
// -135 and -45).
double miDatan2(double dy, double dx);
// The angle from p1 to p2 seen from c, in (-180, 180].
double miAngleBetween(FloatPoint c, FloatPoint p1, FloatPoint p2);

// An arc with a fractional box, angles in degrees.
struct SppArc {
  double x, y, width, height;
  double angle1, angle2;
};
// Appends the polygon of the arc to *points (reallocated, Xalloc family)
// after its first `count` points; returns the number added (0 on failure
// or for an empty arc). Of the points between the first and the last,
// only those with keepTop <= y <= keepBottom and their neighbours are
// kept (each the same number as when all are).
int miGetArcPts(const SppArc* arc, int count, FloatPoint** points, double keepTop = -HUGE_VAL,
                double keepBottom = HUGE_VAL);

// Length along an ellipse quadrant from 0 to i degrees, i = 0..90.
using DashLengthMap = double[91];
void miComputeDashMap(const xArc* arc, DashLengthMap map);
// Length from angle 0 to an angle in 1/64 degree, and its inverse.
double miAngleToLength(int angle, const DashLengthMap map);
int miLengthToAngle(double length, const DashLengthMap map);
