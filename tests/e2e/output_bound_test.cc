// The bound on what the server keeps for a client that does not read its
// output, from raw clients of either byte order: one that asks for many
// large replies and never reads them is closed once its backlog passes the
// bound, with a line in the log, while the server goes on serving others;
// one that reads a reply larger than the cap slowly, with events arriving
// meanwhile, gets every byte and stays connected.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/output.h"
#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr uint32_t kPropertyChangeMask = 1u << 22;

class OutputBound : public OwnServerTest, public testing::WithParamInterface<ByteOrder> {
 protected:
  static Packet Answer(RawClient& c, const Request& r, int timeoutMs = kDefaultTimeoutMs) {
    return c.readReplyOrError(static_cast<uint16_t>(c.send(r)), timeoutMs);
  }

  // A client of the test's byte order with big requests on; the largest
  // request it may send, in bytes, into *maxRequestBytes.
  void ConnectBig(RawClient& c, size_t* maxRequestBytes) {
    ASSERT_NO_FATAL_FAILURE(Connect(c, &setup_));
    root_ = setup_.roots.at(0).root;
    *maxRequestBytes = c.enableBigRequests();
    ASSERT_NE(*maxRequestBytes, 0u);
  }

  // Stores 32-bit items as a property of the root, in pieces that each fit
  // one request.
  static void Store(RawClient& c, uint32_t root, uint32_t property, const std::vector<uint32_t>& items,
                    size_t maxRequestBytes) {
    const size_t piece = (maxRequestBytes - 64) / 4;
    for (size_t off = 0; off < items.size(); off += piece) {
      const size_t n = std::min(piece, items.size() - off);
      Request change = c.request(X_ChangeProperty, off ? PropModeAppend : PropModeReplace);
      change.put32(root).put32(property).put32(XA_INTEGER).put8(32).put8(0).put16(0).put32(static_cast<uint32_t>(n));
      for (size_t i = 0; i < n; i++) change.put32(items[off + i]);
      ASSERT_TRUE(c.sendRaw(change.encodeBig(), 1));
    }
    ASSERT_TRUE(Answer(c, c.request(X_GetInputFocus)).isReply());
  }

  Request GetWhole(RawClient& c, uint32_t property, size_t items) {
    return c.request(X_GetProperty, 0).put32(root_).put32(property).put32(0).put32(0)
        .put32(static_cast<uint32_t>(items));
  }

  // Whether the server has closed the client's connection, unread bytes
  // left in it or not, within the time-out.
  static bool ServerClosed(const RawClient& c, int timeoutMs) {
    // No events asked for: the bytes waiting unread do not end the wait,
    // the hang-up does.
    pollfd p{c.fd(), 0, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLHUP);
  }

  // Reads up to `want` bytes as they come, in small reads.
  static size_t ReadSome(int fd, size_t want, std::vector<uint8_t>* out) {
    size_t got = 0;
    while (got < want) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kDefaultTimeoutMs) <= 0) break;
      uint8_t buf[64 << 10];
      const ssize_t n = read(fd, buf, std::min(sizeof(buf), want - got));
      if (n <= 0) break;
      out->insert(out->end(), buf, buf + n);
      got += static_cast<size_t>(n);
    }
    return got;
  }

  SetupInfo setup_;
  uint32_t root_ = 0;
};

// The bytes a client owed when the server closed it for its backlog, as
// the server's log says; -1 when it closed none.
long long LoggedBacklog(const std::string& log) {
  const std::string tail = " bytes of output it does not read, past the bound: closed";
  const size_t at = log.find(tail);
  if (at == std::string::npos) return -1;
  const size_t start = log.rfind(": ", at);
  return start == std::string::npos ? -1 : std::atoll(log.c_str() + start + 2);
}

TEST_P(OutputBound, AClientThatNeverReadsIsClosedPastTheBoundAndOthersAreServed) {
  RawClient greedy(GetParam());
  size_t maxRequestBytes = 0;
  ASSERT_NO_FATAL_FAILURE(ConnectBig(greedy, &maxRequestBytes));
  // Connected throughout, so that the server does not reset (and drop the
  // value) when the greedy client goes.
  RawClient other(GetParam());
  ASSERT_NO_FATAL_FAILURE(Connect(other));
  // A 1 MiB value, asked for again and again: far more than the bound in
  // all, and the client reads none of it.
  constexpr size_t kItems = 1u << 18;
  std::vector<uint32_t> items(kItems);
  for (size_t i = 0; i < kItems; i++) items[i] = static_cast<uint32_t>(i * 2654435761u);
  ASSERT_NO_FATAL_FAILURE(Store(greedy, root_, XA_CUT_BUFFER0, items, maxRequestBytes));
  const size_t kAsks = static_cast<size_t>(2 * MAXPENDINGHARD / (kItems * 4));
  for (size_t i = 0; i < kAsks; i++)
    if (greedy.send(GetWhole(greedy, XA_CUT_BUFFER0, kItems)) < 0) break;  // closed already
  // The other client is served meanwhile, the same value included, and
  // after the greedy one has gone.
  auto servesTheValue = [&] {
    Packet p = Answer(other, GetWhole(other, XA_CUT_BUFFER0, kItems), 30000);
    ASSERT_TRUE(p.isReply()) << ReadStatusName(p.status);
    ASSERT_EQ(p.card32(16), kItems);
    ASSERT_EQ(p.bytes.size(), 32 + kItems * 4);
    for (size_t i = 0; i < kItems; i += 4099) ASSERT_EQ(p.card32(32 + 4 * i), items[i]) << "item " << i;
  };
  ASSERT_NO_FATAL_FAILURE(servesTheValue());
  ASSERT_TRUE(ServerClosed(greedy, 60000)) << "the client was never closed";
  ASSERT_NO_FATAL_FAILURE(servesTheValue());
  EXPECT_TRUE(Answer(other, other.request(X_GetInputFocus)).isReply());

  // What it owed when it was closed: past the cap, and no more than the
  // bound and the one reply that crossed it.
  const long long owed = LoggedBacklog(server_.serverOutput());
  ASSERT_GT(owed, 0) << server_.serverOutput();
  EXPECT_GT(owed, MAXPENDINGOUTPUT);
  EXPECT_LE(owed, MAXPENDINGHARD + static_cast<long long>(kItems * 4) + 32);
}

TEST_P(OutputBound, AClientThatReadsALargeReplySlowlyGetsItAllWithItsEvents) {
  RawClient reader(GetParam());
  size_t maxRequestBytes = 0;
  ASSERT_NO_FATAL_FAILURE(ConnectBig(reader, &maxRequestBytes));
  // More than the cap in one reply.
  const size_t kItems = (static_cast<size_t>(MAXPENDINGOUTPUT) + (16u << 20)) / 4;
  std::vector<uint32_t> items(kItems);
  for (size_t i = 0; i < kItems; i++) items[i] = static_cast<uint32_t>(i * 2246822519u + (i >> 12));
  ASSERT_NO_FATAL_FAILURE(Store(reader, root_, XA_CUT_BUFFER1, items, maxRequestBytes));
  // The reader hears of property changes on the root, which another client
  // makes while the reply is still on its way.
  Request select = reader.request(X_ChangeWindowAttributes).put32(root_).put32(CWEventMask).put32(kPropertyChangeMask);
  ASSERT_EQ(reader.errorOf(select.encode()), Success);
  RawClient ticker(GetParam());
  ASSERT_NO_FATAL_FAILURE(Connect(ticker));

  ASSERT_GE(reader.send(GetWhole(reader, XA_CUT_BUFFER1, kItems)), 0);
  const size_t kReply = 32 + kItems * 4;
  std::vector<uint8_t> got;
  got.reserve(kReply + (1u << 16));
  int ticks = 0;
  while (got.size() < kReply) {
    const size_t before = got.size();
    ReadSome(reader.fd(), std::min<size_t>(1u << 20, kReply - got.size()), &got);
    ASSERT_GT(got.size(), before) << "the reply stopped after " << before << " bytes";
    Request tick = ticker.request(X_ChangeProperty, PropModeReplace);
    tick.put32(root_).put32(XA_CUT_BUFFER2).put32(XA_INTEGER).put8(32).put8(0).put16(0).put32(1).put32(
        static_cast<uint32_t>(ticks));
    ASSERT_EQ(ticker.errorOf(tick.encode()), Success);
    ticks++;
  }
  ASSERT_EQ(got.size(), kReply);
  WireReader r(GetParam(), got.data(), got.size());
  ASSERT_EQ(r.card8(0), 1);
  ASSERT_EQ(r.card32(16), kItems);
  size_t wrong = 0;
  for (size_t i = 0; i < kItems && wrong < 3; i++)
    if (r.card32(32 + 4 * i) != items[i]) {
      ADD_FAILURE() << "item " << i;
      wrong++;
    }

  // Every change was heard, after the reply, and the reader is still served.
  int heard = 0;
  for (;;) {
    Packet e = reader.readPacket();
    ASSERT_TRUE(e.ok()) << "after " << heard << " events: " << ReadStatusName(e.status);
    if (e.eventCode() != PropertyNotify) continue;
    if (++heard == ticks) break;
  }
  EXPECT_TRUE(Answer(reader, reader.request(X_GetInputFocus)).isReply());
  EXPECT_EQ(LoggedBacklog(server_.serverOutput()), -1) << server_.serverOutput();
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, OutputBound, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
