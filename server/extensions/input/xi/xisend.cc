// X Input: sending extension events. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXSendExtensionEvent(ClientPtr) { return BadImplementation; }

// The tail is left as it came until the handler is built.
int SProcXSendExtensionEventTail(ClientPtr) { return Success; }
