// Keymaps by name: GetKbdByName building a whole keymap from components
// and installing it (the compiler run, the compiled keymap read and
// converted, the part replies and the install), as a ratio to the keymap
// compiler started alone on the same input and read to its end.
#include <cstdint>
#include <string>

// The server's headers go before the benchmark's, which bring the X
// library's macros.
#include "extensions/input/xkb/xkbddxload.h"
#include "extensions/input/xkb/xkbfile.h"
#include "extensions/input/xkb/xkbinit.h"
// (separated so that formatting keeps this order)
#include "bench_server.h"
#include "xkb_bench_client.h"
#include "ratio.h"
#include "support/rawclient.h"

namespace {

using hwbench::TheServer;
using hwtest::ByteOrder;
using hwtest::Packet;

constexpr uint8_t kGetKbdByName = 23;

const char* const kKeycodes = "evdev";
const char* const kTypes = "complete";
const char* const kCompat = "complete";
const char* const kSymbols = "pc+us";

void BM_CompilerAlone(benchmark::State& state) {
  char keycodes[] = "evdev", types[] = "complete", compat[] = "complete", symbols[] = "pc+us";
  const XkbComponentNames names{nullptr, keycodes, types, compat, symbols, nullptr};
  std::string description;
  if (!XkbDescribeKeymapForNames(&description, names, nullptr, XkmKeymapLegal, XkmKeymapRequired)) {
    state.SkipWithError("no description");
    return;
  }
  const auto argv = XkbComponentsCompileArgv(GetXkbBaseDirectory());
  int64_t bytes = 0;
  for (auto _ : state) {
    XkbCompileJob* job = XkbStartCompiler(argv, description, nullptr, nullptr);
    if (!job) {
      state.SkipWithError("the compiler could not be started");
      return;
    }
    XkbWaitCompiler(job);
    const bool ok = XkbCompilerSucceeded(job);
    bytes += static_cast<int64_t>(XkbCompilerOutput(job).size());
    XkbFreeCompileJob(job);
    if (!ok) {
      state.SkipWithError("the compiler failed");
      return;
    }
  }
  state.SetBytesProcessed(bytes);
}

void BM_GetKbdByNameLoad(benchmark::State& state) {
  static hwbench::XkbBenchClient b(ByteOrder::LSBFirst);
  if (!b.ok) {
    state.SkipWithError("no XKEYBOARD");
    return;
  }
  hwtest::Request request = b.c.request(b.major, kGetKbdByName).put16(0x100).put16(0).put16(0xff).put8(1).put8(0);
  for (const char* name : {"", kKeycodes, kTypes, kCompat, kSymbols, ""})
    request.put8(static_cast<uint8_t>(std::string(name).size())).putString(name);
  request.pad();
  Packet reply;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!b.Ask(request, &reply) || reply.card8(10) != 1) {
      state.SkipWithError("no keymap loaded");
      return;
    }
    bytes += 32 + 4 * int64_t{reply.replyLength()};
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_CompilerAlone)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetKbdByNameLoad)->UseRealTime()->Unit(benchmark::kMillisecond);

HW_RATIO("GetKbdByName compiling and installing a keymap, to the compiler alone on the same input",
         "BM_GetKbdByNameLoad/real_time", "BM_CompilerAlone/real_time");

}  // namespace
