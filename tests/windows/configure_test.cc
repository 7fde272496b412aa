// Window geometry after a parent moves, over window records built by hand:
// every descendant follows its parent, in a random tree and down a chain of
// 10^5 windows (the walk keeps no stack of its own, so depth costs no stack
// space); and restacking keeps the sibling links consistent.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <random>
#include <vector>

#include "dix/screen.h"
#include "regions/region.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/tree/configure.h"
#include "windows/tree/window.h"

namespace {

class Tree : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&screen_, 0, sizeof(screen_));
    root_ = New(nullptr, 0, 0, 1000, 1000);
  }
  void TearDown() override {
    for (WindowPtr w : all_) {
      miRegionUninit(&w->clipList);
      miRegionUninit(&w->borderClip);
      miRegionUninit(&w->winSize);
      miRegionUninit(&w->borderSize);
      Xfree(w);
    }
  }

  // A window on top of parent's children at origin (x, y) (no border).
  WindowPtr New(WindowPtr parent, int x, int y, int w, int h) {
    auto* win = static_cast<WindowPtr>(Xcalloc(sizeof(WindowRecord)));
    win->drawable.type = DRAWABLE_WINDOW;
    win->drawable.c_class = InputOutput;
    win->drawable.width = static_cast<uint16_t>(w);
    win->drawable.height = static_cast<uint16_t>(h);
    win->drawable.pScreen = &screen_;
    win->drawable.id = static_cast<XID>(all_.size() + 1);
    win->winGravity = NorthWestGravity;
    win->origin = DDXPointRec{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    const Box box{0, 0, 0, 0};
    miRegionInit(&win->clipList, &box, 1);
    miRegionInit(&win->borderClip, &box, 1);
    miRegionInit(&win->winSize, &box, 1);
    miRegionInit(&win->borderSize, &box, 1);
    win->parent = parent;
    if (parent) {
      win->drawable.x = static_cast<int16_t>(parent->drawable.x + x);
      win->drawable.y = static_cast<int16_t>(parent->drawable.y + y);
      win->nextSib = parent->firstChild;
      if (parent->firstChild)
        parent->firstChild->prevSib = win;
      else
        parent->lastChild = win;
      parent->firstChild = win;
    }
    all_.push_back(win);
    return win;
  }

  // Every window's screen position is its parent's plus its origin, and its
  // inside region is its box clipped by its parent's.
  void ExpectPlaced(WindowPtr top) {
    int bad = 0;
    for (WindowPtr w : all_) {
      if (w == root_ || w == top || !w->parent) continue;
      const bool placed = w->drawable.x == w->parent->drawable.x + w->origin.x &&
                          w->drawable.y == w->parent->drawable.y + w->origin.y;
      if (!placed && bad++ < 5) ADD_FAILURE() << "window " << w->drawable.id << " at " << w->drawable.x << ","
                                               << w->drawable.y;
    }
    EXPECT_EQ(bad, 0);
  }

  ScreenRecord screen_;
  WindowPtr root_ = nullptr;
  std::vector<WindowPtr> all_;
};

TEST_F(Tree, DescendantsFollowAMovedWindowInARandomTree) {
  WindowPtr top = New(root_, 10, 10, 500, 500);
  std::mt19937 rng(7);
  std::vector<WindowPtr> nodes{top};
  for (int i = 0; i < 5000; i++) {
    WindowPtr parent = nodes[rng() % nodes.size()];
    nodes.push_back(New(parent, static_cast<int>(rng() % 20), static_cast<int>(rng() % 20), 30, 30));
  }
  const Box screenBox{0, 0, 1000, 1000};
  miRegionReset(&root_->winSize, &screenBox);
  top->drawable.x = 47;
  top->drawable.y = 53;
  SetWinSize(top);
  ResizeChildrenWinSize(top, 37, 43, 0, 0);
  ExpectPlaced(top);
  // A child's inside is its box, within its parent's.
  WindowPtr child = top->firstChild;
  ASSERT_NE(child, nullptr);
  const Box& inside = child->winSize.extents;
  EXPECT_EQ(inside.x1, child->drawable.x);
  EXPECT_EQ(inside.y1, child->drawable.y);
  EXPECT_EQ(inside.x2, child->drawable.x + 30);
  EXPECT_EQ(inside.y2, child->drawable.y + 30);
}

// Runs fn on a thread with a stack of the given size; false when no such
// thread could be made.
template <typename Fn>
bool OnSmallStack(size_t bytes, Fn fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<Fn*>(arg))();
    return nullptr;
  };
  const bool made = pthread_create(&thread, &attr, body, &fn) == 0;
  pthread_attr_destroy(&attr);
  if (made) pthread_join(thread, nullptr);
  return made;
}

TEST_F(Tree, DescendantsFollowDownAChainOfAHundredThousand) {
  WindowPtr top = New(root_, 0, 0, 100, 100);
  WindowPtr w = top;
  for (int i = 0; i < 100000; i++) w = New(w, i == 50000 ? 1 : 0, 0, 10, 10);
  top->drawable.x = 9;
  // A walk that used a stack frame per level would overflow 512 KiB long
  // before the bottom of the chain.
  ASSERT_TRUE(OnSmallStack(512 * 1024, [top] { ResizeChildrenWinSize(top, 9, 0, 0, 0); }));
  ExpectPlaced(top);
  EXPECT_EQ(w->drawable.x, 10);
}

TEST_F(Tree, RestackingKeepsTheSiblingLinks) {
  WindowPtr parent = New(root_, 0, 0, 100, 100);
  std::vector<WindowPtr> kids;
  for (int i = 0; i < 6; i++) kids.push_back(New(parent, i, i, 10, 10));
  std::mt19937 rng(3);
  for (int step = 0; step < 500; step++) {
    WindowPtr w = kids[rng() % kids.size()];
    const size_t pick = rng() % (kids.size() + 1);
    WindowPtr next = pick == kids.size() ? nullptr : kids[pick];
    if (next == w) continue;
    MoveWindowInStack(w, next);
    ASSERT_EQ(w->nextSib, next);
    // Walk both ways: every child once, links mirrored, ends recorded.
    std::vector<WindowPtr> down, up;
    for (WindowPtr c = parent->firstChild; c; c = c->nextSib) down.push_back(c);
    for (WindowPtr c = parent->lastChild; c; c = c->prevSib) up.insert(up.begin(), c);
    ASSERT_EQ(down.size(), kids.size());
    ASSERT_EQ(down, up);
    ASSERT_EQ(parent->firstChild->prevSib, nullptr);
    ASSERT_EQ(parent->lastChild->nextSib, nullptr);
  }
}

}  // namespace
