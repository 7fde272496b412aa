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
// Span groups collect the pieces of one drawing so that overlapping pieces
// paint each pixel once (for raster operations where painting twice is not
// the same as once).
#pragma once

#include <cstdint>

#include "mi/region.h"
#include "windows/gc.h"

// A growable pair of span arrays (points and widths) owned by the buffer,
// or handed over with Release.
struct SpanBuffer {
  DDXPointPtr points = nullptr;
  int* widths = nullptr;
  int count = 0;
  int size = 0;
  bool failed = false;

  SpanBuffer() = default;
  SpanBuffer(const SpanBuffer&) = delete;
  SpanBuffer& operator=(const SpanBuffer&) = delete;
  ~SpanBuffer();

  // Room for at least `more` further spans; false (and failed set) when
  // storage cannot be had.
  bool Reserve(long more);
  // Appends [x, x + width) on row y. Empty spans and rows outside the
  // 16-bit plane are dropped; both ends are held within the plane
  // (x >= -32768, x + width <= 32768). False only when storage fails.
  bool Add(int64_t x, int64_t y, int64_t width);
  // Sends the spans to the GC's FillSpans (sorted flag as given) and
  // empties the buffer (storage kept).
  void Flush(DrawablePtr drawable, GCPtr gc, bool sorted = true);
  // Gives the arrays to the caller (Xfree both) and empties the buffer.
  void Release(DDXPointPtr* outPoints, int** outWidths, int* outCount);
  void Clear() { count = 0; }
};

// ---- Span groups ---------------------------------------------------------------
struct SpanList {
  int32_t count;
  DDXPointPtr points;  // sorted by y, first is the smallest
  int* widths;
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
// spans are cut out of it. A list that cannot be kept is freed.
void miAppendSpans(SpanGroup* group, SpanGroup* other, SpanList* spans);
// Paints the union of the group's spans (each pixel once) and empties it.
void miFillUniqueSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group);
// Paints each list as it is and empties the group.
void miFillSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group);
void miDisposeSpanGroup(SpanGroup* group);
void miFreeSpanGroup(SpanGroup* group);
// Removes sub's pixels from every list of group.
void miSubtractSpans(SpanGroup* group, SpanList* sub);
// Sorts the spans of one row by x, each point with its width.
void QuickSortSpansX(DDXPointPtr points, int* widths, int count);
