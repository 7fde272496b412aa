// The Windows menu bridge in the running product, as a person meets it: the
// product's Python side creates the handler at start (HW_MENU_BRIDGE=1),
// which runs the helper through the product's wine (here wine is the
// helper's stand-in, tests/application/fixtures/sendwndcmd, found through
// HW_WINE_PATH); the stand-in's description shows in the menu bar, and
// opening a mirrored menu asks the helper once for its contents. The
// single-program build runs the bridge from the start on its own, beside
// its one program.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";
const std::string kFixtures = HW_SOURCE_DIR "/tests/application/fixtures";

class MenuBridge : public testing::Test {
 protected:
  void SetUp() override {
    // The helper starts once X runs, in the environment the application
    // gives its programs: the bottle folder is the product's in the home.
    ASSERT_EQ(RunCommand({"mkdir", "-p", dir_.path() + "/bottles/default", dir_.path() + "/winebin",
                          dir_.path() + "/Library/Application Support/Quillet Pro/Bottles/default"})
                  .exitCode(),
              0);
    ASSERT_EQ(::symlink((kFixtures + "/sendwndcmd").c_str(), (dir_.path() + "/winebin/wine").c_str()), 0);
  }
  ServerOptions options() const {
    ServerOptions o = ProductServerOptions(kPreset, dir_.path());
    o.env.push_back("HW_MENU_BRIDGE=1");
    o.env.push_back("HW_WINE_PATH=" + dir_.path() + "/winebin");
    o.env.push_back("HW_BOTTLE_PATH=" + dir_.path() + "/bottles");
    o.env.push_back("HW_MENU_FIXTURE_XML=" + kFixtures + "/menus.xml");
    o.env.push_back("HW_MENU_FIXTURE_REPLY=" + kFixtures + "/menus-reply.xml");
    o.env.push_back("HW_MENU_FIXTURE_RECORD=" + record());
    return o;
  }
  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }
  std::string record() const { return dir_.path() + "/record"; }
  std::vector<std::string> Record() const {
    std::vector<std::string> out;
    std::ifstream f(record());
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
  }
  // Polls (a safety limit, no timing) until the condition holds.
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 800; i++) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
  }
  // The lines of one menu-bar menu in "dump menus", without their indent.
  std::vector<std::string> MenuLines(const std::string& title) {
    std::vector<std::string> out;
    std::size_t depth = std::string::npos;
    for (const std::string& line : Ask({"dump", "menus"})) {
      const std::size_t indent = line.find_first_not_of(' ');
      if (depth == std::string::npos) {
        if (indent == 0 && line.rfind("\"" + title + "\" ", 0) == 0) depth = indent;
        continue;
      }
      if (indent <= depth) break;
      out.push_back(line.substr(indent));
    }
    return out;
  }
  std::vector<std::string> BarTitles() {
    std::vector<std::string> out;
    for (const std::string& line : Ask({"dump", "menus"}))
      if (!line.empty() && line[0] == '"') out.push_back(line.substr(1, line.find('"', 1) - 1));
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // The product's own helper, from the product's lib/wine.
  static bool HasHelper(const std::vector<std::string>& lines) {
    const std::string helper = "/lib/wine/sendwndcmd.exe";
    for (const std::string& l : lines)
      if (l.rfind("arg /", 0) == 0 && l.size() > helper.size() && l.compare(l.size() - helper.size(), helper.size(), helper) == 0)
        return true;
    return false;
  }
  std::string SocketPath() const {
    for (const std::string& l : Record())
      if (l.rfind("socket ", 0) == 0) return l.substr(7);
    return "";
  }

  conn_test::TempDir dir_;
};

TEST_F(MenuBridge, TheHelpersMenusShowInTheMenuBarAndOpeningOneAsksForItOnce) {
  ServerHarness server(options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  // Dumping opens every menu, as showing it does: each mirrored one asks
  // the helper, whose reply holds only Tools' new contents.
  ASSERT_TRUE(Eventually([&] { return Has(MenuLines("Tools"), "\"Options...\" tag=203"); }))
      << server.serverOutput();

  // Run through the product's wine: the helper is the bottle's program.
  const std::vector<std::string> started = Record();
  EXPECT_TRUE(HasHelper(started)) << "wine's first argument is the helper: " << testing::PrintToString(started);
  EXPECT_EQ(BarTitles(), (std::vector<std::string>{"Quillet Pro", "File", "Edit", "Tools", "Window", "Help"}));
  const std::vector<std::string> file = MenuLines("File");
  EXPECT_TRUE(Has(file, "\"Open...\" tag=101 key=\"o\" mask=cmd ")) << testing::PrintToString(file);
  EXPECT_TRUE(Has(file, "\"Auto Save\" tag=102 key=\"\" state=on disabled")) << testing::PrintToString(file);
  EXPECT_FALSE(Has(file, "\"Exit\""));
  const std::vector<std::string> help = MenuLines("Help");
  EXPECT_TRUE(Has(help, "\"Help Topics\" tag=302")) << "\"?\" is Help: " << testing::PrintToString(help);

  // The menu bar shows the mirrored menus: it changes when they go.
  DesktopSnapshot with;
  ASSERT_TRUE(with.Take(dir_.path() + "/desktop", kPreset)) << with.error();

  // Choosing from Tools opens it first, which asks for Tools alone;
  // "finished" ends the wait and the item's command follows.
  const std::size_t before = Record().size();
  Ask({"menu", "Tools", "Options..."});
  ASSERT_TRUE(Eventually([&] { return Has(Record(), "line -a menu -m 203 -h 0x0001002a"); }));
  const std::vector<std::string> all = Record();
  const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "line -a initmenu -m 20 -h 0x0001002a");
  EXPECT_EQ(lines.back(), "line -a menu -m 203 -h 0x0001002a");
  for (const std::string& l : lines) {
    if (l != lines.back()) {
      EXPECT_EQ(l, lines.front()) << "only Tools is asked for";
    }
  }

  const std::string path = SocketPath();
  ASSERT_FALSE(path.empty());
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string only = "<menus><menu><menuid>40</menuid><title>View</title></menu></menus>";
    ASSERT_EQ(::write(fd, only.data(), only.size()), static_cast<ssize_t>(only.size()));
    ::close(fd);
  }
  // Watched on the desktop only: a dump would open the menus, and a
  // description that comes while a menu waits for its contents is merged
  // into that menu alone.
  DesktopSnapshot without;
  vmac::Rect changed;
  ASSERT_TRUE(Eventually([&] {
    Ask({"dump", "state", "application"});  // the application's request shows its menu bar anew
    if (!without.Take(dir_.path() + "/desktop", kPreset)) return false;
    changed = with.DifferenceBox(without);
    return changed.width > 0;
  })) << "the menu bar shows the merged menus";
  EXPECT_LT(changed.y + changed.height, 23) << "only the menu bar changed";
  EXPECT_EQ(BarTitles(), (std::vector<std::string>{"Quillet Pro", "File", "Edit", "View", "Window", "Help"}));

  Ask({"quit"});
  for (int i = 0; i < 400 && server.running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

// While the bridge has merged a program's menus (it is the delegate of the
// bar and of the menus it filled), the product's own items keep their key
// equivalents: Command-comma shows the Preferences, Command-H hides.
TEST_F(MenuBridge, TheProductsOwnKeyEquivalentsWorkBesideTheMergedMenus) {
  ServerHarness server(options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Eventually([&] { return Has(MenuLines("Tools"), "\"Options...\" tag=203"); }))
      << server.serverOutput();
  const auto preferences = [&] {
    for (const std::string& line : Ask({"dump", "windows"}))
      if (line.find("Preferences") != std::string::npos) return line;
    return std::string();
  };
  EXPECT_EQ(preferences().find("visible=yes"), std::string::npos) << preferences();
  Ask({"key", "43", std::to_string(0x100008), ","});  // Command-comma, left Command held
  EXPECT_NE(preferences().find("visible=yes"), std::string::npos) << "the Preferences show: " << preferences();
  Ask({"key", "4", std::to_string(0x100008), "h"});  // Command-H
  EXPECT_NE(preferences().find("visible=no"), std::string::npos) << "hidden with the application: " << preferences();
  EXPECT_TRUE(Has(Record(), "line -a initmenu")) << "the merged menus were still asked for";

  Ask({"quit"});
  for (int i = 0; i < 400 && server.running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

TEST_F(MenuBridge, TheSingleProgramBuildStartsTheBridgeBesideItsProgram) {
  // Wine runs the helper, and the build's program until the test lets it
  // end, in the folder the build names inside the default bottle.
  const std::string wine = dir_.path() + "/winebin/wine", fifo = dir_.path() + "/program.fifo";
  ASSERT_EQ(::unlink(wine.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(wine) << "#!/bin/sh\n"
                         "case \"$1\" in\n"
                         "  */lib/wine/sendwndcmd.exe) exec '" << kFixtures << "/sendwndcmd' \"$@\" ;;\n"
                         "  Quillet.exe) read line < '" << fifo << "' ;;\n"
                         "esac\n";
  ASSERT_EQ(::chmod(wine.c_str(), 0755), 0);
  // The product names its own bottle folder in the home to what it runs.
  const std::string bottle = dir_.path() + "/Library/Application Support/Quillet Pro/Bottles/default";
  ASSERT_EQ(RunCommand({"mkdir", "-p", bottle + "/drive_c/Program Files/Marbrook/Quillet5"}).exitCode(), 0);

  ServerOptions o = options();
  std::erase(o.env, std::string("HW_MENU_BRIDGE=1"));
  o.binary = HW_BINARY_DIR "/HearthwayOEM.app/Contents/MacOS/hearthway";
  ServerHarness server(o);
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Eventually([&] { return Has(MenuLines("Tools"), "\"Options...\" tag=203"); }))
      << server.serverOutput();
  EXPECT_TRUE(HasHelper(Record())) << testing::PrintToString(Record());
  // Started at Python's start, the helper still waited for the display:
  // a wine program started without one would leave the bottle's wine
  // server with none, and the build's program would never show a window.
  EXPECT_TRUE(Has(Record(), "display :")) << testing::PrintToString(Record());
  const std::vector<std::string> bar = BarTitles();
  EXPECT_EQ(std::vector<std::string>(bar.begin() + 1, bar.end()),
            (std::vector<std::string>{"File", "Edit", "Tools", "Window", "Help"}));
  const std::vector<std::string> file = MenuLines("File");
  EXPECT_TRUE(Has(file, "\"Open...\" tag=101 key=\"o\" mask=cmd ")) << testing::PrintToString(file);
  EXPECT_FALSE(Has(file, "\"Exit\""));

  // The program ends: so does the application, as ever.
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "\n", 1), 1);
  ::close(fd);
  ASSERT_TRUE(Eventually([&] { return !server.running(); })) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
