// The product as a person meets it: the program starts as the application,
// with the X server on a thread of its own, and is driven through the
// control port as the Finder and a person's hands would drive it; stock X
// clients show their windows as frames on the desktop and get the keys and
// clicks given to the application.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/control_port.h"
#include "proto/xproto.h"
#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/rawclient.h"
#include "support/processes.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";

class Application : public testing::Test {
 protected:
  // The application with a private home, its control port and the
  // desktop's picture socket in a 0700 folder of the test's own.
  ServerOptions Options(std::vector<std::string> args = {}) {
    return ProductServerOptions(kPreset, dir_.path(), std::move(args));
  }
  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }
  std::string State() {
    std::string all;
    for (const std::string& line : Ask({"dump", "state", "xserver"})) all += line + "\n";
    return all;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // The server takes its socket before it tells the application it has
  // started: waits for the application to know (a safety limit).
  bool Started() { return AwaitProductServerStarted(control()); }

  // Quit through the control port: the program ends with status 0.
  void QuitAndExpectACleanExit(ServerHarness& server) {
    Ask({"quit"});
    ASSERT_TRUE(Ends(server)) << server.serverOutput();
    EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  }

  // Waits until the server process has ended (a safety limit, not a timing).
  static bool Ends(ServerHarness& server) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.running() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return !server.running();
  }

  // Waits until a top-level window of that name is mapped; its root
  // geometry "WxH+X+Y" from xwininfo, or "" when it never came (a safety
  // limit). *id gets the window.
  static std::string WaitForWindow(const ServerHarness& server, const std::string& name, uint32_t* id = nullptr) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      const CommandResult r = server.run({"xwininfo", "-name", name});
      if (r.exitCode() == 0 && r.out.find("IsViewable") != std::string::npos) {
        const auto window = r.out.find("Window id: ");
        if (id) *id = window == std::string::npos ? 0 : std::stoul(r.out.substr(window + 11), nullptr, 16);
        const auto at = r.out.find("-geometry ");
        return at == std::string::npos ? "?" : r.out.substr(at + 10, r.out.find('\n', at) - at - 10);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return "";
  }

  // Waits until the desktop's picture passes `shows` (a safety limit).
  bool DesktopComesTo(const std::function<bool(const DesktopSnapshot&)>& shows) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    DesktopSnapshot shot;
    do {
      if (shot.Take(dir_.path() + "/desktop", kPreset) && shows(shot)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return false;
  }

  // Whether the X server's keys go to the top-level window: the focus is in
  // it, or follows the pointer, which is in it.
  static bool KeysGoTo(const ServerHarness& server, uint32_t window) {
    RawClient c;
    SetupInfo setup;
    if (!c.connectDisplay(server.display()) || !c.handshake(&setup) || setup.roots.empty()) return false;
    const uint32_t root = setup.roots[0].root;
    const auto ask = [&c](const Request& r) { return c.readReplyOrError(static_cast<uint16_t>(c.send(r))); };
    const Packet focus = ask(c.request(X_GetInputFocus));
    if (!focus.isReply()) return false;
    uint32_t w = focus.card32(8);
    if (w == PointerRoot) {
      const Packet pointer = ask(c.request(X_QueryPointer).put32(root));
      if (!pointer.isReply()) return false;
      w = pointer.card32(12);  // the top-level it is in
    }
    // The focus may be a window inside the top-level.
    for (int depth = 0; depth < 64 && w != 0 && w != root; depth++) {
      if (w == window) return true;
      const Packet tree = ask(c.request(X_QueryTree).put32(w));
      if (!tree.isReply()) return false;
      w = tree.card32(12);  // its parent
    }
    return false;
  }

  // Waits until the top-level window of that name is viewable (or, with
  // `viewable` false, mapped but not viewable: its frame is hidden). A
  // safety limit.
  static bool WaitForWindowState(const ServerHarness& server, const std::string& name, bool viewable) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      const CommandResult r = server.run({"xwininfo", "-name", name});
      if (r.exitCode() == 0 && (r.out.find("IsViewable") != std::string::npos) == viewable) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return false;
  }

  // Waits until the window manager has framed the window (its parent is no
  // longer the root; a safety limit): from then on it hears the
  // application's Hide and Show, since it asks for them before it frames
  // any window.
  static bool InAFrame(const ServerHarness& server, uint32_t window) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", window);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      const CommandResult r = server.run({"xwininfo", "-tree", "-id", id});
      const size_t at = r.out.find("Parent window id:");
      if (r.exitCode() == 0 && at != std::string::npos &&
          r.out.substr(at, r.out.find('\n', at) - at).find("(the root window)") == std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return false;
  }

  // Waits until X's keys go to the top-level window (a safety limit).
  static bool KeysComeTo(const ServerHarness& server, uint32_t window) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      if (KeysGoTo(server, window)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } while (std::chrono::steady_clock::now() < limit);
    return false;
  }

  // A click at the desktop point (x, y) on the frame of the top-level
  // window, once it can land there, after which X is the active
  // application and its keys go to the window. The frame of a window that
  // X shows as viewable goes on the desktop at the server's next flush;
  // until then a click there is the desktop's, and X never hears of it.
  // `frame` is the area it covers on the desktop.
  testing::AssertionResult ClickIntoWindow(const ServerHarness& server, uint32_t window, vmac::Rect frame, int x,
                                           int y) {
    if (!DesktopComesTo([&](const DesktopSnapshot& s) { return s.Share(frame, vmac::kDesktopBackground) == 0; }))
      return testing::AssertionFailure() << "the window's frame never covered its place on the desktop";
    const vmac::Rect display = PresetDisplays(kPreset).at(0);
    // The control port counts upwards from the main display's bottom.
    Ask({"mouse", "click", std::to_string(x), std::to_string(display.y + display.height - y)});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool active = false, keys = false;
    do {
      active = active || Has(Ask({"dump", "state", "xserver"}), "x11active 1");
      keys = active && KeysGoTo(server, window);
      if (keys) return testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } while (std::chrono::steady_clock::now() < limit);
    return testing::AssertionFailure() << (active ? "X's keys never went to the window" : "X never became active")
                                       << "\n" << State();
  }

  conn_test::TempDir dir_;
};

TEST_F(Application, RunsTheServerOnItsThreadAndQuitsThroughTheApplicationMenu) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  const std::vector<std::string> menus = Ask({"dump", "menus"});
  EXPECT_TRUE(Has(menus, "\"Window\"")) << "the product's main menu";
  EXPECT_TRUE(Has(menus, "\"Quit Quillet Pro\""));
  // No start-up script runs here and clients may be started: nothing to ask.
  Ask({"menu", "Quillet Pro", "Quit Quillet Pro"});
  ASSERT_TRUE(Ends(server)) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

// Help > License opens the product's license text with the desktop's
// application for it: the item is enabled, and what it opens is the
// bundle's license file.
TEST_F(Application, HelpLicenseOpensTheProductsLicenseText) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  EXPECT_TRUE(Has(Ask({"dump", "menus"}), "  \"License\" tag=0 key=\"\" state=off enabled")) << State();
  Ask({"menu", "Help", "License"});
  const std::vector<std::string> opened = Ask({"dump", "state", "workspace"});
  ASSERT_EQ(opened.size(), 1u) << testing::PrintToString(opened);
  const std::string suffix = "/Contents/SharedSupport/quillet/license.txt";
  ASSERT_GT(opened[0].size(), suffix.size());
  EXPECT_EQ(opened[0].substr(opened[0].size() - suffix.size()), suffix);
  std::ifstream license(opened[0].substr(7));
  std::string first;
  EXPECT_TRUE(std::getline(license, first) && first == "Quillet Pro") << opened[0];
  QuitAndExpectACleanExit(server);
}

// Other programs of the product ask the helper service whether X is up and
// for the environment that reaches it.
TEST_F(Application, TheHelperServiceAnswersOnceTheServerHasStartedWithTheXConnectionsEnvironment) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  const std::string helper = std::string(HW_BINARY_DIR) + "/hwhelper";
  // The tool finds the service of the display it is given.
  CommandOptions onDisplay;
  onDisplay.env = {"DISPLAY=:" + std::to_string(server.display())};
  CommandResult ready;
  for (int i = 0; i < 200; i++) {  // a safety limit: the clients start after the state changes
    ready = RunCommand({helper, "isServerReady"}, onDisplay);
    if (ready.out == "YES\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(ready.out, "YES\n") << ready.describe() << ready.err;
  const CommandResult env = RunCommand({helper, "getEnvironmentForXConnection"}, onDisplay);
  EXPECT_EQ(env.exitCode(), 0) << env.err;
  EXPECT_NE(env.out.find("DISPLAY=:" + std::to_string(server.display()) + "\n"), std::string::npos) << env.out;
  EXPECT_NE(env.out.find("HW_ROOT=/"), std::string::npos) << env.out;
  // The bottle folder is the product's preference, its default in the home.
  EXPECT_NE(env.out.find("HW_BOTTLE_PATH=" + dir_.path() + "/Library/Application Support/Quillet Pro/Bottles\n"),
            std::string::npos)
      << env.out;
  Ask({"menu", "Quillet Pro", "Quit Quillet Pro"});
  ASSERT_TRUE(Ends(server)) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

// The system's proxy settings, as the preferences write them.
void WriteProxies(const std::string& home, const std::string& host, int port) {
  const std::string folder = home + "/Library/Preferences/SystemConfiguration";
  ASSERT_EQ(RunCommand({"mkdir", "-p", folder}).exitCode(), 0);
  const std::string temporary = folder + "/.proxies.plist.new";
  std::ofstream(temporary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           << "<key>HTTPEnable</key><integer>1</integer>\n<key>HTTPProxy</key><string>" << host
                           << "</string>\n<key>HTTPPort</key><integer>" << port << "</integer>\n</dict>\n</plist>\n";
  ASSERT_EQ(rename(temporary.c_str(), (folder + "/proxies.plist").c_str()), 0);
}

// A proxy changed in the system's settings while the product runs is the
// http_proxy of what it launches next: the environment the helper service
// hands out follows the file.
TEST_F(Application, AProxyChangedWhileRunningIsTheEnvironmentsHttpProxy) {
  WriteProxies(dir_.path(), "first.lan", 8080);
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  const std::string helper = std::string(HW_BINARY_DIR) + "/hwhelper";
  CommandOptions onDisplay;
  onDisplay.env = {"DISPLAY=:" + std::to_string(server.display())};
  // The environment's http_proxy comes to be this (a safety limit).
  const auto comesTo = [&](const std::string& line) {
    CommandResult env;
    for (int i = 0; i < 400; i++) {
      env = RunCommand({helper, "getEnvironmentForXConnection"}, onDisplay);
      if (env.out.find("\n" + line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << env.describe() << env.out << env.err;
    return false;
  };
  EXPECT_TRUE(comesTo("http_proxy=http://first.lan:8080/")) << "the settings at launch";
  WriteProxies(dir_.path(), "second.lan", 3128);
  EXPECT_TRUE(comesTo("http_proxy=http://second.lan:3128/")) << "the settings after the change";
  QuitAndExpectACleanExit(server);
}

pid_t RecordedPid(const std::vector<std::string>& record, const std::string& key) {
  for (const std::string& line : record)
    if (line.rfind(key + " ", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(key.size() + 1)));
  return 0;
}

// Quitting shuts the bottles down, never asks, and ends the X tree's
// window manager even when it ignores the interrupt: its process group is
// killed after the grace period, and the program still exits 0.
TEST_F(Application, AQuitShutsTheBottlesDownAndEndsAWindowManagerThatIgnoresTheInterrupt) {
  const std::string records = dir_.path() + "/clients", bottles = dir_.path() + "/bottles";
  ASSERT_EQ(mkdir(records.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(bottles.c_str(), 0700), 0);
  ServerOptions options = Options();
  options.env.push_back("HW_BOTTLE_PATH=" + bottles);
  options.env.push_back("HW_LOG=1");
  options.env.push_back("HW_X11_CLIENT_RECORD=" + records);
  options.env.push_back("HW_X11_CLIENT_STUBBORN=quartz-wm");
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();

  const std::vector<std::string> wm = ClientRecord(records + "/quartz-wm");
  const std::vector<std::string> proxy = ClientRecord(records + "/xpbproxy");
  ASSERT_FALSE(wm.empty() || proxy.empty()) << "both clients of the X tree started";
  const std::string display = "env DISPLAY=:" + std::to_string(server.display());
  for (const auto* record : {&wm, &proxy}) {
    EXPECT_TRUE(Has(*record, display)) << "started with the server's display";
    EXPECT_TRUE(Has(*record, "env X11_PREFS_DOMAIN=com.quillet.QuilletPro"));
    EXPECT_TRUE(Has(*record, "nullstdin 1"));
    EXPECT_TRUE(Has(*record, "connected 1"));
  }
  const pid_t wmPid = RecordedPid(wm, "pid"), wmChild = RecordedPid(wm, "child");
  ASSERT_GT(wmPid, 0);
  ASSERT_GT(wmChild, 0);

  QuitAndExpectACleanExit(server);
  EXPECT_NE(server.serverOutput().find("Shutting down all bottles."), std::string::npos) << server.serverOutput();
  EXPECT_EQ(server.serverOutput().find("Quit X server?"), std::string::npos);
  EXPECT_TRUE(Gone(wmPid)) << "the window manager";
  EXPECT_TRUE(Gone(wmChild)) << "and what it started in its process group";
}

TEST_F(Application, AnXClientsWindowIsAFrameAndGetsTheApplicationsKeysAndClicks) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  const vmac::Rect screen = PresetScreens(kPreset).at(0);
  const vmac::Rect display = PresetDisplays(kPreset).at(0);

  // xlogo: white with a black X, where it asked to be.
  CommandOptions slow;
  slow.timeoutMs = 60000;
  BackgroundCommand xlogo(server, {"xlogo", "-geometry", "200x200+100+100"}, slow);
  ASSERT_EQ(WaitForWindow(server, "xlogo"), "200x200+100+100");
  // Whether the desktop's picture comes to show xlogo's frame, or not to
  // (a safety limit).
  const auto comesTo = [&](bool shown) {
    return DesktopComesTo([&](const DesktopSnapshot& shot) {
      return (shot.Share({screen.x + 100, screen.y + 100, 200, 200}, 0xffffffff) > 0.4) == shown;
    });
  };
  EXPECT_TRUE(comesTo(true)) << "xlogo's frame on the desktop";
  // Hiding the application hides the X windows' frames; showing it shows them.
  Ask({"hide"});
  EXPECT_TRUE(comesTo(false)) << "hidden with the application";
  Ask({"unhide"});
  EXPECT_TRUE(comesTo(true)) << "shown with the application";

  // xev: the pointer moved over it, a click and then a key given to the
  // application reach it (the click makes its frame key, and X takes the
  // keyboard). The control port counts upwards from the main display's
  // bottom.
  CommandOptions watch;
  watch.timeoutMs = 60000;
  watch.stopAfter = {"ButtonPress event", "button 1,", "KeyPress event", "keysym 0x61, a"};
  BackgroundCommand xev(server, {"xev", "-geometry", "200x200+400+200", "-event", "keyboard", "-event", "button"},
                        watch);
  uint32_t window = 0;
  ASSERT_NE(WaitForWindow(server, "Event Tester", &window), "");
  const int x = screen.x + 500, yDown = screen.y + 300;
  const std::string up = std::to_string(display.y + display.height - yDown);
  Ask({"mouse", "move", std::to_string(x), up});
  ASSERT_TRUE(ClickIntoWindow(server, window, {screen.x + 400, screen.y + 200, 200, 200}, x, yDown));
  Ask({"key", "0", "0", "a"});  // the "a" key of the US layout
  const CommandResult& seen = xev.wait();
  EXPECT_TRUE(HasInOrder(seen.out, watch.stopAfter)) << seen.out;
  EXPECT_NE(seen.out.find("root:(500,300)"), std::string::npos) << "where the pointer was put: " << seen.out;

  QuitAndExpectACleanExit(server);
}

// The keyboard as a person meets it in an X client: after Hide and Unhide
// keys still reach the client that had them, with no click; and a key
// given with modifier flags that are not held goes with them, the
// modifier's own press first, so mixed case types as it reads.
TEST_F(Application, KeysReachTheFocusedClientAfterHideAndUnhideAndModifierFlagsGoWithThem) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  const vmac::Rect screen = PresetScreens(kPreset).at(0);
  CommandOptions watch;
  watch.timeoutMs = 60000;
  watch.stopAfter = {"keysym 0x61, a", "Shift_L", "keysym 0x48, H", "keysym 0x69, i"};
  BackgroundCommand xev(server, {"xev", "-geometry", "200x200+400+200", "-event", "keyboard"}, watch);
  uint32_t window = 0;
  ASSERT_NE(WaitForWindow(server, "Event Tester", &window), "");
  ASSERT_TRUE(ClickIntoWindow(server, window, {screen.x + 400, screen.y + 200, 200, 200}, screen.x + 500, screen.y + 300));
  // The pointer leaves for the empty desktop, so the keys can follow only
  // the focus, not the pointer.
  const vmac::Rect display = PresetDisplays(kPreset).at(0);
  Ask({"mouse", "move", std::to_string(screen.x + 100), std::to_string(display.y + display.height - (screen.y + 600))});
  ASSERT_TRUE(InAFrame(server, window)) << "the window manager never framed the window\n" << State();
  Ask({"hide"});
  EXPECT_TRUE(Has(Ask({"dump", "state", "xserver"}), "x11active 0")) << "hidden, X has no keys";
  // Its frame goes with the application: the window manager has done the
  // hiding before it is asked to show it again.
  ASSERT_TRUE(WaitForWindowState(server, "Event Tester", false)) << State();
  Ask({"unhide"});
  // Back with no click: the placeholder that kept the key status while
  // hidden becomes key again, X takes the keyboard, and the window manager
  // gives the window that had X's focus the focus back once its frame is
  // shown again.
  EXPECT_TRUE(Has(Ask({"dump", "state", "xserver"}), "x11active 1")) << State();
  ASSERT_TRUE(KeysComeTo(server, window)) << "X's keys never went back to the window\n" << State();
  Ask({"key", "0", "0", "a"});
  Ask({"key", "4", std::to_string(0x20002), "H"});  // left Shift with the key
  Ask({"key", "34", "0", "i"});
  const CommandResult& seen = xev.wait();
  // "Hi" as typed: Shift goes down, H with it, H and Shift come up, then i
  // with nothing held.
  EXPECT_TRUE(HasInOrder(seen.out, {"KeyPress event", "state 0x0, keycode 38 (keysym 0x61, a)",
                                    "KeyPress event", "state 0x0, keycode 50 (keysym 0xffe1, Shift_L)",
                                    "KeyPress event", "state 0x1, keycode 43 (keysym 0x48, H)",
                                    "KeyRelease event", "state 0x1, keycode 43 (keysym 0x48, H)",
                                    "KeyRelease event", "state 0x1, keycode 50 (keysym 0xffe1, Shift_L)",
                                    "KeyPress event", "state 0x0, keycode 31 (keysym 0x69, i)"}))
      << "xev (" << seen.describe() << ") printed:\n" << seen.out << "\nand on its error output:\n" << seen.err
      << "\n" << server.serverOutput();
  QuitAndExpectACleanExit(server);
}

// Copy from the Edit menu with Command held reaches the focused X client
// as Control-C: Command let go and pressed again, everything let go,
// Control and C pressed, C and Control let go, and Command back at the end.
TEST_F(Application, CopyWithCommandHeldSendsControlCToTheFocusedClient) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  const vmac::Rect screen = PresetScreens(kPreset).at(0);
  CommandOptions watch;
  watch.timeoutMs = 60000;
  watch.stopAfter = {"keysym 0x63, c", "keysym 0x63, c", "Control_L"};
  BackgroundCommand xev(server, {"xev", "-geometry", "200x200+400+200", "-event", "keyboard"}, watch);
  uint32_t window = 0;
  ASSERT_NE(WaitForWindow(server, "Event Tester", &window), "");
  ASSERT_TRUE(ClickIntoWindow(server, window, {screen.x + 400, screen.y + 200, 200, 200}, screen.x + 500, screen.y + 300));
  Ask({"flags", std::to_string(0x100008)});  // left Command down
  Ask({"menu", "Edit", "Copy"});
  const CommandResult& seen = xev.wait();
  // Command is Meta_L in the X keymap; the Command press by "flags" comes first.
  EXPECT_TRUE(HasInOrder(seen.out, {"KeyPress event", "Meta_L", "KeyRelease event", "Meta_L", "KeyPress event",
                                    "Meta_L", "KeyRelease event", "Meta_L", "KeyPress event", "Control_L",
                                    "KeyPress event", "state 0x4, keycode 54 (keysym 0x63, c)", "KeyRelease event",
                                    "state 0x4, keycode 54 (keysym 0x63, c)", "KeyRelease event", "Control_L"}))
      << seen.out << server.serverOutput();
  QuitAndExpectACleanExit(server);
}

// A Qt line edit that takes the focus and whose text is all selected, even
// after the click that gives the application its keys: Control-C copies
// it to the clipboard, and xclip, another X client, reads the clipboard
// back while the line edit still owns it; what xclip printed is the
// script's output.
constexpr const char kQtCopy[] = R"(import sys
from PyQt5.QtCore import QProcess
from PyQt5.QtWidgets import QApplication, QLineEdit
class Edit(QLineEdit):
    def mouseReleaseEvent(self, event):
        super().mouseReleaseEvent(event)
        self.selectAll()
app = QApplication(sys.argv)
edit = Edit("copied with Command held")
edit.setWindowTitle("HW copy")
edit.setGeometry(400, 200, 200, 200)
edit.selectAll()
reader = QProcess()
def read_back():
    if reader.state() == QProcess.NotRunning:
        reader.start("xclip", ["-o", "-selection", "clipboard"])
def done(code, status):
    print("xclip read [%s]" % bytes(reader.readAllStandardOutput()).decode(), flush=True)
    app.quit()
reader.finished.connect(done)
app.clipboard().dataChanged.connect(read_back)
edit.show()
edit.activateWindow()  # no window manager gives it the focus
sys.exit(app.exec_())
)";

// Copy with Command held, given to a stock toolkit: the clipboard an X
// client reads holds what the focused client copied.
TEST_F(Application, CopyWithCommandHeldCopiesTheFocusedClientsSelection) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  const vmac::Rect screen = PresetScreens(kPreset).at(0);
  const std::string script = dir_.path() + "/hw_copy.py";
  std::ofstream(script) << kQtCopy;
  CommandOptions watch;
  watch.timeoutMs = 60000;
  watch.stopAfter = {"xclip read ["};
  watch.env = {"QT_QPA_PLATFORM=xcb", "QT_ACCESSIBILITY=0", "XDG_RUNTIME_DIR=" + dir_.path()};
  BackgroundCommand qt(server, {"/usr/bin/python3", script}, watch);
  uint32_t window = 0;
  ASSERT_NE(WaitForWindow(server, "HW copy", &window), "");
  ASSERT_TRUE(ClickIntoWindow(server, window, {screen.x + 400, screen.y + 200, 200, 200}, screen.x + 500, screen.y + 300));
  Ask({"flags", std::to_string(0x100008)});  // left Command down
  Ask({"menu", "Edit", "Copy"});
  const CommandResult& seen = qt.wait();
  EXPECT_NE(seen.out.find("xclip read [copied with Command held]"), std::string::npos) << seen.describe() << seen.out
                                                                                        << seen.err;
  QuitAndExpectACleanExit(server);
}

// A window manager of the test's own speaks Apple-WM: the windows it lists
// are items of the Window and Dock menus, and choosing one, or a window
// command, comes back to it as a controller notification.
TEST_F(Application, TheWindowMenuListsAWindowManagersWindowsAndTellsItTheChoice) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started()) << State();
  RawClient wm;
  SetupInfo setup;
  ASSERT_TRUE(wm.connectDisplay(server.display()) && wm.handshake(&setup));
  const auto ask = [&wm](const Request& r) { return wm.readReplyOrError(static_cast<uint16_t>(wm.send(r))); };
  const Packet ext = ask(wm.request(X_QueryExtension).put16(8).put16(0).putString("Apple-WM").pad());
  ASSERT_TRUE(ext.isReply() && ext.card8(8) == 1) << "Apple-WM is there";
  const uint8_t major = ext.card8(9), notify = ext.card8(10);  // its first event: controller notify
  enum : uint8_t { SelectInput = 6, SetWindowMenuCheck = 7, SetWindowMenu = 11 };
  ASSERT_EQ(wm.errorOf(wm.request(major, SelectInput).put32(1).encode()), Success);  // controller notifications
  // Two windows: "xlogo" with shortcut 1, "xterm" without; the second checked.
  ASSERT_EQ(wm.errorOf(wm.request(major, SetWindowMenu).put16(2).put16(0).put8(1).putString("xlogo").put8(0)
                           .put8(0).putString("xterm").put8(0).pad().encode()),
            Success);
  ASSERT_EQ(wm.errorOf(wm.request(major, SetWindowMenuCheck).put32(1).encode()), Success);

  std::vector<std::string> menus;
  for (int i = 0; i < 200 && !(Has(menus, "\"xterm\" tag=1") && Has(menus, "state=on")); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    menus = Ask({"dump", "menus"});
  }
  EXPECT_TRUE(Has(menus, "\"xlogo\" tag=0 key=\"1\"")) << "after the window separator, with its shortcut";
  EXPECT_TRUE(Has(menus, "\"xterm\" tag=1 key=\"\" state=on enabled")) << "the checked one, no shortcut";
  EXPECT_TRUE(Has(Ask({"dump", "dock"}), "\"xlogo\"")) << "and in the Dock menu";

  // The notifications the window manager gets: (kind, argument).
  const auto notified = [&](uint8_t kind, uint32_t argument) {
    for (int i = 0; i < 200; i++) {
      std::vector<Packet> events;
      if (wm.errorOf(wm.request(X_GetInputFocus).encode(), nullptr, 1, &events) != Success) return false;
      for (const Packet& e : events)
        if (e.type() == notify && e.data1() == kind && (kind != 9 || e.card32(12) == argument)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  };
  Ask({"menu", "Window", "xterm"});
  EXPECT_TRUE(notified(9, 1)) << "the item's index";
  Ask({"menu", "Window", "Minimize"});
  EXPECT_TRUE(notified(0, 0)) << "minimize";
  Ask({"menu", "Window", "Bring All to Front"});
  EXPECT_TRUE(notified(3, 0)) << "bring all to front";

  QuitAndExpectACleanExit(server);
}

}  // namespace
}  // namespace hwtest
