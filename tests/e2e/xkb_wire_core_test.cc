// XKEYBOARD's own requests on the wire, from raw clients of either byte
// order: the version handshake and what it guards, the per-client flags,
// the debugging switches, event selection with its detail list, the
// keyboard state with its latches and locks, the controls and the bell;
// every error value the requests give, and the events they cause arriving
// with every multi-byte field in the receiving client's byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xkb_wire.h"

namespace hwtest {
namespace {

enum : uint8_t {
  UseExtension = 0,
  SelectEvents = 1,
  Bell = 3,
  GetState = 4,
  LatchLockState = 5,
  GetControls = 6,
  SetControls = 7,
  PerClientFlags = 21,
  SetDebuggingFlags = 101,
};
enum : uint8_t { kStateNotify = 2, kControlsNotify = 3, kBellNotify = 8 };
enum : uint16_t { kStateNotifyBit = 1 << 2, kControlsNotifyBit = 1 << 3, kBellNotifyBit = 1 << 8 };
enum : uint8_t {
  BadRequestCode = 1,
  BadValueCode = 2,
  BadWindowCode = 3,
  BadAtomCode = 5,
  BadMatchCode = 8,
  BadAccessCode = 10,
  BadLengthCode = 16
};
constexpr uint16_t kKbd = XkbWireClient::kCoreKeyboard;
constexpr uint32_t Value(unsigned detail, uint32_t quantity) { return detail << 24 | (quantity & 0xffffff); }

ByteOrder Other(ByteOrder order) { return order == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst; }

// The fields of SetControls; what a case leaves alone is 0.
struct Controls {
  uint8_t affectInternal = 0, internal = 0, affectIgnoreLock = 0, ignoreLock = 0;
  uint16_t affectInternalV = 0, internalV = 0, affectIgnoreLockV = 0, ignoreLockV = 0;
  uint8_t mkDfltBtn = 0, groupsWrap = 0;
  uint16_t axOptions = 0;
  uint32_t affectEnabled = 0, enabled = 0, change = 0;
  uint16_t repeatDelay = 0, repeatInterval = 0, slowKeysDelay = 0, debounceDelay = 0;
  uint16_t mkDelay = 0, mkInterval = 0, mkTimeToMax = 0, mkMaxSpeed = 0;
  int16_t mkCurve = 0;
  uint16_t axTimeout = 0;
  uint32_t axtCtrlsMask = 0, axtCtrlsValues = 0;
  uint16_t axtOptsMask = 0, axtOptsValues = 0;
};

// The fields of Bell; by default a ring of the core keyboard's first
// keyboard feedback at its own volume.
struct Ring {
  uint16_t bellClass = 0x300, bellID = 0x400;
  int8_t percent = 0;
  uint8_t force = 0, eventOnly = 0;
  int16_t pitch = 0, duration = 0;
  uint32_t name = 0, window = 0;
  uint16_t device = kKbd;
};

class XkbWireCore : public XkbWireSuite {
 protected:

  static Request UseExtensionReq(XkbWireClient& c, uint16_t major, uint16_t minor) {
    return c.Xkb(UseExtension).put16(major).put16(minor);
  }
  static Request DeviceReq(XkbWireClient& c, uint8_t minor, uint16_t device = kKbd) {
    return c.Xkb(minor).put16(device).put16(0);
  }
  static Request LatchLock(XkbWireClient& c, uint8_t affectLocks, uint8_t locks, uint8_t affectLatches = 0,
                           uint8_t latches = 0, bool lockGroup = false, uint8_t groupLock = 0,
                           bool latchGroup = false, int16_t groupLatch = 0) {
    return c.Xkb(LatchLockState)
        .put16(kKbd)
        .put8(affectLocks)
        .put8(locks)
        .put8(lockGroup)
        .put8(groupLock)
        .put8(affectLatches)
        .put8(latches)
        .put8(0)
        .put8(latchGroup)
        .put16(static_cast<uint16_t>(groupLatch));
  }
  static Request PerClient(XkbWireClient& c, uint32_t change, uint32_t value, uint32_t ctrlsToChange = 0,
                           uint32_t autoCtrls = 0, uint32_t autoValues = 0, uint16_t device = kKbd) {
    return c.Xkb(PerClientFlags)
        .put16(device)
        .put16(0)
        .put32(change)
        .put32(value)
        .put32(ctrlsToChange)
        .put32(autoCtrls)
        .put32(autoValues);
  }
  static Request Select(XkbWireClient& c, uint16_t affectWhich, uint16_t clear, uint16_t selectAll,
                        uint16_t device = kKbd) {
    return c.Xkb(SelectEvents).put16(device).put16(affectWhich).put16(clear).put16(selectAll).put16(0).put16(0);
  }
  static Request SetCtrls(XkbWireClient& c, const Controls& v) {
    Request r = c.Xkb(SetControls);
    r.put16(kKbd)
        .put8(v.affectInternal)
        .put8(v.internal)
        .put8(v.affectIgnoreLock)
        .put8(v.ignoreLock)
        .put16(v.affectInternalV)
        .put16(v.internalV)
        .put16(v.affectIgnoreLockV)
        .put16(v.ignoreLockV)
        .put8(v.mkDfltBtn)
        .put8(v.groupsWrap)
        .put16(v.axOptions)
        .put16(0)
        .put32(v.affectEnabled)
        .put32(v.enabled)
        .put32(v.change)
        .put16(v.repeatDelay)
        .put16(v.repeatInterval)
        .put16(v.slowKeysDelay)
        .put16(v.debounceDelay)
        .put16(v.mkDelay)
        .put16(v.mkInterval)
        .put16(v.mkTimeToMax)
        .put16(v.mkMaxSpeed)
        .put16(static_cast<uint16_t>(v.mkCurve))
        .put16(v.axTimeout)
        .put32(v.axtCtrlsMask)
        .put32(v.axtCtrlsValues)
        .put16(v.axtOptsMask)
        .put16(v.axtOptsValues);
    for (int i = 0; i < 32; i++) r.put8(0);
    return r;
  }
  static Request BellReq(XkbWireClient& c, const Ring& v) {
    return c.Xkb(Bell)
        .put16(v.device)
        .put16(v.bellClass)
        .put16(v.bellID)
        .put8(static_cast<uint8_t>(v.percent))
        .put8(v.force)
        .put8(v.eventOnly)
        .put8(0)
        .put16(static_cast<uint16_t>(v.pitch))
        .put16(static_cast<uint16_t>(v.duration))
        .put16(0)
        .put32(v.name)
        .put32(v.window);
  }
  static Request Debug(XkbWireClient& c, uint32_t affectFlags, uint32_t flags, uint32_t affectCtrls, uint32_t ctrls,
                       const std::string& message = "", int messageLength = -1) {
    Request r = c.Xkb(SetDebuggingFlags);
    r.put16(static_cast<uint16_t>(messageLength < 0 ? message.size() : messageLength))
        .put16(0)
        .put32(affectFlags)
        .put32(flags)
        .put32(affectCtrls)
        .put32(ctrls);
    r.putBytes(message.data(), message.size()).pad();
    return r;
  }

  // The events of that kind that arrived since the last call, up to a
  // round trip from now.
  static std::vector<Packet> EventsOf(XkbWireClient& c, uint8_t kind) {
    EXPECT_TRUE(c.Ask(DeviceReq(c, GetState)).isReply());
    std::vector<Packet> out;
    for (const Packet& p : c.events())
      if (p.eventCode() == c.eventBase() && p.card8(1) == kind) out.push_back(p);
    c.events().clear();
    return out;
  }

  // A request that must fail, with the error value it must leave.
  struct Refusal {
    const char* what;
    Request request;
    int code;
    uint32_t value;
  };
  void ExpectRefusals(const std::vector<Refusal>& refusals) {
    for (const Refusal& k : refusals) {
      SCOPED_TRACE(k.what);
      uint32_t value = 0;
      EXPECT_EQ(x().ErrorOf(k.request, &value), k.code);
      EXPECT_EQ(value, k.value);
    }
  }

};

// ---- The version handshake -------------------------------------------------------------------

TEST_P(XkbWireCore, OnlyVersionOneAndItsPreReleaseAreAccepted) {
  struct Case {
    uint16_t major, minor;
    bool supported;
  };
  const Case cases[] = {{1, 0, true}, {1, 5, true}, {0, 65, true}, {0, 64, false}, {2, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.major) + "." + std::to_string(k.minor));
    XkbWireClient c(server_->display(), GetParam(), false);
    ASSERT_TRUE(c.ok());
    Packet r = c.Ask(UseExtensionReq(c, k.major, k.minor));
    ASSERT_TRUE(r.isReply());
    EXPECT_EQ(r.data1(), k.supported);
    EXPECT_EQ(r.card16(8), 1u);
    EXPECT_EQ(r.card16(10), 0u);
    // A refused client stays unaware; so does one that never asked.
    EXPECT_EQ(c.ErrorOf(DeviceReq(c, GetState)), k.supported ? int{Success} : int{BadAccessCode});
  }
}

TEST_P(XkbWireCore, EveryRequestButTheHandshakeAndDebuggingNeedsAnAwareClient) {
  XkbWireClient c(server_->display(), GetParam(), false);
  ASSERT_TRUE(c.ok());
  const Request requests[] = {
      Select(c, kStateNotifyBit, 0, kStateNotifyBit),
      BellReq(c, Ring{}),
      DeviceReq(c, GetState),
      LatchLock(c, 0, 0),
      DeviceReq(c, GetControls),
      SetCtrls(c, Controls{}),
      PerClient(c, 0, 0),
  };
  for (const Request& r : requests) EXPECT_EQ(c.ErrorOf(r), BadAccessCode);
  EXPECT_TRUE(c.Ask(Debug(c, 0, 0, 0, 0)).isReply());
  // Lengths come first.
  EXPECT_EQ(c.ErrorOf(c.Xkb(GetState).put16(kKbd).put16(0).put32(0)), BadLengthCode);
  EXPECT_EQ(c.ErrorOf(c.Xkb(2).put32(0)), BadRequestCode);
}

TEST_P(XkbWireCore, ASecondHandshakeKeepsThePerClientFlags) {
  Packet r = x().Ask(PerClient(x(), 0x1, 0x1));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(8), 0x1fu);
  EXPECT_EQ(r.card32(12), 0x1u);
  r = x().Ask(UseExtensionReq(x(), 1, 0));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.data1(), 1);
  r = x().Ask(PerClient(x(), 0, 0));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(12), 0x1u);
}

// ---- Per-client flags ------------------------------------------------------------------------

TEST_P(XkbWireCore, PerClientFlagsRefuseBadMasksWithTheirDetails) {
  ExpectRefusals({
      {"unknown flag", PerClient(x(), 0x20, 0), BadValueCode, Value(1, 0x20)},
      {"value outside change", PerClient(x(), 0x01, 0x03), BadMatchCode, Value(2, 0x02)},
      {"no such device", PerClient(x(), 0, 0, 0, 0, 0, 0x55), x().keyboardError(), Value(0xff, 0x55)},
      {"not boolean controls", PerClient(x(), 0x4, 0x4, 0x2001), BadValueCode, Value(3, 0x2000)},
      {"auto outside to-change", PerClient(x(), 0x4, 0x4, 0x1, 0x3), BadMatchCode, Value(4, 0x2)},
      {"values outside auto", PerClient(x(), 0x4, 0x4, 0x3, 0x1, 0x3), BadMatchCode, Value(5, 0x2)},
  });
}

TEST_P(XkbWireCore, AutoResetControlsAreKeptPerClientAndClearedWhenNotWanted) {
  Packet r = x().Ask(PerClient(x(), 0x4, 0x4, 0x6, 0x6, 0x2));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(12) & 0x4, 0x4u);
  EXPECT_EQ(r.card32(16), 0x6u);
  EXPECT_EQ(r.card32(20), 0x2u);
  // Only the controls to change are touched.
  r = x().Ask(PerClient(x(), 0x4, 0x4, 0x2, 0, 0));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(16), 0x4u);
  EXPECT_EQ(r.card32(20), 0u);
  // Not wanted: cleared, the record stays (a later report reads it).
  r = x().Ask(PerClient(x(), 0x4, 0));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(12) & 0x4, 0u);
  EXPECT_EQ(r.card32(16), 0u);
  EXPECT_EQ(r.card32(20), 0u);
}

TEST_P(XkbWireCore, AutoResetControlsTakeTheirValuesWhenTheClientLeaves) {
  constexpr uint32_t kAudibleBell = 0x200;
  auto enabled = [&] {
    Packet r = x().Ask(DeviceReq(x(), GetControls));
    EXPECT_TRUE(r.isReply());
    return r.card32(56);
  };
  ASSERT_EQ(x().ErrorOf(SetCtrls(x(), {.affectEnabled = kAudibleBell, .enabled = kAudibleBell})), Success);
  {
    XkbWireClient leaving(server_->display(), Other(GetParam()));
    ASSERT_TRUE(leaving.ok());
    Packet r = leaving.Ask(PerClient(leaving, 0x4, 0x4, kAudibleBell, kAudibleBell, 0));
    ASSERT_TRUE(r.isReply());
    EXPECT_EQ(r.card32(16), kAudibleBell);
  }
  // The server notices the closed connection in its own time.
  uint32_t now = enabled();
  for (int i = 0; i < 1000 && (now & kAudibleBell); i++) now = enabled();
  EXPECT_EQ(now & kAudibleBell, 0u);
  ASSERT_EQ(x().ErrorOf(SetCtrls(x(), {.affectEnabled = kAudibleBell, .enabled = kAudibleBell})), Success);
}

// ---- Debugging switches ----------------------------------------------------------------------

TEST_P(XkbWireCore, DebuggingFlagsChangeOnlyWithAWellFormedMessage) {
  auto current = [&] {
    Packet r = x().Ask(Debug(x(), 0, 0, 0, 0));
    EXPECT_TRUE(r.isReply());
    return std::pair{r.card32(8), r.card32(12)};
  };
  const auto before = current();
  // Bits nothing reads: the affected ones take the values.
  Packet r = x().Ask(Debug(x(), 0, 0, 0x300, 0x1ff, std::string("hello", 6)));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(12), (before.second & ~0x300u) | 0x100u);
  EXPECT_EQ(r.card32(16), 0xffffffffu);
  EXPECT_EQ(r.card32(20), 0xffffffffu);

  const auto set = current();
  EXPECT_EQ(x().ErrorOf(Debug(x(), 0, 0, 0x300, 0, "", 9)), BadLengthCode);  // 12 bytes said, none sent
  EXPECT_EQ(x().ErrorOf(Debug(x(), 0, 0, 0x300, 0, "abc")), BadValueCode);   // no terminating zero
  EXPECT_EQ(current(), set);
  ASSERT_TRUE(x().Ask(Debug(x(), 0, 0, 0x300, before.second)).isReply());
  EXPECT_EQ(current(), before);
}

// ---- Event selection -------------------------------------------------------------------------

TEST_P(XkbWireCore, SelectEventsChecksEachDetailEntry) {
  const bool swapped = GetParam() != ByteOrder::LSBFirst;  // the tests run on little-endian hosts
  ExpectRefusals({
      {"value outside affect", Select(x(), kStateNotifyBit, 0, 0).put16(0x1).put16(0x3), BadMatchCode, Value(2, 0x2)},
      {"affect outside the legal details", Select(x(), kStateNotifyBit, 0, 0).put16(0x4001).put16(0), BadValueCode,
       Value(2, 0x4000)},
      {"controls", Select(x(), kControlsNotifyBit, 0, 0).put32(0x2000).put32(0), BadValueCode, Value(3, 0x2000)},
      {"bell", Select(x(), kBellNotifyBit, 0, 0).put8(0x3).put8(0).put16(0), BadValueCode, Value(8, 0x2)},
      // A kind with no selection: the swapped client's list walk finds it first.
      {"no such kind", Select(x(), 1 << 12, 0, 0), BadValueCode, Value(swapped ? 1 : 33, 1 << 12)},
      {"no such device", Select(x(), kStateNotifyBit, 0, kStateNotifyBit, 0x55), x().keyboardError(),
       Value(0xff, 0x55)},
  });
  // Each kind's first detail past those it can select.
  struct Kind {
    unsigned kind, size;
    uint32_t stray;
  };
  const Kind kinds[] = {{0, 2, 0x8}, {2, 2, 0x4000}, {3, 4, 0x2000}, {6, 2, 0x4000}, {7, 1, 0x4},
                        {8, 1, 0x2}, {9, 1, 0x2},    {10, 2, 0x10},  {11, 2, 0x20}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    Request r = Select(x(), static_cast<uint16_t>(1 << k.kind), 0, 0);
    if (k.size == 4) r.put32(k.stray).put32(0);
    if (k.size == 2) r.put16(static_cast<uint16_t>(k.stray)).put16(0);
    if (k.size == 1) r.put8(static_cast<uint8_t>(k.stray)).put8(0).put16(0);
    uint32_t value = 0;
    EXPECT_EQ(x().ErrorOf(r, &value), BadValueCode);
    EXPECT_EQ(value, Value(k.kind, k.stray));
  }
  // The list must hold every entry, and no more than 2 spare bytes.
  EXPECT_EQ(x().ErrorOf(Select(x(), kStateNotifyBit | kControlsNotifyBit, 0, 0).put16(1).put16(1)), BadLengthCode);
  EXPECT_EQ(x().ErrorOf(Select(x(), kStateNotifyBit, 0, 0).put16(1).put16(1).put32(0)), BadLengthCode);
  EXPECT_EQ(x().ErrorOf(Select(x(), kStateNotifyBit, 0, 0).put16(1).put16(1)), Success);
  // Cleared and selected-all kinds have no entry.
  EXPECT_EQ(
      x().ErrorOf(Select(x(), kStateNotifyBit | kBellNotifyBit | kControlsNotifyBit, kBellNotifyBit, kStateNotifyBit)
                      .put32(1)
                      .put32(1)),
      Success);
}

// ---- State, controls and bell, and their events ------------------------------------------------

TEST_P(XkbWireCore, LatchLockStateReportsTheNewStateToEveryByteOrder) {
  XkbWireClient other(server_->display(), Other(GetParam()));
  ASSERT_TRUE(other.ok());
  for (XkbWireClient* c : {&x(), &other})
    ASSERT_EQ(c->ErrorOf(Select(*c, kStateNotifyBit, 0, kStateNotifyBit)), Success);
  uint32_t value = 0;
  EXPECT_EQ(x().ErrorOf(LatchLock(x(), 0x1, 0x3), &value), BadMatchCode);
  EXPECT_EQ(value, Value(1, 0x2));

  ASSERT_EQ(x().ErrorOf(LatchLock(x(), 0x4, 0x4, 0, 0, true, 1)), Success);  // Control locked, group 2
  for (XkbWireClient* c : {&x(), &other}) {
    SCOPED_TRACE(c == &x() ? "requester" : "other byte order");
    const std::vector<Packet> events = EventsOf(*c, kStateNotify);
    ASSERT_EQ(events.size(), 1u);
    const Packet& e = events[0];
    EXPECT_EQ(e.card8(12), 0x4);            // locked modifiers
    EXPECT_EQ(e.card8(18), 1);              // locked group
    EXPECT_EQ(e.card16(26) & 0x88, 0x88u);  // changed: modifier and group locks
    EXPECT_EQ(e.card8(30), x().major());
    EXPECT_EQ(e.card8(31), LatchLockState);
    Packet s = c->Ask(DeviceReq(*c, GetState));
    ASSERT_TRUE(s.isReply());
    EXPECT_EQ(s.card8(11), 0x4);
    EXPECT_EQ(s.card8(13), 1);
  }
  // Latches, the group's a signed 16-bit field, then everything undone.
  ASSERT_EQ(x().ErrorOf(LatchLock(x(), 0, 0, 0x1, 0x1, false, 0, true, -1)), Success);
  Packet s = x().Ask(DeviceReq(x(), GetState));
  EXPECT_EQ(s.card8(10), 0x1);
  EXPECT_EQ(s.card16(16), 0xffffu);  // latched group
  for (XkbWireClient* c : {&x(), &other}) {
    const std::vector<Packet> events = EventsOf(*c, kStateNotify);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].card16(16), 0xffffu);
    EXPECT_EQ(events[0].card16(26) & 0x44, 0x44u);  // changed: modifier and group latches
  }
  ASSERT_EQ(x().ErrorOf(LatchLock(x(), 0, 0, 0, 0, false, 0, true, 0)), Success);
  // A group out of range is brought into it.
  const uint8_t groups = x().Ask(DeviceReq(x(), GetControls)).card8(9);
  for (uint8_t group : {uint8_t{7}, uint8_t{200}}) {
    ASSERT_EQ(x().ErrorOf(LatchLock(x(), 0, 0, 0, 0, true, group)), Success);
    s = x().Ask(DeviceReq(x(), GetState));
    EXPECT_LT(s.card8(12), groups);
    EXPECT_LT(s.card8(13), groups);
  }
  ASSERT_EQ(x().ErrorOf(LatchLock(x(), 0xff, 0, 0x1, 0, true, 0)), Success);
  s = x().Ask(DeviceReq(x(), GetState));
  EXPECT_EQ(s.card8(10), 0);
  EXPECT_EQ(s.card8(11), 0);
  EXPECT_EQ(s.card8(13), 0);
  EXPECT_EQ(s.card16(16), 0u);
}

TEST_P(XkbWireCore, SetControlsChangesNothingUntilEveryCheckPasses) {
  Packet before = x().Ask(DeviceReq(x(), GetControls));
  ASSERT_TRUE(before.isReply());
  EXPECT_EQ(before.replyLength(), 15u);
  const uint8_t groups = before.card8(9);
  ASSERT_LT(groups, 4) << "a redirect past the last group needs fewer than four";
  ExpectRefusals({
      {"unknown control", SetCtrls(x(), {.change = 0x2001, .repeatDelay = 1, .repeatInterval = 1}), BadValueCode,
       Value(1, 0x2000)},
      {"internal real", SetCtrls(x(), {.affectInternal = 1, .internal = 3, .change = 1u << 28}), BadMatchCode,
       Value(2, 2)},
      {"ignore-lock virtual", SetCtrls(x(), {.affectIgnoreLockV = 1, .ignoreLockV = 3, .change = 1u << 29}),
       BadMatchCode, Value(5, 2)},
      {"enabled outside affect", SetCtrls(x(), {.affectEnabled = 1, .enabled = 3}), BadMatchCode, Value(6, 2)},
      {"affect not boolean", SetCtrls(x(), {.affectEnabled = 0x2000}), BadValueCode, Value(7, 0x2000)},
      {"repeat delay 0", SetCtrls(x(), {.change = 1, .repeatInterval = 30}), BadValueCode, Value(8, 30)},
      {"slow keys delay 0", SetCtrls(x(), {.change = 2}), BadValueCode, Value(9, 0)},
      {"default button", SetCtrls(x(), {.mkDfltBtn = 5, .change = 0x10}), BadValueCode, Value(11, 5)},
      {"curve",
       SetCtrls(x(),
                {.change = 0x20, .mkDelay = 1, .mkInterval = 1, .mkTimeToMax = 1, .mkMaxSpeed = 1, .mkCurve = -1001}),
       BadValueCode, Value(12, 0)},
      {"redirect past the groups",
       SetCtrls(x(), {.groupsWrap = static_cast<uint8_t>(0x80 | (groups & 3) << 4), .change = 1u << 27}), BadValueCode,
       Value(13, groups << 16 | (groups & 3))},
      {"wrap action", SetCtrls(x(), {.groupsWrap = 0xc0, .change = 1u << 27}), BadValueCode, Value(14, 0xc0)},
      {"options", SetCtrls(x(), {.axOptions = 0x1000}), BadValueCode, Value(15, 0x1000)},
      {"timeout 0", SetCtrls(x(), {.change = 0x80}), BadValueCode, Value(16, 0)},
      {"timeout controls", SetCtrls(x(), {.change = 0x80, .axTimeout = 5, .axtCtrlsMask = 1, .axtCtrlsValues = 3}),
       BadMatchCode, Value(17, 2)},
      {"timeout options", SetCtrls(x(), {.change = 0x80, .axTimeout = 5, .axtOptsMask = 0x1000, .axtOptsValues = 0}),
       BadValueCode, Value(20, 0x1000)},
  });

  Packet after = x().Ask(DeviceReq(x(), GetControls));
  ASSERT_TRUE(after.isReply());
  before.bytes[2] = after.bytes[2];  // the sequence numbers
  before.bytes[3] = after.bytes[3];
  EXPECT_EQ(after.bytes, before.bytes);
}

TEST_P(XkbWireCore, SetControlsReportsTheChangeToEveryByteOrder) {
  XkbWireClient other(server_->display(), Other(GetParam()));
  ASSERT_TRUE(other.ok());
  for (XkbWireClient* c : {&x(), &other})
    ASSERT_EQ(c->ErrorOf(Select(*c, kControlsNotifyBit, 0, kControlsNotifyBit)), Success);
  Packet before = x().Ask(DeviceReq(x(), GetControls));
  ASSERT_TRUE(before.isReply());
  const uint16_t delay = before.card16(20), interval = before.card16(22), options = before.card16(38);

  // Only the feedback options change; the sticky-keys options stay.
  const uint16_t feedback = static_cast<uint16_t>((options ^ 0x1) & 0xf3f);
  ASSERT_EQ(
      x().ErrorOf(SetCtrls(x(), {.axOptions = static_cast<uint16_t>(feedback | (~options & 0xc0)), .change = 0x100})),
      Success);
  Packet r = x().Ask(DeviceReq(x(), GetControls));
  EXPECT_EQ(r.card16(38), (options & 0xc0) | feedback);
  for (XkbWireClient* c : {&x(), &other}) {
    const std::vector<Packet> events = EventsOf(*c, kControlsNotify);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].card32(12) & 0x108u, 0x100u);  // AccessXFeedback, not StickyKeys
  }

  ASSERT_EQ(x().ErrorOf(SetCtrls(x(), {.change = 1, .repeatDelay = 321, .repeatInterval = 17})), Success);
  for (XkbWireClient* c : {&x(), &other}) {
    SCOPED_TRACE(c == &x() ? "requester" : "other byte order");
    const std::vector<Packet> events = EventsOf(*c, kControlsNotify);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].card32(12), 0x1u);  // RepeatKeys
    EXPECT_EQ(events[0].card8(26), x().major());
    EXPECT_EQ(events[0].card8(27), SetControls);
    r = c->Ask(DeviceReq(*c, GetControls));
    EXPECT_EQ(r.card16(20), 321u);
    EXPECT_EQ(r.card16(22), 17u);
  }
  ASSERT_EQ(x().ErrorOf(SetCtrls(
                x(), {.axOptions = options, .change = 0x41 | 0x100, .repeatDelay = delay, .repeatInterval = interval})),
            Success);
}

TEST_P(XkbWireCore, TurningStickyKeysOffClearsTheLatches) {
  Packet before = x().Ask(DeviceReq(x(), GetControls));
  const uint32_t enabled = before.card32(56);
  ASSERT_EQ(x().ErrorOf(SetCtrls(x(), {.affectEnabled = 0x8, .enabled = 0x8})), Success);
  ASSERT_EQ(x().ErrorOf(Select(x(), kStateNotifyBit, 0, kStateNotifyBit)), Success);
  ASSERT_EQ(x().ErrorOf(LatchLock(x(), 0, 0, 0x1, 0x1)), Success);
  EXPECT_EQ(x().Ask(DeviceReq(x(), GetState)).card8(10), 0x1);
  ASSERT_EQ(x().ErrorOf(SetCtrls(x(), {.affectEnabled = 0x8, .enabled = 0})), Success);
  const std::vector<Packet> events = EventsOf(x(), kStateNotify);
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events.back().card8(11), 0);  // latched modifiers
  EXPECT_EQ(events.back().card8(31), SetControls);
  EXPECT_EQ(x().Ask(DeviceReq(x(), GetState)).card8(10), 0);
  ASSERT_EQ(x().ErrorOf(SetCtrls(x(), {.affectEnabled = 0x8, .enabled = enabled & 0x8})), Success);
}

TEST_P(XkbWireCore, BellRefusesBadFieldsWithTheirDetails) {
  ExpectRefusals({
      {"force and event only", BellReq(x(), {.force = 1, .eventOnly = 1}), BadMatchCode, Value(1, 1 << 16 | 1)},
      {"percent", BellReq(x(), {.percent = 101}), BadValueCode, Value(2, 101)},
      {"duration", BellReq(x(), {.duration = -2}), BadValueCode, Value(3, 0xfffffe)},
      {"pitch", BellReq(x(), {.pitch = -2}), BadValueCode, Value(4, 0xfffffe)},
      {"class", BellReq(x(), {.bellClass = 7}), BadValueCode, Value(7, 7)},
      {"keyboard feedback", BellReq(x(), {.bellClass = 0, .bellID = 9}), BadValueCode, Value(5, 9)},
      {"no such device", BellReq(x(), {.device = 0x55}), x().keyboardError(), Value(0xff, 0x55)},
      {"name", BellReq(x(), {.name = 0x7fffff}), BadAtomCode, 0x7fffff},
      {"window", BellReq(x(), {.window = 0x7fffff}), BadValueCode, 0x7fffff},
  });
}

TEST_P(XkbWireCore, BellNotifyCarriesTheRingToEveryByteOrder) {
  XkbWireClient other(server_->display(), Other(GetParam()));
  ASSERT_TRUE(other.ok());
  for (XkbWireClient* c : {&x(), &other}) ASSERT_EQ(c->ErrorOf(Select(*c, kBellNotifyBit, 0, kBellNotifyBit)), Success);
  // The keyboard feedback's own volume, pitch and duration.
  Packet control = x().Ask(x().c().request(X_GetKeyboardControl));
  ASSERT_TRUE(control.isReply());
  const int base = control.card8(13);
  const uint16_t pitch = control.card16(14), duration = control.card16(16);
  Packet atom = x().Ask(x().c().request(X_InternAtom).put16(4).put16(0).putString("ding").pad());
  ASSERT_TRUE(atom.isReply());
  const uint32_t name = atom.card32(8);

  struct Case {
    int8_t percent;
    int16_t pitch, duration;
    int volume;
    uint16_t wantPitch, wantDuration;
  };
  // The feedback's own pitch apart from the server's default, which -1 asks for.
  ASSERT_EQ(x().ErrorOf(x().c().request(X_ChangeKeyboardControl).put32(0x4).put32(pitch + 123u)), Success);
  const Case cases[] = {
      {50, 0, 0, base - base * 50 / 100 + 50, static_cast<uint16_t>(pitch + 123), duration},
      {-50, 0, 0, base - base * 50 / 100, static_cast<uint16_t>(pitch + 123), duration},
      {0, 440, 77, base, 440, 77},
      {0, -1, -1, base, pitch, duration},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.percent));
    ASSERT_EQ(x().ErrorOf(BellReq(x(), {.percent = k.percent,
                                        .eventOnly = 1,
                                        .pitch = k.pitch,
                                        .duration = k.duration,
                                        .name = name,
                                        .window = x().root()})),
              Success);
    for (XkbWireClient* c : {&x(), &other}) {
      const std::vector<Packet> events = EventsOf(*c, kBellNotify);
      ASSERT_EQ(events.size(), 1u);
      const Packet& e = events[0];
      EXPECT_EQ(e.card8(9), 0);  // the keyboard feedback's class
      EXPECT_EQ(e.card8(11), k.volume);
      EXPECT_EQ(e.card16(12), k.wantPitch);
      EXPECT_EQ(e.card16(14), k.wantDuration);
      EXPECT_EQ(e.card32(16), name);
      EXPECT_EQ(e.card32(20), x().root());
      EXPECT_EQ(e.card8(24), 1);
    }
  }
  // The ring's pitch held for that ring only.
  control = x().Ask(x().c().request(X_GetKeyboardControl));
  EXPECT_EQ(control.card16(14), pitch + 123);
  EXPECT_EQ(control.card16(16), duration);
  ASSERT_EQ(x().ErrorOf(x().c().request(X_ChangeKeyboardControl).put32(0x4).put32(pitch)), Success);
  // A forced bell is not reported.
  ASSERT_EQ(x().ErrorOf(BellReq(x(), {.force = 1})), Success);
  EXPECT_TRUE(EventsOf(x(), kBellNotify).empty());
}

// An XKB event a client sends reaches a client of the other byte order
// with its fields in that client's order.
TEST_P(XkbWireCore, SentEventsAreSwappedByTheirKind) {
  XkbWireClient other(server_->display(), Other(GetParam()));
  ASSERT_TRUE(other.ok());
  const uint32_t window = other.setup().ridBase | 1;
  ASSERT_EQ(other.ErrorOf(other.c()
                              .request(X_CreateWindow, 0)
                              .put32(window)
                              .put32(other.root())
                              .put32(0)
                              .put32(0x00010001)
                              .put16(0)
                              .put16(1)
                              .put32(0)
                              .put32(0)),
            Success);
  Request send = x().c().request(X_SendEvent, 0).put32(window).put32(0);
  send.put8(x().eventBase()).put8(kBellNotify).put16(0).put32(0x01020304);  // head and time
  send.put8(3).put8(0).put8(4).put8(50).put16(0x0506).put16(0x0708).put32(0x090a0b0c).put32(0x0d0e0f10);
  send.put8(1).put8(0).put16(0).put32(0);
  ASSERT_EQ(x().ErrorOf(send), Success);
  const std::vector<Packet> events = EventsOf(other, kBellNotify);
  ASSERT_EQ(events.size(), 1u);
  const Packet& e = events[0];
  EXPECT_TRUE(e.sentEvent());
  EXPECT_EQ(e.card32(4), 0x01020304u);
  EXPECT_EQ(e.card8(8), 3);
  EXPECT_EQ(e.card8(11), 50);
  EXPECT_EQ(e.card16(12), 0x0506u);
  EXPECT_EQ(e.card16(14), 0x0708u);
  EXPECT_EQ(e.card32(16), 0x090a0b0cu);
  EXPECT_EQ(e.card32(20), 0x0d0e0f10u);
  EXPECT_EQ(e.card8(24), 1);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XkbWireCore, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSBFirst") : std::string("MSBFirst");
                         });

}  // namespace
}  // namespace hwtest
