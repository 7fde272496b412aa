#include "platform/foundation/runloop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Each test runs on a thread of its own, so it gets a fresh loop and leaves
// nothing behind in another test's.
template <class F>
void onFreshThread(F&& body) {
  std::thread t(std::forward<F>(body));
  t.join();
}

// An eventfd: readable once written to (and stays so until read), never
// readable otherwise; a descriptor source that is always or never ready.
class EventFd {
 public:
  EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFd() { ::close(fd_); }
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;
  int fd() const { return fd_; }
  void post() const {
    std::uint64_t one = 1;
    ASSERT_EQ(::write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  void take() const {
    std::uint64_t n;
    ASSERT_EQ(::read(fd_, &n, sizeof n), static_cast<ssize_t>(sizeof n));
  }

 private:
  int fd_;
};

const std::string kDefault(kDefaultMode);
const std::string kModal(kModalPanelMode);
const std::string kTracking(kEventTrackingMode);
constexpr std::string_view kPrivate = "UpdateMenusRunloopMode";

// A runtime class whose methods record that they ran.
class Recorder : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<Recorder>("RunLoopTestRecorder")
                                .method("ping", &Recorder::ping)
                                .method("pong:", &Recorder::pong)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  void ping() { calls.push_back("ping"); }
  void pong(std::string s) { calls.push_back("pong:" + s); }
  std::vector<std::string> calls;
};

// --- runs with nothing to do

struct EmptyCase {
  const char* name;
  void (*setUp)(RunLoop& loop, EventFd& fd);
};

TEST(RunLoopEmpty, ARunInAModeWithNoSourcesReturnsFalseAtOnce) {
  // With no limit a loop that waited would hang the test.
  const EmptyCase cases[] = {
      {"nothing added", [](RunLoop&, EventFd&) {}},
      {"a descriptor in another mode",
       [](RunLoop& l, EventFd& fd) { l.addDescriptor(fd.fd(), POLLIN, [](short) {}, {kModal}); }},
      {"a descriptor removed again",
       [](RunLoop& l, EventFd& fd) { l.removeDescriptor(l.addDescriptor(fd.fd(), POLLIN, [](short) {})); }},
      {"an invalidated timer", [](RunLoop& l, EventFd&) { l.scheduleTimer(1, true, [](Timer&) {})->invalidate(); }},
      {"a cancelled delayed perform",
       [](RunLoop& l, EventFd&) {
         static int key;
         l.performAfterDelay(&key, "later", [] {}, 0);
         l.cancelPerforms(&key);
       }},
      {"a signalled source in the private mode",
       [](RunLoop& l, EventFd&) { l.addSignalledSource([] {}, {std::string(kPrivate)}); }},
  };
  for (const auto& c : cases) {
    onFreshThread([&] {
      RunLoop& loop = RunLoop::current();
      EventFd fd;
      c.setUp(loop, fd);
      EXPECT_FALSE(loop.hasSources(kDefaultMode)) << c.name;
      EXPECT_FALSE(loop.runMode(kDefaultMode, kDistantFuture)) << c.name;
      loop.runUntil(kDistantFuture);  // returns too
      loop.run();
      EXPECT_EQ(loop.currentMode(), "") << c.name;
    });
  }
}

// --- descriptors and modes

TEST(RunLoopModes, ADescriptorIsServedOnlyInTheModesItWasAddedIn) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd ready, idle;
    ready.post();
    int served = 0;
    std::string seenMode;
    auto id = loop.addDescriptor(ready.fd(), POLLIN, [&](short revents) {
      EXPECT_TRUE(revents & POLLIN);
      seenMode = loop.currentMode();
      ++served;
    }, {kModal});
    auto keep = loop.addDescriptor(idle.fd(), POLLIN, [](short) {}, {kDefault});
    EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_EQ(served, 0);
    EXPECT_TRUE(loop.runMode(kModalPanelMode, after(5)));
    EXPECT_EQ(served, 1);
    EXPECT_EQ(seenMode, kModal);
    loop.removeDescriptor(id);
    loop.removeDescriptor(keep);
  });
}

TEST(RunLoopModes, TheCommonModesAreASetThatModesAddedLaterJoin) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd ready;
    ready.post();
    std::vector<std::string> seen;
    auto id = loop.addDescriptor(ready.fd(), POLLIN, [&](short) { seen.push_back(loop.currentMode()); }, commonModes());
    EXPECT_FALSE(loop.runMode(kPrivate, kDistantPast));  // not common: no source there
    for (const auto& m : {kDefault, kModal, kTracking}) EXPECT_TRUE(loop.runMode(m, after(5)));
    loop.addCommonMode(kPrivate);
    EXPECT_TRUE(loop.runMode(kPrivate, after(5)));
    EXPECT_EQ(seen, (std::vector<std::string>{kDefault, kModal, kTracking, std::string(kPrivate)}));
    loop.removeDescriptor(id);
  });
}

TEST(RunLoopSources, AHandlerMayRemoveItselfAndAnotherReadySource) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd a, b;
    a.post();
    b.post();
    int calls = 0;
    RunLoop::SourceId idA = 0, idB = 0;
    // Whichever runs first removes both: the other, ready in the same poll,
    // must not run, and nothing may touch the removed handler's state.
    auto handler = [&](short) {
      ++calls;
      loop.removeDescriptor(idA);
      loop.removeDescriptor(idB);
    };
    idA = loop.addDescriptor(a.fd(), POLLIN, handler);
    idB = loop.addDescriptor(b.fd(), POLLIN, handler);
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
    EXPECT_FALSE(loop.runMode(kDefaultMode, kDistantFuture));
  });
}

TEST(RunLoopSources, ASourceAddedByAHandlerIsServedByALaterRun) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd first, second;
    first.post();
    second.post();
    std::string order;
    RunLoop::SourceId added = 0, firstId = 0;
    firstId = loop.addDescriptor(first.fd(), POLLIN, [&](short) {
      order += '1';
      loop.removeDescriptor(firstId);
      added = loop.addDescriptor(second.fd(), POLLIN, [&](short) { order += '2'; });
    });
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(order, "1");
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(order, "12");
    loop.removeDescriptor(added);
  });
}

TEST(RunLoopSources, OneSourceIsHandledPerRunAndReadySourcesTakeTurns) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd a, b;
    a.post();
    b.post();
    std::string order;
    auto ia = loop.addDescriptor(a.fd(), POLLIN, [&](short) { order += 'a'; });
    auto ib = loop.addDescriptor(b.fd(), POLLIN, [&](short) { order += 'b'; });
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(order, "abab");  // both stay ready; neither starves the other
    loop.removeDescriptor(ia);
    loop.removeDescriptor(ib);
  });
}

TEST(RunLoopSources, AnExceptionFromAHandlerLeavesTheRunAndTheLoopUsable) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd fd;
    fd.post();
    int calls = 0;
    auto id = loop.addDescriptor(fd.fd(), POLLIN, [&](short) {
      if (++calls == 1) throw std::runtime_error("handler failed");
    });
    EXPECT_THROW(loop.runMode(kDefaultMode, after(5)), std::runtime_error);
    EXPECT_EQ(loop.currentMode(), "");
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(calls, 2);
    loop.removeDescriptor(id);
  });
}

TEST(RunLoopSources, WhatAHandlerAutoreleasesLivesUntilItsPassEnds) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Recorder> r = makeRef<Recorder>();
    std::size_t base = r->retainCount();
    std::size_t during = 0;
    static int key;
    loop.performAfterDelay(&key, "use", [&] {
      Recorder* borrowed = autorelease(Ref<Recorder>(r));
      borrowed->ping();
      during = r->retainCount();
    }, 0);
    EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_EQ(during, base + 1);
    EXPECT_EQ(r->retainCount(), base);
  });
}

// --- nesting and stop

TEST(RunLoopNesting, TheOuterSourceIsNotReenteredByANestedRun) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd outer, inner;
    outer.post();
    inner.post();
    int depth = 0, maxDepth = 0, innerCalls = 0;
    auto io = loop.addDescriptor(outer.fd(), POLLIN, [&](short) {
      maxDepth = std::max(maxDepth, ++depth);
      // Still ready: a nested run that polled it again would recurse.
      EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
      --depth;
    });
    auto ii = loop.addDescriptor(inner.fd(), POLLIN, [&](short) { ++innerCalls; });
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(innerCalls, 1);
    loop.removeDescriptor(io);
    loop.removeDescriptor(ii);
  });
}

TEST(RunLoopNesting, StopEndsOnlyTheInnermostRun) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd later, modalKeep;
    std::vector<std::string> events;
    auto keep = loop.addDescriptor(modalKeep.fd(), POLLIN, [](short) {}, {kModal});
    auto lateId = loop.addDescriptor(later.fd(), POLLIN, [&](short) { events.push_back("outer source"); });
    static int key;
    loop.performAfterDelay(&key, "nest", [&] {
      loop.performAfterDelay(&key, "stop", [&] { loop.stop(); }, 0, {kModal});
      EXPECT_TRUE(loop.runMode(kModalPanelMode, kDistantFuture));  // ends only by the stop
      events.push_back("nested returned");
      later.post();  // the outer run must go on to serve this
    }, 0);
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(events, (std::vector<std::string>{"nested returned", "outer source"}));
    loop.removeDescriptor(keep);
    loop.removeDescriptor(lateId);
  });
}

TEST(RunLoopNesting, StopFromAHandlerEndsRunUntilAndRun) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd fd;
    fd.post();
    int calls = 0;
    auto id = loop.addDescriptor(fd.fd(), POLLIN, [&](short) {
      if (++calls % 3 == 0) loop.stop();
    });
    loop.runUntil(kDistantFuture);
    EXPECT_EQ(calls, 3);
    loop.run();
    EXPECT_EQ(calls, 6);
    loop.removeDescriptor(id);
  });
}

// --- timers

TEST(RunLoopTimers, ATimerParkedAtTheDistantFutureFiresOnlyOnceRearmed) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    int fired = 0;
    Ref<Timer> t = loop.scheduleTimer(0.05, true, [&](Timer&) {
      ++fired;
      loop.stop();
    });
    t->setFireDate(after(0));  // due now, then parked: parking must win
    t->setFireDate(kDistantFuture);
    EXPECT_TRUE(loop.hasSources(kDefaultMode));
    EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_EQ(fired, 0);
    t->setFireDate(after(0));
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(t->isValid());
    EXPECT_GT(t->fireDate(), Clock::now() - std::chrono::milliseconds(50));
    t->invalidate();
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
  });
}

TEST(RunLoopTimers, ALateRepeatingTimerFiresOnceAndMovesOnAlongItsInterval) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    int fired = 0;
    Ref<Timer> t = loop.scheduleTimer(10, true, [&](Timer&) { ++fired; });
    TimePoint start = Clock::now() - std::chrono::seconds(35);
    t->setFireDate(start);
    EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_EQ(fired, 1);
    // On the grid start + k*10 s, the first point after now: start + 40 s.
    EXPECT_EQ(t->fireDate(), start + std::chrono::seconds(40));
    t->invalidate();
  });
}

TEST(RunLoopTimers, AOneShotTimerIsInvalidatedOnceFiredAndInvalidateRemovesItEverywhere) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    int fired = 0;
    Ref<Timer> once = loop.scheduleTimer(0, false, [&](Timer&) { ++fired; });
    EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(once->isValid());
    EXPECT_FALSE(loop.hasSources(kDefaultMode));

    Ref<Timer> t = Timer::create(1, true, [](Timer&) {});
    loop.addTimer(t, {kDefault});
    loop.addTimer(t, {kModal});
    std::size_t held = t->retainCount();
    t->invalidate();
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
    EXPECT_FALSE(loop.hasSources(kModalPanelMode));
    EXPECT_EQ(t->retainCount(), held - 1);  // the loop let go of it
  });
}

TEST(RunLoopTimers, ATimerMayInvalidateItselfFromItsHandler) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    int fired = 0;
    Ref<Timer> t = loop.scheduleTimer(0, true, [&](Timer& self) {
      ++fired;
      self.invalidate();
    });
    t->setFireDate(after(0));
    t.reset();  // the loop holds the only reference while it fires
    EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
  });
}

// --- delayed performs

TEST(RunLoopDelayed, CancelledPerformsNeverRunAndCancellingBySelectorLeavesTheOthers) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Recorder> r = makeRef<Recorder>();
    std::size_t base = r->retainCount();
    performSelectorAfterDelay(r.get(), "ping", Value(), 0);
    performSelectorAfterDelay(r.get(), "pong:", Value("one"), 0);
    performSelectorAfterDelay(r.get(), "ping", Value(), 0);
    EXPECT_EQ(r->retainCount(), base + 3);  // held until run or cancelled
    cancelPreviousPerformRequests(r.get(), "ping");
    EXPECT_EQ(r->retainCount(), base + 1);
    static int marker;
    loop.performAfterDelay(&marker, "end", [&] { loop.stop(); }, 0);
    EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"pong:one"}));

    performSelectorAfterDelay(r.get(), "ping", Value(), 0);
    performSelectorAfterDelay(r.get(), "pong:", Value("two"), 0);
    cancelPreviousPerformRequests(r.get());
    EXPECT_EQ(r->retainCount(), base);
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
    EXPECT_FALSE(loop.runMode(kDefaultMode, kDistantFuture));
    EXPECT_EQ(r->calls.size(), 1u);
  });
}

TEST(RunLoopDelayed, APerformCancelledByAnEarlierOneDueInTheSamePassDoesNotRun) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    static int a, b;
    std::vector<std::string> ran;
    loop.performAfterDelay(&a, "first", [&] {
      ran.push_back("first");
      loop.cancelPerforms(&b);
    }, 0);
    loop.performAfterDelay(&b, "second", [&] { ran.push_back("second"); }, 0);
    EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
  });
}

// A refresh asked for again before it ran: cancelled and requested anew in
// two modes, it runs once, with the latest argument, in either mode.
TEST(RunLoopDelayed, ARequestCancelledAndRequestedAgainInTwoModesRunsOnce) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    Ref<Recorder> r = makeRef<Recorder>();
    const Modes both{kDefault, std::string(kPrivate)};
    for (const char* latest : {"a", "b", "c"}) {
      cancelPreviousPerformRequests(r.get(), "pong:");
      performSelectorAfterDelay(r.get(), "pong:", Value(latest), 0, both);
    }
    for (int i = 0; i < 50 && r->calls.empty(); ++i) loop.runMode(kPrivate, after(0.01));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"pong:c"}));
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
  });
}

TEST(RunLoopDelayed, DelayedPerformsRunOnlyInTheirModesAndInOrder) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    static int key;
    std::string ran;
    for (char c : std::string("abc")) loop.performAfterDelay(&key, "x", [&ran, c] { ran += c; }, 0, {kModal});
    loop.performAfterDelay(&key, "y", [&] { ran += 'd'; }, 0, {std::string(kPrivate)});
    EXPECT_FALSE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_TRUE(loop.runMode(kModalPanelMode, kDistantPast));
    EXPECT_EQ(ran, "abc");
    EXPECT_TRUE(loop.runMode(kPrivate, kDistantPast));
    EXPECT_EQ(ran, "abcd");
  });
}

// --- performs from other threads

struct NestedCase {
  const char* name;
  std::string nestedMode;
  Modes performModes;
};

// The loop's thread serves a descriptor whose handler runs a nested loop
// (as a modal panel or a tracking loop does); another thread then performs
// with wait and must get its answer from within the nested run.
TEST(RunLoopPerform, AWaitedPerformCompletesWhileTheLoopRunsANestedLoop) {
  const NestedCase cases[] = {
      {"nested in the modal-panel mode", kModal, {kDefault, kModal}},
      {"nested in the default mode", kDefault, commonModes()},
  };
  for (const auto& c : cases) {
    std::latch nested(1);
    std::atomic<bool> performed{false};
    std::thread::id loopThread, ranOn;
    RunLoop* target = nullptr;
    std::thread loopOwner([&] {
      RunLoop& loop = RunLoop::current();
      target = &loop;
      loopThread = std::this_thread::get_id();
      EventFd go, keep;
      go.post();
      auto keepId = loop.addDescriptor(keep.fd(), POLLIN, [](short) {}, {c.nestedMode});
      auto goId = loop.addDescriptor(go.fd(), POLLIN, [&](short) {
        go.take();
        nested.count_down();
        while (!performed) loop.runMode(c.nestedMode, after(5));
      });
      EXPECT_TRUE(loop.runMode(kDefaultMode, after(5))) << c.name;
      loop.removeDescriptor(keepId);
      loop.removeDescriptor(goId);
    });
    nested.wait();
    target->perform([&] {
      ranOn = std::this_thread::get_id();
      performed = true;
    }, c.performModes, true);
    EXPECT_TRUE(performed) << c.name;  // set before perform returned
    loopOwner.join();
    EXPECT_EQ(ranOn, loopThread) << c.name;
  }
}

TEST(RunLoopPerform, TheMainThreadServesPerformSelectorOnMainThreadInAModalRun) {
  RunLoop::setMainThread();
  RunLoop& main = RunLoop::main();
  ASSERT_TRUE(RunLoop::isMainThread());
  EventFd keep;
  auto keepId = main.addDescriptor(keep.fd(), POLLIN, [](short) {}, {kModal});
  Ref<Recorder> r = makeRef<Recorder>();
  std::atomic<bool> back{false};
  std::thread sender([&] {
    EXPECT_FALSE(RunLoop::isMainThread());
    performSelectorOnMainThread(r.get(), "pong:", Value("modal"), true, {kDefault, kModal});
    back = true;
    main.wake();
  });
  while (!back) main.runMode(kModalPanelMode, after(5));
  sender.join();
  EXPECT_EQ(r->calls, (std::vector<std::string>{"pong:modal"}));
  main.removeDescriptor(keepId);
}

TEST(RunLoopPerform, AWaitedPerformsExceptionIsRaisedInTheWaitingThread) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    std::atomic<bool> caught{false};
    std::thread sender([&] {
      try {
        loop.perform([] { raise(exception_names::kGeneric, "from the loop"); }, defaultModes(), true);
      } catch (const PlatformException& e) {
        caught = e.reason() == "from the loop";
      }
    });
    // The failed perform is served (and counted) without leaving this run
    // through the exception.
    while (!caught) EXPECT_NO_THROW(loop.runMode(kDefaultMode, after(0.5)));
    sender.join();
  });
}

TEST(RunLoopPerform, AWaitFromTheLoopsOwnThreadRunsAtOnce) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    bool ran = false;
    loop.perform([&] { ran = true; }, defaultModes(), true);
    EXPECT_TRUE(ran);
    EXPECT_THROW(loop.perform([] { throw std::runtime_error("x"); }, defaultModes(), true), std::runtime_error);
  });
}

TEST(RunLoopPerform, PerformsFromAnotherThreadRunInOrderOnlyInTheirModes) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    std::string ran;
    std::thread sender([&] {
      loop.perform([&] { ran += 'm'; }, {kModal});
      for (char c : std::string("123")) loop.perform([&ran, c] { ran += c; }, defaultModes());
    });
    sender.join();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(loop.runMode(kDefaultMode, after(5)));  // one per run
    EXPECT_EQ(ran, "123");
    EXPECT_FALSE(loop.runMode(kDefaultMode, kDistantFuture));
    EXPECT_TRUE(loop.runMode(kModalPanelMode, after(5)));
    EXPECT_EQ(ran, "123m");
  });
}

TEST(RunLoopPerform, AnExceptionFromAPerformWithoutWaitLeavesTheRun) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    std::thread([&] { loop.perform([] { throw std::runtime_error("perform"); }); }).join();
    EXPECT_THROW(loop.runMode(kDefaultMode, after(5)), std::runtime_error);
    EXPECT_FALSE(loop.hasSources(kDefaultMode));
  });
}

TEST(RunLoopPerform, AWaitIsEndedWithAnExceptionWhenTheLoopGoesFirst) {
  std::atomic<bool> caught{false};
  RunLoop* target = nullptr;
  std::latch made(1);
  std::thread owner([&] {
    RunLoop& loop = RunLoop::current();
    target = &loop;
    made.count_down();
    // Ends without running once the perform is queued.
    while (!loop.hasSources(kDefaultMode)) std::this_thread::yield();
  });
  made.wait();
  std::thread sender([&] {
    try {
      target->perform([] {}, defaultModes(), true);
    } catch (const PlatformException&) {
      caught = true;
    }
  });
  owner.join();
  sender.join();
  EXPECT_TRUE(caught);
}

// --- signalled sources, wake and handles

TEST(RunLoopSignal, SignalsFromOtherThreadsAreServedInTheSourcesModesAndCoalesce) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    int calls = 0;
    auto id = loop.addSignalledSource([&] { ++calls; }, {kModal});
    EventFd keep;
    auto keepId = loop.addDescriptor(keep.fd(), POLLIN, [](short) {});
    std::thread([&] {
      loop.signal(id);
      loop.signal(id);
    }).join();
    EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantPast));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(loop.runMode(kModalPanelMode, after(5)));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(loop.runMode(kModalPanelMode, kDistantPast));
    EXPECT_EQ(calls, 1);
    loop.removeSignalledSource(id);
    loop.removeDescriptor(keepId);
  });
}

TEST(RunLoopSignal, WakeAndStopFromAnotherThreadEndTheWait) {
  onFreshThread([] {
    RunLoop& loop = RunLoop::current();
    EventFd keep;
    auto keepId = loop.addDescriptor(keep.fd(), POLLIN, [](short) {});
    for (bool useStop : {false, true}) {
      // Sent from inside the run, so the wait it must end is this one.
      loop.performAfterDelay(&keep, "send", [&loop, useStop] {
        std::thread([&loop, useStop] { useStop ? loop.stop() : loop.wake(); }).join();
      }, 0);
      EXPECT_TRUE(loop.runMode(kDefaultMode, kDistantFuture));
    }
    loop.removeDescriptor(keepId);
  });
}

TEST(RunLoopSignal, AHandleOutlivesItsLoopHarmlessly) {
  RunLoopRef ref;
  onFreshThread([&] {
    ref = RunLoop::current().ref();
    EXPECT_TRUE(ref.alive());
    EXPECT_TRUE(ref.wake());
  });
  EXPECT_FALSE(ref.alive());
  EXPECT_FALSE(ref.signal(1));
  EXPECT_FALSE(ref.wake());
  EXPECT_FALSE(ref.perform([] { ADD_FAILURE() << "ran on a dead loop"; }));
}

TEST(RunLoopTime, AfterSaturatesAndClampsToNow) {
  TimePoint before = Clock::now();
  EXPECT_GE(after(-3), before);
  TimePoint zero = after(0);
  EXPECT_LE(zero, Clock::now());
  EXPECT_EQ(after(1e300), kDistantFuture);
  EXPECT_GT(after(1), before + std::chrono::milliseconds(999));
}

}  // namespace
}  // namespace platform
