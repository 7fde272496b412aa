// Block and wakeup handlers, and the work queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dix/client.h"
#include "dix/dixutils.h"
#include "os/os.h"
#include "dix/screen.h"

namespace {

std::vector<std::string> calls;

// ---- Block and wakeup handlers -------------------------------------------

// A registration's identity is its data: a small record naming it and what
// it should do when called.
struct Handler;
using Action = void (*)(Handler* self);
struct Handler {
  const char* name;
  Action onBlock = nullptr;
  Action onWakeup = nullptr;
  Handler* other = nullptr;
};

void Block(void* data, void* timeout, void* readmask) {
  auto* h = static_cast<Handler*>(data);
  calls.push_back(std::string("block ") + h->name);
  EXPECT_EQ(timeout, reinterpret_cast<void*>(0x10));
  EXPECT_EQ(readmask, reinterpret_cast<void*>(0x20));
  if (h->onBlock) h->onBlock(h);
}

void Wakeup(void* data, int result, void* readmask) {
  auto* h = static_cast<Handler*>(data);
  calls.push_back(std::string("wakeup ") + h->name);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(readmask, reinterpret_cast<void*>(0x20));
  if (h->onWakeup) h->onWakeup(h);
}

bool Register(Handler* h) { return RegisterBlockAndWakeupHandlers(Block, Wakeup, h); }
void Remove(Handler* h) { RemoveBlockAndWakeupHandlers(Block, Wakeup, h); }
void RemoveSelf(Handler* h) { Remove(h); }
void RemoveOther(Handler* h) { Remove(h->other); }
void RegisterOther(Handler* h) { ASSERT_TRUE(Register(h->other)); }

void ScreenBlock(int index, void* blockData, void* timeout, void*) {
  calls.push_back("screen block " + std::to_string(index));
  EXPECT_EQ(blockData, reinterpret_cast<void*>(static_cast<intptr_t>(100 + index)));
  EXPECT_EQ(timeout, reinterpret_cast<void*>(0x10));
}

void ScreenWakeup(int index, void* wakeupData, unsigned long result, void*) {
  calls.push_back("screen wakeup " + std::to_string(index));
  EXPECT_EQ(wakeupData, reinterpret_cast<void*>(static_cast<intptr_t>(200 + index)));
  EXPECT_EQ(result, 3u);
}

void* const kTimeout = reinterpret_cast<void*>(0x10);
void* const kReadmask = reinterpret_cast<void*>(0x20);

void RunCycle() {
  BlockHandler(kTimeout, kReadmask);
  WakeupHandler(3, kReadmask);
}

class Handlers : public testing::Test {
 protected:
  ScreenRecord screens[2]{};
  void SetUp() override {
    InitBlockAndWakeupHandlers();
    calls.clear();
    for (int i = 0; i < 2; i++) {
      screens[i].myNum = i;
      screens[i].BlockHandler = ScreenBlock;
      screens[i].WakeupHandler = ScreenWakeup;
      screens[i].blockData = reinterpret_cast<void*>(static_cast<intptr_t>(100 + i));
      screens[i].wakeupData = reinterpret_cast<void*>(static_cast<intptr_t>(200 + i));
      screenInfo.screens[i] = &screens[i];
    }
    screenInfo.numScreens = 2;
  }
  void TearDown() override {
    InitBlockAndWakeupHandlers();
    screenInfo.numScreens = 0;
    screenInfo.screens[0] = screenInfo.screens[1] = nullptr;
    SetAllocFailHookForTesting(nullptr);
  }
};

using Calls = std::vector<std::string>;

TEST_F(Handlers, BlockRunsScreensFirstWakeupRunsThemLast) {
  Handler a{"a"}, b{"b"}, c{"c"};
  ASSERT_TRUE(Register(&a));
  ASSERT_TRUE(Register(&b));
  ASSERT_TRUE(Register(&c));
  RunCycle();
  EXPECT_EQ(calls, (Calls{"screen block 0", "screen block 1", "block a", "block b", "block c", "wakeup c",
                          "wakeup b", "wakeup a", "screen wakeup 0", "screen wakeup 1"}));
}

TEST_F(Handlers, RemoveTakesTheFirstFullMatchOnly) {
  Handler a{"a"}, b{"b"};
  ASSERT_TRUE(Register(&a));
  ASSERT_TRUE(Register(&b));
  ASSERT_TRUE(Register(&a));
  RemoveBlockAndWakeupHandlers(Block, nullptr, &a);  // wakeup differs: no match
  Remove(&a);
  screenInfo.numScreens = 0;
  BlockHandler(kTimeout, kReadmask);
  EXPECT_EQ(calls, (Calls{"block b", "block a"}));
}

TEST_F(Handlers, SelfRemovalInBlockTakesEffectAfterThePass) {
  Handler a{"a", RemoveSelf}, b{"b"};
  ASSERT_TRUE(Register(&a));
  ASSERT_TRUE(Register(&b));
  screenInfo.numScreens = 0;
  BlockHandler(kTimeout, kReadmask);
  // Still in the array during the pass: b after it is not skipped.
  EXPECT_EQ(calls, (Calls{"block a", "block b"}));
  calls.clear();
  // The block pass ended and purged it: its wakeup of this cycle is gone.
  WakeupHandler(3, kReadmask);
  EXPECT_EQ(calls, (Calls{"wakeup b"}));
  calls.clear();
  RunCycle();
  EXPECT_EQ(calls, (Calls{"block b", "wakeup b"}));
}

TEST_F(Handlers, RemovalInWakeupStillCallsTheRemovedEntryInThatPass) {
  Handler a{"a"}, b{"b"};
  b.onWakeup = RemoveOther;  // b runs first in the wakeup pass and removes a
  b.other = &a;
  ASSERT_TRUE(Register(&a));
  ASSERT_TRUE(Register(&b));
  screenInfo.numScreens = 0;
  RunCycle();
  EXPECT_EQ(calls, (Calls{"block a", "block b", "wakeup b", "wakeup a"}));
  calls.clear();
  RunCycle();
  EXPECT_EQ(calls, (Calls{"block b", "wakeup b"}));
}

TEST_F(Handlers, DoubleRemovalDuringAPassRemovesBothRegistrations) {
  Handler a{"a"}, b{"b"};
  b.onBlock = [](Handler* self) {
    Remove(self->other);
    Remove(self->other);
  };
  b.other = &a;
  ASSERT_TRUE(Register(&a));
  ASSERT_TRUE(Register(&a));
  ASSERT_TRUE(Register(&b));
  screenInfo.numScreens = 0;
  BlockHandler(kTimeout, kReadmask);
  calls.clear();
  b.onBlock = nullptr;
  RunCycle();
  EXPECT_EQ(calls, (Calls{"block b", "wakeup b"}));
}

TEST_F(Handlers, RegistrationDuringBlockRunsInTheSamePass) {
  Handler a{"a", RegisterOther}, b{"b"};
  a.other = &b;
  ASSERT_TRUE(Register(&a));
  screenInfo.numScreens = 0;
  BlockHandler(kTimeout, kReadmask);
  EXPECT_EQ(calls, (Calls{"block a", "block b"}));
}

TEST_F(Handlers, RegistrationDuringWakeupWaitsForTheNextCycle) {
  Handler a{"a"}, b{"b"};
  a.onWakeup = RegisterOther;
  a.other = &b;
  ASSERT_TRUE(Register(&a));
  screenInfo.numScreens = 0;
  WakeupHandler(3, kReadmask);
  EXPECT_EQ(calls, (Calls{"wakeup a"}));
}

TEST_F(Handlers, NestedPassesPurgeOnlyAtTheOutermost) {
  // a's block handler removes b (after a) and runs a nested block pass; the
  // outer pass must still reach c, and b goes once the outer pass ends.
  Handler a{"a"}, b{"b"}, c{"c"};
  a.other = &b;
  a.onBlock = [](Handler* self) {
    self->onBlock = nullptr;
    Remove(self->other);
    BlockHandler(kTimeout, kReadmask);
  };
  ASSERT_TRUE(Register(&a));
  ASSERT_TRUE(Register(&b));
  ASSERT_TRUE(Register(&c));
  screenInfo.numScreens = 0;
  BlockHandler(kTimeout, kReadmask);
  EXPECT_EQ(calls, (Calls{"block a", "block a", "block b", "block c", "block b", "block c"}));
  calls.clear();
  BlockHandler(kTimeout, kReadmask);
  EXPECT_EQ(calls, (Calls{"block a", "block c"}));
}

TEST_F(Handlers, RegisterFailsCleanlyWhenMemoryIsShort) {
  Handler a{"a"}, b{"b"};
  ASSERT_TRUE(Register(&a));
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(Register(&b));
  SetAllocFailHookForTesting(nullptr);
  screenInfo.numScreens = 0;
  RunCycle();
  EXPECT_EQ(calls, (Calls{"block a", "wakeup a"}));
}

TEST_F(Handlers, InitForgetsEveryRegistration) {
  Handler a{"a"};
  ASSERT_TRUE(Register(&a));
  InitBlockAndWakeupHandlers();
  RunCycle();
  EXPECT_EQ(calls, (Calls{"screen block 0", "screen block 1", "screen wakeup 0", "screen wakeup 1"}));
}

// ---- Work queue ---------------------------------------------------------

// A work item's closure: its name, and how many calls it takes to finish.
struct Work {
  const char* name;
  int callsToFinish;
  Work* queueOnFirstCall = nullptr;
};

bool DoWork(ClientPtr client, void* closure) {
  auto* w = static_cast<Work*>(closure);
  calls.push_back(std::string(w->name) + (client ? "@" + std::to_string(client->index) : ""));
  if (w->queueOnFirstCall) {
    Work* next = w->queueOnFirstCall;
    w->queueOnFirstCall = nullptr;
    EXPECT_TRUE(QueueWorkProc(DoWork, nullptr, next));
  }
  return --w->callsToFinish <= 0;
}

class WorkQueue : public testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  void TearDown() override { SetAllocFailHookForTesting(nullptr); }
};

TEST_F(WorkQueue, RunsInOrderAndKeepsUnfinishedItems) {
  Work a{"a", 1}, b{"b", 2}, c{"c", 1};
  ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &a));
  ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &b));
  ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &c));
  ProcessWorkQueue();
  EXPECT_EQ(calls, (Calls{"a", "b", "c"}));
  calls.clear();
  Work d{"d", 1};
  ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &d));  // appended after b
  ProcessWorkQueue();
  EXPECT_EQ(calls, (Calls{"b", "d"}));
  calls.clear();
  ProcessWorkQueue();
  EXPECT_TRUE(calls.empty());
}

TEST_F(WorkQueue, ItemsQueuedByAnItemRunInTheSamePass) {
  // Each item queues the next and finishes: the new items run in the same
  // pass, and the queue's tail is right afterwards.
  Work c{"c", 1}, b{"b", 1, &c}, a{"a", 1, &b};
  ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &a));
  ProcessWorkQueue();
  EXPECT_EQ(calls, (Calls{"a", "b", "c"}));
  calls.clear();
  Work d{"d", 1};
  ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &d));
  ProcessWorkQueue();
  EXPECT_EQ(calls, (Calls{"d"}));
}

TEST_F(WorkQueue, ZombiePassRunsOnlyGoneClientsOnce) {
  ClientRecord alive{}, gone{};
  alive.index = 1;
  gone.index = 2;
  gone.gone = true;
  Work a{"a", 5}, b{"b", 5}, c{"c", 5}, d{"d", 1};
  ASSERT_TRUE(QueueWorkProc(DoWork, &alive, &a));
  ASSERT_TRUE(QueueWorkProc(DoWork, &gone, &b));
  ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &c));
  ASSERT_TRUE(QueueWorkProc(DoWork, &gone, &d));
  ProcessWorkQueueZombies();
  EXPECT_EQ(calls, (Calls{"b@2", "d@2"}));  // b is dropped although unfinished
  calls.clear();
  ProcessWorkQueueZombies();
  EXPECT_TRUE(calls.empty());
  a.callsToFinish = c.callsToFinish = 1;
  Work e{"e", 1};
  ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &e));  // the tail was kept right
  ProcessWorkQueue();
  EXPECT_EQ(calls, (Calls{"a@1", "c", "e"}));
}

// What closing a client does to the queue: its items run once more, then
// its record is freed. Done from inside an item, as a procedure that
// accepts connections closes clients that timed out in set-up.
ClientPtr closedByWork;
bool CloseClientFromWork(ClientPtr client, void* closure) {
  DoWork(client, closure);
  closedByWork->gone = true;
  ProcessWorkQueueZombies();
  Xfree(closedByWork);
  closedByWork = nullptr;
  return true;
}

TEST_F(WorkQueue, AnItemThatClosesAClientLeavesThePassWhole) {
  // The closing item's own client is the one closed in one case: it is not
  // called again while it runs, and goes when it returns.
  for (const bool ownClient : {false, true}) {
    SCOPED_TRACE(ownClient ? "closes its own client" : "closes another client");
    calls.clear();
    auto* victim = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
    ASSERT_NE(victim, nullptr);
    victim->index = 7;
    closedByWork = victim;
    ClientRecord alive{};
    alive.index = 1;
    Work before{"before", 5}, closer{"closer", 1}, after{"after", 5}, other{"other", 1}, last{"last", 1};
    ASSERT_TRUE(QueueWorkProc(DoWork, victim, &before));
    ASSERT_TRUE(QueueWorkProc(CloseClientFromWork, ownClient ? victim : &alive, &closer));
    ASSERT_TRUE(QueueWorkProc(DoWork, victim, &after));
    ASSERT_TRUE(QueueWorkProc(DoWork, &alive, &other));
    ProcessWorkQueue();
    // The victim's items ran once more from inside the closer and are
    // dropped; the outer pass went on past them to the live client's.
    const std::string by = ownClient ? "@7" : "@1";
    EXPECT_EQ(calls, (Calls{"before@7", "closer" + by, "before@7", "after@7", "other@1"}));
    calls.clear();
    ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &last));  // the tail is right after the sweep
    ProcessWorkQueue();
    EXPECT_EQ(calls, (Calls{"last"}));
  }
}

TEST_F(WorkQueue, QueueFailsCleanlyWhenMemoryIsShort) {
  Work a{"a", 1};
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(QueueWorkProc(DoWork, nullptr, &a));
  SetAllocFailHookForTesting(nullptr);
  ProcessWorkQueue();
  EXPECT_TRUE(calls.empty());
}

}  // namespace
