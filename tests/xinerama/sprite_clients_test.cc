// Real clients pointing at the combined screen of two headless screens of
// 1024x768 at (0, 0) and (1024, 0): xdotool moves and clicks on screen 1's
// part and an xcb window across the seam gets the press in its own
// coordinates; xdotool asks where the pointer is and hears the combined
// position and the window under it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "xinerama/combined_clients.h"

namespace hwtest {
namespace {

using PointerClients = CombinedClientsTest;

TEST_F(PointerClients, AClickOnScreenOneReachesAWindowAcrossTheSeam) {
  constexpr int kX = 900, kY = 0;
  const xcb_window_t window =
      client_->Window(client_->root(), kX, kY, 400, 200, 0, XCB_CW_EVENT_MASK,
                      {XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE});
  xcb_map_window(client_->c(), window);
  client_->Sync();

  CommandResult click = server_->run({"xdotool", "mousemove", "1100", "10", "click", "1"});
  ASSERT_EQ(click.exitCode(), 0) << click.err;
  std::vector<EventPtr> presses = client_->Events(XCB_BUTTON_PRESS);
  ASSERT_EQ(presses.size(), 1u);
  const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(presses[0].get());
  EXPECT_EQ(press->event, window);
  EXPECT_EQ(press->root, client_->root());
  EXPECT_EQ(press->detail, 1);
  EXPECT_EQ(press->root_x, 1100);
  EXPECT_EQ(press->root_y, 10);
  EXPECT_EQ(press->event_x, 1100 - kX);
  EXPECT_EQ(press->event_y, 10 - kY);
  EXPECT_TRUE(press->same_screen);

  CommandResult where = server_->run({"xdotool", "getmouselocation"});
  ASSERT_EQ(where.exitCode(), 0) << where.err;
  EXPECT_EQ(where.out, "x:1100 y:10 screen:0 window:" + std::to_string(window) + "\n");
}

}  // namespace
}  // namespace hwtest
