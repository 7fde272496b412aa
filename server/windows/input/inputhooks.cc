// The motion-hint window, which event delivery and the pointer share (see
// inputhooks.h), and the keyboard extension's hooks (xkbhooks.h). The grab
// entry points live with the grabs (grabs.cc).
#include "windows/input/inputhooks.h"

#include "dix/hooks.h"
#include "windows/input/xkbhooks.h"
#include "windows/tree/window.h"

const XkbDeviceHooks* xkbDeviceHooks;

namespace {
WindowPtr motionHintWindow;
}  // namespace

WindowPtr MotionHintWindow() { return motionHintWindow; }

void SetMotionHintWindow(WindowPtr window) { motionHintWindow = window; }

void SetXkbDeviceHooks(const XkbDeviceHooks* hooks) {
  xkbDeviceHooks = hooks;
  if (!hooks) XkbEventFilter = nullptr;
}

uint16_t KeyboardGrabModifiers(DeviceIntPtr keyboard) {
  if (!keyboard || !keyboard->key) return 0;
  return xkbDeviceHooks ? xkbDeviceHooks->grabMods(keyboard) : keyboard->key->state;
}
