// SHAPE on the combined screen: the requests that change a shape run on
// every screen's copy of the logical window, each with that screen's IDs
// (seen here on the roots, the windows every generation has), in either
// byte order; lookups of logical windows and pixmaps give the
// errors of one screen. (Shared pixmaps as masks: ext_shm_test.cc.)
#include <gtest/gtest.h>

#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

enum : uint8_t { Rectangles = 1, Mask = 2, Combine = 3, Offset = 4, QueryExtents = 5 };
enum : uint8_t { Set = 0, Bounding = 0, Clip = 1 };

struct Extents {
  bool shaped = false;
  int16_t x = 0, y = 0;
  uint16_t width = 0, height = 0;
  bool operator==(const Extents&) const = default;
};

class CombinedShape : public CombinedSuite {
 protected:
  CombinedShape() : CombinedSuite("SHAPE") {}

  Request Shape(uint8_t minor) { return c().request(ext_.major, minor); }
  Request Rects(uint32_t dest, int16_t xOff, int16_t yOff, uint16_t width, uint16_t height) {
    Request r = Shape(Rectangles).put8(Set).put8(Bounding).put8(0).put8(0).put32(dest);
    r.put16(static_cast<uint16_t>(xOff)).put16(static_cast<uint16_t>(yOff));
    return r.put16(0).put16(0).put16(width).put16(height);
  }
  Request MaskOf(uint32_t dest, uint32_t src) {
    return Shape(Mask).put8(Set).put8(Bounding).put16(0).put32(dest).put16(0).put16(0).put32(src);
  }
  Request CombineOf(uint32_t dest, uint32_t src, int16_t xOff, int16_t yOff) {
    Request r = Shape(Combine).put8(Set).put8(Bounding).put8(Bounding).put8(0).put32(dest);
    return r.put16(static_cast<uint16_t>(xOff)).put16(static_cast<uint16_t>(yOff)).put32(src);
  }
  Request OffsetOf(uint32_t dest, int16_t xOff, int16_t yOff) {
    Request r = Shape(Offset).put8(Bounding).put8(0).put16(0).put32(dest);
    return r.put16(static_cast<uint16_t>(xOff)).put16(static_cast<uint16_t>(yOff));
  }
  Extents BoundingOf(uint32_t window) {
    Packet p = Ask(Shape(QueryExtents).put32(window));
    EXPECT_TRUE(p.isReply());
    return {p.card8(8) != 0, static_cast<int16_t>(p.card16(12)), static_cast<int16_t>(p.card16(14)), p.card16(16),
            p.card16(18)};
  }
};

// A root keeps its rectangle whatever it is asked, but an offset is still
// announced on the window it ran on: the ShapeNotify events name the roots
// the request reached, screen 0's last (a shape request runs on screen 0
// after the others).
TEST_P(CombinedShape, EveryScreensRootHearsTheOffset) {
  const uint32_t root1 = Screen1Root();
  for (uint32_t window : {root_, root1}) ASSERT_EQ(ErrorOf(Shape(6).put32(window).put8(1).put8(0).put16(0)), Success);
  events_.clear();
  ASSERT_EQ(ErrorOf(OffsetOf(root_, 10, 1)), Success);
  std::vector<uint32_t> notified;
  for (const Packet& e : events_)
    if (e.eventCode() == ext_.firstEvent) notified.push_back(e.card32(4));
  const std::vector<uint32_t> expected{root1, root_};
  EXPECT_EQ(notified, expected);

  // The other changes run on every root without an error (a source root of
  // another screen than its destination would not match) and leave them as
  // they are.
  EXPECT_EQ(ErrorOf(Rects(root_, 5, 6, 100, 50)), Success);
  EXPECT_EQ(ErrorOf(CombineOf(root_, root_, -15, -7)), Success);
  EXPECT_EQ(ErrorOf(MaskOf(root_, None)), Success);
  EXPECT_FALSE(BoundingOf(root_).shaped);
  EXPECT_FALSE(BoundingOf(root1).shaped);
}

// A window across the seam has a copy on each screen: its shape is set on
// both (screen 1's copy found as the topmost child of screen 1's root).
TEST_P(CombinedShape, AWindowAcrossTheSeamIsShapedOnBothScreens) {
  const uint32_t root1 = Screen1Root();
  const uint32_t window = NewId();
  Request create = c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(1000).put16(100).put16(100);
  ASSERT_EQ(ErrorOf(create.put16(50).put16(0).put16(InputOutput).put32(0).put32(0)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(window)), Success);
  ASSERT_EQ(ErrorOf(Motion(root_, 1050, 110)), Success);
  const uint32_t copy1 = TopChildOf(root1);
  ASSERT_NE(copy1, None) << "the window has a copy on screen 1";
  ASSERT_EQ(ErrorOf(Rects(window, 2, 3, 30, 20)), Success);
  const Extents shaped{true, 2, 3, 30, 20};
  EXPECT_EQ(BoundingOf(window), shaped);
  EXPECT_TRUE(BoundingOf(copy1).shaped);
  ASSERT_EQ(ErrorOf(OffsetOf(window, 1, 1)), Success);
  EXPECT_EQ(BoundingOf(window), (Extents{true, 3, 4, 30, 20}));
  EXPECT_EQ(BoundingOf(copy1), (Extents{true, 3, 4, 30, 20}));
  ASSERT_EQ(ErrorOf(MaskOf(window, None)), Success);
  EXPECT_FALSE(BoundingOf(window).shaped);
  EXPECT_FALSE(BoundingOf(copy1).shaped);
}

// A source must be a logical window for the combined form.
TEST_P(CombinedShape, ASourceOfOneScreenIsNotALogicalWindow) {
  const uint32_t root1 = Screen1Root();
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(CombineOf(root_, root1, 0, 0), &value), BadWindow);
  EXPECT_EQ(value, root1);
}

TEST_P(CombinedShape, LookupsGiveTheErrorsOfOneScreen) {
  constexpr uint32_t kNoSuch = 0x0bad0bad;
  ExpectErrors({
      {"rectangles on no window", Rects(kNoSuch, 0, 0, 1, 1), BadWindow, kNoSuch},
      {"mask on no window", MaskOf(kNoSuch, None), BadWindow, kNoSuch},
      {"mask of no pixmap", MaskOf(root_, kNoSuch), BadPixmap, kNoSuch},
      {"combine on no window", CombineOf(kNoSuch, root_, 0, 0), BadWindow, kNoSuch},
      {"combine from no window", CombineOf(root_, kNoSuch, 0, 0), BadWindow, kNoSuch},
      {"offset of no window", OffsetOf(kNoSuch, 0, 0), BadWindow, kNoSuch},
  });
  // Lengths are checked before anything is looked up.
  EXPECT_EQ(ErrorOf(Shape(Rectangles).put8(Set).put8(Bounding).put8(0).put8(0).put32(kNoSuch)), BadLength);
  EXPECT_EQ(ErrorOf(Shape(Mask).put8(Set).put8(Bounding).put16(0).put32(kNoSuch).put32(0)), BadLength);
  EXPECT_EQ(ErrorOf(Shape(Offset).put8(Bounding).put8(0).put16(0).put32(kNoSuch).put32(0).put32(0)), BadLength);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedShape, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
