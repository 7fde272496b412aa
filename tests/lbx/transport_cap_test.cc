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
#include "support/lbx_raw_proxy.h"

namespace {

// StartProxy's option list, padded, for output that reaches the proxy as
// written (the bytes these tests compare are no X messages).
std::vector<uint8_t> PlainOutputOptions() {
  std::vector<uint8_t> options = hwtest::LbxOptionList(hwtest::LbxPlainOutputOptions());
  options.resize((options.size() + 3) & ~size_t{3});
  return options;
}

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

  // Serves StartProxy as the extension does and answers any other request
  // with the backlog; sends StartProxy with the proxy's output left as
  // written and gives what came back within a reply's length.
  std::vector<uint8_t> StartProxyServingBacklog(int fd, const std::vector<uint8_t>& backlog) {
    handler = [&backlog](ClientPtr c, int) {
      if (c->requestBuffer[0] == kStartProxyOpcode)
        EXPECT_EQ(ProcLbxStartProxy(c), Success);
      else
        WriteToClient(c, static_cast<int>(backlog.size()), backlog.data());
    };
    SendServing(fd, conn_test::Request(kStartProxyOpcode, 1, PlainOutputOptions()));
    return ReceiveServing(fd, 32);
  }
};

TEST_F(LbxProxyCap, AProxyThatStopsReadingIsClosedLikeAnyClient) {
  ClientPtr p;
  const int fd = Connect(&p);
  conn_test::CloseWatch watch(p);
  const int desc = p->connection->fd;
  std::vector<uint8_t> backlog(60 << 20, 7);
  // StartProxy's reply, then a proxy.
  std::vector<uint8_t> reply = StartProxyServingBacklog(fd, backlog);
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
  ASSERT_EQ(StartProxyServingBacklog(fd, backlog).size(), 32u);
  SendServing(fd, conn_test::Request(1, 0, {}));
  std::vector<uint8_t> got = ReceiveServing(fd, backlog.size());
  ASSERT_EQ(got.size(), backlog.size());
  EXPECT_EQ(got, backlog);
  EXPECT_EQ(watch.closed, 0);
  close(fd);
  Serve();
}

}  // namespace
