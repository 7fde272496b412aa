// How much room a connection's input buffer takes for a long request: it
// grows with the bytes that have arrived, never with the length a header
// declares, and a request longer than the default limit gives its room back
// once it is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "os/connection.h"
#include "os/input.h"
#include "support/conn_harness.h"
#include "support/conn_server.h"

using conn_test::Checksum;
using conn_test::Pattern;
using conn_test::Request;

namespace {

// The largest limit the command line can set: 127 x 4 MiB.
constexpr uint32_t kLargestLimitUnits = 127u * (MAXBUFSIZE / 4);

class InputBuffer : public conn_test::ConnServerTest {
 protected:
  void TearDown() override {
    SetRequestLimit(MAXBUFSIZE / 4);
    ConnServerTest::TearDown();
  }
  static int Room(ClientPtr client) { return client->connection->input ? client->connection->input->size : 0; }
  // The 8-byte header of a big request of `units` units.
  static std::vector<uint8_t> BigHeader(uint8_t opcode, uint32_t units) {
    std::vector<uint8_t> header = Request(opcode, 0, {}, /*big=*/true);
    for (int i = 0; i < 4; i++) header[4 + i] = static_cast<uint8_t>(units >> (8 * i));
    return header;
  }
};

// A client declaring the longest request the server takes and sending its
// body slowly: the buffer stays within a few times what has come, however
// much is still to come.
TEST_F(InputBuffer, RoomFollowsTheBytesThatArrivedNotTheDeclaredLength) {
  SetRequestLimit(kLargestLimitUnits);
  ClientPtr client;
  int fd = Connect(&client);
  client->bigRequests = true;
  int served = 0;
  handler = [&](ClientPtr, int) { served++; };

  SendServing(fd, BigHeader(70, kLargestLimitUnits));
  ASSERT_TRUE(ClientAlive(client));
  EXPECT_LE(Room(client), STREAMBUFSIZE) << "the header alone reserved room";

  size_t held = 8;
  for (size_t piece : {size_t{100}, size_t{70000}, size_t{1} << 20, size_t{3} << 20}) {
    SCOPED_TRACE(held + piece);
    SendServing(fd, Pattern(piece, static_cast<uint32_t>(piece)));
    held += piece;
    ASSERT_TRUE(ClientAlive(client));
    EXPECT_GE(static_cast<size_t>(Room(client)), held);
    EXPECT_LE(static_cast<size_t>(Room(client)), std::max<size_t>(4 * held, STREAMBUFSIZE));
  }
  EXPECT_EQ(served, 0);
  close(fd);
}

// Requests longer than the default limit, sent whole, alone or with a small
// request behind them in the same bytes: each is handed out intact, and
// once it is done the buffer is back to the normal size. A request within
// the default limit keeps its room for the next image.
TEST_F(InputBuffer, LongRequestIsServedWholeAndGivesItsRoomBack) {
  SetRequestLimit(8 * (MAXBUFSIZE / 4));
  struct Case {
    uint32_t units;
    bool smallBehind;
    bool roomKept;
  } cases[] = {{6u << 20, false, false}, {6u << 20, true, false}, {(MAXBUFSIZE / 4) + 1, false, false},
               {300000, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " units" << (c.smallBehind ? ", small request behind" : ""));
    ClientPtr client;
    int fd = Connect(&client);
    client->bigRequests = true;
    std::vector<uint8_t> bytes = Request(71, 5, Pattern(size_t{c.units} * 4 - 8, c.units), /*big=*/true);
    std::vector<uint8_t> seen(bytes.begin(), bytes.begin() + 4);  // as handed out: no 32-bit length
    seen.insert(seen.end(), bytes.begin() + 8, bytes.end());
    const uint32_t checksum = Checksum(seen.data(), seen.size());
    seen.clear();
    const std::vector<uint8_t> small = Request(72, 1, Pattern(8, 3));
    if (c.smallBehind) bytes.insert(bytes.end(), small.begin(), small.end());
    int served = 0;
    handler = [&](ClientPtr cl, int n) {
      if (served++) return;
      EXPECT_EQ(cl->requestBuffer[0], 71);
      EXPECT_EQ(n, static_cast<int>(c.units * 4));
      EXPECT_EQ(cl->requestLength, c.units - 1);
      EXPECT_EQ(Checksum(cl->requestBuffer, size_t{cl->requestLength} * 4), checksum) << "the request changed";
      EXPECT_GE(Room(cl), static_cast<int>(c.units * 4));
    };
    SendServing(fd, bytes);
    Serve();
    EXPECT_EQ(served, c.smallBehind ? 2 : 1);
    ASSERT_TRUE(ClientAlive(client));
    if (c.roomKept)
      EXPECT_GE(Room(client), static_cast<int>(c.units * 4));
    else
      EXPECT_EQ(Room(client), BUFSIZE);
    SendServing(fd, small);
    Serve();
    EXPECT_EQ(served, c.smallBehind ? 3 : 2);
    close(fd);
    Serve();
  }
}

}  // namespace
