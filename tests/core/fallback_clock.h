// A stand-in for the OS clock for test programs linked before the server's
// own clock is in the library. The definitions are weak: once the library
// provides GetTimeInMillis and SetTimeSourceForTesting, the linker takes the
// real ones and these are unused. Include from exactly one file per test
// program.
#pragma once

#include <ctime>

#include "core/os.h"

namespace fallback_clock {
inline TimeSource source = nullptr;
}

__attribute__((weak)) void SetTimeSourceForTesting(TimeSource source) { fallback_clock::source = source; }

__attribute__((weak)) uint32_t GetTimeInMillis() {
  if (fallback_clock::source) return fallback_clock::source();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}
