// Font requests that once made the server keep memory for good, checked by
// the sanitizer build's leak check when the server exits: opening bitmap
// fonts scaled past what the font library will allocate (directly, as a
// matrix and through an alias) answers BadName and keeps nothing, while
// large sizes of real use still open.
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
      if (k.error == BadName) EXPECT_EQ(value, fid) << "the error names the font's id";
    }
  }
  ExpectCleanExit(server);
}

}  // namespace
}  // namespace hwtest
