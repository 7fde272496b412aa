// Reading and writing Render pixels of every supported format.
//
// A pixel is addressed by its row (a pointer to 32-bit frame-buffer words)
// and its bit offset within that row; formats of 4 bits or less keep the
// first pixel in the low bits, as the frame buffer does. A fetch returns the
// pixel as premultiplied a8r8g8b8, widening each n-bit channel by repeating
// its bits from the top; a format without alpha fetches alpha 0xff. A store
// narrows each channel to its top bits. Indexed formats go through their
// format's colour table (null for the others).
#pragma once

#include <cstdint>

#include "render/picture.h"
#include "fb/fbrop.h"

using FbFetchFunc = uint32_t (*)(const FbBits* line, int offset, const IndexedColorTable* indexed);
using FbStoreFunc = void (*)(FbBits* line, int offset, uint32_t value, const IndexedColorTable* indexed);
// A row of width pixels from bit offset on, `step` bits apart (0 reads one
// pixel over and over).
using FbFetchRowFunc = void (*)(const FbBits* line, int offset, int step, int width, uint32_t* out,
                                const IndexedColorTable* indexed);
// Writes values[i] at offset + i * step where it differs from before[i],
// the row as it was read: a pixel the operator left alone is not rewritten.
using FbStoreRowFunc = void (*)(FbBits* line, int offset, int step, int width, const uint32_t* values,
                                const uint32_t* before, const IndexedColorTable* indexed);

struct FbAccessMapEntry {
  uint32_t format;  // the format code, bits per pixel included
  FbFetchFunc fetch;
  FbFetchFunc fetcha;  // the pixel as a component-alpha mask value
  FbStoreFunc store;
  FbFetchRowFunc fetchRow;
  FbFetchRowFunc fetchaRow;
  FbStoreRowFunc storeRow;
};

// a4 kept at 8 bits per pixel (a depth-4 drawable stored a byte a pixel):
// the alpha in the low nibble of each byte.
inline constexpr uint32_t PICT_a4_8bpp = PictCode(8, PICT_TYPE_A, 4, 0, 0, 0);

inline constexpr int FbAccessMapSize = 33;
extern const FbAccessMapEntry fbAccessMap[FbAccessMapSize];

// The entry of a format code, or null when the renderer cannot read it.
const FbAccessMapEntry* fbFindAccess(uint32_t format);

// The colour of a solid (repeating 1 x 1) source: its pixel at the
// drawable's origin read through its format whatever its size, as a word in
// the destination's channel order. 0 (nothing to draw) for a format the
// renderer cannot read.
uint32_t fbSolidColour(PicturePtr src, PicturePtr dst);
