// The cost of byte swapping as a client of the other byte order sees it:
// the same run from an MSB-first client ('B', swapped on this machine) as a
// ratio to the run from an LSB-first client ('l'), against one running
// server:
// - NoOperation requests pipelined (each swapped request has its length
//   swapped before the handler);
// - GetProperty of 1 MiB of format-32 data (the swapped client gets its
//   data through a swapping copy).
//
// The server is started as a child process on a free display number of 100
// or more and stopped at the end. The client speaks the protocol over a raw
// socket, so that both byte orders are driven by the same code.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

// ---- The server under test ---------------------------------------------------

using hwbench::TheServer;

// ---- A raw client of either byte order -----------------------------------------

class Client {
 public:
  explicit Client(bool msbFirst) : msb_(msbFirst) {}
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }

  // Connects and completes the set-up; false on any failure.
  bool Open(const hwbench::BenchServer& server) {
    fd_ = server.ConnectSocket();
    if (fd_ < 0) return false;
    std::vector<uint8_t> prefix;
    prefix.push_back(msb_ ? 'B' : 'l');
    prefix.push_back(0);
    Put16(prefix, 11);
    Put16(prefix, 0);
    Put16(prefix, 0);
    Put16(prefix, 0);
    Put16(prefix, 0);
    if (!Write(prefix.data(), prefix.size())) return false;
    uint8_t head[8];
    if (!Read(head, 8) || head[0] != 1) return false;
    std::vector<uint8_t> setup(4 * size_t{Get16(head + 6)});
    if (!Read(setup.data(), setup.size()) || setup.size() < 40) return false;
    // The first screen's root: after the fixed part, the vendor and the
    // pixmap formats.
    const size_t vendor = (Get16(setup.data() + 16) + 3u) & ~3u;
    const size_t root = 32 + vendor + 8 * size_t{setup[21]};
    if (root + 4 > setup.size()) return false;
    root_ = Get32(setup.data() + root);
    return true;
  }

  uint32_t Root() const { return root_; }

  void Put16(std::vector<uint8_t>& b, uint16_t v) const {
    if (msb_) {
      b.push_back(static_cast<uint8_t>(v >> 8));
      b.push_back(static_cast<uint8_t>(v));
    } else {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  void Put32(std::vector<uint8_t>& b, uint32_t v) const {
    if (msb_) {
      Put16(b, static_cast<uint16_t>(v >> 16));
      Put16(b, static_cast<uint16_t>(v));
    } else {
      Put16(b, static_cast<uint16_t>(v));
      Put16(b, static_cast<uint16_t>(v >> 16));
    }
  }
  uint16_t Get16(const uint8_t* p) const {
    return msb_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t Get32(const uint8_t* p) const {
    return msb_ ? uint32_t{Get16(p)} << 16 | Get16(p + 2) : uint32_t{Get16(p + 2)} << 16 | Get16(p);
  }

  bool Write(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      const ssize_t w = write(fd_, p, size);
      if (w <= 0) return false;
      p += w;
      size -= static_cast<size_t>(w);
    }
    return true;
  }
  bool Read(void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, 10000) <= 0) return false;
      const ssize_t r = read(fd_, p, size);
      if (r <= 0) return false;
      p += r;
      size -= static_cast<size_t>(r);
    }
    return true;
  }

  // Reads one reply (32 bytes and its extension) into `reply`; false on an
  // error packet, an event or a lost connection.
  bool ReadReply(std::vector<uint8_t>& reply) {
    reply.resize(32);
    if (!Read(reply.data(), 32) || reply[0] != 1) return false;
    const size_t extra = 4 * size_t{Get32(reply.data() + 4)};
    reply.resize(32 + extra);
    return Read(reply.data() + 32, extra);
  }

 private:
  bool msb_;
  int fd_ = -1;
  uint32_t root_ = 0;
};

constexpr uint8_t kInternAtom = 16;
constexpr uint8_t kChangeProperty = 18;
constexpr uint8_t kGetProperty = 20;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kNoOperation = 127;

int64_t Requests() { return hwbench::Smoke() ? 4096 : 1 << 20; }

// ---- NoOperation ------------------------------------------------------------------

void BM_NoOperation(benchmark::State& state, bool msbFirst) {
  if (!TheServer().Running()) {
    state.SkipWithError("the server did not start");
    return;
  }
  Client c(msbFirst);
  if (!c.Open(TheServer())) {
    state.SkipWithError("cannot connect");
    return;
  }
  // 4096 requests per write, a GetInputFocus after the last to wait for the
  // server to have read them all.
  constexpr int64_t kPerChunk = 4096;
  std::vector<uint8_t> chunk;
  for (int64_t i = 0; i < kPerChunk; i++) {
    chunk.push_back(kNoOperation);
    chunk.push_back(0);
    c.Put16(chunk, 1);
  }
  std::vector<uint8_t> sync{kGetInputFocus, 0};
  c.Put16(sync, 1);
  std::vector<uint8_t> reply;
  const int64_t n = Requests();
  for (auto _ : state) {
    for (int64_t done = 0; done < n; done += kPerChunk) {
      if (!c.Write(chunk.data(), chunk.size())) {
        state.SkipWithError("write failed");
        return;
      }
    }
    if (!c.Write(sync.data(), sync.size()) || !c.ReadReply(reply)) {
      state.SkipWithError("no reply");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_NoOperationLSBFirst(benchmark::State& state) { BM_NoOperation(state, false); }
void BM_NoOperationMSBFirst(benchmark::State& state) { BM_NoOperation(state, true); }
BENCHMARK(BM_NoOperationLSBFirst)->UseRealTime();
BENCHMARK(BM_NoOperationMSBFirst)->UseRealTime();
HW_RATIO("NoOperation, swapped client to unswapped", "BM_NoOperationMSBFirst/real_time",
         "BM_NoOperationLSBFirst/real_time");

// ---- GetProperty of 1 MiB, format 32 ---------------------------------------------------

constexpr uint32_t kPropertyWords = 1 << 18;  // 1 MiB
constexpr uint32_t kWordsPerChange = 1 << 14;  // 64 KiB per ChangeProperty

// Interns the property's name and fills it on the root window (replace, then
// appends that stay within the standard request length).
bool MakeProperty(Client& c, uint32_t* atom) {
  static const char kName[] = "HW_SWAP_BENCH_PROPERTY";
  std::vector<uint8_t> intern{kInternAtom, 0};
  c.Put16(intern, static_cast<uint16_t>(2 + (sizeof(kName) - 1 + 3) / 4));
  c.Put16(intern, sizeof(kName) - 1);
  c.Put16(intern, 0);
  intern.insert(intern.end(), kName, kName + sizeof(kName) - 1);
  intern.resize((intern.size() + 3) & ~size_t{3}, 0);
  std::vector<uint8_t> reply;
  if (!c.Write(intern.data(), intern.size()) || !c.ReadReply(reply)) return false;
  *atom = c.Get32(reply.data() + 8);
  for (uint32_t first = 0; first < kPropertyWords; first += kWordsPerChange) {
    std::vector<uint8_t> change{kChangeProperty, static_cast<uint8_t>(first ? 2 : 0)};  // append : replace
    c.Put16(change, static_cast<uint16_t>(6 + kWordsPerChange));
    c.Put32(change, c.Root());
    c.Put32(change, *atom);
    c.Put32(change, 6);  // CARDINAL
    change.insert(change.end(), {32, 0, 0, 0});
    c.Put32(change, kWordsPerChange);
    for (uint32_t i = 0; i < kWordsPerChange; i++) c.Put32(change, first + i);
    if (!c.Write(change.data(), change.size())) return false;
  }
  std::vector<uint8_t> sync{kGetInputFocus, 0};
  c.Put16(sync, 1);
  return c.Write(sync.data(), sync.size()) && c.ReadReply(reply);
}

void BM_GetProperty(benchmark::State& state, bool msbFirst) {
  if (!TheServer().Running()) {
    state.SkipWithError("the server did not start");
    return;
  }
  Client c(msbFirst);
  uint32_t atom = 0;
  if (!c.Open(TheServer()) || !MakeProperty(c, &atom)) {
    state.SkipWithError("cannot set the property up");
    return;
  }
  std::vector<uint8_t> get{kGetProperty, 0};
  c.Put16(get, 6);
  c.Put32(get, c.Root());
  c.Put32(get, atom);
  c.Put32(get, 0);  // any type
  c.Put32(get, 0);
  c.Put32(get, kPropertyWords);
  std::vector<uint8_t> reply;
  for (auto _ : state) {
    if (!c.Write(get.data(), get.size()) || !c.ReadReply(reply) || reply.size() != 32 + 4 * size_t{kPropertyWords}) {
      state.SkipWithError("bad reply");
      return;
    }
  }
  // The data must come back as they were stored, in the client's order.
  if (c.Get32(reply.data() + 32 + 4 * 12345) != 12345) state.SkipWithError("the data came back changed");
  state.SetBytesProcessed(state.iterations() * 4 * int64_t{kPropertyWords});
}

void BM_GetPropertyLSBFirst(benchmark::State& state) { BM_GetProperty(state, false); }
void BM_GetPropertyMSBFirst(benchmark::State& state) { BM_GetProperty(state, true); }
BENCHMARK(BM_GetPropertyLSBFirst)->UseRealTime();
BENCHMARK(BM_GetPropertyMSBFirst)->UseRealTime();
HW_RATIO("GetProperty 1 MiB format 32, swapped client to unswapped", "BM_GetPropertyMSBFirst/real_time",
         "BM_GetPropertyLSBFirst/real_time");

}  // namespace
