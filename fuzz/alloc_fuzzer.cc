// The server script (server_script.h) with allocations that fail: the Nth
// allocation of the server's allocator after the script starts fails, and
// then, as the input chooses, every Kth after it, so the failure paths of
// the request handlers, of connection set-up and of the objects they make
// run. Only the allocations the server is meant to survive fail (the
// never-failing forms get their memory), and a generation has a few
// failures at most: memory that never comes back would only keep a server
// that waits for it (to accept a client, say) waiting. The input:
//
//   bytes 0-1   N, the first allocation to fail (0 the first one)
//   byte 2      K: below 192 none after the first, else every (b % 64 + 1)th
//   then        the server script
//
// A crash, a sanitizer report or a leak at the end of the generation is a
// finding, as in the server target.
#include <cstddef>
#include <cstdint>

#include "os/os.h"
#include "reader.h"
#include "server_script.h"

namespace {

long countdown = -1;  // allocations until the next failure; -1: no more
long period = 0;      // allocations between the later failures; 0: none
int failuresLeft = 0;
bool armed = false;

constexpr int kMaxFailures = 32;

bool FailThisOne(long) {
  if (!armed || countdown < 0) return false;
  if (countdown-- > 0) return false;
  countdown = period && --failuresLeft > 0 ? period - 1 : -1;
  return true;
}

constexpr size_t kHeader = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  countdown = in.U16();
  const uint8_t repeat = in.Byte();
  period = repeat < 192 ? 0 : repeat % 64 + 1;
  failuresLeft = kMaxFailures;
  armed = false;
  SetAllocFailHookForTesting(FailThisOne, false);
  const size_t skip = size < kHeader ? size : kHeader;
  fuzz::RunServerScript(data + skip, size - skip, [](bool scripting) { armed = scripting; });
  armed = false;
  SetAllocFailHookForTesting(nullptr);
  return 0;
}
