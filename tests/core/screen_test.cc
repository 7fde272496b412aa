// Screens: the pad rules per depth, adding screens, and the connection
// set-up block built from them (in both byte orders).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dix/client.h"
#include "os/os.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "windows/tree/window.h"

namespace {

// ---- Pad rules ----------------------------------------------------------------

struct PadCase {
  int depth, bitsPerPixel, scanlinePad;
  uint64_t width, bytes;
};

constexpr PadCase kPadCases[] = {
    {24, 32, 32, 3, 12}, {24, 32, 32, 1, 4},  {24, 24, 32, 1, 4},  {24, 24, 32, 2, 8},  {24, 24, 32, 3, 12},
    {24, 24, 32, 4, 12}, {24, 24, 32, 5, 16}, {1, 1, 32, 1, 4},    {1, 1, 32, 32, 4},   {1, 1, 32, 33, 8},
    {8, 8, 32, 5, 8},    {8, 8, 8, 5, 5},     {16, 16, 16, 3, 6},  {16, 16, 32, 3, 8},  {4, 4, 8, 3, 2},
    {4, 4, 16, 5, 4},    {32, 32, 64, 3, 16}, {8, 8, 32, 0, 0},
};

TEST(PaddingInfo, ScanlineBytesPerFormat) {
  for (const PadCase& c : kPadCases) {
    SCOPED_TRACE(testing::Message() << c.depth << "/" << c.bitsPerPixel << "/" << c.scanlinePad << " w=" << c.width);
    ASSERT_TRUE(SetPaddingInfo(c.depth, c.bitsPerPixel, c.scanlinePad));
    EXPECT_EQ(PixmapBytePad(c.width, c.depth), c.bytes);
    EXPECT_EQ(PixmapWidthPaddingInfo[c.depth].bitsPerPixel, c.bitsPerPixel);
  }
}

TEST(PaddingInfo, FieldsOfTheTwentyFourBitFormats) {
  ASSERT_TRUE(SetPaddingInfo(24, 32, 32));
  PaddingInfo p = PixmapWidthPaddingInfo[24];
  EXPECT_EQ(p.padRoundUp, 0);
  EXPECT_EQ(p.padPixelsLog2, 0);
  EXPECT_EQ(p.padBytesLog2, 2);
  EXPECT_EQ(p.notPower2, 0);
  ASSERT_TRUE(SetPaddingInfo(24, 24, 32));
  p = PixmapWidthPaddingInfo[24];
  EXPECT_EQ(p.notPower2, 1);
  EXPECT_EQ(p.bytesPerPixel, 3);
}

TEST(PaddingInfo, UndefinedCombinationsAreRefusedAndChangeNothing) {
  ASSERT_TRUE(SetPaddingInfo(16, 16, 32));
  const PaddingInfo before = PixmapWidthPaddingInfo[16];
  const int refused[][3] = {{16, 16, 8}, {16, 12, 32}, {16, 16, 24}, {16, 24, 16}, {16, 32, 16}, {33, 32, 32}};
  for (const auto& r : refused) {
    EXPECT_FALSE(SetPaddingInfo(r[0], r[1], r[2])) << r[0] << "/" << r[1] << "/" << r[2];
  }
  EXPECT_EQ(std::memcmp(&before, &PixmapWidthPaddingInfo[16], sizeof(before)), 0);
}

TEST(PaddingInfo, BitmapRows) {
  EXPECT_EQ(BitmapBytePad(0), 0u);
  EXPECT_EQ(BitmapBytePad(1), 4u);
  EXPECT_EQ(BitmapBytePad(32), 4u);
  EXPECT_EQ(BitmapBytePad(33), 8u);
  // Widths from requests cannot overflow the computation.
  EXPECT_EQ(BitmapBytePad(0xFFFFFFFFull), 0x20000000ull);
}

// ---- Screens and the set-up block ------------------------------------------------

// A screen like the back end's: one TrueColor visual at depth 24, and
// depth 1 without visuals.
struct TestScreenMemory {
  VisualRecord visual;
  VisualID vids[2];
  DepthRecord depths[2];
} testMemory[MAXSCREENS];

int initCalls;
bool failInit;

bool TestScreenInit(int index, ScreenPtr screen, int, char**) {
  initCalls++;
  if (failInit) return false;
  TestScreenMemory& m = testMemory[index];
  m.visual = VisualRecord{0x21u + static_cast<VisualID>(index), 4, 8, 256, 24, 0xff0000, 0xff00, 0xff, 16, 8, 0};
  m.vids[0] = m.visual.vid;
  m.vids[1] = 0x999;  // a visual the screen does not have: left out of the block
  m.depths[0] = DepthRecord{24, 2, m.vids};
  m.depths[1] = DepthRecord{1, 0, nullptr};
  screen->width = 1024;
  screen->height = 768;
  screen->mmWidth = 271;
  screen->mmHeight = 203;
  screen->numDepths = 2;
  screen->allowedDepths = m.depths;
  screen->rootDepth = 24;
  screen->rootVisual = m.visual.vid;
  screen->defColormap = 0x20;
  screen->minInstalledCmaps = 1;
  screen->maxInstalledCmaps = 1;
  screen->whitePixel = 0xffffff;
  screen->blackPixel = 0;
  screen->numVisuals = 1;
  screen->visuals = &m.visual;
  return true;
}

class Screens : public testing::Test {
 protected:
  void SetUp() override {
    WindowTable = static_cast<WindowPtr*>(Xcalloc(MAXSCREENS * sizeof(WindowPtr)));
    screenInfo.numScreens = 0;
    screenInfo.imageByteOrder = LSBFirst;
    screenInfo.bitmapScanlineUnit = 32;
    screenInfo.bitmapScanlinePad = 32;
    screenInfo.bitmapBitOrder = LSBFirst;
    screenInfo.numPixmapFormats = 2;
    screenInfo.formats[0] = PixmapFormatRec{1, 1, 32};
    screenInfo.formats[1] = PixmapFormatRec{24, 32, 32};
    initCalls = 0;
    failInit = false;
    SetVendorString("The Ashfield Foundation");
    SetVendorRelease(60802000);
    std::memset(roots_, 0, sizeof(roots_));
  }
  void TearDown() override {
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
      FreeScreen(screenInfo.screens[i]);
      screenInfo.screens[i] = nullptr;
    }
    screenInfo.numScreens = 0;
    Xfree(WindowTable);
    WindowTable = nullptr;
    Xfree(ConnectionInfo);
    ConnectionInfo = nullptr;
  }
  // Root windows that only carry their IDs.
  void GiveRoots() {
    for (int i = 0; i < screenInfo.numScreens; i++) {
      roots_[i].drawable.id = 0x40000100u + static_cast<XID>(i);
      WindowTable[i] = &roots_[i];
    }
  }
  WindowRecord roots_[MAXSCREENS];
};

TEST_F(Screens, AddScreenNumbersScreensAndStopsAtSixteen) {
  for (int i = 0; i < MAXSCREENS; i++) EXPECT_EQ(AddScreen(TestScreenInit, 0, nullptr), i);
  EXPECT_EQ(AddScreen(TestScreenInit, 0, nullptr), -1);
  EXPECT_EQ(initCalls, MAXSCREENS);
  EXPECT_EQ(screenInfo.numScreens, MAXSCREENS);
  for (int i = 0; i < MAXSCREENS; i++) {
    EXPECT_EQ(screenInfo.screens[i]->myNum, i);
    EXPECT_EQ(screenInfo.screens[i]->rgf, ~0u);
    EXPECT_EQ(screenInfo.screens[i]->CreateScreenResources, nullptr);
  }
}

TEST_F(Screens, FailedInitLeavesNothingBehind) {
  failInit = true;
  EXPECT_EQ(AddScreen(TestScreenInit, 0, nullptr), -1);
  EXPECT_EQ(screenInfo.numScreens, 0);
  EXPECT_EQ(screenInfo.screens[0], nullptr);
}

TEST_F(Screens, AddScreenSetsThePadRulesOfItsFormats) {
  std::memset(&PixmapWidthPaddingInfo[24], 0, sizeof(PaddingInfo));
  ASSERT_EQ(AddScreen(TestScreenInit, 0, nullptr), 0);
  EXPECT_EQ(PixmapWidthPaddingInfo[24].bitsPerPixel, 32);
  EXPECT_EQ(PixmapBytePad(3, 24), 12u);
}

TEST_F(Screens, AFormatWithoutPadRulesIsRefused) {
  screenInfo.formats[1] = PixmapFormatRec{24, 24, 16};
  EXPECT_EQ(AddScreen(TestScreenInit, 0, nullptr), -1);
  EXPECT_EQ(initCalls, 0);
}

TEST_F(Screens, AllocationFailureAddsNothing) {
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(AddScreen(TestScreenInit, 0, nullptr), -1);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(screenInfo.numScreens, 0);
}

// Reads the block in the byte order it was written in.
struct BlockReader {
  const uint8_t* p;
  bool swapped;
  uint16_t u16(size_t o) const {
    uint16_t v;
    std::memcpy(&v, p + o, 2);
    return swapped ? Swap16(v) : v;
  }
  uint32_t u32(size_t o) const {
    uint32_t v;
    std::memcpy(&v, p + o, 4);
    return swapped ? Swap32(v) : v;
  }
};

void CheckBlock(const BlockReader& b, size_t size, const std::string& vendor, int numScreens) {
  EXPECT_EQ(b.u32(0), 60802000u);  // release
  EXPECT_EQ(b.u32(4), 0u);         // resource-ID base and mask: per client
  EXPECT_EQ(b.u32(8), 0u);
  EXPECT_EQ(b.u16(16), vendor.size());
  EXPECT_EQ(b.u16(18), 65535);  // maximum request length
  EXPECT_EQ(b.p[20], numScreens);
  EXPECT_EQ(b.p[21], 2);   // formats
  EXPECT_EQ(b.p[22], 0);   // image byte order LSBFirst
  EXPECT_EQ(b.p[23], 0);   // bitmap bit order
  EXPECT_EQ(b.p[24], 32);  // scanline unit and pad
  EXPECT_EQ(b.p[25], 32);
  EXPECT_EQ(b.p[26], 8);  // key codes
  EXPECT_EQ(b.p[27], 255);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.p) + 32, vendor.size()), vendor);
  size_t o = 32 + vendor.size();
  for (; o % 4; o++) EXPECT_EQ(b.p[o], 0) << "vendor pad byte at " << o;
  EXPECT_EQ(b.p[o], 1);  // depth 1, 1 bit per pixel, pad 32
  EXPECT_EQ(b.p[o + 1], 1);
  EXPECT_EQ(b.p[o + 2], 32);
  EXPECT_EQ(b.p[o + 8], 24);
  EXPECT_EQ(b.p[o + 9], 32);
  EXPECT_EQ(b.p[o + 10], 32);
  o += 16;
  EXPECT_EQ(static_cast<int>(o), connBlockScreenStart);
  for (int i = 0; i < numScreens; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.u32(o), 0x40000100u + static_cast<uint32_t>(i));  // root
    EXPECT_EQ(b.u32(o + 4), 0x20u);                              // default colormap
    EXPECT_EQ(b.u32(o + 8), 0xffffffu);                          // white
    EXPECT_EQ(b.u32(o + 12), 0u);                                // black
    EXPECT_EQ(b.u16(o + 20), 1024);
    EXPECT_EQ(b.u16(o + 22), 768);
    EXPECT_EQ(b.u16(o + 24), 271);
    EXPECT_EQ(b.u16(o + 26), 203);
    EXPECT_EQ(b.u32(o + 32), 0x21u + static_cast<uint32_t>(i));  // root visual
    EXPECT_EQ(b.p[o + 38], 24);                                  // root depth
    EXPECT_EQ(b.p[o + 39], 2);                                   // depths
    o += 40;
    EXPECT_EQ(b.p[o], 24);
    EXPECT_EQ(b.u16(o + 2), 1);  // only the visual the screen has
    o += 8;
    EXPECT_EQ(b.u32(o), 0x21u + static_cast<uint32_t>(i));
    EXPECT_EQ(b.p[o + 4], 4);  // TrueColor
    EXPECT_EQ(b.p[o + 5], 8);
    EXPECT_EQ(b.u16(o + 6), 256);
    EXPECT_EQ(b.u32(o + 8), 0xff0000u);
    EXPECT_EQ(b.u32(o + 12), 0xff00u);
    EXPECT_EQ(b.u32(o + 16), 0xffu);
    o += 24;
    EXPECT_EQ(b.p[o], 1);  // depth 1 without visuals
    EXPECT_EQ(b.u16(o + 2), 0);
    o += 8;
  }
  EXPECT_EQ(o, size);
}

TEST_F(Screens, ConnectionBlockLayout) {
  ASSERT_EQ(AddScreen(TestScreenInit, 0, nullptr), 0);
  ASSERT_EQ(AddScreen(TestScreenInit, 0, nullptr), 1);
  GiveRoots();
  ASSERT_TRUE(CreateConnectionBlock());
  const size_t size = size_t{connSetupPrefix.length} * 4;
  EXPECT_EQ(connSetupPrefix.success, SetupSuccess);
  EXPECT_EQ(connSetupPrefix.majorVersion, 11);
  EXPECT_EQ(connSetupPrefix.minorVersion, 0);
  // 32 + 23 vendor + 1 pad + 2 formats + 2 x (40 + 8 + 24 + 8).
  EXPECT_EQ(size, 32u + 24u + 16u + 2u * 80u);
  CheckBlock(BlockReader{reinterpret_cast<const uint8_t*>(ConnectionInfo), false}, size, "The Ashfield Foundation",
             2);
}

TEST_F(Screens, VendorStringsOfEveryLengthArePadded) {
  ASSERT_EQ(AddScreen(TestScreenInit, 0, nullptr), 0);
  GiveRoots();
  for (std::string vendor : {"", "a", "ab", "abc", "abcd"}) {
    SCOPED_TRACE(vendor);
    SetVendorString(vendor.c_str());
    ASSERT_TRUE(CreateConnectionBlock());
    CheckBlock(BlockReader{reinterpret_cast<const uint8_t*>(ConnectionInfo), false},
               size_t{connSetupPrefix.length} * 4, vendor, 1);
  }
}

TEST_F(Screens, AllocationFailureKeepsNoBlock) {
  ASSERT_EQ(AddScreen(TestScreenInit, 0, nullptr), 0);
  GiveRoots();
  // Fail the third allocation: the block is being grown.
  static int allocations;
  allocations = 0;
  SetAllocFailHookForTesting([](long) { return ++allocations == 3; });
  EXPECT_FALSE(CreateConnectionBlock());
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(ConnectionInfo, nullptr);
}

TEST_F(Screens, SwappedBlockHasEveryFieldReversed) {
  ASSERT_EQ(AddScreen(TestScreenInit, 0, nullptr), 0);
  ASSERT_EQ(AddScreen(TestScreenInit, 0, nullptr), 1);
  GiveRoots();
  ASSERT_TRUE(CreateConnectionBlock());
  const size_t size = size_t{connSetupPrefix.length} * 4;
  std::vector<uint8_t> copy(size, 0xAA);
  SwapConnSetupInfo(ConnectionInfo, reinterpret_cast<char*>(copy.data()));
  CheckBlock(BlockReader{copy.data(), true}, size, "The Ashfield Foundation", 2);
}

}  // namespace
