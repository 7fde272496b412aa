// LBX colormap grabs. A proxy may take a copy of a dynamic colormap and
// allocate read-only colours in it itself. While it holds the grab, a core
// colour request of any other client asks the proxy to give the map back
// and waits until it does; cells freed meanwhile are reported to the proxy.
// A proxy that releases a map smartly and grabs it again with nothing
// changed in between keeps its old copy.
#include "extensions/lbx/lbxcmap.h"

#include <algorithm>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/hooks.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "extensions/lbx/lbxswap.h"
#include "os/connection.h"
#include "os/input.h"
#include "os/os.h"
#include "proto/swaplayout.h"
#include "proto/xproto.h"
#include "windows/gc/gc.h"  // clientErrorValue

namespace {

// The screen's procedures the colormap wrappers stand in front of.
struct LbxScreenPrivate {
  CreateColormapProcPtr CreateColormap;
  DestroyColormapProcPtr DestroyColormap;
  CloseScreenProcPtr CloseScreen;
};

int lbxColormapPrivIndex = -1;
int lbxScreenPrivIndex = -1;
uint32_t lbxCmapGeneration = 0;
RESTYPE StalledResType = 0;

// The free-cell run being collected; -1 = none.
int64_t freeCellsFirst = -1;
int64_t freeCellsLast = -1;

LbxCmapEventSink eventSink = nullptr;

// Every grabbed colormap, through next_grabbed: a proxy that goes while it
// holds grabs leaves them to be ended here.
ColormapRec* grabbedMaps = nullptr;

void SendEvent(LbxProxyPtr proxy, const uint8_t* event, int length) {
  if (eventSink)
    eventSink(proxy, event, length);
  else
    LbxSendProxyEvent(proxy, event, length);
}

bool SetUp() { return lbxColormapPrivIndex >= 0 && lbxCmapGeneration == serverGeneration; }

LbxScreenPrivate* ScreenPriv(ScreenPtr screen) {
  return static_cast<LbxScreenPrivate*>(screen->devPrivates[lbxScreenPrivIndex].ptr);
}

void SetCmapPrivate(ColormapPtr map, LbxColormapPrivate* priv) {
  if (SetUp() && map->devPrivates) map->devPrivates[lbxColormapPrivIndex].ptr = priv;
}

// Whether the proxy that took the grab is still there.
bool GrabberLive(const LbxColormapPrivate* priv) {
  for (LbxProxyPtr p = proxyList; p; p = p->next)
    if (p == priv->grabber && p->uid == priv->grabber_uid) return true;
  return false;
}

void UnlinkGrabbed(ColormapRec* map, LbxColormapPrivate* priv) {
  for (ColormapRec** link = &grabbedMaps; *link;) {
    if (*link == map) {
      *link = priv->next_grabbed;
      break;
    }
    LbxColormapPrivate* linked = LbxCmapPrivate(*link);
    if (!linked) break;
    link = &linked->next_grabbed;
  }
  priv->next_grabbed = nullptr;
}

// Ends the grabs of proxies that have gone, which wakes the clients
// waiting for them.
void ReleaseOrphanedGrabs() {
  for (ColormapRec* map = grabbedMaps; map;) {
    LbxColormapPrivate* priv = LbxCmapPrivate(map);
    if (!priv) break;
    ColormapRec* next = priv->next_grabbed;
    if (!GrabberLive(priv)) LbxReleaseCmap(map, false);
    map = next;
  }
}

// The map's grab state, a grab whose proxy has gone ended first.
LbxColormapPrivate* CurrentPrivate(ColormapRec* map) {
  LbxColormapPrivate* priv = LbxCmapPrivate(map);
  if (priv && priv->grab_status != LbxCmapNotGrabbed && !GrabberLive(priv)) LbxReleaseCmap(map, false);
  return priv;
}

void LbxCmapClientState(CallbackListPtr*, void*, void*) {
  if (grabbedMaps) ReleaseOrphanedGrabs();
}

// The 16-bit sequence of the proxy's own connection, for its LBX events.
uint16_t ProxySequence(LbxProxyPtr proxy, bool* swapped) {
  ClientPtr pc = LbxProxyClient(proxy);
  *swapped = pc && pc->swapped;
  return pc ? static_cast<uint16_t>(pc->sequence) : 0;
}

void SendReleaseCmapEvent(LbxProxyPtr proxy, Colormap cmap) {
  xLbxReleaseCmapEvent ev{};
  bool swapped;
  ev.type = static_cast<uint8_t>(LbxEventCode);
  ev.lbxType = LbxReleaseCmapEvent;
  ev.sequenceNumber = ProxySequence(proxy, &swapped);
  ev.colormap = cmap;
  if (swapped) {
    ev.sequenceNumber = Swap16(ev.sequenceNumber);
    ev.colormap = Swap32(ev.colormap);
  }
  SendEvent(proxy, reinterpret_cast<const uint8_t*>(&ev), sizeof ev);
  LbxForceOutput(proxy);
}

void SendFreeCellsEvent(LbxProxyPtr proxy, Colormap cmap, Pixel first, Pixel last) {
  if (!proxy) return;
  xLbxFreeCellsEvent ev{};
  bool swapped;
  ev.type = static_cast<uint8_t>(LbxEventCode);
  ev.lbxType = LbxFreeCellsEvent;
  ev.sequenceNumber = ProxySequence(proxy, &swapped);
  ev.colormap = cmap;
  ev.pixelStart = first;
  ev.pixelEnd = last;
  if (swapped) {
    ev.sequenceNumber = Swap16(ev.sequenceNumber);
    ev.colormap = Swap32(ev.colormap);
    ev.pixelStart = Swap32(ev.pixelStart);
    ev.pixelEnd = Swap32(ev.pixelEnd);
  }
  SendEvent(proxy, reinterpret_cast<const uint8_t*>(&ev), sizeof ev);
  LbxForceOutput(proxy);
}

// Delete procedure of a stall record: the waiting client runs again.
int LbxUnstallClient(void* value, XID id) {
  auto* priv = static_cast<LbxColormapPrivate*>(value);
  for (LbxStallRecord** link = &priv->stalled_clients; *link; link = &(*link)->next) {
    if ((*link)->id != id) continue;
    LbxStallRecord* record = *link;
    *link = record->next;
    Xfree(record);
    break;
  }
  const int index = CLIENT_ID(id);
  if (index < MAXCLIENTS) {
    ClientPtr client = clients[index];
    if (client && !client->gone && client->connection) AttendClient(client);
  }
  return Success;
}

// Asks the proxy holding the map to give it back (once) and records the
// client as waiting for it; false when the client cannot be made to wait.
bool WaitForServerCmapControl(ClientPtr client, ColormapPtr map) {
  LbxColormapPrivate* priv = LbxCmapPrivate(map);
  if (priv->grab_status == LbxCmapGrabbed && GrabberLive(priv)) {
    SendReleaseCmapEvent(priv->grabber, map->mid);
    priv->grab_status = LbxCmapReleasing;
  }
  auto* record = static_cast<LbxStallRecord*>(Xalloc(sizeof(LbxStallRecord)));
  if (!record) return false;
  record->id = FakeClientID(client->index);
  record->next = priv->stalled_clients;
  priv->stalled_clients = record;
  // On failure the resource code has run LbxUnstallClient, which took the
  // record off again (and attended the client, which is not ignored yet).
  return AddResource(record->id, StalledResType, priv);
}

// ---- The colormap description -----------------------------------------------

struct Writer {
  uint8_t* p;
  bool widePixels;
  int bitsPerRGB;

  void Pixel_(Pixel pixel) {
    if (widePixels) *p++ = static_cast<uint8_t>(pixel >> 8);
    *p++ = static_cast<uint8_t>(pixel);
  }
  void Value(uint16_t v) {
    if (bitsPerRGB <= 8) {
      *p++ = static_cast<uint8_t>(v >> (16 - bitsPerRGB));
    } else {
      *p++ = static_cast<uint8_t>(v >> 8);
      *p++ = static_cast<uint8_t>(v);
    }
  }
};

xrgb EntryColour(const EntryRec& e) {
  if (e.fShared) return {e.co.shco.red->color, e.co.shco.green->color, e.co.shco.blue->color, 0};
  return {e.co.local.red, e.co.local.green, e.co.local.blue, 0};
}

// One cell array as runs of private and shared cells; channel is REDMAP,
// GREENMAP or BLUEMAP for one channel's values, PSEUDOMAP for all three.
void OutputChannel(const ColormapRec* map, const EntryRec* entries, int size, int channel, Writer& w) {
  const bool dynamic = map->c_class & DynamicClass;
  const int pixelBytes = w.widePixels ? 2 : 1;
  uint8_t* entry = nullptr;  // code byte of the open run
  uint8_t kindOpen = 0;      // LbxCmapPixelPrivate or LbxCmapPixelShared; 0 none
  for (int pixel = 0; pixel < size; pixel++) {
    const EntryRec& e = entries[pixel];
    if (e.refcnt == 0 || e.refcnt == AllocTemporary) {
      kindOpen = 0;
      continue;
    }
    const uint8_t kind = dynamic && e.refcnt == AllocPrivate ? LbxCmapPixelPrivate : LbxCmapPixelShared;
    if (kind == kindOpen) {
      uint8_t* last = entry + 1 + pixelBytes;
      if (*entry == kind) {
        // The second cell: the entry becomes a run, its last pixel going in
        // ahead of the first cell's values.
        *entry = kind == LbxCmapPixelPrivate ? LbxCmapRangePrivate : LbxCmapRangeShared;
        std::memmove(last + pixelBytes, last, static_cast<size_t>(w.p - last));
        w.p += pixelBytes;
      }
      uint8_t* end = w.p;
      w.p = last;
      w.Pixel_(static_cast<Pixel>(pixel));
      w.p = end;
    } else {
      entry = w.p;
      *w.p++ = kind;
      w.Pixel_(static_cast<Pixel>(pixel));
      kindOpen = kind;
    }
    if (kind == LbxCmapPixelShared) {
      const xrgb c = EntryColour(e);
      switch (channel) {
        case REDMAP: w.Value(c.red); break;
        case GREENMAP: w.Value(c.green); break;
        case BLUEMAP: w.Value(c.blue); break;
        default:
          w.Value(c.red);
          w.Value(c.green);
          w.Value(c.blue);
      }
    }
  }
}

}  // namespace

void LbxSetCmapEventSink(LbxCmapEventSink sink) { eventSink = sink; }

LbxColormapPrivate* LbxCmapPrivate(ColormapRec* colormap) {
  if (!SetUp() || !colormap->devPrivates || lbxColormapPrivIndex >= colormapPrivateCount) return nullptr;
  return static_cast<LbxColormapPrivate*>(colormap->devPrivates[lbxColormapPrivIndex].ptr);
}

uint8_t* LbxGrabCmapReply(ColormapRec* map, bool smart, uint16_t sequence, int* size) {
  const VisualRecord* v = map->pVisual;
  const bool channels = IsChannelClass(map->c_class);
  const int entries = static_cast<uint16_t>(v->ColormapEntries);
  uint8_t flags;
  uint64_t room = 32;
  int sizes[3] = {entries, 0, 0};
  if (smart) {
    flags = LbxCmapSmartGrab;
  } else {
    const int bits = v->bitsPerRGBValue < 1 ? 1 : v->bitsPerRGBValue > 16 ? 16 : v->bitsPerRGBValue;
    flags = static_cast<uint8_t>((bits - 1) & LbxCmapBitsPerRGBMask);
    if (entries > 256) flags |= LbxCmap2BytePixels;
    if (channels) {
      flags |= LbxCmapThreeChannels;
      sizes[0] = NUMRED(v);
      sizes[1] = NUMGREEN(v);
      sizes[2] = NUMBLUE(v);
    }
    if (IsStaticClass(map->c_class)) flags |= LbxCmapStaticVisual;
    // At most 9 bytes a cell (code, two pixel bytes, three 2-byte values;
    // a run's further cells take fewer), a separator per channel.
    const EntryRec* arrays[3] = {map->red, map->green, map->blue};
    for (int c = 0; c < 3; c++)
      for (int i = 0; i < sizes[c]; i++)
        if (arrays[c][i].refcnt != 0) room += 9;
    room += 4;
  }
  room = (room + 3) & ~uint64_t{3};
  if (room > 0x7fffffff) return nullptr;
  auto* reply = static_cast<uint8_t*>(Xcalloc(static_cast<long>(room)));
  if (!reply) return nullptr;
  reply[0] = X_Reply;
  reply[1] = flags;
  std::memcpy(reply + 2, &sequence, 2);
  uint32_t length = 0;
  if (!smart) {
    Writer w{reply + 8, (flags & LbxCmap2BytePixels) != 0, (flags & LbxCmapBitsPerRGBMask) + 1};
    if (channels) {
      OutputChannel(map, map->red, sizes[0], REDMAP, w);
      *w.p++ = LbxCmapNextChannel;
      OutputChannel(map, map->green, sizes[1], GREENMAP, w);
      *w.p++ = LbxCmapNextChannel;
      OutputChannel(map, map->blue, sizes[2], BLUEMAP, w);
    } else {
      OutputChannel(map, map->red, sizes[0], PSEUDOMAP, w);
    }
    *w.p++ = LbxCmapEnd;
    const int64_t described = w.p - (reply + 8);
    if (described > 24) length = static_cast<uint32_t>((described - 21) / 4);
  }
  std::memcpy(reply + 4, &length, 4);
  *size = static_cast<int>(32 + 4 * uint64_t{length});
  return reply;
}

// ---- Hooks of the core colormap code -----------------------------------------------

bool LbxCheckCmapGrabbed(ColormapRec* colormap) {
  LbxColormapPrivate* priv = LbxCmapPrivate(colormap);
  return priv && priv->grab_status == LbxCmapGrabbed && GrabberLive(priv);
}

void LbxDisableSmartGrab(ColormapRec* colormap) {
  if (LbxColormapPrivate* priv = LbxCmapPrivate(colormap)) priv->smart_grab = false;
}

void LbxBeginFreeCellsEvent(ColormapRec*) { freeCellsFirst = freeCellsLast = -1; }

// A FreeColors request may name hundreds of thousands of pixels: sorted in
// n log n, not by exchanges.
void LbxSortPixelList(Pixel* pixels, int count) {
  if (count > 1) std::sort(pixels, pixels + count);
}

void LbxAddFreeCellToEvent(ColormapRec* colormap, Pixel pixel) {
  const int64_t p = pixel;
  if (freeCellsFirst < 0) {
    freeCellsFirst = p;
    return;
  }
  const int64_t last = freeCellsLast < 0 ? freeCellsFirst : freeCellsLast;
  if (p == last + 1) {
    freeCellsLast = p;
  } else {
    // Out of order too (a FreeColors plane mask's later combinations start
    // low again; a list that could not be sorted): the run so far goes and
    // a new one starts, so that no freed cell goes unreported.
    LbxColormapPrivate* priv = LbxCmapPrivate(colormap);
    SendFreeCellsEvent(priv && GrabberLive(priv) ? priv->grabber : nullptr, colormap->mid,
                       static_cast<Pixel>(freeCellsFirst), static_cast<Pixel>(last));
    freeCellsFirst = p;
    freeCellsLast = -1;
  }
}

void LbxEndFreeCellsEvent(ColormapRec* colormap) {
  if (freeCellsFirst >= 0) {
    LbxColormapPrivate* priv = LbxCmapPrivate(colormap);
    const int64_t last = freeCellsLast < 0 ? freeCellsFirst : freeCellsLast;
    SendFreeCellsEvent(priv && GrabberLive(priv) ? priv->grabber : nullptr, colormap->mid,
                       static_cast<Pixel>(freeCellsFirst), static_cast<Pixel>(last));
  }
  freeCellsFirst = freeCellsLast = -1;
}

bool LbxCheckColorRequest(ClientPtr client, ColormapRec* colormap, xReq*) {
  LbxColormapPrivate* priv = CurrentPrivate(colormap);
  if (!priv) return false;
  if (priv->grab_status == LbxCmapNotGrabbed) {
    LbxProxyPtr proxy = LbxProxy(client);
    if (!proxy || proxy->uid != priv->last_grabber) priv->smart_grab = false;
    return false;
  }
  if (!WaitForServerCmapControl(client, colormap)) return false;
  if (client->swapped) LbxSwapRequestBack(client);
  ResetCurrentRequest(client);
  client->sequence--;
  IgnoreClient(client);
  return true;
}

// ---- Grabbing and releasing ---------------------------------------------------------

void LbxReleaseCmap(ColormapRec* pmap, bool smart) {
  LbxColormapPrivate* priv = LbxCmapPrivate(pmap);
  if (!priv || priv->grab_status == LbxCmapNotGrabbed) return;
  LbxProxyPtr proxy = GrabberLive(priv) ? priv->grabber : nullptr;
  UnlinkGrabbed(pmap, priv);
  if (proxy) {
    for (ColormapRec** link = &proxy->grabbedCmaps; *link;) {
      if (*link == pmap) {
        *link = priv->next;
        break;
      }
      LbxColormapPrivate* linked = LbxCmapPrivate(*link);
      if (!linked) break;
      link = &linked->next;
    }
  }
  priv->next = nullptr;
  // Each record's delete procedure takes it off the list and wakes its
  // client.
  while (LbxStallRecord* record = priv->stalled_clients) {
    FreeResource(record->id, RT_NONE);
    if (priv->stalled_clients == record) {  // not registered after all
      priv->stalled_clients = record->next;
      Xfree(record);
    }
  }
  priv->grab_status = LbxCmapNotGrabbed;
  priv->last_grabber = smart && proxy ? proxy->uid : 0;
  priv->grabber = nullptr;
  priv->grabber_uid = 0;
  priv->smart_grab = smart;
}

namespace {

// The colormap a proxy's colormap request names, looked up for writing;
// null (the client's error value set) when there is none.
ColormapPtr WritableColormap(ClientPtr client, XID id) {
  auto* map = static_cast<ColormapPtr>(SecurityLookupIDByType(client, id, RT_COLORMAP, SecurityWriteAccess));
  if (!map) client->errorValue = id;
  return map;
}

// Whether the proxy holds the colormap's grab.
bool GrabbedBy(const LbxColormapPrivate* priv, LbxProxyPtr proxy) {
  return priv && proxy && priv->grab_status != LbxCmapNotGrabbed && priv->grabber == proxy;
}

}  // namespace

int ProcLbxGrabCmap(ClientPtr client) {
  // No sequence number of its own: the reader has stepped it back already.
  auto* stuff = RequestExact<xLbxValueReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = WritableColormap(client, stuff->value);
  if (!map) return BadColor;
  LbxProxyPtr proxy = LbxProxy(client);
  if (!proxy) return BadAccess;
  LbxColormapPrivate* priv = CurrentPrivate(map);
  if (!priv) {
    if (!SetUp() || !map->devPrivates) return BadAlloc;
    priv = static_cast<LbxColormapPrivate*>(Xcalloc(sizeof(LbxColormapPrivate)));
    if (!priv) return BadAlloc;
    SetCmapPrivate(map, priv);
  }
  if (GrabbedBy(priv, proxy)) LbxReleaseCmap(map, false);
  if (proxy->uid != priv->last_grabber) priv->smart_grab = false;
  const bool smart = priv->smart_grab;

  if (priv->grab_status != LbxCmapNotGrabbed) {
    if (!WaitForServerCmapControl(client, map)) return BadAlloc;
    if (client->swapped) LbxSwapRequestBack(client);
    ResetCurrentRequest(client);
    IgnoreClient(client);
    return Success;
  }

  const bool dynamic = map->c_class & DynamicClass;
  if (dynamic) {
    priv->grabber = proxy;
    priv->grabber_uid = proxy->uid;
    priv->grab_status = LbxCmapGrabbed;
    priv->next = proxy->grabbedCmaps;
    proxy->grabbedCmaps = map;
    priv->next_grabbed = grabbedMaps;
    grabbedMaps = map;
  }
  int size = 0;
  uint8_t* reply = LbxGrabCmapReply(map, dynamic && smart, static_cast<uint16_t>(client->sequence), &size);
  if (!reply) {
    LbxReleaseCmap(map, false);
    return BadAlloc;
  }
  if (client->swapped) {
    SwapField16(reply + 2);
    SwapField32(reply + 4);
  }
  WriteToClient(client, size, reply);
  Xfree(reply);
  return client->closeException;
}

int ProcLbxReleaseCmap(ClientPtr client) {
  auto* stuff = RequestExact<xLbxValueReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = WritableColormap(client, stuff->value);
  if (!map) return BadColor;
  LbxColormapPrivate* priv = LbxCmapPrivate(map);
  LbxProxyPtr proxy = LbxProxy(client);
  if (GrabbedBy(priv, proxy)) LbxReleaseCmap(map, true);
  return client->closeException;
}

// ---- Allocation by the proxy ------------------------------------------------------------

namespace {

// Takes the colour for the client at exactly `pixel`: a different cell is
// given back and the allocation refused.
int AllocAt(ClientPtr client, ColormapPtr map, uint16_t red, uint16_t green, uint16_t blue, Pixel pixel) {
  Pixel got = pixel;
  const int result = AllocColor(map, &red, &green, &blue, &got, client->index);
  if (result != Success) {
    client->errorValue = clientErrorValue;
    return result;
  }
  if (got != pixel) {
    FreeColors(map, client->index, 1, &got, 0);
    return BadAlloc;
  }
  return client->closeException;
}

}  // namespace

int ProcLbxAllocColor(ClientPtr client) {
  auto* stuff = RequestExact<xLbxAllocColorReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = WritableColormap(client, stuff->cmap);
  if (!map) return BadColor;
  LbxColormapPrivate* priv = LbxCmapPrivate(map);
  LbxProxyPtr proxy = LbxProxy(client);
  if (!GrabbedBy(priv, proxy)) return BadAccess;
  return AllocAt(client, map, stuff->red, stuff->green, stuff->blue, stuff->pixel);
}

int ProcLbxIncrementPixel(ClientPtr client) {
  auto* stuff = RequestExact<xLbxIncrementPixelReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = WritableColormap(client, stuff->cmap);
  if (!map) return BadColor;
  const VisualRecord* v = map->pVisual;
  const Pixel pixel = stuff->pixel;
  xrgb colour;
  if (IsChannelClass(map->c_class)) {
    const uint64_t r = (pixel & v->redMask) >> v->offsetRed;
    const uint64_t g = (pixel & v->greenMask) >> v->offsetGreen;
    const uint64_t b = (pixel & v->blueMask) >> v->offsetBlue;
    if (r >= static_cast<uint64_t>(NUMRED(v)) || g >= static_cast<uint64_t>(NUMGREEN(v)) ||
        b >= static_cast<uint64_t>(NUMBLUE(v))) {
      client->errorValue = pixel;
      return BadValue;
    }
    colour = {EntryColour(map->red[r]).red, EntryColour(map->green[g]).green, EntryColour(map->blue[b]).blue, 0};
  } else {
    if (uint64_t{pixel} >= static_cast<uint16_t>(v->ColormapEntries)) {
      client->errorValue = pixel;
      return BadValue;
    }
    colour = EntryColour(map->red[pixel]);
  }
  return AllocAt(client, map, colour.red, colour.green, colour.blue, pixel);
}

// ---- Set-up and the screen's colormap procedures ---------------------------------------

namespace {

bool LbxDefCmapPrivInit(ColormapRec* colormap, int index) {
  colormap->devPrivates[index].ptr = nullptr;
  return true;
}

bool LbxCreateColormap(ColormapPtr map) {
  ScreenPtr screen = map->pScreen;
  LbxScreenPrivate* sp = ScreenPriv(screen);
  SetCmapPrivate(map, nullptr);
  screen->CreateColormap = sp->CreateColormap;
  const bool ok = screen->CreateColormap ? screen->CreateColormap(map) : true;
  sp->CreateColormap = screen->CreateColormap;
  screen->CreateColormap = LbxCreateColormap;
  return ok;
}

void LbxDestroyColormap(ColormapPtr map) {
  ScreenPtr screen = map->pScreen;
  LbxScreenPrivate* sp = ScreenPriv(screen);
  LbxReleaseCmap(map, false);
  screen->DestroyColormap = sp->DestroyColormap;
  if (screen->DestroyColormap) screen->DestroyColormap(map);
  sp->DestroyColormap = screen->DestroyColormap;
  screen->DestroyColormap = LbxDestroyColormap;
  if (LbxColormapPrivate* priv = LbxCmapPrivate(map)) {
    Xfree(priv);
    SetCmapPrivate(map, nullptr);
  }
}

bool LbxCloseScreen(int index, ScreenPtr screen) {
  LbxScreenPrivate* sp = ScreenPriv(screen);
  screen->CloseScreen = sp->CloseScreen;
  screen->CreateColormap = sp->CreateColormap;
  screen->DestroyColormap = sp->DestroyColormap;
  screen->devPrivates[lbxScreenPrivIndex].ptr = nullptr;
  Xfree(sp);
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

}  // namespace

void LbxCmapInit() {
  lbxColormapPrivIndex = lbxScreenPrivIndex = -1;
  grabbedMaps = nullptr;
  DeleteCallback(&ClientStateCallback, LbxCmapClientState, nullptr);
  if (!AddCallback(&ClientStateCallback, LbxCmapClientState, nullptr)) return;
  StalledResType = CreateNewResourceType(LbxUnstallClient);
  if (!StalledResType) return;
  const int screenIndex = AllocateScreenPrivateIndex();
  if (screenIndex < 0) return;
  const int cmapIndex = AllocateColormapPrivateIndex(LbxDefCmapPrivInit);
  if (cmapIndex < 0) return;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    auto* sp = static_cast<LbxScreenPrivate*>(Xalloc(sizeof(LbxScreenPrivate)));
    if (!sp) {
      // Screens already wrapped keep their wrappers; they find their record.
      break;
    }
    sp->CreateColormap = screen->CreateColormap;
    sp->DestroyColormap = screen->DestroyColormap;
    sp->CloseScreen = screen->CloseScreen;
    screen->devPrivates[screenIndex].ptr = sp;
    screen->CreateColormap = LbxCreateColormap;
    screen->DestroyColormap = LbxDestroyColormap;
    screen->CloseScreen = LbxCloseScreen;
  }
  lbxScreenPrivIndex = screenIndex;
  lbxColormapPrivIndex = cmapIndex;
  lbxCmapGeneration = serverGeneration;
}
