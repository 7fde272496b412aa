// Text glyphs on the framebuffer. A glyph that lies wholly inside the clip
// and is at most 32 pixels wide is drawn directly: with a plain store (no
// raster op reading the destination) through a per-depth routine that writes
// its set pixels four destination pixels at a time, or at 32 bits per pixel
// with the and/xor masks of the raster op and plane mask; every other glyph
// goes through the general 1-bit image path (ImageText) or push-pixels path
// (PolyText), which clip and apply the GC's raster op and fill.
#include "fb/fbglyph.h"

#include <cstring>

#include "fb/fbgc.h"
#include "windows/fonts/font.h"

namespace {

template <int Bpp>
inline void StorePixel(uint8_t* p, uint32_t fg) {
  if constexpr (Bpp == 8) {
    *p = static_cast<uint8_t>(fg);
  } else if constexpr (Bpp == 16) {
    const auto v = static_cast<uint16_t>(fg);
    std::memcpy(p, &v, 2);
  } else if constexpr (Bpp == 24) {
    p[0] = static_cast<uint8_t>(fg);
    p[1] = static_cast<uint8_t>(fg >> 8);
    p[2] = static_cast<uint8_t>(fg >> 16);
  } else {
    std::memcpy(p, &fg, 4);
  }
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Stores the pixels of one aligned group of four selected by the 4-bit
// pattern (bit i: pixel i), with wide stores where neighbours are set. fg
// holds the pixel replicated across the word.
template <int Bpp>
inline void StoreGroup(uint8_t* g, unsigned pattern, uint32_t fg) {
  if constexpr (Bpp == 8) {
    if (pattern == 0xF) return Store32(g, fg);
    if ((pattern & 3) == 3) {
      const auto v = static_cast<uint16_t>(fg);
      std::memcpy(g, &v, 2);
      pattern &= ~3u;
    }
    if ((pattern & 0xC) == 0xC) {
      const auto v = static_cast<uint16_t>(fg);
      std::memcpy(g + 2, &v, 2);
      pattern &= ~0xCu;
    }
  } else if constexpr (Bpp == 16) {
    if ((pattern & 3) == 3) {
      Store32(g, fg);
      pattern &= ~3u;
    }
    if ((pattern & 0xC) == 0xC) {
      Store32(g + 4, fg);
      pattern &= ~0xCu;
    }
  } else if constexpr (Bpp == 24) {
    if (pattern == 0xF) {
      // Four packed pixels are three words of the colour and its rotations.
      const uint32_t p = fg & 0xffffff;
      Store32(g, p | p << 24);
      Store32(g + 4, p >> 8 | p << 16);
      Store32(g + 8, p >> 16 | p << 8);
      return;
    }
  }
  for (int i = 0; i < 4; i++)
    if (pattern & (1u << i)) StorePixel<Bpp>(g + i * (Bpp / 8), fg);
}

template <int Bpp>
void Glyph(FbBits* dstLine, FbStride dstStride, const FbStip* glyphRows, FbStride glyphStride, FbBits fg, int x,
           int width, int height) {
  constexpr int bytes = Bpp / 8;
  const uint32_t widthMask = width >= 32 ? ~0u : (1u << width) - 1;
  // Groups of four pixels start at columns that are multiples of 4; the
  // first takes the glyph's first 4 - lead bits in its last lanes.
  const int lead = x & 3;
  uint8_t* line = reinterpret_cast<uint8_t*>(dstLine) + static_cast<ptrdiff_t>(x - lead) * bytes;
  const ptrdiff_t lineBytes = static_cast<ptrdiff_t>(dstStride) * static_cast<ptrdiff_t>(sizeof(FbBits));
  for (; height > 0; height--, line += lineBytes, glyphRows += glyphStride) {
    uint32_t bits = *glyphRows & widthMask;
    unsigned pattern = (bits << lead) & 0xF;
    bits >>= 4 - lead;
    for (uint8_t* g = line;; g += 4 * bytes) {
      if (pattern) StoreGroup<Bpp>(g, pattern, fg);
      if (!bits) break;
      pattern = bits & 0xF;
      bits >>= 4;
    }
  }
}

// A glyph's rows in words.
FbStride GlyphStride(const CharInfo* glyph, int glyphPad) {
  const int width = glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing;
  const int padBits = glyphPad * 8;
  return ((width + padBits - 1) / padBits) * glyphPad / static_cast<int>(sizeof(FbStip));
}

// Where a glyph's set pixels go: a plain store of fg through the per-depth
// routine, or, at 32 bits per pixel under a raster op or plane mask that
// keeps part of the destination (a rootless frame's alpha byte), each set
// pixel becomes (pixel AND and) XOR xor.
struct GlyphStore {
  FbGlyphProc proc = nullptr;
  FbBits fg = 0;
  bool masked = false;
  FbBits andBits = 0, xorBits = 0;
};

GlyphStore PlainStore(int bpp, FbBits fg) { return {fbGlyphFor(bpp), fg}; }
GlyphStore MaskedStore(int bpp, FbBits andBits, FbBits xorBits) {
  if (bpp != 32) return {};
  return {nullptr, 0, true, andBits, xorBits};
}

// Draws one glyph at (gx, gy) (drawing coordinates) directly; false when it
// must take the general path.
bool FastGlyph(DrawablePtr drawable, GCPtr gc, const GlyphStore& store, const CharInfo* glyph, FbStride stride,
               int gx, int gy, int width, int height) {
  if ((!store.proc && !store.masked) || width > 32 || !fbGlyphIn(gc->compositeClip, gx, gy, width, height))
    return false;
  const FbDrawableBits d = fbGetDrawable(drawable);
  FbBits* line = d.bits + static_cast<ptrdiff_t>(gy + d.yoff) * d.stride;
  const auto* rows = reinterpret_cast<const FbStip*>(glyph->bits);
  if (store.masked)
    fbGlyph32Masked(line, d.stride, rows, stride, store.andBits, store.xorBits, gx + d.xoff, width, height);
  else
    store.proc(line, d.stride, rows, stride, store.fg, gx + d.xoff, width, height);
  return true;
}

}  // namespace

void fbGlyph8(FbBits* l, FbStride s, const FbStip* g, FbStride gs, FbBits fg, int x, int w, int h) {
  Glyph<8>(l, s, g, gs, fg, x, w, h);
}
void fbGlyph16(FbBits* l, FbStride s, const FbStip* g, FbStride gs, FbBits fg, int x, int w, int h) {
  Glyph<16>(l, s, g, gs, fg, x, w, h);
}
void fbGlyph24(FbBits* l, FbStride s, const FbStip* g, FbStride gs, FbBits fg, int x, int w, int h) {
  Glyph<24>(l, s, g, gs, fg, x, w, h);
}
void fbGlyph32(FbBits* l, FbStride s, const FbStip* g, FbStride gs, FbBits fg, int x, int w, int h) {
  Glyph<32>(l, s, g, gs, fg, x, w, h);
}

void fbGlyph32Masked(FbBits* dstLine, FbStride dstStride, const FbStip* glyphRows, FbStride glyphStride,
                     FbBits andBits, FbBits xorBits, int x, int width, int height) {
  const uint32_t widthMask = width >= 32 ? ~0u : (1u << width) - 1;
  auto* line = reinterpret_cast<uint32_t*>(dstLine) + x;
  for (; height > 0; height--, line += dstStride, glyphRows += glyphStride)
    for (uint32_t bits = *glyphRows & widthMask; bits; bits &= bits - 1) {
      uint32_t& pixel = line[__builtin_ctz(bits)];
      pixel = (pixel & andBits) ^ xorBits;
    }
}

FbGlyphProc fbGlyphFor(int bpp) {
  switch (bpp) {
    case 8:
      return fbGlyph8;
    case 16:
      return fbGlyph16;
    case 24:
      return fbGlyph24;
    case 32:
      return fbGlyph32;
    default:
      return nullptr;
  }
}

bool fbGlyphIn(RegionPtr region, int x, int y, int width, int height) {
  const Box& extents = region->extents;
  if (x < extents.x1 || x + width > extents.x2 || y < extents.y1 || y + height > extents.y2) return false;
  const Box box = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + width),
                   static_cast<int16_t>(y + height)};
  return miRectIn(region, &box) == rgnIN;
}

FbGlyphFont fbGlyphFontOf(FontPtr font) {
  const fontlib::Info info = FontInfoOf(font);
  const fontlib::Metrics& lo = info.minbounds;
  const fontlib::Metrics& hi = info.maxbounds;
  // A terminal font: every glyph has the same metrics and fills its cell.
  const bool constant = lo.leftSideBearing == hi.leftSideBearing && lo.rightSideBearing == hi.rightSideBearing &&
                        lo.characterWidth == hi.characterWidth && lo.ascent == hi.ascent &&
                        lo.descent == hi.descent;
  const bool terminal = constant && hi.leftSideBearing == 0 && hi.rightSideBearing == hi.characterWidth &&
                        hi.ascent == info.fontAscent && hi.descent == info.fontDescent;
  return {info.fontAscent, info.fontDescent, terminal, fontlib::GlyphPad(LibFont(font))};
}

void fbImageGlyphBltFont(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                         const FbGlyphFont& font, FbSolidProc solid) {
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  // ImageText stores the foreground with GXcopy whatever the GC's function.
  const GlyphStore store = priv->fgAnd == 0 ? PlainStore(drawable->bitsPerPixel, priv->fgWord)
                                            : MaskedStore(drawable->bitsPerPixel, ~priv->pmWord,
                                                          priv->fgWord & priv->pmWord);
  const bool direct = store.proc || store.masked;
  x += drawable->x;
  y += drawable->y;
  // The background box, unless a terminal font without a fast routine
  // draws its glyphs opaque (they fill their cells).
  bool opaque = false;
  if (font.terminal && !direct) {
    opaque = true;
  } else {
    long width = 0;
    for (unsigned i = 0; i < count; i++) width += glyphs[i]->metrics.characterWidth;
    long x1 = x, x2 = x + width;
    if (width < 0) std::swap(x1, x2);
    const int bx1 = static_cast<int>(x1), by1 = y - font.ascent, bx2 = static_cast<int>(x2), by2 = y + font.descent;
    const FbBits andBits = ~priv->pmWord, xorBits = priv->bgWord & priv->pmWord;
    if (solid)
      fbSolidBoxClippedWith(drawable, gc->compositeClip, bx1, by1, bx2, by2, andBits, xorBits, solid);
    else
      fbSolidBoxClipped(drawable, gc->compositeClip, bx1, by1, bx2, by2, andBits, xorBits);
  }
  for (unsigned i = 0; i < count; i++) {
    const CharInfo* glyph = glyphs[i];
    const int width = glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing;
    const int height = glyph->metrics.ascent + glyph->metrics.descent;
    if (width > 0 && height > 0) {
      const int gx = x + glyph->metrics.leftSideBearing, gy = y - glyph->metrics.ascent;
      const FbStride stride = GlyphStride(glyph, font.glyphPad);
      if (!FastGlyph(drawable, gc, store, glyph, stride, gx, gy, width, height))
        fbPutXYImage(drawable, gc->compositeClip, priv->fgWord, priv->bgWord, priv->pmWord, GXcopy, opaque, gx, gy,
                     width, height, reinterpret_cast<const FbStip*>(glyph->bits), stride, 0);
    }
    x += glyph->metrics.characterWidth;
  }
}

void fbPolyGlyphBltFont(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                        const FbGlyphFont& font) {
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  GlyphStore store;
  if (gc->fillStyle == FillSolid)
    store = priv->fgAnd == 0 ? PlainStore(drawable->bitsPerPixel, priv->fgXor)
                             : MaskedStore(drawable->bitsPerPixel, priv->fgAnd, priv->fgXor);
  x += drawable->x;
  y += drawable->y;
  for (unsigned i = 0; i < count; i++) {
    const CharInfo* glyph = glyphs[i];
    const int width = glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing;
    const int height = glyph->metrics.ascent + glyph->metrics.descent;
    if (width > 0 && height > 0) {
      const int gx = x + glyph->metrics.leftSideBearing, gy = y - glyph->metrics.ascent;
      const FbStride stride = GlyphStride(glyph, font.glyphPad);
      if (!FastGlyph(drawable, gc, store, glyph, stride, gx, gy, width, height))
        fbPushImage(drawable, gc, reinterpret_cast<const FbStip*>(glyph->bits), stride, 0, gx, gy, width, height);
    }
    x += glyph->metrics.characterWidth;
  }
}

void fbImageGlyphBltWith(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                         FbSolidProc solid) {
  if (!gc->font) return;
  fbImageGlyphBltFont(drawable, gc, x, y, count, glyphs, fbGlyphFontOf(gc->font), solid);
}

void fbImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs, void*) {
  fbImageGlyphBltWith(drawable, gc, x, y, count, glyphs, nullptr);
}

void fbPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs, void*) {
  if (!gc->font) return;
  fbPolyGlyphBltFont(drawable, gc, x, y, count, glyphs, fbGlyphFontOf(gc->font));
}
