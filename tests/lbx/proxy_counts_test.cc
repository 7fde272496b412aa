// The counts a proxy moves by amounts of its own choosing (a client's
// sequence number, the motion events it allows) take any 32-bit amount,
// however often: the server wraps or holds them and goes on serving, in
// both byte orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lbx/proxy_session.h"
#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "support/lbx_raw_proxy.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

using LbxProxyCounts = LbxProxyTest;

TEST_P(LbxProxyCounts, SequenceAdjustmentsWrapAtAnySize) {
  LbxRawProxy proxy(GetParam());
  ASSERT_TRUE(proxy.connect(server_));
  ASSERT_TRUE(proxy.startProxy(LbxOptionList(LbxPlainOutputOptions())).isReply());
  proxy.newClient(1, GetParam());
  ASSERT_TRUE(proxy.setupOf(1).ok());
  // Amounts whose sum passes the int's range either way, then back to small.
  for (const uint32_t amount : {0x81234567u, 0x81234567u, 0x7FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 3u}) {
    const uint32_t before = proxy.sequenceOf(1);
    proxy.sendFor(1, proxy.lbxBuilder(X_LbxModifySequence).put32(amount).encode(), false);
    proxy.setSequence(1, before + amount);
    const uint16_t seq = proxy.sendFor(1, proxy.requestFor(1, X_GetInputFocus));
    EXPECT_EQ(seq, static_cast<uint16_t>(before + amount + 1)) << std::hex << amount;
    ASSERT_TRUE(proxy.replyFor(1, seq).isReply()) << std::hex << amount;
  }
}

TEST_P(LbxProxyCounts, MotionAllowancesHoldAtTheLimits) {
  LbxRawProxy proxy(GetParam());
  ASSERT_TRUE(proxy.connect(server_));
  ASSERT_TRUE(proxy.startProxy(LbxOptionList(LbxPlainOutputOptions())).isReply());
  proxy.newClient(1, GetParam());
  ASSERT_TRUE(proxy.setupOf(1).ok());
  // Grants past the top, then (as a signed amount) past the bottom.
  for (const uint32_t amount : {0x7FFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x80000000u, 0x80000000u, 5u}) {
    proxy.sendOwn(proxy.lbxRequest(X_LbxAllowMotion, {amount}), false);
    const uint16_t seq = proxy.sendFor(1, proxy.requestFor(1, X_GetInputFocus));
    ASSERT_TRUE(proxy.replyFor(1, seq).isReply()) << std::hex << amount;
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LbxProxyCounts, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
