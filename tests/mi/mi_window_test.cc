// The drawing layer's window procedures on hand-built trees: clip lists and
// border clips against a per-pixel oracle, visibility and its events, the
// move fast path, restacking, unmapping, bit gravity copies for every
// gravity, window gravity, border changes, clearing, deep trees, and the
// Expose / GraphicsExpose / NoExpose events and painting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "windows/gc/gc.h"
#include "window_tree_fixture.h"

namespace {

Box B(int x1, int y1, int x2, int y2) {
  return {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
}

class MiWindow : public WindowTreeFixture {
 protected:
  void SetUp() override {
    WindowTreeFixture::SetUp();
    client1 = NewClient(1);
    ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
  }
  void TearDown() override {
    DeleteCallback(&EventCallback, Record, this);
    WindowTreeFixture::TearDown();
  }
  static void Record(CallbackListPtr*, void* data, void* call) {
    auto* self = static_cast<MiWindow*>(data);
    auto* info = static_cast<EventInfo*>(call);
    for (int i = 0; i < info->count; i++) self->events.push_back(info->events[i]);
  }
  // Makes the window client 1's, selecting the given events.
  void Select(WindowPtr w, Mask mask) {
    w->drawable.id = client1->resourceBase | static_cast<XID>(IdOf(w));
    w->eventMask = mask;
    w->deliverableEvents = static_cast<uint16_t>(mask);
  }
  std::vector<xEvent> EventsOfType(int type) const {
    std::vector<xEvent> out;
    for (const xEvent& e : events)
      if ((e.u.u.type & 0x7f) == type) out.push_back(e);
    return out;
  }
  Pixels BoxPixels(int x1, int y1, int x2, int y2) const {
    Region r;
    const Box b = B(x1, y1, x2, y2);
    miRegionInit(&r, &b, 1);
    Pixels p = PixelsOf(&r);
    miRegionUninit(&r);
    return p;
  }
  // Union of the pixels painted as background of the window.
  Pixels PaintedInside(WindowPtr w) const {
    Pixels p(kW * kH);
    for (const PaintRecord& r : paints)
      if (r.window == w && r.what == PW_BACKGROUND)
        for (int i = 0; i < kW * kH; i++) p[i] |= r.pixels[i];
    return p;
  }
  Pixels PaintedBorder(WindowPtr w) const {
    Pixels p(kW * kH);
    for (const PaintRecord& r : paints)
      if (r.window == w && r.what == PW_BORDER)
        for (int i = 0; i < kW * kH; i++) p[i] |= r.pixels[i];
    return p;
  }
  static Pixels Minus(Pixels a, const Pixels& b) {
    for (size_t i = 0; i < a.size(); i++) a[i] = a[i] && !b[i];
    return a;
  }

  ClientPtr client1 = nullptr;
  std::vector<xEvent> events;
};

// ---- Clip lists on hand-built trees ------------------------------------------

struct TreeCase {
  const char* name;
  struct Win {
    int parent;  // index into the case's windows; -1 is the root
    int x, y, w, h, bw;
    int cls;
    bool mapped;
  };
  std::vector<Win> windows;
};

class ClipTrees : public MiWindow, public testing::WithParamInterface<TreeCase> {};

TEST_P(ClipTrees, ClipsMatchTheTopmostWindowAtEachPixel) {
  std::vector<WindowPtr> made;
  for (const TreeCase::Win& d : GetParam().windows)
    made.push_back(Create(d.parent < 0 ? root : made[d.parent], d.x, d.y, d.w, d.h, d.bw, NorthWestGravity,
                          NorthWestGravity, d.cls));
  for (size_t i = 0; i < made.size(); i++)
    if (GetParam().windows[i].mapped) Map(made[i]);
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
  EXPECT_EQ(paintOutside, 0);
  // Unmapping everything, top-level windows first, gives the screen back.
  for (size_t i = 0; i < made.size(); i++)
    if (GetParam().windows[i].parent < 0) Unmap(made[i]);
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ClipTrees,
    testing::Values(
        TreeCase{"OverlappingSiblings", {{-1, 5, 5, 20, 15, 0, InputOutput, true}, {-1, 15, 10, 20, 15, 0, InputOutput, true}}},
        TreeCase{"BordersOverlap", {{-1, 5, 5, 20, 15, 3, InputOutput, true}, {-1, 20, 12, 20, 15, 2, InputOutput, true}}},
        TreeCase{"ChildClippedByParentAndSibling",
                 {{-1, 4, 4, 30, 20, 2, InputOutput, true},
                  {0, 20, 10, 20, 20, 1, InputOutput, true},
                  {-1, 28, 8, 10, 30, 0, InputOutput, true}}},
        TreeCase{"UnmappedWindowsTakeNothing",
                 {{-1, 4, 4, 30, 20, 2, InputOutput, true},
                  {0, 2, 2, 10, 10, 1, InputOutput, false},
                  {-1, 10, 10, 30, 20, 0, InputOutput, false}}},
        TreeCase{"InputOnlyWindowsDoNotClip",
                 {{-1, 4, 4, 30, 20, 0, InputOutput, true}, {-1, 0, 0, 64, 48, 0, InputOnly, true}}},
        TreeCase{"ChildOfUnmappedParent",
                 {{-1, 4, 4, 30, 20, 2, InputOutput, false}, {0, 2, 2, 10, 10, 1, InputOutput, true}}},
        TreeCase{"PastTheScreenEdges",
                 {{-1, -10, -6, 30, 20, 4, InputOutput, true}, {-1, 50, 40, 30, 20, 1, InputOutput, true},
                  {1, -5, -5, 8, 8, 2, InputOutput, true}}},
        TreeCase{"NestedThreeDeep",
                 {{-1, 2, 2, 50, 40, 1, InputOutput, true},
                  {0, 3, 3, 40, 30, 2, InputOutput, true},
                  {1, 5, 5, 30, 20, 1, InputOutput, true},
                  {2, -3, -3, 10, 10, 1, InputOutput, true},
                  {0, 20, 20, 40, 30, 0, InputOutput, true}}}),
    [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

TEST_F(MiWindow, LowerSiblingLosesExactlyTheUpperBorderBox) {
  WindowPtr lower = Create(root, 5, 5, 20, 15, 0);
  WindowPtr upper = Create(root, 15, 10, 20, 15, 2);
  Map(lower);
  Map(upper);
  Region want;
  const Box lowerBox = B(5, 5, 25, 20), upperBox = B(15, 10, 39, 29);
  miRegionInit(&want, &lowerBox, 1);
  Region cut;
  miRegionInit(&cut, &upperBox, 1);
  miSubtract(&want, &want, &cut);
  EXPECT_TRUE(miRegionEqual(&lower->clipList, &want));
  EXPECT_TRUE(miRegionEqual(&lower->borderClip, &want));
  EXPECT_EQ(lower->visibility, static_cast<unsigned>(VisibilityPartiallyObscured));
  EXPECT_EQ(upper->visibility, static_cast<unsigned>(VisibilityUnobscured));
  // The root shows everything but the two windows.
  miUnion(&cut, &cut, &want);
  Region rootWant;
  const Box screenBox = B(0, 0, kW, kH);
  miRegionInit(&rootWant, &screenBox, 1);
  miSubtract(&rootWant, &rootWant, &cut);
  miRegionUninit(&cut);
  miRegionUninit(&want);
  // lower's box is entirely under upper or in lower's clip: root loses both boxes.
  Region both;
  miRegionInit(&both, &lowerBox, 1);
  Region up;
  miRegionInit(&up, &upperBox, 1);
  miUnion(&both, &both, &up);
  Region rootClip;
  miRegionInit(&rootClip, &screenBox, 1);
  miSubtract(&rootClip, &rootClip, &both);
  EXPECT_TRUE(miRegionEqual(&root->clipList, &rootClip));
  for (Region* r : {&rootWant, &both, &up, &rootClip}) miRegionUninit(r);
}

// ---- Visibility ---------------------------------------------------------------

TEST_F(MiWindow, VisibilityNotifyOnlyWhenSelectedAndChanged) {
  WindowPtr lower = Create(root, 5, 5, 20, 15, 0);
  WindowPtr quiet = Create(root, 40, 5, 20, 15, 0);
  Select(lower, VisibilityChangeMask);
  Map(lower);
  Map(quiet);
  ASSERT_EQ(EventsOfType(VisibilityNotify).size(), 1u);
  EXPECT_EQ(EventsOfType(VisibilityNotify)[0].u.visibility.state, VisibilityUnobscured);
  events.clear();
  // Half over lower: PartiallyObscured; quiet changes too but selected nothing.
  WindowPtr cover = Create(root, 15, 0, 40, 30, 0);
  Map(cover);
  ASSERT_EQ(EventsOfType(VisibilityNotify).size(), 1u);
  EXPECT_EQ(EventsOfType(VisibilityNotify)[0].u.visibility.window, lower->drawable.id);
  EXPECT_EQ(EventsOfType(VisibilityNotify)[0].u.visibility.state, VisibilityPartiallyObscured);
  EXPECT_EQ(quiet->visibility, static_cast<unsigned>(VisibilityPartiallyObscured));
  events.clear();
  // Moving cover a little leaves lower PartiallyObscured: no event.
  Configure(cover, CWX, {14});
  EXPECT_TRUE(EventsOfType(VisibilityNotify).empty());
  // Covering it completely: FullyObscured.
  Configure(cover, CWX | CWWidth, {0, 60});
  ASSERT_EQ(EventsOfType(VisibilityNotify).size(), 1u);
  EXPECT_EQ(EventsOfType(VisibilityNotify)[0].u.visibility.state, VisibilityFullyObscured);
  EXPECT_EQ(CheckClips(), "");
}

// ---- Moves, restacks, unmaps ----------------------------------------------------

TEST_F(MiWindow, UnobscuredMoveTranslatesClipsAndExposesNothingOfTheWindow) {
  WindowPtr w = Create(root, 5, 5, 20, 15, 1);
  WindowPtr child = Create(w, 2, 2, 6, 6, 0);
  Map(child);
  Map(w);
  ClearRecords();
  Configure(w, CWX, {15});
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
  // The window and its child were translated, not recomputed.
  int forW = 0, forChild = 0;
  for (const ClipNotifyRecord& n : clipNotifies) {
    if (n.window == w && n.dx == 10 && n.dy == 0) forW++;
    if (n.window == child && n.dx == 10 && n.dy == 0) forChild++;
  }
  EXPECT_EQ(forW, 1);
  EXPECT_EQ(forChild, 1);
  EXPECT_EQ(PaintedInside(w), Pixels(kW * kH));
  EXPECT_EQ(PaintedInside(child), Pixels(kW * kH));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].dx, 10);
  // The root is repainted where the window left: its old box minus the new.
  EXPECT_EQ(PaintedInside(root), Minus(BoxPixels(5, 5, 27, 22), BoxPixels(15, 5, 37, 22)));
}

TEST_F(MiWindow, MovingAnUnmappedWindowChangesOnlyGeometry) {
  WindowPtr w = Create(root, 5, 5, 20, 15, 1);
  ClearRecords();
  Configure(w, CWX | CWY, {30, 20});
  EXPECT_EQ(w->drawable.x, 31);
  EXPECT_TRUE(copies.empty());
  EXPECT_TRUE(paints.empty());
  Map(w);
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
}

TEST_F(MiWindow, PureRestackKeepsTheParentClipAndSerial) {
  WindowPtr a = Create(root, 2, 2, 10, 10, 0);
  WindowPtr b = Create(root, 30, 2, 10, 10, 0);
  Map(a);
  Map(b);
  const uint32_t serial = root->drawable.serialNumber;
  Region before;
  miRegionInit(&before, nullptr, 1);
  miRegionCopy(&before, &root->clipList);
  ClearRecords();
  // A pure restack, as circulating does it.
  ReflectStackChange(a, root->firstChild, VTStack);
  EXPECT_EQ(root->firstChild, a);
  EXPECT_TRUE(miRegionEqual(&before, &root->clipList));
  EXPECT_EQ(root->drawable.serialNumber, serial);
  EXPECT_TRUE(paints.empty());
  bool notified = false;
  for (const ClipNotifyRecord& n : clipNotifies) notified |= n.window == root && n.dx == 0 && n.dy == 0;
  EXPECT_TRUE(notified);
  miRegionUninit(&before);
  EXPECT_EQ(CheckClips(), "");
}

TEST_F(MiWindow, RaisingExposesOnlyWhatWasCovered) {
  WindowPtr a = Create(root, 2, 2, 20, 20, 0);
  WindowPtr b = Create(root, 12, 12, 20, 20, 0);
  Map(a);
  Map(b);
  ClearRecords();
  Configure(a, CWStackMode, {Above});
  EXPECT_EQ(PaintedInside(a), BoxPixels(12, 12, 22, 22));
  EXPECT_TRUE(PaintedInside(b) == Pixels(kW * kH));
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
}

TEST_F(MiWindow, UnmapEmptiesClipsAndNotifies) {
  WindowPtr w = Create(root, 5, 5, 20, 15, 2);
  Map(w);
  ClearRecords();
  Unmap(w);
  EXPECT_TRUE(miRegionNil(&w->clipList));
  EXPECT_TRUE(miRegionNil(&w->borderClip));
  EXPECT_EQ(w->valdata, nullptr);
  bool notified = false;
  for (const ClipNotifyRecord& n : clipNotifies) notified |= n.window == w && n.dx == 0 && n.dy == 0;
  EXPECT_TRUE(notified);
  EXPECT_EQ(PaintedInside(root), BoxPixels(5, 5, 29, 24));
  EXPECT_EQ(CheckCanvas(), "");
}

// ---- Resizing: bit gravity ---------------------------------------------------------

struct GravityCase {
  unsigned gravity;
  int dw, dh;
};

class BitGravity : public MiWindow, public testing::WithParamInterface<GravityCase> {};

// The kept contents are the old inside moved as the gravity says, within
// the new inside; everything else of the new inside is exposed, and the
// canvas shows the old pattern moved accordingly.
TEST_P(BitGravity, KeepsTheGravitysContentsAndExposesTheRest) {
  const GravityCase c = GetParam();
  WindowPtr w = Create(root, 20, 14, 20, 16, 1, c.gravity);
  Map(w);
  ClearRecords();
  const int oldx = w->drawable.x, oldy = w->drawable.y;
  const int width = 20 + c.dw, height = 16 + c.dh;
  Configure(w, CWWidth | CWHeight, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  int nx, ny;
  GravityPoint(w->drawable.x, w->drawable.y, oldx, oldy, c.dw, c.dh, c.gravity, &nx, &ny);
  const Pixels inside = BoxPixels(w->drawable.x, w->drawable.y, w->drawable.x + width, w->drawable.y + height);
  Pixels kept(kW * kH);
  if (c.gravity != ForgetGravity) {
    const Pixels moved = BoxPixels(nx, ny, nx + 20, ny + 16);
    for (int i = 0; i < kW * kH; i++) kept[i] = moved[i] && inside[i];
  }
  EXPECT_EQ(PaintedInside(w), Minus(inside, kept)) << Describe(PaintedInside(w));
  // One copy, by the gravity's offset, unless nothing moves or nothing is kept.
  const int dx = nx - oldx, dy = ny - oldy;
  if (c.gravity == ForgetGravity || (dx == 0 && dy == 0)) {
    EXPECT_TRUE(copies.empty());
  } else {
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].dx, dx);
    EXPECT_EQ(copies[0].dy, dy);
  }
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
}

std::vector<GravityCase> AllGravities() {
  std::vector<GravityCase> cases;
  for (unsigned g = 0; g <= 10; g++) {
    cases.push_back({g, 8, 6});
    cases.push_back({g, -6, -4});
    cases.push_back({g, 7, -5});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllGravities, BitGravity, testing::ValuesIn(AllGravities()),
                         [](const testing::TestParamInfo<GravityCase>& info) {
                           const GravityCase& c = info.param;
                           return "g" + std::to_string(c.gravity) + (c.dw > 0 ? "_wider" : "_narrower") +
                                  (c.dh > 0 ? "_taller" : "_shorter");
                         });

TEST_F(MiWindow, SouthEastGrowthCopiesTheContentsRightAndDown) {
  WindowPtr w = Create(root, 4, 4, 20, 16, 0, SouthEastGravity);
  Map(w);
  ClearRecords();
  Configure(w, CWWidth | CWHeight, {40, 26});
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].dx, 20);
  EXPECT_EQ(copies[0].dy, 10);
  EXPECT_EQ(CheckCanvas(), "");
}

// ---- Resizing: window gravity --------------------------------------------------------

TEST_F(MiWindow, ChildrenFollowTheirWindowGravityAndUnmapGravityUnmaps) {
  WindowPtr parent = Create(root, 2, 2, 30, 24, 1, NorthWestGravity);
  std::vector<WindowPtr> kids;
  for (unsigned g = 1; g <= 10; g++) kids.push_back(Create(parent, (g % 4) * 7, (g / 4) * 7, 5, 5, 1, NorthWestGravity, g));
  WindowPtr gone = Create(parent, 20, 15, 4, 4, 0, NorthWestGravity, UnmapGravity);
  for (WindowPtr k : kids) Map(k);
  Map(gone);
  Map(parent);
  ClearRecords();
  Configure(parent, CWWidth | CWHeight, {40, 30});
  EXPECT_FALSE(gone->mapped);
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
  // Shrinking with the parent moving as well.
  ClearRecords();
  Configure(parent, CWX | CWY | CWWidth | CWHeight, {6, 4, 26, 20});
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
}

// ---- Borders ---------------------------------------------------------------------------

TEST_F(MiWindow, GrowingTheBorderPaintsItShrinkingExposesTheParent) {
  WindowPtr w = Create(root, 10, 10, 20, 15, 0);
  Map(w);
  ClearRecords();
  Configure(w, CWBorderWidth, {5});
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
  Pixels border(kW * kH);
  const Pixels outer = BoxPixels(w->drawable.x - 5, w->drawable.y - 5, w->drawable.x + 25, w->drawable.y + 20);
  const Pixels inner = BoxPixels(w->drawable.x, w->drawable.y, w->drawable.x + 20, w->drawable.y + 15);
  EXPECT_EQ(PaintedBorder(w), Minus(outer, inner));
  ClearRecords();
  Configure(w, CWBorderWidth, {0});
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
  EXPECT_FALSE(PaintedInside(root) == Pixels(kW * kH));
}

// ---- Clearing -----------------------------------------------------------------------------

TEST_F(MiWindow, ClearToBackgroundZeroSizeReachesTheCornerAndGenerateSendsExpose) {
  WindowPtr w = Create(root, 10, 10, 20, 15, 0);
  Select(w, ExposureMask);
  Map(w);
  ClearRecords();
  events.clear();
  screen->ClearToBackground(w, 5, 4, 0, 0, false);
  EXPECT_EQ(PaintedInside(w), BoxPixels(15, 14, 30, 25));
  EXPECT_TRUE(EventsOfType(Expose).empty());
  ClearRecords();
  screen->ClearToBackground(w, 2, 3, 4, 5, true);
  ASSERT_EQ(EventsOfType(Expose).size(), 1u);
  const xEvent e = EventsOfType(Expose)[0];
  EXPECT_EQ(e.u.expose.x, 2);
  EXPECT_EQ(e.u.expose.y, 3);
  EXPECT_EQ(e.u.expose.width, 4);
  EXPECT_EQ(e.u.expose.height, 5);
  EXPECT_EQ(e.u.expose.count, 0);
  EXPECT_EQ(PaintedInside(w), BoxPixels(12, 13, 16, 18));
}

// ---- Exposures ------------------------------------------------------------------------------

TEST_F(MiWindow, ExposeEventsCountDownAndManyBoxesBecomeTheirExtents) {
  WindowPtr w = Create(root, 0, 0, 64, 48, 0);
  Select(w, ExposureMask);
  Map(w);
  // Three boxes: three events, counts 2, 1, 0, window-relative.
  events.clear();
  Region r;
  miRegionInit(&r, nullptr, 1);
  for (int i = 0; i < 3; i++) {
    const Box b = B(i * 10, i * 10, i * 10 + 5, i * 10 + 5);
    Region one;
    miRegionInit(&one, &b, 1);
    miUnion(&r, &r, &one);
    miRegionUninit(&one);
  }
  miWindowExposures(w, &r, nullptr);
  std::vector<xEvent> ex = EventsOfType(Expose);
  ASSERT_EQ(ex.size(), 3u);
  EXPECT_EQ(ex[0].u.expose.count, 2);
  EXPECT_EQ(ex[2].u.expose.count, 0);
  EXPECT_EQ(ex[1].u.expose.x, 10);
  EXPECT_TRUE(miRegionNil(&r));
  // Thirty boxes: one event for their extents, and the extents painted.
  events.clear();
  ClearRecords();
  for (int i = 0; i < 30; i++) {
    const Box b = B((i % 10) * 6, (i / 10) * 6, (i % 10) * 6 + 3, (i / 10) * 6 + 3);
    Region one;
    miRegionInit(&one, &b, 1);
    miUnion(&r, &r, &one);
    miRegionUninit(&one);
  }
  ASSERT_EQ(miRegionNumRects(&r), 30);
  miWindowExposures(w, &r, nullptr);
  ex = EventsOfType(Expose);
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0].u.expose.width, 57);
  EXPECT_EQ(ex[0].u.expose.height, 15);
  EXPECT_EQ(PaintedInside(w), BoxPixels(0, 0, 57, 15));
  miRegionUninit(&r);
}

TEST_F(MiWindow, UnselectedWindowIsPaintedWithoutEvents) {
  WindowPtr w = Create(root, 4, 4, 20, 20, 0);
  Map(w);
  events.clear();
  ClearRecords();
  Region r;
  const Box b = B(5, 5, 10, 10);
  miRegionInit(&r, &b, 1);
  miWindowExposures(w, &r, nullptr);
  EXPECT_TRUE(EventsOfType(Expose).empty());
  EXPECT_EQ(PaintedInside(w), BoxPixels(5, 5, 10, 10));
  miRegionUninit(&r);
}

TEST_F(MiWindow, GraphicsExposePerBoxOrOneNoExpose) {
  Region r;
  miRegionInit(&r, nullptr, 1);
  for (int i = 0; i < 2; i++) {
    const Box b = B(i * 10, 0, i * 10 + 4, 3);
    Region one;
    miRegionInit(&one, &b, 1);
    miUnion(&r, &r, &one);
    miRegionUninit(&one);
  }
  miSendGraphicsExpose(client1, &r, 0x200005, 62, 0);
  std::vector<xEvent> ge = EventsOfType(GraphicsExpose);
  ASSERT_EQ(ge.size(), 2u);
  EXPECT_EQ(ge[0].u.graphicsExposure.drawable, 0x200005u);
  EXPECT_EQ(ge[0].u.graphicsExposure.count, 1);
  EXPECT_EQ(ge[1].u.graphicsExposure.x, 10);
  EXPECT_EQ(ge[1].u.graphicsExposure.width, 4);
  EXPECT_EQ(ge[1].u.graphicsExposure.majorEvent, 62);
  events.clear();
  miRegionEmpty(&r);
  miSendGraphicsExpose(client1, &r, 0x200005, 63, 0);
  miSendGraphicsExpose(client1, nullptr, 0x200006, 62, 0);
  std::vector<xEvent> ne = EventsOfType(NoExpose);
  ASSERT_EQ(ne.size(), 2u);
  EXPECT_EQ(ne[0].u.noExposure.majorEvent, 63);
  EXPECT_EQ(ne[1].u.noExposure.drawable, 0x200006u);
  miRegionUninit(&r);
}

TEST_F(MiWindow, CopyFromAHalfCoveredWindowPaintsAndReturnsTheHiddenPart) {
  WindowPtr src = Create(root, 0, 0, 20, 20, 0);
  WindowPtr dst = Create(root, 30, 0, 20, 20, 0);
  WindowPtr cover = Create(root, 10, 0, 15, 20, 0);
  Map(src);
  Map(dst);
  Map(cover);
  int status;
  GCPtr gc = CreateGC(&src->drawable, 0, nullptr, &status, serverClient);
  ASSERT_NE(gc, nullptr);
  for (bool exposures : {true, false}) {
    gc->graphicsExposures = exposures;
    ClearRecords();
    RegionPtr got = miHandleExposures(&src->drawable, &dst->drawable, gc, 0, 0, 20, 20, 0, 0, 0);
    // Source columns 10..19 are under cover: destination columns 10..19.
    EXPECT_EQ(PaintedInside(dst), BoxPixels(40, 0, 50, 20)) << exposures;
    if (exposures) {
      ASSERT_NE(got, nullptr);
      const Box want = B(10, 0, 20, 20);
      Region w;
      miRegionInit(&w, &want, 1);
      EXPECT_TRUE(miRegionEqual(got, &w));
      miRegionUninit(&w);
      miRegionDestroy(got);
    } else {
      EXPECT_EQ(got, nullptr);
    }
  }
  // A fully visible source needs nothing.
  gc->graphicsExposures = true;
  EXPECT_EQ(miHandleExposures(&dst->drawable, &src->drawable, gc, 0, 0, 20, 20, 0, 0, 0), nullptr);
  FreeGCRecord(gc);
}

// ---- Painting through the GC seam ---------------------------------------------------------

struct FillCall {
  DrawablePtr drawable;
  Pixel pixel;
  int fillStyle;
  bool includeInferiors;
  std::vector<xRectangle> rects;
};
std::vector<FillCall> fillCalls;

void RecordFill(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  fillCalls.push_back(FillCall{d, gc->fgPixel, static_cast<int>(gc->fillStyle), gc->subWindowMode == IncludeInferiors,
                               std::vector<xRectangle>(rects, rects + n)});
}

GCOps recordingOps{};
GCFuncs recordingFuncs{};

TEST_F(MiWindow, PaintWindowFillsThroughTheGCAndHandsParentRelativeUp) {
  recordingOps.PolyFillRect = RecordFill;
  screen->CreateGC = [](GCPtr gc) {
    gc->ops = &recordingOps;
    gc->funcs = &recordingFuncs;
    return true;
  };
  WindowPtr w = Create(root, 10, 10, 20, 15, 0);
  w->background.pixel = 0x123456;
  WindowPtr child = Create(w, 2, 2, 5, 5, 0);
  Map(child);
  Map(w);
  screen->PaintWindowBackground = miPaintWindow;
  fillCalls.clear();
  Region r;
  const Box b = B(12, 12, 16, 14);
  miRegionInit(&r, &b, 1);
  miPaintWindow(w, &r, PW_BACKGROUND);
  ASSERT_EQ(fillCalls.size(), 1u);
  // Root depth: painted on the root, over the children, in screen coordinates.
  EXPECT_EQ(fillCalls[0].drawable, &root->drawable);
  EXPECT_EQ(fillCalls[0].pixel, 0x123456u);
  EXPECT_EQ(fillCalls[0].fillStyle, FillSolid);
  EXPECT_TRUE(fillCalls[0].includeInferiors);
  ASSERT_EQ(fillCalls[0].rects.size(), 1u);
  EXPECT_EQ(fillCalls[0].rects[0].x, 12);
  EXPECT_EQ(fillCalls[0].rects[0].width, 4);
  // ParentRelative: the parent's background paints it.
  fillCalls.clear();
  child->backgroundState = 1;
  miPaintWindow(child, &r, PW_BACKGROUND);
  ASSERT_EQ(fillCalls.size(), 1u);
  EXPECT_EQ(fillCalls[0].pixel, 0x123456u);
  // None: nothing.
  fillCalls.clear();
  child->backgroundState = 0;
  miPaintWindow(child, &r, PW_BACKGROUND);
  EXPECT_TRUE(fillCalls.empty());
  // Without a fill operation nothing is drawn, and nothing breaks.
  recordingOps.PolyFillRect = nullptr;
  miPaintWindow(w, &r, PW_BORDER);
  EXPECT_TRUE(fillCalls.empty());
  miRegionUninit(&r);
}

// ---- Shapes and marking -----------------------------------------------------------------------

TEST_F(MiWindow, ShapedWindowInJudgesPieceByPiece) {
  Region universe;
  const Box visible = B(0, 0, 20, 20);
  miRegionInit(&universe, &visible, 1);
  Region shape;
  miRegionInit(&shape, nullptr, 1);
  const Box pieces[] = {B(0, 0, 5, 5), B(10, 10, 15, 15)};
  for (const Box& p : pieces) {
    Region one;
    miRegionInit(&one, &p, 1);
    miUnion(&shape, &shape, &one);
    miRegionUninit(&one);
  }
  struct {
    int x, y;
    int want;
  } cases[] = {{0, 0, rgnIN}, {30, 30, rgnOUT}, {12, 0, rgnPART}, {18, 0, rgnPART}};
  for (const auto& c : cases) {
    Box border = B(c.x, c.y, c.x + 15, c.y + 15);
    EXPECT_EQ(miShapedWindowIn(screen, &universe, &shape, &border, c.x, c.y), c.want) << c.x << "," << c.y;
  }
  Region none;
  miRegionInit(&none, nullptr, 1);
  Box border = B(0, 0, 15, 15);
  EXPECT_EQ(miShapedWindowIn(screen, &universe, &none, &border, 0, 0), rgnOUT);
  for (Region* r : {&universe, &shape, &none}) miRegionUninit(r);
}

TEST_F(MiWindow, MarkingTheWindowItselfAlwaysMarksAndMarksTheParent) {
  WindowPtr w = Create(root, 10, 10, 5, 5, 0);
  WindowPtr far = Create(root, 40, 30, 5, 5, 0);
  Map(far);
  Map(w);
  WindowPtr layer = nullptr;
  EXPECT_TRUE(miMarkOverlappedWindows(w, w, &layer));
  EXPECT_EQ(layer, w);
  EXPECT_NE(w->valdata, nullptr);
  EXPECT_NE(root->valdata, nullptr);
  EXPECT_EQ(far->valdata, nullptr);  // below, but not touching
  for (WindowPtr x : {w, root}) {
    Xfree(x->valdata);
    x->valdata = nullptr;
  }
}

// ---- Deep trees --------------------------------------------------------------------------------

TEST_F(MiWindow, DeepChainIsValidatedWithoutRecursion) {
  // Deep enough that a recursion per level would exhaust the stack.
  constexpr int kDepth = 100000;
  record = false;
  WindowPtr top = Create(root, 1, 1, 40, 30, 0);
  WindowPtr w = top;
  for (int i = 1; i < kDepth; i++) {
    w = Create(w, 0, 0, 40, 30, 0);
    Map(w);  // parent not realized yet: only marked mapped
  }
  Map(top);
  EXPECT_TRUE(w->viewable);
  // The deepest window shows its box within every ancestor.
  Region want;
  const Box b = B(1, 1, 41, 31);
  miRegionInit(&want, &b, 1);
  EXPECT_TRUE(miRegionEqual(&w->clipList, &want));
  // A move of the whole chain, and an overlap that makes it recompute.
  Configure(top, CWX, {5});
  WindowPtr cover = Create(root, 0, 0, 30, 10, 0);
  Map(cover);
  miTranslateRegion(&want, 4, 0);
  const Box coverBox = B(0, 0, 30, 10);
  Region c;
  miRegionInit(&c, &coverBox, 1);
  miSubtract(&want, &want, &c);
  EXPECT_TRUE(miRegionEqual(&w->clipList, &want));
  miRegionUninit(&want);
  miRegionUninit(&c);
}

}  // namespace

namespace {

// ---- Edges of the coordinate plane, shapes, redirection ------------------------------------------

TEST_F(MiWindow, BorderBoxNearThePlanesEdgeDoesNotWrap) {
  // x - border width is below -32768: the box must stop at the edge, not
  // wrap to the far right (which would make the window look hidden).
  WindowPtr w = Create(root, -32771, 4, 32800, 20, 5);
  ASSERT_EQ(w->drawable.x, -32766);
  Map(w);
  EXPECT_EQ(w->visibility, static_cast<unsigned>(VisibilityPartiallyObscured));
  EXPECT_EQ(CheckClips(), "");
  EXPECT_EQ(CheckCanvas(), "");
}

TEST_F(MiWindow, ShapedWindowWhosePiecesAreAllVisibleIsUnobscured) {
  WindowPtr w = Create(root, 10, 10, 20, 20, 0);
  ASSERT_TRUE(MakeWindowOptional(w));
  const Box left = B(0, 0, 10, 20);
  w->optional->boundingShape = miRegionCreate(&left, 1);
  SetWinSize(w);
  SetBorderSize(w);
  // Covers the right half of w's box, which the shape leaves out.
  WindowPtr cover = Create(root, 20, 10, 20, 20, 0);
  Map(w);
  Map(cover);
  EXPECT_EQ(w->visibility, static_cast<unsigned>(VisibilityUnobscured));
  const Box shown = B(10, 10, 20, 30);
  Region want;
  miRegionInit(&want, &shown, 1);
  EXPECT_TRUE(miRegionEqual(&w->clipList, &want));
  miRegionUninit(&want);
  miRegionDestroy(w->optional->boundingShape);
  w->optional->boundingShape = nullptr;
}

RegionPtr redirectedClip = nullptr;

TEST_F(MiWindow, RedirectedWindowKeepsItsWholeAreaAndTheHookGetsTheCoveredOne) {
  miRegisterRedirectBorderClipProc(
      [](WindowPtr, RegionPtr r) {
        if (!redirectedClip) redirectedClip = miRegionCreate(nullptr, 1);
        miRegionCopy(redirectedClip, r);
      },
      [](WindowPtr) { return redirectedClip; });
  WindowPtr w = Create(root, 10, 10, 20, 20, 0);
  w->redirectDraw = 1;
  SetWinSize(w);
  SetBorderSize(w);
  WindowPtr cover = Create(root, 20, 10, 20, 20, 0);
  Map(w);
  Map(cover);
  const Box whole = B(10, 10, 30, 30), seen = B(10, 10, 20, 30);
  Region want;
  miRegionInit(&want, &whole, 1);
  EXPECT_TRUE(miRegionEqual(&w->clipList, &want));
  miRegionReset(&want, &seen);
  ASSERT_NE(redirectedClip, nullptr);
  EXPECT_TRUE(miRegionEqual(redirectedClip, &want));
  miRegionUninit(&want);
  miRegisterRedirectBorderClipProc(nullptr, nullptr);
  // The screen behind the redirected window is the root's to paint.
  Unmap(cover);
  Unmap(w);
  miRegionDestroy(redirectedClip);
  redirectedClip = nullptr;
}

}  // namespace

namespace {

// ---- Server-provided save-unders ------------------------------------------------------------

int backingStoreChanges = 0;

TEST_F(MiWindow, WindowUnderASaveUnderGetsTheServersSaveUnderWhileItIsMapped) {
  screen->saveUnderSupport = 0x40;
  screen->ChangeWindowAttributes = [](WindowPtr, unsigned long mask) {
    if (mask & CWBackingStore) backingStoreChanges++;
    return true;
  };
  backingStoreChanges = 0;
  const int savedNum = numSaveUndersViewable, savedDelta = deltaSaveUndersViewable;
  WindowPtr lower = Create(root, 5, 5, 20, 20, 0);
  WindowPtr away = Create(root, 40, 30, 10, 10, 0);
  Select(lower, ExposureMask);
  Select(away, ExposureMask);
  WindowPtr menu = Create(root, 15, 15, 20, 20, 0);
  menu->saveUnder = 1;
  Map(lower);
  Map(away);
  Map(menu);
  EXPECT_TRUE(lower->DIXsaveUnder);
  EXPECT_FALSE(away->DIXsaveUnder);  // not under the menu
  EXPECT_EQ(backingStoreChanges, 1);
  Unmap(menu);
  EXPECT_FALSE(lower->DIXsaveUnder);
  EXPECT_EQ(CheckClips(), "");
  numSaveUndersViewable = savedNum;
  deltaSaveUndersViewable = savedDelta;
}

// ---- Clearing a drawable through its GC ----------------------------------------------------------

TEST_F(MiWindow, ClearDrawableFillsWithTheBackgroundAndRestoresTheForeground) {
  recordingOps.PolyFillRect = RecordFill;
  screen->CreateGC = [](GCPtr gc) {
    gc->ops = &recordingOps;
    gc->funcs = &recordingFuncs;
    return true;
  };
  WindowPtr w = Create(root, 10, 10, 20, 15, 0);
  int status;
  GCPtr gc = CreateGC(&w->drawable, 0, nullptr, &status, serverClient);
  ASSERT_NE(gc, nullptr);
  gc->fgPixel = 7;
  gc->bgPixel = 9;
  fillCalls.clear();
  miClearDrawable(&w->drawable, gc);
  ASSERT_EQ(fillCalls.size(), 1u);
  EXPECT_EQ(fillCalls[0].pixel, 9u);
  ASSERT_EQ(fillCalls[0].rects.size(), 1u);
  EXPECT_EQ(fillCalls[0].rects[0].width, 20);
  EXPECT_EQ(fillCalls[0].rects[0].height, 15);
  EXPECT_EQ(gc->fgPixel, 7u);
  FreeGCRecord(gc);
}

}  // namespace

namespace {

TEST_F(MiWindow, CopyFromAPixmapNeedsExposuresOnlyOutsideIt) {
  WindowPtr w = Create(root, 0, 0, 20, 20, 0);
  Map(w);
  DrawableRec pixmap{};
  pixmap.type = DRAWABLE_PIXMAP;
  pixmap.depth = 24;
  pixmap.width = 16;
  pixmap.height = 8;
  pixmap.pScreen = screen;
  int status;
  GCPtr gc = CreateGC(&w->drawable, 0, nullptr, &status, serverClient);
  ASSERT_NE(gc, nullptr);
  // Entirely inside: nothing (the request then sends NoExpose).
  EXPECT_EQ(miHandleExposures(&pixmap, &pixmap, gc, 2, 2, 10, 5, 0, 0, 0), nullptr);
  // Reaching 4 columns past the right edge, copied into the window at 3, 1:
  // those columns land at 3 + 12 .. 3 + 16.
  ClearRecords();
  RegionPtr got = miHandleExposures(&pixmap, &w->drawable, gc, 4, 0, 16, 8, 3, 1, 0);
  ASSERT_NE(got, nullptr);
  const Box want = B(15, 1, 19, 9);
  Region r;
  miRegionInit(&r, &want, 1);
  EXPECT_TRUE(miRegionEqual(got, &r));
  EXPECT_EQ(PaintedInside(w), BoxPixels(15, 1, 19, 9));
  miRegionUninit(&r);
  miRegionDestroy(got);
  // Pixmap to pixmap without graphics exposures: nothing to do at all.
  gc->graphicsExposures = false;
  EXPECT_EQ(miHandleExposures(&pixmap, &pixmap, gc, 4, 0, 16, 8, 0, 0, 0), nullptr);
  FreeGCRecord(gc);
}

}  // namespace

namespace {

// Seen by the recording fill: where the drawable was while it was painted.
std::vector<std::pair<int, int>> fillOrigins;

TEST_F(MiWindow, OtherDepthWindowIsPaintedOnItselfAndItsBorderAsIfAtTheOrigin) {
  recordingOps.PolyFillRect = [](DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
    fillOrigins.emplace_back(d->x, d->y);
    RecordFill(d, gc, n, rects);
  };
  screen->CreateGC = [](GCPtr gc) {
    gc->ops = &recordingOps;
    gc->funcs = &recordingFuncs;
    return true;
  };
  WindowPtr w = Create(root, 10, 10, 20, 15, 2);
  w->drawable.depth = 8;
  w->drawable.bitsPerPixel = 8;
  w->border.pixel = 5;
  Map(w);
  Region saved;
  miRegionInit(&saved, nullptr, 1);
  miRegionCopy(&saved, &w->clipList);
  fillCalls.clear();
  fillOrigins.clear();
  Region r;
  const Box inside = B(14, 14, 18, 16);
  miRegionInit(&r, &inside, 1);
  miPaintWindow(w, &r, PW_BACKGROUND);
  ASSERT_EQ(fillCalls.size(), 1u);
  EXPECT_EQ(fillCalls[0].drawable, &w->drawable);
  EXPECT_FALSE(fillCalls[0].includeInferiors);
  EXPECT_EQ(fillCalls[0].rects[0].x, 2);  // window-relative
  EXPECT_EQ(fillCalls[0].rects[0].y, 2);
  const Box border = B(10, 10, 12, 29);
  miRegionReset(&r, &border);
  miPaintWindow(w, &r, PW_BORDER);
  ASSERT_EQ(fillCalls.size(), 2u);
  EXPECT_EQ(fillCalls[1].pixel, 5u);
  EXPECT_EQ(fillOrigins[1], std::make_pair(0, 0));  // painted as if at the screen's origin
  EXPECT_EQ(fillCalls[1].rects[0].x, 10);          // so screen coordinates
  // Put back afterwards.
  EXPECT_EQ(w->drawable.x, 12);
  EXPECT_EQ(w->drawable.y, 12);
  EXPECT_TRUE(miRegionEqual(&w->clipList, &saved));
  miRegionUninit(&r);
  miRegionUninit(&saved);
}

}  // namespace

namespace {

TEST_F(MiWindow, MovedPastThePlanesEdgeAWindowStaysOffScreenInsteadOfWrapping) {
  // The outer corner at x = 32767 with a border of 100 puts the inside past
  // 32767: wrapped to 16 bits it would start far left and cover the screen.
  for (bool resize : {false, true}) {
    WindowPtr w = Create(root, 0, 0, 40000, 20, 0);
    Map(w);
    if (resize)
      Configure(w, CWX | CWWidth | CWBorderWidth, {32767, 40001, 100});
    else
      Configure(w, CWX | CWBorderWidth, {32767, 100});
    EXPECT_EQ(w->drawable.x, 32767) << resize;
    EXPECT_TRUE(miRegionNil(&w->clipList)) << resize;
    EXPECT_EQ(CheckClips(), "");
    EXPECT_EQ(CheckCanvas(), "");
    Unmap(w);
  }
}

}  // namespace
