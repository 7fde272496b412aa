#include "support/conn_server.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "core/connection.h"
#include "core/dispatch.h"
#include "core/dixutils.h"
#include "core/io.h"
#include "core/os.h"
#include "core/transport.h"
#include "core/waitfor.h"
#include "support/conn_harness.h"

namespace conn_test {

ClientPtr lastNewClient;
bool refuseNewClients;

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
    dispatchException = dispatchException | kIdleBit;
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
  while (!isItTimeToYield) {
    int bytes = client->readRequest(client);
    if (bytes < 0) {
      CloseDownClient(client);
      break;
    }
    if (bytes == 0) break;
    client->sequence++;
    handler(client, bytes);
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
  CreateWellKnownSockets();
  currentMaxClients = 1;
  ASSERT_TRUE(RegisterBlockAndWakeupHandlers(PollBlock, PollWakeup, nullptr));
  handler = Echo;
}

void ConnServerTest::TearDown() {
  for (int i = 1; i < MAXCLIENTS; i++)
    if (clients[i]) CloseDownClient(clients[i]);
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
  refuseNewClients = false;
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
      dispatchException = dispatchException & ~kIdleBit;
      idlePolls++;
      return;
    }
    for (int i = n - 1; i >= 0; i--) ServeClient(ready[i], handler);
  }
}

int ConnServerTest::Connect(ClientPtr* client) {
  lastNewClient = nullptr;
  int fd = ConnectUnix(socketPath);
  EXPECT_GE(fd, 0);
  Serve();
  if (client) *client = lastNewClient;
  EXPECT_NE(lastNewClient, nullptr);
  return fd;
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
