// X-Resource: reads the client table and the resource database; the core
// resource types get their printable names here.
#include "extensions/protocol/xres.h"

#include <cstdio>
#include <vector>

#include "dix/atom.h"
#include "dix/client.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/output.h"
#include "proto/xproto.h"
#include "windows/drawing/pixmap.h"

namespace {

constexpr SwapLayout kPairLayout = RecordLayout<xXResClient>("2l");

// Writes count pairs of 32-bit words after a reply, in the client's order.
void WritePairs(ClientPtr client, std::vector<uint32_t>& words) {
  if (words.empty()) return;
  if (client->swapped) SwapItemsInPlace(reinterpret_cast<uint8_t*>(words.data()), words.size() / 2, kPairLayout);
  WriteToClient(client, static_cast<int>(words.size() * sizeof(uint32_t)), words.data());
}

int ProcXResQueryVersion(ClientPtr client) {
  if (!RequestExact<xXResQueryVersionReq>(client)) return BadLength;
  xXResQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.server_major = XResMajorVersion;
  reply.server_minor = XResMinorVersion;
  return SendReply(client, reply);
}

int ProcXResQueryClients(ClientPtr client) {
  if (!RequestExact<xXResQueryClientsReq>(client)) return BadLength;
  std::vector<uint32_t> entries;
  for (int i = 1; i < currentMaxClients; i++)
    if (clients[i]) {
      entries.push_back(clients[i]->resourceBase);
      entries.push_back(RESOURCE_ID_MASK);
    }
  xXResQueryClientsReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.num_clients = static_cast<uint32_t>(entries.size() / 2);
  reply.length = static_cast<uint32_t>(entries.size());
  WriteReplyToClient(client, sizeof(reply), &reply);
  WritePairs(client, entries);
  return client->closeException;
}

// The client a probed ID belongs to; null (BadValue) for the server's own
// IDs and for empty slots.
ClientPtr ProbedClient(ClientPtr client, XID id) {
  const int index = CLIENT_ID(id);
  if (index == 0 || index >= currentMaxClients || !clients[index]) {
    client->errorValue = id;
    return nullptr;
  }
  return clients[index];
}

int ProcXResQueryClientResources(ClientPtr client) {
  auto* stuff = RequestExact<xXResQueryClientReq>(client);
  if (!stuff) return BadLength;
  ClientPtr owner = ProbedClient(client, stuff->xid);
  if (!owner) return BadValue;
  std::vector<uint32_t> counts(lastResourceType + 1, 0);
  FindAllClientResources(
      owner,
      [](void*, XID, RESTYPE type, void* closure) {
        auto& counts = *static_cast<std::vector<uint32_t>*>(closure);
        const RESTYPE number = type & TypeMask;
        if (number >= 1 && number <= counts.size()) counts[number - 1]++;
      },
      &counts);
  std::vector<uint32_t> entries;
  for (RESTYPE t = 1; t <= lastResourceType; t++) {
    if (!counts[t - 1]) continue;
    if (ResourceNames[t] == None) {
      char name[40];
      std::snprintf(name, sizeof(name), "Unregistered resource %u", static_cast<unsigned>(t));
      RegisterResourceName(t, name);
    }
    entries.push_back(ResourceNames[t]);
    entries.push_back(counts[t - 1]);
  }
  xXResQueryClientResourcesReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.num_types = static_cast<uint32_t>(entries.size() / 2);
  reply.length = static_cast<uint32_t>(entries.size());
  WriteReplyToClient(client, sizeof(reply), &reply);
  WritePairs(client, entries);
  return client->closeException;
}

int ProcXResQueryClientPixmapBytes(ClientPtr client) {
  auto* stuff = RequestExact<xXResQueryClientReq>(client);
  if (!stuff) return BadLength;
  ClientPtr owner = ProbedClient(client, stuff->xid);
  if (!owner) return BadValue;
  uint64_t bytes = 0;
  FindClientResourcesByType(
      owner, RT_PIXMAP,
      [](void* value, XID, void* closure) {
        const auto* pixmap = static_cast<PixmapPtr>(value);
        *static_cast<uint64_t*>(closure) += uint64_t(uint32_t(pixmap->devKind)) * pixmap->drawable.height;
      },
      &bytes);
  xXResQueryClientPixmapBytesReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  // The protocol's 32-bit total; the overflow word stays 0 as in version 1.0.
  reply.bytes = static_cast<uint32_t>(bytes);
  return SendReply(client, reply);
}

constexpr RequestRow xresRequests[] = {
    {X_XResQueryVersion, ProcXResQueryVersion, ExactRequest<xXResQueryVersionReq>("4b"),
     ReplyLayout<xXResQueryVersionReply>("2s 20b")},
    {X_XResQueryClients, ProcXResQueryClients, ExactRequest<xXResQueryClientsReq>(""),
     ReplyLayout<xXResQueryClientsReply>("l 20b")},
    {X_XResQueryClientResources, ProcXResQueryClientResources, ExactRequest<xXResQueryClientReq>("l"),
     ReplyLayout<xXResQueryClientResourcesReply>("l 20b")},
    {X_XResQueryClientPixmapBytes, ProcXResQueryClientPixmapBytes, ExactRequest<xXResQueryClientReq>("l"),
     ReplyLayout<xXResQueryClientPixmapBytesReply>("2l 16b")},
};

void ResResetProc(ExtensionRecord*) {}

}  // namespace

void ResExtensionInit() {
  if (!AddExtension(XResExtensionName, 0, 0, xresRequests, ResResetProc)) return;
  const struct {
    RESTYPE type;
    const char* name;
  } names[] = {{RT_NONE, "NONE"},           {RT_WINDOW, "WINDOW"},
               {RT_PIXMAP, "PIXMAP"},       {RT_GC, "GC"},
               {RT_FONT, "FONT"},           {RT_CURSOR, "CURSOR"},
               {RT_COLORMAP, "COLORMAP"},   {RT_CMAPENTRY, "COLORMAP ENTRY"},
               {RT_OTHERCLIENT, "OTHER CLIENT"}, {RT_PASSIVEGRAB, "PASSIVE GRAB"}};
  for (const auto& n : names) RegisterResourceName(n.type, n.name);
}
