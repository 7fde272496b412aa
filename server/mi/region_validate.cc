// Regions from unsorted material: protocol rectangle lists, appended box
// lists and their validation; and clipping of spans to a region.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "os/os.h"
#include "mi/region.h"
#include "mi/region_internal.h"

using namespace mi_region;

namespace {

// Sorts boxes by (y1, x1). Client rectangle lists reach this sort, so it
// must stay O(n log n) with bounded stack whatever their order: a
// middle-pivot quicksort can be driven quadratic and arbitrarily deep.
void QuickSortRects(Box* rects, int numRects) {
  std::sort(rects, rects + numRects,
            [](const Box& a, const Box& b) { return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1); });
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

// One partial region of the validation with the starts of its previous and
// current band (for coalescing).
struct RegionInfo {
  Region reg;
  int prevBand;
  int curBand;
};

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
  auto after = [](const Box& a, const Box& b) {
    return b.y1 > a.y2 || (b.y1 == a.y1 && b.y2 == a.y2 && b.x1 > a.x2);
  };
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

  Box* box = miRegionBoxes(badreg->data);
  QuickSortRects(box, numRects);

  // Scatter the sorted boxes into the fewest valid partial regions. The
  // first one keeps the region's own array: it never holds more boxes than
  // have been read, so it never grows and never overwrites an unread box.
  RegionInfo stackInfo[4];
  RegionInfo* ri = stackInfo;
  long sizeRI = 4;
  int numRI = 1;
  ri[0] = {*badreg, 0, 0};
  ri[0].reg.extents = box[0];
  ri[0].reg.data->numRects = 1;
  auto bail = [&] {
    for (int i = 0; i < numRI; i++) FreeData(&ri[i].reg);
    if (ri != stackInfo) Xfree(ri);
    badreg->data = &miEmptyData;  // its array went with the first record
    return miRegionBreak(badreg);
  };

  for (int i = 1; i < numRects; i++) {
    const Box b = box[i];
    bool placed = false;
    for (int j = 0; j < numRI && !placed; j++) {
      RegionInfo* rit = &ri[j];
      Region* reg = &rit->reg;
      Box* last = miRegionBoxes(reg->data) + reg->data->numRects - 1;
      if (b.y1 == last->y1 && b.y2 == last->y2) {
        // Same band: merge with the last box, or add beside it.
        if (b.x1 <= last->x2) {
          if (b.x1 < last->x2) *pOverlap = true;
          if (b.x2 > last->x2) last->x2 = b.x2;
        } else if (!AppendBox(reg, b.x1, b.y1, b.x2, b.y2)) {
          return bail();
        }
        placed = true;
      } else if (b.y1 >= last->y2) {
        // A new band below: close the last one first.
        if (reg->extents.x2 < last->x2) reg->extents.x2 = last->x2;
        if (reg->extents.x1 > b.x1) reg->extents.x1 = b.x1;
        rit->prevBand = Coalesce(reg, rit->prevBand, rit->curBand);
        rit->curBand = reg->data->numRects;
        if (!AppendBox(reg, b.x1, b.y1, b.x2, b.y2)) return bail();
        placed = true;
      }
    }
    if (placed) continue;
    // No partial region can take the box: start another.
    if (numRI == sizeRI) {
      long bytes = XallocArraySize(sizeRI * 2, sizeof(RegionInfo));
      auto* grown = static_cast<RegionInfo*>(bytes < 0 ? nullptr : Xalloc(bytes));
      if (!grown) return bail();
      std::memcpy(grown, ri, numRI * sizeof(RegionInfo));
      if (ri != stackInfo) Xfree(ri);
      ri = grown;
      sizeRI *= 2;
    }
    RegionInfo* rit = &ri[numRI++];
    rit->prevBand = 0;
    rit->curBand = 0;
    rit->reg.extents = b;
    rit->reg.data = nullptr;
    // Room for this record's share of the boxes still to come.
    if (!miRectAlloc(&rit->reg, (numRects - i + numRI) / numRI)) {
      numRI--;
      return bail();
    }
  }

  // Close the last band of each partial region.
  for (int j = 0; j < numRI; j++) {
    Region* reg = &ri[j].reg;
    const Box* last = miRegionBoxes(reg->data) + reg->data->numRects - 1;
    reg->extents.y2 = last->y2;
    if (reg->extents.x2 < last->x2) reg->extents.x2 = last->x2;
    Coalesce(reg, ri[j].prevBand, ri[j].curBand);
    if (reg->data->numRects == 1) {
      FreeData(reg);
      reg->data = nullptr;
    }
  }

  // Unite them pairwise, halving their number each pass.
  bool ok = true;
  while (numRI > 1) {
    const int half = numRI / 2;
    for (int j = numRI & 1; j < half + (numRI & 1); j++) {
      Region* reg = &ri[j].reg;
      Region* hreg = &ri[j + half].reg;
      if (!miRegionOp(reg, reg, hreg, miUnionO, true, true, pOverlap)) ok = false;
      if (!miRegionBroken(reg)) {
        reg->extents.x1 = std::min(reg->extents.x1, hreg->extents.x1);
        reg->extents.y1 = std::min(reg->extents.y1, hreg->extents.y1);
        reg->extents.x2 = std::max(reg->extents.x2, hreg->extents.x2);
        reg->extents.y2 = std::max(reg->extents.y2, hreg->extents.y2);
      }
      FreeData(hreg);
    }
    numRI -= half;
  }
  *badreg = ri[0].reg;
  if (ri != stackInfo) Xfree(ri);
  return ok;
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

int miClipSpans(const Region* region, DDXPointRec* ppt, int* pwidth, int nspans, DDXPointRec* pptNew,
                int* pwidthNew, bool fSorted) {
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
