// The composite wrapper: a layer directly above the framebuffer renderer
// that sends drawing aimed at a window with a pixmap of its own (a
// redirected window, or a window inside one) into that pixmap. The layers
// below draw every window into the screen pixmap; this layer alone knows
// the windows' pixmaps and translates the coordinates of GC operations,
// window painting, read-backs, window copies and Render drawing.
#pragma once

#include "dix/screen.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

// Installs the layer on the screen (with its Render side when the screen
// has Render). Failures leave the screen unwrapped.
void miInitializeCompositeWrapper(ScreenPtr screen);
// Whether the layer is on the screen.
bool cwInstalled(ScreenPtr screen);
// Takes the layer off the screen, whatever lies above it, and frees its
// record; the screen's CloseScreen does this before calling below.
void cwUninstall(ScreenPtr screen);

// The drawable that drawing on the drawable lands in: a window's own pixmap
// with (dx, dy) = the window's drawable origin minus the pixmap's screen
// origin, else the drawable itself with (0, 0).
DrawablePtr cwGetBackingDrawable(DrawablePtr drawable, int* dx, int* dy);

// Whether the picture is the layer's stand-in, on a window's pixmap, for a
// client's picture of the window: drawing into it is drawing into the
// window.
struct PictureRec;
bool cwIsBackingPicture(PictureRec* picture);
