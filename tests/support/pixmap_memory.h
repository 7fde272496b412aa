// A pixmap's pixels read and written one at a time straight in its memory,
// in the per-pixel reference's addressing (support/pixel_oracle.h), for the
// framebuffer tests that hold drawing to that reference.
//
//   hwtest::PixmapMemory px{CreatePixmap(16, 8, 24)};
//   px.Randomize(rng);
//   const std::vector<oracle::Word> before = px.Snapshot();
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "support/pixel_oracle.h"
#include "windows/drawing/pixmap.h"

namespace hwtest {

struct PixmapMemory {
  using Word = oracle::Word;

  PixmapPtr p;

  int bpp() const { return p->drawable.bitsPerPixel; }
  int width() const { return p->drawable.width; }
  int height() const { return p->drawable.height; }
  // The bits of the depth; those past it (a depth-4 pixel in 8 bits) are
  // padding that drawing may change.
  Word mask() const { return oracle::FullMask(p->drawable.depth); }
  Word* Row(int y) const { return reinterpret_cast<Word*>(static_cast<uint8_t*>(p->devPrivate.ptr) + y * p->devKind); }
  // A pixel's bits of the depth.
  Word Get(int x, int y) const { return oracle::GetPixel(Row(y), x, bpp()) & mask(); }
  void Set(int x, int y, Word v) const { oracle::PutPixel(Row(y), x, bpp(), v); }
  // Every pixel, row by row.
  std::vector<Word> Snapshot() const {
    std::vector<Word> out;
    for (int y = 0; y < height(); y++)
      for (int x = 0; x < width(); x++) out.push_back(Get(x, y));
    return out;
  }
  // Every pixel set to random bits of the depth, row by row.
  void Randomize(std::mt19937& rng) const {
    for (int y = 0; y < height(); y++)
      for (int x = 0; x < width(); x++) Set(x, y, Word(rng()) & mask());
  }
};

}  // namespace hwtest
