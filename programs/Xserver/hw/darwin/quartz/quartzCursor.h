// The pointer in rootless mode is the platform's own: each X cursor's image
// is handed to the window library, which shows it as the system cursor.
#pragma once

#include "dix/screen.h"

// The display mode's InitCursor, SuspendScreen and ResumeScreen slots.
bool QuartzInitCursor(ScreenPtr screen);
void QuartzSuspendXCursor(ScreenPtr screen);
void QuartzResumeXCursor(ScreenPtr screen, int x, int y);
