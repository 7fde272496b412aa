#include "platform/foundation/port.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {

struct Port::State {
  struct Queued {
    std::uint32_t msgid;
    Array components;
    Ref<Port> receivePort;
  };
  struct Schedule {
    const RunLoop* loop;  // identity only, compared on the loop's own thread
    RunLoopRef ref;       // safe to signal from any thread
    RunLoop::SourceId id;
  };

  std::mutex mutex;
  bool valid = true;
  std::deque<Queued> queue;
  Handler handler;
  Object* delegate = nullptr;
  std::vector<Schedule> schedules;

  // Signals every loop the port is in; called without the mutex held.
  static void signalAll(const std::vector<Schedule>& schedules) {
    for (const auto& s : schedules) s.ref.signal(s.id);
  }

  // Takes this loop's entry out; answers its source, 0 when there was none.
  RunLoop::SourceId unschedule(const RunLoop& loop) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(schedules.begin(), schedules.end(), [&](const Schedule& s) { return s.loop == &loop; });
    if (it == schedules.end()) return 0;
    RunLoop::SourceId id = it->id;
    schedules.erase(it);
    return id;
  }
};

Port::Port() : state_(std::make_shared<State>()) {}

Port::~Port() {
  std::lock_guard lock(state_->mutex);
  state_->valid = false;
}

const Class& Port::staticClass() {
  static const Class& c = ClassBuilder<Port>("Port")
                              .property("isValid", &Port::isValid)
                              .method("invalidate", &Port::invalidate)
                              .build();
  return c;
}

Ref<Port> Port::create() { return Ref<Port>::adopt(new Port()); }

void Port::setHandler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void Port::setDelegate(Object* delegate) {
  std::lock_guard lock(state_->mutex);
  state_->delegate = delegate;
}

bool Port::isValid() const {
  std::lock_guard lock(state_->mutex);
  return state_->valid;
}

void Port::scheduleIn(RunLoop& loop, const Modes& modes) {
  if (!isValid()) return;
  removeFrom(loop);  // scheduling again replaces the modes
  Ref<Port> held(this);
  RunLoop* where = &loop;
  auto id = std::make_shared<RunLoop::SourceId>(0);
  *id = loop.addSignalledSource([held, where, id] { deliverOne(*held, *where, *id); }, modes);
  bool pending;
  {
    std::lock_guard lock(state_->mutex);
    state_->schedules.push_back({&loop, loop.ref(), *id});
    pending = !state_->queue.empty();
  }
  // Messages sent before the port was scheduled wait for this loop.
  if (pending) loop.signal(*id);
}

void Port::removeFrom(RunLoop& loop) {
  if (RunLoop::SourceId id = state_->unschedule(loop)) loop.removeSignalledSource(id);
}

void Port::invalidate() {
  std::vector<State::Schedule> schedules;
  std::deque<State::Queued> dropped;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->valid) return;
    state_->valid = false;
    dropped.swap(state_->queue);
    schedules = state_->schedules;
  }
  Ref<Port> self(this);  // the loops may hold the last references
  removeFrom(RunLoop::current());
  // The others take the port out themselves when they see it invalid.
  State::signalAll(schedules);
}

bool Port::enqueue(std::uint32_t msgid, const Array& components, const Ref<Port>& receivePort) {
  std::vector<State::Schedule> schedules;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->valid) return false;
    state_->queue.push_back({msgid, components, receivePort});
    schedules = state_->schedules;
  }
  State::signalAll(schedules);
  return true;
}

void Port::deliverOne(Port& port, RunLoop& loop, RunLoop::SourceId self) {
  State& state = *port.state_;
  State::Queued message;
  Handler handler;
  Object* delegate;
  bool more;
  {
    std::unique_lock lock(state.mutex);
    if (!state.valid) {
      lock.unlock();
      // Removing the source drops the loop's hold on the port: keep it for
      // the rest of this call.
      Ref<Port> keep(&port);
      port.removeFrom(loop);
      return;
    }
    if (state.queue.empty()) return;  // another loop took it
    message = std::move(state.queue.front());
    state.queue.pop_front();
    more = !state.queue.empty();
    handler = state.handler;
    delegate = state.delegate;
  }
  // One message per call: the next one is another turn of the loop.
  if (more) loop.signal(self);
  Ref<PortMessage> delivered = PortMessage::create(Ref<Port>(&port), std::move(message.receivePort),
                                                   std::move(message.components));
  delivered->setMsgid(message.msgid);
  if (handler) {
    handler(*delivered);
  } else if (delegate) {
    delegate->perform("handlePortMessage:", {Value(delivered)});
  }
}

PortMessage::PortMessage(Ref<Port> sendPort, Ref<Port> receivePort, Array components)
    : sendPort_(std::move(sendPort)), receivePort_(std::move(receivePort)), components_(std::move(components)) {}

const Class& PortMessage::staticClass() {
  static const Class& c = ClassBuilder<PortMessage>("PortMessage")
                              .property("msgid", &PortMessage::msgid, &PortMessage::setMsgid)
                              .property("components", &PortMessage::components)
                              .build();
  return c;
}

Ref<PortMessage> PortMessage::create(Ref<Port> sendPort, Ref<Port> receivePort, Array components) {
  return Ref<PortMessage>::adopt(new PortMessage(std::move(sendPort), std::move(receivePort), std::move(components)));
}

bool PortMessage::sendBeforeDate(TimePoint) {
  return sendPort_ && sendPort_->enqueue(msgid(), components_, receivePort_);
}

}  // namespace platform
