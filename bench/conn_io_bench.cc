// The request and reply paths over a socket pair: StandardReadRequestFromClient
// handing out a batch of small requests against a plain read() and walk of
// the same bytes, and WriteToClient plus a flush of a batch of 32-byte
// replies against copying them into a buffer and writing it (a socket sink),
// and a backlog queued for a client that does not read, then drained to a
// slow reader, against the same bytes queued in a plain growing buffer and
// written from an offset to the same reader.
#include <cstring>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "dix/client.h"
#include "os/connection.h"
#include "os/input.h"
#include "os/output.h"
#include "os/os.h"
#include "os/transport.h"
#include "os/waitfor.h"
#include "ratio.h"

namespace {

constexpr int kBatch = 1000;  // requests or replies per iteration
constexpr int kRequestBytes = 8;
constexpr int kReplyBytes = 32;

struct Pair {
  int server = -1;
  int peer = -1;
  TransportConnection* trans = nullptr;
  ClientConnection oc{};
  ClientRecord client{};

  Pair() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    server = fds[0];
    peer = fds[1];
    int size = 1 << 20;
    setsockopt(server, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    trans = static_cast<TransportConnection*>(Xcalloc(sizeof(TransportConnection)));
    trans->transport = Xtransports[0].transport;
    trans->fd = server;
    trans->family = AF_UNIX;
    _XSERVTransSetOption(trans, TRANS_NONBLOCKING, 1);
    oc.fd = server;
    oc.trans_conn = trans;
    oc.Flush = StandardFlushClient;
    client.connection = &oc;
    client.index = 1;
  }
  ~Pair() {
    FreeOsBuffers(&oc);
    ResetOsBuffers();
    _XSERVTransClose(trans);
    close(peer);
  }
  // Reads whatever is there; the byte count.
  size_t Drain() {
    char buf[65536];
    size_t total = 0;
    for (ssize_t n; (n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0;) total += static_cast<size_t>(n);
    return total;
  }
};

std::vector<uint8_t> Requests() {
  std::vector<uint8_t> bytes(kBatch * kRequestBytes);
  for (int i = 0; i < kBatch; i++) {
    uint8_t* r = &bytes[i * kRequestBytes];
    r[0] = static_cast<uint8_t>(1 + i % 100);
    r[2] = kRequestBytes / 4;
  }
  return bytes;
}

void BM_ReadRequests(benchmark::State& state) {
  Pair pair;
  std::vector<uint8_t> bytes = Requests();
  for (auto _ : state) {
    if (write(pair.peer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("write");
    WaitCount++;  // the server's wait, which reports the new bytes
    int n = 0;
    uint32_t sum = 0;
    while (StandardReadRequestFromClient(&pair.client) > 0) {
      sum += pair.client.requestBuffer[0];
      n++;
    }
    benchmark::DoNotOptimize(sum);
    if (n != kBatch) state.SkipWithError("short batch");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ReadRequestsBaseline(benchmark::State& state) {
  Pair pair;
  std::vector<uint8_t> bytes = Requests();
  std::vector<uint8_t> buffer(4096);
  for (auto _ : state) {
    if (write(pair.peer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("write");
    int n = 0;
    uint32_t sum = 0;
    size_t held = 0;
    for (;;) {
      ssize_t got = read(pair.server, buffer.data() + held, buffer.size() - held);
      if (got <= 0) break;
      held += static_cast<size_t>(got);
      size_t at = 0;
      while (held - at >= 4) {
        uint16_t units;
        std::memcpy(&units, &buffer[at + 2], 2);
        if (held - at < 4u * units) break;
        sum += buffer[at];
        n++;
        at += 4u * units;
      }
      std::memmove(buffer.data(), buffer.data() + at, held - at);
      held -= at;
    }
    benchmark::DoNotOptimize(sum);
    if (n != kBatch) state.SkipWithError("short batch");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_WriteReplies(benchmark::State& state) {
  Pair pair;
  uint8_t reply[kReplyBytes] = {1};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) WriteToClient(&pair.client, kReplyBytes, reply);
    StandardFlushClient(&pair.client, &pair.oc, nullptr, 0);
    pair.Drain();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_WriteRepliesBaseline(benchmark::State& state) {
  Pair pair;
  uint8_t reply[kReplyBytes] = {1};
  std::vector<uint8_t> buffer(4096);
  for (auto _ : state) {
    size_t count = 0;
    for (int i = 0; i < kBatch; i++) {
      if (count + kReplyBytes > buffer.size()) {
        if (write(pair.server, buffer.data(), count) < 0) state.SkipWithError("write");
        count = 0;
      }
      std::memcpy(buffer.data() + count, reply, kReplyBytes);
      count += kReplyBytes;
    }
    if (count && write(pair.server, buffer.data(), count) < 0) state.SkipWithError("write");
    pair.Drain();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The backlog: 32-byte events queued while the client reads nothing, then
// drained to a reader that takes 16 KiB at a time.
constexpr int kEventBytes = 32;
constexpr size_t kReadStep = 16 << 10;
constexpr long kLargeBacklogMiB = 32;

// Fresh pages cost more than the copying measured here, and whether a buffer
// gets fresh ones depends on the allocator's history (its mapping threshold
// moves with every large free). Both sides are measured on memory the
// allocator keeps.
const bool kKeepMemory = [] {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

bool SkipLargeInSmoke(benchmark::State& state) {
  if (hwbench::Smoke() && state.range(0) >= kLargeBacklogMiB) {
    state.SkipWithError("largest size skipped in a smoke run");
    return true;
  }
  return false;
}

// Reads one step from the peer; the byte count.
size_t ReadStep(Pair& pair, std::vector<uint8_t>& sink) {
  ssize_t n = recv(pair.peer, sink.data(), sink.size(), MSG_DONTWAIT);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void BM_DrainBacklog(benchmark::State& state) {
  if (SkipLargeInSmoke(state)) return;
  const size_t total = static_cast<size_t>(state.range(0)) << 20;
  Pair pair;
  uint8_t event[kEventBytes] = {2};
  std::vector<uint8_t> sink(kReadStep);
  for (auto _ : state) {
    for (size_t queued = 0; queued < total; queued += kEventBytes) WriteToClient(&pair.client, kEventBytes, event);
    size_t received = 0;
    while (pair.oc.output && pair.oc.output->count) {
      received += ReadStep(pair, sink);
      StandardFlushClient(&pair.client, &pair.oc, nullptr, 0);
    }
    received += pair.Drain();
    if (received != total) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

void BM_DrainBacklogBaseline(benchmark::State& state) {
  if (SkipLargeInSmoke(state)) return;
  const size_t total = static_cast<size_t>(state.range(0)) << 20;
  Pair pair;
  uint8_t event[kEventBytes] = {2};
  std::vector<uint8_t> sink(kReadStep);
  for (auto _ : state) {
    std::vector<uint8_t> backlog;
    // What the server does while the socket is full: try to write, queue.
    bool full = false;
    for (size_t queued = 0; queued < total; queued += kEventBytes) {
      if (!full && backlog.size() >= 4096) {
        ssize_t n = write(pair.server, backlog.data(), backlog.size());
        if (n > 0) backlog.erase(backlog.begin(), backlog.begin() + n);
        full = n <= 0 || !backlog.empty();
      }
      backlog.insert(backlog.end(), event, event + kEventBytes);
    }
    size_t off = 0;
    size_t received = 0;
    while (off < backlog.size()) {
      received += ReadStep(pair, sink);
      ssize_t n = write(pair.server, backlog.data() + off, backlog.size() - off);
      if (n > 0) off += static_cast<size_t>(n);
    }
    received += pair.Drain();
    if (received != total) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

BENCHMARK(BM_ReadRequests);
BENCHMARK(BM_ReadRequestsBaseline);
BENCHMARK(BM_WriteReplies);
BENCHMARK(BM_WriteRepliesBaseline);
HW_RATIO("read 1000 small requests", "BM_ReadRequests", "BM_ReadRequestsBaseline");
HW_RATIO("write 1000 32-byte replies", "BM_WriteReplies", "BM_WriteRepliesBaseline");
BENCHMARK(BM_DrainBacklog)->Arg(2)->Arg(8)->Arg(kLargeBacklogMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainBacklogBaseline)->Arg(2)->Arg(8)->Arg(kLargeBacklogMiB)->Unit(benchmark::kMillisecond);
HW_RATIO("queue and drain a 2 MiB backlog to a slow reader", "BM_DrainBacklog/2", "BM_DrainBacklogBaseline/2");
HW_RATIO("queue and drain an 8 MiB backlog to a slow reader", "BM_DrainBacklog/8", "BM_DrainBacklogBaseline/8");
HW_RATIO("queue and drain a 32 MiB backlog to a slow reader", "BM_DrainBacklog/32", "BM_DrainBacklogBaseline/32");

}  // namespace
