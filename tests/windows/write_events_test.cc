// The last step before a client's output: events reach a client of the
// other byte order through their swappers, and whatever bytes a swapper
// leaves alone arrive as zeros, never as the server's stale memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "proto/xproto.h"
#include "support/conn_server.h"
#include "windows/events/events.h"

namespace {

constexpr int kExtensionEvent = 64;

// An extension's swapper that knows only the head of its event.
void SwapHeadOnly(xEvent* from, xEvent* to) {
  to->u.u.type = from->u.u.type;
  to->u.u.detail = from->u.u.detail;
  to->u.u.sequenceNumber = static_cast<uint16_t>((from->u.u.sequenceNumber >> 8) | (from->u.u.sequenceNumber << 8));
}

// Leaves recognisable bytes where the next call's locals will lie.
[[gnu::noinline]] void SoilStack() {
  volatile uint8_t junk[8192];
  for (size_t i = 0; i < sizeof junk; i++) junk[i] = 0xA5;
}

class WriteEvents : public conn_test::ConnServerTest {
 protected:
  void SetUp() override {
    ConnServerTest::SetUp();
    saved_ = EventSwapVector[kExtensionEvent];
    EventSwapVector[kExtensionEvent] = SwapHeadOnly;
  }
  void TearDown() override {
    EventSwapVector[kExtensionEvent] = saved_;
    ConnServerTest::TearDown();
  }

 private:
  EventSwapPtr saved_ = nullptr;
};

TEST_F(WriteEvents, BytesASwapperLeavesAloneArriveAsZeros) {
  ClientPtr client = nullptr;
  const int fd = Connect(&client, 'B');
  ASSERT_NE(client, nullptr);
  std::vector<xEvent> events(3);
  for (size_t i = 0; i < events.size(); i++) {
    std::memset(&events[i], 0x5A, sizeof(xEvent));
    events[i].u.u.type = kExtensionEvent;
    events[i].u.u.detail = static_cast<uint8_t>(i);
    events[i].u.u.sequenceNumber = 0x0102;
  }
  SoilStack();
  WriteEventsToClient(client, static_cast<int>(events.size()), events.data());
  const std::vector<uint8_t> bytes = ReceiveServing(fd, 32 * events.size());
  ASSERT_EQ(bytes.size(), 32 * events.size());
  for (size_t i = 0; i < events.size(); i++) {
    SCOPED_TRACE(i);
    const uint8_t* e = bytes.data() + 32 * i;
    EXPECT_EQ(e[0], kExtensionEvent);
    EXPECT_EQ(e[1], i);
    EXPECT_EQ(e[2], 0x01);  // the sequence number in the client's order
    EXPECT_EQ(e[3], 0x02);
    EXPECT_EQ(std::vector<uint8_t>(e + 4, e + 32), std::vector<uint8_t>(28, 0));
  }
}

}  // namespace
