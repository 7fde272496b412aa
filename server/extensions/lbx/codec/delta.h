// LBX delta caches: each end of a proxy connection keeps the last few
// messages of each direction, and a message that differs from a cached one
// of the same length in a few bytes travels as the cache index and a list
// of (offset, difference) pairs. Both ends add the same messages in the
// same order, so their copies stay in step.
//
// The delta message on the wire (request minor 9, event subtype 2):
//   bytes 0-1 type, bytes 2-3 length in 4-byte units, byte 4 number of
//   pairs n, byte 5 cache index, then n pairs of (offset, value to add
//   modulo 256), padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct LbxDeltaEntry {
  uint32_t length;  // 0 while the slot is empty
  uint8_t* data;
};

struct LbxDeltaCache {
  uint16_t nDeltas;       // entry count; 0 = cache disabled
  uint16_t maxDeltasize;  // longest message kept, in bytes
  LbxDeltaEntry* deltas;  // one allocation: the entries, then their data
  uint16_t nextDelta;     // the slot the next message fills
  uint16_t activeDeltas;  // filled entries (the output cache counts them)
};

inline constexpr int kLbxDeltaDefaultEntries = 16;
inline constexpr int kLbxDeltaDefaultMaxLength = 64;
inline constexpr size_t kLbxDeltaHeaderSize = 6;
inline constexpr int kLbxDeltaMaxOutputDiffs = 8;
// The longest delta event LbxComposeDelta writes.
inline constexpr size_t kLbxDeltaMaxEventSize = (kLbxDeltaHeaderSize + 2 * kLbxDeltaMaxOutputDiffs + 3) & ~size_t{3};
inline constexpr uint8_t kLbxDeltaEventSubtype = 2;

// 0, or -1 when memory runs out. A count or length of 0 leaves the cache
// disabled (count and maximum length 0).
int LBXInitDeltaCache(LbxDeltaCache* cache, int count, int maxLength);
void LBXFreeDeltaCache(LbxDeltaCache* cache);

// A message is kept when it is longer than 8 bytes and no longer than the
// cache's maximum length.
bool LbxDeltaCacheable(const LbxDeltaCache* cache, size_t length);

// Copy a cacheable message into the next slot (the output form also counts
// the filled entries, which the search looks at). False when the message is
// not cacheable, which leaves the cache as it was.
bool LBXAddDeltaOut(LbxDeltaCache* cache, const uint8_t* message, size_t length);
bool LBXAddDeltaIn(LbxDeltaCache* cache, const uint8_t* message, size_t length);

// The number of differences between the message and the closest filled
// entry of its length, newest first, the newer on equal counts; -1 when
// every entry differs in more than maxDiffs bytes (or in a byte past offset
// 255, which a pair cannot name).
int LBXDeltaMinDiffs(const LbxDeltaCache* cache, const uint8_t* message, size_t length, int maxDiffs,
                     int* index);

// Writes the first nDiffs (offset, difference) pairs of the message against
// entry `index` into pairs (2 * nDiffs bytes, which must fit pairsSize):
// the number of pairs written, or -1.
int LBXEncodeDelta(const LbxDeltaCache* cache, const uint8_t* message, int nDiffs, int index, uint8_t* pairs,
                   size_t pairsSize);

// Rebuilds a message from entry `index` and n pairs (2n bytes of pairsSize)
// in the next slot, which thereby becomes the newest entry, and points
// *message at it: its length, or -1 (the cache unchanged) when the cache is
// disabled, the index names no filled entry, the pairs are cut short or an
// offset lies past the entry's length.
int LBXDecodeDelta(LbxDeltaCache* cache, const uint8_t* pairs, size_t pairsSize, int n, int index,
                   const uint8_t** message);

// A whole delta message (request or event form, `length` bytes) decoded
// against the cache and copied into out (outSize bytes): the decoded
// length, or -1 as above or when it does not fit.
int LbxDecodeDeltaMessage(LbxDeltaCache* cache, const uint8_t* delta, size_t length, uint8_t* out,
                          size_t outSize);

// The output side: a cacheable message is always added to the cache; when
// it is close enough to an entry, a delta event (type byte eventCode,
// subtype 2, length in the proxy connection's byte order: swapped when
// `swapped`) is written to out (outSize bytes, at least
// kLbxDeltaMaxEventSize) and its length returned. 0: send the message as
// it is.
size_t LbxComposeDelta(LbxDeltaCache* cache, uint8_t eventCode, bool swapped, const uint8_t* message,
                       size_t length, uint8_t* out, size_t outSize);
