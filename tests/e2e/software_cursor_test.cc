// The software cursor seen by a libxcb client: the server draws the pointer
// into the screen, yet no image a client reads holds it, and drawing under
// it (fills, copies from where it lies) keeps the client's pixels when the
// server puts it back at its next wait.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

class SoftwareCursorE2E : public SharedServerSuite {
 protected:
  void SetUp() override {
    client_ = std::make_unique<XcbClient>(server_->display());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
    ASSERT_EQ(client_->screen()->root_depth, 24) << "the checks read 24-bit pixels of the default screen";
    window_ = client_->Window(client_->root(), 0, 0, 300, 300, 0, XCB_CW_BACK_PIXEL, {kBackground});
    xcb_map_window(c_, window_);
    gc_ = xcb_generate_id(c_);
    const uint32_t values[] = {0, 0};
    xcb_create_gc(c_, gc_, window_, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    client_->Sync();
  }
  void TearDown() override {
    if (window_) xcb_destroy_window(c_, window_);
    if (client_) client_->Sync();
    client_.reset();
  }

  static constexpr uint32_t kBackground = 0x336699;

  void Warp(int x, int y) {
    xcb_warp_pointer(c_, XCB_NONE, window_, 0, 0, 0, 0, int16_t(x), int16_t(y));
    client_->Sync();  // the server waits again: the cursor is drawn
  }
  void Fill(int x, int y, int w, int h, uint32_t pixel) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &pixel);
    xcb_rectangle_t r = {int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
    xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
    client_->Sync();
  }
  // The area's pixels, 24 bits each.
  std::vector<uint32_t> Pixels(int x, int y, int w, int h) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u),
        nullptr);
    std::vector<uint32_t> out;
    if (!reply) return out;
    if (xcb_get_image_data_length(reply) == w * h * 4) {
      out.resize(size_t(w) * h);
      std::memcpy(out.data(), xcb_get_image_data(reply), out.size() * 4);
      for (uint32_t& p : out) p &= 0xffffff;
    }
    std::free(reply);
    return out;
  }
  static std::vector<uint32_t> All(int w, int h, uint32_t pixel) { return std::vector<uint32_t>(size_t(w) * h, pixel); }

  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
};

TEST_F(SoftwareCursorE2E, ClientsNeverSeeItAndKeepTheirPixels) {
  struct Step {
    const char* what;
    std::function<void()> act;
    int x, y, w, h;  // then read back
    uint32_t expected;
  } steps[] = {
      {"a read over the pointer", [&] { Warp(100, 100); }, 80, 80, 48, 48, kBackground},
      {"a fill under the pointer", [&] { Fill(90, 90, 30, 30, 0xff8000); }, 90, 90, 30, 30, 0xff8000},
      {"a small move inside the saved area", [&] { Warp(103, 101); }, 90, 90, 30, 30, 0xff8000},
      {"a fill just beside the image", [&] { Fill(96, 96, 3, 3, 0x00ff00); }, 96, 96, 3, 3, 0x00ff00},
      {"a jump and a read of the old place", [&] { Warp(220, 40); }, 100, 100, 20, 20, 0xff8000},
      {"a copy from under the pointer",
       [&] {
         Fill(200, 20, 60, 60, 0x123456);
         xcb_copy_area(c_, window_, window_, gc_, 200, 20, 10, 200, 60, 60);
         client_->Sync();
       },
       10, 200, 60, 60, 0x123456},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    // Twice: the second read comes after the server has put the cursor back.
    EXPECT_EQ(Pixels(s.x, s.y, s.w, s.h), All(s.w, s.h, s.expected));
    client_->Sync();
    EXPECT_EQ(Pixels(s.x, s.y, s.w, s.h), All(s.w, s.h, s.expected));
  }
}

}  // namespace
}  // namespace hwtest
