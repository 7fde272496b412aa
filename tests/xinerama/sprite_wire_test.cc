// The pointer on the combined screen of two headless screens of 1024x768 at
// (0, 0) and (1024, 0): one position over both screens, the window under it
// found among the combined windows, events and QueryPointer naming the
// combined root and windows, WarpPointer and confinement in the combined
// space; clients of either byte order. Without XINERAMA the screens stay
// apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

constexpr uint32_t kEnterWindowMask = 0x10, kLeaveWindowMask = 0x20, kPointerMotionMask = 0x40;
constexpr uint32_t kCWEventMask = 0x800;

// The fields of a pointer event that matter here.
struct PointerEvent {
  uint8_t type;
  uint32_t root, event, child;
  int16_t rootX, rootY, eventX, eventY;
  bool sameScreen;
};

class CombinedPointer : public CombinedSuite {
 protected:
  CombinedPointer() : CombinedSuite("XTEST") {}

  uint32_t Window(int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t eventMask = 0,
                  uint32_t parent = 0) {
    const uint32_t window = NewId();
    Request r = c().request(X_CreateWindow, 0).put32(window).put32(parent ? parent : root_);
    r.put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y)).put16(width).put16(height).put16(0);
    r.put16(InputOutput).put32(0).put32(kCWEventMask).put32(eventMask);
    EXPECT_EQ(ErrorOf(r), Success);
    EXPECT_EQ(ErrorOf(c().request(X_MapWindow).put32(window)), Success);
    return window;
  }

  int Select(uint32_t window, uint32_t mask) {
    return ErrorOf(c().request(X_ChangeWindowAttributes).put32(window).put32(kCWEventMask).put32(mask));
  }

  Packet Query(uint32_t window) { return Ask(c().request(X_QueryPointer).put32(window)); }

  int Warp(uint32_t src, uint32_t dst, int16_t x, int16_t y) {
    Request r = c().request(X_WarpPointer).put32(src).put32(dst).put16(0).put16(0).put16(0).put16(0);
    return ErrorOf(r.put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y)));
  }

  // The pointer events the client got since the last clear.
  std::vector<PointerEvent> PointerEvents() {
    std::vector<PointerEvent> out;
    for (const Packet& e : events_) {
      const uint8_t type = e.eventCode();
      if (type < ButtonPress || type > LeaveNotify) continue;
      out.push_back({type, e.card32(8), e.card32(12), e.card32(16), static_cast<int16_t>(e.card16(20)),
                     static_cast<int16_t>(e.card16(22)), static_cast<int16_t>(e.card16(24)),
                     static_cast<int16_t>(e.card16(26)),
                     type >= EnterNotify ? (e.card8(31) & 0x02) != 0 : e.card8(30) != 0});
    }
    return out;
  }
};

// Screen 1's part of the combined space is the combined root's: the reply
// names the combined root and the top-level window there, in combined
// coordinates, asked of the root or of the window.
TEST_P(CombinedPointer, QueryPointerAnswersInTheCombinedSpace) {
  const uint32_t right = Window(1024, 0, 277, 300);
  const uint32_t across = Window(900, 400, 300, 100);
  struct Case {
    const char* what;
    int16_t x, y;
    uint32_t asked;  // 0: the root
    uint32_t child;
    int16_t winX, winY;
  };
  const Case cases[] = {
      {"screen 1, asked of the root", 1100, 10, 0, right, 1100, 10},
      {"screen 1, asked of the window", 1100, 10, right, None, 76, 10},
      {"screen 0 under a window across the seam", 1000, 450, 0, across, 1000, 450},
      {"screen 1 under the same window", 1150, 450, across, None, 250, 50},
      {"screen 1 at its last pixel", 2047, 767, 0, None, 2047, 767},
      {"screen 0 again", 10, 10, 0, None, 10, 10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ErrorOf(Motion(root_, k.x, k.y)), Success);
    Packet p = Query(k.asked ? k.asked : root_);
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(8), root_) << "the combined root";
    EXPECT_EQ(p.data1(), 1) << "same screen";
    EXPECT_EQ(p.card32(12), k.child);
    EXPECT_EQ(static_cast<int16_t>(p.card16(16)), k.x);
    EXPECT_EQ(static_cast<int16_t>(p.card16(18)), k.y);
    EXPECT_EQ(static_cast<int16_t>(p.card16(20)), k.winX);
    EXPECT_EQ(static_cast<int16_t>(p.card16(22)), k.winY);
  }
}

// A shaped window across the seam is under the pointer wherever its shape
// is, on either screen, and not where its shape leaves a hole.
TEST_P(CombinedPointer, AShapedWindowAcrossTheSeamIsFoundOnBothScreens) {
  const ExtensionCodes shape = Extension("SHAPE");
  ASSERT_TRUE(shape.present());
  const uint32_t window = Window(900, 0, 400, 100);
  // ShapeRectangles, Set, Bounding: the window's x 100..300 (combined
  // 1000..1200).
  Request rects = c().request(shape.major, 1).put8(0).put8(0).put8(0).put8(0).put32(window).put16(0).put16(0);
  ASSERT_EQ(ErrorOf(rects.put16(100).put16(0).put16(200).put16(100)), Success);
  const struct {
    int16_t x;
    uint32_t child;
  } cases[] = {{950, None}, {1010, window}, {1150, window}, {1250, None}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.x);
    ASSERT_EQ(ErrorOf(Motion(root_, k.x, 50)), Success);
    Packet p = Query(root_);
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(12), k.child);
  }
}

// A window on screen 1 hears the pointer come in and move, in combined
// root coordinates and its own.
TEST_P(CombinedPointer, AWindowOnScreenOneGetsCrossingAndMotion) {
  ASSERT_EQ(ErrorOf(Motion(root_, 10, 10)), Success);
  const uint32_t window = Window(1024, 0, 277, 300, kEnterWindowMask | kLeaveWindowMask | kPointerMotionMask);
  events_.clear();
  ASSERT_EQ(ErrorOf(Motion(root_, 1100, 10)), Success);
  ASSERT_EQ(ErrorOf(Motion(root_, 1150, 20)), Success);
  ASSERT_EQ(ErrorOf(Motion(root_, 1400, 20)), Success);
  const std::vector<PointerEvent> got = PointerEvents();
  ASSERT_EQ(got.size(), 3u);
  const struct {
    uint8_t type;
    int16_t rootX, rootY, eventX, eventY;
  } expected[] = {{EnterNotify, 1100, 10, 76, 10}, {MotionNotify, 1150, 20, 126, 20}, {LeaveNotify, 1400, 20, 376, 20}};
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, expected[i].type);
    EXPECT_EQ(got[i].root, root_);
    EXPECT_EQ(got[i].event, window);
    EXPECT_EQ(got[i].rootX, expected[i].rootX);
    EXPECT_EQ(got[i].rootY, expected[i].rootY);
    EXPECT_EQ(got[i].eventX, expected[i].eventX);
    EXPECT_EQ(got[i].eventY, expected[i].eventY);
    EXPECT_TRUE(got[i].sameScreen);
  }
}

// The seam is no edge of the root: crossing it is plain motion.
TEST_P(CombinedPointer, CrossingTheSeamIsMotionOnTheRoot) {
  ASSERT_EQ(ErrorOf(Motion(root_, 1000, 100)), Success);
  ASSERT_EQ(Select(root_, kEnterWindowMask | kLeaveWindowMask | kPointerMotionMask), Success);
  events_.clear();
  ASSERT_EQ(ErrorOf(Motion(root_, 1100, 100)), Success);
  ASSERT_EQ(ErrorOf(Motion(root_, 1000, 120)), Success);
  const std::vector<PointerEvent> got = PointerEvents();
  ASSERT_EQ(got.size(), 2u);
  for (const PointerEvent& e : got) {
    EXPECT_EQ(e.type, MotionNotify);
    EXPECT_EQ(e.event, root_);
    EXPECT_EQ(e.eventX, e.rootX);
  }
  EXPECT_EQ(got[0].rootX, 1100);
  EXPECT_EQ(got[1].rootX, 1000);
  EXPECT_EQ(got[1].rootY, 120);
  ASSERT_EQ(Select(root_, 0), Success);
}

// WarpPointer moves in the combined space, to the root's or a window's
// coordinates, across the seam either way.
TEST_P(CombinedPointer, WarpPointerMovesInTheCombinedSpace) {
  const uint32_t window = Window(1200, 100, 100, 100);
  struct Case {
    const char* what;
    uint32_t dst;
    int16_t x, y;
    int16_t atX, atY;
  };
  const Case cases[] = {
      {"onto screen 1 by the root", root_, 1500, 300, 1500, 300},
      {"back onto screen 0 by the root", root_, 20, 30, 20, 30},
      {"into a window on screen 1", window, 5, 6, 1205, 106},
      {"relative, back across the seam", None, -300, 0, 905, 106},
      {"past the combined edge: clamped", root_, 3000, 900, 2047, 767},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(Warp(None, k.dst, k.x, k.y), Success);
    const PointerAt at = Pointer();
    EXPECT_EQ(at.root, root_);
    EXPECT_EQ(at.x, k.atX);
    EXPECT_EQ(at.y, k.atY);
  }
  // A source window the pointer is not in: nothing moves.
  ASSERT_EQ(Warp(window, root_, 10, 10), Success);
  EXPECT_EQ(Pointer().x, 2047);
  ASSERT_EQ(Warp(None, root_, 1250, 150), Success);
  ASSERT_EQ(Warp(window, root_, 10, 10), Success);
  EXPECT_EQ(Pointer().x, 10) << "from inside the source window";
}

// A grab confining the pointer to a window on screen 1 keeps it there,
// whatever moves it; the grab's end frees it.
TEST_P(CombinedPointer, AGrabConfinesToAWindowOnScreenOne) {
  ASSERT_EQ(Warp(None, root_, 100, 100), Success);
  const uint32_t window = Window(1200, 100, 100, 50);
  Request grab = c().request(X_GrabPointer, 0).put32(root_).put16(0).put8(1).put8(1).put32(window).put32(None);
  Packet reply = Ask(grab.put32(0));
  ASSERT_TRUE(reply.isReply());
  ASSERT_EQ(reply.data1(), 0) << "GrabSuccess";
  PointerAt at = Pointer();
  EXPECT_EQ(at.x, 1200) << "moved into the window";
  EXPECT_EQ(at.y, 100);
  struct Case {
    const char* what;
    bool warp;
    int16_t x, y;
    int16_t atX, atY;
  };
  const Case cases[] = {
      {"motion onto screen 0", false, 10, 10, 1200, 100},
      {"motion inside", false, 1250, 120, 1250, 120},
      {"motion past the bottom right", false, 2000, 700, 1299, 149},
      {"warp onto screen 0", true, 500, 120, 1200, 120},
      {"warp inside", true, 1280, 110, 1280, 110},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.warp ? Warp(None, root_, k.x, k.y) : ErrorOf(Motion(root_, k.x, k.y)), Success);
    at = Pointer();
    EXPECT_EQ(at.x, k.atX);
    EXPECT_EQ(at.y, k.atY);
  }
  ASSERT_EQ(ErrorOf(c().request(X_UngrabPointer).put32(0)), Success);
  ASSERT_EQ(ErrorOf(Motion(root_, 10, 10)), Success);
  at = Pointer();
  EXPECT_EQ(at.x, 10) << "free again";
  EXPECT_EQ(at.y, 10);
}

// A grab's confinement follows its window over the combined space alike on
// either screen: moved, the pointer is kept in the window's new place; moved
// off the root or shaped to nothing, the window ends the grab.
TEST_P(CombinedPointer, AConfineWindowThatMovesOrVanishesActsAlikeOnEitherScreen) {
  const ExtensionCodes shape = Extension("SHAPE");
  ASSERT_TRUE(shape.present());
  // kShapeOntoScreen1: the window, shaped to its half on screen 0 (x 974 to
  // 1024), is shaped to its half on screen 1 instead.
  enum Change { kMove, kShapeEmpty, kShapeOntoScreen1 };
  struct Case {
    const char* what;
    int16_t x, y;  // the window's place (100x50)
    Change change;
    int16_t toX, toY;  // where it moves
    bool released;
  };
  const Case cases[] = {
      {"screen 0's window moved off the root", 100, 100, kMove, 3000, 100, true},
      {"screen 1's window moved off the root", 1200, 100, kMove, 3000, 100, true},
      {"screen 1's window moved below the root", 1200, 100, kMove, 1200, 1000, true},
      {"a window across the seam moved off the root", 1000, 100, kMove, -500, 100, true},
      {"screen 0's window shaped to nothing", 100, 100, kShapeEmpty, 0, 0, true},
      {"screen 1's window shaped to nothing", 1200, 100, kShapeEmpty, 0, 0, true},
      {"screen 0's window moved within screen 0", 100, 100, kMove, 400, 300, false},
      {"screen 1's window moved within screen 1", 1200, 100, kMove, 1500, 300, false},
      {"a window across the seam moved onto screen 1", 1000, 100, kMove, 1500, 300, false},
      {"screen 1's window moved onto screen 0", 1200, 100, kMove, 300, 300, false},
      {"screen 0's window moved onto screen 1", 100, 100, kMove, 1500, 300, false},
      {"a window across the seam shaped from screen 0 onto screen 1", 974, 100, kShapeOntoScreen1, 1024, 100, false},
  };
  // ShapeRectangles, Set, Bounding: one rectangle of the window's, or none.
  auto shapeTo = [&](uint32_t window, const std::vector<int16_t>& rect) {
    Request r = c().request(shape.major, 1).put8(0).put8(0).put8(0).put8(0).put32(window).put16(0).put16(0);
    for (int16_t v : rect) r.put16(static_cast<uint16_t>(v));
    return ErrorOf(r);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(Warp(None, root_, 600, 600), Success);
    const uint32_t window = Window(k.x, k.y, 100, 50);
    if (k.change == kShapeOntoScreen1) {
      ASSERT_EQ(shapeTo(window, {0, 0, 50, 50}), Success);
    }
    Request grab = c().request(X_GrabPointer, 0).put32(root_).put16(0).put8(1).put8(1).put32(window).put32(None);
    Packet reply = Ask(grab.put32(0));
    ASSERT_TRUE(reply.isReply());
    ASSERT_EQ(reply.data1(), 0) << "GrabSuccess";
    if (k.change == kMove) {
      Request move = c().request(X_ConfigureWindow).put32(window).put16(static_cast<uint16_t>(CWX | CWY)).put16(0);
      ASSERT_EQ(ErrorOf(move.put32(static_cast<uint16_t>(k.toX)).put32(static_cast<uint16_t>(k.toY))), Success);
    } else {
      ASSERT_EQ(shapeTo(window, k.change == kShapeEmpty ? std::vector<int16_t>{} : std::vector<int16_t>{50, 0, 50, 50}),
                Success);
    }
    ASSERT_EQ(ErrorOf(Motion(root_, 10, 10)), Success);
    const PointerAt at = Pointer();
    if (k.released) {
      EXPECT_EQ(at.x, 10) << "the grab ended";
      EXPECT_EQ(at.y, 10);
    } else {
      EXPECT_EQ(at.x, k.toX) << "kept in the window's new place";
      EXPECT_EQ(at.y, k.toY);
    }
    ASSERT_EQ(ErrorOf(c().request(X_UngrabPointer).put32(0)), Success);
    ASSERT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(window)), Success);
  }
}

// A pointer frozen by a synchronous grab keeps its motions across the seam
// until it thaws; they then play in the combined space.
TEST_P(CombinedPointer, FrozenMotionAcrossTheSeamPlaysInTheCombinedSpace) {
  ASSERT_EQ(ErrorOf(Motion(root_, 10, 10)), Success);
  // GrabPointer: pointer motion, the pointer synchronous, the keyboard not.
  Request grab = c().request(X_GrabPointer, 0).put32(root_).put16(kPointerMotionMask).put8(0).put8(1);
  Packet reply = Ask(grab.put32(None).put32(None).put32(0));
  ASSERT_TRUE(reply.isReply());
  ASSERT_EQ(reply.data1(), 0) << "GrabSuccess";
  events_.clear();
  ASSERT_EQ(ErrorOf(Motion(root_, 1100, 10)), Success);
  ASSERT_EQ(ErrorOf(Motion(root_, 1200, 20)), Success);
  PointerAt at = Pointer();
  EXPECT_EQ(at.x, 10) << "frozen: the motions wait";
  EXPECT_EQ(at.y, 10);
  EXPECT_TRUE(PointerEvents().empty());
  ASSERT_EQ(ErrorOf(c().request(X_AllowEvents, 0 /* AsyncPointer */).put32(0)), Success);
  at = Pointer();
  EXPECT_EQ(at.root, root_);
  EXPECT_EQ(at.x, 1200);
  EXPECT_EQ(at.y, 20);
  const std::vector<PointerEvent> got = PointerEvents();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().type, MotionNotify);
  EXPECT_EQ(got.back().event, root_);
  EXPECT_EQ(got.back().rootX, 1200);
  EXPECT_EQ(got.back().rootY, 20);
  EXPECT_EQ(got.back().eventX, 1200);
  ASSERT_EQ(ErrorOf(c().request(X_UngrabPointer).put32(0)), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedPointer, kBothByteOrders, ByteOrderName);

// Screen 0 away from the combined space's origin: the pointer's positions
// are kept from screen 0's origin, and clients see them from the combined
// space's, in replies and in events (and in the root's own coordinates).
class OffsetPointer : public RawWireSuite {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-headless-screens", "1024x768+100+50,1024x768+1124+50", "+xinerama"};
    StartSharedServer(options);
  }
};

TEST_P(OffsetPointer, ClientsSeeTheCombinedSpace) {
  Request select = c().request(X_ChangeWindowAttributes).put32(root_).put32(kCWEventMask);
  ASSERT_EQ(ErrorOf(select.put32(kPointerMotionMask)), Success);
  const struct {
    int16_t x, y;
  } cases[] = {{300, 200}, {1500, 300}, {150, 100}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.x);
    events_.clear();
    Request warp = c().request(X_WarpPointer).put32(None).put32(root_).put16(0).put16(0).put16(0).put16(0);
    ASSERT_EQ(ErrorOf(warp.put16(static_cast<uint16_t>(k.x)).put16(static_cast<uint16_t>(k.y))), Success);
    Packet p = Ask(c().request(X_QueryPointer).put32(root_));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(8), root_);
    EXPECT_EQ(static_cast<int16_t>(p.card16(16)), k.x);
    EXPECT_EQ(static_cast<int16_t>(p.card16(18)), k.y);
    EXPECT_EQ(static_cast<int16_t>(p.card16(20)), k.x) << "the root's own coordinates";
    EXPECT_EQ(static_cast<int16_t>(p.card16(22)), k.y);
    int motions = 0;
    for (const Packet& e : events_) {
      if (e.eventCode() != MotionNotify) continue;
      motions++;
      EXPECT_EQ(static_cast<int16_t>(e.card16(20)), k.x);
      EXPECT_EQ(static_cast<int16_t>(e.card16(22)), k.y);
      EXPECT_EQ(static_cast<int16_t>(e.card16(24)), k.x);
      EXPECT_EQ(static_cast<int16_t>(e.card16(26)), k.y);
    }
    EXPECT_EQ(motions, 1);
  }
  ASSERT_EQ(ErrorOf(c().request(X_ChangeWindowAttributes).put32(root_).put32(kCWEventMask).put32(0)), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, OffsetPointer, kBothByteOrders, ByteOrderName);

// The same two screens without XINERAMA stay apart: the pointer is on one
// screen's root at a time, in that screen's coordinates.
class SeparateScreens : public RawWireSuite {
 protected:
  SeparateScreens() : RawWireSuite("XTEST") {}
  static void SetUpTestSuite() { StartSharedServer(DualScreens(false)); }
};

TEST_P(SeparateScreens, ThePointerIsOnOneScreenAtATime) {
  ASSERT_EQ(setup_.roots.size(), 2u);
  const uint32_t roots[2] = {setup_.roots[0].root, setup_.roots[1].root};
  const struct {
    int screen;
    int16_t x, y;
  } cases[] = {{1, 76, 10}, {0, 1000, 20}, {1, 0, 767}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.x);
    Request motion = c().request(ext_.major, 2).put8(MotionNotify).put8(0).put16(0).put32(0).put32(roots[k.screen]);
    motion.put32(0).put32(0).put16(static_cast<uint16_t>(k.x)).put16(static_cast<uint16_t>(k.y)).put32(0).put32(0);
    ASSERT_EQ(ErrorOf(motion), Success);
    for (int asked = 0; asked < 2; asked++) {
      Packet p = Ask(c().request(X_QueryPointer).put32(roots[asked]));
      ASSERT_TRUE(p.isReply());
      EXPECT_EQ(p.card32(8), roots[k.screen]);
      EXPECT_EQ(static_cast<int16_t>(p.card16(16)), k.x);
      EXPECT_EQ(static_cast<int16_t>(p.card16(18)), k.y);
      EXPECT_EQ(p.data1(), asked == k.screen ? 1 : 0) << "same screen, asked of screen " << asked;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SeparateScreens, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
