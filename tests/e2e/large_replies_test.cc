// Replies larger than the cap on a client's pending output: a client that
// reads gets every byte of a property it was allowed to store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class LargeReplies : public OwnServerTest {
 protected:
  static Packet Answer(RawClient& c, const Request& r, int timeoutMs = kDefaultTimeoutMs) {
    return c.readReplyOrError(static_cast<uint16_t>(c.send(r)), timeoutMs);
  }
};

TEST_F(LargeReplies, PropertyLargerThanTheOutputCapComesBackWhole) {
  RawClient c;
  SetupInfo setup;
  ASSERT_NO_FATAL_FAILURE(Connect(c, &setup));
  const uint32_t root = setup.roots.at(0).root;

  // Big requests, as large as the server takes them.
  const size_t maxRequestBytes = c.enableBigRequests();
  ASSERT_GT(maxRequestBytes, 1u << 20);

  const std::string name = "HW_LARGE_VALUE";
  Packet atom = Answer(c, c.request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0)
                              .putString(name).pad());
  ASSERT_TRUE(atom.isReply());
  const uint32_t property = atom.card32(8);

  // 72 MiB, stored in pieces that each fit one request.
  const size_t kTotal = 72u << 20;
  std::vector<uint8_t> value(kTotal);
  for (size_t i = 0; i < kTotal; i++) value[i] = static_cast<uint8_t>(i * 131 + i / 4093);
  const size_t piece = (maxRequestBytes - 64) & ~size_t{3};
  for (size_t off = 0; off < kTotal; off += piece) {
    const size_t n = std::min(piece, kTotal - off);
    Request change = c.request(X_ChangeProperty, off ? PropModeAppend : PropModeReplace);
    change.put32(root).put32(property).put32(XA_STRING).put8(8).put8(0).put16(0)
        .put32(static_cast<uint32_t>(n)).putBytes(value.data() + off, n).pad();
    ASSERT_TRUE(c.sendRaw(change.encodeBig(), 1));
  }

  Packet p = Answer(c, c.request(X_GetProperty, 0).put32(root).put32(property).put32(0).put32(0)
                           .put32(static_cast<uint32_t>(kTotal / 4 + 1)), 60000);
  ASSERT_TRUE(p.isReply()) << ReadStatusName(p.status);
  EXPECT_EQ(p.card8(1), 8);
  EXPECT_EQ(p.card32(12), 0u);  // bytes after
  ASSERT_EQ(p.card32(16), kTotal);
  ASSERT_EQ(p.bytes.size(), 32 + kTotal);
  EXPECT_TRUE(std::equal(value.begin(), value.end(), p.bytes.begin() + 32)) << "the value came back changed";

  // The client is still connected and served.
  EXPECT_TRUE(Answer(c, c.request(X_GetInputFocus)).isReply());
}

}  // namespace
}  // namespace hwtest
