// Filled polygons, outlined rectangles and segments on top of a GC's span
// and rectangle filling.
//
// Every fill follows one rule: row y is filled from the left edge's
// crossing (rounded up) inclusive to the right edge's crossing exclusive,
// and the bottom row of a polygon is not filled, so polygons that share an
// edge never paint a pixel twice.
#pragma once

#include <cstdint>

#include "regions/region.h"
#include "windows/gc/gc.h"

// FillPoly: the points are those of the request (drawable coordinates,
// relative to the previous one in CoordModePrevious); they are read, never
// changed.
void miFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);
// The two fills, with absolute points already in the drawable's screen
// coordinates. False only when storage fails (nothing drawn).
bool miFillConvexPoly(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points);
bool miFillGeneralPoly(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points);

// Outlined rectangles: solid mitered wide lines as filled rectangles,
// everything else as closed five-point polylines.
void miPolyRectangle(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles);
// Each segment as a two-point polyline.
void miPolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

// A vertex with fractional coordinates (the wide-arc code's caps and joins).
struct FloatPoint {
  double x, y;
};
// A convex fill of fractional vertices: the fractions are added before
// rounding up, the integer offsets (and, with the GC's translate flag, the
// drawable's origin) after.
void miFillSppPoly(DrawablePtr drawable, GCPtr gc, int count, const FloatPoint* points, int xOffset, int yOffset,
                   double xFraction, double yFraction);

namespace mi {

// A vertex in 32 bits: sums of request coordinates, origins and relative
// steps that do not fit the 16 bits of a point.
struct IntPoint {
  int32_t x, y;
};

// The fills on 32-bit vertices (screen coordinates).
bool FillConvexPoly(DrawablePtr drawable, GCPtr gc, int count, const IntPoint* points);
bool FillGeneralPoly(DrawablePtr drawable, GCPtr gc, int count, const IntPoint* points);

}  // namespace mi
