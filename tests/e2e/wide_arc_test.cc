// Wide and dashed arcs end to end through libxcb: a wide circle is the
// difference of two discs, with a plain store and with xor, and a joined
// chain of wide dashed arcs with caps and joins paints each pixel once
// under xor (xor on black equals a plain store).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr int kSize = 80;
constexpr uint32_t kForeground = 0x3366cc;

class WideArcs : public SharedServerSuite {
 protected:
  // Draws the arcs into a fresh black pixmap with the GC values given
  // (function and the line components) and returns its pixels.
  std::vector<uint32_t> Draw(uint32_t mask, std::vector<uint32_t> values, const std::vector<xcb_arc_t>& arcs,
                             const std::vector<uint8_t>& dashes = {}) {
    xcb_connection_t* c = xcb_connect(server_->displayName().c_str(), nullptr);
    EXPECT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_pixmap_t p = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, p, s->root, kSize, kSize);
    xcb_gcontext_t clear = xcb_generate_id(c);
    uint32_t black = 0;
    xcb_create_gc(c, clear, p, XCB_GC_FOREGROUND, &black);
    xcb_rectangle_t all{0, 0, kSize, kSize};
    xcb_poly_fill_rectangle(c, p, clear, 1, &all);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, p, mask, values.data());
    if (!dashes.empty()) xcb_set_dashes(c, gc, 0, dashes.size(), dashes.data());
    xcb_void_cookie_t cookie = xcb_poly_arc_checked(c, p, gc, arcs.size(), arcs.data());
    xcb_generic_error_t* e = xcb_request_check(c, cookie);
    EXPECT_EQ(e, nullptr) << "error " << (e ? int{e->error_code} : 0);
    free(e);
    xcb_get_image_reply_t* r =
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, p, 0, 0, kSize, kSize, ~0u), nullptr);
    std::vector<uint32_t> out;
    if (r) {
      const uint8_t* d = xcb_get_image_data(r);
      for (int i = 0; i + 4 <= xcb_get_image_data_length(r) && out.size() < kSize * kSize; i += 4)
        out.push_back((d[i] | d[i + 1] << 8 | d[i + 2] << 16) & 0xffffff);
    }
    free(r);
    xcb_disconnect(c);
    return out;
  }
};

TEST_F(WideArcs, WideCircleIsTheDifferenceOfTwoDiscs) {
  // Diameter 41, line width 10, at (15, 12): pixels whose point lies within
  // 25.5 of the centre and not within 15.5 (no point lies on either circle).
  const int x = 15, y = 12, d = 41, lw = 10;
  const std::vector<xcb_arc_t> ring = {{x, y, d, d, 0, 360 * 64}};
  for (uint32_t function : {uint32_t{XCB_GX_COPY}, uint32_t{XCB_GX_XOR}}) {
    std::vector<uint32_t> px = Draw(XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH,
                                    {function, kForeground, lw}, ring);
    ASSERT_EQ(px.size(), size_t{kSize * kSize});
    int wrong = 0;
    for (int j = 0; j < kSize; j++)
      for (int i = 0; i < kSize; i++) {
        const int64_t dx = 2 * i - (2 * x + d), dy = 2 * j - (2 * y + d);
        const int64_t d4 = dx * dx + dy * dy;
        const bool in = d4 < int64_t{(d + lw) * (d + lw)} && d4 > int64_t{(d - lw) * (d - lw)};
        wrong += (px[static_cast<size_t>(j) * kSize + i] == kForeground) != in;
        wrong += px[static_cast<size_t>(j) * kSize + i] != 0 && px[static_cast<size_t>(j) * kSize + i] != kForeground;
      }
    EXPECT_EQ(wrong, 0) << "function " << function;
  }
}

TEST_F(WideArcs, DashedChainPaintsEachPixelOnceUnderXor) {
  // Three joined arcs, (10, 30) to (30, 50) to (50, 70) to (70, 50); wide,
  // solid and on-off dashed, round caps and mitered joins.
  const std::vector<xcb_arc_t> chain = {
      {10, 10, 40, 40, 180 * 64, 90 * 64}, {10, 50, 40, 40, 90 * 64, -90 * 64}, {50, 50, 40, 40, 180 * 64, -90 * 64}};
  const uint32_t mask = XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE |
                        XCB_GC_CAP_STYLE | XCB_GC_JOIN_STYLE;
  for (uint32_t style : {uint32_t{XCB_LINE_STYLE_SOLID}, uint32_t{XCB_LINE_STYLE_ON_OFF_DASH}}) {
    std::vector<uint32_t> copy =
        Draw(mask, {XCB_GX_COPY, kForeground, 7, style, XCB_CAP_STYLE_ROUND, XCB_JOIN_STYLE_MITER}, chain, {11, 4});
    std::vector<uint32_t> xored =
        Draw(mask, {XCB_GX_XOR, kForeground, 7, style, XCB_CAP_STYLE_ROUND, XCB_JOIN_STYLE_MITER}, chain, {11, 4});
    ASSERT_EQ(copy.size(), size_t{kSize * kSize});
    int painted = 0;
    for (uint32_t v : copy) painted += v != 0;
    EXPECT_GT(painted, 300);
    EXPECT_EQ(copy, xored) << "style " << style;
  }
}

}  // namespace
}  // namespace hwtest
