// The screen saver's requests: its settings round trip with their checks,
// forcing it on and off, and the saver window that covers the screen when
// blanking is not preferred: above every other child of the root, left out
// of QueryTree, with new windows stacked under it, and gone on reset.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

class ScreenSaverTest : public OwnServerTest {
 protected:
  void SetUp() override {
    OwnServerTest::SetUp();
    client_ = std::make_unique<XcbClient>(server_.display());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
    screen_ = client_->screen();
  }
  void TearDown() override {
    client_.reset();
    OwnServerTest::TearDown();
  }

  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
};

TEST_F(ScreenSaverTest, SettingsRoundTripWithTheirChecks) {
  struct Setting {
    int16_t timeout, interval;
    uint8_t blanking, exposures;
  };
  struct Case {
    const char* what;
    Setting set;
    int error;
    uint32_t errorValue;
    Setting get;  // when there is no error
  } cases[] = {
      {"plain values", {3, 4, 0, 1}, 0, 0, {3, 4, 0, 1}},
      {"timeout 0 turns the timer off", {0, 0, 1, 0}, 0, 0, {0, 0, 1, 0}},
      {"-1 and Default restore the defaults", {-1, -1, 2, 2}, 0, 0, {600, 600, 1, 1}},
      {"blanking 3", {5, 5, 3, 1}, XCB_VALUE, 3, {}},
      {"exposures 3", {5, 5, 1, 3}, XCB_VALUE, 3, {}},
      {"timeout -2", {-2, 5, 1, 1}, XCB_VALUE, 0xfffffffe, {}},
      {"interval -2", {5, -2, 1, 1}, XCB_VALUE, 0xfffffffe, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    uint32_t value = 0;
    EXPECT_EQ(
        client_->ErrorOf(
            xcb_set_screen_saver_checked(c_, k.set.timeout, k.set.interval, k.set.blanking, k.set.exposures), &value),
        k.error);
    if (k.error) {
      EXPECT_EQ(value, k.errorValue);
      continue;
    }
    xcb_get_screen_saver_reply_t* r = xcb_get_screen_saver_reply(c_, xcb_get_screen_saver(c_), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->timeout, k.get.timeout);
    EXPECT_EQ(r->interval, k.get.interval);
    EXPECT_EQ(r->prefer_blanking, k.get.blanking);
    EXPECT_EQ(r->allow_exposures, k.get.exposures);
    std::free(r);
  }
  // With blanking preferred the display layer blanks: forcing works and
  // puts up no window.
  EXPECT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_ACTIVE)), 0);
  EXPECT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_ACTIVE)), 0) << "a second time cycles";
  EXPECT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_RESET)), 0);
  uint32_t value = 0;
  EXPECT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, 2), &value), XCB_VALUE);
  EXPECT_EQ(value, 2u);
}

TEST_F(ScreenSaverTest, SaverWindowCoversTheScreenAboveEveryChild) {
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
  const xcb_window_t before = client_->Window(screen_->root, 0, 0, 10, 10);
  xcb_map_window(c_, before);
  // No blanking: the saver puts up its tiled window with the logo.
  ASSERT_EQ(
      client_->ErrorOf(xcb_set_screen_saver_checked(c_, 600, 600, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED)),
      0);
  client_->Events();
  ASSERT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_ACTIVE)), 0);

  xcb_window_t saver = XCB_NONE;
  bool mapped = false;
  for (const EventPtr& e : client_->Events()) {
    const int type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
      auto* n = reinterpret_cast<xcb_create_notify_event_t*>(e.get());
      saver = n->window;
      EXPECT_EQ(n->x, -32);
      EXPECT_EQ(n->y, -32);
      EXPECT_EQ(n->width, screen_->width_in_pixels + 32);
      EXPECT_EQ(n->height, screen_->height_in_pixels + 32);
      EXPECT_TRUE(n->override_redirect);
    }
    if (type == XCB_MAP_NOTIFY) mapped = reinterpret_cast<xcb_map_notify_event_t*>(e.get())->window == saver;
  }
  ASSERT_NE(saver, XCB_NONE);
  EXPECT_TRUE(mapped);

  // QueryTree leaves it out; a new top-level window goes under it.
  EXPECT_EQ(client_->Children(screen_->root), std::vector<xcb_window_t>{before});
  const xcb_window_t during = client_->Window(screen_->root, 0, 0, 10, 10);
  EXPECT_EQ(client_->Children(screen_->root), (std::vector<xcb_window_t>{before, during}));
  // Raising a window keeps it under the saver too.
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c_, before, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  client_->Events();
  EXPECT_EQ(client_->Children(screen_->root), (std::vector<xcb_window_t>{during, before}));

  // Reset: the window goes.
  ASSERT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_RESET)), 0);
  bool destroyed = false;
  for (const EventPtr& e : client_->Events())
    if ((e->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
      destroyed |= reinterpret_cast<xcb_destroy_notify_event_t*>(e.get())->window == saver;
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(client_->Children(screen_->root), (std::vector<xcb_window_t>{during, before}));
}

// The stock xset switches the saver: "s noblank" asks for the saver's own
// window, "s activate" puts it up (xwininfo's list of the root's children
// leaves it out, as QueryTree does), "s reset" takes it down.
TEST_F(ScreenSaverTest, XsetActivatesAndResetsTheSaverWindow) {
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
  client_->Events();
  for (const char* setting : {"noblank", "exposures", "activate"}) {
    const CommandResult r = server_.run({"xset", "s", setting});
    ASSERT_EQ(r.exitCode(), 0) << setting << ": " << r.describe() << r.err;
  }
  xcb_window_t saver = XCB_NONE;
  for (const EventPtr& e : client_->Events(XCB_CREATE_NOTIFY)) {
    auto* n = reinterpret_cast<xcb_create_notify_event_t*>(e.get());
    if (n->override_redirect) saver = n->window;
  }
  ASSERT_NE(saver, XCB_NONE);
  const CommandResult tree = server_.run({"xwininfo", "-root", "-children"});
  ASSERT_EQ(tree.exitCode(), 0) << tree.err;
  EXPECT_NE(tree.out.find("0 children"), std::string::npos) << tree.out;
  EXPECT_EQ(tree.out.find(Hex(saver)), std::string::npos) << tree.out;

  ASSERT_EQ(server_.run({"xset", "s", "reset"}).exitCode(), 0);
  bool destroyed = false;
  for (const EventPtr& e : client_->Events(XCB_DESTROY_NOTIFY))
    destroyed |= reinterpret_cast<xcb_destroy_notify_event_t*>(e.get())->window == saver;
  EXPECT_TRUE(destroyed);
}

TEST_F(ScreenSaverTest, IdleTimeStartsTheSaver) {
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
  // One second without input, no cycling, a window rather than blanking.
  ASSERT_EQ(client_->ErrorOf(xcb_set_screen_saver_checked(c_, 1, 0, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED)),
            0);
  bool created = false;
  for (int i = 0; i < 60 && !created; i++) {
    for (const EventPtr& e : client_->Events()) created |= (e->response_type & 0x7f) == XCB_CREATE_NOTIFY;
    if (!created) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(created) << "no saver window after six seconds";
  // Forcing the reset takes it down and restarts the idle time.
  ASSERT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_RESET)), 0);
  bool destroyed = false;
  for (const EventPtr& e : client_->Events()) destroyed |= (e->response_type & 0x7f) == XCB_DESTROY_NOTIFY;
  EXPECT_TRUE(destroyed);
}

TEST_F(ScreenSaverTest, AClientThatDestroysTheSaverWindowLeavesNoTraceOfIt) {
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
  const xcb_window_t mine = client_->Window(screen_->root, 0, 0, 10, 10);
  ASSERT_EQ(
      client_->ErrorOf(xcb_set_screen_saver_checked(c_, 600, 600, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED)),
      0);
  client_->Events();
  ASSERT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_ACTIVE)), 0);
  xcb_window_t saver = XCB_NONE;
  for (const EventPtr& e : client_->Events()) {
    if ((e->response_type & 0x7f) == XCB_CREATE_NOTIFY)
      saver = reinterpret_cast<xcb_create_notify_event_t*>(e.get())->window;
  }
  ASSERT_NE(saver, XCB_NONE);
  // Its ID is no secret: any client may destroy it.
  ASSERT_EQ(client_->ErrorOf(xcb_destroy_window_checked(c_, saver)), 0);
  // Every real child is listed again, and a new one goes on top.
  EXPECT_EQ(client_->Children(screen_->root), std::vector<xcb_window_t>{mine});
  const xcb_window_t later = client_->Window(screen_->root, 0, 0, 10, 10);
  EXPECT_EQ(client_->Children(screen_->root), (std::vector<xcb_window_t>{mine, later}));
  // Cycling and resetting find nothing to move or free.
  EXPECT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_ACTIVE)), 0);
  EXPECT_EQ(client_->ErrorOf(xcb_force_screen_saver_checked(c_, XCB_SCREEN_SAVER_RESET)), 0);
  EXPECT_EQ(client_->Children(screen_->root), (std::vector<xcb_window_t>{mine, later}));
}

}  // namespace
}  // namespace hwtest
