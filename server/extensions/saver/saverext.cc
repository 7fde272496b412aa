// MIT-SCREEN-SAVER: the saver's state and the user's idle time, events when
// the saver turns on, off or cycles, and a window a client describes that
// the server creates and maps as the saver of a screen (an "external"
// saver). The core keeps the saver timer and calls, per screen, the hook
// this extension installs wherever a client selected events or set
// attributes.
#include <algorithm>
#include <cstring>
#include <vector>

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
#include "extensions/protocol/panoramix.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/saverproto.h"
#include "proto/xproto.h"
#include "windows/colormaps/colormap.h"
#include "windows/cursors/cursor.h"
#include "windows/drawing/pixmap.h"
#include "windows/saver/screensaver.h"
#include "windows/tree/window.h"

namespace {

// One client's selection on one screen.
struct SaverEventRec {
  SaverEventRec* next;
  ClientPtr client;
  ScreenPtr screen;
  XID resource;
  uint32_t mask;
};

// The saver window one client described for a screen. The pixmaps and the
// cursor are held with references; the remaining window attributes are
// values in CreateWindow's order.
struct SaverAttrRec {
  ScreenPtr screen;
  ClientPtr client;
  XID resource;
  int16_t x, y;
  uint16_t width, height, borderWidth;
  uint8_t windowClass;
  uint8_t depth;
  VisualID visual;
  CursorRec* cursor;
  PixmapPtr background;
  PixmapPtr border;
  Mask mask;
  uint32_t* values;
};

// Exists while the screen has selections, attributes, the extension's
// window up or a colormap the extension installed.
struct SaverScreenRec {
  SaverEventRec* events;
  SaverAttrRec* attr;
  bool hasWindow;
  Colormap installedMap;
};

int ScreenSaverEventBase = 0;
RESTYPE AttrType = 0;
RESTYPE EventType = 0;
PrivateKey<SaverScreenRec> saverScreenKey;

bool ScreenSaverHandle(ScreenPtr screen, int state, bool forced);

SaverScreenRec* ScreenRec(ScreenPtr screen) { return saverScreenKey.Get(screen); }

SaverScreenRec* MakeScreenRec(ScreenPtr screen) {
  if (SaverScreenRec* rec = ScreenRec(screen)) return rec;
  auto* rec = static_cast<SaverScreenRec*>(Xcalloc(sizeof(SaverScreenRec)));
  if (!rec) return nullptr;
  saverScreenKey.Set(screen, rec);
  savedScreenInfo[screen->myNum].ExternalScreenSaver = ScreenSaverHandle;
  return rec;
}

// Frees the screen's record, and takes the hook away, once nothing is left
// in it.
void CheckScreenRec(ScreenPtr screen) {
  SaverScreenRec* rec = ScreenRec(screen);
  if (!rec || rec->events || rec->attr || rec->hasWindow || rec->installedMap) return;
  Xfree(rec);
  saverScreenKey.Set(screen, nullptr);
  savedScreenInfo[screen->myNum].ExternalScreenSaver = nullptr;
}

uint32_t ClientMask(ScreenPtr screen, ClientPtr client) {
  if (SaverScreenRec* rec = ScreenRec(screen))
    for (SaverEventRec* e = rec->events; e; e = e->next)
      if (e->client == client) return e->mask;
  return 0;
}

uint8_t SaverKind(ScreenPtr screen) {
  const SaverScreenRec* rec = ScreenRec(screen);
  if (rec && rec->attr) return ScreenSaverExternal;
  return ScreenSaverBlanking == DontPreferBlanking ? ScreenSaverInternal : ScreenSaverBlanked;
}

void SendScreenSaverNotify(ScreenPtr screen, uint8_t state, bool forced) {
  SaverScreenRec* rec = ScreenRec(screen);
  if (!rec) return;
  UpdateCurrentTimeIf();
  const uint32_t wanted = state == ScreenSaverCycle ? ScreenSaverCycleMask : ScreenSaverNotifyMask;
  for (SaverEventRec* e = rec->events; e; e = e->next) {
    if (e->client->state == ClientStateGone || !(e->mask & wanted)) continue;
    xScreenSaverNotifyEvent event{};
    event.type = static_cast<uint8_t>(ScreenSaverEventBase);
    event.state = state;
    event.sequenceNumber = static_cast<uint16_t>(e->client->sequence);
    event.timestamp = currentTime.milliseconds;
    event.root = WindowTable[screen->myNum]->drawable.id;
    event.window = savedScreenInfo[screen->myNum].wid;
    event.kind = SaverKind(screen);
    event.forced = forced;
    WriteEventsToClient(e->client, 1, reinterpret_cast<xEvent*>(&event));
  }
}

void SScreenSaverNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xScreenSaverNotifyEvent>("3l 16b");
  SwapEventCopy(from, to, layout);
}

void UninstallSaverColormap(ScreenPtr screen) {
  SaverScreenRec* rec = ScreenRec(screen);
  if (!rec || !rec->installedMap) return;
  if (auto* map = static_cast<ColormapPtr>(LookupIDByType(rec->installedMap, RT_COLORMAP)))
    map->pScreen->UninstallColormap(map);
  rec->installedMap = None;
  CheckScreenRec(screen);
}

// Takes the extension's saver window down: forgotten by the core and freed.
void FreeSaverWindow(ScreenPtr screen) {
  ScreenSaverStuffRec& saver = savedScreenInfo[screen->myNum];
  if (saver.pWindow) {
    saver.pWindow = nullptr;
    FreeResource(saver.wid, RT_NONE);
  }
}

void FreeAttrRecord(SaverAttrRec* attr) {
  ReleasePixmap(attr->background);
  ReleasePixmap(attr->border);
  if (attr->cursor) FreeCursor(attr->cursor, None);
  Xfree(attr->values);
  Xfree(attr);
}

// ---- The saver window ---------------------------------------------------------------

// Installs the window's colormap when it is not installed yet, remembering it.
void InstallSaverColormap(ScreenPtr screen, WindowPtr window, SaverScreenRec* rec) {
  if (window->drawable.c_class == InputOnly) return;
  const Colormap id = wColormap(window);
  std::vector<Colormap> installed(std::max<int>(screen->maxInstalledCmaps, 1));
  const int count = screen->ListInstalledColormaps ? screen->ListInstalledColormaps(screen, installed.data()) : 0;
  for (int i = 0; i < count; i++)
    if (installed[i] == id) return;
  auto* map = static_cast<ColormapPtr>(LookupIDByType(id, RT_COLORMAP));
  if (!map) return;
  map->pScreen->InstallColormap(map);
  rec->installedMap = id;
}

// Creates and maps the described window as the screen's saver; false when
// it cannot be made.
bool CreateSaverWindow(ScreenPtr screen) {
  ScreenSaverStuffRec& saver = savedScreenInfo[screen->myNum];
  if (saver.pWindow) {
    FreeSaverWindow(screen);
    if (SaverScreenRec* rec = ScreenRec(screen)) {
      UninstallSaverColormap(screen);
      rec->hasWindow = false;
      CheckScreenRec(screen);
    }
  }
  SaverScreenRec* rec = ScreenRec(screen);
  if (!rec || !rec->attr) return false;
  rec->installedMap = None;
  const SaverAttrRec* attr = rec->attr;
  if (grabState != GrabNone && grabClient != attr->client) return false;
  int error = Success;
  WindowPtr window = CreateWindow(saver.wid, WindowTable[screen->myNum], attr->x, attr->y, attr->width,
                                  attr->height, attr->borderWidth, attr->windowClass, attr->mask, attr->values,
                                  attr->depth, serverClient, attr->visual, &error);
  if (!window) return false;
  if (!AddResource(window->drawable.id, RT_WINDOW, window)) return false;
  Mask changed = 0;
  if (attr->background) {
    window->background.pixmap = attr->background;
    window->backgroundState = BackgroundPixmap;
    HoldPixmap(attr->background);
    changed |= CWBackPixmap;
  }
  if (attr->border) {
    window->border.pixmap = attr->border;
    window->borderIsPixel = 0;
    HoldPixmap(attr->border);
    changed |= CWBorderPixmap;
  }
  if (attr->cursor) {
    if (!window->optional && !MakeWindowOptional(window)) {
      FreeResource(window->drawable.id, RT_NONE);
      return false;
    }
    window->optional->cursor = attr->cursor;
    window->cursorIsNone = 0;
    attr->cursor->refcnt++;
    changed |= CWCursor;
  }
  if (changed && screen->ChangeWindowAttributes) screen->ChangeWindowAttributes(window, changed);
  MapWindow(window, serverClient);
  rec->hasWindow = true;
  saver.pWindow = window;
  InstallSaverColormap(screen, window, rec);
  return true;
}

bool ScreenSaverHandle(ScreenPtr screen, int state, bool forced) {
  bool handled = false;
  uint8_t notify = ScreenSaverOff;
  switch (state) {
    case SCREEN_SAVER_ON:
      handled = CreateSaverWindow(screen);
      notify = ScreenSaverOn;
      break;
    case SCREEN_SAVER_OFF:
      if (SaverScreenRec* rec = ScreenRec(screen); rec && rec->hasWindow) {
        FreeSaverWindow(screen);
        rec->hasWindow = false;
        UninstallSaverColormap(screen);  // may free the record
        CheckScreenRec(screen);
        handled = true;
      }
      notify = ScreenSaverOff;
      break;
    case SCREEN_SAVER_CYCLE: {
      const SaverScreenRec* rec = ScreenRec(screen);
      handled = rec && rec->hasWindow;
      notify = ScreenSaverCycle;
      break;
    }
    default:
      return false;
  }
  SendScreenSaverNotify(screen, notify, forced);
  return handled;
}

// ---- Resources ----------------------------------------------------------------------

int ScreenSaverFreeEvents(void* value, XID) {
  auto* record = static_cast<SaverEventRec*>(value);
  ScreenPtr screen = record->screen;
  if (SaverScreenRec* rec = ScreenRec(screen)) {
    for (SaverEventRec** link = &rec->events; *link; link = &(*link)->next)
      if (*link == record) {
        *link = record->next;
        break;
      }
  }
  Xfree(record);
  CheckScreenRec(screen);
  return Success;
}

int ScreenSaverFreeAttr(void* value, XID) {
  auto* attr = static_cast<SaverAttrRec*>(value);
  ScreenPtr screen = attr->screen;
  SaverScreenRec* rec = ScreenRec(screen);
  if (!rec || rec->attr != attr) return Success;
  FreeAttrRecord(attr);
  rec->attr = nullptr;
  // The core's own saver replaces the window that is gone with them.
  if (rec->hasWindow) {
    SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverReset);
    SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverActive);
  }
  CheckScreenRec(screen);
  return Success;
}

// ---- Requests -----------------------------------------------------------------------

int ProcScreenSaverQueryVersion(ClientPtr client) {
  if (!RequestExact<xScreenSaverQueryVersionReq>(client)) return BadLength;
  xScreenSaverQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = ScreenSaverMajorVersion;
  reply.minorVersion = ScreenSaverMinorVersion;
  return SendReply(client, reply);
}

// The screen of a request's drawable, or null with BadDrawable's value set.
ScreenPtr ScreenOfDrawable(ClientPtr client, XID id) {
  DrawablePtr drawable = LookupDrawable(id, client);
  if (!drawable) {
    client->errorValue = id;
    return nullptr;
  }
  return drawable->pScreen;
}

int ProcScreenSaverQueryInfo(ClientPtr client) {
  auto* stuff = RequestExact<xScreenSaverDrawableReq>(client);
  if (!stuff) return BadLength;
  ScreenPtr screen = ScreenOfDrawable(client, stuff->drawable);
  if (!screen) return BadDrawable;
  UpdateCurrentTime();
  const uint32_t idle = currentTime.milliseconds - lastDeviceEventTime.milliseconds;
  const uint32_t timeout = static_cast<uint32_t>(ScreenSaverTime);
  xScreenSaverQueryInfoReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  if (screenIsSaved == SCREEN_SAVER_ON) {
    reply.state = ScreenSaverOn;
    reply.tilOrSince = timeout ? idle - timeout : 0;
  } else if (timeout) {
    reply.state = ScreenSaverOff;
    reply.tilOrSince = idle > timeout ? 0 : timeout - idle;
  } else {
    reply.state = ScreenSaverDisabled;
  }
  reply.window = savedScreenInfo[screen->myNum].wid;
  reply.idle = idle;
  reply.eventMask = ClientMask(screen, client);
  reply.kind = SaverKind(screen);
  return SendReply(client, reply);
}

int ProcScreenSaverSelectInput(ClientPtr client) {
  auto* stuff = RequestExact<xScreenSaverSelectInputReq>(client);
  if (!stuff) return BadLength;
  ScreenPtr screen = ScreenOfDrawable(client, stuff->drawable);
  if (!screen) return BadDrawable;
  if (stuff->eventMask == ClientMask(screen, client)) return Success;
  SaverScreenRec* rec = MakeScreenRec(screen);
  if (!rec) return BadAlloc;
  SaverEventRec* record = nullptr;
  for (SaverEventRec* e = rec->events; e; e = e->next)
    if (e->client == client) record = e;
  if (stuff->eventMask == 0) {
    // Freed without its delete procedure, which would unlink it again.
    if (record) {
      FreeResource(record->resource, EventType);
      ScreenSaverFreeEvents(record, record->resource);
    }
    CheckScreenRec(screen);
    return Success;
  }
  if (!record) {
    record = static_cast<SaverEventRec*>(Xcalloc(sizeof(SaverEventRec)));
    if (!record) {
      CheckScreenRec(screen);
      return BadAlloc;
    }
    record->client = client;
    record->screen = screen;
    record->resource = FakeClientID(client->index);
    record->next = rec->events;
    rec->events = record;
    // On failure the resource layer has run the delete procedure.
    if (!AddResource(record->resource, EventType, record)) return BadAlloc;
  }
  record->mask = stuff->eventMask;
  return Success;
}

// Resolves one pixmap attribute of the saver window: None or
// ParentRelative (background) / CopyFromParent (border) stay values; any
// other ID becomes a held pixmap of the window's depth and screen.
int TakePixmap(ClientPtr client, ScreenPtr screen, XID id, int depth, PixmapPtr* held) {
  auto* pixmap = static_cast<PixmapPtr>(SecurityLookupIDByType(client, id, RT_PIXMAP, SecurityReadAccess));
  if (!pixmap) {
    client->errorValue = id;
    return BadPixmap;
  }
  if (pixmap->drawable.depth != depth || pixmap->drawable.pScreen != screen) return BadMatch;
  HoldPixmap(pixmap);
  *held = pixmap;
  return Success;
}

// Walks the value list (override-redirect always added) into the record.
int ReadAttributes(ClientPtr client, ScreenPtr screen, Mask mask, const uint32_t* in, SaverAttrRec* attr) {
  const int rootDepth = WindowTable[screen->myNum]->drawable.depth;
  uint32_t* out = attr->values;
  for (Mask bit = 1; bit <= CWCursor; bit <<= 1) {
    if (!((mask | CWOverrideRedirect) & bit)) continue;
    const bool given = mask & bit;
    const uint32_t v = given ? *in++ : 0;
    switch (bit) {
      case CWBackPixmap:
        if (v == None) {
        } else if (v == ParentRelative) {
          if (attr->depth != rootDepth) return BadMatch;
        } else {
          if (int error = TakePixmap(client, screen, v, attr->depth, &attr->background); error != Success)
            return error;
          continue;
        }
        break;
      case CWBorderPixmap:
        if (v == CopyFromParent) {
          if (attr->depth != rootDepth) return BadMatch;
        } else {
          if (int error = TakePixmap(client, screen, v, attr->depth, &attr->border); error != Success) return error;
          continue;
        }
        break;
      case CWBitGravity:
      case CWWinGravity:
        if (v > StaticGravity) {
          client->errorValue = v;
          return BadValue;
        }
        break;
      case CWBackingStore:
        if (v > Always) {
          client->errorValue = v;
          return BadValue;
        }
        break;
      case CWSaveUnder:
        if (v > 1) {
          client->errorValue = v;
          return BadValue;
        }
        break;
      case CWOverrideRedirect:
        if (given && v > 1) {
          client->errorValue = v;
          return BadValue;
        }
        attr->mask |= bit;
        *out++ = 1;
        continue;
      case CWColormap: {
        auto* map = static_cast<ColormapPtr>(SecurityLookupIDByType(client, v, RT_COLORMAP, SecurityReadAccess));
        if (!map) {
          client->errorValue = v;
          return BadColor;
        }
        if (map->pVisual->vid != attr->visual || map->pScreen != screen) return BadMatch;
        break;
      }
      case CWCursor:
        if (v != None) {
          auto* cursor = static_cast<CursorRec*>(SecurityLookupIDByType(client, v, RT_CURSOR, SecurityReadAccess));
          if (!cursor) {
            client->errorValue = v;
            return BadCursor;
          }
          cursor->refcnt++;
          attr->cursor = cursor;
          continue;
        }
        break;
      case CWBackPixel:
      case CWBorderPixel:
      case CWBackingPlanes:
      case CWBackingPixel:
      case CWEventMask:
      case CWDontPropagate:
        break;
      default:
        client->errorValue = mask;
        return BadValue;
    }
    attr->mask |= bit;
    *out++ = v;
  }
  return Success;
}

int ProcScreenSaverSetAttributes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xScreenSaverSetAttributesReq>(client);
  if (!stuff || !RequestWithValues<xScreenSaverSetAttributesReq>(client, stuff->mask)) return BadLength;
  ScreenPtr screen = ScreenOfDrawable(client, stuff->drawable);
  if (!screen) return BadDrawable;
  WindowPtr root = WindowTable[screen->myNum];
  if (!stuff->width || !stuff->height) {
    client->errorValue = 0;
    return BadValue;
  }
  if (stuff->c_class > InputOnly) {
    client->errorValue = stuff->c_class;
    return BadValue;
  }
  unsigned windowClass = stuff->c_class;
  int depth = stuff->depth;
  VisualID visual = stuff->visualID;
  if (int error = CheckNewWindow(root, &windowClass, &depth, &visual, stuff->mask, client); error != Success)
    return error;
  if (windowClass == InputOnly && stuff->borderWidth) return BadMatch;
  SaverScreenRec* rec = ScreenRec(screen);
  if (rec && rec->attr && rec->attr->client != client) return BadAccess;
  rec = MakeScreenRec(screen);
  if (!rec) return BadAlloc;

  auto* attr = static_cast<SaverAttrRec*>(Xcalloc(sizeof(SaverAttrRec)));
  const int values = __builtin_popcount(stuff->mask) + 1;
  uint32_t* list = attr ? static_cast<uint32_t*>(Xcalloc(sizeof(uint32_t) * values)) : nullptr;
  if (!list) {
    Xfree(attr);
    CheckScreenRec(screen);
    return BadAlloc;
  }
  *attr = SaverAttrRec{screen, client, FakeClientID(client->index), stuff->x, stuff->y, stuff->width, stuff->height,
                       stuff->borderWidth, static_cast<uint8_t>(windowClass), static_cast<uint8_t>(depth), visual,
                       nullptr, nullptr, nullptr, 0, list};
  const int error = ReadAttributes(client, screen, stuff->mask, reinterpret_cast<const uint32_t*>(RequestTail(stuff)),
                                   attr);
  if (error != Success) {
    FreeAttrRecord(attr);
    CheckScreenRec(screen);
    return error;
  }
  if (SaverAttrRec* old = rec->attr) {
    FreeResource(old->resource, AttrType);
    FreeAttrRecord(old);
  }
  rec->attr = attr;
  // On failure the resource layer has run the delete procedure, which
  // unsets and frees the record.
  if (!AddResource(attr->resource, AttrType, attr)) return BadAlloc;
  return Success;
}

int ProcScreenSaverUnsetAttributes(ClientPtr client) {
  auto* stuff = RequestExact<xScreenSaverDrawableReq>(client);
  if (!stuff) return BadLength;
  ScreenPtr screen = ScreenOfDrawable(client, stuff->drawable);
  if (!screen) return BadDrawable;
  SaverScreenRec* rec = ScreenRec(screen);
  if (rec && rec->attr && rec->attr->client == client) {
    SaverAttrRec* attr = rec->attr;
    FreeResource(attr->resource, AttrType);
    FreeAttrRecord(attr);
    rec->attr = nullptr;
    CheckScreenRec(screen);
  }
  return Success;
}

// ---- On the combined screen ----------------------------------------------------
// While XINERAMA joins the screens, the saver window's attributes are set
// (and unset) on every screen, each time with that screen's IDs of the
// logical drawable, pixmaps and colormap and its match of the visual; the
// runs go from the last screen down, so the result is screen 0's.

int XineramaSetAttributes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xScreenSaverSetAttributesReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* draw =
      PanoramiXFindLogical(client, stuff->drawable, XRC_DRAWABLE, true, SecurityWriteAccess, BadDrawable, &status);
  if (!draw) return status;
  if (!RequestWithValues<xScreenSaverSetAttributesReq>(client, stuff->mask)) return BadLength;
  auto* values = reinterpret_cast<uint32_t*>(RequestTail(stuff));
  // A value's place in the list: the mask's bits below its own.
  auto slot = [&](Mask bit) { return __builtin_popcount(stuff->mask & (bit - 1)); };
  PanoramiXResource* background = nullptr;
  PanoramiXResource* border = nullptr;
  PanoramiXResource* colormap = nullptr;
  if ((stuff->mask & CWBackPixmap) && values[slot(CWBackPixmap)] != None &&
      values[slot(CWBackPixmap)] != ParentRelative) {
    background = PanoramiXFindLogical(client, values[slot(CWBackPixmap)], XRT_PIXMAP, false, SecurityReadAccess,
                                      BadPixmap, &status);
    if (!background) return status;
  }
  if ((stuff->mask & CWBorderPixmap) && values[slot(CWBorderPixmap)] != CopyFromParent) {
    border = PanoramiXFindLogical(client, values[slot(CWBorderPixmap)], XRT_PIXMAP, false, SecurityReadAccess,
                                  BadPixmap, &status);
    if (!border) return status;
  }
  if ((stuff->mask & CWColormap) && values[slot(CWColormap)] != None) {
    colormap = PanoramiXFindLogical(client, values[slot(CWColormap)], XRT_COLORMAP, false, SecurityReadAccess, BadColor,
                           &status);
    if (!colormap) return status;
  }
  const VisualID visual = stuff->visualID;
  int result = Success;
  for (int s = PanoramiXNumScreens - 1; s >= 0; s--) {
    stuff->drawable = draw->info[s];
    if (background) values[slot(CWBackPixmap)] = background->info[s];
    if (border) values[slot(CWBorderPixmap)] = border->info[s];
    if (colormap) values[slot(CWColormap)] = colormap->info[s];
    // A visual beyond the table is no visual of the combined screen: the
    // plain handler refuses it.
    if (visual != None && visual < static_cast<VisualID>(PanoramiXVisualCount))
      stuff->visualID = PanoramiXVisualTable[visual * MAXSCREENS + s];
    result = ProcScreenSaverSetAttributes(client);
  }
  return result;
}

int XineramaUnsetAttributes(ClientPtr client) {
  auto* stuff = RequestExact<xScreenSaverDrawableReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* draw =
      PanoramiXFindLogical(client, stuff->drawable, XRC_DRAWABLE, true, SecurityWriteAccess, BadDrawable, &status);
  if (!draw) return status;
  int result = Success;
  for (int s = PanoramiXNumScreens - 1; s >= 0; s--) {
    stuff->drawable = draw->info[s];
    result = ProcScreenSaverUnsetAttributes(client);
  }
  return result;
}

template <ProcFunc Plain, ProcFunc Combined>
int SaverEntry(ClientPtr client) {
  return noPanoramiXExtension ? Plain(client) : Combined(client);
}

constexpr RequestRow saverRequests[] = {
    {X_ScreenSaverQueryVersion, ProcScreenSaverQueryVersion, ExactRequest<xScreenSaverQueryVersionReq>("4b"),
     ReplyLayout<xScreenSaverQueryVersionReply>("2s 20b")},
    {X_ScreenSaverQueryInfo, ProcScreenSaverQueryInfo, ExactRequest<xScreenSaverDrawableReq>("l"),
     ReplyLayout<xScreenSaverQueryInfoReply>("4l 8b")},
    {X_ScreenSaverSelectInput, ProcScreenSaverSelectInput, ExactRequest<xScreenSaverSelectInputReq>("2l"),
     ReplySwap{}},
    {X_ScreenSaverSetAttributes, SaverEntry<ProcScreenSaverSetAttributes, XineramaSetAttributes>,
     VariableRequest<xScreenSaverSetAttributesReq>("l 2s 3s 2b 2l", ListRule::Card32), ReplySwap{}},
    {X_ScreenSaverUnsetAttributes, SaverEntry<ProcScreenSaverUnsetAttributes, XineramaUnsetAttributes>,
     ExactRequest<xScreenSaverDrawableReq>("l"), ReplySwap{}},
};

void ScreenSaverResetProc(ExtensionRecord*) {}

}  // namespace

void ScreenSaverExtensionInit() {
  AttrType = CreateNewResourceType(ScreenSaverFreeAttr);
  EventType = CreateNewResourceType(ScreenSaverFreeEvents);
  saverScreenKey.index = AllocateScreenPrivateIndex();
  if (!AttrType || !EventType || saverScreenKey.index < 0) return;
  for (int i = 0; i < screenInfo.numScreens; i++) saverScreenKey.Set(screenInfo.screens[i], nullptr);
  ExtensionRecord* extension = AddExtension(ScreenSaverName, 1, 0, saverRequests, ScreenSaverResetProc);
  if (!extension) return;
  ScreenSaverEventBase = extension->eventBase;
  EventSwapVector[ScreenSaverEventBase] = SScreenSaverNotifyEvent;
}
