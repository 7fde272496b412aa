// The composite wrapper's screen and GC sides: the record of each window's
// pixmap, the backing GC that draws a client GC's operations into it, and
// window painting, read-backs and window copies within it.
#include "miext/cw/cw.h"

#include <algorithm>

#include "dix/main.h"
#include "miext/cw/cw_internal.h"
#include "os/os.h"
#include "proto/xproto.h"

PrivateKey<CwScreenRec> cwScreenKey;
PrivateKey<CwPictureRec> cwPictureKey;
PrivateKey<PictureRec> cwBackingKey;

namespace {

PrivateKey<CwGCRec> cwGCKey;
PrivateKey<PixmapRec> cwWindowKey;  // the window's own pixmap, or none
uint32_t cwGeneration = 0;

extern GCFuncs cwGCFuncs;
extern GCOps cwGCOps;

CwScreenRec* ScreenRec(ScreenPtr screen) { return cwScreenKey.Get(screen); }
CwGCRec* GCRec(GCPtr gc) { return cwGCKey.Get(gc); }

PixmapPtr OwnPixmap(WindowPtr window) { return cwWindowKey.Get(window); }

// Whether the window draws off screen: redirected itself or inside a
// redirected window. Only those windows' pixmaps are this layer's; any
// other pixmap handed to a window (a frame the window system draws it
// into) belongs to the layers below. Pixmaps are handed down a tree parent
// first, so the parent's record already tells whether an ancestor is
// redirected: asking it keeps a deep chain's walk linear, where climbing
// to the root for each window would cost the depth's square.
bool DrawsOffScreen(WindowPtr window) {
  if (window->redirectDraw) return true;
  WindowPtr parent = window->parent;
  return parent && (parent->redirectDraw || OwnPixmap(parent));
}

// ---- Screen pixmap records ----------------------------------------------------------

PixmapPtr cwGetWindowPixmap(WindowPtr window) {
  if (PixmapPtr pixmap = OwnPixmap(window)) return pixmap;
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(ScreenRec(screen)->GetWindowPixmap);
  return screen->GetWindowPixmap ? screen->GetWindowPixmap(window) : nullptr;
}

// The layers below keep drawing the window where they drew it: the
// redirection is this layer's alone.
void cwSetWindowPixmap(WindowPtr window, PixmapPtr pixmap) {
  ScreenPtr screen = window->drawable.pScreen;
  const bool screenPixmap = screen->GetScreenPixmap && pixmap == screen->GetScreenPixmap(screen);
  if (!screenPixmap && DrawsOffScreen(window)) {
    cwWindowKey.Set(window, pixmap);
    return;
  }
  cwWindowKey.Set(window, nullptr);
  Unwrapped below(ScreenRec(screen)->SetWindowPixmap);
  if (screen->SetWindowPixmap) screen->SetWindowPixmap(window, pixmap);
}

}  // namespace

DrawablePtr cwGetBackingDrawable(DrawablePtr drawable, int* dx, int* dy) {
  *dx = *dy = 0;
  if (drawable->type != DRAWABLE_WINDOW || cwWindowKey.index < 0 || !cwInstalled(drawable->pScreen))
    return drawable;
  PixmapPtr pixmap = OwnPixmap(reinterpret_cast<WindowPtr>(drawable));
  if (!pixmap) return drawable;
  *dx = drawable->x - pixmap->screen_x;
  *dy = drawable->y - pixmap->screen_y;
  return &pixmap->drawable;
}

namespace {

// ---- GC functions ---------------------------------------------------------------

// Validates a GC that draws into a window's pixmap. Drawing into a window
// keeps the bits of a pixel beyond the window's depth (a frame's alpha on
// the desktop); so does drawing into its pixmap: the renderer, which would
// write whole pixels for a plane mask covering the depth, sees the whole
// pixel's depth with those planes left out.
void ValidateForPixmap(DrawablePtr pixmap, GCPtr gc) {
  const int depth = pixmap->depth, bpp = pixmap->bitsPerPixel;
  if (bpp <= depth || depth >= 32) {
    ValidateGC(pixmap, gc);
    return;
  }
  const uint8_t gcDepth = gc->depth;
  gc->planemask &= (Mask{1} << depth) - 1;
  gc->stateChanges |= GCPlaneMask;
  gc->depth = static_cast<uint8_t>(bpp);
  pixmap->depth = static_cast<uint8_t>(bpp);
  ValidateGC(pixmap, gc);
  pixmap->depth = static_cast<uint8_t>(depth);
  gc->depth = gcDepth;
}

// A GC on the drawable made by the layers below this one alone, with
// graphics exposures off. The layer's own drawing into a window's pixmap
// (a client GC's operations, window painting, window copies) goes through
// such GCs: the layers above have already seen that drawing as aimed at
// the window, and must not hear of it again as drawing on the pixmap.
GCPtr CreateGCBelow(DrawablePtr drawable) {
  Unwrapped below(ScreenRec(drawable->pScreen)->CreateGC);
  const uint32_t noExposures = 0;
  int status = Success;
  return CreateGC(drawable, GCGraphicsExposures, &noExposures, &status, nullptr);
}

// One of the layer's own GCs for the length of a drawing.
class BelowGC {
 public:
  explicit BelowGC(DrawablePtr drawable) : gc_(CreateGCBelow(drawable)) {}
  ~BelowGC() {
    if (gc_) FreeGC(gc_, 0);
  }
  BelowGC(const BelowGC&) = delete;
  BelowGC& operator=(const BelowGC&) = delete;
  operator GCPtr() const { return gc_; }
  GCPtr operator->() const { return gc_; }

 private:
  GCPtr gc_;
};

void FreeBackingGC(CwGCRec* rec) {
  if (!rec->backingGC) return;
  FreeGC(rec->backingGC, 0);
  rec->backingGC = nullptr;
}

constexpr Mask kClipBits = GCClipXOrigin | GCClipYOrigin | GCClipMask;
constexpr Mask kAllComponents = (Mask{1} << (GCLastBit + 1)) - 1;

void cwValidateGC(GCPtr gc, unsigned long changes, DrawablePtr drawable) {
  CwGCRec* rec = GCRec(gc);
  {
    Unwrapped funcs(rec->funcs);
    Unwrapped ops(rec->ops);
    gc->funcs->ValidateGC(gc, changes, drawable);
  }
  int dx, dy;
  DrawablePtr backing = cwGetBackingDrawable(drawable, &dx, &dy);
  if (backing == drawable) {
    FreeBackingGC(rec);
    return;
  }
  if (!rec->backingGC) {
    rec->backingGC = CreateGCBelow(backing);
    if (!rec->backingGC) return;
    rec->serialNumber = 0;
    rec->stateChanges = kAllComponents;
  }
  GCPtr bgc = rec->backingGC;
  rec->stateChanges |= changes & kAllComponents;
  if (drawable->serialNumber != rec->serialNumber || (rec->stateChanges & kClipBits)) {
    Region* clip = miRegionCreate(nullptr, 1);
    if (gc->compositeClip) miRegionCopy(clip, gc->compositeClip);
    bgc->funcs->ChangeClip(bgc, CT_REGION, clip, 0);
    const uint32_t origin[2] = {static_cast<uint32_t>(dx - drawable->x), static_cast<uint32_t>(dy - drawable->y)};
    dixChangeGC(nullptr, bgc, GCClipXOrigin | GCClipYOrigin, origin, nullptr);
    rec->serialNumber = drawable->serialNumber;
    rec->stateChanges &= ~kClipBits;
  }
  if (rec->stateChanges) {
    CopyGC(gc, bgc, rec->stateChanges);
    rec->stateChanges = 0;
  }
  const int px = gc->patOrg.x + dx, py = gc->patOrg.y + dy;
  if (bgc->patOrg.x != px || bgc->patOrg.y != py) {
    const uint32_t origin[2] = {static_cast<uint32_t>(px), static_cast<uint32_t>(py)};
    dixChangeGC(nullptr, bgc, GCTileStipXOrigin | GCTileStipYOrigin, origin, nullptr);
  }
  ValidateForPixmap(backing, bgc);
}

void cwDestroyGC(GCPtr gc) {
  CwGCRec* rec = GCRec(gc);
  FreeBackingGC(rec);
  {
    Unwrapped funcs(rec->funcs);
    Unwrapped ops(rec->ops);
    gc->funcs->DestroyGC(gc);
  }
  UnwrapSlot(gc->wraps, rec->ops);
  UnwrapSlot(gc->wraps, rec->funcs);
}

GCFuncs cwGCFuncs = [] {
  GCFuncs funcs = GCFuncsPassThrough<CwGCRec, GCRec>::Table(cwValidateGC);
  funcs.DestroyGC = cwDestroyGC;
  return funcs;
}();

// ---- GC operations ----------------------------------------------------------------

// One operation's destination: the drawable it lands in, the offsets its
// coordinates move by and the GC it draws with, the GC's wraps lifted for
// the call. A window with a pixmap is drawn through the backing GC; when
// that could not be made nothing is drawn, since the GC's own clip is the
// window's on the screen and would reach past the pixmap.
class Target {
 public:
  Target(DrawablePtr drawable, GCPtr gc)
      : rec_(GCRec(gc)), funcs_(rec_->funcs), ops_(rec_->ops) {
    drawable_ = cwGetBackingDrawable(drawable, &dx, &dy);
    gc_ = drawable_ == drawable ? gc : rec_->backingGC;
    ax = dx - drawable->x + drawable_->x;
    ay = dy - drawable->y + drawable_->y;
  }
  bool Ok() const { return gc_ != nullptr; }
  DrawablePtr Drawable() const { return drawable_; }
  GCPtr Gc() const { return gc_; }
  const GCOps* Ops() const { return gc_->ops; }
  // From the window's coordinates to the pixmap's: the offsets of the
  // request-level operations, whose coordinates are relative to the
  // drawable, and (ax, ay) of the span and push operations, whose
  // coordinates carry the drawable's origin.
  int dx = 0, dy = 0;
  int ax = 0, ay = 0;

  // Moves the points by the offsets: all of them, or in mode Previous only
  // the first, the others being relative to it.
  template <class Point>
  void Move(Point* points, int count, int mode = 0) const {
    if (mode == CoordModePrevious) count = std::min(count, 1);
    for (int i = 0; i < count; i++) {
      points[i].x = static_cast<int16_t>(points[i].x + dx);
      points[i].y = static_cast<int16_t>(points[i].y + dy);
    }
  }
  void MoveSpans(DDXPointPtr points, int count) const {
    for (int i = 0; i < count; i++) {
      points[i].x = static_cast<int16_t>(points[i].x + ax);
      points[i].y = static_cast<int16_t>(points[i].y + ay);
    }
  }

 private:
  CwGCRec* rec_;
  Unwrapped<GCFuncs*> funcs_;
  Unwrapped<GCOps*> ops_;
  DrawablePtr drawable_;
  GCPtr gc_;
};

void cwFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.MoveSpans(points, count);
  t.Ops()->FillSpans(t.Drawable(), t.Gc(), count, points, widths, sorted);
}

void cwSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count,
                int sorted) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.MoveSpans(points, count);
  t.Ops()->SetSpans(t.Drawable(), t.Gc(), source, points, widths, count, sorted);
}

void cwPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                int format, char* bits) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Ops()->PutImage(t.Drawable(), t.Gc(), depth, x + t.dx, y + t.dy, width, height, leftPad, format, bits);
}

// The exposures the copy below reports are in the destination's drawing
// coordinates: in the window's, again, for the client.
RegionPtr ToWindow(RegionPtr exposed, const Target& t) {
  if (exposed && exposed != &miBrokenRegion && (t.dx || t.dy)) miTranslateRegion(exposed, -t.dx, -t.dy);
  return exposed;
}

int16_t Clamp(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Where the destination has pixels a copy can reach, in its coordinates.
void DestinationExtent(DrawablePtr destination, RegionPtr out) {
  if (destination->type == DRAWABLE_WINDOW) {
    miRegionCopy(out, &reinterpret_cast<WindowPtr>(destination)->clipList);
    miTranslateRegion(out, -destination->x, -destination->y);
    return;
  }
  const Box whole{0, 0, Clamp(destination->width), Clamp(destination->height)};
  miRegionReset(out, &whole);
}

// A copy (CopyArea or CopyPlane: copy(source, sx, sy, w, h, dx, dy) in
// the backing drawables' coordinates) from any drawable. A window with a
// pixmap gives what its inside holds in the pixmap; the rest of the
// rectangle (its border, what lies past the pixmap) is unavailable, as
// for a window on the screen: the destination window shows its
// background there and, with graphics exposures, the part is reported.
template <class Copy>
RegionPtr CopyFrom(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                   int height, int destinationX, int destinationY, Copy copy) {
  int sx, sy;
  DrawablePtr from = cwGetBackingDrawable(source, &sx, &sy);
  Target t(destination, gc);
  if (!t.Ok()) return nullptr;
  if (from == source)
    return ToWindow(copy(t, from, sourceX, sourceY, width, height, destinationX + t.dx, destinationY + t.dy), t);
  const Box want{Clamp(sourceX), Clamp(sourceY), Clamp(sourceX + width), Clamp(sourceY + height)};
  const int pw = reinterpret_cast<PixmapPtr>(from)->drawable.width;
  const int ph = reinterpret_cast<PixmapPtr>(from)->drawable.height;
  const Box have{std::max({want.x1, int16_t{0}, Clamp(-sx)}), std::max({want.y1, int16_t{0}, Clamp(-sy)}),
                 std::min({want.x2, Clamp(source->width), Clamp(pw - sx)}),
                 std::min({want.y2, Clamp(source->height), Clamp(ph - sy)})};
  const bool any = have.x1 < have.x2 && have.y1 < have.y2;
  RegionPtr exposed = nullptr;
  if (any)
    exposed = ToWindow(copy(t, from, have.x1 + sx, have.y1 + sy, have.x2 - have.x1, have.y2 - have.y1,
                            destinationX + have.x1 - sourceX + t.dx, destinationY + have.y1 - sourceY + t.dy),
                       t);
  if (any && have.x1 == want.x1 && have.y1 == want.y1 && have.x2 == want.x2 && have.y2 == want.y2) return exposed;
  // What the destination would have got from the unavailable part.
  Region lost, reach;
  miRegionInit(&lost, &want, 1);
  miRegionInit(&reach, nullptr, 1);
  if (any) {
    miRegionReset(&reach, &have);
    miSubtract(&lost, &lost, &reach);
  }
  miTranslateRegion(&lost, destinationX - sourceX, destinationY - sourceY);
  DestinationExtent(destination, &reach);
  miIntersect(&lost, &lost, &reach);
  miRegionUninit(&reach);
  if (destination->type == DRAWABLE_WINDOW) {
    auto* window = reinterpret_cast<WindowPtr>(destination);
    if (window->backgroundState != BackgroundNone && miRegionNotEmpty(&lost)) {
      miTranslateRegion(&lost, destination->x, destination->y);
      destination->pScreen->PaintWindowBackground(window, &lost, PW_BACKGROUND);
      miTranslateRegion(&lost, -destination->x, -destination->y);
    }
  }
  if (gc->graphicsExposures && miRegionNotEmpty(&lost)) {
    if (!exposed) exposed = miRegionCreate(nullptr, 1);
    if (exposed != &miBrokenRegion) miUnion(exposed, exposed, &lost);
  }
  miRegionUninit(&lost);
  return exposed;
}

RegionPtr cwCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY) {
  return CopyFrom(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY,
                  [](const Target& t, DrawablePtr from, int x, int y, int w, int h, int dx, int dy) {
                    return t.Ops()->CopyArea(from, t.Drawable(), t.Gc(), x, y, w, h, dx, dy);
                  });
}

RegionPtr cwCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                      int height, int destinationX, int destinationY, unsigned long plane) {
  return CopyFrom(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY,
                  [plane](const Target& t, DrawablePtr from, int x, int y, int w, int h, int dx, int dy) {
                    return t.Ops()->CopyPlane(from, t.Drawable(), t.Gc(), x, y, w, h, dx, dy, plane);
                  });
}

void cwPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, xPoint* points) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Move(points, count, mode);
  t.Ops()->PolyPoint(t.Drawable(), t.Gc(), mode, count, points);
}

void cwPolylines(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Move(points, count, mode);
  t.Ops()->Polylines(t.Drawable(), t.Gc(), mode, count, points);
}

void cwPolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  for (int i = 0; i < count; i++) {
    xSegment& s = segments[i];
    s.x1 = static_cast<int16_t>(s.x1 + t.dx);
    s.y1 = static_cast<int16_t>(s.y1 + t.dy);
    s.x2 = static_cast<int16_t>(s.x2 + t.dx);
    s.y2 = static_cast<int16_t>(s.y2 + t.dy);
  }
  t.Ops()->PolySegment(t.Drawable(), t.Gc(), count, segments);
}

void cwPolyRectangle(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Move(rectangles, count);
  t.Ops()->PolyRectangle(t.Drawable(), t.Gc(), count, rectangles);
}

void cwPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Move(arcs, count);
  t.Ops()->PolyArc(t.Drawable(), t.Gc(), count, arcs);
}

void cwFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Move(points, count, mode);
  t.Ops()->FillPolygon(t.Drawable(), t.Gc(), shape, mode, count, points);
}

void cwPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Move(rectangles, count);
  t.Ops()->PolyFillRect(t.Drawable(), t.Gc(), count, rectangles);
}

void cwPolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Move(arcs, count);
  t.Ops()->PolyFillArc(t.Drawable(), t.Gc(), count, arcs);
}

// The end position the text reached, in the window's coordinates.
int cwPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters) {
  Target t(drawable, gc);
  if (!t.Ok()) return x;
  return t.Ops()->PolyText8(t.Drawable(), t.Gc(), x + t.dx, y + t.dy, count, characters) - t.dx;
}

int cwPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters) {
  Target t(drawable, gc);
  if (!t.Ok()) return x;
  return t.Ops()->PolyText16(t.Drawable(), t.Gc(), x + t.dx, y + t.dy, count, characters) - t.dx;
}

void cwImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Ops()->ImageText8(t.Drawable(), t.Gc(), x + t.dx, y + t.dy, count, characters);
}

void cwImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Ops()->ImageText16(t.Drawable(), t.Gc(), x + t.dx, y + t.dy, count, characters);
}

void cwImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                     void* glyphBase) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Ops()->ImageGlyphBlt(t.Drawable(), t.Gc(), x + t.dx, y + t.dy, count, glyphs, glyphBase);
}

void cwPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                    void* glyphBase) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Ops()->PolyGlyphBlt(t.Drawable(), t.Gc(), x + t.dx, y + t.dy, count, glyphs, glyphBase);
}

void cwPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y) {
  Target t(drawable, gc);
  if (!t.Ok()) return;
  t.Ops()->PushPixels(t.Gc(), bitmap, t.Drawable(), width, height, x + t.ax, y + t.ay);
}

GCOps cwGCOps = {cwFillSpans,    cwSetSpans,     cwPutImage,      cwCopyArea,      cwCopyPlane,
                 cwPolyPoint,    cwPolylines,    cwPolySegment,   cwPolyRectangle, cwPolyArc,
                 cwFillPolygon,  cwPolyFillRect, cwPolyFillArc,   cwPolyText8,     cwPolyText16,
                 cwImageText8,   cwImageText16,  cwImageGlyphBlt, cwPolyGlyphBlt,  cwPushPixels,
                 {}};

bool cwCreateGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  CwGCRec* rec = GCRec(gc);
  *rec = CwGCRec{};
  bool ok;
  {
    Unwrapped below(ScreenRec(screen)->CreateGC);
    ok = screen->CreateGC(gc);
  }
  if (ok) {
    WrapSlot(gc->wraps, gc->funcs, rec->funcs, &cwGCFuncs);
    WrapSlot(gc->wraps, gc->ops, rec->ops, &cwGCOps);
  }
  return ok;
}

// ---- Read-backs -------------------------------------------------------------------

// The pixmap's pixels in the rectangle (pixmap coordinates) as a pixmap of
// the rectangle's size, zero where the rectangle leaves the pixmap: what a
// read of a window reaching past its pixmap gets. Null when no copy can be
// made.
PixmapPtr ClippedCopy(PixmapPtr pixmap, int x, int y, int width, int height) {
  ScreenPtr screen = pixmap->drawable.pScreen;
  const int depth = pixmap->drawable.depth;
  PixmapPtr copy = screen->CreatePixmap(screen, width, height, depth);
  if (!copy) return nullptr;
  if (copy->drawable.width != width || copy->drawable.height != height) {
    screen->DestroyPixmap(copy);
    return nullptr;
  }
  BelowGC gc(&copy->drawable);
  if (!gc) {
    screen->DestroyPixmap(copy);
    return nullptr;
  }
  ValidateGC(&copy->drawable, gc);
  if (RegionPtr exposed = gc->ops->CopyArea(&pixmap->drawable, &copy->drawable, gc, x, y, width, height, 0, 0))
    miRegionDestroy(exposed);
  return copy;
}

bool Inside(PixmapPtr pixmap, int x1, int y1, int x2, int y2) {
  return x1 >= 0 && y1 >= 0 && x2 <= pixmap->drawable.width && y2 <= pixmap->drawable.height;
}

void cwGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned format, unsigned long planeMask,
                char* destination) {
  ScreenPtr screen = drawable->pScreen;
  int dx, dy;
  DrawablePtr backing = cwGetBackingDrawable(drawable, &dx, &dy);
  Unwrapped below(ScreenRec(screen)->GetImage);
  if (backing == drawable || width <= 0 || height <= 0) {
    screen->GetImage(drawable, x, y, width, height, format, planeMask, destination);
    return;
  }
  auto* pixmap = reinterpret_cast<PixmapPtr>(backing);
  x += dx;
  y += dy;
  if (Inside(pixmap, x, y, x + width, y + height)) {
    screen->GetImage(backing, x, y, width, height, format, planeMask, destination);
    return;
  }
  // A window reaching past its pixmap (a child sticking out of its
  // redirected parent) has no pixels there: they read as zero.
  if (PixmapPtr copy = ClippedCopy(pixmap, x, y, width, height)) {
    screen->GetImage(&copy->drawable, 0, 0, width, height, format, planeMask, destination);
    screen->DestroyPixmap(copy);
  }
}

void cwGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* destination) {
  ScreenPtr screen = drawable->pScreen;
  int dx, dy;
  DrawablePtr backing = cwGetBackingDrawable(drawable, &dx, &dy);
  Unwrapped below(ScreenRec(screen)->GetSpans);
  if (backing == drawable || count <= 0) {
    screen->GetSpans(drawable, maxWidth, points, widths, count, destination);
    return;
  }
  // The points carry the drawable's origin.
  auto* pixmap = reinterpret_cast<PixmapPtr>(backing);
  dx -= drawable->x;
  dy -= drawable->y;
  int x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
  for (int i = 0; i < count; i++) {
    points[i].x = static_cast<int16_t>(points[i].x + dx);
    points[i].y = static_cast<int16_t>(points[i].y + dy);
    x1 = std::min(x1, static_cast<int>(points[i].x));
    y1 = std::min(y1, static_cast<int>(points[i].y));
    x2 = std::max(x2, points[i].x + std::max(widths[i], 0));
    y2 = std::max(y2, points[i].y + 1);
  }
  if (Inside(pixmap, x1, y1, x2, y2)) {
    screen->GetSpans(backing, maxWidth, points, widths, count, destination);
    return;
  }
  PixmapPtr copy = x2 > x1 ? ClippedCopy(pixmap, x1, y1, x2 - x1, y2 - y1) : nullptr;
  if (!copy) return;
  for (int i = 0; i < count; i++) {
    points[i].x = static_cast<int16_t>(points[i].x - x1);
    points[i].y = static_cast<int16_t>(points[i].y - y1);
  }
  screen->GetSpans(&copy->drawable, maxWidth, points, widths, count, destination);
  screen->DestroyPixmap(copy);
}

// ---- Window painting and copies ----------------------------------------------------------

// Fills the region (the drawable's drawing coordinates) solid with the
// pixel or tiled with the tile, the tile's origin at (x, y). The GC's clip
// is the pixmap, so nothing lands past it.
void FillRegion(DrawablePtr drawable, RegionPtr region, bool solid, Pixel pixel, PixmapPtr tile, int x, int y) {
  BelowGC gc(drawable);
  if (!gc) return;
  if (solid) {
    const uint32_t values[3] = {GXcopy, static_cast<uint32_t>(pixel), FillSolid};
    dixChangeGC(nullptr, gc, GCFunction | GCForeground | GCFillStyle, values, nullptr);
  } else {
    ChangeGCVal values[5];
    values[0].val = GXcopy;
    values[1].val = FillTiled;
    values[2].ptr = tile;
    values[3].val = static_cast<uint32_t>(x);
    values[4].val = static_cast<uint32_t>(y);
    dixChangeGC(nullptr, gc, GCFunction | GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin, nullptr,
                values);
  }
  ValidateForPixmap(drawable, gc);
  const Box* boxes = miRegionRects(region);
  for (int i = 0; i < miRegionNumRects(region); i++) {
    const Box& b = boxes[i];
    xRectangle r{b.x1, b.y1, static_cast<uint16_t>(b.x2 - b.x1), static_cast<uint16_t>(b.y2 - b.y1)};
    gc->ops->PolyFillRect(drawable, gc, 1, &r);
  }
}

// The window whose origin a window's tiles are placed at: the nearest
// ancestor whose background a parent-relative one shows. The border tile
// follows the background's origin too.
WindowPtr PatternOrigin(WindowPtr window) {
  while (window->backgroundState == BackgroundParentRelative && window->parent) window = window->parent;
  return window;
}

// Paints the region (screen coordinates) of the window in its own pixmap,
// solid with the pixel or tiled with the tile placed at the pattern origin's
// position.
void PaintInPixmap(WindowPtr window, RegionPtr region, bool solid, Pixel pixel, PixmapPtr tile) {
  int dx, dy;
  DrawablePtr backing = cwGetBackingDrawable(&window->drawable, &dx, &dy);
  const int mx = dx - window->drawable.x, my = dy - window->drawable.y;
  const WindowPtr placed = PatternOrigin(window);
  miTranslateRegion(region, mx, my);
  FillRegion(backing, region, solid, pixel, tile, placed->drawable.x + mx, placed->drawable.y + my);
  miTranslateRegion(region, -mx, -my);
}

void cwPaintWindowBackground(WindowPtr window, RegionPtr region, int what) {
  ScreenPtr screen = window->drawable.pScreen;
  if (!OwnPixmap(window)) {
    Unwrapped below(ScreenRec(screen)->PaintWindowBackground);
    screen->PaintWindowBackground(window, region, what);
    return;
  }
  if (window->drawable.type == UNDRAWABLE_WINDOW) return;
  // The ancestor's pattern, placed as in the ancestor, drawn within this
  // window's pixmap; a background of none paints nothing.
  const WindowPtr from = PatternOrigin(window);
  if (from->backgroundState == BackgroundPixel || from->backgroundState == BackgroundPixmap)
    PaintInPixmap(window, region, from->backgroundState == BackgroundPixel, from->background.pixel,
                  from->background.pixmap);
}

void cwPaintWindowBorder(WindowPtr window, RegionPtr region, int what) {
  ScreenPtr screen = window->drawable.pScreen;
  if (!OwnPixmap(window)) {
    Unwrapped below(ScreenRec(screen)->PaintWindowBorder);
    screen->PaintWindowBorder(window, region, what);
    return;
  }
  if (window->drawable.type == UNDRAWABLE_WINDOW) return;
  PaintInPixmap(window, region, window->borderIsPixel, window->border.pixel, window->border.pixmap);
}

void cwCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr source) {
  ScreenPtr screen = window->drawable.pScreen;
  PixmapPtr pixmap = OwnPixmap(window);
  if (!pixmap) {
    Unwrapped below(ScreenRec(screen)->CopyWindow);
    screen->CopyWindow(window, oldOrigin, source);
    return;
  }
  const int ox = oldOrigin.x - window->drawable.x, oy = oldOrigin.y - window->drawable.y;
  const Box e = source->extents;
  const int sx = e.x1 - pixmap->screen_x, sy = e.y1 - pixmap->screen_y;
  miTranslateRegion(source, -ox, -oy);
  BelowGC gc(&pixmap->drawable);
  if (!gc) return;
  Region* clip = miRegionCreate(nullptr, 1);
  miIntersect(clip, &window->borderClip, source);
  miTranslateRegion(clip, -pixmap->screen_x, -pixmap->screen_y);
  gc->funcs->ChangeClip(gc, CT_REGION, clip, 0);
  ValidateForPixmap(&pixmap->drawable, gc);
  if (RegionPtr exposed = gc->ops->CopyArea(&pixmap->drawable, &pixmap->drawable, gc, sx, sy, e.x2 - e.x1,
                                            e.y2 - e.y1, sx - ox, sy - oy))
    miRegionDestroy(exposed);
}

bool cwCloseScreen(int index, ScreenPtr screen) {
  cwUninstall(screen);
  return screen->CloseScreen(index, screen);
}

}  // namespace

bool cwInstalled(ScreenPtr screen) {
  return cwGeneration == serverGeneration && cwScreenKey.index >= 0 && ScreenRec(screen);
}

void miInitializeCompositeWrapper(ScreenPtr screen) {
  if (cwGeneration != serverGeneration) {
    cwScreenKey.index = AllocateScreenPrivateIndex();
    if (cwScreenKey.index < 0) return;
    cwGCKey.index = AllocateGCPrivateIndex();
    cwWindowKey.index = AllocateWindowPrivateIndex();
    cwPictureKey.index = AllocatePicturePrivateIndex();
    cwBackingKey.index = AllocatePicturePrivateIndex();
    cwGeneration = serverGeneration;
  }
  if (cwGCKey.index < 0 || cwWindowKey.index < 0 || cwPictureKey.index < 0 || cwBackingKey.index < 0 ||
      ScreenRec(screen))
    return;
  if (!AllocateGCPrivate(screen, cwGCKey.index, sizeof(CwGCRec)) ||
      !AllocateWindowPrivate(screen, cwWindowKey.index, 0) || !AllocatePicturePrivate(screen, cwPictureKey.index, 0) ||
      !AllocatePicturePrivate(screen, cwBackingKey.index, 0))
    return;
  auto* rec = static_cast<CwScreenRec*>(Xcalloc(sizeof(CwScreenRec)));
  if (!rec) return;
  cwScreenKey.Set(screen, rec);
  WrapChain& chain = screen->wraps;
  WrapSlot(chain, screen->CloseScreen, rec->CloseScreen, cwCloseScreen);
  WrapSlot(chain, screen->GetImage, rec->GetImage, cwGetImage);
  WrapSlot(chain, screen->GetSpans, rec->GetSpans, cwGetSpans);
  WrapSlot(chain, screen->CreateGC, rec->CreateGC, cwCreateGC);
  WrapSlot(chain, screen->PaintWindowBackground, rec->PaintWindowBackground, cwPaintWindowBackground);
  WrapSlot(chain, screen->PaintWindowBorder, rec->PaintWindowBorder, cwPaintWindowBorder);
  WrapSlot(chain, screen->CopyWindow, rec->CopyWindow, cwCopyWindow);
  WrapSlot(chain, screen->SetWindowPixmap, rec->SetWindowPixmap, cwSetWindowPixmap);
  WrapSlot(chain, screen->GetWindowPixmap, rec->GetWindowPixmap, cwGetWindowPixmap);
  cwInitializeRender(screen);
}

void cwUninstall(ScreenPtr screen) {
  if (!cwInstalled(screen)) return;
  CwScreenRec* rec = ScreenRec(screen);
  WrapChain& chain = screen->wraps;
  UnwrapSlot(chain, rec->CloseScreen);
  UnwrapSlot(chain, rec->GetImage);
  UnwrapSlot(chain, rec->GetSpans);
  UnwrapSlot(chain, rec->CreateGC);
  UnwrapSlot(chain, rec->PaintWindowBackground);
  UnwrapSlot(chain, rec->PaintWindowBorder);
  UnwrapSlot(chain, rec->CopyWindow);
  UnwrapSlot(chain, rec->SetWindowPixmap);
  UnwrapSlot(chain, rec->GetWindowPixmap);
  cwFiniRender(screen);
  cwScreenKey.Set(screen, nullptr);
  Xfree(rec);
}
