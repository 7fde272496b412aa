// XEVIE: the requests of the client that intercepts input events, and the
// state the core's keyboard and pointer processing diverts them by.
#include "extensions/protocol/xevie.h"

#include <cstring>

#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/connection.h"
#include "proto/xevieproto.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"

int xevieFlag = 0;
int xevieClientIndex = 0;
Mask xevieMask = 0;
DeviceIntRec* xeviekb = nullptr;
DeviceIntRec* xeviemouse = nullptr;
int xevieEventSent = 0;
int xevieKBEventSent = 0;

// Which event mask bit selects each event type; types 0 and 1 are no events.
const Mask xevieFilters[128] = {
    0x80000000, 0x80000000, KeyPressMask, KeyReleaseMask, ButtonPressMask, ButtonReleaseMask, PointerMotionMask,
};

int XevieReqCode = 0;
int XevieErrorBase = 0;

namespace {

void EndXevie() {
  xevieFlag = 0;
  xevieClientIndex = 0;
  // The next XEVIE client sees only what it selects itself.
  xevieMask = 0;
  DeleteCallback(&ClientStateCallback, XevieClientStateCallback, nullptr);
}

bool IsXevieClient(const ClientRecord* client) { return xevieFlag && client->index == xevieClientIndex; }

void Reply(ClientPtr client, uint8_t started = 0) {
  xXevieReply reply{};
  reply.type = X_Reply;
  reply.started = started;
  reply.sequence_number = static_cast<uint16_t>(client->sequence);
  WriteReplyToClient(client, sizeof(reply), &reply);
}

int ProcXevieQueryVersion(ClientPtr client) {
  if (!RequestExact<xXevieQueryVersionReq>(client)) return BadLength;
  xXevieQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequence_number = static_cast<uint16_t>(client->sequence);
  reply.server_major_version = XevieMajorVersion;
  reply.server_minor_version = XevieMinorVersion;
  return SendReply(client, reply);
}

int ProcXevieStart(ClientPtr client) {
  if (!RequestExact<xXevieWordReq>(client)) return BadLength;
  // Diverted events reach the XEVIE client in the server's byte order and
  // the events it hands back are taken as they are: a client of the other
  // byte order could not read the one nor write the other.
  if (client->swapped) return BadImplementation;
  if (xevieFlag) return BadAccess;
  if (!AddCallback(&ClientStateCallback, XevieClientStateCallback, nullptr)) return BadAlloc;
  xevieFlag = 1;
  xevieClientIndex = client->index;
  Reply(client, 1);
  return client->closeException;
}

int ProcXevieEnd(ClientPtr client) {
  if (!RequestExact<xXevieWordReq>(client)) return BadLength;
  if (xevieFlag && client->index != xevieClientIndex) return BadAccess;
  EndXevie();
  Reply(client);
  return client->closeException;
}

int ProcXevieSelectInput(ClientPtr client) {
  auto* stuff = RequestExact<xXevieWordReq>(client);
  if (!stuff) return BadLength;
  if (!IsXevieClient(client)) return BadAccess;
  xevieMask = stuff->value;
  Reply(client);
  return client->closeException;
}

int ProcXevieSend(ClientPtr client) {
  auto* stuff = RequestExact<xXevieSendReq>(client);
  if (!stuff) return BadLength;
  if (!IsXevieClient(client)) return BadAccess;
  Reply(client);
  xEvent event;
  std::memcpy(&event, stuff->event, sizeof(event));
  switch (event.u.u.type & 0x7F) {
    case KeyPress:
    case KeyRelease:
      // With XKB the key event was delivered when it was diverted: handing
      // it back only marks it.
      xevieKBEventSent = 1;
      if (noXkbExtension && xeviekb) CoreProcessKeyboardEvent(&event, xeviekb, 1);
      break;
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
      if (!xeviemouse) break;  // no pointer event was ever diverted
      xevieEventSent = 1;
      CoreProcessPointerEvent(&event, xeviemouse, 1);
      break;
    default:
      break;
  }
  return client->closeException;
}

constexpr RequestRow xevieRequests[] = {
    {X_XevieQueryVersion, ProcXevieQueryVersion, ExactRequest<xXevieQueryVersionReq>("2s"),
     ReplyLayout<xXevieQueryVersionReply>("2s 20b")},
    {X_XevieStart, ProcXevieStart, ExactRequest<xXevieWordReq>("l"), ReplyLayout<xXevieReply>("24b")},
    {X_XevieEnd, ProcXevieEnd, ExactRequest<xXevieWordReq>("l"), ReplyLayout<xXevieReply>("24b")},
    {X_XevieSend, ProcXevieSend, ExactRequest<xXevieSendReq>("32b l"), ReplyLayout<xXevieReply>("24b")},
    {X_XevieSelectInput, ProcXevieSelectInput, ExactRequest<xXevieWordReq>("l"), ReplyLayout<xXevieReply>("24b")},
};

void XevieResetProc(ExtensionRecord*) {}

}  // namespace

void XevieServerGrabStateCallback(CallbackListPtr*, void*, void* callData) {
  xeviegrabState = static_cast<ServerGrabInfoRec*>(callData)->grabstate == SERVER_GRABBED;
}

void XevieClientStateCallback(CallbackListPtr*, void*, void* callData) {
  ClientPtr client = static_cast<ClientStateInfo*>(callData)->client;
  if ((client->state == ClientStateRetained || client->state == ClientStateGone) && IsXevieClient(client)) EndXevie();
}

void XevieExtensionInit() {
  if (!AddCallback(&ServerGrabCallback, XevieServerGrabStateCallback, nullptr)) return;
  ExtensionRecord* extension = AddExtension(XevieExtensionName, 0, 0, xevieRequests, XevieResetProc);
  if (!extension) return;
  XevieReqCode = extension->base;
  XevieErrorBase = extension->errorBase;
}
