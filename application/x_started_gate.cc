#include "application/x_started_gate.h"

#include "application/hw_operation_queue.h"

namespace hw {

using platform::Value;

XStartedGate::XStartedGate(std::function<int()> serverState)
    : serverState_(std::move(serverState)), gate_(platform::makeRef<platform::Operation>()) {}

void XStartedGate::open() {
  if (gate_->isExecuting() || gate_->isFinished()) return;
  gate_->start();
}

bool XStartedGate::performInvocationWhenXStarted(platform::Invocation invocation) {
  int state = serverState_ ? serverState_() : 0;
  if (state == kQuitRequested || state == kEnded) return false;
  auto op = platform::makeRef<platform::InvocationOperation>(std::move(invocation));
  op->addDependency(gate_.get());
  platform::Ref<platform::Object> queue = HWOperationQueue::mainQueue();
  queue->perform("addOperation:", {Value(platform::Ref<platform::Object>(op))});
  return true;
}

bool XStartedGate::performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, Value object1,
                                               Value object2, Value object3) {
  platform::Invocation invocation(platform::Ref<platform::Object>(target), selector);
  int count = invocation.numberOfArguments();
  auto refuse = [](const char* message) { platform::raise(platform::exception_names::kInvalidArgument, message); };
  // Only the first slot past the selector's own arguments is checked.
  if (count < 3) {
    if (!object1.isNull())
      refuse("performSelectorWhenXStarted:forTarget:withObject1:andObject2: called with an object when the selector "
             "doesn't take an argument.");
  } else {
    invocation.setArgument(std::move(object1), 2);
    if (count < 4) {
      if (!object2.isNull())
        refuse("performSelectorWhenXStarted:forTarget:withObject1:andObject2: called with two objects when the "
               "selector doesn't take a second argument.");
    } else {
      invocation.setArgument(std::move(object2), 3);
      if (count > 4)
        invocation.setArgument(std::move(object3), 4);
      else if (!object3.isNull())
        refuse("performSelectorWhenXStarted:forTarget:withObject1:andObject2:andObject3: called with three objects "
               "when the selector doesn't take a third argument.");
    }
  }
  return performInvocationWhenXStarted(std::move(invocation));
}

bool XStartedGate::performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, Value object1,
                                               Value object2) {
  return performSelectorWhenXStarted(selector, target, std::move(object1), std::move(object2), Value());
}

bool XStartedGate::performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, Value object) {
  return performSelectorWhenXStarted(selector, target, std::move(object), Value(), Value());
}

}  // namespace hw
