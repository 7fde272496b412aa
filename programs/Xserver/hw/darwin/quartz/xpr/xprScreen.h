// The screens of the window library's back end: the displays they come
// from, the usable area of the desktop, and the library's events.
#pragma once

#include <cstdint>
#include <vector>

#include "dix/screen.h"
#include "platform/vmac/display.h"

// A display's bounds in global coordinates; the main display's (the one at
// (0, 0)) without the menu bar's strip.
vmac::Rect displayScreenBounds(vmac::DisplayId display);
// The index-th active display, or 0 when there are not that many.
vmac::DisplayId displayAtIndex(int index);
// The usable part of each display (without menu bar and Dock) relative to
// the X origin: x, y, width, height per display.
std::vector<uint32_t> xprComputeWorkArea();
// With one X screen over all displays, publishes the usable area on the
// root window ("_HW_WORKAREA", CARDINAL[4n]); removes it when there is none.
void setWorkArea(ScreenPtr screen);
// What the library's event callback does with an event (any thread).
void xprEventHandler(unsigned kind, const void* data, unsigned length);
