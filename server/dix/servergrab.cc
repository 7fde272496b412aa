// GrabServer and UngrabServer: while a client holds the server, only it (and
// impervious clients) are read; others asking for the grab wait, ignored,
// with their request pushed back to be read again.
#include "os/connection.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "os/input.h"
#include "dix/request.h"
#include "proto/xproto.h"

int ProcGrabServer(ClientPtr client) {
  if (!RequestExact<xGrabServerReq>(client)) return BadLength;
  if (grabState != GrabNone && grabClient != client) {
    ResetCurrentRequest(client);
    client->sequence--;
    grabWaiters[client->index / 32] |= 1u << (client->index % 32);
    IgnoreClient(client);
    return Success;
  }
  OnlyListenToOneClient(client);
  grabState = GrabKickout;
  grabClient = client;
  ServerGrabInfoRec info{client, SERVER_GRABBED};
  CallCallbacks(&ServerGrabCallback, &info);
  return Success;
}

int ProcUngrabServer(ClientPtr client) {
  if (!RequestExact<xUngrabServerReq>(client)) return BadLength;
  UngrabServer(client);
  return Success;
}
