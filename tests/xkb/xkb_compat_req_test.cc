// The compatibility map and indicator requests on a hand-made keyboard, in
// both byte orders: every refusal with its error value (and nothing
// changed), Set followed by Get, the reports to selecting clients, and the
// edges of interpretation ranges and named indicators.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "extensions/input/xkb/xkbcompatreq.h"
#include "os/os.h"
#include "tests/xkb/xkb_req_fixture.h"

namespace {

using xkbreq::Reply;
using xkbreq::Wire;

constexpr RequestRow kRows[] = {xkbGetCompatMapRow,    xkbSetCompatMapRow,      xkbGetIndicatorStateRow,
                                xkbGetIndicatorMapRow, xkbSetIndicatorMapRow,   xkbGetNamedIndicatorRow,
                                xkbSetNamedIndicatorRow};
constexpr uint16_t kCore = 0x100;

// One interpretation on the wire: keysym, modifiers, match, virtual
// modifier, flags, action.
struct Interp {
  uint32_t sym;
  uint8_t mods, match, vmod, flags;
  uint8_t act[8];
};
void PutInterp(Wire& w, const Interp& si) {
  w.u32(si.sym).u8(si.mods).u8(si.match).u8(si.vmod).u8(si.flags);
  for (uint8_t b : si.act) w.u8(b);
}
// One indicator map on the wire.
struct Map {
  uint8_t flags, whichGroups, groups, whichMods, mods, realMods;
  uint16_t vmods;
  uint32_t ctrls;
};
void PutMap(Wire& w, const Map& m) {
  w.u8(m.flags).u8(m.whichGroups).u8(m.groups).u8(m.whichMods).u8(m.mods).u8(m.realMods).u16(m.vmods).u32(m.ctrls);
}

class CompatReq : public xkbreq::XkbRequestTest, public testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    XkbRequestTest::SetUp();
    Register(kRows);
    kb.server.vmods[1] = 0x20;  // virtual modifier 1 is Mod3
    ASSERT_EQ(SrvXkbAllocCompatMap(&kb.keymap, XkbSymInterpMask, 10), Success);
    kb.compat.numSI = 10;
    for (int i = 0; i < 10; i++) kb.compat.symInterpret[i].sym = 0x100u + i;
    peer = NewPeer(GetParam());
  }

  Wire F() { return Fields(peer); }
  Wire GetCompat(unsigned groups, bool all, unsigned first, unsigned count) {
    return std::move(F().u16(kCore).u8(groups).u8(all).u16(first).u16(count));
  }
  Wire SetCompatHead(bool recompute, bool truncate, unsigned groups, unsigned first, unsigned count) {
    return std::move(F().u16(kCore).u8(0).u8(recompute).u8(truncate).u8(groups).u16(first).u16(count).u16(0));
  }
  Wire NamedHead(uint32_t name, unsigned ledClass = 0x300, unsigned ledId = 0x400) {
    return std::move(F().u16(kCore).u16(ledClass).u16(ledId).u16(0).u32(name));
  }
  // SetNamedIndicator: set-state, on, set-map, create-map, then the map.
  Wire SetNamed(uint32_t name, bool setState, bool on, bool setMap, bool create, const Map& m) {
    Wire w = NamedHead(name);
    w.u8(setState).u8(on).u8(setMap).u8(create).u8(0);
    w.u8(m.flags).u8(m.whichGroups).u8(m.groups).u8(m.whichMods).u8(m.realMods).u16(m.vmods).u32(m.ctrls);
    return w;
  }

  xkbreq::XkbRequestTest::Peer peer;
};

INSTANTIATE_TEST_SUITE_P(Orders, CompatReq, testing::ValuesIn(xkbreq::kOrders), xkbreq::OrderName);

// ---- Refusals ------------------------------------------------------------------------------

TEST_P(CompatReq, RefusalsCarryTheirErrorValuesAndChangeNothing) {
  const uint32_t name = Atom("Caps Lock");
  struct Case {
    const char* what;
    uint8_t minor;
    std::function<Wire()> fields;
    int error;
    uint32_t value;
  };
  const Case cases[] = {
      {"GetCompatMap too long", X_kbGetCompatMap, [&] { return GetCompat(0, false, 0, 1).u32(0); }, BadLength, 0},
      {"GetCompatMap no device", X_kbGetCompatMap,
       [&] { return std::move(F().u16(0x77).u8(0).u8(0).u16(0).u16(0)); }, -1, 0xff000077},
      {"GetCompatMap past the end", X_kbGetCompatMap, [&] { return GetCompat(0, false, 5, 6); }, BadValue,
       5u << 24 | 10},
      {"SetCompatMap first past the end", X_kbSetCompatMap, [&] { return SetCompatHead(false, false, 0, 11, 1); },
       BadValue, 2u << 24 | 10},
      {"SetCompatMap truncate past the end", X_kbSetCompatMap, [&] { return SetCompatHead(false, true, 0, 11, 0); },
       BadValue, 2u << 24 | 10},
      {"SetCompatMap data missing", X_kbSetCompatMap, [&] { return SetCompatHead(false, false, 0x1, 0, 1); },
       BadLength, 0},
      {"GetIndicatorState too long", X_kbGetIndicatorState, [&] { return std::move(F().u16(kCore).u16(0).u32(0)); },
       BadLength, 0},
      {"SetIndicatorMap one map short", X_kbSetIndicatorMap,
       [&] {
         Wire w = F().u16(kCore).u16(0).u32(0x5);
         PutMap(w, Map{});
         return w;
       },
       BadLength, 0},
      {"SetIndicatorMap one map over", X_kbSetIndicatorMap,
       [&] {
         Wire w = F().u16(kCore).u16(0).u32(0x5);
         for (int i = 0; i < 3; i++) PutMap(w, Map{});
         return w;
       },
       BadLength, 0},
      {"SetIndicatorMap bad which-groups", X_kbSetIndicatorMap,
       [&] {
         Wire w = F().u16(kCore).u16(0).u32(0x6);
         PutMap(w, Map{0, 0x1, 0x1, 0, 0, 0, 0, 0});
         PutMap(w, Map{0, 0x31, 0, 0, 0, 0, 0, 0});
         return w;
       },
       BadValue, 2u << 24 | 0x30},
      {"SetIndicatorMap bad which-mods", X_kbSetIndicatorMap,
       [&] {
         Wire w = F().u16(kCore).u16(0).u32(0x1);
         PutMap(w, Map{0, 0, 0, 0x41, 0, 0, 0, 0});
         return w;
       },
       BadValue, 0x40},
      {"GetNamedIndicator None", X_kbGetNamedIndicator, [&] { return NamedHead(0); }, BadAtom, 0},
      {"GetNamedIndicator unknown atom", X_kbGetNamedIndicator, [&] { return NamedHead(0x7777); }, BadAtom, 0x7777},
      {"GetNamedIndicator no such feedback", X_kbGetNamedIndicator, [&] { return NamedHead(name, 0, 9); }, BadAlloc,
       0},
      {"SetNamedIndicator bad which-groups", X_kbSetNamedIndicator,
       [&] { return SetNamed(name, true, true, true, true, Map{0, 0x30, 0, 0, 0, 0, 0, 0}); }, BadValue,
       0x10u << 24 | 0x30},
      {"SetNamedIndicator bad which-mods", X_kbSetNamedIndicator,
       [&] { return SetNamed(name, true, true, true, true, Map{0, 0, 0, 0x20, 0, 0, 0, 0}); }, BadValue,
       0x11u << 24 | 0x20},
      {"SetNamedIndicator None", X_kbSetNamedIndicator,
       [&] { return SetNamed(0, true, true, true, true, Map{}); }, BadAtom, 0},
  };
  SelectAll(peer);
  const XkbKeymapIndicators indicatorsBefore = kb.indicators;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t value = 0;
    const int error = c.error < 0 ? XkbKeyboardErrorCode : c.error;
    EXPECT_EQ(Call(peer, c.minor, c.fields(), &value), error);
    if (error != BadLength) {
      EXPECT_EQ(value, c.value);
    }
  }
  EXPECT_TRUE(Received(peer).empty());
  EXPECT_EQ(kb.compat.numSI, 10);
  EXPECT_EQ(std::memcmp(&indicatorsBefore, &kb.indicators, sizeof indicatorsBefore), 0);
  XkbLedInfo* sli = XkbFindSrvLedInfo(&kb.device, XkbDfltXIClass, XkbDfltXIId, 0);
  ASSERT_NE(sli, nullptr);
  EXPECT_EQ(sli->namesPresent, 0u);
}

TEST_P(CompatReq, ClientsThatDoNotKnowXkbAreRefusedEveryRequest) {
  const Peer unaware = NewPeer(GetParam(), false);
  struct Case {
    uint8_t minor;
    Wire fields;
  };
  Wire map = Fields(unaware).u16(kCore).u16(0).u32(0x1);
  PutMap(map, Map{});
  Case cases[] = {
      {X_kbGetCompatMap, Fields(unaware).u16(kCore).u8(0).u8(1).u16(0).u16(0)},
      {X_kbSetCompatMap, Fields(unaware).u16(kCore).u32(0).u32(0)},
      {X_kbGetIndicatorState, Fields(unaware).u16(kCore).u16(0)},
      {X_kbGetIndicatorMap, Fields(unaware).u16(kCore).u16(0).u32(1)},
      {X_kbSetIndicatorMap, map},
      {X_kbGetNamedIndicator, Fields(unaware).u16(kCore).u16(0x300).u16(0x400).u16(0).u32(Atom("x"))},
      {X_kbSetNamedIndicator, Fields(unaware).u16(kCore).u16(0x300).u16(0x400).u16(0).u32(Atom("x")).u32(0).u32(0).u32(0).u32(0)},
  };
  for (Case& c : cases) EXPECT_EQ(Call(unaware, c.minor, c.fields), BadAccess) << int(c.minor);
  EXPECT_TRUE(Received(unaware).empty());
}

// ---- Compatibility map ---------------------------------------------------------------------

TEST_P(CompatReq, SetCompatMapIsReadBackAndReported) {
  SelectAll(peer);
  const Interp a{0xfe03, 0x01, XkbSI_AnyOf | XkbSI_LevelOneOnly, 1, XkbSI_LockingKey, {3, 1, 2, 3, 4, 5, 6, 7}};
  const Interp b{0x12345678, 0x80, XkbSI_Exactly, 0xff, XkbSI_AutoRepeat, {1, 0, 0, 0, 0, 0, 0, 9}};
  Wire w = SetCompatHead(false, false, 0x5, 9, 2);
  PutInterp(w, a);
  PutInterp(w, b);
  w.u8(0x01).u8(0x04).u16(0x0000);  // group 1: Control
  w.u8(0x00).u8(0x01).u16(0x0002);  // group 3: Shift and virtual modifier 1 (Mod3)
  ASSERT_EQ(Call(peer, X_kbSetCompatMap, w), Success);

  // The map grew to hold the second interpretation.
  EXPECT_EQ(kb.compat.numSI, 11);
  EXPECT_EQ(kb.compat.symInterpret[10].sym, 0x12345678u);
  EXPECT_EQ(kb.compat.groups[0].mask, 0x04);
  EXPECT_EQ(kb.compat.groups[2].mask, 0x21);
  EXPECT_EQ(kb.compat.groups[2].vmods, 0x2);
  const std::vector<Reply> events = EventsOf(Received(peer), XkbCompatMapNotify);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].u8(8), xkbreq::kKeyboardId);
  EXPECT_EQ(events[0].u8(9), 0x5u);     // changed groups
  EXPECT_EQ(events[0].u16(10), 9u);     // first
  EXPECT_EQ(events[0].u16(12), 2u);     // count
  EXPECT_EQ(events[0].u16(14), 11u);    // total

  ASSERT_EQ(Call(peer, X_kbGetCompatMap, GetCompat(0xf5, false, 9, 2)), Success);
  const Reply r = OneReply(peer);
  EXPECT_EQ(r.u8(1), xkbreq::kKeyboardId);
  EXPECT_EQ(r.u32(4), (2 * 16 + 2 * 4) / 4u);
  EXPECT_EQ(r.u8(8), 0xf5u);  // as asked
  EXPECT_EQ(r.u16(10), 9u);
  EXPECT_EQ(r.u16(12), 2u);
  EXPECT_EQ(r.u16(14), 11u);
  ASSERT_EQ(r.bytes.size(), 32u + 40);
  EXPECT_EQ(r.u32(32), 0xfe03u);
  EXPECT_EQ(r.u8(36), 0x01u);
  EXPECT_EQ(r.u8(37), unsigned{XkbSI_AnyOf | XkbSI_LevelOneOnly});
  EXPECT_EQ(r.u8(38), 1u);
  EXPECT_EQ(r.u8(39), unsigned{XkbSI_LockingKey});
  EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 40, r.bytes.begin() + 48),
            std::vector<uint8_t>(a.act, a.act + 8));
  EXPECT_EQ(r.u32(48), 0x12345678u);
  EXPECT_EQ(r.u8(64 + 0), 0x04u);  // group 1: mask, real, vmods
  EXPECT_EQ(r.u8(64 + 1), 0x04u);
  EXPECT_EQ(r.u16(64 + 2), 0u);
  EXPECT_EQ(r.u8(68 + 0), 0x21u);  // group 3
  EXPECT_EQ(r.u8(68 + 1), 0x01u);
  EXPECT_EQ(r.u16(68 + 2), 0x2u);
}

TEST_P(CompatReq, InterpretationRanges) {
  // Count 0 without get-all: only the groups asked for.
  ASSERT_EQ(Call(peer, X_kbGetCompatMap, GetCompat(0x2, false, 0, 0)), Success);
  Reply r = OneReply(peer);
  EXPECT_EQ(r.u32(4), 1u);
  EXPECT_EQ(r.u16(12), 0u);
  EXPECT_EQ(r.bytes.size(), 36u);

  // Get-all ignores first and count.
  ASSERT_EQ(Call(peer, X_kbGetCompatMap, GetCompat(0, true, 7, 300)), Success);
  r = OneReply(peer);
  EXPECT_EQ(r.u16(10), 0u);
  EXPECT_EQ(r.u16(12), 10u);
  EXPECT_EQ(r.u32(4), 40u);
  EXPECT_EQ(r.u32(32 + 9 * 16), 0x109u);

  // Truncating at 5 with no interpretations leaves 5; nobody selected, no event.
  ASSERT_EQ(Call(peer, X_kbSetCompatMap, SetCompatHead(false, true, 0, 5, 0)), Success);
  EXPECT_EQ(kb.compat.numSI, 5);
  // Without truncate, a range inside the map keeps the count.
  Wire w = SetCompatHead(false, false, 0, 1, 1);
  PutInterp(w, Interp{0x55, 0, 0, 0, 0, {}});
  ASSERT_EQ(Call(peer, X_kbSetCompatMap, w), Success);
  EXPECT_EQ(kb.compat.numSI, 5);
  EXPECT_EQ(kb.compat.symInterpret[1].sym, 0x55u);
  EXPECT_TRUE(Received(peer).empty());
}

TEST_P(CompatReq, AMapThatCannotGrowStaysAsItWas) {
  SelectAll(peer);
  Wire w = SetCompatHead(false, true, 0, 8, 12);
  for (int i = 0; i < 12; i++) PutInterp(w, Interp{0x900u + i, 0, 0, 0, 0, {}});
  SetAllocFailHookForTesting([](long size) { return size == 20 * long{sizeof(XkbSymInterpret)}; });
  const int result = Call(peer, X_kbSetCompatMap, w);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(result, BadAlloc);
  EXPECT_EQ(kb.compat.numSI, 10);
  EXPECT_EQ(kb.compat.symInterpret[8].sym, 0x108u);
  EXPECT_TRUE(Received(peer).empty());
}

// The map grows to the bound and no further: past it the request is refused
// as a map that cannot grow, and nothing changes.
TEST_P(CompatReq, TheMapGrowsToItsBoundAndNoFurther) {
  SelectAll(peer);
  auto set = [&](unsigned first, unsigned count) {
    Wire w = SetCompatHead(false, false, 0, first, count);
    for (unsigned i = 0; i < count; i++) PutInterp(w, Interp{0x2000u + first + i, 0, 0, 0, 0, {}});
    return Call(peer, X_kbSetCompatMap, w);
  };
  EXPECT_EQ(set(10, XkbMaxSymInterprets - 9), BadAlloc);
  EXPECT_EQ(kb.compat.numSI, 10);
  EXPECT_EQ(kb.compat.symInterpret[9].sym, 0x109u);
  EXPECT_TRUE(Received(peer).empty());

  ASSERT_EQ(set(10, XkbMaxSymInterprets - 10), Success);
  EXPECT_EQ(kb.compat.numSI, XkbMaxSymInterprets);
  EXPECT_EQ(kb.compat.symInterpret[XkbMaxSymInterprets - 1].sym, 0x2000u + XkbMaxSymInterprets - 1);
  EXPECT_EQ(EventsOf(Received(peer), XkbCompatMapNotify).size(), 1u);
  EXPECT_EQ(set(XkbMaxSymInterprets, 1), BadAlloc);
  EXPECT_EQ(set(XkbMaxSymInterprets - 1, 2), BadAlloc);
  EXPECT_EQ(kb.compat.numSI, XkbMaxSymInterprets);
  // Within the bound the map still changes.
  ASSERT_EQ(set(XkbMaxSymInterprets - 1, 1), Success);
  EXPECT_EQ(EventsOf(Received(peer), XkbCompatMapNotify).size(), 1u);
}

// ---- Indicators ----------------------------------------------------------------------------

TEST_P(CompatReq, SetIndicatorMapIsReadBackAndReported) {
  SelectAll(peer);
  kb.indicators.physIndicators = 0x7;
  Wire w = F().u16(kCore).u16(0).u32(0x80000002);
  // Modifiers field (Shift) and virtual modifier 1 (Mod3); the real-modifier byte is not used.
  PutMap(w, Map{XkbIM_NoExplicit, 0, 0, XkbIM_UseLocked, 0x01, 0xff, 0x2, 0});
  PutMap(w, Map{0, XkbIM_UseEffective, 0x2, 0, 0, 0, 0, 0x00001234});
  ASSERT_EQ(Call(peer, X_kbSetIndicatorMap, w), Success);
  EXPECT_EQ(kb.indicators.maps[1].mods.mask, 0x21);
  EXPECT_EQ(kb.indicators.maps[1].mods.realMods, 0x01);
  EXPECT_EQ(kb.indicators.maps[31].ctrls, 0x1234u);
  const std::vector<Reply> events = EventsOf(Received(peer), XkbIndicatorMapNotify);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].u32(16), 0x80000002u);  // changed

  ASSERT_EQ(Call(peer, X_kbGetIndicatorMap, F().u16(kCore).u16(0).u32(0x80000003)), Success);
  const Reply r = OneReply(peer);
  EXPECT_EQ(r.u32(4), 9u);
  EXPECT_EQ(r.u32(8), 0x80000003u);
  EXPECT_EQ(r.u32(12), 0x7u);
  EXPECT_EQ(r.u8(16), 3u);
  ASSERT_EQ(r.bytes.size(), 32u + 36);
  EXPECT_EQ(r.u8(44 + 0), unsigned{XkbIM_NoExplicit});
  EXPECT_EQ(r.u8(44 + 3), unsigned{XkbIM_UseLocked});
  EXPECT_EQ(r.u8(44 + 4), 0x21u);
  EXPECT_EQ(r.u8(44 + 5), 0x01u);
  EXPECT_EQ(r.u16(44 + 6), 0x2u);
  EXPECT_EQ(r.u8(56 + 1), unsigned{XkbIM_UseEffective});
  EXPECT_EQ(r.u8(56 + 2), 0x2u);
  EXPECT_EQ(r.u32(56 + 8), 0x1234u);

  // Which 0 changes nothing and needs no maps.
  ASSERT_EQ(Call(peer, X_kbSetIndicatorMap, F().u16(kCore).u16(0).u32(0)), Success);
  EXPECT_TRUE(Received(peer).empty());
}

TEST_P(CompatReq, NamedIndicators) {
  SelectAll(peer);
  const uint32_t caps = Atom("Caps Lock"), scroll = Atom("Scroll Lock");
  // A name no LED has.
  ASSERT_EQ(Call(peer, X_kbGetNamedIndicator, NamedHead(caps)), Success);
  Reply r = OneReply(peer);
  EXPECT_EQ(r.u32(8), caps);
  EXPECT_EQ(r.u8(12), 0u);    // found
  EXPECT_EQ(r.u8(15), 255u);  // index
  EXPECT_EQ(r.u8(28), 1u);    // supported

  // Without create-map nothing happens; with it the first free LED is taken.
  kb.indicators.maps[0].whichMods = XkbIM_UseLocked;  // LED 0 is in use
  const Map map{0, 0, 0, XkbIM_UseLocked, 0, 0x02, 0x1, 0};  // SetNamedIndicator sends real modifiers only
  ASSERT_EQ(Call(peer, X_kbSetNamedIndicator, SetNamed(caps, false, false, true, false, map)), Success);
  EXPECT_TRUE(Received(peer).empty());
  ASSERT_EQ(Call(peer, X_kbSetNamedIndicator, SetNamed(caps, true, true, true, true, map)), Success);
  EXPECT_EQ(kb.names.indicators[1], caps);
  EXPECT_EQ(kb.indicators.maps[1].mods.mask, 0x02);
  const std::vector<Reply> got = Received(peer);
  EXPECT_EQ(EventsOf(got, XkbNamesNotify).size(), 1u);
  EXPECT_EQ(EventsOf(got, XkbIndicatorMapNotify).size(), 1u);
  ASSERT_EQ(EventsOf(got, XkbIndicatorStateNotify).size(), 1u);
  EXPECT_EQ(EventsOf(got, XkbIndicatorStateNotify)[0].u32(16), 0x2u);

  ASSERT_EQ(Call(peer, X_kbGetNamedIndicator, NamedHead(caps)), Success);
  r = OneReply(peer);
  EXPECT_EQ(r.u8(12), 1u);  // found
  EXPECT_EQ(r.u8(13), 1u);  // on
  EXPECT_EQ(r.u8(15), 1u);  // index
  EXPECT_EQ(r.u8(19), unsigned{XkbIM_UseLocked});
  EXPECT_EQ(r.u8(20), 0x02u);
  EXPECT_EQ(r.u16(22), 0x1u);
  ASSERT_EQ(Call(peer, X_kbGetIndicatorState, F().u16(kCore).u16(0)), Success);
  EXPECT_EQ(OneReply(peer).u32(8), 0x2u);

  // Every LED named or in use: create-map finds no room and changes nothing.
  for (int i = 2; i < XkbNumIndicators; i++) kb.indicators.maps[i].ctrls = XkbAudibleBellMask;
  const XkbKeymapIndicators before = kb.indicators;
  ASSERT_EQ(Call(peer, X_kbSetNamedIndicator, SetNamed(scroll, true, true, true, true, map)), Success);
  EXPECT_EQ(std::memcmp(&before, &kb.indicators, sizeof before), 0);
  for (int i = 0; i < XkbNumIndicators; i++) EXPECT_NE(kb.names.indicators[i], scroll);
  EXPECT_TRUE(Received(peer).empty());
}

}  // namespace
