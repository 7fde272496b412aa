// XTEST seen by a stock client library: fake keys and buttons arrive as
// events with the key and button state of the core devices (modifier keys
// counted per key, repeated presses, buttons pressed twice); fake motion
// moves the pointer, relative or absolute, clamped to the screen.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr uint8_t kKeyA = 38, kShiftL = 50, kShiftR = 62;

// The core devices' own rules ("-kb"): XKB delivers repeated presses and
// stray releases differently (e2e/xkb_core_test.cc).
class XtestSuite : public SharedServerSuite {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-kb"};
    StartSharedServer(options);
  }
};

// A libxcb client with a mapped 200x200 window at the origin that has the
// focus and selects the device events.
class Focused : public XcbClient {
 public:
  explicit Focused(int display, uint32_t mask) : XcbClient(display) {
    if (!ok()) return;
    window = Window(root(), 0, 0, 200, 200);
    EXPECT_EQ(Select(window, mask), 0);
    EXPECT_EQ(ErrorOf(xcb_map_window_checked(c(), window)), 0);
    EXPECT_EQ(ErrorOf(xcb_set_input_focus_checked(c(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME)), 0);
    Move(false, 20, 20);
    Events();
  }
  int Fake(uint8_t type, uint8_t detail) {
    return ErrorOf(xcb_test_fake_input_checked(c(), type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
  }
  int Move(bool relative, int16_t x, int16_t y, xcb_window_t rootWindow = XCB_NONE) {
    return ErrorOf(xcb_test_fake_input_checked(c(), XCB_MOTION_NOTIFY, relative, XCB_CURRENT_TIME, rootWindow, x, y, 0));
  }
  std::pair<int, int> Pointer() {
    auto* r = xcb_query_pointer_reply(c(), xcb_query_pointer(c(), root()), nullptr);
    EXPECT_NE(r, nullptr);
    if (!r) return {-1, -1};
    std::pair<int, int> at{r->root_x, r->root_y};
    std::free(r);
    return at;
  }
  xcb_window_t window = 0;
};

struct Fake {
  uint8_t type, detail;
};
struct Delivered {
  uint8_t type, detail;
  uint16_t state;
  bool operator==(const Delivered&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  return os << "{type " << int{d.type} << ", detail " << int{d.detail} << ", state 0x" << std::hex << d.state << "}";
}

TEST_F(XtestSuite, KeysAndButtonsArriveWithTheDevicesState) {
  Focused client(server_->display(), XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                         XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
  ASSERT_TRUE(client.ok());
  constexpr uint8_t KP = XCB_KEY_PRESS, KR = XCB_KEY_RELEASE, BP = XCB_BUTTON_PRESS, BR = XCB_BUTTON_RELEASE;
  struct Case {
    const char* name;
    std::vector<Fake> fakes;
    std::vector<Delivered> want;
  };
  const Case cases[] = {
      {"a key", {{KP, kKeyA}, {KR, kKeyA}}, {{KP, kKeyA, 0}, {KR, kKeyA, 0}}},
      {"shifted",
       {{KP, kShiftL}, {KP, kKeyA}, {KR, kKeyA}, {KR, kShiftL}},
       {{KP, kShiftL, 0}, {KP, kKeyA, 1}, {KR, kKeyA, 1}, {KR, kShiftL, 1}}},
      {"two shift keys: shift holds until both are up",
       {{KP, kShiftL}, {KP, kShiftR}, {KR, kShiftL}, {KP, kKeyA}, {KR, kKeyA}, {KR, kShiftR}, {KP, kKeyA}, {KR, kKeyA}},
       {{KP, kShiftL, 0}, {KP, kShiftR, 1}, {KR, kShiftL, 1}, {KP, kKeyA, 1}, {KR, kKeyA, 1}, {KR, kShiftR, 1},
        {KP, kKeyA, 0}, {KR, kKeyA, 0}}},
      {"a repeated press of a key is a release and a press",
       {{KP, kKeyA}, {KP, kKeyA}, {KR, kKeyA}},
       {{KP, kKeyA, 0}, {KR, kKeyA, 0}, {KP, kKeyA, 0}, {KR, kKeyA, 0}}},
      {"a repeated press of a modifier is nothing",
       {{KP, kShiftL}, {KP, kShiftL}, {KR, kShiftL}},
       {{KP, kShiftL, 0}, {KR, kShiftL, 1}}},
      {"a release of a key that is up is nothing", {{KR, kKeyA}}, {}},
      {"a key while a button is held",
       {{BP, 1}, {KP, kKeyA}, {KR, kKeyA}, {BR, 1}},
       {{BP, 1, 0}, {KP, kKeyA, 0x100}, {KR, kKeyA, 0x100}, {BR, 1, 0x100}}},
      {"button 3 with shift",
       {{KP, kShiftL}, {BP, 3}, {BR, 3}, {KR, kShiftL}},
       {{KP, kShiftL, 0}, {BP, 3, 1}, {BR, 3, 0x401}, {KR, kShiftL, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Fake& f : c.fakes) ASSERT_EQ(client.Fake(f.type, f.detail), 0);
    std::vector<Delivered> got;
    for (const EventPtr& e : client.Events()) {
      const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e.get());
      got.push_back({static_cast<uint8_t>(TypeOf(e)), k->detail, k->state});
      EXPECT_EQ(k->event, client.window);
      EXPECT_EQ(k->root, client.root());
      EXPECT_TRUE(k->same_screen);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(XtestSuite, AButtonPressedTwiceIsReleasedByOneRelease) {
  Focused client(server_->display(), XCB_EVENT_MASK_BUTTON_MOTION);
  ASSERT_TRUE(client.ok());
  // Buttons held: button-motion is reported; none held: it is not.
  ASSERT_EQ(client.Fake(XCB_BUTTON_PRESS, 1), 0);
  ASSERT_EQ(client.Fake(XCB_BUTTON_PRESS, 1), 0);
  ASSERT_EQ(client.Move(false, 30, 30), 0);
  EXPECT_EQ(client.Events(XCB_MOTION_NOTIFY).size(), 1u);
  ASSERT_EQ(client.Fake(XCB_BUTTON_RELEASE, 1), 0);
  ASSERT_EQ(client.Move(false, 40, 40), 0);
  EXPECT_EQ(client.Events(XCB_MOTION_NOTIFY).size(), 0u) << "one release leaves no button down";
}

TEST_F(XtestSuite, FakeMotionMovesThePointerClampedToTheScreen) {
  Focused client(server_->display(), 0);
  ASSERT_TRUE(client.ok());
  const int w = client.screen()->width_in_pixels, h = client.screen()->height_in_pixels;
  struct Case {
    bool relative;
    int16_t x, y;
    int wantX, wantY;
  };
  const Case cases[] = {
      {false, 100, 200, 100, 200}, {true, 50, -20, 150, 180},       {true, 5000, 5000, w - 1, h - 1},
      {false, -5, -7, 0, 0},       {true, -1, -1, 0, 0},            {false, 32767, 10, w - 1, 10},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(client.Move(c.relative, c.x, c.y), 0);
    EXPECT_EQ(client.Pointer(), std::make_pair(c.wantX, c.wantY))
        << (c.relative ? "by " : "to ") << c.x << "," << c.y;
  }
  // The root named explicitly is the same as none.
  ASSERT_EQ(client.Move(false, 7, 8, client.root()), 0);
  EXPECT_EQ(client.Pointer(), std::make_pair(7, 8));
}

}  // namespace
}  // namespace hwtest
