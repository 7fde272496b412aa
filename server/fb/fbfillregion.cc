// Filling a region of a drawable with a solid colour or a tile: window
// backgrounds and borders. Written plainly, a word (solid) or a pixel (tile)
// at a time.
#include "fb/fb.h"
#include "mi/region.h"

namespace {

// The bits [from, to) of a row, counted from bit 0 of its first word.
FbBits RangeMask(int wordStartBit, int from, int to) {
  const int lo = from > wordStartBit ? from - wordStartBit : 0;
  const int hi = to - wordStartBit < FB_UNIT ? to - wordStartBit : FB_UNIT;
  const FbBits upTo = hi >= FB_UNIT ? FbAllOnes : (FbBits{1} << hi) - 1;
  return upTo & ~((FbBits{1} << lo) - 1);
}

// A pixel of bpp bits at bit position bit of a row; a 24-bit pixel may
// straddle two words.
FbBits GetPixel(const FbBits* row, int bit, int bpp) {
  const uint64_t pair = row[bit >> FB_SHIFT] |
                        ((bit & FB_MASK) + bpp > FB_UNIT ? uint64_t{row[(bit >> FB_SHIFT) + 1]} << FB_UNIT : 0);
  return static_cast<FbBits>(pair >> (bit & FB_MASK)) & FbFullMask(bpp);
}

void PutPixel(FbBits* row, int bit, int bpp, FbBits pixel) {
  for (int done = 0; done < bpp;) {
    const int at = bit + done;
    const int shift = at & FB_MASK;
    const int n = bpp - done < FB_UNIT - shift ? bpp - done : FB_UNIT - shift;
    const FbBits mask = (n >= FB_UNIT ? FbAllOnes : (FbBits{1} << n) - 1) << shift;
    FbBits& word = row[at >> FB_SHIFT];
    word = (word & ~mask) | ((static_cast<FbBits>(static_cast<uint64_t>(pixel) >> done) << shift) & mask);
    done += n;
  }
}

int Modulo(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

void fbFillRegionSolid(DrawablePtr drawable, RegionPtr region, FbBits andBits, FbBits xorBits) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const Box* box = miRegionRects(region);
  for (int n = miRegionNumRects(region); n > 0; n--, box++) {
    const int from = (box->x1 + d.xoff) * d.bpp;
    const int to = (box->x2 + d.xoff) * d.bpp;
    if (from >= to) continue;
    for (int y = box->y1; y < box->y2; y++) {
      FbBits* row = d.bits + static_cast<ptrdiff_t>(y + d.yoff) * d.stride;
      for (int w = from >> FB_SHIFT; w <= (to - 1) >> FB_SHIFT; w++) {
        const FbBits m = RangeMask(w << FB_SHIFT, from, to);
        row[w] = (row[w] & (andBits | ~m)) ^ (xorBits & m);
      }
    }
  }
}

void fbFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  const int tw = tile->drawable.width;
  const int th = tile->drawable.height;
  if (!tw || !th || tile->drawable.bitsPerPixel != d.bpp) return;
  const auto* tileBits = static_cast<const FbBits*>(tile->devPrivate.ptr);
  const int tileStride = tile->devKind / static_cast<int>(sizeof(FbBits));
  // The tile's origin is the drawable's origin in drawing coordinates.
  const int originX = drawable->type == DRAWABLE_PIXMAP ? 0 : drawable->x;
  const int originY = drawable->type == DRAWABLE_PIXMAP ? 0 : drawable->y;
  const Box* box = miRegionRects(region);
  for (int n = miRegionNumRects(region); n > 0; n--, box++) {
    for (int y = box->y1; y < box->y2; y++) {
      FbBits* row = d.bits + static_cast<ptrdiff_t>(y + d.yoff) * d.stride;
      const FbBits* tileRow = tileBits + static_cast<ptrdiff_t>(Modulo(y - originY, th)) * tileStride;
      for (int x = box->x1; x < box->x2; x++)
        PutPixel(row, (x + d.xoff) * d.bpp, d.bpp, GetPixel(tileRow, Modulo(x - originX, tw) * d.bpp, d.bpp));
    }
  }
}
