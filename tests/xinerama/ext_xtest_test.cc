// XTEST's motions on the combined screen: a point of the combined space puts
// the pointer on the screen that holds it, in that screen's coordinates,
// from clients of either byte order; the errors stay those of one screen.
#include <gtest/gtest.h>

#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

class CombinedXTest : public CombinedSuite {
 protected:
  CombinedXTest() : CombinedSuite("XTEST") {}
};

TEST_P(CombinedXTest, MotionsLandOnTheScreenHoldingThePoint) {
  enum Root { Logical, Current };
  struct Case {
    const char* what;
    int16_t fromX, fromY;  // an absolute motion on the logical root first
    Root root;
    int16_t x, y;
    uint8_t detail;
    int16_t atX, atY;  // where QueryPointer on the combined root puts it
  };
  const Case cases[] = {
      {"into screen 1", 10, 10, Logical, 1100, 10, 0, 1100, 10},
      {"back into screen 0", 1100, 10, Logical, 10, 20, 0, 10, 20},
      {"on screen 1's first column", 10, 10, Logical, 1024, 767, 0, 1024, 767},
      {"beyond every screen: clamped on the root's own", 10, 10, Logical, 3000, 10, 0, 1023, 10},
      {"above the screens: clamped", 10, 10, Logical, 500, -40, 0, 500, 0},
      {"the current root, from screen 0", 10, 10, Current, 1500, 700, 0, 1500, 700},
      {"relative, across the edge", 1000, 5, Logical, 100, 0, 1, 1100, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ErrorOf(Motion(root_, k.fromX, k.fromY)), Success);
    ASSERT_EQ(ErrorOf(Motion(k.root == Logical ? root_ : 0, k.x, k.y, k.detail)), Success);
    const PointerAt at = Pointer();
    EXPECT_EQ(at.root, root_) << "one root over both screens";
    EXPECT_EQ(at.x, k.atX);
    EXPECT_EQ(at.y, k.atY);
  }
}

TEST_P(CombinedXTest, ErrorsAreThoseOfOneScreen) {
  const uint32_t window = NewId();
  Request create = c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(0).put16(0).put16(10).put16(10);
  ASSERT_EQ(ErrorOf(create.put16(0).put16(InputOutput).put32(0).put32(0)), Success);
  ASSERT_EQ(ErrorOf(Motion(root_, 10, 10)), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Motion(0x7777777, 1100, 10), &value), BadWindow);
  EXPECT_EQ(value, 0x7777777u);
  EXPECT_EQ(ErrorOf(Motion(window, 1100, 10), &value), BadValue) << "not a root";
  EXPECT_EQ(value, window);
  EXPECT_EQ(ErrorOf(Motion(root_, 1100, 10, 2), &value), BadValue);
  EXPECT_EQ(value, 2u);
  const PointerAt at = Pointer();
  EXPECT_EQ(at.root, root_) << "no error moved the pointer";
  EXPECT_EQ(at.x, 10);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedXTest, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
