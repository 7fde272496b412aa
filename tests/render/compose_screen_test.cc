// The general engine on pictures of the real screen: a window picture is
// addressed in screen coordinates through the window's pixmap, and a
// transformed read of a window stays inside what the window shows.
#include <gtest/gtest.h>

#include <cstdint>

#include "dix/resource.h"
#include "render/picture.h"
#include "fb/fb.h"
#include "fb/fbaccess.h"
#include "fb/fbcompose.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

constexpr uint8_t kSrc = 1;

class ScreenCompose : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    client_ = NewClient();
  }
  void TearDown() override {
    for (PicturePtr p : pictures_) FreePicture(p, 0);
    ScreenFixture::TearDown();
  }
  Request Req(uint8_t opcode, uint8_t data = 0) const { return Request(ByteOrder::LSBFirst, opcode, data); }
  // A mapped InputOutput child of the root with a black background.
  WindowPtr MapWindowAt(uint32_t n, int x, int y, int w, int h) {
    const XID id = client_->resourceBase | n;
    EXPECT_EQ(Call(client_, Req(X_CreateWindow, 0)
                                .put32(id)
                                .put32(root()->drawable.id)
                                .put16(uint16_t(x))
                                .put16(uint16_t(y))
                                .put16(uint16_t(w))
                                .put16(uint16_t(h))
                                .put16(0)
                                .put16(InputOutput)
                                .put32(CopyFromParent)
                                .put32(CWBackPixel)
                                .put32(0)
                                .encode()),
              Success);
    EXPECT_EQ(Call(client_, Req(X_MapWindow).put32(id).encode()), Success);
    return LookupWindow(id, client_);
  }
  PicturePtr Picture(DrawablePtr drawable, uint32_t code) {
    int error = Success;
    PicturePtr p = CreatePicture(0, drawable, PictureMatchFormat(screen(), drawable->depth, PictCodeNoBpp(code)), 0,
                                 nullptr, client_, &error);
    EXPECT_EQ(error, Success);
    if (p) {
      pictures_.push_back(p);
      ValidatePicture(p);
    }
    return p;
  }
  // The screen's pixel at screen coordinates, as a8r8g8b8.
  uint32_t ScreenPixel(int x, int y) {
    PixmapPtr pixmap = fbGetWindowPixmap(root());
    return ReadPixel(pixmap, x, y) | 0xff000000;
  }

  ClientPtr client_ = nullptr;
  std::vector<PicturePtr> pictures_;
};

uint32_t Pattern(int x, int y) {
  return 0xff000000 | static_cast<uint32_t>(x * 8 + 1) << 16 | static_cast<uint32_t>(y * 8 + 1);
}

TEST_F(ScreenCompose, WindowDestinationIsAddressedInScreenCoordinates) {
  WindowPtr window = MapWindowAt(1, 10, 7, 20, 10);
  ASSERT_NE(window, nullptr);
  PixmapPtr pixmap = CreatePixmap(8, 8, 32);
  PicturePtr src = Picture(&pixmap->drawable, PICT_a8r8g8b8);
  PicturePtr dst = Picture(&window->drawable, PICT_x8r8g8b8);
  ASSERT_TRUE(src && dst);
  const FbAccessMapEntry* access = fbFindAccess(PICT_a8r8g8b8);
  const FbDrawableBits bits = fbGetDrawable(&pixmap->drawable);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) access->store(bits.bits + y * bits.stride, x * 32, Pattern(x, y), nullptr);

  // Drawable coordinates: the window's position added.
  fbCompositeGeneral(kSrc, src, nullptr, dst, 1, 1, 0, 0, window->drawable.x + 2, window->drawable.y + 3, 5, 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool drawn = x >= 2 && x < 7 && y >= 3 && y < 7;
      ASSERT_EQ(ScreenPixel(10 + x, 7 + y), drawn ? Pattern(x - 1, y - 2) : 0xff000000u) << x << "," << y;
    }
}

TEST_F(ScreenCompose, TransformedWindowSourceReadsOnlyWhatTheWindowShows) {
  WindowPtr below = MapWindowAt(1, 30, 30, 10, 10);
  ASSERT_NE(below, nullptr);
  // Paint the lower window's pixels straight into the screen.
  PixmapPtr screenPixmap = fbGetWindowPixmap(root());
  const FbDrawableBits bits = fbGetDrawable(&screenPixmap->drawable);
  const FbAccessMapEntry* access = fbFindAccess(PictCode(bits.bpp, PICT_TYPE_ARGB, 0, 8, 8, 8));
  ASSERT_NE(access, nullptr);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      access->store(bits.bits + (30 + y) * bits.stride, (30 + x) * bits.bpp, Pattern(x, y), nullptr);
  // A window above covers its right half.
  ASSERT_NE(MapWindowAt(2, 35, 30, 10, 10), nullptr);

  PicturePtr src = Picture(&below->drawable, PictCode(bits.bpp, PICT_TYPE_ARGB, 0, 8, 8, 8));
  PixmapPtr out = CreatePixmap(10, 10, 32);
  PicturePtr dst = Picture(&out->drawable, PICT_a8r8g8b8);
  ASSERT_TRUE(src && dst);
  // The identity written projectively (every term doubled), so that it is
  // kept as a transform.
  PictTransform identity{};
  identity.matrix[0][0] = identity.matrix[1][1] = identity.matrix[2][2] = 2 * xFixed1;
  ASSERT_EQ(SetPictureTransform(src, &identity), Success);
  ASSERT_NE(src->transform, nullptr);
  ValidatePicture(src);
  fbCompositeGeneral(kSrc, src, nullptr, dst, below->drawable.x, below->drawable.y, 0, 0, 0, 0, 10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(ReadPixel(out, x, y), x < 5 ? Pattern(x, y) : 0u) << x << "," << y;
}

}  // namespace
}  // namespace hwtest
