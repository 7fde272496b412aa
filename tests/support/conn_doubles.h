// Stand-ins for client creation and close-down, which belong to the client
// module, for the connection-layer tests. Include in exactly one source
// file of a test program.
#pragma once

#include "core/client.h"
#include "core/connection.h"
#include "core/io.h"
#include "core/os.h"
#include "support/conn_server.h"

ClientPtr NextAvailableClient(ClientConnection* connection) {
  if (conn_test::refuseNewClients) return nullptr;
  int slot = 1;
  while (slot < MAXCLIENTS && clients[slot]) slot++;
  if (slot == MAXCLIENTS) return nullptr;
  auto* client = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
  if (!client) return nullptr;
  client->index = slot;
  client->connection = connection;
  client->readRequest = StandardReadRequestFromClient;
  client->state = ClientStateRunning;
  clients[slot] = client;
  if (slot >= currentMaxClients) currentMaxClients = slot + 1;
  conn_test::lastNewClient = client;
  return client;
}

void CloseDownClient(ClientPtr client) {
  client->gone = true;
  CloseDownConnection(client);
  clients[client->index] = nullptr;
  while (currentMaxClients > 1 && !clients[currentMaxClients - 1]) currentMaxClients--;
  if (conn_test::lastNewClient == client) conn_test::lastNewClient = nullptr;
  Xfree(client);
}
