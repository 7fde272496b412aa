// The tag store's bound and choice of tags to give up, and the rebuilding of
// core replies from tagged data: packed metrics at the edges of their
// fields, byte orders, font information that does not add up, and keyboard
// ranges outside the kept map.
#include <gtest/gtest.h>

#include <array>

#include "tools/lbxproxy/tags.h"

namespace lbxproxy {
namespace {

const ByteOrder kLittle{false}, kBig{true};

TaggedData Data(uint8_t type, size_t bytes) { return TaggedData{type, kLittle, 0, 0, Bytes(bytes, 0)}; }

TEST(LbxProxyTagStore, KeepsToItsBudgetGivingUpTheLeastRecentlyUsed) {
  TagStore store(100);
  store.put(1, Data(tagtype::kFont, 40));
  store.put(2, Data(tagtype::kKeymap, 40));
  store.put(3, Data(tagtype::kConnInfo, 500));  // not counted, never given up
  EXPECT_EQ(store.bytes(), 80u);
  ASSERT_NE(store.find(1), nullptr);  // 2 is now the oldest use
  store.put(4, Data(tagtype::kModmap, 40));
  EXPECT_EQ(store.trim([](uint8_t) { return true; }), std::vector<uint32_t>{2});
  EXPECT_EQ(store.bytes(), 80u);
  // Replacing a tag's data recounts it.
  store.put(4, Data(tagtype::kModmap, 10));
  EXPECT_EQ(store.bytes(), 50u);
  EXPECT_TRUE(store.trim([](uint8_t) { return true; }).empty());
  // Types that may not go stay, even over the budget; the others go oldest
  // first until it fits.
  store.put(5, Data(tagtype::kFont, 100));
  EXPECT_TRUE(store.trim([](uint8_t t) { return t == tagtype::kKeymap; }).empty());
  EXPECT_EQ(store.trim([](uint8_t t) { return t == tagtype::kFont; }), (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(store.size(), 2u);
  EXPECT_NE(store.find(3), nullptr);
  EXPECT_TRUE(store.drop(3));
  EXPECT_FALSE(store.drop(3));
  EXPECT_EQ(store.find(3), nullptr);
}

// Left and right bearings, width, ascent, descent, attributes.
using Metric = std::array<int16_t, 6>;

// Font information in `order`: the bounds, two properties, the metrics
// packed or in records.
Bytes Info(const std::vector<Metric>& chars, bool packed, ByteOrder order, uint16_t attributes = 0) {
  Bytes b(52, 0);
  for (size_t f = 0; f < 5; ++f) {
    int lo = 32767, hi = -32768;
    for (const Metric& m : chars) lo = std::min<int>(lo, m[f]), hi = std::max<int>(hi, m[f]);
    order.put16(&b[2 * f], uint16_t(lo));
    order.put16(&b[16 + 2 * f], uint16_t(hi));
  }
  order.put16(&b[10], attributes);
  order.put16(&b[26], attributes);
  order.put16(&b[32], 0x20);
  order.put16(&b[34], uint16_t(0x20 + chars.size() - 1));
  order.put16(&b[36], 0x21);
  order.put16(&b[38], 2);
  b[40] = 1;
  b[41] = 2;
  b[42] = 3;
  b[43] = 1;
  order.put16(&b[44], uint16_t(-5));
  order.put16(&b[46], 7);
  order.put32(&b[48], uint32_t(chars.size()));
  for (uint32_t v : {18u, 0xdeadbeefu, 19u, 7u}) {
    b.resize(b.size() + 4);
    order.put32(&b[b.size() - 4], v);
  }
  for (const Metric& m : chars) {
    if (packed) {
      b.resize(b.size() + 4);
      order.put32(&b[b.size() - 4], uint32_t(m[2]) << 26 | (uint32_t(m[0]) & 0x3f) << 20 |
                                        (uint32_t(m[1]) & 0x7f) << 13 | (uint32_t(m[3]) & 0x3f) << 7 |
                                        (uint32_t(m[4]) & 0x7f));
    } else {
      for (size_t f = 0; f < 6; ++f) {
        b.resize(b.size() + 2);
        order.put16(&b[b.size() - 2], uint16_t(m[f]));
      }
    }
  }
  return b;
}

TEST(LbxProxyTagCodec, QueryFontRepliesFromEitherFormAndOrder) {
  // Each field at the ends of its packed width, and zero.
  const std::vector<Metric> edges = {{-32, -64, -32, -32, -64, 5}, {31, 63, 31, 31, 63, 5}, {0, 0, 0, 0, 0, 5},
                                     {-1, 1, 7, -1, 1, 5}};
  for (ByteOrder stored : {kLittle, kBig}) {
    for (ByteOrder client : {kLittle, kBig}) {
      SCOPED_TRACE(std::string(stored.big ? "B" : "l") + " to " + (client.big ? "B" : "l"));
      Bytes want(8, 0);
      want[0] = 1;
      client.put16(&want[2], 0x1234);
      const Bytes full = Info(edges, false, client, 5);
      client.put32(&want[4], uint32_t((8 + full.size() - 32) / 4));
      want.insert(want.end(), full.begin(), full.end());
      for (bool packed : {false, true}) {
        const TaggedData font{tagtype::kFont, stored, uint8_t(packed), 0, Info(edges, packed, stored, 5)};
        EXPECT_EQ(CoreQueryFontReply(font, 0x1234, client), want) << (packed ? "packed" : "full");
      }
    }
  }
  // No character metrics at all.
  const TaggedData bare{tagtype::kFont, kBig, 0, 0, Info({}, false, kBig)};
  const Bytes reply = CoreQueryFontReply(bare, 1, kLittle);
  ASSERT_EQ(reply.size(), 60u + 16u);
  EXPECT_EQ(kLittle.get32(&reply[4]), 11u);
}

TEST(LbxProxyTagCodec, FontInformationThatDoesNotAddUpIsRefused) {
  const std::vector<Metric> two = {{0, 1, 2, 3, 4, 0}, {1, 2, 3, 4, 5, 0}};
  const Bytes good = Info(two, false, kLittle);
  struct Case {
    const char* what;
    Bytes info;
    bool packed;
  };
  Bytes shortFixed(good.begin(), good.begin() + 51);
  Bytes oneShort(good.begin(), good.end() - 1);
  Bytes extra = good;
  extra.push_back(0);
  Bytes manyChars = good;
  kLittle.put32(&manyChars[48], 0xffffffffu);
  Bytes manyProps = good;
  kLittle.put16(&manyProps[38], 0xffff);
  const Case cases[] = {{"shorter than the fixed part", shortFixed, false},
                        {"a byte short", oneShort, false},
                        {"a byte over", extra, false},
                        {"records read as packed", good, true},
                        {"a huge character count", manyChars, false},
                        {"a huge property count", manyProps, false}};
  std::string why;
  EXPECT_TRUE(FontInfoWhole(good.data(), good.size(), kLittle, false, &why)) << why;
  for (const Case& k : cases) {
    EXPECT_FALSE(FontInfoWhole(k.info.data(), k.info.size(), kLittle, k.packed, &why)) << k.what;
    const TaggedData font{tagtype::kFont, kLittle, uint8_t(k.packed), 0, k.info};
    EXPECT_TRUE(CoreQueryFontReply(font, 1, kBig).empty()) << k.what;
  }
  // Data of another type never make a font reply.
  EXPECT_TRUE(CoreQueryFontReply(TaggedData{tagtype::kKeymap, kLittle, 0, 0, good}, 1, kLittle).empty());
}

TEST(LbxProxyTagCodec, KeyboardAndModifierRepliesFromKeptMaps) {
  // Keycodes 8 to 11, three keysyms each, kept in big-endian order.
  TaggedData map{tagtype::kKeymap, kBig, 3, 8, {}};
  for (uint32_t k = 8; k <= 11; ++k) {
    for (uint32_t c = 0; c < 3; ++c) {
      map.data.resize(map.data.size() + 4);
      kBig.put32(&map.data[map.data.size() - 4], k << 16 | c);
    }
  }
  const struct {
    uint8_t first, count;
    bool covered;
  } ranges[] = {{8, 4, true}, {9, 2, true}, {11, 1, true}, {12, 0, true}, {7, 1, false},
                {11, 2, false}, {12, 1, false}, {255, 255, false}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r.first) + "+" + std::to_string(r.count));
    const Bytes reply = CoreKeyboardMappingReply(map, r.first, r.count, 9, kLittle);
    if (!r.covered) {
      EXPECT_TRUE(reply.empty());
      continue;
    }
    ASSERT_EQ(reply.size(), 32u + 12u * r.count);
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(kLittle.get16(&reply[2]), 9);
    EXPECT_EQ(kLittle.get32(&reply[4]), 3u * r.count);
    for (uint32_t i = 0; i < 3u * r.count; ++i) {
      EXPECT_EQ(kLittle.get32(&reply[32 + 4 * i]), (r.first + i / 3) << 16 | i % 3);
    }
  }

  const TaggedData mods{tagtype::kModmap, kLittle, 2, 0, {50, 62, 66, 0, 37, 105, 64, 108, 77, 0, 0, 0, 1, 2, 3, 4}};
  const Bytes reply = CoreModifierMappingReply(mods, 0x0102, kBig);
  ASSERT_EQ(reply.size(), 48u);
  EXPECT_EQ((Bytes{reply.begin(), reply.begin() + 8}), (Bytes{1, 2, 1, 2, 0, 0, 0, 4}));
  EXPECT_EQ((Bytes{reply.begin() + 32, reply.end()}), mods.data);
  TaggedData odd = mods;
  odd.detail = 3;  // 24 bytes expected
  EXPECT_TRUE(CoreModifierMappingReply(odd, 1, kBig).empty());
}

}  // namespace
}  // namespace lbxproxy
