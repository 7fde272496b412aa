#include "windows/screensaver.h"

int ScreenSaverTime;
int ScreenSaverInterval;
int ScreenSaverBlanking;
int ScreenSaverAllowExposures;
