// Operations: readiness follows the dependencies, start runs main once and
// finishes, a cancelled one finishes without its work, and the execution
// keys are observable.
#include "platform/foundation/operation.h"

#include <gtest/gtest.h>

#include "platform/foundation/observing.h"

namespace platform {
namespace {

class Work : public Operation {
 public:
  void main() override { ++runs; }
  int runs = 0;
};

class KeyLog : public KeyValueObserver {
 public:
  void observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo&, void*) override {
    seen.push_back(key + "=" + (object->valueForKey(key).boolValue() ? "YES" : "NO"));
  }
  std::vector<std::string> seen;
};

TEST(Operation, RunsOnceWhenItsDependenciesHaveFinished) {
  auto first = makeRef<Work>(), second = makeRef<Work>();
  second->addDependency(first.get());
  second->addDependency(first.get());
  second->addDependency(second.get());
  ASSERT_EQ(second->dependencies().size(), 1u);
  EXPECT_FALSE(second->isReady());
  EXPECT_THROW(second->start(), PlatformException);
  EXPECT_EQ(second->runs, 0);

  KeyLog log;
  addObserver(*first, &log, "isExecuting", 0, nullptr);
  addObserver(*first, &log, "isFinished", 0, nullptr);
  first->start();
  EXPECT_EQ(log.seen, (std::vector<std::string>{"isExecuting=YES", "isExecuting=NO", "isFinished=YES"}));
  removeObserver(*first, &log, "isExecuting");
  removeObserver(*first, &log, "isFinished");
  EXPECT_TRUE(second->isReady());
  second->start();
  EXPECT_EQ(second->runs, 1);
  EXPECT_TRUE(second->isFinished());
  EXPECT_THROW(second->start(), PlatformException);
  EXPECT_EQ(second->runs, 1);

  second->removeDependency(first.get());
  EXPECT_TRUE(second->dependencies().empty());
}

TEST(Operation, ACancelledOperationFinishesWithoutItsWork) {
  auto op = makeRef<Work>();
  op->cancel();
  op->start();
  EXPECT_TRUE(op->isCancelled());
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(op->isExecuting());
  EXPECT_EQ(op->runs, 0);
}

}  // namespace
}  // namespace platform
