// X Input: making a device the core keyboard or pointer. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXChangeKeyboardDevice(ClientPtr) { return BadImplementation; }
int ProcXChangePointerDevice(ClientPtr) { return BadImplementation; }
