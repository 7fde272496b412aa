// STUB (being replaced): the rootless layer's window operations.
#include "rootless/rootlessCommon.h"

void RootlessReorderWindow(WindowPtr) {}
void RootlessRepositionWindow(WindowPtr) {}
void RootlessRepositionWindows(ScreenPtr) {}
