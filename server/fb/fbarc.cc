#include "fb/fbarc.h"

#include "fb/fbgc.h"
#include "fb/fblinepriv.h"
#include "mi/miarc.h"
#include "mi/mizerarc.h"

namespace {

template <int Bpp>
void ArcUnits(FbBits* bits, FbStride stride, const xArc* arc, int drawX, int drawY, FbBits andBits, FbBits xorBits) {
  using U = fbline::Unit<Bpp>;
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(stride) * static_cast<ptrdiff_t>(sizeof(FbBits));
  // The walk's coordinates are the arc's own (drawable-relative).
  uint8_t* origin = reinterpret_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(drawY) * rowBytes +
                    static_cast<ptrdiff_t>(drawX) * U::bytes;
  if (andBits == 0)
    miZeroArcWalk(arc, [=](int x, int y) { U::Store(origin + y * rowBytes + x * U::bytes, xorBits); });
  else
    miZeroArcWalk(arc,
                  [=](int x, int y) { U::RRop(origin + y * rowBytes + x * U::bytes, andBits, xorBits); });
}

bool SmallEnoughForZeroArc(const xArc& arc) {
  return arc.width == arc.height || (arc.width <= 800 && arc.height <= 800);
}

}  // namespace

void fbArc8(FbBits* bits, FbStride stride, int, const xArc* arc, int drawX, int drawY, FbBits andBits,
            FbBits xorBits) {
  ArcUnits<8>(bits, stride, arc, drawX, drawY, andBits, xorBits);
}
void fbArc16(FbBits* bits, FbStride stride, int, const xArc* arc, int drawX, int drawY, FbBits andBits,
             FbBits xorBits) {
  ArcUnits<16>(bits, stride, arc, drawX, drawY, andBits, xorBits);
}
void fbArc24(FbBits* bits, FbStride stride, int, const xArc* arc, int drawX, int drawY, FbBits andBits,
             FbBits xorBits) {
  ArcUnits<24>(bits, stride, arc, drawX, drawY, andBits, xorBits);
}
void fbArc32(FbBits* bits, FbStride stride, int, const xArc* arc, int drawX, int drawY, FbBits andBits,
             FbBits xorBits) {
  ArcUnits<32>(bits, stride, arc, drawX, drawY, andBits, xorBits);
}

void fbPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
  if (gc->lineWidth != 0) {
    miPolyArc(drawable, gc, count, arcs);
    return;
  }
  if (gc->lineStyle != LineSolid || gc->fillStyle != FillSolid) {
    miZeroPolyArc(drawable, gc, count, arcs);
    return;
  }
  const FbDrawableBits d = fbGetDrawable(drawable);
  FbArc drawArc = nullptr;
  switch (d.bpp) {
    case 8:
      drawArc = fbArc8;
      break;
    case 16:
      drawArc = fbArc16;
      break;
    case 24:
      drawArc = fbArc24;
      break;
    case 32:
      drawArc = fbArc32;
      break;
  }
  if (!drawArc) {
    miZeroPolyArc(drawable, gc, count, arcs);
    return;
  }
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  for (int i = 0; i < count; i++) {
    xArc* arc = &arcs[i];
    if (!SmallEnoughForZeroArc(*arc)) {
      miPolyArc(drawable, gc, 1, arc);
      continue;
    }
    // The box the arc's pixels lie in, in screen coordinates; an arc that
    // reaches the edge of the 16-bit plane or leaves the clip takes the
    // clipped path.
    const int x1 = arc->x + drawable->x, y1 = arc->y + drawable->y;
    const int x2 = x1 + arc->width + 1, y2 = y1 + arc->height + 1;
    bool inside = x1 >= -32768 && y1 >= -32768 && x2 - 1 <= 32766 && y2 - 1 <= 32766;
    if (inside) {
      const Box box{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                    static_cast<int16_t>(y2)};
      inside = miRectIn(gc->compositeClip, &box) == rgnIN;
    }
    if (!inside)
      miZeroPolyArc(drawable, gc, 1, arc);
    else
      drawArc(d.bits, d.stride, d.bpp, arc, drawable->x + d.xoff, drawable->y + d.yoff, priv->fgAnd, priv->fgXor);
  }
}
