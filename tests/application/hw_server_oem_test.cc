// The single-program delegate: its one program scheduled once behind the
// X-started gate unless a document came first, the quit when the last
// program it launched ends, the wheel and splash windows of the launch
// feedback, the built-in bottles' link, the menus' "%@" and the process
// reaper.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "application/hw_server_oem.h"
#include "application/string_additions.h"
#include "foundation/file_sandbox.h"
#include "foundation/log_capture.h"
#include "platform/appkit/apple_event.h"
#include "platform/appkit/application.h"
#include "platform/appkit/image.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/nib.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/thread.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "python_fixture.h"
#include "main_loop_pump.h"

namespace hw {
namespace {

using platform::Value;

// The delegate recording the commands it would run (and running them when
// asked), and its quit requests.
class TestOEMServer : public HWServerOEM {
 public:
  void forkExecCommand(const std::string& command, const platform::Dictionary& args) override {
    commands.push_back(command);
    commandArgs.push_back(args);
    if (run) HWServerOEM::forkExecCommand(command, args);
  }
  void postToServer(const xEvent&) override {}
  std::string wineReaperPath() const override { return reaper; }
  void terminateApplication() override { ++terminations; }

  std::vector<std::string> commands;
  std::vector<platform::Dictionary> commandArgs;
  bool run = false;
  std::string reaper;
  int terminations = 0;
};

using test_support::PumpBriefly;
using test_support::PumpUntil;

bool Logged(const test_support::LogCapture& log, const std::string& text) {
  for (const std::string& line : log.lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

using test_support::ReadFile;

class OEMTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    platform::Application::resetSharedForTest();
    root = sandbox.makeFolder("product");
    python_test::FixtureApplication::root() = root;
    platform::Application::setSharedFactory([] { return platform::makeRef<python_test::FixtureApplication>(); });
    unsetenv("HW_MANAGED_BOTTLE_PATH");
    HWServerOEM::registerClass();
    server = platform::makeRef<TestOEMServer>();
    platform::App().setDelegate(server.get());
    savedStartClients_ = quartzStartClients;
    quartzStartClients = 0;
  }
  void TearDown() override {
    quartzStartClients = savedStartClients_;
    platform::setNibBundle(nullptr);
    platform::App().setDelegate(nullptr);
    server = nullptr;
    platform::Application::resetSharedForTest();
  }
  // As at launch: the gate (and the URL handler).
  void launchGate() { server->applicationWillFinishLaunching(nullptr); }
  bool open(const std::string& path) {
    auto event = platform::AppleEvent::openDocuments({path}, std::nullopt);
    platform::AppleEventManager::Scope current(platform::AppleEventManager::shared(), *event);
    return platform::App().openFile(path);
  }
  // A folder of nibs standing in for the build's resources.
  void useNibs(const std::string& folderName, const std::vector<std::string>& names) {
    const std::string folder = sandbox.makeFolder(folderName);
    for (const std::string& name : names) sandbox.makeFile(folderName + "/" + name + ".nib", "");
    platform::setNibBundle(platform::Bundle::withPath(folder));
  }
  std::string appSupport() const { return HWServer::getAppSupportDir(); }

  test_support::FileSandbox sandbox;
  std::string root;
  platform::Ref<TestOEMServer> server;

 private:
  int savedStartClients_ = 0;
};

TEST_F(OEMTest, TheFixedProgramRunsOnceTheServerIsUpAndOnlyOnce) {
  launchGate();
  // The platform's untitled request, the end of the first launch stage and
  // a reopen from the Dock all ask.
  EXPECT_TRUE(server->applicationOpenUntitledFile(&platform::App()));
  EXPECT_TRUE(server->applicationOpenUntitledFile(nullptr));
  platform::App().reopen();
  EXPECT_TRUE(server->primaryTaskScheduled());
  PumpBriefly();
  EXPECT_TRUE(server->commands.empty()) << "waits for the server";

  server->finishStartX();
  ASSERT_TRUE(PumpUntil([&] { return !server->commands.empty(); }));
  PumpBriefly();
  ASSERT_EQ(server->commands.size(), 1u);
  EXPECT_EQ(server->commands[0], stringQuotedForBash(root) +
                                     "/bin/wine --bottle default --wait-children --workdir "
                                     "C:/Program\\ Files/Marbrook/Quillet5/ Quillet.exe");
  EXPECT_NE(server->commandArgs[0].get("icon").as<platform::ImageObject>(), nullptr) << "with launch feedback";
}

TEST_F(OEMTest, ADocumentOpenedAtLaunchRunsInsteadOfTheFixedProgram) {
  launchGate();
  sandbox.makeFolder("files");
  const std::string doc = sandbox.makeFile("files/report.exe", "x");
  EXPECT_TRUE(open(doc));
  EXPECT_TRUE(server->primaryTaskScheduled());
  server->applicationOpenUntitledFile(nullptr);
  server->finishStartX();
  ASSERT_TRUE(PumpUntil([&] { return !server->commands.empty(); }));
  PumpBriefly();
  ASSERT_EQ(server->commands.size(), 1u);
  EXPECT_NE(server->commands[0].find("/bin/hwstart' --bottle default --untrusted " + stringQuotedForBash(doc)),
            std::string::npos)
      << server->commands[0];
}

TEST_F(OEMTest, TheApplicationQuitsWhenTheLastProgramItLaunchedEnds) {
  test_support::LogCapture log;
  server->run = true;
  // The fixed program, and a document opened later.
  server->forkExecCommand("exec sleep 1000", {});
  server->forkExecCommand("exec sleep 1000", {});
  ASSERT_EQ(server->runningTasks().size(), 2u);
  const platform::Ref<HWTask> first = server->runningTasks()[0], second = server->runningTasks()[1];

  first->realTask()->terminate();
  ASSERT_TRUE(PumpUntil([&] { return server->runningTasks().size() == 1; }));
  EXPECT_EQ(server->runningTasks()[0], second);
  EXPECT_EQ(server->terminations, 0) << "one program still runs";
  EXPECT_TRUE(Logged(log, "Tasks in progress: "));

  second->realTask()->terminate();
  ASSERT_TRUE(PumpUntil([&] { return server->terminations == 1; }));
  EXPECT_TRUE(server->runningTasks().empty());
}

TEST_F(OEMTest, TheWheelSpinsInTheDockAndTheSplashGoesWithTheLastLaunch) {
  useNibs("nibs", {"splash"});
  const platform::Image icon = server->applicationIcon();
  platform::Image first = icon;
  server->drawLaunchFeedback(nullptr, 0, Value(), first);
  ASSERT_NE(server->dockIndicator(), nullptr);
  ASSERT_NE(server->splashController(), nullptr);
  EXPECT_TRUE(server->splashController()->window()->isVisible());
  // The leading spoke, in the wheel's dark grey, over the whole tile.
  const auto spokePixels = [](const platform::Image& image) {
    return std::count(image.argb.begin(), image.argb.end(), 0xff404040u);
  };
  EXPECT_EQ(spokePixels(icon), 0);
  EXPECT_GT(spokePixels(first), 0) << "the wheel is drawn over the icon";
  platform::Image second = icon;
  server->drawLaunchFeedback(nullptr, 0, Value(), second);
  EXPECT_NE(second, first) << "a step further";
  EXPECT_EQ(server->dockIndicator()->animationStep(), 2u);

  const platform::Ref<platform::Window> splash = platform::retained(server->splashController()->window());
  server->finishedLaunches();
  EXPECT_EQ(server->dockIndicator(), nullptr);
  EXPECT_EQ(server->splashController(), nullptr);
  EXPECT_FALSE(splash->isVisible());
}

TEST_F(OEMTest, TheFirstRunSplashStandsInForTheSplashAndMissingNibsShowNothing) {
  useNibs("nibs", {"splash", "firstrunsplash"});
  server->processFirstRun(false);
  ASSERT_NE(server->firstRunSplashController(), nullptr);
  platform::Image image = server->applicationIcon();
  server->drawLaunchFeedback(nullptr, 0, Value(), image);
  EXPECT_EQ(server->splashController(), nullptr) << "the first-run splash is up";
  server->finishedLaunches();
  EXPECT_EQ(server->firstRunSplashController(), nullptr);

  useNibs("no-nibs", {});
  server->processFirstRun(false);
  server->drawLaunchFeedback(nullptr, 0, Value(), image);
  EXPECT_EQ(server->firstRunSplashController(), nullptr);
  EXPECT_EQ(server->splashController(), nullptr);
  EXPECT_NE(server->dockIndicator(), nullptr) << "the wheel all the same";
}

TEST_F(OEMTest, TheBuiltinBottlesAreLinkedFirstAndTheLinkIsRemovedWithoutFollowingIt) {
  const std::string link = appSupport() + "/BuiltinBottles";
  const std::string target = root + "/support";
  const auto linkTarget = [&]() -> std::string {
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
  };
  // Nothing there yet, with and without a base path.
  EXPECT_EQ(server->managedBottlePath(), link);
  EXPECT_EQ(linkTarget(), target);
  setenv("HW_MANAGED_BOTTLE_PATH", "/opt/bottles:/srv/bottles", 1);
  EXPECT_EQ(server->managedBottlePath(), link + ":/opt/bottles:/srv/bottles") << "made afresh";
  EXPECT_EQ(linkTarget(), target);

  // A stale link is replaced; what it pointed at stays.
  const std::string elsewhere = sandbox.makeFolder("elsewhere");
  sandbox.makeFile("elsewhere/keep.txt", "x");
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  EXPECT_EQ(server->managedBottlePath(), link + ":/opt/bottles:/srv/bottles");
  EXPECT_EQ(linkTarget(), target);

  // Quitting removes the link alone, even one that leads to files.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  server->applicationWillTerminate(nullptr);
  struct stat st {};
  EXPECT_NE(::lstat(link.c_str(), &st), 0);
  EXPECT_EQ(::stat((elsewhere + "/keep.txt").c_str(), &st), 0);

  // A real folder there is the user's: left alone, the base path only.
  sandbox.makeFolder("home/Library/Application Support/Quillet Pro/BuiltinBottles");
  sandbox.makeFile("home/Library/Application Support/Quillet Pro/BuiltinBottles/mine", "x");
  EXPECT_EQ(server->managedBottlePath(), "/opt/bottles:/srv/bottles");
  server->applicationWillTerminate(nullptr);
  EXPECT_EQ(::stat((link + "/mine").c_str(), &st), 0);
  unsetenv("HW_MANAGED_BOTTLE_PATH");
  EXPECT_EQ(server->managedBottlePath(), "");
}

TEST_F(OEMTest, MenuItemTitlesGetTheBundleNameForTheirPlaceholderAndNothingElseIsRead) {
  struct Case {
    const char* title;
    const char* shown;
  };
  const Case cases[] = {
      {"About %@", "About Quillet"},          {"Quit %@", "Quit Quillet"},
      {"100%% sure", "100% sure"},            {"%s %d %n %x %1$@", "%s %d %n %x %1$@"},
      {"trailing %", "trailing %"},           {"%@%@", "QuilletQuillet"},
      {"no placeholder", "no placeholder"},   {"%%@", "%@"},
  };
  for (const Case& c : cases) EXPECT_EQ(HWServerOEM::fillMenuTitle(c.title, "Quillet"), c.shown) << c.title;

  // Only the items of the menu bar's submenus.
  const std::string name = platform::Bundle::main()->objectForInfoDictionaryKey("CFBundleName").stringValue();
  auto bar = platform::makeRef<platform::Menu>("Main");
  auto app = platform::makeRef<platform::Menu>("%@ Menu");
  platform::MenuItem* top = bar->addItem("%@ Menu", platform::Selector(), "");
  platform::MenuItem* about = app->addItem("About %@", platform::Selector(), "");
  platform::MenuItem* more = app->addItem("More %@", platform::Selector(), "");
  auto deeper = platform::makeRef<platform::Menu>("More");
  platform::MenuItem* inner = deeper->addItem("Inner %@", platform::Selector(), "");
  more->setSubmenu(deeper);
  top->setSubmenu(app);
  platform::App().setMainMenu(bar);
  server->setupOEMMenus();
  EXPECT_EQ(top->title(), "%@ Menu");
  EXPECT_EQ(about->title(), "About " + name);
  EXPECT_EQ(more->title(), "More " + name);
  EXPECT_EQ(inner->title(), "Inner %@");

  EXPECT_EQ(server->makeBottleTaggedName("setup.exe", "Work"), "setup.exe") << "recent items by name";
}

class ReaperTest : public OEMTest {
 protected:
  void SetUp() override {
    OEMTest::SetUp();
    sandbox.makeFolder("product/bin");
    wine = root + "/bin/wine";
    std::ofstream(wine) << "#!/bin/sh\n"
                           "{ printf '%s\\n' \"$@\"; echo \"bottle=$REAPER_BOTTLE\"; } > \"$0.record\"\n";
    ::chmod(wine.c_str(), 0755);
    server->reaper = HW_WINEREAPER;
  }
  std::string wine;
};

TEST_F(ReaperTest, WhenTheApplicationGoesTheReaperEndsTheBottlesProgramsThroughWine) {
  server->startWineReaper();
  ASSERT_NE(server->reaperTask(), nullptr);
  const platform::Ref<platform::Task> reaper = platform::retained(server->reaperTask());
  PumpBriefly();
  EXPECT_TRUE(reaper->isRunning()) << "waits as long as the application holds the pipe";
  // The application gone: its end of the pipe closes.
  server->reaperPipe()->fileHandleForWriting()->closeFile();
  ASSERT_TRUE(PumpUntil([&] { return !reaper->isRunning(); }));
  EXPECT_EQ(reaper->terminationStatus(), 0);
  EXPECT_EQ(ReadFile(wine + ".record"), "--bottle\ndefault\nwineboot\n--kill\nbottle=default\n");
}

TEST_F(ReaperTest, QuittingAsksTheReaperToEndAndItRunsNothing) {
  server->startWineReaper();
  ASSERT_NE(server->reaperTask(), nullptr);
  const platform::Ref<platform::Task> reaper = platform::retained(server->reaperTask());
  server->applicationWillTerminate(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !reaper->isRunning(); }));
  struct stat st {};
  EXPECT_NE(::stat((wine + ".record").c_str(), &st), 0);
}

TEST_F(ReaperTest, WithoutTheReaperTheApplicationSaysSoAndRunsOn) {
  test_support::LogCapture log;
  server->reaper.clear();
  server->startWineReaper();
  EXPECT_EQ(server->reaperTask(), nullptr);
  EXPECT_TRUE(Logged(log, "Unable to find winereaper; stuck Wine processes may not get cleaned up."));
}

}  // namespace
}  // namespace hw
