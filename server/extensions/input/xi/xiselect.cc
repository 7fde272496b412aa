// X Input: event selection and do-not-propagate lists. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXSelectExtensionEvent(ClientPtr) { return BadImplementation; }
int ProcXGetSelectedExtensionEvents(ClientPtr) { return BadImplementation; }
int ProcXChangeDeviceDontPropagateList(ClientPtr) { return BadImplementation; }
int ProcXGetDeviceDontPropagateList(ClientPtr) { return BadImplementation; }
