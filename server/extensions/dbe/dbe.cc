// DOUBLE-BUFFER: the requests, the buffer names and the window records.
//
// Every buffer name is two resources of one ID: a window-record resource,
// whose delete procedure takes the name off its window, and a drawable
// resource whose value is the window's back pixmap, so that every drawing
// request takes the name as a drawable.
#include "extensions/dbe/dbe.h"

#include <algorithm>
#include <cstring>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/dbeproto.h"
#include "proto/xproto.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

int dbeErrorBase = 0;

namespace {

PrivateKey<DbeScreenPrivRec> dbeScreenKey;
int dbeWindowPrivIndex = -1;
RESTYPE dbeDrawableResType = 0;
RESTYPE dbeWindowPrivResType = 0;
// Slots of the screen implementations in the window records, numbered per
// generation.
int winPrivPrivCount = 0;
// Screen implementations by screen number; the first registration after a
// start or reset clears them all.
constexpr int kMaxInitFuncts = 16;
DbeInitFunctProc DbeInitFunct[kMaxInitFuncts];
bool firstRegistrationPass = true;

DbeScreenPrivRec* ScreenPriv(ScreenPtr screen) { return dbeScreenKey.Get(screen); }
DbeWindowPrivRec* WindowPriv(WindowPtr window) {
  return static_cast<DbeWindowPrivRec*>(window->devPrivates[dbeWindowPrivIndex].ptr);
}
void SetWindowPriv(WindowPtr window, DbeWindowPrivRec* windowPriv) {
  window->devPrivates[dbeWindowPrivIndex].ptr = windowPriv;
}

// ---- What the screen implementations call ----------------------------------

bool DbeSetupBackgroundPainter(WindowPtr window, GCPtr gc) {
  // A parent-relative background is the nearest ancestor's, tiled from
  // that ancestor's origin.
  int tileX = 0, tileY = 0;
  while (window->backgroundState == BackgroundParentRelative) {
    tileX -= window->origin.x;
    tileY -= window->origin.y;
    window = window->parent;
  }
  ChangeGCVal values[4] = {};
  Mask mask = 0;
  if (window->backgroundState == BackgroundPixel) {
    values[0].val = window->background.pixel;
    values[1].val = FillSolid;
    mask = GCForeground | GCFillStyle;
  } else if (window->backgroundState == BackgroundPixmap) {
    values[0].val = FillTiled;
    values[1].ptr = window->background.pixmap;
    values[2].val = static_cast<uint32_t>(tileX);
    values[3].val = static_cast<uint32_t>(tileY);
    mask = GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
  } else {
    return false;
  }
  return DoChangeGC(gc, mask, values, true) == Success;
}

int DbeAllocWinPrivPrivIndex() { return winPrivPrivCount++; }

bool DbeAllocWinPrivPriv(ScreenPtr screen, int index, unsigned amount) {
  DbeScreenPrivRec* screenPriv = ScreenPriv(screen);
  if (index >= screenPriv->winPrivPrivLen) {
    auto* sizes = static_cast<unsigned*>(
        Xrealloc(screenPriv->winPrivPrivSizes, static_cast<long>(index + 1) * long{sizeof(unsigned)}));
    if (!sizes) return false;
    while (screenPriv->winPrivPrivLen <= index) {
      sizes[screenPriv->winPrivPrivLen++] = 0;
      screenPriv->totalWinPrivSize += sizeof(DevUnion);
    }
    screenPriv->winPrivPrivSizes = sizes;
  }
  // Areas stay aligned for the pointers kept in them.
  amount = (amount + PrivateAlign - 1) / PrivateAlign * PrivateAlign;
  unsigned& size = screenPriv->winPrivPrivSizes[index];
  if (amount > size) {
    screenPriv->totalWinPrivSize += amount - size;
    size = amount;
  }
  return true;
}

DbeWindowPrivRec* DbeAllocWinPriv(ScreenPtr screen) {
  const DbeScreenPrivRec* screenPriv = ScreenPriv(screen);
  auto* windowPriv = static_cast<DbeWindowPrivRec*>(Xcalloc(screenPriv->totalWinPrivSize));
  if (!windowPriv) return nullptr;
  // The record, a pointer per slot, then the slots' areas in order.
  auto* slots = reinterpret_cast<DevUnion*>(windowPriv + 1);
  windowPriv->devPrivates = slots;
  char* area = reinterpret_cast<char*>(slots + screenPriv->winPrivPrivLen);
  for (int i = 0; i < screenPriv->winPrivPrivLen; i++) {
    const unsigned size = screenPriv->winPrivPrivSizes[i];
    slots[i].ptr = size ? area : nullptr;
    area += size;
  }
  return windowPriv;
}

// ---- Window records -----------------------------------------------------------

// The window's new record, attached to it, with no names yet.
DbeWindowPrivRec* NewWindowPriv(WindowPtr window) {
  DbeWindowPrivRec* windowPriv = ScreenPriv(window->drawable.pScreen)->AllocWinPriv(window->drawable.pScreen);
  if (!windowPriv) return nullptr;
  windowPriv->window = window;
  windowPriv->width = window->drawable.width;
  windowPriv->height = window->drawable.height;
  windowPriv->x = window->drawable.x;
  windowPriv->y = window->drawable.y;
  windowPriv->IDs = windowPriv->initIDs;
  windowPriv->maxAvailableIDs = 2;
  SetWindowPriv(window, windowPriv);
  return windowPriv;
}

void FreeWindowPriv(DbeWindowPrivRec* windowPriv) {
  SetWindowPriv(windowPriv->window, nullptr);
  if (windowPriv->IDs != windowPriv->initIDs) Xfree(windowPriv->IDs);
  Xfree(windowPriv);
}

// Room for one more name; false without memory.
bool MakeRoomForID(DbeWindowPrivRec* windowPriv) {
  if (windowPriv->nBufferIDs < windowPriv->maxAvailableIDs) return true;
  const int grown = windowPriv->maxAvailableIDs + 4;
  XID* ids;
  if (windowPriv->IDs == windowPriv->initIDs) {
    ids = static_cast<XID*>(Xalloc(grown * long{sizeof(XID)}));
    if (ids) std::memcpy(ids, windowPriv->initIDs, sizeof(windowPriv->initIDs));
  } else {
    ids = static_cast<XID*>(Xrealloc(windowPriv->IDs, grown * long{sizeof(XID)}));
  }
  if (!ids) return false;
  std::fill(ids + windowPriv->maxAvailableIDs, ids + grown, XID{0});
  windowPriv->IDs = ids;
  windowPriv->maxAvailableIDs = grown;
  return true;
}

// The index of the name among the window's names, or -1.
int FindID(const DbeWindowPrivRec* windowPriv, XID id) {
  for (int i = 0; i < windowPriv->nBufferIDs; i++)
    if (windowPriv->IDs[i] == id) return i;
  return -1;
}

// Takes a name off its window; the window's last name frees the record.
int DbeWindowPrivDelete(void* value, XID id) {
  auto* windowPriv = static_cast<DbeWindowPrivRec*>(value);
  const int at = FindID(windowPriv, id);
  if (at < 0) return BadValue;
  std::copy(windowPriv->IDs + at + 1, windowPriv->IDs + windowPriv->nBufferIDs, windowPriv->IDs + at);
  windowPriv->IDs[--windowPriv->nBufferIDs] = 0;
  if (windowPriv->maxAvailableIDs > 2 && windowPriv->nBufferIDs == 2) {
    std::copy(windowPriv->IDs, windowPriv->IDs + 2, windowPriv->initIDs);
    Xfree(windowPriv->IDs);
    windowPriv->IDs = windowPriv->initIDs;
    windowPriv->maxAvailableIDs = 2;
  }
  ScreenPriv(windowPriv->window->drawable.pScreen)->WinPrivDelete(windowPriv, id);
  if (windowPriv->nBufferIDs == 0) FreeWindowPriv(windowPriv);
  return Success;
}

// The drawable side of a name: the pixmap is the window record's.
int DbeDrawableDelete(void*, XID) { return Success; }

// Frees every name of the window; the last frees its record.
void FreeWindowNames(WindowPtr window) {
  while (DbeWindowPrivRec* windowPriv = WindowPriv(window)) FreeResource(windowPriv->IDs[0], RT_NONE);
}

bool DbeDestroyWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  FreeWindowNames(window);
  Unwrapped below(ScreenPriv(screen)->DestroyWindow);
  return screen->DestroyWindow(window);
}

// ---- Requests -------------------------------------------------------------------

int BadBuffer(ClientPtr client, XID id) {
  client->errorValue = id;
  return dbeErrorBase + DbeBadBuffer;
}

int ProcDbeGetVersion(ClientPtr client) {
  if (!RequestExact<xDbeGetVersionReq>(client)) return BadLength;
  xDbeGetVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = DbeMajorVersion;
  reply.minorVersion = DbeMinorVersion;
  return SendReply(client, reply);
}

// Whether the window's visual is among those the screen double-buffers:
// Success, BadMatch or BadAlloc.
int CheckVisual(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  DbeScreenPrivRec* screenPriv = ScreenPriv(screen);
  if (!screenPriv->GetVisualInfo) return BadMatch;  // the screen does not double-buffer
  DbeScreenVisualInfo info{};
  if (!screenPriv->GetVisualInfo(screen, &info)) return BadAlloc;
  const VisualID visual = wVisual(window);
  const bool found = std::any_of(info.visinfo, info.visinfo + info.count,
                                 [visual](const DbeVisualInfo& v) { return v.visual == visual; });
  Xfree(info.visinfo);
  return found ? Success : BadMatch;
}

int ProcDbeAllocateBackBufferName(ClientPtr client) {
  auto* stuff = RequestExact<xDbeAllocateBackBufferNameReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  if (window->drawable.c_class != InputOutput) return BadMatch;
  if (stuff->swapAction > XdbeCopied) {
    client->errorValue = stuff->swapAction;
    return BadValue;
  }
  const XID buffer = stuff->buffer;
  if (!LegalNewID(buffer, client)) {
    client->errorValue = buffer;
    return BadIDChoice;
  }
  if (int status = CheckVisual(window); status != Success) return status;

  DbeWindowPrivRec* windowPriv = WindowPriv(window);
  const bool fresh = !windowPriv;
  if (fresh && !(windowPriv = NewWindowPriv(window))) return BadAlloc;
  // The name joins the list only once its resource is in: a failed addition
  // runs the delete procedure, which must not find it.
  if (!MakeRoomForID(windowPriv) || !AddResource(buffer, dbeWindowPrivResType, windowPriv)) {
    if (fresh) FreeWindowPriv(windowPriv);
    return BadAlloc;
  }
  windowPriv->IDs[windowPriv->nBufferIDs] = buffer;
  DbeScreenPrivRec* screenPriv = ScreenPriv(window->drawable.pScreen);
  const int status = screenPriv->AllocBackBufferName(window, buffer, stuff->swapAction);
  if (status != Success) {
    // No trace of the name: off the list, out of the database without its
    // delete procedure, and a record left without names is freed.
    windowPriv->IDs[windowPriv->nBufferIDs] = 0;
    FreeResourceByType(buffer, dbeWindowPrivResType, true);
    if (windowPriv->nBufferIDs == 0) FreeWindowPriv(windowPriv);
    return status;
  }
  windowPriv->nBufferIDs++;
  windowPriv->swapAction = stuff->swapAction;
  return Success;
}

int ProcDbeDeallocateBackBufferName(ClientPtr client) {
  auto* stuff = RequestExact<xDbeBufferReq>(client);
  if (!stuff) return BadLength;
  auto* windowPriv = static_cast<DbeWindowPrivRec*>(
      SecurityLookupIDByType(client, stuff->buffer, dbeWindowPrivResType, SecurityDestroyAccess));
  if (!windowPriv || !SecurityLookupIDByType(client, stuff->buffer, dbeDrawableResType, SecurityDestroyAccess) ||
      FindID(windowPriv, stuff->buffer) < 0)
    return BadBuffer(client, stuff->buffer);
  FreeResource(stuff->buffer, RT_NONE);
  return Success;
}

// Each entry's index in the request, sorted by window ID, so that the
// entries naming one window lie side by side.
struct SwapOrder {
  XID window;
  uint32_t index;
};

int ProcDbeSwapBuffers(ClientPtr client) {
  auto* stuff = RequestAtLeast<xDbeListReq>(client);
  if (!stuff || !RequestWithBytes<xDbeListReq>(client, uint64_t{stuff->n} * sizeof(xDbeSwapInfo))) return BadLength;
  const uint32_t n = stuff->n;
  if (n == 0) return Success;
  const auto* infos = reinterpret_cast<const xDbeSwapInfo*>(RequestTail(stuff));
  auto* list = static_cast<DbeSwapInfoRec*>(Xalloc(static_cast<long>(n) * long{sizeof(DbeSwapInfoRec)}));
  auto* order = static_cast<SwapOrder*>(Xalloc(static_cast<long>(n) * long{sizeof(SwapOrder)}));
  auto* repeated = static_cast<bool*>(Xcalloc(n));
  int status = list && order && repeated ? Success : BadAlloc;
  if (status == Success) {
    // An entry whose window a later entry names again is refused; found by
    // sorting rather than by comparing every pair.
    for (uint32_t i = 0; i < n; i++) order[i] = SwapOrder{infos[i].window, i};
    std::sort(order, order + n,
              [](const SwapOrder& a, const SwapOrder& b) { return a.window != b.window ? a.window < b.window
                                                                                         : a.index < b.index; });
    for (uint32_t i = 0; i + 1 < n; i++)
      if (order[i].window == order[i + 1].window) repeated[order[i].index] = true;
  }
  for (uint32_t i = 0; status == Success && i < n; i++) {
    WindowPtr window = SecurityLookupWindow(infos[i].window, client, SecurityWriteAccess);
    if (!window)
      status = BadWindow;
    else if (!WindowPriv(window) || repeated[i])
      status = BadMatch;
    else if (infos[i].swapAction > XdbeCopied) {
      client->errorValue = infos[i].swapAction;
      status = BadValue;
    } else
      list[i] = DbeSwapInfoRec{window, infos[i].swapAction};
  }
  // Each call swaps one or more entries and takes them off the list.
  int count = static_cast<int>(n);
  while (status == Success && count > 0) {
    ScreenPtr screen = list[0].window->drawable.pScreen;
    status = ScreenPriv(screen)->SwapBuffers(client, &count, list);
  }
  Xfree(list);
  Xfree(order);
  Xfree(repeated);
  return status;
}

int ProcDbeBeginIdiom(ClientPtr client) {
  if (!RequestExact<xDbeIdiomReq>(client)) return BadLength;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    DbeScreenPrivRec* screenPriv = ScreenPriv(screenInfo.screens[i]);
    if (screenPriv && screenPriv->BeginIdiom) screenPriv->BeginIdiom(client);
  }
  return Success;
}

int ProcDbeEndIdiom(ClientPtr) { return Success; }

// Swaps the screen entries after a GetVisualInfo reply's header: each count
// (read before it is swapped) and its visuals' IDs.
void SwapVisualInfoLists(uint8_t* reply, size_t size) {
  uint32_t screens;
  std::memcpy(&screens, reply + offsetof(xDbeGetVisualInfoReply, m), 4);
  size_t at = sizeof(xDbeGetVisualInfoReply);
  static constexpr SwapLayout visInfoSwap = RecordLayout<xDbeVisInfo>("l 4b");
  for (uint32_t s = 0; s < screens && at + 4 <= size; s++) {
    uint32_t count;
    std::memcpy(&count, reply + at, 4);
    SwapField32(reply + at);
    at += 4;
    const size_t fit = std::min<size_t>(count, (size - at) / sizeof(xDbeVisInfo));
    SwapItemsInPlace(reply + at, fit, visInfoSwap);
    at += fit * sizeof(xDbeVisInfo);
  }
}

int ProcDbeGetVisualInfo(ClientPtr client) {
  auto* stuff = RequestAtLeast<xDbeListReq>(client);
  if (!stuff || !RequestWithBytes<xDbeListReq>(client, uint64_t{stuff->n} * 4)) return BadLength;
  const auto* ids = reinterpret_cast<const uint32_t*>(RequestTail(stuff));
  const uint32_t entries = stuff->n ? stuff->n : static_cast<uint32_t>(screenInfo.numScreens);
  for (uint32_t i = 0; i < stuff->n; i++) {
    if (!SecurityLookupDrawable(ids[i], client, SecurityReadAccess)) {
      client->errorValue = ids[i];
      return BadDrawable;
    }
  }
  auto screenOf = [&](uint32_t i) {
    return stuff->n ? SecurityLookupDrawable(ids[i], client, SecurityReadAccess)->pScreen : screenInfo.screens[i];
  };

  // Each screen is asked once, however many drawables name it. A screen
  // that does not double-buffer lists no visuals.
  DbeScreenVisualInfo perScreen[MAXSCREENS] = {};
  bool asked[MAXSCREENS] = {};
  int status = Success;
  int64_t size = sizeof(xDbeGetVisualInfoReply);
  for (uint32_t i = 0; i < entries && status == Success; i++) {
    ScreenPtr screen = screenOf(i);
    const int s = screen->myNum;
    if (!asked[s]) {
      asked[s] = true;
      DbeScreenPrivRec* screenPriv = ScreenPriv(screen);
      if (screenPriv->GetVisualInfo && !screenPriv->GetVisualInfo(screen, &perScreen[s])) status = BadAlloc;
    }
    size += 4 + int64_t{perScreen[s].count} * int64_t{sizeof(xDbeVisInfo)};
  }
  if (status == Success && size > MAXREPLYBYTES) status = BadAlloc;
  auto* reply = status == Success ? static_cast<uint8_t*>(Xcalloc(static_cast<long>(size))) : nullptr;
  if (status == Success && !reply) status = BadAlloc;
  if (status == Success) {
    auto* head = reinterpret_cast<xDbeGetVisualInfoReply*>(reply);
    head->type = X_Reply;
    head->sequenceNumber = static_cast<uint16_t>(client->sequence);
    head->length = static_cast<uint32_t>((size - 32) / 4);
    head->m = entries;
    uint8_t* at = reply + sizeof(xDbeGetVisualInfoReply);
    for (uint32_t i = 0; i < entries; i++) {
      const DbeScreenVisualInfo& info = perScreen[screenOf(i)->myNum];
      const uint32_t count = static_cast<uint32_t>(info.count);
      std::memcpy(at, &count, 4);
      at += 4;
      for (int v = 0; v < info.count; v++, at += sizeof(xDbeVisInfo)) {
        const xDbeVisInfo out{info.visinfo[v].visual, static_cast<uint8_t>(info.visinfo[v].depth),
                              static_cast<uint8_t>(info.visinfo[v].perfLevel), 0};
        std::memcpy(at, &out, sizeof(out));
      }
    }
    WriteReplyToClient(client, static_cast<int>(size), reply);
    status = client->closeException;
  }
  Xfree(reply);
  for (DbeScreenVisualInfo& info : perScreen) Xfree(info.visinfo);
  return status;
}

int ProcDbeGetBackBufferAttributes(ClientPtr client) {
  auto* stuff = RequestExact<xDbeBufferReq>(client);
  if (!stuff) return BadLength;
  auto* windowPriv = static_cast<DbeWindowPrivRec*>(
      SecurityLookupIDByType(client, stuff->buffer, dbeWindowPrivResType, SecurityReadAccess));
  xDbeGetBackBufferAttributesReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.attributes = windowPriv ? windowPriv->window->drawable.id : XID{None};
  return SendReply(client, reply);
}

constexpr RequestRow dbeRequests[] = {
    {X_DbeGetVersion, ProcDbeGetVersion, ExactRequest<xDbeGetVersionReq>("4b"),
     ReplyLayout<xDbeGetVersionReply>("24b")},
    {X_DbeAllocateBackBufferName, ProcDbeAllocateBackBufferName,
     ExactRequest<xDbeAllocateBackBufferNameReq>("2l 4b"), NoReply},
    {X_DbeDeallocateBackBufferName, ProcDbeDeallocateBackBufferName, ExactRequest<xDbeBufferReq>("l"), NoReply},
    {X_DbeSwapBuffers, ProcDbeSwapBuffers, ItemsRequest<xDbeListReq, xDbeSwapInfo>("l", "l 4b"), NoReply},
    {X_DbeBeginIdiom, ProcDbeBeginIdiom, ExactRequest<xDbeIdiomReq>(""), NoReply},
    {X_DbeEndIdiom, ProcDbeEndIdiom, LengthOnlyRequest<xDbeIdiomReq>(), NoReply},
    {X_DbeGetVisualInfo, ProcDbeGetVisualInfo, VariableRequest<xDbeListReq>("l", ListRule::Card32),
     ReplyLayout<xDbeGetVisualInfoReply>("l 20b", SwapVisualInfoLists)},
    {X_DbeGetBackBufferAttributes, ProcDbeGetBackBufferAttributes, ExactRequest<xDbeBufferReq>("l"),
     ReplyLayout<xDbeGetBackBufferAttributesReply>("l 20b")},
};

// ---- Start and close-down ------------------------------------------------------

// Gives every screen's procedures back and frees the screen records.
void FreeScreenPrivs() {
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    DbeScreenPrivRec* screenPriv = ScreenPriv(screen);
    if (!screenPriv) continue;
    UnwrapSlot(screen->wraps, screenPriv->DestroyWindow);
    if (screenPriv->ResetProc) screenPriv->ResetProc(screen);
    Xfree(screenPriv->winPrivPrivSizes);
    Xfree(screenPriv);
    dbeScreenKey.Set(screen, nullptr);
  }
}

// Every name is a client's, freed with the clients before this runs.
void DbeResetProc(ExtensionRecord*) {
  FreeScreenPrivs();
  firstRegistrationPass = true;
}

}  // namespace

void DbeRegisterFunction(ScreenPtr screen, DbeInitFunctProc init) {
  if (firstRegistrationPass) {
    std::fill(std::begin(DbeInitFunct), std::end(DbeInitFunct), nullptr);
    firstRegistrationPass = false;
  }
  if (screen->myNum < kMaxInitFuncts) DbeInitFunct[screen->myNum] = init;
}

void DbeValidateBuffer(WindowPtr window, XID drawable, bool destination) {
  DbeScreenPrivRec* screenPriv = ScreenPriv(window->drawable.pScreen);
  if (screenPriv && screenPriv->ValidateBuffer) screenPriv->ValidateBuffer(window, drawable, destination);
}

void DbeExtensionInit() {
  // Buffers are per screen; one logical screen over several has none.
  if (!noPanoramiXExtension) return;
  dbeScreenKey.index = AllocateScreenPrivateIndex();
  dbeWindowPrivIndex = AllocateWindowPrivateIndex();
  if (dbeScreenKey.index < 0 || dbeWindowPrivIndex < 0) return;
  winPrivPrivCount = 0;
  const RESTYPE drawableType = CreateNewResourceType(DbeDrawableDelete);
  dbeWindowPrivResType = CreateNewResourceType(DbeWindowPrivDelete);
  if (!drawableType || !dbeWindowPrivResType) return;
  dbeDrawableResType = drawableType | RC_CACHED | RC_DRAWABLE;

  int stubbed = 0;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    auto* screenPriv = AllocateWindowPrivate(screen, dbeWindowPrivIndex, 0)
                           ? static_cast<DbeScreenPrivRec*>(Xcalloc(sizeof(DbeScreenPrivRec)))
                           : nullptr;
    if (!screenPriv) {
      FreeScreenPrivs();
      return;
    }
    dbeScreenKey.Set(screen, screenPriv);
    screenPriv->totalWinPrivSize = sizeof(DbeWindowPrivRec);
    screenPriv->dbeDrawableResType = dbeDrawableResType;
    screenPriv->dbeWindowPrivResType = dbeWindowPrivResType;
    screenPriv->dbeScreenPrivIndex = dbeScreenKey.index;
    screenPriv->dbeWindowPrivIndex = dbeWindowPrivIndex;
    screenPriv->SetupBackgroundPainter = DbeSetupBackgroundPainter;
    screenPriv->AllocWinPriv = DbeAllocWinPriv;
    screenPriv->AllocWinPrivPrivIndex = DbeAllocWinPrivPrivIndex;
    screenPriv->AllocWinPrivPriv = DbeAllocWinPrivPriv;
    DbeInitFunctProc init = i < kMaxInitFuncts && DbeInitFunct[i] ? DbeInitFunct[i] : miDbeInit;
    if (init(screen, screenPriv)) {
      // The implementation may have put a record of its own in the slot.
      screenPriv = ScreenPriv(screen);
      WrapSlot(screen->wraps, screen->DestroyWindow, screenPriv->DestroyWindow, DbeDestroyWindow);
    } else {
      // A stubbed screen: its windows cannot be double-buffered.
      screenPriv->SetupBackgroundPainter = nullptr;
      screenPriv->AllocWinPriv = nullptr;
      screenPriv->AllocWinPrivPrivIndex = nullptr;
      screenPriv->AllocWinPrivPriv = nullptr;
      screenPriv->GetVisualInfo = nullptr;
      screenPriv->AllocBackBufferName = nullptr;
      screenPriv->SwapBuffers = nullptr;
      screenPriv->BeginIdiom = nullptr;
      screenPriv->EndIdiom = nullptr;
      screenPriv->WinPrivDelete = nullptr;
      screenPriv->ResetProc = nullptr;
      screenPriv->ValidateBuffer = nullptr;
      stubbed++;
    }
  }
  // Registered unless every screen failed (with no screen at all, as in a
  // test of the registry, there is none to fail).
  if (stubbed > 0 && stubbed == screenInfo.numScreens) {
    FreeScreenPrivs();
    return;
  }
  ExtensionRecord* extension = AddExtension(DbeExtensionName, 0, DbeNumberErrors, dbeRequests, DbeResetProc);
  if (!extension) {
    FreeScreenPrivs();
    return;
  }
  dbeErrorBase = extension->errorBase;
}
