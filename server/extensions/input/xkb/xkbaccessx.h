// AccessX: slow keys, bounce keys, sticky keys, software auto-repeat, mouse
// keys acceleration, the key sequences that switch them and the timeout
// that switches controls off; and the core pointer's event procedure while
// XKB is enabled.
#pragma once

#include "extensions/input/xkb/xkbdevice.h"
#include "proto/xkbproto.h"
#include "proto/xproto.h"

void AccessXInit(DeviceIntPtr keyboard);
void AccessXComputeCurveFactor(XkbDeviceInfo* info, const XkbControls* ctrls);
// Each returns whether the event was held back.
bool AccessXFilterPressEvent(xEvent* event, DeviceIntPtr keyboard, int count);
bool AccessXFilterReleaseEvent(xEvent* event, DeviceIntPtr keyboard, int count);
void AccessXCancelRepeatKey(XkbDeviceInfo* info, KeyCode key);
// The core pointer's event procedure while XKB is enabled.
void ProcessPointerEvent(xEvent* event, DeviceIntPtr pointer, int count);

// The key-sequence timer's states (XkbDeviceInfo::krgTimerActive).
enum : uint8_t { XkbKRGOff = 0, XkbKRGWarning = 1, XkbKRGKeySequence = 2, XkbKRGTimeout = 4 };

// What AccessX hands on outside its module: key events it lets through or
// makes up, pointer events, notifications, beeps, the software-repeat
// question and the unlatching after a button release. Each entry starts as
// the real procedure; tests replace entries to watch what AccessX does.
struct AccessXCalls {
  void (*processKeyboardEvent)(xEvent* event, DeviceIntPtr keyboard, int count);
  void (*corePointerEvent)(xEvent* event, DeviceIntPtr pointer, int count);
  void (*sendAccessXNotify)(DeviceIntPtr keyboard, xkbAccessXNotify* event);
  void (*sendStateNotify)(DeviceIntPtr keyboard, xkbStateNotify* event);
  bool (*beep)(DeviceIntPtr keyboard, unsigned type, unsigned which);
  bool (*usesSoftRepeat)(DeviceIntPtr keyboard);
  int (*latchModifiers)(DeviceIntPtr keyboard, unsigned mask, unsigned latches);
};
extern AccessXCalls AccessXCallsForTesting;
