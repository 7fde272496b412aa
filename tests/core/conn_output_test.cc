// Output to clients that read slowly, stop reading or leave while they owe
// output: a client that reads gets every byte of any reply, however large; a
// client that stops reading is closed; and a connection that fails leaves
// no descriptor behind in any set, while another client holds a server grab
// too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/conn_close_watch.h"
#include "dix/dispatch.h"
#include "os/connection.h"
#include "os/output.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "support/conn_harness.h"
#include "support/conn_server.h"

using conn_test::CloseWatch;
using conn_test::Pattern;
using conn_test::Request;

namespace {

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }

// A 32-byte answer that marks which client a reply went to.
void Answer(ClientPtr client) {
  uint8_t reply[32] = {1};
  reply[1] = static_cast<uint8_t>(client->index);
  WriteToClient(client, sizeof reply, reply);
}

class ConnOutput : public conn_test::ConnServerTest {
 protected:
  void SetUp() override {
    ConnServerTest::SetUp();
    fakeNow = 5000;
    SetTimeSourceForTesting(FakeClock);
  }
  void TearDown() override {
    ConnServerTest::TearDown();
    SetTimeSourceForTesting(nullptr);
  }

  // The descriptor sets that still name fd.
  static std::vector<std::string> SetsHolding(int fd) {
    const struct {
      const char* name;
      const FdSet* set;
    } sets[] = {{"AllSockets", &AllSockets},
                {"AllClients", &AllClients},
                {"ClientsWithInput", &ClientsWithInput},
                {"ClientsWriteBlocked", &ClientsWriteBlocked},
                {"OutputPending", &OutputPending},
                {"IgnoredClientsWithInput", &IgnoredClientsWithInput},
                {"GrabImperviousClients", &GrabImperviousClients},
                {"SavedAllSockets", &SavedAllSockets},
                {"SavedAllClients", &SavedAllClients},
                {"SavedClientsWithInput", &SavedClientsWithInput}};
    std::vector<std::string> holding;
    for (const auto& s : sets)
      if (FdSetHas(*s.set, fd)) holding.push_back(s.name);
    return holding;
  }

  void Send(int fd, uint8_t opcode) {
    std::vector<uint8_t> r = Request(opcode, 0, {});
    ASSERT_TRUE(conn_test::WriteAll(fd, r.data(), r.size()));
  }

  // Sends a request and reads the 32-byte answer, serving as needed.
  bool RoundTrip(int fd, ClientPtr client) {
    Send(fd, 1);
    std::vector<uint8_t> got = ReceiveServing(fd, 32);
    return got.size() == 32 && got[0] == 1 && got[1] == client->index;
  }

  // Reads the reply that the client was written, piece by piece with just
  // under the stall time between two reads, writing an event to it after
  // each piece as a server with other work does. Returns how many events it
  // wrote; the reply must come whole and unchanged.
  size_t ReadWhileEventsCome(int fd, ClientPtr client, const std::vector<uint8_t>& reply, size_t pieceBytes) {
    const uint32_t pause = static_cast<uint32_t>(OutputStallTime) - 1;
    size_t got = 0, events = 0;
    while (got < reply.size()) {
      fakeNow += pause;
      std::vector<uint8_t> piece = ReceiveServing(fd, std::min(pieceBytes, reply.size() - got));
      EXPECT_FALSE(piece.empty()) << "after " << got << " bytes";
      if (piece.empty()) break;
      EXPECT_TRUE(std::equal(piece.begin(), piece.end(), reply.begin() + static_cast<long>(got)))
          << "in the " << piece.size() << " bytes after " << got;
      got += piece.size();
      EXPECT_EQ(WriteToClient(client, 32, reply.data()), 32) << "after " << got << " bytes";
      events++;
    }
    return events;
  }
};

// A client that owes output (its socket is full) fails while another client
// holds the server grab: it left (the next write fails), or its backlog
// passed the cap after it had stopped reading. Its descriptor must leave
// every set at once, or select fails on it for ever and the server serves
// nobody; its record must be closed at the next wait even though the grab
// keeps it from being served; and after the grab new clients get in.
TEST_F(ConnOutput, ClientFailingDuringAGrabLeavesNothingBehind) {
  enum class How { PeerLeft, PassedTheCap };
  for (How how : {How::PeerLeft, How::PassedTheCap}) {
    SCOPED_TRACE(how == How::PeerLeft ? "peer left" : "passed the cap");
    ClientPtr g, h;
    int gfd = Connect(&g);
    int hfd = Connect(&h);
    const int hDesc = h->connection->fd;
    CloseWatch hWatch(h);

    // H asks for more than its socket holds and reads nothing.
    std::vector<uint8_t> backlog(60 << 20, 7);
    handler = [&](ClientPtr c, int) { WriteToClient(c, static_cast<int>(backlog.size()), backlog.data()); };
    Send(hfd, 1);
    Serve();
    ASSERT_TRUE(FdSetHas(ClientsWriteBlocked, hDesc));
    ASSERT_EQ(hWatch.closed, 0);
    // From now on every request gets a short answer (H's record may come
    // back at the same address for the next client).
    handler = [](ClientPtr c, int) { Answer(c); };

    OnlyListenToOneClient(g);
    // Output for H produced by the grabbing client's requests (events, say):
    // it fails.
    std::vector<uint8_t> more(8 << 20, 9);
    if (how == How::PeerLeft)
      close(hfd);
    else
      fakeNow += static_cast<uint32_t>(OutputStallTime);
    EXPECT_EQ(WriteToClient(h, static_cast<int>(more.size()), more.data()), -1);
    ASSERT_EQ(SetsHolding(hDesc), std::vector<std::string>{});

    // The grabbing client is served, and the failed one is closed by then.
    EXPECT_TRUE(RoundTrip(gfd, g));
    EXPECT_EQ(hWatch.closed, 1);

    ListenToAllClients();
    ClientPtr n;
    int nfd = Connect(&n);
    EXPECT_TRUE(RoundTrip(nfd, n));
    EXPECT_TRUE(RoundTrip(gfd, g));
    if (how == How::PassedTheCap) {
      EXPECT_TRUE(conn_test::PeerClosed(hfd));
    }
    close(nfd);
    close(gfd);
    if (how == How::PassedTheCap) close(hfd);
    Serve();
  }
}

// The cap is for clients that do not read: one that reads, however slowly,
// gets a reply larger than the cap whole.
TEST_F(ConnOutput, ReaderGetsAReplyLargerThanTheCap) {
  const size_t kReply = 72u << 20;
  const std::vector<uint8_t> reply = Pattern(kReply, 3);
  {
    ClientPtr client;
    int fd = Connect(&client);
    CloseWatch watch(client);
    handler = [&](ClientPtr c, int) {
      EXPECT_EQ(WriteToClient(c, static_cast<int>(reply.size()), reply.data()), static_cast<int>(reply.size()));
    };
    Send(fd, 1);
    Serve();
    ASSERT_EQ(watch.closed, 0);
    const size_t events = ReadWhileEventsCome(fd, client, reply, 4 << 20);
    EXPECT_EQ(ReceiveServing(fd, 32 * events).size(), 32 * events);
    EXPECT_EQ(watch.closed, 0);
    close(fd);
    Serve();
  }
}

// Past the hard limit in one reply: a reply larger than the bound, written
// onto a backlog within the cap, goes whole to a client that reads, with
// the events that follow it while it drains. The same write onto a backlog
// already past the cap is too much, however the client reads.
TEST_F(ConnOutput, OneReplyPastTheBoundGoesToAReaderOnlyOntoABacklogWithinTheCap) {
  const size_t kReply = static_cast<size_t>(MAXPENDINGHARD) + (8u << 20);
  const std::vector<uint8_t> reply = Pattern(kReply, 4);
  {
    ClientPtr client;
    int fd = Connect(&client);
    CloseWatch watch(client);
    handler = [&](ClientPtr c, int) {
      EXPECT_EQ(WriteToClient(c, static_cast<int>(reply.size()), reply.data()), static_cast<int>(reply.size()));
      EXPECT_EQ(WriteToClient(c, 32, reply.data()), 32) << "an event right behind it";
    };
    Send(fd, 1);
    Serve();
    ASSERT_EQ(watch.closed, 0);
    const size_t events = 1 + ReadWhileEventsCome(fd, client, reply, 8 << 20);
    EXPECT_EQ(ReceiveServing(fd, 32 * events).size(), 32 * events);
    EXPECT_EQ(watch.closed, 0);
    close(fd);
    Serve();
  }
  {
    ClientPtr client;
    int fd = Connect(&client);
    CloseWatch watch(client);
    const std::vector<uint8_t> chunk(8 << 20, 5);
    int last = 0;
    handler = [&](ClientPtr c, int) {
      for (int i = 0; i < 9; i++) ASSERT_EQ(WriteToClient(c, static_cast<int>(chunk.size()), chunk.data()), 8 << 20);
      last = WriteToClient(c, static_cast<int>(reply.size()), reply.data());
    };
    Send(fd, 1);
    Serve();
    EXPECT_EQ(last, -1);
    EXPECT_TRUE(conn_test::PeerClosed(fd));
    close(fd);
    Serve();
    EXPECT_EQ(watch.closed, 1);
  }
}

// Replies and events for a client whose socket is full, each fitting the
// pending buffer (so that it is only appended): once the client reads, they
// follow the backlog in order through the wait loop alone, with no request
// of the client's to prompt a flush.
TEST_F(ConnOutput, OutputAddedToABacklogFollowsItWhenTheClientReads) {
  ClientPtr client;
  int fd = Connect(&client);
  const std::vector<uint8_t> backlog = Pattern(4u << 20, 5);
  const std::vector<uint8_t> later = Pattern(32 * 64, 6);
  handler = [&](ClientPtr c, int) {
    EXPECT_EQ(WriteToClient(c, static_cast<int>(backlog.size()), backlog.data()), static_cast<int>(backlog.size()));
  };
  Send(fd, 1);
  Serve();
  ASSERT_TRUE(FdSetHas(ClientsWriteBlocked, client->connection->fd));
  for (size_t i = 0; i < later.size(); i += 32) ASSERT_EQ(WriteToClient(client, 32, later.data() + i), 32);
  std::vector<uint8_t> got = ReceiveServing(fd, backlog.size() + later.size());
  ASSERT_EQ(got.size(), backlog.size() + later.size());
  EXPECT_TRUE(std::equal(backlog.begin(), backlog.end(), got.begin()));
  EXPECT_TRUE(std::equal(later.begin(), later.end(), got.begin() + static_cast<long>(backlog.size())));
  EXPECT_EQ(client->connection->output, nullptr);
  close(fd);
  Serve();
}

// Mixed writes while the client reads odd amounts now and then: the bytes
// arrive whole and in order however the pending output was sent in pieces,
// moved up or grown meanwhile.
TEST_F(ConnOutput, PartialWritesKeepTheStreamInOrder) {
  ClientPtr client;
  int fd = Connect(&client);
  const size_t kTotal = 24u << 20;
  const std::vector<uint8_t> data = Pattern(kTotal, 11);
  std::vector<uint8_t> got;
  got.reserve(kTotal);
  std::vector<uint8_t> chunk(700000);
  handler = [&](ClientPtr c, int) {
    const size_t sizes[] = {32, 4, 3000, 65536, 12, 200000, 1024, 1500000, 8};
    const size_t reads[] = {0, 5000, 0, 0, 123457, 0, 4096, 700000, 1};
    size_t off = 0;
    for (int i = 0; off < kTotal; i++) {
      size_t n = std::min(sizes[i % 9], kTotal - off);
      ASSERT_EQ(WriteToClient(c, static_cast<int>(n), data.data() + off), static_cast<int>(n));
      off += n;
      if (size_t want = reads[(i * 7) % 9]) {
        ssize_t r = recv(fd, chunk.data(), want, MSG_DONTWAIT);
        if (r > 0) got.insert(got.end(), chunk.begin(), chunk.begin() + r);
        if (i % 3 == 0) FlushAllOutput();
      }
    }
  };
  Send(fd, 1);
  Serve();
  std::vector<uint8_t> rest = ReceiveServing(fd, kTotal - got.size());
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), kTotal);
  EXPECT_TRUE(got == data);
  EXPECT_EQ(client->connection->output, nullptr);
  close(fd);
}

}  // namespace
