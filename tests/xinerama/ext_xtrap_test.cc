// DEC-XTRAP on the combined screen: trapped input events are mailed with
// the positions of the combined space (screen 0's coordinates), whichever
// screen the pointer is on, to trap clients of either byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

enum : uint8_t { Config = 2, StartTrap = 3, GetLastInpTime = 9 };
constexpr int kEventsFlag = 4;

class CombinedXTrap : public CombinedSuite {
 protected:
  CombinedXTrap() : CombinedSuite("DEC-XTRAP") {}

  // Traps motions and starts trapping.
  void TrapMotions() {
    uint8_t flags[4] = {1 << kEventsFlag, 0, 0, 0}, requests[32] = {}, events[4] = {1 << MotionNotify, 0, 0, 0};
    Request config = c().request(ext_.major, Config).putBytes(flags, 4).putBytes(flags, 4).putBytes(requests, 32);
    ASSERT_EQ(ErrorOf(config.putBytes(events, 4).put16(0).put8(0).put8(0)), Success);
    ASSERT_EQ(ErrorOf(c().request(ext_.major, StartTrap).put32(0)), Success);
  }

  // The positions of the motions mailed so far (each datum a 16-byte
  // header and the event, in 24-byte pieces).
  std::vector<std::pair<int, int>> Mailed() {
    std::vector<Packet> packets;
    const int seq = c().send(c().request(ext_.major, GetLastInpTime).put32(0));
    EXPECT_TRUE(c().readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &packets).isReply());
    std::vector<uint8_t> bytes;
    for (const Packet& p : packets)
      if (p.eventCode() == ext_.firstEvent) bytes.insert(bytes.end(), p.bytes.begin() + 8, p.bytes.end());
    std::vector<std::pair<int, int>> at;
    const WireReader r(GetParam(), bytes.data(), bytes.size());
    for (size_t d = 0; d + 48 <= bytes.size(); d += 48)
      if ((r.card8(d + 16) & 0x7f) == MotionNotify)
        at.emplace_back(static_cast<int16_t>(r.card16(d + 36)), static_cast<int16_t>(r.card16(d + 38)));
    return at;
  }
};

TEST_P(CombinedXTrap, MotionsAreMailedInTheCombinedSpace) {
  TrapMotions();
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<RawClient> injector = Connect();
  ASSERT_TRUE(injector);
  // Onto screen 1 (the pointer changes screen without a motion), a motion
  // there, back to screen 0 and a motion there.
  for (auto [x, y] : {std::pair{1100, 10}, {1110, 12}, {30, 40}, {31, 41}})
    ASSERT_EQ(ErrorOn(*injector, Motion(root_, static_cast<int16_t>(x), static_cast<int16_t>(y)).encode()), Success);
  const std::vector<std::pair<int, int>> mailed = Mailed();
  bool sawScreen1 = false, sawScreen0 = false;
  for (const auto& at : mailed) {
    EXPECT_NE(at, (std::pair{86, 12})) << "a position of screen 1's own";
    sawScreen1 = sawScreen1 || at == std::pair{1110, 12};
    sawScreen0 = sawScreen0 || at == std::pair{31, 41};
  }
  EXPECT_TRUE(sawScreen1);
  EXPECT_TRUE(sawScreen0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedXTrap, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
