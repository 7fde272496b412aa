// The window system's part of each server generation: what it makes for
// every screen once the back end has set the screen up, and the core's hooks
// it implements (dix/hooks.h).
#pragma once

#include "dix/hooks.h"

// The generation's objects of screen `index` once the back end has set it up:
// scratch pixmaps, the screen's resources, scratch GCs, the default stipple,
// the default colormap (unless the screen made it) and the root window.
// Null on success, else what failed.
const char* CreateScreenObjects(int index);
// Frees what CreateScreenObjects made and the screen itself, last screen
// first; screenInfo then counts the screens below it.
void CloseScreenObjects(int index);
