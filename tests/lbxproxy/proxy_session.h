// A scripted LBX server written from the protocol (its own framing, delta
// decoding and messages, nothing shared with the proxy's code), and the
// session fixture that starts the proxy program against it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "lbxproxy/zlib_peer.h"
#include "support/server_harness.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kTimeoutMs = 10000;
constexpr uint8_t kLbxOpcode = 140;
constexpr uint8_t kLbxEvent = 90;

void Put16(Bytes& b, size_t at, uint16_t v, bool big = false) {
  if (big) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
  } else {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  }
}
void Put32(Bytes& b, size_t at, uint32_t v, bool big = false) {
  if (big) {
    Put16(b, at, uint16_t(v >> 16), true);
    Put16(b, at + 2, uint16_t(v), true);
  } else {
    Put16(b, at, uint16_t(v));
    Put16(b, at + 2, uint16_t(v >> 16));
  }
}
uint16_t Get16(const uint8_t* p, bool big = false) { return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
uint32_t Get32(const uint8_t* p, bool big = false) {
  return big ? uint32_t(Get16(p, true)) << 16 | Get16(p + 2, true) : uint32_t(Get16(p + 2)) << 16 | Get16(p);
}

// A request as the proxy passes it on: its length in the proxy connection's
// order (this machine's, little-endian here), the rest as the client sent it.
inline Bytes AsPassedOn(Bytes r, bool big) {
  Put16(r, 2, Get16(&r[2], big));
  return r;
}

// An LBX request of `bytes` bytes (a multiple of 4) as the proxy sends it:
// its length in the proxy connection's order, zero after the head.
inline Bytes LbxRequest(uint8_t minorOpcode, size_t bytes) {
  Bytes r(bytes, 0);
  r[0] = kLbxOpcode;
  r[1] = minorOpcode;
  Put16(r, 2, uint16_t(bytes / 4));
  return r;
}

// A core error as a client of either order reads it.
inline Bytes Error(bool big, uint8_t code, uint16_t sequence, uint32_t value, uint16_t minorOpcode, uint8_t majorOpcode) {
  Bytes e(32, 0);
  e[1] = code;
  Put16(e, 2, sequence, big);
  Put32(e, 4, value, big);
  Put16(e, 8, minorOpcode, big);
  e[10] = majorOpcode;
  return e;
}

// Messages one after the other, as one write.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reads exactly n bytes within the time-out.
bool ReadExact(int fd, size_t n, Bytes* out) {
  out->clear();
  while (out->size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kTimeoutMs) <= 0) return false;
    uint8_t buf[4096];
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - out->size()));
    if (r <= 0) return false;
    out->insert(out->end(), buf, buf + r);
  }
  return true;
}

bool WriteAll(int fd, const Bytes& b) {
  size_t at = 0;
  while (at < b.size()) {
    const ssize_t w = write(fd, b.data() + at, b.size() - at);
    if (w <= 0) return false;
    at += size_t(w);
  }
  return true;
}

// True when the peer closed the socket (within the time-out).
bool SeesEof(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, kTimeoutMs) <= 0) return false;
  uint8_t b;
  return read(fd, &b, 1) == 0;
}

// The proxy's connection block as this server gives it: one screen, one
// depth with one visual.
Bytes ServerBlock() {
  Bytes b(32, 0);
  Put32(b, 0, 7);
  Put32(b, 4, 0x00200000);
  Put32(b, 8, 0x001fffff);
  Put16(b, 16, 4);  // vendor length
  Put16(b, 18, 0xffff);
  b[20] = 1;  // screens
  b[21] = 1;  // formats
  b[24] = 32;
  b[25] = 32;
  b[26] = 8;
  b[27] = 255;
  for (char ch : std::string("Fake")) b.push_back(uint8_t(ch));
  b.insert(b.end(), {24, 32, 32, 0, 0, 0, 0, 0});
  Bytes screen(40, 0);
  Put32(screen, 0, 0x100);
  Put32(screen, 4, 0x101);
  Put32(screen, 8, 0xffffff);
  Put32(screen, 16, 0x00f0000f);
  Put16(screen, 20, 800);
  Put16(screen, 22, 600);
  Put32(screen, 32, 0x21);
  screen[38] = 24;
  screen[39] = 2;  // depths
  b.insert(b.end(), screen.begin(), screen.end());
  Bytes depth(8, 0);
  depth[0] = 24;
  Put16(depth, 2, 1);
  b.insert(b.end(), depth.begin(), depth.end());
  Bytes visual(24, 0);
  Put32(visual, 0, 0x21);
  visual[4] = 4;
  visual[5] = 8;
  Put16(visual, 6, 256);
  Put32(visual, 8, 0xff0000);
  Put32(visual, 12, 0xff00);
  Put32(visual, 16, 0xff);
  b.insert(b.end(), visual.begin(), visual.end());
  // A second depth: 8 planes with a PseudoColor visual, for colormap grabs.
  Bytes depth8(8, 0);
  depth8[0] = 8;
  Put16(depth8, 2, 1);
  b.insert(b.end(), depth8.begin(), depth8.end());
  Bytes pseudo(24, 0);
  Put32(pseudo, 0, 0x22);
  pseudo[4] = 3;
  pseudo[5] = 8;
  Put16(pseudo, 6, 256);
  b.insert(b.end(), pseudo.begin(), pseudo.end());
  return b;
}

// The server end of the proxy's connection.
class FakeLbxServer {
 public:
  explicit FakeLbxServer(bool zlib) : zlib_(zlib) {}
  ~FakeLbxServer() {
    if (fd_ >= 0) close(fd_);
    if (listenFd_ >= 0) close(listenFd_);
    if (!path_.empty()) unlink(path_.c_str());
    if (zlib_) {
      inflateEnd(&in_);
      deflateEnd(&out_);
    }
  }

  bool listenAt(const std::string& path) {
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 1) != 0) return false;
    path_ = path;
    return true;
  }

  // Accepts the proxy and answers its set-up, QueryExtension and StartProxy;
  // *options gets the proxy's option list.
  bool handshake(Bytes* options) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, kTimeoutMs) <= 0) return false;
    fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    Bytes b;
    if (fd_ < 0 || !ReadExact(fd_, 12, &b) || b[0] != 'l') return false;
    const Bytes block = ServerBlock();
    Bytes setup(8, 0);
    setup[0] = 1;
    Put16(setup, 2, 11);
    Put16(setup, 6, uint16_t(block.size() / 4));
    setup.insert(setup.end(), block.begin(), block.end());
    if (!WriteAll(fd_, setup)) return false;
    // QueryExtension "LBX".
    if (!ReadExact(fd_, 12, &b) || b[0] != 98 || std::string(b.begin() + 8, b.begin() + 11) != "LBX") return false;
    Bytes reply(32, 0);
    reply[0] = 1;
    Put16(reply, 2, 1);
    reply[8] = 1;
    reply[9] = kLbxOpcode;
    reply[10] = kLbxEvent;
    reply[11] = 150;
    if (!WriteAll(fd_, reply)) return false;
    // StartProxy: choose 16 x 64 caches both ways, compression when asked
    // for and offered, squishing.
    if (!ReadExact(fd_, 4, &b) || b[0] != kLbxOpcode || b[1] != 1) return false;
    Bytes rest;
    if (!ReadExact(fd_, 4 * size_t(Get16(&b[2])) - 4, &rest)) return false;
    *options = rest;
    Bytes entries;
    uint8_t answered = 0;
    size_t at = 1;
    for (unsigned i = 0; i < rest[0] && at + 2 <= rest.size(); ++i) {
      const uint8_t code = rest[at];
      const size_t length = rest[at + 1];
      const size_t before = entries.size();
      if (code == 0 || code == 1) entries.insert(entries.end(), {uint8_t(i), 4, 16, 16});
      if (code == 2 && zlib_) entries.insert(entries.end(), {uint8_t(i), 3, 0});
      // Bitmaps: the first method offered, as opcode 2.
      if (code == 3) entries.insert(entries.end(), {uint8_t(i), 5, 1, 0, 2});
      if (code == 5) entries.insert(entries.end(), {uint8_t(i), 3, 1});
      if (code == 7) entries.insert(entries.end(), {uint8_t(i), 3, 0});  // the first colormap algorithm
      if (entries.size() != before) ++answered;
      at += length;
    }
    Bytes sp(std::max<size_t>(32, (8 + entries.size() + 3) / 4 * 4), 0);
    sp[0] = 1;
    sp[1] = answered;
    Put16(sp, 2, 2);
    Put32(sp, 4, uint32_t((sp.size() - 32) / 4));
    std::copy(entries.begin(), entries.end(), sp.begin() + 8);
    if (!WriteAll(fd_, sp)) return false;
    if (zlib_) {
      if (inflateInit(&in_) != Z_OK || deflateInit(&out_, 6) != Z_OK) return false;
    }
    return true;
  }

  // The next request from the proxy that is not a Switch, with the client it
  // was sent for; delta requests come back decoded.
  bool next(uint32_t* client, Bytes* request) {
    for (;;) {
      while (plain_.size() < 4 || plain_.size() < 4 * size_t(Get16(&plain_[2]))) {
        if (!readMore()) return false;
      }
      const size_t length = 4 * size_t(Get16(&plain_[2]));
      if (length == 0) return false;
      Bytes r(plain_.begin(), plain_.begin() + long(length));
      plain_.erase(plain_.begin(), plain_.begin() + long(length));
      const bool lbx = r[0] == kLbxOpcode;
      if (lbx && r[1] == 3) {
        current_ = Get32(&r[4]);
        continue;
      }
      if (lbx && r[1] == 9) {
        const Bytes& base = cache_.at(r[5]);
        Bytes m = base;
        for (unsigned i = 0; i < r[4]; ++i) m.at(r[6 + 2 * i]) = uint8_t(m.at(r[6 + 2 * i]) + r[7 + 2 * i]);
        r = m;
        ++deltas_;
        addToCache(r);
      } else if (!lbx || !(r[1] <= 4 || r[1] == 7 || r[1] == 11 || r[1] == 32 || (r[1] >= 35 && r[1] <= 38))) {
        addToCache(r);
      }
      *client = current_;
      *request = r;
      return true;
    }
  }

  // Sends output bytes through the stream (framed as the server frames).
  bool send(const Bytes& plain) {
    if (!zlib_) return WriteAll(fd_, plain);
    Bytes wire;
    return lbxproxytest::AppendDeflatedPackets(&out_, plain.data(), plain.size(), &wire) && WriteAll(fd_, wire);
  }

  static Bytes SwitchEvent(uint32_t id) {
    Bytes e(8, 0);
    e[0] = kLbxEvent;
    Put32(e, 4, id);
    return e;
  }
  static Bytes CloseEvent(uint32_t id) {
    Bytes e(32, 0);
    e[0] = kLbxEvent;
    e[1] = 1;
    Put32(e, 4, id);
    return e;
  }

  int deltas() const { return deltas_; }
  bool sawEof() { return SeesEof(fd_); }

 private:
  bool readMore() {
    Bytes b;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kTimeoutMs) <= 0) return false;
    uint8_t buf[8192];
    const ssize_t r = read(fd_, buf, sizeof buf);
    if (r <= 0) return false;
    if (!zlib_) {
      plain_.insert(plain_.end(), buf, buf + r);
      return true;
    }
    raw_.insert(raw_.end(), buf, buf + r);
    while (raw_.size() >= 2) {
      const size_t n = size_t(raw_[0] & 0x0f) << 8 | raw_[1];
      if (raw_.size() < 2 + n) break;
      if (!(raw_[0] & 0x80)) {
        plain_.insert(plain_.end(), raw_.begin() + 2, raw_.begin() + 2 + long(n));
      } else if (!lbxproxytest::InflatePacket(&in_, raw_.data() + 2, n, &plain_)) {
        return false;
      }
      raw_.erase(raw_.begin(), raw_.begin() + 2 + long(n));
    }
    return true;
  }
  void addToCache(const Bytes& r) {
    if (r.size() <= 8 || r.size() > 64) return;
    cache_[next_] = r;
    next_ = (next_ + 1) % 16;
  }

  bool zlib_;
  int listenFd_ = -1, fd_ = -1;
  std::string path_;
  z_stream in_{}, out_{};
  Bytes raw_, plain_;
  uint32_t current_ = 0;
  std::vector<Bytes> cache_ = std::vector<Bytes>(16);
  unsigned next_ = 0;
  int deltas_ = 0;
};

int ConnectDisplay(int n) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The name of a session test's instance: with stream compression or not.
inline std::string CompressionName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "zlib" : "nozlib";
}

class LbxProxySession : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    zlib_ = GetParam();
    server_ = std::make_unique<FakeLbxServer>(zlib_);
    ASSERT_GE(serverDisplay_.number(), 0);
    ASSERT_GE(proxyDisplay_.number(), 0);
    ASSERT_TRUE(server_->listenAt("/tmp/.X11-unix/X" + std::to_string(serverDisplay_.number())));
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {HW_LBXPROXY, "-display", ":" + std::to_string(serverDisplay_.number()),
                                     ":" + std::to_string(proxyDisplay_.number())};
    if (!zlib_) args.push_back("-nozlib");
    for (const std::string& a : extraArgs()) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, HW_LBXPROXY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    readyFd_ = out[0];

    ASSERT_TRUE(server_->handshake(&options_));
    Bytes ready;
    ASSERT_TRUE(ReadExact(readyFd_, 6, &ready));
    ASSERT_EQ(std::string(ready.begin(), ready.end()), "ready\n");
    // The proxy grants the server some motion events first.
    uint32_t client = 99;
    Bytes r;
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(client, 0u);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[1], 7) << "AllowMotion";
    EXPECT_GT(Get32(&r[4]), 0u);
  }

  // Options the proxy is started with besides the displays and -nozlib.
  virtual std::vector<std::string> extraArgs() const { return {}; }

  void TearDown() override {
    for (int fd : clients_) close(fd);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    if (readyFd_ >= 0) close(readyFd_);
  }

  // Connects a client of the given order and completes its set-up through
  // the fake server; the client's set-up answer goes to *answer.
  int connectClient(bool big, uint32_t expectId, uint32_t ridBase, uint32_t rootMask, Bytes* answer) {
    const int fd = ConnectDisplay(proxyDisplay_.number());
    EXPECT_GE(fd, 0);
    if (fd < 0) return -1;
    clients_.push_back(fd);
    Bytes prefix(12, 0);
    prefix[0] = big ? 'B' : 'l';
    Put16(prefix, 2, 11, big);
    EXPECT_TRUE(WriteAll(fd, prefix));
    uint32_t client = 99;
    Bytes r;
    EXPECT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(client, 0u) << "NewClient comes from the proxy's own context";
    EXPECT_EQ(r[0], kLbxOpcode);
    EXPECT_EQ(r[1], 4);
    EXPECT_EQ(Get32(&r[4]), expectId);
    EXPECT_EQ(Bytes(r.begin() + 8, r.end()), prefix);
    Bytes setup = FakeLbxServer::SwitchEvent(expectId);
    Bytes lbxSetup(12 + 8, 0);
    lbxSetup[0] = 1;
    lbxSetup[1] = 1;
    Put16(lbxSetup, 2, 11, big);
    Put16(lbxSetup, 6, 3);  // the proxy's order
    Put32(lbxSetup, 12, ridBase, big);
    Put32(lbxSetup, 16, rootMask, big);
    setup.insert(setup.end(), lbxSetup.begin(), lbxSetup.end());
    EXPECT_TRUE(server_->send(setup));
    Bytes head;
    EXPECT_TRUE(ReadExact(fd, 8, &head));
    Bytes body;
    EXPECT_TRUE(ReadExact(fd, 4 * size_t(Get16(&head[6], big)), &body));
    *answer = head;
    answer->insert(answer->end(), body.begin(), body.end());
    return fd;
  }

  bool zlib_ = false;
  hwtest::DisplayClaim serverDisplay_{600};
  hwtest::DisplayClaim proxyDisplay_{serverDisplay_.number() + 1};
  std::unique_ptr<FakeLbxServer> server_;
  Bytes options_;
  pid_t pid_ = -1;
  int readyFd_ = -1;
  std::vector<int> clients_;
};

}  // namespace
