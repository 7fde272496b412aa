#include "windows/focus.h"

#include "dix/request.h"
#include "dix/swap.h"
#include "proto/xproto.h"

int ProcGetInputFocus(ClientPtr client) {
  if (!RequestExact<xReq>(client)) return BadLength;
  xGetInputFocusReply rep{};
  rep.type = X_Reply;
  rep.revertTo = RevertToNone;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = 0;
  rep.focus = PointerRoot;
  WriteReplyToClient(client, sizeof(rep), &rep);
  return client->closeException;
}
