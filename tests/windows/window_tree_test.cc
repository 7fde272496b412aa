// Tree walks and the optional record on hand-made window records: the walk
// is pre-order, honours its callback's answers and survives a deep chain;
// a window's optional record inherits what its ancestors hold and is
// dropped again once nothing in it differs from what it would inherit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "os/os.h"
#include "windows/cursors/cursor.h"
#include "windows/tree/window.h"

namespace {

class WindowTree : public testing::Test {
 protected:
  void TearDown() override {
    for (WindowPtr w : made_) {
      std::free(w->optional);
      std::free(w);
    }
  }
  WindowPtr Make(WindowPtr parent, XID id) {
    auto* w = static_cast<WindowPtr>(std::calloc(1, sizeof(WindowRecord)));
    w->drawable.id = id;
    w->drawable.c_class = InputOutput;
    w->cursorIsNone = 1;
    w->parent = parent;
    if (parent) {
      // On top of its siblings.
      w->nextSib = parent->firstChild;
      if (parent->firstChild)
        parent->firstChild->prevSib = w;
      else
        parent->lastChild = w;
      parent->firstChild = w;
    } else {
      w->optional = static_cast<WindowOptPtr>(std::calloc(1, sizeof(WindowOptRec)));
      w->optional->visual = 0x21;
      w->optional->colormap = 0x20;
      w->optional->backingBitPlanes = ~0u;
    }
    made_.push_back(w);
    return w;
  }
  std::vector<WindowPtr> made_;
};

struct Visits {
  std::vector<XID> ids;
  XID skipChildrenOf = 0;
  XID stopAt = 0;
};

int Visit(WindowPtr w, void* data) {
  auto* v = static_cast<Visits*>(data);
  v->ids.push_back(w->drawable.id);
  if (w->drawable.id == v->stopAt) return WT_STOPWALKING;
  return w->drawable.id == v->skipChildrenOf ? WT_DONTWALKCHILDREN : WT_WALKCHILDREN;
}

TEST_F(WindowTree, TraverseIsPreOrderAndHonoursTheCallback) {
  WindowPtr root = Make(nullptr, 1);
  WindowPtr a = Make(root, 2);  // bottom
  Make(a, 3);
  Make(a, 4);  // above 3
  WindowPtr b = Make(root, 5);  // top
  Make(b, 6);

  Visits all;
  EXPECT_EQ(TraverseTree(root, Visit, &all), WT_NOMATCH);
  EXPECT_EQ(all.ids, (std::vector<XID>{1, 5, 6, 2, 4, 3}));

  Visits skip;
  skip.skipChildrenOf = 5;
  EXPECT_EQ(TraverseTree(root, Visit, &skip), WT_NOMATCH);
  EXPECT_EQ(skip.ids, (std::vector<XID>{1, 5, 2, 4, 3}));

  // A walk from a subtree stays in it.
  Visits sub;
  EXPECT_EQ(TraverseTree(a, Visit, &sub), WT_NOMATCH);
  EXPECT_EQ(sub.ids, (std::vector<XID>{2, 4, 3}));

  Visits only;
  only.skipChildrenOf = 1;
  EXPECT_EQ(TraverseTree(root, Visit, &only), WT_NOMATCH);
  EXPECT_EQ(only.ids, (std::vector<XID>{1}));

  Visits stop;
  stop.stopAt = 4;
  EXPECT_EQ(TraverseTree(root, Visit, &stop), WT_STOPWALKING);
  EXPECT_EQ(stop.ids, (std::vector<XID>{1, 5, 6, 2, 4}));

  XID wanted = 6;
  EXPECT_EQ(TraverseTree(root, CompareWIDs, &wanted), WT_STOPWALKING);
  wanted = 99;
  EXPECT_EQ(TraverseTree(root, CompareWIDs, &wanted), WT_NOMATCH);
  EXPECT_EQ(TraverseTree(nullptr, CompareWIDs, &wanted), WT_NOMATCH);
}

TEST_F(WindowTree, TraverseWalksADeepChainWithoutRecursion) {
  WindowPtr root = Make(nullptr, 1);
  WindowPtr w = root;
  for (XID id = 2; id < 200000; id++) w = Make(w, id);
  Visits all;
  EXPECT_EQ(TraverseTree(root, Visit, &all), WT_NOMATCH);
  EXPECT_EQ(all.ids.size(), 199999u);
  EXPECT_EQ(all.ids.back(), 199999u);
}

// However deep a chain of nested windows, finding an inherited value
// climbs a bounded number of steps: windows made further below a record get
// one of their own (inheriting its values) and keep it while it shortens
// the walk.
TEST_F(WindowTree, LookUpsInADeepChainClimbABoundedWay) {
  WindowPtr root = Make(nullptr, 1);
  WindowPtr w = root;
  std::vector<WindowPtr> chain;
  for (XID id = 2; id < 5000; id++) {
    w = Make(w, id);
    KeepOptionalWithinReach(w);
    chain.push_back(w);
  }
  size_t longest = 0;
  for (WindowPtr c : chain) {
    size_t steps = 0;
    for (WindowPtr v = c; v != FindWindowWithOptional(c); v = v->parent) steps++;
    longest = std::max(longest, steps);
    EXPECT_EQ(wVisual(c), 0x21u);
    EXPECT_EQ(wColormap(c), 0x20u);
  }
  EXPECT_LT(longest, 32u);
  // A record that only shortens the walk is kept; near the root none is made.
  for (WindowPtr c : chain)
    if (c->optional) CheckWindowOptionalNeed(c);
  for (WindowPtr c : chain) {
    size_t steps = 0;
    for (WindowPtr v = c; !v->optional; v = v->parent) steps++;
    EXPECT_LT(steps, 32u);
  }
  EXPECT_EQ(chain.front()->optional, nullptr);
}

TEST_F(WindowTree, OptionalRecordInheritsAndIsDroppedWhenNotNeeded) {
  WindowPtr root = Make(nullptr, 1);
  WindowPtr parent = Make(root, 2);
  WindowPtr child = Make(parent, 3);
  EXPECT_EQ(FindWindowWithOptional(child), root);
  EXPECT_EQ(wVisual(child), 0x21u);
  EXPECT_EQ(wColormap(child), 0x20u);

  // A record made for a window without cursor holds none and, dropped,
  // leaves the window without cursor.
  ASSERT_TRUE(MakeWindowOptional(child));
  EXPECT_EQ(child->optional->visual, 0x21u);
  EXPECT_EQ(child->optional->colormap, 0x20u);
  EXPECT_EQ(child->optional->cursor, nullptr);
  EXPECT_EQ(child->optional->backingBitPlanes, ~0u);
  CheckWindowOptionalNeed(child);
  EXPECT_EQ(child->optional, nullptr);
  EXPECT_TRUE(child->cursorIsNone);

  // A different colormap keeps it; the inherited one again drops it.
  ASSERT_TRUE(MakeWindowOptional(child));
  child->optional->colormap = 0x99;
  CheckWindowOptionalNeed(child);
  ASSERT_NE(child->optional, nullptr);
  EXPECT_EQ(wColormap(child), 0x99u);
  child->optional->colormap = 0x20;
  CheckWindowOptionalNeed(child);
  EXPECT_EQ(child->optional, nullptr);

  // The inherited cursor: a record holding the parent's cursor is not
  // needed; dropping it leaves the window sharing its parent's cursor. A
  // record holds a reference on its cursor while it has it.
  static CursorRec arrowRecord;
  arrowRecord.refcnt = 1;  // the parent's
  CursorRec* arrow = &arrowRecord;
  ASSERT_TRUE(MakeWindowOptional(parent));
  parent->optional->cursor = arrow;
  parent->cursorIsNone = 0;
  child->cursorIsNone = 0;
  EXPECT_EQ(wCursor(child), arrow);
  ASSERT_TRUE(MakeWindowOptional(child));
  EXPECT_EQ(child->optional->cursor, arrow);
  EXPECT_EQ(arrow->refcnt, 2);
  CheckWindowOptionalNeed(child);
  EXPECT_EQ(child->optional, nullptr);
  EXPECT_EQ(arrow->refcnt, 1);
  EXPECT_FALSE(child->cursorIsNone);
  EXPECT_EQ(wCursor(child), arrow);

  // Anything else in the record keeps it.
  ASSERT_TRUE(MakeWindowOptional(child));
  child->optional->backingPixel = 5;
  CheckWindowOptionalNeed(child);
  EXPECT_NE(child->optional, nullptr);
  DisposeWindowOptional(child);
  EXPECT_EQ(child->optional, nullptr);

  // The root keeps its record whatever it holds.
  CheckWindowOptionalNeed(root);
  EXPECT_NE(root->optional, nullptr);
}

}  // namespace
