// A stock client reads the keyboard map: xev, watching a window that has
// the focus and the pointer, prints the keysyms of keys injected through
// XTEST (plain, shifted, editing and keypad keys of the US layout) and the
// buttons clicked.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

class XtestStock : public SharedServerSuite {};

struct Press {
  uint8_t type, detail;
};

TEST_F(XtestStock, XevPrintsTheKeysymsOfInjectedKeysAndTheButtons) {
  XcbClient client(server_->display());
  ASSERT_TRUE(client.ok());
  xcb_connection_t* c = client.c();
  const xcb_window_t w = client.Window(client.root(), 0, 0, 300, 300);
  xcb_map_window(c, w);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, 100, 100, 0);
  client.Sync();

  constexpr uint8_t KP = XCB_KEY_PRESS, KR = XCB_KEY_RELEASE;
  struct Case {
    std::vector<Press> presses;
    std::string printed;  // what xev prints for the case
  };
  const std::vector<Case> cases = {
      {{{KP, 38}, {KR, 38}}, "keycode 38 (keysym 0x61, a)"},
      {{{KP, 50}, {KP, 38}, {KR, 38}, {KR, 50}}, "state 0x1, keycode 38 (keysym 0x41, A)"},
      {{{KP, 62}, {KP, 10}, {KR, 10}, {KR, 62}}, "keycode 10 (keysym 0x21, exclam)"},
      {{{KP, 36}, {KR, 36}}, "keycode 36 (keysym 0xff0d, Return)"},
      {{{KP, 65}, {KR, 65}}, "keycode 65 (keysym 0x20, space)"},
      {{{KP, 37}, {KR, 37}}, "keycode 37 (keysym 0xffe3, Control_L)"},
      {{{KP, 100}, {KR, 100}}, "(keysym 0xff51, Left)"},
      {{{KP, 90}, {KR, 90}}, "(keysym 0xffb0, KP_0)"},
      {{{KP, 67}, {KR, 67}}, "(keysym 0xffbe, F1)"},
      {{{XCB_BUTTON_PRESS, 1}, {XCB_BUTTON_RELEASE, 1}}, "state 0x100, button 1, same_screen YES"},
      {{{XCB_BUTTON_PRESS, 3}, {XCB_BUTTON_RELEASE, 3}}, "state 0x400, button 3, same_screen YES"},
  };
  // xev is stopped once it has printed every case in turn (the string of
  // the first key within its press).
  const std::string lookupOfA = "XLookupString gives 1 bytes: (61) \"a\"";
  CommandOptions options;
  options.stopAfter = {cases[0].printed, lookupOfA};
  for (size_t i = 1; i < cases.size(); i++) options.stopAfter.push_back(cases[i].printed);
  BackgroundCommand watcher(*server_, {"xev", "-id", Hex(w), "-event", "keyboard", "-event", "button"}, options);
  ASSERT_TRUE(client.WaitForSelection(w, XCB_EVENT_MASK_BUTTON_PRESS));
  for (const Case& k : cases)
    for (const Press& p : k.presses)
      xcb_test_fake_input(c, p.type, p.detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  client.Sync();
  const CommandResult& xev = watcher.wait();

  for (const Case& k : cases) EXPECT_NE(xev.out.find(k.printed), std::string::npos) << k.printed << "\n" << xev.out;
  EXPECT_NE(xev.out.find(lookupOfA), std::string::npos) << xev.out;
  EXPECT_TRUE(xev.stopped) << xev.describe() << "\n" << xev.out;
}

}  // namespace
}  // namespace hwtest
