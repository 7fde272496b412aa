#include "mi/migc.h"

#include "dix/main.h"
#include "dix/privates.h"
#include "regions/region.h"
#include "os/os.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

int miAllocateGCPrivateIndex() {
  static int index = -1;
  static uint32_t generation = 0;
  if (generation != serverGeneration) {
    index = AllocateGCPrivateIndex();
    generation = serverGeneration;
  }
  return index;
}

void miChangeGC(GCPtr, unsigned long) {}

void miCopyGC(GCPtr, unsigned long, GCPtr) {}

void miDestroyGC(GCPtr gc) {
  if (gc->rotatedPixmap) gc->pScreen->DestroyPixmap(gc->rotatedPixmap);
  gc->rotatedPixmap = nullptr;
  if (gc->freeCompClip) miRegionDestroy(gc->compositeClip);
  gc->compositeClip = nullptr;
  gc->freeCompClip = false;
  miDestroyGCOps(gc->ops);
}

void miDestroyClip(GCPtr gc) {
  if (gc->clientClipType == CT_PIXMAP)
    gc->pScreen->DestroyPixmap(static_cast<PixmapPtr>(gc->clientClip));
  else if (gc->clientClipType == CT_REGION)
    miRegionDestroy(static_cast<RegionPtr>(gc->clientClip));
  gc->clientClip = nullptr;
  gc->clientClipType = CT_NONE;
}

void miChangeClip(GCPtr gc, int kind, void* value, int count) {
  gc->funcs->DestroyClip(gc);
  if (kind == CT_PIXMAP) {
    auto* bitmap = static_cast<PixmapPtr>(value);
    ScreenPtr screen = gc->pScreen;
    gc->clientClip = screen->BitmapToRegion ? screen->BitmapToRegion(bitmap) : nullptr;
    screen->DestroyPixmap(bitmap);
  } else if (kind == CT_REGION) {
    gc->clientClip = value;
  } else if (kind != CT_NONE) {
    gc->clientClip = miRectsToRegion(count, static_cast<const xRectangle*>(value), kind);
    Xfree(value);
  }
  // A region that could not be made (a broken one) still clips everything
  // away; only a missing one leaves the GC unclipped.
  gc->clientClipType = (kind != CT_NONE && gc->clientClip) ? CT_REGION : CT_NONE;
  gc->stateChanges |= GCClipMask;
}

void miCopyClip(GCPtr destination, GCPtr source) {
  switch (source->clientClipType) {
    case CT_PIXMAP:
      static_cast<PixmapPtr>(source->clientClip)->refcnt++;
      destination->funcs->ChangeClip(destination, CT_PIXMAP, source->clientClip, 0);
      break;
    case CT_REGION: {
      RegionPtr copy = miRegionCreate(nullptr, 1);
      miRegionCopy(copy, static_cast<RegionPtr>(source->clientClip));
      destination->funcs->ChangeClip(destination, CT_REGION, copy, 0);
      break;
    }
    default:
      destination->funcs->ChangeClip(destination, CT_NONE, nullptr, 0);
      break;
  }
}

void miComputeCompositeClip(GCPtr gc, DrawablePtr drawable) {
  auto* clientClip = gc->clientClipType == CT_REGION ? static_cast<RegionPtr>(gc->clientClip) : nullptr;
  bool owned = gc->freeCompClip;
  miComputeClip(drawable, clientClip, gc->clipOrg, gc->subWindowMode == IncludeInferiors, gc->compositeClip, owned);
  gc->freeCompClip = owned;
}

void miComputeClip(DrawablePtr drawable, RegionPtr clientClip, DDXPointRec clipOrg, bool includeInferiors,
                   RegionPtr& clip, bool& owned) {
  if (drawable->type == DRAWABLE_WINDOW) {
    auto* window = reinterpret_cast<WindowPtr>(drawable);
    const bool newWindowRegion = includeInferiors;
    RegionPtr windowRegion = newWindowRegion ? NotClippedByChildren(window) : &window->clipList;
    if (!clientClip) {
      if (owned) miRegionDestroy(clip);
      clip = windowRegion;
      owned = newWindowRegion;
      return;
    }
    const int dx = drawable->x + clipOrg.x, dy = drawable->y + clipOrg.y;
    miTranslateRegion(clientClip, dx, dy);
    if (owned) {
      miIntersect(clip, windowRegion, clientClip);
      if (newWindowRegion) miRegionDestroy(windowRegion);
    } else if (newWindowRegion) {
      miIntersect(windowRegion, windowRegion, clientClip);
      clip = windowRegion;
    } else {
      clip = miRegionCreate(nullptr, 1);
      miIntersect(clip, windowRegion, clientClip);
    }
    owned = true;
    miTranslateRegion(clientClip, -dx, -dy);
    return;
  }

  Box bounds{drawable->x, drawable->y, static_cast<int16_t>(drawable->x + drawable->width),
             static_cast<int16_t>(drawable->y + drawable->height)};
  if (owned) {
    miRegionReset(clip, &bounds);
  } else {
    clip = miRegionCreate(&bounds, 1);
    owned = true;
  }
  if (!clientClip) return;
  if (drawable->x || drawable->y) {
    const int dx = drawable->x + clipOrg.x, dy = drawable->y + clipOrg.y;
    miTranslateRegion(clientClip, dx, dy);
    miIntersect(clip, clip, clientClip);
    miTranslateRegion(clientClip, -dx, -dy);
  } else {
    miTranslateRegion(clip, -clipOrg.x, -clipOrg.y);
    miIntersect(clip, clip, clientClip);
    miTranslateRegion(clip, clipOrg.x, clipOrg.y);
  }
}

GCOps* miCreateGCOps(const GCOps* prototype) {
  auto* ops = static_cast<GCOps*>(XNFalloc(sizeof(GCOps)));
  *ops = *prototype;
  ops->devPrivate.val = 1;
  return ops;
}

void miDestroyGCOps(GCOps* ops) {
  if (ops && ops->devPrivate.val) Xfree(ops);
}
