// External commands and files opened with the real user's rights.
//
// Children always run as the real user and group. System and Popen hand a
// command line to "/bin/sh -c" and are only for text the server composes;
// SystemArgv and PopenArgv run a program with an argument vector and no
// shell, for anything that carries outside text.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "os/os.h"

namespace {

constexpr int kExecFailed = 127;

// One running Popen child, newest first.
struct PidEntry {
  PidEntry* next;
  FILE* stream;
  pid_t pid;
};
PidEntry* pidlist = nullptr;

// In the child after fork: only async-signal-safe calls from here on.
// The group goes first: once the user ID is dropped it could not be set.
void ChildDropPrivileges() {
  if (setgid(getgid()) != 0 || setuid(getuid()) != 0) _exit(kExecFailed);
}

[[noreturn]] void ChildRunShell(const char* command) {
  execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
  _exit(kExecFailed);
}

// Runs argv[0] (searched on the PATH when it has no '/') with execv, never
// through a shell: unlike execvp, no file is ever handed to /bin/sh when it
// is not a binary. searchPath is read before the fork.
[[noreturn]] void ChildRunArgv(const char* const argv[], const char* searchPath) {
  // The exec vector is not const-qualified for historical reasons; execv
  // does not modify it.
  char* const* args = const_cast<char* const*>(argv);
  const char* file = argv[0];
  if (std::strchr(file, '/')) {
    execv(file, args);
    _exit(kExecFailed);
  }
  size_t fileLen = std::strlen(file);
  char candidate[4096];
  const char* entry = searchPath;
  for (;;) {
    const char* end = std::strchr(entry, ':');
    size_t entryLen = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
    const char* dir = entryLen ? entry : ".";  // an empty entry is the current directory
    size_t dirLen = entryLen ? entryLen : 1;
    if (dirLen + 1 + fileLen < sizeof candidate) {
      std::memcpy(candidate, dir, dirLen);
      candidate[dirLen] = '/';
      std::memcpy(candidate + dirLen + 1, file, fileLen + 1);
      execv(candidate, args);
    }
    if (!end) break;
    entry = end + 1;
  }
  _exit(kExecFailed);
}

const char* SearchPath() {
  const char* path = std::getenv("PATH");
  return path ? path : "/bin:/usr/bin";
}

// Waits for the child, retrying when a signal interrupts; -1 on failure.
int WaitForChild(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Runs a child with SIGCHLD at its default action meanwhile, so that the
// wait cannot lose the child to a handler; returns its wait status.
template <typename RunChild>
int RunAndWait(RunChild runChild) {
  struct sigaction dfl {}, old{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, &old);

  pid_t pid = fork();
  if (pid == 0) {
    ChildDropPrivileges();
    runChild();
  }
  int status = pid < 0 ? -1 : WaitForChild(pid);
  sigaction(SIGCHLD, &old, nullptr);
  return status;
}

bool ValidMode(const char* mode) { return mode && (mode[0] == 'r' || mode[0] == 'w') && mode[1] == '\0'; }

// Starts a child connected by a pipe to the returned stream: its standard
// output for mode "r", its standard input for mode "w".
template <typename RunChild>
FILE* OpenPiped(const char* mode, RunChild runChild) {
  if (!ValidMode(mode)) return nullptr;
  auto* entry = static_cast<PidEntry*>(Xalloc(sizeof(PidEntry)));
  if (!entry) return nullptr;
  int pdes[2];
  if (pipe(pdes) < 0) {
    Xfree(entry);
    return nullptr;
  }
  bool reading = mode[0] == 'r';
  int parentEnd = reading ? pdes[0] : pdes[1];
  int childEnd = reading ? pdes[1] : pdes[0];
  int childTarget = reading ? STDOUT_FILENO : STDIN_FILENO;

  // The stream is made before the fork so that nothing can fail once the
  // child runs; the child's copy of it is never used.
  FILE* stream = fdopen(parentEnd, mode);
  if (!stream) {
    close(pdes[0]);
    close(pdes[1]);
    Xfree(entry);
    return nullptr;
  }

  pid_t pid = fork();
  if (pid == 0) {
    ChildDropPrivileges();
    close(parentEnd);
    if (childEnd != childTarget) {
      if (dup2(childEnd, childTarget) < 0) _exit(kExecFailed);
      close(childEnd);
    }
    runChild();
  }
  if (pid < 0) {
    std::fclose(stream);
    close(childEnd);
    Xfree(entry);
    return nullptr;
  }

  // Kept blocked until Pclose, so the scheduler's tick does not interrupt
  // the caller's reads and writes on the pipe.
  OsBlockSignals();
  close(childEnd);
  entry->stream = stream;
  entry->pid = pid;
  entry->next = pidlist;
  pidlist = entry;
  return stream;
}

bool ValidArgv(const char* const argv[]) { return argv && argv[0]; }

}  // namespace

int System(const char* command) {
  if (!command) return 1;
  return RunAndWait([command] { ChildRunShell(command); });
}

int SystemArgv(const char* const argv[]) {
  if (!ValidArgv(argv)) return -1;
  const char* searchPath = SearchPath();
  return RunAndWait([argv, searchPath] { ChildRunArgv(argv, searchPath); });
}

FILE* Popen(const char* command, const char* type) {
  if (!command) return nullptr;
  return OpenPiped(type, [command] { ChildRunShell(command); });
}

FILE* PopenArgv(const char* const argv[], const char* type) {
  if (!ValidArgv(argv)) return nullptr;
  const char* searchPath = SearchPath();
  return OpenPiped(type, [argv, searchPath] { ChildRunArgv(argv, searchPath); });
}

int Pclose(FILE* stream) {
  if (!stream) return -1;
  PidEntry** link = &pidlist;
  while (*link && (*link)->stream != stream) link = &(*link)->next;
  std::fclose(stream);
  PidEntry* entry = *link;
  if (!entry) return -1;

  int status = WaitForChild(entry->pid);
  *link = entry->next;
  Xfree(entry);
  OsReleaseSignals();
  return status;
}

FILE* Fopen(const char* path, const char* mode) {
  uid_t effective = geteuid();
  if (seteuid(getuid()) != 0) return nullptr;
  FILE* file = std::fopen(path, mode);
  if (seteuid(effective) != 0) {
    if (file) std::fclose(file);
    return nullptr;
  }
  return file;
}

int Fclose(FILE* stream) { return std::fclose(stream); }
