// A stock client's window as the proxy's end-to-end tests watch it: found
// when it appears, its pixels read back from the server once drawn and
// steady, and compared between a run against the server and one through the
// proxy (a differential test: the same pixels either way).
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "lbxproxy/proxy_child.h"
#include "support/xcb_client.h"

namespace lbxproxytest {

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
  xcb_window_t window = 0;
};

// The pixels of a root area, read back from the server.
inline std::vector<uint8_t> Pixels(hwtest::XcbClient& x, const Area& a) {
  xcb_get_image_cookie_t c = xcb_get_image(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), int16_t(a.x), int16_t(a.y),
                                           uint16_t(a.w), uint16_t(a.h), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(xcb_get_image_reply(x.c(), c, nullptr), &std::free);
  if (!r) return {};
  const uint8_t* d = xcb_get_image_data(r.get());
  return std::vector<uint8_t>(d, d + xcb_get_image_data_length(r.get()));
}

// Waits for the area to settle: the same pixels `reads` times in a row, and
// not one plain colour; the pixels, or empty when they never settle.
inline std::vector<uint8_t> SettledPixels(hwtest::XcbClient& x, const Area& a, int reads = 2) {
  std::vector<uint8_t> last;
  int same = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(30000);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<uint8_t> now = Pixels(x, a);
    const bool plain = now.empty() || std::all_of(now.begin(), now.end(), [&](uint8_t b) { return b == now[0]; });
    same = !plain && now == last ? same + 1 : 1;
    if (same >= reads) return now;
    last = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return {};
}

// Waits until the area shows the expected pixels; the last pixels read.
inline std::vector<uint8_t> PixelsBecome(hwtest::XcbClient& x, const Area& a, const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> now;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    now = Pixels(x, a);
    if (now == expected) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return now;
}

// Waits for a viewable top-level window that is not among `before`.
inline bool NewTopLevel(hwtest::XcbClient& x, const std::vector<xcb_window_t>& before, Area* area) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    for (xcb_window_t child : x.Children(x.root())) {
      if (std::find(before.begin(), before.end(), child) != before.end()) continue;
      auto attributes = x.Attributes(child);
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
          xcb_get_geometry_reply(x.c(), xcb_get_geometry(x.c(), child), nullptr), &std::free);
      if (!g) continue;
      *area = {g->x + g->border_width, g->y + g->border_width, g->width, g->height, child};
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Waits until the window no longer exists.
inline bool WindowGone(hwtest::XcbClient& x, xcb_window_t window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto children = x.Children(x.root());
    if (std::find(children.begin(), children.end(), window) == children.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A stock client's window, drawn when it runs against `display` (`x`'s
// server, or a proxy of it).
struct StockRun {
  explicit StockRun(std::vector<std::string> a, std::vector<std::string> e = {}, int reads = 2)
      : argv(std::move(a)), env(std::move(e)), settledReads(reads) {}
  std::vector<std::string> argv;
  std::vector<std::string> env;  // more environment
  int settledReads;              // reads in a row that make the pixels steady
};

// Runs the client directly until its window is drawn and steady: the
// window's area and pixels, once the client and its window have gone.
inline void DrawnDirectly(hwtest::XcbClient& x, const StockRun& run, const std::string& display, Area* area,
                          std::vector<uint8_t>* pixels) {
  {
    Child c(run.argv, display, ChildOptions{false, Stderr::Inherit, run.env});
    ASSERT_TRUE(c.started()) << run.argv[0];
    ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), area)) << run.argv[0] << " direct";
    *pixels = SettledPixels(x, *area, run.settledReads);
    ASSERT_FALSE(pixels->empty()) << run.argv[0] << " never drew";
  }
  ASSERT_TRUE(WindowGone(x, area->window)) << run.argv[0];
}

// Runs the client through the proxy at `proxied`: its window takes the same
// area and comes to the same pixels as directly.
inline void ExpectDrawnTheSame(hwtest::XcbClient& x, const StockRun& run, const std::string& proxied,
                               const Area& direct, const std::vector<uint8_t>& pixels,
                               const std::function<std::string()>& proxyLog) {
  Child c(run.argv, proxied, ChildOptions{false, Stderr::Inherit, run.env});
  ASSERT_TRUE(c.started()) << run.argv[0];
  Area got;
  ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &got))
      << run.argv[0] << " through the proxy; the proxy said: " << proxyLog();
  ASSERT_EQ(std::make_tuple(got.x, got.y, got.w, got.h), std::make_tuple(direct.x, direct.y, direct.w, direct.h));
  EXPECT_TRUE(PixelsBecome(x, direct, pixels) == pixels) << run.argv[0] << ": pixels differ through the proxy";
}

}  // namespace lbxproxytest
