// The software sprite: when to save, paint, move and take down the cursor.
#include "mi/misprite.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "os/os.h"
#include "render/glyph.h"
#include "windows/colormaps/colormap.h"
#include "windows/cursors/cursor.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

int miSpriteScreenIndex = -1;

namespace {

uint32_t miSpriteGeneration = 0;
PrivateKey<miSpriteGCRec> spriteGCKey;

miSpriteScreenPtr SpriteScreen(ScreenPtr screen) {
  if (miSpriteScreenIndex < 0 || !screen || !screen->devPrivates) return nullptr;
  return static_cast<miSpriteScreenPtr>(screen->devPrivates[miSpriteScreenIndex].ptr);
}

// A box in screen coordinates, wide enough that no sum of protocol
// quantities wraps.
struct WideBox {
  long x1, y1, x2, y2;  // x2, y2 exclusive
};

int16_t Clamp16(long v) { return static_cast<int16_t>(std::clamp(v, -32768L, 32767L)); }

// Shares a pixel with the saved area.
bool Touches(const miSpriteScreenRec* sp, const WideBox& b) {
  return b.x1 < b.x2 && b.y1 < b.y2 && b.x1 < sp->saved.x2 && sp->saved.x1 < b.x2 && b.y1 < sp->saved.y2 &&
         sp->saved.y1 < b.y2;
}

// Meets the saved area, edges included: what reads check, so that a read
// right beside the cursor's area takes it down too.
bool Meets(const miSpriteScreenRec* sp, long x1, long y1, long x2, long y2) {
  return x1 <= sp->saved.x2 && sp->saved.x1 <= x2 && y1 <= sp->saved.y2 && sp->saved.y1 <= y2;
}

// ---- Colours ----------------------------------------------------------------------

void FindColors(ScreenPtr screen, miSpriteScreenPtr sp) {
  CursorPtr c = sp->cursor;
  ColormapPtr map = sp->installedMap;
  if (!map) map = static_cast<ColormapPtr>(LookupIDByType(screen->defColormap, RT_COLORMAP));
  xColorItem* src = &sp->colors[0];
  xColorItem* msk = &sp->colors[1];
  if (sp->colormap != map || src->red != c->foreRed || src->green != c->foreGreen || src->blue != c->foreBlue ||
      msk->red != c->backRed || msk->green != c->backGreen || msk->blue != c->backBlue) {
    sp->colormap = map;
    src->red = c->foreRed;
    src->green = c->foreGreen;
    src->blue = c->foreBlue;
    msk->red = c->backRed;
    msk->green = c->backGreen;
    msk->blue = c->backBlue;
    if (map) {
      // The nearest colours, without keeping a cell.
      FakeAllocColor(map, src);
      FakeAllocColor(map, msk);
      FakeFreeColor(map, src->pixel);
      FakeFreeColor(map, msk->pixel);
    } else {
      src->pixel = screen->blackPixel;
      msk->pixel = screen->whitePixel;
    }
  }
  sp->checkPixels = false;
}

// ---- Up and down -------------------------------------------------------------------

void miSpriteRestoreCursor(ScreenPtr screen) {
  miSpriteScreenPtr sp = SpriteScreen(screen);
  CursorPtr c = sp->cursor;
  const long w = miSpriteCursorWidth(screen, c);
  const long h = miSpriteCursorHeight(screen, c);
  const long x = long(sp->x) - c->bits->xhot;
  const long y = long(sp->y) - c->bits->yhot;
  sp->saved = {Clamp16(x - SPRITE_PAD), Clamp16(y - SPRITE_PAD), Clamp16(x + w + SPRITE_PAD),
               Clamp16(y + h + SPRITE_PAD)};
  if (!sp->funcs->SaveUnderCursor(screen, sp->saved.x1, sp->saved.y1, sp->saved.x2 - sp->saved.x1,
                                  sp->saved.y2 - sp->saved.y1))
    return;
  if (sp->checkPixels) FindColors(screen, sp);
  if (sp->funcs->PutUpCursor(screen, c, int(x), int(y), sp->colors[0].pixel, sp->colors[1].pixel)) sp->isUp = true;
}

void miSpriteRemoveCursor(ScreenPtr screen) {
  miSpriteScreenPtr sp = SpriteScreen(screen);
  sp->isUp = false;
  if (!sp->funcs->RestoreUnderCursor(screen, sp->saved.x1, sp->saved.y1, sp->saved.x2 - sp->saved.x1,
                                     sp->saved.y2 - sp->saved.y1))
    sp->isUp = true;
}

// Takes the cursor down when the area touches it. The area is in screen
// coordinates.
void RemoveIfTouched(ScreenPtr screen, const WideBox& area) {
  miSpriteScreenPtr sp = SpriteScreen(screen);
  if (sp && sp->isUp && Touches(sp, area)) miSpriteRemoveCursor(screen);
}

void RemoveIfRegionTouches(ScreenPtr screen, RegionPtr region, int dx = 0, int dy = 0) {
  miSpriteScreenPtr sp = SpriteScreen(screen);
  if (!sp || !sp->isUp || !region) return;
  Box shifted = {Clamp16(long(sp->saved.x1) + dx), Clamp16(long(sp->saved.y1) + dy),
                 Clamp16(long(sp->saved.x2) + dx), Clamp16(long(sp->saved.y2) + dy)};
  if (miRectIn(region, &shifted) != rgnOUT) miSpriteRemoveCursor(screen);
}

// ---- The pointer layer's sprite procedures ---------------------------------------------

bool miSpriteRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  miSpriteScreenPtr sp = SpriteScreen(screen);
  if (cursor == sp->cursor) sp->checkPixels = true;
  return sp->funcs->RealizeCursor(screen, cursor);
}

bool miSpriteUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  return SpriteScreen(screen)->funcs->UnrealizeCursor(screen, cursor);
}

void miSpriteSetCursor(ScreenPtr screen, CursorPtr cursor, int x, int y) {
  miSpriteScreenPtr sp = SpriteScreen(screen);
  if (!cursor) {
    sp->shouldBeUp = false;
    if (sp->isUp) miSpriteRemoveCursor(screen);
    sp->cursor = nullptr;
    return;
  }
  sp->shouldBeUp = true;
  if (sp->x == x && sp->y == y && sp->cursor == cursor && !sp->checkPixels) return;
  sp->x = x;
  sp->y = y;
  if (sp->checkPixels || sp->cursor != cursor) {
    sp->cursor = cursor;
    FindColors(screen, sp);
  }
  if (sp->isUp) {
    const long w = miSpriteCursorWidth(screen, cursor);
    const long h = miSpriteCursorHeight(screen, cursor);
    const long sx = long(x) - cursor->bits->xhot;
    const long sy = long(y) - cursor->bits->yhot;
    Box& s = sp->saved;
    if (sx + w >= s.x1 && sx < s.x2 && sy + h >= s.y1 && sy < s.y2 && s.x2 - s.x1 == w + 2 * SPRITE_PAD &&
        s.y2 - s.y1 == h + 2 * SPRITE_PAD) {
      // Moved within reach of the saved area: redraw without taking the
      // cursor down.
      sp->isUp = false;
      if (!(sx >= s.x1 && sx + w < s.x2 && sy >= s.y1 && sy + h < s.y2)) {
        const long nx1 = sx - SPRITE_PAD, ny1 = sy - SPRITE_PAD;
        const long nx2 = nx1 + w + 2 * SPRITE_PAD, ny2 = ny1 + h + 2 * SPRITE_PAD;
        if (nx1 < -32768 || ny1 < -32768 || nx2 > 32767 || ny2 > 32767) {
          // No room to keep the pad: put it up afresh below.
          sp->isUp = true;
          miSpriteRemoveCursor(screen);
          if (!sp->isUp) miSpriteRestoreCursor(screen);
          return;
        }
        const int dx = int(s.x1 - nx1), dy = int(s.y1 - ny1);
        s = {int16_t(nx1), int16_t(ny1), int16_t(nx2), int16_t(ny2)};
        sp->funcs->ChangeSave(screen, s.x1, s.y1, s.x2 - s.x1, s.y2 - s.y1, dx, dy);
      }
      if (sp->funcs->MoveCursor(screen, cursor, s.x1, s.y1, s.x2 - s.x1, s.y2 - s.y1, int(sx - s.x1),
                                int(sy - s.y1), sp->colors[0].pixel, sp->colors[1].pixel))
        sp->isUp = true;
    } else {
      miSpriteRemoveCursor(screen);
    }
  }
  if (!sp->isUp && sp->cursor) miSpriteRestoreCursor(screen);
}

void miSpriteMoveCursor(ScreenPtr screen, int x, int y) {
  miSpriteScreenPtr sp = SpriteScreen(screen);
  miSpriteSetCursor(screen, sp->cursor, x, y);
}

// ---- Wrapped screen procedures ---------------------------------------------------------

void UnwrapPicture(ScreenPtr screen, miSpriteScreenPtr sp);

bool miSpriteCloseScreen(int index, ScreenPtr screen) {
  miSpriteScreenPtr sp = SpriteScreen(screen);
  UnwrapSlot(screen->wraps, sp->CloseScreen);
  UnwrapSlot(screen->wraps, sp->GetImage);
  UnwrapSlot(screen->wraps, sp->GetSpans);
  UnwrapSlot(screen->wraps, sp->SourceValidate);
  UnwrapSlot(screen->wraps, sp->CopyWindow);
  UnwrapSlot(screen->wraps, sp->PaintWindowBackground);
  UnwrapSlot(screen->wraps, sp->PaintWindowBorder);
  UnwrapSlot(screen->wraps, sp->SaveDoomedAreas);
  UnwrapSlot(screen->wraps, sp->InstallColormap);
  UnwrapSlot(screen->wraps, sp->StoreColors);
  UnwrapSlot(screen->wraps, sp->BlockHandler);
  UnwrapSlot(screen->wraps, sp->CreateGC);
  UnwrapPicture(screen, sp);
  Xfree(sp);
  screen->devPrivates[miSpriteScreenIndex].ptr = nullptr;
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

void miSpriteGetImage(DrawablePtr d, int x, int y, int w, int h, unsigned format, unsigned long planeMask,
                      char* out) {
  ScreenPtr screen = d->pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  if (d->type == DRAWABLE_WINDOW && sp->isUp) {
    const long x1 = long(d->x) + x, y1 = long(d->y) + y;
    if (Meets(sp, x1, y1, x1 + w, y1 + h)) miSpriteRemoveCursor(screen);
  }
  Unwrapped below(sp->GetImage);
  screen->GetImage(d, x, y, w, h, format, planeMask, out);
}

void miSpriteGetSpans(DrawablePtr d, int maxWidth, DDXPointPtr points, int* widths, int count, char* out) {
  ScreenPtr screen = d->pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  if (d->type == DRAWABLE_WINDOW && sp->isUp) {
    for (int i = 0; i < count; i++) {
      const long x = long(d->x) + points[i].x, y = long(d->y) + points[i].y;
      if (Meets(sp, x, y, x + widths[i], y)) {
        miSpriteRemoveCursor(screen);
        break;
      }
    }
  }
  Unwrapped below(sp->GetSpans);
  screen->GetSpans(d, maxWidth, points, widths, count, out);
}

void miSpriteSourceValidate(DrawablePtr d, int x, int y, int w, int h) {
  ScreenPtr screen = d->pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  if (d->type == DRAWABLE_WINDOW && sp->isUp) {
    const long x1 = long(d->x) + x, y1 = long(d->y) + y;
    if (Meets(sp, x1, y1, x1 + w, y1 + h)) miSpriteRemoveCursor(screen);
  }
  Unwrapped below(sp->SourceValidate);
  if (screen->SourceValidate) screen->SourceValidate(d, x, y, w, h);
}

void miSpriteCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr source) {
  ScreenPtr screen = window->drawable.pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  // The pixels are read from the old place and written to the new one.
  RemoveIfRegionTouches(screen, source);
  RemoveIfRegionTouches(screen, source, oldOrigin.x - window->drawable.x, oldOrigin.y - window->drawable.y);
  Unwrapped below(sp->CopyWindow);
  screen->CopyWindow(window, oldOrigin, source);
}

void miSpritePaintWindowBackground(WindowPtr window, RegionPtr region, int what) {
  ScreenPtr screen = window->drawable.pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  RemoveIfRegionTouches(screen, region);
  Unwrapped below(sp->PaintWindowBackground);
  screen->PaintWindowBackground(window, region, what);
}

void miSpritePaintWindowBorder(WindowPtr window, RegionPtr region, int what) {
  ScreenPtr screen = window->drawable.pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  RemoveIfRegionTouches(screen, region);
  Unwrapped below(sp->PaintWindowBorder);
  screen->PaintWindowBorder(window, region, what);
}

void miSpriteSaveDoomedAreas(WindowPtr window, RegionPtr region, int dx, int dy) {
  ScreenPtr screen = window->drawable.pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  RemoveIfRegionTouches(screen, region, dx, dy);
  Unwrapped below(sp->SaveDoomedAreas);
  screen->SaveDoomedAreas(window, region, dx, dy);
}

void miSpriteInstallColormap(ColormapPtr map) {
  ScreenPtr screen = map->pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  {
    Unwrapped below(sp->InstallColormap);
    screen->InstallColormap(map);
  }
  sp->installedMap = map;
  if (sp->colormap != map) {
    sp->checkPixels = true;
    if (sp->isUp) miSpriteRemoveCursor(screen);
  }
}

// The bits of a pixel under one channel's mask.
bool SameUnder(Pixel a, Pixel b, uint32_t mask) { return (a & mask) == (b & mask); }

void miSpriteStoreColors(ColormapPtr map, int count, xColorItem* items) {
  ScreenPtr screen = map->pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  {
    Unwrapped below(sp->StoreColors);
    screen->StoreColors(map, count, items);
  }
  if (sp->colormap != map) return;
  bool updated = false;
  if ((map->pVisual->c_class | 1) == DirectColor) {
    // Each channel of a cursor pixel is its own cell.
    const VisualRecord* v = map->pVisual;
    for (int i = 0; i < count; i++) {
      for (xColorItem& c : sp->colors) {
        if ((items[i].flags & DoRed) && SameUnder(c.pixel, items[i].pixel, v->redMask)) {
          c.red = items[i].red;
          updated = true;
        }
        if ((items[i].flags & DoGreen) && SameUnder(c.pixel, items[i].pixel, v->greenMask)) {
          c.green = items[i].green;
          updated = true;
        }
        if ((items[i].flags & DoBlue) && SameUnder(c.pixel, items[i].pixel, v->blueMask)) {
          c.blue = items[i].blue;
          updated = true;
        }
      }
    }
  } else {
    int matched = 0;
    for (int i = 0; i < count && matched < 2; i++) {
      for (xColorItem& c : sp->colors) {
        if (c.pixel == items[i].pixel) {
          c = items[i];
          updated = true;
          matched++;
        }
      }
    }
  }
  if (updated) {
    sp->checkPixels = true;
    if (sp->isUp) miSpriteRemoveCursor(screen);
  }
}

void miSpriteBlockHandler(int index, void* data, void* timeout, void* readmask) {
  ScreenPtr screen = screenInfo.screens[index];
  miSpriteScreenPtr sp = SpriteScreen(screen);
  {
    Unwrapped below(sp->BlockHandler);
    if (screen->BlockHandler) screen->BlockHandler(index, data, timeout, readmask);
  }
  if (sp->shouldBeUp && !sp->isUp && sp->cursor) miSpriteRestoreCursor(screen);
}

// ---- GC functions and operations -------------------------------------------------------

extern GCFuncs miSpriteGCFuncs;
extern GCOps miSpriteGCOps;

miSpriteGCRec* SpriteGC(GCPtr gc) { return spriteGCKey.Get(gc); }

bool miSpriteCreateGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  miSpriteScreenPtr sp = SpriteScreen(screen);
  bool ok;
  {
    Unwrapped below(sp->CreateGC);
    ok = screen->CreateGC(gc);
  }
  if (ok) WrapSlot(gc->wraps, gc->funcs, SpriteGC(gc)->funcs, &miSpriteGCFuncs);
  return ok;
}

// The operations are covered only while the GC draws to a window: pixmaps
// never hold the cursor.
void miSpriteValidateGC(GCPtr gc, unsigned long changes, DrawablePtr d) {
  miSpriteGCRec* rec = SpriteGC(gc);
  UnwrapSlot(gc->wraps, rec->ops);
  {
    Unwrapped funcs(rec->funcs);
    gc->funcs->ValidateGC(gc, changes, d);
  }
  if (d->type == DRAWABLE_WINDOW) WrapSlot(gc->wraps, gc->ops, rec->ops, &miSpriteGCOps);
}

GCFuncs miSpriteGCFuncs = GCFuncsPassThrough<miSpriteGCRec, SpriteGC>::Table(miSpriteValidateGC);

// Before an operation draws into a window: the cursor goes down when the
// operation's box (drawable coordinates; none: wherever the GC may draw)
// meets the saved area inside the GC's clip.
void BeforeDrawing(DrawablePtr d, GCPtr gc, const WideBox* box) {
  miSpriteScreenPtr sp = SpriteScreen(d->pScreen);
  if (!sp || !sp->isUp) return;
  WideBox area{LONG_MIN / 2, LONG_MIN / 2, LONG_MAX / 2, LONG_MAX / 2};
  if (box) area = {box->x1 + d->x, box->y1 + d->y, box->x2 + d->x, box->y2 + d->y};
  if (gc->compositeClip) {
    const Box& e = gc->compositeClip->extents;
    area = {std::max<long>(area.x1, e.x1), std::max<long>(area.y1, e.y1), std::min<long>(area.x2, e.x2),
            std::min<long>(area.y2, e.y2)};
  }
  RemoveIfTouched(d->pScreen, area);
}

// A copy reading from a window on the screen reads the cursor's pixels.
void BeforeReading(DrawablePtr source, long x, long y, long w, long h) {
  if (source->type != DRAWABLE_WINDOW) return;
  miSpriteScreenPtr sp = SpriteScreen(source->pScreen);
  if (!sp || !sp->isUp) return;
  const long x1 = long(source->x) + x, y1 = long(source->y) + y;
  if (Meets(sp, x1, y1, x1 + w, y1 + h)) miSpriteRemoveCursor(source->pScreen);
}

struct BoxBuilder {
  WideBox b{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
  void Add(long x1, long y1, long x2, long y2) {
    b.x1 = std::min(b.x1, x1);
    b.y1 = std::min(b.y1, y1);
    b.x2 = std::max(b.x2, x2);
    b.y2 = std::max(b.y2, y2);
  }
};

// Calls the operation below with the GC's functions and operations uncovered.
template <auto Op, class... Args>
auto Below(GCPtr gc, Args... args) {
  miSpriteGCRec* rec = SpriteGC(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  return (gc->ops->*Op)(args...);
}

void miSpriteFillSpans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr pts, int* widths, int sorted) {
  BoxBuilder bb;
  for (int i = 0; i < n; i++) bb.Add(pts[i].x, pts[i].y, long(pts[i].x) + widths[i], long(pts[i].y) + 1);
  BeforeDrawing(d, gc, &bb.b);
  Below<&GCOps::FillSpans>(gc, d, gc, n, pts, widths, sorted);
}

void miSpriteSetSpans(DrawablePtr d, GCPtr gc, char* src, DDXPointPtr pts, int* widths, int n, int sorted) {
  BoxBuilder bb;
  for (int i = 0; i < n; i++) bb.Add(pts[i].x, pts[i].y, long(pts[i].x) + widths[i], long(pts[i].y) + 1);
  BeforeDrawing(d, gc, &bb.b);
  Below<&GCOps::SetSpans>(gc, d, gc, src, pts, widths, n, sorted);
}

void miSpritePutImage(DrawablePtr d, GCPtr gc, int depth, int x, int y, int w, int h, int leftPad, int format,
                      char* bits) {
  WideBox b{x, y, long(x) + w, long(y) + h};
  BeforeDrawing(d, gc, &b);
  Below<&GCOps::PutImage>(gc, d, gc, depth, x, y, w, h, leftPad, format, bits);
}

RegionPtr miSpriteCopyArea(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx,
                           int dy) {
  BeforeReading(src, sx, sy, w, h);
  WideBox b{dx, dy, long(dx) + w, long(dy) + h};
  BeforeDrawing(dst, gc, &b);
  return Below<&GCOps::CopyArea>(gc, src, dst, gc, sx, sy, w, h, dx, dy);
}

RegionPtr miSpriteCopyPlane(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx,
                            int dy, unsigned long plane) {
  BeforeReading(src, sx, sy, w, h);
  WideBox b{dx, dy, long(dx) + w, long(dy) + h};
  BeforeDrawing(dst, gc, &b);
  return Below<&GCOps::CopyPlane>(gc, src, dst, gc, sx, sy, w, h, dx, dy, plane);
}

void miSpritePolyPoint(DrawablePtr d, GCPtr gc, int mode, int n, xPoint* pts) {
  BoxBuilder bb;
  long x = 0, y = 0;
  for (int i = 0; i < n; i++) {
    if (mode == CoordModePrevious && i > 0) {
      x += pts[i].x;
      y += pts[i].y;
    } else {
      x = pts[i].x;
      y = pts[i].y;
    }
    bb.Add(x, y, x + 1, y + 1);
  }
  BeforeDrawing(d, gc, &bb.b);
  Below<&GCOps::PolyPoint>(gc, d, gc, mode, n, pts);
}

void miSpritePolylines(DrawablePtr d, GCPtr gc, int mode, int n, DDXPointPtr pts) {
  BeforeDrawing(d, gc, nullptr);
  Below<&GCOps::Polylines>(gc, d, gc, mode, n, pts);
}

void miSpritePolySegment(DrawablePtr d, GCPtr gc, int n, xSegment* segs) {
  BeforeDrawing(d, gc, nullptr);
  Below<&GCOps::PolySegment>(gc, d, gc, n, segs);
}

void miSpritePolyRectangle(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  // Square corners reach half the line width beyond the outline.
  const long half = gc->lineWidth / 2 + 1;
  BoxBuilder bb;
  for (int i = 0; i < n; i++)
    bb.Add(rects[i].x - half, rects[i].y - half, long(rects[i].x) + rects[i].width + half + 1,
           long(rects[i].y) + rects[i].height + half + 1);
  BeforeDrawing(d, gc, &bb.b);
  Below<&GCOps::PolyRectangle>(gc, d, gc, n, rects);
}

void miSpritePolyArc(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  BeforeDrawing(d, gc, nullptr);
  Below<&GCOps::PolyArc>(gc, d, gc, n, arcs);
}

void miSpriteFillPolygon(DrawablePtr d, GCPtr gc, int shape, int mode, int n, DDXPointPtr pts) {
  BeforeDrawing(d, gc, nullptr);
  Below<&GCOps::FillPolygon>(gc, d, gc, shape, mode, n, pts);
}

void miSpritePolyFillRect(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  BoxBuilder bb;
  for (int i = 0; i < n; i++)
    bb.Add(rects[i].x, rects[i].y, long(rects[i].x) + rects[i].width, long(rects[i].y) + rects[i].height);
  BeforeDrawing(d, gc, &bb.b);
  Below<&GCOps::PolyFillRect>(gc, d, gc, n, rects);
}

void miSpritePolyFillArc(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  BoxBuilder bb;
  for (int i = 0; i < n; i++)
    bb.Add(arcs[i].x, arcs[i].y, long(arcs[i].x) + arcs[i].width + 1, long(arcs[i].y) + arcs[i].height + 1);
  BeforeDrawing(d, gc, &bb.b);
  Below<&GCOps::PolyFillArc>(gc, d, gc, n, arcs);
}

int miSpritePolyText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char* chars) {
  BeforeDrawing(d, gc, nullptr);
  return Below<&GCOps::PolyText8>(gc, d, gc, x, y, n, chars);
}

int miSpritePolyText16(DrawablePtr d, GCPtr gc, int x, int y, int n, uint16_t* chars) {
  BeforeDrawing(d, gc, nullptr);
  return Below<&GCOps::PolyText16>(gc, d, gc, x, y, n, chars);
}

void miSpriteImageText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char* chars) {
  BeforeDrawing(d, gc, nullptr);
  Below<&GCOps::ImageText8>(gc, d, gc, x, y, n, chars);
}

void miSpriteImageText16(DrawablePtr d, GCPtr gc, int x, int y, int n, uint16_t* chars) {
  BeforeDrawing(d, gc, nullptr);
  Below<&GCOps::ImageText16>(gc, d, gc, x, y, n, chars);
}

void miSpriteImageGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* base) {
  BeforeDrawing(d, gc, nullptr);
  Below<&GCOps::ImageGlyphBlt>(gc, d, gc, x, y, n, glyphs, base);
}

void miSpritePolyGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* base) {
  BeforeDrawing(d, gc, nullptr);
  Below<&GCOps::PolyGlyphBlt>(gc, d, gc, x, y, n, glyphs, base);
}

void miSpritePushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr d, int w, int h, int x, int y) {
  WideBox b{x, y, long(x) + w, long(y) + h};
  BeforeDrawing(d, gc, &b);
  Below<&GCOps::PushPixels>(gc, gc, bitmap, d, w, h, x, y);
}

GCOps miSpriteGCOps = {
    miSpriteFillSpans,    miSpriteSetSpans,     miSpritePutImage,      miSpriteCopyArea,     miSpriteCopyPlane,
    miSpritePolyPoint,    miSpritePolylines,    miSpritePolySegment,   miSpritePolyRectangle, miSpritePolyArc,
    miSpriteFillPolygon,  miSpritePolyFillRect, miSpritePolyFillArc,   miSpritePolyText8,    miSpritePolyText16,
    miSpriteImageText8,   miSpriteImageText16,  miSpriteImageGlyphBlt, miSpritePolyGlyphBlt, miSpritePushPixels,
    {},
};

// ---- Render's drawing procedures -------------------------------------------------------
// Render composites straight into a window's pixels, so its procedures are
// covered as the GC operations are: the cursor goes down before a drawing
// whose box meets it inside the destination's clip (the pictures are
// validated by then), and before a source or mask that is a window is read
// where it lies.

constexpr WideBox kAnywhere{LONG_MIN / 2, LONG_MIN / 2, LONG_MAX / 2, LONG_MAX / 2};

// The box (destination drawable coordinates; null: anywhere) about to be
// drawn into the picture.
void BeforePictureDrawing(PicturePtr dst, const WideBox* box) {
  DrawablePtr d = dst->pDrawable;
  if (!d || d->type != DRAWABLE_WINDOW) return;
  miSpriteScreenPtr sp = SpriteScreen(d->pScreen);
  if (!sp || !sp->isUp) return;
  WideBox area = kAnywhere;
  if (box) area = {box->x1 + d->x, box->y1 + d->y, box->x2 + d->x, box->y2 + d->y};
  if (dst->pCompositeClip) {
    const Box& e = dst->pCompositeClip->extents;
    area = {std::max<long>(area.x1, e.x1), std::max<long>(area.y1, e.y1), std::min<long>(area.x2, e.x2),
            std::min<long>(area.y2, e.y2)};
  }
  RemoveIfTouched(d->pScreen, area);
}

// A source or mask read at (x, y, w, h) of its drawable; null `box` (or a
// transform or repeat, which may reach any of it): the whole drawable.
void BeforePictureReading(PicturePtr picture, const WideBox* box) {
  if (!picture) return;
  DrawablePtr d = picture->pDrawable;
  if (!d || d->type != DRAWABLE_WINDOW) return;
  if (box && !picture->transform && !picture->repeat)
    BeforeReading(d, box->x1, box->y1, box->x2 - box->x1, box->y2 - box->y1);
  else
    BeforeReading(d, 0, 0, d->width, d->height);
}

// Whole pixels that hold a 16.16 coordinate, with one more on each side for
// the edge's antialiasing.
long FloorFixed(xFixed v) { return (long{v} >> 16) - 1; }
long CeilFixed(xFixed v) { return ((long{v} + 0xffff) >> 16) + 1; }

void AddPoint(BoxBuilder& bb, const xPointFixed& p) {
  bb.Add(FloorFixed(p.x), FloorFixed(p.y), CeilFixed(p.x), CeilFixed(p.y));
}

// Where an edge crosses the line y (16.16), in 16.16, extended past its
// points as trapezoids use it; false for a level edge, which has none.
bool EdgeAt(const xLineFixed& line, xFixed y, double* x) {
  if (line.p1.y == line.p2.y) return false;
  *x = line.p1.x + (double(y) - line.p1.y) * (double(line.p2.x) - line.p1.x) / (double(line.p2.y) - line.p1.y);
  return true;
}

// The trapezoids' box; null when an edge is level (its span is then not
// known here).
const WideBox* TrapezoidsBox(BoxBuilder& bb, int n, const xTrapezoid* traps) {
  for (int i = 0; i < n; i++) {
    const xTrapezoid& t = traps[i];
    for (const xLineFixed* line : {&t.left, &t.right})
      for (xFixed y : {t.top, t.bottom}) {
        double x;
        if (!EdgeAt(*line, y, &x)) return nullptr;
        // Far edges are clamped: the box only decides whether the cursor goes.
        x = std::clamp(x / 65536.0, -1e9, 1e9);
        bb.Add(long(std::floor(x)) - 1, FloorFixed(t.top), long(std::ceil(x)) + 1, CeilFixed(t.bottom));
      }
  }
  return &bb.b;
}

PictureScreenPtr PictureTable(PicturePtr dst) { return GetPictureScreen(dst->pDrawable->pScreen); }
miSpriteScreenPtr DstSprite(PicturePtr dst) { return SpriteScreen(dst->pDrawable->pScreen); }

void miSpriteComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                       int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  const WideBox from{xSrc, ySrc, long(xSrc) + width, long(ySrc) + height};
  BeforePictureReading(src, &from);
  const WideBox through{xMask, yMask, long(xMask) + width, long(yMask) + height};
  BeforePictureReading(mask, &through);
  const WideBox to{xDst, yDst, long(xDst) + width, long(yDst) + height};
  BeforePictureDrawing(dst, &to);
  Unwrapped below(DstSprite(dst)->Composite);
  PictureTable(dst)->Composite(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void miSpriteGlyphs(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                    int16_t ySrc, int nlist, GlyphListPtr lists, GlyphPtr* glyphs) {
  BeforePictureReading(src, nullptr);
  // The pen starts at the drawable's origin; each glyph covers its image.
  BoxBuilder bb;
  long x = 0, y = 0;
  GlyphPtr* next = glyphs;
  for (int l = 0; l < nlist; l++) {
    x += lists[l].xOff;
    y += lists[l].yOff;
    for (int i = 0; i < lists[l].len; i++) {
      const xGlyphInfo& info = (*next++)->info;
      bb.Add(x - info.x, y - info.y, x - info.x + info.width, y - info.y + info.height);
      x += info.xOff;
      y += info.yOff;
    }
  }
  BeforePictureDrawing(dst, &bb.b);
  Unwrapped below(DstSprite(dst)->Glyphs);
  PictureTable(dst)->Glyphs(op, src, dst, maskFormat, xSrc, ySrc, nlist, lists, glyphs);
}

void miSpriteCompositeRects(uint8_t op, PicturePtr dst, const xRenderColor* color, int n, const xRectangle* rects) {
  BoxBuilder bb;
  for (int i = 0; i < n; i++)
    bb.Add(rects[i].x, rects[i].y, long(rects[i].x) + rects[i].width, long(rects[i].y) + rects[i].height);
  BeforePictureDrawing(dst, &bb.b);
  Unwrapped below(DstSprite(dst)->CompositeRects);
  PictureTable(dst)->CompositeRects(op, dst, color, n, rects);
}

void miSpriteTrapezoids(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                        int16_t ySrc, int n, const xTrapezoid* traps) {
  BeforePictureReading(src, nullptr);
  BoxBuilder bb;
  BeforePictureDrawing(dst, TrapezoidsBox(bb, n, traps));
  Unwrapped below(DstSprite(dst)->Trapezoids);
  PictureTable(dst)->Trapezoids(op, src, dst, maskFormat, xSrc, ySrc, n, traps);
}

void miSpriteTriangles(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                       int16_t ySrc, int n, const xTriangle* triangles) {
  BeforePictureReading(src, nullptr);
  BoxBuilder bb;
  for (int i = 0; i < n; i++)
    for (const xPointFixed* p : {&triangles[i].p1, &triangles[i].p2, &triangles[i].p3}) AddPoint(bb, *p);
  BeforePictureDrawing(dst, &bb.b);
  Unwrapped below(DstSprite(dst)->Triangles);
  PictureTable(dst)->Triangles(op, src, dst, maskFormat, xSrc, ySrc, n, triangles);
}

// Strips and fans: every triangle's corners are among the points.
template <Wrap<TriStripProcPtr> miSpriteScreenRec::*Slot, TriStripProcPtr PictureScreenRec::*Proc>
void miSpritePointShapes(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                         int16_t ySrc, int n, const xPointFixed* points) {
  BeforePictureReading(src, nullptr);
  BoxBuilder bb;
  for (int i = 0; i < n; i++) AddPoint(bb, points[i]);
  BeforePictureDrawing(dst, &bb.b);
  Unwrapped below(DstSprite(dst)->*Slot);
  (PictureTable(dst)->*Proc)(op, src, dst, maskFormat, xSrc, ySrc, n, points);
}

void miSpriteAddTraps(PicturePtr picture, int16_t xOff, int16_t yOff, int n, const xTrap* traps) {
  BeforePictureDrawing(picture, nullptr);
  Unwrapped below(DstSprite(picture)->AddTraps);
  PictureTable(picture)->AddTraps(picture, xOff, yOff, n, traps);
}

// A screen without Render has nothing to cover; slots left empty stay empty.
PictureScreenPtr SpritePictureScreen(ScreenPtr screen) {
  return PictureScreenPrivateIndex < 0 ? nullptr : GetPictureScreenIfSet(screen);
}

void WrapPicture(ScreenPtr screen, miSpriteScreenPtr sp) {
  PictureScreenPtr ps = SpritePictureScreen(screen);
  if (!ps) return;
  if (ps->Composite) WrapSlot(ps->wraps, ps->Composite, sp->Composite, miSpriteComposite);
  if (ps->Glyphs) WrapSlot(ps->wraps, ps->Glyphs, sp->Glyphs, miSpriteGlyphs);
  if (ps->CompositeRects) WrapSlot(ps->wraps, ps->CompositeRects, sp->CompositeRects, miSpriteCompositeRects);
  if (ps->Trapezoids) WrapSlot(ps->wraps, ps->Trapezoids, sp->Trapezoids, miSpriteTrapezoids);
  if (ps->Triangles) WrapSlot(ps->wraps, ps->Triangles, sp->Triangles, miSpriteTriangles);
  if (ps->TriStrip)
    WrapSlot(ps->wraps, ps->TriStrip, sp->TriStrip,
             miSpritePointShapes<&miSpriteScreenRec::TriStrip, &PictureScreenRec::TriStrip>);
  if (ps->TriFan)
    WrapSlot(ps->wraps, ps->TriFan, sp->TriFan,
             miSpritePointShapes<&miSpriteScreenRec::TriFan, &PictureScreenRec::TriFan>);
  if (ps->AddTraps) WrapSlot(ps->wraps, ps->AddTraps, sp->AddTraps, miSpriteAddTraps);
}

void UnwrapPicture(ScreenPtr screen, miSpriteScreenPtr sp) {
  PictureScreenPtr ps = SpritePictureScreen(screen);
  if (!ps) return;
  UnwrapSlot(ps->wraps, sp->Composite);
  UnwrapSlot(ps->wraps, sp->Glyphs);
  UnwrapSlot(ps->wraps, sp->CompositeRects);
  UnwrapSlot(ps->wraps, sp->Trapezoids);
  UnwrapSlot(ps->wraps, sp->Triangles);
  UnwrapSlot(ps->wraps, sp->TriStrip);
  UnwrapSlot(ps->wraps, sp->TriFan);
  UnwrapSlot(ps->wraps, sp->AddTraps);
}

}  // namespace

miPointerSpriteFuncRec miSpritePointerFuncs = {miSpriteRealizeCursor, miSpriteUnrealizeCursor, miSpriteSetCursor,
                                               miSpriteMoveCursor};

miSpriteScreenPtr miSpriteGetScreen(ScreenPtr screen) { return SpriteScreen(screen); }

int miSpriteCursorWidth(ScreenPtr screen, CursorPtr cursor) {
  return std::min<int>(cursor->bits->width, std::max<int>(screen->width, 1));
}

int miSpriteCursorHeight(ScreenPtr screen, CursorPtr cursor) {
  return std::min<int>(cursor->bits->height, std::max<int>(screen->height, 1));
}

bool miSpriteInitialize(ScreenPtr screen, miSpriteCursorFuncPtr cursorFuncs, miPointerScreenFuncPtr screenFuncs) {
  if (miSpriteScreenIndex < 0 || miSpriteGeneration != serverGeneration) {
    miSpriteScreenIndex = AllocateScreenPrivateIndex();
    if (miSpriteScreenIndex < 0) return false;
    spriteGCKey.index = AllocateGCPrivateIndex();
    if (spriteGCKey.index < 0) return false;
    miSpriteGeneration = serverGeneration;
  }
  if (!AllocateGCPrivate(screen, spriteGCKey.index, sizeof(miSpriteGCRec))) return false;
  auto* sp = static_cast<miSpriteScreenPtr>(Xcalloc(sizeof(miSpriteScreenRec)));
  if (!sp) return false;
  if (!miPointerInitialize(screen, &miSpritePointerFuncs, screenFuncs, true)) {
    Xfree(sp);
    return false;
  }
  for (int i = 0; i < screen->numVisuals; i++) {
    if (screen->visuals[i].vid == screen->rootVisual) sp->visual = &screen->visuals[i];
  }
  sp->funcs = cursorFuncs;
  sp->checkPixels = true;
  screen->devPrivates[miSpriteScreenIndex].ptr = sp;

  WrapSlot(screen->wraps, screen->CloseScreen, sp->CloseScreen, miSpriteCloseScreen);
  WrapSlot(screen->wraps, screen->GetImage, sp->GetImage, miSpriteGetImage);
  WrapSlot(screen->wraps, screen->GetSpans, sp->GetSpans, miSpriteGetSpans);
  // Slots left empty stay empty: their callers skip them.
  if (screen->SourceValidate) WrapSlot(screen->wraps, screen->SourceValidate, sp->SourceValidate, miSpriteSourceValidate);
  if (screen->SaveDoomedAreas)
    WrapSlot(screen->wraps, screen->SaveDoomedAreas, sp->SaveDoomedAreas, miSpriteSaveDoomedAreas);
  WrapSlot(screen->wraps, screen->CopyWindow, sp->CopyWindow, miSpriteCopyWindow);
  WrapSlot(screen->wraps, screen->PaintWindowBackground, sp->PaintWindowBackground, miSpritePaintWindowBackground);
  WrapSlot(screen->wraps, screen->PaintWindowBorder, sp->PaintWindowBorder, miSpritePaintWindowBorder);
  WrapSlot(screen->wraps, screen->InstallColormap, sp->InstallColormap, miSpriteInstallColormap);
  WrapSlot(screen->wraps, screen->StoreColors, sp->StoreColors, miSpriteStoreColors);
  WrapSlot(screen->wraps, screen->BlockHandler, sp->BlockHandler, miSpriteBlockHandler);
  WrapSlot(screen->wraps, screen->CreateGC, sp->CreateGC, miSpriteCreateGC);
  WrapPicture(screen, sp);
  return true;
}
