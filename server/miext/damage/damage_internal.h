// What the damage layer's files share: the per-screen and per-GC records,
// the damage of one box and the set-up of the GC and Render wrappers.
#pragma once

#include <algorithm>

#include "dix/privates.h"
#include "dix/wrap.h"
#include "extensions/render/core/picture.h"
#include "miext/damage/damage.h"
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
  if (drawable->type != DRAWABLE_WINDOW)
    return reinterpret_cast<PixmapPtr>(drawable)->devPrivates[damagePixmapIndex].ptr == nullptr;
  return DamageChainOf(drawable)->ptr == nullptr;
}

// A box computed in int: sums of protocol quantities do not wrap.
struct DamageBox {
  int x1, y1, x2, y2;

  static constexpr DamageBox Empty() { return {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)}; }
  void Add(int ax1, int ay1, int ax2, int ay2) {
    x1 = std::min(x1, ax1);
    y1 = std::min(y1, ay1);
    x2 = std::max(x2, ax2);
    y2 = std::max(y2, ay2);
  }
  void Grow(int amount) {
    x1 -= amount;
    y1 -= amount;
    x2 += amount;
    y2 += amount;
  }
  void Translate(int dx, int dy) {
    x1 += dx;
    x2 += dx;
    y1 += dy;
    y2 += dy;
  }
  // Trimmed to a clip's extents.
  void Trim(const Box& e) {
    x1 = std::max(x1, int(e.x1));
    y1 = std::max(y1, int(e.y1));
    x2 = std::min(x2, int(e.x2));
    y2 = std::min(y2, int(e.y2));
  }
};

// Reports the box (drawable coordinates plus the drawable's origin, as the
// drawing layer's boxes are) to the drawable's trackers, each clipped to
// its own drawable. The box is clamped into the coordinate plane first, so
// a box running past an edge still reports its part inside.
void DamageReportBox(DrawablePtr drawable, DamageBox box);

bool DamageWrapGCCreate(GCPtr gc);  // the layer's CreateGC work after the screen's
void DamageWrapPicture(ScreenPtr screen, DamageScreenRec* record);
void DamageUnwrapPicture(ScreenPtr screen, DamageScreenRec* record);
