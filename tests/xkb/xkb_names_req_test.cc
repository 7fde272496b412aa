// The names requests on a hand-made keyboard, in both byte orders: every
// refusal of SetNames with its error value (and nothing changed), every
// part set and read back, the reports, and the parts GetNames leaves out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "extensions/input/xkb/xkbnamesreq.h"
#include "tests/xkb/xkb_req_fixture.h"

namespace {

using xkbreq::Reply;
using xkbreq::Wire;

constexpr RequestRow kRows[] = {xkbGetNamesRow, xkbSetNamesRow};
constexpr uint16_t kCore = 0x100;

// The fixed part of SetNames after the device.
struct SetNamesHead {
  uint16_t vmods = 0;
  uint32_t which = 0;
  uint8_t firstType = 0, nTypes = 0, firstLevel = 0, nLevels = 0;
  uint32_t indicators = 0;
  uint8_t groups = 0, nRadioGroups = 0, firstKey = 0, nKeys = 0, nAliases = 0;
  uint16_t totalLevels = 0;
};

class NamesReq : public xkbreq::XkbRequestTest, public testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    XkbRequestTest::SetUp();
    Register(kRows);
    peer = NewPeer(GetParam());
  }

  Wire SetNames(const SetNamesHead& h) {
    return std::move(Fields(peer)
                         .u16(kCore)
                         .u16(h.vmods)
                         .u32(h.which)
                         .u8(h.firstType)
                         .u8(h.nTypes)
                         .u8(h.firstLevel)
                         .u8(h.nLevels)
                         .u32(h.indicators)
                         .u8(h.groups)
                         .u8(h.nRadioGroups)
                         .u8(h.firstKey)
                         .u8(h.nKeys)
                         .u8(h.nAliases)
                         .u8(0)
                         .u16(h.totalLevels));
  }
  Reply GetNames(uint32_t which) {
    EXPECT_EQ(Call(peer, X_kbGetNames, std::move(Fields(peer).u16(kCore).u16(0).u32(which))), Success);
    return OneReply(peer);
  }

  xkbreq::XkbRequestTest::Peer peer;
};

INSTANTIATE_TEST_SUITE_P(Orders, NamesReq, testing::ValuesIn(xkbreq::kOrders), xkbreq::OrderName);

TEST_P(NamesReq, RefusalsCarryTheirErrorValuesAndChangeNothing) {
  const uint32_t good = Atom("good");
  struct Case {
    const char* what;
    SetNamesHead head;
    std::function<void(Wire&)> data;
    int error;
    uint32_t value;
  };
  auto atoms = [](std::vector<uint32_t> list) {
    return [list](Wire& w) {
      for (uint32_t a : list) w.u32(a);
    };
  };
  auto none = [](Wire&) {};
  const Case cases[] = {
      {"which beyond the parts", {.which = 0xc000}, none, BadValue, 1u << 24 | 0xc000},
      {"a component name no atom", {.which = 0x5}, atoms({good, 0x7777}), BadAtom, 0x7777},
      {"no type names", {.which = XkbKeyTypeNamesMask, .firstType = 4, .nTypes = 0}, none, BadValue, 2u << 24},
      {"type names past the types", {.which = XkbKeyTypeNamesMask, .firstType = 6, .nTypes = 3},
       atoms({good, good, good}), BadValue, 3u << 24 | 6 << 16 | 3 << 8 | 8},
      {"a canonical type renamed", {.which = XkbKeyTypeNamesMask, .firstType = 3, .nTypes = 1}, atoms({good}),
       BadAccess, 4u << 24 | 3},
      {"no level names", {.which = XkbKTLevelNamesMask, .firstLevel = 0, .nLevels = 0}, none, BadValue, 5u << 24},
      {"level names past the types", {.which = XkbKTLevelNamesMask, .firstLevel = 7, .nLevels = 2}, none, BadValue,
       6u << 24 | 7 << 16 | 2 << 8 | 8},
      {"a level count that is not the type's",
       {.which = XkbKTLevelNamesMask, .firstLevel = 1, .nLevels = 2},
       [&](Wire& w) { w.u8(2).u8(2).u8(0).u8(0).u32(good).u32(good).u32(good).u32(good); }, BadMatch,
       7u << 24 | 2 << 16 | 3 << 8 | 2},
      {"indicator names without a mask", {.which = XkbIndicatorNamesMask}, none, BadMatch, 8},
      {"virtual modifier names without a mask", {.which = XkbVirtualModNamesMask}, none, BadMatch, 9},
      {"group names without a mask", {.which = XkbGroupNamesMask}, none, BadMatch, 10},
      {"an indicator name no atom", {.which = XkbIndicatorNamesMask, .indicators = 0x11}, atoms({good, 0x7778}),
       BadAtom, 0x7778},
      {"key names below the keys", {.which = XkbKeyNamesMask, .firstKey = 7, .nKeys = 1}, atoms({0}), BadValue,
       0x0bu << 24 | 8 << 16 | 7},
      {"key names past the keys", {.which = XkbKeyNamesMask, .firstKey = 250, .nKeys = 10}, none, BadValue,
       0x0cu << 24 | 255 << 16 | 250 << 8 | 10},
      {"no key names", {.which = XkbKeyNamesMask, .firstKey = 9, .nKeys = 0}, none, BadValue,
       0x0cu << 24 | 255 << 16 | 9 << 8},
      {"no radio groups", {.which = XkbRGNamesMask, .nRadioGroups = 0}, none, BadValue, 0x0du << 24},
      {"data left over", {.which = XkbKeycodesNameMask}, atoms({good, good}), BadLength, 9},
      {"data missing", {.which = XkbKeycodesNameMask | XkbSymbolsNameMask}, atoms({good}), BadLength, 8},
      {"aliases missing", {.which = XkbKeyAliasesMask, .nAliases = 2}, atoms({0, 0, 0}), BadLength, 10},
      {"level names missing", {.which = XkbKTLevelNamesMask, .firstLevel = 7, .nLevels = 1},
       [&](Wire& w) { w.u8(8).u8(0).u8(0).u8(0).u32(good); }, BadLength, 9},
      {"level counts missing", {.which = XkbKTLevelNamesMask, .firstLevel = 0, .nLevels = 5}, atoms({0x01010101}),
       BadLength, 8},
      {"indicator names missing", {.which = XkbIndicatorNamesMask, .indicators = 0xf0}, atoms({good, good, good}),
       BadLength, 10},
  };
  SelectAll(peer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wire w = SetNames(c.head);
    c.data(w);
    uint32_t value = 0;
    EXPECT_EQ(Call(peer, X_kbSetNames, std::move(w), &value), c.error);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_TRUE(Received(peer).empty());
  const XkbKeymapNames empty{};
  EXPECT_EQ(std::memcmp(&kb.names, &empty, sizeof empty), 0);
  for (int i = 0; i < kb.map.numTypes; i++) EXPECT_EQ(kb.map.types[i].name, 0u);

  uint32_t value = 0;
  EXPECT_EQ(Call(peer, X_kbGetNames, std::move(Fields(peer).u16(kCore).u16(0).u32(0x4000)), &value), BadValue);
  EXPECT_EQ(value, 1u << 24 | 0x4000);
  EXPECT_EQ(Call(peer, X_kbGetNames, std::move(Fields(peer).u16(kCore).u16(0).u32(0).u32(0))), BadLength);
  const Peer unaware = NewPeer(GetParam(), false);
  EXPECT_EQ(Call(unaware, X_kbGetNames, std::move(Fields(unaware).u16(kCore).u16(0).u32(1))), BadAccess);
  EXPECT_EQ(Call(unaware, X_kbSetNames, std::move(Fields(unaware).u32(kCore).u32(0).u32(0).u32(0).u32(0).u32(0))),
            BadAccess);
}

TEST_P(NamesReq, EveryPartIsStoredReadBackAndReported) {
  SelectAll(peer);
  const uint32_t keycodes = Atom("evdev"), compat = Atom("complete"), t4 = Atom("FOUR"), t5 = Atom("FIVE");
  const uint32_t l0 = Atom("Base"), l1 = Atom("Shift"), l2 = Atom("AltGr");
  const uint32_t caps = Atom("Caps Lock"), num = Atom("Num Lock"), alt = Atom("Alt"), g2 = Atom("Second");
  const uint32_t rg = Atom("radio");
  SetNamesHead h;
  h.which = XkbKeycodesNameMask | XkbCompatNameMask | XkbKeyTypeNamesMask | XkbKTLevelNamesMask |
            XkbIndicatorNamesMask | XkbVirtualModNamesMask | XkbGroupNamesMask | XkbKeyNamesMask |
            XkbKeyAliasesMask | XkbRGNamesMask;
  h.firstType = 4;
  h.nTypes = 2;
  h.firstLevel = 1;  // type 1 (2 levels), type 2 (3 levels): count 0 skips type 1
  h.nLevels = 2;
  h.indicators = 0x80000001;
  h.vmods = 0x0002;
  h.groups = 0x2;
  h.firstKey = 9;
  h.nKeys = 2;
  h.nAliases = 1;
  h.nRadioGroups = 1;
  h.totalLevels = 3;
  Wire w = SetNames(h);
  w.u32(keycodes).u32(compat).u32(t4).u32(t5);
  w.u8(0).u8(3).u8(0).u8(0).u32(l0).u32(l1).u32(l2);
  w.u32(caps).u32(num).u32(alt).u32(g2);
  w.text(std::string("ESC\0AE01", 8)).text("AE01TLDE").u32(rg);
  ASSERT_EQ(Call(peer, X_kbSetNames, std::move(w)), Success);

  EXPECT_EQ(kb.names.keycodes, keycodes);
  EXPECT_EQ(kb.names.compat, compat);
  EXPECT_EQ(kb.map.types[5].name, t5);
  EXPECT_EQ(kb.map.types[2].levelNames[2], l2);
  EXPECT_EQ(kb.names.indicators[31], num);
  EXPECT_EQ(kb.names.numKeyAliases, 1);

  const std::vector<Reply> got = Received(peer);
  const std::vector<Reply> names = EventsOf(got, XkbNamesNotify);
  ASSERT_EQ(names.size(), 1u);
  const Reply& e = names[0];
  EXPECT_EQ(e.u8(8), xkbreq::kKeyboardId);
  EXPECT_EQ(e.u16(10), h.which);
  EXPECT_EQ(e.u8(12), 4u);
  EXPECT_EQ(e.u8(13), 2u);
  EXPECT_EQ(e.u8(14), 1u);
  EXPECT_EQ(e.u8(15), 2u);
  EXPECT_EQ(e.u8(17), 1u);  // radio groups
  EXPECT_EQ(e.u8(18), 1u);  // aliases
  EXPECT_EQ(e.u8(19), 0x2u);
  EXPECT_EQ(e.u16(20), 0x2u);
  EXPECT_EQ(e.u8(22), 9u);
  EXPECT_EQ(e.u8(23), 2u);
  EXPECT_EQ(e.u32(24), 0x80000001u);
  const std::vector<Reply> devices = EventsOf(got, XkbExtensionDeviceNotify);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].u16(10), 0x4u);  // indicator names
  EXPECT_EQ(devices[0].u16(12), 0u);    // keyboard feedback class
  EXPECT_EQ(devices[0].u16(14), xkbreq::kKeyboardFeedbackId);
  EXPECT_EQ(devices[0].u32(16), 0x80000001u);
  EXPECT_EQ(devices[0].u16(26), 0x1fu);

  const Reply r = GetNames(XkbAllNamesMask);
  // No geometry, symbols, physical symbols or types name: sent as None.
  const uint32_t which = r.u32(8);
  EXPECT_EQ(which, XkbAllNamesMask);
  EXPECT_EQ(r.u8(12), 8u);
  EXPECT_EQ(r.u8(13), 255u);
  EXPECT_EQ(r.u8(14), 8u);       // types
  EXPECT_EQ(r.u8(15), 0x2u);     // groups named
  EXPECT_EQ(r.u16(16), 0x2u);    // virtual modifiers named
  EXPECT_EQ(r.u8(18), 8u);       // first key
  EXPECT_EQ(r.u8(19), 248u);     // keys
  EXPECT_EQ(r.u32(20), 0x80000001u);
  EXPECT_EQ(r.u8(24), 1u);
  EXPECT_EQ(r.u8(25), 1u);
  const unsigned levels = 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8;  // every type has level names now
  EXPECT_EQ(r.u16(26), levels);
  const size_t bytes = 6 * 4 + 8 * 4 + 8 + levels * 4 + 2 * 4 + 4 + 4 + 248 * 4 + 8 + 4;
  EXPECT_EQ(r.u32(4), bytes / 4);
  ASSERT_EQ(r.bytes.size(), 32 + bytes);
  size_t at = 32;
  EXPECT_EQ(r.u32(at), keycodes);
  EXPECT_EQ(r.u32(at + 20), compat);
  at += 24;
  EXPECT_EQ(r.u32(at + 4 * 4), t4);
  EXPECT_EQ(r.u32(at + 4 * 5), t5);
  at += 32;
  for (unsigned i = 0; i < 8; i++) EXPECT_EQ(r.u8(at + i), i + 1);
  at += 8;
  EXPECT_EQ(r.u32(at + 4 * (1 + 2)), l0);  // type 2's levels follow types 0 and 1
  EXPECT_EQ(r.u32(at + 4 * (1 + 2 + 2)), l2);
  at += levels * 4;
  EXPECT_EQ(r.u32(at), caps);
  EXPECT_EQ(r.u32(at + 4), num);
  EXPECT_EQ(r.u32(at + 8), alt);
  EXPECT_EQ(r.u32(at + 12), g2);
  at += 16;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[at + 4]), 8), std::string("ESC\0AE01", 8));
  at += 248 * 4;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[at]), 8), "AE01TLDE");
  EXPECT_EQ(r.u32(at + 8), rg);
}

TEST_P(NamesReq, PartsLeftAsTheyAre) {
  const uint32_t a = Atom("a"), b = Atom("b"), c = Atom("c");
  // Level names of type 1, then a request whose count byte for it is 0.
  SetNamesHead h{.which = XkbKTLevelNamesMask, .firstLevel = 1, .nLevels = 1};
  Wire w = SetNames(h);
  w.u8(2).u8(0).u8(0).u8(0).u32(a).u32(b);
  ASSERT_EQ(Call(peer, X_kbSetNames, std::move(w)), Success);
  w = SetNames(h);
  w.u8(0).u8(0).u8(0).u8(0);
  ASSERT_EQ(Call(peer, X_kbSetNames, std::move(w)), Success);
  EXPECT_EQ(kb.map.types[1].levelNames[0], a);
  EXPECT_EQ(kb.map.types[1].levelNames[1], b);

  // Two aliases, then alias count 0: every alias goes.
  h = SetNamesHead{.which = XkbKeyAliasesMask, .nAliases = 2};
  w = SetNames(h);
  w.text("AAAABBBBCCCCDDDD");
  ASSERT_EQ(Call(peer, X_kbSetNames, std::move(w)), Success);
  EXPECT_EQ(kb.names.numKeyAliases, 2);
  h.nAliases = 0;
  ASSERT_EQ(Call(peer, X_kbSetNames, SetNames(h)), Success);
  EXPECT_EQ(kb.names.numKeyAliases, 0);
  EXPECT_EQ(kb.names.keyAliases, nullptr);

  // Only group names: reported as changed groups, with no virtual modifiers.
  SelectAll(peer);
  h = SetNamesHead{.vmods = 0xffff, .which = XkbGroupNamesMask, .groups = 0x9};
  w = SetNames(h);
  w.u32(c).u32(a);
  ASSERT_EQ(Call(peer, X_kbSetNames, std::move(w)), Success);
  EXPECT_EQ(kb.names.groups[0], c);
  EXPECT_EQ(kb.names.groups[3], a);
  const std::vector<Reply> got = Received(peer);
  ASSERT_EQ(EventsOf(got, XkbNamesNotify).size(), 1u);
  EXPECT_EQ(EventsOf(got, XkbNamesNotify)[0].u8(19), 0x9u);
  EXPECT_EQ(EventsOf(got, XkbNamesNotify)[0].u16(20), 0u);
  EXPECT_TRUE(EventsOf(got, XkbExtensionDeviceNotify).empty());
}

TEST_P(NamesReq, GetNamesLeavesOutWhatTheKeymapLacks) {
  // No names anywhere: the indicator, virtual modifier, group, key, alias
  // and radio group parts go, and so do the level names of types without them.
  Reply r = GetNames(XkbAllNamesMask);
  EXPECT_EQ(r.u32(8), 0x3fu | XkbKeyTypeNamesMask | XkbKTLevelNamesMask);
  EXPECT_EQ(r.u32(20), 0u);
  EXPECT_EQ(r.u16(16), 0u);
  EXPECT_EQ(r.u8(15), 0u);
  EXPECT_EQ(r.u16(26), 0u);
  EXPECT_EQ(r.u32(4), (6 * 4 + 8 * 4 + 8) / 4u);
  // The level-count bytes say which types send level names: none.
  for (size_t i = 32 + 56; i < 32 + 64; i++) EXPECT_EQ(r.u8(i), 0u);

  // A named indicator brings its part back.
  kb.names.indicators[3] = Atom("Mouse Keys");
  r = GetNames(XkbIndicatorNamesMask);
  EXPECT_EQ(r.u32(8), unsigned{XkbIndicatorNamesMask});
  EXPECT_EQ(r.u32(20), 0x8u);
  EXPECT_EQ(r.u32(4), 1u);
  EXPECT_EQ(r.u32(32), kb.names.indicators[3]);

  // Without key types, neither type part is sent.
  kb.keymap.map = nullptr;
  r = GetNames(XkbKeyTypeNamesMask | XkbKTLevelNamesMask);
  kb.keymap.map = &kb.map;
  EXPECT_EQ(r.u32(8), 0u);
  EXPECT_EQ(r.u8(14), 0u);
  EXPECT_EQ(r.u32(4), 0u);
}

}  // namespace
