// Every start of the built server loads the product's GLX bundle from the
// server's own folder (its resources while it lives outside an application
// bundle), in the headless and the rootless mode; the loader's log line
// appears only at the verbosity the back end's debug messages need.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/conn_harness.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

struct StartCase {
  const char* name;
  const char* mode;
  bool debugLog;  // HW_LOG set: the back end's DebugF messages are shown
};

class GlxBundleAtStart : public testing::TestWithParam<StartCase> {};

TEST_P(GlxBundleAtStart, TheServerLoadsTheProductsBundle) {
  const StartCase& c = GetParam();
  conn_test::TempDir home;
  ServerOptions options;
  options.mode = c.mode;
  options.env = {"HOME=" + home.path(), "TMPDIR=" + home.path(), "XDG_DATA_HOME=" + home.path()};
  if (c.debugLog) options.env.push_back("HW_LOG=1");
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  // A client sees a working server: the bundle's set-up let the screens up.
  CommandResult r = server.run({"xdpyinfo"});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  const std::string line = "Loaded GLX bundle " HW_BINARY_DIR "/Hearthway.app/Contents/Resources/glxCGL.bundle/Contents/MacOS/glxCGL\n";
  EXPECT_EQ(server.serverOutput().find(line) != std::string::npos, c.debugLog) << server.serverOutput();
  EXPECT_EQ(server.serverOutput().find("GLX bundle."), std::string::npos) << server.serverOutput();
}

INSTANTIATE_TEST_SUITE_P(Modes, GlxBundleAtStart,
                         testing::Values(StartCase{"Headless", "-headless", true},
                                         StartCase{"Rootless", "-rootless", true},
                                         StartCase{"HeadlessQuiet", "-headless", false}),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwtest
