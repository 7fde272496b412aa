// LBX's tag store in process: tags made with their size checked, proxies
// marked and cleared, deletion telling exactly the holding proxies, clients
// waiting on data a proxy owes (one request to the proxy however many wait,
// gone clients dropped in order), a proxy's shutdown, and the keyboard and
// modifier map tags with the core's mapping changes deleting them.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "dix/dispatch.h"
#include "lbx/tags_events.h"
#include "lbx/tags_fixture.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/properties/property.h"

namespace hwtest {
namespace {

class LbxTagStore : public LbxTagsFixture {};

struct EventSeen {
  int pid;
  uint8_t subtype;
  uint16_t sequence;
  uint32_t tag, type;
  bool operator==(const EventSeen&) const = default;
};

std::vector<EventSeen> Decode(const std::vector<ProxyEvent>& events) {
  std::vector<EventSeen> out;
  for (const ProxyEvent& e : events) {
    const bool big = LbxProxyClient(e.proxy)->swapped != (std::endian::native == std::endian::big);
    EXPECT_EQ(e.bytes.size(), 32u);
    EXPECT_EQ(e.bytes[0], 90);
    for (size_t i = 12; i < e.bytes.size(); i++) EXPECT_EQ(e.bytes[i], 0) << i;
    out.push_back({e.proxy->pid, e.bytes[1], Get16(e.bytes, 2, big), Get32(e.bytes, 4, big), Get32(e.bytes, 8, big)});
  }
  return out;
}

TEST_F(LbxTagStore, TagsRecordTheirDataAndTheProxiesHoldingThem) {
  uint32_t owner = 0;
  int data = 0;
  const XID tag = TagSaveTag(LbxTagTypeModmap, 16, &data, &owner);
  ASSERT_NE(tag, 0u);
  EXPECT_EQ(owner, tag);
  EXPECT_EQ(CLIENT_ID(tag), 0) << "a server-owned id";
  LbxTagPtr record = TagGetTag(tag);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->dataType, LbxTagTypeModmap);
  EXPECT_EQ(record->size, 16);
  EXPECT_EQ(record->tdata, &data);

  for (int pid : {1, 8, 127}) TagMarkProxy(tag, pid);
  for (int pid : {0, 128, -1}) TagMarkProxy(tag, pid);  // no such proxy ids
  for (int pid = 0; pid <= 128; pid++) EXPECT_EQ(TagProxyMarked(tag, pid), pid == 1 || pid == 8 || pid == 127) << pid;
  TagClearProxy(tag, 8);
  EXPECT_FALSE(TagProxyMarked(tag, 8));
  EXPECT_TRUE(TagProxyMarked(tag, 1));
  TagClearProxy(tag + 1, 1);  // no such tag: nothing
  EXPECT_FALSE(TagProxyMarked(tag + 1, 1));

  FreeResource(tag, RT_NONE);
  EXPECT_EQ(owner, 0u) << "the owner's field is cleared when the tag goes";
  EXPECT_EQ(TagGetTag(tag), nullptr);
}

TEST_F(LbxTagStore, SizesAreCheckedBeforeATagIsMade) {
  struct Case {
    int type, size;
    bool made;
  } cases[] = {
      {LbxTagTypeModmap, 0, true},
      {LbxTagTypeModmap, -1, false},
      {LbxTagTypeProperty, INT_MIN, false},
      {LbxTagTypeProperty, INT_MAX, true},
      {LbxTagTypeKeymap, INT_MAX >> 2, true},
      {LbxTagTypeKeymap, (INT_MAX >> 2) + 1, false},  // its reply length in words would overflow
  };
  for (const Case& c : cases) {
    uint32_t owner = 77;
    const XID tag = TagSaveTag(c.type, c.size, nullptr, &owner);
    EXPECT_EQ(tag != 0, c.made) << c.type << " " << c.size;
    EXPECT_EQ(owner, tag) << "the owner's field holds the tag or 0";
    if (tag) FreeResource(tag, RT_NONE);
  }
  // Without memory for the record: no tag, the owner's field cleared.
  SetAllocFailHookForTesting([](long) { return true; });
  uint32_t owner = 77;
  EXPECT_EQ(TagSaveTag(LbxTagTypeModmap, 4, nullptr, &owner), 0u);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(owner, 0u);
}

TEST_F(LbxTagStore, DeletingATagTellsExactlyTheProxiesHoldingIt) {
  LbxProxyPtr p1 = NewProxy(1);
  LbxProxyPtr p2 = NewProxy(2);
  LbxProxyPtr p3 = NewProxy(3, 'B');
  Own(p1)->sequence = 0x0102;
  Own(p3)->sequence = 0x1234;
  uint32_t owner = 0;
  const XID tag = TagSaveTag(LbxTagTypeKeymap, 4, nullptr, &owner);
  ASSERT_NE(tag, 0u);
  for (int pid : {1, 3, 9}) TagMarkProxy(tag, pid);  // 9: a proxy that went away
  TagDeleteTag(tag);
  EXPECT_EQ(Decode(TakeEvents()), (std::vector<EventSeen>{{1, LbxInvalidateTagEvent, 0x0102, tag, LbxTagTypeKeymap},
                                                          {3, LbxInvalidateTagEvent, 0x1234, tag, LbxTagTypeKeymap}}));
  EXPECT_EQ(TagGetTag(tag), nullptr);
  EXPECT_EQ(owner, 0u);
  (void)p2;
  TagDeleteTag(tag);  // gone already: nothing
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(LbxTagStore, WaitersShareOneRequestToTheOwningProxyAndGoneOnesAreDropped) {
  LbxProxyPtr owner = NewProxy(4);
  Own(owner)->sequence = 9;
  ClientPtr a = NewClient(), b = NewClient(), c = NewClient(), d = NewClient();
  const XID tag = 0x123;
  for (ClientPtr waiter : {a, b, c, d}) LbxQueryTagData(waiter, 4, tag, 31);
  EXPECT_EQ(Decode(TakeEvents()), (std::vector<EventSeen>{{4, LbxSendTagDataEvent, 9, tag, 31}}));
  ASSERT_NE(queried_tags, nullptr);
  ASSERT_EQ(queried_tags->numClients, 4);

  // A waiter that goes is forgotten; the others keep their order.
  CloseDownClient(b);
  CloseDownClient(d);
  ASSERT_EQ(queried_tags->numClients, 2);
  EXPECT_EQ(queried_tags->clients[0], a);
  EXPECT_EQ(queried_tags->clients[1], c);

  // A second tag queues behind the first.
  LbxQueryTagData(a, 4, tag + 1, 32);
  ASSERT_NE(queried_tags->next, nullptr);
  EXPECT_EQ(queried_tags->next->tag, tag + 1);

  EXPECT_TRUE(LbxFlushQTag(tag));
  EXPECT_FALSE(LbxFlushQTag(tag));
  EXPECT_EQ(queried_tags->tag, tag + 1);
  LbxResetTags();
  EXPECT_EQ(queried_tags, nullptr);
}

TEST_F(LbxTagStore, AProxyGoingAwayDropsItsTagsAndTheDataItOwed) {
  LbxProxyPtr p1 = NewProxy(1);
  LbxProxyPtr p2 = NewProxy(2);

  // Held by both: p1's shutdown leaves it to p2, whose shutdown frees it.
  uint32_t shared = 0;
  ASSERT_NE(TagSaveTag(LbxTagTypeModmap, 8, nullptr, &shared), 0u);
  const XID sharedTag = shared;
  TagMarkProxy(sharedTag, 1);
  TagMarkProxy(sharedTag, 2);

  // A property whose data p1 still owes, with a client waiting for them.
  auto* prop = static_cast<PropertyPtr>(Xcalloc(sizeof(PropertyRecord)));
  ASSERT_NE(prop, nullptr);
  prop->format = 8;
  prop->size = 5;
  prop->owner_pid = 1;
  ASSERT_NE(TagSaveTag(LbxTagTypeProperty, 5, prop, &prop->tag_id), 0u);
  const XID propTag = prop->tag_id;
  TagMarkProxy(propTag, 1);
  LbxQueryTagData(NewClient(), 1, propTag, XA_STRING);
  TakeEvents();

  LbxFlushTags(p1);
  EXPECT_TRUE(TagProxyMarked(sharedTag, 2));
  EXPECT_FALSE(TagProxyMarked(sharedTag, 1));
  EXPECT_EQ(TagGetTag(propTag), nullptr);
  EXPECT_EQ(prop->tag_id, 0u);
  EXPECT_EQ(prop->size, 0u) << "the data the proxy owed are lost";
  EXPECT_EQ(prop->owner_pid, 0);
  EXPECT_EQ(queried_tags, nullptr) << "its waiters are woken";

  LbxFlushTags(p2);
  EXPECT_EQ(TagGetTag(sharedTag), nullptr);
  EXPECT_EQ(shared, 0u);
  EXPECT_TRUE(TakeEvents().empty()) << "a proxy going away is told nothing";
  Xfree(prop->data);
  Xfree(prop);
}

// ---- Keyboard and modifier maps ----------------------------------------------------

class LbxKeyboardTags : public LbxTagsFixture {
 protected:
  void SetUp() override {
    LbxTagsFixture::SetUp();
    saved_ = inputInfo;
    for (int i = 0; i < 16; i++) map_[i] = 0x100 + static_cast<KeySym>(i);
    keys_.curKeySyms = {map_, 8, 15, 2};
    modmap_ = static_cast<KeyCode*>(Xalloc(16));
    for (int i = 0; i < 16; i++) modmap_[i] = i % 3 ? 0 : static_cast<KeyCode>(8 + i / 2);
    keys_.modifierKeyMap = modmap_;
    keys_.maxKeysPerModifier = 2;
    keyboard_.key = &keys_;
    inputInfo.keyboard = &keyboard_;
  }
  void TearDown() override {
    LbxTagsFixture::TearDown();
    Xfree(keys_.modifierKeyMap);
    if (keys_.curKeySyms.map != map_) Xfree(keys_.curKeySyms.map);
    inputInfo = saved_;
  }

  static std::vector<uint8_t> GetKeyboardMapping(unsigned first, unsigned count, bool big = false) {
    return Req(kReqCode, X_LbxGetKeyboardMapping, big).put8(first).put8(count).put16(0).encode();
  }
  static std::vector<uint8_t> GetModifierMapping(bool big = false) {
    return Req(kReqCode, X_LbxGetModifierMapping, big).encode();
  }

  KeySym map_[16];
  KeyCode* modmap_;
  KeyClassRec keys_{};
  DeviceIntRec keyboard_{};
  InputInfo saved_;
};

TEST_F(LbxKeyboardTags, KeycodesOutsideTheKeyboardAreRefused) {
  ClientPtr c = Behind(NewProxy(1), 1);
  struct Case {
    unsigned first, count;
    uint32_t errorValue;
  } cases[] = {{7, 1, 7}, {16, 1, 16}, {8, 9, 9}, {15, 2, 2}};
  for (const Case& k : cases) {
    EXPECT_EQ(Run(c, ProcLbxGetKeyboardMapping, GetKeyboardMapping(k.first, k.count)), BadValue) << k.first;
    const std::vector<uint8_t> out = Output(c);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], BadValue);
    EXPECT_EQ(Get32(out, 4), k.errorValue);
  }
  EXPECT_EQ(Run(c, ProcLbxGetKeyboardMapping, Req(kReqCode, 21).encode()), BadLength);
  EXPECT_EQ(keyboard_map_tag, 0u) << "no tag for a refused request";
}

TEST_F(LbxKeyboardTags, OneTagStandsForTheWholeMapUntilItChanges) {
  ClientPtr c1 = Behind(NewProxy(1), 1);
  ClientPtr c2 = Behind(NewProxy(2), 1);
  ClientPtr c3 = Behind(NewProxy(3), 1, 'B');

  ASSERT_EQ(Run(c1, ProcLbxGetKeyboardMapping, GetKeyboardMapping(9, 2)), Success);
  std::vector<uint8_t> out = Output(c1);
  ASSERT_EQ(out.size(), 32u + 16u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2) << "keysyms per keycode";
  EXPECT_EQ(Get16(out, 2), c1->sequence);
  EXPECT_EQ(Get32(out, 4), 4u);
  const uint32_t tag = Get32(out, 8);
  EXPECT_NE(tag, 0u);
  EXPECT_EQ(tag, keyboard_map_tag);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Get32(out, 32 + 4 * i), 0x102u + i);

  // The proxy holds the tag: any other range is the tag alone.
  ASSERT_EQ(Run(c1, ProcLbxGetKeyboardMapping, GetKeyboardMapping(12, 3)), Success);
  out = Output(c1);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(Get32(out, 4), 0u);
  EXPECT_EQ(Get32(out, 8), tag);

  // Another proxy gets the data, in its client's byte order.
  ASSERT_EQ(Run(c2, ProcLbxGetKeyboardMapping, GetKeyboardMapping(12, 3)), Success);
  out = Output(c2);
  ASSERT_EQ(out.size(), 32u + 24u);
  EXPECT_EQ(Get32(out, 8), tag);
  EXPECT_EQ(Get32(out, 32), 0x108u);
  ASSERT_EQ(Run(c3, ProcLbxGetKeyboardMapping, GetKeyboardMapping(8, 1, true)), Success);
  out = Output(c3);
  ASSERT_EQ(out.size(), 32u + 8u);
  EXPECT_EQ(Get16(out, 2, true), c3->sequence);
  EXPECT_EQ(Get32(out, 4, true), 2u);
  EXPECT_EQ(Get32(out, 8, true), tag);
  EXPECT_EQ(Get32(out, 32, true), 0x100u);
  EXPECT_EQ(Get32(out, 36, true), 0x101u);
  TakeEvents();

  // A core change deletes the tag: every holder hears of it.
  ClientPtr other = NewClient();
  std::vector<uint8_t> change =
      Req(X_ChangeKeyboardMapping, 1).put8(10).put8(2).put16(0).put32(0x61).put32(0x41).encode();
  ASSERT_EQ(Call(other, change), Success);
  const std::vector<EventSeen> seen = Decode(TakeEvents());
  ASSERT_EQ(seen.size(), 3u);
  for (const EventSeen& e : seen) {
    EXPECT_EQ(e.subtype, LbxInvalidateTagEvent);
    EXPECT_EQ(e.tag, tag);
    EXPECT_EQ(e.type, static_cast<uint32_t>(LbxTagTypeKeymap));
  }
  EXPECT_EQ(keyboard_map_tag, 0u);

  // The next request makes a new tag and sends the new map.
  ASSERT_EQ(Run(c1, ProcLbxGetKeyboardMapping, GetKeyboardMapping(10, 1)), Success);
  out = Output(c1);
  ASSERT_EQ(out.size(), 32u + 32u + 8u);
  EXPECT_EQ(out[0], MappingNotify);
  EXPECT_NE(Get32(out, 32 + 8), tag);
  EXPECT_EQ(Get32(out, 32 + 32), 0x61u);
}

TEST_F(LbxKeyboardTags, ModifierMapIsSentOnceAndItsTagGoesWithAChange) {
  ClientPtr c1 = Behind(NewProxy(1), 1);
  ClientPtr c2 = Behind(NewProxy(2), 1, 'B');
  ASSERT_EQ(Run(c1, ProcLbxGetModifierMapping, GetModifierMapping()), Success);
  std::vector<uint8_t> out = Output(c1);
  ASSERT_EQ(out.size(), 32u + 16u);
  EXPECT_EQ(out[1], 2) << "keys per modifier";
  EXPECT_EQ(Get32(out, 4), 4u);
  const uint32_t tag = Get32(out, 8);
  EXPECT_EQ(tag, modifier_map_tag);
  EXPECT_TRUE(std::equal(out.begin() + 32, out.end(), modmap_));

  ASSERT_EQ(Run(c1, ProcLbxGetModifierMapping, GetModifierMapping()), Success);
  out = Output(c1);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(Get32(out, 4), 0u);
  EXPECT_EQ(Get32(out, 8), tag);

  ASSERT_EQ(Run(c2, ProcLbxGetModifierMapping, GetModifierMapping(true)), Success);
  out = Output(c2);
  ASSERT_EQ(out.size(), 32u + 16u);
  EXPECT_EQ(Get32(out, 4, true), 4u);
  EXPECT_EQ(Get32(out, 8, true), tag);
  EXPECT_EQ(Run(c2, ProcLbxGetModifierMapping, Req(kReqCode, 10).put32(0).encode()), BadLength);
  Output(c2);

  ClientPtr other = NewClient();
  Request set = Req(X_SetModifierMapping, 1);
  for (int i = 0; i < 8; i++) set.put8(i == 0 ? 9 : 0);
  ASSERT_EQ(Call(other, set.encode()), Success);
  const std::vector<EventSeen> seen = Decode(TakeEvents());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, static_cast<uint32_t>(LbxTagTypeModmap));
  EXPECT_EQ(seen[0].tag, tag);
  EXPECT_EQ(modifier_map_tag, 0u);
  modmap_ = keys_.modifierKeyMap;
}

}  // namespace
}  // namespace hwtest
