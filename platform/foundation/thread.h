// Threads and locks.
//
// Thread::detach runs a body on a thread of its own that nobody joins (the
// X server's thread, the shut-down worker). Whatever escapes the body is
// written to the log instead of ending the process without a word.
//
// Lock and RecursiveLock are the platform's mutexes, with a try and a wait
// bounded by a date on the run loop's clock; the recursive one may be taken
// again by the thread that holds it (and must be given back as often).
// Condition pairs a lock with waiting for a predicate someone signals.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/foundation/runloop.h"

namespace platform {

class Thread {
 public:
  // Starts the body on a new detached thread, inside an autorelease pool.
  static void detach(std::function<void()> body);
  // The thread of RunLoop::main() (RunLoop::isMainThread).
  static bool isMainThread();
  static void sleepFor(double seconds);
  static void sleepUntil(TimePoint when);
};

class Lock {
 public:
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool tryLock() { return m_.try_lock(); }
  // Waits until the date at most; answers whether the lock was taken.
  bool lockBefore(TimePoint limit);

 private:
  std::timed_mutex m_;
};

class RecursiveLock {
 public:
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool tryLock() { return m_.try_lock(); }
  bool lockBefore(TimePoint limit);

 private:
  std::recursive_timed_mutex m_;
};

// A lock and a condition: lock(), wait while the predicate does not hold,
// unlock(); a thread that changes what the predicate reads signals.
class Condition {
 public:
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  // Both called with the lock held; waitUntil answers false at the limit.
  void wait();
  bool waitUntil(TimePoint limit);
  void signal() { cv_.notify_one(); }
  void broadcast() { cv_.notify_all(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

}  // namespace platform
