// STUB (being replaced): the display mode's table and glue.
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

QuartzModeProcsRec* quartzProcs = nullptr;
const char* quartzOpenGLBundle = nullptr;
int quartzRootless = -1;
int quartzStartClients = 1;
int quartzHeadless = 0;
int aquaMenuBarHeight = 0;
int noPseudoramiXExtension = 1;

void DarwinModeInitOutput(int, char**) {}
bool DarwinModeAddScreen(int, ScreenPtr) { return false; }
bool DarwinModeSetupScreen(int, ScreenPtr) { return false; }
void DarwinModeGiveUp() {}
