// GCs on a rootless screen: drawing into a window locks its frame's pixels,
// records the box each operation may change and keeps the alpha byte of
// 32-bit frames; drawing on the root or into a pixmap touches no frame.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "dix/resource.h"
#include "proto/xproto.h"
#include "rootless/rootless_fixture.h"
#include "windows/fonts/font.h"
#include "windows/fonts/fontlib.h"

namespace hwtest {
namespace {

using Boxes = std::vector<std::vector<int>>;

class RootlessGC : public RootlessFixture {
 protected:
  void SetUp() override {
    RootlessFixture::SetUp();
    if (HasFatalFailure()) return;
    fontId_ = client_->resourceBase | 0x1000;
    font_ = OpenBuiltInFixed(client_, fontId_);
    ASSERT_NE(font_, nullptr);
  }
  void TearDown() override {
    RootlessFixture::TearDown();
    FreeFonts();
  }

  // A GC drawing text in "fixed", validated for the drawable.
  GCPtr TextGC(DrawablePtr d, Mask mask = 0, std::vector<uint32_t> values = {}) {
    values.insert(values.begin() + std::popcount(mask & (GCFont - 1)), fontId_);
    GCPtr gc = CreateGC(d, mask | GCFont, values);
    ValidateGC(d, gc);
    return gc;
  }
  // The frame's damage since it was last cleared, frame-local.
  static Boxes Damage(const FakeFrame& f) {
    Boxes out;
    for (const Box& b : f.damage) out.push_back({b.x1, b.y1, b.x2, b.y2});
    return out;
  }
  std::vector<CharInfoPtr> Glyphs(const char* text) {
    std::vector<CharInfoPtr> glyphs(strlen(text));
    EXPECT_EQ(GetGlyphs(font_, glyphs.size(), reinterpret_cast<const uint8_t*>(text), fontlib::Encoding::Linear8,
                        glyphs.data()),
              glyphs.size());
    return glyphs;
  }

  XID fontId_ = 0;
  FontPtr font_ = nullptr;
};

TEST_F(RootlessGC, DrawingOnTheRootDrawsNothing) {
  DrawablePtr d = &root()->drawable;
  GCPtr gc = TextGC(d);
  xRectangle rect{0, 0, 50, 50};
  gc->ops->PolyFillRect(d, gc, 1, &rect);
  char text[] = "ab";
  EXPECT_EQ(gc->ops->PolyText8(d, gc, 5, 20, 2, text), 0) << "no pen travel on the root";
  PixmapPtr p = CreatePixmap(10, 10, 24);
  EXPECT_EQ(gc->ops->CopyArea(&p->drawable, d, gc, 0, 0, 10, 10, 0, 0), nullptr);
  EXPECT_EQ(Calls(), Strings{});
}

TEST_F(RootlessGC, DrawingIntoAPixmapNeverLocksAFrame) {
  const XID w = Framed(10, 10, 60, 40);
  GCPtr gc = TextGC(&Win(w)->drawable);
  xRectangle rect{0, 0, 5, 5};
  gc->ops->PolyFillRect(&Win(w)->drawable, gc, 1, &rect);
  EXPECT_EQ(Calls({"StartDrawing"}).size(), 1u) << "a window locks its frame";
  Flush();
  ClearCalls();

  PixmapPtr p = CreatePixmap(40, 40, 24);
  DrawablePtr d = &p->drawable;
  ValidateGC(d, gc);
  gc->ops->PolyFillRect(d, gc, 1, &rect);
  char text[] = "ab";
  gc->ops->PolyText8(d, gc, 5, 20, 2, text);
  gc->ops->CopyArea(d, d, gc, 0, 0, 10, 10, 20, 20);
  EXPECT_EQ(Calls(), Strings{});
}

// The alpha byte of a 32-bit frame is left out of every window GC's plane
// mask; a pixmap GC keeps what the client set, as does a 16-bit frame.
TEST_F(RootlessGC, ValidatingForA32BitWindowTakesTheAlphaByteOutOfThePlaneMask) {
  const XID w = Framed(10, 10, 60, 40);
  DrawablePtr d = &Win(w)->drawable;
  EXPECT_EQ(TextGC(d)->planemask, 0x00FFFFFFu);
  GCPtr some = TextGC(d, GCPlaneMask, {0xFF00FF0F});
  EXPECT_EQ(some->planemask, 0x0000FF0Fu);
  EXPECT_EQ(some->depth, 24) << "the GC's own depth is back";
  EXPECT_EQ(d->depth, 24) << "and the window's";

  PixmapPtr p = CreatePixmap(8, 8, 24);
  EXPECT_EQ(TextGC(&p->drawable)->planemask, ~0u);
}

class RootlessGC15 : public RootlessFixture15 {};

TEST_F(RootlessGC15, A16BitFrameKeepsThePlaneMaskAndItsFillsAsDrawn) {
  const XID w = CreateWindow(Root(), 10, 10, 30, 20, 0, 0x1f);
  ASSERT_EQ(Map(w), Success);
  DrawablePtr d = &Win(w)->drawable;
  GCPtr gc = CreateGC(d, GCForeground, {0x7c00});
  ValidateGC(d, gc);
  EXPECT_EQ(gc->planemask, ~0u);
  xRectangle r{0, 0, 30, 20};
  gc->ops->PolyFillRect(d, gc, 1, &r);
  EXPECT_EQ(FrameOf(w).Pixel(5, 5), 0x7c00u);
  Flush();
}

TEST_F(RootlessGC, ALargeSolidFillWritesOpaqueAlphaAndLeavesTheGCAsSet) {
  const XID w = Framed(10, 10, 80, 60);
  DrawablePtr d = &Win(w)->drawable;
  FakeFrame& f = FrameOf(w);
  GCPtr gc = TextGC(d, GCForeground | GCBackground, {0x123456, 0x654321});
  xRectangle big{5, 5, 20, 10};
  gc->ops->PolyFillRect(d, gc, 1, &big);
  EXPECT_EQ(f.Pixel(10, 10), 0xFF123456u);
  EXPECT_EQ(gc->fgPixel, 0x123456u);
  EXPECT_EQ(gc->bgPixel, 0x654321u);
  EXPECT_EQ(gc->planemask, 0x00FFFFFFu);

  // Below the threshold the alpha byte stays as it was.
  SetThresholds(0, 1u << 30, 0, 0);
  f.SetPixel(50, 40, 0x5A000000);
  ChangeGCVal blue;
  blue.val = 0x0000FF;
  ASSERT_EQ(ChangeGC(gc, GCForeground, &blue), Success);
  ValidateGC(d, gc);
  xRectangle small{50, 40, 2, 2};
  gc->ops->PolyFillRect(d, gc, 1, &small);
  EXPECT_EQ(f.Pixel(50, 40), 0x5A0000FFu);
  Flush();
}

// A window of depth 24 has no alpha: its pixels turn opaque when they are
// exposed, whatever its background (None here), and drawing that leaves the
// alpha byte alone keeps them so, also where an operation validates the GC
// itself while it draws (a wide double-dashed line switches the foreground
// to the background for its odd dashes, and back).
TEST_F(RootlessGC, AnOperationsOwnValidationKeepsTheAlphaByteOut) {
  const XID w = CreateWindow(Root(), 10, 10, 60, 40, 0, ~0u);
  ASSERT_EQ(Map(w), Success);
  FakeFrame& f = FrameOf(w);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(f.Pixel(x, y) >> 24, 0xFFu) << "exposed at " << x << "," << y;
  DrawablePtr d = &Win(w)->drawable;
  GCPtr gc = TextGC(d, GCForeground | GCBackground | GCLineWidth | GCLineStyle, {0x123456, 0x654321, 5, LineDoubleDash});
  DDXPointRec line[] = {{2, 20}, {58, 20}};
  gc->ops->Polylines(d, gc, CoordModeOrigin, 2, line);
  int fg = 0, bg = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint32_t p = f.Pixel(x, y);
      ASSERT_EQ(p >> 24, 0xFFu) << "alpha at " << x << "," << y;
      fg += p == 0xFF123456u;
      bg += p == 0xFF654321u;
    }
  EXPECT_GT(fg, 0);
  EXPECT_GT(bg, 0) << "the odd dashes";
  EXPECT_EQ(gc->fgPixel, 0x123456u);
  EXPECT_EQ(gc->planemask, 0x00FFFFFFu);
  Flush();
}

// A copy between two 32-bit frames carries the alpha byte too: both hold
// opaque pixels. Both frames are locked for it.
TEST_F(RootlessGC, ACopyBetweenFramesCarriesTheAlphaByte) {
  const XID from = Framed(10, 10, 40, 30);
  const XID to = Framed(100, 10, 40, 30);
  FakeFrame& source = FrameOf(from);
  FakeFrame& destination = FrameOf(to);
  RootlessStartDrawing(Win(from));
  source.SetPixel(3, 4, 0xFF123456);
  RootlessStopDrawing(Win(from), true);
  RootlessStartDrawing(Win(to));
  destination.SetPixel(13, 14, 0x00000000);
  RootlessStopDrawing(Win(to), true);
  ClearCalls();

  DrawablePtr d = &Win(to)->drawable;
  GCPtr gc = TextGC(d);
  gc->ops->CopyArea(&Win(from)->drawable, d, gc, 0, 0, 20, 20, 10, 10);
  EXPECT_EQ(destination.Pixel(13, 14), 0xFF123456u);
  EXPECT_EQ(gc->planemask, 0x00FFFFFFu);
  EXPECT_EQ(Calls({"StartDrawing"}), (Strings{"StartDrawing " + std::to_string(source.id),
                                              "StartDrawing " + std::to_string(destination.id)}));
  Flush();
}

// Nothing to draw: the operation below alone, the frame left unlocked; the
// operations that always lock do so.
TEST_F(RootlessGC, EmptyInputsPassStraightThrough) {
  const XID w = Framed(10, 10, 60, 40);
  DrawablePtr d = &Win(w)->drawable;
  GCPtr gc = TextGC(d);
  DDXPointRec points[2] = {{12, 12}, {20, 20}};
  int widths[2] = {1, 1};
  char text[] = "a";
  struct Case {
    const char* name;
    std::function<void()> draw;
    bool locks;
  } cases[] = {
      {"FillSpans", [&] { gc->ops->FillSpans(d, gc, 0, points, widths, 1); }, false},
      {"SetSpans", [&] { gc->ops->SetSpans(d, gc, text, points, widths, 0, 1); }, false},
      {"PolyFillRect", [&] { gc->ops->PolyFillRect(d, gc, 0, nullptr); }, false},
      {"PolyFillArc", [&] { gc->ops->PolyFillArc(d, gc, 0, nullptr); }, false},
      {"FillPolygon of two points", [&] { gc->ops->FillPolygon(d, gc, Convex, CoordModeOrigin, 2, points); }, false},
      {"ImageText8", [&] { gc->ops->ImageText8(d, gc, 5, 20, 0, text); }, false},
      {"ImageText16", [&] { gc->ops->ImageText16(d, gc, 5, 20, 0, nullptr); }, false},
      {"ImageGlyphBlt", [&] { gc->ops->ImageGlyphBlt(d, gc, 5, 20, 0, nullptr, nullptr); }, false},
      {"PolyPoint", [&] { gc->ops->PolyPoint(d, gc, CoordModeOrigin, 0, nullptr); }, true},
      {"PolyGlyphBlt", [&] { gc->ops->PolyGlyphBlt(d, gc, 5, 20, 0, nullptr, nullptr); }, true},
  };
  for (const Case& c : cases) {
    Flush();
    ClearCalls();
    c.draw();
    EXPECT_EQ(Calls({"StartDrawing"}).size(), c.locks ? 1u : 0u) << c.name;
    EXPECT_EQ(Calls({"DamageRects"}), Strings{}) << c.name;
  }
  Flush();
}

// Each operation's box, worked out from its arguments (window-relative
// here: the window is its frame). Spans and pushed pixels come in screen
// coordinates, as the drawing layer hands them over.
TEST_F(RootlessGC, EveryOperationDamagesItsBox) {
  const int wx = 30, wy = 40;
  const XID w = Framed(wx, wy, 200, 150);
  DrawablePtr d = &Win(w)->drawable;
  FakeFrame& f = FrameOf(w);
  const fontlib::Info info = FontInfoOf(font_);
  const std::vector<CharInfoPtr> ab = Glyphs("ab");
  const int abWidth = ab[0]->metrics.characterWidth + ab[1]->metrics.characterWidth;
  const int imageTop = std::max<int>(info.maxbounds.ascent, info.fontAscent);
  const int imageBottom = std::max<int>(info.maxbounds.descent, info.fontDescent);

  PixmapPtr source = CreatePixmap(20, 20, 24);
  PixmapPtr bitmap = CreatePixmap(16, 8, 1);
  DDXPointRec spans[] = {{wx + 10, wy + 10}, {wx + 12, wy + 11}};
  int widths[] = {5, 3};
  std::vector<char> bits(1024);
  xPoint points[] = {{5, 5}, {9, 7}};
  xPoint relative[] = {{5, 5}, {3, 4}, {-4, 2}};
  DDXPointRec line[] = {{20, 20}, {30, 25}};
  xSegment seg[] = {{40, 40, 45, 50}};
  xRectangle outline[] = {{60, 60, 20, 10}};
  xArc arc[] = {{100, 20, 10, 10, 0, 360 * 64}};
  DDXPointRec tri[] = {{10, 100}, {20, 100}, {15, 110}};
  xRectangle rects[] = {{120, 30, 7, 9}, {125, 35, 10, 2}};
  xArc filledArc[] = {{130, 50, 12, 8, 0, 360 * 64}};
  char text[] = "ab";
  struct Case {
    const char* name;
    std::function<void(GCPtr)> draw;
    Boxes want;
  };
  const Case cases[] = {
      {"FillSpans", [&](GCPtr gc) { gc->ops->FillSpans(d, gc, 2, spans, widths, 1); }, {{10, 10, 15, 12}}},
      {"SetSpans", [&](GCPtr gc) { gc->ops->SetSpans(d, gc, bits.data(), spans, widths, 2, 1); },
       {{10, 10, 15, 12}}},
      {"PutImage", [&](GCPtr gc) { gc->ops->PutImage(d, gc, 24, 20, 30, 8, 6, 0, ZPixmap, bits.data()); },
       {{20, 30, 28, 36}}},
      {"CopyArea", [&](GCPtr gc) { gc->ops->CopyArea(&source->drawable, d, gc, 0, 0, 10, 5, 50, 60); },
       {{50, 60, 60, 65}}},
      {"CopyPlane", [&](GCPtr gc) { gc->ops->CopyPlane(&bitmap->drawable, d, gc, 0, 0, 10, 5, 70, 60, 1); },
       {{70, 60, 80, 65}}},
      {"PolyPoint", [&](GCPtr gc) { gc->ops->PolyPoint(d, gc, CoordModeOrigin, 2, points); }, {{5, 5, 10, 8}}},
      {"PolyPoint, relative", [&](GCPtr gc) { gc->ops->PolyPoint(d, gc, CoordModePrevious, 3, relative); },
       {{4, 5, 9, 12}}},
      {"Polylines", [&](GCPtr gc) { gc->ops->Polylines(d, gc, CoordModeOrigin, 2, line); }, {{20, 20, 31, 26}}},
      {"PolySegment", [&](GCPtr gc) { gc->ops->PolySegment(d, gc, 1, seg); }, {{40, 40, 46, 51}}},
      {"PolyRectangle: four edges",
       [&](GCPtr gc) { gc->ops->PolyRectangle(d, gc, 1, outline); },
       {{60, 60, 81, 61}, {60, 61, 61, 70}, {80, 61, 81, 70}, {60, 70, 81, 71}}},
      {"PolyArc", [&](GCPtr gc) { gc->ops->PolyArc(d, gc, 1, arc); }, {{100, 20, 111, 31}}},
      {"FillPolygon", [&](GCPtr gc) { gc->ops->FillPolygon(d, gc, Convex, CoordModeOrigin, 3, tri); },
       {{10, 100, 21, 111}}},
      {"PolyFillRect", [&](GCPtr gc) { gc->ops->PolyFillRect(d, gc, 2, rects); }, {{120, 30, 135, 39}}},
      {"PolyFillArc", [&](GCPtr gc) { gc->ops->PolyFillArc(d, gc, 1, filledArc); }, {{130, 50, 142, 58}}},
      {"PolyText8: the font's bounds and the pen's travel",
       [&](GCPtr gc) { EXPECT_EQ(gc->ops->PolyText8(d, gc, 10, 130, 2, text), 10 + abWidth); },
       {{10 + info.minbounds.leftSideBearing, 130 - info.maxbounds.ascent,
         10 + info.maxbounds.rightSideBearing + abWidth, 130 + info.maxbounds.descent}}},
      {"ImageText8: the font's cells",
       [&](GCPtr gc) { gc->ops->ImageText8(d, gc, 10, 100, 2, text); },
       {{10 + std::min(2 * info.minbounds.characterWidth, 0) + info.minbounds.leftSideBearing, 100 - imageTop,
         10 + std::max(2 * info.maxbounds.characterWidth, 0) + info.maxbounds.rightSideBearing,
         100 + imageBottom}}},
      {"ImageGlyphBlt: the glyphs' travel",
       [&](GCPtr gc) { gc->ops->ImageGlyphBlt(d, gc, 10, 100, 2, const_cast<CharInfoPtr*>(ab.data()), nullptr); },
       {{10 + std::min<int>(ab[0]->metrics.leftSideBearing, 0), 100 - imageTop,
         10 + std::max(ab[1]->metrics.rightSideBearing - ab[1]->metrics.characterWidth, 0) + abWidth,
         100 + imageBottom}}},
      {"PolyGlyphBlt: the last glyph's edge past the others",
       [&](GCPtr gc) { gc->ops->PolyGlyphBlt(d, gc, 10, 100, 2, const_cast<CharInfoPtr*>(ab.data()), nullptr); },
       {{10 + ab[0]->metrics.leftSideBearing, 100 - info.maxbounds.ascent,
         10 + ab[0]->metrics.characterWidth + ab[1]->metrics.rightSideBearing, 100 + info.maxbounds.descent}}},
      {"PushPixels", [&](GCPtr gc) { gc->ops->PushPixels(gc, bitmap, d, 16, 8, wx + 60, wy + 90); },
       {{60, 90, 76, 98}}},
      {"Trimmed to the clip", [&](GCPtr gc) {
         xRectangle past{190, -5, 50, 10};
         gc->ops->PolyFillRect(d, gc, 1, &past);
       },
       {{190, 0, 200, 5}}},
  };
  for (const Case& c : cases) {
    GCPtr gc = TextGC(d);
    f.damage.clear();
    c.draw(gc);
    EXPECT_EQ(Damage(f), c.want) << c.name;
    FreeGC(gc);
  }
  Flush();
}

}  // namespace
}  // namespace hwtest
