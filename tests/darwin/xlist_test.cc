// The back end's lists and hook lists: cells from one shared free list
// (refilled a block at a time, safe from several threads), the list
// procedures on empty, one-cell and longer lists, a stable merge sort, and
// hooks that add or remove hooks while they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "programs/Xserver/hw/darwin/quartz/xpr/x-hook.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/x-list.h"

namespace {

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t V(void* p) { return reinterpret_cast<intptr_t>(p); }

XListCell* Make(const std::vector<intptr_t>& values) {
  XListCell* list = nullptr;
  for (intptr_t v : values) list = x_list_append(list, P(v));
  return list;
}

using Values_t = std::vector<intptr_t>;

Values_t Values(XListCell* list) {
  std::vector<intptr_t> out;
  for (; list; list = list->next) out.push_back(V(list->data));
  return out;
}

TEST(XList, ProceduresOnShortAndLongLists) {
  struct Case {
    const char* name;
    Values_t list;
    XListCell* (*op)(XListCell*);
    Values_t want;
  };
  const Case cases[] = {
      {"prepend to empty", {}, [](XListCell* l) { return x_list_prepend(l, P(7)); }, {7}},
      {"prepend", {1, 2}, [](XListCell* l) { return x_list_prepend(l, P(7)); }, {7, 1, 2}},
      {"append to empty", {}, [](XListCell* l) { return x_list_append(l, P(7)); }, {7}},
      {"append", {1, 2}, [](XListCell* l) { return x_list_append(l, P(7)); }, {1, 2, 7}},
      {"remove every match", {3, 1, 3, 3, 2, 3}, [](XListCell* l) { return x_list_remove(l, P(3)); }, {1, 2}},
      {"remove the only cell", {3}, [](XListCell* l) { return x_list_remove(l, P(3)); }, {}},
      {"remove absent", {1, 2}, [](XListCell* l) { return x_list_remove(l, P(9)); }, {1, 2}},
      {"remove from empty", {}, [](XListCell* l) { return x_list_remove(l, P(9)); }, {}},
      {"reverse", {1, 2, 3}, x_list_reverse, {3, 2, 1}},
      {"reverse empty", {}, x_list_reverse, {}},
      {"reverse one", {5}, x_list_reverse, {5}},
  };
  for (const Case& c : cases) {
    XListCell* list = c.op(Make(c.list));
    EXPECT_EQ(Values(list), c.want) << c.name;
    x_list_free(list);
  }
}

TEST(XList, LengthNthFindForeachCopyAndFilter) {
  XListCell* list = Make({10, 20, 30, 20});
  EXPECT_EQ(x_list_length(list), 4u);
  EXPECT_EQ(x_list_length(nullptr), 0u);
  EXPECT_EQ(V(x_list_nth(list, 0)->data), 10);
  EXPECT_EQ(V(x_list_nth(list, 3)->data), 20);
  EXPECT_EQ(x_list_nth(list, 4), nullptr) << "past the end";
  EXPECT_EQ(x_list_nth(nullptr, 0), nullptr);
  EXPECT_EQ(x_list_find(list, P(20)), list->next) << "the first cell with the data";
  EXPECT_EQ(x_list_find(list, P(99)), nullptr);

  Values_t seen;
  x_list_foreach(
      list, [](void* d, void* u) { static_cast<Values_t*>(u)->push_back(V(d)); }, &seen);
  EXPECT_EQ(seen, (Values_t{10, 20, 30, 20}));

  XListCell* copy = x_list_copy(list);
  EXPECT_EQ(Values(copy), Values(list));
  EXPECT_NE(copy, list);

  intptr_t limit = 15;
  XListCell* big = x_list_filter(
      list, [](void* d, void* u) { return V(d) > *static_cast<intptr_t*>(u) ? 1 : 0; }, &limit);
  EXPECT_EQ(Values(big), (Values_t{20, 30, 20})) << "in list order";
  EXPECT_EQ(Values(list), (Values_t{10, 20, 30, 20})) << "the list itself is unchanged";
  x_list_free(big);
  x_list_free(copy);
  x_list_free(list);
}

// Elements are (key << 8 | tag): only the key is compared, so the tags show
// whether equal keys kept their order.
int LessByKey(void* a, void* b) { return (V(a) >> 8) < (V(b) >> 8); }

TEST(XList, SortIsAStableMergeSort) {
  const Values_t cases[] = {
      {},
      {0x101},
      {0x201, 0x101},
      {0x301, 0x101, 0x302, 0x201, 0x102, 0x303},
      {0x101, 0x102, 0x103, 0x104, 0x105},
      {0x501, 0x401, 0x301, 0x201, 0x101, 0x402, 0x502},
  };
  for (const Values_t& c : cases) {
    Values_t want = c;
    std::stable_sort(want.begin(), want.end(), [](intptr_t a, intptr_t b) { return (a >> 8) < (b >> 8); });
    XListCell* list = x_list_sort(Make(c), LessByKey);
    EXPECT_EQ(Values(list), want) << "from " << testing::PrintToString(c);
    x_list_free(list);
  }
}

TEST(XList, TheFreeListIsRefilledABlockOfCellsAtATime) {
  // Empty the free list, then one more cell refills it with a block of 508.
  std::vector<XListCell*> taken;
  while (x_list_free_cells() > 0) taken.push_back(x_list_alloc_cell());
  XListCell* one = x_list_alloc_cell();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(x_list_free_cells(), 507u);
  x_list_free_1(one);
  for (XListCell* cell : taken) x_list_free_1(cell);
  EXPECT_EQ(x_list_free_cells(), 508u + taken.size());
}

TEST(XList, ThreadsShareTheFreeList) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<int> whole(kThreads, 0);
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([t, &whole] {
      bool ok = true;
      for (int round = 0; round < kRounds; round++) {
        XListCell* list = nullptr;
        for (int i = 0; i < 16; i++) list = x_list_prepend(list, P(t * 100 + i));
        ok = ok && x_list_length(list) == 16 && V(list->data) == t * 100 + 15;
        x_list_free(list);
      }
      whole[t] = ok;
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_TRUE(whole[t]) << "thread " << t;
}

// Hooks record their calls as "name(argument)".
struct HookLog {
  std::vector<std::string> calls;
  XListCell* hooks = nullptr;
};

void Record(void* argument, void* data) {
  auto* log = static_cast<HookLog*>(argument);
  log->calls.push_back(std::string(static_cast<const char*>(data)));
}

void RemoveSelf(void* argument, void* data) {
  Record(argument, data);
  auto* log = static_cast<HookLog*>(argument);
  log->hooks = x_hook_remove(log->hooks, RemoveSelf, data);
}

void AddAnother(void* argument, void* data) {
  Record(argument, data);
  auto* log = static_cast<HookLog*>(argument);
  log->hooks = x_hook_add(log->hooks, Record, const_cast<char*>("added"));
}

TEST(XHook, RunsMostRecentFirstAndChangesShowInTheNextRun) {
  struct Case {
    const char* name;
    std::vector<std::pair<XHookProc, const char*>> added;  // in order of adding
    std::vector<std::string> firstRun, secondRun;
  };
  const Case cases[] = {
      {"most recent first", {{Record, "a"}, {Record, "b"}}, {"b", "a"}, {"b", "a"}},
      {"a hook that removes itself runs once", {{Record, "a"}, {RemoveSelf, "self"}, {Record, "c"}},
       {"c", "self", "a"}, {"c", "a"}},
      {"a hook added while running waits for the next run", {{AddAnother, "adder"}},
       {"adder"}, {"added", "adder"}},
  };
  for (const Case& c : cases) {
    HookLog log;
    for (auto [procedure, data] : c.added) log.hooks = x_hook_add(log.hooks, procedure, const_cast<char*>(data));
    x_hook_run(log.hooks, &log);
    EXPECT_EQ(log.calls, c.firstRun) << c.name;
    log.calls.clear();
    x_hook_run(log.hooks, &log);
    EXPECT_EQ(log.calls, c.secondRun) << c.name;
    x_hook_free(log.hooks);
  }
}

TEST(XHook, RemoveTakesEveryPairWithThatProcedureAndData) {
  char a[] = "a", b[] = "b";
  HookLog log;
  log.hooks = x_hook_add(log.hooks, Record, a);
  log.hooks = x_hook_add(log.hooks, RemoveSelf, a);
  log.hooks = x_hook_add(log.hooks, Record, b);
  log.hooks = x_hook_add(log.hooks, Record, a);
  log.hooks = x_hook_remove(log.hooks, Record, a);
  x_hook_run(log.hooks, &log);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"b", "a"})) << "Record(b) and RemoveSelf(a) stay";
  EXPECT_EQ(x_list_length(log.hooks), 1u) << "RemoveSelf took itself away";
  x_hook_free(log.hooks);
}

}  // namespace
