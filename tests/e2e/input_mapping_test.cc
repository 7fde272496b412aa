// The keyboard and pointer mappings and controls through libxcb: what a
// client sets reads back, what it may not set is refused with the error
// and value the protocol names, and every other client hears of a mapping
// change by MappingNotify.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> Own(T* p) {
  return Reply<T>(p, &std::free);
}

class InputMapping : public SharedServerSuite {
 protected:
  void SetUp() override {
    client_ = std::make_unique<XcbClient>(server_->display());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
  }
  void TearDown() override { client_.reset(); }

  // The error of a request with a reply (0 when it succeeded), its value in
  // *value.
  template <class Cookie, class Fn>
  int ReplyError(Cookie cookie, Fn fn, uint32_t* value = nullptr) {
    xcb_generic_error_t* error = nullptr;
    free(fn(c_, cookie, &error));
    if (!error) return 0;
    const int code = error->error_code;
    if (value) *value = error->resource_id;
    free(error);
    return code;
  }

  Reply<xcb_query_pointer_reply_t> Query() {
    return Own(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, client_->root()), nullptr));
  }

  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
};

TEST_F(InputMapping, PointerMappingReadsBackAndNotifiesOthers) {
  XcbClient watcher(server_->display());
  ASSERT_TRUE(watcher.ok());
  watcher.Sync();
  auto before = Own(xcb_get_pointer_mapping_reply(c_, xcb_get_pointer_mapping(c_), nullptr));
  ASSERT_TRUE(before);
  const int n = xcb_get_pointer_mapping_map_length(before.get());
  ASSERT_GE(n, 3);
  std::vector<uint8_t> map(xcb_get_pointer_mapping_map(before.get()), xcb_get_pointer_mapping_map(before.get()) + n);
  std::vector<uint8_t> swapped = map;
  std::swap(swapped[0], swapped[2]);
  auto set = Own(xcb_set_pointer_mapping_reply(c_, xcb_set_pointer_mapping(c_, n, swapped.data()), nullptr));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, XCB_MAPPING_STATUS_SUCCESS);
  auto after = Own(xcb_get_pointer_mapping_reply(c_, xcb_get_pointer_mapping(c_), nullptr));
  ASSERT_TRUE(after);
  EXPECT_EQ(std::vector<uint8_t>(xcb_get_pointer_mapping_map(after.get()),
                                 xcb_get_pointer_mapping_map(after.get()) + n),
            swapped);
  auto notes = watcher.Events(XCB_MAPPING_NOTIFY);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(reinterpret_cast<xcb_mapping_notify_event_t*>(notes[0].get())->request, XCB_MAPPING_POINTER);
  // Restore for the other tests.
  free(xcb_set_pointer_mapping_reply(c_, xcb_set_pointer_mapping(c_, n, map.data()), nullptr));
}

TEST_F(InputMapping, PointerMappingRefusals) {
  auto current = Own(xcb_get_pointer_mapping_reply(c_, xcb_get_pointer_mapping(c_), nullptr));
  ASSERT_TRUE(current);
  const int n = xcb_get_pointer_mapping_map_length(current.get());
  struct Case {
    const char* what;
    std::vector<uint8_t> map;
    int error;
    uint32_t value;
  };
  std::vector<uint8_t> repeated(n, 0);
  repeated[0] = 3;
  repeated[1] = 3;
  std::vector<uint8_t> zeros(n, 0);
  const Case cases[] = {
      {"one entry too many", std::vector<uint8_t>(n + 1, 0), XCB_VALUE, static_cast<uint32_t>(n + 1)},
      {"a repeated button", repeated, XCB_VALUE, 3},
      {"several zero entries", zeros, 0, 0},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    const int error = ReplyError(xcb_set_pointer_mapping(c_, k.map.size(), k.map.data()),
                                 xcb_set_pointer_mapping_reply, &value);
    EXPECT_EQ(error, k.error) << k.what;
    if (k.error) {
      EXPECT_EQ(value, k.value) << k.what;
    }
  }
  const std::vector<uint8_t> original(xcb_get_pointer_mapping_map(current.get()),
                                      xcb_get_pointer_mapping_map(current.get()) + n);
  free(xcb_set_pointer_mapping_reply(c_, xcb_set_pointer_mapping(c_, n, original.data()), nullptr));
}

TEST_F(InputMapping, KeyboardMappingChangeReadsBackAndNotifiesOthers) {
  XcbClient watcher(server_->display());
  ASSERT_TRUE(watcher.ok());
  watcher.Sync();
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const uint8_t maxKey = setup->max_keycode;
  auto old = Own(xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, 38, 1), nullptr));
  ASSERT_TRUE(old);
  const int width = old->keysyms_per_keycode;
  ASSERT_GE(width, 2);
  std::vector<xcb_keysym_t> row(width, 0);
  row[0] = 'q';
  row[1] = 'Q';
  EXPECT_EQ(client_->ErrorOf(xcb_change_keyboard_mapping_checked(c_, 1, 38, width, row.data())), 0);
  auto now = Own(xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, 38, 1), nullptr));
  ASSERT_TRUE(now);
  ASSERT_EQ(xcb_get_keyboard_mapping_keysyms_length(now.get()), width);
  EXPECT_EQ(xcb_get_keyboard_mapping_keysyms(now.get())[0], static_cast<xcb_keysym_t>('q'));
  EXPECT_EQ(xcb_get_keyboard_mapping_keysyms(now.get())[1], static_cast<xcb_keysym_t>('Q'));
  auto notes = watcher.Events(XCB_MAPPING_NOTIFY);
  ASSERT_EQ(notes.size(), 1u);
  auto* note = reinterpret_cast<xcb_mapping_notify_event_t*>(notes[0].get());
  EXPECT_EQ(note->request, XCB_MAPPING_KEYBOARD);
  EXPECT_EQ(note->first_keycode, 38);
  EXPECT_EQ(note->count, 1);

  // The last key code alone is accepted; two from it run past the end.
  std::vector<xcb_keysym_t> rows(2 * width, 0);
  EXPECT_EQ(client_->ErrorOf(xcb_change_keyboard_mapping_checked(c_, 1, maxKey, width, rows.data())), 0);
  uint32_t value = 0;
  EXPECT_EQ(client_->ErrorOf(xcb_change_keyboard_mapping_checked(c_, 2, maxKey, width, rows.data()), &value),
            XCB_VALUE);
  EXPECT_EQ(value, static_cast<uint32_t>(width));
  // Reading past the end reports the count.
  EXPECT_EQ(ReplyError(xcb_get_keyboard_mapping(c_, maxKey, 2), xcb_get_keyboard_mapping_reply, &value), XCB_VALUE);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(ReplyError(xcb_get_keyboard_mapping(c_, 7, 1), xcb_get_keyboard_mapping_reply, &value), XCB_VALUE);
  EXPECT_EQ(value, 7u);
  xcb_change_keyboard_mapping(c_, 1, 38, width, xcb_get_keyboard_mapping_keysyms(old.get()));
  client_->Sync();
}

TEST_F(InputMapping, ModifierMappingReadsBack) {
  auto old = Own(xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr));
  ASSERT_TRUE(old);
  const int per = old->keycodes_per_modifier;
  std::vector<xcb_keycode_t> original(xcb_get_modifier_mapping_keycodes(old.get()),
                                      xcb_get_modifier_mapping_keycodes(old.get()) + 8 * per);
  // Shift on key 50 only, Mod5 on key 38.
  std::vector<xcb_keycode_t> map(16, 0);
  map[0] = 50;
  map[14] = 38;
  auto set = Own(xcb_set_modifier_mapping_reply(c_, xcb_set_modifier_mapping(c_, 2, map.data()), nullptr));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, XCB_MAPPING_STATUS_SUCCESS);
  auto now = Own(xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr));
  ASSERT_TRUE(now);
  ASSERT_EQ(now->keycodes_per_modifier, 2);
  EXPECT_EQ(std::vector<xcb_keycode_t>(xcb_get_modifier_mapping_keycodes(now.get()),
                                       xcb_get_modifier_mapping_keycodes(now.get()) + 16),
            map);
  // A key code below the keyboard's range is refused with that key code.
  map[3] = 5;
  uint32_t value = 0;
  EXPECT_EQ(ReplyError(xcb_set_modifier_mapping(c_, 2, map.data()), xcb_set_modifier_mapping_reply, &value),
            XCB_VALUE);
  EXPECT_EQ(value, 5u);
  free(xcb_set_modifier_mapping_reply(c_, xcb_set_modifier_mapping(c_, per, original.data()), nullptr));
}

TEST_F(InputMapping, KeyboardControlTable) {
  struct Case {
    const char* what;
    uint32_t mask;
    std::vector<uint32_t> values;
    int error;
    uint32_t value;
  };
  const uint32_t minus1 = static_cast<uint32_t>(-1);
  const Case cases[] = {
      {"bell volume, pitch and duration", XCB_KB_BELL_PERCENT | XCB_KB_BELL_PITCH | XCB_KB_BELL_DURATION,
       {80, 440, 50}, 0, 0},
      {"LED 4 on", XCB_KB_LED | XCB_KB_LED_MODE, {4, XCB_LED_MODE_ON}, 0, 0},
      {"auto-repeat off", XCB_KB_AUTO_REPEAT_MODE, {XCB_AUTO_REPEAT_MODE_OFF}, 0, 0},
      {"key 38 repeats", XCB_KB_KEY | XCB_KB_AUTO_REPEAT_MODE, {38, XCB_AUTO_REPEAT_MODE_ON}, 0, 0},
      {"an LED without its mode", XCB_KB_LED, {3}, XCB_MATCH, 0},
      {"a key without its mode", XCB_KB_KEY, {38}, XCB_MATCH, 0},
      {"LED 33", XCB_KB_LED | XCB_KB_LED_MODE, {33, XCB_LED_MODE_ON}, XCB_VALUE, 33},
      {"click 101", XCB_KB_KEY_CLICK_PERCENT, {101}, XCB_VALUE, 101},
      {"pitch -2", XCB_KB_BELL_PITCH, {static_cast<uint32_t>(-2)}, XCB_VALUE, static_cast<uint32_t>(-2)},
      {"auto-repeat mode 3", XCB_KB_AUTO_REPEAT_MODE, {3}, XCB_VALUE, 3},
      {"a refused list changes nothing", XCB_KB_BELL_PERCENT | XCB_KB_LED, {10, 3}, XCB_MATCH, 0},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    const int error =
        client_->ErrorOf(xcb_change_keyboard_control_checked(c_, k.mask, k.values.data()), &value);
    EXPECT_EQ(error, k.error) << k.what;
    if (k.error == XCB_VALUE) {
      EXPECT_EQ(value, k.value) << k.what;
    }
  }
  auto got = Own(xcb_get_keyboard_control_reply(c_, xcb_get_keyboard_control(c_), nullptr));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bell_percent, 80);
  EXPECT_EQ(got->bell_pitch, 440);
  EXPECT_EQ(got->bell_duration, 50);
  EXPECT_EQ(got->led_mask & 8u, 8u);
  EXPECT_EQ(got->global_auto_repeat, XCB_AUTO_REPEAT_MODE_OFF);
  EXPECT_TRUE(got->auto_repeats[38 / 8] & (1 << (38 % 8)));

  // -1 takes the defaults back; Default restores the global flag.
  const uint32_t defaults[] = {minus1, minus1, minus1, XCB_AUTO_REPEAT_MODE_DEFAULT};
  EXPECT_EQ(client_->ErrorOf(xcb_change_keyboard_control_checked(
                c_, XCB_KB_BELL_PERCENT | XCB_KB_BELL_PITCH | XCB_KB_BELL_DURATION | XCB_KB_AUTO_REPEAT_MODE,
                defaults)),
            0);
  auto back = Own(xcb_get_keyboard_control_reply(c_, xcb_get_keyboard_control(c_), nullptr));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->global_auto_repeat, XCB_AUTO_REPEAT_MODE_ON);
  EXPECT_NE(back->bell_percent, 80);
}

TEST_F(InputMapping, PointerControlTable) {
  struct Case {
    const char* what;
    int16_t num, den, threshold;
    uint8_t doAccel, doThreshold;
    int error;
    uint32_t value;
    int wantNum, wantDen, wantThreshold;  // after the request
  };
  const Case cases[] = {
      {"3/1 and 4", 3, 1, 4, 1, 1, 0, 0, 3, 1, 4},
      {"threshold alone", 9, 9, 7, 0, 1, 0, 0, 3, 1, 7},
      {"denominator 0", 1, 0, 1, 1, 0, XCB_VALUE, 0, 3, 1, 7},
      {"negative numerator", -5, 1, 1, 1, 0, XCB_VALUE, static_cast<uint32_t>(-5), 3, 1, 7},
      {"do-acceleration 2", 1, 1, 1, 2, 0, XCB_VALUE, 2, 3, 1, 7},
      {"-1 takes the defaults", -1, -1, -1, 1, 1, 0, 0, 2, 1, 4},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(client_->ErrorOf(xcb_change_pointer_control_checked(c_, k.num, k.den, k.threshold, k.doAccel,
                                                                 k.doThreshold),
                               &value),
              k.error)
        << k.what;
    if (k.error) {
      EXPECT_EQ(value, k.value) << k.what;
    }
    auto got = Own(xcb_get_pointer_control_reply(c_, xcb_get_pointer_control(c_), nullptr));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->acceleration_numerator, k.wantNum) << k.what;
    EXPECT_EQ(got->acceleration_denominator, k.wantDen) << k.what;
    EXPECT_EQ(got->threshold, k.wantThreshold) << k.what;
  }
}

TEST_F(InputMapping, BellPercentRange) {
  for (int percent : {-100, -50, 0, 50, 100}) EXPECT_EQ(client_->ErrorOf(xcb_bell_checked(c_, percent)), 0) << percent;
  uint32_t value = 0;
  // The byte on the wire is signed: 101 and -101 are both out of range.
  EXPECT_EQ(client_->ErrorOf(xcb_bell_checked(c_, 101), &value), XCB_VALUE);
  EXPECT_EQ(value, 101u);
  EXPECT_EQ(client_->ErrorOf(xcb_bell_checked(c_, -101), &value), XCB_VALUE);
  EXPECT_EQ(value, static_cast<uint32_t>(-101));
}

// Stock clients: xmodmap's modifier listing, keycode and pointer edits.
TEST_F(InputMapping, XmodmapEditsAreSeen) {
  CommandResult pm = server_->run({"xmodmap", "-pm"});
  ASSERT_EQ(pm.status, 0) << pm.err;
  EXPECT_NE(pm.out.find("shift"), std::string::npos) << pm.out;
  EXPECT_NE(pm.out.find("Shift_L"), std::string::npos) << pm.out;

  client_->Sync();
  CommandResult key = server_->run({"xmodmap", "-e", "keycode 38 = q Q"});
  ASSERT_EQ(key.status, 0) << key.err;
  auto notes = client_->Events(XCB_MAPPING_NOTIFY);
  ASSERT_FALSE(notes.empty());
  auto row = Own(xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, 38, 1), nullptr));
  ASSERT_TRUE(row);
  EXPECT_EQ(xcb_get_keyboard_mapping_keysyms(row.get())[0], static_cast<xcb_keysym_t>('q'));

  CommandResult pointer = server_->run({"xmodmap", "-e", "pointer = 3 2 1"});
  ASSERT_EQ(pointer.status, 0) << pointer.err;
  auto map = Own(xcb_get_pointer_mapping_reply(c_, xcb_get_pointer_mapping(c_), nullptr));
  ASSERT_TRUE(map);
  ASSERT_GE(xcb_get_pointer_mapping_map_length(map.get()), 3);
  EXPECT_EQ(xcb_get_pointer_mapping_map(map.get())[0], 3);
  EXPECT_EQ(xcb_get_pointer_mapping_map(map.get())[2], 1);
  server_->run({"xmodmap", "-e", "pointer = default"});
}

// Malformed and out-of-range requests in both byte orders: each refused
// with the error and value the protocol names, the connection kept.
TEST_F(InputMapping, RawRequestsAreCheckedInBothByteOrders) {
  struct Case {
    const char* what;
    uint8_t opcode, data;
    std::vector<uint32_t> body;  // 32-bit words after the header
    int error;
    uint32_t value;  // for BadValue and BadCursor
  };
  const Case cases[] = {
      {"QueryPointer with an extra word", 38, 0, {1, 0}, XCB_LENGTH, 0},
      {"GetMotionEvents short", 39, 0, {1, 0}, XCB_LENGTH, 0},
      {"WarpPointer short", 41, 0, {0, 0, 0, 0}, XCB_LENGTH, 0},
      {"QueryKeymap with an extra word", 44, 0, {0}, XCB_LENGTH, 0},
      {"RecolorCursor short", 96, 0, {0, 0, 0}, XCB_LENGTH, 0},
      {"RecolorCursor of no cursor", 96, 0, {0x7ffff, 0, 0, 0}, XCB_CURSOR, 0x7ffff},
      {"ChangeKeyboardMapping one row of two short", 100, 1, {0x0200 | 38, 0}, XCB_LENGTH, 0},
      {"GetKeyboardMapping short", 101, 0, {}, XCB_LENGTH, 0},
      {"ChangeKeyboardControl two bits one value", 102, 0, {0x3, 50}, XCB_LENGTH, 0},
      {"ChangeKeyboardControl unknown bit", 102, 0, {0x100, 1}, XCB_VALUE, 0x100},
      {"GetKeyboardControl with an extra word", 103, 0, {0}, XCB_LENGTH, 0},
      {"Bell with an extra word", 104, 0, {0}, XCB_LENGTH, 0},
      {"ChangePointerControl short", 105, 0, {0}, XCB_LENGTH, 0},
      {"GetPointerControl with an extra word", 106, 0, {0}, XCB_LENGTH, 0},
      {"SetPointerMapping five entries in one word", 116, 5, {0}, XCB_LENGTH, 0},
      {"GetPointerMapping with an extra word", 117, 0, {0}, XCB_LENGTH, 0},
      {"SetModifierMapping two per modifier in one word", 118, 2, {0}, XCB_LENGTH, 0},
      {"GetModifierMapping with an extra word", 119, 0, {0}, XCB_LENGTH, 0},
  };
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    RawClient raw(order);
    ASSERT_TRUE(raw.connectDisplay(server_->display()));
    ASSERT_TRUE(raw.handshake());
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (order == ByteOrder::MSBFirst ? " (MSB first)" : " (LSB first)"));
      Request r = raw.request(k.opcode, k.data);
      for (uint32_t word : k.body) r.put32(word);
      const int seq = raw.send(r);
      ASSERT_GE(seq, 0);
      Packet p = raw.readReplyOrError(static_cast<uint16_t>(seq));
      ASSERT_TRUE(p.isError());
      EXPECT_EQ(p.errorCode(), k.error);
      EXPECT_EQ(p.majorOpcode(), k.opcode);
      if (k.error == XCB_VALUE || k.error == XCB_CURSOR) {
        EXPECT_EQ(p.badValue(), k.value);
      }
    }
    // Still connected: GetPointerControl answers.
    const int seq = raw.send(raw.request(106));
    EXPECT_TRUE(raw.readReplyOrError(static_cast<uint16_t>(seq)).isReply());
  }
}

// xset sets the bell, the acceleration, auto-repeat and an LED, and reads
// them all back.
TEST_F(InputMapping, XsetSettingsReadBack) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"xset", "b", "80", "440", "50"}, {"xset", "m", "3/1", "4"}, {"xset", "r", "off"},
        {"xset", "led", "4"}}) {
    CommandResult r = server_->run(argv);
    ASSERT_EQ(r.err.find("BadRequest"), std::string::npos) << "every request xset sends is served:\n" << r.err;
    ASSERT_EQ(r.status, 0) << argv[1] << ": " << r.err;
  }
  CommandResult q = server_->run({"xset", "q"});
  ASSERT_EQ(q.err.find("BadRequest"), std::string::npos) << "every request xset sends is served:\n" << q.err;
  for (const char* part : {"auto repeat:  off", "bell percent:  80", "bell pitch:  440", "bell duration:  50",
                           "acceleration:  3/1", "threshold:  4", "LED mask:  00000008"})
    EXPECT_NE(q.out.find(part), std::string::npos) << part << "\n" << q.out;
  server_->run({"xset", "b", "on"});
  server_->run({"xset", "r", "on"});
  server_->run({"xset", "-led", "4"});
  server_->run({"xset", "m", "default"});
}

// A mapping change that would change what a held key or button means is
// refused as busy and changes nothing; the key and button state show in
// QueryKeymap and QueryPointer.
TEST_F(InputMapping, HeldKeysAndButtonsMakeMappingsBusy) {
  XcbClient watcher(server_->display());
  ASSERT_TRUE(watcher.ok());
  watcher.Sync();
  auto fake = [&](uint8_t type, uint8_t detail) {
    EXPECT_EQ(client_->ErrorOf(xcb_test_fake_input_checked(c_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)),
              0);
  };
  auto old = Own(xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr));
  ASSERT_TRUE(old);
  const int per = old->keycodes_per_modifier;
  const std::vector<xcb_keycode_t> original(xcb_get_modifier_mapping_keycodes(old.get()),
                                            xcb_get_modifier_mapping_keycodes(old.get()) + 8 * per);
  const xcb_keycode_t shift = original[0];
  ASSERT_NE(shift, 0);
  fake(XCB_KEY_PRESS, shift);
  auto keys = Own(xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr));
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->keys[shift / 8] & (1 << (shift % 8)));
  EXPECT_TRUE(Query()->mask & XCB_MOD_MASK_SHIFT);

  // Shift without its held key: busy, unchanged, nobody told.
  std::vector<xcb_keycode_t> without = original;
  for (int i = 0; i < per; i++)
    if (without[i] == shift) without[i] = 0;
  auto busy = Own(xcb_set_modifier_mapping_reply(c_, xcb_set_modifier_mapping(c_, per, without.data()), nullptr));
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, XCB_MAPPING_STATUS_BUSY);
  auto same = Own(xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr));
  ASSERT_TRUE(same);
  EXPECT_EQ(std::vector<xcb_keycode_t>(xcb_get_modifier_mapping_keycodes(same.get()),
                                       xcb_get_modifier_mapping_keycodes(same.get()) + 8 * per),
            original);
  EXPECT_TRUE(watcher.Events(XCB_MAPPING_NOTIFY).empty());
  fake(XCB_KEY_RELEASE, shift);
  auto done = Own(xcb_set_modifier_mapping_reply(c_, xcb_set_modifier_mapping(c_, per, without.data()), nullptr));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, XCB_MAPPING_STATUS_SUCCESS);
  EXPECT_EQ(watcher.Events(XCB_MAPPING_NOTIFY).size(), 1u);
  free(xcb_set_modifier_mapping_reply(c_, xcb_set_modifier_mapping(c_, per, original.data()), nullptr));

  // Button 1 held: a map that moves it is busy; one that leaves it alone
  // is not.
  auto pmap = Own(xcb_get_pointer_mapping_reply(c_, xcb_get_pointer_mapping(c_), nullptr));
  ASSERT_TRUE(pmap);
  const int n = xcb_get_pointer_mapping_map_length(pmap.get());
  ASSERT_GE(n, 5);
  const std::vector<uint8_t> identity(xcb_get_pointer_mapping_map(pmap.get()),
                                      xcb_get_pointer_mapping_map(pmap.get()) + n);
  fake(XCB_BUTTON_PRESS, 1);
  EXPECT_TRUE(Query()->mask & XCB_BUTTON_MASK_1);
  std::vector<uint8_t> moves1 = identity, keeps1 = identity;
  std::swap(moves1[0], moves1[2]);
  std::swap(keeps1[3], keeps1[4]);
  auto p1 = Own(xcb_set_pointer_mapping_reply(c_, xcb_set_pointer_mapping(c_, n, moves1.data()), nullptr));
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->status, XCB_MAPPING_STATUS_BUSY);
  auto p2 = Own(xcb_set_pointer_mapping_reply(c_, xcb_set_pointer_mapping(c_, n, keeps1.data()), nullptr));
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->status, XCB_MAPPING_STATUS_SUCCESS);
  fake(XCB_BUTTON_RELEASE, 1);
  free(xcb_set_pointer_mapping_reply(c_, xcb_set_pointer_mapping(c_, n, identity.data()), nullptr));
}

}  // namespace
}  // namespace hwtest
