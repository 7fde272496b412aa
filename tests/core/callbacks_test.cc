#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dix/dixutils.h"
#include "os/os.h"

namespace {

using Calls = std::vector<std::string>;
Calls calls;

// A callback's data: its name and what it does when called.
struct Cb;
using Action = void (*)(CallbackListPtr* list, Cb* self);
struct Cb {
  const char* name;
  Action action = nullptr;
  Cb* other = nullptr;
};

void Proc(CallbackListPtr* list, void* data, void* callData) {
  auto* cb = static_cast<Cb*>(data);
  calls.push_back(std::string(cb->name) + ":" + static_cast<const char*>(callData));
  if (cb->action) cb->action(list, cb);
}

bool Add(CallbackListPtr* list, Cb* cb) { return AddCallback(list, Proc, cb); }
bool Delete(CallbackListPtr* list, Cb* cb) { return DeleteCallback(list, Proc, cb); }
void Call(CallbackListPtr* list, const char* what) { CallCallbacks(list, const_cast<char*>(what)); }

class Callbacks : public testing::Test {
 protected:
  CallbackListPtr list = nullptr;
  void SetUp() override {
    InitCallbackManager();
    calls.clear();
  }
  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
    InitCallbackManager();  // frees every list a test left
    EXPECT_EQ(list, nullptr);
  }
};

TEST_F(Callbacks, NewestRunsFirstWithDataAndCallData) {
  Cb a{"a"}, b{"b"}, c{"c"};
  ASSERT_TRUE(Add(&list, &a));  // creates the list
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(Add(&list, &b));
  ASSERT_TRUE(Add(&list, &c));
  Call(&list, "x");
  EXPECT_EQ(calls, (Calls{"c:x", "b:x", "a:x"}));
}

TEST_F(Callbacks, NullListsAreEmpty) {
  Cb a{"a"};
  Call(&list, "x");
  DeleteCallbackList(&list);
  EXPECT_FALSE(Delete(&list, &a));
  EXPECT_FALSE(CreateCallbackList(nullptr, nullptr));
  EXPECT_FALSE(AddCallback(nullptr, Proc, &a));
  CallCallbacks(nullptr, nullptr);
  DeleteCallbackList(nullptr);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Callbacks, DeleteRemovesTheFirstMatchOfProcAndData) {
  Cb a{"a"}, b{"b"};
  ASSERT_TRUE(Add(&list, &a));
  ASSERT_TRUE(Add(&list, &b));
  ASSERT_TRUE(Add(&list, &a));
  EXPECT_FALSE(DeleteCallback(&list, [](CallbackListPtr*, void*, void*) {}, &a));  // other procedure
  EXPECT_TRUE(Delete(&list, &a));
  Call(&list, "1");
  EXPECT_EQ(calls, (Calls{"b:1", "a:1"}));
  EXPECT_TRUE(Delete(&list, &a));
  EXPECT_FALSE(Delete(&list, &a));
  calls.clear();
  Call(&list, "2");
  EXPECT_EQ(calls, (Calls{"b:2"}));
}

// Deletion from within a call: the deleted entry is still called in that
// pass (whether it comes before or after the deleting one) and is gone in
// the next.
TEST_F(Callbacks, DeletionDuringACallIsDeferred) {
  const Action deleteOther = [](CallbackListPtr* l, Cb* self) { EXPECT_TRUE(Delete(l, self->other)); };
  const Action deleteSelf = [](CallbackListPtr* l, Cb* self) { EXPECT_TRUE(Delete(l, self)); };
  struct Case {
    const char* what;
    int deleter;  // index of the entry that acts (entries run c, b, a)
    int victim;
    Calls second;
  } cases[] = {
      {"later entry", 2, 0, {"c:2", "b:2"}},
      {"earlier entry", 0, 2, {"b:2", "a:2"}},
      {"itself", 1, 1, {"c:2", "a:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cb cbs[3] = {{"a"}, {"b"}, {"c"}};
    cbs[c.deleter].action = c.deleter == c.victim ? deleteSelf : deleteOther;
    cbs[c.deleter].other = &cbs[c.victim];
    for (Cb& cb : cbs) ASSERT_TRUE(Add(&list, &cb));
    calls.clear();
    Call(&list, "1");
    EXPECT_EQ(calls, (Calls{"c:1", "b:1", "a:1"}));
    cbs[c.deleter].action = nullptr;
    calls.clear();
    Call(&list, "2");
    EXPECT_EQ(calls, c.second);
    DeleteCallbackList(&list);
    EXPECT_EQ(list, nullptr);
  }
}

TEST_F(Callbacks, DeletingTheSameEntryTwiceDuringACallIsOneDeletion) {
  Cb a{"a"}, b{"b"}, c{"c"};
  c.other = &a;
  c.action = [](CallbackListPtr* l, Cb* self) {
    EXPECT_TRUE(Delete(l, self->other));
    EXPECT_FALSE(Delete(l, self->other));
  };
  ASSERT_TRUE(Add(&list, &a));
  ASSERT_TRUE(Add(&list, &b));
  ASSERT_TRUE(Add(&list, &c));
  Call(&list, "1");
  c.action = nullptr;
  calls.clear();
  Call(&list, "2");
  EXPECT_EQ(calls, (Calls{"c:2", "b:2"}));
  // The count of pending deletions is back to zero: a later deletion during
  // a call is again applied once that call ends.
  c.action = [](CallbackListPtr* l, Cb* self) { EXPECT_TRUE(Delete(l, self)); };
  Call(&list, "3");
  calls.clear();
  Call(&list, "4");
  EXPECT_EQ(calls, (Calls{"b:4"}));
}

TEST_F(Callbacks, AdditionDuringACallRunsFromTheNextCall) {
  Cb a{"a"}, b{"b"};
  a.other = &b;
  a.action = [](CallbackListPtr* l, Cb* self) {
    self->action = nullptr;
    EXPECT_TRUE(Add(l, self->other));
  };
  ASSERT_TRUE(Add(&list, &a));
  Call(&list, "1");
  EXPECT_EQ(calls, (Calls{"a:1"}));
  calls.clear();
  Call(&list, "2");
  EXPECT_EQ(calls, (Calls{"b:2", "a:2"}));
}

TEST_F(Callbacks, ACallbackDeletingItsListIsDeferredToTheEndOfTheCall) {
  Cb a{"a"}, b{"b"}, c{"c"};
  b.action = [](CallbackListPtr* l, Cb*) {
    DeleteCallbackList(l);
    EXPECT_NE(*l, nullptr);  // still alive while being called
  };
  ASSERT_TRUE(Add(&list, &a));
  ASSERT_TRUE(Add(&list, &b));
  ASSERT_TRUE(Add(&list, &c));
  Call(&list, "1");
  EXPECT_EQ(calls, (Calls{"c:1", "b:1", "a:1"}));
  EXPECT_EQ(list, nullptr);
  calls.clear();
  Call(&list, "2");
  EXPECT_TRUE(calls.empty());
}

TEST_F(Callbacks, NestedCallsApplyDeletionsWhenTheOutermostEnds) {
  Cb a{"a"}, b{"b"};
  // b (called first) deletes a and calls the list again from inside.
  b.other = &a;
  b.action = [](CallbackListPtr* l, Cb* self) {
    self->action = nullptr;
    EXPECT_TRUE(Delete(l, self->other));
    Call(l, "inner");
  };
  ASSERT_TRUE(Add(&list, &a));
  ASSERT_TRUE(Add(&list, &b));
  Call(&list, "outer");
  EXPECT_EQ(calls, (Calls{"b:outer", "b:inner", "a:inner", "a:outer"}));
  calls.clear();
  Call(&list, "after");
  EXPECT_EQ(calls, (Calls{"b:after"}));
}

TEST_F(Callbacks, InitCallbackManagerDeletesEveryList) {
  CallbackListPtr other = nullptr, empty = nullptr;
  Cb a{"a"};
  ASSERT_TRUE(Add(&list, &a));
  ASSERT_TRUE(Add(&other, &a));
  ASSERT_TRUE(CreateCallbackList(&empty, nullptr));
  InitCallbackManager();
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(empty, nullptr);
  Call(&list, "x");
  EXPECT_TRUE(calls.empty());
}

TEST_F(Callbacks, ADeletedListIsForgottenByTheCleanUp) {
  // The list pointer lives in memory that is freed after the list is
  // deleted; the clean-up must not look at it again.
  auto* holder = static_cast<CallbackListPtr*>(Xcalloc(sizeof(CallbackListPtr)));
  ASSERT_NE(holder, nullptr);
  Cb a{"a"};
  ASSERT_TRUE(Add(holder, &a));
  ASSERT_TRUE(Add(&list, &a));
  DeleteCallbackList(holder);
  EXPECT_EQ(*holder, nullptr);
  Xfree(holder);
  InitCallbackManager();  // AddressSanitizer reports a use after free if not
  EXPECT_EQ(list, nullptr);
}

std::vector<long> allocations;
bool RecordAllocation(long size) {
  allocations.push_back(size);
  return false;
}

TEST_F(Callbacks, CleanUpTableReusesFreedEntries) {
  CallbackListPtr first = nullptr, second = nullptr, third = nullptr;
  ASSERT_TRUE(CreateCallbackList(&first, nullptr));
  ASSERT_TRUE(CreateCallbackList(&second, nullptr));
  DeleteCallbackList(&first);
  allocations.clear();
  SetAllocFailHookForTesting(RecordAllocation);
  ASSERT_TRUE(CreateCallbackList(&third, nullptr));
  SetAllocFailHookForTesting(nullptr);
  // Only the list itself was allocated: the table did not grow.
  EXPECT_EQ(allocations, (std::vector<long>{sizeof(CallbackListRec)}));
  InitCallbackManager();
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(third, nullptr);
}

TEST_F(Callbacks, AllocationFailureLeavesNothingHalfMade) {
  Cb a{"a"};
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(Add(&list, &a));
  EXPECT_EQ(list, nullptr);
  SetAllocFailHookForTesting(nullptr);
  ASSERT_TRUE(Add(&list, &a));
  SetAllocFailHookForTesting([](long size) { return size == long(sizeof(CallbackEntry)); });
  Cb b{"b"};
  EXPECT_FALSE(Add(&list, &b));
  SetAllocFailHookForTesting(nullptr);
  Call(&list, "x");
  EXPECT_EQ(calls, (Calls{"a:x"}));
}

// A manager of its own: appends instead of prepending, through the default
// procedures for everything else.
int customAdds;
bool AppendCallback(CallbackListPtr* l, CallbackProcPtr proc, void* data) {
  customAdds++;
  auto* entry = static_cast<CallbackEntry*>(Xalloc(sizeof(CallbackEntry)));
  if (!entry) return false;
  *entry = CallbackEntry{proc, data, false, nullptr};
  CallbackEntry** link = &(*l)->list;
  while (*link) link = &(*link)->next;
  *link = entry;
  return true;
}

TEST_F(Callbacks, ListsUseTheirOwnManager) {
  CallbackManager appending = default_cbfuncs;
  appending.AddCallback = AppendCallback;
  customAdds = 0;
  ASSERT_TRUE(CreateCallbackList(&list, &appending));
  Cb a{"a"}, b{"b"};
  ASSERT_TRUE(Add(&list, &a));
  ASSERT_TRUE(Add(&list, &b));
  EXPECT_EQ(customAdds, 2);
  Call(&list, "x");
  EXPECT_EQ(calls, (Calls{"a:x", "b:x"}));
}

}  // namespace
