// Child processes of the proxy's end-to-end tests: stock clients with their
// own DISPLAY, and the proxy itself on a display claimed for it, its "ready"
// line awaited and its -verbose log kept for the test to look at.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/server_harness.h"

namespace lbxproxytest {

// How long a child is waited for: a line, a log entry, a window.
constexpr int kWaitMs = 20000;

// How often `part` stands in `text` (occurrences that do not overlap).
inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A wait status of a child that ended by itself with status 0.
inline ::testing::AssertionResult ExitedCleanly(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << hwtest::DescribeWaitStatus(status);
}

// Where a child's standard error goes. A pipe holds only what fits in it
// until the test reads it: a chatty child whose pipe nobody drains blocks on
// its next write, so a log read only now and then belongs in a file.
enum class Stderr {
  Inherit,  // the test's own
  Pipe,     // read as the test asks for it (waitLog polls it)
  File,     // a file of its own, read whole on every look
};

struct ChildOptions {
  bool captureOut = false;  // standard output on a pipe (waitForLine, readOut)
  Stderr err = Stderr::Inherit;
  std::vector<std::string> env;  // more environment, after DISPLAY
};

// A child process with its own DISPLAY, stopped (SIGTERM) when dropped.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& display, ChildOptions options = {}) {
    std::vector<std::string> more = {"DISPLAY=" + display};
    more.insert(more.end(), options.env.begin(), options.env.end());
    std::vector<std::string> env = hwtest::MergedEnvironment(more);
    std::vector<char*> envp = hwtest::Pointers(env);
    std::vector<char*> args = hwtest::Pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int logFd = -1;
    bool ready = true;
    if (options.captureOut) {
      ready = pipe2(out, O_CLOEXEC) == 0;
      if (ready) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    if (ready && options.err == Stderr::Pipe) {
      ready = pipe2(err, O_CLOEXEC) == 0;
      if (ready) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else if (ready && options.err == Stderr::File) {
      char name[] = "/tmp/hw-lbxproxy-log-XXXXXX";
      logFd = mkostemp(name, O_CLOEXEC);
      ready = logFd >= 0;
      if (ready) {
        logPath_ = name;
        posix_spawn_file_actions_adddup2(&actions, logFd, 2);
      }
    }
    if (!ready || posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out[1] >= 0) close(out[1]);
    if (err[1] >= 0) close(err[1]);
    if (logFd >= 0) close(logFd);
    out_ = out[0];
    err_ = err[0];
    if (err_ >= 0) fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    stop();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    if (!logPath_.empty()) unlink(logPath_.c_str());
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // Waits for a line on standard output; false when the child exits first
  // (*why then holds its log) or the line does not come in time.
  bool waitForLine(const std::string& line, std::string* why) {
    std::string got;
    while (got.find(line + "\n") == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      const int n = out_ < 0 ? 0 : poll(&p, 1, kWaitMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *why = "no \"" + line + "\" in time";
        return false;
      }
      char buf[256];
      const ssize_t r = read(out_, buf, sizeof buf);
      if (r <= 0) {
        stop();
        *why = log();
        return false;
      }
      got.append(buf, size_t(r));
    }
    return true;
  }

  // All that is left on standard output (once the child has exited).
  std::string readOut() {
    std::string s;
    char buf[4096];
    ssize_t r;
    while (out_ >= 0 && (r = read(out_, buf, sizeof buf)) > 0) s.append(buf, size_t(r));
    return s;
  }

  // What the child wrote to standard error so far (all of it once it has
  // exited); each call returns everything from the start.
  const std::string& log() {
    if (!logPath_.empty()) {
      std::ifstream in(logPath_);
      std::stringstream s;
      s << in.rdbuf();
      log_ = s.str();
    } else {
      char buf[4096];
      ssize_t r;
      while (err_ >= 0 && (r = read(err_, buf, sizeof buf)) > 0) log_.append(buf, size_t(r));
    }
    return log_;
  }
  size_t logCount(const std::string& text) { return Count(log(), text); }

  // Waits until the log holds `text` at least `times` times.
  bool waitLog(const std::string& text, size_t times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (logCount(text) < times) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (err_ >= 0) {
        // The pipe says when there is more.
        pollfd p{err_, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) return false;
        if (n == 0) return false;
        if (n > 0 && (p.revents & POLLIN) == 0) return logCount(text) >= times;  // closed
      } else if (!logPath_.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else {
        return false;  // no log to wait on
      }
    }
    return true;
  }

  // Stops the child (if it still runs); its wait status.
  int stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int out_ = -1, err_ = -1;
  std::string logPath_;
  std::string log_;
};

struct ProxyOptions {
  int claimFrom = 700;             // the first display number to try
  std::vector<std::string> extra;  // more arguments after -verbose
  Stderr log = Stderr::File;       // where its -verbose log goes
};

// The built proxy for the server at `serverDisplay`, on a display claimed
// for it (the claim held as long as the proxy runs), with -verbose.
class Proxy {
 public:
  Proxy(const std::string& serverDisplay, ProxyOptions options = {})
      : claim_(std::make_unique<hwtest::DisplayClaim>(options.claimFrom)) {
    if (claim_->number() < 0) {
      why_ = "no free display from " + std::to_string(options.claimFrom);
      return;
    }
    start(serverDisplay, claim_->number(), options);
  }
  // On a display the test claimed itself (and may have set up first); the
  // test holds the claim for longer than the proxy lives.
  Proxy(const std::string& serverDisplay, const hwtest::DisplayClaim& claim, ProxyOptions options = {}) {
    if (claim.number() < 0) {
      why_ = "no display claimed";
      return;
    }
    start(serverDisplay, claim.number(), options);
  }

  // Whether it said "ready"; why not otherwise.
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }

  int number() const { return number_; }
  std::string display() const { return ":" + std::to_string(number()); }

  // Runs a stock client against the proxy, to its end.
  hwtest::CommandResult run(const std::vector<std::string>& argv, int timeoutMs = 30000) const {
    hwtest::CommandOptions options;
    options.env = {"DISPLAY=" + display()};
    options.timeoutMs = timeoutMs;
    return hwtest::RunCommand(argv, options);
  }

  const std::string& log() { return child_ ? child_->log() : why_; }
  size_t logCount(const std::string& text) { return Count(log(), text); }
  bool waitLog(const std::string& text, size_t times = 1) { return child_ && child_->waitLog(text, times); }
  std::string readOut() { return child_ ? child_->readOut() : std::string(); }
  int stop() { return child_ ? child_->stop() : -1; }

 private:
  void start(const std::string& serverDisplay, int number, const ProxyOptions& options) {
    number_ = number;
    std::vector<std::string> argv = {HW_LBXPROXY, "-display", serverDisplay, display(), "-verbose"};
    argv.insert(argv.end(), options.extra.begin(), options.extra.end());
    child_ = std::make_unique<Child>(argv, serverDisplay, ChildOptions{true, options.log, {}});
    if (!child_->started()) {
      why_ = "cannot start " + std::string(HW_LBXPROXY);
      return;
    }
    ready_ = child_->waitForLine("ready", &why_);
  }

  std::unique_ptr<hwtest::DisplayClaim> claim_;  // its own claim, if it has one: dropped after the child
  int number_ = -1;
  std::unique_ptr<Child> child_;
  std::string why_;
  bool ready_ = false;
};

}  // namespace lbxproxytest
