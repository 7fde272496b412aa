// Colormaps: their creation, copying and destruction, and the
// ColormapNotify events that tell clients when a map they use is installed,
// uninstalled or freed. A map is one block: the record and, per cell array,
// its entries and the clients' pixel lists and counts. Handing out and
// taking back cells is kept apart (cells.cc); copying a map moves a client's
// cells, and destroying it frees shared components, by the same rules
// (cells_internal.h).
#include "windows/colormaps/colormap.h"

#include <algorithm>
#include <cstring>

#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/extension.h"
#include "os/os.h"
#include "windows/colormaps/cells_internal.h"
#include "windows/events/events.h"
#include "windows/tree/window.h"

using namespace colormap_cells;

namespace {

// The colormap a window uses; None for an InputOnly window.
Colormap ColormapOfWindow(const WindowRecord* window) {
  if (window->drawable.c_class == InputOnly) return None;
  for (; window; window = window->parent)
    if (window->optional) return window->optional->colormap;
  return None;
}

void SendColormapNotify(WindowPtr window, Colormap map, bool isNew, int state) {
  xEvent event{};
  event.u.u.type = ColormapNotify;
  event.u.colormap.window = window->drawable.id;
  event.u.colormap.colormap = map;
  event.u.colormap.isNew = isNew;
  event.u.colormap.state = static_cast<uint8_t>(state);
  DeliverEvents(window, &event, 1, nullptr);
}

int TellInstallState(WindowPtr window, Colormap map, int state) {
  if (!noPanoramiXExtension && window->drawable.pScreen->myNum != 0) return WT_STOPWALKING;
  if (ColormapOfWindow(window) == map) SendColormapNotify(window, map, false, state);
  return WT_WALKCHILDREN;
}

// Moves the client's cells of one channel from the source to the new map.
void CopyFree(int channel, int client, ColormapPtr source, ColormapPtr destination) {
  Channel from = ChannelOf(source, channel);
  Channel to = ChannelOf(destination, channel);
  Pixel* list = from.lists[client];
  const int count = from.counts[client];
  int copied = 0;
  if (source->c_class & DynamicClass) {
    for (int i = 0; i < count; i++) {
      EntryRec& src = from.entries[list[i]];
      EntryRec& dst = to.entries[list[i]];
      if (dst.refcnt > 0) {
        dst.refcnt++;
      } else {
        dst = src;
        copied++;
        if (src.refcnt > 0)
          dst.refcnt = 1;
        else
          src.fShared = false;  // the shared colours now belong to the copy
      }
      FreeCell(source, list[i], channel);
    }
  }
  *to.freeCount -= copied;
  to.lists[client] = list;
  to.counts[client] = count;
  from.lists[client] = nullptr;
  from.counts[client] = 0;
}

}  // namespace

// ---- Colormaps ------------------------------------------------------------------

int CreateColormap(Colormap mid, ScreenPtr screen, VisualRecord* visual, ColormapPtr* result, int alloc,
                   int client) {
  const int c_class = visual->c_class;
  if (!(c_class & DynamicClass) && alloc != AllocNone && client != 0) return BadMatch;

  const bool channels = IsChannelClass(c_class);
  // Cells per array: the visual's colormap entries, or a channel's own
  // count of values. Each array is laid out with room for both, since the
  // colour tables of a static map are filled up to the visual's entries.
  const int sizes[3] = {channels ? NUMRED(visual) : IndexedEntries(visual), channels ? NUMGREEN(visual) : 0,
                        channels ? NUMBLUE(visual) : 0};
  if (sizes[0] <= 0) return BadAlloc;
  int room[3];
  for (int c = 0; c < 3; c++) room[c] = sizes[c] ? std::max(sizes[c], IndexedEntries(visual)) : 0;
  // One block: the record, then per cell array its entries, its client
  // lists and its client counts.
  const int arrays = channels ? 3 : 1;
  uint64_t bytes = sizeof(ColormapRec);
  for (int c = 0; c < arrays; c++)
    bytes += static_cast<uint64_t>(room[c]) * sizeof(EntryRec) + MAXCLIENTS * (sizeof(Pixel*) + sizeof(int));
  auto* block = static_cast<char*>(Xcalloc(static_cast<long>(bytes)));
  if (!block) return BadAlloc;
  auto* map = reinterpret_cast<ColormapPtr>(block);
  char* p = block + sizeof(ColormapRec);
  EntryRec** entries[3] = {&map->red, &map->green, &map->blue};
  Pixel*** lists[3] = {&map->clientPixelsRed, &map->clientPixelsGreen, &map->clientPixelsBlue};
  int** counts[3] = {&map->numPixelsRed, &map->numPixelsGreen, &map->numPixelsBlue};
  int32_t* frees[3] = {&map->freeRed, &map->freeGreen, &map->freeBlue};
  for (int c = 0; c < arrays; c++) {
    *entries[c] = reinterpret_cast<EntryRec*>(p);
    p += static_cast<size_t>(room[c]) * sizeof(EntryRec);
    *lists[c] = reinterpret_cast<Pixel**>(p);
    p += MAXCLIENTS * sizeof(Pixel*);
    *counts[c] = reinterpret_cast<int*>(p);
    p += MAXCLIENTS * sizeof(int);
  }
  map->mid = mid;
  map->flags = mid == screen->defColormap ? IsDefault : 0;
  map->pScreen = screen;
  map->pVisual = visual;
  map->c_class = static_cast<int16_t>(c_class);

  for (int c = 0; c < arrays; c++) {
    *frees[c] = sizes[c];
    if (alloc != AllocAll) continue;
    auto* list = static_cast<Pixel*>(Xalloc(static_cast<long>(ListRoom(static_cast<uint64_t>(sizes[c])) * sizeof(Pixel))));
    if (!list) {
      for (int k = 0; k < c; k++) Xfree((*lists[k])[client]);
      Xfree(block);
      return BadAlloc;
    }
    for (int i = 0; i < sizes[c]; i++) {
      (*entries[c])[i].refcnt = AllocPrivate;
      list[i] = static_cast<Pixel>(i);
    }
    (*lists[c])[client] = list;
    (*counts[c])[client] = sizes[c];
    *frees[c] = 0;
  }
  if (alloc == AllocAll && (c_class & DynamicClass)) map->flags |= AllAllocated;

  if (!AddResource(mid, RT_COLORMAP, map)) return BadAlloc;  // FreeColormap has freed it
  map->flags |= BeingCreated;
  if (colormapPrivateCount > 0) {
    map->devPrivates =
        static_cast<DevUnion*>(Xcalloc(static_cast<long>(colormapPrivateCount) * static_cast<long>(sizeof(DevUnion))));
    if (!map->devPrivates) {
      FreeResource(mid, RT_NONE);
      return BadAlloc;
    }
  }
  if (screen->CreateColormap && !screen->CreateColormap(map)) {
    FreeResource(mid, RT_NONE);
    return BadAlloc;
  }
  map->flags &= ~BeingCreated;
  *result = map;
  return Success;
}

int FreeColormap(void* value, XID mid) {
  auto* map = static_cast<ColormapPtr>(value);
  ScreenPtr screen = map->pScreen;
  if (CLIENT_ID(mid) != 0) {
    if (screen->UninstallColormap) screen->UninstallColormap(map);
    if (WindowTable && WindowTable[screen->myNum]) TraverseTree(WindowTable[screen->myNum], TellNoMap, &mid);
  }
  if (screen->DestroyColormap) screen->DestroyColormap(map);

  for (int i = 0; i < MAXCLIENTS; i++) Xfree(map->clientPixelsRed[i]);
  if (map->c_class == GrayScale || map->c_class == PseudoColor) {
    const int size = IndexedEntries(map->pVisual);
    for (int i = 0; i < size; i++) {
      EntryRec& e = map->red[i];
      if (!e.fShared) continue;
      ReleaseShared(e.co.shco.red);
      ReleaseShared(e.co.shco.green);
      ReleaseShared(e.co.shco.blue);
    }
  }
  if (IsChannelClass(map->c_class)) {
    for (int i = 0; i < MAXCLIENTS; i++) {
      Xfree(map->clientPixelsGreen[i]);
      Xfree(map->clientPixelsBlue[i]);
    }
  }
  Xfree(map->devPrivates);
  Xfree(map);
  return Success;
}

int CopyColormapAndFree(Colormap mid, ColormapPtr source, int client) {
  const bool whole = (source->flags & AllAllocated) && CLIENT_ID(source->mid) == client;
  ColormapPtr map = nullptr;
  const int result = CreateColormap(mid, source->pScreen, source->pVisual, &map, whole ? AllocAll : AllocNone, client);
  if (result != Success) return result;
  if (whole) {
    std::memcpy(map->red, source->red, static_cast<size_t>(RedSize(source)) * sizeof(EntryRec));
    if (IsChannelClass(source->c_class)) {
      std::memcpy(map->green, source->green, static_cast<size_t>(NUMGREEN(source->pVisual)) * sizeof(EntryRec));
      std::memcpy(map->blue, source->blue, static_cast<size_t>(NUMBLUE(source->pVisual)) * sizeof(EntryRec));
    }
    source->flags &= ~AllAllocated;
    FreePixels(source, client);
    UpdateColors(map);
    return Success;
  }
  CopyFree(IsChannelClass(source->c_class) ? REDMAP : PSEUDOMAP, client, source, map);
  if (IsChannelClass(source->c_class)) {
    CopyFree(GREENMAP, client, source, map);
    CopyFree(BLUEMAP, client, source, map);
  }
  if (map->c_class & DynamicClass) UpdateColors(map);
  return Success;
}

int TellLostMap(WindowPtr window, void* value) {
  return TellInstallState(window, *static_cast<Colormap*>(value), ColormapUninstalled);
}

int TellGainedMap(WindowPtr window, void* value) {
  return TellInstallState(window, *static_cast<Colormap*>(value), ColormapInstalled);
}

int TellNoMap(WindowPtr window, void* value) {
  const Colormap map = *static_cast<Colormap*>(value);
  if (ColormapOfWindow(window) == map) {
    if (noPanoramiXExtension || window->drawable.pScreen->myNum == 0)
      SendColormapNotify(window, None, true, ColormapUninstalled);
    if (window->optional) {
      window->optional->colormap = None;
      CheckWindowOptionalNeed(window);
    }
  }
  return WT_WALKCHILDREN;
}

bool IsMapInstalled(Colormap map, WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  if (!screen->ListInstalledColormaps || screen->maxInstalledCmaps <= 0) return false;
  auto* ids = static_cast<Colormap*>(Xalloc(screen->maxInstalledCmaps * static_cast<long>(sizeof(Colormap))));
  if (!ids) return false;
  const int n = screen->ListInstalledColormaps(screen, ids);
  bool found = false;
  for (int i = 0; i < n && !found; i++) found = ids[i] == map;
  Xfree(ids);
  return found;
}
