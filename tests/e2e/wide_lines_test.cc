// Wide lines from a stock-library client against the real server, read back
// with GetImage: the closed form of axis-aligned wide lines for each cap
// style (as polylines and as segments), outlined rectangles equal to the
// closed mitered polylines around them, xor painting each pixel once for
// every join and cap, and relative coordinates drawing what absolute ones
// draw.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/wire_canvas.h"
#include "support/xcb_client.h"
#include "support/xcb_suite.h"

namespace hwtest {
namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kInk = 0x00ffffff;

class WideLinesWire : public SharedXcbSuite {
 protected:
  void SetUp() override {
    SharedXcbSuite::SetUp();
    if (HasFatalFailure()) return;
    canvas_ = std::make_unique<WireCanvas>(*client_, kWidth, kHeight);
  }

  // A cleared pixmap and a GC on it with the given line attributes.
  void Fresh(uint32_t function, uint32_t lineWidth, uint32_t cap, uint32_t join) {
    const uint32_t values[] = {function, kInk, lineWidth, XCB_LINE_STYLE_SOLID, cap, join};
    ASSERT_TRUE(canvas_->Fresh(XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE |
                                   XCB_GC_CAP_STYLE | XCB_GC_JOIN_STYLE,
                               values));
    pixmap_ = canvas_->pixmap;
    gc_ = canvas_->gc;
  }

  // Which pixels hold the ink (0 for the background, 1 for ink, 2 for
  // anything else), row by row; the pixmap and GC are freed.
  std::vector<uint8_t> Read() {
    std::vector<uint8_t> out;
    for (uint32_t v : canvas_->Read()) out.push_back(v == 0 ? 0 : v == kInk ? 1 : 2);
    return out;
  }

  static std::string Picture(const std::vector<uint8_t>& px) { return WireCanvas::Picture(px, kWidth, ".#?"); }

  std::unique_ptr<WireCanvas> canvas_;
  xcb_pixmap_t pixmap_ = 0;
  xcb_gcontext_t gc_ = 0;
};

// (10, 10) to (30, 10) and (40, 5) to (40, 30), width 4 and 5: butt and
// not-last caps stop at the last point (exclusive), projecting caps go on
// lw >> 1 before and (lw + 1) >> 1 after; across, lw pixels from lw >> 1
// before the centre line.
TEST_F(WideLinesWire, AxisAlignedLinesAreRectangles) {
  for (uint32_t lw : {4u, 5u}) {
    for (uint32_t cap : {XCB_CAP_STYLE_NOT_LAST, XCB_CAP_STYLE_BUTT, XCB_CAP_STYLE_PROJECTING}) {
      for (bool segments : {false, true}) {
        SCOPED_TRACE(testing::Message() << "width " << lw << " cap " << cap << (segments ? " segments" : " lines"));
        Fresh(XCB_GX_COPY, lw, cap, XCB_JOIN_STYLE_MITER);
        if (segments) {
          xcb_segment_t s[] = {{10, 10, 30, 10}, {40, 30, 40, 5}};
          xcb_poly_segment(c_, pixmap_, gc_, 2, s);
        } else {
          xcb_point_t a[] = {{10, 10}, {30, 10}}, b[] = {{40, 30}, {40, 5}};
          xcb_poly_line(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc_, 2, a);
          xcb_poly_line(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc_, 2, b);
        }
        const std::vector<uint8_t> px = Read();
        ASSERT_EQ(px.size(), static_cast<size_t>(kWidth * kHeight));
        const int before = cap == XCB_CAP_STYLE_PROJECTING ? static_cast<int>(lw >> 1) : 0;
        const int after = cap == XCB_CAP_STYLE_PROJECTING ? static_cast<int>((lw + 1) >> 1) : 0;
        const int half = static_cast<int>(lw >> 1), w = static_cast<int>(lw);
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x) {
            const bool horizontal = x >= 10 - before && x < 30 + after && y >= 10 - half && y < 10 - half + w;
            const bool vertical = y >= 5 - before && y < 30 + after && x >= 40 - half && x < 40 - half + w;
            ASSERT_EQ(px[static_cast<size_t>(y * kWidth + x)], horizontal || vertical ? 1 : 0)
                << x << "," << y << "\n"
                << Picture(px);
          }
      }
    }
  }
}

// Under xor a polyline that crosses itself and turns sharply shows each of
// its pixels once (ink, never ink twice: background), so it reads back as
// the same polyline drawn with copy, for every join and cap.
TEST_F(WideLinesWire, XorPaintsEachPixelOnce) {
  const xcb_point_t pts[] = {{8, 8}, {56, 40}, {8, 40}, {56, 8}, {30, 44}, {12, 10}};
  for (uint32_t join : {XCB_JOIN_STYLE_MITER, XCB_JOIN_STYLE_ROUND, XCB_JOIN_STYLE_BEVEL}) {
    for (uint32_t cap : {XCB_CAP_STYLE_BUTT, XCB_CAP_STYLE_ROUND, XCB_CAP_STYLE_PROJECTING}) {
      SCOPED_TRACE(testing::Message() << "join " << join << " cap " << cap);
      Fresh(XCB_GX_COPY, 7, cap, join);
      xcb_poly_line(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc_, 6, pts);
      const std::vector<uint8_t> copy = Read();
      Fresh(XCB_GX_XOR, 7, cap, join);
      xcb_poly_line(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc_, 6, pts);
      const std::vector<uint8_t> xored = Read();
      ASSERT_EQ(xored, copy) << "xor:\n" << Picture(xored) << "copy:\n" << Picture(copy);
    }
  }
}

// PolyRectangle with a solid mitered wide line equals the closed polyline
// around each rectangle, thin and empty rectangles included; relative
// coordinates draw what absolute ones draw.
TEST_F(WideLinesWire, RectanglesAndRelativePolylines) {
  const xcb_rectangle_t rects[] = {{6, 6, 20, 12}, {34, 6, 2, 20}, {6, 30, 0, 10}, {30, 34, 14, 0}, {52, 40, 0, 0}};
  for (uint32_t lw : {1u, 3u, 6u}) {
    for (uint32_t function : {XCB_GX_COPY, XCB_GX_XOR}) {
      SCOPED_TRACE(testing::Message() << "width " << lw << " function " << function);
      Fresh(function, lw, XCB_CAP_STYLE_BUTT, XCB_JOIN_STYLE_MITER);
      xcb_poly_rectangle(c_, pixmap_, gc_, 5, rects);
      const std::vector<uint8_t> rectangles = Read();
      Fresh(function, lw, XCB_CAP_STYLE_BUTT, XCB_JOIN_STYLE_MITER);
      for (const xcb_rectangle_t& r : rects) {
        const int16_t right = static_cast<int16_t>(r.x + r.width), bottom = static_cast<int16_t>(r.y + r.height);
        xcb_point_t p[] = {{r.x, r.y}, {right, r.y}, {right, bottom}, {r.x, bottom}, {r.x, r.y}};
        xcb_poly_line(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc_, 5, p);
      }
      const std::vector<uint8_t> lines = Read();
      ASSERT_EQ(rectangles, lines) << "rectangles:\n" << Picture(rectangles) << "lines:\n" << Picture(lines);
      Fresh(function, lw, XCB_CAP_STYLE_BUTT, XCB_JOIN_STYLE_MITER);
      for (const xcb_rectangle_t& r : rects) {
        xcb_point_t p[] = {{r.x, r.y},
                           {static_cast<int16_t>(r.width), 0},
                           {0, static_cast<int16_t>(r.height)},
                           {static_cast<int16_t>(-r.width), 0},
                           {0, static_cast<int16_t>(-r.height)}};
        xcb_poly_line(c_, XCB_COORD_MODE_PREVIOUS, pixmap_, gc_, 5, p);
      }
      const std::vector<uint8_t> relative = Read();
      ASSERT_EQ(relative, lines) << "relative:\n" << Picture(relative) << "absolute:\n" << Picture(lines);
    }
  }
}

}  // namespace
}  // namespace hwtest
