#include "extensions/input/xkb/xkbdevinforeq.h"

// Not built yet.
int ProcXkbGetDeviceInfo(ClientPtr) { return BadImplementation; }
int ProcXkbSetDeviceInfo(ClientPtr) { return BadImplementation; }
