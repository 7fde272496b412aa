// XKB device information requests: the XKB actions of a device's buttons
// and the names, maps and state of the LEDs of each of its keyboard and LED
// feedbacks.
#pragma once

#include <cstdint>

#include "extensions/input/xkb/xkbgeomreq.h"

struct XkbLedInfo;

struct xkbGetDeviceInfoReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t wanted;
  uint8_t allBtns;
  uint8_t firstBtn;
  uint8_t nBtns;
  uint8_t pad;
  uint16_t ledClass;
  uint16_t ledID;
};
static_assert(sizeof(xkbGetDeviceInfoReq) == 16);

struct xkbGetDeviceInfoReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t present;
  uint16_t supported;
  uint16_t unsupported;
  uint16_t nDeviceLedFBs;
  uint8_t firstBtnWanted;
  uint8_t nBtnsWanted;
  uint8_t firstBtnRtrn;
  uint8_t nBtnsRtrn;
  uint8_t totalBtns;
  uint8_t hasOwnState;
  uint16_t dfltKbdFB;
  uint16_t dfltLedFB;
  uint16_t pad;
  uint32_t devType;
};
static_assert(sizeof(xkbGetDeviceInfoReply) == 32);

struct xkbSetDeviceInfoReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t firstBtn;
  uint8_t nBtns;
  uint16_t change;
  uint16_t nDeviceLedFBs;
};
static_assert(sizeof(xkbSetDeviceInfoReq) == 12);

// The features this server lacks: XKB on extension keyboards.
inline constexpr uint16_t XkbXIUnsupported = 0x01;

int ProcXkbGetDeviceInfo(ClientPtr client);
int ProcXkbSetDeviceInfo(ClientPtr client);

// Recomputes the record's names-present and maps-present masks from its
// names and maps; the bytes its names and maps take on the wire.
int ComputeDeviceLedInfoSize(XkbLedInfo* sli, unsigned wanted);
// Writes one LED description and its names and maps; the bytes written.
int SendDeviceLedInfo(XkbLedInfo* sli, XkbWireWriter& out);

// Rows of the request table.
inline constexpr RequestRow xkbGetDeviceInfoRow{
    X_kbGetDeviceInfo, ProcXkbGetDeviceInfo, ExactRequest<xkbGetDeviceInfoReq>("2s 4b 2s"),
    ReplyLayout<xkbGetDeviceInfoReply>("4s 6b 2s 2b l")};
inline constexpr RequestRow xkbSetDeviceInfoRow{X_kbSetDeviceInfo, ProcXkbSetDeviceInfo,
                                                VariableRequest<xkbSetDeviceInfoReq>("s 2b 2s"), NoReply};
