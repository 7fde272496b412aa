// Operation queues: dependencies and priorities decide what starts, at
// most the allowed number run at once, suspension and cancellation, the
// observable "operations" and "suspended", and a concurrent operation
// holding its slot until it says it has finished.
#include "platform/foundation/operation_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/observing.h"
#include "platform/foundation/thread.h"

namespace platform {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// What ran, in order, and how many ran at once at most.
struct RunLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> names;
  int active = 0, mostActive = 0;

  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return names.size() >= count; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return names;
  }
};

class Named : public Operation {
 public:
  Named(RunLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  void main() override {
    {
      std::lock_guard lock(log_.mutex);
      log_.mostActive = std::max(log_.mostActive, ++log_.active);
    }
    // Long enough for a second operation to overlap if the queue let it.
    Thread::sleepFor(0.01);
    std::lock_guard lock(log_.mutex);
    --log_.active;
    log_.names.push_back(name_);
    log_.changed.notify_all();
  }

 private:
  RunLog& log_;
  std::string name_;
};

// Starts, then finishes only when told to.
class Pending : public Operation {
 public:
  bool isConcurrent() const override { return true; }
  bool isExecuting() const override {
    std::lock_guard lock(mutex_);
    return executing_;
  }
  bool isFinished() const override {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  void start() override {
    {
      std::lock_guard lock(mutex_);
      startedOn_ = std::this_thread::get_id();
    }
    willChangeValueForKey(*this, "isExecuting");
    { std::lock_guard lock(mutex_); executing_ = true; }
    didChangeValueForKey(*this, "isExecuting");
    cv_.notify_all();
  }
  void finish() {
    willChangeValueForKey(*this, "isExecuting");
    willChangeValueForKey(*this, "isFinished");
    {
      std::lock_guard lock(mutex_);
      executing_ = false;
      finished_ = true;
    }
    didChangeValueForKey(*this, "isFinished");
    didChangeValueForKey(*this, "isExecuting");
  }
  bool waitStarted() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return executing_; });
  }
  std::thread::id startedOn() const {
    std::lock_guard lock(mutex_);
    return startedOn_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool executing_ = false, finished_ = false;
  std::thread::id startedOn_;
};

// Every change told for a key: before or after, and the queue's count.
class QueueWatcher : public KeyValueObserver {
 public:
  void observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo& change,
                          void*) override {
    auto* q = static_cast<OperationQueue*>(object);
    std::string value = key == "suspended" ? (q->isSuspended() ? "YES" : "NO") : std::to_string(q->operationCount());
    std::lock_guard lock(mutex);
    seen.push_back(key + (change.prior ? " before " : " after ") + value);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

TEST(OperationQueue, RunsReadyOperationsOneAtATimeInOrderAndWaitsForDependencies) {
  RunLog log;
  auto queue = makeRef<OperationQueue>();
  queue->setMaxConcurrentOperationCount(1);
  auto a = makeRef<Named>(log, "a"), b = makeRef<Named>(log, "b"), c = makeRef<Named>(log, "c"),
       d = makeRef<Named>(log, "d");
  b->addDependency(d.get());  // d is queued last
  queue->addOperation(b.get());
  queue->addOperation(a.get());
  queue->addOperation(c.get());
  ASSERT_TRUE(log.waitFor(2));
  EXPECT_FALSE(b->isFinished());
  queue->addOperation(d.get());
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"a", "c", "d", "b"}));
  EXPECT_EQ(log.mostActive, 1);
  EXPECT_EQ(queue->operationCount(), 0u);
  EXPECT_THROW(queue->addOperation(a.get()), PlatformException);  // finished
  EXPECT_FALSE(OperationQueue::mainQueue());
}

TEST(OperationQueue, RunsSeveralAtOnceUpToTheCount) {
  RunLog log;
  auto queue = makeRef<OperationQueue>();
  queue->setMaxConcurrentOperationCount(2);
  // Two concurrent operations fill both slots; plain work waits for one.
  auto p1 = makeRef<Pending>(), p2 = makeRef<Pending>();
  auto work = makeRef<Named>(log, "work");
  queue->addOperation(p1.get());
  queue->addOperation(p2.get());
  queue->addOperation(work.get());
  ASSERT_TRUE(p1->waitStarted());
  ASSERT_TRUE(p2->waitStarted());
  Thread::sleepFor(0.05);
  EXPECT_TRUE(log.snapshot().empty());
  p2->finish();
  ASSERT_TRUE(log.waitFor(1));
  p1->finish();
  queue->waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, PrefersHigherPriorityAmongReadyOperations) {
  RunLog log;
  auto queue = makeRef<OperationQueue>();
  queue->setMaxConcurrentOperationCount(1);
  queue->setSuspended(true);
  struct Case {
    const char* name;
    int priority;
  };
  const Case cases[] = {{"low", -4}, {"normal", 0}, {"very high", 9}, {"high", 3}};
  std::vector<Ref<Named>> ops;
  for (const Case& c : cases) {
    ops.push_back(makeRef<Named>(log, c.name));
    ops.back()->setQueuePriority(c.priority);
    queue->addOperation(ops.back().get());
  }
  EXPECT_EQ(ops[2]->queuePriority(), queue_priority::kVeryHigh);
  EXPECT_EQ(ops[3]->queuePriority(), queue_priority::kHigh);
  queue->setSuspended(false);
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"very high", "high", "normal", "low"}));
}

TEST(OperationQueue, ASuspendedQueueStartsNothingAndBothKeysAreObservable) {
  RunLog log;
  auto queue = makeRef<OperationQueue>();
  QueueWatcher watcher;
  addObserver(*queue, &watcher, "suspended", observing_options::kPrior, nullptr);
  addObserver(*queue, &watcher, "operations", observing_options::kPrior, nullptr);
  queue->setSuspended(true);
  auto a = makeRef<Named>(log, "a");
  queue->addOperation(a.get());
  Thread::sleepFor(0.05);
  EXPECT_TRUE(log.snapshot().empty());
  ASSERT_EQ(queue->operations().size(), 1u);
  EXPECT_EQ(queue->operations()[0].as<Operation>(), a.get());
  queue->setSuspended(false);
  queue->waitUntilAllOperationsAreFinished();
  removeObserver(*queue, &watcher, "suspended");
  removeObserver(*queue, &watcher, "operations");
  EXPECT_EQ(watcher.snapshot(),
            (std::vector<std::string>{"suspended before NO", "suspended after YES", "operations before 0",
                                      "operations after 1", "suspended before YES", "suspended after NO",
                                      "operations before 1", "operations after 0"}));
  EXPECT_EQ(log.snapshot(), std::vector<std::string>{"a"});
}

TEST(OperationQueue, CancelledOperationsLeaveWithoutTheirWorkEvenWhenWaiting) {
  RunLog log;
  auto queue = makeRef<OperationQueue>();
  queue->setSuspended(true);
  auto never = makeRef<Operation>();  // never started
  auto a = makeRef<Named>(log, "a"), b = makeRef<Named>(log, "b");
  b->addDependency(never.get());
  queue->addOperation(a.get());
  queue->addOperation(b.get());
  EXPECT_FALSE(b->isReady());
  queue->cancelAllOperations();
  EXPECT_TRUE(a->isCancelled());
  EXPECT_TRUE(b->isReady());
  queue->setSuspended(false);
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(a->isFinished());
  EXPECT_TRUE(b->isFinished());
  EXPECT_TRUE(log.snapshot().empty());
}

TEST(OperationQueue, AConcurrentOperationHoldsItsSlotUntilItFinishes) {
  RunLog log;
  auto queue = makeRef<OperationQueue>();
  queue->setMaxConcurrentOperationCount(1);
  auto pending = makeRef<Pending>();
  auto after = makeRef<Named>(log, "after");
  queue->addOperation(pending.get());
  queue->addOperation(after.get());
  ASSERT_TRUE(pending->waitStarted());
  EXPECT_NE(pending->startedOn(), std::this_thread::get_id());
  Thread::sleepFor(0.05);
  EXPECT_TRUE(log.snapshot().empty());
  EXPECT_EQ(queue->operationCount(), 2u);
  pending->finish();
  ASSERT_TRUE(log.waitFor(1));
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, ADependencysFinishIsToldAsReadiness) {
  auto first = makeRef<Operation>(), second = makeRef<Operation>();
  second->addDependency(first.get());
  struct Ready : KeyValueObserver {
    void observeValueForKey(const std::string&, Object* object, const KeyValueChangeInfo& change, void*) override {
      seen.push_back(std::string(change.prior ? "before " : "after ") +
                     (static_cast<Operation*>(object)->isReady() ? "YES" : "NO"));
    }
    std::vector<std::string> seen;
  } ready;
  addObserver(*second, &ready, "isReady", observing_options::kPrior, nullptr);
  first->start();
  removeObserver(*second, &ready, "isReady");
  EXPECT_EQ(ready.seen, (std::vector<std::string>{"before NO", "after YES"}));
}

}  // namespace
}  // namespace platform
