// The product starting in its own mode: rootless on the window library,
// one X screen per display of each preset of the virtual Mac, as a stock
// client sees them; and a window library lacking an entry point stopping
// the start with the entry's name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace {

using hwtest::ServerHarness;
using hwtest::ServerOptions;

// The environment of the servers this process starts.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

ServerOptions Rootless() {
  ServerOptions options;
  options.mode.clear();  // the product's default
  return options;
}

TEST(RootlessStart, EachPresetsDisplaysBecomeScreens) {
  struct Case {
    const char* preset;
    std::vector<std::string> screens;  // xdpyinfo's "dimensions:" of each
  };
  const Case cases[] = {
      {"single", {"1440x878 pixels"}},
      {"side-by-side", {"1440x878 pixels", "1280x1024 pixels"}},
      {"left-lower", {"1440x878 pixels", "1024x768 pixels"}},
      {"refresh-zero", {"1440x878 pixels"}},
      {"duplicate-depths", {"1440x878 pixels"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    ScopedEnv preset("HW_VMAC_PRESET", c.preset);
    // Each display its own screen: without the Xinerama setting's one
    // screen over all of them.
    ServerOptions options = Rootless();
    options.args = {"-xinerama"};
    ServerHarness server(options);
    ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
    const hwtest::CommandResult r = server.run({"xdpyinfo"});
    ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    std::vector<std::string> parts = {"number of screens:    " + std::to_string(c.screens.size())};
    for (size_t i = 0; i < c.screens.size(); i++) {
      parts.push_back("screen #" + std::to_string(i) + ":");
      parts.push_back("dimensions:    " + c.screens[i]);
      parts.push_back("depth of root window:    24 planes");
    }
    EXPECT_TRUE(hwtest::HasInOrder(r.out, parts)) << r.out;
    EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  }
}

TEST(RootlessStart, AWindowLibraryLackingAnEntryStopsItNamingTheEntry) {
  ScopedEnv library("HW_XPLUGIN_PATH", HW_XPLUGIN_WITHOUT_UNLOCK_PATH);
  ServerHarness server(Rootless());
  ASSERT_FALSE(server.start());
  server.stop();
  EXPECT_TRUE(WIFEXITED(server.exitStatus()) && WEXITSTATUS(server.exitStatus()) == 1)
      << hwtest::DescribeWaitStatus(server.exitStatus());
  EXPECT_NE(server.serverOutput().find("Lookup of symbol xp_unlock_window failed"), std::string::npos)
      << server.serverOutput();
}

// Held in memory, the same library does not matter: nothing binds it.
TEST(RootlessStart, HeadlessStartsWithoutTheWindowLibrary) {
  ScopedEnv library("HW_XPLUGIN_PATH", HW_XPLUGIN_WITHOUT_UNLOCK_PATH);
  ServerHarness server;  // "-headless"
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  const hwtest::CommandResult r = server.run({"xdpyinfo"});
  EXPECT_TRUE(hwtest::HasInOrder(r.out, {"number of screens:    1", "dimensions:    1024x768 pixels"})) << r.out;
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
