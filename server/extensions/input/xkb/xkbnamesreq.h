// XKB names requests, their wire records, and the names reply writer
// GetKbdByName borrows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extensions/input/xkb/xkbrequests.h"

struct xkbGetNamesReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t pad[2];
  uint32_t which;
};

struct xkbGetNamesReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t which;
  uint8_t minKeyCode;
  uint8_t maxKeyCode;
  uint8_t nTypes;
  uint8_t groupNames;
  uint16_t virtualMods;
  uint8_t firstKey;
  uint8_t nKeys;
  uint32_t indicators;
  uint8_t nRadioGroups;
  uint8_t nKeyAliases;
  uint16_t nKTLevels;
  uint8_t pad[4];
};

struct xkbSetNamesReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t virtualMods;
  uint32_t which;
  uint8_t firstType;
  uint8_t nTypes;
  uint8_t firstKTLevel;
  uint8_t nKTLevels;
  uint32_t indicators;
  uint8_t groupNames;
  uint8_t nRadioGroups;
  uint8_t firstKey;
  uint8_t nKeys;
  uint8_t nKeyAliases;
  uint8_t pad;
  uint16_t totalKTLevelNames;
};

static_assert(sizeof(xkbGetNamesReq) == 12 && sizeof(xkbSetNamesReq) == 28 && sizeof(xkbGetNamesReply) == 32);
static_assert(offsetof(xkbGetNamesReply, virtualMods) == 16 && offsetof(xkbGetNamesReply, indicators) == 20 &&
              offsetof(xkbGetNamesReply, nKTLevels) == 26);
static_assert(offsetof(xkbSetNamesReq, indicators) == 16 && offsetof(xkbSetNamesReq, totalKTLevelNames) == 26);

int ProcXkbGetNames(ClientPtr client);
int ProcXkbSetNames(ClientPtr client);

// From the reply's which (within 0x3fff): fills the key-code range, the
// counts and the masks of named indicators, virtual modifiers and groups,
// drops the parts the keymap lacks or has empty, and sets the length.
int XkbComputeGetNamesReplySize(XkbKeymap* keymap, xkbGetNamesReply* reply);
// Writes the reply (sized by XkbComputeGetNamesReplySize from its which;
// type and sequence number filled here) and its data, both in the
// client's order; BadAlloc when the data has no room.
int XkbSendNames(ClientPtr client, XkbKeymap* keymap, xkbGetNamesReply* reply);

// Rows of the request table.
inline constexpr ReplySwap xkbGetNamesReplySwap = ReplyLayout<xkbGetNamesReply>("l 4b s 2b l 2b s 4b");
inline constexpr RequestRow xkbGetNamesRow{X_kbGetNames, ProcXkbGetNames, ExactRequest<xkbGetNamesReq>("s 2b l"),
                                           xkbGetNamesReplySwap};
inline constexpr RequestRow xkbSetNamesRow{X_kbSetNames, ProcXkbSetNames,
                                           VariableRequest<xkbSetNamesReq>("2s l 4b l 6b s"), NoReply};
