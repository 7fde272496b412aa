// The wait loop over many connections: which clients a wake-up reports,
// descriptors that close or come back under another client, clients whose
// requests are already buffered, and turns shared between busy clients.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>
#include <unistd.h>

#include "os/connection.h"
#include "os/os.h"
#include "dix/dispatch.h"
#include "os/output.h"
#include "os/waitfor.h"
#include "support/conn_harness.h"
#include "support/conn_server.h"

using conn_test::EchoReply;
using conn_test::Request;

namespace {

class ConnManyClients : public conn_test::ConnServerTest {
 protected:
  // Counts the requests served per client slot; with yieldEach, every
  // request ends its client's turn, so the rest stays buffered.
  void CountRequests(bool yieldEach = false) {
    served.assign(MAXCLIENTS, 0);
    handler = [this, yieldEach](ClientPtr c, int) {
      served[c->index]++;
      if (yieldEach) isItTimeToYield = true;
    };
  }
  // count requests in one write.
  static void SendMany(int fd, int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; i++) {
      std::vector<uint8_t> r = Request(1, static_cast<uint8_t>(i), {});
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(conn_test::WriteAll(fd, bytes.data(), bytes.size()));
  }
  std::vector<int> served;
};

TEST_F(ConnManyClients, EveryOneOfManyClientsIsServed) {
  constexpr int kClients = 120;
  std::vector<ClientPtr> c(kClients);
  std::vector<int> fds(kClients);
  for (int i = 0; i < kClients; i++) fds[i] = Connect(&c[i]);
  // Each round, a different handful of clients sends: the ready list holds
  // exactly those, whatever else is connected.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    CountRequests();
    for (int i = round; i < kClients; i += 7) SendMany(fds[i], 1);
    Serve();
    for (int i = 0; i < kClients; i++) EXPECT_EQ(served[c[i]->index], (i - round) % 7 == 0 && i >= round ? 1 : 0) << i;
  }
  for (int fd : fds) close(fd);
}

TEST_F(ConnManyClients, ClientsThatCloseAmongReadyOnesGoAndTheOthersAreServed) {
  ClientPtr c[4];
  int fds[4];
  for (int i = 0; i < 4; i++) fds[i] = Connect(&c[i]);
  for (int fd : fds) SendMany(fd, 1);
  close(fds[1]);  // its request, then the end of its stream
  fds[1] = -1;
  // Serving c[3] closes c[2], which the same wake-up reported ready.
  CountRequests();
  auto count = handler;
  handler = [&](ClientPtr client, int bytes) {
    count(client, bytes);
    if (client == c[3] && ClientAlive(c[2])) CloseDownClient(c[2]);
  };
  Serve();
  EXPECT_FALSE(ClientAlive(c[1]));
  EXPECT_FALSE(ClientAlive(c[2]));
  ASSERT_TRUE(ClientAlive(c[0]));
  ASSERT_TRUE(ClientAlive(c[3]));
  EXPECT_EQ(served[c[0]->index], 1);
  EXPECT_EQ(served[c[3]->index], 1);
  // The survivors are still served afterwards.
  CountRequests();
  SendMany(fds[0], 1);
  SendMany(fds[3], 1);
  Serve();
  EXPECT_EQ(served[c[0]->index], 1);
  EXPECT_EQ(served[c[3]->index], 1);
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

TEST_F(ConnManyClients, ADescriptorNumberTakenByANewClientIsWatched) {
  // Closing and accepting in a row gives the new client the same number:
  // what the wait watched for the old one must not stand in for it.
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    ClientPtr old;
    int oldFd = Connect(&old);
    int number = old->connection->fd;
    CloseDownClient(old);
    close(oldFd);
    ClientPtr fresh;
    int fd = Connect(&fresh);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->connection->fd, number);
    CountRequests();
    SendMany(fd, 1);
    Serve();
    EXPECT_EQ(served[fresh->index], 1);
    close(fd);
  }
}

TEST_F(ConnManyClients, BufferedRequestsAreServedWithoutNewBytes) {
  ClientPtr client;
  int fd = Connect(&client);
  CountRequests(/*yieldEach=*/true);
  SendMany(fd, 5);
  // One read takes all five; each turn ends after one request, and the
  // others are served on later wake-ups though the socket stays empty.
  Serve();
  EXPECT_EQ(served[client->index], 5);
  EXPECT_FALSE(FdSetHas(ClientsWithInput, client->connection->fd));
  // A request sent later is still read.
  SendMany(fd, 1);
  Serve();
  EXPECT_EQ(served[client->index], 6);
  close(fd);
}

TEST_F(ConnManyClients, TwoBusyClientsBothMakeProgress) {
  ClientPtr a, b;
  int fdA = Connect(&a);
  int fdB = Connect(&b);
  CountRequests(/*yieldEach=*/true);
  SendMany(fdA, 30);
  SendMany(fdB, 30);
  // The dispatcher's way: one client per wake-up, picked by the scheduler.
  int ready[MAXCLIENTS];
  for (int turn = 0; turn < 20; turn++) {
    int n = WaitForSomething(ready);
    ASSERT_GT(n, 0) << turn;
    int slot = SmartScheduleClient(ready, n);
    ClientPtr client = clients[slot];
    isItTimeToYield = false;
    int bytes = client->readRequest(client);
    ASSERT_GT(bytes, 0);
    client->sequence++;
    handler(client, bytes);
  }
  EXPECT_GE(served[a->index], 5);
  EXPECT_GE(served[b->index], 5);
  EXPECT_EQ(served[a->index] + served[b->index], 20);
  close(fdA);
  close(fdB);
}

}  // namespace

namespace {

int flushes;
int CountingFlush(ClientPtr client, ClientConnection* oc, const void* extra, int extraCount) {
  flushes++;
  return StandardFlushClient(client, oc, extra, extraCount);
}

// A client streaming requests gets its replies in few large writes rather
// than one per 4 KiB, and every reply arrives, in order.
TEST_F(ConnManyClients, StreamedRepliesGoOutInOneWrite) {
  ClientPtr client;
  int fd = Connect(&client);
  client->connection->Flush = CountingFlush;
  constexpr int kRequests = 400;  // 1600 bytes in, 12800 bytes out
  flushes = 0;
  SendMany(fd, kRequests);
  std::vector<uint8_t> replies = ReceiveServing(fd, kRequests * sizeof(EchoReply));
  ASSERT_EQ(replies.size(), kRequests * sizeof(EchoReply));
  for (int i = 0; i < kRequests; i++) {
    EchoReply rep;
    std::memcpy(&rep, &replies[i * sizeof rep], sizeof rep);
    ASSERT_EQ(rep.dataByte, static_cast<uint8_t>(i)) << i;
  }
  EXPECT_EQ(flushes, 1);
  close(fd);
}

// A stop asked for while the wait sleeps (a signal taken just after the
// loop last looked, or on another thread of the process) ends the wait at
// once rather than at its next timer, which may be minutes away.
TEST_F(ConnManyClients, AStopAskedWhileTheWaitSleepsEndsIt) {
  std::atomic<bool> returned{false}, nudged{false};
  std::thread stopper([&] {
    usleep(50000);
    GiveUp(SIGTERM);
    // Should the wait sleep on regardless, a new connection ends it, so
    // that the test fails rather than hangs.
    for (int i = 0; i < 500 && !returned; i++) usleep(10000);
    if (!returned) {
      nudged = true;
      int fd = conn_test::ConnectUnix(socketPath);
      usleep(100000);
      if (fd >= 0) close(fd);
    }
  });
  int ready[MAXCLIENTS];
  const int n = WaitForSomething(ready);  // not polling: it sleeps
  returned = true;
  stopper.join();
  EXPECT_FALSE(nudged) << "the wait slept through the stop";
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(dispatchException & DE_TERMINATE);
}

}  // namespace
