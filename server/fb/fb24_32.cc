// Conversion between packed 24-bit storage and 32-bit pixels, and the
// drawing entry points that use it (images, spans, copies, tiles, and the
// screen pixmap of a packed frame buffer).
#include "fb/fb24_32.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "mi/miscrinit.h"

// Groups of four packed pixels are moved as three 32-bit words whose byte
// order is the packed layout's only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "packed 24-bit groups assume little-endian words");

namespace {

constexpr FbBits kTopByte = 0xff000000;

inline FbBits Load32(const uint8_t* p) {
  FbBits v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store32(uint8_t* p, FbBits v) { std::memcpy(p, &v, sizeof v); }
inline FbBits Load24(const uint8_t* p) { return FbBits{p[0]} | FbBits{p[1]} << 8 | FbBits{p[2]} << 16; }
inline void Store24(uint8_t* p, FbBits v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
inline bool Aligned(const uint8_t* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// The drawable's pixels as bytes.
struct ByteBits {
  uint8_t* bits;
  int stride;  // bytes
  int xoff, yoff;
  int bpp;
};
ByteBits GetByteBits(DrawablePtr drawable) {
  const FbDrawableBits d = fbGetDrawable(drawable);
  return {reinterpret_cast<uint8_t*>(d.bits), d.stride * static_cast<int>(sizeof(FbBits)), d.xoff, d.yoff, d.bpp};
}

// The GC's raster operation and plane mask (pmWord: already widened to the
// bits per pixel); copy and all planes without a GC.
void GCRop(GCPtr gc, int* alu, FbBits* pm) {
  if (gc) {
    *alu = gc->alu;
    *pm = fbGetGCPrivate(gc)->pmWord;
  } else {
    *alu = GXcopy;
    *pm = FbAllOnes;
  }
}

}  // namespace

void fb24_32BltDown(const uint8_t* src, int srcStride, int srcX, uint8_t* dst, int dstStride, int dstX, int width,
                    int height, int alu, FbBits pm) {
  // The top byte of a source pixel is never stored: counting it as written
  // lets a mask of the 24 low planes take the destination-invariant path.
  const FbMergeRopRec m = FbMergeRopMasked(alu, pm | kTopByte);
  const bool invariant = FbDestInvarientRop(alu, pm | kTopByte);
  src += static_cast<ptrdiff_t>(srcX) * 4;
  dst += static_cast<ptrdiff_t>(dstX) * 3;
  for (; height > 0; height--, src += srcStride, dst += dstStride) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    int w = width;
    if (invariant) {
      // The destination's first term is zero for these operations.
      while (w > 0 && !Aligned(d)) {
        Store24(d, FbDoMergeRop(Load32(s), 0, m));
        s += 4, d += 3, w--;
      }
      for (; w >= 4; w -= 4, s += 16, d += 12) {
        const FbBits p0 = FbDoMergeRop(Load32(s), 0, m) & 0xffffff;
        const FbBits p1 = FbDoMergeRop(Load32(s + 4), 0, m) & 0xffffff;
        const FbBits p2 = FbDoMergeRop(Load32(s + 8), 0, m) & 0xffffff;
        const FbBits p3 = FbDoMergeRop(Load32(s + 12), 0, m) & 0xffffff;
        Store32(d, p0 | p1 << 24);
        Store32(d + 4, p1 >> 8 | p2 << 16);
        Store32(d + 8, p2 >> 16 | p3 << 8);
      }
      for (; w > 0; w--, s += 4, d += 3) Store24(d, FbDoMergeRop(Load32(s), 0, m));
    } else {
      for (; w > 0; w--, s += 4, d += 3) Store24(d, FbDoMergeRop(Load32(s), Load24(d), m));
    }
  }
}

void fb24_32BltUp(const uint8_t* src, int srcStride, int srcX, uint8_t* dst, int dstStride, int dstX, int width,
                  int height, int alu, FbBits pm) {
  const FbMergeRopRec m = FbMergeRopMasked(alu, pm | kTopByte);
  const bool invariant = FbDestInvarientRop(alu, pm | kTopByte);
  src += static_cast<ptrdiff_t>(srcX) * 3;
  dst += static_cast<ptrdiff_t>(dstX) * 4;
  for (; height > 0; height--, src += srcStride, dst += dstStride) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    int w = width;
    if (invariant) {
      while (w > 0 && !Aligned(s)) {
        Store32(d, FbDoMergeRop(Load24(s), 0, m));
        s += 3, d += 4, w--;
      }
      // Three aligned loads cover exactly four pixels: nothing past the
      // last pixel of the row is read.
      for (; w >= 4; w -= 4, s += 12, d += 16) {
        const FbBits w0 = Load32(s), w1 = Load32(s + 4), w2 = Load32(s + 8);
        Store32(d, FbDoMergeRop(w0 & 0xffffff, 0, m));
        Store32(d + 4, FbDoMergeRop((w0 >> 24 | w1 << 8) & 0xffffff, 0, m));
        Store32(d + 8, FbDoMergeRop((w1 >> 16 | w2 << 16) & 0xffffff, 0, m));
        Store32(d + 12, FbDoMergeRop(w2 >> 8, 0, m));
      }
      for (; w > 0; w--, s += 3, d += 4) Store32(d, FbDoMergeRop(Load24(s), 0, m));
    } else {
      for (; w > 0; w--, s += 3, d += 4) Store32(d, FbDoMergeRop(Load24(s), Load32(d), m));
    }
  }
}

bool fb24_32ModifyPixmapHeader(PixmapPtr pixmap, int width, int height, int depth, int bpp, int stride, void* bits) {
  if (!pixmap) return false;
  const int effectiveBpp = bpp > 0 ? bpp : pixmap->drawable.bitsPerPixel;
  if (effectiveBpp == 24 && stride < 0) {
    const int effectiveWidth = width > 0 ? width : pixmap->drawable.width;
    stride = static_cast<int>(FbStrideBytes(static_cast<uint64_t>(effectiveWidth), 24));
  }
  return miModifyPixmapHeader(pixmap, width, height, depth, bpp, stride, bits);
}

bool fb24_32CreateScreenResources(ScreenPtr screen) {
  // The machine-independent set-up computes the screen pixmap's stride from
  // the depth's 32-bit format; the frame buffer's rows are packed.
  const int rowPixels = static_cast<miScreenInitParms*>(screen->devPrivate)->width;
  if (!miCreateScreenResources(screen)) return false;
  PixmapPtr pixmap = static_cast<PixmapPtr>(screen->devPrivate);
  pixmap->drawable.bitsPerPixel = 24;
  pixmap->devKind = static_cast<int>(FbStrideBytes(static_cast<uint64_t>(rowPixels), 24));
  return true;
}

PixmapPtr fb24_32ReformatTile(PixmapPtr tile, int bpp) {
  const int tileBpp = tile->drawable.bitsPerPixel;
  // Only the two layouts of depth 24 convert into one another.
  if (!((tileBpp == 24 && bpp == 32) || (tileBpp == 32 && bpp == 24))) return nullptr;
  ScreenPtr screen = tile->drawable.pScreen;
  const int width = tile->drawable.width, height = tile->drawable.height;
  PixmapPtr copy = fbCreatePixmapBpp(screen, width, height, tile->drawable.depth, bpp);
  if (!copy) return nullptr;
  const ByteBits s = GetByteBits(&tile->drawable);
  const ByteBits d = GetByteBits(&copy->drawable);
  const uint8_t* src = s.bits + static_cast<ptrdiff_t>(s.yoff) * s.stride;
  uint8_t* dst = d.bits + static_cast<ptrdiff_t>(d.yoff) * d.stride;
  if (tileBpp == 24)
    fb24_32BltUp(src, s.stride, s.xoff, dst, d.stride, d.xoff, width, height, GXcopy, FbAllOnes);
  else
    fb24_32BltDown(src, s.stride, s.xoff, dst, d.stride, d.xoff, width, height, GXcopy, FbAllOnes);
  return copy;
}

void fb24_32PutZImage(DrawablePtr drawable, RegionPtr clip, int alu, FbBits planeMask, int x, int y, int width,
                      int height, const uint8_t* image, int imageStride) {
  const ByteBits d = GetByteBits(drawable);
  const int nbox = miRegionNumRects(clip);
  const Box* box = miRegionRects(clip);
  // Image edges in 32 bits: x + width may pass the 16-bit range.
  const int x2 = x + width, y2 = y + height;
  for (int i = 0; i < nbox; i++, box++) {
    const int bx1 = std::max<int>(box->x1, x), bx2 = std::min<int>(box->x2, x2);
    const int by1 = std::max<int>(box->y1, y), by2 = std::min<int>(box->y2, y2);
    if (bx1 >= bx2 || by1 >= by2) continue;
    fb24_32BltDown(image + static_cast<ptrdiff_t>(by1 - y) * imageStride, imageStride, bx1 - x,
                   d.bits + static_cast<ptrdiff_t>(by1 + d.yoff) * d.stride, d.stride, bx1 + d.xoff, bx2 - bx1,
                   by2 - by1, alu, planeMask);
  }
}

void fb24_32GetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned format,
                     unsigned long planeMask, char* dest) {
  if (format != ZPixmap || width <= 0 || height <= 0) return;
  const ByteBits s = GetByteBits(drawable);
  const FbBits pm = fbReplicatePixel(static_cast<Pixel>(planeMask), 32);
  const int dstStride = static_cast<int>(PixmapBytePad(static_cast<uint64_t>(width), drawable->depth));
  // Planes outside the mask read as zero.
  if (pm != FbAllOnes) std::memset(dest, 0, static_cast<size_t>(dstStride) * static_cast<size_t>(height));
  x += drawable->x + s.xoff;
  y += drawable->y + s.yoff;
  fb24_32BltUp(s.bits + static_cast<ptrdiff_t>(y) * s.stride, s.stride, x, reinterpret_cast<uint8_t*>(dest),
               dstStride, 0, width, height, GXcopy, pm);
}

void fb24_32GetSpans(DrawablePtr drawable, int, DDXPointPtr points, int* widths, int count, char* dest) {
  const ByteBits s = GetByteBits(drawable);
  auto* d = reinterpret_cast<uint8_t*>(dest);
  for (int i = 0; i < count; i++) {
    const int y = points[i].y + s.yoff;
    fb24_32BltUp(s.bits + static_cast<ptrdiff_t>(y) * s.stride, s.stride, points[i].x + s.xoff, d, 0, 0, widths[i],
                 1, GXcopy, FbAllOnes);
    d += PixmapBytePad(static_cast<uint64_t>(std::max(widths[i], 0)), drawable->depth);
  }
}

void fb24_32SetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count,
                     int) {
  const ByteBits d = GetByteBits(drawable);
  int alu;
  FbBits pm;
  GCRop(gc, &alu, &pm);
  const RegionPtr clip = gc->compositeClip;
  const int nbox = miRegionNumRects(clip);
  const Box* boxes = miRegionRects(clip);
  auto* src = reinterpret_cast<const uint8_t*>(source);
  for (int i = 0; i < count; i++) {
    const int y = points[i].y;
    const int x1 = points[i].x, x2 = points[i].x + widths[i];
    // Boxes come in bands from the top: the first box below the span ends
    // the search.
    for (int b = 0; b < nbox; b++) {
      const Box& box = boxes[b];
      if (box.y1 > y) break;
      if (y >= box.y2) continue;
      const int cx1 = std::max<int>(box.x1, x1), cx2 = std::min<int>(box.x2, x2);
      if (cx1 >= cx2) continue;
      fb24_32BltDown(src, 0, cx1 - x1, d.bits + static_cast<ptrdiff_t>(y + d.yoff) * d.stride, 0, cx1 + d.xoff,
                     cx2 - cx1, 1, alu, pm);
    }
    src += PixmapBytePad(static_cast<uint64_t>(std::max(widths[i], 0)), drawable->depth);
  }
}

void fb24_32CopyMtoN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool, bool,
                     Pixel, void*) {
  const ByteBits s = GetByteBits(src);
  const ByteBits d = GetByteBits(dst);
  int alu;
  FbBits pm;
  GCRop(gc, &alu, &pm);
  for (int i = 0; i < nbox; i++) {
    const Box& box = boxes[i];
    const int width = box.x2 - box.x1, height = box.y2 - box.y1;
    if (width <= 0 || height <= 0) continue;
    const uint8_t* from = s.bits + static_cast<ptrdiff_t>(box.y1 + dy + s.yoff) * s.stride;
    uint8_t* to = d.bits + static_cast<ptrdiff_t>(box.y1 + d.yoff) * d.stride;
    const int fromX = box.x1 + dx + s.xoff, toX = box.x1 + d.xoff;
    if (s.bpp == 24)
      fb24_32BltUp(from, s.stride, fromX, to, d.stride, toX, width, height, alu, pm);
    else
      fb24_32BltDown(from, s.stride, fromX, to, d.stride, toX, width, height, alu, pm);
  }
}
