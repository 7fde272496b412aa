// Marking the children one MapSubwindows shows, all in one walk, marks the
// same windows as marking each child's overlaps in turn: random scenes of
// overlapping and separate siblings, some mapped before, some with mapped
// children of their own, some shaped by borders.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "window_tree_fixture.h"

namespace {

class MarkMappedChildren : public WindowTreeFixture {
 protected:
  std::mt19937 rng;
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // Ids of the windows (root included) that carry a mark; the marks go.
  std::set<int> TakeMarks() {
    std::set<int> marked;
    std::vector<WindowPtr> all = windows;
    all.push_back(root);
    for (WindowPtr w : all) {
      if (!w->valdata) continue;
      marked.insert(IdOf(w));
      if (w->valdata != UnmapValData) Xfree(w->valdata);
      w->valdata = nullptr;
    }
    return marked;
  }

  // Siblings under the root, some mapped (with mapped children), the rest
  // left for the caller to show. Returns those, top first.
  std::vector<WindowPtr> Scene() {
    const int count = Rand(2, 14);
    for (int i = 0; i < count; i++) {
      WindowPtr w = Create(root, Rand(-6, 56), Rand(-6, 40), Rand(1, 24), Rand(1, 18), Rand(0, 2));
      for (int k = Rand(0, 2); k > 0; k--) {
        WindowPtr child = Create(w, Rand(-4, 20), Rand(-4, 14), Rand(1, 12), Rand(1, 10), Rand(0, 1));
        if (Rand(0, 2)) Map(child);
      }
      if (Rand(0, 2) == 0) Map(w);
    }
    std::vector<WindowPtr> shown;
    for (WindowPtr c = root->firstChild; c; c = c->nextSib) {
      if (c->mapped) continue;
      c->mapped = 1;
      RealizeTree(c);
      shown.push_back(c);
    }
    return shown;
  }
};

TEST_F(MarkMappedChildren, MarksWhatMarkingEachChildInTurnMarks) {
  for (unsigned seed = 1; seed <= 200; seed++) {
    rng.seed(seed);
    std::vector<WindowPtr> shown = Scene();
    TakeMarks();
    bool eachMarked = false;
    for (WindowPtr c : shown) eachMarked |= miMarkOverlappedWindows(c, c, nullptr);
    const std::set<int> each = TakeMarks();
    EXPECT_EQ(miMarkMappedChildren(shown.data(), static_cast<int>(shown.size())), eachMarked) << "seed " << seed;
    const std::set<int> once = TakeMarks();
    EXPECT_EQ(once, each) << "seed " << seed;
    if (HasFailure()) break;
    for (WindowPtr w : windows) FreeWindow(w);
    windows.clear();
    root->firstChild = root->lastChild = nullptr;
  }
}

TEST_F(MarkMappedChildren, NothingToShowMarksNothing) {
  EXPECT_FALSE(miMarkMappedChildren(nullptr, 0));
  EXPECT_TRUE(TakeMarks().empty());
}

}  // namespace
