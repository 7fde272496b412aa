// The compatibility map, indicator and names requests of XKEYBOARD on the
// wire, from raw clients of either byte order: the names the built-in
// keymap holds, Set followed by Get for each family with the events a
// second client selected, named indicators, and the errors with their
// values. Every change a test makes is undone before it ends, so the
// server is shared.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xkb_wire.h"

namespace hwtest {
namespace {

enum : uint8_t {
  SelectEvents = 1, GetCompatMap = 10, SetCompatMap = 11, GetIndicatorState = 12, GetIndicatorMap = 13,
  SetIndicatorMap = 14, GetNamedIndicator = 15, SetNamedIndicator = 16, GetNames = 17, SetNames = 18,
};
enum : uint8_t { kMapNotify = 1, kIndicatorMapNotify = 5, kNamesNotify = 6, kCompatMapNotify = 7 };
constexpr uint16_t kCore = XkbWireClient::kCoreKeyboard;

class XkbCompatNamesWire : public XkbWireSuite {
 protected:

  // A second client of the same byte order that selected every detail of
  // the given event kinds (bits of the kind numbers) on the core keyboard,
  // and the MapNotify details of mapDetails.
  std::unique_ptr<XkbWireClient> Listener(uint16_t kinds, uint16_t mapDetails = 0) {
    auto l = std::make_unique<XkbWireClient>(server_->display(), GetParam());
    EXPECT_TRUE(l->ok());
    // Device, affect-which, clear, select-all, affect-map, map: all
    // details, so no detail list follows.
    EXPECT_EQ(l->ErrorOf(l->Xkb(SelectEvents)
                             .put16(kCore)
                             .put16(kinds)
                             .put16(0)
                             .put16(kinds)
                             .put16(mapDetails)
                             .put16(mapDetails)),
              Success);
    return l;
  }
  // The events of one kind the client received, after a round trip.
  static std::vector<Packet> EventsOf(XkbWireClient& c, uint8_t kind) {
    c.Ask(c.Xkb(GetIndicatorState).put16(kCore).put16(0));
    std::vector<Packet> out;
    for (const Packet& p : c.events())
      if (p.isEvent() && p.eventCode() == c.eventBase() && p.card8(1) == kind) out.push_back(p);
    c.events().clear();
    return out;
  }

  uint32_t Atom(const std::string& name, bool onlyIfExists = false) {
    Packet r = x().Ask(x().c().request(X_InternAtom, onlyIfExists)
                           .put16(static_cast<uint16_t>(name.size()))
                           .put16(0)
                           .putString(name)
                           .pad());
    EXPECT_TRUE(r.isReply()) << name;
    return r.card32(8);
  }
  // A name that belongs to this byte order's run, so the two runs never
  // see each other's changes.
  std::string Own(const std::string& name) {
    return name + (GetParam() == ByteOrder::LSBFirst ? " (LSB)" : " (MSB)");
  }

  Packet Names(uint32_t which) {
    Packet r = x().Ask(x().Xkb(GetNames).put16(kCore).put16(0).put32(which));
    EXPECT_TRUE(r.isReply());
    return r;
  }

};

TEST_P(XkbCompatNamesWire, BuiltInKeymapNames) {
  const uint32_t all = 0x3fff;
  Packet r = Names(all);
  ASSERT_TRUE(r.isReply());
  const uint8_t minKey = r.card8(12), maxKey = r.card8(13), nTypes = r.card8(14);
  EXPECT_EQ(minKey, x().setup().minKeyCode);
  EXPECT_EQ(maxKey, x().setup().maxKeyCode);
  EXPECT_EQ(nTypes, 9);
  EXPECT_EQ(r.card8(18), minKey);
  EXPECT_EQ(r.card8(19), maxKey - minKey + 1);
  EXPECT_EQ(r.card32(20), 0x3fu);          // six named indicators
  EXPECT_EQ(r.card16(16), 0xbu);           // NumLock, Alt, ModeSwitch
  // Keycodes, geometry, symbols, physical symbols, types, compat; type
  // names; level names; indicators; virtual modifiers; key names. No
  // groups, aliases or radio groups are named.
  EXPECT_EQ(r.card32(8), 0x3fu | 0x40 | 0x80 | 0x100 | 0x800 | 0x200);
  const uint16_t levels = r.card16(26);
  EXPECT_EQ(levels, 1 + 2 * 7 + 3);
  const size_t keys = maxKey - minKey + 1;
  const size_t typesPad = (nTypes + 3) & ~3u;
  EXPECT_EQ(r.replyLength() * 4, 6 * 4 + nTypes * 4 + typesPad + levels * 4 + 6 * 4 + 3 * 4 + keys * 4);

  size_t at = 32;
  const uint32_t unknown = Atom("unknown", true);
  for (int i = 0; i < 6; i++) EXPECT_EQ(r.card32(at + 4 * i), unknown) << "component " << i;
  at += 24;
  const char* types[] = {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC", "KEYPAD", "PC_BREAK",
                         "PC_SYSRQ",  "CTRL+ALT",  "THREE_LEVEL", "SHIFT+ALT"};
  for (int i = 0; i < 9; i++) EXPECT_EQ(r.card32(at + 4 * i), Atom(types[i], true)) << types[i];
  at += 36;
  EXPECT_EQ(r.card8(at), 1);
  EXPECT_EQ(r.card8(at + 7), 3);
  at += typesPad;
  EXPECT_EQ(r.card32(at), Atom("Any", true));
  EXPECT_EQ(r.card32(at + 4), Atom("Base", true));
  EXPECT_EQ(r.card32(at + 8), Atom("Shift", true));
  at += levels * 4;
  const char* indicators[] = {"Caps Lock", "Num Lock", "Shift Lock", "Mouse Keys", "Scroll Lock", "Group 2"};
  for (int i = 0; i < 6; i++) EXPECT_EQ(r.card32(at + 4 * i), Atom(indicators[i], true)) << indicators[i];
  at += 24;
  EXPECT_EQ(r.card32(at), Atom("NumLock", true));
  EXPECT_EQ(r.card32(at + 4), Atom("Alt", true));
  EXPECT_EQ(r.card32(at + 8), Atom("ModeSwitch", true));
  at += 12;
  // The built-in keymap names every key as the rules' PC models name its
  // key code (four bytes each, shorter names padded with zeros).
  const std::pair<int, std::string> named[] = {
      {8, "MDSW"}, {9, std::string("ESC\0", 4)}, {38, "AC01"}, {66, "CAPS"}, {113, "RALT"}};
  for (const auto& [key, name] : named) EXPECT_EQ(r.reader().string(at + 4 * (key - minKey), 4), name) << key;
  for (size_t k = 0; k < keys; k++) EXPECT_NE(r.card8(at + 4 * k), 0) << "key " << minKey + k;
}

TEST_P(XkbCompatNamesWire, CompatMapRoundTripAndNotify) {
  Packet all = x().Ask(x().Xkb(GetCompatMap).put16(kCore).put8(0xf).put8(1).put16(0).put16(0));
  ASSERT_TRUE(all.isReply());
  const uint16_t total = all.card16(14);
  ASSERT_GT(total, 2);
  EXPECT_EQ(all.card16(12), total);
  EXPECT_EQ(all.replyLength(), (total * 16u + 16) / 4);
  const size_t last = 32 + (total - 1) * 16u;
  const std::vector<uint8_t> original(all.bytes.begin() + last, all.bytes.begin() + last + 16);

  auto listener = Listener(1u << kCompatMapNotify);
  // The last interpretation replaced (keysym 0x1234abcd), group 2 given Mod5.
  Request set = x().Xkb(SetCompatMap).put16(kCore).put8(0).put8(0).put8(0).put8(0x2).put16(total - 1).put16(1).put16(0);
  set.put32(0x1234abcd).put8(0x40).put8(3).put8(0xff).put8(1);
  const uint8_t action[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  set.putBytes(action, 8);
  set.put8(0).put8(0x80).put16(0);
  ASSERT_EQ(x().ErrorOf(set), Success);

  Packet r = x().Ask(x().Xkb(GetCompatMap).put16(kCore).put8(0x2).put8(0).put16(total - 1).put16(1));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card8(8), 0x2);
  EXPECT_EQ(r.card16(10), total - 1);
  EXPECT_EQ(r.card16(12), 1);
  EXPECT_EQ(r.card16(14), total);
  EXPECT_EQ(r.replyLength(), 5u);
  EXPECT_EQ(r.card32(32), 0x1234abcdu);
  EXPECT_EQ(r.card8(36), 0x40);
  EXPECT_EQ(r.card8(37), 3);
  EXPECT_EQ(r.card8(38), 0xff);
  EXPECT_EQ(r.card8(39), 1);
  EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 40, r.bytes.begin() + 48), std::vector<uint8_t>(action, action + 8));
  EXPECT_EQ(r.card8(48), 0x80);  // mask
  EXPECT_EQ(r.card8(49), 0x80);  // real modifiers

  const std::vector<Packet> events = EventsOf(*listener, kCompatMapNotify);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].card8(9), 0x2);
  EXPECT_EQ(events[0].card16(10), total - 1);
  EXPECT_EQ(events[0].card16(12), 1);
  EXPECT_EQ(events[0].card16(14), total);

  // Put back what was there (group 2 as the built-in keymap has it), the
  // actions derived again.
  Request restore = x().Xkb(SetCompatMap).put16(kCore).put8(0).put8(1).put8(0).put8(0x2).put16(total - 1).put16(1).put16(0);
  restore.putBytes(original.data(), original.size());
  restore.putBytes(all.bytes.data() + 32 + total * 16u + 4, 4);
  ASSERT_EQ(x().ErrorOf(restore), Success);
  Packet back = x().Ask(x().Xkb(GetCompatMap).put16(kCore).put8(0xf).put8(1).put16(0).put16(0));
  ASSERT_TRUE(back.isReply());
  // Everything after the sequence number is as it was.
  EXPECT_EQ(std::vector<uint8_t>(back.bytes.begin() + 4, back.bytes.end()),
            std::vector<uint8_t>(all.bytes.begin() + 4, all.bytes.end()));
}

TEST_P(XkbCompatNamesWire, RecomputingActionsReportsTheKeys) {
  auto listener = Listener(1u << kMapNotify, 0x10);  // key actions
  // Group 1's compatibility entry (no interpretations), set as it is: only
  // a request that asks for it derives the actions of every key again.
  Packet group = x().Ask(x().Xkb(GetCompatMap).put16(kCore).put8(0x1).put8(0).put16(0).put16(0));
  ASSERT_TRUE(group.isReply());
  ASSERT_EQ(group.bytes.size(), 36u);
  for (bool recompute : {false, true}) {
    Request set = x().Xkb(SetCompatMap).put16(kCore).put8(0).put8(recompute).put8(0).put8(0x1).put16(0).put16(0).put16(0);
    set.putBytes(group.bytes.data() + 32, 4);
    ASSERT_EQ(x().ErrorOf(set), Success);
    const std::vector<Packet> events = EventsOf(*listener, kMapNotify);
    if (!recompute) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].card16(10) & 0x10);
    EXPECT_EQ(events[0].card8(18), x().setup().minKeyCode);
    EXPECT_EQ(events[0].card8(19), x().setup().maxKeyCode - x().setup().minKeyCode + 1);
  }
}

TEST_P(XkbCompatNamesWire, IndicatorMapRoundTripAndNotify) {
  const int led = GetParam() == ByteOrder::LSBFirst ? 20 : 21;
  const uint32_t bit = 1u << led;
  auto listener = Listener(1u << kIndicatorMapNotify);
  Request set = x().Xkb(SetIndicatorMap).put16(kCore).put16(0).put32(bit);
  set.put8(0x40).put8(0x8).put8(0x4).put8(0x4).put8(0x10).put8(0).put16(0).put32(0x200);
  ASSERT_EQ(x().ErrorOf(set), Success);

  Packet r = x().Ask(x().Xkb(GetIndicatorMap).put16(kCore).put16(0).put32(bit | 0x1));
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(8), bit | 0x1);
  EXPECT_EQ(r.card32(12), 0x7u);  // the built-in keymap's physical indicators
  EXPECT_EQ(r.card8(16), 2);
  EXPECT_EQ(r.replyLength(), 6u);
  EXPECT_EQ(r.card8(32 + 0), 0x80);  // Caps Lock: no explicit, locked Lock
  EXPECT_EQ(r.card8(32 + 3), 0x4);
  EXPECT_EQ(r.card8(32 + 4), 0x2);
  EXPECT_EQ(r.card8(44 + 0), 0x40);
  EXPECT_EQ(r.card8(44 + 1), 0x8);
  EXPECT_EQ(r.card8(44 + 2), 0x4);
  EXPECT_EQ(r.card8(44 + 4), 0x10);
  EXPECT_EQ(r.card32(44 + 8), 0x200u);

  const std::vector<Packet> events = EventsOf(*listener, kIndicatorMapNotify);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].card32(16), bit);

  Request clear = x().Xkb(SetIndicatorMap).put16(kCore).put16(0).put32(bit);
  clear.put32(0).put32(0).put32(0);
  ASSERT_EQ(x().ErrorOf(clear), Success);
}

TEST_P(XkbCompatNamesWire, NamedIndicators) {
  const uint32_t name = Atom(Own("hw test LED"));
  auto named = [&](uint32_t atom) {
    return x().Ask(x().Xkb(GetNamedIndicator).put16(kCore).put16(0x300).put16(0x400).put16(0).put32(atom));
  };
  Packet r = named(name);
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(8), name);
  EXPECT_EQ(r.card8(12), 0);    // not found
  EXPECT_EQ(r.card8(15), 255);  // no index
  EXPECT_EQ(r.card8(28), 1);    // supported

  // Created on the first free LED, its map set and lit explicitly.
  Request set = x().Xkb(SetNamedIndicator).put16(kCore).put16(0x300).put16(0x400).put16(0).put32(name);
  set.put8(1).put8(1).put8(1).put8(1).put8(0).put8(0).put8(0).put8(0).put8(0x4).put8(0x40).put16(0).put32(0);
  ASSERT_EQ(x().ErrorOf(set), Success);
  r = named(name);
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card8(12), 1);
  EXPECT_EQ(r.card8(13), 1);  // on
  const uint8_t led = r.card8(15);
  EXPECT_GE(led, 6);  // the built-in keymap names LEDs 0 to 5
  EXPECT_EQ(r.card8(19), 0x4);
  EXPECT_EQ(r.card8(20), 0x40);
  EXPECT_EQ(r.card8(21), 0x40);
  Packet state = x().Ask(x().Xkb(GetIndicatorState).put16(kCore).put16(0));
  ASSERT_TRUE(state.isReply());
  EXPECT_TRUE(state.card32(8) & (1u << led));

  // The name on the keyboard's names, then taken away again with the map.
  Packet names = Names(0x100);
  EXPECT_TRUE(names.card32(20) & (1u << led));
  Request off = x().Xkb(SetNamedIndicator).put16(kCore).put16(0x300).put16(0x400).put16(0).put32(name);
  off.put8(1).put8(0).put8(1).put8(0).put8(0).put32(0).put16(0).put32(0);
  ASSERT_EQ(x().ErrorOf(off), Success);
  state = x().Ask(x().Xkb(GetIndicatorState).put16(kCore).put16(0));
  EXPECT_FALSE(state.card32(8) & (1u << led));
  Request unname = x().Xkb(SetNames).put16(kCore).put16(0).put32(0x100).put32(0).put32(1u << led).put32(0).put16(0).put16(0);
  unname.put32(0);
  ASSERT_EQ(x().ErrorOf(unname), Success);
  EXPECT_EQ(named(name).card8(12), 0);
}

TEST_P(XkbCompatNamesWire, SetNamesRoundTripAndNotify) {
  const uint32_t group = Atom(Own("hw group"));
  const int g = GetParam() == ByteOrder::LSBFirst ? 2 : 3;
  auto listener = Listener(1u << kNamesNotify);
  Request set = x().Xkb(SetNames).put16(kCore).put16(0).put32(0x1000).put32(0).put32(0);
  set.put8(static_cast<uint8_t>(1u << g)).put8(0).put8(0).put8(0).put8(0).put8(0).put16(0).put32(group);
  ASSERT_EQ(x().ErrorOf(set), Success);

  Packet r = Names(0x1000);
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(8), 0x1000u);
  ASSERT_TRUE(r.card8(15) & (1u << g));
  int before = 0;
  for (int i = 0; i < g; i++) before += (r.card8(15) >> i) & 1;
  EXPECT_EQ(r.card32(32 + 4 * before), group);

  const std::vector<Packet> events = EventsOf(*listener, kNamesNotify);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].card16(10), 0x1000);
  EXPECT_EQ(events[0].card8(19), 1u << g);
  EXPECT_EQ(events[0].card16(20), 0);

  Request unset = x().Xkb(SetNames).put16(kCore).put16(0).put32(0x1000).put32(0).put32(0);
  unset.put8(static_cast<uint8_t>(1u << g)).put8(0).put8(0).put8(0).put8(0).put8(0).put16(0).put32(0);
  ASSERT_EQ(x().ErrorOf(unset), Success);
  EXPECT_FALSE(Names(0x1000).card8(15) & (1u << g));
}

TEST_P(XkbCompatNamesWire, ErrorsAndTheirValues) {
  struct Case {
    const char* what;
    Request request;
    int error;
    uint32_t value;
  };
  const uint8_t keyboard = x().keyboardError();
  Case cases[] = {
      {"GetCompatMap too long", x().Xkb(GetCompatMap).put16(kCore).put8(0).put8(0).put16(0).put16(0).put32(0),
       BadLength, 0},
      {"GetCompatMap no such device", x().Xkb(GetCompatMap).put16(0x55).put8(0).put8(1).put16(0).put16(0),
       keyboard, 0xff000055},
      {"GetCompatMap past the end", x().Xkb(GetCompatMap).put16(kCore).put8(0).put8(0).put16(0).put16(0xffff),
       BadValue, 5u << 24 | 69},
      {"SetIndicatorMap short", x().Xkb(SetIndicatorMap).put16(kCore).put16(0).put32(0x3).put32(0).put32(0).put32(0),
       BadLength, 0},
      {"GetNamedIndicator None", x().Xkb(GetNamedIndicator).put16(kCore).put16(0x300).put16(0x400).put16(0).put32(0),
       BadAtom, 0},
      {"GetNames beyond the parts", x().Xkb(GetNames).put16(kCore).put16(0).put32(0x4001), BadValue,
       1u << 24 | 0x4000},
      {"SetNames renaming a canonical type",
       x().Xkb(SetNames).put16(kCore).put16(0).put32(0x40).put8(3).put8(1).put8(0).put8(0).put32(0).put32(0).put32(0).put32(0),
       BadAccess, 4u << 24 | 3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t value = 0;
    EXPECT_EQ(x().ErrorOf(c.request, &value), c.error);
    if (c.error != BadLength) {
      EXPECT_EQ(value, c.value);
    }
  }
  XkbWireClient unaware(server_->display(), GetParam(), false);
  ASSERT_TRUE(unaware.ok());
  EXPECT_EQ(unaware.ErrorOf(unaware.Xkb(GetNames).put16(kCore).put16(0).put32(1)), BadAccess);
  EXPECT_EQ(unaware.ErrorOf(unaware.Xkb(GetIndicatorState).put16(kCore).put16(0)), BadAccess);
}

// The keymap compiler reads the keyboard's names, compatibility map and
// indicator maps back into a keymap file (the geometry is another
// family's), with a keycodes name a client set.
class XkbCompatNamesStock : public SharedServerSuite {};

TEST_F(XkbCompatNamesStock, KeymapCompilerReadsTheKeymapBack) {
  XkbWireClient x(server_->display(), ByteOrder::LSBFirst);
  ASSERT_TRUE(x.ok());
  auto setKeycodesName = [&](const std::string& name) {
    Packet atom = x.Ask(x.c().request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
    ASSERT_TRUE(atom.isReply());
    // Device, virtual modifiers, which, type and level ranges, indicators,
    // the counts and key range, total levels; then the one atom.
    Request set = x.Xkb(SetNames).put16(kCore).put16(0).put32(0x1).put32(0).put32(0).put32(0).put32(0);
    ASSERT_EQ(x.ErrorOf(set.put32(atom.card32(8))), Success);
    Packet names = x.Ask(x.Xkb(GetNames).put16(kCore).put16(0).put32(0x1));
    ASSERT_TRUE(names.isReply());
    EXPECT_EQ(names.card32(32), atom.card32(8));
  };
  setKeycodesName("hw_test_keycodes");
  const CommandResult r = server_->run({"xkbcomp", "-w", "0", "-xkb", ":" + std::to_string(server_->display()), "-"});
  setKeycodesName("unknown");
  ASSERT_TRUE(r.exited() && r.exitCode() == 0) << r.describe() << "\n" << r.err;
  for (const char* line : {"xkb_keycodes \"hw_test_keycodes\" {", "indicator 1 = \"Caps Lock\";",
                           "virtual indicator 6 = \"Group 2\";", "virtual_modifiers NumLock,Alt,ModeSwitch;",
                           "type \"THREE_LEVEL\" {", "level_name[Level3]= \"Level3\";", "xkb_compatibility \"unknown\" {",
                           "interpret Any+Exactly(Lock) {", "group 2 = ModeSwitch;", "indicator \"Num Lock\" {",
                           "modifiers= NumLock;"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XkbCompatNamesWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
                         });

}  // namespace
}  // namespace hwtest
