// What XKB leaves to the back end: AccessX beeps, software auto-repeat, the
// keyboard's own control and LED procedures, faked pointer buttons and
// motion for mouse keys, and terminating the server.
#pragma once

#include "extensions/input/xkb/xkbdevice.h"

struct XkbLedInfo;

// Beep kinds.
enum : int {
  XkbFeatureOnBeep = 1,
  XkbFeatureOffBeep = 2,
  XkbFeatureChangeBeep = 3,
  XkbSlowWarnBeep = 4,
  XkbSlowPressBeep = 5,
  XkbSlowAcceptBeep = 6,
  XkbSlowRejectBeep = 7,
  XkbSlowReleaseBeep = 8,
  XkbStickyLatchBeep = 9,
  XkbStickyLockBeep = 10,
  XkbStickyUnlockBeep = 11,
  XkbLedOnBeep = 12,
  XkbLedOffBeep = 13,
  XkbLedChangeBeep = 14,
  XkbBounceRejectBeep = 15,
};

// Starts the beep sequence of that kind on the keyboard's beep timer (a
// new sequence replaces a running one); every beep of it sounds.
bool XkbDDXAccessXBeep(DeviceIntPtr device, unsigned type, unsigned which);
bool XkbDDXUsesSoftRepeat(DeviceIntPtr device);
void XkbDDXKeybdCtrlProc(DeviceIntPtr device, KeybdCtrl* ctrl);
bool XkbDDXChangeControls(DeviceIntPtr device, const XkbControls* oldCtrls, const XkbControls* newCtrls);
void XkbDDXUpdateIndicators(DeviceIntPtr device, uint32_t leds);
void XkbDDXUpdateDeviceIndicators(DeviceIntPtr device, XkbLedInfo* sli, uint32_t leds);
void XkbDDXFakePointerButton(int eventType, int button);
void XkbDDXFakePointerMotion(unsigned flags, int x, int y);
void XkbDDXFakeDeviceButton(DeviceIntPtr device, bool press, int button);
// The X Input extension's codes of device button and valuator events, which
// it sets when it registers; while they are 0 no device button is faked.
struct XkbDeviceEventCodes {
  uint8_t buttonPress;
  uint8_t buttonRelease;
  uint8_t valuator;
};
extern XkbDeviceEventCodes XkbDDXDeviceEvents;
// Asks the dispatcher to end the server; 0: the key event is not delivered.
int XkbDDXTerminateServer(DeviceIntPtr device, KeyCode key, const XkbKeyAction* action);
bool XkbDDXInitDevice(DeviceIntPtr device);
bool XkbDDXSwitchScreen(DeviceIntPtr device, KeyCode key, const XkbKeyAction* action);
void XkbDDXKeyClick(DeviceIntPtr device, int keycode, bool synthetic);
int XkbDDXPrivate(DeviceIntPtr device, KeyCode key, const XkbKeyAction* action);
