// The rootless layer's window operations seen from the frames: moves carry
// the pixels without copying, resizes keep the gravity's pixels (saving only
// what the native resize would lose), border changes, restacking, reparenting
// and scrolling inside a frame.
#include <gtest/gtest.h>

#include "os/os.h"
#include "proto/xproto.h"
#include "rootless/rootless_fixture.h"

namespace hwtest {
namespace {

constexpr uint32_t kNorthWest = 1, kEast = 6, kSouthEast = 9, kStatic = 10;

class RootlessWindows : public RootlessFixture {
 protected:
  // A mapped top-level window, flushed, whose frame holds Pattern(x, y) at
  // each frame-local pixel.
  XID PatternedWindow(int x, int y, int width, int height, uint32_t bitGravity = kNorthWest) {
    const XID w = CreateWindow(Root(), x, y, width, height, 0, 0x000077);
    EXPECT_EQ(ChangeAttributes(w, CWBitGravity, {bitGravity}), Success);
    EXPECT_EQ(Map(w), Success);
    Flush();
    FillPattern(w);
    return w;
  }
  static uint32_t Pattern(int x, int y) { return 0x800000u | uint32_t(x) << 10 | uint32_t(y); }
  void FillPattern(XID w) {
    RootlessStartDrawing(Win(w));
    FakeFrame& f = FrameOf(w);
    for (unsigned y = 0; y < f.height; y++)
      for (unsigned x = 0; x < f.width; x++) f.SetPixel(int(x), int(y), Pattern(int(x), int(y)));
    RootlessStopDrawing(Win(w), true);
    ClearCalls();
  }
  // Every pixel of the frame inside (x0, y0)-(x1, y1) holds the old
  // pattern shifted by (dx, dy): new (x, y) = old (x + dx, y + dy).
  void ExpectShiftedPattern(XID w, int x0, int y0, int x1, int y1, int dx, int dy) {
    FakeFrame& f = FrameOf(w);
    int wrong = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (f.Pixel(x, y) != Pattern(x + dx, y + dy) && wrong++ < 5)
          ADD_FAILURE() << "frame pixel (" << x << ", " << y << ") is " << std::hex << f.Pixel(x, y) << ", not old ("
                        << std::dec << x + dx << ", " << y + dy << ")";
  }
  static long IndexOf(const Strings& calls, const std::string& prefix, bool last = false) {
    long found = -1;
    for (size_t i = 0; i < calls.size(); i++)
      if (calls[i].rfind(prefix, 0) == 0) {
        found = long(i);
        if (!last) break;
      }
    return found;
  }
};

TEST(RootlessGravity, ChosenFromTheOldAndNewOuterRectangles) {
  struct Case {
    RootlessOuterRect from, to;
    int gravity;
  } cases[] = {
      {{5, 5, 10, 10, 1}, {5, 5, 12, 12, 2}, RL_GRAVITY_NONE},  // border width changed
      {{5, 5, 10, 10, 0}, {5, 5, 20, 30, 0}, RL_GRAVITY_NORTH_WEST},
      {{5, 5, 10, 10, 0}, {5, 9, 20, 10, 0}, RL_GRAVITY_SOUTH_WEST},
      {{5, 5, 10, 10, 0}, {7, 9, 10, 10, 0}, RL_GRAVITY_SOUTH_EAST},
      {{5, 5, 10, 10, 0}, {8, 5, 10, 30, 0}, RL_GRAVITY_NORTH_EAST},
      {{5, 5, 10, 10, 0}, {6, 7, 11, 12, 0}, RL_GRAVITY_NONE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RootlessResizeGravity(c.from, c.to), c.gravity)
        << c.from.x << "," << c.from.y << " " << c.from.width << "x" << c.from.height << " -> " << c.to.x << ","
        << c.to.y << " " << c.to.width << "x" << c.to.height;
}

TEST_F(RootlessWindows, APlainMoveMovesTheFrameOnceAndCopiesNothing) {
  UseOptional(kCopyWindow | kCopyBytes);
  const XID w = PatternedWindow(20, 20, 40, 30);
  ASSERT_EQ(MoveTo(w, 50, 60), Success);
  EXPECT_EQ(Calls({"MoveFrame", "ResizeFrame", "CopyWindow", "CopyBytes"}), (Strings{"MoveFrame 1 50 60"}));
  EXPECT_FALSE(FrameOf(w).locked);
  ExpectShiftedPattern(w, 0, 0, 40, 30, 0, 0);
  const RootlessFrame* record = RootlessFrameOf(Win(w));
  EXPECT_EQ((std::vector<int>{record->x, record->y}), (std::vector<int>{50, 60}));

  // The frame procedures take global positions.
  rootlessGlobalOffsetX = 100;
  rootlessGlobalOffsetY = -7;
  ClearCalls();
  ASSERT_EQ(MoveTo(w, 1, 2), Success);
  EXPECT_EQ(Calls({"MoveFrame"}), (Strings{"MoveFrame 1 101 -5"}));
  ClearCalls();
  RootlessRepositionWindows(screen());
  EXPECT_EQ(Calls({"MoveFrame", "RestackFrame"}), (Strings{"MoveFrame 1 101 -5", "RestackFrame 1 0"}));
}

// Top-left fixed, the width shrinking and the height growing: the strip
// cut off on the right is saved (and only it), and the East bit gravity
// copies from both it and the pixels the frame kept.
TEST_F(RootlessWindows, ATopLeftResizeWithOneSideShrinkingSavesTheLostStrip) {
  UseOptional(kCopyBytes);
  const XID w = PatternedWindow(20, 20, 40, 30, kEast);
  ASSERT_EQ(ResizeTo(w, 30, 40), Success);
  EXPECT_EQ(Calls({"ResizeFrame", "CopyBytes"}), (Strings{"CopyBytes 40 30", "ResizeFrame 1 20 20 30 40 1"}));
  EXPECT_FALSE(FrameOf(w).locked);
  // East: contents move by (width change, half the height change).
  ExpectShiftedPattern(w, 0, 5, 30, 35, 10, -5);
  EXPECT_EQ(FrameOf(w).Color(5, 2), 0x000077u) << "exposed, painted";
  // The whole frame is damaged at the end.
  Flush();
  EXPECT_EQ(FrameOf(w).ShownPixel(29, 34), Pattern(39, 29));

  // Without the block copy the renderer saves the strip (height shrinking).
  UseOptional(0);
  FillPattern(w);
  ASSERT_EQ(ResizeTo(w, 40, 20), Success);
  EXPECT_EQ(Calls({"ResizeFrame"}), (Strings{"ResizeFrame 1 20 20 40 20 1"}));
  // 10 wider, 20 lower: by (10, -10).
  ExpectShiftedPattern(w, 10, 0, 40, 20, -10, 10);
}

TEST_F(RootlessWindows, WithoutMemoryForTheStripTheFrameIsOnlyDamagedWhole) {
  UseOptional(kCopyBytes);
  const XID w = PatternedWindow(20, 20, 43, 37, kEast);
  // The strip: 13 pixels of 4 bytes, rows of 64 bytes, 37 rows.
  SetAllocFailHookForTesting([](long size) { return size == 64 * 37; });
  ASSERT_EQ(ResizeTo(w, 30, 50), Success);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_TRUE(Calls({"CopyBytes"}).empty());
  EXPECT_EQ(Calls({"ResizeFrame"}), (Strings{"ResizeFrame 1 20 20 30 50 1"}));
  EXPECT_FALSE(FrameOf(w).locked);
  const Box e = FrameOf(w).DamageExtents();
  EXPECT_EQ((std::vector<int>{e.x1, e.y1, e.x2, e.y2}), (std::vector<int>{0, 0, 30, 50}));
}

TEST_F(RootlessWindows, ShrinkingBothSidesResizesTheFrameOnlyAtTheFinish) {
  const XID w = PatternedWindow(20, 20, 40, 30, kSouthEast);
  ASSERT_EQ(ResizeTo(w, 30, 20), Success);
  const Strings calls = Calls();
  EXPECT_EQ(Calls({"ResizeFrame"}), (Strings{"ResizeFrame 1 20 20 30 20 1"}));
  // The pixels were moved while the frame still had its old size.
  EXPECT_GT(IndexOf(calls, "ResizeFrame"), IndexOf(calls, "StartDrawing", true));
  ExpectShiftedPattern(w, 0, 0, 30, 20, 10, 10);
  EXPECT_FALSE(FrameOf(w).locked);
}

TEST_F(RootlessWindows, AResizeThatMovesTheWindowKeepsThePixelsWhereTheyWereOnTheScreen) {
  // The left edge moves left: no corner of the frame stays, the whole frame
  // is saved and what both rectangles share goes back in place.
  const XID w = PatternedWindow(20, 20, 40, 30, kStatic);
  ASSERT_EQ(Configure(w, CWX | CWWidth, {10, 50}), Success);
  EXPECT_EQ(Calls({"ResizeFrame"}), (Strings{"ResizeFrame 1 10 20 50 30 0"}));
  ExpectShiftedPattern(w, 10, 0, 50, 30, -10, 0);
  EXPECT_FALSE(FrameOf(w).locked);
}

TEST_F(RootlessWindows, ABorderWidthChangeAloneResizesWithoutGravity) {
  const XID w = PatternedWindow(20, 20, 40, 30);
  ASSERT_EQ(Configure(w, CWBorderWidth, {3}), Success);
  EXPECT_EQ(Calls({"ResizeFrame", "MoveFrame"}), (Strings{"ResizeFrame 1 20 20 46 36 0"}));
  const RootlessFrame* record = RootlessFrameOf(Win(w));
  EXPECT_EQ((std::vector<unsigned>{record->width, record->height, record->borderWidth}),
            (std::vector<unsigned>{46, 36, 3}));
  EXPECT_FALSE(FrameOf(w).locked);
}

TEST_F(RootlessWindows, RestackingAFrameWaitingForItsFirstFlushWaits) {
  const XID a = CreateWindow(Root(), 0, 0, 10, 10, 0, 1);
  const XID b = CreateWindow(Root(), 5, 5, 10, 10, 0, 2);
  ASSERT_EQ(Map(a), Success);
  ASSERT_EQ(Map(b), Success);
  ClearCalls();
  ASSERT_EQ(Configure(a, CWStackMode, {Above}), Success);
  EXPECT_TRUE(Calls({"RestackFrame"}).empty());
  Flush();
  EXPECT_EQ(StackingOrder(), (std::vector<RootlessFrameID>{1, 2}));
  // Once shown, restacking restacks the frame at once.
  ClearCalls();
  ASSERT_EQ(Configure(b, CWStackMode, {Above}), Success);
  EXPECT_EQ(Calls({"RestackFrame"}), (Strings{"RestackFrame 2 0"}));
  EXPECT_EQ(StackingOrder(), (std::vector<RootlessFrameID>{2, 1}));
  ASSERT_EQ(Configure(b, CWStackMode, {Below}), Success);
  EXPECT_EQ(StackingOrder(), (std::vector<RootlessFrameID>{1, 2}));
  // Unmapped frames leave the order; mapped again, they wait for the flush.
  ASSERT_EQ(Unmap(a), Success);
  EXPECT_EQ(StackingOrder(), (std::vector<RootlessFrameID>{2}));
  ASSERT_EQ(Map(a), Success);
  EXPECT_EQ(StackingOrder(), (std::vector<RootlessFrameID>{2}));
  Flush();
  EXPECT_EQ(StackingOrder(), (std::vector<RootlessFrameID>{1, 2}));
}

TEST_F(RootlessWindows, ReparentingIntoAFramedTopLevelWindowDestroysTheFrame) {
  const XID host = CreateWindow(Root(), 0, 0, 50, 50, 0, 1);
  const XID w = CreateWindow(Root(), 60, 0, 10, 10, 0, 2);
  ASSERT_EQ(Map(host), Success);
  ASSERT_EQ(Map(w), Success);
  ClearCalls();
  ASSERT_EQ(Reparent(w, host, 5, 5), Success);
  EXPECT_EQ(Calls({"DestroyFrame", "CreateFrame", "ResizeFrame"}), (Strings{"DestroyFrame 2"}));
  EXPECT_EQ(RootlessFrameOf(Win(w)), nullptr);
  EXPECT_TRUE(IsFramedWindow(Win(w)));
  EXPECT_EQ(RootlessFrameForWindow(Win(w), false), 1u);
}

TEST_F(RootlessWindows, ReparentingIntoAnUnframedTopLevelWindowHandsTheFrameOver) {
  UseOptional(kSwitchWindow);
  const XID host = CreateWindow(Root(), 100, 110, 50, 40, 2, 1);  // never mapped: no frame
  SetBoundingShape(host, {{0, 0, 20, 20}});
  const XID w = CreateWindow(Root(), 60, 0, 10, 10, 0, 2);
  ASSERT_EQ(Map(w), Success);
  RootlessFrame* record = RootlessFrameOf(Win(w));
  ClearCalls();
  ASSERT_EQ(Reparent(w, host, 5, 5), Success);
  EXPECT_EQ(Calls({"DestroyFrame", "ResizeFrame", "ReshapeFrame", "SwitchWindow", "UnmapFrame"}),
            (Strings{"UnmapFrame 1", "ReshapeFrame 1", "ResizeFrame 1 100 110 54 44 0", "SwitchWindow 1"}));
  EXPECT_EQ(RootlessFrameOf(Win(w)), nullptr);
  EXPECT_EQ(RootlessFrameOf(Win(host)), record);
  EXPECT_EQ(record->window, Win(host));
  // The shape relative to the outer corner.
  FakeFrame& f = *Frame(1);
  ASSERT_EQ(f.shape.size(), 1u);
  EXPECT_EQ((std::vector<int>{f.shape[0].x1, f.shape[0].y1, f.shape[0].x2, f.shape[0].y2}),
            (std::vector<int>{2, 2, 22, 22}));
  // Mapping the new top-level window shows the same frame.
  ClearCalls();
  ASSERT_EQ(Map(host), Success);
  Flush();
  EXPECT_EQ(Calls({"CreateFrame", "RestackFrame"}), (Strings{"RestackFrame 1 0"}));
}

TEST_F(RootlessWindows, AWindowDrawingIntoItsOldFrameIsPointedBackWhenReparented) {
  const XID a = CreateWindow(Root(), 0, 0, 30, 30, 0, 1);
  const XID b = CreateWindow(Root(), 40, 0, 30, 30, 0, 2);
  const XID child = CreateWindow(a, 2, 2, 5, 5, 0, 3);
  ASSERT_EQ(Map(child), Success);
  ASSERT_EQ(Map(a), Success);
  ASSERT_EQ(Map(b), Success);
  Flush();
  PixmapPtr own = screen()->GetWindowPixmap(Win(child));
  RootlessStartDrawing(Win(child));
  ASSERT_NE(screen()->GetWindowPixmap(Win(child)), own);
  // Into a window not shown: nothing repaints the child there.
  const XID hidden = CreateWindow(Root(), 80, 0, 30, 30, 0, 4);
  ASSERT_EQ(Reparent(child, hidden, 1, 1), Success);
  Flush();
  EXPECT_EQ(screen()->GetWindowPixmap(Win(child)), own) << "not the old frame's freed header";
}

TEST_F(RootlessWindows, TopLevelWindowsAreNotClippedToTheRoot) {
  const XID w = CreateWindow(Root(), -10, -20, 30, 40, 2);
  const Box& size = Win(w)->winSize.extents;
  EXPECT_EQ((std::vector<int>{size.x1, size.y1, size.x2, size.y2}), (std::vector<int>{-8, -18, 22, 22}));
  const Box& border = Win(w)->borderSize.extents;
  EXPECT_EQ((std::vector<int>{border.x1, border.y1}), (std::vector<int>{-10, -20}));
  // The root's own region is back.
  EXPECT_EQ(root()->winSize.extents.x1, 0);
  EXPECT_EQ(root()->winSize.extents.x2, screen()->width);
}

TEST_F(RootlessWindows, ShapingAFramedWindowReshapesItsFrame) {
  const XID w = CreateWindow(Root(), 0, 0, 30, 30, 1, 1);
  ASSERT_EQ(Map(w), Success);
  ClearCalls();
  SetBoundingShape(w, {{0, 0, 10, 5}});
  SetBoundingShape(w, {});
  EXPECT_EQ(Calls({"ReshapeFrame"}), (Strings{"ReshapeFrame 1", "ReshapeFrame 1 none"}));
}

// A child moving inside its frame: the frame scrolls its own pixels above
// the threshold, the layer copies them below it.
TEST_F(RootlessWindows, MovingAChildCopiesInsideTheFrame) {
  for (bool accelerated : {false, true}) {
    SCOPED_TRACE(accelerated ? "the frame's copy" : "the layer's copy");
    UseOptional(accelerated ? unsigned(kCopyWindow) : 0u);
    SetThresholds(0, 0, 0, accelerated ? 10 : 0);
    const XID top = CreateWindow(Root(), 10, 10, 60, 60, 0, 0x000077);
    const XID child = CreateWindow(top, 5, 5, 20, 20, 0, 0x000055);
    ASSERT_EQ(Map(child), Success);
    ASSERT_EQ(Map(top), Success);
    Flush();
    FillPattern(top);
    ASSERT_EQ(MoveTo(child, 25, 30), Success);
    EXPECT_EQ(Calls({"CopyWindow"}).size(), accelerated ? 1u : 0u);
    // The child's pixels moved by (20, 25).
    ExpectShiftedPattern(top, 25, 30, 45, 50, -20, -25);
    EXPECT_EQ(FrameOf(top).Color(6, 6), 0x000077u) << "uncovered, painted";
    ASSERT_EQ(Destroy(top), Success);
  }
}

TEST_F(RootlessWindows, AParentRelativeChildIsPaintedFromTheFrame) {
  const XID top = CreateWindow(Root(), 10, 10, 30, 30, 0, 0x000033);
  const XID middle = CreateWindow(top, 2, 2, 20, 20, 0, 0x000044);
  const XID leaf = CreateWindow(middle, 3, 3, 5, 5, 0, 0);
  ASSERT_EQ(ChangeAttributes(middle, CWBackPixmap, {ParentRelative}), Success);
  ASSERT_EQ(ChangeAttributes(leaf, CWBackPixmap, {ParentRelative}), Success);
  PixmapPtr own = screen()->GetWindowPixmap(Win(middle));
  ASSERT_EQ(Map(leaf), Success);
  ASSERT_EQ(Map(middle), Success);
  ASSERT_EQ(Map(top), Success);
  FakeFrame& f = FrameOf(top);
  EXPECT_EQ(f.Color(6, 6), 0x000033u);
  EXPECT_EQ(f.Color(1, 1), 0x000033u);
  Flush();
  // Every window drawing into the frame got its own pixmap back.
  EXPECT_EQ(screen()->GetWindowPixmap(Win(middle)), own);
  EXPECT_EQ(screen()->GetWindowPixmap(Win(top)), own);
  EXPECT_EQ(screen()->GetWindowPixmap(Win(leaf)), own);
  // The leaf painted alone still has its ancestors drawn from the frame,
  // and they too get their pixmaps back at the flush.
  ASSERT_EQ(Unmap(leaf), Success);
  Flush();
  ASSERT_EQ(Map(leaf), Success);
  EXPECT_EQ(screen()->GetWindowPixmap(Win(middle)), RootlessFrameOf(Win(top))->pixmap);
  Flush();
  EXPECT_EQ(screen()->GetWindowPixmap(Win(middle)), own);
  EXPECT_EQ(screen()->GetWindowPixmap(Win(top)), own);
}

TEST_F(RootlessWindows, DestroyingADrawingWindowUnlocksAndDestroysItsFrame) {
  const XID w = CreateWindow(Root(), 0, 0, 10, 10, 0, 1);
  ASSERT_EQ(Map(w), Success);
  RootlessStartDrawing(Win(w));
  ClearCalls();
  ASSERT_EQ(Destroy(w), Success);
  EXPECT_EQ(Calls({"StopDrawing", "DestroyFrame"}), (Strings{"StopDrawing 1 0", "DestroyFrame 1"}));
  EXPECT_TRUE(Frames().empty());
}

// Frames of 16 and 8 bits per pixel: windows are pointed at them through
// headers whose data is rounded down to a word, the rest kept as their x.
template <class Base>
class RootlessNarrowPixels : public Base {};
using NarrowFixtures = testing::Types<RootlessFixture15, RootlessFixture8>;
TYPED_TEST_SUITE(RootlessNarrowPixels, NarrowFixtures);

TYPED_TEST(RootlessNarrowPixels, FillsAndResizesLandOnTheFramesPixels) {
  for (int x : {13, 14, 15, 16}) {
    SCOPED_TRACE("window at x " + std::to_string(x));
    const XID w = this->CreateWindow(this->Root(), x, 7, 21, 9, 1, 5);
    const XID child = this->CreateWindow(w, 3, 2, 6, 4, 0, 6);
    ASSERT_EQ(this->Map(child), Success);
    ASSERT_EQ(this->Map(w), Success);
    FakeFrame& f = this->FrameOf(w);
    EXPECT_EQ(f.bpp, this->depth_ == 8 ? 8 : 16);
    EXPECT_EQ(f.Color(1, 1), 5u);
    EXPECT_EQ(f.Color(4, 3), 6u);
    EXPECT_EQ(f.Color(9, 6), 6u);
    EXPECT_EQ(f.Color(10, 6), 5u);
    EXPECT_EQ(f.Color(22, 10), this->Win(w)->border.pixel);
    // Narrower (the lost strip saved by the renderer) and higher: the
    // inside goes by (-6, +1).
    ASSERT_EQ(this->Destroy(child), Success);
    this->Flush();
    auto pattern = [](int px, int py) { return uint32_t(px * 5 + py * 11) & 0x7F; };
    RootlessStartDrawing(this->Win(w));
    for (unsigned py = 0; py < f.height; py++)
      for (unsigned px = 0; px < f.width; px++) f.SetPixel(int(px), int(py), pattern(int(px), int(py)));
    RootlessStopDrawing(this->Win(w), true);
    ASSERT_EQ(this->ChangeAttributes(w, CWBitGravity, {kEast}), Success);
    ASSERT_EQ(this->ResizeTo(w, 15, 12), Success);
    FakeFrame& g = this->FrameOf(w);
    EXPECT_EQ(g.width, 17u);
    int wrong = 0;
    for (int py = 2; py < 11; py++)
      for (int px = 1; px < 16; px++)
        if (g.Pixel(px, py) != pattern(px + 6, py - 1) && wrong++ < 3)
          ADD_FAILURE() << "(" << px << ", " << py << ") is " << g.Pixel(px, py);
    ASSERT_EQ(this->Destroy(w), Success);
  }
}

}  // namespace
}  // namespace hwtest
