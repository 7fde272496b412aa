// A keyboard made by hand for the XKB state and LED tests: the device
// record with its key class and keyboard feedback, its XKB record and a
// keymap whose parts live in the keyboard itself, so a test sets exactly
// the fields it is about. The core tables come from the server allocator,
// which the code under test grows and frees.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "extensions/input/xkb/xkbdevice.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"

// Calls of the hand-made keyboards' control procedure.
inline int kbdCtrlProcCalls = 0;

struct HandKeyboard {
  DeviceIntRec device{};
  KeyClassRec key{};
  KbdFeedbackRec feedback{};
  XkbDeviceInfo info{};
  XkbKeymap keymap{};
  XkbControls ctrls{};
  XkbKeymapSymbols map{};
  XkbKeymapActions server{};
  XkbKeymapCompat compat{};
  XkbKeymapIndicators indicators{};
  XkbKeymapNames names{};

  // The keymap's per-key arrays come from the server allocator, as the
  // keymap family expects of arrays it may grow.
  explicit HandKeyboard(int minKey = 8, int maxKey = 255, uint8_t id = 0) {
    device.id = id;
    device.key = &key;
    device.kbdfeed = &feedback;
    feedback.CtrlProc = [](DeviceIntPtr, KeybdCtrl*) { kbdCtrlProcCalls++; };
    key.xkbInfo = &info;
    info.desc = &keymap;
    info.device = &device;
    keymap.minKeyCode = static_cast<KeyCode>(minKey);
    keymap.maxKeyCode = static_cast<KeyCode>(maxKey);
    keymap.ctrls = &ctrls;
    keymap.map = &map;
    keymap.server = &server;
    keymap.compat = &compat;
    keymap.indicators = &indicators;
    keymap.names = &names;
    ctrls.numGroups = 1;
    map.keySymMap = PerKey<XkbKeySymMap>();
    map.modmap = PerKey<uint8_t>();
    map.syms = static_cast<XkbKeySym*>(Xcalloc(sizeof(XkbKeySym)));  // entry 0 is NoSymbol
    map.numSyms = map.sizeSyms = 1;
    server.explicitComponents = PerKey<uint8_t>();
    server.vmodmap = PerKey<uint16_t>();
    server.behaviors = PerKey<XkbBehavior>();
    server.keyActs = PerKey<uint16_t>();
    server.acts = static_cast<XkbKeyAction*>(Xcalloc(sizeof(XkbKeyAction)));  // entry 0 is no action
    server.numActs = server.sizeActs = 1;
    // Type i has i + 1 levels.
    map.types = static_cast<XkbKeyType*>(Xcalloc(8 * sizeof(XkbKeyType)));
    for (int i = 0; i < 8; i++) map.types[i].numLevels = static_cast<uint8_t>(i + 1);
    map.numTypes = map.sizeTypes = 8;
  }
  ~HandKeyboard() {
    XkbFreeSrvLedInfo(static_cast<XkbLedInfo*>(feedback.xkb_sli));
    Xfree(key.curKeySyms.map);
    Xfree(key.modifierKeyMap);
    for (void* array : {static_cast<void*>(map.keySymMap), static_cast<void*>(map.modmap),
                        static_cast<void*>(map.syms), static_cast<void*>(map.types),
                        static_cast<void*>(server.explicitComponents), static_cast<void*>(server.vmodmap),
                        static_cast<void*>(server.behaviors), static_cast<void*>(server.keyActs),
                        static_cast<void*>(server.acts)})
      Xfree(array);
  }
  HandKeyboard(const HandKeyboard&) = delete;
  HandKeyboard& operator=(const HandKeyboard&) = delete;

  template <typename T>
  T* PerKey() const {
    return static_cast<T*>(Xcalloc((keymap.maxKeyCode + 1) * sizeof(T)));
  }

  // Gives a key its groups: each group's symbols, its type the one with
  // that many levels; the key's width is its widest group.
  void SetKey(int code, std::initializer_list<std::vector<XkbKeySym>> groups) {
    XkbKeySymMap& km = map.keySymMap[code];
    km = XkbKeySymMap{};
    int g = 0;
    for (const auto& levels : groups) {
      km.ktIndex[g++] = static_cast<uint8_t>(levels.size() - 1);
      km.width = std::max<uint8_t>(km.width, static_cast<uint8_t>(levels.size()));
    }
    km.groupInfo = XkbSetGroupInfo(g, XkbWrapIntoRange, 0);
    km.offset = map.numSyms;
    map.numSyms = map.sizeSyms = static_cast<uint16_t>(map.numSyms + g * km.width);
    map.syms = static_cast<XkbKeySym*>(Xrealloc(map.syms, map.numSyms * sizeof(XkbKeySym)));
    XkbKeySym* out = &map.syms[km.offset];
    for (const auto& levels : groups) {
      std::fill(out, out + km.width, 0);
      std::copy(levels.begin(), levels.end(), out);
      out += km.width;
    }
  }

  // A core keysym table of the given range and width, from the server
  // allocator; rows are filled by the test.
  void MakeCoreTable(int minKey, int maxKey, int width) {
    Xfree(key.curKeySyms.map);
    key.curKeySyms.map = static_cast<KeySym*>(Xcalloc((maxKey - minKey + 1) * width * sizeof(KeySym)));
    key.curKeySyms.minKeyCode = static_cast<KeyCode>(minKey);
    key.curKeySyms.maxKeyCode = static_cast<KeyCode>(maxKey);
    key.curKeySyms.mapWidth = width;
  }
  KeySym* CoreRow(int code) {
    return &key.curKeySyms.map[(code - key.curKeySyms.minKeyCode) * key.curKeySyms.mapWidth];
  }
  std::vector<KeySym> CoreRowOf(int code) {
    return {CoreRow(code), CoreRow(code) + key.curKeySyms.mapWidth};
  }
};

// Makes devices the generation's devices for one test (the first is the
// core keyboard) and leaves no device behind.
struct ScopedDevices {
  explicit ScopedDevices(std::initializer_list<DeviceIntPtr> devices, DeviceIntPtr pointer = nullptr) {
    inputInfo = {};
    DeviceIntPtr* tail = &inputInfo.devices;
    for (DeviceIntPtr d : devices) {
      *tail = d;
      tail = &d->next;
    }
    *tail = nullptr;
    inputInfo.keyboard = devices.size() ? *devices.begin() : nullptr;
    inputInfo.pointer = pointer;
  }
  ~ScopedDevices() { inputInfo = {}; }
  ScopedDevices(const ScopedDevices&) = delete;
  ScopedDevices& operator=(const ScopedDevices&) = delete;
};
