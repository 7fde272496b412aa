#include "tools/lbxproxy/proxy.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/lbxproxy/lbxmsg.h"
#include "tools/lbxproxy/setup.h"

namespace lbxproxy {
namespace {

volatile sig_atomic_t gStop = 0;

constexpr uint32_t kNoGrabber = 0xffffffffu;
// MotionNotify events the server may send before the proxy asks for more,
// and how many passed on make it ask again.
constexpr uint32_t kMotionAllowance = 32;
constexpr uint32_t kMotionRefill = 16;
// Requests are carried in pieces above this size (the server reads the
// proxy's stream with 16-bit lengths).
constexpr size_t kLargePiece = 16384;
// A client whose unread output grows past this is dropped.
constexpr size_t kClientOutputCap = size_t{64} << 20;
// Clients are not read while this much waits for the server.
constexpr size_t kServerBacklog = size_t{4} << 20;

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool LbxRequestCacheable(uint8_t m) {
  if (m > 43) return true;
  switch (m) {
    case 0: case 1: case 3: case 4: case 7: case 9: case 11: case 32: case 35: case 36: case 37: case 38:
      return false;
    default:
      return true;
  }
}

Bytes LbxQueryExtensionFor(const uint8_t* request, size_t length, uint8_t lbxOpcode, ByteOrder order,
                           ByteOrder lengthOrder) {
  if (length < 8) return {};
  const size_t n = order.get16(request + 4);
  if (8 + n > length) return {};
  Bytes r(8 + Pad4(n), 0);
  PutLbxHeader(r.data(), lbxOpcode, minor::kQueryExtension, r.size(), lengthOrder);
  order.put32(&r[4], static_cast<uint32_t>(n));
  std::memcpy(&r[8], request + 8, n);
  return r;
}

Bytes CoreQueryExtensionReply(const uint8_t* reply, ByteOrder clientOrder) {
  Bytes r(reply, reply + 32);
  r[1] = 0;
  clientOrder.put32(&r[4], 0);
  std::fill(r.begin() + 12, r.end(), 0);
  return r;
}

void Proxy::requestStop() { gStop = 1; }

std::string WireStatsLine(const WireStats& stats) {
  return "stats: to-server " + std::to_string(stats.toServer) + " from-server " + std::to_string(stats.fromServer);
}

bool ParseWireStatsLine(const std::string& line, WireStats* stats) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  unsigned long long to = 0, from = 0;
  if (std::sscanf(text.c_str(), "stats: to-server %llu from-server %llu", &to, &from) != 2) return false;
  // Only the line as printed: no signs, extra spaces, leading zeros or tails.
  const WireStats read{to, from};
  if (WireStatsLine(read) != text) return false;
  *stats = read;
  return true;
}

Proxy::Proxy(ProxyConfig config) : config_(std::move(config)), order_(HostOrder()) {}

Proxy::~Proxy() {
  for (auto& [id, c] : clients_) {
    if (c->fd >= 0) ::close(c->fd);
  }
  if (serverFd_ >= 0) ::close(serverFd_);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(config_.listenPath.c_str());
  }
  if (locked_) ::unlink(config_.lockPath.c_str());
}

// Claims the display with its lock file, in the form the display's servers
// write and respect ("%10ld\n", the owner's process ID): a server asked for
// the display moves past it. The lock is written whole under a name of its
// own and linked into place, so that nobody ever reads half a lock (a server
// takes a short one for broken and removes it); a lock whose process is gone
// is taken over.
static bool TakeLock(const std::string& path, std::string* error) {
  const size_t slash = path.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/.tlbxproxy-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot write the display lock " + path + ": " + std::strerror(errno);
    return false;
  }
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
  const bool written = WriteAll(fd, reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n)) &&
                       ::fchmod(fd, 0444) == 0;
  ::close(fd);
  bool taken = false;
  for (int attempt = 0; written && !taken && attempt < 2; ++attempt) {
    taken = ::link(temp.c_str(), path.c_str()) == 0;
    if (taken || errno != EEXIST) break;
    char held[32] = {};
    const int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (rfd >= 0) {
      const ssize_t r = ::read(rfd, held, sizeof held - 1);
      ::close(rfd);
      if (r > 0) {
        const long pid = std::strtol(held, nullptr, 10);
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) break;
      }
    }
    ::unlink(path.c_str());
  }
  ::unlink(temp.c_str());
  if (!written) {
    *error = "cannot write the display lock " + path;
    return false;
  }
  if (!taken) {
    *error = "display lock " + path + " is held";
    return false;
  }
  return true;
}

void Proxy::log(const std::string& message) const {
  std::fprintf(stderr, "lbxproxy: %s\n", message.c_str());
}

// ---- Connecting to the server ----------------------------------------------

bool Proxy::writeServerAll(const uint8_t* p, size_t n) {
  if (!WriteAll(serverFd_, p, n)) return false;
  wire_.toServer += n;
  return true;
}

bool Proxy::readServerHandshake(size_t want, std::string* error) {
  while (serverIn_.size() < want) {
    uint8_t buf[8192];
    const ssize_t r = ::read(serverFd_, buf, sizeof buf);
    if (r > 0) wire_.fromServer += static_cast<uint64_t>(r);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *error = r == 0 ? "the server closed the connection" : std::string("reading the server: ") + std::strerror(errno);
      return false;
    }
    serverIn_.insert(serverIn_.end(), buf, buf + r);
  }
  return true;
}

// Reads messages until the reply to `sequence`; an error for it fails.
bool Proxy::handshakeReply(uint16_t sequence, Bytes* reply, std::string* error) {
  for (;;) {
    if (!readServerHandshake(32, error)) return false;
    size_t length = 32;
    if (serverIn_[0] == kReplyType) length += 4 * size_t{order_.get32(&serverIn_[4])};
    if (!readServerHandshake(length, error)) return false;
    const uint8_t type = serverIn_[0];
    const uint16_t seq = order_.get16(&serverIn_[2]);
    Bytes message(serverIn_.begin(), serverIn_.begin() + static_cast<std::ptrdiff_t>(length));
    serverIn_.erase(serverIn_.begin(), serverIn_.begin() + static_cast<std::ptrdiff_t>(length));
    if (seq != sequence) continue;
    if (type == kErrorType) {
      *error = "the server answered with error " + std::to_string(message[1]);
      return false;
    }
    if (type == kReplyType) {
      *reply = std::move(message);
      return true;
    }
  }
}

bool Proxy::connectServer(std::string* error) {
  serverFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (config_.serverSocket.size() >= sizeof addr.sun_path) {
    *error = "server socket path too long";
    return false;
  }
  std::memcpy(addr.sun_path, config_.serverSocket.c_str(), config_.serverSocket.size() + 1);
  if (serverFd_ < 0 || ::connect(serverFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = "cannot connect to " + config_.serverSocket + ": " + std::strerror(errno);
    return false;
  }

  // Connection set-up, in this machine's byte order, without authorization.
  uint8_t prefix[12] = {};
  prefix[0] = order_.big ? 'B' : 'l';
  order_.put16(prefix + 2, 11);
  order_.put16(prefix + 4, 0);
  if (!writeServerAll(prefix, sizeof prefix)) {
    *error = "cannot write to the server";
    return false;
  }
  if (!readServerHandshake(8, error)) return false;
  const size_t setupLength = 8 + 4 * size_t{order_.get16(&serverIn_[6])};
  if (!readServerHandshake(setupLength, error)) return false;
  if (serverIn_[0] != 1) {
    const size_t reasonLength = std::min<size_t>(serverIn_[1], setupLength - 8);
    *error = "the server refused the connection: " +
             std::string(serverIn_.begin() + 8, serverIn_.begin() + 8 + static_cast<std::ptrdiff_t>(reasonLength));
    return false;
  }
  connBlock_.assign(serverIn_.begin() + 8, serverIn_.begin() + static_cast<std::ptrdiff_t>(setupLength));
  serverIn_.erase(serverIn_.begin(), serverIn_.begin() + static_cast<std::ptrdiff_t>(setupLength));
  ConnBlockLayout layout;
  if (!ParseConnBlock(connBlock_.data(), connBlock_.size(), order_, &layout, error)) return false;

  // QueryExtension "LBX" (sequence 1).
  const std::string name = "LBX";
  Bytes q(8 + Pad4(name.size()), 0);
  q[0] = kQueryExtensionOpcode;
  order_.put16(&q[2], static_cast<uint16_t>(q.size() / 4));
  order_.put16(&q[4], static_cast<uint16_t>(name.size()));
  std::memcpy(&q[8], name.data(), name.size());
  if (!writeServerAll(q.data(), q.size())) {
    *error = "cannot write to the server";
    return false;
  }
  Bytes reply;
  if (!handshakeReply(1, &reply, error)) return false;
  if (!reply[8]) {
    *error = "the server has no LBX extension";
    return false;
  }
  lbxOpcode_ = reply[9];
  lbxEvent_ = reply[10];
  lbxError_ = reply[11];

  // StartProxy (sequence 2): the connection turns into an LBX stream after
  // its reply.
  std::vector<uint8_t> codes;
  const Bytes list = BuildStartProxyOptions(config_.options, &codes);
  Bytes start(4 + Pad4(list.size()), 0);
  PutLbxHeader(start.data(), lbxOpcode_, minor::kStartProxy, start.size(), order_);
  std::memcpy(&start[4], list.data(), list.size());
  if (!writeServerAll(start.data(), start.size())) {
    *error = "cannot write to the server";
    return false;
  }
  if (!handshakeReply(2, &reply, error)) return false;
  if (!ParseStartProxyReply(reply.data(), reply.size(), order_, config_.options, codes, &negotiated_, error))
    return false;
  if (negotiated_.parseFailed) log("the server could not read the options; using the defaults");

  requestCache_.init(negotiated_.proxyDeltaEntries, negotiated_.proxyDeltaLength);
  responseCache_.init(negotiated_.serverDeltaEntries, negotiated_.serverDeltaLength);
  compressed_ = negotiated_.zlib;
  if (compressed_ && (!zwriter_.init(negotiated_.zlibLevel) || !zreader_.init())) {
    *error = "cannot set up stream compression";
    return false;
  }
  if (config_.verbose) {
    log("LBX opcode " + std::to_string(lbxOpcode_) + ", event " + std::to_string(lbxEvent_) + "; request cache " +
        std::to_string(negotiated_.proxyDeltaEntries) + "x" + std::to_string(negotiated_.proxyDeltaLength) +
        ", response cache " + std::to_string(negotiated_.serverDeltaEntries) + "x" +
        std::to_string(negotiated_.serverDeltaLength) + (compressed_ ? ", XC-ZLIB" : ", uncompressed") +
        (negotiated_.squish ? ", squished events" : ""));
  }

  // Bytes already read past the reply belong to the LBX stream.
  Bytes early;
  early.swap(serverIn_);
  if (!early.empty()) {
    if (compressed_) {
      if (!zreader_.feed(early.data(), early.size(), &serverIn_)) {
        *error = "the server's compressed stream is corrupt";
        return false;
      }
    } else {
      serverIn_ = std::move(early);
    }
  }
  SetNonBlocking(serverFd_);
  wireClient_ = 0;
  currentClient_ = 0;
  allowMotion(kMotionAllowance);
  return true;
}

// ---- Listening ---------------------------------------------------------------

bool Proxy::listen(std::string* error) {
  if (!config_.lockPath.empty()) {
    if (!TakeLock(config_.lockPath, error)) return false;
    locked_ = true;
  }
  const std::string& path = config_.listenPath;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string dir = path.substr(0, slash);
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) {
      if (::mkdir(dir.c_str(), 01777) != 0 && errno != EEXIST) {
        *error = "cannot make " + dir + ": " + std::strerror(errno);
        return false;
      }
      ::chmod(dir.c_str(), 01777);
    } else if (!S_ISDIR(st.st_mode)) {
      *error = dir + " is not a directory";
      return false;
    }
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    *error = "listening path too long";
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    // A socket nobody answers on is a leftover, and so is a link that leads
    // to none (the display's lock is the proxy's now: no server is about to
    // take the display that a link made early waits for); anything else is
    // not ours.
    if (!S_ISSOCK(st.st_mode) && !S_ISLNK(st.st_mode)) {
      *error = path + " exists and is not a socket";
      return false;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
      *error = "display socket " + path + " is in use";
      return false;
    }
    ::unlink(path.c_str());
  }
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    *error = "cannot listen at " + path + ": " + std::strerror(errno);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  SetNonBlocking(listenFd_);
  return true;
}

// ---- Requests to the server --------------------------------------------------

void Proxy::sendRequest(const uint8_t* request, size_t length) {
  if (config_.trace) {
    log("to the server for client " + std::to_string(wireClient_) + ": request " + std::to_string(request[0]) + "." +
        std::to_string(request[1]) + ", " + std::to_string(length) + " bytes");
  }
  const bool lbx = request[0] == lbxOpcode_;
  const bool cacheable = requestCache_.cacheable(length) && (!lbx || LbxRequestCacheable(request[1]));
  if (cacheable && config_.requestDeltas) {
    unsigned index = 0;
    const int diffs = requestCache_.bestMatch(request, length, MaxDeltaDiffs(length), &index);
    if (diffs >= 0) {
      Bytes delta(Pad4(6 + 2 * size_t(diffs)), 0);
      PutLbxHeader(delta.data(), lbxOpcode_, minor::kDelta, delta.size(), order_);
      delta[4] = static_cast<uint8_t>(diffs);
      delta[5] = static_cast<uint8_t>(index);
      requestCache_.encode(request, length, index, &delta[6]);
      requestCache_.add(request, length);
      serverPlainOut_.insert(serverPlainOut_.end(), delta.begin(), delta.end());
      return;
    }
  }
  if (cacheable) requestCache_.add(request, length);
  serverPlainOut_.insert(serverPlainOut_.end(), request, request + length);
}

void Proxy::switchTo(uint32_t id) {
  if (wireClientKnown_ && wireClient_ == id) return;
  uint8_t r[8];
  PutLbxHeader(r, lbxOpcode_, minor::kSwitch, sizeof r, order_);
  order_.put32(r + 4, id);
  sendRequest(r, sizeof r);
  wireClient_ = id;
  wireClientKnown_ = true;
}

void Proxy::allowMotion(uint32_t n) { sendOwn(minor::kAllowMotion, n); }

// A request in a client's context: its fields in the client's order, its
// length in the proxy connection's.
void Proxy::sendForClient(uint32_t id, ByteOrder order, uint8_t* request, size_t length) {
  if (!(order == order_)) Swap16At(request + 2);
  switchTo(id);
  sendRequest(request, length);
}

void Proxy::sendOwn(uint8_t minorOpcode, uint32_t value) {
  uint8_t r[8];
  PutLbxHeader(r, lbxOpcode_, minorOpcode, sizeof r, order_);
  order_.put32(r + 4, value);
  switchTo(0);
  sendRequest(r, sizeof r);
}

void Proxy::sendForClient(Client& c, uint8_t minorOpcode, uint32_t value) {
  uint8_t r[8];
  PutLbxHeader(r, lbxOpcode_, minorOpcode, sizeof r, c.order);
  c.order.put32(r + 4, value);
  sendForClient(c.id, c.order, r, sizeof r);
}

void Proxy::sendCloseClient(Client& c) {
  sendForClient(c, minor::kCloseClient, c.id);
  c.closeSent = true;
  // The server drops the client after this request; name the next one
  // explicitly.
  wireClientKnown_ = false;
}

void Proxy::forwardRequest(Client& c, uint8_t* request, size_t length) {
  ++c.sequence;
  if (request[0] == kQueryExtensionOpcode && config_.queryExtension) {
    Bytes q = LbxQueryExtensionFor(request, length, lbxOpcode_, c.order, c.order);
    if (!q.empty()) {
      // A reply goes back in the core form.
      c.watches.push_back({c.sequence, [this](Client& to, const uint8_t* p, size_t n) {
                             if (p[0] != kReplyType) return deliverAnswer(to, p, n);
                             const Bytes core = CoreQueryExtensionReply(p, to.order);
                             to.out.insert(to.out.end(), core.begin(), core.end());
                           }});
      sendForClient(c.id, c.order, q.data(), q.size());
      return;
    }
  }
  if (serviceTakes(c, request, length)) return;
  if (length <= size_t{0xffff} * 4 && c.order.get16(request + 2) != 0) {
    // Sent from the client's input as it stands (its length rewritten in
    // place): the input is dropped once the request is passed on.
    sendForClient(c.id, c.order, request, length);
    return;
  }
  // A big request travels in pieces and is put together by the server.
  Bytes begin(8, 0);
  PutLbxHeader(begin.data(), lbxOpcode_, minor::kBeginLargeRequest, begin.size(), c.order);
  c.order.put32(&begin[4], static_cast<uint32_t>(length / 4));
  sendForClient(c.id, c.order, begin.data(), begin.size());
  for (size_t at = 0; at < length; at += kLargePiece) {
    const size_t n = std::min(kLargePiece, length - at);
    Bytes piece(4 + n, 0);
    PutLbxHeader(piece.data(), lbxOpcode_, minor::kLargeRequestData, piece.size(), c.order);
    std::memcpy(&piece[4], request + at, n);
    sendForClient(c.id, c.order, piece.data(), piece.size());
  }
  Bytes end(4, 0);
  PutLbxHeader(end.data(), lbxOpcode_, minor::kEndLargeRequest, end.size(), c.order);
  sendForClient(c.id, c.order, end.data(), end.size());
}

// ---- Clients -----------------------------------------------------------------

Proxy::Client* Proxy::findClient(uint32_t id) {
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second.get();
}

void Proxy::acceptClient() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    uint32_t id = 1;
    while (id < 256 && clients_.count(id)) ++id;
    if (id >= 256) {
      log("too many clients; refusing one");
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Client>();
    c->fd = fd;
    c->id = id;
    clients_[id] = std::move(c);
    if (config_.verbose) log("client " + std::to_string(id) + " connected");
  }
}

void Proxy::closeClientSocket(Client& c) {
  if (c.fd < 0) return;
  ::close(c.fd);
  c.fd = -1;
  c.out.clear();
  c.heldAt = SIZE_MAX;
  c.in.clear();
}

// The client's socket closed: the server is told once the client runs there.
void Proxy::clientGone(Client& c) {
  closeClientSocket(c);
  c.socketGone = true;
  if (c.state == State::Prefix) {
    clients_.erase(c.id);
    return;
  }
  if (c.state == State::Running && !c.closeSent) sendCloseClient(c);
}

void Proxy::readClient(Client& c) {
  uint8_t buf[65536];
  for (;;) {
    const ssize_t r = ::read(c.fd, buf, sizeof buf);
    if (r > 0) {
      c.in.insert(c.in.end(), buf, buf + r);
      if (static_cast<size_t>(r) < sizeof buf) break;
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) break;
    const uint32_t id = c.id;
    processClientInput(c);
    if (Client* again = findClient(id)) clientGone(*again);
    return;
  }
  processClientInput(c);
}

void Proxy::processClientInput(Client& c) {
  if (c.state == State::Prefix) {
    if (c.in.size() < 12) return;
    if (c.in[0] != 'B' && c.in[0] != 'l') {
      log("client " + std::to_string(c.id) + " sent no byte order; dropped");
      clientGone(c);
      return;
    }
    c.order.big = c.in[0] == 'B';
    const size_t whole = 12 + Pad4(c.order.get16(&c.in[6])) + Pad4(c.order.get16(&c.in[8]));
    if (c.in.size() < whole) return;
    // NewClient, from the proxy's own context, carries the prefix as sent.
    Bytes r(8 + whole, 0);
    PutLbxHeader(r.data(), lbxOpcode_, minor::kNewClient, r.size(), order_);
    order_.put32(&r[4], c.id);
    std::memcpy(&r[8], c.in.data(), whole);
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(whole));
    switchTo(0);
    sendRequest(r.data(), r.size());
    c.state = State::WaitSetup;
    return;
  }
  if (c.state != State::Running || c.closeSent) return;
  size_t at = 0;
  while (c.in.size() - at >= 4) {
    uint8_t* p = c.in.data() + at;
    size_t length = 4 * size_t{c.order.get16(p + 2)};
    if (length == 0) {
      if (c.in.size() - at < 8) break;
      length = 4 * size_t{c.order.get32(p + 4)};
      if (length < 8) {
        log("client " + std::to_string(c.id) + " sent a malformed big request; dropped");
        c.in.clear();
        clientGone(c);
        return;
      }
    }
    if (c.in.size() - at < length) break;
    forwardRequest(c, p, length);
    at += length;
  }
  c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
}

void Proxy::writeClient(Client& c) {
  while (c.writable() > 0 && c.fd >= 0) {
    const ssize_t w = ::write(c.fd, c.out.data(), c.writable());
    if (w < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      clientGone(c);
      return;
    }
    c.out.erase(c.out.begin(), c.out.begin() + w);
    if (c.heldAt != SIZE_MAX) c.heldAt -= static_cast<size_t>(w);
  }
  if (c.out.empty() && c.closeAfterWrite && c.fd >= 0) closeClientSocket(c);
}

// ---- Output of the server ------------------------------------------------------

bool Proxy::readServer() {
  uint8_t buf[65536];
  for (;;) {
    const ssize_t r = ::read(serverFd_, buf, sizeof buf);
    if (r > 0) {
      wire_.fromServer += static_cast<uint64_t>(r);
      if (compressed_) {
        if (!zreader_.feed(buf, static_cast<size_t>(r), &serverIn_)) {
          log("the server's compressed stream is corrupt");
          return false;
        }
      } else {
        serverIn_.insert(serverIn_.end(), buf, buf + r);
      }
      if (static_cast<size_t>(r) < sizeof buf) break;
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) break;
    if (config_.verbose) log("the server closed the connection");
    return false;
  }
  return parseServerInput();
}

// The length of the message at p, or 0 while too few bytes are held to tell.
size_t Proxy::serverMessageLength(const uint8_t* p, size_t avail) const {
  const uint8_t type = p[0];
  if (type == static_cast<uint8_t>(lbxEvent_ + 1)) return 4;
  if (type == lbxEvent_) {
    if (avail < 4) return 0;
    switch (p[1]) {
      case lbxev::kSwitch:
      case lbxev::kMotionDelta:
        return 8;
      case lbxev::kDelta:
        return 4 * size_t{order_.get16(p + 2)};
      default:
        return 32;
    }
  }
  auto it = clients_.find(currentClient_);
  if (currentClient_ != 0 && it != clients_.end() && it->second->state == State::WaitSetup) {
    if (avail < 8) return 0;
    return SetupMessageLength(p, order_, it->second->order);
  }
  if (type == kReplyType) {
    if (avail < 8) return 0;
    return 32 + 4 * size_t{order_.get32(p + 4)};
  }
  if (type >= 2 && type <= 34) return SquishedEventLength(type, negotiated_.squish);
  return 32;
}

bool Proxy::parseServerInput() {
  size_t at = 0;
  while (at < serverIn_.size()) {
    const size_t avail = serverIn_.size() - at;
    const size_t length = serverMessageLength(serverIn_.data() + at, avail);
    if (length == 0 && avail >= 8) {
      log("the server sent a message of no length");
      return false;
    }
    if (length == 0 || avail < length) break;
    // Handled in place: handling writes to the clients' and the server's
    // output, never to serverIn_.
    const uint8_t* message = serverIn_.data() + at;
    at += length;
    handleServerMessage(message, length, false);
  }
  serverIn_.erase(serverIn_.begin(), serverIn_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

void Proxy::handleServerMessage(const uint8_t* p, size_t length, bool fromDelta) {
  if (config_.trace) {
    std::string hex;
    char b[4];
    for (size_t i = 0; i < length && i < 48; ++i) {
      std::snprintf(b, sizeof b, "%02x ", p[i]);
      hex += b;
    }
    log("from the server for client " + std::to_string(currentClient_) + (fromDelta ? " (delta)" : "") + ", " +
        std::to_string(length) + " bytes: " + hex);
  }
  const bool lbx = p[0] == lbxEvent_;
  if (lbx && p[1] == lbxev::kDelta) {
    if (fromDelta || length < 6) return;
    const unsigned n = p[4];
    if (6 + 2 * size_t{n} > length) {
      log("delta event shorter than its differences");
      return;
    }
    Bytes message;
    if (!responseCache_.decode(p[5], p + 6, n, &message)) {
      log("delta event names no cached message (index " + std::to_string(p[5]) + ")");
      return;
    }
    handleServerMessage(message.data(), message.size(), true);
    return;
  }
  if (!fromDelta && responseCache_.cacheable(length)) responseCache_.add(p, length);
  // A set-up message starts with 0, 1 or 2, never with an event code.
  if (lbx || p[0] == static_cast<uint8_t>(lbxEvent_ + 1)) {
    handleLbxEvent(p, length);
    return;
  }
  deliverToCurrent(p, length);
}

void Proxy::handleLbxEvent(const uint8_t* p, size_t length) {
  if (p[0] == static_cast<uint8_t>(lbxEvent_ + 1)) {
    Client* c = findClient(currentClient_);
    if (!motion_.valid()) return;
    const auto event = motion_.applyDelta(static_cast<int8_t>(p[2]), static_cast<int8_t>(p[3]), p[1], 0,
                                          c ? c->order : order_);
    deliverMotion(event);
    return;
  }
  (void)length;
  switch (p[1]) {
    case lbxev::kSwitch:
      currentClient_ = order_.get32(p + 4);
      return;
    case lbxev::kClose: {
      const uint32_t id = order_.get32(p + 4);
      if (Client* c = findClient(id)) {
        if (config_.verbose) log("the server closed client " + std::to_string(id));
        // Whatever is still queued for it goes out first; the server knows
        // it is gone.
        c->closeSent = true;
        if (c->fd >= 0) {
          SetNonBlocking(c->fd);
          writeClient(*c);
        }
        closeClientSocket(*c);
        clients_.erase(id);
      }
      // Requests already on their way for it are read for the proxy's own
      // connection now; whatever follows names its client again.
      if (wireClient_ == id) wireClientKnown_ = false;
      return;
    }
    case lbxev::kListenToOne: {
      const uint32_t id = order_.get32(p + 4);
      grabbed_ = true;
      grabHolder_ = id;
      if (config_.verbose) log(id == kNoGrabber ? "server grabbed elsewhere" : "server grabbed by client " + std::to_string(id));
      return;
    }
    case lbxev::kListenToAll:
      grabbed_ = false;
      grabHolder_ = -1;
      if (config_.verbose) log("server ungrabbed");
      return;
    case lbxev::kMotionDelta: {
      Client* c = findClient(currentClient_);
      if (!motion_.valid()) return;
      const auto event = motion_.applyDelta(static_cast<int8_t>(p[2]), static_cast<int8_t>(p[3]),
                                            order_.get16(p + 4), order_.get16(p + 6), c ? c->order : order_);
      deliverMotion(event);
      return;
    }
    case lbxev::kInvalidateTag:
      tagsEvent(p);
      return;
    case lbxev::kSendTagData:
      propsEvent(p);
      return;
    case lbxev::kReleaseCmap:
    case lbxev::kFreeCells:
      cmapEvent(p);
      return;
    default:
      return;
  }
}

void Proxy::deliverMotion(const std::array<uint8_t, 32>& event) {
  if (++motionSeen_ >= kMotionRefill) {
    allowMotion(motionSeen_);
    motionSeen_ = 0;
  }
  Client* c = findClient(currentClient_);
  if (!c || c->fd < 0) return;
  c->out.insert(c->out.end(), event.begin(), event.end());
}

void Proxy::deliverToCurrent(const uint8_t* p, size_t length) {
  if (currentClient_ == 0) {
    // The proxy's own connection: only errors are of interest.
    if (p[0] == kErrorType) {
      log("the server reported error " + std::to_string(p[1]) + " on the proxy's connection (request " +
          std::to_string(p[10]) + "." + std::to_string(order_.get16(p + 8)) + ")");
    }
    return;
  }
  Client* c = findClient(currentClient_);
  if (!c) return;
  if (c->state == State::WaitSetup) {
    Bytes answer;
    std::string error;
    if (!SynthesizeClientSetup(connBlock_, order_, p, length, c->order, &answer, &error)) {
      log("client " + std::to_string(c->id) + ": " + error);
      closeClientSocket(*c);
      c->socketGone = true;
      c->state = State::Running;
      sendCloseClient(*c);
      return;
    }
    if (c->fd >= 0) c->out.insert(c->out.end(), answer.begin(), answer.end());
    if (p[0] != 1) {
      // Refused: the server drops the client; its answer goes out first.
      c->closeAfterWrite = true;
      c->state = State::Running;
      c->closeSent = true;
      return;
    }
    c->state = State::Running;
    if (c->socketGone) {
      sendCloseClient(*c);
      return;
    }
    processClientInput(*c);
    return;
  }
  const uint8_t type = p[0];
  if (c->fd < 0) {
    // A client gone from its socket: its output goes nowhere, but a service
    // may still need the answers it watches for (a value's tag, say).
    if ((type == kReplyType || type == kErrorType) && !c->watches.empty() &&
        static_cast<uint16_t>(c->watches.front().sequence) == c->order.get16(p + 2)) {
      const auto answer = std::move(c->watches.front().answer);
      c->watches.pop_front();
      answer(*c, p, length);
      c->out.clear();
    }
    return;
  }
  if (type == kReplyType || type == kErrorType) {
    const uint16_t seq = c->order.get16(p + 2);
    if (!c->watches.empty() && static_cast<uint16_t>(c->watches.front().sequence) == seq) {
      const auto answer = std::move(c->watches.front().answer);
      c->watches.pop_front();
      answer(*c, p, length);
    } else {
      deliverAnswer(*c, p, length);
    }
  } else if (type == kMotionNotify && length == 32) {
    motion_.store(p, c->order);
    std::array<uint8_t, 32> event;
    std::copy(p, p + 32, event.begin());
    deliverMotion(event);
    return;
  } else if (type >= 2 && type <= 34) {
    const auto event = UnsquishEvent(p, length);
    c->out.insert(c->out.end(), event.begin(), event.end());
  } else {
    c->out.insert(c->out.end(), p, p + length);
  }
  if (c->out.size() > kClientOutputCap) {
    log("client " + std::to_string(c->id) + " does not read its output; dropped");
    clientGone(*c);
  }
}

void Proxy::deliverAnswer(Client& c, const uint8_t* p, size_t length) {
  const size_t at = c.out.size();
  c.out.insert(c.out.end(), p, p + length);
  // A reply's length comes in the proxy connection's order.
  if (p[0] == kReplyType && !(c.order == order_)) Swap32At(&c.out[at + 4]);
  if (p[0] == kErrorType && length >= 32) gfxRewriteError(c, &c.out[at]);
  if (p[0] == kErrorType && length >= 32) imageRewriteError(c, &c.out[at]);
}

bool Proxy::flushServer() {
  if (!serverPlainOut_.empty()) {
    if (compressed_) {
      if (!zwriter_.write(serverPlainOut_.data(), serverPlainOut_.size(), &serverOut_)) {
        log("stream compression failed");
        return false;
      }
    } else {
      serverOut_.insert(serverOut_.end(), serverPlainOut_.begin(), serverPlainOut_.end());
    }
    serverPlainOut_.clear();
  }
  while (!serverOut_.empty()) {
    const ssize_t w = ::write(serverFd_, serverOut_.data(), serverOut_.size());
    if (w < 0) {
      if (errno == EAGAIN || errno == EINTR) return true;
      log(std::string("writing to the server: ") + std::strerror(errno));
      return false;
    }
    wire_.toServer += static_cast<uint64_t>(w);
    serverOut_.erase(serverOut_.begin(), serverOut_.begin() + w);
  }
  return true;
}

// ---- The loop ----------------------------------------------------------------

namespace {

// Holds the stop signals back while the loop works, so that one that comes
// after the loop has looked at the stop flag waits for the poll (which takes
// it and returns) instead of being spent before it and leaving the poll
// asleep for good.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, &before_);
    whilePolling_ = before_;
    sigdelset(&whilePolling_, SIGTERM);
    sigdelset(&whilePolling_, SIGINT);
  }
  ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

  const sigset_t* whilePolling() const { return &whilePolling_; }

 private:
  sigset_t before_;
  sigset_t whilePolling_;
};

}  // namespace

int Proxy::run() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  const StopSignalsHeld held;
  // Bytes that came with the StartProxy reply.
  if (!parseServerInput()) return 1;
  std::vector<pollfd> fds;
  std::vector<uint32_t> ids;
  while (!gStop) {
    if (!flushServer()) return 1;
    for (auto& [id, c] : clients_) {
      if (c->fd >= 0 && c->writable() > 0) writeClient(*c);
    }
    fds.clear();
    ids.clear();
    fds.push_back({serverFd_, static_cast<short>(POLLIN | (serverOut_.empty() ? 0 : POLLOUT)), 0});
    ids.push_back(0);
    if (listenFd_ >= 0) {
      fds.push_back({listenFd_, POLLIN, 0});
      ids.push_back(0);
    }
    const bool backlog = serverOut_.size() > kServerBacklog;
    for (auto& [id, c] : clients_) {
      if (c->fd < 0) continue;
      short events = c->writable() > 0 ? POLLOUT : 0;
      // During a server grab only the grabbing client is read; the others
      // wait in their sockets. A client still waiting for its set-up sends
      // nothing worth reading early, but its close must be seen.
      const bool mayRead = !grabbed_ || static_cast<int64_t>(id) == grabHolder_ || c->state == State::Prefix;
      if (mayRead && !backlog) events |= POLLIN;
      fds.push_back({c->fd, events, 0});
      ids.push_back(id);
    }
    const int n = ::ppoll(fds.data(), fds.size(), nullptr, held.whilePolling());
    if (n < 0) {
      if (errno == EINTR) continue;
      log(std::string("poll: ") + std::strerror(errno));
      return 1;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!readServer()) return 0;
    }
    size_t k = 1;
    if (listenFd_ >= 0) {
      if (fds[k].revents & POLLIN) acceptClient();
      ++k;
    }
    for (; k < fds.size(); ++k) {
      Client* c = findClient(ids[k]);
      if (!c || c->fd != fds[k].fd) continue;
      if (fds[k].revents & POLLOUT) writeClient(*c);
      c = findClient(ids[k]);
      if (!c || c->fd != fds[k].fd) continue;
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) readClient(*c);
    }
  }
  propsStopping();
  closeServerSide();
  return 0;
}

// The proxy closes only its sending side and reads on until the server
// closes: the server then meets the end after every request the proxy sent
// (the values it owed among them), and its answers to them find the proxy
// still there. A server that does not close within the bound is left.
void Proxy::closeServerSide() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto left = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, ms.count()));
  };
  while (!serverOut_.empty() || !serverPlainOut_.empty()) {
    if (!flushServer() || left() == 0) return;
    if (serverOut_.empty()) break;
    pollfd p{serverFd_, POLLOUT, 0};
    ::poll(&p, 1, left());
  }
  if (::shutdown(serverFd_, SHUT_WR) != 0) return;
  uint8_t discard[4096];
  while (left() > 0) {
    pollfd p{serverFd_, POLLIN, 0};
    const int n = ::poll(&p, 1, left());
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) continue;
    const ssize_t r = ::read(serverFd_, discard, sizeof discard);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
  }
}

}  // namespace lbxproxy
