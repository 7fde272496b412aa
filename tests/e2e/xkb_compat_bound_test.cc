// The compatibility map has a bound: SetCompatMap grows it up to the bound
// and no further (BadAlloc, the map as it was), and a map grown to the
// bound still gives each key the actions of its symbols after a mapping
// change, the interpretation at the map's very end among them.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
// The library's header names two fields "explicit", a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "extensions/input/xkb/xkbkeymap.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

template <typename T>
using ReplyPtr = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
ReplyPtr<T> Own(T* reply) {
  return ReplyPtr<T>(reply, &std::free);
}

constexpr uint16_t kCoreKbd = XCB_XKB_ID_USE_CORE_KBD;
constexpr int kBadAlloc = 11;
// Key codes of the US layout the back end builds.
constexpr xcb_keycode_t kA = 38, kB = 56;
constexpr uint8_t kMod3 = 0x20;

// An interpretation that matches its symbol on any key: SetMods of mods.
xcb_xkb_sym_interpret_t SetModsFor(xcb_keysym_t sym, uint8_t mods) {
  xcb_xkb_sym_interpret_t si{};
  si.sym = sym;
  si.match = XCB_XKB_SYM_INTERPRET_MATCH_ANY_OF_OR_NONE;
  si.virtualMod = 0xff;
  si.action.type = XCB_XKB_SA_TYPE_SET_MODS;
  si.action.data[1] = mods;  // mask (after the flags)
  si.action.data[2] = mods;  // real modifiers
  return si;
}

class XkbCompatBound : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ServerHarness>(ServerOptions{});
    ASSERT_TRUE(server_->start()) << server_->error();
    client_ = std::make_unique<XcbClient>(server_->display());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
    auto version = Own(xcb_xkb_use_extension_reply(c_, xcb_xkb_use_extension(c_, 1, 0), nullptr));
    ASSERT_TRUE(version && version->supported);
  }

  uint16_t Total() {
    auto r = Own(xcb_xkb_get_compat_map_reply(c_, xcb_xkb_get_compat_map(c_, kCoreKbd, 0, 1, 0, 0), nullptr));
    EXPECT_TRUE(r);
    return r ? r->nTotalSI : 0;
  }
  // SetCompatMap of interpretations from first on; the error code, 0 for none.
  int SetInterpretations(uint16_t first, const std::vector<xcb_xkb_sym_interpret_t>& si, bool recompute = false) {
    xcb_generic_error_t* e = xcb_request_check(
        c_, xcb_xkb_set_compat_map_checked(c_, kCoreKbd, recompute, 0, 0, first, static_cast<uint16_t>(si.size()),
                                           si.data(), nullptr));
    const int code = e ? e->error_code : 0;
    std::free(e);
    return code;
  }
  // The first action of the key: its type and its modifier mask.
  std::pair<int, int> FirstAction(xcb_keycode_t key) {
    auto r = Own(xcb_xkb_get_map_reply(
        c_,
        xcb_xkb_get_map(c_, kCoreKbd, 0, XCB_XKB_MAP_PART_KEY_ACTIONS, 0, 0, 0, 0, key, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                        0),
        nullptr));
    if (!r) return {-1, -1};
    xcb_xkb_get_map_map_t map{};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(r.get()), r->nTypes, r->nKeySyms, r->nKeyActions,
                               r->totalActions, r->totalKeyBehaviors, r->virtualMods, r->totalKeyExplicit,
                               r->totalModMapKeys, r->totalVModMapKeys, r->present, &map);
    if (r->nKeyActions != 1 || map.acts_rtrn_count[0] == 0) return {0, 0};
    return {map.acts_rtrn_acts[0].type, map.acts_rtrn_acts[0].setmods.mask};
  }
  // ChangeKeyboardMapping of one key with the symbols it has.
  void RemapKey(xcb_keycode_t key) {
    auto row = Own(xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, key, 1), nullptr));
    ASSERT_TRUE(row);
    xcb_generic_error_t* e = xcb_request_check(
        c_, xcb_change_keyboard_mapping_checked(c_, 1, key, row->keysyms_per_keycode,
                                                xcb_get_keyboard_mapping_keysyms(row.get())));
    EXPECT_EQ(e, nullptr);
    std::free(e);
  }

  std::unique_ptr<ServerHarness> server_;
  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
};

TEST_F(XkbCompatBound, TheMapGrowsToTheBoundAndAMappingChangeStillFindsItsLastEntry) {
  const uint16_t builtIn = Total();
  ASSERT_GT(builtIn, 0);
  ASSERT_LT(builtIn, XkbMaxSymInterprets);

  // Symbols no key has, then, as the very last entry, one for 'a'.
  std::vector<xcb_xkb_sym_interpret_t> filler;
  for (unsigned i = builtIn; i + 1 < XkbMaxSymInterprets; i++) filler.push_back(SetModsFor(0x1010000 + i, kMod3));
  // In requests of at most 256 entries, each appended at the end.
  for (size_t at = 0; at < filler.size(); at += 256) {
    const std::vector<xcb_xkb_sym_interpret_t> part(filler.begin() + at,
                                                     filler.begin() + std::min(filler.size(), at + 256));
    ASSERT_EQ(SetInterpretations(static_cast<uint16_t>(builtIn + at), part), 0) << at;
  }
  ASSERT_EQ(SetInterpretations(XkbMaxSymInterprets - 1, {SetModsFor('a', kMod3)}), 0);
  EXPECT_EQ(Total(), XkbMaxSymInterprets);

  // One past the bound is refused, whether appended or overwriting the end
  // and reaching past it; the map stays as it was.
  EXPECT_EQ(SetInterpretations(XkbMaxSymInterprets, {SetModsFor('b', kMod3)}), kBadAlloc);
  EXPECT_EQ(SetInterpretations(XkbMaxSymInterprets - 1, {SetModsFor('b', kMod3), SetModsFor('b', kMod3)}),
            kBadAlloc);
  EXPECT_EQ(Total(), XkbMaxSymInterprets);

  // The 'a' key takes the last interpretation's action when its mapping
  // changes; the 'b' key, which none names, keeps no action.
  EXPECT_EQ(FirstAction(kA), std::make_pair(0, 0));
  RemapKey(kA);
  RemapKey(kB);
  EXPECT_EQ(FirstAction(kA), std::make_pair(int{XCB_XKB_SA_TYPE_SET_MODS}, int{kMod3}));
  EXPECT_EQ(FirstAction(kB), std::make_pair(0, 0));

  // Every key derived again from the full map gives the same.
  ASSERT_EQ(SetInterpretations(0, {}, true), 0);
  EXPECT_EQ(FirstAction(kA), std::make_pair(int{XCB_XKB_SA_TYPE_SET_MODS}, int{kMod3}));
  EXPECT_EQ(FirstAction(kB), std::make_pair(0, 0));
}

}  // namespace
}  // namespace hwtest
