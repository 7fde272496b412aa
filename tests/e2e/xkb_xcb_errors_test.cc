// XKEYBOARD through the stock client library libxcb-xkb (its own byte
// order only): the errors malformed requests of every family get, each
// with its code, minor opcode and error value, whether the library hands
// them back in place of the reply or among the events; the requests that
// need the version handshake first; and one well-formed exchange per
// family whose reply the library parses, checked against the built-in
// keymap.
//
// libxcb-xkb lacks some of the protocol: ListComponents and GetKbdByName
// are sent without their component names (so the server can only refuse
// them), LatchLockState has no latch mask, SetMap's per-key lists are not
// padded (an odd count of 2-byte entries trips the library's own length
// check), and there are no geometry requests at all, so GetGeometry goes
// through libxcb's generic request sender under the library's extension
// record.
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
// The library's header names two fields "explicit", a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "support/xcb_suite.h"

namespace hwtest {
namespace {

using ErrorPtr = std::unique_ptr<xcb_generic_error_t, decltype(&std::free)>;
template <typename T>
using ReplyPtr = std::unique_ptr<T, decltype(&std::free)>;

constexpr uint16_t kCoreKbd = XCB_XKB_ID_USE_CORE_KBD, kCorePtr = XCB_XKB_ID_USE_CORE_PTR;
constexpr uint16_t kNoDevice = 0x55;
constexpr uint16_t kDfltClass = XCB_XKB_LED_CLASS_DFLT_XI_CLASS, kDfltId = XCB_XKB_ID_DFLT_XI_ID;
constexpr int kBadAccess = 10, kBadValue = 2, kBadAtom = 5, kBadMatch = 8, kBadLength = 16;
// Stands for the extension's own Keyboard error, whose code the server
// chooses.
constexpr int kKeyboard = -1;
constexpr uint8_t kGetGeometry = 19;
constexpr uint8_t kShift = 0x1, kLock = 0x2;

constexpr uint32_t Value(unsigned detail, uint32_t quantity) { return detail << 24 | (quantity & 0xffffff); }

template <typename T>
ReplyPtr<T> Own(T* reply) {
  return ReplyPtr<T>(reply, &std::free);
}

// What a case sends its request through: the connection, and the two ways
// libxcb hands an error back.
struct Peer {
  xcb_connection_t* c;

  // A checked request without a reply.
  ErrorPtr Checked(xcb_void_cookie_t cookie) const { return ErrorPtr(xcb_request_check(c, cookie), &std::free); }
  // A request with a reply, checked by default: the error in place of the
  // reply.
  template <typename Reply, typename Cookie>
  ErrorPtr Checked(Reply* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) const {
    xcb_generic_error_t* e = nullptr;
    Reply* r = reply(c, cookie, &e);
    EXPECT_EQ(r, nullptr) << "a reply instead of the error";
    std::free(r);
    return ErrorPtr(e, &std::free);
  }
  // An unchecked request without a reply: its error comes with the events.
  ErrorPtr Unchecked(xcb_void_cookie_t cookie) const { return AmongEvents(cookie.sequence); }
  // An unchecked request with a reply: no reply, the error among the events.
  template <typename Reply, typename Cookie>
  ErrorPtr Unchecked(Reply* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) const {
    Reply* r = reply(c, cookie, nullptr);
    EXPECT_EQ(r, nullptr) << "a reply instead of the error";
    std::free(r);
    return AmongEvents(cookie.sequence);
  }
  // The error of the request with that sequence number among the events
  // received by the end of a round trip; any other error there fails.
  ErrorPtr AmongEvents(unsigned sequence) const {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ErrorPtr found(nullptr, &std::free);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if (e->response_type != 0) {
        std::free(e);
        continue;
      }
      auto* error = reinterpret_cast<xcb_generic_error_t*>(e);
      if (error->full_sequence == sequence && !found) {
        found.reset(error);
        continue;
      }
      ADD_FAILURE() << "a stray error " << int{error->error_code} << " of request " << error->full_sequence;
      std::free(e);
    }
    return found;
  }
};

// A request that must fail: its minor opcode, the error code and, where
// the server sets one, the error value.
struct Refusal {
  const char* what;
  uint8_t minor;
  int code;
  std::optional<uint32_t> value;
  std::function<ErrorPtr(const Peer&)> send;
};

class XkbXcb : public SharedXcbSuite {
 protected:
  void SetUp() override {
    SharedXcbSuite::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xkb_id);
    ASSERT_TRUE(ext && ext->present) << "XKEYBOARD is present";
    major_ = ext->major_opcode;
    firstEvent_ = ext->first_event;
    keyboardError_ = ext->first_error;
    auto use = Own(xcb_xkb_use_extension_reply(c_, xcb_xkb_use_extension(c_, 1, 0), nullptr));
    ASSERT_TRUE(use && use->supported);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    minKey_ = setup->min_keycode;
    maxKey_ = setup->max_keycode;
  }

  void ExpectRefusals(const Peer& peer, const std::vector<Refusal>& cases) {
    for (const Refusal& k : cases) {
      SCOPED_TRACE(k.what);
      ErrorPtr e = k.send(peer);
      ASSERT_TRUE(e) << "no error";
      EXPECT_EQ(e->error_code, k.code == kKeyboard ? keyboardError_ : k.code);
      EXPECT_EQ(e->major_code, major_);
      EXPECT_EQ(e->minor_code, k.minor);
      if (k.value) {
        EXPECT_EQ(e->resource_id, *k.value);
      }
    }
  }

  ReplyPtr<xcb_xkb_get_state_reply_t> State() {
    return Own(xcb_xkb_get_state_reply(c_, xcb_xkb_get_state(c_, kCoreKbd), nullptr));
  }
  ReplyPtr<xcb_xkb_get_controls_reply_t> Controls() {
    return Own(xcb_xkb_get_controls_reply(c_, xcb_xkb_get_controls(c_, kCoreKbd), nullptr));
  }
  uint32_t IndicatorState() {
    auto r = Own(xcb_xkb_get_indicator_state_reply(c_, xcb_xkb_get_indicator_state(c_, kCoreKbd), nullptr));
    EXPECT_TRUE(r);
    return r ? r->state : 0;
  }

  // Locks (or unlocks) modifiers of the core keyboard.
  xcb_void_cookie_t LockMods(uint8_t affect, uint8_t locks) {
    return xcb_xkb_latch_lock_state_checked(c_, kCoreKbd, affect, locks, 0, 0, 0, 0, 0);
  }

  // GetGeometry, which libxcb-xkb does not have, sent through libxcb under
  // the library's extension record; its sequence number.
  unsigned GetGeometry(uint16_t device, xcb_atom_t name) {
    struct {
      uint8_t major, minor;
      uint16_t length;
      uint16_t deviceSpec, pad;
      uint32_t name;
    } request{0, kGetGeometry, 0, device, 0, name};
    static const xcb_protocol_request_t kRequest = {2, &xcb_xkb_id, kGetGeometry, 0};
    iovec parts[4];
    parts[2] = {&request, sizeof request};
    parts[3] = {nullptr, 0};
    return xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &kRequest);
  }

  uint8_t major_ = 0, firstEvent_ = 0, keyboardError_ = 0;
  uint8_t minKey_ = 0, maxKey_ = 0;
};

// ---- Errors ----------------------------------------------------------------------------------

TEST_F(XkbXcb, RequestsBeforeTheHandshakeAreRefused) {
  XcbClient fresh(server_->displayName());
  ASSERT_TRUE(fresh.ok());
  xcb_connection_t* c = fresh.c();
  const Peer peer{c};
  const std::vector<Refusal> refusals = {
      {"GetState", XCB_XKB_GET_STATE, kBadAccess, std::nullopt,
       [](const Peer& p) { return p.Checked(xcb_xkb_get_state_reply, xcb_xkb_get_state(p.c, kCoreKbd)); }},
      {"Bell", XCB_XKB_BELL, kBadAccess, std::nullopt,
       [](const Peer& p) {
         return p.Unchecked(xcb_xkb_bell(p.c, kCoreKbd, kDfltClass, kDfltId, 0, 0, 1, 0, 0, 0, 0));
       }},
      {"GetMap", XCB_XKB_GET_MAP, kBadAccess, std::nullopt,
       [](const Peer& p) {
         return p.Checked(xcb_xkb_get_map_reply, xcb_xkb_get_map(p.c, kCoreKbd, XCB_XKB_MAP_PART_KEY_TYPES, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
       }},
      {"PerClientFlags", XCB_XKB_PER_CLIENT_FLAGS, kBadAccess, std::nullopt,
       [](const Peer& p) {
         return p.Checked(xcb_xkb_per_client_flags_reply, xcb_xkb_per_client_flags(p.c, kCoreKbd, 0, 0, 0, 0, 0));
       }},
  };
  ExpectRefusals(peer, refusals);

  // The debugging switches need no handshake.
  auto debug = Own(xcb_xkb_set_debugging_flags_reply(c, xcb_xkb_set_debugging_flags(c, 0, 0, 0, 0, 0, nullptr),
                                                     nullptr));
  ASSERT_TRUE(debug);
  EXPECT_EQ(debug->supportedFlags, 0xffffffffu);

  // A version the server does not speak leaves the client unaware.
  auto refused = Own(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 2, 0), nullptr));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->supported, 0);
  EXPECT_EQ(refused->serverMajor, 1);
  EXPECT_EQ(refused->serverMinor, 0);
  ExpectRefusals(peer, {refusals[0]});

  auto accepted = Own(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->supported, 1);
  xcb_generic_error_t* e = nullptr;
  auto state = Own(xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, kCoreKbd), &e));
  EXPECT_TRUE(state);
  EXPECT_EQ(e, nullptr);
  std::free(e);
}

TEST_F(XkbXcb, MalformedRequestsGetTheirErrors) {
  auto controls = Controls();
  ASSERT_TRUE(controls);
  const uint8_t groups = controls->numGroups;
  ASSERT_LT(groups, 4) << "a redirect past the last group needs fewer than four";
  auto compat = Own(xcb_xkb_get_compat_map_reply(c_, xcb_xkb_get_compat_map(c_, kCoreKbd, 0, 1, 0, 0), nullptr));
  ASSERT_TRUE(compat);
  const uint16_t interpretations = compat->nTotalSI;
  const xcb_atom_t capsLock = client_->Atom("Caps Lock");
  const uint8_t minKey = minKey_, maxKey = maxKey_;
  constexpr uint8_t kSpareKey = 200;

  const std::vector<Refusal> refusals = {
      {"SelectEvents on no device", XCB_XKB_SELECT_EVENTS, kKeyboard, Value(0xff, kNoDevice),
       [](const Peer& p) {
         return p.Checked(xcb_xkb_select_events_checked(p.c, kNoDevice, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
                                                        XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, nullptr));
       }},
      {"SelectEvents of a state detail past the legal ones", XCB_XKB_SELECT_EVENTS, kBadValue, Value(2, 0x4000),
       [](const Peer& p) {
         xcb_xkb_select_events_details_t details{};
         details.affectState = 0x4000;
         return p.Checked(xcb_xkb_select_events_aux_checked(p.c, kCoreKbd, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0,
                                                            0, &details));
       }},
      {"Bell louder than 100 percent", XCB_XKB_BELL, kBadValue, Value(2, 101),
       [](const Peer& p) {
         return p.Unchecked(xcb_xkb_bell(p.c, kCoreKbd, kDfltClass, kDfltId, 101, 0, 1, 0, 0, 0, 0));
       }},
      {"GetState of the core pointer", XCB_XKB_GET_STATE, kKeyboard, Value(0xfe, kCorePtr),
       [](const Peer& p) { return p.Checked(xcb_xkb_get_state_reply, xcb_xkb_get_state(p.c, kCorePtr)); }},
      {"LatchLockState locking outside its affect mask", XCB_XKB_LATCH_LOCK_STATE, kBadMatch, Value(1, kLock),
       [](const Peer& p) {
         return p.Checked(xcb_xkb_latch_lock_state_checked(p.c, kCoreKbd, kShift, kShift | kLock, 0, 0, 0, 0, 0));
       }},
      {"GetControls of no device", XCB_XKB_GET_CONTROLS, kKeyboard, Value(0xff, kNoDevice),
       [](const Peer& p) {
         return p.Unchecked(xcb_xkb_get_controls_reply, xcb_xkb_get_controls_unchecked(p.c, kNoDevice));
       }},
      {"SetControls of a repeat delay 0", XCB_XKB_SET_CONTROLS, kBadValue, Value(8, 30),
       [](const Peer& p) {
         const uint8_t perKey[32] = {};
         return p.Checked(xcb_xkb_set_controls_checked(p.c, kCoreKbd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       XCB_XKB_BOOL_CTRL_REPEAT_KEYS, 0, 30, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, perKey));
       }},
      {"SetControls redirecting into a group past the keyboard's", XCB_XKB_SET_CONTROLS, kBadValue,
       Value(13, uint32_t{groups} << 16 | groups),
       [groups](const Peer& p) {
         const uint8_t perKey[32] = {};
         const auto wrap = static_cast<uint8_t>(XCB_XKB_GROUPS_WRAP_REDIRECT_INTO_RANGE | groups << 4);
         return p.Checked(xcb_xkb_set_controls_checked(p.c, kCoreKbd, 0, 0, 0, 0, 0, 0, 0, 0, 0, wrap, 0, 0, 0,
                                                       XCB_XKB_CONTROL_GROUPS_WRAP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, perKey));
       }},
      {"GetMap of key symbols past the last key code", XCB_XKB_GET_MAP, kBadValue,
       Value(5, uint32_t(maxKey - 1) << 16 | 5 << 8 | maxKey),
       [maxKey](const Peer& p) {
         return p.Checked(xcb_xkb_get_map_reply,
                          xcb_xkb_get_map(p.c, kCoreKbd, 0, XCB_XKB_MAP_PART_KEY_SYMS, 0, 0,
                                          static_cast<uint8_t>(maxKey - 1), 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
       }},
      {"SetMap of key codes below 8", XCB_XKB_SET_MAP, kBadValue, Value(2, 2u << 16 | maxKey),
       [maxKey](const Peer& p) {
         return p.Checked(xcb_xkb_set_map_checked(p.c, kCoreKbd, 0, 0, 2, maxKey, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr));
       }},
      {"SetMap of a modifier-map entry outside its keys", XCB_XKB_SET_MAP, kBadValue,
       Value(0x63, uint32_t{kSpareKey} << 16 | kSpareKey << 8 | (kSpareKey + 1)),
       [minKey, maxKey](const Peer& p) {
         // The library does not pad the list, so it holds two entries of
         // 2 bytes; the first is refused.
         xcb_xkb_key_mod_map_t entries[2] = {{kSpareKey + 1, kShift}, {kSpareKey, kShift}};
         xcb_xkb_set_map_values_t values{};
         values.modmap = entries;
         return p.Checked(xcb_xkb_set_map_aux_checked(p.c, kCoreKbd, XCB_XKB_MAP_PART_MODIFIER_MAP, 0, minKey, maxKey,
                                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSpareKey, 1, 2, 0, 0,
                                                      0, 0, &values));
       }},
      {"GetCompatMap of interpretations past the end", XCB_XKB_GET_COMPAT_MAP, kBadValue, Value(5, interpretations),
       [](const Peer& p) {
         return p.Checked(xcb_xkb_get_compat_map_reply, xcb_xkb_get_compat_map(p.c, kCoreKbd, 0, 0, 0, 0xffff));
       }},
      {"SetCompatMap truncating past the end", XCB_XKB_SET_COMPAT_MAP, kBadValue, Value(2, interpretations),
       [interpretations](const Peer& p) {
         return p.Unchecked(xcb_xkb_set_compat_map(p.c, kCoreKbd, 0, 1, 0, static_cast<uint16_t>(interpretations + 1),
                                                   0, nullptr, nullptr));
       }},
      {"GetIndicatorState of the core pointer", XCB_XKB_GET_INDICATOR_STATE, kKeyboard, Value(0xfe, kCorePtr),
       [](const Peer& p) {
         return p.Checked(xcb_xkb_get_indicator_state_reply, xcb_xkb_get_indicator_state(p.c, kCorePtr));
       }},
      {"SetIndicatorMap of groups past the four", XCB_XKB_SET_INDICATOR_MAP, kBadValue, Value(3, 0x30),
       [](const Peer& p) {
         xcb_xkb_indicator_map_t map{};
         map.whichGroups = 0x31;
         return p.Checked(xcb_xkb_set_indicator_map_checked(p.c, kCoreKbd, 1u << 3, &map));
       }},
      {"GetNamedIndicator of None", XCB_XKB_GET_NAMED_INDICATOR, kBadAtom, 0u,
       [](const Peer& p) {
         return p.Checked(xcb_xkb_get_named_indicator_reply,
                          xcb_xkb_get_named_indicator(p.c, kCoreKbd, kDfltClass, kDfltId, XCB_ATOM_NONE));
       }},
      {"SetNamedIndicator of modifier parts past the five", XCB_XKB_SET_NAMED_INDICATOR, kBadValue, Value(0x11, 0x20),
       [capsLock](const Peer& p) {
         return p.Checked(xcb_xkb_set_named_indicator_checked(p.c, kCoreKbd, kDfltClass, kDfltId, capsLock, 0, 0, 1, 0,
                                                              0, 0, 0, 0x24, 0, 0, 0));
       }},
      {"GetNames of a part past the legal ones", XCB_XKB_GET_NAMES, kBadValue, Value(1, 0x4000),
       [](const Peer& p) {
         return p.Unchecked(xcb_xkb_get_names_reply, xcb_xkb_get_names_unchecked(p.c, kCoreKbd, 0x4001));
       }},
      {"SetNames renaming a canonical key type", XCB_XKB_SET_NAMES, kBadAccess, Value(4, 3),
       [capsLock](const Peer& p) {
         xcb_atom_t name = capsLock;
         xcb_xkb_set_names_values_t values{};
         values.typeNames = &name;
         return p.Checked(xcb_xkb_set_names_aux_checked(p.c, kCoreKbd, 0, XCB_XKB_NAME_DETAIL_KEY_TYPE_NAMES, 3, 1, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, &values));
       }},
      {"GetGeometry of a name that is no atom", kGetGeometry, kBadAtom, 0x7ffffff2u,
       [this](const Peer& p) {
         xcb_generic_error_t* e = nullptr;
         std::free(xcb_wait_for_reply(p.c, GetGeometry(kCoreKbd, 0x7ffffff2), &e));
         return ErrorPtr(e, &std::free);
       }},
      {"PerClientFlags of an unknown flag", XCB_XKB_PER_CLIENT_FLAGS, kBadValue, Value(1, 0x20),
       [](const Peer& p) {
         return p.Checked(xcb_xkb_per_client_flags_reply, xcb_xkb_per_client_flags(p.c, kCoreKbd, 0x21, 0, 0, 0, 0));
       }},
      // The library sends neither request's six counted names.
      {"ListComponents without its patterns", XCB_XKB_LIST_COMPONENTS, kBadLength, std::nullopt,
       [](const Peer& p) {
         return p.Checked(xcb_xkb_list_components_reply, xcb_xkb_list_components(p.c, kCoreKbd, 10));
       }},
      {"GetKbdByName without its component names", XCB_XKB_GET_KBD_BY_NAME, kBadLength, std::nullopt,
       [](const Peer& p) {
         return p.Checked(xcb_xkb_get_kbd_by_name_reply, xcb_xkb_get_kbd_by_name(p.c, kCoreKbd, 0, 0x01, 0));
       }},
      {"GetDeviceInfo of an unknown feature", XCB_XKB_GET_DEVICE_INFO, kBadValue, Value(1, 0x21),
       [](const Peer& p) {
         return p.Checked(xcb_xkb_get_device_info_reply,
                          xcb_xkb_get_device_info(p.c, kCoreKbd, 0x21, 0, 0, 0, kDfltClass, kDfltId));
       }},
      {"SetDeviceInfo of button actions on the keyboard", XCB_XKB_SET_DEVICE_INFO, kKeyboard, Value(0xfe, 1),
       [](const Peer& p) {
         xcb_xkb_action_t action{};
         return p.Checked(xcb_xkb_set_device_info_checked(p.c, kCoreKbd, 0, 1, XCB_XKB_XI_FEATURE_BUTTON_ACTIONS, 0,
                                                          &action, nullptr));
       }},
      {"SetDebuggingFlags of a message without its zero", XCB_XKB_SET_DEBUGGING_FLAGS, kBadValue, std::nullopt,
       [](const Peer& p) {
         const char message[] = "abc";
         return p.Checked(xcb_xkb_set_debugging_flags_reply,
                          xcb_xkb_set_debugging_flags(p.c, 3, 0, 0, 0, 0, message));
       }},
  };
  ExpectRefusals(Peer{c_}, refusals);

  // Nothing the refused requests named changed.
  auto after = Controls();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->repeatDelay, controls->repeatDelay);
  EXPECT_EQ(after->groupsWrap, controls->groupsWrap);
  auto compatAfter =
      Own(xcb_xkb_get_compat_map_reply(c_, xcb_xkb_get_compat_map(c_, kCoreKbd, 0, 1, 0, 0), nullptr));
  ASSERT_TRUE(compatAfter);
  EXPECT_EQ(compatAfter->nTotalSI, interpretations);
}

// ---- Replies and events the library parses ---------------------------------------------------

TEST_F(XkbXcb, StateLocksTheCapsLockLedAndIsReported) {
  auto before = State();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->lockedMods, 0);
  EXPECT_EQ(before->latchedMods, 0);
  EXPECT_EQ(before->group, 0);
  EXPECT_EQ(IndicatorState() & 0x1, 0u);

  // Modifier locks in detail, bells all.
  xcb_xkb_select_events_details_t details{};
  details.affectState = details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_LOCK;
  ASSERT_EQ(client_->ErrorOf(xcb_xkb_select_events_aux_checked(
                c_, kCoreKbd, XCB_XKB_EVENT_TYPE_STATE_NOTIFY | XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0,
                XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, &details)),
            0);
  ASSERT_EQ(client_->ErrorOf(LockMods(kLock, kLock)), 0);
  auto locked = State();
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->lockedMods, kLock);
  EXPECT_EQ(locked->mods, kLock);
  EXPECT_EQ(locked->compatState, kLock);
  EXPECT_EQ(IndicatorState() & 0x1, 0x1u) << "Caps Lock lights with Lock locked";
  ASSERT_EQ(client_->ErrorOf(xcb_xkb_bell_checked(c_, kCoreKbd, kDfltClass, kDfltId, 0, 0, 1, 0, 0, 0, 0)), 0);
  ASSERT_EQ(client_->ErrorOf(LockMods(kLock, 0)), 0);

  int states = 0, bells = 0;
  for (const EventPtr& e : client_->Events(firstEvent_)) {
    const auto* any = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(e.get());
    if (any->xkbType == XCB_XKB_STATE_NOTIFY) {
      EXPECT_EQ(any->changed & XCB_XKB_STATE_PART_MODIFIER_LOCK, XCB_XKB_STATE_PART_MODIFIER_LOCK);
      EXPECT_EQ(any->lockedMods, states == 0 ? kLock : 0);
      EXPECT_EQ(any->requestMajor, major_);
      EXPECT_EQ(any->requestMinor, XCB_XKB_LATCH_LOCK_STATE);
      states++;
    } else if (any->xkbType == XCB_XKB_BELL_NOTIFY) {
      const auto* bell = reinterpret_cast<const xcb_xkb_bell_notify_event_t*>(e.get());
      EXPECT_EQ(bell->bellClass, XCB_XKB_BELL_CLASS_RESULT_KBD_FEEDBACK_CLASS);
      EXPECT_EQ(bell->eventOnly, 1);
      bells++;
    }
  }
  EXPECT_EQ(states, 2);
  EXPECT_EQ(bells, 1);
  auto after = State();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->lockedMods, 0);
  EXPECT_EQ(IndicatorState() & 0x1, 0u);
  ASSERT_EQ(client_->ErrorOf(xcb_xkb_select_events_checked(
                c_, kCoreKbd, XCB_XKB_EVENT_TYPE_STATE_NOTIFY | XCB_XKB_EVENT_TYPE_BELL_NOTIFY,
                XCB_XKB_EVENT_TYPE_STATE_NOTIFY | XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, 0, nullptr)),
            0);
}

TEST_F(XkbXcb, ControlsPerClientFlagsAndDebuggingSwitches) {
  auto controls = Controls();
  ASSERT_TRUE(controls);
  EXPECT_EQ(controls->repeatDelay, 660);
  EXPECT_EQ(controls->repeatInterval, 40);
  // Repeat keys, mouse-keys acceleration, AccessX timeout and feedback,
  // audible bell, ignore group lock.
  EXPECT_EQ(controls->enabledControls, 0x13a1u);
  EXPECT_EQ(controls->slowKeysDelay, 300);
  EXPECT_EQ(controls->debounceDelay, 300);
  EXPECT_EQ(controls->mouseKeysDfltBtn, 1);
  EXPECT_EQ(controls->mouseKeysCurve, 500);
  EXPECT_GE(controls->numGroups, 1);

  const uint8_t perKey[32] = {};
  ASSERT_EQ(client_->ErrorOf(xcb_xkb_set_controls_checked(c_, kCoreKbd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          XCB_XKB_BOOL_CTRL_REPEAT_KEYS, 500, 25, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, perKey)),
            0);
  auto set = Controls();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->repeatDelay, 500);
  EXPECT_EQ(set->repeatInterval, 25);
  EXPECT_EQ(set->enabledControls, controls->enabledControls);
  ASSERT_EQ(client_->ErrorOf(xcb_xkb_set_controls_checked(c_, kCoreKbd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          XCB_XKB_BOOL_CTRL_REPEAT_KEYS, controls->repeatDelay,
                                                          controls->repeatInterval, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, perKey)),
            0);

  for (uint32_t value : {1u, 0u}) {
    auto flags = Own(xcb_xkb_per_client_flags_reply(
        c_,
        xcb_xkb_per_client_flags(c_, kCoreKbd, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, value, 0, 0, 0),
        nullptr));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->supported, 0x1fu);
    EXPECT_EQ(flags->value, value);
    EXPECT_EQ(flags->autoCtrls, 0u);
  }

  const char message[] = "xcb";
  auto debug = Own(xcb_xkb_set_debugging_flags_reply(c_, xcb_xkb_set_debugging_flags(c_, 4, 0, 0, 0, 0, message),
                                                     nullptr));
  ASSERT_TRUE(debug);
  EXPECT_EQ(debug->currentFlags, 0u);
  EXPECT_EQ(debug->supportedFlags, 0xffffffffu);
  EXPECT_EQ(debug->supportedCtrls, 0xffffffffu);
}

TEST_F(XkbXcb, KeyTypesSymbolsAndModifierMap) {
  constexpr uint8_t kKeyA = 38, kShiftL = 50;
  auto r = Own(xcb_xkb_get_map_reply(
      c_,
      xcb_xkb_get_map(c_, kCoreKbd, XCB_XKB_MAP_PART_KEY_TYPES,
                      XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP, 0, 0, kKeyA, 1, 0, 0, 0, 0, 0, 0, 0,
                      kShiftL, 1, 0, 0),
      nullptr));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->minKeyCode, minKey_);
  EXPECT_EQ(r->maxKeyCode, maxKey_);
  EXPECT_EQ(r->present, XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP);
  EXPECT_EQ(r->nTypes, 9);
  EXPECT_EQ(r->totalTypes, 9);
  EXPECT_EQ(r->firstKeySym, kKeyA);
  EXPECT_EQ(r->nKeySyms, 1);
  EXPECT_EQ(r->totalSyms, 4);
  EXPECT_EQ(r->totalModMapKeys, 1);

  xcb_xkb_get_map_map_t map{};
  xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(r.get()), r->nTypes, r->nKeySyms, r->nKeyActions, r->totalActions,
                             r->totalKeyBehaviors, r->virtualMods, r->totalKeyExplicit, r->totalModMapKeys,
                             r->totalVModMapKeys, r->present, &map);
  // The canonical types: one level, then three of two; ALPHABETIC looks at
  // Shift and Lock.
  std::vector<xcb_xkb_key_type_t> types;
  for (auto it = xcb_xkb_get_map_map_types_rtrn_iterator(r.get(), &map); it.rem; xcb_xkb_key_type_next(&it))
    types.push_back(*it.data);
  ASSERT_EQ(types.size(), 9u);
  EXPECT_EQ(types[0].numLevels, 1);
  for (int t = 1; t < 4; t++) EXPECT_EQ(types[t].numLevels, 2) << "type " << t;
  EXPECT_EQ(types[2].mods_mask, kShift | kLock);
  EXPECT_EQ(types[2].nMapEntries, 2);
  EXPECT_EQ(types[7].numLevels, 3) << "THREE_LEVEL";

  // The key's two groups are the first four symbols of its core row: a A,
  // then the Option layer's aring Aring.
  auto core = Own(xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, kKeyA, 1), nullptr));
  ASSERT_TRUE(core);
  ASSERT_GE(core->keysyms_per_keycode, 4);
  const xcb_keysym_t* row = xcb_get_keyboard_mapping_keysyms(core.get());
  EXPECT_EQ(row[0], xcb_keysym_t{'a'});
  EXPECT_EQ(row[1], xcb_keysym_t{'A'});
  EXPECT_EQ(row[2], xcb_keysym_t{0xe5});
  EXPECT_EQ(row[3], xcb_keysym_t{0xc5});
  xcb_xkb_key_sym_map_iterator_t syms = xcb_xkb_get_map_map_syms_rtrn_iterator(r.get(), &map);
  ASSERT_EQ(syms.rem, 1);
  const xcb_xkb_key_sym_map_t* a = syms.data;
  EXPECT_EQ(a->groupInfo & 0xf, 2);
  EXPECT_EQ(a->width, 2);
  EXPECT_EQ(a->kt_index[0], 2) << "ALPHABETIC";
  EXPECT_EQ(a->kt_index[1], 2) << "ALPHABETIC";
  ASSERT_EQ(xcb_xkb_key_sym_map_syms_length(a), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(xcb_xkb_key_sym_map_syms(a)[i], row[i]) << "symbol " << i;

  ASSERT_EQ(xcb_xkb_get_map_map_modmap_rtrn_length(r.get(), &map), 1);
  EXPECT_EQ(map.modmap_rtrn[0].keycode, kShiftL);
  EXPECT_EQ(map.modmap_rtrn[0].mods, kShift);
}

TEST_F(XkbXcb, CompatMapIndicatorMapsAndNamedIndicators) {
  auto compat = Own(xcb_xkb_get_compat_map_reply(
      c_, xcb_xkb_get_compat_map(c_, kCoreKbd, 0xf, 1, 0, 0), nullptr));
  ASSERT_TRUE(compat);
  EXPECT_EQ(compat->groupsRtrn, 0xf);
  EXPECT_EQ(compat->nTotalSI, 69);
  ASSERT_EQ(xcb_xkb_get_compat_map_si_rtrn_length(compat.get()), 69);
  const xcb_xkb_sym_interpret_t* si = xcb_xkb_get_compat_map_si_rtrn(compat.get());
  EXPECT_EQ(si[0].sym, 0xfe02u) << "ISO_Level2_Latch comes first";
  EXPECT_EQ(si[0].match, 0x80 | 0x4) << "level one only, exactly";
  EXPECT_EQ(si[0].mods, kShift);
  EXPECT_EQ(si[68].sym, 0u) << "any symbol at the end";
  EXPECT_EQ(si[68].match, 0x2) << "any of";
  EXPECT_EQ(si[68].mods, 0xff);
  ASSERT_EQ(xcb_xkb_get_compat_map_group_rtrn_length(compat.get()), 4);
  const xcb_xkb_mod_def_t* groups = xcb_xkb_get_compat_map_group_rtrn(compat.get());
  EXPECT_EQ(groups[0].vmods, 0);
  EXPECT_EQ(groups[1].vmods, 1 << 3) << "ModeSwitch";

  auto maps = Own(xcb_xkb_get_indicator_map_reply(c_, xcb_xkb_get_indicator_map(c_, kCoreKbd, 0x7), nullptr));
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->which, 0x7u);
  EXPECT_EQ(maps->realIndicators, 0x7u);
  ASSERT_EQ(xcb_xkb_get_indicator_map_maps_length(maps.get()), 3);
  const xcb_xkb_indicator_map_t* m = xcb_xkb_get_indicator_map_maps(maps.get());
  EXPECT_EQ(m[0].flags, 0x80) << "no explicit";
  EXPECT_EQ(m[0].whichMods, 0x4) << "locked";
  EXPECT_EQ(m[0].mods, kLock);
  EXPECT_EQ(m[1].vmods, 1 << 0) << "NumLock";

  auto num = Own(xcb_xkb_get_named_indicator_reply(
      c_, xcb_xkb_get_named_indicator(c_, kCoreKbd, kDfltClass, kDfltId, client_->Atom("Num Lock")), nullptr));
  ASSERT_TRUE(num);
  EXPECT_EQ(num->found, 1);
  EXPECT_EQ(num->ndx, 1);
  EXPECT_EQ(num->realIndicator, 1);
  EXPECT_EQ(num->map_whichMods, 0x4);
  EXPECT_EQ(num->map_vmod, 1 << 0);
  EXPECT_EQ(num->supported, 1);
  const xcb_atom_t nowhere = client_->Atom("hw no such LED");
  auto missing = Own(xcb_xkb_get_named_indicator_reply(
      c_, xcb_xkb_get_named_indicator(c_, kCoreKbd, kDfltClass, kDfltId, nowhere), nullptr));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->indicator, nowhere);
  EXPECT_EQ(missing->found, 0);
  EXPECT_EQ(missing->ndx, 255);
}

TEST_F(XkbXcb, NamesOfTheBuiltInKeymap) {
  auto r = Own(xcb_xkb_get_names_reply(c_, xcb_xkb_get_names(c_, kCoreKbd, 0x3fff), nullptr));
  ASSERT_TRUE(r);
  // No group, alias or radio-group names.
  EXPECT_EQ(r->which, 0x3fu | XCB_XKB_NAME_DETAIL_KEY_TYPE_NAMES | XCB_XKB_NAME_DETAIL_KT_LEVEL_NAMES |
                          XCB_XKB_NAME_DETAIL_INDICATOR_NAMES | XCB_XKB_NAME_DETAIL_VIRTUAL_MOD_NAMES |
                          XCB_XKB_NAME_DETAIL_KEY_NAMES);
  EXPECT_EQ(r->minKeyCode, minKey_);
  EXPECT_EQ(r->maxKeyCode, maxKey_);
  EXPECT_EQ(r->nTypes, 9);
  EXPECT_EQ(r->indicators, 0x3fu);
  EXPECT_EQ(r->virtualMods, 0xb);
  EXPECT_EQ(r->groupNames, 0);
  EXPECT_EQ(r->nKTLevels, 1 + 2 * 7 + 3);
  EXPECT_EQ(r->firstKey, minKey_);
  EXPECT_EQ(r->nKeys, maxKey_ - minKey_ + 1);

  xcb_xkb_get_names_value_list_t names{};
  xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(r.get()), r->nTypes, r->indicators,
                                      r->virtualMods, r->groupNames, r->nKeys, r->nKeyAliases, r->nRadioGroups,
                                      r->which, &names);
  const xcb_atom_t unknown = client_->Atom("unknown");
  EXPECT_EQ(names.keycodesName, unknown);
  EXPECT_EQ(names.compatName, unknown);
  EXPECT_EQ(names.typeNames[2], client_->Atom("ALPHABETIC"));
  EXPECT_EQ(names.typeNames[8], client_->Atom("SHIFT+ALT"));
  EXPECT_EQ(names.nLevelsPerType[7], 3);
  EXPECT_EQ(names.ktLevelNames[0], client_->Atom("Any"));
  EXPECT_EQ(names.ktLevelNames[1], client_->Atom("Base"));
  EXPECT_EQ(names.indicatorNames[0], client_->Atom("Caps Lock"));
  EXPECT_EQ(names.indicatorNames[5], client_->Atom("Group 2"));
  EXPECT_EQ(names.virtualModNames[0], client_->Atom("NumLock"));
  EXPECT_EQ(names.virtualModNames[1], client_->Atom("Alt"));
  EXPECT_EQ(names.virtualModNames[2], client_->Atom("ModeSwitch"));
  // The built-in keymap names every key as the rules' PC models name its
  // key code.
  auto keyName = [&](int key) { return std::string(names.keyNames[key - minKey_].name, 4); };
  EXPECT_EQ(keyName(8), "MDSW");
  EXPECT_EQ(keyName(9), std::string("ESC\0", 4));
  EXPECT_EQ(keyName(38), "AC01");
  for (int k = 0; k < r->nKeys; k++) EXPECT_NE(names.keyNames[k].name[0], 0) << "key " << minKey_ + k;
}

TEST_F(XkbXcb, DeviceInfoAndAGeometryNoKeyboardHas) {
  auto kbd = Own(xcb_xkb_get_device_info_reply(
      c_, xcb_xkb_get_device_info(c_, kCoreKbd, 0x1c, 0, 0, 0, kDfltClass, kDfltId), nullptr));
  ASSERT_TRUE(kbd);
  EXPECT_EQ(kbd->present, 0x1c);
  EXPECT_EQ(kbd->supported, 0x1e);
  EXPECT_EQ(kbd->unsupported, 0x01);
  EXPECT_EQ(kbd->totalBtns, 0);
  EXPECT_EQ(kbd->hasOwnState, 1);
  EXPECT_NE(kbd->dfltKbdFB, XCB_XKB_ID_XI_NONE);
  EXPECT_GT(xcb_xkb_get_device_info_name_length(kbd.get()), 0);
  ASSERT_EQ(kbd->nDeviceLedFBs, 1);
  xcb_xkb_device_led_info_iterator_t leds = xcb_xkb_get_device_info_leds_iterator(kbd.get());
  ASSERT_EQ(leds.rem, 1);
  const xcb_xkb_device_led_info_t* led = leds.data;
  EXPECT_EQ(led->ledClass, XCB_XKB_LED_CLASS_RESULT_KBD_FEEDBACK_CLASS);
  EXPECT_EQ(led->ledID, kbd->dfltKbdFB);
  EXPECT_EQ(led->namesPresent, 0x3fu);
  EXPECT_EQ(led->mapsPresent, 0x7u);
  EXPECT_EQ(led->physIndicators, 0x7u);
  ASSERT_EQ(xcb_xkb_device_led_info_names_length(led), 6);
  EXPECT_EQ(xcb_xkb_device_led_info_names(led)[0], client_->Atom("Caps Lock"));
  ASSERT_EQ(xcb_xkb_device_led_info_maps_length(led), 3);
  EXPECT_EQ(xcb_xkb_device_led_info_maps(led)[0].mods, kLock);

  auto ptr = Own(xcb_xkb_get_device_info_reply(
      c_, xcb_xkb_get_device_info(c_, kCorePtr, XCB_XKB_XI_FEATURE_BUTTON_ACTIONS, 1, 0, 0, kDfltClass, kDfltId),
      nullptr));
  ASSERT_TRUE(ptr);
  EXPECT_EQ(ptr->present, XCB_XKB_XI_FEATURE_BUTTON_ACTIONS);
  EXPECT_GE(ptr->totalBtns, 3);
  EXPECT_EQ(ptr->nBtnsWanted, ptr->totalBtns);
  EXPECT_EQ(ptr->nBtnsRtrn, 0) << "no button has an action";
  EXPECT_EQ(ptr->dfltKbdFB, XCB_XKB_ID_XI_NONE);
  EXPECT_EQ(ptr->nDeviceLedFBs, 0);

  // A name that is an atom but no geometry's: found false, the name given
  // back, nothing else.
  const xcb_atom_t name = client_->Atom("hw no such geometry");
  xcb_generic_error_t* e = nullptr;
  auto* geometry = static_cast<uint8_t*>(xcb_wait_for_reply(c_, GetGeometry(kCoreKbd, name), &e));
  ASSERT_TRUE(geometry) << "error " << (e ? int{e->error_code} : 0);
  std::free(e);
  uint32_t named = 0, length = 0;
  std::memcpy(&named, geometry + 8, 4);
  std::memcpy(&length, geometry + 4, 4);
  EXPECT_EQ(named, name);
  EXPECT_EQ(geometry[12], 0) << "found";
  EXPECT_EQ(length, 0u);
  std::free(geometry);
}

}  // namespace
}  // namespace hwtest
