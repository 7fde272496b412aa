// Screen sizes for RANDR from the main display's modes: besides the X
// screen's own size, every hardware mode of the main display. Choosing one
// puts the display into that mode in full-screen mode (captured, switched on
// the main thread while the X server thread waits); choosing the screen's
// own size again leaves full-screen mode.
#pragma once

struct ScreenRecord;

// Sets the screen up for RANDR; false (with a message) when it cannot.
bool xprRandRInit(ScreenRecord* screen);
// Leaves full-screen mode: the first registered size (the screen's own)
// applied again.
void QuartzRestoreRandRSize();
