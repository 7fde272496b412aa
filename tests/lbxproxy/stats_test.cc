// The line the proxy prints with -stats: it reads back to the same counts,
// and anything else is refused rather than read as zeros.
#include <gtest/gtest.h>

#include <string>

#include "tools/lbxproxy/proxy.h"

namespace {

TEST(WireStatsLine, ReadsBackWhatItPrints) {
  for (const lbxproxy::WireStats s : {lbxproxy::WireStats{0, 0}, lbxproxy::WireStats{12, 3456},
                                      lbxproxy::WireStats{UINT64_MAX, 1}}) {
    const std::string line = lbxproxy::WireStatsLine(s);
    lbxproxy::WireStats back{7, 7};
    ASSERT_TRUE(lbxproxy::ParseWireStatsLine(line, &back)) << line;
    EXPECT_EQ(back.toServer, s.toServer);
    EXPECT_EQ(back.fromServer, s.fromServer);
    ASSERT_TRUE(lbxproxy::ParseWireStatsLine(line + "\n", &back)) << line;
  }
  EXPECT_EQ(lbxproxy::WireStatsLine({5, 9}), "stats: to-server 5 from-server 9");
}

TEST(WireStatsLine, RefusesOtherLines) {
  for (const char* line : {"", "ready", "stats: to-server 5", "stats: to-server 5 from-server",
                           "stats: to-server x from-server 9", "stats: to-server 5 from-server 9 extra",
                           "stats:  from-server 9 to-server 5", "xstats: to-server 5 from-server 9",
                           "stats:to-server 5 from-server 9", "stats: to-server -5 from-server 9",
                           "stats: to-server 05 from-server 9"}) {
    lbxproxy::WireStats s{1, 2};
    EXPECT_FALSE(lbxproxy::ParseWireStatsLine(line, &s)) << line;
    EXPECT_EQ(s.toServer, 1u);
    EXPECT_EQ(s.fromServer, 2u);
  }
}

}  // namespace
