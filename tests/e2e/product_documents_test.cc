// The product's recent items and open requests as a person and the Finder
// meet them: the Open Recent menu shows the remembered files that are still
// there, tagged with their bottles, and Clear empties it, in the menu and,
// soon after and at quit, in the preferences' file; URL events have
// their handler from the launch on, and a file named by a relative path is
// refused.
//
// What the launcher then does with an opened file or URL is not seen here:
// the product has no hook that names another launcher, so the command lines
// are checked at component level (tests/application/documents_test.cc).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/control_port.h"
#include "platform/foundation/alias.h"
#include "platform/foundation/plist.h"
#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";

class ProductDocuments : public testing::Test {
 protected:
  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }

  // The application knows the server has started (a safety limit).
  bool Started() { return AwaitProductServerStarted(control()); }
  static bool Ends(ServerHarness& server) {
    for (int i = 0; i < 400 && server.running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return !server.running();
  }

  // The Open Recent submenu's lines of "dump menus", without their indent.
  std::vector<std::string> OpenRecent() {
    const std::vector<std::string> menus = Ask({"dump", "menus"});
    std::vector<std::string> out;
    std::size_t depth = std::string::npos;
    for (const std::string& line : menus) {
      const std::size_t indent = line.find_first_not_of(' ');
      if (depth == std::string::npos) {
        if (line.compare(indent, 14, "\"Open Recent\" ") == 0) depth = indent;
        continue;
      }
      if (indent <= depth) break;
      out.push_back(line.substr(indent));
    }
    return out;
  }
  // An item's title and whether it is enabled, from its line.
  static std::string Item(const std::string& line) {
    if (line == "-") return line;
    const std::size_t end = line.find("\" tag=");
    return line.substr(1, end - 1) + (line.find(" enabled") != std::string::npos ? "" : " (off)");
  }
  // The recent items the preferences' file remembers (none when it has no
  // such key; -1 when there is no file to read).
  int RememberedItems() const {
    const platform::PlistReadResult read =
        platform::readPropertyListFile(dir_.path() + "/Library/Preferences/com.quillet.QuilletPro.plist");
    if (!read.ok()) return -1;
    const platform::Dictionary* preferences = read.value.asDictionary();
    if (!preferences) return -1;
    const platform::Array* items = preferences->get("RecentItems").asArray();
    return items ? static_cast<int>(items->size()) : 0;
  }
  std::vector<std::string> OpenRecentItems() {
    std::vector<std::string> out;
    for (const std::string& line : OpenRecent()) out.push_back(Item(line));
    return out;
  }

  conn_test::TempDir dir_;
};

TEST_F(ProductDocuments, OpenRecentShowsTheRememberedFilesThatAreThereAndClearEmptiesIt) {
  // Remembered in an earlier run: two files, one in a bottle, and one that
  // has gone since.
  const std::string files = dir_.path() + "/files";
  ASSERT_EQ(RunCommand({"mkdir", "-p", files, dir_.path() + "/Library/Preferences"}).exitCode(), 0);
  ASSERT_EQ(RunCommand({"touch", files + "/setup.exe", files + "/notes.txt"}).exitCode(), 0);
  platform::Array items;
  const auto entry = [](const std::string& path, const char* bottle) {
    platform::Dictionary d;
    d.set("alias", platform::Value(platform::aliasRecordForPath(path).record));
    if (bottle) d.set("bottle", platform::Value(bottle));
    return platform::Value(std::move(d));
  };
  items.push_back(entry(files + "/setup.exe", "Work"));
  items.push_back(entry(files + "/gone.exe", nullptr));
  items.push_back(entry(files + "/notes.txt", nullptr));
  platform::Dictionary preferences;
  preferences.set("RecentItems", platform::Value(std::move(items)));
  std::string error;
  ASSERT_TRUE(platform::writePropertyListFile(dir_.path() + "/Library/Preferences/com.quillet.QuilletPro.plist",
                                              platform::Value(std::move(preferences)), &error))
      << error;

  ServerHarness server(ProductServerOptions(kPreset, dir_.path()));
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started());
  EXPECT_EQ(OpenRecentItems(), (std::vector<std::string>{"setup.exe (Work)", "notes.txt", "-", "Clear Menu"}));

  // The Finder's requests: URLs have their handler; a relative path is no
  // file to open.
  Ask({"url", "com.quillet.quilletpro:ignored"});
  std::vector<std::string> lines;
  EXPECT_FALSE(platform::SendControlRequest(control(), {"open", "files/setup.exe", "Work"}, &lines, &error));
  EXPECT_NE(error.find("could not open"), std::string::npos) << error;

  Ask({"menu", "File", "Open Recent", "Clear Menu"});
  EXPECT_EQ(OpenRecentItems(), (std::vector<std::string>{"Clear Menu (off)"}));
  std::string recentItems;
  for (const std::string& line : Ask({"dump", "defaults"}))
    if (line.rfind("RecentItems = ", 0) == 0) recentItems = line;
  EXPECT_EQ(recentItems, "RecentItems = array (\\n)") << "the registered empty list again";
  // The file learns it soon after, with no Preferences panel involved (a
  // safety limit: the write comes half a second after the change).
  bool written = false;
  for (int i = 0; i < 400 && !(written = RememberedItems() == 0); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(written) << "the cleared list reached the preferences' file: " << RememberedItems();

  Ask({"quit"});
  ASSERT_TRUE(Ends(server)) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  EXPECT_EQ(RememberedItems(), 0) << "and stays so at quit";
}

}  // namespace
}  // namespace hwtest
