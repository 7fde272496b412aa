// The damage layer over GCs: every drawing operation reports the bounding
// box of what it may change, trimmed to the GC's composite clip, before it
// draws.
#include <vector>

#include "miext/damage/damage_internal.h"
#include "windows/fonts/font.h"

namespace {

extern GCFuncs damageGCFuncs;
extern GCOps damageGCOps;

DamageGCRec* GCRecord(GCPtr gc) { return damageGCKey.Get(gc); }

// ---- GC functions -------------------------------------------------------------

// The operations are covered from the first validation on.
void damageValidateGC(GCPtr gc, unsigned long changes, DrawablePtr drawable) {
  DamageGCRec* rec = GCRecord(gc);
  UnwrapSlot(gc->wraps, rec->ops);
  {
    Unwrapped funcs(rec->funcs);
    gc->funcs->ValidateGC(gc, changes, drawable);
  }
  WrapSlot(gc->wraps, gc->ops, rec->ops, &damageGCOps);
  // Layers below wrap again while the validation below runs; layers above
  // that cover the operations lift them around this call.
  rec->opsAlone = true;
  for (WrapBase* w = gc->wraps.head; w; w = w->next)
    if (w != &rec->ops && w->slot == &gc->ops) rec->opsAlone = false;
}

GCFuncs damageGCFuncs = GCFuncsPassThrough<DamageGCRec, GCRecord>::Table(damageValidateGC);

// ---- Boxes ----------------------------------------------------------------------

// Reports a box in drawable coordinates (already offset by the drawable's
// origin when translate is false), trimmed to the GC's composite clip.
void Report(DrawablePtr drawable, GCPtr gc, DamageBox box, bool translate = true) {
  if (translate) box.Translate(drawable->x, drawable->y);
  if (gc->compositeClip) box.Trim(gc->compositeClip->extents);
  DamageReportBox(drawable, box);
}

// The box of the glyphs drawn with their origin at (x, y), for image text
// also the background the font's ascent and descent span.
DamageBox GlyphsBox(GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs, bool image) {
  int left = 0, right = 0, ascent = 0, descent = 0, width = 0;
  for (unsigned i = 0; i < count; i++) {
    const xCharInfo& m = glyphs[i]->metrics;
    if (i == 0 || width + m.leftSideBearing < left) left = width + m.leftSideBearing;
    if (i == 0 || width + m.rightSideBearing > right) right = width + m.rightSideBearing;
    if (i == 0 || m.ascent > ascent) ascent = m.ascent;
    if (i == 0 || m.descent > descent) descent = m.descent;
    width += m.characterWidth;
  }
  if (image) {
    right = std::max(right, width);
    left = std::min({left, width, 0});
    if (gc->font) {
      ascent = std::max(ascent, FontAscent(gc->font));
      descent = std::max(descent, FontDescent(gc->font));
    }
  }
  return {x + left, y - ascent, x + right, y + descent};
}

// ---- Operations -----------------------------------------------------------------

// Around a call of an operation below. Lifted, the GC's slots hold what
// lies below the layer during the call; not lifted, they keep what they
// hold, the layer's own operations among them, so what the operation draws
// through the GC again comes back to the layer. Afterwards the layer takes
// what its slots then hold as what lies below (a layer below that lifted
// its own wraps around its call has put itself back) and the slots get back
// what they held: the functions' slot may hold a layer above that covers
// the GC's functions but not these operations (the software cursor's on a
// pixmap), which stays on top.
class Call {
 public:
  Call(GCPtr gc, bool lift) : gc_(gc), rec_(GCRecord(gc)), funcs_(gc->funcs) {
    if (lift) {
      gc->funcs = rec_->funcs.saved;
      gc->ops = rec_->ops.saved;
    }
    during_ = gc->ops;
  }
  ~Call() {
    if (gc_->funcs != funcs_) {
      rec_->funcs.saved = gc_->funcs;
      gc_->funcs = funcs_;
    }
    if (gc_->ops != during_) {
      rec_->ops.saved = gc_->ops;
      rec_->opsAlone = false;
    }
    gc_->ops = rec_->ops.mine;
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  GCOps* Below() const { return rec_->ops.saved; }

 private:
  GCPtr gc_;
  DamageGCRec* rec_;
  GCFuncs* funcs_;
  GCOps* during_;  // what the operations' slot holds during the call
};

// Every operation. With no tracker on the drawable's chain nothing can be
// reported, not even by what the operation draws through the GC again, so
// the call goes straight through without lifting the layer's wraps.
// Otherwise Boxes (given the operation's arguments) reports what the
// operation may change, when the GC's clip lets anything through, before it
// draws, and the operation runs with the wraps lifted so that what it draws
// through the GC again is not reported twice.
template <auto Op, class... Args>
[[gnu::noinline]] auto StraightCovered(GCPtr gc, Args... args) {
  Call call(gc, false);
  return (call.Below()->*Op)(args...);
}

// When no other layer covers the operations, nothing below can move the
// slots and the call is handed over outright.
template <auto Op, class... Args>
auto Straight(GCPtr gc, Args... args) {
  DamageGCRec* rec = GCRecord(gc);
  if (rec->opsAlone) return (rec->ops.saved->*Op)(args...);
  return StraightCovered<Op>(gc, args...);
}

template <auto Op, auto Boxes, class... Args>
[[gnu::noinline]] auto DrawWatched(GCPtr gc, Args... args) {
  if (!gc->compositeClip || miRegionNotEmpty(gc->compositeClip)) Boxes(args...);
  Call call(gc, true);
  return (call.Below()->*Op)(args...);
}

template <auto Op, auto Boxes, class... Args>
[[gnu::noinline]] auto DrawOnWindow(DrawablePtr d, GCPtr gc, Args... args) {
  if (!DamageChainEmpty(d)) return DrawWatched<Op, Boxes>(gc, args...);
  return Straight<Op>(gc, args...);
}

// A pixmap's chain is at hand; a window's takes a call to the screen, kept
// out of line with the watched path so that the common path, nothing to
// report on a pixmap, stays a handful of instructions.
template <auto Op, auto Boxes, class... Args>
auto Draw(DrawablePtr d, GCPtr gc, Args... args) {
  if (d->type == DRAWABLE_WINDOW) return DrawOnWindow<Op, Boxes>(d, gc, args...);
  if (!DamageChainEmpty(d)) return DrawWatched<Op, Boxes>(gc, args...);
  return Straight<Op>(gc, args...);
}

// Each operation's boxes, from its own arguments.

void SpansBoxes(DrawablePtr d, GCPtr gc, int n, DDXPointPtr pts, int* widths, int /*sorted*/) {
  if (n > 0) Report(d, gc, SpansBox(n, pts, widths), !gc->miTranslate);
}

void SetSpansBoxes(DrawablePtr d, GCPtr gc, char* /*src*/, DDXPointPtr pts, int* widths, int n, int sorted) {
  SpansBoxes(d, gc, n, pts, widths, sorted);
}

void PutImageBoxes(DrawablePtr d, GCPtr gc, int /*depth*/, int x, int y, int w, int h, int /*leftPad*/,
                   int /*format*/, char* /*bits*/) {
  Report(d, gc, {x, y, x + w, y + h});
}

void CopyBoxes(DrawablePtr /*src*/, DrawablePtr dst, GCPtr gc, int /*sx*/, int /*sy*/, int w, int h, int dx, int dy) {
  Report(dst, gc, {dx, dy, dx + w, dy + h});
}

void CopyPlaneBoxes(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx, int dy,
                    unsigned long /*plane*/) {
  CopyBoxes(src, dst, gc, sx, sy, w, h, dx, dy);
}

void PolyPointBoxes(DrawablePtr d, GCPtr gc, int mode, int n, xPoint* pts) {
  if (n > 0) Report(d, gc, PointsBox(mode, n, pts));
}

void PolylinesBoxes(DrawablePtr d, GCPtr gc, int mode, int n, DDXPointPtr pts) {
  if (n <= 0) return;
  DamageBox box = PointsBox(mode, n, pts);
  box.Grow(LinesReach(gc, n));
  Report(d, gc, box);
}

void PolySegmentBoxes(DrawablePtr d, GCPtr gc, int n, xSegment* segs) {
  if (n > 0) Report(d, gc, SegmentsBox(gc, n, segs));
}

// Four boxes a rectangle, one for each edge of the outline.
void PolyRectangleBoxes(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  ForEachRectangleEdge(gc, n, rects, [&](DamageBox box) { Report(d, gc, box); });
}

void PolyArcBoxes(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  if (n > 0) Report(d, gc, ArcsBox(gc, n, arcs));
}

void FillPolygonBoxes(DrawablePtr d, GCPtr gc, int /*shape*/, int mode, int n, DDXPointPtr pts) {
  if (n > 2) Report(d, gc, PointsBox(mode, n, pts));
}

template <class Shape>
void ShapesBoxes(DrawablePtr d, GCPtr gc, int n, Shape* shapes) {
  if (n > 0) Report(d, gc, ShapesBox(n, shapes));
}

// Text reports the box of its glyphs; the operation below looks the glyphs
// up again.
template <class Char, bool image>
void TextBoxes(DrawablePtr d, GCPtr gc, int x, int y, int count, Char* chars) {
  if (count <= 0 || !gc->font) return;
  fontlib::Encoding encoding = fontlib::Encoding::Linear8;
  if (sizeof(Char) == 2)
    encoding = FontInfoOf(gc->font).lastRow == 0 ? fontlib::Encoding::Linear16 : fontlib::Encoding::TwoD16;
  std::vector<CharInfoPtr> glyphs(static_cast<size_t>(count));
  const unsigned long n = GetGlyphs(gc->font, static_cast<unsigned long>(count),
                                    reinterpret_cast<const uint8_t*>(chars), encoding, glyphs.data());
  if (n == 0) return;
  Report(d, gc, GlyphsBox(gc, x, y, static_cast<unsigned>(n), glyphs.data(), image));
}

template <bool image>
void GlyphBltBoxes(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* /*base*/) {
  if (n > 0) Report(d, gc, GlyphsBox(gc, x, y, n, glyphs, image));
}

void PushPixelsBoxes(GCPtr gc, PixmapPtr /*bitmap*/, DrawablePtr d, int w, int h, int x, int y) {
  Report(d, gc, {x, y, x + w, y + h}, !gc->miTranslate);
}

// ---- The layer's operations ---------------------------------------------------------

void damageFillSpans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr pts, int* widths, int sorted) {
  Draw<&GCOps::FillSpans, SpansBoxes>(d, gc, d, gc, n, pts, widths, sorted);
}

void damageSetSpans(DrawablePtr d, GCPtr gc, char* src, DDXPointPtr pts, int* widths, int n, int sorted) {
  Draw<&GCOps::SetSpans, SetSpansBoxes>(d, gc, d, gc, src, pts, widths, n, sorted);
}

void damagePutImage(DrawablePtr d, GCPtr gc, int depth, int x, int y, int w, int h, int leftPad, int format,
                    char* bits) {
  Draw<&GCOps::PutImage, PutImageBoxes>(d, gc, d, gc, depth, x, y, w, h, leftPad, format, bits);
}

// A copy within one drawable reads what it is about to overwrite: the
// screen hears of the read first.
void BeforeCopy(DrawablePtr src, DrawablePtr dst, int sx, int sy, int w, int h) {
  if (src == dst && dst->pScreen->SourceValidate) dst->pScreen->SourceValidate(src, sx, sy, w, h);
}

RegionPtr damageCopyArea(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx, int dy) {
  BeforeCopy(src, dst, sx, sy, w, h);
  return Draw<&GCOps::CopyArea, CopyBoxes>(dst, gc, src, dst, gc, sx, sy, w, h, dx, dy);
}

RegionPtr damageCopyPlane(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx, int dy,
                          unsigned long plane) {
  BeforeCopy(src, dst, sx, sy, w, h);
  return Draw<&GCOps::CopyPlane, CopyPlaneBoxes>(dst, gc, src, dst, gc, sx, sy, w, h, dx, dy, plane);
}

void damagePolyPoint(DrawablePtr d, GCPtr gc, int mode, int n, xPoint* pts) {
  Draw<&GCOps::PolyPoint, PolyPointBoxes>(d, gc, d, gc, mode, n, pts);
}

void damagePolylines(DrawablePtr d, GCPtr gc, int mode, int n, DDXPointPtr pts) {
  Draw<&GCOps::Polylines, PolylinesBoxes>(d, gc, d, gc, mode, n, pts);
}

void damagePolySegment(DrawablePtr d, GCPtr gc, int n, xSegment* segs) {
  Draw<&GCOps::PolySegment, PolySegmentBoxes>(d, gc, d, gc, n, segs);
}

void damagePolyRectangle(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  Draw<&GCOps::PolyRectangle, PolyRectangleBoxes>(d, gc, d, gc, n, rects);
}

void damagePolyArc(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  Draw<&GCOps::PolyArc, PolyArcBoxes>(d, gc, d, gc, n, arcs);
}

void damageFillPolygon(DrawablePtr d, GCPtr gc, int shape, int mode, int n, DDXPointPtr pts) {
  Draw<&GCOps::FillPolygon, FillPolygonBoxes>(d, gc, d, gc, shape, mode, n, pts);
}

void damagePolyFillRect(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  Draw<&GCOps::PolyFillRect, ShapesBoxes<xRectangle>>(d, gc, d, gc, n, rects);
}

void damagePolyFillArc(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  Draw<&GCOps::PolyFillArc, ShapesBoxes<xArc>>(d, gc, d, gc, n, arcs);
}

int damagePolyText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char* chars) {
  return Draw<&GCOps::PolyText8, TextBoxes<char, false>>(d, gc, d, gc, x, y, n, chars);
}

int damagePolyText16(DrawablePtr d, GCPtr gc, int x, int y, int n, uint16_t* chars) {
  return Draw<&GCOps::PolyText16, TextBoxes<uint16_t, false>>(d, gc, d, gc, x, y, n, chars);
}

void damageImageText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char* chars) {
  Draw<&GCOps::ImageText8, TextBoxes<char, true>>(d, gc, d, gc, x, y, n, chars);
}

void damageImageText16(DrawablePtr d, GCPtr gc, int x, int y, int n, uint16_t* chars) {
  Draw<&GCOps::ImageText16, TextBoxes<uint16_t, true>>(d, gc, d, gc, x, y, n, chars);
}

void damageImageGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* base) {
  Draw<&GCOps::ImageGlyphBlt, GlyphBltBoxes<true>>(d, gc, d, gc, x, y, n, glyphs, base);
}

void damagePolyGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* base) {
  Draw<&GCOps::PolyGlyphBlt, GlyphBltBoxes<false>>(d, gc, d, gc, x, y, n, glyphs, base);
}

void damagePushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr d, int w, int h, int x, int y) {
  Draw<&GCOps::PushPixels, PushPixelsBoxes>(d, gc, gc, bitmap, d, w, h, x, y);
}

GCOps damageGCOps = {
    damageFillSpans,     damageSetSpans,     damagePutImage,    damageCopyArea,       damageCopyPlane,
    damagePolyPoint,     damagePolylines,    damagePolySegment, damagePolyRectangle,  damagePolyArc,
    damageFillPolygon,   damagePolyFillRect, damagePolyFillArc, damagePolyText8,      damagePolyText16,
    damageImageText8,    damageImageText16,  damageImageGlyphBlt, damagePolyGlyphBlt, damagePushPixels,
    {}};

}  // namespace

bool DamageWrapGCCreate(GCPtr gc) {
  WrapSlot(gc->wraps, gc->funcs, GCRecord(gc)->funcs, &damageGCFuncs);
  return true;
}
