// Clip computation on a rootless screen: top-level windows are frames of
// their own, clipped neither by one another nor by the root, and a change
// to one never disturbs another's clips.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mi/miwindow.h"
#include "proto/xproto.h"
#include "rootless/rootless_fixture.h"

namespace hwtest {
namespace {

std::vector<int> Extents(const Region& region) {
  const Box& e = region.extents;
  return {e.x1, e.y1, e.x2, e.y2};
}

class RootlessValTree : public RootlessFixture {
 protected:
  // A mapped top-level window, its Expose events asked for.
  XID Shown(int x, int y, int width, int height, int border = 0) {
    const XID w = CreateWindow(Root(), x, y, width, height, border, 0x336699);
    EXPECT_EQ(ChangeAttributes(w, CWEventMask, {ExposureMask | VisibilityChangeMask}), Success);
    EXPECT_EQ(Map(w), Success);
    return w;
  }
  // The windows the client got Expose events for since the last call.
  std::vector<XID> Exposed() {
    std::vector<XID> out;
    const std::vector<uint8_t> bytes = Output(client_);
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
      if ((bytes[at] & 0x7f) != Expose) continue;
      out.push_back(uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 | uint32_t(bytes[at + 6]) << 16 |
                    uint32_t(bytes[at + 7]) << 24);
    }
    return out;
  }
  // The clip list is the window's whole inside, one box.
  void ExpectWholeClip(XID id, const char* what) {
    WindowPtr w = Win(id);
    if (!w->firstChild) {
      EXPECT_EQ(miRegionNumRects(&w->clipList), 1) << what;
    }
    EXPECT_EQ(Extents(w->clipList), Extents(w->winSize)) << what;
    EXPECT_EQ(Extents(w->borderClip), Extents(w->borderSize)) << what;
    EXPECT_EQ(w->visibility, 0u) << what << ": unobscured";
  }
};

TEST_F(RootlessValTree, OverlappingTopLevelWindowsKeepWholeClipsAndNeverExposeEachOther) {
  const XID below = Shown(10, 10, 60, 50);
  const XID above = Shown(40, 30, 60, 50, 2);
  ExpectWholeClip(below, "the lower window");
  ExpectWholeClip(above, "the upper window");
  Exposed();

  ASSERT_EQ(MoveTo(above, 20, 15), Success);
  ASSERT_EQ(MoveTo(below, 30, 40), Success);
  ASSERT_EQ(Configure(below, CWStackMode, {Above}), Success);
  ExpectWholeClip(below, "the lower window after the moves");
  ExpectWholeClip(above, "the upper window after the moves");
  EXPECT_EQ(Exposed(), std::vector<XID>{}) << "neither uncovers the other";
}

TEST_F(RootlessValTree, AWindowPartlyOffTheScreenKeepsItsWholeClip) {
  const XID w = Shown(-30, -20, 80, 60, 3);
  ExpectWholeClip(w, "mapped across the top-left corner");
  EXPECT_EQ(Extents(Win(w)->clipList), (std::vector<int>{-27, -17, 53, 43}));
  ASSERT_EQ(MoveTo(w, screen()->width - 20, 5), Success);
  ExpectWholeClip(w, "moved across the right edge");
}

// A window that stays unobscured is moved by translating the clips of its
// subtree: nothing in it is exposed again.
TEST_F(RootlessValTree, MovingAnUnobscuredWindowOnlyTranslatesItsSubtreesClips) {
  const XID w = Shown(20, 20, 80, 60);
  const XID child = CreateWindow(w, 5, 6, 20, 10, 1, 0x00ff00);
  ASSERT_EQ(ChangeAttributes(child, CWEventMask, {ExposureMask}), Success);
  ASSERT_EQ(Map(child), Success);
  const std::vector<int> childClip = Extents(Win(child)->clipList);
  const uint32_t serial = Win(child)->drawable.serialNumber;
  Exposed();

  ASSERT_EQ(MoveTo(w, -40, 10), Success);  // half off the screen
  ExpectWholeClip(w, "the moved window");
  EXPECT_EQ(Extents(Win(child)->clipList),
            (std::vector<int>{childClip[0] - 60, childClip[1] - 10, childClip[2] - 60, childClip[3] - 10}));
  EXPECT_NE(Win(child)->drawable.serialNumber, serial) << "GCs validate again";
  EXPECT_EQ(Exposed(), std::vector<XID>{});
}

// Restacking marks the window's subtree and the root: the siblings it
// passes keep their clips untouched.
TEST_F(RootlessValTree, MarkingATopLevelWindowMarksItsSubtreeAndTheRootOnly) {
  const XID other = Shown(10, 10, 60, 50);
  const XID w = Shown(30, 30, 60, 50);
  const XID child = CreateWindow(w, 2, 2, 10, 10, 0, 1);
  const XID hidden = CreateWindow(w, 20, 2, 10, 10, 0, 1);
  ASSERT_EQ(Map(child), Success);
  ASSERT_EQ(Configure(w, CWStackMode, {Below}), Success);  // w under other: they overlap

  ScreenPtr s = screen();
  WindowPtr layer = nullptr;
  EXPECT_FALSE(s->MarkOverlappedWindows(Win(w), Win(other), &layer)) << "a sibling as the first window";
  EXPECT_EQ(Win(other)->valdata, nullptr);
  EXPECT_EQ(root()->valdata, nullptr);

  ASSERT_TRUE(s->MarkOverlappedWindows(Win(w), Win(w), &layer));
  EXPECT_EQ(layer, Win(w));
  EXPECT_NE(Win(w)->valdata, nullptr);
  EXPECT_NE(Win(child)->valdata, nullptr);
  EXPECT_EQ(Win(hidden)->valdata, nullptr) << "not viewable";
  EXPECT_NE(root()->valdata, nullptr);
  EXPECT_EQ(Win(other)->valdata, nullptr) << "the overlapped sibling is another frame";
  s->ValidateTree(root(), Win(w), VTStack);
  s->HandleExposures(root());
  EXPECT_EQ(Win(w)->valdata, nullptr);

  EXPECT_FALSE(s->MarkOverlappedWindows(root(), root(), &layer)) << "nothing lies under the root";
  EXPECT_EQ(root()->valdata, nullptr);
}

// The universe of a top-level window is its own border region: a shaped
// one is unobscured although its border box is only partly inside, and
// whatever lies above it.
TEST_F(RootlessValTree, AShapedWindowInsideItsUniverseIsUnobscured) {
  const XID w = Shown(10, 10, 40, 30);
  Shown(0, 0, 25, 25);  // above the shape's first piece
  SetBoundingShape(w, {{0, 0, 20, 20}, {25, 5, 35, 25}});
  EXPECT_EQ(Extents(Win(w)->clipList), (std::vector<int>{10, 10, 45, 35}));
  EXPECT_EQ(Win(w)->visibility, 0u);

  // Judged piece by piece, clamped to the border box.
  Box universeBox{0, 0, 100, 100};
  Region universe, bounding;
  miRegionInit(&universe, &universeBox, 1);
  Box inside{10, 10, 30, 30};
  miRegionInit(&bounding, &inside, 1);
  Box rect{-20, -20, 80, 80};  // the border box: partly outside
  EXPECT_EQ(miRectIn(&universe, &rect), rgnPART);
  EXPECT_EQ(RootlessShapedWindowIn(screen(), &universe, &bounding, &rect, 0, 0), rgnIN);
  EXPECT_EQ(RootlessShapedWindowIn(screen(), &universe, &bounding, &rect, -15, 0), rgnPART);
  EXPECT_EQ(RootlessShapedWindowIn(screen(), &universe, &bounding, &rect, -60, 0), rgnOUT);
  miRegionUninit(&universe);
  miRegionUninit(&bounding);
}

// The root is never shown: validation leaves it nothing exposed, whatever
// uncovers it (seen as the exposure pass gets the root's record).
HandleExposuresProcPtr realHandleExposures = nullptr;
std::vector<std::vector<int>> rootExposures;

void NoteRootExposures(WindowPtr window) {
  if (!window->parent && window->valdata && window->valdata != UnmapValData) {
    ValidateRecord* rec = ValidateRecordOf(window);
    for (const Region* r : {&rec->after.exposed, &rec->after.borderExposed})
      if (miRegionNotEmpty(r)) rootExposures.push_back(Extents(*r));
  }
  realHandleExposures(window);
}

TEST_F(RootlessValTree, TheRootIsNeverExposed) {
  realHandleExposures = screen()->HandleExposures;
  screen()->HandleExposures = NoteRootExposures;
  rootExposures.clear();
  const XID w = Shown(10, 10, 60, 50);
  const XID other = Shown(40, 30, 60, 50);
  ASSERT_EQ(MoveTo(w, 100, 80), Success);
  ASSERT_EQ(ResizeTo(other, 20, 20), Success);
  ASSERT_EQ(Unmap(w), Success);
  ASSERT_EQ(Destroy(other), Success);
  screen()->HandleExposures = realHandleExposures;
  EXPECT_EQ(rootExposures, std::vector<std::vector<int>>{});
}

}  // namespace
}  // namespace hwtest
