// The back end's cursor: the pointer layer on each screen, with the back
// end's own procedures for leaving and entering screens, warping and
// posting motion. No cursor image is drawn yet: the sprite draws nothing.
#pragma once

struct ScreenRecord;

// Installs the pointer layer on the screen; false without memory.
bool DarwinInitCursor(ScreenRecord* screen);
