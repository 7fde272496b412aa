// RECORD wire records: recording contexts, their client specifiers and
// protocol ranges, and the stream of recorded protocol.
#pragma once

#include <cstdint>

inline constexpr const char* RecordExtensionName = "RECORD";
inline constexpr uint16_t RecordMajorVersion = 1;
inline constexpr uint16_t RecordMinorVersion = 13;
inline constexpr int RecordNumErrors = 1;
inline constexpr int XRecordBadContext = 0;  // added to the error base

inline constexpr uint8_t X_RecordQueryVersion = 0;
inline constexpr uint8_t X_RecordCreateContext = 1;
inline constexpr uint8_t X_RecordRegisterClients = 2;
inline constexpr uint8_t X_RecordUnregisterClients = 3;
inline constexpr uint8_t X_RecordGetContext = 4;
inline constexpr uint8_t X_RecordEnableContext = 5;
inline constexpr uint8_t X_RecordDisableContext = 6;
inline constexpr uint8_t X_RecordFreeContext = 7;

// Client specifiers; any other value is an XID standing for its client.
inline constexpr uint32_t XRecordCurrentClients = 1;
inline constexpr uint32_t XRecordFutureClients = 2;
inline constexpr uint32_t XRecordAllClients = 3;

// Element header flags.
inline constexpr uint8_t XRecordFromServerTime = 0x01;
inline constexpr uint8_t XRecordFromClientTime = 0x02;
inline constexpr uint8_t XRecordFromClientSequence = 0x04;

// Categories of stream replies.
inline constexpr uint8_t XRecordFromServer = 0;
inline constexpr uint8_t XRecordFromClient = 1;
inline constexpr uint8_t XRecordClientStarted = 2;
inline constexpr uint8_t XRecordClientDied = 3;
inline constexpr uint8_t XRecordStartOfData = 4;
inline constexpr uint8_t XRecordEndOfData = 5;

struct xRecordRange8 {
  uint8_t first;
  uint8_t last;
};
static_assert(sizeof(xRecordRange8) == 2);

struct xRecordRange16 {
  uint16_t first;
  uint16_t last;
};
static_assert(sizeof(xRecordRange16) == 4);

struct xRecordExtRange {
  xRecordRange8 ext_major;
  xRecordRange16 ext_minor;
};
static_assert(sizeof(xRecordExtRange) == 6);

struct xRecordRange {
  xRecordRange8 coreRequests;
  xRecordRange8 coreReplies;
  xRecordExtRange extRequests;
  xRecordExtRange extReplies;
  xRecordRange8 deliveredEvents;
  xRecordRange8 deviceEvents;
  xRecordRange8 errors;
  uint8_t clientStarted;
  uint8_t clientDied;
};
static_assert(sizeof(xRecordRange) == 24);
// Byte offsets of the pairs inside a range record.
inline constexpr int RecordRangeCoreRequests = 0;
inline constexpr int RecordRangeCoreReplies = 2;
inline constexpr int RecordRangeExtRequestsMajor = 4;
inline constexpr int RecordRangeExtRequestsMinor = 6;
inline constexpr int RecordRangeExtRepliesMajor = 10;
inline constexpr int RecordRangeExtRepliesMinor = 12;
inline constexpr int RecordRangeDeliveredEvents = 16;
inline constexpr int RecordRangeDeviceEvents = 18;
inline constexpr int RecordRangeErrors = 20;

// Followed by the specifier's ranges.
struct xRecordClientInfo {
  uint32_t clientResource;
  uint32_t nRanges;
};
static_assert(sizeof(xRecordClientInfo) == 8);

struct xRecordQueryVersionReq {
  uint8_t reqType;
  uint8_t recordReqType;  // 0
  uint16_t length;        // 2
  uint16_t majorVersion;
  uint16_t minorVersion;
};
static_assert(sizeof(xRecordQueryVersionReq) == 8);

struct xRecordQueryVersionReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint32_t pad1, pad2, pad3, pad4, pad5;
};
static_assert(sizeof(xRecordQueryVersionReply) == 32);

// CreateContext and RegisterClients: followed by nClients specifiers and
// nRanges range records, 5 + nClients + 6 nRanges units in all.
struct xRecordCreateContextReq {
  uint8_t reqType;
  uint8_t recordReqType;  // 1 or 2
  uint16_t length;
  uint32_t context;
  uint8_t elementHeader;
  uint8_t pad, pad0;
  uint8_t pad1;
  uint32_t nClients;
  uint32_t nRanges;
};
static_assert(sizeof(xRecordCreateContextReq) == 20);
using xRecordRegisterClientsReq = xRecordCreateContextReq;

// Followed by nClients specifiers: 3 + nClients units.
struct xRecordUnregisterClientsReq {
  uint8_t reqType;
  uint8_t recordReqType;  // 3
  uint16_t length;
  uint32_t context;
  uint32_t nClients;
};
static_assert(sizeof(xRecordUnregisterClientsReq) == 12);

// GetContext, EnableContext, DisableContext and FreeContext.
struct xRecordContextReq {
  uint8_t reqType;
  uint8_t recordReqType;
  uint16_t length;  // 2
  uint32_t context;
};
static_assert(sizeof(xRecordContextReq) == 8);
using xRecordGetContextReq = xRecordContextReq;
using xRecordEnableContextReq = xRecordContextReq;
using xRecordDisableContextReq = xRecordContextReq;
using xRecordFreeContextReq = xRecordContextReq;

// Followed by nClients client infos, each with its ranges.
struct xRecordGetContextReply {
  uint8_t type;
  uint8_t enabled;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t elementHeader;
  uint8_t pad, pad0, pad1;
  uint32_t nClients;
  uint32_t pad2, pad3, pad4, pad5;
};
static_assert(sizeof(xRecordGetContextReply) == 32);

// A stream reply: followed by length units of recorded protocol.
struct xRecordEnableContextReply {
  uint8_t type;
  uint8_t category;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t elementHeader;
  uint8_t clientSwapped;
  uint8_t pad1, pad2;
  uint32_t idBase;
  uint32_t serverTime;
  uint32_t recordedSequenceNumber;
  uint32_t pad3, pad4;
};
static_assert(sizeof(xRecordEnableContextReply) == 32);
