// The zero-width line clipper against the closed-form pixels of the whole
// line: the clipped end points must be the first and last pixel of the
// unclipped line inside the box, for every octant, both bias values, ends
// clipped at one or both sides, and starts far outside the box.
#include <gtest/gtest.h>

#include <random>

#include "mi/mizerline.h"
#include "support/zeroline_oracle.h"

namespace {

using hwtest::LinePixel;
using hwtest::ZeroLineOracle;

struct ClipBox {
  int xmin, ymin, xmax, ymax;
};

struct ClipResult {
  int result;
  int x1, y1, x2, y2;
  int clip1, clip2;
};

ClipResult Clip(const ClipBox& b, int x1, int y1, int x2, int y2, unsigned bias) {
  const ZeroLineOracle o(x1, y1, x2, y2, bias);
  ClipResult r{0, x1, y1, x2, y2, 0, 0};
  const int oc1 = miOutcode(x1, y1, b.xmin, b.ymin, b.xmax, b.ymax);
  const int oc2 = miOutcode(x2, y2, b.xmin, b.ymin, b.xmax, b.ymax);
  EXPECT_EQ(o.octant, miZeroLineOctant(x2 - x1, y2 - y1));
  r.result = miZeroClipLine(b.xmin, b.ymin, b.xmax, b.ymax, &r.x1, &r.y1, &r.x2, &r.y2, static_cast<unsigned>(o.adx),
                            static_cast<unsigned>(o.ady), &r.clip1, &r.clip2, o.octant, bias, oc1, oc2);
  return r;
}

// Checks one line against the oracle; returns whether any of it was
// visible.
bool CheckAgainstOracle(const ClipBox& b, int x1, int y1, int x2, int y2, unsigned bias) {
  const ZeroLineOracle o(x1, y1, x2, y2, bias);
  int64_t first = 0, last = 0;
  const bool visible = o.InBox(b.xmin, b.ymin, b.xmax, b.ymax, &first, &last);
  const ClipResult r = Clip(b, x1, y1, x2, y2, bias);
  SCOPED_TRACE(testing::Message() << "line (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") box ["
                                  << b.xmin << "," << b.xmax << "]x[" << b.ymin << "," << b.ymax << "] bias "
                                  << bias << " octant " << o.octant);
  EXPECT_EQ(r.result, visible ? 1 : -1);
  if (!visible || r.result != 1) return visible;
  const LinePixel p1 = o.At(first), p2 = o.At(last);
  EXPECT_EQ((LinePixel{r.x1, r.y1}), p1);
  EXPECT_EQ((LinePixel{r.x2, r.y2}), p2);
  const bool out1 = miOutcode(x1, y1, b.xmin, b.ymin, b.xmax, b.ymax) != 0;
  const bool out2 = miOutcode(x2, y2, b.xmin, b.ymin, b.xmax, b.ymax) != 0;
  EXPECT_EQ(r.clip1 != 0, out1);
  EXPECT_EQ(r.clip2 != 0, out2);
  return true;
}

TEST(ZeroClipLine, SimpleCases) {
  const ClipBox box{0, 0, 9, 9};
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    int result;
  } cases[] = {
      {"wholly inside", 1, 2, 8, 5, 1},
      {"wholly left", -5, 0, -1, 9, -1},
      {"wholly below", 0, 10, 9, 20, -1},
      {"passes outside the corner", -10, 5, 5, -10, -1},
      {"crosses the box", -20, -3, 30, 14, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClipResult r = Clip(box, c.x1, c.y1, c.x2, c.y2, 0xd8);
    EXPECT_EQ(r.result, c.result);
  }
  const ClipResult inside = Clip(box, 1, 2, 8, 5, 0xd8);
  EXPECT_EQ(inside.x1, 1);
  EXPECT_EQ(inside.y1, 2);
  EXPECT_EQ(inside.x2, 8);
  EXPECT_EQ(inside.y2, 5);
  EXPECT_EQ(inside.clip1, 0);
  EXPECT_EQ(inside.clip2, 0);
}

TEST(ZeroClipLine, OnlyTheSecondEndOutsideComesBackInTheCallersOrder) {
  const ClipBox box{0, 0, 9, 9};
  const ClipResult r = Clip(box, 2, 3, 25, 7, 0);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.x1, 2);
  EXPECT_EQ(r.y1, 3);
  EXPECT_EQ(r.x2, 9);
  EXPECT_EQ(r.clip1, 0);
  EXPECT_EQ(r.clip2, OUT_RIGHT);
  CheckAgainstOracle(box, 2, 3, 25, 7, 0);
}

TEST(ZeroClipLine, TheBiasDecidesHalfWayPixelsAtTheEdge) {
  // (0,0)-(4,2): the pixel in column 1 lies exactly half-way between rows
  // 0 and 1.
  const ClipBox box{1, -5, 10, 10};
  const ClipResult down = Clip(box, 0, 0, 4, 2, 0xff);
  const ClipResult up = Clip(box, 0, 0, 4, 2, 0);
  ASSERT_EQ(down.result, 1);
  ASSERT_EQ(up.result, 1);
  EXPECT_EQ(down.x1, 1);
  EXPECT_EQ(down.y1, 0);
  EXPECT_EQ(up.x1, 1);
  EXPECT_EQ(up.y1, 1);
}

TEST(ZeroClipLine, AStartFarOutsideGivesThePixelOfTheWholeLine) {
  const ClipBox box{0, 0, 1023, 767};
  for (unsigned bias : {0u, 0xffu, 0xd8u}) {
    EXPECT_TRUE(CheckAgainstOracle(box, -40000, -1000, 500, 300, bias));
    EXPECT_TRUE(CheckAgainstOracle(box, 900, 700, 65000, -33000, bias));
    EXPECT_TRUE(CheckAgainstOracle(box, -65535, 65535, 1000, 0, bias));
    EXPECT_TRUE(CheckAgainstOracle(box, 10, -32768, 11, 32767, bias));
  }
}

// Random lines in every octant, with both bias values, against small boxes
// (near clips, one or both ends) and against a screen-sized box with ends
// anywhere in drawing coordinates (far clips).
TEST(ZeroClipLine, RandomLinesMatchTheWholeLinesPixels) {
  std::mt19937 rng(1234);
  struct Sweep {
    int range;  // end points in [-range, range]
    ClipBox box;
    int count;
  } sweeps[] = {
      {30, {-6, -4, 7, 9}, 20000},
      {70000, {0, 0, 1023, 767}, 8000},
      {70000, {-32768, -32768, 32767, 32767}, 4000},
  };
  for (const Sweep& s : sweeps) {
    std::uniform_int_distribution<int> coord(-s.range, s.range);
    int visible[8] = {}, perOctant[8] = {};
    for (int i = 0; i < s.count; i++) {
      const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
      const unsigned bias = (i & 1) ? 0xff : 0;
      const int octant = miZeroLineOctant(x2 - x1, y2 - y1);
      perOctant[octant]++;
      if (CheckAgainstOracle(s.box, x1, y1, x2, y2, bias)) visible[octant]++;
      if (HasFailure()) return;
    }
    for (int octant = 0; octant < 8; octant++) {
      EXPECT_GT(perOctant[octant], 0) << octant;
      EXPECT_GT(visible[octant], 0) << octant;
    }
  }
}

}  // namespace
