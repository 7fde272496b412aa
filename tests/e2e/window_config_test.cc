// Window configuration through a real client library: a window manager of
// our own that redirects its clients' maps, configures and circulations;
// the stack modes; GetGeometry, QueryTree and TranslateCoordinates;
// reparenting and its events; window gravity on a parent resize; the
// checks of ConfigureWindow.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

// A stock-library connection that also reads geometries.
class Conn : public XcbClient {
 public:
  using XcbClient::XcbClient;

  struct Geometry {
    int x, y, w, h, bw;
    bool operator==(const Geometry&) const = default;
  };
  // GetGeometry's answer; all -1 when there is none.
  Geometry GeometryOf(xcb_drawable_t d) {
    xcb_get_geometry_reply_t* r = xcb_get_geometry_reply(c(), xcb_get_geometry(c(), d), nullptr);
    if (!r) return {-1, -1, -1, -1, -1};
    Geometry g{r->x, r->y, r->width, r->height, r->border_width};
    std::free(r);
    return g;
  }
};

std::ostream& operator<<(std::ostream& os, const Conn::Geometry& g) {
  return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y << " border " << g.bw;
}

// Each configure request as a list of (mask bit, value) pairs, lowest bit
// first as the wire wants them.
xcb_void_cookie_t Configure(xcb_connection_t* c, xcb_window_t w, uint16_t mask, const std::vector<uint32_t>& v) {
  return xcb_configure_window_checked(c, w, mask, v.data());
}

class WindowConfigTest : public SharedServerSuite {
 protected:
  void SetUp() override {
    conn_ = std::make_unique<Conn>(server_->display());
    ASSERT_TRUE(conn_->ok());
  }
  Conn& c() { return *conn_; }
  std::unique_ptr<Conn> conn_;
};

// ---- ConfigureWindow's checks -------------------------------------------------

TEST_F(WindowConfigTest, ConfigureChecksComeBeforeAnyChange) {
  const xcb_window_t parent = c().Window(c().root(), 0, 0, 100, 100);
  const xcb_window_t a = c().Window(parent, 1, 2, 10, 10);
  const xcb_window_t b = c().Window(parent, 1, 2, 10, 10);
  const xcb_window_t other = c().Window(c().root(), 0, 0, 10, 10);
  const xcb_window_t inputOnly = xcb_generate_id(c().c());
  xcb_create_window(c().c(), 0, inputOnly, parent, 0, 0, 5, 5, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  struct Case {
    const char* what;
    xcb_window_t window;
    uint16_t mask;
    std::vector<uint32_t> values;
    int error;
    uint32_t errorValue;  // checked when the error is BadValue or BadWindow
  } cases[] = {
      {"width 0 among valid values", a, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH, {50, 0}, XCB_VALUE, 0},
      {"height 0", a, XCB_CONFIG_WINDOW_HEIGHT, {0}, XCB_VALUE, 0},
      {"sibling without stack mode", a, XCB_CONFIG_WINDOW_SIBLING, {b}, XCB_MATCH, 0},
      {"sibling of another parent", a, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, {other, 0},
       XCB_MATCH, 0},
      {"itself as sibling", a, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, {a, 0}, XCB_MATCH, 0},
      {"missing sibling", a, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, {0x3fffff0, 0}, XCB_WINDOW,
       0x3fffff0},
      {"stack mode 5", a, XCB_CONFIG_WINDOW_STACK_MODE, {5}, XCB_VALUE, 5},
      {"border width of an InputOnly window", inputOnly, XCB_CONFIG_WINDOW_BORDER_WIDTH, {1}, XCB_MATCH, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    uint32_t value = 0;
    EXPECT_EQ(c().ErrorOf(Configure(c().c(), k.window, k.mask, k.values), &value), k.error);
    if (k.error == XCB_VALUE || k.error == XCB_WINDOW) {
      EXPECT_EQ(value, k.errorValue);
    }
    EXPECT_EQ(c().GeometryOf(a), (Conn::Geometry{1, 2, 10, 10, 0}));
  }
  // A root window ignores configuration.
  EXPECT_EQ(c().ErrorOf(Configure(c().c(), c().root(), XCB_CONFIG_WINDOW_X, {5})), 0);
  EXPECT_EQ(c().GeometryOf(c().root()).x, 0);
  xcb_destroy_window(c().c(), parent);
  xcb_destroy_window(c().c(), other);
}

TEST_F(WindowConfigTest, MoveResizeAndBorderReportConfigureNotify) {
  const xcb_window_t parent = c().Window(c().root(), 0, 0, 200, 200);
  const xcb_window_t w = c().Window(parent, 10, 20, 30, 40, 2);
  xcb_map_window(c().c(), parent);
  xcb_map_window(c().c(), w);
  c().Select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  c().Select(parent, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  c().Events();
  struct Case {
    const char* what;
    uint16_t mask;
    std::vector<uint32_t> values;
    Conn::Geometry after;
    bool notifies;
  } cases[] = {
      {"move", XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {15, 25}, {15, 25, 30, 40, 2}, true},
      {"move to where it is", XCB_CONFIG_WINDOW_X, {15}, {15, 25, 30, 40, 2}, false},
      {"resize", XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, {50, 60}, {15, 25, 50, 60, 2}, true},
      {"resize to the same size", XCB_CONFIG_WINDOW_WIDTH, {50}, {15, 25, 50, 60, 2}, false},
      {"border keeping the inside in place", XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
       XCB_CONFIG_WINDOW_BORDER_WIDTH, {12, 22, 5}, {12, 22, 50, 60, 5}, true},
      {"border only", XCB_CONFIG_WINDOW_BORDER_WIDTH, {1}, {12, 22, 50, 60, 1}, true},
      {"negative position", XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {static_cast<uint32_t>(-7),
       static_cast<uint32_t>(-9)}, {-7, -9, 50, 60, 1}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(c().ErrorOf(Configure(c().c(), w, k.mask, k.values)), 0);
    EXPECT_EQ(c().GeometryOf(w), k.after);
    auto events = c().Events();
    if (!k.notifies) {
      EXPECT_TRUE(events.empty()) << events.size() << " events, first type " << TypeOf(events[0]);
      continue;
    }
    // Once on the window (StructureNotify), once on its parent.
    ASSERT_EQ(events.size(), 2u);
    std::vector<xcb_window_t> seenOn;
    for (const EventPtr& e : events) {
      ASSERT_EQ(TypeOf(e), XCB_CONFIGURE_NOTIFY);
      auto* n = reinterpret_cast<xcb_configure_notify_event_t*>(e.get());
      seenOn.push_back(n->event);
      EXPECT_EQ(n->window, w);
      EXPECT_EQ((Conn::Geometry{n->x, n->y, n->width, n->height, n->border_width}), k.after);
      EXPECT_EQ(n->above_sibling, XCB_NONE);  // the only child
    }
    EXPECT_EQ(seenOn, (std::vector<xcb_window_t>{w, parent}));
  }
  xcb_destroy_window(c().c(), parent);
}

// ---- Stack modes ----------------------------------------------------------------

TEST_F(WindowConfigTest, StackModes) {
  enum Layout { Overlapping, Apart };
  constexpr int None = -1;
  struct Case {
    const char* what;
    Layout layout;
    int window;   // which of the three children (0 bottom .. 2 top) restacks
    int mode;     // XCB_STACK_MODE_*
    int sibling;  // index or None
    std::vector<int> after;  // bottom to top
    bool unmapped = false;   // the restacking window is unmapped first
  } cases[] = {
      {"Above, no sibling", Overlapping, 0, XCB_STACK_MODE_ABOVE, None, {1, 2, 0}},
      {"Above a sibling", Overlapping, 0, XCB_STACK_MODE_ABOVE, 1, {1, 0, 2}},
      {"Above, already on top", Overlapping, 2, XCB_STACK_MODE_ABOVE, None, {0, 1, 2}},
      {"Below, no sibling", Overlapping, 2, XCB_STACK_MODE_BELOW, None, {2, 0, 1}},
      {"Below a sibling", Overlapping, 0, XCB_STACK_MODE_BELOW, 2, {1, 0, 2}},
      {"Below the sibling it is already below", Overlapping, 1, XCB_STACK_MODE_BELOW, 2, {0, 1, 2}},
      {"TopIf, covered", Overlapping, 0, XCB_STACK_MODE_TOP_IF, None, {1, 2, 0}},
      {"TopIf, not covered", Apart, 0, XCB_STACK_MODE_TOP_IF, None, {0, 1, 2}},
      {"TopIf, covered by the sibling", Overlapping, 0, XCB_STACK_MODE_TOP_IF, 2, {1, 2, 0}},
      {"TopIf, sibling below", Overlapping, 2, XCB_STACK_MODE_TOP_IF, 0, {0, 1, 2}},
      {"TopIf, sibling apart", Apart, 0, XCB_STACK_MODE_TOP_IF, 2, {0, 1, 2}},
      {"TopIf, unmapped window", Overlapping, 0, XCB_STACK_MODE_TOP_IF, None, {0, 1, 2}, true},
      {"BottomIf, covering", Overlapping, 2, XCB_STACK_MODE_BOTTOM_IF, None, {2, 0, 1}},
      {"BottomIf, covering nothing", Apart, 2, XCB_STACK_MODE_BOTTOM_IF, None, {0, 1, 2}},
      {"BottomIf, covering the sibling", Overlapping, 2, XCB_STACK_MODE_BOTTOM_IF, 0, {2, 0, 1}},
      {"BottomIf, sibling above", Overlapping, 0, XCB_STACK_MODE_BOTTOM_IF, 2, {0, 1, 2}},
      {"Opposite, covered", Overlapping, 0, XCB_STACK_MODE_OPPOSITE, None, {1, 2, 0}},
      {"Opposite, covering", Overlapping, 2, XCB_STACK_MODE_OPPOSITE, None, {2, 0, 1}},
      {"Opposite, apart", Apart, 1, XCB_STACK_MODE_OPPOSITE, None, {0, 1, 2}},
      {"Opposite, sibling above", Overlapping, 0, XCB_STACK_MODE_OPPOSITE, 1, {1, 2, 0}},
      {"Opposite, sibling below", Overlapping, 2, XCB_STACK_MODE_OPPOSITE, 1, {2, 0, 1}},
      {"Opposite, sibling apart", Apart, 2, XCB_STACK_MODE_OPPOSITE, 0, {0, 1, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const xcb_window_t parent = c().Window(c().root(), 0, 0, 100, 100);
    xcb_window_t kids[3];
    for (int i = 0; i < 3; i++) {
      const int x = k.layout == Overlapping ? 5 * i : 30 * i;
      kids[i] = c().Window(parent, x, x / 2, 20, 20, 1);
    }
    xcb_map_subwindows(c().c(), parent);
    xcb_map_window(c().c(), parent);
    if (k.unmapped) xcb_unmap_window(c().c(), kids[k.window]);
    c().Select(parent, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    c().Events();
    uint16_t mask = XCB_CONFIG_WINDOW_STACK_MODE;
    std::vector<uint32_t> values;
    if (k.sibling != None) {
      mask |= XCB_CONFIG_WINDOW_SIBLING;
      values.push_back(kids[k.sibling]);
    }
    values.push_back(static_cast<uint32_t>(k.mode));
    ASSERT_EQ(c().ErrorOf(Configure(c().c(), kids[k.window], mask, values)), 0);
    std::vector<xcb_window_t> expected;
    for (int i : k.after) expected.push_back(kids[i]);
    EXPECT_EQ(c().Children(parent), expected);
    // Every stack mode reports where the window was put, moved or not.
    auto events = c().Events();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(TypeOf(events[0]), XCB_CONFIGURE_NOTIFY);
    auto* n = reinterpret_cast<xcb_configure_notify_event_t*>(events[0].get());
    const auto at = std::find(expected.begin(), expected.end(), kids[k.window]);
    EXPECT_EQ(n->above_sibling, at == expected.begin() ? XCB_NONE : *(at - 1));
    xcb_destroy_window(c().c(), parent);
  }
}

TEST_F(WindowConfigTest, CirculateRaisesTheLowestCoveredAndLowersTheHighestCovering) {
  const xcb_window_t parent = c().Window(c().root(), 0, 0, 100, 100);
  const xcb_window_t low = c().Window(parent, 0, 0, 20, 20);
  const xcb_window_t apart = c().Window(parent, 50, 50, 20, 20);
  const xcb_window_t high = c().Window(parent, 10, 10, 20, 20);
  xcb_map_subwindows(c().c(), parent);
  xcb_map_window(c().c(), parent);
  c().Select(parent, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  c().Events();

  xcb_circulate_window(c().c(), XCB_CIRCULATE_RAISE_LOWEST, parent);
  EXPECT_EQ(c().Children(parent), (std::vector<xcb_window_t>{apart, high, low}));
  auto events = c().Events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(TypeOf(events[0]), XCB_CIRCULATE_NOTIFY);
  auto* n = reinterpret_cast<xcb_circulate_notify_event_t*>(events[0].get());
  EXPECT_EQ(n->window, low);
  EXPECT_EQ(n->event, parent);
  EXPECT_EQ(n->place, XCB_PLACE_ON_TOP);

  xcb_circulate_window(c().c(), XCB_CIRCULATE_LOWER_HIGHEST, parent);
  EXPECT_EQ(c().Children(parent), (std::vector<xcb_window_t>{low, apart, high}));
  events = c().Events();
  ASSERT_EQ(events.size(), 1u);
  n = reinterpret_cast<xcb_circulate_notify_event_t*>(events[0].get());
  EXPECT_EQ(n->window, low);
  EXPECT_EQ(n->place, XCB_PLACE_ON_BOTTOM);

  // Nothing covers anything: no change, no event.
  xcb_configure_window(c().c(), low, XCB_CONFIG_WINDOW_X, std::vector<uint32_t>{70}.data());
  xcb_configure_window(c().c(), high, XCB_CONFIG_WINDOW_Y, std::vector<uint32_t>{80}.data());
  c().Events();
  xcb_circulate_window(c().c(), XCB_CIRCULATE_RAISE_LOWEST, parent);
  EXPECT_TRUE(c().Events().empty());
  EXPECT_EQ(c().ErrorOf(xcb_circulate_window_checked(c().c(), 2, parent)), XCB_VALUE);
  xcb_destroy_window(c().c(), parent);
}

// ---- Reading the tree ---------------------------------------------------------

TEST_F(WindowConfigTest, GeometryTreeAndTranslation) {
  const xcb_window_t parent = c().Window(c().root(), 40, 30, 200, 100, 3);
  const xcb_window_t a = c().Window(parent, 10, 10, 50, 50, 2);
  const xcb_window_t b = c().Window(parent, 100, 10, 50, 50);
  const xcb_window_t unmapped = c().Window(parent, 0, 0, 200, 100);
  xcb_map_window(c().c(), a);
  xcb_map_window(c().c(), b);
  xcb_map_window(c().c(), parent);

  EXPECT_EQ(c().GeometryOf(parent), (Conn::Geometry{40, 30, 200, 100, 3}));
  EXPECT_EQ(c().GeometryOf(a), (Conn::Geometry{10, 10, 50, 50, 2}));

  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c().c(), xcb_query_tree(c().c(), a), nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->root, c().root());
  EXPECT_EQ(tree->parent, parent);
  EXPECT_EQ(xcb_query_tree_children_length(tree), 0);
  std::free(tree);
  EXPECT_EQ(c().Children(parent), (std::vector<xcb_window_t>{a, b, unmapped}));
  tree = xcb_query_tree_reply(c().c(), xcb_query_tree(c().c(), c().root()), nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->parent, XCB_NONE);
  std::free(tree);

  // The parent's inside starts at (43, 33) on the screen; a's at (55, 45).
  struct Case {
    const char* what;
    xcb_window_t from, to;
    int x, y;
    xcb_window_t child;
    int dx, dy;
  } cases[] = {
      {"root point inside a", c().root(), parent, 60, 50, a, 17, 17},
      {"on a's border", c().root(), parent, 53, 43, a, 10, 10},
      {"just outside a's border", c().root(), parent, 52, 43, XCB_NONE, 9, 10},
      {"inside b", c().root(), parent, 150, 50, b, 107, 17},
      {"the unmapped window is not a child hit", c().root(), parent, 43 + 80, 33 + 90, XCB_NONE, 80, 90},
      {"from a child to the root", a, c().root(), 0, 0, parent, 55, 45},
      {"negative coordinates", parent, a, -5, -5, XCB_NONE, -17, -17},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        c().c(), xcb_translate_coordinates(c().c(), k.from, k.to, static_cast<int16_t>(k.x), static_cast<int16_t>(k.y)),
        nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->same_screen);
    EXPECT_EQ(r->child, k.child);
    EXPECT_EQ(r->dst_x, k.dx);
    EXPECT_EQ(r->dst_y, k.dy);
    std::free(r);
  }
  xcb_generic_error_t* error = nullptr;
  std::free(xcb_get_geometry_reply(c().c(), xcb_get_geometry(c().c(), 0x3fffff0), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error_code, XCB_DRAWABLE);
  EXPECT_EQ(error->resource_id, 0x3fffff0u);
  std::free(error);
  xcb_destroy_window(c().c(), parent);
}

// ---- Reparenting ------------------------------------------------------------------

TEST_F(WindowConfigTest, ReparentUnmapsMovesAndRemaps) {
  const xcb_window_t from = c().Window(c().root(), 0, 0, 100, 100);
  const xcb_window_t to = c().Window(c().root(), 200, 0, 100, 100);
  const xcb_window_t w = c().Window(from, 10, 10, 20, 20, 1);
  const xcb_window_t inner = c().Window(w, 2, 2, 5, 5);
  xcb_map_window(c().c(), inner);
  xcb_map_window(c().c(), w);
  xcb_map_window(c().c(), from);
  xcb_map_window(c().c(), to);
  c().Select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  c().Select(from, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  c().Select(to, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  c().Events();

  ASSERT_EQ(c().ErrorOf(xcb_reparent_window_checked(c().c(), w, to, 5, 6)), 0);
  // (type, window the event was reported on), in the order sent.
  std::vector<std::pair<int, xcb_window_t>> seen;
  for (const EventPtr& e : c().Events()) {
    const int type = TypeOf(e);
    xcb_window_t on = 0;
    if (type == XCB_UNMAP_NOTIFY) on = reinterpret_cast<xcb_unmap_notify_event_t*>(e.get())->event;
    if (type == XCB_MAP_NOTIFY) on = reinterpret_cast<xcb_map_notify_event_t*>(e.get())->event;
    if (type == XCB_REPARENT_NOTIFY) {
      auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e.get());
      on = r->event;
      EXPECT_EQ(r->window, w);
      EXPECT_EQ(r->parent, to);
      EXPECT_EQ(r->x, 5);
      EXPECT_EQ(r->y, 6);
    }
    seen.emplace_back(type, on);
  }
  const std::vector<std::pair<int, xcb_window_t>> expected = {
      {XCB_UNMAP_NOTIFY, w},        {XCB_UNMAP_NOTIFY, from},  {XCB_REPARENT_NOTIFY, w},
      {XCB_REPARENT_NOTIFY, from},  {XCB_REPARENT_NOTIFY, to}, {XCB_MAP_NOTIFY, w},
      {XCB_MAP_NOTIFY, to},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(c().GeometryOf(w), (Conn::Geometry{5, 6, 20, 20, 1}));
  EXPECT_EQ(c().Children(to), (std::vector<xcb_window_t>{w}));
  EXPECT_TRUE(c().Children(from).empty());
  // The subtree came along: inner's screen position follows w's.
  xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
      c().c(), xcb_translate_coordinates(c().c(), inner, c().root(), 0, 0), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dst_x, 200 + 5 + 1 + 2);
  EXPECT_EQ(r->dst_y, 0 + 6 + 1 + 2);
  std::free(r);

  // Into itself or its own child: BadMatch, still mapped where it was.
  EXPECT_EQ(c().ErrorOf(xcb_reparent_window_checked(c().c(), w, inner, 0, 0)), XCB_MATCH);
  EXPECT_EQ(c().ErrorOf(xcb_reparent_window_checked(c().c(), w, w, 0, 0)), XCB_MATCH);
  xcb_get_window_attributes_reply_t* attrs =
      xcb_get_window_attributes_reply(c().c(), xcb_get_window_attributes(c().c(), w), nullptr);
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(attrs->map_state, XCB_MAP_STATE_VIEWABLE);
  std::free(attrs);
  EXPECT_TRUE(c().Events().empty());
  xcb_destroy_window(c().c(), from);
  xcb_destroy_window(c().c(), to);
}

// Positions are kept in 16 bits: a window placed past the coordinate plane
// by reparenting or by its gravity stays at the plane's edge instead of
// wrapping round to the far side (onto the screen).
TEST_F(WindowConfigTest, PositionsPastThePlaneStayAtItsEdge) {
  const xcb_window_t parent = c().Window(c().root(), 100, 0, 100, 100);
  const xcb_window_t moved = c().Window(c().root(), 0, 0, 10, 10);
  ASSERT_EQ(c().ErrorOf(xcb_reparent_window_checked(c().c(), moved, parent, 32700, 0)), 0);
  xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
      c().c(), xcb_translate_coordinates(c().c(), moved, c().root(), 0, 0), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dst_x, 32767);  // 100 + 32700 wrapped to -32736
  std::free(r);

  const uint32_t east = XCB_GRAVITY_EAST;
  const xcb_window_t follower = c().Window(parent, 32000, 0, 10, 10, 0, XCB_CW_WIN_GRAVITY, {east});
  const uint32_t wider = 2100;
  ASSERT_EQ(c().ErrorOf(xcb_configure_window_checked(c().c(), parent, XCB_CONFIG_WINDOW_WIDTH, &wider)), 0);
  EXPECT_EQ(c().GeometryOf(follower).x, 32767);  // 32000 + 2000 wrapped to -31536
  xcb_destroy_window(c().c(), parent);
}

// ---- Window gravity ---------------------------------------------------------------

TEST_F(WindowConfigTest, WindowGravityOnParentResize) {
  // The parent grows by 11 x 10 while its corner moves by (-5, -4): each
  // child moves by its gravity; a Static child keeps its place on the screen.
  struct Case {
    const char* what;
    uint32_t gravity;
    int x, y;  // the child's new position (outer corner); -1: no GravityNotify
  } cases[] = {
      {"NorthWest", XCB_GRAVITY_NORTH_WEST, -1, -1}, {"North", XCB_GRAVITY_NORTH, 14, 9},
      {"NorthEast", XCB_GRAVITY_NORTH_EAST, 20, 9},  {"West", XCB_GRAVITY_WEST, 9, 14},
      {"Center", XCB_GRAVITY_CENTER, 14, 14},        {"East", XCB_GRAVITY_EAST, 20, 14},
      {"SouthWest", XCB_GRAVITY_SOUTH_WEST, 9, 19},  {"South", XCB_GRAVITY_SOUTH, 14, 19},
      {"SouthEast", XCB_GRAVITY_SOUTH_EAST, 20, 19}, {"Static", XCB_GRAVITY_STATIC, 14, 13},
  };
  const xcb_window_t parent = c().Window(c().root(), 20, 20, 100, 100);
  std::vector<xcb_window_t> kids;
  for (const Case& k : cases)
    kids.push_back(c().Window(parent, 9, 9, 10, 10, 1, XCB_CW_WIN_GRAVITY, {k.gravity}));
  xcb_map_subwindows(c().c(), parent);
  xcb_map_window(c().c(), parent);
  for (xcb_window_t kid : kids) c().Select(kid, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  c().Events();

  ASSERT_EQ(c().ErrorOf(Configure(c().c(), parent,
                                  XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                      XCB_CONFIG_WINDOW_HEIGHT,
                                  {15, 16, 111, 110})),
            0);
  std::vector<EventPtr> events = c().Events();
  for (size_t i = 0; i < kids.size(); i++) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.what);
    int found = 0;
    for (const EventPtr& e : events) {
      if (TypeOf(e) != XCB_GRAVITY_NOTIFY) continue;
      auto* g = reinterpret_cast<xcb_gravity_notify_event_t*>(e.get());
      if (g->window != kids[i]) continue;
      found++;
      EXPECT_EQ(g->event, kids[i]);
      EXPECT_EQ(g->x, k.x);
      EXPECT_EQ(g->y, k.y);
    }
    if (k.x < 0) {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(c().GeometryOf(kids[i]), (Conn::Geometry{9, 9, 10, 10, 1}));
    } else {
      EXPECT_EQ(found, 1);
      EXPECT_EQ(c().GeometryOf(kids[i]), (Conn::Geometry{k.x, k.y, 10, 10, 1}));
    }
  }
  // Shrinking back by 11 x 10 halves toward zero (-5, not -6): every child
  // returns to where it started.
  ASSERT_EQ(c().ErrorOf(Configure(c().c(), parent,
                                  XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                      XCB_CONFIG_WINDOW_HEIGHT,
                                  {20, 20, 100, 100})),
            0);
  for (size_t i = 0; i < kids.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(c().GeometryOf(kids[i]), (Conn::Geometry{9, 9, 10, 10, 1}));
  }
  xcb_destroy_window(c().c(), parent);
}

// ---- A window manager of our own --------------------------------------------------

class WindowManagerTest : public SharedServerSuite {};

TEST_F(WindowManagerTest, RedirectsMapsConfiguresAndCirculationsOfOtherClients) {
  Conn wm(server_->display());
  Conn app(server_->display());
  ASSERT_TRUE(wm.ok());
  ASSERT_TRUE(app.ok());
  const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
  ASSERT_EQ(wm.ErrorOf(xcb_change_window_attributes_checked(wm.c(), wm.root(), XCB_CW_EVENT_MASK, &redirect)), 0);
  // A second manager is refused.
  EXPECT_EQ(app.ErrorOf(xcb_change_window_attributes_checked(app.c(), app.root(), XCB_CW_EVENT_MASK, &redirect)),
            XCB_ACCESS);

  const xcb_window_t w = app.Window(app.root(), 10, 10, 50, 50);
  app.Select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  app.Sync();

  // MapWindow becomes a MapRequest; the window stays unmapped.
  xcb_map_window(app.c(), w);
  app.Sync();
  auto events = wm.Events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(TypeOf(events[0]), XCB_MAP_REQUEST);
  EXPECT_EQ(reinterpret_cast<xcb_map_request_event_t*>(events[0].get())->window, w);
  EXPECT_EQ(reinterpret_cast<xcb_map_request_event_t*>(events[0].get())->parent, wm.root());
  xcb_get_window_attributes_reply_t* attrs =
      xcb_get_window_attributes_reply(app.c(), xcb_get_window_attributes(app.c(), w), nullptr);
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(attrs->map_state, XCB_MAP_STATE_UNMAPPED);
  std::free(attrs);

  // ConfigureWindow becomes a ConfigureRequest with the values asked for
  // (and the current ones for the rest); nothing moves.
  const xcb_window_t other = app.Window(app.root(), 0, 0, 5, 5);
  ASSERT_EQ(app.ErrorOf(Configure(app.c(), w,
                                  XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_BORDER_WIDTH |
                                      XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                  {33, 44, 3, other, XCB_STACK_MODE_BELOW})),
            0);
  events = wm.Events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(TypeOf(events[0]), XCB_CONFIGURE_REQUEST);
  auto* cr = reinterpret_cast<xcb_configure_request_event_t*>(events[0].get());
  EXPECT_EQ(cr->window, w);
  EXPECT_EQ(cr->parent, wm.root());
  EXPECT_EQ(cr->sibling, other);
  EXPECT_EQ(cr->stack_mode, XCB_STACK_MODE_BELOW);
  EXPECT_EQ((Conn::Geometry{cr->x, cr->y, cr->width, cr->height, cr->border_width}),
            (Conn::Geometry{33, 10, 44, 50, 3}));
  EXPECT_EQ(cr->value_mask, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_BORDER_WIDTH |
                                XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE);
  EXPECT_EQ(app.GeometryOf(w), (Conn::Geometry{10, 10, 50, 50, 0}));
  EXPECT_TRUE(app.Events().empty()) << "no ConfigureNotify for a redirected request";

  // The manager's own requests go through: it maps and moves the window.
  xcb_map_window(wm.c(), w);
  xcb_map_window(wm.c(), other);
  ASSERT_EQ(wm.ErrorOf(Configure(wm.c(), w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH, {33, 44})), 0);
  EXPECT_EQ(app.GeometryOf(w), (Conn::Geometry{33, 10, 44, 50, 0}));
  events = app.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(TypeOf(events[0]), XCB_MAP_NOTIFY);
  EXPECT_EQ(TypeOf(events[1]), XCB_CONFIGURE_NOTIFY);
  wm.Events();

  // CirculateWindow on the root becomes a CirculateRequest.
  const xcb_window_t cover = app.Window(app.root(), 30, 0, 50, 50, 0, XCB_CW_OVERRIDE_REDIRECT, {1});
  xcb_map_window(app.c(), cover);
  app.Sync();
  wm.Events();
  const std::vector<xcb_window_t> before = app.Children(app.root());
  xcb_circulate_window(app.c(), XCB_CIRCULATE_RAISE_LOWEST, app.root());
  app.Sync();
  events = wm.Events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(TypeOf(events[0]), XCB_CIRCULATE_REQUEST);
  auto* circ = reinterpret_cast<xcb_circulate_request_event_t*>(events[0].get());
  EXPECT_EQ(circ->event, wm.root());
  EXPECT_EQ(circ->window, w);
  EXPECT_EQ(circ->place, XCB_PLACE_ON_TOP);
  EXPECT_EQ(app.Children(app.root()), before);

  // An override-redirect window bypasses the manager.
  ASSERT_EQ(app.ErrorOf(Configure(app.c(), cover, XCB_CONFIG_WINDOW_Y, {7})), 0);
  EXPECT_EQ(app.GeometryOf(cover).y, 7);
  for (const EventPtr& e : wm.Events()) {
    EXPECT_NE(TypeOf(e), XCB_CONFIGURE_REQUEST);
  }

  // A ResizeRedirect client decides sizes; the move asked for with the
  // resize still happens.
  const uint32_t resize = XCB_EVENT_MASK_RESIZE_REDIRECT;
  xcb_change_window_attributes(wm.c(), cover, XCB_CW_EVENT_MASK, &resize);
  wm.Sync();
  app.Select(cover, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  app.Events();
  ASSERT_EQ(app.ErrorOf(Configure(app.c(), cover, XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_HEIGHT, {20, 99})), 0);
  EXPECT_EQ(app.GeometryOf(cover), (Conn::Geometry{30, 20, 50, 50, 0}));
  events = wm.Events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(TypeOf(events[0]), XCB_RESIZE_REQUEST);
  auto* rr = reinterpret_cast<xcb_resize_request_event_t*>(events[0].get());
  EXPECT_EQ(rr->window, cover);
  EXPECT_EQ(rr->width, 50);
  EXPECT_EQ(rr->height, 99);
  events = app.Events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(TypeOf(events[0]), XCB_CONFIGURE_NOTIFY);
  EXPECT_EQ(reinterpret_cast<xcb_configure_notify_event_t*>(events[0].get())->height, 50);
  xcb_destroy_window(app.c(), w);
  xcb_destroy_window(app.c(), other);
  xcb_destroy_window(app.c(), cover);
  app.Sync();
}

}  // namespace
}  // namespace hwtest
