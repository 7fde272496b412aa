// The tools a user runs beside the product, in the environment the run
// script gives them (the desktop's picture socket and the control port
// named): they ask the running product and say nothing but their answer.
// They link the desktop's library too, which must not try to serve the
// socket the product serves.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/control_port.h"
#include "platform/vmac/snapshot.h"
#include "foundation/file_sandbox.h"
#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";

class SnapshotTool : public testing::Test {
 protected:
  std::string desktop() const { return dir_.path() + "/desktop"; }
  // The environment scripts/run exports to the user's shell.
  std::vector<std::string> UserEnvironment() const {
    return {"HW_VMAC_CONTROL=" + desktop(),
            std::string(platform::kControlPortVariable) + "=" + ProductControlPort(dir_.path())};
  }
  CommandResult Run(const std::vector<std::string>& argv) {
    CommandOptions options;
    options.env = UserEnvironment();
    return RunCommand(argv, options);
  }
  // The picture socket is served from the product's start; waits until it
  // answers (a safety limit, not a timing).
  bool Serving() {
    DesktopSnapshot shot;
    for (int i = 0; i < 400; i++) {
      if (shot.Take(desktop(), kPreset)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  conn_test::TempDir dir_;
};

TEST_F(SnapshotTool, PicturesTheRunningProductAndPrintsNothingElse) {
  ServerHarness server(ProductServerOptions(kPreset, dir_.path()));
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Serving()) << server.serverOutput();

  const std::string tool = std::string(HW_BINARY_DIR) + "/tools/vmac_snapshot";
  const vmac::Rect bounds = DesktopBounds(kPreset);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"cursor"}, {"display", "0"}}) {
    const std::string out = dir_.path() + "/shot.png";
    std::vector<std::string> argv{tool, desktop(), out};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const CommandResult r = Run(argv);
    const std::string what = extra.empty() ? "plain" : extra[0];
    EXPECT_EQ(r.exitCode(), 0) << what << ": " << r.describe() << r.err;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.out, "") << what;
    const std::string bytes = test_support::ReadFile(out);
    vmac::Image image;
    ASSERT_TRUE(vmac::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &image)) << what;
    EXPECT_EQ(image.width, bounds.width) << what;
    EXPECT_EQ(image.height, bounds.height) << what;
  }

  // The control tool links the same library and sees the same environment.
  const CommandResult menus = Run({std::string(HW_BINARY_DIR) + "/tools/hwcontrol", "dump", "menus"});
  EXPECT_EQ(menus.exitCode(), 0) << menus.describe() << menus.err;
  EXPECT_EQ(menus.err, "");
  EXPECT_NE(menus.out.find("\"Window\""), std::string::npos) << menus.out;

  // The product still serves its socket after its clients have gone.
  DesktopSnapshot after;
  EXPECT_TRUE(after.Take(desktop(), kPreset)) << after.error();
  EXPECT_EQ(server.serverOutput().find("no control socket"), std::string::npos) << server.serverOutput();
}

// Without a product running the tool says why, once, and fails.
TEST_F(SnapshotTool, SaysWhyWhenNothingServes) {
  const CommandResult r = Run({std::string(HW_BINARY_DIR) + "/tools/vmac_snapshot", desktop(), dir_.path() + "/x.png"});
  EXPECT_EQ(r.exitCode(), 1) << r.describe();
  EXPECT_EQ(r.err, "vmac_snapshot: " + desktop() + ": No such file or directory\n");
}

}  // namespace
}  // namespace hwtest
