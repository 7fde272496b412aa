// The request path of the running server, each figure as a speed ratio to a
// plain UNIX-socket baseline measured in the same run (1 = as fast):
// - NoOperation pipelined from the raw client, against the same bytes written
//   into a socket whose reader thread discards them, and against a thread
//   that reads them and runs a bare dispatch loop over them (decode each
//   header, call an empty handler through a table);
// - InternAtom pipelined from the raw client (32-byte requests, 32-byte
//   replies), against a thread echoing 32-byte messages that the client
//   writes and reads the same way;
// - InternAtom round trips, against a 32-byte ping-pong over a socket pair
//   (from xcb, and from the raw client making the ping-pong's two calls),
//   and with 10 or 250 idle clients connected, against each other: a wake-up
//   should cost what is ready, not what is connected.
// The CPU time each side spends per request is compared too: the server's
// against the baseline's reading (or echoing) thread, which does not depend
// on what else the machine is running.
//
// The server is started as a child process on a free display number of 100
// or more and stopped at the end.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "bench_server.h"
#include "ratio.h"
#include "support/rawclient.h"

namespace {

using hwbench::TheServer;

constexpr uint8_t kNoOperation = 127;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kInternAtom = 16;

// A raw client that has completed the connection set-up, or false.
bool RawConnect(hwtest::RawClient& client) {
  return TheServer().Running() && client.connectPath(TheServer().SocketPath()) && client.handshake();
}

int64_t NoOperations() { return hwbench::Smoke() ? 10000 : 1000000; }
int64_t Atoms() { return hwbench::Smoke() ? 1000 : 20000; }

using hwbench::ServerCpu;

void ReportThreadCpu(benchmark::State& state, uint64_t ns, int64_t items) {
  if (ns && items > 0) state.counters["cpu_ns"] = static_cast<double>(ns) / static_cast<double>(items);
}

// ---- NoOperation throughput ---------------------------------------------------

constexpr int64_t kPerChunk = 4096;  // requests per write (16 KiB)

void BM_NoOperationPipelined(benchmark::State& state) {
  hwtest::RawClient client;
  if (!RawConnect(client)) {
    state.SkipWithError("cannot connect to the server");
    return;
  }
  const std::vector<uint8_t> one = client.request(kNoOperation).encode();
  std::vector<uint8_t> chunk;
  for (int64_t i = 0; i < kPerChunk; i++) chunk.insert(chunk.end(), one.begin(), one.end());
  const std::vector<uint8_t> sync = client.request(kGetInputFocus).encode();
  const int64_t n = NoOperations();
  ServerCpu cpu;
  for (auto _ : state) {
    // The requests, then one that has a reply: it comes back once every
    // request before it has been dispatched.
    for (int64_t done = 0; done < n; done += kPerChunk) {
      if (!client.sendRaw(chunk, kPerChunk)) {
        state.SkipWithError("write failed");
        return;
      }
    }
    if (!client.sendRaw(sync, 1) ||
        !client.readReplyOrError(static_cast<uint16_t>(client.sequence()), 60000).isReply()) {
      state.SkipWithError("no reply");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  cpu.Report(state, state.iterations() * n);
}

// The same bytes, in the same pieces, into a socket whose reader discards
// them.
void BM_SocketSink(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::atomic<uint64_t> readerCpu{0};
  std::thread reader([fd = fds[1], &readerCpu] {
    const uint64_t start = hwbench::ThreadCpuNanoseconds();
    std::vector<char> buffer(65536);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    readerCpu = hwbench::ThreadCpuNanoseconds() - start;
  });
  const int64_t n = NoOperations();
  std::vector<char> chunk(kPerChunk * 4, 0);
  for (auto _ : state) {
    for (int64_t done = 0; done < n; done += kPerChunk) {
      size_t left = chunk.size();
      while (left > 0) {
        const ssize_t w = write(fds[0], chunk.data() + chunk.size() - left, left);
        if (w <= 0) break;
        left -= static_cast<size_t>(w);
      }
    }
  }
  close(fds[0]);
  reader.join();
  close(fds[1]);
  state.SetItemsProcessed(state.iterations() * n);
  ReportThreadCpu(state, readerCpu, state.iterations() * n);
}

// The least any server that dispatches each request through a table of
// handlers can do with the same bytes: decode each header and call a handler
// through a 256-entry table (empty for NoOperation). BM_DispatchFloor runs it
// over the bytes in memory, with no socket and no bookkeeping;
// BM_DispatchFromSocket feeds it from a socket, as the server is fed.
struct FloorClient {
  const uint8_t* request;
  uint32_t length;
  uint32_t sequence;
  int fd;  // where replies go; -1 for none
};
using FloorHandler = int (*)(FloorClient*);
[[gnu::noinline]] int FloorNoOperation(FloorClient* c) { return c->length == 0; }

// GetInputFocus answers with 32 bytes, which end the client's wait.
[[gnu::noinline]] int FloorSync(FloorClient* c) {
  uint8_t reply[32] = {1};
  return write(c->fd, reply, sizeof reply) == sizeof reply ? 0 : 1;
}

const FloorHandler* FloorTable() {
  static const auto table = [] {
    std::array<FloorHandler, 256> t;
    t.fill(FloorNoOperation);
    t[kGetInputFocus] = FloorSync;
    return t;
  }();
  return table.data();
}

// Dispatches the whole requests in [p, end); returns where the first
// incomplete one starts (end when none), or null when a handler failed.
const uint8_t* FloorDispatch(const uint8_t* p, const uint8_t* end, FloorClient& client) {
  const FloorHandler* table = FloorTable();
  while (end - p >= 4) {
    uint16_t units;
    std::memcpy(&units, p + 2, 2);
    if (units == 0) return nullptr;
    if (end - p < 4 * static_cast<int64_t>(units)) break;
    client.request = p;
    client.length = units;
    client.sequence++;
    if (table[p[0]](&client) != 0) return nullptr;
    p += 4 * units;
  }
  return p;
}

// n NoOperation requests in the server's byte order.
std::vector<uint8_t> NoOperationBytes(int64_t n) {
  std::vector<uint8_t> bytes(static_cast<size_t>(4 * n));
  const uint16_t one = 1;
  for (int64_t i = 0; i < n; i++) {
    bytes[4 * i] = kNoOperation;
    std::memcpy(&bytes[4 * i + 2], &one, 2);
  }
  return bytes;
}

void BM_DispatchFloor(benchmark::State& state) {
  const int64_t n = NoOperations();
  const std::vector<uint8_t> bytes = NoOperationBytes(n);
  FloorClient client{nullptr, 0, 0, -1};
  for (auto _ : state) {
    if (FloorDispatch(bytes.data(), bytes.data() + bytes.size(), client) != bytes.data() + bytes.size()) {
      state.SkipWithError("dispatch stopped");
      break;
    }
    benchmark::DoNotOptimize(client.sequence);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

bool WriteAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t w = write(fd, p, size);
    if (w <= 0) return false;
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

// The requests and the closing GetInputFocus, written as
// BM_NoOperationPipelined writes them, read by a thread into a 64 KiB buffer
// and dispatched as they come; a request cut by a read waits at the front of
// the buffer for the rest.
void BM_DispatchFromSocket(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::atomic<uint64_t> readerCpu{0};
  std::thread reader([fd = fds[1], &readerCpu] {
    const uint64_t start = hwbench::ThreadCpuNanoseconds();
    std::vector<uint8_t> buffer(65536);
    FloorClient client{nullptr, 0, 0, fd};
    size_t held = 0;
    for (;;) {
      const ssize_t got = read(fd, buffer.data() + held, buffer.size() - held);
      if (got <= 0) break;
      held += static_cast<size_t>(got);
      const uint8_t* rest = FloorDispatch(buffer.data(), buffer.data() + held, client);
      if (!rest) break;
      held -= static_cast<size_t>(rest - buffer.data());
      std::memmove(buffer.data(), rest, held);
    }
    readerCpu = hwbench::ThreadCpuNanoseconds() - start;
  });
  const int64_t n = NoOperations();
  const std::vector<uint8_t> chunk = NoOperationBytes(kPerChunk);
  const uint8_t sync[4] = {kGetInputFocus, 0, 1, 0};
  for (auto _ : state) {
    bool ok = true;
    for (int64_t done = 0; done < n && ok; done += kPerChunk) ok = WriteAll(fds[0], chunk.data(), chunk.size());
    uint8_t reply[32];
    ok = ok && WriteAll(fds[0], sync, sizeof sync) && recv(fds[0], reply, sizeof reply, MSG_WAITALL) == sizeof reply;
    if (!ok) {
      state.SkipWithError("the dispatch thread stopped");
      break;
    }
  }
  shutdown(fds[0], SHUT_WR);
  reader.join();
  close(fds[0]);
  close(fds[1]);
  state.SetItemsProcessed(state.iterations() * n);
  ReportThreadCpu(state, readerCpu, state.iterations() * n);
}

// ---- InternAtom ------------------------------------------------------------------

// 24 bytes: with its 8-byte header the request is 32 bytes, like its reply.
constexpr char kAtomName[] = "HEARTHWAY_BENCH_ATOM_024";
static_assert(sizeof(kAtomName) - 1 == 24);
constexpr size_t kMessage = 32;

// Writes `out` to a non-blocking socket in 16 KiB pieces while reading
// whatever comes back, until `expected` bytes have come back; the last
// message read is left in `last`. The pipelined InternAtom figure and its
// echo baseline both run this same loop, so they differ only in the peer.
bool Pump(int fd, const std::vector<char>& out, size_t expected, char (&last)[kMessage]) {
  std::vector<char> in(16384);
  size_t sent = 0, received = 0;
  while (received < expected) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
    if (sent < out.size() && (p.revents & POLLOUT)) {
      const ssize_t w = write(fd, out.data() + sent, std::min<size_t>(16384, out.size() - sent));
      if (w > 0) sent += static_cast<size_t>(w);
    }
    if (p.revents & POLLIN) {
      const ssize_t r = read(fd, in.data(), in.size());
      if (r <= 0) return false;
      received += static_cast<size_t>(r);
      // Messages are whole 32-byte units; keep the last one that ended here.
      if (received % kMessage == 0 && static_cast<size_t>(r) >= kMessage)
        std::memcpy(last, in.data() + r - kMessage, kMessage);
    }
  }
  return received == expected;
}

// Connects the raw client and encodes the one 32-byte InternAtom request
// both raw benchmarks send; false (the benchmark skipped) when either fails.
bool ConnectForInternAtom(hwtest::RawClient& client, benchmark::State& state, std::vector<uint8_t>* one) {
  if (!RawConnect(client)) {
    state.SkipWithError("cannot connect to the server");
    return false;
  }
  *one = client.request(kInternAtom, 0).put16(sizeof(kAtomName) - 1).put16(0).putString(kAtomName).encode();
  if (one->size() != kMessage) {
    state.SkipWithError("the request is not 32 bytes");
    return false;
  }
  return true;
}

void BM_InternAtomPipelined(benchmark::State& state) {
  hwtest::RawClient client;
  std::vector<uint8_t> one;
  if (!ConnectForInternAtom(client, state, &one)) return;
  const int fd = client.fd();
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int64_t n = Atoms();
  std::vector<char> out;
  out.reserve(static_cast<size_t>(n) * kMessage);
  for (int64_t i = 0; i < n; i++) out.insert(out.end(), one.begin(), one.end());
  ServerCpu cpu;
  for (auto _ : state) {
    char last[kMessage] = {};
    if (!Pump(fd, out, out.size(), last) || last[0] != 1) {
      state.SkipWithError("no reply");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  cpu.Report(state, state.iterations() * n);
}

// A thread that sends back every byte it reads, as it arrives.
class Echo {
 public:
  explicit Echo(int fd) : thread_([this, fd] { Run(fd); }) {}
  ~Echo() { Join(); }
  // Waits for the peer's end of input; then Cpu() is its CPU time.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  uint64_t Cpu() const { return cpu_; }

 private:
  void Run(int fd) {
    const uint64_t start = hwbench::ThreadCpuNanoseconds();
    std::vector<char> buffer(65536);
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      ssize_t sent = 0;
      while (sent < got) {
        const ssize_t w = write(fd, buffer.data() + sent, static_cast<size_t>(got - sent));
        if (w <= 0) break;
        sent += w;
      }
      if (sent < got) break;
    }
    cpu_ = hwbench::ThreadCpuNanoseconds() - start;
  }
  std::atomic<uint64_t> cpu_{0};
  std::thread thread_;
};

// The client writes the messages in 16 KiB pieces and reads the answers in
// 16 KiB pieces from one thread, waiting for either direction as a client
// library does.
void BM_EchoPipelined(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const int64_t n = Atoms();
  const std::vector<char> out(static_cast<size_t>(n) * kMessage, 'x');
  {
    Echo echo(fds[1]);
    for (auto _ : state) {
      char last[kMessage];
      if (!Pump(fds[0], out, out.size(), last)) {
        state.SkipWithError("echo failed");
        break;
      }
    }
    shutdown(fds[0], SHUT_WR);
    echo.Join();
    ReportThreadCpu(state, echo.Cpu(), state.iterations() * n);
  }
  close(fds[0]);
  close(fds[1]);
  state.SetItemsProcessed(state.iterations() * n);
}

// InternAtom round trips on c for the benchmark's iterations, reporting the
// server's CPU time per round trip.
void InternAtomRoundTrips(benchmark::State& state, xcb_connection_t* c) {
  ServerCpu cpu;
  for (auto _ : state) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(kAtomName) - 1, kAtomName), nullptr);
    if (!reply) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(reply->atom);
    free(reply);
  }
  cpu.Report(state, state.iterations());
}

// The same round trip from the raw client, which makes the calls the
// ping-pong makes (a write of the request, a blocking read of the reply):
// the two then differ only in the peer, with no client library between.
void BM_InternAtomRoundTripRaw(benchmark::State& state) {
  hwtest::RawClient client;
  std::vector<uint8_t> one;
  if (!ConnectForInternAtom(client, state, &one)) return;
  const int fd = client.fd();
  ServerCpu cpu;
  for (auto _ : state) {
    char reply[kMessage];
    if (write(fd, one.data(), one.size()) != static_cast<ssize_t>(one.size()) ||
        recv(fd, reply, sizeof reply, MSG_WAITALL) != static_cast<ssize_t>(sizeof reply) || reply[0] != 1) {
      state.SkipWithError("no reply");
      break;
    }
  }
  cpu.Report(state, state.iterations());
}

void BM_InternAtomRoundTrip(benchmark::State& state) {
  xcb_connection_t* c = hwbench::XcbConnect();
  if (!c) {
    state.SkipWithError("cannot connect to the server");
    return;
  }
  InternAtomRoundTrips(state, c);
  xcb_disconnect(c);
}

// InternAtom round trips while state.range(0) clients in all (this one
// included) are connected; the others stay idle. Reports how many the server
// took ("clients") and its CPU time per round trip.
void BM_RoundTripAmongIdle(benchmark::State& state) {
  xcb_connection_t* c = hwbench::XcbConnect();
  if (!c) {
    state.SkipWithError("cannot connect to the server");
    return;
  }
  // As many of the others as the server takes (its descriptor limit may
  // leave a few short of 250).
  std::vector<xcb_connection_t*> idle;
  for (int64_t i = 1; i < state.range(0); i++) {
    xcb_connection_t* other = hwbench::XcbConnect();
    if (!other) break;
    idle.push_back(other);
  }
  // Every idle client has been set up and is waiting on its socket.
  for (xcb_connection_t* other : idle) hwbench::XcbSync(other);
  InternAtomRoundTrips(state, c);
  state.counters["clients"] = static_cast<double>(idle.size() + 1);
  xcb_disconnect(c);
  for (xcb_connection_t* other : idle) xcb_disconnect(other);
}

void BM_SocketPingPong(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  {
    Echo echo(fds[1]);
    char message[kMessage] = {1, 2, 3, 4};
    for (auto _ : state) {
      if (write(fds[0], message, sizeof(message)) != sizeof(message) ||
          read(fds[0], message, sizeof(message)) != sizeof(message)) {
        state.SkipWithError("ping-pong failed");
        break;
      }
    }
    shutdown(fds[0], SHUT_WR);
  }
  close(fds[0]);
  close(fds[1]);
}

BENCHMARK(BM_NoOperationPipelined)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SocketSink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DispatchFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DispatchFromSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InternAtomPipelined)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoPipelined)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InternAtomRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InternAtomRoundTripRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RoundTripAmongIdle)->Arg(10)->Arg(250)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SocketPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

HW_SPEED_RATIO("NoOperation pipelined vs socket sink", "BM_NoOperationPipelined/real_time", "BM_SocketSink/real_time");
HW_SPEED_RATIO("bare dispatch loop vs socket sink (the ceiling of the figure above)", "BM_DispatchFloor/real_time",
               "BM_SocketSink/real_time");
HW_SPEED_RATIO("NoOperation pipelined vs bare dispatch loop", "BM_NoOperationPipelined/real_time",
               "BM_DispatchFloor/real_time");
HW_SPEED_RATIO("NoOperation pipelined vs bare dispatch loop fed from a socket", "BM_NoOperationPipelined/real_time",
               "BM_DispatchFromSocket/real_time");
HW_SPEED_RATIO("InternAtom pipelined vs 32-byte echo", "BM_InternAtomPipelined/real_time",
               "BM_EchoPipelined/real_time");
HW_SPEED_RATIO("InternAtom round trip vs 32-byte ping-pong", "BM_InternAtomRoundTrip/real_time",
               "BM_SocketPingPong/real_time");
HW_SPEED_RATIO("InternAtom round trip from the raw client vs 32-byte ping-pong", "BM_InternAtomRoundTripRaw/real_time",
               "BM_SocketPingPong/real_time");
HW_SPEED_RATIO("round trip among 10 clients vs 32-byte ping-pong", "BM_RoundTripAmongIdle/10/real_time",
               "BM_SocketPingPong/real_time");
HW_SPEED_RATIO("round trip among 250 clients vs 32-byte ping-pong", "BM_RoundTripAmongIdle/250/real_time",
               "BM_SocketPingPong/real_time");
HW_SPEED_RATIO("round trip among 250 clients vs among 10", "BM_RoundTripAmongIdle/250/real_time",
               "BM_RoundTripAmongIdle/10/real_time");
HW_SPEED_RATIO("CPU per round trip: among 250 clients vs among 10", "BM_RoundTripAmongIdle/250/real_time",
               "BM_RoundTripAmongIdle/10/real_time", "cpu_ns");
HW_SPEED_RATIO("CPU per NoOperation: server vs sink reader", "BM_NoOperationPipelined/real_time",
               "BM_SocketSink/real_time", "cpu_ns");
HW_SPEED_RATIO("CPU per NoOperation: server vs bare dispatch loop fed from a socket",
               "BM_NoOperationPipelined/real_time", "BM_DispatchFromSocket/real_time", "cpu_ns");
HW_SPEED_RATIO("CPU per InternAtom pipelined: server vs echo thread", "BM_InternAtomPipelined/real_time",
               "BM_EchoPipelined/real_time", "cpu_ns");

}  // namespace
