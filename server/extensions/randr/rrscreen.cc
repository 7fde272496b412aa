// RANDR's per-screen state: the sizes and rates the back end offers, the
// refresh that asks it again, and a change of configuration with what
// follows from it (screen-change events, ConfigureNotify on the root, the
// connection block that later clients read, the pointer's limits).
#include <cstring>
#include <new>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/screen.h"
#include "extensions/randr/randr.h"
#include "render/picture.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

int RRNScreens = 0;
int RREventBase = 0;

namespace {

PrivateKey<RRScreenRecord> rrScreenKey;
unsigned long rrGeneration = 0;

bool RRCloseScreen(int index, ScreenPtr screen) {
  RRScreenRecord* record = rrScreenKey.Get(screen);
  UnwrapSlot(screen->wraps, record->CloseScreen);
  rrScreenKey.Set(screen, nullptr);
  delete record;
  RRNScreens--;
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

int SizeIndex(const RRScreenRecord* record, const RRSizeRecord* size) {
  for (size_t i = 0; i < record->sizes.size(); i++)
    if (&record->sizes[i] == size) return static_cast<int>(i);
  return -1;
}

struct TellData {
  ScreenPtr screen;
  WindowPtr only;
};

// One window's selecting clients get the event naming that window.
int TellWindow(WindowPtr window, void* data) {
  const auto* tell = static_cast<const TellData*>(data);
  if (tell->only && window != tell->only) return WT_WALKCHILDREN;
  RREventRecord* list = RRWindowSelections(window);
  if (!list) return WT_WALKCHILDREN;
  ScreenPtr screen = tell->screen;
  const RRScreenRecord* record = RRGetScreen(screen);
  xRRScreenChangeNotifyEvent event{};
  event.type = static_cast<uint8_t>(RREventBase + RRScreenChangeNotify);
  event.rotation = static_cast<uint8_t>(record->rotation);
  event.timestamp = record->lastSetTime.milliseconds;
  event.configTimestamp = record->lastConfigTime.milliseconds;
  event.root = WindowTable[screen->myNum]->drawable.id;
  event.window = window->drawable.id;
  event.subpixelOrder = static_cast<uint16_t>(PictureGetSubpixelOrder(screen));
  if (record->size >= 0) {
    const RRSizeRecord& size = record->sizes[static_cast<size_t>(record->size)];
    event.sizeID = static_cast<uint16_t>(size.id);
    event.widthInPixels = static_cast<uint16_t>(size.width);
    event.heightInPixels = static_cast<uint16_t>(size.height);
    event.widthInMillimeters = static_cast<uint16_t>(size.mmWidth);
    event.heightInMillimeters = static_cast<uint16_t>(size.mmHeight);
  } else {
    event.sizeID = 0xffff;
  }
  for (RREventRecord* e = list; e; e = e->next) {
    ClientPtr client = e->client;
    if (client == serverClient || client->state == ClientStateGone) continue;
    event.sequenceNumber = static_cast<uint16_t>(client->sequence);
    if (e->mask & RRScreenChangeNotifyMask) WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(&event));
  }
  return WT_WALKCHILDREN;
}

// Clients that connect later read the screen's new size from the block.
void PatchConnectionBlock(ScreenPtr screen) {
  if (!ConnectionInfo) return;
  char* at = ConnectionInfo + connBlockScreenStart;
  for (int i = 0; i < screen->myNum; i++) {
    xWindowRoot root;
    std::memcpy(&root, at, sizeof(root));
    at += sizeof(xWindowRoot);
    for (int d = 0; d < root.nDepths; d++) {
      xDepth depth;
      std::memcpy(&depth, at, sizeof(depth));
      at += sizeof(xDepth) + size_t{depth.nVisuals} * sizeof(xVisualType);
    }
  }
  xWindowRoot root;
  std::memcpy(&root, at, sizeof(root));
  root.pixWidth = static_cast<uint16_t>(screen->width);
  root.pixHeight = static_cast<uint16_t>(screen->height);
  root.mmWidth = static_cast<uint16_t>(screen->mmWidth);
  root.mmHeight = static_cast<uint16_t>(screen->mmHeight);
  std::memcpy(at, &root, sizeof(root));
}

}  // namespace

RRScreenRecord* RRGetScreen(ScreenPtr screen) {
  return rrScreenKey.index < 0 || rrGeneration != serverGeneration ? nullptr : rrScreenKey.Get(screen);
}

bool RRScreenInit(ScreenPtr screen) {
  if (rrGeneration != serverGeneration) {
    rrScreenKey.index = AllocateScreenPrivateIndex();
    if (rrScreenKey.index < 0) return false;
    for (int i = 0; i < screenInfo.numScreens; i++)
      if (screenInfo.screens[i]) rrScreenKey.Set(screenInfo.screens[i], nullptr);
    rrGeneration = serverGeneration;
    RRNScreens = 0;
  }
  auto* record = new (std::nothrow) RRScreenRecord;
  if (!record) return false;
  rrScreenKey.Set(screen, record);
  record->lastSetTime = currentTime;
  record->lastConfigTime = currentTime;
  WrapSlot(screen->wraps, screen->CloseScreen, record->CloseScreen, RRCloseScreen);
  RRNScreens++;
  return true;
}

RRSizeRecord* RRRegisterSize(ScreenPtr screen, int16_t width, int16_t height, int16_t mmWidth, int16_t mmHeight) {
  RRScreenRecord* record = RRGetScreen(screen);
  if (!record) return nullptr;
  for (RRSizeRecord& size : record->sizes)
    if (size.width == width && size.height == height && size.mmWidth == mmWidth && size.mmHeight == mmHeight) {
      size.offered = true;
      return &size;
    }
  try {
    return &record->sizes.emplace_back(RRSizeRecord{0, width, height, mmWidth, mmHeight, {}, 0, true, false});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool RRRegisterRate(ScreenPtr screen, RRSizeRecord* size, int rate) {
  if (!RRGetScreen(screen) || !size) return false;
  for (RRRateRecord& r : size->rates)
    if (r.rate == rate) {
      r.offered = true;
      return true;
    }
  try {
    size->rates.push_back(RRRateRecord{rate, true, false});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void RRSetCurrentConfig(ScreenPtr screen, Rotation rotation, int rate, RRSizeRecord* size) {
  RRScreenRecord* record = RRGetScreen(screen);
  if (!record) return;
  record->rotation = rotation;
  record->rate = rate;
  record->size = SizeIndex(record, size);
}

bool RRGetInfo(ScreenPtr screen) {
  RRScreenRecord* record = RRGetScreen(screen);
  if (!record) return false;
  for (RRSizeRecord& size : record->sizes) {
    size.previouslyOffered = size.offered;
    size.offered = false;
    for (RRRateRecord& r : size.rates) {
      r.previouslyOffered = r.offered;
      r.offered = false;
    }
  }
  // A back end that has not said what it offers yet offers nothing.
  Rotation rotations = 0;
  if (!record->rrGetInfo || !record->rrGetInfo(screen, &rotations)) return false;
  bool changed = rotations != record->rotations;
  record->rotations = rotations;
  int j = 0;
  for (RRSizeRecord& size : record->sizes) {
    if (size.offered != size.previouslyOffered) changed = true;
    if (!size.offered) continue;
    size.id = j++;
    size.ratesInUse = 0;
    for (const RRRateRecord& r : size.rates) {
      if (r.offered) size.ratesInUse++;
      if (r.offered != r.previouslyOffered) changed = true;
    }
  }
  record->sizesInUse = j;
  if (changed) {
    UpdateCurrentTime();
    record->lastConfigTime = currentTime;
    RRTellChanged(screen);
  }
  return true;
}

void RRTellChanged(ScreenPtr screen, WindowPtr only) {
  TellData data{screen, only};
  WalkTree(screen, TellWindow, &data);
}

int RRCheckRotation(const RRScreenRecord* record, Rotation rotation) {
  switch (rotation & 0xf) {
    case RR_Rotate_0:
    case RR_Rotate_90:
    case RR_Rotate_180:
    case RR_Rotate_270:
      break;
    default:
      return BadValue;
  }
  return (rotation & ~record->rotations) ? BadMatch : Success;
}

bool RRRateOffered(const RRSizeRecord* size, int rate) {
  if (rate == 0) return true;
  for (const RRRateRecord& r : size->rates)
    if (r.offered && r.rate == rate) return true;
  return false;
}

bool RRChangeConfig(ScreenPtr screen, Rotation rotation, int rate, RRSizeRecord* size) {
  RRScreenRecord* record = RRGetScreen(screen);
  const int oldWidth = screen->width, oldHeight = screen->height;
  if (!record->rrSetConfig || !record->rrSetConfig(screen, rotation, rate, size)) return false;
  RRSetCurrentConfig(screen, rotation, rate, size);
  RRTellChanged(screen);
  WindowPtr root = WindowTable[screen->myNum];
  if (screen->width != oldWidth || screen->height != oldHeight) {
    xEvent event{};
    event.u.u.type = ConfigureNotify;
    event.u.configureNotify.event = root->drawable.id;
    event.u.configureNotify.window = root->drawable.id;
    event.u.configureNotify.aboveSibling = None;
    event.u.configureNotify.x = 0;
    event.u.configureNotify.y = 0;
    event.u.configureNotify.width = root->drawable.width;
    event.u.configureNotify.height = root->drawable.height;
    event.u.configureNotify.borderWidth = root->borderWidth;
    event.u.configureNotify.overrideRedirect = static_cast<uint8_t>(root->overrideRedirect);
    DeliverEvents(root, &event, 1, nullptr);
  }
  PatchConnectionBlock(screen);
  ScreenRestructured(screen);
  return true;
}

int RRSetScreenConfig(ScreenPtr screen, Rotation rotation, int rate, RRSizeRecord* size) {
  RRScreenRecord* record = RRGetScreen(screen);
  if (!record || !RRGetInfo(screen)) return BadAlloc;
  if (int error = RRCheckRotation(record, rotation); error != Success) return error;
  if (!size || !RRRateOffered(size, rate)) return BadValue;
  return RRChangeConfig(screen, rotation, rate, size) ? Success : BadImplementation;
}
