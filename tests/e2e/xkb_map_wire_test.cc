// XKB's keyboard map on the wire, from clients of either byte order: the
// whole map agrees with the core keyboard mapping, SetMap then GetMap gives
// back what was set (and the core mapping follows), a refused SetMap leaves
// the map as it was, selecting clients hear of the change, errors carry
// their values; and a stock client that reads the map types a shifted key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "proto/xproto.h"
#include "support/server_harness.h"
#include "support/xkb_wire.h"

namespace hwtest {
namespace {

constexpr uint8_t kGetMap = 8, kSetMap = 9, kSelectEvents = 1;
constexpr uint16_t kKeyTypes = 0x1, kKeySyms = 0x2, kModMap = 0x4, kVModMap = 0x80;
constexpr uint8_t kSpareKey = 200;  // no key of the built-in map

// A GetMap request: full and partial parts, and one range for every
// per-key part asked for.
Request GetMap(XkbWireClient& x, uint16_t full, uint16_t partial = 0, uint8_t first = 0, uint8_t count = 0) {
  Request r = x.Xkb(kGetMap).put16(XkbWireClient::kCoreKeyboard).put16(full).put16(partial);
  r.put8(0).put8(0);                                  // types
  r.put8(first).put8(count).put8(first).put8(count);  // symbols, actions
  r.put8(first).put8(count).put16(0);                 // behaviours, virtual modifiers
  r.put8(first).put8(count).put8(first).put8(count).put8(first).put8(count).put16(0);
  return r;
}

// The symbol maps of a GetMap reply that has types and symbols.
struct KeyMap {
  uint8_t types[4];
  int groups, width;
  std::vector<uint32_t> syms;
};
struct MapData {
  int minKey = 0, maxKey = 0;
  std::vector<int> levels;  // of each type
  int firstKey = 0;
  std::vector<KeyMap> keys;
};

MapData ParseMap(const Packet& p) {
  MapData m;
  m.minKey = p.card8(10);
  m.maxKey = p.card8(11);
  size_t at = 40;
  for (int t = 0; t < p.card8(15); t++) {
    const int entries = p.card8(at + 5);
    m.levels.push_back(p.card8(at + 4));
    at += 8 + 8 * entries + (p.card8(at + 6) ? 4 * entries : 0);
  }
  m.firstKey = p.card8(17);
  for (int k = 0; k < p.card8(20); k++) {
    KeyMap key{};
    for (int g = 0; g < 4; g++) key.types[g] = p.card8(at + g);
    key.groups = p.card8(at + 4) & 0xf;
    key.width = p.card8(at + 5);
    const int n = p.card16(at + 6);
    at += 8;
    for (int s = 0; s < n; s++, at += 4) key.syms.push_back(p.card32(at));
    m.keys.push_back(key);
  }
  return m;
}

// The ranges of a SetMap request's per-key parts used here.
struct SetRanges {
  uint8_t firstSym = 0, nSyms = 0;
  uint16_t totalSyms = 0;
  uint8_t firstModMap = 0, nModMap = 0, totalModMap = 0;
  uint8_t firstVModMap = 0, nVModMap = 0, totalVModMap = 0;
};

// A SetMap request's fixed part for the keymap's range; the caller appends
// the data.
Request SetMap(XkbWireClient& x, const MapData& keymap, uint16_t present, const SetRanges& r) {
  Request q = x.Xkb(kSetMap).put16(XkbWireClient::kCoreKeyboard).put16(present).put16(0);
  q.put8(static_cast<uint8_t>(keymap.minKey)).put8(static_cast<uint8_t>(keymap.maxKey));
  q.put8(0).put8(0).put8(r.firstSym).put8(r.nSyms).put16(r.totalSyms);  // types, symbols
  q.put8(0).put8(0).put16(0);                                            // actions
  q.put8(0).put8(0).put8(0).put8(0).put8(0).put8(0);                     // behaviours, explicit
  q.put8(r.firstModMap).put8(r.nModMap).put8(r.totalModMap);
  q.put8(r.firstVModMap).put8(r.nVModMap).put8(r.totalVModMap);
  q.put16(0);  // virtual modifiers
  return q;
}

// The spare key's symbols: none, or one group of one or two levels.
Request& PutSpareKeySyms(Request& q, std::vector<uint32_t> syms) {
  const uint8_t groups = syms.empty() ? 0 : 1;
  q.put8(syms.size() == 2 ? 1 : 0).put8(0).put8(0).put8(0).put8(groups);
  q.put8(static_cast<uint8_t>(syms.size())).put16(static_cast<uint16_t>(syms.size()));
  for (uint32_t s : syms) q.put32(s);
  return q;
}

SetRanges SpareKeySyms(int symbols) {
  SetRanges r;
  r.firstSym = kSpareKey;
  r.nSyms = 1;
  r.totalSyms = static_cast<uint16_t>(symbols);
  return r;
}

class XkbMapWire : public XkbWireSuite {
 protected:
  Packet WholeMap() {
    Packet p = x().Ask(GetMap(x(), 0xff));
    EXPECT_TRUE(p.isReply());
    return p;
  }
};

TEST_P(XkbMapWire, TheWholeMapAgreesWithTheCoreKeyboardMapping) {
  Packet whole = WholeMap();
  ASSERT_TRUE(whole.isReply());
  // Types, symbols, modifier map, actions and virtual modifiers: every
  // keyboard has some.
  EXPECT_EQ(whole.card16(12) & 0x57, 0x57) << "present";
  const MapData m = ParseMap(whole);
  ASSERT_GE(m.levels.size(), 4u);
  ASSERT_EQ(m.firstKey, m.minKey);
  ASSERT_EQ(static_cast<int>(m.keys.size()), m.maxKey - m.minKey + 1);

  const int count = m.maxKey - m.minKey + 1;
  Packet core = x().Ask(x().c().request(X_GetKeyboardMapping).put8(static_cast<uint8_t>(m.minKey))
                            .put8(static_cast<uint8_t>(count)).put16(0));
  ASSERT_TRUE(core.isReply());
  const int width = core.card8(1);
  ASSERT_EQ(core.replyLength(), static_cast<uint32_t>(count * width));
  int withSymbols = 0;
  for (int k = 0; k < count; k++) {
    const KeyMap& key = m.keys[k];
    auto coreSym = [&](int col) { return col < width ? core.card32(32 + 4 * (k * width + col)) : 0u; };
    const int code = m.minKey + k;
    if (key.groups == 0) {
      for (int col = 0; col < width; col++) EXPECT_EQ(coreSym(col), 0u) << "key " << code;
      continue;
    }
    withSymbols++;
    ASSERT_EQ(key.syms.size(), static_cast<size_t>(key.groups * key.width)) << "key " << code;
    // Groups 1 and 2 give the core row's first two pairs.
    for (int g = 0; g < std::min(key.groups, 2); g++) {
      ASSERT_LT(key.types[g], m.levels.size());
      for (int l = 0; l < std::min(m.levels[key.types[g]], 2); l++)
        EXPECT_EQ(coreSym(2 * g + l), key.syms[g * key.width + l]) << "key " << code << " group " << g;
    }
  }
  EXPECT_GT(withSymbols, 40);
}

TEST_P(XkbMapWire, SetMapThenGetMapGivesBackWhatWasSet) {
  const MapData range = ParseMap(WholeMap());
  SetRanges ranges = SpareKeySyms(2);
  ranges.firstModMap = kSpareKey;
  ranges.nModMap = ranges.totalModMap = 1;
  Request set = SetMap(x(), range, kKeySyms | kModMap, ranges);
  PutSpareKeySyms(set, {0x10000e9, 0x10000c9});
  set.put8(kSpareKey).put8(0x20).put16(0);  // Mod3
  ASSERT_EQ(x().ErrorOf(set), Success);

  Packet p = x().Ask(GetMap(x(), 0, kKeySyms | kModMap, kSpareKey, 1));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card16(12), kKeySyms | kModMap);
  EXPECT_EQ(p.card16(18), 2);                // total symbols
  EXPECT_EQ(p.card8(33), 1);                 // modifier-map keys
  EXPECT_EQ(p.replyLength(), 2u + 4 + 1);    // 16 bytes of symbols, 4 of modifier map
  EXPECT_EQ(p.card8(40 + 4), 1);             // one group
  EXPECT_EQ(p.card8(40 + 5), 2);             // width
  EXPECT_EQ(p.card32(48), 0x10000e9u);
  EXPECT_EQ(p.card32(52), 0x10000c9u);
  EXPECT_EQ(p.card8(56), kSpareKey);
  EXPECT_EQ(p.card8(57), 0x20);

  // The core keyboard follows.
  Packet core = x().Ask(x().c().request(X_GetKeyboardMapping).put8(kSpareKey).put8(1).put16(0));
  ASSERT_TRUE(core.isReply());
  EXPECT_EQ(core.card32(32), 0x10000e9u);
  EXPECT_EQ(core.card32(36), 0x10000c9u);
  Packet mods = x().Ask(x().c().request(X_GetModifierMapping));
  ASSERT_TRUE(mods.isReply());
  const int perMod = mods.card8(1);
  bool inMod3 = false;
  for (int i = 0; i < perMod; i++) inMod3 |= mods.card8(32 + 5 * perMod + i) == kSpareKey;
  EXPECT_TRUE(inMod3);

  // Taken back out for the other tests.
  ranges = SpareKeySyms(0);
  ranges.firstModMap = kSpareKey;
  ranges.nModMap = 1;
  Request clear = SetMap(x(), range, kKeySyms | kModMap, ranges);
  PutSpareKeySyms(clear, {});
  ASSERT_EQ(x().ErrorOf(clear), Success);
}

TEST_P(XkbMapWire, ARefusedSetMapLeavesTheMapAsItWas) {
  Packet before = WholeMap();
  const MapData range = ParseMap(before);
  // Good symbols and modifier map, then a virtual-modifier map entry for a
  // key outside its range.
  SetRanges ranges = SpareKeySyms(2);
  ranges.firstModMap = ranges.firstVModMap = kSpareKey;
  ranges.nModMap = ranges.totalModMap = ranges.nVModMap = ranges.totalVModMap = 1;
  Request set = SetMap(x(), range, kKeySyms | kModMap | kVModMap, ranges);
  PutSpareKeySyms(set, {'x', 'X'});
  set.put8(kSpareKey).put8(0x20).put16(0);
  set.put8(kSpareKey + 1).put8(0).put16(1);
  uint32_t value = 0;
  EXPECT_EQ(x().ErrorOf(set, &value), BadValue);
  EXPECT_EQ(value, 0x73u << 24 | kSpareKey << 16 | kSpareKey << 8 | (kSpareKey + 1));
  Packet after = WholeMap();
  // All but the sequence number.
  ASSERT_EQ(after.bytes.size(), before.bytes.size());
  EXPECT_TRUE(std::equal(after.bytes.begin() + 4, after.bytes.end(), before.bytes.begin() + 4));
}

TEST_P(XkbMapWire, ErrorsCarryTheirValues) {
  struct Case {
    const char* name;
    Request request;
    int code;
    uint32_t value;
  };
  const MapData range = ParseMap(WholeMap());
  Request badSyms = SetMap(x(), range, kKeySyms, SpareKeySyms(1));
  badSyms.put8(0).put8(0).put8(0).put8(0).put8(0).put8(0).put16(1).put32('x');
  const Case cases[] = {
      {"GetMap full and partial overlap", GetMap(x(), 0x3, 0x2), BadMatch, 1u << 24 | 0x2},
      {"GetMap unknown part", GetMap(x(), 0x100), BadValue, 2u << 24 | 0x100},
      {"GetMap symbols of no keys at key 0", GetMap(x(), 0, kKeySyms, 0, 0), BadValue,
       5u << 24 | static_cast<uint32_t>(range.maxKey)},
      {"SetMap symbols without groups", badSyms, BadValue, 0x17u << 24 | kSpareKey << 16 | 1},
      {"SetMap unknown part", SetMap(x(), range, 0x300, SetRanges{}), BadValue, 1u << 24 | 0x300},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(x().ErrorOf(c.request, &value), c.code) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  // A client that has not said which version it speaks.
  XkbWireClient unaware(server_->display(), GetParam(), false);
  ASSERT_TRUE(unaware.ok());
  EXPECT_EQ(unaware.ErrorOf(GetMap(unaware, 0xff)), BadAccess);
}

// A core keyboard mapping change: a client that selected XKB's MapNotify of
// key symbols hears of it from XKB alone; another XKB-aware client gets the
// core MappingNotify.
TEST_P(XkbMapWire, ACoreMappingChangeReachesAKeySymsListenerThroughXkbOnly) {
  XkbWireClient listener(server_->display(), GetParam());
  XkbWireClient other(server_->display(), GetParam());
  ASSERT_TRUE(listener.ok() && other.ok());
  ASSERT_EQ(listener.ErrorOf(listener.Xkb(kSelectEvents)
                                 .put16(XkbWireClient::kCoreKeyboard)
                                 .put16(0x2)
                                 .put16(0)
                                 .put16(0)
                                 .put16(kKeySyms)
                                 .put16(kKeySyms)),
            Success);
  // The key's symbols stored again as they are.
  Packet now = x().Ask(x().c().request(X_GetKeyboardMapping).put8(kSpareKey).put8(1).put16(0));
  ASSERT_TRUE(now.isReply());
  const uint8_t perKey = now.card8(1);
  Request change = x().c().request(X_ChangeKeyboardMapping, 1).put8(kSpareKey).put8(perKey).put16(0);
  for (int i = 0; i < perKey; i++) change.put32(now.card32(32 + 4 * i));
  ASSERT_EQ(x().ErrorOf(change), Success);
  for (XkbWireClient* c : {&listener, &other}) ASSERT_TRUE(c->Ask(c->c().request(X_GetInputFocus)).isReply());
  auto count = [](XkbWireClient& c, bool xkb) {
    int n = 0;
    for (const Packet& e : c.events())
      n += xkb ? e.type() == c.eventBase() && e.card8(1) == 1 : e.type() == MappingNotify && e.card8(4) == 1;
    return n;
  };
  EXPECT_EQ(count(listener, true), 1);
  EXPECT_EQ(count(listener, false), 0);
  EXPECT_EQ(count(other, false), 1);
}

TEST_P(XkbMapWire, ASelectingClientHearsOfTheChange) {
  const ByteOrder other = GetParam() == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;
  XkbWireClient listener(server_->display(), other);
  XkbWireClient deaf(server_->display(), GetParam());
  ASSERT_TRUE(listener.ok() && deaf.ok());
  // MapNotify for key symbols.
  ASSERT_EQ(listener.ErrorOf(listener.Xkb(kSelectEvents)
                                 .put16(XkbWireClient::kCoreKeyboard)
                                 .put16(0x2)
                                 .put16(0)
                                 .put16(0)
                                 .put16(kKeySyms)
                                 .put16(kKeySyms)),
            Success);
  const MapData range = ParseMap(WholeMap());
  Request set = SetMap(x(), range, kKeySyms, SpareKeySyms(1));
  PutSpareKeySyms(set, {'z'});
  ASSERT_EQ(x().ErrorOf(set), Success);
  ASSERT_TRUE(listener.Ask(listener.c().request(X_GetInputFocus)).isReply());
  ASSERT_TRUE(deaf.Ask(deaf.c().request(X_GetInputFocus)).isReply());

  int heard = 0;
  for (const Packet& e : listener.events()) {
    if (e.type() != listener.eventBase() || e.card8(1) != 1) continue;
    heard++;
    EXPECT_EQ(e.card16(10) & kKeySyms, kKeySyms);
    EXPECT_EQ(e.card8(12), range.minKey);
    EXPECT_EQ(e.card8(13), range.maxKey);
    EXPECT_EQ(e.card8(16), kSpareKey);  // first key
    EXPECT_EQ(e.card8(17), 1);          // keys
  }
  EXPECT_EQ(heard, 1);
  for (const Packet& e : deaf.events()) EXPECT_NE(e.type(), deaf.eventBase()) << "an XKB event unasked for";

  Request clear = SetMap(x(), range, kKeySyms, SpareKeySyms(0));
  PutSpareKeySyms(clear, {});
  ASSERT_EQ(x().ErrorOf(clear), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XkbMapWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? "LSBFirst" : "MSBFirst";
                         });

class XkbMapStock : public SharedServerSuite {};

TEST_F(XkbMapStock, XdotoolTypesAShiftedKeyIntoAWindow) {
  XkbWireClient x(server_->display(), ByteOrder::LSBFirst, false);
  ASSERT_TRUE(x.ok());
  RawClient& c = x.c();
  const uint32_t w = x.setup().ridBase | 1;
  ASSERT_EQ(x.ErrorOf(c.request(X_CreateWindow, 0)
                          .put32(w)
                          .put32(x.root())
                          .put16(0)
                          .put16(0)
                          .put16(200)
                          .put16(200)
                          .put16(0)
                          .put16(InputOutput)
                          .put32(0)
                          .put32(CWEventMask)
                          .put32(KeyPressMask | KeyReleaseMask)),
            Success);
  ASSERT_EQ(x.ErrorOf(c.request(X_MapWindow).put32(w)), Success);
  ASSERT_EQ(x.ErrorOf(c.request(X_SetInputFocus, 1).put32(w).put32(0)), Success);  // revert to pointer root

  const CommandResult r = server_->run({"xdotool", "key", "shift+a"});
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.err;
  ASSERT_TRUE(x.Ask(c.request(X_GetInputFocus)).isReply());
  // The client's own map makes xdotool press what it takes (it may also
  // touch Caps Lock, as the built-in alphabetic type gives level one under
  // Lock); the key of "a" arrives after Shift_L went down, with Shift held.
  bool shiftDown = false, typed = false;
  for (const Packet& e : x.events()) {
    if (e.type() != KeyPress) continue;
    if (e.data1() == 50) shiftDown = true;
    if (e.data1() == 38) {
      typed = true;
      EXPECT_TRUE(shiftDown);
      EXPECT_EQ(e.card16(28) & ShiftMask, ShiftMask);
      EXPECT_EQ(e.card32(12), w);  // the event window
    }
  }
  EXPECT_TRUE(typed);
}

}  // namespace
}  // namespace hwtest
