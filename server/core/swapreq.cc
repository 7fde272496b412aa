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
