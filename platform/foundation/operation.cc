#include "platform/foundation/operation.h"

#include <algorithm>

#include "platform/foundation/format.h"
#include "platform/foundation/observing.h"

namespace platform {

const Class& Operation::staticClass() {
  static const Class& c = ClassBuilder<Operation>("Operation", Object::staticClass())
                              .property("isReady", &Operation::isReady)
                              .property("isExecuting", &Operation::isExecuting)
                              .property("isFinished", &Operation::isFinished)
                              .property("isCancelled", &Operation::isCancelled)
                              .method("start", &Operation::start)
                              .method("main", &Operation::main)
                              .method("cancel", &Operation::cancel)
                              .method("addDependency:", &Operation::addDependency)
                              .method("removeDependency:", &Operation::removeDependency)
                              .build();
  return c;
}

void Operation::start() {
  // Readiness is read without this operation's lock: two operations that
  // wait for each other must not hold each other's locks.
  if (!isReady()) raise(exception_names::kInvalidArgument, format("%@: the operation is not yet ready", this));
  {
    std::lock_guard lock(mutex_);
    if (started_) raise(exception_names::kInvalidArgument, format("%@: the operation has already started", this));
    started_ = true;
  }
  Ref<Operation> keep(this);
  if (!isCancelled()) {
    willChangeValueForKey(*this, "isExecuting");
    { std::lock_guard lock(mutex_); executing_ = true; }
    didChangeValueForKey(*this, "isExecuting");
    struct Finish {
      Operation& op;
      ~Finish() {
        willChangeValueForKey(op, "isExecuting");
        { std::lock_guard lock(op.mutex_); op.executing_ = false; }
        didChangeValueForKey(op, "isExecuting");
      }
    };
    Finish finish{*this};
    main();
  }
  willChangeValueForKey(*this, "isFinished");
  { std::lock_guard lock(mutex_); finished_ = true; }
  didChangeValueForKey(*this, "isFinished");
}

void Operation::cancel() {
  willChangeValueForKey(*this, "isCancelled");
  { std::lock_guard lock(mutex_); cancelled_ = true; }
  didChangeValueForKey(*this, "isCancelled");
}

void Operation::addDependency(Operation* operation) {
  if (!operation || operation == this) return;
  std::lock_guard lock(mutex_);
  for (const Ref<Operation>& d : dependencies_)
    if (d.get() == operation) return;
  dependencies_.push_back(Ref<Operation>(operation));
}

void Operation::removeDependency(Operation* operation) {
  Ref<Operation> gone;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = std::find_if(dependencies_.begin(), dependencies_.end(),
                         [&](const Ref<Operation>& d) { return d.get() == operation; });
  if (it == dependencies_.end()) return;
  gone = std::move(*it);
  dependencies_.erase(it);
}

std::vector<Ref<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mutex_);
  return dependencies_;
}

bool Operation::isReady() const {
  for (const Ref<Operation>& d : dependencies())
    if (!d->isFinished()) return false;
  return true;
}

bool Operation::isExecuting() const {
  std::lock_guard lock(mutex_);
  return executing_;
}
bool Operation::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}
bool Operation::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace platform
