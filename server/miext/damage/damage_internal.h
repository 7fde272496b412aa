// What the damage layer's files share: the per-screen and per-GC records,
// the damage of one box and the set-up of the GC and Render wrappers.
#pragma once

#include <algorithm>

#include "dix/privates.h"
#include "dix/wrap.h"
#include "render/picture.h"
#include "miext/damage/damage.h"
#include "miext/damage/damagebox.h"
#include "windows/drawing/pixmap.h"
#include "windows/gc/gc.h"

struct DamageScreenRec {
  int internalLevel;     // while above 0 only internal trackers hear of drawing
  DevUnion screenChain;  // windows' chain when the screen gives them no pixmap
  Wrap<PaintWindowBackgroundProcPtr> PaintWindowBackground;
  Wrap<PaintWindowBorderProcPtr> PaintWindowBorder;
  Wrap<CopyWindowProcPtr> CopyWindow;
  Wrap<CloseScreenProcPtr> CloseScreen;
  Wrap<CreateGCProcPtr> CreateGC;
  Wrap<DestroyPixmapProcPtr> DestroyPixmap;
  Wrap<SetWindowPixmapProcPtr> SetWindowPixmap;
  Wrap<DestroyWindowProcPtr> DestroyWindow;
  Wrap<BackingStoreRestoreAreasProcPtr> RestoreAreas;
  Wrap<CompositeProcPtr> Composite;
  Wrap<GlyphsProcPtr> Glyphs;
};

struct DamageGCRec {
  Wrap<GCFuncs*> funcs;
  Wrap<GCOps*> ops;  // from the GC's first validation on
  // No other layer may lie below this one on the GC's operations: none
  // covered them at the last validation but layers above that lift their
  // wraps meanwhile, and none has slipped in below since. An operation with
  // nothing to report may then hand over to the one below outright.
  bool opsAlone;
};

extern PrivateKey<DamageScreenRec> damageScreenKey;
extern PrivateKey<DamageGCRec> damageGCKey;

// The pixmap private slot that holds the head of a pixmap's chain.
extern int damagePixmapIndex;

// The chain that drawing on the drawable reaches.
DevUnion* DamageChainOf(DrawablePtr drawable);
// Asked before every drawing operation: a pixmap's chain is looked at
// directly, a window's through the screen's pixmap of the window.
inline bool DamageChainEmpty(DrawablePtr drawable) {
  // An input-only window has no pixels to track (and is no pixmap).
  if (drawable->type == UNDRAWABLE_WINDOW) return true;
  if (drawable->type != DRAWABLE_WINDOW)
    return reinterpret_cast<PixmapPtr>(drawable)->devPrivates[damagePixmapIndex].ptr == nullptr;
  return DamageChainOf(drawable)->ptr == nullptr;
}

// Reports the box (drawable coordinates plus the drawable's origin, as the
// drawing layer's boxes are) to the drawable's trackers, each clipped to
// its own drawable. The box is clamped into the coordinate plane first, so
// a box running past an edge still reports its part inside.
void DamageReportBox(DrawablePtr drawable, DamageBox box);

bool DamageWrapGCCreate(GCPtr gc);  // the layer's CreateGC work after the screen's
void DamageWrapPicture(ScreenPtr screen, DamageScreenRec* record);
void DamageUnwrapPicture(ScreenPtr screen, DamageScreenRec* record);
