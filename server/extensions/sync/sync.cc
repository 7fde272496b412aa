// SYNC: counters, triggers, alarms, Await and priorities.
//
// Values are plain int64_t; every sum and difference is computed with an
// overflow check, and an overflow is answered as the protocol says (an
// error, an alarm made inactive, an event left out), never wrapped.
//
// A trigger (the first member of an alarm and of each await condition) sits
// on its counter's list through an entry the counter owns. Firing a trigger
// may take other triggers off the list, the next one included (an await
// frees all its conditions); while the list is being walked such an entry is
// only emptied, and the walk's end unlinks it, so a walk never reaches freed
// memory.
#include "extensions/sync/sync.h"

#include <bit>
#include <climits>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/syncproto.h"

RESTYPE RTCounter = 0;
RESTYPE RTAlarm = 0;
int SyncEventBase = 0;
int SyncErrorBase = 0;

namespace {

RESTYPE RTAwait = 0;
RESTYPE RTAlarmClient = 0;
// False once the generation's close-down has begun: system counters are
// then no longer bracketed.
bool syncRunning = false;

// ---- Records ----------------------------------------------------------------------

struct SyncTrigger;

struct SyncTriggerEntry {
  SyncTrigger* trigger;  // null once taken off during a walk
  SyncTriggerEntry* prev;
  SyncTriggerEntry* next;
};

struct SyncSystemCounterInfo {
  const char* name;
  int64_t resolution;
  SyncCounterType type;
  SyncQueryValueProc QueryValue;
  SyncBracketValuesProc BracketValues;
  int64_t lower, upper;  // the brackets last told; INT64_MIN and INT64_MAX for none
};

}  // namespace

struct SyncCounter {
  ClientPtr client;  // null for a system counter
  XID id;
  int64_t value;
  SyncTriggerEntry* triggers;  // newest first
  int walking;                 // walks in progress over the list
  bool emptied;                // entries emptied during a walk
  bool beingDestroyed;
  SyncSystemCounterInfo* sys;  // null for a client's counter
  // A system counter: the request that brought its value up to date last.
  ClientPtr refreshedFor;
  int refreshedAt;
};

namespace {

using CheckTriggerProc = bool (*)(const SyncTrigger* trigger, int64_t oldValue);
using TriggerProc = void (*)(SyncTrigger* trigger);

struct SyncTrigger {
  SyncCounter* counter;  // null for none
  SyncTriggerEntry* entry;
  int64_t waitValue;
  uint32_t valueType;
  uint32_t testType;
  int64_t testValue;
  CheckTriggerProc CheckTrigger;
  TriggerProc TriggerFired;
  TriggerProc CounterDestroyed;
};

struct SyncAlarmClient {
  ClientPtr client;
  XID deleteId;
  SyncAlarmClient* next;
};

struct SyncAlarm {
  SyncTrigger trigger;  // first: a trigger's procedures reach the alarm through it
  ClientPtr client;
  XID id;
  int64_t delta;
  bool events;
  uint8_t state;
  SyncAlarmClient* eventClients;
};

struct SyncAwaitHeader;

struct SyncAwait {
  SyncTrigger trigger;  // first, as in the alarm
  int64_t eventThreshold;
  SyncAwaitHeader* header;
};

struct SyncAwaitHeader {
  ClientPtr client;
  XID deleteId;
  int numConditions;  // set up so far
  bool armed;         // every condition is set up and the client waits
  SyncAwait* conditions;
};

SyncCounter** sysCounterList = nullptr;
int syncNumSystemCounters = 0;

// ---- Values on the wire --------------------------------------------------------------

int64_t FromWire(xSyncValue v) {
  return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(v.hi)} << 32) | v.lo);
}
xSyncValue ToWire(int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  return xSyncValue{static_cast<int32_t>(static_cast<uint32_t>(u >> 32)), static_cast<uint32_t>(u)};
}
// Two words of a value list, high first.
int64_t FromWords(const uint32_t* words) { return FromWire(xSyncValue{static_cast<int32_t>(words[0]), words[1]}); }
XID HighWord(int64_t v) { return static_cast<XID>(static_cast<uint64_t>(v) >> 32); }

bool IsComparison(uint32_t testType) {
  return testType == XSyncPositiveComparison || testType == XSyncNegativeComparison;
}
bool IsPositive(uint32_t testType) {
  return testType == XSyncPositiveTransition || testType == XSyncPositiveComparison;
}

// ---- Trigger tests -----------------------------------------------------------------

// A trigger without a counter always holds.
bool CheckPositiveComparison(const SyncTrigger* t, int64_t) {
  return !t->counter || t->counter->value >= t->testValue;
}
bool CheckNegativeComparison(const SyncTrigger* t, int64_t) {
  return !t->counter || t->counter->value <= t->testValue;
}
bool CheckPositiveTransition(const SyncTrigger* t, int64_t oldValue) {
  return !t->counter || (oldValue < t->testValue && t->counter->value >= t->testValue);
}
bool CheckNegativeTransition(const SyncTrigger* t, int64_t oldValue) {
  return !t->counter || (oldValue > t->testValue && t->counter->value <= t->testValue);
}

CheckTriggerProc CheckOfTestType(uint32_t testType) {
  static constexpr CheckTriggerProc kChecks[] = {CheckPositiveTransition, CheckNegativeTransition,
                                                 CheckPositiveComparison, CheckNegativeComparison};
  return kChecks[testType];
}

// ---- Trigger lists and brackets ----------------------------------------------------------

// The brackets a trigger asks of its counter's keeper: a comparison waits
// for the value to reach its test from one side; a transition that is past
// its test waits for the value to come back. Moves the counter never makes
// are not waited for.
void TriggerBrackets(const SyncCounter* counter, const SyncTrigger* t, int64_t* lower, int64_t* upper) {
  const SyncCounterType type = counter->sys->type;
  const bool rises = type != SyncCounterType::NeverIncreases;
  const bool falls = type != SyncCounterType::NeverDecreases;
  const bool upward = (t->testType == XSyncPositiveComparison || t->testType == XSyncPositiveTransition) && rises;
  const bool downward = (t->testType == XSyncNegativeComparison || t->testType == XSyncNegativeTransition) && falls;
  const bool transition = !IsComparison(t->testType) && (upward || downward);
  const int64_t test = t->testValue, value = counter->value;
  if ((upward || transition) && test > value && test < *upper) *upper = test;
  if ((downward || transition) && test < value && test > *lower) *lower = test;
}

bool Bracketed(const SyncCounter* counter) {
  return counter->sys && syncRunning && !counter->beingDestroyed &&
         counter->sys->type != SyncCounterType::NeverChanges;
}

// Tells the keeper its brackets; none is INT64_MIN below and INT64_MAX above.
void TellBrackets(SyncCounter* counter, int64_t lower, int64_t upper) {
  SyncSystemCounterInfo* sys = counter->sys;
  sys->lower = lower;
  sys->upper = upper;
  sys->BracketValues(counter, lower != INT64_MIN ? &lower : nullptr, upper != INT64_MAX ? &upper : nullptr);
}

// The brackets worked out afresh from every trigger, after the value
// changed. Told every time, also that a bracket went away: a keeper left
// with an old bracket would keep waking for nothing.
void ComputeBracketValues(SyncCounter* counter) {
  if (!Bracketed(counter)) return;
  int64_t upper = INT64_MAX, lower = INT64_MIN;
  for (SyncTriggerEntry* e = counter->triggers; e; e = e->next)
    if (e->trigger) TriggerBrackets(counter, e->trigger, &lower, &upper);
  TellBrackets(counter, lower, upper);
}

// A trigger joined its counter or has a new test value: the brackets
// narrow to it when it is nearer. Triggers that leave do not widen them at
// once; a bracket too near only makes the keeper report the value early,
// which works them out afresh. So setting up or freeing many triggers
// costs no walk of the list each.
void NarrowBracketValues(SyncCounter* counter, const SyncTrigger* t) {
  if (!Bracketed(counter)) return;
  int64_t lower = counter->sys->lower, upper = counter->sys->upper;
  TriggerBrackets(counter, t, &lower, &upper);
  if (lower != counter->sys->lower || upper != counter->sys->upper) TellBrackets(counter, lower, upper);
}

void UnlinkEntry(SyncCounter* counter, SyncTriggerEntry* e) {
  if (e->prev)
    e->prev->next = e->next;
  else
    counter->triggers = e->next;
  if (e->next) e->next->prev = e->prev;
  Xfree(e);
}

// Takes the trigger off its counter's list; the counter stays named.
void RemoveTrigger(SyncTrigger* trigger) {
  SyncTriggerEntry* e = trigger->entry;
  SyncCounter* counter = trigger->counter;
  if (!e || !counter) return;
  trigger->entry = nullptr;
  e->trigger = nullptr;
  if (counter->walking)
    counter->emptied = true;
  else
    UnlinkEntry(counter, e);
}

void BeginWalk(SyncCounter* counter) { counter->walking++; }

void EndWalk(SyncCounter* counter) {
  if (--counter->walking > 0 || !counter->emptied) return;
  counter->emptied = false;
  for (SyncTriggerEntry* e = counter->triggers; e;) {
    SyncTriggerEntry* next = e->next;
    if (!e->trigger) UnlinkEntry(counter, e);
    e = next;
  }
}

// Brings a system counter up to date for a request, once: the change runs
// its triggers, so that no transition is lost to a read. A request that
// sets up many triggers on the counter walks its list once, not once each.
void RefreshSystemCounter(SyncCounter* counter, ClientPtr client) {
  if (!counter->sys) return;
  if (counter->refreshedFor == client && counter->refreshedAt == client->sequence) return;
  counter->refreshedFor = client;
  counter->refreshedAt = client->sequence;
  int64_t value = counter->value;
  counter->sys->QueryValue(counter, &value);
  if (value != counter->value) SyncChangeCounter(counter, value);
}

// What a request changes of a trigger: the mask's trigger bits and their
// values.
struct TriggerChange {
  uint32_t mask = 0;
  XID counter = None;
  uint32_t valueType = XSyncAbsolute;
  int64_t waitValue = 0;
  uint32_t testType = XSyncPositiveComparison;
};

// Applies a change to a trigger: nothing is changed unless every check
// passes, so a failed change leaves the trigger whole on the counter it had.
int SyncInitTrigger(ClientPtr client, SyncTrigger* trigger, const TriggerChange& change) {
  SyncCounter* counter = trigger->counter;
  if (change.mask & XSyncCACounter) {
    counter = nullptr;
    if (change.counter != None) {
      counter = static_cast<SyncCounter*>(SecurityLookupIDByType(client, change.counter, RTCounter, SecurityReadAccess));
      if (!counter) {
        client->errorValue = change.counter;
        return SyncErrorBase + XSyncBadCounter;
      }
    }
  }
  if (counter) RefreshSystemCounter(counter, client);

  const uint32_t valueType = change.mask & XSyncCAValueType ? change.valueType : trigger->valueType;
  const int64_t waitValue = change.mask & XSyncCAValue ? change.waitValue : trigger->waitValue;
  const uint32_t testType = change.mask & XSyncCATestType ? change.testType : trigger->testType;
  if ((change.mask & XSyncCAValueType) && valueType > XSyncRelative) {
    client->errorValue = valueType;
    return BadValue;
  }
  if ((change.mask & XSyncCATestType) && testType > XSyncNegativeComparison) {
    client->errorValue = testType;
    return BadValue;
  }
  int64_t testValue = trigger->testValue;
  if (change.mask & (XSyncCAValueType | XSyncCAValue)) {
    if (valueType == XSyncAbsolute) {
      testValue = waitValue;
    } else if (!counter) {
      return BadMatch;
    } else if (__builtin_add_overflow(counter->value, waitValue, &testValue)) {
      client->errorValue = HighWord(waitValue);
      return BadValue;
    }
  }

  if (counter != trigger->counter) {
    SyncTriggerEntry* e = nullptr;
    if (counter) {
      e = static_cast<SyncTriggerEntry*>(Xalloc(sizeof(SyncTriggerEntry)));
      if (!e) return BadAlloc;
    }
    RemoveTrigger(trigger);
    trigger->counter = counter;
    if (e) {
      *e = SyncTriggerEntry{trigger, nullptr, counter->triggers};
      if (counter->triggers) counter->triggers->prev = e;
      counter->triggers = e;
      trigger->entry = e;
    }
  }
  trigger->valueType = valueType;
  trigger->waitValue = waitValue;
  trigger->testType = testType;
  trigger->CheckTrigger = CheckOfTestType(testType);
  trigger->testValue = testValue;
  if (counter) NarrowBracketValues(counter, trigger);
  return Success;
}

// ---- Counters -------------------------------------------------------------------------

SyncCounter* NewCounter(ClientPtr client, XID id, int64_t value) {
  auto* counter = static_cast<SyncCounter*>(Xcalloc(sizeof(SyncCounter)));
  if (!counter) return nullptr;
  counter->client = client;
  counter->id = id;
  counter->value = value;
  return counter;
}

int FreeCounter(void* value, XID) {
  auto* counter = static_cast<SyncCounter*>(value);
  counter->beingDestroyed = true;
  BeginWalk(counter);
  for (SyncTriggerEntry* e = counter->triggers; e; e = e->next)
    if (SyncTrigger* t = e->trigger) t->CounterDestroyed(t);
  counter->walking--;
  while (SyncTriggerEntry* e = counter->triggers) {
    if (SyncTrigger* t = e->trigger) {
      t->entry = nullptr;
      t->counter = nullptr;
    }
    counter->triggers = e->next;
    Xfree(e);
  }
  if (SyncSystemCounterInfo* sys = counter->sys) {
    for (int i = 0; i < syncNumSystemCounters; i++) {
      if (sysCounterList[i] != counter) continue;
      std::memmove(&sysCounterList[i], &sysCounterList[i + 1],
                   sizeof(SyncCounter*) * static_cast<size_t>(syncNumSystemCounters - i - 1));
      syncNumSystemCounters--;
      break;
    }
    Xfree(sys);
  }
  Xfree(counter);
  return Success;
}

SyncCounter* LookupCounter(ClientPtr client, XID id, Mask access, int* error) {
  auto* counter = static_cast<SyncCounter*>(SecurityLookupIDByType(client, id, RTCounter, access));
  if (!counter) {
    client->errorValue = id;
    *error = SyncErrorBase + XSyncBadCounter;
  }
  return counter;
}

// ---- Alarms -----------------------------------------------------------------------------

void SendAlarmNotify(SyncAlarm* alarm, int64_t alarmValue) {
  UpdateCurrentTimeIf();
  xSyncAlarmNotifyEvent event{};
  event.type = static_cast<uint8_t>(SyncEventBase + XSyncAlarmNotify);
  event.kind = XSyncAlarmNotify;
  event.alarm = alarm->id;
  event.counterValue = ToWire(alarm->trigger.counter ? alarm->trigger.counter->value : 0);
  event.alarmValue = ToWire(alarmValue);
  event.time = currentTime.milliseconds;
  event.state = alarm->state;
  auto send = [&event](ClientPtr client) {
    if (client->gone) return;
    event.sequenceNumber = static_cast<uint16_t>(client->sequence);
    xEvent wire;
    static_assert(sizeof(wire) == sizeof(event));
    std::memcpy(&wire, &event, sizeof(event));
    WriteEventsToClient(client, 1, &wire);
  };
  if (alarm->events) send(alarm->client);
  for (SyncAlarmClient* c = alarm->eventClients; c; c = c->next) send(c->client);
}

// The test value after the alarm fired: delta added until the trigger no
// longer holds for the counter's value. For a comparison the number of
// additions is worked out at once (a small delta far from the value would
// otherwise take as many steps); a transition never holds again after one.
// False when the sum leaves the 64-bit range.
bool NextTestValue(const SyncTrigger& t, int64_t delta, int64_t* next) {
  __int128 steps = 1;
  const __int128 gap = static_cast<__int128>(t.counter->value) - t.testValue;
  if (t.testType == XSyncPositiveComparison && delta > 0 && gap >= 0) steps = gap / delta + 1;
  if (t.testType == XSyncNegativeComparison && delta < 0 && gap <= 0) steps = gap / delta + 1;
  const __int128 sum = t.testValue + steps * delta;
  if (sum > INT64_MAX || sum < INT64_MIN) return false;
  *next = static_cast<int64_t>(sum);
  return true;
}

void SyncAlarmTriggerFired(SyncTrigger* trigger) {
  auto* alarm = reinterpret_cast<SyncAlarm*>(trigger);
  if (alarm->state != XSyncAlarmActive) return;
  const int64_t old = trigger->testValue;
  int64_t next = old;
  if (!trigger->counter || (alarm->delta == 0 && IsComparison(trigger->testType)) ||
      !NextTestValue(*trigger, alarm->delta, &next)) {
    alarm->state = XSyncAlarmInactive;
    next = old;
  }
  SendAlarmNotify(alarm, old);
  trigger->testValue = next;
}

void SyncAlarmCounterDestroyed(SyncTrigger* trigger) {
  auto* alarm = reinterpret_cast<SyncAlarm*>(trigger);
  alarm->state = XSyncAlarmInactive;
  SendAlarmNotify(alarm, trigger->testValue);
  RemoveTrigger(trigger);
  trigger->counter = nullptr;
}

// Fires the alarm at once when it has no counter or its trigger holds.
void FireAlarmIfDue(SyncAlarm* alarm) {
  SyncTrigger& t = alarm->trigger;
  if (t.counter && !t.CheckTrigger(&t, t.counter->value)) return;
  t.TriggerFired(&t);
  // The test value moved: a system counter's brackets follow it.
  if (t.counter) NarrowBracketValues(t.counter, &t);
}

int FreeAlarm(void* value, XID) {
  auto* alarm = static_cast<SyncAlarm*>(value);
  alarm->state = XSyncAlarmDestroyed;
  SendAlarmNotify(alarm, alarm->trigger.testValue);
  // Each entry's resource takes it off the list.
  while (alarm->eventClients) FreeResource(alarm->eventClients->deleteId, RT_NONE);
  RemoveTrigger(&alarm->trigger);
  Xfree(alarm);
  return Success;
}

int FreeAlarmClient(void* value, XID id) {
  auto* alarm = static_cast<SyncAlarm*>(value);
  for (SyncAlarmClient** at = &alarm->eventClients; *at; at = &(*at)->next) {
    if ((*at)->deleteId != id) continue;
    SyncAlarmClient* gone = *at;
    *at = gone->next;
    Xfree(gone);
    return Success;
  }
  FatalError("alarm client not on event list\n");
}

// Whether another client hears of the alarm: an entry of its own, under an
// ID of its own, that goes when it goes.
int SetAlarmEventsFor(ClientPtr client, SyncAlarm* alarm, bool events) {
  SyncAlarmClient* found = nullptr;
  for (SyncAlarmClient* c = alarm->eventClients; c; c = c->next)
    if (c->client == client) found = c;
  if (!events) {
    if (found) FreeResource(found->deleteId, RT_NONE);
    return Success;
  }
  if (found) return Success;
  auto* entry = static_cast<SyncAlarmClient*>(Xalloc(sizeof(SyncAlarmClient)));
  if (!entry) return BadAlloc;
  *entry = SyncAlarmClient{client, FakeClientID(client->index), alarm->eventClients};
  alarm->eventClients = entry;
  // A failed addition has freed the entry through FreeAlarmClient.
  if (!AddResource(entry->deleteId, RTAlarmClient, alarm)) return BadAlloc;
  return Success;
}

// Applies a CreateAlarm or ChangeAlarm value list (its length checked).
int SyncChangeAlarmAttributes(ClientPtr client, SyncAlarm* alarm, uint32_t mask, const uint32_t* values) {
  TriggerChange change;
  change.mask = mask & XSyncCATrigger;
  int64_t delta = alarm->delta;
  for (uint32_t rest = mask; rest;) {
    const uint32_t bit = rest & (~rest + 1);
    rest &= ~bit;
    switch (bit) {
      case XSyncCACounter:
        change.counter = *values++;
        break;
      case XSyncCAValueType:
        change.valueType = *values++;
        break;
      case XSyncCAValue:
        change.waitValue = FromWords(values);
        values += 2;
        break;
      case XSyncCATestType:
        change.testType = *values++;
        break;
      case XSyncCADelta:
        delta = FromWords(values);
        values += 2;
        break;
      case XSyncCAEvents: {
        const uint32_t events = *values++;
        if (events > 1) {
          client->errorValue = events;
          return BadValue;
        }
        if (client == alarm->client) {
          alarm->events = events;
        } else if (int rc = SetAlarmEventsFor(client, alarm, events); rc != Success) {
          return rc;
        }
        break;
      }
      default:
        client->errorValue = rest;
        return BadValue;
    }
  }
  if (mask & (XSyncCADelta | XSyncCATestType)) {
    const uint32_t testType = mask & XSyncCATestType ? change.testType : alarm->trigger.testType;
    const bool positive = testType == XSyncPositiveComparison || testType == XSyncPositiveTransition;
    const bool negative = testType == XSyncNegativeComparison || testType == XSyncNegativeTransition;
    if ((positive && delta < 0) || (negative && delta > 0)) return BadMatch;
  }
  if (int rc = SyncInitTrigger(client, &alarm->trigger, change); rc != Success) return rc;
  alarm->delta = delta;
  alarm->state = XSyncAlarmActive;
  return Success;
}

// The values of a CreateAlarm or ChangeAlarm request: one word per mask bit,
// two for the value and the delta.
template <typename Req>
Req* AlarmRequestWithValues(ClientPtr client) {
  auto* stuff = RequestAtLeast<Req>(client);
  if (!stuff) return nullptr;
  const uint32_t mask = stuff->valueMask;
  const uint64_t words = std::popcount(mask) + std::popcount(mask & (XSyncCAValue | XSyncCADelta));
  return RequestWithBytes<Req>(client, words * 4);
}

// ---- Await ---------------------------------------------------------------------------------

int FreeAwait(void* value, XID) {
  auto* header = static_cast<SyncAwaitHeader*>(value);
  for (int i = 0; i < header->numConditions; i++) RemoveTrigger(&header->conditions[i].trigger);
  Xfree(header->conditions);
  Xfree(header);
  return Success;
}

// One condition of an await came true, or its counter is going: the client
// hears which conditions are past their thresholds, is let go, and the
// await ends.
void SyncAwaitTriggerFired(SyncTrigger* trigger) {
  SyncAwaitHeader* header = reinterpret_cast<SyncAwait*>(trigger)->header;
  if (!header->armed) return;  // still being set up: the request tests it at the end
  header->armed = false;
  ClientPtr client = header->client;
  const int n = header->numConditions;
  auto* events = static_cast<xSyncCounterNotifyEvent*>(Xalloc(static_cast<long>(sizeof(xSyncCounterNotifyEvent)) * n));
  int count = 0;
  if (events) {
    for (int i = 0; i < n; i++) {
      const SyncAwait& a = header->conditions[i];
      const SyncCounter* counter = a.trigger.counter;
      if (!counter) continue;
      const bool destroyed = counter->beingDestroyed;
      int64_t diff;
      if (!destroyed) {
        if (__builtin_sub_overflow(counter->value, a.trigger.testValue, &diff)) continue;
        if (IsPositive(a.trigger.testType) ? diff < a.eventThreshold : diff > a.eventThreshold) continue;
      }
      xSyncCounterNotifyEvent& e = events[count++];
      e = xSyncCounterNotifyEvent{};
      e.type = static_cast<uint8_t>(SyncEventBase + XSyncCounterNotify);
      e.kind = XSyncCounterNotify;
      e.counter = counter->id;
      e.waitValue = ToWire(a.trigger.testValue);
      e.counterValue = ToWire(counter->value);
      e.destroyed = destroyed;
    }
  }
  if (count > 0 && !client->gone) {
    UpdateCurrentTimeIf();
    for (int i = 0; i < count; i++) {
      events[i].sequenceNumber = static_cast<uint16_t>(client->sequence);
      events[i].time = currentTime.milliseconds;
      events[i].count = static_cast<uint16_t>(count - 1 - i);
    }
    static_assert(sizeof(xEvent) == sizeof(xSyncCounterNotifyEvent));
    WriteEventsToClient(client, count, reinterpret_cast<xEvent*>(events));
  }
  Xfree(events);
  if (!client->gone) AttendClient(client);
  FreeResource(header->deleteId, RT_NONE);
}

// ---- Events on the wire -----------------------------------------------------------------------

void SCounterNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xSyncCounterNotifyEvent>("6l s 2b");
  SwapEventCopy(from, to, layout);
}

void SAlarmNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xSyncAlarmNotifyEvent>("6l 4b");
  SwapEventCopy(from, to, layout);
}

// ---- Requests -----------------------------------------------------------------------------------

int ProcSyncInitialize(ClientPtr client) {
  if (!RequestExact<xSyncInitializeReq>(client)) return BadLength;
  xSyncInitializeReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = SyncMajorVersion;
  reply.minorVersion = SyncMinorVersion;
  return SendReply(client, reply);
}

constexpr SwapLayout kSystemCounterLayout = RecordLayout<xSyncSystemCounter>("3l s");

// The bytes of one list entry: its fixed part and name, padded to 4.
size_t SystemCounterEntrySize(const SyncCounter* counter) {
  return (sizeof(xSyncSystemCounter) + std::strlen(counter->sys->name) + 3) & ~size_t{3};
}

int ProcSyncListSystemCounters(ClientPtr client) {
  if (!RequestExact<xSyncListSystemCountersReq>(client)) return BadLength;
  size_t bytes = 0;
  for (int i = 0; i < syncNumSystemCounters; i++) bytes += SystemCounterEntrySize(sysCounterList[i]);
  uint8_t* list = nullptr;
  if (bytes > 0) {
    list = static_cast<uint8_t*>(Xcalloc(static_cast<long>(bytes)));
    if (!list) return BadAlloc;
  }
  uint8_t* at = list;
  for (int i = 0; i < syncNumSystemCounters; i++) {
    const SyncCounter* counter = sysCounterList[i];
    const size_t nameLength = std::strlen(counter->sys->name);
    xSyncSystemCounter entry{counter->id, ToWire(counter->sys->resolution), static_cast<uint16_t>(nameLength)};
    if (client->swapped) SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&entry), kSystemCounterLayout);
    std::memcpy(at, &entry, sizeof(entry));
    std::memcpy(at + sizeof(entry), counter->sys->name, nameLength);
    at += SystemCounterEntrySize(counter);
  }
  xSyncListSystemCountersReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(bytes / 4);
  reply.nCounters = static_cast<uint32_t>(syncNumSystemCounters);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (bytes > 0) WriteToClient(client, static_cast<int>(bytes), list);
  Xfree(list);
  return client->closeException;
}

int ProcSyncCreateCounter(ClientPtr client) {
  auto* stuff = RequestExact<xSyncCounterValueReq>(client);
  if (!stuff) return BadLength;
  if (!LegalNewID(stuff->counter, client)) {
    client->errorValue = stuff->counter;
    return BadIDChoice;
  }
  SyncCounter* counter = NewCounter(client, stuff->counter, FromWire(stuff->value));
  if (!counter) return BadAlloc;
  if (!AddResource(stuff->counter, RTCounter, counter)) return BadAlloc;  // FreeCounter ran
  return client->closeException;
}

// SetCounter and ChangeCounter: a client's counter, for writing.
SyncCounter* WritableCounter(ClientPtr client, XID id, int* error) {
  SyncCounter* counter = LookupCounter(client, id, SecurityWriteAccess, error);
  if (counter && counter->sys) {
    client->errorValue = id;
    *error = BadAccess;
    return nullptr;
  }
  return counter;
}

int ProcSyncSetCounter(ClientPtr client) {
  auto* stuff = RequestExact<xSyncCounterValueReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  SyncCounter* counter = WritableCounter(client, stuff->counter, &error);
  if (!counter) return error;
  SyncChangeCounter(counter, FromWire(stuff->value));
  return client->closeException;
}

int ProcSyncChangeCounter(ClientPtr client) {
  auto* stuff = RequestExact<xSyncCounterValueReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  SyncCounter* counter = WritableCounter(client, stuff->counter, &error);
  if (!counter) return error;
  const int64_t amount = FromWire(stuff->value);
  int64_t sum;
  if (__builtin_add_overflow(counter->value, amount, &sum)) {
    client->errorValue = HighWord(amount);
    return BadValue;
  }
  SyncChangeCounter(counter, sum);
  return client->closeException;
}

int ProcSyncQueryCounter(ClientPtr client) {
  auto* stuff = RequestExact<xSyncResourceReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  SyncCounter* counter = LookupCounter(client, stuff->id, SecurityReadAccess, &error);
  if (!counter) return error;
  RefreshSystemCounter(counter, client);
  xSyncQueryCounterReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.value = ToWire(counter->value);
  return SendReply(client, reply);
}

int ProcSyncDestroyCounter(ClientPtr client) {
  auto* stuff = RequestExact<xSyncResourceReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  SyncCounter* counter = LookupCounter(client, stuff->id, SecurityDestroyAccess, &error);
  if (!counter) return error;
  if (counter->sys) {
    client->errorValue = stuff->id;
    return BadAccess;
  }
  FreeResource(counter->id, RT_NONE);
  return client->closeException;
}

int ProcSyncAwait(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSyncAwaitReq>(client);
  if (!stuff) return BadLength;
  const uint64_t bytes = RequestTailBytes<xSyncAwaitReq>(client);
  if (bytes % sizeof(xSyncWaitCondition) != 0) return BadLength;
  const uint64_t n = bytes / sizeof(xSyncWaitCondition);
  if (n == 0) {
    client->errorValue = 0;
    return BadValue;
  }
  auto* header = static_cast<SyncAwaitHeader*>(Xcalloc(sizeof(SyncAwaitHeader)));
  if (!header) return BadAlloc;
  header->conditions = static_cast<SyncAwait*>(Xcalloc(static_cast<long>(sizeof(SyncAwait) * n)));
  if (!header->conditions) {
    Xfree(header);
    return BadAlloc;
  }
  header->client = client;
  header->deleteId = FakeClientID(client->index);
  if (!AddResource(header->deleteId, RTAwait, header)) return BadAlloc;  // FreeAwait ran

  const auto* wire = reinterpret_cast<const xSyncWaitCondition*>(RequestTail(stuff));
  // System counters are brought up to date before any condition is set up:
  // a change seen later would pass conditions already set up unnoticed.
  for (uint64_t i = 0; i < n; i++)
    if (auto* counter = static_cast<SyncCounter*>(
            SecurityLookupIDByType(client, wire[i].counter, RTCounter, SecurityReadAccess)))
      RefreshSystemCounter(counter, client);
  for (uint64_t i = 0; i < n; i++) {
    const xSyncWaitCondition& w = wire[i];
    int rc;
    if (w.counter == None) {
      client->errorValue = 0;
      rc = SyncErrorBase + XSyncBadCounter;
    } else {
      SyncAwait& a = header->conditions[i];
      a.trigger.TriggerFired = SyncAwaitTriggerFired;
      a.trigger.CounterDestroyed = SyncAwaitTriggerFired;
      a.trigger.CheckTrigger = CheckPositiveComparison;
      a.eventThreshold = FromWire(w.eventThreshold);
      a.header = header;
      rc = SyncInitTrigger(client, &a.trigger,
                           TriggerChange{XSyncCATrigger, w.counter, w.valueType, FromWire(w.waitValue), w.testType});
      if (rc == Success) header->numConditions++;
    }
    if (rc != Success) {
      FreeResource(header->deleteId, RT_NONE);
      return rc;
    }
  }

  IgnoreClient(client);
  header->armed = true;
  for (int i = 0; i < header->numConditions; i++) {
    SyncTrigger& t = header->conditions[i].trigger;
    if (t.CheckTrigger(&t, t.counter->value)) {
      t.TriggerFired(&t);
      break;
    }
  }
  return client->closeException;
}

int ProcSyncCreateAlarm(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSyncAlarmReq>(client);
  if (!stuff) return BadLength;
  if (!LegalNewID(stuff->alarm, client)) {
    client->errorValue = stuff->alarm;
    return BadIDChoice;
  }
  if (!AlarmRequestWithValues<xSyncAlarmReq>(client)) return BadLength;
  auto* alarm = static_cast<SyncAlarm*>(Xcalloc(sizeof(SyncAlarm)));
  if (!alarm) return BadAlloc;
  SyncTrigger& t = alarm->trigger;
  t.valueType = XSyncAbsolute;
  t.testType = XSyncPositiveComparison;
  t.CheckTrigger = CheckPositiveComparison;
  t.TriggerFired = SyncAlarmTriggerFired;
  t.CounterDestroyed = SyncAlarmCounterDestroyed;
  alarm->client = client;
  alarm->id = stuff->alarm;
  alarm->delta = 1;
  alarm->events = true;
  alarm->state = XSyncAlarmInactive;
  const int rc = SyncChangeAlarmAttributes(client, alarm, stuff->valueMask,
                                           reinterpret_cast<const uint32_t*>(RequestTail(stuff)));
  if (rc != Success) {
    RemoveTrigger(&alarm->trigger);
    Xfree(alarm);
    return rc;
  }
  if (!AddResource(stuff->alarm, RTAlarm, alarm)) return BadAlloc;  // FreeAlarm ran
  if (!t.counter)
    alarm->state = XSyncAlarmInactive;
  else
    FireAlarmIfDue(alarm);
  return client->closeException;
}

SyncAlarm* LookupAlarm(ClientPtr client, XID id, Mask access, int* error) {
  auto* alarm = static_cast<SyncAlarm*>(SecurityLookupIDByType(client, id, RTAlarm, access));
  if (!alarm) {
    client->errorValue = id;
    *error = SyncErrorBase + XSyncBadAlarm;
  }
  return alarm;
}

int ProcSyncChangeAlarm(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSyncAlarmReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  SyncAlarm* alarm = LookupAlarm(client, stuff->alarm, SecurityWriteAccess, &error);
  if (!alarm) return error;
  if (!AlarmRequestWithValues<xSyncAlarmReq>(client)) return BadLength;
  const int rc = SyncChangeAlarmAttributes(client, alarm, stuff->valueMask,
                                           reinterpret_cast<const uint32_t*>(RequestTail(stuff)));
  if (rc != Success) return rc;
  FireAlarmIfDue(alarm);
  return client->closeException;
}

int ProcSyncQueryAlarm(ClientPtr client) {
  auto* stuff = RequestExact<xSyncResourceReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  SyncAlarm* alarm = LookupAlarm(client, stuff->id, SecurityReadAccess, &error);
  if (!alarm) return error;
  const SyncTrigger& t = alarm->trigger;
  xSyncQueryAlarmReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = (sizeof(reply) - 32) / 4;
  reply.counter = t.counter ? t.counter->id : None;
  // The test value stands for the wait value: relative values are resolved.
  reply.valueType = XSyncAbsolute;
  reply.waitValue = ToWire(t.testValue);
  reply.testType = t.testType;
  reply.delta = ToWire(alarm->delta);
  reply.events = alarm->events;
  reply.state = alarm->state;
  return SendReply(client, reply);
}

int ProcSyncDestroyAlarm(ClientPtr client) {
  auto* stuff = RequestExact<xSyncResourceReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  if (!LookupAlarm(client, stuff->id, SecurityDestroyAccess, &error)) return error;
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

// The client a priority request names: the requester for 0, else the
// owner of the resource.
ClientPtr PriorityClient(ClientPtr client, XID id) {
  if (id == None) return client;
  ClientPtr owner = LookupClient(id, client);
  if (!owner) client->errorValue = id;
  return owner;
}

int ProcSyncSetPriority(ClientPtr client) {
  auto* stuff = RequestExact<xSyncSetPriorityReq>(client);
  if (!stuff) return BadLength;
  ClientPtr target = PriorityClient(client, stuff->id);
  if (!target) return BadMatch;
  if (target->priority != stuff->priority) {
    target->priority = stuff->priority;
    // The scheduler sorts the clients again before its next choice.
    isItTimeToYield = true;
    dispatchException |= DE_PRIORITYCHANGE;
  }
  return client->closeException;
}

int ProcSyncGetPriority(ClientPtr client) {
  auto* stuff = RequestExact<xSyncResourceReq>(client);
  if (!stuff) return BadLength;
  ClientPtr target = PriorityClient(client, stuff->id);
  if (!target) return BadMatch;
  xSyncGetPriorityReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.priority = target->priority;
  return SendReply(client, reply);
}

constexpr RequestRow syncRequests[] = {
    {X_SyncInitialize, ProcSyncInitialize, ExactRequest<xSyncInitializeReq>("4b"),
     ReplyLayout<xSyncInitializeReply>("4b 20b")},
    {X_SyncListSystemCounters, ProcSyncListSystemCounters, ExactRequest<xSyncListSystemCountersReq>(""),
     ReplyLayout<xSyncListSystemCountersReply>("l 20b")},
    {X_SyncCreateCounter, ProcSyncCreateCounter, ExactRequest<xSyncCounterValueReq>("3l"), NoReply},
    {X_SyncSetCounter, ProcSyncSetCounter, ExactRequest<xSyncCounterValueReq>("3l"), NoReply},
    {X_SyncChangeCounter, ProcSyncChangeCounter, ExactRequest<xSyncCounterValueReq>("3l"), NoReply},
    {X_SyncQueryCounter, ProcSyncQueryCounter, ExactRequest<xSyncResourceReq>("l"),
     ReplyLayout<xSyncQueryCounterReply>("2l 16b")},
    {X_SyncDestroyCounter, ProcSyncDestroyCounter, ExactRequest<xSyncResourceReq>("l"), NoReply},
    {X_SyncAwait, ProcSyncAwait, VariableRequest<xSyncAwaitReq>("", ListRule::Card32), NoReply},
    {X_SyncCreateAlarm, ProcSyncCreateAlarm, VariableRequest<xSyncAlarmReq>("2l", ListRule::Card32), NoReply},
    {X_SyncChangeAlarm, ProcSyncChangeAlarm, VariableRequest<xSyncAlarmReq>("2l", ListRule::Card32), NoReply},
    {X_SyncQueryAlarm, ProcSyncQueryAlarm, ExactRequest<xSyncResourceReq>("l"),
     ReplyLayout<xSyncQueryAlarmReply>("7l 4b")},
    {X_SyncDestroyAlarm, ProcSyncDestroyAlarm, ExactRequest<xSyncResourceReq>("l"), NoReply},
    {X_SyncSetPriority, ProcSyncSetPriority, ExactRequest<xSyncSetPriorityReq>("2l"), NoReply},
    {X_SyncGetPriority, ProcSyncGetPriority, ExactRequest<xSyncResourceReq>("l"),
     ReplyLayout<xSyncGetPriorityReply>("l 20b")},
};

void SyncResetProc(ExtensionRecord*) {
  syncRunning = false;
  SyncResetSystemCounters();
  Xfree(sysCounterList);
  sysCounterList = nullptr;
  syncNumSystemCounters = 0;
  RTCounter = 0;
}

}  // namespace

// ---- Interfaces -------------------------------------------------------------------------------

void SyncChangeCounter(SyncCounter* counter, int64_t value) {
  const int64_t old = counter->value;
  counter->value = value;
  BeginWalk(counter);
  for (SyncTriggerEntry* e = counter->triggers; e; e = e->next)
    if (SyncTrigger* t = e->trigger; t && t->CheckTrigger(t, old)) t->TriggerFired(t);
  EndWalk(counter);
  ComputeBracketValues(counter);
}

SyncCounter* SyncCreateSystemCounter(const char* name, int64_t initial, int64_t resolution, SyncCounterType type,
                                     SyncQueryValueProc queryValue, SyncBracketValuesProc bracketValues) {
  if (!RTCounter) return nullptr;
  const long bytes = XallocArraySize(syncNumSystemCounters + 1L, sizeof(SyncCounter*));
  auto* grown = static_cast<SyncCounter**>(Xrealloc(sysCounterList, bytes));
  if (!grown) return nullptr;
  sysCounterList = grown;
  const XID id = FakeClientID(0);
  SyncCounter* counter = NewCounter(nullptr, id, initial);
  if (!counter) return nullptr;
  counter->sys = static_cast<SyncSystemCounterInfo*>(Xalloc(sizeof(SyncSystemCounterInfo)));
  if (!counter->sys) {
    Xfree(counter);
    return nullptr;
  }
  *counter->sys = SyncSystemCounterInfo{name, resolution, type, queryValue, bracketValues, INT64_MIN, INT64_MAX};
  if (!AddResource(id, RTCounter, counter)) return nullptr;  // FreeCounter ran
  sysCounterList[syncNumSystemCounters++] = counter;
  return counter;
}

void SyncDestroySystemCounter(SyncCounter* counter) { FreeResource(counter->id, RT_NONE); }

void SyncExtensionInit() {
  RTCounter = CreateNewResourceType(FreeCounter);
  RTAlarm = CreateNewResourceType(FreeAlarm);
  RTAwait = CreateNewResourceType(FreeAwait);
  RTAlarmClient = CreateNewResourceType(FreeAlarmClient);
  ExtensionRecord* extension = nullptr;
  if (RTCounter && RTAlarm && RTAwait && RTAlarmClient)
    extension = AddExtension(SyncExtensionName, SyncNumberEvents, SyncNumberErrors, syncRequests, SyncResetProc);
  if (!extension) {
    RTCounter = 0;
    ErrorF("Sync Extension %d.%d failed to Initialise\n", SyncMajorVersion, SyncMinorVersion);
    return;
  }
  RTAwait |= RC_NEVERRETAIN;
  RTAlarmClient |= RC_NEVERRETAIN;
  SyncEventBase = extension->eventBase;
  SyncErrorBase = extension->errorBase;
  EventSwapVector[SyncEventBase + XSyncCounterNotify] = SCounterNotifyEvent;
  EventSwapVector[SyncEventBase + XSyncAlarmNotify] = SAlarmNotifyEvent;
  syncRunning = true;
  // The system counters are the server's own resources, which exist only
  // inside a generation (not when the extensions are started alone).
  if (!clientTable[0].bucketCount) return;
  if (!SyncCreateServertimeCounter() || !SyncCreateIdletimeCounter())
    ErrorF("Sync Extension: a system counter could not be made\n");
}
