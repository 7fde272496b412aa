// What the LBX proxy saves on the wire: the bytes an x11perf run puts on the
// server's connection when it goes through hearthway-lbxproxy, against the
// bytes of the same run (same test, fixed repetitions) made directly. The
// direct run goes through a counting relay in this program, which passes
// every byte on unchanged; the proxy counts its own connection (-stats),
// its set-up with the server included. Each figure is proxy bytes / direct
// bytes (lower is better), with stream compression (XC-ZLIB) on and off.
//
// Each iteration is one x11perf run; the counters are the bytes of that run.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_server.h"
#include "ratio.h"
#include "support/display_claim.h"
#include "tools/lbxproxy/proxy.h"

extern char** environ;

namespace {

// Generous: a run that takes longer than this has hung.
constexpr int kWaitMs = 60000;

// Counted the way the proxy counts its own connection.
using WireBytes = lbxproxy::WireStats;

int ConnectUnix(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A child process with an argument vector (never a shell), DISPLAY set, its
// standard output on a pipe when asked; standard error is dropped.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& display, bool captureOut) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    }
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp, args;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out[2] = {-1, -1};
    if (captureOut && pipe2(out, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out[1] >= 0) close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line of standard output (without its line break); false at
  // its end or after kWaitMs.
  bool readLine(std::string* line) {
    line->clear();
    for (;;) {
      const size_t nl = buffered_.find('\n');
      if (nl != std::string::npos) {
        *line = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return true;
      }
      pollfd p{out_, POLLIN, 0};
      const int n = poll(&p, 1, kWaitMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      char buf[512];
      const ssize_t r = read(out_, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      buffered_.append(buf, static_cast<size_t>(r));
    }
  }
  // Waits for the exit; true when it exited with status 0.
  bool wait() {
    if (pid_ <= 0) return false;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  void signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// Passes every connection made to its display on to the server unchanged,
// counting the bytes each way on the server's side.
class CountingRelay {
 public:
  CountingRelay(const std::string& listenPath, std::string serverPath)
      : path_(listenPath), server_(std::move(serverPath)) {
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (listenFd_ < 0 || path_.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0) {
      close(listenFd_);
      listenFd_ = -1;
      return;
    }
    bound_ = true;
    if (pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { loop(); });
  }
  ~CountingRelay() {
    finish();
    if (listenFd_ >= 0) close(listenFd_);
    if (bound_) unlink(path_.c_str());
    for (int fd : wake_) {
      if (fd >= 0) close(fd);
    }
  }
  CountingRelay(const CountingRelay&) = delete;
  CountingRelay& operator=(const CountingRelay&) = delete;

  bool ready() const { return thread_.joinable(); }
  // Stops accepting; returns once every relayed connection has closed (or
  // kWaitMs has passed) with the counts.
  WireBytes finish() {
    if (thread_.joinable()) {
      const char c = 0;
      if (write(wake_[1], &c, 1) < 0) {
      }
      thread_.join();
    }
    return bytes_;
  }

 private:
  struct Pair {
    int client = -1, server = -1;
  };

  static bool Pass(int from, int to, uint64_t* counter) {
    char buf[65536];
    const ssize_t r = read(from, buf, sizeof buf);
    if (r < 0 && errno == EINTR) return true;
    if (r <= 0) return false;
    const char* p = buf;
    size_t left = static_cast<size_t>(r);
    while (left > 0) {
      const ssize_t w = write(to, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      left -= static_cast<size_t>(w);
    }
    if (counter) *counter += static_cast<uint64_t>(r);
    return true;
  }

  void loop() {
    std::vector<Pair> pairs;
    bool stopping = false;
    auto deadline = std::chrono::steady_clock::time_point::max();
    while (!(stopping && pairs.empty()) && std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> fds;
      fds.push_back({wake_[0], static_cast<short>(stopping ? 0 : POLLIN), 0});
      fds.push_back({listenFd_, static_cast<short>(stopping ? 0 : POLLIN), 0});
      for (const Pair& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      const int n = poll(fds.data(), fds.size(), 1000);
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      const size_t polled = pairs.size();
      if (fds[0].revents & POLLIN) {
        stopping = true;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      }
      if (fds[1].revents & POLLIN) {
        const int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          const int s = ConnectUnix(server_);
          if (s < 0) {
            close(c);
          } else {
            pairs.push_back({c, s});
          }
        }
      }
      std::vector<Pair> kept;
      for (size_t i = 0; i < polled; ++i) {
        const Pair& p = pairs[i];
        bool alive = true;
        if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) alive = Pass(p.client, p.server, &bytes_.toServer);
        if (alive && (fds[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)))
          alive = Pass(p.server, p.client, &bytes_.fromServer);
        if (alive) {
          kept.push_back(p);
        } else {
          close(p.client);
          close(p.server);
        }
      }
      // A pair accepted in this round is polled from the next one.
      for (size_t i = polled; i < pairs.size(); ++i) kept.push_back(pairs[i]);
      pairs = std::move(kept);
    }
    for (const Pair& p : pairs) {
      close(p.client);
      close(p.server);
    }
  }

  std::string path_, server_;
  int listenFd_ = -1;
  bool bound_ = false;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  WireBytes bytes_;
};

std::vector<std::string> X11perfArgs(const std::string& test) {
  return {"x11perf", "-repeat", "1", "-reps", hwbench::Smoke() ? "20" : "2000", "-" + test};
}

bool RunX11perf(const std::string& test, const std::string& display) {
  Child perf(X11perfArgs(test), display, false);
  return perf.started() && perf.wait();
}

void Report(benchmark::State& state, const WireBytes& b) {
  state.counters["bytes"] = static_cast<double>(b.toServer + b.fromServer);
  state.counters["to_server"] = static_cast<double>(b.toServer);
  state.counters["from_server"] = static_cast<double>(b.fromServer);
}

// A smoke run only shows that the relay and the proxy work: one run of the
// rectangle case for each way of connecting.
bool SkipInSmoke(benchmark::State& state, const std::string& test, const char* way) {
  if (!hwbench::Smoke()) return false;
  static std::set<std::string> ran;
  if (test == "rect10" && ran.insert(way).second) return false;
  state.SkipWithError("left out of a smoke run");
  return true;
}

void BM_Direct(benchmark::State& state, const std::string& test) {
  if (SkipInSmoke(state, test, "direct")) return;
  if (!hwbench::TheServer().Running()) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    // Claimed as every display the tests run on is, and held while the
    // relay serves it.
    const hwtest::DisplayClaim claim(hwbench::TheServer().Display() + 1);
    const int own = claim.number();
    CountingRelay relay("/tmp/.X11-unix/X" + std::to_string(own), hwbench::TheServer().SocketPath());
    if (own < 0 || !relay.ready()) {
      state.SkipWithError("the counting relay could not listen");
      return;
    }
    if (!RunX11perf(test, ":" + std::to_string(own))) {
      state.SkipWithError(("x11perf -" + test + " failed").c_str());
      return;
    }
    Report(state, relay.finish());
  }
}

void BM_Proxy(benchmark::State& state, const std::string& test, bool zlib) {
  if (SkipInSmoke(state, test, zlib ? "zlib" : "plain")) return;
  if (!hwbench::TheServer().LinkForStockClients()) {
    state.SkipWithError("no server, or its client link could not be made");
    return;
  }
  for (auto _ : state) {
    const hwtest::DisplayClaim claim(hwbench::TheServer().Display() + 1);  // held while the proxy runs
    const int own = claim.number();
    std::vector<std::string> argv = {HW_LBXPROXY, "-display", ":" + std::to_string(hwbench::TheServer().Display()),
                                     ":" + std::to_string(own), "-stats"};
    if (!zlib) argv.push_back("-nozlib");
    Child proxy(argv, ":" + std::to_string(hwbench::TheServer().Display()), true);
    std::string line;
    if (own < 0 || !proxy.started() || !proxy.readLine(&line) || line != "ready") {
      state.SkipWithError("the proxy did not start");
      return;
    }
    if (!RunX11perf(test, ":" + std::to_string(own))) {
      state.SkipWithError(("x11perf -" + test + " through the proxy failed").c_str());
      return;
    }
    proxy.signal(SIGTERM);
    lbxproxy::WireStats stats;
    bool parsed = false;
    while (!parsed && proxy.readLine(&line)) parsed = lbxproxy::ParseWireStatsLine(line, &stats);
    proxy.wait();
    if (!parsed) {
      state.SkipWithError("the proxy printed no stats");
      return;
    }
    Report(state, stats);
  }
}

#define LBX_REPS ->Iterations(1)->Repetitions(5)
#define LBX_RUN(name) name "/iterations:1/repeats:5"
#define LBX_WIRE(test, what)                                                                                   \
  BENCHMARK_CAPTURE(BM_Direct, test, std::string(#test)) LBX_REPS;                                             \
  BENCHMARK_CAPTURE(BM_Proxy, test##_zlib, std::string(#test), true) LBX_REPS;                                 \
  BENCHMARK_CAPTURE(BM_Proxy, test##_plain, std::string(#test), false) LBX_REPS;                               \
  static bool HW_RATIO_CAT(lbx_total_zlib_, test) = ::hwbench::RegisterRatio(                                  \
      "proxy bytes against direct, " what ", XC-ZLIB", LBX_RUN("BM_Proxy/" #test "_zlib"),                     \
      LBX_RUN("BM_Direct/" #test), "bytes");                                                                   \
  static bool HW_RATIO_CAT(lbx_total_plain_, test) = ::hwbench::RegisterRatio(                                 \
      "proxy bytes against direct, " what ", no compression", LBX_RUN("BM_Proxy/" #test "_plain"),            \
      LBX_RUN("BM_Direct/" #test), "bytes");                                                                   \
  static bool HW_RATIO_CAT(lbx_to_zlib_, test) = ::hwbench::RegisterRatio(                                     \
      "proxy bytes to the server against direct, " what ", XC-ZLIB", LBX_RUN("BM_Proxy/" #test "_zlib"),       \
      LBX_RUN("BM_Direct/" #test), "to_server");                                                               \
  static bool HW_RATIO_CAT(lbx_from_zlib_, test) = ::hwbench::RegisterRatio(                                   \
      "proxy bytes from the server against direct, " what ", XC-ZLIB", LBX_RUN("BM_Proxy/" #test "_zlib"),     \
      LBX_RUN("BM_Direct/" #test), "from_server")

LBX_WIRE(ftext, "text, 6x13 characters");
LBX_WIRE(f8text, "text, 8x13 characters");
LBX_WIRE(rect10, "10x10 rectangle");

}  // namespace
