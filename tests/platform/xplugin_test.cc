// The window library's contract as the back end relies on it: frames and
// their two images, drawing brackets, block operations, compositing,
// stacking, events on the library's own thread, and the variant builds.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/vmac/desktop.h"
#include "platform/vmac/display.h"
#include "platform/vmac/frame.h"
#include "platform/vmac/text.h"
#include "platform/vmac/snapshot.h"
#include "platform/xplugin/library_path.h"
#include "platform/xplugin/xplugin.h"

namespace {

class Xplugin : public ::testing::Test {
 protected:
  void SetUp() override { vmac::ResetFramesForTest(); }

  static xp_window_id Frame(int x, int y, int width, int height, uint32_t depth = XP_DEPTH_24,
                            int stackMode = XP_MAPPED_ABOVE) {
    xp_window_changes c{};
    c.x = x;
    c.y = y;
    c.width = unsigned(width);
    c.height = unsigned(height);
    c.depth = depth;
    c.stack_mode = stackMode;
    xp_window_id id = 0;
    EXPECT_EQ(xp_create_window(XP_ORIGIN | XP_SIZE | XP_DEPTH | XP_STACKING, &c, &id), XP_Success);
    return id;
  }

  // Draws pixel(x, y) into every pixel of a 32-bit frame, without marking.
  template <typename Pixel>
  static void Draw(xp_window_id id, Pixel pixel) {
    void* bits;
    unsigned int rowBytes;
    xp_box box;
    ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &bits, &rowBytes, &box), XP_Success);
    for (int y = 0; y < box.y2; ++y)
      for (int x = 0; x < box.x2; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + size_t(y) * rowBytes)[x] = pixel(x, y);
    ASSERT_EQ(xp_unlock_window(id, 0), XP_Success);
  }

  static void FlushAll(xp_window_id id) {
    vmac::FrameInfo info;
    vmac::GetFrameInfo(id, &info);
    xp_box all = {0, 0, int16_t(info.bounds.width), int16_t(info.bounds.height)};
    xp_mark_window(id, 1, &all, 0, 0);
    xp_flush_window(id);
  }

  static uint32_t Backing(xp_window_id id, int x, int y) {
    void* bits;
    unsigned int rowBytes;
    xp_lock_window(id, nullptr, nullptr, &bits, &rowBytes, nullptr);
    uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + size_t(y) * rowBytes)[x];
    xp_unlock_window(id, 0);
    return v;
  }

  static std::vector<vmac::WindowNumber> Numbers(std::initializer_list<xp_window_id> ids) {
    std::vector<vmac::WindowNumber> out;
    for (xp_window_id id : ids) {
      unsigned int n = 0;
      xp_get_native_window(id, &n);
      out.push_back(vmac::WindowNumber(n));
    }
    return out;
  }
};

constexpr uint32_t kWhite = 0xffffffff;

TEST_F(Xplugin, OnlyFlushedMarksReachTheScreen) {
  xp_window_id id = Frame(0, 0, 20, 10);
  Draw(id, [](int, int) { return kWhite; });
  EXPECT_EQ(vmac::FrontPixel(id, 3, 2), 0u) << "drawn but neither marked nor flushed";
  xp_box box = {0, 0, 5, 5};
  ASSERT_EQ(xp_mark_window(id, 1, &box, 2, 1), XP_Success);
  EXPECT_EQ(vmac::FrontPixel(id, 3, 2), 0u) << "marked but not flushed";
  ASSERT_EQ(xp_flush_window(id), XP_Success);
  EXPECT_EQ(vmac::FrontPixel(id, 2, 1), kWhite);
  EXPECT_EQ(vmac::FrontPixel(id, 6, 5), kWhite) << "the box moved by (2, 1)";
  EXPECT_EQ(vmac::FrontPixel(id, 1, 1), 0u);
  EXPECT_EQ(vmac::FrontPixel(id, 7, 1), 0u);

  // Unlocking with flush shows what was marked during the bracket.
  void* bits;
  unsigned int rowBytes;
  ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &bits, &rowBytes, nullptr), XP_Success);
  static_cast<uint32_t*>(bits)[19] = 0xff00ff00;
  xp_box corner = {19, 0, 20, 1};
  xp_mark_window(id, 1, &corner, 0, 0);
  ASSERT_EQ(xp_unlock_window(id, 1), XP_Success);
  EXPECT_EQ(vmac::FrontPixel(id, 19, 0), 0xff00ff00u);
  EXPECT_EQ(xp_unlock_window(id, 1), XP_BadState) << "not locked";
}

// Marks are kept short: covered boxes add nothing, and boxes that make one
// box together become one. Whatever the folding, a flush shows exactly the
// marked pixels.
TEST_F(Xplugin, MarksFoldWithoutShowingUnmarkedPixels) {
  struct Case {
    const char* name;
    std::vector<xp_box> marks;
    int kept;
  };
  const Case cases[] = {
      {"apart", {{0, 0, 2, 2}, {4, 4, 6, 6}}, 2},
      {"inside another", {{0, 0, 6, 6}, {1, 1, 3, 3}}, 1},
      {"covering another", {{1, 1, 3, 3}, {0, 0, 6, 6}}, 1},
      {"the same twice", {{2, 2, 4, 4}, {2, 2, 4, 4}}, 1},
      {"side by side", {{0, 0, 2, 3}, {2, 0, 5, 3}}, 1},
      {"one above the other, overlapping", {{1, 0, 3, 4}, {1, 2, 3, 7}}, 1},
      {"a row that closes up", {{0, 0, 1, 1}, {2, 0, 3, 1}, {1, 0, 2, 1}}, 1},
      {"a grown box then joins an earlier one", {{0, 3, 4, 5}, {0, 0, 2, 3}, {2, 0, 4, 3}}, 1},
      {"corners only touching", {{0, 0, 2, 2}, {2, 2, 4, 4}}, 2},
      {"overlapping, not a box together", {{0, 0, 3, 3}, {2, 2, 5, 5}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vmac::ResetFramesForTest();
    xp_window_id id = Frame(0, 0, 8, 8);
    Draw(id, [](int, int) { return kWhite; });
    for (const xp_box& m : c.marks) ASSERT_EQ(xp_mark_window(id, 1, &m, 0, 0), XP_Success);
    vmac::FrameInfo info;
    vmac::GetFrameInfo(id, &info);
    EXPECT_EQ(info.markCount, c.kept);
    ASSERT_EQ(xp_flush_window(id), XP_Success);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool marked = false;
        for (const xp_box& m : c.marks) marked = marked || (x >= m.x1 && y >= m.y1 && x < m.x2 && y < m.y2);
        EXPECT_EQ(vmac::FrontPixel(id, x, y), marked ? kWhite : 0u) << x << "," << y;
      }
  }
}

TEST_F(Xplugin, UpdatesWaitWhileDisabled) {
  xp_window_id id = Frame(0, 0, 4, 4);
  Draw(id, [](int, int) { return kWhite; });
  xp_disable_update();
  xp_disable_update();
  FlushAll(id);
  EXPECT_EQ(vmac::FrontPixel(id, 0, 0), 0u);
  xp_reenable_update();
  EXPECT_EQ(vmac::FrontPixel(id, 0, 0), 0u) << "one disable is still in force";
  xp_reenable_update();
  EXPECT_EQ(vmac::FrontPixel(id, 0, 0), kWhite);
}

TEST_F(Xplugin, DrawingOutsideALockFaults) {
  xp_window_id id = Frame(0, 0, 8, 8);
  void* bits;
  unsigned int rowBytes;
  ASSERT_EQ(xp_lock_window(id, nullptr, nullptr, &bits, &rowBytes, nullptr), XP_Success);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bits) % 4096, 0u) << "page-aligned";
  static_cast<volatile uint32_t*>(bits)[0] = kWhite;  // inside the bracket: fine
  ASSERT_EQ(xp_unlock_window(id, 0), XP_Success);
  EXPECT_DEATH(static_cast<volatile uint32_t*>(bits)[0] = 0, "");
}

// A frame whose pixel (x, y) says where it was drawn.
uint32_t Where(int x, int y) { return 0xff000000u | uint32_t(x) << 8 | uint32_t(y); }

TEST_F(Xplugin, ResizesKeepTheGravityCorner) {
  struct Case {
    uint32_t gravity;
    int width, height;
    int newX, newY;  // where the old pixel (0, 0) lands, or -1: nothing kept
  };
  const Case cases[] = {
      {XP_GRAVITY_TOP_LEFT, 6, 5, 0, 0},     {XP_GRAVITY_TOP_RIGHT, 6, 5, 2, 0},
      {XP_GRAVITY_BOTTOM_RIGHT, 6, 5, 2, 1}, {XP_GRAVITY_BOTTOM_LEFT, 6, 5, 0, 1},
      {XP_GRAVITY_NONE, 6, 5, -1, -1},       {XP_GRAVITY_BOTTOM_RIGHT, 2, 2, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gravity " << c.gravity << " to " << c.width << "x" << c.height);
    vmac::ResetFramesForTest();
    xp_window_id id = Frame(10, 10, 4, 4);
    Draw(id, Where);
    FlushAll(id);
    xp_window_changes ch{};
    ch.x = 8;
    ch.y = 9;
    ch.width = unsigned(c.width);
    ch.height = unsigned(c.height);
    ch.bit_gravity = c.gravity;
    ASSERT_EQ(xp_configure_window(id, XP_ORIGIN | XP_SIZE, &ch), XP_Success);
    vmac::FrameInfo info;
    vmac::GetFrameInfo(id, &info);
    EXPECT_EQ(info.bounds, (vmac::Rect{8, 9, c.width, c.height}));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        int ox = x - c.newX, oy = y - c.newY;
        uint32_t expected = c.newX != -1 && ox >= 0 && oy >= 0 && ox < 4 && oy < 4 ? Where(ox, oy) : 0;
        ASSERT_EQ(Backing(id, x, y), expected) << x << "," << y;
        ASSERT_EQ(vmac::FrontPixel(id, x, y), expected) << "on screen too: " << x << "," << y;
      }
  }
}

TEST_F(Xplugin, ScrollingCopiesOnScreenToo) {
  xp_window_id id = Frame(0, 0, 4, 4);
  Draw(id, Where);
  FlushAll(id);
  xp_box up = {0, 0, 4, 3};
  ASSERT_EQ(xp_copy_window(id, id, 1, &up, 0, 1), XP_Success);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(Backing(id, 1, y), Where(1, y + 1));
    EXPECT_EQ(vmac::FrontPixel(id, 1, y), Where(1, y + 1));
  }
  EXPECT_EQ(Backing(id, 1, 3), Where(1, 3)) << "the last row is not a destination";
  // Two boxes whose sources overlap each other's destinations: both read
  // the pixels as they were.
  xp_box halves[2] = {{0, 0, 2, 4}, {2, 0, 4, 4}};
  Draw(id, Where);
  ASSERT_EQ(xp_copy_window(id, id, 2, halves, 1, 0), XP_Success);
  EXPECT_EQ(Backing(id, 1, 0), Where(2, 0));
  EXPECT_EQ(Backing(id, 2, 0), Where(3, 0));
  EXPECT_EQ(xp_copy_window(id, Frame(0, 0, 2, 2), 1, &up, 0, 1), XP_BadValue) << "only inside one frame";
}

TEST_F(Xplugin, ShapesAreSetAndRemoved) {
  xp_window_id id = Frame(0, 0, 10, 10);
  xp_box boxes[2] = {{0, 0, 4, 2}, {0, 2, 2, 6}};
  xp_window_changes c{};
  c.shape_nrects = 2;
  c.shape_rects = boxes;
  c.shape_tx = 1;
  c.shape_ty = 2;
  ASSERT_EQ(xp_configure_window(id, XP_SHAPE, &c), XP_Success);
  vmac::FrameInfo info;
  vmac::GetFrameInfo(id, &info);
  EXPECT_TRUE(info.shaped);
  EXPECT_EQ(info.shape, (std::vector<vmac::Box>{{1, 2, 5, 4}, {1, 4, 3, 8}}));
  c.shape_nrects = -2;
  EXPECT_EQ(xp_configure_window(id, XP_SHAPE, &c), XP_BadValue);
  vmac::GetFrameInfo(id, &info);
  EXPECT_EQ(info.shape.size(), 2u) << "a refused change changes nothing";
  c.shape_nrects = -1;
  c.shape_rects = nullptr;
  ASSERT_EQ(xp_configure_window(id, XP_SHAPE, &c), XP_Success);
  vmac::GetFrameInfo(id, &info);
  EXPECT_FALSE(info.shaped);
}

TEST_F(Xplugin, StackingAndLevels) {
  xp_window_id a = Frame(0, 0, 4, 4), b = Frame(0, 0, 4, 4), c = Frame(0, 0, 4, 4);
  EXPECT_EQ(vmac::WindowsBackToFront(), Numbers({a, b, c}));
  xp_window_changes ch{};
  ch.stack_mode = XP_MAPPED_BELOW;
  ch.sibling = c;
  ASSERT_EQ(xp_configure_window(a, XP_STACKING, &ch), XP_Success);
  EXPECT_EQ(vmac::WindowsBackToFront(), Numbers({b, a, c})) << "directly beneath the sibling";
  ch.stack_mode = XP_UNMAPPED;
  ASSERT_EQ(xp_configure_window(b, XP_STACKING, &ch), XP_Success);
  EXPECT_EQ(vmac::WindowsBackToFront(), Numbers({a, c}));
  ch.window_level = vmac::kFloatingWindowLevel;
  ASSERT_EQ(xp_configure_window(a, XP_WINDOW_LEVEL, &ch), XP_Success);
  ch.stack_mode = XP_MAPPED_ABOVE;
  ASSERT_EQ(xp_configure_window(c, XP_STACKING, &ch), XP_Success);
  EXPECT_EQ(vmac::WindowsBackToFront(), Numbers({c, a})) << "a higher level stays in front";
  ch.stack_mode = XP_MAPPED_BELOW;
  ch.sibling = 0xdead;
  EXPECT_EQ(xp_configure_window(c, XP_STACKING, &ch), XP_BadWindow);
  ch.stack_mode = 7;
  EXPECT_EQ(xp_configure_window(c, XP_STACKING, &ch), XP_BadValue);
  EXPECT_EQ(xp_configure_window(0xdead, XP_STACKING, &ch), XP_BadWindow);
  // A frame made at a level, created straight onto the screen.
  xp_window_changes shielded{};
  shielded.width = shielded.height = 2;
  shielded.window_level = vmac::kShieldingWindowLevel;
  shielded.stack_mode = XP_MAPPED_ABOVE;
  xp_window_id s = 0;
  ASSERT_EQ(xp_create_window(XP_SIZE | XP_WINDOW_LEVEL | XP_STACKING, &shielded, &s), XP_Success);
  EXPECT_EQ(vmac::WindowsBackToFront(), Numbers({c, a, s}));
}

TEST_F(Xplugin, DepthCodesAndTransients) {
  struct Case {
    uint32_t code;
    int bpp;
  };
  for (Case c : {Case{XP_DEPTH_24, 32}, Case{XP_DEPTH_15, 16}, Case{XP_DEPTH_8, 8}, Case{0, 32}}) {
    xp_window_id id = Frame(0, 0, 3, 2, c.code);
    vmac::FrameInfo info;
    vmac::GetFrameInfo(id, &info);
    EXPECT_EQ(info.bitsPerPixel, c.bpp) << "depth code " << c.code;
  }
  xp_window_id rgb555 = Frame(0, 0, 3, 2, XP_DEPTH_15);
  void* bits;
  unsigned int rowBytes;
  ASSERT_EQ(xp_lock_window(rgb555, nullptr, nullptr, &bits, &rowBytes, nullptr), XP_Success);
  EXPECT_EQ(rowBytes, 8u) << "3 pixels of 2 bytes, rows of whole words";
  static_cast<uint16_t*>(bits)[1] = 0x7c00;
  xp_box px = {1, 0, 2, 1};
  xp_mark_window(rgb555, 1, &px, 0, 0);
  xp_unlock_window(rgb555, 1);
  EXPECT_EQ(vmac::FrontPixel(rgb555, 1, 0), 0xffff0000u) << "red, opaque on screen";

  xp_window_id parent = Frame(0, 0, 2, 2), child = Frame(0, 0, 2, 2);
  xp_window_changes t{};
  t.transient_for = parent;
  ASSERT_EQ(xp_configure_window(child, XP_TRANSIENT_FOR, &t), XP_Success);
  vmac::FrameInfo info;
  vmac::GetFrameInfo(child, &info);
  EXPECT_EQ(info.transientFor, parent);
  t.transient_for = 0xbad;
  EXPECT_EQ(xp_configure_window(child, XP_TRANSIENT_FOR, &t), XP_BadWindow);
}

TEST_F(Xplugin, NativeWindowNumbers) {
  xp_window_id id = Frame(0, 0, 2, 2);
  unsigned int number = 0;
  ASSERT_EQ(xp_get_native_window(id, &number), XP_Success);
  xp_window_id found = 0;
  EXPECT_TRUE(xp_lookup_native_window(number, &found));
  EXPECT_EQ(found, id);
  vmac::WindowNumber app = vmac::AddApplicationWindow({0, 0, 1, 1}, kWhite);
  EXPECT_FALSE(xp_lookup_native_window(unsigned(app), &found)) << "the application's own window";
  EXPECT_EQ(xp_get_native_window(0xbad, &number), XP_BadWindow);
  ASSERT_EQ(xp_destroy_window(id), XP_Success);
  EXPECT_FALSE(xp_lookup_native_window(number, &found));
  EXPECT_EQ(xp_destroy_window(id), XP_BadWindow);
}

TEST_F(Xplugin, CopyBytesMovesRowByRow) {
  // Rows of 8 bytes in a buffer of 4 rows; each case copies 2 rows of 6 bytes.
  struct Case {
    const char* name;
    int srcOffset, srcRowBytes, dstOffset, dstRowBytes;
    const char* expected;
  };
  const Case cases[] = {
      {"apart", 0, 8, 16, 8, "abcdefgh" "ijklmnop" "abcdefwx" "ijklmnEF"},
      {"rows flipped by negative row bytes", 8, -8, 16, 8, "abcdefgh" "ijklmnop" "ijklmnwx" "abcdefEF"},
      {"overlapping rows walked bottom to top", 8, -8, 16, -8, "abcdefgh" "abcdefop" "ijklmnwx" "yzABCDEF"},
      {"overlap inside each row", 0, 8, 1, 8, "aabcdefh" "iijklmnp" "qrstuvwx" "yzABCDEF"},
  };
  for (const Case& c : cases) {
    char buffer[33] = "abcdefghijklmnopqrstuvwxyzABCDEF";
    xp_copy_bytes(6, 2, buffer + c.srcOffset, c.srcRowBytes, buffer + c.dstOffset, c.dstRowBytes);
    EXPECT_EQ(std::string(buffer, 32), c.expected) << c.name;
  }
}

TEST_F(Xplugin, FillBytesRepeatsTheWord) {
  uint32_t words[3][3] = {};
  xp_fill_bytes(8, 2, 0x11223344, &words[2][0], -12);
  EXPECT_EQ(words[2][0], 0x11223344u);
  EXPECT_EQ(words[1][1], 0x11223344u);
  EXPECT_EQ(words[2][2], 0u);
  EXPECT_EQ(words[0][0], 0u) << "two rows, walked upwards";
  uint8_t bytes[8] = {};
  xp_fill_bytes(6, 1, 0x04030201, bytes, 8);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 0, 0}));
}

TEST_F(Xplugin, CompositeArithmetic) {
  struct Case {
    const char* name;
    uint32_t source, destination;
    uint8_t mask;
    uint32_t expected;
  };
  // Over with a solid source and an a8 mask: nothing at 0, the source alone
  // when opaque under 0xff, else the source (scaled by the mask) over the
  // destination, every channel as min(255, d·(255 − sa)/255 + s).
  const Case overCases[] = {
      {"mask 0 leaves the destination", 0xff102030, 0xff405060, 0x00, 0xff405060},
      {"opaque source under a full mask", 0xff102030, 0xff405060, 0xff, 0xff102030},
      {"half-transparent blue over white", 0x80000080, 0xffffffff, 0xff, 0xff7f7fff},
      {"half-transparent black over white", 0x80000000, 0xffffffff, 0xff, 0xff7f7f7f},
      {"half mask", 0x80000080, 0xffffffff, 0x80, 0xffbfbfff},
      {"opaque source under a half mask", 0xffff0000, 0xff0000ff, 0x80, 0xff80007f},
  };
  for (const Case& c : overCases) {
    uint32_t solid = c.source, pixels[2] = {c.destination, c.destination};
    uint8_t mask[2] = {c.mask, c.mask};
    void* src[2] = {&solid, &solid};
    void* dst[2] = {pixels, pixels};
    int dstRowBytes[2] = {8, 8};
    ASSERT_EQ(xp_composite_pixels(2, 1, 0x01010201, src, nullptr, mask, 2, dst, dstRowBytes), 0) << c.name;
    EXPECT_EQ(pixels[0], c.expected) << c.name;
    EXPECT_EQ(pixels[1], c.expected) << c.name;
  }

  // Copy keeps the destination's alpha (the frame's opaque byte), here with
  // rows walked upwards.
  uint32_t source[2][2] = {{0x00112233, 0x80445566}, {0x12778899, 0xffaabbcc}};
  uint32_t target[2][2] = {{0xff000000, 0xff000000}, {0x7f000000, 0x00000000}};
  void* src[2] = {&source[1][0], nullptr};
  int srcRowBytes[2] = {-8, 0};
  void* dst[2] = {&target[0][0], &target[0][0]};
  int dstRowBytes[2] = {8, 8};
  ASSERT_EQ(xp_composite_pixels(2, 2, 0x00010001, src, srcRowBytes, nullptr, 0, dst, dstRowBytes), 0);
  EXPECT_EQ(target[0][0], 0xff778899u);
  EXPECT_EQ(target[0][1], 0xffaabbccu);
  EXPECT_EQ(target[1][0], 0x7f112233u);
  EXPECT_EQ(target[1][1], 0x00445566u);

  // What the library does not do, the caller must: nothing is touched.
  uint32_t untouched = 0x12345678;
  void* one[2] = {&untouched, &untouched};
  for (uint32_t function : {0x03010201u, 0x01020201u, 0x01010301u, 0x00010201u, 0x01010202u})
    EXPECT_NE(xp_composite_pixels(1, 1, function, one, nullptr, &untouched, 1, one, dstRowBytes), 0) << function;
  EXPECT_EQ(untouched, 0x12345678u);
}

// Copy over rows of every length around the processor's block of 16 pixels,
// from an image, from one colour and between rows that share memory: each
// pixel takes the colour as if copied one by one in order, keeps its own
// alpha, and nothing past the row changes.
TEST_F(Xplugin, CopyKeepsTheAlphaOfEveryPixelOfLongRows) {
  for (unsigned width : {1u, 15u, 16u, 17u, 37u, 64u}) {
    for (int shift : {-1000, 0, 1}) {  // the source apart (an image, or one colour), or sharing the row
      const bool solid = shift == 0;
      std::vector<uint32_t> row(80), source(80);
      for (size_t i = 0; i < row.size(); ++i) {
        row[i] = uint32_t(i * 0x01020304u) ^ (uint32_t(i % 4) << 30);
        source[i] = 0x5a000000u | uint32_t(i * 0x00030507u);
      }
      std::vector<uint32_t> expected = row;
      const uint32_t* from = shift == 1 ? &expected[1] : &source[1];
      uint32_t* to = shift == 1 ? &expected[2] : &expected[1];
      for (unsigned x = 0; x < width; ++x) to[x] = (from[solid ? 0 : x] & 0x00ffffff) | (to[x] & 0xff000000);
      void* src[2] = {shift == 1 ? &row[1] : &source[1], nullptr};
      int srcRowBytes[2] = {int(4 * row.size()), 0};
      void* dst[2] = {shift == 1 ? &row[2] : &row[1], nullptr};
      int dstRowBytes[2] = {int(4 * row.size()), 0};
      ASSERT_EQ(xp_composite_pixels(width, 1, 0x00010001, src, solid ? nullptr : srcRowBytes, nullptr, 0, dst,
                                    dstRowBytes),
                0);
      EXPECT_EQ(row, expected) << width << " pixels, source " << (solid ? "one colour" : shift ? "sharing" : "apart");
    }
  }
}

TEST_F(Xplugin, CursorGoesToTheDesktop) {
  const uint8_t image[2 * 4] = {0xff, 0x11, 0x22, 0x33, 0x80, 0x80, 0x00, 0x00};
  ASSERT_EQ(xp_set_cursor(2, 1, 1, 0, image, 8), XP_Success);
  vmac::CursorImage c = vmac::CurrentCursor();
  EXPECT_EQ(c.width, 2);
  EXPECT_EQ(c.hotX, 1);
  EXPECT_EQ(c.argb, (std::vector<uint32_t>{0xff112233, 0x80800000}));
  xp_hide_cursor();
  EXPECT_FALSE(vmac::CursorVisible());
  xp_show_cursor();
  EXPECT_TRUE(vmac::CursorVisible());
  EXPECT_EQ(xp_set_cursor(2, 1, 0, 0, image, 4), XP_BadValue) << "rows shorter than the width";
}

TEST_F(Xplugin, FrameDecorationGeometry) {
  const xp_box outer = {0, 0, 200, 150}, inner = {0, 22, 200, 150};
  xp_box r;
  ASSERT_EQ(xp_frame_get_rect(XP_FRAME_RECT_TITLEBAR, 0, &outer, &inner, &r), XP_Success);
  EXPECT_EQ(r.y2, 22);
  EXPECT_EQ(r.x2, 200);
  ASSERT_EQ(xp_frame_get_rect(XP_FRAME_RECT_TRACKING, 0, &outer, &inner, &r), XP_Success);
  EXPECT_EQ(r.x1, 7);
  EXPECT_EQ(r.x2, 7 + 40 + 14);
  ASSERT_EQ(xp_frame_get_rect(XP_FRAME_RECT_GROWBOX, 0, &outer, &inner, &r), XP_Success);
  EXPECT_EQ(r.x1, 185);
  EXPECT_EQ(xp_frame_get_rect(99, 0, &outer, &inner, &r), XP_BadValue);
  struct Hit {
    int x, y, expected;
  };
  for (Hit h : {Hit{8, 5, XP_FRAME_HIT_CLOSE}, Hit{30, 10, XP_FRAME_HIT_MINIMIZE}, Hit{50, 17, XP_FRAME_HIT_ZOOM},
                Hit{100, 10, XP_FRAME_HIT_TITLEBAR}, Hit{199, 149, XP_FRAME_HIT_GROWBOX},
                Hit{100, 100, XP_FRAME_HIT_CONTENT}, Hit{300, 10, XP_FRAME_HIT_NONE}}) {
    int result = -1;
    ASSERT_EQ(xp_frame_hit_test(0, h.x, h.y, &outer, &inner, &result), XP_Success);
    EXPECT_EQ(result, h.expected) << h.x << "," << h.y;
  }
  xp_window_id id = Frame(0, 0, 200, 150);
  const uint8_t title[] = "xterm";
  ASSERT_EQ(xp_frame_draw(id, 0, XP_FRAME_ATTR_ACTIVE, &outer, &inner, 5, title), XP_Success);
  ASSERT_EQ(xp_flush_window(id), XP_Success) << "the drawing is marked";
  EXPECT_EQ(vmac::FrontPixel(id, 190, 10), 0xffd6d6d6u) << "the bar right of the title";
  EXPECT_EQ(vmac::FrontPixel(id, 10, 8), 0xffff5f57u) << "the close button, active";
  EXPECT_EQ(vmac::FrontPixel(id, 100, 30), 0u) << "the content is not drawn";
  EXPECT_EQ(xp_frame_draw(0xbad, 0, 0, &outer, &inner, 0, nullptr), XP_BadWindow);
}

// The title in the bar: where the text's full coverage is, the title's
// colour (the frame's state chooses it); a long title starts right of the
// buttons. Shown without a flush of the caller's.
TEST_F(Xplugin, FrameDrawWritesTheTitleCentredInTheBar) {
  if (!vmac::TextAvailable()) GTEST_SKIP() << "no system font";
  struct Case {
    const char* title;
    unsigned attributes;
    uint32_t ink;
  } cases[] = {{"xterm", XP_FRAME_ATTR_ACTIVE, XP_FRAME_TITLE_COLOUR},
               {"xlogo", 0, XP_FRAME_TITLE_INACTIVE_COLOUR},
               {"A rather long title that does not fit between the buttons and the edge", XP_FRAME_ATTR_ACTIVE,
                XP_FRAME_TITLE_COLOUR}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    const xp_box outer = {0, 0, 200, 150}, inner = {0, 22, 200, 150};
    xp_window_id id = Frame(0, 0, 200, 150);
    ASSERT_EQ(xp_frame_draw(id, 0, k.attributes, &outer, &inner, unsigned(strlen(k.title)),
                            reinterpret_cast<const uint8_t*>(k.title)),
              XP_Success);
    const vmac::TextBitmap text = vmac::RenderText(k.title, {XP_FRAME_TITLE_PIXEL_SIZE, false});
    ASSERT_GT(text.width, 0);
    const int left = std::max(7 + 2 * 20 + 14 + 7, (200 - text.width) / 2), top = (22 - text.height) / 2;
    // Each pixel is the bar's colour blended with the title's by the text's
    // coverage there.
    const auto blend = [&](unsigned cover) {
      uint32_t out = 0xff000000u;
      for (int shift = 0; shift < 24; shift += 8)
        out |= ((((0xffd6d6d6u >> shift) & 0xff) * (255 - cover) + ((k.ink >> shift) & 0xff) * cover + 127) / 255)
               << shift;
      return out;
    };
    int dark = 0, wrong = 0;
    for (int y = 0; y < text.height; y++)
      for (int x = 0; x < text.width && left + x < 200; x++) {
        const unsigned cover = text.coverage[size_t(y) * text.width + x];
        dark += cover > 128;
        wrong += vmac::FrontPixel(id, left + x, top + y) != blend(cover);
      }
    ASSERT_GT(dark, 10);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(vmac::FrontPixel(id, left - 1, 11), 0xffd6d6d6u) << "nothing left of the title";
    xp_destroy_window(id);
  }
}

TEST_F(Xplugin, SurfacesAreBookkept) {
  xp_window_id id = Frame(0, 0, 8, 8);
  xp_surface_id s = 0, p = 0;
  ASSERT_EQ(xp_create_surface(id, &s), XP_Success);
  ASSERT_EQ(xp_create_surface(0, &p), XP_Success) << "a surface of no window (a pixmap's)";
  EXPECT_NE(s, p);
  EXPECT_EQ(xp_create_surface(0xbad, &p), XP_BadWindow);
  xp_window_changes c{};
  c.x = 1;
  c.y = 2;
  c.width = 3;
  c.height = 4;
  c.stack_mode = XP_MAPPED_ABOVE;
  c.depth = XP_DEPTH_24;
  ASSERT_EQ(xp_configure_surface(s, XP_ORIGIN | XP_SIZE | XP_STACKING | XP_DEPTH, &c), XP_Success);
  vmac::SurfaceInfo info;
  ASSERT_TRUE(vmac::GetSurfaceInfo(s, &info));
  EXPECT_EQ(info.frame, id);
  EXPECT_EQ(info.bounds, (vmac::Rect{1, 2, 3, 4}));
  EXPECT_EQ(info.stackMode, XP_MAPPED_ABOVE);
  unsigned int key[2] = {}, again[2] = {};
  ASSERT_EQ(xp_export_surface(id, s, 7, key), XP_Success);
  ASSERT_EQ(xp_export_surface(id, s, 7, again), XP_Success);
  EXPECT_EQ(key[0], again[0]);
  EXPECT_EQ(key[1], again[1]);
  EXPECT_EQ(xp_export_surface(id, p, 7, key), XP_BadSurface) << "not that window's surface";
  ASSERT_EQ(xp_destroy_surface(s), XP_Success);
  EXPECT_EQ(xp_destroy_surface(s), XP_BadSurface);
  EXPECT_EQ(xp_configure_surface(s, XP_ORIGIN, &c), XP_BadSurface);
}

// What the callback saw.
struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<unsigned int, std::vector<uint32_t>>> events;
  std::vector<std::thread::id> threads;

  static void Callback(unsigned int kind, const void* data, unsigned int size, void* closure) {
    auto* self = static_cast<Heard*>(closure);
    std::vector<uint32_t> words(size / 4);
    if (size) std::memcpy(words.data(), data, size);
    std::lock_guard guard(self->lock);
    self->events.push_back({kind, words});
    self->threads.push_back(std::this_thread::get_id());
    self->changed.notify_all();
  }

  // Waits for n events; the time limit only keeps a broken library from
  // hanging the test.
  bool WaitFor(size_t n) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), [&] { return events.size() >= n; });
  }
};

TEST_F(Xplugin, EventsArriveOnTheLibrarysOwnThread) {
  Heard heard;
  EXPECT_EQ(xp_select_events(59, Heard::Callback, &heard), XP_BadState) << "not before the library starts";
  ASSERT_EQ(xp_init(8), XP_Success);
  ASSERT_EQ(xp_select_events(59, Heard::Callback, &heard), XP_Success);
  xp_window_id id = Frame(0, 0, 4, 4);
  xp_surface_id s = 0, t = 0;
  xp_create_surface(id, &s);
  xp_create_surface(id, &t);

  ASSERT_TRUE(vmac::SelectPreset("side-by-side"));
  ASSERT_TRUE(vmac::SetFrameStateBySystem(id, 3));
  ASSERT_TRUE(vmac::MoveFrameBySystem(id, 40, 50));
  ASSERT_TRUE(vmac::ChangeSurfaceBySystem(s));
  ASSERT_TRUE(vmac::DestroySurfaceBySystem(t));
  ASSERT_TRUE(heard.WaitFor(5));
  std::lock_guard guard(heard.lock);
  using Event = std::pair<unsigned int, std::vector<uint32_t>>;
  EXPECT_EQ(heard.events, (std::vector<Event>{{XP_EVENT_DISPLAY_CHANGED, {}},
                                              {XP_EVENT_WINDOW_STATE, {id, 3}},
                                              {XP_EVENT_WINDOW_MOVED, {id}},
                                              {XP_EVENT_SURFACE_CHANGED, {s}},
                                              {XP_EVENT_SURFACE_DESTROYED, {t}}}));
  for (std::thread::id thread : heard.threads) EXPECT_NE(thread, std::this_thread::get_id());
  vmac::FrameInfo info;
  vmac::GetFrameInfo(id, &info);
  EXPECT_EQ(info.bounds.x, 40);
  vmac::SurfaceInfo gone;
  EXPECT_FALSE(vmac::GetSurfaceInfo(t, &gone)) << "destroyed by the system";
}

TEST_F(Xplugin, EventsOutsideTheMaskAreNotDelivered) {
  Heard heard;
  ASSERT_EQ(xp_init(8), XP_Success);
  ASSERT_EQ(xp_select_events(XP_EVENT_DISPLAY_CHANGED, Heard::Callback, &heard), XP_Success);
  xp_window_id id = Frame(0, 0, 4, 4);
  vmac::SetFrameStateBySystem(id, 1);  // not selected
  vmac::SelectPreset("single");
  ASSERT_TRUE(heard.WaitFor(1));
  std::lock_guard guard(heard.lock);
  ASSERT_EQ(heard.events.size(), 1u) << "events come in order, so the state change would have come first";
  EXPECT_EQ(heard.events[0].first, unsigned(XP_EVENT_DISPLAY_CHANGED));
  xp_select_events(0, nullptr, nullptr);
}

// The server thread draws while the main thread asks which windows are the
// server's and a snapshot is taken: one model, no torn state (the sanitizer
// builds check the memory; the answers must stay consistent).
TEST_F(Xplugin, ConcurrentCallersShareOneModel) {
  constexpr int kRounds = 100;
  std::thread server([] {
    for (int i = 0; i < kRounds; ++i) {
      xp_window_id id = Frame(i % 50, i % 30, 16, 16);
      Draw(id, [](int, int) { return kWhite; });
      FlushAll(id);
      xp_destroy_window(id);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    for (xp_window_id id : vmac::AllFrames()) {
      unsigned int number = 0;
      xp_window_id found = 0;
      if (xp_get_native_window(id, &number) == XP_Success && xp_lookup_native_window(number, &found)) {
        EXPECT_EQ(found, id);
      }
    }
    vmac::Image picture = vmac::SnapshotArea({0, 0, 80, 60}, false);
    for (uint32_t p : picture.argb)
      ASSERT_TRUE(p == kWhite || p == vmac::kDesktopBackground || p == vmac::kMenuBarColour) << std::hex << p;
  }
  server.join();
  EXPECT_TRUE(vmac::AllFrames().empty());
  EXPECT_TRUE(vmac::WindowsBackToFront().empty());
}

// Every entry point the back end binds, the last one optional.
const char* const kEntryPoints[] = {
    "xp_composite_area_threshold", "xp_composite_pixels", "xp_configure_surface", "xp_configure_window",
    "xp_copy_bytes", "xp_copy_bytes_threshold", "xp_copy_window", "xp_create_surface", "xp_create_window",
    "xp_destroy_surface", "xp_destroy_window", "xp_disable_update", "xp_export_surface", "xp_fill_bytes",
    "xp_fill_bytes_threshold", "xp_flush_window", "xp_frame_draw", "xp_frame_get_rect", "xp_frame_hit_test",
    "xp_get_native_window", "xp_hide_cursor", "xp_init", "xp_lock_window", "xp_lookup_native_window",
    "xp_mark_window", "xp_reenable_update", "xp_scroll_area_threshold", "xp_select_events", "xp_set_cursor",
    "xp_show_cursor", "xp_unlock_window", "xp_set_dock_proxy"};

TEST(XpluginLibraries, TheVariantsLackOneEntryEach) {
  struct Case {
    const char* path;
    const char* missing;  // null: none
  };
  const Case cases[] = {{HW_XPLUGIN_DEFAULT_PATH, nullptr},
                        {HW_XPLUGIN_WITHOUT_UNLOCK_PATH, "xp_unlock_window"},
                        {HW_XPLUGIN_WITHOUT_DOCK_PROXY_PATH, "xp_set_dock_proxy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    void* library = dlopen(c.path, RTLD_LOCAL | RTLD_LAZY);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : kEntryPoints) {
      bool wanted = !c.missing || std::strcmp(name, c.missing) != 0;
      EXPECT_EQ(dlsym(library, name) != nullptr, wanted) << name;
    }
    dlclose(library);
  }
}

TEST(XpluginLibraries, ThePathIsABuildDefaultTheEnvironmentOverrides) {
  unsetenv("HW_XPLUGIN_PATH");
  EXPECT_STREQ(vmac::XpluginLibraryPath(), HW_XPLUGIN_DEFAULT_PATH);
  EXPECT_NE(std::string(HW_XPLUGIN_DEFAULT_PATH).find("libXplugin.so"), std::string::npos);
  setenv("HW_XPLUGIN_PATH", HW_XPLUGIN_WITHOUT_UNLOCK_PATH, 1);
  EXPECT_STREQ(vmac::XpluginLibraryPath(), HW_XPLUGIN_WITHOUT_UNLOCK_PATH);
  unsetenv("HW_XPLUGIN_PATH");
}

TEST(XpluginLibraries, ThresholdsAndTheDockProxy) {
  EXPECT_EQ(xp_composite_area_threshold, 100u);
  EXPECT_GT(xp_copy_bytes_threshold, 0u);
  EXPECT_GT(xp_fill_bytes_threshold, 0u);
  EXPECT_GT(xp_scroll_area_threshold, 0u);
  ASSERT_EQ(xp_set_dock_proxy(1, 2), XP_Success);
  EXPECT_EQ(vmac::DockProxyProcess(), 0x100000002u);
}

}  // namespace
