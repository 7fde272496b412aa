// Text for the desktop's pictures: lines of UTF-8 rendered through FreeType
// with the system's sans-serif font (Debian's DejaVu Sans), as coverage
// that the snapshot lays over the picture in a colour. Without the font
// nothing is drawn and every width is 0.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vmac {

struct TextStyle {
  int pixelSize = 13;
  bool bold = false;
};

// One line's coverage: width x height bytes, the baseline `ascent` rows
// below the top.
struct TextBitmap {
  int width = 0, height = 0, ascent = 0;
  std::vector<uint8_t> coverage;
};

TextBitmap RenderText(std::string_view text, const TextStyle& style);
int MeasureText(std::string_view text, const TextStyle& style);
bool TextAvailable();

}  // namespace vmac
