// Regions from unsorted material: protocol rectangle lists, appended box
// lists and their validation; and clipping of spans to a region.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#include "os/os.h"
#include "regions/region.h"
#include "regions/region_internal.h"

using namespace mi_region;

namespace {

// Sorts boxes by (y1, x1). Client rectangle lists reach this sort, so it
// must stay O(n log n) with bounded stack whatever their order: a
// middle-pivot quicksort can be driven quadratic and arbitrarily deep.
void QuickSortRects(Box* rects, int numRects) {
  std::sort(rects, rects + numRects,
            [](const Box& a, const Box& b) { return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1); });
}

// The (y1, x1) order as one unsigned key. Where the byte order puts x1 and
// y1 in the low and high halves of the box's first 32 bits, those bits are
// the key but for the signs.
inline uint32_t SortKey(const Box& b) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<uint32_t>(BoxBits(b)) ^ 0x80008000u;
  } else {
    return (static_cast<uint32_t>(static_cast<uint16_t>(b.y1 ^ 0x8000)) << 16) | static_cast<uint16_t>(b.x1 ^ 0x8000);
  }
}

// Sorts boxes by (y1, x1) in a byte at a time from the low end of the key,
// through temp (room for as many boxes): linear, whatever the order a
// client sends. Bytes every key shares cost no pass.
void RadixSortRects(Box* rects, int numRects, Box* temp) {
  long counts[4][256] = {};
  for (int i = 0; i < numRects; i++) {
    const uint32_t key = SortKey(rects[i]);
    for (int d = 0; d < 4; d++) counts[d][(key >> (8 * d)) & 0xff]++;
  }
  Box* from = rects;
  Box* to = temp;
  for (int d = 0; d < 4; d++) {
    long* count = counts[d];
    if (count[(SortKey(rects[0]) >> (8 * d)) & 0xff] == numRects) continue;
    long start = 0;
    for (int v = 0; v < 256; v++) start += std::exchange(count[v], start);
    for (int i = 0; i < numRects; i++) to[count[(SortKey(from[i]) >> (8 * d)) & 0xff]++] = from[i];
    std::swap(from, to);
  }
  if (from != rects) std::memcpy(rects, from, numRects * sizeof(Box));
}

// ---- Spans sorted by y, widths moving with their points ----

void SwapSpans(DDXPointRec* pts, int* widths, int i, int j) {
  std::swap(pts[i], pts[j]);
  std::swap(widths[i], widths[j]);
}

void InsertionSortSpans(DDXPointRec* pts, int* widths, int n) {
  for (int i = 1; i < n; i++) {
    DDXPointRec pt = pts[i];
    int width = widths[i];
    int j = i;
    for (; j > 0 && pts[j - 1].y > pt.y; j--) {
      pts[j] = pts[j - 1];
      widths[j] = widths[j - 1];
    }
    pts[j] = pt;
    widths[j] = width;
  }
}

void SiftDownSpans(DDXPointRec* pts, int* widths, int root, int n) {
  for (;;) {
    int child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && pts[child + 1].y > pts[child].y) child++;
    if (pts[root].y >= pts[child].y) return;
    SwapSpans(pts, widths, root, child);
    root = child;
  }
}

void HeapSortSpans(DDXPointRec* pts, int* widths, int n) {
  for (int i = n / 2 - 1; i >= 0; i--) SiftDownSpans(pts, widths, i, n);
  for (int end = n - 1; end > 0; end--) {
    SwapSpans(pts, widths, 0, end);
    SiftDownSpans(pts, widths, 0, end);
  }
}

// Insertion sort for short runs; above that quicksort with a median-of-three
// pivot, recursing into the smaller part only and falling back to heap sort
// when partitions keep coming out lopsided.
void QuickSortSpansDepth(DDXPointRec* pts, int* widths, int n, int depth) {
  while (n > 8) {
    if (depth-- == 0) {
      HeapSortSpans(pts, widths, n);
      return;
    }
    // Median of first, middle and last to position 0 as the pivot.
    int mid = n / 2;
    if (pts[0].y > pts[mid].y) SwapSpans(pts, widths, 0, mid);
    if (pts[mid].y > pts[n - 1].y) SwapSpans(pts, widths, mid, n - 1);
    if (pts[0].y > pts[mid].y) SwapSpans(pts, widths, 0, mid);
    SwapSpans(pts, widths, 0, mid);
    const int y = pts[0].y;
    int i = 0;
    int j = n;
    for (;;) {
      do i++;
      while (i < n && pts[i].y < y);
      do j--;
      while (pts[j].y > y);
      if (i >= j) break;
      SwapSpans(pts, widths, i, j);
    }
    SwapSpans(pts, widths, 0, j);
    // [0, j) holds y at most the pivot's, [j + 1, n) at least.
    int lower = j;
    int upper = n - j - 1;
    if (lower < upper) {
      QuickSortSpansDepth(pts, widths, lower, depth);
      pts += j + 1;
      widths += j + 1;
      n = upper;
    } else {
      QuickSortSpansDepth(pts + j + 1, widths + j + 1, upper, depth);
      n = lower;
    }
  }
  InsertionSortSpans(pts, widths, n);
}

void QuickSortSpans(DDXPointRec* pts, int* widths, int n) {
  int depth = 0;
  for (int m = n; m > 1; m >>= 1) depth += 2;
  QuickSortSpansDepth(pts, widths, n, depth);
}

// Makes a valid region of an unsorted box list: sorts the boxes by (y1, x1)
// and sweeps them down the plane into a new list, which then takes the
// place of the old one. The boxes covering the rows being swept are
// kept x-sorted in an active list; each band runs from the top of the rows
// to the nearest bottom of an active box or top of the next box, and one
// pass over the list both writes the band's runs and keeps the boxes that
// reach below it. Two boxes share a pixel exactly when they are both active
// in some band and their columns overlap there.
bool SweepBoxes(Region* region, bool* pOverlap) {
  RegionData* const input = region->data;
  Box* const boxes = miRegionBoxes(input);
  // Boxes without a pixel add nothing.
  const Box* boxEnd =
      std::remove_if(boxes, boxes + input->numRects, [](const Box& b) { return b.x1 >= b.x2 || b.y1 >= b.y2; });
  const int numRects = static_cast<int>(boxEnd - boxes);
  region->data = &miEmptyData;
  region->extents = miEmptyBox;  // an empty result collapses at the origin
  // The result is written into stack room while it is small and moves into
  // the input's array at the end, so that a short list costs no allocation
  // when its result fits where it was.
  BoxStore store;
  store.Start(nullptr, numRects);
  // Two active lists (the one read and the one written) in one scratch
  // array of `capacity` boxes each, on the stack while they are short and
  // grown as the sweep needs: it touches as little fresh memory as it can.
  constexpr int kStackBoxes = 32;
  Box stackScratch[2 * kStackBoxes];
  Box* scratch = stackScratch;
  long capacity = kStackBoxes;
  auto fail = [&] {
    if (scratch != stackScratch) Xfree(scratch);
    store.Drop();
    Xfree(input);
    return miRegionBreak(region);
  };
  if (numRects > kStackBoxes) {
    // The result's room is free until the sweep: the radix sort's buffer.
    BoxStore::Room room = store.Current();
    if (room.limit - room.base < numRects) room = store.Grow(0, numRects);
    if (!room.base) return fail();
    RadixSortRects(boxes, numRects, room.base);
  } else {
    QuickSortRects(boxes, numRects);
  }
  BandWriter w(store);
  const Box* box = boxes;

  Box* active = scratch;
  Box* next = scratch + capacity;
  int numActive = 0;
  int activeBottom = INT_MAX;  // nearest bottom of an active box
  int y = INT_MIN;
  bool overlap = false;
  while (box != boxEnd || numActive) {
    if (!numActive) y = box->y1;
    // The boxes starting on this row join the band.
    const Box* joinEnd = box;
    int bottom = activeBottom;
    for (; joinEnd != boxEnd && joinEnd->y1 == y; joinEnd++) bottom = std::min<int>(bottom, joinEnd->y2);
    if (joinEnd != boxEnd) bottom = std::min<int>(bottom, joinEnd->y1);
    const long inBand = numActive + (joinEnd - box);
    if (inBand > capacity) {
      const long grown = std::max(inBand, 2 * capacity);
      long bytes = XallocArraySize(2 * grown, sizeof(Box));
      Box* bigger = static_cast<Box*>(bytes < 0 ? nullptr : Xalloc(bytes));
      if (!bigger) return fail();
      std::memcpy(bigger, active, numActive * sizeof(Box));
      if (scratch != stackScratch) Xfree(scratch);
      scratch = bigger;
      capacity = grown;
      active = scratch;
      next = scratch + capacity;
    }
    if (!w.Reserve(inBand)) return fail();
    Box* const band = w.out;
    Box* write = band;
    Box* keep = next;
    int keptBottom = INT_MAX;
    const Box* a = active;
    const Box* aEnd = active + numActive;
    const Box* j = box;
    const uint64_t rows = RowBits(y, bottom);
    // The band's runs are built from its boxes in x order: the leftmost
    // starts the first run. Each box then either extends the run or, past a
    // gap, has the run written and starts the next; the run is written in
    // place every time and kept only at a gap, so the steps do not branch
    // on the boxes.
    uint64_t run = 0;
    int x2 = INT_MIN;
    auto take = [&](const Box& b) {
      overlap |= b.x1 < x2;
      const bool gap = b.x1 > x2;
      PutRun(write, run, x2);
      write += gap;
      run = gap ? RunBits(rows, b.x1) : run;
      x2 = gap ? b.x2 : std::max<int>(x2, b.x2);
      *keep = b;
      keep += b.y2 > bottom;
      keptBottom = std::min<int>(keptBottom, b.y2 > bottom ? b.y2 : INT_MAX);
    };
    const Box& first = a != aEnd && (j == joinEnd || a->x1 <= j->x1) ? *a++ : *j++;
    run = RunBits(rows, first.x1);
    x2 = first.x2;
    if (first.y2 > bottom) {
      *keep++ = first;
      keptBottom = first.y2;
    }
    // Each joiner after the active boxes left of it (or level with it): a
    // band has few joiners, so most boxes go through the one-list loop.
    for (; j != joinEnd; j++) {
      const int jx1 = j->x1;
      for (; a != aEnd && a->x1 <= jx1; a++) take(*a);
      take(*j);
    }
    for (; a != aEnd; a++) take(*a);
    w.out = PutRun(write, run, x2);
    w.EndBand(band);

    std::swap(active, next);
    numActive = static_cast<int>(keep - active);
    activeBottom = keptBottom;
    box = joinEnd;
    y = bottom;
  }
  *pOverlap = overlap;
  if (scratch != stackScratch) Xfree(scratch);
  // The input is read: the result may move into its array.
  return w.Finish(region, input);
}

}  // namespace

// ---- Rectangle lists ----------------------------------------------------------

Region* miRectsToRegion(int nrects, const xRectangle* prect, int ctype) {
  Region* region = miRegionCreate(nullptr, 0);
  if (miRegionBroken(region) || nrects <= 0) return region;

  // Right and bottom edges are clamped to the plane; boxes left without a
  // pixel are dropped.
  auto toBox = [](const xRectangle& r, Box* box) {
    int x2 = std::min(r.x + static_cast<int>(r.width), SHRT_MAX);
    int y2 = std::min(r.y + static_cast<int>(r.height), SHRT_MAX);
    *box = {r.x, r.y, static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
    return r.x < x2 && r.y < y2;
  };

  if (nrects == 1) {
    Box box;
    if (toBox(*prect, &box)) {
      region->extents = box;
      region->data = nullptr;
    }
    return region;
  }
  RegionData* data = AllocData(nrects);
  if (!data) {
    miRegionBreak(region);
    return region;
  }
  Box* boxes = miRegionBoxes(data);
  int kept = 0;
  for (int i = 0; i < nrects; i++) {
    if (toBox(prect[i], &boxes[kept])) kept++;
  }
  if (kept == 0) {
    Xfree(data);
    return region;
  }
  data->numRects = kept;
  region->data = data;
  if (ctype == RectsYXBanded) {
    // Trusted as banded. Should a client lie, the region stays safe to use,
    // though what it clips to is then unspecified.
    miSetExtents(region);
    if (kept == 1) {
      Xfree(data);
      region->data = nullptr;
    }
  } else {
    region->extents = miEmptyBox;  // marks the list for validation
    bool overlap;
    miRegionValidate(region, &overlap);
  }
  return region;
}

// ---- Appending ----------------------------------------------------------------

bool miRegionAppend(Region* dst, const Region* src) {
  if (!Writable(dst)) return false;
  if (miRegionBroken(src)) return miRegionBreak(dst);
  if (!src->data && dst->data == &miEmptyData) {
    dst->extents = src->extents;
    dst->data = nullptr;
    return true;
  }
  const int numRects = miRegionNumRects(src);
  if (numRects == 0) return true;
  int room = numRects;
  if (miRegionNumRects(dst) == 0 && room < 200) room = 200;
  if (!EnsureRoom(dst, room)) return false;

  // After growing: dst may be src, and a one-box dst now has an array.
  const int dstRects = dst->data->numRects;
  Box* dstBoxes = miRegionBoxes(dst->data);
  const Box* srcBoxes = miRegionRects(src);
  bool prepend = false;
  // Whether box b starts a band below a, or lies right of it in a's band.
  auto after = [](const Box& a, const Box& b) { return b.y1 > a.y2 || (b.y1 == a.y1 && b.y2 == a.y2 && b.x1 > a.x2); };
  if (dstRects == 0) {
    dst->extents = src->extents;
  } else if (dst->extents.x1 < dst->extents.x2 && src->extents.x1 < src->extents.x2) {
    // Both valid so far (an unvalidated src proves nothing by its ends).
    Box& e = dst->extents;
    const Box& s = src->extents;
    if (after(dstBoxes[dstRects - 1], srcBoxes[0])) {
      e.x1 = std::min(e.x1, s.x1);
      e.x2 = std::max(e.x2, s.x2);
      e.y2 = s.y2;
    } else if (after(srcBoxes[numRects - 1], dstBoxes[0])) {
      prepend = true;
      e.x1 = std::min(e.x1, s.x1);
      e.x2 = std::max(e.x2, s.x2);
      e.y1 = s.y1;
    } else {
      e.x2 = e.x1;
    }
  } else {
    dst->extents.x2 = dst->extents.x1;
  }
  if (prepend) {
    std::memmove(dstBoxes + numRects, dstBoxes, dstRects * sizeof(Box));
    std::memmove(dstBoxes, srcBoxes, numRects * sizeof(Box));
  } else {
    std::memmove(dstBoxes + dstRects, srcBoxes, numRects * sizeof(Box));
  }
  dst->data->numRects += numRects;
  return true;
}

// ---- Validation -----------------------------------------------------------------

bool miRegionValidate(Region* badreg, bool* pOverlap) {
  *pOverlap = false;
  if (!badreg->data) return true;
  const int numRects = badreg->data->numRects;
  if (numRects == 0) return !miRegionBroken(badreg);
  if (!Writable(badreg)) return false;
  if (badreg->extents.x1 < badreg->extents.x2) {
    // Already banded: only the storage is normalised.
    if (numRects == 1) {
      badreg->extents = miRegionBoxes(badreg->data)[0];
      FreeData(badreg);
      badreg->data = nullptr;
    } else {
      ShrinkData(badreg);
    }
    return true;
  }

  return SweepBoxes(badreg, pOverlap);
}

// ---- Spans ----------------------------------------------------------------------

int miFindMaxBand(const Region* region) {
  int nbox = miRegionNumRects(region);
  const Box* box = miRegionRects(region);
  int maxBand = 0;
  while (nbox > 0) {
    const int y1 = box->y1;
    int thisBand = 0;
    for (; nbox > 0 && box->y1 == y1; nbox--, box++) thisBand++;
    maxBand = std::max(maxBand, thisBand);
  }
  return maxBand;
}

int miClipSpans(const Region* region, DDXPointRec* ppt, int* pwidth, int nspans, DDXPointRec* pptNew, int* pwidthNew,
                bool fSorted) {
  int written = 0;
  auto emit = [&](long x1, int y, long x2) {
    pptNew[written] = {static_cast<int16_t>(x1), static_cast<int16_t>(y)};
    pwidthNew[written] = static_cast<int>(x2 - x1);
    written++;
  };
  // Widths are full integers: span ends are computed wide.
  if (!region->data) {
    const Box& e = region->extents;
    for (int i = 0; i < nspans; i++) {
      const int y = ppt[i].y;
      if (y < e.y1 || y >= e.y2) continue;
      long x1 = std::max<long>(ppt[i].x, e.x1);
      long x2 = std::min<long>(static_cast<long>(ppt[i].x) + pwidth[i], e.x2);
      if (x1 < x2) emit(x1, y, x2);
    }
    return written;
  }
  const int numRects = region->data->numRects;
  if (numRects == 0) return 0;
  if (!fSorted && nspans > 1) QuickSortSpans(ppt, pwidth, nspans);

  const Box* boxes = miRegionBoxes(region->data);
  const Box* boxesEnd = boxes + numRects;
  const Box* bandStart = boxes;
  const Box* bandEnd = boxes;
  while (bandEnd != boxesEnd && bandEnd->y1 == bandStart->y1) bandEnd++;
  for (int i = 0; i < nspans;) {
    const int y = ppt[i].y;
    if (y < bandStart->y1) {
      i++;  // above the band
    } else if (y < bandStart->y2) {
      // In the band: one piece per box it crosses.
      const long x = ppt[i].x;
      const long x2 = x + pwidth[i];
      for (const Box* b = bandStart; b != bandEnd; b++) {
        long nx1 = std::max<long>(x, b->x1);
        long nx2 = std::min<long>(x2, b->x2);
        if (nx1 < nx2) emit(nx1, y, nx2);
      }
      i++;
    } else {
      // Below the band: on to the next one.
      if (bandEnd == boxesEnd) break;
      bandStart = bandEnd;
      while (bandEnd != boxesEnd && bandEnd->y1 == bandStart->y1) bandEnd++;
    }
  }
  return written;
}
