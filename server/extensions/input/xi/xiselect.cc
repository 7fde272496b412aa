// X Input: selecting device events on windows and the per-device
// do-not-propagate lists, and reading both back.
#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "os/os.h"
#include "os/output.h"
#include "windows/tree/window.h"

namespace {

enum : uint8_t { AddToList = 0, DeleteFromList = 1 };

// A window request's window: BadWindow (the id in the error value) when
// it does not exist.
WindowPtr RequestWindow(ClientPtr client, XID id) {
  WindowPtr window = SecurityLookupWindow(id, client, SecurityReadAccess);
  if (!window) client->errorValue = id;
  return window;
}

bool SameClient(XID resource, ClientPtr client) { return CLIENT_ID(resource) == client->index; }

// The request's list of classes as masks per device id.
int ListMasks(ClientPtr client, xXIWindowClassesReq* stuff, XIClassMask masks[XIMaxDevices]) {
  const auto* classes = reinterpret_cast<const uint32_t*>(RequestTail(stuff));
  return CreateMaskFromList(client, classes, stuff->count, masks, nullptr);
}

// The request with its count of classes after it; null when the length
// disagrees.
xXIWindowClassesReq* WindowClassesRequest(ClientPtr client) {
  auto* stuff = RequestAtLeast<xXIWindowClassesReq>(client);
  if (!stuff || client->requestLength != sizeof(xXIWindowClassesReq) / 4 + uint64_t{stuff->count}) return nullptr;
  return stuff;
}

// Writes the classes after a reply in the client's byte order.
void WriteClasses(ClientPtr client, uint32_t* classes, int count) {
  if (count == 0) return;
  client->replySwapProc = Swap32Write;
  WriteSwappedDataToClient(client, count * 4, classes);
}

}  // namespace

int ProcXSelectExtensionEvent(ClientPtr client) {
  xXIWindowClassesReq* stuff = WindowClassesRequest(client);
  if (!stuff) return BadLength;
  WindowPtr window = RequestWindow(client, stuff->window);
  if (!window) return BadWindow;
  XIClassMask masks[XIMaxDevices];
  if (int rc = ListMasks(client, stuff, masks); rc != Success) return rc;
  // Selections already made for lower ids stay when a later one fails.
  for (int id = 0; id < XIMaxDevices; id++) {
    if (!masks[id].device) continue;
    if (int rc = SelectForWindow(masks[id].device, window, client, masks[id].mask, ExtExclusiveMasks[id],
                                 ExtValidMasks[id]);
        rc != Success)
      return rc;
  }
  return Success;
}

int ProcXGetSelectedExtensionEvents(ClientPtr client) {
  auto* stuff = RequestExact<xXIWindowReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = RequestWindow(client, stuff->window);
  if (!window) return BadWindow;
  xGetSelectedExtensionEventsReply rep{};
  rep.type = X_Reply;
  rep.xiReqType = X_GetSelectedExtensionEvents;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  OtherInputMasks* masks = wOtherInputMasks(window);
  if (!masks) {
    WriteReplyToClient(client, sizeof(rep), &rep);
    return client->closeException;
  }
  // The requesting client's classes, then every client's (its own again).
  auto classesOf = [](uint32_t* out, const InputClients& c) {
    int n = 0;
    for (int id = 0; id < XIMaxDevices; id++) n += ClassFromMask(out ? out + n : nullptr, c.mask[id], id);
    return n;
  };
  int mine = 0, all = 0;
  for (InputClientsPtr c = masks->inputClients; c; c = c->next) {
    const int n = classesOf(nullptr, *c);
    if (SameClient(c->resource, client)) mine += n;
    all += n;
  }
  const int total = mine + all;
  uint32_t* classes = nullptr;
  if (total) {
    classes = static_cast<uint32_t*>(Xalloc(4L * total));
    if (!classes) return BadAlloc;
    int at = 0;
    for (InputClientsPtr c = masks->inputClients; c; c = c->next)
      if (SameClient(c->resource, client)) at += classesOf(classes + at, *c);
    for (InputClientsPtr c = masks->inputClients; c; c = c->next) at += classesOf(classes + at, *c);
  }
  rep.this_client_count = static_cast<uint16_t>(mine);
  rep.all_clients_count = static_cast<uint16_t>(all);
  rep.length = static_cast<uint32_t>(total);
  WriteReplyToClient(client, sizeof(rep), &rep);
  WriteClasses(client, classes, total);
  Xfree(classes);
  return client->closeException;
}

int ProcXChangeDeviceDontPropagateList(ClientPtr client) {
  xXIWindowClassesReq* stuff = WindowClassesRequest(client);
  if (!stuff) return BadLength;
  WindowPtr window = RequestWindow(client, stuff->window);
  if (!window) return BadWindow;
  XIClassMask masks[XIMaxDevices];
  if (stuff->mode != AddToList && stuff->mode != DeleteFromList) {
    client->errorValue = stuff->mode;
    return XIErrorCode(XI_BadMode);
  }
  if (int rc = ListMasks(client, stuff, masks); rc != Success) return rc;
  OtherInputMasks* others = wOtherInputMasks(window);
  if (!others && stuff->mode == DeleteFromList) return Success;
  for (int id = 0; id < XIMaxDevices; id++) {
    if (masks[id].mask == 0) continue;
    Mask current = others ? others->dontPropagateMask[id] : 0;
    const Mask mask = stuff->mode == DeleteFromList ? current & ~masks[id].mask : current | masks[id].mask;
    if (DeviceEventSuppressForWindow(window, client, mask, id) != Success) {
      client->errorValue = mask;
      return XIErrorCode(XI_BadClass);
    }
    others = wOtherInputMasks(window);
  }
  return Success;
}

int ProcXGetDeviceDontPropagateList(ClientPtr client) {
  auto* stuff = RequestExact<xXIWindowReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = RequestWindow(client, stuff->window);
  if (!window) return BadWindow;
  OtherInputMasks* others = wOtherInputMasks(window);
  int count = 0;
  if (others)
    for (int id = 0; id < XIMaxDevices; id++) count += ClassFromMask(nullptr, others->dontPropagateMask[id], id);
  uint32_t* classes = nullptr;
  if (count) {
    classes = static_cast<uint32_t*>(Xalloc(4L * count));
    if (!classes) return BadAlloc;
    int at = 0;
    for (int id = 0; id < XIMaxDevices; id++) at += ClassFromMask(classes + at, others->dontPropagateMask[id], id);
  }
  xXICountReply rep{};
  rep.type = X_Reply;
  rep.xiReqType = X_GetDeviceDontPropagateList;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = static_cast<uint32_t>(count);
  rep.count = static_cast<uint16_t>(count);
  WriteReplyToClient(client, sizeof(rep), &rep);
  WriteClasses(client, classes, count);
  Xfree(classes);
  return client->closeException;
}
