// TOG-CUP: the reserved colormap entries and read-only colours allocated
// by the list.
#include "extensions/protocol/xcup.h"

#include <cstring>
#include <vector>

#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/output.h"
#include "proto/xproto.h"
#include "windows/colormaps/colormap.h"

namespace {

constexpr SwapLayout kColorItemLayout = RecordLayout<xColorItem>("l 3s 2b");
// The flags byte of an item the server allocated.
constexpr uint8_t kAllocated = 8;

int ProcXcupQueryVersion(ClientPtr client) {
  if (!RequestExact<xXcupQueryVersionReq>(client)) return BadLength;
  xXcupQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequence_number = static_cast<uint16_t>(client->sequence);
  reply.server_major_version = XcupMajorVersion;
  reply.server_minor_version = XcupMinorVersion;
  return SendReply(client, reply);
}

// The reply and its items, the items swapped for a client of the other
// byte order.
int WriteItems(ClientPtr client, xColorItem* items, size_t count) {
  xXcupItemsReply reply{};
  reply.type = X_Reply;
  reply.sequence_number = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(count * 3);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (count == 0) return client->closeException;
  if (client->swapped) SwapItemsInPlace(reinterpret_cast<uint8_t*>(items), count, kColorItemLayout);
  WriteToClient(client, static_cast<int>(count * sizeof(xColorItem)), items);
  return client->closeException;
}

int ProcXcupGetReservedColormapEntries(ClientPtr client) {
  auto* stuff = RequestExact<xXcupGetReservedColormapEntriesReq>(client);
  if (!stuff) return BadLength;
  if (stuff->screen >= static_cast<uint32_t>(screenInfo.numScreens)) {
    client->errorValue = stuff->screen;
    return BadValue;
  }
  const ScreenRecord* screen = screenInfo.screens[stuff->screen];
  xColorItem items[2] = {{static_cast<uint32_t>(screen->blackPixel), 0, 0, 0, 0, 0},
                         {static_cast<uint32_t>(screen->whitePixel), 0xffff, 0xffff, 0xffff, 0, 0}};
  return WriteItems(client, items, 2);
}

int ProcXcupStoreColors(ClientPtr client) {
  auto* stuff = RequestAtLeast<xXcupStoreColorsReq>(client);
  if (!stuff) return BadLength;
  auto* map = static_cast<ColormapPtr>(SecurityLookupIDByType(client, stuff->cmap, RT_COLORMAP, SecurityWriteAccess));
  if (!map) {
    client->errorValue = stuff->cmap;
    return BadColor;
  }
  if (IsStaticClass(map->c_class)) return BadMatch;
  const size_t bytes = RequestTailBytes<xXcupStoreColorsReq>(client);
  if (bytes % sizeof(xColorItem) != 0) return BadLength;
  const size_t count = bytes / sizeof(xColorItem);
  std::vector<xColorItem> items(count);
  if (count) std::memcpy(items.data(), RequestTail(stuff), bytes);
  for (xColorItem& item : items) {
    Pixel pixel = item.pixel;
    if (AllocColor(map, &item.red, &item.green, &item.blue, &pixel, client->index) == Success) {
      item.pixel = static_cast<uint32_t>(pixel);
      item.flags = kAllocated;
    } else {
      item.flags = 0;
    }
  }
  return WriteItems(client, items.data(), count);
}

constexpr RequestRow xcupRequests[] = {
    {X_XcupQueryVersion, ProcXcupQueryVersion, ExactRequest<xXcupQueryVersionReq>("2s"),
     ReplyLayout<xXcupQueryVersionReply>("2s 20b")},
    {X_XcupGetReservedColormapEntries, ProcXcupGetReservedColormapEntries,
     ExactRequest<xXcupGetReservedColormapEntriesReq>("l"), ReplyLayout<xXcupItemsReply>("24b")},
    {X_XcupStoreColors, ProcXcupStoreColors, ItemsRequest<xXcupStoreColorsReq, xColorItem>("l", "l 3s 2b"),
     ReplyLayout<xXcupItemsReply>("24b")},
};

void XcupResetProc(ExtensionRecord*) {}

}  // namespace

void XcupExtensionInit() { AddExtension(XcupExtensionName, 0, 0, xcupRequests, XcupResetProc); }
