// The damage layer on the framebuffer screen: what each report level tells
// its tracker for a scripted run of damage, the box every GC operation and
// every Render drawing reports, the layer staying in place on the GCs it
// covers, and trackers coming and going with their windows and pixmaps
// (run under AddressSanitizer, which catches a tracker left on a chain).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dix/resource.h"
#include "render/glyph.h"
#include "render/picture.h"
#include "os/os.h"
#include "windows/fonts/fontlib.h"
#include "miext/damage/damage.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

using Boxes = std::vector<Box>;

bool operator==(const Box& a, const Box& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

std::string Show(const std::vector<Boxes>& reports) {
  std::string s;
  for (const Boxes& r : reports) {
    s += "[";
    for (const Box& b : r)
      s += "(" + std::to_string(b.x1) + "," + std::to_string(b.y1) + "," + std::to_string(b.x2) + "," +
           std::to_string(b.y2) + ")";
    s += "]";
  }
  return s;
}

// A tracker whose reports are written down, box by box.
struct Recorder {
  std::vector<Boxes> reports;
  int destroyed = 0;
  DamagePtr damage = nullptr;

  static void Report(DamagePtr, RegionPtr region, void* closure) {
    Boxes boxes(miRegionRects(region), miRegionRects(region) + miRegionNumRects(region));
    static_cast<Recorder*>(closure)->reports.push_back(boxes);
  }
  static void Destroyed(DamagePtr, void* closure) {
    auto* r = static_cast<Recorder*>(closure);
    r->destroyed++;
    r->damage = nullptr;
  }
  DamagePtr Make(ScreenPtr screen, DamageReportLevel level, bool internal = false) {
    damage = DamageCreate(Report, Destroyed, level, internal, screen, this);
    return damage;
  }
  // All boxes of all reports, in order.
  Boxes All() const {
    Boxes all;
    for (const Boxes& r : reports) all.insert(all.end(), r.begin(), r.end());
    return all;
  }
};

class DamageLayer : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    ClientPtr client = NewClient();
    font_ = OpenBuiltInFixed(client, client->resourceBase + 1);
    ASSERT_NE(font_, nullptr);
  }
  void TearDown() override {
    for (Recorder* r : recorders_)
      if (r->damage) DamageDestroy(r->damage);
    ScreenFixture::TearDown();
    FreeFonts();
  }
  // A GC drawing text in "fixed".
  GCPtr TextGC(DrawablePtr d, Mask mask = 0, const std::vector<uint32_t>& values = {}) {
    GCPtr gc = CreateGC(d, mask, values);
    ChangeGCVal v;
    v.ptr = font_;
    EXPECT_EQ(ChangeGC(gc, GCFont, &v), Success);
    ValidateGC(d, gc);
    return gc;
  }
  FontPtr font_ = nullptr;
  Recorder& Track(DrawablePtr drawable, DamageReportLevel level, bool internal = false) {
    recorders_.push_back(new Recorder);
    owned_.emplace_back(recorders_.back());
    Recorder& r = *recorders_.back();
    EXPECT_NE(r.Make(screen(), level, internal), nullptr);
    DamageRegister(drawable, r.damage);
    return r;
  }
  WindowPtr Window(WindowPtr parent, int x, int y, int w, int h, bool map = true) {
    int error = Success;
    const XID id = FakeClientID(0);
    WindowPtr win = CreateWindow(id, parent, x, y, w, h, 0, InputOutput, 0, nullptr, parent->drawable.depth,
                                 serverClient, 0, &error);
    EXPECT_NE(win, nullptr);
    if (!win || !AddResource(id, RT_WINDOW, win)) return nullptr;
    if (map) MapWindow(win, serverClient);
    return win;
  }
  void Damage(DrawablePtr drawable, Box box) {
    Region region;
    miRegionInit(&region, &box, 1);
    DamageDamageRegion(drawable, &region);
    miRegionUninit(&region);
  }
  void Fill(DrawablePtr drawable, GCPtr gc, xRectangle rect) {
    ValidateGC(drawable, gc);
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
  }

 private:
  std::vector<Recorder*> recorders_;
  std::vector<std::unique_ptr<Recorder>> owned_;
};

// ---- Levels ------------------------------------------------------------------------

TEST_F(DamageLayer, EachLevelReportsWhatItsScriptSays) {
  const Box a{0, 0, 10, 10}, b{5, 5, 15, 15}, inside{2, 2, 4, 4};
  const Box clear{0, 0, 0, 0};  // a step that empties the accumulated damage
  const struct {
    const char* name;
    DamageReportLevel level;
    std::vector<Box> steps;
    std::vector<Boxes> reports;
  } cases[] = {
      {"raw reports each box", DamageReportRawRegion, {a, b, a}, {{a}, {b}, {a}}},
      {"delta reports only the new part",
       DamageReportDeltaRegion,
       {a, b, a, inside},
       {{a}, {{10, 5, 15, 10}, {5, 10, 15, 15}}}},
      {"box reports the extents when they grow", DamageReportBoundingBox, {a, inside, b}, {{a}, {{0, 0, 15, 15}}}},
      {"non-empty reports once until emptied",
       DamageReportNonEmpty,
       {a, b, clear, b, a},
       {{a}, {b}}},
      {"none never reports", DamageReportNone, {a, b}, {}},
  };
  PixmapPtr p = CreatePixmap(100, 100, 24);
  for (const auto& c : cases) {
    Recorder& r = Track(&p->drawable, c.level);
    for (const Box& step : c.steps) {
      if (step == clear)
        DamageEmpty(r.damage);
      else
        Damage(&p->drawable, step);
    }
    EXPECT_EQ(Show(r.reports), Show(c.reports)) << c.name;
    DamageDestroy(r.damage);
  }
}

TEST_F(DamageLayer, InternalDrawingReachesOnlyInternalTrackers) {
  PixmapPtr p = CreatePixmap(50, 50, 24);
  Recorder& plain = Track(&p->drawable, DamageReportRawRegion);
  Recorder& internal = Track(&p->drawable, DamageReportRawRegion, true);
  DamageDrawInternal(screen(), true);
  Damage(&p->drawable, {1, 1, 2, 2});
  DamageDrawInternal(screen(), false);
  Damage(&p->drawable, {3, 3, 4, 4});
  EXPECT_EQ(Show(plain.reports), "[(3,3,4,4)]");
  EXPECT_EQ(Show(internal.reports), "[(1,1,2,2)][(3,3,4,4)]");
}

TEST_F(DamageLayer, SubtractClipsWhatRemainsToTheDrawable) {
  PixmapPtr p = CreatePixmap(20, 20, 24);
  Recorder& r = Track(&p->drawable, DamageReportNone);
  Damage(&p->drawable, {0, 0, 10, 10});
  const Box part{0, 0, 10, 5};
  Region region;
  miRegionInit(&region, &part, 1);
  EXPECT_TRUE(DamageSubtract(r.damage, &region));
  EXPECT_EQ(Show({Boxes(miRegionRects(DamageRegion(r.damage)),
                        miRegionRects(DamageRegion(r.damage)) + miRegionNumRects(DamageRegion(r.damage)))}),
            "[(0,5,10,10)]");
  DamageEmpty(r.damage);
  EXPECT_FALSE(DamageSubtract(r.damage, &region));
}

// ---- Every GC operation's box -----------------------------------------------------------

TEST_F(DamageLayer, EveryOperationReportsItsBox) {
  PixmapPtr p = CreatePixmap(200, 200, 24);
  DrawablePtr d = &p->drawable;
  FontPtr font = font_;
  CharInfoPtr glyph;
  ASSERT_EQ(GetGlyphs(font, 1, reinterpret_cast<const uint8_t*>("a"), fontlib::Encoding::Linear8, &glyph), 1u);
  const int cw = glyph->metrics.characterWidth, ascent = FontAscent(font), descent = FontDescent(font);

  struct Case {
    const char* name;
    std::vector<uint32_t> gcValues;  // line width, line style, cap style, join style
    std::function<void(GCPtr)> draw;
    Boxes want;
  };
  xRectangle two[] = {{10, 10, 5, 5}, {30, 20, 4, 4}};
  xPoint points[] = {{5, 5}, {2, 4}};
  DDXPointRec line[] = {{10, 10}, {20, 15}};
  xSegment seg[] = {{10, 10, 20, 10}};
  xRectangle outline[] = {{10, 10, 20, 10}};
  xArc arc[] = {{10, 10, 20, 20, 0, 360 * 64}};
  DDXPointRec tri[] = {{10, 10}, {30, 10}, {20, 25}};
  char text[] = "aa";
  const Case cases[] = {
      {"PolyFillRect: the union", {0, 0, 1, 0}, [&](GCPtr gc) { gc->ops->PolyFillRect(d, gc, 2, two); },
       {{10, 10, 34, 24}}},
      {"PolyPoint, origin mode", {0, 0, 1, 0}, [&](GCPtr gc) { gc->ops->PolyPoint(d, gc, CoordModeOrigin, 2, points); },
       {{2, 4, 6, 6}}},
      {"PolyPoint, previous mode", {0, 0, 1, 0},
       [&](GCPtr gc) { gc->ops->PolyPoint(d, gc, CoordModePrevious, 2, points); }, {{5, 5, 8, 10}}},
      {"Polylines, thin", {0, 0, 1, 0}, [&](GCPtr gc) { gc->ops->Polylines(d, gc, CoordModeOrigin, 2, line); },
       {{10, 10, 21, 16}}},
      {"Polylines, wide with round joins", {4, 0, 1, 1},
       [&](GCPtr gc) { gc->ops->Polylines(d, gc, CoordModeOrigin, 2, line); }, {{8, 8, 23, 18}}},
      {"Polylines, wide with projecting caps", {4, 0, 3, 1},
       [&](GCPtr gc) { gc->ops->Polylines(d, gc, CoordModeOrigin, 2, line); }, {{6, 6, 25, 20}}},
      {"Polylines, wide with miter joins", {2, 0, 1, 0},
       [&](GCPtr gc) { gc->ops->Polylines(d, gc, CoordModeOrigin, 2, line); }, {{0, 0, 33, 28}}},
      {"PolySegment, butt caps", {2, 0, 1, 0}, [&](GCPtr gc) { gc->ops->PolySegment(d, gc, 1, seg); },
       {{9, 9, 22, 12}}},
      {"PolySegment, projecting caps", {2, 0, 3, 0}, [&](GCPtr gc) { gc->ops->PolySegment(d, gc, 1, seg); },
       {{8, 8, 23, 13}}},
      {"PolyRectangle: four edges", {0, 0, 1, 0}, [&](GCPtr gc) { gc->ops->PolyRectangle(d, gc, 1, outline); },
       {{10, 10, 31, 11}, {10, 11, 11, 20}, {30, 11, 31, 20}, {10, 20, 31, 21}}},
      {"PolyRectangle: four wide edges", {3, 0, 1, 0}, [&](GCPtr gc) { gc->ops->PolyRectangle(d, gc, 1, outline); },
       {{9, 9, 32, 12}, {9, 12, 12, 19}, {29, 12, 32, 19}, {9, 19, 32, 22}}},
      {"PolyArc", {2, 0, 1, 0}, [&](GCPtr gc) { gc->ops->PolyArc(d, gc, 1, arc); }, {{9, 9, 32, 32}}},
      {"PolyFillArc", {0, 0, 1, 0}, [&](GCPtr gc) { gc->ops->PolyFillArc(d, gc, 1, arc); }, {{10, 10, 30, 30}}},
      {"FillPolygon", {0, 0, 1, 0},
       [&](GCPtr gc) { gc->ops->FillPolygon(d, gc, Convex, CoordModeOrigin, 3, tri); }, {{10, 10, 31, 26}}},
      {"PutImage", {0, 0, 1, 0},
       [&](GCPtr gc) {
         std::vector<char> bits(4 * 3 * 2);
         gc->ops->PutImage(d, gc, 24, 7, 8, 3, 2, 0, ZPixmap, bits.data());
       },
       {{7, 8, 10, 10}}},
      {"CopyArea", {0, 0, 1, 0}, [&](GCPtr gc) { gc->ops->CopyArea(d, d, gc, 0, 0, 6, 4, 50, 60); },
       {{50, 60, 56, 64}}},
      {"ImageText8: the cells and the font's height", {0, 0, 1, 0},
       [&](GCPtr gc) { gc->ops->ImageText8(d, gc, 10, 40, 2, text); },
       {{10, static_cast<int16_t>(40 - ascent), static_cast<int16_t>(10 + 2 * cw),
         static_cast<int16_t>(40 + descent)}}},
      {"Clipped to the drawable", {0, 0, 1, 0},
       [&](GCPtr gc) {
         xRectangle big{190, -5, 50, 10};
         gc->ops->PolyFillRect(d, gc, 1, &big);
       },
       {{190, 0, 200, 5}}},
  };
  for (const Case& c : cases) {
    GCPtr gc = TextGC(d, GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle, c.gcValues);
    Recorder& r = Track(d, DamageReportRawRegion);
    c.draw(gc);
    EXPECT_EQ(Show({r.All()}), Show({c.want})) << c.name;
    DamageDestroy(r.damage);
    FreeGC(gc);
  }
}

TEST_F(DamageLayer, PolyTextReturnsTheAdvancedPosition) {
  PixmapPtr p = CreatePixmap(100, 40, 24);
  GCPtr gc = TextGC(&p->drawable);
  Recorder& r = Track(&p->drawable, DamageReportRawRegion);
  char text[] = "ab";
  CharInfoPtr glyphs[2];
  ASSERT_EQ(GetGlyphs(font_, 2, reinterpret_cast<const uint8_t*>(text), fontlib::Encoding::Linear8, glyphs), 2u);
  const int width = glyphs[0]->metrics.characterWidth + glyphs[1]->metrics.characterWidth;
  EXPECT_EQ(gc->ops->PolyText8(&p->drawable, gc, 5, 20, 2, text), 5 + width);
  EXPECT_EQ(r.reports.size(), 1u);
}

// Boxes are computed wide and clamped: a drawing near the far edge of the
// coordinate plane still reports its part inside.
TEST_F(DamageLayer, DrawingNearTheEdgeOfThePlaneStillReports) {
  PixmapPtr p = CreatePixmap(32767, 30, 8);
  ASSERT_NE(p, nullptr);
  GCPtr gc = TextGC(&p->drawable);
  Recorder& r = Track(&p->drawable, DamageReportRawRegion);
  char text[] = "abcdef";
  gc->ops->ImageText8(&p->drawable, gc, 32760, 20, 6, text);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0][0].x1, 32760);
  EXPECT_EQ(r.reports[0][0].x2, 32767);
  xRectangle rect{32000, 0, 2000, 5};
  gc->ops->PolyFillRect(&p->drawable, gc, 1, &rect);
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(Show({r.reports[1]}), "[(32000,0,32767,5)]");
}

TEST_F(DamageLayer, EmptyClipReportsNothing) {
  PixmapPtr p = CreatePixmap(50, 50, 24);
  GCPtr gc = CreateGC(&p->drawable);
  const xRectangle none{0, 0, 0, 0};
  SetClipRects(gc, 0, 0, 1, &none, Unsorted);
  Recorder& r = Track(&p->drawable, DamageReportRawRegion);
  Fill(&p->drawable, gc, {1, 1, 5, 5});
  EXPECT_TRUE(r.reports.empty());
}

// Drawing with or without a tracker leaves every layer of the GC where it
// was: the software cursor covers every GC's functions but a pixmap GC's
// operations not, and must stay on top of the functions; the operations
// go through the damage layer again the next time (mi's wide arcs draw
// through the GC's own operations once more).
TEST_F(DamageLayer, DrawingLeavesEveryLayerOfTheGCInPlace) {
  PixmapPtr p = CreatePixmap(60, 60, 24);
  DrawablePtr d = &p->drawable;
  xRectangle rect{1, 1, 5, 5};
  xArc arc{10, 10, 30, 20, 0, 360 * 64};
  const struct {
    const char* name;
    bool tracked;
    std::function<void(GCPtr)> draw;
  } cases[] = {
      {"fill, no tracker", false, [&](GCPtr gc) { gc->ops->PolyFillRect(d, gc, 1, &rect); }},
      {"wide arc, no tracker", false, [&](GCPtr gc) { gc->ops->PolyArc(d, gc, 1, &arc); }},
      {"fill, tracked", true, [&](GCPtr gc) { gc->ops->PolyFillRect(d, gc, 1, &rect); }},
      {"wide arc, tracked", true, [&](GCPtr gc) { gc->ops->PolyArc(d, gc, 1, &arc); }},
  };
  for (const auto& c : cases) {
    GCPtr gc = CreateGC(d, GCLineWidth, {5});
    ValidateGC(d, gc);
    GCFuncs* const funcs = gc->funcs;
    GCOps* const ops = gc->ops;
    Recorder* before = c.tracked ? &Track(d, DamageReportRawRegion) : nullptr;
    c.draw(gc);
    EXPECT_EQ(gc->funcs, funcs) << c.name;
    EXPECT_EQ(gc->ops, ops) << c.name;
    if (before) {
      EXPECT_EQ(before->reports.size(), 1u) << c.name << ": reported once, not again from below";
      DamageDestroy(before->damage);
    }
    Recorder& after = Track(d, DamageReportRawRegion);
    c.draw(gc);
    EXPECT_EQ(after.reports.size(), 1u) << c.name << ": the layer still covers the GC";
    DamageDestroy(after.damage);
    FreeGC(gc);
  }
}

// ---- Render -------------------------------------------------------------------------------

class DamageRender : public DamageLayer {
 protected:
  void TearDown() override {
    for (PicturePtr p : pictures_) FreePicture(p, 0);
    for (GlyphPtr g : glyphs_) Xfree(g);
    DamageLayer::TearDown();
  }
  PictFormatPtr Format(int depth, uint32_t code) { return PictureMatchFormat(screen(), depth, code); }
  PicturePtr Picture(PixmapPtr pixmap, uint32_t code, Mask mask = 0, const std::vector<XID>& values = {}) {
    int error = 0;
    PicturePtr p = CreatePicture(0, &pixmap->drawable, Format(pixmap->drawable.depth, code), mask, values.data(),
                                 serverClient, &error);
    EXPECT_NE(p, nullptr);
    if (p) pictures_.push_back(p);
    return p;
  }
  // An opaque repeating source.
  PicturePtr Solid() { return Picture(CreatePixmap(1, 1, 32), PICT_a8r8g8b8, CPRepeat, {1}); }
  // An a8 glyph: width x height, origin (x, y), advance.
  GlyphPtr Glyph(uint16_t w, uint16_t h, int16_t x, int16_t y, int16_t xOff) {
    const xGlyphInfo info{w, h, x, y, xOff, 0};
    GlyphPtr g = AllocateGlyph(&info, GlyphDepthClass(8));
    std::fill_n(g->Image(), g->ImageBytes(), 0xff);
    glyphs_.push_back(g);
    return g;
  }
  static xFixed Fx(int v) { return static_cast<xFixed>(v * 65536); }
  // A trapezoid between two vertical lines.
  static xTrapezoid Trap(int x1, int y1, int x2, int y2) {
    return {Fx(y1), Fx(y2), {{Fx(x1), Fx(y1)}, {Fx(x1), Fx(y2)}}, {{Fx(x2), Fx(y1)}, {Fx(x2), Fx(y2)}}};
  }

 private:
  std::vector<PicturePtr> pictures_;
  std::vector<GlyphPtr> glyphs_;
};

// Each of Render's ways of drawing reports the boxes it draws, clipped to
// the destination; far right on a drawable as wide as the plane allows,
// the boxes run past 32767 and are clamped, not wrapped, so the part
// inside is still reported.
TEST_F(DamageRender, EachWayOfDrawingReportsItsBoxes) {
  PixmapPtr small = CreatePixmap(100, 50, 32);
  PixmapPtr wide = CreatePixmap(32767, 8, 32);
  ASSERT_NE(wide, nullptr);
  PicturePtr dst = Picture(small, PICT_a8r8g8b8), far = Picture(wide, PICT_a8r8g8b8);
  PicturePtr src = Solid();
  PictFormatPtr a8 = Format(8, PICT_a8);
  GlyphPtr glyphs[] = {Glyph(4, 5, 0, 4, 5), Glyph(4, 5, 0, 4, 5), Glyph(4, 5, 0, 4, 5)};
  const xRenderColor red{0xffff, 0, 0, 0xffff}, half{0x8000, 0, 0, 0x8000};
  // Each way of drawing, at a place.
  auto composite = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) {
    return [&, x, y, w, h](PicturePtr d) { CompositePicture(PictOpOver, src, nullptr, d, 0, 0, 0, 0, x, y, w, h); };
  };
  auto fill = [&](const xRenderColor* color, std::vector<xRectangle> rs) {
    return [color, rs](PicturePtr d) { CompositeRects(PictOpOver, d, color, int(rs.size()), rs.data()); };
  };
  auto trapezoid = [&](int x1, int y1, int x2, int y2) {
    return [&, x1, y1, x2, y2](PicturePtr d) {
      xTrapezoid trap = Trap(x1, y1, x2, y2);
      CompositeTrapezoids(PictOpOver, src, d, a8, 0, 0, 1, &trap);
    };
  };
  auto run = [&](int16_t x, int16_t y) {
    return [&, x, y](PicturePtr d) {
      GlyphListRec list{x, y, 3, a8};
      CompositeGlyphs(PictOpOver, src, d, a8, 0, 0, 1, &list, glyphs);
    };
  };
  // A run of glyphs is reported whole, then once more as the layer below
  // composites the run's mask.
  const struct {
    const char* name;
    PicturePtr onto;
    std::function<void(PicturePtr)> draw;
    std::vector<Boxes> reports;
  } cases[] = {
      {"Composite", dst, composite(10, 20, 30, 15), {{{10, 20, 40, 35}}}},
      {"Composite, past the picture's edge", dst, composite(90, 40, 30, 30), {{{90, 40, 100, 50}}}},
      {"FillRectangles, opaque: one fill of them all", dst, fill(&red, {{1, 2, 3, 4}, {20, 10, 5, 5}}),
       {{{1, 2, 25, 15}}}},
      {"FillRectangles, translucent: rectangle by rectangle", dst, fill(&half, {{1, 2, 3, 4}, {20, 10, 5, 5}}),
       {{{1, 2, 4, 6}}, {{20, 10, 25, 15}}}},
      {"Trapezoids: the mask's box", dst, trapezoid(2, 3, 6, 5), {{{2, 3, 6, 5}}}},
      {"CompositeGlyphs: the run's box", dst, run(12, 6), {{{12, 2, 26, 7}}, {{12, 2, 26, 7}}}},
      {"Composite near x = 32000", far, composite(32000, 1, 2000, 3), {{{32000, 1, 32767, 4}}}},
      {"FillRectangles near x = 32000", far, fill(&half, {{32700, 0, 1000, 2}}), {{{32700, 0, 32767, 2}}}},
      {"Trapezoids near x = 32000", far, trapezoid(32700, 1, 32767, 3), {{{32700, 1, 32767, 3}}}},
      {"CompositeGlyphs near x = 32000", far, run(32760, 6), {{{32760, 2, 32767, 7}}, {{32760, 2, 32767, 7}}}},
  };
  for (const auto& c : cases) {
    Recorder& r = Track(c.onto->pDrawable, DamageReportRawRegion);
    c.draw(c.onto);
    EXPECT_EQ(Show(r.reports), Show(c.reports)) << c.name;
    DamageDestroy(r.damage);
  }
}

// ---- Chains ---------------------------------------------------------------------------

TEST_F(DamageLayer, RegisteringTwiceAndUnregisteringUnlinkedAreHarmless) {
  PixmapPtr p = CreatePixmap(20, 20, 24);
  Recorder& r = Track(&p->drawable, DamageReportRawRegion);
  DamageRegister(&p->drawable, r.damage);
  Damage(&p->drawable, {1, 1, 2, 2});
  EXPECT_EQ(r.reports.size(), 1u) << "on the chain once";
  DamageUnregister(&p->drawable, r.damage);
  DamageUnregister(&p->drawable, r.damage);
  Damage(&p->drawable, {1, 1, 2, 2});
  EXPECT_EQ(r.reports.size(), 1u);
  DamageDestroy(r.damage);
  Damage(&p->drawable, {1, 1, 2, 2});
}

TEST_F(DamageLayer, WindowTrackersSeeTheirOwnPartInTheirOwnCoordinates) {
  WindowPtr parent = Window(root(), 100, 100, 50, 50);
  WindowPtr child = Window(parent, 10, 10, 20, 20);
  WindowPtr other = Window(root(), 300, 300, 20, 20);
  WindowPtr hidden = Window(root(), 100, 100, 20, 20, false);
  Recorder& onParent = Track(&parent->drawable, DamageReportRawRegion);
  Recorder& onChild = Track(&child->drawable, DamageReportRawRegion);
  Recorder& onOther = Track(&other->drawable, DamageReportRawRegion);
  Recorder& onHidden = Track(&hidden->drawable, DamageReportRawRegion);
  GCPtr gc = CreateGC(&child->drawable);
  Fill(&child->drawable, gc, {-5, 0, 10, 4});
  EXPECT_EQ(Show(onChild.reports), "[(0,0,5,4)]");
  EXPECT_EQ(Show(onParent.reports), "[(10,10,15,14)]");
  EXPECT_TRUE(onOther.reports.empty());
  EXPECT_TRUE(onHidden.reports.empty()) << "not realized";
}

TEST_F(DamageLayer, TrackersGoWithTheirDrawables) {
  WindowPtr win = Window(root(), 10, 10, 40, 40);
  const XID winId = win->drawable.id;
  PixmapPtr pixmap = CreatePixmap(40, 40, 24);
  Recorder& onRoot = Track(&root()->drawable, DamageReportRawRegion);
  Recorder& onWin = Track(&win->drawable, DamageReportDeltaRegion);
  Recorder& onPixmap = Track(&pixmap->drawable, DamageReportRawRegion);
  DamageDestroy(onPixmap.damage);
  EXPECT_EQ(onPixmap.destroyed, 1);
  // Unmapped and then dropped: the root's tracker alone remains.
  UnmapWindow(win, false);
  EXPECT_EQ(Show(onRoot.reports), "[(10,10,50,50)]") << "the root's background painted where the window was";
  onRoot.reports.clear();
  DamageUnregister(&win->drawable, onWin.damage);
  DamageDestroy(onWin.damage);
  GCPtr gc = CreateGC(&root()->drawable);
  Fill(&root()->drawable, gc, {0, 0, 30, 30});
  EXPECT_EQ(onRoot.reports.size(), 1u);
  EXPECT_EQ(onWin.destroyed, 1);

  Recorder& again = Track(&win->drawable, DamageReportRawRegion);
  MapWindow(win, serverClient);
  FreeResource(winId, RT_NONE);
  EXPECT_EQ(again.destroyed, 1) << "the window's end destroys its trackers";
  Fill(&root()->drawable, gc, {0, 0, 30, 30});
}

TEST_F(DamageLayer, APixmapsLastReferenceDestroysItsTrackers) {
  PixmapPtr pixmap = CreatePixmap(40, 40, 24);
  Recorder& r = Track(&pixmap->drawable, DamageReportRawRegion);
  pixmap->refcnt++;
  DestroyPixmap(pixmap);
  EXPECT_EQ(r.destroyed, 0) << "still referenced";
  screen()->DestroyPixmap(pixmap);
  EXPECT_EQ(r.destroyed, 1);
}

TEST_F(DamageLayer, WindowTrackersFollowTheWindowsPixmap) {
  WindowPtr win = Window(root(), 10, 10, 40, 40);
  PixmapPtr screenPixmap = screen()->GetWindowPixmap(win);
  PixmapPtr own = CreatePixmap(1024, 768, 24);
  Recorder& r = Track(&win->drawable, DamageReportRawRegion);
  GCPtr gc = CreateGC(&win->drawable);
  screen()->SetWindowPixmap(win, own);
  Fill(&win->drawable, gc, {0, 0, 2, 2});
  EXPECT_EQ(r.reports.size(), 1u) << "on the new pixmap's chain";
  // The window's pixmap goes at its last reference: the window's tracker is
  // only unlinked, then comes back with the screen's pixmap.
  screen()->SetWindowPixmap(win, screenPixmap);
  Recorder& onOwn = Track(&own->drawable, DamageReportRawRegion);
  DestroyPixmap(own);
  EXPECT_EQ(onOwn.destroyed, 1);
  Fill(&win->drawable, gc, {0, 0, 2, 2});
  EXPECT_EQ(r.reports.size(), 2u);
}

// A tracker comes off the chain that holds it, not off the one the
// window's pixmap would name now.
TEST_F(DamageLayer, ATrackerLeavesTheChainThatHoldsIt) {
  WindowPtr win = Window(root(), 10, 10, 40, 40);
  PixmapPtr screenPixmap = screen()->GetWindowPixmap(win);
  Recorder& r = Track(&win->drawable, DamageReportRawRegion);
  static PixmapPtr other;
  other = CreatePixmap(64, 64, 24);
  const auto get = screen()->GetWindowPixmap;
  screen()->GetWindowPixmap = [](WindowPtr) { return other; };
  DamageDestroy(r.damage);
  screen()->GetWindowPixmap = get;
  EXPECT_EQ(r.destroyed, 1);
  GCPtr gc = CreateGC(&screenPixmap->drawable);
  Fill(&screenPixmap->drawable, gc, {0, 0, 60, 60});
  EXPECT_TRUE(r.reports.empty()) << "nothing of the tracker left on the screen pixmap's chain";
}

// A report procedure may unregister and destroy its own tracker in the
// middle of the layer's walk of the chain; the trackers after it still
// hear of the damage.
TEST_F(DamageLayer, AReportProcedureMayDestroyItsOwnTracker) {
  PixmapPtr p = CreatePixmap(20, 20, 24);
  Recorder& later = Track(&p->drawable, DamageReportRawRegion);  // walked last
  struct SelfDestroying {
    int reports = 0;
    static void Report(DamagePtr damage, RegionPtr, void* closure) {
      static_cast<SelfDestroying*>(closure)->reports++;
      DamageUnregister(damage->drawable, damage);
      DamageDestroy(damage);
    }
  } self;
  DamagePtr first = DamageCreate(SelfDestroying::Report, nullptr, DamageReportRawRegion, false, screen(), &self);
  ASSERT_NE(first, nullptr);
  DamageRegister(&p->drawable, first);  // walked first
  Damage(&p->drawable, {1, 1, 2, 2});
  Damage(&p->drawable, {3, 3, 4, 4});
  EXPECT_EQ(self.reports, 1);
  EXPECT_EQ(Show(later.reports), "[(1,1,2,2)][(3,3,4,4)]");
}

}  // namespace
}  // namespace hwtest
