// Storage helpers shared by the region sources (region.cc and
// region_validate.cc); not for use outside them.
#pragma once

#include <bit>
#include <cstdint>

#include "regions/region.h"

namespace mi_region {

// Box counts are 32-bit; byte sizes are checked before multiplying.
inline constexpr long kMaxBoxes = INT32_MAX;

// A new array with room for n boxes (none in use), or null.
RegionData* AllocData(long n);
// The array resized to room for n boxes, or null (the old one then stays).
RegionData* ReallocData(RegionData* data, long n);

inline bool OwnsData(const Region* region) { return region->data && region->data->size; }
void FreeData(Region* region);

// The shared miBrokenRegion is handed out when no record could be had; it
// must stay broken, so nothing writes it.
inline bool Writable(const Region* region) { return region != &miBrokenRegion; }

// The one-box form of box, or the empty form when the box holds no pixel.
void SetOneBox(Region* region, const Box& box);

// Gives back the slack of an array over 50 slots that is less than half used.
void ShrinkData(Region* region);

// Merges the band just written (curStart to the end) into the previous one
// (prevStart to curStart) when they meet and have the same x-spans; answers
// where the last band now starts.
int Coalesce(Region* region, int prevStart, int curStart);

// Room for n more boxes (growing only when needed); false, with the region
// broken, when it cannot grow.
inline bool EnsureRoom(Region* region, int n) {
  if (region->data && static_cast<long>(region->data->numRects) + n <= region->data->size) return true;
  return miRectAlloc(region, n);
}

// Puts a result built in the region's own array into its final form: empty
// (extents collapsed at their corner), one box, or the boxes with extents
// from xmin to xmax and the first and last band, spare room given back.
void FinishBoxes(Region* region, int xmin, int xmax);

// Room for n more boxes, growing the array at least geometrically so that a
// result built band by band is copied a bounded number of times; false, with
// the region broken, when it cannot grow.
bool ReserveBoxes(Region* region, long n);

inline Box* PutBox(Box* out, int x1, int y1, int x2, int y2) {
  *out = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
  return out + 1;
}

// The tight loops write a band's boxes as 64-bit words: the band's rows are
// made into the bits of a box once (RowBits), and each box is those or-ed
// with its columns, rather than four 16-bit fields assembled per box. The
// fields are shifted into place by hand where the byte order allows (the
// compiler assembles a struct of four fields poorly).
inline uint64_t BoxBits(const Box& box) { return std::bit_cast<uint64_t>(box); }
// The bits of a box with edges a and c in its first and third fields, b and
// d in its second and fourth.
inline uint64_t FieldBits(int a, int b, int c, int d) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<uint64_t>(static_cast<uint16_t>(a)) | static_cast<uint64_t>(static_cast<uint16_t>(b)) << 16 |
           static_cast<uint64_t>(static_cast<uint16_t>(c)) << 32 | static_cast<uint64_t>(static_cast<uint16_t>(d)) << 48;
  } else {
    return BoxBits(
        {static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c), static_cast<int16_t>(d)});
  }
}
inline uint64_t RowBits(int y1, int y2) { return FieldBits(0, y1, 0, y2); }
inline uint64_t ColumnBits(int x1, int x2) { return FieldBits(x1, 0, x2, 0); }
// Writes the box of columns x1 to x2 over a band's rows.
inline Box* PutSpan(Box* out, int x1, int x2, uint64_t rows) {
  *out = std::bit_cast<Box>(rows | ColumnBits(x1, x2));
  return out + 1;
}

}  // namespace mi_region
