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

bool SpanBuffer::Add(int64_t x, int64_t y, int64_t width) {
  if (width <= 0 || y < INT16_MIN || y > INT16_MAX) return true;
  int64_t right = x + width;
  if (right <= INT16_MIN) return true;  // wholly left of the plane
  if (x > INT16_MAX) return true;       // wholly right of it
  if (x < INT16_MIN) x = INT16_MIN;
  // No clip box reaches past the plane, so the span ends there too; x +
  // width then always fits the 32 bits its users add it in.
  if (right > INT16_MAX + 1) right = INT16_MAX + 1;
  width = right - x;
  if (count == size && !Reserve(1)) return false;
  points[count].x = static_cast<int16_t>(x);
  points[count].y = static_cast<int16_t>(y);
  widths[count] = static_cast<int>(width);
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

void miAppendSpans(SpanGroup* group, SpanGroup* other, SpanList* spans) {
  if (spans->count <= 0) {
    FreeList(spans);
    return;
  }
  if (group->count == group->size) {
    long grown = GrownSize(group->size, group->count + 1L);
    long bytes = grown < 0 ? -1 : XallocArraySize(grown, sizeof(SpanList));
    auto* lists = bytes < 0 ? nullptr : static_cast<SpanList*>(Xrealloc(group->group, bytes));
    if (!lists) {
      // The records already held stay; this one cannot be kept.
      FreeList(spans);
      return;
    }
    group->group = lists;
    group->size = static_cast<int32_t>(grown);
  }
  group->group[group->count++] = *spans;
  int32_t first = spans->points[0].y;
  int32_t last = spans->points[spans->count - 1].y;
  group->ymin = std::min(group->ymin, first);
  group->ymax = std::max(group->ymax, last);
  if (other && other->ymin < last && first < other->ymax) miSubtractSpans(other, spans);
}

void miSubtractSpans(SpanGroup* group, SpanList* sub) {
  int32_t subFirst = sub->points[0].y;
  int32_t subLast = sub->points[sub->count - 1].y;
  for (int32_t i = 0; i < group->count; ++i) {
    SpanList* list = &group->group[i];
    if (list->count <= 0) continue;
    if (!(list->points[0].y <= subLast && subFirst <= list->points[list->count - 1].y)) continue;
    int capacity = list->count;  // the producer's arrays are exactly full
    int s = 0;                   // current sub span
    int n = 0;                   // current list span
    while (n < list->count) {
      while (s < sub->count && sub->points[s].y < list->points[n].y) ++s;
      if (s == sub->count) break;
      int y = list->points[n].y;
      if (y < sub->points[s].y) {
        ++n;
        continue;
      }
      int64_t xmin = sub->points[s].x;
      int64_t xmax = xmin + sub->widths[s];
      int64_t x = list->points[n].x;
      int64_t right = x + list->widths[n];
      if (xmin >= right || x >= xmax) {
        ++n;
        continue;
      }
      if (xmin <= x) {
        if (xmax >= right) {
          std::copy(list->points + n + 1, list->points + list->count, list->points + n);
          std::copy(list->widths + n + 1, list->widths + list->count, list->widths + n);
          --list->count;
          continue;
        }
        list->points[n].x = static_cast<int16_t>(xmax);
        list->widths[n] = static_cast<int>(right - xmax);
        ++n;
        continue;
      }
      if (xmax >= right) {
        list->widths[n] = static_cast<int>(xmin - x);
        ++n;
        continue;
      }
      // Split in two: room for one more span, grown geometrically.
      if (list->count == capacity) {
        long grown = GrownSize(capacity, capacity + 1L);
        if (grown < 0 || !GrowPair(&list->points, &list->widths, grown)) break;
        capacity = static_cast<int>(grown);
      }
      std::copy_backward(list->points + n + 1, list->points + list->count, list->points + list->count + 1);
      std::copy_backward(list->widths + n + 1, list->widths + list->count, list->widths + list->count + 1);
      ++list->count;
      list->widths[n] = static_cast<int>(xmin - x);
      list->points[n + 1].x = static_cast<int16_t>(xmax);
      list->points[n + 1].y = static_cast<int16_t>(y);
      list->widths[n + 1] = static_cast<int>(right - xmax);
      n += 2;
    }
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
    if (list->count > 0) gc->ops->FillSpans(drawable, gc, list->count, list->points, list->widths, 1);
    FreeList(list);
  }
  EmptyGroup(group);
}

void miFillUniqueSpanGroup(DrawablePtr drawable, GCPtr gc, SpanGroup* group) {
  if (group->count == 0) return;
  if (group->count == 1) {
    SpanList* list = &group->group[0];
    gc->ops->FillSpans(drawable, gc, list->count, list->points, list->widths, 1);
    FreeList(list);
    EmptyGroup(group);
    return;
  }
  long rows = static_cast<long>(group->ymax) - group->ymin + 1;
  long total = 0;
  for (int32_t i = 0; i < group->count; ++i) total += group->group[i].count;
  // One bucket per row, each a growable span buffer.
  long bucketBytes = XallocArraySize(rows, sizeof(SpanBuffer));
  auto* buckets = bucketBytes < 0 ? nullptr : static_cast<SpanBuffer*>(Xalloc(bucketBytes));
  SpanBuffer out;
  bool ok = buckets && out.Reserve(total);
  if (buckets)
    for (long r = 0; r < rows; ++r) new (&buckets[r]) SpanBuffer();
  for (int32_t i = 0; ok && i < group->count; ++i) {
    SpanList* list = &group->group[i];
    for (int k = 0; ok && k < list->count; ++k) {
      long r = list->points[k].y - group->ymin;
      if (r < 0 || r >= rows) continue;
      SpanBuffer& b = buckets[r];
      if (b.count == b.size && !b.Reserve(1)) ok = false;
      else {
        b.points[b.count] = list->points[k];
        b.widths[b.count++] = list->widths[k];
      }
    }
    FreeList(list);
  }
  if (ok) {
    for (long r = 0; r < rows; ++r) {
      SpanBuffer& b = buckets[r];
      if (b.count == 0) continue;
      if (b.count > 1) QuickSortSpansX(b.points, b.widths, b.count);
      int64_t x = b.points[0].x;
      int64_t right = x + b.widths[0];
      for (int k = 1; k < b.count; ++k) {
        if (right < b.points[k].x) {
          out.points[out.count] = {static_cast<int16_t>(x), b.points[0].y};
          out.widths[out.count++] = static_cast<int>(right - x);
          x = b.points[k].x;
          right = x + b.widths[k];
        } else {
          right = std::max<int64_t>(right, b.points[k].x + static_cast<int64_t>(b.widths[k]));
        }
      }
      out.points[out.count] = {static_cast<int16_t>(x), b.points[0].y};
      out.widths[out.count++] = static_cast<int>(std::min<int64_t>(right - x, INT_MAX));
    }
    out.Flush(drawable, gc, true);
  }
  miDisposeSpanGroup(group);  // lists not reached after a failure
  if (buckets) {
    for (long r = 0; r < rows; ++r) buckets[r].~SpanBuffer();
    Xfree(buckets);
  }
  EmptyGroup(group);
}
