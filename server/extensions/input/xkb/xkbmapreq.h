// XKB keyboard map requests: GetMap and SetMap, and the map reply writer GetKbdByName borrows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extensions/input/xkb/xkbrequests.h"

// ---- Wire records -----------------------------------------------------------------------

struct xkbGetMapReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t full;
  uint16_t partial;
  uint8_t firstType;
  uint8_t nTypes;
  uint8_t firstKeySym;
  uint8_t nKeySyms;
  uint8_t firstKeyAct;
  uint8_t nKeyActs;
  uint8_t firstKeyBehavior;
  uint8_t nKeyBehaviors;
  uint16_t virtualMods;
  uint8_t firstKeyExplicit;
  uint8_t nKeyExplicit;
  uint8_t firstModMapKey;
  uint8_t nModMapKeys;
  uint8_t firstVModMapKey;
  uint8_t nVModMapKeys;
  uint16_t pad;
};
static_assert(sizeof(xkbGetMapReq) == 28);

struct xkbGetMapReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t pad1;
  uint8_t minKeyCode;
  uint8_t maxKeyCode;
  uint16_t present;
  uint8_t firstType;
  uint8_t nTypes;
  uint8_t totalTypes;
  uint8_t firstKeySym;
  uint16_t totalSyms;
  uint8_t nKeySyms;
  uint8_t firstKeyAct;
  uint16_t totalActs;
  uint8_t nKeyActs;
  uint8_t firstKeyBehavior;
  uint8_t nKeyBehaviors;
  uint8_t totalKeyBehaviors;
  uint8_t firstKeyExplicit;
  uint8_t nKeyExplicit;
  uint8_t totalKeyExplicit;
  uint8_t firstModMapKey;
  uint8_t nModMapKeys;
  uint8_t totalModMapKeys;
  uint8_t firstVModMapKey;
  uint8_t nVModMapKeys;
  uint8_t totalVModMapKeys;
  uint8_t pad2;
  uint16_t virtualMods;
};
static_assert(sizeof(xkbGetMapReply) == 40);
static_assert(offsetof(xkbGetMapReply, totalSyms) == 18 && offsetof(xkbGetMapReply, totalActs) == 22 &&
              offsetof(xkbGetMapReply, virtualMods) == 38);

struct xkbSetMapReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t present;
  uint16_t flags;
  uint8_t minKeyCode;
  uint8_t maxKeyCode;
  uint8_t firstType;
  uint8_t nTypes;
  uint8_t firstKeySym;
  uint8_t nKeySyms;
  uint16_t totalSyms;
  uint8_t firstKeyAct;
  uint8_t nKeyActs;
  uint16_t totalActs;
  uint8_t firstKeyBehavior;
  uint8_t nKeyBehaviors;
  uint8_t totalKeyBehaviors;
  uint8_t firstKeyExplicit;
  uint8_t nKeyExplicit;
  uint8_t totalKeyExplicit;
  uint8_t firstModMapKey;
  uint8_t nModMapKeys;
  uint8_t totalModMapKeys;
  uint8_t firstVModMapKey;
  uint8_t nVModMapKeys;
  uint8_t totalVModMapKeys;
  uint16_t virtualMods;
};
static_assert(sizeof(xkbSetMapReq) == 36);
static_assert(offsetof(xkbSetMapReq, totalSyms) == 16 && offsetof(xkbSetMapReq, totalActs) == 20 &&
              offsetof(xkbSetMapReq, virtualMods) == 34);

// SetMap flags.
enum : uint16_t { XkbSetMapResizeTypes = 0x1, XkbSetMapRecomputeActions = 0x2 };
// Every map part (key types ... virtual-modifier map).
inline constexpr uint16_t XkbAllMapComponentsMask = 0xff;

// The map reply's fields after its header; a reply written by XkbSendMap
// is swapped by it, whatever request it answers.
inline constexpr ReplySwap xkbGetMapReplySwap = ReplyLayout<xkbGetMapReply>("4b s 4b s 2b s 14b s");

// ---- Handlers ---------------------------------------------------------------------------

int ProcXkbGetMap(ClientPtr client);
int ProcXkbSetMap(ClientPtr client);

// Fills the reply's key-code range, drops empty parts, counts totals and adds
// the data size to the reply length; Success.
int XkbComputeGetMapReplySize(XkbKeymap* keymap, xkbGetMapReply* reply);
// Encodes the parts the reply names and writes reply and data (both in the
// client's byte order); BadAlloc when the data cannot be made, else the
// client's result.
int XkbSendMap(ClientPtr client, XkbKeymap* keymap, xkbGetMapReply* reply);

// Rows of the request table.
inline constexpr RequestRow xkbGetMapRow{X_kbGetMap, ProcXkbGetMap, ExactRequest<xkbGetMapReq>("3s 8b s 6b 2b"),
                                         xkbGetMapReplySwap};
inline constexpr RequestRow xkbSetMapRow{X_kbSetMap, ProcXkbSetMap, VariableRequest<xkbSetMapReq>("3s 2b 4b s 2b s 12b s"),
                                         NoReply};
