// Running the main loop in tests: until something has happened (within a
// safety limit), or a little, for work that must not happen.
#pragma once

#include "platform/foundation/runloop.h"
#include "platform/foundation/thread.h"

namespace test_support {

template <class F>
bool PumpUntil(F done) {
  const platform::TimePoint limit = platform::after(20);  // a safety limit, not a timing
  while (!done() && platform::Clock::now() < limit)
    if (!platform::RunLoop::main().runMode(platform::kDefaultMode, platform::after(0.05)))
      platform::Thread::sleepFor(0.005);
  return done();
}

// Runs the main loop a little, for work that must not happen.
inline void PumpBriefly() {
  const platform::TimePoint end = platform::after(0.2);
  while (platform::Clock::now() < end)
    if (!platform::RunLoop::main().runMode(platform::kDefaultMode, platform::after(0.02)))
      platform::Thread::sleepFor(0.005);
}

}  // namespace test_support
