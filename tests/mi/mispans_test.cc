// Span buffers and span groups: joined spans paint each pixel once, cut
// spans lose exactly the other colour's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "mi/mipoly.h"
#include "mi/mispans.h"
#include "os/os.h"
#include "support/ref_canvas.h"

namespace {

using hwtest::RefCanvas;

struct S {
  int x, y, w;
  bool operator==(const S&) const = default;
};

SpanList MakeList(const std::vector<S>& spans) {
  SpanList l;
  l.count = static_cast<int32_t>(spans.size());
  l.points = static_cast<DDXPointPtr>(Xalloc(static_cast<long>(std::max<size_t>(1, spans.size()) * sizeof(DDXPointRec))));
  l.widths = static_cast<int*>(Xalloc(static_cast<long>(std::max<size_t>(1, spans.size()) * sizeof(int))));
  for (size_t i = 0; i < spans.size(); ++i) {
    l.points[i] = {static_cast<int16_t>(spans[i].x), static_cast<int16_t>(spans[i].y)};
    l.widths[i] = spans[i].w;
  }
  return l;
}

// Records what FillSpans receives.
struct Recorder {
  RefCanvas canvas{32, 32};
  static std::vector<S>* sink;
  GCOps ops{};
  Recorder() {
    ops = *canvas.gc()->ops;
    ops.FillSpans = [](DrawablePtr, GCPtr, int n, DDXPointPtr p, int* w, int) {
      for (int i = 0; i < n; ++i) sink->push_back({p[i].x, p[i].y, w[i]});
    };
    canvas.gc()->ops = &ops;
  }
};
std::vector<S>* Recorder::sink;

std::vector<S> FillUnique(const std::vector<std::vector<S>>& lists) {
  Recorder rec;
  std::vector<S> got;
  Recorder::sink = &got;
  SpanGroup g;
  miInitSpanGroup(&g);
  for (auto& l : lists) {
    SpanList sl = MakeList(l);
    miAppendSpans(&g, nullptr, &sl);
  }
  miFillUniqueSpanGroup(rec.canvas.drawable(), rec.canvas.gc(), &g);
  EXPECT_EQ(g.count, 0);
  EXPECT_EQ(g.ymin, 32767);
  EXPECT_EQ(g.ymax, -32768);
  miFreeSpanGroup(&g);
  return got;
}

TEST(SpanGroup, TouchingSpansJoinAndSeparatedOnesStay) {
  struct Case {
    std::vector<std::vector<S>> lists;
    std::vector<S> painted;
  } cases[] = {
      {{{{0, 1, 5}}, {{5, 1, 4}}}, {{0, 1, 9}}},                      // [0,5) + [5,9) = [0,9)
      {{{{0, 1, 4}}, {{5, 1, 4}}}, {{0, 1, 4}, {5, 1, 4}}},           // a gap keeps two
      {{{{6, 2, 3}, {0, 3, 2}}, {{1, 2, 2}, {1, 3, 9}}}, {{1, 2, 2}, {6, 2, 3}, {0, 3, 10}}},
      {{{{3, 0, 10}}, {{4, 0, 2}}}, {{3, 0, 10}}},                    // contained
      {{{{2, 5, 3}}}, {{2, 5, 3}}},                                   // one list goes out unchanged
  };
  for (const Case& k : cases) EXPECT_EQ(FillUnique(k.lists), k.painted);
}

TEST(SpanGroup, OverlappingPiecesXorEachPixelOnce) {
  RefCanvas c(40, 20);
  c.gc()->alu = GXxor;
  SpanGroup g;
  miInitSpanGroup(&g);
  std::vector<S> a, b;
  for (int y = 2; y < 12; ++y) a.push_back({2, y, 20});
  for (int y = 6; y < 18; ++y) b.push_back({10, y, 25});
  SpanList la = MakeList(a), lb = MakeList(b);
  miAppendSpans(&g, nullptr, &la);
  miAppendSpans(&g, nullptr, &lb);
  miFillUniqueSpanGroup(c.drawable(), c.gc(), &g);
  miFreeSpanGroup(&g);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      bool in = (y >= 2 && y < 12 && x >= 2 && x < 22) || (y >= 6 && y < 18 && x >= 10 && x < 35);
      ASSERT_EQ(c.Paints(x, y), in ? 1 : 0) << x << "," << y;
      ASSERT_EQ(c.Pixel(x, y), in ? 1u : 0u);
    }
}

TEST(SpanGroup, RandomPiecesPaintTheirUnionOnce) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> xs(-5, 40), ws(0, 12), ys(0, 29), len(0, 6);
  for (int round = 0; round < 50; ++round) {
    RefCanvas c(40, 32);
    std::set<std::pair<int, int>> want;
    SpanGroup g;
    miInitSpanGroup(&g);
    for (int piece = 0; piece < 12; ++piece) {
      std::vector<S> spans;
      int y = ys(rng);
      for (int n = len(rng); n > 0 && y < 32; --n, ++y) {
        S s{xs(rng), y, ws(rng)};
        spans.push_back(s);
        for (int x = s.x; x < s.x + s.w; ++x)
          if (x >= 0 && x < 40) want.insert({x, y});
      }
      SpanList l = MakeList(spans);
      miAppendSpans(&g, nullptr, &l);
    }
    miFillUniqueSpanGroup(c.drawable(), c.gc(), &g);
    miFreeSpanGroup(&g);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(c.Paints(x, y), want.count({x, y}) ? 1 : 0) << x << "," << y;
  }
}

// What the background group paints after the foreground list was appended
// to the foreground group with the background as the other group.
std::vector<S> BackgroundLeft(const std::vector<S>& background, const std::vector<S>& foreground) {
  Recorder rec;
  std::vector<S> got;
  Recorder::sink = &got;
  SpanGroup fg, bg;
  miInitSpanGroup(&fg);
  miInitSpanGroup(&bg);
  SpanList b = MakeList(background), f = MakeList(foreground);
  miAppendSpans(&bg, nullptr, &b);
  miAppendSpans(&fg, &bg, &f);
  miFillUniqueSpanGroup(rec.canvas.drawable(), rec.canvas.gc(), &bg);
  miDisposeSpanGroup(&fg);
  miFreeSpanGroup(&fg);
  miFreeSpanGroup(&bg);
  return got;
}

TEST(SpanGroup, LaterPieceCutsOtherColour) {
  struct Case {
    std::vector<S> background, foreground, left;
  } cases[] = {
      {{{2, 0, 6}}, {{4, 0, 2}}, {{2, 0, 2}, {6, 0, 2}}},                 // split in two
      {{{2, 0, 6}}, {{0, 0, 4}}, {{4, 0, 4}}},                            // left end cut
      {{{2, 0, 6}}, {{6, 0, 9}}, {{2, 0, 4}}},                            // right end cut
      {{{2, 0, 6}, {2, 1, 6}}, {{0, 0, 20}}, {{2, 1, 6}}},                // removed
      {{{2, 0, 6}, {1, 1, 3}}, {{9, 0, 2}, {5, 1, 2}}, {{2, 0, 6}, {1, 1, 3}}},  // apart
      {{{0, 0, 20}, {0, 1, 20}}, {{2, 0, 2}, {2, 1, 2}}, {{0, 0, 2}, {4, 0, 16}, {0, 1, 2}, {4, 1, 16}}},
      // A piece whose last row is the other group's first row wins there
      // too: what a piece leaves painted depends only on the pixels the
      // pieces share, never on rows outside the clip.
      {{{0, 5, 10}, {0, 6, 10}}, {{0, 3, 10}, {0, 5, 4}}, {{4, 5, 6}, {0, 6, 10}}},
  };
  for (const Case& k : cases) EXPECT_EQ(BackgroundLeft(k.background, k.foreground), k.left);
}

TEST(SpanGroup, LaterPiecesOfTheSameColourPaintOverACut) {
  // Background [0, 10), cut by foreground [2, 8), painted again over [4, 6)
  // by a later background piece that itself cuts the foreground there.
  Recorder rec;
  std::vector<S> got;
  Recorder::sink = &got;
  SpanGroup fg, bg;
  miInitSpanGroup(&fg);
  miInitSpanGroup(&bg);
  SpanList b1 = MakeList({{0, 0, 10}}), f = MakeList({{2, 0, 6}}), b2 = MakeList({{4, 0, 2}});
  miAppendSpans(&bg, nullptr, &b1);
  miAppendSpans(&fg, &bg, &f);
  miAppendSpans(&bg, &fg, &b2);
  miFillUniqueSpanGroup(rec.canvas.drawable(), rec.canvas.gc(), &bg);
  EXPECT_EQ(got, (std::vector<S>{{0, 0, 2}, {4, 0, 2}, {8, 0, 2}}));
  got.clear();
  miFillUniqueSpanGroup(rec.canvas.drawable(), rec.canvas.gc(), &fg);
  EXPECT_EQ(got, (std::vector<S>{{2, 0, 2}, {6, 0, 2}}));
  miFreeSpanGroup(&fg);
  miFreeSpanGroup(&bg);
}

TEST(SpanGroup, EmptyListIsNotKept) {
  SpanGroup g;
  miInitSpanGroup(&g);
  SpanList l = MakeList({});
  miAppendSpans(&g, nullptr, &l);
  EXPECT_EQ(g.count, 0);
  miFreeSpanGroup(&g);
}

TEST(QuickSortSpansX, SortsPointsWithTheirWidths) {
  std::mt19937 rng(11);
  for (int n : {2, 3, 8, 9, 10, 50, 400}) {
    std::vector<DDXPointRec> p(n);
    std::vector<int> w(n);
    for (int i = 0; i < n; ++i) {
      p[i] = {static_cast<int16_t>(static_cast<int>(rng() % 60) - 30), static_cast<int16_t>(i)};
      w[i] = p[i].x * 7 + 1000;  // width tied to x, to see they moved together
    }
    QuickSortSpansX(p.data(), w.data(), n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(w[i], p[i].x * 7 + 1000);
      if (i) {
        EXPECT_LE(p[i - 1].x, p[i].x) << "n " << n;
      }
    }
  }
}

TEST(SpanBuffer, ClampsToThePlaneAndGrows) {
  SpanBuffer b;
  struct Case {
    int64_t x, y, w;
    bool kept;
    int kx, kw;
  } cases[] = {
      {5, 5, 3, true, 5, 3},
      {-40000, 1, 50000, true, -32768, 50000 - 7232},  // start clamped, right end kept
      {-40000, 1, 100, false, 0, 0},                   // wholly left
      {40000, 1, 100, false, 0, 0},                    // wholly right
      {0, 40000, 10, false, 0, 0},                     // row outside the plane
      {0, -32769, 10, false, 0, 0},
      {32000, 2, int64_t{1} << 40, true, 32000, 768},  // right end held at the plane's edge
      {-32768, 2, 65536, true, -32768, 65536},
      {-32768, 2, 65537, true, -32768, 65536},
      {3, 3, 0, false, 0, 0},
      {3, 3, -4, false, 0, 0},
  };
  for (const Case& k : cases) {
    int before = b.count;
    ASSERT_TRUE(b.Add(k.x, k.y, k.w));
    ASSERT_EQ(b.count - before, k.kept ? 1 : 0) << k.x << "," << k.y;
    if (k.kept) {
      EXPECT_EQ(b.points[before].x, k.kx);
      EXPECT_EQ(b.widths[before], k.kw);
    }
  }
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(b.Add(i % 100, i % 1000, 1));
  EXPECT_GE(b.size, b.count);
  EXPECT_FALSE(b.failed);
}

}  // namespace

namespace {

// Allocation number failAt (counted from 1 after Arm) fails.
long allocations = 0;
long failAt = 0;
bool FailNth(long) { return ++allocations == failAt; }

TEST(SpanGroup, StorageFailuresPaintNothingAndLoseNothing) {
  // Each allocation of a fill in turn refuses; the group is emptied, no
  // pixel is painted, and the sanitizer sees no leak.
  for (failAt = 1; failAt <= 40; ++failAt) {
    RefCanvas c(40, 20);
    SpanGroup g;
    miInitSpanGroup(&g);
    std::vector<S> a, b;
    for (int y = 2; y < 12; ++y) a.push_back({2, y, 20});
    for (int y = 6; y < 18; ++y) b.push_back({10, y, 25});
    SpanList la = MakeList(a), lb = MakeList(b);
    allocations = 0;
    SetAllocFailHookForTesting(FailNth);
    miAppendSpans(&g, nullptr, &la);
    miAppendSpans(&g, nullptr, &lb);
    int kept = g.count;
    miFillUniqueSpanGroup(c.drawable(), c.gc(), &g);
    SetAllocFailHookForTesting(nullptr);
    miFreeSpanGroup(&g);
    EXPECT_EQ(g.count, 0);
    if (allocations < failAt) break;  // every allocation passed: painted
    if (kept == 2) {
      EXPECT_EQ(c.MostPaints(), 0) << "failing allocation " << failAt;
    }
  }
}

TEST(FillPolygonStorage, FailedAllocationsDrawNothing) {
  DDXPointRec star[5] = {{20, 2}, {32, 38}, {2, 14}, {38, 14}, {8, 38}};
  for (failAt = 1; failAt <= 10; ++failAt) {
    for (int shape : {Convex, Complex}) {
      RefCanvas c(40, 40);
      allocations = 0;
      SetAllocFailHookForTesting(FailNth);
      bool ok = shape == Convex ? miFillConvexPoly(c.drawable(), c.gc(), 5, star)
                                : miFillGeneralPoly(c.drawable(), c.gc(), 5, star);
      int calls = c.fillSpansCalls;
      // The request's form fails the same way, on a later allocation.
      allocations = 0;
      miFillPolygon(c.drawable(), c.gc(), shape, CoordModeOrigin, 5, star);
      SetAllocFailHookForTesting(nullptr);
      if (!ok) {
        EXPECT_EQ(calls, 0) << "failing allocation " << failAt;
      }
    }
  }
}

}  // namespace
