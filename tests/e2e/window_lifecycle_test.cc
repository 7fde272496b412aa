// Windows through the stock client library: every attribute set at
// creation and changed later comes back from GetWindowAttributes; mapping,
// unmapping and destruction send their events in order (destruction
// deepest first); a window manager's SubstructureRedirect turns maps into
// MapRequests; a manager's save set puts other clients' windows back when
// it leaves; retained clients' windows outlive them until KillClient.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

// Error codes and event types of the protocol.
enum : uint8_t {
  kBadValue = 2,
  kBadWindow = 3,
  kBadMatch = 8,
  kBadAccess = 10,
};

// A stock-library connection that also changes attributes.
class Conn : public XcbClient {
 public:
  using XcbClient::XcbClient;

  // ChangeWindowAttributes, checked: its error code (the bad value into *bad).
  int Change(xcb_window_t w, uint32_t mask, const std::vector<uint32_t>& values, uint32_t* bad = nullptr) {
    return ErrorOf(xcb_change_window_attributes_checked(c(), w, mask, values.data()), bad);
  }
};

class WindowLifecycle : public SharedServerSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    a_ = std::make_unique<Conn>(server_->displayName());
    ASSERT_TRUE(a_->ok());
  }
  std::unique_ptr<Conn> Connect() {
    auto c = std::make_unique<Conn>(server_->displayName());
    EXPECT_TRUE(c->ok());
    return c;
  }
  std::unique_ptr<Conn> a_;
};

TEST_F(WindowLifecycle, EveryAttributeSetAtCreationComesBack) {
  Conn& c = *a_;
  const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_WIN_GRAVITY |
                        XCB_CW_BACKING_STORE | XCB_CW_BACKING_PLANES | XCB_CW_BACKING_PIXEL |
                        XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER | XCB_CW_EVENT_MASK |
                        XCB_CW_DONT_PROPAGATE | XCB_CW_CURSOR;
  const std::vector<uint32_t> values = {0x123456,
                                        0x654321,
                                        XCB_GRAVITY_STATIC,
                                        XCB_GRAVITY_SOUTH_EAST,
                                        XCB_BACKING_STORE_ALWAYS,
                                        0x00ff00ff,
                                        7,
                                        1,
                                        1,
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS,
                                        XCB_EVENT_MASK_BUTTON_PRESS,
                                        XCB_NONE};
  const xcb_window_t w = c.Window(c.root(), 10, 20, 30, 40, 2, mask, values);
  auto a = c.Attributes(w);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bit_gravity, XCB_GRAVITY_STATIC);
  EXPECT_EQ(a->win_gravity, XCB_GRAVITY_SOUTH_EAST);
  EXPECT_EQ(a->backing_store, XCB_BACKING_STORE_ALWAYS);
  EXPECT_EQ(a->backing_planes, 0x00ff00ffu);
  EXPECT_EQ(a->backing_pixel, 7u);
  EXPECT_EQ(a->override_redirect, 1);
  EXPECT_EQ(a->save_under, 1);
  EXPECT_EQ(a->your_event_mask, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS);
  EXPECT_EQ(a->all_event_masks, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS);
  EXPECT_EQ(a->do_not_propagate_mask, XCB_EVENT_MASK_BUTTON_PRESS);
  EXPECT_EQ(a->map_state, XCB_MAP_STATE_UNMAPPED);
  EXPECT_EQ(a->_class, XCB_WINDOW_CLASS_INPUT_OUTPUT);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.c())).data;
  EXPECT_EQ(a->visual, screen->root_visual);
  EXPECT_EQ(a->colormap, screen->default_colormap);
  EXPECT_EQ(a->map_is_installed, 1);
}

// Each attribute changed on its own, then read back.
TEST_F(WindowLifecycle, EachAttributeChangeIsReported) {
  Conn& c = *a_;
  const xcb_window_t w = c.Window(c.root(), 0, 0, 10, 10);
  auto defaults = c.Attributes(w);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->bit_gravity, XCB_GRAVITY_BIT_FORGET);
  EXPECT_EQ(defaults->win_gravity, XCB_GRAVITY_NORTH_WEST);
  EXPECT_EQ(defaults->backing_store, XCB_BACKING_STORE_NOT_USEFUL);
  EXPECT_EQ(defaults->backing_planes, 0xffffffffu);
  EXPECT_EQ(defaults->backing_pixel, 0u);
  EXPECT_EQ(defaults->your_event_mask, 0u);

  using Reply = xcb_get_window_attributes_reply_t;
  struct Case {
    const char* name;
    uint32_t mask;
    uint32_t value;
    uint32_t (*read)(const Reply&);
  };
  const Case cases[] = {
      {"bit gravity", XCB_CW_BIT_GRAVITY, XCB_GRAVITY_CENTER, [](const Reply& r) -> uint32_t { return r.bit_gravity; }},
      {"window gravity", XCB_CW_WIN_GRAVITY, XCB_GRAVITY_WIN_UNMAP,
       [](const Reply& r) -> uint32_t { return r.win_gravity; }},
      {"backing store", XCB_CW_BACKING_STORE, XCB_BACKING_STORE_WHEN_MAPPED,
       [](const Reply& r) -> uint32_t { return r.backing_store; }},
      {"backing planes", XCB_CW_BACKING_PLANES, 0x0f, [](const Reply& r) -> uint32_t { return r.backing_planes; }},
      {"backing pixel", XCB_CW_BACKING_PIXEL, 0xabcdef, [](const Reply& r) -> uint32_t { return r.backing_pixel; }},
      {"override-redirect", XCB_CW_OVERRIDE_REDIRECT, 1,
       [](const Reply& r) -> uint32_t { return r.override_redirect; }},
      {"save-under", XCB_CW_SAVE_UNDER, 1, [](const Reply& r) -> uint32_t { return r.save_under; }},
      {"event mask", XCB_CW_EVENT_MASK, XCB_EVENT_MASK_EXPOSURE,
       [](const Reply& r) -> uint32_t { return r.your_event_mask; }},
      {"do-not-propagate", XCB_CW_DONT_PROPAGATE, XCB_EVENT_MASK_KEY_RELEASE,
       [](const Reply& r) -> uint32_t { return r.do_not_propagate_mask; }},
      {"backing planes back to all", XCB_CW_BACKING_PLANES, 0xffffffff,
       [](const Reply& r) -> uint32_t { return r.backing_planes; }},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.Change(w, k.mask, {k.value}), 0) << k.name;
    auto a = c.Attributes(w);
    ASSERT_TRUE(a) << k.name;
    EXPECT_EQ(k.read(*a), k.value) << k.name;
  }
  // Background and border pixels are not reported, but are accepted; the
  // colormap can be set to the default one and back from the parent.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.c())).data;
  EXPECT_EQ(c.Change(w, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, {1, 2}), 0);
  EXPECT_EQ(c.Change(w, XCB_CW_BACK_PIXMAP, {XCB_BACK_PIXMAP_PARENT_RELATIVE}), 0);
  EXPECT_EQ(c.Change(w, XCB_CW_BACK_PIXMAP, {XCB_NONE}), 0);
  EXPECT_EQ(c.Change(w, XCB_CW_BORDER_PIXMAP, {XCB_COPY_FROM_PARENT}), 0);
  EXPECT_EQ(c.Change(w, XCB_CW_COLORMAP, {screen->default_colormap}), 0);
  EXPECT_EQ(c.Change(w, XCB_CW_COLORMAP, {XCB_COPY_FROM_PARENT}), 0);
  EXPECT_EQ(c.Change(w, XCB_CW_CURSOR, {XCB_NONE}), 0);
  // The root keeps a background when asked for none.
  EXPECT_EQ(c.Change(c.root(), XCB_CW_BACK_PIXMAP, {XCB_NONE}), 0);
}

// A bad value stops the list; the values before it stay changed.
TEST_F(WindowLifecycle, AnErrorKeepsTheChangesBeforeIt) {
  Conn& c = *a_;
  const xcb_window_t w = c.Window(c.root(), 0, 0, 10, 10);
  uint32_t bad = 0;
  // Window gravity (bit 5) comes before override-redirect (bit 9); bit
  // gravity 11 is above Static.
  EXPECT_EQ(c.Change(w, XCB_CW_BIT_GRAVITY | XCB_CW_BACKING_STORE, {11, XCB_BACKING_STORE_ALWAYS}, &bad), kBadValue);
  EXPECT_EQ(bad, 11u);
  EXPECT_EQ(c.Change(w, XCB_CW_WIN_GRAVITY | XCB_CW_OVERRIDE_REDIRECT, {XCB_GRAVITY_STATIC, 2}, &bad), kBadValue);
  EXPECT_EQ(bad, 2u);
  auto a = c.Attributes(w);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->win_gravity, XCB_GRAVITY_STATIC);
  EXPECT_EQ(a->override_redirect, 0);
  EXPECT_EQ(a->backing_store, XCB_BACKING_STORE_NOT_USEFUL);
}

TEST_F(WindowLifecycle, InputOnlyWindowsTakeOnlyTheirAttributes) {
  Conn& c = *a_;
  int error = 0;
  const xcb_window_t w =
      c.Window(c.root(), 0, 0, 10, 10, 0, XCB_CW_OVERRIDE_REDIRECT, {1}, XCB_WINDOW_CLASS_INPUT_ONLY, &error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(c.Change(w, XCB_CW_BACK_PIXEL, {0}), kBadMatch);
  EXPECT_EQ(c.Change(w, XCB_CW_WIN_GRAVITY | XCB_CW_EVENT_MASK, {XCB_GRAVITY_EAST, 1}), 0);
  auto a = c.Attributes(w);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->_class, XCB_WINDOW_CLASS_INPUT_ONLY);
  EXPECT_EQ(a->colormap, XCB_NONE);
  EXPECT_EQ(a->win_gravity, XCB_GRAVITY_EAST);
  // A child of an InputOnly window copies its class; InputOutput is refused.
  int childError = 0;
  const xcb_window_t child =
      c.Window(w, 0, 0, 5, 5, 0, 0, {}, XCB_WINDOW_CLASS_COPY_FROM_PARENT, &childError);
  EXPECT_EQ(childError, 0);
  auto ca = c.Attributes(child);
  ASSERT_TRUE(ca);
  EXPECT_EQ(ca->_class, XCB_WINDOW_CLASS_INPUT_ONLY);
  c.Window(w, 0, 0, 5, 5, 0, 0, {}, XCB_WINDOW_CLASS_INPUT_OUTPUT, &childError);
  EXPECT_EQ(childError, kBadMatch);
}

TEST_F(WindowLifecycle, MapUnmapAndDestroyEventsInOrder) {
  Conn& c = *a_;
  ASSERT_EQ(c.Select(c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY), 0);
  const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  const xcb_window_t p = c.Window(c.root(), 5, 6, 100, 80, 3, XCB_CW_EVENT_MASK, {structure});
  {
    auto created = c.Events(XCB_CREATE_NOTIFY);
    ASSERT_EQ(created.size(), 1u);
    auto* e = reinterpret_cast<xcb_create_notify_event_t*>(created[0].get());
    EXPECT_EQ(e->parent, c.root());
    EXPECT_EQ(e->window, p);
    EXPECT_EQ(e->x, 5);
    EXPECT_EQ(e->y, 6);
    EXPECT_EQ(e->width, 100);
    EXPECT_EQ(e->height, 80);
    EXPECT_EQ(e->border_width, 3);
  }
  ASSERT_EQ(c.Select(c.root(), 0), 0);
  const xcb_window_t c1 = c.Window(p, 0, 0, 10, 10, 0, XCB_CW_EVENT_MASK, {structure});
  const xcb_window_t g = c.Window(c1, 0, 0, 5, 5, 0, XCB_CW_EVENT_MASK, {structure});
  const xcb_window_t c2 = c.Window(p, 20, 0, 10, 10, 0, XCB_CW_EVENT_MASK, {structure});
  ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), g)), 0);

  // A child of an unmapped parent is mapped but not viewable.
  auto mapped = c.Events(XCB_MAP_NOTIFY);
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(c.Attributes(g)->map_state, XCB_MAP_STATE_UNVIEWABLE);
  // Mapping it again sends nothing.
  ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), g)), 0);
  EXPECT_TRUE(c.Events(XCB_MAP_NOTIFY).empty());

  ASSERT_EQ(c.ErrorOf(xcb_map_subwindows_checked(c.c(), p)), 0);
  mapped = c.Events(XCB_MAP_NOTIFY);
  ASSERT_EQ(mapped.size(), 2u);  // top child first
  EXPECT_EQ(reinterpret_cast<xcb_map_notify_event_t*>(mapped[0].get())->window, c2);
  EXPECT_EQ(reinterpret_cast<xcb_map_notify_event_t*>(mapped[1].get())->window, c1);
  EXPECT_EQ(c.Attributes(c1)->map_state, XCB_MAP_STATE_UNVIEWABLE);

  ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), p)), 0);
  EXPECT_EQ(c.Events(XCB_MAP_NOTIFY).size(), 1u);
  EXPECT_EQ(c.Attributes(p)->map_state, XCB_MAP_STATE_VIEWABLE);
  EXPECT_EQ(c.Attributes(g)->map_state, XCB_MAP_STATE_VIEWABLE);

  ASSERT_EQ(c.ErrorOf(xcb_unmap_window_checked(c.c(), p)), 0);
  auto unmapped = c.Events(XCB_UNMAP_NOTIFY);
  ASSERT_EQ(unmapped.size(), 1u);
  auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(unmapped[0].get());
  EXPECT_EQ(u->window, p);
  EXPECT_EQ(u->from_configure, 0);
  EXPECT_EQ(c.Attributes(g)->map_state, XCB_MAP_STATE_UNVIEWABLE);
  // Unmapping the root does nothing.
  EXPECT_EQ(c.ErrorOf(xcb_unmap_window_checked(c.c(), c.root())), 0);
  EXPECT_EQ(c.Attributes(c.root())->map_state, XCB_MAP_STATE_VIEWABLE);

  ASSERT_EQ(c.ErrorOf(xcb_destroy_window_checked(c.c(), p)), 0);
  auto destroyed = c.Events(XCB_DESTROY_NOTIFY);
  std::vector<xcb_window_t> order;
  for (auto& e : destroyed) order.push_back(reinterpret_cast<xcb_destroy_notify_event_t*>(e.get())->window);
  // Post-order: the top child (no children), then the other child's
  // descendants before it, and the window itself last.
  EXPECT_EQ(order, (std::vector<xcb_window_t>{c2, g, c1, p}));
  for (xcb_window_t w : {p, c1, c2, g}) EXPECT_FALSE(c.Attributes(w)) << w;
  // The root is not destroyed.
  EXPECT_EQ(c.ErrorOf(xcb_destroy_window_checked(c.c(), c.root())), 0);
  EXPECT_TRUE(c.Attributes(c.root()));
}

TEST_F(WindowLifecycle, DestroySubwindowsGoesBottomFirst) {
  Conn& c = *a_;
  const xcb_window_t p = c.Window(c.root(), 0, 0, 50, 50);
  ASSERT_EQ(c.Select(p, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY), 0);
  std::vector<xcb_window_t> kids;
  for (int i = 0; i < 3; i++) kids.push_back(c.Window(p, int16_t(i), 0, 5, 5));
  ASSERT_EQ(c.ErrorOf(xcb_map_subwindows_checked(c.c(), p)), 0);
  ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), p)), 0);
  c.Events();
  ASSERT_EQ(c.ErrorOf(xcb_destroy_subwindows_checked(c.c(), p)), 0);
  std::vector<std::pair<uint8_t, xcb_window_t>> seen;
  for (auto& e : c.Events()) {
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_UNMAP_NOTIFY)
      seen.emplace_back(type, reinterpret_cast<xcb_unmap_notify_event_t*>(e.get())->window);
    else if (type == XCB_DESTROY_NOTIFY)
      seen.emplace_back(type, reinterpret_cast<xcb_destroy_notify_event_t*>(e.get())->window);
  }
  // All are unmapped first (bottom first), then destroyed bottom first.
  const std::vector<std::pair<uint8_t, xcb_window_t>> expected = {
      {XCB_UNMAP_NOTIFY, kids[0]},   {XCB_UNMAP_NOTIFY, kids[1]},   {XCB_UNMAP_NOTIFY, kids[2]},
      {XCB_DESTROY_NOTIFY, kids[0]}, {XCB_DESTROY_NOTIFY, kids[1]}, {XCB_DESTROY_NOTIFY, kids[2]}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(c.Attributes(p));
}

// A tree far deeper than any stack frame budget is mapped, unmapped and
// destroyed without recursion.
TEST_F(WindowLifecycle, DeepTreesAreWalkedWithoutRecursion) {
  Conn& c = *a_;
  const xcb_window_t top = c.Window(c.root(), 0, 0, 20, 20);
  xcb_window_t parent = top;
  xcb_window_t deepest = top;
  for (int i = 0; i < 20000; i++) {
    deepest = xcb_generate_id(c.c());
    xcb_create_window(c.c(), XCB_COPY_FROM_PARENT, deepest, parent, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c.c(), deepest);
    parent = deepest;
  }
  ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), top)), 0);
  EXPECT_EQ(c.Attributes(deepest)->map_state, XCB_MAP_STATE_VIEWABLE);
  ASSERT_EQ(c.ErrorOf(xcb_unmap_window_checked(c.c(), top)), 0);
  EXPECT_EQ(c.Attributes(deepest)->map_state, XCB_MAP_STATE_UNVIEWABLE);
  ASSERT_EQ(c.ErrorOf(xcb_destroy_window_checked(c.c(), top)), 0);
  EXPECT_FALSE(c.Attributes(deepest));
}

// Positions beyond the 16-bit plane stay at its edge: a wide border must
// not wrap a window far to the right onto the screen's left.
TEST_F(WindowLifecycle, PositionsPastThePlaneAreClamped) {
  Conn& c = *a_;
  const xcb_window_t far = c.Window(c.root(), 32000, 0, 10, 10);
  // x + border width = 33567: past the largest 16-bit coordinate.
  const xcb_window_t child = c.Window(far, 32767, 5, 10, 10, 800);
  auto at = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
      xcb_translate_coordinates_reply(c.c(), xcb_translate_coordinates(c.c(), child, c.root(), 0, 0), nullptr),
      &std::free);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->dst_x, 32767);
  EXPECT_EQ(at->dst_y, 805);
}

TEST_F(WindowLifecycle, MapRequestGoesToTheRedirectingClient) {
  Conn& wm = *a_;
  ASSERT_EQ(wm.Select(wm.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY), 0);
  auto app = Connect();
  // A second manager is refused.
  EXPECT_EQ(app->Select(app->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT), kBadAccess);
  const xcb_window_t w =
      app->Window(app->root(), 0, 0, 30, 30, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_STRUCTURE_NOTIFY});
  ASSERT_EQ(app->ErrorOf(xcb_map_window_checked(app->c(), w)), 0);
  auto requests = wm.Events(XCB_MAP_REQUEST);
  ASSERT_EQ(requests.size(), 1u);
  auto* r = reinterpret_cast<xcb_map_request_event_t*>(requests[0].get());
  EXPECT_EQ(r->parent, wm.root());
  EXPECT_EQ(r->window, w);
  EXPECT_TRUE(app->Events(XCB_MAP_NOTIFY).empty());
  EXPECT_EQ(app->Attributes(w)->map_state, XCB_MAP_STATE_UNMAPPED);

  // Override-redirect windows are not redirected.
  const xcb_window_t menu = app->Window(app->root(), 0, 0, 5, 5, 0, XCB_CW_OVERRIDE_REDIRECT, {1});
  ASSERT_EQ(app->ErrorOf(xcb_map_window_checked(app->c(), menu)), 0);
  EXPECT_TRUE(wm.Events(XCB_MAP_REQUEST).empty());
  EXPECT_EQ(app->Attributes(menu)->map_state, XCB_MAP_STATE_VIEWABLE);

  // The manager's own map goes through.
  ASSERT_EQ(wm.ErrorOf(xcb_map_window_checked(wm.c(), w)), 0);
  EXPECT_EQ(app->Events(XCB_MAP_NOTIFY).size(), 1u);
  EXPECT_EQ(app->Attributes(w)->map_state, XCB_MAP_STATE_VIEWABLE);
  ASSERT_EQ(wm.Select(wm.root(), 0), 0);
}

TEST_F(WindowLifecycle, SaveSetRestoresWindowsWhenTheManagerLeaves) {
  auto wm = Connect();
  Conn& app = *a_;
  const xcb_window_t w =
      app.Window(app.root(), 50, 60, 40, 30, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_STRUCTURE_NOTIFY});
  // A client cannot list its own windows, and the mode is 0 or 1.
  EXPECT_EQ(app.ErrorOf(xcb_change_save_set_checked(app.c(), XCB_SET_MODE_INSERT, w)), kBadMatch);
  const xcb_window_t frame = wm->Window(wm->root(), 200, 100, 60, 60);
  EXPECT_EQ(wm->ErrorOf(xcb_change_save_set_checked(wm->c(), 2, w)), kBadValue);
  ASSERT_EQ(wm->ErrorOf(xcb_reparent_window_checked(wm->c(), w, frame, 5, 5)), 0);
  ASSERT_EQ(wm->ErrorOf(xcb_change_save_set_checked(wm->c(), XCB_SET_MODE_INSERT, w)), 0);
  ASSERT_EQ(wm->ErrorOf(xcb_map_window_checked(wm->c(), w)), 0);
  ASSERT_EQ(wm->ErrorOf(xcb_map_window_checked(wm->c(), frame)), 0);
  app.Events();
  wm->Close();

  // The window comes back to the root where it was on the screen, mapped.
  ASSERT_TRUE(Eventually([&] {
    auto tree = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>(
        xcb_query_tree_reply(app.c(), xcb_query_tree(app.c(), w), nullptr), &std::free);
    return tree && tree->parent == app.root();
  }));
  auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
      xcb_get_geometry_reply(app.c(), xcb_get_geometry(app.c(), w), nullptr), &std::free);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->x, 205);
  EXPECT_EQ(geometry->y, 105);
  EXPECT_EQ(app.Attributes(w)->map_state, XCB_MAP_STATE_VIEWABLE);
  EXPECT_EQ(app.Events(XCB_REPARENT_NOTIFY).size(), 1u);
  // The frame went with its client.
  EXPECT_FALSE(app.Attributes(frame));
}

// Taken out of the save set again, or destroyed, a window is not brought
// back: the first goes with the manager's frame.
TEST_F(WindowLifecycle, AWindowTakenOutOfTheSaveSetGoesWithTheFrame) {
  auto wm = Connect();
  Conn& app = *a_;
  const xcb_window_t w = app.Window(app.root(), 0, 0, 40, 30);
  const xcb_window_t frame = wm->Window(wm->root(), 200, 100, 60, 60);
  ASSERT_EQ(wm->ErrorOf(xcb_reparent_window_checked(wm->c(), w, frame, 5, 5)), 0);
  ASSERT_EQ(wm->ErrorOf(xcb_change_save_set_checked(wm->c(), XCB_SET_MODE_INSERT, w)), 0);
  ASSERT_EQ(wm->ErrorOf(xcb_change_save_set_checked(wm->c(), XCB_SET_MODE_DELETE, w)), 0);
  // A window destroyed while listed leaves the save set too (the server
  // must not touch it when the manager leaves; its clean exit at the end
  // of the suite shows that under the sanitizers).
  const xcb_window_t destroyed = app.Window(app.root(), 0, 0, 10, 10);
  ASSERT_EQ(wm->ErrorOf(xcb_reparent_window_checked(wm->c(), destroyed, frame, 0, 0)), 0);
  ASSERT_EQ(wm->ErrorOf(xcb_change_save_set_checked(wm->c(), XCB_SET_MODE_INSERT, destroyed)), 0);
  ASSERT_EQ(app.ErrorOf(xcb_destroy_window_checked(app.c(), destroyed)), 0);
  wm->Close();
  EXPECT_TRUE(Eventually([&] { return !app.Attributes(w); }));
}

TEST_F(WindowLifecycle, RetainedWindowsLiveUntilKillClient) {
  Conn& killer = *a_;
  xcb_window_t permanent = 0;
  xcb_window_t temporary = 0;
  {
    auto keeper = Connect();
    permanent = keeper->Window(keeper->root(), 0, 0, 10, 10);
    ASSERT_EQ(keeper->ErrorOf(xcb_set_close_down_mode_checked(keeper->c(), XCB_CLOSE_DOWN_RETAIN_PERMANENT)), 0);
    EXPECT_EQ(keeper->ErrorOf(xcb_set_close_down_mode_checked(keeper->c(), 3)), kBadValue);
  }
  {
    auto keeper = Connect();
    temporary = keeper->Window(keeper->root(), 0, 0, 10, 10);
    ASSERT_EQ(keeper->ErrorOf(xcb_set_close_down_mode_checked(keeper->c(), XCB_CLOSE_DOWN_RETAIN_TEMPORARY)), 0);
  }
  {
    // An ordinary client's windows go with it.
    auto plain = Connect();
    const xcb_window_t gone = plain->Window(plain->root(), 0, 0, 10, 10);
    plain->Close();
    EXPECT_TRUE(Eventually([&] { return !killer.Attributes(gone); }));
  }
  // AllTemporary frees the temporary client's windows once it has left,
  // never the permanent one's.
  EXPECT_TRUE(Eventually([&] {
    EXPECT_EQ(killer.ErrorOf(xcb_kill_client_checked(killer.c(), XCB_KILL_ALL_TEMPORARY)), 0);
    return !killer.Attributes(temporary);
  }));
  EXPECT_TRUE(killer.Attributes(permanent));
  ASSERT_EQ(killer.ErrorOf(xcb_kill_client_checked(killer.c(), permanent)), 0);
  EXPECT_FALSE(killer.Attributes(permanent));
  // A server resource names no client.
  uint32_t bad = 0;
  EXPECT_EQ(killer.ErrorOf(xcb_kill_client_checked(killer.c(), killer.root()), &bad), kBadValue);
  EXPECT_EQ(bad, killer.root());
}

TEST_F(WindowLifecycle, KillClientOfItselfClosesTheConnection) {
  auto self = Connect();
  const xcb_window_t w = self->Window(self->root(), 0, 0, 10, 10);
  xcb_kill_client(self->c(), w);
  // The next round trip finds the connection closed.
  EXPECT_EQ(xcb_get_input_focus_reply(self->c(), xcb_get_input_focus(self->c()), nullptr), nullptr);
  EXPECT_TRUE(xcb_connection_has_error(self->c()));
  a_->Sync();
  EXPECT_FALSE(a_->Attributes(w));
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// With backing store by default (-wm), windows get it without asking, but
// only what a client asked for is reported back.
TEST(WindowDefaultBackingStore, IsNotReportedAsTheClientsOwn) {
  ServerOptions options;
  options.args = {"-wm"};
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();
  {
    Conn c(server.displayName());
    ASSERT_TRUE(c.ok());
    const xcb_window_t given = c.Window(c.root(), 0, 0, 10, 10);
    EXPECT_EQ(c.Attributes(given)->backing_store, XCB_BACKING_STORE_NOT_USEFUL);
    EXPECT_EQ(c.Attributes(c.root())->backing_store, XCB_BACKING_STORE_NOT_USEFUL);
    const xcb_window_t asked =
        c.Window(c.root(), 0, 0, 10, 10, 0, XCB_CW_BACKING_STORE, {XCB_BACKING_STORE_WHEN_MAPPED});
    EXPECT_EQ(c.Attributes(asked)->backing_store, XCB_BACKING_STORE_WHEN_MAPPED);
    EXPECT_EQ(c.Change(given, XCB_CW_BACKING_STORE, {XCB_BACKING_STORE_WHEN_MAPPED}), 0);
    EXPECT_EQ(c.Attributes(given)->backing_store, XCB_BACKING_STORE_WHEN_MAPPED);
  }
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
