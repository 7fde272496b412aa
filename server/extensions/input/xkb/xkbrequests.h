// XKEYBOARD on the wire: the extension's error code and debugging switches,
// what every request handler shares (the device of a device specification,
// error values), and the start-up that registers the extension. Each family
// of requests has its own header (xkbstatereq.h, xkbmapreq.h, ...), which
// holds its wire records, its handlers and the rows of the request table.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/extension.h"
#include "extensions/input/xkb/xkbdevice.h"
#include "proto/xkbproto.h"
#include "proto/xproto.h"

// The Keyboard error, the extension's only error; set when it registers.
extern uint8_t XkbErrorBase;
extern uint8_t XkbKeyboardErrorCode;
// Debugging masks (SetDebuggingFlags); they keep their values across
// generations. Bit 0 of the flags reports refused version handshakes.
extern uint32_t xkbDebugFlags;
extern uint32_t xkbDebugCtrls;

// The error value of a failed XKB request: an 8-bit detail code in the
// top byte and the offending quantity in the low 24 bits.
constexpr uint32_t XkbErrorValue(unsigned detail, uint32_t quantity) {
  return (detail & 0xffu) << 24 | (quantity & 0xffffffu);
}

// Detail codes of a failed device look-up.
inline constexpr unsigned XkbErrNoDevice = 0xff;  // no device has that identifier
inline constexpr unsigned XkbErrNoClass = 0xfe;   // the device lacks the class needed

using XkbDeviceLookup = DeviceIntPtr (*)(int id, int* error);

// The device a request names, found with one of the look-ups of
// xkbdevice.h (_XkbLookupKeyboard, _XkbLookupLedDevice, ...). On failure
// returns null, leaves the error value (detail 0xff or 0xfe, the
// specification as quantity) in the client record and the Keyboard error
// code in *status.
DeviceIntPtr XkbRequestDevice(ClientPtr client, int spec, XkbDeviceLookup lookup, int* status);

// After a request's length: BadAccess unless the client is XKB-aware, then
// the device (XkbRequestDevice).
DeviceIntPtr XkbAwareRequestDevice(ClientPtr client, int spec, XkbDeviceLookup lookup, int* status);
// Writes a reply whose writer GetKbdByName also uses, so that it cannot be
// swapped by the current request's row: the reply (its fixed 32 bytes,
// type, sequence number and length from `bytes` filled here) swapped by
// its own layout, then its data, already in the client's order.
void XkbWriteSharedReply(ClientPtr client, void* reply, const ReplySwap& layout, const void* data, size_t bytes);

// A BadValue or BadMatch with its error value: returns the code.
int XkbRequestError(ClientPtr client, int code, unsigned detail, uint32_t quantity);
