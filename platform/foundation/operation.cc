#include "platform/foundation/operation.h"

#include <algorithm>

#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/observing.h"

namespace platform {

namespace {
int dependencyContext;  // this file's own observations of dependencies
}

// Turns a dependency's change of "isFinished" into a change of the
// owner's "isReady", before and after.
struct Operation::DependencyWatch : KeyValueObserver {
  explicit DependencyWatch(Operation& o) : owner(o) {}
  void observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo& change,
                          void* context) override {
    if (context != &dependencyContext) return KeyValueObserver::observeValueForKey(key, object, change, context);
    if (change.prior)
      willChangeValueForKey(owner, "isReady");
    else
      didChangeValueForKey(owner, "isReady");
  }
  Operation& owner;
};

Operation::Operation() : watch_(std::make_unique<DependencyWatch>(*this)) {}

Operation::~Operation() {
  for (const Ref<Operation>& d : dependencies_) removeObserver(*d, watch_.get(), "isFinished", &dependencyContext);
}

const Class& Operation::staticClass() {
  static const Class& c = ClassBuilder<Operation>("Operation", Object::staticClass())
                              .property("isReady", &Operation::isReady)
                              .property("isExecuting", &Operation::isExecuting)
                              .property("isFinished", &Operation::isFinished)
                              .property("isCancelled", &Operation::isCancelled)
                              .property("isConcurrent", &Operation::isConcurrent)
                              .property("queuePriority", &Operation::queuePriority, &Operation::setQueuePriority)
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
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
  }
  // A cancelled operation is ready whatever its dependencies do.
  willChangeValueForKey(*this, "isCancelled");
  willChangeValueForKey(*this, "isReady");
  { std::lock_guard lock(mutex_); cancelled_ = true; }
  didChangeValueForKey(*this, "isReady");
  didChangeValueForKey(*this, "isCancelled");
}

void Operation::addDependency(Operation* operation) {
  if (!operation || operation == this) return;
  {
    std::lock_guard lock(mutex_);
    for (const Ref<Operation>& d : dependencies_)
      if (d.get() == operation) return;
    dependencies_.push_back(Ref<Operation>(operation));
  }
  addObserver(*operation, watch_.get(), "isFinished", observing_options::kPrior, &dependencyContext);
}

void Operation::removeDependency(Operation* operation) {
  Ref<Operation> gone;  // released outside the lock
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(dependencies_.begin(), dependencies_.end(),
                           [&](const Ref<Operation>& d) { return d.get() == operation; });
    if (it == dependencies_.end()) return;
    gone = std::move(*it);
    dependencies_.erase(it);
  }
  removeObserver(*gone, watch_.get(), "isFinished", &dependencyContext);
}

std::vector<Ref<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mutex_);
  return dependencies_;
}

bool Operation::isReady() const {
  if (isCancelled()) return true;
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

int Operation::queuePriority() const {
  std::lock_guard lock(mutex_);
  return priority_;
}

void Operation::setQueuePriority(int priority) {
  int level = priority <= -6  ? queue_priority::kVeryLow
              : priority <= -2 ? queue_priority::kLow
              : priority < 2   ? queue_priority::kNormal
              : priority < 6   ? queue_priority::kHigh
                               : queue_priority::kVeryHigh;
  willChangeValueForKey(*this, "queuePriority");
  { std::lock_guard lock(mutex_); priority_ = level; }
  didChangeValueForKey(*this, "queuePriority");
}

Invocation::Invocation(Ref<Object> target, Selector selector)
    : target_(std::move(target)), selector_(selector), arguments_(std::max(0, selector.argumentCount())) {}

void Invocation::setArgument(Value value, int index) {
  if (index < 2 || index >= numberOfArguments())
    raise(exception_names::kRange, format("argument index %d out of range for %@", index, selector_.name()));
  arguments_[index - 2] = std::move(value);
}

const Value& Invocation::argument(int index) const {
  if (index < 2 || index >= numberOfArguments())
    raise(exception_names::kRange, format("argument index %d out of range for %@", index, selector_.name()));
  return arguments_[index - 2];
}

Value Invocation::invoke() const {
  if (!target_) return Value();
  return target_->perform(selector_, std::span<const Value>(arguments_));
}

const Class& InvocationOperation::staticClass() {
  static const Class& c =
      ClassBuilder<InvocationOperation>("InvocationOperation", Operation::staticClass())
          .property("result", &InvocationOperation::result)
          .build();
  return c;
}

InvocationOperation::InvocationOperation(Invocation invocation) : invocation_(std::move(invocation)) {}

InvocationOperation::InvocationOperation(Ref<Object> target, Selector selector, std::vector<Value> arguments)
    : invocation_(std::move(target), selector) {
  for (std::size_t i = 0; i < arguments.size(); ++i) invocation_.setArgument(std::move(arguments[i]), int(i) + 2);
}

Value InvocationOperation::result() const {
  std::lock_guard lock(resultMutex_);
  return result_;
}

void InvocationOperation::main() {
  // The call's own failure ends this operation, not the thread or run
  // loop it happens to run on.
  Value r;
  try {
    r = invocation_.invoke();
  } catch (const PlatformException& e) {
    log("%@: %@ raised %@: %@", this, invocation_.selector().name(), e.name(), e.reason());
  }
  std::lock_guard lock(resultMutex_);
  result_ = std::move(r);
}

}  // namespace platform
