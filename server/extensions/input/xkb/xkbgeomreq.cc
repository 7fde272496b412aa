#include "extensions/input/xkb/xkbgeomreq.h"

// Not built yet.
int ProcXkbGetGeometry(ClientPtr) { return BadImplementation; }
int ProcXkbSetGeometry(ClientPtr) { return BadImplementation; }
int XkbComputeGetGeometryReplySize(XkbKeymapGeometry*, xkbGetGeometryReply*, XkbAtom) { return Success; }
int XkbSendGeometry(ClientPtr, XkbKeymapGeometry*, xkbGetGeometryReply*, bool) { return BadImplementation; }
