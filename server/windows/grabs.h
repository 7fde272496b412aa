// Active grabs of the input devices.
//
// Nothing can be grabbed yet: the grab requests arrive later. The grab
// record is here so that devices can hold their active grab.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"

struct DeviceIntRec;
struct CursorRec;

// A key code, button or modifier set with an optional exclusion mask (eight
// 32-bit words: a set bit means that value is still covered by a wildcard).
struct DetailRec {
  uint16_t exact;
  Mask* pMask;
};

// One grab: a passive grab on a window, or a device's copy of its active
// grab.
struct GrabRec {
  GrabRec* next;
  XID resource;
  DeviceIntRec* device;
  WindowPtr window;
  unsigned ownerEvents : 1;
  unsigned keyboardMode : 1;
  unsigned pointerMode : 1;
  unsigned coreGrab : 1;
  unsigned coreMods : 1;
  uint8_t type;
  DetailRec modifiersDetail;
  DeviceIntRec* modifierDevice;
  DetailRec detail;
  WindowPtr confineTo;
  CursorRec* cursor;
  Mask eventMask;
};
using GrabPtr = GrabRec*;

// Ends every active grab that belongs to the client (it is closing).
void ReleaseActiveGrabs(ClientPtr client);
