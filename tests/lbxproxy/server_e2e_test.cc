// Stock clients through the LBX proxy against the built server: they run as
// they do directly, their windows hold the same pixels as when run directly
// (a differential test), two run at once, and a client that goes away is
// closed in the server. With stream compression on and off.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lbxproxy/proxy_child.h"
#include "lbxproxy/stock_window.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "tools/lbxproxy/proxy.h"

namespace {

using hwtest::CommandResult;
using lbxproxytest::Area;
using lbxproxytest::Child;
using lbxproxytest::NewTopLevel;
using lbxproxytest::PixelsBecome;
using lbxproxytest::SettledPixels;
using lbxproxytest::WindowGone;

class LbxProxyServer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    // A display for the proxy, claimed until the proxy takes it.
    // (Away from the numbers servers take, which count up from 100.)
    lbxproxytest::ProxyOptions options;
    options.claimFrom = 700;
    options.extra = {"-stats"};
    if (!GetParam()) options.extra.push_back("-nozlib");
    proxy_ = std::make_unique<lbxproxytest::Proxy>(server_.displayName(), options);
    ASSERT_TRUE(proxy_->ready()) << "the proxy did not start: " << proxy_->why();
    ready_ = true;
  }
  void TearDown() override {
    if (proxy_ && ready_) {
      EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy_->stop()));
    }
    EXPECT_EQ(server_.stop() & 0x7f, 0) << server_.serverOutput();
  }

  std::string proxied() const { return proxy_->display(); }
  CommandResult runProxied(const std::vector<std::string>& argv, int timeoutMs = 30000) const {
    return proxy_->run(argv, timeoutMs);
  }

  // Pixels of a stock client's window run directly, then through the proxy.
  void expectSamePixels(hwtest::XcbClient& x, const std::vector<std::string>& argv) {
    const lbxproxytest::StockRun run(argv);
    std::vector<uint8_t> direct;
    Area first;
    ASSERT_NO_FATAL_FAILURE(lbxproxytest::DrawnDirectly(x, run, server_.displayName(), &first, &direct));
    lbxproxytest::ExpectDrawnTheSame(x, run, proxied(), first, direct, [this] { return proxy_->log(); });
  }

  hwtest::ServerHarness server_;
  std::unique_ptr<lbxproxytest::Proxy> proxy_;
  bool ready_ = false;
};

TEST_P(LbxProxyServer, StockClientsRunThroughTheProxy) {
  const CommandResult direct = server_.run({"xdpyinfo"});
  const CommandResult viaProxy = runProxied({"xdpyinfo"});
  ASSERT_EQ(viaProxy.exitCode(), 0) << viaProxy.describe() << viaProxy.err;
  for (const std::string key : {"dimensions:", "depths (", "number of screens:"}) {
    const size_t a = direct.out.find(key), b = viaProxy.out.find(key);
    ASSERT_NE(b, std::string::npos) << key;
    EXPECT_EQ(direct.out.substr(a, direct.out.find('\n', a) - a), viaProxy.out.substr(b, viaProxy.out.find('\n', b) - b));
  }
  const CommandResult perf = runProxied({"x11perf", "-repeat", "1", "-time", "1", "-rect10"}, 60000);
  EXPECT_EQ(perf.exitCode(), 0) << perf.describe() << perf.err;
  EXPECT_NE(perf.out.find("10x10 rectangle"), std::string::npos) << perf.out;
}

// -stats: on exit the proxy prints the bytes of its connection to the server,
// which carried at least the set-up and a client's requests and replies.
TEST_P(LbxProxyServer, StatsOnExitCountTheServerConnection) {
  const CommandResult viaProxy = runProxied({"xdpyinfo"});
  ASSERT_EQ(viaProxy.exitCode(), 0) << viaProxy.describe() << viaProxy.err;
  ready_ = false;
  EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy_->stop()));
  const std::string out = proxy_->readOut();
  lbxproxy::WireStats stats;
  ASSERT_TRUE(lbxproxy::ParseWireStatsLine(out, &stats)) << "standard output after ready: " << out;
  // The proxy's own set-up request alone is 12 bytes; xdpyinfo's answers
  // outweigh its requests.
  EXPECT_GT(stats.toServer, 12u);
  EXPECT_GT(stats.fromServer, stats.toServer);
}

TEST_P(LbxProxyServer, WindowsHoldTheSamePixelsAsDirect) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  expectSamePixels(x, {"xlogo", "-geometry", "120x100+20+20"});
  expectSamePixels(x, {"xeyes", "-geometry", "110x90+200+20"});
}

TEST_P(LbxProxyServer, TerminalHoldsTheSamePixelsAsDirect) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  expectSamePixels(x, {"xterm", "-geometry", "30x6+20+200", "-e", "sleep", "60"});
}

TEST_P(LbxProxyServer, TwoClientsAtOnceAndCloseOnDisconnect) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  const std::vector<std::string> logoArgs = {"xlogo", "-geometry", "120x100+20+20"};
  const std::vector<std::string> eyesArgs = {"xeyes", "-geometry", "110x90+200+20"};
  std::vector<uint8_t> logo, eyes;
  Area la, ea;
  {
    Child a(logoArgs, server_.displayName());
    ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &la));
    Child b(eyesArgs, server_.displayName());
    ASSERT_TRUE(NewTopLevel(x, {la.window}, &ea));
    logo = SettledPixels(x, la);
    eyes = SettledPixels(x, ea);
  }
  ASSERT_TRUE(WindowGone(x, la.window) && WindowGone(x, ea.window));
  Child a(logoArgs, proxied());
  Area pa, pb;
  ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &pa));
  Child b(eyesArgs, proxied());
  ASSERT_TRUE(NewTopLevel(x, {pa.window}, &pb));
  EXPECT_TRUE(PixelsBecome(x, la, logo) == logo);
  EXPECT_TRUE(PixelsBecome(x, ea, eyes) == eyes);
  // One goes away: the server closes it (its window goes) and the other
  // still runs.
  a.stop();
  EXPECT_TRUE(WindowGone(x, pa.window)) << "the server still holds the closed client's window";
  const auto children = x.Children(x.root());
  EXPECT_NE(std::find(children.begin(), children.end(), pb.window), children.end());
  b.stop();
  EXPECT_TRUE(WindowGone(x, pb.window));
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyServer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "zlib" : "nozlib"; });

}  // namespace
