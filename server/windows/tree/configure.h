// Window configuration: moving, resizing, restacking, circulating and
// reparenting windows, and the geometry regions every window keeps.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"
#include "proto/misc.h"

// What a ConfigureWindow does to the window.
enum ConfigureAction : int { RESTACK_WIN = 0, MOVE_WIN = 1, RESIZE_WIN = 2, REBORDER_WIN = 3 };

// ---- Geometry regions (screen coordinates) ---------------------------------
// The window's inside, clipped by its parent's inside (unless it is drawn
// off-screen) and by its shapes.
void SetWinSize(WindowPtr window);
// The window's outside (inside plus border), clipped likewise; a copy of
// winSize for a window without border.
void SetBorderSize(WindowPtr window);
// region = the box (x, y, w, h) within the window's winSize.
void ClippedRegionFromBox(WindowPtr window, RegionPtr region, int x, int y, int w, int h);
// A new region of the window's inside box limited by its own shapes only.
RegionPtr CreateUnclippedWinSize(WindowPtr window);

// ---- Stacking ---------------------------------------------------------------
// Relinks the window directly above next (null: at the bottom); returns the
// first window whose visibility may change.
WindowPtr MoveWindowInStack(WindowPtr window, WindowPtr next);
// MoveWindowInStack, then recomputes clipping and exposures of what moved.
void ReflectStackChange(WindowPtr window, WindowPtr next, VTKind kind);
// Overlap tests among mapped siblings: below the window, and above it up to
// (not including) stop. box is the window's outer box in screen coordinates.
bool IOverlapAnyWindow(WindowPtr window, const Box* box);
bool AnyWindowOverlapsMe(WindowPtr window, WindowPtr stop, const Box* box);
// Whether two windows whose boxes meet really meet once their bounding
// shapes are applied.
bool ShapeOverlap(WindowPtr window, const Box* windowBox, WindowPtr sibling, const Box* siblingBox);
// The box limited by the window's bounding shape; the caller frees it.
RegionPtr MakeBoundingRegion(WindowPtr window, const Box* box);

// ---- Gravity ----------------------------------------------------------------
// Where a point with the given gravity goes when its parent's size changes
// by (dw, dh); (oldX, oldY) is its position before the parent moved.
void GravityTranslate(int x, int y, int oldX, int oldY, int dw, int dh, unsigned gravity, int* destX, int* destY);
// After the window moved by (dx, dy) and changed size by (dw, dh): applies
// the window gravity of its children (GravityNotify) and recomputes the
// positions and geometry regions of every descendant.
void ResizeChildrenWinSize(WindowPtr window, int dx, int dy, int dw, int dh);

// ---- Configuration ----------------------------------------------------------
// X error code; values hold one 32-bit word per mask bit, lowest bit first.
int ConfigureWindow(WindowPtr window, Mask mask, const uint32_t* values, ClientPtr client);
// direction RaiseLowest or LowerHighest; always Success.
int CirculateWindow(WindowPtr parent, int direction, ClientPtr client);
// X error code.
int ReparentWindow(WindowPtr window, WindowPtr newParent, int x, int y, ClientPtr client);

// ---- Requests ---------------------------------------------------------------
int ProcConfigureWindow(ClientPtr client);
int ProcCirculateWindow(ClientPtr client);
int ProcReparentWindow(ClientPtr client);
