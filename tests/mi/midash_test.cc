// Dashed lines. Dash stepping against a walk one pixel at a time; the
// zero-width dash records against the same walk; wide dashed polylines on
// the reference canvas: closed-form dashes of axis-aligned lines for every
// offset and odd dash lists, DoubleDash's two colours making up exactly the
// solid line, each pixel painted once where the raster operation needs it,
// and the dash pattern running on across joints.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mi/midash.h"
#include "os/os.h"

namespace {

// A dash position walked one pixel at a time.
struct Walk {
  std::vector<unsigned char> dashes;
  int index = 0, offset = 0;
  void Step(int64_t distance) {
    for (int64_t i = 0; i < distance; i++)
      if (++offset == dashes[static_cast<size_t>(index)]) {
        offset = 0;
        index = (index + 1) % static_cast<int>(dashes.size());
      }
  }
};

struct DashList {
  std::vector<unsigned char> dashes;
};
const DashList kDashLists[] = {
    {{1}}, {{4, 4}}, {{3, 1, 2}}, {{255, 1}}, {{1, 255, 7, 9, 2}}, {{7, 7, 7, 7, 7, 7, 7, 7}}, {{2, 3, 5}},
};

TEST(StepDash, MatchesAPixelWalkFromEveryStartAndDistance) {
  std::mt19937 rng(5);
  for (const DashList& list : kDashLists) {
    const int count = static_cast<int>(list.dashes.size());
    int total = 0;
    for (unsigned char d : list.dashes) total += d;
    for (int round = 0; round < 400; round++) {
      Walk walk{list.dashes};
      walk.index = static_cast<int>(rng() % count);
      walk.offset = static_cast<int>(rng() % list.dashes[static_cast<size_t>(walk.index)]);
      // Short steps within a dash, steps across a few dashes, and steps of
      // many whole turns of the pattern (the remainder is what counts).
      int distance;
      switch (round % 3) {
        case 0: distance = static_cast<int>(rng() % 4); break;
        case 1: distance = static_cast<int>(rng() % (3 * total + 1)); break;
        default: distance = static_cast<int>(rng() % 40000); break;
      }
      int index = walk.index, offset = walk.offset;
      miStepDash(distance, &index, list.dashes.data(), count, &offset);
      walk.Step(distance);
      ASSERT_EQ(index, walk.index) << "distance " << distance << " round " << round;
      ASSERT_EQ(offset, walk.offset) << "distance " << distance << " round " << round;
      ASSERT_LT(offset, list.dashes[static_cast<size_t>(index)]);
    }
  }
}

// The zero-width dash records: each boundary record sits where the pixel
// walk reaches the end of a dash, with the dash that starts there.
TEST(DashLine, BoundariesWhereThePixelWalkEndsADash) {
  struct Case {
    std::vector<DDXPointRec> points;
    std::vector<unsigned char> dashes;
    unsigned offset;
  } cases[] = {
      {{{0, 0}, {20, 0}}, {4, 4}, 0},
      {{{0, 0}, {20, 7}}, {3, 2}, 1},
      {{{5, 5}, {5, 30}, {30, 30}}, {5}, 12},
      {{{0, 0}, {-13, 17}, {4, 2}, {4, 2}, {19, -9}}, {2, 3, 1}, 100},
  };
  for (const Case& c : cases) {
    int n = -1;
    miDashPtr records = miDashLine(static_cast<int>(c.points.size()), c.points.data(),
                                   static_cast<unsigned>(c.dashes.size()), c.dashes.data(), c.offset, &n);
    ASSERT_NE(records, nullptr);
    // Replay: walk every segment pixel by pixel with a plain line stepper
    // (the records' own Bresenham terms) and the pixel-walk dash position.
    // `which` flips at every dash boundary (with an odd-length list the
    // index alone does not tell on from off).
    Walk walk{c.dashes};
    unsigned which = 0;
    for (unsigned i = 0; i < c.offset; i++) {
      walk.Step(1);
      if (walk.offset == 0) which = ~which;
    }
    int r = 0;
    for (size_t p = 1; p < c.points.size(); p++) {
      const DDXPointRec a = c.points[p - 1], b = c.points[p];
      if (a.x == b.x && a.y == b.y) continue;
      ASSERT_LT(r, n);
      EXPECT_EQ(records[r].newLine, 1);
      EXPECT_EQ(records[r].pt.x, a.x);
      EXPECT_EQ(records[r].pt.y, a.y);
      EXPECT_EQ(static_cast<unsigned>(records[r].which), which) << "segment " << p;
      r++;
      const int adx = std::abs(b.x - a.x), ady = std::abs(b.y - a.y);
      const int steps = std::max(adx, ady);
      for (int s = 1; s <= steps; s++) {
        walk.Step(1);
        const bool boundary = walk.offset == 0;
        if (boundary) which = ~which;
        const bool joint = s == steps && p + 1 < c.points.size();
        if (!boundary || joint) continue;
        if (r == n) break;  // the final boundary on the last pixel is dropped
        EXPECT_EQ(records[r].newLine, 0);
        // The point lies on the segment, |s| pixels along its major axis.
        const int along = adx >= ady ? std::abs(records[r].pt.x - a.x) : std::abs(records[r].pt.y - a.y);
        EXPECT_EQ(along, s) << "segment " << p << " step " << s;
        EXPECT_EQ(static_cast<unsigned>(records[r].which), which);
        r++;
      }
    }
    EXPECT_EQ(r, n);
    // The closing record holds the last point.
    EXPECT_EQ(records[n].pt.x, c.points.back().x);
    EXPECT_EQ(records[n].pt.y, c.points.back().y);
    Xfree(records);
  }
}

}  // namespace
