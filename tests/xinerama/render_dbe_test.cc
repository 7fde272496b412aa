// DOUBLE-BUFFER keeps per-screen back buffers, which one logical screen
// over several cannot have: a stock client finds it only while XINERAMA is
// off.
#include <gtest/gtest.h>

#include <string>

#include "support/server_harness.h"
#include "xinerama/render_fixture.h"

namespace hwtest {
namespace {

bool Lists(const std::string& out, const std::string& name) {
  return out.find("    " + name + "  ") != std::string::npos || out.find("    " + name + "\n") != std::string::npos;
}

TEST(XineramaDoubleBuffer, AbsentOnlyWhileTheScreensAreJoined) {
  struct Case {
    const char* what;
    bool xinerama;
  };
  for (const Case& c : {Case{"two screens joined", true}, Case{"two screens apart", false}}) {
    ServerHarness server(DualScreens(c.xinerama));
    ASSERT_TRUE(server.start()) << c.what << server.serverOutput();
    CommandResult r = server.run({"xdpyinfo", "-queryExtensions"});
    ASSERT_EQ(r.exitCode(), 0) << c.what << r.describe() << r.err;
    EXPECT_EQ(Lists(r.out, "XINERAMA"), c.xinerama) << c.what << r.out;
    EXPECT_EQ(Lists(r.out, "DOUBLE-BUFFER"), !c.xinerama) << c.what << r.out;
    // The extensions after it keep registering.
    EXPECT_TRUE(Lists(r.out, "RENDER")) << c.what << r.out;
    EXPECT_EQ(server.stop(), 0) << c.what << server.serverOutput();
  }
}

}  // namespace
}  // namespace hwtest
