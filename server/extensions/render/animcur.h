// Animated cursors: a cursor that loops through a list of ordinary cursors
// (frames), each shown for its own delay. Wrappers over every screen's
// cursor procedures let the layers below see single frames only; the
// frames advance from the screen's block handler, which also shortens the
// server's wait so the next frame comes on time.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"

// The handler of CreateAnimCursor (minor opcode 31); swapped clients reach
// it after their request's words are swapped by its table row.
int ProcRenderCreateAnimCursor(ClientPtr client);

// A new animated cursor (reference count 1) looping through count >= 1
// frames with their delays in milliseconds; it holds a reference on each
// frame. Success and *result, BadMatch when a frame is itself animated
// (or there is none), BadImplementation when some screen has no animated-cursor layer,
// BadAlloc without memory.
int AnimCursorCreate(CursorPtr* cursors, const uint32_t* delays, int count, CursorPtr* result);

// Lays the animated-cursor layer over one screen's cursor procedures,
// BlockHandler and CloseScreen. Runs for every screen once the screens'
// picture formats are complete (RENDER's start-up); false without memory.
bool AnimCurInit(ScreenPtr screen);

// True for an animated cursor.
bool IsAnimCursor(CursorPtr cursor);
