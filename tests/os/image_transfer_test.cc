// Large GetImage replies to a client that reads them only after asking for
// them all: the server's socket fills, the rest of each image waits in its
// pending output, and every byte still arrives as it was put, on a screen
// stored at 32 bits per pixel and on one stored packed at 24.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "support/server_harness.h"

namespace hwtest {
namespace {

TEST(ImageTransfer, RepliesLargerThanTheSocketArriveWhole) {
  for (const char* fbbpp : {"", "24"}) {
    SCOPED_TRACE(*fbbpp ? "packed 24-bit screen" : "32-bit screen");
    ServerOptions options;
    if (*fbbpp) options.args = {"-fbbpp", fbbpp};
    ServerHarness server(options);
    ASSERT_TRUE(server.start()) << server.error();
    xcb_connection_t* c = xcb_connect(server.displayName().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    // 701 x 400 pixels of 24 bits, about 1.1 MiB, in several strips.
    constexpr int kW = 701, kH = 400;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pixmap, screen->root, kW, kH);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    std::vector<uint32_t> pixels(size_t{kW} * kH);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint32_t>(i * 2654435761u >> 7) & 0xffffff;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kW, kH, 0, 0, 0, 24,
                  static_cast<uint32_t>(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));

    // Three requests before any reply is read: the whole image, a band of
    // odd width and offset, the whole image again.
    struct Area {
      int x, y, w, h;
    } areas[] = {{0, 0, kW, kH}, {3, 7, 517, 333}, {0, 0, kW, kH}};
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const Area& a : areas)
      cookies.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, static_cast<int16_t>(a.x),
                                      static_cast<int16_t>(a.y), static_cast<uint16_t>(a.w),
                                      static_cast<uint16_t>(a.h), ~0u));
    xcb_flush(c);
    for (size_t i = 0; i < cookies.size(); i++) {
      SCOPED_TRACE(i);
      const Area& a = areas[i];
      xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookies[i], nullptr);
      ASSERT_NE(reply, nullptr);
      ASSERT_EQ(xcb_get_image_data_length(reply), a.w * a.h * 4);
      const auto* got = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
      int wrong = 0;
      for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
          wrong += (got[size_t(y) * a.w + x] & 0xffffff) != pixels[size_t(a.y + y) * kW + a.x + x];
      EXPECT_EQ(wrong, 0) << "pixels that came back changed";
      std::free(reply);
    }
    xcb_disconnect(c);
    EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  }
}

}  // namespace
}  // namespace hwtest
