// Shutting every bottle down before quitting: the walk on its own thread,
// the Cancel and Force buttons of the progress window pressed while a
// bottle quits, the answer on the main thread, the flags left at rest and
// the log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <mutex>

#include "application/bottle_collection.h"
#include "application/shutdown_controller.h"
#include "bottle_fakes.h"
#include "foundation/file_sandbox.h"
#include "platform/appkit/application.h"
#include "platform/appkit/nib.h"
#include "platform/vmac/desktop.h"

namespace hw {
namespace {

using bottle_fakes::BottleSpec;
using bottle_fakes::world;
using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Whom the walk answers.
class Requester : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<Requester>("ShutdownRequester")
                                          .method("shutdownEnded:", &Requester::ended)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  void ended(bool ok) {
    answers.push_back(ok);
    onMainThread = platform::RunLoop::isMainThread();
  }
  std::vector<bool> answers;
  bool onMainThread = false;
};

// A quit that holds until the test lets it go.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    vmac::ResetDesktopForTest();
    platform::Application::resetSharedForTest();
    RegisterBottleClasses();
    platform::setNibBundle(platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle"));
    for (const char* name : {"a1", "b2", "c3"}) world().ordinary[name] = {};
  }
  void TearDown() override {
    unsetenv("HW_LOG");
    platform::setNibBundle(nullptr);
    platform::Application::resetSharedForTest();
  }

  BottleCollection& collection() {
    bottle_fakes::installFakeClasses();
    return *BottleCollection::sharedCollection();
  }
  // Starts the walk and runs the main loop until the answer has come and
  // the walk has ended.
  void shutDown(BottleCollection& c, const std::function<void()>& whileWalking = {}) {
    c.shutdownAllBottles(requester.get(), "shutdownEnded:");
    if (whileWalking) whileWalking();
    platform::TimePoint limit = platform::after(60);
    while (requester->answers.empty() && platform::Clock::now() < limit)
      platform::RunLoop::main().runMode(platform::kDefaultMode, platform::after(1));
    ASSERT_TRUE(c.waitForShutdownToEnd(platform::after(60)));
  }
  static std::pair<bool, bool> flags(BottleCollection& c) { return {c.cancelShutdown(), c.forceShutdown()}; }
  // The progress window's button, pressed as a person would.
  static void press(ShutdownController& controller, const char* button) {
    platform::Window* window = controller.window();
    ASSERT_NE(window, nullptr);
    auto* b = window->find<platform::Button>(button);
    ASSERT_NE(b, nullptr);
    b->performClick();
  }

  test_support::FileSandbox sandbox;
  platform::Ref<Requester> requester = platform::makeRef<Requester>();
};

TEST_F(ShutdownTest, WhenEveryBottleQuitsTheQuitGoesOn) {
  setenv("HW_LOG", "", 1);
  bottle_fakes::LogCapture logs;
  BottleCollection& c = collection();
  shutDown(c);
  EXPECT_THAT(requester->answers, ElementsAre(true));
  EXPECT_TRUE(requester->onMainThread);
  EXPECT_EQ(flags(c), std::make_pair(false, false));
  EXPECT_THAT(world().callsSoFar(), ElementsAre("a1:quit", "b2:quit", "c3:quit"));
  {
    std::lock_guard lock(world().mutex);
    EXPECT_THAT(world().onMainThread, ElementsAre(false, false, false));
  }
  EXPECT_THAT(logs.lines(), ElementsAre("Shutting down all bottles.\n"));
}

TEST_F(ShutdownTest, CancelPressedDuringAQuitStopsAfterThatBottle) {
  setenv("HW_LOG", "1", 1);
  bottle_fakes::LogCapture logs;
  Gate gate;
  world().ordinary["b2"].duringQuit = [&] { gate.pass(); };
  BottleCollection& c = collection();
  auto controller = platform::makeRef<ShutdownController>();
  shutDown(c, [&] {
    ASSERT_TRUE(world().waitFor("b2:quit"));
    // The window lists the bottles through its array controller.
    ASSERT_NE(controller->window(), nullptr);
    ASSERT_NE(controller->bottleArray(), nullptr);
    EXPECT_EQ(controller->bottleArray()->arrangedObjects().size(), 3u);
    EXPECT_EQ(controller->window()->delegate(), controller.get());
    press(*controller, "cancel");
    EXPECT_EQ(flags(c), std::make_pair(true, false));
    gate.open();
  });
  EXPECT_THAT(requester->answers, ElementsAre(false));
  EXPECT_THAT(world().callsSoFar(), ElementsAre("a1:quit", "b2:quit", "a1:cancelShutdown", "b2:cancelShutdown",
                                                "c3:cancelShutdown"));
  EXPECT_EQ(flags(c), std::make_pair(false, false));
  EXPECT_THAT(logs.lines(), ElementsAre("Shutting down all bottles.\n", "Canceling shutdown.\n"));
}

TEST_F(ShutdownTest, ForcePressedWhileABottleRefusesForceQuitsEveryBottle) {
  setenv("HW_LOG", "1", 1);
  bottle_fakes::LogCapture logs;
  Gate gate;
  world().ordinary["b2"].quits = false;
  world().ordinary["b2"].duringQuit = [&] { gate.pass(); };
  BottleCollection& c = collection();
  auto controller = platform::makeRef<ShutdownController>();
  shutDown(c, [&] {
    ASSERT_TRUE(world().waitFor("b2:quit"));
    press(*controller, "force");
    EXPECT_EQ(flags(c), std::make_pair(false, true));
    gate.open();
  });
  EXPECT_THAT(requester->answers, ElementsAre(true));
  EXPECT_THAT(world().callsSoFar(),
              ElementsAre("a1:quit", "b2:quit", "a1:forceQuit", "b2:forceQuit", "c3:forceQuit"));
  EXPECT_EQ(flags(c), std::make_pair(false, false));
  EXPECT_THAT(logs.lines(), ElementsAre("Shutting down all bottles.\n", "Forcing shutdown.\n"));
}

TEST_F(ShutdownTest, ABottleThatRefusesCancelsTheQuitSilentlyWithoutTheLog) {
  bottle_fakes::LogCapture logs;
  world().ordinary["a1"].quits = false;
  BottleCollection& c = collection();
  shutDown(c);
  EXPECT_THAT(requester->answers, ElementsAre(false));
  EXPECT_THAT(world().callsSoFar(),
              ElementsAre("a1:quit", "a1:cancelShutdown", "b2:cancelShutdown", "c3:cancelShutdown"));
  EXPECT_EQ(flags(c), std::make_pair(false, false));
  EXPECT_THAT(logs.lines(), IsEmpty());
}

}  // namespace
}  // namespace hw
