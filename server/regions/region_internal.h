// Storage helpers shared by the region sources (region.cc and
// region_validate.cc); not for use outside them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <utility>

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

// Makes `data`, which holds n boxes (n > 1) and now belongs to the region,
// the region's array: extents from xmin to xmax over the first and last
// band, slack given back.
inline void PutBoxes(Region* region, RegionData* data, long n, int xmin, int xmax) {
  data->numRects = static_cast<int32_t>(n);
  region->data = data;
  const Box* boxes = miRegionBoxes(data);
  region->extents = {static_cast<int16_t>(xmin), boxes[0].y1, static_cast<int16_t>(xmax), boxes[n - 1].y2};
  if (data->size > 50 && n < (data->size >> 1)) ShrinkData(region);
}

// Room for n more boxes, growing the array at least geometrically so that a
// result built band by band is copied a bounded number of times; false, with
// the region broken, when it cannot grow.
bool ReserveBoxes(Region* region, long n);

// The tight loops write a band's boxes from 64-bit words: the band's rows
// are made into the bits of a box once (RowBits), and each box is written
// as those bits with its columns stored over them (PutSpan: fewer
// instructions than shifting them into the word) or or-ed in (PutRun),
// rather than four 16-bit fields assembled per box. The fields are shifted
// into place by hand where the byte order allows (the compiler assembles a
// struct of four fields poorly).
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
  std::memcpy(out, &rows, sizeof rows);
  out->x1 = static_cast<int16_t>(x1);
  out->x2 = static_cast<int16_t>(x2);
  return out + 1;
}
// A run of columns that boxes extend one by one is held as the bits of its
// box but for the right edge (RunBits, made once when the run starts) and
// that edge, or-ed in when the run is written (PutRun).
inline uint64_t RunBits(uint64_t rows, int x1) { return rows | ColumnBits(x1, 0); }
// Validation writes a run at every box it takes (kept only at a gap), so
// the run goes out as one store.
inline Box* PutRun(Box* out, uint64_t run, int x2) {
  *out = std::bit_cast<Box>(run | ColumnBits(0, x2));
  return out + 1;
}

// Storage for a sweep's result: room on the stack first, then a heap array
// once the result outgrows it (or straight into an array of the result's
// that no source uses). A small result thus costs no allocation when the
// result record already has an array it fits in. The sweep writes through
// plain pointers of its own (a BandWriter, which stays in registers) and
// asks for more room out of line.
class BoxStore {
 public:
  // Room for boxes from `base` to `limit`; a null base when it could not
  // be had.
  struct Room {
    Box* base;
    Box* limit;
  };

  // Writes into `own` (an array of the result's, enlarged to `guess` boxes
  // when smaller), or from the stack when null; a result that moves to
  // the heap gets room for at least `guess` boxes. False when `own` could
  // not be enlarged (it is then freed).
  bool Start(RegionData* own, long guess);

  Room Current() {
    return heap_ ? Room{miRegionBoxes(heap_), miRegionBoxes(heap_) + heap_->size} : Room{stack_, stack_ + kStackBoxes};
  }

  // Room for n boxes past the first `count`, which are kept: the stack's
  // boxes move to a heap array of at least the guessed size; a heap array
  // at least doubles.
  Room Grow(long count, long n);

  // Lends the first `count` boxes to `region` as its array, for a band
  // procedure that writes through the region; Reclaim takes them back and
  // answers how many there now are (-1 when the procedure failed, which
  // has broken the region and freed the array).
  bool Lend(Region* region, long count);
  long Reclaim(Region* region, bool ok);

  // Gives up what was written (after a failure).
  void Drop();

  // Whether the boxes are in a heap array, and that array, which the store
  // then no longer holds.
  bool OnHeap() const { return heap_; }
  RegionData* Release() { return std::exchange(heap_, nullptr); }

  // Puts the `n` boxes written in `region`: empty (its extents collapsed at
  // their corner), one box, or the boxes with extents from xmin to xmax and
  // the first and last band, slack given back. `spare` is an array of the
  // region's that a source was read from: a result on the stack moves into
  // it (grown when it does not fit); otherwise it is freed. False, with the
  // region broken, when memory runs out.
  bool Finish(Region* region, RegionData* spare, long n, int xmin, int xmax);

 private:
  static constexpr int kStackBoxes = 64;

  long guess_ = 0;
  RegionData* heap_ = nullptr;  // the array written, or null while on the stack
  Box stack_[kStackBoxes];
};

// A result written band by band into a BoxStore: boxes go to `out`, in room
// up to `limit`. Each band is closed with EndBand, which coalesces it with
// the band before and notes the result's left and right edges. Held in a
// local variable, its pointers stay in registers.
struct BandWriter {
  BoxStore& store;
  Box* base;
  Box* out;
  Box* limit;
  Box* prev;  // where the last band starts (a new band may coalesce with it)
  int xmin = INT32_MAX, xmax = INT32_MIN;

  explicit BandWriter(BoxStore& s) : store(s) {
    BoxStore::Room room = s.Current();
    base = out = prev = room.base;
    limit = room.limit;
  }

  long Count() const { return out - base; }

  // Moves to room the store has grown into, holding `count` boxes.
  void Rebase(BoxStore::Room grown, long count) {
    prev = grown.base + (prev - base);
    out = grown.base + count;
    base = grown.base;
    limit = grown.limit;
  }

  // Room for n more boxes; false when the store cannot grow.
  bool Reserve(long n) {
    if (limit - out >= n) return true;
    BoxStore::Room grown = store.Grow(Count(), n);
    if (!grown.base) return false;
    Rebase(grown, Count());
    return true;
  }

  // Closes the band written from `band` to `out`: notes its edges (its
  // boxes are x-sorted) unless the caller knows the result's, and merges it
  // into the band before when they meet and have the same x-spans. A caller
  // whose band always has a box says so (kMayBeEmpty false).
  template <bool kEdges = true, bool kMayBeEmpty = true>
  void EndBand(Box* band) {
    const long n = out - band;
    if (kMayBeEmpty && n == 0) {
      prev = band;
      return;
    }
    if (kEdges) {
      xmin = std::min<int>(xmin, band->x1);
      xmax = std::max<int>(xmax, out[-1].x2);
    }
    if (band - prev != n || prev->y2 != band->y1) {
      prev = band;
      return;
    }
    for (long i = 0; i < n; i++) {
      if (prev[i].x1 != band[i].x1 || prev[i].x2 != band[i].x2) {
        prev = band;
        return;
      }
    }
    const int16_t y2 = band->y2;
    for (long i = 0; i < n; i++) prev[i].y2 = y2;
    out = band;
  }

  bool Finish(Region* region, RegionData* spare) {
    const long n = Count();
    if (!store.OnHeap() || spare || n <= 1) return store.Finish(region, spare, n, xmin, xmax);
    // The usual end, inline: the boxes are already in the result's array.
    PutBoxes(region, store.Release(), n, xmin, xmax);
    return true;
  }
};

}  // namespace mi_region
