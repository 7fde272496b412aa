// The front end's window menu and focus handling, with the product's main
// menu and a rootless server on a thread of the test process whose window
// manager (a client of the test) selects controller notifications or not:
// the X windows in the Window and Dock menus, the commands posted for the
// window manager, which items are enabled, the placeholder window that
// keeps the key status while X has the keyboard, and X's activation as the
// application and its windows gain and lose the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/menu.h"
#include "platform/appkit/system_models.h"
#include "platform/appkit/window.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/runloop.h"
#include "platform/vmac/desktop.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "support/rawclient.h"
#include "tests/darwin/frontend_harness.h"
#include "tests/darwin/server_thread.h"

namespace {

using hwtest::FrontEndTest;
using hwtest::RunUntilHandled;
using platform::CellState;
using platform::Menu;
using platform::MenuItem;
using platform::Ref;
using platform::Value;

hwtest::PrivateHome home;

constexpr uint8_t kAppleWMSelectInput = 6;

std::int32_t Word(const xEvent& e, int offset) {
  std::int32_t w;
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(&e) + offset, 4);
  return w;
}

// What a posted event is: its type and, for commands, its kind.
struct Posted {
  int type;
  int kind = 0;
  bool operator==(const Posted&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Posted& p) { return os << "{" << p.type << ", " << p.kind << "}"; }

// The display mode's procedures as a test sets them: which window numbers
// are X's and what HideWindows was asked.
std::set<std::int32_t> xWindowNumbers;
std::vector<bool> hideWindowsCalls;
QuartzModeProcsRec testProcs;
QuartzModeProcsRec testProcsWithoutHide;

Value List(std::initializer_list<std::pair<std::string, std::string>> entries) {
  platform::Array list;
  for (const auto& [title, shortcut] : entries) list.emplace_back(platform::Array{Value(title), Value(shortcut)});
  return Value(list);
}

class WindowMenuTest : public FrontEndTest {
 protected:
  // One server thread for the process, whose client stands for the window
  // manager: started by the first test, stopped when every test has run.
  static void SetUpTestSuite() {
    if (wm_) return;
    std::string error;
    display_ = hwtest::StartServerThread({}, &error);
    ASSERT_GE(display_, 0) << error;
    // Each test's own front end (the one made last) takes the server
    // thread's messages and the key-window notifications; the one that
    // started the server only waits for its end.
    platform::NotificationCenter::defaultCenter().removeObserver(hwtest::ServerFrontEnd().get());
    wm_ = new hwtest::RawClient;
    ASSERT_TRUE(wm_->connectDisplay(display_) && wm_->handshake());
    const std::string name = "Apple-WM";
    hwtest::Packet ext = wm_->readReplyOrError(static_cast<uint16_t>(wm_->send(
        wm_->request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad())));
    ASSERT_TRUE(ext.isReply() && ext.card8(8) == 1);
    wmMajor_ = ext.card8(9);
  }

 public:
  static void StopServer() {
    if (!wm_) return;
    EXPECT_TRUE(hwtest::StopServerThread(display_));
    delete wm_;
    wm_ = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_NE(wm_, nullptr);
    FrontEndTest::SetUp();
    savedRootless_ = quartzRootless;
    savedStartClients_ = quartzStartClients;
    savedProcs_ = quartzProcs;
    savedToolkit_ = platform::toolkitVersionNumber();
    quartzRootless = 1;
    quartzStartClients = 0;
    xWindowNumbers.clear();
    hideWindowsCalls.clear();
    testProcs = savedProcs_ ? *savedProcs_ : QuartzModeProcsRec{};
    testProcs.IsX11Window = [](void*, int number) { return xWindowNumbers.count(number) != 0; };
    testProcs.HideWindows = [](bool hide) { hideWindowsCalls.push_back(hide); };
    testProcsWithoutHide = testProcs;
    testProcsWithoutHide.HideWindows = nullptr;
    quartzProcs = &testProcs;
    SelectControllerNotifications(false);

    menus_ = platform::loadMenuFile(std::string(HW_SOURCE_DIR) + "/application/bundle/Contents/Resources/MainMenu.plist");
    ASSERT_TRUE(menus_.ok()) << menus_.error;
    windowMenu_ = menus_.outlet<Menu>("windowMenu");
    dockMenu_ = menus_.outlet<Menu>("dockMenu");
    separator_ = menus_.outlet<MenuItem>("windowSeparator");
    ASSERT_TRUE(windowMenu_ && dockMenu_ && separator_);
    fixedItems_ = windowMenu_->numberOfItems();
    server->setWindowMenu(windowMenu_, separator_);
    server->setDockMenu(dockMenu_);
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(server.get());
    if (server) platform::cancelPreviousPerformRequests(server->x11FocusPlaceholder());
    windows_.clear();
    for (vmac::WindowNumber n : foreign_) vmac::RemoveWindow(n);
    quartzProcs = savedProcs_;
    quartzRootless = savedRootless_;
    quartzStartClients = savedStartClients_;
    platform::setToolkitVersionNumber(savedToolkit_);
    SelectControllerNotifications(false);
    FrontEndTest::TearDown();
  }

  // The window manager's selection, as the server knows it once the
  // request has been answered.
  static void SelectControllerNotifications(bool on) {
    EXPECT_EQ(wm_->errorOf(wm_->request(wmMajor_, kAppleWMSelectInput)
                               .put32(on ? unsigned{AppleWMControllerNotifyMask} : 0u)
                               .encode()),
              Success);
    ASSERT_EQ(AppleWMSelectedEvents() & AppleWMControllerNotifyMask, on ? 1u : 0u);
  }

  // The key-window notifications reach the front end, as they do rootless.
  void ObserveKeyChanges() {
    platform::NotificationCenter::defaultCenter().addObserver(server.get(), "windowBecameKey:",
                                                              platform::kWindowDidBecomeKeyNotification, nullptr);
  }

  // A titled window of the application, on screen.
  platform::Window* AppWindow() {
    windows_.push_back(platform::makeRef<platform::Window>(platform::Rect{300, 300, 200, 150}));
    windows_.back()->orderFront();
    return windows_.back().get();
  }
  // A window of another application (an X frame, say), in front.
  vmac::WindowNumber ForeignWindow() {
    const vmac::WindowNumber n = vmac::AddWindow(vmac::WindowKind::Frame);
    vmac::OrderWindow(n, vmac::Order::Above, 0);
    foreign_.push_back(n);
    return n;
  }
  static long StackIndex(std::int32_t number) {
    const std::vector<vmac::WindowNumber> stack = vmac::WindowsBackToFront();
    auto it = std::find(stack.begin(), stack.end(), number);
    return it == stack.end() ? -1 : static_cast<long>(it - stack.begin());
  }
  static bool InFront(std::int32_t number) {
    const std::vector<vmac::WindowNumber> stack = vmac::WindowsBackToFront();
    return !stack.empty() && stack.back() == number;
  }

  // Runs the main loop until every zero-delay perform queued so far has
  // run (a safety limit, not a timing).
  static void RunQueuedPerforms() {
    bool done = false;
    static int key;
    platform::RunLoop::main().performAfterDelay(
        &key, "sentinel",
        [&done] {
          done = true;
          platform::RunLoop::main().stop();
        },
        0);
    const platform::TimePoint limit = platform::after(30);
    while (!done && platform::Clock::now() < limit)
      platform::RunLoop::main().runMode(platform::kDefaultMode, limit);
    ASSERT_TRUE(done);
  }

  // The events posted since the last call.
  std::vector<Posted> TakePosted() {
    std::vector<Posted> out;
    for (const xEvent& e : server->posted) {
      const int type = e.u.u.type;
      const bool command = type == AppEventWindowCommand || type == AppEventPasteboardCommand;
      out.push_back({type, command ? Word(e, 12) : 0});
    }
    server->posted.clear();
    return out;
  }
  std::vector<Posted> TakeCommands() {
    std::vector<Posted> out;
    for (const Posted& p : TakePosted())
      if (p.type == AppEventWindowCommand || p.type == AppEventPasteboardCommand) out.push_back(p);
    return out;
  }

  // The X window items after the separator: title, key equivalent, tag.
  struct Item {
    std::string title, key;
    std::int64_t tag;
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> Items(const Menu* menu, std::size_t from) const {
    std::vector<Item> out;
    for (std::size_t i = from; i < menu->numberOfItems(); i++) {
      const MenuItem* item = menu->itemAtIndex(i);
      out.push_back({item->title(), item->keyEquivalent(), item->tag()});
    }
    return out;
  }
  std::vector<CellState> States(const Menu* menu, std::size_t from) const {
    std::vector<CellState> out;
    for (std::size_t i = from; i < menu->numberOfItems(); i++) out.push_back(menu->itemAtIndex(i)->state());
    return out;
  }

  // The server's events flow (as once it has started): sendServerEvents set.
  void ServerStarted() {
    server->finishStartX();
    server->posted.clear();
  }

  platform::MenuLoadResult menus_;
  Menu* windowMenu_ = nullptr;
  Menu* dockMenu_ = nullptr;
  MenuItem* separator_ = nullptr;
  std::size_t fixedItems_ = 0;
  std::vector<Ref<platform::Window>> windows_;
  std::vector<vmac::WindowNumber> foreign_;

  static int display_;
  static hwtest::RawClient* wm_;
  static uint8_t wmMajor_;

 private:
  int savedRootless_ = 1, savedStartClients_ = 1;
  QuartzModeProcsRec* savedProcs_ = nullptr;
  double savedToolkit_ = 0;
};
int WindowMenuTest::display_ = -1;
hwtest::RawClient* WindowMenuTest::wm_ = nullptr;
uint8_t WindowMenuTest::wmMajor_ = 0;

class StopServerAtTheEnd : public testing::Environment {
 public:
  void TearDown() override { WindowMenuTest::StopServer(); }
};
const testing::Environment* const stopper = testing::AddGlobalTestEnvironment(new StopServerAtTheEnd);

// ---- The window list ---------------------------------------------------------------------------

TEST_F(WindowMenuTest, EachListReplacesTheXItemsInBothMenus) {
  struct Case {
    const char* what;
    Value list;
    std::vector<Item> items;
  };
  const std::vector<Case> cases = {
      {"three windows", List({{"xterm", "1"}, {"emacs", ""}, {"xclock", "3"}}),
       {{"xterm", "1", 0}, {"emacs", "", 1}, {"xclock", "3", 2}}},
      {"fewer windows", List({{"emacs", "2"}}), {{"emacs", "2", 0}}},
      {"none", List({}), {}},
      {"again", List({{"a", ""}, {"b", "9"}}), {{"a", "", 0}, {"b", "9", 1}}},
  };
  const std::size_t first = static_cast<std::size_t>(windowMenu_->indexOfItem(separator_)) + 1;
  ASSERT_EQ(first, fixedItems_) << "the product's separator ends its Window menu";
  for (const Case& c : cases) {
    server->perform("setX11WindowList:", {c.list});
    EXPECT_EQ(windowMenu_->indexOfItem(separator_) + 1, static_cast<long>(first)) << c.what;
    EXPECT_EQ(Items(windowMenu_, first), c.items) << c.what;
    EXPECT_EQ(Items(dockMenu_, 0), c.items) << c.what;
    for (const Menu* menu : {static_cast<const Menu*>(windowMenu_), static_cast<const Menu*>(dockMenu_)})
      for (std::size_t i = menu == windowMenu_ ? first : 0; i < menu->numberOfItems(); i++) {
        const MenuItem* item = menu->itemAtIndex(i);
        EXPECT_EQ(item->target(), server.get()) << c.what;
        EXPECT_EQ(item->action(), platform::Selector("itemSelected:")) << c.what;
        EXPECT_TRUE(item->isEnabled()) << c.what;
      }
    EXPECT_EQ(TakeCommands(), (std::vector<Posted>{{AppEventWindowCommand, 10}})) << c.what << ": menu changed";
  }
  // The items before the separator are the product's own, untouched.
  EXPECT_EQ(windowMenu_->itemAtIndex(0)->title(), "Minimize");
  EXPECT_EQ(windowMenu_->itemWithTag(40)->title(), "Bring All to Front");
}

TEST_F(WindowMenuTest, AMenuWithoutTheSeparatorGetsOneAppended) {
  auto menu = platform::makeRef<Menu>("Window");
  menu->addItem("Minimize", "performMiniaturize:", "m");
  auto stray = platform::makeRef<MenuItem>("elsewhere");
  server->setWindowMenu(menu.get(), stray.get());  // an item that is not in the menu
  for (int round = 0; round < 2; round++) {
    server->setX11WindowList(*List({{"xterm", ""}}).asArray());
    ASSERT_EQ(menu->numberOfItems(), 3u) << "round " << round;
    MenuItem* separator = menu->itemAtIndex(1);
    EXPECT_EQ(server->windowSeparator(), separator);
    EXPECT_EQ(separator->title(), "");
    EXPECT_TRUE(separator->action().empty());
    EXPECT_EQ(separator->keyEquivalent(), "");
    EXPECT_EQ(menu->itemAtIndex(2)->title(), "xterm");
  }
}

TEST_F(WindowMenuTest, TheCheckFollowsTheIndexAndSurvivesRebuilding) {
  const std::size_t first = fixedItems_;
  using S = CellState;
  struct Step {
    const char* what;
    int check;             // -2: a new list of `count` windows instead
    std::size_t count;
    std::vector<S> states;  // of the X items, both menus
  };
  const std::vector<Step> steps = {
      {"three windows, none checked", -2, 3, {S::Off, S::Off, S::Off}},
      {"check the second", 1, 0, {S::Off, S::On, S::Off}},
      {"check the third", 2, 0, {S::Off, S::Off, S::On}},
      {"a rebuild keeps it", -2, 3, {S::Off, S::Off, S::On}},
      {"out of range checks nothing", 7, 0, {S::Off, S::Off, S::Off}},
      {"negative checks nothing", -1, 0, {S::Off, S::Off, S::Off}},
      {"check the first", 0, 0, {S::On, S::Off, S::Off}},
      {"a shorter list keeps it", -2, 1, {S::On}},
      {"check past the end", 2, 0, {S::Off}},
      {"a longer list checks it now", -2, 4, {S::Off, S::Off, S::On, S::Off}},
  };
  for (const Step& s : steps) {
    if (s.check == -2) {
      platform::Array list;
      for (std::size_t i = 0; i < s.count; i++)
        list.emplace_back(platform::Array{Value("w" + std::to_string(i)), Value("")});
      server->setX11WindowList(list);
    } else {
      server->perform("setX11WindowCheck:", {Value(s.check)});
      EXPECT_EQ(server->checkedWindowItem(), s.check) << s.what;
    }
    EXPECT_EQ(States(windowMenu_, first), s.states) << s.what;
    EXPECT_EQ(States(dockMenu_, 0), s.states) << s.what;
  }
}

TEST_F(WindowMenuTest, TheServerThreadsListReachesTheMenus) {
  // As the window manager's request leaves it: per window the shortcut
  // byte (0 for none), the title and its NUL.
  const uint8_t bytes[] = {3, 'x', 't', 'e', 'r', 'm', 0, 0, 'e', 'd', 0};
  QuartzMessageMainThread(MainMsgWindowList, bytes, sizeof bytes);
  ASSERT_TRUE(RunUntilHandled(*server, MainMsgWindowList));
  EXPECT_EQ(Items(windowMenu_, fixedItems_), (std::vector<Item>{{"xterm", "3", 0}, {"ed", "", 1}}));
  EXPECT_EQ(Items(dockMenu_, 0), (std::vector<Item>{{"xterm", "3", 0}, {"ed", "", 1}}));
  const int32_t check = 1;
  QuartzMessageMainThread(MainMsgWindowCheck, &check, sizeof check);
  ASSERT_TRUE(RunUntilHandled(*server, MainMsgWindowCheck));
  EXPECT_EQ(States(dockMenu_, 0), (std::vector<CellState>{CellState::Off, CellState::On}));
}

TEST_F(WindowMenuTest, ChoosingAWindowActivatesAndTellsItsIndex) {
  // Without controller notifications the window items are disabled.
  SelectControllerNotifications(true);
  server->setX11WindowList(*List({{"a", ""}, {"b", ""}, {"c", ""}}).asArray());
  TakePosted();
  struct Case {
    Menu* menu;
    std::size_t index;
    int tag;
  };
  for (const Case& c : {Case{dockMenu_, 2, 2}, Case{windowMenu_, fixedItems_ + 1, 1}}) {
    platform::App().deactivate();
    server->posted.clear();
    ASSERT_TRUE(c.menu->performActionForItemAtIndex(c.index));
    EXPECT_TRUE(platform::App().isActive());
    std::vector<int> chosen;
    for (const xEvent& e : server->posted)
      if (e.u.u.type == AppEventWindowCommand && Word(e, 12) == 9) chosen.push_back(Word(e, 16));
    EXPECT_EQ(chosen, std::vector<int>{c.tag});
  }
}

// ---- Menu commands and their validation ----------------------------------------------------------

TEST_F(WindowMenuTest, WindowCommandsGoToTheWindowManagerPastThePlaceholder) {
  struct Case {
    const char* action;
    Posted posted;
  };
  const std::vector<Case> cases = {
      {"performMiniaturize:", {AppEventWindowCommand, 0}}, {"performZoom:", {AppEventWindowCommand, 1}},
      {"performClose:", {AppEventWindowCommand, 2}},       {"bringAllToFront:", {AppEventWindowCommand, 3}},
      {"nextWindow:", {AppEventWindowCommand, 11}},        {"previousWindow:", {AppEventWindowCommand, 12}},
      {"copy:", {AppEventPasteboardCommand, 0}},
  };
  SelectControllerNotifications(true);
  server->activateX11(true);  // the placeholder is the key window
  ASSERT_TRUE(server->x11FocusPlaceholder()->isKeyWindow());
  TakePosted();
  for (const Case& c : cases) {
    EXPECT_EQ(platform::App().targetForAction(c.action), server.get()) << c.action;
    ASSERT_TRUE(platform::App().sendAction(c.action, nullptr, nullptr)) << c.action;
    EXPECT_EQ(TakePosted(), std::vector<Posted>{c.posted}) << c.action;
  }
  for (const char* action : {"undo:", "redo:"})
    EXPECT_NE(platform::App().targetForAction(action), server->x11FocusPlaceholder()) << action;
  EXPECT_FALSE(server->x11FocusPlaceholder()->isMiniaturized());
  EXPECT_TRUE(server->x11FocusPlaceholder()->isVisible()) << "not closed by the Close command";
}

TEST_F(WindowMenuTest, BringAllToFrontArrangesTheApplicationWithoutTheWindowManager) {
  platform::Window* mine = AppWindow();
  const vmac::WindowNumber other = ForeignWindow();
  ASSERT_TRUE(InFront(other));
  server->perform("bringAllToFront:", {Value()});
  EXPECT_TRUE(InFront(mine->windowNumber()));
  EXPECT_TRUE(TakeCommands().empty());

  SelectControllerNotifications(true);
  vmac::OrderWindow(other, vmac::Order::Above, 0);
  server->perform("bringAllToFront:", {Value()});
  EXPECT_TRUE(InFront(other)) << "the window manager brings them";
  EXPECT_EQ(TakeCommands(), (std::vector<Posted>{{AppEventWindowCommand, 3}}));
}

TEST_F(WindowMenuTest, MenuItemsAreEnabledByModeAndTheWindowManagersSelection) {
  server->setX11WindowList(*List({{"xterm", ""}}).asArray());
  MenuItem* fullScreen = windowMenu_->itemWithTag(30);
  MenuItem* bringAll = windowMenu_->itemWithTag(40);
  MenuItem* minimize = windowMenu_->itemAtIndex(0);
  MenuItem* xWindow = windowMenu_->itemAtIndex(fixedItems_);
  MenuItem* dockWindow = dockMenu_->itemAtIndex(0);
  MenuItem* help = menus_.menu->itemWithTitlePath({"Help", "License"});
  ASSERT_TRUE(fullScreen && bringAll && minimize && xWindow && dockWindow && help);
  struct Case {
    int rootless;
    bool controller;
    // full screen, bring all, minimize, X window, Dock window, other menu
    std::vector<bool> enabled;
  };
  const std::vector<Case> cases = {
      {1, false, {false, true, false, false, false, true}},
      {1, true, {false, true, true, true, true, true}},
      {0, false, {true, true, false, false, false, true}},
      {0, true, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    quartzRootless = c.rootless;
    SelectControllerNotifications(c.controller);
    std::vector<bool> enabled;
    for (MenuItem* item : {fullScreen, bringAll, minimize, xWindow, dockWindow, help})
      enabled.push_back(server->perform("validateMenuItem:", {Value(Ref<platform::Object>(item))}).boolValue());
    EXPECT_EQ(enabled, c.enabled) << "rootless " << c.rootless << ", controller " << c.controller;
  }
}

// ---- The placeholder ---------------------------------------------------------------------------

TEST_F(WindowMenuTest, ThePlaceholderIsAnInvisibleKeyWindowMadeOnce) {
  InvisibleKeyWindow* placeholder = server->x11FocusPlaceholder();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(server->x11FocusPlaceholder(), placeholder);
  EXPECT_EQ(server->perform("x11FocusPlaceholder").as<InvisibleKeyWindow>(), placeholder);
  const platform::Rect content = placeholder->contentRect();
  EXPECT_EQ((std::vector<double>{content.x, content.y, content.width, content.height}),
            (std::vector<double>{50, 50, 100, 100}));
  EXPECT_EQ(placeholder->styleMask(), platform::window_style::kBorderless);
  EXPECT_FALSE(placeholder->isOpaque());
  EXPECT_EQ(placeholder->backgroundColor() >> 24, 0u) << "transparent";
  EXPECT_FALSE(placeholder->hasShadow());
  EXPECT_TRUE(placeholder->ignoresMouseEvents());
  EXPECT_FALSE(placeholder->isReleasedWhenClosed());
  EXPECT_TRUE(placeholder->isExcludedFromWindowsMenu());
  EXPECT_TRUE(placeholder->isOneShot());
  EXPECT_TRUE(placeholder->isDeferred());
  EXPECT_TRUE(placeholder->canBecomeKeyWindow());
  EXPECT_TRUE(placeholder->canBecomeMainWindow());
  for (const char* sel : {"performClose:", "performMiniaturize:", "performZoom:", "undo:", "redo:"})
    EXPECT_FALSE(placeholder->respondsToSelector(sel)) << sel;
  for (const char* sel : {"makeKeyAndOrderFront:", "orderBelowWindowNumber:", "close"})
    EXPECT_TRUE(placeholder->respondsToSelector(sel)) << sel;
}

TEST_F(WindowMenuTest, ThePlaceholdersCollectionBehaviourFollowsItsWindowAndTheToolkit) {
  namespace cb = platform::collection_behavior;
  struct Case {
    bool withWindow;
    std::uint32_t windowBehavior;
    double toolkit;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {false, 0, 1038, cb::kTransient | cb::kIgnoresCycle},
      {true, cb::kCanJoinAllSpaces | cb::kStationary, 1038.36, cb::kCanJoinAllSpaces | cb::kTransient | cb::kIgnoresCycle},
      {true, cb::kMoveToActiveSpace, 1038, cb::kTransient | cb::kIgnoresCycle},
      {true, cb::kCanJoinAllSpaces, 949, cb::kCanJoinAllSpaces},
      {false, 0, 1037.9, 0},
  };
  for (const Case& c : cases) {
    platform::setToolkitVersionNumber(c.toolkit);
    auto window = platform::makeRef<platform::Window>(platform::Rect{0, 0, 10, 10});
    window->setCollectionBehavior(c.windowBehavior);
    auto placeholder = platform::makeRef<InvisibleKeyWindow>(c.withWindow ? window.get() : nullptr);
    EXPECT_EQ(placeholder->collectionBehavior(), c.expected) << c.toolkit << " " << c.windowBehavior;
  }
}

// ---- X's activation -----------------------------------------------------------------------------

TEST_F(WindowMenuTest, ActivatingXTakesTheKeyStatusUnlessQuittingNeedsNoQuestion) {
  struct Case {
    bool quitWithoutQuery;
    bool active;
    std::vector<Posted> posted;
    bool placeholderKey;
  };
  const std::vector<Case> cases = {
      {false, true, {{AppEventShow}, {AppEventGammaOn}}, true},
      {true, true, {{AppEventShow}, {AppEventGammaOn}}, false},
      {false, false, {{AppEventHide}, {AppEventGammaOff}}, false},
      {true, false, {{AppEventHide}, {AppEventGammaOff}}, false},
  };
  platform::Window* other = AppWindow();
  for (const Case& c : cases) {
    other->makeKeyAndOrderFront();
    server->setQuitWithoutQuery(c.quitWithoutQuery);
    server->perform("activateX11:", {Value(c.active)});
    EXPECT_EQ(server->x11Active(), c.active);
    EXPECT_EQ(TakePosted(), c.posted) << c.quitWithoutQuery << c.active;
    if (c.placeholderKey) {
      EXPECT_TRUE(server->x11FocusPlaceholder()->isKeyWindow());
      EXPECT_TRUE(InFront(server->x11FocusPlaceholder()->windowNumber()));
    } else {
      EXPECT_TRUE(other->isKeyWindow()) << c.quitWithoutQuery << c.active;
    }
  }
}

TEST_F(WindowMenuTest, AnXWindowBecomingKeyActivatesXAndCancelsAPendingOrder) {
  ObserveKeyChanges();
  platform::Window* frame = AppWindow();
  xWindowNumbers.insert(frame->windowNumber());
  platform::Window* panel = AppWindow();
  server->activateX11(true);
  TakePosted();
  // The application's window takes the focus: X resigns, and the
  // placeholder is to wait behind that window.
  panel->makeKeyAndOrderFront();
  EXPECT_FALSE(server->x11Active());
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{AppEventHide}, {AppEventGammaOff}}));
  // Before that order runs, an X window is made key.
  frame->makeKeyAndOrderFront();
  EXPECT_TRUE(server->x11Active());
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{AppEventShow}, {AppEventGammaOn}}));
  EXPECT_TRUE(server->x11FocusPlaceholder()->isKeyWindow());
  RunQueuedPerforms();
  EXPECT_TRUE(InFront(server->x11FocusPlaceholder()->windowNumber())) << "the pending order was cancelled";

  // Already active: X is not told again, the placeholder still takes the key.
  panel->makeKeyAndOrderFront();
  server->activateX11(true);
  TakePosted();
  frame->makeKeyAndOrderFront();
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(server->x11FocusPlaceholder()->isKeyWindow());
}

TEST_F(WindowMenuTest, AnotherWindowTakingTheFocusDeactivatesXAndPutsThePlaceholderBehindIt) {
  ObserveKeyChanges();
  platform::Window* panel = AppWindow();
  server->activateX11(true);
  platform::Window* between = AppWindow();  // in front of the placeholder
  TakePosted();
  panel->makeKeyAndOrderFront();
  EXPECT_FALSE(server->x11Active());
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{AppEventHide}, {AppEventGammaOff}}));
  const std::int32_t placeholder = server->x11FocusPlaceholder()->windowNumber();
  EXPECT_EQ(StackIndex(placeholder) + 2, StackIndex(panel->windowNumber())) << "ordered only after a delay";
  EXPECT_EQ(StackIndex(between->windowNumber()) + 1, StackIndex(panel->windowNumber()));
  RunQueuedPerforms();
  EXPECT_EQ(StackIndex(placeholder) + 1, StackIndex(panel->windowNumber())) << "directly below it";

  // While X is not active, another window's focus changes nothing.
  platform::Window* second = AppWindow();
  second->makeKeyAndOrderFront();
  RunQueuedPerforms();
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(StackIndex(placeholder) + 1, StackIndex(panel->windowNumber()));

  // Quitting without the question: X resigns, the placeholder stays.
  server->activateX11(true);
  server->setQuitWithoutQuery(true);
  between->orderFront();
  TakePosted();
  panel->makeKeyAndOrderFront();
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{AppEventHide}, {AppEventGammaOff}}));
  RunQueuedPerforms();
  EXPECT_EQ(StackIndex(placeholder) + 2, StackIndex(panel->windowNumber())) << "left where it was";
}

TEST_F(WindowMenuTest, ThePlaceholderBecomingKeyActivatesXOnlyOnceEventsFlow) {
  ObserveKeyChanges();
  platform::Window* panel = AppWindow();
  InvisibleKeyWindow* placeholder = server->x11FocusPlaceholder();
  struct Case {
    bool eventsFlow;
    bool activates;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    if (c.eventsFlow) ServerStarted();
    panel->makeKeyAndOrderFront();
    server->activateX11(false);
    TakePosted();
    placeholder->makeKeyWindow();
    EXPECT_EQ(server->x11Active(), c.activates);
    EXPECT_EQ(TakePosted(), c.activates ? (std::vector<Posted>{{AppEventShow}, {AppEventGammaOn}})
                                        : std::vector<Posted>{});
  }
}

// ---- The application's activation and hiding ----------------------------------------------------

TEST_F(WindowMenuTest, BecomingActiveShowsTheServerAndArrangesWithoutTheWindowManager) {
  struct Case {
    int rootless;
    bool controller;
    bool shown, arranged;
  };
  const std::vector<Case> cases = {
      {1, false, true, true},
      {1, true, true, false},
      {0, false, false, false},
  };
  platform::Window* mine = AppWindow();
  ServerStarted();
  for (const Case& c : cases) {
    quartzRootless = c.rootless;
    SelectControllerNotifications(c.controller);
    platform::App().deactivate();
    server->showServer(false);
    const vmac::WindowNumber other = ForeignWindow();
    server->posted.clear();
    platform::App().activateIgnoringOtherApps(true);
    EXPECT_EQ(server->serverVisible(), c.shown) << c.rootless << c.controller;
    const std::vector<Posted> posted = TakePosted();
    EXPECT_EQ(!posted.empty() && posted[0].type == MotionNotify, c.shown) << "the pointer is told when shown";
    EXPECT_EQ(InFront(mine->windowNumber()), c.arranged) << c.rootless << c.controller;
    EXPECT_EQ(InFront(other), !c.arranged);
  }
}

TEST_F(WindowMenuTest, ResigningRemembersXsFocusForTheReturn) {
  platform::Window* panel = AppWindow();
  ServerStarted();
  struct Case {
    bool x11Active;
    bool quitWithoutQuery;
    bool placeholderKey;
  };
  const std::vector<Case> cases = {
      {true, false, true},
      {true, true, false},
      {false, false, false},
  };
  for (const Case& c : cases) {
    platform::App().activateIgnoringOtherApps(true);
    server->setQuitWithoutQuery(false);
    server->activateX11(c.x11Active);
    server->setQuitWithoutQuery(c.quitWithoutQuery);
    panel->makeKeyAndOrderFront();
    server->posted.clear();
    platform::App().deactivate();
    EXPECT_FALSE(server->serverVisible());
    EXPECT_FALSE(server->x11Active()) << "hiding the server resigns X";
    EXPECT_EQ(server->x11FocusPlaceholder()->isKeyWindow(), c.placeholderKey)
        << c.x11Active << c.quitWithoutQuery;
    if (c.placeholderKey) {
      EXPECT_TRUE(InFront(server->x11FocusPlaceholder()->windowNumber()));
    }
  }
}

TEST_F(WindowMenuTest, HidingTellsTheWindowManagerOrHidesTheFrames) {
  struct Case {
    bool controller;
    bool withHideProc;
    std::vector<Posted> hidePosted, unhidePosted;
    std::vector<bool> hideCalls;
  };
  const std::vector<Case> cases = {
      {true, true, {{AppEventWindowCommand, 5}}, {{AppEventWindowCommand, 6}}, {}},
      {false, true, {}, {}, {true, false}},
      {false, false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    quartzProcs = c.withHideProc ? &testProcs : &testProcsWithoutHide;
    SelectControllerNotifications(c.controller);
    hideWindowsCalls.clear();
    platform::App().activateIgnoringOtherApps(true);
    TakePosted();
    platform::App().hide();
    EXPECT_EQ(TakeCommands(), c.hidePosted) << c.controller << c.withHideProc;
    platform::App().unhide();
    EXPECT_EQ(TakeCommands(), c.unhidePosted) << c.controller << c.withHideProc;
    EXPECT_EQ(hideWindowsCalls, c.hideCalls) << c.controller << c.withHideProc;
  }
}

// ---- Quitting without the question (port message 8) ---------------------------------------------

TEST_F(WindowMenuTest, ThePlaceholderFollowsWhetherQuittingNeedsTheQuestion) {
  platform::Window* panel = AppWindow();
  InvisibleKeyWindow* placeholder = server->x11FocusPlaceholder();
  const auto canQuit = [&](int32_t value) {
    const int before = server->handled[MainMsgCanQuit];
    QuartzMessageMainThread(MainMsgCanQuit, &value, sizeof value);
    ASSERT_TRUE(RunUntilHandled(*server, MainMsgCanQuit, before + 1));
  };

  // No question needed: the placeholder is put away, and stays so.
  server->activateX11(true);
  ASSERT_TRUE(placeholder->isVisible());
  canQuit(1);
  EXPECT_FALSE(placeholder->isVisible());
  EXPECT_FALSE(placeholder->isKeyWindow());

  // The question again while X is active: the placeholder is key and
  // main from behind every window, and X is not told again.
  panel->makeKeyAndOrderFront();
  TakePosted();
  canQuit(0);
  EXPECT_TRUE(placeholder->isKeyWindow());
  EXPECT_TRUE(placeholder->isMainWindow());
  EXPECT_LT(StackIndex(placeholder->windowNumber()), StackIndex(panel->windowNumber()));
  EXPECT_TRUE(TakePosted().empty());

  // The question again while X is not active: X is activated.
  canQuit(1);
  server->activateX11(false);
  panel->makeKeyAndOrderFront();
  TakePosted();
  canQuit(0);
  EXPECT_TRUE(server->x11Active());
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{AppEventShow}, {AppEventGammaOn}}));
  EXPECT_TRUE(placeholder->isKeyWindow());
}

}  // namespace
