// RECORD on the combined screen: device events are recorded with the
// positions of the combined space (screen 0's coordinates), whichever
// screen the pointer is on, for recorders of either byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

enum : uint8_t { CreateContext = 1, EnableContext = 5 };
constexpr uint32_t kAllClients = 3;
constexpr uint8_t kFromServer = 0, kStartOfData = 4;

class CombinedRecord : public CombinedSuite {
 protected:
  CombinedRecord() : CombinedSuite("RECORD") {}

  // A context recording the core pointer's motions.
  Request Create(uint32_t context) {
    Request r = c().request(ext_.major, CreateContext).put32(context).put8(0).put8(0).put16(0).put32(1).put32(1);
    r.put32(kAllClients);
    for (int i = 0; i < 18; i++) r.put8(0);
    return r.put8(MotionNotify).put8(MotionNotify).put32(0);
  }
};

TEST_P(CombinedRecord, MotionsAreRecordedInTheCombinedSpace) {
  const uint32_t context = NewId();
  ASSERT_EQ(ErrorOf(Create(context)), Success);
  std::unique_ptr<RawClient> recorder = Connect();
  ASSERT_TRUE(recorder);
  recorder->send(recorder->request(ext_.major, EnableContext).put32(context));
  Packet start = recorder->readPacket();
  ASSERT_TRUE(start.isReply());
  ASSERT_EQ(start.data1(), kStartOfData);

  // Onto screen 1 (the pointer changes screen without a motion), a motion
  // there, back to screen 0 and a motion there.
  for (auto [x, y] : {std::pair{1100, 10}, {1110, 12}, {30, 40}, {31, 41}})
    ASSERT_EQ(ErrorOf(Motion(root_, static_cast<int16_t>(x), static_cast<int16_t>(y))), Success);

  std::vector<std::pair<int, int>> recorded;
  while (recorded.empty() || recorded.back() != std::pair{31, 41}) {
    Packet p = recorder->readPacket();
    ASSERT_TRUE(p.isReply()) << "recorded so far: " << recorded.size();
    if (p.data1() != kFromServer) continue;
    for (size_t at = 32; at + 32 <= p.bytes.size(); at += 32)
      if ((p.bytes[at] & 0x7f) == MotionNotify)
        recorded.emplace_back(static_cast<int16_t>(p.card16(at + 20)), static_cast<int16_t>(p.card16(at + 22)));
  }
  bool sawScreen1 = false;
  for (const auto& at : recorded) {
    EXPECT_NE(at, (std::pair{86, 12})) << "a position of screen 1's own";
    sawScreen1 = sawScreen1 || at == std::pair{1110, 12};
  }
  EXPECT_TRUE(sawScreen1);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedRecord, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
