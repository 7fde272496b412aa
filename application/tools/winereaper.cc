// winereaper: cleans a bottle up after the application that started it has
// gone without asking it to end.
//
// The single-program builds start it at launch with its standard input the
// reading end of a pipe that the application holds open and never writes
// to, so that end of file means the application has gone (also when it
// crashed or was killed). Then it ends what is left of the bottle's
// Windows programs:
//
//   $REAPER_WINEPATH --bottle $REAPER_BOTTLE wineboot --kill
//
// started directly with that argument vector (never through a shell),
// waited for at most kKillSeconds, and ends with its exit status. A
// terminate request (SIGTERM, what the application sends when it quits the
// ordinary way, after shutting its bottles down itself) ends the reaper at
// once with status 0 and nothing run. Without REAPER_WINEPATH there is
// nothing to run: it waits for the end of its input all the same and ends
// with status 1.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kKillSeconds = 30;

// Blocks until the input ends (true) or a terminate request comes (false).
bool WaitForEndOfInput(int signals) {
  char buffer[256];
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (fds[1].revents & POLLIN) return false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) continue;  // whatever is written is no sign of anything
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return true;
    }
  }
}

// Waits for the child; kills it once kKillSeconds have passed. Its exit
// status (128 + a signal's number).
int WaitForChild(pid_t child, int signals) {
  for (int waited = 0;; waited++) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 && errno != EINTR) return 1;
    if (waited >= kKillSeconds * 10) kill(child, SIGKILL);
    // The child's end (SIGCHLD) or a tenth of a second.
    pollfd fd{signals, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0) {
      signalfd_siginfo info{};
      if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && info.ssi_signo == SIGTERM)
        return 0;
    }
  }
}

}  // namespace

int main() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGCHLD);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  // An interrupt meant for the application's terminal group is not the
  // application going.
  signal(SIGINT, SIG_IGN);
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  const int termSignals = signalfd(-1, &terminate, SFD_CLOEXEC);
  if (termSignals < 0) {
    std::perror("winereaper: signalfd");
    return 1;
  }
  if (!WaitForEndOfInput(termSignals)) return 0;

  const char* wine = std::getenv("REAPER_WINEPATH");
  if (!wine || !*wine) {
    std::fprintf(stderr, "winereaper: REAPER_WINEPATH is not set; nothing to clean up with\n");
    return 1;
  }
  const char* bottle = std::getenv("REAPER_BOTTLE");
  std::vector<std::string> args{wine, "--bottle", bottle && *bottle ? bottle : "default", "wineboot", "--kill"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
  pid_t child = 0;
  const int failed = posix_spawn(&child, wine, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    std::fprintf(stderr, "winereaper: cannot run %s: %s\n", wine, strerror(failed));
    return 1;
  }
  const int all = signalfd(termSignals, &mask, SFD_CLOEXEC);
  return WaitForChild(child, all < 0 ? termSignals : all);
}
