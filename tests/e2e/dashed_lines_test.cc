// Wide dashed lines from a stock-library client against the real server,
// read back with GetImage: axis-aligned OnOffDash and DoubleDash lines are
// their closed form (each pixel the colour of the dash its near edge lies
// in, counted from the start point plus the dash offset, odd dash lists
// repeated), each segment of PolySegment starts the pattern afresh, and
// with xor a dashed polyline paints no pixel twice.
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
constexpr uint32_t kFg = 0x00ffffff, kBg = 0x000000ff;

class DashedLinesWire : public SharedXcbSuite {
 protected:
  void SetUp() override {
    SharedXcbSuite::SetUp();
    if (HasFatalFailure()) return;
    canvas_ = std::make_unique<WireCanvas>(*client_, kWidth, kHeight);
  }

  void Fresh(uint32_t function, uint32_t lineWidth, uint32_t style, uint32_t cap, const std::vector<uint8_t> &dashes,
             uint16_t offset) {
    const uint32_t values[] = {function, kFg, kBg, lineWidth, style, cap};
    ASSERT_TRUE(canvas_->Fresh(XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_LINE_WIDTH |
                                   XCB_GC_LINE_STYLE | XCB_GC_CAP_STYLE,
                               values));
    pixmap_ = canvas_->pixmap;
    gc_ = canvas_->gc;
    ASSERT_EQ(
        client_->ErrorOf(xcb_set_dashes_checked(c_, gc_, offset, static_cast<uint16_t>(dashes.size()), dashes.data())),
        0);
  }

  // Each pixel: 0 background, 1 foreground, 2 background colour, 3 other.
  std::vector<uint8_t> Read() {
    std::vector<uint8_t> out;
    for (uint32_t v : canvas_->Read()) out.push_back(v == 0 ? 0 : v == kFg ? 1 : v == kBg ? 2 : 3);
    return out;
  }

  static std::string Picture(const std::vector<uint8_t> &px) { return WireCanvas::Picture(px, kWidth, ".#o?"); }

  std::unique_ptr<WireCanvas> canvas_;
  xcb_pixmap_t pixmap_ = 0;
  xcb_gcontext_t gc_ = 0;
};

// Whether distance d along the line (offset included) is in an on dash;
// an odd list repeats, so its dashes alternate on and off.
bool On(const std::vector<uint8_t> &dashes, int d) {
  std::vector<uint8_t> list = dashes;
  if (list.size() % 2) list.insert(list.end(), dashes.begin(), dashes.end());
  int total = 0;
  for (uint8_t v : list) total += v;
  d %= total;
  for (size_t i = 0;; ++i) {
    if (d < list[i]) return i % 2 == 0;
    d -= list[i];
  }
}

// A horizontal line from (8, 12) rightwards and a vertical one from (50,
// 40) upwards, 40 and 30 long, butt caps: rows (columns) from lw >> 1
// before the centre line, lw of them.
TEST_F(DashedLinesWire, AxisAlignedDashesAreTheirClosedForm) {
  struct Case {
    std::vector<uint8_t> dashes;
    uint16_t offset;
  } cases[] = {{{4, 4}, 0}, {{5, 2}, 3}, {{3}, 1}, {{1, 2, 3}, 100}};
  for (const Case &dc : cases)
    for (uint32_t style : {XCB_LINE_STYLE_ON_OFF_DASH, XCB_LINE_STYLE_DOUBLE_DASH})
      for (uint32_t lw : {3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "style " << style << " width " << lw << " offset " << dc.offset);
        Fresh(XCB_GX_COPY, lw, style, XCB_CAP_STYLE_BUTT, dc.dashes, dc.offset);
        xcb_point_t a[] = {{8, 12}, {48, 12}}, b[] = {{50, 40}, {50, 10}};
        xcb_poly_line(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc_, 2, a);
        xcb_poly_line(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc_, 2, b);
        std::vector<uint8_t> want(static_cast<size_t>(kWidth) * kHeight, 0);
        const uint8_t off = style == XCB_LINE_STYLE_DOUBLE_DASH ? 2 : 0;
        const int h = static_cast<int>(lw >> 1);
        for (int t = 0; t < 40; t++)
          for (int w = 0; w < static_cast<int>(lw); w++)
            want[static_cast<size_t>(12 - h + w) * kWidth + 8 + t] = On(dc.dashes, t + dc.offset) ? 1 : off;
        for (int t = 0; t < 30; t++)  // upwards: the pixel whose near edge is t above the start
          for (int w = 0; w < static_cast<int>(lw); w++)
            want[static_cast<size_t>(40 - 1 - t) * kWidth + 50 - h + w] = On(dc.dashes, t + dc.offset) ? 1 : off;
        const std::vector<uint8_t> got = Read();
        ASSERT_EQ(Picture(got), Picture(want));
      }
}

// PolySegment draws each segment as its own line: the pattern starts at the
// offset in each one, so parallel segments of equal length look the same.
TEST_F(DashedLinesWire, EachSegmentStartsThePatternAfresh) {
  Fresh(XCB_GX_COPY, 3, XCB_LINE_STYLE_DOUBLE_DASH, XCB_CAP_STYLE_BUTT, {5, 3, 2}, 4);
  xcb_segment_t s[] = {{4, 8, 60, 8}, {4, 20, 60, 20}, {4, 32, 60, 32}};
  xcb_poly_segment(c_, pixmap_, gc_, 3, s);
  const std::vector<uint8_t> got = Read();
  for (int x = 0; x < kWidth; x++) {
    const uint8_t top = got[static_cast<size_t>(8) * kWidth + x];
    EXPECT_EQ(got[static_cast<size_t>(20) * kWidth + x], top) << x;
    EXPECT_EQ(got[static_cast<size_t>(32) * kWidth + x], top) << x;
    if (x >= 4 && x < 60) {
      EXPECT_NE(top, 0) << x;
    }
  }
}

// Xor: every pixel of a dashed polyline with round joins and caps (whose
// pieces overlap) is inverted once, so xor lights exactly the pixels copy
// paints (a pixel painted twice would go dark again).
TEST_F(DashedLinesWire, XorPaintsEachPixelOnce) {
  const std::vector<xcb_point_t> lines[] = {{{6, 6}, {56, 10}, {20, 40}, {58, 42}},
                                            {{6, 20}, {58, 30}}};  // one segment: no joins
  for (uint32_t cap : {XCB_CAP_STYLE_ROUND, XCB_CAP_STYLE_PROJECTING})
    for (const std::vector<xcb_point_t> &p : lines) {
      std::vector<uint8_t> pictures[2];
      for (int i = 0; i < 2; i++) {
        Fresh(i ? XCB_GX_XOR : XCB_GX_COPY, 7, XCB_LINE_STYLE_ON_OFF_DASH, cap, {6, 2}, 0);
        uint32_t join[] = {XCB_JOIN_STYLE_ROUND};
        xcb_change_gc(c_, gc_, XCB_GC_JOIN_STYLE, join);
        xcb_poly_line(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc_, static_cast<uint32_t>(p.size()), p.data());
        pictures[i] = Read();
      }
      EXPECT_EQ(Picture(pictures[1]), Picture(pictures[0])) << "cap " << cap << " points " << p.size();
      int lit = 0;
      for (uint8_t v : pictures[0]) lit += v == 1;
      EXPECT_GT(lit, 200);
    }
}

}  // namespace
}  // namespace hwtest
