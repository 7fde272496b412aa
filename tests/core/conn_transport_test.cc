// The listening transport on real UNIX sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "os/os.h"
#include "os/transport.h"
#include "support/conn_harness.h"

using conn_test::SocketPath;
using conn_test::TempDir;
using conn_test::UniqueDisplay;
using testing::HasSubstr;

namespace {

struct Listeners {
  int partial = -1;
  int count = -1;
  TransportConnection** conns = nullptr;
  int result = 0;
  std::string log;

  explicit Listeners(const std::string& port) {
    testing::internal::CaptureStderr();
    result = _XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial, &count, &conns);
    log = testing::internal::GetCapturedStderr();
  }
  ~Listeners() {
    for (int i = 0; i < count; i++) _XSERVTransClose(conns[i]);
    Xfree(conns);
  }
  TransportConnection* first() const { return count > 0 ? conns[0] : nullptr; }
};

// Keeps the transports' flags as they were, for tests that switch them off.
struct TransportFlagsGuard {
  uint32_t saved[8];
  TransportFlagsGuard() {
    for (int i = 0; i < NUMTRANS; i++) saved[i] = Xtransports[i].transport->flags;
  }
  ~TransportFlagsGuard() {
    for (int i = 0; i < NUMTRANS; i++) Xtransports[i].transport->flags = saved[i];
  }
};

struct SocketDirGuard {
  const char* saved = TransUnixSocketDir;
  ~SocketDirGuard() { TransUnixSocketDir = saved; }
};

mode_t StatMode(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

}  // namespace

TEST(ConnTransport, TablesListLocalFirstAndUnixAsAlias) {
  ASSERT_EQ(NUMTRANS, 2);
  EXPECT_STREQ(Xtransports[0].transport->TransName, "local");
  EXPECT_EQ(Xtransports[0].transport_id, 5);
  EXPECT_STREQ(Xtransports[1].transport->TransName, "unix");
  EXPECT_EQ(Xtransports[1].transport_id, 4);
  EXPECT_EQ(Xtransports[1].transport->flags & TRANS_ALIAS, TRANS_ALIAS);
  EXPECT_STREQ(Xtransports[1].transport->nolisten[0], "local");
  EXPECT_EQ(Xtransports[1].transport->nolisten[1], nullptr);
}

TEST(ConnTransport, ListenerIsAPrivateSocketInTheSocketDirectory) {
  std::string port = std::to_string(UniqueDisplay());
  std::string path = SocketPath(port);
  // A stale file at the socket path is replaced.
  mkdir(TransUnixSocketDir, 01777);
  int stale = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(stale, 0);
  close(stale);

  mode_t oldMask = umask(022);
  {
    Listeners l(port);
    ASSERT_EQ(l.result, 0) << l.log;
    ASSERT_EQ(l.count, 1) << l.log;
    EXPECT_EQ(l.partial, 0);
    EXPECT_EQ(l.first()->flags & TRANS_LISTENING, TRANS_LISTENING);
    EXPECT_TRUE(_XSERVTransIsLocal(l.first()));
    mode_t mode = StatMode(path);
    EXPECT_TRUE(S_ISSOCK(mode));
    EXPECT_EQ(mode & 07777, 0700u);
    mode_t dirMode = StatMode(TransUnixSocketDir);
    EXPECT_TRUE(S_ISDIR(dirMode));
    EXPECT_EQ(dirMode & 01000, 01000u);
    // The process umask is back to what it was.
    EXPECT_EQ(umask(022), 022u);
  }
  umask(oldMask);
  // Closing the listener removes its socket file.
  EXPECT_EQ(StatMode(path), 0u);
}

TEST(ConnTransport, PathLengthLimit) {
  // "/tmp/.Hearthway/X" is 17 characters: 86 more make 103, the most allowed.
  std::string unique = std::to_string(UniqueDisplay());
  struct Case {
    size_t portLength;
    bool accepted;
  } cases[] = {{86, true}, {87, false}};
  for (const Case& c : cases) {
    std::string port = unique + std::string(c.portLength - unique.size(), 'p');
    Listeners l(port);
    EXPECT_EQ(l.count, c.accepted ? 1 : 0) << c.portLength << l.log;
    if (!c.accepted) {
      EXPECT_THAT(l.log, HasSubstr("_XSERVTransSocketUNIXCreateListener: path too long\n"));
    }
  }
}

TEST(ConnTransport, SocketDirectoryChecks) {
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool symlink;
    bool plainFile;
    int result;
    const char* message;
    mode_t modeAfter;
  } cases[] = {
      {"root sticky", 0, 01777, false, false, 0, nullptr, 01777},
      {"root private is made sticky", 0, 0755, false, false, 0, nullptr, 01777},
      {"other user", 65534, 0755, false, false, -1, "is owned by user 65534, not by root or by this server's user", 0},
      {"other user sticky", 65534, 01777, false, false, -1, "is owned by user 65534", 0},
      {"writable, not sticky", 0, 0777, false, false, -1, "is writable by others but not sticky", 0},
      {"symbolic link", 0, 01777, true, false, -1, "is not a directory", 0},
      {"plain file", 0, 0644, false, true, -1, "is not a directory", 0},
  };
  ASSERT_EQ(geteuid(), 0u) << "the ownership cases need root";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string target = tmp.path() + "/real";
    std::string path = tmp.path() + "/sockets";
    if (c.plainFile) {
      int fd = open(path.c_str(), O_CREAT | O_WRONLY, c.mode);
      ASSERT_GE(fd, 0);
      close(fd);
    } else {
      const std::string& dir = c.symlink ? target : path;
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
      ASSERT_EQ(chown(dir.c_str(), c.owner, 0), 0);
      ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
      if (c.symlink) {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
      }
    }
    testing::internal::CaptureStderr();
    int result = trans_mkdir(path.c_str(), 01777);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result) << log;
    if (c.message) {
      EXPECT_THAT(log, HasSubstr(std::string("_XSERVTransmkdir: ERROR: ") + path + " " + c.message));
    } else {
      EXPECT_EQ(log, "");
      EXPECT_EQ(StatMode(path) & 07777, c.modeAfter);
    }
  }
}

TEST(ConnTransport, MissingDirectoryIsCreatedSticky) {
  TempDir tmp;
  std::string path = tmp.path() + "/sockets";
  mode_t oldMask = umask(022);
  EXPECT_EQ(trans_mkdir(path.c_str(), 01777), 0);
  umask(oldMask);
  mode_t mode = StatMode(path);
  EXPECT_TRUE(S_ISDIR(mode));
  EXPECT_EQ(mode & 07777, 01777u);
}

TEST(ConnTransport, UnsafeDirectoryMakesNoListener) {
  SocketDirGuard dirGuard;
  TempDir tmp;
  std::string dir = tmp.path() + "/sockets";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  TransUnixSocketDir = dir.c_str();
  Listeners l("7");
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.partial, 1);
  EXPECT_THAT(l.log, HasSubstr("is owned by user 65534"));
  EXPECT_THAT(l.log, HasSubstr("_XSERVTransSocketUNIXCreateListener: mkdir(" + dir + ") failed"));
  EXPECT_THAT(l.log, HasSubstr("_XSERVTransMakeAllCOTSServerListeners: failed to create listener for local\n"));
  EXPECT_EQ(StatMode(dir + "/X7"), 0u);
}

TEST(ConnTransport, AcceptGivesLocalAddressesAndPeerCredentials) {
  std::string port = std::to_string(UniqueDisplay());
  Listeners l(port);
  ASSERT_EQ(l.count, 1) << l.log;
  int client = conn_test::ConnectUnix(SocketPath(port));
  ASSERT_GE(client, 0);

  int status = 99;
  TransportConnection* conn = _XSERVTransAccept(l.first(), &status);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(conn->transport, l.first()->transport);
  EXPECT_EQ(conn->flags, 0u);
  EXPECT_TRUE(_XSERVTransIsLocal(conn));

  uid_t uid = 12345;
  gid_t gid = 12345;
  ASSERT_EQ(_XSERVTransGetPeerCred(conn, &uid, &gid), 0);
  EXPECT_EQ(uid, getuid());
  EXPECT_EQ(gid, getgid());

  int family = 0, len = 0;
  char* addr = nullptr;
  ASSERT_EQ(_XSERVTransGetPeerAddr(conn, &family, &len, &addr), 0);
  EXPECT_EQ(family, AF_UNIX);
  ASSERT_NE(addr, nullptr);
  EXPECT_STREQ(reinterpret_cast<sockaddr_un*>(addr)->sun_path, SocketPath(port).c_str());

  // XDM authorization names a local peer by this host's name.
  ASSERT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), 0);
  EXPECT_EQ(family, FamilyLocal);
  char host[256];
  int hostLen = _XSERVTransGetHostname(host, sizeof host);
  EXPECT_EQ(len, hostLen);
  EXPECT_EQ(std::string(addr, len), std::string(host, hostLen));
  Xfree(addr);

  // Bytes flow both ways through the transport procedures.
  ASSERT_EQ(write(client, "ping", 4), 4);
  char buf[4];
  EXPECT_EQ(_XSERVTransRead(conn, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  iovec iov[2] = {{const_cast<char*>("po"), 2}, {const_cast<char*>("ng"), 2}};
  EXPECT_EQ(_XSERVTransWritev(conn, iov, 2), 4);
  EXPECT_EQ(read(client, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "pong");

  EXPECT_EQ(_XSERVTransSetOption(conn, TRANS_NONBLOCKING, 1), 0);
  EXPECT_TRUE(fcntl(conn->fd, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(_XSERVTransRead(conn, buf, 4), -1);
  EXPECT_EQ(errno, EAGAIN);

  // Closing an accepted connection leaves the listener's socket file alone.
  _XSERVTransDisconnect(conn);
  _XSERVTransClose(conn);
  EXPECT_TRUE(S_ISSOCK(StatMode(SocketPath(port))));
  close(client);
}

TEST(ConnTransport, ConvertAddressRejectsOtherFamilies) {
  int family = AF_INET, len = 0;
  char* addr = nullptr;
  testing::internal::CaptureStderr();
  errno = 42;
  EXPECT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), -1);
  EXPECT_EQ(errno, 42);  // messages keep errno
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "_XSERVTransConvertAddress: Unknown family type 2\n");
}

TEST(ConnTransport, ResetListenerRebuildsADeletedSocket) {
  std::string port = std::to_string(UniqueDisplay());
  std::string path = SocketPath(port);
  Listeners l(port);
  ASSERT_EQ(l.count, 1) << l.log;
  EXPECT_EQ(_XSERVTransResetListener(l.first()), TRANS_RESET_NOOP);

  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(_XSERVTransResetListener(l.first()), TRANS_RESET_NEW_FD);
  mode_t mode = StatMode(path);
  EXPECT_TRUE(S_ISSOCK(mode));
  EXPECT_EQ(mode & 07777, 0700u);

  int client = conn_test::ConnectUnix(path);
  ASSERT_GE(client, 0);
  int status;
  TransportConnection* conn = _XSERVTransAccept(l.first(), &status);
  ASSERT_NE(conn, nullptr);
  _XSERVTransClose(conn);
  close(client);
}

TEST(ConnTransport, NoListenUnixSwitchesOffBoth) {
  TransportFlagsGuard guard;
  EXPECT_EQ(_XSERVTransNoListen("unix"), 0);
  EXPECT_TRUE(Xtransports[0].transport->flags & TRANS_NOLISTEN);
  EXPECT_TRUE(Xtransports[1].transport->flags & TRANS_NOLISTEN);
  std::string port = std::to_string(UniqueDisplay());
  // The number follows the process ID, which a killed earlier run may have
  // had too and left its socket behind under: only what this test makes counts.
  unlink(SocketPath(port).c_str());
  Listeners l(port);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.partial, 0);
  EXPECT_EQ(l.conns, nullptr);
  EXPECT_EQ(StatMode(SocketPath(port)), 0u);
}

TEST(ConnTransport, NoListenUnknownTransport) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(_XSERVTransNoListen("tcp"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "_XSERVTransTransNoListen: unable to find transport: tcp\n");
}

TEST(ConnTransport, OpenReportsBadAddresses) {
  struct Case {
    const char* address;
    const char* message;
  } cases[] = {
      {"local", "_XSERVTransOpen: Unable to Parse address local\n"},
      {"tcp/:0", "_XSERVTransOpen: Unable to find transport for tcp\n"},
      {"host:0", "_XSERVTransOpen: Unable to find transport for tcp\n"},
      {"host::0", "_XSERVTransOpen: Unable to find transport for dnet\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(_XSERVTransOpenCOTSServer(c.address), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.address;
  }
  // Transport names are matched without regard to case.
  TransportConnection* conn = _XSERVTransOpenCOTSServer("LOCAL/:5");
  ASSERT_NE(conn, nullptr);
  EXPECT_STREQ(conn->port, "5");
  EXPECT_EQ(conn->index, 1);  // the "local" row of the socket table
  _XSERVTransClose(conn);
}
