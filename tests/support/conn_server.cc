#include "support/conn_server.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "os/auth.h"
#include "os/connection.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "os/input.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "os/transport.h"
#include "os/waitfor.h"
#include "support/conn_harness.h"

namespace conn_test {

namespace {

// While polling, the wait loop must not block: the block handler asks for a
// zero time-out, and a wait that finds nothing to do ends the call through
// an extra exception bit that Serve clears again.
constexpr int kIdleBit = 8;
bool pollMode;
bool wentIdle;

void PollBlock(void*, void* timeout, void*) {
  if (pollMode) AdjustWaitForDelay(timeout, 0);
}

void PollWakeup(void*, int result, void*) {
  if (pollMode && result == 0 && !FdSetAny(ClientsWithInput)) {
    wentIdle = true;
    dispatchException |= kIdleBit;
  }
}

void NoteNewClient(CallbackListPtr*, void* data, void* callData) {
  ClientPtr client = static_cast<ClientStateInfo*>(callData)->client;
  auto* found = static_cast<ClientPtr*>(data);
  if (client->state == ClientStateInitial) {
    *found = client;
  } else if (client->state == ClientStateGone && *found == client) {
    *found = nullptr;
  }
}

void Echo(ClientPtr client, int bytes) {
  EchoReply rep{};
  rep.type = 1;
  rep.opcode = client->requestBuffer[0];
  rep.sequence = static_cast<uint16_t>(client->sequence);
  rep.requestLength = client->requestLength;
  rep.bytes = static_cast<uint32_t>(bytes);
  rep.checksum = Checksum(client->requestBuffer, 4ull * client->requestLength);
  rep.dataByte = client->requestBuffer[1];
  WriteToClient(client, sizeof rep, &rep);
}

void ServeClient(int slot, const std::function<void(ClientPtr, int)>& handler) {
  ClientPtr client = clients[slot];
  if (!client) return;
  isItTimeToYield = false;
  // The dispatcher's reader, so that its read-ahead is what the tests see.
  RequestReader reader(client);
  while (!isItTimeToYield) {
    int bytes = reader.Read(client);
    if (bytes < 0) {
      CloseDownClient(client);
      break;
    }
    if (bytes == 0) break;
    client->sequence++;
    if (client->requestVector == InitialVector) {
      // Connection set-up runs the server's own procedures; anything but
      // the two set-up requests closes the client.
      const uint8_t major = client->requestBuffer[0];
      if (major >= InitialVectorSize || !InitialVector[major])
        MarkClientException(client);
      else
        InitialVector[major](client);
    } else {
      handler(client, bytes);
    }
    if (client->closeException) {
      CloseDownClient(client);
      break;
    }
  }
  FlushAllOutput();
}

}  // namespace

std::vector<uint8_t> Request(uint8_t opcode, uint8_t data, const std::vector<uint8_t>& body, bool big,
                             bool bigEndian) {
  std::vector<uint8_t> out = {opcode, data, 0, 0};
  size_t headerBytes = big ? 8 : 4;
  uint64_t units = (headerBytes + body.size() + 3) / 4;
  auto put = [&](size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
      int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      out[at + i] = static_cast<uint8_t>(value >> shift);
    }
  };
  if (big) {
    out.resize(8);
    put(4, units, 4);
  } else {
    put(2, units, 2);
  }
  out.insert(out.end(), body.begin(), body.end());
  out.resize(units * 4, 0);
  return out;
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

uint32_t Checksum(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

void ConnServerTest::SetUp() {
  InitConnectionLimits();
  displayNumber = UniqueDisplay();
  displayText = std::to_string(displayNumber);
  display = displayText.data();
  socketPath = SocketPath(displayNumber);
  // Each test starts a fresh server: no authority file, which lets local
  // clients in once it has been looked for.
  InitAuthorization(nullptr);
  ResetAuthorization();
  CreateWellKnownSockets();

  // What the server sets up before its request loop, without screens: the
  // server client and its resources, the client private slots and the
  // connection block.
  for (int i = 1; i < MAXCLIENTS; i++) clients[i] = nullptr;
  serverClient = static_cast<ClientPtr>(Xalloc(sizeof(ClientRecord)));
  ASSERT_NE(serverClient, nullptr);
  InitClient(serverClient, 0, nullptr);
  clients[0] = serverClient;
  currentMaxClients = 1;
  nextFreeClientID = 1;
  nClients = 0;
  ASSERT_TRUE(InitClientResources(serverClient));
  ResetClientPrivates();
  ASSERT_TRUE(InitClientPrivates(serverClient));
  screenInfo.numScreens = 0;
  ASSERT_TRUE(CreateConnectionBlock());
  // The last client leaving does not reset this server: there is no
  // generation loop around it.
  savedExceptionAtReset = dispatchExceptionAtReset;
  dispatchExceptionAtReset = 0;
  ASSERT_TRUE(RegisterBlockAndWakeupHandlers(PollBlock, PollWakeup, nullptr));
  handler = Echo;
}

void ConnServerTest::TearDown() {
  for (int i = 1; i < MAXCLIENTS; i++)
    if (clients[i]) CloseDownClient(clients[i]);
  if (serverClient) {
    FreeAllResources();
    Xfree(serverClient->privates);
    Xfree(serverClient);
    serverClient = nullptr;
  }
  clients[0] = nullptr;
  Xfree(ConnectionInfo);
  ConnectionInfo = nullptr;
  dispatchExceptionAtReset = savedExceptionAtReset;
  nClients = 0;
  nextFreeClientID = 1;
  CloseWellKnownConnections();
  for (FdSet* set : {&AllSockets, &AllClients, &WellKnownConnections, &EnabledDevices, &ClientsWithInput,
                     &LastSelectMask, &ClientsWriteBlocked, &OutputPending, &IgnoredClientsWithInput,
                     &GrabImperviousClients, &SavedAllSockets, &SavedAllClients, &SavedClientsWithInput})
    FdSetClear(*set);
  ProcessWorkQueue();  // drops a pending accept
  ResetOsBuffers();
  TimerInit();
  InitBlockAndWakeupHandlers();
  AnyClientsWriteBlocked = false;
  NewOutputPending = false;
  CriticalOutputPending = false;
  GrabInProgress = 0;
  dispatchException = 0;
  isItTimeToYield = 0;
  display = nullptr;
}

void ConnServerTest::Serve() {
  int ready[MAXCLIENTS];
  for (;;) {
    wentIdle = false;
    pollMode = true;
    int n = WaitForSomething(ready);
    pollMode = false;
    if (wentIdle) {
      dispatchException &= ~kIdleBit;
      idlePolls++;
      return;
    }
    for (int i = n - 1; i >= 0; i--) ServeClient(ready[i], handler);
  }
}

int ConnServerTest::ConnectOnly(ClientPtr* client) {
  // The new client is announced to the client-state callbacks, still in its
  // initial state; it may take the slot of a client closed meanwhile.
  ClientPtr found = nullptr;
  EXPECT_TRUE(AddCallback(&ClientStateCallback, NoteNewClient, &found));
  int fd = ConnectUnix(socketPath);
  EXPECT_GE(fd, 0);
  Serve();
  DeleteCallback(&ClientStateCallback, NoteNewClient, &found);
  EXPECT_NE(found, nullptr);
  if (client) *client = found;
  return fd;
}

int ConnServerTest::Connect(ClientPtr* client, char byteOrder) {
  ClientPtr found = nullptr;
  int fd = ConnectOnly(&found);
  if (client) *client = found;
  if (!found) return fd;
  std::vector<uint8_t> prefix = Prefix(byteOrder);
  EXPECT_TRUE(WriteAll(fd, prefix.data(), prefix.size()));
  Serve();
  EXPECT_TRUE(ReadSetUpReply(fd, byteOrder));
  EXPECT_TRUE(ClientAlive(found));
  EXPECT_EQ(found->state, ClientStateRunning);
  return fd;
}

std::vector<uint8_t> ConnServerTest::Prefix(char byteOrder) {
  // Protocol version 11.0 in the client's byte order, no authorization.
  if (byteOrder == 'B') return {'B', 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0};
  return {static_cast<uint8_t>(byteOrder), 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

bool ConnServerTest::ReadSetUpReply(int fd, char byteOrder) {
  std::vector<uint8_t> head = ReceiveServing(fd, 8);
  if (head.size() != 8) return false;
  uint32_t units = byteOrder == 'B' ? (head[6] << 8 | head[7]) : (head[7] << 8 | head[6]);
  std::vector<uint8_t> body = ReceiveServing(fd, 4ull * units);
  if (head[0] != 1) ADD_FAILURE() << "set-up refused: " << std::string(body.begin(), body.end());
  return body.size() == 4ull * units && head[0] == 1;
}

void ConnServerTest::SendServing(int fd, const std::vector<uint8_t>& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Serve();
    } else {
      return;  // the server closed the connection
    }
  }
  Serve();
}

std::vector<uint8_t> ConnServerTest::ReceiveServing(int fd, size_t n) {
  std::vector<uint8_t> out;
  bool servedWithoutProgress = false;
  std::vector<uint8_t> buf(1 << 16);
  while (out.size() < n) {
    ssize_t got = recv(fd, buf.data(), std::min(buf.size(), n - out.size()), MSG_DONTWAIT);
    if (got > 0) {
      out.insert(out.end(), buf.begin(), buf.begin() + got);
      servedWithoutProgress = false;
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (servedWithoutProgress) break;
      Serve();
      servedWithoutProgress = true;
    } else {
      break;
    }
  }
  return out;
}

bool ConnServerTest::ClientAlive(ClientPtr client) const {
  for (int i = 1; i < MAXCLIENTS; i++)
    if (clients[i] == client) return !client->gone;
  return false;
}

}  // namespace conn_test
