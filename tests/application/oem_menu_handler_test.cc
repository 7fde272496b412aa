// The Windows menu bridge's Mac side: the menu socket and the helper (a
// stand-in of "sendwndcmd" that sends a fixture description and records
// the command lines it reads), the merge of a description into the menu
// bar, the refresh that coalesces descriptions, the wait for a menu's
// contents, the commands of chosen items, what is refused on the way
// (oversized messages, window handles with control characters, writes to
// a helper that has stopped listening), and creation from Python.
#include "application/oem_menu_handler.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "application/menu_additions.h"
#include "application/python_bridge.h"
#include "application/python_fixture.h"
#include "application/python_host.h"
#include "foundation/log_capture.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/foundation/runloop.h"
#include "support/conn_harness.h"

namespace hw {
namespace {

using platform::Menu;
using platform::MenuItem;
using platform::Ref;
using platform::Value;
namespace mods = platform::modifier_flags;

const std::string kFixtures = HW_SOURCE_DIR "/tests/application/fixtures";

// The helper is the stand-in itself rather than the product's wine.
class TestHandler : public OEMMenuHandler {
 public:
  std::string wineLaunchPath() const override { return kFixtures + "/sendwndcmd"; }
  static Ref<TestHandler> make() {
    Ref<TestHandler> h = platform::makeRef<TestHandler>();
    return h->setUp(nullptr) ? h : nullptr;
  }
};

// Runs the main run loop until the condition holds (30 s at most, a
// safety net and no timing).
bool WaitFor(const std::function<bool()>& done) {
  const platform::TimePoint limit = platform::after(30);
  while (!done() && platform::Clock::now() < limit)
    platform::RunLoop::current().runMode(platform::kDefaultMode, platform::after(0.05));
  return done();
}

// Writes one message to the menu socket as the helper does.
void Send(const std::string& path, const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::size_t done = 0;
  while (done < message.size()) {
    const ssize_t n = ::write(fd, message.data() + done, message.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

// A menu as lines: "Title [key mask] [off] [on] #tag" and "-" for separators.
std::vector<std::string> Items(const Menu* menu) {
  std::vector<std::string> out;
  if (!menu) return out;
  for (const auto& item : menu->itemArray()) {
    if (item->isSeparatorItem()) {
      out.push_back("-");
      continue;
    }
    std::string line = item->title();
    if (!item->keyEquivalent().empty())
      line += " [" + item->keyEquivalent() + " " + std::to_string(item->keyEquivalentModifierMask()) + "]";
    if (!item->isEnabled()) line += " off";
    if (item->state() == platform::CellState::On) line += " on";
    if (item->tag()) line += " #" + std::to_string(item->tag());
    out.push_back(line);
  }
  return out;
}

std::string Description(const std::string& body) { return "<?xml version=\"1.0\"?><menus>" + body + "</menus>"; }

class OEMMenuHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TMPDIR");
    ::setenv("HW_MENU_FIXTURE_RECORD", record().c_str(), 1);
    ::unsetenv("HW_MENU_FIXTURE_XML");
    ::unsetenv("HW_MENU_FIXTURE_REPLY");
    ::unsetenv("HW_MENU_FIXTURE_MODE");
    platform::RunLoop::setMainThread();
    platform::Application::resetSharedForTest();
    platform::Application::shared().setMainMenu(MainMenu());
  }
  void TearDown() override {
    if (handler && handler->wndCmdTask()) {
      HWTask* task = handler->wndCmdTask();
      Ref<HWTask> keep = platform::retained(task);
      handler = nullptr;
      WaitFor([&] { return !keep->realTask()->isRunning(); });
    }
    handler = nullptr;
    platform::Application::resetSharedForTest();
  }

  static Ref<Menu> MainMenu() {
    Ref<Menu> bar = platform::makeRef<Menu>("MainMenu");
    const auto add = [&](const std::string& title, std::vector<std::pair<std::string, std::string>> items) {
      MenuItem* holder = bar->addItem(title, {}, "");
      Ref<Menu> menu = platform::makeRef<Menu>(title);
      for (auto& [t, action] : items) {
        if (t == "-")
          menu->addItem(MenuItem::separatorItem());
        else
          menu->addItem(t, platform::Selector(action), "");
      }
      holder->setSubmenu(menu);
    };
    add("Quillet Pro", {{"About Quillet Pro", "orderFrontStandardAboutPanel:"}, {"-", ""}, {"Quit", "terminate:"}});
    add("File", {{"Open\u2026", "openDocument:"}, {"Close", "performClose:"}});
    add("Edit", {{"Copy", "copy:"}});
    add("Window", {{"Minimize", "performMiniaturize:"}});
    add("Help", {});
    return bar;
  }
  static Menu* Bar() { return platform::Application::shared().mainMenu(); }
  static Menu* Sub(const std::string& title) {
    MenuItem* item = Bar()->itemWithTitle(title);
    return item ? item->submenu() : nullptr;
  }
  static std::vector<std::string> BarTitles() {
    std::vector<std::string> out;
    for (const auto& item : Bar()->itemArray()) out.push_back(item->title());
    return out;
  }

  void start(const char* xml = "menus.xml") {
    if (xml) ::setenv("HW_MENU_FIXTURE_XML", (kFixtures + "/" + xml).c_str(), 1);
    handler = TestHandler::make();
    ASSERT_TRUE(handler);
    ASSERT_TRUE(WaitFor([&] { return recorded("sent"); })) << ReadFile(record());
  }
  // The helper's first description merged.
  void startMerged() {
    start();
    ASSERT_TRUE(WaitFor([&] { return Sub("Tools") != nullptr; }));
  }
  bool recorded(const std::string& line) const {
    for (const std::string& l : Lines(record()))
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const std::string& l : Lines(record()))
      if (l.rfind("line ", 0) == 0) out.push_back(l.substr(5));
    return out;
  }
  std::string record() const { return dir_.path() + "/record"; }

  conn_test::TempDir dir_;
  Ref<TestHandler> handler;
};

// ---- algorithms ------------------------------------------------------------------------------

TEST(MenuAccelerator, TitlesGiveKeysByTheKeyTable) {
  const std::string down = platform::characterString(platform::function_keys::kDownArrow);
  struct Case {
    const char* title;
    const char* rest;
    std::string key;
    std::uint32_t modifiers;
  };
  const Case cases[] = {
      {"Open...^09Ctrl+O", "Open...", "o", mods::kCommand},
      {"Next^09Ctrl+Cursor Down", "Next", down, mods::kControl},
      {"Up^09Cursor Up", "Up", platform::characterString(platform::function_keys::kUpArrow), 0},
      {"Refresh^09F5", "Refresh", platform::characterString(0xF708), 0},
      {"Find^09Alt+F3", "Find", "", mods::kOption},
      {"Save As^09Ctrl+Shift+S", "Save As", "s", mods::kCommand | mods::kShift},
      {"Bigger^09Ctrl++ (Plus)", "Bigger", "+", mods::kCommand},
      {"Next Page^09PGDN", "Next Page", platform::characterString(platform::function_keys::kPageDown), 0},
      {"Indent^09Tab", "Indent", "\t", 0},
      {"Old^00Ctrl+W", "Old", "w", mods::kCommand},
      {"Both^09Ctrl+A^00Ctrl+B", "Both", "", mods::kCommand},  // "^09" first: "A^00B" is no key
      {"Plain", "Plain", "", 0},
      {"Empty^09", "Empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string title = c.title;
    const MenuAccelerator a = TakeMenuAccelerator(title);
    EXPECT_EQ(title, c.rest);
    EXPECT_EQ(a.key, c.key);
    EXPECT_EQ(a.modifiers, c.modifiers);
  }
}

TEST(MenuAdditions, ItemsAreFoundByTitleIgnoringCaseInMenuOrder) {
  Menu menu("Test");
  menu.addItem("File", {}, "");
  menu.addItem(MenuItem::separatorItem());
  menu.addItem("ÉDITION", {}, "");
  menu.addItem("file", {}, "");
  EXPECT_EQ(itemWithTitleCaseInsensitive(menu, "FILE"), menu.itemAtIndex(0));
  EXPECT_EQ(itemWithTitleCaseInsensitive(menu, "édition"), menu.itemAtIndex(2));
  EXPECT_EQ(itemWithTitleCaseInsensitive(menu, "Fil"), nullptr);
  EXPECT_EQ(itemWithTitleCaseInsensitive(menu, ""), nullptr) << "a separator is no item of that title";
}

// ---- merging ---------------------------------------------------------------------------------

TEST_F(OEMMenuHandlerTest, AFixtureDescriptionMergesIntoTheMenuBar) {
  startMerged();
  EXPECT_EQ(handler->hwnd(), "0x0001002a");
  EXPECT_EQ(BarTitles(), (std::vector<std::string>{"Quillet Pro", "File", "Edit", "Tools", "Window", "Help"}))
      << "a menu the bar lacks goes before Window";
  const std::string f5 = platform::characterString(0xF708);
  // Mac items stay; a separator before the first Windows item; the
  // separators at the start, doubled and at the end dropped; Exit absent.
  const std::string command = std::to_string(mods::kCommand);
  EXPECT_EQ(Items(Sub("File")),
            (std::vector<std::string>{"Open\u2026", "Close", "-", "Open... [o " + command + "] #101",
                                      "Auto Save off on #102", "-", "Refresh [" + f5 + " 0] #103"}));
  EXPECT_EQ(Bar()->itemWithTitle("File")->tag(), 10);
  const std::string down = platform::characterString(platform::function_keys::kDownArrow);
  EXPECT_EQ(Items(Sub("Tools")), (std::vector<std::string>{"Next [" + down + " " + std::to_string(mods::kControl) +
                                                                "] off #201",
                                                            "Find on #202"}));
  EXPECT_FALSE(Sub("Tools")->autoenablesItems());
  // "?" is Help; its About re-targets the application menu's About item.
  EXPECT_EQ(Bar()->itemWithTitle("Help")->tag(), 30);
  EXPECT_EQ(Items(Sub("Help")), (std::vector<std::string>{"Help Topics #302"}));
  MenuItem* about = Sub("Quillet Pro")->itemAtIndex(0);
  EXPECT_EQ(about->tag(), 301);
  EXPECT_EQ(about->target(), handler.get());
  EXPECT_EQ(about->action(), platform::Selector("handleMenuSelection:"));
  // Only F5 has a key with neither Command nor Control.
  ASSERT_EQ(handler->acceleratorIgnoreList().size(), 1u);
  const platform::Dictionary* entry = handler->acceleratorIgnoreList()[0].asDictionary();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->get("key").stringValue(), f5);
  EXPECT_EQ(entry->get("modifiers").integerValue(), 0);
  EXPECT_EQ(Sub("Edit")->delegate(), nullptr) << "a menu no description touched";
  EXPECT_EQ(Sub("File")->delegate(), handler.get());

  // Windows items whose titles the menu has replace those items, at the
  // end; the next full merge takes out everything that was added.
  Send(handler->socketPath(),
       Description("<menu><menuid>11</menuid><title>&amp;File</title>"
                   "<menuitem><menuid>111</menuid><title>&amp;close</title></menuitem></menu>"));
  ASSERT_TRUE(WaitFor([&] { return Sub("Tools") == nullptr; }));
  EXPECT_EQ(Items(Sub("File")), (std::vector<std::string>{"Open\u2026", "close #111"}));
  EXPECT_EQ(BarTitles(), (std::vector<std::string>{"Quillet Pro", "File", "Edit", "Window", "Help"}));
}

// As the delegate of the bar and of the menus it filled, the handler
// answers their key equivalents: the product's own items (in the bar's
// menus and beside the mirrored items) keep theirs; a mirrored item's is
// only shown, and the key is not taken.
TEST_F(OEMMenuHandlerTest, TheProductsItemsKeepTheirKeyEquivalentsAndMirroredOnesAreShownOnly) {
  startMerged();
  ASSERT_EQ(Bar()->delegate(), handler.get());
  MenuItem* close = Sub("File")->itemWithTitle("Close");
  close->setKeyEquivalent("w");
  close->setKeyEquivalentModifierMask(mods::kCommand);
  MenuItem* copy = Sub("Edit")->itemWithTitle("Copy");
  copy->setKeyEquivalent("c");
  copy->setKeyEquivalentModifierMask(mods::kCommand);
  Sub("Edit")->setAutoenablesItems(false);  // nothing here takes copy:
  struct Case {
    std::uint16_t code;
    std::string characters;
    bool taken;
  } cases[] = {
      {13, "w", true},    // the product's Close, beside the mirrored File items
      {8, "c", true},     // a product menu the handler never filled
      {31, "o", false},   // the mirrored Open..., Command-O
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    const platform::Event key = platform::Event::keyDown(c.code, c.characters, mods::kCommand);
    EXPECT_EQ(Bar()->performKeyEquivalent(key), c.taken);
  }
  for (const std::string& command : commands()) EXPECT_EQ(command.find("-a menu "), std::string::npos) << command;
}

TEST_F(OEMMenuHandlerTest, DescriptionsWithinATenthOfASecondCauseOneMergeOfTheLast) {
  start(nullptr);
  for (const char* title : {"First", "Second", "Third"})
    Send(handler->socketPath(), Description(std::string("<menu><menuid>5</menuid><title>") + title +
                                            "</title><menuitem><menuid>1</menuid><title>Go^09F5</title>"
                                            "</menuitem></menu>"));
  ASSERT_TRUE(WaitFor([&] { return Sub("Third") != nullptr; }));
  EXPECT_EQ(Sub("First"), nullptr);
  EXPECT_EQ(Sub("Second"), nullptr);
  EXPECT_EQ(handler->acceleratorIgnoreList().size(), 1u) << "one merge appends one entry";
}

TEST_F(OEMMenuHandlerTest, BrokenEmptyAndOversizedMessagesChangeNoMenu) {
  startMerged();
  test_support::LogCapture log;
  // An empty root becomes the latest description and merges nothing; an
  // oversized message is dropped unread.
  Send(handler->socketPath(), Description(""));
  // More than the socket holds: sent beside the run loop that reads it.
  std::thread big(
      [path = handler->socketPath()] { Send(path, std::string(OEMMenuHandler::kMaxMessageBytes + 1, ' ')); });
  Send(handler->socketPath(), "");
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& line : log.lines())
      if (line.find("was dropped") != std::string::npos) return true;
    return false;
  }));
  big.join();
  ASSERT_TRUE(WaitFor([&] {
    return handler->latestXMLMenuDoc() && handler->latestXMLMenuDoc()->rootElement().children.empty();
  }));
  EXPECT_NE(Sub("Tools"), nullptr);
  // One that does not parse leaves no description; a full merge then only
  // takes the mirrored items out. An entity is never expanded.
  Send(handler->socketPath(), "<menus><menu>");
  ASSERT_TRUE(WaitFor([&] { return handler->latestXMLMenuDoc() == nullptr; }));
  handler->clearAndRebuildOwnedMenus();
  EXPECT_EQ(Sub("Tools"), nullptr);
  EXPECT_EQ(Items(Sub("File")), (std::vector<std::string>{"Open\u2026", "Close"}));
  Send(handler->socketPath(),
       "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"AAAA\">]><m><menu><title>T&a;x</title></menu></m>");
  ASSERT_TRUE(WaitFor([&] { return Sub("Tx") != nullptr; }));
}

TEST_F(OEMMenuHandlerTest, AWindowHandleWithControlCharactersNeverReachesTheHelper) {
  startMerged();
  test_support::LogCapture log;
  for (const char* hwnd : {"0x1\n-a menu -m 9 -h 0x1", "0x2\r", "0x3\t"}) {
    SCOPED_TRACE(hwnd);
    Send(handler->socketPath(), Description(std::string("<hwnd>") + hwnd +
                                            "</hwnd><menu><menuid>7</menuid><title>Bad</title></menu>"));
    ASSERT_TRUE(WaitFor([&] { return Sub("Bad") != nullptr; }));
    EXPECT_EQ(handler->hwnd(), "0x0001002a");
    Send(handler->socketPath(), Description("<menu><menuid>7</menuid><title>Good</title></menu>"));
    ASSERT_TRUE(WaitFor([&] { return Sub("Good") != nullptr; }));
  }
  MenuItem chosen("Chosen");
  chosen.setTag(9);
  handler->handleMenuSelection(&chosen);
  ASSERT_TRUE(WaitFor([&] { return commands().size() == 1; })) << ReadFile(record());
  EXPECT_EQ(commands(), (std::vector<std::string>{"-a menu -m 9 -h 0x0001002a"}));
}

// ---- the helper ------------------------------------------------------------------------------

TEST_F(OEMMenuHandlerTest, TheHelperRunsThroughWineWithTheSocketAndTakesChosenCommands) {
  startMerged();
  std::vector<std::string> args;
  for (const std::string& l : Lines(record()))
    if (l.rfind("arg ", 0) == 0) args.push_back(l.substr(4));
  EXPECT_EQ(args, (std::vector<std::string>{"--bottle", "default", "--wl-app", "sendwndcmd", "-n", "-e",
                                            "explorer;winewrapper"}));
  // The socket is alone in a folder of its own that only this user may enter.
  struct stat folder {};
  const std::string path = handler->socketPath();
  ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.st_uid, ::getuid());

  ASSERT_TRUE(platform::Application::shared().sendAction("handleMenuSelection:", handler.get(),
                                                          Sub("Quillet Pro")->itemAtIndex(0)));
  // As a person chooses it: opening Tools asks for its contents first.
  EXPECT_TRUE(Bar()->performItemWithTitlePath({"Tools", "Find"}));
  EXPECT_FALSE(Bar()->performItemWithTitlePath({"Tools", "Next"})) << "disabled";
  ASSERT_TRUE(WaitFor([&] { return recorded("line -a menu -m 202 -h 0x0001002a"); })) << ReadFile(record());
  std::vector<std::string> chosen;
  for (const std::string& c : commands())
    if (c.rfind("-a menu ", 0) == 0) chosen.push_back(c);
  EXPECT_EQ(chosen, (std::vector<std::string>{"-a menu -m 301 -h 0x0001002a", "-a menu -m 202 -h 0x0001002a"}));
  EXPECT_EQ(commands()[1], "-a initmenu -m 20 -h 0x0001002a") << "asked for before the item was chosen";

  // A helper that has ended is started again for the next command.
  Ref<HWTask> first = platform::retained(handler->wndCmdTask());
  first->realTask()->terminate();
  ASSERT_TRUE(WaitFor([&] { return !first->realTask()->isRunning(); }));
  handler->handleMenuSelection(Sub("File")->itemWithTitle("Open..."));
  EXPECT_NE(handler->wndCmdTask(), first.get());
  ASSERT_TRUE(WaitFor([&] { return recorded("line -a menu -m 101 -h 0x0001002a"); })) << ReadFile(record());
}

TEST_F(OEMMenuHandlerTest, AHelperThatStoppedListeningIsLoggedNotRaised) {
  ::setenv("HW_MENU_FIXTURE_MODE", "deaf", 1);
  startMerged();
  ASSERT_TRUE(WaitFor([&] { return recorded("deaf"); }));
  test_support::LogCapture log;
  EXPECT_NO_THROW(handler->handleMenuSelection(Sub("File")->itemWithTitle("Refresh")));
  bool logged = false;
  for (const std::string& line : log.lines()) logged |= line.find("did not take the command") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(handler->wndCmdTask()->realTask()->isRunning());
}

// ---- opening a menu --------------------------------------------------------------------------

TEST_F(OEMMenuHandlerTest, OpeningAMirroredMenuAsksOnceAndFinishedEndsTheWait) {
  ::setenv("HW_MENU_FIXTURE_REPLY", (kFixtures + "/menus-reply.xml").c_str(), 1);
  startMerged();
  Sub("Tools")->update();  // what opening it does
  EXPECT_FALSE(handler->pendingMenuUpdateName());
  EXPECT_EQ(commands(), (std::vector<std::string>{"-a initmenu -m 20 -h 0x0001002a"}));
  EXPECT_EQ(Items(Sub("Tools")), (std::vector<std::string>{"Options... #203"})) << "merged during the wait";
  EXPECT_NE(Sub("Help")->itemWithTitle("Help Topics"), nullptr) << "only the opened menu was merged";
  // Menus that are no mirrored menu-bar menu ask nothing.
  Sub("Edit")->update();
  Menu nested("Nested");
  EXPECT_EQ(handler->numberOfItemsInMenu(&nested), -1);
  EXPECT_EQ(commands().size(), 1u);
}

TEST_F(OEMMenuHandlerTest, WithoutAnAnswerTheMenuOpensAsItWas) {
  ::setenv("HW_MENU_FIXTURE_MODE", "silent", 1);
  startMerged();
  test_support::LogCapture log;
  EXPECT_EQ(handler->numberOfItemsInMenu(Sub("File")), -1);
  EXPECT_FALSE(handler->pendingMenuUpdateName());
  EXPECT_EQ(Items(Sub("File")).size(), 7u);
  ASSERT_TRUE(WaitFor([&] { return commands().size() == 1; }));
  EXPECT_EQ(commands()[0], "-a initmenu -m 10 -h 0x0001002a");
}

TEST_F(OEMMenuHandlerTest, AnAnswerForAnotherMenuIsWarnedAboutAndChangesNothing) {
  ::setenv("HW_MENU_FIXTURE_REPLY", (kFixtures + "/menus-reply.xml").c_str(), 1);
  startMerged();
  test_support::LogCapture log;
  const std::vector<std::string> before = Items(Sub("File"));
  handler->numberOfItemsInMenu(Sub("File"));  // the reply describes only Tools
  bool warned = false;
  for (const std::string& line : log.lines())
    warned |= line.rfind("Warning!  We are supposed to update a submenu but can't find it.", 0) == 0;
  EXPECT_TRUE(warned) << ReadFile(record()) << testing::PrintToString(log.lines());
  EXPECT_EQ(Items(Sub("File")), before);
}

// ---- creation ----------------------------------------------------------------------------------

class OEMMenuHandlerPythonTest : public python_test::PythonFixture {
 protected:
  void SetUp() override {
    PythonFixture::SetUp();
    OEMMenuHandler::registerClass();
    InitializePython("libhwsetup.py");
  }
};

TEST_F(OEMMenuHandlerPythonTest, PythonCreatesTheHandlerWithTheDelegate) {
  Ref<PythonObject> probe = LookUpPythonClass("MenuBridgeProbe");
  ASSERT_TRUE(probe);
  Ref<platform::Object> delegate = platform::makeRef<platform::Object>();
  Value made = probe->perform("start:", {Value(delegate)});
  Ref<OEMMenuHandler> handler = platform::retained(made.as<OEMMenuHandler>());
  ASSERT_NE(handler, nullptr) << made.description();
  EXPECT_EQ(handler->server(), delegate.get());
  const std::string path = handler->socketPath();
  handler = nullptr;
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Released by Python: the socket and its folder go.
  made = Value();
  probe->perform("stop");
  EXPECT_NE(::stat(path.c_str(), &st), 0);
  EXPECT_NE(::stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(probe->perform("createMissing").stringValue(), "no initialiser init of NoSuchClass");
}

}  // namespace
}  // namespace hw
