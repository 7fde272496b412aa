// The damage layer's trackers, chains and report levels, its set-up and the
// screen procedures it wraps.
#include "miext/damage/damage.h"

#include <algorithm>

#include "dix/extension.h"
#include "dix/main.h"
#include "miext/cw/cw.h"
#include "miext/damage/damage_internal.h"
#include "os/os.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

PrivateKey<DamageScreenRec> damageScreenKey;
PrivateKey<DamageGCRec> damageGCKey;
int damagePixmapIndex = -1;  // slot pointer: the pixmap's chain

namespace {

uint32_t damageGeneration = 0;
int damageWindowIndex = -1;  // slot pointer: the window's list (through winNext)

DamageScreenRec* DamageScreenOf(ScreenPtr screen) {
  if (damageGeneration != serverGeneration || !screen) return nullptr;
  return damageScreenKey.Get(screen);
}

DamagePtr Head(const DevUnion* list) { return static_cast<DamagePtr>(list->ptr); }

DevUnion* WindowList(WindowPtr window) { return &window->devPrivates[damageWindowIndex]; }

DevUnion* PixmapChain(PixmapPtr pixmap) { return &pixmap->devPrivates[damagePixmapIndex]; }

// The chain a window's drawing reaches now. A window draws into its pixmap
// whether or not it is viewable, so its trackers stay on that pixmap's
// chain across map and unmap; only a new window pixmap moves them.
DevUnion* WindowChain(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  if (screen->GetWindowPixmap)
    if (PixmapPtr pixmap = screen->GetWindowPixmap(window)) return PixmapChain(pixmap);
  return &damageScreenKey.Get(screen)->screenChain;
}

void Link(DevUnion* chain, DamagePtr damage) {
  damage->next = Head(chain);
  chain->ptr = damage;
  damage->chain = chain;
}

// Takes the tracker off the chain that holds it; nothing when it is on none.
void Unlink(DamagePtr damage) {
  if (!damage->chain) return;
  for (DamagePtr* p = reinterpret_cast<DamagePtr*>(&damage->chain->ptr); *p; p = &(*p)->next) {
    if (*p == damage) {
      *p = damage->next;
      break;
    }
  }
  damage->next = nullptr;
  damage->chain = nullptr;
}

void RemoveFromWindowList(WindowPtr window, DamagePtr damage) {
  DevUnion* list = WindowList(window);
  for (DamagePtr* p = reinterpret_cast<DamagePtr*>(&list->ptr); *p; p = &(*p)->winNext) {
    if (*p == damage) {
      *p = damage->winNext;
      break;
    }
  }
  damage->winNext = nullptr;
}

// The origin of a tracked drawable on the screen: a window's inside, a
// pixmap's screen offset (set when it holds a window's contents).
void ScreenOrigin(DrawablePtr drawable, int* x, int* y) {
  if (drawable->type == DRAWABLE_WINDOW) {
    *x = drawable->x;
    *y = drawable->y;
  } else {
    auto* pixmap = reinterpret_cast<PixmapPtr>(drawable);
    *x = pixmap->screen_x;
    *y = pixmap->screen_y;
  }
}

// dst = src within the drawable (screen coordinates, origin at ox, oy).
void ClipToDrawable(RegionPtr dst, const Region* src, DrawablePtr drawable, int ox, int oy) {
  if (drawable->type == DRAWABLE_WINDOW) {
    miIntersect(dst, src, &reinterpret_cast<WindowPtr>(drawable)->borderClip);
    return;
  }
  const Box bounds{Clamp16(ox), Clamp16(oy), Clamp16(ox + drawable->width), Clamp16(oy + drawable->height)};
  Region box;
  miRegionInit(&box, &bounds, 1);
  miIntersect(dst, src, &box);
}

// Joins the bounding-box level's waiting boxes to the accumulated damage.
void Settle(DamagePtr damage) {
  if (!miRegionNotEmpty(&damage->pending)) return;
  bool overlap;
  miRegionValidate(&damage->pending, &overlap);
  miUnion(&damage->damage, &damage->damage, &damage->pending);
  miRegionEmpty(&damage->pending);
}

// The new damage (in the tracker's coordinates) by the tracker's level.
void Apply(DamagePtr damage, RegionPtr region) {
  switch (damage->level) {
    case DamageReportRawRegion:
      damage->report(damage, region, damage->closure);
      break;
    case DamageReportDeltaRegion: {
      Region fresh;
      miRegionInit(&fresh, nullptr, 0);
      miSubtract(&fresh, region, &damage->damage);
      if (miRegionNotEmpty(&fresh)) {
        miUnion(&damage->damage, &damage->damage, region);
        damage->report(damage, &fresh, damage->closure);
      }
      miRegionUninit(&fresh);
      break;
    }
    case DamageReportBoundingBox: {
      const Box before = damage->extents;
      const Box& r = region->extents;
      const bool wasEmpty = before.x1 >= before.x2;
      Box& e = damage->extents;
      if (wasEmpty) {
        e = r;
      } else {
        e = {std::min(e.x1, r.x1), std::min(e.y1, r.y1), std::max(e.x2, r.x2), std::max(e.y2, r.y2)};
      }
      miRegionAppend(&damage->pending, region);
      if (wasEmpty || before.x1 != e.x1 || before.y1 != e.y1 || before.x2 != e.x2 || before.y2 != e.y2) {
        // The accumulated damage's extents are all the report needs.
        Region bounds;
        miRegionInit(&bounds, &e, 1);
        damage->report(damage, &bounds, damage->closure);
      }
      break;
    }
    case DamageReportNonEmpty: {
      const bool wasEmpty = !miRegionNotEmpty(&damage->damage);
      miUnion(&damage->damage, &damage->damage, region);
      if (wasEmpty && miRegionNotEmpty(&damage->damage))
        damage->report(damage, &damage->damage, damage->closure);
      break;
    }
    case DamageReportNone:
      miUnion(&damage->damage, &damage->damage, region);
      break;
  }
}

// The one place damage is reported: region (the drawing layer's coordinates
// of the drawable: screen coordinates for a window) to every tracker on the
// drawable's chain. With clip, each tracker gets only the part inside its
// own drawable; without, only trackers of other drawables are clipped.
void Propagate(DrawablePtr drawable, RegionPtr region, bool clip) {
  DamageScreenRec* record = DamageScreenOf(drawable->pScreen);
  if (!record || !miRegionNotEmpty(region)) return;
  int sx = 0, sy = 0;
  if (drawable->type != DRAWABLE_WINDOW) {
    auto* pixmap = reinterpret_cast<PixmapPtr>(drawable);
    sx = pixmap->screen_x - drawable->x;
    sy = pixmap->screen_y - drawable->y;
  }
  if (sx || sy) miTranslateRegion(region, sx, sy);
  Region scratch;
  miRegionInit(&scratch, nullptr, 0);
  DamagePtr next;
  for (DamagePtr damage = Head(DamageChainOf(drawable)); damage; damage = next) {
    // Noted first: a report procedure may unregister its own tracker.
    next = damage->next;
    if (record->internalLevel > 0 && !damage->internal) continue;
    DrawablePtr tracked = damage->drawable;
    if (!tracked) continue;
    if (tracked->type == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(tracked)->realized) continue;
    int ox, oy;
    ScreenOrigin(tracked, &ox, &oy);
    RegionPtr work = region;
    if (clip || tracked != drawable) {
      ClipToDrawable(&scratch, region, tracked, ox, oy);
      if (!miRegionNotEmpty(&scratch)) continue;
      work = &scratch;
    }
    if (ox || oy) miTranslateRegion(work, -ox, -oy);
    Apply(damage, work);
    if (work == region && (ox || oy)) miTranslateRegion(region, ox, oy);
  }
  if (sx || sy) miTranslateRegion(region, -sx, -sy);
  miRegionUninit(&scratch);
}

// Puts every tracker of the window's list on the chain the window now
// reaches.
void LinkWindowTrackers(WindowPtr window) {
  for (DamagePtr d = Head(WindowList(window)); d; d = d->winNext) Link(WindowChain(window), d);
}

// ---- Screen procedures --------------------------------------------------------

bool damageCloseScreen(int index, ScreenPtr screen) {
  DamageUninstall(screen);
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

bool damageCreateGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  gc->compositeClip = nullptr;
  bool ok;
  {
    Unwrapped below(damageScreenKey.Get(screen)->CreateGC);
    ok = screen->CreateGC(gc);
  }
  return ok && DamageWrapGCCreate(gc);
}

bool damageDestroyPixmap(PixmapPtr pixmap) {
  ScreenPtr screen = pixmap->drawable.pScreen;
  if (pixmap->refcnt == 1) {
    // Window trackers only come off: their windows still own them.
    DevUnion* chain = PixmapChain(pixmap);
    while (DamagePtr damage = Head(chain)) {
      Unlink(damage);
      if (!damage->onWindow) {
        damage->drawable = nullptr;
        DamageDestroy(damage);
      }
    }
  }
  Unwrapped below(damageScreenKey.Get(screen)->DestroyPixmap);
  return screen->DestroyPixmap(pixmap);
}

void damagePaintWindow(WindowPtr window, RegionPtr region, int what) {
  // A window for input only has no pixels to paint.
  if (window->drawable.type == UNDRAWABLE_WINDOW) return;
  ScreenPtr screen = window->drawable.pScreen;
  DamageScreenRec* record = damageScreenKey.Get(screen);
  if ((what == PW_BORDER || window->backgroundState != None) && !DamageChainEmpty(&window->drawable))
    Propagate(&window->drawable, region, false);
  if (what == PW_BORDER) {
    Unwrapped below(record->PaintWindowBorder);
    screen->PaintWindowBorder(window, region, what);
  } else {
    Unwrapped below(record->PaintWindowBackground);
    screen->PaintWindowBackground(window, region, what);
  }
}

void damageCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr source) {
  ScreenPtr screen = window->drawable.pScreen;
  if (!DamageChainEmpty(&window->drawable)) {
    const int dx = window->drawable.x - oldOrigin.x, dy = window->drawable.y - oldOrigin.y;
    miTranslateRegion(source, dx, dy);
    Propagate(&window->drawable, source, false);
    miTranslateRegion(source, -dx, -dy);
  }
  Unwrapped below(damageScreenKey.Get(screen)->CopyWindow);
  screen->CopyWindow(window, oldOrigin, source);
}

bool damageDestroyWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  while (DamagePtr damage = Head(WindowList(window))) DamageDestroy(damage);
  Unwrapped below(damageScreenKey.Get(screen)->DestroyWindow);
  return screen->DestroyWindow(window);
}

void damageSetWindowPixmap(WindowPtr window, PixmapPtr pixmap) {
  ScreenPtr screen = window->drawable.pScreen;
  for (DamagePtr d = Head(WindowList(window)); d; d = d->winNext) Unlink(d);
  {
    Unwrapped below(damageScreenKey.Get(screen)->SetWindowPixmap);
    screen->SetWindowPixmap(window, pixmap);
  }
  LinkWindowTrackers(window);
}

void damageRestoreAreas(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  Propagate(&window->drawable, region, false);
  Unwrapped below(damageScreenKey.Get(screen)->RestoreAreas);
  screen->BackingStoreFuncs.RestoreAreas(pixmap, region, x, y, window);
}

}  // namespace

DevUnion* DamageChainOf(DrawablePtr drawable) {
  if (drawable->type == DRAWABLE_PIXMAP) return PixmapChain(reinterpret_cast<PixmapPtr>(drawable));
  return WindowChain(reinterpret_cast<WindowPtr>(drawable));
}

void DamageReportBox(DrawablePtr drawable, DamageBox box) {
  const Box clamped{Clamp16(box.x1), Clamp16(box.y1), Clamp16(box.x2), Clamp16(box.y2)};
  if (clamped.x1 >= clamped.x2 || clamped.y1 >= clamped.y2) return;
  Region region;
  miRegionInit(&region, &clamped, 1);
  Propagate(drawable, &region, true);
  miRegionUninit(&region);
}

bool DamageSetup(ScreenPtr screen) {
  if (damageGeneration != serverGeneration) {
    damageScreenKey.index = AllocateScreenPrivateIndex();
    if (damageScreenKey.index < 0) return false;
    damageGCKey.index = AllocateGCPrivateIndex();
    damagePixmapIndex = AllocatePixmapPrivateIndex();
    damageWindowIndex = AllocateWindowPrivateIndex();
    damageGeneration = serverGeneration;
  }
  if (damageScreenKey.Get(screen)) return true;
  if (!AllocateGCPrivate(screen, damageGCKey.index, sizeof(DamageGCRec)) ||
      !AllocatePixmapPrivate(screen, damagePixmapIndex, 0) || !AllocateWindowPrivate(screen, damageWindowIndex, 0))
    return false;
  auto* record = static_cast<DamageScreenRec*>(Xcalloc(sizeof(DamageScreenRec)));
  if (!record) return false;
  // With Composite the wrapper that draws redirected windows into their
  // pixmaps lies below: this layer sees the windows' own coordinates.
  if (!noCompositeExtension) miInitializeCompositeWrapper(screen);
  WrapSlot(screen->wraps, screen->DestroyPixmap, record->DestroyPixmap, damageDestroyPixmap);
  WrapSlot(screen->wraps, screen->CreateGC, record->CreateGC, damageCreateGC);
  WrapSlot(screen->wraps, screen->PaintWindowBackground, record->PaintWindowBackground, damagePaintWindow);
  WrapSlot(screen->wraps, screen->PaintWindowBorder, record->PaintWindowBorder, damagePaintWindow);
  WrapSlot(screen->wraps, screen->DestroyWindow, record->DestroyWindow, damageDestroyWindow);
  if (screen->SetWindowPixmap)
    WrapSlot(screen->wraps, screen->SetWindowPixmap, record->SetWindowPixmap, damageSetWindowPixmap);
  WrapSlot(screen->wraps, screen->CopyWindow, record->CopyWindow, damageCopyWindow);
  WrapSlot(screen->wraps, screen->CloseScreen, record->CloseScreen, damageCloseScreen);
  if (screen->BackingStoreFuncs.RestoreAreas)
    WrapSlot(screen->wraps, screen->BackingStoreFuncs.RestoreAreas, record->RestoreAreas, damageRestoreAreas);
  DamageWrapPicture(screen, record);
  damageScreenKey.Set(screen, record);
  return true;
}

void DamageUninstall(ScreenPtr screen) {
  DamageScreenRec* record = DamageScreenOf(screen);
  if (!record) return;
  UnwrapSlot(screen->wraps, record->PaintWindowBackground);
  UnwrapSlot(screen->wraps, record->PaintWindowBorder);
  UnwrapSlot(screen->wraps, record->CopyWindow);
  UnwrapSlot(screen->wraps, record->CloseScreen);
  UnwrapSlot(screen->wraps, record->CreateGC);
  UnwrapSlot(screen->wraps, record->DestroyPixmap);
  UnwrapSlot(screen->wraps, record->SetWindowPixmap);
  UnwrapSlot(screen->wraps, record->DestroyWindow);
  UnwrapSlot(screen->wraps, record->RestoreAreas);
  DamageUnwrapPicture(screen, record);
  damageScreenKey.Set(screen, nullptr);
  Xfree(record);
}

DamagePtr DamageCreate(DamageReportFunc report, DamageDestroyFunc destroy, DamageReportLevel level, bool internal,
                       ScreenPtr /*screen*/, void* closure) {
  auto* damage = static_cast<DamagePtr>(Xcalloc(sizeof(DamageRecord)));
  if (!damage) return nullptr;
  miRegionInit(&damage->damage, nullptr, 0);
  miRegionInit(&damage->pending, nullptr, 0);
  damage->level = level;
  damage->internal = internal;
  damage->closure = closure;
  damage->report = report;
  damage->destroy = destroy;
  return damage;
}

void DamageRegister(DrawablePtr drawable, DamagePtr damage) {
  if (!DamageScreenOf(drawable->pScreen)) return;
  if (damage->drawable) DamageUnregister(damage->drawable, damage);
  if (drawable->type == DRAWABLE_WINDOW) {
    DevUnion* list = WindowList(reinterpret_cast<WindowPtr>(drawable));
    damage->winNext = Head(list);
    list->ptr = damage;
    damage->onWindow = true;
  } else {
    damage->onWindow = false;
  }
  damage->drawable = drawable;
  Link(DamageChainOf(drawable), damage);
}

void DamageUnregister(DrawablePtr /*drawable*/, DamagePtr damage) {
  // The drawable the tracker is on, not the one named, is the one it
  // leaves: a tracker is never left on a list it was believed off.
  if (damage->drawable && damage->onWindow)
    RemoveFromWindowList(reinterpret_cast<WindowPtr>(damage->drawable), damage);
  damage->drawable = nullptr;
  Unlink(damage);
}

void DamageDestroy(DamagePtr damage) {
  DamageUnregister(damage->drawable, damage);
  if (damage->destroy) damage->destroy(damage, damage->closure);
  miRegionUninit(&damage->damage);
  miRegionUninit(&damage->pending);
  Xfree(damage);
}

RegionPtr DamageRegion(DamagePtr damage) {
  Settle(damage);
  return &damage->damage;
}

void DamageEmpty(DamagePtr damage) {
  miRegionEmpty(&damage->damage);
  miRegionEmpty(&damage->pending);
  damage->extents = {};
}

bool DamageSubtract(DamagePtr damage, const Region* region) {
  Settle(damage);
  miSubtract(&damage->damage, &damage->damage, region);
  if (DrawablePtr drawable = damage->drawable) {
    int ox, oy;
    ScreenOrigin(drawable, &ox, &oy);
    miTranslateRegion(&damage->damage, ox, oy);
    ClipToDrawable(&damage->damage, &damage->damage, drawable, ox, oy);
    miTranslateRegion(&damage->damage, -ox, -oy);
  }
  damage->extents = miRegionNotEmpty(&damage->damage) ? damage->damage.extents : Box{};
  return miRegionNotEmpty(&damage->damage);
}

void DamageDamageRegion(DrawablePtr drawable, RegionPtr region) { Propagate(drawable, region, false); }

void DamageDrawInternal(ScreenPtr screen, bool enable) {
  if (DamageScreenRec* record = DamageScreenOf(screen)) record->internalLevel += enable ? 1 : -1;
}
