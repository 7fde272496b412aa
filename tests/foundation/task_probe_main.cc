// The child that the task tests start: it looks at what it was given from
// the inside and says so, or behaves as a test needs a child to behave.
//
//   report [NAME]       one "key: value" line each for the descriptors above
//                       2, the blocked and the ignored signals, the process
//                       group, the working directory, standard input and the
//                       variable NAME
//   exit N              exits with N
//   signal N            raises signal N
//   wait                reads standard input to its end, then exits 0
//   echo                copies standard input to standard output
//   stderr-grandchild   writes "child" to standard error, leaves a grandchild
//                       holding standard error and input, and exits; the
//                       grandchild writes "grandchild" to standard error once
//                       its input ends
//   group-grandchild    starts a grandchild in this process group, prints
//                       "grandchild PID" and, like the grandchild, reads its
//                       input to its end
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void drainInput() {
  char buf[4096];
  ssize_t n;
  while ((n = read(0, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
  }
}

void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

std::string openDescriptors() {
  std::string list;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return "(unreadable)";
  while (const dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd <= 2 || fd == dirfd(dir)) continue;
    list += (list.empty() ? "" : " ") + std::string(e->d_name);
  }
  closedir(dir);
  return list;
}

template <class Predicate>
std::string signalsWhere(Predicate has) {
  std::string list;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (has(sig)) list += (list.empty() ? "" : " ") + std::to_string(sig);
  }
  return list;
}

std::string standardInput() {
  struct stat in {}, null {};
  if (fstat(0, &in) != 0) return "closed";
  if (stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev) return "null";
  return "other";
}

int report(const char* name) {
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  char cwd[PATH_MAX] = "";
  if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "(unknown)");
  const char* value = name ? getenv(name) : nullptr;
  std::printf("fds: %s\n", openDescriptors().c_str());
  std::printf("blocked: %s\n", signalsWhere([&](int s) { return sigismember(&blocked, s) == 1; }).c_str());
  std::printf("ignored: %s\n", signalsWhere([](int s) {
                struct sigaction sa {};
                return sigaction(s, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN;
              }).c_str());
  std::printf("pid: %d\npgrp: %d\n", static_cast<int>(getpid()), static_cast<int>(getpgrp()));
  std::printf("cwd: %s\n", cwd);
  std::printf("stdin: %s\n", standardInput().c_str());
  std::printf("env: %s\n", value ? value : "(unset)");
  return 0;
}

// A grandchild that inherits this process's descriptors and group.
pid_t spawnSelf(const char* self, const char* mode) {
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) pid = -1;
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* arg = argc > 2 ? argv[2] : nullptr;
  if (mode == "report") return report(arg);
  if (mode == "exit" && arg) return std::atoi(arg);
  if (mode == "signal" && arg) {
    raise(std::atoi(arg));
    return 100;  // the signal did not end the process
  }
  if (mode == "wait") {
    drainInput();
    return 0;
  }
  if (mode == "echo") {
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) writeAll(1, buf, static_cast<size_t>(n));
    }
    return 0;
  }
  if (mode == "stderr-grandchild") {
    writeAll(2, "child\n", 6);
    return spawnSelf(argv[0], "grandchild-stderr") > 0 ? 0 : 1;
  }
  if (mode == "grandchild-stderr") {
    drainInput();
    writeAll(2, "grandchild\n", 11);
    return 0;
  }
  if (mode == "group-grandchild") {
    const pid_t grandchild = spawnSelf(argv[0], "wait");
    if (grandchild < 0) return 1;
    std::printf("grandchild %d\n", static_cast<int>(grandchild));
    std::fflush(stdout);
    drainInput();
    return 0;
  }
  std::fprintf(stderr, "task probe: unknown mode \"%s\"\n", mode.c_str());
  return 2;
}
