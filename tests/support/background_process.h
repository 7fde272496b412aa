// A program left running in the background (a window manager, say), with
// its output kept in a file for the test's messages; stopped with SIGTERM
// when destroyed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {

class BackgroundProcess {
 public:
  // env entries override the test's own environment.
  BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    char log[] = "/tmp/hwbglogXXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0) return;
    log_ = log;
    std::vector<std::string> strings = MergedEnvironment(env);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp = Pointers(strings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
  }
  ~BackgroundProcess() {
    if (running()) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status_, 0);
    }
    if (!log_.empty()) std::filesystem::remove(log_);
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() {
    if (pid_ <= 0 || exited_) return false;
    exited_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return !exited_;
  }
  std::string describe() const { return exited_ ? DescribeWaitStatus(status_) : "running"; }
  std::string output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool exited_ = false;
  std::string log_;
};

}  // namespace hwtest
