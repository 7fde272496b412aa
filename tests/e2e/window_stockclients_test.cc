// Stock window tools against windows made through the client library:
// xwininfo lists the tree and describes one window, xkill removes a
// window's client, and xev runs, maps its window and stays up.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WindowStockClients : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    client_ = std::make_unique<XcbClient>(server_.displayName());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
    root_ = client_->root();
  }
  void TearDown() override {
    client_.reset();
    const int status = server_.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                                 << server_.serverOutput();
  }
  // A mapped window with a name and a border of 1.
  xcb_window_t NamedWindow(xcb_window_t parent, int x, int y, int w, int h, const std::string& name) {
    const xcb_window_t id = client_->Window(parent, x, y, w, h, 1);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(name.size()), name.data());
    xcb_map_window(c_, id);
    return id;
  }
  CommandResult Run(const std::vector<std::string>& argv) {
    CommandResult r = server_.run(argv);
    EXPECT_TRUE(r.exited() && r.exitCode() == 0) << argv[0] << ": " << r.describe() << "\n" << r.err;
    return r;
  }

  ServerHarness server_{[] { ServerOptions o; o.mode = "-rootless"; return o; }()};
  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

TEST_F(WindowStockClients, XwininfoListsTheTree) {
  const xcb_window_t top = NamedWindow(root_, 40, 50, 300, 200, "hearthway top");
  const xcb_window_t inner = NamedWindow(top, 10, 20, 30, 40, "hearthway inner");
  client_->Sync();
  CommandResult r = Run({"xwininfo", "-root", "-tree"});
  EXPECT_TRUE(Has(r.out, Hex(top) + " \"hearthway top\": ()  300x200+40+50  +40+50")) << r.out;
  EXPECT_TRUE(Has(r.out, Hex(inner) + " \"hearthway inner\": ()  30x40+10+20  +51+71")) << r.out;
  EXPECT_TRUE(Has(r.out, "1 child:")) << r.out;
}

TEST_F(WindowStockClients, XwininfoDescribesOneWindow) {
  const xcb_window_t top = NamedWindow(root_, 40, 50, 300, 200, "hearthway described");
  const uint32_t values[] = {XCB_GRAVITY_SOUTH_WEST};
  xcb_change_window_attributes(c_, top, XCB_CW_WIN_GRAVITY, values);
  client_->Sync();
  CommandResult r = Run({"xwininfo", "-all", "-id", Hex(top)});
  for (const char* line : {"Absolute upper-left X:  40", "Absolute upper-left Y:  50", "Relative upper-left X:  40",
                           "Width: 300", "Height: 200", "Depth: 24", "Border width: 1", "Class: InputOutput",
                           "Window Gravity State: SouthWestGravity", "Map State: IsViewable",
                           "Override Redirect State: no", "Backing Store State: NotUseful",
                           "Save Under State: no", "Parent window id:"})
    EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
  EXPECT_TRUE(Has(r.out, "\"hearthway described\"")) << r.out;
}

TEST_F(WindowStockClients, XkillRemovesTheWindowsClient) {
  // The window belongs to a second client; this one stays to watch.
  XcbClient victim(server_.displayName());
  ASSERT_TRUE(victim.ok());
  const xcb_window_t w = victim.Window(root_, 0, 0, 10, 10);
  ASSERT_EQ(client_->Select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY), 0);
  CommandResult r = Run({"xkill", "-id", Hex(w)});
  EXPECT_TRUE(Has(r.out, "killing creator of resource " + Hex(w))) << r.out;
  EXPECT_EQ(xcb_get_input_focus_reply(victim.c(), xcb_get_input_focus(victim.c()), nullptr), nullptr);
  victim.Close();
  // The window went with its client. Its ID may name another's window by
  // now (a client that connects meanwhile, such as one of the product's
  // own, takes the freed client slot), so the watcher's DestroyNotify says
  // it, not a lookup.
  bool destroyed = false;
  for (const EventPtr& e : client_->Events(XCB_DESTROY_NOTIFY))
    destroyed |= reinterpret_cast<const xcb_destroy_notify_event_t*>(e.get())->window == w;
  EXPECT_TRUE(destroyed);
}

TEST_F(WindowStockClients, XevMapsItsWindowAndStaysUp) {
  CommandOptions options;
  // Its window mapped and exposed to the last rectangle.
  options.stopAfter = {"MapNotify event", "Expose event", "count 0"};
  CommandResult r = server_.run({"xev"}, options);
  // It is still running then: stopped, not exited.
  EXPECT_TRUE(r.stopped) << r.describe() << "\n" << r.out << r.err;
}

}  // namespace
}  // namespace hwtest
