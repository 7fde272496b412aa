// The display back end: its screens and core devices. The hooks the core
// calls in it are declared in dix/hooks.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "dix/hooks.h"
#include "dix/wrap.h"
#include "dix/screen.h"

// Displays found (one X screen each), and the screen private slot that holds
// each screen's description of its display.
extern int darwinScreensFound;
extern int darwinScreenIndex;

// What a display offers, as the display mode's AddScreen describes it.
struct DarwinFramebufferDesc {
  void* framebuffer;  // null when windows draw into frames of their own
  int x, y;           // the display's top-left corner, global coordinates
  int width, height;
  int pitch;  // bytes per row
  int colorClass;
  int bitsPerPixel;
  int depth;
  int bitsPerComponent;
  Wrap<CloseScreenProcPtr> CloseScreen;
};
DarwinFramebufferDesc* DarwinScreenDesc(ScreenPtr screen);

// The global coordinate of the X origin: the top-left corner of the screen
// furthest left (then highest), set by DarwinAdjustScreenOrigins.
extern int darwinMainScreenX;
extern int darwinMainScreenY;
// Makes the leftmost (then highest) screen's corner X's (0, 0) and places
// every other screen's origin relative to it.
void DarwinAdjustScreenOrigins(ScreenInfo* info);

// The fixed palette of a StaticColor depth-8 screen: index 0 white, 255
// black.
struct DarwinColorItem {
  uint32_t pixel;
  uint16_t red, green, blue;
  uint8_t flags, pad;
};
extern const std::array<DarwinColorItem, 256> darwinClut8;

// Gives the root window its whole screen as clip (enable), or none.
void xf86SetRootClip(ScreenPtr screen, bool enable);

// The screen held in memory for tests ("-headless"): a display mode of its
// own whose screen is an ordinary readable framebuffer on the heap.
struct QuartzModeProcsRec;
extern QuartzModeProcsRec darwinHeadlessModeProcs;

// Whether pointer-control requests change the system mouse acceleration (a
// preference the panel changes while the server runs: atomic).
extern std::atomic<int> darwinMouseAccelChange;

// The process's environment, kept by DarwinHandleGUI with the arguments.
extern char** envpGlobal;

// DarwinHandleGUI's first call (the process's main thread, before any other
// thread): the command line taken (the event ring's wake-up pipe, the
// arguments kept for the server thread, the display mode and the start-up
// options), then the application run on this thread for good, unless the
// screen is held in memory. Every later call (the server's main on the X
// server thread) reads the preferences into the server's globals.
void DarwinTakeCommandLine(int argc, char** argv, char** envp);
// For a test that starts the X server thread itself after taking the
// command line: every call of DarwinHandleGUI is then a later one.
void DarwinGUIHandledElsewhere();

struct DeviceIntRec;
// The two core devices, made by InitInput in every generation.
extern DeviceIntRec* darwinPointer;
extern DeviceIntRec* darwinKeyboard;
// The device procedures of the keyboard and the mouse.
int DarwinKeybdProc(DeviceIntRec* device, int what);
int DarwinMouseProc(DeviceIntRec* device, int what);
