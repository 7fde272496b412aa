// The generic window painter on the framebuffer screen: a tiled background
// (the root's own tile) and a solid one paint the region and nothing else,
// through a GC given the fill by ChangeGC.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mi/miwindow.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

class MiPaintWindow : public ScreenFixture {
 protected:
  std::vector<uint32_t> Pixels(int x, int y, int w, int h) {
    std::vector<uint32_t> out(size_t(w) * h);
    screen()->GetImage(&root()->drawable, x, y, w, h, ZPixmap, ~0ul, reinterpret_cast<char*>(out.data()));
    for (uint32_t& p : out) p &= 0xffffff;
    return out;
  }
  void FillScreen(uint32_t pixel) {
    GCPtr gc = CreateGC(&root()->drawable, GCForeground | GCSubwindowMode, {pixel, IncludeInferiors});
    ValidateGC(&root()->drawable, gc);
    xRectangle all{0, 0, uint16_t(screen()->width), uint16_t(screen()->height)};
    gc->ops->PolyFillRect(&root()->drawable, gc, 1, &all);
  }
  void Paint(const Box& box) {
    Region region;
    miRegionInit(&region, &box, 1);
    miPaintWindow(root(), &region, PW_BACKGROUND);
    miRegionUninit(&region);
  }
};

TEST_F(MiPaintWindow, TiledAndSolidBackgrounds) {
  constexpr uint32_t kOutside = 0x123456;
  FillScreen(kOutside);
  // The root's tile: one white pixel in four on black, lined up with the
  // screen's origin.
  ASSERT_EQ(root()->backgroundState, 3u);
  Paint(Box{5, 6, 13, 10});
  const std::vector<uint32_t> got = Pixels(4, 5, 10, 6);
  static constexpr int kWhiteColumn[4] = {3, 1, 2, 0};
  for (int y = 5; y < 11; y++)
    for (int x = 4; x < 14; x++) {
      const bool inside = x >= 5 && x < 13 && y >= 6 && y < 10;
      const uint32_t expected = !inside ? kOutside : x % 4 == kWhiteColumn[y % 4] ? 0xffffff : 0;
      EXPECT_EQ(got[(y - 5) * 10 + (x - 4)], expected) << x << ", " << y;
    }

  // A pixel background (the tile is put back afterwards).
  const PixUnion tile = root()->background;
  root()->backgroundState = 2;
  root()->background.pixel = 0xabcdef;
  Paint(Box{20, 20, 24, 22});
  root()->backgroundState = 3;
  root()->background = tile;
  EXPECT_EQ(Pixels(20, 20, 4, 2), std::vector<uint32_t>(8, 0xabcdefu));
  EXPECT_EQ(Pixels(24, 20, 1, 2), std::vector<uint32_t>(2, kOutside));
}

}  // namespace
}  // namespace hwtest
