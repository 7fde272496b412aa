// Images through the server as a stock-library client sees them, on a
// screen stored at 32 bits per pixel and on one stored packed at 24
// ("-fbbpp 24"): random PutImage, CopyArea (every raster op, random plane
// masks, overlapping and crossing the edges) and GetImage round trips on
// pixmaps and a window agree with a model kept here; and a root painted by
// xsetroot reads back in that colour through xwd.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/pixel_oracle.h"
#include "support/server_harness.h"
#include "support/xwd_dump.h"

namespace hwtest {
namespace {

struct Model {
  xcb_drawable_t id;
  int width, height;
  std::vector<uint32_t> pixels;  // 24 bits each
  bool isWindow = false;  // background pixel 0
};

class ImageRoundTrip : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ServerOptions options;
    if (*GetParam()) options.args = {"-fbbpp", GetParam()};
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
    c_ = xcb_connect(server_->displayName().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c_));
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    ASSERT_EQ(screen_->root_depth, 24);
    // GetImage is served: a pixel of the root reads back.
    xcb_generic_error_t* error = nullptr;
    free(xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0, 1, 1, ~0u),
                             &error));
    const int code = error ? error->error_code : 0;
    free(error);
    ASSERT_EQ(code, 0) << "GetImage of a root pixel";
  }
  void TearDown() override {
    if (c_) xcb_disconnect(c_);
    if (server_) {
      EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
    }
  }

  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // The drawable's pixels by GetImage (low 24 bits), or empty on error.
  std::vector<uint32_t> Read(const Model& m) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, m.id, 0, 0, static_cast<uint16_t>(m.width),
                                          static_cast<uint16_t>(m.height), 0xffffffff),
                            &error);
    std::vector<uint32_t> out;
    if (!reply) {
      ADD_FAILURE() << "GetImage failed, error " << (error ? error->error_code : -1);
      std::free(error);
      return out;
    }
    EXPECT_EQ(reply->depth, 24);
    const int length = xcb_get_image_data_length(reply);
    EXPECT_EQ(length, m.width * m.height * 4);
    if (length == m.width * m.height * 4) {
      out.resize(static_cast<size_t>(m.width) * m.height);
      std::memcpy(out.data(), xcb_get_image_data(reply), out.size() * 4);
      for (auto& p : out) p &= 0xffffff;
    }
    std::free(reply);
    return out;
  }

  std::unique_ptr<ServerHarness> server_;
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

TEST_P(ImageRoundTrip, RandomPutCopyGetMatchesModel) {
  std::vector<Model> drawables;
  for (auto [w, h] : {std::pair{70, 50}, std::pair{45, 37}}) {
    const xcb_pixmap_t p = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 24, p, screen_->root, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    drawables.push_back({p, w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h), false});
  }
  {
    const xcb_window_t win = xcb_generate_id(c_);
    const uint32_t values[] = {0, 1};  // black background, override-redirect
    xcb_create_window(c_, 24, win, screen_->root, 13, 17, 61, 43, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, win);
    drawables.push_back({win, 61, 43, std::vector<uint32_t>(61 * 43), true});
  }
  const xcb_gcontext_t gc = xcb_generate_id(c_);
  const uint32_t noExposures = 0;
  xcb_create_gc(c_, gc, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

  std::mt19937 rng(20261217);
  auto rnd = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  // Start from known contents.
  for (Model& m : drawables) {
    std::vector<uint32_t> image(m.pixels.size());
    for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint32_t>(rng());
    const uint32_t plain[] = {XCB_GX_COPY, 0xffffffff};
    xcb_change_gc(c_, gc, XCB_GC_FUNCTION | XCB_GC_PLANE_MASK, plain);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, m.id, gc, static_cast<uint16_t>(m.width),
                  static_cast<uint16_t>(m.height), 0, 0, 0, 24, static_cast<uint32_t>(image.size() * 4),
                  reinterpret_cast<const uint8_t*>(image.data()));
    for (size_t i = 0; i < image.size(); i++) m.pixels[i] = image[i] & 0xffffff;
  }

  for (int step = 0; step < 120; step++) {
    const int alu = rnd(0, 15);
    const uint32_t pm = rng() % 3 == 0 ? 0xffffffff : static_cast<uint32_t>(rng());
    std::string what;
    const uint32_t values[] = {static_cast<uint32_t>(alu), pm};
    xcb_change_gc(c_, gc, XCB_GC_FUNCTION | XCB_GC_PLANE_MASK, values);
    Model& dst = drawables[rnd(0, 2)];
    const int w = rnd(0, 40), h = rnd(0, 30);
    const int x = rnd(-8, dst.width), y = rnd(-8, dst.height);
    std::vector<uint32_t> source;  // per destination pixel, w x h; ~0u: not copied
    if (rng() % 2) {
      std::vector<uint32_t> image(static_cast<size_t>(w) * h);
      for (auto& p : image) p = static_cast<uint32_t>(rng());
      if (w && h)
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, dst.id, gc, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 24, static_cast<uint32_t>(image.size() * 4),
                      reinterpret_cast<const uint8_t*>(image.data()));
      what = "put";
      source = image;
      for (auto& p : source) p &= 0xffffff;
    } else {
      const Model& src = drawables[rnd(0, 2)];
      const int sx = rnd(-8, src.width), sy = rnd(-8, src.height);
      xcb_copy_area(c_, src.id, dst.id, gc, static_cast<int16_t>(sx), static_cast<int16_t>(sy),
                    static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h));
      what = "copy from 0x" + std::to_string(src.id) + " at " + std::to_string(sx) + "," + std::to_string(sy);
      // Taken whole before anything is written, as the copy is defined;
      // what lies outside the source is not copied.
      source.assign(static_cast<size_t>(w) * h, ~0u);
      for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
          if (sx + i >= 0 && sy + j >= 0 && sx + i < src.width && sy + j < src.height)
            source[static_cast<size_t>(j) * w + i] = src.pixels[static_cast<size_t>(sy + j) * src.width + sx + i];
    }
    SCOPED_TRACE(testing::Message() << "step " << step << ": " << what << " to 0x" << std::hex << dst.id << std::dec
                                    << " at " << x << "," << y << " size " << w << "x" << h << " alu " << alu
                                    << " pm 0x" << std::hex << pm);
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        const int dx = x + i, dy = y + j;
        const uint32_t s = source[static_cast<size_t>(j) * w + i];
        if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
        uint32_t& d = dst.pixels[static_cast<size_t>(dy) * dst.width + dx];
        if (s == ~0u) {
          // A window destination shows its background where nothing could
          // be copied; a pixmap keeps its pixels.
          if (dst.isWindow) d = 0;
          continue;
        }
        d = oracle::Rop(alu, s, d, pm) & 0xffffff;
      }
    {
      for (const Model& m : drawables) {
        const std::vector<uint32_t> seen = Read(m);
        ASSERT_EQ(seen.size(), m.pixels.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < seen.size(); i++)
          if (seen[i] != m.pixels[i] && differing++ == 0) first = i;
        ASSERT_EQ(differing, 0u) << "drawable 0x" << std::hex << m.id << std::dec << ": first at ("
                                 << first % m.width << ", " << first / m.width << "): 0x" << std::hex << seen[first]
                                 << " for 0x" << m.pixels[first];
      }
    }
  }
  Sync();
}

TEST_P(ImageRoundTrip, XsetrootColourReadsBackThroughXwd) {
  CommandResult set = server_->run({"xsetroot", "-solid", "#336699"});
  ASSERT_EQ(set.exitCode(), 0) << set.describe() << set.err;
  CommandResult dump = server_->run({"xwd", "-root", "-silent"});
  ASSERT_EQ(dump.exitCode(), 0) << dump.describe() << dump.err;
  XwdDump picture;
  ASSERT_TRUE(picture.Parse(dump.out)) << "not a 32-bit xwd dump";
  EXPECT_EQ(picture.width(), screen_->width_in_pixels);
  EXPECT_EQ(picture.height(), screen_->height_in_pixels);
  size_t wrong = 0;
  for (int y = 0; y < picture.height(); y += 37)
    for (int x = 0; x < picture.width(); x += 29)
      if (picture.Pixel(x, y) != 0x336699) wrong++;
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Storage, ImageRoundTrip, testing::Values("", "24"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? "Packed24" : "Bpp32");
                         });

}  // namespace
}  // namespace hwtest
