// Reading the keyboard map: XKB's GetMap of the whole keymap (types,
// symbols, actions, behaviours, virtual modifiers, explicit components and
// both modifier maps of every key) as a ratio to the core GetKeyboardMapping
// of the same keys, each a round trip against one running server; and the
// same GetMap from a client of the other byte order, whose every field is
// swapped, as a ratio to this machine's order.
#include <cstdint>

#include "bench_server.h"
#include "xkb_bench_client.h"
#include "ratio.h"
#include "support/rawclient.h"

namespace {

using hwbench::TheServer;
using hwtest::ByteOrder;
using hwtest::Packet;

constexpr uint8_t kGetKeyboardMapping = 101;
constexpr uint8_t kGetMap = 8;

using MapClient = hwbench::XkbBenchClient;

void RoundTrips(benchmark::State& state, MapClient& m, const hwtest::Request& request) {
  if (!m.ok) {
    state.SkipWithError("no XKEYBOARD");
    return;
  }
  Packet reply;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!m.Ask(request, &reply)) {
      state.SkipWithError("no reply");
      return;
    }
    bytes += 32 + 4 * int64_t{reply.replyLength()};
  }
  state.SetBytesProcessed(bytes);
}

void BM_GetKeyboardMapping(benchmark::State& state) {
  static MapClient m(ByteOrder::LSBFirst);
  const uint8_t count = static_cast<uint8_t>(m.maxKey - m.minKey + 1);
  RoundTrips(state, m, m.c.request(kGetKeyboardMapping).put8(m.minKey).put8(count).put16(0));
}

void GetWholeMap(benchmark::State& state, MapClient& m) {
  RoundTrips(state, m,
             m.c.request(m.major, kGetMap)
                 .put16(0x100)  // the core keyboard
                 .put16(0xff)   // every part, whole
                 .put16(0)
                 .put32(0)
                 .put32(0)
                 .put16(0)
                 .put32(0)
                 .put16(0)
                 .put16(0));
}

void BM_GetMapWhole(benchmark::State& state) {
  static MapClient m(ByteOrder::LSBFirst);
  GetWholeMap(state, m);
}

void BM_GetMapWholeSwapped(benchmark::State& state) {
  static MapClient m(ByteOrder::MSBFirst);
  GetWholeMap(state, m);
}

BENCHMARK(BM_GetKeyboardMapping)->UseRealTime();
BENCHMARK(BM_GetMapWhole)->UseRealTime();
BENCHMARK(BM_GetMapWholeSwapped)->UseRealTime();

HW_RATIO("GetMap of the whole keymap to GetKeyboardMapping of its keys", "BM_GetMapWhole/real_time",
         "BM_GetKeyboardMapping/real_time");
HW_RATIO("GetMap of the whole keymap, swapped client to native", "BM_GetMapWholeSwapped/real_time",
         "BM_GetMapWhole/real_time");

}  // namespace
