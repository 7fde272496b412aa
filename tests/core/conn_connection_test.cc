// Client connections: listening, accepting, refusing, time-outs, grabs,
// ignoring and sleeping clients, over real sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/connection.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "os/input.h"
#include "os/output.h"
#include "os/os.h"
#include "os/transport.h"
#include "os/waitfor.h"
#include "core/conn_close_watch.h"
#include "support/conn_harness.h"
#include "support/conn_server.h"

using conn_test::CloseWatch;
using conn_test::Request;

namespace {

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }

class ConnConnection : public conn_test::ConnServerTest {
 protected:
  void TearDown() override {
    ConnServerTest::TearDown();
    SetTimeSourceForTesting(nullptr);
  }
  // Counts the requests served per client slot.
  void CountRequests() {
    served.assign(MAXCLIENTS, 0);
    handler = [this](ClientPtr c, int) { served[c->index]++; };
  }
  void Send(int fd, uint8_t opcode) {
    std::vector<uint8_t> r = Request(opcode, 0, {});
    ASSERT_TRUE(conn_test::WriteAll(fd, r.data(), r.size()));
  }
  std::vector<int> served;
};

TEST_F(ConnConnection, ListenerSocketIsPrivate) {
  struct stat st;
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(ListenTransCount, 1);
  EXPECT_TRUE(FdSetHas(WellKnownConnections, ListenTransFds[0]));
  EXPECT_TRUE(FdSetHas(AllSockets, ListenTransFds[0]));
}

TEST_F(ConnConnection, RefusalWhenNoClientSlotIsLeft) {
  const char reason[] = "Maximum number of clients reached";
  struct Case {
    char byteOrder;
    std::vector<uint8_t> prefix;
  } cases[] = {
      {'B', {0, 33, 0, 11, 0, 0, 0, 9}},
      {'l', {0, 33, 11, 0, 0, 0, 9, 0}},
  };
  // Every client slot taken, by connections without a socket (the way a
  // proxy hands clients in), so that descriptors stay within the limit.
  std::vector<ClientPtr> fillers;
  while (ClientPtr c = AllocNewConnection(nullptr, -1, 0, StandardFlushClient, CloseDownFileDescriptor, nullptr))
    fillers.push_back(c);
  ASSERT_EQ(fillers.size(), static_cast<size_t>(MAXCLIENTS - 1));
  ASSERT_EQ(currentMaxClients, MAXCLIENTS);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.byteOrder);
    int fd = conn_test::ConnectUnix(socketPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, &c.byteOrder, 1), 1);
    Serve();
    std::vector<uint8_t> expected = c.prefix;
    expected.insert(expected.end(), reason, reason + 33);
    expected.insert(expected.end(), 3, 0);
    std::vector<uint8_t> got(expected.size());
    ASSERT_TRUE(conn_test::ReadExactly(fd, got.data(), got.size()));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(conn_test::PeerClosed(fd));
    close(fd);
  }
  // Anything but a byte-order byte is closed without a word.
  int fd = conn_test::ConnectUnix(socketPath);
  ASSERT_EQ(write(fd, "x", 1), 1);
  Serve();
  EXPECT_TRUE(conn_test::PeerClosed(fd));
  close(fd);
  // The refused connections left no client behind.
  EXPECT_EQ(currentMaxClients, MAXCLIENTS);
  for (int i = 1; i < MAXCLIENTS; i++) EXPECT_EQ(clients[i], fillers[i - 1]) << i;
  for (ClientPtr c : fillers) CloseDownClient(c);
  EXPECT_EQ(currentMaxClients, 1);
}

TEST_F(ConnConnection, DescriptorsOutsideTheLimitAreRefused) {
  TransportConnection dummy{};
  for (int fd : {lastfdesc, 1023, 1024, 5000, -1}) {
    EXPECT_EQ(AllocNewConnection(&dummy, fd, 0, StandardFlushClient, CloseDownFileDescriptor, nullptr), nullptr)
        << fd;
  }
  EXPECT_EQ(currentMaxClients, 1);
  FdSet set;
  FdSetClear(set);
  FdSetAdd(set, 1024);
  FdSetAdd(set, -1);
  EXPECT_FALSE(FdSetHas(set, 1024));
  for (uint32_t w : set.word) EXPECT_EQ(w, 0u);
  testing::internal::CaptureStderr();
  AddEnabledDevice(4096);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "AddEnabledDevice: descriptor 4096 is beyond the descriptor sets; not watched\n");
}

TEST_F(ConnConnection, SetUpTimeOutClosesOnTheNextConnection) {
  SetTimeSourceForTesting(FakeClock);
  fakeNow = 0xFFFFF000u;  // the time-out is measured across the clock's wrap
  ClientPtr idle;
  int idleFd = ConnectOnly(&idle);
  ASSERT_EQ(idle->connection->conn_time, fakeNow);
  CloseWatch idleWatch(idle);

  fakeNow += static_cast<uint32_t>(TimeOutValue) - 1;
  ClientPtr second;
  int secondFd = ConnectOnly(&second);
  EXPECT_EQ(idleWatch.closed, 0);
  EXPECT_TRUE(ClientAlive(idle));

  // Authorized clients no longer time out.
  EXPECT_EQ(ClientAuthorized(second, 0, "", 0, ""), nullptr);
  EXPECT_EQ(second->connection->conn_time, 0u);
  EXPECT_EQ(AuthorizationIDOfClient(second), 0u);

  fakeNow += 1;
  ClientPtr third;
  int thirdFd = ConnectOnly(&third);
  EXPECT_EQ(idleWatch.closed, 1);
  EXPECT_TRUE(conn_test::PeerClosed(idleFd));
  EXPECT_TRUE(ClientAlive(second));
  EXPECT_TRUE(ClientAlive(third));

  // Without new connections a client that never finishes set-up stays.
  fakeNow += 10 * static_cast<uint32_t>(TimeOutValue);
  Send(thirdFd, 1);
  Serve();
  EXPECT_TRUE(ClientAlive(third));
  EXPECT_EQ(third->state, ClientStateInitial);
  close(idleFd);
  close(secondFd);
  close(thirdFd);
}

TEST_F(ConnConnection, IgnoredClientWithABufferedRequestIsReadyAgainWhenAttended) {
  ClientPtr client;
  int fd = Connect(&client);
  CountRequests();
  int cfd = client->connection->fd;
  Send(fd, 1);
  Send(fd, 2);
  ASSERT_EQ(StandardReadRequestFromClient(client), 4);
  ASSERT_TRUE(FdSetHas(ClientsWithInput, cfd));

  IgnoreClient(client);
  EXPECT_TRUE(isItTimeToYield);
  EXPECT_FALSE(FdSetHas(ClientsWithInput, cfd));
  EXPECT_FALSE(FdSetHas(AllClients, cfd));
  EXPECT_FALSE(FdSetHas(AllSockets, cfd));
  Send(fd, 3);
  Serve();
  EXPECT_EQ(served[client->index], 0);

  AttendClient(client);
  EXPECT_TRUE(FdSetHas(ClientsWithInput, cfd));
  Serve();
  EXPECT_EQ(served[client->index], 2);
  close(fd);
}

TEST_F(ConnConnection, ServerGrabServesOnlyTheGrabber) {
  ClientPtr a, b;
  int fdA = Connect(&a);
  int fdB = Connect(&b);
  CountRequests();
  OnlyListenToOneClient(a);
  EXPECT_EQ(GrabInProgress, a->index);
  Send(fdB, 1);
  Send(fdA, 2);
  Serve();
  EXPECT_EQ(served[a->index], 1);
  EXPECT_EQ(served[b->index], 0);
  ListenToAllClients();
  EXPECT_EQ(GrabInProgress, 0);
  Serve();
  EXPECT_EQ(served[b->index], 1);
  close(fdA);
  close(fdB);
}

TEST_F(ConnConnection, ClientIgnoredDuringAGrabIsReadAfterUngrabAndAttend) {
  ClientPtr a, b;
  int fdA = Connect(&a);
  int fdB = Connect(&b);
  CountRequests();
  OnlyListenToOneClient(a);
  IgnoreClient(b);
  Send(fdB, 1);
  ListenToAllClients();
  Serve();
  EXPECT_EQ(served[b->index], 0);
  AttendClient(b);
  Serve();
  EXPECT_EQ(served[b->index], 1);
  close(fdA);
  close(fdB);
}

std::vector<std::pair<ClientPtr, int>> grabCalls;
void RecordGrab(CallbackListPtr*, void*, void* callData) {
  auto* info = static_cast<ServerGrabInfoRec*>(callData);
  grabCalls.emplace_back(info->client, info->grabstate);
}

TEST_F(ConnConnection, ImperviousClientKeepsRunningDuringAGrab) {
  ClientPtr a, b;
  int fdA = Connect(&a);
  int fdB = Connect(&b);
  CountRequests();
  grabCalls.clear();
  ASSERT_TRUE(AddCallback(&ServerGrabCallback, RecordGrab, nullptr));

  MakeClientGrabImpervious(b);
  OnlyListenToOneClient(a);
  Send(fdB, 1);
  Serve();
  EXPECT_EQ(served[b->index], 1);

  MakeClientGrabPervious(b);
  EXPECT_TRUE(isItTimeToYield);
  Send(fdB, 2);
  Serve();
  EXPECT_EQ(served[b->index], 1);
  ListenToAllClients();
  Serve();
  EXPECT_EQ(served[b->index], 2);

  std::vector<std::pair<ClientPtr, int>> expected = {{b, CLIENT_IMPERVIOUS}, {b, CLIENT_PERVIOUS}};
  EXPECT_EQ(grabCalls, expected);
  DeleteCallbackList(&ServerGrabCallback);
  close(fdA);
  close(fdB);
}

TEST_F(ConnConnection, ClientsMadeDuringAGrabWaitForTheUngrab) {
  ClientPtr a;
  int fdA = Connect(&a);
  CountRequests();
  OnlyListenToOneClient(a);
  ClientPtr late;
  int fdLate = ConnectOnly(&late);
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(FdSetHas(SavedAllClients, late->connection->fd));
  EXPECT_FALSE(FdSetHas(AllClients, late->connection->fd));
  // Set-up and a request wait for the ungrab alike.
  std::vector<uint8_t> prefix = Prefix();
  ASSERT_TRUE(conn_test::WriteAll(fdLate, prefix.data(), prefix.size()));
  Send(fdLate, 1);
  Serve();
  EXPECT_EQ(late->state, ClientStateInitial);
  EXPECT_EQ(served[late->index], 0);
  ListenToAllClients();
  Serve();
  EXPECT_EQ(late->state, ClientStateRunning);
  EXPECT_EQ(served[late->index], 1);
  EXPECT_TRUE(ReadSetUpReply(fdLate));
  close(fdA);
  close(fdLate);
}

TEST_F(ConnConnection, ResetRebuildsADeletedListener) {
  int oldFd = ListenTransFds[0];
  ASSERT_EQ(unlink(socketPath.c_str()), 0);
  ResetWellKnownSockets();
  ASSERT_EQ(ListenTransCount, 1);
  int newFd = ListenTransFds[0];
  EXPECT_TRUE(FdSetHas(WellKnownConnections, newFd));
  EXPECT_TRUE(FdSetHas(AllSockets, newFd));
  if (newFd != oldFd) {
    EXPECT_FALSE(FdSetHas(WellKnownConnections, oldFd));
  }
  ClientPtr client;
  int fd = Connect(&client);
  EXPECT_NE(client, nullptr);
  close(fd);
}

TEST_F(ConnConnection, ReadyListHoldsTheHighestPriorityInDescriptorOrder) {
  ClientPtr c[3];
  int fds[3];
  for (int i = 0; i < 3; i++) fds[i] = Connect(&c[i]);
  c[0]->priority = 0;
  c[1]->priority = 5;
  c[2]->priority = 5;
  for (int fd : fds) Send(fd, 1);
  int ready[MAXCLIENTS];
  int n = WaitForSomething(ready);
  ASSERT_EQ(n, 2);
  std::vector<std::pair<int, int>> byFd = {{c[1]->connection->fd, c[1]->index}, {c[2]->connection->fd, c[2]->index}};
  std::sort(byFd.begin(), byFd.end());
  EXPECT_EQ(ready[0], byFd[0].second);
  EXPECT_EQ(ready[1], byFd[1].second);
  for (int fd : fds) close(fd);
}

std::vector<int> wakeResults;
void RecordWakeup(void*, int result, void*) { wakeResults.push_back(result); }
void NoBlock(void*, void*, void*) {}

TEST_F(ConnConnection, PendingExceptionSkipsTheWait) {
  wakeResults.clear();
  ASSERT_TRUE(RegisterBlockAndWakeupHandlers(NoBlock, RecordWakeup, nullptr));
  dispatchException = DE_RESET;
  int ready[MAXCLIENTS];
  EXPECT_EQ(WaitForSomething(ready), 0);
  EXPECT_EQ(wakeResults, std::vector<int>{-1});
  dispatchException = 0;
}

TEST_F(ConnConnection, DeviceInputAloneReturnsZero) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  AddEnabledDevice(pipeFds[0]);
  EXPECT_TRUE(FdSetHas(AllSockets, pipeFds[0]));
  ASSERT_EQ(write(pipeFds[1], "e", 1), 1);
  int ready[MAXCLIENTS];
  EXPECT_EQ(WaitForSomething(ready), 0);
  RemoveEnabledDevice(pipeFds[0]);
  EXPECT_FALSE(FdSetHas(AllSockets, pipeFds[0]));
  EXPECT_FALSE(FdSetHas(EnabledDevices, pipeFds[0]));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(ConnConnection, BadDescriptorsAreFoundAndClosed) {
  ClientPtr client;
  int fd = Connect(&client);
  ClientPtr other;
  int otherFd = Connect(&other);
  close(client->connection->fd);  // behind the server's back
  Serve();
  EXPECT_FALSE(ClientAlive(client));
  EXPECT_TRUE(ClientAlive(other));
  close(fd);
  close(otherFd);
}

// A descriptor that is no longer open makes select fail for every set it is
// in. Wherever it sits (a write-blocked client set aside by another client's
// grab, an input device), the wait must find it, drop it and go on, not
// fail again and again.
TEST_F(ConnConnection, DescriptorsClosedBehindTheServersBackNeverStallTheWait) {
  // A client that owes output and is locked out by a grab.
  ClientPtr holder, blocked;
  int holderFd = Connect(&holder);
  int blockedFd = Connect(&blocked);
  const auto echo = handler;
  std::vector<uint8_t> backlog(4 << 20, 1);
  handler = [&](ClientPtr c, int) { WriteToClient(c, static_cast<int>(backlog.size()), backlog.data()); };
  Send(blockedFd, 1);
  Serve();
  handler = echo;
  ASSERT_TRUE(FdSetHas(ClientsWriteBlocked, blocked->connection->fd));
  OnlyListenToOneClient(holder);
  CloseWatch watch(blocked);
  close(blocked->connection->fd);
  Serve();
  EXPECT_EQ(watch.closed, 1);
  Send(holderFd, 7);
  std::vector<uint8_t> reply = ReceiveServing(holderFd, 32);
  ASSERT_EQ(reply.size(), 32u);
  EXPECT_EQ(reply[1], 7);
  ListenToAllClients();

  // An input device. (Capturing opens a descriptor of its own: first, so
  // that it cannot take the number closed below.)
  testing::internal::CaptureStderr();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  AddEnabledDevice(pipeFds[0]);
  close(pipeFds[0]);
  Serve();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("descriptor " + std::to_string(pipeFds[0]) + " is not open"));
  EXPECT_FALSE(FdSetHas(EnabledDevices, pipeFds[0]));
  EXPECT_FALSE(FdSetHas(AllSockets, pipeFds[0]));
  EXPECT_TRUE(ClientAlive(holder));
  close(pipeFds[1]);
  close(holderFd);
  close(blockedFd);
}

int wakeCalls;
bool WakeSleeper(ClientPtr client, void* closure) {
  wakeCalls++;
  EXPECT_EQ(closure, &wakeCalls);
  ClientWakeup(client);
  return true;
}

TEST_F(ConnConnection, SleepingClientIsIgnoredUntilSignalled) {
  ClientPtr client;
  int fd = Connect(&client);
  CountRequests();
  wakeCalls = 0;
  Send(fd, 1);
  Serve();
  ASSERT_EQ(served[client->index], 1);

  ASSERT_TRUE(ClientSleep(client, WakeSleeper, &wakeCalls));
  EXPECT_TRUE(ClientIsAsleep(client));
  Send(fd, 2);
  Serve();
  EXPECT_EQ(served[client->index], 1);

  EXPECT_TRUE(ClientSignal(client));
  Serve();  // the work queue runs the procedure, which wakes the client
  EXPECT_EQ(wakeCalls, 1);
  EXPECT_FALSE(ClientIsAsleep(client));
  EXPECT_EQ(served[client->index], 2);
  EXPECT_FALSE(ClientSignal(client));
  close(fd);
}

TEST_F(ConnConnection, PeerHangUpClosesTheClient) {
  ClientPtr client;
  int fd = Connect(&client);
  close(fd);
  Serve();
  EXPECT_FALSE(ClientAlive(client));
  EXPECT_EQ(currentMaxClients, 1);
}

TEST_F(ConnConnection, ConnectionOnATooHighDescriptorIsRefused) {
  // Every descriptor above the standard ones counts as too high.
  int savedLast = lastfdesc;
  lastfdesc = 3;
  int fd = conn_test::ConnectUnix(socketPath);
  ASSERT_EQ(write(fd, "l", 1), 1);
  Serve();
  lastfdesc = savedLast;
  uint8_t prefix[8];
  ASSERT_TRUE(conn_test::ReadExactly(fd, prefix, sizeof prefix));
  EXPECT_EQ(prefix[0], 0);
  EXPECT_EQ(prefix[1], 33);
  EXPECT_TRUE(conn_test::PeerClosed(fd));
  EXPECT_EQ(currentMaxClients, 1);
  close(fd);
}

// Start-up with the socket directory in someone else's hands fails with a
// message that says why.
TEST(ConnStartUp, UnsafeSocketDirectoryStopsTheServer) {
  conn_test::TempDir tmp;
  std::string dir = tmp.path() + "/sockets";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  EXPECT_EXIT(
      {
        TransUnixSocketDir = dir.c_str();
        InitConnectionLimits();
        display = const_cast<char*>("3");
        CreateWellKnownSockets();
      },
      testing::ExitedWithCode(1),
      "is owned by user 65534, not by root or by this server's user; refusing to use it.*"
      "Cannot establish any listening sockets - Make sure an X server isn't already running");
}

// A parent that starts the server with SIGUSR1 ignored gets SIGUSR1 once
// the server listens; any other parent gets nothing.
TEST(ConnStartUp, SmartParentGetsTheReadySignal) {
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored);
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &old), 0);
    int displayNumber = conn_test::UniqueDisplay(ignored ? 1 : 2);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGUSR1, ignored ? SIG_IGN : SIG_DFL);
      std::string text = std::to_string(displayNumber);
      display = text.data();
      InitConnectionLimits();
      CreateWellKnownSockets();
      bool smart = RunFromSmartParent;
      CloseWellKnownConnections();
      _exit(smart == ignored ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGUSR1) == 1, ignored);
    if (sigismember(&pending, SIGUSR1) == 1) {
      int sig;
      sigwait(&usr1, &sig);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
}

}  // namespace
