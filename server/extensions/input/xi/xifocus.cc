// X Input: device focus. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXGetDeviceFocus(ClientPtr) { return BadImplementation; }
int ProcXSetDeviceFocus(ClientPtr) { return BadImplementation; }
