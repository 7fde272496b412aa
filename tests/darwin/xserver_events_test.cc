// The front end's event translation on the test's main thread, without a
// server: which of the application's events become records for X (type,
// button or key, root position, argument), which stay with the
// application, and the application class that asks first.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/menu.h"
#include "platform/appkit/nib.h"
#include "platform/appkit/system_models.h"
#include "platform/appkit/window.h"
#include "platform/vmac/display.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/Preferences.h"
#include "programs/Xserver/hw/darwin/quartz/XApplication.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "tests/darwin/frontend_harness.h"

namespace {

using hwtest::FrontEndTest;
using platform::Event;
using platform::EventType;
using platform::Point;

hwtest::PrivateHome home;

// The window numbers the test's display mode calls X's.
constexpr std::int32_t kXWindow = 9001;
constexpr std::int32_t kOtherXWindow = 9002;
std::vector<std::pair<void*, int>> isX11WindowCalls;

bool FakeIsX11Window(void* window, int number) {
  isX11WindowCalls.emplace_back(window, number);
  return number == kXWindow || number == kOtherXWindow;
}

// Modifier flags.
constexpr std::uint32_t kCmd = 0x100000, kShift = 0x20000, kCtrl = 0x40000, kOpt = 0x80000, kCaps = 0x10000;

// What a posted record says (the fields the translation fills).
struct Rec {
  int type;
  int detail = 0;
  int rootX = 0, rootY = 0;
  std::int32_t arg = 0;
  bool operator==(const Rec&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "{type " << r.type << " detail " << r.detail << " at (" << r.rootX << ", " << r.rootY << ") arg 0x"
            << std::hex << r.arg << std::dec << "}";
}

Rec Read(const xEvent& e) {
  Rec r{e.u.u.type, e.u.u.detail, e.u.keyButtonPointer.rootX, e.u.keyButtonPointer.rootY, 0};
  std::memcpy(&r.arg, reinterpret_cast<const std::uint8_t*>(&e) + 12, 4);
  return r;
}

// A window of the application that counts the events it gets.
class CountingWindow : public platform::Window {
 public:
  CountingWindow() : Window({0, 0, 200, 100}) {}
  void sendEvent(const Event& event) override {
    received.push_back(event.type);
    Window::sendEvent(event);
  }
  std::vector<EventType> received;
};

// The target of a menu item's action.
class ActionTarget : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<ActionTarget>("EventsTestActionTarget")
                                          .method("takeAction:", &ActionTarget::takeAction)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  void takeAction(platform::Object*) { ++count; }
  int count = 0;
};

// The front end running (events flow), its display mode's procedures the
// test's, the pointer at a known place, and a main menu with command-Q.
// Every global the translation reads is put back afterwards.
class EventTranslation : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    platform::resetSystemModelsForTest();
    savedRootless_ = quartzRootless;
    savedProcs_ = quartzProcs;
    savedBox_ = aquaMenuBarBox;
    savedMenuBarHeight_ = aquaMenuBarHeight;
    savedUseMenuBarInfo_ = useAquaMenuBarInfo;
    savedKeyEquivalents_ = quartzEnableKeyEquivalents;
    savedSwitchCode_ = Preferences::keyCode();
    savedSwitchModifiers_ = Preferences::modifiers();
    procs_.IsX11Window = FakeIsX11Window;
    quartzProcs = &procs_;
    screenHeight = vmac::DisplayBounds(vmac::MainDisplay()).height;
    screenWidth = vmac::DisplayBounds(vmac::MainDisplay()).width;
    // The menu bar along the top of the main screen.
    aquaMenuBarHeight = 22;
    aquaMenuBarBox = {0, static_cast<float>(screenHeight - 22), static_cast<float>(screenWidth), 22};
    useAquaMenuBarInfo = 1;
    quartzEnableKeyEquivalents = 1;

    menu_ = platform::makeRef<platform::Menu>("Main");
    auto appMenu = platform::makeRef<platform::Menu>("Application");
    platform::MenuItem* quit = appMenu->addItem("Quit", "takeAction:", "q");
    quit->setKeyEquivalentModifierMask(kCmd);
    quit->setTarget(&target_);
    platform::MenuItem* holder = menu_->addItem("Application", {}, "");
    holder->setSubmenu(appMenu);
    platform::App().setMainMenu(menu_);

    quartzRootless = 0;
    server->finishStartX();  // full screen: shown at once
    // A release in full screen clears a press left over by another test.
    server->translateEvent(Event::mouse(EventType::LeftMouseUp, {0, 0}));
    Park({300, 400});
    server->posted.clear();
    isX11WindowCalls.clear();
  }
  void TearDown() override {
    appWindow = nullptr;
    platform::App().setMainMenu({});
    quartzRootless = savedRootless_;
    quartzProcs = savedProcs_;
    aquaMenuBarBox = savedBox_;
    aquaMenuBarHeight = savedMenuBarHeight_;
    useAquaMenuBarInfo = savedUseMenuBarInfo_;
    quartzEnableKeyEquivalents = savedKeyEquivalents_;
    Preferences::setKeyCode(savedSwitchCode_);
    Preferences::setModifiers(savedSwitchModifiers_);
    platform::resetSystemModelsForTest();
    FrontEndTest::TearDown();
  }

  // The pointer there, and the translation's last position with it.
  void Park(Point p) {
    platform::App().setMouseLocation(p);
    xEvent ignored{};
    server->getMousePosition(&ignored, nullptr, true);
  }

  // The translation's own records: X's activation (shown or hidden, the
  // gamma) is told by activateX11, whose records its own tests check.
  std::vector<Rec> Posted() {
    std::vector<Rec> out;
    for (const xEvent& e : server->posted) {
      const int type = e.u.u.type;
      if (type == AppEventShow || type == AppEventHide || type == AppEventGammaOn || type == AppEventGammaOff) continue;
      out.push_back(Read(e));
    }
    server->posted.clear();
    return out;
  }

  // X's y for an upward screen y.
  int Y(double y) const { return static_cast<int>(screenHeight - y); }

  // An application window with its frame's origin at (100, 200).
  platform::Window& AppWindow() {
    if (!appWindow) {
      appWindow = platform::makeRef<CountingWindow>();
      appWindow->setFrame({100, 200, 200, 100});
    }
    return *appWindow;
  }

  int screenHeight = 0, screenWidth = 0;
  platform::Ref<CountingWindow> appWindow;
  ActionTarget target_;

 private:
  QuartzModeProcsRec procs_;
  QuartzModeProcsRec* savedProcs_ = nullptr;
  int savedRootless_ = 0;
  AquaMenuBarBox savedBox_;
  int savedMenuBarHeight_ = 0, savedUseMenuBarInfo_ = 1, savedKeyEquivalents_ = 1;
  int savedSwitchCode_ = 0, savedSwitchModifiers_ = 0;
  platform::Ref<platform::Menu> menu_;
};

// One event of a sequence and what it must do.
struct Step {
  Event event;
  bool consumed;
  std::vector<Rec> posted;
};

struct Sequence {
  std::string name;
  int rootless;  // quartzRootless for the case
  bool x11Active;
  std::vector<Step> steps;
};

Event WithDeltas(Event e, double dx, double dy) {
  e.deltaX = dx;
  e.deltaY = dy;
  return e;
}

TEST_F(EventTranslation, NothingGoesToXBeforeEventsMayBeSent) {
  // A fresh front end: the server has not started.
  auto fresh = platform::makeRef<hwtest::RecordingXServer>();
  quartzRootless = 0;
  const Event events[] = {
      Event::mouse(EventType::LeftMouseDown, {5, 5}),
      Event::mouse(EventType::MouseMoved, {5, 5}),
      Event::otherMouse(EventType::OtherMouseDown, 2, {5, 5}),
      Event::keyDown(8, "c"),
      Event::keyUp(8, "c"),
      Event::flagsChanged(kShift),
      Event::scrollWheel(0, 3, {5, 5}),
      // Even the full-screen switch key.
      Event::key(EventType::KeyDown, static_cast<std::uint16_t>(Preferences::keyCode()), "a",
                 static_cast<std::uint32_t>(Preferences::modifiers())),
  };
  for (const Event& e : events) {
    SCOPED_TRACE(static_cast<int>(e.type));
    EXPECT_FALSE(fresh->translateEvent(e));
  }
  EXPECT_TRUE(fresh->posted.empty());
  EXPECT_FALSE(fresh->serverVisible());
}

TEST_F(EventTranslation, ModifierChangesCarryTheCompletedFlagsWhileXIsActive) {
  struct Case {
    std::uint32_t flags, sent;
  };
  const Case cases[] = {
      {kCmd, kCmd | 0x8},
      {kCmd | 0x10, kCmd | 0x10},  // the right command key stays itself
      {kShift, kShift | 0x2},
      {kShift | 0x4, kShift | 0x4},
      {kCtrl, kCtrl | 0x1},
      {kCtrl | 0x2000, kCtrl | 0x2000},
      {kOpt, kOpt | 0x20},
      {kOpt | 0x40, kOpt | 0x40},
      {kCmd | kShift | kCtrl | kOpt, kCmd | kShift | kCtrl | kOpt | 0x2b},
      {kCaps, kCaps},
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    EXPECT_TRUE(server->translateEvent(Event::flagsChanged(c.flags)));
    EXPECT_EQ(Posted(), (std::vector<Rec>{{AppEventModifiers, 0, 0, 0, static_cast<std::int32_t>(c.sent)}}));
  }
  server->activateX11(false);
  EXPECT_FALSE(server->translateEvent(Event::flagsChanged(kShift)));
  EXPECT_TRUE(Posted().empty());
}

TEST_F(EventTranslation, MouseKeyAndScrollEventsBecomeRecords) {
  platform::Window& w = AppWindow();
  const std::int32_t app = w.windowNumber();
  using T = EventType;
  const Sequence sequences[] = {
      {"full screen: a left click anywhere is X's",
       0,
       true,
       {{Event::mouse(T::LeftMouseDown, {10, 20}), true, {{ButtonPress, 1, 10, Y(20)}}},
        {Event::mouse(T::LeftMouseUp, {11, 21}), true, {{ButtonRelease, 1, 11, Y(21)}}}}},
      {"rootless: a single click on an X window is X's and the application's",
       1,
       true,
       {{Event::mouse(T::LeftMouseDown, {10, 20}, 0, kXWindow, 1), false, {{ButtonPress, 1, 10, Y(20)}}},
        {Event::mouse(T::LeftMouseUp, {12, 22}, 0, kXWindow, 1), false, {{ButtonRelease, 1, 12, Y(22)}}}}},
      {"rootless: a double click on an X window is X's alone",
       1,
       true,
       {{Event::mouse(T::LeftMouseDown, {10, 20}, 0, kXWindow, 2), true, {{ButtonPress, 1, 10, Y(20)}}},
        {Event::mouse(T::LeftMouseUp, {10, 20}, 0, kXWindow, 2), true, {{ButtonRelease, 1, 10, Y(20)}}}}},
      {"rootless: the release of a press X got is X's wherever it happens",
       1,
       true,
       {{Event::mouse(T::LeftMouseDown, {10, 20}, 0, kXWindow, 2), true, {{ButtonPress, 1, 10, Y(20)}}},
        {Event::mouse(T::LeftMouseUp, {5, 7}, 0, app, 2), true, {{ButtonRelease, 1, 105, Y(207)}}}}},
      {"rootless: a click on the application's window stays with it, release too",
       1,
       true,
       {{Event::mouse(T::LeftMouseDown, {5, 7}, 0, app, 1), false, {}},
        {Event::mouse(T::LeftMouseUp, {5, 7}, 0, kXWindow, 1), false, {}}}},
      {"right and other buttons, wherever they are",
       1,
       true,
       {{Event::mouse(T::RightMouseDown, {5, 7}, 0, app), true, {{ButtonPress, 3, 105, Y(207)}}},
        {Event::mouse(T::RightMouseUp, {30, 40}, 0, kXWindow), true, {{ButtonRelease, 3, 30, Y(40)}}},
        {Event::otherMouse(T::OtherMouseDown, 2, {30, 40}, kXWindow), true, {{ButtonPress, 2, 30, Y(40)}}},
        {Event::otherMouse(T::OtherMouseUp, 2, {30, 40}, kXWindow), true, {{ButtonRelease, 2, 30, Y(40)}}},
        // Buttons 4 and 5 are the wheel's: the fourth button is 6.
        {Event::otherMouse(T::OtherMouseDown, 3, {30, 40}, kXWindow), true, {{ButtonPress, 6, 30, Y(40)}}},
        {Event::otherMouse(T::OtherMouseUp, 4, {30, 40}, kXWindow), true, {{ButtonRelease, 7, 30, Y(40)}}},
        {Event::otherMouse(T::OtherMouseDown, 1, {30, 40}, kXWindow), true, {{ButtonPress, 2, 30, Y(40)}}}}},
      {"motion and drags in windows",
       1,
       true,
       {{Event::mouse(T::MouseMoved, {30.9, 40.2}, 0, kXWindow), true, {{MotionNotify, 0, 30, Y(40.2)}}},
        {Event::mouse(T::LeftMouseDragged, {5, 7}, 0, app), true, {{MotionNotify, 0, 105, Y(207)}}},
        {Event::mouse(T::RightMouseDragged, {31, 41}, 0, kXWindow), true, {{MotionNotify, 0, 31, Y(41)}}},
        {Event::otherMouse(T::OtherMouseDragged, 2, {32, 42}, kOtherXWindow), true, {{MotionNotify, 0, 32, Y(42)}}}}},
      {"motion without a window moves from the last position by the deltas",
       0,
       true,
       {// The pointer was parked at (300, 400); the event's own location is not used.
        {WithDeltas(Event::mouse(T::MouseMoved, {1, 1}), 5, 7), true, {{MotionNotify, 0, 305, Y(393)}}},
        // The last position is now the previous event's location.
        {WithDeltas(Event::mouse(T::LeftMouseDragged, {50, 60}), 2, -3), true, {{MotionNotify, 0, 3, Y(4)}}},
        // A button without a window is where it says.
        {Event::mouse(T::RightMouseDown, {70, 80}), true, {{ButtonPress, 3, 70, Y(80)}}},
        {WithDeltas(Event::otherMouse(T::OtherMouseDragged, 2, {0, 0}), 1, 1), true, {{MotionNotify, 0, 71, Y(79)}}}}},
      {"keys while X is active",
       1,
       true,
       {{Event::keyDown(8, "c"), true, {{KeyPress, 8, 300, Y(400)}}},
        {Event::keyUp(8, "c"), true, {{KeyRelease, 8, 0, 0}}},
        {Event::keyDown(0, "a", kShift), true, {{KeyPress, 0, 300, Y(400)}}}}},
      {"keys while X is not active stay with the application",
       1,
       false,
       {{Event::keyDown(8, "c"), false, {}}, {Event::keyUp(8, "c"), false, {}}, {Event::flagsChanged(kCmd), false, {}}}},
      {"the menu's key equivalent takes the key, and its release",
       1,
       true,
       {{Event::keyDown(12, "q", kCmd), true, {}},
        {Event::keyUp(12, "q", kCmd), false, {}},
        // Only that one release.
        {Event::keyUp(12, "q"), true, {{KeyRelease, 12, 0, 0}}},
        // No item answers command-W: X gets it.
        {Event::keyDown(13, "w", kCmd), true, {{KeyPress, 13, 300, Y(400)}}}}},
      {"the wheel over X windows",
       1,
       true,
       {{Event::scrollWheel(0, 1.5, {30, 40}, kXWindow), true, {{AppEventScroll, 0, 30, Y(40), 1}}},
        {Event::scrollWheel(0, -0.01, {31, 41}, kXWindow), true, {{AppEventScroll, 0, 31, Y(41), -1}}},
        // Too small to count: taken, nothing sent.
        {Event::scrollWheel(3, 0.001, {31, 41}, kXWindow), true, {}},
        {Event::scrollWheel(0, -0.001, {31, 41}, kXWindow), true, {}},
        // Over the application's window it is the application's.
        {Event::scrollWheel(0, 2, {5, 7}, app), false, {}}}},
      {"the wheel in full screen without a window moves by its deltas too",
       0,
       true,
       {{Event::scrollWheel(2, 1, {9, 9}), true, {{AppEventScroll, 0, 302, Y(399), 1}}}}},
      {"events the translation does not know",
       0,
       true,
       {{Event::applicationDefined(3), false, {}},
        {Event::mouse(T::MouseEntered, {1, 1}), false, {}},
        {Event::mouse(T::TabletPoint, {1, 1}), false, {}}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    quartzRootless = s.rootless;
    server->activateX11(s.x11Active);
    Park({300, 400});
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = s.steps[i];
      EXPECT_EQ(server->translateEvent(step.event), step.consumed);
      EXPECT_EQ(Posted(), step.posted);
    }
    EXPECT_EQ(server->swallowedKey(), 0);
  }
  EXPECT_EQ(target_.count, 1);  // command-Q once, command-W never
}

TEST_F(EventTranslation, RootlessClicksAskTheDisplayModeAboutTheirWindow) {
  quartzRootless = 1;
  platform::Window& w = AppWindow();
  server->translateEvent(Event::mouse(EventType::LeftMouseDown, {5, 7}, 0, w.windowNumber()));
  server->translateEvent(Event::mouse(EventType::LeftMouseDown, {5, 7}, 0, kXWindow));
  server->translateEvent(Event::scrollWheel(0, 1, {5, 7}, kXWindow));
  EXPECT_EQ(isX11WindowCalls, (std::vector<std::pair<void*, int>>{
                                  {static_cast<void*>(&w), w.windowNumber()},
                                  {nullptr, kXWindow},
                                  {nullptr, kXWindow},
                              }));
  // A press on an X window while the application has the keyboard gives X
  // the keyboard.
  server->activateX11(false);
  server->posted.clear();
  EXPECT_FALSE(server->translateEvent(Event::mouse(EventType::LeftMouseDown, {5, 7}, 0, kXWindow)));
  EXPECT_TRUE(server->x11Active());
  EXPECT_EQ(Posted().size(), 1u);
  // Without the procedure no window is X's.
  quartzProcs->IsX11Window = nullptr;
  EXPECT_FALSE(server->translateEvent(Event::mouse(EventType::LeftMouseDown, {5, 7}, 0, kXWindow)));
  EXPECT_FALSE(server->translateEvent(Event::scrollWheel(0, 1, {5, 7}, kXWindow)));
  EXPECT_TRUE(Posted().empty());
}

TEST_F(EventTranslation, KeysTypedOverTheMenuBarStayWithTheApplication) {
  quartzRootless = 1;
  const Point overMenuBar{40, screenHeight - 10.0};
  struct Case {
    std::string name;
    std::uint16_t code;
    int useMenuBarInfo;
    bool swallowed;
  };
  const Case cases[] = {
      {"a key over the menu bar is swallowed with its release", 8, 1, true},
      // 0 means "none": the release of key 0 is X's.
      {"key code 0 cannot be swallowed", 0, 1, false},
      {"without the menu bar's information the key is X's", 8, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useAquaMenuBarInfo = c.useMenuBarInfo;
    platform::App().setMouseLocation(overMenuBar);
    const bool downIsX = c.useMenuBarInfo == 0;
    EXPECT_EQ(server->translateEvent(Event::keyDown(c.code, "k")), downIsX);
    EXPECT_EQ(Posted().size(), downIsX ? 1u : 0u);
    EXPECT_EQ(server->swallowedKey(), c.swallowed ? c.code : 0);
    EXPECT_EQ(server->translateEvent(Event::keyUp(c.code, "k")), !c.swallowed);
    const std::vector<Rec> release = c.swallowed ? std::vector<Rec>{} : std::vector<Rec>{{KeyRelease, c.code, 0, 0}};
    EXPECT_EQ(Posted(), release);
    EXPECT_EQ(server->swallowedKey(), 0);
  }
  // A swallowed key is forgotten when a key event arrives while X is not
  // active: a later release of it is X's again.
  useAquaMenuBarInfo = 1;
  EXPECT_FALSE(server->translateEvent(Event::keyDown(9, "v")));
  EXPECT_EQ(server->swallowedKey(), 9);
  server->activateX11(false);
  EXPECT_FALSE(server->translateEvent(Event::keyUp(20, "3")));
  EXPECT_EQ(server->swallowedKey(), 0);
  server->activateX11(true);
  EXPECT_TRUE(server->translateEvent(Event::keyUp(9, "v")));
  EXPECT_EQ(Posted(), (std::vector<Rec>{{KeyRelease, 9, 0, 0}}));
}

TEST_F(EventTranslation, KeyEquivalentsAreTheMenusOnlyWhenEnabled) {
  quartzRootless = 1;
  quartzEnableKeyEquivalents = 0;
  EXPECT_TRUE(server->translateEvent(Event::keyDown(12, "q", kCmd)));
  EXPECT_EQ(Posted(), (std::vector<Rec>{{KeyPress, 12, 300, Y(400)}}));
  EXPECT_EQ(target_.count, 0);
  EXPECT_EQ(server->swallowedKey(), 0);
  // System hot keys too are X's then.
  platform::setSymbolicHotKey(46, {true, 48, platform::kHotKeyCommand});
  EXPECT_TRUE(server->translateEvent(Event::keyDown(48, "\t", kCmd)));
  EXPECT_EQ(Posted().size(), 1u);
}

// A front end whose subclass keeps the menus' key equivalents away.
class NoKeyEquivalentsServer : public hwtest::RecordingXServer {
 public:
  bool shouldPerformKeyEquivalent(const Event& event) override {
    asked.push_back(event.keyCode);
    return false;
  }
  std::vector<int> asked;
};

TEST_F(EventTranslation, ASubclassMayKeepKeyEquivalentsFromTheMenus) {
  quartzRootless = 1;
  auto sub = platform::makeRef<NoKeyEquivalentsServer>();
  sub->finishStartX();  // hidden: the application is not active
  sub->activateX11(true);
  sub->posted.clear();
  EXPECT_TRUE(sub->translateEvent(Event::keyDown(12, "q", kCmd)));
  ASSERT_EQ(sub->posted.size(), 1u);
  EXPECT_EQ(Read(sub->posted[0]).type, KeyPress);
  EXPECT_EQ(target_.count, 0);
  EXPECT_EQ(sub->asked, std::vector<int>{12});
  // The selectors take the event boxed and reach the subclass's answer.
  const platform::Value boxed = platform::boxEvent(Event::keyDown(13, "w", kCmd));
  EXPECT_FALSE(sub->perform("shouldPerformKeyEquivalent:", {boxed}).boolValue());
  EXPECT_TRUE(server->perform("shouldPerformKeyEquivalent:", {boxed}).boolValue());
  EXPECT_TRUE(sub->perform("translateEvent:", {boxed}).boolValue());
  EXPECT_EQ(sub->posted.size(), 2u);
  EXPECT_FALSE(sub->perform("translateEvent:", {platform::Value("not an event")}).boolValue());
  EXPECT_FALSE(server->perform("isSymbolicHotKeyEvent:", {boxed}).boolValue());
}

TEST_F(EventTranslation, SystemHotKeysAreTheSystems) {
  using platform::SymbolicHotKey;
  const std::uint32_t hkCmd = platform::kHotKeyCommand, hkShift = platform::kHotKeyShift,
                      hkOpt = platform::kHotKeyOption, hkCtrl = platform::kHotKeyControl;
  struct Case {
    std::string name;
    std::vector<std::pair<int, SymbolicHotKey>> table;
    bool readFails;
    std::uint16_t code;
    std::uint32_t flags;
    bool hotKey;
  };
  const Case cases[] = {
      {"entry 46 with command", {{46, {true, 50, hkCmd}}}, false, 50, kCmd | 0x8, true},
      {"entry 47 with command and shift", {{47, {true, 50, hkCmd | hkShift}}}, false, 50, kCmd | kShift | 0xa, true},
      {"option and control", {{46, {true, 48, hkOpt | hkCtrl}}}, false, 48, kOpt | kCtrl, true},
      {"caps lock and the keypad bit do not matter", {{46, {true, 50, hkCmd}}}, false, 50, kCmd | kCaps | 0x200000,
       true},
      {"another modifier is another key", {{46, {true, 50, hkCmd}}}, false, 50, kCmd | kOpt, false},
      {"another key code", {{46, {true, 50, hkCmd}}}, false, 51, kCmd, false},
      {"a disabled entry", {{46, {false, 50, hkCmd}}}, false, 50, kCmd, false},
      {"other entries are not asked about", {{45, {true, 50, hkCmd}}, {48, {true, 50, hkCmd}}}, false, 50, kCmd,
       false},
      {"an unreadable table", {{46, {true, 50, hkCmd}}}, true, 50, kCmd, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::resetSystemModelsForTest();
    for (const auto& [n, key] : c.table) platform::setSymbolicHotKey(n, key);
    platform::setSymbolicHotKeysReadFails(c.readFails);
    auto fresh = platform::makeRef<hwtest::RecordingXServer>();
    EXPECT_EQ(fresh->isSymbolicHotKeyEvent(Event::keyDown(c.code, "x", c.flags)), c.hotKey);
    // As a key typed for X: the system's keys are swallowed with their release.
    quartzRootless = 1;
    fresh->finishStartX();
    fresh->activateX11(true);
    fresh->posted.clear();
    EXPECT_EQ(fresh->translateEvent(Event::keyDown(c.code, "x", c.flags)), !c.hotKey);
    EXPECT_EQ(fresh->posted.size(), c.hotKey ? 0u : 1u);
    EXPECT_EQ(fresh->translateEvent(Event::keyUp(c.code, "x", c.flags)), !c.hotKey);
    EXPECT_EQ(fresh->posted.size(), c.hotKey ? 0u : 2u);
  }
  // The table is read once: later changes are not seen.
  platform::resetSystemModelsForTest();
  platform::setSymbolicHotKey(46, {true, 50, hkCmd});
  auto once = platform::makeRef<hwtest::RecordingXServer>();
  EXPECT_TRUE(once->isSymbolicHotKeyEvent(Event::keyDown(50, "x", kCmd)));
  platform::setSymbolicHotKey(46, {false, 50, hkCmd});
  EXPECT_TRUE(once->isSymbolicHotKeyEvent(Event::keyDown(50, "x", kCmd)));
}

TEST_F(EventTranslation, TheFullScreenSwitchKeyShowsAndHidesTheServer) {
  Preferences::setKeyCode(8);
  Preferences::setModifiers(static_cast<int>(kCmd | kOpt));
  struct Case {
    std::string name;
    int rootless;
    Event event;
    bool toggles;
  };
  const Case cases[] = {
      {"the switch key", 0, Event::keyDown(8, "c", kCmd | kOpt), true},
      {"with the side bits", 0, Event::keyDown(8, "c", kCmd | kOpt | 0x8 | 0x40), true},
      {"with caps lock", 0, Event::keyDown(8, "c", kCmd | kOpt | kCaps), true},
      {"a repeat", 0, Event::key(EventType::KeyDown, 8, "c", kCmd | kOpt, true), false},
      {"with shift as well", 0, Event::keyDown(8, "c", kCmd | kOpt | kShift), false},
      {"with control as well", 0, Event::keyDown(8, "c", kCmd | kOpt | kCtrl), false},
      {"without option", 0, Event::keyDown(8, "c", kCmd), false},
      {"another key", 0, Event::keyDown(9, "v", kCmd | kOpt), false},
      {"its release", 0, Event::keyUp(8, "c", kCmd | kOpt), false},
      {"rootless", 1, Event::keyDown(8, "c", kCmd | kOpt), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quartzRootless = c.rootless;
    server->activateX11(true);  // hiding took the keyboard from X
    ASSERT_TRUE(server->serverVisible());
    EXPECT_TRUE(server->translateEvent(c.event));  // a key X gets, or the switch
    const std::vector<Rec> posted = Posted();
    if (c.toggles) {
      EXPECT_FALSE(server->serverVisible());
      EXPECT_EQ(posted, (std::vector<Rec>{{AppEventWritePasteboard}}));
      // Hidden, the switch key brings the server back.
      EXPECT_TRUE(server->translateEvent(c.event));
      EXPECT_TRUE(server->serverVisible());
      const std::vector<Rec> shown = Posted();
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.front().type, MotionNotify);
    } else {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].type, c.event.type == EventType::KeyDown ? KeyPress : KeyRelease);
      EXPECT_TRUE(server->serverVisible());
    }
  }
}

TEST_F(EventTranslation, AHiddenFullScreenServerLeavesEventsToTheApplication) {
  Preferences::setKeyCode(8);
  Preferences::setModifiers(static_cast<int>(kCmd | kOpt));
  server->showServer(false);
  server->posted.clear();
  const Event events[] = {
      Event::mouse(EventType::LeftMouseDown, {5, 5}),
      Event::mouse(EventType::LeftMouseUp, {5, 5}),
      Event::mouse(EventType::MouseMoved, {5, 5}),
      Event::keyDown(8, "c"),
      Event::keyUp(8, "c"),
      Event::flagsChanged(kShift),
      Event::scrollWheel(0, 3, {5, 5}),
      Event::otherMouse(EventType::OtherMouseDown, 2, {5, 5}),
  };
  for (const Event& e : events) {
    SCOPED_TRACE(static_cast<int>(e.type));
    EXPECT_FALSE(server->translateEvent(e));
  }
  EXPECT_TRUE(server->posted.empty());
  EXPECT_TRUE(server->translateEvent(Event::keyDown(8, "c", kCmd | kOpt)));
  EXPECT_TRUE(server->serverVisible());
}

TEST_F(EventTranslation, ThePointerOverTheMenuBarIsAtTheMenuBarsHeight) {
  struct Case {
    std::string name;
    int rootless, useMenuBarInfo;
    Point p;
    bool inScreen;
    int rootX, rootY;
  };
  const double top = screenHeight;
  const Case cases[] = {
      {"over the menu bar", 1, 1, {40.8, top - 5}, false, 40, 22},
      {"the menu bar's lowest row", 1, 1, {0, top - 22}, false, 0, 22},
      {"just below the menu bar", 1, 1, {0, top - 22.5}, true, 0, 22},
      {"right of the screen is not the menu bar", 1, 1, {screenWidth + 1.0, top - 5}, true, screenWidth + 1, 5},
      {"without the menu bar's information", 1, 0, {40, top - 5}, true, 40, 5},
      {"in full screen there is no menu bar", 0, 1, {40, top - 5}, true, 40, 5},
      {"fractions are cut", 1, 1, {10.7, 20.5}, true, 10, Y(20.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quartzRootless = c.rootless;
    useAquaMenuBarInfo = c.useMenuBarInfo;
    platform::App().setMouseLocation(c.p);
    xEvent record{};
    EXPECT_EQ(server->getMousePosition(&record, nullptr), c.inScreen);
    EXPECT_EQ(record.u.keyButtonPointer.rootX, c.rootX);
    EXPECT_EQ(record.u.keyButtonPointer.rootY, c.rootY);
    // Motion over the menu bar still goes to X, at the menu bar's height.
    Event moved = Event::mouse(EventType::MouseMoved, c.p, 0, kXWindow);
    EXPECT_TRUE(server->translateEvent(moved));
    EXPECT_EQ(Posted(), (std::vector<Rec>{{MotionNotify, 0, c.rootX, c.rootY}}));
  }
}

TEST_F(EventTranslation, OnlyAForcedPositionWithoutAnEventMovesTheLastPosition) {
  quartzRootless = 0;
  Park({100, 100});
  platform::App().setMouseLocation({500, 500});
  xEvent record{};
  server->getMousePosition(&record, nullptr);  // not forced
  EXPECT_TRUE(server->translateEvent(WithDeltas(Event::mouse(EventType::MouseMoved, {0, 0}), 1, 1)));
  EXPECT_EQ(Posted(), (std::vector<Rec>{{MotionNotify, 0, 101, Y(99)}}));
  // An event in a window sets it to the window's point.
  EXPECT_TRUE(server->translateEvent(Event::mouse(EventType::MouseMoved, {5, 7}, 0, AppWindow().windowNumber())));
  Posted();
  EXPECT_TRUE(server->translateEvent(WithDeltas(Event::mouse(EventType::MouseMoved, {0, 0}), -5, 0)));
  EXPECT_EQ(Posted(), (std::vector<Rec>{{MotionNotify, 0, 100, Y(207)}}));
}

// ---- the application class ---------------------------------------------------

// The shared application is an XApplication whose front end is the test's.
class XApplicationTest : public EventTranslation {
 protected:
  void SetUp() override {
    EventTranslation::SetUp();
    platform::App().setDelegate(nullptr);
    platform::App().setMainMenu({});
    platform::Application::resetSharedForTest();
    app = &XApplication::installShared();
    app->setDelegate(server.get());
    app->setValueForKey("xserver", platform::Value(platform::Ref<platform::Object>(server.get())));
    window = platform::makeRef<CountingWindow>();
    window->makeKeyAndOrderFront();
    quartzRootless = 1;
  }
  void TearDown() override {
    window = nullptr;
    EventTranslation::TearDown();
  }
  XApplication* app = nullptr;
  platform::Ref<CountingWindow> window;
};

TEST_F(XApplicationTest, EventsXTakesDoNotReachTheApplication) {
  ASSERT_EQ(&platform::App(), app);
  EXPECT_EQ(app->xserver(), server.get());
  struct Case {
    std::string name;
    bool x11Active;
    Event event;
    bool reachesWindow;
    std::size_t posted;
  };
  const Case cases[] = {
      {"a key for X", true, Event::keyDown(8, "c"), false, 1},
      {"a key while the application has the keyboard", false, Event::keyDown(8, "c"), true, 0},
      {"a modifier change for X", true, Event::flagsChanged(kShift), false, 1},
      {"a click on the application's window", true, Event::mouse(EventType::LeftMouseDown, {5, 5}, 0, -1), true, 0},
      {"a right click on the application's window is X's", true,
       Event::mouse(EventType::RightMouseDown, {5, 5}, 0, -1), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->activateX11(c.x11Active);
    window->makeKeyAndOrderFront();  // the key window, not X's placeholder
    window->received.clear();
    server->posted.clear();
    Event e = c.event;
    if (e.windowNumber == -1) e.windowNumber = window->windowNumber();
    app->dispatchEvent(e);
    EXPECT_EQ(window->received.size(), c.reachesWindow ? 1u : 0u);
    EXPECT_EQ(server->posted.size(), c.posted);
  }
  // A key equivalent runs the menu's action once, not again in the
  // application's own dispatch.
  auto menu = platform::makeRef<platform::Menu>("Main");
  platform::MenuItem* item = menu->addItem("Quit", "takeAction:", "q");
  item->setKeyEquivalentModifierMask(kCmd);
  item->setTarget(&target_);
  app->setMainMenu(menu);
  server->activateX11(true);
  window->makeKeyAndOrderFront();
  window->received.clear();
  server->posted.clear();
  app->dispatchEvent(Event::keyDown(12, "q", kCmd));
  EXPECT_EQ(target_.count, 1);
  EXPECT_TRUE(window->received.empty());
  app->dispatchEvent(Event::keyUp(12, "q", kCmd));  // swallowed: the application's
  EXPECT_EQ(window->received, std::vector<EventType>{EventType::KeyUp});
  EXPECT_TRUE(server->posted.empty());
  app->setMainMenu({});
  // Without a front end every event is the application's.
  app->setXserver(nullptr);
  window->received.clear();
  app->dispatchEvent(Event::keyDown(8, "c"));
  EXPECT_EQ(window->received.size(), 1u);
  EXPECT_TRUE(server->posted.empty());
}

TEST_F(XApplicationTest, ThePreferencesPanelRecordingAKeyTakesIt) {
  auto preferences = platform::makeRef<Preferences>();
  app->setPreferences(preferences.get());
  server->activateX11(false);  // the panel is the application's
  window->makeKeyAndOrderFront();
  preferences->setKey(nullptr);
  app->dispatchEvent(Event::keyDown(9, "v", kCmd));
  EXPECT_TRUE(preferences->isGettingKeyCode());
  app->dispatchEvent(Event::keyUp(9, "v", kCmd));
  EXPECT_FALSE(preferences->isGettingKeyCode());
  EXPECT_EQ(preferences->editedKeyCode(), 9);
  EXPECT_TRUE(window->received.empty());
  // Recorded: the next key is the window's.
  app->dispatchEvent(Event::keyDown(9, "v"));
  EXPECT_EQ(window->received.size(), 1u);
  // The front end is asked first: a key X takes never reaches the panel.
  server->activateX11(true);
  server->posted.clear();
  preferences->setKey(nullptr);
  app->dispatchEvent(Event::keyUp(10, "b"));
  EXPECT_TRUE(preferences->isGettingKeyCode());
  EXPECT_EQ(server->posted.size(), 1u);
  app->setPreferences(nullptr);
}

TEST_F(FrontEndTest, TheApplicationClassIsChosenBeforeTheApplicationIsMade) {
  // The fixture made a plain application already.
  EXPECT_THROW(XApplication::installShared(), platform::PlatformException);
  platform::App().setDelegate(nullptr);
  platform::Application::resetSharedForTest();
  XApplication::registerNibClass();
  platform::Ref<platform::Object> made = platform::makeNibObject("XApplication");
  ASSERT_TRUE(made);
  EXPECT_EQ(made.get(), &platform::App());
  EXPECT_TRUE(made->isKindOfClass(XApplication::staticClass()));
  EXPECT_EQ(&XApplication::installShared(), made.get());
  platform::unregisterNibClass("XApplication");
}

}  // namespace
