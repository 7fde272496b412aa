// Two passive key grabs of one client on a window that both take a press,
// one of the key and one of AnyKey with AnyModifier: the newer one takes it,
// whichever was made first. The newer is synchronous, so the keyboard
// freezes and the release waits for AllowEvents; had the older,
// asynchronous grab taken the press, the release would come at once.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr uint8_t kKeyA = 38;

class PassiveGrabOrder : public SharedServerSuite {};

TEST_F(PassiveGrabOrder, NewestOfOverlappingGrabsTakesThePress) {
  for (bool wildcardFirst : {true, false}) {
    SCOPED_TRACE(wildcardFirst ? "AnyKey grabbed first" : "the key grabbed first");
    XcbClient c(server_->display());
    ASSERT_TRUE(c.ok());
    const xcb_window_t w = c.Window(c.root(), 0, 0, 100, 100);
    ASSERT_EQ(c.Select(w, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE), 0);
    ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), w)), 0);
    ASSERT_EQ(c.ErrorOf(xcb_set_input_focus_checked(c.c(), XCB_INPUT_FOCUS_NONE, w, XCB_CURRENT_TIME)), 0);
    ASSERT_EQ(c.ErrorOf(xcb_test_fake_input_checked(c.c(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, 10, 10,
                                                    0)),
              0);
    struct Grab {
      uint8_t key;
      uint16_t modifiers;
    };
    const Grab wildcard{XCB_GRAB_ANY, XCB_MOD_MASK_ANY}, exact{kKeyA, 0};
    const Grab older = wildcardFirst ? wildcard : exact, newer = wildcardFirst ? exact : wildcard;
    ASSERT_EQ(c.ErrorOf(xcb_grab_key_checked(c.c(), 0, w, older.modifiers, older.key, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC)),
              0);
    ASSERT_EQ(c.ErrorOf(xcb_grab_key_checked(c.c(), 0, w, newer.modifiers, newer.key, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_SYNC)),
              0);
    c.Events();
    for (uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
      ASSERT_EQ(c.ErrorOf(xcb_test_fake_input_checked(c.c(), type, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)), 0);
    std::vector<uint8_t> types;
    for (const EventPtr& e : c.Events()) types.push_back(e->response_type & 0x7f);
    EXPECT_EQ(types, std::vector<uint8_t>{XCB_KEY_PRESS});
    ASSERT_EQ(c.ErrorOf(xcb_allow_events_checked(c.c(), XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME)), 0);
    EXPECT_EQ(c.Events(XCB_KEY_RELEASE).size(), 1u);
  }
}

}  // namespace
}  // namespace hwtest
