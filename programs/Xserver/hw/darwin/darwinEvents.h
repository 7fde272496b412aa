// The back end's input: its event ring and the processing of the events in
// it. Any thread posts 32-byte events into the ring (DarwinEQEnqueue); the
// server core calls ProcessInputEvents whenever the input check
// (dix/dispatch.h) shows pending events, and that hands them to the core
// devices.
#pragma once

#include <cstdint>

struct xEvent;
struct ScreenRecord;
struct DeviceIntRec;

// Entries of the ring; it holds one fewer (a full ring drops new events).
inline constexpr int DARWIN_EVENT_RING = 256;

// The back end's own event types, carried in the ring beside the core input
// events (2 KeyPress to 6 MotionNotify). Arguments are 32-bit words from
// byte 12 on.
enum : uint8_t {
  AppEventModifiers = 36,       // 1: the platform's modifier flags
  AppEventButtons = 37,         // 1: changed buttons, 2: pressed buttons
  AppEventScroll = 38,          // 1: scroll amount, positive up
  AppEventShow = 39,
  AppEventHide = 40,
  AppEventRootClip = 41,
  AppEventQuit = 42,
  AppEventReadPasteboard = 43,
  AppEventWritePasteboard = 44,
  AppEventWindowCommand = 45,
  AppEventPasteboardCommand = 46,
  AppEventDisplaysChanged = 47,
  AppEventFrameState = 48,
  AppEventFrameMoved = 49,
  AppEventRestoreRandR = 50,
  AppEventGammaReset = 51,
  AppEventGammaOn = 52,
  AppEventGammaOff = 53,
  // Posted by the back end itself, outside the application's range: 1 hide
  // (non-zero) or show every frame.
  AppEventHideWindows = 60,
  // 1 a surface id, 2 non-zero when the library destroyed it.
  AppEventSurfaceNotify = 61,
};

// Empties the event ring, remembers the two core devices and makes the
// ring's head and tail the server's input check, so that the request loop
// processes input only when the ring holds events. Runs at every
// generation, from InitInput.
bool DarwinEQInit(DeviceIntRec* keyboard, DeviceIntRec* pointer);

// Posts one event from any thread (posts are serialised among producers).
// Events in global coordinates; a full ring drops the event. Wakes the
// server thread through its wake-up pipe. Never waits for the server thread:
// a full ring or a full pipe are passed over.
void DarwinEQEnqueue(const xEvent* event);

// Posts one of the back end's own events with up to four int arguments.
void QuartzMessageServerThread(int type, int argc, ...);

// Events a full ring has dropped since the process started. The server
// thread logs each new count once ("Event ring full: dropped N events.").
unsigned DarwinEQDroppedEvents();


// The pointer layer's procedures: a motion event straight to the pointer's
// processing, and the screen that later events belong to.
void DarwinEQPointerPost(xEvent* event);
void DarwinEQSwitchScreen(ScreenRecord* screen, bool fromDIX);

// The server is shown (events 39 and 40); 1 at start.
extern int quartzServerVisible;

// The wake-up pipe (both ends non-blocking); -1 until made.
extern int darwinEventReadFD;
extern int darwinEventWriteFD;
// Makes the wake-up pipe once per process; false when it cannot be made.
bool DarwinCreateWakeupPipe();

// Scroll amount per wheel click.
extern int darwinScrollThreshold;
