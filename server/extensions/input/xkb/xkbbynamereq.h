// XKB keymap by name and component listing: GetKbdByName and
// ListComponents. Both may run the keymap compiler; the requesting client
// sleeps meanwhile and the server goes on serving the others.
#pragma once

#include <cstdint>

#include "extensions/input/xkb/xkbrequests.h"

struct xkbListComponentsReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t maxNames;
};
static_assert(sizeof(xkbListComponentsReq) == 8);

struct xkbListComponentsReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nKeymaps;
  uint16_t nKeycodes;
  uint16_t nTypes;
  uint16_t nCompatMaps;
  uint16_t nSymbols;
  uint16_t nGeometries;
  uint16_t extra;
  uint8_t pad[10];
};
static_assert(sizeof(xkbListComponentsReply) == 32);

struct xkbGetKbdByNameReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t need;
  uint16_t want;
  uint8_t load;
  uint8_t pad;
};
static_assert(sizeof(xkbGetKbdByNameReq) == 12);

struct xkbGetKbdByNameReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t minKeyCode;
  uint8_t maxKeyCode;
  uint8_t loaded;
  uint8_t newKeyboard;
  uint16_t found;
  uint16_t reported;
  uint8_t pad[16];
};
static_assert(sizeof(xkbGetKbdByNameReply) == 32);

// GetKbdByName's component bits.
enum : unsigned {
  XkbGBN_TypesMask = 0x01,
  XkbGBN_CompatMapMask = 0x02,
  XkbGBN_ClientSymbolsMask = 0x04,
  XkbGBN_ServerSymbolsMask = 0x08,
  XkbGBN_IndicatorMapMask = 0x10,
  XkbGBN_KeyNamesMask = 0x20,
  XkbGBN_GeometryMask = 0x40,
  XkbGBN_OtherNamesMask = 0x80,
  XkbGBN_AllComponentsMask = 0xff,
};

int ProcXkbListComponents(ClientPtr client);
int ProcXkbGetKbdByName(ClientPtr client);

// Reads one counted component name at *pos (a length byte and the bytes,
// not past end), keeping only the characters legal in names (with
// expressions: also '%', '+' and '|'). Returns a new string (Xfree it) or
// null when nothing legal is left; *pos moves past the name (or to end
// when it runs past it, which *truncated reports). BadAlloc in *status
// when the copy cannot be made.
char* GetComponentSpec(const uint8_t** pos, const uint8_t* end, bool expressions, bool* truncated, int* status);

// Rows of the request table.
inline constexpr RequestRow xkbListComponentsRow{X_kbListComponents, ProcXkbListComponents,
                                                 VariableRequest<xkbListComponentsReq>("2s"),
                                                 ReplyLayout<xkbListComponentsReply>("7s 10b")};
inline constexpr RequestRow xkbGetKbdByNameRow{X_kbGetKbdByName, ProcXkbGetKbdByName,
                                               VariableRequest<xkbGetKbdByNameReq>("3s 2b"),
                                               ReplyLayout<xkbGetKbdByNameReply>("4b 2s 16b")};
