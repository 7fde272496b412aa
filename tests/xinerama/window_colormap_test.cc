// Colormaps on the combined screen of two 8-bit PseudoColor headless
// screens, from raw clients of both byte orders: a colormap is made on both
// screens, every allocation answers exactly once and takes effect on both
// copies, and the requests refuse what is not a logical colormap.
//
// The copy on screen 1 of the n-th logical resource a client makes carries
// the n-th ID the server made in the client's range; QueryColors and
// ListInstalledColormaps, which are not replayed, read the copies by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "xinerama/combined_screens.h"

namespace hwtest {
namespace {

struct Rgb {
  uint16_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

class WindowColormap : public RawWireSuite {
 protected:
  static void SetUpTestSuite() { StartSharedServer(CombinedScreens({"-depth", "8"})); }
  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    visual_ = setup_.roots[0].rootVisual;
    cmap_ = NewId();
    ASSERT_EQ(ErrorOf(c().request(X_CreateColormap, 0).put32(cmap_).put32(root_).put32(visual_)), Success);
    copy_ = OnScreen1(0);
  }

  uint32_t OnScreen1(uint32_t n) const { return hwtest::OnScreen1(setup_.ridBase, n); }

  // Every reply and error the request drew, up to a round trip after it.
  std::vector<Packet> AnswersTo(const Request& r) {
    const int seq = c().send(r);
    const int sync = c().send(c().request(X_GetInputFocus));
    std::vector<Packet> answers;
    for (;;) {
      Packet p = c().readPacket();
      if (!p.ok()) {
        ADD_FAILURE() << "no answer: " << ReadStatusName(p.status);
        return answers;
      }
      if (p.isEvent()) continue;
      if (p.sequence() == static_cast<uint16_t>(sync)) return answers;
      EXPECT_EQ(p.sequence(), static_cast<uint16_t>(seq));
      answers.push_back(p);
    }
  }
  // The one reply a request must draw.
  Packet OneReply(const Request& r, const char* what) {
    std::vector<Packet> answers = AnswersTo(r);
    EXPECT_EQ(answers.size(), 1u) << what;
    if (answers.empty()) return {};
    EXPECT_TRUE(answers[0].isReply()) << what << " error " << int(answers[0].errorCode());
    return answers[0];
  }
  std::vector<Rgb> ColoursOf(uint32_t map, const std::vector<uint32_t>& pixels) {
    Request r = c().request(X_QueryColors).put32(map);
    for (uint32_t p : pixels) r.put32(p);
    Packet p = Ask(r);
    EXPECT_TRUE(p.isReply()) << std::hex << map;
    std::vector<Rgb> colours;
    for (size_t i = 0; i < p.card16(8); i++)
      colours.push_back({p.card16(32 + 8 * i), p.card16(34 + 8 * i), p.card16(36 + 8 * i)});
    return colours;
  }
  // The colours of the pixels, alike on both screens.
  std::vector<Rgb> SameOnBoth(const std::vector<uint32_t>& pixels) {
    std::vector<Rgb> first = ColoursOf(cmap_, pixels);
    EXPECT_EQ(first, ColoursOf(copy_, pixels));
    return first;
  }
  Request StoreColor(uint32_t map, uint32_t pixel, Rgb rgb) {
    return c().request(X_StoreColors).put32(map).put32(pixel).put16(rgb.red).put16(rgb.green).put16(rgb.blue).put8(
        7).put8(0);
  }

  uint32_t visual_ = 0, cmap_ = 0, copy_ = 0;
};

TEST_P(WindowColormap, EveryAllocationAnswersOnceAndReachesBothScreens) {
  Packet colour = OneReply(c().request(X_AllocColor).put32(cmap_).put16(0xffff).put16(0).put16(0).put16(0), "AllocColor");
  const uint32_t red = colour.card32(16);
  EXPECT_EQ(SameOnBoth({red})[0].red, 0xffff);

  Packet named = OneReply(c().request(X_AllocNamedColor).put32(cmap_).put16(4).put16(0).putString("blue"),
                          "AllocNamedColor");
  const uint32_t blue = named.card32(8);
  EXPECT_NE(blue, red);
  EXPECT_EQ(SameOnBoth({blue})[0].blue, 0xffff);

  Packet cells = OneReply(c().request(X_AllocColorCells, 0).put32(cmap_).put16(2).put16(1), "AllocColorCells");
  ASSERT_EQ(cells.card16(8), 2);
  ASSERT_EQ(cells.card16(10), 1);
  const uint32_t cell = cells.card32(32), mask = cells.card32(40);
  EXPECT_NE(mask, 0u);
  ASSERT_EQ(ErrorOf(StoreColor(cmap_, cell, {0x1212, 0x3434, 0x5656})), Success);
  EXPECT_EQ(SameOnBoth({cell})[0], (Rgb{0x1212, 0x3434, 0x5656}));
  ASSERT_EQ(ErrorOf(c().request(X_StoreNamedColor, 7).put32(cmap_).put32(cell | mask).put16(5).put16(0).putString(
                "white").pad()),
            Success);
  EXPECT_EQ(SameOnBoth({cell | mask})[0], (Rgb{0xffff, 0xffff, 0xffff}));

  Packet planes =
      OneReply(c().request(X_AllocColorPlanes, 0).put32(cmap_).put16(1).put16(1).put16(1).put16(1), "AllocColorPlanes");
  EXPECT_EQ(planes.card16(8), 1);
  EXPECT_NE(planes.card32(12), 0u) << "a red plane";

  // Freed on both: the cells can be had again, on both screens at once.
  ASSERT_EQ(ErrorOf(c().request(X_FreeColors).put32(cmap_).put32(mask).put32(cell)), Success);
  Packet again = OneReply(c().request(X_AllocColorCells, 0).put32(cmap_).put16(1).put16(1), "AllocColorCells again");
  EXPECT_TRUE(again.isReply());
  // Freeing what is not allocated fails on every screen; screen 0's answer
  // is the one the client gets.
  EXPECT_EQ(ErrorOf(c().request(X_FreeColors).put32(cmap_).put32(0).put32(255)), BadAccess);
}

TEST_P(WindowColormap, CopiesInstallsAndFreesTheColormapOnBothScreens) {
  const uint32_t red = OneReply(c().request(X_AllocColor).put32(cmap_).put16(0xffff).put16(0).put16(0).put16(0),
                                "AllocColor")
                           .card32(16);
  const uint32_t copied = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CopyColormapAndFree).put32(copied).put32(cmap_)), Success);
  const uint32_t copiedCopy = OnScreen1(1);
  EXPECT_EQ(ColoursOf(copied, {red}), ColoursOf(copiedCopy, {red}));
  EXPECT_EQ(ColoursOf(copiedCopy, {red})[0].red, 0xffff);

  // Installed on both screens: each root lists its own copy.
  ASSERT_EQ(ErrorOf(c().request(X_InstallColormap).put32(copied)), Success);
  const uint32_t window = NewId();
  Request create = c().request(X_CreateWindow, 0);
  create.put32(window).put32(root_).put32(0).put16(1).put16(1).put16(0).put16(InputOutput).put32(0).put32(0);
  ASSERT_EQ(ErrorOf(create), Success);
  Packet tree = Ask(c().request(X_QueryTree).put32(OnScreen1(2)));
  ASSERT_TRUE(tree.isReply());
  const uint32_t root1 = tree.card32(8);
  auto installed = [&](uint32_t root, uint32_t map) {
    Packet p = Ask(c().request(X_ListInstalledColormaps).put32(root));
    EXPECT_TRUE(p.isReply());
    for (size_t i = 0; i < p.card16(8); i++)
      if (p.card32(32 + 4 * i) == map) return true;
    return false;
  };
  EXPECT_TRUE(installed(root_, copied));
  EXPECT_TRUE(installed(root1, copiedCopy));
  ASSERT_EQ(ErrorOf(c().request(X_UninstallColormap).put32(copied)), Success);
  EXPECT_FALSE(installed(root_, copied));
  EXPECT_FALSE(installed(root1, copiedCopy));

  ASSERT_EQ(ErrorOf(c().request(X_FreeColormap).put32(copied)), Success);
  for (uint32_t gone : {copied, copiedCopy}) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(c().request(X_QueryColors).put32(gone).encode(), &value), BadColor) << std::hex << gone;
  }
}

TEST_P(WindowColormap, WhatIsNotALogicalColormapIsRefused) {
  const uint32_t none = NewId();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int error;
    uint32_t value;
  };
  auto colour = [&](uint32_t map) { return c().request(X_AllocColor).put32(map).put32(0).put32(0).encode(); };
  const Case cases[] = {
      {"visual 0", c().request(X_CreateColormap).put32(NewId()).put32(root_).put32(0).encode(), BadValue, 0},
      {"visual 256", c().request(X_CreateColormap).put32(NewId()).put32(root_).put32(256).encode(), BadValue, 256},
      {"a visual no screen has", c().request(X_CreateColormap).put32(NewId()).put32(root_).put32(200).encode(),
       BadValue, 0},
      {"on no window", c().request(X_CreateColormap).put32(NewId()).put32(none).put32(visual_).encode(), BadWindow,
       none},
      {"create, short", c().request(X_CreateColormap).put32(NewId()).put32(root_).encode(), BadLength, 0},
      {"copy of a copy", c().request(X_CopyColormapAndFree).put32(NewId()).put32(copy_).encode(), BadColor, copy_},
      {"copy, long", c().request(X_CopyColormapAndFree).put32(NewId()).put32(cmap_).put32(0).encode(), BadLength,
       0},
      {"free a copy", c().request(X_FreeColormap).put32(copy_).encode(), BadColor, copy_},
      {"install a copy", c().request(X_InstallColormap).put32(copy_).encode(), BadColor, copy_},
      {"uninstall nothing", c().request(X_UninstallColormap).put32(none).encode(), BadColor, none},
      {"colour in a copy", colour(copy_), BadColor, copy_},
      {"named colour in a copy",
       c().request(X_AllocNamedColor).put32(copy_).put16(3).put16(0).putString("red").pad().encode(), BadColor,
       copy_},
      {"cells in a copy", c().request(X_AllocColorCells).put32(copy_).put16(1).put16(0).encode(), BadColor, copy_},
      {"planes in a copy", c().request(X_AllocColorPlanes).put32(copy_).put32(0x10000).put32(0x10001).encode(),
       BadColor, copy_},
      {"free in a copy", c().request(X_FreeColors).put32(copy_).put32(0).encode(), BadColor, copy_},
      {"store in a copy", c().request(X_StoreColors).put32(copy_).encode(), BadColor, copy_},
      {"store named in a copy",
       c().request(X_StoreNamedColor).put32(copy_).put32(0).put16(3).put16(0).putString("red").pad().encode(),
       BadColor, copy_},
      {"colour, long", c().request(X_AllocColor).put32(cmap_).put32(0).put32(0).put32(0).encode(), BadLength, 0},
      {"named colour, name cut",
       c().request(X_AllocNamedColor).put32(cmap_).put16(9).put16(0).putString("red").pad().encode(), BadLength, 0},
      {"store, part of an item", c().request(X_StoreColors).put32(cmap_).put32(0).encode(), BadLength, 0},
      {"free, short", c().request(X_FreeColors).encode(), BadLength, 0},
      {"an unknown name", c().request(X_AllocNamedColor).put32(cmap_).put16(7).put16(0).putString("nocolor").pad().encode(),
       BadName, 0},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.bytes, &value), k.error) << k.what;
    if (k.error == BadWindow || k.error == BadValue || k.error == BadColor) {
      EXPECT_EQ(value, k.value) << k.what;
    }
  }
  // The failed creations left no colormap under their IDs.
  const uint32_t id = NewId();
  EXPECT_EQ(ErrorOf(c().request(X_CreateColormap).put32(id).put32(root_).put32(200).encode()), BadValue);
  EXPECT_EQ(ErrorOf(c().request(X_InstallColormap).put32(id).encode()), BadColor);
  EXPECT_EQ(ErrorOf(c().request(X_CreateColormap).put32(id).put32(root_).put32(visual_)), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WindowColormap, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
