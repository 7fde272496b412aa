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
// or more and stopped at the end. The project's raw client speaks the
// protocol, so that both byte orders are driven by the same code.
#include <cstdint>
#include <vector>

#include "bench_server.h"
#include "ratio.h"
#include "support/rawclient.h"

namespace {

using hwbench::TheServer;
using hwtest::ByteOrder;
using hwtest::RawClient;

constexpr uint8_t kInternAtom = 16;
constexpr uint8_t kChangeProperty = 18;
constexpr uint8_t kGetProperty = 20;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kNoOperation = 127;

// Connects and completes the set-up; false on any failure. *root is the
// first screen's root window.
bool Open(RawClient& c, uint32_t* root = nullptr) {
  hwtest::SetupInfo setup;
  if (!TheServer().Running() || !c.connectPath(TheServer().SocketPath()) || !c.handshake(&setup) ||
      setup.roots.empty())
    return false;
  if (root) *root = setup.roots[0].root;
  return true;
}

// Sends a request and waits for its reply.
bool RoundTrip(RawClient& c, const hwtest::Request& request, hwtest::Packet* reply) {
  const int sequence = c.send(request);
  if (sequence < 0) return false;
  *reply = c.readReplyOrError(static_cast<uint16_t>(sequence), 60000);
  return reply->isReply();
}

int64_t Requests() { return hwbench::Smoke() ? 4096 : 1 << 20; }

// ---- NoOperation ------------------------------------------------------------------

void BM_NoOperation(benchmark::State& state, ByteOrder order) {
  RawClient c(order);
  if (!Open(c)) {
    state.SkipWithError("cannot connect");
    return;
  }
  // 4096 requests per write, a GetInputFocus after the last to wait for the
  // server to have read them all.
  constexpr int64_t kPerChunk = 4096;
  const std::vector<uint8_t> one = c.request(kNoOperation).encode();
  std::vector<uint8_t> chunk;
  for (int64_t i = 0; i < kPerChunk; i++) chunk.insert(chunk.end(), one.begin(), one.end());
  hwtest::Packet reply;
  const int64_t n = Requests();
  for (auto _ : state) {
    for (int64_t done = 0; done < n; done += kPerChunk) {
      if (!c.sendRaw(chunk, kPerChunk)) {
        state.SkipWithError("write failed");
        return;
      }
    }
    if (!RoundTrip(c, c.request(kGetInputFocus), &reply)) {
      state.SkipWithError("no reply");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_NoOperationLSBFirst(benchmark::State& state) { BM_NoOperation(state, ByteOrder::LSBFirst); }
void BM_NoOperationMSBFirst(benchmark::State& state) { BM_NoOperation(state, ByteOrder::MSBFirst); }
BENCHMARK(BM_NoOperationLSBFirst)->UseRealTime();
BENCHMARK(BM_NoOperationMSBFirst)->UseRealTime();
HW_RATIO("NoOperation, swapped client to unswapped", "BM_NoOperationMSBFirst/real_time",
         "BM_NoOperationLSBFirst/real_time");

// ---- GetProperty of 1 MiB, format 32 ---------------------------------------------------

constexpr uint32_t kPropertyWords = 1 << 18;  // 1 MiB
constexpr uint32_t kWordsPerChange = 1 << 14;  // 64 KiB per ChangeProperty

// Interns the property's name and fills it on the root window (replace, then
// appends that stay within the standard request length).
bool MakeProperty(RawClient& c, uint32_t root, uint32_t* atom) {
  static const char kName[] = "HW_SWAP_BENCH_PROPERTY";
  hwtest::Packet reply;
  if (!RoundTrip(c, c.request(kInternAtom, 0).put16(sizeof(kName) - 1).put16(0).putString(kName).pad(), &reply))
    return false;
  *atom = reply.card32(8);
  for (uint32_t first = 0; first < kPropertyWords; first += kWordsPerChange) {
    hwtest::Request change = c.request(kChangeProperty, first ? 2 : 0);  // append : replace
    change.put32(root).put32(*atom).put32(6 /* CARDINAL */).put8(32).put8(0).put8(0).put8(0).put32(kWordsPerChange);
    for (uint32_t i = 0; i < kWordsPerChange; i++) change.put32(first + i);
    if (c.send(change) < 0) return false;
  }
  return RoundTrip(c, c.request(kGetInputFocus), &reply);
}

void BM_GetProperty(benchmark::State& state, ByteOrder order) {
  RawClient c(order);
  uint32_t root = 0, atom = 0;
  if (!Open(c, &root) || !MakeProperty(c, root, &atom)) {
    state.SkipWithError("cannot set the property up");
    return;
  }
  hwtest::Request get = c.request(kGetProperty);
  get.put32(root).put32(atom).put32(0 /* any type */).put32(0).put32(kPropertyWords);
  hwtest::Packet reply;
  for (auto _ : state) {
    if (!RoundTrip(c, get, &reply) || reply.bytes.size() != 32 + 4 * size_t{kPropertyWords}) {
      state.SkipWithError("bad reply");
      return;
    }
  }
  // The data must come back as they were stored, in the client's order.
  if (reply.card32(32 + 4 * 12345) != 12345) state.SkipWithError("the data came back changed");
  state.SetBytesProcessed(state.iterations() * 4 * int64_t{kPropertyWords});
}

void BM_GetPropertyLSBFirst(benchmark::State& state) { BM_GetProperty(state, ByteOrder::LSBFirst); }
void BM_GetPropertyMSBFirst(benchmark::State& state) { BM_GetProperty(state, ByteOrder::MSBFirst); }
BENCHMARK(BM_GetPropertyLSBFirst)->UseRealTime();
BENCHMARK(BM_GetPropertyMSBFirst)->UseRealTime();
HW_RATIO("GetProperty 1 MiB format 32, swapped client to unswapped", "BM_GetPropertyMSBFirst/real_time",
         "BM_GetPropertyLSBFirst/real_time");

}  // namespace
