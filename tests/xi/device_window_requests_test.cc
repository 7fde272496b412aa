// X Input requests that grab, focus, select on windows, send events, read
// and change feedbacks and mappings, ring bells and change the core
// devices, run through the request vectors of an in-process generation with
// the real core devices (which the extension never exposes) and a test-only
// extension device with every class and feedback, in both byte orders.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "extensions/input/xi/xi.h"
#include "os/os.h"
#include "proto/xiproto.h"
#include "proto/swaplayout.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/devices.h"
#include "windows/input/grabs.h"
#include "windows/tree/window.h"

namespace {

// ---- Devices ----------------------------------------------------------------------------

constexpr int kMinKey = 8, kMaxKey = 15, kWidth = 2;
KeySym keySymsMap[(kMaxKey - kMinKey + 1) * kWidth];
uint8_t modifiers[256];
uint8_t buttonMap[4] = {0, 1, 2, 3};
int bells = 0, lastBellVolume = 0;
LedCtrl lastLedCtrl;

void Bell(int percent, DeviceIntPtr, void*, int) {
  bells++;
  lastBellVolume = percent;
}
void KbdCtrl(DeviceIntPtr, KeybdCtrl*) {}
void PtrCtrlProc(DeviceIntPtr, PtrCtrl*) {}
void LedCtrlProc(DeviceIntPtr, LedCtrl* ctrl) { lastLedCtrl = *ctrl; }

KeySymsRec KeySyms() { return KeySymsRec{keySymsMap, kMinKey, kMaxKey, kWidth}; }

int CoreKeyboardProc(DeviceIntPtr dev, int what) {
  if (what == DEVICE_INIT) {
    KeySymsRec syms = KeySyms();
    if (!InitKeyboardDeviceStruct(dev, &syms, modifiers, Bell, KbdCtrl)) return BadAlloc;
  }
  dev->on = what == DEVICE_ON;
  return Success;
}

int CorePointerProc(DeviceIntPtr dev, int what) {
  if (what == DEVICE_INIT && !InitPointerDeviceStruct(dev, buttonMap, 3, nullptr, PtrCtrlProc, 0)) return BadAlloc;
  dev->on = what == DEVICE_ON;
  return Success;
}

const KeySym kStringSymbols[] = {0x41, 0x42, 0x43};

// Keys, three buttons, two axes, a focus and one feedback of each class.
int ExtensionDeviceProc(DeviceIntPtr dev, int what) {
  if (what == DEVICE_INIT) {
    KeySymsRec syms = KeySyms();
    if (!InitKeyClassDeviceStruct(dev, &syms, modifiers) || !InitButtonClassDeviceStruct(dev, 3, buttonMap) ||
        !InitValuatorClassDeviceStruct(dev, 2, nullptr, 0, Relative) || !InitFocusClassDeviceStruct(dev) ||
        !InitKbdFeedbackClassDeviceStruct(dev, Bell, KbdCtrl) ||
        !InitPtrFeedbackClassDeviceStruct(dev, PtrCtrlProc) || !InitIntegerFeedbackClassDeviceStruct(dev, nullptr) ||
        !InitStringFeedbackClassDeviceStruct(dev, nullptr, 2, 3, kStringSymbols) ||
        !InitBellFeedbackClassDeviceStruct(dev, Bell, nullptr) ||
        !InitLedFeedbackClassDeviceStruct(dev, LedCtrlProc))
      return BadAlloc;
    dev->ActivateGrab = ActivateKeyboardGrab;
    dev->DeactivateGrab = DeactivateKeyboardGrab;
  }
  dev->on = what == DEVICE_ON;
  return Success;
}

// ---- Requests ---------------------------------------------------------------------------

// A request built field by field in a client's byte order; the length is
// filled in at the end.
class Req {
 public:
  Req(bool bigEndian, int major, int minor) : big_(bigEndian) {
    Put8(static_cast<uint8_t>(major));
    Put8(static_cast<uint8_t>(minor));
    Put16(0);
  }
  Req& Put8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Req& Put16(uint16_t v) {
    if (big_) v = Swap16(v);
    return Raw(&v, 2);
  }
  Req& Put32(uint32_t v) {
    if (big_) v = Swap32(v);
    return Raw(&v, 4);
  }
  Req& Pad(int n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  // Length from the bytes so far (padded to 4), or the given units.
  std::vector<uint8_t> Done(int units = -1) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    uint16_t length = static_cast<uint16_t>(units >= 0 ? units : static_cast<int>(bytes_.size() / 4));
    if (big_) length = Swap16(length);
    std::memcpy(&bytes_[2], &length, 2);
    return bytes_;
  }

 private:
  Req& Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  bool big_;
  std::vector<uint8_t> bytes_;
};

struct Error {
  int code = -1;
  uint32_t value = 0;
};

class XIDeviceRequests : public hwtest::ScreenFixture, public testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    inputInfo = InputInfo{};
    InitEvents();
    for (int i = 0; i < (kMaxKey - kMinKey + 1) * kWidth; i++) keySymsMap[i] = 0x61 + static_cast<KeySym>(i);
    std::memset(modifiers, 0, sizeof(modifiers));
    modifiers[kMinKey] = 1;  // shift
    keyboard = AddInputDevice(CoreKeyboardProc, true);
    pointer = AddInputDevice(CorePointerProc, true);
    dev = AddInputDevice(ExtensionDeviceProc, true);
    RegisterKeyboardDevice(keyboard);
    RegisterPointerDevice(pointer);
    ASSERT_EQ(InitAndStartDevices(), Success);
    ASSERT_TRUE(XIRegister());
    major = IReqCode;
    client = NewClient(GetParam());
    other = NewClient(GetParam());
    bells = 0;
  }

  void TearDown() override {
    ScreenFixture::TearDown();
    CloseDownExtensions();
    CloseDownDevices();
    CloseDownEvents();
  }

  bool Big() const { return GetParam() == 'B'; }
  Req R(int minor) const { return Req(Big(), major, minor); }

  uint16_t Get16(const std::vector<uint8_t>& b, size_t at) const {
    uint16_t v;
    std::memcpy(&v, &b.at(at + 1) - 1, 2);
    return Big() ? Swap16(v) : v;
  }
  uint32_t Get32(const std::vector<uint8_t>& b, size_t at) const {
    uint32_t v;
    std::memcpy(&v, &b.at(at + 3) - 3, 4);
    return Big() ? Swap32(v) : v;
  }

  // Runs the request; the error it answered with (code -1: none).
  Error Run(const std::vector<uint8_t>& request, ClientPtr c = nullptr) {
    c = c ? c : client;
    Output(c);
    Call(c, request);
    std::vector<uint8_t> out = Output(c);
    Error e;
    if (out.size() >= 32 && out[0] == 0) {
      e.code = out[1];
      e.value = Get32(out, 4);
    }
    last = out;
    return e;
  }

  int Dev(int offset) const { return XIErrorCode(offset); }
  WindowPtr NewWindow(WindowPtr parent) {
    const XID id = FakeClientID(client->index);
    int error = Success;
    WindowPtr w = CreateWindow(id, parent, 0, 0, 10, 10, 0, InputOutput, 0, nullptr, 24, client, 0, &error);
    EXPECT_NE(w, nullptr) << error;
    if (w) { EXPECT_TRUE(AddResource(id, RT_WINDOW, w)); }
    return w;
  }

  DeviceIntPtr keyboard = nullptr, pointer = nullptr, dev = nullptr;
  int major = 0;
  ClientPtr client = nullptr, other = nullptr;
  std::vector<uint8_t> last;
};

// Every request naming a device: ids of the core devices, and an id that
// names no device, answer BadDevice with the id as the error value.
TEST_P(XIDeviceRequests, CoreAndUnknownDeviceIdsAnswerBadDevice) {
  const XID root = WindowTable[0]->drawable.id;
  for (int id : {int{keyboard->id}, int{pointer->id}, 19}) {
    SCOPED_TRACE(id);
    const uint8_t d = static_cast<uint8_t>(id);
    const std::vector<std::vector<uint8_t>> requests = {
        R(X_GrabDevice).Put32(root).Put32(0).Put16(0).Put8(1).Put8(1).Put8(0).Put8(d).Pad(2).Done(),
        R(X_UngrabDevice).Put32(0).Put8(d).Pad(3).Done(),
        R(X_GrabDeviceKey).Put32(root).Put16(0).Put16(0).Put8(255).Put8(d).Put8(0).Put8(1).Put8(1).Put8(0).Pad(2).Done(),
        R(X_UngrabDeviceKey).Put32(root).Put16(0).Put8(255).Put8(0).Put8(d).Pad(3).Done(),
        R(X_GrabDeviceButton).Put32(root).Put8(d).Put8(255).Put16(0).Put16(0).Put8(1).Put8(1).Put8(0).Put8(0).Pad(2).Done(),
        R(X_UngrabDeviceButton).Put32(root).Put16(0).Put8(255).Put8(0).Put8(d).Pad(3).Done(),
        R(X_AllowDeviceEvents).Put32(0).Put8(0).Put8(d).Pad(2).Done(),
        R(X_GetDeviceFocus).Put8(d).Pad(3).Done(),
        R(X_SetDeviceFocus).Put32(None).Put32(0).Put8(0).Put8(d).Pad(2).Done(),
        R(X_GetFeedbackControl).Put8(d).Pad(3).Done(),
        R(X_ChangeFeedbackControl).Put32(0).Put8(d).Put8(IntegerFeedbackClass).Pad(2).Put8(IntegerFeedbackClass).Put8(0).Put16(2).Put32(0).Done(),
        R(X_GetDeviceKeyMapping).Put8(d).Put8(kMinKey).Put8(1).Pad(1).Done(),
        R(X_ChangeDeviceKeyMapping).Put8(d).Put8(kMinKey).Put8(1).Put8(1).Put32(0x61).Done(),
        R(X_GetDeviceModifierMapping).Put8(d).Pad(3).Done(),
        R(X_SetDeviceModifierMapping).Put8(d).Put8(0).Pad(2).Done(),
        R(X_GetDeviceButtonMapping).Put8(d).Pad(3).Done(),
        R(X_SetDeviceButtonMapping).Put8(d).Put8(3).Pad(2).Put8(1).Put8(2).Put8(3).Done(),
        R(X_DeviceBell).Put8(d).Put8(0).Put8(0).Put8(0).Done(),
        R(X_ChangeKeyboardDevice).Put8(d).Pad(3).Done(),
        R(X_ChangePointerDevice).Put8(0).Put8(1).Put8(d).Pad(1).Done(),
    };
    for (const auto& request : requests) {
      SCOPED_TRACE(int{request[1]});
      Error e = Run(request);
      EXPECT_EQ(e.code, Dev(XI_BadDevice));
      EXPECT_EQ(e.value, static_cast<uint32_t>(id));
    }
  }
}

// Lengths that disagree with the counts a request carries.
TEST_P(XIDeviceRequests, LengthsThatDisagreeWithTheCountsAnswerBadLength) {
  const XID root = WindowTable[0]->drawable.id;
  const uint8_t d = dev->id;
  const std::vector<std::vector<uint8_t>> requests = {
      // One class announced, none sent.
      R(X_GrabDevice).Put32(root).Put32(0).Put16(1).Put8(1).Put8(1).Put8(0).Put8(d).Pad(2).Done(),
      R(X_GrabDeviceKey).Put32(root).Put16(1).Put16(0).Put8(255).Put8(d).Put8(0).Put8(1).Put8(1).Put8(0).Pad(2).Done(),
      // A keyboard feedback record is 20 bytes, not 8.
      R(X_ChangeFeedbackControl).Put32(0).Put8(d).Put8(KbdFeedbackClass).Pad(2).Put8(0).Put8(0).Put16(2).Put32(0).Done(),
      // Two key codes of one symbol each, one symbol sent.
      R(X_ChangeDeviceKeyMapping).Put8(d).Put8(kMinKey).Put8(1).Put8(2).Put32(0x61).Done(),
      // One key per modifier needs 8 key codes.
      R(X_SetDeviceModifierMapping).Put8(d).Put8(1).Pad(2).Done(),
      // A map of 3 buttons with 8 bytes of map.
      R(X_SetDeviceButtonMapping).Put8(d).Put8(3).Pad(2).Put32(0).Put32(0).Done(),
      R(X_SendExtensionEvent).Put32(root).Put8(d).Put8(0).Put16(0).Put8(1).Pad(3).Done(),
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(int{request[1]});
    EXPECT_EQ(Run(request).code, BadLength);
  }
}

TEST_P(XIDeviceRequests, ActiveGrabIsTakenAndAnOlderUngrabLeavesIt) {
  const XID root = WindowTable[0]->drawable.id;
  UpdateCurrentTime();
  Error e = Run(R(X_GrabDevice).Put32(root).Put32(0).Put16(0).Put8(1).Put8(1).Put8(0).Put8(dev->id).Pad(2).Done());
  ASSERT_EQ(e.code, -1);
  ASSERT_EQ(last.size(), 32u);
  EXPECT_EQ(last[0], X_Reply);
  EXPECT_EQ(last[1], X_GrabDevice);
  EXPECT_EQ(last[8], GrabSuccess);
  ASSERT_NE(dev->grab, nullptr);
  // Another client finds it grabbed.
  Run(R(X_GrabDevice).Put32(root).Put32(0).Put16(0).Put8(1).Put8(1).Put8(0).Put8(dev->id).Pad(2).Done(), other);
  EXPECT_EQ(last[8], AlreadyGrabbed);

  const uint32_t older = dev->grabTime.milliseconds - 1;
  EXPECT_EQ(Run(R(X_UngrabDevice).Put32(older).Put8(dev->id).Pad(3).Done()).code, -1);
  EXPECT_NE(dev->grab, nullptr) << "a time before the grab leaves it";
  EXPECT_EQ(Run(R(X_UngrabDevice).Put32(0).Put8(dev->id).Pad(3).Done(), other).code, -1);
  EXPECT_NE(dev->grab, nullptr) << "another client's ungrab leaves it";
  EXPECT_EQ(Run(R(X_UngrabDevice).Put32(0).Put8(dev->id).Pad(3).Done()).code, -1);
  EXPECT_EQ(dev->grab, nullptr);
}

TEST_P(XIDeviceRequests, AllowDeviceEventsTakesSixModes) {
  for (int mode = 0; mode < 6; mode++)
    EXPECT_EQ(Run(R(X_AllowDeviceEvents).Put32(0).Put8(static_cast<uint8_t>(mode)).Put8(dev->id).Pad(2).Done()).code,
              -1)
        << mode;
  Error e = Run(R(X_AllowDeviceEvents).Put32(0).Put8(6).Put8(dev->id).Pad(2).Done());
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, 6u);
}

TEST_P(XIDeviceRequests, SynchronousGrabsFreezeUntilEventsAreAllowed) {
  const XID root = WindowTable[0]->drawable.id;
  UpdateCurrentTime();
  // This device synchronous, the others too.
  ASSERT_EQ(Run(R(X_GrabDevice).Put32(root).Put32(0).Put16(0).Put8(GrabModeSync).Put8(GrabModeSync).Put8(0)
                    .Put8(dev->id).Pad(2).Done())
                .code,
            -1);
  EXPECT_EQ(last[8], GrabSuccess);
  EXPECT_TRUE(dev->sync.frozen);
  EXPECT_TRUE(keyboard->sync.frozen);
  // Another client cannot make a device the core keyboard meanwhile.
  ASSERT_EQ(Run(R(X_ChangeKeyboardDevice).Put8(dev->id).Pad(3).Done(), other).code, -1);
  EXPECT_EQ(last[8], AlreadyGrabbed);
  // Async others thaws the rest while this device stays frozen; async
  // this device then thaws it.
  ASSERT_EQ(Run(R(X_AllowDeviceEvents).Put32(0).Put8(3).Put8(dev->id).Pad(2).Done()).code, -1);
  EXPECT_FALSE(keyboard->sync.frozen);
  EXPECT_TRUE(dev->sync.frozen);
  ASSERT_EQ(Run(R(X_AllowDeviceEvents).Put32(0).Put8(0).Put8(dev->id).Pad(2).Done(), other).code, -1);
  EXPECT_TRUE(dev->sync.frozen) << "only the grabbing client's";
  ASSERT_EQ(Run(R(X_AllowDeviceEvents).Put32(0).Put8(0).Put8(dev->id).Pad(2).Done()).code, -1);
  EXPECT_FALSE(dev->sync.frozen);
}

TEST_P(XIDeviceRequests, PassiveGrabsAreAddedCheckedAndRemoved) {
  WindowPtr root = WindowTable[0];
  const XID rootId = root->drawable.id;
  const uint8_t d = dev->id;
  auto grabKey = [&](uint8_t modDev, uint8_t key, uint16_t mods, uint8_t thisMode, uint8_t otherMode, XID window) {
    return R(X_GrabDeviceKey).Put32(window).Put16(0).Put16(mods).Put8(modDev).Put8(d).Put8(key).Put8(thisMode)
        .Put8(otherMode).Put8(0).Pad(2).Done();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> request;
    int code;
    uint32_t value;
  };
  const Case cases[] = {
      {"modifier device is the core pointer", grabKey(pointer->id, 0, 0, 1, 1, rootId), Dev(XI_BadDevice),
       pointer->id},
      {"other-devices mode first", grabKey(255, 200, 0x100, 2, 3, rootId), BadValue, 3},
      {"then this-device mode", grabKey(255, 200, 0x100, 2, 1, rootId), BadValue, 2},
      {"then the key", grabKey(255, 200, 0x100, 1, 1, rootId), BadValue, 200},
      {"then the modifiers", grabKey(255, kMinKey, 0x100, 1, 1, rootId), BadValue, 0x100},
      {"then the window", grabKey(255, kMinKey, 0, 1, 1, 0x1234567), BadWindow, 0x1234567},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error e = Run(c.request);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.value, c.value);
  }
  // A button grab checks this device's mode first, and takes any button.
  auto grabButton = [&](uint8_t thisMode, uint8_t otherMode) {
    return R(X_GrabDeviceButton).Put32(rootId).Put8(d).Put8(255).Put16(0).Put16(0).Put8(thisMode).Put8(otherMode)
        .Put8(200).Put8(0).Pad(2).Done();
  };
  Error e = Run(grabButton(2, 3));
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, 2u);
  EXPECT_EQ(PassiveGrabCount(root), 0);
  EXPECT_EQ(Run(grabKey(d, kMinKey, AnyModifierDetail, 1, 1, rootId)).code, -1);
  EXPECT_EQ(Run(R(X_GrabDeviceButton).Put32(rootId).Put8(d).Put8(255).Put16(0).Put16(0).Put8(1).Put8(1).Put8(2).Put8(0)
                    .Pad(2).Done())
                .code,
            -1);
  EXPECT_EQ(PassiveGrabCount(root), 2);
  // The key ungrab checks its key against the device's range.
  e = Run(R(X_UngrabDeviceKey).Put32(rootId).Put16(0).Put8(d).Put8(kMaxKey + 1).Put8(d).Pad(3).Done());
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, static_cast<uint32_t>(kMaxKey + 1));
  EXPECT_EQ(Run(R(X_UngrabDeviceKey).Put32(rootId).Put16(AnyModifierDetail).Put8(d).Put8(kMinKey).Put8(d).Pad(3).Done())
                .code,
            -1);
  EXPECT_EQ(Run(R(X_UngrabDeviceButton).Put32(rootId).Put16(0).Put8(255).Put8(2).Put8(d).Pad(3).Done()).code, -1);
  EXPECT_EQ(PassiveGrabCount(root), 0);
}

TEST_P(XIDeviceRequests, DeviceFocusIsSetAndReadBack) {
  WindowPtr root = WindowTable[0];
  WindowPtr w = NewWindow(root);
  ASSERT_NE(w, nullptr);
  MapWindow(w, client);
  UpdateCurrentTime();
  // An unviewable window is BadMatch, a missing one BadWindow, a bad
  // revert-to BadValue; follow-keyboard is allowed.
  EXPECT_EQ(Run(R(X_SetDeviceFocus).Put32(w->drawable.id).Put32(0).Put8(4).Put8(dev->id).Pad(2).Done()).code,
            BadValue);
  EXPECT_EQ(Run(R(X_SetDeviceFocus).Put32(0x1234567).Put32(0).Put8(0).Put8(dev->id).Pad(2).Done()).code, BadWindow);
  ASSERT_EQ(Run(R(X_SetDeviceFocus).Put32(w->drawable.id).Put32(0).Put8(3).Put8(dev->id).Pad(2).Done()).code, -1);
  EXPECT_EQ(dev->focus->win, w);
  EXPECT_EQ(CoreFocusWindow(), PointerRootWin) << "the core keyboard's focus stays";

  ASSERT_EQ(Run(R(X_GetDeviceFocus).Put8(dev->id).Pad(3).Done()).code, -1);
  ASSERT_EQ(last.size(), 32u);
  EXPECT_EQ(last[1], X_GetDeviceFocus);
  EXPECT_EQ(Get32(last, 8), w->drawable.id);
  EXPECT_EQ(Get32(last, 12), dev->focus->time.milliseconds);
  EXPECT_EQ(last[16], 3);

  ASSERT_EQ(Run(R(X_SetDeviceFocus).Put32(3).Put32(0).Put8(0).Put8(dev->id).Pad(2).Done()).code, -1);
  Run(R(X_GetDeviceFocus).Put8(dev->id).Pad(3).Done());
  EXPECT_EQ(Get32(last, 8), 3u) << "follow keyboard";
}

// ---- Feedbacks, bell, mappings ------------------------------------------------------------

TEST_P(XIDeviceRequests, FeedbackStatesAreListedInClassOrder) {
  dev->kbdfeed->ctrl.leds = 0x5;
  ASSERT_EQ(Run(R(X_GetFeedbackControl).Put8(dev->id).Pad(3).Done()).code, -1);
  const int bytes = 52 + 12 + (8 + 4 * 3) + 16 + 12 + 12;
  ASSERT_EQ(last.size(), 32u + bytes);
  EXPECT_EQ(Get32(last, 4), static_cast<uint32_t>(bytes / 4));
  EXPECT_EQ(Get16(last, 8), 6);
  // Keyboard, pointer, string, integer, LED, bell.
  size_t at = 32;
  for (int cls : {KbdFeedbackClass, PtrFeedbackClass, StringFeedbackClass, IntegerFeedbackClass, LedFeedbackClass,
                  BellFeedbackClass}) {
    SCOPED_TRACE(cls);
    EXPECT_EQ(last[at], cls);
    if (cls == KbdFeedbackClass) {
      EXPECT_EQ(Get32(last, at + 8), 5u) << "LED mask";
      EXPECT_EQ(Get32(last, at + 12), 5u) << "LED values";
    }
    if (cls == StringFeedbackClass) {
      EXPECT_EQ(Get16(last, at + 4), 2) << "maximum symbols";
      EXPECT_EQ(Get16(last, at + 6), 3);
      EXPECT_EQ(Get32(last, at + 8), 0x41u);
    }
    at += Get16(last, at + 2);
  }
  EXPECT_EQ(at, 32u + bytes);
}

TEST_P(XIDeviceRequests, FeedbackChangesAreCheckedAndStored) {
  const uint8_t d = dev->id;
  auto kbd = [&](uint32_t mask, uint8_t key, uint8_t mode, int8_t click) {
    return R(X_ChangeFeedbackControl).Put32(mask).Put8(d).Put8(KbdFeedbackClass).Pad(2).Put8(KbdFeedbackClass)
        .Put8(0).Put16(5).Put8(key).Put8(mode).Put8(static_cast<uint8_t>(click)).Put8(0).Put16(0).Put16(0)
        .Put32(0).Put32(0).Done();
  };
  auto ptr = [&](uint32_t mask, int16_t num, int16_t den, int16_t thresh) {
    return R(X_ChangeFeedbackControl).Put32(mask).Put8(d).Put8(PtrFeedbackClass).Pad(2).Put8(PtrFeedbackClass)
        .Put8(0).Put16(3).Pad(2).Put16(static_cast<uint16_t>(num)).Put16(static_cast<uint16_t>(den))
        .Put16(static_cast<uint16_t>(thresh)).Done();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> request;
    int code;
    uint32_t value;
  };
  const Case cases[] = {
      {"key without auto-repeat mode", kbd(0x40, 9, 0, 0), BadMatch, 0},
      {"key below 8", kbd(0xC0, 7, 0, 0), BadValue, 7},
      {"auto-repeat mode 3", kbd(0x80, 0, 3, 0), BadValue, 3},
      {"click above 100", kbd(0x1, 0, 0, 101), BadValue, 101},
      {"denominator 0", ptr(0x2, 0, 0, 0), BadValue, 0},
      {"negative threshold", ptr(0x4, 0, 0, -2), BadValue, static_cast<uint32_t>(-2)},
      {"no integer feedback of that id",
       R(X_ChangeFeedbackControl).Put32(0).Put8(d).Put8(IntegerFeedbackClass).Pad(2).Put8(IntegerFeedbackClass)
           .Put8(7).Put16(2).Put32(0).Done(),
       BadMatch, 0},
      {"unknown class", R(X_ChangeFeedbackControl).Put32(0).Put8(d).Put8(9).Pad(2).Put8(9).Put8(0).Put16(2).Put32(0)
                            .Done(),
       BadMatch, 0},
      {"string symbol not supported",
       R(X_ChangeFeedbackControl).Put32(0).Put8(d).Put8(StringFeedbackClass).Pad(2).Put8(StringFeedbackClass)
           .Put8(0).Put16(3).Pad(2).Put16(1).Put32(0x44).Done(),
       BadMatch, 0},
      {"more string symbols than the maximum",
       R(X_ChangeFeedbackControl).Put32(0).Put8(d).Put8(StringFeedbackClass).Pad(2).Put8(StringFeedbackClass)
           .Put8(0).Put16(5).Pad(2).Put16(3).Put32(0x41).Put32(0x41).Put32(0x41).Done(),
       BadValue, 3},
  };
  const KeybdCtrl kbefore = dev->kbdfeed->ctrl;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error e = Run(c.request);
    EXPECT_EQ(e.code, c.code);
    if (c.code == BadValue) { EXPECT_EQ(e.value, c.value); }
  }
  EXPECT_EQ(std::memcmp(&kbefore, &dev->kbdfeed->ctrl, sizeof kbefore), 0) << "nothing changed";

  // The key's auto-repeat, the whole keyboard's, the denominator and its default.
  ASSERT_EQ(Run(kbd(0xC0, 9, 0, 0)).code, -1);
  EXPECT_FALSE(BitIsOn(dev->kbdfeed->ctrl.autoRepeats, 9));
  ASSERT_EQ(Run(kbd(0x80, 0, 0, 0)).code, -1);
  EXPECT_FALSE(dev->kbdfeed->ctrl.autoRepeat);
  ASSERT_EQ(Run(ptr(0x7, 3, 2, 4)).code, -1);
  EXPECT_EQ(dev->ptrfeed->ctrl.num, 3);
  EXPECT_EQ(dev->ptrfeed->ctrl.den, 2);
  EXPECT_EQ(dev->ptrfeed->ctrl.threshold, 4);
  ASSERT_EQ(Run(ptr(0x2, 0, -1, 0)).code, -1);
  EXPECT_EQ(dev->ptrfeed->ctrl.den, defaultPointerControl.den);

  // LEDs: only those the feedback has reach its control procedure.
  dev->leds->ctrl.led_mask = 0x3;
  ASSERT_EQ(Run(R(X_ChangeFeedbackControl).Put32(0x10).Put8(d).Put8(LedFeedbackClass).Pad(2).Put8(LedFeedbackClass)
                    .Put8(0).Put16(3).Put32(0xF).Put32(0x6).Done())
                .code,
            -1);
  EXPECT_EQ(lastLedCtrl.led_mask, 0x3u);
  EXPECT_EQ(lastLedCtrl.led_values, 0x2u);
  EXPECT_EQ(dev->leds->ctrl.led_values, 0x2u);

  // Integer feedbacks take any value; a bell's -1 percent is the default.
  ASSERT_EQ(Run(R(X_ChangeFeedbackControl).Put32(0).Put8(d).Put8(IntegerFeedbackClass).Pad(2)
                    .Put8(IntegerFeedbackClass).Put8(0).Put16(2).Put32(static_cast<uint32_t>(-7)).Done())
                .code,
            -1);
  EXPECT_EQ(dev->intfeed->ctrl.integer_displayed, -7);
  auto bell = [&](uint32_t mask, int8_t percent, int16_t pitch) {
    return R(X_ChangeFeedbackControl).Put32(mask).Put8(d).Put8(BellFeedbackClass).Pad(2).Put8(BellFeedbackClass)
        .Put8(0).Put16(3).Put8(static_cast<uint8_t>(percent)).Pad(3).Put16(static_cast<uint16_t>(pitch)).Put16(0)
        .Done();
  };
  ASSERT_EQ(Run(bell(0x6, 30, 440)).code, -1);
  EXPECT_EQ(dev->bell->ctrl.percent, 30);
  EXPECT_EQ(dev->bell->ctrl.pitch, 440);
  ASSERT_EQ(Run(bell(0x2, -1, 0)).code, -1);
  EXPECT_EQ(dev->bell->ctrl.percent, defaultKeyboardControl.bell);
  Error e = Run(bell(0x4, 0, -5));
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, static_cast<uint32_t>(-5));

  ASSERT_EQ(Run(R(X_ChangeFeedbackControl).Put32(0).Put8(d).Put8(StringFeedbackClass).Pad(2)
                    .Put8(StringFeedbackClass).Put8(0).Put16(4).Pad(2).Put16(2).Put32(0x43).Put32(0x41).Done())
                .code,
            -1);
  EXPECT_EQ(dev->stringfeed->ctrl.num_symbols_displayed, 2);
  EXPECT_EQ(dev->stringfeed->ctrl.symbols_displayed[0], 0x43u);
}

TEST_P(XIDeviceRequests, BellChecksPercentClassAndId) {
  const uint8_t d = dev->id;
  auto bell = [&](uint8_t id, uint8_t cls, int8_t percent) {
    return R(X_DeviceBell).Put8(d).Put8(id).Put8(cls).Put8(static_cast<uint8_t>(percent)).Done();
  };
  struct Case {
    std::vector<uint8_t> request;
    uint32_t value;
  };
  const Case cases[] = {{bell(0, 0, 101), 101}, {bell(0, 0, -101), static_cast<uint32_t>(-101)},
                        {bell(0, 1, 0), 1},     {bell(4, 5, 0), 4}};
  for (const Case& c : cases) {
    Error e = Run(c.request);
    EXPECT_EQ(e.code, BadValue);
    EXPECT_EQ(e.value, c.value);
  }
  EXPECT_EQ(bells, 0);
  dev->bell->ctrl.percent = 50;
  ASSERT_EQ(Run(bell(0, 5, 50)).code, -1);
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(lastBellVolume, 75);
  ASSERT_EQ(Run(bell(0, 5, -50)).code, -1);
  EXPECT_EQ(lastBellVolume, 25);
}

TEST_P(XIDeviceRequests, KeyAndModifierMappingsAreReadAndChanged) {
  const uint8_t d = dev->id;
  Error e = Run(R(X_GetDeviceKeyMapping).Put8(d).Put8(kMinKey - 1).Put8(1).Pad(1).Done());
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, static_cast<uint32_t>(kMinKey - 1));
  e = Run(R(X_GetDeviceKeyMapping).Put8(d).Put8(kMaxKey).Put8(2).Pad(1).Done());
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, 2u);

  ASSERT_EQ(Run(R(X_ChangeDeviceKeyMapping).Put8(d).Put8(kMinKey + 1).Put8(1).Put8(1).Put32(0x7A).Done()).code, -1);
  ASSERT_EQ(Run(R(X_GetDeviceKeyMapping).Put8(d).Put8(kMinKey + 1).Put8(2).Pad(1).Done()).code, -1);
  ASSERT_EQ(last.size(), 32u + 4 * 2 * kWidth);
  EXPECT_EQ(last[8], kWidth);
  EXPECT_EQ(Get32(last, 32), 0x7Au);
  EXPECT_EQ(Get32(last, 36), 0u) << "narrower rows leave the rest empty";

  e = Run(R(X_ChangeDeviceKeyMapping).Put8(d).Put8(kMaxKey).Put8(1).Put8(2).Put32(1).Put32(2).Done());
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, static_cast<uint32_t>(kMaxKey));

  // One key per modifier: key 9 becomes Lock's.
  auto modmap = [&](uint8_t lockKey) {
    return R(X_SetDeviceModifierMapping).Put8(d).Put8(1).Pad(2).Put8(0).Put8(lockKey).Pad(6).Done();
  };
  e = Run(modmap(kMaxKey + 1));
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, static_cast<uint32_t>(kMaxKey + 1));
  ASSERT_EQ(Run(modmap(9)).code, -1);
  EXPECT_EQ(last[8], MappingSuccess);
  EXPECT_EQ(dev->key->modifierMap[9], LockMask);
  ASSERT_EQ(Run(R(X_GetDeviceModifierMapping).Put8(d).Pad(3).Done()).code, -1);
  ASSERT_EQ(last.size(), 32u + 8);
  EXPECT_EQ(last[8], 1);
  EXPECT_EQ(last[33], 9);
  // With key 9 down a change of its modifier is busy.
  SetBit(dev->key->down, 9);
  ASSERT_EQ(Run(modmap(10)).code, -1);
  EXPECT_EQ(last[8], MappingBusy);
  EXPECT_EQ(dev->key->modifierMap[9], LockMask);
}

TEST_P(XIDeviceRequests, ButtonMappingIsBusyWhileAChangedButtonIsDown) {
  const uint8_t d = dev->id;
  auto map = [&](uint8_t a, uint8_t b, uint8_t c) {
    return R(X_SetDeviceButtonMapping).Put8(d).Put8(3).Pad(2).Put8(a).Put8(b).Put8(c).Done();
  };
  Error e = Run(R(X_SetDeviceButtonMapping).Put8(d).Put8(2).Pad(2).Put8(1).Put8(2).Done());
  EXPECT_EQ(e.code, BadValue);
  EXPECT_EQ(e.value, 2u);
  EXPECT_EQ(Run(map(1, 1, 2)).code, BadValue) << "a repeated entry";
  SetBit(dev->button->down, 1);
  ASSERT_EQ(Run(map(2, 1, 3)).code, -1);
  ASSERT_EQ(last.size(), 32u) << "a busy answer and no notification";
  EXPECT_EQ(last[8], MappingBusy);
  ASSERT_EQ(Run(map(1, 3, 2)).code, -1);
  EXPECT_EQ(last[8], MappingSuccess);
  ASSERT_EQ(Run(R(X_GetDeviceButtonMapping).Put8(d).Pad(3).Done()).code, -1);
  ASSERT_EQ(last.size(), 36u);
  EXPECT_EQ(last[8], 3);
  EXPECT_EQ(std::vector<uint8_t>(last.begin() + 32, last.begin() + 35), (std::vector<uint8_t>{1, 3, 2}));
}

TEST_P(XIDeviceRequests, CoreDeviceChangesAreGrabCheckedThenRefused) {
  const uint8_t d = dev->id;
  EXPECT_EQ(Run(R(X_ChangePointerDevice).Put8(0).Put8(2).Put8(d).Pad(1).Done()).code, BadMatch) << "axis 2 of 2";
  // Grabbed by another client: the status, not the refusal.
  const XID root = WindowTable[0]->drawable.id;
  UpdateCurrentTime();
  Run(R(X_GrabDevice).Put32(root).Put32(0).Put16(0).Put8(1).Put8(1).Put8(0).Put8(d).Pad(2).Done(), other);
  ASSERT_NE(dev->grab, nullptr);
  ASSERT_EQ(Run(R(X_ChangeKeyboardDevice).Put8(d).Pad(3).Done()).code, -1);
  EXPECT_EQ(last[8], AlreadyGrabbed);
  // The back end refuses any change.
  Error e = Run(R(X_ChangeKeyboardDevice).Put8(d).Pad(3).Done(), other);
  EXPECT_EQ(e.code, Dev(XI_BadDevice));
  EXPECT_EQ(e.value, d);
  EXPECT_EQ(inputInfo.keyboard, keyboard);
}

// ---- Selections, do-not-propagate lists, sending ----------------------------------------------

class XIWindowRequests : public XIDeviceRequests {
 protected:
  uint32_t Class(int offset) const { return MakeEventClass(dev->id, static_cast<uint8_t>(XIEventCode(offset))); }
  std::vector<uint8_t> Select(XID window, const std::vector<uint32_t>& classes) const {
    Req r = R(X_SelectExtensionEvent);
    r.Put32(window).Put16(static_cast<uint16_t>(classes.size())).Pad(2);
    for (uint32_t c : classes) r.Put32(c);
    return r.Done();
  }
  std::vector<uint8_t> DontPropagate(XID window, uint8_t mode, const std::vector<uint32_t>& classes) const {
    Req r = R(X_ChangeDeviceDontPropagateList);
    r.Put32(window).Put16(static_cast<uint16_t>(classes.size())).Put8(mode).Pad(1);
    for (uint32_t c : classes) r.Put32(c);
    return r.Done();
  }
  // The classes after a reply, from byte 32 on.
  std::vector<uint32_t> Classes() const {
    std::vector<uint32_t> out;
    for (size_t at = 32; at + 4 <= last.size(); at += 4) out.push_back(Get32(last, at));
    return out;
  }
  std::vector<uint8_t> Send(XID destination, bool propagate, uint8_t type, uint32_t time,
                            const std::vector<uint32_t>& classes) const {
    Req r = R(X_SendExtensionEvent);
    r.Put32(destination).Put8(dev->id).Put8(propagate).Put16(static_cast<uint16_t>(classes.size())).Put8(1).Pad(3);
    // A device key event: type, detail, sequence, time, then the rest empty
    // but the device id in the last byte.
    r.Put8(type).Put8(9).Put16(0).Put32(time).Pad(23).Put8(dev->id);
    for (uint32_t c : classes) r.Put32(c);
    return r.Done();
  }
};

TEST_P(XIWindowRequests, ClassListsNameExtensionDevicesOnly) {
  const XID root = WindowTable[0]->drawable.id;
  EXPECT_EQ(Run(Select(root, {})).code, -1);
  const uint32_t keyboardClass = MakeEventClass(keyboard->id, static_cast<uint8_t>(XIEventCode(XI_DeviceKeyPress)));
  for (uint32_t bad : {keyboardClass, 0x10000u | Class(XI_DeviceKeyPress)}) {
    Error e = Run(Select(root, {bad}));
    EXPECT_EQ(e.code, Dev(XI_BadClass));
    EXPECT_EQ(e.value, bad);
  }
  Error e = Run(Select(0x1234567, {}));
  EXPECT_EQ(e.code, BadWindow);
  EXPECT_EQ(e.value, 0x1234567u);
  ASSERT_EQ(Run(R(X_GetSelectedExtensionEvents).Put32(root).Done()).code, -1);
  ASSERT_EQ(last.size(), 32u);
  EXPECT_EQ(Get16(last, 8), 0);
  EXPECT_EQ(Get16(last, 10), 0);
}

TEST_P(XIWindowRequests, SelectionsAreReadBackOwnThenEveryClients) {
  WindowPtr w = NewWindow(WindowTable[0]);
  const XID id = w->drawable.id;
  const uint32_t kp = Class(XI_DeviceKeyPress), bp = Class(XI_DeviceButtonPress);
  ASSERT_EQ(Run(Select(id, {kp, bp})).code, -1);
  ASSERT_EQ(Run(Select(id, {kp}), other).code, -1);
  ASSERT_EQ(Run(R(X_GetSelectedExtensionEvents).Put32(id).Done()).code, -1);
  EXPECT_EQ(Get16(last, 8), 2);
  EXPECT_EQ(Get16(last, 10), 3);
  EXPECT_EQ(Get32(last, 4), 5u);
  // Highest mask bit first; every client's part newest selection first.
  EXPECT_EQ(Classes(), (std::vector<uint32_t>{bp, kp, kp, bp, kp}));
}

TEST_P(XIWindowRequests, DoNotPropagateListsAreAddedReadAndDeleted) {
  WindowPtr w = NewWindow(WindowTable[0]);
  const XID id = w->drawable.id;
  const uint32_t kp = Class(XI_DeviceKeyPress), bp = Class(XI_DeviceButtonPress);
  EXPECT_EQ(Run(DontPropagate(id, 1, {kp})).code, -1) << "deleting from no list";
  Error e = Run(DontPropagate(id, 2, {kp}));
  EXPECT_EQ(e.code, Dev(XI_BadMode));
  EXPECT_EQ(Run(DontPropagate(id, 0, {Class(XI_DeviceMappingNotify)})).code, Dev(XI_BadClass))
      << "mapping notices do not propagate";
  ASSERT_EQ(Run(DontPropagate(id, 0, {kp, bp})).code, -1);
  ASSERT_EQ(Run(R(X_GetDeviceDontPropagateList).Put32(id).Done()).code, -1);
  EXPECT_EQ(Get16(last, 8), 2);
  EXPECT_EQ(Classes(), (std::vector<uint32_t>{bp, kp}));
  ASSERT_EQ(Run(DontPropagate(id, 1, {bp})).code, -1);
  Run(R(X_GetDeviceDontPropagateList).Put32(id).Done());
  EXPECT_EQ(Classes(), (std::vector<uint32_t>{kp}));
}

TEST_P(XIWindowRequests, SentEventsReachTheSelectingClientAndPropagate) {
  WindowPtr root = WindowTable[0];
  WindowPtr w = NewWindow(root);
  const uint32_t kp = Class(XI_DeviceKeyPress);
  const uint8_t type = static_cast<uint8_t>(XIEventCode(XI_DeviceKeyPress));
  Error e = Run(Send(w->drawable.id, false, KeyPress, 0, {kp}), other);
  EXPECT_EQ(e.code, BadValue) << "core events are not sent this way";
  EXPECT_EQ(e.value, static_cast<uint32_t>(KeyPress));
  EXPECT_EQ(Run(Send(w->drawable.id, false, type, 0, {Class(XI_DeviceButtonPress) | 0x10000}), other).code,
            Dev(XI_BadClass));

  e = Run(Send(w->drawable.id, false, 127, 0, {kp}), other);
  EXPECT_EQ(e.code, BadValue) << "an event code nobody has";
  EXPECT_EQ(e.value, 127u);

  ASSERT_EQ(Run(Select(root->drawable.id, {kp})).code, -1);
  Output(client);
  // Without propagation the child's clients only: nobody.
  ASSERT_EQ(Run(Send(w->drawable.id, false, type, 1234, {kp}), other).code, -1);
  EXPECT_TRUE(Output(client).empty());
  // With propagation it climbs to the root.
  ASSERT_EQ(Run(Send(w->drawable.id, true, type, 1234, {kp}), other).code, -1);
  std::vector<uint8_t> got = Output(client);
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got[0], type | 0x80);
  std::vector<uint8_t> saved = last;
  last = got;
  EXPECT_EQ(Get32(last, 4), 1234u) << "the time in the receiver's byte order";
  last = saved;
  // The child's do-not-propagate list stops it.
  ASSERT_EQ(Run(DontPropagate(w->drawable.id, 0, {kp})).code, -1);
  Output(client);
  ASSERT_EQ(Run(Send(w->drawable.id, true, type, 1234, {kp}), other).code, -1);
  EXPECT_TRUE(Output(client).empty());
}

TEST_P(XIWindowRequests, MappingChangesAreNoticedBySelectingWindows) {
  const XID root = WindowTable[0]->drawable.id;
  ASSERT_EQ(Run(Select(root, {Class(XI_DeviceMappingNotify)})).code, -1);
  Output(client);
  ASSERT_EQ(Run(R(X_ChangeDeviceKeyMapping).Put8(dev->id).Put8(kMinKey + 2).Put8(1).Put8(1).Put32(0x7A).Done(),
                other)
                .code,
            -1);
  std::vector<uint8_t> got = Output(client);
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got[0], XIEventCode(XI_DeviceMappingNotify));
  EXPECT_EQ(got[1], dev->id);
  EXPECT_EQ(got[4], MappingKeyboard);
  EXPECT_EQ(got[5], kMinKey + 2);
  EXPECT_EQ(got[6], 1);
}

TEST_P(XIWindowRequests, FocusChangesSendDeviceFocusEvents) {
  WindowPtr w = NewWindow(WindowTable[0]);
  MapWindow(w, client);
  UpdateCurrentTime();
  ASSERT_EQ(Run(Select(w->drawable.id, {Class(XI_DeviceFocusIn)})).code, -1);
  Output(client);
  ASSERT_EQ(Run(R(X_SetDeviceFocus).Put32(w->drawable.id).Put32(0).Put8(0).Put8(dev->id).Pad(2).Done(), other).code,
            -1);
  std::vector<uint8_t> got = Output(client);
  ASSERT_EQ(got.size(), 32u) << "one DeviceFocusIn, and no core FocusIn";
  EXPECT_EQ(got[0], XIEventCode(XI_DeviceFocusIn));
  EXPECT_EQ(got[1], NotifyNonlinear);
  EXPECT_EQ(got[12], NotifyNormal);
  EXPECT_EQ(got[13], dev->id);
  last = got;
  EXPECT_EQ(Get32(last, 8), w->drawable.id);
  // Back to None: a DeviceFocusOut.
  ASSERT_EQ(Run(R(X_SetDeviceFocus).Put32(None).Put32(0).Put8(0).Put8(dev->id).Pad(2).Done(), other).code, -1);
  got = Output(client);
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got[0], XIEventCode(XI_DeviceFocusOut));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XIWindowRequests, testing::Values('l', 'B'),
                         [](const testing::TestParamInfo<char>& info) {
                           return std::string(info.param == 'l' ? "LSBFirst" : "MSBFirst");
                         });

INSTANTIATE_TEST_SUITE_P(ByteOrders, XIDeviceRequests, testing::Values('l', 'B'),
                         [](const testing::TestParamInfo<char>& info) {
                           return std::string(info.param == 'l' ? "LSBFirst" : "MSBFirst");
                         });

}  // namespace
