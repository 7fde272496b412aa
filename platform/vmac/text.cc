#include "platform/vmac/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>
#include <string>

namespace vmac {
namespace {

constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// FreeType faces are not safe on several threads: one lock for the library
// and both faces, which live for the process.
struct Fonts {
  std::mutex lock;
  FT_Library library = nullptr;
  FT_Face regular = nullptr, bold = nullptr;
  Fonts() {
    if (FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      return;
    }
    if (FT_New_Face(library, kRegularFont, 0, &regular) != 0) regular = nullptr;
    if (FT_New_Face(library, kBoldFont, 0, &bold) != 0) bold = regular;
  }
};

Fonts& fonts() {
  static Fonts* f = new Fonts;
  return *f;
}

// The next code point of UTF-8 text; a malformed byte stands for itself.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  unsigned char c = static_cast<unsigned char>(text[at++]);
  int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
  char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0f : extra == 1 ? c & 0x1f : c;
  for (int i = 0; i < extra; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80) return c;
    cp = cp << 6 | (static_cast<unsigned char>(text[at++]) & 0x3f);
  }
  return cp;
}

// Walks the glyphs of a line: visit(bitmap, pen x) for each, with the face
// sized; answers the advance of the whole line.
template <typename Visit>
int WalkGlyphs(FT_Face face, std::string_view text, Visit visit) {
  int pen = 0;
  for (size_t at = 0; at < text.size();) {
    char32_t cp = NextCodePoint(text, at);
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    visit(face->glyph, pen);
    pen += static_cast<int>(face->glyph->advance.x >> 6);
  }
  return pen;
}

FT_Face SizedFace(Fonts& f, const TextStyle& style) {
  FT_Face face = style.bold ? f.bold : f.regular;
  if (!face || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::clamp(style.pixelSize, 4, 200))) != 0)
    return nullptr;
  return face;
}

}  // namespace

bool TextAvailable() { return fonts().regular != nullptr; }

int MeasureText(std::string_view text, const TextStyle& style) {
  Fonts& f = fonts();
  std::lock_guard guard(f.lock);
  FT_Face face = SizedFace(f, style);
  return face ? WalkGlyphs(face, text, [](FT_GlyphSlot, int) {}) : 0;
}

TextBitmap RenderText(std::string_view text, const TextStyle& style) {
  Fonts& f = fonts();
  std::lock_guard guard(f.lock);
  FT_Face face = SizedFace(f, style);
  TextBitmap out;
  if (!face) return out;
  out.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  out.height = out.ascent - static_cast<int>(face->size->metrics.descender >> 6);
  out.width = WalkGlyphs(face, text, [](FT_GlyphSlot, int) {});
  if (out.width <= 0 || out.height <= 0) return {};
  out.coverage.assign(size_t(out.width) * size_t(out.height), 0);
  WalkGlyphs(face, text, [&](FT_GlyphSlot glyph, int pen) {
    const FT_Bitmap& b = glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    for (unsigned row = 0; row < b.rows; ++row)
      for (unsigned col = 0; col < b.width; ++col) {
        int x = pen + glyph->bitmap_left + int(col), y = out.ascent - glyph->bitmap_top + int(row);
        if (x < 0 || y < 0 || x >= out.width || y >= out.height) continue;
        uint8_t& c = out.coverage[size_t(y) * size_t(out.width) + size_t(x)];
        c = std::max(c, b.buffer[size_t(row) * size_t(std::abs(b.pitch)) + col]);
      }
  });
  return out;
}

}  // namespace vmac
