#include "bench_server.h"

#include "ratio.h"
#include "support/rawclient.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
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

// The display the server took: it moves past a number that another server
// locked after it was asked for, and its own lock names the one it holds.
// Talking to the number asked for would then reach the other server.
int LockedDisplay(int asked, pid_t pid) {
  for (int n = asked; n < asked + 256; n++) {
    if (hwtest::DisplayLockOwner(n) == pid) return n;
  }
  return asked;
}

}  // namespace

BenchServer::BenchServer(std::vector<std::string> options) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);
  const std::string binary = ServerBinary();
  // The screen held in memory, unless the product's rootless mode is asked for.
  const bool rootless = std::find(options.begin(), options.end(), "-rootless") != options.end();
  // The display is claimed as the tests claim theirs, and the claim held
  // while the server runs: a test's server never meets this one there.
  for (int attempt = 0; attempt < 20 && pid_ <= 0; attempt++) {
    claim_ = hwtest::DisplayClaim(100);
    const int display = claim_.number();
    if (display < 0) break;
    char name[16];
    std::snprintf(name, sizeof(name), ":%d", display);
    pid_ = fork();
    if (pid_ == 0) {
      // An ignored SIGUSR1 asks the server to signal its parent when ready.
      signal(SIGUSR1, SIG_IGN);
      sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
      std::vector<char*> argv = {const_cast<char*>(binary.c_str()), name, const_cast<char*>("-noreset")};
      if (!rootless) argv.push_back(const_cast<char*>("-headless"));
      for (std::string& option : options) argv.push_back(option.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    timespec timeout{30, 0};  // a loaded machine starts it slowly
    siginfo_t info;
    if (pid_ > 0 && sigtimedwait(&usr1, &info, &timeout) == SIGUSR1) {
      display_ = LockedDisplay(display, pid_);
      // It moved past a number another server took meanwhile: the one it
      // holds is claimed too.
      hwtest::DisplayClaim taken;
      if (display_ != display && taken.take(display_)) claim_ = std::move(taken);
    } else if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // A killed server leaves its lock and socket behind, which would keep
      // every later search off the number.
      const int held = LockedDisplay(display, pid_);
      char lock[64], socket[64];
      std::snprintf(lock, sizeof(lock), "/tmp/.Hearthway%d-lock", held);
      std::snprintf(socket, sizeof(socket), "/tmp/.Hearthway/X%d", held);
      if (hwtest::DisplayLockOwner(held) == pid_) {
        unlink(socket);
        unlink(lock);
      }
      pid_ = -1;
    }
  }
}

BenchServer::~BenchServer() {
  if (!link_.empty()) unlink(link_.c_str());
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string BenchServer::SocketPath() const {
  char path[64];
  std::snprintf(path, sizeof(path), "/tmp/.Hearthway/X%d", display_);
  return path;
}

uint64_t BenchServer::CpuNanoseconds() const {
  if (pid_ <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/schedstat", static_cast<int>(pid_));
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  unsigned long long ns = 0;
  if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
  std::fclose(f);
  return ns;
}

bool BenchServer::LinkForStockClients() {
  if (!link_.empty()) return true;
  if (!Running()) return false;
  mkdir("/tmp/.X11-unix", 01777);
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(display_);
  // The display is claimed: a link there that leads nowhere is a leftover.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) unlink(path.c_str());
  if (symlink(SocketPath().c_str(), path.c_str()) != 0) return false;
  link_ = path;
  return true;
}

double X11perfSeconds(const BenchServer& server, const std::string& test) {
  const std::string display = ":" + std::to_string(server.Display());
  const std::string length = Smoke() ? "-reps 10" : "-time 2";
  const std::string command = "DISPLAY=" + display + " x11perf -repeat 1 " + length + " -" + test + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  // "   6000 reps @   0.0123 msec ( 81300.0/sec): ...": the last such line.
  double rate = -1;
  char line[512];
  while (std::fgets(line, sizeof(line), out)) {
    long reps = 0;
    double msec = 0, perSecond = 0;
    if (std::sscanf(line, " %ld reps @ %lf msec (%lf/sec)", &reps, &msec, &perSecond) == 3 && reps > 0)
      rate = perSecond;
  }
  pclose(out);
  return rate > 0 ? 1 / rate : -1;
}

void X11perfIterations(benchmark::State& state, BenchServer& server, const std::string& test) {
  if (!server.LinkForStockClients()) {
    state.SkipWithError("no server, or its client link could not be made");
    return;
  }
  for (auto _ : state) {
    const double seconds = X11perfSeconds(server, test);
    if (seconds <= 0) {
      state.SkipWithError(("x11perf -" + test + " failed").c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
}

BenchServer& TheServer() {
  static BenchServer server;
  return server;
}

uint64_t ThreadCpuNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

xcb_connection_t* XcbConnect() { return XcbConnect(TheServer()); }

xcb_connection_t* XcbConnect(const BenchServer& server) {
  hwtest::RawClient raw;
  if (!server.Running() || !raw.connectPath(server.SocketPath())) return nullptr;
  xcb_connection_t* c = xcb_connect_to_fd(raw.release(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  return c;
}

void XcbSync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

void NoOperationRoundTrips(benchmark::State& state, xcb_connection_t* c) {
  if (!c) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    xcb_no_operation(c);
    XcbSync(c);
  }
}

}  // namespace hwbench

// The raw client reports its caller's faults on the error stream here.
void hwtest::RawClientFault(const std::string& what) { std::fprintf(stderr, "raw client: %s\n", what.c_str()); }
