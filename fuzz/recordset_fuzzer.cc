// RECORD's member sets against a plain std::set: the input is a list of
// intervals (and where the set is built), every representation must hold
// exactly their members and walk them back as maximal runs. Links only the
// member-set library.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "extensions/record/set/set.h"

namespace {

[[noreturn]] void Fail(const char* what, int member) {
  std::fprintf(stderr, "==fuzz== member set: %s (member %d)\n", what, member);
  std::abort();
}

void Check(RecordSetPtr set, const std::set<int>& oracle, int top) {
  if (!set) Fail("not built", -1);
  // Membership of every member up to past the largest, and of none beyond.
  auto member = oracle.begin();
  for (int m = -2; m <= top + 70 && m <= 65537; m++) {
    const bool in = member != oracle.end() && *member == m;
    if (in) ++member;
    if (RecordIsMemberOfSet(set, m) != in) Fail("membership differs", m);
  }
  // The walk gives the maximal runs, in order.
  auto next = oracle.begin();
  RecordSetInterval run;
  int runs = 0;
  for (RecordSetIteratePtr it = RecordIterateSet(set, nullptr, &run); it; it = RecordIterateSet(set, it, &run)) {
    if (++runs > 70000) Fail("the walk does not end", -1);
    if (next == oracle.end() || *next != run.first) Fail("a run starts elsewhere", run.first);
    int m = run.first;
    while (next != oracle.end() && *next == m) {
      ++next;
      ++m;
    }
    if (m - 1 != run.last) Fail("a run ends elsewhere", run.last);
  }
  if (next != oracle.end()) Fail("the walk misses members", *next);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t how = data[0];
  std::vector<RecordSetInterval> intervals;
  for (size_t at = 1; at + 4 <= size && intervals.size() < 512; at += 4) {
    RecordSetInterval i;
    std::memcpy(&i, data + at, 4);
    // Small members most of the time, as opcodes and event codes are.
    if (how & 1) {
      i.first &= 0xff;
      i.last &= 0xff;
    }
    if (i.first > i.last) std::swap(i.first, i.last);
    intervals.push_back(i);
  }
  // The oracle, built in increasing order (each member once, at the end).
  std::vector<RecordSetInterval> sorted = intervals;
  std::sort(sorted.begin(), sorted.end(),
            [](const RecordSetInterval& a, const RecordSetInterval& b) { return a.first < b.first; });
  std::set<int> oracle;
  int top = -1;
  for (const auto& i : sorted) {
    for (int m = std::max<int>(i.first, top + 1); m <= i.last; m++) oracle.insert(oracle.end(), m);
    if (i.last > top) top = i.last;
  }
  const int n = static_cast<int>(intervals.size());
  const RecordSetInterval* list = intervals.data();

  // Both representations, in memory of their own.
  for (auto build : {BitVectorCreateSet, IntervalListCreateSet}) {
    RecordSetPtr set = build(list, n, nullptr, 0);
    Check(set, oracle, top);
    RecordDestroySet(set);
  }
  // The chosen one, in caller memory at an offset the input picks: aligned
  // and large enough it is built there, else it is refused.
  int alignment = 0;
  const int need = RecordSetMemoryRequirements(list, n, &alignment);
  const int offset = (how >> 1) & 7;
  const int room = need - ((how & 0x10) ? 1 : 0);
  std::vector<uint64_t> block(static_cast<size_t>(need) / 8 + 3);
  auto* memory = reinterpret_cast<uint8_t*>(block.data()) + offset;
  RecordSetPtr placed = RecordCreateSet(list, n, memory, room);
  const bool usable = offset % alignment == 0 && room >= need;
  if (!usable) {
    if (placed) Fail("built in memory that does not fit", offset);
    return 0;
  }
  Check(placed, oracle, top);
  if (RecordSetIsBitVector(list, n) != (placed->ops == &BitVectorNoFreeOperations)) Fail("wrong representation", n);
  if (n > 1 && top <= 255 && !RecordSetIsBitVector(list, n)) Fail("small members not a bit vector", top);
  RecordDestroySet(placed);
  return 0;
}
