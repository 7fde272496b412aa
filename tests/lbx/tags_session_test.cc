// Tags end to end, through raw proxies on the built server: QueryFont sends
// the font information once and the tag alone afterwards, closing the font
// tells the proxy to forget the tag, and a property one proxy kept to
// itself reaches a client of another proxy once the owner, asked for it,
// sends the data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lbx/proxy_session.h"
#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "support/lbx_raw_proxy.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class LbxTagsSession : public LbxProxyTest {
 protected:
  static uint32_t InternAtom(LbxRawProxy& proxy, uint32_t id, const std::string& name) {
    const uint16_t seq = proxy.sendFor(
        id,
        proxy.requestFor(id, X_InternAtom).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
    LbxUnit reply = proxy.replyFor(id, seq);
    EXPECT_TRUE(reply.isReply());
    return reply.card32(8);
  }
};

TEST_P(LbxTagsSession, QueryFontSendsTheInformationOnceAndClosingInvalidatesTheTag) {
  auto proxy = StartProxy();
  const uint32_t base = NewClient(*proxy, 1);
  const uint32_t fid = base | 1;
  // Not the server's default font, which stays open when the client closes it.
  const std::string name = "9x15";
  proxy->sendFor(1, proxy->requestFor(1, X_OpenFont).put32(fid).put16(static_cast<uint16_t>(name.size())).put16(0)
                        .putString(name).pad());

  uint16_t seq = proxy->sendFor(1, proxy->lbxBuilder(X_LbxQueryFont).put32(fid));
  LbxUnit first = proxy->replyFor(1, seq);
  ASSERT_TRUE(first.isReply()) << ReadStatusName(first.status);
  EXPECT_GT(first.card32(4), 13u) << "the font information follows";
  const uint32_t tag = first.card32(8);
  EXPECT_NE(tag, 0u);

  seq = proxy->sendFor(1, proxy->lbxBuilder(X_LbxQueryFont).put32(fid));
  LbxUnit second = proxy->replyFor(1, seq);
  ASSERT_TRUE(second.isReply());
  EXPECT_EQ(second.card32(4), 0u) << "the proxy holds it: the tag alone";
  EXPECT_EQ(second.card32(8), tag);
  EXPECT_EQ(second.card8(1), first.card8(1));

  proxy->sendFor(1, proxy->requestFor(1, X_CloseFont).put32(fid));
  LbxUnit invalidate = proxy->lbxEvent(LbxInvalidateTagEvent);
  ASSERT_TRUE(invalidate.ok()) << ReadStatusName(invalidate.status);
  EXPECT_EQ(invalidate.card32(4), tag);
  EXPECT_EQ(invalidate.card32(8), 4u);
}

TEST_P(LbxTagsSession, APropertyKeptByOneProxyReachesAnotherOnceItsOwnerSendsIt) {
  auto owner = StartProxy();
  auto reader = StartProxy();
  NewClient(*owner, 1);
  NewClient(*reader, 1);
  const uint32_t root = owner->setup().roots.at(0).root;
  const uint32_t atom = InternAtom(*owner, 1, "HW_LBX_TAGGED");

  uint16_t seq = owner->sendFor(1, owner->lbxBuilder(X_LbxChangeProperty).put32(root).put32(atom).put32(XA_STRING)
                                       .put8(8).put8(0).put16(0).put32(5));
  LbxUnit changed = owner->replyFor(1, seq);
  ASSERT_TRUE(changed.isReply());
  const uint32_t tag = changed.card32(8);
  ASSERT_NE(tag, 0u);

  // The reader's GetProperty waits while the owner is asked for the data.
  const uint16_t readSeq = reader->sendFor(1, reader->lbxBuilder(X_LbxGetProperty).put32(root).put32(atom).put32(0)
                                                 .put8(0).put8(0).put16(0).put32(0).put32(100));
  LbxUnit ask = owner->lbxEvent(LbxSendTagDataEvent);
  ASSERT_TRUE(ask.ok()) << ReadStatusName(ask.status);
  EXPECT_EQ(ask.card32(4), tag);
  EXPECT_EQ(ask.card32(8), XA_STRING);

  owner->sendOwn(owner->lbxBuilder(X_LbxTagData).put32(tag).put32(5).putString("hello").pad().encode(), false);
  LbxUnit read = reader->replyFor(1, readSeq);
  ASSERT_TRUE(read.isReply()) << ReadStatusName(read.status);
  EXPECT_EQ(read.card8(1), 8);
  EXPECT_EQ(read.card32(8), XA_STRING);
  EXPECT_EQ(read.card32(16), 5u);
  EXPECT_EQ(read.card32(20), tag);
  ASSERT_GE(read.bytes.size(), 37u);
  EXPECT_EQ(std::string(read.bytes.begin() + 32, read.bytes.begin() + 37), "hello");

  // Read again, the reader's proxy holds it: the tag alone.
  seq = reader->sendFor(1, reader->lbxBuilder(X_LbxGetProperty).put32(root).put32(atom).put32(0).put8(0).put8(0)
                               .put16(0).put32(0).put32(100));
  LbxUnit again = reader->replyFor(1, seq);
  ASSERT_TRUE(again.isReply());
  EXPECT_EQ(again.card32(4), 0u);
  EXPECT_EQ(again.card32(20), tag);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LbxTagsSession, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
