// The platform cursor: X cursors become the library's premultiplied images
// (bytes alpha, red, green, blue; bitmap rows padded to 32 bytes), shown as
// the virtual desktop's cursor; nothing is shown while the server is hidden
// and the cursor comes back when it is shown again; the first warp of the
// process leaves both pointers where they are.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mi/mipointer.h"
#include "os/os.h"
#include "platform/vmac/desktop.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/quartzCursor.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/cursors/cursor.h"
#include "windows/input/sprite.h"

namespace hwtest {
namespace {

// What the library was last given as the cursor image, as bytes.
struct SetCall {
  unsigned width = 0, height = 0, hotX = 0, hotY = 0, rowBytes = 0;
  std::vector<uint8_t> bytes;
};
std::vector<SetCall> sets;
XpluginEntries real;

xp_error RecordSetCursor(unsigned width, unsigned height, unsigned hotX, unsigned hotY, const void* argb,
                         unsigned rowBytes) {
  const auto* b = static_cast<const uint8_t*>(argb);
  sets.push_back({width, height, hotX, hotY, rowBytes, std::vector<uint8_t>(b, b + size_t{rowBytes} * height)});
  return real.xp_set_cursor(width, height, hotX, hotY, argb, rowBytes);
}

bool BindLibraryOnce() {
  static const bool bound = QuartzModeBundleInit() && xplugin.xp_init(8) == XP_Success;
  return bound;
}

// The heap screen with the platform cursor in place of the software one.
class QuartzCursor : public ScreenFixture {
 protected:
  void SetUp() override {
    savedProcs_ = quartzProcs;
    ASSERT_TRUE(BindLibraryOnce());
    vmac::ResetDesktopForTest();
    real = xplugin;
    xplugin.xp_set_cursor = RecordSetCursor;
    sets.clear();
    quartzServerVisible = 1;
    savedInitCursor_ = darwinHeadlessModeProcs.InitCursor;
    darwinHeadlessModeProcs.InitCursor = QuartzInitCursor;
    ScreenFixture::SetUp();
    darwinHeadlessModeProcs.InitCursor = savedInitCursor_;
    if (HasFatalFailure()) return;
    // No input devices here: motion the pointer layer posts goes nowhere.
    miPointerScreenPtr pointer = miPointerGetScreen(screen());
    ASSERT_NE(pointer, nullptr);
    screenFuncs_ = *pointer->screenFuncs;
    screenFuncs_.EnqueueEvent = [](xEvent*) {};
    pointer->screenFuncs = &screenFuncs_;
    InitSprite();
  }
  void TearDown() override {
    if (screen()) screen()->DisplayCursor(screen(), nullptr);
    for (CursorPtr c : cursors_) FreeCursor(c, 0);
    ScreenFixture::TearDown();
    xplugin = real;
    quartzProcs = savedProcs_;
    quartzServerVisible = 1;
  }

  // A two-colour cursor: source and mask bits from rows of characters
  // ('#' source and mask, '.' mask only, ' ' neither).
  CursorPtr Bitmap(const std::vector<std::string>& rows, int width, uint16_t fr, uint16_t fg, uint16_t fb,
                   uint16_t br, uint16_t bg, uint16_t bb) {
    const int height = int(rows.size());
    CursorMetricRec metrics = {uint16_t(width), uint16_t(height), 1, 2};
    const long bytes = CursorBitmapBytes(width, height);
    auto* source = static_cast<unsigned char*>(Xcalloc(bytes));
    auto* mask = static_cast<unsigned char*>(Xcalloc(bytes));
    const int stride = (width + 31) / 32 * 4;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width && x < int(rows[y].size()); x++) {
        if (rows[y][x] != ' ') mask[y * stride + x / 8] |= 1u << (x % 8);
        if (rows[y][x] == '#') source[y * stride + x / 8] |= 1u << (x % 8);
      }
    CursorPtr c = Darwin_X_AllocCursor(source, mask, &metrics, fr, fg, fb, br, bg, bb);
    if (c) cursors_.push_back(c);
    return c;
  }
  CursorPtr ARGB(int width, int height, uint32_t pixel) {
    CursorMetricRec metrics = {uint16_t(width), uint16_t(height), 0, 0};
    const long bytes = CursorBitmapBytes(width, height);
    auto* source = static_cast<unsigned char*>(Xcalloc(bytes));
    auto* mask = static_cast<unsigned char*>(Xcalloc(bytes));
    std::memset(mask, 0xff, bytes);
    auto* argb = static_cast<uint32_t*>(Xalloc(sizeof(uint32_t) * width * height));
    for (int i = 0; i < width * height; i++) argb[i] = pixel;
    CursorPtr c = AllocCursorARGB(source, mask, argb, &metrics, 0, 0, 0, 0, 0, 0);
    if (c) cursors_.push_back(c);
    return c;
  }
  void Show(CursorPtr cursor) { screen()->DisplayCursor(screen(), cursor); }
  static std::vector<uint8_t> PixelBytes(const SetCall& call, int x, int y) {
    const uint8_t* p = call.bytes.data() + size_t{call.rowBytes} * y + 4 * x;
    return {p[0], p[1], p[2], p[3]};
  }

  QuartzModeProcsRec* savedProcs_ = nullptr;
  bool (*savedInitCursor_)(ScreenPtr) = nullptr;
  miPointerScreenFuncRec screenFuncs_{};
  std::vector<CursorPtr> cursors_;
};

// Runs first in the process: the start-up warp to the middle of the screen
// is the process's first, and moves nothing.
TEST_F(QuartzCursor, FirstWarpOfTheProcessMovesNothing) {
  vmac::WarpPointer({3, 4});
  DefineInitialRootWindow(root());
  EXPECT_EQ(vmac::PointerPosition(), (vmac::Point{3, 4}));
  int x = -1, y = -1;
  miPointerPosition(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Later warps move both: the desktop's pointer to the screen's place on
  // the desktop.
  const DixScreenOrigin savedOrigin = dixScreenOrigins[0];
  const int savedX = darwinMainScreenX, savedY = darwinMainScreenY;
  dixScreenOrigins[0] = {5, 6};
  darwinMainScreenX = 100;
  darwinMainScreenY = 22;
  screen()->SetCursorPosition(screen(), 40, 30, false);
  EXPECT_EQ(vmac::PointerPosition(), (vmac::Point{145, 58}));
  miPointerPosition(&x, &y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  dixScreenOrigins[0] = savedOrigin;
  darwinMainScreenX = savedX;
  darwinMainScreenY = savedY;
}

TEST_F(QuartzCursor, BestSizeForCursorsOnly) {
  uint16_t w = 7, h = 5;
  screen()->QueryBestSize(CursorShape, &w, &h, screen());
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  w = 7, h = 5;
  screen()->QueryBestSize(TileShape, &w, &h, screen());
  EXPECT_FALSE(w == 32 && h == 32) << "tiles go to the screen's own answer";
}

TEST_F(QuartzCursor, BitmapRowsArePaddedTo32Bytes) {
  struct Case {
    int width, pitch;
  };
  for (const Case c : {Case{16, 64}, Case{9, 64}, Case{8, 32}, Case{32, 128}, Case{33, 160}}) {
    sets.clear();
    Show(Bitmap({"##", "#."}, c.width, 0xffff, 0, 0, 0, 0, 0xffff));
    ASSERT_EQ(sets.size(), 1u) << c.width;
    EXPECT_EQ(sets[0].rowBytes, unsigned(c.pitch)) << c.width;
    EXPECT_EQ(sets[0].width, unsigned(c.width));
    EXPECT_EQ(sets[0].hotX, 1u);
    EXPECT_EQ(sets[0].hotY, 2u);
  }
}

TEST_F(QuartzCursor, BitmapColoursFromTheHighBytes) {
  Show(Bitmap({"#. ", " .#"}, 3, 0xffff, 0x00ff, 0, 0x1234, 0x5678, 0x9abc));
  ASSERT_EQ(sets.size(), 1u);
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(PixelBytes(sets[0], 0, 0), (Bytes{0xff, 0xff, 0x00, 0x00}));  // foreground red
  EXPECT_EQ(PixelBytes(sets[0], 1, 0), (Bytes{0xff, 0x12, 0x56, 0x9a}));  // background
  EXPECT_EQ(PixelBytes(sets[0], 2, 0), (Bytes{0, 0, 0, 0}));              // outside the mask
  EXPECT_EQ(PixelBytes(sets[0], 2, 1), (Bytes{0xff, 0xff, 0x00, 0x00}));
  const vmac::CursorImage shown = vmac::CurrentCursor();
  EXPECT_EQ(shown.width, 3);
  EXPECT_EQ(shown.argb[0], 0xffff0000u);
}

TEST_F(QuartzCursor, ARGBIsPremultipliedAndStoredAlphaFirst) {
  struct Case {
    uint32_t pixel;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{0x80ff0000, {0x80, 0x80, 0x00, 0x00}}, Case{0xff102030, {0xff, 0x10, 0x20, 0x30}},
                        Case{0x00ffffff, {0, 0, 0, 0}}, Case{0x40804020, {0x40, 0x20, 0x10, 0x08}}}) {
    sets.clear();
    Show(ARGB(5, 3, c.pixel));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].rowBytes, 20u);
    EXPECT_EQ(PixelBytes(sets[0], 4, 2), c.bytes) << std::hex << c.pixel;
  }
}

TEST_F(QuartzCursor, NoneHidesTheCursorAndACursorShowsItAgain) {
  CursorPtr c = Bitmap({"##"}, 2, 0, 0, 0, 0xffff, 0xffff, 0xffff);
  Show(c);
  EXPECT_TRUE(vmac::CursorVisible());
  Show(nullptr);
  EXPECT_FALSE(vmac::CursorVisible());
  Show(c);
  EXPECT_TRUE(vmac::CursorVisible());
  EXPECT_EQ(vmac::CurrentCursor().width, 2);
}

TEST_F(QuartzCursor, RecolouredCursorIsShownInItsNewColours) {
  CursorPtr c = Bitmap({"#."}, 2, 0xffff, 0, 0, 0, 0, 0xffff);
  Show(c);
  EXPECT_EQ(vmac::CurrentCursor().argb, (std::vector<uint32_t>{0xffff0000, 0xff0000ff}));
  RecolorCursorOnScreens(c, 0, 0xffff, 0, 0xffff, 0xffff, 0xffff, c, screen());
  EXPECT_EQ(vmac::CurrentCursor().argb, (std::vector<uint32_t>{0xff00ff00, 0xffffffff}));
}

TEST_F(QuartzCursor, HiddenServerSetsNothingAndResumeSetsTheSpriteCursor) {
  DefineInitialRootWindow(root());
  CursorPtr first = Bitmap({"#"}, 1, 0xffff, 0, 0, 0, 0, 0);
  CursorPtr second = Bitmap({"##", "##"}, 2, 0, 0xffff, 0, 0, 0, 0);
  ChangeToCursor(first);
  const uint64_t changes = vmac::CursorChangeCount();
  sets.clear();
  quartzServerVisible = 0;
  QuartzSuspendXCursor(screen());
  ChangeToCursor(second);
  EXPECT_TRUE(sets.empty());
  EXPECT_EQ(vmac::CursorChangeCount(), changes);
  EXPECT_EQ(vmac::CurrentCursor().width, 1);
  quartzServerVisible = 1;
  QuartzResumeXCursor(screen(), 0, 0);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(vmac::CurrentCursor().width, 2);
  EXPECT_EQ(vmac::CurrentCursor().argb[0], 0xff00ff00u);
}

}  // namespace
}  // namespace hwtest
