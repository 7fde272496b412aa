// Colormaps on a hand-made screen with one visual of every class: where
// cells and planes are found, how colours are matched and rounded, how
// cells are shared, stored and freed, and what a client's cells become when
// they are copied or the client goes.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/colormap_screen.h"
#include "core/fake_clients.h"
#include "support/direct_colormap.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "mi/micmap.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/colormaps/colormap.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

enum : VisualID { kPseudo = 0x100, kGray, kDirect, kStaticGray, kTrue, kStaticColor };

VisualRecord testVisuals[] = {
    {kPseudo, PseudoColor, 8, 256, 8, 0, 0, 0, 0, 0, 0},
    {kGray, GrayScale, 8, 256, 8, 0, 0, 0, 0, 0, 0},
    {kDirect, DirectColor, 8, 256, 24, 0xff0000, 0x00ff00, 0x0000ff, 16, 8, 0},
    {kStaticGray, StaticGray, 8, 16, 4, 0, 0, 0, 0, 0, 0},
    {kTrue, TrueColor, 8, 256, 24, 0xff0000, 0x00ff00, 0x0000ff, 16, 8, 0},
    {kStaticColor, StaticColor, 8, 256, 8, 0xe0, 0x1c, 0x03, 5, 2, 0},
};

// What the screen was asked to show.
std::vector<xColorItem> stored;
void RecordStoreColors(ColormapPtr, int count, xColorItem* items) { stored.insert(stored.end(), items, items + count); }

bool TestScreenInit(int, ScreenPtr screen, int, char**) {
  GiveColormapVisuals(screen, testVisuals, kPseudo);
  screen->StoreColors = RecordStoreColors;
  miSetDefaultColormapProcs(screen);
  return true;
}

// The 16-bit value an 8-bit channel keeps of v.
uint16_t Rounded8(uint16_t v) { return static_cast<uint16_t>((v >> 8) * 257); }

class Colormaps : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    stored.clear();
    screen = AddColormapScreen(TestScreenInit);
    ASSERT_NE(screen, nullptr);
    defaultMap = static_cast<ColormapPtr>(LookupIDByType(screen->defColormap, RT_COLORMAP));
    ASSERT_NE(defaultMap, nullptr);
    owner = NewClient(1);
    other = NewClient(2);
    stored.clear();
  }
  void TearDown() override {
    FakeClients::TearDown();  // frees the maps while their screen exists
    FreeColormapScreens();
  }

  VisualRecord* Visual(VisualID vid) { return FindVisual(testVisuals, vid); }

  // A new colormap of the visual, owned by the client.
  ColormapPtr Make(VisualID vid, int alloc = AllocNone, ClientPtr by = nullptr) {
    if (!by) by = owner;
    ColormapPtr map = nullptr;
    const int rc = CreateColormap(by->resourceBase + nextId++, screen, Visual(vid), &map, alloc, by->index);
    EXPECT_EQ(rc, Success);
    return map;
  }

  static std::vector<Pixel> List(const ColormapRec* map, int client) {
    return std::vector<Pixel>(map->clientPixelsRed[client], map->clientPixelsRed[client] + map->numPixelsRed[client]);
  }

  static bool ClientHoldsAnyCell(const ColormapRec* map, int client) {
    if (map->numPixelsRed[client] || map->clientPixelsRed[client]) return true;
    return IsChannelClass(map->c_class) && (map->numPixelsGreen[client] || map->numPixelsBlue[client] ||
                                            map->clientPixelsGreen[client] || map->clientPixelsBlue[client]);
  }

  static int EntryResources(ClientPtr client) {
    int n = 0;
    FindClientResourcesByType(client, RT_CMAPENTRY, [](void*, XID, void* count) { ++*static_cast<int*>(count); }, &n);
    return n;
  }

  ScreenPtr screen = nullptr;
  ColormapPtr defaultMap = nullptr;
  ClientPtr owner = nullptr;
  ClientPtr other = nullptr;
  XID nextId = 1;
};

// ---- Where cells and planes are found ---------------------------------------

TEST_F(Colormaps, AllocCPFindsCellsAndPlanes) {
  struct Case {
    const char* name;
    std::function<bool(int)> taken;
    int count, planes;
    bool contig;
    bool ok;
    Pixel mask;
    std::vector<Pixel> pixels;  // the first ones listed (bases first)
  };
  auto none = [](int) { return false; };
  const Case cases[] = {
      {"pixels only, around a taken cell", [](int i) { return i == 1; }, 3, 0, false, true, 0, {0, 2, 3}},
      {"two bases, two planes at the bottom", none, 2, 2, true, true, 3, {0, 4, 1, 2, 3, 5, 6, 7}},
      {"the contiguous mask moves up past odd cells", [](int i) { return i & 1; }, 1, 2, true, true, 6,
       {0, 2, 4, 6}},
      {"a split mask where no contiguous one fits",
       [](int i) { return i != 0 && i != 1 && i != 4 && i != 5; }, 1, 2, false, true, 5, {0, 1, 4, 5}},
      {"no split mask when contiguous planes are asked for",
       [](int i) { return i != 0 && i != 1 && i != 4 && i != 5; }, 1, 2, true, false, 0, {}},
      {"every plane of the visual", none, 1, 8, true, true, 0xff, {0, 1, 2}},
      {"every plane of the visual, one cell taken", [](int i) { return i == 200; }, 1, 8, false, false, 0, {}},
      {"more planes than the visual", none, 1, 9, false, false, 0, {}},
      {"more bases than any mask leaves", none, 65, 2, false, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColormapPtr map = Make(kPseudo);
    for (int i = 0; i < 256; i++) map->red[i].refcnt = c.taken(i) ? 1 : 0;
    std::vector<Pixel> pixels(static_cast<size_t>(c.count) << c.planes);
    Pixel mask = 0;
    ASSERT_EQ(AllocCP(map, map->red, c.count, c.planes, c.contig, pixels.data(), &mask), c.ok);
    if (!c.ok) {
      for (int i = 0; i < 256; i++) EXPECT_EQ(map->red[i].refcnt, c.taken(i) ? 1 : 0) << "cell " << i;
      continue;
    }
    EXPECT_EQ(mask, c.mask);
    for (size_t i = 0; i < c.pixels.size(); i++) EXPECT_EQ(pixels[i], c.pixels[i]) << "pixel " << i;
    for (Pixel p : pixels) EXPECT_EQ(map->red[p].refcnt, AllocPrivate) << "cell " << p;
  }
}

// ---- Matching and rounding ---------------------------------------------------------

TEST_F(Colormaps, FindBestPixelTakesTheFirstOfTheNearest) {
  struct Case {
    const char* name;
    std::vector<LOCO> cells;
    xrgb target;
    int channel;
    Pixel want;
  };
  const Case cases[] = {
      {"equal distances: the first", {{100, 0, 0}, {0, 0, 0}}, {50, 0, 0, 0}, PSEUDOMAP, 0},
      {"equal distances, other order", {{0, 0, 0}, {100, 0, 0}}, {50, 0, 0, 0}, PSEUDOMAP, 0},
      {"a later, strictly nearer cell", {{0, 0, 0}, {40, 0, 0}}, {50, 0, 0, 0}, PSEUDOMAP, 1},
      // 3 x 65535^2 wraps in 32 bits to more than 2 x 65535^2 does.
      {"distances past 32 bits", {{0, 0, 0}, {0, 0, 65535}}, {65535, 65535, 65535, 0}, PSEUDOMAP, 1},
      {"a channel compares its own component", {{10, 999, 999}, {20, 0, 0}}, {12, 0, 0, 0}, REDMAP, 0},
      {"all three for the whole pixel", {{10, 999, 999}, {20, 0, 0}}, {12, 0, 0, 0}, PSEUDOMAP, 1},
      {"blue alone", {{0, 0, 500}, {9, 9, 90}}, {0, 0, 100, 0}, BLUEMAP, 1},
      {"no cells", {}, {1, 2, 3, 0}, PSEUDOMAP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EntryRec> entries(c.cells.size());
    for (size_t i = 0; i < c.cells.size(); i++) entries[i].co.local = c.cells[i];
    EXPECT_EQ(FindBestPixel(entries.data(), static_cast<int>(entries.size()), &c.target, c.channel), c.want);
  }
}

TEST_F(Colormaps, FindBestPixelReadsSharedColours) {
  SHAREDCOLOR r{60000, 1}, g{60000, 1}, b{60000, 1};
  EntryRec entries[2] = {};
  entries[0].co.local = {30000, 30000, 30000};
  entries[1].fShared = true;
  entries[1].co.shco = {&r, &g, &b};
  const xrgb white{65535, 65535, 65535, 0};
  EXPECT_EQ(FindBestPixel(entries, 2, &white, PSEUDOMAP), 1u);
}

TEST(ColourArithmetic, ResolveColorRoundsToTheVisual) {
  struct Case {
    const char* name;
    int c_class, bits;
    uint16_t in[3], out[3];
  };
  const Case cases[] = {
      {"TrueColor, 8 bits", TrueColor, 8, {0x1234, 0xffff, 0x0000}, {0x1212, 0xffff, 0x0000}},
      {"PseudoColor, 8 bits", PseudoColor, 8, {0x00ff, 0x0100, 0x8080}, {0x0000, 0x0101, 0x8080}},
      {"GrayScale: red alone", GrayScale, 8, {65535, 0, 0}, {19532, 19532, 19532}},
      {"StaticGray: green alone", StaticGray, 8, {0, 65535, 0}, {38807, 38807, 38807}},
      {"16 bits keep everything", TrueColor, 16, {0x1234, 0x0001, 0xfffe}, {0x1234, 0x0001, 0xfffe}},
      {"1 bit", DirectColor, 1, {0x7fff, 0x8000, 0xffff}, {0, 65535, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisualRecord v{};
    v.c_class = static_cast<int16_t>(c.c_class);
    v.bitsPerRGBValue = static_cast<int16_t>(c.bits);
    uint16_t r = c.in[0], g = c.in[1], b = c.in[2];
    miResolveColor(&r, &g, &b, &v);
    EXPECT_EQ(r, c.out[0]);
    EXPECT_EQ(g, c.out[1]);
    EXPECT_EQ(b, c.out[2]);
  }
}

TEST(ColourArithmetic, ColormapEntriesPerClassAndDepth) {
  struct Case {
    int c_class, depth;
    uint64_t entries;
  };
  const Case cases[] = {
      {TrueColor, 24, 256},   {TrueColor, 32, 2048},    {DirectColor, 15, 32},   {TrueColor, 1, 2},
      {PseudoColor, 1, 2},    {PseudoColor, 8, 256},    {GrayScale, 16, 65536},  {PseudoColor, 17, 0},
      {StaticGray, 32, 0},    {StaticColor, 24, 0},     {TrueColor, 0, 0},       {PseudoColor, 33, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(miColormapEntries(c.c_class, c.depth), c.entries) << "class " << c.c_class << " depth " << c.depth;
  // Every depth of every class: a power of two or refused, and a channel
  // class has room for the widest channel of its depth.
  for (int c_class = StaticGray; c_class <= DirectColor; c_class++) {
    for (int depth = 1; depth <= 32; depth++) {
      const uint64_t n = miColormapEntries(c_class, depth);
      EXPECT_TRUE(n == 0 || (n & (n - 1)) == 0) << c_class << "/" << depth;
      if (IsChannelClass(c_class)) {
        EXPECT_GE(n * n * n, uint64_t{1} << depth) << c_class << "/" << depth;
      }
    }
  }
}

TEST_F(Colormaps, StaticMapsAreFilledFromTheirVisual) {
  ColormapPtr colour = Make(kStaticColor);  // 3 bits red, 3 green, 2 blue
  struct Cell {
    Pixel pixel;
    uint16_t red, green, blue;
  };
  for (const Cell& c : {Cell{0x00, 0, 0, 0}, Cell{0xff, 0xffff, 0xffff, 0xffff}, Cell{0xe0, 0xffff, 0, 0},
                        Cell{0x1c, 0, 0xffff, 0}, Cell{0x03, 0, 0, 0xffff}, Cell{0x01, 0, 0, 0x5555}}) {
    const LOCO& got = colour->red[c.pixel].co.local;
    EXPECT_EQ(got.red, c.red) << c.pixel;
    EXPECT_EQ(got.green, c.green) << c.pixel;
    EXPECT_EQ(got.blue, c.blue) << c.pixel;
  }
  ColormapPtr gray = Make(kStaticGray);  // 16 greys
  EXPECT_EQ(gray->red[0].co.local.green, 0);
  EXPECT_EQ(gray->red[5].co.local.green, 0x5555);
  EXPECT_EQ(gray->red[15].co.local.green, 0xffff);
  ColormapPtr trueColor = Make(kTrue);
  EXPECT_EQ(trueColor->green[0x80].co.local.green, 0x8080);
  EXPECT_EQ(trueColor->blue[0xff].co.local.blue, 0xffff);
}

TEST(ColourArithmetic, DirectColorStoresReachEveryPixelOfTheirChannelValue) {
  hwtest::TwoBitDirectColormap direct;
  ColormapRec& map = direct.map;
  const EntryRec* red = direct.red;
  const EntryRec* green = direct.green;
  const EntryRec* blue = direct.blue;
  const xColorItem in[] = {{0x10, 0, 0, 0, DoRed, 0}, {0x04, 0, 0, 0, DoGreen, 0}};
  std::vector<xColorItem> out(64);
  const int n = miExpandDirectColors(&map, 2, in, out.data());
  ASSERT_EQ(n, 16 + 16 - 4);  // the pixels with red 1 or green 1, once each
  int both = 0;
  for (int i = 0; i < n; i++) {
    const xColorItem& item = out[static_cast<size_t>(i)];
    const bool r = (item.pixel & 0x30) == 0x10, g = (item.pixel & 0x0c) == 0x04;
    EXPECT_TRUE(r || g) << item.pixel;
    EXPECT_EQ(item.flags, (r ? DoRed : 0) | (g ? DoGreen : 0)) << item.pixel;
    EXPECT_EQ(item.red, red[(item.pixel >> 4) & 3].co.local.red);
    EXPECT_EQ(item.green, green[(item.pixel >> 2) & 3].co.local.green);
    EXPECT_EQ(item.blue, blue[item.pixel & 3].co.local.blue);
    both += r && g;
  }
  EXPECT_EQ(both, 4);
}

std::vector<std::string> cursorCalls;
bool RecordRealize(ScreenPtr, CursorPtr) {
  cursorCalls.push_back(Must_have_memory ? "realize (must succeed)" : "realize");
  return true;
}
bool RecordUnrealize(ScreenPtr, CursorPtr) {
  cursorCalls.push_back("unrealize");
  return true;
}
bool RecordDisplay(ScreenPtr, CursorPtr) {
  cursorCalls.push_back("display");
  return true;
}

TEST(ColourArithmetic, RecoloringACursorRealizesItAgain) {
  ScreenRecord screen{};
  screen.RealizeCursor = RecordRealize;
  screen.UnrealizeCursor = RecordUnrealize;
  screen.DisplayCursor = RecordDisplay;
  miRecolorCursor(&screen, nullptr, false);
  EXPECT_EQ(cursorCalls, (std::vector<std::string>{"unrealize", "realize (must succeed)"}));
  EXPECT_FALSE(Must_have_memory);
  cursorCalls.clear();
  miRecolorCursor(&screen, nullptr, true);
  EXPECT_EQ(cursorCalls, (std::vector<std::string>{"unrealize", "realize (must succeed)", "display"}));
}

// ---- Read-only colours ---------------------------------------------------------------

TEST_F(Colormaps, TheSameColourTwiceSharesOneCell) {
  ColormapPtr map = Make(kPseudo);
  Pixel first = 0, second = 0;
  uint16_t r = 0x4000, g = 0x8000, b = 0xc000;
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &first, owner->index), Success);
  r = 0x4000, g = 0x8000, b = 0xc000;
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &second, owner->index), Success);
  EXPECT_EQ(first, second);
  EXPECT_EQ(map->red[first].refcnt, 2);
  EXPECT_EQ(map->freeRed, 255);
  EXPECT_EQ(List(map, owner->index), (std::vector<Pixel>{first, first}));
  // The screen was shown the new cell once.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].pixel, first);

  ASSERT_EQ(FreeColors(map, owner->index, 1, &first, 0), Success);
  EXPECT_EQ(map->red[first].refcnt, 1);
  EXPECT_EQ(map->freeRed, 255);
}

TEST_F(Colormaps, ManyReferencesToOneCellStayReadOnly) {
  // Past 32767 references a 16-bit count would turn negative: the cell
  // would look writable, then free.
  ColormapPtr map = Make(kPseudo);
  Pixel pixel = 0;
  for (int i = 0; i < 40000; i++) {
    uint16_t r = 0x1000, g = 0x2000, b = 0x3000;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &pixel, owner->index), Success);
  }
  EXPECT_EQ(map->red[pixel].refcnt, 40000);
  xColorItem item{pixel, 0, 0, 0, DoRed, 0};
  EXPECT_EQ(StoreColors(map, 1, &item), BadAccess);
  EXPECT_EQ(map->freeRed, 255);
}

TEST_F(Colormaps, StaticGrayGivesTheNearestGreyAndNeverRunsOut) {
  ColormapPtr map = Make(kStaticGray);
  uint16_t r = 30000, g = 30000, b = 30000;
  Pixel pixel = 0;
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &pixel, owner->index), Success);
  EXPECT_EQ(pixel, 7u);  // grey 30583; 6 is 26214
  EXPECT_EQ(r, map->red[7].co.local.red);
  // Two cells of the same grey: the lower one.
  map->red[3].co.local = map->red[2].co.local;
  for (int i = 0; i < 300; i++) {
    r = g = b = map->red[2].co.local.red;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &pixel, owner->index), Success);
    ASSERT_EQ(pixel, 2u);
  }
}

TEST_F(Colormaps, TrueColorBuildsThePixelFromItsChannels) {
  ColormapPtr map = Make(kTrue);
  uint16_t r = 0x1234, g = 0x5678, b = 0x9abc;
  Pixel pixel = 0;
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &pixel, owner->index), Success);
  EXPECT_EQ(pixel, 0x12569au);
  EXPECT_EQ(r, 0x1212);
  EXPECT_EQ(g, 0x5656);
  EXPECT_EQ(b, 0x9a9a);
}

TEST_F(Colormaps, APrivateMapOfTheRootVisualPrefersTheDefaultMapsPixel) {
  uint16_t r = 65535, g = 0, b = 0;
  Pixel inDefault = 0;
  ASSERT_EQ(AllocColor(defaultMap, &r, &g, &b, &inDefault, other->index), Success);
  ASSERT_EQ(inDefault, 2u);  // black is 0, white 1

  ColormapPtr pseudo = Make(kPseudo);
  ColormapPtr gray = Make(kGray);
  Pixel inPseudo = 0, inGray = 0;
  r = 65535, g = 0, b = 0;
  ASSERT_EQ(AllocColor(pseudo, &r, &g, &b, &inPseudo, owner->index), Success);
  EXPECT_EQ(inPseudo, inDefault);
  r = 65535, g = 0, b = 0;
  ASSERT_EQ(AllocColor(gray, &r, &g, &b, &inGray, owner->index), Success);
  EXPECT_EQ(inGray, 0u);  // not the root visual: the first free cell
}

TEST_F(Colormaps, AClientMayNotTakeEveryCellOfAStaticMap) {
  ColormapPtr map = nullptr;
  EXPECT_EQ(CreateColormap(owner->resourceBase + 50, screen, Visual(kStaticColor), &map, AllocAll, owner->index),
            BadMatch);
  EXPECT_EQ(LookupIDByType(owner->resourceBase + 50, RT_COLORMAP), nullptr);
  EXPECT_EQ(CreateColormap(FakeClientID(0), screen, Visual(kStaticColor), &map, AllocAll, 0), Success);
}

TEST_F(Colormaps, AClientsCellsInAnotherClientsMapGoWithIt) {
  ColormapPtr map = Make(kPseudo);
  Pixel a = 0, b2 = 0, cells[2] = {};
  uint16_t r = 1000, g = 2000, b = 3000;
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &a, other->index), Success);
  EXPECT_EQ(EntryResources(other), 1);
  r = 9000, g = 0, b = 0;
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &b2, other->index), Success);
  ASSERT_EQ(AllocColorCells(other->index, map, 2, 0, false, cells, nullptr), Success);
  EXPECT_EQ(EntryResources(other), 1);
  // The owner's own cells need none.
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &b2, owner->index), Success);
  EXPECT_EQ(EntryResources(owner), 0);

  FreeClientResources(other);
  EXPECT_EQ(map->numPixelsRed[other->index], 0);
  EXPECT_EQ(map->red[a].refcnt, 0);
  EXPECT_EQ(map->red[cells[0]].refcnt, 0);
  EXPECT_EQ(map->red[b2].refcnt, 1);  // the owner's reference stays
  EXPECT_EQ(map->freeRed, 255);
}

// ---- Writable cells -------------------------------------------------------------------

TEST_F(Colormaps, TwoColoursWithTwoPlanesStartAtTheBottom) {
  ColormapPtr map = Make(kPseudo);
  Pixel pixels[2] = {}, masks[2] = {};
  ASSERT_EQ(AllocColorCells(owner->index, map, 2, 2, true, pixels, masks), Success);
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_EQ(pixels[1], 4u);
  EXPECT_EQ(masks[0], 1u);
  EXPECT_EQ(masks[1], 2u);
  EXPECT_EQ(map->freeRed, 256 - 8);
  EXPECT_EQ(map->numPixelsRed[owner->index], 8);
}

TEST_F(Colormaps, DirectColorPlaneMasksTakeABitOfEachChannel) {
  ColormapPtr map = Make(kDirect);
  Pixel pixel = 0, masks[2] = {};
  ASSERT_EQ(AllocColorCells(owner->index, map, 1, 2, true, &pixel, masks), Success);
  EXPECT_EQ(pixel, 0u);
  EXPECT_EQ(masks[0], 0x010101u);
  EXPECT_EQ(masks[1], 0x020202u);
  EXPECT_EQ(map->freeRed, 252);
  EXPECT_EQ(map->freeGreen, 252);
  EXPECT_EQ(map->freeBlue, 252);
  // Freeing the pixel with both masks gives every cell back.
  ASSERT_EQ(FreeColors(map, owner->index, 1, &pixel, masks[0] | masks[1]), Success);
  EXPECT_EQ(map->freeRed, 256);
  EXPECT_EQ(map->freeGreen, 256);
  EXPECT_EQ(map->freeBlue, 256);
}

TEST_F(Colormaps, FreeColorsFreesWhatItCanThenReportsTheLastError) {
  ColormapPtr map = Make(kPseudo);
  Pixel cells[4] = {};
  ASSERT_EQ(AllocColorCells(owner->index, map, 4, 0, false, cells, nullptr), Success);
  ASSERT_EQ(List(map, owner->index), (std::vector<Pixel>{0, 1, 2, 3}));

  const Pixel notHeld[] = {1, 7, 2};
  EXPECT_EQ(FreeColors(map, owner->index, 3, notHeld, 0), BadAccess);
  EXPECT_EQ(clientErrorValue, 7u);
  EXPECT_EQ(map->red[1].refcnt, 0);
  EXPECT_EQ(map->red[2].refcnt, 0);
  EXPECT_EQ(map->freeRed, 254);
  EXPECT_EQ(List(map, owner->index), (std::vector<Pixel>{0, 3}));

  const Pixel outside[] = {0, 300};
  EXPECT_EQ(FreeColors(map, owner->index, 2, outside, 0), BadValue);
  EXPECT_EQ(clientErrorValue, 300u);
  EXPECT_EQ(map->red[0].refcnt, 0);

  // A plane mask beyond the visual's planes: the valid part is used, then
  // BadValue with the first pixel and the whole mask.
  const Pixel last[] = {3};
  EXPECT_EQ(FreeColors(map, owner->index, 1, last, 0x100), BadValue);
  EXPECT_EQ(clientErrorValue, 0x103u);
  EXPECT_EQ(map->red[3].refcnt, 0);
  EXPECT_EQ(map->freeRed, 256);
  EXPECT_EQ(map->numPixelsRed[owner->index], 0);
  EXPECT_EQ(map->clientPixelsRed[owner->index], nullptr);

  ColormapPtr all = Make(kPseudo, AllocAll);
  EXPECT_EQ(FreeColors(all, owner->index, 1, last, 0), BadAccess);
  EXPECT_EQ(all->red[3].refcnt, AllocPrivate);
}

TEST_F(Colormaps, FreeColorsTakesOneReferencePerPixelNamed) {
  // A short list and one long enough to be counted per index.
  for (int extra : {0, 40}) {
    SCOPED_TRACE(std::to_string(extra) + " more cells held");
    ColormapPtr map = Make(kPseudo);
    Pixel shared = 0;
    for (int i = 0; i < 3; i++) {
      uint16_t r = 0x1000, g = 0x1000, b = 0x1000;
      ASSERT_EQ(AllocColor(map, &r, &g, &b, &shared, owner->index), Success);
    }
    std::vector<Pixel> cells(static_cast<size_t>(extra) + 1);
    ASSERT_EQ(AllocColorCells(owner->index, map, extra + 1, 0, false, cells.data(), nullptr), Success);
    const int freeBefore = map->freeRed;
    const Pixel named[] = {shared, cells.back(), 300, shared, 250};
    EXPECT_EQ(FreeColors(map, owner->index, 5, named, 0), BadAccess);
    EXPECT_EQ(clientErrorValue, 250u);
    EXPECT_EQ(map->red[shared].refcnt, 1);
    EXPECT_EQ(map->red[cells.back()].refcnt, 0);
    EXPECT_EQ(map->freeRed, freeBefore + 1);
    std::vector<Pixel> left = {shared};
    left.insert(left.end(), cells.begin(), cells.end() - 1);
    EXPECT_EQ(List(map, owner->index), left);
  }
}

TEST_F(Colormaps, FreeColorsWithAPlaneMaskFreesEveryCombination) {
  ColormapPtr map = Make(kPseudo);
  Pixel base = 0, masks[2] = {};
  ASSERT_EQ(AllocColorCells(owner->index, map, 1, 2, false, &base, masks), Success);
  const Pixel both = masks[0] | masks[1];
  for (Pixel sub : {Pixel{0}, masks[0], masks[1], both}) EXPECT_EQ(map->red[base | sub].refcnt, AllocPrivate);
  ASSERT_EQ(FreeColors(map, owner->index, 1, &base, both), Success);
  for (Pixel sub : {Pixel{0}, masks[0], masks[1], both}) EXPECT_EQ(map->red[base | sub].refcnt, 0);
  EXPECT_EQ(map->freeRed, 256);
}

TEST_F(Colormaps, StoringIntoAReadOnlyCellIsRefusedAndTheRestStored) {
  ColormapPtr map = Make(kPseudo);
  uint16_t r = 5, g = 5, b = 5;
  Pixel readOnly = 0, writable = 0;
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &readOnly, owner->index), Success);
  ASSERT_EQ(AllocColorCells(owner->index, map, 1, 0, false, &writable, nullptr), Success);
  stored.clear();
  xColorItem items[] = {{readOnly, 1, 2, 3, DoRed | DoGreen | DoBlue, 0},
                        {writable, 1000, 2000, 3000, DoRed | DoBlue, 0},
                        {999, 0, 0, 0, DoRed, 0}};
  EXPECT_EQ(StoreColors(map, 3, items), BadValue);  // the last error
  EXPECT_EQ(clientErrorValue, 999u);
  const LOCO& cell = map->red[writable].co.local;
  EXPECT_EQ(cell.red, Rounded8(1000));
  EXPECT_EQ(cell.green, 0);  // not asked for
  EXPECT_EQ(cell.blue, Rounded8(3000));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].pixel, writable);
  EXPECT_EQ(map->red[readOnly].co.local.red, Rounded8(5));

  // The list was compacted to what was accepted.
  EXPECT_EQ(items[0].pixel, writable);
  EXPECT_EQ(items[0].green, 0);  // read back

  xColorItem again{readOnly, 1, 2, 3, DoRed, 0};
  EXPECT_EQ(StoreColors(map, 1, &again), BadAccess);
  EXPECT_EQ(clientErrorValue, readOnly);
}

TEST_F(Colormaps, PlanesShareTheComponentsTheyDoNotChange) {
  ColormapPtr map = Make(kPseudo);
  Pixel base = 0, rm = 0, gm = 0, bm = 0;
  ASSERT_EQ(AllocColorPlanes(owner->index, map, 1, 1, 0, 0, false, &base, &rm, &gm, &bm), Success);
  ASSERT_EQ(rm, 1u);
  EXPECT_EQ(gm, 0u);
  EXPECT_EQ(bm, 0u);
  xColorItem first{base, 0x1100, 0x2200, 0x3300, DoRed | DoGreen | DoBlue, 0};
  xColorItem second{base | rm, 0x4400, 0, 0, DoRed, 0};
  stored.clear();
  ASSERT_EQ(StoreColors(map, 1, &first), Success);
  // Green and blue are shared: the other cell was shown them at once.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].pixel, base | rm);
  EXPECT_EQ(stored[0].flags, DoGreen | DoBlue);
  EXPECT_EQ(stored[0].green, 0x2222);
  ASSERT_EQ(StoreColors(map, 1, &second), Success);

  Pixel both[] = {base, base | rm};
  xrgb colours[2] = {};
  ASSERT_EQ(QueryColors(map, 2, both, colours), Success);
  EXPECT_EQ(colours[0].red, 0x1111);
  EXPECT_EQ(colours[1].red, 0x4444);
  EXPECT_EQ(colours[1].green, 0x2222);
  EXPECT_EQ(colours[1].blue, 0x3333);

  // Freeing one cell leaves the other's shared components in place.
  const Pixel one = base | rm;
  ASSERT_EQ(FreeColors(map, owner->index, 1, &one, 0), Success);
  EXPECT_FALSE(map->red[one].fShared);
  ASSERT_EQ(QueryColors(map, 1, &base, colours), Success);
  EXPECT_EQ(colours[0].red, 0x1111);
  EXPECT_EQ(colours[0].green, 0x2222);
  EXPECT_EQ(colours[0].blue, 0x3333);
}

TEST_F(Colormaps, QueryColorsReportsTheLastBadPixel) {
  ColormapPtr pseudo = Make(kPseudo);
  ColormapPtr trueColor = Make(kTrue);
  Pixel pixels[] = {0, 256, 1, 0x1000000};
  xrgb out[4] = {};
  EXPECT_EQ(QueryColors(pseudo, 3, pixels, out), BadValue);
  EXPECT_EQ(clientErrorValue, 256u);
  EXPECT_EQ(QueryColors(trueColor, 4, pixels, out), BadValue);
  EXPECT_EQ(clientErrorValue, 0x1000000u);
  EXPECT_EQ(QueryColors(trueColor, 3, pixels, out), Success);
  EXPECT_EQ(out[2].blue, trueColor->blue[1].co.local.blue);
}

TEST_F(Colormaps, TheServersColoursAreTemporaryAndFallBackToTheNearest) {
  ColormapPtr map = Make(kPseudo);
  xColorItem item{0, 0x8000, 0x8000, 0x8000, 0, 0};
  FakeAllocColor(map, &item);
  EXPECT_EQ(map->red[item.pixel].refcnt, AllocTemporary);
  EXPECT_EQ(map->freeRed, 256);  // the server's cells are not counted
  FakeFreeColor(map, item.pixel);
  EXPECT_EQ(map->red[item.pixel].refcnt, 0);

  ColormapPtr full = Make(kPseudo, AllocAll);
  full->red[42].co.local = {0x8080, 0x8080, 0x8080};
  xColorItem grey{0, 0x8000, 0x8000, 0x8000, 0, 0};
  FakeAllocColor(full, &grey);
  EXPECT_EQ(grey.pixel, 42u);
  EXPECT_EQ(full->red[42].refcnt, AllocPrivate);
}

// ---- Running out of memory -------------------------------------------------------------

int failAt, allocations;
bool FailNth(long) { return ++allocations == failAt; }

TEST_F(Colormaps, AnAllocationFailureLeavesTheMapAsItWas) {
  struct Op {
    const char* name;
    VisualID visual;
    std::function<int(ColormapPtr)> run;
  };
  const Op ops[] = {
      {"AllocColor", kPseudo,
       [&](ColormapPtr m) {
         uint16_t r = 1, g = 2, b = 3;
         Pixel p = 0;
         return AllocColor(m, &r, &g, &b, &p, other->index);
       }},
      {"AllocColor on DirectColor", kDirect,
       [&](ColormapPtr m) {
         uint16_t r = 1, g = 2, b = 3;
         Pixel p = 0;
         return AllocColor(m, &r, &g, &b, &p, other->index);
       }},
      {"AllocColor on TrueColor", kTrue,
       [&](ColormapPtr m) {
         uint16_t r = 1, g = 2, b = 3;
         Pixel p = 0;
         return AllocColor(m, &r, &g, &b, &p, other->index);
       }},
      {"AllocColorCells", kPseudo,
       [&](ColormapPtr m) {
         Pixel pixels[2], masks[1];
         return AllocColorCells(other->index, m, 2, 1, false, pixels, masks);
       }},
      {"AllocColorCells on DirectColor", kDirect,
       [&](ColormapPtr m) {
         Pixel pixels[2], masks[1];
         return AllocColorCells(other->index, m, 2, 1, false, pixels, masks);
       }},
      {"AllocColorPlanes", kPseudo,
       [&](ColormapPtr m) {
         Pixel pixels[2], r, g, b;
         return AllocColorPlanes(other->index, m, 2, 1, 1, 0, false, pixels, &r, &g, &b);
       }},
  };
  for (const Op& op : ops) {
    for (failAt = 1;; failAt++) {
      SCOPED_TRACE(std::string(op.name) + ", allocation " + std::to_string(failAt) + " fails");
      ColormapPtr map = Make(op.visual);
      const int entries = EntryResources(other);  // those of maps freed before stay until the client goes
      allocations = 0;
      SetAllocFailHookForTesting(FailNth);
      const int rc = op.run(map);
      SetAllocFailHookForTesting(nullptr);
      if (allocations < failAt) {
        EXPECT_EQ(rc, Success);
        break;
      }
      EXPECT_EQ(rc, BadAlloc);
      if (op.visual != kTrue) {
        EXPECT_EQ(map->freeRed, 256);
      }
      if (op.visual == kDirect) {
        EXPECT_EQ(map->freeGreen, 256);
        EXPECT_EQ(map->freeBlue, 256);
      }
      for (int i = 0; i < 256 && op.visual != kTrue; i++) {
        ASSERT_EQ(map->red[i].refcnt, 0) << "cell " << i;
        ASSERT_FALSE(map->red[i].fShared) << "cell " << i;
      }
      EXPECT_FALSE(ClientHoldsAnyCell(map, other->index));
      EXPECT_EQ(EntryResources(other), entries);
      FreeResource(map->mid, RT_NONE);
    }
  }
}

// ---- Copying, installing ---------------------------------------------------------------

TEST_F(Colormaps, CopyColormapAndFreeMovesTheClientsCells) {
  ColormapPtr map = Make(kPseudo);
  Pixel cells[2] = {}, shared = 0;
  ASSERT_EQ(AllocColorCells(other->index, map, 2, 0, false, cells, nullptr), Success);
  xColorItem item{cells[1], 0x1200, 0x3400, 0x5600, DoRed | DoGreen | DoBlue, 0};
  ASSERT_EQ(StoreColors(map, 1, &item), Success);
  uint16_t r = 0xff00, g = 0, b = 0;
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &shared, other->index), Success);
  ASSERT_EQ(AllocColor(map, &r, &g, &b, &shared, owner->index), Success);

  const XID copyId = other->resourceBase + 70;
  ASSERT_EQ(CopyColormapAndFree(copyId, map, other->index), Success);
  auto* copy = static_cast<ColormapPtr>(LookupIDByType(copyId, RT_COLORMAP));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(List(copy, other->index), (std::vector<Pixel>{cells[0], cells[1], shared}));
  EXPECT_EQ(copy->red[cells[1]].refcnt, AllocPrivate);
  EXPECT_EQ(copy->red[cells[1]].co.local.green, 0x3434);
  EXPECT_EQ(copy->red[shared].refcnt, 1);
  EXPECT_EQ(copy->freeRed, 253);
  // The source keeps only the owner's reference.
  EXPECT_EQ(map->numPixelsRed[other->index], 0);
  EXPECT_EQ(map->red[cells[0]].refcnt, 0);
  EXPECT_EQ(map->red[shared].refcnt, 1);
  EXPECT_EQ(map->freeRed, 255);
}

TEST_F(Colormaps, CopyingAMapTheClientTookWholeMovesItWhole) {
  ColormapPtr all = Make(kPseudo, AllocAll);
  all->red[9].co.local = {1, 2, 3};
  const XID copyId = owner->resourceBase + 71;
  ASSERT_EQ(CopyColormapAndFree(copyId, all, owner->index), Success);
  auto* copy = static_cast<ColormapPtr>(LookupIDByType(copyId, RT_COLORMAP));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->flags & AllAllocated);
  EXPECT_EQ(copy->red[9].co.local.blue, 3);
  EXPECT_FALSE(all->flags & AllAllocated);
  EXPECT_EQ(all->freeRed, 256);
  EXPECT_EQ(all->red[9].refcnt, 0);
}

TEST_F(Colormaps, OneMapIsInstalledAndTheDefaultComesBack) {
  Colormap ids[1] = {};
  ASSERT_EQ(miListInstalledColormaps(screen, ids), 1);
  EXPECT_EQ(ids[0], screen->defColormap);
  ColormapPtr map = Make(kPseudo);
  screen->InstallColormap(map);
  ASSERT_EQ(miListInstalledColormaps(screen, ids), 1);
  EXPECT_EQ(ids[0], map->mid);
  screen->UninstallColormap(defaultMap);  // not the installed one: nothing
  EXPECT_EQ(miInstalledMaps[0], map);
  screen->UninstallColormap(map);
  EXPECT_EQ(miInstalledMaps[0], defaultMap);
  screen->UninstallColormap(defaultMap);  // the default stays
  EXPECT_EQ(miInstalledMaps[0], defaultMap);

  // Freeing an installed map puts the default back first.
  screen->InstallColormap(map);
  FreeResource(map->mid, RT_NONE);
  EXPECT_EQ(miInstalledMaps[0], defaultMap);
}

TEST_F(Colormaps, TheDefaultMapHoldsWhiteAndBlack) {
  xrgb colours[2] = {};
  Pixel pixels[] = {screen->whitePixel, screen->blackPixel};
  ASSERT_EQ(QueryColors(defaultMap, 2, pixels, colours), Success);
  EXPECT_EQ(colours[0].red, 65535);
  EXPECT_EQ(colours[0].blue, 65535);
  EXPECT_EQ(colours[1].green, 0);
  EXPECT_EQ(defaultMap->red[screen->whitePixel].refcnt, 1);
  EXPECT_TRUE(defaultMap->flags & IsDefault);
}

}  // namespace
