// The server on a thread of the test process, started as the application
// starts it: the test's thread is the application's main thread, the
// command line is taken, and the front end starts the X server thread.
// The front end records the port messages it handles, and what it would
// post to the server (so that the server sees only the input a test posts
// itself). Work the server thread
// hands to the main thread is served where the test pumps the virtual
// Mac's main-thread queue (no application run loop is installed for it). A
// process can start the server once.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "os/os.h"
#include "platform/foundation/ref.h"
#include "platform/foundation/runloop.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/quartzMainThread.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "tests/darwin/frontend_harness.h"

extern char** environ;

namespace hwtest {

// The front end that started the server, until it is stopped (null before).
inline platform::Ref<RecordingXServer>& ServerFrontEnd() {
  static platform::Ref<RecordingXServer> frontEnd;
  return frontEnd;
}

// The client link StartServerThread made (its inode), or 0.
inline ino_t& ServerThreadLink() {
  static ino_t made = 0;
  return made;
}

// The claim on the display StartServerThread asked for (and the one its
// server took, when it moved on), held until the server has ended.
inline DisplayClaim& ServerThreadClaim() {
  static DisplayClaim claim;
  return claim;
}

// Whether the server's main is running: its thread holds the front end's
// server lock for the whole run.
inline bool ServerIsRunning() {
  platform::Ref<RecordingXServer>& frontEnd = ServerFrontEnd();
  if (!frontEnd) return false;
  if (!frontEnd->serverLock().tryLock()) return true;
  frontEnd->serverLock().unlock();
  return false;
}

// Starts it on a free display from 100, with `options` after the display
// (none: the product's rootless mode), runs the main loop until the front
// end has heard that it serves input and links the client socket: the
// display number, or -1 with *error set.
inline int StartServerThread(const std::vector<std::string>& options, std::string* error) {
  static bool started = false;
  if (started) {
    *error = "the server was started before in this process";
    return -1;
  }
  started = true;
  // The server tells a parent that ignores SIGUSR1 when it is ready; this
  // process is no such parent.
  std::signal(SIGUSR1, SIG_DFL);
  ServerThreadClaim() = DisplayClaim(100);
  const int asked = ServerThreadClaim().number();
  if (asked < 0) {
    *error = "no free display number";
    return -1;
  }
  // The server thread reads its arguments while it runs.
  static std::vector<std::string> args;
  static std::vector<char*> argv;
  args = {"hearthway", ":" + std::to_string(asked)};
  args.insert(args.end(), options.begin(), options.end());
  argv.clear();
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // What the application does on its main thread before the server runs:
  // it takes the main thread and the command line (the server's main, run
  // again on the server thread, then leaves both alone), decides the mode
  // (the product's default: rootless) and blocks the signals the server
  // thread takes.
  platform::RunLoop::setMainThread();
  QuartzMainThreadStarting();
  DarwinTakeCommandLine(static_cast<int>(args.size()), argv.data(), environ);
  DarwinGUIHandledElsewhere();
  if (quartzRootless == -1) quartzRootless = 1;
  XServer::setSignalBlocked(SIGALRM, true);
  XServer::setSignalBlocked(SIGPIPE, true);

  // The front end measures the menu bar, binds the display mode and starts
  // the X server thread.
  platform::Ref<RecordingXServer>& frontEnd = ServerFrontEnd();
  frontEnd = platform::makeRef<RecordingXServer>();
  frontEnd->startX();
  if (frontEnd->serverState() != XServer::Starting) {
    *error = "the front end did not start the server thread";
    return -1;
  }
  if (!RunUntilHandled(*frontEnd, MainMsgServerStarted)) {
    *error = "the server thread never started input";
    return -1;
  }
  const int number = std::atoi(display);  // the server moves on when the number is taken meanwhile
  if (number != asked) {
    DisplayClaim taken;
    if (!taken.take(number)) {
      *error = "the server moved onto :" + std::to_string(number) + ", which another process claims";
      return -1;
    }
    ServerThreadClaim() = std::move(taken);
  }
  return LinkClientSocket(number, error, &ServerThreadLink()) ? number : -1;
}

// Unlinks the client socket it linked, then quits it as the application
// does, runs the main loop until the front end has heard of its end and
// waits for the thread; whether it ended. The link goes first, while the
// server still holds the display number: once it ends, another test may take
// the number and link the same name to its own server.
inline bool StopServerThread(int number) {
  UnlinkClientSocket(number, ServerThreadLink());
  ServerThreadLink() = 0;
  platform::Ref<RecordingXServer>& frontEnd = ServerFrontEnd();
  if (!frontEnd) return false;
  // The application's quit (so the end does not terminate the application).
  quartzServerQuitting = 1;
  QuartzMessageServerThread(AppEventQuit, 0);
  const bool ended = RunUntilHandled(*frontEnd, MainMsgServerEnded);
  if (ended) frontEnd->waitForServerThread();
  const bool stopped = ended && !ServerIsRunning() && frontEnd->serverState() == XServer::Ended;
  if (stopped) ServerThreadClaim().release();
  // As the application's run ends: the main thread serves no more work.
  QuartzMainThreadStopping();
  if (ended) frontEnd = nullptr;
  return stopped;
}

// One server thread for a suite, with a connection held throughout so that
// the server does not reset between tests (a reset would empty the event
// ring, and a quit waiting in it): a suite's SetUpTestSuite starts it, its
// TearDownTestSuite stops it while the connection is still there.
class ServerThreadSuite : public testing::Test {
 protected:
  static void StartSuiteServer(const std::vector<std::string>& options) {
    std::string error;
    display_ = StartServerThread(options, &error);
    ASSERT_GE(display_, 0) << error;
    keeper_ = new XcbClient(display_);
    ASSERT_TRUE(keeper_->ok());
  }
  static void StopSuiteServer() {
    EXPECT_TRUE(StopServerThread(display_));
    delete keeper_;
    keeper_ = nullptr;
  }

  static inline int display_ = -1;
  static inline XcbClient* keeper_ = nullptr;
};

}  // namespace hwtest
