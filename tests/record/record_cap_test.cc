// A recording client that stops reading is held to the output cap like any
// client: once what it owes passes the hard limit it is closed, its context
// is disabled, and the clients it recorded are served throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

TEST(RecordCap, ARecorderThatStopsReadingIsClosedAndTheRecordedGoOn) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  RawClient control, recorder, recorded;
  SetupInfo controlSetup, recordedSetup;
  ASSERT_TRUE(control.connectDisplay(server.display()) && control.handshake(&controlSetup));
  ASSERT_TRUE(recorder.connectDisplay(server.display()) && recorder.handshake());
  ASSERT_TRUE(recorded.connectDisplay(server.display()) && recorded.handshake(&recordedSetup));
  auto major = [&](RawClient& c, const char* name) {
    Packet p = [&] {
      const uint16_t seq = static_cast<uint16_t>(c.send(c.request(X_QueryExtension).put16(
          static_cast<uint16_t>(std::string(name).size())).put16(0).putString(name).pad()));
      return c.readReplyOrError(seq);
    }();
    return p.isReply() ? p.card8(9) : 0;
  };
  const uint8_t record = major(control, "RECORD");
  const uint8_t bigreq = major(recorded, "BIG-REQUESTS");
  ASSERT_TRUE(record && bigreq);
  Packet enabled = recorded.readReplyOrError(static_cast<uint16_t>(recorded.send(recorded.request(bigreq, 0))));
  ASSERT_TRUE(enabled.isReply());
  const uint32_t longest = enabled.card32(8);  // in units

  // Every core request of the recorded client, into a context the recorder
  // enables and then never reads from.
  const uint32_t context = controlSetup.ridBase + 1;
  Request create = control.request(record, 1).put32(context).put8(0).put8(0).put16(0).put32(1).put32(1);
  create.put32(recordedSetup.ridBase).put8(1).put8(127);
  for (int i = 0; i < 22; i++) create.put8(0);
  ASSERT_EQ(control.errorOf(create.encode()), Success);
  recorder.send(recorder.request(record, 5).put32(context));

  // The longest big requests the server takes, far past what it keeps for
  // a client that takes nothing: the recorder's copy of them goes nowhere.
  const size_t body = std::min<size_t>(4u << 20, 4ull * longest - 8);
  const std::vector<uint8_t> noop =
      recorded.request(X_NoOperation).putBytes(std::vector<uint8_t>(body, 5).data(), body).encodeBig();
  const int requests = static_cast<int>((400ull << 20) / body) + 8;
  bool recorderClosed = false;
  for (int i = 0; i < requests && !recorderClosed; i++) {
    ASSERT_TRUE(recorded.sendRaw(noop, 1)) << "the recorded client failed after " << i << " requests: " << recorded.error() << server.serverOutput();
    if (i % 16 == 15) {
      // A round trip: the recorded client is served all along.
      ASSERT_EQ(recorded.errorOf(recorded.request(X_GetInputFocus).encode()), Success);
      Packet state = control.readReplyOrError(
          static_cast<uint16_t>(control.send(control.request(record, 4).put32(context))));
      ASSERT_TRUE(state.isReply());
      recorderClosed = state.data1() == 0;
    }
  }
  EXPECT_TRUE(recorderClosed) << "the context is still enabled";
  EXPECT_EQ(recorded.errorOf(recorded.request(X_GetInputFocus).encode()), Success);
}

}  // namespace
}  // namespace hwtest
