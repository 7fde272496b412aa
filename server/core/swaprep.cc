// Replies, events and errors on their way to a client of the other byte
// order.
#include <cstring>

#include "core/dispatch.h"
#include "core/io.h"
#include "core/os.h"
#include "core/request.h"
#include "core/swap.h"
#include "core/xproto.h"

void SwapConnClientPrefix(xConnClientPrefix* prefix) {
  SwapInPlace(prefix->majorVersion);
  SwapInPlace(prefix->minorVersion);
  SwapInPlace(prefix->nbytesAuthProto);
  SwapInPlace(prefix->nbytesAuthString);
}

void WriteReplyToClient(ClientPtr client, int size, void* reply) {
  if (client->swapped)
    ReplySwapVector[MajorOpcodeOf(client)](client, size, reply);
  else
    WriteToClient(client, size, static_cast<const char*>(reply));
}

// A reply or an event that this server cannot swap yet: the client is
// closed rather than sent bytes in the wrong order.
void ReplyNotSwappd(ClientPtr client, int, void*) {
  ErrorF("client %d: a reply cannot be byte-swapped; closing the client\n", client->index);
  MarkClientException(client);
}

void NotImplemented(xEvent* from, xEvent* to) {
  // WriteEventsToClient closes the client before an event reaches here; an
  // event that arrives anyway goes out as zeros rather than unswapped.
  ErrorF("an event of type %d cannot be byte-swapped\n", from->u.u.type);
  std::memset(to, 0, sizeof(xEvent));
}

void SGenericReply(ClientPtr client, int size, void* reply) {
  auto* rep = static_cast<xGenericReply*>(reply);
  SwapInPlace(rep->sequenceNumber);
  WriteToClient(client, size, static_cast<const char*>(reply));
}

void SGetInputFocusReply(ClientPtr client, int size, void* reply) {
  auto* rep = static_cast<xGetInputFocusReply*>(reply);
  SwapInPlace(rep->sequenceNumber);
  SwapInPlace(rep->focus);
  WriteToClient(client, size, static_cast<const char*>(reply));
}

void SQueryBestSizeReply(ClientPtr client, int size, void* reply) {
  auto* rep = static_cast<xQueryBestSizeReply*>(reply);
  SwapInPlace(rep->sequenceNumber);
  SwapInPlace(rep->width);
  SwapInPlace(rep->height);
  WriteToClient(client, size, static_cast<const char*>(reply));
}

void SErrorEvent(xEvent* from, xEvent* to) {
  const auto* f = reinterpret_cast<const xError*>(from);
  auto* t = reinterpret_cast<xError*>(to);
  *t = *f;
  t->type = X_Error;
  SwapInPlace(t->sequenceNumber);
  SwapInPlace(t->resourceID);
  SwapInPlace(t->minorCode);
}

void SListExtensionsReply(ClientPtr client, int size, void* reply) {
  auto* rep = static_cast<xListExtensionsReply*>(reply);
  SwapInPlace(rep->sequenceNumber);
  SwapInPlace(rep->length);
  WriteToClient(client, size, static_cast<const char*>(reply));
}
