// The root window's default background read back through GetImage: the
// 4x4 woven tile of white and black pixels lined up with the screen's
// origin, solid black with -br, at every screen depth; and a root given a
// background of None gets the tile back.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

// The white pixels of the default tile: one column in each row of four.
bool TileIsWhiteAt(int x, int y) {
  static constexpr int kWhiteColumn[4] = {3, 1, 2, 0};
  return x % 4 == kWhiteColumn[y % 4];
}

// A server of its own with the given options, and a client of it.
class RootBackground : public testing::Test {
 protected:
  void Start(const std::vector<std::string>& args) {
    ServerOptions options;
    options.args = args;
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
    client_ = std::make_unique<XcbClient>(server_->display());
    ASSERT_TRUE(client_->ok());
  }
  void Stop() {
    client_.reset();
    if (!server_) return;
    EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
    server_.reset();
  }
  void TearDown() override { Stop(); }

  // The root's pixels in an area, one value per pixel.
  std::vector<uint32_t> RootPixels(int x, int y, int w, int h) {
    xcb_connection_t* c = client_->c();
    const int depth = client_->screen()->root_depth;
    int bpp = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); f.rem; xcb_format_next(&f))
      if (f.data->depth == depth) bpp = f.data->bits_per_pixel;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, client_->root(), int16_t(x), int16_t(y), uint16_t(w),
                         uint16_t(h), ~0u),
        nullptr);
    std::vector<uint32_t> out;
    if (!reply || (bpp != 8 && bpp != 16 && bpp != 32)) {
      std::free(reply);
      return out;
    }
    const int bytes = bpp / 8, stride = (w * bytes + 3) / 4 * 4;
    const auto* data = xcb_get_image_data(reply);
    if (xcb_get_image_data_length(reply) >= stride * h)
      for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
          uint32_t p = 0;
          std::memcpy(&p, data + row * stride + col * bytes, bytes);  // the client's own byte order
          out.push_back(depth == 32 ? p : p & ((1u << depth) - 1));
        }
    std::free(reply);
    return out;
  }

  // The tile (or solid black) over an area, from the screen's pixels.
  std::vector<uint32_t> Expected(int x, int y, int w, int h, bool black) {
    const xcb_screen_t* s = client_->screen();
    std::vector<uint32_t> out;
    for (int row = y; row < y + h; row++)
      for (int col = x; col < x + w; col++)
        out.push_back(!black && TileIsWhiteAt(col, row) ? s->white_pixel : s->black_pixel);
    return out;
  }

  std::unique_ptr<ServerHarness> server_;
  std::unique_ptr<XcbClient> client_;
};

TEST_F(RootBackground, DefaultTileAndBlackRoot) {
  const struct {
    std::vector<std::string> args;
    bool black;
  } cases[] = {
      {{}, false},
      {{"-br"}, true},
      {{"-depth", "15"}, false},
      {{"-depth", "8"}, false},
      {{"-depth", "8", "-br"}, true},
  };
  for (const auto& k : cases) {
    std::string what;
    for (const std::string& a : k.args) what += a + " ";
    SCOPED_TRACE(what);
    Start(k.args);
    if (HasFatalFailure()) return;
    // The screen's corner and an area away from it: the tile starts at the
    // screen's origin.
    EXPECT_EQ(RootPixels(0, 0, 12, 8), Expected(0, 0, 12, 8, k.black));
    EXPECT_EQ(RootPixels(101, 53, 9, 7), Expected(101, 53, 9, 7, k.black));
    Stop();
  }
}

TEST_F(RootBackground, NoneGivesTheRootItsTileBack) {
  Start({});
  if (HasFatalFailure()) return;
  xcb_connection_t* c = client_->c();
  const xcb_window_t root = client_->root();
  const uint32_t grey = 0x808080;
  EXPECT_EQ(client_->ErrorOf(xcb_change_window_attributes_checked(c, root, XCB_CW_BACK_PIXEL, &grey)), 0);
  EXPECT_EQ(client_->ErrorOf(xcb_clear_area_checked(c, 0, root, 0, 0, 0, 0)), 0);
  EXPECT_EQ(RootPixels(20, 20, 8, 8), std::vector<uint32_t>(64, grey));
  const uint32_t none = XCB_NONE;
  EXPECT_EQ(client_->ErrorOf(xcb_change_window_attributes_checked(c, root, XCB_CW_BACK_PIXMAP, &none)), 0);
  EXPECT_EQ(client_->ErrorOf(xcb_clear_area_checked(c, 0, root, 0, 0, 0, 0)), 0);
  EXPECT_EQ(RootPixels(20, 20, 8, 8), Expected(20, 20, 8, 8, false));
}

}  // namespace
}  // namespace hwtest
