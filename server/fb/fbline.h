// Zero-width lines, segments and points drawn straight into the frame
// buffer.
//
// Three tiers: per-depth routines for the common case (solid line, solid
// fill, one clip rectangle, 8/16/24/32 bits per pixel) that walk memory
// directly; fbSegment, which clips one line against every box of the
// composite clip and hands each visible piece to a stepper; and the
// steppers for any bits per pixel, raster operation, line and fill style.
//
// Coordinates given to fbSegment and the steppers are drawing coordinates
// (the drawable's x and y already added); the GC operations take
// drawable-relative ones.
#pragma once

#include "fb/fb.h"
#include "regions/region.h"

// GC operations (the GC's PolyPoint, Polylines and PolySegment).
void fbPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, xPoint* points);
void fbPolyLine(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void fbPolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

// The general paths: every clip box, line style and fill style.
void fbZeroLine(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void fbZeroSegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

// One line in drawing coordinates, clipped to each box of the composite
// clip. The end point is drawn when drawLast. *dashOffset is where the dash
// pattern stands at (x1, y1); it is advanced by the line's length (kept
// below the dash total).
void fbSegment(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, bool drawLast, int* dashOffset);

// A stepper draws len pixels of a Bresenham walk from (x1, y1): each pixel
// is drawn (when the dash says so), then the walk moves one pixel along the
// major axis and adds e1 to e; once e >= 0 it adds e3 and moves one pixel
// along the minor axis.
inline constexpr int X_AXIS = 0;
inline constexpr int Y_AXIS = 1;
using FbBres = void (*)(DrawablePtr drawable, GCPtr gc, int dashOffset, int signdx, int signdy, int axis, int x1,
                        int y1, int e, int e1, int e3, int len);

// The stepper for the drawable and the GC's line style, fill style and
// raster operation.
FbBres fbSelectBres(DrawablePtr drawable, GCPtr gc);
void fbBres(DrawablePtr drawable, GCPtr gc, int dashOffset, int signdx, int signdy, int axis, int x1, int y1, int e,
            int e1, int e3, int len);

// The steppers (fbSelectBres picks one).
void fbBresSolid(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresDash(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresFill(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresFillDash(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresSolid8(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresSolid16(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresSolid24(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresSolid32(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresDash8(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresDash16(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresDash24(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);
void fbBresDash32(DrawablePtr, GCPtr, int, int, int, int, int, int, int, int, int, int);

// Relative points (each from the one before) made absolute in place, with
// the protocol's 16-bit sums.
void fbFixCoordModePrevious(int count, DDXPointPtr points);

// Sets the GC foreground to pixel (and revalidates) when it differs.
void fbSetFg(DrawablePtr drawable, GCPtr gc, Pixel pixel);

// The zero-line bias of the drawable's screen (0 when none was set up).
unsigned fbZeroLineBias(DrawablePtr drawable);

// Per-depth fast paths; the caller has checked solid line, solid fill and
// one clip box.
void fbPolyline8(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void fbPolyline16(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void fbPolyline24(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void fbPolyline32(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void fbPolySegment8(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
void fbPolySegment16(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
void fbPolySegment24(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
void fbPolySegment32(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

// Points inside one clip box (drawing coordinates) drawn with an and/xor
// pair; points are drawable-relative, tested at their drawing position.
using FbDots = void (*)(DrawablePtr drawable, const Box& box, int count, const xPoint* points, FbBits andBits,
                        FbBits xorBits);
void fbDots(DrawablePtr drawable, const Box& box, int count, const xPoint* points, FbBits andBits, FbBits xorBits);
void fbDots8(DrawablePtr drawable, const Box& box, int count, const xPoint* points, FbBits andBits, FbBits xorBits);
void fbDots16(DrawablePtr drawable, const Box& box, int count, const xPoint* points, FbBits andBits, FbBits xorBits);
void fbDots24(DrawablePtr drawable, const Box& box, int count, const xPoint* points, FbBits andBits, FbBits xorBits);
void fbDots32(DrawablePtr drawable, const Box& box, int count, const xPoint* points, FbBits andBits, FbBits xorBits);
