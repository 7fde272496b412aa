// Ports: messages from any thread to the thread whose run loop a port is
// scheduled in.
//
// A PortMessage carries an id and components (an Array of Data values). It
// is sent to its send port, and the receive port only rides along for the
// receiver (a port to answer to, or null). Sending copies the message into
// the port's queue and wakes the loop: it never blocks, whatever the limit,
// so a thread that must not wait (the X server's) can send at any moment.
//
// The port's loop hands the messages over in the order they were sent, one
// per handler call, on its own thread and only while it runs in one of the
// modes the port was scheduled in. A scheduled port is kept alive by its
// loop until it is removed from it or invalidated.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/runloop.h"

namespace platform {

class PortMessage;

class Port : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  static Ref<Port> create();

  // What receives the messages: a handler, or else a delegate object's
  // "handlePortMessage:" (the delegate is not retained).
  using Handler = std::function<void(PortMessage& message)>;
  void setHandler(Handler handler);
  void setDelegate(Object* delegate);

  // On the loop's thread.
  void scheduleIn(RunLoop& loop, const Modes& modes);
  void removeFrom(RunLoop& loop);

  // From any thread: later sends fail, queued messages are dropped and the
  // port leaves its loops (each when it next runs in the port's modes, or
  // at once for the calling thread's own loop).
  void invalidate();
  bool isValid() const;

  ~Port() override;

 private:
  friend class PortMessage;
  struct State;
  Port();
  bool enqueue(std::uint32_t msgid, const Array& components, const Ref<Port>& receivePort);
  // Hands one queued message to the receiver, on the loop's thread.
  static void deliverOne(Port& port, RunLoop& loop, RunLoop::SourceId self);
  std::shared_ptr<State> state_;
};

class PortMessage : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  static Ref<PortMessage> create(Ref<Port> sendPort, Ref<Port> receivePort, Array components = {});

  std::uint32_t msgid() const { return msgid_.load(); }
  void setMsgid(std::uint32_t id) { msgid_.store(id); }
  const Array& components() const { return components_; }
  Port* sendPort() const { return sendPort_.get(); }
  Port* receivePort() const { return receivePort_.get(); }

  // Queues a copy on the send port; false when there is none or it is
  // invalid. Never waits: the limit is accepted for the callers' sake.
  bool sendBeforeDate(TimePoint limit);

 private:
  PortMessage(Ref<Port> sendPort, Ref<Port> receivePort, Array components);
  Ref<Port> sendPort_, receivePort_;
  Array components_;
  std::atomic<std::uint32_t> msgid_{0};
};

}  // namespace platform
