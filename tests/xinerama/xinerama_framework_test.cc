// The combined screen's algorithms: which visuals and depths survive the
// matching of screens, the size of the combined root, and the origin shift
// the GC wrapper applies on a root window.
#include <gtest/gtest.h>

#include <vector>

#include "extensions/protocol/panoramix.h"
#include "proto/xproto.h"

namespace {

VisualRecord Visual(VisualID vid, int16_t c_class, int16_t planes, uint32_t red, uint32_t green, uint32_t blue,
                    int16_t bitsPerRGB = 8) {
  VisualRecord v{};
  v.vid = vid;
  v.c_class = c_class;
  v.nplanes = planes;
  v.bitsPerRGBValue = bitsPerRGB;
  v.ColormapEntries = static_cast<int16_t>(c_class == TrueColor ? 256 : 1 << planes);
  v.redMask = red;
  v.greenMask = green;
  v.blueMask = blue;
  v.offsetRed = red ? __builtin_ctz(red) : 0;
  v.offsetGreen = green ? __builtin_ctz(green) : 0;
  v.offsetBlue = blue ? __builtin_ctz(blue) : 0;
  return v;
}

// A screen described by its visuals and depths (each depth lists the IDs).
struct FakeScreen {
  std::vector<VisualRecord> visuals;
  std::vector<std::vector<VisualID>> ids;
  std::vector<DepthRecord> depths;
  ScreenRecord screen{};

  FakeScreen(std::vector<VisualRecord> v, std::vector<std::pair<uint8_t, std::vector<VisualID>>> d)
      : visuals(std::move(v)) {
    for (auto& [depth, list] : d) ids.push_back(list);
    for (size_t i = 0; i < d.size(); i++)
      depths.push_back(DepthRecord{d[i].first, static_cast<int16_t>(ids[i].size()), ids[i].data()});
    screen.visuals = visuals.data();
    screen.numVisuals = static_cast<int>(visuals.size());
    screen.allowedDepths = depths.data();
    screen.numDepths = static_cast<int16_t>(depths.size());
  }
};

const DepthRecord* SharedDepth(uint8_t depth) {
  for (int d = 0; d < PanoramiXNumDepths; d++)
    if (PanoramiXDepths[d].depth == depth) return &PanoramiXDepths[d];
  return nullptr;
}

TEST(XineramaConsolidation, VisualsAndDepthsSomeScreenLacksAreDropped) {
  constexpr uint32_t R = 0xff0000, G = 0xff00, B = 0xff;
  // Screen 0: two TrueColor visuals at depth 24, a DirectColor one too and
  // an 8-bit PseudoColor; depth 1 with no visual.
  FakeScreen first({Visual(0x21, TrueColor, 24, R, G, B), Visual(0x22, DirectColor, 24, R, G, B),
                    Visual(0x23, TrueColor, 24, B, G, R), Visual(0x24, PseudoColor, 8, 0, 0, 0)},
                   {{24, {0x21, 0x22, 0x23}}, {8, {0x24}}, {1, {}}});
  // Screen 1 lacks the swapped TrueColor and depth 8 entirely; its matches
  // have other IDs and other bits per value (which do not count).
  FakeScreen second({Visual(0x40, DirectColor, 24, R, G, B), Visual(0x41, TrueColor, 24, R, G, B, 6)},
                    {{24, {0x40, 0x41}}, {1, {}}});
  ScreenRecord* screens[] = {&first.screen, &second.screen};
  ASSERT_TRUE(XineramaConsolidateScreens(screens, 2));

  EXPECT_EQ(PanoramiXNumVisuals, 2);
  ASSERT_EQ(PanoramiXNumDepths, 2) << "depth 8 is not on screen 1";
  const DepthRecord* deep = SharedDepth(24);
  ASSERT_NE(deep, nullptr);
  ASSERT_EQ(deep->numVids, 2);
  EXPECT_EQ(deep->vids[0], 0x21u);
  EXPECT_EQ(deep->vids[1], 0x22u);
  ASSERT_NE(SharedDepth(1), nullptr);
  EXPECT_EQ(SharedDepth(1)->numVids, 0);
  EXPECT_EQ(SharedDepth(8), nullptr);

  auto entry = [](VisualID v, int s) { return PanoramiXVisualTable[v * MAXSCREENS + s]; };
  EXPECT_EQ(entry(0x21, 0), 0x21u);
  EXPECT_EQ(entry(0x21, 1), 0x41u);
  EXPECT_EQ(entry(0x22, 0), 0x22u);
  EXPECT_EQ(entry(0x22, 1), 0x40u);
  EXPECT_EQ(entry(0x23, 0), 0u) << "dropped: no screen-1 match";
  EXPECT_EQ(entry(0x24, 0), 0u) << "dropped: no screen-1 match";
  XineramaFreeConsolidation();
  EXPECT_EQ(PanoramiXDepths, nullptr);
  EXPECT_EQ(PanoramiXNumVisuals, 0);
}

TEST(XineramaConsolidation, IdenticalScreensKeepEverything) {
  FakeScreen a({Visual(0x21, TrueColor, 24, 0xff0000, 0xff00, 0xff)}, {{24, {0x21}}});
  FakeScreen b({Visual(0x21, TrueColor, 24, 0xff0000, 0xff00, 0xff)}, {{24, {0x21}}});
  FakeScreen c({Visual(0x21, TrueColor, 24, 0xff0000, 0xff00, 0xff)}, {{24, {0x21}}});
  ScreenRecord* screens[] = {&a.screen, &b.screen, &c.screen};
  ASSERT_TRUE(XineramaConsolidateScreens(screens, 3));
  EXPECT_EQ(PanoramiXNumVisuals, 1);
  ASSERT_EQ(PanoramiXNumDepths, 1);
  EXPECT_EQ(PanoramiXDepths[0].numVids, 1);
  for (int s = 0; s < 3; s++) EXPECT_EQ(PanoramiXVisualTable[0x21 * MAXSCREENS + s], 0x21u) << s;
  XineramaFreeConsolidation();
}

TEST(XineramaCombinedSize, LargestRightAndBottomEdges) {
  struct Case {
    const char* what;
    std::vector<PanoramiXData> screens;
    int width, height;
  };
  const Case cases[] = {
      {"side by side", {{0, 0, 1024, 768}, {1024, 0, 1024, 768}}, 2048, 768},
      {"stacked, of different sizes", {{0, 0, 800, 600}, {0, 600, 1280, 1024}}, 1280, 1624},
      {"overlapping", {{0, 0, 1024, 768}, {512, 384, 1024, 768}}, 1536, 1152},
      {"offset, with a gap", {{100, 50, 640, 480}, {2000, 0, 640, 480}}, 2640, 530},
      {"one inside the other", {{0, 0, 1920, 1080}, {100, 100, 640, 480}}, 1920, 1080},
  };
  for (const Case& c : cases) {
    int width = -1, height = -1;
    PanoramiXCombinedSize(c.screens.data(), static_cast<int>(c.screens.size()), &width, &height);
    EXPECT_EQ(width, c.width) << c.what;
    EXPECT_EQ(height, c.height) << c.what;
  }
}

TEST(XineramaGCWrapper, OriginsMoveOnRootsAndComeBackElsewhere) {
  constexpr unsigned long kPatX = 0x1000, kPatY = 0x2000, kClipX = 0x20000, kClipY = 0x40000;
  GCRec gc{};
  XineramaGCPrivate priv{};
  priv.clipOrgX = 10;
  priv.clipOrgY = 0;
  priv.patOrgX = 3;
  priv.patOrgY = 4;
  gc.clipOrg = {10, 0};
  gc.patOrg = {3, 4};

  // The root of the screen at x 1024: the clip origin (10, 0) becomes
  // (-1014, 0); only the x origins moved.
  EXPECT_EQ(XineramaShiftOrigins(&gc, &priv, true, 1024, 0), kClipX | kPatX);
  EXPECT_EQ(gc.clipOrg.x, -1014);
  EXPECT_EQ(gc.clipOrg.y, 0);
  EXPECT_EQ(gc.patOrg.x, 3 - 1024);
  EXPECT_EQ(gc.patOrg.y, 4);
  // Validated again for the same root: nothing changes.
  EXPECT_EQ(XineramaShiftOrigins(&gc, &priv, true, 1024, 0), 0u);
  // On a window that is not a root, the client's origins come back.
  EXPECT_EQ(XineramaShiftOrigins(&gc, &priv, false, 1024, 0), kClipX | kPatX);
  EXPECT_EQ(gc.clipOrg.x, 10);
  EXPECT_EQ(gc.patOrg.x, 3);
  // A screen placed lower moves the y origins as well.
  EXPECT_EQ(XineramaShiftOrigins(&gc, &priv, true, 0, 768), kClipY | kPatY);
  EXPECT_EQ(gc.clipOrg.y, -768);
  EXPECT_EQ(gc.patOrg.y, 4 - 768);
  // The screen at the origin leaves the client's origins as they are.
  EXPECT_EQ(XineramaShiftOrigins(&gc, &priv, false, 0, 768), kClipY | kPatY);
  EXPECT_EQ(XineramaShiftOrigins(&gc, &priv, true, 0, 0), 0u);
}

}  // namespace
