// XKEYBOARD's set-up and dispatch: the request table, the version
// handshake that makes a client XKB-aware, the per-client flags, the
// debugging switches and the selection of events.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

// ---- Wire records ------------------------------------------------------------------------

struct xkbUseExtensionReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t wantedMajor;
  uint16_t wantedMinor;
};
static_assert(sizeof(xkbUseExtensionReq) == 8);

struct xkbUseExtensionReply {
  uint8_t type;
  uint8_t supported;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t serverMajor;
  uint16_t serverMinor;
  uint8_t pad[20];
};
static_assert(sizeof(xkbUseExtensionReply) == 32);

// Followed by the detail list: for each kind in affectWhich but neither in
// clear nor in selectAll (MapNotify aside), an affect mask and a value
// mask of the kind's width; two 1-byte masks take 4 bytes.
struct xkbSelectEventsReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t affectWhich;
  uint16_t clear;
  uint16_t selectAll;
  uint16_t affectMap;
  uint16_t map;
};
static_assert(sizeof(xkbSelectEventsReq) == 16);

struct xkbPerClientFlagsReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t pad;
  uint32_t change;
  uint32_t value;
  uint32_t ctrlsToChange;
  uint32_t autoCtrls;
  uint32_t autoCtrlValues;
};
static_assert(sizeof(xkbPerClientFlagsReq) == 28);

struct xkbPerClientFlagsReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t supported;
  uint32_t value;
  uint32_t autoCtrls;
  uint32_t autoCtrlValues;
  uint8_t pad[8];
};
static_assert(sizeof(xkbPerClientFlagsReply) == 32);

// Followed by the message, msgLength bytes padded to 4.
struct xkbSetDebuggingFlagsReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t msgLength;
  uint16_t pad;
  uint32_t affectFlags;
  uint32_t flags;
  uint32_t affectCtrls;
  uint32_t ctrls;
};
static_assert(sizeof(xkbSetDebuggingFlagsReq) == 24);

struct xkbSetDebuggingFlagsReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t currentFlags;
  uint32_t currentCtrls;
  uint32_t supportedFlags;
  uint32_t supportedCtrls;
  uint8_t pad[8];
};
static_assert(sizeof(xkbSetDebuggingFlagsReply) == 32);

// ---- Handlers ----------------------------------------------------------------------------

int ProcXkbUseExtension(ClientPtr client);
int ProcXkbSelectEvents(ClientPtr client);
int ProcXkbPerClientFlags(ClientPtr client);
int ProcXkbSetDebuggingFlags(ClientPtr client);

// Swaps the detail list of a SelectEvents request from a client of the
// other byte order, after its fixed part: Success, or BadValue for a kind
// that has no entry (error value 1 << 24 | the kind's bit) or BadLength
// for a list cut short or followed by more than 2 spare bytes.
int XkbSwapSelectEventsDetails(ClientPtr client);

// ---- Rows of the request table -----------------------------------------------------------

inline constexpr RequestRow xkbUseExtensionRow{X_kbUseExtension, ProcXkbUseExtension,
                                               ExactRequest<xkbUseExtensionReq>("2s"),
                                               ReplyLayout<xkbUseExtensionReply>("2s 20b")};
inline constexpr RequestRow xkbSelectEventsRow{
    X_kbSelectEvents, ProcXkbSelectEvents,
    MakeRequestSwap<xkbSelectEventsReq>(LengthRule::AtLeast, "6s", ListRule::None, XkbSwapSelectEventsDetails),
    NoReply};
inline constexpr RequestRow xkbPerClientFlagsRow{X_kbPerClientFlags, ProcXkbPerClientFlags,
                                                 ExactRequest<xkbPerClientFlagsReq>("s 2b 5l"),
                                                 ReplyLayout<xkbPerClientFlagsReply>("4l 8b")};
inline constexpr RequestRow xkbSetDebuggingFlagsRow{X_kbSetDebuggingFlags, ProcXkbSetDebuggingFlags,
                                                    VariableRequest<xkbSetDebuggingFlagsReq>("s 2b 4l"),
                                                    ReplyLayout<xkbSetDebuggingFlagsReply>("4l 8b")};
