// The machine-independent screen set-up: geometry, depths and visuals and
// the default procedures of a screen, the screen pixmap made over the frame
// buffer, pixmap header changes, and the zero-width line bias.
#pragma once

#include "dix/screen.h"

// What the screen's back-end pointer holds between miScreenInit and
// miCreateScreenResources (a back end whose frame buffer is packed reads the
// row length from it).
struct miScreenInitParms {
  void* pbits;
  int width;  // frame-buffer row length in pixels; 0: no frame buffer
};

// Fills the screen record (see the slots in miscrinit.cc) and keeps the
// frame buffer's bits and pixel width until the screen's resources are made.
// width: the frame buffer's row length in pixels, 0 for none. False without
// memory.
bool miScreenInit(ScreenPtr screen, void* bits, int xsize, int ysize, int dpix, int dpiy, int width, int rootDepth,
                  int numDepths, DepthRecord* depths, VisualID rootVisual, int numVisuals, VisualRecord* visuals);
// The same record on its own.
bool miScreenDevPrivateInit(ScreenPtr screen, int width, void* bits);
// Wraps the frame buffer in the screen pixmap (kept in devPrivate).
bool miCreateScreenResources(ScreenPtr screen);
// Resets a pixmap header completely when every size is positive and bits is
// given; otherwise changes only the fields given (see miscrinit.cc). False
// for a null pixmap.
bool miModifyPixmapHeader(PixmapPtr pixmap, int width, int height, int depth, int bitsPerPixel, int devKind,
                          void* bits);
// Destroys the screen pixmap.
bool miCloseScreen(int index, ScreenPtr screen);
PixmapPtr miGetScreenPixmap(ScreenPtr screen);
void miSetScreenPixmap(PixmapPtr pixmap);

// The octants in which zero-width lines step the minor axis first.
inline constexpr unsigned miDefaultZeroLineBias = 0xd8;
extern int miZeroLineScreenIndex;
void miSetZeroLineBias(ScreenPtr screen, unsigned bias);
// The bias of a screen (the default when none was stored).
unsigned miGetZeroLineBias(ScreenPtr screen);
