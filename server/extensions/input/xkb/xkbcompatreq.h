// XKB compatibility map and indicator requests, their wire records, and the
// reply writers GetKbdByName borrows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extensions/input/xkb/xkbrequests.h"

// ---- Wire records -----------------------------------------------------------------------

// One symbol interpretation (16 bytes).
struct xkbSymInterpretWireDesc {
  uint32_t sym;
  uint8_t mods;
  uint8_t match;
  uint8_t virtualMod;
  uint8_t flags;
  uint8_t act[8];
};

// A modifier definition: a group's compatibility entry (4 bytes).
struct xkbModsWireDesc {
  uint8_t mask;
  uint8_t realMods;
  uint16_t virtualMods;
};

// One indicator map (12 bytes).
struct xkbIndicatorMapWireDesc {
  uint8_t flags;
  uint8_t whichGroups;
  uint8_t groups;
  uint8_t whichMods;
  uint8_t mods;
  uint8_t realMods;
  uint16_t virtualMods;
  uint32_t ctrls;
};

struct xkbGetCompatMapReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t groups;
  uint8_t getAllSI;
  uint16_t firstSI;
  uint16_t nSI;
};

struct xkbGetCompatMapReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t groups;
  uint8_t pad1;
  uint16_t firstSI;
  uint16_t nSI;
  uint16_t nTotalSI;
  uint8_t pad2[16];
};

struct xkbSetCompatMapReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t pad1;
  uint8_t recomputeActions;
  uint8_t truncateSI;
  uint8_t groups;
  uint16_t firstSI;
  uint16_t nSI;
  uint8_t pad2[2];
};

struct xkbGetIndicatorStateReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t pad[2];
};

struct xkbGetIndicatorStateReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t state;
  uint8_t pad[20];
};

// GetIndicatorMap and SetIndicatorMap share their fixed part.
struct xkbIndicatorMapReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t pad[2];
  uint32_t which;
};

struct xkbGetIndicatorMapReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t which;
  uint32_t realIndicators;
  uint8_t nIndicators;
  uint8_t pad[15];
};

struct xkbGetNamedIndicatorReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t ledClass;
  uint16_t ledID;
  uint8_t pad[2];
  uint32_t indicator;
};

struct xkbGetNamedIndicatorReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t indicator;
  uint8_t found;
  uint8_t on;
  uint8_t realIndicator;
  uint8_t ndx;
  uint8_t flags;
  uint8_t whichGroups;
  uint8_t groups;
  uint8_t whichMods;
  uint8_t mods;
  uint8_t realMods;
  uint16_t virtualMods;
  uint32_t ctrls;
  uint8_t supported;
  uint8_t pad[3];
};

struct xkbSetNamedIndicatorReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t ledClass;
  uint16_t ledID;
  uint8_t pad1[2];
  uint32_t indicator;
  uint8_t setState;
  uint8_t on;
  uint8_t setMap;
  uint8_t createMap;
  uint8_t pad2;
  uint8_t flags;
  uint8_t whichGroups;
  uint8_t groups;
  uint8_t whichMods;
  uint8_t realMods;
  uint16_t virtualMods;
  uint32_t ctrls;
};

static_assert(sizeof(xkbSymInterpretWireDesc) == 16 && sizeof(xkbModsWireDesc) == 4 &&
              sizeof(xkbIndicatorMapWireDesc) == 12);
static_assert(sizeof(xkbGetCompatMapReq) == 12 && sizeof(xkbSetCompatMapReq) == 16);
static_assert(sizeof(xkbGetIndicatorStateReq) == 8 && sizeof(xkbIndicatorMapReq) == 12);
static_assert(sizeof(xkbGetNamedIndicatorReq) == 16 && sizeof(xkbSetNamedIndicatorReq) == 32);
static_assert(offsetof(xkbSetNamedIndicatorReq, virtualMods) == 26 && offsetof(xkbSetNamedIndicatorReq, ctrls) == 28);
static_assert(sizeof(xkbGetCompatMapReply) == 32 && sizeof(xkbGetIndicatorStateReply) == 32 &&
              sizeof(xkbGetIndicatorMapReply) == 32 && sizeof(xkbGetNamedIndicatorReply) == 32);
static_assert(offsetof(xkbGetNamedIndicatorReply, virtualMods) == 22 &&
              offsetof(xkbGetNamedIndicatorReply, supported) == 28);

// ---- Shared by the request families -----------------------------------------------------


// ---- Handlers and reply writers ---------------------------------------------------------

int ProcXkbGetCompatMap(ClientPtr client);
int ProcXkbSetCompatMap(ClientPtr client);
int ProcXkbGetIndicatorState(ClientPtr client);
int ProcXkbGetIndicatorMap(ClientPtr client);
int ProcXkbSetIndicatorMap(ClientPtr client);
int ProcXkbGetNamedIndicator(ClientPtr client);
int ProcXkbSetNamedIndicator(ClientPtr client);

// The writers fill the reply's type, sequence number and length; the
// caller gives the device and the fields that say what is sent. Each swaps
// its reply itself, since GetKbdByName sends them inside its own reply.
//
// The interpretations of the reply's first index and count and the groups
// of its group mask; BadAlloc when the data has no room.
int XkbSendCompatMap(ClientPtr client, XkbKeymapCompat* compat, xkbGetCompatMapReply* reply);
// The physical indicators and the length (3 units per bit of which).
int XkbComputeGetIndicatorMapReplySize(XkbKeymapIndicators* indicators, xkbGetIndicatorMapReply* reply);
// One map per bit of which, in bit order.
int XkbSendIndicatorMap(ClientPtr client, XkbKeymapIndicators* indicators, xkbGetIndicatorMapReply* reply);

// ---- Rows of the request table ----------------------------------------------------------

inline constexpr ReplySwap xkbGetCompatMapReplySwap = ReplyLayout<xkbGetCompatMapReply>("2b 3s 16b");
inline constexpr ReplySwap xkbGetIndicatorMapReplySwap = ReplyLayout<xkbGetIndicatorMapReply>("2l 16b");

inline constexpr RequestRow xkbGetCompatMapRow{X_kbGetCompatMap, ProcXkbGetCompatMap,
                                               ExactRequest<xkbGetCompatMapReq>("s 2b 2s"), xkbGetCompatMapReplySwap};
inline constexpr RequestRow xkbSetCompatMapRow{X_kbSetCompatMap, ProcXkbSetCompatMap,
                                               VariableRequest<xkbSetCompatMapReq>("s 4b 2s 2b"), NoReply};
inline constexpr RequestRow xkbGetIndicatorStateRow{X_kbGetIndicatorState, ProcXkbGetIndicatorState,
                                                    ExactRequest<xkbGetIndicatorStateReq>("s 2b"),
                                                    ReplyLayout<xkbGetIndicatorStateReply>("l 20b")};
inline constexpr RequestRow xkbGetIndicatorMapRow{X_kbGetIndicatorMap, ProcXkbGetIndicatorMap,
                                                  ExactRequest<xkbIndicatorMapReq>("s 2b l"),
                                                  xkbGetIndicatorMapReplySwap};
inline constexpr RequestRow xkbSetIndicatorMapRow{X_kbSetIndicatorMap, ProcXkbSetIndicatorMap,
                                                  VariableRequest<xkbIndicatorMapReq>("s 2b l"), NoReply};
inline constexpr RequestRow xkbGetNamedIndicatorRow{X_kbGetNamedIndicator, ProcXkbGetNamedIndicator,
                                                    ExactRequest<xkbGetNamedIndicatorReq>("3s 2b l"),
                                                    ReplyLayout<xkbGetNamedIndicatorReply>("l 4b 6b s l 4b")};
inline constexpr RequestRow xkbSetNamedIndicatorRow{X_kbSetNamedIndicator, ProcXkbSetNamedIndicator,
                                                    ExactRequest<xkbSetNamedIndicatorReq>("3s 2b l 4b 6b s l"),
                                                    NoReply};
