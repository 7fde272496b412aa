// Window managers and the stock tools people run under them: GetGeometry
// answers for InputOnly windows (which window managers make, and which
// XGetWindowAttributes asks about), twm, openbox and icewm each start with
// the default font path and take over the screen, with xwd and xwininfo
// working under them; and the font library's failure paths that any client
// can reach leave nothing behind (the sanitizer build's leak check runs
// when the server exits, which then fails its exit status).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/background_process.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A server of the test's own and a stock-library client of it.
class OwnServer : public testing::Test {
 protected:
  void SetUp() override {
    // The sanitizer build's options reach the server through its
    // environment, taken when it starts.
    const char* saved = std::getenv("ASAN_OPTIONS");
    const std::string restore = saved ? saved : "";
    if (!leakCheck_) setenv("ASAN_OPTIONS", (restore + (saved ? ":" : "") + "detect_leaks=0").c_str(), 1);
    const bool started = server_.start();
    if (saved)
      setenv("ASAN_OPTIONS", restore.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(started) << server_.error();
    client_ = std::make_unique<XcbClient>(server_.displayName());
    ASSERT_TRUE(client_->ok());
  }
  void TearDown() override {
    client_.reset();
    // A leak found at exit makes the exit status non-zero.
    const int status = server_.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                                 << server_.serverOutput();
  }
  xcb_connection_t* c() const { return client_->c(); }

  // Off where the font library itself keeps memory: it keeps a little of
  // every outline font it lists with its information (which twm's title
  // font set asks for), and of every bitmap font it fails to scale. That
  // memory is the library's own; nothing of it reaches the server.
  bool leakCheck_ = true;
  ServerHarness server_{[] { ServerOptions o; o.mode = "-rootless"; return o; }()};
  std::unique_ptr<XcbClient> client_;
};

// ---- GetGeometry of InputOnly windows --------------------------------------------

using InputOnlyWindows = OwnServer;

TEST_F(InputOnlyWindows, HaveAGeometryOfDepthZero) {
  const xcb_window_t top = client_->Window(client_->root(), 7, 9, 20, 30, 0, 0, {}, XCB_WINDOW_CLASS_INPUT_ONLY);
  const xcb_window_t frame = client_->Window(client_->root(), 40, 50, 100, 80, 2);
  const xcb_window_t inner = client_->Window(frame, 3, 4, 10, 12, 0, 0, {}, XCB_WINDOW_CLASS_INPUT_ONLY);
  struct Case {
    xcb_window_t window;
    int x, y, w, h;
  } cases[] = {{top, 7, 9, 20, 30}, {inner, 3, 4, 10, 12}};
  for (const Case& k : cases) {
    xcb_generic_error_t* error = nullptr;
    auto* r = xcb_get_geometry_reply(c(), xcb_get_geometry(c(), k.window), &error);
    ASSERT_NE(r, nullptr) << Hex(k.window) << " error " << (error ? error->error_code : 0);
    EXPECT_EQ(r->root, client_->root());
    EXPECT_EQ(r->depth, 0);
    EXPECT_EQ(r->x, k.x);
    EXPECT_EQ(r->y, k.y);
    EXPECT_EQ(r->width, k.w);
    EXPECT_EQ(r->height, k.h);
    EXPECT_EQ(r->border_width, 0);
    std::free(r);
  }
}

TEST_F(InputOnlyWindows, LeaveTheStockToolsWorking) {
  const xcb_window_t w = client_->Window(client_->root(), 7, 9, 20, 30, 0, 0, {}, XCB_WINDOW_CLASS_INPUT_ONLY);
  xcb_map_window(c(), w);
  client_->Sync();
  CommandResult tree = server_.run({"xwininfo", "-root", "-tree"});
  EXPECT_EQ(tree.exitCode(), 0) << tree.describe() << "\n" << tree.err;
  EXPECT_TRUE(tree.err.empty()) << tree.err;
  EXPECT_TRUE(Has(tree.out, Hex(w) + " (has no name): ()  20x30+7+9  +7+9")) << tree.out;
  CommandResult xwd = server_.run({"xwd", "-root", "-silent"});
  EXPECT_EQ(xwd.exitCode(), 0) << xwd.describe() << "\n" << xwd.err;
  EXPECT_GT(xwd.out.size(), 1024u * 768u);
}

// ---- The font library's failure paths ----------------------------------------------

// Each request fails in the font library (an element that cannot be set
// up, a scaled name no font can be made for); the server must give back
// everything the library handed it. The check is the server's exit.
using FontFailures = OwnServer;

// A bitmap font asked for under a singular transformation: listed by its
// directory, but no font can be made of it.
const char* kUnrealisable = "-misc-fixed-medium-r-normal--[0 0 0 0]-*-*-*-c-*-iso8859-1";

TEST_F(FontFailures, ASetFontPathWithACatalogueThatCannotBeReadIsRefused) {
  const std::string element = "catalogue:/nonexistent-hwtest";
  std::vector<uint8_t> strings = {static_cast<uint8_t>(element.size())};
  strings.insert(strings.end(), element.begin(), element.end());
  EXPECT_EQ(client_->ErrorOf(xcb_set_font_path_checked(c(), 1, reinterpret_cast<const xcb_str_t*>(strings.data()))),
            XCB_VALUE);
}

TEST_F(FontFailures, AnUnrealisableScaledNameIsNotListed) {
  auto cookie = xcb_list_fonts_with_info(c(), 100, static_cast<uint16_t>(std::strlen(kUnrealisable)), kUnrealisable);
  // Only the last reply, which ends the list.
  auto* r = xcb_list_fonts_with_info_reply(c(), cookie, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name_len, 0);
  std::free(r);
}

TEST_F(FontFailures, AnUnrealisableScaledNameIsNotOpened) {
  const xcb_font_t fid = xcb_generate_id(c());
  const int error = client_->ErrorOf(
      xcb_open_font_checked(c(), fid, static_cast<uint16_t>(std::strlen(kUnrealisable)), kUnrealisable));
  EXPECT_TRUE(error == XCB_NAME || error == XCB_ALLOC) << error;
}

// A bitmap font scaled past what the font library will allocate is
// refused before the library is asked, as a font that does not exist (the
// library's own refusal would keep memory: the server's exit checks that
// nothing is kept), and the server goes on serving.
using FontScaledTooLarge = OwnServer;

TEST_F(FontScaledTooLarge, IsRefusedAndTheServerGoesOn) {
  const char* name = "-misc-fixed-medium-r-normal--5000-*-*-*-c-*-iso8859-1";
  const xcb_font_t fid = xcb_generate_id(c());
  EXPECT_EQ(client_->ErrorOf(xcb_open_font_checked(c(), fid, static_cast<uint16_t>(std::strlen(name)), name)),
            XCB_NAME);
  auto cookie = xcb_list_fonts_with_info(c(), 10, static_cast<uint16_t>(std::strlen(name)), name);
  auto* r = xcb_list_fonts_with_info_reply(c(), cookie, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name_len, 0) << "nothing listed but the end";
  std::free(r);
  EXPECT_EQ(client_->ErrorOf(xcb_open_font_checked(c(), fid, 5, "fixed")), 0);
}

// ---- Window managers ---------------------------------------------------------------

class WindowManagers : public OwnServer, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    // A home of its own, so that no one's configuration is read.
    home_ = std::filesystem::temp_directory_path() / ("hwwmhome" + std::to_string(getpid()));
    std::filesystem::create_directories(home_);
    leakCheck_ = false;
    OwnServer::SetUp();
  }
  void TearDown() override {
    OwnServer::TearDown();
    std::filesystem::remove_all(home_);
  }
  // Some client holds the root's SubstructureRedirect: a window manager.
  bool Managed() {
    auto attributes = client_->Attributes(client_->root());
    return attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
  }
  std::vector<std::string> Environment() const {
    const std::string home = home_.string();
    return {"DISPLAY=" + server_.displayName(), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_CACHE_HOME=" + home + "/.cache", "XDG_DATA_HOME=" + home + "/.local/share"};
  }

  // Runs a stock tool that walks the window tree. A manager goes on making
  // and dropping windows for a while after it takes the root (icewm does), and
  // a window that goes between two of the tool's requests is a BadWindow to
  // it: then it runs again.
  CommandResult RunOverTheTree(const std::vector<std::string>& argv) {
    CommandResult r;
    for (int attempt = 0; attempt < 20; ++attempt) {
      r = server_.run(argv);
      if (!Has(r.err, "BadWindow")) break;
      usleep(100 * 1000);
    }
    return r;
  }

  std::filesystem::path home_;
};

TEST_P(WindowManagers, StartAndLeaveTheStockToolsWorking) {
  BackgroundProcess wm({GetParam()}, Environment());
  ASSERT_TRUE(wm.started()) << GetParam();
  ASSERT_TRUE(Eventually([&] { return Managed() || !wm.running(); }, 30000));
  ASSERT_TRUE(wm.running()) << GetParam() << " " << wm.describe() << "\n" << wm.output();
  EXPECT_TRUE(Managed()) << wm.output();

  CommandResult xwd = RunOverTheTree({"xwd", "-root", "-silent"});
  EXPECT_EQ(xwd.exitCode(), 0) << xwd.describe() << "\n" << xwd.err;
  EXPECT_GT(xwd.out.size(), 1024u * 768u);
  CommandResult tree = RunOverTheTree({"xwininfo", "-root", "-tree"});
  EXPECT_EQ(tree.exitCode(), 0) << tree.describe() << "\n" << tree.err;
  EXPECT_FALSE(Has(tree.err, "X Error")) << tree.err;
  EXPECT_TRUE(wm.running()) << GetParam() << " " << wm.describe() << "\n" << wm.output();
}

INSTANTIATE_TEST_SUITE_P(Stock, WindowManagers, testing::Values("twm", "openbox", "icewm"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace hwtest
