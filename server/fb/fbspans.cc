// Spans: rows of pixels one pixel high, at absolute positions. Filling them
// with the GC's fill style, writing them from a buffer through the composite
// clip (SetSpans), and reading them back (the screen's GetSpans).
//
// A span buffer holds the spans one after another, each padded to the
// depth's ZPixmap row width; it need not start on a word boundary, so it is
// addressed as the word below its start plus a bit offset.
#include <cstdint>
#include <cstring>

#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "fb/fbgc.h"
#include "fb/fbmmx.h"
#include "regions/region.h"

namespace {

FbBits* RowOf(const FbDrawableBits& d, int y) { return d.bits + static_cast<ptrdiff_t>(y + d.yoff) * d.stride; }

int FormatBpp(int depth) { return PixmapWidthPaddingInfo[depth].bitsPerPixel; }

// The word holding a byte of a buffer, and the bit of that byte within it.
struct WordAddress {
  FbBits* word;
  int bit;
};
WordAddress AddressOf(char* bytes) {
  const auto at = reinterpret_cast<uintptr_t>(bytes);
  const auto misalign = at & (sizeof(FbBits) - 1);
  return {reinterpret_cast<FbBits*>(at - misalign), static_cast<int>(misalign) * 8};
}

// Calls draw(x1, x2) for each non-empty piece of the span [x, x + width) on
// row y inside a box of the clip. Boxes are sorted by y1, so the walk ends at
// the first box starting below the row.
template <typename Draw>
void ForEachSpanPiece(RegionPtr clip, int x, int y, int width, Draw draw) {
  const int right = x + width;
  const Box* box = miRegionRects(clip);
  for (int n = miRegionNumRects(clip); n > 0; n--, box++) {
    if (box->y1 > y) break;
    if (y >= box->y2) continue;
    const int x1 = x > box->x1 ? x : box->x1;
    const int x2 = right < box->x2 ? right : box->x2;
    if (x1 < x2) draw(x1, x2);
  }
}

// Calls fill(x, y, width) for each clipped piece of the spans.
template <typename Fill>
void FillSpans(GCPtr gc, int count, DDXPointPtr points, int* widths, Fill fill) {
  for (int i = 0; i < count; i++) {
    const int y = points[i].y;
    ForEachSpanPiece(gc->compositeClip, points[i].x, y, widths[i], [&](int x1, int x2) { fill(x1, y, x2 - x1); });
  }
}

// Pieces up to this many pixels are stored pixel by pixel: a dashed wide
// line or arc hands over many spans of a few pixels each, where the run
// masks of the word fill cost more than the pixels themselves.
constexpr int kShortSpan = 16;

// n pixels of a Pixel-sized format from pixel x of the row, each (d & a) ^ v
// with the low pixel of the pair (the pair holds the pixel repeated).
template <typename Pixel>
void SolidShort(FbBits* row, ptrdiff_t x, int n, FbBits andBits, FbBits xorBits) {
  auto* p = reinterpret_cast<unsigned char*>(row) + x * static_cast<ptrdiff_t>(sizeof(Pixel));
  const auto a = static_cast<Pixel>(andBits), v = static_cast<Pixel>(xorBits);
  if (a == 0) {
    for (; n > 0; n--, p += sizeof(Pixel)) std::memcpy(p, &v, sizeof v);
    return;
  }
  for (; n > 0; n--, p += sizeof(Pixel)) {
    Pixel d;
    std::memcpy(&d, p, sizeof d);
    d = static_cast<Pixel>((d & a) ^ v);
    std::memcpy(p, &d, sizeof d);
  }
}

// Solid spans: the drawable, the GC's pixel pair and the clip are looked up
// once for all the spans, not once per piece.
void SolidSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  const FbBits andBits = priv->fgAnd, xorBits = priv->fgXor;
  // Where the plain fill may hand a long run to the MMX one, it still does.
  const bool mayMmx = !fbPlainHasSse2 && andBits == 0 && fbHaveMMX();
  auto piece = [&](int x1, int x2, int y) {
    const int n = x2 - x1;
    FbBits* row = RowOf(d, y);
    const ptrdiff_t px = static_cast<ptrdiff_t>(x1) + d.xoff;
    if (n <= kShortSpan) {
      switch (d.bpp) {
        case 8: SolidShort<uint8_t>(row, px, n, andBits, xorBits); return;
        case 16: SolidShort<uint16_t>(row, px, n, andBits, xorBits); return;
        case 32: SolidShort<uint32_t>(row, px, n, andBits, xorBits); return;
        default: break;
      }
    }
    if (mayMmx) {
      fbFill(drawable, gc, x1, y, n, 1);
      return;
    }
    fbSolid(row, d.stride, static_cast<int>(px * d.bpp), d.bpp, n * d.bpp, 1, andBits, xorBits);
  };
  RegionPtr clip = gc->compositeClip;
  if (miRegionNumRects(clip) == 1) {
    const Box box = *miRegionRects(clip);
    for (int i = 0; i < count; i++) {
      const int y = points[i].y;
      if (y < box.y1 || y >= box.y2) continue;
      const int x1 = points[i].x > box.x1 ? points[i].x : box.x1;
      const int right = points[i].x + widths[i];
      const int x2 = right < box.x2 ? right : box.x2;
      if (x1 < x2) piece(x1, x2, y);
    }
    return;
  }
  for (int i = 0; i < count; i++) {
    const int y = points[i].y;
    ForEachSpanPiece(clip, points[i].x, y, widths[i], [&](int x1, int x2) { piece(x1, x2, y); });
  }
}

}  // namespace

void fbFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int) {
  if (gc->fillStyle == FillSolid) {
    SolidSpans(drawable, gc, count, points, widths);
    return;
  }
  FillSpans(gc, count, points, widths, [&](int x, int y, int width) { fbFill(drawable, gc, x, y, width, 1); });
}

void fbFillSpansWith(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, FbSolidProc solid) {
  FillSpans(gc, count, points, widths,
            [&](int x, int y, int width) { fbFillWith(drawable, gc, x, y, width, 1, solid); });
}

void fbSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count,
                int sorted) {
  if (drawable->bitsPerPixel != FormatBpp(drawable->depth)) {
    fb24_32SetSpans(drawable, gc, source, points, widths, count, sorted);
    return;
  }
  const FbDrawableBits d = fbGetDrawable(drawable);
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  for (int i = 0; i < count; i++) {
    const int x = points[i].x, y = points[i].y;
    const WordAddress src = AddressOf(source);
    ForEachSpanPiece(gc->compositeClip, x, y, widths[i], [&](int x1, int x2) {
      fbBlt(src.word, 0, src.bit + (x1 - x) * d.bpp, RowOf(d, y), d.stride, (x1 + d.xoff) * d.bpp, (x2 - x1) * d.bpp,
            1, gc->alu, priv->pmWord, d.bpp, false, false);
    });
    source += PixmapBytePad(static_cast<uint64_t>(widths[i] > 0 ? widths[i] : 0), drawable->depth);
  }
}

void fbGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* dest) {
  if (drawable->type == DRAWABLE_WINDOW &&
      !miRegionNotEmpty(&WindowTable[drawable->pScreen->myNum]->borderClip))
    return;
  if (drawable->bitsPerPixel != FormatBpp(drawable->depth)) {
    fb24_32GetSpans(drawable, maxWidth, points, widths, count, dest);
    return;
  }
  const FbDrawableBits d = fbGetDrawable(drawable);
  for (int i = 0; i < count; i++) {
    const int width = widths[i] > 0 ? widths[i] : 0;
    const WordAddress out = AddressOf(dest);
    if (width)
      fbBlt(RowOf(d, points[i].y), d.stride, (points[i].x + d.xoff) * d.bpp, out.word, 0, out.bit, width * d.bpp, 1,
            GXcopy, FbAllOnes, d.bpp, false, false);
    dest += PixmapBytePad(static_cast<uint64_t>(width), drawable->depth);
  }
}
