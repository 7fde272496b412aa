// The keyboard and pointer mapping replies, with data after them, are the
// same to clients of either byte order: the same length, the same keysyms
// and buttons, and nothing more on the wire than the length says.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kGetKeyboardMapping = 101;
constexpr uint8_t kGetPointerMapping = 117;

// What one reply says, read in the client's own byte order.
struct MappingReply {
  uint8_t data1 = 0;
  uint32_t length = 0;
  size_t bytes = 0;                // as received: 32 + 4 x length
  std::vector<uint32_t> words;     // keysyms, for the keyboard mapping
  std::vector<uint8_t> tail;       // the data after the 32 bytes
};

class SwappedInputReplies : public SharedServerSuite {
 protected:
  // Sends the request, reads its reply, then checks that the very next
  // packet is the reply to a GetInputFocus sent behind it: the mapping
  // reply carried no bytes beyond its length.
  static MappingReply Ask(RawClient& c, const Request& request) {
    const int seq = c.send(request);
    const int after = c.send(c.request(kGetInputFocus));
    EXPECT_GE(seq, 0);
    Packet p = c.readPacket();
    MappingReply out;
    EXPECT_TRUE(p.isReply()) << ReadStatusName(p.status);
    if (!p.isReply()) return out;
    EXPECT_EQ(p.sequence(), static_cast<uint16_t>(seq));
    out.data1 = p.data1();
    out.length = p.replyLength();
    out.bytes = p.bytes.size();
    out.tail.assign(p.bytes.begin() + 32, p.bytes.end());
    for (size_t at = 32; at + 4 <= p.bytes.size(); at += 4) out.words.push_back(p.card32(at));
    Packet next = c.readPacket();
    EXPECT_TRUE(next.isReply()) << ReadStatusName(next.status);
    EXPECT_EQ(next.sequence(), static_cast<uint16_t>(after));
    EXPECT_EQ(next.replyLength(), 0u);
    return out;
  }
};

TEST_F(SwappedInputReplies, MappingRepliesMatchInBothByteOrders) {
  MappingReply keyboard[2], pointer[2];
  const ByteOrder orders[] = {ByteOrder::LSBFirst, ByteOrder::MSBFirst};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(orders[i] == ByteOrder::MSBFirst ? "MSB first" : "LSB first");
    RawClient c(orders[i]);
    ASSERT_TRUE(c.connectDisplay(server_->display()));
    SetupInfo setup;
    ASSERT_TRUE(c.handshake(&setup));
    const uint8_t count = static_cast<uint8_t>(setup.maxKeyCode - setup.minKeyCode + 1);
    keyboard[i] = Ask(c, c.request(kGetKeyboardMapping).put8(setup.minKeyCode).put8(count).put16(0));
    pointer[i] = Ask(c, c.request(kGetPointerMapping));

    const uint32_t width = keyboard[i].data1;
    ASSERT_GT(width, 0u);
    EXPECT_EQ(keyboard[i].length, width * count);
    EXPECT_EQ(keyboard[i].bytes, 32 + 4 * size_t{width} * count);

    const uint32_t buttons = pointer[i].data1;
    ASSERT_GE(buttons, 3u);
    EXPECT_EQ(pointer[i].length, (buttons + 3) / 4);
    EXPECT_EQ(pointer[i].bytes, 32 + 4 * size_t{(buttons + 3) / 4});
    // The default map: button n is button n; padding is zero.
    for (uint32_t b = 0; b < pointer[i].tail.size(); b++)
      EXPECT_EQ(pointer[i].tail[b], b < buttons ? b + 1 : 0) << "entry " << b;
  }
  // The same keysyms and buttons, each in its client's order.
  EXPECT_EQ(keyboard[0].words, keyboard[1].words);
  EXPECT_EQ(pointer[0].tail, pointer[1].tail);
  // Some keysyms are not symmetric under a byte swap, so the swap is seen.
  bool asymmetric = false;
  for (uint32_t w : keyboard[0].words) asymmetric |= w != __builtin_bswap32(w);
  EXPECT_TRUE(asymmetric);
  EXPECT_TRUE(server_->running()) << server_->serverOutput();
}

}  // namespace
}  // namespace hwtest
