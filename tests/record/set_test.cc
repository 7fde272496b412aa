// Member sets against a plain std::set over random interval lists: both
// representations, in own and in caller memory, give the same members and
// walk back the same maximal runs; the representation follows its rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "extensions/record/set/set.h"

namespace {

using Intervals = std::vector<RecordSetInterval>;

std::set<int> Oracle(const Intervals& intervals) {
  std::set<int> members;
  for (const auto& i : intervals)
    for (int m = i.first; m <= i.last; m++) members.insert(m);
  return members;
}

Intervals MaximalRuns(const std::set<int>& members) {
  Intervals runs;
  for (int m : members) {
    if (!runs.empty() && runs.back().last + 1 == m)
      runs.back().last = static_cast<uint16_t>(m);
    else
      runs.push_back({static_cast<uint16_t>(m), static_cast<uint16_t>(m)});
  }
  return runs;
}

Intervals Walk(RecordSetPtr set) {
  Intervals runs;
  RecordSetInterval interval{};
  for (RecordSetIteratePtr it = RecordIterateSet(set, nullptr, &interval); it;
       it = RecordIterateSet(set, it, &interval)) {
    runs.push_back(interval);
    if (runs.size() > 70000) break;  // a walk that never ends fails below
  }
  return runs;
}

void ExpectSameSet(RecordSetPtr set, const std::set<int>& oracle, int top) {
  ASSERT_NE(set, nullptr);
  for (int m = -1; m <= top + 40 && m <= 65536; m++)
    ASSERT_EQ(RecordIsMemberOfSet(set, m), oracle.count(m) == 1) << "member " << m;
  const Intervals want = MaximalRuns(oracle);
  const Intervals got = Walk(set);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].first, want[i].first) << "run " << i;
    EXPECT_EQ(got[i].last, want[i].last) << "run " << i;
  }
}

Intervals RandomIntervals(std::mt19937& rng, int count, int limit, int maxWidth) {
  Intervals intervals;
  for (int i = 0; i < count; i++) {
    const int first = static_cast<int>(rng() % static_cast<unsigned>(limit));
    const int width = static_cast<int>(rng() % static_cast<unsigned>(maxWidth));
    const int last = std::min(limit - 1, first + width);
    intervals.push_back({static_cast<uint16_t>(first), static_cast<uint16_t>(last)});
  }
  return intervals;
}

int MaxOf(const Intervals& intervals) {
  int top = -1;
  for (const auto& i : intervals) top = std::max<int>(top, i.last);
  return top;
}

TEST(RecordSet, EveryBuildMatchesTheOracle) {
  std::mt19937 rng(12345);
  struct Shape {
    int limit, maxWidth, maxCount;
  };
  // Opcode-sized, event-sized and minor-opcode-sized members.
  const Shape shapes[] = {{128, 4, 6}, {256, 30, 12}, {65536, 3, 5}, {65536, 4000, 10}, {40, 1, 30}};
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 25; round++) {
      const int count = static_cast<int>(rng() % static_cast<unsigned>(shape.maxCount + 1));
      const Intervals intervals = RandomIntervals(rng, count, shape.limit, shape.maxWidth);
      const std::set<int> oracle = Oracle(intervals);
      const int top = MaxOf(intervals);
      SCOPED_TRACE(testing::Message() << "limit " << shape.limit << " count " << count);

      RecordSetPtr bits = BitVectorCreateSet(intervals.data(), count, nullptr, 0);
      ExpectSameSet(bits, oracle, top);
      RecordDestroySet(bits);
      RecordSetPtr list = IntervalListCreateSet(intervals.data(), count, nullptr, 0);
      ExpectSameSet(list, oracle, top);
      RecordDestroySet(list);

      RecordSetPtr own = RecordCreateSet(intervals.data(), count, nullptr, 0);
      ExpectSameSet(own, oracle, top);
      const bool bitVector = RecordSetIsBitVector(intervals.data(), count);
      EXPECT_EQ(own->ops, bitVector ? &BitVectorSetOperations : &IntervalListSetOperations);
      RecordDestroySet(own);

      int alignment = 0;
      const int size = RecordSetMemoryRequirements(intervals.data(), count, &alignment);
      EXPECT_EQ(alignment, 4);
      // In caller memory at an offset of 4 within a block: 4-byte alignment
      // is all a set needs. The bytes after it stay untouched.
      std::vector<uint32_t> block(static_cast<size_t>(size) / 4 + 3, 0xA5A5A5A5u);
      void* at = block.data() + 1;
      RecordSetPtr placed = RecordCreateSet(intervals.data(), count, at, size);
      ExpectSameSet(placed, oracle, top);
      EXPECT_EQ(placed->ops, bitVector ? &BitVectorNoFreeOperations : &IntervalListNoFreeOperations);
      RecordDestroySet(placed);  // does nothing
      EXPECT_EQ(block[0], 0xA5A5A5A5u);
      EXPECT_EQ(block[block.size() - 1], 0xA5A5A5A5u);
    }
  }
}

TEST(RecordSet, RepresentationFollowsTheSizeRule) {
  const int header = RecordSetHeaderSize;
  struct Case {
    Intervals intervals;
    bool bitVector;
    int size;
  };
  const Case cases[] = {
      // Two intervals below 256 are a bit vector although the list is smaller.
      {{{0, 0}, {255, 255}}, true, header + 4 * 8},
      {{{10, 12}, {5, 9}}, true, header + 4},
      // One interval: whichever is smaller, the list on a tie.
      {{{0, 65535}}, false, header + 4},
      {{{3, 3}}, false, header + 4},
      {{{31, 31}}, false, header + 4},
      {{{0, 31}}, false, header + 4},
      // Many intervals of high members: the bit vector is smaller.
      {{{0, 1}, {4, 5}, {8, 9}, {12, 13}, {16, 17}, {20, 21}, {24, 25}, {28, 29}, {300, 300}}, false, header + 36},
      {{{0, 1}, {4, 5}, {30, 30}}, true, header + 4},
      {{}, false, header},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.intervals.size());
    SCOPED_TRACE(testing::Message() << "count " << n << " size " << c.size);
    EXPECT_EQ(RecordSetIsBitVector(c.intervals.data(), n), c.bitVector);
    int alignment = 0;
    EXPECT_EQ(RecordSetMemoryRequirements(c.intervals.data(), n, &alignment), c.size);
  }
}

TEST(RecordSet, NoMemberAboveTheLargestInAWord) {
  // maxMember 40 leaves spare bits 41..63 in the second word.
  const Intervals intervals = {{1, 2}, {38, 40}};
  RecordSetPtr set = RecordCreateSet(intervals.data(), 2, nullptr, 0);
  ASSERT_EQ(set->ops, &BitVectorSetOperations);
  for (int m = 41; m < 64; m++) EXPECT_FALSE(RecordIsMemberOfSet(set, m)) << m;
  EXPECT_TRUE(RecordIsMemberOfSet(set, 40));
  EXPECT_FALSE(RecordIsMemberOfSet(set, 70000));
  RecordDestroySet(set);
}

TEST(RecordSet, AdjacentIntervalsWalkAsOneRun) {
  const Intervals intervals = {{10, 12}, {5, 9}};
  for (auto build : {BitVectorCreateSet, IntervalListCreateSet}) {
    RecordSetPtr set = build(intervals.data(), 2, nullptr, 0);
    const Intervals runs = Walk(set);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 5);
    EXPECT_EQ(runs[0].last, 12);
    RecordDestroySet(set);
  }
}

TEST(RecordSet, EmptySetsHaveNoMembersAndNoRuns) {
  for (auto build : {BitVectorCreateSet, IntervalListCreateSet}) {
    RecordSetPtr set = build(nullptr, 0, nullptr, 0);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(Walk(set).empty());
    EXPECT_FALSE(RecordIsMemberOfSet(set, 0));
    RecordDestroySet(set);
  }
}

TEST(RecordSet, CallerMemoryMustBeAlignedAndLargeEnough) {
  const Intervals intervals = {{1, 3}, {7, 9}};  // a bit vector
  const Intervals wide = {{1000, 2000}};         // an interval list
  for (const Intervals* list : {&intervals, &wide}) {
    const int n = static_cast<int>(list->size());
    int alignment = 0;
    const int size = RecordSetMemoryRequirements(list->data(), n, &alignment);
    std::vector<uint32_t> block(static_cast<size_t>(size) / 4 + 2, 0x5A5A5A5Au);
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    EXPECT_EQ(RecordCreateSet(list->data(), n, bytes + 2, size), nullptr);
    EXPECT_EQ(RecordCreateSet(list->data(), n, bytes, size - 1), nullptr);
    EXPECT_EQ(block[0], 0x5A5A5A5Au) << "nothing was built";
    EXPECT_NE(RecordCreateSet(list->data(), n, bytes, size), nullptr);
  }
}

TEST(RecordSet, CallerMemoryHoldsEveryGivenIntervalOfAList) {
  // Three overlapping intervals merge into one, but the list's room in
  // caller memory is counted for all three.
  const Intervals intervals = {{1000, 1100}, {1050, 1200}, {1201, 1300}};
  int alignment = 0;
  EXPECT_EQ(RecordSetMemoryRequirements(intervals.data(), 3, &alignment), RecordSetHeaderSize + 12);
  RecordSetPtr set = RecordCreateSet(intervals.data(), 3, nullptr, 0);
  const Intervals runs = Walk(set);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, 1000);
  EXPECT_EQ(runs[0].last, 1300);
  RecordDestroySet(set);
}

}  // namespace
