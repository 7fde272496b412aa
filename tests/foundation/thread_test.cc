#include "platform/foundation/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"

namespace platform {
namespace {

TEST(Thread, ADetachedBodyRunsOnAnotherThreadThatIsNotTheMainOne) {
  RunLoop::setMainThread();
  ASSERT_TRUE(Thread::isMainThread());
  // Shared: the detached thread may still be inside count_down when the
  // wait returns.
  struct Seen {
    std::latch done{1};
    std::thread::id ranOn;
    bool main = true;
  };
  auto seen = std::make_shared<Seen>();
  Thread::detach([seen] {
    seen->ranOn = std::this_thread::get_id();
    seen->main = Thread::isMainThread();
    seen->done.count_down();
  });
  seen->done.wait();
  EXPECT_NE(seen->ranOn, std::this_thread::get_id());
  EXPECT_FALSE(seen->main);
}

// Collects the log lines written from other threads.
class LogCapture {
 public:
  LogCapture() {
    previous_ = setLogSink([this](std::string_view line) {
      std::lock_guard lock(m_);
      lines_.emplace_back(line);
      cv_.notify_all();
    });
  }
  ~LogCapture() { setLogSink(previous_); }
  std::string next() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return !lines_.empty(); });
    std::string line = lines_.front();
    lines_.erase(lines_.begin());
    return line;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

struct EscapeCase {
  const char* what;
  void (*body)();
  const char* logged;
};

TEST(Thread, WhatEscapesADetachedBodyIsLoggedAndTheProcessGoesOn) {
  const EscapeCase cases[] = {
      {"a platform exception", [] { raise(exception_names::kInvalidArgument, "bad bottle"); },
       "InvalidArgumentException: bad bottle"},
      {"a standard exception", [] { throw std::runtime_error("no disk"); }, "no disk"},
      {"anything else", [] { throw 42; }, "unknown exception"},
  };
  LogCapture capture;
  for (const auto& c : cases) {
    Thread::detach(c.body);
    std::string line = capture.next();
    EXPECT_NE(line.find(c.logged), std::string::npos) << c.what << ": " << line;
  }
}

TEST(Locks, TheRecursiveLockIsReenteredByItsHolderAndRefusedToOthers) {
  RecursiveLock lock;
  auto othersTry = [&] {
    bool got = false, gotBefore = false;
    std::thread([&] {
      got = lock.tryLock();
      if (got) lock.unlock();
      gotBefore = lock.lockBefore(kDistantPast);
      if (gotBefore) lock.unlock();
    }).join();
    return got || gotBefore;
  };
  ASSERT_TRUE(lock.tryLock());
  EXPECT_TRUE(lock.tryLock());
  EXPECT_TRUE(lock.lockBefore(kDistantPast));
  EXPECT_FALSE(othersTry());
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(othersTry());  // still held once
  lock.unlock();
  EXPECT_TRUE(othersTry());
}

TEST(Locks, APlainLockIsRefusedToOthersWhileHeldAndWaitedForOtherwise) {
  Lock lock;
  lock.lock();
  bool got = true;
  std::thread([&] { got = lock.tryLock() || lock.lockBefore(kDistantPast); }).join();
  EXPECT_FALSE(got);
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    waited = lock.lockBefore(kDistantFuture);
    lock.unlock();
  });
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(waited);
}

TEST(Locks, AConditionHandsAValueFromOneThreadToAnother) {
  Condition cond;
  int value = 0;
  std::thread producer([&] {
    cond.lock();
    value = 7;
    cond.signal();
    cond.unlock();
  });
  cond.lock();
  while (value == 0) cond.wait();
  EXPECT_FALSE(cond.waitUntil(kDistantPast));
  cond.unlock();
  producer.join();
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace platform
