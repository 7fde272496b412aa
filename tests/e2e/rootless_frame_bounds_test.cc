// Window geometry that a frame must follow exactly, against the server in
// its default rootless mode: one ConfigureWindow that resizes a mapped
// top-level window and changes its border, and windows whose outer size
// passes what a frame can be (a side of more than 32767 pixels). The server
// must live through each (a heap write past a frame brings it down under
// the sanitizers) and show the frames it has, border included.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_snapshot.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr uint32_t kBlue = 0x0000ff, kRed = 0xc00000, kGreen = 0x00a000;
constexpr uint32_t Opaque(uint32_t rgb) { return 0xff000000 | rgb; }

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// One rootless server on the single display for the suite.
class RootlessFrameBounds : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    control_ = new std::string(std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/hw-bounds-" +
                               std::to_string(getpid()));
    server_ = new ServerHarness(RootlessServerOptions("single", *control_));
    if (!server_->start()) FAIL() << server_->error();
  }
  static void TearDownTestSuite() {
    const int status = server_->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                                 << server_->serverOutput();
    delete server_;
    delete control_;
    server_ = nullptr;
    control_ = nullptr;
  }
  void SetUp() override {
    client_ = std::make_unique<XcbClient>(server_->displayName());
    ASSERT_TRUE(client_->ok()) << server_->serverOutput();
    screen_ = PresetScreens("single").at(0);
  }
  void TearDown() override {
    // The test's windows go with its connection: the next starts on a bare desktop.
    client_.reset();
  }

  xcb_connection_t* c() { return client_->c(); }

  // A mapped top-level window with a blue background and a red border.
  xcb_window_t Bordered(int x, int y, int width, int height, int border) {
    const xcb_window_t w = client_->Window(client_->root(), x, y, width, height, border,
                                           XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, {kBlue, kRed});
    xcb_map_window(c(), w);
    client_->Sync();
    return w;
  }
  // Clears the window and fills it all over with a GC, as a client would.
  void DrawAllOver(xcb_window_t w) {
    xcb_clear_area(c(), 0, w, 0, 0, 0, 0);
    const xcb_gcontext_t gc = xcb_generate_id(c());
    const uint32_t values[] = {kGreen, 0};
    xcb_create_gc(c(), gc, w, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    const xcb_rectangle_t all{-32768, -32768, 65535, 65535};
    xcb_poly_fill_rectangle(c(), w, gc, 1, &all);
    xcb_free_gc(c(), gc);
    client_->Sync();
  }
  // The server still answers (and so still runs).
  bool Alive() {
    ReplyPtr<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr),
                                            &std::free);
    return r != nullptr;
  }
  // Pictures the desktop until `ok` holds (frames are shown in the
  // redisplay's own time); on failure the last picture is saved.
  bool Shows(const std::function<bool(const DesktopSnapshot&)>& ok, const std::string& what) {
    DesktopSnapshot shot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      if (shot.Take(*control_, "single") && ok(shot)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } while (std::chrono::steady_clock::now() < deadline);
    const std::string path = *control_ + "-failed.png";
    shot.Save(path);
    ADD_FAILURE() << what << " never showed (" << shot.error() << "); the last picture: " << path;
    return false;
  }

  static ServerHarness* server_;
  static std::string* control_;
  std::unique_ptr<XcbClient> client_;
  vmac::Rect screen_;
};
ServerHarness* RootlessFrameBounds::server_ = nullptr;
std::string* RootlessFrameBounds::control_ = nullptr;

// Resized and bordered in one request: the frame is the new outer
// rectangle, its one-pixel border red all round and the inside blue.
TEST_F(RootlessFrameBounds, GrowingAndWideningTheBorderInOneRequestShowsTheWholeNewFrame) {
  const xcb_window_t w = Bordered(60, 80, 100, 100, 0);
  ASSERT_TRUE(Shows([&](const DesktopSnapshot& s) { return s.Mostly({screen_.x + 60, screen_.y + 80, 100, 100},
                                                                    Opaque(kBlue), 1.0); },
                    "the first window"));
  const uint32_t values[] = {800, 600, 1};
  xcb_configure_window(c(), w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                       values);
  client_->Sync();
  ASSERT_TRUE(Alive()) << server_->serverOutput();
  const vmac::Rect frame{screen_.x + 60, screen_.y + 80, 802, 602};
  Shows(
      [&](const DesktopSnapshot& s) {
        return s.Mostly({frame.x, frame.y, frame.width, 1}, Opaque(kRed), 1.0) &&
               s.Mostly({frame.x, frame.y + frame.height - 1, frame.width, 1}, Opaque(kRed), 1.0) &&
               s.Mostly({frame.x, frame.y, 1, frame.height}, Opaque(kRed), 1.0) &&
               s.Mostly({frame.x + frame.width - 1, frame.y, 1, frame.height}, Opaque(kRed), 1.0) &&
               s.Mostly({frame.x + 1, frame.y + 1, 800, 600}, Opaque(kBlue), 1.0) &&
               s.ForegroundBox(screen_) == frame;
      },
      "the 802x602 frame with its red border");
  DrawAllOver(w);
  EXPECT_TRUE(Alive()) << server_->serverOutput();
}

// The border changed without a change of size, in place (the inside kept
// where it is) or with a move: the frame shows the new border all round
// and the pixels the client drew inside, where they were drawn.
TEST_F(RootlessFrameBounds, ChangingOnlyTheBorderKeepsWhatWasDrawnInside) {
  struct Case {
    const char* name;
    uint16_t mask;
    std::vector<uint32_t> values;
    int insideX, insideY, border;  // the inside's place afterwards, relative to the screen
  } cases[] = {
      {"widened in place", XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_BORDER_WIDTH,
       {95, 95, 5}, 100, 100, 5},
      {"widened and moved", XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_BORDER_WIDTH, {300, 4}, 304, 104, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const xcb_window_t w = Bordered(100, 100, 120, 90, 0);
    const xcb_gcontext_t gc = xcb_generate_id(c());
    const uint32_t values[] = {kGreen, 0};
    xcb_create_gc(c(), gc, w, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    const xcb_rectangle_t square{10, 10, 40, 30};
    xcb_poly_fill_rectangle(c(), w, gc, 1, &square);
    xcb_free_gc(c(), gc);
    client_->Sync();
    ASSERT_TRUE(Shows([&](const DesktopSnapshot& s) { return s.Mostly({screen_.x + 110, screen_.y + 110, 40, 30},
                                                                      Opaque(kGreen), 1.0); },
                      "the drawn square"));
    xcb_configure_window(c(), w, k.mask, k.values.data());
    client_->Sync();
    ASSERT_TRUE(Alive()) << server_->serverOutput();
    const int x = screen_.x + k.insideX, y = screen_.y + k.insideY, b = k.border;
    Shows(
        [&](const DesktopSnapshot& s) {
          return s.Mostly({x - b, y - b, 120 + 2 * b, b}, Opaque(kRed), 1.0) &&
                 s.Mostly({x - b, y + 90, 120 + 2 * b, b}, Opaque(kRed), 1.0) &&
                 s.Mostly({x - b, y, b, 90}, Opaque(kRed), 1.0) && s.Mostly({x + 120, y, b, 90}, Opaque(kRed), 1.0) &&
                 s.Mostly({x + 10, y + 10, 40, 30}, Opaque(kGreen), 1.0) &&
                 s.Mostly({x + 60, y + 50, 60, 40}, Opaque(kBlue), 1.0) &&
                 s.ForegroundBox(screen_) == vmac::Rect{x - b, y - b, 120 + 2 * b, 90 + 2 * b};
        },
        "the new border around the kept inside");
    xcb_destroy_window(c(), w);
    client_->Sync();
  }
}

// Too large for a frame: mapped and drawn all over, such a window is shown
// nowhere and writes nowhere; the server goes on showing other windows. A
// framed window grown that large loses its frame the same way.
TEST_F(RootlessFrameBounds, WindowsTooLargeForAFrameAreShownNowhereAndHarmNothing) {
  struct Case {
    int width, height, border;
  } cases[] = {{65535, 100, 10}, {32767, 32767, 10}, {32767, 10, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << " border " << k.border);
    const xcb_window_t w = Bordered(0, 0, k.width, k.height, k.border);
    ASSERT_TRUE(Alive()) << server_->serverOutput();
    DrawAllOver(w);
    ASSERT_TRUE(Alive()) << server_->serverOutput();
    xcb_destroy_window(c(), w);
  }

  const xcb_window_t grown = Bordered(200, 150, 100, 60, 2);
  ASSERT_TRUE(Shows([&](const DesktopSnapshot& s) { return s.ForegroundBox(screen_).width == 104; },
                    "the framed window"));
  const uint32_t huge[] = {65535, 100, 10};
  xcb_configure_window(c(), grown, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                       huge);
  DrawAllOver(grown);
  ASSERT_TRUE(Alive()) << server_->serverOutput();
  Shows([&](const DesktopSnapshot& s) { return s.ForegroundBox(screen_).width == 0; }, "an empty desktop");

  const xcb_window_t after = Bordered(300, 200, 50, 40, 0);
  Shows([&](const DesktopSnapshot& s) { return s.Mostly({screen_.x + 300, screen_.y + 200, 50, 40},
                                                         Opaque(kBlue), 1.0); },
        "a window mapped afterwards");
  xcb_destroy_window(c(), after);
  xcb_destroy_window(c(), grown);
  client_->Sync();
}

}  // namespace
}  // namespace hwtest
