// GCs on a rootless screen. Drawing into a window lands in the pixels of
// its top-level window's frame, so every operation on a window locks those
// pixels first, records the box it may change for the next redisplay, and
// keeps the alpha byte of 32-bit frames as it is: the platform composites
// the frames with their alpha, and a depth-24 window drawn with every plane
// would turn transparent.
//
// The layer covers a GC's functions for its whole life and its operations
// only while it was last validated for a viewable window; drawing into a
// pixmap never reaches the operations below. At the bottom of the GC's
// operations, over the renderer's table, the GC has the renderer's
// operations with the accelerated fills and copies (rootlessAccel.h), for
// windows and pixmaps alike.
#include <cstdint>
#include <vector>

#include "fb/fbgc.h"
#include "miext/damage/damagebox.h"
#include "rootless/rootlessAccel.h"
#include "rootless/rootlessCommon.h"
#include "windows/fonts/font.h"

namespace {

extern GCFuncs rootlessGCFuncs;
extern GCOps rootlessGCOps;

RootlessGCRec* GCRecord(GCPtr gc) { return rootlessGCKey.Get(gc); }

constexpr Pixel kAlpha = 0xFF000000;

Pixel AlphaMask(const DrawableRec* drawable) { return drawable->bitsPerPixel == 32 ? kAlpha : 0; }

WindowPtr AsWindow(DrawablePtr drawable) {
  return drawable->type == DRAWABLE_WINDOW ? reinterpret_cast<WindowPtr>(drawable) : nullptr;
}

bool IsRoot(DrawablePtr drawable) {
  WindowPtr window = AsWindow(drawable);
  return window && !window->parent;
}

// For the length of a validation the GC and the window take the depth of
// the whole pixel: the renderer writes every bit of a pixel when the plane
// mask covers the depth, and would write the alpha byte of a depth-24
// window whose plane mask leaves it out.
class WholePixelDepth {
 public:
  WholePixelDepth(GCPtr gc, DrawablePtr drawable)
      : gc_(gc), drawable_(drawable), gcDepth_(gc->depth), depth_(drawable->depth) {
    gc->depth = drawable->bitsPerPixel;
    drawable->depth = drawable->bitsPerPixel;
  }
  ~WholePixelDepth() {
    gc_->depth = gcDepth_;
    drawable_->depth = depth_;
  }
  WholePixelDepth(const WholePixelDepth&) = delete;
  WholePixelDepth& operator=(const WholePixelDepth&) = delete;

 private:
  GCPtr gc_;
  DrawablePtr drawable_;
  uint8_t gcDepth_, depth_;
};

// ---- GC functions -------------------------------------------------------------

// Window drawing always runs with the alpha byte out of the plane mask,
// through the functions the GC holds (those below the layer).
void ValidateBelow(GCPtr gc, unsigned long changes, DrawablePtr drawable) {
  if (AsWindow(drawable)) {
    WholePixelDepth depth(gc, drawable);
    gc->planemask &= ~AlphaMask(drawable);
    gc->funcs->ValidateGC(gc, changes | GCPlaneMask, drawable);
  } else {
    gc->funcs->ValidateGC(gc, changes, drawable);
  }
}

// The operations are covered only for a viewable window.
void RootlessValidateGC(GCPtr gc, unsigned long changes, DrawablePtr drawable) {
  RootlessGCRec* rec = GCRecord(gc);
  UnwrapSlot(gc->wraps, rec->ops);
  {
    Unwrapped funcs(rec->funcs);
    ValidateBelow(gc, changes, drawable);
  }
  WindowPtr window = AsWindow(drawable);
  if (window && window->viewable) WrapSlot(gc->wraps, gc->ops, rec->ops, &rootlessGCOps);
}

using PassThrough = GCFuncsPassThrough<RootlessGCRec, GCRecord>;

// The accelerated table stays under the GC's operations until the GC goes.
void RootlessDestroyGC(GCPtr gc) {
  PassThrough::DestroyGC(gc);
  UnwrapSlot(gc->wraps, GCRecord(gc)->accel);
}

constexpr GCFuncs FuncsTable() {
  GCFuncs funcs = PassThrough::Table(RootlessValidateGC);
  funcs.DestroyGC = RootlessDestroyGC;
  return funcs;
}

GCFuncs rootlessGCFuncs = FuncsTable();

// The renderer's operations with its large fills, copies and image glyphs
// going to the frame procedures where they can (and drawing as the
// renderer's own elsewhere).
GCOps* AcceleratedOps() {
  static GCOps ops = [] {
    GCOps accel = fbGCOps;
    accel.FillSpans = rlFillSpans;
    accel.CopyArea = rlCopyArea;
    accel.PolyFillRect = rlPolyFillRect;
    accel.ImageGlyphBlt = rlImageGlyphBlt;
    return accel;
  }();
  return &ops;
}

// ---- Around each operation ---------------------------------------------------------

// For the length of an operation the GC holds the functions and operations
// below the layer; afterwards the layer takes what it then holds as below
// (a validation meanwhile may have picked other operations) and is back.
class Below {
 public:
  explicit Below(GCPtr gc) : rec_(GCRecord(gc)), funcs_(rec_->funcs), ops_(rec_->ops) {}

 private:
  RootlessGCRec* rec_;
  Unwrapped<GCFuncs*> funcs_;
  Unwrapped<GCOps*> ops_;
};

// What an operation may change, worked out from its arguments before it
// draws (the operation below may rewrite them).
struct Change {
  bool straight = false;  // nothing to draw: straight to the operation below, no frame locked
  bool onScreen = false;  // the boxes are already offset by the drawable's origin
  DamageBox box = DamageBox::Empty();
  std::vector<DamageBox> pieces;  // when given, damaged one by one instead of box
};

Change Straight() {
  Change change;
  change.straight = true;
  return change;
}
Change Boxed(DamageBox box, bool onScreen = false) {
  Change change;
  change.onScreen = onScreen;
  change.box = box;
  return change;
}
Change NoBox() { return Change{}; }

// Records a box for the frame's next redisplay: moved to screen
// coordinates and trimmed to the GC's clip, and only when anything is left.
// With opaque, the box's pixels within the clip are made opaque again first
// (they are the window's own, so this is right wherever it drew or not).
void Report(DrawablePtr drawable, GCPtr gc, DamageBox box, bool onScreen, bool opaque) {
  if (!onScreen) box.Translate(drawable->x, drawable->y);
  box.Trim(gc->compositeClip ? gc->compositeClip->extents : Box{INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX});
  if (box.IsEmpty()) return;
  Box trimmed{static_cast<int16_t>(box.x1), static_cast<int16_t>(box.y1), static_cast<int16_t>(box.x2),
              static_cast<int16_t>(box.y2)};
  auto* window = reinterpret_cast<WindowPtr>(drawable);
  if (opaque && gc->compositeClip) {
    Region drawn;
    miRegionInit(&drawn, &trimmed, 1);
    miIntersect(&drawn, &drawn, gc->compositeClip);
    RootlessMakeOpaque(window, &drawn, false);
    miRegionUninit(&drawn);
  }
  RootlessDamageBox(window, &trimmed);
}

// Records the change when the operation has drawn.
class Reported {
 public:
  Reported(DrawablePtr drawable, GCPtr gc, const Change& change, bool opaque = false)
      : drawable_(drawable), gc_(gc), change_(change), opaque_(opaque) {}
  ~Reported() {
    if (change_.pieces.empty()) {
      Report(drawable_, gc_, change_.box, change_.onScreen, opaque_);
      return;
    }
    for (const DamageBox& piece : change_.pieces) Report(drawable_, gc_, piece, change_.onScreen, opaque_);
  }
  Reported(const Reported&) = delete;
  Reported& operator=(const Reported&) = delete;

 private:
  DrawablePtr drawable_;
  GCPtr gc_;
  const Change& change_;
  bool opaque_;
};

void StartDrawing(DrawablePtr drawable) {
  if (WindowPtr window = AsWindow(drawable)) RootlessStartDrawing(window);
}

}  // namespace

bool canAccelBlit(DrawablePtr drawable, GCPtr gc) {
  if (gc->alu != GXcopy) return false;
  WindowPtr window = AsWindow(drawable);
  if (!window) return false;
  const Pixel color = FbFullMask(drawable->bitsPerPixel) & ~AlphaMask(drawable);
  if ((gc->planemask & color) != color) return false;
  return RootlessFrameForWindow(window, false) != 0;
}

namespace {

// The top byte of a 32-bit pixel written as 0xFF, with every plane: the
// accelerated fill and copy then apply, and opaque stays opaque. The GC's
// colours and plane mask are put back afterwards.
bool AlphaUnlifted(DrawablePtr drawable, GCPtr gc) {
  return drawable->bitsPerPixel == 32 && (gc->planemask & kAlpha) != kAlpha && canAccelBlit(drawable, gc);
}

bool FillLifts(DrawablePtr drawable, GCPtr gc, const DamageBox& box) {
  if (gc->fillStyle != FillSolid || box.IsEmpty() || !AlphaUnlifted(drawable, gc)) return false;
  const int64_t bytes = int64_t{box.x2 - box.x1} * (box.y2 - box.y1) * drawable->bitsPerPixel / 8;
  return bytes >= rootless_FillBytes_threshold;
}

class AlphaLift {
 public:
  AlphaLift(DrawablePtr drawable, GCPtr gc, bool lift) : drawable_(lift ? drawable : nullptr), gc_(gc) {
    if (!lift) return;
    fg_ = gc->fgPixel;
    bg_ = gc->bgPixel;
    planes_ = gc->planemask;
    gc->fgPixel |= kAlpha;
    gc->bgPixel |= kAlpha;
    gc->planemask |= kAlpha;
    Revalidate();
  }
  ~AlphaLift() {
    if (!drawable_) return;
    gc_->fgPixel = fg_;
    gc_->bgPixel = bg_;
    gc_->planemask = planes_;
    Revalidate();
  }
  AlphaLift(const AlphaLift&) = delete;
  AlphaLift& operator=(const AlphaLift&) = delete;

 private:
  // Through the functions below the layer, which the GC holds meanwhile.
  void Revalidate() {
    WholePixelDepth depth(gc_, drawable_);
    gc_->funcs->ValidateGC(gc_, GCForeground | GCBackground | GCPlaneMask, drawable_);
  }

  DrawablePtr drawable_;  // null when nothing was lifted
  GCPtr gc_;
  Pixel fg_ = 0, bg_ = 0, planes_ = 0;
};

// Fill: a large solid fill writes the alpha byte as opaque. Lines, Arcs:
// the drawing below validates the GC for the window again while it draws
// (double-dashed lines and arcs switch the foreground to the background and
// back, wide arcs pass through fills of their own), and the layers below
// this one run such a validation straight to the renderer, which then
// writes the alpha byte: the drawn box is made opaque again afterwards.
enum class Lift { None, Fill, Lines, Arcs };

bool RevalidatesBelow(Lift lift, GCPtr gc) {
  switch (lift) {
    case Lift::Lines:
      return gc->lineStyle == LineDoubleDash;
    case Lift::Arcs:
      return gc->lineStyle == LineDoubleDash || gc->lineWidth > 1;
    default:
      return false;
  }
}

// Every operation but the copies and PolyText: on the root nothing is drawn
// (the root is never shown); else Boxes (given the operation's arguments)
// tells what may change, the frame's pixels are locked, a large solid fill
// lifts the alpha byte, and the change is recorded once drawn.
template <auto Op, auto Boxes, Lift lift = Lift::None, class... Args>
auto Draw(DrawablePtr drawable, GCPtr gc, Args... args) {
  using Result = decltype((gc->ops->*Op)(args...));
  Below below(gc);
  if (IsRoot(drawable)) return Result();
  const Change change = Boxes(args...);
  if (change.straight) return (gc->ops->*Op)(args...);
  AlphaLift alpha(drawable, gc, lift == Lift::Fill && FillLifts(drawable, gc, change.box));
  StartDrawing(drawable);
  Reported reported(drawable, gc, change, RevalidatesBelow(lift, gc));
  return (gc->ops->*Op)(args...);
}

// CopyArea and CopyPlane (with its plane): the source's frame is locked too
// when it is a framed window. A large copy between 32-bit frames lifts the
// alpha byte: both hold opaque pixels, so copying it is safe.
template <auto Op, class... Plane>
RegionPtr Copy(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx, int dy,
               Plane... plane) {
  constexpr bool kArea = sizeof...(Plane) == 0;
  Below below(gc);
  if (IsRoot(dst) || (!kArea && IsRoot(src))) return nullptr;
  WindowPtr source = AsWindow(src);
  const bool sourceFramed = source && IsFramedWindow(source);
  const bool lift = kArea && sourceFramed &&
                    int64_t{w} * h * (src->depth / 8) >= int64_t{rootless_CopyBytes_threshold} &&
                    canAccelBlit(src, gc) && dst->bitsPerPixel == 32 && (gc->planemask & kAlpha) != kAlpha;
  AlphaLift alpha(dst, gc, lift);
  if (sourceFramed) RootlessStartDrawing(source);
  StartDrawing(dst);
  const Change change = Boxed({dx, dy, dx + w, dy + h});
  // A plane is copied through fills of the GC revalidated below.
  Reported reported(dst, gc, change, !kArea);
  return (gc->ops->*Op)(src, dst, gc, sx, sy, w, h, dx, dy, plane...);
}

// ---- Each operation's change ------------------------------------------------------

// Spans come already offset by the drawable's origin when the drawing layer
// translates them itself.
Change SpansChange(DrawablePtr, GCPtr gc, int n, DDXPointPtr pts, int* widths, int) {
  return n > 0 ? Boxed(SpansBox(n, pts, widths), gc->miTranslate) : Straight();
}

Change SetSpansChange(DrawablePtr d, GCPtr gc, char*, DDXPointPtr pts, int* widths, int n, int sorted) {
  return SpansChange(d, gc, n, pts, widths, sorted);
}

Change PutImageChange(DrawablePtr, GCPtr, int, int x, int y, int w, int h, int, int, char*) {
  return Boxed({x, y, x + w, y + h});
}

Change PolyPointChange(DrawablePtr, GCPtr, int mode, int n, xPoint* pts) {
  return n > 0 ? Boxed(PointsBox(mode, n, pts)) : NoBox();
}

Change PolylinesChange(DrawablePtr, GCPtr gc, int mode, int n, DDXPointPtr pts) {
  if (n <= 0) return NoBox();
  DamageBox box = PointsBox(mode, n, pts);
  box.Grow(LinesReach(gc, n));
  return Boxed(box);
}

Change PolySegmentChange(DrawablePtr, GCPtr gc, int n, xSegment* segs) {
  return n > 0 ? Boxed(SegmentsBox(gc, n, segs)) : NoBox();
}

// An outline changes along its four edges, not inside.
Change PolyRectangleChange(DrawablePtr, GCPtr gc, int n, xRectangle* rects) {
  Change change;
  if (n > 0) change.pieces.reserve(4 * static_cast<size_t>(n));
  ForEachRectangleEdge(gc, n, rects, [&](DamageBox edge) { change.pieces.push_back(edge); });
  return change;
}

Change PolyArcChange(DrawablePtr, GCPtr gc, int n, xArc* arcs) {
  return n > 0 ? Boxed(ArcsBox(gc, n, arcs)) : NoBox();
}

Change FillPolygonChange(DrawablePtr, GCPtr, int, int mode, int n, DDXPointPtr pts) {
  return n > 2 ? Boxed(PointsBox(mode, n, pts)) : Straight();
}

template <class Shape>
Change FilledShapesChange(DrawablePtr, GCPtr, int n, Shape* shapes) {
  return n > 0 ? Boxed(ShapesBox(n, shapes)) : Straight();
}

// Image text paints the background from the font's ascent to its descent
// over the whole string, whichever glyphs it holds.
struct TextRows {
  int top, bottom;
};
TextRows ImageRows(GCPtr gc) {
  if (!gc->font) return {0, 0};
  const fontlib::Info info = FontInfoOf(gc->font);
  return {std::max<int>(info.maxbounds.ascent, info.fontAscent), std::max<int>(info.maxbounds.descent, info.fontDescent)};
}

template <class Char>
Change ImageTextChange(DrawablePtr, GCPtr gc, int x, int y, int n, Char*) {
  if (n <= 0) return Straight();
  if (!gc->font) return NoBox();
  const fontlib::Info info = FontInfoOf(gc->font);
  const TextRows rows = ImageRows(gc);
  return Boxed({x + std::min(n * info.minbounds.characterWidth, 0) + info.minbounds.leftSideBearing, y - rows.top,
                x + std::max(n * info.maxbounds.characterWidth, 0) + info.maxbounds.rightSideBearing,
                y + rows.bottom});
}

// The pen's travel over the glyphs: the far edge moves with it when it runs
// right, the near edge when it runs left.
void AddTravel(DamageBox& box, unsigned n, CharInfoPtr* glyphs) {
  int travel = 0;
  for (unsigned i = 0; i < n; i++) travel += glyphs[i]->metrics.characterWidth;
  (travel > 0 ? box.x2 : box.x1) += travel;
}

Change ImageGlyphBltChange(DrawablePtr, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void*) {
  if (n == 0) return Straight();
  const xCharInfo& first = glyphs[0]->metrics;
  const xCharInfo& last = glyphs[n - 1]->metrics;
  const TextRows rows = ImageRows(gc);
  DamageBox box{x + std::min<int>(first.leftSideBearing, 0), y - rows.top,
                x + std::max(last.rightSideBearing - last.characterWidth, 0), y + rows.bottom};
  AddTravel(box, n, glyphs);
  return Boxed(box);
}

Change PolyGlyphBltChange(DrawablePtr, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void*) {
  if (n == 0 || !gc->font) return NoBox();
  const fontlib::Info info = FontInfoOf(gc->font);
  DamageBox box{x + glyphs[0]->metrics.leftSideBearing, y - info.maxbounds.ascent,
                x + glyphs[n - 1]->metrics.rightSideBearing, y + info.maxbounds.descent};
  AddTravel(box, n - 1, glyphs);
  return Boxed(box);
}

Change PushPixelsChange(GCPtr gc, PixmapPtr, DrawablePtr, int w, int h, int x, int y) {
  return Boxed({x, y, x + w, y + h}, gc->miTranslate);
}

// PolyText's box takes the pen's travel the operation below returns; on the
// root it draws nothing and returns 0.
template <auto Op, class Char>
int PolyText(DrawablePtr drawable, GCPtr gc, int x, int y, int n, Char* chars) {
  Below below(gc);
  if (IsRoot(drawable)) return 0;
  StartDrawing(drawable);
  const int end = (gc->ops->*Op)(drawable, gc, x, y, n, chars);
  const int travel = end - x;
  if (travel > 0 && gc->font) {
    const fontlib::Info info = FontInfoOf(gc->font);
    DamageBox box{x + info.minbounds.leftSideBearing, y - info.maxbounds.ascent,
                  x + info.maxbounds.rightSideBearing, y + info.maxbounds.descent};
    if (n > 1) box.x2 += travel;
    Report(drawable, gc, box, false, false);
  }
  return end;
}

// ---- The layer's operations ---------------------------------------------------------

void RootlessFillSpans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr pts, int* widths, int sorted) {
  Draw<&GCOps::FillSpans, SpansChange, Lift::Fill>(d, gc, d, gc, n, pts, widths, sorted);
}

void RootlessSetSpans(DrawablePtr d, GCPtr gc, char* src, DDXPointPtr pts, int* widths, int n, int sorted) {
  Draw<&GCOps::SetSpans, SetSpansChange>(d, gc, d, gc, src, pts, widths, n, sorted);
}

void RootlessPutImage(DrawablePtr d, GCPtr gc, int depth, int x, int y, int w, int h, int leftPad, int format,
                      char* bits) {
  Draw<&GCOps::PutImage, PutImageChange>(d, gc, d, gc, depth, x, y, w, h, leftPad, format, bits);
}

RegionPtr RootlessCopyArea(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx,
                           int dy) {
  return Copy<&GCOps::CopyArea>(src, dst, gc, sx, sy, w, h, dx, dy);
}

RegionPtr RootlessCopyPlane(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx,
                            int dy, unsigned long plane) {
  return Copy<&GCOps::CopyPlane>(src, dst, gc, sx, sy, w, h, dx, dy, plane);
}

void RootlessPolyPoint(DrawablePtr d, GCPtr gc, int mode, int n, xPoint* pts) {
  Draw<&GCOps::PolyPoint, PolyPointChange>(d, gc, d, gc, mode, n, pts);
}

void RootlessPolylines(DrawablePtr d, GCPtr gc, int mode, int n, DDXPointPtr pts) {
  Draw<&GCOps::Polylines, PolylinesChange, Lift::Lines>(d, gc, d, gc, mode, n, pts);
}

void RootlessPolySegment(DrawablePtr d, GCPtr gc, int n, xSegment* segs) {
  Draw<&GCOps::PolySegment, PolySegmentChange, Lift::Lines>(d, gc, d, gc, n, segs);
}

void RootlessPolyRectangle(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  Draw<&GCOps::PolyRectangle, PolyRectangleChange, Lift::Lines>(d, gc, d, gc, n, rects);
}

void RootlessPolyArc(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  Draw<&GCOps::PolyArc, PolyArcChange, Lift::Arcs>(d, gc, d, gc, n, arcs);
}

void RootlessFillPolygon(DrawablePtr d, GCPtr gc, int shape, int mode, int n, DDXPointPtr pts) {
  Draw<&GCOps::FillPolygon, FillPolygonChange, Lift::Fill>(d, gc, d, gc, shape, mode, n, pts);
}

void RootlessPolyFillRect(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  Draw<&GCOps::PolyFillRect, FilledShapesChange<xRectangle>, Lift::Fill>(d, gc, d, gc, n, rects);
}

void RootlessPolyFillArc(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  Draw<&GCOps::PolyFillArc, FilledShapesChange<xArc>, Lift::Fill>(d, gc, d, gc, n, arcs);
}

int RootlessPolyText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char* chars) {
  return PolyText<&GCOps::PolyText8>(d, gc, x, y, n, chars);
}

int RootlessPolyText16(DrawablePtr d, GCPtr gc, int x, int y, int n, uint16_t* chars) {
  return PolyText<&GCOps::PolyText16>(d, gc, x, y, n, chars);
}

void RootlessImageText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char* chars) {
  Draw<&GCOps::ImageText8, ImageTextChange<char>, Lift::Fill>(d, gc, d, gc, x, y, n, chars);
}

void RootlessImageText16(DrawablePtr d, GCPtr gc, int x, int y, int n, uint16_t* chars) {
  Draw<&GCOps::ImageText16, ImageTextChange<uint16_t>, Lift::Fill>(d, gc, d, gc, x, y, n, chars);
}

void RootlessImageGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* base) {
  Draw<&GCOps::ImageGlyphBlt, ImageGlyphBltChange, Lift::Fill>(d, gc, d, gc, x, y, n, glyphs, base);
}

void RootlessPolyGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* base) {
  Draw<&GCOps::PolyGlyphBlt, PolyGlyphBltChange>(d, gc, d, gc, x, y, n, glyphs, base);
}

void RootlessPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr d, int w, int h, int x, int y) {
  Draw<&GCOps::PushPixels, PushPixelsChange>(d, gc, gc, bitmap, d, w, h, x, y);
}

GCOps rootlessGCOps = {
    RootlessFillSpans,     RootlessSetSpans,     RootlessPutImage,      RootlessCopyArea,
    RootlessCopyPlane,     RootlessPolyPoint,    RootlessPolylines,     RootlessPolySegment,
    RootlessPolyRectangle, RootlessPolyArc,      RootlessFillPolygon,   RootlessPolyFillRect,
    RootlessPolyFillArc,   RootlessPolyText8,    RootlessPolyText16,    RootlessImageText8,
    RootlessImageText16,   RootlessImageGlyphBlt, RootlessPolyGlyphBlt, RootlessPushPixels,
    {}};

}  // namespace

bool RootlessCreateGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  bool ok;
  {
    Unwrapped below(RootlessScreen(screen)->CreateGC);
    ok = screen->CreateGC(gc);
  }
  if (!ok) return false;
  RootlessGCRec* rec = GCRecord(gc);
  // The accelerated operations replace the renderer's, so they go in only
  // right over the renderer's own table (nothing below the layer covers
  // the operations yet), where they cover it for this GC alone.
  if (gc->ops == &fbGCOps) WrapSlot(gc->wraps, gc->ops, rec->accel, AcceleratedOps());
  WrapSlot(gc->wraps, gc->funcs, rec->funcs, &rootlessGCFuncs);
  return true;
}
