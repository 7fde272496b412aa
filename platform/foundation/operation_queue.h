// Operation queues: run operations as they become ready, a number at a
// time.
//
// A queue keeps its operations in the order they were added and starts,
// from its own worker thread, the ready ones of the highest priority first
// (then the earliest), while fewer than maxConcurrentOperationCount are
// running (-1: no limit) and it is not suspended. A non-concurrent
// operation runs on a thread of its own; a concurrent one (isConcurrent)
// is only started, and holds its slot until it announces that it has
// finished. A finished operation leaves the queue. "operations" and
// "suspended" are observable; their changes are told on the thread that
// made them (an operation's finish: the thread it finished on).
//
// There is no main queue on this platform: mainQueue() answers null.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/operation.h"

namespace platform {

class OperationQueue : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  OperationQueue();
  ~OperationQueue() override;  // waits for nothing: operations still queued are let go

  static Ref<OperationQueue> mainQueue() { return Ref<OperationQueue>(); }

  // Raises an invalid-argument PlatformException for a null operation or
  // one that is running or finished.
  void addOperation(Operation* operation);
  Array operations() const;  // in the order added
  std::size_t operationCount() const;

  int maxConcurrentOperationCount() const;
  // Any negative count means no limit; 0 starts nothing.
  void setMaxConcurrentOperationCount(int count);
  bool isSuspended() const;
  void setSuspended(bool suspended);
  void cancelAllOperations();
  // Blocks the calling thread until the queue is empty.
  void waitUntilAllOperationsAreFinished();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace platform
