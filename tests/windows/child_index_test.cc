// The index of a window's children by position, on random trees with many
// siblings changed through the window code (create, map, unmap, move,
// resize, border, restack, circulate, reparent, shape, destroy): after
// every step each index agrees with the children's places and boxes, the
// window under the pointer is at every pixel what a walk of every child
// finds, and the children meeting a box are those a walk finds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "dix/resource.h"
#include "mi/miwindow.h"
#include "mi/window_tree_fixture.h"
#include "windows/input/sprite.h"
#include "windows/tree/childindex.h"

namespace {

class ChildIndexTest : public WindowTreeFixture {
 protected:
  void SetUp() override {
    WindowTreeFixture::SetUp();
    DefineInitialRootWindow(root);
  }
  void TearDown() override {
    for (WindowPtr w : windows) SetShape(w, false);
    WindowTreeFixture::TearDown();
  }

  std::mt19937 rng;
  // How many windows the random steps grow the tree to.
  size_t maxWindows = 90;
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  WindowPtr Any() { return windows[Rand(0, static_cast<int>(windows.size()) - 1)]; }

  static bool Inside(WindowPtr w, WindowPtr top) {
    for (WindowPtr a = w; a; a = a->parent)
      if (a == top) return true;
    return false;
  }

  // A bounding shape of two boxes (reaching into the border), or none.
  void SetShape(WindowPtr w, bool on) {
    if (!w->optional && !on) return;
    ASSERT_TRUE(MakeWindowOptional(w));
    if (w->optional->boundingShape) miRegionDestroy(w->optional->boundingShape);
    w->optional->boundingShape = nullptr;
    if (on) {
      const Box boxes[2] = {{-2, -2, 3, 4}, {2, 3, 9, 7}};
      w->optional->boundingShape = miRegionCreate(&boxes[0], 1);
      Region second;
      miRegionInit(&second, &boxes[1], 1);
      miUnion(w->optional->boundingShape, w->optional->boundingShape, &second);
      miRegionUninit(&second);
    }
    screen->SetShape(w);
  }

  void Destroy(WindowPtr w) {
    std::vector<WindowPtr> kept;
    for (WindowPtr o : windows)
      if (!Inside(o, w)) kept.push_back(o);
    DeleteWindow(w, 0);
    windows = kept;
  }

  // Most windows go straight under the root, the rest into a few windows
  // near the top of the list, so that several parents have many children.
  void AddRandomWindow() {
    WindowPtr parent = root;
    if (windows.size() > 4 && Rand(0, 2) == 0) parent = windows[Rand(0, 3)];
    const int cls = Rand(0, 9) == 0 ? InputOnly : InputOutput;
    if (parent->drawable.c_class == InputOnly) parent = root;
    Create(parent, Rand(-8, kW), Rand(-8, kH), Rand(1, 14), Rand(1, 10), cls == InputOnly ? 0 : Rand(0, 3),
           NorthWestGravity, Rand(0, 10), cls);
    if (Rand(0, 4)) Map(windows.back());
  }

  std::string Step() {
    std::ostringstream what;
    if (windows.size() < 12 || (windows.size() < maxWindows && Rand(0, 3) == 0)) {
      AddRandomWindow();
      what << "create " << IdOf(windows.back());
      return what.str();
    }
    WindowPtr w = Any();
    what << "window " << IdOf(w) << ": ";
    const auto u = [](int v) { return static_cast<uint32_t>(v); };
    switch (Rand(0, 13)) {
      case 0:
        what << "map";
        Map(w);
        break;
      case 1:
        what << "unmap";
        Unmap(w);
        break;
      case 2:
        what << "move";
        Configure(w, CWX | CWY, {u(Rand(-10, kW)), u(Rand(-10, kH))});
        break;
      case 3:
        what << "resize";
        Configure(w, CWWidth | CWHeight, {u(Rand(1, 30)), u(Rand(1, 20))});
        break;
      case 4:
        if (w->drawable.c_class == InputOnly) return what.str() + "nothing";
        what << "move with border";
        Configure(w, CWX | CWY | CWBorderWidth, {u(Rand(-10, kW)), u(Rand(-10, kH)), u(Rand(0, 4))});
        break;
      case 5:
        what << "stack mode";
        Configure(w, CWStackMode, {u(Rand(0, 4))});
        break;
      case 6: {
        WindowPtr sibling = w->parent->firstChild;
        for (int n = Rand(0, 40); n > 0 && sibling->nextSib; n--) sibling = sibling->nextSib;
        if (sibling == w) return what.str() + "nothing";
        WindowPtr next = Rand(0, 1) ? sibling : sibling->nextSib;
        if (next == w) next = w->nextSib;
        what << "restack next to " << IdOf(sibling);
        ReflectStackChange(w, next, VTOther);
        break;
      }
      case 7:
        what << "circulate";
        EXPECT_EQ(CirculateWindow(w, Rand(0, 1), serverClient), Success);
        break;
      case 8: {
        WindowPtr parent = Rand(0, 1) ? root : Any();
        if (Inside(parent, w) || parent->drawable.c_class == InputOnly) parent = root;
        what << "reparent into " << IdOf(parent);
        EXPECT_EQ(ReparentWindow(w, parent, Rand(-8, 40), Rand(-8, 30), serverClient), Success);
        break;
      }
      case 9:
        what << "map subwindows";
        EXPECT_EQ(MapSubwindows(w, serverClient), Success);
        break;
      case 10:
        what << "unmap subwindows";
        EXPECT_EQ(UnmapSubwindows(w), Success);
        break;
      case 11: {
        const bool on = Rand(0, 1);
        what << (on ? "shape" : "unshape");
        SetShape(w, on);
        break;
      }
      case 12:
        what << "destroy";
        Destroy(w);
        break;
      default: {
        what << "move and resize";
        Configure(w, CWX | CWY | CWWidth | CWHeight, {u(Rand(-10, kW)), u(Rand(-10, kH)), u(Rand(1, 30)), u(Rand(1, 20))});
        break;
      }
    }
    return what.str();
  }

  // The walk the index stands in for: from the top of each stack, the
  // first mapped child whose border box (and bounding shape) holds the
  // point.
  std::vector<WindowPtr> WalkedTrace(int x, int y) const {
    std::vector<WindowPtr> trace{root};
    for (WindowPtr w = root->firstChild; w;) {
      const int bw = w->borderWidth;
      Box hit;
      const bool holds = w->mapped && x >= w->drawable.x - bw && x < w->drawable.x + w->drawable.width + bw &&
                         y >= w->drawable.y - bw && y < w->drawable.y + w->drawable.height + bw &&
                         (!w->optional || !w->optional->boundingShape || miPointInRegion(&w->borderSize, x, y, &hit));
      if (holds) {
        trace.push_back(w);
        w = w->firstChild;
      } else {
        w = w->nextSib;
      }
    }
    return trace;
  }

  static std::vector<WindowPtr> WalkedMeeting(WindowPtr parent, const Box& box, WindowPtr from, WindowPtr until) {
    std::vector<WindowPtr> meeting;
    for (WindowPtr c = from ? from : parent->firstChild; c != until; c = c->nextSib) {
      const int bw = c->borderWidth;
      if (c->drawable.x - bw < box.x2 && box.x1 < c->drawable.x + c->drawable.width + bw &&
          c->drawable.y - bw < box.y2 && box.y1 < c->drawable.y + c->drawable.height + bw)
        meeting.push_back(c);
    }
    return meeting;
  }

  void RunSeeds(int steps);

  std::string Check() {
    std::ostringstream errors;
    std::vector<WindowPtr> all(windows);
    all.push_back(root);
    for (WindowPtr w : all)
      if (w->childIndex && !ChildIndexAgrees(w)) errors << "the index of window " << IdOf(w) << " disagrees\n";
    // Points on and around the screen, a different sample every step.
    for (int i = 0; i < 300; i++) {
      const int x = Rand(-2, kW + 1), y = Rand(-2, kH + 1);
      XYToWindow(x, y);
      std::vector<WindowPtr> trace;
      for (int d = 0; d < SpriteTraceDepth(); d++) trace.push_back(SpriteTraceWindow(d));
      const std::vector<WindowPtr> walked = WalkedTrace(x, y);
      if (trace != walked) {
        errors << "window under " << x << "," << y << ": " << IdOf(trace.back()) << " want " << IdOf(walked.back())
               << "\n";
        return errors.str();
      }
    }
    for (WindowPtr parent : all) {
      if (!parent->firstChild) continue;
      const int x = Rand(-10, kW), y = Rand(-10, kH);
      const Box box{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + Rand(1, 40)),
                    static_cast<int16_t>(y + Rand(1, 30))};
      std::vector<WindowPtr> children;
      for (WindowPtr c = parent->firstChild; c; c = c->nextSib) children.push_back(c);
      const int n = static_cast<int>(children.size());
      const int a = Rand(0, n), b = Rand(0, n);
      WindowPtr from = std::min(a, b) < n && Rand(0, 1) ? children[std::min(a, b)] : nullptr;
      WindowPtr until = std::max(a, b) < n ? children[std::max(a, b)] : nullptr;
      if (from == until) from = nullptr;
      std::vector<WindowPtr> got;
      ChildrenMeeting(parent, box, from, until, &got);
      if (got != WalkedMeeting(parent, box, from, until))
        errors << "children of " << IdOf(parent) << " meeting a box\n";
    }
    return errors.str();
  }
};

// Random steps from each seed (HW_SEED picks one), checked after every step.
void ChildIndexTest::RunSeeds(int steps) {
  std::vector<unsigned> seeds;
  if (const char* env = std::getenv("HW_SEED"))
    seeds.push_back(static_cast<unsigned>(std::strtoul(env, nullptr, 10)));
  else
    for (unsigned s = 1; s <= 10; s++) seeds.push_back(s);
  for (unsigned seed : seeds) {
    TearDown();
    SetUp();
    rng.seed(seed);
    for (int i = 0; i < steps; i++) {
      const std::string what = Step();
      const std::string errors = Check();
      if (!errors.empty()) {
        ADD_FAILURE() << "seed " << seed << " step " << i << " (" << what << "):\n" << errors;
        return;
      }
    }
  }
}

TEST_F(ChildIndexTest, PointerWindowAndOverlapsMatchAWalkAfterEveryStep) { RunSeeds(250); }

// Hundreds of siblings piled on a small screen: every cell holds many
// children, which come and go (leaving holes that are taken or compacted
// away), move within their cells and out of them, and restack.
TEST_F(ChildIndexTest, CrowdedCellsMatchAWalkAfterEveryStep) {
  maxWindows = 400;
  RunSeeds(700);
}

// A parent whose children all go (DestroySubwindows, or the parent itself
// with a subtree below) drops its index in one step; the indexes that stay
// still agree and answer as a walk does.
TEST_F(ChildIndexTest, ParentsWhoseChildrenAllGoDropTheirIndex) {
  WindowPtr emptied = Create(root, 0, 0, 40, 30, 0);
  WindowPtr doomed = Create(root, 10, 5, 40, 30, 1);
  for (WindowPtr parent : {emptied, doomed})
    for (int i = 0; i < 40; i++) Create(parent, i % 9, i % 7, 4, 3, i % 2);
  // A child of the doomed window with many children of its own.
  WindowPtr inner = doomed->firstChild->nextSib;
  for (int i = 0; i < 30; i++) Create(inner, i % 5, i % 3, 2, 2, 0);
  for (int i = 0; i < 30; i++) Create(root, i * 2, i % 11, 5, 5, 0);
  for (WindowPtr w : {emptied, doomed, inner}) ASSERT_EQ(MapSubwindows(w, serverClient), Success);
  ASSERT_EQ(MapSubwindows(root, serverClient), Success);
  std::vector<WindowPtr> meeting;
  for (WindowPtr w : {emptied, doomed, inner, root}) {
    ChildrenMeeting(w, Box{0, 0, 64, 48}, nullptr, nullptr, &meeting);
    ASSERT_NE(w->childIndex, nullptr);
  }
  // DestroySubwindows frees the children through their resources.
  // The fixture forgets the children before they are freed.
  std::vector<WindowPtr> kept;
  for (WindowPtr w : windows)
    if (w == emptied || w->parent != emptied) kept.push_back(w);
  windows = kept;
  for (WindowPtr c = emptied->firstChild; c; c = c->nextSib) ASSERT_TRUE(AddResource(c->drawable.id, RT_WINDOW, c));
  ASSERT_EQ(DestroySubwindows(emptied, serverClient), Success);
  EXPECT_EQ(emptied->firstChild, nullptr);
  EXPECT_EQ(emptied->childIndex, nullptr);
  Destroy(doomed);
  EXPECT_TRUE(ChildIndexAgrees(root));
  EXPECT_EQ(Check(), "");
}

// Keys run out between two neighbours after enough halvings: the index
// deals them out again and stays in stacking order.
TEST_F(ChildIndexTest, RestackingIntoTheSameGapRenumbers) {
  for (int i = 0; i < 40; i++) Map(Create(root, i, i % 7, 2, 2, 0));
  XYToWindow(0, 0);
  ASSERT_NE(root->childIndex, nullptr);
  WindowPtr bottom = root->lastChild;
  for (int i = 0; i < 80; i++) {
    // The window that was lowest goes just below the top one, over and over.
    WindowPtr w = root->lastChild;
    ReflectStackChange(w, root->firstChild->nextSib, VTOther);
    ASSERT_TRUE(ChildIndexAgrees(root)) << "step " << i;
  }
  EXPECT_NE(root->lastChild, bottom);
  EXPECT_EQ(Check(), "");
}

// The children awaiting validation, as the index keeps them, are those a
// walk finds (marked, or viewable and never validated), top first, from
// any child down: after marks, repeated marks, marks consumed behind the
// index's back, and a marked child going away.
TEST_F(ChildIndexTest, PendingChildrenMatchAWalk) {
  rng.seed(1);
  for (int i = 0; i < 40; i++) Map(Create(root, Rand(0, kW), Rand(0, kH), 3, 3, 0));
  XYToWindow(0, 0);
  ASSERT_NE(root->childIndex, nullptr);
  auto walked = [&](WindowPtr from) {
    std::vector<WindowPtr> pending;
    for (WindowPtr c = from ? from : root->firstChild; c; c = c->nextSib)
      if (c->valdata || (c->viewable && c->visibility == VisibilityNotViewable)) pending.push_back(c);
    return pending;
  };
  auto unmark = [](WindowPtr w) {
    if (w->valdata != UnmapValData) Xfree(w->valdata);
    w->valdata = nullptr;
  };
  for (int round = 0; round < 30; round++) {
    if (Rand(0, 3) == 0) {
      // A window goes away with its mark not consumed.
      WindowPtr doomed = Any();
      if (doomed->mapped) Unmap(doomed);
      doomed->valdata = UnmapValData;
      ChildIndexPending(doomed);
      Destroy(doomed);
    }
    // Windows marked in an earlier round come again before the index has
    // dropped their old entries.
    for (int i = Rand(1, 8); i > 0; i--) miMarkWindow(Any());
    std::vector<WindowPtr> children;
    for (WindowPtr c = root->firstChild; c; c = c->nextSib) children.push_back(c);
    WindowPtr from = Rand(0, 2) ? children[Rand(0, static_cast<int>(children.size()) - 1)] : nullptr;
    std::vector<WindowPtr> found;
    ASSERT_TRUE(PendingChildren(root, from, &found));
    ASSERT_EQ(found, walked(from)) << "round " << round;
    // The marks are consumed without the index knowing.
    for (WindowPtr w : windows)
      if (w->valdata) unmark(w);
  }
}

}  // namespace
