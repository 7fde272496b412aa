// The display manager's end of XDMCP for tests: a UDP socket on a loopback
// address that receives what the display sends and answers it, with a
// field-by-field packet writer and reader of its own (big-endian, as the
// protocol encodes), independent of the server's packet code.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace xdmcptest {

enum Opcode : uint16_t {
  kBroadcastQuery = 1,
  kQuery = 2,
  kIndirectQuery = 3,
  kForwardQuery = 4,
  kWilling = 5,
  kUnwilling = 6,
  kRequest = 7,
  kAccept = 8,
  kDecline = 9,
  kManage = 10,
  kRefuse = 11,
  kFailed = 12,
  kKeepAlive = 13,
  kAlive = 14,
};

class PacketWriter {
 public:
  PacketWriter& card8(uint8_t v) {
    body_.push_back(v);
    return *this;
  }
  PacketWriter& card16(uint16_t v) { return card8(static_cast<uint8_t>(v >> 8)).card8(static_cast<uint8_t>(v)); }
  PacketWriter& card32(uint32_t v) {
    return card16(static_cast<uint16_t>(v >> 16)).card16(static_cast<uint16_t>(v));
  }
  PacketWriter& array8(std::string_view bytes) {
    card16(static_cast<uint16_t>(bytes.size()));
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  PacketWriter& raw(std::string_view bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Header (version, opcode, length of the body) and body.
  std::vector<uint8_t> packet(uint16_t opcode) const { return packet(opcode, static_cast<uint16_t>(body_.size())); }
  // With a header length of one's choosing, for malformed packets.
  std::vector<uint8_t> packet(uint16_t opcode, uint16_t length, uint16_t version = 1) const {
    std::vector<uint8_t> out(6 + body_.size());
    const uint16_t header[3] = {version, opcode, length};
    for (int i = 0; i < 3; i++) {
      out[2 * i] = static_cast<uint8_t>(header[i] >> 8);
      out[2 * i + 1] = static_cast<uint8_t>(header[i]);
    }
    std::copy(body_.begin(), body_.end(), out.begin() + 6);
    return out;
  }

 private:
  std::vector<uint8_t> body_;
};

// Reads fields in order; ok() turns false once a read runs past the end.
class PacketReader {
 public:
  explicit PacketReader(const std::vector<uint8_t>& body) : body_(body) {}
  uint8_t card8() {
    if (pos_ >= body_.size()) {
      ok_ = false;
      return 0;
    }
    return body_[pos_++];
  }
  uint16_t card16() {
    uint16_t hi = card8();
    return static_cast<uint16_t>(hi << 8 | card8());
  }
  uint32_t card32() {
    uint32_t hi = card16();
    return hi << 16 | card16();
  }
  std::string array8() {
    size_t n = card16();
    if (!ok_ || body_.size() - pos_ < n) {
      ok_ = false;
      return {};
    }
    std::string s(body_.begin() + static_cast<long>(pos_), body_.begin() + static_cast<long>(pos_ + n));
    pos_ += n;
    return s;
  }
  std::vector<uint16_t> array16() {
    std::vector<uint16_t> v(card8());
    for (uint16_t& x : v) x = card16();
    return v;
  }
  std::vector<std::string> arrayOfArray8() {
    std::vector<std::string> v(card8());
    for (std::string& s : v) s = array8();
    return v;
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == body_.size(); }

 private:
  const std::vector<uint8_t>& body_;
  size_t pos_ = 0;
  bool ok_ = true;
};

struct Packet {
  uint16_t version = 0;
  uint16_t opcode = 0;
  uint16_t length = 0;  // as the header gives it
  std::vector<uint8_t> body;
  sockaddr_in from{};
};

inline sockaddr_in LoopbackAddress(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

class FakeManager {
 public:
  // Port 0: the system picks a free (high) port.
  explicit FakeManager(const char* ip = "127.0.0.1", uint16_t port = 0) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in a = LoopbackAddress(ip, port);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &len) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FakeManager() {
    if (fd_ >= 0) close(fd_);
  }
  FakeManager(const FakeManager&) = delete;
  FakeManager& operator=(const FakeManager&) = delete;

  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return ntohs(address_.sin_port); }
  const sockaddr_in& address() const { return address_; }

  // The next datagram, waiting at most timeoutMs for it. Signals (the
  // server's ready signal to its parent) do not cut the wait short.
  std::optional<Packet> receive(int timeoutMs = 2000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      const int n = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
      if (n == 1) break;
      if (n == 0 || errno != EINTR) return std::nullopt;
    }
    uint8_t data[65536];
    Packet packet;
    socklen_t len = sizeof packet.from;
    ssize_t n;
    do {
      n = recvfrom(fd_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&packet.from), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 6) return std::nullopt;
    packet.version = static_cast<uint16_t>(data[0] << 8 | data[1]);
    packet.opcode = static_cast<uint16_t>(data[2] << 8 | data[3]);
    packet.length = static_cast<uint16_t>(data[4] << 8 | data[5]);
    packet.body.assign(data + 6, data + n);
    return packet;
  }
  // Nothing is waiting to be read.
  bool idle() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }
  // Drops everything waiting.
  void drain() {
    while (!idle()) receive(0);
  }
  bool sendTo(const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_ = -1;
  sockaddr_in address_{};
};

}  // namespace xdmcptest
