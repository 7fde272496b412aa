// Regions: records, storage growth, the banded set-operation engine and the
// operations built on it, translation and point and box tests.
#include "regions/region.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

#include "os/os.h"
#include "regions/region_internal.h"

Box miEmptyBox = {0, 0, 0, 0};
RegionData miEmptyData = {0, 0};
RegionData miBrokenData = {0, 0};
Region miBrokenRegion = {{0, 0, 0, 0}, &miBrokenData};

namespace mi_region {

RegionData* AllocData(long n) {
  if (n <= 0 || n > kMaxBoxes) return nullptr;
  long bytes = XallocArraySize(n, sizeof(Box));
  if (bytes < 0 || bytes > LONG_MAX - static_cast<long>(sizeof(RegionData))) return nullptr;
  auto* data = static_cast<RegionData*>(Xalloc(bytes + static_cast<long>(sizeof(RegionData))));
  if (!data) return nullptr;
  data->size = static_cast<int32_t>(n);
  data->numRects = 0;
  return data;
}

RegionData* ReallocData(RegionData* data, long n) {
  if (n <= 0 || n > kMaxBoxes) return nullptr;
  long bytes = XallocArraySize(n, sizeof(Box));
  if (bytes < 0 || bytes > LONG_MAX - static_cast<long>(sizeof(RegionData))) return nullptr;
  auto* grown = static_cast<RegionData*>(Xrealloc(data, bytes + static_cast<long>(sizeof(RegionData))));
  if (grown) grown->size = static_cast<int32_t>(n);
  return grown;
}

void FreeData(Region* region) {
  if (OwnsData(region)) Xfree(region->data);
}

void SetOneBox(Region* region, const Box& box) {
  if (box.x1 < box.x2 && box.y1 < box.y2) {
    region->extents = box;
    region->data = nullptr;
  } else {
    region->extents = {box.x1, box.y1, box.x1, box.y1};
    region->data = &miEmptyData;
  }
}

void ShrinkData(Region* region) {
  RegionData* data = region->data;
  if (!data || !data->size || data->numRects == 0) return;
  if (data->size > 50 && data->numRects < (data->size >> 1)) {
    // On failure the larger array is simply kept.
    if (RegionData* shrunk = ReallocData(data, data->numRects)) region->data = shrunk;
  }
}

int Coalesce(Region* region, int prevStart, int curStart) {
  RegionData* data = region->data;
  int numRects = curStart - prevStart;
  if (numRects != data->numRects - curStart || numRects == 0) return curStart;
  Box* prev = miRegionBoxes(data) + prevStart;
  Box* cur = miRegionBoxes(data) + curStart;
  // Only bands that meet can merge, and only when their x-spans match.
  if (prev->y2 != cur->y1) return curStart;
  for (int i = 0; i < numRects; i++) {
    if (prev[i].x1 != cur[i].x1 || prev[i].x2 != cur[i].x2) return curStart;
  }
  int16_t y2 = cur->y2;
  for (int i = 0; i < numRects; i++) prev[i].y2 = y2;
  data->numRects -= numRects;
  return prevStart;
}

bool ReserveBoxes(Region* region, long n) {
  RegionData* data = region->data;
  if (data && data->numRects + n <= data->size) return true;
  if (!data || !data->size) return miRectAlloc(region, static_cast<int>(std::min(n, kMaxBoxes)));
  long want = std::min(std::max<long>(data->numRects + n, 2L * data->size), kMaxBoxes);
  if (data->numRects + n > want) return miRegionBreak(region);
  RegionData* grown = ReallocData(data, want);
  if (!grown) return miRegionBreak(region);
  region->data = grown;
  return true;
}

bool BoxStore::Start(RegionData* own, long guess) {
  guess_ = guess;
  heap_ = own;
  if (own && own->size < guess) {
    heap_ = ReallocData(own, guess);
    if (!heap_) {
      Xfree(own);
      return false;
    }
  }
  return true;
}

BoxStore::Room BoxStore::Grow(long count, long n) {
  long want = heap_ ? std::max(count + n, 2L * heap_->size) : std::max({count + n, guess_, 2L * kStackBoxes});
  want = std::min(want, kMaxBoxes);
  if (count + n > want) return {nullptr, nullptr};
  RegionData* data = heap_ ? ReallocData(heap_, want) : AllocData(want);
  if (!data) return {nullptr, nullptr};
  if (!heap_) std::memcpy(miRegionBoxes(data), stack_, count * sizeof(Box));
  heap_ = data;
  return Current();
}

bool BoxStore::Lend(Region* region, long count) {
  if (!heap_ && !Grow(count, 0).base) return false;
  heap_->numRects = static_cast<int32_t>(count);
  region->data = heap_;
  return true;
}

long BoxStore::Reclaim(Region* region, bool ok) {
  heap_ = ok ? region->data : nullptr;
  region->data = &miEmptyData;
  return heap_ ? heap_->numRects : -1;
}

void BoxStore::Drop() {
  Xfree(heap_);
  heap_ = nullptr;
}

bool BoxStore::Finish(Region* region, RegionData* spare, long n, int xmin, int xmax) {
  const Box* boxes = Current().base;
  if (n <= 1) {
    if (n == 1) {
      region->extents = boxes[0];
    } else {
      region->extents.x2 = region->extents.x1;
      region->extents.y2 = region->extents.y1;
    }
    region->data = n ? nullptr : &miEmptyData;
    Drop();
    Xfree(spare);
    return true;
  }
  RegionData* data = heap_;
  if (!data) {
    data = spare;
    if (!spare || spare->size < n) {
      // The spare's boxes are read and the result is on the stack: a fresh
      // array costs less than growing the old one, which would copy boxes
      // no longer wanted.
      Xfree(spare);
      data = AllocData(std::max(n, guess_));
      if (!data) return miRegionBreak(region);
    }
    spare = nullptr;
    std::memcpy(miRegionBoxes(data), boxes, n * sizeof(Box));
  }
  if (spare) Xfree(spare);
  PutBoxes(region, data, n, xmin, xmax);
  return true;
}

}  // namespace mi_region

using namespace mi_region;

namespace {

bool ExtentsOverlap(const Box& a, const Box& b) {
  return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

// Whether a holds all of b.
bool Subsumes(const Box& a, const Box& b) { return a.x1 <= b.x1 && a.x2 >= b.x2 && a.y1 <= b.y1 && a.y2 >= b.y2; }

// Whether two records of several boxes hold the same list, which for valid
// regions means the same pixels. Regions that differ mostly differ in their
// extents, which are compared first.
bool SameBoxes(const Region* a, const Region* b) {
  if (BoxBits(a->extents) != BoxBits(b->extents)) return false;
  const int n = miRegionNumRects(a);
  return n > 1 && n == miRegionNumRects(b) && std::memcmp(miRegionRects(a), miRegionRects(b), n * sizeof(Box)) == 0;
}

// Collapses the extents at their top-left corner.
void CollapseExtents(Region* region) {
  region->extents.x2 = region->extents.x1;
  region->extents.y2 = region->extents.y1;
}

}  // namespace

// ---- Records --------------------------------------------------------------

void miRegionInit(Region* region, const Box* rect, int size) {
  if (!Writable(region)) return;
  if (rect) {
    SetOneBox(region, *rect);
    return;
  }
  region->extents = miEmptyBox;
  region->data = &miEmptyData;
  if (size > 1) {
    if (RegionData* data = AllocData(size)) region->data = data;
  }
}

Region* miRegionCreate(const Box* rect, int size) {
  auto* region = static_cast<Region*>(Xalloc(sizeof(Region)));
  if (!region) return &miBrokenRegion;
  miRegionInit(region, rect, size);
  return region;
}

void miRegionDestroy(Region* region) {
  if (!region || region == &miBrokenRegion) return;
  FreeData(region);
  Xfree(region);
}

void miRegionUninit(Region* region) {
  if (!Writable(region)) return;
  FreeData(region);
  region->data = &miEmptyData;
}

bool miRegionBreak(Region* region) {
  if (!Writable(region)) return false;
  FreeData(region);
  region->extents = miEmptyBox;
  region->data = &miBrokenData;
  return false;
}

bool miRegionCopy(Region* dst, const Region* src) {
  if (dst == src) return true;
  if (!Writable(dst)) return false;
  dst->extents = src->extents;
  if (!OwnsData(src)) {
    FreeData(dst);
    dst->data = src->data;  // null, or a shared static header
    return true;
  }
  int n = src->data->numRects;
  if (n == 0) {
    FreeData(dst);
    dst->data = &miEmptyData;
    return true;
  }
  if (!OwnsData(dst) || dst->data->size < n) {
    FreeData(dst);
    dst->data = AllocData(n);
    if (!dst->data) {
      dst->data = &miEmptyData;
      return miRegionBreak(dst);
    }
  }
  dst->data->numRects = n;
  std::memmove(miRegionBoxes(dst->data), miRegionBoxes(src->data), n * sizeof(Box));
  return true;
}

bool miRegionDataCopy(Region* dst, const Region* src) {
  if (dst->data || dst == src || !OwnsData(src)) return true;
  if (!Writable(dst)) return false;
  int n = src->data->numRects;
  RegionData* data = AllocData(std::max(n, 1));
  if (!data) return miRegionBreak(dst);
  data->numRects = n;
  dst->data = data;
  return true;
}

void miRegionReset(Region* region, const Box* box) {
  if (!Writable(region)) return;
  Box b = *box;  // the box may be the region's own extents
  FreeData(region);
  SetOneBox(region, b);
}

void miRegionEmpty(Region* region) {
  if (!Writable(region)) return;
  FreeData(region);
  CollapseExtents(region);
  region->data = &miEmptyData;
}

Box* miRegionExtents(Region* region) { return &region->extents; }

bool miRegionEqual(const Region* a, const Region* b) {
  const Box& ea = a->extents;
  const Box& eb = b->extents;
  if (ea.x1 != eb.x1 || ea.y1 != eb.y1 || ea.x2 != eb.x2 || ea.y2 != eb.y2) return false;
  int n = miRegionNumRects(a);
  if (n != miRegionNumRects(b)) return false;
  const Box* ra = miRegionRects(a);
  const Box* rb = miRegionRects(b);
  for (int i = 0; i < n; i++) {
    if (ra[i].x1 != rb[i].x1 || ra[i].y1 != rb[i].y1 || ra[i].x2 != rb[i].x2 || ra[i].y2 != rb[i].y2) return false;
  }
  return true;
}

bool miRectAlloc(Region* region, int n) {
  if (!Writable(region)) return false;
  n = std::max(n, 1);  // a header with room for no box would read as static
  if (!region->data) {
    RegionData* data = AllocData(static_cast<long>(n) + 1);
    if (!data) return miRegionBreak(region);
    data->numRects = 1;
    miRegionBoxes(data)[0] = region->extents;
    region->data = data;
  } else if (!region->data->size) {
    RegionData* data = AllocData(n);
    if (!data) return miRegionBreak(region);
    region->data = data;
  } else {
    long grow = n;
    if (n == 1) {
      // Single boxes come one at a time: double up to 500, then add 250.
      grow = region->data->numRects;
      if (grow > 500) grow = 250;
      if (grow < 1) grow = 1;
    }
    RegionData* data = ReallocData(region->data, region->data->numRects + grow);
    if (!data) return miRegionBreak(region);
    region->data = data;
  }
  return true;
}

// ---- The banded engine ------------------------------------------------------
//
// The sweep calls the band procedure for every pair of bands, so the three
// procedures of the set operations are written once as band writers that
// the sweep inlines: each writes through a plain pointer into room the
// sweep made for the band, and answers where it stopped. A band of n1 and
// n2 boxes yields at most n1 + n2 boxes under each of them.

namespace {

// Unites the bands; kOverlap: whether it notes boxes sharing a pixel
// (only miRegionOp's callers ask).
template <bool kOverlap>
struct UnionBandOf {
  // Keeps both sources' parts; its edges are the sources' (no band need
  // note them); every band has a box.
  static constexpr bool kNon1 = true, kNon2 = true, kEdges = false, kMayBeEmpty = false;
  static Box* Write(Box* out, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
                    bool& overlap) {
    const uint64_t rows = RowBits(y1, y2);
    // Boxes are taken in x order from both lists (the second list's first
    // on a tie) into the current run: one that reaches the run extends it,
    // one past it writes the run and starts the next. The left edges of the
    // two lists' current boxes are held in locals: the one of the list not
    // taken from is not read again, and a write could alias the sources for
    // all the compiler knows.
    uint64_t run;
    int x2;
    int a1 = r1->x1, b1 = r2->x1;
    auto take = [&](int x1, const Box* r) {
      if (x1 <= x2) {
        if (kOverlap) overlap |= x1 < x2;
        x2 = std::max<int>(x2, r->x2);
      } else {
        out = PutRun(out, run, x2);
        run = RunBits(rows, x1);
        x2 = r->x2;
      }
    };
    if (a1 < b1) {
      run = RunBits(rows, a1);
      x2 = r1->x2;
      if (++r1 == r1End) goto rest2;
      a1 = r1->x1;
    } else {
      run = RunBits(rows, b1);
      x2 = r2->x2;
      if (++r2 == r2End) goto rest1;
      b1 = r2->x1;
    }
    for (;;) {
      if (a1 < b1) {
        take(a1, r1);
        if (++r1 == r1End) goto rest2;
        a1 = r1->x1;
      } else {
        take(b1, r2);
        if (++r2 == r2End) goto rest1;
        b1 = r2->x1;
      }
    }
  rest1:
    return Rest(out, r1, r1End, rows, run, x2, overlap);
  rest2:
    return Rest(out, r2, r2End, rows, run, x2, overlap);
  }

  // One list is used up: the other's boxes that reach the run extend it;
  // the ones after it are apart from it and from each other (boxes of a
  // band do not touch) and are copied as they are.
  static Box* Rest(Box* out, const Box* r, const Box* rEnd, uint64_t rows, uint64_t run, int x2, bool& overlap) {
    for (; r != rEnd && r->x1 <= x2; r++) {
      if (kOverlap) overlap |= r->x1 < x2;
      x2 = std::max<int>(x2, r->x2);
    }
    out = PutRun(out, run, x2);
    for (; r != rEnd; r++) out = PutSpan(out, r->x1, r->x2, rows);
    return out;
  }
};
using UnionBand = UnionBandOf<false>;

struct IntersectBand {
  static constexpr bool kNon1 = false, kNon2 = false, kEdges = true, kMayBeEmpty = true;
  static Box* Write(Box* out, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
                    bool&) {
    const uint64_t rows = RowBits(y1, y2);
    // The box that ends first bounds the piece on the right and is done
    // with; only a list just stepped along can have run out. When both end
    // together the second goes first, and the next step, whose piece is
    // then empty, moves past the first. The current boxes' edges are held
    // in locals: the writes could alias the sources for all the compiler
    // knows, so it would read them again after every piece.
    int a1 = r1->x1, a2 = r1->x2, b1 = r2->x1, b2 = r2->x2;
    for (;;) {
      const int x1 = std::max(a1, b1);
      if (a2 < b2) {
        if (x1 < a2) out = PutSpan(out, x1, a2, rows);
        if (++r1 == r1End) break;
        a1 = r1->x1, a2 = r1->x2;
      } else {
        if (x1 < b2) out = PutSpan(out, x1, b2, rows);
        if (++r2 == r2End) break;
        b1 = r2->x1, b2 = r2->x2;
      }
    }
    return out;
  }
};

struct SubtractBand {
  static constexpr bool kNon1 = true, kNon2 = false, kEdges = true, kMayBeEmpty = true;
  static Box* Write(Box* out, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
                    bool&) {
    const uint64_t rows = RowBits(y1, y2);
    // What is left of the current minuend runs from `fence` to a2; b1 and b2
    // are the current subtrahend's edges. Edges are held in locals, as in
    // IntersectBand.
    int fence = r1->x1, a2 = r1->x2, b1 = r2->x1, b2 = r2->x2;
    auto nextSubtrahend = [&] {
      if (++r2 == r2End) return false;
      b1 = r2->x1, b2 = r2->x2;
      return true;
    };
    for (;;) {
      // Subtrahends wholly left of the minuend go by.
      while (b2 <= fence) {
        if (!nextSubtrahend()) goto rest;
      }
      // Only the first subtrahend left can cover the minuend's left edge.
      if (b1 <= fence) {
        if (b2 >= a2) goto next;
        fence = b2;
        if (!nextSubtrahend()) goto rest;
      }
      // Each subtrahend starting inside the minuend keeps the piece left of
      // it (never empty: boxes of a band do not touch). One reaching past
      // the minuend may reach the next one too: it stays.
      while (b1 < a2) {
        out = PutSpan(out, fence, b1, rows);
        if (b2 >= a2) goto next;
        fence = b2;
        if (!nextSubtrahend()) goto rest;
      }
      out = PutSpan(out, fence, a2, rows);
    next:
      if (++r1 == r1End) return out;
      fence = r1->x1, a2 = r1->x2;
    }
  rest:
    // The subtrahends are used up: what is left of the minuend, and the
    // minuends after it whole.
    if (fence < a2) out = PutSpan(out, fence, a2, rows);
    while (++r1 != r1End) out = PutSpan(out, r1->x1, r1->x2, rows);
    return out;
  }
};

// The end of the band that starts at r: the run of boxes with r's y1. Short
// bands are stepped through; long ones are crossed in doubling strides and
// the end found by bisection, so that finding a band costs little next to
// sweeping it.
inline const Box* BandEnd(const Box* r, const Box* rEnd) {
  constexpr int kSteps = 16;
  const int y1 = r->y1;
  const Box* in = r;  // known to be in the band
  if (rEnd[-1].y1 != y1) {
    // The last box is in another band, which stops the steps short of the
    // end without testing for it.
    for (int i = 0; i < kSteps; i++) {
      if ((++in)->y1 != y1) return in;
    }
  } else {
    for (int i = 0; i < kSteps; i++) {
      if (++in == rEnd || in->y1 != y1) return in;
    }
  }
  // Strides start at the length stepped through.
  long step = kSteps;
  while (rEnd - in > step && in[step].y1 == y1) {
    in += step;
    step *= 2;
  }
  const Box* out = std::min(in + step, rEnd);  // past the band, or the end
  return std::partition_point(in + 1, out, [y1](const Box& b) { return b.y1 == y1; });
}

// The same, trying first the length of the band found last in this list
// (`length`, at least 1, updated): the bands of tiled windows and grids
// repeat their length, and two comparisons confirm it.
inline const Box* BandEnd(const Box* r, const Box* rEnd, long& length) {
  const long n = length;
  if (n <= rEnd - r && r[n - 1].y1 == r->y1 && (n == rEnd - r || r[n].y1 != r->y1)) return r + n;
  const Box* end = BandEnd(r, rEnd);
  length = end - r;
  return end;
}

// Writes one band's x-spans over rows top to bottom.
// The result never shares storage with a source, which lets the copy run
// several boxes at a time.
inline Box* CopyBand(Box* __restrict out, const Box* __restrict r, const Box* rEnd, int top, int bottom) {
  const uint64_t rows = RowBits(top, bottom);
  const uint64_t columns = ColumnBits(-1, -1);
  const long n = rEnd - r;
  for (long i = 0; i < n; i++) {
    uint64_t bits;
    std::memcpy(&bits, r + i, sizeof bits);
    bits = (bits & columns) | rows;
    std::memcpy(out + i, &bits, sizeof bits);
  }
  return out + n;
}

// A band procedure given by address, for callers with their own; it writes
// through the result record.
struct ProcBand {
  static constexpr bool kEdges = true, kMayBeEmpty = true;
  OverlapProc proc;
  bool kNon1, kNon2;
};

// Sweeps both sources band by band into the writer, keeping the parts of
// either that the other does not reach when the band procedure asks. False
// when the store could not grow.
template <typename Overlap>
bool Sweep(BandWriter& w, Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End,
           const Overlap& overlapBand, bool& overlap) {
  // Appends one band's x-spans over rows top to bottom, into room made
  // for it.
  auto appendNonOverlap = [&](const Box* r, const Box* rEnd, int top, int bottom) {
    Box* band = w.out;
    w.out = CopyBand(w.out, r, rEnd, top, bottom);
    w.template EndBand<Overlap::kEdges, false>(band);
  };
  // Appends the band procedure's result for rows where both sources have a
  // band; an inline procedure writes into room made for it.
  auto overlapping = [&](const Box* a, const Box* aEnd, const Box* b, const Box* bEnd, int top, int bottom) {
    if constexpr (std::is_same_v<Overlap, ProcBand>) {
      const long count = w.Count();
      if (!w.store.Lend(newReg, count)) return false;
      const bool ok = overlapBand.proc(newReg, a, aEnd, b, bEnd, top, bottom, &overlap);
      const long now = w.store.Reclaim(newReg, ok);
      if (!ok) return false;
      w.Rebase(w.store.Current(), now);
      w.template EndBand<Overlap::kEdges, Overlap::kMayBeEmpty>(w.base + count);
    } else {
      Box* band = w.out;
      w.out = Overlap::Write(band, a, aEnd, b, bEnd, top, bottom, overlap);
      w.template EndBand<Overlap::kEdges, Overlap::kMayBeEmpty>(band);
    }
    return true;
  };

  int ybot = r1 != r1End && r2 != r2End ? std::min(r1->y1, r2->y1) : INT_MIN;
  // Each band's end is found once, when the sweep reaches the band.
  const Box* r1BandEnd = r1 != r1End ? BandEnd(r1, r1End) : r1End;
  const Box* r2BandEnd = r2 != r2End ? BandEnd(r2, r2End) : r2End;
  // The lengths of the bands found last (used only while both lists last,
  // so never 0).
  long r1Length = r1BandEnd - r1, r2Length = r2BandEnd - r2;
  while (r1 != r1End && r2 != r2End) {
    // Room for all this step can write, made once: the part of one band
    // that the other does not reach, and what the band procedure writes for
    // the two (n1 + n2 boxes at most).
    const long n1 = r1BandEnd - r1, n2 = r2BandEnd - r2;
    if (!w.Reserve(n1 + n2 + std::max(overlapBand.kNon1 ? n1 : 0, overlapBand.kNon2 ? n2 : 0))) return false;
    const int r1y1 = r1->y1;
    const int r2y1 = r2->y1;
    int ytop;
    // Rows where only one source has a band.
    if (r1y1 < r2y1) {
      if (overlapBand.kNon1) {
        int top = std::max(r1y1, ybot);
        int bot = std::min<int>(r1->y2, r2y1);
        if (top < bot) appendNonOverlap(r1, r1BandEnd, top, bot);
      }
      ytop = r2y1;
    } else if (r2y1 < r1y1) {
      if (overlapBand.kNon2) {
        int top = std::max(r2y1, ybot);
        int bot = std::min<int>(r2->y2, r1y1);
        if (top < bot) appendNonOverlap(r2, r2BandEnd, top, bot);
      }
      ytop = r1y1;
    } else {
      ytop = r1y1;
    }
    // Rows where both have a band.
    // Intersection keeps no rows of its own, which leaves the compiler
    // spilling this edge; taken as a 16-bit value it is spilled as a half
    // word and read back whole to make the rows' bits, a load that stalls
    // on every band. Union and subtraction keep it in a register as it is.
    if constexpr (std::is_same_v<Overlap, IntersectBand>) {
      ybot = std::min<int>(r1->y2, r2->y2);
    } else {
      ybot = std::min(r1->y2, r2->y2);
    }
    if (ybot > ytop && !overlapping(r1, r1BandEnd, r2, r2BandEnd, ytop, ybot)) return false;
    if (r1->y2 == ybot && (r1 = r1BandEnd) != r1End) r1BandEnd = BandEnd(r1, r1End, r1Length);
    if (r2->y2 == ybot && (r2 = r2BandEnd) != r2End) r2BandEnd = BandEnd(r2, r2End, r2Length);
  }

  // One source is used up: the first remaining band of the other may still
  // coalesce; the rest is banded and coalesced already and goes in as is.
  auto appendTail = [&](const Box* r, const Box* bandEnd, const Box* rEnd) {
    int top = std::max<int>(r->y1, ybot);
    if (!w.Reserve(rEnd - r)) return false;
    if (top < r->y2) appendNonOverlap(r, bandEnd, top, r->y2);
    const long n = rEnd - bandEnd;
    if (n == 0) return true;
    for (const Box* b = bandEnd; Overlap::kEdges && b != rEnd; b++) {
      w.xmin = std::min<int>(w.xmin, b->x1);
      w.xmax = std::max<int>(w.xmax, b->x2);
    }
    std::memcpy(w.out, bandEnd, n * sizeof(Box));
    w.out += n;
    return true;
  };
  if (r1 != r1End && overlapBand.kNon1) return appendTail(r1, r1BandEnd, r1End);
  if (r2 != r2End && overlapBand.kNon2) return appendTail(r2, r2BandEnd, r2End);
  return true;
}

// Writes a result of reg1 and reg2 into newReg through write(BandWriter&)
// (false when the store could not grow). A result that is also a source
// keeps its array aside while the sources are read (a one-box source is
// read from the extents, which no writer touches); any other array of the
// result's is written in place. `guess` sizes a heap array.
template <typename Write>
bool WriteResult(Region* newReg, const Region* reg1, const Region* reg2, long guess, Write write) {
  RegionData* spare = nullptr;
  RegionData* own = nullptr;
  if (OwnsData(newReg)) (newReg == reg1 || newReg == reg2 ? spare : own) = newReg->data;
  newReg->data = &miEmptyData;

  BoxStore store;
  if (!store.Start(own, std::min(guess, kMaxBoxes))) {
    Xfree(spare);
    return miRegionBreak(newReg);
  }
  BandWriter w(store);
  if (!write(w)) {
    store.Drop();
    Xfree(spare);
    return miRegionBreak(newReg);
  }
  // The sources are read: the result may be written now.
  return w.Finish(newReg, spare);
}

template <typename Overlap>
bool RegionOp(Region* newReg, const Region* reg1, const Region* reg2, const Overlap& overlapBand, bool* overlap) {
  if (!Writable(newReg)) return false;
  if (miRegionBroken(reg1) || miRegionBroken(reg2)) return miRegionBreak(newReg);
  const Box* r1 = miRegionRects(reg1);
  const int n1 = miRegionNumRects(reg1);
  const Box* r2 = miRegionRects(reg2);
  const int n2 = miRegionNumRects(reg2);
  bool overlapped = false;
  // A union's edges are those of its sources.
  const int xmin = std::min(reg1->extents.x1, reg2->extents.x1);
  const int xmax = std::max(reg1->extents.x2, reg2->extents.x2);
  const bool ok = WriteResult(newReg, reg1, reg2, 2L * std::max(n1, n2), [&](BandWriter& w) {
    if (!Overlap::kEdges) {
      w.xmin = xmin;
      w.xmax = xmax;
    }
    return Sweep(w, newReg, r1, r1 + n1, r2, r2 + n2, overlapBand, overlapped);
  });
  if (overlapped && overlap) *overlap = true;
  return ok;
}

// newReg = reg ∩ box, for a region of several boxes: its bands across the
// box's rows, each cut to the box's columns (cutting can make neighbouring
// bands equal: they coalesce).
bool ClipToBox(Region* newReg, const Region* reg, const Box box) {
  const Box* r = miRegionRects(reg);
  const Box* rEnd = r + miRegionNumRects(reg);
  return WriteResult(newReg, reg, nullptr, rEnd - r, [&](BandWriter& w) {
    while (r != rEnd && r->y2 <= box.y1) r++;  // bands above the box
    while (r != rEnd && r->y1 < box.y2) {
      const Box* bandEnd = BandEnd(r, rEnd);
      if (!w.Reserve(bandEnd - r)) return false;
      Box* band = w.out;
      const uint64_t rows = RowBits(std::max(r->y1, box.y1), std::min(r->y2, box.y2));
      for (; r != bandEnd; r++) {
        const int x1 = std::max(r->x1, box.x1);
        const int x2 = std::min(r->x2, box.x2);
        if (x1 < x2) w.out = PutSpan(w.out, x1, x2, rows);
      }
      w.EndBand(band);
    }
    return true;
  });
}

// newReg = upper ∪ lower, where upper lies wholly above lower (it may meet
// it): upper's boxes, then lower's; only the two bands at the seam may
// coalesce.
bool StackRegions(Region* newReg, const Region* upper, const Region* lower) {
  const Box* u = miRegionRects(upper);
  const Box* uEnd = u + miRegionNumRects(upper);
  const Box* l = miRegionRects(lower);
  const Box* lEnd = l + miRegionNumRects(lower);
  const int xmin = std::min(upper->extents.x1, lower->extents.x1);
  const int xmax = std::max(upper->extents.x2, lower->extents.x2);
  return WriteResult(newReg, upper, lower, (uEnd - u) + (lEnd - l), [&](BandWriter& w) {
    if (!w.Reserve((uEnd - u) + (lEnd - l))) return false;
    auto put = [&](const Box* from, const Box* to) {
      std::memcpy(w.out, from, (to - from) * sizeof(Box));
      w.out += to - from;
    };
    // Lower's first band goes through the writer, which merges it into
    // upper's last when they meet with the same spans.
    const Box* uLast = uEnd - 1;
    while (uLast != u && (uLast - 1)->y1 == uLast->y1) uLast--;
    const Box* lFirstEnd = BandEnd(l, lEnd);
    put(u, uEnd);
    w.prev = w.out - (uEnd - uLast);
    Box* seam = w.out;
    put(l, lFirstEnd);
    w.EndBand(seam);
    put(lFirstEnd, lEnd);
    w.xmin = xmin;
    w.xmax = xmax;
    return true;
  });
}

// Runs a band writer through a result record, for callers of the band
// procedures themselves.
template <typename Band>
bool WriteBand(Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
               bool* overlap) {
  if (!ReserveBoxes(newReg, (r1End - r1) + (r2End - r2))) return false;
  Box* boxes = miRegionBoxes(newReg->data);
  bool overlapped = false;
  Box* end = Band::Write(boxes + newReg->data->numRects, r1, r1End, r2, r2End, y1, y2, overlapped);
  if (overlapped && overlap) *overlap = true;
  newReg->data->numRects = static_cast<int32_t>(end - boxes);
  return true;
}

}  // namespace

bool miUnionO(Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
              bool* overlap) {
  return WriteBand<UnionBandOf<true>>(newReg, r1, r1End, r2, r2End, y1, y2, overlap);
}

bool miIntersectO(Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
                  bool* overlap) {
  return WriteBand<IntersectBand>(newReg, r1, r1End, r2, r2End, y1, y2, overlap);
}

bool miSubtractO(Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
                 bool* overlap) {
  return WriteBand<SubtractBand>(newReg, r1, r1End, r2, r2End, y1, y2, overlap);
}

bool miRegionOp(Region* newReg, const Region* reg1, const Region* reg2, OverlapProc overlapFunc, bool appendNon1,
                bool appendNon2, bool* overlap) {
  // The set operations' own procedures run inlined in the sweep.
  auto is = [&](OverlapProc proc, auto band) {
    return overlapFunc == proc && appendNon1 == band.kNon1 && appendNon2 == band.kNon2;
  };
  if (is(miUnionO, UnionBand{})) return RegionOp(newReg, reg1, reg2, UnionBandOf<true>{}, overlap);
  if (is(miIntersectO, IntersectBand{})) return RegionOp(newReg, reg1, reg2, IntersectBand{}, overlap);
  if (is(miSubtractO, SubtractBand{})) return RegionOp(newReg, reg1, reg2, SubtractBand{}, overlap);
  return RegionOp(newReg, reg1, reg2, ProcBand{overlapFunc, appendNon1, appendNon2}, overlap);
}

void miSetExtents(Region* region) {
  if (!region->data) return;
  if (!region->data->size || region->data->numRects == 0) {
    CollapseExtents(region);
    return;
  }
  const Box* box = miRegionBoxes(region->data);
  const Box* end = box + region->data->numRects;
  // Boxes are y-sorted: y comes from the first and the last box.
  Box e = {box->x1, box->y1, (end - 1)->x2, (end - 1)->y2};
  for (; box != end; box++) {
    if (box->x1 < e.x1) e.x1 = box->x1;
    if (box->x2 > e.x2) e.x2 = box->x2;
  }
  region->extents = e;
}

// ---- Set operations -------------------------------------------------------

bool miIntersect(Region* newReg, const Region* reg1, const Region* reg2) {
  if (!Writable(newReg)) return false;
  if (miRegionNil(reg1) || miRegionNil(reg2) || !ExtentsOverlap(reg1->extents, reg2->extents)) {
    bool broken = miRegionBroken(reg1) || miRegionBroken(reg2);
    FreeData(newReg);
    CollapseExtents(newReg);
    newReg->data = broken ? &miBrokenData : &miEmptyData;
    return !broken;
  }
  if (!reg1->data && !reg2->data) {
    const Box& a = reg1->extents;
    const Box& b = reg2->extents;
    Box overlap = {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
    FreeData(newReg);
    newReg->extents = overlap;
    newReg->data = nullptr;
    return true;
  }
  if (reg1 == reg2) return miRegionCopy(newReg, reg1);
  // One box: the other region's boxes cut to it (or all of them, when it
  // holds the region).
  if (!reg2->data) {
    return Subsumes(reg2->extents, reg1->extents) ? miRegionCopy(newReg, reg1) : ClipToBox(newReg, reg1, reg2->extents);
  }
  if (!reg1->data) {
    return Subsumes(reg1->extents, reg2->extents) ? miRegionCopy(newReg, reg2) : ClipToBox(newReg, reg2, reg1->extents);
  }
  if (SameBoxes(reg1, reg2)) return newReg == reg1 || newReg == reg2 || miRegionCopy(newReg, reg1);
  return RegionOp(newReg, reg1, reg2, IntersectBand{}, nullptr);
}

bool miUnion(Region* newReg, const Region* reg1, const Region* reg2) {
  if (!Writable(newReg)) return false;
  if (miRegionBroken(reg1) || miRegionBroken(reg2)) return miRegionBreak(newReg);
  if (reg1 == reg2) return miRegionCopy(newReg, reg1);
  if (miRegionNil(reg1)) return newReg == reg2 || miRegionCopy(newReg, reg2);
  if (miRegionNil(reg2)) return newReg == reg1 || miRegionCopy(newReg, reg1);
  if (!reg1->data && Subsumes(reg1->extents, reg2->extents)) return newReg == reg1 || miRegionCopy(newReg, reg1);
  if (!reg2->data && Subsumes(reg2->extents, reg1->extents)) return newReg == reg2 || miRegionCopy(newReg, reg2);
  // One wholly above the other: the lists one after the other.
  if (reg1->extents.y2 <= reg2->extents.y1) return StackRegions(newReg, reg1, reg2);
  if (reg2->extents.y2 <= reg1->extents.y1) return StackRegions(newReg, reg2, reg1);
  if (SameBoxes(reg1, reg2)) return newReg == reg1 || newReg == reg2 || miRegionCopy(newReg, reg1);
  return RegionOp(newReg, reg1, reg2, UnionBand{}, nullptr);
}

bool miSubtract(Region* regD, const Region* regM, const Region* regS) {
  if (!Writable(regD)) return false;
  if (miRegionNil(regM) || miRegionNil(regS) || !ExtentsOverlap(regM->extents, regS->extents)) {
    if (miRegionBroken(regS)) return miRegionBreak(regD);
    return miRegionCopy(regD, regM);
  }
  // Nothing is left when the subtrahend is the minuend (or a copy of it) or
  // one box holding it.
  if (regM == regS || (!regS->data && Subsumes(regS->extents, regM->extents)) || SameBoxes(regM, regS)) {
    FreeData(regD);
    CollapseExtents(regD);
    regD->data = &miEmptyData;
    return true;
  }
  return RegionOp(regD, regM, regS, SubtractBand{}, nullptr);
}

bool miInverse(Region* newReg, const Region* reg1, const Box* invRect) {
  if (!Writable(newReg)) return false;
  const Box box = *invRect;  // may be newReg's own extents
  // A box without pixels inverts to nothing, whatever it crosses: the band
  // sweep would keep its zero-width columns as a box.
  const bool emptyBox = box.x1 >= box.x2 || box.y1 >= box.y2;
  if (emptyBox || miRegionNil(reg1) || !ExtentsOverlap(box, reg1->extents)) {
    if (miRegionBroken(reg1)) return miRegionBreak(newReg);
    FreeData(newReg);
    SetOneBox(newReg, box);
    return true;
  }
  const Region minuend = {box, nullptr};
  return RegionOp(newReg, &minuend, reg1, SubtractBand{}, nullptr);
}

// ---- Translation ------------------------------------------------------------

namespace {

constexpr long kMinCoord = SHRT_MIN;
constexpr long kMaxCoord = SHRT_MAX;

// A box [x1, x2) x [y1, y2) with edges in full integers.
struct WideBox {
  long x1, y1, x2, y2;

  bool InPlane() const { return x1 >= kMinCoord && y1 >= kMinCoord && x2 <= kMaxCoord && y2 <= kMaxCoord; }
  // No pixel the plane can hold: pixel 32767 would need an edge at 32768.
  bool OutOfPlane() const { return x1 >= kMaxCoord || y1 >= kMaxCoord || x2 <= kMinCoord || y2 <= kMinCoord; }
  Box Clamped() const {
    auto c = [](long v) { return static_cast<int16_t>(std::clamp(v, kMinCoord, kMaxCoord)); };
    return {c(x1), c(y1), c(x2), c(y2)};
  }
};

WideBox Shifted(const Box& b, long dx, long dy) { return {b.x1 + dx, b.y1 + dy, b.x2 + dx, b.y2 + dy}; }

// Merges bands that meet and have the same x-spans: clamping or dropping
// boxes at the left or right edge of the plane can make neighbouring bands
// equal.
void CoalesceAll(Region* region) {
  RegionData* data = region->data;
  Box* boxes = miRegionBoxes(data);
  const int n = data->numRects;
  data->numRects = 0;
  int prevBand = 0;
  for (int i = 0; i < n;) {
    int bandEnd = i + 1;
    while (bandEnd < n && boxes[bandEnd].y1 == boxes[i].y1) bandEnd++;
    int curBand = data->numRects;
    std::memmove(boxes + curBand, boxes + i, (bandEnd - i) * sizeof(Box));
    data->numRects += bandEnd - i;
    prevBand = Coalesce(region, prevBand, curBand);
    i = bandEnd;
  }
}

}  // namespace

void miTranslateRegion(Region* region, int dx, int dy) {
  // A broken region holds nothing to move and must stay broken.
  if (!Writable(region) || miRegionBroken(region)) return;
  const WideBox e = Shifted(region->extents, dx, dy);
  if (e.InPlane()) {
    region->extents = e.Clamped();
    if (region->data) {
      Box* box = miRegionBoxes(region->data);
      for (int n = region->data->numRects; n > 0; n--, box++) {
        box->x1 = static_cast<int16_t>(box->x1 + dx);
        box->y1 = static_cast<int16_t>(box->y1 + dy);
        box->x2 = static_cast<int16_t>(box->x2 + dx);
        box->y2 = static_cast<int16_t>(box->y2 + dy);
      }
    }
    return;
  }
  auto makeEmpty = [region] {
    CollapseExtents(region);
    FreeData(region);
    region->data = &miEmptyData;
  };
  region->extents = e.Clamped();
  if (e.OutOfPlane()) {
    makeEmpty();
    return;
  }
  if (!region->data || region->data->numRects == 0) return;

  Box* out = miRegionBoxes(region->data);
  const Box* in = out;
  const int n = region->data->numRects;
  // Whether some band lost or narrowed a box at the left or right edge.
  bool spansChanged = false;
  for (int i = 0; i < n; i++, in++) {
    WideBox b = Shifted(*in, dx, dy);
    bool xOut = b.x1 < kMinCoord || b.x2 > kMaxCoord;
    spansChanged = spansChanged || xOut;
    if (b.OutOfPlane()) continue;
    *out++ = b.Clamped();
  }
  const int kept = static_cast<int>(out - miRegionBoxes(region->data));
  region->data->numRects = kept;
  if (spansChanged) CoalesceAll(region);
  if (region->data->numRects == n) return;
  if (region->data->numRects == 0) {
    makeEmpty();
  } else if (region->data->numRects == 1) {
    region->extents = miRegionBoxes(region->data)[0];
    FreeData(region);
    region->data = nullptr;
  } else {
    miSetExtents(region);
  }
}

// ---- Box and point tests ----------------------------------------------------

int miRectIn(const Region* region, const Box* prect) {
  const int numRects = miRegionNumRects(region);
  if (!numRects || !ExtentsOverlap(region->extents, *prect)) return rgnOUT;
  if (numRects == 1) return Subsumes(region->extents, *prect) ? rgnIN : rgnPART;

  bool partOut = false;
  bool partIn = false;
  // Scan the box's rows from its top-left corner.
  const int x = prect->x1;
  int y = prect->y1;
  const Box* box = miRegionRects(region);
  for (const Box* end = box + numRects; box != end; box++) {
    if (box->y2 <= y) continue;  // above the scan row
    if (box->y1 > y) {
      partOut = true;  // rows missed between the scan row and this box
      if (partIn || box->y1 >= prect->y2) break;
      y = box->y1;
    }
    if (box->x2 <= x) continue;  // left of the box
    if (box->x1 > x) {
      partOut = true;  // columns missed on the left
      if (partIn) break;
    }
    if (box->x1 < prect->x2) {
      partIn = true;
      if (partOut) break;
    }
    if (box->x2 >= prect->x2) {
      y = box->y2;  // this band covers the box's columns
      if (y >= prect->y2) break;
    } else {
      partOut = true;  // a gap on the right of this band
      break;
    }
  }
  if (!partIn) return rgnOUT;
  return y < prect->y2 ? rgnPART : rgnIN;
}

bool miPointInRegion(const Region* region, int x, int y, Box* box) {
  const int numRects = miRegionNumRects(region);
  const Box& e = region->extents;
  if (!numRects || x < e.x1 || x >= e.x2 || y < e.y1 || y >= e.y2) return false;
  if (numRects == 1) {
    *box = e;
    return true;
  }
  const Box* r = miRegionRects(region);
  for (const Box* end = r + numRects; r != end; r++) {
    if (y >= r->y2) continue;
    if (y < r->y1 || x < r->x1) break;  // past the point
    if (x >= r->x2) continue;
    *box = *r;
    return true;
  }
  return false;
}
