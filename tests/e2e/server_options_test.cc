// The built server's command line: every layer's group of options is linked
// in. A group whose registrar the linker left out would make its options
// unrecognised (fatal) and its lines missing from the usage text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {
namespace {

// Options of each group that leave the server as the harness needs it.
struct GroupOptions {
  const char* group;
  std::vector<std::string> args;
};
const GroupOptions kEveryGroup[] = {
    {"back end", {"-nostartx", "-iokit", "-nofakebuttons", "-fakemouse3", "option"}},
    {"OS", {"-audit", "1", "-pn", "-to", "60", "-x", "SOMETHING", "-dpi", "75", "-schedInterval", "20",
            "-schedMax", "200", "-maxbigreqsize", "4", "tty1"}},
    {"XDMCP", {"-port", "177", "-class", "MIT-unspecified"}},
    {"windows", {"-a", "2", "-t", "4", "c", "0", "-f", "50", "r", "v", "-logo", "-p", "10", "-s", "10", "-fn",
                 "fixed", "-fc", "cursor", "-deferglyphs", "16"}},
    {"mi", {"-cc", "4"}},
    {"extensions", {"-xinerama", "-extension", "XEVIE"}},
    {"XKB", {"+kb", "-accessx", "-ar1", "660", "-ar2", "40"}},
    {"SECURITY", {"-sp", "/nonexistent/policy"}},
    {"RENDER", {"-render", "default"}},
};

TEST(ServerOptionGroups, EveryGroupTakesItsOptions) {
  ServerOptions options;
  std::string given;
  for (const GroupOptions& g : kEveryGroup) {
    options.args.insert(options.args.end(), g.args.begin(), g.args.end());
    given += std::string(g.group) + ": " + testing::PrintToString(g.args) + "\n";
  }
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error() << "\n" << given << server.serverOutput();
  // The back end reports what it took.
  EXPECT_NE(server.serverOutput().find("Modifier mask to fake mouse button 3 = 0x80000\n"), std::string::npos)
      << server.serverOutput();
  CommandResult r = server.run({"xdpyinfo"});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  const int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << server.serverOutput();
}

TEST(ServerOptionGroups, HelpPrintsTheLinesOfEveryGroup) {
  std::ifstream in(HW_SOURCE_DIR "/tests/data/usage.txt");
  std::stringstream expected;
  expected << in.rdbuf();
  ASSERT_FALSE(expected.str().empty());
  CommandResult r = RunCommand({HW_BINARY_DIR "/hearthway", "-help"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 0);
  EXPECT_EQ(r.err, expected.str());
}

}  // namespace
}  // namespace hwtest
