// The X-started gate: work that needs the running X server, queued before
// it is up.
//
// Such work is queued on HWOperationQueue's main queue as an operation
// that depends on one gate operation. The gate has no work of its own and
// is started when the server reports that it has started (open()); it
// finishes at once, and the queued operations then run one at a time on
// the main thread, in the order they were queued. From the quit request
// on (server state 3, and 4 once the server has ended) nothing more is
// accepted; what is already queued stays queued.
#pragma once

#include <functional>

#include "platform/foundation/operation.h"

namespace hw {

class XStartedGate {
 public:
  static constexpr int kQuitRequested = 3;
  static constexpr int kEnded = 4;

  // serverState reads the X server's state when work is offered.
  explicit XStartedGate(std::function<int()> serverState);

  platform::Operation* startedXGateOp() const { return gate_.get(); }
  // Starts the gate (once; opening an open gate does nothing).
  void open();

  // Queues the invocation behind the gate; NO, doing nothing, once quitting
  // was asked for.
  bool performInvocationWhenXStarted(platform::Invocation invocation);
  // An invocation of the selector on the target with the objects in the
  // argument slots it has (up to three). An object for a slot the selector
  // does not have raises an invalid-argument PlatformException and queues
  // nothing.
  bool performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, platform::Value object1,
                                   platform::Value object2, platform::Value object3);
  bool performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, platform::Value object1,
                                   platform::Value object2);
  bool performSelectorWhenXStarted(platform::Selector selector, platform::Object* target, platform::Value object);

 private:
  std::function<int()> serverState_;
  platform::Ref<platform::Operation> gate_;
};

}  // namespace hw
