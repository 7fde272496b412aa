// Expose and VisibilityNotify as a stock-library client sees them: a mapped
// window is exposed whole; uncovering, moving away and resizing expose
// exactly what became visible, as rectangles that count down to 0.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "support/xcb_suite.h"

namespace hwtest {
namespace {

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// Pixels of a list of rectangles, for comparing areas whatever the split.
std::vector<uint8_t> Area(const std::vector<Rect>& rects, int width, int height) {
  std::vector<uint8_t> p(width * height);
  for (const Rect& r : rects)
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++)
        if (x >= 0 && y >= 0 && x < width && y < height) p[y * width + x]++;
  return p;
}

class Expose : public SharedXcbSuite {
 protected:
  void SetUp() override {
    SharedXcbSuite::SetUp();
    if (HasFatalFailure()) return;
    root_ = client_->root();
  }

  // A grey top-level window with this event mask and bit gravity.
  xcb_window_t Create(int x, int y, int w, int h, uint32_t eventMask, uint32_t bitGravity = XCB_GRAVITY_NORTH_WEST,
                      int border = 0) {
    return client_->Window(root_, x, y, w, h, border, XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK,
                           {0x808080, bitGravity, eventMask});
  }

  // The Expose rectangles of one window; the counts must run down to 0
  // within each series.
  std::vector<Rect> Exposed(xcb_window_t w) {
    std::vector<Rect> rects;
    int expectCount = -1;
    for (EventPtr& e : client_->Events()) {
      if ((e->response_type & 0x7f) != XCB_EXPOSE) continue;
      auto* x = reinterpret_cast<xcb_expose_event_t*>(e.get());
      if (x->window != w) continue;
      if (expectCount >= 0) { EXPECT_EQ(x->count, expectCount) << "Expose counts run down by one"; }
      expectCount = x->count ? x->count - 1 : -1;
      rects.push_back(Rect{x->x, x->y, x->width, x->height});
    }
    EXPECT_EQ(expectCount, -1) << "the last Expose of a series has count 0";
    return rects;
  }

  xcb_window_t root_ = 0;
};

TEST_F(Expose, MappedWindowIsExposedWholeAfterItsVisibility) {
  const xcb_window_t w = Create(10, 10, 50, 40, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_VISIBILITY_CHANGE);
  xcb_map_window(c_, w);
  std::vector<EventPtr> events = client_->Events();
  ASSERT_GE(events.size(), 2u);
  ASSERT_EQ(events[0]->response_type & 0x7f, XCB_VISIBILITY_NOTIFY);
  EXPECT_EQ(reinterpret_cast<xcb_visibility_notify_event_t*>(events[0].get())->state, XCB_VISIBILITY_UNOBSCURED);
  ASSERT_EQ(events[1]->response_type & 0x7f, XCB_EXPOSE);
  auto* e = reinterpret_cast<xcb_expose_event_t*>(events[1].get());
  EXPECT_EQ(Rect({e->x, e->y, e->width, e->height}), Rect({0, 0, 50, 40}));
  EXPECT_EQ(e->count, 0);
  xcb_destroy_window(c_, w);
}

TEST_F(Expose, UncoveringExposesTheCoveredPartOnly) {
  const xcb_window_t w = Create(10, 10, 50, 40, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_VISIBILITY_CHANGE);
  xcb_map_window(c_, w);
  client_->Events();
  const xcb_window_t cover = Create(40, 30, 50, 40, 0, XCB_GRAVITY_NORTH_WEST, 2);
  xcb_map_window(c_, cover);
  std::vector<EventPtr> events = client_->Events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0]->response_type & 0x7f, XCB_VISIBILITY_NOTIFY);
  EXPECT_EQ(reinterpret_cast<xcb_visibility_notify_event_t*>(events[0].get())->state,
            XCB_VISIBILITY_PARTIALLY_OBSCURED);
  // The cover's border box from (40, 30) meets w's inside from (30, 20).
  xcb_unmap_window(c_, cover);
  EXPECT_EQ(Area(Exposed(w), 50, 40), Area({{30, 20, 20, 20}}, 50, 40));
  // Moving the cover away in part exposes the strip it leaves.
  xcb_map_window(c_, cover);
  client_->Events();
  const uint32_t x = 50;
  xcb_configure_window(c_, cover, XCB_CONFIG_WINDOW_X, &x);
  EXPECT_EQ(Area(Exposed(w), 50, 40), Area({{30, 20, 10, 20}}, 50, 40));
  xcb_destroy_window(c_, cover);
  xcb_destroy_window(c_, w);
}

TEST_F(Expose, GrowingExposesTheNewStripsUnlessGravityForgets) {
  for (uint32_t gravity : {XCB_GRAVITY_NORTH_WEST, XCB_GRAVITY_BIT_FORGET}) {
    const xcb_window_t w = Create(10, 10, 30, 20, XCB_EVENT_MASK_EXPOSURE, gravity);
    xcb_map_window(c_, w);
    client_->Events();
    const uint32_t size[] = {40, 30};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    const std::vector<Rect> got = Exposed(w);
    if (gravity == XCB_GRAVITY_NORTH_WEST)
      EXPECT_EQ(Area(got, 40, 30), Area({{30, 0, 10, 30}, {0, 20, 30, 10}}, 40, 30));
    else
      EXPECT_EQ(Area(got, 40, 30), Area({{0, 0, 40, 30}}, 40, 30));
    xcb_destroy_window(c_, w);
  }
}

// A client of the other byte order reads Expose and VisibilityNotify in its
// own order.
TEST_F(Expose, SwappedClientReadsItsEventsInItsOwnOrder) {
  RawClient big(ByteOrder::MSBFirst);
  ASSERT_TRUE(big.connectDisplay(server_->display())) << big.error();
  SetupInfo setup;
  ASSERT_TRUE(big.handshake(&setup));
  ASSERT_FALSE(setup.roots.empty());
  const uint32_t w = setup.ridBase | 1;
  constexpr uint8_t kCreateWindow = 1, kMapWindow = 8, kGetInputFocus = 43;
  big.send(big.request(kCreateWindow, 0)
               .put32(w)
               .put32(setup.roots[0].root)
               .put16(3)
               .put16(4)
               .put16(300)
               .put16(200)
               .put16(0)
               .put16(XCB_WINDOW_CLASS_INPUT_OUTPUT)
               .put32(0)
               .put32(XCB_CW_EVENT_MASK)
               .put32(XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_VISIBILITY_CHANGE));
  big.send(big.request(kMapWindow).put32(w));
  const uint16_t probe = static_cast<uint16_t>(big.send(big.request(kGetInputFocus)));
  std::vector<Packet> events;
  ASSERT_TRUE(big.readReplyOrError(probe, kDefaultTimeoutMs, &events).isReply());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].eventCode(), XCB_VISIBILITY_NOTIFY);
  EXPECT_EQ(events[0].card32(4), w);
  EXPECT_EQ(events[0].card8(8), XCB_VISIBILITY_UNOBSCURED);
  const Packet& e = events[1];
  EXPECT_EQ(e.eventCode(), XCB_EXPOSE);
  EXPECT_EQ(e.card32(4), w);
  EXPECT_EQ(e.card16(8), 0);
  EXPECT_EQ(e.card16(10), 0);
  EXPECT_EQ(e.card16(12), 300);
  EXPECT_EQ(e.card16(14), 200);
  EXPECT_EQ(e.card16(16), 0);
}

}  // namespace
}  // namespace hwtest
