// A stand-in for the server, for testing the end-to-end harness and the
// with-server script: it behaves as the server does towards its parent and
// the file system, and refuses every client.
//
//   hw_fake_server :<n> [options]
//
// It takes the lock file "/tmp/.Hearthway<n>-lock" (moving on to the next
// display number while a live process holds it), listens on
// "/tmp/.Hearthway/X<n>", tells its parent it is ready with SIGUSR1 when it
// started with SIGUSR1 ignored, answers each connection prefix with a
// refusal and exits 0 on SIGTERM or SIGINT, removing its socket and lock.
//
// Options (for the harness's failure paths):
//   --no-ready       never signal the parent
//   --exit N         exit with status N at once
//   --ignore-term    ignore SIGTERM
//   --print-args     print each argument on its own line on standard output
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t gStop = 0;

void OnStop(int) { gStop = 1; }

std::string LockPath(int n) { return "/tmp/.Hearthway" + std::to_string(n) + "-lock"; }

// Takes the lock of display n or the next free one; returns the display or
// -1. The lock is written whole under a name of this process's own and
// linked into place, as the server does: a lock seen while still being
// written is shorter than a whole one, which a server takes for broken and
// removes.
int TakeLock(int n) {
  const std::string temp = "/tmp/.hw-fake-lock-" + std::to_string(getpid());
  unlink(temp.c_str());  // a leftover of a process gone that had this ID
  int fd = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0444);
  if (fd < 0) return -1;
  char text[16];
  int len = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
  bool written = write(fd, text, static_cast<size_t>(len)) == len;
  close(fd);
  if (!written) {
    unlink(temp.c_str());
    return -1;
  }
  for (; n <= 65533; n++) {
    for (int attempt = 0; attempt < 3; attempt++) {
      std::string path = LockPath(n);
      if (link(temp.c_str(), path.c_str()) == 0) {
        unlink(temp.c_str());
        return n;
      }
      if (errno != EEXIST) {
        unlink(temp.c_str());
        return -1;
      }
      // A lock whose process is gone is stale.
      FILE* f = std::fopen(path.c_str(), "r");
      long pid = 0;
      bool read = f && std::fscanf(f, "%ld", &pid) == 1;
      if (f) std::fclose(f);
      if (read && pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) break;  // live: next number
      unlink(path.c_str());
    }
  }
  unlink(temp.c_str());
  return -1;
}

// Refuses one client in its own byte order.
void Refuse(int fd) {
  pollfd p{fd, POLLIN, 0};
  unsigned char prefix[12];
  if (poll(&p, 1, 2000) <= 0 || read(fd, prefix, sizeof prefix) < 1) return;
  static const char reason[] = "Hearthway test stand-in";
  const unsigned n = sizeof reason - 1;  // 23, padded to 24
  const unsigned units = (n + 3) / 4;
  const bool msb = prefix[0] == 'B';
  unsigned char out[8 + 24] = {};
  out[0] = 0;
  out[1] = static_cast<unsigned char>(n);
  out[msb ? 3 : 2] = 11;
  out[msb ? 7 : 6] = static_cast<unsigned char>(units);
  std::memcpy(out + 8, reason, n);
  (void)!write(fd, out, 8 + units * 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != ':') {
    std::fprintf(stderr, "usage: %s :<display> [--no-ready] [--exit N] [--ignore-term] [--print-args]\n", argv[0]);
    return 2;
  }
  bool ready = true;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--no-ready") {
      ready = false;
    } else if (a == "--exit" && i + 1 < argc) {
      return std::atoi(argv[++i]);
    } else if (a == "--ignore-term") {
      signal(SIGTERM, SIG_IGN);
    } else if (a == "--print-args") {
      for (int j = 0; j < argc; j++) std::printf("%s\n", argv[j]);
      std::fflush(stdout);
    }
  }

  int display = TakeLock(std::atoi(argv[1] + 1));
  if (display < 0) {
    std::fprintf(stderr, "fake server: could not take a lock file\n");
    return 1;
  }
  std::string lock = LockPath(display);

  // The socket directory is shared and sticky; the socket itself private.
  mode_t old = umask(0);
  mkdir("/tmp/.Hearthway", 01777);
  umask(old);
  std::string path = "/tmp/.Hearthway/X" + std::to_string(display);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  unlink(path.c_str());
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(listener, 16) < 0) {
    std::fprintf(stderr, "fake server: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    unlink(lock.c_str());
    return 1;
  }
  chmod(path.c_str(), 0700);

  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction term {};
  sigaction(SIGTERM, nullptr, &term);
  if (term.sa_handler != SIG_IGN) sigaction(SIGTERM, &sa, nullptr);

  // The parent asked to be told when we are ready by ignoring SIGUSR1.
  struct sigaction usr1 {};
  sigaction(SIGUSR1, nullptr, &usr1);
  std::fprintf(stderr, "fake server: listening on :%d\n", display);
  if (ready && usr1.sa_handler == SIG_IGN && getppid() > 1) kill(getppid(), SIGUSR1);

  // The stop signals are let through only while waiting, so one that comes
  // between the check and the wait is not lost.
  sigset_t stops, waiting;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, &waiting);
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGINT);
  while (!gStop) {
    pollfd p{listener, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &waiting) <= 0) continue;  // EINTR from a stop signal
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Refuse(fd);
    close(fd);
  }
  close(listener);
  unlink(path.c_str());
  unlink(lock.c_str());
  std::fprintf(stderr, "fake server: stopped\n");
  return 0;
}
