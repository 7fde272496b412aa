// Points: each clip box in turn, the points inside it written with the
// foreground's and/xor pair.
#include "fb/fblinepriv.h"

using namespace fbline;

namespace {

// Calls write(x, y) in pixmap memory coordinates for each point whose
// drawing position lies in the box.
template <class Write>
void ForPointsIn(DrawablePtr drawable, const Box& box, int count, const xPoint* points, Write write) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const int ox = drawable->x, oy = drawable->y;
  for (int i = 0; i < count; i++) {
    const int x = points[i].x + ox, y = points[i].y + oy;
    if (x < box.x1 || x >= box.x2 || y < box.y1 || y >= box.y2) continue;
    write(d, x + d.xoff, y + d.yoff);
  }
}

template <int Bpp>
void DotsUnits(DrawablePtr drawable, const Box& box, int count, const xPoint* points, FbBits andBits,
               FbBits xorBits) {
  if (andBits == 0)
    ForPointsIn(drawable, box, count, points, [xorBits](const FbDrawableBits& d, int x, int y) {
      Unit<Bpp>::Store(UnitAddress(d, x, y, Unit<Bpp>::bytes), xorBits);
    });
  else
    ForPointsIn(drawable, box, count, points, [andBits, xorBits](const FbDrawableBits& d, int x, int y) {
      Unit<Bpp>::RRop(UnitAddress(d, x, y, Unit<Bpp>::bytes), andBits, xorBits);
    });
}

}  // namespace

void fbDots(DrawablePtr drawable, const Box& box, int count, const xPoint* points, FbBits andBits, FbBits xorBits) {
  ForPointsIn(drawable, box, count, points,
              [andBits, xorBits](const FbDrawableBits& d, int x, int y) { RRopPixel(d, x, y, andBits, xorBits); });
}
void fbDots8(DrawablePtr dr, const Box& b, int n, const xPoint* p, FbBits a, FbBits x) { DotsUnits<8>(dr, b, n, p, a, x); }
void fbDots16(DrawablePtr dr, const Box& b, int n, const xPoint* p, FbBits a, FbBits x) {
  DotsUnits<16>(dr, b, n, p, a, x);
}
void fbDots24(DrawablePtr dr, const Box& b, int n, const xPoint* p, FbBits a, FbBits x) {
  DotsUnits<24>(dr, b, n, p, a, x);
}
void fbDots32(DrawablePtr dr, const Box& b, int n, const xPoint* p, FbBits a, FbBits x) {
  DotsUnits<32>(dr, b, n, p, a, x);
}

void fbPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, xPoint* points) {
  if (count <= 0 || !gc->compositeClip) return;
  if (mode == CoordModePrevious) {
    for (int i = 1; i < count; i++) {
      points[i].x = static_cast<int16_t>(points[i].x + points[i - 1].x);
      points[i].y = static_cast<int16_t>(points[i].y + points[i - 1].y);
    }
  }
  FbDots dots = fbDots;
  switch (drawable->bitsPerPixel) {
    case 8: dots = fbDots8; break;
    case 16: dots = fbDots16; break;
    case 24: dots = fbDots24; break;
    case 32: dots = fbDots32; break;
  }
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  const Region* clip = gc->compositeClip;
  const Box* box = miRegionRects(clip);
  for (int n = miRegionNumRects(clip); n > 0; n--, box++) dots(drawable, *box, count, points, priv->fgAnd, priv->fgXor);
}
