// Private slot indexes and the sizes reserved for them.
#include "dix/privates.h"

#include "os/os.h"
#include "dix/resource.h"
#include "dix/hooks.h"
#include "dix/screen.h"

int clientPrivateCount;
int clientPrivateLen;
unsigned* clientPrivateSizes;
unsigned totalClientSize = sizeof(ClientRecord);
int screenPrivateCount;
int windowPrivateCount;
int gcPrivateCount;
int pixmapPrivateCount;
int colormapPrivateCount;

namespace {

constexpr unsigned kSlotWord = sizeof(DevUnion);

unsigned RoundedAmount(unsigned amount) { return (amount + PrivateAlign - 1) & ~(PrivateAlign - 1); }

// Reserves amount bytes in slot index of a size table, growing the table
// (new entries of size 0, one slot word each) when needed.
bool ReservePrivate(int& len, unsigned*& sizes, unsigned& total, int index, unsigned amount) {
  if (index >= len) {
    auto* grown = static_cast<unsigned*>(Xrealloc(sizes, (static_cast<long>(index) + 1) * sizeof(unsigned)));
    if (!grown) return false;
    while (len <= index) {
      grown[len++] = 0;
      total += kSlotWord;
    }
    sizes = grown;
  }
  unsigned rounded = RoundedAmount(amount);
  if (rounded > sizes[index]) {
    total += rounded - sizes[index];
    sizes[index] = rounded;
  }
  return true;
}

// A private array of count slots where the first count - 1 may exist.
DevUnion* GrowSlots(DevUnion* slots, int count) {
  auto* grown = static_cast<DevUnion*>(Xrealloc(slots, count * static_cast<long>(kSlotWord)));
  if (grown) grown[count - 1].ptr = nullptr;
  return grown;
}

}  // namespace

int AllocateClientPrivateIndex() { return clientPrivateCount++; }

bool AllocateClientPrivate(int index, unsigned amount) {
  return ReservePrivate(clientPrivateLen, clientPrivateSizes, totalClientSize, index, amount);
}

int AllocateWindowPrivateIndex() { return windowPrivateCount++; }

bool AllocateWindowPrivate(ScreenPtr screen, int index, unsigned amount) {
  return ReservePrivate(screen->WindowPrivateLen, screen->WindowPrivateSizes, screen->totalWindowSize, index,
                        amount);
}

int AllocateGCPrivateIndex() { return gcPrivateCount++; }

bool AllocateGCPrivate(ScreenPtr screen, int index, unsigned amount) {
  return ReservePrivate(screen->GCPrivateLen, screen->GCPrivateSizes, screen->totalGCSize, index, amount);
}

int AllocatePixmapPrivateIndex() { return pixmapPrivateCount++; }

bool AllocatePixmapPrivate(ScreenPtr screen, int index, unsigned amount) {
  if (!ReservePrivate(screen->PixmapPrivateLen, screen->PixmapPrivateSizes, screen->totalPixmapSize, index,
                      amount))
    return false;
  screen->totalPixmapSize = ((screen->totalPixmapSize * 8 + 31) >> 5) * 4;
  return true;
}

int AllocateScreenPrivateIndex() {
  int index = screenPrivateCount++;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    DevUnion* slots = GrowSlots(screen->devPrivates, screenPrivateCount);
    if (!slots) {
      screenPrivateCount--;
      return -1;
    }
    screen->devPrivates = slots;
  }
  return index;
}

int AllocateColormapPrivateIndex(InitCmapPrivFunc initPrivFunc) {
  int index = colormapPrivateCount++;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    auto* colormap = static_cast<ColormapRec*>(LookupIDByType(screen->defColormap, RT_COLORMAP));
    if (!colormap) continue;
    DevUnion*& privates = ColormapPrivates(colormap);
    DevUnion* slots = GrowSlots(privates, colormapPrivateCount);
    if (slots) privates = slots;
    if (!slots || !initPrivFunc(colormap, index)) {
      colormapPrivateCount--;
      return -1;
    }
  }
  return index;
}

void ResetClientPrivates() {
  clientPrivateCount = 0;
  clientPrivateLen = 0;
  Xfree(clientPrivateSizes);
  clientPrivateSizes = nullptr;
  totalClientSize = sizeof(ClientRecord);
}

void ResetScreenPrivates() { screenPrivateCount = 0; }
void ResetWindowPrivates() { windowPrivateCount = 0; }
void ResetGCPrivates() { gcPrivateCount = 0; }
void ResetPixmapPrivates() { pixmapPrivateCount = 0; }
void ResetColormapPrivates() { colormapPrivateCount = 0; }

bool InitClientPrivates(ClientPtr client) {
  if (totalClientSize == sizeof(ClientRecord)) {
    client->privates = nullptr;
    return true;
  }
  DevUnion* slots;
  if (client == serverClient) {
    slots = static_cast<DevUnion*>(Xalloc(totalClientSize - sizeof(ClientRecord)));
    if (!slots) return false;
  } else {
    slots = reinterpret_cast<DevUnion*>(client + 1);
  }
  client->privates = slots;
  char* area = reinterpret_cast<char*>(slots + clientPrivateLen);
  for (int i = 0; i < clientPrivateLen; i++) {
    unsigned size = clientPrivateSizes[i];
    slots[i].ptr = size ? area : nullptr;
    area += size;
  }
  return true;
}
