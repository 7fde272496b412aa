// Every write into a frame stays inside it: a frame always has the outer
// size of its window (the border included, whichever request changed it),
// a window too large for a frame gets none (and draws only into the screen
// pixmap, which is never shown), and what a framed window paints or draws
// is clipped to its frame's pixels.
#include <gtest/gtest.h>

#include "os/os.h"
#include "proto/xproto.h"
#include "rootless/rootless_fixture.h"

namespace hwtest {
namespace {

constexpr uint32_t kInside = 0x123456, kBorder = 0xc00000;

class RootlessFrameBounds : public RootlessFixture {
 protected:
  // A mapped, flushed top-level window with a background and border pixel.
  XID BorderedWindow(int x, int y, int width, int height, int border) {
    const XID w = CreateWindow(Root(), x, y, width, height, border, kInside);
    EXPECT_EQ(ChangeAttributes(w, CWBorderPixel, {kBorder}), Success);
    EXPECT_EQ(Map(w), Success);
    Flush();
    return w;
  }
  // A GC fill over the whole window and past it, as a client could ask.
  void FillAll(XID w) {
    WindowPtr win = Win(w);
    GCPtr gc = CreateGC(&win->drawable, GCForeground | GCSubwindowMode, {0x00ff00, 1 /* IncludeInferiors */});
    ASSERT_NE(gc, nullptr);
    ValidateGC(&win->drawable, gc);
    xRectangle all{-32768, -32768, 65535, 65535};
    gc->ops->PolyFillRect(&win->drawable, gc, 1, &all);
    FreeGC(gc);
  }
  // The frame has the window's outer rectangle, and shows the border all
  // round and the background inside once flushed.
  void ExpectFrameOfWindow(XID w, int width, int height, int border) {
    FakeFrame& f = FrameOf(w);
    const int outerW = width + 2 * border, outerH = height + 2 * border;
    ASSERT_EQ(f.width, unsigned(outerW));
    ASSERT_EQ(f.height, unsigned(outerH));
    const RootlessFrame* record = RootlessFrameOf(Win(w));
    EXPECT_EQ(record->width, unsigned(outerW));
    EXPECT_EQ(record->height, unsigned(outerH));
    EXPECT_EQ(record->borderWidth, unsigned(border));
    Flush();
    EXPECT_EQ(f.ShownColor(border + width / 2, border + height / 2), kInside);
    if (border == 0) return;
    const int corners[4][2] = {{0, 0}, {outerW - 1, 0}, {0, outerH - 1}, {outerW - 1, outerH - 1}};
    for (const auto& c : corners)
      EXPECT_EQ(f.ShownColor(c[0], c[1]), kBorder) << "border pixel at " << c[0] << "," << c[1];
  }
};

// One ConfigureWindow that changes the size and the border width together
// resizes the window with its new border already set: the frame must take
// the new border width, or the border is painted past the frame's pixels.
// Without a change of size the frame is made anew for the new border, with
// the inside's pixels kept and the border painted at the new outer corner.
TEST_F(RootlessFrameBounds, SizeAndBorderChangedTogetherGiveTheFrameTheNewOuterSize) {
  struct Case {
    const char* name;
    int width, height, border;  // before
    uint16_t mask;
    std::vector<uint32_t> values;
    int newWidth, newHeight, newBorder;
  } cases[] = {
      {"grown, border widened", 100, 100, 0, CWWidth | CWHeight | CWBorderWidth, {800, 600, 1}, 800, 600, 1},
      {"grown, border narrowed", 40, 30, 6, CWWidth | CWHeight | CWBorderWidth, {90, 70, 1}, 90, 70, 1},
      {"shrunk, border widened", 90, 70, 1, CWWidth | CWHeight | CWBorderWidth, {30, 20, 9}, 30, 20, 9},
      {"moved too", 100, 100, 0, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, {5, 7, 300, 200, 4}, 300, 200, 4},
      {"width only", 60, 60, 2, CWWidth | CWBorderWidth, {120, 5}, 120, 60, 5},
      // Without a change of size: moved with the new border, or the inside kept in place.
      {"moved, border widened", 60, 40, 2, CWX | CWBorderWidth, {5, 6}, 60, 40, 6},
      {"border only", 60, 40, 2, CWBorderWidth, {7}, 60, 40, 7},
      {"border widened in place", 60, 40, 2, CWX | CWY | CWBorderWidth, {16, 16, 6}, 60, 40, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XID w = BorderedWindow(20, 20, c.width, c.height, c.border);
    ASSERT_EQ(Configure(w, c.mask, c.values), Success);
    ExpectFrameOfWindow(w, c.newWidth, c.newHeight, c.newBorder);
    CheckNoStrayWrites();
    ASSERT_EQ(Destroy(w), Success);
  }
}

// Outer sizes past what a frame can be (a side of more than 32767 pixels,
// which 16-bit coordinates cannot span): the window is mapped, but has no
// frame, and nothing it paints or draws is written anywhere.
TEST_F(RootlessFrameBounds, AWindowTooLargeForAFrameGetsNone) {
  struct Case {
    int x, y, width, height, border;
  } cases[] = {
      {0, 0, 65535, 100, 10},
      {0, 0, 32767, 32767, 10},
      {-30000, 5, 32767, 50, 1},
      {10, 10, 100, 32767, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " border " << c.border);
    const XID w = BorderedWindow(c.x, c.y, c.width, c.height, c.border);
    EXPECT_EQ(RootlessFrameOf(Win(w)), nullptr);
    EXPECT_TRUE(Win(w)->viewable);
    EXPECT_TRUE(Frames().empty());
    // Its clips stay within the screen's pixmap, which it draws into
    // (never shown); clearing and drawing all over it write only there.
    const Box& clip = Win(w)->borderClip.extents;
    EXPECT_TRUE(clip.x1 >= 0 && clip.y1 >= 0 && clip.x2 <= screen()->width && clip.y2 <= screen()->height)
        << clip.x1 << "," << clip.y1 << " " << clip.x2 << "," << clip.y2;
    EXPECT_EQ(Call(client_, Req(X_ClearArea, 0).put32(w).put16(0).put16(0).put16(0).put16(0).encode()), Success);
    FillAll(w);
    ASSERT_EQ(Destroy(w), Success);
    ClearCalls();
  }
}

// A framed window grown past what a frame can be loses its frame; mapped
// again at a size that fits, it gets one of that size.
TEST_F(RootlessFrameBounds, AFramedWindowGrownPastAFramesSizeLosesIt) {
  const XID w = BorderedWindow(10, 10, 100, 100, 2);
  ASSERT_NE(RootlessFrameOf(Win(w)), nullptr);
  ASSERT_EQ(Configure(w, CWWidth | CWHeight | CWBorderWidth, {65535, 200, 10}), Success);
  EXPECT_EQ(RootlessFrameOf(Win(w)), nullptr);
  EXPECT_TRUE(Frames().empty());
  ASSERT_EQ(Configure(w, CWWidth, {32767}), Success);
  EXPECT_EQ(RootlessFrameOf(Win(w)), nullptr);

  ASSERT_EQ(Unmap(w), Success);
  ASSERT_EQ(Configure(w, CWWidth | CWHeight | CWBorderWidth, {50, 40, 3}), Success);
  ASSERT_EQ(Map(w), Success);
  ExpectFrameOfWindow(w, 50, 40, 3);
  ASSERT_EQ(Destroy(w), Success);
}

// The window painting procedures are handed regions past the frame: they
// paint only what lies in it.
TEST_F(RootlessFrameBounds, WindowPaintingPastTheFrameIsCutToIt) {
  const XID w = BorderedWindow(30, 40, 100, 80, 3);
  WindowPtr win = Win(w);
  const Box everywhere{-32768, -32768, 32767, 32767};
  Region region;
  miRegionInit(&region, &everywhere, 1);
  FakeFrame& f = FrameOf(w);
  // Each paints the whole frame, and nothing else.
  const struct {
    int what;
    uint32_t colour;
  } paints[] = {{PW_BACKGROUND, kInside}, {PW_BORDER, kBorder}};
  for (const auto& p : paints) {
    if (p.what == PW_BACKGROUND)
      screen()->PaintWindowBackground(win, &region, p.what);
    else
      screen()->PaintWindowBorder(win, &region, p.what);
    Flush();
    CheckNoStrayWrites();
    EXPECT_EQ(f.ShownColor(0, 0), p.colour);
    EXPECT_EQ(f.ShownColor(105, 85), p.colour);
    EXPECT_EQ(f.ShownColor(50, 50), p.colour);
  }
  miRegionUninit(&region);
  ASSERT_EQ(Destroy(w), Success);
}

// Without memory for a header over its frame's pixels, a framed window
// draws into the screen's pixmap instead, clipped to its frame wherever
// that lies: the pixmap's one row holds every 16-bit position.
TEST_F(RootlessFrameBounds, WithoutAHeaderForTheFrameDrawingStaysInTheScreenPixmap) {
  const XID w = BorderedWindow(-5000, 10, 20000, 30, 2);
  WindowPtr win = Win(w);
  ASSERT_NE(RootlessFrameOf(win), nullptr);
  GCPtr gc = CreateGC(&win->drawable, GCForeground, {0x00ff00});
  ASSERT_NE(gc, nullptr);
  ValidateGC(&win->drawable, gc);
  // No header to reuse, and none to be made.
  PixmapPtr spare = screen()->pScratchPixmap;
  screen()->pScratchPixmap = nullptr;
  SetAllocFailHookForTesting([](long) { return true; });
  xRectangle all{-32768, -32768, 65535, 65535};
  gc->ops->PolyFillRect(&win->drawable, gc, 1, &all);
  SetAllocFailHookForTesting(nullptr);
  screen()->pScratchPixmap = spare;
  EXPECT_FALSE(RootlessFrameOf(win)->drawing);
  FreeGC(gc);
  ASSERT_EQ(Destroy(w), Success);
}

// Windows near the ends of the 16-bit coordinate range: the frame holds
// the whole outer rectangle, and every pixel painted lands inside it.
TEST_F(RootlessFrameBounds, FramesNearTheEndsOfTheCoordinateRangeArePaintedWithinThemselves) {
  struct Case {
    int x, y, width, height, border;
  } cases[] = {
      {32700, 20, 200, 30, 3},
      {-32768, -32768, 300, 40, 5},
      {20, 32760, 40, 100, 2},
      {-100, -100, 32700, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    const XID w = BorderedWindow(c.x, c.y, c.width, c.height, c.border);
    FakeFrame& f = FrameOf(w);
    EXPECT_EQ(f.width, unsigned(c.width + 2 * c.border));
    EXPECT_EQ(f.height, unsigned(c.height + 2 * c.border));
    // Grow the border and the size at once, there and back.
    ASSERT_EQ(Configure(w, CWWidth | CWHeight | CWBorderWidth,
                        {uint32_t(c.width + 7), uint32_t(c.height + 5), uint32_t(c.border + 4)}),
              Success);
    ASSERT_EQ(Configure(w, CWBorderWidth, {uint32_t(c.border)}), Success);
    EXPECT_EQ(Call(client_, Req(X_ClearArea, 0).put32(w).put16(0).put16(0).put16(0).put16(0).encode()), Success);
    FillAll(w);
    const RootlessFrame* record = RootlessFrameOf(Win(w));
    const Box& clip = Win(w)->borderClip.extents;
    EXPECT_TRUE(clip.x1 >= record->x && clip.y1 >= record->y && clip.x2 <= record->x + int(record->width) &&
                clip.y2 <= record->y + int(record->height))
        << clip.x1 << "," << clip.y1 << " " << clip.x2 << "," << clip.y2;
    Flush();
    CheckNoStrayWrites();
    ASSERT_EQ(Destroy(w), Success);
  }
}

}  // namespace
}  // namespace hwtest
