// SYNC on the wire, from clients of either byte order: the version and the
// system counters (SERVERTIME and IDLETIME, the latter reset by XTEST
// input), counters and their 64-bit overflow errors, alarms and their
// AlarmNotify events (comparisons, transitions, deltas, re-arming far past
// the test value, overflow, a once-a-second alarm on the clock), Await
// between two clients with its CounterNotify events, the priority requests
// and every error; and a stock client's listing of the system counters.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

enum : uint8_t {
  Initialize = 0, ListSystemCounters = 1, CreateCounter = 2, SetCounter = 3, ChangeCounter = 4,
  QueryCounter = 5, DestroyCounter = 6, Await = 7, CreateAlarm = 8, ChangeAlarm = 9, QueryAlarm = 10,
  DestroyAlarm = 11, SetPriority = 12, GetPriority = 13,
};
enum : uint32_t { PosTransition = 0, NegTransition = 1, PosComparison = 2, NegComparison = 3 };
enum : uint32_t { CACounter = 1, CAValueType = 2, CAValue = 4, CATestType = 8, CADelta = 16, CAEvents = 32 };
enum : uint8_t { Active = 0, Inactive = 1, Destroyed = 2 };
constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;

// One SYNC client: a raw connection with the extension's numbers.
class SyncClient {
 public:
  SyncClient(int display, ByteOrder order) : c_(order) {
    ok_ = c_.connectDisplay(display) && c_.handshake(&setup_);
    if (!ok_) return;
    next_ = setup_.ridBase;
    Packet ext = Ask(c_.request(X_QueryExtension).put16(4).put16(0).putString("SYNC").pad());
    ok_ = ext.isReply() && ext.card8(8) == 1;
    major_ = ext.card8(9);
    event_ = ext.card8(10);
    error_ = ext.card8(11);
    ext = Ask(c_.request(X_QueryExtension).put16(5).put16(0).putString("XTEST").pad());
    xtest_ = ext.card8(9);
  }
  bool ok() const { return ok_; }
  RawClient& c() { return c_; }
  uint8_t badCounter() const { return error_; }
  uint8_t badAlarm() const { return static_cast<uint8_t>(error_ + 1); }
  uint8_t alarmNotify() const { return static_cast<uint8_t>(event_ + 1); }
  uint32_t root() const { return setup_.roots[0].root; }
  uint32_t NewId() { return next_++; }

  Request Sync(uint8_t minor) { return c_.request(major_, minor); }
  static Request& Put64(Request& r, int64_t v) {
    return r.put32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)).put32(static_cast<uint32_t>(v));
  }
  Packet Ask(const Request& r) {
    return c_.readReplyOrError(static_cast<uint16_t>(c_.send(r)), kDefaultTimeoutMs, &events_);
  }
  // The request's error code (its bad value into *value), or Success.
  int ErrorOf(const Request& r, uint32_t* value = nullptr) { return c_.errorOf(r.encode(), value, 1, &events_); }

  uint32_t Counter(int64_t value) {
    const uint32_t id = NewId();
    Request r = Sync(CreateCounter).put32(id);
    EXPECT_EQ(ErrorOf(Put64(r, value)), Success);
    return id;
  }
  int Set(uint32_t counter, int64_t value, uint8_t minor = SetCounter) {
    Request r = Sync(minor).put32(counter);
    return ErrorOf(Put64(r, value));
  }
  int64_t Value(uint32_t counter) {
    Packet p = Ask(Sync(QueryCounter).put32(counter));
    EXPECT_TRUE(p.isReply());
    return Int64(p, 8);
  }
  // An alarm's values in mask order; the value and delta as 64-bit.
  struct AlarmValues {
    uint32_t mask = 0;
    uint32_t counter = 0, valueType = 0;
    int64_t value = 0;
    uint32_t testType = 0;
    int64_t delta = 0;
    uint32_t events = 0;
  };
  Request AlarmRequest(uint8_t minor, uint32_t alarm, const AlarmValues& v) {
    Request r = Sync(minor).put32(alarm).put32(v.mask);
    if (v.mask & CACounter) r.put32(v.counter);
    if (v.mask & CAValueType) r.put32(v.valueType);
    if (v.mask & CAValue) Put64(r, v.value);
    if (v.mask & CATestType) r.put32(v.testType);
    if (v.mask & CADelta) Put64(r, v.delta);
    if (v.mask & CAEvents) r.put32(v.events);
    return r;
  }
  struct AlarmState {
    uint32_t counter = 0, valueType = 0, testType = 0;
    int64_t value = 0, delta = 0;
    uint8_t events = 0, state = 0;
  };
  AlarmState Query(uint32_t alarm) {
    Packet p = Ask(Sync(QueryAlarm).put32(alarm));
    EXPECT_TRUE(p.isReply());
    EXPECT_EQ(p.replyLength(), 2u);
    return {p.card32(8), p.card32(12), p.card32(24), Int64(p, 16), Int64(p, 28), p.card8(36), p.card8(37)};
  }
  // XTEST: a fake motion to (x, y), which counts as input.
  void Motion(int16_t x, int16_t y) {
    Request r = c_.request(xtest_, 2).put8(MotionNotify).put8(0).put16(0).put32(0).put32(0);
    r.put32(0).put32(0).put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y)).put32(0).put32(0);
    EXPECT_EQ(ErrorOf(r), Success);
  }

  static int64_t Int64(const Packet& p, size_t offset) {
    return static_cast<int64_t>((uint64_t{p.card32(offset)} << 32) | p.card32(offset + 4));
  }
  struct Alarmed {
    uint32_t alarm;
    int64_t counterValue, alarmValue;
    uint8_t state;
    bool operator==(const Alarmed&) const = default;
  };
  struct Countered {
    uint32_t counter;
    int64_t waitValue, counterValue;
    uint16_t count;
    uint8_t destroyed;
    bool operator==(const Countered&) const = default;
  };
  // The events of a round trip, by kind; each is checked for its kind byte
  // and time stamp.
  std::vector<Alarmed> AlarmEvents() {
    std::vector<Alarmed> out;
    for (const Packet& p : TakeEvents(1)) out.push_back({p.card32(4), Int64(p, 8), Int64(p, 16), p.card8(28)});
    return out;
  }
  std::vector<Countered> CounterEvents(bool roundTrip = true) {
    std::vector<Countered> out;
    for (const Packet& p : TakeEvents(0, roundTrip))
      out.push_back({p.card32(4), Int64(p, 8), Int64(p, 16), p.card16(28), p.card8(30)});
    return out;
  }
  std::vector<Packet> TakeEvents(uint8_t kind, bool roundTrip = true) {
    if (roundTrip) Ask(c_.request(X_GetInputFocus));
    std::vector<Packet> out;
    for (const Packet& p : events_) {
      if (p.eventCode() != event_ + kind) continue;
      EXPECT_EQ(p.data1(), kind);
      EXPECT_NE(p.card32(24), 0u) << "time stamp";
      out.push_back(p);
    }
    events_.clear();
    return out;
  }
  // Waits for the next event of that kind, however long the server takes.
  Packet NextEvent(uint8_t kind) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (it->eventCode() != event_ + kind) continue;
      Packet p = *it;
      events_.erase(it);
      return p;
    }
    for (;;) {
      Packet p = c_.readPacket(30000);
      if (!p.ok() || p.eventCode() == event_ + kind) return p;
    }
  }

 private:
  RawClient c_;
  SetupInfo setup_;
  bool ok_ = false;
  uint32_t next_ = 0;
  uint8_t major_ = 0, event_ = 0, error_ = 0, xtest_ = 0;
  std::vector<Packet> events_;
};

std::ostream& operator<<(std::ostream& os, const SyncClient::Alarmed& a) {
  return os << "{alarm " << a.alarm << ", counter " << a.counterValue << ", alarm value " << a.alarmValue
            << ", state " << int{a.state} << "}";
}
std::ostream& operator<<(std::ostream& os, const SyncClient::Countered& c) {
  return os << "{counter " << c.counter << ", wait " << c.waitValue << ", value " << c.counterValue << ", count "
            << c.count << ", destroyed " << int{c.destroyed} << "}";
}

using Alarmed = SyncClient::Alarmed;
using Countered = SyncClient::Countered;
using AlarmValues = SyncClient::AlarmValues;

class SyncStock : public SharedServerSuite {};

class SyncWire : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  void SetUp() override {
    s_ = std::make_unique<SyncClient>(server_->display(), GetParam());
    ASSERT_TRUE(s_->ok()) << "SYNC is present";
  }
  SyncClient& s() { return *s_; }
  std::unique_ptr<SyncClient> s_;
};

TEST_P(SyncWire, VersionAndSystemCounters) {
  Packet init = s().Ask(s().Sync(Initialize).put8(9).put8(9).put16(0));
  ASSERT_TRUE(init.isReply());
  EXPECT_EQ(init.card8(8), 3);
  EXPECT_EQ(init.card8(9), 0);

  Packet list = s().Ask(s().Sync(ListSystemCounters));
  ASSERT_TRUE(list.isReply());
  ASSERT_EQ(list.card32(8), 2u);
  std::vector<std::string> names;
  std::vector<uint32_t> ids;
  size_t at = 32;
  for (int i = 0; i < 2; i++) {
    ids.push_back(list.card32(at));
    EXPECT_EQ(SyncClient::Int64(list, at + 4), 4) << "resolution";
    const uint16_t length = list.card16(at + 12);
    names.push_back(list.reader().string(at + 14, length));
    at += (14 + length + 3) & ~size_t{3};
  }
  EXPECT_EQ(at, 32 + 4 * size_t{list.replyLength()});
  EXPECT_EQ(names, (std::vector<std::string>{"SERVERTIME", "IDLETIME"}));

  const uint32_t servertime = ids[0], idletime = ids[1];
  const int64_t t0 = s().Value(servertime);
  EXPECT_GT(t0, 0);
  EXPECT_GE(s().Value(servertime), t0);
  EXPECT_GE(s().Value(idletime), 0);
  for (uint32_t id : ids) {
    uint32_t bad = 0;
    EXPECT_EQ(s().Set(id, 1), BadAccess);
    EXPECT_EQ(s().Set(id, 1, ChangeCounter), BadAccess);
    EXPECT_EQ(s().ErrorOf(s().Sync(DestroyCounter).put32(id), &bad), BadAccess);
    EXPECT_EQ(bad, id);
  }
}

TEST_P(SyncWire, CountersAreSetChangedAndKeptInRange) {
  const uint32_t c = s().Counter(5);
  EXPECT_EQ(s().Value(c), 5);
  const struct {
    uint8_t minor;
    int64_t operand;
    int error;
    uint32_t badValue;
    int64_t after;
  } steps[] = {
      {ChangeCounter, 10, Success, 0, 15},
      {SetCounter, -7, Success, 0, -7},
      {ChangeCounter, int64_t{1} << 40, Success, 0, (int64_t{1} << 40) - 7},
      {SetCounter, kMax - 1, Success, 0, kMax - 1},
      {ChangeCounter, 1, Success, 0, kMax},
      // Past the largest value: an error with the amount's high word, and no change.
      {ChangeCounter, 1, BadValue, 0, kMax},
      {ChangeCounter, int64_t{3} << 32, BadValue, 3, kMax},
      {ChangeCounter, kMin, Success, 0, -1},
      {SetCounter, kMin + 2, Success, 0, kMin + 2},
      {ChangeCounter, -3, BadValue, 0xffffffffu, kMin + 2},
      {ChangeCounter, -2, Success, 0, kMin},
  };
  for (const auto& step : steps) {
    Request r = s().Sync(step.minor).put32(c);
    uint32_t bad = 0;
    EXPECT_EQ(s().ErrorOf(SyncClient::Put64(r, step.operand), &bad), step.error) << step.operand;
    if (step.error != Success) {
      EXPECT_EQ(bad, step.badValue);
    }
    EXPECT_EQ(s().Value(c), step.after) << step.operand;
  }
  EXPECT_EQ(s().ErrorOf(s().Sync(DestroyCounter).put32(c)), Success);
  uint32_t bad = 0;
  EXPECT_EQ(s().ErrorOf(s().Sync(QueryCounter).put32(c), &bad), s().badCounter());
  EXPECT_EQ(bad, c);
}

TEST_P(SyncWire, MalformedRequestsGetTheirErrors) {
  const uint32_t c = s().Counter(0);
  const uint32_t alarm = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(CreateAlarm, alarm, {})), Success);
  Request create = s().Sync(CreateCounter).put32(1);
  struct Case {
    const char* name;
    Request request;
    int error;  // 0 for BadCounter, 1 for BadAlarm of the extension
    uint32_t badValue = 0;
    bool checkValue = true;
  };
  auto mk = [&](uint8_t minor) { return s().Sync(minor); };
  const int counterError = s().badCounter(), alarmError = s().badAlarm();
  const uint32_t unknown = s().NewId();
  std::vector<Case> cases = {
      {"a minor opcode past the table", mk(14).put32(0), BadRequest, 0, false},
      {"Initialize too long", mk(Initialize).put32(0).put32(0), BadLength, 0, false},
      {"CreateCounter too short", mk(CreateCounter).put32(s().NewId()).put32(0), BadLength, 0, false},
      {"QueryCounter too long", mk(QueryCounter).put32(c).put32(0), BadLength, 0, false},
      {"Await of no conditions", mk(Await), BadValue, 0},
      {"Await of a part condition", mk(Await).put32(c).put32(0).put32(0), BadLength, 0, false},
      {"Await on counter 0", SyncClient::Put64(mk(Await).put32(0).put32(0), 0).put32(2).put32(0).put32(0),
       counterError, 0},
      {"Await on no counter", SyncClient::Put64(mk(Await).put32(unknown).put32(0), 0).put32(2).put32(0).put32(0),
       counterError, unknown},
      {"Await with a bad value type", SyncClient::Put64(mk(Await).put32(c).put32(2), 0).put32(2).put32(0).put32(0),
       BadValue, 2},
      {"Await with a bad test type", SyncClient::Put64(mk(Await).put32(c).put32(0), 0).put32(4).put32(0).put32(0),
       BadValue, 4},
      {"CreateCounter with a taken ID", SyncClient::Put64(create, 0), BadIDChoice, 1},
      {"CreateAlarm: values short of the mask",
       s().Sync(CreateAlarm).put32(s().NewId()).put32(CAValue).put32(0), BadLength, 0, false},
      {"CreateAlarm: a bit past the six",
       s().Sync(CreateAlarm).put32(s().NewId()).put32(0x41).put32(c).put32(0), BadValue, 0x40 & ~0x40u},
      {"CreateAlarm: two bits past the six",
       s().Sync(CreateAlarm).put32(s().NewId()).put32(0x140).put32(0).put32(0), BadValue, 0x100},
      {"CreateAlarm on no counter", s().AlarmRequest(CreateAlarm, s().NewId(), {CACounter, unknown}), counterError,
       unknown},
      {"CreateAlarm relative without counter",
       s().AlarmRequest(CreateAlarm, s().NewId(), {CAValueType, 0, 1}), BadMatch, 0, false},
      {"CreateAlarm with a bad value type",
       s().AlarmRequest(CreateAlarm, s().NewId(), {CACounter | CAValueType, c, 7}), BadValue, 7},
      {"CreateAlarm with a bad test type",
       s().AlarmRequest(CreateAlarm, s().NewId(), {CACounter | CATestType, c, 0, 0, 5}), BadValue, 5},
      {"CreateAlarm with events 2",
       s().AlarmRequest(CreateAlarm, s().NewId(), {CAEvents, 0, 0, 0, 0, 0, 2}), BadValue, 2},
      {"CreateAlarm: a positive test and a negative delta",
       s().AlarmRequest(CreateAlarm, s().NewId(), {CACounter | CADelta, c, 0, 0, 0, -1}), BadMatch, 0, false},
      {"CreateAlarm: a negative test and the default delta",
       s().AlarmRequest(CreateAlarm, s().NewId(), {CACounter | CATestType, c, 0, 0, NegComparison}), BadMatch, 0,
       false},
      {"ChangeAlarm of no alarm", s().AlarmRequest(ChangeAlarm, unknown, {}), alarmError, unknown},
      {"ChangeAlarm: values short of the mask",
       s().Sync(ChangeAlarm).put32(alarm).put32(CADelta).put32(0), BadLength, 0, false},
      {"QueryAlarm of no alarm", mk(QueryAlarm).put32(unknown), alarmError, unknown},
      {"DestroyAlarm of no alarm", mk(DestroyAlarm).put32(unknown), alarmError, unknown},
      {"SetCounter of no counter", SyncClient::Put64(mk(SetCounter).put32(unknown), 0), counterError, unknown},
      {"DestroyCounter of no counter", mk(DestroyCounter).put32(unknown), counterError, unknown},
      {"DestroyCounter of an alarm", mk(DestroyCounter).put32(alarm), counterError, alarm},
      {"SetPriority of no client's resource", mk(SetPriority).put32(unknown).put32(1), BadMatch, unknown},
      {"GetPriority of the server's root", mk(GetPriority).put32(s().root()), BadMatch, s().root()},
      {"GetPriority too short", mk(GetPriority), BadLength, 0, false},
  };
  // A relative value that leaves the 64-bit range: the wait value's high word.
  ASSERT_EQ(s().Set(c, kMax - 10), Success);
  cases.push_back({"CreateAlarm relative past the range",
                   s().AlarmRequest(CreateAlarm, s().NewId(), {CACounter | CAValueType | CAValue, c, 1, 11}),
                   BadValue, 0});
  cases.push_back({"ChangeAlarm relative past the range",
                   s().AlarmRequest(ChangeAlarm, alarm, {CACounter | CAValueType | CAValue, c, 1, int64_t{5} << 32}),
                   BadValue, 5});
  for (const Case& k : cases) {
    uint32_t bad = 0;
    EXPECT_EQ(s().ErrorOf(k.request, &bad), k.error) << k.name;
    if (k.checkValue) {
      EXPECT_EQ(bad, k.badValue) << k.name;
    }
  }
  // The failed changes left the alarm as it was.
  const auto state = s().Query(alarm);
  EXPECT_EQ(state.counter, 0u);
  EXPECT_EQ(state.state, Inactive);
}

TEST_P(SyncWire, AlarmsFireAndRearm) {
  const uint32_t c = s().Counter(0);
  const uint32_t a = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(
                CreateAlarm, a, {CACounter | CAValue | CATestType | CADelta, c, 0, 100, PosComparison, 10})),
            Success);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{});
  auto q = s().Query(a);
  EXPECT_EQ(q.counter, c);
  EXPECT_EQ(q.valueType, 0u);
  EXPECT_EQ(q.value, 100);
  EXPECT_EQ(q.testType, PosComparison);
  EXPECT_EQ(q.delta, 10);
  EXPECT_EQ(q.events, 1);
  EXPECT_EQ(q.state, Active);

  // Past the test value: one event with the old test value, re-armed past the counter.
  ASSERT_EQ(s().Set(c, 125), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, 125, 100, Active}}));
  EXPECT_EQ(s().Query(a).value, 130);
  ASSERT_EQ(s().Set(c, 129), Success);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{});
  // Far past it with a small delta: the next test value at once.
  ASSERT_EQ(s().Set(c, int64_t{1} << 50), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, int64_t{1} << 50, 130, Active}}));
  EXPECT_EQ(s().Query(a).value, (int64_t{1} << 50) + 10 - ((int64_t{1} << 50) - 130) % 10);
  // Re-arming past the largest value leaves the test value and stops the alarm.
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(ChangeAlarm, a, {CAValue | CADelta, 0, 0, kMax - 5, 0, 10})), Success);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{});
  ASSERT_EQ(s().Set(c, kMax), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, kMax, kMax - 5, Inactive}}));
  EXPECT_EQ(s().Query(a).value, kMax - 5);
  ASSERT_EQ(s().Set(c, 0), Success);
  ASSERT_EQ(s().Set(c, kMax), Success);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{}) << "inactive alarms stay quiet";

  // Delta 0 on a comparison: once, then inactive.
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(ChangeAlarm, a, {CAValue | CADelta, 0, 0, 50, 0, 0})), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, kMax, 50, Inactive}})) << "true at once";
  // A negative transition with a relative value: fires when the counter falls through it.
  ASSERT_EQ(s().Set(c, 20), Success);
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(ChangeAlarm, a,
                                         {CAValueType | CAValue | CATestType | CADelta, 0, 1, -5, NegTransition, -3})),
            Success);
  EXPECT_EQ(s().Query(a).value, 15);
  ASSERT_EQ(s().Set(c, 10), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, 10, 15, Active}}));
  EXPECT_EQ(s().Query(a).value, 12) << "a transition is re-armed by one delta";
  ASSERT_EQ(s().Set(c, 5), Success);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{}) << "not a transition through 12";
  ASSERT_EQ(s().Set(c, 13), Success);
  ASSERT_EQ(s().Set(c, 12), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, 12, 12, Active}}));

  // The counter goes: the alarm becomes inactive, without a counter.
  ASSERT_EQ(s().ErrorOf(s().Sync(DestroyCounter).put32(c)), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, 12, 9, Inactive}}));
  EXPECT_EQ(s().Query(a).counter, 0u);
  // Changed with no counter: fires at once and stops.
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(ChangeAlarm, a, {CAValueType | CAValue, 0, 0, 7})), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, 0, 7, Inactive}}));
  // Destroyed: the last event says so.
  ASSERT_EQ(s().ErrorOf(s().Sync(DestroyAlarm).put32(a)), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, 0, 7, Destroyed}}));

  // Created without a counter: inactive and quiet.
  const uint32_t quiet = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(CreateAlarm, quiet, {CAValue, 0, 0, 3})), Success);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{});
  EXPECT_EQ(s().Query(quiet).state, Inactive);
  // Events off for the owner.
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(ChangeAlarm, quiet, {CAEvents, 0, 0, 0, 0, 0, 0})), Success);
  EXPECT_EQ(s().Query(quiet).events, 0);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{});
  ASSERT_EQ(s().ErrorOf(s().Sync(DestroyAlarm).put32(quiet)), Success);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{});
}

TEST_P(SyncWire, AnotherClientSelectsAnAlarmsEvents) {
  SyncClient other(server_->display(), GetParam() == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst);
  ASSERT_TRUE(other.ok());
  const uint32_t c = s().Counter(0);
  const uint32_t a = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(CreateAlarm, a, {CACounter | CAValue, c, 0, 10})), Success);
  ASSERT_EQ(other.ErrorOf(other.AlarmRequest(ChangeAlarm, a, {CAEvents, 0, 0, 0, 0, 0, 1})), Success);
  ASSERT_EQ(other.ErrorOf(other.AlarmRequest(ChangeAlarm, a, {CAEvents, 0, 0, 0, 0, 0, 1})), Success);
  ASSERT_EQ(s().Set(c, 10), Success);
  EXPECT_EQ(s().AlarmEvents(), (std::vector<Alarmed>{{a, 10, 10, Active}}));
  EXPECT_EQ(other.AlarmEvents(), (std::vector<Alarmed>{{a, 10, 10, Active}})) << "once, however often selected";
  ASSERT_EQ(other.ErrorOf(other.AlarmRequest(ChangeAlarm, a, {CAEvents, 0, 0, 0, 0, 0, 0})), Success);
  ASSERT_EQ(s().Set(c, 11), Success);
  EXPECT_EQ(s().AlarmEvents().size(), 1u);
  EXPECT_EQ(other.AlarmEvents(), std::vector<Alarmed>{});
  ASSERT_EQ(other.ErrorOf(other.AlarmRequest(ChangeAlarm, a, {CAEvents, 0, 0, 0, 0, 0, 1})), Success);
  // The other client leaves: the alarm forgets it; the owner still hears.
  other.c().close();
  ASSERT_EQ(s().Set(c, 30), Success);
  EXPECT_EQ(s().AlarmEvents().size(), 1u);
  EXPECT_EQ(s().ErrorOf(s().Sync(DestroyAlarm).put32(a)), Success);
}

// One wait condition of an Await request.
struct Condition {
  uint32_t counter, valueType;
  int64_t value;
  uint32_t testType;
  int64_t threshold;
};

Request AwaitRequest(SyncClient& c, const std::vector<Condition>& conditions) {
  Request r = c.Sync(Await);
  for (const Condition& k : conditions) {
    r.put32(k.counter).put32(k.valueType);
    SyncClient::Put64(r, k.value).put32(k.testType);
    SyncClient::Put64(r, k.threshold);
  }
  return r;
}

std::vector<Countered> CounterNotifies(const std::vector<Packet>& packets) {
  std::vector<Countered> out;
  for (const Packet& p : packets)
    if (p.isEvent())
      out.push_back({p.card32(4), SyncClient::Int64(p, 8), SyncClient::Int64(p, 16), p.card16(28), p.card8(30)});
  return out;
}

// The waiter sends an Await and a request with a reply behind it; `poke`
// runs (from another client) until that reply comes. Returns what came
// before the reply: the events of the Await, or its error.
std::vector<Packet> AwaitUntilReleased(SyncClient& waiter, const std::vector<Condition>& conditions,
                                       const std::function<void()>& poke, bool big = false) {
  const Request await = AwaitRequest(waiter, conditions);
  if (big)
    waiter.c().sendRaw(await.encodeBig(), 1);
  else
    waiter.c().send(await);
  const auto probe = static_cast<uint16_t>(waiter.c().send(waiter.c().request(X_GetInputFocus)));
  std::vector<Packet> before;
  for (int attempt = 0; attempt < 200; attempt++) {
    poke();
    Packet p = waiter.c().readPacket(50);
    if (p.status == ReadStatus::Timeout) continue;
    if (!p.ok()) break;
    if (p.isReply() && p.sequence() == probe) return before;
    before.push_back(p);
    Packet reply = waiter.c().readReplyOrError(probe, kDefaultTimeoutMs, &before);
    EXPECT_TRUE(reply.isReply());
    return before;
  }
  ADD_FAILURE() << "the waiter was never released";
  return before;
}

TEST_P(SyncWire, AwaitHoldsTheClientUntilACounterPassesItsValue) {
  SyncClient waiter(server_->display(), GetParam());
  ASSERT_TRUE(waiter.ok());
  const uint32_t c = s().Counter(0);
  const uint32_t d = s().Counter(100);
  // Transitions hold only for changes made after the Await: the client is
  // released by the other client's changes, whenever the Await was read.
  // The condition on d (at most 50, threshold -100) never holds nor reports.
  const Condition never{d, 1, -50, NegComparison, -100};
  struct Case {
    const char* name;
    std::vector<Condition> conditions;
    int64_t setTo;
    std::vector<Countered> want;
  };
  const Case cases[] = {
      {"two transitions pass at once",
       {{c, 0, 5, PosTransition, 0}, never, {c, 0, 8, PosTransition, 0}},
       10,
       {{c, 5, 10, 1, 0}, {c, 8, 10, 0, 0}}},
      {"one passes exactly; the other is short of its threshold",
       {{c, 0, 5, PosTransition, 0}, {c, 0, 8, PosTransition, 0}, never},
       5,
       {{c, 5, 5, 0, 0}}},
      {"past its test, but under its threshold: released without an event",
       {{c, 0, 5, PosTransition, 6}},
       10,
       {}},
      {"a negative transition reports a difference at most its threshold",
       {{c, 0, 3, NegTransition, 0}, {c, 0, 2, NegTransition, -2}},
       1,
       {{c, 3, 1, 0, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int64_t from = k.setTo > 4 ? 0 : 10;
    ASSERT_EQ(s().Set(c, from), Success);
    const std::vector<Packet> before = AwaitUntilReleased(waiter, k.conditions, [&] {
      ASSERT_EQ(s().Set(c, from), Success);
      ASSERT_EQ(s().Set(c, k.setTo), Success);
    });
    EXPECT_EQ(CounterNotifies(before), k.want);
  }
  // Already true: the client goes on at once, with its event.
  ASSERT_EQ(waiter.ErrorOf(AwaitRequest(waiter, {{d, 0, 100, PosComparison, 0}})), Success);
  EXPECT_EQ(waiter.CounterEvents(false), (std::vector<Countered>{{d, 100, 100, 0, 0}}));

  // The counter goes: the waiter is let go with destroyed events. Until the
  // Await is read before the destruction, it finds no counter.
  std::vector<Packet> before;
  uint32_t gone = 0;
  for (int attempt = 0; attempt < 20; attempt++) {
    gone = s().Counter(10);
    bool destroyed = false;
    before = AwaitUntilReleased(
        waiter, {{gone, 0, 1000, PosComparison, 0}, {gone, 0, 2000, PosComparison, 0}}, [&] {
          if (!destroyed) {
            EXPECT_EQ(s().ErrorOf(s().Sync(DestroyCounter).put32(gone)), Success);
          }
          destroyed = true;
        });
    if (before.empty() || !before[0].isError()) break;
    EXPECT_EQ(before[0].errorCode(), s().badCounter());
  }
  EXPECT_EQ(CounterNotifies(before), (std::vector<Countered>{{gone, 1000, 10, 1, 1}, {gone, 2000, 10, 0, 1}}));

  // A waiter that leaves while waiting takes its await with it.
  SyncClient leaver(server_->display(), GetParam());
  ASSERT_TRUE(leaver.ok());
  leaver.c().send(AwaitRequest(leaver, {{d, 0, 500, PosComparison, 0}}));
  ASSERT_EQ(s().Set(d, 101), Success);
  leaver.c().close();
  ASSERT_EQ(s().Set(d, 600), Success);
  EXPECT_EQ(s().Value(d), 600);
}

// An Await of as many conditions as a request holds, nearly all on a
// system counter: setting them up and freeing them costs no walk of the
// counter's triggers each (which would take the server minutes).
TEST_P(SyncWire, AwaitOfManyConditionsOnASystemCounter) {
  SyncClient waiter(server_->display(), GetParam());
  ASSERT_TRUE(waiter.ok());
  Packet bigreq = waiter.Ask(waiter.c().request(X_QueryExtension).put16(12).put16(0).putString("BIG-REQUESTS").pad());
  ASSERT_TRUE(bigreq.isReply() && bigreq.card8(8) == 1);
  ASSERT_TRUE(waiter.Ask(waiter.c().request(bigreq.card8(9), 0)).isReply());
  Packet list = s().Ask(s().Sync(ListSystemCounters));
  ASSERT_TRUE(list.isReply());
  const uint32_t servertime = list.card32(32);
  const uint32_t c = s().Counter(0);
  // Just under 4 MiB: the relative test values lie far ahead of the clock.
  std::vector<Condition> conditions(140000, Condition{servertime, 1, int64_t{1} << 40, PosComparison, 0});
  conditions.push_back({c, 0, 1, PosTransition, 0});
  const std::vector<Packet> before = AwaitUntilReleased(
      waiter, conditions,
      [&] {
        ASSERT_EQ(s().Set(c, 0), Success);
        ASSERT_EQ(s().Set(c, 1), Success);
      },
      true);
  EXPECT_EQ(CounterNotifies(before), (std::vector<Countered>{{c, 1, 1, 0, 0}}));
}

TEST_P(SyncWire, PrioritiesAreSetAndRead) {
  SyncClient other(server_->display(), GetParam());
  ASSERT_TRUE(other.ok());
  const uint32_t theirs = other.Counter(0);
  auto priority = [&](SyncClient& c, uint32_t id) {
    Packet p = c.Ask(c.Sync(GetPriority).put32(id));
    EXPECT_TRUE(p.isReply());
    return static_cast<int32_t>(p.card32(8));
  };
  EXPECT_EQ(priority(s(), 0), 0);
  ASSERT_EQ(s().ErrorOf(s().Sync(SetPriority).put32(0).put32(static_cast<uint32_t>(-3))), Success);
  EXPECT_EQ(priority(s(), 0), -3);
  // Another client's, through one of its resources.
  ASSERT_EQ(s().ErrorOf(s().Sync(SetPriority).put32(theirs).put32(7)), Success);
  EXPECT_EQ(priority(other, 0), 7);
  EXPECT_EQ(priority(s(), theirs), 7);
  ASSERT_EQ(s().ErrorOf(s().Sync(SetPriority).put32(0).put32(0)), Success);
}

TEST_P(SyncWire, ServertimeAlarmFiresAsTheClockPasses) {
  Packet list = s().Ask(s().Sync(ListSystemCounters));
  ASSERT_TRUE(list.isReply());
  const uint32_t servertime = list.card32(32);
  const int64_t start = s().Value(servertime) + 30;
  const uint32_t a = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(CreateAlarm, a, {CACounter | CAValue | CADelta, servertime, 0, start, 0, 20})),
            Success);
  int64_t last = start - 20;
  for (int i = 0; i < 3; i++) {
    Packet p = s().NextEvent(1);
    ASSERT_TRUE(p.ok());
    const int64_t value = SyncClient::Int64(p, 16);
    EXPECT_GT(value, last);
    EXPECT_EQ((value - start) % 20, 0);
    EXPECT_GE(SyncClient::Int64(p, 8), value) << "the clock has reached the alarm value";
    EXPECT_EQ(p.card8(28), Active);
    last = value;
  }
  EXPECT_EQ(s().ErrorOf(s().Sync(DestroyAlarm).put32(a)), Success);
}

// A once-a-second alarm on the clock: each event's test value is one delta
// past the last, reached by the clock when it comes, and the events come
// about a second apart (the bounds are loose: they catch an alarm that
// fires at once or waits for some other wake-up, not a slow machine).
TEST_P(SyncWire, ServertimeAlarmOfASecondFiresEverySecond) {
  Packet list = s().Ask(s().Sync(ListSystemCounters));
  ASSERT_TRUE(list.isReply());
  const uint32_t servertime = list.card32(32);
  const int64_t start = s().Value(servertime) + 50;
  const uint32_t a = s().NewId();
  ASSERT_EQ(
      s().ErrorOf(s().AlarmRequest(CreateAlarm, a, {CACounter | CAValue | CADelta, servertime, 0, start, 0, 1000})),
      Success);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  struct Fired {
    int64_t counterValue, alarmValue;
    Clock::time_point at;
  };
  std::vector<Fired> fired;
  while (fired.size() < 3 && Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    Packet p = s().c().readPacket(static_cast<int>(left.count()) + 1);
    if (p.status == ReadStatus::Timeout) break;
    ASSERT_TRUE(p.ok()) << ReadStatusName(p.status);
    ASSERT_TRUE(p.isEvent());
    ASSERT_EQ(p.eventCode(), s().alarmNotify());
    EXPECT_EQ(p.card32(4), a);
    EXPECT_EQ(p.card8(28), Active);
    fired.push_back({SyncClient::Int64(p, 8), SyncClient::Int64(p, 16), Clock::now()});
  }
  ASSERT_EQ(fired.size(), 3u) << "three alarms within 5 s";
  for (size_t i = 0; i < fired.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fired[i].alarmValue, start + 1000 * static_cast<int64_t>(i));
    EXPECT_GE(fired[i].counterValue, fired[i].alarmValue) << "the clock has reached the alarm value";
    if (i == 0) continue;
    const int64_t advance = fired[i].counterValue - fired[i - 1].counterValue;
    EXPECT_TRUE(advance >= 200 && advance <= 3000) << "the clock advanced " << advance << " ms";
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(fired[i].at - fired[i - 1].at).count();
    EXPECT_TRUE(gap >= 200 && gap <= 3000) << gap << " ms since the last";
  }
  EXPECT_EQ(s().ErrorOf(s().Sync(DestroyAlarm).put32(a)), Success);
}

TEST_P(SyncWire, IdletimeIsResetByInput) {
  Packet list = s().Ask(s().Sync(ListSystemCounters));
  ASSERT_TRUE(list.isReply());
  const uint32_t servertime = list.card32(32);
  const uint32_t idletime = list.card32(32 + 24);
  ASSERT_TRUE(Eventually([&] { return s().Value(idletime) >= 40; }, 5000));
  // An alarm for the moment the user comes back.
  const uint32_t back = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(CreateAlarm, back,
                                         {CACounter | CAValue | CATestType | CADelta, idletime, 0, 20, NegTransition, 0})),
            Success);
  EXPECT_EQ(s().AlarmEvents(), std::vector<Alarmed>{});
  const int64_t before = s().Value(servertime);
  s().Motion(10, 10);
  const int64_t idle = s().Value(idletime);
  const int64_t after = s().Value(servertime);
  EXPECT_LE(idle, after - before) << "counted from the input, not from before it";
  Packet p = s().NextEvent(1);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.card32(4), back);
  EXPECT_EQ(SyncClient::Int64(p, 16), 20);
  EXPECT_LE(SyncClient::Int64(p, 8), 20);
  // And the next moment the user has been away for a while.
  const uint32_t away = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().AlarmRequest(CreateAlarm, away, {CACounter | CAValue | CADelta, idletime, 0, 30, 0, 0})),
            Success);
  p = s().NextEvent(1);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.card32(4), away);
  EXPECT_GE(SyncClient::Int64(p, 8), 30);
  EXPECT_EQ(p.card8(28), Inactive);
  EXPECT_EQ(s().ErrorOf(s().Sync(DestroyAlarm).put32(back)), Success);
  EXPECT_EQ(s().ErrorOf(s().Sync(DestroyAlarm).put32(away)), Success);
}

// A stock client reads the version and the system counters through its own
// library.
TEST_F(SyncStock, XdpyinfoListsTheSystemCounters) {
  CommandResult r = server_->run({"xdpyinfo", "-ext", "SYNC"}, {});
  ASSERT_TRUE(r.exited() && r.exitCode() == 0) << r.describe() << "\n" << r.err;
  EXPECT_NE(r.out.find("SYNC version 3.0 opcode:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("system counters: 2"), std::string::npos) << r.out;
  for (const char* name : {"SERVERTIME", "IDLETIME"})
    EXPECT_NE(r.out.find(std::string("    ") + name + "  id: 0x"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("resolution_lo: 4  resolution_hi: 0"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SyncWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
                         });

}  // namespace
}  // namespace hwtest
