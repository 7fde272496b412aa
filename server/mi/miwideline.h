// Wide lines: each segment is a convex polygon around its centre line,
// consecutive segments meet in a join (miter, round or bevel) and free ends
// get a cap (butt, round or projecting). Every piece is scan-converted with
// integer edge stepping after one floating-point set-up per edge, and
// painted at once through the GC's FillSpans, or, when the raster
// operation must touch each pixel once, collected in span groups and
// painted when the request ends.
//
// The dashed lines build on the same pieces (edges, polygons, joins, round
// pieces, span groups).
//
// Arithmetic: request coordinates are 16-bit, line widths up to 65535;
// products of such values (line constants, error terms, rows) are held in
// 64 bits or doubles, and spans are narrowed only when stored (SpanBuffer).
#pragma once

#include <cstdint>

#include "mi/mispans.h"
#include "windows/gc/gc.h"

// One polygon edge ready for integer stepping: x on the current row, the
// whole step per row, and a Bresenham-style error term (compared with 0).
struct EdgeStepper {
  int64_t height;  // rows the edge covers
  int64_t x;       // x on the current row
  int64_t stepx;   // whole x step per row
  int32_t signdx;  // +1 or -1
  int64_t e;       // error term, biased so that > 0 means one more step
  int64_t dy;      // rows of the slope (> 0)
  int64_t dx;      // |dx| modulo dy
};

// Moves an edge one row down.
inline void miStepEdge(EdgeStepper* edge) {
  edge->x += edge->stepx;
  edge->e += edge->dx;
  if (edge->e > 0) {
    edge->x += edge->signdx;
    edge->e -= edge->dy;
  }
}

// Moves an edge `rows` rows down at once (the same as that many
// miStepEdge calls).
inline void miStepEdgeRows(EdgeStepper* edge, int64_t rows) {
  if (rows <= 0) return;
  // The error term stays in (-dy, 0]: each row adds dx < dy and at most
  // one whole step.
  const int64_t e = edge->e + rows * edge->dx;
  const int64_t carries = e > 0 ? (e + edge->dy - 1) / edge->dy : 0;
  edge->x += rows * edge->stepx + carries * edge->signdx;
  edge->e = e - carries * edge->dy;
}

// A polygon vertex relative to an integer origin.
struct PolyCorner {
  double x, y;
};

// An edge's direction and its line constant k = x*dy - y*dx for a point
// (x, y) on it (relative to the same origin as the vertices).
struct EdgeSlope {
  int64_t dx, dy;
  double k;
};

// One end of a drawn segment: (xa, ya) runs from the end point to the
// corner of the body on one side (half the width long, perpendicular to the
// segment); (dx, dy) points from this end into the segment; k is the line
// constant of the side through that corner.
struct LineEndFace {
  double xa, ya;
  int32_t dx, dy;
  int32_t x, y;
  double k;
};

// The span groups of one wide-line request: foreground, and background for
// DoubleDash lines.
struct SpanGroupPair {
  SpanGroup fgGroup;
  SpanGroup bgGroup;
};

// Rounds up (whole values stay); held within +-1e12 so that the result
// always converts (NaN goes to the low end).
int64_t miCeiling(double v);

// The next point of a polyline: the given point, or with relative points
// the previous point plus it, summed with the protocol's 16-bit wrap.
inline int16_t miPolylineNext(bool relative, int16_t prev, int16_t delta) {
  return relative ? static_cast<int16_t>(static_cast<uint16_t>(prev) + static_cast<uint16_t>(delta)) : delta;
}
// True when a polyline of more than one point ends where it starts: it is
// then joined there instead of capped.
bool miPolylineIsClosed(bool relative, int npt, const DDXPointRec* points);

// The GC's Polylines for wide solid lines. mode: CoordModeOrigin or
// CoordModePrevious (relative points are summed with the protocol's 16-bit
// wrap, as for thin lines).
void miWideLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points);

// One segment's body; fills in both faces (left at (x1, y1), right at
// (x2, y2)). The project flags extend the ends by half the width.
void miWideSegment(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, int x1, int y1, int x2,
                   int y2, bool projectLeft, bool projectRight, LineEndFace* leftFace, LineEndFace* rightFace);

// Joins the new segment's start face (left) to the previous segment's end
// face (right) in the GC's join style. The faces are changed.
void miLineJoin(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, LineEndFace* left,
                LineEndFace* right);

// A disc of diameter lineWidth at a face's point (isInt) or at (xorg,
// yorg), clipped by the faces given so that it adds only what the segment
// bodies leave out: a round cap (one face) or a round join (both).
void miLineArc(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, LineEndFace* leftFace,
               LineEndFace* rightFace, double xorg, double yorg, bool isInt);

void miLineOnePoint(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, int x, int y);
// A w x h rectangle at (x, y), drawable coordinates.
void miFillRectPolyHelper(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, int64_t x, int64_t y,
                          int64_t w, int64_t h);
// Fills overallHeight rows from row y (drawable coordinates) between the
// left and right edge chains.
void miFillPolyHelper(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, int64_t y,
                      int64_t overallHeight, EdgeStepper* left, EdgeStepper* right, int nleft, int nright);

// Paints a finished piece in the pixel (or hands it to the span groups);
// the buffer is emptied (its arrays may be handed over).
void miPaintSpans(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, SpanBuffer* spans);

// An edge through (x0, y0) with line constant k and slope (dx, dy),
// relative to (xi, yi); left edges start one pixel to the right. Returns
// the edge's first row.
int64_t miPolyBuildEdge(double x0, double y0, double k, int64_t dx, int64_t dy, int xi, int yi, bool left,
                        EdgeStepper* edge);
// The left and right edge chains of a convex polygon (slope i runs from
// vertex i to vertex i + 1). Returns the top row; *height rows in all.
// left and right need room for count edges each.
int64_t miPolyBuildPoly(const PolyCorner* vertices, const EdgeSlope* slopes, int count, int xi, int yi,
                        EdgeStepper* left, EdgeStepper* right, int* nleft, int* nright, int64_t* height);

// Clip edges of round pieces; each returns the edge's first row.
int64_t miRoundJoinFace(const LineEndFace* face, EdgeStepper* edge, bool* leftEdge);
void miRoundJoinClip(LineEndFace* left, LineEndFace* right, EdgeStepper* edge1, EdgeStepper* edge2, int64_t* y1,
                     int64_t* y2, bool* left1, bool* left2);
int64_t miRoundCapClip(const LineEndFace* face, bool isInt, EdgeStepper* edge, bool* leftEdge);

// Span groups for a request when its raster operation needs single
// painting (null otherwise); miCleanupSpanData paints and frees them.
SpanGroupPair* miSetupSpanData(GCPtr gc, SpanGroupPair* pair, int npt);
void miCleanupSpanData(DrawablePtr drawable, GCPtr gc, SpanGroupPair* pair);
// True when painting a pixel twice differs from painting it once.
bool miSpansNeedSinglePaint(int alu);

// Kept for their names; they do nothing.
void miMiter();
void miNotMiter();
