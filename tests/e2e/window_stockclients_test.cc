// Stock window tools against windows made through the client library:
// xwininfo lists the tree and describes one window, xkill removes a
// window's client, and xev runs, maps its window and stays up.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/server_harness.h"

namespace hwtest {
namespace {

std::string Hex(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", id);
  return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WindowStockClients : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    c_ = xcb_connect(server_.displayName().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c_));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  void TearDown() override {
    if (c_) xcb_disconnect(c_);
    const int status = server_.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                                 << server_.serverOutput();
  }
  // A mapped window with a name.
  xcb_window_t Window(xcb_window_t parent, int16_t x, int16_t y, uint16_t w, uint16_t h, const std::string& name) {
    const xcb_window_t id = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, parent, x, y, w, h, 1, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(name.size()), name.data());
    xcb_map_window(c_, id);
    return id;
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  CommandResult Run(const std::vector<std::string>& argv) {
    CommandResult r = server_.run(argv);
    EXPECT_TRUE(r.exited() && r.exitCode() == 0) << argv[0] << ": " << r.describe() << "\n" << r.err;
    return r;
  }

  ServerHarness server_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

TEST_F(WindowStockClients, XwininfoListsTheTree) {
  const xcb_window_t top = Window(root_, 40, 50, 300, 200, "hearthway top");
  const xcb_window_t inner = Window(top, 10, 20, 30, 40, "hearthway inner");
  Sync();
  CommandResult r = Run({"xwininfo", "-root", "-tree"});
  EXPECT_TRUE(Has(r.out, Hex(top) + " \"hearthway top\": ()  300x200+40+50  +40+50")) << r.out;
  EXPECT_TRUE(Has(r.out, Hex(inner) + " \"hearthway inner\": ()  30x40+10+20  +51+71")) << r.out;
  EXPECT_TRUE(Has(r.out, "1 child:")) << r.out;
}

TEST_F(WindowStockClients, XwininfoDescribesOneWindow) {
  const xcb_window_t top = Window(root_, 40, 50, 300, 200, "hearthway described");
  const uint32_t values[] = {XCB_GRAVITY_SOUTH_WEST};
  xcb_change_window_attributes(c_, top, XCB_CW_WIN_GRAVITY, values);
  Sync();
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
  xcb_connection_t* victim = xcb_connect(server_.displayName().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(victim));
  const xcb_window_t w = xcb_generate_id(victim);
  xcb_create_window(victim, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  std::free(xcb_get_input_focus_reply(victim, xcb_get_input_focus(victim), nullptr));
  CommandResult r = Run({"xkill", "-id", Hex(w)});
  EXPECT_TRUE(Has(r.out, "killing creator of resource " + Hex(w))) << r.out;
  EXPECT_EQ(xcb_get_input_focus_reply(victim, xcb_get_input_focus(victim), nullptr), nullptr);
  xcb_disconnect(victim);
  xcb_generic_error_t* error = nullptr;
  auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), &error);
  EXPECT_EQ(reply, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error_code, 3);  // BadWindow
  std::free(reply);
  std::free(error);
}

TEST_F(WindowStockClients, XevMapsItsWindowAndStaysUp) {
  CommandOptions options;
  options.timeoutMs = 1500;
  CommandResult r = server_.run({"xev"}, options);
  // It is still running when the time is up, having seen its window mapped.
  EXPECT_TRUE(r.timedOut) << r.describe() << "\n" << r.err;
  EXPECT_TRUE(Has(r.out, "MapNotify event")) << r.out << r.err;
}

}  // namespace
}  // namespace hwtest
