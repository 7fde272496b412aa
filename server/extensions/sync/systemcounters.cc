// SYNC's system counters: SERVERTIME, the server's millisecond clock
// widened to 64 bits, and IDLETIME, the milliseconds since the last input
// event. Neither is polled: each learns from its brackets the nearest values
// at which a trigger may come true, and only while it has one does it keep a
// block handler that shortens the server's wait to that moment, and a
// wakeup handler that then changes the counter.
#include <climits>

#include "dix/dixutils.h"
#include "extensions/sync/sync.h"
#include "os/os.h"
#include "os/waitfor.h"

namespace {

// The longest wait a bracket asks for; a farther one is waited for in steps.
constexpr int64_t kLongestWait = INT32_MAX;

// One system counter driven by the clock, and its brackets.
struct ClockCounter {
  SyncCounter* counter = nullptr;
  bool hasLower = false, hasUpper = false;
  int64_t lower = 0, upper = 0;
  bool handlersRegistered = false;
  int64_t (*read)() = nullptr;  // the value now
  // IDLETIME: the last input event known when the lower bracket came. An
  // input event takes the idle time to 0, however soon it grows again.
  TimeStamp seenInput{};
};

ClockCounter servertime, idletime;

// ---- The 64-bit clock -------------------------------------------------------------

// The last reading, widened: the high word counts the wraps of the 32-bit
// millisecond clock seen since the generation began.
int64_t now = 0;

int64_t ReadServertime() {
  const uint32_t ms = GetTimeInMillis();
  uint64_t wraps = static_cast<uint64_t>(now) >> 32;
  if (ms < static_cast<uint32_t>(now)) wraps++;
  now = static_cast<int64_t>((wraps << 32) | ms);
  return now;
}

// Milliseconds from the last input event to now, in the server time's
// months and milliseconds; never negative.
int64_t ReadIdletime() {
  TimeStamp clock{currentTime.months, GetTimeInMillis()};
  if (clock.milliseconds < currentTime.milliseconds) clock.months++;
  const auto at = [](TimeStamp t) { return static_cast<int64_t>((uint64_t{t.months} << 32) | t.milliseconds); };
  const int64_t idle = at(clock) - at(lastDeviceEventTime);
  return idle > 0 ? idle : 0;
}

// ---- Handlers ---------------------------------------------------------------------

bool BracketReached(const ClockCounter& c, int64_t value) {
  return (c.hasUpper && value >= c.upper) || (c.hasLower && value <= c.lower);
}

bool InputSinceLowerBracket(const ClockCounter& c) {
  return c.hasLower && CompareTimeStamps(lastDeviceEventTime, c.seenInput) == LATER;
}

void ClockBlockHandler(void* data, void* timeout, void*) {
  auto& c = *static_cast<ClockCounter*>(data);
  const int64_t value = c.read();
  if (BracketReached(c, value) || InputSinceLowerBracket(c)) {
    AdjustWaitForDelay(timeout, 0);
  } else if (c.hasUpper) {
    // Below the upper bracket, so the difference is positive and fits.
    const int64_t wait = c.upper - value;
    AdjustWaitForDelay(timeout, static_cast<unsigned long>(wait < kLongestWait ? wait : kLongestWait));
  }
  // A lower bracket of IDLETIME is reached only by input, after which the
  // next wait starts with the check above.
}

void ClockWakeupHandler(void* data, int, void*) {
  auto& c = *static_cast<ClockCounter*>(data);
  if (!c.counter) return;
  if (InputSinceLowerBracket(c)) {
    c.seenInput = lastDeviceEventTime;
    SyncChangeCounter(c.counter, 0);
  }
  const int64_t value = c.read();
  if (BracketReached(c, value)) SyncChangeCounter(c.counter, value);
}

void SetBrackets(ClockCounter& c, const int64_t* lower, const int64_t* upper) {
  if (lower && !c.hasLower) c.seenInput = lastDeviceEventTime;
  c.hasLower = lower != nullptr;
  c.hasUpper = upper != nullptr;
  if (lower) c.lower = *lower;
  if (upper) c.upper = *upper;
  const bool wanted = c.hasLower || c.hasUpper;
  if (wanted && !c.handlersRegistered) {
    c.handlersRegistered = RegisterBlockAndWakeupHandlers(ClockBlockHandler, ClockWakeupHandler, &c);
  } else if (!wanted && c.handlersRegistered) {
    RemoveBlockAndWakeupHandlers(ClockBlockHandler, ClockWakeupHandler, &c);
    c.handlersRegistered = false;
  }
}

ClockCounter& Of(SyncCounter* counter) { return counter == servertime.counter ? servertime : idletime; }

void QueryClock(SyncCounter* counter, int64_t* value) { *value = Of(counter).read(); }

// SERVERTIME never decreases: only its upper bracket can come.
void ServertimeBracketValues(SyncCounter* counter, const int64_t*, const int64_t* upper) {
  SetBrackets(Of(counter), nullptr, upper);
}

void IdletimeBracketValues(SyncCounter* counter, const int64_t* lower, const int64_t* upper) {
  SetBrackets(Of(counter), lower, upper);
}

bool Create(ClockCounter& c, const char* name, SyncCounterType type, SyncBracketValuesProc brackets) {
  c.counter = SyncCreateSystemCounter(name, c.read(), 4, type, QueryClock, brackets);
  return c.counter != nullptr;
}

}  // namespace

bool SyncCreateServertimeCounter() {
  now = static_cast<int64_t>(GetTimeInMillis());
  servertime = ClockCounter{};
  servertime.read = ReadServertime;
  return Create(servertime, "SERVERTIME", SyncCounterType::NeverDecreases, ServertimeBracketValues);
}

bool SyncCreateIdletimeCounter() {
  idletime = ClockCounter{};
  idletime.read = ReadIdletime;
  return Create(idletime, "IDLETIME", SyncCounterType::Unrestricted, IdletimeBracketValues);
}

void SyncResetSystemCounters() {
  for (ClockCounter* c : {&servertime, &idletime}) {
    if (c->handlersRegistered) RemoveBlockAndWakeupHandlers(ClockBlockHandler, ClockWakeupHandler, c);
    *c = ClockCounter{};
    c->read = c == &servertime ? ReadServertime : ReadIdletime;
  }
}
