// The screen saver's logo: its size and place on the screen for any random
// numbers, its five polygons, and the fills DrawLogo makes through a GC
// whose polygon fill records them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dix/screen.h"
#include "regions/region.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/gc/gc.h"
#include "windows/saver/screensaver.h"
#include "windows/tree/window.h"

namespace {

TEST(Logo, SizeIsEvenAndTheLogoStaysOnTheScreen) {
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; i++) {
    LogoShape logo;
    // The saver window's inside lies 32 pixels up and left of the screen.
    ComputeLogo(1024, 768, -32, -32, rng(), rng(), rng(), &logo);
    ASSERT_EQ(logo.size % 2, 0);
    ASSERT_GE(logo.size, 32);
    ASSERT_LE(logo.size, 766);
    const int screenX = logo.x - 32;
    const int screenY = logo.y - 32;
    ASSERT_GE(screenX, 0);
    ASSERT_GE(screenY, 0);
    ASSERT_LE(screenX + logo.size, 1024);
    ASSERT_LE(screenY + logo.size, 768);
    for (const auto& polygon : logo.polygons) {
      for (const DDXPointRec& p : polygon) {
        ASSERT_GE(p.x, logo.x);
        ASSERT_LE(p.x, logo.x + logo.size);
        ASSERT_GE(p.y, logo.y);
        ASSERT_LE(p.y, logo.y + logo.size);
      }
    }
  }
}

TEST(Logo, PolygonsOfALogoOf110) {
  // 32 + 78 = 110: strokes 10 thin with a gap of 3.
  LogoShape logo;
  ComputeLogo(1024, 768, 0, 0, 78, 914 * 5, 0, &logo);
  ASSERT_EQ(logo.size, 110);
  EXPECT_EQ(logo.x, 0);
  EXPECT_EQ(logo.y, 0);
  const int expected[5][8] = {
      {110, 0, 87, 0, 0, 110, 23, 110},   // broad stroke
      {11, 110, 55, 55, 67, 55, 23, 110},  // lower cut
      {99, 0, 55, 55, 43, 55, 87, 0},      // upper cut
      {0, 0, 27, 0, 110, 110, 83, 110},    // thin stroke
      {100, 0, 97, 0, 10, 110, 13, 110},   // gap
  };
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    for (int j = 0; j < 4; j++) {
      EXPECT_EQ(logo.polygons[i][j].x, expected[i][2 * j]);
      EXPECT_EQ(logo.polygons[i][j].y, expected[i][2 * j + 1]);
    }
  }
  EXPECT_EQ(std::vector<bool>(logo.foreground, logo.foreground + 5),
            (std::vector<bool>{true, false, false, true, false}));
}

// A screen whose GCs record their polygon fills.
struct Fill {
  Pixel pixel;
  int fillStyle;
  int shape;
  std::vector<DDXPointRec> points;
};
std::vector<Fill> fills;

void RecordFill(DrawablePtr, GCPtr gc, int shape, int, int count, DDXPointPtr points) {
  fills.push_back(Fill{gc->fgPixel, static_cast<int>(gc->fillStyle), shape,
                       std::vector<DDXPointRec>(points, points + count)});
}
void NoValidate(GCPtr, unsigned long, DrawablePtr) {}

// A screen of the given size whose GCs record their fills, and a saver
// window on it 32 pixels up and left, its background the pixel 0x123456
// and no colormap to compare the ink with.
struct LogoScreen {
  GCOps ops;
  GCFuncs funcs;
  ScreenRecord screen;
  WindowRecord window;
  WindowOptRec optional;

  LogoScreen(int width, int height) {
    std::memset(this, 0, sizeof(*this));
    ops.FillPolygon = RecordFill;
    funcs.ValidateGC = NoValidate;
    current = this;
    screen.width = static_cast<int16_t>(width);
    screen.height = static_cast<int16_t>(height);
    screen.whitePixel = 0xffffff;
    screen.blackPixel = 0;
    screen.totalGCSize = sizeof(GCRec);
    screen.CreateGC = [](GCPtr gc) {
      gc->ops = &current->ops;
      gc->funcs = &current->funcs;
      return true;
    };
    window.drawable.pScreen = &screen;
    window.drawable.depth = 24;
    window.drawable.x = -32;
    window.drawable.y = -32;
    window.backgroundState = 2;  // a pixel
    window.background.pixel = 0x123456;
    window.optional = &optional;
  }
  static LogoScreen* current;
};
LogoScreen* LogoScreen::current;

TEST(Logo, DrawLogoFillsFivePolygonsInTheWindowsBackgroundAndInk) {
  static LogoScreen fake(1024, 768);
  ScreenRecord& screen = fake.screen;
  WindowRecord& window = fake.window;

  fills.clear();
  DrawLogo(&window);
  ASSERT_EQ(fills.size(), 5u);
  const Pixel ink = fills[0].pixel;
  EXPECT_TRUE(ink == screen.whitePixel || ink == screen.blackPixel);
  const Pixel expected[5] = {ink, 0x123456, 0x123456, ink, 0x123456};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(fills[i].pixel, expected[i]);
    EXPECT_EQ(fills[i].fillStyle, FillSolid);
    EXPECT_EQ(fills[i].shape, Convex);
    ASSERT_EQ(fills[i].points.size(), 4u);
  }
  // In window coordinates: the logo lies on the screen, 32 pixels in.
  for (const Fill& f : fills) {
    for (const DDXPointRec& p : f.points) {
      EXPECT_GE(p.x, 32);
      EXPECT_LE(p.x, 1024 + 32);
      EXPECT_GE(p.y, 32);
      EXPECT_LE(p.y, 768 + 32);
    }
  }
}

// The logo needs a screen whose smaller side leaves room for 32 pixels and
// a place: smaller screens get none (and no division by zero).
TEST(Logo, SmallScreensGetNoLogo) {
  const struct {
    int width, height;
    size_t fills;
  } cases[] = {{32, 600, 0}, {33, 33, 0}, {600, 33, 0}, {34, 34, 5}, {34, 600, 5}, {100, 40, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto fake = std::make_unique<LogoScreen>(c.width, c.height);
    fills.clear();
    DrawLogo(&fake->window);
    EXPECT_EQ(fills.size(), c.fills);
  }
}

}  // namespace
