// Screen sizes for RANDR from the main display's modes: besides the X
// screen's own size, every hardware mode of the main display. Choosing one
// puts the display into that mode in full-screen mode (captured, switched on
// the main thread while the X server thread waits); choosing the screen's
// own size again leaves full-screen mode.
#pragma once

#include <cstdint>

#include "platform/foundation/value.h"
#include "platform/vmac/display.h"

struct ScreenRecord;

// Sets the screen up for RANDR; false (with a message) when it cannot.
bool xprRandRInit(ScreenRecord* screen);
// Leaves full-screen mode: the first registered size (the screen's own)
// applied again.
void QuartzRestoreRandRSize();

// ---- The application's full-screen mode (main thread) ---------------------------------
// The X server thread has the main thread make the switch and waits
// (QuartzPerformOnMainThread): the shared application's
// switchToFullScreenMode: (with the chosen mode's dictionary) and
// switchToNonFullScreenMode, and its isInFullScreenMode asked, when it
// takes them (the product's application class). Otherwise the back end
// switches itself: the main display captured and switched into the mode,
// and back to the mode it had with the capture released.
//
// A display mode as a dictionary: its id under "Mode", "Width", "Height",
// "RefreshRate", "BitsPerPixel", "SamplesPerPixel", "BitsPerSample" and
// the flags "kCGDisplayModeIsSafeForHardware", "kCGDisplayModeIsStretched",
// "kCGDisplayModeIsInterlaced", "kCGDisplayModeIsTelevisionOutput".
inline constexpr const char* kDisplayModeIdKey = "Mode";
platform::Dictionary QuartzDisplayModeDictionary(const vmac::DisplayMode& mode);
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
