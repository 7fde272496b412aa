// A window that goes away takes with it what grabs held of it: a passive
// button grab confined to a destroyed window is gone (it could never
// activate again, and it no longer blocks another client's grab of the
// same button), an active grab confined to it ends, and the server keeps
// running through the presses that follow (the test build would stop it
// at the first read of a freed window).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr uint8_t A = XCB_GRAB_MODE_ASYNC;

class WindowGone : public SharedServerSuite {};

class Client : public XcbClient {
 public:
  explicit Client(int display) : XcbClient(display) {}

  xcb_window_t Mapped(int x, int y, int w, int h) {
    const xcb_window_t win = Window(root(), x, y, w, h);
    EXPECT_EQ(ErrorOf(xcb_map_window_checked(c(), win)), 0);
    return win;
  }
  int GrabButton(xcb_window_t win, xcb_window_t confineTo) {
    return ErrorOf(xcb_grab_button_checked(c(), 0, win, XCB_EVENT_MASK_BUTTON_PRESS, A, A, confineTo, XCB_NONE,
                                           XCB_BUTTON_INDEX_1, XCB_MOD_MASK_ANY));
  }
  // The status of a GrabPointer on the window, -1 without a reply.
  int GrabPointer(xcb_window_t win, xcb_window_t confineTo = XCB_NONE) {
    auto* r = xcb_grab_pointer_reply(c(), xcb_grab_pointer(c(), 0, win, 0, A, A, confineTo, XCB_NONE, XCB_CURRENT_TIME),
                                     nullptr);
    if (!r) return -1;
    const int status = r->status;
    std::free(r);
    return status;
  }
  void Ungrab() { EXPECT_EQ(ErrorOf(xcb_ungrab_pointer_checked(c(), XCB_CURRENT_TIME)), 0); }
  int Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    return ErrorOf(xcb_test_fake_input_checked(c(), type, detail, XCB_CURRENT_TIME, XCB_NONE, x, y, 0));
  }
  void Click(int16_t x, int16_t y) {
    EXPECT_EQ(Fake(XCB_MOTION_NOTIFY, 0, x, y), 0);
    EXPECT_EQ(Fake(XCB_BUTTON_PRESS, 1), 0);
    EXPECT_EQ(Fake(XCB_BUTTON_RELEASE, 1), 0);
  }
};

// A passive grab on window A confined to window B; B goes in one of
// several ways; a press on A then activates nothing, and another client
// may take the same button on A.
TEST_F(WindowGone, PassiveGrabConfinedToADestroyedWindowGoesWithIt) {
  struct Case {
    const char* what;
    bool mapB;
    bool bOfOtherClient;
    // Makes B go; gets the grabbing client and the client that owns B.
    std::function<void(Client& grabber, Client& owner, xcb_window_t b)> destroy;
  };
  const Case cases[] = {
      {"mapped B destroyed", true, false,
       [](Client& g, Client&, xcb_window_t b) { EXPECT_EQ(g.ErrorOf(xcb_destroy_window_checked(g.c(), b)), 0); }},
      {"unmapped B destroyed", false, false,
       [](Client& g, Client&, xcb_window_t b) { EXPECT_EQ(g.ErrorOf(xcb_destroy_window_checked(g.c(), b)), 0); }},
      {"B destroyed by another client", true, true,
       [](Client&, Client& o, xcb_window_t b) { EXPECT_EQ(o.ErrorOf(xcb_destroy_window_checked(o.c(), b)), 0); }},
      {"B's client leaves", false, true, [](Client&, Client& o, xcb_window_t) { o.Close(); }},
  };
  // Held through every case, so that the server does not reset between
  // them when the others leave.
  Client keeper(server_->display());
  ASSERT_TRUE(keeper.ok());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client grabber(server_->display());
    Client owner(server_->display());
    Client other(server_->display());
    ASSERT_TRUE(grabber.ok() && owner.ok() && other.ok());
    const xcb_window_t a = grabber.Mapped(100, 100, 50, 50);
    Client& bClient = k.bOfOtherClient ? owner : grabber;
    const xcb_window_t b = k.mapB ? bClient.Mapped(300, 300, 40, 40) : bClient.Window(bClient.root(), 300, 300, 40, 40);
    ASSERT_EQ(grabber.GrabButton(a, b), 0);
    k.destroy(grabber, owner, b);
    ASSERT_TRUE(Eventually([&] { return !grabber.Attributes(b); }));
    // Were the grab still there, the press would read the freed window.
    grabber.Click(120, 120);
    grabber.Sync();
    ASSERT_TRUE(server_->running()) << server_->serverOutput();
    // The grab is gone: the same button on A is free for another client.
    EXPECT_EQ(other.GrabButton(a, XCB_NONE), 0);
    // And the pointer was not left grabbed by the press.
    EXPECT_EQ(other.GrabPointer(a), XCB_GRAB_STATUS_SUCCESS);
    other.Ungrab();
  }
}

// An active pointer grab confined to a window ends when that window is
// destroyed; the pointer is free again and clicks go on.
TEST_F(WindowGone, ActiveGrabConfinedToADestroyedWindowEnds) {
  Client grabber(server_->display());
  Client other(server_->display());
  ASSERT_TRUE(grabber.ok() && other.ok());
  const xcb_window_t a = grabber.Mapped(100, 100, 50, 50);
  const xcb_window_t b = grabber.Mapped(300, 300, 40, 40);
  ASSERT_EQ(grabber.GrabPointer(a, b), XCB_GRAB_STATUS_SUCCESS);
  EXPECT_EQ(grabber.ErrorOf(xcb_destroy_window_checked(grabber.c(), b)), 0);
  grabber.Click(120, 120);
  EXPECT_EQ(other.GrabPointer(a), XCB_GRAB_STATUS_SUCCESS);
  other.Ungrab();
  ASSERT_TRUE(server_->running()) << server_->serverOutput();
}

}  // namespace
}  // namespace hwtest
