// The software sprite: the cursor drawn into the screen's own pixels. The
// pixels under the cursor are saved and the cursor painted over them; every
// screen procedure, GC operation and Render drawing procedure that reads or
// writes screen pixels where the cursor lies takes it down first, so nothing ever sees or
// overwrites it, and the screen's block handler puts it back just before the
// server waits for input. The pixel work is a drawing back end's
// (midispcur.h); this layer decides when it is done.
#pragma once

#include "dix/screen.h"
#include "dix/wrap.h"
#include "mi/mipointer.h"
#include "regions/region.h"
#include "render/picture.h"
#include "proto/xproto.h"

struct GCFuncs;
struct GCOps;

// What the sprite asks of a cursor drawing back end. Every procedure
// answers whether it succeeded; a failure leaves the cursor down (or, for a
// failed restore, up) and it is tried again at the next block handler.
struct miSpriteCursorFuncRec {
  bool (*RealizeCursor)(ScreenPtr screen, CursorPtr cursor);
  bool (*UnrealizeCursor)(ScreenPtr screen, CursorPtr cursor);
  // Draws the image with its top-left corner at (x, y).
  bool (*PutUpCursor)(ScreenPtr screen, CursorPtr cursor, int x, int y, Pixel source, Pixel mask);
  bool (*SaveUnderCursor)(ScreenPtr screen, int x, int y, int width, int height);
  bool (*RestoreUnderCursor)(ScreenPtr screen, int x, int y, int width, int height);
  // Redraws the saved area at (x, y) with the image at (dx, dy) inside it.
  bool (*MoveCursor)(ScreenPtr screen, CursorPtr cursor, int x, int y, int width, int height, int dx, int dy,
                     Pixel source, Pixel mask);
  // The saved area moved to (x, y) from (x + dx, y + dy): the screen gets
  // back what the new area leaves, the save takes what it newly covers.
  bool (*ChangeSave)(ScreenPtr screen, int x, int y, int width, int height, int dx, int dy);
};
using miSpriteCursorFuncPtr = miSpriteCursorFuncRec*;

// The saved area reaches this far beyond the image on every side, so that
// small moves redraw inside it without taking the cursor down.
inline constexpr int SPRITE_PAD = 8;

// Per screen, in the screen private slot miSpriteScreenIndex.
struct miSpriteScreenRec {
  Wrap<CloseScreenProcPtr> CloseScreen;
  Wrap<GetImageProcPtr> GetImage;
  Wrap<GetSpansProcPtr> GetSpans;
  Wrap<SourceValidateProcPtr> SourceValidate;
  Wrap<CopyWindowProcPtr> CopyWindow;
  Wrap<PaintWindowBackgroundProcPtr> PaintWindowBackground;
  Wrap<PaintWindowBorderProcPtr> PaintWindowBorder;
  Wrap<SaveDoomedAreasProcPtr> SaveDoomedAreas;
  Wrap<InstallColormapProcPtr> InstallColormap;
  Wrap<StoreColorsProcPtr> StoreColors;
  Wrap<ScreenBlockHandlerProcPtr> BlockHandler;
  Wrap<CreateGCProcPtr> CreateGC;
  // Render's drawing procedures, which write into windows without a GC
  // (those the screen's Render table leaves empty stay empty).
  Wrap<CompositeProcPtr> Composite;
  Wrap<GlyphsProcPtr> Glyphs;
  Wrap<CompositeRectsProcPtr> CompositeRects;
  Wrap<TrapezoidsProcPtr> Trapezoids;
  Wrap<TrianglesProcPtr> Triangles;
  Wrap<TriStripProcPtr> TriStrip;
  Wrap<TriFanProcPtr> TriFan;
  Wrap<AddTrapsProcPtr> AddTraps;

  CursorPtr cursor;  // to show, or null
  int x, y;          // hot spot of the shown cursor
  Box saved;         // the screen area saved while the cursor is up
  bool isUp;
  bool shouldBeUp;
  bool checkPixels;  // the two pixels must be looked up again before drawing
  xColorItem colors[2];  // source (foreground) and mask (background)
  ColormapPtr installedMap;
  ColormapPtr colormap;  // whose pixels colors holds
  VisualRecord* visual;
  miSpriteCursorFuncPtr funcs;
};
using miSpriteScreenPtr = miSpriteScreenRec*;

// Per GC: the wrapped functions always, the operations while the GC is
// validated for a window.
struct miSpriteGCRec {
  Wrap<GCFuncs*> funcs;
  Wrap<GCOps*> ops;
};

extern int miSpriteScreenIndex;
extern miPointerSpriteFuncRec miSpritePointerFuncs;

// Lays the sprite over the screen and the pointer layer under it (which
// waits for miPointerUpdate to move the sprite). False without memory.
bool miSpriteInitialize(ScreenPtr screen, miSpriteCursorFuncPtr cursorFuncs, miPointerScreenFuncPtr screenFuncs);

// The sprite's record of the screen, or null when it has none.
miSpriteScreenPtr miSpriteGetScreen(ScreenPtr screen);

// The width and height the sprite draws a cursor at: its image's, capped
// to the screen.
int miSpriteCursorWidth(ScreenPtr screen, CursorPtr cursor);
int miSpriteCursorHeight(ScreenPtr screen, CursorPtr cursor);
