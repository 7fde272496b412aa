// The product's application object: its folders, the about panel, the
// menu items it turns off, and the full-screen switch the RandR back end
// asks it for (the main display captured and switched, the menu bar
// hidden, the delegate told), with the switch's failures leaving
// everything as it was. Then the product itself: a stock client's RANDR
// size change goes through the application object.
#include "application/hw_application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/control_port.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/nib.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/runloop.h"
#include "platform/vmac/display.h"
#include "platform/vmac/snapshot.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "programs/Xserver/hw/darwin/quartz/quartzRandR.h"
#include "platform/vmac/control.h"
#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"

namespace hw {
namespace {

using platform::Dictionary;
using platform::Value;

// A delegate that answers the optional full-screen hooks and records what
// it heard, in order.
class FullScreenDelegate : public XServer {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c =
        platform::ClassBuilder<FullScreenDelegate>("FullScreenDelegate", XServer::staticClass())
            .method("applicationShouldEnterFullscreenMode", &FullScreenDelegate::shouldEnter)
            .method("applicationDidEnterFullscreenMode", &FullScreenDelegate::didEnter)
            .method("applicationDidExitFullscreenMode", &FullScreenDelegate::didExit)
            .method("setUseAquaMenuBarInfo:", &FullScreenDelegate::useMenuBar)
            .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }

  bool shouldEnter() {
    heard.push_back("should-enter");
    return allowFullScreen;
  }
  void didEnter() { heard.push_back("did-enter"); }
  void didExit() { heard.push_back("did-exit"); }
  void useMenuBar(bool use) {
    heard.push_back(use ? "menu-bar-info on" : "menu-bar-info off");
    setUseAquaMenuBarInfo(use);
  }

  bool allowFullScreen = true;
  std::vector<std::string> heard;
};

class HWApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    HWApplication::registerClass();
    app_ = dynamic_cast<HWApplication*>(&XApplication::installShared("HWApplication"));
    ASSERT_NE(app_, nullptr);
    delegate_ = platform::makeRef<FullScreenDelegate>();
    app_->setXserver(delegate_.get());
    display_ = vmac::MainDisplay();
  }
  void TearDown() override {
    if (app_) app_->setXserver(nullptr);
    vmac::ResetDisplaysForTest();
  }

  // The main display's mode of that size at 60 Hz, as the RandR back end
  // hands it over.
  Dictionary ModeOfSize(int width, int height) {
    for (const vmac::DisplayMode& mode : vmac::DisplayModes(display_))
      if (mode.width == width && mode.height == height) return QuartzDisplayModeDictionary(mode);
    ADD_FAILURE() << "no mode " << width << "x" << height;
    return {};
  }
  int Width() { return vmac::CurrentMode(display_).width; }
  bool Enabled(const char* action) {
    auto item = platform::makeRef<platform::MenuItem>("item", platform::Selector(action));
    return app_->validateItem(*item);
  }

  HWApplication* app_ = nullptr;
  platform::Ref<FullScreenDelegate> delegate_;
  vmac::DisplayId display_ = 0;
};

TEST_F(HWApplicationTest, EntersFullScreenCapturingEveryDisplayAndLeavesItAsItWas) {
  ASSERT_TRUE(vmac::SelectPreset("side-by-side"));
  const vmac::DisplayId second = vmac::ActiveDisplays().at(1);
  ASSERT_EQ(Width(), 1440);

  // Through the runtime, as the back end sends it.
  app_->perform("switchToFullScreenMode:", {Value(ModeOfSize(1280, 800))});
  EXPECT_EQ(Width(), 1280);
  EXPECT_TRUE(vmac::IsCaptured(display_));
  EXPECT_TRUE(vmac::IsCaptured(second));
  EXPECT_FALSE(platform::Menu::menuBarVisible());
  EXPECT_TRUE(app_->perform("isInFullScreenMode").boolValue());
  EXPECT_FALSE(delegate_->useAquaMenuBarInfo()) << "X gets the menu bar's strip";
  EXPECT_EQ(delegate_->heard, (std::vector<std::string>{"should-enter", "menu-bar-info off", "did-enter"}));

  // Another mode while captured switches again.
  app_->switchToFullScreenMode(ModeOfSize(800, 500));
  EXPECT_EQ(Width(), 800);

  delegate_->heard.clear();
  app_->perform("switchToNonFullScreenMode");
  EXPECT_EQ(Width(), 1440) << "the permanent configuration";
  EXPECT_FALSE(vmac::IsCaptured(display_));
  EXPECT_FALSE(vmac::IsCaptured(second));
  EXPECT_TRUE(platform::Menu::menuBarVisible());
  EXPECT_FALSE(app_->isInFullScreenMode());
  EXPECT_TRUE(delegate_->useAquaMenuBarInfo());
  EXPECT_EQ(delegate_->heard, (std::vector<std::string>{"menu-bar-info on", "did-exit"}));
}

TEST_F(HWApplicationTest, AFailedSwitchLeavesTheDisplaysAndTheMenuBarAsTheyWere) {
  struct Case {
    const char* what;
    bool capturedBefore, captureFails, menuBarVisibleBefore;
    Dictionary mode;
  };
  const Case cases[] = {
      {"the capture fails", false, true, true, ModeOfSize(1280, 800)},
      {"an unknown mode", false, false, true, {{kDisplayModeIdKey, Value(999)}}},
      {"a mode without its id", false, false, true, {{"Width", Value(1280)}, {"Height", Value(800)}}},
      {"an unknown mode on a display captured before", true, false, true, {{kDisplayModeIdKey, Value(999)}}},
      {"the capture fails with the menu bar hidden before", false, true, false, ModeOfSize(1280, 800)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    vmac::ResetDisplaysForTest();
    if (k.capturedBefore) {
      ASSERT_TRUE(vmac::CaptureDisplay(display_));
    }
    vmac::SetCaptureFailsForTest(k.captureFails);
    platform::Menu::setMenuBarVisible(k.menuBarVisibleBefore);
    delegate_->heard.clear();

    app_->switchToFullScreenMode(k.mode);
    EXPECT_EQ(Width(), 1440);
    EXPECT_EQ(vmac::IsCaptured(display_), k.capturedBefore);
    EXPECT_EQ(platform::Menu::menuBarVisible(), k.menuBarVisibleBefore);
    EXPECT_FALSE(app_->isInFullScreenMode());
    EXPECT_TRUE(delegate_->useAquaMenuBarInfo());
    EXPECT_EQ(delegate_->heard, std::vector<std::string>{"should-enter"});
  }
}

TEST_F(HWApplicationTest, ACoolOffThatAnswersNoKeepsTheScreenAsItIs) {
  delegate_->allowFullScreen = false;
  app_->switchToFullScreenMode(ModeOfSize(1280, 800));
  EXPECT_EQ(Width(), 1440);
  EXPECT_FALSE(vmac::IsCaptured(display_));
  EXPECT_TRUE(platform::Menu::menuBarVisible());
  EXPECT_FALSE(app_->isInFullScreenMode());
  EXPECT_EQ(delegate_->heard, std::vector<std::string>{"should-enter"});
}

TEST_F(HWApplicationTest, ADelegateWithoutTheHooksStillGetsTheSwitch) {
  // The plain front end takes only setUseAquaMenuBarInfo:.
  auto plain = platform::makeRef<XServer>();
  app_->setXserver(plain.get());
  app_->switchToFullScreenMode(ModeOfSize(1024, 640));
  EXPECT_EQ(Width(), 1024);
  EXPECT_TRUE(app_->isInFullScreenMode());
  EXPECT_FALSE(plain->useAquaMenuBarInfo());
  app_->switchToNonFullScreenMode();
  EXPECT_EQ(Width(), 1440);
  EXPECT_TRUE(plain->useAquaMenuBarInfo());
}

TEST_F(HWApplicationTest, HideAndHideOthersAreOffWhileFullScreen) {
  const char* const actions[] = {"hide:", "hideOtherApplications:", "unhideAllApplications:",
                                 "orderFrontStandardAboutPanel:"};
  for (const char* action : actions) EXPECT_TRUE(Enabled(action)) << action;
  app_->switchToFullScreenMode(ModeOfSize(1280, 800));
  ASSERT_TRUE(app_->isInFullScreenMode());
  EXPECT_FALSE(Enabled("hide:"));
  EXPECT_FALSE(Enabled("hideOtherApplications:"));
  EXPECT_TRUE(Enabled("unhideAllApplications:"));
  EXPECT_TRUE(Enabled("orderFrontStandardAboutPanel:"));
  app_->switchToNonFullScreenMode();
  for (const char* action : actions) EXPECT_TRUE(Enabled(action)) << action;
}

TEST_F(HWApplicationTest, TheAboutPanelNamesTheProfessionalProduct) {
  auto item = platform::makeRef<platform::MenuItem>("About", platform::Selector("orderFrontStandardAboutPanel:"));
  ASSERT_TRUE(app_->sendAction(item->action(), nullptr, item.get()));
  EXPECT_EQ(app_->aboutPanelCount(), 1);
  EXPECT_EQ(app_->aboutPanelOptions().get("ApplicationName").stringValue(), "Quillet Pro Professional");
  // The text comes from the product's string table.
  auto product = platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle");
  ASSERT_TRUE(product);
  EXPECT_EQ(product->localizedString("%s Professional", "(missing)"), "%s Professional");
}

TEST_F(HWApplicationTest, KnowsTheProductsFoldersAndItsDelegate) {
  const std::string support = platform::Bundle::main()->sharedSupportPath();
  EXPECT_EQ(app_->hearthwayRoot(), support + "/quillet");
  EXPECT_EQ(app_->x11Root(), support + "/X11");
  EXPECT_EQ(app_->valueForKey("hearthwayRoot").stringValue(), support + "/quillet");
  EXPECT_EQ(app_->perform("x11Root").stringValue(), support + "/X11");
  EXPECT_EQ(app_->perform("HWServer").as<XServer>(), delegate_.get());
  EXPECT_FALSE(HWApplication::accessInstanceVariablesDirectly());
  // The main nib's class is the shared application.
  XApplication::registerNibClass("HWApplication");
  EXPECT_EQ(platform::makeNibObject("HWApplication").get(), app_);
}

// Without the product's classes, a nib naming the class gets the plain
// application of the front end.
TEST(XApplicationClasses, AnUnregisteredClassGivesThePlainApplication) {
  platform::RunLoop::setMainThread();
  XApplication& app = XApplication::installShared("HWApplication");
  EXPECT_EQ(app.isa().name(), "XApplication");
  EXPECT_FALSE(app.respondsToSelector("switchToFullScreenMode:"));
  XApplication::registerNibClass("HWApplication");
  EXPECT_EQ(platform::makeNibObject("HWApplication").get(), &app);
}

// ---- The product --------------------------------------------------------------------

class ProductFullScreen : public testing::Test {
 protected:
  hwtest::ServerOptions Options() { return hwtest::ProductServerOptions("single", dir_.path(), {"-noreset"}); }
  std::string control() const { return hwtest::ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) {
    return hwtest::AskControlPort(control(), fields);
  }
  std::string Line(const std::vector<std::string>& fields, const std::string& containing) {
    for (const std::string& line : Ask(fields))
      if (line.find(containing) != std::string::npos) return line;
    return "";
  }
  // The menu bar's strip right of its titles, on the desktop's picture
  // (of the display's size in whatever mode it is).
  bool MenuBarShows() {
    std::vector<uint8_t> png;
    std::string error;
    vmac::Image image;
    EXPECT_TRUE(vmac::RequestSnapshot(dir_.path() + "/desktop", "snapshot", &png, &error)) << error;
    EXPECT_TRUE(vmac::DecodePng(png, &image));
    if (image.width < 1200 || image.height < 20) return false;
    int menuBar = 0;
    for (int y = 2; y < 18; y++)
      for (int x = 900; x < 1200; x++) menuBar += image.At(x, y) == vmac::kMenuBarColour;
    return menuBar == 16 * 300;
  }

  conn_test::TempDir dir_;
};

TEST_F(ProductFullScreen, ARandrSizeChangeGoesThroughTheApplicationObject) {
  hwtest::ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  EXPECT_EQ(Line({"dump", "state", "application"}, "class"), "class HWApplication");
  EXPECT_EQ(Line({"dump", "state", "application"}, "fullscreen"), "fullscreen 0");
  EXPECT_TRUE(MenuBarShows());

  hwtest::CommandResult s = server.run({"xrandr", "-s", "2"});
  ASSERT_EQ(s.exitCode(), 0) << s.err;
  EXPECT_EQ(Line({"dump", "state", "application"}, "fullscreen"), "fullscreen 1");
  EXPECT_NE(Line({"dump", "menus"}, "\"Hide Quillet Pro\"").find(" disabled"), std::string::npos);
  EXPECT_FALSE(MenuBarShows());
  hwtest::CommandResult d = server.run({"xdpyinfo"});
  EXPECT_NE(d.out.find("dimensions:    1280x800 pixels"), std::string::npos) << d.out;

  hwtest::CommandResult back = server.run({"xrandr", "-s", "0"});
  ASSERT_EQ(back.exitCode(), 0) << back.err;
  EXPECT_EQ(Line({"dump", "state", "application"}, "fullscreen"), "fullscreen 0");
  EXPECT_NE(Line({"dump", "menus"}, "\"Hide Quillet Pro\"").find(" enabled"), std::string::npos);
  EXPECT_TRUE(MenuBarShows());
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hw
