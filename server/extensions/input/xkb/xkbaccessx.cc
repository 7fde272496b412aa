// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbaccessx.h"

void AccessXInit(DeviceIntPtr keyboard) {  }
void AccessXComputeCurveFactor(XkbDeviceInfo* info, const XkbControls* ctrls) {  }
bool AccessXFilterPressEvent(xEvent* event, DeviceIntPtr keyboard, int count) { return false; }
bool AccessXFilterReleaseEvent(xEvent* event, DeviceIntPtr keyboard, int count) { return false; }
void AccessXCancelRepeatKey(XkbDeviceInfo* info, KeyCode key) {  }
void ProcessPointerEvent(xEvent* event, DeviceIntPtr pointer, int count) {  }
