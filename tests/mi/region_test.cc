// Regions: records, the set operations, translation and the box and point
// tests, against a pixel-bitmap oracle.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>

#include "regions/region.h"
#include "region_oracle.h"

using namespace region_oracle;

namespace {

Box B(int x1, int y1, int x2, int y2) {
  return {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
}

Bitmap BitmapOf(std::initializer_list<Box> boxes) {
  Bitmap bm;
  for (const Box& b : boxes) bm.Fill(b);
  return bm;
}

Region RegionOf(std::initializer_list<Box> boxes) { return MakeRegion(CanonicalBoxes(BitmapOf(boxes))); }

using SetOp = bool (*)(Region*, const Region*, const Region*);
struct SetOpCase {
  const char* name;
  SetOp op;
  bool (*pixel)(bool, bool);
};
const SetOpCase kSetOps[] = {
    {"union", miUnion, [](bool a, bool b) { return a || b; }},
    {"intersect", miIntersect, [](bool a, bool b) { return a && b; }},
    {"subtract", miSubtract, [](bool a, bool b) { return a && !b; }},
};

// Which records the operation is given: a distinct result, the result as
// one source, or one record named more than once.
enum class Alias { None, ResultIsFirst, ResultIsSecond, SameSources, AllSame };
const Alias kAliases[] = {Alias::None, Alias::ResultIsFirst, Alias::ResultIsSecond, Alias::SameSources,
                          Alias::AllSame};

}  // namespace

// ---- Set operations ---------------------------------------------------------

TEST(RegionSetOps, RandomRegionsMatchTheOracle) {
  for (int opIndex = 0; opIndex < 3; opIndex++) {
    const SetOpCase& op = kSetOps[opIndex];
    for (Alias alias : kAliases) {
      for (int seed = 0; seed < 150; seed++) {
        std::mt19937 rng(seed * 31 + static_cast<int>(alias) * 7919 + opIndex * 104729);
        Bitmap a = RandomBitmap(rng);
        Bitmap b = alias == Alias::SameSources || alias == Alias::AllSame ? a : RandomBitmap(rng);
        ScopedRegion ra(RandomRegionOf(rng, a)), rb(RandomRegionOf(rng, b));
        ScopedRegion rd(RandomRegionOf(rng, RandomBitmap(rng)));
        Region* dst = rd.get();
        const Region* s1 = ra.get();
        const Region* s2 = rb.get();
        switch (alias) {
          case Alias::None: break;
          case Alias::ResultIsFirst: dst = ra.get(); break;
          case Alias::ResultIsSecond: dst = rb.get(); break;
          case Alias::SameSources: s2 = s1; break;
          case Alias::AllSame: dst = ra.get(); s2 = s1; break;
        }
        SCOPED_TRACE(testing::Message() << op.name << " alias " << static_cast<int>(alias) << " seed " << seed);
        ASSERT_TRUE(op.op(dst, s1, s2));
        ASSERT_TRUE(Holds(dst, a.Combine(b, op.pixel)));
        if (s1 != dst) {
          EXPECT_EQ(FromRegion(s1).px, a.px) << "first source changed";
        }
        if (s2 != dst) {
          EXPECT_EQ(FromRegion(s2).px, b.px) << "second source changed";
        }
      }
    }
  }
}

TEST(RegionSetOps, InverseMatchesTheOracle) {
  for (int seed = 0; seed < 300; seed++) {
    std::mt19937 rng(seed);
    Bitmap a = RandomBitmap(rng);
    Box box = RandomBox(rng, 64);
    ScopedRegion ra(RandomRegionOf(rng, a)), rd(RandomRegionOf(rng, RandomBitmap(rng)));
    Bitmap want = BitmapOf({box}).Combine(a, [](bool inBox, bool inA) { return inBox && !inA; });
    SCOPED_TRACE(testing::Message() << "seed " << seed << " box " << BoxText(box));
    // Into another record, into the source, and with the box being the
    // result's own extents.
    ASSERT_TRUE(miInverse(rd.get(), ra.get(), &box));
    ASSERT_TRUE(Holds(rd.get(), want));
    ScopedRegion alias(RandomRegionOf(rng, a));
    ASSERT_TRUE(miInverse(alias.get(), alias.get(), &box));
    ASSERT_TRUE(Holds(alias.get(), want));
    ScopedRegion self(MakeRegion(CanonicalBoxes(a)));
    if (!miRegionNil(self.get())) {
      Bitmap selfWant = BitmapOf({self.r.extents}).Combine(a, [](bool inBox, bool inA) { return inBox && !inA; });
      ASSERT_TRUE(miInverse(self.get(), self.get(), &self.r.extents));
      ASSERT_TRUE(Holds(self.get(), selfWant));
    }
  }
}

TEST(RegionSetOps, UnionOfAbuttingBoxesMergesWithoutOverlap) {
  struct Case {
    Box a, b;
    Box want;
    bool overlap;
  } cases[] = {
      {B(0, 0, 10, 10), B(10, 0, 20, 10), B(0, 0, 20, 10), false},  // side by side
      {B(0, 0, 10, 10), B(5, 0, 20, 10), B(0, 0, 20, 10), true},    // overlapping columns
      {B(0, 0, 10, 10), B(0, 10, 10, 20), B(0, 0, 10, 20), false},  // stacked: bands coalesce
  };
  for (const Case& c : cases) {
    ScopedRegion a(MakeRegion({c.a})), b(MakeRegion({c.b})), d;
    bool overlap = false;
    ASSERT_TRUE(miRegionOp(d.get(), a.get(), b.get(), miUnionO, true, true, &overlap));
    miSetExtents(d.get());
    EXPECT_EQ(overlap, c.overlap) << BoxText(c.a) << " + " << BoxText(c.b);
    ScopedRegion u;
    ASSERT_TRUE(miUnion(u.get(), a.get(), b.get()));
    EXPECT_EQ(u.r.data, nullptr);
    EXPECT_TRUE(SameBox(u.r.extents, c.want)) << BoxText(u.r.extents);
  }
}

TEST(RegionSetOps, EmptyIntersectionCollapsesAtTheResultsCorner) {
  // Disjoint extents: the easy case.
  ScopedRegion a(RegionOf({B(0, 0, 10, 10)})), b(RegionOf({B(20, 20, 30, 30)}));
  ScopedRegion d(MakeRegion({B(5, 7, 40, 40), B(5, 41, 9, 45)}));
  ASSERT_TRUE(miIntersect(d.get(), a.get(), b.get()));
  EXPECT_EQ(d.r.data, &miEmptyData);
  EXPECT_TRUE(SameBox(d.r.extents, B(5, 7, 5, 7)));
  // Overlapping extents, no shared pixel: through the banded sweep.
  ScopedRegion c(RegionOf({B(0, 0, 10, 10), B(20, 20, 30, 30)})), e(RegionOf({B(20, 0, 30, 10), B(0, 20, 10, 30)}));
  ScopedRegion f(MakeRegion({B(-3, 4, 8, 9)}));
  ASSERT_TRUE(miIntersect(f.get(), c.get(), e.get()));
  EXPECT_EQ(f.r.data, &miEmptyData);
  EXPECT_TRUE(SameBox(f.r.extents, B(-3, 4, -3, 4)));
}

TEST(RegionSetOps, OneRecordAsEverySource) {
  ScopedRegion r(RegionOf({B(0, 0, 10, 10), B(20, 5, 30, 30)}));
  Bitmap bm = FromRegion(r.get());
  ASSERT_TRUE(miUnion(r.get(), r.get(), r.get()));
  EXPECT_TRUE(Holds(r.get(), bm));
  ASSERT_TRUE(miIntersect(r.get(), r.get(), r.get()));
  EXPECT_TRUE(Holds(r.get(), bm));
  ASSERT_TRUE(miSubtract(r.get(), r.get(), r.get()));
  EXPECT_EQ(r.r.data, &miEmptyData);
  EXPECT_TRUE(SameBox(r.r.extents, B(0, 0, 0, 0)));
}

TEST(RegionSetOps, OwnedSingleBoxSourceIsReadBeforeItIsOverwritten) {
  // A one-box list in an owned array (as a hand-filled region may hold)
  // used as both result and source.
  ScopedRegion r(MakeRegion({B(0, 0, 20, 20)}, /*owned=*/true));
  ScopedRegion s(RegionOf({B(5, 5, 10, 10), B(12, 0, 14, 30)}));
  Bitmap want = FromRegion(r.get()).Combine(FromRegion(s.get()), [](bool a, bool b) { return a && !b; });
  ASSERT_TRUE(miRegionOp(r.get(), r.get(), s.get(), miSubtractO, true, false, nullptr));
  miSetExtents(r.get());
  EXPECT_TRUE(Holds(r.get(), want));
}

// ---- Growth and shrinking ----------------------------------------------------

TEST(RegionStorage, GrowthDoublesTo500ThenSteps250) {
  struct Case {
    int numRects, n, wantSize;
  } cases[] = {{1, 1, 2}, {2, 1, 4}, {499, 1, 998}, {500, 1, 1000}, {501, 1, 751}, {600, 1, 850}, {10, 7, 17}};
  for (const Case& c : cases) {
    ScopedRegion r(MakeRegion({}, true, c.numRects - 1));
    r.r.data->numRects = c.numRects;
    for (int i = 0; i < c.numRects; i++) miRegionBoxes(r.r.data)[i] = B(2 * i, 0, 2 * i + 1, 1);
    ASSERT_TRUE(miRectAlloc(r.get(), c.n));
    EXPECT_EQ(r.r.data->size, c.wantSize) << c.numRects << " + " << c.n;
    EXPECT_EQ(r.r.data->numRects, c.numRects);
    EXPECT_TRUE(SameBox(miRegionBoxes(r.r.data)[c.numRects - 1], B(2 * c.numRects - 2, 0, 2 * c.numRects - 1, 1)));
  }
}

TEST(RegionStorage, GrowthFromOneBoxAndSharedHeaders) {
  ScopedRegion one(MakeRegion({B(1, 2, 3, 4)}));
  ASSERT_TRUE(miRectAlloc(one.get(), 5));
  EXPECT_EQ(one.r.data->size, 6);
  EXPECT_EQ(one.r.data->numRects, 1);
  EXPECT_TRUE(SameBox(miRegionBoxes(one.r.data)[0], B(1, 2, 3, 4)));
  ScopedRegion empty;
  ASSERT_TRUE(miRectAlloc(empty.get(), 5));
  EXPECT_EQ(empty.r.data->size, 5);
  EXPECT_EQ(empty.r.data->numRects, 0);
}

// Intersecting two stripe lists of `stripes` boxes each that share 10 boxes:
// the result array is sized at twice the larger count up front.
TEST(RegionStorage, ResultsShrinkOnlyAbove50SlotsLessThanHalfUsed) {
  struct Case {
    int stripes, wantSize;
  } cases[] = {{60, 10}, {20, 40}};
  for (const Case& c : cases) {
    std::vector<Box> a, b;
    for (int i = 0; i < c.stripes; i++) a.push_back(B(0, 2 * i, 10, 2 * i + 1));
    for (int i = 0; i < c.stripes; i++) b.push_back(B(i < 10 ? 5 : 20, 2 * i, i < 10 ? 15 : 30, 2 * i + 1));
    ScopedRegion ra(MakeRegion(a)), rb(MakeRegion(b)), d;
    ASSERT_TRUE(miIntersect(d.get(), ra.get(), rb.get()));
    EXPECT_EQ(d.r.data->numRects, 10);
    EXPECT_EQ(d.r.data->size, c.wantSize) << c.stripes << " stripes";
  }
}

// ---- Records ------------------------------------------------------------------

TEST(RegionRecords, CreateAndInitForms) {
  Box box = B(1, 2, 3, 4);
  Region* one = miRegionCreate(&box, 0);
  EXPECT_EQ(one->data, nullptr);
  EXPECT_TRUE(SameBox(one->extents, box));
  miRegionDestroy(one);

  Region* sized = miRegionCreate(nullptr, 16);
  ASSERT_NE(sized->data, nullptr);
  EXPECT_EQ(sized->data->size, 16);
  EXPECT_EQ(sized->data->numRects, 0);
  EXPECT_FALSE(miRegionNotEmpty(sized));
  EXPECT_TRUE(SameBox(sized->extents, miEmptyBox));
  miRegionDestroy(sized);

  Region local;
  miRegionInit(&local, nullptr, 1);
  EXPECT_EQ(local.data, &miEmptyData);
  miRegionInit(&local, nullptr, 0);
  EXPECT_EQ(local.data, &miEmptyData);
  miRegionUninit(&local);
  miRegionDestroy(nullptr);
}

TEST(RegionRecords, AnEmptyBoxGivesAnEmptyRegion) {
  // A box without pixels would otherwise be a "one-box" region holding
  // nothing, which every later operation would carry as a real box.
  for (Box box : {B(5, 0, 5, 10), B(0, 5, 10, 5), B(9, 3, 2, 8)}) {
    Region r;
    miRegionInit(&r, &box, 0);
    EXPECT_EQ(r.data, &miEmptyData) << BoxText(box);
    EXPECT_FALSE(miRegionNotEmpty(&r));
    EXPECT_TRUE(SameBox(r.extents, B(box.x1, box.y1, box.x1, box.y1)));
    ScopedRegion other(RegionOf({B(20, 0, 30, 10)})), u;
    ASSERT_TRUE(miUnion(u.get(), &r, other.get()));
    EXPECT_TRUE(Holds(u.get(), BitmapOf({B(20, 0, 30, 10)})));
    ScopedRegion inv;
    ASSERT_TRUE(miInverse(inv.get(), other.get(), &box));
    EXPECT_EQ(inv.r.data, &miEmptyData);
    // Also where the box lies within a region's extents, between its boxes.
    ScopedRegion around(RegionOf({B(0, 0, 1, 10), B(12, 0, 30, 10)})), inside;
    ASSERT_TRUE(miInverse(inside.get(), around.get(), &box));
    EXPECT_EQ(inside.r.data, &miEmptyData) << BoxText(box);
    EXPECT_FALSE(miRegionNotEmpty(inside.get())) << BoxText(box);
  }
}

TEST(RegionRecords, CopyResetEmptyEqual) {
  ScopedRegion src(RegionOf({B(0, 0, 10, 10), B(20, 5, 30, 30)}));
  ScopedRegion dst(MakeRegion({B(1, 1, 2, 2)}));
  ASSERT_TRUE(miRegionCopy(dst.get(), src.get()));
  EXPECT_TRUE(miRegionEqual(dst.get(), src.get()));
  EXPECT_NE(dst.r.data, src.r.data);
  EXPECT_TRUE(miRegionCopy(dst.get(), dst.get()));

  // Copying an owned array without boxes gives the shared empty header.
  ScopedRegion ownedEmpty(MakeRegion({}, true, 3, B(4, 4, 4, 4)));
  ASSERT_TRUE(miRegionCopy(dst.get(), ownedEmpty.get()));
  EXPECT_EQ(dst.r.data, &miEmptyData);
  EXPECT_TRUE(SameBox(dst.r.extents, B(4, 4, 4, 4)));

  Box box = B(3, 4, 5, 6);
  miRegionReset(src.get(), &box);
  EXPECT_EQ(src.r.data, nullptr);
  EXPECT_TRUE(SameBox(src.r.extents, box));
  miRegionReset(src.get(), &src.r.extents);
  EXPECT_TRUE(SameBox(src.r.extents, box));
  EXPECT_TRUE(miRegionNotEmpty(src.get()));
  EXPECT_EQ(miRegionExtents(src.get()), &src.r.extents);

  miRegionEmpty(src.get());
  EXPECT_EQ(src.r.data, &miEmptyData);
  EXPECT_TRUE(SameBox(src.r.extents, B(3, 4, 3, 4)));
  EXPECT_FALSE(miRegionNotEmpty(src.get()));

  ScopedRegion x(RegionOf({B(0, 0, 10, 10), B(0, 10, 5, 20)})), y(RegionOf({B(0, 0, 10, 10), B(0, 10, 6, 20)}));
  EXPECT_FALSE(miRegionEqual(x.get(), y.get()));
  ScopedRegion z(RegionOf({B(0, 0, 10, 10), B(0, 10, 5, 20)}));
  EXPECT_TRUE(miRegionEqual(x.get(), z.get()));
}

TEST(RegionRecords, DataCopySizesTheArrayWithoutCopyingBoxes) {
  ScopedRegion src(RegionOf({B(0, 0, 10, 10), B(20, 5, 30, 30), B(0, 40, 1, 41)}));
  ScopedRegion dst(MakeRegion({B(1, 1, 2, 2)}));
  ASSERT_TRUE(miRegionDataCopy(dst.get(), src.get()));
  ASSERT_NE(dst.r.data, nullptr);
  EXPECT_GE(dst.r.data->size, src.r.data->numRects);
  EXPECT_EQ(dst.r.data->numRects, src.r.data->numRects);
  // A dst that already has an array, or a src without one: nothing to do.
  RegionData* before = dst.r.data;
  EXPECT_TRUE(miRegionDataCopy(dst.get(), src.get()));
  EXPECT_EQ(dst.r.data, before);
  ScopedRegion oneBox(MakeRegion({B(1, 1, 2, 2)})), single(MakeRegion({B(5, 5, 6, 6)}));
  EXPECT_TRUE(miRegionDataCopy(oneBox.get(), single.get()));
  EXPECT_EQ(oneBox.r.data, nullptr);
}

// ---- Translation ----------------------------------------------------------------

namespace {

// The oracle's view of a translation: pixels move, and those that leave the
// plane of 16-bit edges (pixels -32768 to 32766) are gone.
Bitmap TranslatedOracle(const Bitmap& bm, long dx, long dy) {
  Bitmap m = bm.Moved(dx, dy);
  for (long y = m.oy; y < m.oy + m.h; y++)
    for (long x = m.ox; x < m.ox + m.w; x++)
      if (x < SHRT_MIN || x > SHRT_MAX - 1 || y < SHRT_MIN || y > SHRT_MAX - 1) m.Set(x, y, false);
  return m;
}

}  // namespace

TEST(RegionTranslate, RandomShiftsMatchTheOracleUpToThePlanesEdges) {
  // Shifts that keep the region inside, push it across either edge, or far
  // beyond (where a narrow integer sum would overflow).
  const long kTargets[] = {0, 3, -7, SHRT_MAX - 20, SHRT_MAX - 48, SHRT_MAX - 63, SHRT_MAX + 16L,
                           SHRT_MIN + 10, SHRT_MIN + 40, SHRT_MIN - 48L, INT_MAX, INT_MIN, 40000, -40000};
  for (int seed = 0; seed < 300; seed++) {
    std::mt19937 rng(seed);
    Bitmap a = RandomBitmap(rng);
    ScopedRegion r(RandomRegionOf(rng, a));
    long dx = kTargets[Rand(rng, 0, std::size(kTargets) - 1)];
    long dy = kTargets[Rand(rng, 0, std::size(kTargets) - 1)];
    if (dx != INT_MAX && dx != INT_MIN) dx += Rand(rng, -3, 3);
    if (dy != INT_MAX && dy != INT_MIN) dy += Rand(rng, -3, 3);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " dx " << dx << " dy " << dy);
    miTranslateRegion(r.get(), static_cast<int>(dx), static_cast<int>(dy));
    ASSERT_TRUE(Holds(r.get(), TranslatedOracle(a, dx, dy)));
  }
}

TEST(RegionTranslate, AtThePlanesLimits) {
  struct Case {
    const char* what;
    std::vector<Box> boxes;
    int dx, dy;
    std::vector<Box> want;  // empty: an empty region
  } cases[] = {
      {"inside: only shifted", {B(0, 0, 10, 10), B(0, 20, 5, 30)}, 100, -50, {B(100, -50, 110, -40), B(100, -30, 105, -20)}},
      {"to the very edge", {B(0, 0, 10, 10)}, SHRT_MAX - 10, SHRT_MIN, {B(SHRT_MAX - 10, SHRT_MIN, SHRT_MAX, SHRT_MIN + 10)}},
      {"right edge clamped", {B(0, 0, 10, 10)}, SHRT_MAX - 5, 0, {B(SHRT_MAX - 5, 0, SHRT_MAX, 10)}},
      {"left edge clamped", {B(0, 0, 10, 10)}, SHRT_MIN - 5, 0, {B(SHRT_MIN, 0, SHRT_MIN + 5, 10)}},
      {"top and bottom clamped", {B(0, 0, 10, 10), B(0, 20, 10, 30)}, 0, SHRT_MAX - 25, {B(0, SHRT_MAX - 25, 10, SHRT_MAX - 15), B(0, SHRT_MAX - 5, 10, SHRT_MAX)}},
      {"wholly out to the right", {B(0, 0, 10, 10)}, 40000, 0, {}},
      {"wholly out upwards", {B(0, 0, 10, 10)}, 0, -40000, {}},
      {"left edge lands on 32767", {B(0, 0, 10, 10)}, SHRT_MAX, 0, {}},
      {"right edge lands on -32768", {B(0, 0, 10, 10)}, SHRT_MIN - 10, 0, {}},
      {"one of two boxes leaves", {B(0, 0, 10, 10), B(100, 0, 110, 10)}, SHRT_MAX - 50, 0, {B(SHRT_MAX - 50, 0, SHRT_MAX - 40, 10)}},
      {"one box clamps", {B(0, 0, 10, 10), B(100, 0, 110, 10)}, SHRT_MAX - 105, 0, {B(SHRT_MAX - 105, 0, SHRT_MAX - 95, 10), B(SHRT_MAX - 5, 0, SHRT_MAX, 10)}},
      {"box whose left edge lands on 32767 is dropped", {B(0, 0, 10, 10), B(20, 0, 30, 10)}, SHRT_MAX - 20, 0, {B(SHRT_MAX - 20, 0, SHRT_MAX - 10, 10)}},
      {"clamping makes bands equal: they merge", {B(0, 0, 10, 10), B(5, 10, 10, 20)}, SHRT_MIN - 6, 0, {B(SHRT_MIN, 0, SHRT_MIN + 4, 20)}},
      {"int limits", {B(0, 0, 10, 10), B(0, 20, 5, 30)}, INT_MAX, INT_MIN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRegion r(MakeRegion(c.boxes));
    miTranslateRegion(r.get(), c.dx, c.dy);
    ASSERT_TRUE(ValidForm(r.get()));
    int n = miRegionNil(r.get()) ? 0 : miRegionNumRects(r.get());
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << BoxesText(miRegionRects(r.get()), n);
    for (int i = 0; i < n; i++) EXPECT_TRUE(SameBox(miRegionRects(r.get())[i], c.want[i])) << i;
    if (c.want.empty()) {
      EXPECT_EQ(r.r.data, &miEmptyData);
    }
  }
}

TEST(RegionTranslate, EmptyRegionCollapsesAtTheClampedCorner) {
  ScopedRegion r(MakeRegion({B(0, 0, 10, 10)}));
  miTranslateRegion(r.get(), 40000, -5);
  EXPECT_EQ(r.r.data, &miEmptyData);
  EXPECT_TRUE(SameBox(r.r.extents, B(SHRT_MAX, -5, SHRT_MAX, -5)));
}

// ---- Box and point tests -----------------------------------------------------------

TEST(RegionRectIn, RandomBoxesMatchTheOracle) {
  for (int seed = 0; seed < 400; seed++) {
    std::mt19937 rng(seed);
    Bitmap a = RandomBitmap(rng);
    ScopedRegion r(RandomRegionOf(rng, a));
    for (int k = 0; k < 8; k++) {
      Box box = RandomBox(rng, k < 4 ? 8 : 40);
      long inside = BitmapOf({box}).Combine(a, [](bool p, bool q) { return p && q; }).Count();
      long area = static_cast<long>(box.x2 - box.x1) * (box.y2 - box.y1);
      int want = inside == 0 ? rgnOUT : inside == area ? rgnIN : rgnPART;
      ASSERT_EQ(miRectIn(r.get(), &box), want) << "seed " << seed << " box " << BoxText(box);
    }
  }
}

TEST(RegionRectIn, EdgesBandsAndHalves) {
  ScopedRegion r(RegionOf({B(0, 0, 10, 10), B(0, 10, 20, 20)}));
  Box touching = B(10, 0, 15, 10);  // meets the region only along an edge
  EXPECT_EQ(miRectIn(r.get(), &touching), rgnOUT);
  Box acrossBands = B(2, 5, 8, 15);  // covered by two bands that meet
  EXPECT_EQ(miRectIn(r.get(), &acrossBands), rgnIN);
  Box half = B(5, 0, 15, 5);
  EXPECT_EQ(miRectIn(r.get(), &half), rgnPART);
  ScopedRegion empty;
  EXPECT_EQ(miRectIn(empty.get(), &half), rgnOUT);
}

TEST(RegionPointIn, EveryPixelMatchesTheOracle) {
  for (int seed = 0; seed < 100; seed++) {
    std::mt19937 rng(seed);
    Bitmap a = RandomBitmap(rng);
    ScopedRegion r(RandomRegionOf(rng, a));
    for (int y = -17; y < 49; y++) {
      for (int x = -17; x < 49; x++) {
        Box box = B(0, 0, 0, 0);
        bool in = miPointInRegion(r.get(), x, y, &box);
        ASSERT_EQ(in, a.Get(x, y)) << "seed " << seed << " at " << x << "," << y;
        if (in) {
          EXPECT_TRUE(x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2);
        }
      }
    }
  }
}

// ---- Shortcuts, forms and the plane's limits ----------------------------------------

namespace {

// Stripes one pixel wide every `step` pixels, across or down the window:
// crossing them makes results far larger than the sources, so the result
// array has to grow inside the sweep.
Bitmap Stripes(bool vertical, int step, int offset) {
  Bitmap bm;
  for (int i = -16 + offset; i < 48; i += step) {
    if (vertical)
      bm.Paint(i, -12, i + 1, 44, [](bool) { return true; });
    else
      bm.Paint(-12, i, 44, i + 1, [](bool) { return true; });
  }
  return bm;
}

// The pixels of bm where keep(x, y) holds.
template <typename F>
Bitmap Where(Bitmap bm, F keep) {
  for (long y = bm.oy; y < bm.oy + bm.h; y++)
    for (long x = bm.ox; x < bm.ox + bm.w; x++)
      if (!keep(x, y)) bm.Set(x, y, false);
  return bm;
}

// Two pixel sets of a kind that reaches one of the set operations'
// shortcuts (or the general sweep), in either order.
std::pair<Bitmap, Bitmap> PairOfKind(std::mt19937& rng, int kind) {
  Bitmap a = RandomBitmap(rng), b = RandomBitmap(rng);
  const int cut = Rand(rng, -8, 40);
  const int gap = Rand(rng, 0, 1) ? 0 : Rand(rng, 1, 4);  // 0: they meet
  std::pair<Bitmap, Bitmap> pair;
  switch (kind) {
    case 0:  // anything
      pair = {a, b};
      break;
    case 1:  // one box
      pair = {a, BitmapOf({RandomBox(rng)})};
      break;
    case 2:  // one wholly above the other, apart or meeting
      pair = {Where(a, [&](long, long y) { return y < cut; }), Where(b, [&](long, long y) { return y >= cut + gap; })};
      break;
    case 3:  // side by side, apart or meeting
      pair = {Where(a, [&](long x, long) { return x < cut; }), Where(b, [&](long x, long) { return x >= cut + gap; })};
      break;
    case 4: {  // one box holding the other's pixels
      Box box = RandomBox(rng, 48);
      pair = {BitmapOf({box}), Where(b, [&](long x, long y) { return x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2; })};
      break;
    }
    case 5:  // nothing
      pair = {a, Bitmap()};
      break;
    case 7: {  // two grids of squares, the second offset: long bands whose boxes alternate between the sources
      const int period = Rand(rng, 2, 7), side = Rand(rng, 1, period), offset = Rand(rng, 0, period);
      auto grid = [&](int from) {
        Bitmap bm;
        for (int y = from - 16; y + side <= 48; y += period)
          for (int x = from - 16; x + side <= 48; x += period) bm.Fill(B(x, y, x + side, y + side));
        return bm;
      };
      pair = {grid(0), grid(offset)};
      break;
    }
    default: {  // two boxes sharing only an edge, beside or below
      Box box = RandomBox(rng, 16);
      Box next = box;
      if (Rand(rng, 0, 1)) {
        next.x1 = box.x2;
        next.x2 = static_cast<int16_t>(std::min(box.x2 + Rand(rng, 1, 16), 48));
      } else {
        next.y1 = box.y2;
        next.y2 = static_cast<int16_t>(std::min(box.y2 + Rand(rng, 1, 16), 48));
      }
      pair = {BitmapOf({box}), next.x1 < next.x2 && next.y1 < next.y2 ? BitmapOf({next}) : Bitmap()};
      break;
    }
  }
  if (Rand(rng, 0, 1)) std::swap(pair.first, pair.second);
  return pair;
}
constexpr int kPairKinds = 8;

// Moves a region's boxes (and its collapsed corner, when empty) by dx, dy.
void ShiftBoxes(Region* r, int dx, int dy) {
  auto shift = [&](Box& b) {
    b = B(b.x1 + dx, b.y1 + dy, b.x2 + dx, b.y2 + dy);
  };
  shift(r->extents);
  if (r->data)
    for (int i = 0; i < r->data->numRects; i++) shift(miRegionBoxes(r->data)[i]);
}

long PixelsIn(const Bitmap& bm, const Box& box) {
  long n = 0;
  for (long y = box.y1; y < box.y2; y++)
    for (long x = box.x1; x < box.x2; x++) n += bm.Get(x, y);
  return n;
}

}  // namespace

// Every operation on pairs that reach each shortcut, in every form a region
// takes, at the middle of the plane and against its 16-bit limits (where
// pixels run from -32768 to 32766).
TEST(RegionSetOps, ShortcutsFormsAndThePlanesLimitsMatchTheOracle) {
  const std::pair<int, int> kShifts[] = {{0, 0}, {32719, 32719}, {-32752, -32752}, {32719, -32752}};
  for (auto [dx, dy] : kShifts) {
    for (int kind = 0; kind < kPairKinds; kind++) {
      for (int seed = 0; seed < 20; seed++) {
        std::mt19937 rng(seed * 7 + kind * 1009 + dx);
        auto [a0, b0] = PairOfKind(rng, kind);
        const Bitmap a = a0.Moved(dx, dy), b = b0.Moved(dx, dy);
        SCOPED_TRACE(testing::Message() << "shift " << dx << "," << dy << " kind " << kind << " seed " << seed);
        auto regionOf = [&](const Bitmap& bm) {
          Region r = RandomRegionOf(rng, bm.Moved(-dx, -dy));
          ShiftBoxes(&r, dx, dy);
          return r;
        };
        for (const SetOpCase& op : kSetOps) {
          for (Alias alias : {Alias::None, Alias::ResultIsFirst, Alias::ResultIsSecond}) {
            ScopedRegion ra(regionOf(a)), rb(regionOf(b)), rd(regionOf(RandomBitmap(rng).Moved(dx, dy)));
            Region* dst = alias == Alias::ResultIsFirst ? ra.get() : alias == Alias::ResultIsSecond ? rb.get() : rd.get();
            SCOPED_TRACE(testing::Message() << op.name << " alias " << static_cast<int>(alias));
            ASSERT_TRUE(op.op(dst, ra.get(), rb.get()));
            ASSERT_TRUE(Holds(dst, a.Combine(b, op.pixel)));
            if (dst != ra.get()) {
              ASSERT_EQ(FromRegion(ra.get(), a).px, a.px) << "first source changed";
            }
            if (dst != rb.get()) {
              ASSERT_EQ(FromRegion(rb.get(), b).px, b.px) << "second source changed";
            }
          }
        }
        ScopedRegion ra(regionOf(a)), rb(regionOf(b));
        // Inverse within a box, and where boxes fall against the region.
        Box box = RandomBox(rng, 64);
        box = B(box.x1 + dx, box.y1 + dy, box.x2 + dx, box.y2 + dy);
        auto inBox = [&](long x, long y) { return x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2; };
        ScopedRegion inverse;
        ASSERT_TRUE(miInverse(inverse.get(), ra.get(), &box));
        ASSERT_TRUE(Holds(inverse.get(), Where(a.Combine(a, [](bool p, bool) { return !p; }), inBox)));
        const long inside = PixelsIn(a, box);
        const long area = static_cast<long>(box.x2 - box.x1) * (box.y2 - box.y1);
        EXPECT_EQ(miRectIn(ra.get(), &box), inside == 0 ? rgnOUT : inside == area ? rgnIN : rgnPART) << BoxText(box);
        // Both lists' boxes shuffled together validate to the union.
        std::vector<Box> mixed = CanonicalBoxes(a), more = CanonicalBoxes(b);
        mixed.insert(mixed.end(), more.begin(), more.end());
        if (!mixed.empty()) {
          std::shuffle(mixed.begin(), mixed.end(), rng);
          ScopedRegion v(MakeRegion(mixed, true));
          v.r.extents.x2 = v.r.extents.x1;  // marks the list unvalidated
          bool overlap;
          ASSERT_TRUE(miRegionValidate(v.get(), &overlap));
          ASSERT_TRUE(Holds(v.get(), a.Combine(b, [](bool p, bool q) { return p || q; })));
        }
        // Translation back toward the middle and out again.
        miTranslateRegion(ra.get(), -dx, -dy);
        ASSERT_TRUE(Holds(ra.get(), a.Moved(-dx, -dy)));
        miTranslateRegion(ra.get(), dx, dy);
        ASSERT_TRUE(Holds(ra.get(), a));
      }
    }
  }
}

// Every shortcut of the set operations gives what the band sweep itself
// gives (run through a band procedure of the caller's own, which takes no
// shortcut): the same boxes in the same form, the same extents, and an empty
// result collapsed at the same corner where the sweep's would be. Pairs of every kind, and pairs of
// distinct records holding the same boxes; into a fresh record and into
// each source.
TEST(RegionSetOps, ShortcutsGiveWhatTheSweepGives) {
  struct General {
    OverlapProc proc;
    bool non1, non2;
  };
  static const General kGeneral[] = {
      {[](Region* d, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2, bool* o) {
         return miUnionO(d, r1, r1End, r2, r2End, y1, y2, o);
       },
       true, true},
      {[](Region* d, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2, bool* o) {
         return miIntersectO(d, r1, r1End, r2, r2End, y1, y2, o);
       },
       false, false},
      {[](Region* d, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2, bool* o) {
         return miSubtractO(d, r1, r1End, r2, r2End, y1, y2, o);
       },
       true, false},
  };
  for (int kind = 0; kind <= kPairKinds; kind++) {
    for (int seed = 0; seed < 60; seed++) {
      std::mt19937 rng(seed * 131 + kind);
      std::pair<Bitmap, Bitmap> pair;
      if (kind < kPairKinds) {
        pair = PairOfKind(rng, kind);
      } else {
        // The same pixels twice (now and then one box, or nothing), or two
        // lists alike in extents and length but for one box.
        const int shape = Rand(rng, 0, 6);
        const Bitmap a = shape == 0 ? Bitmap() : shape == 1 ? BitmapOf({RandomBox(rng)}) : RandomBitmap(rng);
        pair = {a, a};
        if (shape == 6) {
          const int x = Rand(rng, -16, 20), y = Rand(rng, -16, 20), w = Rand(rng, 1, 5), shift = Rand(rng, 1, 3);
          auto alike = [&](int moved) {
            return BitmapOf({B(x, y, x + 4, y + 2), B(x + 10, y, x + 24, y + 2), B(x + moved, y + 5, x + moved + w, y + 7),
                             B(x + 2, y + 9, x + 24, y + 11)});
          };
          pair = {alike(0), alike(shift)};
        }
      }
      for (int opIndex = 0; opIndex < 3; opIndex++) {
        for (Alias alias : {Alias::None, Alias::ResultIsFirst, Alias::ResultIsSecond}) {
          SCOPED_TRACE(testing::Message() << kSetOps[opIndex].name << " kind " << kind << " seed " << seed << " alias "
                                          << static_cast<int>(alias));
          // Two sets of records in the same forms: one for the operation,
          // one for the sweep.
          const std::mt19937 forms = rng;
          std::mt19937 formsOp = forms, formsSweep = forms;
          ScopedRegion oa(RandomRegionOf(formsOp, pair.first)), ob(RandomRegionOf(formsOp, pair.second));
          ScopedRegion od(RandomRegionOf(formsOp, RandomBitmap(formsOp)));
          ScopedRegion sa(RandomRegionOf(formsSweep, pair.first)), sb(RandomRegionOf(formsSweep, pair.second));
          ScopedRegion sd(RandomRegionOf(formsSweep, RandomBitmap(formsSweep)));
          auto dst = [&](ScopedRegion& a, ScopedRegion& b, ScopedRegion& d) {
            return alias == Alias::ResultIsFirst ? a.get() : alias == Alias::ResultIsSecond ? b.get() : d.get();
          };
          Region* byOp = dst(oa, ob, od);
          Region* bySweep = dst(sa, sb, sd);
          ASSERT_TRUE(kSetOps[opIndex].op(byOp, oa.get(), ob.get()));
          const General& g = kGeneral[opIndex];
          ASSERT_TRUE(miRegionOp(bySweep, sa.get(), sb.get(), g.proc, g.non1, g.non2, nullptr));
          ASSERT_TRUE(ValidForm(byOp));
          EXPECT_EQ(byOp->data == nullptr, bySweep->data == nullptr) << "one-box form";
          ASSERT_EQ(miRegionNumRects(byOp), miRegionNumRects(bySweep));
          EXPECT_EQ(BoxesText(miRegionRects(byOp), miRegionNumRects(byOp)),
                    BoxesText(miRegionRects(bySweep), miRegionNumRects(bySweep)));
          // An empty result's corner: the shortcuts that copy an empty
          // source keep that source's corner, where the sweep collapses the
          // result's; a copy of the same pixels taken away collapses the
          // result's too.
          if (miRegionNumRects(byOp) > 0 || (kind == kPairKinds && pair.first.Count() > 0)) {
            EXPECT_EQ(BoxText(byOp->extents), BoxText(bySweep->extents));
          }
        }
      }
    }
  }
}

// The banded union notes an overlap exactly when the sources share a pixel.
TEST(RegionSetOps, BandedUnionNotesOverlapWhenTheSourcesSharePixels) {
  for (int seed = 0; seed < 300; seed++) {
    std::mt19937 rng(seed);
    Bitmap a = seed < 3 ? Stripes(true, 2 + seed, 0) : RandomBitmap(rng);
    Bitmap b = seed < 3 ? Stripes(false, 2 + seed, 1) : RandomBitmap(rng);
    ScopedRegion ra(RandomRegionOf(rng, a)), rb(RandomRegionOf(rng, b)), rd;
    bool overlap = false;
    ASSERT_TRUE(miRegionOp(rd.get(), ra.get(), rb.get(), miUnionO, true, true, &overlap));
    miSetExtents(rd.get());
    const Bitmap both = a.Combine(b, [](bool x, bool y) { return x && y; });
    EXPECT_EQ(overlap, both.Count() > 0) << "seed " << seed;
    ASSERT_TRUE(Holds(rd.get(), a.Combine(b, [](bool x, bool y) { return x || y; }))) << "seed " << seed;
  }
}

// A band procedure of the caller's own runs through the result record, and
// may grow it.
TEST(RegionSetOps, ForeignBandProceduresMatchTheOracle) {
  static const OverlapProc kForeign[] = {
      [](Region* d, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2, bool* o) {
        return miUnionO(d, r1, r1End, r2, r2End, y1, y2, o);
      },
      [](Region* d, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2, bool* o) {
        return miIntersectO(d, r1, r1End, r2, r2End, y1, y2, o);
      },
      [](Region* d, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2, bool* o) {
        return miSubtractO(d, r1, r1End, r2, r2End, y1, y2, o);
      },
  };
  const bool kAppend[][2] = {{true, true}, {false, false}, {true, false}};
  for (int opIndex = 0; opIndex < 3; opIndex++) {
    for (int seed = 0; seed < 60; seed++) {
      std::mt19937 rng(seed);
      Bitmap a = seed < 3 ? Stripes(true, 2 + seed, 0) : RandomBitmap(rng);
      Bitmap b = seed < 3 ? Stripes(false, 2 + seed, 1) : RandomBitmap(rng);
      ScopedRegion ra(RandomRegionOf(rng, a)), rb(RandomRegionOf(rng, b)), rd;
      SCOPED_TRACE(testing::Message() << kSetOps[opIndex].name << " seed " << seed);
      ASSERT_TRUE(miRegionOp(rd.get(), ra.get(), rb.get(), kForeign[opIndex], kAppend[opIndex][0], kAppend[opIndex][1], nullptr));
      ASSERT_TRUE(Holds(rd.get(), a.Combine(b, kSetOps[opIndex].pixel)));
    }
  }
}

// ---- Broken regions and allocation failures ---------------------------------------------

namespace {

Region Broken() { return {miEmptyBox, &miBrokenData}; }

bool IsBrokenWithEmptyBox(const Region* r) { return miRegionBroken(r) && SameBox(r->extents, miEmptyBox); }

}  // namespace

TEST(RegionBroken, OperationsOnBrokenSources) {
  struct Case {
    const char* what;
    std::function<bool(Region* d, Region* ok, Region* broken)> run;
    bool wantResult;
  } cases[] = {
      {"intersect broken first", [](Region* d, Region* ok, Region* b) { return miIntersect(d, b, ok); }, false},
      {"intersect broken second", [](Region* d, Region* ok, Region* b) { return miIntersect(d, ok, b); }, false},
      {"union broken first", [](Region* d, Region* ok, Region* b) { return miUnion(d, b, ok); }, false},
      {"union broken second", [](Region* d, Region* ok, Region* b) { return miUnion(d, ok, b); }, false},
      {"union broken twice", [](Region* d, Region*, Region* b) { return miUnion(d, b, b); }, false},
      {"subtract broken subtrahend", [](Region* d, Region* ok, Region* b) { return miSubtract(d, ok, b); }, false},
      {"subtract broken minuend", [](Region* d, Region* ok, Region* b) { return miSubtract(d, b, ok); }, true},
      {"inverse of broken", [](Region* d, Region*, Region* b) { Box box = B(0, 0, 5, 5); return miInverse(d, b, &box); }, false},
      {"banded sweep", [](Region* d, Region* ok, Region* b) { return miRegionOp(d, ok, b, miUnionO, true, true, nullptr); }, false},
      {"copy of broken", [](Region* d, Region*, Region* b) { return miRegionCopy(d, b); }, true},
      {"append broken", [](Region* d, Region*, Region* b) { return miRegionAppend(d, b); }, false},
  };
  for (const Case& c : cases) {
    ScopedRegion d(RegionOf({B(3, 4, 30, 40), B(0, 41, 2, 42)})), ok(RegionOf({B(0, 0, 10, 10), B(5, 10, 20, 20)}));
    Region broken = Broken();
    EXPECT_EQ(c.run(d.get(), ok.get(), &broken), c.wantResult) << c.what;
    EXPECT_TRUE(miRegionBroken(d.get())) << c.what;
    EXPECT_TRUE(Holds(ok.get(), BitmapOf({B(0, 0, 10, 10), B(5, 10, 20, 20)}))) << c.what;
  }
  // The nil-source case of intersection collapses the result's extents.
  ScopedRegion d(MakeRegion({B(3, 4, 30, 40)})), ok(MakeRegion({B(0, 0, 10, 10)}));
  Region broken = Broken();
  EXPECT_FALSE(miIntersect(d.get(), ok.get(), &broken));
  EXPECT_TRUE(SameBox(d.r.extents, B(3, 4, 3, 4)));
}

TEST(RegionBroken, QueriesAndInPlaceOperations) {
  Region broken = Broken();
  Box box = B(0, 0, 5, 5);
  EXPECT_TRUE(miRegionBroken(&broken));
  EXPECT_FALSE(miRegionNotEmpty(&broken));
  EXPECT_EQ(miRectIn(&broken, &box), rgnOUT);
  EXPECT_FALSE(miPointInRegion(&broken, 0, 0, &box));
  EXPECT_EQ(miFindMaxBand(&broken), 0);
  DDXPointRec pt = {0, 0}, outPt;
  int width = 5, outWidth;
  EXPECT_EQ(miClipSpans(&broken, &pt, &width, 1, &outPt, &outWidth, false), 0);
  bool overlap = true;
  EXPECT_FALSE(miRegionValidate(&broken, &overlap));
  EXPECT_FALSE(overlap);
  // Nothing to move, and it stays broken even when moved off the plane.
  miTranslateRegion(&broken, 40000, 0);
  EXPECT_TRUE(IsBrokenWithEmptyBox(&broken));
  EXPECT_FALSE(miRegionBreak(&broken));
  EXPECT_TRUE(IsBrokenWithEmptyBox(&broken));
}

TEST(RegionBroken, TheSharedBrokenRegionIsNeverWritten) {
  Region* r;
  {
    AllocFailures fail(0, true);
    r = miRegionCreate(nullptr, 0);
  }
  ASSERT_EQ(r, &miBrokenRegion);
  ScopedRegion src(RegionOf({B(0, 0, 10, 10), B(5, 10, 20, 20)}));
  Box box = B(1, 1, 4, 4);
  EXPECT_FALSE(miRegionCopy(r, src.get()));
  EXPECT_FALSE(miUnion(r, src.get(), src.get()));
  EXPECT_FALSE(miIntersect(r, src.get(), src.get()));
  EXPECT_FALSE(miSubtract(r, src.get(), src.get()));
  EXPECT_FALSE(miInverse(r, src.get(), &box));
  EXPECT_FALSE(miRegionAppend(r, src.get()));
  EXPECT_FALSE(miRectAlloc(r, 4));
  miRegionReset(r, &box);
  miRegionEmpty(r);
  miTranslateRegion(r, 5, 5);
  EXPECT_TRUE(IsBrokenWithEmptyBox(r));
  miRegionDestroy(r);
  EXPECT_TRUE(IsBrokenWithEmptyBox(&miBrokenRegion));
}

TEST(RegionBroken, FailedArrayOfCreateGivesAnEmptyRegion) {
  Region* r;
  {
    AllocFailures fail(1, false);  // the record succeeds, its array fails
    r = miRegionCreate(nullptr, 100);
  }
  ASSERT_NE(r, &miBrokenRegion);
  EXPECT_EQ(r->data, &miEmptyData);
  miRegionDestroy(r);
}

namespace {

// Runs `op` with the k-th allocation failing (alone, or with all after it)
// for every k until the operation no longer reaches the failure. A success
// must be the oracle's answer; a failure a broken result, and never a crash
// or a leak (the sanitizers watch).
void CheckUnderFailures(const char* what, const std::function<Region*(bool*)>& op, const Bitmap& want) {
  for (bool rest : {false, true}) {
    for (long k = 0;; k++) {
      bool ok;
      Region* result;
      bool reached;
      {
        AllocFailures fail(k, rest);
        result = op(&ok);
        reached = AllocFailures::Reached();
      }
      SCOPED_TRACE(testing::Message() << what << " failing allocation " << k << (rest ? " onwards" : ""));
      if (ok) {
        EXPECT_TRUE(Holds(result, want));
      } else {
        EXPECT_TRUE(miRegionBroken(result));
        EXPECT_TRUE(reached);
      }
      miRegionDestroy(result);
      if (!reached) break;
      ASSERT_LT(k, 1000);
    }
  }
}

}  // namespace


TEST(RegionBroken, AllocationFailuresGiveBrokenResults) {
  std::vector<std::pair<Bitmap, Bitmap>> inputs = {
      {Stripes(true, 3, 0), Stripes(false, 3, 1)},
      {Stripes(false, 2, 0), Stripes(true, 4, 1)},
      {Stripes(true, 2, 0), Stripes(true, 2, 1)},
  };
  for (int seed = 0; seed < 12; seed++) {
    std::mt19937 rng(seed);
    Bitmap a = RandomBitmap(rng);
    inputs.push_back({a, RandomBitmap(rng)});
  }
  std::mt19937 rng(7);
  for (const auto& [a, b] : inputs) {
    std::vector<Box> ba = CanonicalBoxes(a), bb = CanonicalBoxes(b);
    for (int k = 0; k < 3; k++) {
      const SetOpCase& op = kSetOps[k];
      CheckUnderFailures(
          op.name,
          [&](bool* ok) {
            Region rb;
            Region* d;
            {
              AllocFailures::Pause pause;
              rb = MakeRegion(bb);
              d = static_cast<Region*>(Xalloc(sizeof(Region)));
              *d = MakeRegion(ba);  // the result is the first source
            }
            *ok = op.op(d, d, &rb);
            miRegionUninit(&rb);
            return d;
          },
          a.Combine(b, op.pixel));
    }
    Box box = RandomBox(rng, 64);
    CheckUnderFailures(
        "inverse",
        [&](bool* ok) {
          Region ra;
          {
            AllocFailures::Pause pause;
            ra = MakeRegion(ba);
          }
          Region* d = miRegionCreate(nullptr, 0);
          *ok = miInverse(d, &ra, &box);
          miRegionUninit(&ra);
          return d;
        },
        BitmapOf({box}).Combine(a, [](bool p, bool q) { return p && !q; }));
    CheckUnderFailures(
        "copy",
        [&](bool* ok) {
          Region ra;
          {
            AllocFailures::Pause pause;
            ra = MakeRegion(ba);
          }
          Region* d = miRegionCreate(nullptr, 0);
          *ok = miRegionCopy(d, &ra);
          miRegionUninit(&ra);
          return d;
        },
        a);
    // Validation of the two lists' boxes shuffled together.
    std::vector<Box> mixed = ba;
    mixed.insert(mixed.end(), bb.begin(), bb.end());
    std::shuffle(mixed.begin(), mixed.end(), rng);
    if (mixed.empty()) continue;
    CheckUnderFailures(
        "validate",
        [&](bool* ok) {
          Region* d;
          {
            AllocFailures::Pause pause;
            d = static_cast<Region*>(Xalloc(sizeof(Region)));
            *d = MakeRegion(mixed, true);
          }
          d->extents.x2 = d->extents.x1;
          bool overlap;
          *ok = miRegionValidate(d, &overlap);
          return d;
        },
        a.Combine(b, [](bool p, bool q) { return p || q; }));
  }
}

// ---- Large regions ------------------------------------------------------------------

namespace {

// A window of 256 by 256 pixels: room for grids of hundreds of boxes,
// long bands (found by striding, not stepping) and results that outgrow
// any stack room and grow their arrays inside the sweep.
Bitmap LargeWindow() { return Bitmap(-16, -16, 256, 256); }

// Squares of `side` every `period` pixels from (fromX, fromY), cut to the
// window: the shape of clip lists of tiled windows.
Bitmap GridBitmap(int period, int side, int fromX, int fromY) {
  Bitmap bm = LargeWindow();
  for (int y = fromY; y + side <= 236; y += period)
    for (int x = fromX; x + side <= 236; x += period) bm.Fill(B(x, y, x + side, y + side));
  return bm;
}

Bitmap ScatteredBitmap(std::mt19937& rng, int count, int maxSide) {
  Bitmap bm = LargeWindow();
  for (int i = 0; i < count; i++) {
    int x = Rand(rng, -16, 230), y = Rand(rng, -16, 230);
    bm.Fill(B(x, y, std::min(x + Rand(rng, 1, maxSide), 240), std::min(y + Rand(rng, 1, maxSide), 240)));
  }
  return bm;
}

}  // namespace

// Each operation on large pairs of the kinds that matter for speed (grids
// whose bands all split against each other, as in the benchmarks), and the
// degenerate ones the fast paths take, matches the oracle box for box.
TEST(RegionSetOps, LargeRegionsMatchTheOracle) {
  struct Case {
    const char* what;
    std::function<std::pair<Bitmap, Bitmap>(std::mt19937&)> make;
  } cases[] = {
      {"grids offset by half a period", [](std::mt19937&) { return std::pair{GridBitmap(10, 6, 0, 0), GridBitmap(10, 6, 5, 5)}; }},
      {"grids of random period and offset",
       [](std::mt19937& rng) {
         const int period = Rand(rng, 3, 14), side = Rand(rng, 1, period);
         return std::pair{GridBitmap(period, side, Rand(rng, -8, 8), Rand(rng, -8, 8)),
                            GridBitmap(period + Rand(rng, 0, 1), Rand(rng, 1, period), Rand(rng, -8, 8), Rand(rng, -8, 8))};
       }},
      // Bands that split against each other into parts with the same spans,
      // which must coalesce again.
      {"grids offset down only", [](std::mt19937&) { return std::pair{GridBitmap(10, 6, 0, 0), GridBitmap(10, 6, 0, 3)}; }},
      {"grids that only touch", [](std::mt19937&) { return std::pair{GridBitmap(8, 4, 0, 0), GridBitmap(8, 4, 4, 4)}; }},
      {"a grid and the same grid", [](std::mt19937&) { return std::pair{GridBitmap(7, 3, 1, 1), GridBitmap(7, 3, 1, 1)}; }},
      {"scattered boxes",
       [](std::mt19937& rng) { return std::pair{ScatteredBitmap(rng, 200, 40), ScatteredBitmap(rng, 200, 12)}; }},
      {"a grid inside one box",
       [](std::mt19937& rng) {
         Bitmap box = LargeWindow();
         box.Fill(B(Rand(rng, -16, 0), Rand(rng, -16, 0), Rand(rng, 236, 240), Rand(rng, 236, 240)));
         return std::pair{box, GridBitmap(9, 5, 2, 2)};
       }},
      {"a grid and one box across it",
       [](std::mt19937& rng) {
         Bitmap box = LargeWindow();
         box.Fill(B(Rand(rng, -16, 110), Rand(rng, -16, 110), Rand(rng, 120, 240), Rand(rng, 120, 240)));
         return std::pair{GridBitmap(6, 4, 0, 0), box};
       }},
      {"a grid and nothing", [](std::mt19937&) { return std::pair{GridBitmap(5, 2, 3, 3), LargeWindow()}; }},
  };
  for (const Case& c : cases) {
    // Each pair in both orders (and, for the random kinds, two draws).
    for (int seed = 0; seed < 2; seed++) {
      std::mt19937 rng(seed);
      auto [a, b] = c.make(rng);
      if (seed == 1) std::swap(a, b);
      const std::vector<Box> ba = CanonicalBoxes(a), bb = CanonicalBoxes(b);
      for (const SetOpCase& op : kSetOps) {
        const std::vector<Box> want = CanonicalBoxes(a.Combine(b, op.pixel));
        // Into a fresh record, into one with a large array to reuse, and
        // into each source.
        for (int into = 0; into < 4; into++) {
          SCOPED_TRACE(testing::Message() << c.what << " seed " << seed << " " << op.name << " into " << into);
          ScopedRegion ra(MakeRegion(ba, false, seed * 7)), rb(MakeRegion(bb));
          ScopedRegion rd(into == 1 ? MakeRegion(ba, true, 3000) : MakeRegion({}));
          Region* dst = into == 2 ? ra.get() : into == 3 ? rb.get() : rd.get();
          ASSERT_TRUE(op.op(dst, ra.get(), rb.get()));
          ASSERT_TRUE(HoldsBoxes(dst, want));
          if (dst != ra.get()) {
            ASSERT_TRUE(HoldsBoxes(ra.get(), ba)) << "first source changed";
          }
          if (dst != rb.get()) {
            ASSERT_TRUE(HoldsBoxes(rb.get(), bb)) << "second source changed";
          }
        }
      }
      // Both lists' boxes shuffled together validate to the union; they
      // overlap exactly when the union has fewer pixels than the boxes.
      std::vector<Box> mixed = ba;
      mixed.insert(mixed.end(), bb.begin(), bb.end());
      if (mixed.empty()) continue;
      std::shuffle(mixed.begin(), mixed.end(), rng);
      long area = 0;
      for (const Box& box : mixed) area += static_cast<long>(box.x2 - box.x1) * (box.y2 - box.y1);
      const Bitmap both = a.Combine(b, [](bool p, bool q) { return p || q; });
      SCOPED_TRACE(testing::Message() << c.what << " seed " << seed << " validate");
      ScopedRegion v(MakeRegion(mixed, true));
      v.r.extents.x2 = v.r.extents.x1;
      bool overlap = false;
      ASSERT_TRUE(miRegionValidate(v.get(), &overlap));
      ASSERT_TRUE(HoldsBoxes(v.get(), CanonicalBoxes(both)));
      EXPECT_EQ(overlap, area > both.Count());
    }
  }
}
