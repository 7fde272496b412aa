// The single-program build as a person meets it: started without a
// document, it runs its one Windows program through the product's wine in
// the default bottle once the X server is up, shows its splash window, the
// bundle's name in its menus and a wheel over its Dock icon meanwhile, and
// exits with status 0 when the program ends. Opened by a document, it opens
// that in its bottle instead; it stays while any program it launched runs.
//
// The build's bundle is copied (hard links) into the test's folder, and the
// copy's bin/wine is a fixture script, also the wine the product's launcher
// finds: it records how the build's program and the test's document program
// were started and, for each, waits on a FIFO of its own until the test
// lets it end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"
#include "foundation/file_sandbox.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

using test_support::ReadFile;

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class OEMProduct : public testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_.path() + "/Quillet.app";
    ASSERT_EQ(RunCommand({"cp", "-al", HW_BINARY_DIR "/HearthwayOEM.app", app_}).exitCode(), 0);
    ASSERT_EQ(RunCommand({"mkdir", "-p", wineFolder(), bottles() + "/Office"}).exitCode(), 0);
    std::ofstream(bottles() + "/.default_bottle") << "Office\n";
    const std::string wine = wineFolder() + "/wine";
    ::unlink(wine.c_str());  // a link to the build's: never written through
    for (const char* name : {"primary", "document"}) ASSERT_EQ(::mkfifo(fifo(name).c_str(), 0600), 0);
    std::ofstream(wine) << "#!/bin/sh\n"
                           "case \"$*\" in\n"
                           "  *Quillet.exe) name=primary ;;\n"
                           "  *Report.exe) name=document ;;\n"
                           "  *) exit 0 ;;\n"
                           "esac\n"
                           "record=\"" << dir_.path() << "/$name\"\n"
                           "printf '%s\\n' \"$@\" > \"$record.part\"\n"
                           "[ $name = primary ] || printf 'WINEPREFIX=%s\\n' \"${WINEPREFIX-}\" >> \"$record.part\"\n"
                           "mv \"$record.part\" \"$record.record\"\n"
                           "read line < \"$record.fifo\"\n";
    ASSERT_EQ(::chmod(wine.c_str(), 0755), 0);
    std::ofstream(document()) << "MZ";
  }

  ServerOptions Options(std::vector<std::string> args = {}) {
    ServerOptions options = ProductServerOptions(kPreset, dir_.path(), std::move(args));
    options.binary = app_ + "/Contents/MacOS/hearthway";
    // The launcher that opens documents runs the same wine.
    options.env.push_back("HW_WINE_PATH=" + wineFolder());
    return options;
  }
  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }
  std::string wineFolder() const { return app_ + "/Contents/SharedSupport/quillet/bin"; }
  std::string bottles() const { return dir_.path() + "/Library/Application Support/Quillet Pro/Bottles"; }
  std::string document() const { return dir_.path() + "/Report.exe"; }
  // What the program of that name was started with, once it was.
  std::string record(const std::string& name = "primary") const { return dir_.path() + "/" + name + ".record"; }
  std::string fifo(const std::string& name) const { return dir_.path() + "/" + name + ".fifo"; }

  // Safety limits, not timings.
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 800; i++) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
  }
  bool WaitForRecord(const std::string& name = "primary") {
    return Eventually([&] { return Exists(record(name)); });
  }
  static bool Ends(ServerHarness& server) {
    return Eventually([&] { return !server.running(); });
  }
  // The program of that name may end: its read of its FIFO gets a line.
  void Release(const std::string& name = "primary") {
    const int fd = ::open(fifo(name).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
  }

  conn_test::TempDir dir_;
  std::string app_;
};

TEST_F(OEMProduct, RunsItsOneProgramThroughTheProductsWineAndExitsWhenItEnds) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(WaitForRecord()) << server.serverOutput();
  EXPECT_EQ(ReadFile(record()),
            "--bottle\ndefault\n--wait-children\n--workdir\nC:/Program Files/Marbrook/Quillet5/\nQuillet.exe\n");

  // While it starts: the splash window, and the bundle's name in the menus.
  EXPECT_TRUE(Has(Ask({"dump", "windows"}), "title=\"Quillet Pro\" visible=yes"));
  const std::vector<std::string> menus = Ask({"dump", "menus"});
  EXPECT_TRUE(Has(menus, "\"About Quillet\"")) << "the placeholder filled from the bundle's name";
  EXPECT_TRUE(Has(menus, "\"Quit Quillet\""));
  EXPECT_FALSE(Has(menus, "%@"));
  // The Dock tile (drawn centred along the bottom of the main display)
  // shows the wheel's darkest spoke over the icon.
  DesktopSnapshot shot;
  ASSERT_TRUE(shot.Take(dir_.path() + "/desktop", kPreset)) << shot.error();
  const vmac::Rect main = PresetDisplays(kPreset).front();
  const vmac::Rect tile{main.x + main.width / 2 - 28, main.y + main.height - 64, 56, 56};
  EXPECT_GT(shot.Share(tile, 0xff404040), 0.0) << "the spinning wheel in the Dock";
  // The product's built-in bottles, linked into the support folder.
  const std::string link = dir_.path() + "/Library/Application Support/Quillet Pro/BuiltinBottles";
  char target[4096];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  EXPECT_EQ(length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length)),
            app_ + "/Contents/SharedSupport/quillet/support");
  EXPECT_TRUE(server.running()) << "the program still runs";

  Release();
  ASSERT_TRUE(Ends(server)) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  struct stat st {};
  EXPECT_NE(::lstat(link.c_str(), &st), 0)
      << "the built-in bottles' link goes with the application";
}

TEST_F(OEMProduct, OpenedByADocumentOpensItInItsBottleInsteadAndExitsWhenItEnds) {
  ServerHarness server(Options({"-open", document()}));
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(WaitForRecord("document")) << server.serverOutput();
  EXPECT_EQ(ReadFile(record("document")), document() + "\nWINEPREFIX=" + bottles() + "/Office\n")
      << "the product's launcher runs it in the default bottle";

  // Had the build's program started as well, it would hold the
  // application open now.
  Release("document");
  ASSERT_TRUE(Ends(server)) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  EXPECT_FALSE(Exists(record())) << "the build's program never ran";
}

TEST_F(OEMProduct, TheApplicationStaysWhileAProgramItLaunchedRunsAndQuitsAfterTheLast) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(WaitForRecord()) << server.serverOutput();
  EXPECT_TRUE(Ask({"open", document()}).empty());
  ASSERT_TRUE(WaitForRecord("document")) << server.serverOutput();

  // The build's program ends first: the document's program still runs.
  Release();
  // The application logs each launched task's end.
  ASSERT_TRUE(Eventually([&] { return server.serverOutput().find("Tasks in progress: ") != std::string::npos; }))
      << server.serverOutput();
  EXPECT_TRUE(server.running()) << server.serverOutput();

  Release("document");
  ASSERT_TRUE(Ends(server)) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
