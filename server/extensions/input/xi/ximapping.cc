// X Input: key, modifier and button mappings of devices. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXGetDeviceKeyMapping(ClientPtr) { return BadImplementation; }
int ProcXChangeDeviceKeyMapping(ClientPtr) { return BadImplementation; }
int ProcXGetDeviceModifierMapping(ClientPtr) { return BadImplementation; }
int ProcXSetDeviceModifierMapping(ClientPtr) { return BadImplementation; }
int ProcXGetDeviceButtonMapping(ClientPtr) { return BadImplementation; }
int ProcXSetDeviceButtonMapping(ClientPtr) { return BadImplementation; }
