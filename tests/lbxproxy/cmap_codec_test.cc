// The proxy's colormap grab codecs: the GrabCmap reply's description in each
// of its forms (private and shared cells and runs, one- and two-byte pixels,
// one- and two-byte values, one list or three, smart grabs) and its faults,
// the copy of a colormap allocating colours as the server does, and the
// StartProxy option that allows grabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/lbxproxy/cmap.h"
#include "tools/lbxproxy/options.h"

namespace {

using lbxproxy::Bytes;
using lbxproxy::DecodeGrabReply;
using lbxproxy::GrabDescription;
using lbxproxy::LocalColormap;
using lbxproxy::VisualInfo;

// A GrabCmap reply with these flags and description bytes from byte 8,
// zero-filled to whole words and at least 32 bytes.
Bytes Reply(uint8_t flags, const Bytes& description) {
  Bytes r(std::max<size_t>(32, (8 + description.size() + 3) / 4 * 4), 0);
  r[0] = 1;
  r[1] = flags;
  std::copy(description.begin(), description.end(), r.begin() + 8);
  const uint32_t words = static_cast<uint32_t>((r.size() - 32) / 4);
  r[4] = uint8_t(words);
  r[5] = uint8_t(words >> 8);
  return r;
}

// The described cells as text, the lists apart by "|": "P5" private cell
// 5, "S5:r,g,b" a shared one with its colour ("S5:v" in a channel list).
std::string Text(const GrabDescription& d) {
  std::string s;
  for (int c = 0; c < 3; ++c) {
    if (c) s += "|";
    for (size_t k = 0; k < d.channel[c].size(); ++k) {
      const auto& cell = d.channel[c][k];
      if (k) s += " ";
      s += (cell.shared ? "S" : "P") + std::to_string(cell.pixel);
      if (cell.shared) {
        s += ":" + std::to_string(cell.value[0]);
        if (!d.threeChannels) s += "," + std::to_string(cell.value[1]) + "," + std::to_string(cell.value[2]);
      }
    }
  }
  return s;
}

struct DescriptionCase {
  const char* name;
  uint8_t flags;
  Bytes description;
  std::string cells;  // Text() of the result
};

TEST(LbxProxyCmapDescription, EveryFormDecodes) {
  const DescriptionCase cases[] = {
      // Private cells 0-9 and shared cell 10, 8-bit values widened.
      {"private run and shared cell", 0x07, {3, 0, 9, 2, 10, 0xff, 0x20, 0x00, 0}, "P0 P1 P2 P3 P4 P5 P6 P7 P8 P9 S10:65535,8224,0||"},
      {"single private cell", 0x07, {1, 200, 0}, "P200||"},
      {"shared run, a colour for every cell", 0x07, {4, 3, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
       "S3:257,514,771 S4:1028,1285,1542 S5:1799,2056,2313||"},
      {"two-byte pixels", 0x17, {1, 0x01, 0x23, 4, 0x01, 0x24, 0x01, 0x25, 0xff, 0, 0, 0, 0xff, 0, 0},
       "P291 S292:65535,0,0 S293:0,65535,0||"},
      // 16 bits per value: two bytes each, high first, as they are.
      {"two-byte values", 0x0f, {2, 7, 0x12, 0x34, 0xab, 0xcd, 0x00, 0x01, 0}, "S7:4660,43981,1||"},
      // 5 bits: 31 is full scale, 1 is 65535 / 31.
      {"values of few bits", 0x04, {2, 1, 31, 1, 0, 0}, "S1:65535,2114,0||"},
      {"three channel lists", 0x67, {4, 0, 1, 0x00, 0xff, 5, 2, 3, 0x80, 5, 0},
       "S0:0 S1:65535|S3:32896|"},
      {"nothing in use", 0x07, {0}, "||"},
      {"three empty lists", 0x27, {5, 5, 0}, "||"},
      {"smart grab: no description", 0x80, {}, "||"},
  };
  for (const DescriptionCase& c : cases) {
    GrabDescription d;
    std::string error;
    const Bytes r = Reply(c.flags, c.description);
    ASSERT_TRUE(DecodeGrabReply(r.data(), r.size(), &d, &error)) << c.name << ": " << error;
    EXPECT_EQ(Text(d), c.cells) << c.name;
    EXPECT_EQ(d.smart, (c.flags & 0x80) != 0) << c.name;
    if (!d.smart) {
      EXPECT_EQ(d.bitsPerRgb, (c.flags & 0x0f) + 1) << c.name;
      EXPECT_EQ(d.threeChannels, (c.flags & 0x20) != 0) << c.name;
      EXPECT_EQ(d.staticVisual, (c.flags & 0x40) != 0) << c.name;
    }
  }
}

TEST(LbxProxyCmapDescription, MalformedDescriptionsAreRefused) {
  const DescriptionCase cases[] = {
      {"no end byte before the reply ends", 0x07, {1, 0, 1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7, 1, 8, 1, 9, 1, 10, 1, 11}, ""},
      {"run ending before it starts", 0x07, {3, 9, 2, 0}, ""},
      {"unknown entry code", 0x07, {6, 1, 0}, ""},
      {"next channel in a single list", 0x07, {1, 1, 5, 1, 2, 0}, ""},
      {"a fourth channel", 0x27, {5, 5, 5, 0}, ""},
      {"two lists of three", 0x27, {1, 0, 5, 1, 0, 0}, ""},
      // Ten cells of colours: more than the reply holds.
      {"colours cut short", 0x17, {4, 0, 0, 0, 9, 1, 2, 3}, ""},
      {"cells out of order", 0x07, {1, 5, 1, 4, 0}, ""},
      {"a cell twice", 0x07, {3, 1, 4, 1, 4, 0}, ""},
  };
  for (const DescriptionCase& c : cases) {
    GrabDescription d;
    std::string error;
    const Bytes r = Reply(c.flags, c.description);
    EXPECT_FALSE(DecodeGrabReply(r.data(), r.size(), &d, &error)) << c.name;
  }
  GrabDescription d;
  std::string error;
  const Bytes event(32, 0);
  EXPECT_FALSE(DecodeGrabReply(event.data(), event.size(), &d, &error)) << "not a reply";
  const Bytes shortReply = {1, 7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(DecodeGrabReply(shortReply.data(), shortReply.size(), &d, &error)) << "shorter than a reply";
}

VisualInfo Visual(uint8_t cls, uint8_t bits, uint16_t entries, uint32_t r = 0, uint32_t g = 0, uint32_t b = 0,
                  uint8_t depth = 24) {
  VisualInfo v;
  v.id = 0x21;
  v.visualClass = cls;
  v.bitsPerRgb = bits;
  v.entries = entries;
  v.mask[0] = r;
  v.mask[1] = g;
  v.mask[2] = b;
  v.depth = depth;
  return v;
}

LocalColormap Loaded(const VisualInfo& v, uint8_t flags, const Bytes& description) {
  GrabDescription d;
  std::string error;
  const Bytes r = Reply(flags, description);
  EXPECT_TRUE(DecodeGrabReply(r.data(), r.size(), &d, &error)) << error;
  LocalColormap m;
  EXPECT_TRUE(m.load(v, d, &error)) << error;
  return m;
}

struct AllocCase {
  uint16_t r, g, b;
  bool answered;
  uint32_t pixel;
  uint16_t rgb[3];
};

void ExpectAllocations(LocalColormap& m, const std::vector<AllocCase>& cases, const char* what) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const AllocCase& c = cases[i];
    uint32_t pixel = 0xdead;
    uint16_t rgb[3] = {1, 1, 1};
    ASSERT_EQ(m.allocate(c.r, c.g, c.b, &pixel, rgb), c.answered) << what << " " << i;
    if (!c.answered) continue;
    EXPECT_EQ(pixel, c.pixel) << what << " " << i;
    EXPECT_EQ(std::vector<uint16_t>(rgb, rgb + 3), std::vector<uint16_t>(c.rgb, c.rgb + 3)) << what << " " << i;
  }
}

TEST(LbxProxyCmapCopy, DynamicMapTakesTheSameCellsAsTheServer) {
  // 8 cells: 0 red (shared), 1-2 private, 5 shared blue; 3, 4, 6, 7 free.
  LocalColormap m = Loaded(Visual(3, 8, 8), 0x07, {2, 0, 0xff, 0, 0, 3, 1, 2, 2, 5, 0, 0, 0xff, 0});
  ExpectAllocations(m,
                    {
                        {0xffff, 0, 0, true, 0, {0xffff, 0, 0}},             // the red cell
                        {0xff00, 0x00ff, 0, true, 0, {0xffff, 0, 0}},        // rounded to the same red
                        {0, 0, 0xffff, true, 5, {0, 0, 0xffff}},             // the blue cell
                        {0x1234, 0x5678, 0x9abc, true, 3, {0x1212, 0x5656, 0x9a9a}},  // the first free cell
                        {0x12ff, 0x5600, 0x9a00, true, 3, {0x1212, 0x5656, 0x9a9a}},  // now shared
                        {1, 2, 3, true, 4, {0, 0, 0}},
                        {0xffff, 0xffff, 0xffff, true, 6, {0xffff, 0xffff, 0xffff}},
                        {0x8000, 0x8000, 0x8000, true, 7, {0x8080, 0x8080, 0x8080}},
                        {0x4000, 0x4000, 0x4000, false, 0, {}},  // full: the server decides
                    },
                    "pseudo");
  // Freed cells are taken again, the lowest first.
  m.freeCells(4, 6);
  ExpectAllocations(m,
                    {
                        {0x4000, 0x4000, 0x4000, true, 4, {0x4040, 0x4040, 0x4040}},
                        {0, 0, 0xffff, true, 5, {0, 0, 0xffff}},
                        {0xffff, 0xffff, 0xffff, true, 6, {0xffff, 0xffff, 0xffff}},
                    },
                    "after freeing");
  // A cell another client's request gave out while the map was not held.
  m.freeCells(4, 4);
  const uint16_t green[3] = {0, 0xffff, 0};
  m.noteShared(4, green);
  ExpectAllocations(m, {{0, 0xffff, 0, true, 4, {0, 0xffff, 0}}}, "noted");

  // GrayScale: the colour is made grey first.
  LocalColormap grey = Loaded(Visual(1, 8, 4), 0x07, {0});
  ExpectAllocations(grey,
                    {
                        {0xffff, 0, 0, true, 0, {0x4c4c, 0x4c4c, 0x4c4c}},  // 30 % of full red
                        {0x4cff, 0x4c00, 0x4c00, true, 0, {0x4c4c, 0x4c4c, 0x4c4c}},  // the same grey
                        {0, 0, 0xffff, true, 1, {0x1c1c, 0x1c1c, 0x1c1c}},
                    },
                    "grey");
}

TEST(LbxProxyCmapCopy, StaticMapsGiveTheNearestCell) {
  // 24-bit TrueColor: every channel value exists; the colour is the rounded one.
  VisualInfo tc = Visual(4, 8, 256, 0xff0000, 0xff00, 0xff);
  LocalColormap m = Loaded(tc, 0x67, {5, 5, 0});
  ExpectAllocations(m,
                    {
                        {0x2020, 0x4040, 0xc0c0, true, 0x2040c0, {0x2020, 0x4040, 0xc0c0}},
                        {12345, 54321, 999, true, 0x30d403, {12336, 54484, 771}},
                        {0xffff, 0xffff, 0xffff, true, 0xffffff, {0xffff, 0xffff, 0xffff}},
                    },
                    "truecolor 888");
  // 5-6-5 with 6 significant bits: the nearest of 32 reds and 64 greens.
  VisualInfo tc565 = Visual(4, 6, 64, 0xf800, 0x07e0, 0x001f, 16);
  LocalColormap n = Loaded(tc565, 0x65, {5, 5, 0});
  ExpectAllocations(n,
                    {
                        {0xffff, 0xffff, 0xffff, true, 0xffff, {0xffff, 0xffff, 0xffff}},
                        // Red 0x8000 rounds to 33287: red cell 16 (34327) is nearer than 15 (31207).
                        {0x8000, 0, 0, true, 16u << 11, {34327, 0, 0}},
                    },
                    "truecolor 565");
  // A 32-plane TrueColor pixel carries the bits outside the channels set.
  VisualInfo argb = Visual(4, 8, 256, 0xff0000, 0xff00, 0xff, 32);
  LocalColormap a = Loaded(argb, 0x67, {5, 5, 0});
  ExpectAllocations(a, {{0, 0, 0, true, 0xff000000u, {0, 0, 0}}}, "truecolor 32 planes");

  // StaticGray of 4 cells: 0, 21845, 43690, 65535.
  LocalColormap g = Loaded(Visual(0, 8, 4), 0x47, {0});
  ExpectAllocations(g,
                    {
                        {30000, 30000, 30000, true, 1, {21845, 21845, 21845}},
                        {0xffff, 0xffff, 0, true, 3, {65535, 65535, 65535}},
                    },
                    "static grey");
}

TEST(LbxProxyCmapCopy, DescriptionMustFitTheVisual) {
  GrabDescription d;
  std::string error;
  LocalColormap m;
  auto load = [&](const VisualInfo& v, uint8_t flags, const Bytes& description) {
    const Bytes r = Reply(flags, description);
    if (!DecodeGrabReply(r.data(), r.size(), &d, &error)) return false;
    return m.load(v, d, &error);
  };
  EXPECT_FALSE(load(Visual(3, 8, 8), 0x07, {1, 8, 0})) << "a cell past the map";
  EXPECT_FALSE(load(Visual(3, 8, 8), 0x67, {5, 5, 0})) << "three lists for an indexed map";
  EXPECT_FALSE(load(Visual(4, 8, 256, 0xff0000, 0xff00, 0xff), 0x07, {0})) << "one list for a channel map";
  EXPECT_FALSE(load(Visual(3, 8, 8), 0x47, {0})) << "static flag on a dynamic map";
  EXPECT_FALSE(load(Visual(3, 8, 8), 0x80, {})) << "a smart grab has nothing to load";
  EXPECT_TRUE(load(Visual(3, 8, 8), 0x07, {3, 0, 7, 0}));
}

// The colour matching algorithm is offered only when grabs are on, and
// grabs are used only when the server chose it.
TEST(LbxProxyCmapOption, OfferedAndChosen) {
  lbxproxy::ProxyOptions o;
  o.faxBitmaps = false;  // the colormap option last in the list
  std::vector<uint8_t> codes;
  const Bytes without = lbxproxy::BuildStartProxyOptions(o, &codes);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 7), 0);
  o.colormapGrabs = true;
  const Bytes with = lbxproxy::BuildStartProxyOptions(o, &codes);
  ASSERT_EQ(codes.back(), 7);
  const Bytes option = {7, 11, 1, 7, 'X', 'C', '-', 'C', 'M', 'A', 'P'};
  ASSERT_GE(with.size(), option.size());
  EXPECT_EQ(Bytes(with.end() - long(option.size()), with.end()), option);
  EXPECT_EQ(with[0], without[0] + 1);

  const uint8_t index = uint8_t(codes.size() - 1);
  struct Case {
    const char* name;
    Bytes entries;
    uint8_t count;
    bool grabs;
  } cases[] = {
      {"chosen", {index, 3, 0}, 1, true},
      {"an algorithm not offered", {index, 3, 1}, 1, false},
      {"no choice data", {index, 2}, 1, false},
      {"not answered", {}, 0, false},
  };
  for (const Case& c : cases) {
    Bytes r(32, 0);
    r[0] = 1;
    r[1] = c.count;
    std::copy(c.entries.begin(), c.entries.end(), r.begin() + 8);
    lbxproxy::Negotiated n;
    std::string error;
    ASSERT_TRUE(lbxproxy::ParseStartProxyReply(r.data(), r.size(), lbxproxy::ByteOrder{false}, o, codes, &n, &error))
        << c.name << ": " << error;
    EXPECT_EQ(n.colormapGrabs, c.grabs) << c.name;
  }
}

}  // namespace
