// The input focus.
#pragma once

#include "dix/client.h"

// GetInputFocus: the focus is PointerRoot until devices and focus changes
// exist.
int ProcGetInputFocus(ClientPtr client);
