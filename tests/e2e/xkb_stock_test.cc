// Stock clients that speak XKEYBOARD: xdpyinfo lists it, xset sets and
// reads the repeat rate through its controls, xkbbell rings its bell (a
// raw client and xkbevd see the BellNotify), and xdotool's keys and typed text,
// looked up in the keymap it reads, reach a focused window with the state
// they need.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "support/xkb_wire.h"

namespace hwtest {
namespace {

// Key codes of the US layout the back end builds.
constexpr uint8_t kShiftL = 50, kA = 38, kH = 43, kE = 26, kL = 46, kO = 32;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class XkbStock : public SharedServerSuite {
 protected:
  CommandResult Run(const std::vector<std::string>& argv) {
    CommandResult r = server_->run(argv);
    EXPECT_TRUE(r.exited() && r.exitCode() == 0) << argv[0] << ": " << r.describe() << "\n" << r.err;
    return r;
  }
};

TEST_F(XkbStock, XdpyinfoListsTheExtension) {
  const CommandResult r = Run({"xdpyinfo", "-ext", "XKEYBOARD"});
  EXPECT_TRUE(Has(r.out, "XKEYBOARD version 1.0 opcode:")) << r.out;
}

TEST_F(XkbStock, XsetSetsTheRepeatRateThroughTheControls) {
  Run({"xset", "r", "rate", "300", "25"});
  EXPECT_TRUE(Has(Run({"xset", "q"}).out, "auto repeat delay:  300    repeat rate:  25"));
  XkbWireClient x(server_->display(), ByteOrder::MSBFirst);
  ASSERT_TRUE(x.ok());
  Packet controls = x.Ask(x.Xkb(6).put16(XkbWireClient::kCoreKeyboard).put16(0));
  ASSERT_TRUE(controls.isReply());
  EXPECT_EQ(controls.card16(20), 300u);  // repeat delay
  EXPECT_EQ(controls.card16(22), 40u);   // repeat interval, ms
  Run({"xset", "r", "rate", "660", "25"});
  EXPECT_TRUE(Has(Run({"xset", "q"}).out, "auto repeat delay:  660    repeat rate:  25"));
}

TEST_F(XkbStock, XkbbellRingsTheBellThatAClientSelected) {
  XkbWireClient x(server_->display(), ByteOrder::MSBFirst);
  ASSERT_TRUE(x.ok());
  constexpr uint16_t kBellNotifyBit = 1 << 8;
  ASSERT_EQ(x.ErrorOf(x.Xkb(1)
                          .put16(XkbWireClient::kCoreKeyboard)
                          .put16(kBellNotifyBit)
                          .put16(0)
                          .put16(kBellNotifyBit)
                          .put16(0)
                          .put16(0)),
            0);
  Run({"xkbbell", "-nobeep", "-v", "30", "ding"});
  Packet atom = x.Ask(x.c().request(X_InternAtom).put16(4).put16(0).putString("ding").pad());
  ASSERT_TRUE(atom.isReply());
  std::vector<Packet> bells;
  for (const Packet& p : x.events())
    if (p.eventCode() == x.eventBase() && p.card8(1) == 8) bells.push_back(p);
  ASSERT_EQ(bells.size(), 1u);
  EXPECT_EQ(bells[0].card32(16), atom.card32(8));  // the bell's name
  EXPECT_EQ(bells[0].card8(24), 1);                // event only
}

// xkbevd runs a command for each BellNotify it gets; the bell is rung
// until xkbevd has selected the event and said so.
TEST_F(XkbStock, XkbevdPrintsTheBellEvent) {
  const std::string script = R"sh(
    dir=$(mktemp -d) || exit 1
    printf 'Bell() shell "echo RANG $(name)"\n' > "$dir/cfg"
    xkbevd -cfg "$dir/cfg" > "$dir/out" 2>&1 &
    evd=$!
    for i in $(seq 1 100); do
      xkbbell -nobeep bell_for_xkbevd
      grep -q "RANG bell_for_xkbevd" "$dir/out" && break
      sleep 0.1
    done
    kill $evd
    cat "$dir/out"
    rm -r "$dir"
  )sh";
  const CommandResult r = Run({"sh", "-c", script});
  EXPECT_TRUE(Has(r.out, "RANG bell_for_xkbevd")) << r.out;
}

// xdotool presses the modifiers each key's level needs, as it reads them
// from the keymap's key types: Shift for a capital, nothing for a lowercase
// letter (Caps Lock never). Besides Shift, the keys themselves and the
// state of each are compared.
TEST_F(XkbStock, XdotoolKeysReachTheFocusedWindow) {
  XcbClient c(server_->display());
  ASSERT_TRUE(c.ok());
  const xcb_window_t w =
      c.Window(c.root(), 0, 0, 100, 100, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE});
  xcb_map_window(c.c(), w);
  xcb_set_input_focus(c.c(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  c.Sync();
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::pair<uint8_t, uint16_t>> presses;  // key code, Shift and Lock state
  };
  const Case cases[] = {
      {{"xdotool", "key", "shift+a"}, {{kA, XCB_MOD_MASK_SHIFT}}},
      {{"xdotool", "type", "hello"}, {{kH, 0}, {kE, 0}, {kL, 0}, {kL, 0}, {kO, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.argv[1]);
    Run(k.argv);
    std::vector<std::pair<uint8_t, uint16_t>> presses;
    int allPresses = 0, releases = 0;
    for (const EventPtr& e : c.Events()) {
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(e.get());
      const int type = e->response_type & 0x7f;
      ASSERT_TRUE(type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) << type;
      EXPECT_EQ(key->event, w);
      allPresses += type == XCB_KEY_PRESS;
      releases += type == XCB_KEY_RELEASE;
      if (type == XCB_KEY_PRESS && key->detail != kShiftL)
        presses.emplace_back(key->detail, key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK));
    }
    EXPECT_EQ(presses, k.presses);
    EXPECT_EQ(releases, allPresses);
  }
  // Should Caps Lock have come after all, it is not left locked for the
  // suite's next tests.
  XkbWireClient x(server_->display(), ByteOrder::LSBFirst);
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(x.ErrorOf(x.Xkb(5).put16(XkbWireClient::kCoreKeyboard).put8(0xff).put8(0).put32(0).put16(0).put16(0)), 0);
  xcb_destroy_window(c.c(), w);
  c.Sync();
}

// xdotool moves the pointer and clicks: the window under it sees the motion
// (the move that brings the pointer in is told by EnterNotify alone) and the
// button's press and release.
TEST_F(XkbStock, XdotoolPointerReachesTheWindowUnderIt) {
  XcbClient c(server_->display());
  ASSERT_TRUE(c.ok());
  const xcb_window_t w = c.Window(c.root(), 200, 150, 100, 100, 0, XCB_CW_EVENT_MASK,
                                  {XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                   XCB_EVENT_MASK_BUTTON_RELEASE});
  xcb_map_window(c.c(), w);
  c.Sync();
  c.Events();
  Run({"xdotool", "mousemove", "210", "160"});
  Run({"xdotool", "mousemove", "230", "170"});
  Run({"xdotool", "click", "1"});
  c.Sync();
  bool moved = false;
  std::vector<int> buttons;  // +n pressed, -n released
  for (const EventPtr& e : c.Events()) {
    const int type = e->response_type & 0x7f;
    const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e.get());
    if (type == XCB_MOTION_NOTIFY && b->event_x == 30 && b->event_y == 20) moved = true;
    if (type == XCB_BUTTON_PRESS) buttons.push_back(b->detail);
    if (type == XCB_BUTTON_RELEASE) buttons.push_back(-b->detail);
  }
  EXPECT_TRUE(moved) << "a MotionNotify at (30, 20) in the window";
  EXPECT_EQ(buttons, (std::vector<int>{1, -1}));
  xcb_destroy_window(c.c(), w);
  c.Sync();
}

}  // namespace
}  // namespace hwtest
