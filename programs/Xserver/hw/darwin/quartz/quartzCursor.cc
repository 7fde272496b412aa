// STUB (being replaced): the platform cursor.
#include "programs/Xserver/hw/darwin/quartz/quartzCursor.h"

bool QuartzInitCursor(ScreenPtr) { return false; }
void QuartzSuspendXCursor(ScreenPtr) {}
void QuartzResumeXCursor(ScreenPtr, int, int) {}
