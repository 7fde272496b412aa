// XINERAMA: one logical screen over several. Registration and the switch,
// the screens' geometry in the combined space, the visuals all screens
// share, the one-root set-up block, the logical records of the roots, the
// GC wrapper that moves origins on the roots, and the queries.
#include "extensions/protocol/panoramix.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/main.h"
#include "dix/hooks.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "extensions/render/panoramixrender.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/panoramixproto.h"
#include "proto/xproto.h"
#include "windows/input/sprite.h"
#include "windows/saver/screensaver.h"
#include "windows/tree/window.h"

int PanoramiXNumScreens = 0;
PanoramiXData* panoramiXdataPtr = nullptr;
int PanoramiXPixWidth = 0, PanoramiXPixHeight = 0;
Region XineramaScreenRegions[MAXSCREENS];
Region PanoramiXScreenRegion;
VisualID* PanoramiXVisualTable = nullptr;
int PanoramiXNumDepths = 0;
DepthRecord* PanoramiXDepths = nullptr;
int PanoramiXNumVisuals = 0;
VisualRecord* PanoramiXVisuals = nullptr;
RESTYPE XRC_DRAWABLE = 0;
RESTYPE XRT_WINDOW = 0;
RESTYPE XRT_PIXMAP = 0;
RESTYPE XRT_GC = 0;
RESTYPE XRT_COLORMAP = 0;
ProcFunc SavedProcVector[256];
int PanoramiXGCIndex = -1;
int PanoramiXScreenIndex = -1;

namespace {

constexpr unsigned long kPatOrgX = 0x1000, kPatOrgY = 0x2000, kClipOrgX = 0x20000, kClipOrgY = 0x40000;

unsigned long panoramiXGeneration = 0;
ExtensionRecord* panoramiXExtension = nullptr;

struct XineramaCallbackEntry {
  XineramaConnectionCallback proc;
  XineramaCallbackEntry* next;
};
XineramaCallbackEntry* ConnectionCallbackList = nullptr;

XineramaScreenPrivate* ScreenPrivate(ScreenPtr screen) {
  return static_cast<XineramaScreenPrivate*>(screen->devPrivates[PanoramiXScreenIndex].ptr);
}
XineramaGCPrivate* GCPrivate(GCPtr gc) { return static_cast<XineramaGCPrivate*>(gc->devPrivates[PanoramiXGCIndex].ptr); }

// ---- GC wrapper -------------------------------------------------------------------------
// Each procedure calls the one below with the wrapper lifted; whatever the
// slot then holds is what lies below from then on.

void KeepOrigins(GCPtr gc, XineramaGCPrivate* priv, unsigned long mask) {
  if (mask & kPatOrgX) priv->patOrgX = static_cast<int16_t>(gc->patOrg.x);
  if (mask & kPatOrgY) priv->patOrgY = static_cast<int16_t>(gc->patOrg.y);
  if (mask & kClipOrgX) priv->clipOrgX = static_cast<int16_t>(gc->clipOrg.x);
  if (mask & kClipOrgY) priv->clipOrgY = static_cast<int16_t>(gc->clipOrg.y);
}

void XineramaValidateGC(GCPtr gc, unsigned long changes, DrawablePtr drawable) {
  XineramaGCPrivate* priv = GCPrivate(gc);
  const bool onRoot = drawable->type == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(drawable)->parent;
  const int screen = gc->pScreen->myNum;
  const int x = panoramiXdataPtr ? panoramiXdataPtr[screen].x : 0;
  const int y = panoramiXdataPtr ? panoramiXdataPtr[screen].y : 0;
  changes |= XineramaShiftOrigins(gc, priv, onRoot, x, y);
  Unwrapped funcs(priv->funcs);
  gc->funcs->ValidateGC(gc, changes, drawable);
}

void XineramaChangeGC(GCPtr gc, unsigned long mask) {
  XineramaGCPrivate* priv = GCPrivate(gc);
  {
    Unwrapped funcs(priv->funcs);
    gc->funcs->ChangeGC(gc, mask);
  }
  KeepOrigins(gc, priv, mask);
}

void XineramaCopyGC(GCPtr source, unsigned long mask, GCPtr destination) {
  XineramaGCPrivate* priv = GCPrivate(destination);
  {
    Unwrapped funcs(priv->funcs);
    destination->funcs->CopyGC(source, mask, destination);
  }
  // Every GC made while XINERAMA runs has the wrapper's private.
  if (const XineramaGCPrivate* from = GCPrivate(source)) {
    if (mask & kPatOrgX) priv->patOrgX = from->patOrgX;
    if (mask & kPatOrgY) priv->patOrgY = from->patOrgY;
    if (mask & kClipOrgX) priv->clipOrgX = from->clipOrgX;
    if (mask & kClipOrgY) priv->clipOrgY = from->clipOrgY;
  }
}

void XineramaDestroyGC(GCPtr gc) {
  XineramaGCPrivate* priv = GCPrivate(gc);
  {
    Unwrapped funcs(priv->funcs);
    gc->funcs->DestroyGC(gc);
  }
  UnwrapSlot(gc->wraps, priv->funcs);
}

void XineramaChangeClip(GCPtr gc, int kind, void* value, int count) {
  Unwrapped funcs(GCPrivate(gc)->funcs);
  gc->funcs->ChangeClip(gc, kind, value, count);
}

void XineramaDestroyClip(GCPtr gc) {
  Unwrapped funcs(GCPrivate(gc)->funcs);
  gc->funcs->DestroyClip(gc);
}

void XineramaCopyClip(GCPtr destination, GCPtr source) {
  Unwrapped funcs(GCPrivate(destination)->funcs);
  destination->funcs->CopyClip(destination, source);
}

bool XineramaCreateGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  bool ok;
  {
    Unwrapped below(ScreenPrivate(screen)->CreateGC);
    ok = screen->CreateGC(gc);
  }
  if (!ok) return false;
  XineramaGCPrivate* priv = GCPrivate(gc);
  WrapSlot(gc->wraps, gc->funcs, priv->funcs, &XineramaGCFuncs);
  KeepOrigins(gc, priv, kPatOrgX | kPatOrgY | kClipOrgX | kClipOrgY);
  return true;
}

bool XineramaCloseScreen(int index, ScreenPtr screen) {
  XineramaScreenPrivate* priv = ScreenPrivate(screen);
  UnwrapSlot(screen->wraps, priv->CloseScreen);
  UnwrapSlot(screen->wraps, priv->CreateGC);
  miRegionUninit(&XineramaScreenRegions[index]);
  miRegionInit(&XineramaScreenRegions[index], nullptr, 0);
  if (index == 0) {
    miRegionUninit(&PanoramiXScreenRegion);
    miRegionInit(&PanoramiXScreenRegion, nullptr, 0);
  }
  delete priv;
  screen->devPrivates[PanoramiXScreenIndex].ptr = nullptr;
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

// ---- Queries ----------------------------------------------------------------------------

int AnswerForWindow(ClientPtr client, uint8_t value) {
  auto* stuff = RequestExact<xPanoramiXWindowReq>(client);
  if (!stuff) return BadLength;
  if (!LookupWindow(stuff->window, client)) {
    client->errorValue = stuff->window;
    return BadWindow;
  }
  auto reply = ReplyTo<xPanoramiXByteReply>(client);
  reply.value = value;
  return SendReply(client, reply);
}

constexpr RequestRow panoramiXRequests[] = {
    {X_PanoramiXQueryVersion, ProcPanoramiXQueryVersion, ExactRequest<xPanoramiXQueryVersionReq>("2b s"),
     ReplyLayout<xPanoramiXQueryVersionReply>("2s 20b")},
    {X_PanoramiXGetState, ProcPanoramiXGetState, ExactRequest<xPanoramiXWindowReq>("l"),
     ReplyLayout<xPanoramiXByteReply>("24b")},
    {X_PanoramiXGetScreenCount, ProcPanoramiXGetScreenCount, ExactRequest<xPanoramiXWindowReq>("l"),
     ReplyLayout<xPanoramiXByteReply>("24b")},
    {X_PanoramiXGetScreenSize, ProcPanoramiXGetScreenSize, ExactRequest<xPanoramiXGetScreenSizeReq>("2l"),
     ReplyLayout<xPanoramiXGetScreenSizeReply>("2l 16b")},
    {X_XineramaIsActive, ProcXineramaIsActive, ExactRequest<xXineramaPlainReq>(""),
     ReplyLayout<xXineramaNumberReply>("l 20b")},
    {X_XineramaQueryScreens, ProcXineramaQueryScreens, ExactRequest<xXineramaPlainReq>(""),
     ReplyLayout<xXineramaNumberReply>("l 20b")},
};

// The core requests' replacements on the combined screen, over the entries
// of SavedProcVector.
void PanoramiXInstallCoreReplacements() {
  PanoramiXInstallWindowReplacements();
  PanoramiXInstallDrawingReplacements();
}

void PanoramiXResetProc(ExtensionRecord*) {
  PanoramiXRenderReset();
  screenInfo.numScreens = PanoramiXNumScreens;
  for (int i = 0; i < 256; i++) ProcVector[i] = SavedProcVector[i];
  Xfree(panoramiXdataPtr);
  panoramiXdataPtr = nullptr;
  panoramiXExtension = nullptr;
}

PanoramiXResource* NewRecord(RESTYPE type, const XID* ids) {
  auto* record = static_cast<PanoramiXResource*>(Xcalloc(sizeof(PanoramiXResource)));
  if (!record) FatalError("PanoramiX: out of memory for the server's logical resources\n");
  record->type = type;
  for (int s = 0; s < PanoramiXNumScreens; s++) record->info[s] = ids[s];
  return record;
}

struct FindClosure {
  XID id;
  int screen;  // -1: any screen
};

bool MatchesOnScreen(void* value, XID, void* closure) {
  const auto* record = static_cast<const PanoramiXResource*>(value);
  const auto* find = static_cast<const FindClosure*>(closure);
  if (find->screen >= 0) return record->info[find->screen] == find->id;
  for (int s = 0; s < PanoramiXNumScreens; s++)
    if (record->info[s] == find->id) return true;
  return false;
}

ClientPtr OwnerOf(XID id) {
  const int index = static_cast<int>(CLIENT_ID(id));
  return index >= 0 && index < MAXCLIENTS ? clients[index] : nullptr;
}

}  // namespace

GCFuncs XineramaGCFuncs = {
    XineramaValidateGC, XineramaChangeGC,  XineramaCopyGC,  XineramaDestroyGC,
    XineramaChangeClip, XineramaDestroyClip, XineramaCopyClip,
};

unsigned long XineramaShiftOrigins(GCPtr gc, const XineramaGCPrivate* priv, bool onRoot, int originX, int originY) {
  const int dx = onRoot ? originX : 0, dy = onRoot ? originY : 0;
  unsigned long changes = 0;
  auto set = [&](auto& field, int value, unsigned long bit) {
    if (field != value) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(value);
      changes |= bit;
    }
  };
  set(gc->clipOrg.x, priv->clipOrgX - dx, kClipOrgX);
  set(gc->clipOrg.y, priv->clipOrgY - dy, kClipOrgY);
  set(gc->patOrg.x, priv->patOrgX - dx, kPatOrgX);
  set(gc->patOrg.y, priv->patOrgY - dy, kPatOrgY);
  return changes;
}

int XineramaDeleteResource(void* value, XID) {
  Xfree(value);
  return 1;
}

void PanoramiXCombinedSize(const PanoramiXData* data, int count, int* width, int* height) {
  int w = 0, h = 0;
  for (int i = 0; i < count; i++) {
    if (data[i].x + data[i].width > w) w = data[i].x + data[i].width;
    if (data[i].y + data[i].height > h) h = data[i].y + data[i].height;
  }
  *width = w;
  *height = h;
}

void XineramaInitData() {
  miRegionUninit(&PanoramiXScreenRegion);
  miRegionInit(&PanoramiXScreenRegion, nullptr, 0);
  for (int i = 0; i < PanoramiXNumScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    PanoramiXData& data = panoramiXdataPtr[i];
    data = {dixScreenOrigins[i].x, dixScreenOrigins[i].y, screen->width, screen->height};
    const Box box{Clamp16(data.x), Clamp16(data.y), Clamp16(data.x + data.width), Clamp16(data.y + data.height)};
    miRegionUninit(&XineramaScreenRegions[i]);
    miRegionInit(&XineramaScreenRegions[i], &box, 1);
    miUnion(&PanoramiXScreenRegion, &PanoramiXScreenRegion, &XineramaScreenRegions[i]);
  }
  PanoramiXCombinedSize(panoramiXdataPtr, PanoramiXNumScreens, &PanoramiXPixWidth, &PanoramiXPixHeight);
}

void XineramaReinitData(ScreenPtr) {
  if (!panoramiXdataPtr) return;
  XineramaInitData();
}

bool XineramaVisualsMatch(const VisualRecord& a, const VisualRecord& b) {
  return a.c_class == b.c_class && a.ColormapEntries == b.ColormapEntries && a.nplanes == b.nplanes &&
         a.redMask == b.redMask && a.greenMask == b.greenMask && a.blueMask == b.blueMask &&
         a.offsetRed == b.offsetRed && a.offsetGreen == b.offsetGreen && a.offsetBlue == b.offsetBlue;
}

void XineramaFreeConsolidation() {
  for (int d = 0; d < PanoramiXNumDepths; d++) Xfree(PanoramiXDepths[d].vids);
  Xfree(PanoramiXDepths);
  Xfree(PanoramiXVisuals);
  PanoramiXDepths = nullptr;
  PanoramiXVisuals = nullptr;
  PanoramiXNumDepths = 0;
  PanoramiXNumVisuals = 0;
}

bool XineramaConsolidateScreens(ScreenRecord* const* screens, int count) {
  XineramaFreeConsolidation();
  if (!PanoramiXVisualTable) {
    PanoramiXVisualTable =
        static_cast<VisualID*>(Xcalloc(static_cast<long>(PanoramiXVisualCount) * MAXSCREENS * sizeof(VisualID)));
    if (!PanoramiXVisualTable) return false;
  }
  const ScreenRecord* first = screens[0];
  PanoramiXDepths = static_cast<DepthRecord*>(Xcalloc(static_cast<long>(first->numDepths + 1) * sizeof(DepthRecord)));
  PanoramiXVisuals =
      static_cast<VisualRecord*>(Xcalloc(static_cast<long>(first->numVisuals + 1) * sizeof(VisualRecord)));
  if (!PanoramiXDepths || !PanoramiXVisuals) return false;

  for (int d = 0; d < first->numDepths; d++) {
    const DepthRecord& depth = first->allowedDepths[d];
    bool everywhere = true;
    for (int s = 1; s < count && everywhere; s++) {
      bool found = false;
      for (int e = 0; e < screens[s]->numDepths && !found; e++) found = screens[s]->allowedDepths[e].depth == depth.depth;
      everywhere = found;
    }
    if (!everywhere) continue;
    DepthRecord& kept = PanoramiXDepths[PanoramiXNumDepths];
    kept.depth = depth.depth;
    kept.numVids = 0;
    kept.vids = static_cast<VisualID*>(Xalloc(static_cast<long>(depth.numVids + 1) * sizeof(VisualID)));
    if (!kept.vids) return false;
    PanoramiXNumDepths++;
  }

  for (int v = 0; v < first->numVisuals; v++) {
    const VisualRecord& visual = first->visuals[v];
    // The table has room for the IDs of the first screen's own visuals only.
    if (visual.vid >= static_cast<VisualID>(PanoramiXVisualCount)) continue;
    VisualID* row = PanoramiXVisualTable + visual.vid * MAXSCREENS;
    row[0] = visual.vid;
    bool everywhere = true;
    for (int s = 1; s < count; s++) {
      const VisualRecord* match = nullptr;
      for (int w = 0; w < screens[s]->numVisuals && !match; w++)
        if (XineramaVisualsMatch(visual, screens[s]->visuals[w])) match = &screens[s]->visuals[w];
      if (!match) {
        everywhere = false;
        break;
      }
      row[s] = match->vid;
    }
    if (!everywhere) {
      row[0] = 0;
      continue;
    }
    for (int d = 0; d < PanoramiXNumDepths; d++) {
      DepthRecord& depth = PanoramiXDepths[d];
      if (depth.depth != visual.nplanes) continue;
      // A depth holds no more visuals than the first screen's has room for.
      int room = 0;
      for (int e = 0; e < first->numDepths; e++)
        if (first->allowedDepths[e].depth == depth.depth) room = first->allowedDepths[e].numVids;
      if (depth.numVids < room) depth.vids[depth.numVids++] = visual.vid;
      break;
    }
    PanoramiXVisuals[PanoramiXNumVisuals++] = visual;
  }
  return true;
}

void PanoramiXConsolidate() {
  if (!XineramaConsolidateScreens(screenInfo.screens, PanoramiXNumScreens))
    FatalError("PanoramiX: out of memory while matching the screens' visuals\n");
  XID roots[MAXSCREENS]{}, savers[MAXSCREENS]{}, colormaps[MAXSCREENS]{};
  for (int s = 0; s < PanoramiXNumScreens; s++) {
    roots[s] = WindowTable[s]->drawable.id;
    savers[s] = savedScreenInfo[s].wid;
    colormaps[s] = screenInfo.screens[s]->defColormap;
  }
  for (const XID* ids : {roots, savers}) {
    PanoramiXResource* window = NewRecord(XRT_WINDOW, ids);
    window->u.win.c_class = InputOutput;
    window->u.win.root = 1;
    if (!AddResource(window->info[0], XRT_WINDOW, window))
      FatalError("PanoramiX: out of memory for the server's logical resources\n");
  }
  PanoramiXResource* colormap = NewRecord(XRT_COLORMAP, colormaps);
  if (!AddResource(colormap->info[0], XRT_COLORMAP, colormap))
    FatalError("PanoramiX: out of memory for the server's logical resources\n");
}

bool PanoramiXCreateConnectionBlock() {
  if (PanoramiXNumDepths == 0) {
    ErrorF("PanoramiX error: Incompatible screens. No common visuals\n");
    return false;
  }
  for (int s = 1; s < screenInfo.numScreens; s++) {
    if (screenInfo.screens[s]->rootDepth != screenInfo.screens[0]->rootDepth) {
      ErrorF("PanoramiX error: Incompatible screens. Root window depths differ\n");
      return false;
    }
  }
  bool backingDiffers = false, saveUnderDiffers = false;
  for (int s = 1; s < screenInfo.numScreens; s++) {
    backingDiffers |= screenInfo.screens[s]->backingStoreSupport != screenInfo.screens[0]->backingStoreSupport;
    saveUnderDiffers |= screenInfo.screens[s]->saveUnderSupport != screenInfo.screens[0]->saveUnderSupport;
  }
  for (int s = 0; s < screenInfo.numScreens; s++) {
    if (backingDiffers) screenInfo.screens[s]->backingStoreSupport = 0;
    if (saveUnderDiffers) screenInfo.screens[s]->saveUnderSupport = 0;
  }

  const int numScreens = screenInfo.numScreens;
  screenInfo.numScreens = 1;
  const bool built = CreateConnectionBlock();
  screenInfo.numScreens = numScreens;
  if (!built) return false;

  // Screen 0's description is the last part of the block: its depths are
  // rewritten with the shared ones.
  size_t size = static_cast<size_t>(connBlockScreenStart) + sizeof(xWindowRoot);
  for (int d = 0; d < PanoramiXNumDepths; d++)
    size += sizeof(xDepth) + static_cast<size_t>(PanoramiXDepths[d].numVids) * sizeof(xVisualType);
  if (size / 4 > UINT16_MAX) return false;
  auto* block = static_cast<char*>(Xcalloc(static_cast<long>(size)));
  if (!block) return false;
  std::memcpy(block, ConnectionInfo, static_cast<size_t>(connBlockScreenStart) + sizeof(xWindowRoot));
  auto* root = reinterpret_cast<xWindowRoot*>(block + connBlockScreenStart);
  root->nDepths = static_cast<uint8_t>(PanoramiXNumDepths);
  char* at = block + connBlockScreenStart + sizeof(xWindowRoot);
  for (int d = 0; d < PanoramiXNumDepths; d++) {
    const DepthRecord& depth = PanoramiXDepths[d];
    auto* out = reinterpret_cast<xDepth*>(at);
    out->depth = depth.depth;
    out->nVisuals = static_cast<uint16_t>(depth.numVids);
    at += sizeof(xDepth);
    for (int v = 0; v < depth.numVids; v++) {
      const VisualRecord* visual = nullptr;
      for (int w = 0; w < PanoramiXNumVisuals && !visual; w++)
        if (PanoramiXVisuals[w].vid == depth.vids[v]) visual = &PanoramiXVisuals[w];
      auto* type = reinterpret_cast<xVisualType*>(at);
      if (visual) {
        type->visualID = visual->vid;
        type->visualClass = static_cast<uint8_t>(visual->c_class);
        type->bitsPerRGB = static_cast<uint8_t>(visual->bitsPerRGBValue);
        type->colormapEntries = static_cast<uint16_t>(visual->ColormapEntries);
        type->redMask = visual->redMask;
        type->greenMask = visual->greenMask;
        type->blueMask = visual->blueMask;
      }
      at += sizeof(xVisualType);
    }
  }
  Xfree(ConnectionInfo);
  ConnectionInfo = block;
  connSetupPrefix.length = static_cast<uint16_t>(size / 4);
  XineramaFreeConsolidation();

  const ScreenRecord* first = screenInfo.screens[0];
  if (first->width > 0 && first->height > 0) {
    root->mmWidth = static_cast<uint16_t>(root->mmWidth * (static_cast<double>(PanoramiXPixWidth) / first->width));
    root->mmHeight =
        static_cast<uint16_t>(root->mmHeight * (static_cast<double>(PanoramiXPixHeight) / first->height));
  }
  root->pixWidth = static_cast<uint16_t>(PanoramiXPixWidth);
  root->pixHeight = static_cast<uint16_t>(PanoramiXPixHeight);

  while (XineramaCallbackEntry* entry = ConnectionCallbackList) {
    ConnectionCallbackList = entry->next;
    entry->proc();
    Xfree(entry);
  }
  return true;
}

bool XineramaRegisterConnectionBlockCallback(XineramaConnectionCallback callback) {
  auto* entry = static_cast<XineramaCallbackEntry*>(Xalloc(sizeof(XineramaCallbackEntry)));
  if (!entry) return false;
  entry->proc = callback;
  entry->next = ConnectionCallbackList;
  ConnectionCallbackList = entry;
  return true;
}

PanoramiXResource* PanoramiXFindLogical(ClientPtr client, XID id, RESTYPE type, bool byClass, Mask access, int error,
                                        int* status) {
  void* value = byClass ? SecurityLookupIDByClass(client, id, type, access)
                        : SecurityLookupIDByType(client, id, type, access);
  if (!value) {
    client->errorValue = id;
    *status = error;
  }
  return static_cast<PanoramiXResource*>(value);
}

PanoramiXResource* PanoramiXNewLogical(ClientPtr client, XID id, RESTYPE type) {
  auto* record = static_cast<PanoramiXResource*>(Xcalloc(sizeof(PanoramiXResource)));
  if (!record) return nullptr;
  record->type = type;
  record->info[0] = id;
  for (int s = 1; s < PanoramiXNumScreens; s++) record->info[s] = FakeClientID(client->index);
  return record;
}

int PanoramiXRegisterLogical(ClientPtr client, PanoramiXResource* record) {
  if (!AddResource(record->info[0], record->type, record)) return BadAlloc;
  return client->closeException;
}

PanoramiXResource* PanoramiXFindIDByScrnum(RESTYPE type, XID id, int screen) {
  if (screen == 0) return static_cast<PanoramiXResource*>(LookupIDByType(id, type));
  if (screen < 0 || screen >= PanoramiXNumScreens) return nullptr;
  ClientPtr owner = OwnerOf(id);
  if (!owner) return nullptr;
  FindClosure find{id, screen};
  return static_cast<PanoramiXResource*>(LookupClientResourceComplex(owner, type, MatchesOnScreen, &find));
}

PanoramiXResource* PanoramiXFindIDOnAnyScreen(RESTYPE type, XID id) {
  ClientPtr owner = OwnerOf(id);
  if (!owner) return nullptr;
  FindClosure find{id, -1};
  return static_cast<PanoramiXResource*>(LookupClientResourceComplex(owner, type, MatchesOnScreen, &find));
}

WindowPtr PanoramiXChangeWindow(int screen, WindowPtr window) {
  if (window->drawable.pScreen->myNum == screen) return window;
  auto* record = static_cast<PanoramiXResource*>(LookupIDByType(window->drawable.id, XRT_WINDOW));
  if (!record) return window;
  return static_cast<WindowPtr>(LookupIDByType(record->info[screen], RT_WINDOW));
}

// The pointer's confinement over all screens: the window's copy on each.
namespace {
bool WindowCopiesForSprite(WindowPtr window, WindowPtr* copies) {
  auto* record = static_cast<PanoramiXResource*>(LookupIDByType(window->drawable.id, XRT_WINDOW));
  if (!record) return false;
  for (int s = 0; s < PanoramiXNumScreens; s++) {
    copies[s] = static_cast<WindowPtr>(LookupIDByType(record->info[s], RT_WINDOW));
    if (!copies[s]) return false;
  }
  return true;
}
}  // namespace

int ProcPanoramiXQueryVersion(ClientPtr client) {
  if (!RequestExact<xPanoramiXQueryVersionReq>(client)) return BadLength;
  auto reply = ReplyTo<xPanoramiXQueryVersionReply>(client);
  reply.majorVersion = PanoramiXMajorVersion;
  reply.minorVersion = PanoramiXMinorVersion;
  return SendReply(client, reply);
}

int ProcPanoramiXGetState(ClientPtr client) { return AnswerForWindow(client, !noPanoramiXExtension); }

int ProcPanoramiXGetScreenCount(ClientPtr client) {
  return AnswerForWindow(client, static_cast<uint8_t>(PanoramiXNumScreens));
}

int ProcPanoramiXGetScreenSize(ClientPtr client) {
  auto* stuff = RequestExact<xPanoramiXGetScreenSizeReq>(client);
  if (!stuff) return BadLength;
  if (!LookupWindow(stuff->window, client)) {
    client->errorValue = stuff->window;
    return BadWindow;
  }
  // No table entry past the screens (none at all while it is off).
  if (!panoramiXdataPtr || stuff->screen >= static_cast<uint32_t>(PanoramiXNumScreens)) {
    client->errorValue = stuff->screen;
    return BadValue;
  }
  auto reply = ReplyTo<xPanoramiXGetScreenSizeReply>(client);
  reply.width = static_cast<uint32_t>(panoramiXdataPtr[stuff->screen].width);
  reply.height = static_cast<uint32_t>(panoramiXdataPtr[stuff->screen].height);
  return SendReply(client, reply);
}

int ProcXineramaIsActive(ClientPtr client) {
  if (!RequestExact<xXineramaPlainReq>(client)) return BadLength;
  auto reply = ReplyTo<xXineramaNumberReply>(client);
  reply.number = !noPanoramiXExtension;
  return SendReply(client, reply);
}

int ProcXineramaQueryScreens(ClientPtr client) {
  if (!RequestExact<xXineramaPlainReq>(client)) return BadLength;
  const int count = noPanoramiXExtension || !panoramiXdataPtr ? 0 : PanoramiXNumScreens;
  xXineramaScreenInfo records[MAXSCREENS]{};
  for (int i = 0; i < count; i++) {
    const PanoramiXData& d = panoramiXdataPtr[i];
    records[i] = {static_cast<int16_t>(d.x), static_cast<int16_t>(d.y), static_cast<uint16_t>(d.width),
                  static_cast<uint16_t>(d.height)};
  }
  auto reply = ReplyTo<xXineramaNumberReply>(client);
  reply.number = static_cast<uint32_t>(count);
  reply.length = static_cast<uint32_t>(count * 2);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (count > 0) {
    // Every field of a record is 16 bits wide.
    client->replySwapProc = CopySwap16Write;
    WriteSwappedDataToClient(client, count * static_cast<int>(sizeof(xXineramaScreenInfo)), records);
  }
  return client->closeException;
}

void PanoramiXExtensionInit() {
  if (noPanoramiXExtension) return;
  PanoramiXNumScreens = screenInfo.numScreens;
  if (PanoramiXNumScreens == 1) {
    noPanoramiXExtension = true;
    return;
  }
  bool success = false;
  while (panoramiXGeneration != serverGeneration) {
    panoramiXExtension = AddExtension(PanoramiXExtensionName, 0, 0, panoramiXRequests, PanoramiXResetProc);
    if (!panoramiXExtension) {
      ErrorF("PanoramiXExtensionInit(): failed to AddExtension\n");
      break;
    }
    panoramiXdataPtr = static_cast<PanoramiXData*>(Xcalloc(PanoramiXNumScreens * sizeof(PanoramiXData)));
    PanoramiXGCIndex = AllocateGCPrivateIndex();
    PanoramiXScreenIndex = AllocateScreenPrivateIndex();
    if (!panoramiXdataPtr || PanoramiXGCIndex < 0 || PanoramiXScreenIndex < 0) break;
    for (int i = 0; i < PanoramiXNumScreens; i++) {
      ScreenPtr screen = screenInfo.screens[i];
      if (!AllocateGCPrivate(screen, PanoramiXGCIndex, sizeof(XineramaGCPrivate))) {
        noPanoramiXExtension = true;
        return;
      }
      auto* priv = new (std::nothrow) XineramaScreenPrivate{};
      if (!priv) {
        noPanoramiXExtension = true;
        return;
      }
      screen->devPrivates[PanoramiXScreenIndex].ptr = priv;
      WrapSlot(screen->wraps, screen->CreateGC, priv->CreateGC, XineramaCreateGC);
      WrapSlot(screen->wraps, screen->CloseScreen, priv->CloseScreen, XineramaCloseScreen);
    }
    XRC_DRAWABLE = CreateNewResourceClass();
    XRT_WINDOW = CreateNewResourceType(XineramaDeleteResource) | XRC_DRAWABLE;
    XRT_PIXMAP = CreateNewResourceType(XineramaDeleteResource) | XRC_DRAWABLE;
    XRT_GC = CreateNewResourceType(XineramaDeleteResource);
    XRT_COLORMAP = CreateNewResourceType(XineramaDeleteResource);
    panoramiXGeneration = serverGeneration;
    success = true;
  }
  if (!success) {
    noPanoramiXExtension = true;
    ErrorF("%s Extension failed to initialize\n", PanoramiXExtensionName);
    return;
  }

  XineramaInitData();
  for (int i = 0; i < 256; i++) SavedProcVector[i] = ProcVector[i];
  PanoramiXInstallCoreReplacements();
  XineramaWindowCopies = WindowCopiesForSprite;
  PanoramiXRenderInit();
}
