#include "mi/mispans.h"

#include <algorithm>
#include <climits>
#include <new>

#include "os/os.h"

namespace {

// New capacity for `need` entries when `size` are held: at least doubled,
// so that n appends cost O(n) copies. -1 when it would not fit an int.
long GrownSize(long size, long need) {
  long grown = std::max<long>((size + 8) * 2, need);
  return grown > INT_MAX / 2 ? (need <= INT_MAX / 2 ? need : -1) : grown;
}

// Grows the two parallel arrays to `size` entries; false leaves them as
// they were.
bool GrowPair(DDXPointPtr* points, int** widths, long size) {
  long pointBytes = XallocArraySize(size, sizeof(DDXPointRec));
  long widthBytes = XallocArraySize(size, sizeof(int));
  if (pointBytes < 0 || widthBytes < 0) return false;
  auto* p = static_cast<DDXPointPtr>(Xrealloc(*points, pointBytes));
  if (!p) return false;
  *points = p;
  auto* w = static_cast<int*>(Xrealloc(*widths, widthBytes));
  if (!w) return false;
  *widths = w;
  return true;
}

}  // namespace

// ---- SpanBuffer -----------------------------------------------------------------
SpanBuffer::~SpanBuffer() {
  Xfree(points);
  Xfree(widths);
}

bool SpanBuffer::Reserve(long more) {
  if (failed) return false;
  if (more <= size - count) return true;
  long grown = GrownSize(size, static_cast<long>(count) + more);
  if (grown < 0 || !GrowPair(&points, &widths, grown)) {
    failed = true;
    return false;
  }
  size = static_cast<int>(grown);
  return true;
}

void SpanBuffer::ClipTo(const Box* box) {
  clipX1 = box ? box->x1 : INT16_MIN;
  clipY1 = box ? box->y1 : INT16_MIN;
  clipX2 = box ? box->x2 : int64_t{INT16_MAX} + 1;
  clipY2 = box ? box->y2 : int64_t{INT16_MAX} + 1;
}

bool SpanBuffer::Add(int64_t x, int64_t y, int64_t width) {
  if (width <= 0 || y < clipY1 || y >= clipY2) return true;
  // No clip box reaches past the plane, so the span ends there too; x +
  // width then always fits the 32 bits its users add it in.
  int64_t right = std::min(x + width, clipX2);
  x = std::max(x, clipX1);
  if (right <= x) return true;  // wholly outside the box
  if (count == size && !Reserve(1)) return false;
  points[count].x = static_cast<int16_t>(x);
  points[count].y = static_cast<int16_t>(y);
  widths[count] = static_cast<int>(right - x);
  ++count;
  return true;
}

void SpanBuffer::Flush(DrawablePtr drawable, GCPtr gc, bool sorted) {
  if (count > 0) gc->ops->FillSpans(drawable, gc, count, points, widths, sorted ? 1 : 0);
  count = 0;
}

void SpanBuffer::Release(DDXPointPtr* outPoints, int** outWidths, int* outCount) {
  *outPoints = points;
  *outWidths = widths;
  *outCount = count;
  points = nullptr;
  widths = nullptr;
  count = size = 0;
}

// ---- Span groups ------------------------------------------------------------------
namespace {

void FreeList(SpanList* list) {
  Xfree(list->points);
  Xfree(list->widths);
  list->points = nullptr;
  list->widths = nullptr;
  list->count = 0;
}

void EmptyGroup(SpanGroup* group) {
  group->count = 0;
  group->ymin = INT16_MAX;
  group->ymax = INT16_MIN;
}

}  // namespace

void miInitSpanGroup(SpanGroup* group) {
  group->size = 0;
  group->group = nullptr;
  EmptyGroup(group);
}

namespace {

// Keeps the list as the group's last; false (the list freed) when the
// group's record array cannot grow.
bool KeepList(SpanGroup* group, SpanList* spans) {
  if (group->count == group->size) {
    long grown = GrownSize(group->size, group->count + 1L);
    long bytes = grown < 0 ? -1 : XallocArraySize(grown, sizeof(SpanList));
    auto* lists = bytes < 0 ? nullptr : static_cast<SpanList*>(Xrealloc(group->group, bytes));
    if (!lists) {
      // The records already held stay; this one cannot be kept.
      FreeList(spans);
      return false;
    }
    group->group = lists;
    group->size = static_cast<int32_t>(grown);
  }
  group->group[group->count++] = *spans;
  return true;
}

// An erasing copy of the list, or an empty list when storage fails.
SpanList ErasingCopy(const SpanList& spans) {
  SpanList copy{0, nullptr, nullptr, true};
  if (!GrowPair(&copy.points, &copy.widths, spans.count)) {
    FreeList(&copy);
    return copy;
  }
  std::copy(spans.points, spans.points + spans.count, copy.points);
  std::copy(spans.widths, spans.widths + spans.count, copy.widths);
  copy.count = spans.count;
  return copy;
}

}  // namespace

void miAppendSpans(SpanGroup* group, SpanGroup* other, SpanList* spans) {
  if (spans->count <= 0) {
    FreeList(spans);
    return;
  }
  const SpanList kept = *spans;
  if (!KeepList(group, spans)) return;
  if (kept.erase) return;
  int32_t first = kept.points[0].y;
  int32_t last = kept.points[kept.count - 1].y;
  group->ymin = std::min(group->ymin, first);
  group->ymax = std::max(group->ymax, last);
  // The later piece wins where it meets the other colour's earlier ones;
  // rows they do not share need nothing.
  if (other && other->count > 0 && other->ymin <= last && first <= other->ymax) {
    SpanList copy = ErasingCopy(kept);
    miAppendSpans(other, nullptr, &copy);
  }
}

void QuickSortSpansX(DDXPointPtr points, int* widths, int count) {
  auto swap = [&](int a, int b) {
    std::swap(points[a], points[b]);
    std::swap(widths[a], widths[b]);
  };
  while (count > 8) {
    int m = count / 2;
    if (points[m].x > points[0].x) swap(m, 0);
    if (points[m].x > points[count - 1].x) swap(m, count - 1);
    if (points[m].x > points[0].x) swap(m, 0);
    int pivot = points[0].x;
    int i = 0;
    int j = count;
    for (;;) {
      do ++i;
      while (i < count && points[i].x < pivot);
      do --j;
      while (points[j].x > pivot);
      if (i >= j) break;
      swap(i, j);
    }
    swap(0, j);
    if (count - j - 1 > 1) QuickSortSpansX(points + j + 1, widths + j + 1, count - j - 1);
    count = j;
  }
  for (int i = 1; i < count; ++i) {
    DDXPointRec p = points[i];
    int w = widths[i];
    int k = i;
    while (k > 0 && points[k - 1].x > p.x) {
      points[k] = points[k - 1];
      widths[k] = widths[k - 1];
      --k;
    }
    points[k] = p;
    widths[k] = w;
  }
}

void miDisposeSpanGroup(SpanGroup* group) {
  for (int32_t i = 0; i < group->count; ++i) FreeList(&group->group[i]);
}

void miFreeSpanGroup(SpanGroup* group) {
  Xfree(group->group);
  group->group = nullptr;
  group->size = 0;
}

void miFillSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group) {
  for (int32_t i = 0; i < group->count; ++i) {
    SpanList* list = &group->group[i];
    if (list->count > 0 && !list->erase)
      gc->ops->FillSpans(drawable, gc, list->count, list->points, list->widths, 1);
    FreeList(list);
  }
  EmptyGroup(group);
}

void miFillUniqueSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group) {
  if (group->count == 0) return;
  if (group->count == 1) {
    SpanList* list = &group->group[0];
    if (!list->erase) gc->ops->FillSpans(drawable, gc, list->count, list->points, list->widths, 1);
    FreeList(list);
    EmptyGroup(group);
    return;
  }
  long total = 0;
  for (int32_t i = 0; i < group->count; ++i) total += group->group[i].count;
  long bytes = XallocArraySize(total, sizeof(OrderedSpan));
  auto* spans = bytes < 0 ? nullptr : static_cast<OrderedSpan*>(Xalloc(bytes));
  auto* scratch = bytes < 0 || !spans ? nullptr : static_cast<OrderedSpan*>(Xalloc(bytes));
  SpanBuffer out;
  if (scratch && out.Reserve(total)) {
    long n = 0;
    for (int32_t i = 0; i < group->count; ++i) {
      const SpanList& list = group->group[i];
      const int32_t order = 2 * i + (list.erase ? 1 : 0);
      for (int k = 0; k < list.count; ++k)
        spans[n++] = {list.points[k].y, list.points[k].x, list.points[k].x + list.widths[k], order};
    }
    if (miMergeOrderedSpans(spans, n, scratch, &out)) out.Flush(drawable, gc, true);
  }
  Xfree(spans);
  Xfree(scratch);
  miDisposeSpanGroup(group);
  EmptyGroup(group);
}

// ---- Merging ----------------------------------------------------------------------
namespace {

// Appends [x, right) on row y, joined to the last span when it overlaps or
// touches it.
bool Emit(SpanBuffer* out, int32_t y, int64_t x, int64_t right) {
  if (out->count > 0) {
    const DDXPointRec& last = out->points[out->count - 1];
    int& width = out->widths[out->count - 1];
    if (last.y == y && last.x + static_cast<int64_t>(width) >= x) {
      width = static_cast<int>(std::max<int64_t>(width, right - last.x));
      return true;
    }
  }
  return out->Add(x, y, right - x);
}

// One row's spans, sorted by x, with erasing ones among them: a sweep from
// left to right keeps the spans covering the current position in a heap by
// order; between two events (a span starting, the top one ending) the top
// span says whether the pixels are painted.
bool SweepRow(const OrderedSpan* row, long n, OrderedSpan* heap, SpanBuffer* out) {
  auto lower = [](const OrderedSpan& a, const OrderedSpan& b) { return a.order < b.order; };
  long held = 0, next = 0;
  int64_t x = row[0].x;
  for (;;) {
    while (held > 0 && heap[0].right <= x) std::pop_heap(heap, heap + held--, lower);
    int64_t stop = next < n ? row[next].x : INT64_MAX;
    if (held > 0) stop = std::min<int64_t>(stop, heap[0].right);
    if (stop == INT64_MAX) return true;
    if (held > 0 && !(heap[0].order & 1) && stop > x && !Emit(out, row[0].y, x, stop)) return false;
    x = stop;
    for (; next < n && row[next].x <= x; ++next) {
      heap[held++] = row[next];
      std::push_heap(heap, heap + held, lower);
    }
  }
}

}  // namespace

namespace {

bool RowThenX(const OrderedSpan& a, const OrderedSpan& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// Sorts one row's spans by x: a few by insertion, more by comparison.
void SortRowByX(OrderedSpan* row, long n) {
  if (n > 16) {
    std::sort(row, row + n, [](const OrderedSpan& a, const OrderedSpan& b) { return a.x < b.x; });
    return;
  }
  for (long i = 1; i < n; ++i) {
    const OrderedSpan s = row[i];
    long k = i;
    for (; k > 0 && row[k - 1].x > s.x; --k) row[k] = row[k - 1];
    row[k] = s;
  }
}

// Appends what the spans of one row, sorted by x, leave painted.
bool MergeRow(OrderedSpan* row, long n, bool erases, OrderedSpan* scratch, SpanBuffer* out) {
  if (erases) return SweepRow(row, n, scratch, out);
  // Painting spans only: their union, each run of overlapping or touching
  // spans joined before it is stored. Runs stored apart by a gap, and the
  // last span stored is on another row, so none joins what is stored.
  const int32_t y = row[0].y;
  int64_t x = row[0].x, right = row[0].right;
  for (long i = 1; i < n; ++i) {
    if (row[i].x <= right) {
      right = std::max<int64_t>(right, row[i].right);
      continue;
    }
    if (!out->Add(x, y, right - x)) return false;
    x = row[i].x;
    right = row[i].right;
  }
  return out->Add(x, y, right - x);
}

// Each row of spans sorted by row in turn, sorted by x and merged.
bool MergeRows(OrderedSpan* spans, long n, OrderedSpan* scratch, SpanBuffer* out) {
  for (long start = 0, end = 0; start < n; start = end) {
    bool erases = (spans[start].order & 1) != 0;
    for (end = start + 1; end < n && spans[end].y == spans[start].y; ++end) erases |= (spans[end].order & 1) != 0;
    SortRowByX(spans + start, end - start);
    if (!MergeRow(spans + start, end - start, erases, scratch, out)) return false;
  }
  return true;
}

}  // namespace

// The spans of one drawing lie on few rows with few spans to a row: they
// are dealt out to their rows (a counting sort) and each row sorted on its
// own, so the work follows the spans rather than n log n. Spans with the
// same row and x may come out in any order: what they leave painted does
// not depend on it.
bool miMergeOrderedSpans(OrderedSpan* spans, long n, OrderedSpan* scratch, SpanBuffer* out) {
  if (n <= 0) return true;
  int32_t ymin = spans[0].y, ymax = spans[0].y;
  bool rowsInOrder = true;
  for (long i = 1; i < n; ++i) {
    ymin = std::min(ymin, spans[i].y);
    ymax = std::max(ymax, spans[i].y);
    rowsInOrder = rowsInOrder && spans[i].y >= spans[i - 1].y;
  }
  const long rows = static_cast<long>(ymax) - ymin + 1;
  if (rowsInOrder) return MergeRows(spans, n, scratch, out);
  if (rows > 4 * n + 64) {
    // Rows far apart: a comparison sort.
    std::sort(spans, spans + n, RowThenX);
    return MergeRows(spans, n, scratch, out);
  }
  const long countBytes = XallocArraySize(rows + 1, sizeof(long));
  const long spanBytes = XallocArraySize(n, sizeof(OrderedSpan));
  auto* starts = countBytes < 0 ? nullptr : static_cast<long*>(Xalloc(countBytes));
  auto* dealt = !starts || spanBytes < 0 ? nullptr : static_cast<OrderedSpan*>(Xalloc(spanBytes));
  bool ok = dealt != nullptr;
  if (ok) {
    std::fill(starts, starts + rows + 1, 0L);
    for (long i = 0; i < n; ++i) ++starts[spans[i].y - ymin + 1];
    for (long r = 0; r < rows; ++r) starts[r + 1] += starts[r];
    for (long i = 0; i < n; ++i) dealt[starts[spans[i].y - ymin]++] = spans[i];
    ok = MergeRows(dealt, n, scratch, out);
  }
  Xfree(dealt);
  Xfree(starts);
  return ok;
}
