// A serial queue whose operations run on the main thread.
//
// HWOperationQueue::mainQueue() is where work for the main thread is
// queued: the platform's own main queue when it has one, otherwise one
// shared HWOperationQueue. That queue keeps a real operation queue of one
// concurrent operation whose worker only triggers the work: each added
// operation is wrapped in an HWMainThreadOperation, whose start runs the
// wrapped operation's start on the main thread (in the default and the
// modal-panel modes, so that queued work goes on under a modal alert or
// panel), and which holds the queue's slot until the wrapped operation
// has finished. The wrapper's state is the wrapped operation's, and its
// changes are announced on the wrapper too.
#pragma once

#include <mutex>

#include "application/hw_object.h"
#include "platform/foundation/operation_queue.h"

namespace hw {

class HWMainThreadOperation : public platform::Operation {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  explicit HWMainThreadOperation(platform::Operation* operation);
  ~HWMainThreadOperation() override;

  platform::Ref<platform::Operation> realOperation() const;

  bool isConcurrent() const override { return true; }
  void start() override;
  bool isReady() const override;
  bool isCancelled() const override;
  void cancel() override;
  bool isExecuting() const override;
  bool isFinished() const override;
  int queuePriority() const override;

 private:
  struct Relay;
  mutable std::mutex mutex_;
  platform::Ref<platform::Operation> realOperation_;
  std::unique_ptr<Relay> relay_;
};

class HWOperationQueue : public HWObject {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  HWOperationQueue();

  // The platform's main queue, or the shared HWOperationQueue; either
  // answers "addOperation:".
  static platform::Ref<platform::Object> mainQueue();

  platform::Ref<platform::OperationQueue> realQueue() const;

  void addOperation(platform::Operation* operation);
  // The wrapped operations, in the queue's order.
  platform::Array operations() const;
  int maxConcurrentOperationCount() const { return 1; }
  // 1 and -1 are accepted and change nothing; any other count raises.
  void setMaxConcurrentOperationCount(int count);
  bool isSuspended() const;
  void setSuspended(bool suspended);
  void cancelAllOperations();
  void waitUntilAllOperationsAreFinished();

 private:
  mutable std::mutex mutex_;
  platform::Ref<platform::OperationQueue> realQueue_;
};

}  // namespace hw
