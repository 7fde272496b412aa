// The core colormap and colour requests.
#include <cstring>

#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "os/colour.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/colormaps/colormap.h"
#include "windows/gc/gc.h"  // clientErrorValue
#include "windows/tree/window.h"

namespace {

ColormapPtr LookupColormap(ClientPtr client, XID id, Mask access) {
  auto* map = static_cast<ColormapPtr>(SecurityLookupIDByType(client, id, RT_COLORMAP, access));
  if (!map) client->errorValue = id;
  return map;
}

// An error of the colormap code: its value is in clientErrorValue. A
// client already being closed reports why instead.
int ColourError(ClientPtr client, int result) {
  if (client->closeException != Success) return client->closeException;
  client->errorValue = clientErrorValue;
  return result;
}

// With XINERAMA the layer above answers once for every screen, from the
// maps of the first.
bool Replies(const ColormapRec* map) { return noPanoramiXExtension || map->pScreen->myNum == 0; }

void WritePixels(ClientPtr client, Pixel* pixels, uint64_t count) {
  if (!count) return;
  const int bytes = static_cast<int>(count * sizeof(Pixel));
  if (client->swapped)
    Swap32Write(client, bytes, pixels);
  else
    WriteToClient(client, bytes, pixels);
}

template <typename Reply>
Reply NewReply(ClientPtr client) {
  Reply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  return reply;
}

// AllocColorCells and AllocColorPlanes: at least one colour, and a
// contiguity flag that is a boolean.
int CheckCellCounts(ClientPtr client, unsigned colors, unsigned contiguous) {
  if (colors == 0) {
    client->errorValue = 0;
    return BadValue;
  }
  if (contiguous > 1) {
    client->errorValue = contiguous;
    return BadValue;
  }
  return Success;
}

}  // namespace

int ProcCreateColormap(ClientPtr client) {
  auto* stuff = RequestExact<xCreateColormapReq>(client);
  if (!stuff) return BadLength;
  if (stuff->alloc > AllocAll) {
    client->errorValue = stuff->alloc;
    return BadValue;
  }
  if (!LegalNewID(stuff->mid, client)) {
    client->errorValue = stuff->mid;
    return BadIDChoice;
  }
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityReadAccess);
  if (!window) return BadWindow;
  ScreenPtr screen = window->drawable.pScreen;
  for (int i = 0; i < screen->numVisuals; i++) {
    if (screen->visuals[i].vid != stuff->visual) continue;
    ColormapPtr map = nullptr;
    return CreateColormap(stuff->mid, screen, &screen->visuals[i], &map, stuff->alloc, client->index);
  }
  client->errorValue = stuff->visual;
  return BadValue;
}

int ProcFreeColormap(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->id, SecurityDestroyAccess);
  if (!map) return BadColor;
  // The default colormap stays for the life of the generation.
  if (!(map->flags & IsDefault)) FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

int ProcCopyColormapAndFree(ClientPtr client) {
  auto* stuff = RequestExact<xCopyColormapAndFreeReq>(client);
  if (!stuff) return BadLength;
  if (!LegalNewID(stuff->mid, client)) {
    client->errorValue = stuff->mid;
    return BadIDChoice;
  }
  ColormapPtr source = LookupColormap(client, stuff->srcCmap, SecurityReadAccess | SecurityWriteAccess);
  if (!source) return BadColor;
  return CopyColormapAndFree(stuff->mid, source, client->index);
}

int ProcInstallColormap(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->id, SecurityReadAccess);
  if (!map) return BadColor;
  if (map->pScreen->InstallColormap) map->pScreen->InstallColormap(map);
  return client->closeException;
}

int ProcUninstallColormap(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->id, SecurityReadAccess);
  if (!map) return BadColor;
  if (map->mid != map->pScreen->defColormap && map->pScreen->UninstallColormap) map->pScreen->UninstallColormap(map);
  return client->closeException;
}

int ProcListInstalledColormaps(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->id, client, SecurityReadAccess);
  if (!window) return BadWindow;
  ScreenPtr screen = window->drawable.pScreen;
  const int room = screen->maxInstalledCmaps > 0 ? screen->maxInstalledCmaps : 1;
  auto* ids = static_cast<Colormap*>(Xalloc(room * static_cast<long>(sizeof(Colormap))));
  if (!ids) return BadAlloc;
  const int n = screen->ListInstalledColormaps ? screen->ListInstalledColormaps(screen, ids) : 0;
  auto reply = NewReply<xListInstalledColormapsReply>(client);
  reply.length = static_cast<uint32_t>(n);
  reply.nColormaps = static_cast<uint16_t>(n);
  WriteReplyToClient(client, sizeof(reply), &reply);
  WritePixels(client, ids, static_cast<uint64_t>(n));
  Xfree(ids);
  return client->closeException;
}

int ProcAllocColor(ClientPtr client) {
  auto* stuff = RequestExact<xAllocColorReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityWriteAccess);
  if (!map) return BadColor;
  // A proxy holding the map gives it back first; the request runs again then.
  if (LbxCheckColorRequest(client, map, reinterpret_cast<xReq*>(stuff))) return Success;
  auto reply = NewReply<xAllocColorReply>(client);
  reply.red = stuff->red;
  reply.green = stuff->green;
  reply.blue = stuff->blue;
  reply.pixel = 0;
  const int result = AllocColor(map, &reply.red, &reply.green, &reply.blue, &reply.pixel, client->index);
  if (result != Success) return ColourError(client, result);
  if (Replies(map)) WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}

// The colour the request names, from the colour database, in the reply's
// exact fields and (until allocated or rounded) its screen fields; false
// for a name the database does not know.
template <typename Request, typename Reply>
bool NamedColour(ColormapPtr map, Request* stuff, Reply& reply) {
  if (!OsLookupColor(map->pScreen->myNum, reinterpret_cast<const char*>(RequestTail(stuff)), stuff->nbytes,
                     &reply.exactRed, &reply.exactGreen, &reply.exactBlue))
    return false;
  reply.screenRed = reply.exactRed;
  reply.screenGreen = reply.exactGreen;
  reply.screenBlue = reply.exactBlue;
  return true;
}

int ProcAllocNamedColor(ClientPtr client) {
  auto* stuff = RequestAtLeast<xAllocNamedColorReq>(client);
  if (!stuff || !RequestWithBytes<xAllocNamedColorReq>(client, stuff->nbytes)) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityWriteAccess);
  if (!map) return BadColor;
  // A proxy holding the map gives it back first; the request runs again then.
  if (LbxCheckColorRequest(client, map, reinterpret_cast<xReq*>(stuff))) return Success;
  auto reply = NewReply<xAllocNamedColorReply>(client);
  if (!NamedColour(map, stuff, reply)) return BadName;
  reply.pixel = 0;
  const int result =
      AllocColor(map, &reply.screenRed, &reply.screenGreen, &reply.screenBlue, &reply.pixel, client->index);
  if (result != Success) return ColourError(client, result);
  if (Replies(map)) WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}

int ProcAllocColorCells(ClientPtr client) {
  auto* stuff = RequestExact<xAllocColorCellsReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityWriteAccess);
  if (!map) return BadColor;
  // A proxy holding the map gives it back first; the request runs again then.
  if (LbxCheckColorRequest(client, map, reinterpret_cast<xReq*>(stuff))) return Success;
  if (int status = CheckCellCounts(client, stuff->colors, stuff->contiguous); status != Success) return status;
  const uint64_t words = uint64_t{stuff->colors} + stuff->planes;
  auto* data = static_cast<Pixel*>(Xalloc(static_cast<long>(words * sizeof(Pixel))));
  if (!data) return BadAlloc;
  const int result = AllocColorCells(client->index, map, stuff->colors, stuff->planes, stuff->contiguous != 0, data,
                                     data + stuff->colors);
  if (result != Success) {
    Xfree(data);
    return ColourError(client, result);
  }
  if (Replies(map)) {
    auto reply = NewReply<xAllocColorCellsReply>(client);
    reply.length = static_cast<uint32_t>(words);
    reply.nPixels = stuff->colors;
    reply.nMasks = stuff->planes;
    WriteReplyToClient(client, sizeof(reply), &reply);
    WritePixels(client, data, words);
  }
  Xfree(data);
  return client->closeException;
}

int ProcAllocColorPlanes(ClientPtr client) {
  auto* stuff = RequestExact<xAllocColorPlanesReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityWriteAccess);
  if (!map) return BadColor;
  // A proxy holding the map gives it back first; the request runs again then.
  if (LbxCheckColorRequest(client, map, reinterpret_cast<xReq*>(stuff))) return Success;
  if (int status = CheckCellCounts(client, stuff->colors, stuff->contiguous); status != Success) return status;
  auto* pixels = static_cast<Pixel*>(Xalloc(static_cast<long>(stuff->colors) * static_cast<long>(sizeof(Pixel))));
  if (!pixels) return BadAlloc;
  auto reply = NewReply<xAllocColorPlanesReply>(client);
  Pixel r = 0, g = 0, b = 0;
  const int result = AllocColorPlanes(client->index, map, stuff->colors, stuff->red, stuff->green, stuff->blue,
                                      stuff->contiguous != 0, pixels, &r, &g, &b);
  if (result != Success) {
    Xfree(pixels);
    return ColourError(client, result);
  }
  if (Replies(map)) {
    reply.length = stuff->colors;
    reply.nPixels = stuff->colors;
    reply.redMask = r;
    reply.greenMask = g;
    reply.blueMask = b;
    WriteReplyToClient(client, sizeof(reply), &reply);
    WritePixels(client, pixels, stuff->colors);
  }
  Xfree(pixels);
  return client->closeException;
}

int ProcFreeColors(ClientPtr client) {
  auto* stuff = RequestAtLeast<xFreeColorsReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityWriteAccess);
  if (!map) return BadColor;
  if (map->flags & AllAllocated) return BadAccess;
  const int count = static_cast<int>(client->requestLength - sizeof(xFreeColorsReq) / 4);
  const int result = FreeColors(map, client->index, count, reinterpret_cast<const Pixel*>(RequestTail(stuff)),
                                stuff->planeMask);
  return result != Success ? ColourError(client, result) : client->closeException;
}

int ProcStoreColors(ClientPtr client) {
  auto* stuff = RequestAtLeast<xStoreColorsReq>(client);
  if (!stuff) return BadLength;
  // Whole items only; checked with the length, before the colormap.
  const uint64_t bytes = RequestTailBytes<xStoreColorsReq>(client);
  if (bytes % sizeof(xColorItem)) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityWriteAccess);
  if (!map) return BadColor;
  const int result = StoreColors(map, static_cast<int>(bytes / sizeof(xColorItem)),
                                 reinterpret_cast<xColorItem*>(RequestTail(stuff)));
  return result != Success ? ColourError(client, result) : client->closeException;
}

int ProcStoreNamedColor(ClientPtr client) {
  auto* stuff = RequestAtLeast<xStoreNamedColorReq>(client);
  if (!stuff || !RequestWithBytes<xStoreNamedColorReq>(client, stuff->nbytes)) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityWriteAccess);
  if (!map) return BadColor;
  xColorItem item{};
  if (!OsLookupColor(map->pScreen->myNum, reinterpret_cast<const char*>(RequestTail(stuff)), stuff->nbytes,
                     &item.red, &item.green, &item.blue))
    return BadName;
  item.pixel = stuff->pixel;
  item.flags = stuff->flags;
  const int result = StoreColors(map, 1, &item);
  return result != Success ? ColourError(client, result) : client->closeException;
}

int ProcQueryColors(ClientPtr client) {
  auto* stuff = RequestAtLeast<xQueryColorsReq>(client);
  if (!stuff) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityReadAccess);
  if (!map) return BadColor;
  const uint64_t count = client->requestLength - sizeof(xQueryColorsReq) / 4;
  xrgb* colours = nullptr;
  if (count) {
    colours = static_cast<xrgb*>(Xalloc(static_cast<long>(count * sizeof(xrgb))));
    if (!colours) return BadAlloc;
  }
  const int result = QueryColors(map, static_cast<int>(count), reinterpret_cast<const Pixel*>(RequestTail(stuff)),
                                 colours);
  if (result != Success) {
    Xfree(colours);
    return ColourError(client, result);
  }
  auto reply = NewReply<xQueryColorsReply>(client);
  reply.length = static_cast<uint32_t>(count * sizeof(xrgb) / 4);
  reply.nColors = static_cast<uint16_t>(count);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (count) {
    const int bytes = static_cast<int>(count * sizeof(xrgb));
    if (client->swapped)
      SQColorsExtend(client, bytes, colours);
    else
      WriteToClient(client, bytes, colours);
  }
  Xfree(colours);
  return client->closeException;
}

int ProcLookupColor(ClientPtr client) {
  auto* stuff = RequestAtLeast<xLookupColorReq>(client);
  if (!stuff || !RequestWithBytes<xLookupColorReq>(client, stuff->nbytes)) return BadLength;
  ColormapPtr map = LookupColormap(client, stuff->cmap, SecurityReadAccess);
  if (!map) return BadColor;
  auto reply = NewReply<xLookupColorReply>(client);
  if (!NamedColour(map, stuff, reply)) return BadName;
  if (map->pScreen->ResolveColor)
    map->pScreen->ResolveColor(&reply.screenRed, &reply.screenGreen, &reply.screenBlue, map->pVisual);
  return SendReply(client, reply);
}
