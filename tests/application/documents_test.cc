// Documents, URLs and recent items through the product's delegate: a file
// opened before the server runs waits for it, in order and in its event's
// bottle; a URL runs the launcher at once with the exact command line; the
// recent items keep one entry per file and bottle, newest first, within
// their count, and their menu follows the list; the open panel's end opens
// the chosen files in the picked bottle; File > Open starts the
// window-command helper; a bottle's association list gives its file types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "application/bottle_collection.h"
#include "application/hw_server.h"
#include "application/select_bottle_controller.h"
#include "bottle_fakes.h"
#include "main_loop_pump.h"
#include "python_fixture.h"
#include "foundation/file_sandbox.h"
#include "foundation/log_capture.h"
#include "os/os.h"
#include "platform/appkit/apple_event.h"
#include "platform/appkit/application.h"
#include "platform/appkit/nib.h"
#include "platform/appkit/panel.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/thread.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

namespace hw {
namespace {

using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::LogCapture;

// Whether a log line holds the text.
bool Logged(const LogCapture& log, const std::string& text) {
  for (const std::string& line : log.lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}


// The delegate recording what it would open and run instead of running it.
class RecordingServer : public HWServer {
 public:
  void runClient(const std::string& path, const std::optional<std::string>& bottle) override {
    opened.push_back(path + " in " + bottle.value_or("(default)"));
  }
  void forkExecCommand(const std::string& command, const platform::Dictionary& args) override {
    commands.push_back(command);
    commandArgs.push_back(args);
  }
  void postToServer(const xEvent&) override {}
  std::vector<std::string> opened, commands;
  std::vector<platform::Dictionary> commandArgs;
};

// A bottle as the Python side answers one, for its association list.
class AssocBottle : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<AssocBottle>("AssocBottle")
                                          .property("name", &AssocBottle::name)
                                          .property("wine_prefix", &AssocBottle::winePrefix)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  AssocBottle(std::string name, std::string prefix) : name_(std::move(name)), prefix_(std::move(prefix)) {}
  std::string name() const { return name_; }
  std::string winePrefix() const { return prefix_; }

 private:
  std::string name_, prefix_;
};

using test_support::PumpBriefly;
using test_support::PumpUntil;

class DocumentsTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    platform::Application::resetSharedForTest();
    python_test::FixtureApplication::root() = sandbox.makeFolder("product");
    platform::Application::setSharedFactory([] { return platform::makeRef<python_test::FixtureApplication>(); });
    server = platform::makeRef<RecordingServer>();
    platform::App().setDelegate(server.get());
    recent = platform::makeRef<platform::Menu>("Open Recent");
    server->setOpenRecentMenu(recent.get());
    files = sandbox.makeFolder("files");
    clear = platform::Bundle::main()->localizedString("Clear");
  }
  void TearDown() override {
    platform::App().setDelegate(nullptr);
    server = nullptr;
    platform::Application::resetSharedForTest();
  }

  platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
  std::string file(const std::string& name) { return sandbox.makeFile("files/" + name, "x"); }

  // The menu as titles, "-" for a separator and a "(off)" mark on a
  // disabled item, after the update a person's opening of it makes.
  std::vector<std::string> menuTitles() {
    recent->update();
    std::vector<std::string> out;
    for (const auto& item : recent->itemArray())
      out.push_back(item->isSeparatorItem() ? "-" : item->title() + (item->isEnabled() ? "" : " (off)"));
    return out;
  }
  std::size_t entries() { return defaults().arrayForKey("RecentItems").value_or(platform::Array{}).size(); }

  test_support::FileSandbox sandbox;
  platform::Ref<RecordingServer> server;
  platform::Ref<platform::Menu> recent;
  std::string files, clear;
};

// ---- Recent items --------------------------------------------------------------------------------

TEST_F(DocumentsTest, TheSameFileInTheSameBottleKeepsItsOneEntryWhereItIs) {
  const std::string a = file("a.txt"), b = file("b.txt");
  server->addToRecentItems(a, "Work");
  server->addToRecentItems(b, "Work");
  server->addToRecentItems(a, "Work");
  EXPECT_THAT(menuTitles(), ElementsAre("b.txt (Work)", "a.txt (Work)", "-", clear));
  EXPECT_EQ(entries(), 2u);
}

TEST_F(DocumentsTest, AFileWithoutAndWithABottleNameHasTwoEntriesTheSecondTagged) {
  const std::string a = file("a.txt");
  server->addToRecentItems(a, std::nullopt);
  server->addToRecentItems(a, "Games");
  EXPECT_THAT(menuTitles(), ElementsAre("a.txt (Games)", "a.txt", "-", clear));
  // The entries as stored: the alias bytes, the bottle only when named.
  const platform::Array items = *defaults().arrayForKey("RecentItems");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].asDictionary()->get("bottle"), Value("Games"));
  EXPECT_FALSE(items[1].asDictionary()->contains("bottle"));
  EXPECT_EQ(*items[0].asDictionary()->get("alias").asData(), *items[1].asDictionary()->get("alias").asData());
}

TEST_F(DocumentsTest, TheListKeepsTheNewestWithinRecentItemsCount) {
  defaults().setInteger("RecentItemsCount", 2);
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) server->addToRecentItems(file(name), std::nullopt);
  EXPECT_THAT(menuTitles(), ElementsAre("three.txt", "two.txt", "-", clear));
  EXPECT_EQ(entries(), 2u);
}

TEST_F(DocumentsTest, OnlyAnExistingFileNamedByAnAbsolutePathIsRemembered) {
  const std::string a = file("a.txt");
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(files);
  server->addToRecentItems("a.txt", std::nullopt);  // relative, though it names a file here
  std::filesystem::current_path(cwd);
  server->addToRecentItems(files, std::nullopt);  // a folder
  server->addToRecentItems(files + "/missing.txt", std::nullopt);
  server->addToRecentItems("", std::nullopt);
  EXPECT_EQ(entries(), 0u);
  EXPECT_FALSE(defaults().persistentDomain().contains("RecentItems")) << "nothing stored";
}

TEST_F(DocumentsTest, AnEmptyListShowsOneDisabledClearAndClearingRemovesThePreference) {
  server->updateRecentItemsMenu();
  EXPECT_THAT(menuTitles(), ElementsAre(clear + " (off)"));
  EXPECT_TRUE(recent->itemAtIndex(0)->action().empty());

  server->addToRecentItems(file("a.txt"), std::nullopt);
  ASSERT_TRUE(defaults().persistentDomain().contains("RecentItems"));
  // Chosen as a person would.
  ASSERT_TRUE(recent->performActionForItemAtIndex(2));
  EXPECT_FALSE(defaults().persistentDomain().contains("RecentItems"));
  EXPECT_EQ(defaults().objectForKey("RecentItems"), Value(platform::Array{})) << "the registered empty list";
  EXPECT_THAT(menuTitles(), ElementsAre(clear + " (off)"));
}

TEST_F(DocumentsTest, ChoosingAnEntryOpensItAndOneWhoseFileIsGoneBeepsAndLeavesTheMenu) {
  const std::string kept = file("kept.txt"), gone = file("gone.txt"), trashed = file("trashed.txt");
  server->addToRecentItems(kept, "Work");
  server->addToRecentItems(gone, std::nullopt);
  ASSERT_THAT(menuTitles(), ElementsAre("gone.txt", "kept.txt (Work)", "-", clear));

  ASSERT_EQ(std::remove(gone.c_str()), 0);
  const int beeps = platform::App().beepCount();
  recent->performActionForItemAtIndex(0);
  EXPECT_EQ(platform::App().beepCount(), beeps + 1);
  EXPECT_THAT(server->opened, IsEmpty());
  EXPECT_THAT(menuTitles(), ElementsAre("kept.txt (Work)", "-", clear));
  EXPECT_EQ(entries(), 2u) << "the entry stays in the preference";

  // A renamed file is still found; the entry opens in its bottle.
  const std::string renamed = files + "/renamed.txt";
  ASSERT_EQ(std::rename(kept.c_str(), renamed.c_str()), 0);
  recent->performActionForItemAtIndex(0);
  EXPECT_THAT(server->opened, ElementsAre(renamed + " in Work"));

  // At the next rebuild a gone file and one in the Trash are left out.
  server->addToRecentItems(trashed, std::nullopt);
  const std::string trash = sandbox.makeFolder("data/Trash") + "/files";
  std::filesystem::create_directories(trash);
  ASSERT_EQ(std::rename(trashed.c_str(), (trash + "/trashed.txt").c_str()), 0);
  server->updateRecentItemsMenu();
  EXPECT_THAT(menuTitles(), ElementsAre("renamed.txt (Work)", "-", clear));
  EXPECT_EQ(entries(), 3u);
}

// ---- Opening files and URLs --------------------------------------------------------------------

class OpeningTest : public DocumentsTest {
 protected:
  void SetUp() override {
    DocumentsTest::SetUp();
    savedStartClients_ = quartzStartClients;
    quartzStartClients = 0;
    // As at launch: the URL handler and the gate.
    server->applicationWillFinishLaunching(nullptr);
  }
  void TearDown() override {
    quartzStartClients = savedStartClients_;
    DocumentsTest::TearDown();
  }
  // An open-documents event for one file, handed to the application as the
  // system hands it over.
  bool open(const std::string& path, std::optional<std::string> bottle) {
    auto event = platform::AppleEvent::openDocuments({path}, std::move(bottle));
    platform::AppleEventManager::Scope current(platform::AppleEventManager::shared(), *event);
    return platform::App().openFile(path);
  }
  std::string hwstart() const { return "'" + python_test::FixtureApplication::root() + "/bin/hwstart'"; }

 private:
  int savedStartClients_ = 0;
};

TEST_F(OpeningTest, FilesOpenedBeforeTheServerRunsOpenAfterItInOrderInTheirEventsBottles) {
  const std::string a = file("a.exe"), b = file("b.exe");
  EXPECT_TRUE(open(a, "Work"));
  EXPECT_TRUE(open(b, std::nullopt));
  EXPECT_FALSE(open("relative/c.exe", "Work")) << "not an absolute path";
  PumpBriefly();
  EXPECT_THAT(server->opened, IsEmpty()) << "waits for the server";

  server->finishStartX();
  ASSERT_TRUE(PumpUntil([&] { return server->opened.size() >= 2; }));
  EXPECT_THAT(server->opened, ElementsAre(a + " in Work", b + " in (default)"));

  // Once running, at once (on the main loop); after the quit request, never.
  EXPECT_TRUE(open(a, "Games"));
  ASSERT_TRUE(PumpUntil([&] { return server->opened.size() >= 3; }));
  EXPECT_EQ(server->opened.back(), a + " in Games");
  server->quitServer();
  EXPECT_FALSE(open(b, std::nullopt));
  PumpBriefly();
  EXPECT_EQ(server->opened.size(), 3u);
}

TEST_F(OpeningTest, AURLRunsTheLauncherAtOnceUnlessItIsNoURLHasNoSchemeOrIsTheProductsOwn) {
  struct Case {
    const char* url;
    std::optional<std::string> bottle;
    std::string command;  // empty: ignored
  };
  const Case cases[] = {
      {"http://example.com/a?b=c&d=%41", std::nullopt,
       hwstart() + " --bottle default -- 'http://example.com/a?b=c&d=%41'"},
      {"mailto:o'brien@example.com", std::string("it's mine"),
       hwstart() + " --bottle 'it'\\''s mine' -- 'mailto:o'\\''brien@example.com'"},
      {"com.quillet.quilletpro://bottle/open", std::nullopt, ""},
      {"COM.Quillet.QuilletPro:other", std::string("Work"), ""},
      {"not a url", std::nullopt, ""},
      {"http://bad%zzescape", std::nullopt, ""},
      {"no/scheme/here", std::nullopt, ""},
      {":no-scheme", std::nullopt, ""},
      {"1http://digit.first", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    server->commands.clear();
    server->commandArgs.clear();
    auto event = platform::AppleEvent::getURL(c.url, c.bottle);
    ASSERT_TRUE(platform::AppleEventManager::shared().dispatch(*event)) << "the handler is installed";
    if (c.command.empty()) {
      EXPECT_THAT(server->commands, IsEmpty());
      continue;
    }
    // Before the server runs: not queued behind it.
    EXPECT_THAT(server->commands, ElementsAre(c.command));
    EXPECT_TRUE(server->commandArgs.at(0).empty()) << "no icon, so no launch feedback";
  }
  EXPECT_THAT(server->opened, IsEmpty());
  EXPECT_EQ(entries(), 0u) << "URLs are not recent items";
}

TEST_F(OpeningTest, TheURLHandlerGoesWithTheDelegate) {
  auto event = platform::AppleEvent::getURL("http://example.com/", std::nullopt);
  platform::App().setDelegate(nullptr);
  server = nullptr;
  EXPECT_FALSE(platform::AppleEventManager::shared().dispatch(*event));
}

// ---- The open panel and File > Open -------------------------------------------------------------

TEST_F(DocumentsTest, ThePanelsOKOpensEachChosenFileInThePickedBottleAndCancelNothing) {
  using bottle_fakes::world;
  RegisterBottleClasses();
  platform::setNibBundle(platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle"));
  world().defaultName = "work";
  world().ordinary["work"] = bottle_fakes::spec("Work");
  world().ordinary["it's"] = bottle_fakes::spec("Quoted");
  bottle_fakes::installFakeClasses();
  const std::string a = file("a.exe"), b = file("b.exe");

  struct Case {
    platform::ModalResponse answer;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {platform::ModalResponse::ok({a, b}), {a + " in it's", b + " in it's"}},
      {platform::ModalResponse::cancel(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.description());
    server->opened.clear();
    auto controller = platform::makeRef<SelectBottleController>();
    auto* table = controller->view()->find<platform::TableView>("bottles");
    ASSERT_NE(table, nullptr);
    table->selectRow(1);  // the bottle after the default one
    auto panel = platform::OpenPanel::openPanel();
    panel->setAllowsMultipleSelection(true);
    panel->setDelegate(controller.get());
    panel->setAccessoryView(platform::Ref<platform::View>(controller->view()));
    const std::size_t controllerRefs = controller->retainCount(), panelRefs = panel->retainCount();
    // The code that begins the panel hands one reference to each over.
    platform::retainObject(controller.get());
    platform::retainObject(panel.get());
    platform::queueModalResponse(c.answer);
    panel->beginSheetForDirectory(files, "", {}, static_cast<platform::Window*>(nullptr), server.get(),
                                  "openDocumentPanelDidEnd:returnCode:contextInfo:");
    ASSERT_TRUE(PumpUntil([&] { return panel->delegate() == nullptr; }));
    EXPECT_EQ(panel->accessoryView(), nullptr);
    EXPECT_EQ(server->opened, c.opened);
    EXPECT_EQ(controller->retainCount(), controllerRefs) << "the handed-over reference was let go";
    EXPECT_EQ(panel->retainCount(), panelRefs);
  }
  platform::setNibBundle(nullptr);
}

TEST_F(DocumentsTest, FileOpenStartsTheWindowCommandHelperAndLetsTheEarlierOneGo) {
  // The product's wine, recording its arguments.
  const std::string bin = sandbox.makeFolder("product/bin");
  const std::string record = sandbox.path("wine-calls");
  sandbox.makeFile("product/bin/wine", "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> '" + record + "'\necho >> '" +
                                           record + "'\n",
                   0755);
  server->openDocument(nullptr);
  platform::Ref<platform::Task> first(server->wndCmdTask());
  ASSERT_TRUE(first);
  first->waitUntilExit();
  EXPECT_EQ(first->terminationStatus(), 0);
  const std::size_t held = first->retainCount();

  ASSERT_TRUE(server->perform("openDocument:", {Value()}).isNull());
  ASSERT_TRUE(server->wndCmdTask());
  EXPECT_NE(server->wndCmdTask(), first.get());
  EXPECT_EQ(first->retainCount(), held - 1) << "the earlier task was let go";
  server->wndCmdTask()->waitUntilExit();

  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string expected = bin + "/wine|--bottle|default|--wl-app|sendwndcmd|-X|";
  EXPECT_THAT(lines, ElementsAre(expected, expected));
}

TEST_F(DocumentsTest, FileOpenWithoutTheProductsWineLogsAndKeepsNoTask) {
  LogCapture log;
  server->openDocument(nullptr);
  EXPECT_EQ(server->wndCmdTask(), nullptr);
  EXPECT_TRUE(Logged(log, python_test::FixtureApplication::root() + "/bin/wine")) << testing::PrintToString(log.lines());
}

// ---- File associations ---------------------------------------------------------------------------

class FileTypesTest : public DocumentsTest {
 protected:
  platform::Ref<AssocBottle> bottle(const std::string& name) {
    return platform::makeRef<AssocBottle>(name, sandbox.path("prefix"));
  }
  std::string listPath() const { return sandbox.path("prefix/desktopdata/hwassoc/hwassoc_macosx.plist"); }
  std::string writeList(const std::string& text) {
    std::filesystem::create_directories(sandbox.path("prefix/desktopdata/hwassoc"));
    std::ofstream(listPath(), std::ios::trunc) << text;
    return listPath();
  }
  static std::vector<std::string> strings(const platform::Array& array) {
    std::vector<std::string> out;
    for (const Value& v : array) out.push_back(v.stringValue());
    return out;
  }
};

TEST_F(FileTypesTest, TheBottlesEntriesGiveTheirExtensionsInOrderWithDuplicates) {
  writeList(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>word</key><dict>
    <key>Description</key><string>Work</string>
    <key>Extension Associations/</key><dict>
      <key>.doc/shell/open</key><dict/>
      <key>Text/shell/open</key><dict><key>Extension</key><string>txt</string></dict>
      <key>.rtf</key><dict><key>Command</key><string>x</string></dict>
    </dict>
  </dict>
  <key>other</key><dict>
    <key>Description</key><string>Games</string>
    <key>Extension Associations/</key><dict><key>.sav/open</key><dict/></dict>
  </dict>
  <key>nameless</key><dict>
    <key>Extension Associations/</key><dict><key>.bad/open</key><dict/></dict>
  </dict>
  <key>viewer</key><dict>
    <key>Description</key><string>WORK</string>
    <key>Extension Associations/</key><dict><key>.doc/view</key><dict/></dict>
  </dict>
</dict></plist>
)");
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(bottle("work").get())), ElementsAre("doc", "txt", "rtf", "doc"));
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(bottle("Games").get())), ElementsAre("sav"));
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(bottle("nobody").get())), IsEmpty());
  // A prefix that is no absolute path names no bottle's folder.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(sandbox.root());
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(platform::makeRef<AssocBottle>("work", "prefix").get())),
              IsEmpty());
  std::filesystem::current_path(cwd);
  // As the bottle picker asks the application's delegate.
  const Value asked = server->perform("fileTypesForBottle:", {Value(platform::Ref<platform::Object>(bottle("games")))});
  ASSERT_NE(asked.asArray(), nullptr);
  EXPECT_THAT(strings(*asked.asArray()), ElementsAre("sav"));
}

TEST_F(FileTypesTest, AMissingUnreadableOrUnparsableListGivesNothingAndOnlyTheUnparsableIsLogged) {
  LogCapture log;
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(bottle("work").get())), IsEmpty()) << "missing";
  std::filesystem::create_directories(listPath());
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(bottle("work").get())), IsEmpty()) << "unreadable: a folder";
  std::filesystem::remove(listPath());
  const std::string path = writeList("<plist><array><string>doc</string></array></plist>");
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(bottle("work").get())), IsEmpty()) << "not a dictionary";
  EXPECT_THAT(log.lines(), IsEmpty());

  writeList("<plist><dict><key>a</key>\n<dict></plist>");
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(bottle("work").get())), IsEmpty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("Failed to parse hwassoc plist " + path + ": line ", 0), 0u) << log.lines()[0];
}

TEST_F(FileTypesTest, EntitiesInTheListAreNeitherExpandedNorFetched) {
  const std::string secret = sandbox.makeFile("secret.txt", "SECRET");
  writeList("<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE plist SYSTEM \"http://127.0.0.1:9/plist.dtd\" [\n"
            "<!ENTITY name \"work\">\n"
            "<!ENTITY file SYSTEM \"file://" + secret + "\">\n"
            "]>\n"
            "<plist><dict>\n"
            "<key>a</key><dict><key>Description</key><string>&name;</string>\n"
            "  <key>Extension Associations/</key><dict><key>.one/open</key><dict/></dict></dict>\n"
            "<key>b</key><dict><key>Description</key><string>work</string>\n"
            "  <key>Extension Associations/</key><dict><key>x/open</key>"
            "<dict><key>Extension</key><string>&file;</string></dict></dict></dict>\n"
            "</dict></plist>\n");
  EXPECT_THAT(strings(HWServer::fileTypesForBottle(bottle("work").get())), ElementsAre("&file;"));
}

}  // namespace
}  // namespace hw
