// Closing clients down: freed or retained by close-down mode, the reset
// when the last running client leaves, the selections and callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "os/os.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "windows/events/events.h"
#include "windows/tree/window.h"

namespace {

struct StateSeen {
  int index;
  int state;
  bool withSetup;
};
std::vector<StateSeen> statesSeen;

void RecordState(CallbackListPtr*, void*, void* callData) {
  auto* info = static_cast<ClientStateInfo*>(callData);
  statesSeen.push_back({info->client->index, info->client->state, info->setup != nullptr});
}

std::vector<std::pair<Atom, int>> selectionsSeen;

void RecordSelection(CallbackListPtr*, void*, void* callData) {
  auto* info = static_cast<SelectionInfo*>(callData);
  selectionsSeen.emplace_back(info->selection->selection, info->kind);
}

class CloseDown : public testing::Test {
 protected:
  void SetUp() override {
    ResetClientPrivates();
    InitCallbackManager();
    serverClient = static_cast<ClientPtr>(Xalloc(sizeof(ClientRecord)));
    InitClient(serverClient, 0, nullptr);
    clients[0] = serverClient;
    currentMaxClients = 1;
    nextFreeClientID = 1;
    nClients = 0;
    dispatchException = 0;
    dispatchExceptionAtReset = DE_RESET;
    ASSERT_TRUE(InitClientResources(serverClient));
    statesSeen.clear();
    selectionsSeen.clear();
    ASSERT_TRUE(AddCallback(&ClientStateCallback, RecordState, nullptr));
  }
  void TearDown() override {
    FreeAllResources();
    for (int i = 1; i < MAXCLIENTS; i++) {
      Xfree(clients[i]);
      clients[i] = nullptr;
    }
    Xfree(CurrentSelections);
    CurrentSelections = nullptr;
    NumCurrentSelections = 0;
    InitCallbackManager();
    Xfree(serverClient);
    clients[0] = serverClient = nullptr;
    currentMaxClients = 0;
    dispatchException = 0;
  }

  // A client that completed set-up, in the given slot.
  static ClientPtr RunningClient(int index) {
    auto* client = static_cast<ClientPtr>(Xalloc(static_cast<long>(totalClientSize)));
    InitClient(client, index, nullptr);
    InitClientPrivates(client);
    clients[index] = client;
    if (index >= currentMaxClients) currentMaxClients = index + 1;
    while (nextFreeClientID < MAXCLIENTS && clients[nextFreeClientID]) nextFreeClientID++;
    EXPECT_TRUE(InitClientResources(client));
    client->state = ClientStateRunning;
    client->requestVector = ProcVector;
    nClients++;
    return client;
  }
};

TEST_F(CloseDown, DestroyAllFreesTheSlotAndTheLastRunningClientResets) {
  ClientPtr a = RunningClient(1);
  RunningClient(2);
  ClientPtr c = RunningClient(3);
  SmartLastClient = c;
  CloseDownClient(a);
  EXPECT_EQ(clients[1], nullptr);
  EXPECT_EQ(nextFreeClientID, 1);
  EXPECT_EQ(currentMaxClients, 4);
  EXPECT_EQ(nClients, 2);
  EXPECT_EQ(dispatchException, 0);
  CloseDownClient(c);
  EXPECT_EQ(currentMaxClients, 3);
  EXPECT_EQ(SmartLastClient, nullptr);
  CloseDownClient(clients[2]);
  EXPECT_EQ(currentMaxClients, 1);
  EXPECT_EQ(nClients, 0);
  EXPECT_EQ(dispatchException, DE_RESET);
  // Each client was reported gone once.
  ASSERT_EQ(statesSeen.size(), 3u);
  for (const StateSeen& s : statesSeen) EXPECT_EQ(s.state, ClientStateGone);
}

TEST_F(CloseDown, WhatTheLastClientLeavingDoesFollowsTheSetting) {
  const int settings[] = {0, DE_RESET, DE_TERMINATE};
  for (int setting : settings) {
    dispatchException = 0;
    dispatchExceptionAtReset = setting;
    CloseDownClient(RunningClient(1));
    EXPECT_EQ(dispatchException, setting);
  }
}

TEST_F(CloseDown, AClientThatNeverCompletedSetUpDoesNotReset) {
  RunningClient(1);
  ClientPtr refused = RunningClient(2);
  refused->state = ClientStateInitial;
  nClients--;
  CloseDownClient(clients[1]);
  EXPECT_EQ(dispatchException, DE_RESET);
  dispatchException = 0;
  CloseDownClient(refused);
  EXPECT_EQ(dispatchException, 0);
  EXPECT_EQ(nClients, 0);
}

TEST_F(CloseDown, RetainedClientsKeepTheirSlotAndResources) {
  ClientPtr keeper = RunningClient(1);
  RunningClient(2);
  keeper->closeDownMode = RetainPermanent;
  static int font;
  const XID fontId = keeper->resourceBase + 1;
  const XID otherId = FakeClientID(1);
  // A selection on a window: the resource's value is the window, which
  // lists the selection.
  static WindowRecord selected{};
  static WindowOptRec selectedOptional{};
  auto* selection = static_cast<OtherClientsRec*>(Xalloc(sizeof(OtherClientsRec)));
  ASSERT_NE(selection, nullptr);
  *selection = OtherClientsRec{nullptr, otherId, 0};
  selectedOptional.otherClients = selection;
  selected.optional = &selectedOptional;
  ASSERT_TRUE(AddResource(fontId, RT_FONT, &font));
  ASSERT_TRUE(AddResource(otherId, RT_OTHERCLIENT, &selected));

  CloseDownClient(keeper);
  EXPECT_EQ(clients[1], keeper);
  EXPECT_TRUE(keeper->gone);
  EXPECT_EQ(keeper->state, ClientStateRetained);
  EXPECT_EQ(nClients, 1);
  EXPECT_EQ(LookupIDByType(fontId, RT_FONT), &font);
  EXPECT_EQ(LookupIDByType(otherId, RT_OTHERCLIENT), nullptr);  // never retained
  ASSERT_EQ(statesSeen.size(), 1u);
  EXPECT_EQ(statesSeen[0].state, ClientStateRetained);

  // The last running client leaving resets even though a retained one is
  // left; the retained one is freed by a second close.
  CloseDownClient(clients[2]);
  EXPECT_EQ(dispatchException, DE_RESET);
  dispatchException = 0;
  CloseDownClient(keeper);
  EXPECT_EQ(clients[1], nullptr);
  EXPECT_EQ(dispatchException, 0);
  EXPECT_EQ(LookupIDByType(fontId, RT_FONT), nullptr);
  EXPECT_EQ(statesSeen.back().state, ClientStateGone);
}

TEST_F(CloseDown, RetainedResourcesOfTemporaryClientsAreFreed) {
  ClientPtr temporary = RunningClient(1);
  ClientPtr permanent = RunningClient(2);
  RunningClient(3);
  temporary->closeDownMode = RetainTemporary;
  permanent->closeDownMode = RetainPermanent;
  CloseDownClient(temporary);
  CloseDownClient(permanent);
  CloseDownRetainedResources();
  EXPECT_EQ(clients[1], nullptr);
  EXPECT_EQ(clients[2], permanent);
}

TEST_F(CloseDown, SelectionsOfTheClientLoseTheirOwner) {
  ClientPtr owner = RunningClient(1);
  ClientPtr other = RunningClient(2);
  ASSERT_TRUE(AddCallback(&SelectionCallback, RecordSelection, nullptr));
  NumCurrentSelections = 2;
  CurrentSelections = static_cast<SelectionRecord*>(Xcalloc(2 * sizeof(SelectionRecord)));
  CurrentSelections[0] = SelectionRecord{1, TimeStamp{0, 500}, owner->resourceBase + 9, nullptr, owner};
  CurrentSelections[1] = SelectionRecord{2, TimeStamp{0, 600}, other->resourceBase + 9, nullptr, other};
  CloseDownClient(owner);
  EXPECT_EQ(CurrentSelections[0].window, None);
  EXPECT_EQ(CurrentSelections[0].client, nullptr);
  EXPECT_EQ(CurrentSelections[0].lastTimeChanged.milliseconds, 500u);  // stays
  EXPECT_EQ(CurrentSelections[1].client, other);
  ASSERT_EQ(selectionsSeen.size(), 1u);
  EXPECT_EQ(selectionsSeen[0], std::make_pair(Atom{1}, static_cast<int>(SelectionClientClose)));
}

TEST_F(CloseDown, InitClientGivesTheSlotsIdBase) {
  ClientPtr c = RunningClient(5);
  EXPECT_EQ(c->resourceBase, 10485760u);
  EXPECT_EQ(c->closeDownMode, DestroyAll);
  EXPECT_EQ(serverClient->closeDownMode, RetainPermanent);
  EXPECT_EQ(c->readRequest, serverClient->readRequest);
  EXPECT_EQ(c->trustLevel, static_cast<unsigned>(XSecurityClientTrusted));
}

}  // namespace
