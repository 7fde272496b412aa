// GrabServer: while one client holds the server, another's requests wait
// (nothing is lost) and are answered once the grab ends; a second grabber
// queues behind the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class ServerGrab : public OwnServerTest {};

TEST_F(ServerGrab, OtherClientsWaitUntilTheGrabEnds) {
  RawClient holder, other;
  Connect(holder);
  Connect(other);
  holder.send(holder.request(X_GrabServer));
  // A round trip makes sure the grab is in force before the other client asks.
  Packet p = holder.readReplyOrError(static_cast<uint16_t>(InternAtom(holder, "HW_GRAB_A")));
  ASSERT_TRUE(p.isReply());

  int seq = InternAtom(other, "HW_GRAB_B");
  EXPECT_EQ(other.readPacket(300).status, ReadStatus::Timeout);

  // The holder is still served while it holds the grab.
  p = holder.readReplyOrError(static_cast<uint16_t>(InternAtom(holder, "HW_GRAB_C")));
  ASSERT_TRUE(p.isReply());

  holder.send(holder.request(X_UngrabServer));
  p = other.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isReply());
  EXPECT_NE(p.card32(8), 0u);
}

// Requests written in one piece while another client holds the server wait
// unread. After the grab the first of them, a GrabServer, gives their client
// the server, and every request after it is answered, once, in order, in
// either byte order.
TEST_F(ServerGrab, PipelinedRequestsWaitAndAreAllAnswered) {
  // Keeps the server in one generation between the cases.
  RawClient keeper;
  Connect(keeper);
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    SCOPED_TRACE(static_cast<char>(order));
    RawClient holder, other(order);
    Connect(holder);
    Connect(other);
    holder.send(holder.request(X_GrabServer));
    ASSERT_TRUE(holder.readReplyOrError(static_cast<uint16_t>(InternAtom(holder, "HW_GRAB_P"))).isReply());

    constexpr int kRequests = 200;
    std::vector<uint8_t> bytes = other.request(X_GrabServer).encode();
    for (int i = 0; i < kRequests; i++) {
      const std::string name = "HW_PIPELINED_" + std::to_string(i % 10);
      std::vector<uint8_t> r =
          other.request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad().encode();
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    std::vector<uint8_t> ungrab = other.request(X_UngrabServer).encode();
    bytes.insert(bytes.end(), ungrab.begin(), ungrab.end());
    ASSERT_TRUE(other.sendRaw(bytes, kRequests + 2));
    EXPECT_EQ(other.readPacket(200).status, ReadStatus::Timeout);

    holder.send(holder.request(X_UngrabServer));
    std::vector<uint32_t> atoms;
    for (int i = 0; i < kRequests; i++) {
      Packet p = other.readPacket();
      ASSERT_TRUE(p.isReply()) << i;
      EXPECT_EQ(p.sequence(), static_cast<uint16_t>(i + 2)) << i;
      atoms.push_back(p.card32(8));
      if (i >= 10) { EXPECT_EQ(atoms[i], atoms[i - 10]) << i; }
    }
    EXPECT_EQ(other.readPacket(100).status, ReadStatus::Timeout);
  }
}

TEST_F(ServerGrab, SecondGrabberGetsTheServerAfterTheFirst) {
  RawClient first, second, third;
  Connect(first);
  Connect(second);
  Connect(third);
  first.send(first.request(X_GrabServer));
  ASSERT_TRUE(first.readReplyOrError(static_cast<uint16_t>(InternAtom(first, "HW_G1"))).isReply());

  second.send(second.request(X_GrabServer));
  int secondSeq = InternAtom(second, "HW_G2");
  EXPECT_EQ(second.readPacket(200).status, ReadStatus::Timeout);

  first.send(first.request(X_UngrabServer));
  // The waiting grabber is let in and its pushed-back GrabServer gives it the
  // server: its InternAtom is answered, the third client's is not.
  ASSERT_TRUE(second.readReplyOrError(static_cast<uint16_t>(secondSeq)).isReply());
  int thirdSeq = InternAtom(third, "HW_G3");
  EXPECT_EQ(third.readPacket(300).status, ReadStatus::Timeout);

  second.send(second.request(X_UngrabServer));
  ASSERT_TRUE(third.readReplyOrError(static_cast<uint16_t>(thirdSeq)).isReply());
}

TEST_F(ServerGrab, HolderClosingReleasesTheGrab) {
  RawClient other;
  Connect(other);
  {
    RawClient holder;
    Connect(holder);
    holder.send(holder.request(X_GrabServer));
    ASSERT_TRUE(holder.readReplyOrError(static_cast<uint16_t>(InternAtom(holder, "HW_G4"))).isReply());
  }
  ASSERT_TRUE(other.readReplyOrError(static_cast<uint16_t>(InternAtom(other, "HW_G5"))).isReply());
}

}  // namespace
}  // namespace hwtest
