// The screen saver: its settings, the state of each screen, switching it on,
// cycling and resetting it, the saver window and its logo, and the requests
// that set, read and force it.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"
#include "regions/region.h"
#include "proto/misc.h"

extern int ScreenSaverTime;      // ms of idle time before the saver starts; 0 never
extern int ScreenSaverInterval;  // ms between saver changes
extern int ScreenSaverBlanking;  // 0 don't prefer, 1 prefer blanking
extern int ScreenSaverAllowExposures;

// Saver states: the server-wide screenIsSaved and the first argument of
// SaveScreens (SCREEN_SAVER_FORCER is an argument only, SCREEN_SAVER_CYCLE
// internal).
inline constexpr int SCREEN_SAVER_ON = 0;
inline constexpr int SCREEN_SAVER_OFF = 1;
inline constexpr int SCREEN_SAVER_FORCER = 2;
inline constexpr int SCREEN_SAVER_CYCLE = 3;
// Modes of SaveScreens are the ForceScreenSaver request's values,
// ScreenSaverReset and ScreenSaverActive (proto/xproto.h).

// How a screen is saved.
enum SaverKind : uint8_t { SCREEN_IS_BLANKED = 0, SCREEN_ISNT_SAVED = 1, SCREEN_IS_TILED = 2, SCREEN_IS_BLACK = 3 };

// An extension's own saver: true when it handled the screen.
using ExternalScreenSaverProc = bool (*)(ScreenPtr screen, int state, bool forced);

struct ScreenSaverStuffRec {
  WindowPtr pWindow;  // the saver window, or null
  XID wid;            // its ID, made when the root is created
  uint8_t blanked;    // SaverKind
  ExternalScreenSaverProc ExternalScreenSaver;
};
extern ScreenSaverStuffRec savedScreenInfo[MAXSCREENS];
extern int screenIsSaved;

// Called for each root window as it is created: no saver window yet, a new
// ID for one, the saver off.
void InitScreenSaverRecord(int screenIndex);
// Switches the saver of every screen: state SCREEN_SAVER_ON/OFF/FORCER,
// mode ScreenSaverReset or ScreenSaverActive.
void SaveScreens(int state, int mode);
// Covers the screen with a saver window (kind SCREEN_IS_TILED or
// SCREEN_IS_BLACK); true when the window is up.
bool TileScreenSaver(int screenIndex, int kind);
// Draws the logo into the saver window with a GC's polygon fills; nothing
// is drawn while the screen's GCs have no polygon fill.
void DrawLogo(WindowPtr window);

// The logo: five convex polygons, filled in order in the foreground
// (strokes) or the window's background (cuts), in window coordinates.
struct LogoShape {
  int size;  // even, from 32 up to the screen's smaller side
  int x, y;  // top-left corner
  DDXPointRec polygons[5][4];
  bool foreground[5];
};
// Places and sizes the logo on a screen of the given size for a window
// whose inside lies at (windowX, windowY), from three random numbers (size,
// x, y). The screen's smaller side must exceed 32 pixels.
void ComputeLogo(int screenWidth, int screenHeight, int windowX, int windowY, unsigned randomSize,
                 unsigned randomX, unsigned randomY, LogoShape* logo);

// The window is being freed: when it is a screen's saver window (a client
// may destroy it like any other), that screen has none any more.
void ScreenSaverWindowGone(WindowPtr window);

// The idle timer: (re)armed from the current settings after every change of
// the settings or of the saver's state; freed at the end of a generation.
void SetScreenSaverTimer();
void FreeScreenSaverTimer();

int ProcSetScreenSaver(ClientPtr client);
int ProcGetScreenSaver(ClientPtr client);
int ProcForceScreenSaver(ClientPtr client);
