#include "extensions/input/xkb/xkbnamesreq.h"

// Not built yet.
int ProcXkbGetNames(ClientPtr) { return BadImplementation; }
int ProcXkbSetNames(ClientPtr) { return BadImplementation; }
int XkbComputeGetNamesReplySize(XkbKeymap*, xkbGetNamesReply*) { return Success; }
int XkbSendNames(ClientPtr, XkbKeymap*, xkbGetNamesReply*) { return BadImplementation; }
