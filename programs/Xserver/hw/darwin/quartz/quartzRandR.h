// Screen sizes for RANDR from the main display's modes: besides the X
// screen's own size, every hardware mode of the main display. Choosing one
// puts the display into that mode in full-screen mode (captured, switched on
// the main thread while the X server thread waits); choosing the screen's
// own size again leaves full-screen mode.
#pragma once

#include <cstdint>

struct ScreenRecord;

// Sets the screen up for RANDR; false (with a message) when it cannot.
bool xprRandRInit(ScreenRecord* screen);
// Leaves full-screen mode: the first registered size (the screen's own)
// applied again.
void QuartzRestoreRandRSize();

// ---- The application's full-screen mode (main thread) ---------------------------------
// The main display captured and switched into a display mode, and back to
// the mode it had with the capture released. The X server thread has the
// main thread make the switch (QuartzPerformOnMainThread).
void QuartzSwitchToFullScreenMode(int modeId);
void QuartzSwitchToNonFullScreenMode();
bool QuartzIsInFullScreenMode();

// ---- Frame levels while the main display is captured ---------------------------------
// Frames are raised to the capture shield's level so that they stay visible;
// the level each is to get back is recorded, and given back when full-screen
// mode ends (for a frame locked for drawing then, when it is unlocked).
using RandRFrameId = uint32_t;
// The shield's level, while the main display is captured.
bool xprRandRGetWindowLevel(int32_t* level);
// The frame was given a level (the base level: its normal one).
void xprRandRNoteAdjustedWindow(RandRFrameId id, int level);
// The frame is locked for drawing, and unlocked again.
void xprRandRSuspendWindowConfigures(RandRFrameId id);
void xprRandRResumeWindowConfigures(RandRFrameId id);
void xprRandRWindowDestroyed(RandRFrameId id);
