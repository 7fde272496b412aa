// The Bresenham steppers: one piece of a zero-width line, already clipped,
// drawn pixel by pixel. Per-depth steppers walk byte addresses of pixel
// units; the general ones walk coordinates and write through a pixel mask
// (any bits per pixel, 24-bit pixels straddling words included); the fill
// steppers paint each pixel with the GC's tile or stipple.
#include <algorithm>

#include "fb/fblinepriv.h"
#include "mi/miscrinit.h"

using namespace fbline;

namespace {

// The walk's two steps over pixel units.
struct UnitSteps {
  ptrdiff_t major, minor;
};
UnitSteps StepsOf(const FbDrawableBits& d, int bytes, int signdx, int signdy, int axis) {
  const ptrdiff_t xs = static_cast<ptrdiff_t>(signdx) * bytes;
  const ptrdiff_t ys = static_cast<ptrdiff_t>(signdy) * d.stride * static_cast<ptrdiff_t>(sizeof(FbBits));
  return axis == X_AXIS ? UnitSteps{xs, ys} : UnitSteps{ys, xs};
}

XY MajorOf(int signdx, int signdy, int axis) { return axis == X_AXIS ? XY{signdx, 0} : XY{0, signdy}; }
XY MinorOf(int signdx, int signdy, int axis) { return axis == X_AXIS ? XY{0, signdy} : XY{signdx, 0}; }

template <int Bpp>
void BresSolidUnits(DrawablePtr drawable, GCPtr gc, int, int signdx, int signdy, int axis, int x1, int y1, int e,
                    int e1, int e3, int len) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  const UnitSteps s = StepsOf(d, Unit<Bpp>::bytes, signdx, signdy, axis);
  uint8_t* p = UnitAddress(d, x1 + d.xoff, y1 + d.yoff, Unit<Bpp>::bytes);
  WalkUnits<Bpp>(p, s.major, s.minor, e, e1, e3, len, priv->fgAnd, priv->fgXor);
}

template <int Bpp>
void BresDashUnits(DrawablePtr drawable, GCPtr gc, int dashOffset, int signdx, int signdy, int axis, int x1, int y1,
                   int e, int e1, int e3, int len) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  const UnitSteps s = StepsOf(d, Unit<Bpp>::bytes, signdx, signdy, axis);
  uint8_t* p = UnitAddress(d, x1 + d.xoff, y1 + d.yoff, Unit<Bpp>::bytes);
  const bool doubleDash = gc->lineStyle == LineDoubleDash;
  DashPos dash(gc, priv->dashTotal, dashOffset);
  while (len > 0) {
    const int run = static_cast<int>(std::min<uint32_t>(dash.left, static_cast<uint32_t>(len)));
    if (dash.even)
      WalkUnits<Bpp>(p, s.major, s.minor, e, e1, e3, run, priv->fgAnd, priv->fgXor);
    else if (doubleDash)
      WalkUnits<Bpp>(p, s.major, s.minor, e, e1, e3, run, priv->bgAnd, priv->bgXor);
    else
      Walk(p, s.major, s.minor, e, e1, e3, run, [](uint8_t*) {});
    dash.Advance(static_cast<uint32_t>(run));
    len -= run;
  }
}

// Paints one pixel with the GC's fill, anchored as every fill of the GC
// is: through the GC's own span fill. The walk's positions and the spans
// are both in screen coordinates (the drawable's origin already added), so
// the pixel goes on as it stands.
void FillPixel(DrawablePtr drawable, GCPtr gc, XY at) {
  // The pixel lies in a clip box, so it fits a point; the clamp only keeps
  // that so.
  DDXPointRec point{Clamp16(at.x), Clamp16(at.y)};
  int width = 1;
  gc->ops->FillSpans(drawable, gc, 1, &point, &width, 1);
}

}  // namespace

void fbBresSolid(DrawablePtr drawable, GCPtr gc, int, int signdx, int signdy, int axis, int x1, int y1, int e,
                 int e1, int e3, int len) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  XY p{x1 + d.xoff, y1 + d.yoff};
  const FbBits a = priv->fgAnd, x = priv->fgXor;
  Walk(p, MajorOf(signdx, signdy, axis), MinorOf(signdx, signdy, axis), e, e1, e3, len,
       [&](XY q) { RRopPixel(d, q.x, q.y, a, x); });
}

void fbBresDash(DrawablePtr drawable, GCPtr gc, int dashOffset, int signdx, int signdy, int axis, int x1, int y1,
                int e, int e1, int e3, int len) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  XY p{x1 + d.xoff, y1 + d.yoff};
  const XY major = MajorOf(signdx, signdy, axis), minor = MinorOf(signdx, signdy, axis);
  const bool doubleDash = gc->lineStyle == LineDoubleDash;
  DashPos dash(gc, priv->dashTotal, dashOffset);
  while (len > 0) {
    const int run = static_cast<int>(std::min<uint32_t>(dash.left, static_cast<uint32_t>(len)));
    if (dash.even || doubleDash) {
      const FbBits a = dash.even ? priv->fgAnd : priv->bgAnd, x = dash.even ? priv->fgXor : priv->bgXor;
      Walk(p, major, minor, e, e1, e3, run, [&](XY q) { RRopPixel(d, q.x, q.y, a, x); });
    } else {
      Walk(p, major, minor, e, e1, e3, run, [](XY) {});
    }
    dash.Advance(static_cast<uint32_t>(run));
    len -= run;
  }
}

void fbBresFill(DrawablePtr drawable, GCPtr gc, int, int signdx, int signdy, int axis, int x1, int y1, int e, int e1,
                int e3, int len) {
  XY p{x1, y1};
  Walk(p, MajorOf(signdx, signdy, axis), MinorOf(signdx, signdy, axis), e, e1, e3, len,
       [&](XY q) { FillPixel(drawable, gc, q); });
}

void fbBresFillDash(DrawablePtr drawable, GCPtr gc, int dashOffset, int signdx, int signdy, int axis, int x1, int y1,
                    int e, int e1, int e3, int len) {
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  XY p{x1, y1};
  const XY major = MajorOf(signdx, signdy, axis), minor = MinorOf(signdx, signdy, axis);
  const bool doubleDash = gc->lineStyle == LineDoubleDash;
  // Odd dashes of a double-dashed line are the background colour; a solid
  // or stippled fill takes its colour from the foreground, so the
  // foreground stands in for the background while they are drawn.
  const bool swapColours = doubleDash && (gc->fillStyle == FillSolid || gc->fillStyle == FillStippled);
  const Pixel fg = gc->fgPixel, bg = gc->bgPixel;
  DashPos dash(gc, priv->dashTotal, dashOffset);
  while (len > 0) {
    const int run = static_cast<int>(std::min<uint32_t>(dash.left, static_cast<uint32_t>(len)));
    if (dash.even || doubleDash) {
      if (swapColours) fbSetFg(drawable, gc, dash.even ? fg : bg);
      Walk(p, major, minor, e, e1, e3, run, [&](XY q) { FillPixel(drawable, gc, q); });
    } else {
      Walk(p, major, minor, e, e1, e3, run, [](XY) {});
    }
    dash.Advance(static_cast<uint32_t>(run));
    len -= run;
  }
  if (swapColours) fbSetFg(drawable, gc, fg);
}

void fbBresSolid8(DrawablePtr dr, GCPtr gc, int o, int sx, int sy, int ax, int x, int y, int e, int e1, int e3, int n) {
  BresSolidUnits<8>(dr, gc, o, sx, sy, ax, x, y, e, e1, e3, n);
}
void fbBresSolid16(DrawablePtr dr, GCPtr gc, int o, int sx, int sy, int ax, int x, int y, int e, int e1, int e3,
                   int n) {
  BresSolidUnits<16>(dr, gc, o, sx, sy, ax, x, y, e, e1, e3, n);
}
void fbBresSolid24(DrawablePtr dr, GCPtr gc, int o, int sx, int sy, int ax, int x, int y, int e, int e1, int e3,
                   int n) {
  BresSolidUnits<24>(dr, gc, o, sx, sy, ax, x, y, e, e1, e3, n);
}
void fbBresSolid32(DrawablePtr dr, GCPtr gc, int o, int sx, int sy, int ax, int x, int y, int e, int e1, int e3,
                   int n) {
  BresSolidUnits<32>(dr, gc, o, sx, sy, ax, x, y, e, e1, e3, n);
}
void fbBresDash8(DrawablePtr dr, GCPtr gc, int o, int sx, int sy, int ax, int x, int y, int e, int e1, int e3, int n) {
  BresDashUnits<8>(dr, gc, o, sx, sy, ax, x, y, e, e1, e3, n);
}
void fbBresDash16(DrawablePtr dr, GCPtr gc, int o, int sx, int sy, int ax, int x, int y, int e, int e1, int e3, int n) {
  BresDashUnits<16>(dr, gc, o, sx, sy, ax, x, y, e, e1, e3, n);
}
void fbBresDash24(DrawablePtr dr, GCPtr gc, int o, int sx, int sy, int ax, int x, int y, int e, int e1, int e3, int n) {
  BresDashUnits<24>(dr, gc, o, sx, sy, ax, x, y, e, e1, e3, n);
}
void fbBresDash32(DrawablePtr dr, GCPtr gc, int o, int sx, int sy, int ax, int x, int y, int e, int e1, int e3, int n) {
  BresDashUnits<32>(dr, gc, o, sx, sy, ax, x, y, e, e1, e3, n);
}

FbBres fbSelectBres(DrawablePtr drawable, GCPtr gc) {
  const int bpp = drawable->bitsPerPixel;
  const int unit = bpp == 8 ? 0 : bpp == 16 ? 1 : bpp == 24 ? 2 : bpp == 32 ? 3 : -1;
  static constexpr FbBres solid[4] = {fbBresSolid8, fbBresSolid16, fbBresSolid24, fbBresSolid32};
  static constexpr FbBres dashed[4] = {fbBresDash8, fbBresDash16, fbBresDash24, fbBresDash32};
  if (gc->lineStyle == LineSolid) {
    if (gc->fillStyle != FillSolid) return fbBresFill;
    // The unit steppers read and write one whole pixel unit (three bytes
    // at 24 bpp, the low three bytes of the pair being the pixel's own), so
    // they serve raster operations that read the destination as well as
    // plain stores; the mask writer is left for depths below a byte.
    return unit >= 0 ? solid[unit] : fbBresSolid;
  }
  if (gc->fillStyle != FillSolid) return fbBresFillDash;
  return unit >= 0 ? dashed[unit] : fbBresDash;
}

void fbBres(DrawablePtr drawable, GCPtr gc, int dashOffset, int signdx, int signdy, int axis, int x1, int y1, int e,
            int e1, int e3, int len) {
  fbSelectBres(drawable, gc)(drawable, gc, dashOffset, signdx, signdy, axis, x1, y1, e, e1, e3, len);
}

void fbSetFg(DrawablePtr drawable, GCPtr gc, Pixel pixel) {
  if (gc->fgPixel == pixel) return;
  const uint32_t value = static_cast<uint32_t>(pixel);
  DoChangeGC(gc, GCForeground, &value, false);
  ValidateGC(drawable, gc);
}

unsigned fbZeroLineBias(DrawablePtr drawable) {
  if (miZeroLineScreenIndex < 0) return 0;
  return miGetZeroLineBias(drawable->pScreen);
}
