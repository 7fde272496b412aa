// STUB (being replaced): frames of top-level windows on the window library.
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"

bool xprInit(ScreenPtr) { return false; }
bool xprIsX11Window(void*, int) { return false; }
void xprHideWindows(bool) {}
