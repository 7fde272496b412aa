// Windows on the combined screen of two headless screens of 1024x768 at
// (0, 0) and (1024, 0), from raw clients of both byte orders: a window is
// made on both screens, at its logical place on screen 0 and moved by the
// screen's origin on screen 1 when it sits on the root; configuring and
// reparenting move both copies; GetGeometry and TranslateCoords answer in the
// combined space; the requests refuse what is not a logical window.
//
// A window's copy on screen 1 carries an ID the server made for the client:
// the n-th logical resource the client makes gets the n-th such ID of its
// range. The core requests that are not replaced (QueryTree, GetGeometry on
// any window) reach the copies by those IDs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "xinerama/combined_screens.h"

namespace hwtest {
namespace {

struct Geometry {
  uint32_t root = 0;
  int x = 0, y = 0, width = 0, height = 0, border = 0;
};

class WindowReplay : public RawWireSuite {
 protected:
  static void SetUpTestSuite() { StartSharedServer(CombinedScreens()); }

  // The ID of the copy on screen 1 of the n-th logical resource this client
  // made (0 first).
  uint32_t OnScreen1(uint32_t n) const { return hwtest::OnScreen1(setup_.ridBase, n); }

  // A window of the client under the parent; made logical (one more copy ID).
  Request CreateWindow(uint32_t wid, uint32_t parent, int16_t x, int16_t y, uint16_t w, uint16_t h,
                       uint16_t windowClass = InputOutput, uint32_t mask = 0, std::vector<uint32_t> values = {}) {
    Request r = c().request(X_CreateWindow, 0);
    r.put32(wid).put32(parent).put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y)).put16(w).put16(h);
    r.put16(0).put16(windowClass).put32(0).put32(mask);
    for (uint32_t v : values) r.put32(v);
    return r;
  }
  // Makes a window and counts its copy.
  uint32_t MakeWindow(uint32_t parent, int16_t x, int16_t y, uint16_t w = 100, uint16_t h = 50,
                      uint16_t windowClass = InputOutput) {
    const uint32_t wid = NewId();
    EXPECT_EQ(ErrorOf(CreateWindow(wid, parent, x, y, w, h, windowClass)), Success);
    copies_.push_back(OnScreen1(static_cast<uint32_t>(copies_.size())));
    return wid;
  }
  uint32_t CopyOf(size_t n) const { return copies_.at(n); }

  Geometry GeometryOf(uint32_t drawable) {
    Packet p = Ask(c().request(X_GetGeometry).put32(drawable));
    EXPECT_TRUE(p.isReply()) << std::hex << drawable;
    return {p.card32(8), static_cast<int16_t>(p.card16(12)), static_cast<int16_t>(p.card16(14)), p.card16(16),
            p.card16(18), p.card16(20)};
  }
  // QueryTree's root and parent of a window.
  std::pair<uint32_t, uint32_t> TreeOf(uint32_t window) {
    Packet p = Ask(c().request(X_QueryTree).put32(window));
    EXPECT_TRUE(p.isReply()) << std::hex << window;
    return {p.card32(8), p.card32(12)};
  }
  Request Configure(uint32_t window, uint16_t mask, std::vector<uint32_t> values) {
    Request r = c().request(X_ConfigureWindow).put32(window).put16(mask).put16(0);
    for (uint32_t v : values) r.put32(v);
    return r;
  }
  Packet Translate(uint32_t from, uint32_t to, int16_t x, int16_t y) {
    return Ask(c().request(X_TranslateCoords).put32(from).put32(to).put16(static_cast<uint16_t>(x)).put16(
        static_cast<uint16_t>(y)));
  }

  std::vector<uint32_t> copies_;
};

TEST_P(WindowReplay, ATopLevelWindowLiesOnBothScreensAtItsOwnPlace) {
  const uint32_t w = MakeWindow(root_, 1100, 20);
  const Geometry logical = GeometryOf(w);
  EXPECT_EQ(logical.root, root_);
  EXPECT_EQ(logical.x, 1100);
  EXPECT_EQ(logical.y, 20);
  EXPECT_EQ(logical.width, 100);
  EXPECT_EQ(logical.height, 50);

  // The copy on screen 1 hangs from that screen's own root, moved by its
  // origin; answers name the one root.
  const auto [root1, parent1] = TreeOf(CopyOf(0));
  EXPECT_NE(root1, root_);
  EXPECT_EQ(parent1, root1);
  const Geometry copy = GeometryOf(CopyOf(0));
  EXPECT_EQ(copy.root, root_);
  EXPECT_EQ(copy.x, 76);
  EXPECT_EQ(copy.y, 20);

  // A child keeps its place inside its parent on both screens.
  const uint32_t child = MakeWindow(w, 5, 6, 10, 10);
  EXPECT_EQ(GeometryOf(child).x, 5);
  EXPECT_EQ(GeometryOf(CopyOf(1)).x, 5);
  EXPECT_EQ(TreeOf(CopyOf(1)).second, CopyOf(0));

  // The combined root is as large as both screens.
  const Geometry root = GeometryOf(root_);
  EXPECT_EQ(root.width, 2048);
  EXPECT_EQ(root.height, 768);
  EXPECT_EQ(root.x, 0);

  // An InputOnly window has its place too; a pixmap has none.
  const uint32_t input = MakeWindow(root_, 1500, 7, 20, 30, InputOnly);
  const Geometry inputOnly = GeometryOf(input);
  EXPECT_EQ(inputOnly.x, 1500);
  EXPECT_EQ(inputOnly.width, 20);
  const uint32_t pixmap = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreatePixmap, setup_.roots[0].rootDepth).put32(pixmap).put32(root_).put16(10).put16(
                20)),
            Success);
  const Geometry picture = GeometryOf(pixmap);
  EXPECT_EQ(picture.root, root_);
  EXPECT_EQ(picture.x, 0);
  EXPECT_EQ(picture.width, 10);
  EXPECT_EQ(picture.height, 20);
}

TEST_P(WindowReplay, TranslateCoordsAnswersInTheCombinedSpace) {
  const uint32_t w = MakeWindow(root_, 1024, 0);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(w)), Success);

  Packet into = Translate(root_, w, 1100, 10);
  ASSERT_TRUE(into.isReply());
  EXPECT_EQ(into.data1(), 1) << "same screen";
  EXPECT_EQ(static_cast<int16_t>(into.card16(12)), 76);
  EXPECT_EQ(static_cast<int16_t>(into.card16(14)), 10);
  EXPECT_EQ(into.card32(8), 0u) << "the window has no child";

  // Out of the window onto the root: the window's origin in the combined
  // space, and the window is the root's child under the point.
  Packet out = Translate(w, root_, 3, 4);
  ASSERT_TRUE(out.isReply());
  EXPECT_EQ(static_cast<int16_t>(out.card16(12)), 1027);
  EXPECT_EQ(static_cast<int16_t>(out.card16(14)), 4);
  EXPECT_EQ(out.card32(8), w);

  // A point of the root left of the window has no child there.
  Packet beside = Translate(root_, root_, 1000, 10);
  ASSERT_TRUE(beside.isReply());
  EXPECT_EQ(beside.card32(8), 0u);
  EXPECT_EQ(beside.card16(12), 1000);

  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(c().request(X_TranslateCoords).put32(NewId()).put32(root_).put32(0).encode(), &value), BadWindow);
  EXPECT_EQ(ErrorOf(c().request(X_TranslateCoords).put32(root_).put32(0).encode()), BadLength);
}

TEST_P(WindowReplay, ConfigureAndReparentMoveEveryCopy) {
  const uint32_t w = MakeWindow(root_, 100, 20);
  const uint32_t other = MakeWindow(root_, 1500, 20);
  // x, y and a sibling: the sibling's copy is named on screen 1.
  ASSERT_EQ(ErrorOf(Configure(w, 0x1 | 0x2 | 0x20 | 0x40, {1300, static_cast<uint32_t>(-5), other, 0})),
            Success);
  EXPECT_EQ(GeometryOf(w).x, 1300);
  EXPECT_EQ(GeometryOf(w).y, -5);
  EXPECT_EQ(GeometryOf(CopyOf(0)).x, 276);
  EXPECT_EQ(GeometryOf(CopyOf(0)).y, -5);
  // Width alone moves nothing.
  ASSERT_EQ(ErrorOf(Configure(w, 0x4, {30})), Success);
  EXPECT_EQ(GeometryOf(CopyOf(0)).x, 276);
  EXPECT_EQ(GeometryOf(CopyOf(0)).width, 30);

  // Into another window: no shift; back onto the root: shifted again.
  ASSERT_EQ(ErrorOf(c().request(X_ReparentWindow).put32(w).put32(other).put16(7).put16(8)), Success);
  EXPECT_EQ(TreeOf(CopyOf(0)).second, CopyOf(1));
  EXPECT_EQ(GeometryOf(CopyOf(0)).x, 7);
  // A configured child keeps its coordinates as given.
  ASSERT_EQ(ErrorOf(Configure(w, 0x1, {9})), Success);
  EXPECT_EQ(GeometryOf(CopyOf(0)).x, 9);
  ASSERT_EQ(ErrorOf(c().request(X_ReparentWindow).put32(w).put32(root_).put16(1030).put16(5)), Success);
  EXPECT_EQ(GeometryOf(w).x, 1030);
  EXPECT_EQ(GeometryOf(CopyOf(0)).x, 6);
  EXPECT_EQ(GeometryOf(CopyOf(0)).y, 5);
  EXPECT_EQ(TreeOf(CopyOf(0)).second, TreeOf(CopyOf(0)).first);
}

TEST_P(WindowReplay, MapDestroyAndTheOtherWindowRowsReachEveryCopy) {
  const uint32_t w = MakeWindow(root_, 1000, 0);
  const uint32_t child = MakeWindow(w, 1, 1, 5, 5);
  auto mapState = [&](uint32_t window) {
    Packet p = Ask(c().request(X_GetWindowAttributes).put32(window));
    EXPECT_TRUE(p.isReply());
    return p.card8(26);
  };
  ASSERT_EQ(ErrorOf(c().request(X_MapSubwindows).put32(w)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(w)), Success);
  EXPECT_EQ(mapState(CopyOf(0)), 2) << "viewable on screen 1";
  EXPECT_EQ(mapState(CopyOf(1)), 2);
  ASSERT_EQ(ErrorOf(c().request(X_UnmapSubwindows).put32(w)), Success);
  EXPECT_EQ(mapState(CopyOf(1)), 0);
  ASSERT_EQ(ErrorOf(c().request(X_CirculateWindow, 0).put32(w)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_ChangeSaveSet, 0).put32(child)), BadMatch) << "the client's own window";
  ASSERT_EQ(ErrorOf(c().request(X_ClearArea, 0).put32(root_).put16(1000).put16(0).put16(100).put16(10)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_UnmapWindow).put32(w)), Success);
  EXPECT_EQ(mapState(CopyOf(0)), 0);

  ASSERT_EQ(ErrorOf(c().request(X_DestroySubwindows).put32(w)), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(c().request(X_GetGeometry).put32(CopyOf(1)).encode(), &value), BadDrawable);
  EXPECT_EQ(ErrorOf(c().request(X_MapWindow).put32(child).encode(), &value), BadWindow) << "its record went too";
  EXPECT_EQ(value, child);
  ASSERT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(w)), Success);
  EXPECT_EQ(ErrorOf(c().request(X_GetGeometry).put32(CopyOf(0)).encode()), BadDrawable);
  EXPECT_EQ(ErrorOf(c().request(X_GetGeometry).put32(w).encode()), BadDrawable);
}

TEST_P(WindowReplay, CopyFromParentUnderAnInputOnlyParentIsInputOnlyEverywhere) {
  const uint32_t parent = MakeWindow(root_, 1010, 0, 50, 50, InputOnly);
  const uint32_t child = MakeWindow(parent, 0, 0, 10, 10, CopyFromParent);
  for (uint32_t window : {child, CopyOf(1)}) {
    Packet p = Ask(c().request(X_GetWindowAttributes).put32(window));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card16(12), InputOnly) << std::hex << window;
  }
  // An InputOnly window takes only the values that do not draw, made or
  // changed; the others are refused before any screen sees them.
  struct Case {
    const char* what;
    uint32_t mask;
    int error;
  };
  const Case cases[] = {
      {"background pixel", 0x2, BadMatch},
      {"border pixel", 0x8, BadMatch},
      {"bit gravity", 0x10, BadMatch},
      {"colormap", 0x2000, BadMatch},
      {"window gravity", 0x20, Success},
      {"override-redirect", 0x200, Success},
      {"event mask", 0x800, Success},
      {"do-not-propagate mask", 0x1000, Success},
      {"cursor (None)", 0x4000, Success},
  };
  for (const Case& k : cases) {
    const uint32_t wid = NewId();
    const int made = ErrorOf(CreateWindow(wid, root_, 0, 0, 5, 5, InputOnly, k.mask, {0}));
    EXPECT_EQ(made, k.error) << k.what;
    if (made == Success) copies_.push_back(OnScreen1(static_cast<uint32_t>(copies_.size())));
    EXPECT_EQ(ErrorOf(c().request(X_ChangeWindowAttributes).put32(parent).put32(k.mask).put32(0)), k.error)
        << k.what;
  }
  // The copies made so far all exist: the refused ones used no ID.
  EXPECT_EQ(TreeOf(copies_.back()).second, TreeOf(copies_.back()).first);
}

// A missing logical resource is refused with the error of its kind even
// where a core resource of that ID exists: the copies on screen 1 are core
// windows and colormaps without a logical record.
TEST_P(WindowReplay, WhatIsNotLogicalIsRefusedWithItsKind) {
  const uint32_t w = MakeWindow(root_, 10, 10);
  const uint32_t copy = CopyOf(0);
  const uint32_t cmap = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreateColormap, 0).put32(cmap).put32(w).put32(setup_.roots[0].rootVisual)),
            Success);
  const uint32_t cmapCopy = OnScreen1(1);
  const uint32_t none = NewId();
  // A core resource of screen 0 that is no window, pixmap or colormap.
  const uint32_t gc = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreateGC).put32(gc).put32(root_).put32(0)), Success);
  auto create = [&](uint32_t mask, std::vector<uint32_t> values) {
    return CreateWindow(NewId(), root_, 0, 0, 5, 5, InputOutput, mask, values).encode();
  };
  auto change = [&](uint32_t window, uint32_t mask, std::vector<uint32_t> values) {
    Request r = c().request(X_ChangeWindowAttributes).put32(window).put32(mask);
    for (uint32_t v : values) r.put32(v);
    return r.encode();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int error;
    uint32_t value;
  };
  const Case cases[] = {
      {"create under a copy", CreateWindow(NewId(), copy, 0, 0, 5, 5).encode(), BadWindow, copy},
      {"create under nothing", CreateWindow(NewId(), none, 0, 0, 5, 5).encode(), BadWindow, none},
      {"background of a window copy", create(0x1, {copy}), BadPixmap, copy},
      {"border of nothing", create(0x4, {none}), BadPixmap, none},
      // The background value sits after the lower bits' values.
      {"background after a pixel", create(0x1 | 0x2 | 0x4, {0, 0, none}), BadPixmap, none},
      {"colormap copy", create(0x2000, {cmapCopy}), BadColor, cmapCopy},
      {"background of a GC", create(0x1, {gc}), BadPixmap, gc},
      {"colormap of a GC", create(0x2000, {gc}), BadColor, gc},
      {"map a GC", c().request(X_MapWindow).put32(gc).encode(), BadWindow, gc},
      {"colour in a GC", c().request(X_AllocColor).put32(gc).put32(0).put32(0).encode(), BadColor, gc},
      {"change a copy", change(copy, 0x2, {0}), BadWindow, copy},
      {"change to a colormap copy", change(w, 0x2000, {cmapCopy}), BadColor, cmapCopy},
      {"configure a copy", Configure(copy, 0x1, {0}).encode(), BadWindow, copy},
      {"configure above a copy", Configure(w, 0x20 | 0x40, {copy, 0}).encode(), BadWindow, copy},
      {"map a copy", c().request(X_MapWindow).put32(copy).encode(), BadWindow, copy},
      {"destroy a copy", c().request(X_DestroyWindow).put32(copy).encode(), BadWindow, copy},
      {"reparent a copy", c().request(X_ReparentWindow).put32(copy).put32(root_).put32(0).encode(), BadWindow, copy},
      {"reparent into a copy", c().request(X_ReparentWindow).put32(w).put32(copy).put32(0).encode(), BadWindow, copy},
      {"clear a copy", c().request(X_ClearArea).put32(copy).put32(0).put32(0).encode(), BadWindow, copy},
      {"save set of a copy", c().request(X_ChangeSaveSet).put32(copy).encode(), BadWindow, copy},
      {"circulate a copy", c().request(X_CirculateWindow).put32(copy).encode(), BadWindow, copy},
      {"colormap on a copy", c().request(X_CreateColormap).put32(NewId()).put32(copy).put32(0x21).encode(),
       BadWindow, copy},
      {"create, values short", CreateWindow(NewId(), root_, 0, 0, 5, 5, InputOutput, 0x3, {0}).encode(), BadLength,
       0},
      {"change, values long", change(w, 0x2, {0, 0}), BadLength, 0},
      {"configure, values short", Configure(w, 0x3, {0}).encode(), BadLength, 0},
      {"reparent, short", c().request(X_ReparentWindow).put32(w).put32(root_).encode(), BadLength, 0},
      {"map, long", c().request(X_MapWindow).put32(w).put32(0).encode(), BadLength, 0},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.bytes, &value), k.error) << k.what;
    if (k.error == BadWindow || k.error == BadPixmap || k.error == BadColor) {
      EXPECT_EQ(value, k.value) << k.what;
    }
  }
  // A visual past the table.
  Request far = c().request(X_CreateWindow, 0);
  far.put32(NewId()).put32(root_).put32(0).put16(5).put16(5).put16(0).put16(InputOutput).put32(256).put32(0);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(far.encode(), &value), BadValue);
  EXPECT_EQ(value, 256u);
}

// Events of a window's change come once, from screen 0's copy: the copies'
// structure events are not sent, and a redirect is answered for them as
// taken, so that the redirecting client hears of each request once.
TEST_P(WindowReplay, EachChangeIsHeardOnce) {
  const uint32_t w = MakeWindow(root_, 1000, 10);
  ASSERT_EQ(ErrorOf(c().request(X_ChangeWindowAttributes).put32(w).put32(0x800).put32(0x20000)), Success);
  events_.clear();
  ASSERT_EQ(ErrorOf(Configure(w, 0x1, {1200})), Success);
  int configures = 0;
  for (const Packet& e : events_) {
    if (e.eventCode() != ConfigureNotify) continue;
    configures++;
    EXPECT_EQ(e.card32(8), w);
    EXPECT_EQ(static_cast<int16_t>(e.card16(16)), 1200);
  }
  EXPECT_EQ(configures, 1);

  std::unique_ptr<RawClient> manager = Connect();
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(ErrorOn(*manager, c().request(X_ChangeWindowAttributes).put32(root_).put32(0x800).put32(0x100000).encode()),
            Success);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(w)), Success);
  std::vector<Packet> heard;
  const int seq = manager->send(manager->request(X_GetInputFocus));
  ASSERT_TRUE(manager->readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &heard).isReply());
  int requests = 0;
  for (const Packet& e : heard)
    if (e.eventCode() == MapRequest) {
      requests++;
      EXPECT_EQ(e.card32(4), root_);
      EXPECT_EQ(e.card32(8), w);
    }
  EXPECT_EQ(requests, 1);
  for (uint32_t window : {w, CopyOf(0)}) {
    Packet p = Ask(c().request(X_GetWindowAttributes).put32(window));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card8(26), 0) << "left unmapped on every screen";
  }
}

// Exposures on screen 1 are reported for the logical window (the root's
// in the combined space), so a window there learns what to draw.
TEST_P(WindowReplay, ExposuresOfEveryScreenComeThroughTheLogicalWindow) {
  struct Box {
    uint32_t window;
    int x, y, width, height;
    bool operator==(const Box&) const = default;
  };
  auto exposed = [&] {
    std::vector<Box> boxes;
    for (const Packet& e : events_)
      if (e.eventCode() == Expose)
        boxes.push_back({e.card32(4), e.card16(8), e.card16(10), e.card16(12), e.card16(14)});
    events_.clear();
    return boxes;
  };
  const uint32_t exposure = 0x8000;
  // Wholly on screen 1, then across the seam.
  const uint32_t right = MakeWindow(root_, 1100, 20, 100, 50);
  const uint32_t across = MakeWindow(root_, 1000, 200, 100, 50);
  for (uint32_t w : {right, across, root_})
    ASSERT_EQ(ErrorOf(c().request(X_ChangeWindowAttributes).put32(w).put32(0x800).put32(exposure)), Success);
  events_.clear();
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(right)), Success);
  EXPECT_EQ(exposed(), (std::vector<Box>{{right, 0, 0, 100, 50}}));
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(across)), Success);
  std::vector<Box> parts = exposed();
  ASSERT_EQ(parts.size(), 2u);
  // Each screen reports its part; together they cover the window once.
  int area = 0;
  for (const Box& b : parts) {
    EXPECT_EQ(b.window, across);
    area += b.width * b.height;
  }
  EXPECT_EQ(area, 100 * 50);
  EXPECT_TRUE(parts[0] == (Box{across, 24, 0, 76, 50}) || parts[1] == (Box{across, 24, 0, 76, 50}));

  // The root uncovered on screen 1, where the combined root has it.
  ASSERT_EQ(ErrorOf(c().request(X_UnmapWindow).put32(right)), Success);
  EXPECT_EQ(exposed(), (std::vector<Box>{{root_, 1100, 20, 100, 50}}));
}

// A window's visibility is told once, over all its copies: a copy that the
// screen edge cuts off does not count against a copy shown whole.
TEST_P(WindowReplay, VisibilityIsToldOnceOverEveryScreen) {
  const uint32_t left = MakeWindow(root_, 100, 20, 100, 50);
  const uint32_t right = MakeWindow(root_, 1100, 20, 100, 50);
  const uint32_t across = MakeWindow(root_, 1000, 200, 100, 50);
  for (uint32_t w : {left, right, across})
    ASSERT_EQ(ErrorOf(c().request(X_ChangeWindowAttributes).put32(w).put32(0x800).put32(0x10000)), Success);
  auto told = [&] {
    std::vector<std::pair<uint32_t, int>> states;
    for (const Packet& e : events_)
      if (e.eventCode() == VisibilityNotify) states.push_back({e.card32(4), e.card8(8)});
    events_.clear();
    return states;
  };
  using States = std::vector<std::pair<uint32_t, int>>;
  events_.clear();
  for (uint32_t w : {left, right, across}) {
    ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(w)), Success);
    const int expected = w == across ? VisibilityPartiallyObscured : VisibilityUnobscured;
    EXPECT_EQ(told(), (States{{w, expected}})) << std::hex << w;
  }
  // Covered where it shows, it is hidden everywhere; uncovered, shown again.
  const uint32_t cover = MakeWindow(root_, 1090, 10, 200, 100);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(cover)), Success);
  EXPECT_EQ(told(), (States{{right, VisibilityFullyObscured}}));
  ASSERT_EQ(ErrorOf(c().request(X_UnmapWindow).put32(cover)), Success);
  EXPECT_EQ(told(), (States{{right, VisibilityUnobscured}}));
  // Unmapped and mapped again, it is told anew.
  ASSERT_EQ(ErrorOf(c().request(X_UnmapWindow).put32(left)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(left)), Success);
  EXPECT_EQ(told(), (States{{left, VisibilityUnobscured}}));
}

// A creation that fails on a screen leaves no logical window: the ID stays
// free and a later creation with it succeeds.
TEST_P(WindowReplay, AFailedCreationLeavesNoLogicalWindow) {
  // A zero width fails on the first screen run (screen 1).
  const uint32_t wid = NewId();
  EXPECT_EQ(ErrorOf(CreateWindow(wid, root_, 0, 0, 0, 5)), BadValue);
  EXPECT_EQ(ErrorOf(c().request(X_MapWindow).put32(wid).encode()), BadWindow);
  // An ID of another client's range is refused before any screen runs.
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(CreateWindow(setup_.ridBase ^ (1u << 21), root_, 0, 0, 5, 5).encode(), &value), BadIDChoice);
  EXPECT_EQ(ErrorOf(CreateWindow(wid, root_, 0, 0, 5, 5)), Success);
  EXPECT_EQ(GeometryOf(wid).width, 5);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WindowReplay, kBothByteOrders, ByteOrderName);

// Screens of different sizes, the second lower down: 800x600 at (0, 0)
// and 640x480 at (800, 200). A copy on screen 1 moves by both coordinates
// of its origin.
class WindowReplayLowerScreen : public WindowReplay {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-headless-screens", "800x600+0+0,640x480+800+200", "+xinerama"};
    StartSharedServer(options);
  }
};

TEST_P(WindowReplayLowerScreen, CopiesMoveByBothCoordinatesOfTheOrigin) {
  const uint32_t w = MakeWindow(root_, 900, 250, 40, 30);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(w)), Success);
  EXPECT_EQ(GeometryOf(w).x, 900);
  EXPECT_EQ(GeometryOf(w).y, 250);
  const Geometry copy = GeometryOf(CopyOf(0));
  EXPECT_EQ(copy.x, 100);
  EXPECT_EQ(copy.y, 50);

  Packet into = Translate(root_, w, 910, 255);
  ASSERT_TRUE(into.isReply());
  EXPECT_EQ(static_cast<int16_t>(into.card16(12)), 10);
  EXPECT_EQ(static_cast<int16_t>(into.card16(14)), 5);
  Packet under = Translate(root_, root_, 910, 255);
  ASSERT_TRUE(under.isReply());
  EXPECT_EQ(under.card32(8), w);

  ASSERT_EQ(ErrorOf(Configure(w, 0x2, {600})), Success);
  EXPECT_EQ(GeometryOf(w).x, 900);
  EXPECT_EQ(GeometryOf(CopyOf(0)).x, 100);
  EXPECT_EQ(GeometryOf(CopyOf(0)).y, 400);
  ASSERT_EQ(ErrorOf(c().request(X_ReparentWindow).put32(w).put32(root_).put16(1000).put16(300)), Success);
  EXPECT_EQ(GeometryOf(CopyOf(0)).x, 200);
  EXPECT_EQ(GeometryOf(CopyOf(0)).y, 100);
  const Geometry root = GeometryOf(root_);
  EXPECT_EQ(root.width, 1440);
  EXPECT_EQ(root.height, 680);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WindowReplayLowerScreen, kBothByteOrders, ByteOrderName);


// Screen 0 to the right of screen 1: 1024x768 at (1024, 0) and at (0, 0).
// The structure events of a top-level window come from screen 0's copy and
// tell its place in the combined space all the same.
class WindowReplayScreen0Elsewhere : public WindowReplay {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-headless-screens", "1024x768+1024+0,1024x768+0+0", "+xinerama"};
    StartSharedServer(options);
  }
  // The first kept event of the type, or a packet that is not ok.
  Packet TakeEvent(uint8_t type) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if ((it->type() & 0x7f) == type) {
        Packet p = *it;
        events_.erase(it);
        return p;
      }
    }
    return {};
  }
};

TEST_P(WindowReplayScreen0Elsewhere, TopLevelEventsTellCombinedPositions) {
  const uint32_t w = MakeWindow(root_, 1100, 10, 40, 30);
  ASSERT_EQ(GeometryOf(w).x, 1100);
  ASSERT_EQ(ErrorOf(c().request(X_ChangeWindowAttributes).put32(w).put32(CWEventMask).put32(StructureNotifyMask)),
            Success);

  ASSERT_EQ(ErrorOf(Configure(w, CWX | CWY, {1200, 20})), Success);
  Packet configured = TakeEvent(ConfigureNotify);
  ASSERT_TRUE(configured.ok());
  EXPECT_EQ(static_cast<int16_t>(configured.card16(16)), 1200);
  EXPECT_EQ(static_cast<int16_t>(configured.card16(18)), 20);

  ASSERT_EQ(ErrorOf(c().request(X_ReparentWindow).put32(w).put32(root_).put16(1300).put16(30)), Success);
  Packet reparented = TakeEvent(ReparentNotify);
  ASSERT_TRUE(reparented.ok());
  EXPECT_EQ(static_cast<int16_t>(reparented.card16(16)), 1300);
  EXPECT_EQ(static_cast<int16_t>(reparented.card16(18)), 30);

  // A window manager's view of a configure request.
  std::unique_ptr<RawClient> manager = Connect();
  ASSERT_TRUE(manager);
  ASSERT_EQ(ErrorOn(*manager, manager->request(X_ChangeWindowAttributes)
                                  .put32(root_)
                                  .put32(CWEventMask)
                                  .put32(SubstructureRedirectMask)
                                  .encode()),
            Success);
  ASSERT_EQ(ErrorOf(Configure(w, CWX | CWY, {1400, 40})), Success);
  Packet asked = manager->readPacket();
  ASSERT_TRUE(asked.isEvent());
  ASSERT_EQ(asked.type() & 0x7f, ConfigureRequest);
  EXPECT_EQ(static_cast<int16_t>(asked.card16(16)), 1400);
  EXPECT_EQ(static_cast<int16_t>(asked.card16(18)), 40);
  EXPECT_EQ(GeometryOf(w).x, 1300) << "the request waits for the manager";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WindowReplayScreen0Elsewhere, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
