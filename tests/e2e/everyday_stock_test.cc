// Stock clients of the everyday extensions: xset switches the bug
// compatibility mode of MIT-SUNDRY-NONSTANDARD and reads it back, xrestop
// lists each client's resources with its pixmap bytes through X-Resource,
// and xprintidle reads the idle time through MIT-SCREEN-SAVER.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class EverydayStock : public SharedServerSuite {
 protected:
  CommandResult Run(const std::vector<std::string>& argv) {
    CommandResult r = server_->run(argv);
    EXPECT_TRUE(r.exited() && r.exitCode() == 0) << argv[0] << ": " << r.describe() << "\n" << r.err;
    return r;
  }
};

TEST_F(EverydayStock, XsetSwitchesTheBugCompatibilityMode) {
  Run({"xset", "bc"});
  EXPECT_TRUE(Has(Run({"xset", "q"}).out, "Bug Mode: compatibility mode is enabled"));
  Run({"xset", "-bc"});
  EXPECT_TRUE(Has(Run({"xset", "q"}).out, "Bug Mode: compatibility mode is disabled"));
}

TEST_F(EverydayStock, XrestopListsAClientsPixmapBytes) {
  RawClient c(ByteOrder::LSBFirst);
  SetupInfo setup;
  ASSERT_TRUE(c.connectDisplay(server_->display()) && c.handshake(&setup)) << c.error();
  const uint32_t root = setup.roots.at(0).root;
  // Two pixmaps of 100 x 50 at depth 24 (32 bits a pixel): 40,000 bytes.
  for (uint32_t id : {setup.ridBase | 1, setup.ridBase | 2})
    c.send(c.request(X_CreatePixmap, 24).put32(id).put32(root).put16(100).put16(50));
  ASSERT_TRUE(c.readReplyOrError(static_cast<uint16_t>(c.send(c.request(X_GetInputFocus)))).isReply());
  const CommandResult r = Run({"xrestop", "-b", "-m", "1"});
  char base[32];
  std::snprintf(base, sizeof base, "res_base      : 0x%x", setup.ridBase);
  const size_t at = r.out.find(base);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string mine = r.out.substr(at, r.out.find("total bytes", at) - at);
  EXPECT_TRUE(Has(mine, "pixmaps       : 2")) << mine;
  EXPECT_TRUE(Has(mine, "pixmap bytes  : 40000")) << mine;
}

TEST_F(EverydayStock, XprintidleReportsTheIdleTime) {
  const CommandResult r = Run({"xprintidle"});
  char* end = nullptr;
  const long ms = std::strtol(r.out.c_str(), &end, 10);
  EXPECT_NE(end, r.out.c_str()) << r.out;
  EXPECT_GE(ms, 0);
}

}  // namespace
}  // namespace hwtest
