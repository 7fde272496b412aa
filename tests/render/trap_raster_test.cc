// The sample grid, the edge stepper and the rasterisers over raw alpha
// buffers of 1, 4 and 8 bits per pixel, against a coverage oracle written
// here: a sample point of the grid counts when it lies between a shape's
// edges (strictly right of the left one, at or left of the right one) on a
// sample row between its top and bottom. A sample exactly on an edge may go
// either way, so the oracle gives each pixel a range; random shapes hit an
// edge exactly so rarely that the comparison is all but exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "fb/fbtrap.h"
#include "mi/mitrap.h"

namespace {

constexpr int kGrids[] = {1, 4, 8};

xFixed Fx(double v) { return static_cast<xFixed>(v * 65536); }

// ---- Exact arithmetic for the oracle ----------------------------------------------

// p / q with q > 0.
struct Rational {
  RenderWide p, q;
};
// The sign of c - r.
int Compare(RenderWide c, const Rational& r) {
  const RenderWide d = c * r.q - r.p;
  return (d > 0) - (d < 0);
}
// The x of the line through a and b (a.y != b.y) at y.
Rational LineX(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t y) {
  RenderWide dx = RenderWide(bx) - ax, dy = RenderWide(by) - ay;
  if (dy < 0) dx = -dx, dy = -dy;
  return {RenderWide(ax) * dy + (RenderWide(y) - ay) * dx, dy};
}
Rational LineX(const xLineFixed& l, int64_t y) { return LineX(l.p1.x, l.p1.y, l.p2.x, l.p2.y, y); }
bool Less(const Rational& a, const Rational& b) { return a.p * b.q < b.p * a.q; }

// How many times a sample counts: at least lo, at most hi.
struct Count {
  int lo, hi;
};
// What a shape covers on one sample row: nothing, the samples strictly
// right of lx and at or left of rx (either way exactly on them), or, on a
// row that may count twice or not at all, anything from 0 to 2.
struct RowSpan {
  enum { kNone, kSpan, kEither } kind;
  Rational lx, rx;
};
Count Covers(const RowSpan& s, RenderWide c) {
  if (s.kind == RowSpan::kNone) return {0, 0};
  if (s.kind == RowSpan::kEither) return {0, 2};
  const int cl = Compare(c, s.lx), cr = Compare(c, s.rx);
  if (cl < 0 || cr > 0) return {0, 0};
  if (cl > 0 && cr < 0) return {1, 1};
  return {0, 1};
}

// A shape as the oracle sees it: its span on the sample row y, 16.16 in
// buffer coordinates (the shape moved by whole-pixel offsets).
using Shape = std::function<RowSpan(int64_t y)>;

Rational Moved(Rational r, int64_t xo) { return {r.p + RenderWide(xo) * 0x10000 * r.q, r.q}; }
RowSpan Span(const Rational& lx, const Rational& rx, int64_t xo) {
  return {RowSpan::kSpan, Moved(lx, xo), Moved(rx, xo)};
}

Shape TrapezoidShape(const xTrapezoid& t, int64_t xo, int64_t yo) {
  return [=](int64_t y) -> RowSpan {
    const int64_t ty = y - yo * 0x10000;
    if (ty < t.top || ty > t.bottom) return {};
    return Span(LineX(t.left, ty), LineX(t.right, ty), xo);
  };
}

Shape TrapShape(const xTrap& t, int64_t xo, int64_t yo) {
  return [=](int64_t y) -> RowSpan {
    const int64_t ty = y - yo * 0x10000;
    if (ty < t.top.y || ty > t.bot.y) return {};
    return Span(LineX(t.top.l, t.top.y, t.bot.l, t.bot.y, ty), LineX(t.top.r, t.top.y, t.bot.r, t.bot.y, ty), xo);
  };
}

// Inside a triangle: between the two edges that cross the row. A row
// through a vertex may count twice (the two halves of the triangle meet
// there) or not at all.
Shape TriangleShape(const xTriangle& t, int64_t xo, int64_t yo) {
  return [=](int64_t y) -> RowSpan {
    const int64_t ty = y - yo * 0x10000;
    const xPointFixed p[3] = {t.p1, t.p2, t.p3};
    const int64_t ymin = std::min({p[0].y, p[1].y, p[2].y}), ymax = std::max({p[0].y, p[1].y, p[2].y});
    if (ty < ymin || ty > ymax) return {};
    for (const auto& v : p)
      if (v.y == ty) return {RowSpan::kEither, {}, {}};
    std::vector<Rational> cross;
    for (int i = 0; i < 3; i++) {
      const xPointFixed &a = p[i], &b = p[(i + 1) % 3];
      if ((a.y < ty) != (b.y < ty)) cross.push_back(LineX(a.x, a.y, b.x, b.y, ty));
    }
    if (cross.size() != 2) return {};
    if (Less(cross[1], cross[0])) std::swap(cross[0], cross[1]);
    return Span(cross[0], cross[1], xo);
  };
}

// ---- A raw alpha buffer -------------------------------------------------------------

// width x height pixels at bpp, with a spare word after every row; the box
// written may be a part of it.
struct AlphaBuffer {
  int bpp, width, height;
  FbStride stride;
  std::vector<FbBits> words;
  Box box;

  AlphaBuffer(int bpp, int width, int height)
      : bpp(bpp), width(width), height(height), stride((width * bpp + 31) / 32 + 1),
        words(size_t(stride) * height), box{0, 0, int16_t(width), int16_t(height)} {}

  FbAlphaBox Target() { return {words.data(), stride, bpp, box.x1, box.y1, box.x2, box.y2}; }
  int Max() const { return bpp == 1 ? 1 : bpp == 4 ? 15 : 255; }
  int Pixel(int x, int y) const {
    const FbBits* row = &words[size_t(y) * stride];
    const long bit = long(x) * bpp;
    return (row[bit / 32] >> (bit % 32)) & Max();
  }
  // The spare word of every row is still 0.
  bool SpareClear() const {
    for (int y = 0; y < height; y++)
      if (words[size_t(y) * stride + stride - 1]) return false;
    return true;
  }
};

// The sample columns of a pixel, from its left edge (16.16): at 4 and 8
// bits spaced evenly, at 1 bit one at the pixel's right edge (a pixel is lit
// when the span reaches past its left edge's pixel and covers its right
// edge).
std::vector<int64_t> SampleColumns(int n) {
  if (n == 1) return {0x10000};
  std::vector<int64_t> cols;
  for (int j = 1; j <= RenderSampleCols(n); j++) cols.push_back(j * RenderStepXSmall(n) - RenderXFracFirst(n));
  return cols;
}
std::vector<int64_t> SampleRowsOf(int n, int py) {
  std::vector<int64_t> rows;
  for (int k = 0; k < RenderSampleRows(n); k++)
    rows.push_back(int64_t(py) * 0x10000 + RenderYFracFirst(n) + k * RenderStepYSmall(n));
  return rows;
}

// Every pixel of the buffer against the shapes drawn into it: inside the
// box within the oracle's range (saturated), outside it 0.
void ExpectCoverage(const AlphaBuffer& buf, const std::vector<Shape>& shapes) {
  ASSERT_TRUE(buf.SpareClear());
  const std::vector<int64_t> columns = SampleColumns(buf.bpp);
  for (int y = 0; y < buf.height; y++) {
    std::vector<RowSpan> spans;
    for (int64_t sy : SampleRowsOf(buf.bpp, y))
      for (const auto& shape : shapes) spans.push_back(shape(sy));
    for (int x = 0; x < buf.width; x++) {
      const int got = buf.Pixel(x, y);
      if (x < buf.box.x1 || x >= buf.box.x2 || y < buf.box.y1 || y >= buf.box.y2) {
        ASSERT_EQ(got, 0) << "outside the box at " << x << "," << y;
        continue;
      }
      int lo = 0, hi = 0;
      for (const RowSpan& span : spans)
        for (int64_t sx : columns) {
          const Count c = Covers(span, int64_t(x) * 0x10000 + sx);
          lo += c.lo;
          hi += c.hi;
        }
      lo = std::min(lo, buf.Max());
      hi = std::min(hi, buf.Max());
      ASSERT_TRUE(got >= lo && got <= hi)
          << "pixel " << x << "," << y << " at " << buf.bpp << " bpp: " << got << " not in [" << lo << "," << hi << "]";
    }
  }
}

int64_t RandFixed(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int64_t>(int64_t(lo) * 0x10000, int64_t(hi) * 0x10000)(rng);
}
xPointFixed RandPoint(std::mt19937& rng, int w, int h) {
  return {xFixed(RandFixed(rng, -8, w + 8)), xFixed(RandFixed(rng, -6, h + 6))};
}
// A line that is not horizontal, its points in either order.
xLineFixed RandLine(std::mt19937& rng, int w, int h) {
  xLineFixed l{RandPoint(rng, w, h), RandPoint(rng, w, h)};
  while (l.p1.y == l.p2.y) l.p2 = RandPoint(rng, w, h);
  return l;
}
// A trapezoid with its left line mostly left of its right one; its top and
// bottom need not be near the lines' points.
xTrapezoid RandTrapezoid(std::mt19937& rng, int w, int h) {
  xTrapezoid t;
  t.top = xFixed(RandFixed(rng, -4, h + 2));
  t.bottom = xFixed(t.top + RandFixed(rng, 0, h));
  t.left = RandLine(rng, w / 2, h);
  t.right = RandLine(rng, w, h);
  for (xPointFixed* p : {&t.right.p1, &t.right.p2}) p->x += Fx(w / 2.0);
  return t;
}

// ---- The sample grid ----------------------------------------------------------------

TEST(TrapSampleGrid, StepsAndFractionsByBitsPerPixel) {
  struct Row {
    int n, rows, small, big, first, last, cols, colStep, colFirst;
  };
  const Row table[] = {
      {1, 1, 0x10000, 0x10000, 0x8000, 0x8000, 1, 0x10000, 0x8000},
      {4, 3, 21845, 21846, 10922, 54612, 5, 13107, 6553},
      {8, 15, 4369, 4370, 2184, 63350, 17, 3855, 1927},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.n);
    EXPECT_EQ(RenderSampleRows(r.n), r.rows);
    EXPECT_EQ(RenderStepYSmall(r.n), r.small);
    EXPECT_EQ(RenderStepYBig(r.n), r.big);
    EXPECT_EQ(RenderYFracFirst(r.n), r.first);
    EXPECT_EQ(RenderYFracLast(r.n), r.last);
    EXPECT_EQ(RenderSampleCols(r.n), r.cols);
    EXPECT_EQ(RenderStepXSmall(r.n), r.colStep);
    EXPECT_EQ(RenderXFracFirst(r.n), r.colFirst);
  }
}

TEST(TrapSampleGrid, CeilAndFloorFindTheNearestSampleRow) {
  struct Row {
    int n;
    int64_t y, ceil, floor;
  };
  const Row table[] = {
      {8, 0x50000, 0x50888, 0x4f776},          // an integer y: the first row of its pixel row
      {8, 0x5f800, 0x60888, 0x5f776},          // past the last row: the next pixel row's first
      {8, 0x50888, 0x50888, 0x50888},          // on a row
      {8, 0x50889, 0x50888 + 4369, 0x50888},   // just past one
      {4, 0x30000, 0x30000 + 10922, 0x20000 + 54612},
      {4, 0x30000 + 54612, 0x30000 + 54612, 0x30000 + 54612},
      {1, 0x20000, 0x28000, 0x18000},          // one row per pixel, at its middle
      {1, 0x28000, 0x28000, 0x28000},
      {1, 0x28001, 0x38000, 0x28000},
      {8, -0x10000, -0x10000 + 0x888, -0x20000 + 63350},
      {8, 0x7fff0000 + 63351, 0x80000888, 0x7fff0000 + 63350},  // wide: no wrap past 32 bits
  };
  for (const Row& r : table) {
    SCOPED_TRACE(testing::Message() << "n " << r.n << " y " << std::hex << r.y);
    EXPECT_EQ(RenderSampleCeilY(r.y, r.n), r.ceil);
    EXPECT_EQ(RenderSampleFloorY(r.y, r.n), r.floor);
  }
}

// ---- The edge stepper ---------------------------------------------------------------

// x is the line's x rounded down, or one below it when exact (an edge
// moving right carries its remainder as (e + dy) / dy in (0, 1]).
void ExpectEdgeAt(const RenderEdge& e, const Rational& truth) {
  const int c = Compare(e.x, truth);
  const bool ok = (c <= 0 && Compare(e.x + 1, truth) > 0) || (c < 0 && Compare(e.x + 1, truth) == 0);
  ASSERT_TRUE(ok) << "edge x " << int64_t(e.x) << " off the line";
}

TEST(TrapEdgeStepper, FollowsTheLineExactlyDownEverySampleRow) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 3000; iter++) {
    const int n = kGrids[iter % 3];
    // Lines from short to extremely flat, their points anywhere in 32 bits
    // and moved by offsets that leave 32 bits.
    const int spread = iter % 4 == 0 ? 0x7ff0 : 64;
    xLineFixed line = RandLine(rng, spread, spread);
    if (iter % 5 == 0) line.p2.y = line.p1.y + 1 + int(rng() % 3);
    const int64_t xo = iter % 7 == 0 ? int64_t(rng() % 0x7fffffff) : 0, yo = iter % 11 == 0 ? -70000 : 0;
    // Start anywhere, also above the line's top point, and a few units from
    // it, where the first step carries less than a whole unit of x.
    const int64_t top = std::min(line.p1.y, line.p2.y) + yo * 0x10000;
    int64_t y = iter % 3 ? RenderSampleCeilY(top + RandFixed(rng, -40, 40), n) : top + int(rng() % 41) - 20;
    RenderEdge e;
    RenderLineFixedEdgeInit(&e, n, y, &line, xo, yo);
    for (int row = 0; row < 60; row++) {
      ASSERT_NO_FATAL_FAILURE(ExpectEdgeAt(e, LineX(line.p1.x + xo * 0x10000, line.p1.y + yo * 0x10000,
                                                    line.p2.x + xo * 0x10000, line.p2.y + yo * 0x10000, y)))
          << "iteration " << iter << " row " << row;
      if (n > 1 && (y & 0xffff) != RenderYFracLast(n)) {
        RenderEdgeStepSmall(&e);
        y += RenderStepYSmall(n);
      } else {
        RenderEdgeStepBig(&e);
        y += RenderStepYBig(n);
      }
    }
  }
}

TEST(TrapEdgeStepper, StepsBackAndForthByAnyCount) {
  std::mt19937 rng(9);
  for (int iter = 0; iter < 2000; iter++) {
    const xLineFixed line = RandLine(rng, 100, 100);
    const int64_t y0 = RandFixed(rng, -50, 150);
    RenderEdge e;
    RenderEdgeInit(&e, 8, y0, line.p1.x, line.p1.y, line.p2.x, line.p2.y);
    int64_t y = y0;
    for (int k = 0; k < 8; k++) {
      const int64_t step = RandFixed(rng, -3, 3);
      RenderEdgeStep(&e, step);
      y += step;
      ASSERT_NO_FATAL_FAILURE(ExpectEdgeAt(e, LineX(line, y))) << "iteration " << iter << " step " << k;
    }
  }
}

// ---- Rasterisation against the oracle -------------------------------------------------

TEST(TrapRasterize, RandomTrapezoidsMatchTheCoverageOracle) {
  std::mt19937 rng(1);
  for (int iter = 0; iter < 600; iter++) {
    const int n = kGrids[iter % 3];
    AlphaBuffer buf(n, 1 + int(rng() % 45), 1 + int(rng() % 20));
    if (iter % 4 == 1) buf.box = {int16_t(rng() % 3), int16_t(rng() % 3), int16_t(buf.width - rng() % 3),
                                 int16_t(buf.height - rng() % 3)};
    const int64_t xo = int(rng() % 7) - 3, yo = int(rng() % 7) - 3;
    std::vector<Shape> shapes;
    // Several per buffer, so that overlaps saturate.
    for (int k = 0, count = 1 + int(rng() % (n == 4 ? 6 : 3)); k < count; k++) {
      const xTrapezoid t = RandTrapezoid(rng, buf.width, buf.height);
      fbRasterizeTrapezoidBox(buf.Target(), t, xo, yo);
      shapes.push_back(TrapezoidShape(t, xo, yo));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectCoverage(buf, shapes)) << "iteration " << iter;
  }
}

TEST(TrapRasterize, RandomTrapsMatchTheCoverageOracle) {
  std::mt19937 rng(2);
  for (int iter = 0; iter < 300; iter++) {
    const int n = kGrids[iter % 3];
    AlphaBuffer buf(n, 1 + int(rng() % 40), 1 + int(rng() % 20));
    const int64_t xo = int(rng() % 5) - 2, yo = int(rng() % 5) - 2;
    xTrap t;
    t.top.y = xFixed(RandFixed(rng, -3, buf.height));
    t.bot.y = xFixed(t.top.y + 1 + RandFixed(rng, 0, buf.height));
    for (xSpanFix* s : {&t.top, &t.bot}) {
      s->l = xFixed(RandFixed(rng, -5, buf.width / 2));
      s->r = xFixed(s->l + RandFixed(rng, 0, buf.width));
    }
    fbAddTrapBox(buf.Target(), t, xo, yo);
    ASSERT_NO_FATAL_FAILURE(ExpectCoverage(buf, {TrapShape(t, xo, yo)})) << "iteration " << iter;
  }
}

TEST(TrapRasterize, RandomTrianglesMatchTheCoverageOracle) {
  std::mt19937 rng(3);
  for (int iter = 0; iter < 600; iter++) {
    const int n = kGrids[iter % 3];
    AlphaBuffer buf(n, 1 + int(rng() % 40), 1 + int(rng() % 24));
    const int64_t xo = int(rng() % 5) - 2, yo = int(rng() % 5) - 2;
    xTriangle t{RandPoint(rng, buf.width, buf.height), RandPoint(rng, buf.width, buf.height),
                RandPoint(rng, buf.width, buf.height)};
    // Some with a horizontal edge or two vertices at one height.
    if (iter % 6 == 0) t.p2.y = t.p1.y;
    fbAddTriangleBox(buf.Target(), t, xo, yo);
    ASSERT_NO_FATAL_FAILURE(ExpectCoverage(buf, {TriangleShape(t, xo, yo)})) << "iteration " << iter;
  }
}

// ---- Cases by hand ---------------------------------------------------------------------

// A trapezoid between two vertical lines.
xTrapezoid Rect(double x1, double y1, double x2, double y2) {
  return {Fx(y1), Fx(y2), {{Fx(x1), Fx(y1 - 1)}, {Fx(x1), Fx(y2 + 1)}}, {{Fx(x2), Fx(y1 - 1)}, {Fx(x2), Fx(y2 + 1)}}};
}

std::vector<int> Row(const AlphaBuffer& buf, int y) {
  std::vector<int> v;
  for (int x = 0; x < buf.width; x++) v.push_back(buf.Pixel(x, y));
  return v;
}

TEST(TrapRasterize, WholePixelsAreFullyCoveredAndSaturate) {
  for (int n : kGrids) {
    SCOPED_TRACE(n);
    AlphaBuffer buf(n, 6, 3);
    const xTrapezoid t = Rect(1, 0, 4, 3);
    fbRasterizeTrapezoidBox(buf.Target(), t, 0, 0);
    const int full = buf.Max();
    EXPECT_EQ(Row(buf, 1), (std::vector<int>{0, full, full, full, 0, 0}));
    // Again: saturates at the maximum instead of wrapping.
    fbRasterizeTrapezoidBox(buf.Target(), t, 0, 0);
    EXPECT_EQ(Row(buf, 2), (std::vector<int>{0, full, full, full, 0, 0}));
  }
}

TEST(TrapRasterize, EdgesOnPixelBoundariesTouchNothingBeyond) {
  // The right edge exactly on the boundary of pixel 4 adds nothing to it;
  // half-covered pixels get the samples left of the edge.
  AlphaBuffer buf(8, 6, 1);
  fbRasterizeTrapezoidBox(buf.Target(), Rect(0.5, 0, 4, 1), 0, 0);
  EXPECT_EQ(Row(buf, 0), (std::vector<int>{15 * 8, 255, 255, 255, 0, 0}));
  // One bit: pixels by position, even when the left edge lies just before
  // a pixel's right edge.
  AlphaBuffer bit(1, 6, 1);
  fbRasterizeTrapezoidBox(bit.Target(), Rect(0.99, 0, 3, 1), 0, 0);
  EXPECT_EQ(Row(bit, 0), (std::vector<int>{1, 1, 1, 0, 0, 0}));
}

TEST(TrapRasterize, CutAtTheBufferOnEverySide) {
  for (int n : kGrids) {
    SCOPED_TRACE(n);
    AlphaBuffer buf(n, 5, 4);
    fbRasterizeTrapezoidBox(buf.Target(), Rect(-20, -20, 30, 30), 0, 0);
    for (int y = 0; y < 4; y++) EXPECT_EQ(Row(buf, y), std::vector<int>(5, buf.Max())) << y;
    EXPECT_TRUE(buf.SpareClear());
  }
}

TEST(TrapRasterize, EmptyShapesDrawNothing) {
  const xTrapezoid shapes[] = {
      Rect(1, 2.31, 4, 2.32),  // bottom rounds above top
      Rect(1, 3, 4, 2),       // upside down
      Rect(4, 0, 1, 3),       // left right of right
  };
  const xTriangle collinear{{Fx(0), Fx(0)}, {Fx(2), Fx(2)}, {Fx(4), Fx(4)}};
  for (int n : kGrids) {
    AlphaBuffer buf(n, 6, 4);
    for (const auto& t : shapes) fbRasterizeTrapezoidBox(buf.Target(), t, 0, 0);
    fbAddTriangleBox(buf.Target(), collinear, 0, 0);
    for (int y = 0; y < 4; y++) EXPECT_EQ(Row(buf, y), std::vector<int>(6, 0)) << n << " bpp row " << y;
  }
}

TEST(TrapRasterize, OtherDepthsDrawNothing) {
  for (int n : {2, 16, 32}) {
    AlphaBuffer buf(n, 4, 2);
    fbRasterizeTrapezoidBox(buf.Target(), Rect(0, 0, 4, 2), 0, 0);
    EXPECT_TRUE(std::all_of(buf.words.begin(), buf.words.end(), [](FbBits w) { return w == 0; })) << n;
  }
}

// Positions past 32 bits: edges far off either side, lines extrapolated far
// from their points, and offsets that carry coordinates past the 32-bit
// range still give the exact coverage, and the box stays the limit.
TEST(TrapRasterize, FarEdgesAndOffsetsStayExactAndInsideTheBox) {
  struct Case {
    const char* what;
    xTrapezoid trap;
    int64_t xo, yo;
  };
  const xFixed big = 0x7fff0000;
  const Case cases[] = {
      {"right edge far right", {Fx(0), Fx(3), {{0, 0}, {0, Fx(3)}}, {{big, 0}, {big, Fx(3)}}}, 0, 0},
      {"offset carries the right edge past 32 bits",
       {Fx(0), Fx(3), {{Fx(-100), 0}, {Fx(-100), Fx(3)}}, {{big, 0}, {big, Fx(3)}}}, 100, 0},
      {"left edge far left", {Fx(0), Fx(3), {{-big, 0}, {-big, Fx(3)}}, {{Fx(3), 0}, {Fx(3), Fx(3)}}}, 0, 0},
      {"both moved from far left by the offset",
       {Fx(0), Fx(3), {{xFixed(-0x80000000), 0}, {xFixed(-0x80000000), 1}}, {{-big, 0}, {-big, Fx(3)}}}, 0x8000 + 2,
       0},
      {"flat lines extrapolated from far below",
       {Fx(0), Fx(3), {{Fx(1), big}, {Fx(1) - 0x4000, big - 1}}, {{Fx(5), big}, {Fx(5) + 0x100, big - 1}}}, 0, 0},
      {"the flattest line followed across the whole range",
       {-big, -big + Fx(3), {{0x7fffffff, 0x7fffffff}, {xFixed(-0x80000000), 0x7ffffffe}}, {{Fx(5), 0}, {Fx(5), 1}}},
       0, 0x7fff},
      {"rows moved down from far above", {-big, -big + Fx(3), {{0, -big}, {Fx(2), -big + Fx(3)}},
                                          {{Fx(4), -big}, {Fx(6), -big + Fx(3)}}}, 0, 0x7fff},
  };
  for (const Case& c : cases) {
    for (int n : kGrids) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << n << " bpp");
      AlphaBuffer buf(n, 9, 5);
      buf.box = {1, 0, 7, 5};
      fbRasterizeTrapezoidBox(buf.Target(), c.trap, c.xo, c.yo);
      ExpectCoverage(buf, {TrapezoidShape(c.trap, c.xo, c.yo)});
      int drawn = 0;
      for (int y = 0; y < 5; y++)
        for (int x = 0; x < 9; x++) drawn += buf.Pixel(x, y);
      EXPECT_GT(drawn, 0);
    }
  }
}

}  // namespace
