// Cursor drawing for the software sprite: the cursor made drawable for a
// screen, the screen pixels under it saved to and restored from an
// off-screen pixmap, the cursor painted, and moves composed in a temporary
// pixmap so that the screen changes in one copy. All drawing goes through
// the screen's own GC operations on the root window (IncludeInferiors), so
// it works on any screen that draws the core primitives.
#pragma once

#include "dix/screen.h"
#include "dix/wrap.h"
#include "mi/mipointer.h"
#include "mi/misprite.h"

// Per screen, in the screen private slot miDCScreenIndex; everything is
// made on first need and lives until the screen closes.
struct miDCScreenRec {
  GCPtr sourceGC, maskGC;  // two-colour cursors on the root window
  GCPtr saveGC;            // copies into the save pixmap
  GCPtr restoreGC;         // copies onto the screen
  GCPtr moveGC;            // copies into the temporary pixmap
  GCPtr pixSourceGC, pixMaskGC;  // two-colour cursors into the temporary pixmap
  Wrap<CloseScreenProcPtr> CloseScreen;
  PixmapPtr save;  // root depth, at least as large as the saved area; only grows
  PixmapPtr temp;  // the save pixmap's depth and size
};
using miDCScreenPtr = miDCScreenRec*;

// A cursor's drawable form on one screen, in its image's per-screen slot.
// A two-colour cursor has its source (source AND mask) and mask (mask AND
// NOT source) as bitmaps; an ARGB cursor on a screen of 32-bit TrueColor
// pixels is blended straight from its image.
struct miDCCursorRec {
  PixmapPtr sourceBits, maskBits;
  bool argb;
};
using miDCCursorPtr = miDCCursorRec*;

extern int miDCScreenIndex;
extern miSpriteCursorFuncRec miDCFuncs;

// The whole software cursor on the screen: this drawing back end, the
// sprite and the pointer layer. False without memory (the screen is left as
// it was).
bool miDCInitialize(ScreenPtr screen, miPointerScreenFuncPtr screenFuncs);
