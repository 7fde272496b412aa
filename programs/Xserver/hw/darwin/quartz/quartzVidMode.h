// The video-mode back end: the server never changes display modes this way
// (the screen-size extension does), so each screen has one fixed mode, its
// own size at the main display's refresh rate, and every other mode is
// refused; gamma is real. A client's gamma, as three exponents or as three
// ramps, goes to the main display's transfer tables and is taken away
// whenever the server is hidden or leaves full screen.
#pragma once

#include "extensions/vidmode/vidmodeproc.h"

struct ScreenRecord;

// The custom gamma on (applied again) or off (the system's colour settings
// back); one switch for all screens.
void VidModeSetActive(ScreenRecord* screen, bool active);
// Drops the screen's custom gamma and reads the display's own again.
void VidModeReset(ScreenRecord* screen);
