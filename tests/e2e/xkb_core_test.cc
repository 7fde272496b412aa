// The core keyboard under XKB, seen by stock clients and by a client that
// injects keys through XTEST: the core keysym table and modifier map XKB
// derives its keymap from read back unchanged, core mapping changes reach
// the keymap, the LEDs follow XKB's indicator maps, and key events carry
// the state XKB's actions make (Caps Lock locks; Mode_switch moves to the
// second group). Every case also runs with "-kb", where the core keyboard
// alone keeps the state, so each shows what XKB changes and what it keeps.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/conn_harness.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

// Key codes of the US layout the back end builds.
constexpr uint8_t kKeyA = 38, kShiftL = 50, kControlL = 37, kCapsLock = 66;

struct Mode {
  const char* name;
  std::vector<std::string> args;
  bool xkb;
};
const Mode kModes[] = {{"xkb", {}, true}, {"core", {"-kb"}, false}};
void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

// One server per test, in the product's rootless mode, with a client that
// holds it open (a reset would forget the mappings a test changed) and a
// focused window that selects the keyboard.
class XkbCore : public testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    client_ = std::make_unique<XcbClient>(server_.display());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
    window_ = client_->Window(client_->root(), 0, 0, 200, 200);
    ASSERT_EQ(client_->Select(window_, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE), 0);
    xcb_map_window(c_, window_);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    client_->Sync();
    client_->Events();
  }
  void TearDown() override {
    client_.reset();
    const int status = server_.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                                 << server_.serverOutput();
  }

  bool Xkb() const { return GetParam().xkb; }

  std::string Run(const std::vector<std::string>& argv) {
    CommandResult r = server_.run(argv);
    EXPECT_TRUE(r.exited() && r.exitCode() == 0) << argv[0] << ": " << r.describe() << "\n" << r.err;
    return r.out;
  }

  // The "LED mask" xset reports.
  std::string LedMask() {
    const std::string out = Run({"xset", "q"});
    const std::string label = "LED mask:  ";
    const size_t at = out.find(label);
    return at == std::string::npos ? out : out.substr(at + label.size(), 8);
  }

  void Key(uint8_t type, uint8_t key) { xcb_test_fake_input(c_, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0); }
  void Tap(uint8_t key) {
    Key(XCB_KEY_PRESS, key);
    Key(XCB_KEY_RELEASE, key);
  }

  // The state of the KeyPress of A that the window receives when A is
  // tapped now.
  int StateOfA() {
    client_->Events();
    Tap(kKeyA);
    client_->Sync();
    for (const EventPtr& e : client_->Events(XCB_KEY_PRESS)) {
      auto* press = reinterpret_cast<xcb_key_press_event_t*>(e.get());
      if (press->detail == kKeyA) return press->state;
    }
    return -1;
  }

  // The modifier and group bits of the pointer's state.
  int QueryMask() {
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> r(
        xcb_query_pointer_reply(c_, xcb_query_pointer(c_, client_->root()), nullptr), &std::free);
    return r ? r->mask & ~0x1f00 : -1;
  }

  static ServerOptions Options(const Mode& mode) {
    ServerOptions options;
    options.args = mode.args;
    options.mode = "-rootless";
    // The product makes the right Option key Mode_switch unless the user
    // says otherwise; these cases place Mode_switch themselves.
    static conn_test::TempDir home;
    const std::string preferences = home.path() + "/Library/Preferences";
    std::filesystem::create_directories(preferences);
    std::ofstream(preferences + "/com.quillet.QuilletPro.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>RightOptionSendsAlt</key>\n\t<true/>\n</dict>\n</plist>\n";
    options.env.push_back("HOME=" + home.path());
    return options;
  }

  ServerHarness server_{Options(GetParam())};
  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
};

TEST_P(XkbCore, XmodmapReadsTheCoreTableTheKeymapIsDerivedFrom) {
  const std::string keys = Run({"xmodmap", "-pke"});
  for (const char* line : {"keycode  38 = a A", "keycode  50 = Shift_L", "keycode  66 = Caps_Lock"})
    EXPECT_NE(keys.find(line), std::string::npos) << line << "\n" << keys;
  const std::string mods = Run({"xmodmap", "-pm"});
  for (const char* line : {"shift       Shift_L (0x32),  Shift_R (0x3e)", "lock        Caps_Lock (0x42)"})
    EXPECT_NE(mods.find(line), std::string::npos) << line << "\n" << mods;
}

TEST_P(XkbCore, AKeyboardMappingChangeReadsBack) {
  Run({"xmodmap", "-e", "keycode 66 = Mode_switch"});
  const std::string keys = Run({"xmodmap", "-pke"});
  EXPECT_NE(keys.find("keycode  66 = Mode_switch"), std::string::npos) << keys;
  EXPECT_NE(keys.find("keycode  38 = a A"), std::string::npos) << keys;
}

// XKB's indicator maps light LEDs 1 to 3 from locked modifiers only: set
// by hand they stay dark. An LED without a map is set as asked.
TEST_P(XkbCore, LedsSetByHand) {
  struct Case {
    std::vector<std::string> xset;
    const char* xkb;
    const char* core;
  };
  const Case cases[] = {
      {{"xset", "led", "4"}, "00000008", "00000008"},
      {{"xset", "led", "3"}, "00000008", "0000000c"},
      {{"xset", "-led", "4"}, "00000000", "00000004"},
      {{"xset", "-led"}, "00000000", "00000000"},
  };
  for (const Case& k : cases) {
    Run(k.xset);
    EXPECT_EQ(LedMask(), Xkb() ? k.xkb : k.core) << testing::PrintToString(k.xset);
  }
}

// What the client sees in the state of A's KeyPress after each sequence of
// keys, and the LEDs then; the undo sequence leaves the keyboard as it was.
TEST_P(XkbCore, KeyEventsCarryTheStateTheActionsMake) {
  struct Press {
    uint8_t type, key;
  };
  constexpr uint8_t KP = XCB_KEY_PRESS, KR = XCB_KEY_RELEASE;
  struct Case {
    const char* what;
    std::vector<Press> before, undo;
    int xkbState, coreState;
    const char* xkbLeds;
  };
  const Case cases[] = {
      {"nothing", {}, {}, 0, 0, "00000000"},
      {"Shift held", {{KP, kShiftL}}, {{KR, kShiftL}}, 0x1, 0x1, "00000000"},
      {"Control held", {{KP, kControlL}}, {{KR, kControlL}}, 0x4, 0x4, "00000000"},
      // Caps Lock locks Lock (and lights LED 1) until it is tapped again;
      // the core keyboard holds Lock only while the key is down.
      {"Caps Lock tapped", {{KP, kCapsLock}, {KR, kCapsLock}}, {{KP, kCapsLock}, {KR, kCapsLock}}, 0x2, 0x0,
       "00000001"},
      {"Caps Lock held", {{KP, kCapsLock}}, {{KR, kCapsLock}, {KP, kCapsLock}, {KR, kCapsLock}}, 0x2, 0x2,
       "00000001"},
  };
  for (const Case& k : cases) {
    for (const Press& p : k.before) Key(p.type, p.key);
    EXPECT_EQ(StateOfA(), Xkb() ? k.xkbState : k.coreState) << k.what;
    if (Xkb()) {
      EXPECT_EQ(LedMask(), k.xkbLeds) << k.what;
    }
    for (const Press& p : k.undo) Key(p.type, p.key);
    client_->Sync();
    EXPECT_EQ(StateOfA(), 0) << k.what << ", undone";
  }
}

// A press of a key that is down, and a release of a key that is up: XKB
// delivers a release and a press, or a press and a release, for every key;
// the core keyboard repeats only keys that are not modifiers and drops
// stray releases.
TEST_P(XkbCore, RepeatedPressesAndStrayReleases) {
  struct Delivered {
    uint8_t type, key;
    uint16_t state;
    bool operator==(const Delivered&) const = default;
  };
  constexpr uint8_t KP = XCB_KEY_PRESS, KR = XCB_KEY_RELEASE;
  struct Case {
    const char* what;
    std::vector<Delivered> fakes;  // state unused
    std::vector<Delivered> xkb, core;
  };
  const std::vector<Delivered> aTwice = {{KP, kKeyA, 0}, {KR, kKeyA, 0}, {KP, kKeyA, 0}, {KR, kKeyA, 0}};
  const Case cases[] = {
      {"a key pressed twice", {{KP, kKeyA, 0}, {KP, kKeyA, 0}, {KR, kKeyA, 0}}, aTwice, aTwice},
      {"a modifier pressed twice",
       {{KP, kShiftL, 0}, {KP, kShiftL, 0}, {KR, kShiftL, 0}},
       {{KP, kShiftL, 0}, {KR, kShiftL, 1}, {KP, kShiftL, 0}, {KR, kShiftL, 1}},
       {{KP, kShiftL, 0}, {KR, kShiftL, 1}}},
      {"a key released while up", {{KR, kKeyA, 0}}, {{KP, kKeyA, 0}, {KR, kKeyA, 0}}, {}},
  };
  for (const Case& k : cases) {
    client_->Events();
    for (const Delivered& f : k.fakes) Key(f.type, f.key);
    client_->Sync();
    std::vector<Delivered> got;
    for (const EventPtr& e : client_->Events()) {
      const int type = TypeOf(e);
      if (type != KP && type != KR) continue;
      auto* key = reinterpret_cast<xcb_key_press_event_t*>(e.get());
      got.push_back({static_cast<uint8_t>(type), key->detail, key->state});
    }
    const std::vector<Delivered>& want = Xkb() ? k.xkb : k.core;
    ASSERT_EQ(got.size(), want.size()) << k.what;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_TRUE(got[i] == want[i]) << k.what << ", event " << i << ": type " << int{got[i].type} << " key "
                                     << int{got[i].key} << " state " << got[i].state;
    }
  }
}

// Mode_switch on the key bound to Lock: under XKB holding it moves to the
// second group (bit 13 of the core state the pointer reports), and a client
// that does not know XKB sees that group's compatibility modifiers (the
// modifier the key is bound to, Lock); the core keyboard just holds Lock.
TEST_P(XkbCore, ModeSwitchHeldSelectsTheSecondGroup) {
  Run({"xmodmap", "-e", "keycode 66 = Mode_switch"});
  Key(XCB_KEY_PRESS, kCapsLock);
  client_->Sync();
  EXPECT_EQ(QueryMask(), Xkb() ? 0x2000 : 0x2);
  EXPECT_EQ(StateOfA(), 0x2);
  Key(XCB_KEY_RELEASE, kCapsLock);
  client_->Sync();
  EXPECT_EQ(QueryMask(), 0);
  EXPECT_EQ(StateOfA(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, XkbCore, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwtest
