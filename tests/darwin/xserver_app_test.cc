// The front end run as the application runs it, with a fake server entry
// on the real X server thread: the entry takes no X work, tells the main
// thread it started (message 1) and waits for the quit event, so that the
// server lock, the port messages and the quit protocol run for real.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>

#include "programs/Xserver/hw/darwin/quartz/quartzMainThread.h"

#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "tests/darwin/frontend_harness.h"

namespace {

using hwtest::FrontEndTest;
using hwtest::RunUntilHandled;

hwtest::PrivateHome home;

// The events the front end posts, in place of the server's event ring.
class Ring {
 public:
  void post(int type) {
    {
      std::lock_guard<std::mutex> lock(m_);
      types_.push_back(type);
    }
    cv_.notify_all();
  }
  // Waits until an event of the type is posted, dropping the others.
  void waitFor(int type) {
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
      cv_.wait(lock, [&] { return !types_.empty(); });
      const int seen = types_.front();
      types_.pop_front();
      if (seen == type) return;
    }
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_);
    types_.clear();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<int> types_;
};
Ring ring;

// What the entry does before it says it started.
std::optional<std::shared_future<void>> holdBeforeStart;
std::promise<void>* entered = nullptr;
bool sendUnknownFirst = false;
// Work the entry has the main thread do after the quit, waiting for it as
// a display-mode switch does; whether it ran.
bool performAfterQuit = false;
std::atomic<bool> performedAfterQuit{false};

int FakeServerEntry(int, char**, char**) {
  if (entered) entered->set_value();
  if (holdBeforeStart) holdBeforeStart->wait();
  if (sendUnknownFirst) QuartzMessageMainThread(77, nullptr, 0);
  QuartzMessageMainThread(MainMsgServerStarted, nullptr, 0);
  ring.waitFor(AppEventQuit);
  if (performAfterQuit) performedAfterQuit = QuartzPerformOnMainThread([] {});
  return 0;
}

class AppXServer : public hwtest::RecordingXServer {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c =
        platform::ClassBuilder<AppXServer>("AppXServer", RecordingXServer::staticClass())
            .method("handlePortMessage:", &AppXServer::notePortMessage)
            .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }

  void notePortMessage(platform::PortMessage* message) {
    recordPortMessage(message);
    states.push_back(serverState());
    if (message && onMessage) onMessage(static_cast<int>(message->msgid()));
  }
  bool loadDisplayBundle() override { return true; }
  void postToServer(const xEvent& event) override {
    RecordingXServer::postToServer(event);
    ring.post(event.u.u.type);
  }

  std::function<void(int)> onMessage;
  std::vector<int> states;
};

class XServerAppTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    platform::App().setDelegate(nullptr);
    server = nullptr;
    app = platform::makeRef<AppXServer>();
    platform::App().setDelegate(app.get());
    XServer::setServerEntry(FakeServerEntry);
    ring.clear();
    savedRootless_ = quartzRootless;
    savedStartClients_ = quartzStartClients;
    quartzRootless = 1;
    quartzStartClients = 1;
    quartzServerQuitting = 0;
  }
  void TearDown() override {
    // The thread has left the entry (the application waited for its
    // lock); its last message is handled here.
    EXPECT_TRUE(RunUntilHandled(*app, MainMsgServerEnded));
    EXPECT_EQ(app->serverState(), XServer::Ended);
    quartzRootless = savedRootless_;
    quartzStartClients = savedStartClients_;
    holdBeforeStart.reset();
    entered = nullptr;
    sendUnknownFirst = false;
    performAfterQuit = false;
    XServer::setServerEntry(nullptr);
    platform::App().setDelegate(nullptr);
    app = nullptr;
    FrontEndTest::TearDown();
  }
  // Quits from the main loop (outside the port handler) at message 1.
  void quitAtStart(std::function<void()> quit) {
    app->onMessage = [quit](int id) {
      if (id == MainMsgServerStarted) platform::RunLoop::main().perform(quit);
    };
  }

  platform::Ref<AppXServer> app;

 private:
  int savedRootless_ = 1, savedStartClients_ = 1;
};

TEST_F(XServerAppTest, StartsRunsAndQuitsThroughTheQuitEvent) {
  quitAtStart([] { platform::App().terminate(); });
  EXPECT_EQ(platform::App().run(), 0);
  EXPECT_TRUE(platform::App().isTerminated());
  ASSERT_GE(app->states.size(), 1u);
  EXPECT_EQ(app->states[0], XServer::Running);  // after message 1
  EXPECT_EQ(platform::shownModalCount(), 0u);    // clients were to start: no question
  EXPECT_EQ(quartzServerQuitting.load(), 1);
  const bool quitPosted = std::any_of(app->posted.begin(), app->posted.end(),
                                      [](const xEvent& e) { return e.u.u.type == AppEventQuit; });
  EXPECT_TRUE(quitPosted);
}

TEST_F(XServerAppTest, CancelledQuitKeepsItRunningUntilAQuitIsConfirmed) {
  quartzStartClients = 0;  // the question is asked
  bool stillRunning = false, eventsAgain = false;
  quitAtStart([&] {
    platform::queueModalResponse(platform::ModalResponse::titled("Cancel"));
    platform::App().terminate();
    stillRunning = !platform::App().isTerminated();
    eventsAgain = app->sendServerEvents();
    platform::queueModalResponse(platform::ModalResponse::titled("Quit"));
    platform::App().terminate();
  });
  EXPECT_EQ(platform::App().run(), 0);
  EXPECT_TRUE(stillRunning);
  EXPECT_TRUE(eventsAgain);
  EXPECT_EQ(platform::shownModalCount(), 2u);
  EXPECT_TRUE(platform::App().isTerminated());
}

TEST_F(XServerAppTest, QuitWhileStartingIsAnsweredWhenTheServerStarted) {
  std::promise<void> go, in;
  holdBeforeStart = go.get_future().share();
  entered = &in;
  bool answeredLater = false;
  // Once the entry holds the lock (it has entered), the quit comes before
  // message 1 is sent.
  std::thread watcher([&] {
    in.get_future().wait();
    platform::RunLoop::main().perform([&] {
      EXPECT_EQ(app->serverState(), XServer::Starting);
      go.set_value();  // message 1 is handled only once the main loop runs again
      platform::App().terminate();
      answeredLater = true;
    });
  });
  EXPECT_EQ(platform::App().run(), 0);
  watcher.join();
  EXPECT_TRUE(answeredLater);
  EXPECT_TRUE(platform::App().isTerminated());
  EXPECT_FALSE(app->pendingAppQuitReply());
  ASSERT_GE(app->states.size(), 1u);
  EXPECT_EQ(app->states[0], XServer::QuitRequested);  // message 1 quit the server at once
}

TEST_F(XServerAppTest, UnknownMessagesAreLoggedAndDisplayNamesRefusedBeforeTheServerRuns) {
  sendUnknownFirst = true;
  const int savedStartClients = quartzStartClients;
  quartzStartClients = 0;
  platform::App().setLaunchFiles({":0", "/tmp/client.x11"});
  quitAtStart([] {
    platform::queueModalResponse(platform::ModalResponse::titled("Quit"));
    platform::App().terminate();
  });
  EXPECT_EQ(platform::App().run(), 0);
  quartzStartClients = savedStartClients;
  EXPECT_EQ(app->handled[77], 1);
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "Unknown message from server thread."), logLines.end());
  EXPECT_EQ(app->ranClients, (std::vector<std::string>{"/tmp/client.x11"}));
}

TEST_F(XServerAppTest, WorkTheServerWaitsForWhileQuittingIsServed) {
  // The main thread waits for the server's end while the server thread
  // waits for the main thread: the wait must keep serving.
  QuartzMainThreadStarting();
  QuartzSetMainThreadDispatcher([](std::function<void()> work) { platform::RunLoop::main().perform(std::move(work)); });
  performAfterQuit = true;
  performedAfterQuit = false;
  quitAtStart([] { platform::App().terminate(); });
  EXPECT_EQ(platform::App().run(), 0);
  EXPECT_TRUE(performedAfterQuit.load());
  QuartzSetMainThreadDispatcher(nullptr);
}

}  // namespace
