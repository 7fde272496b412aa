// DEC-XTRAP on the wire, with trap clients of either byte order: versions
// and protocols, configuration and state, other clients' core requests and
// the devices' events mailed in 24-byte pieces, the command-key gate,
// injected input, statistics, and every trap taken out again by Reset,
// StopTrap and disconnection.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

enum Minor : uint8_t {
  Reset,
  GetAvailable,
  Config,
  StartTrap,
  StopTrap,
  GetCurrent,
  GetStatistics,
  SimulateXEvent,
  GetVersion,
  GetLastInpTime
};

// Configuration flags.
enum Flag : int {
  Timestamp = 0,
  Cmd = 1,
  CmdKeyMod = 2,
  Requests = 3,
  Events = 4,
  MaxPacket = 5,
  Statistics = 7,
  WinXY = 8,
  GrabServer = 14
};

constexpr int kBadStatistics = 4, kBadScreen = 7;

// Plain digit keys of the server's keymap (no modifiers).
constexpr uint8_t kCmdKey = 10, kKeyA = 11, kKeyB = 12;

struct ConfigSpec {
  std::vector<int> valid;
  std::vector<int> data;
  std::vector<int> requests;  // major opcodes
  std::vector<int> events;    // event types
  uint16_t maxPacket = 0;
  uint8_t cmdKey = 0;
};

void SetBits(uint8_t* bytes, const std::vector<int>& bits) {
  for (int n : bits) bytes[n / 8] |= static_cast<uint8_t>(1 << (n % 8));
}

bool BitOf(const Packet& p, size_t offset, int n) { return (p.card8(offset + n / 8) >> (n % 8)) & 1; }

// One mailed datum, put together from its pieces.
struct Datum {
  uint32_t count = 0, timestamp = 0;
  uint8_t type = 0, screen = 0;
  int16_t x = 0, y = 0;
  uint16_t client = 0;
  std::vector<uint8_t> bytes;  // all the pieces' data, header included
  std::vector<uint8_t> body() const { return {bytes.begin() + 16, bytes.end()}; }
};

// A key, button or motion as a device gives it.
struct Input {
  uint8_t type, detail;
  int16_t x = 0, y = 0;
};

class XTrapWire : public RawWireSuite {
 protected:
  XTrapWire() : RawWireSuite("DEC-XTRAP") {}

  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    const ExtensionCodes xtest = Extension("XTEST");
    ASSERT_TRUE(xtest.present());
    xtestMajor_ = xtest.major;
  }

  // A client of the server's own byte order, whose requests can be trapped.
  std::unique_ptr<RawClient> Native() {
    auto client = std::make_unique<RawClient>(ByteOrder::LSBFirst);
    if (!client->connectDisplay(server_->display()) || !client->handshake()) return nullptr;
    return client;
  }

  Request Trap(RawClient& t, uint8_t minor) const { return t.request(ext_.major, minor).put32(0); }

  Request ConfigRequest(RawClient& t, const ConfigSpec& spec) const {
    uint8_t valid[4] = {}, data[4] = {}, requests[32] = {}, events[4] = {};
    SetBits(valid, spec.valid);
    SetBits(data, spec.data);
    SetBits(requests, spec.requests);
    SetBits(events, spec.events);
    Request r = t.request(ext_.major, Config);
    r.putBytes(valid, 4).putBytes(data, 4).putBytes(requests, 32).putBytes(events, 4);
    return r.put16(spec.maxPacket).put8(spec.cmdKey).put8(0);
  }

  int Configure(RawClient& t, const ConfigSpec& spec) { return ErrorOn(t, ConfigRequest(t, spec).encode()); }

  // Traps the opcodes (and event types) and starts trapping.
  void StartTrapping(RawClient& t, std::vector<int> requests, std::vector<int> events = {},
                     std::vector<int> moreFlags = {}) {
    ConfigSpec spec;
    spec.valid = {Requests, Events};
    spec.data = {Requests, Events};
    spec.requests = std::move(requests);
    spec.events = std::move(events);
    for (int f : moreFlags) {
      spec.valid.push_back(f);
      spec.data.push_back(f);
    }
    ASSERT_EQ(Configure(t, spec), Success);
    ASSERT_EQ(ErrorOn(t, Trap(t, StartTrap).encode()), Success);
  }

  // The data mailed to the trap client so far: a round trip of its own, the
  // data events before the reply put together. Every piece carries the
  // index and the flag of its place and the sequence number `sequence` when
  // given.
  std::vector<Datum> Mail(RawClient& t, int sequence = -1) {
    std::vector<Packet> packets;
    const int seq = t.send(Trap(t, GetLastInpTime));
    Packet reply = t.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &packets);
    EXPECT_TRUE(reply.isReply());
    std::vector<Datum> data;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> pieces;  // the flags of the datum's pieces so far
    for (const Packet& p : packets) {
      if (p.eventCode() != ext_.firstEvent) {
        events_.push_back(p);  // for Received()
        continue;
      }
      EXPECT_EQ(p.card32(4), pieces.size()) << "piece index";
      if (sequence >= 0) {
        EXPECT_EQ(p.sequence(), static_cast<uint16_t>(sequence));
      }
      pieces.push_back(p.data1());
      bytes.insert(bytes.end(), p.bytes.begin() + 8, p.bytes.end());
      const WireReader r(t.order(), bytes.data(), bytes.size());
      const uint32_t count = r.card32(0);
      if (bytes.size() < std::max<size_t>(count, 48)) continue;
      // First, continued..., last.
      std::vector<uint8_t> flags(pieces.size(), 1);
      flags.front() = 0;
      if (flags.size() > 1) flags.back() = 2;
      EXPECT_EQ(pieces, flags);
      Datum d;
      d.count = count;
      d.timestamp = r.card32(4);
      d.type = r.card8(8);
      d.screen = r.card8(9);
      d.x = static_cast<int16_t>(r.card16(10));
      d.y = static_cast<int16_t>(r.card16(12));
      d.client = r.card16(14);
      d.bytes = bytes;
      data.push_back(std::move(d));
      bytes.clear();
      pieces.clear();
    }
    EXPECT_TRUE(bytes.empty()) << "a datum was cut short";
    return data;
  }

  // A round trip: the client's requests before it have been run.
  void Sync(RawClient& client) {
    const int seq = client.send(client.request(X_GetInputFocus));
    EXPECT_TRUE(client.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_).isReply());
  }

  // A trap client that owns a window, so that KillClient can end it at a
  // known point.
  std::unique_ptr<RawClient> ConnectTrap(uint32_t* base) {
    SetupInfo setup;
    auto t = Connect(&setup);
    if (!t) return nullptr;
    *base = setup.ridBase;
    Request r = t->request(X_CreateWindow, 0).put32(setup.ridBase).put32(root_).put16(0).put16(0).put16(1).put16(1);
    r.put16(0).put16(InputOutput).put32(0).put32(0);
    EXPECT_EQ(ErrorOn(*t, r.encode()), Success);
    return t;
  }
  void Kill(std::unique_ptr<RawClient>& t, uint32_t base) {
    EXPECT_EQ(ErrorOf(c().request(X_KillClient).put32(base)), Success);
    t.reset();
  }

  // XTEST input from a client of the server's order.
  void Inject(RawClient& injector, const std::vector<Input>& inputs) {
    for (const Input& in : inputs) {
      Request r = injector.request(xtestMajor_, 2);
      r.put8(in.type).put8(in.detail).put16(0).put32(0).put32(0).putBytes(std::vector<uint8_t>(8).data(), 8);
      r.put16(static_cast<uint16_t>(in.x)).put16(static_cast<uint16_t>(in.y)).putBytes(std::vector<uint8_t>(8).data(), 8);
      injector.send(r);
    }
    Sync(injector);
  }

  // A mapped window with the keyboard focus and the pointer on it, which
  // selects key and button events.
  uint32_t FocusWindow() {
    const uint32_t w = NewId();
    Request r = c().request(X_CreateWindow, 0).put32(w).put32(root_).put16(0).put16(0).put16(200).put16(200);
    r.put16(0).put16(InputOutput).put32(0).put32(CWEventMask).put32(KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    EXPECT_EQ(ErrorOf(r), Success);
    EXPECT_EQ(ErrorOf(c().request(X_MapWindow).put32(w)), Success);
    EXPECT_EQ(ErrorOf(c().request(X_SetInputFocus, 1).put32(w).put32(0)), Success);
    return w;
  }

  // The key and button events the test client received, in order.
  std::vector<Input> Received() {
    std::vector<Packet> packets;
    const int seq = c().send(c().request(X_GetInputFocus));
    c().readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &packets);
    packets.insert(packets.begin(), events_.begin(), events_.end());
    events_.clear();
    std::vector<Input> got;
    for (const Packet& p : packets)
      if (p.eventCode() >= KeyPress && p.eventCode() <= ButtonRelease) got.push_back({p.eventCode(), p.data1()});
    return got;
  }

  uint8_t xtestMajor_ = 0;
};

bool operator==(const Input& a, const Input& b) { return a.type == b.type && a.detail == b.detail; }
std::ostream& operator<<(std::ostream& os, const Input& in) {
  return os << "{" << int{in.type} << "," << int{in.detail} << "}";
}

std::vector<Input> Tap(uint8_t key) { return {{KeyPress, key}, {KeyRelease, key}}; }
std::vector<Input> Join(std::initializer_list<std::vector<Input>> parts) {
  std::vector<Input> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The versions and protocol grants; the flags and the protocol are sent in
// the server's byte order to every client.
TEST_P(XTrapWire, AvailableAndVersion) {
  Packet avail = Ask(c().request(ext_.major, GetAvailable).put16(32).put16(0));
  ASSERT_TRUE(avail.isReply());
  ASSERT_EQ(avail.bytes.size(), 48u);
  EXPECT_EQ(avail.data1(), GetAvailable);
  EXPECT_EQ(avail.replyLength(), 4u);
  EXPECT_EQ(avail.card32(8), 0u);
  EXPECT_EQ(avail.card16(12), 3);
  EXPECT_EQ(avail.card16(14), 4);
  EXPECT_EQ(avail.card16(16), 0);
  EXPECT_EQ(avail.card16(18), 0xffff);
  EXPECT_EQ(std::vector<uint8_t>(avail.bytes.begin() + 20, avail.bytes.begin() + 24),
            (std::vector<uint8_t>{0xbf, 0x41, 0, 0}));
  EXPECT_EQ(avail.card32(24), ext_.major);
  EXPECT_EQ(avail.card32(28), ext_.firstEvent);
  EXPECT_EQ(WireReader(ByteOrder::LSBFirst, avail.bytes.data(), avail.bytes.size()).card16(42), 32);

  struct Grant {
    uint16_t asked, granted;
  };
  for (const Grant g : {Grant{31, 31}, Grant{32, 32}, Grant{33, 31}, Grant{0, 31}}) {
    Packet vers = Ask(c().request(ext_.major, GetVersion).put16(g.asked).put16(0));
    ASSERT_TRUE(vers.isReply());
    EXPECT_EQ(vers.data1(), GetVersion);
    EXPECT_EQ(vers.replyLength(), 0u);
    EXPECT_EQ(vers.card16(8), 3);
    EXPECT_EQ(vers.card16(10), 4);
    EXPECT_EQ(vers.card16(12), 0);
    EXPECT_EQ(WireReader(ByteOrder::LSBFirst, vers.bytes.data(), vers.bytes.size()).card16(14), g.granted)
        << g.asked;
  }
}

// Protocol 32 sends the 64-byte state and the 1088-byte counters, protocol
// 31 a 284-byte state and the counters right after the header.
TEST_P(XTrapWire, ProtocolLayouts) {
  ConfigSpec stats;
  stats.valid = stats.data = {Statistics, Requests};
  stats.requests = {X_NoOperation};
  ASSERT_EQ(Configure(c(), stats), Success);
  auto n = Native();
  ASSERT_NE(n, nullptr);
  for (int i = 0; i < 5; i++) n->send(n->request(X_NoOperation));
  Sync(*n);

  struct Layout {
    uint16_t protocol;
    size_t current, statistics, counters;
  };
  for (const Layout l : {Layout{32, 64, 1088, 32}, Layout{31, 284, 1060, 8}}) {
    ASSERT_TRUE(Ask(c().request(ext_.major, GetVersion).put16(l.protocol).put16(0)).isReply());
    Packet cur = Ask(Trap(c(), GetCurrent));
    ASSERT_TRUE(cur.isReply());
    EXPECT_EQ(cur.bytes.size(), l.current);
    EXPECT_EQ(cur.data1(), GetCurrent);
    Packet st = Ask(Trap(c(), GetStatistics));
    ASSERT_TRUE(st.isReply());
    EXPECT_EQ(st.bytes.size(), l.statistics);
    EXPECT_EQ(st.data1(), GetStatistics);
    EXPECT_EQ(st.card32(l.counters + 4 * X_NoOperation), 5u) << l.protocol;
  }
}

// A trapped request of another client arrives whole, in the trap client's
// byte order, in pieces flagged first, continued and last.
TEST_P(XTrapWire, TrappedRequestIsMailedInPieces) {
  StartTrapping(c(), {X_PolyLine, X_ChangeProperty});
  auto n = Native();
  ASSERT_NE(n, nullptr);
  auto polyLine = [](ByteOrder order) {
    Request r(order, X_PolyLine, 1);
    r.put32(0x00400001).put32(0x00400002);
    for (int v : {0, 0, 10, 10, 20, -3, 7, 8, 100, 200, 1, 2, 3, 4, 5, 6, 7, 8, 9, -10}) r.put16(static_cast<uint16_t>(v));
    return r;
  };
  Request property(ByteOrder::LSBFirst, X_ChangeProperty);
  property.put32(root_).put32(39).put32(19).put8(16).put8(0).put16(0).put32(3);
  property.put16(0x0102).put16(0x0304).put16(0x0506).pad();
  n->send(polyLine(ByteOrder::LSBFirst));
  n->send(property);
  Sync(*n);
  const int lastOwn = static_cast<int>(c().sequence());

  std::vector<Datum> data = Mail(c(), lastOwn);
  ASSERT_EQ(data.size(), 2u);
  // PolyLine: 13 words, 68 bytes mailed in three pieces.
  const std::vector<uint8_t> line = polyLine(GetParam()).encode();
  EXPECT_EQ(data[0].count, 16 + line.size());
  EXPECT_EQ(data[0].bytes.size(), 72u);
  EXPECT_EQ(data[0].type, 2);
  EXPECT_NE(data[0].client, 0);
  EXPECT_EQ(data[0].x, 0);
  EXPECT_EQ(data[0].timestamp, 0u);
  std::vector<uint8_t> body = data[0].body();
  body.resize(line.size());
  EXPECT_EQ(body, line);
  // ChangeProperty of three 16-bit units: 8 words, two pieces.
  Request own(GetParam(), X_ChangeProperty);
  own.put32(root_).put32(39).put32(19).put8(16).put8(0).put16(0).put32(3);
  own.put16(0x0102).put16(0x0304).put16(0x0506).pad();
  EXPECT_EQ(data[1].count, 48u);
  EXPECT_EQ(data[1].body(), own.encode());
  EXPECT_EQ(data[1].client, data[0].client);

  // The other byte order's requests are never trapped.
  auto other = std::make_unique<RawClient>(ByteOrder::MSBFirst);
  ASSERT_TRUE(other->connectDisplay(server_->display()) && other->handshake());
  other->send(polyLine(ByteOrder::MSBFirst));
  Sync(*other);
  EXPECT_TRUE(Mail(c()).empty());
}

// Extension requests go to a trap client of the other byte order as they
// came, with an error, unless its packets are 48 bytes: then as requests
// naming one resource.
TEST_P(XTrapWire, TrappedExtensionRequests) {
  auto n = Native();
  ASSERT_NE(n, nullptr);
  StartTrapping(c(), {xtestMajor_});
  const Request version = n->request(xtestMajor_, 0).put8(2).put8(0).put16(2);
  const std::vector<uint8_t> asSent = version.encode();
  const bool swapped = GetParam() != ByteOrder::LSBFirst;
  auto countSwapErrors = [&] {
    int errors = 0;
    for (const Packet& p : events_)
      if (p.isError() && p.errorCode() == ext_.firstError + 8) errors++;
    events_.clear();
    return errors;
  };
  events_.clear();
  ASSERT_TRUE(AskOf(*n, version).isReply());
  std::vector<Datum> data = Mail(c());
  ASSERT_EQ(data.size(), 1u);
  // A datum is at least 48 bytes: the request, then zeros.
  std::vector<uint8_t> unswapped = asSent;
  unswapped.resize(32);
  EXPECT_EQ(data[0].body(), unswapped);
  EXPECT_EQ(countSwapErrors(), swapped ? 1 : 0);

  ConfigSpec small;
  small.valid = small.data = {MaxPacket};
  small.maxPacket = 48;
  ASSERT_EQ(Configure(c(), small), Success);
  ASSERT_TRUE(AskOf(*n, version).isReply());
  data = Mail(c());
  ASSERT_EQ(data.size(), 1u);
  std::vector<uint8_t> expected = asSent;
  if (swapped) {
    std::swap(expected[2], expected[3]);
    std::swap(expected[4], expected[7]);
    std::swap(expected[5], expected[6]);
  }
  expected.resize(32);
  EXPECT_EQ(data[0].body(), expected);
  EXPECT_EQ(countSwapErrors(), 0);
}

// Window coordinates, time stamps and the maximum packet size shape the
// datum's header and length.
TEST_P(XTrapWire, HeaderFlagsAndPacketSize) {
  auto n = Native();
  ASSERT_NE(n, nullptr);
  const uint32_t w = NewId();
  Request create = c().request(X_CreateWindow, 0).put32(w).put32(root_).put16(30).put16(40).put16(50).put16(60);
  create.put16(0).put16(InputOutput).put32(0).put32(0);
  ASSERT_EQ(ErrorOf(create), Success);
  StartTrapping(c(), {X_MapWindow, X_PolyLine}, {}, {WinXY, Timestamp});
  n->send(n->request(X_MapWindow).put32(w));
  n->send(n->request(X_MapWindow).put32(0x1fffffff));
  Sync(*n);
  std::vector<Datum> data = Mail(c());
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].count, 24u);  // fewer than 8 words: a count below 48
  EXPECT_EQ(data[0].bytes.size(), 48u);
  EXPECT_EQ(data[0].screen, 0);
  EXPECT_EQ(data[0].x, 30);
  EXPECT_EQ(data[0].y, 40);
  EXPECT_NE(data[0].timestamp, 0u);
  EXPECT_EQ(data[1].x, -1);
  EXPECT_EQ(data[1].y, -1);

  ConfigSpec small;
  small.valid = small.data = {MaxPacket};
  small.maxPacket = 47;
  uint32_t value = 0;
  EXPECT_EQ(ErrorOn(c(), ConfigRequest(c(), small).encode(), &value), BadValue);
  EXPECT_EQ(value, 47u);
  // The flag went on all the same, without a size: off and on again.
  Packet cur = Ask(Trap(c(), GetCurrent));
  EXPECT_TRUE(BitOf(cur, 16, MaxPacket));
  EXPECT_EQ(cur.card16(56), 0xffff);
  ConfigSpec off;
  off.valid = {MaxPacket};
  ASSERT_EQ(Configure(c(), off), Success);
  small.maxPacket = 48;
  ASSERT_EQ(Configure(c(), small), Success);
  Request line = n->request(X_PolyLine, 0).put32(0x00400001).put32(0x00400002);
  for (int i = 0; i < 20; i++) line.put16(static_cast<uint16_t>(i));
  n->send(line);
  Sync(*n);
  data = Mail(c());
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].count, 48u);
  EXPECT_EQ(data[0].bytes.size(), 48u);
  Request own(GetParam(), X_PolyLine, 0);
  own.put32(0x00400001).put32(0x00400002);
  for (int i = 0; i < 20; i++) own.put16(static_cast<uint16_t>(i));
  const std::vector<uint8_t> full = own.encode();
  // The swapped request keeps its own length field: only its first 32
  // bytes travel.
  EXPECT_EQ(data[0].body(), std::vector<uint8_t>(full.begin(), full.begin() + 32));
}

// Key and button events reach the trap client as 48-byte data, swapped for
// its byte order, and the last one's time is its last input time.
TEST_P(XTrapWire, TrappedEventsAreMailed) {
  auto injector = Native();
  ASSERT_NE(injector, nullptr);
  FocusWindow();
  Inject(*injector, {{MotionNotify, 0, 50, 50}});
  StartTrapping(c(), {}, {KeyPress, KeyRelease, ButtonPress, ButtonRelease});
  Inject(*injector, Join({Tap(kKeyA), {{ButtonPress, 1}, {ButtonRelease, 1}}}));
  std::vector<Datum> data = Mail(c());
  ASSERT_EQ(data.size(), 4u);
  const uint8_t types[] = {KeyPress, KeyRelease, ButtonPress, ButtonRelease};
  uint32_t lastTime = 0;
  for (size_t i = 0; i < data.size(); i++) {
    EXPECT_EQ(data[i].count, 48u);
    EXPECT_EQ(data[i].type, 1);
    EXPECT_EQ(data[i].x, -1);
    const std::vector<uint8_t> ev = data[i].body();
    const WireReader r(GetParam(), ev.data(), ev.size());
    EXPECT_EQ(r.card8(0), types[i]);
    EXPECT_EQ(r.card8(1), i < 2 ? kKeyA : 1);
    lastTime = r.card32(4);
    EXPECT_NE(lastTime, 0u);
  }
  // They still reach the focus window.
  EXPECT_EQ(Received(), Join({Tap(kKeyA), {{ButtonPress, 1}, {ButtonRelease, 1}}}));
  Packet last = Ask(Trap(c(), GetLastInpTime));
  ASSERT_TRUE(last.isReply());
  EXPECT_EQ(last.card32(8), lastTime);
}

// The command key closes and opens the gate that holds back every key and
// button, as the two ways of using it say.
TEST_P(XTrapWire, CommandKeyGate) {
  struct GateCase {
    const char* name;
    bool modifier;
    std::vector<Input> typed;
    std::vector<Input> delivered;
  };
  const std::vector<GateCase> cases = {
      // A lone tap closes the gate and is swallowed; the next opens it and
      // passes.
      {"TapTap", false, Join({Tap(kCmdKey), Tap(kCmdKey), Tap(kKeyA)}), Join({Tap(kCmdKey), Tap(kKeyA)})},
      // Keys typed while the gate is closed are held back; the command key
      // after them keeps it closed until its release, which is swallowed.
      {"HeldBack", false, Join({Tap(kCmdKey), Tap(kKeyA), Tap(kCmdKey), Tap(kKeyB)}), Tap(kKeyB)},
      {"HeldButton", false, Join({Tap(kCmdKey), {{ButtonPress, 1}, {ButtonRelease, 1}}, Tap(kCmdKey)}), Tap(kCmdKey)},
      // As a modifier: the keys pressed while it is held are held back.
      {"ModifierHeld",
       true,
       {{KeyPress, kCmdKey}, {KeyPress, kKeyA}, {KeyRelease, kKeyA}, {KeyRelease, kCmdKey}, {KeyPress, kKeyB},
        {KeyRelease, kKeyB}},
       Tap(kKeyB)},
      // A lone tap is swallowed; the tap right after it passes.
      {"ModifierTapTap", true, Join({Tap(kCmdKey), Tap(kCmdKey), Tap(kKeyA)}), Join({Tap(kCmdKey), Tap(kKeyA)})},
  };
  auto injector = Native();
  ASSERT_NE(injector, nullptr);
  FocusWindow();
  Inject(*injector, {{MotionNotify, 0, 50, 50}});
  for (const GateCase& gc : cases) {
    SCOPED_TRACE(gc.name);
    uint32_t base = 0;
    auto t = ConnectTrap(&base);
    ASSERT_NE(t, nullptr);
    StartTrapping(*t, {}, {KeyPress, KeyRelease, ButtonPress, ButtonRelease});
    ConfigSpec key;
    key.valid = {Cmd, CmdKeyMod};
    key.data = gc.modifier ? std::vector<int>{Cmd, CmdKeyMod} : std::vector<int>{Cmd};
    key.cmdKey = kCmdKey;
    ASSERT_EQ(Configure(*t, key), Success);
    Received();
    Inject(*injector, gc.typed);
    EXPECT_EQ(Received(), gc.delivered);
    // Held back or not, every event was mailed.
    EXPECT_EQ(Mail(*t).size(), gc.typed.size());
    // The gate opens when the last client with a command key goes.
    Kill(t, base);
    Inject(*injector, Tap(kKeyA));
    EXPECT_EQ(Received(), Tap(kKeyA));
  }
  // Without a trap on key events the command key does nothing.
  auto t = Connect();
  ASSERT_NE(t, nullptr);
  ConfigSpec key;
  key.valid = key.data = {Cmd};
  key.cmdKey = kCmdKey;
  ASSERT_EQ(Configure(*t, key), Success);
  Inject(*injector, Join({Tap(kCmdKey), Tap(kKeyA)}));
  EXPECT_EQ(Received(), Join({Tap(kCmdKey), Tap(kKeyA)}));
}

// Injected motion moves the pointer, injected keys and buttons are seen by
// clients; a bad screen or type is refused.
TEST_P(XTrapWire, SimulateXEvent) {
  FocusWindow();
  auto simulate = [&](uint8_t type, uint8_t detail, uint8_t screen, int16_t x, int16_t y) {
    return c().request(ext_.major, SimulateXEvent).put32(0).put8(type).put8(detail).put8(screen).put8(0)
        .put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y));
  };
  ASSERT_EQ(ErrorOf(simulate(MotionNotify, 0, 0, 120, 130)), Success);
  Packet pointer = Ask(c().request(X_QueryPointer).put32(root_));
  ASSERT_TRUE(pointer.isReply());
  EXPECT_EQ(pointer.card16(16), 120);
  EXPECT_EQ(pointer.card16(18), 130);
  Packet avail = Ask(c().request(ext_.major, GetAvailable).put16(31).put16(0));
  EXPECT_EQ(static_cast<int16_t>(avail.card16(44)), 120);
  EXPECT_EQ(static_cast<int16_t>(avail.card16(46)), 130);

  for (const Input& in : Join({Tap(kKeyB), {{ButtonPress, 2}, {ButtonRelease, 2}}}))
    ASSERT_EQ(ErrorOf(simulate(in.type, in.detail, 0, 0, 0)), Success);
  EXPECT_EQ(Received(), Join({Tap(kKeyB), {{ButtonPress, 2}, {ButtonRelease, 2}}}));

  // Injected events pass through the traps.
  auto t = Connect();
  ASSERT_NE(t, nullptr);
  StartTrapping(*t, {}, {KeyPress});
  ASSERT_EQ(ErrorOf(simulate(KeyPress, kKeyA, 0, 0, 0)), Success);
  ASSERT_EQ(ErrorOf(simulate(KeyRelease, kKeyA, 0, 0, 0)), Success);
  EXPECT_EQ(Mail(*t).size(), 1u);
  EXPECT_EQ(Received(), Tap(kKeyA));

  EXPECT_EQ(ErrorOf(simulate(KeyPress, kKeyA, 5, 0, 0)), ext_.firstError + kBadScreen);
  for (uint8_t type : {0, 1, 7, 33}) EXPECT_EQ(ErrorOf(simulate(type, kKeyA, 0, 0, 0)), BadValue) << int{type};
  EXPECT_EQ(ErrorOf(simulate(KeyPress, 3, 0, 0, 0)), BadValue);  // below the key codes
  EXPECT_EQ(ErrorOf(simulate(ButtonPress, 0, 0, 0, 0)), BadValue);
}

// A stock client sees the injected pointer motion and key press as it sees
// a device's.
TEST_P(XTrapWire, SimulatedInputReachesAStockClient) {
  XcbClient x(server_->display());
  ASSERT_TRUE(x.ok());
  const xcb_window_t w = x.Window(x.root(), 100, 100, 200, 200, 0, XCB_CW_EVENT_MASK,
                                  {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_POINTER_MOTION});
  ASSERT_EQ(x.ErrorOf(xcb_map_window_checked(x.c(), w)), 0);
  ASSERT_EQ(x.ErrorOf(xcb_set_input_focus_checked(x.c(), XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME)), 0);
  x.Sync();
  x.Events();
  auto simulate = [&](uint8_t type, uint8_t detail, int16_t px, int16_t py) {
    return ErrorOf(c().request(ext_.major, SimulateXEvent).put32(0).put8(type).put8(detail).put8(0).put8(0)
                       .put16(static_cast<uint16_t>(px)).put16(static_cast<uint16_t>(py)));
  };
  // The first motion enters the window; the second moves inside it.
  ASSERT_EQ(simulate(MotionNotify, 0, 140, 150), Success);
  ASSERT_EQ(simulate(MotionNotify, 0, 150, 170), Success);
  ASSERT_EQ(simulate(KeyPress, kKeyB, 0, 0), Success);
  ASSERT_EQ(simulate(KeyRelease, kKeyB, 0, 0), Success);
  std::vector<EventPtr> events = x.Events();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(TypeOf(events[0]), XCB_MOTION_NOTIFY);
  const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(events[0].get());
  EXPECT_EQ(motion->event_x, 50);
  EXPECT_EQ(motion->event_y, 70);
  ASSERT_EQ(TypeOf(events[1]), XCB_KEY_PRESS);
  EXPECT_EQ(reinterpret_cast<const xcb_key_press_event_t*>(events[1].get())->detail, kKeyB);
}

// Statistics count the trapped requests and events of the opcodes and
// types the client selected; turning them off zeroes them and leaves them on.
TEST_P(XTrapWire, Statistics) {
  EXPECT_EQ(ErrorOf(Trap(c(), GetStatistics)), ext_.firstError + kBadStatistics);
  auto injector = Native();
  ASSERT_NE(injector, nullptr);
  ConfigSpec spec;
  spec.valid = spec.data = {Statistics, Requests, Events};
  spec.requests = {X_NoOperation, X_GetAtomName};
  spec.events = {KeyPress, KeyRelease};
  ASSERT_EQ(Configure(c(), spec), Success);
  for (int i = 0; i < 3; i++) injector->send(injector->request(X_NoOperation));
  injector->send(injector->request(X_GetAtomName).put32(1));
  Inject(*injector, Join({Tap(kKeyA), Tap(kKeyB), {{ButtonPress, 1}, {ButtonRelease, 1}}}));
  ASSERT_TRUE(Ask(c().request(ext_.major, GetVersion).put16(32).put16(0)).isReply());
  Packet st = Ask(Trap(c(), GetStatistics));
  ASSERT_TRUE(st.isReply());
  EXPECT_EQ(st.replyLength(), 264u);
  EXPECT_EQ(st.card32(32 + 4 * X_NoOperation), 3u);
  EXPECT_EQ(st.card32(32 + 4 * X_GetAtomName), 1u);
  EXPECT_EQ(st.card32(32 + 4 * X_GetInputFocus), 0u);
  const size_t events = 32 + 4 * 256;
  EXPECT_EQ(st.card32(events + 4 * KeyPress), 2u);
  EXPECT_EQ(st.card32(events + 4 * KeyRelease), 2u);
  EXPECT_EQ(st.card32(events + 4 * ButtonPress), 0u);

  ConfigSpec off;
  off.valid = {Statistics};
  ASSERT_EQ(Configure(c(), off), Success);
  st = Ask(Trap(c(), GetStatistics));
  ASSERT_TRUE(st.isReply());
  for (size_t at = 32; at < events + 28; at += 4) ASSERT_EQ(st.card32(at), 0u) << at;
  Packet cur = Ask(Trap(c(), GetCurrent));
  EXPECT_TRUE(BitOf(cur, 16, Statistics));
}

// GetCurrent reports the state; Config's steps stop at the first that fails.
TEST_P(XTrapWire, CurrentStateAndConfigErrors) {
  ConfigSpec spec;
  spec.valid = spec.data = {Timestamp, Cmd, MaxPacket, WinXY, Requests};
  spec.requests = {X_PolyLine};
  spec.maxPacket = 100;
  spec.cmdKey = kCmdKey;
  ASSERT_EQ(Configure(c(), spec), Success);
  ASSERT_EQ(ErrorOf(Trap(c(), StartTrap)), Success);
  ASSERT_TRUE(Ask(c().request(ext_.major, GetVersion).put16(32).put16(0)).isReply());
  Packet cur = Ask(Trap(c(), GetCurrent));
  ASSERT_TRUE(cur.isReply());
  EXPECT_EQ(cur.replyLength(), 8u);
  EXPECT_EQ(cur.card8(8) & 1, 1);
  for (int f : {Timestamp, Cmd, MaxPacket, WinXY}) EXPECT_TRUE(BitOf(cur, 16, f)) << f;
  EXPECT_FALSE(BitOf(cur, 16, Statistics));
  EXPECT_TRUE(BitOf(cur, 20, X_PolyLine));
  EXPECT_FALSE(BitOf(cur, 20, X_PolyPoint));
  EXPECT_EQ(cur.card16(56), 100);
  EXPECT_EQ(cur.card8(58), kCmdKey);

  // Type 0 (errors) cannot be trapped: the later steps are not applied.
  ConfigSpec bad;
  bad.valid = {Events, Statistics};
  bad.data = {Events, Statistics};
  bad.events = {0, KeyPress};
  EXPECT_EQ(ErrorOf(ConfigRequest(c(), bad)), BadImplementation);
  cur = Ask(Trap(c(), GetCurrent));
  EXPECT_FALSE(BitOf(cur, 16, Statistics));
  EXPECT_EQ(ErrorOf(Trap(c(), GetStatistics)), ext_.firstError + kBadStatistics);

  // Reset returns to the defaults.
  ASSERT_EQ(ErrorOf(Trap(c(), Reset)), Success);
  cur = Ask(Trap(c(), GetCurrent));
  EXPECT_EQ(cur.card8(8), 0);
  for (int f : {Timestamp, Cmd, MaxPacket, WinXY, Requests, Events}) EXPECT_FALSE(BitOf(cur, 16, f)) << f;
  for (size_t at = 20; at < 56; at++) EXPECT_EQ(cur.card8(at), 0) << at;
  EXPECT_EQ(cur.card16(56), 0xffff);
  EXPECT_EQ(cur.card8(58), 0);
}

// Malformed requests.
TEST_P(XTrapWire, RequestErrors) {
  EXPECT_EQ(ErrorOf(c().request(ext_.major, 10).put32(0)), BadRequest);
  EXPECT_EQ(ErrorOf(c().request(ext_.major, 200).put32(0)), BadRequest);
  for (uint8_t minor : {Reset, GetAvailable, StartTrap, GetCurrent, GetVersion, GetLastInpTime})
    EXPECT_EQ(ErrorOf(c().request(ext_.major, minor)), BadLength) << int{minor};
  Request shortConfig = c().request(ext_.major, Config);
  for (int i = 0; i < 11; i++) shortConfig.put32(0);
  EXPECT_EQ(ErrorOf(shortConfig), BadLength);
  EXPECT_EQ(ErrorOf(c().request(ext_.major, SimulateXEvent).put32(0).put32(0)), BadLength);
  // Longer than needed is accepted.
  EXPECT_EQ(ErrorOf(c().request(ext_.major, StopTrap).put32(0).put32(0).put32(0)), Success);
}

// Two trap clients share a trap; each one's Reset, StopTrap or departure
// takes out only its own part, and the last takes out the trap itself.
TEST_P(XTrapWire, TrapsComeOutAgain) {
  auto n = Native();
  ASSERT_NE(n, nullptr);
  uint32_t base1 = 0, base2 = 0;
  auto t1 = ConnectTrap(&base1);
  auto t2 = ConnectTrap(&base2);
  ASSERT_TRUE(t1 && t2);
  StartTrapping(*t1, {X_NoOperation, X_GetAtomName}, {KeyPress, KeyRelease});
  StartTrapping(*t2, {X_NoOperation}, {KeyPress});
  auto noop = [&](int times) {
    for (int i = 0; i < times; i++) n->send(n->request(X_NoOperation));
    Sync(*n);
  };
  noop(2);
  EXPECT_EQ(Mail(*t1).size(), 2u);
  EXPECT_EQ(Mail(*t2).size(), 2u);

  // t1's Reset: t2 still has its copies.
  ASSERT_EQ(ErrorOn(*t1, Trap(*t1, Reset).encode()), Success);
  noop(1);
  EXPECT_TRUE(Mail(*t1).empty());
  EXPECT_EQ(Mail(*t2).size(), 1u);
  // StopTrap: nothing more, though the configuration stays.
  ASSERT_EQ(ErrorOn(*t2, Trap(*t2, StopTrap).encode()), Success);
  noop(1);
  EXPECT_TRUE(Mail(*t2).empty());
  Packet cur = AskOf(*t2, Trap(*t2, GetCurrent));
  EXPECT_EQ(cur.card8(8) & 1, 0);
  EXPECT_TRUE(BitOf(cur, 20, X_NoOperation));

  // t1 again, with a command key that closes the gate, then both go.
  auto injector = Native();
  ASSERT_NE(injector, nullptr);
  FocusWindow();
  StartTrapping(*t1, {X_GetAtomName}, {KeyPress, KeyRelease, ButtonPress});
  ConfigSpec key;
  key.valid = key.data = {Cmd};
  key.cmdKey = kCmdKey;
  ASSERT_EQ(Configure(*t1, key), Success);
  Inject(*injector, Tap(kCmdKey));
  Inject(*injector, Tap(kKeyA));
  EXPECT_TRUE(Received().empty());
  Kill(t1, base1);
  Kill(t2, base2);

  // Requests and input run as before, and a new trap client starts from
  // nothing: one copy per request, counts from zero.
  Inject(*injector, Tap(kKeyB));
  EXPECT_EQ(Received(), Tap(kKeyB));
  Packet atom = AskOf(*n, n->request(X_GetAtomName).put32(1));
  ASSERT_TRUE(atom.isReply());
  auto t3 = Connect();
  ASSERT_NE(t3, nullptr);
  StartTrapping(*t3, {X_GetAtomName}, {KeyRelease}, {Statistics});
  ASSERT_TRUE(AskOf(*n, n->request(X_GetAtomName).put32(1)).isReply());
  noop(1);
  Inject(*injector, Tap(kKeyA));
  std::vector<Datum> data = Mail(*t3);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].type, 2);
  EXPECT_EQ(data[1].type, 1);
  ASSERT_TRUE(AskOf(*t3, t3->request(ext_.major, GetVersion).put16(32).put16(0)).isReply());
  Packet st = AskOf(*t3, Trap(*t3, GetStatistics));
  ASSERT_TRUE(st.isReply());
  EXPECT_EQ(st.card32(32 + 4 * X_GetAtomName), 1u);
  EXPECT_EQ(st.card32(32 + 4 * X_NoOperation), 0u);
  EXPECT_EQ(st.card32(32 + 4 * 256 + 4 * KeyPress), 0u);
  EXPECT_EQ(st.card32(32 + 4 * 256 + 4 * KeyRelease), 1u);
  EXPECT_EQ(Received(), Tap(kKeyA));
}

// With server grabs ignored, a trap client is served while another client
// holds the server.
TEST_P(XTrapWire, IgnoresServerGrabs) {
  auto n = Native();
  ASSERT_NE(n, nullptr);
  StartTrapping(c(), {X_GrabServer, X_UngrabServer}, {}, {GrabServer});
  ASSERT_EQ(ErrorOn(*n, n->request(X_GrabServer).encode()), Success);
  // Served during the grab: the grab itself was mailed.
  EXPECT_EQ(Mail(c()).size(), 1u);
  ASSERT_EQ(ErrorOn(*n, n->request(X_UngrabServer).encode()), Success);
  EXPECT_EQ(Mail(c()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XTrapWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
