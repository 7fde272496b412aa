// Stock clients that speak RENDER, against the server: the display
// information client lists the formats, the per-screen visual formats and
// the filters; the benchmark client's anti-aliased text, trapezoid and
// composite tests run to their end with no protocol error (a fixed number of
// repetitions, no calibration: what is checked is that they ran, not how
// fast).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {
namespace {

class RenderStockClients : public SharedServerSuite {};

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(RenderStockClients, XdpyinfoListsFormatsVisualFormatsAndFilters) {
  CommandResult r = server_->run({"xdpyinfo", "-ext", "RENDER"});
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_TRUE(HasInOrder(r.out, {"RENDER version 0.9", "Render formats", "pict format", "type:         Direct",
                                 "Screen formats", "Screen 0",
                                 "filters: nearest, bilinear, fast(nearest), good(bilinear), best(bilinear)",
                                 "visual format", "depth formats"}))
      << r.out;
  EXPECT_GE(CountOf(r.out, "pict format:"), 10) << r.out;
}

// Runs x11perf's tests once each (one repetition: the renderer of a debug
// build is slow) and checks that every one ran with no protocol error.
void RunX11perf(const ServerHarness& server, const std::vector<std::string>& tests) {
  std::vector<std::string> argv = {"x11perf", "-repeat", "1", "-reps", "1"};
  argv.insert(argv.end(), tests.begin(), tests.end());
  CommandOptions options;
  options.timeoutMs = 55000;
  CommandResult r = server.run(argv, options);
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
  EXPECT_EQ(CountOf(r.out, "reps @"), static_cast<int>(tests.size())) << r.out;
}

TEST_F(RenderStockClients, X11perfTrapezoidsRunWithoutErrors) {
  RunX11perf(*server_, {"-aatrap100", "-aa1trap100", "-aatrapezoid100", "-addaatrapezoid100"});
}

TEST_F(RenderStockClients, X11perfGlyphTextRunsWithoutErrors) {
  RunX11perf(*server_, {"-aa10text", "-aa24text", "-rgb10text", "-rgb24text"});
}

TEST_F(RenderStockClients, X11perfCompositeRunsWithoutErrors) {
  RunX11perf(*server_, {"-comppixwin100", "-compwinwin100"});
}

}  // namespace
}  // namespace hwtest
