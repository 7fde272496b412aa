// What the RENDER tests on the combined screen share: a raw client's RENDER
// codes and formats, the requests they send on pictures, and reading back
// a box of the root's pixels on a server of one screen or of several.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "xinerama/combined_screens.h"

namespace hwtest {

inline ServerOptions WideScreen() {
  ServerOptions options;
  options.args = {"-headless-screens", "2048x768+0+0"};
  return options;
}

// A 16.16 number of whole and fractional pixels.
inline uint32_t Fixed(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0)); }

// RENDER as one raw client sees it: its codes, the formats of the root's
// depth and of 8-bit alpha, and the requests the tests send.
class RenderClient {
 public:
  explicit RenderClient(RawClient& c) : c_(c) {}

  // The extension's codes and the formats; false when RENDER is absent or
  // a format is missing.
  bool Open() {
    const std::string name = "RENDER";
    Packet ext = Ask(c_.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0)
                         .putString(name).pad());
    if (!ext.isReply() || !ext.card8(8)) return false;
    major_ = ext.card8(9);
    firstError_ = ext.card8(11);
    Packet formats = Ask(Render(X_RenderQueryPictFormats));
    if (!formats.isReply()) return false;
    // The first screen's formats come first.
    for (uint32_t i = 0; i < formats.card32(8); i++) {
      const size_t at = 32 + 28 * i;
      const uint8_t depth = formats.card8(at + 5);
      const uint16_t alphaMask = formats.card16(at + 22);
      if (!rgb24_ && depth == 24) rgb24_ = formats.card32(at);
      if (!a8_ && depth == 8 && alphaMask == 0xff) a8_ = formats.card32(at);
    }
    return rgb24_ && a8_;
  }

  uint8_t major() const { return major_; }
  int Error(int code) const { return firstError_ + code; }
  uint32_t rgb24() const { return rgb24_; }
  uint32_t a8() const { return a8_; }

  Packet Ask(const Request& r) { return c_.readReplyOrError(static_cast<uint16_t>(c_.send(r))); }
  // The error the request drew, or Success after a round trip.
  int ErrorOf(const Request& r, uint32_t* value = nullptr) { return c_.errorOf(r.encode(), value); }

  Request Render(uint8_t minor) const { return c_.request(major_, minor); }
  Request CreatePicture(uint32_t pid, uint32_t drawable, uint32_t format) const {
    return Render(X_RenderCreatePicture).put32(pid).put32(drawable).put32(format).put32(0);
  }
  Request FreePicture(uint32_t pid) const { return Render(X_RenderFreePicture).put32(pid); }
  // FillRectangles of premultiplied 16-bit channels over the rectangles
  // (x, y, width, height each).
  Request Fill(uint8_t op, uint32_t dst, std::vector<uint16_t> rgba, const std::vector<std::vector<int>>& rects) const {
    Request r = Render(X_RenderFillRectangles).put8(op).put8(0).put16(0).put32(dst);
    for (uint16_t channel : rgba) r.put16(channel);
    for (const auto& rect : rects)
      for (int v : rect) r.put16(static_cast<uint16_t>(v));
    return r;
  }
  Request Composite(uint8_t op, uint32_t src, uint32_t mask, uint32_t dst, std::vector<int> coordinates) const {
    Request r = Render(X_RenderComposite).put8(op).put8(0).put16(0).put32(src).put32(mask).put32(dst);
    for (int v : coordinates) r.put16(static_cast<uint16_t>(v));
    return r;
  }
  // Trapezoids, Triangles, TriStrip or TriFan with their 16.16 numbers.
  Request Shapes(uint8_t minor, uint8_t op, uint32_t src, uint32_t dst, uint32_t maskFormat, int xSrc, int ySrc,
                 const std::vector<double>& numbers) const {
    Request r = Render(minor).put8(op).put8(0).put16(0).put32(src).put32(dst).put32(maskFormat);
    r.put16(static_cast<uint16_t>(xSrc)).put16(static_cast<uint16_t>(ySrc));
    for (double v : numbers) r.put32(Fixed(v));
    return r;
  }
  Request Glyphs(uint8_t minor, uint8_t op, uint32_t src, uint32_t dst, uint32_t maskFormat, uint32_t set, int xSrc,
                 int ySrc) const {
    return Render(minor).put8(op).put8(0).put16(0).put32(src).put32(dst).put32(maskFormat).put32(set)
        .put16(static_cast<uint16_t>(xSrc)).put16(static_cast<uint16_t>(ySrc));
  }

 private:
  RawClient& c_;
  uint8_t major_ = 0, firstError_ = 0;
  uint32_t rgb24_ = 0, a8_ = 0;
};

// A screen's place in the combined space.
struct ScreenBox {
  int x, y, width, height;
};

// The two screens of "-headless-screens dual".
inline const std::vector<ScreenBox> kDualScreens = {{0, 0, kScreenWidth, kScreenHeight},
                                                    {kScreenWidth, 0, kScreenWidth, kScreenHeight}};

// How many pixels two readings of the same box (w x h, its top left at
// (x0, y0)) differ in, and the first of them described: "first at (x, y):
// <a> <aName>, <b> <bName>".
struct BoxDifference {
  long count = 0;
  std::string first;
};
inline BoxDifference CompareBoxes(const std::vector<uint32_t>& a, const char* aName, const std::vector<uint32_t>& b,
                                  const char* bName, int x0, int y0, int w, int h) {
  BoxDifference d;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const size_t at = static_cast<size_t>(y) * w + x;
      if (a[at] == b[at]) continue;
      if (d.count++ == 0)
        d.first = "first at (" + std::to_string(x0 + x) + ", " + std::to_string(y0 + y) + "): " +
                  std::to_string(a[at]) + " " + aName + ", " + std::to_string(b[at]) + " " + bName;
    }
  return d;
}

// Reads the low 24 bits of the pixels of boxes of the root, row by row: by
// GetImage on the root where it answers for the whole box; else, on the
// combined screen of `screens`, by GetImage on each screen's own root for
// its share (screen 0's root is the combined one; the others are found as
// the windows that are their own roots, when first needed).
class RootReader {
 public:
  RootReader(RawClient& c, const SetupInfo& setup, std::vector<ScreenBox> screens = {})
      : c_(c), screens_(std::move(screens)), roots_{setup.roots.at(0).root} {}

  std::vector<uint32_t> Read(int x, int y, int w, int h) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0xdeadbeef);
    if (Get(roots_[0], x, y, w, h, 0, 0, w, pixels)) return pixels;
    EXPECT_FALSE(screens_.empty()) << "the root answers GetImage for its whole box";
    if (!FindRoots()) return pixels;
    for (size_t s = 0; s < screens_.size(); s++) {
      const ScreenBox& box = screens_[s];
      const int left = std::max(x, box.x), right = std::min(x + w, box.x + box.width);
      const int top = std::max(y, box.y), bottom = std::min(y + h, box.y + box.height);
      if (left >= right || top >= bottom) continue;
      EXPECT_TRUE(Get(roots_[s], left - box.x, top - box.y, right - left, bottom - top, left - x, top - y, w, pixels))
          << "screen " << s;
    }
    return pixels;
  }
  uint32_t Pixel(int x, int y) { return Read(x, y, 1, 1)[0]; }

 private:
  bool Get(uint32_t drawable, int x, int y, int w, int h, int atX, int atY, int stride,
           std::vector<uint32_t>& pixels) {
    const int seq = c_.send(c_.request(X_GetImage, 2 /* ZPixmap */).put32(drawable).put16(static_cast<uint16_t>(x))
                                .put16(static_cast<uint16_t>(y)).put16(static_cast<uint16_t>(w))
                                .put16(static_cast<uint16_t>(h)).put32(0xffffffff));
    Packet image = c_.readReplyOrError(static_cast<uint16_t>(seq));
    if (!image.isReply()) return false;
    // Images come least significant byte first, 32 bits per pixel.
    for (int row = 0; row < h; row++)
      for (int col = 0; col < w; col++) {
        const size_t at = 32 + (static_cast<size_t>(row) * w + col) * 4;
        pixels[static_cast<size_t>(atY + row) * stride + atX + col] =
            image.bytes[at] | image.bytes[at + 1] << 8 | uint32_t{image.bytes[at + 2]} << 16;
      }
    return true;
  }

  bool FindRoots() {
    for (uint32_t id = roots_[0] + 1; roots_.size() < screens_.size() && id < roots_[0] + 4096; id++) {
      const int seq = c_.send(c_.request(X_QueryTree).put32(id));
      Packet tree = c_.readReplyOrError(static_cast<uint16_t>(seq));
      if (tree.isReply() && tree.card32(8) == id && tree.card32(12) == 0) roots_.push_back(id);
    }
    EXPECT_EQ(roots_.size(), screens_.size()) << "every screen's root was found";
    return roots_.size() == screens_.size();
  }

  RawClient& c_;
  std::vector<ScreenBox> screens_;
  std::vector<uint32_t> roots_;
};

}  // namespace hwtest
