// Client records: handing out slots, setting records up and closing
// clients down.
#include "dix/client.h"

#include <cstring>

#include "os/connection.h"
#include "dix/dispatch.h"
#include "os/input.h"
#include "os/os.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "proto/swaplayout.h"
#include "dix/hooks.h"
#include "dix/screen.h"

int nextFreeClientID;
int nClients;

void InitClient(ClientPtr client, int index, ClientConnection* connection) {
  client->index = index;
  client->resourceBase = static_cast<XID>(index) << CLIENTOFFSET;
  client->requestBuffer = nullptr;
  client->connection = connection;
  client->swapped = false;
  client->replySwapProc = nullptr;
  client->errorValue = 0;
  client->sequence = 0;
  client->closeDownMode = index ? DestroyAll : RetainPermanent;
  client->gone = false;
  client->closeException = 0;
  if (DrawablePtr root = index ? RootDrawable(0) : nullptr) {
    client->lastDrawable = root;
    client->lastDrawableId = root->id;
  } else {
    client->lastDrawable = nullptr;
    client->lastDrawableId = 0;
  }
  client->lastGC = nullptr;
  client->lastGCId = 0;
  client->saveSet = nullptr;
  client->saveSetCount = 0;
  if (!index) std::memset(client->screenPrivate, 0, sizeof(client->screenPrivate));
  client->requestVector = InitialVector;
  client->requestLength = 0;
  client->readAhead = nullptr;
  client->readEnd = nullptr;
  client->readAheadBytes = 0;
  client->bigRequests = false;
  client->priority = 0;
  client->state = ClientStateInitial;
  client->privates = nullptr;
  client->xkbFlags = 0;
  client->xkbMapNotifyMask = 0;
  std::memset(client->xkbWords, 0, sizeof(client->xkbWords));
  QueryMinMaxKeyCodes(&client->minKeyCode, &client->maxKeyCode);
  client->readRequest = StandardReadRequestFromClient;
  client->replyBytesRemaining = 0;
  client->authId = 0;
  client->trustLevel = XSecurityClientTrusted;
  client->checkAccess = nullptr;
  client->appGroup = nullptr;
  client->fontResolutions = nullptr;
  client->schedPriority = 0;
  client->schedStartTick = SmartScheduleTime;
  client->schedStopTick = SmartScheduleTime;
  client->schedCheckTick = SmartScheduleTime;
}

std::array<uint8_t, 4> InitialConnectionRequest(std::endian order) {
  constexpr uint16_t kUnits = 4;
  const uint16_t length = order == std::endian::native ? kUnits : Swap16(kUnits);
  std::array<uint8_t, 4> request{1, 0, 0, 0};
  std::memcpy(&request[2], &length, 2);
  return request;
}

ClientPtr NextAvailableClient(ClientConnection* connection) {
  const int i = nextFreeClientID;
  if (i >= MAXCLIENTS) return nullptr;
  auto* client = static_cast<ClientPtr>(Xalloc(static_cast<long>(totalClientSize)));
  if (!client) return nullptr;
  clients[i] = client;
  InitClient(client, i, connection);
  InitClientPrivates(client);
  if (!InitClientResources(client)) {
    clients[i] = nullptr;
    Xfree(client);
    return nullptr;
  }
  const std::array<uint8_t, 4> fakeRequest = InitialConnectionRequest();
  if (!InsertFakeRequest(client, fakeRequest.data(), static_cast<int>(fakeRequest.size()))) {
    FreeClientResources(client);
    clients[i] = nullptr;
    Xfree(client);
    return nullptr;
  }
  if (i == currentMaxClients) currentMaxClients++;
  while (nextFreeClientID < MAXCLIENTS && clients[nextFreeClientID]) nextFreeClientID++;
  ClientStateInfo info{client, nullptr, nullptr};
  CallCallbacks(&ClientStateCallback, &info);
  return client;
}

void IncrementClientCount() { nClients++; }

namespace {

void CallClientState(ClientPtr client) {
  ClientStateInfo info{client, nullptr, nullptr};
  CallCallbacks(&ClientStateCallback, &info);
}

}  // namespace

void CloseDownClient(ClientPtr client) {
  // Closing any client may take the one being served along (the clients of
  // a proxy share its connection): the request loop looks before it reads
  // again.
  isItTimeToYield = true;
  if (!client->gone) {
    const bool destroy = client->closeDownMode == DestroyAll;
    if (grabState != GrabNone && grabClient == client) UngrabServer(client);
    grabWaiters[client->index / 32] &= ~(1u << (client->index % 32));

    for (int i = 0; i < NumCurrentSelections; i++) {
      SelectionRecord* s = &CurrentSelections[i];
      if (s->client != client) continue;
      SelectionInfo info{s, SelectionClientClose};
      CallCallbacks(&SelectionCallback, &info);
      s->window = None;
      s->pWin = nullptr;
      s->client = nullptr;
    }

    WindowSystemClientGone(client);
    if (!destroy) {
      FreeClientNeverRetainResources(client);
      client->state = ClientStateRetained;
      CallClientState(client);
    }
    client->gone = true;
    if (ClientIsAsleep(client)) ClientSignal(client);
    ProcessWorkQueueZombies();
    ProcessQTagZombies();
    CloseDownConnection(client);
    // Only clients that finished set-up were counted: not those still in
    // it, nor those that passed a security check and left before set-up.
    if (client->state == ClientStateRunning || client->state == ClientStateRetained) nClients--;
    if (!destroy) return;
  }

  // The last running client leaving resets (or ends) the server, even when
  // retained clients remain.
  if (client->state == ClientStateRunning && nClients == 0) dispatchException |= dispatchExceptionAtReset;
  client->state = ClientStateGone;
  CallClientState(client);
  FreeClientResources(client);
  const int index = client->index;
  if (index < nextFreeClientID) nextFreeClientID = index;
  clients[index] = nullptr;
  if (SmartLastClient == client) SmartLastClient = nullptr;
  // A request may close its own client, directly or through what it frees
  // (the proxy it came through, the authorization it connected with): the
  // record then lives until the turn ends, so that the handler and the
  // request loop may still look at it (gone tells them).
  if (client == requestingClient)
    clientClosedInTurn = client;
  else
    Xfree(client);
  while (currentMaxClients > 0 && !clients[currentMaxClients - 1]) currentMaxClients--;
}

void CloseDownRetainedResources() {
  for (int i = 1; i < currentMaxClients; i++) {
    ClientPtr client = clients[i];
    if (client && client->closeDownMode == RetainTemporary && client->gone) CloseDownClient(client);
  }
}

ClientPtr clients[MAXCLIENTS];
ClientPtr serverClient;
int currentMaxClients;
// What the last running client's leaving does (the command line sets it).
int dispatchExceptionAtReset = DE_RESET;

void MarkClientException(ClientPtr client) {
  client->closeException = -1;
  isItTimeToYield = true;  // the request loop looks at closeException then
}
