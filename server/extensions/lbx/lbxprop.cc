// LBX property requests: a proxy may keep a value it stores to itself (the
// server records its type, format and size under a tag the proxy owns) and
// reads values back as tags when it holds them already. A request that
// needs data a proxy still owes waits until the proxy sends them.
#include <algorithm>
#include <cstring>

#include "dix/atom.h"
#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/lbx/lbxswap.h"
#include "extensions/lbx/lbxtags.h"
#include "os/connection.h"
#include "os/input.h"
#include "os/output.h"
#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/properties/property.h"
#include "windows/tree/window.h"

namespace {

// The client whose request LbxStallPropRequest last put back, so that a
// handler learns that its request did not run.
ClientPtr stalledClient;

void WriteData(ClientPtr client, int format, uint64_t bytes, const uint8_t* data) {
  if (!bytes) return;
  const int n = static_cast<int>(bytes);
  if (!client->swapped || format == 8)
    WriteToClient(client, n, data);
  else if (format == 16)
    CopySwap16Write(client, n, static_cast<const void*>(data));
  else
    CopySwap32Write(client, n, static_cast<const void*>(data));
}

}  // namespace

void LbxStallPropRequest(ClientPtr client, PropertyRec* prop) {
  LbxQueryTagData(client, prop->owner_pid, prop->tag_id, static_cast<int>(prop->type));
  if (client->swapped) LbxSwapRequestBack(client);
  ResetCurrentRequest(client);
  client->sequence--;
  IgnoreClient(client);
  stalledClient = client;
}

void LbxWriteGetpropReply(ClientPtr client, xLbxGetPropertyReply* reply) {
  if (client->swapped) {
    reply->sequenceNumber = Swap16(reply->sequenceNumber);
    for (uint32_t* field : {&reply->length, &reply->propertyType, &reply->bytesAfter, &reply->nItems, &reply->tag})
      *field = Swap32(*field);
  }
  WriteToClient(client, sizeof(*reply), reply);
}

int ProcLbxChangeProperty(ClientPtr client) {
  auto* stuff = RequestExact<xLbxChangePropertyReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  if (stuff->mode > PropModeAppend) return Refuse(client, BadValue, stuff->mode);
  if (stuff->format != 8 && stuff->format != 16 && stuff->format != 32)
    return Refuse(client, BadValue, stuff->format);
  if (stuff->nUnits > 1073741817u) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  if (!ValidAtom(stuff->property)) return Refuse(client, BadAtom, stuff->property);
  if (!ValidAtom(stuff->type)) return Refuse(client, BadAtom, stuff->type);

  xLbxChangePropertyReply reply = ReplyTo<xLbxChangePropertyReply>(client);
  switch (SecurityCheckPropertyAccess(client, window, stuff->property, SecurityWriteAccess)) {
    case SecurityIgnoreOperation:
      break;
    case SecurityErrorOperation:
      return Refuse(client, BadAtom, stuff->property);
    default: {
      XID tag = 0;
      stalledClient = nullptr;
      const int err = LbxChangeWindowProperty(client, window, stuff->property, stuff->type, stuff->format,
                                              stuff->mode, stuff->nUnits, false, RequestTail(stuff), true, &tag);
      if (stalledClient == client) {
        stalledClient = nullptr;
        return client->closeException;  // runs again once the data arrive
      }
      if (err != Success) return err;
      reply.tag = tag;
    }
  }
  if (client->swapped) {
    reply.sequenceNumber = Swap16(reply.sequenceNumber);
    reply.tag = Swap32(reply.tag);
  }
  WriteToClient(client, sizeof(reply), &reply);
  return client->closeException;
}

int ProcLbxGetProperty(ClientPtr client) {
  auto* stuff = RequestExact<xLbxGetPropertyReq>(client);
  if (!stuff) return BadLength;
  if (stuff->remove) UpdateCurrentTime();
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityReadAccess);
  if (!window) return BadWindow;
  if (!ValidAtom(stuff->property)) return Refuse(client, BadAtom, stuff->property);
  if (stuff->remove > 1) return Refuse(client, BadValue, stuff->remove);
  if (stuff->type != AnyPropertyType && !ValidAtom(stuff->type)) return Refuse(client, BadAtom, stuff->type);

  xLbxGetPropertyReply reply = ReplyTo<xLbxGetPropertyReply>(client);
  PropertyPtr prop = FindWindowProperty(window, stuff->property);
  if (!prop) {
    LbxWriteGetpropReply(client, &reply);
    return client->closeException;
  }
  reply.format = static_cast<uint8_t>(prop->format);
  reply.propertyType = prop->type;
  // The same access rule as the core's GetProperty: LBX is open to
  // untrusted clients.
  const Mask access = SecurityReadAccess | (stuff->remove ? Mask{SecurityDestroyAccess} : Mask{0});
  switch (SecurityCheckPropertyAccess(client, window, stuff->property, access)) {
    case SecurityIgnoreOperation:
      LbxWriteGetpropReply(client, &reply);
      return client->closeException;
    case SecurityErrorOperation:
      return Refuse(client, BadAtom, stuff->property);
  }
  if (stuff->type != AnyPropertyType && stuff->type != prop->type) {
    reply.bytesAfter = prop->size;  // in the property's units
    LbxWriteGetpropReply(client, &reply);
    return client->closeException;
  }

  const uint64_t unit = static_cast<uint64_t>(prop->format / 8);
  const uint64_t n = unit * prop->size;
  const uint64_t offset = uint64_t{stuff->longOffset} * 4;
  if (offset > n) return Refuse(client, BadValue, stuff->longOffset);
  if (prop->tag_id && prop->owner_pid) {
    LbxStallPropRequest(client, prop);
    stalledClient = nullptr;
    return client->closeException;
  }
  const uint64_t len = std::min(n - offset, uint64_t{stuff->longLength} * 4);
  const uint64_t after = n - offset - len;
  const bool deleting = stuff->remove && after == 0;
  const int pid = LbxProxyIdOf(client);

  XID tag = prop->tag_id;
  bool send = true;
  if (tag)
    send = !TagProxyMarked(tag, pid);
  else if (n > 0 && prop->data && !deleting)
    tag = TagSaveTag(LbxTagTypeProperty, static_cast<int>(n), prop, &prop->tag_id);
  if (tag && send) TagMarkProxy(tag, pid);

  // Under a tag the proxy gets the whole value, to keep; otherwise the slice.
  const uint8_t* from = static_cast<const uint8_t*>(prop->data);
  uint64_t sent = 0;
  if (send) {
    if (tag) {
      sent = n;
    } else {
      sent = len;
      from = from ? from + offset : nullptr;
    }
  }
  reply.bytesAfter = static_cast<uint32_t>(after);
  reply.nItems = static_cast<uint32_t>(unit ? sent / unit : 0);
  reply.length = static_cast<uint32_t>(RequestUnits(sent));
  reply.tag = tag;

  if (deleting) {
    xEvent event{};
    event.u.u.type = PropertyNotify;
    event.u.property.window = window->drawable.id;
    event.u.property.atom = prop->propertyName;
    event.u.property.time = currentTime.milliseconds;
    event.u.property.state = PropertyDelete;
    DeliverEvents(window, &event, 1, nullptr);
  }
  LbxWriteGetpropReply(client, &reply);
  if (sent && from) WriteData(client, prop->format, sent, from);
  if (deleting) RemoveWindowProperty(window, prop);
  return client->closeException;
}
