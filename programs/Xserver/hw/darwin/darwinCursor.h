// The back end's cursor: the pointer layer on each screen, with the back
// end's own procedures for leaving and entering screens, warping and
// posting motion, and the software cursor drawn into the screen's pixels.
#pragma once

struct ScreenRecord;

// Installs the software cursor and the pointer layer on the screen; false
// without memory.
bool DarwinInitCursor(ScreenRecord* screen);
