// Grabs over hand-made devices and windows: the freeze state machine of
// synchronous grabs under AllowEvents, the bounded queue of frozen events
// (motion compressed, the oldest key or button event dropped), and the
// ungrab of a passive grab, which cuts single values out of wildcard grabs
// or splits them, all or nothing when memory runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/fake_clients.h"
#include "dix/dixutils.h"
#include "dix/resource.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/input/grabs.h"
#include "windows/input/inputhooks.h"
#include "windows/tree/window.h"

namespace {

std::vector<xEvent> played;

void Record(xEvent* events, DeviceIntPtr, int count) { played.insert(played.end(), events, events + count); }

class GrabFixture : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    InitEvents();
    c1 = NewClient(1);
    c2 = NewClient(2);
    saved_ = inputInfo;
    inputInfo = InputInfo{};
    for (DeviceIntRec* d : {&pointer, &keyboard}) {
      *d = DeviceIntRec{};
      d->realInputProc = d->processInputProc = Record;
      d->enqueueInputProc = EnqueueEvent;
      d->grabTime = currentTime;
    }
    pointer.next = &keyboard;
    inputInfo.devices = &pointer;
    played.clear();
  }

  void TearDown() override {
    FreeQueuedEvents();
    for (DeviceIntRec* d : {&pointer, &keyboard}) Xfree(d->sync.event);
    inputInfo = saved_;
    CloseDownEvents();
    FakeClients::TearDown();
  }

  // An active grab of the client installed as a grab activation would.
  void Grab(DeviceIntRec* device, ClientPtr client, int thisMode, int otherMode) {
    device->activeGrab = GrabRec{};
    device->activeGrab.resource = client->resourceBase;
    device->activeGrab.device = device;
    device->grab = &device->activeGrab;
    CheckGrabForSyncs(device, thisMode, otherMode);
  }

  static xEvent DeviceEvent(uint8_t type, uint8_t detail, int16_t x = 0) {
    xEvent e{};
    e.u.u.type = type;
    e.u.u.detail = detail;
    e.u.keyButtonPointer.rootX = x;
    e.u.keyButtonPointer.time = currentTime.milliseconds;
    return e;
  }

  DeviceIntRec pointer{}, keyboard{};
  ClientPtr c1 = nullptr, c2 = nullptr;
  InputInfo saved_{};
};

constexpr int S = GrabModeSync, A = GrabModeAsync;

struct DeviceState {
  int state;
  bool frozen;
  bool operator==(const DeviceState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DeviceState& s) {
  return os << "{state " << s.state << (s.frozen ? ", frozen}" : ", thawed}");
}

TEST_F(GrabFixture, FreezeStatesFollowGrabModesAndAllowEvents) {
  enum Who { Pointer, Keyboard };
  struct Allow {
    Who device;
    int newState;
    int client;          // 1 holds the grabs, 2 does not
    int64_t timeOffset;  // from the server time
  };
  struct Case {
    const char* name;
    int ptrMode, kbdModeOfPtrGrab;  // the pointer grab (by client 1)
    bool keyboardGrab;              // client 1 also grabs the keyboard (sync, sync)
    std::vector<Allow> allows;
    DeviceState wantPointer, wantKeyboard;
  };
  const Case cases[] = {
      {"sync pointer grab freezes the pointer at once", S, A, false, {}, {FrozenNoEvent, true}, {NotGrabbed, false}},
      {"async pointer grab", A, A, false, {}, {Thawed, false}, {NotGrabbed, false}},
      {"keyboard mode sync freezes the keyboard through the pointer's grab", A, S, false, {},
       {Thawed, false}, {NotGrabbed, true}},
      {"AsyncPointer thaws", S, A, false, {{Pointer, Thawed, 1, 0}}, {Thawed, false}, {NotGrabbed, false}},
      {"SyncPointer thaws until the next event", S, A, false, {{Pointer, FreezeNextEvent, 1, 0}},
       {FreezeNextEvent, false}, {NotGrabbed, false}},
      {"another client's AllowEvents does nothing", S, A, false, {{Pointer, Thawed, 2, 0}},
       {FrozenNoEvent, true}, {NotGrabbed, false}},
      {"a time later than the server's does nothing", S, A, false, {{Pointer, Thawed, 1, 5000}},
       {FrozenNoEvent, true}, {NotGrabbed, false}},
      {"replay without a held event does nothing", S, A, false, {{Pointer, NotGrabbed, 1, 0}},
       {FrozenNoEvent, true}, {NotGrabbed, false}},
      {"AsyncKeyboard releases the keyboard held by the pointer's grab", A, S, false,
       {{Keyboard, Thawed, 1, 0}}, {Thawed, false}, {NotGrabbed, false}},
      {"both grabbed: AsyncPointer thaws the pointer only", S, S, true, {{Pointer, Thawed, 1, 0}},
       {Thawed, false}, {FrozenNoEvent, true}},
      {"both grabbed: AsyncBoth thaws both", S, S, true, {{Keyboard, ThawedBoth, 1, 0}},
       {Thawed, false}, {Thawed, false}},
      {"both grabbed: SyncBoth thaws both until the next event", S, S, true,
       {{Keyboard, FreezeBothNextEvent, 1, 0}}, {FreezeBothNextEvent, false}, {FreezeBothNextEvent, false}},
      {"both grabbed: AsyncBoth by another client does nothing", S, S, true, {{Keyboard, ThawedBoth, 2, 0}},
       {FrozenNoEvent, true}, {FrozenNoEvent, true}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    for (DeviceIntRec* d : {&pointer, &keyboard}) {
      d->grab = nullptr;
      d->sync = DeviceSyncRec{};
    }
    Grab(&pointer, c1, tc.ptrMode, tc.kbdModeOfPtrGrab);
    if (tc.keyboardGrab) Grab(&keyboard, c1, S, S);
    for (const Allow& allow : tc.allows) {
      TimeStamp time = currentTime;
      time.milliseconds += static_cast<uint32_t>(allow.timeOffset);
      AllowSome(allow.client == 1 ? c1 : c2, time, allow.device == Pointer ? &pointer : &keyboard, allow.newState);
    }
    EXPECT_EQ((DeviceState{pointer.sync.state, pointer.sync.frozen}), tc.wantPointer);
    EXPECT_EQ((DeviceState{keyboard.sync.state, keyboard.sync.frozen}), tc.wantKeyboard);
    EXPECT_EQ(pointer.processInputProc, pointer.sync.frozen ? EnqueueEvent : Record);
  }
}

// While frozen, motion collapses into the last queued motion; the queue
// holds at most MaxQueuedEvents and drops its oldest key or button event
// to take a new one; thawing plays what is left in order.
TEST_F(GrabFixture, FrozenQueueCompressesMotionAndStaysBounded) {
  Grab(&keyboard, c1, S, A);
  ASSERT_TRUE(keyboard.sync.frozen);
  for (int16_t x : {1, 2, 3}) {
    xEvent motion = DeviceEvent(MotionNotify, 0, x);
    keyboard.processInputProc(&motion, &keyboard, 1);
  }
  EXPECT_EQ(QueuedEventCount(), 1);
  const int keys = MaxQueuedEvents + 50;
  for (int i = 0; i < keys; i++) {
    xEvent press = DeviceEvent(i % 2 ? KeyRelease : KeyPress, static_cast<uint8_t>(8 + i % 200));
    keyboard.processInputProc(&press, &keyboard, 1);
  }
  EXPECT_EQ(QueuedEventCount(), MaxQueuedEvents);

  AllowSome(c1, currentTime, &keyboard, Thawed);
  EXPECT_EQ(QueuedEventCount(), 0);
  ASSERT_EQ(played.size(), static_cast<size_t>(MaxQueuedEvents));
  // The motion (never a victim while key events remain) comes first, at
  // its last position; then the newest key events, in order.
  EXPECT_EQ(played[0].u.u.type, MotionNotify);
  EXPECT_EQ(played[0].u.keyButtonPointer.rootX, 3);
  for (size_t i = 1; i < played.size(); i++) {
    const int n = keys - (MaxQueuedEvents - 1) + static_cast<int>(i) - 1;
    ASSERT_EQ(played[i].u.u.detail, 8 + n % 200) << "event " << i;
  }
}

// ---- Passive grabs ----------------------------------------------------------------------

class PassiveGrabs : public GrabFixture {
 protected:
  void SetUp() override {
    GrabFixture::SetUp();
    root = static_cast<WindowPtr>(Xcalloc(sizeof(WindowRecord)));
    root->drawable.id = 0x100;
    root->drawable.type = DRAWABLE_WINDOW;
    root->realized = 1;
    root->optional = static_cast<WindowOptPtr>(Xcalloc(sizeof(WindowOptRec)));
    root->optional->backingBitPlanes = ~0u;
  }
  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
    DeletePassiveGrabsOnWindow(root);
    Xfree(root->optional);
    Xfree(root);
    GrabFixture::TearDown();
  }

  // A key grab (of the keyboard) or a button grab (of the pointer).
  int AddGrab(ClientPtr client, int type, uint16_t detail, uint16_t mods, WindowPtr confineTo = nullptr) {
    GrabPtr grab = CreateGrab(client->index, type == KeyPress ? &keyboard : &pointer, root, KeyPressMask, false,
                              true, true, &keyboard, mods, type, static_cast<uint8_t>(detail), confineTo, nullptr);
    return grab ? AddPassiveGrabToList(grab) : BadAlloc;
  }
  int AddKeyGrab(ClientPtr client, uint16_t key, uint16_t mods) { return AddGrab(client, KeyPress, key, mods); }
  GrabRec Template(ClientPtr client, uint16_t key, uint16_t mods, int type = KeyPress) {
    GrabRec t{};
    t.resource = client->resourceBase;
    t.device = type == KeyPress ? &keyboard : &pointer;
    t.modifierDevice = &keyboard;
    t.window = root;
    t.type = static_cast<uint8_t>(type);
    t.detail.exact = key;
    t.modifiersDetail.exact = mods;
    return t;
  }
  // Which of the probe presses some grab on the root takes.
  std::vector<bool> Coverage() {
    std::vector<bool> out;
    for (uint16_t key : kKeys)
      for (uint16_t mods : kMods) {
        GrabRec press = Template(c1, key, mods);
        bool taken = false;
        for (PassiveGrabCandidates candidates(root, KeyPress, key); GrabPtr g = candidates.Next();)
          taken |= GrabMatchesSecond(&press, g);
        out.push_back(taken);
      }
    return out;
  }
  int GrabCount() { return PassiveGrabCount(root); }

  static constexpr uint16_t kKeys[] = {38, 39, 200};
  static constexpr uint16_t kMods[] = {0, ShiftMask, ControlMask, ShiftMask | ControlMask};
  WindowPtr root = nullptr;
};

int failAfter = -1;
bool FailCounted(long) { return failAfter >= 0 && failAfter-- == 0; }

TEST_F(PassiveGrabs, UngrabCutsValuesOutOfWildcardsAllOrNothing) {
  constexpr uint16_t AnyK = AnyDetail, AnyM = AnyModifierDetail;
  struct Case {
    uint16_t grabKey, grabMods, ungrabKey, ungrabMods;
  };
  const Case cases[] = {
      {AnyK, ShiftMask, 38, ShiftMask},  // the key leaves the wildcard's mask
      {AnyK, AnyM, 38, ControlMask},     // split: 38 keeps every other modifier set
      {AnyK, AnyM, AnyK, ShiftMask},     // Shift leaves every key
      {AnyK, AnyM, 38, AnyM},            // 38 leaves with any modifiers
      {38, AnyM, AnyK, ShiftMask},       // Shift leaves the key's modifier wildcard
      {AnyK, ShiftMask, 38, AnyM},
      {38, ShiftMask, AnyK, AnyM},       // an ungrab that covers the grab deletes it
      {38, ShiftMask, 38, ShiftMask},
      {38, ShiftMask, 39, ShiftMask},    // no match: nothing changes
      {AnyK, AnyM, AnyK, AnyM},
  };
  auto covers = [](uint16_t key, uint16_t mods, uint16_t k, uint16_t m) {
    return (key == AnyDetail || key == k) && (mods == AnyModifierDetail || mods == m);
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << "grab " << tc.grabKey << "/0x" << std::hex << tc.grabMods << ", ungrab "
                                    << std::dec << tc.ungrabKey << "/0x" << std::hex << tc.ungrabMods);
    std::vector<bool> want;
    for (uint16_t k : kKeys)
      for (uint16_t m : kMods)
        want.push_back(covers(tc.grabKey, tc.grabMods, k, m) && !covers(tc.ungrabKey, tc.ungrabMods, k, m));
    // Fail the first allocation, then the second, ... until the ungrab
    // succeeds: every failure leaves the grabs exactly as they were.
    for (int fail = 0;; fail++) {
      ASSERT_LT(fail, 50);
      DeletePassiveGrabsOnWindow(root);
      ASSERT_EQ(AddKeyGrab(c1, tc.grabKey, tc.grabMods), Success);
      const std::vector<bool> before = Coverage();
      const int countBefore = GrabCount();
      GrabRec t = Template(c1, tc.ungrabKey, tc.ungrabMods);
      failAfter = fail;
      SetAllocFailHookForTesting(FailCounted);
      const bool ok = DeletePassiveGrabFromList(&t);
      SetAllocFailHookForTesting(nullptr);
      failAfter = -1;
      if (!ok) {
        EXPECT_EQ(Coverage(), before) << "failing allocation " << fail;
        EXPECT_EQ(GrabCount(), countBefore) << "failing allocation " << fail;
        continue;
      }
      EXPECT_EQ(Coverage(), want);
      break;
    }
  }
}

TEST_F(PassiveGrabs, ConflictsBetweenClientsAreRefusedAndOwnRepeatsKept) {
  ASSERT_EQ(AddKeyGrab(c1, 38, ShiftMask), Success);
  EXPECT_EQ(AddKeyGrab(c2, 38, AnyModifierDetail), BadAccess);
  EXPECT_EQ(AddKeyGrab(c2, AnyDetail, ShiftMask), BadAccess);
  EXPECT_EQ(AddKeyGrab(c2, 38, ControlMask), Success);
  EXPECT_EQ(AddKeyGrab(c1, 38, ShiftMask), Success);
  EXPECT_EQ(GrabCount(), 3);
  // A grab cut out of a wildcard no longer conflicts.
  ASSERT_EQ(AddKeyGrab(c1, AnyDetail, ShiftMask | ControlMask), Success);
  EXPECT_EQ(AddKeyGrab(c2, 39, ShiftMask | ControlMask), BadAccess);
  GrabRec t = Template(c1, 39, ShiftMask | ControlMask);
  ASSERT_TRUE(DeletePassiveGrabFromList(&t));
  EXPECT_EQ(AddKeyGrab(c2, 39, ShiftMask | ControlMask), Success);
}

// Many grabs on one window, keys and buttons of every detail and several
// modifier sets, and wildcards of both: every probe finds, among the grabs
// the window offers for its type and detail, exactly the coverage a model
// of the grabs and ungrabs gives; each walk sees only grabs of its type and
// of its detail or the wildcard; the last ungrab gives the index up.
TEST_F(PassiveGrabs, IndexFindsWhatEveryGrabCoversThroughGrabsAndUngrabs) {
  constexpr uint16_t AnyK = AnyDetail, AnyM = AnyModifierDetail;
  struct Spec {
    int type;
    uint16_t detail, mods;
  };
  const uint16_t probeMods[] = {0, ShiftMask, ControlMask, ShiftMask | ControlMask, Mod4Mask, 0xff};
  std::vector<Spec> probes;
  for (int type : {KeyPress, ButtonPress})
    for (uint16_t detail : {1, 5, 8, 9, 38, 100, 255})
      for (uint16_t mods : probeMods) probes.push_back({type, detail, mods});
  auto covers = [](const Spec& grab, const Spec& p) {
    return grab.type == p.type && (grab.detail == AnyDetail || grab.detail == p.detail) &&
           (grab.mods == AnyModifierDetail || grab.mods == p.mods);
  };
  std::vector<bool> model(probes.size(), false);
  auto apply = [&](const Spec& spec, bool grab) {
    for (size_t i = 0; i < probes.size(); i++)
      if (covers(spec, probes[i])) model[i] = grab;
  };
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    for (size_t i = 0; i < probes.size(); i++) {
      const Spec& p = probes[i];
      GrabRec press = Template(c1, p.detail, p.mods, p.type);
      // Walked with the modifiers unknown (as an event is) and known (as a
      // new grab or an ungrab is).
      for (uint16_t walkMods : {AnyM, p.mods}) {
        bool taken = false;
        for (PassiveGrabCandidates candidates(root, p.type, p.detail, walkMods); GrabPtr g = candidates.Next();) {
          EXPECT_EQ(g->type, p.type);
          EXPECT_TRUE(g->detail.exact == p.detail || g->detail.exact == AnyDetail) << g->detail.exact;
          if (walkMods != AnyM) {
            EXPECT_TRUE(g->modifiersDetail.exact == walkMods || g->modifiersDetail.exact == AnyM);
          }
          taken |= GrabMatchesSecond(&press, g);
        }
        EXPECT_EQ(taken, model[i]) << "type " << p.type << " detail " << p.detail << " mods 0x" << std::hex
                                   << p.mods << " walked with 0x" << walkMods;
      }
    }
    int all = 0;
    for (int type : {KeyPress, ButtonPress})
      for (PassiveGrabCandidates candidates(root, type, AnyDetail); candidates.Next();) all++;
    EXPECT_EQ(all, PassiveGrabCount(root));
  };

  for (int key = 8; key <= 255; key++)
    for (uint16_t mods : {uint16_t{ShiftMask}, uint16_t{ControlMask}, uint16_t{ShiftMask | ControlMask}}) {
      ASSERT_EQ(AddKeyGrab(c1, static_cast<uint16_t>(key), mods), Success);
      apply({KeyPress, static_cast<uint16_t>(key), mods}, true);
    }
  const Spec grabs[] = {{KeyPress, AnyK, Mod4Mask}, {KeyPress, 100, AnyM}, {ButtonPress, 1, 0},
                        {ButtonPress, 5, ShiftMask}, {ButtonPress, AnyK, 0xff}, {ButtonPress, 255, AnyM}};
  for (const Spec& g : grabs) {
    ASSERT_EQ(AddGrab(c1, g.type, g.detail, g.mods), Success);
    apply(g, true);
  }
  EXPECT_EQ(PassiveGrabCount(root), 248 * 3 + 6);
  check("grabbed");

  const Spec ungrabs[] = {
      {KeyPress, 38, ShiftMask},      {KeyPress, AnyK, ControlMask}, {KeyPress, 100, AnyM},
      {KeyPress, 9, Mod4Mask},        {ButtonPress, 5, 0xff},        {ButtonPress, AnyK, AnyM},
      {KeyPress, 255, ShiftMask},     {KeyPress, AnyK, AnyM},
  };
  for (const Spec& u : ungrabs) {
    GrabRec t = Template(c1, u.detail, u.mods, u.type);
    ASSERT_TRUE(DeletePassiveGrabFromList(&t));
    apply(u, false);
    check("ungrabbed");
  }
  EXPECT_EQ(PassiveGrabCount(root), 0);
  EXPECT_EQ(root->optional->passiveGrabs, nullptr);
}

// Grabs confined to two windows, some ungrabbed in between: destroying one
// confine-to window takes exactly the grabs confined to it.
TEST_F(PassiveGrabs, DestroyedConfineWindowTakesItsGrabsOnly) {
  WindowRecord first{}, second{};
  for (int button = 1; button <= 40; button++)
    ASSERT_EQ(AddGrab(c1, ButtonPress, static_cast<uint16_t>(button), 0, button % 2 ? &first : &second), Success);
  for (int button = 1; button <= 40; button += 3) {
    GrabRec t = Template(c1, static_cast<uint16_t>(button), 0, ButtonPress);
    ASSERT_TRUE(DeletePassiveGrabFromList(&t));
  }
  const int left = PassiveGrabCount(root);
  int onFirst = 0;
  for (PassiveGrabCandidates candidates(root, ButtonPress, AnyDetail); GrabPtr g = candidates.Next();)
    onFirst += g->confineTo == &first;
  DeletePassiveGrabsOnWindow(&first);
  EXPECT_EQ(PassiveGrabCount(root), left - onFirst);
  for (PassiveGrabCandidates candidates(root, ButtonPress, AnyDetail); GrabPtr g = candidates.Next();)
    EXPECT_EQ(g->confineTo, &second) << "button " << g->detail.exact;
  DeletePassiveGrabsOnWindow(&second);
  EXPECT_EQ(PassiveGrabCount(root), 0);
}

}  // namespace
