// The screen saver's current settings; each generation starts from the
// command line's defaults (windows/settings.h).
#pragma once

extern int ScreenSaverTime;      // ms of idle time before the saver starts; 0 never
extern int ScreenSaverInterval;  // ms between saver changes
extern int ScreenSaverBlanking;  // 0 don't prefer, 1 prefer blanking
extern int ScreenSaverAllowExposures;
