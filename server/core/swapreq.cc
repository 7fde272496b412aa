// Requests of clients of the other byte order, swapped in place before the
// normal handler runs. The length field is swapped first, always.
#include "core/dispatch.h"
#include "core/request.h"
#include "core/swap.h"
#include "core/xproto.h"

int SProcSimpleReq(ClientPtr client) {
  SwapInPlace(RequestAs<xReq>(client)->length);
  return ProcVector[MajorOpcodeOf(client)](client);
}

int SProcNoOperation(ClientPtr client) {
  SwapInPlace(RequestAs<xReq>(client)->length);
  return ProcVector[X_NoOperation](client);
}

int SProcQueryBestSize(ClientPtr client) {
  auto* stuff = RequestAs<xQueryBestSizeReq>(client);
  SwapInPlace(stuff->length);
  if (!RequestSizeMatch<xQueryBestSizeReq>(client)) return BadLength;
  SwapInPlace(stuff->drawable);
  SwapInPlace(stuff->width);
  SwapInPlace(stuff->height);
  return ProcVector[X_QueryBestSize](client);
}

// A request whose only field is one resource ID (own opcode).
int SProcResourceReq(ClientPtr client) {
  auto* stuff = RequestAs<xResourceReq>(client);
  SwapInPlace(stuff->length);
  if (!RequestAtLeastSize<xResourceReq>(client)) return BadLength;
  SwapInPlace(stuff->id);
  return ProcVector[MajorOpcodeOf(client)](client);
}

int SProcCreateGC(ClientPtr client) {
  auto* stuff = RequestAs<xCreateGCReq>(client);
  SwapInPlace(stuff->length);
  if (!RequestAtLeastSize<xCreateGCReq>(client)) return BadLength;
  SwapInPlace(stuff->gc);
  SwapInPlace(stuff->drawable);
  SwapInPlace(stuff->mask);
  // The value list: one 32-bit value per mask bit, up to the end.
  auto* values = reinterpret_cast<uint32_t*>(stuff + 1);
  const uint64_t count = RequestExtraBytes<xCreateGCReq>(client) / 4;
  for (uint64_t i = 0; i < count; i++) SwapInPlace(values[i]);
  return ProcVector[X_CreateGC](client);
}

int SProcQueryExtension(ClientPtr client) {
  auto* stuff = RequestAs<xQueryExtensionReq>(client);
  SwapInPlace(stuff->length);
  if (!RequestAtLeastSize<xQueryExtensionReq>(client)) return BadLength;
  SwapInPlace(stuff->nbytes);
  return ProcVector[X_QueryExtension](client);
}
