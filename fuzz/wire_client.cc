#include "wire_client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "support/conn_harness.h"

namespace fuzz {

namespace {

constexpr uint8_t kError = 0;
constexpr uint8_t kReply = 1;
constexpr uint8_t kKeymapNotify = 11;  // the one event without a sequence number
// The longest reply the server may send: a whole property of the largest
// size with its header.
constexpr uint64_t kLongestReply = (uint64_t{256} << 20) + 32;

}  // namespace

WireClient::WireClient(bool bigEndian, int index) : bigEndian_(bigEndian), index_(index) {
  hasReply_.push_back(false);  // sequence 0 is the set-up
  errors_.push_back(0);
}

WireClient::~WireClient() { Close(); }

bool WireClient::Connect(const char* path) {
  fd_ = conn_test::ConnectUnix(path);
  if (fd_ < 0) return false;
  conn_test::SetNonBlocking(fd_);
  return true;
}

void WireClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void WireClient::Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) const {
  out[at + (bigEndian_ ? 1 : 0)] = static_cast<uint8_t>(value);
  out[at + (bigEndian_ ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
}

void WireClient::Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) const {
  for (int i = 0; i < 4; i++) out[at + (bigEndian_ ? 3 - i : i)] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t WireClient::Get16(size_t at) const {
  const uint8_t* p = received_.data() + parsed_ + at;
  return bigEndian_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t WireClient::Get32(size_t at) const {
  const uint8_t* p = received_.data() + parsed_ + at;
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t{p[bigEndian_ ? 3 - i : i]} << (8 * i);
  return v;
}

void WireClient::QueueSetUp(const std::vector<uint8_t>& prefixAndAuth) {
  pending_.insert(pending_.end(), prefixAndAuth.begin(), prefixAndAuth.end());
}

void WireClient::QueueRequest(const std::vector<uint8_t>& request, bool hasReply, bool framed) {
  pending_.insert(pending_.end(), request.begin(), request.end());
  if (!framed_) return;
  if (!framed) {
    framed_ = false;
    return;
  }
  sequence_++;
  hasReply_.push_back(hasReply);
  errors_.push_back(0);
}

void WireClient::QueueRaw(const std::vector<uint8_t>& bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  framed_ = false;
}

bool WireClient::Flush() {
  bool wrote = false;
  while (fd_ >= 0 && sentTo_ < pending_.size()) {
    const ssize_t n = write(fd_, pending_.data() + sentTo_, pending_.size() - sentTo_);
    if (n <= 0) {
      // Full (the server reads it later) or closed by the server.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Close();
      break;
    }
    sentTo_ += static_cast<size_t>(n);
    wrote = true;
  }
  if (sentTo_ == pending_.size()) {
    pending_.clear();
    sentTo_ = 0;
  }
  return wrote;
}

void WireClient::Receive() {
  if (fd_ < 0) return;
  bool closedByServer = false;
  for (;;) {
    uint8_t buf[65536];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      received_.insert(received_.end(), buf, buf + n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closedByServer = true;
    break;
  }
  while (ParseOne()) {
  }
  received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(parsed_));
  parsed_ = 0;
  if (closedByServer) {
    // Whatever the server wrote before it closed the connection is whole:
    // a record cut short was sent with a length it never filled.
    if (!received_.empty() && state_ == State::Running)
      Fault("the connection ended inside a record (" + std::to_string(received_.size()) + " bytes left)");
    Close();
  }
}

bool WireClient::ParseOne() {
  const size_t have = received_.size() - parsed_;
  if (state_ == State::Refused) {
    parsed_ = received_.size();
    return false;
  }
  if (state_ == State::SettingUp) {
    if (have < 8) return false;
    const size_t total = 8 + 4 * size_t{Get16(6)};
    if (have < total) return false;
    const uint8_t status = received_[parsed_];
    if (status == 1) {
      if (total < 8 + 32) Fault("a set-up reply shorter than its fixed part");
      idBase_ = Get32(12);
      state_ = State::Running;
    } else {
      state_ = State::Refused;
    }
    parsed_ += total;
    return true;
  }
  if (have < 32) return false;
  const uint8_t type = received_[parsed_] & 0x7f;
  size_t total = 32;
  if (type == kReply) {
    const uint64_t length = 32 + 4 * uint64_t{Get32(4)};
    if (length > kLongestReply) Fault("a reply of " + std::to_string(length) + " bytes");
    total = static_cast<size_t>(length);
    if (have < total) return false;
    CheckSequence(Get16(2), "reply", received_[parsed_ + 1]);
  } else if (type == kError) {
    CheckSequence(Get16(2), "error", received_[parsed_ + 1]);
  } else if (type != kKeymapNotify) {
    CheckSequence(Get16(2), "event", type);
  }
  if (uncheckedFrom_ && (type == kReply || type == kError) && lastSeen_ >= uncheckedFrom_) state_ = State::Refused;
  parsed_ += total;
  return true;
}

void WireClient::CheckSequence(uint32_t seq16, const char* what, uint8_t code) {
  // The full number: the smallest at or past the last one seen with these
  // low 16 bits.
  uint32_t seq = (lastSeen_ & ~0xffffu) | seq16;
  if (seq < lastSeen_) seq += 0x10000;
  if (seq < lastSeen_ || seq > lastSeen_ + 0xffff)
    Fault(std::string(what) + " with sequence " + std::to_string(seq16) + " after " + std::to_string(lastSeen_));
  if (framed_ && seq > sequence_)
    Fault(std::string(what) + " " + std::to_string(code) + " with sequence " + std::to_string(seq) +
          " when only " + std::to_string(sequence_) + " requests were sent");
  if (framed_ && seq < hasReply_.size()) {
    const std::string kind = what;
    if (kind == "reply" && !hasReply_[seq])
      Fault("a reply with sequence " + std::to_string(seq) + " to a request that has none");
    if (kind == "error" && errors_[seq]++)
      Fault("a second error (" + std::to_string(code) + ") for request " + std::to_string(seq));
  }
  lastSeen_ = seq;
}

void WireClient::Fault(const std::string& what) const {
  std::fprintf(stderr, "==fuzz== client %d (%s): %s\n", index_, bigEndian_ ? "MSB first" : "LSB first",
               what.c_str());
  std::abort();
}

}  // namespace fuzz
