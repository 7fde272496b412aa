// Pixel-format access: every format of the access map fetched and stored at
// several positions of a row, against a plain model of where each channel
// lies (written out below, format by format) and how a channel widens.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "fb/fbaccess.h"

namespace {

struct Field {
  int width, shift;
};

// Where the channels of each direct format lie in its pixel.
struct DirectFormat {
  const char* name;
  uint32_t code;
  int bpp;
  Field a, r, g, b;
};

const DirectFormat kDirect[] = {
    {"a8r8g8b8", 0x20028888, 32, {8, 24}, {8, 16}, {8, 8}, {8, 0}},
    {"x8r8g8b8", 0x20020888, 32, {0, 0}, {8, 16}, {8, 8}, {8, 0}},
    {"a8b8g8r8", 0x20038888, 32, {8, 24}, {8, 0}, {8, 8}, {8, 16}},
    {"x8b8g8r8", 0x20030888, 32, {0, 0}, {8, 0}, {8, 8}, {8, 16}},
    {"r8g8b8", 0x18020888, 24, {0, 0}, {8, 16}, {8, 8}, {8, 0}},
    {"b8g8r8", 0x18030888, 24, {0, 0}, {8, 0}, {8, 8}, {8, 16}},
    {"r5g6b5", 0x10020565, 16, {0, 0}, {5, 11}, {6, 5}, {5, 0}},
    {"b5g6r5", 0x10030565, 16, {0, 0}, {5, 0}, {6, 5}, {5, 11}},
    {"a1r5g5b5", 0x10021555, 16, {1, 15}, {5, 10}, {5, 5}, {5, 0}},
    {"x1r5g5b5", 0x10020555, 16, {0, 0}, {5, 10}, {5, 5}, {5, 0}},
    {"a1b5g5r5", 0x10031555, 16, {1, 15}, {5, 0}, {5, 5}, {5, 10}},
    {"x1b5g5r5", 0x10030555, 16, {0, 0}, {5, 0}, {5, 5}, {5, 10}},
    {"a4r4g4b4", 0x10024444, 16, {4, 12}, {4, 8}, {4, 4}, {4, 0}},
    {"x4r4g4b4", 0x10020444, 16, {0, 0}, {4, 8}, {4, 4}, {4, 0}},
    {"a4b4g4r4", 0x10034444, 16, {4, 12}, {4, 0}, {4, 4}, {4, 8}},
    {"x4b4g4r4", 0x10030444, 16, {0, 0}, {4, 0}, {4, 4}, {4, 8}},
    {"a8", 0x08018000, 8, {8, 0}, {0, 0}, {0, 0}, {0, 0}},
    {"r3g3b2", 0x08020332, 8, {0, 0}, {3, 5}, {3, 2}, {2, 0}},
    {"b2g3r3", 0x08030332, 8, {0, 0}, {3, 0}, {3, 3}, {2, 6}},
    {"a2r2g2b2", 0x08022222, 8, {2, 6}, {2, 4}, {2, 2}, {2, 0}},
    {"a2b2g2r2", 0x08032222, 8, {2, 6}, {2, 0}, {2, 2}, {2, 4}},
    {"a4 at 8 bpp", 0x08014000, 8, {4, 0}, {0, 0}, {0, 0}, {0, 0}},
    {"a4", 0x04014000, 4, {4, 0}, {0, 0}, {0, 0}, {0, 0}},
    {"r1g2b1", 0x04020121, 4, {0, 0}, {1, 3}, {2, 1}, {1, 0}},
    {"b1g2r1", 0x04030121, 4, {0, 0}, {1, 0}, {2, 1}, {1, 3}},
    {"a1r1g1b1", 0x04021111, 4, {1, 3}, {1, 2}, {1, 1}, {1, 0}},
    {"a1b1g1r1", 0x04031111, 4, {1, 3}, {1, 0}, {1, 1}, {1, 2}},
    {"a1", 0x01011000, 1, {1, 0}, {0, 0}, {0, 0}, {0, 0}},
};

// An n-bit channel widened to 8 bits.
uint32_t Widen(int n, uint32_t v) {
  switch (n) {
    case 1:
      return v * 0xff;
    case 2:
      return v * 0x55;
    case 3:
      return v << 5 | v << 2 | v >> 1;
    case 4:
      return v * 0x11;
    case 5:
      return v << 3 | v >> 2;
    case 6:
      return v << 2 | v >> 4;
    default:
      return v;
  }
}

uint32_t Get(uint32_t pixel, Field f) { return (pixel >> f.shift) & ((1u << f.width) - 1); }

uint32_t ModelFetch(const DirectFormat& f, uint32_t pixel) {
  auto channel = [&](Field field, uint32_t absent) {
    if (!field.width) return absent;
    return Widen(field.width, Get(pixel, field));
  };
  return channel(f.a, 0xff) << 24 | channel(f.r, 0) << 16 | channel(f.g, 0) << 8 | channel(f.b, 0);
}

// The pixel bits the format keeps (an x format's padding is not).
uint32_t UsedBits(const DirectFormat& f) {
  uint32_t used = 0;
  for (Field field : {f.a, f.r, f.g, f.b})
    if (field.width) used |= ((1u << field.width) - 1) << field.shift;
  return used;
}

// A row of frame-buffer words with pixels of bpp bits, read and written
// here bit by bit, least significant first, independently of the code under
// test.
struct Row {
  explicit Row(int bpp, uint32_t fill) : bpp(bpp), words(8, fill) {}
  uint32_t Pixel(int x) const {
    uint32_t v = 0;
    for (int i = 0; i < bpp; ++i) v |= Bit(x * bpp + i) << i;
    return v;
  }
  void SetPixel(int x, uint32_t v) {
    for (int i = 0; i < bpp; ++i) SetBit(x * bpp + i, (v >> i) & 1);
  }
  uint32_t Bit(int n) const { return (words[n / 32] >> (n % 32)) & 1; }
  void SetBit(int n, uint32_t b) { words[n / 32] = (words[n / 32] & ~(1u << (n % 32))) | b << (n % 32); }
  int bpp;
  std::vector<FbBits> words;
};

// Raw values to try: all of them up to 16 bits, a random sample above.
std::vector<uint32_t> RawValues(int bpp) {
  std::vector<uint32_t> values;
  if (bpp <= 16) {
    for (uint32_t v = 0; v < (1u << bpp); ++v) values.push_back(v);
  } else {
    std::mt19937 rng(bpp);
    const uint32_t mask = bpp == 32 ? 0xffffffff : (1u << bpp) - 1;
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<uint32_t>(rng()) & mask);
    values.push_back(mask);
    values.push_back(0);
  }
  return values;
}

class DirectFormats : public testing::TestWithParam<DirectFormat> {};

TEST_P(DirectFormats, FetchMatchesTheChannelModelAtEveryPosition) {
  const DirectFormat& f = GetParam();
  const FbAccessMapEntry* e = fbFindAccess(f.code);
  ASSERT_NE(e, nullptr);
  for (int x : {0, 1, 2, 3, 5}) {
    for (uint32_t raw : RawValues(f.bpp)) {
      Row row(f.bpp, 0xa5a5a5a5);
      row.SetPixel(x, raw);
      ASSERT_EQ(e->fetch(row.words.data(), x * f.bpp, nullptr), ModelFetch(f, raw))
          << f.name << " x " << x << " raw " << std::hex << raw;
    }
  }
}

TEST_P(DirectFormats, StoreWritesTheFetchedPixelBackAndNothingElse) {
  const DirectFormat& f = GetParam();
  const FbAccessMapEntry* e = fbFindAccess(f.code);
  ASSERT_NE(e, nullptr);
  for (int x : {0, 1, 3}) {
    for (uint32_t raw : RawValues(f.bpp)) {
      Row before(f.bpp, 0x5a5a5a5a);
      before.SetPixel(x, raw);
      const uint32_t value = ModelFetch(f, raw);
      Row row = before;
      row.SetPixel(x, ~raw);  // the store must replace, not merge
      e->store(row.words.data(), x * f.bpp, value, nullptr);
      Row expect = before;
      expect.SetPixel(x, raw & UsedBits(f));
      ASSERT_EQ(row.words, expect.words) << f.name << " x " << x << " raw " << std::hex << raw;
    }
  }
}

TEST_P(DirectFormats, StoreKeepsTheTopBitsOfEachChannel) {
  const DirectFormat& f = GetParam();
  const FbAccessMapEntry* e = fbFindAccess(f.code);
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t value = static_cast<uint32_t>(rng());
    uint32_t expect = 0;
    const Field fields[] = {f.a, f.r, f.g, f.b};
    for (int c = 0; c < 4; ++c)
      if (fields[c].width) expect |= (((value >> (24 - 8 * c)) & 0xff) >> (8 - fields[c].width)) << fields[c].shift;
    Row row(f.bpp, 0);
    e->store(row.words.data(), 2 * f.bpp, value, nullptr);
    ASSERT_EQ(row.Pixel(2), expect) << f.name << std::hex << " value " << value;
  }
}

TEST_P(DirectFormats, MaskValueIsTheAlphaEverywhereForAlphaOnlyFormats) {
  const DirectFormat& f = GetParam();
  const FbAccessMapEntry* e = fbFindAccess(f.code);
  const bool alphaOnly = !f.r.width && !f.g.width && !f.b.width;
  for (uint32_t raw : RawValues(f.bpp)) {
    Row row(f.bpp, 0);
    row.SetPixel(1, raw);
    const uint32_t fetched = ModelFetch(f, raw);
    ASSERT_EQ(e->fetcha(row.words.data(), f.bpp, nullptr), alphaOnly ? (fetched >> 24) * 0x01010101u : fetched)
        << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Access, DirectFormats, testing::ValuesIn(kDirect),
                         [](const testing::TestParamInfo<DirectFormat>& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// An indexed table: pixel p has colour 0xff000000 | p * 0x010203 (wrapping
// per byte is fine), and every key maps to its low bits.
std::unique_ptr<IndexedColorTable> Table() {
  auto t = std::make_unique<IndexedColorTable>();
  t->color = 1;
  for (uint32_t p = 0; p < 256; ++p) t->rgba[p] = 0xff000000 | ((p * 0x010203u) & 0xffffff);
  for (uint32_t k = 0; k < 32768; ++k) t->ent[k] = static_cast<uint8_t>(k * 7);
  return t;
}

struct IndexedFormat {
  const char* name;
  uint32_t code;
  int bpp;
  bool gray;
};

TEST(IndexedFormats, FetchThroughTheTableAndStoreTheKeysPixel) {
  const IndexedFormat formats[] = {{"c8", 0x08040000, 8, false},
                                   {"g8", 0x08050000, 8, true},
                                   {"c4", 0x04040000, 4, false},
                                   {"g4", 0x04050000, 4, true},
                                   {"g1", 0x01050000, 1, true}};
  const auto table = Table();
  std::mt19937 rng(3);
  for (const IndexedFormat& f : formats) {
    const FbAccessMapEntry* e = fbFindAccess(f.code);
    ASSERT_NE(e, nullptr) << f.name;
    for (uint32_t raw = 0; raw < (1u << f.bpp); ++raw) {
      Row row(f.bpp, 0);
      row.SetPixel(3, raw);
      EXPECT_EQ(e->fetch(row.words.data(), 3 * f.bpp, table.get()), table->rgba[raw]) << f.name;
    }
    for (int i = 0; i < 500; ++i) {
      const uint32_t v = static_cast<uint32_t>(rng());
      const uint32_t r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
      const uint32_t key = f.gray ? (153 * r + 301 * g + 58 * b) >> 2 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
      const uint32_t pixel = table->ent[key];
      const uint32_t expect = f.bpp == 1 ? pixel != 0 : pixel & ((1u << f.bpp) - 1);
      Row row(f.bpp, 0xffffffff);
      e->store(row.words.data(), 3 * f.bpp, v, table.get());
      Row want(f.bpp, 0xffffffff);
      want.SetPixel(3, expect);
      ASSERT_EQ(row.words, want.words) << f.name << std::hex << " value " << v;
    }
  }
}

TEST(IndexedFormats, WithoutATableNothingIsReadOrWritten) {
  const FbAccessMapEntry* e = fbFindAccess(0x08040000);
  Row row(8, 0x01020304);
  EXPECT_EQ(e->fetch(row.words.data(), 0, nullptr), 0u);
  e->store(row.words.data(), 0, 0xffffffff, nullptr);
  EXPECT_EQ(row.words[0], 0x01020304u);
}

TEST(AccessMap, EveryFormatOnceAndNothingElse) {
  std::set<uint32_t> codes;
  for (const FbAccessMapEntry& e : fbAccessMap) {
    EXPECT_TRUE(codes.insert(e.format).second) << std::hex << e.format;
    EXPECT_EQ(fbFindAccess(e.format), &e);
  }
  EXPECT_EQ(codes.size(), 33u);
  EXPECT_EQ(fbFindAccess(0x20028880), nullptr);
  EXPECT_EQ(fbFindAccess(0), nullptr);
  // a8r8g8b8 stored at 24 bits per pixel is no format the renderer reads.
  EXPECT_EQ(fbFindAccess(0x18028888), nullptr);
}

TEST(AccessExamples, NamedValues) {
  Row row(8, 0);
  row.SetPixel(0, 2 << 6);  // a2r2g2b2 alpha 2
  EXPECT_EQ(fbFindAccess(PICT_a2r2g2b2)->fetch(row.words.data(), 0, nullptr) >> 24, 0xaau);
  row.SetPixel(0, 4 << 5);  // r3g3b2 red 4
  EXPECT_EQ((fbFindAccess(PICT_r3g3b2)->fetch(row.words.data(), 0, nullptr) >> 16) & 0xff, 0x92u);
  // b2g3r3 green 4 widens as any 3-bit channel does, so that storing what
  // was read writes the same pixel back.
  row.SetPixel(0, 4 << 3);
  EXPECT_EQ((fbFindAccess(PICT_b2g3r3)->fetch(row.words.data(), 0, nullptr) >> 8) & 0xff, 0x92u);

  // a1 is set exactly from alpha 0x80 up.
  Row bits(1, 0);
  const FbAccessMapEntry* a1 = fbFindAccess(PICT_a1);
  a1->store(bits.words.data(), 5, 0x80000000, nullptr);
  EXPECT_EQ(bits.words[0], 1u << 5);
  a1->store(bits.words.data(), 5, 0x7fffffff, nullptr);
  EXPECT_EQ(bits.words[0], 0u);

  // x8r8g8b8: the top byte is written 0 and read as opaque.
  Row word(32, 0);
  const FbAccessMapEntry* x8 = fbFindAccess(PICT_x8r8g8b8);
  x8->store(word.words.data(), 0, 0x80123456, nullptr);
  EXPECT_EQ(word.words[0], 0x00123456u);
  word.words[0] = 0x7f123456;
  EXPECT_EQ(x8->fetch(word.words.data(), 0, nullptr), 0xff123456u);

  // a4: pixel 0 in the low nibble, pixel 1 in the high nibble of byte 0.
  Row nibbles(4, 0);
  const FbAccessMapEntry* a4 = fbFindAccess(PICT_a4);
  a4->store(nibbles.words.data(), 0, 0x30000000, nullptr);
  a4->store(nibbles.words.data(), 4, 0xc0000000, nullptr);
  EXPECT_EQ(nibbles.words[0], 0xc3u);
  EXPECT_EQ(a4->fetch(nibbles.words.data(), 4, nullptr), 0xcc000000u);

  // a4 kept a byte a pixel: the low nibble, widened; the high nibble stays
  // clear.
  Row bytes(8, 0);
  const FbAccessMapEntry* a4b = fbFindAccess(PICT_a4_8bpp);
  a4b->store(bytes.words.data(), 8, 0xa0000000, nullptr);
  EXPECT_EQ(bytes.words[0], 0x0a00u);
  EXPECT_EQ(a4b->fetch(bytes.words.data(), 8, nullptr), 0xaa000000u);
  EXPECT_EQ(a4b->fetcha(bytes.words.data(), 8, nullptr), 0xaaaaaaaau);

  // r8g8b8: blue, green, red from the lowest byte, at any byte offset.
  Row packed(24, 0);
  fbFindAccess(PICT_r8g8b8)->store(packed.words.data(), 24, 0xff102030, nullptr);
  EXPECT_EQ(packed.words[0], 0x30000000u);
  EXPECT_EQ(packed.words[1], 0x1020u);
}

TEST(AccessRows, RowsStepAndStoreOnlyWhatChanged) {
  const FbAccessMapEntry* e = fbFindAccess(PICT_a8r8g8b8);
  std::vector<FbBits> bits = {1, 2, 3, 4};
  uint32_t out[4];
  e->fetchRow(bits.data(), 32, 32, 3, out, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{2, 3, 4}));
  e->fetchRow(bits.data(), 64, 0, 4, out, nullptr);  // one pixel over and over
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{3, 3, 3, 3}));

  // A pixel whose value did not change is not written: an x8r8g8b8 pixel
  // keeps its padding byte then.
  std::vector<FbBits> xbits = {0x7f000001, 0x7f000002};
  const uint32_t before[2] = {0xff000001, 0xff000002};
  const uint32_t values[2] = {0xff000001, 0xff000009};
  fbFindAccess(PICT_x8r8g8b8)->storeRow(xbits.data(), 0, 32, 2, values, before, nullptr);
  EXPECT_EQ(xbits, (std::vector<FbBits>{0x7f000001, 0x00000009}));
}

}  // namespace
