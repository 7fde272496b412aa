// The lock file that reserves a display number: "<LockDir>/.Hearthway<n>-lock"
// holding the owner's process ID as "%10ld\n". It is written under a
// temporary name and hard-linked into place, so it appears whole or not at
// all; a display whose lock names a live process is left to it and the next
// number is tried.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/os.h"

namespace {
char defaultDisplay[] = "0";
// The display text LockServer made, freed when it makes the next one.
char* ownDisplay = nullptr;

constexpr int kLockFileLength = 11;  // "%10ld\n"
constexpr int kMaxDisplay = 65533;
constexpr int kTries = 3;

// Creates the temporary file exclusively, pausing after each failure.
int CreateExclusively(const char* path) {
  for (int i = 0; i < kTries; i++) {
    int fd = open(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd >= 0) return fd;
    sleep(LockRetrySleepSeconds);
  }
  return -1;
}

// Looks at a lock file that is in the way: a broken one (shorter than a
// whole lock) or one naming a process that no longer exists is removed.
// A lock of a live process, or one whose text is not a process ID, stays.
// One that is gone already was let go by its server since the link failed:
// the next try takes it.
void RemoveIfStale(const char* tmp) {
  int fd = open(LockFile, O_RDONLY);
  if (fd < 0) {
    struct stat st;
    if (errno == ENOENT && lstat(LockFile, &st) != 0 && errno == ENOENT) return;
    unlink(tmp);
    FatalError("Can't read lock file %s\n", LockFile);
  }
  char text[kLockFileLength + 1];
  ssize_t got = read(fd, text, kLockFileLength);
  close(fd);
  if (got != kLockFileLength) {
    unlink(LockFile);
    return;
  }
  text[kLockFileLength] = '\0';
  int pid;
  if (std::sscanf(text, "%d", &pid) != 1 || pid <= 0) return;
  if (kill(pid, 0) == -1 && errno == ESRCH) unlink(LockFile);
}

}  // namespace

char* display = defaultDisplay;
char LockFile[1024];
bool nolock = false;
bool StillLocking = false;
const char* LockDir = "/tmp";
unsigned LockRetrySleepSeconds = 2;

void LockServer() {
  if (nolock) return;

  char tmp[sizeof LockFile];
  int n = std::atoi(display);
  bool haveLock = false;
  while (!haveLock) {
    if (n > kMaxDisplay) FatalError("Could not create server lock file: %s\n", LockFile);

    auto* number = static_cast<char*>(Xalloc(12));
    if (!number) FatalError("Malloc cannot allocate a measly 12 bytes.\n");
    std::snprintf(number, 12, "%d", n);
    Xfree(ownDisplay);
    ownDisplay = display = number;
    const char* port = number;

    int tmpLen = std::snprintf(tmp, sizeof tmp, "%s/.tX%s-lock", LockDir, port);
    int lockLen = std::snprintf(LockFile, sizeof LockFile, "%s/.Hearthway%s-lock", LockDir, port);
    if (tmpLen < 0 || lockLen < 0 || tmpLen >= static_cast<int>(sizeof tmp) ||
        lockLen >= static_cast<int>(sizeof LockFile))
      FatalError("Display name `%s' is too long\n", port);
    StillLocking = true;

    // A temporary file that stays in the way through all the tries is a
    // leftover of a server that died while locking: remove it and go on.
    int fd = CreateExclusively(tmp);
    if (fd < 0) {
      unlink(tmp);
      fd = CreateExclusively(tmp);
    }
    if (fd < 0) FatalError("Could not create lock file in %s\n", tmp);

    char text[32];
    std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    // A lock shorter than a whole one counts as broken to other servers,
    // which would remove it: never leave one behind.
    if (write(fd, text, kLockFileLength) != kLockFileLength) {
      close(fd);
      unlink(tmp);
      FatalError("Could not write lock file in %s\n", tmp);
    }
    fchmod(fd, 0444);
    close(fd);

    for (int i = 0; i < kTries && !haveLock; i++) {
      haveLock = link(tmp, LockFile) == 0;
      if (!haveLock) RemoveIfStale(tmp);
    }
    unlink(tmp);
    if (!haveLock) n++;
  }
  StillLocking = false;
}

void UnlockServer() {
  if (nolock || StillLocking) return;
  unlink(LockFile);
}
