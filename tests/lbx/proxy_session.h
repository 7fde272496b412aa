// What the end-to-end tests of proxies share: a server of its own for each
// test, run in both byte orders, and raw proxies of the test's byte order
// started on it with the clients behind them brought in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/lbx_raw_proxy.h"
#include "support/raw_wire_suite.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {

class LbxProxyTest : public testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error(); }
  void TearDown() override { server_.stop(); }

  // A started proxy of the test's byte order whose output is not re-encoded.
  std::unique_ptr<LbxRawProxy> StartProxy() {
    auto proxy = std::make_unique<LbxRawProxy>(GetParam());
    EXPECT_TRUE(proxy->connect(server_));
    const std::vector<uint8_t> none = LbxOptionList(LbxPlainOutputOptions());
    Packet reply = proxy->startProxy(none);
    EXPECT_TRUE(reply.isReply()) << "StartProxy answered " << int(reply.type());
    return proxy;
  }

  // A client behind the proxy (of the proxy's byte order unless told), its
  // set-up data read: its resource base.
  static uint32_t NewClient(LbxRawProxy& proxy, uint32_t id, ByteOrder order) {
    proxy.newClient(id, order);
    LbxUnit setup = proxy.setupOf(id);
    EXPECT_TRUE(setup.ok()) << ReadStatusName(setup.status);
    EXPECT_EQ(setup.card8(0), 1);
    return setup.card32(12);
  }
  static uint32_t NewClient(LbxRawProxy& proxy, uint32_t id) { return NewClient(proxy, id, proxy.order()); }

  ServerHarness server_;
};

}  // namespace hwtest
