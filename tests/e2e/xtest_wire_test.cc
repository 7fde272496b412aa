// XTEST on the wire, from clients of either byte order: the version,
// every malformed request with its error and bad value, fake keys reaching
// the client in its own byte order, delayed fake input that parks the
// client and keeps its sequence numbers, and a client that leaves while its
// delayed input waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

constexpr uint8_t kKeyA = 38;

class XtestSuite : public SharedServerSuite {};

// ---- The raw protocol, in both byte orders ------------------------------------------

class XtestWire : public RawWireSuite {
 protected:
  XtestWire() : RawWireSuite("XTEST") {}

  Request Xtest(uint8_t minor) { return c().request(ext_.major, minor); }
  // One 32-byte fake event.
  static void PutEvent(Request& r, uint8_t type, uint8_t detail, uint32_t delay = 0, uint32_t root = 0,
                       int16_t x = 0, int16_t y = 0) {
    r.put8(type).put8(detail).put16(0).put32(delay).put32(root).put32(0).put32(0);
    r.put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y)).put32(0).put32(0);
  }
  Request FakeInput(uint8_t type, uint8_t detail, uint32_t delay = 0, uint32_t root = 0) {
    Request r = Xtest(2);
    PutEvent(r, type, detail, delay, root);
    return r;
  }

  uint32_t Window(uint32_t parent, uint32_t eventMask) {
    const uint32_t id = next_++;
    Request r = c().request(X_CreateWindow, 0).put32(id).put32(parent).put16(0).put16(0).put16(100).put16(100);
    r.put16(0).put16(InputOutput).put32(0).put32(CWEventMask).put32(eventMask);
    EXPECT_EQ(ErrorOf(r), Success);
    EXPECT_EQ(ErrorOf(c().request(X_MapWindow).put32(id)), Success);
    return id;
  }
  // A window of this client with the focus; its events are this client's.
  uint32_t FocusedWindow(uint32_t eventMask) {
    const uint32_t w = Window(root_, eventMask);
    EXPECT_EQ(ErrorOf(c().request(X_SetInputFocus, PointerRoot).put32(w).put32(0)), Success);
    events_.clear();
    return w;
  }
  // A server time stamp, from a property change on the window.
  uint32_t ServerTime(uint32_t w) {
    events_.clear();
    Request r = c().request(X_ChangeProperty, 0).put32(w).put32(1 /* PRIMARY */).put32(31 /* STRING */);
    r.put8(8).put8(0).put16(0).put32(0);
    EXPECT_EQ(ErrorOf(r), Success);
    for (const Packet& p : events_)
      if (p.eventCode() == PropertyNotify) return p.card32(12);
    ADD_FAILURE() << "no PropertyNotify";
    return 0;
  }
};

TEST_P(XtestWire, GetVersionAnswersTwoPointTwo) {
  Packet p = Ask(Xtest(0).put8(2).put8(0).put16(1));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.data1(), 2);
  EXPECT_EQ(p.card16(8), 2);
}

TEST_P(XtestWire, MalformedRequestsGetTheirErrors) {
  const uint32_t child = Window(Window(root_, 0), 0);
  const uint32_t noWindow = setup_.ridBase | 0x1ffff0;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int error;
    uint32_t value;  // checked for BadValue, BadWindow and BadCursor
  };
  auto two = [&] {
    Request r = Xtest(2);
    PutEvent(r, KeyRelease, kKeyA);
    PutEvent(r, KeyRelease, kKeyA);
    return r.encode();
  };
  const Case cases[] = {
      {"type 1", FakeInput(1, 0).encode(), BadValue, 1},
      {"type 7", FakeInput(7, 0).encode(), BadValue, 7},
      {"type 0", FakeInput(0, 0).encode(), BadValue, 0},
      {"bit 7 of the type is ignored", FakeInput(0x80 | KeyRelease, kKeyA).encode(), Success, 0},
      {"an input-device event without the input extension", FakeInput(70, 0).encode(), BadValue, 70},
      {"key code below the range", FakeInput(KeyPress, 7).encode(), BadValue, 7},
      {"button 0", FakeInput(ButtonPress, 0).encode(), BadValue, 0},
      {"button 6 of 5", FakeInput(ButtonRelease, 6).encode(), BadValue, 6},
      {"motion detail 2", FakeInput(MotionNotify, 2).encode(), BadValue, 2},
      {"motion on a window that is not a root", FakeInput(MotionNotify, 0, 0, child).encode(), BadValue, child},
      {"motion on no window", FakeInput(MotionNotify, 0, 0, noWindow).encode(), BadWindow, noWindow},
      {"two core events", two(), BadLength, 0},
      {"no event", Xtest(2).encode(), BadLength, 0},
      {"part of an event", Xtest(2).put32(KeyRelease).put32(0).put32(0).put32(0).encode(), BadLength, 0},
      {"GetVersion too long", Xtest(0).put32(0).put32(0).encode(), BadLength, 0},
      {"CompareCursor of no window", Xtest(1).put32(noWindow).put32(0).encode(), BadWindow, noWindow},
      {"CompareCursor of no cursor", Xtest(1).put32(root_).put32(child).encode(), BadCursor, child},
      {"GrabControl 2", Xtest(3).put8(2).put8(0).put16(0).encode(), BadValue, 2},
      {"GrabControl too long", Xtest(3).put32(1).put32(0).encode(), BadLength, 0},
      {"minor opcode 4", Xtest(4).encode(), BadRequest, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 0xdeadbeef;
    EXPECT_EQ(ErrorOf(c.bytes, &value), c.error) << c.name;
    if (c.error == BadValue || c.error == BadWindow || c.error == BadCursor) { EXPECT_EQ(value, c.value) << c.name; }
  }
  // Still serving, and nothing stayed pressed.
  Packet p = Ask(Xtest(0).put8(2).put8(0).put16(1));
  EXPECT_TRUE(p.isReply());
}

TEST_P(XtestWire, CompareCursorOfAWindowWithoutItsOwnCursor) {
  const uint32_t w = Window(root_, 0);
  Packet p = Ask(Xtest(1).put32(w).put32(0));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.data1(), 1) << "no cursor of its own is the same as None";
}

TEST_P(XtestWire, FakeKeysReachTheClientInItsByteOrder) {
  const uint32_t w = FocusedWindow(KeyPressMask | KeyReleaseMask);
  ASSERT_EQ(ErrorOf(FakeInput(KeyPress, kKeyA)), Success);
  ASSERT_EQ(ErrorOf(FakeInput(KeyRelease, kKeyA)), Success);
  ASSERT_EQ(events_.size(), 2u);
  for (int i = 0; i < 2; i++) {
    const Packet& e = events_[i];
    EXPECT_EQ(e.eventCode(), i == 0 ? KeyPress : KeyRelease);
    EXPECT_EQ(e.data1(), kKeyA);
    EXPECT_EQ(e.card32(8), root_);
    EXPECT_EQ(e.card32(12), w);
    EXPECT_EQ(e.card8(30), 1) << "same screen";
  }
}

TEST_P(XtestWire, DelayedInputArrivesLaterAndKeepsTheSequenceNumbers) {
  const uint32_t w = FocusedWindow(KeyPressMask | KeyReleaseMask | PropertyChangeMask);
  const uint32_t before = ServerTime(w);
  events_.clear();
  const int fakeSeq = c().send(FakeInput(KeyPress, kKeyA, 150));
  c().send(FakeInput(KeyRelease, kKeyA));
  Packet p = Ask(c().request(X_GetInputFocus));
  ASSERT_TRUE(p.isReply()) << "no error, and the next requests wait";
  EXPECT_EQ(p.sequence(), static_cast<uint16_t>(fakeSeq + 2)) << "the delayed request counts once";
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].eventCode(), KeyPress);
  EXPECT_EQ(events_[0].sequence(), static_cast<uint16_t>(fakeSeq));
  EXPECT_GE(events_[0].card32(4) - before, 150u) << "delivered no sooner than its delay";
  EXPECT_EQ(events_[1].eventCode(), KeyRelease);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XtestWire, kBothByteOrders, ByteOrderName);

TEST_F(XtestSuite, AClientThatLeavesWhileItsInputWaitsIsForgotten) {
  {
    RawClient sleeper;
    ASSERT_TRUE(sleeper.connectDisplay(server_->display()));
    ASSERT_TRUE(sleeper.handshake());
    Packet ext = sleeper.readReplyOrError(static_cast<uint16_t>(
        sleeper.send(sleeper.request(X_QueryExtension).put16(5).put16(0).putString("XTEST").pad())));
    ASSERT_TRUE(ext.isReply());
    Request r = sleeper.request(ext.card8(9), 2);
    r.put8(KeyRelease).put8(kKeyA).put16(0).put32(60000);
    for (int i = 0; i < 6; i++) r.put32(0);
    sleeper.send(r);
    sleeper.send(sleeper.request(X_GetInputFocus));
  }
  // The server goes on serving others; the sanitizers see the record freed.
  RawClient other;
  ASSERT_TRUE(other.connectDisplay(server_->display()));
  ASSERT_TRUE(other.handshake());
  EXPECT_TRUE(other.readReplyOrError(static_cast<uint16_t>(other.send(other.request(X_GetInputFocus)))).isReply());
  EXPECT_TRUE(server_->running());
}

}  // namespace
}  // namespace hwtest
