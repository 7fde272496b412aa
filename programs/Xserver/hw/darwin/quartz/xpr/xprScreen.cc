// STUB (being replaced): screens from the displays.
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"

QuartzModeProcsRec xprModeProcs{};

void xprAddPseudoramiXScreens(int*, int*, int*, int*) {}
void xprUpdateScreen(ScreenPtr) {}
