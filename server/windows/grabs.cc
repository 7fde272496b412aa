#include "windows/grabs.h"

#include "dix/resource.h"

int DeletePassiveGrab(void*, XID) { return Success; }

// No device can be grabbed before the devices exist.
void ReleaseActiveGrabs(ClientPtr) {}
