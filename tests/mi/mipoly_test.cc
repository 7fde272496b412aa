// Polygon fills, outlined rectangles and segments against plain references:
// every filled pixel is checked against the crossing rule computed with
// exact rational arithmetic (row y is filled from the rounded-up crossing
// of one edge to that of the next, the bottom row left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mi/mipoly.h"
#include "support/ref_canvas.h"

namespace {

using hwtest::RefCanvas;

struct P {
  int64_t x, y;
};

int64_t CeilDiv(int64_t n, int64_t d) {  // d > 0
  return n >= 0 ? (n + d - 1) / d : -((-n) / d);
}

// The pixels (screen coordinates, within the canvas) the crossing rule
// fills for a polygon, for either fill rule.
std::vector<uint8_t> Oracle(const std::vector<P>& pts, bool winding, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  size_t n = pts.size();
  for (int y = 0; y < height; ++y) {
    std::vector<std::pair<int64_t, int>> crossings;
    for (size_t i = 0; i < n; ++i) {
      const P& a = pts[(i + n - 1) % n];
      const P& b = pts[i];
      if (a.y == b.y) continue;
      const P& top = a.y < b.y ? a : b;
      const P& bottom = a.y < b.y ? b : a;
      if (y < top.y || y >= bottom.y) continue;
      int64_t dy = bottom.y - top.y;
      int64_t c = CeilDiv(top.x * dy + (bottom.x - top.x) * (y - top.y), dy);
      crossings.push_back({c, a.y < b.y ? 1 : -1});
    }
    for (int x = 0; x < width; ++x) {
      int count = 0, sum = 0;
      for (auto& [c, dir] : crossings)
        if (c <= x) {
          ++count;
          sum += dir;
        }
      out[static_cast<size_t>(y) * width + x] = winding ? sum != 0 : (count & 1);
    }
  }
  return out;
}

std::vector<DDXPointRec> Points(const std::vector<P>& pts) {
  std::vector<DDXPointRec> out;
  for (const P& p : pts) out.push_back({static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)});
  return out;
}

std::vector<uint8_t> Painted(const RefCanvas& c) {
  std::vector<uint8_t> out;
  for (int v : c.paints()) out.push_back(v != 0);
  return out;
}

std::string Picture(const std::vector<uint8_t>& px, int width) {
  std::string s;
  for (size_t i = 0; i < px.size(); ++i) {
    s += px[i] ? '#' : '.';
    if ((i + 1) % width == 0) s += '\n';
  }
  return s;
}

void Fill(RefCanvas& c, int shape, const std::vector<P>& pts, int mode = CoordModeOrigin) {
  std::vector<DDXPointRec> p = Points(pts);
  std::vector<DDXPointRec> copy = p;
  miFillPolygon(c.drawable(), c.gc(), shape, mode, static_cast<int>(p.size()), p.data());
  // The request's points are read, never rewritten.
  ASSERT_EQ(0, memcmp(copy.data(), p.data(), p.size() * sizeof(DDXPointRec)));
}

// Convex hull (counter-clockwise) of random points: a convex polygon.
std::vector<P> Hull(std::vector<P> pts) {
  std::sort(pts.begin(), pts.end(), [](P a, P b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  auto cross = [](P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  std::vector<P> h(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  h.resize(k - 1);
  return h;
}

constexpr int W = 48, H = 40;

TEST(FillPolygon, RandomPolygonsMatchCrossingRuleForBothRules) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> coord(-10, 58);
  std::uniform_int_distribution<int> npts(3, 9);
  for (int round = 0; round < 300; ++round) {
    std::vector<P> pts(npts(rng));
    for (P& p : pts) p = {coord(rng), coord(rng)};
    for (bool winding : {false, true}) {
      RefCanvas c(W, H);
      c.gc()->fillRule = winding ? WindingRule : EvenOddRule;
      Fill(c, Complex, pts);
      auto want = Oracle(pts, winding, W, H);
      ASSERT_EQ(Picture(Painted(c), W), Picture(want, W)) << "round " << round << " winding " << winding;
      ASSERT_LE(c.MostPaints(), 1);
    }
  }
}

TEST(FillPolygon, ConvexPolygonsMatchCrossingRuleOnBothPaths) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> coord(-6, 54);
  for (int round = 0; round < 300; ++round) {
    std::vector<P> raw(3 + round % 8);
    for (P& p : raw) p = {coord(rng), coord(rng)};
    std::vector<P> pts = Hull(raw);
    if (pts.size() < 3) continue;
    if (round & 1) std::reverse(pts.begin(), pts.end());
    std::rotate(pts.begin(), pts.begin() + round % pts.size(), pts.end());
    auto want = Oracle(pts, false, W, H);
    for (int shape : {Convex, Nonconvex}) {
      RefCanvas c(W, H);
      Fill(c, shape, pts);
      ASSERT_EQ(Picture(Painted(c), W), Picture(want, W)) << "round " << round << " shape " << shape;
    }
  }
}

TEST(FillPolygon, TriangleLeavesBottomRowAndRightEdge) {
  RefCanvas c(16, 16);
  Fill(c, Convex, {{0, 0}, {10, 0}, {0, 10}});
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(c.Paints(x, 0), x < 10) << x;  // row 0 spans x 0 to 9
    EXPECT_EQ(c.Paints(x, 10), 0) << x;      // the bottom row is not filled
  }
  EXPECT_EQ(c.Paints(0, 9), 1);
  EXPECT_EQ(c.Paints(1, 9), 0);
}

TEST(FillPolygon, NonConvexShapeGivenAsConvexDrawsNothing) {
  RefCanvas c(32, 32);
  // The right chain climbs back up after its first vertex.
  Fill(c, Convex, {{0, 0}, {10, 20}, {20, 0}, {10, 10}});
  EXPECT_EQ(c.fillSpansCalls, 0);
  EXPECT_EQ(c.MostPaints(), 0);
}

TEST(FillPolygon, StarCentreDependsOnFillRule) {
  std::vector<P> star = {{20, 2}, {32, 38}, {2, 14}, {38, 14}, {8, 38}};
  for (auto [rule, centre] : {std::pair{EvenOddRule, 0}, std::pair{WindingRule, 1}}) {
    RefCanvas c(40, 40);
    c.gc()->fillRule = rule;
    Fill(c, Complex, star);
    EXPECT_EQ(c.Paints(20, 22), centre) << c.Picture();
    EXPECT_EQ(c.Paints(20, 6), 1);  // a point is filled by both
  }
}

// Quads of a jittered lattice tile the plane: every pixel inside the
// lattice is painted by exactly one of them, whatever the fill path.
TEST(FillPolygon, PolygonsSharingEdgesPaintEachPixelOnce) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> jitter(-2, 2);
  constexpr int N = 6, S = 8;
  P grid[N + 1][N + 1];
  for (int i = 0; i <= N; ++i)
    for (int j = 0; j <= N; ++j)
      grid[i][j] = {j * S + (j == 0 || j == N ? 0 : jitter(rng)), i * S + (i == 0 || i == N ? 0 : jitter(rng))};
  for (int shape : {Convex, Complex}) {
    RefCanvas c(N * S, N * S);
    c.gc()->alu = GXxor;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j)
        Fill(c, shape, {grid[i][j], grid[i][j + 1], grid[i + 1][j + 1], grid[i + 1][j]});
    for (int y = 0; y < N * S; ++y)
      for (int x = 0; x < N * S; ++x) ASSERT_EQ(c.Paints(x, y), 1) << x << "," << y << " shape " << shape;
  }
}

// Whatever the raster operation, a fill writes each pixel at most once,
// so the result is the operation applied once inside the shape.
TEST(FillPolygon, EveryRasterOpAppliedOnceInsideTheShape) {
  std::vector<P> pts = {{3, 2}, {40, 8}, {12, 36}, {30, 30}, {1, 20}};
  auto want = Oracle(pts, false, W, H);
  for (int alu = 0; alu < 16; ++alu) {
    RefCanvas c(W, H, 8);
    c.Clear(0x5a);
    c.gc()->alu = static_cast<uint8_t>(alu);
    c.gc()->fgPixel = 0xc3;
    c.gc()->planemask = 0x7e;
    Fill(c, Complex, pts);
    uint32_t inside = ((hwtest::RefRasterOp(alu, 0xc3, 0x5a) & 0x7e) | (0x5a & ~0x7eu)) & 0xff;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        ASSERT_EQ(c.Pixel(x, y), want[y * W + x] ? inside : 0x5au) << "alu " << alu << " at " << x << "," << y;
  }
}

TEST(FillPolygon, TranslationInvariant) {
  std::vector<P> pts = {{2, 1}, {25, 6}, {9, 30}, {20, 14}};
  RefCanvas a(W, H);
  Fill(a, Complex, pts);
  for (auto [dx, dy] : {std::pair{5, 3}, std::pair{13, 7}}) {
    RefCanvas b(W, H);
    b.SetOrigin(dx, dy);
    Fill(b, Complex, pts);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int ax = x - dx, ay = y - dy;
        int expect = ax >= 0 && ay >= 0 ? a.Paints(ax, ay) : 0;
        ASSERT_EQ(b.Paints(x, y), expect) << x << "," << y;
      }
  }
}

TEST(FillPolygon, RelativeModeAddsOriginToFirstPointOnly) {
  RefCanvas rel(32, 32);
  rel.SetOrigin(3, 4);
  Fill(rel, Convex, {{5, 5}, {10, 0}, {0, 10}, {-10, 0}}, CoordModePrevious);
  RefCanvas abs(32, 32);
  Fill(abs, Convex, {{8, 9}, {18, 9}, {18, 19}, {8, 19}});
  EXPECT_EQ(rel.Picture(), abs.Picture());
  EXPECT_EQ(abs.Paints(8, 9), 1);
  EXPECT_EQ(abs.Paints(17, 18), 1);
  EXPECT_EQ(abs.Paints(18, 18), 0);
}

TEST(FillPolygon, ClippedDrawingIsUnclippedDrawingWithinClip) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> coord(-4, 52);
  std::uniform_int_distribution<int> bx(0, W - 1), by(0, H - 1), bs(1, 9);
  for (int round = 0; round < 40; ++round) {
    std::vector<P> pts(7);
    for (P& p : pts) p = {coord(rng), coord(rng)};
    std::vector<Box> clip;
    for (int i = 0; i < 25; ++i) {
      int x = bx(rng), y = by(rng);
      clip.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + bs(rng)),
                      static_cast<int16_t>(y + bs(rng))});
    }
    RefCanvas whole(W, H), clipped(W, H);
    clipped.SetClip(clip);
    Fill(whole, Complex, pts);
    Fill(clipped, Complex, pts);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        bool in = std::any_of(clip.begin(), clip.end(),
                              [&](const Box& b) { return x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2; });
        ASSERT_EQ(clipped.Paints(x, y), in ? whole.Paints(x, y) : 0);
      }
  }
}

// Coordinates at the ends of the 16-bit plane, window origins near them
// and relative sums far past them: the fills stay exact where the
// vertices fit and never hand out a span that wrapped.
TEST(FillPolygon, ExtremeCoordinates) {
  std::mt19937 rng(5);
  const int16_t edges[] = {-32768, -32767, -30000, -1, 0, 1, 20, 30000, 32766, 32767};
  std::uniform_int_distribution<int> pick(0, 9), any(-32768, 32767), small(-20, 60);
  for (int round = 0; round < 200; ++round) {
    std::vector<P> pts(3 + round % 5);
    for (P& p : pts) {
      p.x = round % 3 == 0 ? small(rng) : edges[pick(rng)];
      p.y = round % 3 == 1 ? small(rng) : (rng() & 1 ? edges[pick(rng)] : any(rng));
    }
    int ox = round % 4 == 0 ? -32000 : 0;  // a window far left drawing further left
    int shape = round % 2 || ox ? Complex : Convex;
    RefCanvas c(W, H);
    if (ox) c.SetOrigin(ox, 0);
    c.gc()->fillRule = round & 1;
    Fill(c, shape, pts);
    EXPECT_EQ(c.badSpans, 0);
    if (shape == Complex) {
      std::vector<P> screen = pts;
      for (P& p : screen) p.x += ox;
      auto want = Oracle(screen, round & 1, W, H);
      ASSERT_EQ(Picture(Painted(c), W), Picture(want, W)) << "round " << round;
    }
    if (round % 20 == 0) {
      // Relative steps of the largest size add up far past the plane.
      RefCanvas r(W, H);
      std::vector<P> steps(50, P{32767, (round & 1) ? 32767 : -32768});
      steps[0] = {0, 0};
      Fill(r, Complex, steps, CoordModePrevious);
      EXPECT_EQ(r.badSpans, 0);
    }
  }
}

TEST(FillPolygon, FarLeftWindowDoesNotWrapOntoScreen) {
  // Screen x -64768 would be 768 in 16 bits.
  RefCanvas c(800, 8);
  c.SetOrigin(-32000, 0);
  Fill(c, Convex, {{-32768, 0}, {-32760, 0}, {-32760, 6}, {-32768, 6}});
  Fill(c, Complex, {{-32768, 0}, {-32760, 0}, {-32760, 6}, {-32768, 6}});
  EXPECT_EQ(c.MostPaints(), 0) << c.Picture();
}

TEST(FillPolygon, TooFewPointsDrawNothing) {
  RefCanvas c(8, 8);
  Fill(c, Complex, {{0, 0}, {5, 5}});
  Fill(c, Convex, {{0, 0}, {5, 5}});
  std::vector<DDXPointRec> none;
  miFillPolygon(c.drawable(), c.gc(), Complex, CoordModeOrigin, 0, none.data());
  EXPECT_EQ(c.MostPaints(), 0);
}

// ---- Outlined rectangles ---------------------------------------------------------

// The pixels of a wide mitered outline: the outer box less the inner one.
std::vector<uint8_t> OutlineOracle(xRectangle r, int w, int width, int height) {
  int h1 = w / 2, h2 = w - h1;
  int ox1 = r.x - h1, oy1 = r.y - h1, ox2 = r.x + r.width + h2, oy2 = r.y + r.height + h2;
  if (r.height == 0) {
    ox1 = r.x;
    ox2 = r.x + r.width;
  }
  if (r.width == 0) {
    oy1 = r.y;
    oy2 = r.y + r.height;
  }
  int ix1 = r.x + h2, iy1 = r.y + h2, ix2 = r.x + r.width - h1, iy2 = r.y + r.height - h1;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      bool outer = x >= ox1 && x < ox2 && y >= oy1 && y < oy2;
      bool inner = x >= ix1 && x < ix2 && y >= iy1 && y < iy2;
      out[y * width + x] = outer && !inner;
    }
  return out;
}

TEST(PolyRectangle, WideMiteredOutlines) {
  struct Case {
    xRectangle r;
    int w;
    int rects;  // filled rectangles drawn
  } cases[] = {
      {{10, 10, 10, 4}, 5, 1},  // lower than the line is wide: one block
      {{10, 10, 10, 5}, 5, 4},  // tall enough for a hole: four sides
      {{5, 5, 20, 15}, 1, 4},
      {{5, 5, 20, 15}, 4, 4},
      {{8, 8, 1, 20}, 4, 1},   // narrower than half the width
      {{8, 8, 0, 12}, 3, 1},   // zero width: a vertical bar
      {{8, 8, 12, 0}, 3, 1},   // zero height: a horizontal bar
  };
  for (const Case& k : cases) {
    RefCanvas c(40, 40);
    c.gc()->lineWidth = static_cast<uint16_t>(k.w);
    xRectangle r = k.r;
    miPolyRectangle(c.drawable(), c.gc(), 1, &r);
    EXPECT_EQ(c.fillRectCalls, 1);
    EXPECT_LE(c.MostPaints(), 1) << "sides overlap";
    EXPECT_EQ(Picture(Painted(c), 40), Picture(OutlineOracle(k.r, k.w, 40, 40), 40))
        << k.r.x << "," << k.r.y << " " << k.r.width << "x" << k.r.height << " w " << k.w;
    (void)k.rects;
  }
}

TEST(PolyRectangle, PointOutlineIsZeroLengthWideLine) {
  RefCanvas c(16, 16);
  c.gc()->lineWidth = 3;
  xRectangle r[2] = {{4, 5, 0, 0}, {1, 1, 3, 3}};
  miPolyRectangle(c.drawable(), c.gc(), 2, r);
  ASSERT_EQ(c.lineCalls.size(), 1u);
  ASSERT_EQ(c.lineCalls[0].points.size(), 2u);
  EXPECT_EQ(c.lineCalls[0].points[0].x, 4);
  EXPECT_EQ(c.lineCalls[0].points[1].y, 5);
  EXPECT_EQ(c.fillRectCalls, 1);
}

TEST(PolyRectangle, ThinOrDashedOutlinesAreClosedPolylines) {
  struct Case {
    int width, style, join;
  } cases[] = {{0, LineSolid, JoinMiter}, {3, 1 /* on-off dash */, JoinMiter}, {3, LineSolid, 1 /* round */}};
  for (const Case& k : cases) {
    RefCanvas c(16, 16);
    c.gc()->lineWidth = static_cast<uint16_t>(k.width);
    c.gc()->lineStyle = k.style;
    c.gc()->joinStyle = k.join;
    xRectangle r[2] = {{2, 3, 5, 6}, {32000, -5, 65535, 10}};
    miPolyRectangle(c.drawable(), c.gc(), 2, r);
    ASSERT_EQ(c.lineCalls.size(), 2u);
    std::vector<std::pair<int, int>> want = {{2, 3}, {7, 3}, {7, 9}, {2, 9}, {2, 3}};
    std::vector<std::pair<int, int>> got;
    for (auto& p : c.lineCalls[0].points) got.push_back({p.x, p.y});
    EXPECT_EQ(got, want);
    // x + width past the plane stays at its edge rather than wrapping.
    EXPECT_EQ(c.lineCalls[1].points[1].x, 32767);
    EXPECT_EQ(c.lineCalls[1].points[2].y, 5);
    EXPECT_EQ(c.fillRectCalls, 0);
  }
}

TEST(PolyRectangle, ExtremeWideOutlinesClampInsteadOfWrapping) {
  RefCanvas c(16, 16);
  c.gc()->lineWidth = 65535;
  xRectangle r[3] = {{-32768, -32768, 65535, 65535}, {32767, 32767, 65535, 65535}, {0, 0, 65535, 1}};
  miPolyRectangle(c.drawable(), c.gc(), 3, r);
  EXPECT_EQ(c.fillRectCalls, 1);
  // Every outline covers the canvas; none wrapped into an empty box or one
  // elsewhere.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_GE(c.Paints(x, y), 3) << x << "," << y;
}

TEST(PolySegment, EachSegmentIsTwoPointLine) {
  RefCanvas c(8, 8);
  xSegment s[2] = {{1, 2, 3, 4}, {-5, 6, 32767, -32768}};
  miPolySegment(c.drawable(), c.gc(), 2, s);
  ASSERT_EQ(c.lineCalls.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(c.lineCalls[i].mode, CoordModeOrigin);
    ASSERT_EQ(c.lineCalls[i].points.size(), 2u);
    EXPECT_EQ(c.lineCalls[i].points[0].x, s[i].x1);
    EXPECT_EQ(c.lineCalls[i].points[0].y, s[i].y1);
    EXPECT_EQ(c.lineCalls[i].points[1].x, s[i].x2);
    EXPECT_EQ(c.lineCalls[i].points[1].y, s[i].y2);
  }
}

}  // namespace

namespace {

// ---- Fractional vertices ---------------------------------------------------------

// Rows whose slice (at y less the y fraction) lies within the polygon are
// filled from the rounded-up left crossing to the rounded-up right one.
// Pixels within a hair of a crossing, and rows within a hair of a vertex,
// are left unchecked: the fill steps in floating point.
TEST(FillSppPoly, ConvexFractionalPolygonsFollowTheCrossingRule) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> coord(-6.0, 40.0), frac(-0.9, 0.9);
  std::uniform_int_distribution<int> off(-3, 5);
  for (int round = 0; round < 200; ++round) {
    std::vector<P> raw(3 + round % 6);
    for (P& p : raw) p = {static_cast<int64_t>(coord(rng) * 16), static_cast<int64_t>(coord(rng) * 16)};
    std::vector<P> hull = Hull(raw);
    if (hull.size() < 3) continue;
    std::vector<FloatPoint> pts;
    for (const P& p : hull) pts.push_back({p.x / 16.0 + 0.03125, p.y / 16.0 + 0.046875});
    double xf = frac(rng), yf = frac(rng);
    int xo = off(rng), yo = off(rng);
    RefCanvas c(W, H);
    miFillSppPoly(c.drawable(), c.gc(), static_cast<int>(pts.size()), pts.data(), xo, yo, xf, yf);
    ASSERT_LE(c.MostPaints(), 1);
    double ymin = 1e9, ymax = -1e9;
    for (auto& p : pts) ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
    for (int y = 0; y < H; ++y) {
      double sy = y - yo - yf;  // the slice in polygon coordinates
      bool nearVertex = false;
      for (auto& p : pts) nearVertex |= std::fabs(p.y - sy) < 1e-4;
      if (nearVertex) continue;
      bool row = sy >= ymin && sy < ymax;
      double xa = 1e9, xb = -1e9;
      for (size_t i = 0; row && i < pts.size(); ++i) {
        FloatPoint a = pts[i], b = pts[(i + 1) % pts.size()];
        if ((a.y <= sy && sy < b.y) || (b.y <= sy && sy < a.y)) {
          double x = a.x + (b.x - a.x) * (sy - a.y) / (b.y - a.y);
          xa = std::min(xa, x);
          xb = std::max(xb, x);
        }
      }
      auto nearWhole = [](double v) { return std::fabs(std::round(v) - v) < 1e-4; };
      if (row && (nearWhole(xa + xf) || nearWhole(xb + xf))) continue;
      for (int x = 0; x < W; ++x) {
        bool want = row && x - xo >= std::ceil(xa + xf) && x - xo < std::ceil(xb + xf);
        ASSERT_EQ(c.Paints(x, y), want ? 1 : 0) << "round " << round << " at " << x << "," << y << "\n" << c.Picture();
      }
    }
  }
}

TEST(FillSppPoly, SquareWithFractionsAndWindowOrigin) {
  RefCanvas c(16, 16);
  c.SetOrigin(2, 1);
  FloatPoint sq[4] = {{0.5, 0.5}, {4.5, 0.5}, {4.5, 3.5}, {0.5, 3.5}};
  miFillSppPoly(c.drawable(), c.gc(), 4, sq, 1, 2, 0.25, 0.0);
  // Rows ceil(0.5)=1 .. ceil(3.5 - 1)=3, x from ceil(0.75)=1 to ceil(4.75)=5;
  // then the offsets (1, 2) and the origin (2, 1).
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool in = y >= 1 + 3 && y <= 3 + 3 && x >= 1 + 3 && x < 5 + 3;
      ASSERT_EQ(c.Paints(x, y), in ? 1 : 0) << x << "," << y << "\n" << c.Picture();
    }
}

TEST(FillSppPoly, DegenerateInputsDrawNothingAndEnd) {
  RefCanvas c(16, 16);
  FloatPoint flat[3] = {{0, 2}, {5, 2}, {9, 2}};
  miFillSppPoly(c.drawable(), c.gc(), 3, flat, 0, 0, 0, 0);
  FloatPoint two[2] = {{0, 0}, {5, 5}};
  miFillSppPoly(c.drawable(), c.gc(), 2, two, 0, 0, 0, 0);
  // A bow tie is not convex: the fill may stop early but must end.
  FloatPoint bow[4] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  miFillSppPoly(c.drawable(), c.gc(), 4, bow, 0, 0, 0, 0);
  FloatPoint huge[3] = {{-1e30, 0}, {1e30, 0}, {0, 1e6}};
  miFillSppPoly(c.drawable(), c.gc(), 3, huge, 0, 0, 0, 0);
  EXPECT_EQ(c.badSpans, 0);
}

}  // namespace
