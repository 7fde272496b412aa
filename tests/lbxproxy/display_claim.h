// A display number claimed for the time of a test, the way the tests' server
// search respects (an flock on "/tmp/.X11-unix/.hw-claim-<n>"), so that a
// program started later can take the number's lock file and socket itself.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "support/server_harness.h"

namespace lbxproxytest {

class DisplayClaim {
 public:
  explicit DisplayClaim(int from) {
    for (int k = from; k >= 0 && k < from + 300;) {
      const int n = hwtest::FindFreeDisplay(k);
      if (n < 0) return;
      const std::string path = "/tmp/.X11-unix/.hw-claim-" + std::to_string(n);
      const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still without a lock file, now that nobody else can claim it.
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(lock.c_str(), F_OK) != 0) {
          n_ = n;
          fd_ = fd;
          path_ = path;
          return;
        }
      }
      if (fd >= 0) close(fd);
      k = n + 1;
    }
  }
  ~DisplayClaim() {
    if (fd_ >= 0) {
      unlink(path_.c_str());
      close(fd_);
    }
  }
  DisplayClaim(const DisplayClaim&) = delete;
  DisplayClaim& operator=(const DisplayClaim&) = delete;

  int number() const { return n_; }

 private:
  int n_ = -1;
  int fd_ = -1;
  std::string path_;
};

}  // namespace lbxproxytest
