// The pointer layer on an in-process screen: clamping to the screen and to
// a confinement box, the motion history (shared entries for equal times,
// the ring's bound), the events it posts, and what the sprite is told.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dix/main.h"
#include "dix/privates.h"
#include "dix/screen.h"
#include "mi/mipointer.h"
#include "os/os.h"
#include "proto/xproto.h"

namespace {

struct Posted {
  int x, y;
  uint32_t time;
};

std::vector<Posted> posted;
std::vector<std::pair<int, int>> spriteMoves;
int setCursorCalls;

void RecordEvent(xEvent* e) {
  posted.push_back({e->u.keyButtonPointer.rootX, e->u.keyButtonPointer.rootY, e->u.keyButtonPointer.time});
}
bool OffScreen(ScreenPtr*, int*, int*) { return false; }
void Cross(ScreenPtr, bool) {}
// The back end takes the position as it is.
void Warp(ScreenPtr screen, int x, int y) { miPointerWarpCursor(screen, x, y); }
void NewScreen(ScreenPtr, bool) {}
bool Realize(ScreenPtr, CursorPtr) { return true; }
void SetCursor(ScreenPtr, CursorPtr, int, int) { setCursorCalls++; }
void Move(ScreenPtr, int x, int y) { spriteMoves.emplace_back(x, y); }

miPointerScreenFuncRec screenFuncs = {OffScreen, Cross, Warp, RecordEvent, NewScreen};
miPointerSpriteFuncRec spriteFuncs = {Realize, Realize, SetCursor, Move};

class MiPointer : public testing::Test {
 protected:
  void SetUp() override {
    posted.clear();
    spriteMoves.clear();
    setCursorCalls = 0;
    std::memset(&screen_, 0, sizeof(screen_));
    screen_.width = 640;
    screen_.height = 480;
    savedCount_ = screenInfo.numScreens;
    saved_ = screenInfo.screens[0];
    screenInfo.numScreens = 1;
    screenInfo.screens[0] = &screen_;
    // Each test is a server generation of its own.
    serverGeneration++;
    ResetScreenPrivates();
    ASSERT_TRUE(miPointerInitialize(&screen_, &spriteFuncs, &screenFuncs, false));
    // Input is ignored until a cursor is first shown.
    screen_.DisplayCursor(&screen_, nullptr);
  }
  void TearDown() override {
    screen_.CloseScreen(0, &screen_);
    Xfree(screen_.devPrivates);
    screenInfo.numScreens = savedCount_;
    screenInfo.screens[0] = saved_;
  }

  std::vector<xTimecoord> History(uint32_t start = 0, uint32_t stop = 0xffffffff) {
    std::vector<xTimecoord> out(miPointerGetMotionBufferSize());
    out.resize(miPointerGetMotionEvents(nullptr, out.data(), start, stop, &screen_));
    return out;
  }

  ScreenRecord screen_;
  int savedCount_ = 0;
  ScreenPtr saved_ = nullptr;
};

TEST_F(MiPointer, AbsoluteMotionIsClampedToTheScreenAndTheConfinement) {
  struct Case {
    const char* what;
    Box limits;
    int x, y;
    int wantX, wantY;
  };
  const Case cases[] = {
      {"left of the screen", {0, 0, 640, 480}, -5, 10, 0, 10},
      {"at the right edge", {0, 0, 640, 480}, 640, 479, 639, 479},
      {"below the screen", {0, 0, 640, 480}, 30, 1000, 30, 479},
      {"beyond a confinement box", {100, 100, 200, 200}, 500, 500, 199, 199},
      {"before a confinement box", {100, 100, 200, 200}, 3, 150, 100, 150},
  };
  uint32_t time = 1;
  for (const Case& k : cases) {
    Box limits = k.limits;
    screen_.ConstrainCursor(&screen_, &limits);
    miPointerAbsoluteCursor(k.x, k.y, time++);
    int x, y;
    miPointerPosition(&x, &y);
    EXPECT_EQ(x, k.wantX) << k.what;
    EXPECT_EQ(y, k.wantY) << k.what;
    ASSERT_FALSE(posted.empty()) << k.what;
    EXPECT_EQ(posted.back().x, k.wantX) << k.what;
    EXPECT_EQ(posted.back().y, k.wantY) << k.what;
    // The sprite follows.
    ASSERT_FALSE(spriteMoves.empty()) << k.what;
    EXPECT_EQ(spriteMoves.back(), std::make_pair(k.wantX, k.wantY)) << k.what;
  }
}

TEST_F(MiPointer, UnchangedPositionPostsNothing) {
  miPointerAbsoluteCursor(10, 20, 5);
  const size_t events = posted.size();
  const size_t entries = History().size();
  miPointerAbsoluteCursor(10, 20, 6);
  EXPECT_EQ(posted.size(), events);
  EXPECT_EQ(History().size(), entries);
}

TEST_F(MiPointer, MotionsWithOneTimeShareAHistoryEntry) {
  miPointerAbsoluteCursor(10, 20, 100);
  miPointerAbsoluteCursor(11, 21, 100);
  miPointerAbsoluteCursor(12, 22, 101);
  const auto h = History();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].time, 100u);
  EXPECT_EQ(h[0].x, 11);
  EXPECT_EQ(h[0].y, 21);
  EXPECT_EQ(h[1].x, 12);
  EXPECT_EQ(posted.size(), 3u) << "every move is posted, whatever its time";
}

TEST_F(MiPointer, HistoryKeepsTheNewest255AndHonoursTheTimeWindow) {
  for (int i = 0; i < 300; i++) miPointerAbsoluteCursor(i % 600, i % 400, 1000 + i);
  const auto all = History();
  ASSERT_EQ(all.size(), 255u);
  EXPECT_EQ(all.front().time, 1000u + 45);
  EXPECT_EQ(all.back().time, 1000u + 299);
  // Start inclusive, stop exclusive.
  const auto some = History(1100, 1110);
  ASSERT_EQ(some.size(), 10u);
  EXPECT_EQ(some.front().time, 1100u);
  EXPECT_EQ(some.back().time, 1109u);
}

TEST_F(MiPointer, WarpWithoutEventMovesOnlyTheSprite) {
  screen_.SetCursorPosition(&screen_, 50, 60, false);
  int x, y;
  miPointerPosition(&x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 60);
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(History().empty());
  screen_.SetCursorPosition(&screen_, 70, 80, true);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].x, 70);
  EXPECT_EQ(History().size(), 1u);
}

}  // namespace
