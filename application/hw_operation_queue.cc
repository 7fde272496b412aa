#include "application/hw_operation_queue.h"

#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/observing.h"
#include "platform/foundation/runloop.h"

namespace hw {

using platform::KeyValueChangeInfo;
using platform::Object;
using platform::Operation;
using platform::Ref;

namespace {

int mainThreadOperationContext;  // the wrapper's observations of its wrapped operation

constexpr const char* kRelayedKeys[] = {"isCancelled", "isExecuting", "isFinished", "isReady", "queuePriority"};

}  // namespace

// Passes the wrapped operation's changes on as the wrapper's own.
struct HWMainThreadOperation::Relay : platform::KeyValueObserver {
  explicit Relay(HWMainThreadOperation& o) : owner(o) {}
  void observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo& change,
                          void* context) override {
    if (context != &mainThreadOperationContext)
      return KeyValueObserver::observeValueForKey(key, object, change, context);
    if (change.prior)
      platform::willChangeValueForKey(owner, key);
    else
      platform::didChangeValueForKey(owner, key);
  }
  HWMainThreadOperation& owner;
};

const platform::Class& HWMainThreadOperation::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<HWMainThreadOperation>("HWMainThreadOperation", Operation::staticClass())
          .property("realOperation", &HWMainThreadOperation::realOperation)
          .build();
  return c;
}

HWMainThreadOperation::HWMainThreadOperation(Operation* operation)
    : realOperation_(operation), relay_(std::make_unique<Relay>(*this)) {
  if (!realOperation_) return;
  for (const char* key : kRelayedKeys)
    platform::addObserver(*realOperation_, relay_.get(), key, platform::observing_options::kPrior,
                          &mainThreadOperationContext);
}

HWMainThreadOperation::~HWMainThreadOperation() {
  if (!realOperation_) return;
  for (const char* key : kRelayedKeys)
    platform::removeObserver(*realOperation_, relay_.get(), key, &mainThreadOperationContext);
}

Ref<Operation> HWMainThreadOperation::realOperation() const {
  std::lock_guard lock(mutex_);
  return realOperation_;
}

void HWMainThreadOperation::start() {
  Ref<Operation> real = realOperation();
  if (!real) return;
  platform::Modes modes{std::string(platform::kDefaultMode), std::string(platform::kModalPanelMode)};
  platform::RunLoop::main().perform(
      [real] {
        try {
          real->start();
        } catch (const platform::PlatformException& e) {
          platform::log("%@ could not be started on the main thread: %@", real.get(), e.reason());
        }
      },
      modes, false);
}

bool HWMainThreadOperation::isReady() const {
  Ref<Operation> real = realOperation();
  return Operation::isReady() && (!real || real->isReady());
}

bool HWMainThreadOperation::isCancelled() const {
  Ref<Operation> real = realOperation();
  return Operation::isCancelled() || (real && real->isCancelled());
}

void HWMainThreadOperation::cancel() {
  if (Ref<Operation> real = realOperation()) real->cancel();
  Operation::cancel();
}

bool HWMainThreadOperation::isExecuting() const {
  Ref<Operation> real = realOperation();
  return real && real->isExecuting();
}

bool HWMainThreadOperation::isFinished() const {
  Ref<Operation> real = realOperation();
  return !real || real->isFinished();
}

int HWMainThreadOperation::queuePriority() const {
  Ref<Operation> real = realOperation();
  return real ? real->queuePriority() : Operation::queuePriority();
}

const platform::Class& HWOperationQueue::staticClass() {
  static const platform::Class& c = [] () -> const platform::Class& {
    const platform::Class& built =
        platform::ClassBuilder<HWOperationQueue>("HWOperationQueue", HWObject::staticClass())
            .property("realQueue", &HWOperationQueue::realQueue)
            .property("operations", &HWOperationQueue::operations)
            .property("suspended", &HWOperationQueue::isSuspended, &HWOperationQueue::setSuspended)
            .property("maxConcurrentOperationCount", &HWOperationQueue::maxConcurrentOperationCount,
                      &HWOperationQueue::setMaxConcurrentOperationCount)
            .method("addOperation:", &HWOperationQueue::addOperation)
            .method("cancelAllOperations", &HWOperationQueue::cancelAllOperations)
            .method("waitUntilAllOperationsAreFinished", &HWOperationQueue::waitUntilAllOperationsAreFinished)
            .build();
    platform::setKeyPathsAffectingKey(built, "suspended", {"realQueue.suspended"});
    platform::setKeyPathsAffectingKey(built, "operations", {"realQueue.operations"});
    return built;
  }();
  return c;
}

HWOperationQueue::HWOperationQueue() : realQueue_(platform::makeRef<platform::OperationQueue>()) {
  realQueue_->setMaxConcurrentOperationCount(1);
}

Ref<Object> HWOperationQueue::mainQueue() {
  if (Ref<platform::OperationQueue> own = platform::OperationQueue::mainQueue()) return own;
  static std::mutex classLock;
  static HWOperationQueue* shared = nullptr;  // lives as long as the process
  std::lock_guard lock(classLock);
  if (!shared) shared = platform::makeRef<HWOperationQueue>().leak();
  return Ref<Object>(shared);
}

Ref<platform::OperationQueue> HWOperationQueue::realQueue() const {
  std::lock_guard lock(mutex_);
  return realQueue_;
}

void HWOperationQueue::addOperation(Operation* operation) {
  auto wrapper = platform::makeRef<HWMainThreadOperation>(operation);
  realQueue()->addOperation(wrapper.get());
}

platform::Array HWOperationQueue::operations() const {
  platform::Array wrapped;
  for (const platform::Value& v : realQueue()->operations())
    if (auto* w = v.as<HWMainThreadOperation>())
      if (Ref<Operation> real = w->realOperation()) wrapped.push_back(platform::Value(Ref<Object>(real)));
  return wrapped;
}

void HWOperationQueue::setMaxConcurrentOperationCount(int count) {
  if (count == 1 || count == -1) return;
  platform::raise(platform::exception_names::kInvalidArgument,
                  platform::format("Invalid maxConcurrentOperationCount (%d) for non-concurrent main operation queue",
                                   count));
}

bool HWOperationQueue::isSuspended() const { return realQueue()->isSuspended(); }
void HWOperationQueue::setSuspended(bool suspended) { realQueue()->setSuspended(suspended); }
void HWOperationQueue::cancelAllOperations() { realQueue()->cancelAllOperations(); }
void HWOperationQueue::waitUntilAllOperationsAreFinished() { realQueue()->waitUntilAllOperationsAreFinished(); }

}  // namespace hw
