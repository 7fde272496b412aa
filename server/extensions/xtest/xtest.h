// XTEST (version 2.2): synthetic keyboard and pointer input as if it came
// from the core devices, delayed by the client's own delay when it asks;
// comparison of a window's cursor; imperviousness to server grabs.
#pragma once

#include "dix/client.h"

// Per generation, from InitExtensions.
void XTestExtensionInit();
