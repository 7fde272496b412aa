// A raw LBX proxy for tests: a raw client that turns its connection into a
// proxy connection with StartProxy, brings clients in behind it with
// NewClient, sends their requests after Switch, and takes the server's
// multiplexed output apart again (switch events, set-up prefixes, replies,
// errors and events of each client, the proxy's own LBX events). With
// XC-ZLIB negotiated it frames and compresses both directions itself, with
// zlib directly.
//
//   hwtest::LbxRawProxy proxy(hwtest::ByteOrder::MSBFirst);
//   ASSERT_TRUE(proxy.connect(server));
//   ASSERT_TRUE(proxy.startProxy(hwtest::LbxOptionList(hwtest::LbxPlainOutputOptions())).isReply());
//   proxy.newClient(1, hwtest::ByteOrder::MSBFirst);
//   hwtest::LbxUnit setup = proxy.setupOf(1);
//   proxy.sendFor(1, proxy.requestFor(1, 43));   // GetInputFocus
//   hwtest::LbxUnit reply = proxy.replyFor(1, proxy.sequenceOf(1));
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {

// The delta-coded event (its subtype), which the raw proxy takes apart;
// the protocol header names the other subtypes it reads.
inline constexpr uint8_t kLbxDeltaEvent = 2;

// An option list for StartProxy: the count, then each option (code, length
// of the whole option, data).
struct LbxOption {
  uint8_t code;
  std::vector<uint8_t> data;
};
inline std::vector<uint8_t> LbxOptionList(const std::vector<LbxOption>& options) {
  std::vector<uint8_t> list{static_cast<uint8_t>(options.size())};
  for (const LbxOption& o : options) {
    list.push_back(o.code);
    list.push_back(static_cast<uint8_t>(o.data.size() + 2));
    list.insert(list.end(), o.data.begin(), o.data.end());
  }
  return list;
}
// The stream-compression option proposing XC-ZLIB at a level.
inline LbxOption LbxZlibOption(uint8_t level = 6) {
  const std::string name = "XC-ZLIB";
  std::vector<uint8_t> data{1, static_cast<uint8_t>(name.size())};
  data.insert(data.end(), name.begin(), name.end());
  data.insert(data.end(), {3, 1, level});  // parameter block: its length, version 1, level
  return LbxOption{2, data};
}
// A delta-cache option (0 for requests from the proxy, 1 for the server's
// output) asking for `entries` entries of `units` 4-byte units.
inline LbxOption LbxDeltaOption(uint8_t code, uint8_t entries, uint8_t units) {
  return LbxOption{code, {0, 255, entries, 0, 255, units}};
}
// Squishing off: events arrive at their full 32 bytes.
inline LbxOption LbxNoSquishOption() { return LbxOption{5, {0}}; }
// The options under which the server's output reaches the proxy as its
// clients would see it (no squished events, no delta events), which is what
// this raw proxy reads.
inline std::vector<LbxOption> LbxPlainOutputOptions() { return {LbxNoSquishOption(), LbxDeltaOption(1, 0, 0)}; }

// One piece of the multiplexed output.
struct LbxUnit {
  enum Kind { None, Switch, LbxEvent, Setup, Packet } kind = None;
  ReadStatus status = ReadStatus::Timeout;
  uint32_t client = 0;                    // whose output it is: the id the last switch event named
  ByteOrder order = ByteOrder::LSBFirst;  // of its multi-byte fields
  std::vector<uint8_t> bytes;

  bool ok() const { return status == ReadStatus::Ok; }
  WireReader reader() const { return WireReader(order, bytes.data(), bytes.size()); }
  uint8_t card8(size_t at) const { return reader().card8(at); }
  uint16_t card16(size_t at) const { return reader().card16(at); }
  uint32_t card32(size_t at) const { return reader().card32(at); }
  bool isReply() const { return kind == Packet && card8(0) == 1; }
  bool isError() const { return kind == Packet && card8(0) == 0; }
  uint8_t lbxSubtype() const { return card8(1); }
};

class LbxRawProxy {
 public:
  explicit LbxRawProxy(ByteOrder order = ByteOrder::LSBFirst) : c_(order) {}
  ~LbxRawProxy() {
    if (zOut_) deflateEnd(&deflater_);
    if (zIn_) inflateEnd(&inflater_);
  }
  LbxRawProxy(const LbxRawProxy&) = delete;
  LbxRawProxy& operator=(const LbxRawProxy&) = delete;

  RawClient& raw() { return c_; }
  ByteOrder order() const { return c_.order(); }
  uint8_t major() const { return major_; }
  uint8_t firstEvent() const { return firstEvent_; }
  uint8_t firstError() const { return firstError_; }

  // Connects as an ordinary client and looks the extension up.
  bool connect(const ServerHarness& server) {
    if (!c_.connectDisplay(server.display()) || !c_.handshake(&setup_)) return false;
    const Request query = c_.request(X_QueryExtension).put16(3).put16(0).putString("LBX").pad();
    Packet ext = c_.readReplyOrError(static_cast<uint16_t>(c_.send(query)));
    if (!ext.isReply() || !ext.card8(8)) return false;
    major_ = ext.card8(9);
    firstEvent_ = ext.card8(10);
    firstError_ = ext.card8(11);
    return true;
  }
  const SetupInfo& setup() const { return setup_; }

  // StartProxy with the option list (none at all when null): the reply or
  // error, read while the connection is still ordinary. With XC-ZLIB
  // accepted, the proxy's own side of the stream starts now.
  Packet startProxy(const std::vector<uint8_t>* options, bool zlib = false) {
    Request r = c_.request(major_, X_LbxStartProxy);
    if (options) r.putBytes(options->data(), options->size()).pad();
    Packet p = c_.readReplyOrError(static_cast<uint16_t>(c_.send(r)));
    if (p.isReply()) {
      named_ = 0;
      switchedOnce_ = true;
      clients_[0] = ClientState{c_.order(), true, c_.sequence()};
      if (zlib) StartZlib();
    }
    return p;
  }
  Packet startProxy(const std::vector<uint8_t>& options, bool zlib = false) { return startProxy(&options, zlib); }

  // ---- Requests after StartProxy -------------------------------------------
  // An LBX request in the proxy's order (its length filled in).
  std::vector<uint8_t> lbxRequest(uint8_t minor, const std::vector<uint32_t>& words = {}) const {
    Request r(c_.order(), major_, minor);
    for (uint32_t w : words) r.put32(w);
    return r.encode();
  }
  Request lbxBuilder(uint8_t minor) const { return Request(c_.order(), major_, minor); }

  // Raw bytes on the proxy's connection (framed when the stream is on).
  bool sendBytes(const std::vector<uint8_t>& bytes) {
    if (!zOut_) return c_.sendRaw(bytes);
    std::vector<uint8_t> framed;
    for (size_t at = 0; at < bytes.size(); at += 270) {
      const size_t n = std::min<size_t>(270, bytes.size() - at);
      uint8_t out[1024];
      deflater_.next_in = const_cast<uint8_t*>(bytes.data() + at);
      deflater_.avail_in = static_cast<uInt>(n);
      deflater_.next_out = out;
      deflater_.avail_out = sizeof out;
      if (deflate(&deflater_, Z_PARTIAL_FLUSH) != Z_OK) return false;
      const size_t produced = sizeof out - deflater_.avail_out;
      framed.push_back(static_cast<uint8_t>(0x80 | (produced >> 8)));
      framed.push_back(static_cast<uint8_t>(produced & 0xFF));
      framed.insert(framed.end(), out, out + produced);
    }
    return c_.sendRaw(framed);
  }

  // A request the proxy makes on its own connection (switching to it first).
  // Counted requests step the proxy's own sequence number.
  void sendOwn(const std::vector<uint8_t>& bytes, bool counted = true) {
    switchTo(0);
    sendBytes(bytes);
    if (counted) clients_[0].sequence++;
  }

  void switchTo(uint32_t id) {
    if (named_ == id && switchedOnce_) return;
    sendBytes(lbxRequest(X_LbxSwitch, {id}));
    named_ = id;
    switchedOnce_ = true;
  }

  // NewClient with a core connection prefix of the client's byte order.
  void newClient(uint32_t id, ByteOrder clientOrder, uint16_t major = 11, uint16_t minor = 0) {
    Request r = lbxBuilder(X_LbxNewClient);
    r.put32(id);
    std::vector<uint8_t> prefix = EncodeConnectionPrefix(clientOrder, {}, {}, major, minor);
    r.putBytes(prefix.data(), prefix.size());
    sendOwn(r.encode());
    clients_[id] = ClientState{clientOrder, false, 0};
  }

  // A core request of the client, in its byte order.
  Request requestFor(uint32_t id, uint8_t opcode, uint8_t data = 0) {
    return Request(clients_[id].order, opcode, data);
  }
  // Sends a client's request: after a switch to it, with its length in the
  // proxy's order. Returns its sequence number.
  uint16_t sendFor(uint32_t id, const Request& r, bool counted = true) { return sendFor(id, r.encode(), counted); }
  uint16_t sendFor(uint32_t id, std::vector<uint8_t> bytes, bool counted = true) {
    switchTo(id);
    if (clients_[id].order != c_.order() && bytes.size() >= 4) std::swap(bytes[2], bytes[3]);
    sendBytes(bytes);
    if (counted) clients_[id].sequence++;
    return static_cast<uint16_t>(clients_[id].sequence);
  }
  uint16_t sequenceOf(uint32_t id) { return static_cast<uint16_t>(clients_[id].sequence); }
  void setSequence(uint32_t id, uint32_t sequence) { clients_[id].sequence = sequence; }

  // ---- The multiplexed output -----------------------------------------------
  // The next piece of output (status Timeout when none came in time).
  LbxUnit next(int timeoutMs = kDefaultTimeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    LbxUnit u;
    ReadStatus st = Fill(1, deadline);
    if (st != ReadStatus::Ok) {
      u.status = st;
      return u;
    }
    size_t size = 32;
    u.client = current_;
    u.order = c_.order();
    ClientState& cs = clients_[current_];
    if (in_[0] == firstEvent_) {
      if ((st = Fill(2, deadline)) != ReadStatus::Ok) return Failed(st);
      const uint8_t subtype = in_[1];
      u.kind = subtype == LbxSwitchEvent ? LbxUnit::Switch : LbxUnit::LbxEvent;
      if (subtype == LbxSwitchEvent || subtype == LbxMotionDeltaEvent) {
        size = 8;
      } else if (subtype == kLbxDeltaEvent) {
        if ((st = Fill(4, deadline)) != ReadStatus::Ok) return Failed(st);
        size = 4u * WireReader(c_.order(), in_.data(), 4).card16(2);
      }
    } else if (in_[0] == static_cast<uint8_t>(firstEvent_ + 1)) {
      u.kind = LbxUnit::LbxEvent;
      size = 4;
    } else if (!cs.running) {
      u.kind = LbxUnit::Setup;
      u.order = cs.order;
      if ((st = Fill(8, deadline)) != ReadStatus::Ok) return Failed(st);
      if (in_[0] == 1) {
        // The length is in the proxy's order.
        const uint16_t length = WireReader(c_.order(), in_.data(), 8).card16(6);
        size = 12 + 4 * size_t{length > 0 ? length - 1u : 0u};
      } else {
        size = 8 + 4 * size_t{WireReader(cs.order, in_.data(), 8).card16(6)};
      }
    } else {
      u.kind = LbxUnit::Packet;
      u.order = cs.order;
      if (in_[0] == 1) {
        if ((st = Fill(8, deadline)) != ReadStatus::Ok) return Failed(st);
        size = 32 + 4 * size_t{WireReader(cs.order, in_.data(), 8).card32(4)};
      }
    }
    if ((st = Fill(size, deadline)) != ReadStatus::Ok) return Failed(st);
    u.bytes.assign(in_.begin(), in_.begin() + static_cast<long>(size));
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(size));
    u.status = ReadStatus::Ok;
    if (u.kind == LbxUnit::Switch) current_ = u.card32(4);
    if (u.kind == LbxUnit::Setup) cs.running = true;
    history_.push_back(u);
    return u;
  }

  // The first piece that matches, of those passed over by earlier waits
  // and then of new ones. The clients' output comes in no fixed order
  // between clients, so pieces that do not match are kept for later waits
  // (and copied to *seen when given).
  LbxUnit waitFor(const std::function<bool(const LbxUnit&)>& match, int timeoutMs = kDefaultTimeoutMs,
                  std::vector<LbxUnit>* seen = nullptr) {
    for (auto it = passed_.begin(); it != passed_.end(); ++it) {
      if (match(*it)) {
        LbxUnit u = *it;
        passed_.erase(it);
        return u;
      }
    }
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      const int64_t left = deadline - NowMs();
      LbxUnit u = next(static_cast<int>(left > 0 ? left : 0));
      if (!u.ok() || match(u)) return u;
      passed_.push_back(u);
      if (seen) seen->push_back(u);
    }
  }
  // Every piece read so far, in the order of the stream.
  const std::vector<LbxUnit>& history() const { return history_; }

  // Forgets the pieces passed over so far.
  void dropPassed() { passed_.clear(); }
  LbxUnit setupOf(uint32_t id, std::vector<LbxUnit>* seen = nullptr) {
    return waitFor([id](const LbxUnit& u) { return u.kind == LbxUnit::Setup && u.client == id; }, kDefaultTimeoutMs,
                   seen);
  }
  // The reply or error of a client's request.
  LbxUnit replyFor(uint32_t id, uint16_t sequence, std::vector<LbxUnit>* seen = nullptr) {
    return waitFor(
        [id, sequence](const LbxUnit& u) {
          return u.kind == LbxUnit::Packet && u.client == id && u.card8(0) <= 1 && u.card16(2) == sequence;
        },
        kDefaultTimeoutMs, seen);
  }
  LbxUnit lbxEvent(uint8_t subtype, std::vector<LbxUnit>* seen = nullptr, int timeoutMs = kDefaultTimeoutMs) {
    return waitFor([subtype](const LbxUnit& u) { return u.kind == LbxUnit::LbxEvent && u.lbxSubtype() == subtype; },
                   timeoutMs, seen);
  }

  // A round trip on the proxy's own connection (a core GetInputFocus of
  // the proxy): its reply, the pieces before it kept.
  LbxUnit ownRoundTrip(std::vector<LbxUnit>* seen = nullptr) {
    sendOwn(Request(c_.order(), X_GetInputFocus).encode());
    return replyFor(0, sequenceOf(0), seen);
  }

  // True when the server closes the proxy's connection in time.
  bool waitForClose(int timeoutMs = kDefaultTimeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      ReadStatus st = Fill(in_.size() + 1, deadline);
      if (st == ReadStatus::Closed) return true;
      if (st != ReadStatus::Ok) return false;
      in_.clear();
    }
  }

 private:
  struct ClientState {
    ByteOrder order = ByteOrder::LSBFirst;
    bool running = false;
    uint32_t sequence = 0;
  };

  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  LbxUnit Failed(ReadStatus st) {
    LbxUnit u;
    u.status = st;
    return u;
  }

  void StartZlib() {
    deflater_ = z_stream{};
    inflater_ = z_stream{};
    zOut_ = deflateInit(&deflater_, 6) == Z_OK;
    zIn_ = inflateInit(&inflater_) == Z_OK;
  }

  // Reads until in_ holds `size` plain bytes.
  ReadStatus Fill(size_t size, int64_t deadline) {
    while (in_.size() < size) {
      if (zIn_ && DecodePackets()) continue;
      const int64_t left = deadline - NowMs();
      if (left <= 0) return ReadStatus::Timeout;
      pollfd pfd{c_.fd(), POLLIN, 0};
      const int r = poll(&pfd, 1, static_cast<int>(left));
      if (r < 0) return ReadStatus::Error;
      if (r == 0) return ReadStatus::Timeout;
      uint8_t buf[8192];
      const ssize_t n = ::read(c_.fd(), buf, sizeof buf);
      if (n == 0) return ReadStatus::Closed;
      if (n < 0) return errno == EAGAIN || errno == EINTR ? ReadStatus::Timeout : ReadStatus::Error;
      if (zIn_)
        raw_.insert(raw_.end(), buf, buf + n);
      else
        in_.insert(in_.end(), buf, buf + n);
    }
    return ReadStatus::Ok;
  }

  // Whole packets of the server's stream into plain bytes; false when no
  // whole packet is held.
  bool DecodePackets() {
    bool any = false;
    while (raw_.size() >= 2) {
      const size_t length = ((raw_[0] & 0x0F) << 8) | raw_[1];
      if (raw_.size() < 2 + length) break;
      if (raw_[0] & 0x80) {
        inflater_.next_in = raw_.data() + 2;
        inflater_.avail_in = static_cast<uInt>(length);
        uint8_t out[16384];
        do {
          inflater_.next_out = out;
          inflater_.avail_out = sizeof out;
          const int rc = inflate(&inflater_, Z_SYNC_FLUSH);
          if (rc != Z_OK && rc != Z_BUF_ERROR) {
            ADD_FAILURE() << "the server's stream does not inflate: " << rc;
            raw_.clear();
            return false;
          }
          in_.insert(in_.end(), out, out + (sizeof out - inflater_.avail_out));
        } while (inflater_.avail_in > 0 || inflater_.avail_out == 0);
      } else {
        in_.insert(in_.end(), raw_.begin() + 2, raw_.begin() + 2 + static_cast<long>(length));
      }
      raw_.erase(raw_.begin(), raw_.begin() + 2 + static_cast<long>(length));
      any = true;
    }
    return any;
  }

  RawClient c_;
  SetupInfo setup_;
  uint8_t major_ = 0, firstEvent_ = 0, firstError_ = 0;
  std::map<uint32_t, ClientState> clients_;
  uint32_t current_ = 0;  // the id the last switch event named
  uint32_t named_ = 0;    // the id the last Switch request named
  bool switchedOnce_ = false;
  std::vector<LbxUnit> passed_;  // read, not yet matched by a wait
  std::vector<LbxUnit> history_;
  std::vector<uint8_t> in_;      // plain bytes from the server
  std::vector<uint8_t> raw_;     // framed bytes, with the stream on
  z_stream deflater_{}, inflater_{};
  bool zOut_ = false, zIn_ = false;
};

}  // namespace hwtest
