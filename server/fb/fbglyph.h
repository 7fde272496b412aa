// Text glyphs on the framebuffer: the GC's image-glyph and poly-glyph
// operations, with per-depth routines that store a glyph's set pixels
// straight into memory when the glyph lies wholly inside the clip, and the
// general image and push-pixels paths otherwise.
#pragma once

#include "fb/fb.h"
#include "regions/region.h"
#include "windows/gc/gc.h"

// The font values the glyph operations use.
struct FbGlyphFont {
  int ascent, descent;  // the font's, for ImageText's background box
  bool terminal;        // every glyph fills its cell
  int glyphPad;         // bytes a glyph row is padded to (4 or 8)
};
// The values of the GC's font.
FbGlyphFont fbGlyphFontOf(FontPtr font);

// Draws one glyph of at most 32 pixels whose rows are one 32-bit word each
// (stride glyphStride words, bits past width ignored): the set bits become
// fg, stored without reading. dstLine: the glyph's first row; x: its
// absolute pixel column (pixmap offset included).
using FbGlyphProc = void (*)(FbBits* dstLine, FbStride dstStride, const FbStip* glyphRows, FbStride glyphStride,
                             FbBits fg, int x, int width, int height);
void fbGlyph8(FbBits* dstLine, FbStride dstStride, const FbStip* glyphRows, FbStride glyphStride, FbBits fg, int x,
              int width, int height);
void fbGlyph16(FbBits* dstLine, FbStride dstStride, const FbStip* glyphRows, FbStride glyphStride, FbBits fg, int x,
               int width, int height);
void fbGlyph24(FbBits* dstLine, FbStride dstStride, const FbStip* glyphRows, FbStride glyphStride, FbBits fg, int x,
               int width, int height);
void fbGlyph32(FbBits* dstLine, FbStride dstStride, const FbStip* glyphRows, FbStride glyphStride, FbBits fg, int x,
               int width, int height);
// The same at 32 bits per pixel for any raster op and plane mask: each set
// pixel becomes (pixel AND andBits) XOR xorBits.
void fbGlyph32Masked(FbBits* dstLine, FbStride dstStride, const FbStip* glyphRows, FbStride glyphStride,
                     FbBits andBits, FbBits xorBits, int x, int width, int height);
// The routine for a bits-per-pixel, or null.
FbGlyphProc fbGlyphFor(int bpp);

// True when the box lies wholly inside the region.
bool fbGlyphIn(RegionPtr region, int x, int y, int width, int height);

// The GC operations (x, y drawable-relative: the first character's origin).
void fbImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                     void* glyphBase);
void fbPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                    void* glyphBase);
// fbImageGlyphBlt with a layer's solid leaf for the background box (null:
// fbSolid); the glyphs are drawn as there.
void fbImageGlyphBltWith(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                         FbSolidProc solid);
// The same with the font's values given.
void fbImageGlyphBltFont(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                         const FbGlyphFont& font, FbSolidProc solid = nullptr);
void fbPolyGlyphBltFont(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                        const FbGlyphFont& font);
