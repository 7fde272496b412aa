// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbddx.h"

bool XkbDDXAccessXBeep(DeviceIntPtr device, unsigned type, unsigned which) { return false; }
bool XkbDDXUsesSoftRepeat(DeviceIntPtr device) { return false; }
void XkbDDXKeybdCtrlProc(DeviceIntPtr device, KeybdCtrl* ctrl) {  }
bool XkbDDXChangeControls(DeviceIntPtr device, const XkbControls* oldCtrls, const XkbControls* newCtrls) { return false; }
void XkbDDXUpdateIndicators(DeviceIntPtr device, uint32_t leds) {  }
void XkbDDXUpdateDeviceIndicators(DeviceIntPtr device, XkbLedInfo* sli, uint32_t leds) {  }
void XkbDDXFakePointerButton(int eventType, int button) {  }
void XkbDDXFakePointerMotion(unsigned flags, int x, int y) {  }
void XkbDDXFakeDeviceButton(DeviceIntPtr device, bool press, int button) {  }
int XkbDDXTerminateServer(DeviceIntPtr device, KeyCode key, const XkbKeyAction* action) { return 0; }
bool XkbDDXInitDevice(DeviceIntPtr device) { return false; }
bool XkbDDXSwitchScreen(DeviceIntPtr device, KeyCode key, const XkbKeyAction* action) { return false; }
void XkbDDXKeyClick(DeviceIntPtr device, int keycode, bool synthetic) {  }
int XkbDDXPrivate(DeviceIntPtr device, KeyCode key, const XkbKeyAction* action) { return 0; }
