// Spans: horizontal runs of pixels (leftmost point and width) that the
// drawing code produces and hands to a GC's FillSpans.
//
// Producers compute coordinates in 32 or 64 bits and narrow them only when
// they store a span: SpanBuffer::Add clamps to the 16 bits of a point (a
// row or start past the plane stays at its edge instead of wrapping to the
// other side), drops rows that no 16-bit point can hold, and grows its
// arrays geometrically, checking every size. A buffer that could not grow
// is marked failed; it keeps the spans it already had.
//
// A buffer may be given a clip box (ClipTo): spans are then cut to it and
// rows outside it dropped as they are stored, so that a piece reaching far
// outside the drawable costs only the rows that can show.
//
// Span groups collect the pieces of one drawing so that overlapping pieces
// paint each pixel once (for raster operations where painting twice is not
// the same as once). Nothing is cut or merged while a drawing runs: a piece
// that must win over pieces of another group leaves an erasing copy of its
// spans in that group, and a group is merged once, row by row in sorted
// order, when it is painted (miMergeOrderedSpans). The work is that of
// sorting the spans, whatever the number of pieces.
#pragma once

#include <cstdint>

#include "regions/region.h"
#include "windows/gc/gc.h"

// A growable pair of span arrays (points and widths) owned by the buffer,
// or handed over with Release.
struct SpanBuffer {
  DDXPointPtr points = nullptr;
  int* widths = nullptr;
  int count = 0;
  int size = 0;
  bool failed = false;
  // The box spans are kept within (x2 and y2 exclusive): the 16-bit plane
  // unless ClipTo narrowed it.
  int64_t clipX1 = INT16_MIN, clipY1 = INT16_MIN;
  int64_t clipX2 = int64_t{INT16_MAX} + 1, clipY2 = int64_t{INT16_MAX} + 1;

  SpanBuffer() = default;
  SpanBuffer(const SpanBuffer&) = delete;
  SpanBuffer& operator=(const SpanBuffer&) = delete;
  ~SpanBuffer();

  // Room for at least `more` further spans; false (and failed set) when
  // storage cannot be had.
  bool Reserve(long more);
  // Keeps later spans within the box (drawing coordinates), or within the
  // plane for a null box.
  void ClipTo(const Box* box);
  // Appends [x, x + width) on row y. Empty spans and rows outside the clip
  // box (at most the 16-bit plane) are dropped; both ends are held within
  // it (x >= -32768, x + width <= 32768 at most). False only when storage
  // fails.
  bool Add(int64_t x, int64_t y, int64_t width);
  // Sends the spans to the GC's FillSpans (sorted flag as given) and
  // empties the buffer (storage kept).
  void Flush(DrawablePtr drawable, GCPtr gc, bool sorted = true);
  // Gives the arrays to the caller (Xfree both) and empties the buffer.
  void Release(DDXPointPtr* outPoints, int** outWidths, int* outCount);
  void Clear() { count = 0; }
};

// The box of the GC's composite clip (the extents of what it lets through),
// or null when it has none: spans outside it cannot show.
inline const Box* miVisibleBox(GCPtr gc) { return gc->compositeClip ? &gc->compositeClip->extents : nullptr; }

// ---- Span groups ---------------------------------------------------------------
struct SpanList {
  int32_t count;
  DDXPointPtr points;  // sorted by y, first is the smallest
  int* widths;
  // The spans take away what earlier lists of the group painted there
  // instead of painting.
  bool erase = false;
};

struct SpanGroup {
  int32_t size;
  int32_t count;
  SpanList* group;
  int32_t ymin;
  int32_t ymax;
};

void miInitSpanGroup(SpanGroup* group);
// Hands the list's arrays to the group; when `other` is given, the new
// spans win over what other's lists painted so far (an erasing copy goes
// to other when their rows meet). A list that cannot be kept is freed.
void miAppendSpans(SpanGroup* group, SpanGroup* other, SpanList* spans);
// Paints what the group's lists leave painted, each pixel once, and
// empties it.
void miFillUniqueSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group);
// Paints each painting list as it is and empties the group.
void miFillSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group);
void miDisposeSpanGroup(SpanGroup* group);
void miFreeSpanGroup(SpanGroup* group);
// Sorts the spans of one row by x, each point with its width.
void QuickSortSpansX(DDXPointPtr points, int* widths, int count);

// ---- Merging --------------------------------------------------------------------
// A span [x, right) on row y with the order of the piece it came from; an
// odd order erases, an even one paints.
struct OrderedSpan {
  int32_t y, x, right, order;
};
// Appends to `out`, rows from the top and spans from the left, what the
// spans (which it may reorder) leave painted: a pixel is painted when, of the spans
// covering it, the one with the highest order paints. Spans that overlap
// or touch come out as one. `scratch` has room for n spans (or is null
// when no span erases). False when storage fails.
bool miMergeOrderedSpans(OrderedSpan* spans, long n, OrderedSpan* scratch, SpanBuffer* out);
