// XKB's reports to clients and its filter on their events: who receives
// each kind, what is in it in either byte order, the order of one
// operation's reports, the controls-change mask, the bell, and what the
// filter makes of core events for clients that do and do not know XKB.
//
// The clients are real connections to a small server; the keyboard and
// the core pointer are hand-made records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dix/dispatch.h"
#include "dix/resource.h"
#include "extensions/input/xkb/xkbactions.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/swaplayout.h"
#include "support/conn_server.h"
#include "windows/tree/window.h"

namespace {

using Bytes = std::array<uint8_t, 32>;

constexpr uint32_t kTime = 0x0a0b0c0d;
constexpr uint8_t kEventBase = 90;
constexpr uint8_t kKeyboardId = 3;

template <class Event>
Bytes BytesOf(const Event& event) {
  static_assert(sizeof(Event) == 32);
  Bytes bytes;
  std::memcpy(bytes.data(), &event, 32);
  return bytes;
}

template <class Event>
Event As(const Bytes& bytes) {
  Event event;
  std::memcpy(&event, bytes.data(), 32);
  return event;
}

// ---- The swap oracle: every multi-byte field of each kind, by name --------------------

template <class Event>
void SwapHead(Event& e) {
  SwapInPlace(e.sequenceNumber);
  SwapInPlace(e.time);
}
void SwapFields(xkbNewKeyboardNotify& e) { SwapInPlace(e.changed); }
void SwapFields(xkbMapNotify& e) {
  SwapInPlace(e.changed);
  SwapInPlace(e.virtualMods);
}
void SwapFields(xkbStateNotify& e) {
  SwapInPlace(e.baseGroup);
  SwapInPlace(e.latchedGroup);
  SwapInPlace(e.ptrBtnState);
  SwapInPlace(e.changed);
}
void SwapFields(xkbControlsNotify& e) {
  SwapInPlace(e.changedControls);
  SwapInPlace(e.enabledControls);
  SwapInPlace(e.enabledControlChanges);
}
void SwapFields(xkbIndicatorNotify& e) {
  SwapInPlace(e.state);
  SwapInPlace(e.changed);
}
void SwapFields(xkbNamesNotify& e) {
  SwapInPlace(e.changed);
  SwapInPlace(e.changedVirtualMods);
  SwapInPlace(e.changedIndicators);
}
void SwapFields(xkbCompatMapNotify& e) {
  SwapInPlace(e.firstSI);
  SwapInPlace(e.nSI);
  SwapInPlace(e.nTotalSI);
}
void SwapFields(xkbBellNotify& e) {
  SwapInPlace(e.pitch);
  SwapInPlace(e.duration);
  SwapInPlace(e.name);
  SwapInPlace(e.window);
}
void SwapFields(xkbActionMessage&) {}
void SwapFields(xkbAccessXNotify& e) {
  SwapInPlace(e.detail);
  SwapInPlace(e.slowKeysDelay);
  SwapInPlace(e.debounceDelay);
}
void SwapFields(xkbExtensionDeviceNotify& e) {
  SwapInPlace(e.reason);
  SwapInPlace(e.ledClass);
  SwapInPlace(e.ledID);
  SwapInPlace(e.ledsDefined);
  SwapInPlace(e.ledState);
  SwapInPlace(e.supported);
  SwapInPlace(e.unsupported);
}

// ---- What the back end sees ---------------------------------------------------------------

struct BellCall {
  int percent;
  DeviceIntPtr device;
  void* ctrl;
  int feedbackClass;
};
std::vector<BellCall> bellCalls;
void RecordBell(int percent, DeviceIntPtr device, void* ctrl, int feedbackClass) {
  bellCalls.push_back({percent, device, ctrl, feedbackClass});
}
int ctrlProcCalls;
void RecordCtrl(DeviceIntPtr, KeybdCtrl*) { ctrlProcCalls++; }
std::vector<std::pair<int, int>> fakeButtons;
void RecordFakeButton(int eventType, int button) { fakeButtons.emplace_back(eventType, button); }

class XkbEvents : public conn_test::ConnServerTest {
 protected:
  // A connected client and the test's end of its socket.
  struct Peer {
    ClientPtr client = nullptr;
    int fd = -1;
  };

  void SetUp() override {
    ConnServerTest::SetUp();
    SetTimeSourceForTesting([] { return kTime; });
    XkbEventBase = kEventBase;
    RT_XKBCLIENT = CreateNewResourceType(XkbClientGone);
    savedInput = inputInfo;
    bellCalls.clear();
    ctrlProcCalls = 0;
    fakeButtons.clear();
    XkbSetFakePointerButtonForTesting(RecordFakeButton);

    keymap.minKeyCode = 9;
    keymap.maxKeyCode = 250;
    keymap.ctrls = &ctrls;
    keymap.compat = &compat;
    ctrls.enabledCtrls = 0x11223344 | XkbAudibleBellMask;
    ctrls.numGroups = 3;
    compat.numSI = 0x0506;
    info.desc = &keymap;
    info.device = &keyboard;
    keys.xkbInfo = &info;
    feedback.BellProc = RecordBell;
    feedback.CtrlProc = RecordCtrl;
    feedback.ctrl.id = 7;
    feedback.ctrl.bell_pitch = 0x0102;
    feedback.ctrl.bell_duration = 0x0304;
    keyboard.id = kKeyboardId;
    keyboard.key = &keys;
    keyboard.kbdfeed = &feedback;
    buttons.numButtons = 5;
    pointer.id = 4;
    pointer.button = &buttons;
    inputInfo.keyboard = &keyboard;
    inputInfo.pointer = &pointer;

    XkbState& s = info.state;
    s.group = 1;
    s.locked_group = 2;
    s.base_group = 0xfffe;  // -2
    s.latched_group = 0x0103;
    s.mods = 0x0d;
    s.base_mods = 0x01;
    s.latched_mods = 0x04;
    s.locked_mods = 0x08;
    s.compat_state = 0x2d;
    s.grab_mods = 0x07;
    s.compat_grab_mods = 0x21;
    s.lookup_mods = 0x05;
    s.compat_lookup_mods = 0x45;
    s.ptr_buttons = 0x0500;
  }

  void TearDown() override {
    XkbFreeDeviceInterest(&keyboard);
    if (feedback.xkb_sli) XkbFreeSrvLedInfo(static_cast<XkbLedInfo*>(feedback.xkb_sli));
    for (const Peer& peer : peers) close(peer.fd);
    inputInfo = savedInput;
    XkbLastRepeatEvent = nullptr;
    XkbSetFakePointerButtonForTesting(nullptr);
    SetTimeSourceForTesting(nullptr);
    ConnServerTest::TearDown();
  }

  // A set-up client; XKB-aware unless said otherwise.
  Peer NewPeer(char byteOrder = 'l', bool aware = true, uint16_t sequence = 0x1234) {
    Peer peer;
    peer.fd = Connect(&peer.client, byteOrder);
    peer.client->xkbFlags = aware ? XkbClientAwareFlag : 0;
    peer.client->sequence = sequence;
    peers.push_back(peer);
    return peer;
  }
  // An XKB-aware client that has not finished connection set-up.
  Peer NewPeerInSetUp() {
    Peer peer;
    peer.fd = ConnectOnly(&peer.client);
    peer.client->xkbFlags = XkbClientAwareFlag;
    peers.push_back(peer);
    return peer;
  }

  // A selection record, registered as the selection request registers it.
  XkbClientInterest* Select(const Peer& peer) {
    const XID id = FakeClientID(peer.client->index);
    XkbClientInterest* in = XkbAddClientResource(&keyboard, peer.client, id);
    EXPECT_TRUE(in && AddResource(id, RT_XKBCLIENT, &keyboard));
    return in;
  }
  // Every detail of every kind, on the device and for the client.
  XkbClientInterest* SelectAll(const Peer& peer) {
    XkbClientInterest* in = Select(peer);
    in->extDevNotifyMask = in->stateNotifyMask = in->namesNotifyMask = in->accessXNotifyMask = 0xffff;
    in->ctrlsNotifyMask = in->iStateNotifyMask = in->iMapNotifyMask = 0xffffffff;
    in->compatNotifyMask = in->bellNotifyMask = in->actionMessageMask = 0xff;
    XkbClientNewKeyboardMask(peer.client) = 0xffff;
    peer.client->xkbMapNotifyMask = 0xffff;
    return in;
  }
  static void ClearSelections(XkbClientInterest* in) {
    const XkbClientInterest kept = *in;
    *in = XkbClientInterest{};
    in->dev = kept.dev;
    in->client = kept.client;
    in->resource = kept.resource;
    in->next = kept.next;
    XkbClientNewKeyboardMask(in->client) = 0;
    in->client->xkbMapNotifyMask = 0;
  }

  // The 32-byte records the client has been sent since the last call.
  std::vector<Bytes> Received(const Peer& peer) {
    Bytes marker;
    marker.fill(0xee);
    WriteToClient(peer.client, 32, marker.data());
    FlushAllOutput();
    std::vector<Bytes> out;
    for (;;) {
      const std::vector<uint8_t> got = ReceiveServing(peer.fd, 32);
      if (got.size() != 32) {
        ADD_FAILURE() << "the marker did not arrive";
        return out;
      }
      Bytes bytes;
      std::memcpy(bytes.data(), got.data(), 32);
      if (bytes == marker) return out;
      out.push_back(bytes);
    }
  }

  // Sends one event of a kind to a native and a swapped client that chose
  // everything: each receives `expected` with its own sequence number, the
  // swapped one with every multi-byte field swapped.
  template <class Event>
  void ExpectBothOrders(Event expected, const std::function<void()>& send) {
    const Peer native = NewPeer('l', true, 0x1234);
    const Peer swapped = NewPeer('B', true, 0x4321);
    SelectAll(native);
    SelectAll(swapped);
    send();
    expected.type = kEventBase;
    expected.time = kTime;

    const std::vector<Bytes> gotNative = Received(native);
    ASSERT_EQ(gotNative.size(), 1u);
    expected.sequenceNumber = 0x1234;
    EXPECT_EQ(gotNative[0], BytesOf(expected));

    const std::vector<Bytes> gotSwapped = Received(swapped);
    ASSERT_EQ(gotSwapped.size(), 1u);
    Event back = As<Event>(gotSwapped[0]);
    SwapHead(back);
    SwapFields(back);
    expected.sequenceNumber = 0x4321;
    EXPECT_EQ(BytesOf(back), BytesOf(expected));
  }

  DeviceIntRec keyboard{};
  DeviceIntRec pointer{};
  KeyClassRec keys{};
  ButtonClassRec buttons{};
  KbdFeedbackRec feedback{};
  XkbDeviceInfo info{};
  XkbKeymap keymap{};
  XkbControls ctrls{};
  XkbKeymapCompat compat{};
  std::vector<Peer> peers;

 private:
  InputInfo savedInput{};
};

// ---- Selection records --------------------------------------------------------------------

TEST_F(XkbEvents, RecordsAreOnePerClientAndDeviceNewestFirst) {
  const Peer a = NewPeer();
  const Peer b = NewPeer();
  XkbClientInterest* first = XkbAddClientResource(&keyboard, a.client, 0x100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->dev, &keyboard);
  EXPECT_EQ(first->client, a.client);
  EXPECT_EQ(first->resource, 0x100u);
  EXPECT_EQ(first->stateNotifyMask | first->ctrlsNotifyMask | first->autoCtrls, 0u);
  // The same client again: its record under the same ID, none under another.
  EXPECT_EQ(XkbAddClientResource(&keyboard, a.client, 0x100), first);
  EXPECT_EQ(XkbAddClientResource(&keyboard, a.client, 0x101), nullptr);

  XkbClientInterest* second = XkbAddClientResource(&keyboard, b.client, 0x200);
  EXPECT_EQ(XkbInterestList(&keyboard), second);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(XkbFindClientResource(&keyboard, a.client), first);
  EXPECT_EQ(XkbFindClientResource(&pointer, a.client), nullptr);

  EXPECT_FALSE(XkbRemoveResourceClient(&keyboard, 0x999));
  EXPECT_TRUE(XkbRemoveResourceClient(&keyboard, 0x100));
  EXPECT_EQ(XkbFindClientResource(&keyboard, a.client), nullptr);
  EXPECT_EQ(XkbInterestList(&keyboard), second);
  EXPECT_FALSE(XkbRemoveClient(&keyboard, a.client));
  EXPECT_TRUE(XkbRemoveClient(&keyboard, b.client));
  EXPECT_EQ(XkbInterestList(&keyboard), nullptr);
}

TEST_F(XkbEvents, RecordsGoWithTheirResourceOrTheirDevice) {
  const Peer a = NewPeer();
  const Peer b = NewPeer();
  const RESTYPE type = RT_XKBCLIENT;
  ASSERT_NE(type, RT_NONE);
  EXPECT_EQ(RT_XKBCLIENT, type);

  const XID idA = FakeClientID(a.client->index);
  ASSERT_NE(XkbAddClientResource(&keyboard, a.client, idA), nullptr);
  ASSERT_TRUE(AddResource(idA, type, &keyboard));
  FreeResource(idA, RT_NONE);
  EXPECT_EQ(XkbFindClientResource(&keyboard, a.client), nullptr);

  // A closing device takes every record, registered or not, and the
  // resources that name it.
  const XID idB = FakeClientID(b.client->index);
  ASSERT_NE(XkbAddClientResource(&keyboard, b.client, idB), nullptr);
  ASSERT_TRUE(AddResource(idB, type, &keyboard));
  ASSERT_NE(XkbAddClientResource(&keyboard, a.client, 0x4242), nullptr);
  XkbFreeDeviceInterest(&keyboard);
  EXPECT_EQ(XkbInterestList(&keyboard), nullptr);
  EXPECT_EQ(LookupIDByType(idB, type), nullptr);
}

TEST_F(XkbEvents, AClientsAutoResetControlsTakeItsValuesWhenItsRecordGoes) {
  const Peer leaving = NewPeer();
  const Peer watching = NewPeer();
  Select(watching)->ctrlsNotifyMask = XkbControlsEnabledMask;
  XkbClientInterest* in = Select(leaving);
  in->autoCtrls = XkbSlowKeysMask | XkbBounceKeysMask;
  in->autoCtrlValues = XkbSlowKeysMask;
  ctrls.enabledCtrls = XkbBounceKeysMask | XkbRepeatKeysMask;
  FreeResource(in->resource, RT_NONE);
  EXPECT_EQ(XkbFindClientResource(&keyboard, leaving.client), nullptr);
  EXPECT_EQ(ctrls.enabledCtrls, XkbSlowKeysMask | XkbRepeatKeysMask);
  const std::vector<Bytes> got = Received(watching);
  ASSERT_EQ(got.size(), 1u);
  const auto e = As<xkbControlsNotify>(got[0]);
  EXPECT_EQ(e.enabledControlChanges, XkbSlowKeysMask | XkbBounceKeysMask);
  EXPECT_EQ(e.requestMajor, XkbReqCode);
  EXPECT_EQ(e.requestMinor, X_kbPerClientFlags);
}

// ---- Each kind: its fields in both byte orders --------------------------------------------

TEST_F(XkbEvents, NewKeyboardNotifyKeepsTheCallersDevices) {
  xkbNewKeyboardNotify e{};
  e.deviceID = 0x42;
  e.oldDeviceID = 2;
  e.minKeyCode = 9;
  e.maxKeyCode = 200;
  e.oldMinKeyCode = 8;
  e.oldMaxKeyCode = 255;
  e.requestMajor = 7;
  e.requestMinor = 9;
  e.changed = 0x0106;
  xkbNewKeyboardNotify expected = e;
  expected.xkbType = XkbNewKeyboardNotify;
  ExpectBothOrders(expected, [&] { XkbSendNewKeyboardNotify(&keyboard, &e); });
}

TEST_F(XkbEvents, MapNotifyTakesTheKeyRangeFromTheKeymap) {
  xkbMapNotify e{};
  e.ptrBtnActions = 7;
  e.changed = 0x0103;
  e.firstType = 1;
  e.nTypes = 2;
  e.firstKeySym = 10;
  e.nKeySyms = 11;
  e.firstKeyAct = 12;
  e.nKeyActs = 13;
  e.firstKeyBehavior = 14;
  e.nKeyBehaviors = 15;
  e.firstKeyExplicit = 16;
  e.nKeyExplicit = 17;
  e.firstModMapKey = 18;
  e.nModMapKeys = 19;
  e.firstVModMapKey = 20;
  e.nVModMapKeys = 21;
  e.virtualMods = 0x0201;
  xkbMapNotify expected = e;
  expected.xkbType = XkbMapNotify;
  expected.deviceID = kKeyboardId;
  expected.ptrBtnActions = 0;
  expected.minKeyCode = 9;
  expected.maxKeyCode = 250;
  ExpectBothOrders(expected, [&] { XkbSendMapNotify(&keyboard, &e); });
}

TEST_F(XkbEvents, StateNotifyCarriesTheDevicesState) {
  xkbStateNotify e{};
  e.changed = 0x0102;
  e.keycode = 38;
  e.eventType = KeyPress;
  e.requestMajor = 5;
  e.requestMinor = 6;
  xkbStateNotify expected = e;
  expected.xkbType = XkbStateNotify;
  expected.deviceID = kKeyboardId;
  expected.mods = 0x0d;
  expected.baseMods = 0x01;
  expected.latchedMods = 0x04;
  expected.lockedMods = 0x08;
  expected.group = 1;
  expected.baseGroup = -2;
  expected.latchedGroup = 0x0103;
  expected.lockedGroup = 2;
  expected.compatState = 0x2d;
  expected.grabMods = 0x07;
  expected.compatGrabMods = 0x21;
  expected.lookupMods = 0x05;
  expected.compatLookupMods = 0x45;
  expected.ptrBtnState = 0x0500;
  ExpectBothOrders(expected, [&] { XkbSendStateNotify(&keyboard, &e); });
}

TEST_F(XkbEvents, ControlsNotifyCarriesTheEnabledControlsAndGroups) {
  xkbControlsNotify e{};
  e.changedControls = 0x01020304;
  e.enabledControlChanges = 0x05060708;
  e.keycode = 40;
  e.eventType = KeyRelease;
  e.requestMajor = 1;
  e.requestMinor = 2;
  xkbControlsNotify expected = e;
  expected.xkbType = XkbControlsNotify;
  expected.deviceID = kKeyboardId;
  expected.enabledControls = ctrls.enabledCtrls;
  expected.numGroups = 3;
  ExpectBothOrders(expected, [&] { XkbSendControlsNotify(&keyboard, &e); });
}

TEST_F(XkbEvents, IndicatorNotifiesOfBothKinds) {
  for (uint8_t kind : {XkbIndicatorStateNotify, XkbIndicatorMapNotify}) {
    SCOPED_TRACE(kind);
    xkbIndicatorNotify e{};
    e.state = 0x01020304;
    e.changed = 0x05060708;
    xkbIndicatorNotify expected = e;
    expected.xkbType = kind;
    expected.deviceID = kKeyboardId;
    ExpectBothOrders(expected, [&] { XkbSendIndicatorNotify(&keyboard, kind, &e); });
    XkbFreeDeviceInterest(&keyboard);
  }
}

TEST_F(XkbEvents, NamesNotifyIsWhatTheCallerFilled) {
  xkbNamesNotify e{};
  e.changed = 0x0102;
  e.firstType = 1;
  e.nTypes = 2;
  e.firstLevelName = 3;
  e.nLevelNames = 4;
  e.nRadioGroups = 5;
  e.nAliases = 6;
  e.changedGroupNames = 7;
  e.changedVirtualMods = 0x0809;
  e.firstKey = 10;
  e.nKeys = 11;
  e.changedIndicators = 0x0c0d0e0f;
  xkbNamesNotify expected = e;
  expected.xkbType = XkbNamesNotify;
  expected.deviceID = kKeyboardId;
  ExpectBothOrders(expected, [&] { XkbSendNamesNotify(&keyboard, &e); });
}

TEST_F(XkbEvents, CompatMapNotifyIsWhatTheCallerFilled) {
  xkbCompatMapNotify e{};
  e.changedGroups = 0x5;
  e.firstSI = 0x0102;
  e.nSI = 0x0304;
  e.nTotalSI = 0x0506;
  xkbCompatMapNotify expected = e;
  expected.xkbType = XkbCompatMapNotify;
  expected.deviceID = kKeyboardId;
  ExpectBothOrders(expected, [&] { XkbSendCompatMapNotify(&keyboard, &e); });
}

TEST_F(XkbEvents, BellNotifyFromTheKeyboardFeedback) {
  WindowRecord window{};
  window.drawable.id = 0x00400007;
  xkbBellNotify expected{};
  expected.xkbType = XkbBellNotify;
  expected.deviceID = kKeyboardId;
  expected.bellClass = KbdFeedbackClass;
  expected.bellID = 7;
  expected.percent = 50;
  expected.pitch = 0x0102;
  expected.duration = 0x0304;
  expected.name = 0x01020304;
  expected.window = 0x00400007;
  expected.eventOnly = 0;
  ExpectBothOrders(expected, [&] {
    XkbHandleBell(false, false, &keyboard, 50, &feedback.ctrl, KbdFeedbackClass, 0x01020304, &window);
  });
}

TEST_F(XkbEvents, ActionMessageCarriesTheEffectiveState) {
  xkbActionMessage e{};
  e.keycode = 50;
  e.press = 1;
  e.keyEventFollows = 1;
  std::memcpy(e.message, "hello!", 6);
  xkbActionMessage expected = e;
  expected.xkbType = XkbActionMessage;
  expected.deviceID = kKeyboardId;
  expected.mods = 0x0d;
  expected.group = 1;
  ExpectBothOrders(expected, [&] { XkbSendActionMessage(&keyboard, &e); });
}

TEST_F(XkbEvents, AccessXNotifyIsWhatTheCallerFilled) {
  xkbAccessXNotify e{};
  e.keycode = 60;
  e.detail = XkbAXN_SKReject;
  e.slowKeysDelay = 0x0102;
  e.debounceDelay = 0x0304;
  xkbAccessXNotify expected = e;
  expected.xkbType = XkbAccessXNotify;
  expected.deviceID = kKeyboardId;
  ExpectBothOrders(expected, [&] { XkbSendAccessXNotify(&keyboard, &e); });
}

TEST_F(XkbEvents, ExtensionDeviceNotifyIsWhatTheCallerFilled) {
  xkbExtensionDeviceNotify e{};
  e.reason = 0x0011;
  e.ledClass = 0x0104;
  e.ledID = 0x0201;
  e.ledsDefined = 0x01020304;
  e.ledState = 0x05060708;
  e.firstBtn = 1;
  e.nBtns = 2;
  e.supported = 0x0102;
  e.unsupported = 0x0304;
  xkbExtensionDeviceNotify expected = e;
  expected.xkbType = XkbExtensionDeviceNotify;
  expected.deviceID = kKeyboardId;
  ExpectBothOrders(expected, [&] { XkbSendExtensionDeviceNotify(&keyboard, nullptr, &e); });
}

TEST_F(XkbEvents, AccessXNotifyOfADetailNoMaskCanHoldReachesNobody) {
  const Peer peer = NewPeer();
  SelectAll(peer);
  xkbAccessXNotify e{};
  e.detail = 40;
  XkbSendAccessXNotify(&keyboard, &e);
  EXPECT_EQ(Received(peer).size(), 0u);
}

// ---- Who receives each kind ---------------------------------------------------------------

struct MaskCase {
  const char* name;
  // Selects the kind with a matching detail, or with details that do not
  // match what `send` sends.
  void (*select)(ClientRecord* client, XkbClientInterest* in, bool matching);
  void (*send)(DeviceIntPtr device);
};

const MaskCase kMaskCases[] = {
    {"NewKeyboardNotify",
     [](ClientRecord* c, XkbClientInterest*, bool m) { XkbClientNewKeyboardMask(c) = m ? 0x2 : 0x5; },
     [](DeviceIntPtr d) {
       xkbNewKeyboardNotify e{};
       e.changed = 0x2;
       XkbSendNewKeyboardNotify(d, &e);
     }},
    {"MapNotify", [](ClientRecord* c, XkbClientInterest*, bool m) { c->xkbMapNotifyMask = m ? 0x4 : 0x3; },
     [](DeviceIntPtr d) {
       xkbMapNotify e{};
       e.changed = 0x4;
       XkbSendMapNotify(d, &e);
     }},
    {"StateNotify", [](ClientRecord*, XkbClientInterest* in, bool m) { in->stateNotifyMask = m ? 0x4 : 0x3; },
     [](DeviceIntPtr d) {
       xkbStateNotify e{};
       e.changed = 0x4;
       XkbSendStateNotify(d, &e);
     }},
    {"ControlsNotify",
     [](ClientRecord*, XkbClientInterest* in, bool m) { in->ctrlsNotifyMask = m ? 0x80000000 : 0x7fffffff; },
     [](DeviceIntPtr d) {
       xkbControlsNotify e{};
       e.changedControls = 0x80000000;
       XkbSendControlsNotify(d, &e);
     }},
    {"IndicatorStateNotify",
     [](ClientRecord*, XkbClientInterest* in, bool m) {
       in->iStateNotifyMask = m ? 0x10000 : 0xffff;
       in->iMapNotifyMask = m ? 0 : 0x10000;  // the other indicator kind does not count
     },
     [](DeviceIntPtr d) {
       xkbIndicatorNotify e{};
       e.changed = 0x10000;
       XkbSendIndicatorNotify(d, XkbIndicatorStateNotify, &e);
     }},
    {"IndicatorMapNotify",
     [](ClientRecord*, XkbClientInterest* in, bool m) {
       in->iMapNotifyMask = m ? 0x10000 : 0xffff;
       in->iStateNotifyMask = m ? 0 : 0x10000;
     },
     [](DeviceIntPtr d) {
       xkbIndicatorNotify e{};
       e.changed = 0x10000;
       XkbSendIndicatorNotify(d, XkbIndicatorMapNotify, &e);
     }},
    {"NamesNotify", [](ClientRecord*, XkbClientInterest* in, bool m) { in->namesNotifyMask = m ? 0x2000 : 0x1fff; },
     [](DeviceIntPtr d) {
       xkbNamesNotify e{};
       e.changed = 0x2000;
       XkbSendNamesNotify(d, &e);
     }},
    {"CompatMapNotify", [](ClientRecord*, XkbClientInterest* in, bool m) { in->compatNotifyMask = m ? 0x2 : 0; },
     [](DeviceIntPtr d) {
       xkbCompatMapNotify e{};
       e.changedGroups = 0x1;
       XkbSendCompatMapNotify(d, &e);
     }},
    {"BellNotify", [](ClientRecord*, XkbClientInterest* in, bool m) { in->bellNotifyMask = m ? 1 : 0; },
     [](DeviceIntPtr d) { XkbHandleBell(false, true, d, 10, &d->kbdfeed->ctrl, KbdFeedbackClass, 0, nullptr); }},
    {"ActionMessage", [](ClientRecord*, XkbClientInterest* in, bool m) { in->actionMessageMask = m ? 1 : 0; },
     [](DeviceIntPtr d) {
       xkbActionMessage e{};
       XkbSendActionMessage(d, &e);
     }},
    {"AccessXNotify", [](ClientRecord*, XkbClientInterest* in, bool m) { in->accessXNotifyMask = m ? 1 << 3 : 0xfff7; },
     [](DeviceIntPtr d) {
       xkbAccessXNotify e{};
       e.detail = 3;
       XkbSendAccessXNotify(d, &e);
     }},
    {"ExtensionDeviceNotify",
     [](ClientRecord*, XkbClientInterest* in, bool m) { in->extDevNotifyMask = m ? 0x10 : 0x800f; },
     [](DeviceIntPtr d) {
       xkbExtensionDeviceNotify e{};
       e.reason = 0x10;
       XkbSendExtensionDeviceNotify(d, nullptr, &e);
     }},
};

TEST_F(XkbEvents, EachKindReachesOnlyTheSetUpAwareClientsThatChoseItsDetails) {
  const Peer matching = NewPeer();
  const Peer other = NewPeer();
  const Peer unaware = NewPeer('l', false);
  const Peer inSetUp = NewPeerInSetUp();
  const Peer gone = NewPeer();
  XkbClientInterest* matchingIn = Select(matching);
  XkbClientInterest* otherIn = Select(other);
  for (const Peer& everything : {unaware, inSetUp, gone}) SelectAll(everything);

  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(c.name);
    ClearSelections(matchingIn);
    ClearSelections(otherIn);
    c.select(matching.client, matchingIn, true);
    c.select(other.client, otherIn, false);
    gone.client->gone = true;
    c.send(&keyboard);
    gone.client->gone = false;  // so that it can be asked what it received
    const std::vector<Bytes> got = Received(matching);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], kEventBase);
    for (const Peer& peer : {other, unaware, inSetUp, gone}) EXPECT_EQ(Received(peer).size(), 0u) << peer.client->index;
  }
}

TEST_F(XkbEvents, NewKeyboardNotifyTellsUnawareClientsWithTwoMappingNotifies) {
  const Peer unaware = NewPeer('l', false, 0x0102);
  const Peer chose = NewPeer();
  const Peer choseOther = NewPeer();
  for (const Peer& peer : {unaware, chose, choseOther}) {
    peer.client->minKeyCode = 8;
    peer.client->maxKeyCode = 100;
  }
  XkbClientNewKeyboardMask(chose.client) = XkbNKN_KeycodesMask;
  XkbClientNewKeyboardMask(choseOther.client) = XkbNKN_GeometryMask;

  // Without new key codes, unaware clients hear nothing.
  xkbNewKeyboardNotify e{};
  e.minKeyCode = 9;
  e.maxKeyCode = 200;
  e.changed = XkbNKN_DeviceIDMask;
  XkbSendNewKeyboardNotify(&keyboard, &e);
  EXPECT_EQ(Received(unaware).size(), 0u);
  EXPECT_EQ(Received(chose).size(), 0u);

  e.changed = XkbNKN_KeycodesMask;
  XkbSendNewKeyboardNotify(&keyboard, &e);
  const std::vector<Bytes> got = Received(unaware);
  ASSERT_EQ(got.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    const xEvent mapping = As<xEvent>(got[i]);
    EXPECT_EQ(mapping.u.u.type, MappingNotify);
    EXPECT_EQ(mapping.u.u.sequenceNumber, 0x0102);
    EXPECT_EQ(mapping.u.mappingNotify.request, i == 0 ? MappingKeyboard : MappingModifier);
    EXPECT_EQ(mapping.u.mappingNotify.firstKeyCode, 8);  // the range the client knows
    EXPECT_EQ(mapping.u.mappingNotify.count, 93);
  }
  EXPECT_EQ(unaware.client->minKeyCode, 8);
  EXPECT_EQ(unaware.client->maxKeyCode, 100);

  // An aware client learns the new range with the event it chose.
  EXPECT_EQ(Received(chose).size(), 1u);
  EXPECT_EQ(chose.client->minKeyCode, 9);
  EXPECT_EQ(chose.client->maxKeyCode, 200);
  EXPECT_EQ(Received(choseOther).size(), 0u);
  EXPECT_EQ(choseOther.client->maxKeyCode, 100);
}

TEST_F(XkbEvents, UnsupportedFeatureReachesOnlyTheRequestingClient) {
  const Peer requester = NewPeer();
  const Peer everyone = NewPeer();
  const Peer onlyUnsupported = NewPeer();
  SelectAll(requester);
  SelectAll(everyone);
  Select(onlyUnsupported)->extDevNotifyMask = XkbXI_UnsupportedFeatureMask;

  xkbExtensionDeviceNotify e{};
  e.reason = XkbXI_UnsupportedFeatureMask | XkbXI_IndicatorStateMask;
  e.unsupported = XkbXI_ButtonActionsMask;
  XkbSendExtensionDeviceNotify(&keyboard, requester.client, &e);
  std::vector<Bytes> got = Received(requester);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(As<xkbExtensionDeviceNotify>(got[0]).reason, XkbXI_UnsupportedFeatureMask | XkbXI_IndicatorStateMask);
  got = Received(everyone);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(As<xkbExtensionDeviceNotify>(got[0]).reason, XkbXI_IndicatorStateMask);
  EXPECT_EQ(As<xkbExtensionDeviceNotify>(got[0]).unsupported, XkbXI_ButtonActionsMask);
  // Without the bit, nothing is left of what this client chose.
  EXPECT_EQ(Received(onlyUnsupported).size(), 0u);
  EXPECT_EQ(e.reason, XkbXI_UnsupportedFeatureMask | XkbXI_IndicatorStateMask);
}

// ---- One operation's reports --------------------------------------------------------------

TEST_F(XkbEvents, SendNotificationReportsEachNonEmptyPartInOrder) {
  const Peer peer = NewPeer();
  SelectAll(peer);
  XkbChanges changes{};
  XkbCause cause = XkbSetCauseKey(38, KeyPress);
  XkbSendNotification(&keyboard, &changes, &cause);
  EXPECT_EQ(Received(peer).size(), 0u);

  changes.stateChanges = XkbModifierLatchMask;
  changes.map.changed = XkbKeySymsMask;
  changes.map.firstKeySym = 20;
  changes.map.nKeySyms = 3;
  changes.ctrls.enabledCtrlsChanges = XkbSlowKeysMask;
  changes.indicators.stateChanges = 0x1;
  changes.indicators.mapChanges = 0x2;
  changes.names.changed = 0x400;
  changes.names.changedIndicators = 0x3;
  changes.compat.nSI = 2;
  changes.compat.firstSI = 4;
  XkbLedInfo* leds = XkbFindSrvLedInfo(&keyboard, XkbDfltXIClass, XkbDfltXIId, 0);
  ASSERT_NE(leds, nullptr);
  leds->effectiveState = 0x00010003;
  XkbSendNotification(&keyboard, &changes, &cause);
  const std::vector<Bytes> got = Received(peer);
  std::vector<int> kinds;
  for (const Bytes& b : got) kinds.push_back(b[1]);
  EXPECT_EQ(kinds, (std::vector<int>{XkbStateNotify, XkbMapNotify, XkbControlsNotify, XkbIndicatorMapNotify,
                                     XkbIndicatorStateNotify, XkbNamesNotify, XkbCompatMapNotify}));
  ASSERT_EQ(got.size(), 7u);
  const auto state = As<xkbStateNotify>(got[0]);
  EXPECT_EQ(state.changed, XkbModifierLatchMask);
  EXPECT_EQ(state.keycode, 38);
  EXPECT_EQ(state.eventType, KeyPress);
  const auto map = As<xkbMapNotify>(got[1]);
  EXPECT_EQ(map.firstKeySym, 20);
  EXPECT_EQ(map.nKeySyms, 3);
  const auto controls = As<xkbControlsNotify>(got[2]);
  EXPECT_EQ(controls.enabledControlChanges, XkbSlowKeysMask);
  EXPECT_EQ(controls.keycode, 38);
  EXPECT_EQ(As<xkbIndicatorNotify>(got[3]).changed, 0x2u);
  EXPECT_EQ(As<xkbIndicatorNotify>(got[4]).changed, 0x1u);
  for (int i : {3, 4}) EXPECT_EQ(As<xkbIndicatorNotify>(got[i]).state, 0x00010003u);
  EXPECT_EQ(As<xkbNamesNotify>(got[5]).changedIndicators, 0x3u);
  const auto compatMap = As<xkbCompatMapNotify>(got[6]);
  EXPECT_EQ(compatMap.firstSI, 4);
  EXPECT_EQ(compatMap.nSI, 2);
  EXPECT_EQ(compatMap.nTotalSI, 0x0506);
}

// ---- Controls changes ---------------------------------------------------------------------

struct ControlsCase {
  const char* name;
  void (*change)(XkbControls& c);
  uint32_t changed;
};

const ControlsCase kControlsCases[] = {
    {"enabled", [](XkbControls& c) { c.enabledCtrls ^= XkbBounceKeysMask; }, XkbControlsEnabledMask},
    {"repeat delay", [](XkbControls& c) { c.repeatDelay++; }, XkbRepeatKeysMask},
    {"repeat interval", [](XkbControls& c) { c.repeatInterval++; }, XkbRepeatKeysMask},
    {"per-key repeat", [](XkbControls& c) { c.perKeyRepeat[31] ^= 0x80; }, XkbPerKeyRepeatMask},
    {"slow keys", [](XkbControls& c) { c.slowKeysDelay++; }, XkbSlowKeysMask},
    {"bounce keys", [](XkbControls& c) { c.debounceDelay++; }, XkbBounceKeysMask},
    {"mouse keys delay", [](XkbControls& c) { c.mkDelay++; }, XkbMouseKeysMask},
    {"mouse keys interval", [](XkbControls& c) { c.mkInterval++; }, XkbMouseKeysMask},
    {"mouse keys button", [](XkbControls& c) { c.mkDfltBtn++; }, XkbMouseKeysMask},
    {"time to max", [](XkbControls& c) { c.mkTimeToMax++; }, XkbMouseKeysAccelMask},
    {"curve", [](XkbControls& c) { c.mkCurve--; }, XkbMouseKeysAccelMask},
    {"max speed", [](XkbControls& c) { c.mkMaxSpeed++; }, XkbMouseKeysAccelMask},
    {"two keys", [](XkbControls& c) { c.axOptions ^= XkbAX_TwoKeysMask; }, XkbAccessXKeysMask | XkbStickyKeysMask},
    {"latch to lock", [](XkbControls& c) { c.axOptions ^= XkbAX_LatchToLockMask; },
     XkbAccessXKeysMask | XkbStickyKeysMask},
    {"press feedback", [](XkbControls& c) { c.axOptions ^= XkbAX_SKPressFBMask; },
     XkbAccessXKeysMask | XkbAccessXFeedbackMask},
    {"dumb bell", [](XkbControls& c) { c.axOptions ^= XkbAX_DumbBellFBMask; },
     XkbAccessXKeysMask | XkbAccessXFeedbackMask},
    {"no such option", [](XkbControls& c) { c.axOptions ^= 0x1000; }, XkbAccessXKeysMask},
    {"timeout", [](XkbControls& c) { c.axTimeout++; }, XkbAccessXTimeoutMask},
    {"timeout options", [](XkbControls& c) { c.axtOptsMask ^= 1; }, XkbAccessXTimeoutMask},
    {"timeout option values", [](XkbControls& c) { c.axtOptsValues ^= 1; }, XkbAccessXTimeoutMask},
    {"timeout controls", [](XkbControls& c) { c.axtCtrlsMask ^= 1; }, XkbAccessXTimeoutMask},
    {"timeout control values", [](XkbControls& c) { c.axtCtrlsValues ^= 1; }, XkbAccessXTimeoutMask},
    {"internal mask", [](XkbControls& c) { c.internal.mask ^= 1; }, XkbInternalModsMask},
    {"internal real", [](XkbControls& c) { c.internal.realMods ^= 1; }, XkbInternalModsMask},
    {"internal virtual", [](XkbControls& c) { c.internal.vmods ^= 1; }, XkbInternalModsMask},
    {"ignore lock mask", [](XkbControls& c) { c.ignoreLock.mask ^= 1; }, XkbIgnoreLockModsMask},
    {"ignore lock real", [](XkbControls& c) { c.ignoreLock.realMods ^= 1; }, XkbIgnoreLockModsMask},
    {"ignore lock virtual", [](XkbControls& c) { c.ignoreLock.vmods ^= 1; }, XkbIgnoreLockModsMask},
    {"groups", [](XkbControls& c) { c.numGroups = 2; }, 0},
};

TEST_F(XkbEvents, ComputeControlsNotifyMasksEachChange) {
  const Peer peer = NewPeer();
  Select(peer);
  for (const ControlsCase& c : kControlsCases) {
    SCOPED_TRACE(c.name);
    XkbControls after = ctrls;
    c.change(after);
    xkbControlsNotify event{};
    ctrlProcCalls = 0;
    EXPECT_TRUE(XkbComputeControlsNotify(&keyboard, &ctrls, &after, &event, false));
    EXPECT_EQ(event.changedControls, c.changed);
    EXPECT_EQ(event.enabledControls, after.enabledCtrls);
    EXPECT_EQ(event.enabledControlChanges, ctrls.enabledCtrls ^ after.enabledCtrls);
    EXPECT_EQ(event.numGroups, after.numGroups);
    EXPECT_EQ(ctrlProcCalls, c.changed ? 1 : 0);
  }
}

TEST_F(XkbEvents, ComputeControlsNotifyUpdatesTheFeedbackEvenWithoutAReport) {
  XkbControls after = ctrls;
  after.enabledCtrls |= XkbRepeatKeysMask;
  xkbControlsNotify event{};
  // No selection records: nothing to report, but the feedback follows.
  EXPECT_FALSE(XkbComputeControlsNotify(&keyboard, &ctrls, &after, &event, false));
  EXPECT_TRUE(feedback.ctrl.autoRepeat);
  EXPECT_EQ(ctrlProcCalls, 1);

  Select(NewPeer());
  after.enabledCtrls &= ~XkbRepeatKeysMask;
  EXPECT_FALSE(XkbComputeControlsNotify(&keyboard, &after, &after, &event, false));
  EXPECT_FALSE(feedback.ctrl.autoRepeat);
  EXPECT_EQ(ctrlProcCalls, 1);
  EXPECT_FALSE(XkbComputeControlsNotify(&keyboard, &after, &after, &event, true));
  EXPECT_EQ(ctrlProcCalls, 2);
}

// ---- The bell -----------------------------------------------------------------------------

struct BellCase {
  const char* name;
  bool force;
  bool eventOnly;
  bool audible;
  int feedbackClass;
  bool rings;
  bool notifies;
};

const BellCase kBellCases[] = {
    {"plain", false, false, true, KbdFeedbackClass, true, true},
    {"forced", true, false, true, KbdFeedbackClass, true, false},
    {"forced while not audible", true, false, false, KbdFeedbackClass, true, false},
    {"not audible", false, false, false, KbdFeedbackClass, false, true},
    {"event only", false, true, true, KbdFeedbackClass, false, true},
    {"bell feedback", false, false, true, BellFeedbackClass, true, true},
    {"LED feedback", false, false, true, LedFeedbackClass, true, false},
    {"pointer feedback", false, false, true, PtrFeedbackClass, true, false},
};

TEST_F(XkbEvents, BellRingsAndNotifiesByForceAudibilityAndClass) {
  const Peer peer = NewPeer();
  Select(peer)->bellNotifyMask = 1;
  BellCtrl bell{};
  bell.id = 9;
  bell.pitch = 440;
  bell.duration = 200;
  for (const BellCase& c : kBellCases) {
    SCOPED_TRACE(c.name);
    bellCalls.clear();
    ctrls.enabledCtrls = c.audible ? uint32_t{XkbAudibleBellMask} : 0u;
    void* ctrl = c.feedbackClass == BellFeedbackClass ? static_cast<void*>(&bell) : &feedback.ctrl;
    XkbHandleBell(c.force, c.eventOnly, &keyboard, 30, ctrl, c.feedbackClass, 0x77, nullptr, peer.client);
    ASSERT_EQ(bellCalls.size(), c.rings ? 1u : 0u);
    if (c.rings) {
      EXPECT_EQ(bellCalls[0].percent, 30);
      EXPECT_EQ(bellCalls[0].device, &keyboard);
      EXPECT_EQ(bellCalls[0].ctrl, ctrl);
      EXPECT_EQ(bellCalls[0].feedbackClass, c.feedbackClass);
    }
    const std::vector<Bytes> got = Received(peer);
    ASSERT_EQ(got.size(), c.notifies ? 1u : 0u);
    if (!c.notifies) continue;
    const auto e = As<xkbBellNotify>(got[0]);
    EXPECT_EQ(e.bellClass, c.feedbackClass);
    EXPECT_EQ(e.bellID, c.feedbackClass == BellFeedbackClass ? 9 : 7);
    EXPECT_EQ(e.pitch, c.feedbackClass == BellFeedbackClass ? 440 : 0x0102);
    EXPECT_EQ(e.duration, c.feedbackClass == BellFeedbackClass ? 200 : 0x0304);
    EXPECT_EQ(e.percent, 30);
    EXPECT_EQ(e.name, 0x77u);
    EXPECT_EQ(e.window, 0u);
    EXPECT_EQ(e.eventOnly, c.eventOnly ? 1 : 0);
  }
}

TEST_F(XkbEvents, BellWithoutSelectionsOnlyRings) {
  const Peer peer = NewPeer();
  XkbHandleBell(false, false, &keyboard, 30, &feedback.ctrl, KbdFeedbackClass, 0, nullptr);
  EXPECT_EQ(bellCalls.size(), 1u);
  EXPECT_EQ(Received(peer).size(), 0u);
}

// ---- The filter ---------------------------------------------------------------------------

xEvent CoreEvent(int type, uint16_t state, int detail = 0) {
  xEvent event{};
  event.u.u.type = static_cast<uint8_t>(type);
  event.u.u.detail = static_cast<uint8_t>(detail);
  if (type == EnterNotify || type == LeaveNotify)
    event.u.enterLeave.state = state;
  else
    event.u.keyButtonPointer.state = state;
  return event;
}

uint16_t StateOf(const xEvent& event) {
  const int type = event.u.u.type;
  return type == EnterNotify || type == LeaveNotify ? event.u.enterLeave.state : event.u.keyButtonPointer.state;
}

struct FilterCase {
  const char* name;
  int type;
  uint16_t before;
  uint16_t after;
};

// The keyboard's core state is group 1 with lookup modifiers 0x05: 0x2005.
const FilterCase kUnawareCases[] = {
    {"key release in the lookup state", KeyRelease, 0x2005, 0x0045},
    {"key press in the lookup state, a button down", KeyPress, 0x2105, 0x0145},
    {"key press in another group", KeyPress, 0x0005, 0x0021},
    {"key press with other modifiers", KeyPress, 0x2004, 0x0021},
    {"button press", ButtonPress, 0x2005 | 0x0100, 0x0145},
    {"motion", MotionNotify, 0x3f05, 0x1f45},
    {"enter", EnterNotify, 0x2005 | 0x0200, 0x0221},
    {"leave", LeaveNotify, 0x0000, 0x0021},
    {"focus", FocusIn, 0x2005, 0x2005},
    {"sent key press", KeyPress | 0x80, 0x2005, 0x2005},
};

TEST_F(XkbEvents, UnawareClientsSeeTheCompatibilityStateInEveryEvent) {
  const Peer peer = NewPeer('l', false);
  std::vector<xEvent> batch;
  for (const FilterCase& c : kUnawareCases) batch.push_back(CoreEvent(c.type, c.before));
  EXPECT_TRUE(XkbFilterEvents(peer.client, static_cast<int>(batch.size()), batch.data()));
  for (size_t i = 0; i < batch.size(); i++)
    EXPECT_EQ(StateOf(batch[i]), kUnawareCases[i].after) << kUnawareCases[i].name;
}

TEST_F(XkbEvents, DetectableAutoRepeatDropsOnlyTheSynthesisedRelease) {
  const Peer detecting = NewPeer();
  const Peer plain = NewPeer();
  detecting.client->xkbFlags |= XkbPCF_DetectableAutoRepeatMask;
  xEvent release = CoreEvent(KeyRelease, 0);
  xEvent press = CoreEvent(KeyPress, 0);
  xEvent otherRelease = CoreEvent(KeyRelease, 0);

  XkbLastRepeatEvent = &release;
  EXPECT_FALSE(XkbFilterEvents(detecting.client, 1, &release));
  EXPECT_TRUE(XkbFilterEvents(plain.client, 1, &release));
  EXPECT_TRUE(XkbFilterEvents(detecting.client, 1, &otherRelease));
  XkbLastRepeatEvent = &press;
  EXPECT_TRUE(XkbFilterEvents(detecting.client, 1, &press));
  XkbLastRepeatEvent = nullptr;
  EXPECT_TRUE(XkbFilterEvents(detecting.client, 1, &release));
}

TEST_F(XkbEvents, PassiveGrabsGiveKeyEventsTheStateTheClientAskedFor) {
  const Peer peer = NewPeer();
  keyboard.grab = &keyboard.activeGrab;
  keyboard.fromPassiveGrab = true;
  info.state.group = 2;
  info.state.base_group = 1;
  info.state.latched_group = 1;
  const int outOfRange = XkbAdjustGroup(4, &ctrls);
  struct {
    uint16_t flags;
    uint16_t baseGroup;
    uint16_t state;
  } const cases[] = {
      {0, 1, 0x0021},                                    // compatibility grab state
      {XkbPCF_LookupStateWhenGrabbedMask, 1, 0x0045},    // compatibility lookup state
      {XkbPCF_GrabsUseXKBStateMask, 1, 2 << 13 | 0x07},  // grab modifiers, base + latched
      {XkbPCF_GrabsUseXKBStateMask, 3, static_cast<uint16_t>((outOfRange & 3) << 13 | 0x07)},
      {XkbPCF_GrabsUseXKBStateMask | XkbPCF_LookupStateWhenGrabbedMask, 1, 2 << 13 | 0x05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    peer.client->xkbFlags = static_cast<uint16_t>(XkbClientAwareFlag | c.flags);
    info.state.base_group = c.baseGroup;
    for (int type : {KeyPress, KeyRelease}) {
      // Only the first event of the batch; the button held stays.
      xEvent batch[2] = {CoreEvent(type, 0x7fff & ~0x1e00), CoreEvent(KeyPress, 0x1234)};
      EXPECT_TRUE(XkbFilterEvents(peer.client, 2, batch));
      EXPECT_EQ(StateOf(batch[0]), 0x0100 | c.state);
      EXPECT_EQ(StateOf(batch[1]), 0x1234);
    }
  }
  // Other events under the grab, and key events under an active grab, keep
  // their state.
  xEvent button = CoreEvent(ButtonRelease, 0x2005);
  EXPECT_TRUE(XkbFilterEvents(peer.client, 1, &button));
  EXPECT_EQ(StateOf(button), 0x2005);
  keyboard.fromPassiveGrab = false;
  xEvent key = CoreEvent(KeyPress, 0x2005);
  EXPECT_TRUE(XkbFilterEvents(peer.client, 1, &key));
  EXPECT_EQ(StateOf(key), 0x2005);
}

struct ButtonCase {
  const char* name;
  int button;
  uint16_t state;
  uint8_t locked;
  bool released;
};

const ButtonCase kButtonCases[] = {
    {"button 1 locked and down", 1, 0x0100, 0x02, true}, {"button 3 locked and down", 3, 0x0400, 0x08, true},
    {"another button locked", 2, 0x0200, 0x02, false},   {"locked but not in the state", 1, 0x0000, 0x02, false},
    {"nothing locked", 1, 0x0100, 0x00, false},          {"beyond the pointer's buttons", 6, 0x2000, 0x40, false},
    {"beyond any button", 200, 0x1f00, 0xff, false},     {"button 0", 0, 0x1f00, 0xff, false},
};

TEST_F(XkbEvents, PressingALockedButtonReleasesItFirst) {
  const Peer aware = NewPeer();
  const Peer unaware = NewPeer('l', false);
  for (const ButtonCase& c : kButtonCases) {
    SCOPED_TRACE(c.name);
    info.lockedPtrButtons = c.locked;
    for (const Peer& peer : {aware, unaware}) {
      fakeButtons.clear();
      // Unaware clients have every event of a batch looked at.
      xEvent batch[2] = {CoreEvent(MotionNotify, 0), CoreEvent(ButtonPress, c.state, c.button)};
      const bool first = XkbClientIsAware(peer.client);
      if (first) std::swap(batch[0], batch[1]);
      EXPECT_TRUE(XkbFilterEvents(peer.client, 2, batch));
      const std::vector<std::pair<int, int>> want =
          c.released ? std::vector<std::pair<int, int>>{{ButtonRelease, c.button}} : std::vector<std::pair<int, int>>{};
      EXPECT_EQ(fakeButtons, want) << (first ? "aware" : "unaware");
    }
  }
}

}  // namespace
