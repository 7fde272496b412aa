// Member sets: bit vectors for dense sets of small members, sorted interval
// lists for the rest.
#include "extensions/record/set/set.h"

#include <cstdlib>
#include <cstring>

namespace {

struct __attribute__((packed, aligned(4))) BitVectorSet {
  RecordSetRec base;
  int32_t maxMember;  // -1 when empty
  // then WordsOf(maxMember) 32-bit words; member m is bit m % 32 of word m / 32
};

struct __attribute__((packed, aligned(4))) IntervalListSet {
  RecordSetRec base;
  uint32_t count;
  // then count intervals, sorted, disjoint and not adjacent
};

static_assert(sizeof(BitVectorSet) == RecordSetHeaderSize);
static_assert(sizeof(IntervalListSet) == RecordSetHeaderSize);
static_assert(alignof(BitVectorSet) == RecordSetAlignment && alignof(IntervalListSet) == RecordSetAlignment);

inline int WordsOf(int maxMember) { return (maxMember + 32) / 32; }

inline uint32_t* WordsOfSet(BitVectorSet* set) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(set) + sizeof(BitVectorSet));
}
inline RecordSetInterval* IntervalsOfSet(IntervalListSet* set) {
  return reinterpret_cast<RecordSetInterval*>(reinterpret_cast<uint8_t*>(set) + sizeof(IntervalListSet));
}

int MaxMemberOf(const RecordSetInterval* intervals, int count) {
  int maxMember = -1;
  for (int i = 0; i < count; i++)
    if (intervals[i].last > maxMember) maxMember = intervals[i].last;
  return maxMember;
}

int BitVectorSize(int maxMember) { return RecordSetHeaderSize + 4 * WordsOf(maxMember); }
int IntervalListSize(int count) { return RecordSetHeaderSize + 4 * count; }

bool UsableMemory(const void* memory, int memsize, int needed) {
  return (reinterpret_cast<uintptr_t>(memory) & (RecordSetAlignment - 1)) == 0 && memsize >= needed;
}

void NoopDestroySet(RecordSetPtr) {}

void BitVectorDestroySet(RecordSetPtr set) { std::free(set); }

unsigned long BitVectorIsMemberOfSet(RecordSetPtr pSet, int member) {
  auto* set = reinterpret_cast<BitVectorSet*>(pSet);
  if (member < 0 || member > set->maxMember) return 0;
  return (WordsOfSet(set)[member / 32] >> (member % 32)) & 1u;
}

RecordSetIteratePtr BitVectorIterateSet(RecordSetPtr pSet, RecordSetIteratePtr iter, RecordSetInterval* interval) {
  auto* set = reinterpret_cast<BitVectorSet*>(pSet);
  const uint32_t* words = WordsOfSet(set);
  const int maxMember = set->maxMember;
  int m = static_cast<int>(reinterpret_cast<uintptr_t>(iter));
  // The first member at or after m, a whole word of zeros at a time.
  while (m <= maxMember) {
    const uint32_t word = words[m / 32] >> (m % 32);
    if (word) {
      m += __builtin_ctz(word);
      break;
    }
    m = (m / 32 + 1) * 32;
  }
  if (m > maxMember) return nullptr;
  // The run ends before the first clear bit after it.
  int end = m;
  while (end < maxMember) {
    const int next = end + 1;
    const uint32_t clear = ~words[next / 32] >> (next % 32);
    if (clear) {
      end = next + __builtin_ctz(clear) - 1;
      break;
    }
    end = (next / 32 + 1) * 32 - 1;
  }
  if (end > maxMember) end = maxMember;
  interval->first = static_cast<uint16_t>(m);
  interval->last = static_cast<uint16_t>(end);
  return reinterpret_cast<RecordSetIteratePtr>(static_cast<uintptr_t>(end) + 1);
}

void IntervalListDestroySet(RecordSetPtr set) { std::free(set); }

unsigned long IntervalListIsMemberOfSet(RecordSetPtr pSet, int member) {
  auto* set = reinterpret_cast<IntervalListSet*>(pSet);
  const RecordSetInterval* intervals = IntervalsOfSet(set);
  int lo = 0, hi = static_cast<int>(set->count) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (member < intervals[mid].first)
      hi = mid - 1;
    else if (member <= intervals[mid].last)
      return 1;
    else
      lo = mid + 1;
  }
  return 0;
}

RecordSetIteratePtr IntervalListIterateSet(RecordSetPtr pSet, RecordSetIteratePtr iter,
                                           RecordSetInterval* interval) {
  auto* set = reinterpret_cast<IntervalListSet*>(pSet);
  RecordSetInterval* first = IntervalsOfSet(set);
  RecordSetInterval* end = first + set->count;
  auto* at = iter ? static_cast<RecordSetInterval*>(iter) : first;
  if (at >= end) return nullptr;
  *interval = *at;
  return at + 1;
}

}  // namespace

const RecordSetOperations BitVectorSetOperations = {BitVectorDestroySet, BitVectorIsMemberOfSet,
                                                    BitVectorIterateSet};
const RecordSetOperations BitVectorNoFreeOperations = {NoopDestroySet, BitVectorIsMemberOfSet, BitVectorIterateSet};
const RecordSetOperations IntervalListSetOperations = {IntervalListDestroySet, IntervalListIsMemberOfSet,
                                                       IntervalListIterateSet};
const RecordSetOperations IntervalListNoFreeOperations = {NoopDestroySet, IntervalListIsMemberOfSet,
                                                          IntervalListIterateSet};

bool RecordSetIsBitVector(const RecordSetInterval* intervals, int count) {
  const int maxMember = MaxMemberOf(intervals, count);
  // Opcode and event-code sets (members below 256) are bit tests even when
  // a list would be a little smaller.
  return (count > 1 && maxMember <= 255) || BitVectorSize(maxMember) < IntervalListSize(count);
}

int RecordSetMemoryRequirements(const RecordSetInterval* intervals, int count, int* alignment) {
  *alignment = RecordSetAlignment;
  if (count < 0) count = 0;
  return RecordSetIsBitVector(intervals, count) ? BitVectorSize(MaxMemberOf(intervals, count))
                                                : IntervalListSize(count);
}

RecordSetPtr BitVectorCreateSet(const RecordSetInterval* intervals, int count, void* memory, int memsize) {
  const int maxMember = MaxMemberOf(intervals, count);
  const int size = BitVectorSize(maxMember);
  BitVectorSet* set;
  if (memory) {
    if (!UsableMemory(memory, memsize, size)) return nullptr;
    set = static_cast<BitVectorSet*>(memory);
    std::memset(set, 0, size);
    set->base.ops = &BitVectorNoFreeOperations;
  } else {
    set = static_cast<BitVectorSet*>(std::calloc(1, size));
    if (!set) return nullptr;
    set->base.ops = &BitVectorSetOperations;
  }
  set->maxMember = maxMember;
  uint32_t* words = WordsOfSet(set);
  for (int i = 0; i < count; i++)
    for (int m = intervals[i].first; m <= intervals[i].last; m++) words[m / 32] |= 1u << (m % 32);
  return &set->base;
}

RecordSetPtr IntervalListCreateSet(const RecordSetInterval* intervals, int count, void* memory, int memsize) {
  if (count < 0) count = 0;
  if (memory && !UsableMemory(memory, memsize, IntervalListSize(count))) return nullptr;
  RecordSetInterval* sorted = nullptr;
  int n = 0;
  if (count > 0) {
    sorted = static_cast<RecordSetInterval*>(std::malloc(sizeof(RecordSetInterval) * count));
    if (!sorted) return nullptr;
    // Insertion by first member; equal first members keep their order.
    for (int i = 0; i < count; i++) {
      int at = 0;
      while (at < n && sorted[at].first <= intervals[i].first) at++;
      std::memmove(sorted + at + 1, sorted + at, sizeof(RecordSetInterval) * (n - at));
      sorted[at] = intervals[i];
      n++;
    }
    // Overlapping and adjacent neighbours become one interval.
    int i = 0;
    while (i + 1 < n) {
      if (sorted[i].last + 1 >= sorted[i + 1].first) {
        if (sorted[i + 1].last > sorted[i].last) sorted[i].last = sorted[i + 1].last;
        std::memmove(sorted + i + 1, sorted + i + 2, sizeof(RecordSetInterval) * (n - i - 2));
        n--;
      } else {
        i++;
      }
    }
  }
  IntervalListSet* set;
  if (memory) {
    set = static_cast<IntervalListSet*>(memory);
    set->base.ops = &IntervalListNoFreeOperations;
  } else {
    set = static_cast<IntervalListSet*>(std::malloc(IntervalListSize(n)));
    if (!set) {
      std::free(sorted);
      return nullptr;
    }
    set->base.ops = &IntervalListSetOperations;
  }
  set->count = static_cast<uint32_t>(n);
  if (n) std::memcpy(IntervalsOfSet(set), sorted, sizeof(RecordSetInterval) * n);
  std::free(sorted);
  return &set->base;
}

RecordSetPtr RecordCreateSet(const RecordSetInterval* intervals, int count, void* memory, int memsize) {
  if (count < 0) count = 0;
  int alignment;
  const int size = RecordSetMemoryRequirements(intervals, count, &alignment);
  if (memory && !UsableMemory(memory, memsize, size)) return nullptr;
  if (RecordSetIsBitVector(intervals, count)) return BitVectorCreateSet(intervals, count, memory, size);
  return IntervalListCreateSet(intervals, count, memory, size);
}
