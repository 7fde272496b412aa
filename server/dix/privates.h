// Private slots: numbered words that modules hang off clients, screens,
// windows, GCs, pixmaps and colormaps. Indexes are handed out from 0 in
// every server generation; clients, windows, GCs and pixmaps may also carry
// a reserved area per slot inside the object's own allocation.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"
#include "dix/screen.h"

struct ColormapRec;

// Reserved areas are multiples of this many bytes, so that every area is
// aligned for the pointers and longs that modules keep in it.
inline constexpr unsigned PrivateAlign = sizeof(DevUnion);

extern int clientPrivateCount;  // indexes handed out
extern int clientPrivateLen;    // entries of clientPrivateSizes
extern unsigned* clientPrivateSizes;
extern unsigned totalClientSize;  // record, slot array and areas
extern int screenPrivateCount;
extern int windowPrivateCount;
extern int gcPrivateCount;
extern int pixmapPrivateCount;
extern int colormapPrivateCount;

int AllocateClientPrivateIndex();
bool AllocateClientPrivate(int index, unsigned amount);
int AllocateWindowPrivateIndex();
bool AllocateWindowPrivate(ScreenPtr screen, int index, unsigned amount);
int AllocateGCPrivateIndex();
bool AllocateGCPrivate(ScreenPtr screen, int index, unsigned amount);
int AllocatePixmapPrivateIndex();
bool AllocatePixmapPrivate(ScreenPtr screen, int index, unsigned amount);

// A new screen slot, null in every existing screen; -1 without memory.
int AllocateScreenPrivateIndex();

// Called for each screen's default colormap when a colormap slot is added.
using InitCmapPrivFunc = bool (*)(ColormapRec* colormap, int index);
int AllocateColormapPrivateIndex(InitCmapPrivFunc initPrivFunc);

void ResetClientPrivates();
void ResetScreenPrivates();
void ResetWindowPrivates();
void ResetGCPrivates();
void ResetPixmapPrivates();
void ResetColormapPrivates();

// A module's record in one private slot of screens, windows, GCs or
// pixmaps, reached without casts: a layer keeps its saved procedures there.
//
//   PrivateKey<DamageScreenRec> damageScreenKey;          // per generation:
//   damageScreenKey.index = AllocateScreenPrivateIndex();
//   damageScreenKey.Set(screen, record);
//   damageScreenKey.Get(screen)->CreateGC ...
//
// For a record held in a GC's (or window's, pixmap's) own allocation, the
// module reserves sizeof(Rec) with AllocateGCPrivate; the area starts zeroed.
template <class Rec>
struct PrivateKey {
  int index = -1;

  template <class Object>
  Rec* Get(const Object* object) const {
    return static_cast<Rec*>(object->devPrivates[index].ptr);
  }
  template <class Object>
  void Set(Object* object, Rec* record) const {
    object->devPrivates[index].ptr = record;
  }
};

// Lays out the client's slots: ordinary clients were allocated with
// totalClientSize bytes; serverClient gets a separate area. False only when
// that area cannot be allocated.
bool InitClientPrivates(ClientPtr client);
