// The composite wrapper on the framebuffer screen: every GC operation, the
// window painting, the read-backs and the window copy aimed at a window
// with a pixmap of its own land in that pixmap exactly as the same drawing
// lands on the screen for a plain twin; and the layer comes off a screen
// (and a GC) in any order among other layers, leaving every procedure as
// it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dix/extension.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/wrap.h"
#include "render/picture.h"
#include "miext/cw/cw.h"
#include "miext/damage/damage.h"
#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/fonts/font.h"
#include "windows/fonts/fontlib.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

// How many pixels differ and the first of them; "" when none.
std::string Difference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int width) {
  if (got.size() != want.size()) return "sizes differ";
  size_t count = 0, first = 0;
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i] && count++ == 0) first = i;
  if (!count) return "";
  char text[128];
  std::snprintf(text, sizeof text, "%zu pixels differ, the first at %zu,%zu: %06x, want %06x", count,
                first % static_cast<size_t>(width), first / static_cast<size_t>(width), got[first], want[first]);
  return text;
}

// One Render drawing into a destination picture, with the test's source.
struct RenderCase {
  const char* name;
  std::function<void(PicturePtr source, PicturePtr dst, PictFormatPtr a8)> draw;
};

// A screen whose damage layer was set up with Composite on, so that the
// wrapper lies below it as in the server.
class CompositeWrapper : public ScreenFixture {
 protected:
  void SetUp() override {
    noCompositeExtension = false;
    ScreenFixture::SetUp();
    ASSERT_TRUE(cwInstalled(screen()));
    ClientPtr client = NewClient();
    font_ = OpenBuiltInFixed(client, client->resourceBase + 1);
    ASSERT_NE(font_, nullptr);
    // A 24 x 16 bitmap of two blocks and a dot.
    bitmap_ = CreatePixmap(24, 16, 1);
    GCPtr gc = CreateGC(&bitmap_->drawable, GCForeground, {1});
    ValidateGC(&bitmap_->drawable, gc);
    xRectangle r[] = {{0, 0, 12, 8}, {12, 8, 12, 8}, {3, 11, 2, 2}};
    gc->ops->PolyFillRect(&bitmap_->drawable, gc, 3, r);
    FreeGC(gc);
  }
  void TearDown() override {
    while (!redirected_.empty()) Unredirect(redirected_.back());
    ScreenFixture::TearDown();
    FreeFonts();
    noCompositeExtension = true;
  }
  void ScreenReady(ScreenPtr screen) override { ASSERT_TRUE(DamageSetup(screen)); }

  WindowPtr Window(int x, int y, int w, int h, int bw, WindowPtr parent = nullptr) {
    if (!parent) parent = root();
    int error = Success;
    const XID id = FakeClientID(0);
    const uint32_t values[] = {0x203040, 0xcc3300};
    WindowPtr win = CreateWindow(id, parent, x, y, w, h, bw, InputOutput, CWBackPixel | CWBorderPixel, values,
                                 parent->drawable.depth, serverClient, 0, &error);
    EXPECT_NE(win, nullptr);
    if (!win || !AddResource(id, RT_WINDOW, win)) return nullptr;
    MapWindow(win, serverClient);
    return win;
  }
  // Gives the window a pixmap of its
  // outer size at its place on the screen, as a redirection does, and
  // paints its border and background there.
  PixmapPtr Redirect(WindowPtr window) {
    const int bw = window->borderWidth;
    PixmapPtr pixmap =
        CreatePixmap(window->drawable.width + 2 * bw, window->drawable.height + 2 * bw, window->drawable.depth);
    pixmap->screen_x = static_cast<int16_t>(window->drawable.x - bw);
    pixmap->screen_y = static_cast<int16_t>(window->drawable.y - bw);
    window->redirectDraw = 1;
    redirected_.push_back(window);
    screen()->SetWindowPixmap(window, pixmap);
    Paint(window);
    return pixmap;
  }
  // Paints the window's border and background, as mapping it does.
  void Paint(WindowPtr window) {
    Region border;
    miRegionInit(&border, nullptr, 1);
    miSubtract(&border, &window->borderClip, &window->winSize);
    screen()->PaintWindowBorder(window, &border, PW_BORDER);
    miRegionUninit(&border);
    screen()->PaintWindowBackground(window, &window->winSize, PW_BACKGROUND);
  }
  void Unredirect(WindowPtr window) {
    window->redirectDraw = 0;
    screen()->SetWindowPixmap(window, screen()->GetScreenPixmap(screen()));
    redirected_.erase(std::find(redirected_.begin(), redirected_.end(), window));
  }
  // The window's outer rectangle as the screen shows it.
  std::vector<uint32_t> OnScreen(WindowPtr w) {
    const int bw = w->borderWidth;
    return PixmapPixels(screen()->GetScreenPixmap(screen()), w->drawable.x - bw, w->drawable.y - bw,
                        w->drawable.width + 2 * bw, w->drawable.height + 2 * bw);
  }
  GCPtr TextGC(DrawablePtr d) {
    GCPtr gc = CreateGC(d, GCForeground | GCBackground, {0xffee00, 0x0000ff});
    ChangeGCVal v;
    v.ptr = font_;
    EXPECT_EQ(ChangeGC(gc, GCFont, &v), Success);
    return gc;
  }

  // Each case drawn through a picture of the format (with a clip of two
  // rectangles) on a plain window and on a twin redirected once its
  // picture exists: the twin's pixmap holds what the screen holds for the
  // plain window, and the screen under the twin is untouched.
  void ExpectRenderAsOnScreen(const std::vector<RenderCase>& cases, PictFormatPtr format, PicturePtr source,
                              PictFormatPtr a8) {
    for (const RenderCase& c : cases) {
      SCOPED_TRACE(c.name);
      WindowPtr plain = Window(10, 10, 64, 48, 2);
      WindowPtr twin = Window(100, 70, 64, 48, 2);
      ASSERT_TRUE(plain && twin);
      PicturePtr pictures[2];
      for (int i = 0; i < 2; i++) {
        int error = Success;
        pictures[i] = CreatePicture(0, &(i ? twin : plain)->drawable, format, 0, nullptr, serverClient, &error);
        ASSERT_NE(pictures[i], nullptr);
        const xRectangle clip[] = {{-2, -2, 50, 30}, {20, 32, 40, 20}};
        ASSERT_EQ(SetPictureClipRects(pictures[i], 1, 2, 2, clip), Success);
      }
      PixmapPtr pixmap = Redirect(twin);
      const std::vector<uint32_t> twinOnScreen = OnScreen(twin);
      for (PicturePtr dst : pictures) c.draw(source, dst, a8);
      EXPECT_EQ(Difference(PixmapPixels(pixmap), OnScreen(plain), 68), "");
      EXPECT_EQ(Difference(OnScreen(twin), twinOnScreen, 68), "") << "the screen under the twin is untouched";
      for (PicturePtr p : pictures) FreePicture(p, 0);
      Unredirect(twin);
      FreeResource(plain->drawable.id, RT_NONE);
      FreeResource(twin->drawable.id, RT_NONE);
      DestroyPixmap(pixmap);
    }
  }

 public:
  // For the drawings of the tables.
  std::vector<CharInfoPtr> Glyphs(const char* text) {
    std::vector<CharInfoPtr> glyphs(std::strlen(text));
    EXPECT_EQ(GetGlyphs(font_, static_cast<unsigned long>(glyphs.size()), reinterpret_cast<const uint8_t*>(text),
                        fontlib::Encoding::Linear8, glyphs.data()),
              glyphs.size());
    return glyphs;
  }

  FontPtr font_ = nullptr;
  PixmapPtr bitmap_ = nullptr;
  std::vector<WindowPtr> redirected_;
};

std::string Show(RegionPtr region) {
  if (!region) return "none";
  std::string s;
  for (int i = 0; i < miRegionNumRects(region); i++) {
    const Box& b = miRegionRects(region)[i];
    s += "(" + std::to_string(b.x1) + "," + std::to_string(b.y1) + "," + std::to_string(b.x2) + "," +
         std::to_string(b.y2) + ")";
  }
  return s;
}

// A point of the span and push operations, which take the drawable's
// origin added, as the drawing layer's callers hand them over.
DDXPointRec At(DrawablePtr d, int x, int y) {
  return {static_cast<int16_t>(d->x + x), static_cast<int16_t>(d->y + y)};
}

// One drawing with one operation; what it answers, as text.
struct OpCase {
  const char* name;
  std::function<std::string(CompositeWrapper&, DrawablePtr, GCPtr)> draw;
};

TEST_F(CompositeWrapper, EveryOperationDrawsIntoThePixmapAsOnTheScreen) {
  using Self = CompositeWrapper;
  const std::vector<OpCase> cases = {
      {"FillSpans",
       [](Self&, DrawablePtr d, GCPtr gc) {
         DDXPointRec at[] = {At(d, -3, 2), At(d, 10, 5), At(d, 60, 47), At(d, 20, 48)};
         int widths[] = {20, 40, 9, 5};
         gc->ops->FillSpans(d, gc, 4, at, widths, 0);
         return std::string();
       }},
      {"SetSpans",
       [](Self&, DrawablePtr d, GCPtr gc) {
         std::array<uint32_t, 16> row;
         for (size_t i = 0; i < row.size(); i++) row[i] = 0x010203u * static_cast<uint32_t>(i * 11);
         std::array<uint32_t, 32> both{};
         std::copy(row.begin(), row.end(), both.begin());
         std::copy(row.rbegin(), row.rend(), both.begin() + 16);
         DDXPointRec at[] = {At(d, -4, 3), At(d, 52, 30)};
         int widths[] = {16, 16};
         gc->ops->SetSpans(d, gc, reinterpret_cast<char*>(both.data()), at, widths, 2, 0);
         return std::string();
       }},
      {"PutImage",
       [](Self&, DrawablePtr d, GCPtr gc) {
         std::vector<uint32_t> image(40 * 30);
         for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint32_t>(i * 2654435761u) & 0xffffff;
         gc->ops->PutImage(d, gc, 24, 30, 25, 40, 30, 0, ZPixmap, reinterpret_cast<char*>(image.data()));
         return std::string();
       }},
      {"CopyArea within the window, exposures on",
       [](Self&, DrawablePtr d, GCPtr gc) {
         xRectangle r[] = {{0, 0, 30, 20}, {10, 25, 8, 8}};
         gc->ops->PolyFillRect(d, gc, 2, r);
         uint32_t on = 1;
         dixChangeGC(nullptr, gc, GCGraphicsExposures, &on, nullptr);
         ValidateGC(d, gc);
         RegionPtr exposed = gc->ops->CopyArea(d, d, gc, 2, 3, 25, 18, 35, 26);
         std::string s = Show(exposed);
         if (exposed) miRegionDestroy(exposed);
         return s;
       }},
      {"CopyPlane from a bitmap",
       [](Self& t, DrawablePtr d, GCPtr gc) {
         RegionPtr exposed = gc->ops->CopyPlane(&t.bitmap_->drawable, d, gc, 0, 0, 24, 16, 40, 30, 1);
         std::string s = Show(exposed);
         if (exposed) miRegionDestroy(exposed);
         return s;
       }},
      {"PolyPoint, relative",
       [](Self&, DrawablePtr d, GCPtr gc) {
         xPoint p[] = {{30, 24}, {1, 0}, {20, -21}, {-60, 10}};
         gc->ops->PolyPoint(d, gc, CoordModePrevious, 4, p);
         xPoint q[] = {{0, 0}, {63, 47}, {64, 10}};
         gc->ops->PolyPoint(d, gc, CoordModeOrigin, 3, q);
         return std::string();
       }},
      {"Polylines, relative",
       [](Self&, DrawablePtr d, GCPtr gc) {
         DDXPointRec p[] = {{2, 2}, {58, 10}, {-40, 33}, {43, 2}};
         gc->ops->Polylines(d, gc, CoordModePrevious, 4, p);
         return std::string();
       }},
      {"PolySegment",
       [](Self&, DrawablePtr d, GCPtr gc) {
         xSegment s[] = {{0, 0, 63, 47}, {63, 0, 0, 47}, {-5, 20, 70, 22}};
         gc->ops->PolySegment(d, gc, 3, s);
         return std::string();
       }},
      {"PolyRectangle",
       [](Self&, DrawablePtr d, GCPtr gc) {
         xRectangle r[] = {{8, 8, 30, 20}, {-3, 30, 20, 30}};
         gc->ops->PolyRectangle(d, gc, 2, r);
         return std::string();
       }},
      {"PolyArc",
       [](Self&, DrawablePtr d, GCPtr gc) {
         xArc a[] = {{5, 5, 40, 30, 0, 300 * 64}, {40, 20, 40, 40, 0, 360 * 64}};
         gc->ops->PolyArc(d, gc, 2, a);
         return std::string();
       }},
      {"FillPolygon, relative",
       [](Self&, DrawablePtr d, GCPtr gc) {
         DDXPointRec p[] = {{0, 36}, {6, -30}, {50, 38}, {-50, 2}};
         gc->ops->FillPolygon(d, gc, Complex, CoordModePrevious, 4, p);
         return std::string();
       }},
      {"PolyFillRect",
       [](Self&, DrawablePtr d, GCPtr gc) {
         xRectangle r[] = {{3, 4, 20, 10}, {30, 15, 40, 40}};
         gc->ops->PolyFillRect(d, gc, 2, r);
         return std::string();
       }},
      {"PolyFillArc",
       [](Self&, DrawablePtr d, GCPtr gc) {
         xArc a[] = {{30, 20, 30, 26, 30 * 64, 200 * 64}, {-10, -10, 30, 30, 0, 360 * 64}};
         gc->ops->PolyFillArc(d, gc, 2, a);
         return std::string();
       }},
      {"PolyText8",
       [](Self&, DrawablePtr d, GCPtr gc) {
         char text[] = "Abc";
         return std::to_string(gc->ops->PolyText8(d, gc, 3, 14, 3, text));
       }},
      {"PolyText16",
       [](Self&, DrawablePtr d, GCPtr gc) {
         uint16_t text[] = {0x4100, 0x6200, 0x7a00};
         return std::to_string(gc->ops->PolyText16(d, gc, 40, 44, 3, text));
       }},
      {"ImageText8",
       [](Self&, DrawablePtr d, GCPtr gc) {
         char text[] = "Imaged!";
         gc->ops->ImageText8(d, gc, 2, 34, 7, text);
         return std::string();
       }},
      {"ImageText16",
       [](Self&, DrawablePtr d, GCPtr gc) {
         uint16_t text[] = {0x5800, 0x7900};
         gc->ops->ImageText16(d, gc, 50, 12, 2, text);
         return std::string();
       }},
      {"ImageGlyphBlt",
       [](Self& t, DrawablePtr d, GCPtr gc) {
         std::vector<CharInfoPtr> g = t.Glyphs("Glyph");
         gc->ops->ImageGlyphBlt(d, gc, 10, 20, static_cast<unsigned>(g.size()), g.data(), nullptr);
         return std::string();
       }},
      {"PolyGlyphBlt",
       [](Self& t, DrawablePtr d, GCPtr gc) {
         std::vector<CharInfoPtr> g = t.Glyphs("Poly");
         gc->ops->PolyGlyphBlt(d, gc, 40, 30, static_cast<unsigned>(g.size()), g.data(), nullptr);
         return std::string();
       }},
      {"PushPixels",
       [](Self& t, DrawablePtr d, GCPtr gc) {
         const DDXPointRec at = At(d, 45, 36);
         gc->ops->PushPixels(gc, t.bitmap_, d, 24, 16, at.x, at.y);
         return std::string();
       }},
  };
  // Each drawing on a fresh pair: the plain window on the screen, its twin
  // with a pixmap away from it; a border of 2, drawing that runs past the
  // window's edges, and the GC's clip and pattern origins in play.
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPtr plain = Window(10, 10, 64, 48, 2);
    WindowPtr twin = Window(100, 70, 64, 48, 2);
    ASSERT_TRUE(plain && twin);
    PixmapPtr pixmap = Redirect(twin);
    const std::vector<uint32_t> twinOnScreen = OnScreen(twin);
    std::string answers[2];
    for (int i = 0; i < 2; i++) {
      DrawablePtr d = &(i ? twin : plain)->drawable;
      GCPtr gc = TextGC(d);
      xRectangle clip[] = {{-2, -2, 50, 30}, {20, 32, 40, 20}};
      SetClipRects(gc, 1, 2, 2, clip, CT_UNSORTED);
      ValidateGC(d, gc);
      answers[i] = c.draw(*this, d, gc);
      FreeGC(gc);
    }
    EXPECT_EQ(answers[1], answers[0]) << "what the operation answers";
    EXPECT_EQ(Difference(PixmapPixels(pixmap), OnScreen(plain), 68), "");
    EXPECT_EQ(Difference(OnScreen(twin), twinOnScreen, 68), "") << "the screen under the twin is untouched";
    Unredirect(twin);
    FreeResource(plain->drawable.id, RT_NONE);
    FreeResource(twin->drawable.id, RT_NONE);
    DestroyPixmap(pixmap);
  }
}

// The backing GC follows the client's GC from one validation to the next:
// a new child clips the drawing (the window's clip changed), a new
// foreground and a new clip origin are in force, as on the screen.
TEST_F(CompositeWrapper, TheBackingGCFollowsTheWindowsClipAndTheGCsChanges) {
  WindowPtr plain = Window(10, 10, 64, 48, 2);
  WindowPtr twin = Window(100, 70, 64, 48, 2);
  ASSERT_TRUE(plain && twin);
  PixmapPtr pixmap = Redirect(twin);
  GCPtr gcs[2];
  for (int i = 0; i < 2; i++) {
    DrawablePtr d = &(i ? twin : plain)->drawable;
    gcs[i] = CreateGC(d, GCForeground, {0xffee00});
    ValidateGC(d, gcs[i]);
    xRectangle r{0, 0, 30, 20};
    gcs[i]->ops->PolyFillRect(d, gcs[i], 1, &r);
  }
  // A child in each; the twin's draws into the twin's pixmap.
  WindowPtr children[2] = {Window(20, 10, 20, 20, 1, plain), Window(20, 10, 20, 20, 1, twin)};
  ASSERT_TRUE(children[0] && children[1]);
  screen()->SetWindowPixmap(children[1], pixmap);
  Paint(children[1]);
  for (int i = 0; i < 2; i++) {
    DrawablePtr d = &(i ? twin : plain)->drawable;
    GCPtr gc = gcs[i];
    const uint32_t values[] = {0x00c0ff};
    dixChangeGC(nullptr, gc, GCForeground, values, nullptr);
    ValidateGC(d, gc);
    xRectangle r{5, 5, 50, 30};
    gc->ops->PolyFillRect(d, gc, 1, &r);
    xRectangle clip{0, 0, 10, 10};
    SetClipRects(gc, 40, 30, 1, &clip, CT_UNSORTED);
    const uint32_t red[] = {0xff0000};
    dixChangeGC(nullptr, gc, GCForeground, red, nullptr);
    ValidateGC(d, gc);
    xRectangle all{0, 0, 64, 48};
    gc->ops->PolyFillRect(d, gc, 1, &all);
  }
  EXPECT_EQ(Difference(PixmapPixels(pixmap), OnScreen(plain), 68), "");
  screen()->SetWindowPixmap(children[1], screen()->GetScreenPixmap(screen()));
}

// Drawing into a depth-24 window keeps the byte of its pixels beyond the
// depth (the alpha a frame keeps opaque); drawing into its pixmap does too,
// through the GC operations, the window painting and the window copy.
TEST_F(CompositeWrapper, DrawingKeepsTheBitsBeyondTheDepth) {
  WindowPtr twin = Window(100, 70, 64, 48, 2);
  ASSERT_NE(twin, nullptr);
  PixmapPtr pixmap = Redirect(twin);
  ASSERT_EQ(pixmap->drawable.bitsPerPixel, 32);
  for (int y = 0; y < pixmap->drawable.height; y++) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixmap->devPrivate.ptr) + y * pixmap->devKind);
    for (int x = 0; x < pixmap->drawable.width; x++) row[x] |= 0xff000000u;
  }
  GCPtr gc = CreateGC(&twin->drawable, GCForeground, {0xffee00});
  ValidateGC(&twin->drawable, gc);
  xRectangle r{5, 5, 30, 20};
  gc->ops->PolyFillRect(&twin->drawable, gc, 1, &r);
  Paint(twin);
  const Box part{static_cast<int16_t>(twin->drawable.x + 10), static_cast<int16_t>(twin->drawable.y + 8),
                 static_cast<int16_t>(twin->drawable.x + 60), static_cast<int16_t>(twin->drawable.y + 40)};
  Region source;
  miRegionInit(&source, &part, 1);
  screen()->CopyWindow(twin, {static_cast<int16_t>(twin->drawable.x + 6), static_cast<int16_t>(twin->drawable.y + 4)},
                       &source);
  miRegionUninit(&source);
  for (int y = 0; y < pixmap->drawable.height; y++)
    for (int x = 0; x < pixmap->drawable.width; x++) ASSERT_EQ(ReadPixel(pixmap, x, y) >> 24, 0xffu) << x << "," << y;
}

// ---- Render ----------------------------------------------------------------------------

xFixed Fx(double v) { return static_cast<xFixed>(v * 65536); }
xPointFixed Pt(double x, double y) { return {Fx(x), Fx(y)}; }

// Every Render drawing the wrapper covers lands in a redirected window's
// pixmap as on the screen for a plain twin, through a picture made before
// the window was redirected, with its clip, and from a source with a
// transform, a filter and repeat.
TEST_F(CompositeWrapper, EveryRenderDrawingLandsInThePixmapAsOnTheScreen) {
  ScreenPtr s = screen();
  PictFormatPtr rgb = PictureMatchFormat(s, 24, PICT_x8r8g8b8);
  PictFormatPtr argb = PictureMatchFormat(s, 32, PICT_a8r8g8b8);
  PictFormatPtr a8 = PictureMatchFormat(s, 8, PICT_a8);
  ASSERT_TRUE(rgb && argb && a8);
  int error = Success;
  PixmapPtr pixels = CreatePixmap(16, 16, 32);
  PicturePtr source = CreatePicture(0, &pixels->drawable, argb, 0, nullptr, serverClient, &error);
  ASSERT_NE(source, nullptr);
  const xRenderColor quarters[] = {{0x9000, 0x2000, 0xc000, 0xd000}, {0xff00, 0xc000, 0x1000, 0x8000}};
  const xRectangle all{0, 0, 16, 16}, quarter{0, 0, 8, 8};
  CompositeRects(PictOpSrc, source, &quarters[0], 1, &all);
  CompositeRects(PictOpSrc, source, &quarters[1], 1, &quarter);
  const XID repeat = 1;
  ASSERT_EQ(ChangePicture(source, CPRepeat, &repeat, nullptr, serverClient), Success);
  const PictTransform skew{{{Fx(1.3), Fx(0.2), 0}, {Fx(-0.1), Fx(0.9), 0}, {0, 0, Fx(1)}}};
  ASSERT_EQ(SetPictureTransform(source, &skew), Success);
  ASSERT_EQ(SetPictureFilter(source, "bilinear", 8, nullptr, 0), Success);

  const std::vector<RenderCase> cases = {
      {"Composite",
       [](PicturePtr src, PicturePtr dst, PictFormatPtr) {
         CompositePicture(PictOpOver, src, nullptr, dst, 3, 1, 0, 0, -4, 5, 60, 50);
       }},
      {"CompositeRects",
       [](PicturePtr, PicturePtr dst, PictFormatPtr) {
         const xRenderColor c{0x2000, 0xf000, 0x4000, 0xa000};
         const xRectangle r[] = {{-2, -2, 20, 14}, {30, 20, 40, 40}};
         CompositeRects(PictOpOver, dst, &c, 2, r);
       }},
      {"Trapezoids",
       [](PicturePtr src, PicturePtr dst, PictFormatPtr mask) {
         const xTrapezoid t[] = {
             {Fx(2.5), Fx(40.25), {Pt(3, 0), Pt(-1, 48)}, {Pt(30.5, 0), Pt(60, 48)}},
             {Fx(10), Fx(30), {Pt(40, 10), Pt(45, 30)}, {Pt(50, 10), Pt(70, 30)}},
         };
         CompositeTrapezoids(PictOpOver, src, dst, mask, 0, 0, 2, t);
         CompositeTrapezoids(PictOpAdd, src, dst, nullptr, 2, 2, 1, t + 1);
       }},
      {"Triangles",
       [](PicturePtr src, PicturePtr dst, PictFormatPtr mask) {
         const xTriangle t[] = {{Pt(1, 1), Pt(50.5, 8), Pt(20, 45.75)}, {Pt(60, 2), Pt(66, 40), Pt(35, 30)}};
         CompositeTriangles(PictOpOver, src, dst, mask, 0, 0, 2, t);
         CompositeTriangles(PictOpOver, src, dst, nullptr, 4, 1, 1, t + 1);
       }},
      {"TriStrip",
       [](PicturePtr src, PicturePtr dst, PictFormatPtr mask) {
         const xPointFixed p[] = {Pt(2, 2), Pt(10, 40), Pt(25, 5), Pt(35, 44), Pt(62, 10)};
         CompositeTriStrip(PictOpOver, src, dst, mask, 0, 0, 5, p);
         CompositeTriStrip(PictOpOver, src, dst, nullptr, 1, 2, 5, p);
       }},
      {"TriFan",
       [](PicturePtr src, PicturePtr dst, PictFormatPtr mask) {
         const xPointFixed p[] = {Pt(32, 24), Pt(0, 0), Pt(64, 3), Pt(60, 47), Pt(-3, 40)};
         CompositeTriFan(PictOpOver, src, dst, mask, 0, 0, 5, p);
         CompositeTriFan(PictOpOver, src, dst, nullptr, 3, 3, 4, p);
       }},
  };
  ExpectRenderAsOnScreen(cases, rgb, source, a8);
  FreePicture(source, 0);
}

// A screen of alpha pixels, whose pictures take shapes added straight into
// them.
class CompositeWrapperAlpha : public CompositeWrapper {
 protected:
  CompositeWrapperAlpha() { depth_ = 8; }
};

// Traps and triangles added into an alpha picture of a redirected window
// land in its pixmap, clipped as on the screen for a plain twin.
TEST_F(CompositeWrapperAlpha, ShapesAddedLandInThePixmapAsOnTheScreen) {
  PictFormatPtr a8 = PictureMatchFormat(screen(), 8, PICT_a8);
  ASSERT_NE(a8, nullptr);
  const std::vector<RenderCase> cases = {
      {"AddTraps",
       [](PicturePtr, PicturePtr dst, PictFormatPtr) {
         const xTrap t[] = {
             {{Fx(1.5), Fx(40), Fx(0)}, {Fx(-2), Fx(50.5), Fx(30.25)}},
             {{Fx(20), Fx(70), Fx(25)}, {Fx(30), Fx(60), Fx(60)}},
         };
         AddTraps(dst, 3, 2, 2, t);
         AddTraps(dst, -4, 0, 1, t);
       }},
      {"AddTriangles",
       [](PicturePtr, PicturePtr dst, PictFormatPtr) {
         const xTriangle t[] = {{Pt(1, 1), Pt(50.5, 8), Pt(20, 45.75)}, {Pt(60, 2), Pt(66, 40), Pt(35, 30)}};
         // As the screen's triangles call it, on a validated picture.
         ValidatePicture(dst);
         PictureScreenPtr ps = GetPictureScreen(dst->pDrawable->pScreen);
         ps->AddTriangles(dst, -1, 4, 2, t);
         ps->AddTriangles(dst, 5, -3, 1, t);
       }},
  };
  ExpectRenderAsOnScreen(cases, a8, nullptr, a8);
}

// A window given a new pixmap (as a resize gives it) has its pictures draw
// into the new one from their next validation on.
TEST_F(CompositeWrapper, APictureFollowsItsWindowToANewPixmap) {
  WindowPtr twin = Window(100, 70, 64, 48, 0);
  ASSERT_NE(twin, nullptr);
  int error = Success;
  PicturePtr picture =
      CreatePicture(0, &twin->drawable, PictureMatchFormat(screen(), 24, PICT_x8r8g8b8), 0, nullptr, serverClient,
                    &error);
  ASSERT_NE(picture, nullptr);
  PixmapPtr first = Redirect(twin);
  const xRenderColor red{0xffff, 0, 0, 0xffff}, blue{0, 0, 0xffff, 0xffff};
  const xRectangle box{4, 4, 10, 10};
  CompositeRects(PictOpSrc, picture, &red, 1, &box);
  EXPECT_EQ(ReadPixel(first, 5, 5), 0xff0000u);
  // The new pixmap, as composite hands it over: the window's serial changes.
  PixmapPtr second = CreatePixmap(64, 48, 24);
  second->screen_x = first->screen_x;
  second->screen_y = first->screen_y;
  screen()->SetWindowPixmap(twin, second);
  twin->drawable.serialNumber = NextSerialNumber();
  CompositeRects(PictOpSrc, picture, &blue, 1, &box);
  EXPECT_EQ(ReadPixel(second, 5, 5), 0x0000ffu);
  EXPECT_EQ(ReadPixel(first, 5, 5), 0xff0000u) << "the old pixmap is left alone";
  FreePicture(picture, 0);
}

// ---- Read-backs, window copies and painting --------------------------------------------

// A child sticking out of its redirected parent draws into the parent's
// pixmap, which ends where the parent does: reading the child back gives
// the parent's pixels where the pixmap has them and zero past its end,
// whatever the read asks for.
TEST_F(CompositeWrapper, ReadsPastThePixmapGiveZero) {
  WindowPtr parent = Window(200, 10, 40, 30, 0);
  ASSERT_NE(parent, nullptr);
  WindowPtr child = Window(30, 20, 30, 30, 0, parent);
  ASSERT_NE(child, nullptr);
  PixmapPtr pixmap = Redirect(parent);
  screen()->SetWindowPixmap(child, pixmap);
  GCPtr gc = CreateGC(&child->drawable, GCForeground, {0x00ff00});
  ValidateGC(&child->drawable, gc);
  xRectangle r{2, 2, 4, 4};
  gc->ops->PolyFillRect(&child->drawable, gc, 1, &r);

  // The child's (0, 0) is the pixmap's (30, 20): a 10 x 10 corner inside.
  auto want = [](int x, int y) -> uint32_t {
    if (x >= 10 || y >= 10) return 0;
    return x >= 2 && x < 6 && y >= 2 && y < 6 ? 0x00ff00u : 0x203040u;
  };
  std::vector<uint32_t> image(30 * 30, 0xaaaaaaaau);
  screen()->GetImage(&child->drawable, 0, 0, 30, 30, ZPixmap, ~0ul, reinterpret_cast<char*>(image.data()));
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 30; x++)
      ASSERT_EQ(image[static_cast<size_t>(y * 30 + x)] & 0xffffff, want(x, y)) << "GetImage at " << x << "," << y;

  // Spans carry the drawable's origin.
  std::vector<DDXPointRec> at;
  std::vector<int> widths;
  for (int y = 0; y < 30; y += 3) {
    at.push_back({static_cast<int16_t>(child->drawable.x), static_cast<int16_t>(child->drawable.y + y)});
    widths.push_back(30);
  }
  std::vector<uint32_t> spans(30 * at.size(), 0xaaaaaaaau);
  screen()->GetSpans(&child->drawable, 30, at.data(), widths.data(), static_cast<int>(at.size()),
                     reinterpret_cast<char*>(spans.data()));
  for (size_t i = 0; i < at.size(); i++)
    for (int x = 0; x < 30; x++)
      ASSERT_EQ(spans[i * 30 + static_cast<size_t>(x)] & 0xffffff, want(x, static_cast<int>(i) * 3))
          << "GetSpans at " << x << "," << i * 3;
  screen()->SetWindowPixmap(child, screen()->GetScreenPixmap(screen()));
}

// The window's contents move within its pixmap as on the screen.
TEST_F(CompositeWrapper, CopyWindowMovesThePixmapsContentsAsTheScreens) {
  WindowPtr plain = Window(10, 10, 64, 48, 2);
  WindowPtr twin = Window(100, 70, 64, 48, 2);
  ASSERT_TRUE(plain && twin);
  PixmapPtr pixmap = Redirect(twin);
  for (WindowPtr w : {plain, twin}) {
    GCPtr gc = CreateGC(&w->drawable, GCForeground, {0xffee00});
    ValidateGC(&w->drawable, gc);
    xRectangle r[] = {{0, 0, 20, 10}, {40, 30, 24, 18}, {10, 20, 5, 5}};
    gc->ops->PolyFillRect(&w->drawable, gc, 3, r);
    // As if the window had been at (+6, +4): what was inside it then
    // (a part of it that stays inside) follows it.
    const Box part{static_cast<int16_t>(w->drawable.x + 10), static_cast<int16_t>(w->drawable.y + 8),
                   static_cast<int16_t>(w->drawable.x + 60), static_cast<int16_t>(w->drawable.y + 40)};
    Region source;
    miRegionInit(&source, &part, 1);
    const DDXPointRec old{static_cast<int16_t>(w->drawable.x + 6), static_cast<int16_t>(w->drawable.y + 4)};
    screen()->CopyWindow(w, old, &source);
    miRegionUninit(&source);
  }
  EXPECT_EQ(Difference(PixmapPixels(pixmap), OnScreen(plain), 68), "");
}

// A background taken from an ancestor is painted in the window's own
// pixmap, placed as in the ancestor, and never past the pixmap; a window
// for input only is never painted.
TEST_F(CompositeWrapper, PaintingStaysInTheWindowsOwnPixmap) {
  WindowPtr parent = Window(150, 20, 60, 40, 0);
  ASSERT_NE(parent, nullptr);
  PixmapPtr tile = CreatePixmap(3, 2, 24);
  {
    GCPtr gc = CreateGC(&tile->drawable, GCForeground, {0x123456});
    ValidateGC(&tile->drawable, gc);
    xRectangle r{0, 0, 3, 2};
    gc->ops->PolyFillRect(&tile->drawable, gc, 1, &r);
    ChangeGCVal v;
    v.val = 0xabcdef;
    ChangeGC(gc, GCForeground, &v);
    ValidateGC(&tile->drawable, gc);
    xPoint p{1, 1};
    gc->ops->PolyPoint(&tile->drawable, gc, CoordModeOrigin, 1, &p);
    FreeGC(gc);
  }
  parent->backgroundState = BackgroundPixmap;
  parent->background.pixmap = tile;
  tile->refcnt++;
  PixmapPtr parentPixmap = Redirect(parent);
  // A child reaching past its parent, with the parent's background, and
  // a pixmap of its own.
  WindowPtr child = Window(40, 25, 50, 30, 0, parent);
  ASSERT_NE(child, nullptr);
  child->backgroundState = BackgroundParentRelative;
  PixmapPtr childPixmap = Redirect(child);
  const std::vector<uint32_t> parentBefore = PixmapPixels(parentPixmap);
  EXPECT_EQ(ReadPixel(parentPixmap, 0, 0), 0x123456u);
  EXPECT_EQ(ReadPixel(parentPixmap, 1, 1), 0xabcdefu);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 50; x++) {
      const int px = (x + 40) % 3, py = (y + 25) % 2;
      // The child's extent within its parent is 20 x 15; the rest is
      // never shown and stays unpainted.
      const uint32_t want = x >= 20 || y >= 15 ? 0 : px == 1 && py == 1 ? 0xabcdefu : 0x123456u;
      ASSERT_EQ(ReadPixel(childPixmap, x, y), want) << x << "," << y;
    }
  EXPECT_EQ(PixmapPixels(parentPixmap), parentBefore);

  int error = Success;
  const XID id = FakeClientID(0);
  WindowPtr input = CreateWindow(id, parent, 5, 5, 20, 20, 0, InputOnly, 0, nullptr, 0, serverClient, 0, &error);
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(AddResource(id, RT_WINDOW, input));
  MapWindow(input, serverClient);
  screen()->SetWindowPixmap(input, parentPixmap);
  screen()->PaintWindowBackground(input, &input->winSize, PW_BACKGROUND);
  screen()->PaintWindowBorder(input, &input->borderClip, PW_BORDER);
  EXPECT_EQ(PixmapPixels(parentPixmap), parentBefore);
  screen()->SetWindowPixmap(input, screen()->GetScreenPixmap(screen()));
}

// ---- Layers coming and going in any order ---------------------------------------------

// A stand-in for the other layers that wrap the same screen, Render and GC
// slots as the wrapper: it counts the calls that reach it.
struct ProbeRecord {
  Wrap<GetImageProcPtr> GetImage;
  Wrap<CreateGCProcPtr> CreateGC;
  Wrap<PaintWindowBackgroundProcPtr> PaintWindowBackground;
  Wrap<CopyWindowProcPtr> CopyWindow;
  Wrap<SetWindowPixmapProcPtr> SetWindowPixmap;
  Wrap<GetWindowPixmapProcPtr> GetWindowPixmap;
  Wrap<CompositeProcPtr> Composite;
  Wrap<ValidatePictureProcPtr> ValidatePicture;
  int calls = 0;  // of any of its procedures
  int fills = 0;  // of its GC operation
};
struct ProbeGC {
  Wrap<GCFuncs*> funcs;
  Wrap<GCOps*> ops;
};
constexpr int kProbes = 2;
ProbeRecord probes[kProbes];
PrivateKey<ProbeGC> probeGCKey[kProbes];

template <int P>
ProbeGC* ProbeGCOf(GCPtr gc) {
  return probeGCKey[P].Get(gc);
}
template <int P>
void ProbeValidateGC(GCPtr gc, unsigned long changes, DrawablePtr drawable) {
  ProbeGC* rec = ProbeGCOf<P>(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  gc->funcs->ValidateGC(gc, changes, drawable);
}
template <int P>
GCFuncs probeFuncs = GCFuncsPassThrough<ProbeGC, ProbeGCOf<P>>::Table(ProbeValidateGC<P>);
template <int P>
void ProbeFill(DrawablePtr d, GCPtr gc, int n, xRectangle* r) {
  probes[P].fills++;
  ProbeGC* rec = ProbeGCOf<P>(gc);
  Unwrapped funcs(rec->funcs);
  Unwrapped ops(rec->ops);
  gc->ops->PolyFillRect(d, gc, n, r);
}
// Only PolyFillRect is covered; the rest of the table is what lay below at
// creation (the tests draw nothing else through it).
template <int P>
GCOps probeOps;

template <int P>
bool ProbeCreateGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  bool ok;
  {
    Unwrapped below(probes[P].CreateGC);
    ok = screen->CreateGC(gc);
  }
  if (ok) {
    probeOps<P> = *gc->ops;
    probeOps<P>.PolyFillRect = ProbeFill<P>;
    *ProbeGCOf<P>(gc) = ProbeGC{};
    WrapSlot(gc->wraps, gc->funcs, ProbeGCOf<P>(gc)->funcs, &probeFuncs<P>);
    WrapSlot(gc->wraps, gc->ops, ProbeGCOf<P>(gc)->ops, &probeOps<P>);
  }
  return ok;
}
template <int P>
void ProbeLeaveGC(GCPtr gc) {
  UnwrapSlot(gc->wraps, ProbeGCOf<P>(gc)->ops);
  UnwrapSlot(gc->wraps, ProbeGCOf<P>(gc)->funcs);
}
template <int P>
void ProbeGetImage(DrawablePtr d, int x, int y, int w, int h, unsigned format, unsigned long mask, char* out) {
  probes[P].calls++;
  Unwrapped below(probes[P].GetImage);
  d->pScreen->GetImage(d, x, y, w, h, format, mask, out);
}
template <int P>
void ProbePaint(WindowPtr window, RegionPtr region, int what) {
  probes[P].calls++;
  Unwrapped below(probes[P].PaintWindowBackground);
  window->drawable.pScreen->PaintWindowBackground(window, region, what);
}
template <int P>
void ProbeCopyWindow(WindowPtr window, DDXPointRec origin, RegionPtr region) {
  probes[P].calls++;
  Unwrapped below(probes[P].CopyWindow);
  window->drawable.pScreen->CopyWindow(window, origin, region);
}
template <int P>
void ProbeSetWindowPixmap(WindowPtr window, PixmapPtr pixmap) {
  probes[P].calls++;
  Unwrapped below(probes[P].SetWindowPixmap);
  window->drawable.pScreen->SetWindowPixmap(window, pixmap);
}
template <int P>
PixmapPtr ProbeGetWindowPixmap(WindowPtr window) {
  probes[P].calls++;
  Unwrapped below(probes[P].GetWindowPixmap);
  return window->drawable.pScreen->GetWindowPixmap(window);
}
template <int P>
void ProbeComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xs, int16_t ys, int16_t xm,
                    int16_t ym, int16_t xd, int16_t yd, uint16_t w, uint16_t h) {
  probes[P].calls++;
  Unwrapped below(probes[P].Composite);
  GetPictureScreen(dst->pDrawable->pScreen)->Composite(op, src, mask, dst, xs, ys, xm, ym, xd, yd, w, h);
}
template <int P>
void ProbeValidatePicture(PicturePtr picture, Mask mask) {
  probes[P].calls++;
  Unwrapped below(probes[P].ValidatePicture);
  if (auto v = GetPictureScreen(picture->pDrawable->pScreen)->ValidatePicture) v(picture, mask);
}

template <int P>
void ProbeInstall(ScreenPtr screen) {
  ProbeRecord& r = probes[P];
  WrapChain& chain = screen->wraps;
  WrapSlot(chain, screen->GetImage, r.GetImage, ProbeGetImage<P>);
  WrapSlot(chain, screen->CreateGC, r.CreateGC, ProbeCreateGC<P>);
  WrapSlot(chain, screen->PaintWindowBackground, r.PaintWindowBackground, ProbePaint<P>);
  WrapSlot(chain, screen->CopyWindow, r.CopyWindow, ProbeCopyWindow<P>);
  WrapSlot(chain, screen->SetWindowPixmap, r.SetWindowPixmap, ProbeSetWindowPixmap<P>);
  WrapSlot(chain, screen->GetWindowPixmap, r.GetWindowPixmap, ProbeGetWindowPixmap<P>);
  PictureScreenPtr ps = GetPictureScreen(screen);
  WrapSlot(ps->wraps, ps->Composite, r.Composite, ProbeComposite<P>);
  WrapSlot(ps->wraps, ps->ValidatePicture, r.ValidatePicture, ProbeValidatePicture<P>);
}
template <int P>
void ProbeUninstall(ScreenPtr screen) {
  ProbeRecord& r = probes[P];
  WrapChain& chain = screen->wraps;
  UnwrapSlot(chain, r.GetImage);
  UnwrapSlot(chain, r.CreateGC);
  UnwrapSlot(chain, r.PaintWindowBackground);
  UnwrapSlot(chain, r.CopyWindow);
  UnwrapSlot(chain, r.SetWindowPixmap);
  UnwrapSlot(chain, r.GetWindowPixmap);
  PictureScreenPtr ps = GetPictureScreen(screen);
  UnwrapSlot(ps->wraps, r.Composite);
  UnwrapSlot(ps->wraps, r.ValidatePicture);
}

// Every procedure slot one of the layers wraps.
struct Slots {
  std::vector<void*> screen, picture;
  WrapBase* screenHead;
  WrapBase* pictureHead;
  bool operator==(const Slots&) const = default;
};
Slots Take(ScreenPtr s) {
  PictureScreenPtr ps = GetPictureScreen(s);
  auto p = [](auto f) { return reinterpret_cast<void*>(f); };
  return {{p(s->CloseScreen), p(s->GetImage), p(s->GetSpans), p(s->CreateGC), p(s->PaintWindowBackground),
           p(s->PaintWindowBorder), p(s->CopyWindow), p(s->GetWindowPixmap), p(s->SetWindowPixmap),
           p(s->DestroyPixmap), p(s->DestroyWindow)},
          {p(ps->DestroyPicture), p(ps->ChangePicture), p(ps->ValidatePicture), p(ps->Composite), p(ps->Glyphs),
           p(ps->CompositeRects), p(ps->Trapezoids), p(ps->Triangles), p(ps->TriStrip), p(ps->TriFan),
           p(ps->AddTraps), p(ps->AddTriangles)},
          s->wraps.head,
          ps->wraps.head};
}

// The wrapper, the damage layer (set up as without Composite, so that the
// wrapper can go on and off apart from it) and two probes.
enum Layer { kWrapper, kDamage, kProbe0, kProbe1, kLayers };
const char* const kLayerNames[kLayers] = {"wrapper", "damage", "probe 0", "probe 1"};

class LayerOrders : public ScreenFixture {
 protected:
  // The layers' GC slots are reserved while no GC exists.
  void ScreenReady(ScreenPtr screen) override {
    for (auto& key : probeGCKey) {
      key.index = AllocateGCPrivateIndex();
      ASSERT_GE(key.index, 0);
      ASSERT_TRUE(AllocateGCPrivate(screen, key.index, sizeof(ProbeGC)));
    }
    ASSERT_TRUE(DamageSetup(screen));
    miInitializeCompositeWrapper(screen);
    ASSERT_TRUE(cwInstalled(screen));
  }
  void SetUp() override {
    ScreenFixture::SetUp();
    cwUninstall(screen());
    DamageUninstall(screen());
  }
  void TearDown() override {
    ASSERT_TRUE(DamageSetup(screen()));  // as the generation's close expects it
    ScreenFixture::TearDown();
  }
  static void Install(ScreenPtr s, Layer l) {
    switch (l) {
      case kWrapper: miInitializeCompositeWrapper(s); break;
      case kDamage: DamageSetup(s); break;
      case kProbe0: ProbeInstall<0>(s); break;
      default: ProbeInstall<1>(s); break;
    }
  }
  static void Uninstall(ScreenPtr s, Layer l) {
    switch (l) {
      case kWrapper: cwUninstall(s); break;
      case kDamage: DamageUninstall(s); break;
      case kProbe0: ProbeUninstall<0>(s); break;
      default: ProbeUninstall<1>(s); break;
    }
  }
};

TEST_F(LayerOrders, AnyOrderOfComingAndGoingLeavesTheProceduresAsTheyWere) {
  ScreenPtr s = screen();
  const Slots before = Take(s);
  WindowPtr window = nullptr;
  {
    int error = Success;
    const XID id = FakeClientID(0);
    const uint32_t bg = 0x102030;
    window = CreateWindow(id, root(), 5, 5, 40, 30, 0, InputOutput, CWBackPixel, &bg, root()->drawable.depth,
                          serverClient, 0, &error);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(AddResource(id, RT_WINDOW, window));
    MapWindow(window, serverClient);
  }
  std::array<Layer, kLayers> in{kWrapper, kDamage, kProbe0, kProbe1};
  std::sort(in.begin(), in.end());
  do {
    std::array<Layer, kLayers> out = in;
    std::sort(out.begin(), out.end());
    do {
      std::string trace = "in:";
      for (Layer l : in) trace += std::string(" ") + kLayerNames[l];
      trace += "; out:";
      for (Layer l : out) trace += std::string(" ") + kLayerNames[l];
      SCOPED_TRACE(trace);
      for (Layer l : in) Install(s, l);
      ASSERT_TRUE(cwInstalled(s));

      // A GC made under all of them draws through all of them; the probes
      // leave it as they leave the screen, and it keeps drawing through
      // the layers that are left.
      GCPtr gc = CreateGC(&window->drawable, GCForeground, {0x00ff00});
      ValidateGC(&window->drawable, gc);
      for (ProbeRecord& p : probes) p.fills = 0;
      xRectangle r{1, 1, 5, 5};
      gc->ops->PolyFillRect(&window->drawable, gc, 1, &r);
      for (ProbeRecord& p : probes) EXPECT_EQ(p.fills, 1);
      EXPECT_EQ(ReadPixel(s->GetScreenPixmap(s), 8, 8), 0x00ff00u);

      for (int i = 0; i < kLayers; i++) {
        const Layer l = out[static_cast<size_t>(i)];
        Uninstall(s, l);
        if (l == kProbe0) ProbeLeaveGC<0>(gc);
        if (l == kProbe1) ProbeLeaveGC<1>(gc);
        // What stays keeps working: a read-back reaches the renderer
        // through every layer still there, and a fill through the GC.
        uint32_t pixel = 0;
        for (ProbeRecord& p : probes) p.calls = p.fills = 0;
        s->GetImage(&window->drawable, 3, 3, 1, 1, ZPixmap, ~0ul, reinterpret_cast<char*>(&pixel));
        EXPECT_EQ(pixel & 0xffffff, 0x00ff00u) << "after " << kLayerNames[l] << " left";
        const uint32_t colour = 0x000100u * static_cast<uint32_t>(1 + i);
        uint32_t fg = colour;
        dixChangeGC(nullptr, gc, GCForeground, &fg, nullptr);
        ValidateGC(&window->drawable, gc);
        xRectangle dot{20, 20, 1, 1};
        gc->ops->PolyFillRect(&window->drawable, gc, 1, &dot);
        EXPECT_EQ(ReadPixel(s->GetScreenPixmap(s), 25, 25), colour);
        for (int p = 0; p < kProbes; p++) {
          const bool present = std::find(out.begin() + i + 1, out.end(), Layer(kProbe0 + p)) != out.end();
          EXPECT_EQ(probes[p].calls > 0, present) << "probe " << p << " after " << kLayerNames[l] << " left";
          EXPECT_EQ(probes[p].fills, present ? 1 : 0) << "probe " << p << " after " << kLayerNames[l] << " left";
        }
      }
      EXPECT_TRUE(Take(s) == before);
      FreeGC(gc);
    } while (std::next_permutation(out.begin(), out.end()));
  } while (std::next_permutation(in.begin(), in.end()));
  FreeResource(window->drawable.id, RT_NONE);
}

}  // namespace
}  // namespace hwtest
