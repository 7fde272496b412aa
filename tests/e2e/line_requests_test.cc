// The line and polygon requests through the stock client library against
// the real server: a sweep of coordinates at the ends of the 16-bit plane,
// windows placed far off the screen, every shape, mode and line width the
// outline code treats apart, with no error and the server still answering
// (the sanitizers watch the drawing code meanwhile).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {
namespace {

class LineRequestsWire : public SharedServerSuite {};

TEST_F(LineRequestsWire, ExtremeCoordinatesDrawWithoutErrors) {
  xcb_connection_t* c = xcb_connect(server_->displayName().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  // Drawables: a mapped window near the plane's left end, one on screen,
  // and a pixmap.
  std::vector<xcb_drawable_t> drawables;
  for (int16_t x : {int16_t{-32000}, int16_t{10}}) {
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, x, 20, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, w);
    drawables.push_back(w);
  }
  xcb_pixmap_t p = xcb_generate_id(c);
  xcb_create_pixmap(c, s->root_depth, p, s->root, 64, 64);
  drawables.push_back(p);

  const int16_t ends[] = {-32768, -32767, -30000, -1, 0, 1, 50, 30000, 32766, 32767};
  std::mt19937 rng(17);
  auto coord = [&] { return rng() % 3 ? ends[rng() % 10] : static_cast<int16_t>(rng()); };
  std::vector<xcb_void_cookie_t> cookies;
  for (xcb_drawable_t d : drawables) {
    for (uint32_t width : {0u, 1u, 5u, 65535u}) {
      for (uint32_t rule : {XCB_FILL_RULE_EVEN_ODD, XCB_FILL_RULE_WINDING}) {
        xcb_gcontext_t gc = xcb_generate_id(c);
        uint32_t values[] = {XCB_GX_XOR, 0x00ffffff, width, rule};
        xcb_create_gc(c, gc, d, XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH | XCB_GC_FILL_RULE, values);
        for (int round = 0; round < 8; ++round) {
          std::vector<xcb_point_t> pts(3 + rng() % 12);
          for (auto& q : pts) q = {coord(), coord()};
          for (uint8_t shape : {XCB_POLY_SHAPE_COMPLEX, XCB_POLY_SHAPE_NONCONVEX, XCB_POLY_SHAPE_CONVEX})
            for (uint8_t mode : {XCB_COORD_MODE_ORIGIN, XCB_COORD_MODE_PREVIOUS})
              cookies.push_back(xcb_fill_poly_checked(c, d, gc, shape, mode, pts.size(), pts.data()));
          cookies.push_back(xcb_poly_point_checked(c, XCB_COORD_MODE_PREVIOUS, d, gc, pts.size(), pts.data()));
          cookies.push_back(xcb_poly_line_checked(c, XCB_COORD_MODE_ORIGIN, d, gc, pts.size(), pts.data()));
          std::vector<xcb_segment_t> segs(4);
          for (auto& g : segs) g = {coord(), coord(), coord(), coord()};
          cookies.push_back(xcb_poly_segment_checked(c, d, gc, segs.size(), segs.data()));
          std::vector<xcb_rectangle_t> rects(4);
          for (auto& r : rects)
            r = {coord(), coord(), static_cast<uint16_t>(rng() % 2 ? 65535 : rng() % 40),
                 static_cast<uint16_t>(rng() % 2 ? 65535 : rng() % 40)};
          rects[0].width = rects[0].height = 0;
          cookies.push_back(xcb_poly_rectangle_checked(c, d, gc, rects.size(), rects.data()));
        }
        xcb_free_gc(c, gc);
      }
    }
  }
  for (auto cookie : cookies) {
    xcb_generic_error_t* e = xcb_request_check(c, cookie);
    EXPECT_EQ(e, nullptr) << "error " << (e ? int{e->error_code} : 0);
    free(e);
  }
  xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  EXPECT_NE(r, nullptr) << "the server stopped answering";
  free(r);
  xcb_disconnect(c);
}

}  // namespace
}  // namespace hwtest
