// The product's delegate: its defaults over the server's, the window
// library check with its alert, the clipboard commands as Control keys to
// X, and the window manager's end at quit, killed with its process group
// when it ignores the interrupt.
#include "application/hw_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/xplugin/library_path.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinAuthority.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "support/conn_harness.h"
#include "support/processes.h"

namespace hw {
namespace {

using hwtest::Gone;

// The delegate with the bundle's X tree of the build, recording what it
// would post to the X server.
class TestHWServer : public HWServer {
 public:
  void postToServer(const xEvent& event) override { posted.push_back(event); }
  std::string x11Root() const override { return HW_BINARY_DIR "/Hearthway.app/Contents/SharedSupport/X11"; }
  std::vector<xEvent> posted;
};

class HWServerTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    platform::RunLoop::setMainThread();
    platform::Application::resetSharedForTest();
    platform::clearModalResponses();
    platform::clearShownModals();
    server = platform::makeRef<TestHWServer>();
  }
  void TearDown() override {
    server = nullptr;
    platform::Application::resetSharedForTest();
    platform::clearModalResponses();
  }
  platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

  conn_test::TempDir home_;
  platform::Ref<TestHWServer> server;
};

TEST_F(HWServerTest, TheProductsDefaultsWinOverTheServersAndTheUsersOverBoth) {
  struct Case {
    const char* key;
    platform::Value value;
  };
  const Case cases[] = {
      {"Display", platform::Value(2)},           {"FakeButtons", platform::Value("NO")},
      {"Button2Mask", platform::Value(0x140000)}, {"Button3Mask", platform::Value(0x40000)},
      {"ShowModePickWindow", platform::Value("NO")}, {"UseSystemBeep", platform::Value("YES")},
      {"AllowGamma", platform::Value("fullscreen")}, {"ForwardClipboardActions", platform::Value(true)},
      {"FullScreenCoolOffSeconds", platform::Value(5)}, {"ScrollWheelThreshold.2", platform::Value(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(defaults().objectForKey(c.key), c.value) << c.key;
  EXPECT_EQ(defaults().stringForKey("BottleDir").value_or(""),
            home_.path() + "/Library/Application Support/Quillet Pro/Bottles");
  defaults().setInteger("Display", 5);
  EXPECT_EQ(defaults().integerForKey("Display"), 5);
}

TEST_F(HWServerTest, AMissingWindowLibraryIsAskedForUntilItIsThereOrTheUserQuits) {
  setenv("HW_XPLUGIN_PATH", "/nonexistent/libXplugin.so", 1);
  platform::queueModalResponse(platform::ModalResponse::titled("Check Again"));
  platform::queueModalResponse(platform::ModalResponse::titled("Quit"));
  EXPECT_FALSE(server->ensureLibXplugin());
  const auto shown = platform::shownModals();
  ASSERT_EQ(shown.size(), 2u) << "asked again after Check Again";
  for (const platform::ModalRecord& alert : shown) {
    EXPECT_EQ(alert.messageText, "Quillet Pro cannot run because a required system component, X11, is not installed.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Check Again", "Quit"}));
    EXPECT_TRUE(alert.showsHelp);
  }
  EXPECT_EQ(shown[1].answer, "Quit");

  // Installed meanwhile: Check Again finds it.
  platform::clearShownModals();
  platform::setModalObserver([](const platform::ModalRecord& record) {
    if (record.answered) unsetenv("HW_XPLUGIN_PATH");
  });
  setenv("HW_XPLUGIN_PATH", "/nonexistent/libXplugin.so", 1);
  platform::queueModalResponse(platform::ModalResponse::titled("Check Again"));
  EXPECT_TRUE(server->ensureLibXplugin());
  platform::setModalObserver(nullptr);
  EXPECT_EQ(platform::shownModals().size(), 1u);
  EXPECT_TRUE(server->ensureLibXplugin()) << "present: no alert";
  EXPECT_EQ(platform::shownModals().size(), 1u);
}

// The modifier flags of an AppEventModifiers record (or -1), else the type
// and key code.
std::string Describe(const xEvent& e) {
  if (e.u.u.type == AppEventModifiers) {
    std::uint32_t flags;
    std::memcpy(&flags, reinterpret_cast<const std::uint8_t*>(&e) + 12, 4);
    char text[32];
    std::snprintf(text, sizeof text, "modifiers %#x", flags);
    return text;
  }
  return std::string(e.u.u.type == 2 ? "press " : e.u.u.type == 3 ? "release " : "other ") +
         std::to_string(e.u.u.detail);
}

platform::Data ModifiersEvent(std::uint32_t flags) {
  platform::Data event(sizeof(xEvent), 0);
  event[0] = AppEventModifiers;
  std::memcpy(event.data() + 12, &flags, 4);
  return event;
}

TEST_F(HWServerTest, CopyWithCommandHeldReleasesItSendsControlCAndRestoresTheRest) {
  server->sendXEvent(ModifiersEvent(0x100008 | 0x20002));  // left Command and left Shift
  server->posted.clear();
  server->copy(nullptr);
  std::vector<std::string> seen;
  for (const xEvent& e : server->posted) seen.push_back(Describe(e));
  EXPECT_EQ(seen, (std::vector<std::string>{"modifiers 0x20002", "modifiers 0x12000a", "modifiers 0",
                                            "modifiers 0x40101", "press 8", "release 8", "modifiers 0x20002"}));
  EXPECT_EQ(server->xKeyboardModifiers(), 0x20002u);

  // Without Command: no release and press of it; Paste is V.
  server->posted.clear();
  server->paste(nullptr);
  seen.clear();
  for (const xEvent& e : server->posted) seen.push_back(Describe(e));
  EXPECT_EQ(seen, (std::vector<std::string>{"modifiers 0", "modifiers 0x40101", "press 9", "release 9",
                                            "modifiers 0x20002"}));

  defaults().setBool("ForwardClipboardActions", false);
  server->posted.clear();
  server->cut(nullptr);
  server->copy(nullptr);
  server->paste(nullptr);
  EXPECT_TRUE(server->posted.empty()) << "not forwarded";
}

TEST_F(HWServerTest, FullScreenIsRefusedWithinTheCoolOffAfterTheScreenWasRestored) {
  EXPECT_TRUE(server->applicationShouldEnterFullscreenMode()) << "never restored";
  server->restoreScreenConfiguration(nullptr);
  EXPECT_FALSE(server->applicationShouldEnterFullscreenMode()) << "within the default 5 seconds";
  defaults().setObject("FullScreenCoolOffSeconds", platform::Value(-1.0));
  EXPECT_TRUE(server->applicationShouldEnterFullscreenMode());
}

pid_t RecordedChild(const std::string& path) {
  for (int i = 0; i < 800; i++) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
      if (line.rfind("child ", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return -1;
}

TEST_F(HWServerTest, AWindowManagerThatIgnoresTheInterruptIsKilledWithItsProcessGroup) {
  const std::string records = home_.path() + "/clients";
  ASSERT_EQ(mkdir(records.c_str(), 0700), 0);
  setenv("HW_X11_CLIENT_RECORD", records.c_str(), 1);
  setenv("HW_X11_CLIENT_STUBBORN", "quartz-wm", 1);
  display = const_cast<char*>("65000");  // no server there
  ASSERT_TRUE(server->startXClients());
  ASSERT_TRUE(server->isClientRunning());
  const pid_t wm = server->windowManagerTask()->processIdentifier();
  const pid_t child = RecordedChild(records + "/quartz-wm");
  ASSERT_GT(child, 0) << "the window manager's helper in its process group";

  server->interruptClient();
  server->cleanupClient();
  EXPECT_FALSE(server->isClientRunning());
  EXPECT_TRUE(Gone(wm));
  EXPECT_TRUE(Gone(child));
  EXPECT_EQ(server->windowManagerTask(), nullptr) << "its end was observed";
}

TEST_F(HWServerTest, AWindowManagerThatEndsOnTheInterruptIsWaitedFor) {
  unsetenv("HW_X11_CLIENT_STUBBORN");
  display = const_cast<char*>("65000");  // no server there
  ASSERT_TRUE(server->startXClients());
  ASSERT_TRUE(server->isClientRunning());
  const pid_t wm = server->windowManagerTask()->processIdentifier();
  server->interruptClient();
  server->cleanupClient();
  EXPECT_TRUE(Gone(wm));
  EXPECT_EQ(server->windowManagerTask(), nullptr);
}

// The product's clients are given the server's authority file, whatever
// XAUTHORITY the application itself was started with.
TEST_F(HWServerTest, TheProductsClientsAreGivenTheServersAuthorityFile) {
  setenv("XAUTHORITY", "/the/user's/own", 1);
  DarwinNoteAuthorityFile("/the/server's/file");
  const platform::Dictionary environment = server->taskForWindowManager("/bin/true")->environment().value_or(platform::Dictionary{});
  EXPECT_EQ(environment.get("XAUTHORITY"), platform::Value("/the/server's/file"));
  EXPECT_EQ(environment.get("X11_PREFS_DOMAIN"), platform::Value(platform::Bundle::main()->bundleIdentifier()));
  DarwinNoteAuthorityFile(nullptr);
  unsetenv("XAUTHORITY");
}

// Both clients end at once without a server to connect to: each end is
// logged and observed, and the application does not end with them.
TEST_F(HWServerTest, TheEndOfTheWindowManagerOrThePasteboardProxyIsLoggedAndTheApplicationGoesOn) {
  std::vector<std::string> logged;
  const auto previous = platform::setLogSink([&logged](std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    logged.emplace_back(line);
  });
  unsetenv("HW_X11_CLIENT_STUBBORN");
  display = const_cast<char*>("65000");  // no server there
  quartzServerQuitting = 0;
  ASSERT_TRUE(server->startXClients());
  ASSERT_NE(server->pasteboardProxyTask(), nullptr) << "its end is observed too";
  for (int i = 0; i < 400 && (server->windowManagerTask() || server->pasteboardProxyTask()); i++)
    platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.05));
  platform::setLogSink(previous);
  EXPECT_EQ(server->windowManagerTask(), nullptr);
  EXPECT_EQ(server->pasteboardProxyTask(), nullptr);
  EXPECT_FALSE(platform::App().isTerminated());
  const auto count = [&logged](const std::string& text) { return std::count(logged.begin(), logged.end(), text); };
  EXPECT_EQ(count("X client process terminated with status 1."), 2);
  EXPECT_EQ(count("The window manager has ended; the application goes on without it."), 1);
  EXPECT_EQ(count("The pasteboard proxy has ended; the application goes on without it."), 1);
}

}  // namespace
}  // namespace hw
