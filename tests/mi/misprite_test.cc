// The software cursor on the framebuffer screen: nothing that reads the
// screen sees the cursor, nothing that draws loses its pixels to it, and
// after the block handler the screen is what was drawn with the cursor
// painted over it. A shadow pixmap takes the same drawing as the root
// window and never has a cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "mi/midispcur.h"
#include "mi/mipointer.h"
#include "mi/misprite.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/cursors/cursor.h"

namespace hwtest {
namespace {

constexpr uint32_t kFore = 0xff0000, kBack = 0x0000ff;  // the cursor's colours on 24-bit TrueColor

// Counts the drawing back end's calls and passes them on.
struct Counts {
  int save, restore, putUp, move, changeSave;
};
Counts counts;
bool failSave = false;
miSpriteCursorFuncRec countingFuncs = {
    [](ScreenPtr s, CursorPtr c) { return miDCFuncs.RealizeCursor(s, c); },
    [](ScreenPtr s, CursorPtr c) { return miDCFuncs.UnrealizeCursor(s, c); },
    [](ScreenPtr s, CursorPtr c, int x, int y, Pixel f, Pixel b) {
      counts.putUp++;
      return miDCFuncs.PutUpCursor(s, c, x, y, f, b);
    },
    [](ScreenPtr s, int x, int y, int w, int h) {
      counts.save++;
      return !failSave && miDCFuncs.SaveUnderCursor(s, x, y, w, h);
    },
    [](ScreenPtr s, int x, int y, int w, int h) {
      counts.restore++;
      return miDCFuncs.RestoreUnderCursor(s, x, y, w, h);
    },
    [](ScreenPtr s, CursorPtr c, int x, int y, int w, int h, int dx, int dy, Pixel f, Pixel b) {
      counts.move++;
      return miDCFuncs.MoveCursor(s, c, x, y, w, h, dx, dy, f, b);
    },
    [](ScreenPtr s, int x, int y, int w, int h, int dx, int dy) {
      counts.changeSave++;
      return miDCFuncs.ChangeSave(s, x, y, w, h, dx, dy);
    },
};

class SoftwareCursor : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    sprite_ = miSpriteGetScreen(screen());
    ASSERT_NE(sprite_, nullptr) << "the back end's screen has no software cursor";
    sprite_->funcs = &countingFuncs;
    // No input devices here: the motion events the pointer layer posts go
    // nowhere.
    miPointerScreenPtr pointer = miPointerGetScreen(screen());
    screenFuncs_ = *pointer->screenFuncs;
    screenFuncs_.EnqueueEvent = [](xEvent*) {};
    pointer->screenFuncs = &screenFuncs_;
    counts = {};
    failSave = false;
    width_ = screen()->width;
    height_ = screen()->height;
    shadow_ = CreatePixmap(width_, height_, screen()->rootDepth);
    ASSERT_NE(shadow_, nullptr);
    rootGC_ = CreateGC(&root()->drawable, GCGraphicsExposures, {0});
    shadowGC_ = CreateGC(&shadow_->drawable, GCGraphicsExposures, {0});
    // The shadow starts as the screen, before any cursor is shown.
    ValidateGC(&shadow_->drawable, shadowGC_);
    shadowGC_->ops->CopyArea(&root()->drawable, &shadow_->drawable, shadowGC_, 0, 0, width_, height_, 0, 0);
  }

  void TearDown() override {
    if (screen() && sprite_) {
      screen()->DisplayCursor(screen(), nullptr);
      for (CursorPtr c : cursors_) FreeCursor(c, 0);
    }
    ScreenFixture::TearDown();
  }

  // A two-colour cursor: a frame of foreground around background, with a
  // few source bits outside the mask that must not show.
  CursorPtr MakeCursor(int w, int h, int xhot, int yhot) {
    CursorMetricRec metrics = {uint16_t(w), uint16_t(h), int16_t(xhot), int16_t(yhot)};
    const long bytes = CursorBitmapBytes(w, h);
    auto* source = static_cast<unsigned char*>(Xcalloc(bytes));
    auto* mask = static_cast<unsigned char*>(Xcalloc(bytes));
    const int stride = (w + 31) / 32 * 4;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const bool inMask = x > 0 && y > 0 && (x + y) % 7 != 0;  // holes and an open top-left edge
        const bool inSource = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
        if (inMask) mask[y * stride + x / 8] |= 1u << (x % 8);
        if (inSource) source[y * stride + x / 8] |= 1u << (x % 8);
      }
    CursorPtr c = Darwin_X_AllocCursor(source, mask, &metrics, 0xffff, 0, 0, 0, 0, 0xffff);
    if (c) cursors_.push_back(c);
    return c;
  }

  void Show(CursorPtr cursor, int x, int y) {
    screen()->DisplayCursor(screen(), cursor);
    MoveTo(x, y);
  }
  void MoveTo(int x, int y) {
    miPointerAbsoluteCursor(x, y, ++time_);
    miPointerUpdate();
  }
  void BlockHandler() { screen()->BlockHandler(0, nullptr, nullptr, nullptr); }

  // The same drawing on the screen and on the shadow.
  void Draw(const std::function<void(DrawablePtr, GCPtr)>& op) {
    for (auto [d, gc] : {std::pair{&root()->drawable, rootGC_}, std::pair{&shadow_->drawable, shadowGC_}}) {
      if (gc->serialNumber != d->serialNumber) ValidateGC(d, gc);
      op(d, gc);
    }
  }
  void SetGC(Mask mask, std::vector<uint32_t> values) {
    for (GCPtr gc : {rootGC_, shadowGC_}) DoChangeGC(gc, mask, values.data(), false);
  }

  static std::vector<uint32_t> Image(DrawablePtr d, int x, int y, int w, int h) {
    std::vector<uint32_t> out(size_t(w) * h);
    d->pScreen->GetImage(d, x, y, w, h, ZPixmap, ~0ul, reinterpret_cast<char*>(out.data()));
    for (uint32_t& p : out) p &= 0xffffff;
    return out;
  }

  static uint32_t Pixel(PixmapPtr p, int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(p->devPrivate.ptr) + size_t(y) * p->devKind + x * 4, 4);
    return v & 0xffffff;
  }

  // The screen's pixels, read straight from memory, against the shadow with
  // the cursor painted over it at the pointer's place.
  ::testing::AssertionResult ScreenShowsShadowWithCursor(CursorPtr cursor) {
    PixmapPtr screenPixmap = screen()->GetScreenPixmap(screen());
    const CursorBits* bits = cursor ? cursor->bits : nullptr;
    const int stride = bits ? (bits->width + 31) / 32 * 4 : 0;
    const int left = bits ? miPointer.x - bits->xhot : 0, top = bits ? miPointer.y - bits->yhot : 0;
    for (int y = 0; y < height_; y++)
      for (int x = 0; x < width_; x++) {
        uint32_t expected = Pixel(shadow_, x, y);
        const int cx = x - left, cy = y - top;
        if (bits && cx >= 0 && cy >= 0 && cx < bits->width && cy < bits->height) {
          const int at = cy * stride + cx / 8, bit = 1 << (cx % 8);
          if (bits->mask[at] & bit) expected = (bits->source[at] & bit) ? kFore : kBack;
        }
        const uint32_t actual = Pixel(screenPixmap, x, y);
        if (actual != expected)
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << actual
                                               << ", expected " << expected << std::dec << "; pointer at ("
                                               << miPointer.x << ", " << miPointer.y << ")";
      }
    return ::testing::AssertionSuccess();
  }

  miSpriteScreenPtr sprite_ = nullptr;
  miPointerScreenFuncRec screenFuncs_{};
  PixmapPtr shadow_ = nullptr;
  GCPtr rootGC_ = nullptr, shadowGC_ = nullptr;
  int width_ = 0, height_ = 0;
  uint32_t time_ = 1000;
  std::vector<CursorPtr> cursors_;
};

// Random drawing and pointer moves: every read of the screen equals the
// shadow, and at each wait the screen is the shadow with the cursor on top.
TEST_F(SoftwareCursor, NeverSeenAndNeverOverwritten) {
  CursorPtr small = MakeCursor(16, 16, 2, 3);
  CursorPtr large = MakeCursor(40, 33, 20, 16);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Most work happens near the pointer, where it matters.
    auto nearX = [&] { return std::clamp(miPointer.x + rnd(-60, 60), -20, width_ + 20); };
    auto nearY = [&] { return std::clamp(miPointer.y + rnd(-60, 60), -20, height_ + 20); };
    Show(seed == 2 ? large : small, rnd(0, width_ - 1), rnd(0, height_ - 1));
    BlockHandler();
    ASSERT_TRUE(ScreenShowsShadowWithCursor(miPointer.cursor));
    for (int step = 0; step < 300; step++) {
      SetGC(GCFunction | GCForeground, {uint32_t(rnd(0, 3) ? GXcopy : GXxor), uint32_t(rng() & 0xffffff)});
      const int kind = rnd(0, 11);
      switch (kind) {
        case 0: {
          xRectangle r[2];
          for (auto& x : r) x = {int16_t(nearX()), int16_t(nearY()), uint16_t(rnd(1, 40)), uint16_t(rnd(1, 40))};
          Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolyFillRect(d, gc, 2, r); });
          break;
        }
        case 1: {
          // The source stays on the screen: what a window copies from
          // beyond its edges is painted with its background, which the
          // shadow pixmap has not.
          const int w = rnd(1, 50), h = rnd(1, 50);
          const int sx = std::clamp(nearX(), 0, width_ - w), sy = std::clamp(nearY(), 0, height_ - h);
          const int dx = nearX(), dy = nearY();
          Draw([&](DrawablePtr d, GCPtr gc) {
            if (RegionPtr r = gc->ops->CopyArea(d, d, gc, sx, sy, w, h, dx, dy)) miRegionDestroy(r);
          });
          break;
        }
        case 2: {
          const int w = rnd(1, 30), h = rnd(1, 30), x = nearX(), y = nearY();
          std::vector<uint32_t> pixels(size_t(w) * h);
          for (uint32_t& p : pixels) p = rng() & 0xffffff;
          Draw([&](DrawablePtr d, GCPtr gc) {
            gc->ops->PutImage(d, gc, 24, x, y, w, h, 0, ZPixmap, reinterpret_cast<char*>(pixels.data()));
          });
          break;
        }
        case 3: {
          DDXPointRec pts[4];
          for (auto& p : pts) p = {int16_t(nearX()), int16_t(nearY())};
          Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->Polylines(d, gc, CoordModeOrigin, 4, pts); });
          break;
        }
        case 4: {
          xSegment s[2];
          for (auto& g : s) g = {int16_t(nearX()), int16_t(nearY()), int16_t(nearX()), int16_t(nearY())};
          Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolySegment(d, gc, 2, s); });
          break;
        }
        case 5: {
          xArc a = {int16_t(nearX()), int16_t(nearY()), uint16_t(rnd(2, 40)), uint16_t(rnd(2, 40)), 0, 360 * 64};
          const bool fill = rnd(0, 1);
          Draw([&](DrawablePtr d, GCPtr gc) {
            if (fill)
              gc->ops->PolyFillArc(d, gc, 1, &a);
            else
              gc->ops->PolyArc(d, gc, 1, &a);
          });
          break;
        }
        case 6: {
          DDXPointRec pts[5];
          for (auto& p : pts) p = {int16_t(nearX()), int16_t(nearY())};
          Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->FillPolygon(d, gc, Complex, CoordModeOrigin, 5, pts); });
          break;
        }
        case 7: {
          xPoint pts[6];
          for (auto& p : pts) p = {int16_t(nearX()), int16_t(nearY())};
          Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolyPoint(d, gc, CoordModeOrigin, 6, pts); });
          break;
        }
        case 8: {
          xRectangle r = {int16_t(nearX()), int16_t(nearY()), uint16_t(rnd(1, 40)), uint16_t(rnd(1, 40))};
          SetGC(GCLineWidth, {uint32_t(rnd(0, 5))});
          Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolyRectangle(d, gc, 1, &r); });
          SetGC(GCLineWidth, {0});
          break;
        }
        case 9:  // small moves stay inside the saved area, large ones leave it
          if (rnd(0, 2))
            MoveTo(miPointer.x + rnd(-9, 9), miPointer.y + rnd(-9, 9));
          else
            MoveTo(rnd(-10, width_ + 10), rnd(-10, height_ + 10));
          break;
        case 10: {
          const int x = std::clamp(nearX(), 0, width_ - 1), y = std::clamp(nearY(), 0, height_ - 1);
          const int w = rnd(1, std::min(48, width_ - x)), h = rnd(1, std::min(48, height_ - y));
          ASSERT_EQ(Image(&root()->drawable, x, y, w, h), Image(&shadow_->drawable, x, y, w, h)) << "step " << step;
          break;
        }
        case 11: {
          BlockHandler();
          ASSERT_TRUE(ScreenShowsShadowWithCursor(miPointer.cursor)) << "step " << step;
          break;
        }
      }
    }
    BlockHandler();
    ASSERT_TRUE(ScreenShowsShadowWithCursor(miPointer.cursor));
  }
}

// What takes the cursor down, what leaves it up, and what brings it back.
TEST_F(SoftwareCursor, DownUpAndMoves) {
  CursorPtr cursor = MakeCursor(16, 16, 0, 0);
  ASSERT_NE(cursor, nullptr);
  Show(cursor, 100, 100);
  ASSERT_TRUE(sprite_->isUp);
  struct Case {
    const char* what;
    std::function<void()> act;
    bool down;  // taken down by the act
  } cases[] = {
      {"a fill inside the pad",
       [&] {
         xRectangle r = {110, 90, 4, 3};  // rows 90..92: above the image, inside the 8-pixel pad
         Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolyFillRect(d, gc, 1, &r); });
       },
       true},
      {"a fill just beyond the pad",
       [&] {
         xRectangle r = {100, 80, 4, 2};  // rows 80..81: the pad starts at row 92
         Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolyFillRect(d, gc, 1, &r); });
       },
       false},
      {"a read of pixels three beside the image",
       [&] { Image(&root()->drawable, 119, 100, 1, 1); },
       true},
      {"a read far away", [&] { Image(&root()->drawable, 300, 300, 5, 5); }, false},
      {"a copy from beside the image to far away",
       [&] {
         Draw([&](DrawablePtr d, GCPtr gc) {
           if (RegionPtr r = gc->ops->CopyArea(d, d, gc, 90, 90, 4, 4, 300, 300)) miRegionDestroy(r);
         });
       },
       true},
      {"drawing into a pixmap over the same coordinates",
       [&] {
         PixmapPtr other = CreatePixmap(200, 200, screen()->rootDepth);
         GCPtr gc = CreateGC(&other->drawable);
         ValidateGC(&other->drawable, gc);
         xRectangle r = {100, 100, 16, 16};
         gc->ops->PolyFillRect(&other->drawable, gc, 1, &r);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockHandler();
    ASSERT_TRUE(sprite_->isUp);
    c.act();
    EXPECT_EQ(!sprite_->isUp, c.down);
    BlockHandler();
    EXPECT_TRUE(sprite_->isUp) << "the block handler puts it back";
    EXPECT_TRUE(ScreenShowsShadowWithCursor(cursor));
  }

  // A move of 2 redraws inside the saved area, without taking it down.
  counts = {};
  MoveTo(102, 100);
  EXPECT_TRUE(sprite_->isUp);
  EXPECT_EQ(counts.restore, 0);
  EXPECT_EQ(counts.move, 1);
  EXPECT_EQ(counts.changeSave, 0);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(cursor));
  // A move of 9 reaches the pad's edge: the saved area follows the image.
  counts = {};
  MoveTo(111, 95);
  EXPECT_TRUE(sprite_->isUp);
  EXPECT_EQ(counts.restore, 0);
  EXPECT_EQ(counts.changeSave, 1);
  EXPECT_EQ(sprite_->saved.x1, 111 - SPRITE_PAD);
  EXPECT_EQ(sprite_->saved.y1, 95 - SPRITE_PAD);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(cursor));
  // A move of 100 takes it down and puts it up at the new place.
  counts = {};
  MoveTo(211, 95);
  EXPECT_EQ(counts.restore, 1);
  EXPECT_EQ(counts.move, 0);
  EXPECT_EQ(counts.putUp, 1);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(cursor));
  // Another cursor size: down, and the new one up.
  CursorPtr larger = MakeCursor(30, 20, 4, 4);
  counts = {};
  screen()->DisplayCursor(screen(), larger);
  EXPECT_EQ(counts.restore, 1);
  EXPECT_EQ(counts.putUp, 1);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(larger));
  // A failed save leaves it down and wanted; every wait tries again.
  failSave = true;
  MoveTo(400, 300);
  EXPECT_FALSE(sprite_->isUp);
  BlockHandler();
  EXPECT_FALSE(sprite_->isUp);
  failSave = false;
  BlockHandler();
  EXPECT_TRUE(sprite_->isUp);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(larger));
  // No cursor: down, and the block handler leaves it down.
  screen()->DisplayCursor(screen(), nullptr);
  EXPECT_FALSE(sprite_->isUp);
  BlockHandler();
  EXPECT_FALSE(sprite_->isUp);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(nullptr));
}

// An entirely transparent cursor shows as none: it is never saved under
// nor drawn, stays down through moves and waits, and the screen keeps what
// was drawn; a visible cursor afterwards comes up as usual.
TEST_F(SoftwareCursor, TransparentCursorIsNeverDrawn) {
  CursorMetricRec metrics = {16, 16, 2, 2};
  auto* source = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(16, 16)));
  auto* mask = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(16, 16)));
  std::memset(source, 0xff, CursorBitmapBytes(16, 16));  // source bits without mask bits show nothing
  CursorPtr invisible = Darwin_X_AllocCursor(source, mask, &metrics, 0xffff, 0, 0, 0, 0, 0xffff);
  ASSERT_NE(invisible, nullptr);
  cursors_.push_back(invisible);
  ASSERT_TRUE(invisible->bits->emptyMask);
  SetGC(GCForeground, {0x445566});
  xRectangle r = {50, 50, 200, 200};
  Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolyFillRect(d, gc, 1, &r); });

  for (const DDXPointRec& at : {DDXPointRec{100, 100}, DDXPointRec{103, 102}, DDXPointRec{200, 180}}) {
    SCOPED_TRACE(at.x);
    if (at.x == 100) screen()->DisplayCursor(screen(), invisible);
    MoveTo(at.x, at.y);
    BlockHandler();
    EXPECT_FALSE(sprite_->isUp);
    EXPECT_TRUE(ScreenShowsShadowWithCursor(nullptr));
  }
  EXPECT_EQ(counts.save, 0);
  EXPECT_EQ(counts.putUp, 0);
  EXPECT_EQ(counts.move, 0);

  CursorPtr visible = MakeCursor(16, 16, 0, 0);
  ASSERT_NE(visible, nullptr);
  screen()->DisplayCursor(screen(), visible);
  BlockHandler();
  EXPECT_TRUE(sprite_->isUp);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(visible));
  // And back to the transparent one: the visible one is taken down.
  screen()->DisplayCursor(screen(), invisible);
  BlockHandler();
  EXPECT_FALSE(sprite_->isUp);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(nullptr));
}

// A cursor larger than the screen is drawn at the screen's size, and a
// hot spot far beyond the screen keeps the saved area inside the
// coordinate range instead of wrapping it.
TEST_F(SoftwareCursor, HugeCursorsAndFarPositions) {
  CursorPtr wide = MakeCursor(width_ + 100, 20, 0, 0);
  ASSERT_NE(wide, nullptr);
  Show(wide, 0, 50);
  ASSERT_TRUE(sprite_->isUp);
  EXPECT_LE(sprite_->saved.x2 - sprite_->saved.x1, width_ + 2 * SPRITE_PAD);
  xRectangle r = {10, 55, 30, 5};
  Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolyFillRect(d, gc, 1, &r); });
  EXPECT_EQ(Image(&root()->drawable, 0, 40, 50, 40), Image(&shadow_->drawable, 0, 40, 50, 40));

  // The sprite takes any position it is handed, beyond the screen too.
  CursorPtr cursor = MakeCursor(16, 16, 0, 0);
  miSpritePointerFuncs.SetCursor(screen(), cursor, 32760, 32760);
  EXPECT_TRUE(sprite_->isUp) << "saved (" << sprite_->saved.x1 << ", " << sprite_->saved.y1 << ") to ("
                             << sprite_->saved.x2 << ", " << sprite_->saved.y2 << ")";
  EXPECT_EQ(sprite_->saved.x2, 32767);
  EXPECT_LT(sprite_->saved.x1, sprite_->saved.x2);
  miSpritePointerFuncs.SetCursor(screen(), cursor, 50, 50);
  BlockHandler();
  EXPECT_TRUE(sprite_->isUp);
  miPointer.x = miPointer.y = 50;
  EXPECT_TRUE(ScreenShowsShadowWithCursor(cursor));
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// An ARGB cursor blends over the screen (premultiplied Over), moves in
// place, and taking it down leaves no trace of it.
TEST_F(SoftwareCursor, ArgbCursorBlendsAndLeavesNoTrace) {
  constexpr int kSize = 12;
  CursorMetricRec metrics = {kSize, kSize, 0, 0};
  auto* source = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(kSize, kSize)));
  auto* mask = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(kSize, kSize)));
  auto* argb = static_cast<uint32_t*>(Xcalloc(kSize * kSize * 4));
  // Columns: transparent, half-transparent red, opaque green.
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) argb[y * kSize + x] = x < 4 ? 0 : x < 8 ? 0x80800000 : 0xff00ff00;
  CursorPtr cursor = AllocCursorARGB(source, mask, argb, &metrics, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(cursor, nullptr);
  cursors_.push_back(cursor);
  // A grey background under it.
  SetGC(GCForeground, {0x404040});
  xRectangle r = {0, 0, 300, 300};
  Draw([&](DrawablePtr d, GCPtr gc) { gc->ops->PolyFillRect(d, gc, 1, &r); });

  PixmapPtr screenPixmap = screen()->GetScreenPixmap(screen());
  for (int at : {100, 103, 160}) {  // a first showing, a move in place, a jump
    SCOPED_TRACE(at);
    if (at == 100) screen()->DisplayCursor(screen(), cursor);
    MoveTo(at, at);
    BlockHandler();
    for (int x = 0; x < kSize; x++) {
      const uint32_t p = Pixel(screenPixmap, at + x, at + 5);
      if (x < 4) {
        EXPECT_EQ(p, 0x404040u) << x;
      } else if (x < 8) {
        // 0x80 red over 0x40 grey at alpha 1/2: red 0x80 + 0x20, the rest 0x20.
        EXPECT_NEAR(int(p >> 16), 0xa0, 1) << x;
        EXPECT_NEAR(int((p >> 8) & 0xff), 0x20, 1) << x;
        EXPECT_NEAR(int(p & 0xff), 0x20, 1) << x;
      } else {
        EXPECT_EQ(p, 0x00ff00u) << x;
      }
    }
    EXPECT_EQ(Image(&root()->drawable, at, at, kSize, kSize), Image(&shadow_->drawable, at, at, kSize, kSize));
  }
  screen()->DisplayCursor(screen(), nullptr);
  EXPECT_TRUE(ScreenShowsShadowWithCursor(nullptr));
}

}  // namespace
}  // namespace hwtest
