// AccessX: slow keys, bounce keys, sticky keys, software auto-repeat, mouse
// keys acceleration, the key sequences that switch them and the timeout
// that switches controls off; and the core pointer's event procedure while
// XKB is enabled.
#pragma once

#include "extensions/input/xkb/xkbdevice.h"
#include "proto/xproto.h"

void AccessXInit(DeviceIntPtr keyboard);
void AccessXComputeCurveFactor(XkbDeviceInfo* info, const XkbControls* ctrls);
// Each returns whether the event was held back.
bool AccessXFilterPressEvent(xEvent* event, DeviceIntPtr keyboard, int count);
bool AccessXFilterReleaseEvent(xEvent* event, DeviceIntPtr keyboard, int count);
void AccessXCancelRepeatKey(XkbDeviceInfo* info, KeyCode key);
// The core pointer's event procedure while XKB is enabled.
void ProcessPointerEvent(xEvent* event, DeviceIntPtr pointer, int count);
