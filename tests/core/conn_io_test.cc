// Reading whole requests and writing replies, over real sockets with a tiny
// request loop.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "os/connection.h"
#include "dix/dispatch.h"
#include "os/input.h"
#include "os/output.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "support/conn_harness.h"
#include "support/conn_server.h"

using conn_test::Checksum;
using conn_test::EchoReply;
using conn_test::Pattern;
using conn_test::Request;

namespace {

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }

class ConnIo : public conn_test::ConnServerTest {
 protected:
  EchoReply ReadReply(int fd) {
    EchoReply rep{};
    std::vector<uint8_t> bytes = ReceiveServing(fd, sizeof rep);
    EXPECT_EQ(bytes.size(), sizeof rep);
    if (bytes.size() == sizeof rep) std::memcpy(&rep, bytes.data(), sizeof rep);
    return rep;
  }
  // The checksum the echo handler reports for a request as sent: a big
  // request is handed out without its 32-bit length word.
  static uint32_t HandedOutChecksum(const std::vector<uint8_t>& req, bool big) {
    if (!big) return Checksum(req.data(), req.size());
    std::vector<uint8_t> seen(req.begin(), req.begin() + 4);
    seen.insert(seen.end(), req.begin() + 8, req.end());
    return Checksum(seen.data(), seen.size());
  }
};

TEST_F(ConnIo, RequestArrivingOneByteAtATime) {
  ClientPtr client;
  int fd = Connect(&client);
  std::vector<uint8_t> req = Request(40, 7, Pattern(17, 1));  // 6 units
  int served = 0;
  handler = [&](ClientPtr c, int bytes) {
    served++;
    EXPECT_EQ(bytes, 24);
    EXPECT_EQ(c->requestLength, 6u);
  };
  for (size_t i = 0; i + 1 < req.size(); i++) {
    ASSERT_EQ(write(fd, &req[i], 1), 1);
    Serve();
    EXPECT_EQ(served, 0) << "after byte " << i;
    EXPECT_FALSE(FdSetHas(ClientsWithInput, client->connection->fd));
  }
  ASSERT_EQ(write(fd, &req.back(), 1), 1);
  Serve();
  EXPECT_EQ(served, 1);
  close(fd);
}

// A stream of requests of every form (a 16-bit length, a big request, the
// smallest request), in both byte orders, split into two reads at every
// byte: each request is handed out whole, once, in order, with its length.
TEST_F(ConnIo, RequestsSplitAtEveryByteAcrossReads) {
  for (bool swapped : {false, true}) {
    std::vector<std::vector<uint8_t>> requests = {
        Request(10, 1, Pattern(8, 21), false, swapped), Request(11, 2, Pattern(17, 22), true, swapped),
        Request(12, 3, {}, false, swapped), Request(13, 4, Pattern(4, 23), false, swapped)};
    std::vector<uint8_t> stream;
    for (const auto& r : requests) stream.insert(stream.end(), r.begin(), r.end());
    for (size_t split = 1; split < stream.size(); split++) {
      SCOPED_TRACE(testing::Message() << (swapped ? "swapped" : "native") << ", split after byte " << split);
      ClientPtr client;
      int fd = Connect(&client, swapped ? 'B' : 'l');
      client->bigRequests = true;
      ASSERT_TRUE(conn_test::WriteAll(fd, stream.data(), split));
      Serve();
      ASSERT_TRUE(conn_test::WriteAll(fd, stream.data() + split, stream.size() - split));
      Serve();
      for (size_t i = 0; i < requests.size(); i++) {
        EchoReply rep = ReadReply(fd);
        EXPECT_EQ(rep.opcode, 10 + i) << i;
        EXPECT_EQ(rep.bytes, requests[i].size()) << i;
        EXPECT_EQ(rep.checksum, HandedOutChecksum(requests[i], i == 1)) << i;
      }
      close(fd);
      Serve();
    }
  }
}

// While the request after the current one is already whole, what moves the
// buffer's contents still decides what is read next: a request pushed back
// is read again, an inserted one first, skipped ones not at all.
TEST_F(ConnIo, RequestsAlreadyBufferedGiveWayToResetInsertedAndSkippedOnes) {
  enum Action { kReset, kInsert, kSkip };
  struct Case {
    Action action;
    std::vector<uint8_t> opcodesAfter;  // read after the first request
  } cases[] = {{kReset, {1, 2, 3}}, {kInsert, {9, 2, 3}}, {kSkip, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ClientPtr client;
    int fd = Connect(&client);
    std::vector<uint8_t> three;
    for (uint8_t op : {1, 2, 3}) {
      std::vector<uint8_t> r = Request(op, 0, Pattern(4, op));
      three.insert(three.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(conn_test::WriteAll(fd, three.data(), three.size()));
    RequestReader reader(client);
    ASSERT_EQ(reader.Read(client), 8);
    ASSERT_EQ(client->requestBuffer[0], 1);
    const uint8_t fake[4] = {9, 0, 1, 0};
    switch (c.action) {
      case kReset: ResetCurrentRequest(client); break;
      case kInsert: ASSERT_TRUE(InsertFakeRequest(client, fake, sizeof fake)); break;
      case kSkip: SkipRequests(PeekNextRequest(nullptr, client), client, 1); break;
    }
    for (uint8_t op : c.opcodesAfter) {
      ASSERT_GT(reader.Read(client), 0);
      EXPECT_EQ(client->requestBuffer[0], op);
    }
    EXPECT_EQ(reader.Read(client), 0);
    close(fd);
    Serve();
  }
}

TEST_F(ConnIo, TwoRequestsInOneRead) {
  ClientPtr client;
  int fd = Connect(&client);
  std::vector<uint8_t> first = Request(1, 0, Pattern(8, 2));    // 3 units
  std::vector<uint8_t> second = Request(2, 0, Pattern(20, 3));  // 6 units
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(conn_test::WriteAll(fd, both.data(), both.size()));

  ClientConnection* oc = client->connection;
  EXPECT_EQ(StandardReadRequestFromClient(client), 12);
  EXPECT_EQ(client->requestBuffer[0], 1);
  EXPECT_TRUE(FdSetHas(ClientsWithInput, oc->fd));
  EXPECT_EQ(AvailableInput, nullptr);
  EXPECT_EQ(StandardReadRequestFromClient(client), 24);
  EXPECT_EQ(client->requestBuffer[0], 2);
  EXPECT_EQ(client->requestLength, 6u);
  EXPECT_FALSE(FdSetHas(ClientsWithInput, oc->fd));
  EXPECT_EQ(AvailableInput, oc);  // the empty buffer is offered to others
  close(fd);
}

TEST_F(ConnIo, BigRequestGrowsTheBufferWhichShrinksAfterSmallReads) {
  ClientPtr client;
  int fd = Connect(&client);
  client->bigRequests = true;
  constexpr uint32_t kUnits = 300000;
  std::vector<uint8_t> req = Request(50, 9, Pattern(kUnits * 4 - 8, 4), /*big=*/true);
  ASSERT_EQ(req.size(), kUnits * 4);

  int sizeSeen = 0;
  handler = [&](ClientPtr c, int bytes) {
    sizeSeen = c->connection->input->size;
    EXPECT_EQ(bytes, static_cast<int>(kUnits * 4));
    EXPECT_EQ(c->requestLength, kUnits - 1);
    EXPECT_EQ(c->requestBuffer[0], 50);
    EXPECT_EQ(c->requestBuffer[2] | c->requestBuffer[3], 0);  // an ordinary header
    EXPECT_EQ(std::memcmp(c->requestBuffer + 4, req.data() + 8, req.size() - 8), 0);
  };
  SendServing(fd, req);
  EXPECT_EQ(sizeSeen, static_cast<int>(kUnits * 4));

  // A second large request finds the buffer still large: giving it back
  // between images would make every image fault its pages in again.
  SendServing(fd, req);
  EXPECT_EQ(sizeSeen, static_cast<int>(kUnits * 4));

  // Small requests keep it for a while, then it is given back.
  handler = [&](ClientPtr c, int) { sizeSeen = c->connection->input->size; };
  for (int i = 1; i < SHRINKAFTERREADS; i++) {
    SendServing(fd, Request(51, 0, Pattern(8, 5)));
    ASSERT_EQ(sizeSeen, static_cast<int>(kUnits * 4)) << "small request " << i;
  }
  SendServing(fd, Request(51, 0, Pattern(8, 5)));
  EXPECT_EQ(sizeSeen, BUFSIZE);
  close(fd);
}

TEST_F(ConnIo, BigRequestEchoedIntact) {
  ClientPtr client;
  int fd = Connect(&client);
  client->bigRequests = true;
  std::vector<uint8_t> req = Request(52, 3, Pattern(300000 * 4 - 8, 6), true);
  SendServing(fd, req);
  EchoReply rep = ReadReply(fd);
  EXPECT_EQ(rep.opcode, 52);
  EXPECT_EQ(rep.bytes, 1200000u);
  EXPECT_EQ(rep.requestLength, 299999u);
  EXPECT_EQ(rep.checksum, HandedOutChecksum(req, true));
  EXPECT_EQ(rep.dataByte, 3u);
  close(fd);
}

TEST_F(ConnIo, RequestSizeLimit) {
  // The default limit, and one raised to 8 MiB (as BIG-REQUESTS then
  // announces it); a limit below the default keeps the default.
  constexpr uint32_t kDefault = MAXBUFSIZE / 4, kRaised = 2 * MAXBUFSIZE / 4;
  struct Case {
    uint32_t limit;  // 0: never set
    uint32_t units;
    bool accepted;
  } cases[] = {{0, kDefault, true},          {0, kDefault + 1, false},     {kRaised, kDefault + 1, true},
               {kRaised, kRaised, true},     {kRaised, kRaised + 1, false}, {kDefault - 1, kDefault, true},
               {kDefault - 1, kDefault + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.units);
    if (c.limit) SetRequestLimit(c.limit);
    ClientPtr client;
    int fd = Connect(&client);
    client->bigRequests = true;
    std::vector<uint8_t> req = Request(60, 0, {}, true);
    req[4] = static_cast<uint8_t>(c.units);
    req[5] = static_cast<uint8_t>(c.units >> 8);
    req[6] = static_cast<uint8_t>(c.units >> 16);
    req[7] = static_cast<uint8_t>(c.units >> 24);
    SendServing(fd, req);  // the header alone
    ASSERT_TRUE(ClientAlive(client));
    if (!c.accepted) {
      // The first body bytes close the client: nothing of the body is read
      // and no room is made for it.
      EXPECT_EQ(client->connection->input->size, BUFSIZE);
      SendServing(fd, Pattern(4, 7));
      EXPECT_FALSE(ClientAlive(client));
      EXPECT_TRUE(conn_test::PeerClosed(fd));
    } else {
      ASSERT_TRUE(ClientAlive(client));
      SendServing(fd, Pattern(static_cast<size_t>(c.units) * 4 - 8, 7));
      EchoReply rep = ReadReply(fd);
      EXPECT_EQ(rep.bytes, c.units * 4);
    }
    close(fd);
  }
  SetRequestLimit(kDefault);
}

TEST_F(ConnIo, BigRequestTooShortForItsHeaderCloses) {
  for (uint32_t units : {0u, 1u}) {
    SCOPED_TRACE(units);
    ClientPtr client;
    int fd = Connect(&client);
    client->bigRequests = true;
    int served = 0;
    handler = [&](ClientPtr, int) { served++; };
    uint8_t req[12] = {61, 0, 0, 0, static_cast<uint8_t>(units), 0, 0, 0, 1, 2, 3, 4};
    ASSERT_TRUE(conn_test::WriteAll(fd, req, sizeof req));
    Serve();
    EXPECT_EQ(served, 0);
    EXPECT_FALSE(ClientAlive(client));
    EXPECT_TRUE(conn_test::PeerClosed(fd));
    close(fd);
  }
}

TEST_F(ConnIo, SwappedClientLengths) {
  ClientPtr client;
  int fd = Connect(&client, 'B');
  ASSERT_TRUE(client->swapped);
  client->bigRequests = true;
  // Length bytes 0 and 1 from a big-endian client mean one unit.
  uint8_t small[4] = {70, 0, 0, 1};
  ASSERT_TRUE(conn_test::WriteAll(fd, small, sizeof small));
  EXPECT_EQ(StandardReadRequestFromClient(client), 4);
  EXPECT_EQ(client->requestLength, 1u);
  std::vector<uint8_t> big = Request(71, 0, Pattern(12, 8), true, /*bigEndian=*/true);
  ASSERT_TRUE(conn_test::WriteAll(fd, big.data(), big.size()));
  client->connection->drainedAt = 0;  // what the next wait would report
  EXPECT_EQ(StandardReadRequestFromClient(client), 20);
  EXPECT_EQ(client->requestLength, 4u);
  close(fd);
}

TEST_F(ConnIo, ResetCurrentRequestReadsTheSameRequestAgain) {
  // swappedInPlace: the handler's swapper has already turned the length
  // field into the server's order, as every swapped handler does before the
  // request waits (for the server grab) and is pushed back.
  struct Case {
    bool big;
    bool swapped;
    bool swappedInPlace;
  } cases[] = {{false, false, false}, {true, false, false}, {true, true, false},
               {false, true, false},  {false, true, true},  {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "big " << c.big << " swapped " << c.swapped << " in place "
                                    << c.swappedInPlace);
    ClientPtr client;
    int fd = Connect(&client, c.swapped ? 'B' : 'l');
    ASSERT_EQ(client->swapped, c.swapped);
    client->bigRequests = true;
    std::vector<uint8_t> req = Request(80, 1, Pattern(40, 9), c.big, c.swapped);
    std::vector<uint8_t> next = Request(81, 2, Pattern(8, 10), false, c.swapped);
    std::vector<uint8_t> both = req;
    both.insert(both.end(), next.begin(), next.end());
    ASSERT_TRUE(conn_test::WriteAll(fd, both.data(), both.size()));
    int bytes = StandardReadRequestFromClient(client);
    ASSERT_EQ(bytes, static_cast<int>(req.size()));
    uint32_t units = client->requestLength;
    uint32_t sum = Checksum(client->requestBuffer, 4ull * units);
    if (c.swappedInPlace) std::swap(client->requestBuffer[2], client->requestBuffer[3]);

    ResetCurrentRequest(client);
    EXPECT_TRUE(FdSetHas(ClientsWithInput, client->connection->fd));
    EXPECT_EQ(StandardReadRequestFromClient(client), bytes);
    EXPECT_EQ(client->requestLength, units);
    EXPECT_EQ(Checksum(client->requestBuffer, 4ull * units), sum);
    // The client stays in step: its next request follows.
    EXPECT_EQ(StandardReadRequestFromClient(client), static_cast<int>(next.size()));
    EXPECT_EQ(client->requestBuffer[0], 81);
    EXPECT_EQ(client->requestLength, 3u);
    close(fd);
  }
}

TEST_F(ConnIo, ResetCurrentRequestReadsBackTheLengthAHandlerSet) {
  // A handler may lengthen the request it pushes back (the connection
  // set-up does, to take in the authorization after the prefix): the
  // request is read again with the new length, in the client's byte order.
  for (char order : {'l', 'B'}) {
    SCOPED_TRACE(order);
    ClientPtr client;
    int fd = Connect(&client, order);
    std::vector<uint8_t> req = Request(82, 0, Pattern(4, 11), false, order == 'B');  // 2 units
    std::vector<uint8_t> rest = Pattern(8, 12);  // 2 more units
    ASSERT_TRUE(conn_test::WriteAll(fd, req.data(), req.size()));
    ASSERT_TRUE(conn_test::WriteAll(fd, rest.data(), rest.size()));
    ASSERT_EQ(StandardReadRequestFromClient(client), 8);
    client->requestLength = 4;
    ResetCurrentRequest(client);
    EXPECT_EQ(StandardReadRequestFromClient(client), 16);
    EXPECT_EQ(client->requestLength, 4u);
    EXPECT_EQ(std::memcmp(client->requestBuffer + 8, rest.data(), rest.size()), 0);
    close(fd);
  }
}

TEST_F(ConnIo, InsertFakeRequestIsReadFirst) {
  ClientPtr client;
  int fd = Connect(&client);
  std::vector<uint8_t> own = Request(90, 0, Pattern(4, 10));
  ASSERT_TRUE(conn_test::WriteAll(fd, own.data(), own.size()));
  ASSERT_EQ(StandardReadRequestFromClient(client), 8);  // buffered now
  uint8_t fake[4] = {1, 0, 1, 0};
  std::vector<uint8_t> again = Request(91, 0, {});
  ASSERT_TRUE(conn_test::WriteAll(fd, again.data(), again.size()));
  client->connection->drainedAt = 0;  // what the next wait would report
  ASSERT_TRUE(InsertFakeRequest(client, fake, sizeof fake));
  EXPECT_TRUE(FdSetHas(ClientsWithInput, client->connection->fd));
  EXPECT_EQ(StandardReadRequestFromClient(client), 4);
  EXPECT_EQ(client->requestBuffer[0], 1);
  EXPECT_EQ(StandardReadRequestFromClient(client), 4);
  EXPECT_EQ(client->requestBuffer[0], 91);
  close(fd);
}

TEST_F(ConnIo, InitialConnectionRequestIsReadWithThePrefix) {
  // The made-up first request is read before the client's byte order is
  // known, so it must be encoded in the server's own order. Built for
  // either order and read by a client of that order, it takes the 12-byte
  // prefix that follows; its bytes are the explicit encoding of opcode 1
  // and 4 units in that order.
  struct Case {
    std::endian order;
    std::array<uint8_t, 4> bytes;
  } cases[] = {{std::endian::little, {1, 0, 4, 0}}, {std::endian::big, {1, 0, 0, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order == std::endian::little ? "little-endian" : "big-endian");
    const bool native = c.order == std::endian::native;
    ClientPtr client;
    int fd = Connect(&client, native == (std::endian::native == std::endian::little) ? 'l' : 'B');
    ASSERT_EQ(client->swapped, !native);
    const std::array<uint8_t, 4> request = InitialConnectionRequest(c.order);
    EXPECT_EQ(request, c.bytes);
    ASSERT_TRUE(InsertFakeRequest(client, request.data(), static_cast<int>(request.size())));
    std::vector<uint8_t> prefix = Pattern(12, 13);
    ASSERT_TRUE(conn_test::WriteAll(fd, prefix.data(), prefix.size()));
    EXPECT_EQ(StandardReadRequestFromClient(client), 16);
    EXPECT_EQ(client->requestLength, 4u);
    EXPECT_EQ(client->requestBuffer[0], 1);
    EXPECT_EQ(std::memcmp(client->requestBuffer + 4, prefix.data(), prefix.size()), 0);
    close(fd);
  }
}

TEST_F(ConnIo, PeekNextRequest) {
  ClientPtr client;
  int fd = Connect(&client);
  std::vector<uint8_t> a = Request(1, 0, Pattern(4, 11));
  std::vector<uint8_t> b = Request(2, 0, Pattern(8, 12));
  std::vector<uint8_t> c = Request(3, 0, Pattern(8, 13));
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end() - 1);  // the last one incomplete
  ASSERT_TRUE(conn_test::WriteAll(fd, all.data(), all.size()));
  ASSERT_EQ(StandardReadRequestFromClient(client), 8);
  const uint8_t* next = PeekNextRequest(nullptr, client);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next[0], 2);
  EXPECT_EQ(PeekNextRequest(next, client), nullptr);
  close(fd);
}

TEST_F(ConnIo, SmallWritesArePaddedAndBuffered) {
  ClientPtr client;
  int fd = Connect(&client);
  ClientConnection* oc = client->connection;
  EXPECT_EQ(WriteToClient(client, 5, "abcde"), 5);
  ASSERT_NE(oc->output, nullptr);
  EXPECT_EQ(oc->output->count, 8);
  EXPECT_EQ(std::memcmp(oc->output->buf, "abcde\0\0\0", 8), 0);
  EXPECT_TRUE(FdSetHas(OutputPending, oc->fd));
  EXPECT_TRUE(NewOutputPending);
  EXPECT_EQ(WriteToClient(client, 0, "x"), 0);

  // A write that does not fit goes out with the buffered bytes at once.
  std::vector<uint8_t> big = Pattern(5000, 14);
  EXPECT_EQ(WriteToClient(client, static_cast<int>(big.size()), big.data()), 5000);
  EXPECT_EQ(oc->output, nullptr);
  EXPECT_FALSE(FdSetHas(OutputPending, oc->fd));
  std::vector<uint8_t> got(8 + 5000);
  ASSERT_TRUE(conn_test::ReadExactly(fd, got.data(), got.size()));
  EXPECT_EQ(std::memcmp(got.data(), "abcde\0\0\0", 8), 0);
  EXPECT_EQ(std::memcmp(got.data() + 8, big.data(), big.size()), 0);
  close(fd);
}

TEST_F(ConnIo, OutputWaitsWhileWholeRequestsAreBuffered) {
  ClientPtr client;
  int fd = Connect(&client);
  ClientConnection* oc = client->connection;
  std::vector<uint8_t> two = Request(1, 0, {});
  std::vector<uint8_t> second = Request(2, 0, {});
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_TRUE(conn_test::WriteAll(fd, two.data(), two.size()));
  ASSERT_EQ(StandardReadRequestFromClient(client), 4);
  ASSERT_TRUE(FdSetHas(ClientsWithInput, oc->fd));
  WriteToClient(client, 4, "repl");
  FlushAllOutput();
  EXPECT_EQ(oc->output->count, 4);  // kept for later
  EXPECT_TRUE(FdSetHas(OutputPending, oc->fd));
  EXPECT_TRUE(NewOutputPending);
  ASSERT_EQ(StandardReadRequestFromClient(client), 4);
  FlushAllOutput();
  EXPECT_EQ(oc->output, nullptr);
  char got[4];
  ASSERT_TRUE(conn_test::ReadExactly(fd, got, 4));
  close(fd);
}

// A client streaming requests has its replies kept until its buffered
// requests are done: the buffer takes its full size at once and is kept for
// the next turn, rather than grown by copying at every doubling and given
// back after every flush.
TEST_F(ConnIo, StreamingClientKeepsItsOutputBufferForItsNextTurn) {
  ClientPtr client;
  int fd = Connect(&client);
  ResetOsBuffers();
  std::vector<uint8_t> batch;
  for (int i = 0; i < 1500; i++) {
    std::vector<uint8_t> r = Request(static_cast<uint8_t>(1 + i % 100), 0, {});
    batch.insert(batch.end(), r.begin(), r.end());
  }
  ClientOutputBuffer* kept = nullptr;
  for (int turn = 0; turn < 2; turn++) {
    SCOPED_TRACE(turn);
    ASSERT_TRUE(conn_test::WriteAll(fd, batch.data(), batch.size()));
    Serve();
    std::vector<uint8_t> replies = ReceiveServing(fd, 1500 * sizeof(EchoReply));
    ASSERT_EQ(replies.size(), 1500 * sizeof(EchoReply));
    EXPECT_EQ(client->connection->output, nullptr);
    ASSERT_NE(FreeOutputs, nullptr);
    EXPECT_EQ(FreeOutputs->size, STREAMOUTSIZE);
    if (turn == 0) kept = FreeOutputs;
    EXPECT_EQ(FreeOutputs, kept);
  }
  close(fd);
}

TEST_F(ConnIo, PeerThatStopsReadingLosesNothing) {
  ClientPtr client;
  int fd = Connect(&client);
  ClientConnection* oc = client->connection;
  constexpr size_t kTotal = 6 << 20;
  std::vector<uint8_t> data = Pattern(kTotal, 15);
  // Replies in pieces of mixed sizes (whole units, so no padding), all
  // written in one request's turn.
  handler = [&](ClientPtr c, int) {
    const size_t sizes[] = {4, 12, 4096, 5000, 70000, 124, 8, 300000};
    size_t off = 0;
    for (int i = 0; off < kTotal; i++) {
      size_t n = std::min(sizes[i % 8], kTotal - off);
      EXPECT_EQ(WriteToClient(c, static_cast<int>(n), data.data() + off), static_cast<int>(n));
      off += n;
    }
  };
  SendServing(fd, Request(100, 0, {}));
  EXPECT_TRUE(FdSetHas(ClientsWriteBlocked, oc->fd));
  EXPECT_TRUE(AnyClientsWriteBlocked);
  EXPECT_TRUE(ClientAlive(client));

  std::vector<uint8_t> got = ReceiveServing(fd, kTotal);
  ASSERT_EQ(got.size(), kTotal);
  EXPECT_TRUE(got == data);
  EXPECT_FALSE(AnyClientsWriteBlocked);
  EXPECT_EQ(oc->output, nullptr);
  close(fd);
}

// A client that does not read is closed once its backlog passes the cap and
// it has taken nothing for the stall time, or at once when the backlog
// passes room for the largest reply on top of the cap.
TEST_F(ConnIo, PendingOutputIsCapped) {
  SetTimeSourceForTesting(FakeClock);
  fakeNow = 100;
  const std::vector<uint8_t> chunk(8 << 20, 16);
  const uint32_t stall = static_cast<uint32_t>(OutputStallTime);
  struct Case {
    const char* name;
    size_t chunks;  // 8 MiB writes while the client reads nothing
    // Clock time that passes before each further 32-byte write, and whether
    // that write closes the client.
    std::vector<std::pair<uint32_t, bool>> later;
  } cases[] = {
      {"past the cap", 10, {{stall - 1, false}, {1, true}}},
      {"under the cap", 7, {{10 * stall, false}}},
      {"past the hard limit", static_cast<size_t>(MAXPENDINGHARD / (8 << 20)) + 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientPtr client;
    int fd = Connect(&client);
    bool expectClosed = c.later.empty();
    size_t accepted = 0;
    int result = 0;
    handler = [&](ClientPtr cl, int) {
      for (size_t i = 0; i < c.chunks && result >= 0; i++) {
        result = WriteToClient(cl, static_cast<int>(chunk.size()), chunk.data());
        if (result >= 0) accepted++;
      }
      EXPECT_EQ(result == -1, expectClosed);
      for (const auto& [pause, closes] : c.later) {
        fakeNow += pause;
        EXPECT_EQ(WriteToClient(cl, 32, chunk.data()) == -1, closes) << "after " << pause << " ms more";
        expectClosed = closes;
      }
    };
    SendServing(fd, Request(101, 0, {}));
    EXPECT_EQ(conn_test::PeerClosed(fd, expectClosed ? 10000 : 50), expectClosed);
    if (c.later.empty()) {
      EXPECT_LE(accepted * chunk.size(), static_cast<size_t>(MAXPENDINGHARD));
    }
    close(fd);
    Serve();
  }
  SetTimeSourceForTesting(nullptr);
}

TEST_F(ConnIo, ClosedClientBuffersGoBackToEmptyFreeLists) {
  ClientPtr client;
  int fd = Connect(&client);
  ResetOsBuffers();
  ClientConnection* oc = client->connection;
  ASSERT_TRUE(InsertFakeRequest(client, "\x01\x00\x01\x00", 4));
  oc->output = AllocateOutputBuffer();
  oc->output->buf = static_cast<uint8_t*>(Xrealloc(oc->output->buf, 1 << 20));
  oc->output->size = 1 << 20;
  ClientOutputBuffer* out = oc->output;
  FreeOsBuffers(oc);
  EXPECT_EQ(FreeOutputs, out);
  EXPECT_EQ(FreeOutputs->size, 1 << 20);
  EXPECT_EQ(FreeOutputs->count, 0);
  EXPECT_NE(FreeInputs, nullptr);
  ResetOsBuffers();
  EXPECT_EQ(FreeOutputs, nullptr);
  EXPECT_EQ(FreeInputs, nullptr);
  close(fd);
}

TEST_F(ConnIo, WithoutSmartSchedulingTenRequestsMakeATurn) {
  bool saved = SmartScheduleDisable;
  SmartScheduleDisable = true;
  ClientPtr client;
  int fd = Connect(&client);
  std::vector<uint8_t> many;
  for (int i = 0; i < 12; i++) {
    std::vector<uint8_t> r = Request(static_cast<uint8_t>(i + 1), 0, {});
    many.insert(many.end(), r.begin(), r.end());
  }
  ASSERT_TRUE(conn_test::WriteAll(fd, many.data(), many.size()));
  timesThisConnection = 0;
  isItTimeToYield = false;
  for (int i = 0; i < 9; i++) {
    ASSERT_EQ(StandardReadRequestFromClient(client), 4);
    EXPECT_FALSE(isItTimeToYield) << i;
  }
  ASSERT_EQ(StandardReadRequestFromClient(client), 4);
  EXPECT_TRUE(isItTimeToYield);
  SmartScheduleDisable = saved;
  close(fd);
}

struct ReplyCall {
  int dataLenBytes;
  int bytesRemaining;
  bool startOfReply;
};
std::vector<ReplyCall> replyCalls;
void RecordReply(CallbackListPtr*, void*, void* callData) {
  auto* info = static_cast<ReplyInfoRec*>(callData);
  replyCalls.push_back({info->dataLenBytes, info->bytesRemaining, info->startOfReply});
}

TEST_F(ConnIo, ReplyCallbackFollowsRepliesAcrossWrites) {
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    ClientPtr client;
    int fd = Connect(&client, swapped ? 'B' : 'l');
    ASSERT_EQ(client->swapped, swapped);
    replyCalls.clear();
    ASSERT_TRUE(AddCallback(&ReplyCallback, RecordReply, nullptr));
    uint8_t reply[32] = {1};
    uint32_t units = swapped ? __builtin_bswap32(3u) : 3u;  // 12 more bytes
    std::memcpy(reply + 4, &units, 4);
    WriteToClient(client, 32, reply);
    WriteToClient(client, 5, "abcde");  // padded to 8
    WriteToClient(client, 4, "fghi");
    uint8_t error[32] = {0};
    WriteToClient(client, 32, error);  // not a reply: not reported
    std::vector<ReplyCall> expected = {{32, 12, true}, {8, 4, false}, {4, 0, false}};
    ASSERT_EQ(replyCalls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
      EXPECT_EQ(replyCalls[i].dataLenBytes, expected[i].dataLenBytes) << i;
      EXPECT_EQ(replyCalls[i].bytesRemaining, expected[i].bytesRemaining) << i;
      EXPECT_EQ(replyCalls[i].startOfReply, expected[i].startOfReply) << i;
    }
    DeleteCallbackList(&ReplyCallback);
    close(fd);
  }
}

TEST_F(ConnIo, BufferedRequestsAreServedWithoutWaiting) {
  // A client that already holds a whole request is returned at once, with
  // or without the smart scheduler, though its socket has nothing new.
  bool saved = SmartScheduleDisable;
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    SmartScheduleDisable = disabled;
    ClientPtr client;
    int fd = Connect(&client);
    std::vector<uint8_t> two = Request(1, 0, {});
    std::vector<uint8_t> second = Request(2, 0, {});
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(conn_test::WriteAll(fd, two.data(), two.size()));
    ASSERT_EQ(StandardReadRequestFromClient(client), 4);
    ASSERT_TRUE(FdSetHas(ClientsWithInput, client->connection->fd));
    int ready[MAXCLIENTS];
    ASSERT_EQ(WaitForSomething(ready), 1);
    EXPECT_EQ(ready[0], client->index);
    EXPECT_EQ(StandardReadRequestFromClient(client), 4);
    EXPECT_EQ(client->requestBuffer[0], 2);
    close(fd);
    Serve();
  }
  SmartScheduleDisable = saved;
}

}  // namespace
