#include "extensions/lbx/codec/delta.h"

#include <algorithm>
#include <cstring>

#include "extensions/lbx/codec/codecmem.h"

namespace {

// A pair names its offset in one byte.
constexpr size_t kMaxPairOffset = 255;

void Store(LbxDeltaCache* cache, const uint8_t* message, size_t length) {
  LbxDeltaEntry& e = cache->deltas[cache->nextDelta];
  std::memcpy(e.data, message, length);
  e.length = static_cast<uint32_t>(length);
  cache->nextDelta = static_cast<uint16_t>((cache->nextDelta + 1) % cache->nDeltas);
}

bool Enabled(const LbxDeltaCache* cache) { return cache && cache->nDeltas && cache->deltas; }

bool ValidIndex(const LbxDeltaCache* cache, int index) {
  return Enabled(cache) && index >= 0 && index < cache->nDeltas && cache->deltas[index].length;
}

}  // namespace

int LBXInitDeltaCache(LbxDeltaCache* cache, int count, int maxLength) {
  *cache = {};
  if (count <= 0 || maxLength <= 0) return 0;
  if (count > 0xffff || maxLength > 0xffff) return -1;
  size_t entries = sizeof(LbxDeltaEntry) * static_cast<size_t>(count);
  size_t total = entries + static_cast<size_t>(count) * static_cast<size_t>(maxLength);
  auto* block = static_cast<uint8_t*>(LbxCodecCalloc(1, total));
  if (!block) return -1;
  cache->deltas = reinterpret_cast<LbxDeltaEntry*>(block);
  for (int i = 0; i < count; ++i) {
    cache->deltas[i] = {0, block + entries + static_cast<size_t>(i) * static_cast<size_t>(maxLength)};
  }
  cache->nDeltas = static_cast<uint16_t>(count);
  cache->maxDeltasize = static_cast<uint16_t>(maxLength);
  return 0;
}

void LBXFreeDeltaCache(LbxDeltaCache* cache) {
  if (!cache) return;
  LbxCodecFree(cache->deltas);
  *cache = {};
}

bool LbxDeltaCacheable(const LbxDeltaCache* cache, size_t length) {
  return Enabled(cache) && length > 8 && length <= cache->maxDeltasize;
}

bool LBXAddDeltaOut(LbxDeltaCache* cache, const uint8_t* message, size_t length) {
  if (!LbxDeltaCacheable(cache, length)) return false;
  Store(cache, message, length);
  if (cache->activeDeltas < cache->nDeltas) ++cache->activeDeltas;
  return true;
}

bool LBXAddDeltaIn(LbxDeltaCache* cache, const uint8_t* message, size_t length) {
  if (!LbxDeltaCacheable(cache, length)) return false;
  Store(cache, message, length);
  return true;
}

int LBXDeltaMinDiffs(const LbxDeltaCache* cache, const uint8_t* message, size_t length, int maxDiffs,
                     int* index) {
  if (!Enabled(cache) || maxDiffs < 0) return -1;
  int best = maxDiffs + 1;
  int bestIndex = -1;
  int slot = cache->nextDelta;
  for (int i = 0; i < cache->activeDeltas; ++i) {
    slot = slot == 0 ? cache->nDeltas - 1 : slot - 1;
    const LbxDeltaEntry& e = cache->deltas[slot];
    if (e.length != length) continue;
    int diffs = 0;
    for (size_t at = 0; at < length; ++at) {
      if (e.data[at] == message[at]) continue;
      // A difference a pair cannot name rules the entry out.
      if (at > kMaxPairOffset) diffs = best;
      if (++diffs >= best) break;
    }
    if (diffs < best) {
      best = diffs;
      bestIndex = slot;
    }
  }
  if (bestIndex < 0) return -1;
  *index = bestIndex;
  return best;
}

int LBXEncodeDelta(const LbxDeltaCache* cache, const uint8_t* message, int nDiffs, int index, uint8_t* pairs,
                   size_t pairsSize) {
  if (!ValidIndex(cache, index) || nDiffs < 0 || static_cast<size_t>(nDiffs) * 2 > pairsSize) return -1;
  const LbxDeltaEntry& e = cache->deltas[index];
  int written = 0;
  for (size_t at = 0; at < e.length && written < nDiffs; ++at) {
    if (e.data[at] == message[at]) continue;
    if (at > kMaxPairOffset) return -1;
    pairs[2 * written] = static_cast<uint8_t>(at);
    pairs[2 * written + 1] = static_cast<uint8_t>(message[at] - e.data[at]);
    ++written;
  }
  return written;
}

int LBXDecodeDelta(LbxDeltaCache* cache, const uint8_t* pairs, size_t pairsSize, int n, int index,
                   const uint8_t** message) {
  if (!ValidIndex(cache, index) || n < 0 || static_cast<size_t>(n) * 2 > pairsSize) return -1;
  const LbxDeltaEntry& from = cache->deltas[index];
  for (int i = 0; i < n; ++i) {
    if (pairs[2 * i] >= from.length) return -1;
  }
  LbxDeltaEntry& to = cache->deltas[cache->nextDelta];
  if (&to != &from) {
    std::memcpy(to.data, from.data, from.length);
    to.length = from.length;
  }
  for (int i = 0; i < n; ++i) to.data[pairs[2 * i]] = static_cast<uint8_t>(to.data[pairs[2 * i]] + pairs[2 * i + 1]);
  cache->nextDelta = static_cast<uint16_t>((cache->nextDelta + 1) % cache->nDeltas);
  *message = to.data;
  return static_cast<int>(to.length);
}

int LbxDecodeDeltaMessage(LbxDeltaCache* cache, const uint8_t* delta, size_t length, uint8_t* out,
                          size_t outSize) {
  if (length < kLbxDeltaHeaderSize) return -1;
  int n = delta[4];
  int index = delta[5];
  // Check that the result fits before the cache takes it.
  if (!ValidIndex(cache, index) || cache->deltas[index].length > outSize) return -1;
  const uint8_t* message = nullptr;
  int decoded = LBXDecodeDelta(cache, delta + kLbxDeltaHeaderSize, length - kLbxDeltaHeaderSize, n, index, &message);
  if (decoded < 0) return -1;
  std::memcpy(out, message, static_cast<size_t>(decoded));
  return decoded;
}

size_t LbxComposeDelta(LbxDeltaCache* cache, uint8_t eventCode, bool swapped, const uint8_t* message,
                       size_t length, uint8_t* out, size_t outSize) {
  if (!LbxDeltaCacheable(cache, length)) return 0;
  int maxDiffs = std::min<int>(kLbxDeltaMaxOutputDiffs, static_cast<int>((length - kLbxDeltaHeaderSize) / 2));
  int index = -1;
  int n = LBXDeltaMinDiffs(cache, message, length, maxDiffs, &index);
  size_t eventLength = (kLbxDeltaHeaderSize + 2 * static_cast<size_t>(n < 0 ? 0 : n) + 3) & ~size_t{3};
  if (n < 0 || eventLength > outSize ||
      LBXEncodeDelta(cache, message, n, index, out + kLbxDeltaHeaderSize, outSize - kLbxDeltaHeaderSize) != n) {
    LBXAddDeltaOut(cache, message, length);
    return 0;
  }
  LBXAddDeltaOut(cache, message, length);
  // The padding bytes carry nothing.
  std::memset(out + kLbxDeltaHeaderSize + 2 * n, 0, eventLength - kLbxDeltaHeaderSize - 2 * n);
  out[0] = eventCode;
  out[1] = kLbxDeltaEventSubtype;
  uint16_t units = static_cast<uint16_t>(eventLength / 4);
  if (swapped) units = static_cast<uint16_t>((units >> 8) | (units << 8));
  std::memcpy(out + 2, &units, 2);
  out[4] = static_cast<uint8_t>(n);
  out[5] = static_cast<uint8_t>(index);
  return eventLength;
}
