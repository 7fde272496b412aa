// XKB's part of the road of a key press: key behaviours, then the key's
// action for the current group and level, offered to the active filters,
// which change the state, move or click the pointer, switch controls or
// send messages; then delivery and the new state published.
#pragma once

#include "extensions/input/xkb/xkbdevice.h"
#include "proto/xproto.h"

// Lock and latch actions act as set actions (the debugging request's flag).
extern bool XkbDisableLockActions;
// The event being delivered as an auto-repeat fix-up, or null.
extern xEvent* XkbLastRepeatEvent;

// The keyboard's event procedure while XKB is enabled.
void ProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count);
void XkbProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count);
void XkbHandleActions(DeviceIntPtr device, DeviceIntPtr keyboard, xEvent* event, int count);
XkbKeyAction XkbGetButtonAction(DeviceIntPtr keyboard, DeviceIntPtr device, int button);
int SrvXkbLatchGroup(DeviceIntPtr device, int group);
int SrvXkbLatchModifiers(DeviceIntPtr device, unsigned mask, unsigned latches);
void XkbClearAllLatchesAndLocks(DeviceIntPtr device, XkbDeviceInfo* info, bool sendEvents, XkbCause* cause);
