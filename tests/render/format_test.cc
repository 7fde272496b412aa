// Picture formats: the default list built from the screen's depths and
// visuals, format and visual matching, indexed formats' colour tables and
// ramps, colour <-> pixel conversion and the colormap policy's names.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "dix/privates.h"
#include "dix/resource.h"
#include "render/picture.h"
#include "mi/mipict.h"
#include "os/os.h"
#include "support/screen_fixture.h"
#include "windows/colormaps/colormap.h"

namespace hwtest {
namespace {

struct Entry {
  uint32_t code;  // as kept: no bits per pixel
  int depth;
  int type;
};

bool operator==(const Entry& a, const Entry& b) { return a.code == b.code && a.depth == b.depth && a.type == b.type; }
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << std::hex << "{0x" << e.code << std::dec << ", " << e.depth << ", " << e.type << "}";
}

std::vector<Entry> Listed(ScreenPtr screen) {
  std::vector<Entry> out;
  PictureScreenPtr ps = GetPictureScreen(screen);
  for (int i = 0; ps && i < ps->nformats; i++)
    out.push_back({ps->formats[i].format, ps->formats[i].depth, ps->formats[i].type});
  return out;
}

// The formats every screen has, then those of the 15- and 16-bit depths
// the back end offers pixmaps of.
const std::vector<Entry> kCommon = {
    {0x11000, 1, 1}, {0x18000, 8, 1}, {0x14000, 4, 1}, {0x28888, 32, 1}, {0x20888, 32, 1},
};
const std::vector<Entry> kSixteen = {
    {0x24444, 16, 1}, {0x20555, 16, 1}, {0x30555, 16, 1}, {0x21555, 16, 1},
    {0x31555, 16, 1}, {0x20565, 16, 1}, {0x30565, 16, 1},
};

std::vector<Entry> Join(std::initializer_list<std::vector<Entry>> parts) {
  std::vector<Entry> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct GoldenCase {
  int depth;
  std::vector<Entry> formats;
};

class DefaultFormats : public ScreenFixture, public testing::WithParamInterface<GoldenCase> {
 public:
  DefaultFormats() : ScreenFixture(GetParam().depth) {}
};

TEST_P(DefaultFormats, Golden) { EXPECT_EQ(Listed(screen()), GetParam().formats); }

INSTANTIATE_TEST_SUITE_P(
    Screens, DefaultFormats,
    testing::Values(
        // x8r8g8b8 at depth 24 from the visual, its twin from the depth list
        // skipped; x8r8g8b8 at depth 32 listed once.
        GoldenCase{24, Join({kCommon,
                             {{0x20888, 24, 1}, {0x30888, 24, 1}},
                             {{0x24444, 15, 1}, {0x20555, 15, 1}, {0x30555, 15, 1}},
                             kSixteen,
                             {{0x30888, 32, 1}}})},
        // The visual's x1r5g5b5 comes before the depth's a4r4g4b4.
        GoldenCase{15, Join({kCommon,
                             {{0x20555, 15, 1}, {0x24444, 15, 1}, {0x30555, 15, 1}},
                             kSixteen,
                             {{0x20888, 24, 1}, {0x30888, 24, 1}, {0x30888, 32, 1}}})},
        // The PseudoColor visual gives an indexed colour format.
        GoldenCase{8, Join({kCommon,
                            {{0x40000, 8, 0}},
                            {{0x24444, 15, 1}, {0x20555, 15, 1}, {0x30555, 15, 1}},
                            kSixteen,
                            {{0x20888, 24, 1}, {0x30888, 24, 1}, {0x30888, 32, 1}}})}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return "Depth" + std::to_string(info.param.depth); });

class Formats : public ScreenFixture {};

TEST_F(Formats, DirectChannelsFollowTheCode) {
  PictureScreenPtr ps = GetPictureScreen(screen());
  for (int i = 0; i < ps->nformats; i++) {
    const PictFormatRec& f = ps->formats[i];
    if (f.type != PictTypeDirect) continue;
    SCOPED_TRACE(testing::Message() << std::hex << f.format << " depth " << std::dec << int(f.depth));
    const uint32_t a = PictCodeA(f.format), r = PictCodeR(f.format), g = PictCodeG(f.format),
                   b = PictCodeB(f.format);
    EXPECT_EQ(f.direct.alphaMask, (1 << a) - 1);
    EXPECT_EQ(f.direct.redMask, (1 << r) - 1);
    EXPECT_EQ(f.direct.greenMask, (1 << g) - 1);
    EXPECT_EQ(f.direct.blueMask, (1 << b) - 1);
    if (PictCodeType(f.format) == PICT_TYPE_ARGB) {
      EXPECT_EQ(f.direct.blue, 0);
      EXPECT_EQ(f.direct.green, int(b));
      EXPECT_EQ(f.direct.red, int(b + g));
      EXPECT_EQ(f.direct.alpha, a ? int(r + g + b) : 0);
    } else if (PictCodeType(f.format) == PICT_TYPE_ABGR) {
      EXPECT_EQ(f.direct.red, 0);
      EXPECT_EQ(f.direct.green, int(r));
      EXPECT_EQ(f.direct.blue, int(r + g));
    }
    // Every format is a resource of the server under its id.
    EXPECT_EQ(LookupIDByType(f.id, PictFormatType), &f);
  }
}

TEST_F(Formats, MatchFormatTakesTheCodeWithOrWithoutBitsPerPixel) {
  PictFormatPtr argb = PictureMatchFormat(screen(), 32, 0x28888);
  ASSERT_NE(argb, nullptr);
  EXPECT_EQ(argb->format, 0x28888u);
  EXPECT_EQ(PictureMatchFormat(screen(), 32, PICT_a8r8g8b8), argb);
  EXPECT_EQ(PictureMatchFormat(screen(), 24, 0x28888), nullptr);
  EXPECT_EQ(PictureMatchFormat(screen(), 8, PICT_a8)->format, 0x18000u);
}

TEST_F(Formats, MatchVisual) {
  const VisualRecord* root = &screen()->visuals[0];
  PictFormatPtr f = PictureMatchVisual(screen(), 24, root);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->format, 0x20888u);
  EXPECT_EQ(f->depth, 24);
  // Channels neither packed RGB nor BGR at the bottom: no format serves it.
  VisualRecord odd = *root;
  odd.redMask = 0xff0000;
  odd.greenMask = 0xff;
  odd.blueMask = 0xff00;
  EXPECT_EQ(PictureMatchVisual(screen(), 24, &odd), nullptr);
  VisualRecord direct = *root;
  direct.c_class = DirectColor;
  EXPECT_EQ(PictureMatchVisual(screen(), 24, &direct), nullptr);
}

// Default lists of made-up screens: the visuals' channel layouts decide.
TEST_F(Formats, VisualLayouts) {
  struct Case {
    const char* name;
    uint32_t red, green, blue;
    int offRed, offGreen, offBlue;
    std::vector<uint32_t> visualCodes;  // codes with bits per pixel the visual adds at depth 24
  };
  const Case cases[] = {
      {"rgb", 0xff0000, 0xff00, 0xff, 16, 8, 0, {PICT_x8r8g8b8}},
      {"bgr", 0xff, 0xff00, 0xff0000, 0, 8, 16, {PICT_x8b8g8r8}},
      {"neither", 0xff0000, 0xff, 0xff00, 16, 0, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisualRecord visual{};
    visual.vid = 77;
    visual.c_class = TrueColor;
    visual.redMask = c.red;
    visual.greenMask = c.green;
    visual.blueMask = c.blue;
    visual.offsetRed = c.offRed;
    visual.offsetGreen = c.offGreen;
    visual.offsetBlue = c.offBlue;
    VisualID vid = 77;
    DepthRecord depth{24, 1, &vid};
    ScreenRecord fake{};
    fake.numVisuals = 1;
    fake.visuals = &visual;
    fake.numDepths = 1;
    fake.allowedDepths = &depth;
    int n = 0;
    PictFormatPtr formats = PictureCreateDefaultFormats(&fake, &n);
    ASSERT_NE(formats, nullptr);
    std::vector<uint32_t> depth24;
    for (int i = 0; i < n; i++)
      if (formats[i].depth == 24) depth24.push_back(formats[i].format);
    // After the visual's own: x8r8g8b8 and x8b8g8r8 of the depth, each once.
    std::vector<uint32_t> expected = c.visualCodes;
    for (uint32_t code : {PICT_x8r8g8b8, PICT_x8b8g8r8})
      if (std::find(expected.begin(), expected.end(), code) == expected.end()) expected.push_back(code);
    EXPECT_EQ(depth24, expected);
    Xfree(formats);
  }
}

TEST_F(Formats, SubpixelOrder) {
  EXPECT_EQ(PictureGetSubpixelOrder(screen()), 0);
  EXPECT_TRUE(PictureSetSubpixelOrder(screen(), SubPixelHorizontalBGR));
  EXPECT_EQ(PictureGetSubpixelOrder(screen()), int(SubPixelHorizontalBGR));
}

TEST(CmapPolicy, Names) {
  const std::pair<const char*, int> cases[] = {
      {"default", 0}, {"mono", 1}, {"gray", 2}, {"color", 3}, {"all", 4},
      {"Color", -1},  {"grey", -1}, {"", -1},    {"all ", -1},
  };
  for (const auto& [name, policy] : cases) EXPECT_EQ(PictureParseCmapPolicy(name), policy) << name;
}

// Every allocation PictureInit makes, failing in turn: the screen is left
// without Render, its procedures as they were, and nothing behind (the
// leak checker sees the rest).
int allocationsLeft;
bool FailWhenCountedOut(long) { return allocationsLeft-- == 0; }

TEST_F(Formats, InitFailuresLeaveNoRender) {
  VisualRecord visual = screen()->visuals[0];
  VisualID vid = visual.vid;
  DepthRecord depth{24, 1, &vid};
  std::vector<DevUnion> slots(screenPrivateCount);
  bool done = false;
  int fail = 0;
  for (; !done && fail < 100; fail++) {
    SCOPED_TRACE(fail);
    ScreenRecord fake{};
    fake.numVisuals = 1;
    fake.visuals = &visual;
    fake.numDepths = 1;
    fake.allowedDepths = &depth;
    fake.devPrivates = slots.data();
    allocationsLeft = fail;
    SetAllocFailHookForTesting(FailWhenCountedOut);
    done = PictureInit(&fake, nullptr, 0);
    SetAllocFailHookForTesting(nullptr);
    if (done) {
      EXPECT_NE(GetPictureScreen(&fake), nullptr);
      EXPECT_NE(fake.CloseScreen, nullptr);
      fake.CloseScreen(0, &fake);
    } else {
      EXPECT_EQ(GetPictureScreen(&fake), nullptr);
    }
    EXPECT_EQ(fake.CloseScreen, nullptr);
    EXPECT_EQ(fake.DestroyWindow, nullptr);
    EXPECT_EQ(fake.StoreColors, nullptr);
    Xfree(fake.WindowPrivateSizes);
  }
  EXPECT_TRUE(done);
  EXPECT_GT(fail, 5);  // the formats, the table, the filters' names and lists
}

// ---- Colours and pixels of direct formats ----------------------------------------------

TEST_F(Formats, DirectColourToPixelAndBack) {
  struct Case {
    uint32_t code;
    int depth;
    xRenderColor color;
    uint32_t pixel;
    xRenderColor back;  // every channel's bits repeated to 16
  };
  const Case cases[] = {
      {PICT_a8r8g8b8, 32, {0x1234, 0x5678, 0x9abc, 0xdef0}, 0xde12569a, {0x1212, 0x5656, 0x9a9a, 0xdede}},
      {PICT_x8r8g8b8, 32, {0xffff, 0, 0x8000, 0xffff}, 0x00ff0080, {0xffff, 0, 0x8080, 0}},
      {PICT_x8b8g8r8, 32, {0xffff, 0, 0x8000, 0xffff}, 0x008000ff, {0xffff, 0, 0x8080, 0}},
      // 5 bits 10000 widen to 1000 0100 0010 0001, the top bit kept.
      {PICT_r5g6b5, 16, {0x8000, 0x8000, 0x8000, 0}, 0x8410, {0x8421, 0x8208, 0x8421, 0}},
      {PICT_a1r5g5b5, 16, {0xffff, 0, 0, 0x8000}, 0xfc00, {0xffff, 0, 0, 0xffff}},
      {PICT_a4r4g4b4, 16, {0x1000, 0x2000, 0x3000, 0xf000}, 0xf123, {0x1111, 0x2222, 0x3333, 0xffff}},
      {PICT_a8, 8, {0, 0, 0, 0x7fff}, 0x7f, {0, 0, 0, 0x7f7f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    PictFormatPtr f = PictureMatchFormat(screen(), c.depth, c.code);
    ASSERT_NE(f, nullptr);
    uint32_t pixel = 0;
    miRenderColorToPixel(f, &c.color, &pixel);
    EXPECT_EQ(pixel, c.pixel);
    xRenderColor back{};
    miRenderPixelToColor(f, c.pixel, &back);
    EXPECT_EQ(back.red, c.back.red);
    EXPECT_EQ(back.green, c.back.green);
    EXPECT_EQ(back.blue, c.back.blue);
    EXPECT_EQ(back.alpha, c.back.alpha);
  }
}

// ---- Indexed formats ------------------------------------------------------------------

class Indexed8 : public ScreenFixture {
 public:
  Indexed8() : ScreenFixture(8) {}

 protected:
  PictFormatPtr IndexedFormat() {
    PictureScreenPtr ps = GetPictureScreen(screen());
    for (int i = 0; i < ps->nformats; i++)
      if (ps->formats[i].type == PictTypeIndexed) return &ps->formats[i];
    return nullptr;
  }
  ColormapPtr DefaultColormap() {
    return static_cast<ColormapPtr>(LookupIDByType(screen()->defColormap, RT_COLORMAP));
  }
  // The format's grey values (red = green = blue) and the others.
  static std::pair<std::set<uint16_t>, int> Greys(const PictFormatRec& f) {
    std::set<uint16_t> greys;
    int colours = 0;
    for (int i = 0; i < f.index.nvalues; i++) {
      const xIndexValue& v = f.index.pValues[i];
      if (v.red == v.green && v.green == v.blue)
        greys.insert(v.red);
      else
        colours++;
    }
    return {greys, colours};
  }
  // Sets the format up again on its colormap: what a fresh start would give.
  void Redo(PictFormatPtr f) {
    miCloseIndexed(screen(), f);
    ASSERT_TRUE(miInitIndexed(screen(), f));
  }
  void TearDown() override {
    if (PictFormatPtr f = IndexedFormat()) miCloseIndexed(screen(), f);
    ScreenFixture::TearDown();
  }
};

TEST_F(Indexed8, DefaultColormapGetsCubeAndRamp) {
  ASSERT_TRUE(PictureFinishInit());
  PictFormatPtr f = IndexedFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->index.pColormap, DefaultColormap());
  ASSERT_NE(f->index.colorTable, nullptr);
  EXPECT_EQ(f->index.colorTable->color, 1);
  // 64 cube cells and 13 greys, four of them the cube's own.
  EXPECT_EQ(f->index.nvalues, 73);
  auto [greys, colours] = Greys(*f);
  EXPECT_EQ(greys.size(), 13u);
  EXPECT_EQ(colours, 60);
  // Pure colours find their cube cells.
  const xRenderColor red{0xffff, 0, 0, 0xffff};
  uint32_t pixel = 0;
  miRenderColorToPixel(f, &red, &pixel);
  EXPECT_EQ(f->index.colorTable->rgba[pixel], 0xffff0000u);
  xRenderColor back{};
  miRenderPixelToColor(f, pixel, &back);
  EXPECT_EQ(back.red, 0xffff);
  EXPECT_EQ(back.green, 0);
  EXPECT_EQ(back.alpha, 0xffff);
}

TEST_F(Indexed8, FewFreeCellsFallBackToGreyThenMono) {
  ASSERT_TRUE(PictureFinishInit());
  PictFormatPtr f = IndexedFormat();
  ColormapPtr cmap = DefaultColormap();
  ClientPtr client = NewClient();
  struct Step {
    int leaveFree;
    size_t greys;
    int colours;
  };
  // Render's own cells are given back before each step, so that the free
  // count is the one asked for.
  for (const Step& s : {Step{50, 13, 0}, Step{5, 2, 0}}) {
    SCOPED_TRACE(s.leaveFree);
    miCloseIndexed(screen(), f);
    FreePixels(cmap, 0);
    const int take = cmap->freeRed - s.leaveFree;
    ASSERT_GE(take, 0);
    std::vector<Pixel> pixels(take);
    if (take) { ASSERT_EQ(AllocColorCells(client->index, cmap, take, 0, false, pixels.data(), nullptr), Success); }
    ASSERT_EQ(cmap->freeRed, s.leaveFree);
    ASSERT_TRUE(miInitIndexed(screen(), f));
    auto [greys, colours] = Greys(*f);
    EXPECT_EQ(greys.size(), s.greys);
    EXPECT_EQ(colours, s.colours);
    if (s.greys == 2) { EXPECT_EQ(greys, (std::set<uint16_t>{0, 0xffff})); }
    FreeColors(cmap, client->index, take, pixels.data(), 0);
  }
}

TEST_F(Indexed8, OtherColormapsGetEveryCell) {
  VisualRecord* visual = &screen()->visuals[0];
  ColormapPtr cmap = nullptr;
  ASSERT_EQ(CreateColormap(FakeClientID(0), screen(), visual, &cmap, AllocNone, 0), Success);
  PictFormatRec f = *IndexedFormat();
  f.index.pColormap = cmap;
  f.index.colorTable = nullptr;
  ASSERT_TRUE(miInitIndexed(screen(), &f));
  // A 6 x 6 x 6 cube and a 46-step ramp sharing six greys: all 256 cells.
  EXPECT_EQ(f.index.nvalues, 256);
  auto [greys, colours] = Greys(f);
  EXPECT_EQ(greys.size(), 46u);
  EXPECT_EQ(colours, 210);
  miCloseIndexed(screen(), &f);
  FreeResource(cmap->mid, RT_NONE);
}

// A one-entry grey colormap under the "all" policy has a ramp of one step:
// it holds black (spreading one level over the range has no answer).
TEST_F(Indexed8, OneStepRampHoldsBlack) {
  VisualRecord visual = screen()->visuals[0];
  visual.c_class = GrayScale;
  visual.ColormapEntries = 1;
  ColormapPtr cmap = nullptr;
  ASSERT_EQ(CreateColormap(FakeClientID(0), screen(), &visual, &cmap, AllocNone, 0), Success);
  PictFormatRec f = *IndexedFormat();
  f.index.pColormap = cmap;
  f.index.colorTable = nullptr;
  ASSERT_TRUE(miInitIndexed(screen(), &f));
  ASSERT_EQ(f.index.nvalues, 1);
  EXPECT_EQ(f.index.pValues[0].red, 0);
  EXPECT_EQ(f.index.pValues[0].green, 0);
  EXPECT_EQ(f.index.pValues[0].blue, 0);
  EXPECT_EQ(f.index.colorTable->color, 0);
  miCloseIndexed(screen(), &f);
  FreeResource(cmap->mid, RT_NONE);
}

TEST_F(Indexed8, StoreColorsFollowsIntoTheTable) {
  ASSERT_TRUE(PictureFinishInit());
  PictFormatPtr f = IndexedFormat();
  ColormapPtr cmap = DefaultColormap();
  ClientPtr client = NewClient();
  Pixel pixel = 0;
  ASSERT_EQ(AllocColorCells(client->index, cmap, 1, 0, false, &pixel, nullptr), Success);
  xColorItem item{pixel, 0x1200, 0x3400, 0x5600, DoRed | DoGreen | DoBlue, 0};
  ASSERT_EQ(StoreColors(cmap, 1, &item), Success);
  EXPECT_EQ(f->index.colorTable->rgba[pixel], 0xff123456u);
  FreeColors(cmap, client->index, 1, &pixel, 0);
}

}  // namespace
}  // namespace hwtest
