// Stock clients that draw with arcs and polygons: xclock's analog face
// (tick marks and polygon hands) and xeyes (wide and filled ellipses) leave
// ink in their windows, read back from the root with xwd.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.h"
#include "support/server_harness.h"
#include "support/xwd_dump.h"

namespace hwtest {
namespace {

class StockDrawing : public SharedServerTest {};

TEST_F(StockDrawing, XclockAndXeyesDrawTheirFaces) {
  // White root so that ink shows; both clients stopped after the test.
  ASSERT_EQ(server_->run({"xsetroot", "-solid", "white"}).exitCode(), 0);
  const std::vector<std::string> env = {"DISPLAY=" + server_->displayName()};
  BackgroundProcess xclock({"xclock", "-analog", "-update", "1", "-fg", "black", "-bg", "white", "-geometry",
                            "200x200+0+0"},
                           env);
  BackgroundProcess xeyes({"xeyes", "-fg", "black", "-bg", "white", "-outline", "black", "-geometry", "200x200+300+0"},
                          env);
  ASSERT_TRUE(xclock.started() && xeyes.started());
  // The root read back until both faces are drawn (a safety limit): the
  // clients map and draw in their own time.
  XwdDump dump;
  long clock = 0, eyes = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    CommandOptions options;
    options.timeoutMs = 40000;
    const CommandResult r = server_->run({"xwd", "-root", "-silent"}, options);
    ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    ASSERT_TRUE(dump.Parse(r.out)) << "not a 32-bit xwd dump";
    ASSERT_GE(dump.width(), 500);
    ASSERT_GE(dump.height(), 200);
    clock = dump.DarkPixels(0, 0, 200, 200);
    eyes = dump.DarkPixels(300, 0, 200, 200);
    // Tick marks and hands; two thick ellipse outlines and two pupils.
    if (clock > 200 && eyes > 2000) break;
    ASSERT_TRUE(xclock.running()) << "xclock " << xclock.describe();
    ASSERT_TRUE(xeyes.running()) << "xeyes " << xeyes.describe();
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "ink: clock " << clock << ", eyes " << eyes;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Some ink, far from a filled window.
  EXPECT_LT(clock, 200 * 200 / 4);
  EXPECT_LT(eyes, 200 * 200 / 2);
}

}  // namespace
}  // namespace hwtest
