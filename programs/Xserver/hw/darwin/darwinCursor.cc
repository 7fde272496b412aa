#include "programs/Xserver/hw/darwin/darwinCursor.h"

#include "dix/screen.h"
#include "mi/midispcur.h"
#include "mi/mipointer.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"

namespace {

// One display: a position off the screen stays on it and is clamped.
bool DarwinCursorOffScreen(ScreenPtr*, int*, int*) { return false; }

void DarwinCrossScreen(ScreenPtr, bool) {}

// No platform pointer to move yet: the pointer layer takes the position,
// and the cursor follows at once (no platform event will bring an update).
void DarwinWarpCursor(ScreenPtr screen, int x, int y) {
  miPointerWarpCursor(screen, x, y);
  miPointerUpdate();
}

void DarwinPostMotion(xEvent* event) { DarwinEQPointerPost(event); }

void DarwinNewEventScreen(ScreenPtr screen, bool fromDIX) { DarwinEQSwitchScreen(screen, fromDIX); }

miPointerScreenFuncRec darwinScreenFuncs = {
    DarwinCursorOffScreen, DarwinCrossScreen, DarwinWarpCursor, DarwinPostMotion, DarwinNewEventScreen,
};

}  // namespace

bool DarwinInitCursor(ScreenPtr screen) {
  // The software cursor: drawn into the screen's pixels, under the pointer
  // layer.
  return miDCInitialize(screen, &darwinScreenFuncs);
}
