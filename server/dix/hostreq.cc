// The host-access requests: ChangeHosts, ListHosts and SetAccessControl.
#include "os/access.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "dix/hooks.h"

int ProcChangeHosts(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeHostsReq>(client);
  if (!stuff || !RequestWithBytes<xChangeHostsReq>(client, stuff->hostLength)) return BadLength;
  const void* address = RequestTail(stuff);
  switch (stuff->mode) {
    case HostInsert:
      return AddHost(client, stuff->hostFamily, stuff->hostLength, address);
    case HostDelete:
      return RemoveHost(client, stuff->hostFamily, stuff->hostLength, address);
    default:
      client->errorValue = stuff->mode;
      return BadValue;
  }
}

int ProcListHosts(ClientPtr client) {
  if (!RequestExact<xListHostsReq>(client)) return BadLength;
  if (client->trustLevel != XSecurityClientTrusted) {
    SecurityAudit("client %d attempted to list hosts\n", client->index);
    return BadAccess;
  }
  void* data = nullptr;
  int nHosts = 0, length = 0;
  bool enabled = false;
  if (int result = GetHosts(&data, &nHosts, &length, &enabled); result != Success) return result;
  xListHostsReply reply{};
  reply.type = X_Reply;
  reply.enabled = enabled ? 1 : 0;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(length) >> 2;
  reply.nHosts = static_cast<uint16_t>(nHosts);
  WriteReplyToClient(client, sizeof reply, &reply);
  if (length) {
    client->replySwapProc = SLHostsExtend;
    WriteSwappedDataToClient(client, length, data);
  }
  Xfree(data);
  return client->closeException;
}

int ProcChangeAccessControl(ClientPtr client) {
  auto* stuff = RequestExact<xSetAccessControlReq>(client);
  if (!stuff) return BadLength;
  if (stuff->mode != EnableAccess && stuff->mode != DisableAccess) {
    client->errorValue = stuff->mode;
    return BadValue;
  }
  return ChangeAccessControl(client, stuff->mode == EnableAccess);
}
