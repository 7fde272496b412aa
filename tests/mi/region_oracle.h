// A plain oracle for region tests: a pixel bitmap over a small window, the
// canonical banded box list of a pixel set, and helpers that build Region
// records by hand (through the server allocator, as the region code frees
// them) without going through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "regions/region.h"

namespace region_oracle {

// Pixels of the window [ox, ox + w) x [oy, oy + h); everything outside reads
// as unset. Coordinates are wide so windows can sit past the 16-bit plane.
struct Bitmap {
  long ox = -16, oy = -16;
  int w = 64, h = 64;
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 64);

  Bitmap() = default;
  Bitmap(long x, long y, int width, int height) : ox(x), oy(y), w(width), h(height), px(width * height) {}

  bool Inside(long x, long y) const { return x >= ox && x < ox + w && y >= oy && y < oy + h; }
  bool Get(long x, long y) const { return Inside(x, y) && px[(y - oy) * w + (x - ox)]; }
  void Set(long x, long y, bool v) {
    if (Inside(x, y)) px[(y - oy) * w + (x - ox)] = v;
  }
  template <typename F>
  void Paint(long x1, long y1, long x2, long y2, F f) {
    for (long y = y1; y < y2; y++)
      for (long x = x1; x < x2; x++) Set(x, y, f(Get(x, y)));
  }
  void Fill(const Box& b) {
    Paint(b.x1, b.y1, b.x2, b.y2, [](bool) { return true; });
  }
  long Count() const { return std::count(px.begin(), px.end(), 1); }
  // The same pixels seen from another origin (for translation).
  Bitmap Moved(long dx, long dy) const {
    Bitmap m = *this;
    m.ox += dx;
    m.oy += dy;
    return m;
  }
  // Pixel-wise combination with another bitmap over the same window.
  template <typename F>
  Bitmap Combine(const Bitmap& o, F f) const {
    Bitmap r = *this;
    for (long y = oy; y < oy + h; y++)
      for (long x = ox; x < ox + w; x++) r.Set(x, y, f(Get(x, y), o.Get(x, y)));
    return r;
  }
};

inline bool SameBox(const Box& a, const Box& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

inline std::string BoxText(const Box& b) {
  std::ostringstream s;
  s << "(" << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2 << ")";
  return s.str();
}

inline std::string BoxesText(const Box* b, int n) {
  std::string s;
  for (int i = 0; i < n && i < 40; i++) s += BoxText(b[i]) + " ";
  if (n > 40) s += "...";
  return s;
}

// The one banded form of a pixel set in which bands that meet always differ:
// rows with identical runs merge into one band.
inline std::vector<Box> CanonicalBoxes(const Bitmap& bm) {
  std::vector<Box> out;
  std::vector<std::pair<long, long>> prevRuns;
  size_t prevBandStart = 0;
  bool prevRow = false;
  for (long y = bm.oy; y < bm.oy + bm.h; y++) {
    std::vector<std::pair<long, long>> runs;
    for (long x = bm.ox; x < bm.ox + bm.w;) {
      if (!bm.Get(x, y)) {
        x++;
        continue;
      }
      long start = x;
      while (x < bm.ox + bm.w && bm.Get(x, y)) x++;
      runs.push_back({start, x});
    }
    if (prevRow && !runs.empty() && runs == prevRuns) {
      for (size_t i = prevBandStart; i < out.size(); i++) out[i].y2 = static_cast<int16_t>(y + 1);
      continue;
    }
    prevBandStart = out.size();
    for (auto& r : runs)
      out.push_back({static_cast<int16_t>(r.first), static_cast<int16_t>(y), static_cast<int16_t>(r.second),
                     static_cast<int16_t>(y + 1)});
    prevRuns = runs;
    prevRow = !runs.empty();
  }
  return out;
}

inline Bitmap FromBoxes(const Box* b, int n, const Bitmap& window = Bitmap()) {
  Bitmap bm(window.ox, window.oy, window.w, window.h);
  for (int i = 0; i < n; i++) {
    // Every box must lie in the window, or the comparison would miss pixels.
    EXPECT_TRUE(b[i].x1 >= bm.ox && b[i].x2 <= bm.ox + bm.w && b[i].y1 >= bm.oy && b[i].y2 <= bm.oy + bm.h)
        << "box outside the oracle window: " << BoxText(b[i]);
    bm.Fill(b[i]);
  }
  return bm;
}

inline Bitmap FromRegion(const Region* r, const Bitmap& window = Bitmap()) {
  return FromBoxes(miRegionRects(r), miRegionNil(r) ? 0 : miRegionNumRects(r), window);
}

// A region record holding `boxes`, built by hand: empty (miEmptyData, or an
// owned array without boxes when `owned`), the one-box form, or an owned
// array with `slack` spare slots. Extents are the bounding box (an empty
// region keeps `emptyAt` as its collapsed corner).
inline Region MakeRegion(const std::vector<Box>& boxes, bool owned = false, int slack = 0, Box emptyAt = {0, 0, 0, 0}) {
  Region r;
  if (boxes.empty()) {
    r.extents = {emptyAt.x1, emptyAt.y1, emptyAt.x1, emptyAt.y1};
    r.data = &miEmptyData;
    if (owned) {
      r.data = static_cast<RegionData*>(Xalloc(sizeof(RegionData) + (1 + slack) * sizeof(Box)));
      r.data->size = 1 + slack;
      r.data->numRects = 0;
    }
    return r;
  }
  Box e = boxes[0];
  for (const Box& b : boxes) {
    e.x1 = std::min(e.x1, b.x1);
    e.y1 = std::min(e.y1, b.y1);
    e.x2 = std::max(e.x2, b.x2);
    e.y2 = std::max(e.y2, b.y2);
  }
  r.extents = e;
  if (boxes.size() == 1 && !owned) {
    r.data = nullptr;
    return r;
  }
  int n = static_cast<int>(boxes.size());
  r.data = static_cast<RegionData*>(Xalloc(sizeof(RegionData) + (n + slack) * sizeof(Box)));
  r.data->size = n + slack;
  r.data->numRects = n;
  std::copy(boxes.begin(), boxes.end(), miRegionBoxes(r.data));
  return r;
}

// Frees a region record's array when the scope ends.
struct ScopedRegion {
  Region r;
  explicit ScopedRegion(Region region) : r(region) {}
  ScopedRegion() : r{{0, 0, 0, 0}, &miEmptyData} {}
  ~ScopedRegion() { miRegionUninit(&r); }
  ScopedRegion(const ScopedRegion&) = delete;
  ScopedRegion& operator=(const ScopedRegion&) = delete;
  Region* get() { return &r; }
};

// Checks the banded form: boxes hold pixels, are sorted, bands share y1 and
// y2 and do not overlap, boxes of a band are in increasing x and do not
// touch, extents are the bounding box, and (when `coalesced`) bands that
// meet differ. One box must be in the one-box form.
inline testing::AssertionResult ValidForm(const Region* r, bool coalesced = true) {
  if (miRegionBroken(r)) return testing::AssertionFailure() << "region is broken";
  const int n = miRegionNumRects(r);
  const Box* b = miRegionRects(r);
  const Box& e = r->extents;
  if (n == 0) {
    // miEmptyData, or an owned array without boxes (an unchanged empty source).
    if (r->data != &miEmptyData && !r->data->size) return testing::AssertionFailure() << "empty with a foreign header";
    if (e.x1 != e.x2 || e.y1 != e.y2) return testing::AssertionFailure() << "empty extents not collapsed";
    return testing::AssertionSuccess();
  }
  if (n == 1 && r->data) return testing::AssertionFailure() << "one box not in the one-box form";
  if (r->data && r->data->numRects > r->data->size) return testing::AssertionFailure() << "count above size";
  Box bb = b[0];
  int bandStart = 0;
  for (int i = 0; i < n; i++) {
    const Box& c = b[i];
    if (c.x1 >= c.x2 || c.y1 >= c.y2) return testing::AssertionFailure() << "empty box " << BoxText(c);
    bb = {std::min(bb.x1, c.x1), std::min(bb.y1, c.y1), std::max(bb.x2, c.x2), std::max(bb.y2, c.y2)};
    if (i == 0) continue;
    const Box& p = b[i - 1];
    if (c.y1 == p.y1) {
      if (c.y2 != p.y2) return testing::AssertionFailure() << "band with two bottoms at box " << i;
      if (c.x1 <= p.x2) return testing::AssertionFailure() << "boxes touch or overlap in a band at box " << i;
      continue;
    }
    if (c.y1 < p.y2) return testing::AssertionFailure() << "bands out of order or overlapping at box " << i;
    // c starts a new band; compare the band that ended with the one before it.
    bandStart = i;
    if (coalesced && c.y1 == p.y2) {
      int prevStart = i - 1;
      while (prevStart > 0 && b[prevStart - 1].y1 == p.y1) prevStart--;
      int bandEnd = i;
      while (bandEnd < n && b[bandEnd].y1 == c.y1) bandEnd++;
      if (bandEnd - i == i - prevStart) {
        bool same = true;
        for (int k = 0; k < i - prevStart; k++)
          same = same && b[prevStart + k].x1 == b[i + k].x1 && b[prevStart + k].x2 == b[i + k].x2;
        if (same) return testing::AssertionFailure() << "bands meeting at y " << c.y1 << " not coalesced";
      }
    }
  }
  (void)bandStart;
  if (!SameBox(bb, e))
    return testing::AssertionFailure() << "extents " << BoxText(e) << " but bounding box " << BoxText(bb);
  return testing::AssertionSuccess();
}

// The region is valid and its boxes are `want` (a canonical list), box for
// box.
inline testing::AssertionResult HoldsBoxes(const Region* r, const std::vector<Box>& want) {
  testing::AssertionResult form = ValidForm(r);
  if (!form) return form;
  const int n = miRegionNil(r) ? 0 : miRegionNumRects(r);
  const Box* got = miRegionRects(r);
  bool same = n == static_cast<int>(want.size());
  for (int i = 0; same && i < n; i++) same = SameBox(got[i], want[i]);
  if (!same)
    return testing::AssertionFailure() << "boxes " << BoxesText(got, n) << "\n   want " << BoxesText(want.data(), want.size());
  return testing::AssertionSuccess();
}

// The region is valid and holds exactly the oracle's pixels; its boxes are
// then the canonical list, box for box.
inline testing::AssertionResult Holds(const Region* r, const Bitmap& expected) {
  return HoldsBoxes(r, CanonicalBoxes(expected));
}

inline int Rand(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// A random rectangle in the default window, at least one pixel.
inline Box RandomBox(std::mt19937& rng, int maxSize = 30) {
  int x = Rand(rng, -16, 46), y = Rand(rng, -16, 46);
  int w = Rand(rng, 1, std::min(maxSize, 48 - x)), h = Rand(rng, 1, std::min(maxSize, 48 - y));
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)};
}

// A random pixel set: empty, one rectangle, several painted or cut
// rectangles, or vertical stripes (many boxes per band).
inline Bitmap RandomBitmap(std::mt19937& rng) {
  Bitmap bm;
  switch (Rand(rng, 0, 9)) {
    case 0:
      return bm;
    case 1:
      bm.Fill(RandomBox(rng));
      return bm;
    case 2: {
      Box b = RandomBox(rng, 48);
      int step = Rand(rng, 2, 5);
      for (int x = b.x1; x < b.x2; x += step) bm.Paint(x, b.y1, std::min<int>(x + 1, b.x2), b.y2, [](bool) { return true; });
      bm.Paint(b.x1, b.y1 + (b.y2 - b.y1) / 2, b.x2, b.y2, [](bool v) { return !v; });
      return bm;
    }
    default: {
      int k = Rand(rng, 1, 8);
      for (int i = 0; i < k; i++) {
        Box b = RandomBox(rng);
        if (Rand(rng, 0, 3) == 0)
          bm.Paint(b.x1, b.y1, b.x2, b.y2, [](bool v) { return !v; });
        else
          bm.Fill(b);
      }
      return bm;
    }
  }
}

// A region of the bitmap's pixels in one of the forms a region may take.
inline Region RandomRegionOf(std::mt19937& rng, const Bitmap& bm) {
  std::vector<Box> boxes = CanonicalBoxes(bm);
  Box emptyAt = RandomBox(rng);
  bool owned = boxes.empty() && Rand(rng, 0, 3) == 0;  // an owned array without boxes
  return MakeRegion(boxes, owned, Rand(rng, 0, 1) ? 0 : Rand(rng, 1, 100), emptyAt);
}

// Allocation failure injection: the allocation numbered `failAt` (from 0)
// fails, and with `failRest` every later one too.
struct AllocFailures {
  static inline long count = 0;
  static inline long failAt = -1;
  static inline bool failRest = false;
  static inline bool paused = false;
  static bool Hook(long) {
    if (paused) return false;
    long n = count++;
    return n == failAt || (failRest && n > failAt);
  }
  AllocFailures(long at, bool rest) {
    count = 0;
    failAt = at;
    failRest = rest;
    SetAllocFailHookForTesting(Hook);
  }
  ~AllocFailures() { SetAllocFailHookForTesting(nullptr); }
  // Whether the failure was reached (some allocation was refused).
  static bool Reached() { return count > failAt; }
  // Lets the test's own allocations through, uncounted.
  struct Pause {
    Pause() { paused = true; }
    ~Pause() { paused = false; }
  };
};

}  // namespace region_oracle
