// Procedures of the back end that arrive later: the screen-size
// extension's screen set-up and restore, and the video-mode gamma. Until
// each arrives, the one here records its call (those the event ring's tests
// look for) or does the least it can, and nothing else. The real procedure takes the name and its stand-in here is
// deleted.
#pragma once

#include <string>
#include <vector>

struct ScreenRecord;

// The video-mode back end's gamma: the custom gamma on or off, or dropped.
void VidModeSetActive(ScreenRecord* screen, bool active);
void VidModeReset(ScreenRecord* screen);
// Applies again the screen size chosen through the screen-size extension.
void QuartzRestoreRandRSize();
// The screen-size extension's set-up of a screen (true: nothing to fail).
bool xprRandRInit(ScreenRecord* screen);

// Adds a call to the record, for a test's own stand-in of a display-mode
// slot, so that its calls are seen in order with the others.
void QuartzRecordStandInCall(std::string call);

// The calls made so far, one line each ("xf86SetRootClip(0, 1)"), oldest
// first; taking them empties the record.
std::vector<std::string> QuartzTakeStandInCalls();
