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
  // Closing may free the killed client's record, which may be this
  // client's: neither is touched afterwards, and the dispatcher is told to
  // look again before it reads from this client.
  const bool yielding = isItTimeToYield;
  const bool self = killed == client;
  CloseDownClient(killed);
  if (yielding || self) {
    isItTimeToYield = true;
    return Success;
  }
  return client->closeException;
}
