// Operations: a unit of work that may wait for others.
//
// An operation is ready when every operation it depends on has finished,
// or once it is cancelled (so that a queue can retire it). start() runs
// main() on the calling thread (once; a cancelled operation finishes
// without running it) and marks the operation finished. Its keys
// "isReady", "isExecuting", "isFinished", "isCancelled" and
// "queuePriority" are observable, which is what a queue that runs
// operations watches; "isReady" is announced when a dependency finishes.
// Dependencies are retained until removed. Everything here may be called
// from any thread.
//
// A concurrent operation (isConcurrent) overrides start() to begin work
// that finishes later, elsewhere; it announces its own "isExecuting" and
// "isFinished" and answers them from its overrides.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/object.h"

namespace platform {

namespace queue_priority {
inline constexpr int kVeryLow = -8;
inline constexpr int kLow = -4;
inline constexpr int kNormal = 0;
inline constexpr int kHigh = 4;
inline constexpr int kVeryHigh = 8;
}  // namespace queue_priority

class Operation : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  Operation();
  ~Operation() override;

  // The work; the base does nothing.
  virtual void main() {}
  // Raises an invalid-argument PlatformException when the operation has
  // already started, or is not ready.
  virtual void start();
  virtual void cancel();

  void addDependency(Operation* operation);  // adding one twice, or itself, changes nothing
  void removeDependency(Operation* operation);
  std::vector<Ref<Operation>> dependencies() const;

  virtual bool isReady() const;
  virtual bool isExecuting() const;
  virtual bool isFinished() const;
  virtual bool isCancelled() const;
  virtual bool isConcurrent() const { return false; }
  virtual int queuePriority() const;
  // Rounded to the nearest of the five levels of queue_priority.
  virtual void setQueuePriority(int priority);

 private:
  struct DependencyWatch;
  mutable std::mutex mutex_;
  std::vector<Ref<Operation>> dependencies_;
  std::unique_ptr<DependencyWatch> watch_;
  bool executing_ = false, finished_ = false, cancelled_ = false, started_ = false;
  int priority_ = queue_priority::kNormal;
};

// A call of a selector on a target with its arguments, kept (and the
// target and arguments retained) until it is invoked. Its argument count
// counts the receiver and the selector as the first two, so a selector
// taking n arguments has n + 2 and its arguments sit at 2 to n + 1.
class Invocation {
 public:
  Invocation() = default;
  Invocation(Ref<Object> target, Selector selector);

  Object* target() const { return target_.get(); }
  Selector selector() const { return selector_; }
  int numberOfArguments() const { return static_cast<int>(arguments_.size()) + 2; }
  // Raises a range PlatformException for an index outside 2 to count - 1.
  void setArgument(Value value, int index);
  const Value& argument(int index) const;
  const std::vector<Value>& arguments() const { return arguments_; }
  Value invoke() const;

 private:
  Ref<Object> target_;
  Selector selector_;
  std::vector<Value> arguments_;
};

// An operation whose work is an invocation; its result is kept.
class InvocationOperation : public Operation {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  explicit InvocationOperation(Invocation invocation);
  InvocationOperation(Ref<Object> target, Selector selector, std::vector<Value> arguments = {});

  const Invocation& invocation() const { return invocation_; }
  Value result() const;
  void main() override;

 private:
  Invocation invocation_;
  mutable std::mutex resultMutex_;
  Value result_;
};

}  // namespace platform
