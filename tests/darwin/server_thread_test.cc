// The server on a thread of the test process, as the application runs it:
// the test plays the application's main thread. The front end starts the X
// server thread and hears the port messages it sends (started, screens
// released, ended); the test posts keys, buttons and scrolls into the event
// ring, which reach X clients (libxcb, and xev) as X events.
// The server's protocol header goes before the client library's, whose
// macros share some of its names.
#include "proto/xproto.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "darwin/server_thread.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

extern char** environ;

namespace hwtest {
namespace {

// What the application posts: a core input event stamped now, in global
// coordinates.
void PostInput(int type, int detail, int x = 0, int y = 0) {
  xEvent e{};
  e.u.u.type = static_cast<uint8_t>(type);
  e.u.u.detail = static_cast<uint8_t>(detail);
  e.u.keyButtonPointer.time = GetTimeInMillis();
  e.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
  e.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  DarwinEQEnqueue(&e);
}

class ServerThread : public ServerThreadSuite {
 protected:
  static void SetUpTestSuite() {
    StartSuiteServer({"-headless"});
    startMessages_ = ServerFrontEnd()->takeReceivedIds();
  }
  static void TearDownTestSuite() { StopSuiteServer(); }

  static inline std::vector<int> startMessages_;
};

TEST_F(ServerThread, RunsUnderTheServerLockAndSendsPortMessages) {
  EXPECT_EQ(startMessages_, (std::vector<int>{MainMsgServerStarted}));
  EXPECT_TRUE(ServerIsRunning());
  EXPECT_EQ(ServerFrontEnd()->serverState(), XServer::Running);
  // Hiding the server asks the main thread to release the displays.
  RecordingXServer& frontEnd = *ServerFrontEnd();
  QuartzMessageServerThread(AppEventHide, 0);
  ASSERT_TRUE(RunUntilHandled(frontEnd, MainMsgReleaseScreens));
  ASSERT_TRUE(RunUntilAllHandled(frontEnd));
  EXPECT_EQ(frontEnd.takeReceivedIds(), (std::vector<int>{MainMsgReleaseScreens}));
  QuartzMessageServerThread(AppEventShow, 0);
  keeper_->Sync();
  ASSERT_TRUE(RunUntilAllHandled(frontEnd));
  EXPECT_TRUE(frontEnd.takeReceivedIds().empty());
}

// Waits (with a safety limit) until the client has received count events.
std::vector<EventPtr> WaitForEvents(XcbClient& client, size_t count) {
  std::vector<EventPtr> events;
  for (int round = 0; round < 200 && events.size() < count; round++) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(client.c())) events.emplace_back(e, &std::free);
    if (events.size() >= count) break;
    pollfd p{xcb_get_file_descriptor(client.c()), POLLIN, 0};
    poll(&p, 1, 100);
  }
  return events;
}

TEST_F(ServerThread, AClientSeesKeysButtonsAndScrollsPostedIntoTheRing) {
  XcbClient client(display_);
  ASSERT_TRUE(client.ok());
  const xcb_window_t w = client.Window(client.root(), 0, 0, 200, 200);
  ASSERT_EQ(client.Select(w, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                                 XCB_EVENT_MASK_BUTTON_RELEASE),
            0);
  xcb_map_window(client.c(), w);
  client.Sync();

  PostInput(MotionNotify, 0, 50, 60);
  PostInput(KeyPress, 0);  // the platform's A key
  PostInput(KeyRelease, 0);
  PostInput(ButtonPress, 1, 50, 60);
  PostInput(ButtonRelease, 1, 50, 60);
  QuartzMessageServerThread(AppEventScroll, 1, -6);

  struct Want {
    int type, detail;
  };
  const Want want[] = {{XCB_KEY_PRESS, 38},     {XCB_KEY_RELEASE, 38},   {XCB_BUTTON_PRESS, 1},
                       {XCB_BUTTON_RELEASE, 1}, {XCB_BUTTON_PRESS, 5},   {XCB_BUTTON_RELEASE, 5}};
  const std::vector<EventPtr> events = WaitForEvents(client, std::size(want));
  ASSERT_EQ(events.size(), std::size(want));
  for (size_t i = 0; i < events.size(); i++) {
    auto* e = reinterpret_cast<const xcb_key_press_event_t*>(events[i].get());
    EXPECT_EQ(TypeOf(events[i]), want[i].type) << "event " << i;
    EXPECT_EQ(e->detail, want[i].detail) << "event " << i;
    EXPECT_EQ(e->event, w) << "event " << i;
    EXPECT_EQ(e->event_x, 50) << "event " << i;
    EXPECT_EQ(e->event_y, 60) << "event " << i;
  }
}

TEST_F(ServerThread, XevPrintsTheKeysAndButtonsPostedIntoTheRing) {
  XcbClient client(display_);
  ASSERT_TRUE(client.ok());
  const xcb_window_t w = client.Window(client.root(), 0, 0, 300, 300);
  xcb_map_window(client.c(), w);
  client.Sync();
  PostInput(MotionNotify, 0, 100, 100);

  CommandOptions options;
  options.env = {"DISPLAY=:" + std::to_string(display_)};
  options.stopAfter = {"KeyPress event", "keycode 38 (keysym 0x61, a)", "KeyRelease event",
                       "ButtonPress event", "button 3,", "ButtonRelease event", "button 3,"};
  CommandResult xev;
  std::thread watcher([&] { xev = RunCommand({"xev", "-id", Hex(w), "-event", "keyboard", "-event", "button"}, options); });
  ASSERT_TRUE(client.WaitForSelection(w, XCB_EVENT_MASK_BUTTON_PRESS));
  PostInput(KeyPress, 0);
  PostInput(KeyRelease, 0);
  // Changed and pressed masks: bit 1 is the platform's right button, X's 3.
  QuartzMessageServerThread(AppEventButtons, 2, 0x2, 0x2);
  QuartzMessageServerThread(AppEventButtons, 2, 0x2, 0x0);
  watcher.join();
  EXPECT_TRUE(xev.stopped) << xev.describe() << "\n" << xev.out;
}

}  // namespace
}  // namespace hwtest
