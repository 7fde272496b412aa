// The application in a process of its own with a server's main that does
// no X work (tests/support/fake_xserver_app_main.cc): it starts, the server
// thread says it started, the control port's quit puts the quit event in the
// ring, the thread's main returns and the process exits 0; a quit the user
// cancels keeps it running.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/control_port.h"
#include "support/conn_harness.h"

extern char** environ;

namespace {

class FakeServerApp : public testing::Test {
 protected:
  ~FakeServerApp() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts it with these options; whether it came to serve its control port
  // with the server started.
  bool Start(std::vector<std::string> options) {
    std::vector<std::string> args{HW_FAKE_XSERVER_APP};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> env{"HOME=" + dir_.path(), std::string(platform::kControlPortVariable) + "=" + control()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("HW_CONTROL=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    for (int i = 0; i < 400; i++) {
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
  // The exit status once it has ended (a safety limit), or -1.
  int ExitStatus() {
    for (int i = 0; i < 600; i++) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }
  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string control() const { return dir_.path() + "/control"; }

  conn_test::TempDir dir_;
  pid_t pid_ = -1;
};

TEST_F(FakeServerApp, TheControlPortsQuitEndsTheServerThreadAndTheProcess) {
  ASSERT_TRUE(Start({"-rootless"}));
  const std::vector<std::string> state = Ask({"dump", "state", "xserver"});
  EXPECT_EQ(state, (std::vector<std::string>{"state 2", "visible 1", "events 1", "x11active 1", "rootless 1"}));
  Ask({"quit"});
  EXPECT_EQ(ExitStatus(), 0);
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
  EXPECT_EQ(ExitStatus(), 0);
}

}  // namespace
