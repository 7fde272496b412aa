// Stock clients that draw with arcs and polygons: xclock's analog face
// (tick marks and polygon hands) and xeyes (wide and filled ellipses) leave
// ink in their windows, read back from the root with xwd.
#include <gtest/gtest.h>

#include <string>

#include "support/server_harness.h"
#include "support/xwd_dump.h"

namespace hwtest {
namespace {

class StockDrawing : public SharedServerTest {};

TEST_F(StockDrawing, XclockAndXeyesDrawTheirFaces) {
  CommandOptions options;
  options.timeoutMs = 40000;
  // White root so that ink shows; both clients stopped after the dump.
  CommandResult r = server_->run(
      {"sh", "-c",
       "xsetroot -solid white; "
       "xclock -analog -update 1 -fg black -bg white -geometry 200x200+0+0 & c=$!; "
       "xeyes -fg black -bg white -outline black -geometry 200x200+300+0 & e=$!; "
       "sleep 3; xwd -root -silent; s=$?; kill $c $e; exit $s"},
      options);
  ASSERT_TRUE(r.exited()) << r.describe();
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  XwdDump dump;
  ASSERT_TRUE(dump.Parse(r.out)) << "not a 32-bit xwd dump";
  ASSERT_GE(dump.width(), 500);
  ASSERT_GE(dump.height(), 200);
  const long clock = dump.DarkPixels(0, 0, 200, 200), eyes = dump.DarkPixels(300, 0, 200, 200);
  // Tick marks and hands: some ink, far from a filled window.
  EXPECT_GT(clock, 200);
  EXPECT_LT(clock, 200 * 200 / 4);
  // Two thick ellipse outlines and two pupils.
  EXPECT_GT(eyes, 2000);
  EXPECT_LT(eyes, 200 * 200 / 2);
}

}  // namespace
}  // namespace hwtest
