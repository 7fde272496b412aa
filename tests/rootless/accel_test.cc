// Accelerated fills and copies: which blocks the window library's block
// fill, block copy and compositor are given (whole 32-bit words, above the
// thresholds, plain stores and copies only), and that every operation draws
// exactly the renderer's pixels, with the library's procedures, without
// them, and on a screen without the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dix/resource.h"
#include "fb/fb.h"
#include "fb/fbglyph.h"
#include "proto/xproto.h"
#include "rootless/rootlessAccel.h"
#include "rootless/rootless_fixture.h"
#include "windows/fonts/font.h"

namespace hwtest {
namespace {

// ---- The window library's block procedures, as it does them ------------------------
// Each call is recorded with its sizes and row bytes (negative: the rows are
// walked upwards).
Strings libraryCalls;

std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%x", v);
  return s;
}

uint8_t* RowOf(void* base, int rowBytes, unsigned row) {
  return static_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(row) * rowBytes;
}

void LibraryCopyBytes(unsigned width, unsigned height, const void* src, int srcRowBytes, void* dst,
                      int dstRowBytes) {
  libraryCalls.push_back("CopyBytes " + std::to_string(width) + " " + std::to_string(height) + " " +
                         std::to_string(srcRowBytes) + " " + std::to_string(dstRowBytes));
  for (unsigned row = 0; row < height; row++)
    std::memmove(RowOf(dst, dstRowBytes, row), RowOf(const_cast<void*>(src), srcRowBytes, row), width);
}

void LibraryFillBytes(unsigned width, unsigned height, uint32_t value, void* dst, int dstRowBytes) {
  libraryCalls.push_back("FillBytes " + std::to_string(width) + " " + std::to_string(height) + " " + Hex(value) +
                         " " + std::to_string(dstRowBytes));
  for (unsigned row = 0; row < height; row++)
    for (unsigned i = 0; i + 4 <= width; i += 4) std::memcpy(RowOf(dst, dstRowBytes, row) + i, &value, 4);
}

// Takes the plain copy of 32-bit ARGB pixels, keeping the destination's
// alpha; declines anything else.
int LibraryCompositePixels(unsigned width, unsigned height, uint32_t function, void* src[2], int srcRowBytes[2],
                           void* mask, int maskRowBytes, void* dst[2], int dstRowBytes[2]) {
  libraryCalls.push_back("CompositePixels " + std::to_string(width) + " " + std::to_string(height) + " " +
                         Hex(function) + " " + std::to_string(srcRowBytes[0]) + " " + std::to_string(dstRowBytes[0]));
  EXPECT_EQ(src[1], nullptr);
  EXPECT_EQ(srcRowBytes[1], 0);
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(maskRowBytes, 0);
  EXPECT_EQ(dst[0], dst[1]);
  EXPECT_EQ(dstRowBytes[0], dstRowBytes[1]);
  if (function != 0x00010001) return 1;
  for (unsigned row = 0; row < height; row++) {
    const uint8_t* s = RowOf(src[0], srcRowBytes[0], row);
    uint8_t* d = RowOf(dst[0], dstRowBytes[0], row);
    for (unsigned i = 0; i < width; i++) {
      uint32_t sp, dp;
      std::memcpy(&sp, s + 4 * i, 4);
      std::memcpy(&dp, d + 4 * i, 4);
      dp = (sp & 0x00ffffff) | (dp & 0xff000000);
      std::memcpy(d + 4 * i, &dp, 4);
    }
  }
  return 0;
}

class Accel : public RootlessFixture {
 protected:
  // The library's three block procedures on or off; thresholds 0.
  void UseLibrary(bool on) {
    UseOptional(0);
    if (on) {
      procs_.CopyBytes = LibraryCopyBytes;
      procs_.FillBytes = LibraryFillBytes;
      procs_.CompositePixels = LibraryCompositePixels;
    }
    SetThresholds(0, 0, 0, 0);
    libraryCalls.clear();
  }
  void SetUp() override {
    RootlessFixture::SetUp();
    UseLibrary(true);
  }
};

// Rows of plain memory for the leaves: kStride words a row, random words.
constexpr int kStride = 64;
constexpr int kRowBytes = kStride * 4;
std::vector<FbBits> RandomRows(std::mt19937& rng, int rows) {
  std::vector<FbBits> m(static_cast<size_t>(kStride) * rows);
  for (FbBits& w : m) w = rng();
  return m;
}

// ---- The solid leaf ---------------------------------------------------------------

struct SolidCase {
  const char* what;
  int bpp, x, width, height;  // x and width in pixels
  FbBits andBits, xorBits;    // as the GC's private holds them: replicated across the word
  unsigned threshold;
  bool library;
  const char* call;  // the library's, or "" when the renderer fills
};

const SolidCase kSolidCases[] = {
    {"16 bits from an even column over an even count", 16, 2, 40, 3, 0, 0x12341234, 0, true,
     "FillBytes 80 3 0x12341234 256"},
    {"16 bits from an odd column", 16, 3, 40, 3, 0, 0x12341234, 0, true, ""},
    {"16 bits over an odd count", 16, 2, 41, 3, 0, 0x12341234, 0, true, ""},
    {"32 bits from any column", 32, 5, 9, 2, 0, 0x00abcdef, 0, true, "FillBytes 36 2 0xabcdef 256"},
    {"32 bits, one pixel", 32, 7, 1, 1, 0, 0x00abcdef, 0, true, "FillBytes 4 1 0xabcdef 256"},
    {"8 bits on word boundaries", 8, 4, 16, 2, 0, 0x7e7e7e7e, 0, true, "FillBytes 16 2 0x7e7e7e7e 256"},
    {"8 bits off a word boundary", 8, 5, 16, 2, 0, 0x7e7e7e7e, 0, true, ""},
    {"a fill that reads the destination", 32, 0, 16, 2, 0xffff0000, 0x00001234, 0, true, ""},
    {"as many bytes as the threshold", 32, 0, 16, 2, 0, 0x11223344, 128, true, ""},
    {"a byte over the threshold", 32, 0, 16, 2, 0, 0x11223344, 127, true, "FillBytes 64 2 0x11223344 256"},
    {"24 bits, a value alike in every byte", 24, 4, 32, 1, 0, 0x55555555, 0, true, "FillBytes 96 1 0x55555555 256"},
    {"24 bits, a value that differs from word to word", 24, 4, 32, 1, 0, 0x56123456, 0, true, ""},
    {"no FillBytes", 32, 0, 16, 2, 0, 0x11223344, 0, false, ""},
};

TEST_F(Accel, SolidLeafHandsWholeWordsOfPlainStoresToFillBytes) {
  std::mt19937 rng(5);
  for (const SolidCase& c : kSolidCases) {
    UseLibrary(c.library);
    SetThresholds(0, c.threshold, 0, 0);
    std::vector<FbBits> got = RandomRows(rng, c.height + 2);
    std::vector<FbBits> want = got;
    fbSolid(want.data() + kStride, kStride, c.x * c.bpp, c.bpp, c.width * c.bpp, c.height, c.andBits, c.xorBits);
    rlSolid(screen(), got.data() + kStride, kStride, c.x * c.bpp, c.bpp, c.width * c.bpp, c.height, c.andBits,
            c.xorBits);
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(libraryCalls, *c.call ? Strings{c.call} : Strings{}) << c.what;
  }
}

// ---- The copy leaf -------------------------------------------------------------------

struct BltCase {
  const char* what;
  int bpp, srcX, dstX, width, height;  // pixels
  int alu;
  FbBits pm;
  bool reverse, upsidedown;
  unsigned threshold;
  const char* call;  // the library's, or "" when the renderer copies
};

const BltCase kBltCases[] = {
    {"32 bits, all planes", 32, 3, 5, 10, 4, GXcopy, FbAllOnes, false, false, 0, "CopyBytes 40 4 256 256"},
    {"bottom to top", 32, 3, 5, 10, 4, GXcopy, FbAllOnes, false, true, 0, "CopyBytes 40 4 -256 -256"},
    {"right to left", 32, 3, 5, 10, 4, GXcopy, FbAllOnes, true, false, 0, "CopyBytes 40 4 256 256"},
    {"every plane but alpha", 32, 3, 5, 10, 4, GXcopy, 0x00ffffff, false, false, 0,
     "CompositePixels 10 4 0x10001 256 256"},
    {"every plane but alpha, bottom to top", 32, 3, 5, 10, 4, GXcopy, 0x00ffffff, false, true, 0,
     "CompositePixels 10 4 0x10001 -256 -256"},
    {"every plane but alpha, right to left", 32, 3, 5, 10, 4, GXcopy, 0x00ffffff, true, false, 0, ""},
    {"other planes", 32, 3, 5, 10, 4, GXcopy, 0x0000ffff, false, false, 0, ""},
    {"a raster op other than copy", 32, 3, 5, 10, 4, GXxor, FbAllOnes, false, false, 0, ""},
    {"16 bits to an even column from an odd one", 16, 3, 2, 8, 3, GXcopy, FbAllOnes, false, false, 0,
     "CopyBytes 16 3 256 256"},
    {"16 bits to an odd column", 16, 2, 3, 8, 3, GXcopy, FbAllOnes, false, false, 0, ""},
    {"24 bits, all planes", 24, 4, 4, 8, 2, GXcopy, FbAllOnes, false, false, 0, "CopyBytes 24 2 256 256"},
    {"24 bits, planes that differ from word to word", 24, 4, 4, 8, 2, GXcopy, 0xff00ffff, false, false, 0, ""},
    {"as many bytes as the threshold", 32, 0, 0, 8, 2, GXcopy, FbAllOnes, false, false, 64, ""},
    {"a byte over the threshold", 32, 0, 0, 8, 2, GXcopy, FbAllOnes, false, false, 63, "CopyBytes 32 2 256 256"},
    // A source starting inside a byte has no byte address.
    {"4 bits from inside a byte", 4, 1, 8, 16, 2, GXcopy, FbAllOnes, false, false, 0, ""},
    {"4 bits from a byte boundary", 4, 2, 8, 16, 2, GXcopy, FbAllOnes, false, false, 0, "CopyBytes 8 2 256 256"},
};

TEST_F(Accel, CopyLeafHandsWholeWordsOfPlainCopiesToCopyBytesOrTheCompositor) {
  std::mt19937 rng(6);
  for (const BltCase& c : kBltCases) {
    SetThresholds(c.threshold, 0, 0, 0);
    libraryCalls.clear();
    const std::vector<FbBits> src = RandomRows(rng, c.height);
    std::vector<FbBits> got = RandomRows(rng, c.height);
    std::vector<FbBits> want = got;
    fbBlt(src.data(), kStride, c.srcX * c.bpp, want.data(), kStride, c.dstX * c.bpp, c.width * c.bpp, c.height, c.alu,
          c.pm, c.bpp, c.reverse, c.upsidedown);
    rlBlt(src.data(), kStride, c.srcX * c.bpp, screen(), got.data(), kStride, c.dstX * c.bpp, c.width * c.bpp,
          c.height, c.alu, c.pm, c.bpp, c.reverse, c.upsidedown);
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(libraryCalls, *c.call ? Strings{c.call} : Strings{}) << c.what;
  }
}

// The compositor may decline: the renderer copies then.
TEST_F(Accel, CopyLeafCopiesItselfWhenTheCompositorDeclines) {
  UseLibrary(false);
  UseOptional(kCompositePixels);  // the fixture's, which declines every request
  std::mt19937 rng(7);
  const std::vector<FbBits> src = RandomRows(rng, 3);
  std::vector<FbBits> got = RandomRows(rng, 3);
  std::vector<FbBits> want = got;
  fbBlt(src.data(), kStride, 0, want.data(), kStride, 0, 8 * 32, 3, GXcopy, 0x00ffffff, 32, false, false);
  rlBlt(src.data(), kStride, 0, screen(), got.data(), kStride, 0, 8 * 32, 3, GXcopy, 0x00ffffff, 32, false, false);
  EXPECT_EQ(got, want);
  EXPECT_EQ(Calls({"CompositePixels"}), Strings{"CompositePixels 8 3 65537"});
}

// ---- Through the operations ----------------------------------------------------------

// A copy inside one window, its source above its destination, is walked
// bottom to top: through the layer's GC (which lets the copy write the alpha
// byte too, so that it qualifies), one CopyBytes per box of the destination,
// with negative row bytes, and the pixels of a plain copy.
TEST_F(Accel, OverlappingWindowCopyIsOneCopyBytesPerBoxBottomToTop) {
  const XID id = CreateWindow(Root(), 10, 20, 40, 30);
  ASSERT_EQ(Map(id), Success);
  Flush();
  WindowPtr w = Win(id);
  RootlessStartDrawing(w);
  FakeFrame& f = FrameOf(id);
  std::mt19937 rng(8);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) f.SetPixel(x, y, rng());
  RootlessStopDrawing(w, false);
  const std::vector<uint32_t> before = f.Pixels(0, 0, 40, 30);
  GCPtr gc = CreateGC(&w->drawable, GCGraphicsExposures, {0});
  const xRectangle clip[] = {{0, 0, 40, 12}, {0, 12, 20, 18}};
  ASSERT_EQ(SetClipRects(gc, 0, 0, 2, clip, Unsorted), Success);
  ValidateGC(&w->drawable, gc);
  libraryCalls.clear();
  EXPECT_EQ(gc->ops->CopyArea(&w->drawable, &w->drawable, gc, 0, 0, 30, 20, 2, 5), nullptr);
  const std::string rows = std::to_string(-f.stride);
  EXPECT_EQ(libraryCalls,
            (Strings{"CopyBytes 72 13 " + rows + " " + rows, "CopyBytes 120 7 " + rows + " " + rows}));
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      const bool copied = x >= 2 && y >= 5 && x < 32 && y < 25 && (y < 12 || x < 20);
      const uint32_t want = copied ? before[size_t(y - 5) * 40 + (x - 2)] : before[size_t(y) * 40 + x];
      ASSERT_EQ(f.Pixel(x, y), want) << x << "," << y;
    }
  Flush();
}

// From a pixmap the alpha byte is not lifted: the window's plane mask leaves
// it out, so the compositor copies the colours and keeps the frame's alpha.
TEST_F(Accel, CopyFromAPixmapKeepsTheFramesAlphaThroughTheCompositor) {
  const XID id = CreateWindow(Root(), 0, 0, 20, 8);
  ASSERT_EQ(Map(id), Success);
  Flush();
  WindowPtr w = Win(id);
  PixmapPtr p = CreatePixmap(16, 4, 24);
  ASSERT_NE(p, nullptr);
  std::mt19937 rng(13);
  auto* words = static_cast<uint32_t*>(p->devPrivate.ptr);
  for (int i = 0; i < p->devKind / 4 * 4; i++) words[i] = rng();
  FakeFrame& f = FrameOf(id);
  const std::vector<uint32_t> before = f.Pixels(0, 0, 20, 8);
  GCPtr gc = CreateGC(&w->drawable, GCGraphicsExposures, {0});
  ValidateGC(&w->drawable, gc);
  libraryCalls.clear();
  gc->ops->CopyArea(&p->drawable, &w->drawable, gc, 0, 0, 16, 4, 2, 3);
  EXPECT_EQ(libraryCalls, Strings{"CompositePixels 16 4 0x10001 " + std::to_string(p->devKind) + " " +
                                  std::to_string(f.stride)});
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 20; x++) {
      const uint32_t old = before[size_t(y) * 20 + x];
      const bool copied = x >= 2 && y >= 3 && x < 18 && y < 7;
      const uint32_t want =
          copied ? (words[(y - 3) * (p->devKind / 4) + (x - 2)] & 0x00ffffff) | (old & 0xff000000) : old;
      ASSERT_EQ(f.Pixel(x, y), want) << x << "," << y;
    }
  Flush();
}

// What shows where the root is comes from the frames: a copy from the root
// reads it through the screen's GetSpans.
int getSpansCalls = 0;
GetSpansProcPtr realGetSpans = nullptr;
void CountingGetSpans(DrawablePtr d, int maxWidth, DDXPointPtr points, int* widths, int count, char* dest) {
  getSpansCalls++;
  realGetSpans(d, maxWidth, points, widths, count, dest);
}

TEST_F(Accel, CopyFromTheRootGoesThroughTheScreensSpans) {
  PixmapPtr p = CreatePixmap(32, 8, 24);
  ASSERT_NE(p, nullptr);
  GCPtr gc = CreateGC(&p->drawable, GCGraphicsExposures, {0});
  ValidateGC(&p->drawable, gc);
  realGetSpans = screen()->GetSpans;
  screen()->GetSpans = CountingGetSpans;
  getSpansCalls = 0;
  fbCopyArea(&root()->drawable, &p->drawable, gc, 0, 0, 32, 8, 0, 0);
  EXPECT_EQ(getSpansCalls, 0) << "the renderer's own copy reads the root's pixmap";
  rlCopyArea(&root()->drawable, &p->drawable, gc, 0, 0, 32, 8, 0, 0);
  EXPECT_GT(getSpansCalls, 0);
  screen()->GetSpans = realGetSpans;
  EXPECT_EQ(libraryCalls, Strings{});
}

// Between 24 and 32 bits per pixel the pixels are repacked: never the
// library, and the renderer's pixels.
TEST_F(Accel, CopiesBetween24And32BitsNeverUseTheLibrary) {
  PixmapPtr packed[2] = {fbCreatePixmapBpp(screen(), 40, 6, 24, 24), fbCreatePixmapBpp(screen(), 40, 6, 24, 24)};
  PixmapPtr wide[2] = {CreatePixmap(40, 6, 24), CreatePixmap(40, 6, 24)};
  ASSERT_TRUE(packed[0] && packed[1] && wide[0] && wide[1]);
  ASSERT_EQ(wide[0]->drawable.bitsPerPixel, 32);
  std::mt19937 rng(9);
  for (PixmapPtr p : {packed[0], wide[0]}) {
    auto* bytes = static_cast<uint8_t*>(p->devPrivate.ptr);
    for (int i = 0; i < p->devKind * p->drawable.height; i++) bytes[i] = uint8_t(rng());
  }
  for (int i = 0; i < 2; i++) {
    std::memcpy(packed[1]->devPrivate.ptr, packed[0]->devPrivate.ptr, size_t(packed[0]->devKind) * 6);
    std::memcpy(wide[1]->devPrivate.ptr, wide[0]->devPrivate.ptr, size_t(wide[0]->devKind) * 6);
    PixmapPtr* from = i ? wide : packed;
    PixmapPtr* to = i ? packed : wide;
    GCPtr gc = CreateGC(&to[0]->drawable, GCGraphicsExposures, {0});
    ValidateGC(&to[0]->drawable, gc);
    rlCopyArea(&from[0]->drawable, &to[0]->drawable, gc, 0, 0, 40, 6, 0, 0);
    fbCopyArea(&from[1]->drawable, &to[1]->drawable, gc, 0, 0, 40, 6, 0, 0);
    EXPECT_EQ(std::memcmp(to[0]->devPrivate.ptr, to[1]->devPrivate.ptr, size_t(to[0]->devKind) * 6), 0) << i;
    FreeGC(gc);
  }
  EXPECT_EQ(libraryCalls, Strings{});
  for (PixmapPtr p : packed) fbDestroyPixmap(p);
}

// ---- Exactly the renderer's pixels ----------------------------------------------------

// The GC operations of the layer and of the renderer.
struct Ops {
  void (*fillSpans)(DrawablePtr, GCPtr, int, DDXPointPtr, int*, int);
  void (*polyFillRect)(DrawablePtr, GCPtr, int, xRectangle*);
  RegionPtr (*copyArea)(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int);
  void (*imageGlyphBlt)(DrawablePtr, GCPtr, int, int, unsigned, CharInfoPtr*, void*);
};
constexpr Ops kLayer{rlFillSpans, rlPolyFillRect, rlCopyArea, rlImageGlyphBlt};
constexpr Ops kRenderer{fbFillSpans, fbPolyFillRect, fbCopyArea, fbImageGlyphBlt};

// Random fills, spans, copies (between two pixmaps and inside one) and
// image text through random raster ops, plane masks and clips, each drawn
// by the layer into one pair of pixmaps and by the renderer into a twin
// pair: the pixels must stay the same.
template <class Base>
class Differential : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    Darwin_X_InitFonts();
    ASSERT_EQ(SetDefaultFontPath("built-ins"), Success);
  }
  void TearDown() override {
    Base::TearDown();
    FreeFonts();
  }
  void DrawRandomly(unsigned seed) {
    ClientPtr client = this->NewClient();
    ASSERT_NE(client, nullptr);
    const XID fid = client->resourceBase | 0x100;
    ASSERT_EQ(OpenFont(client, fid, 0, 5, "fixed"), Success);
    const auto font = static_cast<FontPtr>(LookupIDByType(fid, RT_FONT));
    ASSERT_NE(font, nullptr);
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    constexpr int kW = 90, kH = 24;
    for (int depth : this->PixmapDepths()) {
      // [0]: the layer's, [1]: the renderer's; a source and a destination.
      PixmapPtr dst[2], src[2];
      for (int i = 0; i < 2; i++) {
        dst[i] = this->CreatePixmap(kW, kH, depth);
        src[i] = this->CreatePixmap(kW, kH, depth);
        ASSERT_TRUE(dst[i] && src[i]);
      }
      const size_t bytes = size_t(dst[0]->devKind) * kH;
      for (PixmapPtr p : {dst[0], src[0]}) {
        auto* b = static_cast<uint8_t*>(p->devPrivate.ptr);
        for (size_t i = 0; i < bytes; i++) b[i] = uint8_t(rng());
      }
      std::memcpy(dst[1]->devPrivate.ptr, dst[0]->devPrivate.ptr, bytes);
      std::memcpy(src[1]->devPrivate.ptr, src[0]->devPrivate.ptr, bytes);
      const uint32_t planes[] = {~0u, 0x00ffffff, uint32_t(rng())};
      for (int iteration = 0; iteration < 120; iteration++) {
        const int kind = rnd(0, 3);
        const uint32_t alu = rng() % 3 ? GXcopy : rng() % 16;
        const uint32_t pm = planes[rng() % 3];
        const uint32_t fg = rng(), bg = rng();
        std::vector<xRectangle> clip;
        for (int n = rnd(-2, 3); n > 0; n--)
          clip.push_back({int16_t(rnd(-4, kW)), int16_t(rnd(-4, kH)), uint16_t(rnd(1, kW)), uint16_t(rnd(1, kH))});
        std::vector<xRectangle> rects(size_t(rnd(1, 4)));
        for (xRectangle& r : rects)
          r = {int16_t(rnd(-8, kW)), int16_t(rnd(-8, kH)), uint16_t(rnd(0, kW + 8)), uint16_t(rnd(0, kH))};
        std::vector<DDXPointRec> points(rects.size());
        std::vector<int> widths(rects.size());
        for (size_t i = 0; i < rects.size(); i++) points[i] = {rects[i].x, rects[i].y}, widths[i] = rects[i].width;
        const bool within = rng() % 2;
        const int toX = rnd(-8, kW), toY = rnd(-8, kH);
        const std::vector<uint8_t> chars = {uint8_t(rnd(32, 126)), uint8_t(rnd(32, 126)), uint8_t(rnd(32, 126))};
        CharInfoPtr glyphs[3];
        const unsigned nglyphs =
            unsigned(GetGlyphs(font, chars.size(), chars.data(), fontlib::Encoding::Linear8, glyphs));
        for (int i = 0; i < 2; i++) {
          const Ops& ops = i == 0 ? kLayer : kRenderer;
          DrawablePtr d = &dst[i]->drawable;
          GCPtr gc = this->CreateGC(d, GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFont |
                                           GCGraphicsExposures,
                                    {alu, pm, fg, bg, uint32_t(fid), 0});
          if (!clip.empty()) {
            ASSERT_EQ(SetClipRects(gc, 0, 0, int(clip.size()), clip.data(), Unsorted), Success);
          }
          ValidateGC(d, gc);
          switch (kind) {
            case 0: ops.polyFillRect(d, gc, int(rects.size()), rects.data()); break;
            case 1: ops.fillSpans(d, gc, int(points.size()), points.data(), widths.data(), 0); break;
            case 2:
              ops.copyArea(within ? d : &src[i]->drawable, d, gc, rects[0].x, rects[0].y, rects[0].width,
                           rects[0].height, toX, toY);
              break;
            default: ops.imageGlyphBlt(d, gc, rects[0].x, rects[0].y + 10, nglyphs, glyphs, nullptr); break;
          }
          this->FreeGC(gc);
        }
        ASSERT_EQ(std::memcmp(dst[0]->devPrivate.ptr, dst[1]->devPrivate.ptr, bytes), 0)
            << "depth " << depth << " iteration " << iteration << " operation " << kind << " alu " << alu
            << " planes " << Hex(pm);
      }
    }
    FreeResource(fid, 0);
  }
};

class AccelDifferential : public Differential<Accel> {};

TEST_F(AccelDifferential, WithTheLibraryEveryOperationDrawsTheRenderersPixels) {
  DrawRandomly(10);
  // Each of the library's procedures took part.
  for (const char* name : {"FillBytes", "CopyBytes", "CompositePixels"})
    EXPECT_TRUE(std::any_of(libraryCalls.begin(), libraryCalls.end(),
                            [&](const std::string& c) { return c.rfind(name, 0) == 0; }))
        << name;
}

TEST_F(AccelDifferential, WithoutTheLibraryEveryOperationDrawsTheRenderersPixels) {
  UseLibrary(false);
  DrawRandomly(11);
  EXPECT_EQ(libraryCalls, Strings{});
  EXPECT_EQ(Calls({"FillBytes", "CopyBytes", "CompositePixels"}), Strings{});
}

// A screen the layer is not on.
class PlainDifferential : public Differential<ScreenFixture> {};

TEST_F(PlainDifferential, WithoutTheLayerEveryOperationDrawsTheRenderersPixels) { DrawRandomly(12); }

}  // namespace
}  // namespace hwtest
