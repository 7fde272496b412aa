// Text through the GC's glyph operations.
#include "mi/mitext.h"

#include <algorithm>

#include "windows/fonts/font.h"

namespace {

// The protocol's limit of characters per text item.
constexpr int kMaxGlyphs = 255;

fontlib::Encoding SixteenBitEncoding(FontPtr font) {
  return FontInfoOf(font).lastRow == 0 ? fontlib::Encoding::Linear16 : fontlib::Encoding::TwoD16;
}

// Draws count characters of itemSize bytes in chunks of at most kMaxGlyphs;
// returns the summed widths of the glyphs that exist.
int DrawText(DrawablePtr drawable, GCPtr gc, int x, int y, int count, const uint8_t* chars, int itemSize,
             fontlib::Encoding encoding, bool image) {
  if (!gc->font) return 0;
  CharInfoPtr glyphs[kMaxGlyphs];
  int width = 0;
  while (count > 0) {
    const int chunk = std::min(count, kMaxGlyphs);
    const unsigned long n = GetGlyphs(gc->font, static_cast<unsigned long>(chunk), chars, encoding, glyphs);
    int chunkWidth = 0;
    for (unsigned long i = 0; i < n; i++) chunkWidth += glyphs[i]->metrics.characterWidth;
    if (n > 0) {
      if (image)
        gc->ops->ImageGlyphBlt(drawable, gc, x + width, y, static_cast<unsigned>(n), glyphs, nullptr);
      else
        gc->ops->PolyGlyphBlt(drawable, gc, x + width, y, static_cast<unsigned>(n), glyphs, nullptr);
    }
    width += chunkWidth;
    chars += chunk * itemSize;
    count -= chunk;
  }
  return width;
}

}  // namespace

int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters) {
  return x + DrawText(drawable, gc, x, y, count, reinterpret_cast<const uint8_t*>(characters), 1,
                      fontlib::Encoding::Linear8, false);
}

int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters) {
  if (!gc->font) return x;
  return x + DrawText(drawable, gc, x, y, count, reinterpret_cast<const uint8_t*>(characters), 2,
                      SixteenBitEncoding(gc->font), false);
}

void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters) {
  DrawText(drawable, gc, x, y, count, reinterpret_cast<const uint8_t*>(characters), 1, fontlib::Encoding::Linear8,
           true);
}

void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters) {
  if (!gc->font) return;
  DrawText(drawable, gc, x, y, count, reinterpret_cast<const uint8_t*>(characters), 2, SixteenBitEncoding(gc->font),
           true);
}
