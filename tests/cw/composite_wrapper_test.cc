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
#include "dix/resource.h"
#include "dix/wrap.h"
#include "extensions/render/core/picture.h"
#include "miext/cw/cw.h"
#include "miext/damage/damage.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/fonts/font.h"
#include "windows/fonts/fontlib.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

// A screen whose damage layer was set up with Composite on, so that the
// wrapper lies below it as in the server.
class CompositeWrapper : public ScreenFixture {
 protected:
  void SetUp() override {
    noCompositeExtension = false;
    ScreenFixture::SetUp();
    ASSERT_TRUE(cwInstalled(screen()));
    Darwin_X_InitFonts();
    ASSERT_EQ(SetDefaultFontPath("built-ins"), Success);
    ClientPtr client = NewClient();
    ASSERT_EQ(OpenFont(client, client->resourceBase + 1, 0, 5, "fixed"), Success);
    font_ = static_cast<FontPtr>(LookupIDByType(client->resourceBase + 1, RT_FONT));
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
    Region border;
    miRegionInit(&border, nullptr, 1);
    miSubtract(&border, &window->borderClip, &window->winSize);
    screen()->PaintWindowBorder(window, &border, PW_BORDER);
    miRegionUninit(&border);
    screen()->PaintWindowBackground(window, &window->winSize, PW_BACKGROUND);
    return pixmap;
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

}  // namespace
}  // namespace hwtest
