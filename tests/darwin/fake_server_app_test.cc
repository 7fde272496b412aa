// The application in a process of its own with a server's main that does
// no X work (tests/support/fake_xserver_app_main.cc): it starts, the server
// thread says it started, the control port's quit puts the quit event in the
// ring, the thread's main returns and the process exits 0; a quit the user
// cancels keeps it running.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/control_port.h"
#include "support/conn_harness.h"
#include "support/server_harness.h"

namespace {

class FakeServerApp : public testing::Test {
 protected:
  // Starts it with these options (it is killed at the time-out); whether it
  // came to serve its control port with the server started.
  bool Start(std::vector<std::string> options) {
    std::vector<std::string> argv{HW_FAKE_XSERVER_APP};
    argv.insert(argv.end(), options.begin(), options.end());
    hwtest::CommandOptions run;
    run.timeoutMs = 60000;
    run.env = {"HOME=" + dir_.path(), std::string(platform::kControlPortVariable) + "=" + control()};
    app_ = std::async(std::launch::async, hwtest::RunCommand, argv, run);
    for (int i = 0; i < 400 && Running(); i++) {
      std::vector<std::string> lines;
      std::string error;
      if (platform::SendControlRequest(control(), {"dump", "state", "xserver"}, &lines, &error) && !lines.empty() &&
          lines[0] == "state 2")
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(platform::SendControlRequest(control(), fields, &lines, &error)) << fields[0] << ": " << error;
    return lines;
  }
  bool Running() { return app_.valid() && app_.wait_for(std::chrono::seconds(0)) != std::future_status::ready; }
  // How it ended (waits for it).
  hwtest::CommandResult Ended() { return app_.get(); }
  std::string control() const { return dir_.path() + "/control"; }

  conn_test::TempDir dir_;
  std::future<hwtest::CommandResult> app_;
};

TEST_F(FakeServerApp, TheControlPortsQuitEndsTheServerThreadAndTheProcess) {
  ASSERT_TRUE(Start({"-rootless"}));
  const std::vector<std::string> state = Ask({"dump", "state", "xserver"});
  EXPECT_EQ(state, (std::vector<std::string>{"state 2", "visible 1", "events 1", "x11active 1", "rootless 1"}));
  Ask({"quit"});
  const hwtest::CommandResult r = Ended();
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
}

TEST_F(FakeServerApp, AQuitTheUserCancelsKeepsItRunning) {
  // Without clients started for it, the user is asked.
  ASSERT_TRUE(Start({"-rootless", "-nostartx"}));
  Ask({"answer", "title", "Cancel"});
  Ask({"quit"});
  EXPECT_TRUE(Running());
  EXPECT_EQ(Ask({"dump", "state", "xserver"}).at(2), "events 1") << "events flow again";
  Ask({"answer", "title", "Quit"});
  Ask({"quit"});
  const hwtest::CommandResult r = Ended();
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
}

}  // namespace
