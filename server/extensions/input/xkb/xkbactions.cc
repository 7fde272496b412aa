// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbactions.h"

bool XkbDisableLockActions = false;
xEvent* XkbLastRepeatEvent = nullptr;

void ProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count) {  }
void XkbProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count) {  }
void XkbHandleActions(DeviceIntPtr device, DeviceIntPtr keyboard, xEvent* event, int count) {  }
XkbKeyAction XkbGetButtonAction(DeviceIntPtr keyboard, DeviceIntPtr device, int button) { return {}; }
int SrvXkbLatchGroup(DeviceIntPtr device, int group) { return 0; }
int SrvXkbLatchModifiers(DeviceIntPtr device, unsigned mask, unsigned latches) { return 0; }
void XkbClearAllLatchesAndLocks(DeviceIntPtr device, XkbDeviceInfo* info, bool sendEvents, XkbCause* cause) {  }
