#include "extensions/input/xkb/xkbmapreq.h"

// Not built yet.
int ProcXkbGetMap(ClientPtr) { return BadImplementation; }
int ProcXkbSetMap(ClientPtr) { return BadImplementation; }
int XkbComputeGetMapReplySize(XkbKeymap*, xkbGetMapReply*) { return Success; }
int XkbSendMap(ClientPtr, XkbKeymap*, xkbGetMapReply*) { return BadImplementation; }
