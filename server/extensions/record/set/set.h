// Member sets of recording contexts: small read-only sets of 16-bit members
// (opcodes, event codes, error codes), built once from a list of closed
// intervals and then only queried. A set is a bit vector or a sorted list of
// disjoint intervals, whichever suits its size, built in memory the caller
// lays out or in a block of its own. Holds no server state.
#pragma once

#include <cstddef>
#include <cstdint>

struct RecordSetInterval {
  uint16_t first;
  uint16_t last;  // inclusive
};

struct RecordSetRec;
using RecordSetPtr = RecordSetRec*;
// An opaque position of a walk over a set; null before the first step and
// after the last.
using RecordSetIteratePtr = void*;

struct RecordSetOperations {
  void (*DestroySet)(RecordSetPtr set);
  unsigned long (*IsMemberOfSet)(RecordSetPtr set, int member);
  RecordSetIteratePtr (*IterateSet)(RecordSetPtr set, RecordSetIteratePtr iter, RecordSetInterval* interval);
};

// Every set starts with its operations; callers use only them. Sets need
// only 4-byte alignment, so that several can be packed after records of
// 32-bit fields in one block.
struct __attribute__((packed, aligned(4))) RecordSetRec {
  const RecordSetOperations* ops;
};
inline constexpr int RecordSetAlignment = 4;
// The bytes before a set's members: the operations and one 32-bit field.
inline constexpr int RecordSetHeaderSize = static_cast<int>(sizeof(RecordSetRec)) + 4;

extern const RecordSetOperations BitVectorSetOperations;
extern const RecordSetOperations BitVectorNoFreeOperations;
extern const RecordSetOperations IntervalListSetOperations;
extern const RecordSetOperations IntervalListNoFreeOperations;

// Bytes the set built from these intervals takes, and its alignment.
int RecordSetMemoryRequirements(const RecordSetInterval* intervals, int count, int* alignment);
// Builds the set: in `memory` (aligned, at least the required size) when
// given, where destroying it does nothing; else in a block of its own that
// destroying it frees. Null when the memory does not fit or none is left.
// The intervals may come in any order and overlap.
RecordSetPtr RecordCreateSet(const RecordSetInterval* intervals, int count, void* memory, int memsize);

// The two builders RecordCreateSet chooses between.
RecordSetPtr BitVectorCreateSet(const RecordSetInterval* intervals, int count, void* memory, int memsize);
RecordSetPtr IntervalListCreateSet(const RecordSetInterval* intervals, int count, void* memory, int memsize);

inline void RecordDestroySet(RecordSetPtr set) { set->ops->DestroySet(set); }
inline bool RecordIsMemberOfSet(RecordSetPtr set, int member) { return set->ops->IsMemberOfSet(set, member) != 0; }
inline RecordSetIteratePtr RecordIterateSet(RecordSetPtr set, RecordSetIteratePtr iter,
                                            RecordSetInterval* interval) {
  return set->ops->IterateSet(set, iter, interval);
}

// Whether a set of these intervals is built as a bit vector.
bool RecordSetIsBitVector(const RecordSetInterval* intervals, int count);
