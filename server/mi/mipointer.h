// The pointer layer: the one pointer position of the server, clamped to the
// current confinement and moved across screens, a 256-entry motion history,
// MotionNotify events posted through the back end's queue, and the displayed
// cursor kept in step with the position through each screen's sprite
// procedures. It fills the screen's cursor slots; the sprite (windows/
// sprite.h) reaches the display only through them.
#pragma once

#include <cstdint>

#include "dix/screen.h"
#include "dix/wrap.h"
#include "regions/region.h"
#include "proto/misc.h"
#include "proto/xproto.h"

struct xEvent;
struct CursorRec;
using CursorPtr = CursorRec*;
struct DeviceIntRec;
using DeviceIntPtr = DeviceIntRec*;

// What a sprite implementation (a software cursor, or the back end's
// hardware cursor) gives the pointer layer.
struct miPointerSpriteFuncRec {
  bool (*RealizeCursor)(ScreenPtr screen, CursorPtr cursor);
  bool (*UnrealizeCursor)(ScreenPtr screen, CursorPtr cursor);
  // Shows the cursor (null: none) with its hot spot at (x, y).
  void (*SetCursor)(ScreenPtr screen, CursorPtr cursor, int x, int y);
  void (*MoveCursor)(ScreenPtr screen, int x, int y);
};
using miPointerSpriteFuncPtr = miPointerSpriteFuncRec*;

// What the display back end gives the pointer layer.
struct miPointerScreenFuncRec {
  // The position left the screen: may choose the screen it enters and
  // translate the position.
  bool (*CursorOffScreen)(ScreenPtr* screen, int* x, int* y);
  // The sprite leaves (false) or enters (true) the screen.
  void (*CrossScreen)(ScreenPtr screen, bool entering);
  // The back end moves its pointer and calls miPointerWarpCursor.
  void (*WarpCursor)(ScreenPtr screen, int x, int y);
  // Posts a 32-byte input event to the server's input queue.
  void (*EnqueueEvent)(xEvent* event);
  // Later events belong to this screen.
  void (*NewEventScreen)(ScreenPtr screen, bool fromDIX);
};
using miPointerScreenFuncPtr = miPointerScreenFuncRec*;

// Per screen, in the screen private slot miPointerScreenIndex.
struct miPointerScreenRec {
  miPointerSpriteFuncPtr spriteFuncs;
  miPointerScreenFuncPtr screenFuncs;
  Wrap<CloseScreenProcPtr> CloseScreen;
  bool waitForUpdate;    // moves only record the position until miPointerUpdate
  bool showTransparent;  // false: an entirely transparent cursor is shown as none
};
using miPointerScreenPtr = miPointerScreenRec*;

struct miHistoryRec {
  uint32_t ms;
  int16_t x, y;
  ScreenPtr screen;
};

inline constexpr int MOTION_SIZE = 256;

// The one pointer of the server.
struct miPointerRec {
  ScreenPtr screen;        // null until a cursor is first displayed
  ScreenPtr spriteScreen;  // where the sprite is shown
  CursorPtr cursor;
  CursorPtr spriteCursor;  // last handed to SetCursor
  Box limits;              // x2, y2 exclusive
  bool confined;
  int x, y;
  int devx, devy;  // last given to the sprite
  DeviceIntPtr pointer;
  miHistoryRec history[MOTION_SIZE];
  int historyStart, historyEnd;  // a ring; at most MOTION_SIZE - 1 entries
};

extern int miPointerScreenIndex;
extern miPointerRec miPointer;

// Installs the layer on the screen (its private, the wrapped CloseScreen and
// the cursor slots) and resets the pointer record. False without memory.
// Null EnqueueEvent or NewEventScreen slots are filled with the generic
// queue's, in the back end's own table.
bool miPointerInitialize(ScreenPtr screen, miPointerSpriteFuncPtr spriteFuncs, miPointerScreenFuncPtr screenFuncs,
                         bool waitForUpdate);

// ---- The back end's entry points ---------------------------------------------------------
void miPointerAbsoluteCursor(int x, int y, uint32_t time);
void miPointerDeltaCursor(int dx, int dy, uint32_t time);
void miPointerWarpCursor(ScreenPtr screen, int x, int y);
void miPointerUpdate();
ScreenPtr miPointerCurrentScreen();
void miPointerPosition(int* x, int* y);
void miPointerSetNewScreen(int screenNumber, int x, int y);
void miRegisterPointerDevice(ScreenPtr screen, DeviceIntPtr device);
int miPointerGetMotionBufferSize();
// Copies the history entries with start <= time < stop into coords (an
// array of xTimecoord, as many as the buffer size); the count. The device's
// motion procedure.
int miPointerGetMotionEvents(DeviceIntPtr device, void* coords, uint32_t start, uint32_t stop, ScreenPtr screen);

// The screen's private, or null.
miPointerScreenPtr miPointerGetScreen(ScreenPtr screen);

// A sprite that draws nothing: the pointer layer's moves without any
// drawing, as a baseline for measuring a sprite.
extern miPointerSpriteFuncRec miNullSpriteFuncs;

// ---- The generic event queue -----------------------------------------------------------
// Used only as the default queue procedures; the back end has its own.
void mieqEnqueue(xEvent* event);
void mieqSwitchScreen(ScreenPtr screen, bool fromDIX);
