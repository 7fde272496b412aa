// SYNC wire records: counters, the Await request, alarms and client
// priorities. A 64-bit value travels as two 32-bit words, the high (signed)
// one first, each in the client's byte order.
#pragma once

#include <cstdint>

inline constexpr const char* SyncExtensionName = "SYNC";
inline constexpr uint8_t SyncMajorVersion = 3;
inline constexpr uint8_t SyncMinorVersion = 0;

enum : uint8_t {
  X_SyncInitialize = 0,
  X_SyncListSystemCounters = 1,
  X_SyncCreateCounter = 2,
  X_SyncSetCounter = 3,
  X_SyncChangeCounter = 4,
  X_SyncQueryCounter = 5,
  X_SyncDestroyCounter = 6,
  X_SyncAwait = 7,
  X_SyncCreateAlarm = 8,
  X_SyncChangeAlarm = 9,
  X_SyncQueryAlarm = 10,
  X_SyncDestroyAlarm = 11,
  X_SyncSetPriority = 12,
  X_SyncGetPriority = 13,
};

// Events and errors, from the extension's bases.
inline constexpr int XSyncCounterNotify = 0;
inline constexpr int XSyncAlarmNotify = 1;
inline constexpr int SyncNumberEvents = 2;
inline constexpr int XSyncBadCounter = 0;
inline constexpr int XSyncBadAlarm = 1;
inline constexpr int SyncNumberErrors = 2;

// Value types, test types and alarm states.
enum : uint32_t { XSyncAbsolute = 0, XSyncRelative = 1 };
enum : uint32_t {
  XSyncPositiveTransition = 0,
  XSyncNegativeTransition = 1,
  XSyncPositiveComparison = 2,
  XSyncNegativeComparison = 3,
};
enum : uint8_t { XSyncAlarmActive = 0, XSyncAlarmInactive = 1, XSyncAlarmDestroyed = 2 };

// Alarm value-mask bits, in the order their values follow; Value and Delta
// take two words each.
enum : uint32_t {
  XSyncCACounter = 1 << 0,
  XSyncCAValueType = 1 << 1,
  XSyncCAValue = 1 << 2,
  XSyncCATestType = 1 << 3,
  XSyncCADelta = 1 << 4,
  XSyncCAEvents = 1 << 5,
};
inline constexpr uint32_t XSyncCATrigger = XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType;
inline constexpr uint32_t XSyncCAAll = XSyncCATrigger | XSyncCADelta | XSyncCAEvents;

// A 64-bit value as it lies in a record.
struct xSyncValue {
  int32_t hi;
  uint32_t lo;
};
static_assert(sizeof(xSyncValue) == 8);

struct xSyncInitializeReq {
  uint8_t reqType;
  uint8_t syncReqType;  // 0
  uint16_t length;      // 2
  uint8_t majorVersion;
  uint8_t minorVersion;
  uint16_t pad;
};
static_assert(sizeof(xSyncInitializeReq) == 8);

struct xSyncInitializeReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint8_t majorVersion;
  uint8_t minorVersion;
  uint16_t pad1;
  uint8_t pad2[20];
};
static_assert(sizeof(xSyncInitializeReply) == 32);

struct xSyncListSystemCountersReq {
  uint8_t reqType;
  uint8_t syncReqType;  // 1
  uint16_t length;      // 1
};
static_assert(sizeof(xSyncListSystemCountersReq) == 4);

// Followed by one entry per counter: counter (4), resolution (8), name
// length (2), the name, padded to a multiple of 4.
struct xSyncListSystemCountersReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t nCounters;
  uint8_t pad[20];
};
static_assert(sizeof(xSyncListSystemCountersReply) == 32);

// The fixed part of one entry of that list.
struct [[gnu::packed]] xSyncSystemCounter {
  uint32_t counter;
  xSyncValue resolution;
  uint16_t nameLength;
};
static_assert(sizeof(xSyncSystemCounter) == 14);

// CreateCounter (initial value), SetCounter (value), ChangeCounter (amount).
struct xSyncCounterValueReq {
  uint8_t reqType;
  uint8_t syncReqType;
  uint16_t length;  // 4
  uint32_t counter;
  xSyncValue value;
};
static_assert(sizeof(xSyncCounterValueReq) == 16);

// QueryCounter, DestroyCounter, QueryAlarm, DestroyAlarm, GetPriority.
struct xSyncResourceReq {
  uint8_t reqType;
  uint8_t syncReqType;
  uint16_t length;  // 2
  uint32_t id;
};
static_assert(sizeof(xSyncResourceReq) == 8);

struct xSyncQueryCounterReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  xSyncValue value;
  uint8_t pad[16];
};
static_assert(sizeof(xSyncQueryCounterReply) == 32);

// Followed by the wait conditions: the request is 1 + 7 n units long.
struct xSyncAwaitReq {
  uint8_t reqType;
  uint8_t syncReqType;  // 7
  uint16_t length;
};
static_assert(sizeof(xSyncAwaitReq) == 4);

struct xSyncWaitCondition {
  uint32_t counter;
  uint32_t valueType;
  xSyncValue waitValue;
  uint32_t testType;
  xSyncValue eventThreshold;
};
static_assert(sizeof(xSyncWaitCondition) == 28);

// CreateAlarm and ChangeAlarm: the values of the mask's bits follow.
struct xSyncAlarmReq {
  uint8_t reqType;
  uint8_t syncReqType;
  uint16_t length;
  uint32_t alarm;
  uint32_t valueMask;
};
static_assert(sizeof(xSyncAlarmReq) == 12);

struct xSyncQueryAlarmReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 2
  uint32_t counter;
  uint32_t valueType;
  xSyncValue waitValue;
  uint32_t testType;
  xSyncValue delta;
  uint8_t events;
  uint8_t state;
  uint16_t pad1;
};
static_assert(sizeof(xSyncQueryAlarmReply) == 40);

struct xSyncSetPriorityReq {
  uint8_t reqType;
  uint8_t syncReqType;  // 12
  uint16_t length;      // 3
  uint32_t id;
  int32_t priority;
};
static_assert(sizeof(xSyncSetPriorityReq) == 12);

struct xSyncGetPriorityReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  int32_t priority;
  uint8_t pad[20];
};
static_assert(sizeof(xSyncGetPriorityReply) == 32);

struct xSyncCounterNotifyEvent {
  uint8_t type;
  uint8_t kind;  // 0
  uint16_t sequenceNumber;
  uint32_t counter;
  xSyncValue waitValue;
  xSyncValue counterValue;
  uint32_t time;
  uint16_t count;
  uint8_t destroyed;
  uint8_t pad0;
};
static_assert(sizeof(xSyncCounterNotifyEvent) == 32);

struct xSyncAlarmNotifyEvent {
  uint8_t type;
  uint8_t kind;  // 1
  uint16_t sequenceNumber;
  uint32_t alarm;
  xSyncValue counterValue;
  xSyncValue alarmValue;
  uint32_t time;
  uint8_t state;
  uint8_t pad0, pad1, pad2;
};
static_assert(sizeof(xSyncAlarmNotifyEvent) == 32);
