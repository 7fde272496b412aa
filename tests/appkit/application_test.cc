// The application object: the termination protocol, the order of the
// delegate calls around launching, activation and hiding, files through the
// delegate, the current event state following what is injected, event
// routing, modal sessions and the shared instance's class.
#include "platform/appkit/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "appkit/appkit_support.h"
#include "platform/foundation/notification.h"

namespace {

using appkit_test::AppTest;
using appkit_test::Recorder;
using platform::Application;
using platform::Event;
using platform::EventType;
using platform::Point;
using platform::Ref;
using platform::RunLoop;
using platform::TerminateReply;
using platform::Value;
using platform::makeRef;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace mf = platform::modifier_flags;

Ref<Recorder> delegateAnswering(std::set<std::string> responds) { return makeRef<Recorder>(std::move(responds)); }

class TerminateTest : public AppTest {
 protected:
  Ref<Recorder> delegate_ = delegateAnswering({"applicationShouldTerminate:", "applicationWillTerminate:"});
  void SetUp() override { app().setDelegate(delegate_.get()); }
  // Asks for termination from inside the running loop.
  void terminateFromLoop() {
    RunLoop::main().perform([this] { app().terminate(nullptr); }, platform::defaultModes());
  }
};

TEST_F(TerminateTest, NowTellsTheDelegateAndRunReturnsTheStatus) {
  delegate_->answers["applicationShouldTerminate:"] = Value(static_cast<int>(TerminateReply::Now));
  app().setExitStatus(3);
  terminateFromLoop();
  EXPECT_EQ(app().run(), 3);
  EXPECT_THAT(delegate_->calls, ElementsAre("applicationShouldTerminate:", "applicationWillTerminate:"));
  EXPECT_TRUE(app().isTerminated());
  EXPECT_FALSE(app().isRunning());
}

TEST_F(TerminateTest, WithoutADelegateMethodTheApplicationTerminatesNow) {
  auto quiet = delegateAnswering({});
  app().setDelegate(quiet.get());
  terminateFromLoop();
  EXPECT_EQ(app().run(), 0);
  EXPECT_TRUE(app().isTerminated());
}

TEST_F(TerminateTest, CancelKeepsTheLoopRunning) {
  delegate_->answers["applicationShouldTerminate:"] = Value(static_cast<int>(TerminateReply::Cancel));
  bool ranAfterCancel = false;
  terminateFromLoop();
  // Queued behind the cancelled request: it must still run, then stop the loop.
  RunLoop::main().perform(
      [&] {
        ranAfterCancel = !app().isTerminated();
        app().stop(nullptr);
      },
      platform::defaultModes());
  app().run();
  EXPECT_TRUE(ranAfterCancel);
  EXPECT_THAT(delegate_->calls, ElementsAre("applicationShouldTerminate:"));
  EXPECT_FALSE(app().isTerminated());
}

// The reply arrives from a perform that only the modal-panel mode serves;
// a default-mode perform queued meanwhile waits until the loop is back.
TEST_F(TerminateTest, LaterWaitsInTheModalPanelModeForTheReply) {
  std::vector<std::string> order;
  delegate_->hooks["applicationShouldTerminate:"] = [&](auto) {
    RunLoop::main().perform([&] { order.push_back("default-mode perform"); }, platform::defaultModes());
    RunLoop::main().perform(
        [&] {
          order.push_back("reply in " + RunLoop::main().currentMode());
          EXPECT_TRUE(app().isAwaitingTerminateReply());
          app().replyToApplicationShouldTerminate(true);
        },
        {std::string(platform::kModalPanelMode)});
    return Value(static_cast<int>(TerminateReply::Later));
  };
  app().setExitStatus(7);
  terminateFromLoop();
  EXPECT_EQ(app().run(), 7);
  EXPECT_THAT(order, ElementsAre("reply in " + std::string(platform::kModalPanelMode)));
  EXPECT_THAT(delegate_->calls, ElementsAre("applicationShouldTerminate:", "applicationWillTerminate:"));
  drain();
  EXPECT_THAT(order, ElementsAre("reply in " + std::string(platform::kModalPanelMode), "default-mode perform"));
}

TEST_F(TerminateTest, ALaterNoKeepsRunningUntilAnotherRequest) {
  int asked = 0;
  delegate_->hooks["applicationShouldTerminate:"] = [&](auto) {
    if (++asked == 2) return Value(static_cast<int>(TerminateReply::Now));
    RunLoop::main().perform([&] { app().replyToApplicationShouldTerminate(false); },
                            {std::string(platform::kModalPanelMode)});
    return Value(static_cast<int>(TerminateReply::Later));
  };
  terminateFromLoop();
  RunLoop::main().perform(
      [&] {
        EXPECT_FALSE(app().isTerminated());
        EXPECT_FALSE(app().isAwaitingTerminateReply());
        app().terminate(nullptr);
      },
      platform::defaultModes());
  app().run();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(delegate_->count("applicationWillTerminate:"), 1u);
}

TEST_F(TerminateTest, AReplyWithoutARequestChangesNothing) {
  app().replyToApplicationShouldTerminate(true);
  EXPECT_FALSE(app().isTerminated());
  EXPECT_TRUE(delegate_->calls.empty());
}

// ----------------------------------------------------------------- order

const std::set<std::string> kLifecycle = {
    "applicationWillFinishLaunching:", "applicationDidFinishLaunching:", "applicationWillBecomeActive:",
    "applicationDidBecomeActive:",     "applicationWillResignActive:",   "applicationDidResignActive:",
    "applicationWillHide:",            "applicationDidHide:",            "applicationWillUnhide:",
    "applicationDidUnhide:",           "applicationOpenUntitledFile:",   "applicationShouldOpenUntitledFile:"};

class LifecycleTest : public AppTest {
 protected:
  Ref<Recorder> delegate_ = delegateAnswering(kLifecycle);
  std::vector<std::string> notes_;
  platform::NotificationCenter::Token token_ = 0;
  void SetUp() override {
    app().setDelegate(delegate_.get());
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        "", &app(), [this](platform::Notification& n) { notes_.push_back(n.name()); });
  }
  void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
};

TEST_F(LifecycleTest, LaunchingAsksForAnUntitledFileAndThenActivates) {
  delegate_->answers["applicationShouldOpenUntitledFile:"] = Value(true);
  app().finishLaunching();
  EXPECT_THAT(delegate_->calls,
              ElementsAre("applicationWillFinishLaunching:", "applicationShouldOpenUntitledFile:",
                          "applicationOpenUntitledFile:", "applicationDidFinishLaunching:",
                          "applicationWillBecomeActive:", "applicationDidBecomeActive:"));
  EXPECT_THAT(notes_, ElementsAre(platform::kApplicationWillFinishLaunchingNotification,
                                  platform::kApplicationDidFinishLaunchingNotification,
                                  platform::kApplicationWillBecomeActiveNotification,
                                  platform::kApplicationDidBecomeActiveNotification));
  EXPECT_TRUE(app().isFinishedLaunching());
  EXPECT_TRUE(app().isActive());
  app().finishLaunching();  // once only
  EXPECT_EQ(delegate_->count("applicationWillFinishLaunching:"), 1u);
}

TEST_F(LifecycleTest, FilesGivenAtLaunchAreOpenedInsteadOfAnUntitledOne) {
  auto opener = delegateAnswering({"application:openFile:", "applicationOpenUntitledFile:"});
  app().setDelegate(opener.get());
  opener->answers["application:openFile:"] = Value(true);
  app().setLaunchFiles({"/a/b.exe", "/c.lnk"});
  app().finishLaunching();
  ASSERT_THAT(opener->calls, ElementsAre("application:openFile:", "application:openFile:"));
  EXPECT_EQ(opener->arguments[0][1].stringValue(), "/a/b.exe");
  EXPECT_EQ(opener->arguments[1][1].stringValue(), "/c.lnk");
}

TEST_F(LifecycleTest, ActivationAndHidingCallTheDelegateInOrder) {
  app().activateIgnoringOtherApps(true);
  app().activateIgnoringOtherApps(true);  // already active: nothing
  app().hide(nullptr);
  app().hide(nullptr);  // already hidden: nothing
  EXPECT_TRUE(app().isHidden());
  EXPECT_FALSE(app().isActive());
  app().unhide(nullptr);
  app().deactivate();
  EXPECT_THAT(delegate_->calls,
              ElementsAre("applicationWillBecomeActive:", "applicationDidBecomeActive:", "applicationWillHide:",
                          "applicationWillResignActive:", "applicationDidResignActive:", "applicationDidHide:",
                          "applicationWillUnhide:", "applicationDidUnhide:", "applicationWillBecomeActive:",
                          "applicationDidBecomeActive:", "applicationWillResignActive:",
                          "applicationDidResignActive:"));
  EXPECT_EQ(notes_.size(), delegate_->calls.size());
}

TEST_F(LifecycleTest, HidingOrdersTheWindowsOutAndUnhidingBringsThemBackInTheirOrder) {
  auto back = makeRef<platform::Window>(platform::Rect{10, 10, 100, 100});
  auto front = makeRef<platform::Window>(platform::Rect{50, 50, 100, 100});
  auto closed = makeRef<platform::Window>(platform::Rect{80, 80, 100, 100});
  back->orderFront();
  front->makeKeyAndOrderFront();
  app().hide(nullptr);
  EXPECT_FALSE(back->isVisible());
  EXPECT_FALSE(front->isVisible());
  EXPECT_TRUE(front->isKeyWindow());  // kept for the return
  app().unhide(nullptr);
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(back->windowNumber(), front->windowNumber()));
  EXPECT_FALSE(closed->isVisible());
}

TEST_F(LifecycleTest, ActivatingAHiddenApplicationUnhidesItFirst) {
  app().hide(nullptr);
  delegate_->calls.clear();
  app().activateIgnoringOtherApps(true);
  EXPECT_THAT(delegate_->calls, ElementsAre("applicationWillUnhide:", "applicationDidUnhide:",
                                            "applicationWillBecomeActive:", "applicationDidBecomeActive:"));
}

// ------------------------------------------------------ files and reopen

TEST_F(AppTest, OpenFileAnswersWhatTheDelegateSays) {
  EXPECT_FALSE(app().openFile("/x"));  // no delegate
  auto delegate = delegateAnswering({"application:openFile:"});
  app().setDelegate(delegate.get());
  delegate->hooks["application:openFile:"] = [&](std::span<const Value> args) {
    EXPECT_EQ(args[0].asObject(), &app());
    return Value(args[1].stringValue() == "/good");
  };
  EXPECT_TRUE(app().openFile("/good"));
  EXPECT_FALSE(app().openFile(":bad"));
  EXPECT_EQ(delegate->count("application:openFile:"), 2u);
}

TEST_F(AppTest, ReopenTellsTheDelegateWhetherWindowsAreVisible) {
  auto delegate = delegateAnswering({"applicationShouldHandleReopen:hasVisibleWindows:", "applicationOpenUntitledFile:"});
  app().setDelegate(delegate.get());
  delegate->answers["applicationShouldHandleReopen:hasVisibleWindows:"] = Value(false);
  EXPECT_FALSE(app().reopen());
  EXPECT_FALSE(delegate->arguments.back()[1].boolValue());
  EXPECT_EQ(delegate->count("applicationOpenUntitledFile:"), 0u);

  delegate->answers["applicationShouldHandleReopen:hasVisibleWindows:"] = Value(true);
  EXPECT_TRUE(app().reopen());
  EXPECT_EQ(delegate->count("applicationOpenUntitledFile:"), 1u);

  auto w = makeRef<platform::Window>(platform::Rect{0, 0, 10, 10});
  w->orderFront();
  EXPECT_TRUE(app().reopen());
  EXPECT_TRUE(delegate->arguments[delegate->arguments.size() - 1][1].boolValue());
  EXPECT_EQ(delegate->count("applicationOpenUntitledFile:"), 1u);  // a window is showing
}

// ------------------------------------------------------- current events

TEST_F(AppTest, MouseLocationAndModifiersFollowInjectedEvents) {
  auto w = makeRef<platform::Window>(platform::Rect{100, 200, 300, 300}, platform::window_style::kBorderless);
  struct Case {
    Event event;
    Point location;
    std::uint32_t modifiers;
  };
  const Case cases[] = {
      {Event::mouse(EventType::MouseMoved, {5, 6}), {5, 6}, 0},
      // In a window: the location is the window's, the mouse is on the screen.
      {Event::mouse(EventType::LeftMouseDown, {10, 20}, 0, w->windowNumber()), {110, 220}, 0},
      {Event::flagsChanged(mf::kShift | mf::kLeftShift), {110, 220}, mf::kShift | mf::kLeftShift},
      // Mouse events do not change the modifiers; key events do.
      {Event::mouse(EventType::LeftMouseDragged, {7, 8}, mf::kCommand), {7, 8}, mf::kShift | mf::kLeftShift},
      {Event::keyDown(0, "a", mf::kCommand), {7, 8}, mf::kCommand},
      {Event::scrollWheel(0, 1.5, {30, 40}), {30, 40}, mf::kCommand},
      {Event::keyUp(0, "a"), {30, 40}, 0},
  };
  for (const Case& c : cases) {
    app().dispatchEvent(c.event);
    SCOPED_TRACE(static_cast<int>(c.event.type));
    ASSERT_NE(app().currentEvent(), nullptr);
    EXPECT_EQ(app().currentEvent()->type, c.event.type);
    EXPECT_EQ(app().mouseLocation(), c.location);
    EXPECT_EQ(app().currentModifierFlags(), c.modifiers);
  }
  app().setMouseLocation({1, 2});
  app().setCurrentModifierFlags(mf::kOption);
  EXPECT_EQ(app().mouseLocation(), (Point{1, 2}));
  EXPECT_EQ(app().currentModifierFlags(), mf::kOption);
}

// Events posted from another thread are dispatched by the main loop in order.
TEST_F(AppTest, PostedEventsAreDispatchedByTheMainLoopInOrder) {
  std::thread poster([this] {
    app().postEvent(Event::mouse(EventType::MouseMoved, {1, 1}));
    app().postEvent(Event::flagsChanged(mf::kControl));
    app().postEvent(Event::mouse(EventType::MouseMoved, {9, 9}));
  });
  poster.join();
  app().postEvent(Event::applicationDefined(5), true);  // goes first
  EXPECT_EQ(app().pendingEventCount(), 4u);
  std::vector<EventType> seen;
  auto w = makeRef<platform::Window>(platform::Rect{0, 0, 1000, 1000}, platform::window_style::kBorderless);
  w->orderFront();
  while (app().pendingEventCount() > 0) RunLoop::main().runMode(platform::kDefaultMode, platform::after(5));
  for (const Event& e : w->receivedEvents()) seen.push_back(e.type);
  // The flags change has no key window to go to; the mouse events reach the window.
  EXPECT_THAT(seen, ElementsAre(EventType::MouseMoved, EventType::MouseMoved));
  EXPECT_EQ(app().currentEvent()->type, EventType::MouseMoved);
  EXPECT_EQ(app().mouseLocation(), (Point{9, 9}));
  EXPECT_EQ(app().currentModifierFlags(), mf::kControl);
}

// ---------------------------------------------------------------- routing

// The front end's own application class sees every event first.
class RecordingApplication : public Application {
 public:
  void sendEvent(const Event& event) override {
    seen.push_back(event.type);
    if (!swallow) Application::sendEvent(event);
  }
  std::vector<EventType> seen;
  bool swallow = false;
};

TEST_F(AppTest, TheSharedInstanceIsOfTheInstalledClass) {
  Application::resetSharedForTest();
  Application::setSharedFactory([] { return Ref<Application>(makeRef<RecordingApplication>()); });
  auto* mine = dynamic_cast<RecordingApplication*>(&Application::shared());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(&Application::shared(), mine);
  EXPECT_THROW(Application::setSharedFactory(nullptr), platform::PlatformException);

  auto w = makeRef<platform::Window>(platform::Rect{0, 0, 50, 50});
  w->makeKeyAndOrderFront();
  mine->swallow = true;
  mine->dispatchEvent(Event::keyDown(1, "s"));
  EXPECT_TRUE(w->receivedEvents().empty());
  mine->swallow = false;
  mine->dispatchEvent(Event::keyDown(1, "s"));
  EXPECT_EQ(w->receivedEvents().size(), 1u);
  EXPECT_THAT(mine->seen, ElementsAre(EventType::KeyDown, EventType::KeyDown));
}

TEST_F(AppTest, KeyEquivalentsGoToTheMainMenuBeforeTheKeyWindow) {
  auto target = delegateAnswering({"copy:"});
  auto bar = makeRef<platform::Menu>("Main");
  auto edit = makeRef<platform::Menu>("Edit");
  edit->addItem("Copy", "copy:", "c")->setTarget(target.get());
  bar->addItem("Edit", {}, "")->setSubmenu(edit);
  app().setMainMenu(bar);
  auto w = makeRef<platform::Window>(platform::Rect{0, 0, 50, 50});
  w->makeKeyAndOrderFront();

  app().dispatchEvent(Event::keyDown(8, "c", mf::kCommand));
  EXPECT_EQ(target->count("copy:"), 1u);
  EXPECT_TRUE(w->receivedEvents().empty());

  app().dispatchEvent(Event::keyDown(8, "c"));  // no command: typing
  app().dispatchEvent(Event::keyUp(8, "c"));
  EXPECT_EQ(target->count("copy:"), 1u);
  ASSERT_EQ(w->receivedEvents().size(), 2u);
  EXPECT_EQ(w->receivedEvents()[1].type, EventType::KeyUp);
}

TEST_F(AppTest, MouseEventsGoToTheFrontWindowUnderThemInItsCoordinates) {
  auto back = makeRef<platform::Window>(platform::Rect{0, 0, 200, 200});
  auto front = makeRef<platform::Window>(platform::Rect{100, 100, 200, 200});
  auto ghost = makeRef<platform::Window>(platform::Rect{0, 0, 400, 400});
  back->orderFront();
  front->orderFront();
  ghost->setIgnoresMouseEvents(true);
  ghost->orderFront();

  app().dispatchEvent(Event::mouse(EventType::MouseMoved, {150, 150}));
  app().dispatchEvent(Event::mouse(EventType::MouseMoved, {50, 50}));
  app().dispatchEvent(Event::mouse(EventType::MouseMoved, {390, 390}));  // only the ghost is there
  ASSERT_EQ(front->receivedEvents().size(), 1u);
  EXPECT_EQ(front->receivedEvents()[0].location, (Point{50, 50}));
  EXPECT_EQ(front->receivedEvents()[0].windowNumber, front->windowNumber());
  ASSERT_EQ(back->receivedEvents().size(), 1u);
  EXPECT_TRUE(ghost->receivedEvents().empty());

  // A click makes the window it lands on key.
  app().dispatchEvent(Event::mouse(EventType::LeftMouseDown, {20, 20}, 0, back->windowNumber()));
  EXPECT_TRUE(back->isKeyWindow());
}

// ------------------------------------------------------------------ modal

TEST_F(AppTest, AModalSessionRunsInTheModalPanelModeUntilStopped) {
  auto panel = makeRef<platform::Panel>(platform::Rect{0, 0, 100, 100});
  bool defaultRan = false;
  RunLoop::main().perform([&] { defaultRan = true; }, platform::defaultModes());
  RunLoop::main().perform(
      [&] {
        EXPECT_EQ(app().modalWindow(), panel.get());
        EXPECT_EQ(RunLoop::main().currentMode(), platform::kModalPanelMode);
        app().stopModalWithCode(platform::modal_response::kOK);
      },
      {std::string(platform::kModalPanelMode)});
  EXPECT_EQ(app().runModalForWindow(panel.get()), platform::modal_response::kOK);
  EXPECT_FALSE(defaultRan);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->isKeyWindow());
  EXPECT_EQ(app().modalWindow(), nullptr);

  RunLoop::main().perform([&] { app().abortModal(); }, {std::string(platform::kModalPanelMode)});
  EXPECT_EQ(app().runModalForWindow(panel.get()), platform::modal_response::kAbort);
  drain();
  EXPECT_TRUE(defaultRan);
}

TEST_F(AppTest, SmallStateForTests) {
  app().beep();
  app().beep();
  EXPECT_EQ(app().beepCount(), 2);
  platform::Image icon{2, 1, {0xff000000, 0xffffffff}};
  app().setApplicationIconImage(icon);
  EXPECT_EQ(app().applicationIconImage(), icon);
  app().orderFrontStandardAboutPanelWithOptions({{"ApplicationName", Value("Quillet Pro")}});
  EXPECT_EQ(app().aboutPanelCount(), 1);
  EXPECT_EQ(app().aboutPanelOptions().get("ApplicationName").stringValue(), "Quillet Pro");
  // Menu actions reach the application by selector.
  app().perform("orderFrontStandardAboutPanel:", {Value()});
  EXPECT_EQ(app().aboutPanelCount(), 2);
  EXPECT_TRUE(app().aboutPanelOptions().empty());
}

}  // namespace
