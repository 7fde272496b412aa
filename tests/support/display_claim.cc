#include "support/display_claim.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hwtest {

namespace {

constexpr const char* kServerSocketDir = "/tmp/.Hearthway";
constexpr const char* kClientSocketDir = "/tmp/.X11-unix";
constexpr int kLastDisplay = 65533;  // the server's own limit for lock files

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string LockPath(int n) { return "/tmp/.Hearthway" + std::to_string(n) + "-lock"; }
std::string ClaimPath(int n) { return std::string(kClientSocketDir) + "/.hw-claim-" + std::to_string(n); }

}  // namespace

long DisplayLockOwner(int n) {
  FILE* f = std::fopen(LockPath(n).c_str(), "re");
  if (!f) return -1;
  long pid = -1;
  if (std::fscanf(f, "%ld", &pid) != 1) pid = -1;
  std::fclose(f);
  return pid;
}

// scripts/with-server holds the claim's lock for as long as it runs: its
// link is made before its server holds the display, so the link only looks
// stale.
bool DisplayClaimed(int n) {
  int fd = open(ClaimPath(n).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // lets go of the shared lock, if it was taken
  return held;
}

bool MakeClientSocketDir(std::string* error) {
  if (mkdir(kClientSocketDir, 01777) == 0) {
    chmod(kClientSocketDir, 01777);  // mkdir's mode is cut by the umask
  } else if (errno != EEXIST) {
    *error = std::string("mkdir ") + kClientSocketDir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (lstat(kClientSocketDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = std::string(kClientSocketDir) + " is not a directory";
    return false;
  }
  return true;
}

bool DisplayUnheld(int n) {
  const std::string num = std::to_string(n);
  if (Exists(LockPath(n)) || Exists(std::string(kServerSocketDir) + "/X" + num)) return false;
  // Another kind of server's lock or socket on the same number would
  // shadow the link.
  if (Exists("/tmp/.X" + num + "-lock")) return false;
  const std::string link = std::string(kClientSocketDir) + "/X" + num;
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return false;
    if (stat(link.c_str(), &st) == 0) return false;  // a link to something live
  }
  return true;
}

int FindFreeDisplay(int first) {
  for (int n = first < 0 ? 0 : first; n <= kLastDisplay; n++)
    if (DisplayUnheld(n) && !DisplayClaimed(n)) return n;
  return -1;
}

DisplayClaim::DisplayClaim(int first) {
  for (int n = first < 0 ? 0 : first; n >= 0 && n <= kLastDisplay; n++) {
    n = FindFreeDisplay(n);
    if (n < 0) return;
    // Taken while the claim was being made.
    if (take(n) && !DisplayUnheld(n)) release();
    if (n_ >= 0) return;
  }
}

DisplayClaim::DisplayClaim(DisplayClaim&& other) noexcept
    : n_(std::exchange(other.n_, -1)), fd_(std::exchange(other.fd_, -1)) {}

DisplayClaim& DisplayClaim::operator=(DisplayClaim&& other) noexcept {
  if (this != &other) {
    release();
    n_ = std::exchange(other.n_, -1);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool DisplayClaim::take(int n) {
  release();
  std::string unusable;
  if (!MakeClientSocketDir(&unusable)) return false;
  const std::string path = ClaimPath(n);
  const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  // Its last holder removes the file; a lock on one removed meanwhile is none.
  struct stat held, named;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
      held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
    n_ = n;
    fd_ = fd;
    return true;
  }
  close(fd);
  return false;
}

void DisplayClaim::release() {
  if (fd_ < 0) return;
  unlink(ClaimPath(n_).c_str());
  close(fd_);
  fd_ = -1;
  n_ = -1;
}

int ReservedDisplayBlock() {
  constexpr int kFirstReservation = 50000, kBlocks = 4000, kBlockSize = 16, kFirstBlock = 1000;
  static const int block = [] {
    static DisplayClaim reservation;
    const int start = static_cast<int>(getpid() % kBlocks);
    for (int i = 0; i < kBlocks; i++) {
      const int r = kFirstReservation + (start + i) % kBlocks;
      if (reservation.take(r)) return kFirstBlock + (r - kFirstReservation) * kBlockSize;
    }
    return -1;
  }();
  return block;
}

}  // namespace hwtest
