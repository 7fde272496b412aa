// The LBX proxy's own display: it takes the display's lock in the form the
// servers take and respect, so that a server asked for the display moves past
// it and the display search skips it; what is left at its socket path by
// someone gone (a socket nobody answers on, a link that leads nowhere) is
// replaced, and what is live or not a socket is left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lbxproxy/proxy_child.h"
#include "support/display_claim.h"
#include "support/server_harness.h"

namespace {

std::string SocketPath(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }
std::string LockPath(int n) { return "/tmp/.Hearthway" + std::to_string(n) + "-lock"; }

bool IsSocket(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A socket bound at the path and left with nobody listening, as a proxy
// that was killed leaves its own.
void LeaveDeadSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  close(fd);
}

class LbxProxyDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new hwtest::ServerHarness();
    ASSERT_TRUE(server_->start()) << server_->error();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->stop() & 0x7f, 0) << server_->serverOutput();
    delete server_;
    server_ = nullptr;
  }

  static hwtest::ServerHarness* server_;
};
hwtest::ServerHarness* LbxProxyDisplay::server_ = nullptr;

// While it runs its lock names it, the display search skips the display, and
// a server asked for it moves past it; the lock goes with the proxy. The
// display is one of this process's reserved block, so that the server moves
// onto no number another test has claimed.
TEST_F(LbxProxyDisplay, TakesTheLockServersRespect) {
  ASSERT_NE(server_, nullptr);
  hwtest::DisplayClaim claim(hwtest::ReservedDisplayBlock());
  const int n = claim.number();
  ASSERT_GE(n, 0);
  {
    lbxproxytest::Proxy proxy(server_->displayName(), claim);
    ASSERT_TRUE(proxy.ready()) << proxy.why();
    EXPECT_GT(hwtest::DisplayLockOwner(n), 0);
    EXPECT_TRUE(IsSocket(SocketPath(n)));
    EXPECT_FALSE(hwtest::DisplayUnheld(n));
    EXPECT_NE(hwtest::FindFreeDisplay(n), n);

    hwtest::ServerOptions o;
    o.display = n;
    hwtest::ServerHarness other(o);
    ASSERT_TRUE(other.start()) << other.error();
    EXPECT_GT(other.display(), n) << "the server moved past the proxy's display";
    const hwtest::CommandResult r = proxy.run({"xdpyinfo"});
    EXPECT_EQ(r.exitCode(), 0) << r.err << proxy.log();
    EXPECT_EQ(other.stop(), 0) << other.serverOutput();
    EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy.stop())) << proxy.log();
  }
  EXPECT_EQ(hwtest::DisplayLockOwner(n), -1);
  EXPECT_FALSE(IsSocket(SocketPath(n)));
}

// What the proxy meets at its socket path, or in its lock, before it starts.
TEST_F(LbxProxyDisplay, ReplacesWhatIsLeftAndKeepsOffWhatIsNot) {
  ASSERT_NE(server_, nullptr);
  enum class Left { DeadSocket, DanglingLink, LinkToDeadSocket, PlainFile, LiveLink, LiveLock, StaleLock };
  struct Case {
    const char* name;
    Left left;
    bool starts;
    const char* why;  // the proxy's complaint when it does not
  };
  const Case cases[] = {
      {"a socket nobody answers on", Left::DeadSocket, true, ""},
      {"a link that leads nowhere", Left::DanglingLink, true, ""},
      {"a link to a socket nobody answers on", Left::LinkToDeadSocket, true, ""},
      {"a lock whose process is gone", Left::StaleLock, true, ""},
      {"a plain file", Left::PlainFile, false, "exists and is not a socket"},
      {"a link to a live server", Left::LiveLink, false, "is in use"},
      {"a lock a live process holds", Left::LiveLock, false, "is held"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    hwtest::DisplayClaim claim(hwtest::ReservedDisplayBlock());
    const int n = claim.number();
    ASSERT_GE(n, 0);
    const std::string path = SocketPath(n), lock = LockPath(n);
    const std::string dead = "/tmp/.X11-unix/.hw-test-dead-" + std::to_string(getpid());
    switch (k.left) {
      case Left::DeadSocket:
        ASSERT_NO_FATAL_FAILURE(LeaveDeadSocket(path));
        break;
      case Left::DanglingLink:
        ASSERT_EQ(symlink("/tmp/.Hearthway/X-nobody", path.c_str()), 0);
        break;
      case Left::LinkToDeadSocket:
        ASSERT_NO_FATAL_FAILURE(LeaveDeadSocket(dead));
        ASSERT_EQ(symlink(dead.c_str(), path.c_str()), 0);
        break;
      case Left::PlainFile: {
        const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        break;
      }
      case Left::LiveLink:
        ASSERT_EQ(symlink(server_->socketPath().c_str(), path.c_str()), 0);
        break;
      case Left::LiveLock:
      case Left::StaleLock: {
        // This process is alive; a process ID past the kernel's limit never is.
        const std::string owner = k.left == Left::LiveLock ? std::to_string(getpid()) : "99999999";
        std::string text = std::string(10 - owner.size(), ' ') + owner + "\n";
        const int fd = open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0444);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        break;
      }
    }
    struct stat before;
    const bool hadPath = lstat(path.c_str(), &before) == 0;
    {
      lbxproxytest::Proxy proxy(server_->displayName(), claim);
      EXPECT_EQ(proxy.ready(), k.starts) << proxy.why();
      if (k.starts) {
        EXPECT_TRUE(IsSocket(path));
        EXPECT_GT(hwtest::DisplayLockOwner(n), 0);
        const hwtest::CommandResult r = proxy.run({"xdpyinfo"});
        EXPECT_EQ(r.exitCode(), 0) << r.err << proxy.log();
        EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy.stop())) << proxy.log();
      } else {
        EXPECT_NE(proxy.why().find(k.why), std::string::npos) << proxy.why();
        // Left as it was.
        struct stat after;
        ASSERT_EQ(hadPath, lstat(path.c_str(), &after) == 0);
        if (hadPath) {
          EXPECT_EQ(after.st_ino, before.st_ino);
        }
        if (k.left == Left::LiveLock) {
          EXPECT_EQ(hwtest::DisplayLockOwner(n), getpid());
        }
      }
    }
    unlink(path.c_str());
    unlink(dead.c_str());
    if (k.left == Left::LiveLock) unlink(lock.c_str());
    EXPECT_EQ(hwtest::DisplayLockOwner(n), -1) << "the proxy's lock went with it";
  }
}

}  // namespace
