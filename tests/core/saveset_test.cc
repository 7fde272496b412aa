#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dix/client.h"
#include "dix/dixutils.h"
#include "os/os.h"

namespace {

// Save sets only compare window pointers: any distinct addresses will do.
WindowPtr W(int n) { return reinterpret_cast<WindowPtr>(static_cast<uintptr_t>(0x1000 * n)); }

std::vector<WindowPtr> Windows(const ClientRecord& c) {
  std::vector<WindowPtr> v;
  for (int i = 0; i < c.saveSetCount; i++) v.push_back(c.saveSet[i].window);
  return v;
}

class SaveSet : public testing::Test {
 protected:
  ClientRecord client{};
  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
    Xfree(client.saveSet);
  }
  int Insert(WindowPtr w, bool toRoot = false, bool remap = false) {
    return AlterSaveSetForClient(&client, w, SetModeInsert, toRoot, remap);
  }
  int Delete(WindowPtr w) { return AlterSaveSetForClient(&client, w, SetModeDelete, false, false); }
};

using Ws = std::vector<WindowPtr>;

TEST_F(SaveSet, InsertAppendsWithItsFlags) {
  EXPECT_EQ(Insert(W(1), true, false), Success);
  EXPECT_EQ(Insert(W(2), false, true), Success);
  ASSERT_EQ(Windows(client), (Ws{W(1), W(2)}));
  EXPECT_TRUE(client.saveSet[0].toRoot);
  EXPECT_FALSE(client.saveSet[0].remap);
  EXPECT_FALSE(client.saveSet[1].toRoot);
  EXPECT_TRUE(client.saveSet[1].remap);
}

TEST_F(SaveSet, InsertingTwiceKeepsOneEntryAndTheFirstFlags) {
  EXPECT_EQ(Insert(W(1), true, true), Success);
  EXPECT_EQ(Insert(W(1), false, false), Success);
  ASSERT_EQ(Windows(client), (Ws{W(1)}));
  EXPECT_TRUE(client.saveSet[0].toRoot);
}

TEST_F(SaveSet, DeleteKeepsTheOrderOfTheOthers) {
  for (int i = 1; i <= 4; i++) ASSERT_EQ(Insert(W(i)), Success);
  EXPECT_EQ(Delete(W(2)), Success);
  EXPECT_EQ(Windows(client), (Ws{W(1), W(3), W(4)}));
  EXPECT_EQ(Delete(W(9)), Success);  // not there: nothing to do
  EXPECT_EQ(Windows(client), (Ws{W(1), W(3), W(4)}));
  EXPECT_EQ(Delete(W(4)), Success);
  EXPECT_EQ(Delete(W(1)), Success);
  EXPECT_EQ(Windows(client), (Ws{W(3)}));
  EXPECT_EQ(Delete(W(3)), Success);
  EXPECT_EQ(client.saveSetCount, 0);
  EXPECT_EQ(client.saveSet, nullptr);  // freed when empty
  EXPECT_EQ(Delete(W(3)), Success);
}

TEST_F(SaveSet, OtherModesDoNothing) {
  ASSERT_EQ(Insert(W(1)), Success);
  EXPECT_EQ(AlterSaveSetForClient(&client, W(1), 7, false, false), Success);
  EXPECT_EQ(Windows(client), (Ws{W(1)}));
}

TEST_F(SaveSet, AllocationFailure) {
  ASSERT_EQ(Insert(W(1)), Success);
  ASSERT_EQ(Insert(W(2)), Success);
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(Insert(W(3)), BadAlloc);
  EXPECT_EQ(Windows(client), (Ws{W(1), W(2)}));
  // A failed shrink keeps the larger array and still deletes.
  EXPECT_EQ(Delete(W(1)), Success);
  EXPECT_EQ(Windows(client), (Ws{W(2)}));
  SetAllocFailHookForTesting(nullptr);
}

TEST(SaveSets, DeleteWindowFromAnySaveSet) {
  ClientRecord a{}, b{}, c{};
  clients[1] = &a;
  clients[2] = &b;
  clients[4] = &c;
  currentMaxClients = 4;  // slot 4 is past the clients in use
  for (ClientRecord* cl : {&a, &b, &c}) {
    ASSERT_EQ(AlterSaveSetForClient(cl, W(7), SetModeInsert, false, false), Success);
    ASSERT_EQ(AlterSaveSetForClient(cl, W(8), SetModeInsert, false, false), Success);
  }
  DeleteWindowFromAnySaveSet(W(7));
  EXPECT_EQ(Windows(a), (Ws{W(8)}));
  EXPECT_EQ(Windows(b), (Ws{W(8)}));
  EXPECT_EQ(Windows(c), (Ws{W(7), W(8)}));
  DeleteWindowFromAnySaveSet(W(8));
  EXPECT_EQ(a.saveSet, nullptr);
  EXPECT_EQ(b.saveSet, nullptr);
  for (ClientRecord* cl : {&a, &b, &c}) Xfree(cl->saveSet);
  clients[1] = clients[2] = clients[4] = nullptr;
  currentMaxClients = 0;
}

}  // namespace
