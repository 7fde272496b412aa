// 1-bit images for the fax codec's tests and benchmark, in the codec's
// convention: a 1 bit is white, most significant bit first, rows padded to
// 32 bits as the server's bitmaps are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace faxtest {

struct Bitmap {
  uint32_t width = 0, height = 0, bytesPerRow = 0;
  std::vector<uint8_t> bits;

  Bitmap() = default;
  Bitmap(uint32_t w, uint32_t h, bool white, uint32_t rowBytes = 0)
      : width(w),
        height(h),
        bytesPerRow(rowBytes ? rowBytes : (w + 31) / 32 * 4),
        bits(size_t{bytesPerRow} * h, white ? 0xFF : 0x00) {}

  bool White(uint32_t x, uint32_t y) const { return bits[y * size_t{bytesPerRow} + x / 8] >> (7 - x % 8) & 1; }
  void Set(uint32_t x, uint32_t y, bool white) {
    uint8_t& b = bits[y * size_t{bytesPerRow} + x / 8];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x % 8));
    b = white ? (b | m) : (b & ~m);
  }
  void Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool white) {
    for (uint32_t y = y0; y < y1 && y < height; y++)
      for (uint32_t x = x0; x < x1 && x < width; x++) Set(x, y, white);
  }
  // The same pixels with the bits past the width set to `white`.
  Bitmap Padded(bool white) const {
    Bitmap b = *this;
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = width; x < bytesPerRow * 8; x++) b.Set(x, y, white);
    return b;
  }
  size_t size() const { return bits.size(); }
};

// Rows of text: glyphs of proportional widths drawn from strokes (stems,
// bars, bowls, diagonals, dots, descenders), words of a few glyphs, and
// lines of 16 pixels.
inline Bitmap TextPage(uint32_t w, uint32_t h, uint32_t seed = 1) {
  Bitmap b(w, h, true);
  std::mt19937 rng(seed);
  const uint32_t lineHeight = 16;
  for (uint32_t top = 2; top + 14 < h; top += lineHeight) {
    uint32_t left = 4 + rng() % 8;
    while (left + 12 < w) {
      if (rng() % 6 == 0) {  // a space between words
        left += 4 + rng() % 3;
        continue;
      }
      const uint32_t cw = 4 + rng() % 6;  // the glyph's width
      const uint32_t strokes = rng();
      const uint32_t x0 = left, x1 = left + cw, mid = top + 5 + strokes % 3;
      if (strokes & 0x10) b.Fill(x0, top + (strokes & 0x200 ? 0 : 4), x0 + 2, top + 11, false);  // left stem
      if (strokes & 0x20) b.Fill(x1 - 2, top + 4, x1, top + 11, false);                          // right stem
      if (strokes & 0x40) b.Fill(x0, mid, x1, mid + 1 + (strokes >> 12) % 2, false);             // bar
      if (strokes & 0x80) b.Fill(x0 + 1, top + 3, x1 - 1, top + 5, false);                       // arch
      if (strokes & 0x100) b.Fill(x0 + 1, top + 10, x1 - 1, top + 12, false);                    // foot
      if (strokes & 0x400) {                                                                     // diagonal
        for (uint32_t y = top + 4; y < top + 11; y++) {
          const uint32_t x = x0 + (y - top - 4) * cw / 7;
          b.Fill(x, y, x + 2, y + 1, false);
        }
      }
      if (strokes & 0x800) b.Fill(x0, top + 11, x0 + 2, top + 14, false);       // descender
      if ((strokes & 0xF0) == 0) b.Fill(x0, top + 9, x0 + 2, top + 11, false);  // a dot
      left += cw + 1 + rng() % 2;
    }
  }
  return b;
}

// Line art: boxes, diagonals in both directions and a few long rules (w > 0).
inline Bitmap LineArt(uint32_t w, uint32_t h) {
  Bitmap b(w, h, true);
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t k = 0; k < 5; k++) {
      b.Set((y * (k + 1) + k * 37) % w, y, false);
      b.Set((w - 1) - (y * (k + 2) / 2 + k * 11) % w, y, false);
    }
    if (y % 50 == 7) b.Fill(0, y, w, y + 2, false);
  }
  for (uint32_t box = 0; box * 40 + 30 < w && box * 25 + 20 < h; box++) {
    const uint32_t x = box * 40, y = box * 25;
    b.Fill(x, y, x + 30, y + 1, false);
    b.Fill(x, y + 19, x + 30, y + 20, false);
    b.Fill(x, y, x + 1, y + 20, false);
    b.Fill(x + 29, y, x + 30, y + 20, false);
  }
  return b;
}

// Independent pixels, black with the given probability.
inline Bitmap Noise(uint32_t w, uint32_t h, double black, uint32_t seed = 7) {
  Bitmap b(w, h, true);
  std::mt19937 rng(seed);
  std::bernoulli_distribution dark(black);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) b.Set(x, y, !dark(rng));
  return b;
}

// Every run length from 0 to `longest` of both colours in horizontal mode:
// odd rows hold a white run of n then a black run of longest - n (and white
// to the end), between all-white rows, so no row is near its reference.
inline Bitmap RunLengths(uint32_t longest) {
  const uint32_t w = longest + 8;
  Bitmap b(w, 2 * (longest + 1) + 1, true);
  for (uint32_t n = 0; n <= longest; n++) b.Fill(n, 2 * n + 1, longest, 2 * n + 2, false);
  return b;
}

// Rows drawn as text, '#' black and anything else white.
inline Bitmap FromRows(const std::vector<std::string>& rows, uint32_t rowBytes = 0) {
  Bitmap b(static_cast<uint32_t>(rows.empty() ? 0 : rows[0].size()), static_cast<uint32_t>(rows.size()), true,
           rowBytes);
  for (uint32_t y = 0; y < b.height; y++)
    for (uint32_t x = 0; x < b.width; x++) b.Set(x, y, rows[y][x] != '#');
  return b;
}

// Bytes from a string of '0' and '1' (other characters ignored), padded
// with 0 bits to a whole byte.
inline std::vector<uint8_t> Bits(const std::string& text) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    n++;
  }
  return out;
}

// True when the two images have the same pixels (padding bits aside).
inline bool SamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (uint32_t y = 0; y < a.height; y++)
    for (uint32_t x = 0; x < a.width; x++)
      if (a.White(x, y) != b.White(x, y)) return false;
  return true;
}

}  // namespace faxtest
