// Colour cells: read-only colours shared by reference count (AllocColor and
// the server's own FakeAllocColor), writable cells and planes, storing into
// them, querying and freeing them.
//
// A colormap's cells carry reference counts: 0 free, above 0 read-only
// references, AllocPrivate for a client's writable cell, AllocTemporary for
// a cell the server took. Each client slot has a list per cell array of the
// cells (indexes) it holds, so that its cells go when it does.
#include "windows/colormaps/colormap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dix/hooks.h"
#include "dix/resource.h"
#include "os/os.h"
#include "windows/colormaps/cells_internal.h"
#include "windows/gc/gc.h"  // clientErrorValue

namespace colormap_cells {

int IndexedEntries(const VisualRecord* v) { return static_cast<uint16_t>(v->ColormapEntries); }

int RedSize(const ColormapRec* map) {
  return IsChannelClass(map->c_class) ? NUMRED(map->pVisual) : IndexedEntries(map->pVisual);
}

Channel ChannelOf(ColormapPtr map, int channel) {
  const VisualRecord* v = map->pVisual;
  switch (channel) {
    case GREENMAP:
      return {map->green, map->clientPixelsGreen, map->numPixelsGreen, &map->freeGreen, NUMGREEN(v), v->greenMask,
              v->offsetGreen};
    case BLUEMAP:
      return {map->blue, map->clientPixelsBlue, map->numPixelsBlue, &map->freeBlue, NUMBLUE(v), v->blueMask,
              v->offsetBlue};
    case REDMAP:
      return {map->red, map->clientPixelsRed, map->numPixelsRed, &map->freeRed, NUMRED(v), v->redMask,
              v->offsetRed};
    default:
      return {map->red, map->clientPixelsRed, map->numPixelsRed, &map->freeRed, IndexedEntries(v), ~Pixel{0}, 0};
  }
}

void ReleaseShared(SHAREDCOLOR* color) {
  if (color->refcnt-- <= 1) Xfree(color);
}

uint64_t ListRoom(uint64_t n) { return n ? std::bit_ceil(n) : 0; }

bool FreeCell(ColormapPtr map, Pixel index, int channel) {
  Channel ch = ChannelOf(map, channel);
  EntryRec& e = ch.entries[index];
  if (e.refcnt > 1) {
    e.refcnt--;
    return false;
  }
  if (e.fShared) {
    ReleaseShared(e.co.shco.red);
    ReleaseShared(e.co.shco.green);
    ReleaseShared(e.co.shco.blue);
    e.fShared = false;
  }
  e.refcnt = 0;
  (*ch.freeCount)++;
  return true;
}

}  // namespace colormap_cells

using namespace colormap_cells;

namespace {

// What freeing cells tells LBX, from its start to its end: a proxy holding
// the map hears of each cell that became free, in ascending runs when the
// cells come in order; a map no proxy holds needs a full description at its
// next grab once any cell went.
class FreedCellsNotice {
 public:
  explicit FreedCellsNotice(ColormapPtr map) : map_(map), grabbed_(LbxCheckCmapGrabbed(map)) {
    if (grabbed_) LbxBeginFreeCellsEvent(map);
  }
  ~FreedCellsNotice() {
    if (grabbed_)
      LbxEndFreeCellsEvent(map_);
    else if (anyFreed_)
      LbxDisableSmartGrab(map_);
  }
  FreedCellsNotice(const FreedCellsNotice&) = delete;
  FreedCellsNotice& operator=(const FreedCellsNotice&) = delete;

  bool grabbed() const { return grabbed_; }
  void Freed(Pixel index) {
    anyFreed_ = true;
    if (grabbed_) LbxAddFreeCellToEvent(map_, index);
  }

 private:
  ColormapPtr map_;
  bool grabbed_;
  bool anyFreed_ = false;
};

Pixel RGBMask(const VisualRecord* v) { return v->redMask | v->greenMask | v->blueMask; }

// The colour a cell shows, wherever it is kept.
xrgb CellColor(const EntryRec& e) {
  if (e.fShared) return {e.co.shco.red->color, e.co.shco.green->color, e.co.shco.blue->color, 0};
  return {e.co.local.red, e.co.local.green, e.co.local.blue, 0};
}

// Makes room in a client's list for n more pixels; false (list unchanged)
// without memory.
bool GrowList(Pixel** lists, const int* counts, int client, uint64_t n) {
  const uint64_t count = static_cast<uint64_t>(counts[client]);
  const uint64_t room = ListRoom(count + n);
  if (room > 0x7fffffff / sizeof(Pixel)) return false;
  if (room == ListRoom(count)) return true;
  auto* grown = static_cast<Pixel*>(Xrealloc(lists[client], static_cast<long>(room * sizeof(Pixel))));
  if (!grown) return false;
  lists[client] = grown;
  return true;
}

// An empty list is none: a list grown for a call that then failed goes.
void DropEmptyList(Pixel** lists, const int* counts, int client) {
  if (counts[client]) return;
  Xfree(lists[client]);
  lists[client] = nullptr;
}

// Appends n pixels to a client's list; false (list unchanged) without memory.
bool AppendPixels(Pixel** lists, int* counts, int client, const Pixel* pixels, int n) {
  if (n == 0) return true;
  if (!GrowList(lists, counts, client, static_cast<uint64_t>(n))) return false;
  std::memcpy(lists[client] + counts[client], pixels, static_cast<size_t>(n) * sizeof(Pixel));
  counts[client] += n;
  return true;
}

bool ClientHoldsAny(const ColormapRec* map, int client) {
  if (map->numPixelsRed[client]) return true;
  return IsChannelClass(map->c_class) && (map->numPixelsGreen[client] || map->numPixelsBlue[client]);
}

// A colormap entry resource, so that the client's cells go when it does.
int AddColormapEntryResource(ColormapPtr map, int client, colorResource* record) {
  record->mid = map->mid;
  record->client = client;
  // On failure the resource code runs FreeClientPixels, which frees the
  // record and the client's cells.
  return AddResource(FakeClientID(client), RT_CMAPENTRY, record) ? Success : BadAlloc;
}

Pixel ShiftIndex(const VisualRecord* v, Pixel index, int channel) {
  switch (channel) {
    case REDMAP: return index << v->offsetRed;
    case GREENMAP: return index << v->offsetGreen;
    case BLUEMAP: return index << v->offsetBlue;
    default: return index;
  }
}

// Scans the default colormap from the hint to the end for a read-only cell
// of the colour; the last one found becomes the hint (shifted into its
// channel's position for a channel array).
void FindColorInRootCmap(ColormapPtr root, const EntryRec* entries, int size, const xrgb* rgb, Pixel* pixel,
                         int channel, ColorCompareProcPtr compare) {
  Pixel start = *pixel;
  if (start >= static_cast<Pixel>(size)) start = 0;
  for (Pixel i = start; i < static_cast<Pixel>(size); i++)
    if (entries[i].refcnt > 0 && compare(&entries[i], rgb)) *pixel = ShiftIndex(root->pVisual, i, channel);
}

// Frees the client's pixels (each with every combination of the mask bits)
// of one channel; the last error.
int FreeCo(ColormapPtr map, int client, int channel, int count, const Pixel* pixels, Pixel mask) {
  const VisualRecord* v = map->pVisual;
  Channel ch = ChannelOf(map, channel);
  Pixel invalid = channel == PSEUDOMAP || v->nplanes >= 32 ? 0 : ~RGBMask(v);
  int error = Success;
  int removed = 0;
  // A proxy holding the map is told of the cells that become free, in
  // ascending runs: the pixels are taken in order for it.
  FreedCellsNotice notice(map);
  Pixel* sorted = nullptr;
  if (notice.grabbed()) {
    if (count > 0) sorted = static_cast<Pixel*>(Xalloc(static_cast<long>(count) * static_cast<long>(sizeof(Pixel))));
    if (sorted) {
      std::memcpy(sorted, pixels, static_cast<size_t>(count) * sizeof(Pixel));
      LbxSortPixelList(sorted, count);
      pixels = sorted;
    }
  }
  Pixel* list = ch.lists[client];
  const int held = ch.counts[client];
  // A long list is counted per index first, so that a long request does
  // not search it once per pixel; a short one (or one that cannot be
  // counted for want of memory) is searched, and its freed entries marked
  // with a value no index reaches.
  constexpr Pixel Removed = ~Pixel{0};
  int* available = held > 32 ? static_cast<int*>(Xcalloc(static_cast<long>(ch.size) * static_cast<long>(sizeof(int))))
                             : nullptr;
  if (available)
    for (int k = 0; k < held; k++) available[list[k]]++;
  Pixel bits = 0;
  do {
    for (int i = 0; i < count; i++) {
      const Pixel pixel = pixels[i] | bits;
      const Pixel index = (pixel & ch.mask) >> ch.offset;
      if (index >= static_cast<Pixel>(ch.size) || (pixel & invalid)) {
        clientErrorValue = pixel;
        error = BadValue;
        continue;
      }
      int k = 0;
      bool found;
      if (available) {
        found = available[index] > 0;
      } else {
        while (k < held && list[k] != index) k++;
        found = k < held;
      }
      if (!found) {
        clientErrorValue = pixel;
        error = BadAccess;
        continue;
      }
      if ((map->c_class & DynamicClass) && FreeCell(map, index, channel)) notice.Freed(index);
      if (available)
        available[index]--;
      else
        list[k] = Removed;
      removed++;
    }
    bits = ((bits | ~mask) + 1) & mask;  // the next combination of mask bits
  } while (bits != 0);

  if (removed) {
    int kept = 0;
    for (int k = 0; k < held; k++) {
      if (available) {
        // Keep as many of each index as are still held.
        if (available[list[k]] == 0) continue;
        available[list[k]]--;
      } else if (list[k] == Removed) {
        continue;
      }
      list[kept++] = list[k];
    }
    if (kept == 0) {
      Xfree(list);
      ch.lists[client] = nullptr;
    } else if (ListRoom(static_cast<uint64_t>(kept)) < ListRoom(static_cast<uint64_t>(held))) {
      // A shrink that fails keeps the larger block: more room than the
      // count says, which is harmless.
      const long bytes = static_cast<long>(ListRoom(static_cast<uint64_t>(kept)) * sizeof(Pixel));
      if (auto* shrunk = static_cast<Pixel*>(Xrealloc(list, bytes))) ch.lists[client] = shrunk;
    }
    ch.counts[client] = kept;
  }
  Xfree(available);
  Xfree(sorted);
  return error;
}

// count base pixels, each with its 2^planes cells, taken as writable in the
// pseudo array; the client's list gets them all, pixels the bases.
int AllocPseudo(int client, ColormapPtr map, int count, int planes, bool contig, Pixel* pixels, Pixel* mask,
                int* firstNew) {
  if (planes >= 32) return BadAlloc;
  const uint64_t n = static_cast<uint64_t>(count) << planes;
  if (n > static_cast<uint64_t>(map->freeRed) || n < static_cast<uint64_t>(count)) return BadAlloc;
  auto* taken = static_cast<Pixel*>(Xalloc(static_cast<long>(n * sizeof(Pixel))));
  if (!taken) return BadAlloc;
  int result = BadAlloc;
  if (AllocCP(map, map->red, count, planes, contig, taken, mask)) {
    *firstNew = map->numPixelsRed[client];
    if (AppendPixels(map->clientPixelsRed, map->numPixelsRed, client, taken, static_cast<int>(n))) {
      std::memcpy(pixels, taken, static_cast<size_t>(count) * sizeof(Pixel));
      map->freeRed -= static_cast<int32_t>(n);
      result = Success;
    } else {
      for (uint64_t i = 0; i < n; i++) map->red[taken[i]].refcnt = 0;
    }
  }
  Xfree(taken);
  return result;
}

// The same for the three channel arrays of a DirectColor map, each with its
// own plane count; the masks come back in pixel position.
int AllocDirect(int client, ColormapPtr map, int count, int r, int g, int b, bool contig, Pixel* pixels,
                Pixel* redMask, Pixel* greenMask, Pixel* blueMask) {
  if (r >= 32 || g >= 32 || b >= 32) return BadAlloc;
  const int planes[3] = {r, g, b};
  uint64_t n[3];
  Channel ch[3];
  for (int c = 0; c < 3; c++) {
    ch[c] = ChannelOf(map, c);
    n[c] = static_cast<uint64_t>(count) << planes[c];
    if (n[c] > static_cast<uint64_t>(*ch[c].freeCount) || n[c] < static_cast<uint64_t>(count)) return BadAlloc;
  }
  std::memset(pixels, 0, static_cast<size_t>(count) * sizeof(Pixel));
  Pixel* taken[3] = {};
  bool ok[3] = {};
  Pixel* masks[3] = {redMask, greenMask, blueMask};
  bool failed = false;
  for (int c = 0; c < 3; c++) {
    taken[c] = static_cast<Pixel*>(Xalloc(static_cast<long>(n[c] * sizeof(Pixel))));
    ok[c] = taken[c] && AllocCP(map, ch[c].entries, count, planes[c], contig, taken[c], masks[c]);
    failed |= !ok[c];
  }
  if (!failed) {
    // Room in all three lists first, so that nothing is half appended.
    for (int c = 0; c < 3 && !failed; c++) {
      failed = !GrowList(ch[c].lists, ch[c].counts, client, n[c]);
    }
  }
  if (failed) {
    for (int c = 0; c < 3; c++) {
      if (ok[c])
        for (uint64_t i = 0; i < n[c]; i++) ch[c].entries[taken[c][i]].refcnt = 0;
      Xfree(taken[c]);
      DropEmptyList(ch[c].lists, ch[c].counts, client);
    }
    return BadAlloc;
  }
  for (int c = 0; c < 3; c++) {
    *masks[c] <<= ch[c].offset;
    std::memcpy(ch[c].lists[client] + ch[c].counts[client], taken[c], n[c] * sizeof(Pixel));
    ch[c].counts[client] += static_cast<int>(n[c]);
    *ch[c].freeCount -= static_cast<int32_t>(n[c]);
    for (int i = 0; i < count; i++) pixels[i] |= taken[c][i] << ch[c].offset;
    Xfree(taken[c]);
  }
  const Pixel alpha = ALPHAMASK(map->pVisual);
  for (int i = 0; i < count; i++) pixels[i] |= alpha;
  return Success;
}

// True when base and every combination of the mask bits are free cells.
bool CellsFree(const EntryRec* entries, Pixel base, Pixel mask) {
  Pixel sub = 0;
  do {
    if (entries[base | sub].refcnt != 0) return false;
    sub = (sub - mask) & mask;  // the next combination, increasing
  } while (sub != 0);
  return true;
}

// Looks for count bases below entries - mask that are free with every
// combination of the mask bits; on success takes them all and lists them,
// bases first.
bool TryMask(EntryRec* entries, uint64_t size, int count, Pixel mask, Pixel* pixels) {
  if (static_cast<uint64_t>(mask) >= size) return false;
  const uint64_t limit = size - mask;
  int found = 0;
  // The bases sharing no bit with the mask, in increasing order.
  for (uint64_t base = 0; base < limit && found < count;
       base = ((base | mask) + 1) & ~static_cast<uint64_t>(mask)) {
    if (CellsFree(entries, static_cast<Pixel>(base), mask)) pixels[found++] = static_cast<Pixel>(base);
  }
  if (found < count) return false;
  Pixel* next = pixels + count;
  for (int i = 0; i < count; i++) {
    Pixel sub = 0;
    do {
      EntryRec& e = entries[pixels[i] | sub];
      e.refcnt = AllocPrivate;
      e.fShared = false;
      if (sub) *next++ = pixels[i] | sub;
      sub = (sub - mask) & mask;
    } while (sub != 0);
  }
  return true;
}

}  // namespace

// ---- Read-only colours ------------------------------------------------------------

bool AllComp(const EntryRec* e, const xrgb* rgb) {
  return e->co.local.red == rgb->red && e->co.local.green == rgb->green && e->co.local.blue == rgb->blue;
}
bool RedComp(const EntryRec* e, const xrgb* rgb) { return e->co.local.red == rgb->red; }
bool GreenComp(const EntryRec* e, const xrgb* rgb) { return e->co.local.green == rgb->green; }
bool BlueComp(const EntryRec* e, const xrgb* rgb) { return e->co.local.blue == rgb->blue; }

Pixel FindBestPixel(const EntryRec* entries, int size, const xrgb* rgb, int channel) {
  // Three squared 16-bit differences need 34 bits.
  Pixel best = 0;
  uint64_t bestDistance = UINT64_MAX;
  for (int i = 0; i < size; i++) {
    // A writable cell may hold its colour in shared records.
    const xrgb c = CellColor(entries[i]);
    const int64_t dr = channel == PSEUDOMAP || channel == REDMAP ? int64_t{c.red} - rgb->red : 0;
    const int64_t dg = channel == PSEUDOMAP || channel == GREENMAP ? int64_t{c.green} - rgb->green : 0;
    const int64_t db = channel == PSEUDOMAP || channel == BLUEMAP ? int64_t{c.blue} - rgb->blue : 0;
    const uint64_t distance = static_cast<uint64_t>(dr * dr) + static_cast<uint64_t>(dg * dg) +
                              static_cast<uint64_t>(db * db);
    if (distance < bestDistance) {
      best = static_cast<Pixel>(i);
      bestDistance = distance;
    }
  }
  return best;
}

int FindColor(ColormapPtr map, EntryRec* entries, int size, const xrgb* rgb, Pixel* pixel, int channel, int client,
              ColorCompareProcPtr compare) {
  const VisualRecord* v = map->pVisual;
  Pixel index = *pixel < static_cast<Pixel>(size) ? *pixel : 0;
  bool foundFree = false;
  Pixel freeIndex = 0;
  bool made = false;
  for (int n = 0; n < size; n++) {
    EntryRec& e = entries[index];
    if (e.refcnt > 0) {
      if (compare(&e, rgb)) {
        if (client >= 0) e.refcnt++;
        *pixel = ShiftIndex(v, index, channel);
        goto found;
      }
    } else if (!foundFree && e.refcnt == 0) {
      freeIndex = index;
      foundFree = true;
      // While the map is filled at creation, the first free cell will do.
      if (map->flags & BeingCreated) break;
    }
    if (++index >= static_cast<Pixel>(size)) index = 0;
  }
  if (!foundFree) return BadAlloc;
  {
    index = freeIndex;
    EntryRec& e = entries[index];
    e.fShared = false;
    e.refcnt = client >= 0 ? 1 : AllocTemporary;
    xColorItem def{};
    switch (channel) {
      case PSEUDOMAP:
        e.co.local = {rgb->red, rgb->green, rgb->blue};
        def.red = rgb->red;
        def.green = rgb->green;
        def.blue = rgb->blue;
        def.flags = DoRed | DoGreen | DoBlue;
        if (client >= 0) map->freeRed--;
        break;
      case REDMAP:
        e.co.local.red = rgb->red;
        def.red = rgb->red;
        def.green = map->green[0].co.local.green;
        def.blue = map->blue[0].co.local.blue;
        def.flags = DoRed;
        if (client >= 0) map->freeRed--;
        break;
      case GREENMAP:
        e.co.local.green = rgb->green;
        def.red = map->red[0].co.local.red;
        def.green = rgb->green;
        def.blue = map->blue[0].co.local.blue;
        def.flags = DoGreen;
        if (client >= 0) map->freeGreen--;
        break;
      default:
        e.co.local.blue = rgb->blue;
        def.red = map->red[0].co.local.red;
        def.green = map->green[0].co.local.green;
        def.blue = rgb->blue;
        def.flags = DoBlue;
        if (client >= 0) map->freeBlue--;
        break;
    }
    def.pixel = ShiftIndex(v, index, channel);
    if (map->pScreen->StoreColors) map->pScreen->StoreColors(map, 1, &def);
    *pixel = def.pixel;
    made = true;
  }
found:
  if ((map->flags & BeingCreated) || client < 0) return Success;
  Channel ch = ChannelOf(map, channel);
  if (!AppendPixels(ch.lists, ch.counts, client, &index, 1)) {
    EntryRec& e = entries[index];
    if (made) {
      e.refcnt = 0;
      (*ch.freeCount)++;
    } else {
      e.refcnt--;
    }
    return BadAlloc;
  }
  return Success;
}

int AllocColor(ColormapPtr map, uint16_t* red, uint16_t* green, uint16_t* blue, Pixel* pixel, int client) {
  VisualRecord* v = map->pVisual;
  ScreenPtr screen = map->pScreen;
  xrgb rgb{*red, *green, *blue, 0};
  if (screen->ResolveColor) screen->ResolveColor(&rgb.red, &rgb.green, &rgb.blue, v);
  *red = rgb.red;
  *green = rgb.green;
  *blue = rgb.blue;
  const int entries = IndexedEntries(v);
  const int c_class = map->c_class | ((map->flags & BeingCreated) ? DynamicClass : 0);

  switch (c_class) {
    case StaticColor:
    case StaticGray: {
      const Pixel p = FindBestPixel(map->red, entries, &rgb, PSEUDOMAP);
      *pixel = p;
      const xrgb got = CellColor(map->red[p]);
      *red = got.red;
      *green = got.green;
      *blue = got.blue;
      if (!AppendPixels(map->clientPixelsRed, map->numPixelsRed, client, &p, 1)) return BadAlloc;
      break;
    }
    case TrueColor: {
      const Pixel pr = FindBestPixel(map->red, NUMRED(v), &rgb, REDMAP);
      const Pixel pg = FindBestPixel(map->green, NUMGREEN(v), &rgb, GREENMAP);
      const Pixel pb = FindBestPixel(map->blue, NUMBLUE(v), &rgb, BLUEMAP);
      *pixel = (pr << v->offsetRed) | (pg << v->offsetGreen) | (pb << v->offsetBlue) | ALPHAMASK(v);
      *red = map->red[pr].co.local.red;
      *green = map->green[pg].co.local.green;
      *blue = map->blue[pb].co.local.blue;
      // The pixel is listed in all three lists or in none.
      const Pixel index[3] = {pr, pg, pb};
      for (int c = 0; c < 3; c++) {
        Channel ch = ChannelOf(map, c);
        if (AppendPixels(ch.lists, ch.counts, client, &index[c], 1)) continue;
        for (int k = 0; k < c; k++) {
          Channel done = ChannelOf(map, k);
          done.counts[client]--;
          DropEmptyList(done.lists, done.counts, client);
        }
        return BadAlloc;
      }
      break;
    }
    case GrayScale:
    case PseudoColor: {
      // A private map of the root visual prefers the default map's pixel
      // for the same colour, so that the two look alike where they can.
      if (map->mid != screen->defColormap && v->vid == screen->rootVisual) {
        auto* root = static_cast<ColormapPtr>(
            SecurityLookupIDByType(clients[client], screen->defColormap, RT_COLORMAP, SecurityReadAccess));
        if (root && root->c_class == map->c_class)
          FindColorInRootCmap(root, root->red, entries, &rgb, pixel, PSEUDOMAP, AllComp);
      }
      if (FindColor(map, map->red, entries, &rgb, pixel, PSEUDOMAP, client, AllComp) != Success) return BadAlloc;
      break;
    }
    case DirectColor: {
      Pixel pr = (*pixel & v->redMask) >> v->offsetRed;
      Pixel pg = (*pixel & v->greenMask) >> v->offsetGreen;
      Pixel pb = (*pixel & v->blueMask) >> v->offsetBlue;
      if (map->mid != screen->defColormap && v->vid == screen->rootVisual) {
        auto* root = static_cast<ColormapPtr>(
            SecurityLookupIDByType(clients[client], screen->defColormap, RT_COLORMAP, SecurityReadAccess));
        if (root && root->c_class == map->c_class) {
          FindColorInRootCmap(root, root->red, entries, &rgb, &pr, REDMAP, RedComp);
          FindColorInRootCmap(root, root->green, entries, &rgb, &pg, GREENMAP, GreenComp);
          FindColorInRootCmap(root, root->blue, entries, &rgb, &pb, BLUEMAP, BlueComp);
        }
      }
      if (FindColor(map, map->red, NUMRED(v), &rgb, &pr, REDMAP, client, RedComp) != Success) return BadAlloc;
      if (FindColor(map, map->green, NUMGREEN(v), &rgb, &pg, GREENMAP, client, GreenComp) != Success) {
        FreeCo(map, client, REDMAP, 1, &pr, 0);
        return BadAlloc;
      }
      if (FindColor(map, map->blue, NUMBLUE(v), &rgb, &pb, BLUEMAP, client, BlueComp) != Success) {
        FreeCo(map, client, GREENMAP, 1, &pg, 0);
        FreeCo(map, client, REDMAP, 1, &pr, 0);
        return BadAlloc;
      }
      *pixel = pr | pg | pb | ALPHAMASK(v);
      break;
    }
    default:
      return BadMatch;
  }

  if (map->numPixelsRed[client] == 1 && CLIENT_ID(map->mid) != client && !(map->flags & BeingCreated)) {
    auto* record = static_cast<colorResource*>(Xalloc(sizeof(colorResource)));
    if (!record) {
      FreeColors(map, client, 1, pixel, 0);
      return BadAlloc;
    }
    return AddColormapEntryResource(map, client, record);
  }
  return Success;
}

void FakeAllocColor(ColormapPtr map, xColorItem* item) {
  VisualRecord* v = map->pVisual;
  xrgb rgb{item->red, item->green, item->blue, 0};
  if (map->pScreen->ResolveColor) map->pScreen->ResolveColor(&rgb.red, &rgb.green, &rgb.blue, v);
  const int entries = IndexedEntries(v);
  switch (map->c_class) {
    case GrayScale:
    case PseudoColor: {
      Pixel p = 0;
      item->pixel = 0;
      if (FindColor(map, map->red, entries, &rgb, &p, PSEUDOMAP, -1, AllComp) == Success) {
        item->pixel = p;
        break;
      }
      item->pixel = FindBestPixel(map->red, entries, &rgb, PSEUDOMAP);
      break;
    }
    case StaticColor:
    case StaticGray:
      item->pixel = FindBestPixel(map->red, entries, &rgb, PSEUDOMAP);
      break;
    case DirectColor: {
      Pixel pr = (item->pixel & v->redMask) >> v->offsetRed;
      Pixel pg = (item->pixel & v->greenMask) >> v->offsetGreen;
      Pixel pb = (item->pixel & v->blueMask) >> v->offsetBlue;
      if (FindColor(map, map->red, NUMRED(v), &rgb, &pr, REDMAP, -1, RedComp) != Success)
        pr = FindBestPixel(map->red, NUMRED(v), &rgb, REDMAP) << v->offsetRed;
      if (FindColor(map, map->green, NUMGREEN(v), &rgb, &pg, GREENMAP, -1, GreenComp) != Success)
        pg = FindBestPixel(map->green, NUMGREEN(v), &rgb, GREENMAP) << v->offsetGreen;
      if (FindColor(map, map->blue, NUMBLUE(v), &rgb, &pb, BLUEMAP, -1, BlueComp) != Success)
        pb = FindBestPixel(map->blue, NUMBLUE(v), &rgb, BLUEMAP) << v->offsetBlue;
      item->pixel = pr | pg | pb;
      break;
    }
    case TrueColor:
      item->pixel = (FindBestPixel(map->red, NUMRED(v), &rgb, REDMAP) << v->offsetRed) |
                    (FindBestPixel(map->green, NUMGREEN(v), &rgb, GREENMAP) << v->offsetGreen) |
                    (FindBestPixel(map->blue, NUMBLUE(v), &rgb, BLUEMAP) << v->offsetBlue);
      break;
  }
}

void FakeFreeColor(ColormapPtr map, Pixel pixel) {
  const VisualRecord* v = map->pVisual;
  auto release = [](EntryRec* entries, Pixel index, int size) {
    if (index < static_cast<Pixel>(size) && entries[index].refcnt == AllocTemporary) entries[index].refcnt = 0;
  };
  switch (map->c_class) {
    case GrayScale:
    case PseudoColor:
      release(map->red, pixel, IndexedEntries(v));
      break;
    case DirectColor:
      release(map->red, (pixel & v->redMask) >> v->offsetRed, NUMRED(v));
      release(map->green, (pixel & v->greenMask) >> v->offsetGreen, NUMGREEN(v));
      release(map->blue, (pixel & v->blueMask) >> v->offsetBlue, NUMBLUE(v));
      break;
  }
}

int QueryColors(ColormapPtr map, int count, const Pixel* pixels, xrgb* result) {
  const VisualRecord* v = map->pVisual;
  int error = Success;
  for (int i = 0; i < count; i++) {
    const Pixel pixel = pixels[i];
    xrgb& out = result[i];
    out = {};
    if (IsChannelClass(map->c_class)) {
      const Pixel r = (pixel & v->redMask) >> v->offsetRed;
      const Pixel g = (pixel & v->greenMask) >> v->offsetGreen;
      const Pixel b = (pixel & v->blueMask) >> v->offsetBlue;
      if ((v->nplanes < 32 && (pixel & ~RGBMask(v))) || r >= static_cast<Pixel>(NUMRED(v)) ||
          g >= static_cast<Pixel>(NUMGREEN(v)) || b >= static_cast<Pixel>(NUMBLUE(v))) {
        clientErrorValue = pixel;
        error = BadValue;
        continue;
      }
      out.red = map->red[r].co.local.red;
      out.green = map->green[g].co.local.green;
      out.blue = map->blue[b].co.local.blue;
    } else {
      if (pixel >= static_cast<Pixel>(IndexedEntries(v))) {
        clientErrorValue = pixel;
        error = BadValue;
        continue;
      }
      out = CellColor(map->red[pixel]);
    }
  }
  return error;
}

void UpdateColors(ColormapPtr map) {
  const VisualRecord* v = map->pVisual;
  const int size = RedSize(map);
  const bool direct = map->c_class == DirectColor;
  const int n = direct ? std::max({NUMRED(v), NUMGREEN(v), NUMBLUE(v)}) : size;
  auto* items = static_cast<xColorItem*>(Xalloc(static_cast<long>(n) * static_cast<long>(sizeof(xColorItem))));
  if (!items) return;
  int used = 0;
  for (int i = 0; i < n; i++) {
    xColorItem& item = items[used];
    if (direct) {
      const bool r = i < NUMRED(v) && map->red[i].refcnt;
      const bool g = i < NUMGREEN(v) && map->green[i].refcnt;
      const bool b = i < NUMBLUE(v) && map->blue[i].refcnt;
      if (!r && !g && !b) continue;
      item.pixel = (static_cast<Pixel>(i) << v->offsetRed) | (static_cast<Pixel>(i) << v->offsetGreen) |
                   (static_cast<Pixel>(i) << v->offsetBlue);
      item.red = i < NUMRED(v) ? map->red[i].co.local.red : 0;
      item.green = i < NUMGREEN(v) ? map->green[i].co.local.green : 0;
      item.blue = i < NUMBLUE(v) ? map->blue[i].co.local.blue : 0;
    } else {
      if (!map->red[i].refcnt) continue;
      const xrgb c = CellColor(map->red[i]);
      item.pixel = static_cast<Pixel>(i);
      item.red = c.red;
      item.green = c.green;
      item.blue = c.blue;
    }
    item.flags = DoRed | DoGreen | DoBlue;
    item.pad = 0;
    used++;
  }
  if (used && map->pScreen->StoreColors) map->pScreen->StoreColors(map, used, items);
  Xfree(items);
}

// ---- Writable cells ----------------------------------------------------------------

bool AllocCP(ColormapPtr map, EntryRec* entries, int count, int planes, bool contig, Pixel* pixels, Pixel* mask) {
  const int dplanes = map->pVisual->nplanes;
  // The array the entries belong to sets how many cells there are.
  uint64_t size;
  if (entries == map->green)
    size = static_cast<uint64_t>(NUMGREEN(map->pVisual));
  else if (entries == map->blue)
    size = static_cast<uint64_t>(NUMBLUE(map->pVisual));
  else
    size = static_cast<uint64_t>(RedSize(map));

  if (planes == 0) {
    Pixel* out = pixels;
    for (uint64_t i = 0; i < size && count > 0; i++) {
      if (entries[i].refcnt != 0) continue;
      entries[i].refcnt = AllocPrivate;
      entries[i].fShared = false;
      *out++ = static_cast<Pixel>(i);
      count--;
    }
    *mask = 0;
    return true;
  }
  if (planes > dplanes || planes >= 32) return false;

  // Contiguous masks first, from the lowest position up.
  const Pixel lowest = (Pixel{1} << planes) - 1;
  for (int shift = 0; shift <= dplanes - planes; shift++) {
    const Pixel m = lowest << shift;
    if (m >= size) break;  // no base fits below this or any higher mask
    if (TryMask(entries, size, count, m, pixels)) {
      *mask = m;
      return true;
    }
  }
  // The non-contiguous masks of `planes` bits, lowest first. When planes
  // equals the visual's planes the one mask of that many bits was tried
  // above (and the last mask of the range would need a shift by -1).
  if (contig || planes == 1 || dplanes < 3 || planes >= dplanes) return false;
  const uint64_t first = (uint64_t{3} << (planes - 1)) - 1;
  const uint64_t last = (((uint64_t{1} << (planes - 1)) - 1) << (dplanes - planes + 1)) +
                        (uint64_t{1} << (dplanes - planes - 1));
  for (uint64_t m = first; m <= last && m < size; m++) {
    if (std::popcount(m) != planes) continue;
    if (TryMask(entries, size, count, static_cast<Pixel>(m), pixels)) {
      *mask = static_cast<Pixel>(m);
      return true;
    }
  }
  return false;
}

int AllocColorCells(int client, ColormapPtr map, int colors, int planes, bool contig, Pixel* pixels,
                    Pixel* masks) {
  if (!(map->c_class & DynamicClass)) return BadAlloc;
  colorResource* record = nullptr;
  if (!ClientHoldsAny(map, client) && CLIENT_ID(map->mid) != client) {
    record = static_cast<colorResource*>(Xalloc(sizeof(colorResource)));
    if (!record) return BadAlloc;
  }
  int result;
  if (map->c_class == DirectColor) {
    Pixel r = 0, g = 0, b = 0;
    result = AllocDirect(client, map, colors, planes, planes, planes, contig, pixels, &r, &g, &b);
    if (result == Success) {
      // Each plane mask takes the next bit of each channel's mask.
      for (int i = 0; i < planes; i++) {
        const Pixel lr = r & (~r + 1), lg = g & (~g + 1), lb = b & (~b + 1);
        masks[i] = lr | lg | lb;
        r &= ~lr;
        g &= ~lg;
        b &= ~lb;
      }
    }
  } else {
    Pixel m = 0;
    int firstNew = 0;
    result = AllocPseudo(client, map, colors, planes, contig, pixels, &m, &firstNew);
    if (result == Success) {
      for (int i = 0; i < planes; i++) {
        masks[i] = m & (~m + 1);
        m &= ~masks[i];
      }
    }
  }
  if (!record) return result;
  if (result != Success) {
    Xfree(record);
    return result;
  }
  return AddColormapEntryResource(map, client, record);
}

int AllocColorPlanes(int client, ColormapPtr map, int colors, int r, int g, int b, bool contig, Pixel* pixels,
                     Pixel* redMask, Pixel* greenMask, Pixel* blueMask) {
  if (!(map->c_class & DynamicClass)) return BadAlloc;
  colorResource* record = nullptr;
  if (!ClientHoldsAny(map, client) && CLIENT_ID(map->mid) != client) {
    record = static_cast<colorResource*>(Xalloc(sizeof(colorResource)));
    if (!record) return BadAlloc;
  }
  int result;
  if (map->c_class == DirectColor) {
    result = AllocDirect(client, map, colors, r, g, b, contig, pixels, redMask, greenMask, blueMask);
  } else {
    Pixel mask = 0;
    int firstNew = 0;
    result = AllocPseudo(client, map, colors, r + g + b, contig, pixels, &mask, &firstNew);
    if (result == Success) {
      // The lowest r bits are red's, the next g green's, the next b blue's.
      Pixel* masks[3] = {redMask, greenMask, blueMask};
      const int want[3] = {r, g, b};
      for (int c = 0; c < 3; c++) {
        *masks[c] = 0;
        for (int i = 0; i < want[c]; i++) {
          const Pixel low = mask & (~mask + 1);
          *masks[c] |= low;
          mask &= ~low;
        }
      }
      // The cells of each base share their red component along the red
      // planes' combinations, and so on: one record per base and
      // combination of a channel's bits.
      const uint64_t perBase[3] = {uint64_t{1} << r, uint64_t{1} << g, uint64_t{1} << b};
      const uint64_t records = static_cast<uint64_t>(colors) * (perBase[0] + perBase[1] + perBase[2]);
      auto** shared = static_cast<SHAREDCOLOR**>(Xcalloc(static_cast<long>(records * sizeof(SHAREDCOLOR*))));
      bool ok = shared != nullptr;
      for (uint64_t i = 0; ok && i < records; i++) {
        shared[i] = static_cast<SHAREDCOLOR*>(Xcalloc(sizeof(SHAREDCOLOR)));
        ok = shared[i] != nullptr;
      }
      if (!ok) {
        for (uint64_t i = 0; shared && i < records; i++) Xfree(shared[i]);
        Xfree(shared);
        FreeColors(map, client, colors, pixels, *redMask | *greenMask | *blueMask);
        Xfree(record);
        return BadAlloc;
      }
      const int32_t users[3] = {static_cast<int32_t>(perBase[1] * perBase[2]),
                                static_cast<int32_t>(perBase[0] * perBase[2]),
                                static_cast<int32_t>(perBase[0] * perBase[1])};
      SHAREDCOLOR** next = shared;
      for (int i = 0; i < colors; i++) {
        SHAREDCOLOR** reds = next;
        SHAREDCOLOR** greens = reds + perBase[0];
        SHAREDCOLOR** blues = greens + perBase[1];
        next = blues + perBase[2];
        for (uint64_t k = 0; k < perBase[0]; k++) reds[k]->refcnt = users[0];
        for (uint64_t k = 0; k < perBase[1]; k++) greens[k]->refcnt = users[1];
        for (uint64_t k = 0; k < perBase[2]; k++) blues[k]->refcnt = users[2];
        Pixel rs = 0;
        for (uint64_t ri = 0; ri < perBase[0]; ri++, rs = (rs - *redMask) & *redMask) {
          Pixel gs = 0;
          for (uint64_t gi = 0; gi < perBase[1]; gi++, gs = (gs - *greenMask) & *greenMask) {
            Pixel bs = 0;
            for (uint64_t bi = 0; bi < perBase[2]; bi++, bs = (bs - *blueMask) & *blueMask) {
              EntryRec& e = map->red[pixels[i] | rs | gs | bs];
              e.fShared = true;
              e.co.shco = {reds[ri], greens[gi], blues[bi]};
            }
          }
        }
      }
      Xfree(shared);
    }
  }
  if (!record) return result;
  if (result != Success) {
    Xfree(record);
    return result;
  }
  return AddColormapEntryResource(map, client, record);
}

int StoreColors(ColormapPtr map, int count, xColorItem* items) {
  VisualRecord* v = map->pVisual;
  ScreenPtr screen = map->pScreen;
  const int c_class = map->c_class;
  if (!(c_class & DynamicClass) && !(map->flags & BeingCreated)) return BadAccess;
  int error = Success;
  xColorItem* accepted = items;

  if (IsChannelClass(c_class)) {
    for (int i = 0; i < count; i++) {
      xColorItem item = items[i];
      if (screen->ResolveColor) screen->ResolveColor(&item.red, &item.green, &item.blue, v);
      if (v->nplanes < 32 && (item.pixel & ~RGBMask(v))) {
        clientErrorValue = item.pixel;
        error = BadValue;
        continue;
      }
      bool ok = true;
      for (int c = 0; c < 3; c++) {
        Channel ch = ChannelOf(map, c);
        const Pixel index = (item.pixel & ch.mask) >> ch.offset;
        if (index >= static_cast<Pixel>(ch.size)) {
          error = BadValue;
          ok = false;
          continue;
        }
        EntryRec& e = ch.entries[index];
        if (e.refcnt != AllocPrivate) {
          error = BadAccess;
          ok = false;
          continue;
        }
        uint16_t* component = c == 0 ? &item.red : c == 1 ? &item.green : &item.blue;
        uint16_t* cell = c == 0 ? &e.co.local.red : c == 1 ? &e.co.local.green : &e.co.local.blue;
        if (item.flags & (DoRed << c))
          *cell = *component;
        else
          *component = *cell;
      }
      if (ok)
        *accepted++ = item;
      else
        clientErrorValue = item.pixel;
    }
  } else {
    const int entries = IndexedEntries(v);
    for (int i = 0; i < count; i++) {
      xColorItem item = items[i];
      if (item.pixel >= static_cast<Pixel>(entries)) {
        clientErrorValue = item.pixel;
        error = BadValue;
        continue;
      }
      EntryRec& e = map->red[item.pixel];
      if (e.refcnt != AllocPrivate) {
        clientErrorValue = item.pixel;
        error = BadAccess;
        continue;
      }
      if (screen->ResolveColor) screen->ResolveColor(&item.red, &item.green, &item.blue, v);
      if (!e.fShared) {
        uint16_t* cells[3] = {&e.co.local.red, &e.co.local.green, &e.co.local.blue};
        uint16_t* components[3] = {&item.red, &item.green, &item.blue};
        for (int c = 0; c < 3; c++) {
          if (item.flags & (DoRed << c))
            *cells[c] = *components[c];
          else
            *components[c] = *cells[c];
        }
        *accepted++ = item;
        continue;
      }
      SHAREDCOLOR* records[3] = {e.co.shco.red, e.co.shco.green, e.co.shco.blue};
      uint16_t* components[3] = {&item.red, &item.green, &item.blue};
      bool others = false;
      for (int c = 0; c < 3; c++) {
        if (item.flags & (DoRed << c)) {
          records[c]->color = *components[c];
          others |= records[c]->refcnt > 1;
        } else {
          *components[c] = records[c]->color;
        }
      }
      *accepted++ = item;
      if (!others) continue;
      // The other cells that share a component just stored show it too.
      for (int k = 0; k < entries; k++) {
        const EntryRec& o = map->red[k];
        if (static_cast<Pixel>(k) == item.pixel || !o.fShared) continue;
        uint8_t flags = 0;
        const SHAREDCOLOR* theirs[3] = {o.co.shco.red, o.co.shco.green, o.co.shco.blue};
        for (int c = 0; c < 3; c++)
          if ((item.flags & (DoRed << c)) && theirs[c] == records[c]) flags |= static_cast<uint8_t>(DoRed << c);
        if (!flags) continue;
        xColorItem shown{static_cast<Pixel>(k), theirs[0]->color, theirs[1]->color, theirs[2]->color, flags, 0};
        if (screen->StoreColors) screen->StoreColors(map, 1, &shown);
      }
    }
  }
  if (accepted != items && screen->StoreColors) screen->StoreColors(map, static_cast<int>(accepted - items), items);
  return error;
}

int FreeColors(ColormapPtr map, int client, int count, const Pixel* pixels, Pixel mask) {
  if (map->flags & AllAllocated) return BadAccess;
  const VisualRecord* v = map->pVisual;
  int result;
  Pixel valid;
  if (IsChannelClass(map->c_class)) {
    const int red = FreeCo(map, client, REDMAP, count, pixels, mask & v->redMask);
    const int green = FreeCo(map, client, GREENMAP, count, pixels, mask & v->greenMask);
    const int blue = FreeCo(map, client, BLUEMAP, count, pixels, mask & v->blueMask);
    result = blue != Success ? blue : green != Success ? green : red;
    valid = RGBMask(v) | ALPHAMASK(v);
  } else {
    valid = static_cast<Pixel>((uint64_t{1} << v->nplanes) - 1);
    result = FreeCo(map, client, PSEUDOMAP, count, pixels, mask & valid);
  }
  if ((mask & ~valid) && count) {
    clientErrorValue = pixels[0] | mask;
    result = BadValue;
  }
  return result;
}

void FreePixels(ColormapPtr map, int client) {
  const bool dynamic = map->c_class & DynamicClass;
  const int arrays = IsChannelClass(map->c_class) ? 3 : 1;
  for (int c = 0; c < arrays; c++) {
    Channel ch = ChannelOf(map, arrays == 1 ? PSEUDOMAP : c);
    if (dynamic) {
      FreedCellsNotice notice(map);
      if (notice.grabbed()) LbxSortPixelList(ch.lists[client], ch.counts[client]);
      for (int i = 0; i < ch.counts[client]; i++) {
        const Pixel index = ch.lists[client][i];
        if (FreeCell(map, index, arrays == 1 ? PSEUDOMAP : c)) notice.Freed(index);
      }
    }
    Xfree(ch.lists[client]);
    ch.lists[client] = nullptr;
    ch.counts[client] = 0;
  }
}

int FreeClientPixels(void* value, XID) {
  auto* record = static_cast<colorResource*>(value);
  if (auto* map = static_cast<ColormapPtr>(LookupIDByType(record->mid, RT_COLORMAP))) FreePixels(map, record->client);
  Xfree(record);
  return Success;
}
