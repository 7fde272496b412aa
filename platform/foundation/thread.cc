#include "platform/foundation/thread.h"

#include <chrono>
#include <exception>
#include <thread>

#include "platform/foundation/log.h"

namespace platform {
namespace {

// Report what left a detached body: nobody is there to catch it, and an
// escaping exception would otherwise end the process through terminate.
void runReporting(const std::function<void()>& body) {
  try {
    AutoreleasePool pool;
    body();
  } catch (const PlatformException& e) {
    logText("A detached thread ended with the exception " + e.name() + ": " + e.reason());
  } catch (const std::exception& e) {
    logText(std::string("A detached thread ended with an exception: ") + e.what());
  } catch (...) {
    logText("A detached thread ended with an unknown exception");
  }
}

// The standard timed waits are unspecified at the ends of the clock's range:
// the distant future is an unbounded wait and the distant past a try.
template <class Mutex>
bool lockUntil(Mutex& m, TimePoint limit) {
  if (limit == kDistantFuture) {
    m.lock();
    return true;
  }
  if (limit <= Clock::now()) return m.try_lock();
  // Tries in short steps rather than the mutex's own timed wait: the C
  // library's clock-based timed lock is invisible to the thread checker,
  // which then takes the unlock that follows for one of a mutex nobody holds.
  while (!m.try_lock()) {
    if (Clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

}  // namespace

void Thread::detach(std::function<void()> body) {
  std::thread([body = std::move(body)] { runReporting(body); }).detach();
}

bool Thread::isMainThread() { return RunLoop::isMainThread(); }

void Thread::sleepFor(double seconds) { sleepUntil(after(seconds)); }

void Thread::sleepUntil(TimePoint when) {
  if (when == kDistantFuture) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  if (when > Clock::now()) std::this_thread::sleep_until(when);
}

bool Lock::lockBefore(TimePoint limit) { return lockUntil(m_, limit); }
bool RecursiveLock::lockBefore(TimePoint limit) { return lockUntil(m_, limit); }

void Condition::wait() {
  std::unique_lock<std::mutex> held(m_, std::adopt_lock);
  cv_.wait(held);
  held.release();  // still held by the caller
}

bool Condition::waitUntil(TimePoint limit) {
  std::unique_lock<std::mutex> held(m_, std::adopt_lock);
  bool signalled = true;
  if (limit == kDistantFuture) {
    cv_.wait(held);
  } else if (limit <= Clock::now()) {
    signalled = false;
  } else {
    signalled = cv_.wait_until(held, limit) == std::cv_status::no_timeout;
  }
  held.release();
  return signalled;
}

}  // namespace platform
