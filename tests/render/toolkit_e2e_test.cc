// Applications' ways of drawing, against the server: a terminal with a
// client-side TrueType font, a cairo program (rectangles, curves, text and a
// filtered image pattern) read back at probe points, and a GTK 3 window
// shown and closed. Each runs as its own process, like a user's program.
#include <gtest/gtest.h>

#include <string>

#include "support/server_harness.h"

namespace hwtest {
namespace {

class ToolkitClients : public SharedServerSuite {
 protected:
  static void SetUpTestSuite() { StartSharedServer([] { ServerOptions o; o.mode = "-rootless"; return o; }()); }
};

void ExpectNoXError(const CommandResult& r) {
  EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("X Window System error"), std::string::npos) << r.err;
}

TEST_F(ToolkitClients, TerminalWithAnAntialiasedFontStartsAndExits) {
  CommandOptions options;
  options.timeoutMs = 30000;
  CommandResult r = server_->run({"xterm", "-fa", "Mono", "-e", "true"}, options);
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  ExpectNoXError(r);
}

TEST_F(ToolkitClients, CairoDrawsInkWhereItShould) {
  CommandOptions options;
  options.timeoutMs = 30000;
  CommandResult r = server_->run({HW_CAIRO_PROBE}, options);
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  ExpectNoXError(r);
}

TEST_F(ToolkitClients, Gtk3WindowRunsToItsEnd) {
  CommandOptions options;
  options.timeoutMs = 30000;
  // No accessibility bus or desktop settings daemon here: the toolkit must
  // not wait for them.
  options.env = {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11", "GTK_A11Y=none", "GSETTINGS_BACKEND=memory"};
  CommandResult r = server_->run({HW_GTK_PROBE}, options);
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 0) << r.out << r.err;
  EXPECT_NE(r.out.find("gtk probe ran"), std::string::npos) << r.out << r.err;
  ExpectNoXError(r);
}

}  // namespace
}  // namespace hwtest
