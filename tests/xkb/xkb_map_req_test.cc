// GetMap and SetMap on a keyboard made the way the back end makes one, the
// handlers called on a client record whose output the test reads: the
// checks of both requests with their error values (a failing SetMap
// leaves the keymap as it was), what SetMap changes, and the map data
// read back in either byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/os_test_support.h"
#include "dix/atom.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbinit.h"
#include "extensions/input/xkb/xkbmapreq.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/swaplayout.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/input/devices.h"

namespace {

constexpr KeyCode kKeyA = 38, kKeyB = 56, kShiftL = 50, kCapsLock = 66;
constexpr int kMaxKey = 200;  // room above for a wider range
constexpr uint16_t kCore = 0x100;

// ---- Bytes in a client's byte order -------------------------------------------------------

struct Wire {
  bool swapped = false;
  std::vector<uint8_t> bytes;

  Wire& c8(unsigned v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Wire& c16(unsigned v) {
    uint16_t w = static_cast<uint16_t>(v);
    if (swapped) w = Swap16(w);
    const auto* p = reinterpret_cast<const uint8_t*>(&w);
    bytes.insert(bytes.end(), p, p + 2);
    return *this;
  }
  Wire& c32(uint32_t v) {
    if (swapped) v = Swap32(v);
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  Wire& pad4() {
    while (bytes.size() % 4) bytes.push_back(0);
    return *this;
  }
  // A key type: real and virtual modifiers, levels, entries (level, real,
  // virtual) and, when given, one preserve (real, virtual) per entry.
  struct Entry {
    unsigned level, real, vmods;
  };
  struct Mods {
    unsigned real, vmods;
  };
  Wire& type(unsigned real, unsigned vmods, unsigned levels, std::vector<Entry> entries, std::vector<Mods> preserve = {}) {
    c8(real).c8(real).c16(vmods).c8(levels).c8(static_cast<unsigned>(entries.size())).c8(!preserve.empty()).c8(0);
    for (const Entry& e : entries) c8(e.level).c8(e.real).c16(e.vmods);
    for (const Mods& m : preserve) c8(m.real).c8(m.real).c16(m.vmods);
    return *this;
  }
  // A key's symbol map: its types, groups, width and symbols.
  Wire& keySyms(std::vector<uint8_t> types, unsigned groupInfo, unsigned width, std::vector<uint32_t> syms) {
    types.resize(4);
    for (uint8_t t : types) c8(t);
    c8(groupInfo).c8(width).c16(static_cast<unsigned>(syms.size()));
    for (uint32_t s : syms) c32(s);
    return *this;
  }
  Wire& action(uint8_t type, std::vector<uint8_t> data) {
    data.resize(7);
    c8(type);
    for (uint8_t d : data) c8(d);
    return *this;
  }
};

// A SetMap request: its fixed part (in the server's order, as the registry
// hands it over) and its data in the client's order.
struct SetMapRequest {
  xkbSetMapReq req{};
  Wire data;

  explicit SetMapRequest(bool swapped = false) {
    data.swapped = swapped;
    req.reqType = 130;
    req.xkbReqType = X_kbSetMap;
    req.deviceSpec = kCore;
    req.minKeyCode = 8;
    req.maxKeyCode = kMaxKey;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(sizeof req + data.bytes.size());
    xkbSetMapReq r = req;
    r.length = static_cast<uint16_t>((sizeof req + data.bytes.size() + 3) / 4);
    std::memcpy(out.data(), &r, sizeof r);
    std::copy(data.bytes.begin(), data.bytes.end(), out.begin() + sizeof r);
    out.resize(r.length * 4u, 0);
    return out;
  }
};

xkbGetMapReq GetMapRequest(uint16_t full, uint16_t partial = 0) {
  xkbGetMapReq r{};
  r.reqType = 130;
  r.xkbReqType = X_kbGetMap;
  r.length = sizeof r / 4;
  r.deviceSpec = kCore;
  r.full = full;
  r.partial = partial;
  return r;
}

// ---- A client whose output the test reads ---------------------------------------------------

std::vector<uint8_t>* flushSink = nullptr;

// Instead of a socket: what the output layer flushes goes to the sink.
int FlushToSink(ClientPtr, ClientConnection* oc, const void* extra, int count) {
  ClientOutputBuffer* oco = oc->output;
  flushSink->insert(flushSink->end(), oco->buf + oco->start, oco->buf + oco->start + oco->count);
  const auto* p = static_cast<const uint8_t*>(extra);
  flushSink->insert(flushSink->end(), p, p + count);
  while (flushSink->size() % 4) flushSink->push_back(0);
  oco->count = oco->start = 0;
  return count;
}

struct TestClient {
  explicit TestClient(bool swapped = false) {
    connection.fd = 200;
    connection.Flush = FlushToSink;
    client.connection = &connection;
    client.requestBuffer = reinterpret_cast<uint8_t*>(request.data());
    client.sequence = 5;
    client.state = ClientStateRunning;
    client.swapped = swapped;
    client.xkbFlags = 0x8000;  // XKB-aware
    XkbClientMajorVersion(&client) = 1;
    flushSink = &sink;
  }
  ~TestClient() {
    FreeOsBuffers(&connection);
    flushSink = nullptr;
  }

  int Run(ProcFunc proc, const std::vector<uint8_t>& bytes) {
    request.assign((bytes.size() + 3) / 4, 0);
    std::memcpy(request.data(), bytes.data(), bytes.size());
    client.requestBuffer = reinterpret_cast<uint8_t*>(request.data());
    client.requestLength = static_cast<uint32_t>(request.size());
    client.errorValue = 0;
    return proc(&client);
  }
  int SetMap(const SetMapRequest& r) { return Run(ProcXkbSetMap, r.Bytes()); }
  int GetMap(const xkbGetMapReq& r) {
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return Run(ProcXkbGetMap, bytes);
  }
  std::vector<uint8_t> Output() {
    std::vector<uint8_t> out = std::move(sink);
    sink.clear();
    if (ClientOutputBuffer* oco = connection.output) {
      out.insert(out.end(), oco->buf + oco->start, oco->buf + oco->start + oco->count);
      oco->count = oco->start = 0;
    }
    return out;
  }

  ClientConnection connection{};
  ClientRecord client{};
  std::vector<uint32_t> request;
  std::vector<uint8_t> sink;
};

// The reply's header in the server's order and its data as sent.
struct MapReply {
  xkbGetMapReply rep{};
  std::vector<uint8_t> data;
};

MapReply ReadMapReply(const std::vector<uint8_t>& out, bool swapped) {
  MapReply r;
  EXPECT_GE(out.size(), sizeof r.rep);
  if (out.size() < sizeof r.rep) return r;
  std::vector<uint8_t> head(out.begin(), out.begin() + sizeof r.rep);
  if (swapped) SwapReplyInPlace(head.data(), head.size(), xkbGetMapReplySwap);
  std::memcpy(&r.rep, head.data(), sizeof r.rep);
  r.data.assign(out.begin() + sizeof r.rep, out.end());
  EXPECT_EQ(r.data.size(), (r.rep.length - 2) * 4u);
  return r;
}

// ---- The keyboard ---------------------------------------------------------------------------

int NoDeviceProc(DeviceIntPtr, int) { return Success; }

class MapRequests : public testing::Test {
 protected:
  void SetUp() override {
    inputInfo = {};
    InitAtoms();
    InitEvents();
    XkbInstallDeviceHooks();
    keyboard = AddInputDevice(NoDeviceProc, true);
    pointer = AddInputDevice(NoDeviceProc, true);
    RegisterKeyboardDevice(keyboard);
    RegisterPointerDevice(pointer);
    std::vector<KeySym> syms((kMaxKey - 8 + 1) * 2, 0);
    auto row = [&](KeyCode key, KeySym a, KeySym b) {
      syms[(key - 8) * 2] = a;
      syms[(key - 8) * 2 + 1] = b;
    };
    row(kKeyA, 'a', 'A');
    row(kKeyB, 'b', 'B');
    row(kShiftL, 0xffe1, 0);
    row(kCapsLock, 0xffe5, 0);
    KeySymsRec keys{syms.data(), 8, kMaxKey, 2};
    uint8_t modifiers[256] = {};
    modifiers[kShiftL] = ShiftMask;
    modifiers[kCapsLock] = LockMask;
    ASSERT_TRUE(InitKeyboardDeviceStruct(keyboard, &keys, modifiers, nullptr, nullptr));
    const uint8_t map[4] = {0, 1, 2, 3};
    ASSERT_TRUE(InitPointerDeviceStruct(pointer, map, 3, nullptr, nullptr, 0));
  }
  void TearDown() override {
    CloseDownDevices();
    CloseDownEvents();
    FreeAllAtoms();
  }

  XkbKeymap* Keymap() const { return XkbInfoOf(keyboard)->desc; }

  // The whole map as GetMap gives it.
  std::vector<uint8_t> WholeMap() {
    TestClient c;
    EXPECT_EQ(c.GetMap(GetMapRequest(0xff)), Success);
    return c.Output();
  }

  DeviceIntPtr keyboard = nullptr;
  DeviceIntPtr pointer = nullptr;
};

uint32_t Value(unsigned detail, uint32_t quantity) { return XkbErrorValue(detail, quantity); }

// ---- SetMap's checks ------------------------------------------------------------------------

struct BadSetMap {
  const char* name;
  std::function<void(SetMapRequest&)> make;
  int code;
  uint32_t value;
};

// Key types 0-3 as the keymap has them, for requests that must give them.
void CanonicalTypes(Wire& w) {
  w.type(0, 0, 1, {});
  w.type(ShiftMask, 0, 2, {{1, ShiftMask, 0}});
  w.type(ShiftMask | LockMask, 0, 2, {{1, ShiftMask, 0}, {1, LockMask, 0}});
  w.type(ShiftMask, 0, 2, {{1, ShiftMask, 0}});
}

void Types(SetMapRequest& r, int first, int count) {
  r.req.present |= XkbKeyTypesMask;
  r.req.firstType = static_cast<uint8_t>(first);
  r.req.nTypes = static_cast<uint8_t>(count);
}
void Syms(SetMapRequest& r, int first, int count) {
  r.req.present |= XkbKeySymsMask;
  r.req.firstKeySym = static_cast<uint8_t>(first);
  r.req.nKeySyms = static_cast<uint8_t>(count);
}
void Acts(SetMapRequest& r, int first, std::vector<uint8_t> counts) {
  r.req.present |= XkbKeyActionsMask;
  r.req.firstKeyAct = static_cast<uint8_t>(first);
  r.req.nKeyActs = static_cast<uint8_t>(counts.size());
  for (uint8_t c : counts) r.data.c8(c);
  r.data.pad4();
}
// Behaviours, explicit components, modifier map and virtual-modifier map:
// the range and its entries (key, value[, data]).
struct KeyEntry {
  unsigned key, a, b;
};
void Behaviors(SetMapRequest& r, int first, int n, std::vector<KeyEntry> entries) {
  r.req.present |= XkbKeyBehaviorsMask;
  r.req.firstKeyBehavior = static_cast<uint8_t>(first);
  r.req.nKeyBehaviors = static_cast<uint8_t>(n);
  r.req.totalKeyBehaviors = static_cast<uint8_t>(entries.size());
  for (const KeyEntry& e : entries) r.data.c8(e.key).c8(e.a).c8(e.b).c8(0);
}
void VirtualMods(SetMapRequest& r, unsigned mask, std::vector<uint8_t> bindings) {
  r.req.present |= XkbVirtualModsMask;
  r.req.virtualMods = static_cast<uint16_t>(mask);
  for (uint8_t b : bindings) r.data.c8(b);
  r.data.pad4();
}
void Explicit(SetMapRequest& r, int first, int n, std::vector<KeyEntry> entries) {
  r.req.present |= XkbExplicitComponentsMask;
  r.req.firstKeyExplicit = static_cast<uint8_t>(first);
  r.req.nKeyExplicit = static_cast<uint8_t>(n);
  r.req.totalKeyExplicit = static_cast<uint8_t>(entries.size());
  for (const KeyEntry& e : entries) r.data.c8(e.key).c8(e.a);
  r.data.pad4();
}
void ModMap(SetMapRequest& r, int first, int n, std::vector<KeyEntry> entries) {
  r.req.present |= XkbModifierMapMask;
  r.req.firstModMapKey = static_cast<uint8_t>(first);
  r.req.nModMapKeys = static_cast<uint8_t>(n);
  r.req.totalModMapKeys = static_cast<uint8_t>(entries.size());
  for (const KeyEntry& e : entries) r.data.c8(e.key).c8(e.a);
  r.data.pad4();
}
void VModMap(SetMapRequest& r, int first, int n, std::vector<KeyEntry> entries) {
  r.req.present |= XkbVirtualModMapMask;
  r.req.firstVModMapKey = static_cast<uint8_t>(first);
  r.req.nVModMapKeys = static_cast<uint8_t>(n);
  r.req.totalVModMapKeys = static_cast<uint8_t>(entries.size());
  for (const KeyEntry& e : entries) r.data.c8(e.key).c8(0).c16(e.a);
}

const BadSetMap kBadSetMaps[] = {
    {"unknown part", [](SetMapRequest& r) { r.req.present = 0x100; }, BadValue, Value(1, 0x100)},
    {"minimum below 8", [](SetMapRequest& r) { r.req.minKeyCode = 7; }, BadValue, Value(2, 7 << 16 | kMaxKey)},
    {"maximum below minimum",
     [](SetMapRequest& r) {
       r.req.minKeyCode = 20;
       r.req.maxKeyCode = 10;
     },
     BadMatch, Value(3, 20 << 16 | 10)},
    {"first type past the types", [](SetMapRequest& r) { Types(r, 10, 1); }, BadValue, Value(1, 10 << 16 | 9)},
    {"resized to fewer than four types",
     [](SetMapRequest& r) {
       r.req.flags = XkbSetMapResizeTypes;
       Types(r, 0, 3);
     },
     BadValue, Value(2, 0 << 16 | 3 << 8 | 4)},
    {"resized to more than 255 types",
     [](SetMapRequest& r) {
       r.req.flags = XkbSetMapResizeTypes;
       Types(r, 9, 250);
       for (int i = 0; i < 250; i++) r.data.type(0, 0, 1, {});
     },
     BadValue, Value(2, 9 << 16 | 250 << 8 | 0xff)},
    {"types past the end without resizing",
     [](SetMapRequest& r) {
       Types(r, 8, 2);
       r.data.type(0, 0, 1, {}).type(0, 0, 1, {});
     },
     BadValue, 10},
    {"type without levels",
     [](SetMapRequest& r) {
       Types(r, 5, 1);
       r.data.type(0, 0, 0, {});
     },
     BadValue, Value(4, 5 << 16 | 0)},
    {"canonical type with other levels",
     [](SetMapRequest& r) {
       Types(r, 1, 1);
       r.data.type(ShiftMask, 0, 3, {});
     },
     BadValue, Value(5, 1 << 16 | 3)},
    {"entry modifiers outside the type's",
     [](SetMapRequest& r) {
       Types(r, 4, 1);
       r.data.type(ShiftMask, 0, 2, {{1, ShiftMask, 0}, {1, ControlMask, 0}});
     },
     BadValue, Value(6, 1 << 16 | ControlMask << 8 | ShiftMask)},
    {"entry virtual modifiers outside the type's",
     [](SetMapRequest& r) {
       Types(r, 4, 1);
       r.data.type(ShiftMask, 0x1, 2, {{1, 0, 0x3}});
     },
     BadValue, Value(7, 0 << 16 | 0x3)},
    {"entry level past the levels",
     [](SetMapRequest& r) {
       Types(r, 4, 1);
       r.data.type(ShiftMask, 0, 2, {{2, ShiftMask, 0}});
     },
     BadValue, Value(8, 0 << 16 | 2 << 8 | 2)},
    {"preserve modifiers outside the entry's",
     [](SetMapRequest& r) {
       Types(r, 4, 1);
       r.data.type(ShiftMask | LockMask, 0, 2, {{1, ShiftMask, 0}}, {{LockMask, 0}});
     },
     BadValue, Value(9, 0 << 16 | LockMask << 8 | ShiftMask)},
    {"preserve virtual modifiers outside the entry's",
     [](SetMapRequest& r) {
       Types(r, 4, 1);
       r.data.type(ShiftMask, 0x3, 2, {{1, ShiftMask, 0x1}}, {{0, 0x2}});
     },
     BadValue, Value(10, 0 << 16 | 0x2)},
    {"symbols past the maximum", [](SetMapRequest& r) { Syms(r, 195, 10); }, BadValue,
     Value(0x11, 195 << 16 | 10 << 8 | kMaxKey)},
    {"symbols below the minimum", [](SetMapRequest& r) { Syms(r, 5, 1); }, BadValue, Value(0x12, 5 << 16 | 8)},
    {"more than four groups",
     [](SetMapRequest& r) {
       Syms(r, kKeyA, 1);
       r.data.keySyms({0, 0, 0, 0, 0}, 5, 1, {1, 2, 3, 4, 5});
     },
     BadValue, Value(0x14, kKeyA << 16 | 5)},
    {"type index past the types (the keymap's, without a types part)",
     [](SetMapRequest& r) {
       Syms(r, kKeyA, 1);
       r.data.keySyms({9}, 1, 2, {'a', 'A'});
     },
     BadValue, Value(0x15, kKeyA << 16 | 0 << 8 | 9)},
    {"width not the widest type's",
     [](SetMapRequest& r) {
       Syms(r, kKeyA, 1);
       r.data.keySyms({2, 0}, 2, 1, {'a', 'A'});
     },
     BadValue, Value(0x16, kKeyA << 16 | 1)},
    {"symbol count not width times groups",
     [](SetMapRequest& r) {
       Syms(r, kKeyA, 1);
       r.data.keySyms({2, 0}, 2, 2, {'a', 'A', 'b'});
     },
     BadValue, Value(0x16, kKeyA << 16 | 3 << 8 | 4)},
    {"symbols without groups",
     [](SetMapRequest& r) {
       Syms(r, kKeyA, 1);
       r.data.keySyms({}, 0, 0, {'a'});
     },
     BadValue, Value(0x17, kKeyA << 16 | 1)},
    {"key below the range on a dropped type",
     [](SetMapRequest& r) {
       r.req.flags = XkbSetMapResizeTypes;
       Types(r, 0, 4);
       CanonicalTypes(r.data);
       Syms(r, kKeyA + 1, 1);
       r.data.keySyms({}, 0, 0, {});
     },
     BadValue, Value(0x13, kKeyA << 16 | 0 << 8 | 7)},
    {"key after the range on a dropped type",
     [](SetMapRequest& r) {
       r.req.flags = XkbSetMapResizeTypes;
       Types(r, 0, 4);
       CanonicalTypes(r.data);
       Syms(r, kKeyA - 1, 1);
       r.data.keySyms({}, 0, 0, {});
     },
     BadValue, Value(0x18, kKeyA << 16 | 0 << 8 | 7)},
    {"actions past the maximum", [](SetMapRequest& r) { Acts(r, kMaxKey, {0, 0}); }, BadValue,
     Value(0x21, kMaxKey << 16 | 2 << 8 | kMaxKey)},
    {"actions below the minimum", [](SetMapRequest& r) { Acts(r, 7, {0}); }, BadValue, Value(0x22, 7 << 16 | 8)},
    {"action count not the symbol count", [](SetMapRequest& r) { Acts(r, kKeyA, {2}); }, BadValue,
     Value(0x23, kKeyA << 16 | 2)},
    {"behaviours below the minimum", [](SetMapRequest& r) { Behaviors(r, 7, 2, {}); }, BadValue,
     Value(0x31, 7 << 16 | 8)},
    {"behaviours past the maximum", [](SetMapRequest& r) { Behaviors(r, kMaxKey, 2, {}); }, BadValue,
     Value(0x32, (kMaxKey + 1) << 16 | kMaxKey)},
    {"behaviour of a key outside its range", [](SetMapRequest& r) { Behaviors(r, 40, 2, {{42, XkbKB_Lock, 0}}); },
     BadValue, Value(0x33, 40 << 16 | 41 << 8 | 42)},
    {"a permanent behaviour the key does not have",
     [](SetMapRequest& r) { Behaviors(r, 40, 1, {{40, XkbKB_Permanent | XkbKB_Lock, 0}}); }, BadValue,
     Value(0x33, 40 << 16 | (XkbKB_Permanent | XkbKB_Lock))},
    {"radio group past 32", [](SetMapRequest& r) { Behaviors(r, 40, 1, {{40, XkbKB_RadioGroup, 0x80 | 33}}); },
     BadValue, Value(0x34, 40 << 16 | (0x80 | 33) << 8 | 32)},
    {"overlay to a key below the keymap", [](SetMapRequest& r) { Behaviors(r, 40, 1, {{40, XkbKB_Overlay1, 3}}); },
     BadValue, Value(0x36, 3 << 16 | 8)},
    {"overlay to a key past the keymap", [](SetMapRequest& r) { Behaviors(r, 40, 1, {{40, XkbKB_Overlay2, 230}}); },
     BadValue, Value(0x35, 230 << 16 | 1 << 8 | kMaxKey)},
    {"explicit components below the minimum", [](SetMapRequest& r) { Explicit(r, 7, 1, {}); }, BadValue,
     Value(0x51, 7 << 16 | 8)},
    {"explicit components past the maximum", [](SetMapRequest& r) { Explicit(r, kMaxKey, 3, {}); }, BadValue,
     Value(0x52, (kMaxKey + 2) << 16 | kMaxKey)},
    {"explicit component of a key outside the range", [](SetMapRequest& r) { Explicit(r, 40, 1, {{41, 1, 0}}); },
     BadValue, Value(0x53, 40 << 16 | 40 << 8 | 41)},
    {"modifier map below the minimum", [](SetMapRequest& r) { ModMap(r, 6, 1, {}); }, BadValue,
     Value(0x61, 6 << 16 | 8)},
    {"modifier map past the maximum", [](SetMapRequest& r) { ModMap(r, kMaxKey, 2, {}); }, BadValue,
     Value(0x62, (kMaxKey + 1) << 16 | kMaxKey)},
    {"modifier of a key outside the range", [](SetMapRequest& r) { ModMap(r, 40, 2, {{39, 1, 0}}); }, BadValue,
     Value(0x63, 40 << 16 | 41 << 8 | 39)},
    {"virtual-modifier map below the minimum", [](SetMapRequest& r) { VModMap(r, 6, 1, {}); }, BadValue,
     Value(0x71, 6 << 16 | 8)},
    {"virtual-modifier map past the maximum", [](SetMapRequest& r) { VModMap(r, kMaxKey - 1, 3, {}); }, BadValue,
     Value(0x72, (kMaxKey + 1) << 16 | kMaxKey)},
    {"the last part bad after good ones",
     [](SetMapRequest& r) {
       Types(r, 4, 1);
       r.data.type(ShiftMask, 0, 2, {{1, ShiftMask, 0}});
       Syms(r, kKeyA, 1);
       r.data.keySyms({4, 4}, 2, 2, {'x', 'X', 'y', 'Y'});
       Acts(r, kKeyA, {4});
       for (int i = 0; i < 4; i++) r.data.action(XkbSA_SetMods, {0, 1});
       Behaviors(r, kKeyA, 1, {{kKeyA, XkbKB_Lock, 0}});
       VirtualMods(r, 0x1, {Mod2Mask});
       Explicit(r, kKeyA, 1, {{kKeyA, XkbExplicitKeyTypesMask, 0}});
       ModMap(r, kKeyA, 1, {{kKeyA, Mod3Mask, 0}});
       VModMap(r, kKeyA, 1, {{kKeyA + 1, 0x1, 0}});
     },
     BadValue, Value(0x73, kKeyA << 16 | kKeyA << 8 | (kKeyA + 1))},
    {"data left over",
     [](SetMapRequest& r) {
       ModMap(r, 40, 1, {{40, 1, 0}});
       r.data.c32(0);
     },
     BadLength, 4},
    {"data cut short",
     [](SetMapRequest& r) {
       Syms(r, kKeyA, 1);
       r.data.c8(2).c8(0).c8(0).c8(0).c8(1).c8(2).c16(2).c32('a');
     },
     BadLength, 8},
};

TEST_F(MapRequests, SetMapRefusesEachBadRequestAndChangesNothing) {
  // kKeyA on THREE_LEVEL, a type that a request may drop.
  SetMapRequest setup;
  Syms(setup, kKeyA, 1);
  setup.data.keySyms({7}, 1, 3, {'a', 'A', 0xe4});
  ASSERT_EQ(TestClient().SetMap(setup), Success);
  const std::vector<uint8_t> before = WholeMap();
  ASSERT_GT(before.size(), 2000u);
  for (bool swapped : {false, true}) {
    for (const BadSetMap& c : kBadSetMaps) {
      SetMapRequest r(swapped);
      c.make(r);
      TestClient client(swapped);
      EXPECT_EQ(client.SetMap(r), c.code) << c.name << (swapped ? " (swapped)" : "");
      EXPECT_EQ(client.client.errorValue, c.value) << c.name << std::hex << " got 0x" << client.client.errorValue;
      EXPECT_TRUE(WholeMap() == before) << c.name << ": the keymap changed";
    }
  }
}

TEST_F(MapRequests, SetMapAsksForAwareClientsAndKeyboards) {
  SetMapRequest r;
  TestClient unaware;
  unaware.client.xkbFlags = 0;
  EXPECT_EQ(unaware.SetMap(r), BadAccess);
  TestClient c;
  r.req.deviceSpec = 0x55;
  EXPECT_EQ(c.SetMap(r), XkbKeyboardErrorCode);
  EXPECT_EQ(c.client.errorValue, Value(0xff, 0x55));
  std::vector<uint8_t> shortRequest = r.Bytes();
  shortRequest.resize(32);
  EXPECT_EQ(c.Run(ProcXkbSetMap, shortRequest), BadLength);
}

// Random requests in either byte order, most of them well made and some
// with a byte changed or data cut or added: each is refused or applied, and
// the map GetMap gives stays whole.
TEST_F(MapRequests, RandomRequestsNeverBreakTheMap) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % n);
  };
  const int levels[4] = {1, 2, 2, 2};
  int applied = 0;
  StderrCapture quiet;
  for (int i = 0; i < 2000; i++) {
    const bool swapped = next(2);
    SetMapRequest r(swapped);
    r.req.flags = static_cast<uint16_t>(next(4));
    const int first = 8 + next(kMaxKey - 12), n = 1 + next(3);
    std::vector<KeyEntry> entries;
    for (int e = next(3); e > 0; e--)
      entries.push_back({static_cast<unsigned>(first + next(n)), static_cast<unsigned>(next(5)),
                         static_cast<unsigned>(next(40))});
    if (next(4) == 0) {
      const unsigned typeLevels = 1 + next(3);
      Types(r, 4 + next(5), 1);
      std::vector<Wire::Entry> map;
      for (int e = next(3); e > 0; e--) map.push_back({static_cast<unsigned>(next(typeLevels)), ShiftMask, 0});
      r.data.type(ShiftMask | LockMask, 0, typeLevels, map);
    }
    std::vector<int> symbols;
    if (next(2)) {
      Syms(r, first, n);
      for (int k = 0; k < n; k++) {
        const int groups = next(3);
        std::vector<uint8_t> types;
        int width = 0;
        for (int g = 0; g < groups; g++) {
          types.push_back(static_cast<uint8_t>(next(4)));
          width = std::max(width, levels[types.back()]);
        }
        std::vector<uint32_t> syms(static_cast<size_t>(groups * width));
        for (uint32_t& sym : syms) sym = static_cast<uint32_t>(0x20 + next(0x60));
        r.data.keySyms(types, static_cast<unsigned>(groups), static_cast<unsigned>(width), syms);
        symbols.push_back(groups * width);
      }
      if (next(2)) {
        std::vector<uint8_t> counts;
        for (int k : symbols) counts.push_back(static_cast<uint8_t>(next(2) ? k : 0));
        Acts(r, first, counts);
        for (uint8_t c : counts)
          for (int a = 0; a < c; a++) r.data.action(static_cast<uint8_t>(next(20)), {uint8_t(next(8)), uint8_t(next(8))});
      }
    }
    if (next(2)) Behaviors(r, first, n, entries);
    if (next(3) == 0) VirtualMods(r, 0x3, {static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256))});
    if (next(2)) Explicit(r, first, n, entries);
    if (next(2)) ModMap(r, first, n, entries);
    if (next(2)) VModMap(r, first, n, entries);
    std::vector<uint8_t>& data = r.data.bytes;
    switch (next(6)) {
      case 0:
        if (!data.empty()) data[next(static_cast<uint32_t>(data.size()))] ^= static_cast<uint8_t>(1 + next(255));
        break;
      case 1:
        data.resize(data.size() & ~size_t{3} ? (data.size() & ~size_t{3}) - 4 : 0);
        break;
      case 2:
        r.data.c32(0);
        break;
      default:
        break;
    }
    TestClient c(swapped);
    const int rc = c.SetMap(r);
    applied += rc == Success;
    ASSERT_TRUE(rc == Success || rc == BadValue || rc == BadMatch || rc == BadLength) << i << " gave " << rc;
    // Parts of the map read back around the keys, in the same order.
    xkbGetMapReq g = GetMapRequest(static_cast<uint16_t>(next(2) ? 0x41 : 0));
    g.partial = static_cast<uint16_t>(~g.full & 0xbe);
    g.firstKeySym = g.firstKeyAct = g.firstKeyBehavior = g.firstKeyExplicit = g.firstModMapKey =
        g.firstVModMapKey = static_cast<uint8_t>(first);
    g.nKeySyms = g.nKeyActs = g.nKeyBehaviors = g.nKeyExplicit = g.nModMapKeys = g.nVModMapKeys =
        static_cast<uint8_t>(n);
    ASSERT_EQ(c.GetMap(g), Success) << i;
    ReadMapReply(c.Output(), swapped);
  }
  EXPECT_GT(applied, 200);
  TestClient c;
  ASSERT_EQ(c.GetMap(GetMapRequest(0xff)), Success);
  ReadMapReply(c.Output(), false);
  EXPECT_EQ(quiet.Take().find("BOGUS"), std::string::npos);
}

// ---- GetMap's checks -------------------------------------------------------------------------

TEST_F(MapRequests, GetMapRefusesEachBadRequest) {
  struct Case {
    const char* name;
    std::function<void(xkbGetMapReq&)> make;
    int code;
    uint32_t value;
  };
  const Case cases[] = {
      {"full and partial overlap",
       [](xkbGetMapReq& r) {
         r.full = 0x3;
         r.partial = 0x6;
       },
       BadMatch, Value(1, 0x2)},
      {"unknown full part", [](xkbGetMapReq& r) { r.full = 0x101; }, BadValue, Value(2, 0x100)},
      {"unknown partial part", [](xkbGetMapReq& r) { r.partial = 0x300; }, BadValue, Value(3, 0x300)},
      {"types past the types",
       [](xkbGetMapReq& r) {
         r.partial = XkbKeyTypesMask;
         r.firstType = 5;
         r.nTypes = 5;
       },
       BadValue, Value(4, 9 << 16 | 5 << 8 | 5)},
      {"no symbols at key 0 (the end is taken without sign)",
       [](xkbGetMapReq& r) { r.partial = XkbKeySymsMask; }, BadValue, Value(5, 0 << 16 | 0 << 8 | kMaxKey)},
      {"actions below the minimum",
       [](xkbGetMapReq& r) {
         r.partial = XkbKeyActionsMask;
         r.firstKeyAct = 7;
         r.nKeyActs = 1;
       },
       BadValue, Value(8, 7 << 16 | 8)},
      {"behaviours past the maximum",
       [](xkbGetMapReq& r) {
         r.partial = XkbKeyBehaviorsMask;
         r.firstKeyBehavior = kMaxKey;
         r.nKeyBehaviors = 2;
       },
       BadValue, Value(9, kMaxKey << 16 | 2 << 8 | kMaxKey)},
      {"explicit components below the minimum",
       [](xkbGetMapReq& r) {
         r.partial = XkbExplicitComponentsMask;
         r.firstKeyExplicit = 1;
         r.nKeyExplicit = 1;
       },
       BadValue, Value(12, 1 << 16 | 8)},
      {"modifier map past the maximum",
       [](xkbGetMapReq& r) {
         r.partial = XkbModifierMapMask;
         r.firstModMapKey = 100;
         r.nModMapKeys = 200;
       },
       BadValue, Value(13, 100 << 16 | 200 << 8 | kMaxKey)},
      {"virtual-modifier map below the minimum",
       [](xkbGetMapReq& r) {
         r.partial = XkbVirtualModMapMask;
         r.firstVModMapKey = 2;
         r.nVModMapKeys = 1;
       },
       BadValue, Value(16, 2 << 16 | 8)},
      {"no keyboard", [](xkbGetMapReq& r) { r.deviceSpec = 0x200; }, XkbKeyboardErrorCode, Value(0xfe, 0x200)},
  };
  for (const Case& c : cases) {
    xkbGetMapReq r = GetMapRequest(0);
    c.make(r);
    TestClient client;
    EXPECT_EQ(client.GetMap(r), c.code) << c.name;
    EXPECT_EQ(client.client.errorValue, c.value) << c.name << std::hex << " got 0x" << client.client.errorValue;
    EXPECT_TRUE(client.Output().empty()) << c.name;
  }
}

// ---- What SetMap does ------------------------------------------------------------------------

// Every per-key part of keys kKeyA and kKeyA + 1 set, then read back: the
// data GetMap sends for those parts is the data SetMap was given.
TEST_F(MapRequests, SetMapThenGetMapGivesTheSameDataInEitherByteOrder) {
  for (bool swapped : {false, true}) {
    SetMapRequest r(swapped);
    Syms(r, kKeyA, 2);
    r.data.keySyms({2, 7}, 2, 3, {'a', 'A', 0, 0x10000e4, 0x10000c4, 0x1e9e});
    r.data.keySyms({1}, 1, 2, {'q', 'Q'});
    Acts(r, kKeyA, {6, 2});
    for (int i = 0; i < 8; i++) r.data.action(static_cast<uint8_t>(XkbSA_SetMods + i % 3), {0x4, uint8_t(i), 0, 0, 1});
    Behaviors(r, kKeyA, 2, {{kKeyA, XkbKB_Lock, 0}, {kKeyA + 1, XkbKB_RadioGroup, 0x81}});
    VirtualMods(r, 0x8001, {Mod2Mask, Mod5Mask});
    Explicit(r, kKeyA, 2, {{kKeyA, 0x11, 0}, {kKeyA + 1, 0x80, 0}});
    ModMap(r, kKeyA, 2, {{kKeyA, Mod4Mask, 0}, {kKeyA + 1, Mod3Mask, 0}});
    VModMap(r, kKeyA, 2, {{kKeyA, 0x8000, 0}, {kKeyA + 1, 0x0101, 0}});
    TestClient c(swapped);
    ASSERT_EQ(c.SetMap(r), Success);

    xkbGetMapReq g = GetMapRequest(0, 0xfe);
    g.firstKeySym = g.firstKeyAct = g.firstKeyBehavior = g.firstKeyExplicit = g.firstModMapKey = g.firstVModMapKey =
        kKeyA;
    g.nKeySyms = g.nKeyActs = g.nKeyBehaviors = g.nKeyExplicit = g.nModMapKeys = g.nVModMapKeys = 2;
    g.virtualMods = 0x8001;
    ASSERT_EQ(c.GetMap(g), Success);
    MapReply reply = ReadMapReply(c.Output(), swapped);
    EXPECT_EQ(reply.rep.present, 0xfe);
    EXPECT_EQ(reply.rep.sequenceNumber, 5);
    EXPECT_EQ(reply.rep.minKeyCode, 8);
    EXPECT_EQ(reply.rep.maxKeyCode, kMaxKey);
    EXPECT_EQ(reply.rep.totalSyms, 8);
    EXPECT_EQ(reply.rep.totalActs, 8);
    EXPECT_EQ(reply.rep.totalKeyBehaviors, 2);
    EXPECT_EQ(reply.rep.totalKeyExplicit, 2);
    EXPECT_EQ(reply.rep.totalModMapKeys, 2);
    EXPECT_EQ(reply.rep.totalVModMapKeys, 2);
    EXPECT_EQ(reply.rep.virtualMods, 0x8001);
    EXPECT_TRUE(reply.data == r.data.bytes) << (swapped ? "swapped" : "");

    const XkbKeymap* k = Keymap();
    EXPECT_EQ(k->ctrls->numGroups, 2);  // the widest key has two groups now
    EXPECT_GE(XkbInfoOf(keyboard)->nRadioGroups, 0x82);
    EXPECT_EQ(k->server->vmods[15], Mod5Mask);
    // The core mapping follows.
    const KeySymsRec& core = keyboard->key->curKeySyms;
    EXPECT_EQ(core.map[(kKeyA + 1 - core.minKeyCode) * core.mapWidth], KeySym{'q'});
    EXPECT_EQ(keyboard->key->modifierMap[kKeyA], Mod4Mask);
  }
}

TEST_F(MapRequests, SetMapStoresKeyTypesWithTheirDerivedMasks) {
  SetMapRequest r;
  VirtualMods(r, 0x2, {Mod1Mask});
  TestClient c;
  ASSERT_EQ(c.SetMap(r), Success);
  SetMapRequest t;
  Types(t, 4, 1);
  t.data.type(ShiftMask, 0x6, 3, {{1, ShiftMask, 0}, {2, 0, 0x2}, {2, 0, 0x4}}, {{0, 0}, {0, 0x2}, {0, 0}});
  ASSERT_EQ(c.SetMap(t), Success);
  const XkbKeyType& type = Keymap()->map->types[4];
  EXPECT_EQ(type.numLevels, 3);
  EXPECT_EQ(type.mods.mask, ShiftMask | Mod1Mask);
  ASSERT_EQ(type.mapCount, 3);
  EXPECT_TRUE(type.map[1].active);
  EXPECT_EQ(type.map[1].mods.mask, Mod1Mask);
  EXPECT_FALSE(type.map[2].active);  // virtual modifier 2 is bound to nothing
  ASSERT_NE(type.preserve, nullptr);
  EXPECT_EQ(type.preserve[1].mask, Mod1Mask);
  EXPECT_EQ(type.preserve[1].vmods, 0x2);
}

TEST_F(MapRequests, ResizingTypesKeepsTheTypeCountFromShrinking) {
  SetMapRequest r;
  r.req.flags = XkbSetMapResizeTypes;
  Types(r, 8, 2);
  r.data.type(0, 0, 1, {}).type(ShiftMask, 0, 2, {{1, ShiftMask, 0}});
  TestClient c;
  ASSERT_EQ(c.SetMap(r), Success);
  EXPECT_EQ(Keymap()->map->numTypes, 10);
  EXPECT_EQ(Keymap()->map->types[9].numLevels, 2);
}

TEST_F(MapRequests, APreReleaseClientsKeyRangeIsTheKeymaps) {
  SetMapRequest r;
  r.req.minKeyCode = 8;
  r.req.maxKeyCode = 250;
  ModMap(r, 40, 1, {{40, Mod5Mask, 0}});
  TestClient c;
  XkbClientMajorVersion(&c.client) = 0;
  XkbClientMinorVersion(&c.client) = 65;
  ASSERT_EQ(c.SetMap(r), Success);
  EXPECT_EQ(Keymap()->maxKeyCode, kMaxKey);
  EXPECT_EQ(Keymap()->map->modmap[40], Mod5Mask);
}

TEST_F(MapRequests, AWiderKeyRangeGrowsTheKeymap) {
  SetMapRequest r;
  r.req.maxKeyCode = 220;
  ModMap(r, 215, 1, {{215, Mod5Mask, 0}});
  TestClient c;
  ASSERT_EQ(c.SetMap(r), Success);
  EXPECT_EQ(Keymap()->minKeyCode, 8);
  EXPECT_EQ(Keymap()->maxKeyCode, 220);
  EXPECT_EQ(Keymap()->map->modmap[215], Mod5Mask);
}

// A client in the server's client table for one test, so that XKB's
// reports reach it.
struct ListedClient {
  explicit ListedClient(TestClient& c) : saved(clients[1]), savedMax(currentMaxClients) {
    clients[1] = &c.client;
    currentMaxClients = std::max(currentMaxClients, 2);
  }
  ~ListedClient() {
    clients[1] = saved;
    currentMaxClients = savedMax;
  }
  ClientPtr saved;
  int savedMax;
};

// The XKB events in a client's output (the extension's event code is 0
// here: it is not registered).
std::vector<std::vector<uint8_t>> XkbEventsIn(const std::vector<uint8_t>& out) {
  std::vector<std::vector<uint8_t>> events;
  for (size_t at = 0; at + 32 <= out.size(); at += 32)
    if (out[at] == XkbEventBase) events.emplace_back(out.begin() + at, out.begin() + at + 32);
  return events;
}

TEST_F(MapRequests, AWiderKeyRangeIsANewKeyboardNotMapChanges) {
  TestClient c;
  XkbClientNewKeyboardMask(&c.client) = XkbNKN_KeycodesMask;
  c.client.xkbMapNotifyMask = 0xff;
  ListedClient listed(c);
  SetMapRequest r;
  r.req.maxKeyCode = 220;
  ModMap(r, 215, 1, {{215, Mod5Mask, 0}});
  ASSERT_EQ(c.SetMap(r), Success);
  const auto events = XkbEventsIn(c.Output());
  ASSERT_EQ(events.size(), 1u);
  xkbNewKeyboardNotify e;
  std::memcpy(&e, events[0].data(), 32);
  EXPECT_EQ(e.xkbType, XkbNewKeyboardNotify);
  EXPECT_EQ(e.minKeyCode, 8);
  EXPECT_EQ(e.maxKeyCode, 220);
  EXPECT_EQ(e.oldMinKeyCode, 8);
  EXPECT_EQ(e.oldMaxKeyCode, kMaxKey);
  EXPECT_EQ(e.requestMinor, X_kbSetMap);
  EXPECT_EQ(e.changed, XkbNKN_KeycodesMask);
  EXPECT_EQ(c.client.maxKeyCode, 220);

  // Within the range, the change is a MapNotify.
  SetMapRequest again;
  again.req.maxKeyCode = 220;
  ModMap(again, 216, 1, {{216, Mod5Mask, 0}});
  ASSERT_EQ(c.SetMap(again), Success);
  const auto more = XkbEventsIn(c.Output());
  ASSERT_EQ(more.size(), 1u);
  xkbMapNotify m;
  std::memcpy(&m, more[0].data(), 32);
  EXPECT_EQ(m.xkbType, XkbMapNotify);
  EXPECT_EQ(m.changed, XkbModifierMapMask);
  EXPECT_EQ(m.firstModMapKey, 216);
  EXPECT_EQ(m.nModMapKeys, 1);
}

TEST_F(MapRequests, SymbolsAndActionsOfAKeyWhoseWidthChanges) {
  // kKeyA goes from ALPHABETIC (2 levels) to THREE_LEVEL: three symbols,
  // and its actions count as those three.
  SetMapRequest r;
  Syms(r, kKeyA, 1);
  r.data.keySyms({7}, 1, 3, {'a', 'A', 0xe4});
  Acts(r, kKeyA, {3});
  for (int i = 0; i < 3; i++) r.data.action(XkbSA_LockMods, {0, uint8_t(1 << i)});
  TestClient c;
  ASSERT_EQ(c.SetMap(r), Success);
  const XkbKeymap* k = Keymap();
  EXPECT_EQ(XkbKeyNumSyms(k, kKeyA), 3);
  ASSERT_TRUE(XkbKeyHasActions(k, kKeyA));
  EXPECT_EQ(XkbKeyActionsPtr(k, kKeyA)[2].data[1], 4);

  // The old count no longer fits.
  SetMapRequest old;
  Syms(old, kKeyB, 1);
  old.data.keySyms({7}, 1, 3, {'b', 'B', 0});
  Acts(old, kKeyB, {2});
  for (int i = 0; i < 2; i++) old.data.action(XkbSA_LockMods, {});
  EXPECT_EQ(c.SetMap(old), BadValue);
  EXPECT_EQ(c.client.errorValue, Value(0x23, kKeyB << 16 | 2));
}

TEST_F(MapRequests, ANewWidthKeepsAKeysActionsInStep) {
  // A key with actions gets more symbols in a request that leaves its
  // actions alone: its action array grows with them.
  SetMapRequest acts;
  Acts(acts, kKeyB, {2});
  acts.data.action(XkbSA_SetMods, {0, 1}).action(XkbSA_SetMods, {0, 2});
  TestClient c;
  ASSERT_EQ(c.SetMap(acts), Success);
  SetMapRequest syms;
  Syms(syms, kKeyB, 1);
  syms.data.keySyms({7, 7}, 2, 3, {'b', 'B', 0, 'x', 'X', 0});
  ASSERT_EQ(c.SetMap(syms), Success);
  const XkbKeymap* k = Keymap();
  ASSERT_TRUE(XkbKeyHasActions(k, kKeyB));
  EXPECT_EQ(XkbKeyActionsPtr(k, kKeyB)[1].data[1], 2);
  EXPECT_EQ(XkbKeyActionsPtr(k, kKeyB)[5].type, XkbSA_NoAction);
  // Other keys get actions after it without overwriting it.
  SetMapRequest more;
  Acts(more, kKeyA, {2});
  more.data.action(XkbSA_LockMods, {0, 8}).action(XkbSA_LockMods, {0, 8});
  ASSERT_EQ(c.SetMap(more), Success);
  const XkbKeyAction* b = XkbKeyActionsPtr(k, kKeyB);
  EXPECT_EQ(b[0].data[1], 1);
  EXPECT_EQ(b[1].data[1], 2);
  for (int i = 2; i < 6; i++) EXPECT_EQ(b[i].type, XkbSA_NoAction) << i;
  const XkbKeyAction* a = XkbKeyActionsPtr(k, kKeyA);
  EXPECT_EQ(a[0].type, XkbSA_LockMods);
  EXPECT_EQ(a[1].type, XkbSA_LockMods);
}

TEST_F(MapRequests, PermanentBehaviours) {
  Keymap()->server->behaviors[40] = XkbBehavior{XkbKB_Permanent | XkbKB_Lock, 0};
  TestClient c;
  // The same permanent behaviour is accepted and stored again.
  SetMapRequest same;
  Behaviors(same, 40, 1, {{40, XkbKB_Permanent | XkbKB_Lock, 0}});
  EXPECT_EQ(c.SetMap(same), Success);
  EXPECT_EQ(Keymap()->server->behaviors[40].type, XkbKB_Permanent | XkbKB_Lock);
  // Another one is refused.
  SetMapRequest other;
  Behaviors(other, 40, 1, {{40, XkbKB_Permanent | XkbKB_Lock, 1}});
  EXPECT_EQ(c.SetMap(other), BadValue);
  EXPECT_EQ(c.client.errorValue, Value(0x33, 40 << 16 | (XkbKB_Permanent | XkbKB_Lock)));
  // A list over the key that leaves it out clears it.
  SetMapRequest without;
  Behaviors(without, 40, 2, {{41, XkbKB_Lock, 0}});
  EXPECT_EQ(c.SetMap(without), Success);
  EXPECT_EQ(Keymap()->server->behaviors[40].type, XkbKB_Default);
  EXPECT_EQ(Keymap()->server->behaviors[41].type, XkbKB_Lock);
}

TEST_F(MapRequests, RecomputingActionsGivesNewSymbolsTheirInterpretations) {
  SetMapRequest r;
  r.req.flags = XkbSetMapRecomputeActions;
  Syms(r, kKeyB, 1);
  r.data.keySyms({0}, 1, 1, {0xffe5});  // Caps_Lock
  ModMap(r, kKeyB, 1, {{kKeyB, LockMask, 0}});
  TestClient c;
  ASSERT_EQ(c.SetMap(r), Success);
  const XkbKeymap* k = Keymap();
  ASSERT_TRUE(XkbKeyHasActions(k, kKeyB));
  EXPECT_EQ(XkbKeyActionsPtr(k, kKeyB)[0].type, XkbSA_LockMods);
}

// ---- What GetMap gives -----------------------------------------------------------------------

TEST_F(MapRequests, GetMapDropsPartsWithNothingToSay) {
  TestClient c;
  xkbGetMapReq r = GetMapRequest(XkbVirtualModsMask, XkbKeySymsMask | XkbKeyBehaviorsMask);
  r.firstKeySym = 40;
  r.nKeySyms = 0;
  r.firstKeyBehavior = 40;
  r.nKeyBehaviors = 5;
  ASSERT_EQ(c.GetMap(r), Success);
  MapReply reply = ReadMapReply(c.Output(), false);
  // No key has a behaviour; no symbols were asked for; every virtual
  // modifier is there.
  EXPECT_EQ(reply.rep.present, XkbVirtualModsMask);
  EXPECT_EQ(reply.rep.nKeyBehaviors, 0);
  EXPECT_EQ(reply.rep.firstKeyBehavior, 0);
  EXPECT_EQ(reply.rep.totalKeyBehaviors, 0);
  EXPECT_EQ(reply.rep.nKeySyms, 0);
  EXPECT_EQ(reply.rep.virtualMods, 0xffff);
  EXPECT_EQ(reply.data.size(), 16u);
}

TEST_F(MapRequests, GetMapOfTheWholeMapCountsEveryPart) {
  TestClient c;
  ASSERT_EQ(c.GetMap(GetMapRequest(0xff)), Success);
  MapReply reply = ReadMapReply(c.Output(), false);
  const XkbKeymap* k = Keymap();
  EXPECT_EQ(reply.rep.nTypes, k->map->numTypes);
  EXPECT_EQ(reply.rep.totalTypes, k->map->numTypes);
  EXPECT_EQ(reply.rep.firstKeySym, 8);
  EXPECT_EQ(reply.rep.nKeySyms, kMaxKey - 8 + 1);
  int syms = 0, modmap = 0;
  for (int key = 8; key <= kMaxKey; key++) {
    syms += XkbKeyNumSyms(k, key);
    modmap += k->map->modmap[key] != 0;
  }
  EXPECT_EQ(reply.rep.totalSyms, syms);
  EXPECT_EQ(reply.rep.totalModMapKeys, modmap);
  EXPECT_EQ(modmap, 2);
  // The types come first: the first is ONE_LEVEL, without entries.
  ASSERT_GE(reply.data.size(), 8u);
  EXPECT_EQ(reply.data[4], 1);  // levels
  EXPECT_EQ(reply.data[5], 0);  // entries
}

}  // namespace
