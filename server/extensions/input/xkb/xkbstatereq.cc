#include "extensions/input/xkb/xkbstatereq.h"

// Not built yet.
int ProcXkbBell(ClientPtr) { return BadImplementation; }
int ProcXkbGetState(ClientPtr) { return BadImplementation; }
int ProcXkbLatchLockState(ClientPtr) { return BadImplementation; }
int ProcXkbGetControls(ClientPtr) { return BadImplementation; }
int ProcXkbSetControls(ClientPtr) { return BadImplementation; }
