// What happens to a client's resources when it leaves (ChangeCloseDownMode),
// and KillClient, which ends a client or frees the resources of those that
// left with RetainTemporary.
#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "proto/xproto.h"

int ProcChangeCloseDownMode(ClientPtr client) {
  auto* stuff = RequestExact<xSetCloseDownModeReq>(client);
  if (!stuff) return BadLength;
  if (stuff->mode > RetainTemporary) {
    client->errorValue = stuff->mode;
    return BadValue;
  }
  client->closeDownMode = stuff->mode;
  return client->closeException;
}

int ProcKillClient(ClientPtr client) {
  auto* stuff = RequestExact<xKillClientReq>(client);
  if (!stuff) return BadLength;
  if (stuff->id == AllTemporary) {
    CloseDownRetainedResources();
    return Success;
  }
  ClientPtr killed = LookupClient(stuff->id, client);
  if (!killed) {
    client->errorValue = stuff->id;
    return BadValue;
  }
  // Closing may take this client along (it killed itself, or the proxy it
  // comes through): its record lasts until its turn ends, and the request
  // loop sees that it is gone before it reads again.
  CloseDownClient(killed);
  return Success;
}
