// The pointer sprite: where the pointer is (its logical position, which
// clients see, and its physical position, which the display layer shows),
// the window under it and the chain of windows from the root down to that
// window, the cursor shown, and the box (and shape) the pointer is confined
// to. The display layer is reached only through the screen's cursor
// procedures (ConstrainCursor, CursorLimits, SetCursorPosition,
// DisplayCursor, RecolorCursor).
#pragma once

#include "dix/client.h"
#include "dix/screen.h"
#include "regions/region.h"
#include "proto/misc.h"

struct xEvent;
struct CursorRec;
using CursorPtr = CursorRec*;

// ---- Life cycle --------------------------------------------------------------------
// Per generation, from InitEvents: no screen, no window, no cursor, an empty
// trace (allocated once, kept across generations).
void InitSprite();
// At server exit, from CloseDownEvents: frees the sprite trace.
void CloseDownSprite();
// After the root windows exist: the pointer at the centre of the root's
// screen, the root's cursor shown.
void DefineInitialRootWindow(WindowPtr root);

// ---- Motion ---------------------------------------------------------------------------
// A MotionNotify from the pointer (or, with a null event, a change of the
// window tree): clamps the position into the confinement (writing it back
// into the event), finds the window under the pointer and sends crossing
// events when it changed. True when the caller should deliver the motion
// event; false when the window changed (the crossing events carry the new
// position).
bool CheckMotion(xEvent* event);
// The deepest mapped window containing the root point; rebuilds the sprite
// trace on the way.
WindowPtr XYToWindow(int x, int y);
// Feeds a MotionNotify at the root position through the core pointer,
// stamped with the time of the queued event being played, if any, else
// with the server time.
void SyntheticMotion(int x, int y);
// The logical position while queued events are played (the physical one
// is the device's and is left alone until the queue is done). With a
// queued MotionNotify (and the screen it was queued on): the position
// comes from it and is moved into the confine window of the pointer's
// grab, if any; with a null event: it is moved into the window. The result
// is written back into the event and its screen.
void CheckVirtualMotion(xEvent* event, ScreenPtr* eventScreen, WindowPtr window);
// The device moved the pointer while its events wait in the queue.
void SetPhysicalPosition(int x, int y);

// ---- Confinement ----------------------------------------------------------------------
// Confines the pointer to the window's border-size region. While queued
// events are played only the logical position moves into the window (with
// a motion reporting it); the confinement itself waits for the queue to be
// done.
void ConfineCursorToWindow(WindowPtr window, bool generateEvents, bool confineToScreen);
// A grab's confine window: a pointer on another screen starts at (0, 0) of
// the window's screen.
void ConfineCursorToGrabWindow(WindowPtr confineTo, bool generateEvents);
// Applies the confinement again: to the pointer grab's confine window, else
// to the physical screen's root, generating events.
void RedoPointerConfinement();
// Moves (x, y) to the first point of the region found by a row scan from
// it (right, then left, then the rows below, then the rows above); a point
// already inside, or a region with no point at all, leaves it unchanged.
void ConfineToShape(RegionPtr shape, int* x, int* y);
void CheckPhysLimits(CursorPtr cursor, bool generateEvents, bool confineToScreen, ScreenPtr screen);
// The display layer moved the pointer to another screen.
void NewCurrentScreen(ScreenPtr screen, int x, int y);
// A screen changed size: re-applies the confinement.
void ScreenRestructured(ScreenPtr screen);
// True when the window's border-size region is not empty.
bool BorderSizeNotEmpty(WindowPtr window);

// ---- The cursor shown -----------------------------------------------------------------
// The cursor of the window under the pointer (or of the grab) is shown;
// while queued events are played the cursor stays until they are done.
void PostNewCursor();
void ChangeToCursor(CursorPtr cursor);

// ---- Accessors ------------------------------------------------------------------------
// GetSpriteWindow and GetCurrentRootWindow are declared in
// windows/input/inputhooks.h, where the window code finds them.
CursorPtr GetSpriteCursor();
// The windows from the root (depth 0) down to the window under the pointer
// (depth SpriteTraceDepth() - 1), as the last XYToWindow found them.
int SpriteTraceDepth();
WindowPtr SpriteTraceWindow(int depth);
// The logical hot spot.
void GetSpritePosition(int* x, int* y);
// The screen the logical position belongs to (null before the first root).
ScreenPtr GetSpriteScreen();
// The screen the physical position belongs to.
ScreenPtr GetPhysicalScreen();
// True while a grab confines the pointer to its screen.
bool PointerConfinedToScreen();
int XineramaGetCursorScreen();
// True when a is a strict ancestor of b.
bool IsParent(WindowPtr a, WindowPtr b);

// ---- The combined screen (XINERAMA) -------------------------------------------------
// Set by XINERAMA: fills copies[s] with the window's copy on screen s (the
// window is screen 0's); false when one is missing.
using XineramaWindowCopiesProc = bool (*)(WindowPtr window, WindowPtr* copies);
extern XineramaWindowCopiesProc XineramaWindowCopies;
// A position on the screen the pointer is shown on to screen 0's
// coordinates of the combined space, and back; nothing while the screens
// are apart.
void XineramaToScreen0(int* x, int* y);
void XineramaFromScreen0(int* x, int* y);
// Moves the positions and limits by (-dx, -dy) after screen 0's origin
// moved; nothing while the screens are apart.
void ReinitializeRootWindow(WindowPtr window, int dx, int dy);

// ---- Requests -------------------------------------------------------------------------
int ProcQueryPointer(ClientPtr client);
int ProcWarpPointer(ClientPtr client);
int ProcRecolorCursor(ClientPtr client);
