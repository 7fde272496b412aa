#include "support/server_harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <utility>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proto/xproto.h"

extern char** environ;

namespace hwtest {

namespace {

// Every test process gets a runtime folder of its own, inherited by the
// programs it starts: the products that tests run side by side then never
// meet at one helper-service socket.
struct PrivateRuntimeFolder {
  PrivateRuntimeFolder() {
    char pattern[] = "/tmp/hw-runtime-XXXXXX";
    if (::mkdtemp(pattern)) {
      path = pattern;
      ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    }
  }
  ~PrivateRuntimeFolder() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};
const PrivateRuntimeFolder privateRuntimeFolder;

constexpr const char* kServerSocketDir = "/tmp/.Hearthway";
constexpr const char* kClientSocketDir = "/tmp/.X11-unix";
constexpr int kLastDisplay = 65533;  // the server's own limit for lock files
constexpr int kPollSliceMs = 20;     // how often a waiting loop looks at the child
constexpr int kMoveAttempts = 8;     // starts again after a server moved onto a number claimed by another

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int SliceUntil(int64_t deadline) {
  int64_t left = deadline - NowMs();
  if (left < 0) return 0;
  return static_cast<int>(left < kPollSliceMs ? left : kPollSliceMs);
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string LockPath(int n) { return "/tmp/.Hearthway" + std::to_string(n) + "-lock"; }

// ---- Readiness signal ----------------------------------------------------
// SIGUSR1 is process-directed: whichever thread does not block it takes it.
// A handler that writes the sender's process ID to a pipe sees it on any
// thread; the waiting thread reads the pipe.

std::mutex gStartMutex;  // one start at a time: standard signals do not queue
std::once_flag gReadyOnce;
int gReadyPipe[2] = {-1, -1};
std::mutex gReadyMutex;
std::vector<pid_t> gReadyPids;  // senders seen but not yet claimed

void OnReadySignal(int, siginfo_t* info, void*) {
  int saved = errno;
  pid_t pid = info->si_pid;
  (void)!write(gReadyPipe[1], &pid, sizeof pid);
  errno = saved;
}

void InstallReadyHandler() {
  if (pipe2(gReadyPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_sigaction = OnReadySignal;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
}

// Moves what the handler wrote into gReadyPids; true (and the entry
// claimed) when `pid` has signalled.
bool ClaimReady(pid_t pid) {
  std::lock_guard<std::mutex> lock(gReadyMutex);
  pid_t p;
  while (read(gReadyPipe[0], &p, sizeof p) == sizeof p) gReadyPids.push_back(p);
  for (auto it = gReadyPids.begin(); it != gReadyPids.end(); ++it) {
    if (*it == pid) {
      gReadyPids.erase(it);
      return true;
    }
  }
  return false;
}

// Appends what can be read now; false once the descriptor is at its end.
bool Drain(int fd, std::string* into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;
  }
}

}  // namespace

// ---- Child processes -----------------------------------------------------

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) {
      if (std::string_view(x).substr(0, x.find('=')) == name) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// ---- Commands --------------------------------------------------------------

std::string DescribeWaitStatus(int status) {
  if (status < 0) return "not run";
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  return "wait status " + std::to_string(status);
}

bool CommandResult::exited() const { return started && status >= 0 && WIFEXITED(status); }
int CommandResult::exitCode() const { return exited() ? WEXITSTATUS(status) : -1; }
bool CommandResult::signaled() const { return started && status >= 0 && WIFSIGNALED(status); }
int CommandResult::termSignal() const { return signaled() ? WTERMSIG(status) : 0; }

std::string CommandResult::describe() const {
  if (!started) return "not started: " + err;
  return DescribeWaitStatus(status) + (timedOut ? " (timed out)" : "") +
         (stopped ? " (stopped once its output was complete)" : "");
}

bool HasInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  CommandResult result;
  if (argv.empty()) {
    result.err = "empty command";
    return result;
  }
  int outPipe[2], errPipe[2], in[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    result.err = Errno("pipe");
    return result;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    result.err = Errno("pipe");
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  // Standard input is a socket so that writing to a command that exits
  // without reading fails with EPIPE instead of raising SIGPIPE here.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    result.err = Errno("socketpair");
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[1], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGUSR1, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args(argv);
  std::vector<std::string> env = MergedEnvironment(options.env);
  std::vector<char*> argp = Pointers(args), envp = Pointers(env);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(outPipe[1]);
  close(errPipe[1]);
  close(in[1]);
  if (rc != 0) {
    result.err = "cannot run " + argv[0] + ": " + std::strerror(rc);
    for (int fd : {outPipe[0], errPipe[0], in[0]}) close(fd);
    return result;
  }
  result.started = true;

  for (int fd : {outPipe[0], errPipe[0], in[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  if (options.input.empty()) shutdown(in[0], SHUT_WR);
  bool outOpen = true, errOpen = true, inOpen = !options.input.empty();
  const int64_t deadline = NowMs() + options.timeoutMs;
  bool exited = false;
  for (;;) {
    pollfd fds[3];
    nfds_t n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inOpen) fds[n++] = {in[0], POLLOUT, 0};
    poll(fds, n, SliceUntil(deadline));
    const size_t had = result.out.size();
    if (outOpen) outOpen = Drain(outPipe[0], &result.out);
    if (options.progress && result.out.size() != had) options.progress(result.out);
    if (errOpen) errOpen = Drain(errPipe[0], &result.err);
    if (inOpen) {
      ssize_t w = send(in[0], options.input.data() + written, options.input.size() - written, MSG_NOSIGNAL);
      if (w > 0) written += static_cast<size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
        shutdown(in[0], SHUT_WR);
        inOpen = false;
      }
    }
    if (!exited) {
      pid_t r = waitpid(pid, &result.status, WNOHANG);
      exited = r == pid || (r < 0 && errno == ECHILD);
    }
    // Once the command has exited, what it wrote is all in the pipes; a
    // descendant that keeps them open is not waited for.
    if (exited) {
      if (outOpen) Drain(outPipe[0], &result.out);
      if (errOpen) Drain(errPipe[0], &result.err);
      break;
    }
    const bool complete = !options.stopAfter.empty() && HasInOrder(result.out, options.stopAfter);
    if (complete || NowMs() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
      }
      (complete ? result.stopped : result.timedOut) = true;
      if (outOpen) Drain(outPipe[0], &result.out);
      if (errOpen) Drain(errPipe[0], &result.err);
      break;
    }
  }
  for (int fd : {outPipe[0], errPipe[0], in[0]}) close(fd);
  return result;
}

// ---- Displays --------------------------------------------------------------

// ---- ServerHarness -----------------------------------------------------------

ServerHarness::ServerHarness(ServerOptions options) : options_(std::move(options)) {}

ServerHarness::~ServerHarness() {
  stop();
  if (outputFd_ >= 0) close(outputFd_);
}

std::string ServerHarness::displayName() const { return ":" + std::to_string(display_); }
std::string ServerHarness::socketPath() const { return std::string(kServerSocketDir) + "/X" + std::to_string(display_); }
std::string ServerHarness::linkPath() const { return std::string(kClientSocketDir) + "/X" + std::to_string(display_); }

bool ServerHarness::start() {
  std::lock_guard<std::mutex> lock(gStartMutex);
  std::call_once(gReadyOnce, InstallReadyHandler);
  if (gReadyPipe[0] < 0) {
    error_ = "cannot set up the readiness signal";
    return false;
  }
  if (pid_ > 0) {
    error_ = "the server was already started";
    return false;
  }
  // The handler must be able to run on this thread at least.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);

  // A server moves past a number whose lock another process took after the
  // search. One that lands on a number someone else claims is not this
  // harness's to link or to keep: it is stopped, and a searched display is
  // looked for again.
  for (int attempt = 0;; attempt++) {
    bool again = false;
    if (startOnce(&again)) return true;
    if (!again || attempt >= kMoveAttempts) return false;
    if (outputFd_ >= 0) close(outputFd_);
    outputFd_ = -1;
    pid_ = -1;
    display_ = -1;
    status_ = -1;
    exited_ = false;
    killed_ = false;
  }
}

bool ServerHarness::startOnce(bool* again) {
  if (options_.display >= 0)
    claim_.take(options_.display);  // a named display is asked for as it is
  else
    claim_ = DisplayClaim(options_.firstDisplay);
  const int asked = options_.display >= 0 ? options_.display : claim_.number();
  if (asked < 0) {
    error_ = "no free display number from " + std::to_string(options_.firstDisplay);
    return false;
  }
  display_ = asked;
  if (options_.linkSocket && claim_.number() == asked && DisplayUnheld(asked) && !makeLink(true)) {
    claim_.release();
    return false;
  }
  if (!launch(asked)) {
    removeLink();
    claim_.release();
    return false;
  }
  if (!waitReady()) {
    std::string why = error_;
    stop();
    error_ = why + "\nserver output:\n" + serverOutput();
    return false;
  }
  display_ = readBackDisplay(asked);
  if (display_ != asked && linked_) {
    // The server moved past the number; a server that took it meanwhile
    // now owns the link there (it leads to that server's socket).
    const long owner = DisplayLockOwner(asked);
    if (owner <= 0) UnlinkClientSocket(asked, linkInode_);
    linked_ = false;
    linkInode_ = 0;
  }
  if (display_ != asked && claim_.number() == asked) {
    // The number it took must be claimed as well, or another test that
    // claimed it would meet this server there.
    DisplayClaim taken;
    if (!taken.take(display_)) {
      error_ = "the server moved from :" + std::to_string(asked) + " to :" + std::to_string(display_) +
               ", which another process claims";
      stop();
      *again = options_.display < 0;
      return false;
    }
    claim_ = std::move(taken);
  }
  if (options_.linkSocket && !linked_ && !makeLink(claim_.number() == display_)) {
    std::string why = error_;
    stop();
    error_ = why;
    return false;
  }
  return true;
}

bool ServerHarness::launch(int display) {
  char outputName[] = "/tmp/hw-server-output-XXXXXX";
  outputFd_ = mkostemp(outputName, O_CLOEXEC);
  if (outputFd_ < 0) {
    error_ = Errno("server output file");
    return false;
  }
  unlink(outputName);
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int execStatus[2];
  if (devnull < 0 || pipe2(execStatus, O_CLOEXEC) != 0) {
    error_ = Errno("launch");
    if (devnull >= 0) close(devnull);
    return false;
  }

  std::vector<std::string> args{options_.binary, ":" + std::to_string(display)};
  if (!options_.mode.empty()) args.push_back(options_.mode);
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  std::vector<char*> argp = Pointers(args);
  std::vector<std::string> envStrings;
  for (std::string& e : MergedEnvironment(options_.env)) {
    if (!options_.keepXauthority && e.compare(0, 11, "XAUTHORITY=") == 0) continue;
    envStrings.push_back(std::move(e));
  }
  if (!options_.windowManager) envStrings.push_back("HW_X11_CLIENT_IDLE=quartz-wm");
  std::vector<char*> envp = Pointers(envStrings);
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test does not leave its server behind
    if (getppid() != parent) _exit(127);
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;  // asks the server to signal us when ready
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(devnull, 0);
    dup2(outputFd_, 1);
    dup2(outputFd_, 2);
    execve(argp[0], argp.data(), envp.data());
    int e = errno;
    (void)!write(execStatus[1], &e, sizeof e);
    _exit(127);
  }
  close(devnull);
  close(execStatus[1]);
  if (pid < 0) {
    error_ = Errno("fork");
    close(execStatus[0]);
    return false;
  }
  pid_ = pid;
  display_ = display;  // until the server tells otherwise
  int e = 0;
  ssize_t n;
  do {
    n = read(execStatus[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  close(execStatus[0]);
  if (n == sizeof e) {
    error_ = "cannot run " + options_.binary + ": " + std::strerror(e);
    reap(true);
    return false;
  }
  return true;
}

bool ServerHarness::waitReady() {
  const int64_t deadline = NowMs() + options_.readyTimeoutMs;
  for (;;) {
    if (ClaimReady(pid_)) return true;
    if (reap(false)) {
      error_ = options_.binary + " " + DescribeWaitStatus(status_) + " before it was ready";
      return false;
    }
    if (NowMs() >= deadline) {
      error_ = options_.binary + " was not ready within " + std::to_string(options_.readyTimeoutMs) + " ms";
      return false;
    }
    pollfd p{gReadyPipe[0], POLLIN, 0};
    poll(&p, 1, SliceUntil(deadline));
  }
}

int ServerHarness::readBackDisplay(int asked) const {
  // The server moves past numbers whose lock a live process holds; its own
  // lock names the number it took. Without a lock (the server may run with
  // locking off) the number asked for stands.
  for (int n = asked; n <= kLastDisplay && n < asked + 256; n++) {
    if (DisplayLockOwner(n) == pid_) return n;
  }
  return asked;
}

namespace {

// `claimed`: the caller holds the display's claim, so a link there that
// leads to the socket is a stale one of its own to replace.
bool LinkSocket(int display, bool claimed, std::string* error, ino_t* made) {
  if (!MakeClientSocketDir(error)) return false;
  struct stat st;
  const std::string target = std::string(kServerSocketDir) + "/X" + std::to_string(display);
  const std::string link = std::string(kClientSocketDir) + "/X" + std::to_string(display);
  if (made) *made = 0;
  if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *error = link + " exists and is not a symbolic link; not replacing it";
    return false;
  }
  // The link of a claim whose server has not taken the display yet (this
  // server took it first) leads to this server's socket as it is; it stays
  // its maker's, to be there when its own server takes the display after
  // this one.
  if (!claimed && DisplayClaimed(display)) {
    char buffer[256];
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n >= 0 && target == std::string_view(buffer, static_cast<size_t>(n))) return true;
  }
  // Made under a private name and renamed over any stale link, so the link
  // never points anywhere else while it exists.
  static int counter = 0;
  std::string temp = std::string(kClientSocketDir) + "/.hw-link-" + std::to_string(getpid()) + "-" +
                     std::to_string(display) + "-" + std::to_string(counter++);
  if (symlink(target.c_str(), temp.c_str()) != 0) {
    *error = Errno("symlink " + temp);
    return false;
  }
  if (rename(temp.c_str(), link.c_str()) != 0) {
    *error = Errno("rename " + temp + " to " + link);
    unlink(temp.c_str());
    return false;
  }
  if (made) *made = lstat(link.c_str(), &st) == 0 ? st.st_ino : 0;
  return true;
}

}  // namespace

bool LinkClientSocket(int display, std::string* error, ino_t* made) { return LinkSocket(display, false, error, made); }

bool ServerHarness::makeLink(bool claimed) {
  linked_ = LinkSocket(display_, claimed, &error_, &linkInode_);
  return linked_;
}

void ServerHarness::removeLink() {
  if (!linked_ || linkInode_ == 0) return;
  linked_ = false;
  if (reap(false)) {
    // Our server is gone: the number, and a link to it, may be another's.
    long owner = DisplayLockOwner(display_);
    if (owner > 0 && owner != pid_) return;
  }
  UnlinkClientSocket(display_, linkInode_);
}

void UnlinkClientSocket(int display, ino_t made) {
  const std::string link = std::string(kClientSocketDir) + "/X" + std::to_string(display);
  struct stat st;
  if (made == 0 || lstat(link.c_str(), &st) != 0 || st.st_ino != made) return;
  char buffer[256];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return;
  buffer[n] = '\0';
  // Only our own link.
  if (std::string(kServerSocketDir) + "/X" + std::to_string(display) == buffer) unlink(link.c_str());
}

bool ServerHarness::reap(bool block) {
  if (exited_) return true;
  if (pid_ <= 0) return false;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    exited_ = true;
    status_ = st;
  } else if (r < 0) {
    exited_ = true;  // reaped elsewhere; the status is unknown
  }
  return exited_;
}

bool ServerHarness::running() { return pid_ > 0 && !reap(false); }

void ServerHarness::dumpThreads() {
  if (outputFd_ < 0) return;
  static const char kNote[] = "\n--- the server did not stop: its threads ---\n";
  if (write(outputFd_, kNote, sizeof kNote - 1) < 0) return;
  const std::string pid = std::to_string(pid_);
  const char* argv[] = {"gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputFd_, 1);
  posix_spawn_file_actions_adddup2(&actions, outputFd_, 2);
  pid_t gdb = -1;
  if (posix_spawnp(&gdb, "gdb", &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
    // A debugger that cannot attach in time is given up on.
    const int64_t deadline = NowMs() + 20000;
    int st = 0;
    while (waitpid(gdb, &st, WNOHANG) == 0) {
      if (NowMs() >= deadline) {
        kill(gdb, SIGKILL);
        waitpid(gdb, &st, 0);
        break;
      }
      poll(nullptr, 0, 50);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

int ServerHarness::stop() {
  if (pid_ <= 0) return -1;
  // The link goes first: while the server runs it holds the display, so the
  // link cannot yet belong to another server that took the number after it.
  removeLink();
  claim_.release();
  if (!reap(false)) {
    kill(pid_, SIGTERM);
    const int64_t deadline = NowMs() + options_.stopTimeoutMs;
    while (!reap(false) && NowMs() < deadline) poll(nullptr, 0, SliceUntil(deadline));
    if (!exited_) {
      dumpThreads();
      kill(pid_, SIGKILL);
      killed_ = true;
      reap(true);
    }
  }
  if (killed_) {
    // A killed server leaves its socket and lock behind.
    int n = readBackDisplay(display_);
    if (DisplayLockOwner(n) == pid_) {
      unlink((std::string(kServerSocketDir) + "/X" + std::to_string(n)).c_str());
      unlink(LockPath(n).c_str());
    }
  }
  return status_;
}

CommandResult ServerHarness::run(const std::vector<std::string>& argv, CommandOptions options) const {
  options.env.push_back("DISPLAY=" + displayName());
  return RunCommand(argv, options);
}

BackgroundCommand::BackgroundCommand(const ServerHarness& server, std::vector<std::string> argv,
                                     CommandOptions options)
    : thread_([this, &server, argv = std::move(argv), options = std::move(options)]() mutable {
        std::function<void(const std::string&)> also = std::move(options.progress);
        options.progress = [this, also](const std::string& out) {
          {
            std::lock_guard<std::mutex> hold(mutex_);
            out_ = out;
          }
          changed_.notify_all();
          if (also) also(out);
        };
        CommandResult result = server.run(argv, options);
        {
          std::lock_guard<std::mutex> hold(mutex_);
          result_ = std::move(result);
          ended_ = true;
        }
        changed_.notify_all();
      }) {}

BackgroundCommand::~BackgroundCommand() { wait(); }

bool BackgroundCommand::waitForOutput(const std::vector<std::string>& parts, int timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return ended_ || HasInOrder(out_, parts); }) &&
         HasInOrder(ended_ ? result_.out : out_, parts);
}

std::string BackgroundCommand::output() {
  std::lock_guard<std::mutex> hold(mutex_);
  return ended_ ? result_.out + result_.err : out_;
}

const CommandResult& BackgroundCommand::wait() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

std::string ServerHarness::serverOutput() const {
  std::string out;
  if (outputFd_ < 0) return out;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(outputFd_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

// ---- Fixtures -------------------------------------------------------------

ServerHarness* SharedServerSuite::server_ = nullptr;
RawClient* SharedServerSuite::keeper_ = nullptr;

namespace {

// A suite's set-up that fails makes the test framework skip its tests, and
// CTest counts a skipped test as no failure: a server that could not start
// on a loaded machine would pass unseen. The reason is kept instead and each
// test of the suite fails with it, before its body runs.
std::string gSuiteStartError;

class SuiteStartReporter : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    if (!gSuiteStartError.empty()) ADD_FAILURE() << gSuiteStartError;
  }
};

void InstallSuiteStartReporter() {
  static std::once_flag once;
  std::call_once(once, [] { testing::UnitTest::GetInstance()->listeners().Append(new SuiteStartReporter); });
}

}  // namespace

void SharedServerSuite::StartSharedServer(ServerOptions options) {
  InstallSuiteStartReporter();
  gSuiteStartError.clear();
  server_ = new ServerHarness(std::move(options));
  if (!server_->start()) {
    gSuiteStartError = "the suite's server did not start: " + server_->error();
    return;
  }
  keeper_ = new RawClient();
  if (!keeper_->connectDisplay(server_->display()) || !keeper_->handshake())
    gSuiteStartError = "the suite's own connection failed: " + keeper_->error();
}

void SharedServerSuite::TearDownTestSuite() {
  delete keeper_;
  keeper_ = nullptr;
  if (gSuiteStartError.empty()) EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
  else server_->stop();
  gSuiteStartError.clear();
  delete server_;
  server_ = nullptr;
}

void SharedServerTest::SetUp() {
  ASSERT_NE(server_, nullptr);
  ASSERT_TRUE(c_.connectDisplay(server_->display())) << c_.error();
  ASSERT_TRUE(c_.handshake(&setup_));
  ASSERT_FALSE(setup_.roots.empty());
  root_ = setup_.roots[0].root;
}

int SharedServerTest::ErrorOf(int seq) {
  return c_.errorOfSequence(static_cast<uint16_t>(seq), &lastError_, &events_);
}

void OwnServerTest::SetUp() { ASSERT_TRUE(server_.start()) << server_.error(); }

void OwnServerTest::TearDown() { server_.stop(); }

void OwnServerTest::Connect(RawClient& c, SetupInfo* setup) {
  ASSERT_TRUE(c.connectDisplay(server_.display())) << c.error();
  ASSERT_TRUE(c.handshake(setup));
}

int OwnServerTest::InternAtom(RawClient& c, const std::string& name) {
  return c.send(c.request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0)
                    .putString(name).pad());
}

uint32_t OwnServerTest::AtomOf(RawClient& c, const std::string& name) {
  Packet p = c.readReplyOrError(static_cast<uint16_t>(InternAtom(c, name)));
  return p.isReply() ? p.card32(8) : 0;
}

}  // namespace hwtest
