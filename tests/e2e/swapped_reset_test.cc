// A client that asks for the server while another client holds it waits,
// and resumes in step when the grab ends, whatever its byte order and
// whichever length form its GrabServer came in: the GrabServer gives it the
// server, and its later requests are answered with the right sequence
// numbers and contents. (A GrabServer that is read during the grab is pushed
// back and read again; the request reader's tests cover that path with the
// length field already swapped in place.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class SwappedReset : public OwnServerTest {
 protected:
  // Turns BIG-REQUESTS on for the client.
  static void EnableBigRequests(RawClient& c) {
    const std::string name = "BIG-REQUESTS";
    int seq = c.send(c.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0)
                         .putString(name).pad());
    Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
    ASSERT_TRUE(p.isReply());
    ASSERT_EQ(p.card8(8), 1) << "BIG-REQUESTS is missing";
    seq = c.send(c.request(p.card8(9), 0));
    ASSERT_TRUE(c.readReplyOrError(static_cast<uint16_t>(seq)).isReply());
  }
};

TEST_F(SwappedReset, WaitingGrabberResumesInStep) {
  struct Case {
    const char* name;
    ByteOrder order;
    bool big;
  } cases[] = {
      {"other byte order", ByteOrder::MSBFirst, false},
      {"other byte order, big request", ByteOrder::MSBFirst, true},
      {"own byte order", ByteOrder::LSBFirst, false},
      {"own byte order, big request", ByteOrder::LSBFirst, true},
  };
  // Stays connected throughout, so that the server does not reset between
  // the cases when their clients leave.
  RawClient keeper;
  Connect(keeper);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient holder, waiter(c.order);
    Connect(holder);
    Connect(waiter);
    if (c.big) EnableBigRequests(waiter);
    const std::string name = std::string("HW_RESET_") + (c.big ? "BIG_" : "") + static_cast<char>(c.order);
    const uint32_t expected = AtomOf(holder, name);
    ASSERT_NE(expected, 0u);

    holder.send(holder.request(X_GrabServer));
    ASSERT_NE(AtomOf(holder, "HW_RESET_HOLDER"), 0u);  // the grab is in force

    // GrabServer waits for the holder's grab; the requests behind it too.
    const Request grab = waiter.request(X_GrabServer);
    ASSERT_TRUE(c.big ? waiter.sendRaw(grab.encodeBig(), 1) : waiter.send(grab) > 0);
    const int grabSeq = static_cast<int>(waiter.sequence());
    const int seq = InternAtom(waiter, name);
    ASSERT_EQ(seq, grabSeq + 1);
    EXPECT_EQ(waiter.readPacket(300).status, ReadStatus::Timeout);

    holder.send(holder.request(X_UngrabServer));
    Packet p = waiter.readReplyOrError(static_cast<uint16_t>(seq));
    ASSERT_TRUE(p.isReply()) << ReadStatusName(p.status);
    EXPECT_EQ(p.sequence(), seq);
    EXPECT_EQ(p.card32(8), expected);

    // The waiter's GrabServer took effect: it holds the server now, and the
    // first client waits.
    const int holderSeq = InternAtom(holder, "HW_RESET_AFTER");
    EXPECT_EQ(holder.readPacket(300).status, ReadStatus::Timeout);
    const int again = InternAtom(waiter, name);
    p = waiter.readReplyOrError(static_cast<uint16_t>(again));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.sequence(), again);
    EXPECT_EQ(p.card32(8), expected);

    waiter.send(waiter.request(X_UngrabServer));
    p = holder.readReplyOrError(static_cast<uint16_t>(holderSeq));
    ASSERT_TRUE(p.isReply());
    EXPECT_NE(p.card32(8), 0u);
  }
}

}  // namespace
}  // namespace hwtest
