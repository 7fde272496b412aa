// The reading of a rectangle of the combined screen from the screens' parts,
// against screens whose GetImage answers from one picture of the whole
// space: every layout of screens (side by side, with holes, stacked), every
// alignment of the bitmap merge, and the bytes of what lies on no screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dix/screen.h"
#include "extensions/protocol/panoramix.h"
#include "extensions/protocol/panoramixdraw.h"
#include "proto/xproto.h"
#include "regions/region.h"

namespace {

// The picture of the combined space every fake screen shows its part of.
uint32_t Picture(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
  h ^= h >> 13;
  return (h * 0x5bd1e995u) & 0xFFFFFFu;
}

struct Layout {
  const char* name;
  std::vector<PanoramiXData> screens;
};

ScreenRecord fakeScreens[MAXSCREENS];
DrawableRec fakeDrawables[MAXSCREENS];
int getImageCalls = 0;
char* lastDestination = nullptr;

// Answers from the picture, at the screen's origin; a read outside the
// screen is a fault of the caller.
void FakeGetImage(DrawablePtr drawable, int x, int y, int w, int h, unsigned format, unsigned long planeMask,
                  char* out) {
  getImageCalls++;
  lastDestination = out;
  const int s = drawable->pScreen->myNum;
  const PanoramiXData& at = panoramiXdataPtr[s];
  const int left = drawable->x + x, top = drawable->y + y;
  EXPECT_TRUE(left >= 0 && top >= 0 && left + w <= at.width && top + h <= at.height)
      << "screen " << s << " asked for " << left << "," << top << " " << w << "x" << h;
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  if (format == ZPixmap) {
    const uint64_t pitch = PixmapBytePad(static_cast<uint64_t>(w), 24);
    for (int r = 0; r < h; r++)
      for (int c = 0; c < w; c++) {
        const uint32_t p = Picture(at.x + left + c, at.y + top + r) & static_cast<uint32_t>(planeMask);
        std::memcpy(bytes + r * pitch + 4 * c, &p, 4);
      }
    return;
  }
  const uint64_t pitch = BitmapBytePad(static_cast<uint64_t>(w));
  std::memset(bytes, 0, pitch * h);
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++)
      if (Picture(at.x + left + c, at.y + top + r) & planeMask) bytes[r * pitch + c / 8] |= uint8_t(1u << (c % 8));
}

class ImageData : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetPaddingInfo(24, 32, 32));
    ASSERT_TRUE(SetPaddingInfo(1, 1, 32));
  }
  void TearDown() override {
    for (int i = 0; i < PanoramiXNumScreens; i++) miRegionUninit(&XineramaScreenRegions[i]);
    panoramiXdataPtr = nullptr;
    PanoramiXNumScreens = 0;
  }
  // The screens of a layout, each with a window at (wx, wy) of its own
  // coordinates (0, 0 for the roots).
  void Use(const Layout& layout, int wx = 0, int wy = 0) {
    data_ = layout.screens;
    panoramiXdataPtr = data_.data();
    PanoramiXNumScreens = static_cast<int>(data_.size());
    for (int i = 0; i < PanoramiXNumScreens; i++) {
      const PanoramiXData& d = data_[static_cast<size_t>(i)];
      const Box box{static_cast<int16_t>(d.x), static_cast<int16_t>(d.y), static_cast<int16_t>(d.x + d.width),
                    static_cast<int16_t>(d.y + d.height)};
      miRegionInit(&XineramaScreenRegions[i], &box, 1);
      fakeScreens[i] = ScreenRecord{};
      fakeScreens[i].myNum = i;
      fakeScreens[i].GetImage = FakeGetImage;
      fakeDrawables[i] = DrawableRec{};
      fakeDrawables[i].type = DRAWABLE_WINDOW;
      fakeDrawables[i].depth = 24;
      fakeDrawables[i].bitsPerPixel = 32;
      fakeDrawables[i].x = static_cast<int16_t>(wx);
      fakeDrawables[i].y = static_cast<int16_t>(wy);
      fakeDrawables[i].pScreen = &fakeScreens[i];
      drawables_[i] = &fakeDrawables[i];
    }
  }
  bool OnAScreen(int x, int y) const {
    for (const PanoramiXData& d : data_)
      if (x >= d.x && x < d.x + d.width && y >= d.y && y < d.y + d.height) return true;
    return false;
  }

  std::vector<PanoramiXData> data_;
  DrawablePtr drawables_[MAXSCREENS]{};
};

const Layout kLayouts[] = {
    {"side by side", {{0, 0, 64, 20}, {64, 0, 64, 20}}},
    {"with a hole", {{0, 0, 40, 30}, {40, 10, 33, 12}}},
    {"three, one stacked", {{0, 0, 37, 16}, {37, 0, 27, 16}, {0, 16, 64, 9}}},
};

struct Area {
  int x, y, w, h;
};
const Area kAreas[] = {{60, 2, 8, 3},  {57, 0, 13, 5}, {0, 0, 73, 25}, {39, 9, 3, 14}, {30, 12, 20, 6},
                       {63, 1, 2, 2},  {33, 14, 9, 5}, {35, 3, 30, 1}, {1, 1, 5, 5},   {50, 18, 20, 7}};

TEST_F(ImageData, ZPixmapPartsJoinAndHolesKeepTheirBytes) {
  for (const Layout& layout : kLayouts) {
    Use(layout);
    for (const Area& a : kAreas) {
      SCOPED_TRACE(testing::Message() << layout.name << " " << a.x << "," << a.y << " " << a.w << "x" << a.h);
      const int pitch = static_cast<int>(PixmapBytePad(static_cast<uint64_t>(a.w), 24));
      std::vector<uint8_t> out(static_cast<size_t>(pitch) * a.h, 0xAB);
      XineramaGetImageData(drawables_, a.x, a.y, a.w, a.h, ZPixmap, 0xFFFFFF, reinterpret_cast<char*>(out.data()),
                           pitch, true);
      int wrong = 0;
      for (int r = 0; r < a.h; r++)
        for (int c = 0; c < a.w; c++) {
          uint32_t have;
          std::memcpy(&have, out.data() + r * pitch + 4 * c, 4);
          const uint32_t want = OnAScreen(a.x + c, a.y + r) ? Picture(a.x + c, a.y + r) : 0xABABABABu;
          wrong += have != want;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST_F(ImageData, BitmapPlanesMergeAtEveryAlignment) {
  for (const Layout& layout : kLayouts) {
    Use(layout);
    for (const Area& a : kAreas) {
      for (unsigned long plane : {1ul, 1ul << 7, 1ul << 23}) {
        SCOPED_TRACE(testing::Message() << layout.name << " " << a.x << "," << a.y << " " << a.w << "x" << a.h
                                        << " plane " << plane);
        const int pitch = static_cast<int>(BitmapBytePad(static_cast<uint64_t>(a.w)));
        std::vector<uint8_t> out(static_cast<size_t>(pitch) * a.h, 0);
        XineramaGetImageData(drawables_, a.x, a.y, a.w, a.h, XYPixmap, plane, reinterpret_cast<char*>(out.data()),
                             pitch, true);
        int wrong = 0;
        for (int r = 0; r < a.h; r++)
          for (int c = 0; c < pitch * 8; c++) {
            const bool have = out[static_cast<size_t>(r * pitch + c / 8)] >> (c % 8) & 1;
            const bool want = c < a.w && OnAScreen(a.x + c, a.y + r) && (Picture(a.x + c, a.y + r) & plane);
            wrong += have != want;
          }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// A rectangle within one screen is read straight into the output, once;
// coordinates of a window are made absolute through screen 0's copy.
TEST_F(ImageData, OneScreensRectangleIsReadStraightIntoTheOutput) {
  Use(kLayouts[0], 5, 3);
  const int pitch = static_cast<int>(PixmapBytePad(6, 24));
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * 4, 0);
  getImageCalls = 0;
  // Window-relative (60, 0) is (65, 3) of the combined space: screen 1.
  XineramaGetImageData(drawables_, 60, 0, 6, 4, ZPixmap, 0xFFFFFF, reinterpret_cast<char*>(out.data()), pitch, false);
  EXPECT_EQ(getImageCalls, 1);
  EXPECT_EQ(lastDestination, reinterpret_cast<char*>(out.data()));
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 6; c++) {
      uint32_t have;
      std::memcpy(&have, out.data() + r * pitch + 4 * c, 4);
      EXPECT_EQ(have, Picture(65 + c, 3 + r)) << c << "," << r;
    }
  // Nothing at all for an empty rectangle.
  getImageCalls = 0;
  XineramaGetImageData(drawables_, 0, 0, 0, 4, ZPixmap, 0xFFFFFF, reinterpret_cast<char*>(out.data()), pitch, true);
  EXPECT_EQ(getImageCalls, 0);
}

// The bitmap row merge on its own: every offset and length, into bytes
// whose other bits are set, with garbage past the source's last bit.
TEST(MergeBitRow, EveryOffsetAndLength) {
  for (int offset = 0; offset < 8; offset++)
    for (int bits = 1; bits <= 40; bits++) {
      uint8_t from[8];
      for (int i = 0; i < 8; i++) from[i] = static_cast<uint8_t>(0x5A ^ (i * 37 + bits));
      // The bits around the merged run start as ones; the run itself as
      // zeros, as the data of a cleared band would be there.
      uint8_t into[8];
      std::memset(into, 0xFF, sizeof(into));
      for (int b = 0; b < bits; b++) into[(offset + b) / 8] &= static_cast<uint8_t>(~(1u << ((offset + b) % 8)));
      uint8_t want[8];
      std::memcpy(want, into, sizeof(into));
      for (int b = 0; b < bits; b++)
        if (from[b / 8] >> (b % 8) & 1) want[(offset + b) / 8] |= static_cast<uint8_t>(1u << ((offset + b) % 8));
      XineramaMergeBitRow(into, from, bits, offset);
      EXPECT_EQ(std::memcmp(into, want, sizeof(into)), 0) << "offset " << offset << " bits " << bits;
    }
}

}  // namespace
