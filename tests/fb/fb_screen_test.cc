// The framebuffer screen: pixmap layout and limits, fresh pixmaps holding no
// old heap contents, scratch headers, the screen pixmap and pixmap header
// changes, bitmap-to-region, best sizes, window painting, backing-store
// save and restore, and the colormap helpers for back ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "fb/fb.h"
#include "mi/miscrinit.h"
#include "dix/resource.h"
#include "regions/region.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "support/direct_colormap.h"
#include "support/screen_fixture.h"
#include "windows/colormaps/colormap.h"
#include "windows/tree/winattr.h"

namespace hwtest {
namespace {

class FbScreen : public ScreenFixture {};

// ---- Layout and limits ------------------------------------------------------------

TEST_F(FbScreen, StrideAndLimits) {
  struct Case {
    int width, height, bpp;
    bool made;
    int stride;
  };
  const Case cases[] = {
      {32767, 1, 32, true, 131068},  // the widest 32-bit row
      {32768, 1, 32, false, 0},      // one pixel more: 32768 words
      {65534, 1, 16, true, 131068},
      {65535, 1, 16, false, 0},
      {65535, 2, 1, true, 8192},
      {3, 1, 8, true, 4},
      {33, 1, 1, true, 8},
      {0, 0, 8, true, 0},
      {1, 32767, 8, true, 4},
      {1, 32768, 8, false, 0},
      {1, 65535, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.bpp);
    PixmapPtr p = fbCreatePixmapBpp(screen(), c.width, c.height, c.bpp == 1 ? 1 : 8, c.bpp);
    ASSERT_EQ(p != nullptr, c.made);
    if (!p) continue;
    EXPECT_EQ(p->devKind, c.stride);
    EXPECT_EQ(p->drawable.width, c.width);
    EXPECT_EQ(p->drawable.height, c.height);
    EXPECT_EQ(p->drawable.bitsPerPixel, c.bpp);
    EXPECT_EQ(p->drawable.type, DRAWABLE_PIXMAP);
    EXPECT_EQ(p->refcnt, 1);
    // The pixels follow the record and private areas in the same block, on
    // an 8-byte boundary.
    const auto offset = static_cast<char*>(p->devPrivate.ptr) - reinterpret_cast<char*>(p);
    EXPECT_EQ(static_cast<size_t>(offset), PixmapPixelOffset(screen()));
    EXPECT_EQ(offset % 8, 0);
    fbDestroyPixmap(p);
  }
}

// What the largest pixmap would need: 32767 rows of 131068 bytes is past 32
// bits, and must be asked for whole (not wrapped to a small block that the
// pixels would then overrun).
long requestedSize;
bool RecordAndRefuse(long size) {
  if (size > requestedSize) requestedSize = size;
  return size > (1l << 30);
}

TEST_F(FbScreen, LargestPixmapSizeIsNotWrapped) {
  requestedSize = 0;
  SetAllocFailHookForTesting(RecordAndRefuse);
  PixmapPtr p = fbCreatePixmapBpp(screen(), 32767, 32767, 24, 32);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(p, nullptr);
  EXPECT_GE(static_cast<uint64_t>(requestedSize), uint64_t{32767} * 131068);
}

TEST_F(FbScreen, PixmapBitsPerPixelFollowTheFormats) {
  const struct {
    int depth, bpp;
  } cases[] = {{1, 1}, {4, 8}, {8, 8}, {15, 16}, {16, 16}, {24, 32}, {32, 32}};
  for (const auto& c : cases) {
    PixmapPtr p = CreatePixmap(5, 5, c.depth);
    ASSERT_NE(p, nullptr) << "depth " << c.depth;
    EXPECT_EQ(p->drawable.bitsPerPixel, c.bpp) << "depth " << c.depth;
    EXPECT_EQ(p->drawable.depth, c.depth);
  }
  // A depth without a pixmap format has no layout.
  EXPECT_EQ(screen()->CreatePixmap(screen(), 5, 5, 7), nullptr);
}

TEST_F(FbScreen, NewPixmapsStartCleared) {
  // The same size again after a pixmap was scribbled on and freed: the heap
  // may hand back the same block, which must not show through.
  for (int round = 0; round < 2; round++) {
    PixmapPtr p = screen()->CreatePixmap(screen(), 64, 64, 24);
    ASSERT_NE(p, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(p->devPrivate.ptr);
    const size_t size = static_cast<size_t>(p->devKind) * 64;
    EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<long>(size)) << "round " << round;
    std::memset(p->devPrivate.ptr, 0xa5, size);
    screen()->DestroyPixmap(p);
  }
}

TEST_F(FbScreen, ReferencesKeepAPixmap) {
  PixmapPtr p = screen()->CreatePixmap(screen(), 4, 4, 8);
  ASSERT_NE(p, nullptr);
  p->refcnt++;
  EXPECT_TRUE(screen()->DestroyPixmap(p));
  EXPECT_EQ(p->refcnt, 1);  // still there (the sanitizer would object otherwise)
  EXPECT_TRUE(screen()->DestroyPixmap(p));
}

// ---- The screen pixmap -----------------------------------------------------------------

TEST_F(FbScreen, ScreenPixmapWrapsTheFrameBuffer) {
  PixmapPtr p = screen()->GetScreenPixmap(screen());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->drawable.width, 1024);
  EXPECT_EQ(p->drawable.height, 768);
  EXPECT_EQ(p->drawable.depth, 24);
  EXPECT_EQ(p->drawable.bitsPerPixel, 32);
  EXPECT_EQ(p->devKind, 4096);
  // The root window draws into it.
  EXPECT_EQ(fbGetWindowPixmap(root()), p);
  EXPECT_EQ(root()->drawable.bitsPerPixel, 32);
}

// ---- Scratch headers ---------------------------------------------------------------------

TEST_F(FbScreen, ScratchHeadersDescribeCallerMemoryAndAreCached) {
  uint32_t a[8] = {}, b[8] = {};
  PixmapPtr first = GetScratchPixmapHeader(screen(), 8, 4, 8, 8, 8, a);
  PixmapPtr second = GetScratchPixmapHeader(screen(), 2, 2, 24, 32, 8, b);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->devPrivate.ptr, a);
  EXPECT_EQ(first->drawable.width, 8);
  EXPECT_EQ(first->drawable.height, 4);
  EXPECT_EQ(first->devKind, 8);
  EXPECT_EQ(second->devPrivate.ptr, b);
  EXPECT_EQ(second->drawable.bitsPerPixel, 32);

  FreeScratchPixmapHeader(first);
  EXPECT_EQ(screen()->pScratchPixmap, first);
  EXPECT_EQ(first->devPrivate.ptr, nullptr);  // never keeps the caller's memory
  FreeScratchPixmapHeader(second);            // the cache is full: destroyed
  EXPECT_EQ(screen()->pScratchPixmap, first);

  // The cached header is handed out again.
  PixmapPtr again = GetScratchPixmapHeader(screen(), 1, 1, 1, 1, 4, b);
  EXPECT_EQ(again, first);
  EXPECT_EQ(screen()->pScratchPixmap, nullptr);
  FreeScratchPixmapHeader(again);
  FreeScratchPixmapHeader(nullptr);
}

// ---- Pixmap header changes -------------------------------------------------------------------

TEST_F(FbScreen, ModifyPixmapHeaderChangesOnlyWhatIsGiven) {
  PixmapPtr p = CreatePixmap(10, 6, 8);
  ASSERT_NE(p, nullptr);
  uint8_t memory[64];
  const DrawableRec before = p->drawable;
  const int strideBefore = p->devKind;

  EXPECT_TRUE(miModifyPixmapHeader(p, 0, 0, 0, 0, 0, memory));
  EXPECT_EQ(p->devPrivate.ptr, memory);
  EXPECT_EQ(p->drawable.width, before.width);
  EXPECT_EQ(p->drawable.depth, before.depth);
  EXPECT_EQ(p->devKind, strideBefore);
  EXPECT_EQ(p->drawable.serialNumber, before.serialNumber);

  // A line length of -1 is recomputed for the width at the new depth, and
  // bits per pixel of -1 come from the depth's format.
  EXPECT_TRUE(miModifyPixmapHeader(p, 0, 0, 24, -1, -1, nullptr));
  EXPECT_EQ(p->drawable.depth, 24);
  EXPECT_EQ(p->drawable.bitsPerPixel, 32);
  EXPECT_EQ(p->devKind, 40);
  EXPECT_EQ(p->devPrivate.ptr, memory);

  // Everything given: a fresh header.
  p->drawable.id = 77;
  p->drawable.x = 3;
  EXPECT_TRUE(miModifyPixmapHeader(p, 4, 2, 8, 8, 4, memory + 8));
  EXPECT_EQ(p->drawable.id, 0u);
  EXPECT_EQ(p->drawable.x, 0);
  EXPECT_EQ(p->drawable.width, 4);
  EXPECT_EQ(p->devKind, 4);
  EXPECT_EQ(p->refcnt, 1);
  EXPECT_NE(p->drawable.serialNumber, before.serialNumber);
  // The pixmap's own pixels again, so that freeing it frees one block.
  p->devPrivate.ptr = reinterpret_cast<char*>(p) + PixmapPixelOffset(screen());

  EXPECT_FALSE(miModifyPixmapHeader(nullptr, 1, 1, 1, 1, 4, memory));
}

// ---- Screen set-up ---------------------------------------------------------------------------

TEST_F(FbScreen, MillimetresFromTheResolution) {
  const struct {
    int dpi, mmWidth, mmHeight;
  } cases[] = {
      {72, 361, 271},
      {96, 271, 203},
      {75, 347, 260},
      {0, 347, 260},   // no resolution: taken as 75 instead of dividing by zero
      {-5, 347, 260},
  };
  for (const auto& c : cases) {
    ScreenRecord copy = *screen();
    ASSERT_TRUE(miScreenInit(&copy, nullptr, 1024, 768, c.dpi, c.dpi, 0, 24, screen()->numDepths,
                             screen()->allowedDepths, screen()->rootVisual, screen()->numVisuals,
                             screen()->visuals));
    EXPECT_EQ(copy.mmWidth, c.mmWidth) << c.dpi << " dpi";
    EXPECT_EQ(copy.mmHeight, c.mmHeight) << c.dpi << " dpi";
    EXPECT_EQ(miGetZeroLineBias(&copy), 0xd8u);
    Xfree(copy.devPrivate);
  }
}

// ---- Bitmap to region -----------------------------------------------------------------------------

class FbBitmapRegion : public ScreenFixture {
 protected:
  PixmapPtr Bitmap(int width, int height, const std::vector<std::vector<int>>& runs) {
    PixmapPtr p = CreatePixmap(width, height, 1);
    for (int y = 0; y < height; y++)
      for (size_t r = 0; r + 1 < runs[y].size(); r += 2)
        for (int x = runs[y][r]; x < runs[y][r + 1]; x++) SetBit(p, x, y);
    return p;
  }
  static void SetBit(PixmapPtr p, int x, int y) {
    auto* row = reinterpret_cast<FbStip*>(static_cast<char*>(p->devPrivate.ptr) + y * p->devKind);
    row[x >> 5] |= FbStip{1} << (x & 31);
  }
  static bool GetBit(PixmapPtr p, int x, int y) {
    auto* row = reinterpret_cast<const FbStip*>(static_cast<const char*>(p->devPrivate.ptr) + y * p->devKind);
    return (row[x >> 5] >> (x & 31)) & 1;
  }
  // The oracle: the union of every set pixel, as a canonical region.
  static RegionPtr PixelUnion(PixmapPtr p) {
    RegionPtr all = miRegionCreate(nullptr, 1);
    for (int y = 0; y < p->drawable.height; y++)
      for (int x = 0; x < p->drawable.width; x++)
        if (GetBit(p, x, y)) {
          Box b{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 1),
                static_cast<int16_t>(y + 1)};
          Region one;
          miRegionInit(&one, &b, 1);
          miUnion(all, all, &one);
          miRegionUninit(&one);
        }
    return all;
  }
};

TEST_F(FbBitmapRegion, EmptyBitmapGivesEmptyRegion) {
  PixmapPtr p = Bitmap(40, 3, {{}, {}, {}});
  RegionPtr r = fbPixmapToRegion(p);
  EXPECT_FALSE(miRegionNotEmpty(r));
  EXPECT_EQ(r->extents.x1, 0);
  EXPECT_EQ(r->extents.x2, 0);
  EXPECT_EQ(r->extents.y1, 0);
  EXPECT_EQ(r->extents.y2, 0);
  miRegionDestroy(r);
}

TEST_F(FbBitmapRegion, FullBitmapIsOneBox) {
  PixmapPtr p = Bitmap(70, 4, {{0, 70}, {0, 70}, {0, 70}, {0, 70}});
  RegionPtr r = fbPixmapToRegion(p);
  EXPECT_EQ(r->data, nullptr);
  EXPECT_EQ(r->extents.x1, 0);
  EXPECT_EQ(r->extents.x2, 70);
  EXPECT_EQ(r->extents.y2, 4);
  miRegionDestroy(r);
}

TEST_F(FbBitmapRegion, IdenticalRowsMakeOneBand) {
  PixmapPtr p = Bitmap(40, 5, {{2, 5, 31, 36}, {2, 5, 31, 36}, {2, 5, 31, 36}, {}, {2, 5, 31, 36}});
  RegionPtr r = fbPixmapToRegion(p);
  ASSERT_EQ(miRegionNumRects(r), 4);  // rows 0-2, then row 4 alone
  const Box* b = miRegionRects(r);
  EXPECT_EQ(b[0].y1, 0);
  EXPECT_EQ(b[0].y2, 3);
  EXPECT_EQ(b[1].x1, 31);
  EXPECT_EQ(b[1].x2, 36);
  EXPECT_EQ(b[2].y1, 4);
  miRegionDestroy(r);
}

TEST_F(FbBitmapRegion, AgreesWithThePixelsForRandomBitmaps) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 20; trial++) {
    const int width = 1 + static_cast<int>(random() % 100);
    const int height = 1 + static_cast<int>(random() % 12);
    PixmapPtr p = CreatePixmap(width, height, 1);
    ASSERT_NE(p, nullptr);
    // Long runs and whole words, so that the word skipping is exercised.
    for (int y = 0; y < height; y++) {
      bool on = random() % 2;
      for (int x = 0; x < width; x++) {
        if (random() % 9 == 0) on = !on;
        if (on) SetBit(p, x, y);
      }
      if (y > 0 && random() % 3 == 0)
        std::memcpy(static_cast<char*>(p->devPrivate.ptr) + y * p->devKind,
                    static_cast<char*>(p->devPrivate.ptr) + (y - 1) * p->devKind, p->devKind);
    }
    RegionPtr got = fbPixmapToRegion(p);
    RegionPtr want = PixelUnion(p);
    EXPECT_TRUE(miRegionEqual(got, want)) << "trial " << trial << ", " << width << "x" << height;
    bool overlap = false;
    Region copy;
    miRegionInit(&copy, nullptr, 1);
    miRegionCopy(&copy, got);
    EXPECT_TRUE(miRegionValidate(&copy, &overlap));
    EXPECT_TRUE(miRegionEqual(&copy, got)) << "not in canonical form, trial " << trial;
    miRegionUninit(&copy);
    miRegionDestroy(got);
    miRegionDestroy(want);
    DestroyPixmap(p);
  }
}

// ---- Best sizes ---------------------------------------------------------------------------------

TEST_F(FbScreen, QueryBestSize) {
  const struct {
    int sizeClass;
    uint16_t width, height, wantWidth, wantHeight;
  } cases[] = {
      {TileShape, 5, 3, 8, 3},       {TileShape, 33, 7, 33, 7},  {TileShape, 16, 16, 16, 16},
      {StippleShape, 3, 9, 4, 9},    {StippleShape, 31, 1, 32, 1}, {CursorShape, 4000, 5, 1024, 5},
      {CursorShape, 10, 9000, 10, 768},
  };
  for (const auto& c : cases) {
    uint16_t w = c.width, h = c.height;
    screen()->QueryBestSize(c.sizeClass, &w, &h, screen());
    EXPECT_EQ(w, c.wantWidth) << "class " << c.sizeClass << " " << c.width << "x" << c.height;
    EXPECT_EQ(h, c.wantHeight);
  }
}

// ---- Window painting ------------------------------------------------------------------------------

std::vector<WindowPtr> painted;
PaintWindowProcPtr belowPaint;
void RecordPaint(WindowPtr window, RegionPtr region, int what) {
  painted.push_back(window);
  belowPaint(window, region, what);
}

uint32_t ScreenPixel(ScreenPtr screen, int x, int y) { return ReadPixel(screen->GetScreenPixmap(screen), x, y); }

TEST_F(FbScreen, PaintingBackgroundsAndBorders) {
  // Two windows over the root: a parent-relative one and its parent-relative
  // child; then a window with no background. The frame buffer starts clear
  // (the root was painted when it was mapped).
  PixmapPtr framebuffer = screen()->GetScreenPixmap(screen());
  std::memset(framebuffer->devPrivate.ptr, 0, static_cast<size_t>(framebuffer->devKind) * framebuffer->drawable.height);
  auto makeWindow = [&](WindowPtr parent, unsigned state) {
    WindowPtr w = static_cast<WindowPtr>(Xcalloc(screen()->totalWindowSize));
    w->devPrivates = reinterpret_cast<DevUnion*>(w + 1);
    w->drawable = root()->drawable;
    w->parent = parent;
    w->backgroundState = state;
    EXPECT_TRUE(screen()->CreateWindow(w));
    return w;
  };
  WindowPtr middle = makeWindow(root(), 1);
  WindowPtr child = makeWindow(middle, 1);
  WindowPtr bare = makeWindow(root(), 0);
  ReleaseWindowPixmaps(root());  // the root's tile
  root()->backgroundState = 2;
  root()->background.pixel = 0x123456;

  belowPaint = screen()->PaintWindowBackground;
  screen()->PaintWindowBackground = RecordPaint;
  painted.clear();
  Box box{10, 20, 13, 22};
  Region region;
  miRegionInit(&region, &box, 1);
  fbPaintWindow(child, &region, 0);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], root());  // through the screen, at the first ancestor with a background
  EXPECT_EQ(ScreenPixel(screen(), 10, 20), 0x123456u);
  EXPECT_EQ(ScreenPixel(screen(), 12, 21), 0x123456u);
  EXPECT_EQ(ScreenPixel(screen(), 13, 21), 0u);
  EXPECT_EQ(ScreenPixel(screen(), 10, 22), 0u);

  Box other{100, 100, 101, 101};
  miRegionReset(&region, &other);
  fbPaintWindow(bare, &region, 0);  // no background: nothing
  EXPECT_EQ(ScreenPixel(screen(), 100, 100), 0u);

  // A border pixel.
  bare->borderIsPixel = 1;
  bare->border.pixel = 0xff00ff;
  fbPaintWindow(bare, &region, 1);
  EXPECT_EQ(ScreenPixel(screen(), 100, 100), 0xff00ffu);

  // A tiled background lines up with the window's origin.
  PixmapPtr tile = CreatePixmap(2, 1, 24);
  static_cast<uint32_t*>(tile->devPrivate.ptr)[0] = 0xaa;
  static_cast<uint32_t*>(tile->devPrivate.ptr)[1] = 0xbb;
  bare->drawable.x = 1;
  bare->backgroundState = 3;
  bare->background.pixmap = tile;
  Box row{0, 200, 5, 201};
  miRegionReset(&region, &row);
  fbPaintWindow(bare, &region, 0);
  EXPECT_EQ(ScreenPixel(screen(), 0, 200), 0xbbu);
  EXPECT_EQ(ScreenPixel(screen(), 1, 200), 0xaau);
  EXPECT_EQ(ScreenPixel(screen(), 2, 200), 0xbbu);
  EXPECT_EQ(ScreenPixel(screen(), 4, 200), 0xbbu);

  screen()->PaintWindowBackground = belowPaint;
  miRegionUninit(&region);
  Xfree(middle);
  Xfree(child);
  Xfree(bare);
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// ---- Window tiles -----------------------------------------------------------------------------------

class FbScreen8 : public ScreenFixture {
 public:
  FbScreen8() : ScreenFixture(8) {}
};

TEST_F(FbScreen8, NarrowWindowTilesArePaddedToAWord) {
  WindowPtr w = static_cast<WindowPtr>(Xcalloc(screen()->totalWindowSize));
  w->devPrivates = reinterpret_cast<DevUnion*>(w + 1);
  w->drawable = root()->drawable;
  ASSERT_TRUE(screen()->CreateWindow(w));
  EXPECT_EQ(w->drawable.bitsPerPixel, 8);

  const struct {
    int width;
    bool border;
    uint32_t first, want;
  } cases[] = {
      {2, false, 0x2211, 0x22112211},      // 16 bits: repeated across the word
      {1, true, 0x33, 0x33333333},         // border tiles too
      {4, false, 0x44332211, 0x44332211},  // a whole word already
      {3, false, 0x332211, 0x332211},      // 24 bits is no power of two: left alone
  };
  for (const auto& c : cases) {
    PixmapPtr tile = CreatePixmap(c.width, 2, 8);
    static_cast<uint32_t*>(tile->devPrivate.ptr)[0] = c.first;
    static_cast<uint32_t*>(tile->devPrivate.ptr)[1] = c.first;
    if (c.border) {
      w->borderIsPixel = 0;
      w->border.pixmap = tile;
    } else {
      w->backgroundState = 3;
      w->background.pixmap = tile;
    }
    EXPECT_TRUE(screen()->ChangeWindowAttributes(w, c.border ? CWBorderPixmap : CWBackPixmap));
    EXPECT_EQ(static_cast<uint32_t*>(tile->devPrivate.ptr)[0], c.want) << c.width;
    EXPECT_EQ(static_cast<uint32_t*>(tile->devPrivate.ptr)[1], c.want) << c.width;
  }
  Xfree(w);
}

// ---- The fixture's clients ---------------------------------------------------------------------------

// The fixture runs requests through the request vectors of either byte
// order and captures what the client is sent.
TEST_F(FbScreen8, RequestsFromFakeClientsOfBothByteOrders) {
  for (char order : {'l', 'B'}) {
    SCOPED_TRACE(order);
    ClientPtr c = NewClient(order);
    ASSERT_NE(c, nullptr);
    const bool big = order == 'B';
    auto put16 = [&](std::vector<uint8_t>& v, uint16_t x) {
      if (big) v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
      else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
    };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
      if (big) v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
      else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    };
    auto createPixmap = [&](uint32_t pid, uint16_t width, uint8_t depth) {
      std::vector<uint8_t> r{X_CreatePixmap, depth};
      put16(r, 4);
      put32(r, pid);
      put32(r, root()->drawable.id);
      put16(r, width);
      put16(r, 3);
      return r;
    };
    const uint32_t pid = c->resourceBase + 1;
    EXPECT_EQ(Call(c, createPixmap(pid, 5, 8)), Success);
    auto* made = static_cast<PixmapPtr>(LookupIDByType(pid, RT_PIXMAP));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->drawable.width, 5);
    EXPECT_EQ(made->drawable.bitsPerPixel, 8);
    EXPECT_TRUE(Output(c).empty());

    EXPECT_EQ(Call(c, createPixmap(pid + 1, 5, 24)), Success);  // depth 24: 32 bits per pixel
    EXPECT_EQ(static_cast<PixmapPtr>(LookupIDByType(pid + 1, RT_PIXMAP))->drawable.bitsPerPixel, 32);

    EXPECT_EQ(Call(c, createPixmap(pid + 2, 5, 9)), BadValue);
    std::vector<uint8_t> out = Output(c);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0], 0);         // an error
    EXPECT_EQ(out[1], BadValue);  // its code
    EXPECT_EQ(big ? out[7] : out[4], 9);  // the depth, in the client's byte order
    EXPECT_EQ(out[10], X_CreatePixmap);
  }
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// ---- Screens that cannot be made ----------------------------------------------------------------------

int allocationsSeen, failingAllocation;
bool FailOneAllocation(long) { return allocationsSeen++ == failingAllocation; }

// A second screen whose set-up runs out of memory at each of its
// allocations in turn: it is refused and leaves nothing behind (no record,
// no resource naming it; the leak checker sees the rest), until the
// allocations all succeed.
TEST_F(FbScreen, ScreenSetUpWithoutMemoryLeavesNothingBehind) {
  for (failingAllocation = 0;; failingAllocation++) {
    ASSERT_LT(failingAllocation, 1000);
    allocationsSeen = 0;
    SetAllocFailHookForTesting(FailOneAllocation);
    InitOutput(&screenInfo, 0, nullptr);
    SetAllocFailHookForTesting(nullptr);
    if (screenInfo.numScreens == 1) continue;
    ASSERT_EQ(screenInfo.numScreens, 2);
    ScreenPtr second = screenInfo.screens[1];
    EXPECT_EQ(second->rootDepth, 24);
    FreeResource(second->defColormap, RT_NONE);
    second->CloseScreen(1, second);
    FreeScreen(second);
    screenInfo.screens[1] = nullptr;
    screenInfo.numScreens = 1;
    break;
  }
  EXPECT_GT(failingAllocation, 10);  // every step of the set-up was tried
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// ---- Backing store --------------------------------------------------------------------------------

class FbBackingStore : public ScreenKindFixture {
 protected:
  // A window record over the screen pixmap with its origin at (x, y).
  WindowPtr MakeWindow(int x, int y) {
    auto* w = static_cast<WindowPtr>(Xcalloc(screen()->totalWindowSize));
    w->devPrivates = reinterpret_cast<DevUnion*>(w + 1);
    w->drawable = root()->drawable;
    w->drawable.x = static_cast<int16_t>(x);
    w->drawable.y = static_cast<int16_t>(y);
    w->parent = root();
    EXPECT_TRUE(screen()->CreateWindow(w));
    windows_.push_back(w);
    return w;
  }
  void TearDown() override {
    for (WindowPtr w : windows_) Xfree(w);
    ScreenKindFixture::TearDown();
  }
  static void FillBytes(PixmapPtr p, std::mt19937* random) {
    auto* words = static_cast<uint32_t*>(p->devPrivate.ptr);
    for (size_t i = 0; i < static_cast<size_t>(p->devKind) * p->drawable.height / 4; i++) words[i] = (*random)();
  }

 private:
  std::vector<WindowPtr> windows_;
};

// The screen saves a window's pixels into its backing pixmap and restores
// them from it, box by box: saving takes boxes of the pixmap, each filled
// from the window's pixel at the window's origin plus the box; restoring
// takes the same boxes on the screen and puts the pixels back. The rest of
// either drawable is left alone.
TEST_P(FbBackingStore, SavedAreasComeBackWhereTheyWere) {
  const BSFuncRec& bs = screen()->BackingStoreFuncs;
  ASSERT_EQ(bs.SaveAreas, fbSaveAreas);
  ASSERT_NE(bs.RestoreAreas, nullptr);  // the renderer's, under the damage layer
  EXPECT_EQ(bs.SetClipmaskRgn, nullptr);
  EXPECT_EQ(bs.GetImagePixmap, nullptr);
  EXPECT_EQ(bs.GetSpansPixmap, nullptr);

  constexpr int kWidth = 40, kHeight = 32;
  struct Case {
    const char* name;
    int x, y;  // the window's origin
    std::vector<Box> boxes;
  };
  const Case cases[] = {
      {"at the screen's corner", 0, 0, {{0, 0, 16, 8}}},
      {"two boxes, word-aligned origin", 96, 50, {{0, 0, 10, 5}, {20, 10, 33, 21}}},
      {"odd origin, thin boxes", 3, 7, {{1, 1, 39, 2}, {5, 3, 6, 31}, {30, 20, 40, 32}}},
  };
  std::mt19937 random(11);
  PixmapPtr framebuffer = screen()->GetScreenPixmap(screen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPtr window = MakeWindow(c.x, c.y);
    PixmapPtr backing = CreatePixmap(kWidth, kHeight, screen()->rootDepth);
    ASSERT_NE(backing, nullptr);
    ASSERT_EQ(backing->drawable.bitsPerPixel, window->drawable.bitsPerPixel);
    Region region;
    miRegionInit(&region, nullptr, 1);
    for (const Box& b : c.boxes) {
      Region one;
      miRegionInit(&one, &b, 1);
      miUnion(&region, &region, &one);
      miRegionUninit(&one);
    }
    auto inRegion = [&](int x, int y) {
      Box hit;
      return miPointInRegion(&region, x, y, &hit);
    };

    FillBytes(framebuffer, &random);
    const std::vector<uint32_t> screenBefore = [&] {
      std::vector<uint32_t> v;
      for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) v.push_back(ReadPixel(framebuffer, c.x + x, c.y + y));
      return v;
    }();
    FillBytes(backing, &random);
    const std::vector<uint32_t> backingBefore = [&] {
      std::vector<uint32_t> v;
      for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) v.push_back(ReadPixel(backing, x, y));
      return v;
    }();

    bs.SaveAreas(backing, &region, c.x, c.y, window);
    int wrong = 0;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const size_t at = static_cast<size_t>(y) * kWidth + x;
        const uint32_t want = inRegion(x, y) ? screenBefore[at] : backingBefore[at];
        if (ReadPixel(backing, x, y) != want && wrong++ < 3) ADD_FAILURE() << "saved pixel " << x << "," << y;
      }

    // The window's pixels change (drawn over while hidden, say); restoring
    // puts back exactly the saved boxes.
    FillBytes(framebuffer, &random);
    const std::vector<uint32_t> screenCovered = [&] {
      std::vector<uint32_t> v;
      for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) v.push_back(ReadPixel(framebuffer, c.x + x, c.y + y));
      return v;
    }();
    miTranslateRegion(&region, c.x, c.y);
    bs.RestoreAreas(backing, &region, c.x, c.y, window);
    miTranslateRegion(&region, -c.x, -c.y);
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const size_t at = static_cast<size_t>(y) * kWidth + x;
        const uint32_t want = inRegion(x, y) ? screenBefore[at] : screenCovered[at];
        if (ReadPixel(framebuffer, c.x + x, c.y + y) != want && wrong++ < 3)
          ADD_FAILURE() << "restored pixel " << x << "," << y;
      }
    miRegionUninit(&region);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, FbBackingStore,
                         testing::Values(ScreenKind{24, 0}, ScreenKind{15, 0}, ScreenKind{8, 0}, ScreenKind{24, 24}),
                         ScreenKindName);

// ---- Colormap helpers for back ends ---------------------------------------------------------------

// A back end's default colormap: made under the screen's default ID with
// white and black allocated into the screen, and installed.
class FbDefColormap : public ScreenKindFixture {};

TEST_P(FbDefColormap, IsMadeWithWhiteAndBlackAndInstalled) {
  const struct {
    int depth;
    uint32_t white, black;
  } kinds[] = {{24, 0xffffff, 0}, {15, 0x7fff, 0}, {8, 1, 0}};
  const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) {
    return k.depth == screen()->rootDepth;
  });
  ASSERT_NE(kind, std::end(kinds));
  // A fresh ID: the generation made the screen's first one already.
  screen()->defColormap = FakeClientID(0);
  screen()->whitePixel = screen()->blackPixel = 0;
  ASSERT_TRUE(fbCreateDefColormap(screen()));
  auto* map = static_cast<ColormapPtr>(LookupIDByType(screen()->defColormap, RT_COLORMAP));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->pVisual->vid, screen()->rootVisual);
  Colormap installed[4] = {};
  ASSERT_EQ(screen()->ListInstalledColormaps(screen(), installed), 1);
  EXPECT_EQ(installed[0], screen()->defColormap);
  if (screen()->rootDepth == 8) {
    // A dynamic visual: two cells taken, whichever they are.
    EXPECT_NE(screen()->whitePixel, screen()->blackPixel);
    EXPECT_LT(screen()->whitePixel, 256u);
    EXPECT_LT(screen()->blackPixel, 256u);
  } else {
    EXPECT_EQ(screen()->whitePixel, kind->white);
    EXPECT_EQ(screen()->blackPixel, kind->black);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, FbDefColormap,
                         testing::Values(ScreenKind{24, 0}, ScreenKind{15, 0}, ScreenKind{8, 0}), ScreenKindName);

// A DirectColor store of one channel reaches every pixel with that
// channel's value, each item taking all three channels from the map.
TEST(FbExpandDirectColors, OneChannelReachesEveryPixelWithItsValue) {
  TwoBitDirectColormap direct;
  ColormapRec& map = direct.map;
  const EntryRec* red = direct.red;
  const EntryRec* green = direct.green;
  const EntryRec* blue = direct.blue;
  const struct {
    xColorItem in;
    int count;
  } cases[] = {
      {{0x20, 0, 0, 0, DoRed, 0}, 16},  // red 2, any green and blue
      {{0x01, 0, 0, 0, DoBlue, 0}, 16},
      {{0x0c, 0, 0, 0, DoRed | DoGreen | DoBlue, 0}, 16 + 16 + 16 - 12 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel " << c.in.pixel << " flags " << int{c.in.flags});
    std::vector<xColorItem> out(64);
    const int n = fbExpandDirectColors(&map, 1, &c.in, out.data());
    ASSERT_EQ(n, c.count);
    std::vector<bool> seen(64);
    for (int i = 0; i < n; i++) {
      const xColorItem& item = out[static_cast<size_t>(i)];
      ASSERT_LT(item.pixel, 64u);
      EXPECT_FALSE(seen[item.pixel]) << "pixel " << item.pixel << " twice";
      seen[item.pixel] = true;
      int flags = 0;
      if ((c.in.flags & DoRed) && (item.pixel & 0x30) == (c.in.pixel & 0x30)) flags |= DoRed;
      if ((c.in.flags & DoGreen) && (item.pixel & 0x0c) == (c.in.pixel & 0x0c)) flags |= DoGreen;
      if ((c.in.flags & DoBlue) && (item.pixel & 0x03) == (c.in.pixel & 0x03)) flags |= DoBlue;
      EXPECT_NE(flags, 0) << "pixel " << item.pixel << " has none of the item's values";
      EXPECT_EQ(item.flags, flags) << "pixel " << item.pixel;
      EXPECT_EQ(item.red, red[(item.pixel >> 4) & 3].co.local.red);
      EXPECT_EQ(item.green, green[(item.pixel >> 2) & 3].co.local.green);
      EXPECT_EQ(item.blue, blue[item.pixel & 3].co.local.blue);
    }
  }
}

}  // namespace
}  // namespace hwtest
