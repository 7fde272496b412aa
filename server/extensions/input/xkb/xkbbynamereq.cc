#include "extensions/input/xkb/xkbbynamereq.h"

// Not built yet.
int ProcXkbListComponents(ClientPtr) { return BadImplementation; }
int ProcXkbGetKbdByName(ClientPtr) { return BadImplementation; }
