// The sizes a font name may ask for. Scaling a bitmap font draws every
// glyph at the new size when the font is opened; when that is more than the
// font library will allocate it refuses, and keeps a piece of its work that
// is never freed. Names whose size could get that far are refused before the
// library sees them, as names of fonts that do not exist.
#pragma once

namespace fontsize {

// The largest glyph, in pixels, for a name whose character set holds at
// most 256 glyphs. Stock clients ask for a few hundred pixels at most (a
// large clock face, a banner); a 256-glyph set even twice as wide as high at
// this size stays far below what the library allocates.
constexpr double kMaxPixels = 1024;
// The same for any other set (two-byte sets, ISO 10646, a wildcard): such
// fonts hold thousands of glyphs, all of them scaled at once.
constexpr double kMaxPixelsManyGlyphs = 256;

// Whether the name's sizes stay within the bounds above. `dpi` is the
// resolution a point size is read at when the name gives none. Names that
// are not XLFD names (aliases such as "fixed") are allowed: what they stand
// for is checked when the library hands it back.
bool Allowed(const char* name, int length, double dpi);

}  // namespace fontsize
