// Dashed lines: stepping a position through a GC's dash list, wide dashed
// polylines (OnOffDash and DoubleDash), and the dash records of a
// zero-width polyline.
//
// A dash position is a pair (index into the dash list, length already used
// within that dash). Even indices are the "on" dashes (foreground), odd
// ones the "off" dashes (background for DoubleDash, nothing for OnOffDash).
#pragma once

#include <cstdint>

#include "mi/miwideline.h"
#include "regions/region.h"
#include "windows/gc/gc.h"

// Advances the dash position (*index, *offset) by `distance` pixels along
// a dash list of `count` lengths (each 1 to 255). Any distance >= 0 works:
// whole turns of the pattern are removed by a modulo, not walked.
void miStepDash(int distance, int* index, const unsigned char* dashes, int count, int* offset);

// Polylines for line width > 0 and a dashed line style: every segment is
// cut into dash pieces of the line's width; the dash position runs on
// across segments; joins and caps follow the GC. mode is CoordModeOrigin
// or CoordModePrevious; points are drawable coordinates and are not
// changed.
void miWideDash(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points);

// A projecting cap before a segment's start face: the half-width
// extension the segment would have had with a projecting start, in the
// pixel. The centre and integer flag are kept for callers that pass them;
// the cap is always placed at the face's own point.
void miLineProjectingCap(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, const LineEndFace* face,
                         bool isLeft, double xorg, double yorg, bool isInt);

// One dash boundary (or segment start) of a zero-width dashed polyline:
// where the pixel walk stands there (point and Bresenham terms), which
// dash starts (0 even, ~0 odd) and whether a new line segment begins.
struct miDashRec {
  DDXPointRec pt;
  int e1, e2, e;
  int which;
  int newLine;
};
using miDashPtr = miDashRec*;

// The dash records of a zero-width polyline (absolute points) with the
// given dash list and offset: an Xalloc'ed array the caller frees, its
// count in *nseg (a final record holding the last point is present beyond
// that count). Null when storage fails.
miDashPtr miDashLine(int npt, const DDXPointRec* points, unsigned count, const unsigned char* dashes, unsigned offset,
                     int* nseg);
