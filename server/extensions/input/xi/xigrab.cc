// X Input: active and passive device grabs. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXGrabDevice(ClientPtr) { return BadImplementation; }
int ProcXUngrabDevice(ClientPtr) { return BadImplementation; }
int ProcXGrabDeviceKey(ClientPtr) { return BadImplementation; }
int ProcXUngrabDeviceKey(ClientPtr) { return BadImplementation; }
int ProcXGrabDeviceButton(ClientPtr) { return BadImplementation; }
int ProcXUngrabDeviceButton(ClientPtr) { return BadImplementation; }
int ProcXAllowDeviceEvents(ClientPtr) { return BadImplementation; }
