// Moving a point into a shape: the first point of the region that a row
// scan finds (right along the row, then left, then the rows below, then the
// rows above), as a pointer confined to a shaped window is moved.
#include <gtest/gtest.h>

#include <vector>

#include "regions/region.h"
#include "windows/input/sprite.h"

namespace {

struct ShapeCase {
  const char* what;
  std::vector<Box> boxes;  // y-x banded
  int x, y;
  int wantX, wantY;
};

class ConfineToShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ConfineToShapeTest, MovesToTheFirstPointTheScanFinds) {
  const ShapeCase& k = GetParam();
  Region region;
  miRegionInit(&region, nullptr, 0);
  for (const Box& b : k.boxes) {
    Region one;
    miRegionInit(&one, &b, 1);
    ASSERT_TRUE(miUnion(&region, &region, &one));
    miRegionUninit(&one);
  }
  int x = k.x, y = k.y;
  ConfineToShape(&region, &x, &y);
  EXPECT_EQ(x, k.wantX) << k.what;
  EXPECT_EQ(y, k.wantY) << k.what;
  Box box;
  EXPECT_TRUE(miPointInRegion(&region, x, y, &box)) << k.what;
  miRegionUninit(&region);
}

// An L: a 10 x 10 square on top of a 30 x 10 bar.
const std::vector<Box> kL = {{0, 0, 10, 10}, {0, 10, 30, 20}};
// Two bars with a gap of rows between them.
const std::vector<Box> kGap = {{0, 0, 10, 5}, {0, 15, 10, 20}};

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConfineToShapeTest,
    testing::Values(ShapeCase{"inside stays", kL, 5, 5, 5, 5},
                    ShapeCase{"right of the square: left along the row", kL, 20, 5, 9, 5},
                    ShapeCase{"left of the bar: right along the row", kL, -5, 15, 0, 15},
                    ShapeCase{"in the gap: the rows below come first", kGap, 5, 10, 5, 15},
                    ShapeCase{"below everything: the rows above, going up", kL, 20, 25, 20, 19},
                    ShapeCase{"below the only bar", {{0, 0, 10, 5}}, 5, 8, 5, 4},
                    ShapeCase{"above the shape: down to its first row", kGap, 40, -3, 9, 0}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
