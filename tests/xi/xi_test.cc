// The input extension over a test-only extension device (keys 8 to 15 with
// a shift key, three buttons, two axes), in a server generation with one
// screen: the selection masks handed out at registration, the device
// requests from clients of either byte order, and selections on windows
// with the propagation of the device's events to the clients that selected
// them.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "extensions/input/xkb/xkbddx.h"
#include "proto/swaplayout.h"
#include "proto/xiproto.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/devices.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

namespace {

constexpr uint8_t kShiftKey = 9;

int TestDeviceProc(DeviceIntPtr device, int what) {
  static KeySym map[8] = {0x61, 0xffe1, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67};
  switch (what) {
    case DEVICE_INIT: {
      KeySymsRec keys{map, 8, 15, 1};
      uint8_t modifiers[256] = {};
      modifiers[kShiftKey] = ShiftMask;
      uint8_t buttons[4] = {0, 1, 2, 3};
      if (!InitKeyClassDeviceStruct(device, &keys, modifiers) || !InitButtonClassDeviceStruct(device, 3, buttons) ||
          !InitValuatorClassDeviceStruct(device, 2, nullptr, 0, Absolute))
        return BadAlloc;
      InitValuatorAxisStruct(device, 0, 0, 1000, 10, 1, 100);
      InitValuatorAxisStruct(device, 1, 0, 800, 10, 1, 100);
      return Success;
    }
    case DEVICE_ON:
      device->on = true;
      return Success;
    default:
      device->on = false;
      return Success;
  }
}

// Three buttons, keys 8 to 60 and ten axes: a state that takes five events.
int RichDeviceProc(DeviceIntPtr device, int what) {
  static KeySym map[53] = {};
  if (what != DEVICE_INIT) return TestDeviceProc(device, what);
  KeySymsRec keys{map, 8, 60, 1};
  uint8_t modifiers[256] = {};
  uint8_t buttons[4] = {0, 1, 2, 3};
  if (!InitKeyClassDeviceStruct(device, &keys, modifiers) || !InitButtonClassDeviceStruct(device, 3, buttons) ||
      !InitValuatorClassDeviceStruct(device, 10, nullptr, 0, Absolute))
    return BadAlloc;
  for (int i = 0; i < 10; i++) device->valuator->axisVal[i] = 100 + i;
  return Success;
}

class XInput : public hwtest::ScreenFixture, public testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    InitEvents();
    DefineInitialRootWindow(root());
    ASSERT_TRUE(XIRegister());
    device = AddInputDevice(TestDeviceProc, true);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->deviceProc(device, DEVICE_INIT), Success);
    device->inited = true;
    ASSERT_TRUE(EnableDevice(device));
    RegisterOtherDevice(device);
    major = static_cast<uint8_t>(IReqCode);
  }

  void TearDown() override {
    ScreenFixture::TearDown();
    CloseDownExtensions();
    CloseDownDevices();
    CloseDownEvents();
  }

  char order() const { return GetParam(); }
  bool swapped(ClientPtr c) const { return c->swapped; }

  // Request bytes in the client's order.
  struct Builder {
    ClientPtr client;
    std::vector<uint8_t> bytes;
    Builder& u8(uint8_t v) {
      bytes.push_back(v);
      return *this;
    }
    Builder& u16(uint16_t v) {
      if (client->swapped) v = Swap16(v);
      bytes.resize(bytes.size() + 2);
      std::memcpy(bytes.data() + bytes.size() - 2, &v, 2);
      return *this;
    }
    Builder& u32(uint32_t v) {
      if (client->swapped) v = Swap32(v);
      bytes.resize(bytes.size() + 4);
      std::memcpy(bytes.data() + bytes.size() - 4, &v, 4);
      return *this;
    }
    // Pads and sets the length.
    std::vector<uint8_t> done() {
      bytes.resize((bytes.size() + 3) / 4 * 4);
      uint16_t units = static_cast<uint16_t>(bytes.size() / 4);
      if (client->swapped) units = Swap16(units);
      std::memcpy(bytes.data() + 2, &units, 2);
      return bytes;
    }
  };
  Builder XI(ClientPtr c, uint8_t minor) { return Builder{c, {major, minor, 0, 0}}; }

  uint16_t Get16(ClientPtr c, const std::vector<uint8_t>& out, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, out.data() + at, 2);
    return c->swapped ? Swap16(v) : v;
  }
  uint32_t Get32(ClientPtr c, const std::vector<uint8_t>& out, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, out.data() + at, 4);
    return c->swapped ? Swap32(v) : v;
  }

  WindowPtr NewWindow(ClientPtr c, WindowPtr parent, int16_t x, int16_t y, uint16_t w, uint16_t h) {
    const uint32_t id = c->resourceBase | nextId++;
    Builder b{c, {X_CreateWindow, 0, 0, 0}};
    b.u32(id).u32(parent->drawable.id).u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y)).u16(w).u16(h);
    b.u16(0).u16(InputOutput).u32(0).u32(0);
    EXPECT_EQ(Call(c, b.done()), Success);
    Builder m{c, {X_MapWindow, 0, 0, 0}};
    m.u32(id);
    EXPECT_EQ(Call(c, m.done()), Success);
    return LookupWindow(id, c);
  }

  // The extension events among a client's output, unswapped.
  std::vector<deviceKeyButtonPointer> DeviceEvents(ClientPtr c) { return DeviceEventsIn(c, Output(c)); }
  std::vector<deviceKeyButtonPointer> DeviceEventsIn(ClientPtr c, const std::vector<uint8_t>& out) {
    std::vector<deviceKeyButtonPointer> events;
    for (size_t at = 0; at + 32 <= out.size(); at += 32) {
      if ((out[at] & 0x7f) < IEventBase || (out[at] & 0x7f) >= IEventBase + XINumberEvents) continue;
      xEvent e;
      std::memcpy(&e, out.data() + at, 32);
      xEvent plain = e;
      if (c->swapped) EventSwapVector[out[at] & 0x7f](&e, &plain);
      deviceKeyButtonPointer d;
      std::memcpy(&d, &plain, 32);
      events.push_back(d);
    }
    return events;
  }

  void Post(int offset, uint8_t detail) {
    xEvent e{};
    auto* d = reinterpret_cast<deviceKeyButtonPointer*>(&e);
    d->type = static_cast<uint8_t>(XIEventCode(offset));
    d->detail = detail;
    d->time = currentTime.milliseconds;
    d->deviceid = device->id;
    device->processInputProc(&e, device, 1);
  }

  int Select(WindowPtr w, ClientPtr c, Mask mask) {
    return SelectForWindow(device, w, c, mask, ExtExclusiveMasks[device->id], ExtValidMasks[device->id]);
  }

  // The window under the pointer: the sprite re-finds it.
  void PointerInto(WindowPtr) { WindowsRestructured(); }

  DeviceIntPtr device = nullptr;
  uint8_t major = 0;
  uint32_t nextId = 1;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, XInput, testing::Values('l', 'B'),
                         [](const testing::TestParamInfo<char>& info) { return info.param == 'l' ? "LSB" : "MSB"; });

TEST_P(XInput, MasksAreHandedOutInTheirFixedOrder) {
  struct Row {
    int code;  // an event offset, or -1 - pseudo code
    Mask mask;
  };
  const Row rows[] = {
      {XI_DeviceKeyPress, 0x1},         {XI_DeviceKeyRelease, 0x2},      {XI_DeviceButtonPress, 0x4},
      {XI_DeviceButtonRelease, 0x8},    {XI_ProximityIn, 0x10},          {XI_ProximityOut, 0x10},
      {XI_DeviceStateNotify, 0x20},     {XI_DeviceMotionNotify, 0x40},   {-1 - 0, 0x80},
      {-1 - 1, 0x100},                  {-1 - 2, 0x200},                 {-1 - 3, 0x400},
      {-1 - 4, 0x800},                  {-1 - 5, 0x1000},                {-1 - 6, 0x2000},
      {XI_DeviceFocusIn, 0x4000},       {XI_DeviceFocusOut, 0x4000},     {XI_DeviceMappingNotify, 0x8000},
      {XI_ChangeDeviceNotify, 0x10000}, {-1 - 7, 0x20000},               {-1 - 8, 0x40000},
      {-1 - 9, 0},
  };
  ASSERT_EQ(ExtEventIndex, static_cast<int>(std::size(rows)));
  for (int i = 0; i < ExtEventIndex; i++) {
    SCOPED_TRACE(i);
    const Row& row = rows[i];
    const int code = row.code >= 0 ? XIEventCode(row.code) : -1 - row.code;
    EXPECT_EQ(extEventInfo[i].code, code);
    EXPECT_EQ(extEventInfo[i].mask, row.mask);
    if (row.code >= 0) {
      EXPECT_EQ(filters[code], row.mask);
    }
  }
  for (int id = 0; id < XIMaxDevices; id++) {
    EXPECT_EQ(ExtValidMasks[id], 0x7ffffu);
    EXPECT_EQ(ExtPropagateMask[id], 0x5fu);
    EXPECT_EQ(ExtExclusiveMasks[id], 0x20000u);
  }
  // Classes back from masks: proximity gives two, highest bit first.
  // Type atoms for the first fifteen names only.
  EXPECT_NE(MakeAtom("DATAGLOVE", 9, false), None);
  EXPECT_EQ(MakeAtom("EYETRACKER", 10, false), None);
  uint32_t classes[4];
  ASSERT_EQ(ClassFromMask(classes, 0x10 | 0x4, 3), 3);
  EXPECT_EQ(classes[0], MakeEventClass(3, static_cast<uint8_t>(XIEventCode(XI_ProximityIn))));
  EXPECT_EQ(classes[1], MakeEventClass(3, static_cast<uint8_t>(XIEventCode(XI_ProximityOut))));
  EXPECT_EQ(classes[2], MakeEventClass(3, static_cast<uint8_t>(XIEventCode(XI_DeviceButtonPress))));
  // XKB's device-button actions fake the extension's events.
  EXPECT_EQ(XkbDDXDeviceEvents.buttonPress, XIEventCode(XI_DeviceButtonPress));
  EXPECT_EQ(XkbDDXDeviceEvents.buttonRelease, XIEventCode(XI_DeviceButtonRelease));
  EXPECT_EQ(XkbDDXDeviceEvents.valuator, XIEventCode(XI_DeviceValuator));
}

TEST_P(XInput, TheNextGenerationHandsOutTheSameMasks) {
  const int before = ExtEventIndex;
  std::vector<XIEventInfo> first(extEventInfo, extEventInfo + before);
  CloseDownExtensions();
  EXPECT_EQ(ExtEventIndex, 0);
  EXPECT_EQ(filters[first[0].code], 0u);
  ASSERT_TRUE(XIRegister());
  ASSERT_EQ(ExtEventIndex, before);
  for (int i = 0; i < before; i++) {
    EXPECT_EQ(extEventInfo[i].code, first[i].code);
    EXPECT_EQ(extEventInfo[i].mask, first[i].mask);
  }
}

TEST_P(XInput, EventClassListsBecomeMasksPerDevice) {
  ClientPtr c = NewClient(order());
  XIClassMask masks[XIMaxDevices];
  const uint32_t good[] = {MakeEventClass(device->id, static_cast<uint8_t>(XIEventCode(XI_DeviceKeyPress))),
                           MakeEventClass(device->id, XIPseudoButtonGrab)};
  ASSERT_EQ(CreateMaskFromList(c, good, 2, masks, nullptr), Success);
  EXPECT_EQ(masks[device->id].mask, DeviceKeyPressMask | DeviceButtonGrabMask);
  EXPECT_EQ(masks[device->id].device, device);
  struct Bad {
    uint32_t c;
    DeviceIntPtr only;
  };
  const Bad bad[] = {{0x10000u | device->id << 8, nullptr}, {MakeEventClass(19, 1), nullptr},
                     {MakeEventClass(inputInfo.keyboard ? inputInfo.keyboard->id : 18, 1), nullptr},
                     {MakeEventClass(device->id, 1), reinterpret_cast<DeviceIntPtr>(&masks)}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.c);
    EXPECT_EQ(CreateMaskFromList(c, &b.c, 1, masks, b.only), XIErrorCode(XI_BadClass));
    EXPECT_EQ(c->errorValue, b.c);
  }
}

TEST_P(XInput, DeviceRequestsAnswerInTheClientsByteOrder) {
  ClientPtr c = NewClient(order());
  // The version, whatever the name, when the length carries the name.
  ASSERT_EQ(Call(c, XI(c, X_GetExtensionVersion).u16(15).u16(0).u32(0x706e4958).u32(0x78457475).u32(0x6e6f6973).u32(0).done()),
            Success);
  std::vector<uint8_t> out = Output(c);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], X_Reply);
  EXPECT_EQ(out[1], X_GetExtensionVersion);
  EXPECT_EQ(Get16(c, out, 8), 1);
  EXPECT_EQ(Get16(c, out, 10), 3);
  EXPECT_EQ(out[12], 1);
  EXPECT_EQ(Call(c, XI(c, X_GetExtensionVersion).u16(40).u16(0).u32(0).done()), BadLength);
  Output(c);

  // The device list: the test device with its key, button and valuator classes.
  ASSERT_EQ(Call(c, XI(c, X_ListInputDevices).done()), Success);
  out = Output(c);
  ASSERT_GE(out.size(), 32u);
  const int count = out[8];
  ASSERT_EQ(count, 1);
  EXPECT_EQ(Get32(c, out, 4) * 4 + 32, out.size());
  const size_t info = 32;
  EXPECT_EQ(out[info + 4], device->id);
  EXPECT_EQ(out[info + 5], 3);  // classes
  EXPECT_EQ(out[info + 6], IsXExtensionDevice);
  size_t at = info + 8;
  EXPECT_EQ(out[at], XIKeyClass);
  EXPECT_EQ(out[at + 2], 8);
  EXPECT_EQ(out[at + 3], 15);
  EXPECT_EQ(Get16(c, out, at + 4), 8);
  at += out[at + 1];
  EXPECT_EQ(out[at], XIButtonClass);
  EXPECT_EQ(Get16(c, out, at + 2), 3);
  at += out[at + 1];
  EXPECT_EQ(out[at], XIValuatorClass);
  EXPECT_EQ(out[at + 2], 2);
  EXPECT_EQ(Get32(c, out, at + 8), 10u);       // resolution of axis 0
  EXPECT_EQ(Get32(c, out, at + 16), 1000u);    // its maximum
  EXPECT_EQ(Get32(c, out, at + 28), 800u);     // axis 1's maximum

  // Opening lists the classes with their first event codes, the other class last.
  ASSERT_EQ(Call(c, XI(c, X_OpenDevice).u8(device->id).u8(0).u8(0).u8(0).done()), Success);
  out = Output(c);
  ASSERT_GE(out.size(), 40u);
  ASSERT_EQ(out[8], 4);
  EXPECT_EQ(out[32], XIKeyClass);
  EXPECT_EQ(out[33], XIEventCode(XI_DeviceKeyPress));
  EXPECT_EQ(out[38], XIOtherClass);
  EXPECT_EQ(out[39], XIEventCode(XI_DeviceStateNotify));

  // State: keys, buttons, then the axes' values.
  device->valuator->axisVal[1] = 0x01020304;
  ASSERT_EQ(Call(c, XI(c, X_QueryDeviceState).u8(device->id).u8(0).u8(0).u8(0).done()), Success);
  out = Output(c);
  ASSERT_EQ(out.size(), 32u + 36 + 36 + 12);
  EXPECT_EQ(out[8], 3);
  EXPECT_EQ(Get32(c, out, 32 + 72 + 8), 0x01020304u);

  // No history: start after stop is an empty list, not an error.
  ASSERT_EQ(Call(c, XI(c, X_GetDeviceMotionEvents).u32(200).u32(100).u8(device->id).u8(0).u8(0).u8(0).done()),
            Success);
  out = Output(c);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(Get32(c, out, 8), 0u);
  EXPECT_EQ(out[12], 2);

  // Resolutions, then a change within the axis's range.
  ASSERT_EQ(Call(c, XI(c, X_GetDeviceControl).u16(DEVICE_RESOLUTION).u8(device->id).u8(0).done()), Success);
  out = Output(c);
  ASSERT_EQ(out.size(), 32u + 8 + 24);
  EXPECT_EQ(Get16(c, out, 34), 8 + 24);
  EXPECT_EQ(Get32(c, out, 40 + 4 * 2), 1u);    // minimum resolution of axis 0
  EXPECT_EQ(Get32(c, out, 40 + 4 * 4), 100u);  // maximum of axis 0
}

TEST_P(XInput, ResolutionsChangeWithinTheirRangeWhenTheBackEndAgrees) {
  ClientPtr c = NewClient(order());
  const XIDeviceHooks saved = xiDeviceHooks;
  auto change = [&](uint8_t first, std::vector<uint32_t> values) {
    Builder b = XI(c, X_ChangeDeviceControl);
    b.u16(DEVICE_RESOLUTION).u8(device->id).u8(0);
    b.u16(DEVICE_RESOLUTION).u16(static_cast<uint16_t>(8 + 4 * values.size())).u8(first);
    b.u8(static_cast<uint8_t>(values.size())).u8(0).u8(0);
    for (uint32_t v : values) b.u32(v);
    return Call(c, b.done());
  };
  // The back end refuses every change.
  EXPECT_EQ(change(0, {20}), BadMatch);
  xiDeviceHooks.changeControl = [](ClientPtr, DeviceIntPtr, const xDeviceResolutionCtl*, const uint32_t*) {
    return static_cast<int>(Success);
  };
  Output(c);
  ASSERT_EQ(change(0, {20, 30}), Success);
  std::vector<uint8_t> out = Output(c);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[8], XIStatusSuccess);
  EXPECT_EQ(device->valuator->axes[0].resolution, 20);
  EXPECT_EQ(device->valuator->axes[1].resolution, 30);
  EXPECT_EQ(change(1, {101}), BadValue);  // above the maximum
  EXPECT_EQ(c->errorValue, 101u);
  EXPECT_EQ(change(1, {5, 5}), BadValue);  // past the axes
  EXPECT_EQ(device->valuator->axes[1].resolution, 30);
  // A control record longer than the request says.
  EXPECT_EQ(Call(c, XI(c, X_ChangeDeviceControl).u16(DEVICE_RESOLUTION).u8(device->id).u8(0).done()), BadLength);
  xiDeviceHooks = saved;
}

// What the requests hand the back end's hooks, and what they make of the
// answers: a stand-in back end records each call.
struct HookCalls {
  int addOthers = 0;
  int devicesWhenAdding = -1;  // devices the list would hold when the hook ran
  DeviceIntPtr opened = nullptr;
  DeviceIntPtr oldCore = nullptr;
  DeviceIntPtr newCore = nullptr;
  int axes[2] = {-1, -1};
  int openStatus = Success;
};
HookCalls hookCalls;

TEST_P(XInput, TheBackEndsDeviceHooksAreAskedAndTheirAnswersKept) {
  ClientPtr c = NewClient(order());
  const XIDeviceHooks saved = xiDeviceHooks;
  hookCalls = HookCalls{};
  xiDeviceHooks.addOthers = [] {
    hookCalls.addOthers++;
    int n = 0;
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) n++;
    hookCalls.devicesWhenAdding = n;
  };
  xiDeviceHooks.open = [](DeviceIntPtr d, ClientPtr, int* status) {
    hookCalls.opened = d;
    *status = hookCalls.openStatus;
  };
  xiDeviceHooks.changeKeyboard = [](DeviceIntPtr oldKeyboard, DeviceIntPtr newKeyboard) {
    hookCalls.oldCore = oldKeyboard;
    hookCalls.newCore = newKeyboard;
    return static_cast<int>(BadMatch);
  };
  xiDeviceHooks.changePointer = [](DeviceIntPtr oldPointer, DeviceIntPtr newPointer, unsigned char x, unsigned char y) {
    hookCalls.oldCore = oldPointer;
    hookCalls.newCore = newPointer;
    hookCalls.axes[0] = x;
    hookCalls.axes[1] = y;
    return static_cast<int>(BadMatch);
  };

  // The back end may add its devices before the list is made.
  ASSERT_EQ(Call(c, XI(c, X_ListInputDevices).done()), Success);
  EXPECT_EQ(hookCalls.addOthers, 1);
  EXPECT_EQ(hookCalls.devicesWhenAdding, 1);
  Output(c);

  // A status the back end reports when opening is the request's error.
  hookCalls.openStatus = BadAlloc;
  EXPECT_EQ(Call(c, XI(c, X_OpenDevice).u8(device->id).u8(0).u8(0).u8(0).done()), BadAlloc);
  EXPECT_EQ(hookCalls.opened, device);
  Output(c);
  hookCalls.openStatus = Success;
  EXPECT_EQ(Call(c, XI(c, X_OpenDevice).u8(device->id).u8(0).u8(0).u8(0).done()), Success);
  Output(c);

  // A refused change of the core keyboard or pointer is BadDevice, and the
  // core pair stays.
  DeviceIntPtr keyboard = inputInfo.keyboard;
  DeviceIntPtr pointer = inputInfo.pointer;
  EXPECT_EQ(Call(c, XI(c, X_ChangeKeyboardDevice).u8(device->id).u8(0).u8(0).u8(0).done()),
            XIErrorCode(XI_BadDevice));
  EXPECT_EQ(hookCalls.oldCore, keyboard);
  EXPECT_EQ(hookCalls.newCore, device);
  Output(c);
  EXPECT_EQ(Call(c, XI(c, X_ChangePointerDevice).u8(1).u8(0).u8(device->id).u8(0).done()),
            XIErrorCode(XI_BadDevice));
  EXPECT_EQ(hookCalls.oldCore, pointer);
  EXPECT_EQ(hookCalls.newCore, device);
  EXPECT_EQ(hookCalls.axes[0], 1);
  EXPECT_EQ(hookCalls.axes[1], 0);
  EXPECT_EQ(inputInfo.keyboard, keyboard);
  EXPECT_EQ(inputInfo.pointer, pointer);
  xiDeviceHooks = saved;
}

TEST_P(XInput, ManyAxesAreListedInRecordsOfTwenty) {
  DeviceIntPtr wide = AddInputDevice(
      [](DeviceIntPtr d, int what) -> int {
        if (what != DEVICE_INIT) return TestDeviceProc(d, what);
        return InitValuatorClassDeviceStruct(d, 25, nullptr, 0, Relative) ? Success : static_cast<int>(BadAlloc);
      },
      true);
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(wide->deviceProc(wide, DEVICE_INIT), Success);
  ClientPtr c = NewClient(order());
  ASSERT_EQ(Call(c, XI(c, X_ListInputDevices).done()), Success);
  const std::vector<uint8_t> out = Output(c);
  ASSERT_GE(out.size(), 32u + 16);
  ASSERT_EQ(out[8], 2);  // the test device (enabled) and this one (not yet)
  EXPECT_EQ(out[32 + 8 + 4], wide->id);
  EXPECT_EQ(out[32 + 8 + 5], 2);  // two class records
  // After the test device's three records: the two valuator records.
  size_t at = 32 + 16;
  for (int i = 0; i < 3; i++) at += out[at + 1];
  EXPECT_EQ(out[at], XIValuatorClass);
  EXPECT_EQ(out[at + 2], 20);
  EXPECT_EQ(out[at + 1], 8 + 12 * 20);
  at += out[at + 1];
  EXPECT_EQ(out[at], XIValuatorClass);
  EXPECT_EQ(out[at + 2], 5);
}

TEST_P(XInput, RequestErrors) {
  ClientPtr c = NewClient(order());
  struct Case {
    const char* name;
    std::vector<uint8_t> request;
    int error;
  };
  const Case cases[] = {
      {"unknown minor opcode", XI(c, 36).done(), BadRequest},
      {"minor opcode 0", XI(c, 0).done(), BadRequest},
      {"open of no device", XI(c, X_OpenDevice).u8(17).u8(0).u8(0).u8(0).done(), XIErrorCode(XI_BadDevice)},
      {"close of no device", XI(c, X_CloseDevice).u8(17).u8(0).u8(0).u8(0).done(), XIErrorCode(XI_BadDevice)},
      {"short open", XI(c, X_OpenDevice).done(), BadLength},
      {"state of no device", XI(c, X_QueryDeviceState).u8(30).u8(0).u8(0).u8(0).done(), XIErrorCode(XI_BadDevice)},
      {"another control", XI(c, X_GetDeviceControl).u16(2).u8(device->id).u8(0).done(), BadValue},
      {"valuators past the axes",
       XI(c, X_SetDeviceValuators).u8(device->id).u8(1).u8(2).u8(0).u32(1).u32(2).done(), BadValue},
      {"valuator count unlike the length", XI(c, X_SetDeviceValuators).u8(device->id).u8(0).u8(2).u8(0).u32(1).done(),
       BadLength},
      {"mode refused by the back end", XI(c, X_SetDeviceMode).u8(device->id).u8(1).u8(0).u8(0).done(), BadMatch},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Call(c, k.request), k.error);
    const std::vector<uint8_t> out = Output(c);
    ASSERT_EQ(out.size(), 32u);  // one error, nothing else
    EXPECT_EQ(out[0], X_Error);
    EXPECT_EQ(out[1], k.error);
  }
}

TEST_P(XInput, DeviceEventsPropagateToTheSelectingClients) {
  ClientPtr a = NewClient(order());
  ClientPtr b = NewClient(order() == 'l' ? 'B' : 'l');
  WindowPtr parent = NewWindow(a, root(), 0, 0, 1024, 768);
  WindowPtr child = NewWindow(a, parent, 256, 192, 512, 384);
  PointerInto(child);
  ASSERT_EQ(GetSpriteWindow(), child);
  Output(a);

  // Selected on the parent only: the child's press propagates to it.
  ASSERT_EQ(Select(parent, a, DeviceKeyPressMask | DeviceButtonPressMask), Success);
  Post(XI_DeviceKeyPress, 10);
  const std::vector<uint8_t> raw = Output(a);
  ASSERT_EQ(raw.size(), 32u);
  // On the wire in the client's order: the event window, the position, the device last.
  EXPECT_EQ(Get32(a, raw, 12), parent->drawable.id);
  EXPECT_EQ(Get16(a, raw, 20), 512);
  EXPECT_EQ(raw[31], device->id);
  std::vector<deviceKeyButtonPointer> got = DeviceEventsIn(a, raw);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, XIEventCode(XI_DeviceKeyPress));
  EXPECT_EQ(got[0].detail, 10);
  EXPECT_EQ(got[0].event, parent->drawable.id);
  EXPECT_EQ(got[0].child, child->drawable.id);
  EXPECT_EQ(got[0].deviceid, device->id);
  EXPECT_EQ(got[0].root_x, 512);
  EXPECT_EQ(got[0].event_x, 512);

  // A client of the child takes it first; the parent's client hears nothing.
  ASSERT_EQ(Select(child, b, DeviceKeyPressMask), Success);
  Post(XI_DeviceKeyPress, 11);
  EXPECT_TRUE(DeviceEvents(a).empty());
  got = DeviceEvents(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, child->drawable.id);
  EXPECT_EQ(got[0].event_x, 256);

  // Without b's selection, the child's do-not-propagate list stops it.
  ASSERT_EQ(Select(child, b, 0), Success);
  ASSERT_EQ(DeviceEventSuppressForWindow(child, b, DeviceKeyPressMask, device->id), Success);
  Post(XI_DeviceKeyPress, 12);
  EXPECT_TRUE(DeviceEvents(a).empty());
  EXPECT_TRUE(DeviceEvents(b).empty());
  // The list outlives its client's selections; cleared, events flow again.
  ASSERT_NE(wOtherInputMasks(child), nullptr);
  ASSERT_EQ(DeviceEventSuppressForWindow(child, b, 0, device->id), Success);
  EXPECT_EQ(wOtherInputMasks(child), nullptr);
  Post(XI_DeviceKeyPress, 13);
  EXPECT_EQ(DeviceEvents(a).size(), 1u);
  // A mask that may not be in a do-not-propagate list.
  EXPECT_EQ(DeviceEventSuppressForWindow(child, b, DeviceFocusChangeMask, device->id), BadValue);
}

TEST_P(XInput, MotionHintsWaitUntilTheClientAsksForTheState) {
  ClientPtr a = NewClient(order());
  ASSERT_EQ(Select(root(), a, DevicePointerMotionMask | DevicePointerMotionHintMask), Success);
  Post(XI_DeviceMotionNotify, 0);
  std::vector<deviceKeyButtonPointer> got = DeviceEvents(a);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].detail, NotifyHint);
  EXPECT_EQ(device->valuator->motionHintWindow, root());
  Post(XI_DeviceMotionNotify, 0);
  EXPECT_TRUE(DeviceEvents(a).empty());
  // Asking for the device's state re-arms the hint.
  ASSERT_EQ(Call(a, XI(a, X_QueryDeviceState).u8(device->id).u8(0).u8(0).u8(0).done()), Success);
  Output(a);
  EXPECT_EQ(device->valuator->motionHintWindow, nullptr);
  Post(XI_DeviceMotionNotify, 0);
  EXPECT_EQ(DeviceEvents(a).size(), 1u);
  // Without the hint mask every motion comes, marked normal.
  ASSERT_EQ(Select(root(), a, DevicePointerMotionMask), Success);
  Post(XI_DeviceMotionNotify, 0);
  Post(XI_DeviceMotionNotify, 0);
  got = DeviceEvents(a);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].detail, NotifyNormal);
  // Button motion: selected only while a button is down.
  ASSERT_EQ(Select(root(), a, DeviceButtonMotionMask), Success);
  Post(XI_DeviceMotionNotify, 0);
  EXPECT_TRUE(DeviceEvents(a).empty());
  Post(XI_DeviceButtonPress, 1);
  Post(XI_DeviceMotionNotify, 0);
  EXPECT_EQ(DeviceEvents(a).size(), 1u);
  Post(XI_DeviceButtonRelease, 1);
  Post(XI_DeviceMotionNotify, 0);
  EXPECT_TRUE(DeviceEvents(a).empty());
}

TEST_P(XInput, HeldKeysRepeatUnlessTheyAreModifiers) {
  ClientPtr a = NewClient(order());
  ASSERT_EQ(Select(root(), a, DeviceKeyPressMask | DeviceKeyReleaseMask), Success);
  Post(XI_DeviceKeyPress, 10);
  Post(XI_DeviceKeyPress, 10);
  std::vector<deviceKeyButtonPointer> got = DeviceEvents(a);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].type, XIEventCode(XI_DeviceKeyRelease));
  EXPECT_EQ(got[2].type, XIEventCode(XI_DeviceKeyPress));
  Post(XI_DeviceKeyPress, kShiftKey);
  Post(XI_DeviceKeyPress, kShiftKey);
  got = DeviceEvents(a);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(device->key->state, ShiftMask);
  Post(XI_DeviceKeyRelease, kShiftKey);
  EXPECT_EQ(device->key->state, 0);
  Post(XI_DeviceKeyRelease, kShiftKey);  // not down: ignored
  EXPECT_EQ(DeviceEvents(a).size(), 1u);
}

TEST_P(XInput, ButtonGrabMaskIsExclusiveAndGrabsOnPress) {
  ClientPtr a = NewClient(order());
  ClientPtr b = NewClient(order());
  ASSERT_EQ(Select(root(), a, DeviceButtonPressMask | DeviceButtonGrabMask), Success);
  EXPECT_EQ(Select(root(), b, DeviceButtonPressMask | DeviceButtonGrabMask), BadAccess);
  EXPECT_EQ(Select(root(), b, DeviceButtonPressMask), Success);
  EXPECT_EQ(Select(root(), b, 0x80000), BadValue);
  EXPECT_EQ(DeviceEventMaskForClient(device, root(), b), DeviceButtonPressMask);
  Post(XI_DeviceButtonPress, 1);
  EXPECT_EQ(DeviceEvents(a).size(), 1u);
  ASSERT_NE(device->grab, nullptr);
  EXPECT_TRUE(GrabBelongsTo(device->grab, a));
  // A button mapped to 0 is not delivered, but is down.
  device->button->map[2] = 0;
  Post(XI_DeviceButtonPress, 2);
  EXPECT_TRUE(DeviceEvents(a).empty());
  EXPECT_TRUE(BitIsOn(device->button->down, 2));
}

TEST_P(XInput, EmptyingTheOnlySelectionFreesTheWindowsRecord) {
  ClientPtr a = NewClient(order());
  WindowPtr w = NewWindow(a, root(), 10, 10, 20, 20);
  ASSERT_EQ(Select(w, a, DeviceKeyPressMask), Success);
  ASSERT_NE(wOtherInputMasks(w), nullptr);
  EXPECT_EQ(Select(w, a, 0), Success);
  EXPECT_EQ(wOtherInputMasks(w), nullptr);
  // A destroyed window takes its selections with it.
  ClientPtr b = NewClient(order());
  ASSERT_EQ(Select(w, b, DeviceKeyPressMask), Success);
  Builder d{a, {X_DestroyWindow, 0, 0, 0}};
  d.u32(w->drawable.id);
  EXPECT_EQ(Call(a, d.done()), Success);
}

TEST_P(XInput, MadeUpEventsGoWhereTheSenderSays) {
  ClientPtr a = NewClient(order());
  WindowPtr parent = NewWindow(a, root(), 0, 0, 1024, 768);
  WindowPtr child = NewWindow(a, parent, 256, 192, 512, 384);
  PointerInto(child);
  ASSERT_EQ(Select(parent, a, DeviceButtonPressMask), Success);
  auto send = [&](XID destination, unsigned propagate) {
    xEvent e{};
    e.u.u.type = static_cast<uint8_t>(XIEventCode(XI_DeviceButtonPress));
    return SendEvent(a, device, destination, propagate, &e, DeviceButtonPressMask, 1);
  };
  // To the pointer's window without propagation: the child has no taker.
  ASSERT_EQ(send(0, 0), Success);
  EXPECT_TRUE(DeviceEvents(a).empty());
  ASSERT_EQ(send(0, 1), Success);
  std::vector<deviceKeyButtonPointer> got = DeviceEvents(a);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 0x80 | XIEventCode(XI_DeviceButtonPress));
  ASSERT_EQ(send(parent->drawable.id, 0), Success);
  EXPECT_EQ(DeviceEvents(a).size(), 1u);
  // The child's do-not-propagate list empties the mask on the way up.
  ASSERT_EQ(DeviceEventSuppressForWindow(child, a, DeviceButtonPressMask, device->id), Success);
  ASSERT_EQ(send(0, 1), Success);
  EXPECT_TRUE(DeviceEvents(a).empty());
  EXPECT_EQ(send(0, 2), BadValue);
  EXPECT_EQ(send(0x1234567, 0), BadWindow);
}

TEST_P(XInput, PassiveButtonGrabActivatesOnPress) {
  ClientPtr a = NewClient(order());
  ClientPtr b = NewClient(order());
  ASSERT_EQ(Select(root(), b, DeviceButtonPressMask), Success);
  ASSERT_EQ(GrabButton(a, device, 1, 1, AnyModifierDetail, nullptr, 2, root()->drawable.id, 0, None, None,
                       DeviceButtonPressMask | DeviceButtonReleaseMask),
            Success);
  EXPECT_EQ(GrabButton(a, device, 2, 1, 0, nullptr, 2, root()->drawable.id, 0, None, None, 0), BadValue);
  EXPECT_EQ(GrabButton(a, device, 1, 1, 0x100, nullptr, 2, root()->drawable.id, 0, None, None, 0), BadValue);
  EXPECT_EQ(GrabButton(a, device, 1, 1, 0, nullptr, 2, 0x1234567, 0, None, None, 0), BadWindow);
  EXPECT_EQ(GrabKey(a, device, 1, 1, 0, nullptr, 3, root()->drawable.id, 0, 0), BadValue);  // below the range
  Post(XI_DeviceButtonPress, 2);
  ASSERT_NE(device->grab, nullptr);
  EXPECT_TRUE(GrabBelongsTo(device->grab, a));
  EXPECT_EQ(DeviceEvents(a).size(), 1u);
  EXPECT_TRUE(DeviceEvents(b).empty());
  Post(XI_DeviceButtonRelease, 2);
  EXPECT_EQ(DeviceEvents(a).size(), 1u);
  EXPECT_EQ(device->grab, nullptr);
  // Closing the device drops the client's grabs of it: the next press goes
  // to the selecting client.
  ASSERT_EQ(Call(a, XI(a, X_CloseDevice).u8(device->id).u8(0).u8(0).u8(0).done()), Success);
  Post(XI_DeviceButtonPress, 2);
  EXPECT_EQ(device->grab, nullptr);
  EXPECT_TRUE(DeviceEvents(a).empty());
  EXPECT_EQ(DeviceEvents(b).size(), 1u);
}

TEST_P(XInput, MappingChangesAreCheckedAndNotified) {
  ClientPtr a = NewClient(order());
  ASSERT_EQ(Select(root(), a, DeviceMappingNotifyMask), Success);
  // Buttons: the count must match, a held button keeps its mapping.
  const uint8_t swapped[3] = {3, 2, 1};
  EXPECT_EQ(SetButtonMapping(a, device, 2, swapped), BadValue);
  const uint8_t repeated[3] = {1, 1, 2};
  EXPECT_EQ(SetButtonMapping(a, device, 3, repeated), BadValue);
  SetBit(device->button->down, 1);
  EXPECT_EQ(SetButtonMapping(a, device, 3, swapped), MappingBusy);
  ClearBit(device->button->down, 1);
  EXPECT_EQ(SetButtonMapping(a, device, 3, swapped), MappingSuccess);
  EXPECT_EQ(device->button->map[1], 3);
  // Modifiers: keys within the range, rebuilt per key.
  KeyClassRec* k = nullptr;
  KeyCode map[8] = {0, 0, 12, 0, 0, 0, 0, 0};  // key 12 is Control
  EXPECT_EQ(SetModifierMapping(a, device, 4, 2, 1, map, &k), MappingSuccess);
  EXPECT_EQ(device->key->modifierMap[12], ControlMask);
  EXPECT_EQ(device->key->modifierMap[kShiftKey], 0);
  map[0] = 200;
  EXPECT_EQ(SetModifierMapping(a, device, 4, 2, 1, map, &k), -1);
  EXPECT_EQ(a->errorValue, 200u);
  EXPECT_EQ(SetModifierMapping(a, device, 5, 2, 1, map, &k), BadLength);
  // Keys: a DeviceMappingNotify to the selecting client.
  Output(a);
  const uint32_t syms[2] = {0x71, 0x72};
  EXPECT_EQ(ChangeKeyMapping(a, device, 2, 0, 16, 2, 1, syms), BadValue);  // past the range
  ASSERT_EQ(ChangeKeyMapping(a, device, 2, 0, 10, 2, 1, syms), Success);
  EXPECT_EQ(device->key->curKeySyms.map[10 - 8], 0x71u);
  const std::vector<uint8_t> out = Output(a);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], XIEventCode(XI_DeviceMappingNotify));
  EXPECT_EQ(out[1], device->id);
  EXPECT_EQ(out[4], MappingKeyboard);
  EXPECT_EQ(out[5], 10);
  EXPECT_EQ(out[6], 2);
}

TEST_P(XInput, FocusInCarriesTheDevicesStateAsAChain) {
  DeviceIntPtr rich = AddInputDevice(RichDeviceProc, true);
  ASSERT_NE(rich, nullptr);
  ASSERT_EQ(rich->deviceProc(rich, DEVICE_INIT), Success);
  rich->inited = true;
  ASSERT_TRUE(EnableDevice(rich));
  RegisterOtherDevice(rich);
  SetBit(rich->key->down, 8 + 40);  // a key past the first 32 bits
  ClientPtr a = NewClient(order());
  ASSERT_EQ(SelectForWindow(rich, root(), a, DeviceFocusChangeMask | DeviceStateNotifyMask,
                            ExtExclusiveMasks[rich->id], ExtValidMasks[rich->id]),
            Success);
  DeviceFocusEvent(rich, FocusOut, NotifyNormal, NotifyAncestor, root());
  DeviceFocusEvent(rich, FocusIn, NotifyNormal, NotifyAncestor, root());
  const std::vector<uint8_t> out = Output(a);
  ASSERT_EQ(out.size(), 32u * 7);
  auto plain = [&](int i) {
    xEvent e, p;
    std::memcpy(&e, out.data() + 32 * i, 32);
    p = e;
    if (a->swapped) EventSwapVector[e.u.u.type & 0x7f](&e, &p);
    return p;
  };
  EXPECT_EQ(out[0], XIEventCode(XI_DeviceFocusOut));
  EXPECT_EQ(out[32], XIEventCode(XI_DeviceFocusIn));
  const int want[5] = {XI_DeviceStateNotify, XI_DeviceValuator, XI_DeviceStateNotify, XI_DeviceKeyStateNotify,
                       XI_DeviceValuator};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    const xEvent e = plain(2 + i);
    EXPECT_EQ(e.u.u.type, XIEventCode(want[i]));
    EXPECT_EQ(e.u.u.detail, rich->id | (i < 4 ? MORE_EVENTS : 0));
  }
  xEvent e = plain(2);
  const auto* buttons = reinterpret_cast<const deviceStateNotify*>(&e);
  EXPECT_EQ(buttons->num_buttons, 3);
  EXPECT_EQ(buttons->num_valuators, 3);
  EXPECT_EQ(buttons->valuator2, 102);
  e = plain(3);
  const auto* values = reinterpret_cast<const deviceValuator*>(&e);
  EXPECT_EQ(values->first_valuator, 3);
  EXPECT_EQ(values->valuators[2], 105);
  e = plain(4);
  const auto* keys = reinterpret_cast<const deviceStateNotify*>(&e);
  EXPECT_EQ(keys->num_keys, 52);
  EXPECT_EQ(keys->valuator0, 106);
  e = plain(5);
  EXPECT_EQ(reinterpret_cast<const deviceBitsStateNotify*>(&e)->bits[(48 >> 3) - 4], 1 << (48 & 7));
  e = plain(6);
  EXPECT_EQ(reinterpret_cast<const deviceValuator*>(&e)->num_valuators, 1);
  EXPECT_EQ(reinterpret_cast<const deviceValuator*>(&e)->valuators[0], 109);
}

TEST_P(XInput, GrabbingADeviceSendsDeviceFocusEventsNotCoreOnes) {
  ClientPtr a = NewClient(order());
  WindowPtr w = NewWindow(a, root(), 10, 10, 20, 20);
  Builder attributes{a, {X_ChangeWindowAttributes, 0, 0, 0}};
  attributes.u32(w->drawable.id).u32(CWEventMask).u32(FocusChangeMask);
  ASSERT_EQ(Call(a, attributes.done()), Success);
  ASSERT_EQ(Select(w, a, DeviceFocusChangeMask), Success);
  Output(a);
  GrabRec grab{};
  grab.resource = a->resourceBase;
  grab.window = w;
  grab.device = device;
  device->ActivateGrab(device, &grab, currentTime, false);
  std::vector<uint8_t> out = Output(a);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], XIEventCode(XI_DeviceFocusIn));
  EXPECT_EQ(out[12], NotifyGrab);
  EXPECT_EQ(out[13], device->id);
  device->DeactivateGrab(device);
  out = Output(a);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], XIEventCode(XI_DeviceFocusOut));
  EXPECT_EQ(out[12], NotifyUngrab);
}

TEST_P(XInput, AWindowThatGoesTakesTheDevicesFocusGrabAndHintWithIt) {
  ClientPtr a = NewClient(order());
  ASSERT_TRUE(InitFocusClassDeviceStruct(device));
  for (int revert : {RevertToParent, RevertToPointerRoot, RevertToNone, RevertToFollowKeyboard}) {
    SCOPED_TRACE(revert);
    WindowPtr parent = NewWindow(a, root(), 10, 10, 200, 200);
    WindowPtr w = NewWindow(a, parent, 10, 10, 20, 20);
    ASSERT_EQ(Select(w, a, DeviceButtonPressMask | DeviceButtonGrabMask), Success);
    ASSERT_EQ(Select(parent, a, DeviceFocusChangeMask), Success);
    device->focus->win = w;
    device->focus->revert = revert;
    device->valuator->motionHintWindow = w;
    GrabRec grab{};
    grab.resource = a->resourceBase;
    grab.window = w;
    grab.device = device;
    device->ActivateGrab(device, &grab, currentTime, false);
    ASSERT_NE(device->grab, nullptr);
    Builder d{a, {X_DestroyWindow, 0, 0, 0}};
    d.u32(w->drawable.id);
    ASSERT_EQ(Call(a, d.done()), Success);
    EXPECT_EQ(device->grab, nullptr);
    EXPECT_EQ(device->valuator->motionHintWindow, nullptr);
    std::vector<deviceKeyButtonPointer> got = DeviceEvents(a);
    if (revert == RevertToParent) {
      // The parent hears that the focus came to it; the grab on the window
      // ended first, so in the normal mode.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].type, XIEventCode(XI_DeviceFocusIn));
      EXPECT_EQ(reinterpret_cast<const deviceFocus*>(&got[0])->mode, NotifyNormal);
      EXPECT_EQ(device->focus->win, parent);
      EXPECT_EQ(device->focus->revert, RevertToNone);
    } else if (revert == RevertToFollowKeyboard) {
      // The core keyboard's focus (PointerRoot without a keyboard) is followed.
      EXPECT_EQ(device->focus->win, FollowKeyboardWin);
    } else {
      EXPECT_EQ(device->focus->win, revert == RevertToPointerRoot ? PointerRootWin : NoneWin);
    }
  }
}

}  // namespace
