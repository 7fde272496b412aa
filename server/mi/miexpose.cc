// Exposures: painting the newly visible parts of windows and reporting them
// to clients (Expose), the areas a copy could not fill (GraphicsExpose or
// NoExpose), and the generic background and border painter.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mi/miwindow.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {


int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Validates the GC for the drawable when either changed since last time.
void ValidateGCFor(GCPtr gc, DrawablePtr drawable) {
  if (gc->serialNumber == drawable->serialNumber) return;
  if (gc->funcs && gc->funcs->ValidateGC) gc->funcs->ValidateGC(gc, gc->stateChanges, drawable);
  gc->stateChanges = 0;
  gc->serialNumber = drawable->serialNumber;
}

}  // namespace

// ---- Expose -------------------------------------------------------------------

void miSendExposures(WindowPtr window, RegionPtr region, int dx, int dy) {
  const int n = miRegionNumRects(region);
  if (n <= 0) return;
  // With XINERAMA the copies on the other screens report through screen 0's
  // window, in the combined screen's coordinates.
  if (!noPanoramiXExtension && window->drawable.pScreen->myNum != 0) {
    int shiftX = 0, shiftY = 0;
    window = PanoramiXExposureWindow(window, &shiftX, &shiftY);
    if (!window) return;
    dx -= shiftX;
    dy -= shiftY;
  }
  auto* events = static_cast<xEvent*>(Xcalloc(static_cast<long>(n) * sizeof(xEvent)));
  if (!events) return;
  const Box* boxes = miRegionRects(region);
  for (int i = 0; i < n; i++) {
    xEvent& e = events[i];
    e.u.u.type = Expose;
    e.u.expose.window = window->drawable.id;
    e.u.expose.x = static_cast<uint16_t>(boxes[i].x1 - dx);
    e.u.expose.y = static_cast<uint16_t>(boxes[i].y1 - dy);
    e.u.expose.width = static_cast<uint16_t>(boxes[i].x2 - boxes[i].x1);
    e.u.expose.height = static_cast<uint16_t>(boxes[i].y2 - boxes[i].y1);
    e.u.expose.count = static_cast<uint16_t>(n - 1 - i);
  }
  DeliverEvents(window, events, n, nullptr);
  Xfree(events);
}

void miWindowExposures(WindowPtr window, RegionPtr paint, RegionPtr other) {
  RegionPtr exposures = paint;
  const bool anything = (paint && !miRegionNil(paint)) || other;
  if (!anything) return;
  const bool interested = (wAllEventMasks(window) & ExposureMask);
  if (other) {
    if (exposures) miUnion(other, exposures, other);
    exposures = other;
  }
  Region local;
  bool localUsed = false;
  if (interested && exposures && miRegionNumRects(exposures) > RECTLIMIT) {
    // Many boxes: report (and paint) their extents instead.
    const Box box = *miRegionExtents(exposures);
    if (exposures == paint) {
      miRegionInit(&local, &box, 1);
      localUsed = true;
      exposures = &local;
      miRegionReset(paint, &box);
    } else {
      miRegionReset(exposures, &box);
      if (paint) miUnion(paint, paint, exposures);
    }
    // The background painter does not clip.
    if (paint) miIntersect(paint, paint, &window->clipList);
  }
  ScreenPtr screen = window->drawable.pScreen;
  if (paint && !miRegionNil(paint) && screen->PaintWindowBackground)
    screen->PaintWindowBackground(window, paint, PW_BACKGROUND);
  if (interested && exposures && !miRegionNil(exposures))
    miSendExposures(window, exposures, window->drawable.x, window->drawable.y);
  if (localUsed) miRegionUninit(&local);
  if (paint) miRegionEmpty(paint);
}

// ---- Copies ---------------------------------------------------------------------

RegionPtr miHandleExposures(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY,
                            int width, int height, int destinationX, int destinationY, unsigned long) {
  const bool srcIsWindow = source->type != DRAWABLE_PIXMAP;
  const bool dstIsWindow = destination->type != DRAWABLE_PIXMAP;
  if (!gc->graphicsExposures && !dstIsWindow &&
      (!srcIsWindow || !reinterpret_cast<WindowPtr>(source)->backStorage))
    return nullptr;

  const Box srcBox{Clamp16(sourceX), Clamp16(sourceY), Clamp16(int64_t{sourceX} + width),
                   Clamp16(int64_t{sourceY} + height)};
  RegionPtr srcClip = nullptr;
  if (srcIsWindow) {
    auto* win = reinterpret_cast<WindowPtr>(source);
    const Box screenBox{Clamp16(int64_t{srcBox.x1} + win->drawable.x), Clamp16(int64_t{srcBox.y1} + win->drawable.y),
                        Clamp16(int64_t{srcBox.x2} + win->drawable.x), Clamp16(int64_t{srcBox.y2} + win->drawable.y)};
    const bool inferiors = gc->subWindowMode == IncludeInferiors;
    RegionPtr visible = inferiors ? NotClippedByChildren(win) : &win->clipList;
    if (miRectIn(visible, &screenBox) == rgnIN) {
      if (inferiors) miRegionDestroy(visible);
      return nullptr;
    }
    if (inferiors) {
      srcClip = visible;
    } else {
      srcClip = miRegionCreate(nullptr, 1);
      miRegionCopy(srcClip, visible);
    }
    miTranslateRegion(srcClip, -win->drawable.x, -win->drawable.y);
  } else {
    if (srcBox.x1 >= 0 && srcBox.y1 >= 0 && srcBox.x2 <= source->width && srcBox.y2 <= source->height)
      return nullptr;
    const Box whole{0, 0, Clamp16(source->width), Clamp16(source->height)};
    srcClip = miRegionCreate(&whole, 1);
  }

  RegionPtr dstClip;
  if (destination == source) {
    dstClip = srcClip;
  } else if (dstIsWindow) {
    auto* win = reinterpret_cast<WindowPtr>(destination);
    if (gc->subWindowMode == IncludeInferiors) {
      dstClip = NotClippedByChildren(win);
    } else {
      dstClip = miRegionCreate(nullptr, 1);
      miRegionCopy(dstClip, &win->clipList);
    }
    miTranslateRegion(dstClip, -win->drawable.x, -win->drawable.y);
  } else {
    const Box whole{0, 0, Clamp16(destination->width), Clamp16(destination->height)};
    dstClip = miRegionCreate(&whole, 1);
  }

  Region exposed;
  miRegionInit(&exposed, &srcBox, 1);
  miSubtract(&exposed, &exposed, srcClip);
  miTranslateRegion(&exposed, destinationX - sourceX, destinationY - sourceY);
  miIntersect(&exposed, &exposed, dstClip);

  bool extents = gc->graphicsExposures && miRegionNumRects(&exposed) > RECTLIMIT && dstIsWindow;
  if (extents && srcIsWindow) {
    auto* win = reinterpret_cast<WindowPtr>(source);
    RegionPtr shape = nullptr;
    if (win->optional) shape = win->optional->clipShape ? win->optional->clipShape : win->optional->boundingShape;
    if (shape && miRectIn(shape, &srcBox) != rgnIN) extents = false;
  }
  Box expBox{0, 0, 0, 0};
  if (extents) {
    expBox = *miRegionExtents(&exposed);
    miRegionReset(&exposed, &expBox);
  }
  if (dstIsWindow) {
    auto* win = reinterpret_cast<WindowPtr>(destination);
    if (win->backgroundState != BackgroundNone) {
      miTranslateRegion(&exposed, win->drawable.x, win->drawable.y);
      if (extents) miIntersect(&exposed, &exposed, &win->clipList);
      ScreenPtr screen = win->drawable.pScreen;
      if (screen->PaintWindowBackground) screen->PaintWindowBackground(win, &exposed, PW_BACKGROUND);
      if (extents)
        miRegionReset(&exposed, &expBox);
      else
        miTranslateRegion(&exposed, -win->drawable.x, -win->drawable.y);
    }
  }
  if (dstClip != srcClip) miRegionDestroy(dstClip);
  miRegionDestroy(srcClip);

  if (!gc->graphicsExposures) {
    miRegionUninit(&exposed);
    return nullptr;
  }
  RegionPtr result = miRegionCreate(nullptr, 1);
  if (result == &miBrokenRegion) {
    miRegionUninit(&exposed);
    return &miBrokenRegion;
  }
  *result = exposed;  // the record takes the boxes
  return result;
}

void miSendGraphicsExpose(ClientPtr client, RegionPtr region, XID drawable, int major, int minor) {
  if (region && !miRegionNil(region)) {
    const int n = miRegionNumRects(region);
    auto* events = static_cast<xEvent*>(Xcalloc(static_cast<long>(n) * sizeof(xEvent)));
    if (!events) return;
    const Box* boxes = miRegionRects(region);
    for (int i = 0; i < n; i++) {
      xEvent& e = events[i];
      e.u.u.type = GraphicsExpose;
      e.u.graphicsExposure.drawable = drawable;
      e.u.graphicsExposure.x = static_cast<uint16_t>(boxes[i].x1);
      e.u.graphicsExposure.y = static_cast<uint16_t>(boxes[i].y1);
      e.u.graphicsExposure.width = static_cast<uint16_t>(boxes[i].x2 - boxes[i].x1);
      e.u.graphicsExposure.height = static_cast<uint16_t>(boxes[i].y2 - boxes[i].y1);
      e.u.graphicsExposure.count = static_cast<uint16_t>(n - 1 - i);
      e.u.graphicsExposure.majorEvent = static_cast<uint8_t>(major);
      e.u.graphicsExposure.minorEvent = static_cast<uint16_t>(minor);
    }
    TryClientEvents(client, events, n, 0, 0, nullptr);
    Xfree(events);
    return;
  }
  xEvent e;
  std::memset(&e, 0, sizeof e);
  e.u.u.type = NoExpose;
  e.u.noExposure.drawable = drawable;
  e.u.noExposure.majorEvent = static_cast<uint8_t>(major);
  e.u.noExposure.minorEvent = static_cast<uint16_t>(minor);
  TryClientEvents(client, &e, 1, 0, 0, nullptr);
}

// ---- Painting -------------------------------------------------------------------

// The one place where window painting meets the GC layer: a new GC of the
// drawable's depth gets the fill through ChangeGC (holding the tile while it
// paints); a screen whose GCs have no PolyFillRect paints nothing.
void miFillWindowRects(DrawablePtr drawable, const miPaintFill& fill, int count, xRectangle* rects) {
  if (count <= 0) return;
  int status = Success;
  GCPtr gc = CreateGC(drawable, 0, nullptr, &status, nullptr);
  if (!gc) return;
  // The values in increasing bit order of the mask.
  ChangeGCVal values[7];
  int n = 0;
  Mask mask = GCFunction;
  values[n++].val = GXcopy;
  if (fill.tile) {
    mask |= GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
    values[n++].val = FillTiled;
    values[n++].ptr = fill.tile;
    values[n++].val = static_cast<uint32_t>(fill.tileX);
    values[n++].val = static_cast<uint32_t>(fill.tileY);
  } else {
    mask |= GCForeground | GCFillStyle;
    values[n++].val = static_cast<uint32_t>(fill.pixel);
    values[n++].val = FillSolid;
  }
  if (fill.includeInferiors) {
    mask |= GCSubwindowMode;
    values[n++].val = IncludeInferiors;
  }
  if (ChangeGC(gc, mask, values) == Success) {
    ValidateGCFor(gc, drawable);
    if (gc->ops && gc->ops->PolyFillRect) gc->ops->PolyFillRect(drawable, gc, count, rects);
  }
  FreeGCRecord(gc);
}

void miPaintWindow(WindowPtr window, RegionPtr region, int what) {
  miPaintFill fill{};
  if (what == PW_BACKGROUND) {
    switch (window->backgroundState) {
      case BackgroundNone:
        return;
      case BackgroundParentRelative: {
        WindowPtr parent = window->parent;
        if (parent && parent->drawable.pScreen->PaintWindowBackground)
          parent->drawable.pScreen->PaintWindowBackground(parent, region, PW_BACKGROUND);
        return;
      }
      case BackgroundPixel:
        fill.pixel = window->background.pixel;
        break;
      default:
        fill.tile = window->background.pixmap;
        break;
    }
  } else {
    if (window->borderIsPixel)
      fill.pixel = window->border.pixel;
    else
      fill.tile = window->border.pixmap;
  }
  const int n = miRegionNumRects(region);
  if (n <= 0) return;
  auto* rects = static_cast<xRectangle*>(Xalloc(static_cast<long>(n) * sizeof(xRectangle)));
  if (!rects) return;

  // Tiles line up with the origin window: for a border, the nearest
  // ancestor-or-self whose background is not ParentRelative.
  WindowPtr originWin = window;
  if (what == PW_BORDER)
    while (originWin->backgroundState == BackgroundParentRelative && originWin->parent) originWin = originWin->parent;

  ScreenPtr screen = window->drawable.pScreen;
  WindowPtr root = WindowTable ? WindowTable[screen->myNum] : nullptr;
  DrawablePtr target;
  int offx = 0, offy = 0;
  // Saved clip and position of a window painted as if it covered the screen.
  bool faked = false;
  Region savedClip;
  DDXPointRec savedPos{0, 0};
  if (root && window->drawable.depth == root->drawable.depth &&
      window->drawable.bitsPerPixel == root->drawable.bitsPerPixel) {
    // Through the root window, over the children.
    target = &root->drawable;
    fill.includeInferiors = true;
    fill.tileX = originWin->drawable.x;
    fill.tileY = originWin->drawable.y;
  } else if (what == PW_BORDER) {
    // The border lies outside the window's inside: paint the window as if it
    // covered the whole screen at 0, 0.
    faked = true;
    savedClip = window->clipList;
    savedPos = DDXPointRec{window->drawable.x, window->drawable.y};
    const Box screenBox{0, 0, screen->width, screen->height};
    miRegionInit(&window->clipList, &screenBox, 1);
    window->drawable.x = 0;
    window->drawable.y = 0;
    window->drawable.serialNumber = NextSerialNumber();
    target = &window->drawable;
    fill.tileX = originWin->drawable.x;
    fill.tileY = originWin->drawable.y;
  } else {
    target = &window->drawable;
    offx = window->drawable.x;
    offy = window->drawable.y;
    fill.tileX = 0;
    fill.tileY = 0;
  }
  const Box* boxes = miRegionRects(region);
  for (int i = 0; i < n; i++)
    rects[i] = xRectangle{static_cast<int16_t>(boxes[i].x1 - offx), static_cast<int16_t>(boxes[i].y1 - offy),
                          static_cast<uint16_t>(boxes[i].x2 - boxes[i].x1),
                          static_cast<uint16_t>(boxes[i].y2 - boxes[i].y1)};
  miFillWindowRects(target, fill, n, rects);
  if (faked) {
    miRegionUninit(&window->clipList);
    window->clipList = savedClip;
    window->drawable.x = savedPos.x;
    window->drawable.y = savedPos.y;
    window->drawable.serialNumber = NextSerialNumber();
  }
  Xfree(rects);
}

void miClearDrawable(DrawablePtr drawable, GCPtr gc) {
  const uint32_t foreground = static_cast<uint32_t>(gc->fgPixel), background = static_cast<uint32_t>(gc->bgPixel);
  DoChangeGC(gc, GCForeground, &background, false);
  ValidateGCFor(gc, drawable);
  xRectangle rect{0, 0, drawable->width, drawable->height};
  if (gc->ops && gc->ops->PolyFillRect) gc->ops->PolyFillRect(drawable, gc, 1, &rect);
  DoChangeGC(gc, GCForeground, &foreground, false);
  ValidateGCFor(gc, drawable);
}
