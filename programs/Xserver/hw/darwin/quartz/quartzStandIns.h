// Procedures of the back end that arrive later: the display-mode table's
// screen suspend and resume (with the window library's binding), the
// window-manager extension's events, the root window's clip, the re-reading
// of the displays, the video-mode gamma and the screen-size restore. Until
// each arrives, the one here records its call and does nothing else, so that
// the event ring's tests can see what each application event asks for. The
// real procedure takes the name (or, for the table's slots, the caller is
// changed to go through the table) and its stand-in here is deleted.
#pragma once

#include <string>
#include <vector>

struct ScreenRecord;

// Window-manager extension events: types, selection masks and the kinds of
// an activation change.
enum : int {
  AppleWMControllerNotify = 0,
  AppleWMActivationNotify = 1,
  AppleWMPasteboardNotify = 2,
};
enum : unsigned {
  AppleWMControllerNotifyMask = 1,
  AppleWMActivationNotifyMask = 2,
  AppleWMPasteboardNotifyMask = 4,
};
enum : int { AppleWMIsActive = 0, AppleWMIsInactive = 1 };

// Sends an event of the window-manager extension to the clients selecting
// any bit of mask.
void AppleWMSendEvent(int type, unsigned mask, int kind, int argument);
// The display-mode table's SuspendScreen and ResumeScreen slots: the
// server hidden, and shown again with the pointer at (x, y).
void QuartzSuspendScreen(ScreenRecord* screen);
void QuartzResumeScreen(ScreenRecord* screen, int x, int y);
// Gives the root window its whole screen as clip, or none.
void xf86SetRootClip(ScreenRecord* screen, bool enable);
// Re-reads the displays after a configuration change.
void QuartzUpdateScreens();
// The video-mode back end's gamma: the custom gamma on or off, or dropped.
void VidModeSetActive(ScreenRecord* screen, bool active);
void VidModeReset(ScreenRecord* screen);
// Applies again the screen size chosen through the screen-size extension.
void QuartzRestoreRandRSize();

// The calls made so far, one line each ("xf86SetRootClip(0, 1)"), oldest
// first; taking them empties the record.
std::vector<std::string> QuartzTakeStandInCalls();
