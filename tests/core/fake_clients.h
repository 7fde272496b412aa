// A table of hand-made client records for tests of the resource database
// and its users: serverClient in slot 0, further clients on demand, each
// with its resource table; everything is freed again at the end.
#pragma once

#include <gtest/gtest.h>

#include "dix/atom.h"
#include "dix/client.h"
#include "os/os.h"
#include "dix/resource.h"

class FakeClients : public testing::Test {
 protected:
  void SetUp() override {
    InitAtoms();
    currentMaxClients = 0;
    NewClient(0);
  }

  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
    FreeAllResources();
    for (int i = 0; i < MAXCLIENTS; i++) {
      Xfree(clients[i]);
      clients[i] = nullptr;
    }
    serverClient = nullptr;
    currentMaxClients = 0;
    FreeAllAtoms();
  }

  // Takes a hand-made record's entry out of the table without its delete
  // procedure: the window type's frees real windows, which stand-ins
  // registered under it are not.
  static void Forget(XID id, RESTYPE type) { FreeResourceByType(id, type, true); }

  // A client in slot index with an empty resource table.
  static ClientPtr NewClient(int index) {
    auto* client = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
    client->index = index;
    client->resourceBase = static_cast<XID>(index) << CLIENTOFFSET;
    clients[index] = client;
    if (index == 0) serverClient = client;  // rebuilds the type tables
    if (index >= currentMaxClients) currentMaxClients = index + 1;
    if (!InitClientResources(client)) ADD_FAILURE() << "InitClientResources failed for slot " << index;
    return client;
  }
};
