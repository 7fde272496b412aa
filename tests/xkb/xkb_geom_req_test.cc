// SetGeometry read straight from a request: the same geometry from a client
// of either byte order, a doodad named twice, and an allocation failing at
// every step of the building, which must leave the keyboard's geometry as it
// was and nothing allocated behind. (The error values of the refusals are
// checked on the wire, in tests/e2e/xkb_geom_devinfo_wire_test.cc.) And
// GetDeviceInfo on devices the running server lacks: one with only an LED
// feedback, one with no feedback at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dix/atom.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbgeom.h"
#include "extensions/input/xkb/xkbgeomreq.h"
#include "os/os.h"
#include "xkb/geometry_wire.h"
#include "xkb/state_keyboard.h"
#include "xkb/xkb_req_fixture.h"
#include "extensions/input/xkb/xkbdevinforeq.h"
#include "extensions/input/xkb/xkbleds.h"

namespace hwtest {
namespace {

constexpr ByteOrder kServerOrder = std::endian::native == std::endian::little ? ByteOrder::LSBFirst
                                                                              : ByteOrder::MSBFirst;
constexpr ByteOrder kOtherOrder = kServerOrder == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;

int allocationsSeen = 0;
int allocationToFail = -1;
bool FailNth(long) { return allocationsSeen++ == allocationToFail; }

class XkbSetGeometry : public testing::Test {
 protected:
  void SetUp() override {
    InitAtoms();
    client.xkbFlags = XkbClientAwareFlag;
  }
  void TearDown() override {
    SrvXkbFreeGeometry(keyboard.keymap.geom, 0, true);
    keyboard.keymap.geom = nullptr;
    FreeAllAtoms();
  }

  uint32_t Atom(const char* name) { return MakeAtom(name, static_cast<unsigned>(std::strlen(name)), true); }
  GeometrySpec Spec(const char* name) {
    GeometrySpec s;
    s.name = Atom(name);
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

  // Runs SetGeometry as the registry hands it over: the fixed fields in the
  // server's order, the data in the client's.
  int Set(const GeometrySpec& spec, ByteOrder order = kServerOrder) {
    const GeometryWire fields = EncodeGeometry(kServerOrder, spec);
    const GeometryWire data = EncodeGeometry(order, spec);
    const size_t bytes = 4 + fields.fields.size() + data.data.size();
    request.assign((bytes + 3) / 4, 0);
    auto* at = reinterpret_cast<uint8_t*>(request.data());
    at[0] = 130;
    at[1] = X_kbSetGeometry;
    const auto length = static_cast<uint16_t>(request.size());
    std::memcpy(at + 2, &length, 2);
    std::memcpy(at + 4, fields.fields.data(), fields.fields.size());
    std::memcpy(at + 4 + fields.fields.size(), data.data.data(), data.data.size());
    client.requestBuffer = at;
    client.requestLength = static_cast<uint32_t>(request.size());
    client.swapped = order != kServerOrder;
    return ProcXkbSetGeometry(&client);
  }

  HandKeyboard keyboard;
  ScopedDevices devices{&keyboard.device};
  ClientRecord client{};
  std::vector<uint32_t> request;
};

// The fields of a geometry built from Spec, signed ones included.
void ExpectSpecGeometry(const XkbKeymapGeometry* g, const char* when) {
  SCOPED_TRACE(when);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->widthMM, 480);
  EXPECT_STREQ(g->labelFont, "helvetica");
  ASSERT_EQ(g->numProperties, 1);
  EXPECT_STREQ(g->properties[0].value, "hearthway");
  ASSERT_EQ(g->numColors, 3);
  EXPECT_EQ(g->baseColor, &g->colors[0]);
  EXPECT_EQ(g->labelColor, &g->colors[1]);
  EXPECT_EQ(g->colors[2].pixel, 2u);
  ASSERT_EQ(g->numShapes, 2);
  EXPECT_EQ(g->shapes[0].primary, &g->shapes[0].outlines[0]);
  EXPECT_EQ(g->shapes[0].approx, nullptr);
  EXPECT_EQ(g->shapes[0].outlines[0].points[1].y, -18);
  EXPECT_EQ(g->shapes[1].approx, &g->shapes[1].outlines[0]);
  EXPECT_EQ(g->shapes[1].outlines[1].numPoints, 4);
  ASSERT_EQ(g->numSections, 1);
  const XkbGeomSection& s = g->sections[0];
  EXPECT_EQ(s.left, -20);
  EXPECT_EQ(s.priority, 7);
  ASSERT_EQ(s.numRows, 2);
  EXPECT_EQ(s.rows[0].keys[1].gap, -2);
  EXPECT_EQ(s.rows[1].vertical, 1u);
  ASSERT_EQ(s.numDoodads, 2);
  EXPECT_EQ(s.doodads[0].angle, 900);
  EXPECT_EQ(s.doodads[1].angle, -900);
  EXPECT_EQ(s.doodads[1].text.width, 40);
  EXPECT_STREQ(s.doodads[1].text.font, "fixed");
  ASSERT_EQ(s.numOverlays, 1);
  EXPECT_EQ(s.overlays[0].rows[0].rowUnder, 1);
  ASSERT_EQ(g->numDoodads, 2);
  EXPECT_EQ(g->doodads[0].indicator.offColorNdx, 2);
  EXPECT_STREQ(g->doodads[1].logo.logoName, "LOGO");
  ASSERT_EQ(g->numKeyAliases, 1);
  EXPECT_EQ(std::string(g->keyAliases[0].alias, 4), "LALT");
}

TEST_F(XkbSetGeometry, EitherByteOrderGivesTheSameGeometry) {
  for (ByteOrder order : {kServerOrder, kOtherOrder}) {
    const GeometrySpec spec = Spec(order == kServerOrder ? "server" : "other");
    ASSERT_EQ(Set(spec, order), Success);
    ExpectSpecGeometry(keyboard.keymap.geom, order == kServerOrder ? "server order" : "other order");
    EXPECT_EQ(keyboard.keymap.geom->name, spec.name);
    EXPECT_EQ(keyboard.names.geometry, spec.name);
  }
}

TEST_F(XkbSetGeometry, ADoodadNamedTwiceIsTheLaterOne) {
  GeometrySpec spec = Spec("twice");
  spec.textFirst = true;
  spec.solid = spec.text;  // the text doodad, then a solid one of the same name
  ASSERT_EQ(Set(spec), Success);
  const XkbGeomSection& section = keyboard.keymap.geom->sections[0];
  ASSERT_EQ(section.numDoodads, 1);
  EXPECT_EQ(section.doodads[0].type, XkbSolidDoodad);
  EXPECT_EQ(section.doodads[0].shape.shapeNdx, 1);
  // The text doodad's strings went with it (the leak checker sees the rest).
}

TEST_F(XkbSetGeometry, AllocationFailingAtEveryStepKeepsTheOldGeometry) {
  ASSERT_EQ(Set(Spec("old")), Success);
  XkbKeymapGeometry* old = keyboard.keymap.geom;
  const GeometrySpec spec = Spec("new");
  int failures = 0;
  for (int n = 0;; n++) {
    allocationsSeen = 0;
    allocationToFail = n;
    SetAllocFailHookForTesting(FailNth);
    const int rc = Set(spec);
    SetAllocFailHookForTesting(nullptr);
    if (rc == Success) break;
    ASSERT_EQ(rc, BadAlloc) << "failing allocation " << n;
    ASSERT_EQ(keyboard.keymap.geom, old) << "failing allocation " << n;
    EXPECT_EQ(keyboard.names.geometry, Atom("old"));
    failures++;
    ASSERT_LT(n, 500);
  }
  EXPECT_GT(failures, 30);
  ExpectSpecGeometry(keyboard.keymap.geom, "after the failures");
  EXPECT_EQ(keyboard.names.geometry, spec.name);
}

// ---- GetDeviceInfo on hand-made devices ---------------------------------------------------

constexpr RequestRow kDevInfoRows[] = {xkbGetDeviceInfoRow, xkbSetDeviceInfoRow};

class DevInfoReq : public xkbreq::XkbRequestTest, public testing::WithParamInterface<char> {
 protected:
  static constexpr uint8_t kLampsId = 9, kBareId = 10, kLampFeedbackId = 6;
  void SetUp() override {
    XkbRequestTest::SetUp();
    Register(kDevInfoRows);
    peer = NewPeer(GetParam());
    lamps.id = kLampsId;
    lamps.leds = &lampFeedback;
    lampFeedback.ctrl.id = kLampFeedbackId;
    bare.id = kBareId;
    kb.device.next = &lamps;
    lamps.next = &bare;
  }
  void TearDown() override {
    XkbFreeSrvLedInfo(static_cast<XkbLedInfo*>(lampFeedback.xkb_sli));
    XkbRequestTest::TearDown();
  }
  xkbreq::Reply Get(uint8_t device, uint16_t wanted, uint16_t ledClass = 0x300, uint16_t ledId = 0x400) {
    xkbreq::Wire w = Fields(peer);
    w.u16(device).u16(wanted).u8(0).u8(0).u8(0).u8(0).u16(ledClass).u16(ledId);
    EXPECT_EQ(Call(peer, X_kbGetDeviceInfo, std::move(w)), Success);
    return OneReply(peer);
  }

  DeviceIntRec lamps{}, bare{};
  LedFeedbackRec lampFeedback{};
  Peer peer;
};

TEST_P(DevInfoReq, DefaultClassFindsTheOnlyLedFeedback) {
  xkbreq::Reply r = Get(kLampsId, 0x1c);
  EXPECT_EQ(r.u16(8), 0x1c) << "present";
  EXPECT_EQ(r.u16(14), 1) << "LED descriptions";
  EXPECT_EQ(r.u16(22), 0xff00) << "no keyboard feedback";
  EXPECT_EQ(r.u16(24), kLampFeedbackId) << "the LED feedback";
  const size_t at = 32 + 4;  // after the empty name
  EXPECT_EQ(r.u16(at), 4) << "LED feedback class";
  EXPECT_EQ(r.u16(at + 2), kLampFeedbackId);
  EXPECT_EQ(r.bytes.size(), at + 20);
  EXPECT_NE(lampFeedback.xkb_sli, nullptr) << "made on first use";
}

TEST_P(DevInfoReq, NoFeedbackDropsTheIndicatorFeatures) {
  xkbreq::Reply r = Get(kBareId, 0x1e);
  EXPECT_EQ(r.u16(8), 0) << "present";
  EXPECT_EQ(r.u16(10), 0x1e) << "supported";
  EXPECT_EQ(r.u16(14), 0) << "LED descriptions";
  EXPECT_EQ(r.u8(21), 0) << "no XKB state of its own";
  EXPECT_EQ(r.bytes.size(), 36u);
}

INSTANTIATE_TEST_SUITE_P(Orders, DevInfoReq, testing::ValuesIn(xkbreq::kOrders), xkbreq::OrderName);

}  // namespace
}  // namespace hwtest
