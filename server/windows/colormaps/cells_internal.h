// What both halves of the colormap code must agree on about cells: a cell
// array with the client lists that go with it, the sizes of a map's arrays,
// how much room a client's pixel list keeps and how one cell is given up.
// Copying a map moves and frees cells as allocation does, and destroying it
// frees shared components and lists by the same rules. Not for use outside
// the colormap sources.
#pragma once

#include <cstdint>

#include "windows/colormaps/colormap.h"

namespace colormap_cells {

// The cell array of one channel with the lists and counts that go with it.
struct Channel {
  EntryRec* entries;
  Pixel** lists;
  int* counts;
  int32_t* freeCount;
  int size;
  Pixel mask;  // the channel's bits in a pixel (all bits for PSEUDOMAP)
  int offset;
};

// Number of cells of a visual's indexed map. The visual's field is read as
// unsigned so that a 16-bit count of 32768 and more stays positive.
int IndexedEntries(const VisualRecord* v);

// Cells in the red array: one channel's values for TrueColor and
// DirectColor, the visual's entries for the other classes.
int RedSize(const ColormapRec* map);

// The cell array a channel (REDMAP..PSEUDOMAP) indexes, with its lists,
// counts and place in a pixel.
Channel ChannelOf(ColormapPtr map, int channel);

// Drops one cell's hold on a shared component, freeing it with the last.
void ReleaseShared(SHAREDCOLOR* color);

// A client's pixel list of n entries has room for the next power of two, so
// that a client taking colours one at a time does not copy its list each
// time. The room follows from the count alone.
uint64_t ListRoom(uint64_t n);

// Gives up one reference to a cell of the channel's array; the last one (or
// a private owner's) frees the cell and its shared components. True when
// the cell became free.
bool FreeCell(ColormapPtr map, Pixel index, int channel);

}  // namespace colormap_cells
