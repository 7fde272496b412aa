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
}

void damageChangeGC(GCPtr gc, unsigned long mask) {
  DamageGCRec* rec = GCRecord(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  gc->funcs->ChangeGC(gc, mask);
}

void damageCopyGC(GCPtr source, unsigned long mask, GCPtr destination) {
  DamageGCRec* rec = GCRecord(destination);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  destination->funcs->CopyGC(source, mask, destination);
}

void damageDestroyGC(GCPtr gc) {
  DamageGCRec* rec = GCRecord(gc);
  {
    Unwrapped funcs(rec->funcs);
    Unwrapped ops(rec->ops);
    gc->funcs->DestroyGC(gc);
  }
  UnwrapSlot(gc->wraps, rec->ops);
  UnwrapSlot(gc->wraps, rec->funcs);
}

void damageChangeClip(GCPtr gc, int kind, void* value, int count) {
  DamageGCRec* rec = GCRecord(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  gc->funcs->ChangeClip(gc, kind, value, count);
}

void damageDestroyClip(GCPtr gc) {
  DamageGCRec* rec = GCRecord(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  gc->funcs->DestroyClip(gc);
}

void damageCopyClip(GCPtr destination, GCPtr source) {
  DamageGCRec* rec = GCRecord(destination);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  destination->funcs->CopyClip(destination, source);
}

GCFuncs damageGCFuncs = {damageValidateGC,  damageChangeGC,    damageCopyGC,  damageDestroyGC,
                         damageChangeClip, damageDestroyClip, damageCopyClip};

// ---- Boxes ----------------------------------------------------------------------

// Whether drawing through the GC may reach a tracker at all.
bool Watched(DrawablePtr drawable, GCPtr gc) {
  if (DamageChainEmpty(drawable)) return false;
  return !gc->compositeClip || miRegionNotEmpty(gc->compositeClip);
}

// Reports a box in drawable coordinates (already offset by the drawable's
// origin when translate is false), trimmed to the GC's composite clip.
void Report(DrawablePtr drawable, GCPtr gc, DamageBox box, bool translate = true) {
  if (translate) box.Translate(drawable->x, drawable->y);
  if (gc->compositeClip) box.Trim(gc->compositeClip->extents);
  DamageReportBox(drawable, box);
}

// The points' box, one pixel wide and high at the far edges; in mode
// previous each point is relative to the one before.
template <class Point>
DamageBox PointsBox(int mode, int count, const Point* points) {
  DamageBox box = DamageBox::Empty();
  int x = 0, y = 0;
  for (int i = 0; i < count; i++) {
    if (mode == CoordModePrevious && i > 0) {
      x += points[i].x;
      y += points[i].y;
    } else {
      x = points[i].x;
      y = points[i].y;
    }
    box.Add(x, y, x + 1, y + 1);
  }
  return box;
}

template <class Shape>
DamageBox ShapesBox(int count, const Shape* shapes) {
  DamageBox box = DamageBox::Empty();
  for (int i = 0; i < count; i++)
    box.Add(shapes[i].x, shapes[i].y, shapes[i].x + shapes[i].width, shapes[i].y + shapes[i].height);
  return box;
}

DamageBox SpansBox(int count, const DDXPointRec* points, const int* widths) {
  DamageBox box = DamageBox::Empty();
  for (int i = 0; i < count; i++) box.Add(points[i].x, points[i].y, points[i].x + widths[i], points[i].y + 1);
  return box;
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

// Calls the operation below with the GC's functions and operations uncovered.
template <auto Op, class... Args>
auto Below(GCPtr gc, Args... args) {
  DamageGCRec* rec = GCRecord(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  return (gc->ops->*Op)(args...);
}

void damageFillSpans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr pts, int* widths, int sorted) {
  if (n > 0 && Watched(d, gc)) Report(d, gc, SpansBox(n, pts, widths), !gc->miTranslate);
  Below<&GCOps::FillSpans>(gc, d, gc, n, pts, widths, sorted);
}

void damageSetSpans(DrawablePtr d, GCPtr gc, char* src, DDXPointPtr pts, int* widths, int n, int sorted) {
  if (n > 0 && Watched(d, gc)) Report(d, gc, SpansBox(n, pts, widths), !gc->miTranslate);
  Below<&GCOps::SetSpans>(gc, d, gc, src, pts, widths, n, sorted);
}

void damagePutImage(DrawablePtr d, GCPtr gc, int depth, int x, int y, int w, int h, int leftPad, int format,
                    char* bits) {
  if (Watched(d, gc)) Report(d, gc, {x, y, x + w, y + h});
  Below<&GCOps::PutImage>(gc, d, gc, depth, x, y, w, h, leftPad, format, bits);
}

// A copy within one drawable reads what it is about to overwrite: the
// screen hears of the read first.
void BeforeCopy(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx, int dy) {
  if (src == dst && dst->pScreen->SourceValidate) dst->pScreen->SourceValidate(src, sx, sy, w, h);
  if (Watched(dst, gc)) Report(dst, gc, {dx, dy, dx + w, dy + h});
}

RegionPtr damageCopyArea(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx, int dy) {
  BeforeCopy(src, dst, gc, sx, sy, w, h, dx, dy);
  return Below<&GCOps::CopyArea>(gc, src, dst, gc, sx, sy, w, h, dx, dy);
}

RegionPtr damageCopyPlane(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx, int dy,
                          unsigned long plane) {
  BeforeCopy(src, dst, gc, sx, sy, w, h, dx, dy);
  return Below<&GCOps::CopyPlane>(gc, src, dst, gc, sx, sy, w, h, dx, dy, plane);
}

void damagePolyPoint(DrawablePtr d, GCPtr gc, int mode, int n, xPoint* pts) {
  if (n > 0 && Watched(d, gc)) Report(d, gc, PointsBox(mode, n, pts));
  Below<&GCOps::PolyPoint>(gc, d, gc, mode, n, pts);
}

void damagePolylines(DrawablePtr d, GCPtr gc, int mode, int n, DDXPointPtr pts) {
  if (n > 0 && Watched(d, gc)) {
    DamageBox box = PointsBox(mode, n, pts);
    int extra = gc->lineWidth >> 1;
    if (n > 1) {
      if (gc->joinStyle == JoinMiter)
        extra = 6 * gc->lineWidth;
      else if (gc->capStyle == CapProjecting)
        extra = gc->lineWidth;
    }
    box.Grow(extra);
    Report(d, gc, box);
  }
  Below<&GCOps::Polylines>(gc, d, gc, mode, n, pts);
}

void damagePolySegment(DrawablePtr d, GCPtr gc, int n, xSegment* segs) {
  if (n > 0 && Watched(d, gc)) {
    DamageBox box = DamageBox::Empty();
    for (int i = 0; i < n; i++) {
      box.Add(segs[i].x1, segs[i].y1, segs[i].x1 + 1, segs[i].y1 + 1);
      box.Add(segs[i].x2, segs[i].y2, segs[i].x2 + 1, segs[i].y2 + 1);
    }
    box.Grow(gc->capStyle == CapProjecting ? gc->lineWidth : gc->lineWidth >> 1);
    Report(d, gc, box);
  }
  Below<&GCOps::PolySegment>(gc, d, gc, n, segs);
}

// Four boxes a rectangle, one for each edge of the outline.
void damagePolyRectangle(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  if (n > 0 && Watched(d, gc)) {
    const int lw = gc->lineWidth ? gc->lineWidth : 1;
    const int o1 = lw >> 1, o3 = lw - o1;
    for (int i = 0; i < n; i++) {
      const int x = rects[i].x, y = rects[i].y, w = rects[i].width, h = rects[i].height;
      Report(d, gc, {x - o1, y - o1, x + w + o3, y - o1 + lw});
      Report(d, gc, {x - o1, y + o3, x - o1 + lw, y + h - o1});
      Report(d, gc, {x + w - o1, y + o3, x + w - o1 + lw, y + h - o1});
      Report(d, gc, {x - o1, y + h - o1, x + w + o3, y + h + o3});
    }
  }
  Below<&GCOps::PolyRectangle>(gc, d, gc, n, rects);
}

void damagePolyArc(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  if (n > 0 && Watched(d, gc)) {
    DamageBox box = ShapesBox(n, arcs);
    box.Grow(gc->lineWidth >> 1);
    box.x2++;
    box.y2++;
    Report(d, gc, box);
  }
  Below<&GCOps::PolyArc>(gc, d, gc, n, arcs);
}

void damageFillPolygon(DrawablePtr d, GCPtr gc, int shape, int mode, int n, DDXPointPtr pts) {
  if (n > 2 && Watched(d, gc)) Report(d, gc, PointsBox(mode, n, pts));
  Below<&GCOps::FillPolygon>(gc, d, gc, shape, mode, n, pts);
}

void damagePolyFillRect(DrawablePtr d, GCPtr gc, int n, xRectangle* rects) {
  if (n > 0 && Watched(d, gc)) Report(d, gc, ShapesBox(n, rects));
  Below<&GCOps::PolyFillRect>(gc, d, gc, n, rects);
}

void damagePolyFillArc(DrawablePtr d, GCPtr gc, int n, xArc* arcs) {
  if (n > 0 && Watched(d, gc)) Report(d, gc, ShapesBox(n, arcs));
  Below<&GCOps::PolyFillArc>(gc, d, gc, n, arcs);
}

// Text reports the box of its glyphs, then draws through the operation
// below, which looks the glyphs up again.
void ReportText(DrawablePtr d, GCPtr gc, int x, int y, int count, const void* chars, int itemSize, bool image) {
  if (count <= 0 || !gc->font || !Watched(d, gc)) return;
  fontlib::Encoding encoding = fontlib::Encoding::Linear8;
  if (itemSize == 2)
    encoding = FontInfoOf(gc->font).lastRow == 0 ? fontlib::Encoding::Linear16 : fontlib::Encoding::TwoD16;
  std::vector<CharInfoPtr> glyphs(static_cast<size_t>(count));
  const unsigned long n =
      GetGlyphs(gc->font, static_cast<unsigned long>(count), static_cast<const uint8_t*>(chars), encoding,
                glyphs.data());
  if (n == 0) return;
  DamageBox box = GlyphsBox(gc, x, y, static_cast<unsigned>(n), glyphs.data(), image);
  Report(d, gc, box);
}

int damagePolyText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char* chars) {
  ReportText(d, gc, x, y, n, chars, 1, false);
  return Below<&GCOps::PolyText8>(gc, d, gc, x, y, n, chars);
}

int damagePolyText16(DrawablePtr d, GCPtr gc, int x, int y, int n, uint16_t* chars) {
  ReportText(d, gc, x, y, n, chars, 2, false);
  return Below<&GCOps::PolyText16>(gc, d, gc, x, y, n, chars);
}

void damageImageText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char* chars) {
  ReportText(d, gc, x, y, n, chars, 1, true);
  Below<&GCOps::ImageText8>(gc, d, gc, x, y, n, chars);
}

void damageImageText16(DrawablePtr d, GCPtr gc, int x, int y, int n, uint16_t* chars) {
  ReportText(d, gc, x, y, n, chars, 2, true);
  Below<&GCOps::ImageText16>(gc, d, gc, x, y, n, chars);
}

void damageImageGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* base) {
  if (n > 0 && Watched(d, gc)) Report(d, gc, GlyphsBox(gc, x, y, n, glyphs, true));
  Below<&GCOps::ImageGlyphBlt>(gc, d, gc, x, y, n, glyphs, base);
}

void damagePolyGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr* glyphs, void* base) {
  if (n > 0 && Watched(d, gc)) Report(d, gc, GlyphsBox(gc, x, y, n, glyphs, false));
  Below<&GCOps::PolyGlyphBlt>(gc, d, gc, x, y, n, glyphs, base);
}

void damagePushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr d, int w, int h, int x, int y) {
  if (Watched(d, gc)) Report(d, gc, {x, y, x + w, y + h}, !gc->miTranslate);
  Below<&GCOps::PushPixels>(gc, gc, bitmap, d, w, h, x, y);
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
