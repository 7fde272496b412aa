// Building a screen's visuals and depths from the classes registered per
// depth (or from the pixmap formats), and the choice of root depth and
// default visual; then the screens the back end builds at each depth.
#include <gtest/gtest.h>

#include <vector>

#include "mi/micmap.h"
#include "mi/mivisuals.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

// What miInitVisuals made, freed at the end.
struct Built {
  VisualRecord* visuals = nullptr;
  DepthRecord* depths = nullptr;
  int nvisuals = 0, ndepths = 0, rootDepth = 0;
  VisualID defaultVisual = 0;
  bool ok = false;

  ~Built() {
    for (int i = 0; i < ndepths; i++) Xfree(depths[i].vids);
    Xfree(depths);
    Xfree(visuals);
  }
  const VisualRecord* Visual(VisualID id) const {
    for (int i = 0; i < nvisuals; i++)
      if (visuals[i].vid == id) return &visuals[i];
    return nullptr;
  }
  const DepthRecord* Depth(int depth) const {
    for (int i = 0; i < ndepths; i++)
      if (depths[i].depth == depth) return &depths[i];
    return nullptr;
  }
  std::vector<int> ClassesOf(int depth) const {
    std::vector<int> classes;
    const DepthRecord* d = Depth(depth);
    for (int i = 0; d && i < d->numVids; i++) classes.push_back(Visual(d->vids[i])->c_class);
    return classes;
  }
  std::vector<int> DepthOrder() const {
    std::vector<int> order;
    for (int i = 0; i < ndepths; i++) order.push_back(depths[i].depth);
    return order;
  }
};

class Visuals : public ScreenFixture {
 protected:
  void TearDown() override {
    miClearVisualTypes();
    defaultColorVisualClass = -1;
    ScreenFixture::TearDown();
  }
  static void Build(Built& b, unsigned long sizes, int preferred = -1, int rootDepth = 0) {
    b.rootDepth = rootDepth;
    b.ok = miInitVisuals(&b.visuals, &b.depths, &b.nvisuals, &b.ndepths, &b.rootDepth, &b.defaultVisual, sizes, 8,
                         preferred);
  }
};

// The three screens the back end offers, registered as it registers them.
TEST_F(Visuals, OneClassPerScreenDepth) {
  const struct {
    int depth, cls, bitsPerRGB;
    uint32_t red, green, blue;
    int offRed, offGreen, offBlue, entries;
  } cases[] = {
      {24, TrueColor, 8, 0xff, 0xff00, 0xff0000, 0, 8, 16, 256},
      {15, TrueColor, 5, 0x1f, 0x3e0, 0x7c00, 0, 5, 10, 32},
      {16, TrueColor, 6, 0x3f, 0x7c0, 0xf800, 0, 6, 11, 64},
      {8, PseudoColor, 8, 0, 0, 0, 0, 0, 0, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    ASSERT_TRUE(miSetVisualTypes(c.depth, 1 << c.cls, c.bitsPerRGB, c.cls));
    ASSERT_TRUE(miSetPixmapDepths());
    Built b;
    Build(b, 1ul << 31);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(miVisuals, nullptr);  // consumed
    // The registered depth first, then every other format depth, empty.
    std::vector<int> order{c.depth};
    for (int d : {1, 4, 8, 15, 16, 24, 32})
      if (d != c.depth) order.push_back(d);
    EXPECT_EQ(b.DepthOrder(), order);
    ASSERT_EQ(b.nvisuals, 1);
    const VisualRecord& v = b.visuals[0];
    EXPECT_EQ(v.c_class, c.cls);
    EXPECT_EQ(v.bitsPerRGBValue, c.bitsPerRGB);
    EXPECT_EQ(v.nplanes, c.depth);
    EXPECT_EQ(v.ColormapEntries, c.entries);
    EXPECT_EQ(v.redMask, c.red);
    EXPECT_EQ(v.greenMask, c.green);
    EXPECT_EQ(v.blueMask, c.blue);
    EXPECT_EQ(v.offsetRed, c.offRed);
    EXPECT_EQ(v.offsetGreen, c.offGreen);
    EXPECT_EQ(v.offsetBlue, c.offBlue);
    EXPECT_EQ(b.rootDepth, c.depth);
    EXPECT_EQ(b.defaultVisual, v.vid);
  }
}

TEST_F(Visuals, FromThePixmapFormatsWhenNothingIsRegistered) {
  // Only 32-bit pixels supported: depths 24 and 32 (32 bits per pixel) get
  // TrueColor then DirectColor, the others nothing.
  Built b;
  Build(b, 1ul << 31);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.ClassesOf(24), (std::vector<int>{TrueColor, DirectColor}));
  EXPECT_EQ(b.ClassesOf(32), (std::vector<int>{TrueColor, DirectColor}));
  EXPECT_TRUE(b.ClassesOf(1).empty());
  EXPECT_TRUE(b.ClassesOf(8).empty());
  // No depth prefers a class: the first visual of the first depth that has one.
  EXPECT_EQ(b.rootDepth, 24);
  EXPECT_EQ(b.Visual(b.defaultVisual)->c_class, TrueColor);
  // DirectColor shares TrueColor's layout.
  const VisualRecord* direct = b.Visual(b.Depth(24)->vids[1]);
  EXPECT_EQ(direct->ColormapEntries, 256);
  EXPECT_EQ(direct->redMask, 0xffu);
}

TEST_F(Visuals, PriorityOrderAndPseudoColorDefault) {
  ASSERT_TRUE(miSetVisualTypes(8, ALL_VISUALS, 8, -1));
  Built b;
  Build(b, 1ul << 7);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.ClassesOf(8),
            (std::vector<int>{PseudoColor, GrayScale, StaticColor, TrueColor, DirectColor, StaticGray}));
  EXPECT_EQ(b.rootDepth, 8);
  EXPECT_EQ(b.Visual(b.defaultVisual)->c_class, PseudoColor);
  // StaticColor takes the depth's masks; the indexed classes none.
  const DepthRecord* d = b.Depth(8);
  const VisualRecord* staticColor = b.Visual(d->vids[2]);
  EXPECT_EQ(staticColor->redMask, 0x7u);
  EXPECT_EQ(staticColor->greenMask, 0x38u);
  EXPECT_EQ(staticColor->blueMask, 0xc0u);
  EXPECT_EQ(staticColor->ColormapEntries, 256);
  EXPECT_EQ(b.Visual(d->vids[3])->ColormapEntries, 8);  // TrueColor: 1 << ((8 + 2) / 3)
  EXPECT_EQ(b.Visual(d->vids[0])->redMask, 0u);
}

TEST_F(Visuals, ChoosingTheRootDepthAndDefaultVisual) {
  const struct {
    const char* what;
    int ccOption, preferred, requestedDepth;
    int wantDepth, wantClass;
  } cases[] = {
      {"first preferring depth", -1, -1, 0, 24, TrueColor},
      {"-cc TrueColor", TrueColor, -1, 0, 24, TrueColor},
      {"-cc StaticGray", StaticGray, -1, 0, 1, StaticGray},
      {"-cc GrayScale", GrayScale, -1, 0, 8, GrayScale},
      {"caller's class", -1, GrayScale, 0, 8, GrayScale},
      {"requested depth", -1, PseudoColor, 8, 8, PseudoColor},
      {"requested depth skipped", -1, TrueColor, 8, 1, StaticGray},
      {"class nobody has", DirectColor, -1, 0, 1, StaticGray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    defaultColorVisualClass = c.ccOption;
    ASSERT_TRUE(miSetVisualTypes(1, StaticGrayMask, 1, -1));
    ASSERT_TRUE(miSetVisualTypes(8, PseudoColorMask | GrayScaleMask | StaticGrayMask, 8, -1));
    ASSERT_TRUE(miSetVisualTypes(24, TrueColorMask, 8, TrueColor));
    Built b;
    Build(b, 0, c.preferred, c.requestedDepth);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.rootDepth, c.wantDepth);
    ASSERT_NE(b.Visual(b.defaultVisual), nullptr);
    EXPECT_EQ(b.Visual(b.defaultVisual)->c_class, c.wantClass);
  }
}

TEST_F(Visuals, MasksGivenOrDefaulted) {
  ASSERT_TRUE(miSetVisualTypesAndMasks(16, TrueColorMask, 6, -1, 0xf800, 0x7e0, 0x1f));
  ASSERT_TRUE(miSetVisualTypesAndMasks(24, TrueColorMask, 8, -1, 0xff0000, 0, 0xff));  // one missing: defaults
  Built b;
  Build(b, 0);
  ASSERT_TRUE(b.ok);
  const VisualRecord* v16 = b.Visual(b.Depth(16)->vids[0]);
  EXPECT_EQ(v16->redMask, 0xf800u);
  EXPECT_EQ(v16->offsetRed, 11);
  EXPECT_EQ(v16->offsetGreen, 5);
  const VisualRecord* v24 = b.Visual(b.Depth(24)->vids[0]);
  EXPECT_EQ(v24->redMask, 0xffu);
  EXPECT_EQ(v24->blueMask, 0xff0000u);
}

TEST_F(Visuals, ReplaceableBuilder) {
  static int calls;
  calls = 0;
  miInitVisualsProc = [](VisualRecord**, DepthRecord**, int*, int*, int*, VisualID*, unsigned long, int, int) {
    calls++;
    return false;
  };
  Built b;
  Build(b, 0);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(calls, 1);
  miResetInitVisuals();
  Build(b, 1ul << 31);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(calls, 1);
}

// ---- The back end's screens ---------------------------------------------------------

template <int Depth>
class BackEndScreen : public ScreenFixture {
 public:
  BackEndScreen() : ScreenFixture(Depth) {}
};

class Depth24 : public BackEndScreen<24> {};
class Depth15 : public BackEndScreen<15> {};
class Depth8 : public BackEndScreen<8> {};

const VisualRecord* RootVisual(ScreenPtr screen) {
  for (int i = 0; i < screen->numVisuals; i++)
    if (screen->visuals[i].vid == screen->rootVisual) return &screen->visuals[i];
  return nullptr;
}

TEST_F(Depth24, TrueColorWithRedHighest) {
  EXPECT_EQ(screen()->rootDepth, 24);
  ASSERT_EQ(screen()->numVisuals, 1);
  const VisualRecord* v = RootVisual(screen());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->c_class, TrueColor);
  EXPECT_EQ(v->redMask, 0xff0000u);
  EXPECT_EQ(v->greenMask, 0xff00u);
  EXPECT_EQ(v->blueMask, 0xffu);
  EXPECT_EQ(v->offsetRed, 16);
  EXPECT_EQ(v->offsetBlue, 0);
  EXPECT_EQ(screen()->numDepths, 7);
  EXPECT_EQ(screen()->mmWidth, 347);  // 75 dots per inch when none was given
}

TEST_F(Depth15, TrueColorOfFiveBitChannels) {
  EXPECT_EQ(screen()->rootDepth, 15);
  const VisualRecord* v = RootVisual(screen());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->c_class, TrueColor);
  EXPECT_EQ(v->bitsPerRGBValue, 5);
  EXPECT_EQ(v->ColormapEntries, 32);
  EXPECT_EQ(v->redMask, 0x7c00u);
  EXPECT_EQ(v->greenMask, 0x3e0u);
  EXPECT_EQ(v->blueMask, 0x1fu);
  EXPECT_EQ(v->offsetRed, 10);
  EXPECT_EQ(screen()->GetScreenPixmap(screen())->drawable.bitsPerPixel, 16);
  EXPECT_EQ(screen()->GetScreenPixmap(screen())->devKind, 2048);
}

TEST_F(Depth8, PseudoColor) {
  EXPECT_EQ(screen()->rootDepth, 8);
  const VisualRecord* v = RootVisual(screen());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->c_class, PseudoColor);
  EXPECT_EQ(v->ColormapEntries, 256);
  EXPECT_EQ(v->nplanes, 8);
  EXPECT_EQ(screen()->GetScreenPixmap(screen())->drawable.bitsPerPixel, 8);
  // Depth-24 pixmaps still use 32 bits per pixel.
  PixmapPtr p = CreatePixmap(3, 3, 24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->drawable.bitsPerPixel, 32);
}

}  // namespace
}  // namespace hwtest
