// Colormaps: the record with its reference-counted cells and per-client
// pixel lists, their creation, copying and destruction, read-only colour
// allocation, writable cells and planes, storing and freeing.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"
#include "proto/misc.h"
#include "proto/xproto.h"

// A colour component that several writable cells share (cells made by
// AllocColorPlanes); refcnt counts the cells pointing at it. 32 bits: one
// AllocColorPlanes on a 16-plane map can make 32768 cells share a record.
struct SHAREDCOLOR {
  uint16_t color;
  int32_t refcnt;
};

struct LOCO {
  uint16_t red, green, blue;
};
struct SHCO {
  SHAREDCOLOR* red;
  SHAREDCOLOR* green;
  SHAREDCOLOR* blue;
};

// One colormap cell: its own colour, or (fShared) three shared components.
struct EntryRec {
  union {
    LOCO local;
    SHCO shco;
  } co;
  // 0 free, > 0 read-only references, AllocPrivate, AllocTemporary. 32
  // bits: a client may take the same colour 32768 times and more, which
  // must not wrap into the negative (private) counts.
  int32_t refcnt;
  bool fShared;
};
using EntryPtr = EntryRec*;

// Cell reference counts besides the read-only ones.
inline constexpr int32_t AllocPrivate = -1;    // writable, owned by one client
inline constexpr int32_t AllocTemporary = -2;  // taken by the server (FakeAllocColor)

// Colormap flags.
inline constexpr int16_t IsDefault = 1;
inline constexpr int16_t AllAllocated = 2;  // every cell given to one client at creation
inline constexpr int16_t BeingCreated = 4;

// Which cell array a pixel indexes: one channel of a TrueColor or DirectColor
// map, or the whole pixel of the other classes (PSEUDOMAP, the red array).
enum ColormapChannel : int { REDMAP = 0, GREENMAP = 1, BLUEMAP = 2, PSEUDOMAP = 3 };

struct ColormapRec {
  VisualRecord* pVisual;
  int16_t c_class;  // the visual's class
  XID mid;          // resource ID
  ScreenPtr pScreen;
  int16_t flags;  // IsDefault, AllAllocated, BeingCreated
  int32_t freeRed;
  int32_t freeGreen;
  int32_t freeBlue;
  int* numPixelsRed;  // MAXCLIENTS counts: pixels each client slot holds
  int* numPixelsGreen;
  int* numPixelsBlue;
  Pixel** clientPixelsRed;  // MAXCLIENTS pixel lists, one per client slot
  Pixel** clientPixelsGreen;
  Pixel** clientPixelsBlue;
  EntryRec* red;
  EntryRec* green;
  EntryRec* blue;
  void* devPriv;          // the display layer's
  DevUnion* devPrivates;  // private slots; null when none are allocated
};
using ColormapPtr = ColormapRec*;

// The record of the colormap entry resource: a client's cells in a colormap
// it does not own, freed with the client.
struct colorResource {
  Colormap mid;
  int client;
};

// Classes whose cells clients may write have bit 0 set.
inline constexpr int DynamicClass = 1;
inline bool IsStaticClass(int c) { return (c & DynamicClass) == 0; }
// TrueColor and DirectColor keep three separate cell arrays.
inline bool IsChannelClass(int c) { return (c | DynamicClass) == DirectColor; }

// The cells of one channel of a channel map.
inline int NUMRED(const VisualRecord* v) { return static_cast<int>((v->redMask >> v->offsetRed) + 1); }
inline int NUMGREEN(const VisualRecord* v) { return static_cast<int>((v->greenMask >> v->offsetGreen) + 1); }
inline int NUMBLUE(const VisualRecord* v) { return static_cast<int>((v->blueMask >> v->offsetBlue) + 1); }
// The bits of a pixel outside the three channels, at 32 planes only.
inline Pixel ALPHAMASK(const VisualRecord* v) {
  return v->nplanes < 32 ? 0 : ~(v->redMask | v->greenMask | v->blueMask);
}

// ---- Colormaps ---------------------------------------------------------------
// Creates a colormap (alloc AllocNone or AllocAll) for the client slot
// (0: the server) and registers it; Success or an X error.
int CreateColormap(Colormap mid, ScreenPtr screen, VisualRecord* visual, ColormapPtr* result, int alloc,
                   int client);
// Resource delete procedure of the colormap type.
int FreeColormap(void* value, XID mid);
// A new colormap into which the client's cells of the source move.
int CopyColormapAndFree(Colormap mid, ColormapPtr source, int client);

// Tree-walk visitors sending ColormapNotify to the windows that use the map
// whose ID *value points at, for TraverseTree (windows/tree/window.h).
int TellLostMap(WindowPtr window, void* value);
int TellGainedMap(WindowPtr window, void* value);
int TellNoMap(WindowPtr window, void* value);

// True when the map is among the screen's installed colormaps.
bool IsMapInstalled(Colormap map, WindowPtr window);

// ---- Read-only colours ----------------------------------------------------------
// The nearest colour the map can show, allocated for the client slot; the
// colour is replaced by what was allocated, *pixel is the hint in and the
// pixel out.
int AllocColor(ColormapPtr map, uint16_t* red, uint16_t* green, uint16_t* blue, Pixel* pixel, int client);
// A colour for the server's own use (cursors): never fails, may share a cell.
void FakeAllocColor(ColormapPtr map, xColorItem* item);
void FakeFreeColor(ColormapPtr map, Pixel pixel);
int QueryColors(ColormapPtr map, int count, const Pixel* pixels, xrgb* result);

using ColorCompareProcPtr = bool (*)(const EntryRec* entry, const xrgb* rgb);
bool AllComp(const EntryRec* entry, const xrgb* rgb);
bool RedComp(const EntryRec* entry, const xrgb* rgb);
bool GreenComp(const EntryRec* entry, const xrgb* rgb);
bool BlueComp(const EntryRec* entry, const xrgb* rgb);
// The first cell of the smallest squared distance (all three components for
// PSEUDOMAP, the channel's own one otherwise); 0 for an empty array.
Pixel FindBestPixel(const EntryRec* entries, int size, const xrgb* rgb, int channel);
int FindColor(ColormapPtr map, EntryRec* entries, int size, const xrgb* rgb, Pixel* pixel, int channel, int client,
              ColorCompareProcPtr compare);
// Hands every allocated cell to the screen's StoreColors.
void UpdateColors(ColormapPtr map);

// ---- Writable cells -------------------------------------------------------------
int AllocColorCells(int client, ColormapPtr map, int colors, int planes, bool contig, Pixel* pixels,
                    Pixel* masks);
int AllocColorPlanes(int client, ColormapPtr map, int colors, int r, int g, int b, bool contig, Pixel* pixels,
                     Pixel* redMask, Pixel* greenMask, Pixel* blueMask);
// count base cells (and every combination of `planes` mask bits with each)
// free in `entries`, taken as private; false when they do not fit.
bool AllocCP(ColormapPtr map, EntryRec* entries, int count, int planes, bool contig, Pixel* pixels, Pixel* mask);
int StoreColors(ColormapPtr map, int count, xColorItem* items);
int FreeColors(ColormapPtr map, int client, int count, const Pixel* pixels, Pixel mask);
// Frees every cell the client holds in the map.
void FreePixels(ColormapPtr map, int client);
// Resource delete procedure of the colormap entry type.
int FreeClientPixels(void* value, XID id);

// ---- Requests -----------------------------------------------------------------
int ProcCreateColormap(ClientPtr client);
int ProcFreeColormap(ClientPtr client);
int ProcCopyColormapAndFree(ClientPtr client);
int ProcInstallColormap(ClientPtr client);
int ProcUninstallColormap(ClientPtr client);
int ProcListInstalledColormaps(ClientPtr client);
int ProcAllocColor(ClientPtr client);
int ProcAllocNamedColor(ClientPtr client);
int ProcAllocColorCells(ClientPtr client);
int ProcAllocColorPlanes(ClientPtr client);
int ProcFreeColors(ClientPtr client);
int ProcStoreColors(ClientPtr client);
int ProcStoreNamedColor(ClientPtr client);
int ProcQueryColors(ClientPtr client);
int ProcLookupColor(ClientPtr client);

// ---- Defined by the drawing layer (mi/micmap.cc) ------------------------------------------
// Gives every colormap procedure the screen left null its default there
// (creation fills static maps; destroying and storing do nothing else).
void miSetDefaultColormapProcs(ScreenPtr screen);
// Creates the screen's default colormap with white and black allocated,
// and installs it; false when the map or a colour cannot be made.
bool miCreateDefColormap(ScreenPtr screen);
