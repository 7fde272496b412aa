// Packed 24-bit storage behind 32-bit images: the two conversions against a
// plain per-pixel reference on seeded random cases (every raster op, random
// plane masks, unaligned starts, widths 0-100), with sources that end at an
// unreadable page and canaries around every destination row; then the packed
// screen itself (screen pixmap, windows and pixmaps at 24 bits, headers,
// tiles, images, spans through a clip, copies between the layouts).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "mi/miscrinit.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/pixel_oracle.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

// ---- Packed and unpacked pixels (raster operations: the shared reference) ----------

uint32_t Get24(const uint8_t* row, int x) {
  return uint32_t{row[3 * x]} | uint32_t{row[3 * x + 1]} << 8 | uint32_t{row[3 * x + 2]} << 16;
}
void Put24(uint8_t* row, int x, uint32_t v) {
  row[3 * x] = static_cast<uint8_t>(v);
  row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
  row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
}
uint32_t Get32(const uint8_t* row, int x) {
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return v;
}
void Put32(uint8_t* row, int x, uint32_t v) { std::memcpy(row + 4 * x, &v, 4); }

// ---- Guarded memory -----------------------------------------------------------------

// Bytes whose end touches an unreadable page: reading one byte past the
// last kills the test. (Byte-exact, unlike the shared word-granular guard:
// a packed row may end inside a word.)
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t size) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    const size_t pages = (size + page_ - 1) / page_ + 1;
    total_ = (pages + 1) * page_;
    base_ = static_cast<uint8_t*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) std::abort();
    mprotect(base_ + total_ - page_, page_, PROT_NONE);
    // The last byte is the last readable one. (Rows then start wherever
    // the size puts them; the conversions find their own alignment.)
    data_ = base_ + total_ - page_ - size;
  }
  ~GuardedBytes() { munmap(base_, total_); }
  uint8_t* data() { return data_; }

 private:
  size_t page_, total_;
  uint8_t* base_;
  uint8_t* data_;
};

// A destination of `height` rows of `stride` bytes with canary bytes
// before the first row and after the last; the rows' slack past the run is
// checked by the comparison with the reference.
constexpr int kCanary = 64;
constexpr uint8_t kCanaryByte = 0xa5;

struct BltCase {
  int width, height, srcX, dstX, alu;
  uint32_t pm;
};

BltCase RandomCase(std::mt19937& rng) {
  const uint32_t masks[] = {0xffffffff, 0x00ffffff, 0x0000ff00, 0xff000000, 0};
  BltCase c;
  c.width = static_cast<int>(rng() % 101);
  c.height = 1 + static_cast<int>(rng() % 4);
  c.srcX = static_cast<int>(rng() % 64);
  c.dstX = static_cast<int>(rng() % 64);
  c.alu = static_cast<int>(rng() % 16);
  c.pm = (rng() % 3 == 0) ? masks[rng() % 5] : static_cast<uint32_t>(rng());
  return c;
}

// Runs one conversion into guarded memory and checks it pixel by pixel.
// down: 32-bit source to packed destination; else packed to 32-bit.
void CheckBlt(const BltCase& c, bool down, std::mt19937& rng) {
  SCOPED_TRACE(testing::Message() << (down ? "down" : "up") << " width " << c.width << " height " << c.height
                                  << " srcX " << c.srcX << " dstX " << c.dstX << " alu " << c.alu << " pm 0x"
                                  << std::hex << c.pm);
  const int srcBpp = down ? 32 : 24, dstBpp = down ? 24 : 32;
  const int srcStride = static_cast<int>(FbStrideBytes(c.srcX + c.width, srcBpp)) + 4 * static_cast<int>(rng() % 3);
  const int dstStride = static_cast<int>(FbStrideBytes(c.dstX + c.width, dstBpp)) + 4 * static_cast<int>(rng() % 3);
  // The source's last byte is the last byte of the run's last pixel.
  const size_t srcBytes =
      static_cast<size_t>(srcStride) * (c.height - 1) + static_cast<size_t>((c.srcX + c.width) * srcBpp / 8);
  GuardedBytes srcMem(srcBytes);
  uint8_t* src = srcMem.data();
  for (size_t i = 0; i < srcBytes; i++) src[i] = static_cast<uint8_t>(rng());

  std::vector<uint8_t> dstMem(2 * kCanary + static_cast<size_t>(dstStride) * c.height);
  // Random bytes between the canaries (a random byte drawn for each, alike).
  for (size_t i = 0; i < dstMem.size(); i++) {
    const auto random = static_cast<uint8_t>(rng());
    dstMem[i] = i < kCanary || i >= dstMem.size() - kCanary ? kCanaryByte : random;
  }
  uint8_t* dst = dstMem.data() + kCanary;
  std::vector<uint8_t> expected(dstMem);
  uint8_t* exp = expected.data() + kCanary;
  for (int y = 0; y < c.height; y++) {
    const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
    uint8_t* e = exp + static_cast<size_t>(y) * dstStride;
    for (int x = 0; x < c.width; x++) {
      if (down) {
        Put24(e, c.dstX + x, oracle::Rop(c.alu, Get32(s, c.srcX + x), Get24(e, c.dstX + x), c.pm) & 0xffffff);
      } else {
        // The packed pixel enters with a top byte of 0, which every mask
        // writes.
        Put32(e, c.dstX + x, oracle::Rop(c.alu, Get24(s, c.srcX + x), Get32(e, c.dstX + x), c.pm | 0xff000000));
      }
    }
  }
  if (down)
    fb24_32BltDown(src, srcStride, c.srcX, dst, dstStride, c.dstX, c.width, c.height, c.alu, c.pm);
  else
    fb24_32BltUp(src, srcStride, c.srcX, dst, dstStride, c.dstX, c.width, c.height, c.alu, c.pm);
  ASSERT_EQ(dstMem, expected);
}

TEST(Fb24_32Blt, RandomCasesMatchReference) {
  std::mt19937 rng(24032);
  for (int i = 0; i < 3000; i++) {
    const BltCase c = RandomCase(rng);
    CheckBlt(c, true, rng);
    CheckBlt(c, false, rng);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(Fb24_32Blt, EveryOpEveryAlignment) {
  std::mt19937 rng(7);
  for (int alu = 0; alu < 16; alu++)
    for (int x = 0; x < 8; x++)
      for (int w : {1, 3, 4, 5, 8, 13}) {
        for (uint32_t pm : {0xffffffffu, 0x00ffffffu, 0x00ff00ffu}) {
          CheckBlt({w, 2, x, (x * 3) % 8, alu, pm}, true, rng);
          CheckBlt({w, 2, (x * 3) % 8, x, alu, pm}, false, rng);
          if (testing::Test::HasFatalFailure()) return;
        }
      }
}

TEST(Fb24_32Blt, PixelBytesAndMasks) {
  // A pixel goes down as its three low bytes and comes back with a top
  // byte of 0.
  uint32_t in = 0xee112233;
  uint8_t packed[4] = {0, 0, 0, 0x77};
  fb24_32BltDown(reinterpret_cast<uint8_t*>(&in), 4, 0, packed, 4, 0, 1, 1, GXcopy, FbAllOnes);
  EXPECT_EQ(packed[0], 0x33);
  EXPECT_EQ(packed[1], 0x22);
  EXPECT_EQ(packed[2], 0x11);
  EXPECT_EQ(packed[3], 0x77);
  uint32_t out = 0xdeadbeef;
  fb24_32BltUp(packed, 4, 0, reinterpret_cast<uint8_t*>(&out), 4, 0, 1, 1, GXcopy, FbAllOnes);
  EXPECT_EQ(out, 0x00112233u);

  // A plane mask of the green byte changes only the middle byte of each
  // packed pixel.
  uint32_t row[6] = {0xffa1b2c3, 0xffa1b2c3, 0xffa1b2c3, 0xffa1b2c3, 0xffa1b2c3, 0xffa1b2c3};
  uint8_t dst[20];
  std::memset(dst, 0x5a, sizeof dst);
  fb24_32BltDown(reinterpret_cast<uint8_t*>(row), 24, 0, dst, 20, 0, 6, 1, GXcopy, 0x0000ff00);
  for (int i = 0; i < 18; i++) EXPECT_EQ(dst[i], i % 3 == 1 ? 0xb2 : 0x5a) << "byte " << i;
  EXPECT_EQ(dst[18], 0x5a);

  // Five pixels from an unaligned destination (pixel 1, byte 3) touch
  // exactly bytes 3 to 17.
  uint8_t wide[24];
  std::memset(wide, 0x5a, sizeof wide);
  fb24_32BltDown(reinterpret_cast<uint8_t*>(row), 24, 0, wide, 24, 1, 5, 1, GXcopy, FbAllOnes);
  for (int i = 0; i < 24; i++) {
    const bool inside = i >= 3 && i < 18;
    const uint8_t want = inside ? (i % 3 == 0 ? 0xc3 : i % 3 == 1 ? 0xb2 : 0xa1) : 0x5a;
    EXPECT_EQ(wide[i], want) << "byte " << i;
  }
}

// ---- The packed screen ------------------------------------------------------------

class Packed24 : public ScreenFixture {
 public:
  Packed24() : ScreenFixture(24, 24) {}

 protected:
  // Pixel (x, y) of a packed drawable (drawable-relative).
  uint32_t PixelAt(DrawablePtr drawable, int x, int y) {
    const FbDrawableBits d = fbGetDrawable(drawable);
    const auto* row = reinterpret_cast<const uint8_t*>(d.bits) +
                      static_cast<ptrdiff_t>(y + drawable->y + d.yoff) * d.stride * 4;
    return Get24(row, x + drawable->x + d.xoff);
  }
};

TEST_F(Packed24, ScreenWindowsAndPixmapsArePacked) {
  PixmapPtr screenPixmap = screen()->GetScreenPixmap(screen());
  ASSERT_NE(screenPixmap, nullptr);
  EXPECT_EQ(screenPixmap->drawable.bitsPerPixel, 24);
  // The stride comes from the frame buffer's row length at 24 bits, though
  // the depth's format says 32.
  EXPECT_EQ(screenPixmap->devKind, 1024 * 3);
  EXPECT_EQ(PixmapWidthPaddingInfo[24].bitsPerPixel, 32);
  EXPECT_EQ(root()->drawable.bitsPerPixel, 24);
  EXPECT_EQ(fbGetWindowPixmap(root()), screenPixmap);

  PixmapPtr p = CreatePixmap(5, 3, 24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->drawable.bitsPerPixel, 24);
  EXPECT_EQ(p->devKind, 16);  // 15 bytes, padded to whole words
  PixmapPtr deep = CreatePixmap(5, 3, 32);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->drawable.bitsPerPixel, 32);
}

TEST_F(Packed24, ModifyPixmapHeaderComputesPackedStride) {
  PixmapPtr p = CreatePixmap(4, 4, 24);
  ASSERT_NE(p, nullptr);
  struct Case {
    int width, bpp, stride, expected;
  };
  const Case cases[] = {
      {7, 24, -1, 24},  // 21 bytes padded
      {7, 0, -1, 24},   // the pixmap's own 24 bits
      {7, 24, 40, 40},  // a given stride is kept
      {0, 24, -1, 24},  // the pixmap's width (7 from above)
      {7, 32, -1, 28},  // 32 bits: the depth's format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " bpp " << c.bpp << " stride " << c.stride);
    ASSERT_TRUE(screen()->ModifyPixmapHeader(p, c.width, 0, 0, c.bpp, c.stride, nullptr));
    EXPECT_EQ(p->devKind, c.expected);
    if (c.bpp == 32) screen()->ModifyPixmapHeader(p, 0, 0, 0, 24, -1, nullptr);
  }
  EXPECT_FALSE(fb24_32ModifyPixmapHeader(nullptr, 1, 1, 24, 24, -1, nullptr));
}

TEST_F(Packed24, TileReformatsBothWays) {
  PixmapPtr tile = fbCreatePixmapBpp(screen(), 5, 3, 24, 32);
  ASSERT_NE(tile, nullptr);
  auto* bits = static_cast<uint8_t*>(tile->devPrivate.ptr);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) Put32(bits + y * tile->devKind, x, 0xab000000u | (y << 16) | (x << 8) | (x + y));
  PixmapPtr packed = fb24_32ReformatTile(tile, 24);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(packed->drawable.bitsPerPixel, 24);
  EXPECT_EQ(packed->drawable.depth, 24);
  EXPECT_EQ(packed->drawable.width, 5);
  EXPECT_EQ(packed->drawable.height, 3);
  PixmapPtr back = fb24_32ReformatTile(packed, 32);
  ASSERT_NE(back, nullptr);
  const auto* pb = static_cast<const uint8_t*>(packed->devPrivate.ptr);
  const auto* bb = static_cast<const uint8_t*>(back->devPrivate.ptr);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      const uint32_t want = static_cast<uint32_t>((y << 16) | (x << 8) | (x + y));
      EXPECT_EQ(Get24(pb + y * packed->devKind, x), want);
      EXPECT_EQ(Get32(bb + y * back->devKind, x), want);
    }
  // Only the two layouts of depth 24 convert.
  PixmapPtr eight = fbCreatePixmapBpp(screen(), 4, 4, 8, 8);
  EXPECT_EQ(fb24_32ReformatTile(eight, 32), nullptr);
  EXPECT_EQ(fb24_32ReformatTile(tile, 32), nullptr);
  for (PixmapPtr p : {tile, packed, back, eight}) fbDestroyPixmap(p);
}

TEST_F(Packed24, WindowTileInTheOtherLayoutIsConverted) {
  // A background tile stored at 32 bits for a packed window: the window
  // gets a packed copy and drops its reference to the old one.
  PixmapPtr tile = fbCreatePixmapBpp(screen(), 3, 2, 24, 32);
  ASSERT_NE(tile, nullptr);
  auto* bits = static_cast<uint8_t*>(tile->devPrivate.ptr);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) Put32(bits + y * tile->devKind, x, 0x7f000000u | static_cast<uint32_t>(x * 0x10101 + y));
  const unsigned oldState = root()->backgroundState;
  const PixUnion oldBackground = root()->background;
  root()->backgroundState = 3;  // pixmap
  root()->background.pixmap = tile;
  tile->refcnt++;  // the window's reference
  ASSERT_TRUE(screen()->ChangeWindowAttributes(root(), CWBackPixmap));
  PixmapPtr converted = root()->background.pixmap;
  EXPECT_NE(converted, tile);
  EXPECT_EQ(converted->drawable.bitsPerPixel, 24);
  EXPECT_EQ(tile->refcnt, 1);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) EXPECT_EQ(PixelAt(&converted->drawable, x, y), static_cast<uint32_t>(x * 0x10101 + y));
  root()->backgroundState = oldState;
  root()->background = oldBackground;
  fbDestroyPixmap(converted);
  fbDestroyPixmap(tile);
}

TEST_F(Packed24, PutZImageThroughClipAndGetImage) {
  PixmapPtr p = CreatePixmap(20, 6, 24);
  ASSERT_NE(p, nullptr);
  std::memset(p->devPrivate.ptr, 0, static_cast<size_t>(p->devKind) * 6);
  // Image of 10 x 4 at (3, 1); clip of two boxes cutting it.
  std::vector<uint32_t> image(10 * 4);
  for (int i = 0; i < 40; i++) image[i] = 0xff000000u | static_cast<uint32_t>(i * 0x010203 + 1);
  const Box boxes[2] = {{0, 0, 6, 3}, {8, 2, 20, 6}};
  Region clip;
  miRegionInit(&clip, nullptr, 0);
  for (const Box& b : boxes) {
    Region one;
    miRegionInit(&one, &b, 1);
    miUnion(&clip, &clip, &one);
    miRegionUninit(&one);
  }
  fb24_32PutZImage(&p->drawable, &clip, GXcopy, FbAllOnes, 3, 1, 10, 4, reinterpret_cast<uint8_t*>(image.data()),
                   40);
  miRegionUninit(&clip);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 20; x++) {
      const bool inImage = x >= 3 && x < 13 && y >= 1 && y < 5;
      const bool inClip = (x < 6 && y < 3) || (x >= 8 && y >= 2);
      const uint32_t want = inImage && inClip ? image[(y - 1) * 10 + (x - 3)] & 0xffffff : 0;
      EXPECT_EQ(PixelAt(&p->drawable, x, y), want) << x << "," << y;
    }

  // Read back as 32-bit pixels, whole and through a plane mask.
  std::vector<uint32_t> out(10 * 4, 0xdeadbeef);
  fb24_32GetImage(&p->drawable, 3, 1, 10, 4, ZPixmap, ~0ul, reinterpret_cast<char*>(out.data()));
  for (int i = 0; i < 40; i++) EXPECT_EQ(out[i], PixelAt(&p->drawable, 3 + i % 10, 1 + i / 10)) << i;
  std::fill(out.begin(), out.end(), 0xdeadbeef);
  fb24_32GetImage(&p->drawable, 3, 1, 10, 4, ZPixmap, 0x00ff00, reinterpret_cast<char*>(out.data()));
  for (int i = 0; i < 40; i++) EXPECT_EQ(out[i], PixelAt(&p->drawable, 3 + i % 10, 1 + i / 10) & 0x00ff00) << i;
}

TEST_F(Packed24, SpansThroughTwoBoxClip) {
  PixmapPtr p = CreatePixmap(16, 4, 24);
  ASSERT_NE(p, nullptr);
  std::memset(p->devPrivate.ptr, 0, static_cast<size_t>(p->devKind) * 4);
  GCPtr gc = CreateGC(&p->drawable);
  ASSERT_NE(gc, nullptr);
  const xRectangle rects[2] = {{0, 0, 4, 4}, {9, 0, 3, 4}};
  ASSERT_EQ(SetClipRects(gc, 0, 0, 2, rects, Unsorted), Success);
  ValidateGC(&p->drawable, gc);
  std::vector<uint32_t> src(14);
  for (int i = 0; i < 14; i++) src[i] = 0x10203 * (i + 1);
  DDXPointRec point{1, 2};
  int width = 14;
  fb24_32SetSpans(&p->drawable, gc, reinterpret_cast<char*>(src.data()), &point, &width, 1, true);
  for (int x = 0; x < 16; x++) {
    const bool written = (x >= 1 && x < 4) || (x >= 9 && x < 12);
    EXPECT_EQ(PixelAt(&p->drawable, x, 2), written ? src[x - 1] & 0xffffff : 0) << x;
    EXPECT_EQ(PixelAt(&p->drawable, x, 1), 0u) << x;
  }

  // GetSpans gives the row back as 32-bit pixels.
  std::vector<uint32_t> back(16, 0xdeadbeef);
  DDXPointRec from{0, 2};
  int w16 = 16;
  fb24_32GetSpans(&p->drawable, 16, &from, &w16, 1, reinterpret_cast<char*>(back.data()));
  for (int x = 0; x < 16; x++) EXPECT_EQ(back[x], PixelAt(&p->drawable, x, 2)) << x;
}

TEST_F(Packed24, CopyBetweenLayoutsWithRopAndMask) {
  PixmapPtr packed = CreatePixmap(12, 5, 24);
  PixmapPtr deep = fbCreatePixmapBpp(screen(), 12, 5, 24, 32);
  ASSERT_NE(packed, nullptr);
  ASSERT_NE(deep, nullptr);
  std::mt19937 rng(99);
  auto* pb = static_cast<uint8_t*>(packed->devPrivate.ptr);
  auto* db = static_cast<uint8_t*>(deep->devPrivate.ptr);
  for (int i = 0; i < packed->devKind * 5; i++) pb[i] = static_cast<uint8_t>(rng());
  for (int i = 0; i < deep->devKind * 5; i++) db[i] = static_cast<uint8_t>(rng());
  std::vector<uint8_t> packedBefore(pb, pb + packed->devKind * 5);
  std::vector<uint8_t> deepBefore(db, db + deep->devKind * 5);

  GCPtr gc = CreateGC(&packed->drawable, GCFunction | GCPlaneMask, {GXxor, 0x00ff00ff});
  ValidateGC(&packed->drawable, gc);
  // Down: deep (2..7, 1..3) displaced by (+1, +1) from the destination box.
  Box box{1, 0, 7, 3};
  fb24_32CopyMtoN(&deep->drawable, &packed->drawable, gc, &box, 1, 1, 1, false, false, 0, nullptr);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 12; x++) {
      const uint32_t before = Get24(packedBefore.data() + y * packed->devKind, x);
      uint32_t want = before;
      if (x >= 1 && x < 7 && y < 3)
        want = oracle::Rop(GXxor, Get32(deepBefore.data() + (y + 1) * deep->devKind, x + 1), before, 0x00ff00ff) &
               0xffffff;
      EXPECT_EQ(PixelAt(&packed->drawable, x, y), want) << x << "," << y;
    }

  // Up, without a GC: a plain copy, top byte 0.
  Box up{0, 4, 12, 5};
  fb24_32CopyMtoN(&packed->drawable, &deep->drawable, nullptr, &up, 1, 0, -4, false, false, 0, nullptr);
  for (int x = 0; x < 12; x++) EXPECT_EQ(Get32(db + 4 * deep->devKind, x), PixelAt(&packed->drawable, x, 0)) << x;
  fbDestroyPixmap(deep);
}

}  // namespace
}  // namespace hwtest
