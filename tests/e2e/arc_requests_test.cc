// PolyArc and PolyFillArc end to end: the stock client library and the raw
// client in both byte orders draw the same arcs into a pixmap and read it
// back; the filled circles match the pixel-centre rule, the three
// connections give identical images, and malformed requests get the
// protocol's errors.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr int kSize = 64;

// Filled: a circle, an ellipse, a pie slice and a chord (the GC's arc
// mode is changed between the last two). Outlined: a circle and a
// partial ellipse.
const std::vector<xcb_arc_t> kFilled = {{2, 2, 20, 20, 0, 360 * 64}, {30, 3, 31, 15, 0, 360 * 64}};
const xcb_arc_t kPie{4, 30, 25, 25, 30 * 64, 250 * 64};
const xcb_arc_t kChord{34, 30, 27, 21, -40 * 64, 200 * 64};
const std::vector<xcb_arc_t> kOutlined = {{1, 1, 60, 60, 0, 360 * 64}, {10, 40, 45, 20, 100 * 64, -300 * 64}};

// Painted pixels of a 32-bit ZPixmap image, row by row.
std::vector<bool> Painted(const uint8_t* data, size_t size) {
  std::vector<bool> out;
  for (size_t i = 0; i + 4 <= size && out.size() < kSize * kSize; i += 4)
    out.push_back(data[i] | data[i + 1] | data[i + 2] | data[i + 3]);
  return out;
}

bool InEllipse(int64_t x, int64_t y, int64_t w, int64_t h, int64_t i, int64_t j) {
  const int64_t X = 2 * i - (2 * x + w), Y = 2 * j - (2 * y + h);
  const int64_t v = X * X * h * h + Y * Y * w * w, r = w * w * h * h;
  if (v != r) return v < r;
  return X != 0 ? X < 0 : Y < 0;
}

class ArcRequests : public SharedServerSuite {
 protected:
  // The arcs drawn through libxcb.
  std::vector<bool> DrawWithXcb(bool fillOnly) {
    xcb_connection_t* c = xcb_connect(server_->displayName().c_str(), nullptr);
    EXPECT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    EXPECT_EQ(s->root_depth, 24);
    xcb_pixmap_t p = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, p, s->root, kSize, kSize);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t values[] = {0xffffff, XCB_ARC_MODE_PIE_SLICE};
    xcb_create_gc(c, gc, p, XCB_GC_FOREGROUND | XCB_GC_ARC_MODE, values);
    std::vector<xcb_void_cookie_t> cookies;
    cookies.push_back(xcb_poly_fill_arc_checked(c, p, gc, kFilled.size(), kFilled.data()));
    cookies.push_back(xcb_poly_fill_arc_checked(c, p, gc, 1, &kPie));
    uint32_t chord = XCB_ARC_MODE_CHORD;
    xcb_change_gc(c, gc, XCB_GC_ARC_MODE, &chord);
    cookies.push_back(xcb_poly_fill_arc_checked(c, p, gc, 1, &kChord));
    if (!fillOnly) cookies.push_back(xcb_poly_arc_checked(c, p, gc, kOutlined.size(), kOutlined.data()));
    for (auto cookie : cookies) {
      xcb_generic_error_t* e = xcb_request_check(c, cookie);
      EXPECT_EQ(e, nullptr) << "error " << (e ? int{e->error_code} : 0);
      free(e);
    }
    xcb_get_image_reply_t* r =
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, p, 0, 0, kSize, kSize, ~0u), nullptr);
    std::vector<bool> out;
    if (r) out = Painted(xcb_get_image_data(r), static_cast<size_t>(xcb_get_image_data_length(r)));
    free(r);
    xcb_disconnect(c);
    return out;
  }

  // The same through the raw client in the given byte order.
  std::vector<bool> DrawRaw(ByteOrder order, bool fillOnly) {
    RawClient c(order);
    SetupInfo setup;
    EXPECT_TRUE(c.connectDisplay(server_->display()) && c.handshake(&setup) && !setup.roots.empty());
    if (setup.roots.empty()) return {};
    const uint32_t p = setup.ridBase | 1, gc = setup.ridBase | 2;
    c.send(c.request(XCB_CREATE_PIXMAP, 24).put32(p).put32(setup.roots[0].root).put16(kSize).put16(kSize));
    c.send(c.request(XCB_CREATE_GC).put32(gc).put32(p).put32(XCB_GC_FOREGROUND | XCB_GC_ARC_MODE).put32(0xffffff).put32(
        XCB_ARC_MODE_PIE_SLICE));
    auto arcs = [&](uint8_t opcode, const std::vector<xcb_arc_t>& list) {
      Request r = c.request(opcode);
      r.put32(p).put32(gc);
      for (const xcb_arc_t& a : list)
        r.put16(static_cast<uint16_t>(a.x))
            .put16(static_cast<uint16_t>(a.y))
            .put16(a.width)
            .put16(a.height)
            .put16(static_cast<uint16_t>(a.angle1))
            .put16(static_cast<uint16_t>(a.angle2));
      c.send(r);
    };
    arcs(XCB_POLY_FILL_ARC, kFilled);
    arcs(XCB_POLY_FILL_ARC, {kPie});
    c.send(c.request(XCB_CHANGE_GC).put32(gc).put32(XCB_GC_ARC_MODE).put32(XCB_ARC_MODE_CHORD));
    arcs(XCB_POLY_FILL_ARC, {kChord});
    if (!fillOnly) arcs(XCB_POLY_ARC, kOutlined);
    const int seq = c.send(c.request(XCB_GET_IMAGE, XCB_IMAGE_FORMAT_Z_PIXMAP)
                               .put32(p)
                               .put16(0)
                               .put16(0)
                               .put16(kSize)
                               .put16(kSize)
                               .put32(~0u));
    Packet reply = c.readReplyOrError(static_cast<uint16_t>(seq));
    EXPECT_TRUE(reply.isReply()) << "error " << int{reply.errorCode()};
    if (!reply.isReply() || reply.bytes.size() < 32) return {};
    return Painted(reply.bytes.data() + 32, reply.bytes.size() - 32);
  }
};

TEST_F(ArcRequests, FilledArcsFollowThePixelCentreRule) {
  const std::vector<bool> img = DrawWithXcb(true);
  ASSERT_EQ(img.size(), static_cast<size_t>(kSize * kSize));
  // The whole circle and ellipse exactly; the slices within their ellipses.
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const bool inCircle = InEllipse(2, 2, 20, 20, x, y), inEllipse = InEllipse(30, 3, 31, 15, x, y);
      const bool inPie = InEllipse(4, 30, 25, 25, x, y), inChord = InEllipse(34, 30, 27, 21, x, y);
      if (y < 25) {
        EXPECT_EQ(img[static_cast<size_t>(y) * kSize + x], inCircle || inEllipse) << x << "," << y;
      } else if (img[static_cast<size_t>(y) * kSize + x]) {
        EXPECT_TRUE(inPie || inChord) << x << "," << y;
      }
    }
  // The pie leaves out its 110-degree wedge on the right: the pixel right
  // of the centre, on the centre row, is clear; left of it is painted.
  EXPECT_FALSE(img[static_cast<size_t>(42) * kSize + 24]);
  EXPECT_TRUE(img[static_cast<size_t>(42) * kSize + 8]);
}

TEST_F(ArcRequests, BothByteOrdersDrawTheSamePixels) {
  const std::vector<bool> library = DrawWithXcb(false);
  ASSERT_EQ(library.size(), static_cast<size_t>(kSize * kSize));
  EXPECT_EQ(DrawRaw(ByteOrder::LSBFirst, false), library);
  EXPECT_EQ(DrawRaw(ByteOrder::MSBFirst, false), library);
}

TEST_F(ArcRequests, MalformedRequestsGetTheirErrors) {
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    SCOPED_TRACE(order == ByteOrder::LSBFirst ? "LSB first" : "MSB first");
    RawClient c(order);
    SetupInfo setup;
    ASSERT_TRUE(c.connectDisplay(server_->display()) && c.handshake(&setup) && !setup.roots.empty());
    const uint32_t root = setup.roots[0].root, gc = setup.ridBase | 1, bogus = setup.ridBase | 77;
    c.send(c.request(XCB_CREATE_GC).put32(gc).put32(root).put32(0));
    struct Case {
      const char* name;
      uint8_t opcode;
      uint32_t drawable, gc;
      int words;  // 32-bit words after the drawable and GC (an arc is three); -1: no GC either
      int error;  // 0: none
    } cases[] = {
        {"PolyArc with no arcs", XCB_POLY_ARC, root, gc, 0, 0},
        {"PolyFillArc with two arcs", XCB_POLY_FILL_ARC, root, gc, 6, 0},
        {"PolyArc with part of an arc", XCB_POLY_ARC, root, gc, 4, XCB_LENGTH},
        {"PolyFillArc with part of an arc", XCB_POLY_FILL_ARC, root, gc, 2, XCB_LENGTH},
        {"PolyArc shorter than its header", XCB_POLY_ARC, root, gc, -1, XCB_LENGTH},
        {"PolyFillArc for no drawable", XCB_POLY_FILL_ARC, bogus, gc, 3, XCB_DRAWABLE},
        {"PolyArc with no GC", XCB_POLY_ARC, root, bogus, 3, XCB_G_CONTEXT},
    };
    for (const Case& k : cases) {
      Request r = c.request(k.opcode);
      r.put32(k.drawable);
      if (k.words >= 0) r.put32(k.gc);
      for (int i = 0; i < k.words; i++) r.put32(0x00050005);  // 5 by 5 at (5, 5), angles 5 and 5
      const int got = c.errorOfSequence(static_cast<uint16_t>(c.send(r)));
      ASSERT_GE(got, 0) << k.name << ": the connection broke";
      EXPECT_EQ(got, k.error) << k.name;
    }
  }
}

}  // namespace
}  // namespace hwtest
