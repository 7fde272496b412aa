// Crossing events (EnterNotify, LeaveNotify) when the pointer moves between
// windows, and focus events (FocusIn, FocusOut) when the keyboard focus
// moves, with the detail of each window's relation to the move. The chains
// are walked with loops, never recursion: a client chooses how deep its
// windows nest.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"

struct DeviceIntRec;
using DeviceIntPtr = DeviceIntRec*;

// One EnterNotify or LeaveNotify to the window (followed by a KeymapNotify
// after an EnterNotify where KeymapStateMask is selected).
void EnterLeaveEvent(int type, int mode, int detail, WindowPtr window, XID child);
// EnterNotify with the detail on every window strictly between ancestor and
// child, topmost first, each naming the next window on the path; a null
// ancestor starts at the root.
void EnterNotifies(WindowPtr ancestor, WindowPtr child, int mode, int detail);
// LeaveNotify with the detail on every window strictly between child and
// ancestor, bottom first (a null ancestor: up to and including the root).
void LeaveNotifies(WindowPtr child, WindowPtr ancestor, int mode, int detail, bool doAncestor);
// The crossing events of a move of the pointer from one window to another.
void DoEnterLeaveEvents(WindowPtr fromWin, WindowPtr toWin, int mode);

// One FocusIn or FocusOut to the window (a FocusIn followed by a
// KeymapNotify where KeymapStateMask is selected).
void FocusEvent(int type, int mode, int detail, WindowPtr window);
// DoFocusEvents(from, to, mode, device) is declared in windows/input/inputhooks.h.
// The same walk for any device's focus, each event sent by `send` with the
// core event type (FocusIn or FocusOut).
using FocusEventSender = void (*)(DeviceIntPtr device, int type, int mode, int detail, WindowPtr window);
void DoDeviceFocusEvents(DeviceIntPtr device, WindowPtr fromWin, WindowPtr toWin, int mode, FocusEventSender send);

// The nearest strict ancestor of a that is also a strict ancestor of b;
// null when there is none (different screens).
WindowPtr CommonAncestor(WindowPtr a, WindowPtr b);
