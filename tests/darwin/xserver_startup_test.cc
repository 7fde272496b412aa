// The front end's start-up windows: the display-mode question when the
// command line names no mode, the help before a full-screen start, and the
// switch panel; a fake server entry stands in for the server's main.
#include <gtest/gtest.h>

#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "tests/darwin/frontend_harness.h"

namespace {

hwtest::PrivateHome home;

// The front end whose display mode always loads, with the start-up windows.
class StartingXServer : public hwtest::RecordingXServer {
 public:
  StartingXServer() { ++alive; }
  ~StartingXServer() override { --alive; }
  // How many exist: a started one is let go on the main loop once its
  // server thread has ended.
  static inline int alive = 0;
  bool loadDisplayBundle() override {
    ++loads;
    return true;
  }
  int loads = 0;
};

int EndAtOnce(int, char**, char**) { return 0; }

// Runs the main loop until every front end made has gone (a safety limit).
bool AllGone() {
  const platform::TimePoint limit = platform::after(30);
  while (StartingXServer::alive > 0 && platform::Clock::now() < limit)
    platform::RunLoop::main().runMode(platform::kDefaultMode, platform::after(0.05));
  return StartingXServer::alive == 0;
}

class StartupTest : public hwtest::FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    XServer::setServerEntry(EndAtOnce);
    starting = platform::makeRef<StartingXServer>();
    platform::App().setDelegate(starting.get());
    starting->makeStartupWindows();
    quartzRootless = -1;
  }
  void TearDown() override {
    platform::App().setDelegate(nullptr);
    starting = nullptr;
    EXPECT_TRUE(AllGone()) << "each fake server's thread ended and was joined";
    XServer::setServerEntry(nullptr);
    quartzRootless = -1;
    FrontEndTest::TearDown();
  }
  platform::Ref<StartingXServer> starting;
};

TEST_F(StartupTest, WithoutAModeTheUserIsAskedAndTheChoiceIsKept) {
  struct Case {
    bool rootlessSetting;
    bool keepAsking;  // the check box as the user leaves it
    bool chooseRootless;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, true, false}}) {
    SCOPED_TRACE(c.rootlessSetting ? "rootless set" : "full screen set");
    Preferences::setModeWindow(true);
    Preferences::setRootless(c.rootlessSetting);
    auto server = platform::makeRef<StartingXServer>();
    platform::App().setDelegate(server.get());
    server->makeStartupWindows();
    quartzRootless = -1;
    server->applicationDidFinishLaunching(nullptr);
    ASSERT_TRUE(server->modeWindow()->isVisible());
    EXPECT_EQ(server->loads, 0) << "nothing starts before the answer";
    platform::Button* preferred = c.rootlessSetting ? server->startRootlessButton() : server->startFullScreenButton();
    platform::Button* other = c.rootlessSetting ? server->startFullScreenButton() : server->startRootlessButton();
    EXPECT_EQ(preferred->keyEquivalent(), "\r") << "the setting's mode is the default answer";
    EXPECT_EQ(other->keyEquivalent(), "");
    server->startupModeButton()->setState(c.keepAsking ? platform::CellState::On : platform::CellState::Off);
    (c.chooseRootless ? server->startRootlessButton() : server->startFullScreenButton())->performClick();
    EXPECT_FALSE(server->modeWindow()->isVisible());
    EXPECT_EQ(quartzRootless, c.chooseRootless ? 1 : 0);
    EXPECT_EQ(server->loads, 1);
    EXPECT_EQ(server->serverState(), XServer::Starting);
    EXPECT_EQ(Preferences::modeWindow(), c.keepAsking);
    platform::App().setDelegate(starting.get());
  }
}

TEST_F(StartupTest, WithoutTheQuestionTheSettingChoosesAndTheServerStarts) {
  Preferences::setModeWindow(false);
  Preferences::setRootless(true);
  starting->applicationDidFinishLaunching(nullptr);
  EXPECT_FALSE(starting->modeWindow()->isVisible());
  EXPECT_EQ(quartzRootless, 1);
  EXPECT_EQ(starting->loads, 1);
  EXPECT_EQ(starting->helpWindow(), nullptr) << "rootless needs no full-screen help";
}

TEST_F(StartupTest, AFullScreenStartShowsItsHelpThenTheServerWhenItIsClosed) {
  Preferences::setStartupHelp(true);
  Preferences::setDockSwitch(false);
  quartzRootless = 0;
  starting->startX();
  ASSERT_NE(starting->helpWindow(), nullptr);
  EXPECT_TRUE(starting->helpWindow()->isVisible());
  EXPECT_TRUE(starting->switchWindow()->isVisible()) << "no Dock switch: the panel tells the way back";
  EXPECT_FALSE(starting->queueShowServer()) << "shown only once the help is closed";
  starting->startupHelpButton()->setState(platform::CellState::Off);
  platform::Ref<platform::Window> help(starting->helpWindow());
  starting->closeHelpAndShow(starting->startupHelpButton());
  EXPECT_FALSE(help->isVisible());
  EXPECT_EQ(starting->helpWindow(), nullptr);
  EXPECT_TRUE(starting->queueShowServer()) << "the show waits for the server";
  EXPECT_FALSE(Preferences::startupHelp()) << "the check box is kept";
  EXPECT_TRUE(platform::App().isActive());
}

TEST_F(StartupTest, AFullScreenStartWithoutHelpShowsTheServerAtOnce) {
  Preferences::setStartupHelp(false);
  Preferences::setDockSwitch(true);
  quartzRootless = 0;
  starting->startX();
  EXPECT_EQ(starting->helpWindow(), nullptr);
  EXPECT_FALSE(starting->switchWindow()->isVisible()) << "the Dock switches";
  EXPECT_TRUE(starting->queueShowServer());
  starting->showSwitchPanel(nullptr);
  EXPECT_TRUE(starting->switchWindow()->isVisible());
}

// The menu bar's strip is the application's or X's; the measured height
// comes back when it is the application's again.
TEST_F(StartupTest, TheMenuBarsStripGoesToXAndBack) {
  Preferences::setModeWindow(false);
  Preferences::setRootless(true);
  starting->applicationDidFinishLaunching(nullptr);
  ASSERT_GT(origAquaMenuBarHeight, 0);
  EXPECT_EQ(aquaMenuBarHeight, origAquaMenuBarHeight);
  EXPECT_TRUE(starting->perform("useAquaMenuBarInfo").boolValue());
  starting->perform("setUseAquaMenuBarInfo:", {platform::Value(false)});
  EXPECT_EQ(aquaMenuBarHeight, 0);
  EXPECT_FALSE(starting->useAquaMenuBarInfo());
  starting->setUseAquaMenuBarInfo(true);
  EXPECT_EQ(aquaMenuBarHeight, origAquaMenuBarHeight);
}

}  // namespace
