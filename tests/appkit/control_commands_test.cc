// The control port's standard commands against a small application: menus
// from a fixture file, a delegate and targets that record what they are
// sent, windows on the virtual desktop. Each command is driven as a request
// line and its answer read back as the socket would give it.
#include "platform/appkit/control_commands.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>
#include <thread>
#include <sstream>

#include "appkit/appkit_support.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/apple_event.h"
#include "platform/appkit/control_port.h"
#include "platform/appkit/desktop_mirror.h"
#include "platform/appkit/system_models.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/format.h"
#include "platform/vmac/snapshot.h"
#include "platform/vmac/text.h"

namespace platform {
namespace {

using appkit_test::Recorder;

// An answer split into its status ("OK" or "ERR ..." ) and its lines.
struct Reply {
  bool ok = false;
  std::string error;
  std::vector<std::string> lines;
};

Reply send(std::vector<std::string> fields) {
  std::string line;
  for (const auto& f : fields) line += (line.empty() ? "" : "\t") + f;
  std::istringstream in(ControlPort::shared().answer(line));
  Reply reply;
  std::string head;
  std::getline(in, head);
  if (head.rfind("ERR ", 0) == 0) {
    reply.error = head.substr(4);
    return reply;
  }
  reply.ok = head.rfind("OK ", 0) == 0;
  for (std::string l; std::getline(in, l);) reply.lines.push_back(l);
  EXPECT_EQ(std::to_string(reply.lines.size()), head.substr(3)) << "the count of lines";
  return reply;
}

// A handler of URL events, as the application's delegate installs one.
class UrlHandler : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<UrlHandler>("TestUrlHandler", Object::staticClass())
                                .method("handleGetURLEvent:withReplyEvent:", &UrlHandler::handle)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  void handle(Value event, Value) {
    auto* e = event.as<AppleEvent>();
    ASSERT_NE(e, nullptr);
    url = e->stringParameter(apple_event::kDirectObject).value_or("");
    bottle = e->bottleName();
    wasCurrent = AppleEventManager::shared().currentEvent() == e;
  }
  std::string url;
  std::optional<std::string> bottle;
  bool wasCurrent = false;
};

class ControlCommands : public appkit_test::AppTest {
 protected:
  void SetUp() override {
    RunLoop::setMainThread();
    clearModalResponses();
    clearShownModals();
    resetSystemModelsForTest();
    AppleEventManager::shared().resetForTest();
    setControlDockMenu(nullptr);
    registerStandardControlCommands();
    MenuLoadResult loaded = loadMenuFile(HW_SOURCE_DIR "/tests/appkit/data/control_commands_menu.plist");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    app().setMainMenu(loaded.menu);
    app().setDelegate(&delegate_);
    app().setFirstResponder(&target_);
    target_.answers["validateMenuItem:"] = Value(true);
  }
  void TearDown() override {
    app().setFirstResponder(nullptr);
    app().setDelegate(nullptr);
    setControlDockMenu(nullptr);
    AppleEventManager::shared().resetForTest();
    clearModalResponses();
  }

  Ref<Window> shownWindow(Rect content, std::string title) {
    auto w = makeRef<Window>(content);
    w->setTitle(std::move(title));
    w->makeKeyAndOrderFront();
    return w;
  }

  Recorder delegate_{{"application:openFile:", "applicationShouldTerminate:", "applicationWillTerminate:",
                      "applicationShouldHandleReopen:hasVisibleWindows:"}};
  Recorder target_{{"openDocument:", "cut:", "paste:", "validateMenuItem:"}};
};

// ---- documents, URLs and the application -----------------------------------

TEST_F(ControlCommands, OpenHandsThePathAndTheBottleToTheDelegate) {
  std::vector<std::optional<std::string>> bottles;
  delegate_.hooks["application:openFile:"] = [&](std::span<const Value> args) {
    AppleEvent* event = AppleEventManager::shared().currentEvent();
    EXPECT_NE(event, nullptr) << "the open event is current while the delegate opens";
    if (event) {
      EXPECT_EQ(event->eventClass(), apple_event::kCoreEventClass);
      EXPECT_EQ(event->eventID(), apple_event::kOpenDocuments);
      EXPECT_EQ(event->paths(), std::vector<std::string>{args[1].stringValue()});
      bottles.push_back(event->bottleName());
    }
    return Value(true);
  };
  EXPECT_TRUE(send({"open", "/tmp/a.exe", "Office"}).ok);
  EXPECT_TRUE(send({"open", "/tmp/b.exe"}).ok);
  ASSERT_EQ(bottles.size(), 2u);
  EXPECT_EQ(bottles[0], std::optional<std::string>("Office"));
  EXPECT_EQ(bottles[1], std::nullopt);
  EXPECT_EQ(AppleEventManager::shared().currentEvent(), nullptr) << "nothing is current afterwards";

  delegate_.hooks.clear();
  delegate_.answers["application:openFile:"] = Value(false);
  EXPECT_EQ(send({"open", "/tmp/c.exe"}).error, "could not open \"/tmp/c.exe\"");
}

TEST_F(ControlCommands, UrlGoesToTheInstalledHandler) {
  EXPECT_EQ(send({"url", "http://example.org/"}).error, "no handler for URLs");
  UrlHandler handler;
  AppleEventManager::shared().setEventHandler(&handler, "handleGetURLEvent:withReplyEvent:",
                                              apple_event::kInternetEventClass, apple_event::kGetURL);
  ASSERT_TRUE(send({"url", "http://example.org/", "Games"}).ok);
  EXPECT_EQ(handler.url, "http://example.org/");
  EXPECT_EQ(handler.bottle, std::optional<std::string>("Games"));
  EXPECT_TRUE(handler.wasCurrent);
  ASSERT_TRUE(send({"url", "mailto:someone"}).ok);
  EXPECT_EQ(handler.bottle, std::nullopt);
}

TEST_F(ControlCommands, ReopenActivateHideAndUnhide) {
  delegate_.answers["applicationShouldHandleReopen:hasVisibleWindows:"] = Value(false);
  ASSERT_TRUE(send({"reopen"}).ok);
  EXPECT_EQ(delegate_.count("applicationShouldHandleReopen:hasVisibleWindows:"), 1u);
  ASSERT_TRUE(send({"activate"}).ok);
  EXPECT_TRUE(app().isActive());
  ASSERT_TRUE(send({"hide"}).ok);
  EXPECT_TRUE(app().isHidden());
  ASSERT_TRUE(send({"unhide"}).ok);
  EXPECT_FALSE(app().isHidden());
}

TEST_F(ControlCommands, QuitAnswersAtOnceAndTerminatesAsTheDelegateSays) {
  delegate_.answers["applicationShouldTerminate:"] = Value(static_cast<int>(TerminateReply::Cancel));
  ASSERT_TRUE(send({"quit"}).ok);
  EXPECT_EQ(delegate_.count("applicationShouldTerminate:"), 0u) << "terminating waits for the loop";
  drain();
  EXPECT_EQ(delegate_.count("applicationShouldTerminate:"), 1u);
  EXPECT_FALSE(app().isTerminated()) << "a cancelled quit keeps the application running";
  delegate_.answers["applicationShouldTerminate:"] = Value(static_cast<int>(TerminateReply::Now));
  ASSERT_TRUE(send({"quit"}).ok);
  drain();
  EXPECT_TRUE(app().isTerminated());
  EXPECT_EQ(delegate_.count("applicationWillTerminate:"), 1u);
}

// ---- menus -------------------------------------------------------------------

TEST_F(ControlCommands, MenuChoosesAnItemByItsTitlePath) {
  ASSERT_TRUE(send({"menu", "File", "Open…"}).ok);
  ASSERT_TRUE(send({"menu", "File", "Open Recent", "Clear"}).ok);
  std::vector<std::string> actions;
  std::copy_if(target_.calls.begin(), target_.calls.end(), std::back_inserter(actions),
               [](const std::string& call) { return call != "validateMenuItem:"; });
  EXPECT_EQ(actions, (std::vector<std::string>{"openDocument:", "cut:"}));
}

TEST_F(ControlCommands, MenuRefusesMissingAndDisabledItems) {
  target_.answers["validateMenuItem:"] = Value(false);
  struct Case {
    std::vector<std::string> fields;
    std::string error;
  } cases[] = {
      {{"menu", "File", "Save"}, "no menu item \"File/Save\""},
      {{"menu", "Edit"}, "no menu item \"Edit\""},
      {{"menu"}, "usage: main menu TITLE..."},
      {{"menu", "File", "Open…"}, "menu item \"File/Open…\" is disabled"},
      {{"menu", "File", "Open Recent"}, "menu item \"File/Open Recent\" is a submenu"},
      {{"dockmenu", "Anything"}, "no Dock menu"},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.fields).error, c.error) << c.fields.back();
  EXPECT_EQ(std::count(target_.calls.begin(), target_.calls.end(), "openDocument:"), 0);
}

TEST_F(ControlCommands, DockMenuChoosesFromTheDockMenu) {
  auto dock = makeRef<Menu>("Dock");
  dock->addItem("Paste Here", "paste:", "");
  setControlDockMenu(dock.get());
  ASSERT_TRUE(send({"dockmenu", "Paste Here"}).ok);
  EXPECT_EQ(target_.calls.back(), "paste:");
  EXPECT_EQ(send({"dockmenu", "Nothing"}).error, "no menu item \"Nothing\"");
}

TEST_F(ControlCommands, DumpMenusShowsEveryItemAfterValidation) {
  target_.hooks["validateMenuItem:"] = [](std::span<const Value> args) {
    auto* item = args[0].as<MenuItem>();
    return Value(item && item->action() != Selector("cut:"));
  };
  app().mainMenu()->itemWithTitlePath({"File", "Open…"})->setState(CellState::On);
  Reply reply = send({"dump", "menus"});
  ASSERT_TRUE(reply.ok) << reply.error;
  const std::vector<std::string> expected = {
      "\"Quillet\" tag=0 key=\"\" state=off enabled",
      "  \"About Quillet\" tag=0 key=\"\" state=off enabled",
      "  -",
      "  \"Quit Quillet\" tag=0 key=\"q\" mask=cmd state=off enabled",
      "\"File\" tag=0 key=\"\" state=off enabled",
      "  \"Open…\" tag=7 key=\"o\" mask=cmd state=on enabled",
      "  \"Open Recent\" tag=0 key=\"\" state=off enabled",
      "    \"Clear\" tag=0 key=\"\" state=off disabled",
      "  \"Paste Special\" tag=0 key=U+F704 mask=opt+cmd state=off enabled",
  };
  EXPECT_EQ(reply.lines, expected);
}

// ---- events ---------------------------------------------------------------

// A key given with flags that are not held goes as a keyboard gives it:
// the modifiers change first, in a flags-changed event of their own, the
// key goes down and up with the flags, and the modifiers go back after it.
// Flags held already change nothing around the key.
TEST_F(ControlCommands, KeyGoesDownAndUpToTheKeyWindowWithItsModifiersAroundIt) {
  Ref<Window> w = shownWindow({100, 100, 200, 150}, "Notes");
  using T = EventType;
  struct Case {
    std::uint32_t held;  // by a "flags" before the key
    std::vector<std::string> key;
    std::vector<std::pair<T, std::uint32_t>> events;  // type and flags
  } cases[] = {
      {0, {"key", "0", "0x20000", "A"},
       {{T::FlagsChanged, modifier_flags::kShift}, {T::KeyDown, modifier_flags::kShift},
        {T::KeyUp, modifier_flags::kShift}, {T::FlagsChanged, 0}}},
      {modifier_flags::kShift, {"key", "0", "0x20000", "A"},
       {{T::KeyDown, modifier_flags::kShift}, {T::KeyUp, modifier_flags::kShift}}},
      {0, {"key", "0", "0", "a"}, {{T::KeyDown, 0}, {T::KeyUp, 0}}},
      {modifier_flags::kShift, {"key", "0", "0", "a"},
       {{T::FlagsChanged, 0}, {T::KeyDown, 0}, {T::KeyUp, 0}, {T::FlagsChanged, modifier_flags::kShift}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.key) + " with " + std::to_string(c.held) + " held");
    ASSERT_TRUE(send({"flags", std::to_string(c.held)}).ok);
    w->clearReceivedEvents();
    ASSERT_TRUE(send(c.key).ok);
    std::vector<std::pair<T, std::uint32_t>> got;
    for (const Event& e : w->receivedEvents()) got.emplace_back(e.type, e.modifierFlags);
    EXPECT_EQ(got, c.events);
    EXPECT_EQ(app().currentModifierFlags(), c.held) << "the modifiers as they were";
  }
  ASSERT_TRUE(send({"flags", "0"}).ok);
  w->clearReceivedEvents();
  ASSERT_TRUE(send({"key", "0", "0x20000", "A"}).ok);
  ASSERT_EQ(w->receivedEvents().size(), 4u);
  EXPECT_EQ(w->receivedEvents()[1].keyCode, 0);
  EXPECT_EQ(w->receivedEvents()[1].characters, "A");
}

TEST_F(ControlCommands, AKeyEquivalentChoosesItsItemAndTheRestGoesToTheKeyWindow) {
  Ref<Window> w = shownWindow({100, 100, 200, 150}, "Notes");
  ASSERT_TRUE(send({"key", "31", std::to_string(modifier_flags::kCommand), "o"}).ok);
  EXPECT_EQ(target_.calls.back(), "openDocument:") << "a key equivalent chooses its item";
  std::vector<EventType> got;
  for (const Event& e : w->receivedEvents()) got.push_back(e.type);
  EXPECT_EQ(got, (std::vector<EventType>{EventType::FlagsChanged, EventType::KeyUp, EventType::FlagsChanged}))
      << "the key down went to the menu";

  ASSERT_TRUE(send({"flags", "0x100000"}).ok);
  EXPECT_EQ(app().currentModifierFlags(), modifier_flags::kCommand);
  EXPECT_EQ(w->receivedEvents().back().type, EventType::FlagsChanged);
}

TEST_F(ControlCommands, MouseActionsMakeTheirEventTypes) {
  Ref<Window> w = shownWindow({100, 100, 200, 150}, "Notes");
  struct Case {
    std::vector<std::string> fields;
    std::vector<EventType> types;
  } cases[] = {
      {{"mouse", "down", "150", "120"}, {EventType::LeftMouseDown}},
      {{"mouse", "up", "150", "120"}, {EventType::LeftMouseUp}},
      {{"mouse", "drag", "150", "120"}, {EventType::LeftMouseDragged}},
      {{"mouse", "move", "150", "120"}, {EventType::MouseMoved}},
      {{"mouse", "down", "150", "120", "1"}, {EventType::RightMouseDown}},
      {{"mouse", "drag", "150", "120", "1"}, {EventType::RightMouseDragged}},
      {{"mouse", "up", "150", "120", "2"}, {EventType::OtherMouseUp}},
      {{"mouse", "click", "150", "120"}, {EventType::LeftMouseDown, EventType::LeftMouseUp}},
      {{"mouse", "click", "150", "120", "1", "2"}, {EventType::RightMouseDown, EventType::RightMouseUp}},
  };
  for (const auto& c : cases) {
    w->clearReceivedEvents();
    ASSERT_TRUE(send(c.fields).ok) << c.fields[1];
    std::vector<EventType> types;
    for (const Event& e : w->receivedEvents()) types.push_back(e.type);
    EXPECT_EQ(types, c.types) << c.fields[1];
  }
  w->clearReceivedEvents();
  ASSERT_TRUE(send({"mouse", "click", "150.5", "120", "0", "2"}).ok);
  ASSERT_EQ(w->receivedEvents().size(), 2u);
  const Event& down = w->receivedEvents()[0];
  EXPECT_EQ(down.windowNumber, w->windowNumber()) << "the window under the point";
  EXPECT_EQ(down.location, (Point{150.5 - w->frame().x, 120 - w->frame().y})) << "counted from its origin";
  EXPECT_EQ(down.clickCount, 2);
  EXPECT_EQ(app().mouseLocation(), (Point{150.5, 120}));
}

TEST_F(ControlCommands, MouseOutsideTheWindowsIsAScreenPoint) {
  Ref<Window> w = shownWindow({100, 100, 200, 150}, "Notes");
  ASSERT_TRUE(send({"mouse", "move", "20", "30"}).ok);
  ASSERT_NE(app().currentEvent(), nullptr);
  EXPECT_EQ(app().currentEvent()->windowNumber, 0);
  EXPECT_EQ(app().currentEvent()->location, (Point{20, 30}));
  EXPECT_EQ(app().mouseLocation(), (Point{20, 30}));
  EXPECT_TRUE(w->receivedEvents().empty());
}

TEST_F(ControlCommands, ScrollAtTheMouseLocation) {
  Ref<Window> w = shownWindow({100, 100, 200, 150}, "Notes");
  app().setMouseLocation({110, 130});
  ASSERT_TRUE(send({"scroll", "0.5", "-3"}).ok);
  ASSERT_EQ(w->receivedEvents().size(), 1u);
  const Event& e = w->receivedEvents()[0];
  EXPECT_EQ(e.type, EventType::ScrollWheel);
  EXPECT_EQ(e.deltaX, 0.5);
  EXPECT_EQ(e.deltaY, -3);
  EXPECT_EQ(e.windowNumber, w->windowNumber());
}

TEST_F(ControlCommands, BadArgumentsAnswerWhy) {
  struct Case {
    std::vector<std::string> fields;
    std::string error;
  } cases[] = {
      {{"open"}, "usage: open PATH [BOTTLE]"},
      {{"key"}, "usage: key KEYCODE [FLAGS] [CHARACTERS]"},
      {{"key", "x"}, "bad key code \"x\""},
      {{"key", "70000"}, "bad key code \"70000\""},
      {{"key", "1", "0xzz"}, "bad flags \"0xzz\""},
      {{"flags", "-1"}, "bad flags \"-1\""},
      {{"mouse", "press", "1", "2"}, "bad mouse action \"press\""},
      {{"mouse", "down", "1"}, "usage: mouse down|up|move|drag|click X Y [BUTTON] [CLICKS]"},
      {{"mouse", "down", "1", "y"}, "bad y \"y\""},
      {{"scroll", "1"}, "usage: scroll DX DY"},
      {{"answer", "maybe"}, "usage: answer button N | title TITLE | help | ok [PATH...] | cancel"},
      {{"power", "snooze"}, "bad power message \"snooze\""},
      {{"dump"}, "usage: dump menus|windows|alerts|dock|defaults|pasteboard|state [NAME]"},
      {{"dump", "cats"}, "nothing to dump called \"cats\""},
      {{"dump", "state", "server"}, "no state called \"server\""},
      {{"reopen", "now"}, "usage: reopen"},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.fields).error, c.error) << c.fields[0];
}

TEST_F(ControlCommands, CommandsAreServedOnTheSocket) {
  std::string folder = sandbox_.path("tmp") + "/control-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  std::string error;
  ASSERT_TRUE(ControlPort::shared().start(folder + "/port", &error)) << error;
  std::atomic<bool> done{false};
  bool chose = false, dumped = false;
  std::vector<std::string> lines;
  std::thread client([&] {
    std::vector<std::string> none;
    std::string why;
    chose = SendControlRequest(folder + "/port", {"menu", "File", "Open…"}, &none, &why);
    dumped = SendControlRequest(folder + "/port", {"dump", "menus"}, &lines, &why);
    done = true;
    RunLoop::main().wake();
  });
  const TimePoint limit = after(20);
  while (!done && Clock::now() < limit) RunLoop::main().runMode(kDefaultMode, after(0.1));
  client.join();
  ControlPort::shared().stop();
  EXPECT_TRUE(chose);
  EXPECT_EQ(target_.count("openDocument:"), 1u);
  EXPECT_TRUE(dumped);
  EXPECT_EQ(lines.size(), 9u);
}

// ---- alerts and the system ---------------------------------------------------

TEST_F(ControlCommands, AnswerQueuesTheResponseAnAlertTakes) {
  ASSERT_TRUE(send({"answer", "title", "Cancel"}).ok);
  EXPECT_EQ(queuedModalResponseCount(), 1u);
  auto alert = Alert::withMessageText("Quit X server?", "Quit", "Cancel", "", "Clients will be closed.");
  EXPECT_EQ(alert->runModal(), kAlertAlternateReturn);
  Reply reply = send({"dump", "alerts"});
  ASSERT_TRUE(reply.ok);
  ASSERT_EQ(reply.lines.size(), 1u);
  std::string expected = dumpLine(shownModals().back());
  std::replace(expected.begin(), expected.end(), '\t', ' ');  // the port's lines hold no tab
  EXPECT_EQ(reply.lines[0], expected);
  EXPECT_NE(reply.lines[0].find("answered=Cancel"), std::string::npos);
}

TEST_F(ControlCommands, PowerPostsTheMessage) {
  std::vector<std::uint32_t> messages;
  PowerConnection c = registerForSystemPower(nullptr, [&](void*, std::uint32_t m, std::intptr_t) {
    messages.push_back(m);
  });
  ASSERT_NE(c, 0u);
  ASSERT_TRUE(send({"power", "sleep"}).ok);
  ASSERT_TRUE(send({"power", "0xe0000300"}).ok);
  ASSERT_TRUE(send({"power", std::to_string(kPowerMessageCanSystemSleep)}).ok);
  drain();
  EXPECT_EQ(messages, (std::vector<std::uint32_t>{kPowerMessageSystemWillSleep, kPowerMessageSystemHasPoweredOn,
                                                  kPowerMessageCanSystemSleep}));
  deregisterForSystemPower(c);
}

// ---- dumps ---------------------------------------------------------------

TEST_F(ControlCommands, DumpWindowsBackToFront) {
  Ref<Window> back = shownWindow({100, 100, 200, 150}, "Back");
  Ref<Window> front = shownWindow({300, 200, 100, 50}, "Front \"quoted\"");
  auto hidden = makeRef<Window>(Rect{0, 0, 10, 10});
  hidden->setTitle("Off");
  // The number, level and frame as the dump writes them.
  auto head = [](const Window& w) {
    const Rect& f = w.frame();
    return format("%d level=0 frame=%g,%g,%g,%g title=", w.windowNumber(), f.x, f.y, f.width, f.height);
  };
  Reply reply = send({"dump", "windows"});
  ASSERT_TRUE(reply.ok);
  ASSERT_EQ(reply.lines.size(), 3u);
  EXPECT_EQ(reply.lines[0], head(*back) + "\"Back\" visible=yes key=no main=no");
  EXPECT_EQ(reply.lines[1], head(*front) + "\"Front \\\"quoted\\\"\" visible=yes key=yes main=yes");
  EXPECT_EQ(reply.lines[2].rfind(std::to_string(hidden->windowNumber()) + " ", 0), 0u);
  EXPECT_NE(reply.lines[2].find("title=\"Off\" visible=no key=no main=no"), std::string::npos);
}

TEST_F(ControlCommands, DumpDockShowsTheIconTheBadgeAndTheMenu) {
  app().setApplicationIconImage(Image{4, 2, std::vector<std::uint32_t>(8, 0xff336699)});
  auto dock = makeRef<Menu>("Dock");
  dock->addItem("New Window", "openDocument:", "");
  setControlDockMenu(dock.get());
  setDockBadgeLabel("3");
  Reply reply = send({"dump", "dock"});
  setDockBadgeLabel("");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"icon=4x2", "badge=\"3\"", "menu:",
                                                   "  \"New Window\" tag=0 key=\"\" state=off enabled"}));
  setControlDockMenu(nullptr);
  EXPECT_EQ(send({"dump", "dock"}).lines, (std::vector<std::string>{"icon=4x2", "badge=none"}));
}

TEST_F(ControlCommands, DumpDefaultsShowsKeyKindAndValue) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.setObject("ctl_string", Value("two\twords"));
  defaults.setInteger("ctl_integer", 42);
  defaults.setBool("ctl_bool", true);
  Reply reply = send({"dump", "defaults"});
  defaults.removeObjectForKey("ctl_string");
  defaults.removeObjectForKey("ctl_integer");
  defaults.removeObjectForKey("ctl_bool");
  ASSERT_TRUE(reply.ok);
  auto has = [&](const std::string& l) { return std::find(reply.lines.begin(), reply.lines.end(), l) != reply.lines.end(); };
  EXPECT_TRUE(has("ctl_string = string two\\twords"));
  EXPECT_TRUE(has("ctl_integer = integer 42"));
  EXPECT_TRUE(has("ctl_bool = bool YES"));
}

TEST_F(ControlCommands, DumpStateAsksTheRegisteredProviders) {
  registerStateProvider("server", [] { return std::vector<std::string>{"started", "display=:1"}; });
  registerStateProvider("audio", [] { return std::vector<std::string>{"muted"}; });
  EXPECT_EQ(send({"dump", "state"}).lines,
            (std::vector<std::string>{"audio: muted", "server: started", "server: display=:1"}));
  EXPECT_EQ(send({"dump", "state", "server"}).lines, (std::vector<std::string>{"started", "display=:1"}));
  registerStateProvider("server", {});
  registerStateProvider("audio", {});
  EXPECT_TRUE(send({"dump", "state"}).lines.empty());
}

// ---- the desktop mirror ------------------------------------------------------

int PixelsOtherThan(vmac::Rect area, std::uint32_t colour) {
  vmac::Image image = vmac::SnapshotArea(area, false);
  return static_cast<int>(std::count_if(image.argb.begin(), image.argb.end(), [&](std::uint32_t p) { return p != colour; }));
}

TEST_F(ControlCommands, CommandsMirrorTheMenuBarTheDockAndTheWindows) {
  ASSERT_TRUE(vmac::TextAvailable()) << "the font of scripts/deps.txt";
  const vmac::Rect main = vmac::DisplayBounds(vmac::MainDisplay());
  const vmac::Rect bar{main.x, main.y, main.width, vmac::MenuBarHeight()};
  const vmac::Rect dockArea{main.x + main.width / 2 - 48, main.y + main.height - 68, 96, 64};
  const vmac::Image emptyDock = vmac::SnapshotArea(dockArea, false);
  EXPECT_EQ(PixelsOtherThan(bar, vmac::kMenuBarColour), 0);
  Ref<Window> w = shownWindow({100, 100, 200, 150}, "Notes");
  int x, y, width, height;
  desktopRectFromFrame(w->frame(), &x, &y, &width, &height);
  const vmac::Rect titleBar{x, y, width, static_cast<int>(window_style::kTitleBarHeight)};
  const vmac::Image untitled = vmac::SnapshotArea(titleBar, false);
  app().setApplicationIconImage(Image{2, 2, std::vector<std::uint32_t>(4, 0xffcc2200)});

  ASSERT_TRUE(send({"activate"}).ok);
  EXPECT_EQ(vmac::MenuBarTitles(), (std::vector<std::string>{"Quillet", "File"}));
  EXPECT_GT(PixelsOtherThan(bar, vmac::kMenuBarColour), 50) << "the menus' titles";
  EXPECT_EQ(vmac::DockIcon().width, 2);
  EXPECT_NE(vmac::SnapshotArea(dockArea, false).argb, emptyDock.argb) << "the Dock icon";
  vmac::ApplicationWindowContent content;
  ASSERT_TRUE(vmac::ApplicationWindowContentOf(w->windowNumber(), &content));
  EXPECT_TRUE(content.titled);
  EXPECT_EQ(content.title, "Notes");
  EXPECT_NE(vmac::SnapshotArea(titleBar, false).argb, untitled.argb) << "the title bar";

  ASSERT_TRUE(send({"hide"}).ok);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(PixelsOtherThan(titleBar, vmac::kDesktopBackground), 0) << "a hidden window leaves the picture";
}

TEST_F(ControlCommands, TheMirrorFollowsWhatTheApplicationAnnounces) {
  Ref<Window> w = makeRef<Window>(Rect{100, 100, 200, 150});
  w->setTitle("Log");
  {
    DesktopMirror mirror;
    w->makeKeyAndOrderFront();  // announced: the window became key
    EXPECT_EQ(vmac::MenuBarTitles(), (std::vector<std::string>{"Quillet", "File"}));
    vmac::ApplicationWindowContent content;
    ASSERT_TRUE(vmac::ApplicationWindowContentOf(w->windowNumber(), &content));
    EXPECT_EQ(content.title, "Log");
  }
  vmac::SetMenuBarTitles({});
  app().hide(nullptr);
  EXPECT_TRUE(vmac::MenuBarTitles().empty()) << "a mirror gone mirrors nothing";
}

TEST(DesktopMirror, IconsArePremultiplied) {
  const Image image{2, 1, {0x80ff8040, 0x00ffffff}};
  const vmac::IconImage icon = dockIconImage(image);
  EXPECT_EQ(icon.width, 2);
  EXPECT_EQ(icon.argb, (std::vector<std::uint32_t>{0x80804020, 0x00000000}));
  EXPECT_TRUE(dockIconImage(Image{3, 3, {1, 2}}).argb.empty()) << "a short image is no icon";
}

}  // namespace
}  // namespace platform
