// Font requests that once made the server keep memory for good, checked by
// the sanitizer build's leak check when the server exits: listing scalable
// outline fonts with their information (stock xlsfonts -l), whose replies
// carry what opening the font gives; opening bitmap fonts scaled past what
// the font library will allocate (directly, as a matrix and through an
// alias) answers BadName and keeps nothing, while large sizes of real use
// still open.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/conn_harness.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr char kMisc[] = "/usr/share/fonts/X11/misc";

Request SetFontPath(RawClient& c, const std::vector<std::string>& path) {
  Request r = c.request(X_SetFontPath).put16(static_cast<uint16_t>(path.size())).put16(0);
  for (const std::string& element : path) r.put8(static_cast<uint8_t>(element.size())).putString(element);
  return r.pad();
}

Request OpenFont(RawClient& c, uint32_t fid, const std::string& name) {
  return c.request(X_OpenFont).put32(fid).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad();
}

// Stops the server and expects a clean exit: under the sanitizers a leak
// found at exit makes the status nonzero and names itself in the output.
void ExpectCleanExit(ServerHarness& server) {
  const int status = server.stop();
  const std::string output = server.serverOutput();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n" << output;
  EXPECT_EQ(output.find("LeakSanitizer"), std::string::npos) << output;
}

// The Type1 fonts of the default path, scaled to 12 points.
constexpr char kScaledOutlines[] = "-urw-*-*-*-*-*-*-120-*-*-*-*-iso8859-1";

TEST(FontLeaks, ListingScalableFontsWithInformationKeepsNothing) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  // Listed in both ways: the stock client's, and a raw request whose
  // replies are compared with QueryFont of the names they give.
  CommandResult listed = server.run({"xlsfonts", "-l", "-fn", "-*-*-*-*-*-*-*-120-*-*-*-*-iso8859-1"});
  ASSERT_EQ(listed.exitCode(), 0) << listed.describe() << listed.err;
  EXPECT_NE(listed.out.find("-urw-"), std::string::npos) << "the outline fonts are listed\n" << listed.out;
  {
    RawClient c;
    SetupInfo setup;
    ASSERT_TRUE(c.connectDisplay(server.display()));
    ASSERT_TRUE(c.handshake(&setup));
    const std::string pattern = kScaledOutlines;
    const int seq = c.send(c.request(X_ListFontsWithInfo).put16(3).put16(static_cast<uint16_t>(pattern.size()))
                               .putString(pattern).pad());
    std::vector<Packet> replies;
    for (;;) {
      Packet p = c.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs);
      ASSERT_TRUE(p.isReply());
      if (p.data1() == 0) break;
      replies.push_back(p);
    }
    ASSERT_EQ(replies.size(), 3u) << "as many as asked for";
    uint32_t fid = setup.ridBase;
    for (const Packet& info : replies) {
      const uint16_t nprops = info.card16(46);
      const std::string name = info.reader().string(60 + 8u * nprops, info.data1());
      SCOPED_TRACE(name);
      ASSERT_EQ(c.errorOf(OpenFont(c, ++fid, name).encode()), Success);
      Packet query = c.readReplyOrError(static_cast<uint16_t>(c.send(c.request(X_QueryFont).put32(fid))),
                                        kDefaultTimeoutMs);
      ASSERT_TRUE(query.isReply());
      // The bounds, the character range, the direction, ascent and descent,
      // and the properties: the same bytes in both replies.
      for (size_t at : {8, 24, 40, 42, 44, 46, 48, 52, 54}) EXPECT_EQ(info.card16(at), query.card16(at)) << at;
      for (size_t i = 0; i < 8u * nprops; i += 4) EXPECT_EQ(info.card32(60 + i), query.card32(60 + i)) << i;
    }
  }
  ExpectCleanExit(server);
}

TEST(FontLeaks, OversizedScalingIsRefusedAndKeepsNothing) {
  // An alias directory of the test's own: the targets are in misc.
  conn_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::ofstream(dir.path() + "/fonts.dir") << "0\n";
  std::ofstream(dir.path() + "/fonts.alias")
      << "hwhuge \"-misc-fixed-medium-r-normal--99999-*-*-*-*-*-iso8859-1\"\n"
      << "hwlarge \"-misc-fixed-medium-r-normal--400-*-*-*-*-*-iso8859-1\"\n";

  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  {
    RawClient c;
    SetupInfo setup;
    ASSERT_TRUE(c.connectDisplay(server.display()));
    ASSERT_TRUE(c.handshake(&setup));
    ASSERT_EQ(c.errorOf(SetFontPath(c, {dir.path(), kMisc, "built-ins"}).encode()), Success);
    const struct {
      const char* name;
      int error;
    } cases[] = {
        {"-misc-fixed-medium-r-normal--99999-*-*-*-*-*-iso8859-1", BadName},
        {"-misc-fixed-medium-r-normal--[99999 0 0 99999]-*-*-*-*-*-iso8859-1", BadName},
        {"-misc-fixed-medium-r-normal--*-[9000 0 0 9000]-*-*-*-*-iso8859-1", BadName},
        {"-misc-fixed-medium-r-normal--13-*-*-*-c-999990-iso8859-1", BadName},
        {"-misc-fixed-medium-r-normal--1024-*-*-*-*-*-iso10646-1", BadName},
        {"hwhuge", BadName},
        {"-misc-fixed-medium-r-normal--400-*-*-*-*-*-iso8859-1", Success},
        {"-misc-fixed-medium-r-normal--200-*-*-*-*-*-iso10646-1", Success},
        {"hwlarge", Success},
        {"fixed", Success},
    };
    uint32_t fid = setup.ridBase;
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      uint32_t value = 0;
      EXPECT_EQ(c.errorOf(OpenFont(c, ++fid, k.name).encode(), &value), k.error);
      if (k.error == BadName) {
        EXPECT_EQ(value, fid) << "the error names the font's id";
      }
    }
  }
  ExpectCleanExit(server);
}

}  // namespace
}  // namespace hwtest
