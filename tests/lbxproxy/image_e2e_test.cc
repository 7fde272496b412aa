// Images through the LBX proxy against the built server: xwd of a window
// holding a two-colour pattern writes the same file through the proxy as
// directly (its GetImage carried as LbxGetImage, fax-coded for the XY
// format), a client's bitmaps put through the proxy (fax-coded
// LbxPutImage) land the same pixels as put directly, and a raw client of
// either byte order reads back the same GetImage replies.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lbxproxy/proxy_child.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace {

using lbxproxytest::kWaitMs;

// A two-colour pattern of `w` x `h` as 1-bit rows padded to 32 bits: bars,
// a diagonal and a block, so that rows change against the ones above.
std::vector<uint8_t> Pattern(int w, int h) {
  const int row = (w + 31) / 32 * 4;
  std::vector<uint8_t> b(size_t(row * h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool set = (x / 5) % 2 == 0 || x == y || (x > w / 2 && y > h / 2 && y < h - 3);
      if (set) b[size_t(y * row + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  return b;
}

std::vector<uint8_t> Pixels(hwtest::XcbClient& x, xcb_drawable_t d, uint8_t format, int w, int h) {
  xcb_get_image_cookie_t c = xcb_get_image(x.c(), format, d, 0, 0, uint16_t(w), uint16_t(h), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(xcb_get_image_reply(x.c(), c, nullptr), &std::free);
  if (!r) return {};
  const uint8_t* data = xcb_get_image_data(r.get());
  std::vector<uint8_t> out(data, data + xcb_get_image_data_length(r.get()));
  out.push_back(r->depth);
  return out;
}

class LbxProxyImages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    lbxproxytest::ProxyOptions options;
    options.claimFrom = 760;
    proxy_ = std::make_unique<lbxproxytest::Proxy>(server_.displayName(), options);
    ASSERT_TRUE(proxy_->ready()) << "the proxy did not start: " << proxy_->why();
    proxied_ = proxy_->display();
  }
  void TearDown() override {
    if (proxy_ && proxy_->ready()) {
      EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy_->stop()));
    }
    EXPECT_EQ(server_.stop() & 0x7f, 0) << server_.serverOutput();
  }
  hwtest::CommandResult runProxied(const std::vector<std::string>& argv, int timeoutMs = 30000) const {
    return proxy_->run(argv, timeoutMs);
  }

  // Draws the pattern of two colours into a new mapped window of `x` (as
  // XYBitmap images, one with a left pad, and a plane of a depth-1 pixmap
  // filled by an XYPixmap image) and returns the window.
  static xcb_window_t PatternWindow(hwtest::XcbClient& x, int px, int py, int w, int h, int leftPad) {
    const xcb_screen_t* s = x.screen();
    const xcb_window_t win = x.Window(x.root(), px, py, w, h, 0, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                                      {s->white_pixel, 1});
    xcb_map_window(x.c(), win);
    const xcb_gcontext_t gc = xcb_generate_id(x.c());
    const uint32_t values[] = {s->black_pixel, s->white_pixel};
    xcb_create_gc(x.c(), gc, win, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, values);
    x.Sync();
    // Whole: a bitmap of the window's size; then a part of odd width with
    // its rows starting after a left pad.
    const std::vector<uint8_t> whole = Pattern(w, h);
    EXPECT_EQ(x.ErrorOf(xcb_put_image_checked(x.c(), XCB_IMAGE_FORMAT_XY_BITMAP, win, gc, uint16_t(w), uint16_t(h),
                                              0, 0, 0, 1, uint32_t(whole.size()), whole.data())),
              0);
    const int pw = 37, ph = 21;
    const std::vector<uint8_t> part = Pattern(pw + leftPad, ph);
    EXPECT_EQ(x.ErrorOf(xcb_put_image_checked(x.c(), XCB_IMAGE_FORMAT_XY_BITMAP, win, gc, uint16_t(pw),
                                              uint16_t(ph), 7, 5, uint8_t(leftPad), 1, uint32_t(part.size()),
                                              part.data())),
              0);
    // A depth-1 pixmap filled by an XYPixmap image, copied in as a plane.
    const xcb_pixmap_t pm = xcb_generate_id(x.c());
    xcb_create_pixmap(x.c(), 1, pm, win, 40, 30);
    const xcb_gcontext_t gc1 = xcb_generate_id(x.c());
    const uint32_t one[] = {1, 0};
    xcb_create_gc(x.c(), gc1, pm, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, one);
    const std::vector<uint8_t> plane = Pattern(40, 30);
    EXPECT_EQ(x.ErrorOf(xcb_put_image_checked(x.c(), XCB_IMAGE_FORMAT_XY_PIXMAP, pm, gc1, 40, 30, 0, 0, 0, 1,
                                              uint32_t(plane.size()), plane.data())),
              0);
    // Drawing between the images names the same drawables and GCs by
    // their places in the server's caches, which the images moved.
    const xcb_rectangle_t block = {2, short(h - 6), 6, 4};
    xcb_poly_fill_rectangle(x.c(), win, gc, 1, &block);
    // And part of it again as a depth-1 ZPixmap image.
    const std::vector<uint8_t> zPart = Pattern(24, 12);
    EXPECT_EQ(x.ErrorOf(xcb_put_image_checked(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc1, 24, 12, 3, 9, 0, 1,
                                              uint32_t(zPart.size()), zPart.data())),
              0);
    xcb_copy_plane(x.c(), pm, win, gc, 0, 0, w - 45, h - 35, 40, 30, 1);
    x.Sync();
    return win;
  }

  hwtest::ServerHarness server_;
  std::string proxied_;
  std::unique_ptr<lbxproxytest::Proxy> proxy_;
};

TEST_F(LbxProxyImages, XwdOfATwoColourWindowIsTheSameThroughTheProxy) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  const xcb_window_t win = PatternWindow(x, 10, 10, 90, 60, 0);
  const std::string id = hwtest::Hex(win);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"xwd", "-silent", "-id", id},
                                              std::vector<std::string>{"xwd", "-silent", "-xy", "-id", id}}) {
    SCOPED_TRACE(args[2]);
    const hwtest::CommandResult direct = server_.run(args);
    ASSERT_EQ(direct.exitCode(), 0) << direct.describe() << direct.err;
    const hwtest::CommandResult viaProxy = runProxied(args);
    ASSERT_EQ(viaProxy.exitCode(), 0) << viaProxy.describe() << viaProxy.err << proxy_->log();
    ASSERT_GT(direct.out.size(), size_t{90 * 60 / 8});
    EXPECT_TRUE(viaProxy.out == direct.out) << "xwd files differ: " << viaProxy.out.size() << " bytes through the proxy, "
                                            << direct.out.size() << " directly";
  }
  const std::string log = proxy_->log();
  EXPECT_NE(log.find("GetImage as LbxGetImage"), std::string::npos) << log;
  // The XY image of every plane went fax-coded, the Z image plain.
  EXPECT_NE(log.find("LbxGetImage reply fax-coded"), std::string::npos) << log;
  EXPECT_NE(log.find("LbxGetImage reply plain"), std::string::npos) << log;
}

TEST_F(LbxProxyImages, BitmapsPutThroughTheProxyLandTheSamePixels) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  const int w = 93, h = 64;
  std::vector<uint8_t> directZ, directXY;
  {
    hwtest::XcbClient d(server_.display());
    ASSERT_TRUE(d.ok());
    const xcb_window_t win = PatternWindow(d, 20, 20, w, h, 5);
    directZ = Pixels(x, win, XCB_IMAGE_FORMAT_Z_PIXMAP, w, h);
    directXY = Pixels(x, win, XCB_IMAGE_FORMAT_XY_PIXMAP, w, h);
    ASSERT_FALSE(directZ.empty());
  }
  hwtest::XcbClient p(proxied_);
  ASSERT_TRUE(p.ok()) << proxy_->log();
  const xcb_window_t win = PatternWindow(p, 20, 20, w, h, 5);
  EXPECT_TRUE(Pixels(x, win, XCB_IMAGE_FORMAT_Z_PIXMAP, w, h) == directZ) << "pixels differ";
  // The proxied client reads its window back as the direct one does.
  EXPECT_TRUE(Pixels(p, win, XCB_IMAGE_FORMAT_XY_PIXMAP, w, h) == directXY);
  EXPECT_TRUE(Pixels(p, win, XCB_IMAGE_FORMAT_Z_PIXMAP, w, h) == directZ);
  const std::string log = proxy_->log();
  EXPECT_NE(log.find("PutImage as LbxPutImage"), std::string::npos) << log;
}

// x11perf streams XY images both ways through the proxy (thousands of
// PutImage and GetImage requests, each reply in its place).
TEST_F(LbxProxyImages, X11perfRunsItsXYImageTests) {
  const hwtest::CommandResult perf =
      runProxied({"x11perf", "-repeat", "1", "-time", "1", "-putimagexy10", "-getimagexy10"}, 120000);
  ASSERT_EQ(perf.exitCode(), 0) << perf.describe() << perf.err;
  for (const std::string name : {"PutImage XY 10x10 square", "GetImage XY 10x10 square"})
    EXPECT_NE(perf.out.find(name), std::string::npos) << name << " missing in:\n" << perf.out;
  const std::string log = proxy_->log();
  EXPECT_NE(log.find("PutImage as LbxPutImage"), std::string::npos) << log;
  EXPECT_NE(log.find("LbxGetImage reply fax-coded"), std::string::npos) << log;
}

// Errors of the requests carried in the LBX forms name the core requests.
TEST_F(LbxProxyImages, ErrorsNameTheCoreRequests) {
  hwtest::XcbClient p(proxied_);
  ASSERT_TRUE(p.ok()) << proxy_->log();
  const xcb_window_t missing = p.root() + 0x777;
  xcb_generic_error_t* e = nullptr;
  xcb_get_image_reply_t* r =
      xcb_get_image_reply(p.c(), xcb_get_image(p.c(), XCB_IMAGE_FORMAT_XY_PIXMAP, missing, 0, 0, 8, 8, ~0u), &e);
  std::free(r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->error_code, XCB_DRAWABLE);
  EXPECT_EQ(e->major_code, 73);
  EXPECT_EQ(e->minor_code, 0);
  std::free(e);

  // A bitmap for a GC that does not exist (it would be fax-coded).
  const std::vector<uint8_t> image = Pattern(64, 32);
  e = xcb_request_check(p.c(), xcb_put_image_checked(p.c(), XCB_IMAGE_FORMAT_XY_BITMAP, p.root(), 0x1234567, 64, 32,
                                                     0, 0, 0, 1, uint32_t(image.size()), image.data()));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->error_code, XCB_G_CONTEXT);
  EXPECT_EQ(e->major_code, 72);
  std::free(e);
  // The connection still answers in order afterwards.
  EXPECT_FALSE(Pixels(p, p.root(), XCB_IMAGE_FORMAT_XY_PIXMAP, 8, 8).empty());
  EXPECT_NE(proxy_->log().find("PutImage as LbxPutImage"), std::string::npos);
}

// A raw client of either byte order puts bitmaps (one with a left pad) and
// reads its window back in both formats: every reply it gets through the
// proxy is the one it gets directly, byte for byte.
class LbxProxyImageOrders : public LbxProxyImages, public ::testing::WithParamInterface<hwtest::ByteOrder> {
 protected:
  // The replies of the script, or a failure.
  static std::vector<std::vector<uint8_t>> Script(int display, hwtest::ByteOrder order, std::string* failure) {
    hwtest::RawClient c(order);
    hwtest::SetupInfo setup;
    if (!c.connectDisplay(display) || !c.handshake(&setup) || setup.roots.empty()) {
      *failure = "no connection: " + c.error();
      return {};
    }
    const hwtest::ScreenInfo& screen = setup.roots[0];
    const uint32_t win = setup.ridBase | 1, gc = setup.ridBase | 2;
    const int w = 71, h = 45;
    c.send(c.request(1 /* CreateWindow */, 0)
               .put32(win)
               .put32(screen.root)
               .put16(30)
               .put16(30)
               .put16(w)
               .put16(h)
               .put16(0)
               .put16(1)
               .put32(0)
               .put32(0x2 | 0x200)  // background pixel, override-redirect
               .put32(screen.whitePixel)
               .put32(1));
    c.send(c.request(8 /* MapWindow */).put32(win));
    c.send(c.request(55 /* CreateGC */).put32(gc).put32(win).put32(0x4 | 0x8).put32(screen.blackPixel).put32(
        screen.whitePixel));
    struct Put {
      int x, y, width, height, leftPad;
    };
    for (const Put& p : {Put{0, 0, w, h, 0}, Put{9, 6, 50, 30, 6}}) {
      const std::vector<uint8_t> image = Pattern(p.width + p.leftPad, p.height);
      c.send(c.request(72 /* PutImage */, 0 /* XYBitmap */)
                 .put32(win)
                 .put32(gc)
                 .put16(uint16_t(p.width))
                 .put16(uint16_t(p.height))
                 .put16(uint16_t(p.x))
                 .put16(uint16_t(p.y))
                 .put8(uint8_t(p.leftPad))
                 .put8(1)
                 .put16(0)
                 .putBytes(image.data(), image.size()));
    }
    std::vector<std::vector<uint8_t>> replies;
    for (const uint8_t format : {uint8_t{1}, uint8_t{2}}) {
      const int seq = c.send(
          c.request(73 /* GetImage */, format).put32(win).put16(0).put16(0).put16(w).put16(h).put32(0xFFFFFFFF));
      const hwtest::Packet r = c.readReplyOrError(uint16_t(seq), kWaitMs);
      if (!r.isReply()) {
        *failure = "GetImage in format " + std::to_string(format) + " drew no reply";
        return {};
      }
      replies.push_back(r.bytes);
    }
    return replies;
  }
};

TEST_P(LbxProxyImageOrders, RepliesAreTheSameAsDirect) {
  std::string failure;
  const auto direct = Script(server_.display(), GetParam(), &failure);
  ASSERT_EQ(failure, "");
  const auto viaProxy = Script(proxy_->number(), GetParam(), &failure);
  ASSERT_EQ(failure, "") << proxy_->log();
  ASSERT_EQ(viaProxy.size(), direct.size());
  for (size_t i = 0; i < direct.size(); ++i)
    EXPECT_TRUE(viaProxy[i] == direct[i]) << "reply " << i << " differs through the proxy";
  const std::string log = proxy_->log();
  EXPECT_NE(log.find("PutImage as LbxPutImage"), std::string::npos) << log;
  EXPECT_NE(log.find("LbxGetImage reply fax-coded"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LbxProxyImageOrders,
                         ::testing::Values(hwtest::ByteOrder::LSBFirst, hwtest::ByteOrder::MSBFirst),
                         [](const ::testing::TestParamInfo<hwtest::ByteOrder>& info) {
                           return info.param == hwtest::ByteOrder::MSBFirst ? "msb" : "lsb";
                         });

}  // namespace
