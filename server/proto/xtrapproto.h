// DEC-XTRAP wire records: trap environments and their configuration, the
// mailed data events, injected input and statistics.
#pragma once

#include <cstdint>

inline constexpr const char* XTrapExtensionName = "DEC-XTRAP";
inline constexpr uint16_t XETrapRelease = 3;
inline constexpr uint16_t XETrapVersion = 4;
inline constexpr uint16_t XETrapRevision = 0;
// The two protocols a client may speak; 31 unless it asks for 32.
inline constexpr uint16_t XETrapProtocol31 = 31;
inline constexpr uint16_t XETrapProtocol32 = 32;
inline constexpr int XETrapNumEvents = 1;
inline constexpr int XETrapNumErrors = 9;

// Minor opcodes.
inline constexpr uint8_t XETrap_Reset = 0;
inline constexpr uint8_t XETrap_GetAvailable = 1;
inline constexpr uint8_t XETrap_Config = 2;
inline constexpr uint8_t XETrap_StartTrap = 3;
inline constexpr uint8_t XETrap_StopTrap = 4;
inline constexpr uint8_t XETrap_GetCurrent = 5;
inline constexpr uint8_t XETrap_GetStatistics = 6;
inline constexpr uint8_t XETrap_SimulateXEvent = 7;
inline constexpr uint8_t XETrap_GetVersion = 8;
inline constexpr uint8_t XETrap_GetLastInpTime = 9;

// Errors, added to the extension's first error code.
inline constexpr int BadIO = 2;
inline constexpr int BadStatistics = 4;
inline constexpr int BadDevices = 5;
inline constexpr int BadScreen = 7;
inline constexpr int BadSwapReq = 8;

// Configuration flags: flag n is bit n % 8 of byte n / 8.
inline constexpr int XETrapTimestamp = 0;
inline constexpr int XETrapCmd = 1;
inline constexpr int XETrapCmdKeyMod = 2;
inline constexpr int XETrapRequest = 3;
inline constexpr int XETrapEvent = 4;
inline constexpr int XETrapMaxPacket = 5;
inline constexpr int XETrapStatistics = 7;
inline constexpr int XETrapWinXY = 8;
inline constexpr int XETrapGrabServer = 14;
// The flags offered.
inline constexpr uint8_t XETrapAvailableFlags[4] = {0xbf, 0x41, 0, 0};

// Bit 0 of the first state byte: trapping is active.
inline constexpr uint8_t XETrapTrapActive = 1;

// The smallest maximum packet size a client may set, and "unlimited".
inline constexpr uint16_t XETrapMinPktSize = 48;
inline constexpr uint16_t XETrapNoMaxPacket = 0xffff;

// The event types the devices' procedures are exchanged for (0..6).
inline constexpr int XETrapCoreEvents = 7;

// Pieces of a mailed datum.
inline constexpr uint8_t XETrapDataStart = 0;
inline constexpr uint8_t XETrapDataContinued = 1;
inline constexpr uint8_t XETrapDataLast = 2;
inline constexpr int XETrapDataBytes = 24;  // datum bytes per data event

// Datum types.
inline constexpr uint8_t XETrapDatumEvent = 1;
inline constexpr uint8_t XETrapDatumRequest = 2;

// ---- Requests -----------------------------------------------------------------

// Reset, StartTrap, StopTrap, GetCurrent, GetStatistics, GetLastInpTime.
struct xXTrapReq {
  uint8_t reqType;
  uint8_t minor_opcode;
  uint16_t length;  // at least 2
  uint32_t pad;
};
static_assert(sizeof(xXTrapReq) == 8);

// GetAvailable and GetVersion.
struct xXTrapGetReq {
  uint8_t reqType;
  uint8_t minor_opcode;
  uint16_t length;  // 2
  uint16_t protocol;
  uint16_t pad;
};
static_assert(sizeof(xXTrapGetReq) == 8);

struct xXTrapConfigReq {
  uint8_t reqType;
  uint8_t minor_opcode;
  uint16_t length;  // 13
  uint8_t config_flags_valid[4];
  uint8_t config_flags_data[4];
  uint8_t config_flags_req[32];  // bit m: major opcode m
  uint8_t config_flags_event[4];  // bit t: event type t
  uint16_t config_max_pkt_size;
  uint8_t config_cmd_key;
  uint8_t pad;
};
static_assert(sizeof(xXTrapConfigReq) == 52);

struct xXTrapSimulateXEventReq {
  uint8_t reqType;
  uint8_t minor_opcode;
  uint16_t length;  // 4
  uint32_t pad;
  uint8_t type;
  uint8_t detail;
  uint8_t screen;
  uint8_t pad1;
  int16_t x;
  int16_t y;
};
static_assert(sizeof(xXTrapSimulateXEventReq) == 16);

// ---- Replies ------------------------------------------------------------------

struct xXTrapGetAvailReply {
  uint8_t type;    // 1
  uint8_t detail;  // 1
  uint16_t sequenceNumber;
  uint32_t length;  // 4
  uint32_t pf_ident;  // platform: 0
  uint16_t xtrap_release;
  uint16_t xtrap_version;
  uint16_t xtrap_revision;
  uint16_t max_pkt_size;
  uint8_t valid[4];  // the flags offered
  uint32_t major_opcode;
  uint32_t event_base;
  uint8_t pad0[10];
  uint16_t xtrap_protocol;  // granted
  int16_t cur_x;  // the last injected motion
  int16_t cur_y;
};
static_assert(sizeof(xXTrapGetAvailReply) == 48);

struct xXTrapGetVersReply {
  uint8_t type;    // 1
  uint8_t detail;  // 8
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t xtrap_release;
  uint16_t xtrap_version;
  uint16_t xtrap_revision;
  uint16_t xtrap_protocol;
  uint8_t pad[16];
};
static_assert(sizeof(xXTrapGetVersReply) == 32);

// A client's current state, also kept as such in its environment.
struct xXTrapGetCurReply {
  uint8_t type;    // 1
  uint8_t detail;  // 5
  uint16_t sequenceNumber;
  uint32_t length;  // 8 (protocol 32) or 63 (protocol 31)
  uint8_t state_flags[2];
  uint8_t pad0[2];
  uint8_t config_flags_valid[4];
  uint8_t config_flags_data[4];
  uint8_t config_flags_req[32];
  uint8_t config_flags_event[4];
  uint16_t config_max_pkt_size;
  uint8_t config_cmd_key;
  uint8_t pad1[5];
};
static_assert(sizeof(xXTrapGetCurReply) == 64);
// Protocol 31 sends the state in a reply of this size, zero after it.
inline constexpr int XETrapCurReply31Size = 284;

inline constexpr int XETrapRequestCounters = 256;
inline constexpr int XETrapEventCounters = 7;

// Protocol 32's layout of the counters, also the record they are kept in.
struct xXTrapGetStatsReply {
  uint8_t type;    // 1
  uint8_t detail;  // 6
  uint16_t sequenceNumber;
  uint32_t length;  // 264
  uint8_t pad0[24];
  uint32_t requests[XETrapRequestCounters];
  uint32_t events[XETrapEventCounters];
  uint8_t pad1[4];
};
static_assert(sizeof(xXTrapGetStatsReply) == 1088);
// Protocol 31: the 8-byte header followed directly by the counters.
inline constexpr int XETrapStatsReply31Size = 8 + 4 * (XETrapRequestCounters + XETrapEventCounters);
static_assert(XETrapStatsReply31Size == 1060);

struct xXTrapGetLITimReply {
  uint8_t type;    // 1
  uint8_t detail;  // 9
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t data_last_time;
  uint8_t pad[20];
};
static_assert(sizeof(xXTrapGetLITimReply) == 32);

// ---- Events -------------------------------------------------------------------

// One piece of a mailed datum.
struct xETrapDataEvent {
  uint8_t type;    // the extension's event code
  uint8_t detail;  // XETrapDataStart, XETrapDataContinued or XETrapDataLast
  uint16_t sequenceNumber;
  uint32_t idx;  // piece index within the datum
  uint8_t data[XETrapDataBytes];
};
static_assert(sizeof(xETrapDataEvent) == 32);

// The head of a mailed datum; the event (32 bytes) or the request follows.
struct XETrapDatumHeader {
  uint32_t count;  // the datum's size, this header included
  uint32_t timestamp;
  uint8_t type;    // XETrapDatumEvent or XETrapDatumRequest
  uint8_t screen;
  int16_t win_x;
  int16_t win_y;
  uint16_t client;
};
static_assert(sizeof(XETrapDatumHeader) == 16);
