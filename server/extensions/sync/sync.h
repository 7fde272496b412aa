// SYNC: 64-bit counters that clients create and change, system counters
// whose values the server keeps (SERVERTIME, the server's clock in
// milliseconds, and IDLETIME, the milliseconds since the last input event),
// alarms that send events when a condition on a counter comes true, Await,
// which holds a client's requests until one of its conditions holds, and the
// clients' scheduling priorities.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/resource.h"

struct SyncCounter;

// How a system counter may move; triggers that wait for a move the counter
// never makes do not bracket it.
enum class SyncCounterType : uint8_t { NeverChanges = 0, NeverIncreases = 1, NeverDecreases = 2, Unrestricted = 3 };

// Reads a system counter's current value.
using SyncQueryValueProc = void (*)(SyncCounter* counter, int64_t* value);
// Tells a system counter's keeper the values at which a trigger on it may
// come true (never farther than the nearest; a trigger that has gone may
// leave one nearer until the next change): it must call SyncChangeCounter
// once the value has fallen to *lower or below, or risen to *upper or above.
// Null for no such value.
using SyncBracketValuesProc = void (*)(SyncCounter* counter, const int64_t* lower, const int64_t* upper);

// A counter that the server keeps, listed by ListSystemCounters; null when
// it cannot be made. Valid until the end of the generation.
SyncCounter* SyncCreateSystemCounter(const char* name, int64_t initial, int64_t resolution, SyncCounterType type,
                                     SyncQueryValueProc queryValue, SyncBracketValuesProc bracketValues);
void SyncDestroySystemCounter(SyncCounter* counter);

// Sets a counter's value and runs the triggers that waited for it.
void SyncChangeCounter(SyncCounter* counter, int64_t value);

// The two system counters, made by SyncExtensionInit (systemcounters.cc).
bool SyncCreateServertimeCounter();
bool SyncCreateIdletimeCounter();
// Forgets the system counters' handlers at the end of a generation.
void SyncResetSystemCounters();

extern RESTYPE RTCounter;
extern RESTYPE RTAlarm;
extern int SyncEventBase;
extern int SyncErrorBase;
