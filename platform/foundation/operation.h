// Operations: a unit of work that may wait for others.
//
// An operation is ready when every operation it depends on has finished.
// start() runs main() on the calling thread (once; a cancelled operation
// finishes without running it) and marks the operation finished; its
// "isExecuting" and "isFinished" keys are observable, which is what a
// queue that runs operations watches. Dependencies are retained until
// removed. Everything here may be called from any thread.
#pragma once

#include <mutex>
#include <vector>

#include "platform/foundation/object.h"

namespace platform {

class Operation : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  Operation() = default;

  // The work; the base does nothing.
  virtual void main() {}
  // Raises an invalid-argument PlatformException when the operation has
  // already started, or is not ready.
  void start();
  void cancel();

  void addDependency(Operation* operation);  // adding one twice, or itself, changes nothing
  void removeDependency(Operation* operation);
  std::vector<Ref<Operation>> dependencies() const;

  bool isReady() const;
  bool isExecuting() const;
  bool isFinished() const;
  bool isCancelled() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Ref<Operation>> dependencies_;
  bool executing_ = false, finished_ = false, cancelled_ = false, started_ = false;
};

}  // namespace platform
