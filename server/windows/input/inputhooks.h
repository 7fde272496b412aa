// What the window tree tells the input side, and what event delivery asks
// of the pointer and the grabs.
//
// The sprite's entry points are defined with the sprite (sprite.cc), focus
// events with the crossing events (crossing.cc), the grab entry points with
// the grabs (grabs.cc); inputhooks.cc keeps the motion-hint window.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"

struct GrabRec;
using GrabPtr = GrabRec*;
struct DeviceIntRec;
using DeviceIntPtr = DeviceIntRec*;

// ---- Called by the window tree ---------------------------------------------------------
// The tree changed (map, unmap, restack, move, resize, shape, border width):
// re-finds the window under the pointer and sends crossing events.
void WindowsRestructured();
// A window's shape or geometry changed: re-applies a pointer confinement to it.
void CheckCursorConfinement(WindowPtr window);
// A realized window's cursor changed.
void WindowHasNewCursor(WindowPtr window);
// A window is unrealized (freeResources false) or destroyed (true): ends
// grabs on it, moves the keyboard focus away from it by its revert-to rule,
// and with freeResources drops every client's selection on it. Defined
// with the focus (focus.cc).
void DeleteWindowFromAnyEvents(WindowPtr window, bool freeResources);

// ---- Asked by event delivery -----------------------------------------------------------
// The deepest window under the pointer, and the root it is on.
WindowPtr GetSpriteWindow();
WindowPtr GetCurrentRootWindow();
// The window whose motion hint is outstanding (a client selected
// PointerMotionHintMask there and has not asked for the pointer since), or
// null; and clearing it.
WindowPtr MotionHintWindow();
void SetMotionHintWindow(WindowPtr window);
// True when the pointer is actively grabbed.
bool PointerIsGrabbed();
// True when the keyboard is actively grabbed.
bool KeyboardIsGrabbed();
// The client that holds a grab record.
bool GrabBelongsTo(GrabPtr grab, ClientPtr client);
// A ButtonPress was delivered to a window with nothing grabbed: the pointer
// is grabbed for the last client delivered to, with that client's mask.
void ActivateImplicitGrab(WindowPtr window, ClientPtr client, Mask deliveryMask);
// Ends the active grabs whose grab (or confine-to) window is this one.
void DeactivateGrabsOnWindow(WindowPtr window);
// Frees the passive grabs set on the window and those confined to it
// (defined with the passive grabs, passivegrab.cc).
void DeletePassiveGrabsOnWindow(WindowPtr window);
// The focus moved from one focus value to another (None, PointerRoot or a
// window): FocusOut and FocusIn events along the way. The focus of a device
// other than the core keyboard gives the input extension's device focus
// events instead.
void DoFocusEvents(WindowPtr from, WindowPtr to, int mode, DeviceIntPtr device = nullptr);
