// The LBX proxy's codec pieces: the stream framing checked against zlib
// itself, the delta caches, the rebuilding of squished and motion events.
#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>
#include <random>
#include <string>

#include "lbxproxy/zlib_peer.h"
#include "tools/lbxproxy/codec.h"

namespace lbxproxy {
namespace {

Bytes Sample(size_t n, unsigned seed) {
  // Compressible but not trivial: runs of a few byte values.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i / 7) % 5 == 0 ? rng() : i % 13);
  return b;
}

struct Packet {
  bool compressed;
  Bytes payload;
};

std::vector<Packet> SplitPackets(const Bytes& wire) {
  std::vector<Packet> out;
  size_t at = 0;
  while (at + 2 <= wire.size()) {
    const size_t n = size_t{wire[at] & 0x0fu} << 8 | wire[at + 1];
    EXPECT_EQ(wire[at] & 0x70, 0) << "reserved header bits";
    EXPECT_LE(at + 2 + n, wire.size());
    out.push_back({(wire[at] & 0x80) != 0, Bytes(wire.begin() + at + 2, wire.begin() + at + 2 + n)});
    at += 2 + n;
  }
  EXPECT_EQ(at, wire.size());
  return out;
}

// The receiving side as zlib alone does it: one inflate stream across all
// compressed packets, each packet inflated as soon as it is whole.
Bytes InflatePackets(const std::vector<Packet>& packets) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out;
  for (const Packet& p : packets) {
    if (!p.compressed) {
      out.insert(out.end(), p.payload.begin(), p.payload.end());
      continue;
    }
    EXPECT_TRUE(lbxproxytest::InflatePacket(&z, p.payload.data(), p.payload.size(), &out));
    EXPECT_EQ(z.avail_in, 0u) << "a packet must inflate whole on its own";
  }
  inflateEnd(&z);
  return out;
}

// The sending side as the server frames it: a deflate stream cut every 270
// plain bytes with a partial flush, plus plain packets for bytes sent
// uncompressed.
Bytes ServerFraming(const std::vector<std::pair<bool, Bytes>>& parts) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  Bytes wire;
  for (const auto& [compress, data] : parts) {
    if (compress) {
      EXPECT_TRUE(lbxproxytest::AppendDeflatedPackets(&z, data.data(), data.size(), &wire));
      continue;
    }
    for (size_t at = 0; at < data.size();) {
      const size_t n = std::min<size_t>(4095, data.size() - at);
      wire.push_back(static_cast<uint8_t>(n >> 8));
      wire.push_back(static_cast<uint8_t>(n));
      wire.insert(wire.end(), data.begin() + at, data.begin() + at + n);
      at += n;
    }
  }
  deflateEnd(&z);
  return wire;
}

TEST(LbxProxyZlibFraming, WriterPacketsInflateWithZlibAcrossWrites) {
  ZlibWriter w;
  ASSERT_TRUE(w.init(6));
  Bytes wire, plain;
  // Several writes of different sizes share one stream: empty, one byte, a
  // packet's worth exactly, more than one packet, many packets.
  for (size_t n : {size_t{0}, size_t{1}, ZlibWriter::kPlainPerPacket, size_t{5000}, size_t{40000}}) {
    const Bytes data = Sample(n, static_cast<unsigned>(n));
    ASSERT_TRUE(w.write(data.data(), data.size(), &wire));
    plain.insert(plain.end(), data.begin(), data.end());
  }
  const auto packets = SplitPackets(wire);
  for (const Packet& p : packets) {
    EXPECT_TRUE(p.compressed);
    EXPECT_GT(p.payload.size(), 0u);
    EXPECT_LE(p.payload.size(), kMaxPacketPayload);
  }
  EXPECT_EQ(InflatePackets(packets), plain);
}

TEST(LbxProxyZlibFraming, ReaderTakesServerFramingInAnyPieces) {
  const Bytes a = Sample(1000, 1), b = Sample(5000, 2), c = Sample(3000, 3);
  // 1000 compressed bytes are four packets (270, 270, 270, 190); 5000 plain
  // bytes a 4095- and a 905-byte packet.
  const Bytes wire = ServerFraming({{true, a}, {false, b}, {true, c}});
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  {
    const auto packets = SplitPackets(ServerFraming({{true, a}}));
    ASSERT_EQ(packets.size(), 4u);
  }
  for (size_t piece : {size_t{1}, size_t{3}, size_t{700}, wire.size()}) {
    ZlibReader r;
    ASSERT_TRUE(r.init());
    Bytes got;
    for (size_t at = 0; at < wire.size(); at += piece) {
      ASSERT_TRUE(r.feed(wire.data() + at, std::min(piece, wire.size() - at), &got));
    }
    EXPECT_EQ(got, expected) << "pieces of " << piece;
    EXPECT_EQ(r.held(), 0u);
  }
}

TEST(LbxProxyZlibFraming, PartialPacketWaitsAndCorruptStreamFails) {
  const Bytes data = Sample(4095, 9);
  Bytes wire;
  AppendPlainPacket(data.data(), data.size(), &wire);
  ASSERT_EQ(wire[0], 0x0f);
  ASSERT_EQ(wire[1], 0xff);
  ZlibReader r;
  ASSERT_TRUE(r.init());
  Bytes got;
  ASSERT_TRUE(r.feed(wire.data(), 2000, &got));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(r.held(), 2000u);
  ASSERT_TRUE(r.feed(wire.data() + 2000, wire.size() - 2000, &got));
  EXPECT_EQ(got, data);

  // A compressed packet of bytes that are no deflate stream.
  const uint8_t bad[] = {0x80, 4, 0xff, 0xff, 0xff, 0xff};
  ZlibReader r2;
  ASSERT_TRUE(r2.init());
  Bytes out;
  EXPECT_FALSE(r2.feed(bad, sizeof bad, &out));
}

TEST(LbxProxyZlibFraming, WriterAndReaderRoundTrip) {
  ZlibWriter w;
  ZlibReader r;
  ASSERT_TRUE(w.init(1));
  ASSERT_TRUE(r.init());
  Bytes all, got;
  for (unsigned k = 0; k < 20; ++k) {
    const Bytes data = Sample(37 * k * k, k);
    Bytes wire;
    ASSERT_TRUE(w.write(data.data(), data.size(), &wire));
    ASSERT_TRUE(r.feed(wire.data(), wire.size(), &got));
    all.insert(all.end(), data.begin(), data.end());
    // Everything written so far is readable at once: nothing waits in a
    // half-flushed packet.
    EXPECT_EQ(got.size(), all.size());
  }
  EXPECT_EQ(got, all);
}

// ---- Delta caches ----------------------------------------------------------

Bytes Message(size_t n, uint8_t fill) {
  Bytes m(n);
  std::iota(m.begin(), m.end(), fill);
  return m;
}

TEST(LbxProxyDeltaCache, EncodeOnOneSideDecodesOnTheOther) {
  const Bytes base = Message(32, 10);
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, uint8_t>> changes;
    int expected;  // differences, -1 for no delta
  };
  const Case cases[] = {
      {"identical", {}, 0},
      {"three bytes", {{0, 1}, {17, 200}, {31, 3}}, 3},
      {"eight bytes", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, 8},
      {"nine bytes", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}, -1},
  };
  for (const Case& c : cases) {
    // Both ends hold an older message of another length and the base.
    DeltaCache sender, receiver;
    sender.init(4, 64);
    receiver.init(4, 64);
    const Bytes older = Message(40, 0);
    for (DeltaCache* cache : {&sender, &receiver}) {
      cache->add(older.data(), older.size());
      cache->add(base.data(), base.size());
    }
    Bytes m = base;
    for (auto [at, add] : c.changes) m[at] = static_cast<uint8_t>(m[at] + add);
    unsigned index = 99;
    const int diffs = sender.bestMatch(m.data(), m.size(), MaxDeltaDiffs(m.size()), &index);
    EXPECT_EQ(diffs, c.expected) << c.name;
    if (diffs >= 0) {
      uint8_t pairs[16];
      ASSERT_EQ(sender.encode(m.data(), m.size(), index, pairs), diffs) << c.name;
      Bytes decoded;
      EXPECT_EQ(index, 1u) << c.name;
      ASSERT_TRUE(receiver.decode(index, pairs, static_cast<unsigned>(diffs), &decoded)) << c.name;
      EXPECT_EQ(decoded, m) << c.name;
    } else {
      receiver.add(m.data(), m.size());
    }
    sender.add(m.data(), m.size());
    EXPECT_EQ(sender.nextSlot(), receiver.nextSlot()) << c.name;
  }
}

TEST(LbxProxyDeltaCache, NewestOfEqualMatchesOnlySameLengthAndCacheableSizes) {
  DeltaCache cache;
  cache.init(8, 64);
  const Bytes a = Message(16, 0);
  cache.add(a.data(), a.size());  // slot 0
  cache.add(a.data(), a.size());  // slot 1: same message, newer
  const Bytes longer = Message(20, 0);
  cache.add(longer.data(), longer.size());  // slot 2
  unsigned index = 99;
  EXPECT_EQ(cache.bestMatch(a.data(), a.size(), 5, &index), 0);
  EXPECT_EQ(index, 1u);
  const Bytes other = Message(24, 0);
  EXPECT_EQ(cache.bestMatch(other.data(), other.size(), 5, &index), -1);

  EXPECT_FALSE(cache.cacheable(8));
  EXPECT_TRUE(cache.cacheable(9));
  EXPECT_TRUE(cache.cacheable(64));
  EXPECT_FALSE(cache.cacheable(65));
  DeltaCache off;
  off.init(0, 64);
  EXPECT_FALSE(off.cacheable(32));
  EXPECT_FALSE(off.enabled());
}

TEST(LbxProxyDeltaCache, RingWrapsAndBadDeltasAreRefused) {
  DeltaCache cache;
  cache.init(2, 64);
  const Bytes a = Message(12, 1), b = Message(12, 50), c = Message(12, 100);
  cache.add(a.data(), a.size());
  cache.add(b.data(), b.size());
  cache.add(c.data(), c.size());  // overwrites a in slot 0
  unsigned index = 99;
  EXPECT_EQ(cache.bestMatch(c.data(), c.size(), 3, &index), 0);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(cache.bestMatch(a.data(), a.size(), 3, &index), -1);

  Bytes out;
  const uint8_t pairs[] = {0, 1, 11, 2};
  EXPECT_FALSE(cache.decode(2, pairs, 1, &out)) << "index past the entries";
  const uint8_t far[] = {12, 1};
  EXPECT_FALSE(cache.decode(0, far, 1, &out)) << "offset past the message";
  // An index naming the next slot itself changes that entry in place.
  ASSERT_EQ(cache.nextSlot(), 1u);
  ASSERT_TRUE(cache.decode(1, pairs, 2, &out));
  Bytes expect = b;
  expect[0] = static_cast<uint8_t>(expect[0] + 1);
  expect[11] = static_cast<uint8_t>(expect[11] + 2);
  EXPECT_EQ(out, expect);
  EXPECT_EQ(cache.bestMatch(expect.data(), expect.size(), 0, &index), 0);
  EXPECT_EQ(index, 1u);
}

// ---- Squished events -------------------------------------------------------

TEST(LbxProxySquish, EachCoreEventHasItsWireLength) {
  struct Case {
    uint8_t type;
    const char* name;
    unsigned length;
  };
  // The meaningful bytes of each core event.
  const Case cases[] = {
      {2, "KeyPress", 32},          {3, "KeyRelease", 32},      {4, "ButtonPress", 32},
      {5, "ButtonRelease", 32},     {6, "MotionNotify", 32},    {7, "EnterNotify", 32},
      {8, "LeaveNotify", 32},       {9, "FocusIn", 12},         {10, "FocusOut", 12},
      {11, "KeymapNotify", 32},     {12, "Expose", 20},         {13, "GraphicsExpose", 24},
      {14, "NoExpose", 12},         {15, "VisibilityNotify", 12}, {16, "CreateNotify", 24},
      {17, "DestroyNotify", 12},    {18, "UnmapNotify", 16},    {19, "MapNotify", 16},
      {20, "MapRequest", 12},       {21, "ReparentNotify", 24}, {22, "ConfigureNotify", 28},
      {23, "ConfigureRequest", 28}, {24, "GravityNotify", 16},  {25, "ResizeRequest", 12},
      {26, "CirculateNotify", 20},  {27, "CirculateRequest", 20}, {28, "PropertyNotify", 20},
      {29, "SelectionClear", 16},   {30, "SelectionRequest", 28}, {31, "SelectionNotify", 24},
      {32, "ColormapNotify", 16},   {33, "ClientMessage", 32},  {34, "MappingNotify", 8},
      {35, "GenericEvent", 32},     {64, "extension event", 32}, {0x80 | 12, "sent Expose", 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SquishedEventLength(c.type, true), c.length) << c.name;
    EXPECT_EQ(SquishedEventLength(c.type, false), 32u) << c.name;
  }
}

TEST(LbxProxySquish, UnsquishedEventIsPaddedWithZeros) {
  Bytes expose(20);
  std::iota(expose.begin(), expose.end(), 1);
  const auto e = UnsquishEvent(expose.data(), expose.size());
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(e[i], i < 20 ? i + 1 : 0) << i;
}

// ---- Motion ----------------------------------------------------------------

std::array<uint8_t, 32> MotionEvent(ByteOrder o, uint16_t seq, uint32_t time, int16_t x, int16_t y) {
  std::array<uint8_t, 32> e{};
  e[0] = 6;
  e[1] = 0;
  o.put16(&e[2], seq);
  o.put32(&e[4], time);
  o.put32(&e[8], 0x11223344);   // root
  o.put32(&e[12], 0x00400001);  // event
  o.put32(&e[16], 0);           // child
  o.put16(&e[20], static_cast<uint16_t>(x + 100));
  o.put16(&e[22], static_cast<uint16_t>(y + 50));
  o.put16(&e[24], static_cast<uint16_t>(x));
  o.put16(&e[26], static_cast<uint16_t>(y));
  o.put16(&e[28], 0x0100);
  e[30] = 1;
  return e;
}

TEST(LbxProxyMotion, DeltasRebuildTheEventsInEachByteOrder) {
  for (bool big : {false, true}) {
    const ByteOrder o{big};
    MotionCache cache;
    EXPECT_FALSE(cache.valid());
    const auto first = MotionEvent(o, 7, 1000, 10, 20);
    cache.store(first.data(), o);
    ASSERT_TRUE(cache.valid());
    // Quick motion: 10 ms later, 3 pixels right and 2 up, same sequence.
    EXPECT_EQ(cache.applyDelta(3, -2, 10, 0, o), MotionEvent(o, 7, 1010, 13, 18)) << big;
    // Motion delta: against the event just rebuilt, two requests later.
    EXPECT_EQ(cache.applyDelta(-120, 5, 300, 2, o), MotionEvent(o, 9, 1310, -107, 23)) << big;
    // The cache serves a client of the other order as well.
    const ByteOrder other{!big};
    EXPECT_EQ(cache.applyDelta(1, 1, 1, 0, other), MotionEvent(other, 9, 1311, -106, 24)) << big;
  }
}

}  // namespace
}  // namespace lbxproxy
