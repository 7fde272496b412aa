// The main-thread queue: added operations run on the main thread one at a
// time in order, also while the main run loop is in the modal-panel mode;
// the next starts only when the previous has finished; the concurrent
// count is fixed at one; the queue's keys follow its real queue's.
#include "application/hw_operation_queue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/observing.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/thread.h"

namespace hw {
namespace {

using platform::Operation;
using platform::Ref;
using platform::RunLoop;

// Runs the main loop in the mode until the condition holds (or a generous
// limit passes); answers the condition.
template <class F>
bool pumpUntil(std::string_view mode, F done) {
  platform::TimePoint limit = platform::after(20);
  while (!done() && platform::Clock::now() < limit)
    if (!RunLoop::main().runMode(mode, platform::after(0.05))) platform::Thread::sleepFor(0.005);
  return done();
}

// Where and in which mode each operation ran, in order.
struct Trace {
  std::vector<std::string> lines;
};

class Step : public Operation {
 public:
  Step(Trace& trace, std::string name, bool nest = false) : trace_(trace), name_(std::move(name)), nest_(nest) {}
  void main() override {
    trace_.lines.push_back(name_ + (RunLoop::isMainThread() ? " main " : " other ") + RunLoop::main().currentMode());
    if (!nest_) return;
    // A modal session inside the work: queued work must not start in it
    // before this operation has finished.
    platform::TimePoint end = platform::after(0.2);
    while (platform::Clock::now() < end)
      if (!RunLoop::main().runMode(platform::kModalPanelMode, platform::after(0.02))) platform::Thread::sleepFor(0.005);
    trace_.lines.push_back(name_ + " ends");
  }

 private:
  Trace& trace_;
  std::string name_;
  bool nest_;
};

class HWOperationQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::setMainThread(); }
};

TEST_F(HWOperationQueueTest, RunsOperationsOnTheMainThreadInOrderAlsoInTheModalPanelMode) {
  Ref<platform::Object> shared = HWOperationQueue::mainQueue();
  ASSERT_TRUE(shared);
  auto* queue = dynamic_cast<HWOperationQueue*>(shared.get());
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(HWOperationQueue::mainQueue().get(), shared.get());

  Trace trace;
  auto first = platform::makeRef<Step>(trace, "first", true), second = platform::makeRef<Step>(trace, "second"),
       third = platform::makeRef<Step>(trace, "third");
  queue->setSuspended(true);
  for (Operation* op : {first.get(), second.get(), third.get()})
    shared->perform("addOperation:", {platform::Value(Ref<platform::Object>(op))});
  platform::Array queued = queue->operations();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].as<Operation>(), first.get());
  EXPECT_EQ(queued[2].as<Operation>(), third.get());
  queue->setSuspended(false);

  ASSERT_TRUE(pumpUntil(platform::kModalPanelMode, [&] { return third->isFinished(); }));
  const std::string modal(platform::kModalPanelMode);
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"first main " + modal, "first ends", "second main " + modal,
                                                   "third main " + modal}));

  auto fourth = platform::makeRef<Step>(trace, "fourth");
  queue->addOperation(fourth.get());
  ASSERT_TRUE(pumpUntil(platform::kDefaultMode, [&] { return fourth->isFinished(); }));
  EXPECT_EQ(trace.lines.back(), "fourth main " + std::string(platform::kDefaultMode));
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(queue->operations().empty());
}

TEST_F(HWOperationQueueTest, TheConcurrentCountStaysOne) {
  auto queue = platform::makeRef<HWOperationQueue>();
  struct Case {
    int count;
    bool raises;
  };
  for (const Case& c : {Case{1, false}, Case{-1, false}, Case{2, true}, Case{0, true}}) {
    SCOPED_TRACE(c.count);
    if (!c.raises) {
      EXPECT_NO_THROW(queue->setMaxConcurrentOperationCount(c.count));
    } else {
      try {
        queue->setMaxConcurrentOperationCount(c.count);
        ADD_FAILURE() << "no exception";
      } catch (const platform::PlatformException& e) {
        EXPECT_EQ(e.name(), platform::exception_names::kInvalidArgument);
        EXPECT_EQ(e.reason(), "Invalid maxConcurrentOperationCount (" + std::to_string(c.count) +
                                  ") for non-concurrent main operation queue");
      }
    }
    EXPECT_EQ(queue->maxConcurrentOperationCount(), 1);
    EXPECT_EQ(queue->realQueue()->maxConcurrentOperationCount(), 1);
  }
}

// What an observer of the queue's own keys is told.
class KeyLog : public platform::KeyValueObserver {
 public:
  void observeValueForKey(const std::string& key, platform::Object* object,
                          const platform::KeyValueChangeInfo& change, void*) override {
    auto* q = static_cast<HWOperationQueue*>(object);
    std::string value =
        key == "suspended" ? (q->isSuspended() ? "YES" : "NO") : std::to_string(q->operations().size());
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

TEST_F(HWOperationQueueTest, ItsKeysFollowTheRealQueueAndCancellingReachesTheWrappedOperations) {
  auto queue = platform::makeRef<HWOperationQueue>();
  KeyLog log;
  platform::addObserver(*queue, &log, "suspended", platform::observing_options::kPrior, nullptr);
  platform::addObserver(*queue, &log, "operations", platform::observing_options::kPrior, nullptr);
  queue->realQueue()->setSuspended(true);  // the real queue's change is the queue's
  Trace trace;
  auto op = platform::makeRef<Step>(trace, "cancelled");
  queue->addOperation(op.get());
  queue->cancelAllOperations();
  EXPECT_TRUE(op->isCancelled());
  queue->setSuspended(false);
  ASSERT_TRUE(pumpUntil(platform::kDefaultMode, [&] { return queue->operations().empty(); }));
  platform::removeObserver(*queue, &log, "suspended");
  platform::removeObserver(*queue, &log, "operations");
  EXPECT_TRUE(op->isFinished());
  EXPECT_TRUE(trace.lines.empty());
  EXPECT_EQ(log.snapshot(),
            (std::vector<std::string>{"suspended before NO", "suspended after YES", "operations before 0",
                                      "operations after 1", "suspended before YES", "suspended after NO",
                                      "operations before 1", "operations after 0"}));
}

TEST_F(HWOperationQueueTest, TheWrapperTakesItsStateFromTheWrappedOperation) {
  auto gate = platform::makeRef<Operation>();
  Trace trace;
  auto real = platform::makeRef<Step>(trace, "real");
  real->addDependency(gate.get());
  real->setQueuePriority(platform::queue_priority::kHigh);
  auto wrapper = platform::makeRef<HWMainThreadOperation>(real.get());
  EXPECT_TRUE(wrapper->isConcurrent());
  EXPECT_FALSE(wrapper->isReady());
  EXPECT_EQ(wrapper->queuePriority(), platform::queue_priority::kHigh);

  struct Keys : platform::KeyValueObserver {
    void observeValueForKey(const std::string& key, platform::Object*, const platform::KeyValueChangeInfo& change,
                            void*) override {
      seen.push_back(key + (change.prior ? " before" : " after"));
    }
    std::vector<std::string> seen;
  } keys;
  platform::addObserver(*wrapper, &keys, "isReady", platform::observing_options::kPrior, nullptr);
  gate->start();
  EXPECT_TRUE(wrapper->isReady());
  platform::removeObserver(*wrapper, &keys, "isReady");
  EXPECT_EQ(keys.seen, (std::vector<std::string>{"isReady before", "isReady after"}));

  wrapper->start();  // only posts the work to the main thread
  EXPECT_FALSE(wrapper->isFinished());
  ASSERT_TRUE(pumpUntil(platform::kDefaultMode, [&] { return wrapper->isFinished(); }));
  EXPECT_EQ(trace.lines, std::vector<std::string>{"real main " + std::string(platform::kDefaultMode)});
}

}  // namespace
}  // namespace hw
