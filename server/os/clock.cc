// The server's millisecond clock. It is monotonic, so that timers and time
// stamps never jump when the system's wall clock is set.
#include <ctime>

#include "os/os.h"

namespace {
TimeSource timeSource = nullptr;
}

uint32_t GetTimeInMillis() {
  if (timeSource) return timeSource();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Wraps at 32 bits, as every time in the protocol does.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void SetTimeSourceForTesting(TimeSource source) { timeSource = source; }
