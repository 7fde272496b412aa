#include "platform/foundation/operation_queue.h"

#include <algorithm>

#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/observing.h"
#include "platform/foundation/thread.h"

namespace platform {

namespace {
int queueContext;  // the queue's own observations of its operations
}

struct OperationQueue::State : KeyValueObserver {
  struct Entry {
    Ref<Operation> operation;
    bool started = false;
  };

  explicit State(OperationQueue& q) : queue(q) {}

  OperationQueue& queue;
  mutable std::mutex mutex;
  std::condition_variable wake;     // the worker: something may have become startable
  std::condition_variable emptied;  // waiters: an operation left
  std::vector<Entry> entries;
  int running = 0;
  // Operations' threads inside retire: the queue and this state are theirs
  // to touch until they leave it, so waiters and the queue's end wait for
  // them.
  int retiring = 0;
  int maxCount = kDefaultMaxConcurrentOperationCount;
  bool suspended = false;
  bool stopping = false;
  std::uint64_t generation = 0;  // bumped by every change the worker may act on

  void poke() {
    { std::lock_guard lock(mutex); ++generation; }
    wake.notify_one();
  }

  void watch(Operation& op) {
    addObserver(op, this, "isReady", 0, &queueContext);
    addObserver(op, this, "isFinished", 0, &queueContext);
    addObserver(op, this, "queuePriority", 0, &queueContext);
  }
  void unwatch(Operation& op) {
    removeObserver(op, this, "isReady", &queueContext);
    removeObserver(op, this, "isFinished", &queueContext);
    removeObserver(op, this, "queuePriority", &queueContext);
  }

  void observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo& change,
                          void* context) override {
    if (context != &queueContext) return KeyValueObserver::observeValueForKey(key, object, change, context);
    auto* op = static_cast<Operation*>(object);
    if (key == "isFinished" && op->isFinished())
      retire(op);
    else
      poke();
  }

  // Takes a finished (or unstartable) operation out of the queue and frees
  // its slot.
  void retire(Operation* op) {
    Ref<Operation> keep(op);
    {
      std::lock_guard lock(mutex);
      auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.operation.get() == op; });
      if (it == entries.end()) return;
      ++retiring;
    }
    unwatch(*op);
    willChangeValueForKey(queue, "operations");
    {
      std::lock_guard lock(mutex);
      auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.operation.get() == op; });
      if (it != entries.end()) {
        if (it->started) --running;
        entries.erase(it);
      }
      ++generation;
    }
    didChangeValueForKey(queue, "operations");
    // Told under the lock, and nothing touched after it: a waiter that sees
    // the queue empty may end it at once.
    std::lock_guard lock(mutex);
    --retiring;
    wake.notify_one();
    emptied.notify_all();
  }

  // The next operation to start, marked started; null when none may start.
  Ref<Operation> next() {
    if (suspended || stopping) return {};
    if (maxCount >= 0 && running >= maxCount) return {};
    Entry* best = nullptr;
    int bestPriority = 0;
    for (Entry& e : entries) {
      if (e.started || !e.operation->isReady()) continue;
      int p = e.operation->queuePriority();
      if (!best || p > bestPriority) {
        best = &e;
        bestPriority = p;
      }
    }
    if (!best) return {};
    best->started = true;
    ++running;
    return best->operation;
  }

  void work() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      Ref<Operation> op = next();
      if (!op) {
        std::uint64_t seen = generation;
        wake.wait(lock, [&] { return stopping || generation != seen; });
        continue;
      }
      lock.unlock();
      begin(op);
      lock.lock();
    }
  }

  void begin(const Ref<Operation>& op) {
    if (!op->isConcurrent()) {
      Thread::detach([op] {
        try {
          op->start();
        } catch (const PlatformException& e) {
          log("%@ could not be started: %@", op.get(), e.reason());
        }
      });
      return;
    }
    try {
      op->start();
    } catch (const PlatformException& e) {
      log("%@ could not be started: %@", op.get(), e.reason());
      retire(op.get());
    }
  }
};

const Class& OperationQueue::staticClass() {
  static const Class& c =
      ClassBuilder<OperationQueue>("OperationQueue", Object::staticClass())
          .property("operations", &OperationQueue::operations)
          .property("operationCount", &OperationQueue::operationCount)
          .property("suspended", &OperationQueue::isSuspended, &OperationQueue::setSuspended)
          .property("maxConcurrentOperationCount", &OperationQueue::maxConcurrentOperationCount,
                    &OperationQueue::setMaxConcurrentOperationCount)
          .method("addOperation:", &OperationQueue::addOperation)
          .method("cancelAllOperations", &OperationQueue::cancelAllOperations)
          .method("waitUntilAllOperationsAreFinished", &OperationQueue::waitUntilAllOperationsAreFinished)
          .build();
  return c;
}

OperationQueue::OperationQueue() : state_(std::make_shared<State>(*this)) {
  worker_ = std::thread([state = state_] { state->work(); });
}

OperationQueue::~OperationQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  worker_.join();
  std::vector<State::Entry> left;
  {
    std::unique_lock lock(state_->mutex);
    state_->emptied.wait(lock, [&] { return state_->retiring == 0; });
    left = state_->entries;
  }
  for (const State::Entry& e : left) state_->unwatch(*e.operation);
}

void OperationQueue::addOperation(Operation* operation) {
  if (!operation) raise(exception_names::kInvalidArgument, "OperationQueue: a null operation cannot be added");
  if (operation->isExecuting() || operation->isFinished())
    raise(exception_names::kInvalidArgument,
          format("%@: an operation that is running or finished cannot be added to a queue", operation));
  {
    std::lock_guard lock(state_->mutex);
    for (const State::Entry& e : state_->entries)
      if (e.operation.get() == operation)
        raise(exception_names::kInvalidArgument, format("%@: the operation is already in the queue", operation));
  }
  willChangeValueForKey(*this, "operations");
  {
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back({Ref<Operation>(operation), false});
  }
  state_->watch(*operation);
  didChangeValueForKey(*this, "operations");
  state_->poke();
}

Array OperationQueue::operations() const {
  std::lock_guard lock(state_->mutex);
  Array all;
  for (const State::Entry& e : state_->entries) all.push_back(Value(Ref<Object>(e.operation)));
  return all;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries.size();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  willChangeValueForKey(*this, "maxConcurrentOperationCount");
  {
    std::lock_guard lock(state_->mutex);
    state_->maxCount = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
  }
  didChangeValueForKey(*this, "maxConcurrentOperationCount");
  state_->poke();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(state_->mutex);
  return state_->suspended;
}

void OperationQueue::setSuspended(bool suspended) {
  willChangeValueForKey(*this, "suspended");
  {
    std::lock_guard lock(state_->mutex);
    state_->suspended = suspended;
  }
  didChangeValueForKey(*this, "suspended");
  state_->poke();
}

void OperationQueue::cancelAllOperations() {
  std::vector<State::Entry> all;
  {
    std::lock_guard lock(state_->mutex);
    all = state_->entries;
  }
  for (const State::Entry& e : all) e.operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(state_->mutex);
  state_->emptied.wait(lock, [&] { return state_->entries.empty() && state_->retiring == 0; });
}

}  // namespace platform
