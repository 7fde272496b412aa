#include "platform/foundation/port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

const std::string kDefault(kDefaultMode);
const std::string kModal(kModalPanelMode);

template <class F>
void onFreshThread(F&& body) {
  std::thread t(std::forward<F>(body));
  t.join();
}

Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

// What a port's handler saw.
struct Received {
  std::uint32_t msgid;
  std::string text;  // the first component, if any
  Port* receivePort;
  std::thread::id thread;
};

void collectInto(Port& port, std::vector<Received>& into) {
  port.setHandler([&into](PortMessage& m) {
    std::string text;
    if (!m.components().empty() && m.components()[0].asData()) {
      const Data& d = *m.components()[0].asData();
      text.assign(d.begin(), d.end());
    }
    into.push_back({m.msgid(), text, m.receivePort(), std::this_thread::get_id()});
  });
}

// A descriptor that is never ready, so that a mode has a source to wait on.
class Idle {
 public:
  Idle(RunLoop& loop, const Modes& modes) : loop_(loop), fd_(::eventfd(0, EFD_CLOEXEC)) {
    id_ = loop.addDescriptor(fd_, POLLIN, [](short) {}, modes);
  }
  ~Idle() {
    loop_.removeDescriptor(id_);
    ::close(fd_);
  }

 private:
  RunLoop& loop_;
  int fd_;
  RunLoop::SourceId id_;
};

TEST(Port, MessagesFromAThreadWithoutALoopArriveInOrderOnlyInThePortsModes) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Port> port = Port::create();
    Ref<Port> answer = Port::create();
    std::vector<Received> got;
    collectInto(*port, got);
    port->scheduleIn(loop, {kDefault, kModal});
    Idle idle(loop, {std::string(kEventTrackingMode)});
    std::thread sender([&] {
      for (std::uint32_t id : {1u, 2u, 3u}) {
        Ref<PortMessage> m = PortMessage::create(port, answer, {Value(bytes("m" + std::to_string(id)))});
        m->setMsgid(id);
        EXPECT_TRUE(m->sendBeforeDate(kDistantPast));
      }
    });
    sender.join();
    EXPECT_TRUE(loop.runMode(kEventTrackingMode, kDistantPast));
    EXPECT_TRUE(got.empty());
    // One message per run, whichever of the port's modes runs.
    for (std::string_view mode : {kDefaultMode, kModalPanelMode, kDefaultMode}) EXPECT_TRUE(loop.runMode(mode, after(5)));
    ASSERT_EQ(got.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].msgid, i + 1);
      EXPECT_EQ(got[i].text, "m" + std::to_string(i + 1));
      EXPECT_EQ(got[i].receivePort, answer.get());
      EXPECT_EQ(got[i].thread, std::this_thread::get_id());
    }
    port->removeFrom(loop);
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
  });
}

TEST(Port, TenThousandMessagesFromAnotherThreadNeverBlockTheSender) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Port> port = Port::create();
    std::vector<Received> got;
    collectInto(*port, got);
    port->scheduleIn(loop, defaultModes());
    constexpr std::uint32_t kCount = 10000;
    std::atomic<std::uint32_t> sent{0};
    // The sender is done before the receiver has taken anything: it never
    // waited for room.
    std::thread sender([&] {
      Ref<PortMessage> shared = PortMessage::create(port, nullptr);
      for (std::uint32_t i = 0; i < kCount; ++i) {
        shared->setMsgid(i);  // one reused message: each send takes a copy
        if (shared->sendBeforeDate(kDistantPast)) ++sent;
      }
    });
    sender.join();
    EXPECT_EQ(sent, kCount);
    while (got.size() < kCount) ASSERT_TRUE(loop.runMode(kDefaultMode, after(5)));
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i].msgid, i);
    port->removeFrom(loop);
  });
}

TEST(Port, MessagesSentWhileTheReceiverRunsAreAllDeliveredInOrder) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Port> port = Port::create();
    std::vector<Received> got;
    collectInto(*port, got);
    port->scheduleIn(loop, defaultModes());
    constexpr std::uint32_t kCount = 2000;
    std::thread sender([&] {
      for (std::uint32_t i = 0; i < kCount; ++i) {
        Ref<PortMessage> m = PortMessage::create(port, nullptr);
        m->setMsgid(i);
        m->sendBeforeDate(kDistantPast);
      }
    });
    while (got.size() < kCount) ASSERT_TRUE(loop.runMode(kDefaultMode, after(5)));
    sender.join();
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i].msgid, i);
    port->removeFrom(loop);
  });
}

TEST(Port, AMessageSentBeforeThePortIsScheduledWaitsForItsLoop) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Port> port = Port::create();
    std::vector<Received> got;
    collectInto(*port, got);
    Ref<PortMessage> m = PortMessage::create(port, nullptr, {Value(bytes("early"))});
    EXPECT_TRUE(m->sendBeforeDate(kDistantFuture));
    EXPECT_FALSE(loop.runMode(kDefaultMode, kDistantPast));
    port->scheduleIn(loop, defaultModes());
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "early");
    port->removeFrom(loop);
  });
}

TEST(Port, SendingFailsToAnInvalidPortOrNoPortAndInvalidatingLeavesTheLoop) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Port> port = Port::create();
    std::vector<Received> got;
    collectInto(*port, got);
    std::size_t unscheduled = port->retainCount();
    port->scheduleIn(loop, defaultModes());
    EXPECT_GT(port->retainCount(), unscheduled);  // the loop keeps it
    EXPECT_FALSE(PortMessage::create(nullptr, port)->sendBeforeDate(kDistantPast));
    Ref<PortMessage> m = PortMessage::create(port, nullptr);
    EXPECT_TRUE(m->sendBeforeDate(kDistantPast));
    std::thread([&] { port->invalidate(); }).join();  // from another thread
    EXPECT_FALSE(port->isValid());
    EXPECT_FALSE(m->sendBeforeDate(kDistantPast));
    // The loop takes the port out when it next runs in its mode; the queued
    // message is dropped, not delivered.
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
    m.reset();
    EXPECT_EQ(port->retainCount(), unscheduled);
  });
}

TEST(Port, InvalidatingOnTheLoopsOwnThreadLeavesItAtOnce) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Port> port = Port::create();
    port->scheduleIn(loop, defaultModes());
    EXPECT_TRUE(loop.hasSources(kDefaultMode));
    port->invalidate();
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
  });
}

class PortDelegate : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<PortDelegate>("PortTestDelegate")
                                .method("handlePortMessage:", &PortDelegate::handlePortMessage)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  void handlePortMessage(PortMessage* m) { ids.push_back(m ? m->msgid() : 0); }
  std::vector<std::uint32_t> ids;
};

TEST(Port, WithoutAHandlerTheDelegateIsToldThroughItsMethod) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Port> port = Port::create();
    Ref<PortDelegate> delegate = makeRef<PortDelegate>();
    port->setDelegate(delegate.get());
    port->scheduleIn(loop, defaultModes());
    Ref<PortMessage> m = PortMessage::create(port, nullptr);
    m->setMsgid(7);
    std::thread([&] { m->sendBeforeDate(kDistantPast); }).join();
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(delegate->ids, (std::vector<std::uint32_t>{7}));
    port->removeFrom(loop);
  });
}

TEST(Port, SendingToAPortWhoseLoopHasEndedIsHarmless) {
  Ref<Port> port = Port::create();
  onFreshThread([&] { port->scheduleIn(RunLoop::current(), defaultModes()); });
  EXPECT_TRUE(PortMessage::create(port, nullptr)->sendBeforeDate(kDistantPast));
  port->invalidate();
}

}  // namespace
}  // namespace platform
