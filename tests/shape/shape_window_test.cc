// Shaped windows on screen and under the pointer, through libxcb: the
// parent shows where a child's bounding shape leaves it out, the border
// shows where the clip shape leaves the inside out, removing a shape
// exposes and paints what comes back, and a button press outside a child's
// bounding shape goes to the window behind. Stock clients: xdpyinfo lists
// SHAPE and xwininfo sees xeyes' shaped window.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr uint8_t kBounding = 0, kClip = 1;
constexpr uint32_t kBlue = 0x0000ff, kRed = 0xff0000, kGreen = 0x00ff00;

// SHAPE requests as the stock library sends an extension's request (this
// machine may lack the SHAPE client library's headers).
class ShapeClient : public XcbClient {
 public:
  using XcbClient::XcbClient;

  // Rectangles: sets the shape of a kind to the rectangles; with `remove`,
  // Mask without a bitmap takes the shape away instead.
  int SetShape(xcb_window_t window, uint8_t kind, const std::vector<xcb_rectangle_t>& rects, bool remove = false) {
    static xcb_extension_t shape = {"SHAPE", 0};
    struct {
      uint8_t major, minor;  // filled in by the library
      uint16_t length;
      uint8_t op, kind, ordering, pad;
      uint32_t window;
      int16_t x, y;
      uint32_t source;  // Mask only
    } head{0, 0, 0, 0, kind, 0, 0, window, 0, 0, 0};
    iovec parts[4] = {};
    parts[2] = {&head, remove ? size_t{20} : size_t{16}};
    parts[3] = {const_cast<xcb_rectangle_t*>(rects.data()), remove ? 0 : rects.size() * sizeof(xcb_rectangle_t)};
    xcb_protocol_request_t request = {2, &shape, static_cast<uint8_t>(remove ? 2 : 1), 1};
    return ErrorOf(xcb_void_cookie_t{xcb_send_request(c(), XCB_REQUEST_CHECKED, parts + 2, &request)});
  }

  xcb_window_t Painted(xcb_window_t parent, int x, int y, int w, int h, uint32_t background, uint32_t border = 0,
                       uint32_t events = 0) {
    const xcb_window_t window =
        Window(parent, x, y, w, h, 0, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
               {background, border, events});
    xcb_map_window(c(), window);
    return window;
  }

  // The pixel at (x, y) of the window, as GetImage reads it from the screen.
  uint32_t PixelAt(xcb_window_t window, int x, int y) {
    auto* reply = xcb_get_image_reply(c(),
                                      xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                                                    static_cast<int16_t>(y), 1, 1, 0xffffffff),
                                      nullptr);
    if (!reply) return 0xdeadbeef;
    uint32_t pixel = 0;
    if (xcb_get_image_data_length(reply) >= 4) std::memcpy(&pixel, xcb_get_image_data(reply), 4);
    std::free(reply);
    return pixel & 0xffffff;
  }
};

class ShapeWindows : public SharedServerSuite {};

TEST_F(ShapeWindows, ParentShowsOutsideTheBoundingShapeAndBorderOutsideTheClip) {
  ShapeClient client(server_->display());
  ASSERT_TRUE(client.ok());
  const xcb_window_t parent = client.Painted(client.root(), 0, 0, 100, 100, kBlue);
  const xcb_window_t child = client.Painted(parent, 20, 20, 60, 60, kRed, kGreen);
  ASSERT_EQ(client.SetShape(child, kBounding, {{0, 0, 30, 30}, {30, 30, 30, 30}}), 0);
  client.Sync();
  struct Probe {
    int x, y;
    uint32_t pixel;
  };
  auto expect = [&](const std::vector<Probe>& probes, const char* when) {
    for (const Probe& p : probes)
      EXPECT_EQ(client.PixelAt(parent, p.x, p.y), p.pixel) << when << " at " << p.x << "," << p.y;
  };
  expect({{25, 25, kRed}, {65, 65, kRed}, {65, 25, kBlue}, {25, 65, kBlue}, {10, 10, kBlue}}, "bounding shape");

  // The inside's left half: the rest of the bounding shape is border.
  ASSERT_EQ(client.SetShape(child, kClip, {{0, 0, 30, 60}}), 0);
  client.Sync();
  expect({{25, 25, kRed}, {65, 65, kGreen}, {65, 25, kBlue}}, "clip shape");

  // Without shapes the whole child shows again, painted by its exposure.
  ASSERT_EQ(client.SetShape(child, kBounding, {}, true), 0);
  ASSERT_EQ(client.SetShape(child, kClip, {}, true), 0);
  client.Sync();
  expect({{25, 25, kRed}, {65, 65, kRed}, {65, 25, kRed}, {25, 65, kRed}, {10, 10, kBlue}}, "unshaped");
}

TEST_F(ShapeWindows, ButtonPressOutsideTheShapeGoesToTheWindowBehind) {
  ShapeClient client(server_->display());
  ASSERT_TRUE(client.ok());
  xcb_connection_t* c = client.c();
  const xcb_window_t parent = client.Painted(client.root(), 0, 0, 200, 200, kBlue, 0, XCB_EVENT_MASK_BUTTON_PRESS);
  const xcb_window_t child = client.Painted(parent, 50, 50, 100, 100, kRed, 0, XCB_EVENT_MASK_BUTTON_PRESS);
  // The child's bounding shape is its left half.
  ASSERT_EQ(client.SetShape(child, kBounding, {{0, 0, 50, 100}}), 0);
  struct Case {
    int16_t x, y;
    xcb_window_t receiver;
  };
  const Case cases[] = {{60, 60, child}, {120, 60, parent}, {20, 20, parent}};
  for (const Case& k : cases) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, k.x, k.y, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    client.Sync();
    std::vector<EventPtr> presses = client.Events(XCB_BUTTON_PRESS);
    ASSERT_EQ(presses.size(), 1u) << k.x << "," << k.y;
    EXPECT_EQ(reinterpret_cast<xcb_button_press_event_t*>(presses[0].get())->event, k.receiver)
        << "at " << k.x << "," << k.y;
  }
}

TEST_F(ShapeWindows, StockClientsSeeTheExtensionAndAShapedWindow) {
  CommandResult info = server_->run({"xdpyinfo", "-queryExtensions"});
  ASSERT_TRUE(info.exited() && info.exitCode() == 0) << info.describe() << info.err;
  EXPECT_NE(info.out.find("SHAPE  (opcode: "), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("base event: "), std::string::npos) << info.out;

  CommandOptions options;
  options.timeoutMs = 30000;
  CommandResult r = server_->run(
      {"sh", "-c",
       "xeyes -render -geometry 150x100+0+0 & e=$!; "
       "for i in $(seq 50); do xwininfo -shape -name xeyes 2>/dev/null | grep -q 'Window shape extents' && break; "
       "sleep 0.2; done; "
       "xwininfo -shape -name xeyes; s=$?; kill $e; exit $s"},
      options);
  ASSERT_TRUE(r.exited() && r.exitCode() == 0) << r.describe() << r.err;
  EXPECT_NE(r.out.find("Window shape extents:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("No window shape defined"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace hwtest
