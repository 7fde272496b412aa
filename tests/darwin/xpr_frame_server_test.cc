// The rootless server on a thread of the test process, the test playing the
// application's main thread: a client's top-level window is a frame on the
// virtual desktop carrying its native window number, which the main thread
// recognises as an X window while the server runs; hiding and showing every
// frame is asked from the main thread; and a stock client's root cursor
// becomes the desktop's cursor.
// The server's protocol header goes before the client library's, whose
// macros share some of its names.
#include "proto/xproto.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/frame.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "darwin/server_thread.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

extern char** environ;

namespace hwtest {
namespace {

class RootlessServerThread : public ServerThreadSuite {
 protected:
  static void SetUpTestSuite() { StartSuiteServer({}); }
  static void TearDownTestSuite() { StopSuiteServer(); }

  // The frame showing a client's top-level window, found by the native
  // window number the server put on it.
  static vmac::FrameId FrameOf(XcbClient& client, xcb_window_t window) {
    const std::string name = "_NATIVE_WINDOW_ID";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(client.c(), xcb_intern_atom(client.c(), 0, uint16_t(name.size()), name.data()), nullptr);
    if (!atom) return 0;
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        client.c(), xcb_get_property(client.c(), 0, window, atom->atom, XCB_ATOM_INTEGER, 0, 1), nullptr);
    std::free(atom);
    vmac::FrameId frame = 0;
    if (p && p->format == 32 && xcb_get_property_value_length(p) == 4)
      frame = vmac::FrameOfWindow(*static_cast<const int32_t*>(xcb_get_property_value(p)));
    std::free(p);
    return frame;
  }
  static bool OrderedIn(vmac::FrameId frame) {
    vmac::FrameInfo info;
    return vmac::GetFrameInfo(frame, &info) && info.orderedIn;
  }
};

TEST_F(RootlessServerThread, AWindowIsAFrameTheMainThreadKnowsAndHidesAndShows) {
  XcbClient client(display_);
  ASSERT_TRUE(client.ok());
  const xcb_window_t w = client.Window(client.root(), 20, 30, 64, 48, 0, XCB_CW_BACK_PIXEL, {0x336699});
  xcb_map_window(client.c(), w);
  client.Sync();
  const vmac::FrameId frame = FrameOf(client, w);
  ASSERT_NE(frame, 0u) << "no native window number on the window";
  vmac::FrameInfo info;
  ASSERT_TRUE(vmac::GetFrameInfo(frame, &info));
  EXPECT_EQ(info.bounds.width, 64);
  EXPECT_EQ(info.bounds.height, 48);
  EXPECT_TRUE(Eventually([&] { return OrderedIn(frame); }));
  EXPECT_TRUE(xprIsX11Window(nullptr, info.number));
  EXPECT_FALSE(xprIsX11Window(nullptr, vmac::AddApplicationWindow({0, 0, 5, 5}, 0xffffffff)));

  xprHideWindows(true);
  EXPECT_TRUE(Eventually([&] { return !OrderedIn(frame); }));
  xprHideWindows(false);
  EXPECT_TRUE(Eventually([&] { return OrderedIn(frame); }));
  xcb_destroy_window(client.c(), w);
  client.Sync();
  EXPECT_FALSE(vmac::FrameExists(frame));
  EXPECT_FALSE(xprIsX11Window(nullptr, info.number));
}

TEST_F(RootlessServerThread, XsetrootChangesTheDesktopsCursor) {
  const uint64_t changes = vmac::CursorChangeCount();
  const vmac::CursorImage before = vmac::CurrentCursor();
  CommandOptions options;
  options.env = {"DISPLAY=:" + std::to_string(display_)};
  const CommandResult r = RunCommand({"xsetroot", "-cursor_name", "watch"}, options);
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_TRUE(Eventually([&] { return vmac::CursorChangeCount() != changes; }));
  const vmac::CursorImage after = vmac::CurrentCursor();
  EXPECT_GT(after.width, 0);
  EXPECT_TRUE(after.argb != before.argb || after.width != before.width) << "the same image again";
  EXPECT_TRUE(vmac::CursorVisible());
}

}  // namespace
}  // namespace hwtest
