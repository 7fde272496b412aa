// STUB (being replaced): the rootless layer's screen set-up and wrappers.
#include "rootless/rootlessCommon.h"

bool RootlessInit(ScreenPtr, RootlessFrameProcs*) { return false; }
