// The server on a thread of the test process, started as the application
// starts it, the test playing the application's main thread. A process can
// start it once.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/quartzShim.h"
#include "support/server_harness.h"

extern char** environ;

namespace hwtest {

// Starts it on a free display from 100, with `options` after the display
// (none: the product's rootless mode), waits until it serves input and
// links the client socket: the display number, or -1 with *error set.
inline int StartServerThread(const std::vector<std::string>& options, std::string* error) {
  // The server tells a parent that ignores SIGUSR1 when it is ready; this
  // process is no such parent.
  std::signal(SIGUSR1, SIG_DFL);
  const int asked = FindFreeDisplay(100);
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
  if (!QuartzStartServerThread(static_cast<int>(args.size()), argv.data(), environ)) {
    *error = "the server thread did not start";
    return -1;
  }
  if (!QuartzWaitForPortMessage(MainMsgServerStarted)) {
    *error = "the server thread never started input";
    return -1;
  }
  const int number = std::atoi(display);  // the server moves on when the number is taken meanwhile
  return LinkClientSocket(number, error) ? number : -1;
}

// Unlinks the client socket, then asks it to quit, waits for its end and
// joins it; whether it ended. The link goes first, while the server still
// holds the display number: once it ends, another test may take the number
// and link the same name to its own server.
inline bool StopServerThread(int number) {
  UnlinkClientSocket(number);
  QuartzMessageServerThread(AppEventQuit, 0);
  const bool ended = QuartzWaitForPortMessage(MainMsgServerEnded);
  QuartzJoinServerThread();
  return ended && !QuartzServerIsRunning();
}

}  // namespace hwtest
