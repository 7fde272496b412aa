// Active grabs of the input devices.
#pragma once

#include "dix/client.h"

// Ends every active grab that belongs to the client (it is closing).
void ReleaseActiveGrabs(ClientPtr client);
