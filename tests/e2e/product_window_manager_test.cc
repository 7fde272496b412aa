// The product's window manager as a person meets it: stock clients' windows
// get title bars with their titles on the desktop, a drag of the title bar
// moves the window, the close button closes it, the Window menu lists the
// windows and brings the chosen one forward, and Minimize and the menu take
// a window off the screen and back. All of it through the application's
// control port, with the desktop's picture as the judge.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vmac/text.h"
#include "platform/xplugin/xplugin.h"
#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";
constexpr int kTitleBar = XP_FRAME_TITLE_HEIGHT;
constexpr uint32_t kWhite = 0xffffffff;

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Repeats `check` until it holds (a safety limit, not a timing).
bool Eventually(const std::function<bool()>& check) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  } while (std::chrono::steady_clock::now() < limit);
  return false;
}

// Whether the snapshot shows `title` in the title bar whose desktop
// rectangle is `bar`, drawn as the window library draws titles: each pixel
// the bar's colour blended with the title's (active or not) by the text's
// coverage.
bool TitleShown(const DesktopSnapshot& shot, vmac::Rect bar, const std::string& title) {
  const vmac::TextBitmap text = vmac::RenderText(title, {XP_FRAME_TITLE_PIXEL_SIZE, false});
  if (text.width == 0) return false;
  const int buttonsEnd = XP_FRAME_BUTTON_LEFT + 2 * XP_FRAME_BUTTON_STEP + XP_FRAME_BUTTON_SIZE + XP_FRAME_BUTTON_LEFT;
  const int left = bar.x + std::max(buttonsEnd, (bar.width - text.width) / 2);
  const int top = bar.y + (kTitleBar - text.height) / 2;
  for (uint32_t ink : {XP_FRAME_TITLE_COLOUR, XP_FRAME_TITLE_INACTIVE_COLOUR}) {
    bool all = true;
    for (int y = 0; y < text.height && all; y++)
      for (int x = 0; x < text.width && left + x < bar.x + bar.width && all; x++) {
        const unsigned cover = text.coverage[size_t(y) * text.width + x];
        uint32_t want = 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8)
          want |= ((((0xffd6d6d6u >> shift) & 0xff) * (255 - cover) + ((ink >> shift) & 0xff) * cover + 127) / 255)
                  << shift;
        all = shot.At(left + x, top + y) == want;
      }
    if (all) return true;
  }
  return false;
}

class ProductWindowManager : public testing::Test {
 protected:
  void SetUp() override {
    if (!vmac::TextAvailable()) GTEST_SKIP() << "no system font for titles";
    ServerOptions options = ProductServerOptions(kPreset, dir_.path());
    options.env.push_back("HW_WM_TRACE=1");  // what the window manager did, in the output of a failure
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error() << server_->serverOutput();
    ASSERT_TRUE(AwaitProductServerStarted(control()));
    x_ = std::make_unique<XcbClient>(server_->display());
    ASSERT_TRUE(x_->ok());
    // The window manager has the screen once it redirects the root's
    // children; a client started before would be adopted where it stands.
    ASSERT_TRUE(Eventually([&] {
      auto a = x_->Attributes(x_->root());
      return a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    })) << "the window manager never took the screen\n" << server_->serverOutput();
    screen_ = PresetScreens(kPreset).at(0);
    display_ = PresetDisplays(kPreset).at(0);
  }
  void TearDown() override {
    if (!server_) return;
    x_.reset();
    // The clients end with the server.
    if (server_->running()) {
      AskControlPort(control(), {"quit"});
      EXPECT_TRUE(Eventually([&] { return !server_->running(); })) << server_->serverOutput();
    }
    EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
  }

  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }

  // The mapped top-level client window named `name` (0 when none came).
  xcb_window_t WaitForClient(const std::string& name) {
    xcb_window_t found = 0;
    Eventually([&] {
      const CommandResult r = server_->run({"xwininfo", "-name", name});
      const auto at = r.out.find("Window id: ");
      if (r.exitCode() != 0 || at == std::string::npos || r.out.find("IsViewable") == std::string::npos)
        return false;
      found = static_cast<xcb_window_t>(std::stoul(r.out.substr(at + 11), nullptr, 16));
      return true;
    });
    return found;
  }

  // The frame that holds the client: a child of the root, its rectangle on
  // the root; 0 while the client is not in one.
  xcb_window_t FrameOf(xcb_window_t client, vmac::Rect* rect = nullptr) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x_->c(), xcb_query_tree(x_->c(), client), nullptr);
    if (!tree) return 0;
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == x_->root() || parent == 0) return 0;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x_->c(), xcb_get_geometry(x_->c(), parent), nullptr);
    if (!g) return 0;
    if (rect) *rect = {g->x, g->y, g->width, g->height};
    std::free(g);
    return parent;
  }
  xcb_window_t WaitForFrame(xcb_window_t client, vmac::Rect* rect) {
    xcb_window_t frame = 0;
    Eventually([&] { return (frame = FrameOf(client, rect)) != 0; });
    return frame;
  }
  bool Viewable(xcb_window_t window) {
    auto a = x_->Attributes(window);
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // Root rectangles on the desktop, and desktop points for the control
  // port, which counts upwards from the main display's bottom.
  vmac::Rect OnDesktop(vmac::Rect r) const { return {screen_.x + r.x, screen_.y + r.y, r.width, r.height}; }
  std::vector<std::string> Mouse(const std::string& action, int rootX, int rootY) {
    return Ask({"mouse", action, std::to_string(screen_.x + rootX),
                std::to_string(display_.y + display_.height - (screen_.y + rootY))});
  }

  bool DesktopComesTo(const std::function<bool(const DesktopSnapshot&)>& shows) {
    DesktopSnapshot shot;
    return Eventually([&] { return shot.Take(dir_.path() + "/desktop", kPreset) && shows(shot); });
  }
  // The frame's title bar shows the title on the desktop.
  bool TitleBarShows(vmac::Rect frame, const std::string& title) {
    const vmac::Rect bar = OnDesktop({frame.x, frame.y, frame.width, kTitleBar});
    return DesktopComesTo([&](const DesktopSnapshot& s) { return TitleShown(s, bar, title); });
  }

  // The menus, once they hold `text` (empty when they never do).
  std::vector<std::string> MenusOnceThey(const std::string& text) {
    std::vector<std::string> menus;
    if (Eventually([&] { return Has(menus = Ask({"dump", "menus"}), text); })) return menus;
    return {};
  }

  // A stock client, running until the product quits at the end.
  void Run(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    CommandOptions options;
    options.timeoutMs = 90000;
    options.env = std::move(env);
    clients_.push_back(std::make_unique<BackgroundCommand>(*server_, std::move(argv), options));
  }

  conn_test::TempDir dir_;
  std::unique_ptr<ServerHarness> server_;
  std::vector<std::unique_ptr<BackgroundCommand>> clients_;
  std::unique_ptr<XcbClient> x_;
  vmac::Rect screen_, display_;
};

// Each window gets a frame with a title bar above it; the frame is where
// the client asked to be, and its title bar shows its title.
TEST_F(ProductWindowManager, TitlesOfStockClientsAreDrawnInTheirTitleBars) {
  Run({"xlogo", "-geometry", "200x200+60+60"});
  Run({"xterm", "-title", "xterm", "-geometry", "40x10+360+60"});
  const xcb_window_t logo = WaitForClient("xlogo"), term = WaitForClient("xterm");
  ASSERT_NE(logo, 0u);
  ASSERT_NE(term, 0u);
  vmac::Rect logoFrame, termFrame;
  ASSERT_NE(WaitForFrame(logo, &logoFrame), 0u) << "xlogo is framed";
  ASSERT_NE(WaitForFrame(term, &termFrame), 0u) << "xterm is framed";
  EXPECT_EQ(logoFrame, (vmac::Rect{60, 60, 200, 200 + kTitleBar})) << "the frame's corner where it asked";
  EXPECT_TRUE(TitleBarShows(logoFrame, "xlogo"));
  EXPECT_TRUE(TitleBarShows(termFrame, "xterm"));
  DesktopSnapshot shot;
  ASSERT_TRUE(shot.Take(dir_.path() + "/desktop", kPreset));
  EXPECT_FALSE(TitleShown(shot, OnDesktop({termFrame.x, termFrame.y, termFrame.width, kTitleBar}), "xlogo"))
      << "each bar shows its own title";
  EXPECT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) {
    return s.Share(OnDesktop({60, 60 + kTitleBar, 200, 200}), kWhite) > 0.6;
  })) << "xlogo's window below its title bar";

  // A new title is drawn at once.
  ASSERT_EQ(server_->run({"xdotool", "set_window", "--name", "renamed logo", std::to_string(logo)}).exitCode(), 0);
  EXPECT_TRUE(TitleBarShows(logoFrame, "renamed logo"));
}

// Dragging the title bar moves the window by as much; dragging the grow
// box in the frame's corner resizes it.
TEST_F(ProductWindowManager, ATitleBarDragMovesTheWindowAndTheGrowBoxResizesIt) {
  Run({"xlogo", "-geometry", "200x200+80+80"});
  const xcb_window_t logo = WaitForClient("xlogo");
  ASSERT_NE(logo, 0u);
  vmac::Rect frame;
  ASSERT_NE(WaitForFrame(logo, &frame), 0u);
  ASSERT_TRUE(TitleBarShows(frame, "xlogo")) << "on the desktop before the pointer goes there";

  Mouse("move", frame.x + 150, frame.y + 10);
  Mouse("down", frame.x + 150, frame.y + 10);
  Mouse("drag", frame.x + 200, frame.y + 50);
  Mouse("drag", frame.x + 300, frame.y + 110);
  Mouse("up", frame.x + 300, frame.y + 110);
  vmac::Rect moved;
  EXPECT_TRUE(Eventually([&] { return FrameOf(logo, &moved) && moved.x == frame.x + 150 && moved.y == frame.y + 100; }))
      << moved.x << "," << moved.y;
  EXPECT_TRUE(TitleBarShows(moved, "xlogo")) << "drawn where it went";
  EXPECT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) {
    return s.Share(OnDesktop({moved.x, moved.y + kTitleBar, 200, 200}), kWhite) > 0.6;
  }));
  const CommandResult where = server_->run({"xwininfo", "-id", std::to_string(logo)});
  EXPECT_NE(where.out.find("-geometry 200x200+230+180"), std::string::npos) << where.out;

  // The grow box: the last pixels of the window's bottom-right corner.
  const int cornerX = moved.x + moved.width - 5, cornerY = moved.y + moved.height - 5;
  Mouse("move", cornerX, cornerY);
  Mouse("down", cornerX, cornerY);
  Mouse("drag", cornerX + 60, cornerY + 40);
  Mouse("up", cornerX + 60, cornerY + 40);
  vmac::Rect grown;
  EXPECT_TRUE(Eventually([&] { return FrameOf(logo, &grown) && grown.width == 260; })) << grown.width;
  EXPECT_EQ(grown.height, 240 + kTitleBar) << server_->serverOutput();
  EXPECT_EQ(grown.x, moved.x) << "the corner opposite stays";
  auto geometry = xcb_get_geometry_reply(x_->c(), xcb_get_geometry(x_->c(), logo), nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->width, 260);
  EXPECT_EQ(geometry->height, 240);
  std::free(geometry);
}

// The close button: xterm, which takes part in the delete protocol, ends;
// a client that does not is disconnected.
TEST_F(ProductWindowManager, TheCloseButtonClosesTheWindow) {
  CommandOptions options;
  options.timeoutMs = 90000;
  BackgroundCommand xterm(*server_, {"xterm", "-title", "closing", "-geometry", "40x10+100+100"}, options);
  const xcb_window_t term = WaitForClient("closing");
  ASSERT_NE(term, 0u);
  vmac::Rect frame;
  ASSERT_NE(WaitForFrame(term, &frame), 0u);
  ASSERT_TRUE(TitleBarShows(frame, "closing"));
  const int closeX = frame.x + XP_FRAME_BUTTON_LEFT + XP_FRAME_BUTTON_SIZE / 2;
  const int closeY = frame.y + XP_FRAME_BUTTON_TOP + XP_FRAME_BUTTON_SIZE / 2;
  Mouse("move", closeX, closeY);
  Mouse("click", closeX, closeY);
  const CommandResult& ended = xterm.wait();
  EXPECT_FALSE(ended.timedOut) << "xterm ended when asked to";
  EXPECT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) {
    return s.Share(OnDesktop({frame.x, frame.y, frame.width, kTitleBar}), 0xffd6d6d6) < 0.1;
  })) << "its frame is gone";

  // A window of a client that knows nothing of the protocols.
  XcbClient plain(server_->display());
  ASSERT_TRUE(plain.ok());
  const xcb_window_t w = plain.Window(plain.root(), 300, 200, 150, 100);
  const char name[] = "plain";
  xcb_change_property(plain.c(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
  xcb_map_window(plain.c(), w);
  plain.Sync();
  vmac::Rect plainFrame;
  ASSERT_NE(WaitForFrame(w, &plainFrame), 0u);
  EXPECT_EQ(plainFrame, (vmac::Rect{300, 200, 150, 100 + kTitleBar}));
  ASSERT_TRUE(TitleBarShows(plainFrame, "plain"));
  Mouse("click", plainFrame.x + XP_FRAME_BUTTON_LEFT + 7, plainFrame.y + XP_FRAME_BUTTON_TOP + 7);
  EXPECT_TRUE(Eventually([&] {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(plain.c(), xcb_get_input_focus(plain.c()), nullptr);
    std::free(r);
    return xcb_connection_has_error(plain.c()) != 0;
  })) << "the client was disconnected";
}

// The Window menu lists every window with its shortcut and checks the key
// one; choosing one brings it forward and makes it the key window.
TEST_F(ProductWindowManager, TheWindowMenuListsTheWindowsAndChoosingOneRaisesIt) {
  Run({"xlogo", "-title", "first", "-geometry", "200x200+100+100"});
  const xcb_window_t a = WaitForClient("first");
  ASSERT_NE(a, 0u);
  Run({"xlogo", "-title", "second", "-fg", "red", "-bg", "red", "-geometry",
                                      "200x200+150+150"});
  const xcb_window_t b = WaitForClient("second");
  ASSERT_NE(b, 0u);
  vmac::Rect frameA, frameB;
  const xcb_window_t fa = WaitForFrame(a, &frameA), fb = WaitForFrame(b, &frameB);
  ASSERT_TRUE(fa && fb);

  std::vector<std::string> menus = MenusOnceThey("\"second\" tag=1 key=\"2\" mask=cmd state=on");
  EXPECT_TRUE(Has(menus, "\"first\" tag=0 key=\"1\"")) << "in the order they came";
  EXPECT_TRUE(Has(menus, "\"second\" tag=1 key=\"2\" mask=cmd state=on")) << "the newest is the key window";
  EXPECT_TRUE(Has(Ask({"dump", "dock"}), "\"first\""));
  // Where they overlap the second, red, is in front.
  const vmac::Rect overlap = OnDesktop({160, 200 + kTitleBar, 100, 60});
  const auto redShare = [&](const DesktopSnapshot& s) {
    return s.Share(overlap, [](uint32_t p) { return (p & 0xffffff) == 0xff0000; });
  };
  ASSERT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) { return redShare(s) > 0.9; }));

  Ask({"menu", "Window", "first"});
  EXPECT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) { return redShare(s) < 0.1; })) << "first in front";
  EXPECT_TRUE(Eventually([&] {
    const std::vector<xcb_window_t> stack = x_->Children(x_->root());
    const auto ia = std::find(stack.begin(), stack.end(), fa), ib = std::find(stack.begin(), stack.end(), fb);
    return ia != stack.end() && ib != stack.end() && ia > ib;
  })) << "above in the X stacking order";
  EXPECT_FALSE(MenusOnceThey("\"first\" tag=0 key=\"1\" mask=cmd state=on").empty());
  EXPECT_TRUE(Eventually([&] {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(x_->c(), xcb_get_input_focus(x_->c()), nullptr);
    const bool focused = r && r->focus == a;
    std::free(r);
    return focused;
  })) << "and has the keyboard";
}

// Minimize takes the key window off the screen (iconic to X); choosing it
// in the Window menu, or the client mapping it, brings it back; Zoom
// toggles it between the whole screen and its place.
TEST_F(ProductWindowManager, MinimizeTakesAWindowAwayAndZoomFillsTheScreen) {
  Run({"xlogo", "-geometry", "200x200+120+120"});
  const xcb_window_t logo = WaitForClient("xlogo");
  ASSERT_NE(logo, 0u);
  vmac::Rect frame;
  const xcb_window_t f = WaitForFrame(logo, &frame);
  ASSERT_NE(f, 0u);
  ASSERT_FALSE(MenusOnceThey("\"xlogo\" tag=0 key=\"1\" mask=cmd state=on").empty());
  const vmac::Rect content = OnDesktop({frame.x, frame.y + kTitleBar, 200, 200});
  ASSERT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) { return s.Share(content, kWhite) > 0.6; }));

  Ask({"menu", "Window", "Minimize"});
  EXPECT_TRUE(Eventually([&] { return !Viewable(logo); })) << "off the screen";
  EXPECT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) { return s.Share(content, kWhite) == 0; }));
  const xcb_atom_t wmState = x_->Atom("WM_STATE");
  const auto state = [&] {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(x_->c(), xcb_get_property(x_->c(), 0, logo, wmState, wmState, 0, 2), nullptr);
    uint32_t value = 0;
    if (r && xcb_get_property_value_length(r) >= 4) value = *static_cast<uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return value;
  };
  EXPECT_EQ(state(), 3u) << "iconic";
  EXPECT_TRUE(Has(Ask({"dump", "menus"}), "\"xlogo\" tag=0")) << "still listed";

  Ask({"menu", "Window", "xlogo"});
  EXPECT_TRUE(Eventually([&] { return Viewable(logo); })) << "back on the screen";
  EXPECT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) { return s.Share(content, kWhite) > 0.6; }));
  EXPECT_EQ(state(), 1u) << "normal";

  // The client's own way back: it maps its window again.
  Ask({"menu", "Window", "Minimize"});
  ASSERT_TRUE(Eventually([&] { return !Viewable(logo) && state() == 3u; }));
  ASSERT_EQ(server_->run({"xdotool", "windowmap", std::to_string(logo)}).exitCode(), 0);
  EXPECT_TRUE(Eventually([&] { return Viewable(logo) && state() == 1u; })) << "shown again when it asks";

  // Zoom fills the screen's width below the title bar, and again gives
  // the window back its place.
  Ask({"menu", "Window", "Zoom"});
  vmac::Rect zoomed;
  EXPECT_TRUE(Eventually([&] { return FrameOf(logo, &zoomed) && zoomed.width == x_->screen()->width_in_pixels; }))
      << zoomed.width;
  Ask({"menu", "Window", "Zoom"});
  vmac::Rect back;
  EXPECT_TRUE(Eventually([&] { return FrameOf(logo, &back) && back == frame; }))
      << back.x << "," << back.y << " " << back.width << "x" << back.height;
}

// The stock toolkits' windows get titled frames too.
constexpr char kQtWindow[] = R"(import sys
from PyQt5.QtWidgets import QApplication, QLabel
app = QApplication(sys.argv)
label = QLabel("a Qt window")
label.setWindowTitle("HW Qt window")
label.setGeometry(420, 300, 300, 160)
label.show()
sys.exit(app.exec_())
)";

TEST_F(ProductWindowManager, QtAndGtkWindowsGetTitledFrames) {
  const std::string script = dir_.path() + "/qt_window.py";
  std::ofstream(script) << kQtWindow;
  Run({"/usr/bin/python3", script}, {"QT_QPA_PLATFORM=xcb", "QT_ACCESSIBILITY=0", "XDG_RUNTIME_DIR=" + dir_.path()});
  const xcb_window_t qt = WaitForClient("HW Qt window");
  ASSERT_NE(qt, 0u);
  vmac::Rect qtFrame;
  ASSERT_NE(WaitForFrame(qt, &qtFrame), 0u);
  EXPECT_TRUE(TitleBarShows(qtFrame, "HW Qt window"));

  Run({"gtk3-demo"}, {"GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "XDG_RUNTIME_DIR=" + dir_.path()});
  // Found by its class; its title is the demo's own.
  std::string window;
  ASSERT_TRUE(Eventually([&] {
    const CommandResult r = server_->run({"xdotool", "search", "--onlyvisible", "--class", "gtk3-demo"});
    window = r.exitCode() == 0 ? r.out.substr(0, r.out.find('\n')) : "";
    return !window.empty();
  }));
  const xcb_window_t gtk = static_cast<xcb_window_t>(std::stoul(window));
  vmac::Rect gtkFrame;
  ASSERT_NE(WaitForFrame(gtk, &gtkFrame), 0u);
  const CommandResult name = server_->run({"xdotool", "getwindowname", window});
  ASSERT_EQ(name.exitCode(), 0);
  const std::string title = name.out.substr(0, name.out.find('\n'));
  ASSERT_FALSE(title.empty());
  EXPECT_TRUE(TitleBarShows(gtkFrame, title)) << title;
}

// Clients that go while their windows are being taken in, or right after,
// leave no frame behind, and the manager carries on.
TEST_F(ProductWindowManager, ClientsThatVanishAtAnyMomentLeaveNoFramesBehind) {
  for (int i = 0; i < 24; i++) {
    XcbClient brief(server_->display());
    ASSERT_TRUE(brief.ok());
    const xcb_window_t w = brief.Window(brief.root(), 40 + i, 40 + i, 120, 80);
    const std::string title = "brief " + std::to_string(i);
    xcb_change_property(brief.c(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_map_window(brief.c(), w);
    if (i % 3 == 1) xcb_destroy_window(brief.c(), w);  // destroyed as it maps
    if (i % 3 == 2) brief.Sync();                       // gone once it is known
    xcb_flush(brief.c());
    brief.Close();  // the connection ends, and its windows with it
  }
  // Every frame goes with its client: nothing of the brief ones is left
  // on the root but what the server had before.
  EXPECT_TRUE(Eventually([&] {
    for (xcb_window_t child : x_->Children(x_->root())) {
      auto a = x_->Attributes(child);
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) return false;
    }
    return true;
  })) << "no frame left on the screen";
  EXPECT_TRUE(Eventually([&] { return !Has(Ask({"dump", "menus"}), "\"brief "); })) << "nor in the Window menu";

  Run({"xlogo", "-geometry", "200x200+100+100"});
  const xcb_window_t logo = WaitForClient("xlogo");
  ASSERT_NE(logo, 0u);
  vmac::Rect frame;
  ASSERT_NE(WaitForFrame(logo, &frame), 0u) << "the manager still manages\n" << server_->serverOutput();
  EXPECT_TRUE(TitleBarShows(frame, "xlogo"));
}

// A client of the test's own that says what the conventions let it say.
class ConventionalClient {
 public:
  explicit ConventionalClient(int display) : x_(display) {}
  bool ok() const { return x_.ok(); }
  XcbClient& x() { return x_; }

  xcb_window_t Window(const std::string& title, int x, int y, int w, int h, uint32_t pixel = 0xffffff) {
    const xcb_window_t window = x_.Window(x_.root(), x, y, w, h, 0, XCB_CW_BACK_PIXEL, {pixel});
    Text(window, XCB_ATOM_WM_NAME, title);
    return window;
  }
  void Text(xcb_window_t window, xcb_atom_t property, const std::string& text) {
    xcb_change_property(x_.c(), XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(text.size()), text.data());
  }
  void Words(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::vector<uint32_t>& words) {
    xcb_change_property(x_.c(), XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<uint32_t>(words.size()), words.data());
  }
  // Position hints: the client asks for its place (or says nothing).
  void AskedPosition(xcb_window_t window) {
    std::vector<uint32_t> hints(18, 0);
    hints[0] = 1;  // USPosition
    Words(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints);
  }
  void Map(xcb_window_t window) {
    xcb_map_window(x_.c(), window);
    x_.Sync();
  }

 private:
  XcbClient x_;
};

// Where new windows go, who gets the keys, transients and levels.
TEST_F(ProductWindowManager, PlacesFocusesAndStacksWindowsByTheConventions) {
  ConventionalClient client(server_->display());
  ASSERT_TRUE(client.ok());
  XcbClient& cx = client.x();

  // Two windows that ask for no place: not in the corner under the menu
  // bar, each down and right of the one before.
  const xcb_window_t first = client.Window("unplaced 1", 0, 0, 160, 100);
  client.Map(first);
  const xcb_window_t second = client.Window("unplaced 2", 0, 0, 160, 100);
  client.Map(second);
  vmac::Rect f1, f2;
  ASSERT_NE(WaitForFrame(first, &f1), 0u);
  ASSERT_NE(WaitForFrame(second, &f2), 0u);
  EXPECT_NE((vmac::Rect{f1.x, f1.y, 0, 0}), (vmac::Rect{0, 0, 0, 0})) << "placed by the manager";
  EXPECT_GT(f2.x, f1.x);
  EXPECT_GT(f2.y, f1.y);

  // The input model: a window that takes no input but the focus protocol
  // is told to take the focus, and the manager leaves the focus alone; a
  // window that takes input gets it.
  const xcb_atom_t protocols = cx.Atom("WM_PROTOCOLS"), takeFocus = cx.Atom("WM_TAKE_FOCUS");
  const xcb_window_t noInput = client.Window("no input", 500, 40, 120, 80);
  client.AskedPosition(noInput);
  client.Words(noInput, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, {1, 0, 0, 0, 0, 0, 0, 0, 0});
  client.Words(noInput, protocols, XCB_ATOM_ATOM, {takeFocus});
  client.Map(noInput);
  bool told = false;
  EXPECT_TRUE(Eventually([&] {
    for (const auto& e : cx.Events(XCB_CLIENT_MESSAGE)) {
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
      told = told || (m->window == noInput && m->type == protocols && m->data.data32[0] == takeFocus);
    }
    return told;
  })) << "asked to take the focus";
  const auto focus = [&] {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(cx.c(), xcb_get_input_focus(cx.c()), nullptr);
    const xcb_window_t w = r ? r->focus : 0;
    std::free(r);
    return w;
  };
  EXPECT_NE(focus(), noInput) << "the manager does not set the focus on a window that takes no input";
  const xcb_window_t input = client.Window("input", 700, 40, 120, 80);
  client.AskedPosition(input);
  client.Map(input);
  EXPECT_TRUE(Eventually([&] { return focus() == input; })) << "a new window that takes input gets the keys";

  // A transient that asks for no place is centred over its owner and stays
  // above it when the owner comes forward.
  const xcb_window_t owner = client.Window("owner", 300, 300, 200, 150);
  client.AskedPosition(owner);
  client.Map(owner);
  vmac::Rect ownerFrame;
  const xcb_window_t ownerFrameWindow = WaitForFrame(owner, &ownerFrame);
  ASSERT_NE(ownerFrameWindow, 0u);
  const xcb_window_t dialog = client.Window("dialog", 0, 0, 100, 60);
  client.Words(dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {owner});
  client.Map(dialog);
  vmac::Rect dialogFrame;
  const xcb_window_t dialogFrameWindow = WaitForFrame(dialog, &dialogFrame);
  ASSERT_NE(dialogFrameWindow, 0u);
  EXPECT_EQ(dialogFrame.x, ownerFrame.x + (ownerFrame.width - dialogFrame.width) / 2);
  EXPECT_EQ(dialogFrame.y, ownerFrame.y + (ownerFrame.height - dialogFrame.height) / 2);
  const auto above = [&](xcb_window_t upper, xcb_window_t lower) {
    const std::vector<xcb_window_t> stack = cx.Children(cx.root());
    const auto u = std::find(stack.begin(), stack.end(), upper), l = std::find(stack.begin(), stack.end(), lower);
    return u != stack.end() && l != stack.end() && u > l;
  };
  ASSERT_FALSE(MenusOnceThey("\"owner\"").empty());
  Ask({"menu", "Window", "owner"});
  EXPECT_TRUE(Eventually([&] { return focus() == owner; })) << "the owner is the key window";
  EXPECT_TRUE(above(dialogFrameWindow, ownerFrameWindow)) << "and its transient stays above it";

  // A window that asks to stay above the others stays in front on the
  // desktop even when a normal window is brought forward.
  const xcb_window_t floating = client.Window("floating", 600, 300, 150, 150, 0xff0000);
  client.AskedPosition(floating);
  client.Words(floating, cx.Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, {cx.Atom("_NET_WM_STATE_ABOVE")});
  client.Map(floating);
  const xcb_window_t normal = client.Window("normal", 650, 350, 150, 150, 0x0000ff);
  client.AskedPosition(normal);
  client.Map(normal);
  ASSERT_NE(WaitForFrame(floating, nullptr), 0u);
  ASSERT_NE(WaitForFrame(normal, nullptr), 0u);
  ASSERT_FALSE(MenusOnceThey("\"normal\" tag=").empty());
  Ask({"menu", "Window", "normal"});
  EXPECT_TRUE(Eventually([&] { return focus() == normal; }));
  const vmac::Rect overlap = OnDesktop({660, 400, 80, 60});
  EXPECT_TRUE(DesktopComesTo([&](const DesktopSnapshot& s) {
    return s.Share(overlap, [](uint32_t p) { return (p & 0xffffff) == 0xff0000; }) > 0.9;
  })) << "the floating window in front where they overlap";
}

}  // namespace
}  // namespace hwtest
