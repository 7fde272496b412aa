#include <gtest/gtest.h>

#include <vector>

#include "core/fake_clients.h"
#include "os/os.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "windows/colormaps/colormap.h"

namespace {

constexpr unsigned kWord = sizeof(DevUnion);

void ResetAll() {
  ResetClientPrivates();
  ResetScreenPrivates();
  ResetWindowPrivates();
  ResetGCPrivates();
  ResetPixmapPrivates();
  ResetColormapPrivates();
}

// Screens as AddScreen leaves them: totals at their record sizes, an array
// of screenPrivateCount null slots.
class Privates : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    ResetAll();
  }
  void TearDown() override {
    for (int i = 0; i < screenInfo.numScreens; i++) {
      ScreenPtr s = screenInfo.screens[i];
      Xfree(s->devPrivates);
      Xfree(s->WindowPrivateSizes);
      Xfree(s->GCPrivateSizes);
      Xfree(s->PixmapPrivateSizes);
      delete s;
      screenInfo.screens[i] = nullptr;
    }
    screenInfo.numScreens = 0;
    ResetAll();
    FakeClients::TearDown();
  }
  ScreenPtr AddTestScreen() {
    auto* s = new ScreenRecord{};
    s->myNum = screenInfo.numScreens;
    s->totalWindowSize = 200;
    s->totalGCSize = 120;
    s->totalPixmapSize = 64;
    s->devPrivates = static_cast<DevUnion*>(Xcalloc(screenPrivateCount * static_cast<long>(kWord)));
    screenInfo.screens[screenInfo.numScreens++] = s;
    return s;
  }
};

TEST_F(Privates, IndexesCountFromZeroEachGeneration) {
  using Alloc = int (*)();
  for (Alloc alloc : {AllocateClientPrivateIndex, AllocateWindowPrivateIndex, AllocateGCPrivateIndex,
                      AllocatePixmapPrivateIndex, AllocateScreenPrivateIndex}) {
    EXPECT_EQ(alloc(), 0);
    EXPECT_EQ(alloc(), 1);
    EXPECT_EQ(alloc(), 2);
  }
  auto init = [](ColormapRec*, int) { return true; };
  EXPECT_EQ(AllocateColormapPrivateIndex(init), 0);
  EXPECT_EQ(AllocateColormapPrivateIndex(init), 1);
  ResetAll();
  for (Alloc alloc : {AllocateClientPrivateIndex, AllocateWindowPrivateIndex, AllocateGCPrivateIndex,
                      AllocatePixmapPrivateIndex, AllocateScreenPrivateIndex})
    EXPECT_EQ(alloc(), 0);
  EXPECT_EQ(AllocateColormapPrivateIndex(init), 0);
}

TEST_F(Privates, TwoModulesShareASlotAtTheLargerRoundedSize) {
  unsigned before = totalClientSize;
  EXPECT_EQ(before, sizeof(ClientRecord));
  ASSERT_TRUE(AllocateClientPrivate(0, 6));
  ASSERT_TRUE(AllocateClientPrivate(0, 10));
  EXPECT_EQ(clientPrivateLen, 1);
  EXPECT_EQ(clientPrivateSizes[0], 16u);  // 10 rounded to the area alignment
  EXPECT_EQ(totalClientSize, before + 16 + kWord);
  ASSERT_TRUE(AllocateClientPrivate(0, 3));  // smaller: unchanged
  EXPECT_EQ(clientPrivateSizes[0], 16u);
  EXPECT_EQ(totalClientSize, before + 16 + kWord);
}

TEST_F(Privates, AskingBeyondTheTableAddsEmptySlots) {
  unsigned before = totalClientSize;
  ASSERT_TRUE(AllocateClientPrivate(1, 4));
  ASSERT_TRUE(AllocateClientPrivate(5, 20));
  ASSERT_EQ(clientPrivateLen, 6);
  std::vector<unsigned> sizes(clientPrivateSizes, clientPrivateSizes + 6);
  EXPECT_EQ(sizes, (std::vector<unsigned>{0, 8, 0, 0, 0, 24}));
  EXPECT_EQ(totalClientSize, before + 6 * kWord + 8 + 24);
}

TEST_F(Privates, ResetForgetsClientSizes) {
  ASSERT_TRUE(AllocateClientPrivate(2, 40));
  ResetClientPrivates();
  EXPECT_EQ(clientPrivateLen, 0);
  EXPECT_EQ(clientPrivateSizes, nullptr);
  EXPECT_EQ(totalClientSize, sizeof(ClientRecord));
  EXPECT_EQ(AllocateClientPrivateIndex(), 0);
}

TEST_F(Privates, TableGrowthWithoutMemory) {
  ASSERT_TRUE(AllocateClientPrivate(0, 4));
  unsigned total = totalClientSize;
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(AllocateClientPrivate(3, 4));
  EXPECT_TRUE(AllocateClientPrivate(0, 12));  // no growth needed
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(clientPrivateLen, 1);
  EXPECT_EQ(totalClientSize, total + 8);
}

TEST_F(Privates, PerScreenSizes) {
  ScreenPtr s = AddTestScreen();
  ASSERT_TRUE(AllocateWindowPrivate(s, 1, 12));
  EXPECT_EQ(s->WindowPrivateLen, 2);
  EXPECT_EQ(s->WindowPrivateSizes[0], 0u);
  EXPECT_EQ(s->WindowPrivateSizes[1], 16u);
  EXPECT_EQ(s->totalWindowSize, 200 + 2 * kWord + 16);
  ASSERT_TRUE(AllocateGCPrivate(s, 0, 0));
  EXPECT_EQ(s->GCPrivateLen, 1);
  EXPECT_EQ(s->totalGCSize, 120 + kWord);
  ASSERT_TRUE(AllocatePixmapPrivate(s, 0, 5));
  EXPECT_EQ(s->PixmapPrivateSizes[0], 8u);
  EXPECT_EQ(s->totalPixmapSize, 64 + kWord + 8);
  EXPECT_EQ(s->totalPixmapSize % 4, 0u);
}

TEST_F(Privates, ScreenSlotsReachExistingScreens) {
  ScreenPtr a = AddTestScreen();
  a->devPrivates = static_cast<DevUnion*>(Xrealloc(a->devPrivates, 2 * kWord));
  screenPrivateCount = 2;
  a->devPrivates[0].ptr = a;
  a->devPrivates[1].ptr = a;
  ScreenPtr b = AddTestScreen();
  EXPECT_EQ(AllocateScreenPrivateIndex(), 2);
  for (ScreenPtr s : {a, b}) EXPECT_EQ(s->devPrivates[2].ptr, nullptr);
  EXPECT_EQ(a->devPrivates[1].ptr, a);  // kept
  // A screen added now gets the slot from its creator.
  ScreenPtr c = AddTestScreen();
  EXPECT_EQ(c->devPrivates[2].ptr, nullptr);
  // Without memory the index is taken back.
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(AllocateScreenPrivateIndex(), -1);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(screenPrivateCount, 3);
  EXPECT_EQ(AllocateScreenPrivateIndex(), 3);
}

TEST_F(Privates, ClientLayoutBehindTheRecord) {
  ASSERT_TRUE(AllocateClientPrivate(0, 4));
  ASSERT_TRUE(AllocateClientPrivate(2, 16));
  ASSERT_TRUE(AllocateClientPrivate(3, 0));
  auto* client = static_cast<ClientPtr>(Xcalloc(totalClientSize));
  ASSERT_TRUE(InitClientPrivates(client));
  auto* base = reinterpret_cast<char*>(client);
  auto* slots = reinterpret_cast<DevUnion*>(base + sizeof(ClientRecord));
  EXPECT_EQ(client->privates, slots);
  char* areas = reinterpret_cast<char*>(slots + 4);
  EXPECT_EQ(client->privates[0].ptr, areas);
  EXPECT_EQ(client->privates[1].ptr, nullptr);
  EXPECT_EQ(client->privates[2].ptr, areas + 8);
  EXPECT_EQ(client->privates[3].ptr, nullptr);
  EXPECT_EQ(areas + 8 + 16, base + totalClientSize);
  // Areas are aligned for pointers.
  for (int i : {0, 2}) EXPECT_EQ(reinterpret_cast<uintptr_t>(client->privates[i].ptr) % alignof(void*), 0u);
  *static_cast<void**>(client->privates[2].ptr) = client;  // fits inside the block
  Xfree(client);
}

TEST_F(Privates, NoClientPrivatesGiveNull) {
  auto* client = static_cast<ClientPtr>(Xcalloc(totalClientSize));
  client->privates = reinterpret_cast<DevUnion*>(client);
  ASSERT_TRUE(InitClientPrivates(client));
  EXPECT_EQ(client->privates, nullptr);
  Xfree(client);
}

TEST_F(Privates, ServerClientGetsASeparateArea) {
  ASSERT_TRUE(AllocateClientPrivate(1, 12));
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(InitClientPrivates(serverClient));
  SetAllocFailHookForTesting(nullptr);
  ASSERT_TRUE(InitClientPrivates(serverClient));
  DevUnion* slots = serverClient->privates;
  EXPECT_NE(reinterpret_cast<char*>(slots), reinterpret_cast<char*>(serverClient) + sizeof(ClientRecord));
  EXPECT_EQ(slots[0].ptr, nullptr);
  EXPECT_EQ(slots[1].ptr, slots + 2);
  Xfree(serverClient->privates);
  serverClient->privates = nullptr;
}

std::vector<std::pair<ColormapRec*, int>> initCalls;
bool RecordInit(ColormapRec* colormap, int index) {
  initCalls.push_back({colormap, index});
  return true;
}
bool FailInit(ColormapRec*, int) { return false; }

TEST_F(Privates, ColormapSlotsReachTheDefaultColormaps) {
  ScreenPtr a = AddTestScreen();
  ScreenPtr b = AddTestScreen();
  ScreenPtr c = AddTestScreen();  // its default colormap is not registered
  ColormapRec mapA{}, mapB{};
  a->defColormap = FakeClientID(0);
  b->defColormap = FakeClientID(0);
  c->defColormap = FakeClientID(0);
  ASSERT_TRUE(AddResource(a->defColormap, RT_COLORMAP, &mapA));
  ASSERT_TRUE(AddResource(b->defColormap, RT_COLORMAP, &mapB));

  initCalls.clear();
  EXPECT_EQ(AllocateColormapPrivateIndex(RecordInit), 0);
  EXPECT_EQ(AllocateColormapPrivateIndex(RecordInit), 1);
  EXPECT_EQ(initCalls,
            (std::vector<std::pair<ColormapRec*, int>>{{&mapA, 0}, {&mapB, 0}, {&mapA, 1}, {&mapB, 1}}));
  ASSERT_NE(mapA.devPrivates, nullptr);
  EXPECT_EQ(mapA.devPrivates[1].ptr, nullptr);

  // A failing init procedure or a failed growth takes the index back.
  EXPECT_EQ(AllocateColormapPrivateIndex(FailInit), -1);
  EXPECT_EQ(colormapPrivateCount, 2);
  DevUnion* before = mapA.devPrivates;
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(AllocateColormapPrivateIndex(RecordInit), -1);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(colormapPrivateCount, 2);
  EXPECT_EQ(mapA.devPrivates, before);  // the old array is kept
  // The records are the test's own: unregistered without the colormap
  // code's delete procedure.
  FreeResourceByType(a->defColormap, RT_COLORMAP, true);
  FreeResourceByType(b->defColormap, RT_COLORMAP, true);
  Xfree(mapA.devPrivates);
  Xfree(mapB.devPrivates);
}

}  // namespace
