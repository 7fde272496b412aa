// Regions from rectangle lists, appended and unsorted box lists, and span
// clipping, against a pixel-bitmap oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <tuple>

#include "regions/region.h"
#include "region_oracle.h"

using namespace region_oracle;

namespace {

Box B(int x1, int y1, int x2, int y2) {
  return {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
}

xRectangle R(int x, int y, int w, int h) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
}

// Destroys a heap region at the end of the scope.
struct HeapRegion {
  Region* r;
  explicit HeapRegion(Region* region) : r(region) {}
  ~HeapRegion() { miRegionDestroy(r); }
  HeapRegion(const HeapRegion&) = delete;
  HeapRegion& operator=(const HeapRegion&) = delete;
};

Bitmap BitmapOfRects(const std::vector<xRectangle>& rects) {
  Bitmap bm;
  for (const xRectangle& r : rects) bm.Paint(r.x, r.y, r.x + r.width, r.y + r.height, [](bool) { return true; });
  return bm;
}

// Whether two boxes of the list share a pixel.
bool AnyOverlap(const std::vector<Box>& boxes) {
  for (size_t i = 0; i < boxes.size(); i++)
    for (size_t j = i + 1; j < boxes.size(); j++) {
      const Box& a = boxes[i];
      const Box& b = boxes[j];
      if (a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2) return true;
    }
  return false;
}

// A list of boxes that overlap, touch and repeat, in random order.
std::vector<Box> RandomBoxList(std::mt19937& rng, int maxBoxes = 40) {
  std::vector<Box> boxes;
  int n = Rand(rng, 1, maxBoxes);
  for (int i = 0; i < n; i++) {
    switch (Rand(rng, 0, 5)) {
      case 0:
        if (!boxes.empty()) {
          boxes.push_back(boxes[Rand(rng, 0, boxes.size() - 1)]);  // a repeat
          break;
        }
        [[fallthrough]];
      case 1:
        if (!boxes.empty()) {
          Box b = boxes[Rand(rng, 0, boxes.size() - 1)];  // a neighbour that touches
          int w = b.x2 - b.x1;
          if (b.x2 + w <= 48) boxes.push_back(B(b.x2, b.y1, b.x2 + w, b.y2));
          break;
        }
        [[fallthrough]];
      default:
        boxes.push_back(RandomBox(rng, Rand(rng, 0, 1) ? 6 : 30));
    }
  }
  return boxes;
}

}  // namespace

// ---- Rectangle lists ----------------------------------------------------------

TEST(RegionRects, EveryOrderingGivesTheOraclesRegion) {
  const int kinds[] = {RectsUnsorted, RectsYSorted, RectsYXSorted, RectsYXBanded};
  for (int kind : kinds) {
    for (int seed = 0; seed < 150; seed++) {
      std::mt19937 rng(seed * 4 + kind);
      std::vector<xRectangle> rects;
      if (kind == RectsYXBanded) {
        // A banded list is trusted: give a truly banded one.
        for (const Box& b : CanonicalBoxes(RandomBitmap(rng))) rects.push_back(R(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1));
      } else {
        int n = Rand(rng, 0, 30);
        for (int i = 0; i < n; i++) {
          Box b = RandomBox(rng);
          // Some rectangles without width or height.
          int w = Rand(rng, 0, 9) == 0 ? 0 : b.x2 - b.x1;
          int h = Rand(rng, 0, 9) == 0 ? 0 : b.y2 - b.y1;
          rects.push_back(R(b.x1, b.y1, w, h));
        }
        auto byY = [](const xRectangle& a, const xRectangle& b) { return a.y < b.y; };
        auto byYX = [](const xRectangle& a, const xRectangle& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); };
        if (kind == RectsYSorted) std::stable_sort(rects.begin(), rects.end(), byY);
        if (kind == RectsYXSorted) std::stable_sort(rects.begin(), rects.end(), byYX);
      }
      SCOPED_TRACE(testing::Message() << "kind " << kind << " seed " << seed << " rects " << rects.size());
      HeapRegion region(miRectsToRegion(rects.size(), rects.data(), kind));
      ASSERT_TRUE(Holds(region.r, BitmapOfRects(rects)));
    }
  }
}

TEST(RegionRects, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<xRectangle> rects;
    int kind;
    std::vector<Box> want;
  } cases[] = {
      {"no rectangles", {}, RectsUnsorted, {}},
      {"one without width", {R(5, 5, 0, 10)}, RectsUnsorted, {}},
      {"one rectangle", {R(5, 5, 3, 10)}, RectsYXBanded, {B(5, 5, 8, 15)}},
      {"right edge clamped", {R(32000, 0, 2000, 5)}, RectsUnsorted, {B(32000, 0, SHRT_MAX, 5)}},
      {"bottom edge clamped", {R(0, 32760, 5, 65535)}, RectsUnsorted, {B(0, 32760, 5, SHRT_MAX)}},
      {"at the last edge: no pixel left", {R(SHRT_MAX, 0, 5, 5), R(0, SHRT_MAX, 5, 5)}, RectsUnsorted, {}},
      {"none with pixels", {R(0, 0, 0, 5), R(0, 0, 5, 0)}, RectsYXBanded, {}},
      {"one kept of several, banded", {R(0, 0, 0, 5), R(1, 2, 3, 4)}, RectsYXBanded, {B(1, 2, 4, 6)}},
      {"unsorted overlapping",
       {R(0, 10, 10, 10), R(0, 0, 10, 10), R(5, 5, 10, 10)},
       RectsUnsorted,
       {B(0, 0, 10, 5), B(0, 5, 15, 15), B(0, 15, 10, 20)}},
      {"negative corner", {R(-32768, -32768, 65535, 65535)}, RectsUnsorted, {B(SHRT_MIN, SHRT_MIN, SHRT_MAX, SHRT_MAX)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeapRegion region(miRectsToRegion(c.rects.size(), c.rects.data(), c.kind));
    ASSERT_TRUE(ValidForm(region.r));
    int n = miRegionNil(region.r) ? 0 : miRegionNumRects(region.r);
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << BoxesText(miRegionRects(region.r), n);
    for (int i = 0; i < n; i++) EXPECT_TRUE(SameBox(miRegionRects(region.r)[i], c.want[i])) << i;
  }
}

TEST(RegionRects, AllocationFailureGivesABrokenRegion) {
  std::vector<xRectangle> rects = {R(0, 0, 5, 5), R(3, 3, 5, 5), R(10, 0, 2, 2), R(0, 10, 1, 1)};
  for (long k = 0; k < 3; k++) {
    Region* r;
    {
      AllocFailures fail(k, false);
      r = miRectsToRegion(rects.size(), rects.data(), RectsUnsorted);
    }
    EXPECT_TRUE(miRegionBroken(r)) << k;  // the record, its array, a partial region
    miRegionDestroy(r);
  }
}

// ---- Validation -------------------------------------------------------------------

TEST(RegionValidate, UnsortedOverlappingListsGiveTheUnionAndReportOverlap) {
  // Short lists, and long ones that take the sort and scratch for many boxes.
  struct Case {
    int seeds, maxBoxes;
  } cases[] = {{400, 40}, {60, 400}};
  for (const Case& c : cases) {
    for (int seed = 0; seed < c.seeds; seed++) {
      std::mt19937 rng(seed);
      std::vector<Box> boxes = RandomBoxList(rng, c.maxBoxes);
      ScopedRegion r(MakeRegion(boxes, /*owned=*/true, Rand(rng, 0, 3)));
      r.r.extents.x2 = r.r.extents.x1;  // needs validation
      bool overlap = !AnyOverlap(boxes);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " boxes " << BoxesText(boxes.data(), boxes.size()));
      ASSERT_TRUE(miRegionValidate(r.get(), &overlap));
      ASSERT_TRUE(Holds(r.get(), FromBoxes(boxes.data(), boxes.size())));
      EXPECT_EQ(overlap, AnyOverlap(boxes));
    }
  }
}

TEST(RegionValidate, FewBoxesAnywhereGiveTheOraclesBands) {
  // Lists of up to 40 boxes in windows that keep every edge of an axis
  // within 64 pixels or spread them wider, in either axis: boxes that
  // repeat, touch on a side or below, share their rows with another, and
  // boxes without pixels (of no width or height, or inverted).
  struct Window {
    const char* what;
    long x, y;
    int w, h;
  } windows[] = {
      {"near", -16, -16, 48, 48},
      {"spread", -80, -40, 160, 160},
      {"narrow and tall", 30000, -32768, 40, 200},
      {"wide and short", -32768, 32700, 200, 40},
  };
  for (const Window& win : windows) {
    for (int seed = 0; seed < 200; seed++) {
      std::mt19937 rng(seed);
      auto inWindow = [&](int maxSize) {
        int x = Rand(rng, 0, win.w - 1), y = Rand(rng, 0, win.h - 1);
        int w = Rand(rng, 1, std::min(maxSize, win.w - x)), h = Rand(rng, 1, std::min(maxSize, win.h - y));
        return B(win.x + x, win.y + y, win.x + x + w, win.y + y + h);
      };
      std::vector<Box> boxes;
      const int n = Rand(rng, 1, 40);
      for (int i = 0; i < n; i++) {
        Box b = inWindow(Rand(rng, 0, 2) ? 12 : std::max(win.w, win.h));
        if (!boxes.empty()) {
          const Box& o = boxes[Rand(rng, 0, boxes.size() - 1)];
          if (o.x1 >= o.x2 || o.y1 >= o.y2) {
            boxes.push_back(b);
            continue;
          }
          switch (Rand(rng, 0, 7)) {
            case 0:
              b = o;  // a repeat
              break;
            case 1:
              if (o.x2 < win.x + win.w) b = B(o.x2, o.y1, std::min<long>(o.x2 + Rand(rng, 1, 9), win.x + win.w), o.y2);
              break;
            case 2:
              if (o.y2 < win.y + win.h) b = B(o.x1, o.y2, o.x2, std::min<long>(o.y2 + Rand(rng, 1, 9), win.y + win.h));
              break;
            case 3:
              b.y1 = o.y1;  // the same rows elsewhere
              b.y2 = o.y2;
              break;
            case 4:
              b.x2 = std::max(b.x1 - Rand(rng, 0, 3), SHRT_MIN);  // no pixel
              break;
            case 5:
              b.y2 = std::max(b.y1 - Rand(rng, 0, 3), SHRT_MIN);
              break;
          }
        }
        boxes.push_back(b);
      }
      std::vector<Box> filled;
      for (const Box& b : boxes)
        if (b.x1 < b.x2 && b.y1 < b.y2) filled.push_back(b);
      const Bitmap window(win.x, win.y, win.w, win.h);
      const int slack = Rand(rng, 0, 1) ? 0 : Rand(rng, 1, 60);
      ScopedRegion r(MakeRegion(boxes, /*owned=*/true, slack));
      const RegionData* input = r.r.data;
      r.r.extents = miEmptyBox;  // needs validation
      bool overlap = !AnyOverlap(filled);
      SCOPED_TRACE(testing::Message() << win.what << " seed " << seed << " boxes "
                                      << BoxesText(boxes.data(), boxes.size()));
      ASSERT_TRUE(miRegionValidate(r.get(), &overlap));
      ASSERT_TRUE(HoldsBoxes(r.get(), CanonicalBoxes(FromBoxes(filled.data(), filled.size(), window))));
      EXPECT_EQ(overlap, AnyOverlap(filled));
      // A result of several boxes that fits the list's own array moves there.
      const int got = miRegionNumRects(r.get());
      if (slack == 0 && got > 1 && got <= n) {
        EXPECT_EQ(r.r.data, input);
      }
    }
  }
}

TEST(RegionValidate, Examples) {
  struct Case {
    std::vector<Box> boxes;
    std::vector<Box> want;
    bool overlap;
  } cases[] = {
      {{B(0, 0, 10, 10), B(5, 5, 15, 15)}, {B(0, 0, 10, 5), B(0, 5, 15, 10), B(5, 10, 15, 15)}, true},
      {{B(0, 0, 10, 10), B(10, 0, 20, 10)}, {B(0, 0, 20, 10)}, false},
      {{B(10, 0, 20, 10), B(0, 0, 10, 10)}, {B(0, 0, 20, 10)}, false},
      {{B(0, 10, 10, 20), B(0, 0, 10, 10)}, {B(0, 0, 10, 20)}, false},
      {{B(0, 0, 10, 10), B(0, 0, 10, 10)}, {B(0, 0, 10, 10)}, true},
  };
  for (const Case& c : cases) {
    ScopedRegion r(MakeRegion(c.boxes, true));
    r.r.extents = miEmptyBox;
    bool overlap;
    ASSERT_TRUE(miRegionValidate(r.get(), &overlap));
    ASSERT_TRUE(ValidForm(r.get()));
    int n = miRegionNumRects(r.get());
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << BoxesText(miRegionRects(r.get()), n);
    for (int i = 0; i < n; i++) EXPECT_TRUE(SameBox(miRegionRects(r.get())[i], c.want[i])) << i;
    EXPECT_EQ(overlap, c.overlap);
  }
}

TEST(RegionValidate, AValidListOnlyHasItsStorageNormalised) {
  std::vector<Box> boxes = {B(0, 0, 10, 10), B(20, 0, 30, 10), B(0, 20, 5, 30)};
  ScopedRegion r(MakeRegion(boxes, true, 97));
  bool overlap = true;
  ASSERT_TRUE(miRegionValidate(r.get(), &overlap));
  EXPECT_FALSE(overlap);
  EXPECT_EQ(r.r.data->size, 3);
  EXPECT_TRUE(Holds(r.get(), FromBoxes(boxes.data(), boxes.size())));

  ScopedRegion one(MakeRegion({B(1, 2, 3, 4)}, true));
  ASSERT_TRUE(miRegionValidate(one.get(), &overlap));
  EXPECT_EQ(one.r.data, nullptr);
  EXPECT_TRUE(SameBox(one.r.extents, B(1, 2, 3, 4)));

  ScopedRegion empty;
  EXPECT_TRUE(miRegionValidate(empty.get(), &overlap));
}

TEST(RegionValidate, ManyPartialRegionsUnderAllocationFailures) {
  // A staircase of overlapping boxes that all reach the bottom row, more at
  // once than the sweep's stack scratch holds: the result, its growth and
  // the scratch are all allocated. And a few thin boxes, each starting
  // lower, whose result outgrows the stack room many times over.
  std::vector<Box> staircase, thin;
  for (int i = 0; i < 40; i++) staircase.push_back(B(i, i, i + 8, 47));
  std::reverse(staircase.begin(), staircase.end());
  for (int i = 0; i < 24; i++) thin.push_back(B(2 * i - 16, i - 16, 2 * i - 15, 47 - i));
  std::swap(thin[3], thin[17]);
  struct Case {
    const char* what;
    const std::vector<Box>& boxes;
    bool overlap;
  } cases[] = {{"staircase", staircase, true}, {"thin", thin, false}};
  for (const Case& c : cases) {
    Bitmap want = FromBoxes(c.boxes.data(), c.boxes.size());
    for (bool rest : {false, true}) {
      for (long k = 0;; k++) {
        ScopedRegion r(MakeRegion(c.boxes, true));
        r.r.extents.x2 = r.r.extents.x1;
        bool ok, overlap, reached;
        {
          AllocFailures fail(k, rest);
          ok = miRegionValidate(r.get(), &overlap);
          reached = AllocFailures::Reached();
        }
        SCOPED_TRACE(testing::Message() << c.what << " failing allocation " << k);
        if (ok) {
          EXPECT_TRUE(Holds(r.get(), want));
          EXPECT_EQ(overlap, c.overlap);
        } else {
          EXPECT_TRUE(miRegionBroken(r.get()));
        }
        if (!reached) {
          EXPECT_GE(k, 2);  // the failure paths were really visited
          break;
        }
        ASSERT_LT(k, 1000);
      }
    }
  }
}

// ---- Appending ------------------------------------------------------------------------

TEST(RegionAppend, PiecesInOrderStayValid) {
  struct Case {
    const char* what;
    std::vector<Box> dst, src;
    bool staysValid;
    std::vector<Box> wantBoxes;  // when it stays valid
  } cases[] = {
      {"wholly below", {B(0, 0, 10, 10)}, {B(0, 20, 10, 30), B(5, 30, 8, 40)}, true,
       {B(0, 0, 10, 10), B(0, 20, 10, 30), B(5, 30, 8, 40)}},
      {"right in the same band", {B(0, 0, 10, 10)}, {B(20, 0, 30, 10)}, true, {B(0, 0, 10, 10), B(20, 0, 30, 10)}},
      {"wholly above: goes first", {B(0, 20, 10, 30)}, {B(-5, 0, 10, 10)}, true, {B(-5, 0, 10, 10), B(0, 20, 10, 30)}},
      {"left in the same band: goes first", {B(20, 0, 30, 10)}, {B(0, 0, 10, 10)}, true,
       {B(0, 0, 10, 10), B(20, 0, 30, 10)}},
      {"overlapping", {B(0, 0, 10, 10)}, {B(5, 5, 15, 15)}, false, {}},
      {"meeting below", {B(0, 0, 10, 10)}, {B(0, 10, 10, 20)}, false, {}},
      {"touching on the right", {B(0, 0, 10, 10)}, {B(10, 0, 20, 10)}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRegion dst(MakeRegion(c.dst)), src(MakeRegion(c.src));
    ASSERT_TRUE(miRegionAppend(dst.get(), src.get()));
    EXPECT_EQ(dst.r.extents.x1 < dst.r.extents.x2, c.staysValid);
    if (c.staysValid) {
      ASSERT_TRUE(ValidForm(dst.get()));
      ASSERT_EQ(dst.r.data->numRects, static_cast<int>(c.wantBoxes.size()));
      for (size_t i = 0; i < c.wantBoxes.size(); i++)
        EXPECT_TRUE(SameBox(miRegionBoxes(dst.r.data)[i], c.wantBoxes[i])) << i;
    }
    bool overlap;
    ASSERT_TRUE(miRegionValidate(dst.get(), &overlap));
    Bitmap want = FromRegion(src.get()).Combine(FromBoxes(c.dst.data(), c.dst.size()), [](bool a, bool b) { return a || b; });
    EXPECT_TRUE(Holds(dst.get(), want));
  }
}

TEST(RegionAppend, EmptyAndSpecialForms) {
  // A one-box src into the shared empty header: the one-box form.
  ScopedRegion dst, one(MakeRegion({B(1, 2, 3, 4)}));
  ASSERT_TRUE(miRegionAppend(dst.get(), one.get()));
  EXPECT_EQ(dst.r.data, nullptr);
  EXPECT_TRUE(SameBox(dst.r.extents, B(1, 2, 3, 4)));

  // Into a destination without boxes: room for at least 200, src's extents.
  ScopedRegion empty, two(MakeRegion({B(0, 0, 1, 1), B(0, 5, 1, 6)}));
  ASSERT_TRUE(miRegionAppend(empty.get(), two.get()));
  EXPECT_EQ(empty.r.data->size, 200);
  EXPECT_TRUE(SameBox(empty.r.extents, B(0, 0, 1, 6)));

  // An empty src changes nothing.
  ScopedRegion none;
  ASSERT_TRUE(miRegionAppend(two.get(), none.get()));
  EXPECT_EQ(two.r.data->numRects, 2);

  // A region appended to itself: marked, and validation restores it.
  ScopedRegion self(MakeRegion({B(0, 0, 10, 10), B(20, 0, 30, 10)}));
  ASSERT_TRUE(miRegionAppend(self.get(), self.get()));
  EXPECT_EQ(self.r.data->numRects, 4);
  bool overlap;
  ASSERT_TRUE(miRegionValidate(self.get(), &overlap));
  EXPECT_TRUE(overlap);
  std::vector<Box> selfBoxes = {B(0, 0, 10, 10), B(20, 0, 30, 10)};
  EXPECT_TRUE(Holds(self.get(), FromBoxes(selfBoxes.data(), 2)));

  // A src that is itself awaiting validation proves nothing by its ends.
  ScopedRegion d(MakeRegion({B(0, 0, 10, 10)})), marked(MakeRegion({B(0, 30, 5, 35), B(0, 20, 5, 25)}));
  marked.r.extents.x2 = marked.r.extents.x1;
  ASSERT_TRUE(miRegionAppend(d.get(), marked.get()));
  EXPECT_EQ(d.r.extents.x1, d.r.extents.x2);
}

TEST(RegionAppend, RandomSequencesValidateToTheUnion) {
  for (int seed = 0; seed < 200; seed++) {
    std::mt19937 rng(seed);
    ScopedRegion dst;
    Bitmap want;
    int pieces = Rand(rng, 1, 6);
    for (int i = 0; i < pieces; i++) {
      Bitmap piece;
      if (Rand(rng, 0, 1)) {
        // A horizontal strip of the window, likely below the last piece.
        int y = -16 + i * 10 + Rand(rng, 0, 3);
        piece.Fill(B(Rand(rng, -16, 20), y, Rand(rng, 21, 47), y + Rand(rng, 1, 6)));
      } else {
        piece = RandomBitmap(rng);
      }
      want = want.Combine(piece, [](bool a, bool b) { return a || b; });
      ScopedRegion src(MakeRegion(CanonicalBoxes(piece)));
      ASSERT_TRUE(miRegionAppend(dst.get(), src.get()));
    }
    bool overlap;
    ASSERT_TRUE(miRegionValidate(dst.get(), &overlap)) << seed;
    // Pieces kept in order are banded but need not be coalesced.
    ASSERT_TRUE(ValidForm(dst.get(), /*coalesced=*/false)) << seed;
    EXPECT_EQ(FromRegion(dst.get()).px, want.px) << seed;
  }
}

TEST(RegionAppend, AllocationFailureBreaksTheDestination) {
  ScopedRegion dst(MakeRegion({B(0, 0, 10, 10), B(20, 0, 30, 10)})), src(MakeRegion({B(0, 20, 10, 30), B(0, 40, 5, 45)}));
  {
    AllocFailures fail(0, false);
    EXPECT_FALSE(miRegionAppend(dst.get(), src.get()));
  }
  EXPECT_TRUE(miRegionBroken(dst.get()));
}

// ---- Span clipping ------------------------------------------------------------------------

namespace {

using Span = std::tuple<int, int, int>;  // y, x, width

// The oracle's pieces of each span: the runs of region pixels it crosses.
std::vector<Span> OracleClip(const Bitmap& bm, const std::vector<DDXPointRec>& pts, const std::vector<int>& widths) {
  std::vector<Span> out;
  for (size_t i = 0; i < pts.size(); i++) {
    long x1 = std::max<long>(pts[i].x, bm.ox);
    long x2 = std::min<long>(static_cast<long>(pts[i].x) + widths[i], bm.ox + bm.w);
    for (long x = x1; x < x2;) {
      if (!bm.Get(x, pts[i].y)) {
        x++;
        continue;
      }
      long start = x;
      while (x < x2 && bm.Get(x, pts[i].y)) x++;
      out.push_back({pts[i].y, static_cast<int>(start), static_cast<int>(x - start)});
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Span> Clip(const Region* r, std::vector<DDXPointRec>& pts, std::vector<int>& widths, bool sorted) {
  const size_t capacity = pts.size() * miFindMaxBand(r);
  std::vector<DDXPointRec> outPts(capacity);
  std::vector<int> outWidths(capacity);
  int n = miClipSpans(r, pts.data(), widths.data(), pts.size(), outPts.data(), outWidths.data(), sorted);
  EXPECT_LE(static_cast<size_t>(n), capacity);
  std::vector<Span> out;
  for (int i = 0; i < n; i++) out.push_back({outPts[i].y, outPts[i].x, outWidths[i]});
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(RegionClipSpans, RandomSpansMatchTheOracle) {
  for (int seed = 0; seed < 400; seed++) {
    std::mt19937 rng(seed);
    Bitmap a = RandomBitmap(rng);
    ScopedRegion r(RandomRegionOf(rng, a));
    std::vector<DDXPointRec> pts;
    std::vector<int> widths;
    int n = Rand(rng, 0, 60);
    for (int i = 0; i < n; i++) {
      pts.push_back({static_cast<int16_t>(Rand(rng, -30, 60)), static_cast<int16_t>(Rand(rng, -20, 52))});
      int kind = Rand(rng, 0, 19);
      widths.push_back(kind == 0 ? INT_MAX : kind == 1 ? -Rand(rng, 0, 5) : Rand(rng, 0, 70));
    }
    bool sorted = Rand(rng, 0, 1);
    if (sorted) {
      std::vector<size_t> order(n);
      for (int i = 0; i < n; i++) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](size_t p, size_t q) { return pts[p].y < pts[q].y; });
      std::vector<DDXPointRec> p2;
      std::vector<int> w2;
      for (size_t i : order) {
        p2.push_back(pts[i]);
        w2.push_back(widths[i]);
      }
      pts = p2;
      widths = w2;
    }
    std::vector<Span> want = OracleClip(a, pts, widths);
    std::vector<Span> before;
    for (int i = 0; i < n; i++) before.push_back({pts[i].y, pts[i].x, widths[i]});
    SCOPED_TRACE(testing::Message() << "seed " << seed << " spans " << n << (sorted ? " sorted" : ""));
    ASSERT_EQ(Clip(r.get(), pts, widths, sorted), want);
    // The input is reordered by y, each width moving with its point.
    std::vector<Span> after;
    for (int i = 0; i < n; i++) after.push_back({pts[i].y, pts[i].x, widths[i]});
    if (!miRegionNil(r.get()) && r.r.data) {
      for (int i = 1; i < n; i++) ASSERT_LE(pts[i - 1].y, pts[i].y);
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
  }
}

TEST(RegionClipSpans, ASpanAcrossTwoBoxesGivesTwoPieces) {
  ScopedRegion r(MakeRegion({B(0, 0, 10, 10), B(20, 0, 30, 10)}));
  std::vector<DDXPointRec> pts = {{5, 3}};
  std::vector<int> widths = {20};
  EXPECT_EQ(Clip(r.get(), pts, widths, false), (std::vector<Span>{{3, 5, 5}, {3, 20, 5}}));
}

TEST(RegionClipSpans, LongSpanListsSortWithoutDegrading) {
  // Long lists in orders that trouble simple quicksorts: sorted, reversed,
  // all equal, organ pipe.
  ScopedRegion r(MakeRegion({B(-100, -16000, 100, 16000), B(200, -16000, 300, 16000)}));
  for (int pattern = 0; pattern < 4; pattern++) {
    const int n = 20000;
    std::vector<DDXPointRec> pts(n);
    std::vector<int> widths(n, 250);
    for (int i = 0; i < n; i++) {
      int y = pattern == 0 ? i : pattern == 1 ? n - i : pattern == 2 ? 7 : (i < n / 2 ? i : n - i);
      pts[i] = {static_cast<int16_t>(i % 50), static_cast<int16_t>(y - n / 2)};
    }
    std::vector<Span> got = Clip(r.get(), pts, widths, false);
    EXPECT_EQ(got.size(), static_cast<size_t>(2 * n)) << pattern;
    for (int i = 1; i < n; i++) ASSERT_LE(pts[i - 1].y, pts[i].y) << pattern;
  }
}

TEST(RegionClipSpans, FindMaxBand) {
  ScopedRegion empty, one(MakeRegion({B(0, 0, 5, 5)}));
  ScopedRegion three(MakeRegion({B(0, 0, 1, 1), B(0, 1, 1, 2), B(2, 1, 3, 2), B(4, 1, 5, 2), B(0, 4, 1, 5)}));
  EXPECT_EQ(miFindMaxBand(empty.get()), 0);
  EXPECT_EQ(miFindMaxBand(one.get()), 1);
  EXPECT_EQ(miFindMaxBand(three.get()), 3);
}

// ---- Lying clients ----------------------------------------------------------------------------

// A rectangle list claimed banded is trusted as the protocol allows. When a
// client lies, what its region clips to is unspecified, but every operation
// on it stays within its buffers (the sanitizers watch) and terminates.
TEST(RegionRects, FalselyBandedListsAreSafeToUse) {
  for (int seed = 0; seed < 200; seed++) {
    std::mt19937 rng(seed);
    std::vector<xRectangle> rects;
    int n = Rand(rng, 2, 30);
    for (int i = 0; i < n; i++) {
      Box b = RandomBox(rng);
      rects.push_back(R(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1));
    }
    HeapRegion lie(miRectsToRegion(rects.size(), rects.data(), RectsYXBanded));
    ScopedRegion other(RandomRegionOf(rng, RandomBitmap(rng))), d;
    Box box = RandomBox(rng);
    EXPECT_TRUE(miUnion(d.get(), lie.r, other.get()));
    EXPECT_TRUE(miUnion(d.get(), other.get(), lie.r));
    EXPECT_TRUE(miIntersect(d.get(), lie.r, other.get()));
    EXPECT_TRUE(miSubtract(d.get(), lie.r, other.get()));
    EXPECT_TRUE(miSubtract(d.get(), other.get(), lie.r));
    EXPECT_TRUE(miInverse(d.get(), lie.r, &box));
    miRectIn(lie.r, &box);
    Box hit;
    miPointInRegion(lie.r, box.x1, box.y1, &hit);
    std::vector<DDXPointRec> pts = {{-20, 0}, {0, 5}, {3, -3}, {10, 10}};
    std::vector<int> widths = {100, 5, 40, 1};
    Clip(lie.r, pts, widths, false);
    EXPECT_TRUE(miRegionAppend(d.get(), lie.r));
    bool overlap;
    miRegionValidate(d.get(), &overlap);
    miTranslateRegion(lie.r, 32750, -32760);
  }
}
