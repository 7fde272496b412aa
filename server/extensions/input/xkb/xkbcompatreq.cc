#include "extensions/input/xkb/xkbcompatreq.h"

// Not built yet.
int ProcXkbGetCompatMap(ClientPtr) { return BadImplementation; }
int ProcXkbSetCompatMap(ClientPtr) { return BadImplementation; }
int ProcXkbGetIndicatorState(ClientPtr) { return BadImplementation; }
int ProcXkbGetIndicatorMap(ClientPtr) { return BadImplementation; }
int ProcXkbSetIndicatorMap(ClientPtr) { return BadImplementation; }
int ProcXkbGetNamedIndicator(ClientPtr) { return BadImplementation; }
int ProcXkbSetNamedIndicator(ClientPtr) { return BadImplementation; }
int XkbSendCompatMap(ClientPtr, XkbKeymapCompat*, xkbGetCompatMapReply*) { return BadImplementation; }
int XkbComputeGetIndicatorMapReplySize(XkbKeymapIndicators*, xkbGetIndicatorMapReply*) { return Success; }
int XkbSendIndicatorMap(ClientPtr, XkbKeymapIndicators*, xkbGetIndicatorMapReply*) { return BadImplementation; }
