// The single-program build as a person meets it: started without a
// document, it runs its one Windows program through the product's wine in
// the default bottle once the X server is up, shows its splash window, the
// bundle's name in its menus and a wheel over its Dock icon meanwhile, and
// exits with status 0 when the program ends.
//
// The build's bundle is copied (hard links) into the test's folder, and the
// copy's bin/wine is a fixture script: it records its arguments and, for
// the build's program, waits on a FIFO until the test lets it end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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
    const std::string wine = app_ + "/Contents/SharedSupport/quillet/bin/wine";
    ASSERT_EQ(RunCommand({"mkdir", "-p", app_ + "/Contents/SharedSupport/quillet/bin"}).exitCode(), 0);
    ::unlink(wine.c_str());  // a link to the build's: never written through
    ASSERT_EQ(::mkfifo(fifo().c_str(), 0600), 0);
    std::ofstream(wine) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > \"" << record() << ".part\"\n"
                           "mv \"" << record() << ".part\" \"" << record() << "\"\n"
                           "case \"$*\" in *Quillet.exe) read line < \"" << fifo() << "\" ;; esac\n";
    ASSERT_EQ(::chmod(wine.c_str(), 0755), 0);
  }

  ServerOptions Options() {
    ServerOptions options = ProductServerOptions(kPreset, dir_.path());
    options.binary = app_ + "/Contents/MacOS/hearthway";
    return options;
  }
  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }
  std::string record() const { return dir_.path() + "/wine.record"; }
  std::string fifo() const { return dir_.path() + "/wine.fifo"; }

  // Safety limits, not timings.
  bool WaitForRecord() {
    for (int i = 0; i < 800 && !Exists(record()); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return Exists(record());
  }
  static bool Ends(ServerHarness& server) {
    for (int i = 0; i < 800 && server.running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return !server.running();
  }
  // The program may end: its read of the FIFO gets a line.
  void Release() {
    const int fd = ::open(fifo().c_str(), O_WRONLY);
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

}  // namespace
}  // namespace hwtest
