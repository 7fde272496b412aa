// X Input: device information and control. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXGetExtensionVersion(ClientPtr) { return BadImplementation; }
int ProcXListInputDevices(ClientPtr) { return BadImplementation; }
int ProcXOpenDevice(ClientPtr) { return BadImplementation; }
int ProcXCloseDevice(ClientPtr) { return BadImplementation; }
int ProcXSetDeviceMode(ClientPtr) { return BadImplementation; }
int ProcXGetDeviceMotionEvents(ClientPtr) { return BadImplementation; }
int ProcXQueryDeviceState(ClientPtr) { return BadImplementation; }
int ProcXSetDeviceValuators(ClientPtr) { return BadImplementation; }
int ProcXGetDeviceControl(ClientPtr) { return BadImplementation; }
int ProcXChangeDeviceControl(ClientPtr) { return BadImplementation; }

// The tail is left as it came until the handler is built.
int SProcXChangeDeviceControlTail(ClientPtr) { return Success; }
