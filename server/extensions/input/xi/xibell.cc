// X Input: the device bell. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXDeviceBell(ClientPtr) { return BadImplementation; }
