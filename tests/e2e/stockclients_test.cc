// Stock X clients against the server: they connect through the usual
// client libraries and do their everyday work.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class StockClients : public testing::Test {
 protected:
  // A client stays connected throughout: otherwise the server would reset
  // (and forget properties and atoms) each time a command exits.
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    ASSERT_TRUE(holder_.connectDisplay(server_.display())) << holder_.error();
    ASSERT_TRUE(holder_.handshake());
  }
  void TearDown() override {
    const int status = server_.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                                 << server_.serverOutput();
  }
  CommandResult Run(const std::vector<std::string>& argv, const std::string& input = {}) {
    CommandOptions options;
    options.input = input;
    CommandResult r = server_.run(argv, options);
    EXPECT_TRUE(r.exited() && r.exitCode() == 0) << argv[0] << ": " << r.describe() << "\n" << r.err;
    return r;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  ServerHarness server_{[] { ServerOptions o; o.mode = "-rootless"; return o; }()};
  RawClient holder_;
};

TEST_F(StockClients, DisplayInformation) {
  CommandResult r = Run({"xdpyinfo"});
  EXPECT_TRUE(Has(r.out, "vendor string:    The Ashfield Foundation")) << r.out;
  EXPECT_TRUE(Has(r.out, "vendor release number:    60802000")) << r.out;
  EXPECT_TRUE(Has(r.out, "version number:    11.0")) << r.out;
  EXPECT_TRUE(Has(r.out, "number of screens:    1")) << r.out;
  EXPECT_TRUE(Has(r.out, "dimensions:    1440x878 pixels")) << r.out;
  EXPECT_TRUE(Has(r.out, "depth of root window:    24 planes")) << r.out;
  EXPECT_TRUE(Has(r.out, "class:    TrueColor")) << r.out;
  EXPECT_TRUE(Has(r.out, "focus:  PointerRoot")) << r.out;
  EXPECT_TRUE(Has(r.out, "BIG-REQUESTS")) << r.out;
  EXPECT_TRUE(Has(r.out, "XC-MISC")) << r.out;
}

TEST_F(StockClients, RootWindowProperties) {
  Run({"xprop", "-root", "-f", "HEARTHWAY_TEST", "8s", "-set", "HEARTHWAY_TEST", "first light"});
  CommandResult r = Run({"xprop", "-root", "HEARTHWAY_TEST"});
  EXPECT_TRUE(Has(r.out, "HEARTHWAY_TEST(STRING) = \"first light\"")) << r.out;
  r = Run({"xprop", "-root"});
  EXPECT_TRUE(Has(r.out, "HEARTHWAY_TEST")) << r.out;
  Run({"xprop", "-root", "-remove", "HEARTHWAY_TEST"});
  r = Run({"xprop", "-root"});
  EXPECT_FALSE(Has(r.out, "HEARTHWAY_TEST")) << r.out;
}

TEST_F(StockClients, AtomList) {
  CommandResult r = Run({"xlsatoms"});
  EXPECT_TRUE(Has(r.out, "1\tPRIMARY")) << r.out;
  EXPECT_TRUE(Has(r.out, "68\tWM_TRANSIENT_FOR")) << r.out;
}

TEST_F(StockClients, ResourceDatabase) {
  Run({"xrdb", "-nocpp", "-merge"}, "hearthway.test: first light\n");
  CommandResult r = Run({"xrdb", "-query"});
  EXPECT_TRUE(Has(r.out, "hearthway.test:\tfirst light")) << r.out;
}

}  // namespace
}  // namespace hwtest
