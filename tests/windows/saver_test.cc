// The screen saver on a real framebuffer screen: how the settings and the
// display layer's answer choose blanking, a black window or the tiled
// window with the logo; the saver window's invisible cursor; the logo's ink
// standing out from the background through every cycle, with the window
// still covering the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/cursors/cursor.h"
#include "windows/saver/screensaver.h"
#include "windows/tree/winattr.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

class Saver : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    savedSaveScreen_ = screen()->SaveScreen;
    savedBlanking_ = ScreenSaverBlanking;
    savedExposures_ = ScreenSaverAllowExposures;
  }
  void TearDown() override {
    if (screenIsSaved == SCREEN_SAVER_ON) SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverReset);
    FreeScreenSaverTimer();
    screen()->SaveScreen = savedSaveScreen_;
    ScreenSaverBlanking = savedBlanking_;
    ScreenSaverAllowExposures = savedExposures_;
    ScreenFixture::TearDown();
  }
  // The saver as the settings give it, with a display layer that does or
  // does not blank.
  void Configure(int blanking, int exposures, bool displayBlanks) {
    ScreenSaverBlanking = blanking;
    ScreenSaverAllowExposures = exposures;
    screen()->SaveScreen = displayBlanks ? [](ScreenPtr, int) { return true; } : [](ScreenPtr, int) { return false; };
  }
  // Every pixel of the screen.
  std::vector<uint32_t> ScreenPixels() {
    const int w = screen()->width, h = screen()->height;
    std::vector<uint32_t> pixels(size_t(w) * h);
    screen()->GetImage(&root()->drawable, 0, 0, w, h, ZPixmap, ~0ul, reinterpret_cast<char*>(pixels.data()));
    return pixels;
  }

 private:
  SaveScreenProcPtr savedSaveScreen_ = nullptr;
  int savedBlanking_ = 0, savedExposures_ = 0;
};

TEST_F(Saver, SettingsAndTheDisplayChooseHowTheScreenIsSaved) {
  const struct {
    int blanking, exposures;
    bool displayBlanks;
    int kind;
  } cases[] = {
      {PreferBlanking, AllowExposures, true, SCREEN_IS_BLANKED},
      {PreferBlanking, AllowExposures, false, SCREEN_IS_BLACK},
      {PreferBlanking, DontAllowExposures, false, SCREEN_ISNT_SAVED},
      {DontPreferBlanking, AllowExposures, true, SCREEN_IS_TILED},
      {DontPreferBlanking, DontAllowExposures, true, SCREEN_ISNT_SAVED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "blanking " << c.blanking << " exposures " << c.exposures << " display blanks "
                                    << c.displayBlanks);
    Configure(c.blanking, c.exposures, c.displayBlanks);
    SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverActive);
    EXPECT_EQ(screenIsSaved, SCREEN_SAVER_ON);
    EXPECT_EQ(savedScreenInfo[0].blanked, c.kind);
    const bool window = c.kind == SCREEN_IS_BLACK || c.kind == SCREEN_IS_TILED;
    EXPECT_EQ(savedScreenInfo[0].pWindow != nullptr, window);
    SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverReset);
    EXPECT_EQ(screenIsSaved, SCREEN_SAVER_OFF);
    EXPECT_EQ(savedScreenInfo[0].pWindow, nullptr);
  }
}

TEST_F(Saver, TheSaverWindowHidesThePointer) {
  Configure(DontPreferBlanking, AllowExposures, true);
  SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverActive);
  WindowPtr window = savedScreenInfo[0].pWindow;
  ASSERT_NE(window, nullptr);
  CursorPtr cursor = wCursor(window);
  ASSERT_NE(cursor, nullptr);
  EXPECT_NE(cursor, wCursor(root()));
  EXPECT_TRUE(cursor->bits->emptyMask);
  EXPECT_EQ(cursor->bits->width, 16);
  EXPECT_EQ(cursor->bits->height, 16);
  EXPECT_EQ(cursor->bits->xhot, 8);
  EXPECT_EQ(cursor->bits->yhot, 8);
  // Its resource is gone: the window holds the only reference.
  EXPECT_EQ(cursor->refcnt, 1);
}

// On a white background the ink is always black, however the random choice
// falls; each cycle moves the window by less than its 32-pixel margin.
TEST_F(Saver, TheLogoStandsOutInEveryCycle) {
  std::srand(7);
  ReleaseWindowPixmaps(root());  // the root's tile
  root()->backgroundState = 2;  // a pixel
  root()->background.pixel = screen()->whitePixel;
  Configure(DontPreferBlanking, AllowExposures, true);
  SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverActive);
  ASSERT_EQ(savedScreenInfo[0].blanked, SCREEN_IS_TILED);
  for (int cycle = 0; cycle < 40; cycle++) {
    SCOPED_TRACE(cycle);
    if (cycle) SaveScreens(SCREEN_SAVER_ON, ScreenSaverActive);
    WindowPtr window = savedScreenInfo[0].pWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_LE(window->drawable.x, 0);
    EXPECT_LE(window->drawable.y, 0);
    EXPECT_GE(window->drawable.x + window->drawable.width, screen()->width);
    EXPECT_GE(window->drawable.y + window->drawable.height, screen()->height);
    long ink = 0, background = 0;
    for (uint32_t p : ScreenPixels()) {
      ink += p == screen()->blackPixel;
      background += p == screen()->whitePixel;
    }
    EXPECT_GT(ink, 0);
    EXPECT_GT(background, 0);
  }
}

}  // namespace
}  // namespace hwtest
