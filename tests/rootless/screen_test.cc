// The rootless layer on a screen: one frame per top-level window, the
// drawing bracket, damage and the redisplay timer, image reads, Render's
// damage and the screen pixmap nothing draws into.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

#include "render/glyph.h"
#include "render/picture.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "rootless/rootless_fixture.h"

namespace hwtest {
namespace {

class RootlessScreen : public RootlessFixture {
 protected:
  RootlessScreenRec* Rec() { return ::RootlessScreen(screen()); }
  // The redisplay timer running out once, as the timer list would call it.
  uint32_t Expire() { return RootlessRedisplayCallback(Rec()->redisplayTimer, 0, Rec()); }
  // Runs the timer until it stops and flushes: no damage is waiting.
  void Settle() {
    while (Rec()->redisplayTimerSet) Expire();
    Flush();
  }
  static uint32_t now;
};
uint32_t RootlessScreen::now = 1000;

TEST_F(RootlessScreen, ATopLevelWindowGetsOneFrameAtItsFirstRealize) {
  const XID w = CreateWindow(Root(), 10, 20, 30, 40, 2, 0x123456);
  EXPECT_TRUE(Calls({"CreateFrame"}).empty()) << "no frame before the window is shown";
  ASSERT_EQ(Map(w), Success);
  EXPECT_EQ(Calls({"CreateFrame"}), (Strings{"CreateFrame 1 10 20 34 44"}));
  ASSERT_EQ(Unmap(w), Success);
  ASSERT_EQ(Map(w), Success);
  EXPECT_EQ(Calls({"CreateFrame", "UnmapFrame"}), (Strings{"CreateFrame 1 10 20 34 44", "UnmapFrame 1"}));

  // Children, InputOnly windows and windows of unframed trees get none.
  const XID child = CreateWindow(w, 1, 1, 5, 5);
  const XID inputOnly = CreateWindow(Root(), 0, 0, 5, 5, 0, 0, InputOnly);
  ASSERT_EQ(Map(child), Success);
  ASSERT_EQ(Map(inputOnly), Success);
  EXPECT_EQ(Calls({"CreateFrame"}).size(), 1u);
  EXPECT_EQ(RootlessFrameOf(Win(child)), nullptr);
  EXPECT_EQ(RootlessFrameOf(Win(inputOnly)), nullptr);
  EXPECT_TRUE(IsFramedWindow(Win(child)));
  EXPECT_FALSE(IsFramedWindow(Win(inputOnly)));
  EXPECT_EQ(RootlessFrameForWindow(Win(child), false), 1u);
  EXPECT_EQ(RootlessFrameForWindow(root(), true), 0u);
}

TEST_F(RootlessScreen, AFrameIsShownAndStackedAtTheFlushAfterItsRealize) {
  const XID a = CreateWindow(Root(), 0, 0, 10, 10, 0, 1);
  const XID b = CreateWindow(Root(), 5, 5, 10, 10, 0, 2);
  ASSERT_EQ(Map(a), Success);
  ASSERT_EQ(Map(b), Success);
  EXPECT_TRUE(Calls({"RestackFrame"}).empty());
  EXPECT_TRUE(StackingOrder().empty());
  Flush();
  // The flush goes from the top: b first, then a below it.
  EXPECT_EQ(Calls({"RestackFrame"}), (Strings{"RestackFrame 2 0", "RestackFrame 1 2"}));
  EXPECT_EQ(StackingOrder(), (std::vector<RootlessFrameID>{2, 1}));
  EXPECT_EQ(FrameOf(a).ShownColor(3, 3), 1u);
  EXPECT_EQ(FrameOf(b).ShownColor(3, 3), 2u);
}

TEST_F(RootlessScreen, AWindowWhoseFrameCannotBeMadeStaysUnframedUntilAsked) {
  const XID w = CreateWindow(Root(), 0, 0, 10, 10);
  FailCreateFrame(true);
  Map(w);
  EXPECT_EQ(RootlessFrameOf(Win(w)), nullptr);
  EXPECT_FALSE(IsFramedWindow(Win(w)));
  EXPECT_EQ(RootlessFrameForWindow(Win(w), true), 0u);
  FailCreateFrame(false);
  EXPECT_EQ(RootlessFrameForWindow(Win(w), false), 0u);
  EXPECT_EQ(RootlessFrameForWindow(Win(w), true), 1u);
  EXPECT_TRUE(IsFramedWindow(Win(w)));
}

TEST_F(RootlessScreen, ParentRelativeTopLevelBackgroundsBecomePixelZero) {
  for (bool mappedFirst : {false, true}) {
    SCOPED_TRACE(mappedFirst ? "set after mapping" : "set before mapping");
    const XID w = CreateWindow(Root(), 0, 0, 10, 10, 0, 7);
    if (mappedFirst) {
      ASSERT_EQ(Map(w), Success);
    }
    ASSERT_EQ(ChangeAttributes(w, CWBackPixmap, {ParentRelative}), Success);
    if (!mappedFirst) {
      ASSERT_EQ(Map(w), Success);
    }
    EXPECT_EQ(Win(w)->backgroundState, 2u) << "a background pixel";
    EXPECT_EQ(Win(w)->background.pixel, 0u);
  }
  // Children keep theirs.
  const XID top = CreateWindow(Root(), 0, 0, 10, 10, 0, 7);
  const XID child = CreateWindow(top, 0, 0, 5, 5, 0, 7);
  ASSERT_EQ(ChangeAttributes(child, CWBackPixmap, {ParentRelative}), Success);
  ASSERT_EQ(Map(top), Success);
  ASSERT_EQ(Map(child), Success);
  EXPECT_EQ(Win(child)->backgroundState, 1u);
}

// Every test checks that no frame's pixels change while unlocked and that
// no frame operation meets locked pixels; the checks themselves work.
TEST_F(RootlessScreen, TheFixtureCatchesWritesAndOperationsOutsideTheBracket) {
  const XID w = CreateWindow(Root(), 0, 0, 10, 10);
  ASSERT_EQ(Map(w), Success);
  Flush();
  FakeFrame& f = FrameOf(w);
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    f.pixels[5] ^= 1;
    CheckNoStrayWrites();
    RootlessStartDrawing(Win(w));
    procs_.MoveFrame(f.id, screen(), 0, 0);
    RootlessStopDrawing(Win(w), false);
  }
  ASSERT_EQ(failures.size(), 2);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("changed while unlocked"), std::string::npos);
  EXPECT_NE(std::string(failures.GetTestPartResult(1).message()).find("while its pixels are locked"),
            std::string::npos);
}

TEST_F(RootlessScreen, PaintingTheRootDoesNothing) {
  ClearCalls();
  Region region;
  const Box all{0, 0, int16_t(screen()->width), int16_t(screen()->height)};
  miRegionInit(&region, &all, 1);
  screen()->PaintWindowBackground(root(), &region, 0);
  miRegionUninit(&region);
  EXPECT_TRUE(Calls().empty());
  PixmapPtr pixmap = screen()->GetScreenPixmap(screen());
  for (uint32_t v : PixmapPixels(pixmap, 0, 0, 8, 8)) ASSERT_EQ(v, (1u << depth_) - 1);
}

TEST_F(RootlessScreen, TheScreenPixmapFollowsTheScreensSize) {
  PixmapPtr pixmap = screen()->GetScreenPixmap(screen());
  EXPECT_EQ(pixmap->drawable.width, screen()->width);
  EXPECT_EQ(pixmap->drawable.height, screen()->height);
  const uint32_t ones = (1u << depth_) - 1;
  // Built again for a wider screen: still all ones, every row.
  const int oldWidth = screen()->width;
  screen()->width = static_cast<int16_t>(oldWidth + 64);
  RootlessUpdateScreenPixmap(screen());
  pixmap = screen()->GetScreenPixmap(screen());
  EXPECT_EQ(pixmap->drawable.width, oldWidth + 64);
  EXPECT_EQ(ReadPixel(pixmap, oldWidth + 63, screen()->height - 1) & ones, ones);
  screen()->width = static_cast<int16_t>(oldWidth);
  RootlessUpdateScreenPixmap(screen());
}

TEST_F(RootlessScreen, DamageThatMissesTheWindowMarksNothingAndArmsNoTimer) {
  const XID w = CreateWindow(Root(), 10, 10, 20, 20);
  ASSERT_EQ(Map(w), Success);
  Settle();
  ASSERT_FALSE(Rec()->redisplayTimerSet);
  ClearCalls();
  Box outside{100, 100, 110, 110};
  RootlessDamageBox(Win(w), &outside);
  // Extents that overlap the window's, pixels that do not.
  Region apart;
  const Box corners[] = {{0, 0, 5, 5}, {40, 40, 45, 45}};
  miRegionInit(&apart, &corners[0], 1);
  Region second;
  miRegionInit(&second, &corners[1], 1);
  miUnion(&apart, &apart, &second);
  RootlessDamageRegion(Win(w), &apart);
  miRegionUninit(&apart);
  miRegionUninit(&second);
  EXPECT_TRUE(Calls({"DamageRects"}).empty());
  EXPECT_FALSE(Rec()->redisplayQueued);
  EXPECT_FALSE(Rec()->redisplayTimerSet);

  // Inside: marked frame-local.
  Box inside{12, 13, 15, 17};
  RootlessDamageBox(Win(w), &inside);
  EXPECT_EQ(Calls({"DamageRects"}), (Strings{"DamageRects 1 1 -10 -10"}));
  const Box e = FrameOf(w).DamageExtents();
  EXPECT_EQ((std::vector<int>{e.x1, e.y1, e.x2, e.y2}), (std::vector<int>{2, 3, 5, 7}));
  EXPECT_TRUE(Rec()->redisplayTimerSet);
}

TEST_F(RootlessScreen, TheTimerArmsOncePerIntervalAndStopsWhenIdle) {
  SetTimeSourceForTesting([] { return now; });
  const XID w = CreateWindow(Root(), 10, 10, 20, 20);
  ASSERT_EQ(Map(w), Success);
  Settle();
  now = 1000;
  RootlessDamageRect(Win(w), 0, 0, 2, 2);
  ASSERT_TRUE(Rec()->redisplayTimerSet);
  const uint32_t expires = Rec()->redisplayTimer->expires;
  EXPECT_EQ(expires, 1010u);
  now = 1005;
  RootlessDamageRect(Win(w), 4, 4, 2, 2);
  EXPECT_EQ(Rec()->redisplayTimer->expires, expires) << "armed once";

  // Damage came in the interval: the timer asks for 10 more and the block
  // handler flushes.
  EXPECT_EQ(Expire(), 10u);
  EXPECT_TRUE(Rec()->redisplayExpired);
  ClearCalls();
  RootlessBlockHandler(screen(), nullptr, nullptr);
  EXPECT_EQ(Calls({"StopDrawing", "UpdateRegion"}), (Strings{"UpdateRegion 1"}));
  EXPECT_FALSE(Rec()->redisplayExpired);
  ClearCalls();
  RootlessBlockHandler(screen(), nullptr, nullptr);
  EXPECT_TRUE(Calls().empty()) << "nothing expired, nothing flushed";

  // An interval without damage stops it; the next damage arms it again.
  EXPECT_EQ(Expire(), 0u);
  EXPECT_FALSE(Rec()->redisplayTimerSet);
  now = 2000;
  RootlessDamageRect(Win(w), 0, 0, 2, 2);
  EXPECT_TRUE(Rec()->redisplayTimerSet);
  EXPECT_EQ(Rec()->redisplayTimer->expires, 2010u);
  SetTimeSourceForTesting(nullptr);
}

TEST_F(RootlessScreen, ATimerThatCouldNotBeMadeIsMadeAtTheNextDamage) {
  const XID w = CreateWindow(Root(), 10, 10, 20, 20);
  ASSERT_EQ(Map(w), Success);
  Settle();
  TimerFree(Rec()->redisplayTimer);
  Rec()->redisplayTimer = nullptr;
  SetAllocFailHookForTesting([](long) { return true; });
  RootlessDamageRect(Win(w), 0, 0, 2, 2);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(Rec()->redisplayTimer, nullptr);
  EXPECT_FALSE(Rec()->redisplayTimerSet);
  RootlessDamageRect(Win(w), 0, 0, 2, 2);
  EXPECT_NE(Rec()->redisplayTimer, nullptr);
  EXPECT_TRUE(Rec()->redisplayTimerSet);
}

TEST_F(RootlessScreen, WithoutAPixmapHeaderTheFrameIsUnlockedAgainAndNothingRedirected) {
  const XID w = CreateWindow(Root(), 10, 10, 20, 20);
  ASSERT_EQ(Map(w), Success);
  Flush();
  PixmapPtr own = screen()->GetWindowPixmap(Win(w));
  PixmapPtr cached = screen()->pScratchPixmap;  // no cached header either
  screen()->pScratchPixmap = nullptr;
  ClearCalls();
  SetAllocFailHookForTesting([](long) { return true; });
  RootlessStartDrawing(Win(w));
  SetAllocFailHookForTesting(nullptr);
  screen()->pScratchPixmap = cached;
  EXPECT_EQ(Calls(), (Strings{"StartDrawing 1", "StopDrawing 1 0"}));
  EXPECT_FALSE(RootlessFrameOf(Win(w))->drawing);
  EXPECT_FALSE(FrameOf(w).locked);
  EXPECT_EQ(screen()->GetWindowPixmap(Win(w)), own);
}

TEST_F(RootlessScreen, StoppingAFrameNotDrawingFlushesOnlyWhenAsked) {
  const XID w = CreateWindow(Root(), 0, 0, 10, 10);
  ASSERT_EQ(Map(w), Success);
  Flush();
  ClearCalls();
  RootlessStopDrawing(Win(w), false);
  EXPECT_TRUE(Calls().empty());
  // A pending restack happens at the flush.
  RootlessFrameOf(Win(w))->reorderPending = 1;
  RootlessStopDrawing(Win(w), true);
  EXPECT_EQ(Calls(), (Strings{"UpdateRegion 1", "RestackFrame 1 0"}));
  EXPECT_FALSE(RootlessFrameOf(Win(w))->reorderPending);
}

TEST_F(RootlessScreen, DrawingPointsTheWindowAtItsFramesPixelsUntilTheFlush) {
  const XID w = CreateWindow(Root(), 10, 20, 30, 20, 3, 0x445566);
  const XID child = CreateWindow(w, 4, 5, 6, 7, 0, 0x112233);
  ASSERT_EQ(Map(w), Success);
  ASSERT_EQ(Map(child), Success);
  Flush();
  WindowPtr c = Win(child);
  PixmapPtr own = screen()->GetWindowPixmap(c);
  RootlessStartDrawing(c);
  RootlessFrame* frame = RootlessFrameOf(Win(w));
  ASSERT_TRUE(frame->drawing);
  EXPECT_EQ(screen()->GetWindowPixmap(c), frame->pixmap);
  EXPECT_NE(screen()->GetWindowPixmap(Win(w)), frame->pixmap) << "only the window drawn into";
  // A fill at screen coordinates lands at the frame's pixels.
  GCPtr gc = CreateGC(&c->drawable, GCForeground, {0xABCDEF});
  xRectangle r{0, 0, 2, 2};
  ValidateGC(&c->drawable, gc);
  gc->ops->PolyFillRect(&c->drawable, gc, 1, &r);
  FakeFrame& f = FrameOf(w);
  // The child's inside starts at (3 + 4, 3 + 5) in the frame.
  EXPECT_EQ(f.Color(7, 8), 0xABCDEFu);
  EXPECT_EQ(f.Color(8, 9), 0xABCDEFu);
  EXPECT_EQ(f.Color(9, 10), 0x112233u);
  RootlessRedisplay(c);
  EXPECT_FALSE(frame->drawing);
  EXPECT_EQ(frame->pixmap, nullptr);
  EXPECT_EQ(screen()->GetWindowPixmap(c), own);
  EXPECT_EQ(f.ShownColor(7, 8), 0xABCDEFu);
}

// An image keeps the rows the caller asked for: the part outside the frame
// reads as zero, in its place.
TEST_F(RootlessScreen, ImagesOfUnframedWindowsReadNothingAndFramedOnesAreClippedToTheFrame) {
  std::vector<uint8_t> out(64 * 64 * 4, 0xEE);
  auto untouched = [&] { return std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }); };
  screen()->GetImage(&root()->drawable, 0, 0, 4, 4, ZPixmap, ~0ul, reinterpret_cast<char*>(out.data()));
  EXPECT_TRUE(untouched()) << "the root";
  const XID unmapped = CreateWindow(Root(), 0, 0, 10, 10, 0, 5);
  screen()->GetImage(&Win(unmapped)->drawable, 0, 0, 4, 4, ZPixmap, ~0ul, reinterpret_cast<char*>(out.data()));
  EXPECT_TRUE(untouched()) << "a window without a frame";

  const XID w = CreateWindow(Root(), 10, 10, 20, 20, 0, 0x010203);
  const XID child = CreateWindow(w, -5, -4, 10, 10, 0, 0x040506);
  ASSERT_EQ(Map(w), Success);
  ASSERT_EQ(Map(child), Success);
  FakeFrame& f = FrameOf(w);
  auto pixel = [&](int x, int y) {
    uint32_t p;
    std::memcpy(&p, out.data() + 4 * (y * 10 + x), 4);
    return p & 0xFFFFFF;
  };
  auto pastImage = [&] {
    return std::all_of(out.begin() + 10 * 10 * 4, out.end(), [](uint8_t b) { return b == 0xEE; });
  };
  // Reaches beyond the frame's top-left corner: only the part inside, the
  // image's columns 5 on and rows 4 on, is read.
  screen()->GetImage(&Win(child)->drawable, 0, 0, 10, 10, ZPixmap, ~0ul, reinterpret_cast<char*>(out.data()));
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++)
      EXPECT_EQ(pixel(x, y), x >= 5 && y >= 4 ? f.Pixel(x - 5, y - 4) & 0xFFFFFF : 0u) << x << "," << y;
  EXPECT_TRUE(pastImage()) << "a 10 x 10 image, nothing past it";
  // Wholly outside: zero.
  std::fill(out.begin(), out.end(), 0xEE);
  const XID far = CreateWindow(w, -30, -30, 10, 10, 0, 0x040506);
  ASSERT_EQ(Map(far), Success);
  screen()->GetImage(&Win(far)->drawable, 0, 0, 10, 10, ZPixmap, ~0ul, reinterpret_cast<char*>(out.data()));
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) EXPECT_EQ(pixel(x, y), 0u) << x << "," << y;
  EXPECT_TRUE(pastImage());
}

// Drawing lands in the frame's pixels at once, so a read of a window needs
// its frame locked and nothing else: no frame is unlocked or shown early
// (clients read a pixel back after every batch of drawing, to wait for it).
TEST_F(RootlessScreen, ReadingAWindowLeavesEveryFrameLockedAndItsDamageForTheRedisplay) {
  const XID w = CreateWindow(Root(), 10, 10, 20, 20, 0, 0x010203);
  const XID other = CreateWindow(Root(), 40, 10, 20, 20, 0, 0x040506);
  ASSERT_EQ(Map(w), Success);
  ASSERT_EQ(Map(other), Success);
  Flush();
  for (XID id : {w, other}) {
    WindowPtr window = Win(id);
    GCPtr gc = CreateGC(&window->drawable, GCForeground, {0xABCDEF});
    xRectangle r{0, 0, 4, 4};
    ValidateGC(&window->drawable, gc);
    gc->ops->PolyFillRect(&window->drawable, gc, 1, &r);
  }
  ClearCalls();
  std::vector<uint8_t> out(4 * 4 * 4, 0);
  screen()->GetImage(&Win(w)->drawable, 0, 0, 4, 4, ZPixmap, ~0ul, reinterpret_cast<char*>(out.data()));
  uint32_t first;
  std::memcpy(&first, out.data(), 4);
  EXPECT_EQ(first & 0xFFFFFF, 0xABCDEFu) << "what was drawn is read";
  EXPECT_TRUE(Calls({"StartDrawing", "StopDrawing", "UpdateRegion"}).empty());
  EXPECT_TRUE(FrameOf(w).locked);
  EXPECT_TRUE(FrameOf(other).locked);
  EXPECT_EQ(FrameOf(w).ShownColor(0, 0), 0x010203u) << "shown at the redisplay";
  Flush();
  EXPECT_EQ(FrameOf(w).ShownColor(0, 0), 0xABCDEFu);
  EXPECT_EQ(FrameOf(other).ShownColor(0, 0), 0xABCDEFu);
}

class RootlessRender : public RootlessScreen {
 protected:
  void TearDown() override {
    for (PicturePtr p : pictures_) FreePicture(p, 0);
    for (GlyphPtr g : glyphs_) Xfree(g);
    RootlessScreen::TearDown();
  }
  PicturePtr Picture(DrawablePtr drawable) {
    int error = Success;
    PicturePtr p = CreatePicture(0, drawable, PictureMatchVisual(screen(), drawable->depth,
                                                                  &screen()->visuals[0]), 0, nullptr, client_, &error);
    EXPECT_EQ(error, Success);
    if (p) pictures_.push_back(p);
    return p;
  }
  GlyphPtr Glyph(uint16_t w, uint16_t h, int16_t x, int16_t y, int16_t xOff, int16_t yOff) {
    const xGlyphInfo info{w, h, x, y, xOff, yOff};
    GlyphPtr g = AllocateGlyph(&info, GlyphDepthClass(8));
    std::fill_n(g->Image(), g->ImageBytes(), 0xff);
    glyphs_.push_back(g);
    return g;
  }
  std::vector<PicturePtr> pictures_;
  std::vector<GlyphPtr> glyphs_;
};

TEST_F(RootlessRender, GlyphDamageCoversGlyphsLeftOfAndAboveTheFirst) {
  const XID w = CreateWindow(Root(), 10, 10, 100, 100);
  ASSERT_EQ(Map(w), Success);
  Settle();
  PicturePtr dst = Picture(&Win(w)->drawable);
  PicturePtr src = Picture(&Win(w)->drawable);
  ASSERT_TRUE(dst && src);
  // The pen goes back up and left after the first glyph.
  GlyphPtr glyphs[] = {Glyph(4, 5, 0, 5, -20, -30), Glyph(6, 3, 0, 3, 0, 0)};
  GlyphListRec list{50, 60, 2, PictureMatchFormat(screen(), 8, PICT_a8)};
  for (FakeFrame* f : {&FrameOf(w)}) f->damage.clear();
  GetPictureScreen(screen())->Glyphs(PictOpOver, src, dst, nullptr, 7, 9, 1, &list, glyphs);
  // Placed from the destination's origin, whatever the source position:
  // first glyph (50, 55)-(54, 60); second, pen at (30, 30), (30, 27)-(36, 30).
  const Box e = FrameOf(w).DamageExtents();
  EXPECT_EQ((std::vector<int>{e.x1, e.y1, e.x2, e.y2}), (std::vector<int>{30, 27, 54, 60}));
  RootlessStopDrawing(Win(w), false);
}

TEST_F(RootlessRender, CompositeDrawsIntoTheFramesAndDamagesTheDestinationBox) {
  const XID from = CreateWindow(Root(), 200, 10, 40, 40, 0, 0x00AA00);
  const XID to = CreateWindow(Root(), 10, 10, 100, 100, 3, 0x000011);
  ASSERT_EQ(Map(from), Success);
  ASSERT_EQ(Map(to), Success);
  Settle();
  PicturePtr src = Picture(&Win(from)->drawable);
  PicturePtr dst = Picture(&Win(to)->drawable);
  ASSERT_TRUE(src && dst);
  CompositePicture(PictOpSrc, src, nullptr, dst, 0, 0, 0, 0, 5, 6, 7, 8);
  EXPECT_TRUE(RootlessFrameOf(Win(from))->drawing);
  EXPECT_TRUE(RootlessFrameOf(Win(to))->drawing);
  FakeFrame& f = FrameOf(to);
  const Box e = f.DamageExtents();
  // Window-relative (5, 6) is frame-local (8, 9) inside the border.
  EXPECT_EQ((std::vector<int>{e.x1, e.y1, e.x2, e.y2}), (std::vector<int>{8, 9, 15, 17}));
  EXPECT_EQ(f.Color(8, 9), 0x00AA00u);
  EXPECT_EQ(f.Color(15, 17), 0x000011u);
  EXPECT_TRUE(FrameOf(from).damage.empty()) << "the source is only read";
  Flush();
  EXPECT_EQ(f.ShownColor(14, 16), 0x00AA00u);
}

TEST_F(RootlessScreen, ReadingAWindowAsASourceLocksItsFrame) {
  const XID w = CreateWindow(Root(), 10, 10, 20, 20);
  ASSERT_EQ(Map(w), Success);
  Flush();
  ASSERT_FALSE(RootlessFrameOf(Win(w))->drawing);
  screen()->SourceValidate(&Win(w)->drawable, 0, 0, 5, 5);
  EXPECT_TRUE(RootlessFrameOf(Win(w))->drawing);
  EXPECT_EQ(screen()->GetWindowPixmap(Win(w)), RootlessFrameOf(Win(w))->pixmap);
  PixmapPtr pixmap = CreatePixmap(4, 4, depth_);
  screen()->SourceValidate(&pixmap->drawable, 0, 0, 4, 4);  // a pixmap: nothing to lock
}

template <class Base>
class RootlessScreenDepths : public Base {};
using DepthFixtures = testing::Types<RootlessFixture, RootlessFixture15, RootlessFixture8>;
TYPED_TEST_SUITE(RootlessScreenDepths, DepthFixtures);

TYPED_TEST(RootlessScreenDepths, TheScreenPixmapIsOneRowOfOnes) {
  PixmapPtr pixmap = this->screen()->GetScreenPixmap(this->screen());
  EXPECT_EQ(pixmap->devKind, 0);
  const uint32_t ones = (1u << this->depth_) - 1;
  for (uint32_t v : PixmapPixels(pixmap, this->screen()->width - 9, 0, 9, 3)) ASSERT_EQ(v, ones);
  for (uint32_t v : PixmapPixels(pixmap, 0, this->screen()->height - 2, 9, 2)) ASSERT_EQ(v, ones);
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// A generation without the layer, after generations with it (the whole
// program run in one process): nothing finds the layer on its screen.
class ScreenWithoutTheLayer : public ScreenFixture {};

TEST_F(ScreenWithoutTheLayer, FindsNoFramesAfterAGenerationThatHadThem) {
  ClientPtr client = NewClient();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(RootlessProcsOf(&root()->drawable), nullptr);
  EXPECT_FALSE(IsFramedWindow(root()));
  EXPECT_EQ(RootlessFrameForWindow(root(), true), 0u);
}

}  // namespace
}  // namespace hwtest
