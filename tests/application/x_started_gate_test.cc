// The X-started gate: work offered before the server has started runs
// after the gate opens, in order, on the main thread (also under a modal
// panel); work offered once quitting was asked for is refused and never
// runs; objects go into the selector's argument slots, and an object for a
// slot the selector lacks raises the exact message.
#include "application/x_started_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "application/hw_operation_queue.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/thread.h"

namespace hw {
namespace {

using platform::RunLoop;
using platform::Value;

// Records each call it gets, and whether it came on the main thread.
class Recorder : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<Recorder>("GateRecorder")
                                          .method("ping", &Recorder::ping)
                                          .method("note:", &Recorder::note)
                                          .method("pair:with:", &Recorder::pair)
                                          .method("triple:with:and:", &Recorder::triple)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }

  void ping() { record("ping"); }
  void note(Value a) { record("note " + show(a)); }
  void pair(Value a, Value b) { record("pair " + show(a) + " " + show(b)); }
  void triple(Value a, Value b, Value c) { record("triple " + show(a) + " " + show(b) + " " + show(c)); }

  std::vector<std::string> calls;
  bool allOnMainThread = true;

 private:
  static std::string show(const Value& v) { return v.isNull() ? "nil" : v.stringValue(); }
  void record(std::string call) {
    allOnMainThread = allOnMainThread && RunLoop::isMainThread();
    calls.push_back(std::move(call));
  }
};

template <class F>
bool pumpUntil(std::string_view mode, F done) {
  platform::TimePoint limit = platform::after(20);
  while (!done() && platform::Clock::now() < limit)
    if (!RunLoop::main().runMode(mode, platform::after(0.05))) platform::Thread::sleepFor(0.005);
  return done();
}

// Runs the main loop for a while, for work that must not happen.
void pumpFor(std::string_view mode, double seconds) {
  platform::TimePoint end = platform::after(seconds);
  while (platform::Clock::now() < end)
    if (!RunLoop::main().runMode(mode, platform::after(0.02))) platform::Thread::sleepFor(0.005);
}

std::size_t queued() {
  return static_cast<HWOperationQueue*>(HWOperationQueue::mainQueue().get())->operations().size();
}

class XStartedGateTest : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::setMainThread(); }
  std::atomic<int> state{1};
  XStartedGate gate{[this] { return state.load(); }};
  platform::Ref<Recorder> recorder = platform::makeRef<Recorder>();
};

TEST_F(XStartedGateTest, WorkQueuedBeforeTheServerStartsRunsAfterItInOrderOnTheMainThread) {
  EXPECT_TRUE(gate.performSelectorWhenXStarted("note:", recorder.get(), Value("first")));
  EXPECT_TRUE(gate.performSelectorWhenXStarted("pair:with:", recorder.get(), Value("second"), Value("x")));
  EXPECT_TRUE(gate.performSelectorWhenXStarted("ping", recorder.get(), Value()));
  pumpFor(platform::kDefaultMode, 0.1);
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_EQ(queued(), 3u);
  EXPECT_FALSE(gate.startedXGateOp()->isFinished());

  state = 2;  // running
  gate.open();
  gate.open();
  EXPECT_TRUE(gate.startedXGateOp()->isFinished());
  // A modal panel is up while the server starts: the work goes on in it.
  ASSERT_TRUE(pumpUntil(platform::kModalPanelMode, [&] { return recorder->calls.size() == 3; }));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"note first", "pair second x", "ping"}));

  // Later work runs as soon as the queue reaches it.
  platform::Invocation later(recorder, "note:");
  later.setArgument(Value("later"), 2);
  EXPECT_TRUE(gate.performInvocationWhenXStarted(later));
  ASSERT_TRUE(pumpUntil(platform::kDefaultMode, [&] { return recorder->calls.size() == 4; }));
  EXPECT_EQ(recorder->calls.back(), "note later");
  EXPECT_TRUE(recorder->allOnMainThread);
}

TEST_F(XStartedGateTest, WorkOfferedOnceQuittingWasAskedForIsRefusedAndNeverRuns) {
  for (int quitting : {XStartedGate::kQuitRequested, XStartedGate::kEnded}) {
    SCOPED_TRACE(quitting);
    state = quitting;
    EXPECT_FALSE(gate.performSelectorWhenXStarted("note:", recorder.get(), Value("refused")));
    EXPECT_FALSE(gate.performInvocationWhenXStarted(platform::Invocation(recorder, "ping")));
  }
  EXPECT_EQ(queued(), 0u);
  gate.open();
  pumpFor(platform::kDefaultMode, 0.1);
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(XStartedGateTest, ObjectsFillTheSelectorsArgumentSlots) {
  // The one-object form with a two-argument selector leaves the second nil.
  EXPECT_TRUE(gate.performSelectorWhenXStarted("pair:with:", recorder.get(), Value("only")));
  EXPECT_TRUE(gate.performSelectorWhenXStarted("triple:with:and:", recorder.get(), Value("a"), Value("b"), Value("c")));
  EXPECT_TRUE(gate.performSelectorWhenXStarted("triple:with:and:", recorder.get(), Value("a"), Value("b")));
  // Past the first slot the selector lacks, nothing is checked.
  EXPECT_TRUE(gate.performSelectorWhenXStarted("ping", recorder.get(), Value(), Value("unchecked")));
  EXPECT_TRUE(gate.performSelectorWhenXStarted("note:", recorder.get(), Value("n"), Value(), Value("unchecked")));
  gate.open();
  ASSERT_TRUE(pumpUntil(platform::kDefaultMode, [&] { return recorder->calls.size() == 5; }));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pair only nil", "triple a b c", "triple a b nil", "ping",
                                                       "note n"}));
}

TEST_F(XStartedGateTest, AnObjectForASlotTheSelectorLacksRaisesAndQueuesNothing) {
  struct Case {
    const char* selector;
    int objects;  // how many of "1", "2", "3" are passed
    const char* message;
  };
  const Case cases[] = {
      {"ping", 1,
       "performSelectorWhenXStarted:forTarget:withObject1:andObject2: called with an object when the selector "
       "doesn't take an argument."},
      {"note:", 2,
       "performSelectorWhenXStarted:forTarget:withObject1:andObject2: called with two objects when the selector "
       "doesn't take a second argument."},
      {"pair:with:", 3,
       "performSelectorWhenXStarted:forTarget:withObject1:andObject2:andObject3: called with three objects when the "
       "selector doesn't take a third argument."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    Value o1("1"), o2 = c.objects >= 2 ? Value("2") : Value(), o3 = c.objects >= 3 ? Value("3") : Value();
    try {
      gate.performSelectorWhenXStarted(c.selector, recorder.get(), o1, o2, o3);
      ADD_FAILURE() << "no exception";
    } catch (const platform::PlatformException& e) {
      EXPECT_EQ(e.name(), platform::exception_names::kInvalidArgument);
      EXPECT_EQ(e.reason(), c.message);
    }
  }
  EXPECT_EQ(queued(), 0u);
}

}  // namespace
}  // namespace hw
