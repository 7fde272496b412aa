#include "bench_server.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hwbench {
namespace {

// build/bench/bench_x -> build/hearthway
std::string ServerBinary() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "hearthway";
  self[n] = 0;
  std::string path(self);
  path = path.substr(0, path.rfind('/'));
  path = path.substr(0, path.rfind('/'));
  return path + "/hearthway";
}

}  // namespace

BenchServer::BenchServer() {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);
  const std::string binary = ServerBinary();
  for (int display = 100 + getpid() % 200; display < 1000 && pid_ <= 0; display += 7) {
    char lock[64], name[16];
    std::snprintf(lock, sizeof(lock), "/tmp/.Hearthway%d-lock", display);
    std::snprintf(name, sizeof(name), ":%d", display);
    if (access(lock, F_OK) == 0) continue;
    pid_ = fork();
    if (pid_ == 0) {
      // An ignored SIGUSR1 asks the server to signal its parent when ready.
      signal(SIGUSR1, SIG_IGN);
      sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
      execl(binary.c_str(), binary.c_str(), name, "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    timespec timeout{10, 0};
    siginfo_t info;
    if (pid_ > 0 && sigtimedwait(&usr1, &info, &timeout) == SIGUSR1) {
      display_ = display;
    } else if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
}

BenchServer::~BenchServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

int BenchServer::ConnectSocket() const {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "/tmp/.Hearthway/X%d", display_);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

BenchServer& TheServer() {
  static BenchServer server;
  return server;
}

}  // namespace hwbench
