#include "support/rawclient.h"

#include "proto/xproto.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hwtest {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

size_t Pad4(size_t n) { return (4 - (n & 3)) & 3; }

}  // namespace

// ---- WireWriter ------------------------------------------------------------

WireWriter& WireWriter::put8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

WireWriter& WireWriter::put16(uint16_t v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 2);
  set16(at, v);
  return *this;
}

WireWriter& WireWriter::put32(uint32_t v) {
  size_t at = bytes_.size();
  bytes_.resize(at + 4);
  set32(at, v);
  return *this;
}

WireWriter& WireWriter::putBytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
  return *this;
}

WireWriter& WireWriter::putString(std::string_view s) { return putBytes(s.data(), s.size()); }

WireWriter& WireWriter::pad() {
  bytes_.resize(bytes_.size() + Pad4(bytes_.size()), 0);
  return *this;
}

void WireWriter::set16(size_t offset, uint16_t v) {
  if (order_ == ByteOrder::MSBFirst) {
    bytes_.at(offset) = static_cast<uint8_t>(v >> 8);
    bytes_.at(offset + 1) = static_cast<uint8_t>(v);
  } else {
    bytes_.at(offset) = static_cast<uint8_t>(v);
    bytes_.at(offset + 1) = static_cast<uint8_t>(v >> 8);
  }
}

void WireWriter::set32(size_t offset, uint32_t v) {
  for (int i = 0; i < 4; i++) {
    int shift = order_ == ByteOrder::MSBFirst ? 24 - 8 * i : 8 * i;
    bytes_.at(offset + i) = static_cast<uint8_t>(v >> shift);
  }
}

// ---- WireReader ------------------------------------------------------------

uint8_t WireReader::card8(size_t offset) const {
  if (!has(offset, 1)) {
    ok_ = false;
    return 0;
  }
  return data_[offset];
}

uint16_t WireReader::card16(size_t offset) const {
  if (!has(offset, 2)) {
    ok_ = false;
    return 0;
  }
  const uint8_t* p = data_ + offset;
  return order_ == ByteOrder::MSBFirst ? static_cast<uint16_t>(p[0] << 8 | p[1])
                                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t WireReader::card32(size_t offset) const {
  if (!has(offset, 4)) {
    ok_ = false;
    return 0;
  }
  const uint8_t* p = data_ + offset;
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    uint8_t b = order_ == ByteOrder::MSBFirst ? p[i] : p[3 - i];
    v = v << 8 | b;
  }
  return v;
}

std::string WireReader::string(size_t offset, size_t length) const {
  if (!has(offset, length)) {
    ok_ = false;
    return {};
  }
  return std::string(reinterpret_cast<const char*>(data_ + offset), length);
}

// ---- Request -----------------------------------------------------------------

std::vector<uint8_t> Request::build(bool big, uint32_t units) const {
  WireWriter w(body_.order());
  w.put8(opcode_).put8(data_);
  if (big) {
    w.put16(0).put32(units);
  } else {
    w.put16(static_cast<uint16_t>(units));
  }
  w.putBytes(body_.bytes().data(), body_.size()).pad();
  return w.take();
}

std::vector<uint8_t> Request::encode() const {
  uint32_t n = units();
  if (n > 0xFFFF) {
    RawClientFault("request of " + std::to_string(n) + " units does not fit the standard length field");
    return {};
  }
  return build(false, n);
}

std::vector<uint8_t> Request::encodeBig() const { return build(true, units() + 1); }

std::vector<uint8_t> Request::encodeWithLength(uint16_t units) const { return build(false, units); }

std::vector<uint8_t> Request::encodeBigWithLength(uint32_t units) const { return build(true, units); }

// ---- Set-up ------------------------------------------------------------------

const char* ReadStatusName(ReadStatus status) {
  switch (status) {
    case ReadStatus::Ok:
      return "ok";
    case ReadStatus::Timeout:
      return "timeout";
    case ReadStatus::Closed:
      return "closed";
    case ReadStatus::Error:
      return "error";
    case ReadStatus::Malformed:
      return "malformed";
  }
  return "?";
}

std::vector<uint8_t> EncodeConnectionPrefix(ByteOrder order, std::string_view authName, std::string_view authData,
                                            uint16_t major, uint16_t minor) {
  WireWriter w(order);
  w.put8(static_cast<uint8_t>(order)).put8(0);
  w.put16(major).put16(minor);
  w.put16(static_cast<uint16_t>(authName.size())).put16(static_cast<uint16_t>(authData.size()));
  w.put16(0);
  w.putString(authName).pad();
  w.putString(authData).pad();
  return w.take();
}

bool ParseSetup(ByteOrder order, const std::vector<uint8_t>& bytes, SetupInfo* out) {
  *out = SetupInfo{};
  out->raw = bytes;
  WireReader r(order, bytes.data(), bytes.size());
  out->status = r.card8(0);
  out->majorVersion = r.card16(2);
  out->minorVersion = r.card16(4);
  out->additionalUnits = r.card16(6);
  if (!r.ok() || !r.has(8, size_t{out->additionalUnits} * 4)) return false;
  if (out->status != 1) {
    // Failed carries the reason's length in byte 1; Authenticate has only
    // the padded text.
    size_t n = out->status == 0 ? r.card8(1) : size_t{out->additionalUnits} * 4;
    if (n > size_t{out->additionalUnits} * 4) return false;
    out->reason = r.string(8, n);
    if (out->status != 0) {
      // The padding of an Authenticate reason is not part of it.
      while (!out->reason.empty() && out->reason.back() == '\0') out->reason.pop_back();
    }
    return r.ok();
  }
  const size_t end = 8 + size_t{out->additionalUnits} * 4;
  out->release = r.card32(8);
  out->ridBase = r.card32(12);
  out->ridMask = r.card32(16);
  out->motionBufferSize = r.card32(20);
  uint16_t vendorLength = r.card16(24);
  out->maxRequestSize = r.card16(26);
  uint8_t numRoots = r.card8(28);
  uint8_t numFormats = r.card8(29);
  out->imageByteOrder = r.card8(30);
  out->bitmapBitOrder = r.card8(31);
  out->scanlineUnit = r.card8(32);
  out->scanlinePad = r.card8(33);
  out->minKeyCode = r.card8(34);
  out->maxKeyCode = r.card8(35);
  size_t at = 40;
  auto within = [&](size_t n) { return at <= end && n <= end - at; };
  if (!within(vendorLength)) return false;
  out->vendor = r.string(at, vendorLength);
  at += vendorLength + Pad4(vendorLength);
  for (int i = 0; i < numFormats; i++) {
    if (!within(8)) return false;
    out->formats.push_back(FormatInfo{r.card8(at), r.card8(at + 1), r.card8(at + 2)});
    at += 8;
  }
  for (int i = 0; i < numRoots; i++) {
    if (!within(40)) return false;
    ScreenInfo s;
    s.root = r.card32(at);
    s.defaultColormap = r.card32(at + 4);
    s.whitePixel = r.card32(at + 8);
    s.blackPixel = r.card32(at + 12);
    s.currentInputMask = r.card32(at + 16);
    s.width = r.card16(at + 20);
    s.height = r.card16(at + 22);
    s.mmWidth = r.card16(at + 24);
    s.mmHeight = r.card16(at + 26);
    s.minInstalledMaps = r.card16(at + 28);
    s.maxInstalledMaps = r.card16(at + 30);
    s.rootVisual = r.card32(at + 32);
    s.backingStore = r.card8(at + 36);
    s.saveUnders = r.card8(at + 37);
    s.rootDepth = r.card8(at + 38);
    uint8_t nDepths = r.card8(at + 39);
    at += 40;
    for (int d = 0; d < nDepths; d++) {
      if (!within(8)) return false;
      DepthInfo depth;
      depth.depth = r.card8(at);
      uint16_t nVisuals = r.card16(at + 2);
      at += 8;
      if (!within(size_t{nVisuals} * 24)) return false;
      for (int v = 0; v < nVisuals; v++) {
        VisualInfo vis;
        vis.id = r.card32(at);
        vis.visualClass = r.card8(at + 4);
        vis.bitsPerRGB = r.card8(at + 5);
        vis.colormapEntries = r.card16(at + 6);
        vis.redMask = r.card32(at + 8);
        vis.greenMask = r.card32(at + 12);
        vis.blueMask = r.card32(at + 16);
        depth.visuals.push_back(vis);
        at += 24;
      }
      s.depths.push_back(std::move(depth));
    }
    out->roots.push_back(std::move(s));
  }
  return r.ok();
}

// ---- RawClient ---------------------------------------------------------------

RawClient::~RawClient() { close(); }

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_.clear();
}

int RawClient::release() {
  const int fd = fd_;
  fd_ = -1;
  in_.clear();
  return fd;
}

void RawClient::adopt(int fd) {
  close();
  fd_ = fd;
  sequence_ = 0;
}

bool RawClient::connectPath(const std::string& path) {
  close();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error_ = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    error_ = "connect " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  adopt(fd);
  return true;
}

bool RawClient::connectDisplay(int display) { return connectPath("/tmp/.X11-unix/X" + std::to_string(display)); }

bool RawClient::sendRaw(const std::vector<uint8_t>& bytes, uint32_t requests) {
  if (fd_ < 0) {
    error_ = "not connected";
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a server that closed the connection must fail the send,
    // not kill the test with SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = std::string("send: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  sequence_ += requests;
  return true;
}

int RawClient::send(const Request& request) {
  std::vector<uint8_t> bytes = request.encode();
  if (bytes.empty() || !sendRaw(bytes, 1)) return -1;
  return static_cast<int>(sequence_ & 0xFFFF);
}

bool RawClient::sendPrefix(std::string_view authName, std::string_view authData, uint16_t major, uint16_t minor) {
  return sendRaw(EncodeConnectionPrefix(order_, authName, authData, major, minor));
}

ReadStatus RawClient::fill(size_t size, int64_t deadlineMs) {
  if (fd_ < 0) return ReadStatus::Error;
  while (in_.size() < size) {
    int64_t left = deadlineMs - NowMs();
    if (left < 0) left = 0;
    pollfd p{fd_, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0) {
      if (errno == EINTR) continue;
      error_ = std::string("poll: ") + std::strerror(errno);
      return ReadStatus::Error;
    }
    if (rc == 0) return ReadStatus::Timeout;
    uint8_t buffer[4096];
    size_t want = std::min(sizeof buffer, size - in_.size());
    ssize_t n = ::recv(fd_, buffer, want, 0);
    if (n == 0) return ReadStatus::Closed;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == ECONNRESET) return ReadStatus::Closed;
      error_ = std::string("recv: ") + std::strerror(errno);
      return ReadStatus::Error;
    }
    in_.insert(in_.end(), buffer, buffer + n);
  }
  return ReadStatus::Ok;
}

std::vector<uint8_t> RawClient::consume(size_t size) {
  std::vector<uint8_t> out(in_.begin(), in_.begin() + static_cast<ptrdiff_t>(size));
  in_.erase(in_.begin(), in_.begin() + static_cast<ptrdiff_t>(size));
  return out;
}

ReadStatus RawClient::readSetup(SetupInfo* out, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  ReadStatus st = fill(8, deadline);
  if (st != ReadStatus::Ok) return st;
  size_t total = 8 + size_t{WireReader(order_, in_.data(), in_.size()).card16(6)} * 4;
  st = fill(total, deadline);
  if (st != ReadStatus::Ok) return st;
  if (!ParseSetup(order_, consume(total), out)) return ReadStatus::Malformed;
  return ReadStatus::Ok;
}

bool RawClient::handshake(SetupInfo* out, std::string_view authName, std::string_view authData) {
  SetupInfo local;
  SetupInfo* info = out ? out : &local;
  if (!sendPrefix(authName, authData)) return false;
  ReadStatus st = readSetup(info);
  if (st != ReadStatus::Ok) {
    error_ = std::string("set-up reply: ") + ReadStatusName(st);
    return false;
  }
  if (info->status != 1) {
    error_ = "connection refused: " + info->reason;
    return false;
  }
  sequence_ = 0;
  return true;
}

Packet RawClient::readPacket(int timeoutMs) {
  Packet p;
  p.order = order_;
  int64_t deadline = NowMs() + timeoutMs;
  p.status = fill(32, deadline);
  if (p.status != ReadStatus::Ok) return p;
  size_t total = 32;
  if (in_[0] == 1) {
    uint64_t extra = uint64_t{WireReader(order_, in_.data(), in_.size()).card32(4)} * 4;
    if (extra > kMaxReplyBytes) {
      p.status = ReadStatus::Malformed;
      return p;
    }
    total += static_cast<size_t>(extra);
  }
  p.status = fill(total, deadline);
  if (p.status != ReadStatus::Ok) return p;
  p.bytes = consume(total);
  return p;
}

Packet RawClient::readReplyOrError(uint16_t sequence, int timeoutMs, std::vector<Packet>* skipped) {
  int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    int64_t left = deadline - NowMs();
    Packet p = readPacket(static_cast<int>(left > 0 ? left : 0));
    if (!p.ok()) return p;
    if (p.type() <= 1 && p.sequence() == sequence) return p;
    if (skipped) skipped->push_back(std::move(p));
  }
}

int RawClient::errorOf(const std::vector<uint8_t>& bytes, uint32_t* value, uint32_t requests,
                       std::vector<Packet>* events) {
  sendRaw(bytes, requests);
  Packet error;
  const int code = errorOfSequence(static_cast<uint16_t>(sequence_ - (requests - 1)), &error, events);
  if (code > 0 && value) *value = error.badValue();
  return code;
}

int RawClient::errorOfSequence(uint16_t sequence, Packet* error, std::vector<Packet>* events) {
  const uint16_t probe = static_cast<uint16_t>(send(request(X_GetInputFocus)));
  int code = Success;
  for (;;) {
    Packet p = readPacket();
    if (!p.ok()) return -1;
    if (p.isError() && p.sequence() == sequence && code == Success) {
      code = p.errorCode();
      if (error) *error = p;
    } else if (p.isEvent() && events) {
      events->push_back(p);
    }
    if (p.isReply() && p.sequence() == probe) return code;
  }
}

bool RawClient::waitForClose(int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    ReadStatus st = fill(in_.size() + 1, deadline);
    if (st == ReadStatus::Closed) return true;
    if (st != ReadStatus::Ok) return false;
    in_.clear();
  }
}

size_t RawClient::enableBigRequests() {
  const std::string ext = "BIG-REQUESTS";
  const Packet q = readReplyOrError(static_cast<uint16_t>(send(
      request(X_QueryExtension).put16(static_cast<uint16_t>(ext.size())).put16(0).putString(ext).pad())));
  if (!q.isReply() || q.card8(8) != 1) return 0;
  const Packet enable = readReplyOrError(static_cast<uint16_t>(send(request(q.card8(9), 0))));
  return enable.isReply() ? 4ull * enable.card32(8) : 0;
}

}  // namespace hwtest
