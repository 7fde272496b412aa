// Back buffers that follow their window's size: the old contents placed by
// each bit gravity (against a plain oracle of where each old pixel goes),
// the rest cleared to the background; a resize whose new buffers cannot be
// made frees the window's buffer names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dix/extension.h"
#include "dix/resource.h"
#include "extensions/extinit.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

constexpr uint32_t kBackground = 0x0000FF;
constexpr int kWidth = 12, kHeight = 10;

class MiDbe : public ScreenFixture {
 protected:
  void ScreenReady(ScreenPtr) override { DbeExtensionInit(); }
  void SetUp() override {
    ScreenFixture::SetUp();
    ExtensionRecord* dbe = CheckExtension("DOUBLE-BUFFER");
    ASSERT_NE(dbe, nullptr);
    major_ = static_cast<uint8_t>(dbe->base);
    client_ = NewClient();
  }
  void TearDown() override {
    // The names go with their client, before the extension closes.
    if (client_) CloseDownClient(client_);
    CloseDownExtensions();
    ScreenFixture::TearDown();
  }

  Request Core(uint8_t opcode, uint8_t data = 0) const { return Request(ByteOrder::LSBFirst, opcode, data); }
  XID Id(int n) const { return client_->resourceBase | static_cast<XID>(n); }

  // A mapped window with a solid background and the bit gravity, and one
  // back buffer whose pixel at (x, y) is x + 16 y + 1: every old pixel can
  // be told apart from the others and from the background.
  void MakeWindow(uint32_t gravity) {
    ASSERT_EQ(Call(client_, Core(X_CreateWindow).put32(Id(1)).put32(root()->drawable.id).put16(30).put16(30)
                                .put16(kWidth).put16(kHeight).put16(0).put16(1).put32(0)
                                .put32(CWBackPixel | CWBitGravity).put32(kBackground).put32(gravity).encode()),
              Success);
    ASSERT_EQ(Call(client_, Core(X_MapWindow).put32(Id(1)).encode()), Success);
    ASSERT_EQ(Call(client_, Request(ByteOrder::LSBFirst, major_, 1).put32(Id(1)).put32(Id(2)).put8(0).put8(0)
                                .put16(0).encode()),
              Success);
    PixmapPtr back = Back();
    ASSERT_NE(back, nullptr);
    GCPtr gc = CreateGC(&back->drawable);
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        ChangeGCVal pixel{};
        pixel.val = static_cast<uint32_t>(x + 16 * y + 1);
        ChangeGC(gc, GCForeground, &pixel);
        ValidateGC(&back->drawable, gc);
        xRectangle one{static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1};
        gc->ops->PolyFillRect(&back->drawable, gc, 1, &one);
      }
  }
  PixmapPtr Back() const { return static_cast<PixmapPtr>(LookupIDByClass(Id(2), RC_DRAWABLE)); }
  int Configure(int x, int y, int w, int h) {
    return Call(client_, Core(X_ConfigureWindow).put32(Id(1)).put16(0xF).put16(0).put32(static_cast<uint32_t>(x))
                             .put32(static_cast<uint32_t>(y)).put32(static_cast<uint32_t>(w))
                             .put32(static_cast<uint32_t>(h)).encode());
  }

  uint8_t major_ = 0;
  ClientPtr client_ = nullptr;
};

// Where the old top-left corner goes: the offset of the old contents in
// the resized window, moved by (dx, dy) and grown by (dw, dh).
void GravityOffset(uint32_t gravity, int dx, int dy, int dw, int dh, int* ox, int* oy) {
  const int column[] = {0, 0, dw / 2, dw, 0, dw / 2, dw, 0, dw / 2, dw};
  const int row[] = {0, 0, 0, 0, dh / 2, dh / 2, dh / 2, dh, dh, dh};
  if (gravity == 10) {  // static: where it was on the screen
    *ox = -dx;
    *oy = -dy;
  } else {
    *ox = column[gravity];
    *oy = row[gravity];
  }
}

TEST_F(MiDbe, ResizedBuffersKeepTheirContentsByBitGravity) {
  struct Size {
    int dx, dy, w, h;
  };
  const Size sizes[] = {{0, 0, kWidth + 6, kHeight + 4}, {0, 0, kWidth - 5, kHeight - 3},
                        {3, 2, kWidth + 4, kHeight - 4}, {-2, 1, kWidth - 3, kHeight + 5}};
  for (uint32_t gravity = 0; gravity <= 10; gravity++) {
    for (const Size& size : sizes) {
      SCOPED_TRACE("gravity " + std::to_string(gravity) + " to " + std::to_string(size.w) + "x" +
                   std::to_string(size.h) + " moved " + std::to_string(size.dx) + "," + std::to_string(size.dy));
      MakeWindow(gravity);
      ASSERT_EQ(Configure(30 + size.dx, 30 + size.dy, size.w, size.h), Success);
      PixmapPtr back = Back();
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(back->drawable.width, size.w);
      ASSERT_EQ(back->drawable.height, size.h);
      const std::vector<uint32_t> pixels = PixmapPixels(back);
      const bool grew = size.w > kWidth || size.h > kHeight;
      int ox = 0, oy = 0;
      GravityOffset(gravity, size.dx, size.dy, size.w - kWidth, size.h - kHeight, &ox, &oy);
      for (int y = 0; y < size.h; y++)
        for (int x = 0; x < size.w; x++) {
          const int oldX = x - ox, oldY = y - oy;
          const bool old = gravity != 0 && oldX >= 0 && oldX < kWidth && oldY >= 0 && oldY < kHeight;
          const uint32_t got = pixels[size_t(y) * size.w + x];
          if (old) {
            ASSERT_EQ(got, static_cast<uint32_t>(oldX + 16 * oldY + 1)) << x << "," << y;
          } else if (grew || gravity == 0) {
            ASSERT_EQ(got, kBackground) << x << "," << y;
          }
        }
      ASSERT_EQ(Call(client_, Core(X_DestroyWindow).put32(Id(1)).encode()), Success);
      ASSERT_EQ(Back(), nullptr) << "the window's names go with it";
    }
  }
}

// A screen that makes only so many more pixmaps.
CreatePixmapProcPtr realCreatePixmap = nullptr;
int pixmapsLeft = 0;
PixmapPtr RationedCreatePixmap(ScreenPtr screen, int width, int height, int depth) {
  return pixmapsLeft-- > 0 ? realCreatePixmap(screen, width, height, depth) : nullptr;
}

// Without new buffers the window stops being double-buffered; the front
// buffer made before the failure is given back.
TEST_F(MiDbe, AResizeWithoutMemoryFreesTheNames) {
  MakeWindow(1);
  ASSERT_EQ(Call(client_, Request(ByteOrder::LSBFirst, major_, 1).put32(Id(1)).put32(Id(3)).put8(0).put8(0)
                              .put16(0).encode()),
            Success);
  realCreatePixmap = screen()->CreatePixmap;
  screen()->CreatePixmap = RationedCreatePixmap;
  pixmapsLeft = 1;
  const int status = Configure(30, 30, kWidth + 1, kHeight);
  screen()->CreatePixmap = realCreatePixmap;
  ASSERT_EQ(status, Success);
  EXPECT_EQ(Back(), nullptr);
  EXPECT_EQ(LookupIDByClass(Id(3), RC_DRAWABLE), nullptr);
  // The window can be double-buffered again, at its new size.
  ASSERT_EQ(Call(client_, Request(ByteOrder::LSBFirst, major_, 1).put32(Id(1)).put32(Id(2)).put8(0).put8(0)
                              .put16(0).encode()),
            Success);
  ASSERT_NE(Back(), nullptr);
  EXPECT_EQ(Back()->drawable.width, kWidth + 1);
  EXPECT_EQ(PixmapPixels(Back()), std::vector<uint32_t>(size_t(kWidth + 1) * kHeight, kBackground));
}

}  // namespace
}  // namespace hwtest
