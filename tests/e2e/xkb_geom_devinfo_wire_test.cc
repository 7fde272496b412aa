// XKEYBOARD's geometry and device-information requests on the wire, in both
// byte orders: a geometry set and read back byte for byte, every refusal of
// SetGeometry with its error value (and the geometry left as it was), the
// reply for a name no geometry has, the core keyboard's LED descriptions and
// the core pointer's button actions, and the refusals of SetDeviceInfo.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xkb_wire.h"
#include "xkb/geometry_wire.h"

namespace hwtest {
namespace {

constexpr uint8_t kGetGeometry = 19, kSetGeometry = 20, kGetDeviceInfo = 24, kSetDeviceInfo = 25;
constexpr int kBadValue = 2, kBadAtom = 5, kBadMatch = 8, kBadLength = 16;

class XkbGeomWire : public XkbWireSuite {
 protected:

  uint32_t Atom(const std::string& name) {
    Packet r = x().Ask(x().c().request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0)
                           .putString(name).pad());
    EXPECT_TRUE(r.isReply());
    return r.card32(8);
  }

  // A spec whose names are atoms of this server; `tag` makes the geometry
  // name distinct.
  GeometrySpec Spec(const std::string& tag) {
    GeometrySpec s;
    s.name = Atom("geometry-" + tag);
    s.shapeA = Atom("NORM");
    s.shapeB = Atom("WIDE");
    s.section = Atom("Alpha");
    s.solid = Atom("plate");
    s.text = Atom("caption");
    s.overlay = Atom("keypad");
    s.lamp = Atom("CapsLed");
    s.logo = Atom("badge");
    return s;
  }

  Request SetGeometry(const GeometrySpec& s) {
    GeometryWire wire = EncodeGeometry(GetParam(), s);
    return x().Xkb(kSetGeometry).putBytes(wire.fields.data(), wire.fields.size()).putBytes(wire.data.data(),
                                                                                             wire.data.size());
  }
  Packet GetGeometry(uint32_t name, uint16_t device = XkbWireClient::kCoreKeyboard) {
    return x().Ask(x().Xkb(kGetGeometry).put16(device).put16(0).put32(name));
  }
  std::vector<uint8_t> DataOf(const Packet& reply) {
    return std::vector<uint8_t>(reply.bytes.begin() + 32, reply.bytes.end());
  }
};

TEST_P(XkbGeomWire, SetGeometryReadsBackByteForByte) {
  const GeometrySpec spec = Spec(GetParam() == ByteOrder::LSBFirst ? "lsb" : "msb");
  // Before: no geometry has that name.
  Packet none = GetGeometry(spec.name);
  ASSERT_TRUE(none.isReply());
  EXPECT_EQ(none.card8(12), 0) << "found";
  EXPECT_EQ(none.card32(8), spec.name);
  EXPECT_EQ(none.replyLength(), 0u);
  for (size_t at = 14; at < 32; at += 2) EXPECT_EQ(none.card16(at), 0) << "count at " << at;

  ASSERT_EQ(x().ErrorOf(SetGeometry(spec)), Success);
  const GeometryWire sent = EncodeGeometry(GetParam(), spec);
  for (uint32_t name : {spec.name, 0u}) {
    Packet r = GetGeometry(name);
    ASSERT_TRUE(r.isReply());
    EXPECT_EQ(r.card32(8), spec.name);
    EXPECT_EQ(r.card8(12), 1) << "found";
    EXPECT_EQ(r.card16(14), 480);
    EXPECT_EQ(r.card16(16), 170);
    const uint16_t counts[] = {1, 3, 2, 1, 2, 1};  // properties, colours, shapes, sections, doodads, aliases
    for (int i = 0; i < 6; i++) EXPECT_EQ(r.card16(18 + 2 * i), counts[i]) << "count " << i;
    EXPECT_EQ(r.card8(30), spec.baseColor);
    EXPECT_EQ(r.card8(31), spec.labelColor);
    EXPECT_EQ(r.replyLength() * 4, sent.data.size());
    EXPECT_EQ(DataOf(r), sent.data);
  }
}

TEST_P(XkbGeomWire, SetGeometryRefusalsLeaveTheGeometry) {
  const GeometrySpec good = Spec(GetParam() == ByteOrder::LSBFirst ? "kept-lsb" : "kept-msb");
  ASSERT_EQ(x().ErrorOf(SetGeometry(good)), Success);
  struct Case {
    const char* what;
    void (*spoil)(GeometrySpec&);
    int error;
    uint32_t value;  // checked unless the error is BadLength
  };
  const Case cases[] = {
      {"fewer than two colours", [](GeometrySpec& s) { s.colors = {"black"}, s.labelColor = 0; }, kBadValue,
       1u << 24 | 2u << 16 | 1},
      {"base colour index at the count", [](GeometrySpec& s) { s.baseColor = 3; }, kBadMatch, 3u << 24 | 3u << 16 | 3},
      {"label colour index past the count", [](GeometrySpec& s) { s.labelColor = 7; }, kBadMatch,
       3u << 24 | 3u << 16 | 7},
      {"base and label colour the same", [](GeometrySpec& s) { s.labelColor = 0; }, kBadMatch, 4u << 24 | 0},
      {"two colours of one name", [](GeometrySpec& s) { s.colors = {"black", "white", "black"}; }, kBadMatch,
       5u << 24 | 3u << 16 | 2},
      {"no shapes", [](GeometrySpec& s) { s.shapeCount = 0; }, kBadValue, 6u << 24},
      {"primary outline past the shape's outlines", [](GeometrySpec& s) { s.primaryOutline = 1; }, kBadMatch,
       8u << 24 | 1u << 16 | 1},
      {"section named None", [](GeometrySpec& s) { s.section = 0; }, kBadAtom, 0},
      {"section named by no atom", [](GeometrySpec& s) { s.section = 0x7ffffff0; }, kBadAtom, 0x7ffffff0},
      {"key shape index past the shapes", [](GeometrySpec& s) { s.keyShape = 2; }, kBadMatch,
       0x10u << 24 | 2u << 16 | 2},
      {"overlay row over no row", [](GeometrySpec& s) { s.rowUnder = 2; }, kBadMatch, 0x20u << 24 | 2u << 8 | 2},
      {"overlay key over a key not in its row", [](GeometrySpec& s) { s.rowUnder = 0; }, kBadMatch, 0x21u << 24},
      {"doodad of an unknown type", [](GeometrySpec& s) { s.lampType = 9; }, kBadValue, 0x4fu << 24 | 9},
      {"data cut short", [](GeometrySpec& s) { s.cut = 4; }, kBadLength, 0},
      {"string running past the end", [](GeometrySpec& s) { s.cut = 12; }, kBadLength, 0},
  };
  for (const Case& c : cases) {
    GeometrySpec spec = Spec("spoilt");
    c.spoil(spec);
    uint32_t value = 0;
    EXPECT_EQ(x().ErrorOf(SetGeometry(spec), &value), c.error) << c.what;
    if (c.error != kBadLength) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
  // The geometry name must be None or an atom.
  GeometrySpec unnamed = Spec("spoilt");
  unnamed.name = 0x7ffffff1;
  uint32_t value = 0;
  EXPECT_EQ(x().ErrorOf(SetGeometry(unnamed), &value), kBadAtom);
  EXPECT_EQ(value, 0x7ffffff1u);
  // A device that is not a keyboard.
  GeometrySpec pointer = Spec("spoilt");
  pointer.deviceSpec = XkbWireClient::kCorePointer;
  EXPECT_EQ(x().ErrorOf(SetGeometry(pointer), &value), x().keyboardError());
  EXPECT_EQ(value, 0xfeu << 24 | XkbWireClient::kCorePointer);

  Packet r = GetGeometry(0);
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card32(8), good.name);
  EXPECT_EQ(DataOf(r), EncodeGeometry(GetParam(), good).data);
}

// XKB events of one kind that the client has received, oldest first.
std::vector<Packet> XkbEvents(XkbWireClient& c, uint8_t kind) {
  std::vector<Packet> found;
  for (const Packet& e : c.events())
    if (e.eventCode() == c.eventBase() && e.card8(1) == kind) found.push_back(e);
  return found;
}

// Selects every detail of the event kinds in `which` on the core keyboard.
void SelectAll(XkbWireClient& c, uint16_t device, uint16_t which) {
  ASSERT_EQ(c.ErrorOf(c.Xkb(1).put16(device).put16(which).put16(0).put16(which).put16(0).put16(0)), Success);
}

TEST_P(XkbGeomWire, SetGeometryReportsANewKeyboardAndANewName) {
  constexpr uint8_t kNewKeyboard = 0, kNames = 6;
  SelectAll(x(), XkbWireClient::kCoreKeyboard, 1 << kNewKeyboard | 1 << kNames);
  const GeometrySpec spec = Spec(GetParam() == ByteOrder::LSBFirst ? "reported-lsb" : "reported-msb");
  for (bool renamed : {true, false}) {
    x().events().clear();
    ASSERT_EQ(x().ErrorOf(SetGeometry(spec)), Success);
    std::vector<Packet> names = XkbEvents(x(), kNames), keyboards = XkbEvents(x(), kNewKeyboard);
    ASSERT_EQ(names.size(), renamed ? 1u : 0u) << "renamed " << renamed;
    if (renamed) { EXPECT_EQ(names[0].card16(10), 0x0002) << "geometry name changed"; }
    ASSERT_EQ(keyboards.size(), 1u);
    const Packet& k = keyboards[0];
    EXPECT_EQ(k.card8(8), k.card8(9)) << "device and old device";
    EXPECT_EQ(k.card8(10), k.card8(12)) << "minimum key code";
    EXPECT_EQ(k.card8(11), k.card8(13)) << "maximum key code";
    EXPECT_EQ(k.card8(14), x().major());
    EXPECT_EQ(k.card8(15), kSetGeometry);
    EXPECT_EQ(k.card16(16), 0x0002) << "geometry changed";
  }
}

// A stock client reads the geometry back and writes it out as a keymap
// file's geometry section.
TEST_P(XkbGeomWire, StockClientDescribesTheGeometry) {
  GeometrySpec spec = Spec(GetParam() == ByteOrder::LSBFirst ? "stock-lsb" : "stock-msb");
  ASSERT_EQ(x().ErrorOf(SetGeometry(spec)), Success);
  CommandResult r = server_->run({"xkbcomp", "-xkb", ":" + std::to_string(server_->display()), "-"});
  ASSERT_TRUE(r.exited() && r.exitCode() == 0) << r.describe() << "\n" << r.err;
  const size_t at = r.out.find("xkb_geometry");
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string geometry = r.out.substr(at);
  for (const char* part : {"xkb_geometry \"geometry-stock-", "vendor= \"hearthway\"", "shape \"NORM\"", "shape \"WIDE\"",
                           "section \"Alpha\"", "<AE02>", "overlay \"keypad\"", "<AD01>= <KP7>", "\"Caps\"",
                           "logo \"badge\"", "indicator \"CapsLed\"", "alias <LALT> = <AB01>"})
    EXPECT_NE(geometry.find(part), std::string::npos) << part << "\n" << geometry;
}

TEST_P(XkbGeomWire, GetGeometryRefusals) {
  uint32_t value = 0;
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetGeometry).put16(0x100).put16(0).put32(0x7ffffff2), &value), kBadAtom);
  EXPECT_EQ(value, 0x7ffffff2u);
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetGeometry).put16(0x77).put16(0).put32(0), &value), x().keyboardError());
  EXPECT_EQ(value, 0xffu << 24 | 0x77);
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetGeometry).put16(0x100).put16(0)), kBadLength);
  // A client that has not made the handshake.
  XkbWireClient unaware(server_->display(), GetParam(), false);
  ASSERT_TRUE(unaware.ok());
  EXPECT_EQ(unaware.ErrorOf(unaware.Xkb(kGetGeometry).put16(0x100).put16(0).put32(0)), 10 /* BadAccess */);
}

// ---- Device information ------------------------------------------------------------------

struct DeviceInfo {
  Packet reply;
  std::string name;
  size_t actionsAt = 0;  // offset of the button actions
  size_t ledsAt = 0;     // offset of the first LED description
};

class XkbDevInfoWire : public XkbGeomWire {
 protected:
  DeviceInfo Get(uint16_t device, uint16_t wanted, bool all, uint8_t first, uint8_t count, uint16_t ledClass = 0x300,
                 uint16_t ledId = 0x400) {
    DeviceInfo info;
    info.reply = x().Ask(x().Xkb(kGetDeviceInfo)
                             .put16(device)
                             .put16(wanted)
                             .put8(all)
                             .put8(first)
                             .put8(count)
                             .put8(0)
                             .put16(ledClass)
                             .put16(ledId));
    if (!info.reply.isReply()) return info;
    const uint16_t length = info.reply.card16(32);
    info.name = info.reply.reader().string(34, length);
    info.actionsAt = 32 + ((length + 5) & ~3u);
    info.ledsAt = info.actionsAt + 8 * info.reply.card8(19);
    return info;
  }
};

TEST_P(XkbDevInfoWire, CoreKeyboardLedDescriptions) {
  DeviceInfo info = Get(XkbWireClient::kCoreKeyboard, 0x1e, false, 0, 0);
  const Packet& r = info.reply;
  ASSERT_TRUE(r.isReply());
  EXPECT_EQ(r.card16(8), 0x1c) << "present: no buttons on a keyboard";
  EXPECT_EQ(r.card16(10), 0x1e) << "supported";
  EXPECT_EQ(r.card16(12), 0x01) << "unsupported";
  EXPECT_EQ(r.card8(20), 0) << "total buttons";
  EXPECT_EQ(r.card8(21), 1) << "has own state";
  EXPECT_NE(r.card16(22), 0xff00) << "keyboard feedback";
  ASSERT_EQ(r.card16(14), 1) << "LED descriptions";
  // One keyboard-feedback description whose names and maps fill the reply.
  size_t at = info.ledsAt;
  EXPECT_EQ(r.card16(at), 0) << "class";
  EXPECT_EQ(r.card16(at + 2), r.card16(22)) << "id";
  const uint32_t names = r.card32(at + 4), maps = r.card32(at + 8);
  EXPECT_EQ(r.bytes.size(), at + 20 + 4 * std::popcount(names) + 12 * std::popcount(maps));
  for (int n = 0; n < std::popcount(names); n++) EXPECT_NE(r.card32(at + 20 + 4 * n), 0u) << "name " << n;

  // All feedbacks of all classes: the same single description.
  DeviceInfo all = Get(XkbWireClient::kCoreKeyboard, 0x1c, false, 0, 0, 0x500, 0x600);
  ASSERT_TRUE(all.reply.isReply());
  EXPECT_EQ(all.reply.card16(14), 1);
  EXPECT_EQ(std::vector<uint8_t>(all.reply.bytes.begin() + all.ledsAt, all.reply.bytes.end()),
            std::vector<uint8_t>(r.bytes.begin() + at, r.bytes.end()));
}

TEST_P(XkbDevInfoWire, CorePointerButtonActions) {
  DeviceInfo before = Get(XkbWireClient::kCorePointer, 0x02, true, 0, 0);
  ASSERT_TRUE(before.reply.isReply());
  const uint8_t buttons = before.reply.card8(20);
  ASSERT_GE(buttons, 3);
  EXPECT_EQ(before.reply.card16(8), 0x02);
  EXPECT_EQ(before.reply.card8(16), 0) << "first wanted";
  EXPECT_EQ(before.reply.card8(17), buttons) << "count wanted";
  EXPECT_EQ(before.reply.card8(19), 0) << "no button has an action";
  EXPECT_EQ(before.reply.card16(22), 0xff00) << "no keyboard feedback";

  auto watcher = std::make_unique<XkbWireClient>(server_->display(), GetParam());
  ASSERT_TRUE(watcher->ok());
  SelectAll(*watcher, XkbWireClient::kCorePointer, 1 << 11);
  // An action on the second button: only that button comes back.
  const uint8_t action[8] = {0x08, 0x00, 0x02, 0, 0, 0, 0, 0};  // press button 2
  ASSERT_EQ(x().ErrorOf(x().Xkb(kSetDeviceInfo).put16(XkbWireClient::kCorePointer).put8(1).put8(1).put16(0x02)
                            .put16(0).putBytes(action, 8)),
            Success);
  DeviceInfo after = Get(XkbWireClient::kCorePointer, 0x02, true, 0, 0);
  ASSERT_TRUE(after.reply.isReply());
  ASSERT_TRUE(watcher->Ask(watcher->c().request(X_GetInputFocus)).isReply());
  EXPECT_EQ(after.reply.card8(18), 1) << "first returned";
  ASSERT_EQ(after.reply.card8(19), 1) << "count returned";
  EXPECT_EQ(std::vector<uint8_t>(after.reply.bytes.begin() + after.actionsAt,
                                 after.reply.bytes.begin() + after.actionsAt + 8),
            std::vector<uint8_t>(action, action + 8));
  // Reported to a client that chose to hear of button actions.
  std::vector<Packet> reports = XkbEvents(*watcher, 11);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].card16(10), 0x02) << "reason";
  EXPECT_EQ(reports[0].card8(24), 1) << "first button";
  EXPECT_EQ(reports[0].card8(25), 1) << "buttons";
  // Cleared again for the other byte order's run.
  const uint8_t none[8] = {};
  ASSERT_EQ(x().ErrorOf(x().Xkb(kSetDeviceInfo).put16(XkbWireClient::kCorePointer).put8(1).put8(1).put16(0x02)
                            .put16(0).putBytes(none, 8)),
            Success);
}

TEST_P(XkbDevInfoWire, Refusals) {
  const uint16_t pointer = XkbWireClient::kCorePointer, keyboard = XkbWireClient::kCoreKeyboard;
  DeviceInfo pointerInfo = Get(pointer, 0x02, true, 0, 0);
  ASSERT_TRUE(pointerInfo.reply.isReply());
  const uint32_t buttons = pointerInfo.reply.card8(20);
  uint32_t value = 0;
  // GetDeviceInfo.
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetDeviceInfo).put16(keyboard).put16(0x21).put32(0).put16(0x300).put16(0x400), &value),
            kBadValue);
  EXPECT_EQ(value, 1u << 24 | 0x21);
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetDeviceInfo).put16(pointer).put16(0x02).put8(0).put8(2).put8(buttons).put8(0)
                            .put16(0x300)
                            .put16(0x400),
                        &value),
            kBadValue);
  EXPECT_EQ(value, 2u << 24 | buttons << 16 | 2u << 8 | buttons);
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetDeviceInfo).put16(keyboard).put16(0x1c).put32(0).put16(0).put16(0x77), &value),
            x().keyboardError());
  EXPECT_EQ(value, 0xfdu << 24 | 0x77);
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetDeviceInfo).put16(keyboard).put16(0x1c).put32(0).put16(7).put16(0x400), &value),
            x().keyboardError());
  EXPECT_EQ(value, 0xfeu << 24 | 7);
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetDeviceInfo).put16(0x77).put16(0).put32(0).put32(0), &value), x().keyboardError());
  EXPECT_EQ(value, 0xffu << 24 | 0x77);
  EXPECT_EQ(x().ErrorOf(x().Xkb(kGetDeviceInfo).put16(keyboard).put16(0).put32(0)), kBadLength);

  // SetDeviceInfo.
  auto set = [&](uint16_t device, uint8_t first, uint8_t count, uint16_t change, uint16_t leds) {
    return x().Xkb(kSetDeviceInfo).put16(device).put8(first).put8(count).put16(change).put16(leds);
  };
  EXPECT_EQ(x().ErrorOf(set(keyboard, 0, 0, 0x01, 0), &value), kBadValue);
  EXPECT_EQ(value, 1u << 24 | 0x01);
  EXPECT_EQ(x().ErrorOf(set(keyboard, 0, 0, 0x20, 0), &value), kBadValue);
  EXPECT_EQ(value, 1u << 24 | 0x20);
  EXPECT_EQ(x().ErrorOf(set(keyboard, 0, 1, 0x02, 0).put32(0).put32(0), &value), x().keyboardError());
  EXPECT_EQ(value, 0xfeu << 24 | 1);
  EXPECT_EQ(x().ErrorOf(set(pointer, static_cast<uint8_t>(buttons), 1, 0x02, 0).put32(0).put32(0), &value),
            kBadMatch);
  EXPECT_EQ(value, 2u << 24 | buttons << 16 | 1u << 8 | buttons);
  EXPECT_EQ(x().ErrorOf(set(pointer, 0, 2, 0x02, 0).put32(0).put32(0)), kBadLength) << "one action of two";
  EXPECT_EQ(x().ErrorOf(set(pointer, 0, 0, 0x02, 0).put32(0)), kBadLength) << "data past the end";
  // LED descriptions: the keyboard feedback with one map of bad which-groups,
  // then of bad which-modifiers, then a name that is no atom.
  auto led = [&](uint32_t names, uint32_t maps) {
    return set(keyboard, 0, 0, 0x0c, 1).put16(0x300).put16(0x400).put32(names).put32(maps).put32(0).put32(0);
  };
  EXPECT_EQ(x().ErrorOf(led(0, 1).put8(0).put8(0x30).put8(0).put8(0).put32(0).put32(0), &value), kBadValue);
  EXPECT_EQ(value, 0x21u << 24 | 0x30);
  EXPECT_EQ(x().ErrorOf(led(0, 1).put8(0).put8(0).put8(0).put8(0x41).put32(0).put32(0), &value), kBadValue);
  EXPECT_EQ(value, 0x22u << 24 | 0x40);
  EXPECT_EQ(x().ErrorOf(led(1, 0).put32(0x7ffffff3), &value), kBadAtom);
  EXPECT_EQ(value, 0x7ffffff3u);
  EXPECT_EQ(x().ErrorOf(led(1, 0)), kBadLength) << "a name missing";
  // A feedback the keyboard lacks.
  EXPECT_EQ(x().ErrorOf(set(keyboard, 0, 0, 0x04, 1).put16(4).put16(0x400).put32(0).put32(0).put32(0).put32(0)),
            kBadLength);
}

// LED names set through SetDeviceInfo come back; a None name leaves its LED
// out of the names present.
TEST_P(XkbDevInfoWire, LedNamesSetAndReadBack) {
  const uint16_t keyboard = XkbWireClient::kCoreKeyboard;
  DeviceInfo before = Get(keyboard, 0x04, false, 0, 0);
  ASSERT_TRUE(before.reply.isReply());
  const uint32_t oldNames = before.reply.card32(before.ledsAt + 4);
  std::vector<uint32_t> oldAtoms;
  for (int n = 0; n < std::popcount(oldNames); n++) oldAtoms.push_back(before.reply.card32(before.ledsAt + 20 + 4 * n));

  const uint32_t lamp = Atom("Lamp Thirty");
  auto setNames = [&](uint32_t present, const std::vector<uint32_t>& atoms) {
    Request r = x().Xkb(kSetDeviceInfo).put16(keyboard).put8(0).put8(0).put16(0x04).put16(1);
    r.put16(0x300).put16(0x400).put32(present).put32(0).put32(0).put32(0);
    for (uint32_t atom : atoms) r.put32(atom);
    return x().ErrorOf(r);
  };
  ASSERT_EQ(setNames(1u << 30 | 1u << 31, {lamp, 0}), Success);
  DeviceInfo after = Get(keyboard, 0x04, false, 0, 0);
  ASSERT_TRUE(after.reply.isReply());
  EXPECT_EQ(after.reply.card32(after.ledsAt + 4), 1u << 30);
  EXPECT_EQ(after.reply.card32(after.ledsAt + 20), lamp);
  // Put the old names back.
  ASSERT_EQ(setNames(oldNames, oldAtoms), Success);
  DeviceInfo restored = Get(keyboard, 0x04, false, 0, 0);
  ASSERT_TRUE(restored.reply.isReply());
  EXPECT_EQ(std::vector<uint8_t>(restored.reply.bytes.begin() + 4, restored.reply.bytes.end()),
            std::vector<uint8_t>(before.reply.bytes.begin() + 4, before.reply.bytes.end()));
}

auto OrderName = [](const testing::TestParamInfo<ByteOrder>& info) {
  return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
};
INSTANTIATE_TEST_SUITE_P(ByteOrders, XkbGeomWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         OrderName);
INSTANTIATE_TEST_SUITE_P(ByteOrders, XkbDevInfoWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         OrderName);

}  // namespace
}  // namespace hwtest
