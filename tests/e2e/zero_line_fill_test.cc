// Zero-width lines painted with a stipple, an opaque stipple or a tile from
// a stock-library client against the real server, read back with GetImage:
// in a window away from the screen's origin and in a pixmap, solid and
// dashed PolySegment, PolyLine and PolyRectangle light the pixels the same
// lines drawn in a plain foreground light, each with the colour a filled
// rectangle with the same GC gives it (the pattern anchored at the
// drawable's origin, the lines not shifted by the window's place).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/wire_canvas.h"
#include "support/xcb_client.h"
#include "support/xcb_suite.h"

namespace hwtest {
namespace {

constexpr int kWidth = 48, kHeight = 40;
// Where the window lies on the screen: both coordinates away from 0 and
// from multiples of the patterns' sizes.
constexpr int16_t kWindowX = 37, kWindowY = 23;

class ZeroLineFillWire : public SharedXcbSuite {
 protected:
  void SetUp() override {
    SharedXcbSuite::SetUp();
    if (HasFatalFailure()) return;
    stipple_ = Stipple();
    tile_ = Tile();
  }

  // A 7x5 bitmap with no symmetry a shift could hide.
  xcb_pixmap_t Stipple() {
    const xcb_pixmap_t p = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, p, client_->root(), 7, 5);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    const uint32_t zero[] = {0};
    xcb_create_gc(c_, gc, p, XCB_GC_FOREGROUND, zero);
    const xcb_rectangle_t all{0, 0, 7, 5};
    xcb_poly_fill_rectangle(c_, p, gc, 1, &all);
    const uint32_t one[] = {1};
    xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, one);
    const xcb_point_t bits[] = {{0, 0}, {1, 0}, {3, 1}, {6, 1}, {2, 2}, {5, 3}, {0, 4}, {4, 4}};
    xcb_poly_point(c_, XCB_COORD_MODE_ORIGIN, p, gc, 8, bits);
    xcb_free_gc(c_, gc);
    return p;
  }

  // A 5x3 tile of fifteen different colours.
  xcb_pixmap_t Tile() {
    const xcb_pixmap_t p = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, p, client_->root(), 5, 3);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, p, 0, nullptr);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) {
        const uint32_t colour[] = {0x102030u * static_cast<uint32_t>(y * 5 + x + 1) & 0xffffffu};
        xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, colour);
        const xcb_point_t at{static_cast<int16_t>(x), static_cast<int16_t>(y)};
        xcb_poly_point(c_, XCB_COORD_MODE_ORIGIN, p, gc, 1, &at);
      }
    xcb_free_gc(c_, gc);
    return p;
  }

  // A fresh drawable cleared to 0: a mapped window at (kWindowX, kWindowY)
  // or a pixmap.
  xcb_drawable_t Fresh(bool window) {
    const xcb_drawable_t d = xcb_generate_id(c_);
    if (window) {
      const uint32_t back[] = {0};
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, d, client_->root(), kWindowX, kWindowY, kWidth, kHeight, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, back);
      xcb_map_window(c_, d);
    } else {
      xcb_create_pixmap(c_, depth_, d, client_->root(), kWidth, kHeight);
      const xcb_gcontext_t gc = xcb_generate_id(c_);
      const uint32_t zero[] = {0};
      xcb_create_gc(c_, gc, d, XCB_GC_FOREGROUND, zero);
      const xcb_rectangle_t all{0, 0, kWidth, kHeight};
      xcb_poly_fill_rectangle(c_, d, gc, 1, &all);
      xcb_free_gc(c_, gc);
    }
    return d;
  }

  // Draws with a GC of the line and fill styles (FillSolid: a plain
  // foreground) into a fresh drawable and reads it back.
  std::vector<uint32_t> Draw(bool window, uint32_t lineStyle, uint32_t fillStyle,
                             const std::function<void(xcb_drawable_t, xcb_gcontext_t)>& draw) {
    const xcb_drawable_t d = Fresh(window);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    const uint32_t values[] = {0xff8000u, 0x0000ffu, 0, lineStyle, fillStyle, tile_, stipple_};
    EXPECT_EQ(
        client_->ErrorOf(xcb_create_gc_checked(c_, gc, d,
                                               XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_LINE_WIDTH |
                                                   XCB_GC_LINE_STYLE | XCB_GC_FILL_STYLE | XCB_GC_TILE | XCB_GC_STIPPLE,
                                               values)),
        0);
    draw(d, gc);
    std::vector<uint32_t> pixels = WireCanvas::Pixels(*client_, d, kWidth, kHeight);
    xcb_free_gc(c_, gc);
    if (window)
      xcb_destroy_window(c_, d);
    else
      xcb_free_pixmap(c_, d);
    return pixels;
  }

  static std::string Picture(const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& fill) {
    std::vector<uint8_t> classes;
    for (size_t i = 0; i < pixels.size(); i++)
      classes.push_back(pixels[i] == 0 ? 0 : i < fill.size() && pixels[i] == fill[i] ? 1 : 2);
    return WireCanvas::Picture(classes, kWidth, ".#?");
  }

  xcb_pixmap_t stipple_ = 0, tile_ = 0;
};

TEST_F(ZeroLineFillWire, PatternedLinesLieWhereSolidOnesDo) {
  // Lines in every octant, some running out of the drawable.
  const std::vector<xcb_segment_t> segments = {{3, 4, 40, 9},    {44, 2, 6, 30},   {10, 36, 12, 3},
                                               {-5, 20, 60, 25}, {30, 38, 31, -4}, {46, 35, 20, 10}};
  const std::vector<xcb_point_t> polyline = {{2, 2}, {45, 6}, {24, 37}, {-3, 30}, {8, 14}, {50, 19}};
  const std::vector<xcb_rectangle_t> rectangles = {{4, 5, 30, 20}, {20, 12, 40, 40}, {-2, -2, 9, 9}};
  struct Shape {
    const char* name;
    std::function<void(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t)> draw;
  } const shapes[] = {
      {"PolySegment",
       [&](xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t gc) {
         xcb_poly_segment(c, d, gc, static_cast<uint32_t>(segments.size()), segments.data());
       }},
      {"PolyLine",
       [&](xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t gc) {
         xcb_poly_line(c, XCB_COORD_MODE_ORIGIN, d, gc, static_cast<uint32_t>(polyline.size()), polyline.data());
       }},
      {"PolyRectangle",
       [&](xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t gc) {
         xcb_poly_rectangle(c, d, gc, static_cast<uint32_t>(rectangles.size()), rectangles.data());
       }},
  };
  struct Fill {
    const char* name;
    uint32_t style;
  } const fills[] = {{"FillStippled", XCB_FILL_STYLE_STIPPLED},
                     {"FillOpaqueStippled", XCB_FILL_STYLE_OPAQUE_STIPPLED},
                     {"FillTiled", XCB_FILL_STYLE_TILED}};
  for (bool window : {true, false})
    for (uint32_t lineStyle : {XCB_LINE_STYLE_SOLID, XCB_LINE_STYLE_ON_OFF_DASH})
      for (const Shape& shape : shapes)
        for (const Fill& fill : fills) {
          SCOPED_TRACE(testing::Message()
                       << (window ? "window " : "pixmap ") << (lineStyle == XCB_LINE_STYLE_SOLID ? "solid " : "dashed ")
                       << shape.name << " " << fill.name);
          auto draw = [&](xcb_drawable_t d, xcb_gcontext_t gc) { shape.draw(c_, d, gc); };
          // The pixels the line lights (a dashed line's on dashes), in the
          // foreground, and the fill's colour at each pixel.
          const std::vector<uint32_t> lit = Draw(window, lineStyle, XCB_FILL_STYLE_SOLID, draw);
          const std::vector<uint32_t> area =
              Draw(window, lineStyle, fill.style, [&](xcb_drawable_t d, xcb_gcontext_t gc) {
                const xcb_rectangle_t all{0, 0, kWidth, kHeight};
                xcb_poly_fill_rectangle(c_, d, gc, 1, &all);
              });
          const std::vector<uint32_t> lines = Draw(window, lineStyle, fill.style, draw);
          ASSERT_EQ(lit.size(), static_cast<size_t>(kWidth * kHeight));
          ASSERT_EQ(area.size(), lit.size());
          std::vector<uint32_t> want(lit.size(), 0);
          for (size_t i = 0; i < lit.size(); i++)
            if (lit[i]) want[i] = area[i];
          // '#': the fill's colour at the pixel, '?': any other colour.
          EXPECT_EQ(Picture(lines, area), Picture(want, area));
        }
}

}  // namespace
}  // namespace hwtest
