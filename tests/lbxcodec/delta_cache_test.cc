// Delta caches: messages coded against the last few of their direction,
// and the two ends' copies of a cache kept in step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "extensions/lbx/codec/codecmem.h"
#include "extensions/lbx/codec/delta.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kEventCode = 0x85;

struct Cache {
  Cache(int count = kLbxDeltaDefaultEntries, int maxLength = kLbxDeltaDefaultMaxLength) {
    EXPECT_EQ(LBXInitDeltaCache(&c, count, maxLength), 0);
  }
  ~Cache() { LBXFreeDeltaCache(&c); }
  LbxDeltaCache c;
};

Bytes Event(uint8_t type, uint8_t seed) {
  Bytes e(32);
  for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>(seed + 7 * i);
  e[0] = type;
  return e;
}

// Composes on the server's output cache; the proxy's copy (`mirror`) takes
// a delta event by decoding it and a plain message by adding it, and must
// get back the message sent.
Bytes SendThrough(LbxDeltaCache* out, LbxDeltaCache* mirror, const Bytes& m, size_t* eventLength = nullptr) {
  uint8_t event[kLbxDeltaMaxEventSize];
  size_t n = LbxComposeDelta(out, kEventCode, false, m.data(), m.size(), event, sizeof event);
  if (eventLength) *eventLength = n;
  if (n == 0) {
    LBXAddDeltaIn(mirror, m.data(), m.size());
    return m;
  }
  Bytes got(1024);
  int len = LbxDecodeDeltaMessage(mirror, event, n, got.data(), got.size());
  EXPECT_GT(len, 0);
  got.resize(len < 0 ? 0 : static_cast<size_t>(len));
  return got;
}

TEST(LbxDeltaCache, EventCloseToACachedOneGolden) {
  Cache out, mirror;
  Bytes first = Event(12, 1);
  EXPECT_EQ(SendThrough(&out.c, &mirror.c, first), first);
  Bytes second = first;
  second[2] += 1;    // sequence number
  second[8] -= 2;    // a window
  second[30] = 0x7f;
  uint8_t event[kLbxDeltaMaxEventSize];
  ASSERT_EQ(LbxComposeDelta(&out.c, kEventCode, false, second.data(), 32, event, sizeof event), 12u);
  uint16_t units = 3;
  uint8_t u[2];
  std::memcpy(u, &units, 2);  // the server's byte order
  Bytes golden = {kEventCode, 2, u[0], u[1], 3, 0, 2, 1, 8, 0xfe, 30, static_cast<uint8_t>(0x7f - first[30])};
  EXPECT_EQ(Bytes(event, event + 12), golden);
  // In the other byte order only the length differs.
  Cache swappedOut;
  LBXAddDeltaOut(&swappedOut.c, first.data(), 32);
  ASSERT_EQ(LbxComposeDelta(&swappedOut.c, kEventCode, true, second.data(), 32, event, sizeof event), 12u);
  EXPECT_EQ(event[2], u[1]);
  EXPECT_EQ(event[3], u[0]);
  // The proxy rebuilds the message from its copy.
  uint8_t rebuilt[64];
  ASSERT_EQ(LbxDecodeDeltaMessage(&mirror.c, golden.data(), golden.size(), rebuilt, sizeof rebuilt), 32);
  EXPECT_EQ(Bytes(rebuilt, rebuilt + 32), second);
}

TEST(LbxDeltaCache, DistantMessagesGoWholeAndAreStillCached) {
  Cache out, mirror;
  Bytes a = Event(12, 1);
  Bytes b = a;
  for (int i = 0; i < 9; ++i) b[3 * i + 1] ^= 0xff;  // 9 differences
  size_t n;
  SendThrough(&out.c, &mirror.c, a, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SendThrough(&out.c, &mirror.c, b, &n), b);
  EXPECT_EQ(n, 0u);
  // b was cached: sending it again is an empty delta naming its slot.
  uint8_t event[kLbxDeltaMaxEventSize];
  ASSERT_EQ(LbxComposeDelta(&out.c, kEventCode, false, b.data(), 32, event, sizeof event), 8u);
  EXPECT_EQ(event[4], 0);
  EXPECT_EQ(event[5], 1);
}

TEST(LbxDeltaCache, OnlyCacheableLengthsAreCachedOrCoded) {
  for (size_t length : {1, 8, 65, 100}) {
    Cache out;
    Bytes m(length, 0x33);
    uint8_t event[kLbxDeltaMaxEventSize];
    EXPECT_EQ(LbxComposeDelta(&out.c, kEventCode, false, m.data(), length, event, sizeof event), 0u);
    EXPECT_EQ(LbxComposeDelta(&out.c, kEventCode, false, m.data(), length, event, sizeof event), 0u) << length;
    EXPECT_EQ(out.c.activeDeltas, 0) << length;
    EXPECT_FALSE(LBXAddDeltaIn(&out.c, m.data(), length));
  }
  Cache out;
  EXPECT_TRUE(LbxDeltaCacheable(&out.c, 9));
  EXPECT_TRUE(LbxDeltaCacheable(&out.c, 64));
}

TEST(LbxDeltaCache, EqualMatchesSendTheNewerEntry) {
  Cache out;
  Bytes a = Event(12, 1);
  LBXAddDeltaOut(&out.c, a.data(), 32);  // slot 0
  LBXAddDeltaOut(&out.c, a.data(), 32);  // slot 1
  Bytes b = a;
  b[5] ^= 1;
  int index = -1;
  EXPECT_EQ(LBXDeltaMinDiffs(&out.c, b.data(), 32, 8, &index), 1);
  EXPECT_EQ(index, 1);
  // A closer older entry wins over a newer one.
  LBXAddDeltaOut(&out.c, Event(12, 9).data(), 32);
  EXPECT_EQ(LBXDeltaMinDiffs(&out.c, b.data(), 32, 8, &index), 1);
  EXPECT_EQ(index, 1);
  // Only entries of the same length are compared.
  EXPECT_EQ(LBXDeltaMinDiffs(&out.c, b.data(), 31, 8, &index), -1);
}

TEST(LbxDeltaCache, DecodingIntoItsOwnSlotChangesItInPlace) {
  Cache in(2, 64);
  Bytes a = Event(4, 1), b = Event(5, 2);
  LBXAddDeltaIn(&in.c, a.data(), 32);  // slot 0
  LBXAddDeltaIn(&in.c, b.data(), 32);  // slot 1; the next is 0 again
  uint8_t pairs[] = {0, 1};            // byte 0 plus 1
  const uint8_t* m = nullptr;
  ASSERT_EQ(LBXDecodeDelta(&in.c, pairs, sizeof pairs, 1, 0, &m), 32);
  EXPECT_EQ(m, in.c.deltas[0].data);
  Bytes expect = a;
  expect[0] += 1;
  EXPECT_EQ(Bytes(m, m + 32), expect);
  EXPECT_EQ(in.c.nextDelta, 1);
  EXPECT_EQ(Bytes(in.c.deltas[1].data, in.c.deltas[1].data + 32), b);
}

// The decoder checks everything a delta names before it changes the cache.
TEST(LbxDeltaCache, MalformedDeltasAreRefused) {
  Cache in(4, 64);
  Bytes a = Event(4, 1);
  LBXAddDeltaIn(&in.c, a.data(), 32);  // slot 0; slots 1-3 empty
  struct Case {
    const char* name;
    Bytes delta;
    size_t outSize;
  } cases[] = {
      {"header cut short", {0x9b, 9, 2, 0, 0}, 64},
      {"index past the entries", {0x9b, 9, 2, 0, 0, 4, 0, 0}, 64},
      {"index of an empty slot", {0x9b, 9, 2, 0, 0, 1, 0, 0}, 64},
      {"offset past the message", {0x9b, 9, 2, 0, 1, 0, 32, 1}, 64},
      {"pairs cut short", {0x9b, 9, 2, 0, 3, 0, 1, 1, 2, 2}, 64},
      {"output too small", {0x9b, 9, 2, 0, 0, 0, 0, 0}, 31},
  };
  for (const Case& c : cases) {
    uint8_t out[64];
    EXPECT_EQ(LbxDecodeDeltaMessage(&in.c, c.delta.data(), c.delta.size(), out, c.outSize), -1) << c.name;
    EXPECT_EQ(in.c.nextDelta, 1) << c.name;
    EXPECT_EQ(Bytes(in.c.deltas[0].data, in.c.deltas[0].data + 32), a) << c.name;
  }
  Cache disabled(0, 0);
  uint8_t out[64];
  Bytes delta = {0x9b, 9, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(LbxDecodeDeltaMessage(&disabled.c, delta.data(), delta.size(), out, sizeof out), -1);
  EXPECT_EQ(disabled.c.maxDeltasize, 0);
}

// Random traffic in both directions, for caches of every shape the
// negotiation allows (up to 1020-byte messages, whose differences past
// offset 255 no pair can carry): every message arrives as it was sent.
TEST(LbxDeltaCache, RandomTrafficRoundTrips) {
  struct Shape {
    int count, maxLength;
  } shapes[] = {{1, 32}, {16, 64}, {3, 100}, {255, 1020}, {16, 1020}};
  for (const Shape& shape : shapes) {
    Cache out(shape.count, shape.maxLength), mirror(shape.count, shape.maxLength);
    std::mt19937 rng(static_cast<unsigned>(shape.count * 7 + shape.maxLength));
    std::vector<Bytes> recent;
    int deltas = 0;
    for (int i = 0; i < 3000; ++i) {
      Bytes m;
      if (!recent.empty() && rng() % 4) {
        // A neighbour of a recent message: a few bytes changed anywhere.
        m = recent[rng() % recent.size()];
        for (int k = static_cast<int>(rng() % 12); k > 0; --k) m[rng() % m.size()] = static_cast<uint8_t>(rng());
      } else {
        m.resize(4 + rng() % (shape.maxLength + 8));
        for (uint8_t& b : m) b = static_cast<uint8_t>(rng() % 3);
      }
      size_t n = 0;
      ASSERT_EQ(SendThrough(&out.c, &mirror.c, m, &n), m) << "message " << i;
      if (n) ++deltas;
      recent.push_back(m);
      if (recent.size() > 8) recent.erase(recent.begin());
    }
    EXPECT_GT(deltas, 100) << shape.count << "x" << shape.maxLength;
  }
}

TEST(LbxDeltaCache, InitAndFree) {
  LbxDeltaCache c;
  ASSERT_EQ(LBXInitDeltaCache(&c, 0, 64), 0);
  EXPECT_EQ(c.nDeltas, 0);
  EXPECT_EQ(c.maxDeltasize, 0);
  LBXFreeDeltaCache(&c);
  static const LbxCodecAllocator failing = {[](size_t) -> void* { return nullptr; }, std::free};
  LbxCodecSetAllocator(&failing);
  EXPECT_EQ(LBXInitDeltaCache(&c, 16, 64), -1);
  LbxCodecSetAllocator(nullptr);
  EXPECT_EQ(c.nDeltas, 0);
}

}  // namespace
