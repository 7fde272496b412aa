// A proxy's connection owes what any client may owe: a proxy that stops
// reading while its queue passes the output cap is closed once it has taken
// nothing for the stall time, and its descriptor leaves every set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "core/conn_close_watch.h"
#include "extensions/lbx/lbxserve.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/output.h"
#include "os/waitfor.h"
#include "support/conn_harness.h"
#include "support/conn_server.h"

namespace {

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }

constexpr uint8_t kStartProxyOpcode = 200;

class LbxProxyCap : public conn_test::ConnServerTest {
 protected:
  void SetUp() override {
    ConnServerTest::SetUp();
    fakeNow = 5000;
    SetTimeSourceForTesting(FakeClock);
    LbxInstallConnectionHooks();
  }
  void TearDown() override {
    ConnServerTest::TearDown();
    SetTimeSourceForTesting(nullptr);
  }
};

TEST_F(LbxProxyCap, AProxyThatStopsReadingIsClosedLikeAnyClient) {
  ClientPtr p;
  const int fd = Connect(&p);
  conn_test::CloseWatch watch(p);
  const int desc = p->connection->fd;
  std::vector<uint8_t> backlog(60 << 20, 7);
  handler = [&](ClientPtr c, int) {
    if (c->requestBuffer[0] == kStartProxyOpcode)
      EXPECT_EQ(ProcLbxStartProxy(c), Success);
    else
      WriteToClient(c, static_cast<int>(backlog.size()), backlog.data());
  };
  // StartProxy with an empty option list: its reply, then a proxy.
  SendServing(fd, conn_test::Request(kStartProxyOpcode, 1, {0, 0, 0, 0}));
  std::vector<uint8_t> reply = ReceiveServing(fd, 32);
  ASSERT_EQ(reply.size(), 32u);
  EXPECT_EQ(reply[0], 1);
  ASSERT_NE(LbxClient(p), nullptr);

  // More than the socket holds, and the proxy reads nothing.
  SendServing(fd, conn_test::Request(1, 0, {}));
  Serve();
  ASSERT_TRUE(FdSetHas(ClientsWriteBlocked, desc));
  ASSERT_EQ(watch.closed, 0);

  fakeNow += static_cast<uint32_t>(OutputStallTime);
  std::vector<uint8_t> more(8 << 20, 9);
  EXPECT_EQ(WriteToClient(p, static_cast<int>(more.size()), more.data()), -1);
  for (const FdSet* set : {&AllSockets, &AllClients, &ClientsWithInput, &ClientsWriteBlocked})
    EXPECT_FALSE(FdSetHas(*set, desc));
  Serve();
  EXPECT_EQ(watch.closed, 1);
  EXPECT_TRUE(conn_test::PeerClosed(fd));
  close(fd);
}

// The same backlog is kept while the proxy reads, however slowly.
TEST_F(LbxProxyCap, AProxyThatReadsGetsItAll) {
  ClientPtr p;
  const int fd = Connect(&p);
  conn_test::CloseWatch watch(p);
  std::vector<uint8_t> backlog(4 << 20, 7);
  handler = [&](ClientPtr c, int) {
    if (c->requestBuffer[0] == kStartProxyOpcode)
      EXPECT_EQ(ProcLbxStartProxy(c), Success);
    else
      WriteToClient(c, static_cast<int>(backlog.size()), backlog.data());
  };
  SendServing(fd, conn_test::Request(kStartProxyOpcode, 1, {0, 0, 0, 0}));
  ASSERT_EQ(ReceiveServing(fd, 32).size(), 32u);
  SendServing(fd, conn_test::Request(1, 0, {}));
  std::vector<uint8_t> got = ReceiveServing(fd, backlog.size());
  ASSERT_EQ(got.size(), backlog.size());
  EXPECT_EQ(got, backlog);
  EXPECT_EQ(watch.closed, 0);
  close(fd);
  Serve();
}

}  // namespace
