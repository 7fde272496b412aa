#include "windows/grabs.h"

#include "core/resource.h"

int DeletePassiveGrab(void*, XID) { return Success; }

// No device can be grabbed before the devices exist.
void ReleaseActiveGrabs(ClientPtr) {}
