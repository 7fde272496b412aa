// The extension's property requests in process, with proxies made by hand:
// a value changed through a proxy stays with it under a tag, clients that
// read it (ordinary or behind another proxy) wait while the proxy is asked
// once, and get it when the proxy's TagData arrives; GetProperty answers a
// proxy with a tag, the whole value the first time and nothing after; a
// deleting read removes the property after its PropertyNotify; a tag
// deleted while clients wait lives until the proxy answers; stalled
// requests of swapped clients are put back in their own byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "windows/events/events.h"
#include "lbx/tags_events.h"
#include "lbx/tags_fixture.h"
#include "proto/xproto.h"
#include "windows/properties/property.h"

namespace hwtest {
namespace {

class LbxPropertyTags : public LbxTagsFixture {
 protected:
  void SetUp() override {
    LbxTagsFixture::SetUp();
    InitEvents();  // the event filters, for PropertyNotify
    foo_ = MakeAtom("FOO", 3, true);
    ASSERT_NE(foo_, None);
  }
  void TearDown() override {
    LbxTagsFixture::TearDown();
    CloseDownEvents();
  }

  XID Root() { return root()->drawable.id; }

  static std::vector<uint8_t> LbxChange(XID window, Atom prop, Atom type, unsigned format, unsigned mode,
                                        uint32_t units, bool big = false) {
    return Req(kReqCode, X_LbxChangeProperty, big).put32(window).put32(prop).put32(type).put8(format).put8(mode)
        .put16(0).put32(units).encode();
  }
  static std::vector<uint8_t> LbxGet(XID window, Atom prop, Atom type, bool remove, uint32_t offset, uint32_t length,
                                     bool big = false) {
    return Req(kReqCode, X_LbxGetProperty, big).put32(window).put32(prop).put32(type).put8(remove).put8(0).put16(0)
        .put32(offset).put32(length).encode();
  }
  static std::vector<uint8_t> CoreGet(XID window, Atom prop, uint32_t offset, uint32_t length, bool big = false) {
    return Req(X_GetProperty, 0, big).put32(window).put32(prop).put32(0).put32(offset).put32(length).encode();
  }
  static std::vector<uint8_t> TagData(XID tag, const std::vector<uint8_t>& data, bool big = false) {
    return Req(kReqCode, X_LbxTagData, big)
        .put32(tag)
        .put32(static_cast<uint32_t>(data.size()))
        .putBytes(data.data(), data.size())
        .encode();
  }

  struct GetReply {
    uint8_t format;
    uint32_t length, type, bytesAfter, items, tag;
    std::vector<uint8_t> data;
  };
  static GetReply ParseGet(const std::vector<uint8_t>& out, bool big = false) {
    EXPECT_GE(out.size(), 32u);
    if (out.size() < 32) return {};
    EXPECT_EQ(out[0], 1);
    GetReply r{out[1], Get32(out, 4, big), Get32(out, 8, big), Get32(out, 12, big), Get32(out, 16, big),
               Get32(out, 20, big), {}};
    r.data.assign(out.begin() + 32, out.end());
    EXPECT_EQ(r.data.size(), 4u * r.length);
    return r;
  }

  // A proxy's client changes the property: the tag it was given.
  uint32_t ProxyChange(ClientPtr client, Atom prop, unsigned format, uint32_t units) {
    EXPECT_EQ(Run(client, ProcLbxChangeProperty, LbxChange(Root(), prop, XA_STRING, format, PropModeReplace, units)),
              Success);
    const std::vector<uint8_t> out = Output(client);
    EXPECT_EQ(out.size(), 32u);
    return out.size() >= 12 ? Get32(out, 8) : 0;
  }

  Atom foo_ = None;
};

TEST_F(LbxPropertyTags, ChangePropertyChecksItsArguments) {
  ClientPtr c = Behind(NewProxy(1), 1);
  struct Case {
    std::vector<uint8_t> request;
    int error;
    uint32_t value;
  } cases[] = {
      {LbxChange(Root(), foo_, XA_STRING, 8, 3, 1), BadValue, 3},
      {LbxChange(Root(), foo_, XA_STRING, 7, PropModeReplace, 1), BadValue, 7},
      {LbxChange(Root(), foo_, XA_STRING, 8, PropModeReplace, 1073741818u), BadLength, 0},
      {LbxChange(0x1234, foo_, XA_STRING, 8, PropModeReplace, 1), BadWindow, 0x1234},
      {LbxChange(Root(), 9999, XA_STRING, 8, PropModeReplace, 1), BadAtom, 9999},
      {LbxChange(Root(), foo_, 9998, 8, PropModeReplace, 1), BadAtom, 9998},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Run(c, ProcLbxChangeProperty, k.request), k.error);
    const std::vector<uint8_t> out = Output(c);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[1], k.error);
    if (k.error != BadLength) {
      EXPECT_EQ(Get32(out, 4), k.value);
    }
  }
  std::vector<uint8_t> longer = LbxChange(Root(), foo_, XA_STRING, 8, PropModeReplace, 1);
  longer.resize(28, 0);
  longer[2] = 7;
  EXPECT_EQ(Run(c, ProcLbxChangeProperty, longer), BadLength);
  Output(c);
  EXPECT_EQ(FindWindowProperty(root(), foo_), nullptr);
}

TEST_F(LbxPropertyTags, ReadersWaitForTheDataAProxyKeptAndTheProxyIsAskedOnce) {
  LbxProxyPtr p1 = NewProxy(1), p2 = NewProxy(2);
  ClientPtr a = Behind(p1, 1), b = Behind(p2, 1);
  ClientPtr plain = NewClient();

  const uint32_t tag = ProxyChange(a, foo_, 8, 5);
  ASSERT_NE(tag, 0u);
  PropertyPtr prop = FindWindowProperty(root(), foo_);
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->size, 5u);
  EXPECT_EQ(prop->owner_pid, 1);
  EXPECT_EQ(prop->tag_id, tag);
  EXPECT_TRUE(TagProxyMarked(tag, 1));
  EXPECT_TRUE(TakeEvents().empty());

  // An ordinary client's core GetProperty waits; the proxy is asked.
  Own(p1)->sequence = 40;
  const uint32_t before = plain->sequence;
  ASSERT_EQ(Call(plain, CoreGet(Root(), foo_, 0, 100)), Success);
  EXPECT_TRUE(Output(plain).empty());
  EXPECT_EQ(plain->sequence, before) << "the request runs again and counts then";
  std::vector<ProxyEvent> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].proxy, p1);
  EXPECT_EQ(events[0].bytes[1], LbxSendTagDataEvent);
  EXPECT_EQ(Get16(events[0].bytes, 2), 40);
  EXPECT_EQ(Get32(events[0].bytes, 4), tag);
  EXPECT_EQ(Get32(events[0].bytes, 8), XA_STRING);

  // A client of another proxy waits too, without asking again.
  ASSERT_EQ(Run(b, ProcLbxGetProperty, LbxGet(Root(), foo_, 0, false, 0, 100)), Success);
  EXPECT_TRUE(Output(b).empty());
  EXPECT_TRUE(TakeEvents().empty());
  ASSERT_NE(queried_tags, nullptr);
  EXPECT_EQ(queried_tags->numClients, 2);

  // The proxy sends the data; both are woken and read them.
  const std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(Run(Own(p1), ProcLbxTagData, TagData(tag, hello)), Success);
  EXPECT_EQ(queried_tags, nullptr);
  EXPECT_EQ(prop->owner_pid, 0);
  ASSERT_EQ(prop->size, 5u);
  EXPECT_EQ(std::memcmp(prop->data, "hello", 5), 0);

  ASSERT_EQ(Call(plain, CoreGet(Root(), foo_, 0, 100)), Success);
  std::vector<uint8_t> out = Output(plain);
  ASSERT_EQ(out.size(), 40u);
  EXPECT_EQ(Get32(out, 16), 5u);
  EXPECT_EQ(std::string(out.begin() + 32, out.begin() + 37), "hello");

  ASSERT_EQ(Run(b, ProcLbxGetProperty, LbxGet(Root(), foo_, 0, false, 1, 1)), Success);
  GetReply r = ParseGet(Output(b));
  EXPECT_EQ(r.tag, tag);
  EXPECT_EQ(r.items, 5u) << "under a tag the whole value";
  EXPECT_EQ(r.bytesAfter, 0u);
  EXPECT_EQ(std::string(r.data.begin(), r.data.begin() + 5), "hello");
  EXPECT_TRUE(TagProxyMarked(tag, 2));

  // Both proxies hold it now: the tag alone, whatever the slice.
  for (ClientPtr holder : {a, b}) {
    ASSERT_EQ(Run(holder, ProcLbxGetProperty, LbxGet(Root(), foo_, XA_STRING, false, 0, 1)), Success);
    r = ParseGet(Output(holder));
    EXPECT_EQ(r.tag, tag);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(r.items, 0u);
    EXPECT_EQ(r.bytesAfter, 1u) << "bytes after still follow the slice asked for";
    EXPECT_EQ(r.format, 8);
    EXPECT_EQ(r.type, XA_STRING);
  }
}

TEST_F(LbxPropertyTags, GetPropertyAnswersOfAServerHeldValue) {
  const uint16_t items[] = {0x0102, 0x0304, 0x0506, 0x0708};
  ASSERT_EQ(ChangeWindowProperty(root(), foo_, XA_INTEGER, 16, PropModeReplace, 4, items, false), Success);
  ClientPtr a = Behind(NewProxy(1), 1);
  ClientPtr s = Behind(NewProxy(2), 1, 'B');

  // Absent, or of another type: no data, no tag.
  ASSERT_EQ(Run(a, ProcLbxGetProperty, LbxGet(Root(), XA_STRING, 0, false, 0, 10)), Success);
  GetReply r = ParseGet(Output(a));
  EXPECT_EQ(r.format, 0);
  EXPECT_EQ(r.type, 0u);
  EXPECT_EQ(r.length + r.bytesAfter + r.items + r.tag, 0u);
  ASSERT_EQ(Run(a, ProcLbxGetProperty, LbxGet(Root(), foo_, XA_STRING, false, 0, 10)), Success);
  r = ParseGet(Output(a));
  EXPECT_EQ(r.format, 16);
  EXPECT_EQ(r.type, XA_INTEGER);
  EXPECT_EQ(r.bytesAfter, 4u) << "the property's size in its own units";
  EXPECT_EQ(r.length + r.items + r.tag, 0u);

  // Errors.
  struct Case {
    std::vector<uint8_t> request;
    int error;
    uint32_t value;
  } cases[] = {
      {LbxGet(Root(), foo_, 0, false, 3, 1), BadValue, 3},
      {LbxGet(Root(), foo_, 0, true + 1, 0, 1), BadValue, 2},
      {LbxGet(0x777, foo_, 0, false, 0, 1), BadWindow, 0x777},
      {LbxGet(Root(), 9999, 0, false, 0, 1), BadAtom, 9999},
      {LbxGet(Root(), foo_, 9998, false, 0, 1), BadAtom, 9998},
  };
  for (Case& k : cases) {
    if (k.error == BadValue && k.value == 2) k.request[16] = 2;
    EXPECT_EQ(Run(a, ProcLbxGetProperty, k.request), k.error);
    const std::vector<uint8_t> out = Output(a);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(Get32(out, 4), k.value);
  }
  EXPECT_EQ(FindWindowProperty(root(), foo_)->tag_id, 0u) << "no tag for a refused request";

  // The first read makes a tag and sends the whole value.
  ASSERT_EQ(Run(a, ProcLbxGetProperty, LbxGet(Root(), foo_, 0, false, 1, 1)), Success);
  r = ParseGet(Output(a));
  EXPECT_NE(r.tag, 0u);
  EXPECT_EQ(r.items, 4u);
  EXPECT_EQ(r.length, 2u);
  EXPECT_EQ(r.bytesAfter, 0u);
  EXPECT_EQ(std::memcmp(r.data.data(), items, 8), 0);
  const uint32_t tag = r.tag;

  // A swapped client of another proxy: the fields and the items swapped.
  ASSERT_EQ(Run(s, ProcLbxGetProperty, LbxGet(Root(), foo_, XA_INTEGER, false, 0, 1, true)), Success);
  r = ParseGet(Output(s), true);
  EXPECT_EQ(r.tag, tag);
  EXPECT_EQ(r.type, XA_INTEGER);
  EXPECT_EQ(r.items, 4u);
  EXPECT_EQ(r.bytesAfter, 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Get16(r.data, 2 * i, true), items[i]);

  // A core change of the value deletes the tag and tells both proxies.
  TakeEvents();
  ASSERT_EQ(ChangeWindowProperty(root(), foo_, XA_INTEGER, 16, PropModeAppend, 1, items, false), Success);
  EXPECT_EQ(TakeEvents().size(), 2u);
  EXPECT_EQ(TagGetTag(tag), nullptr);
  EXPECT_EQ(FindWindowProperty(root(), foo_)->tag_id, 0u);
}

// LBX is open to untrusted clients, so its GetProperty keeps the core's
// access rule: without a policy line for it, a trusted client's property is
// refused to an untrusted one, and nothing is tagged or sent.
TEST_F(LbxPropertyTags, AnUntrustedClientIsRefusedWhatThePolicyDoesNotAllow) {
  const uint8_t value[] = {1, 2, 3, 4};
  ASSERT_EQ(ChangeWindowProperty(root(), foo_, XA_STRING, 8, PropModeReplace, 4, value, false), Success);
  ClientPtr untrusted = Behind(NewProxy(1), 1);
  untrusted->trustLevel = XSecurityClientUntrusted;
  EXPECT_EQ(Run(untrusted, ProcLbxGetProperty, LbxGet(Root(), foo_, 0, false, 0, 1)), BadAtom);
  const std::vector<uint8_t> out = Output(untrusted);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(Get32(out, 4), foo_);
  EXPECT_EQ(FindWindowProperty(root(), foo_)->tag_id, 0u);

  ClientPtr trusted = Behind(NewProxy(2), 1);
  ASSERT_EQ(Run(trusted, ProcLbxGetProperty, LbxGet(Root(), foo_, 0, false, 0, 1)), Success);
  EXPECT_EQ(ParseGet(Output(trusted)).items, 4u);
}

TEST_F(LbxPropertyTags, ADeletingReadThatTakesEverythingRemovesTheProperty) {
  const uint32_t words[] = {1, 2, 3};
  ASSERT_EQ(ChangeWindowProperty(root(), foo_, XA_INTEGER, 32, PropModeReplace, 3, words, false), Success);
  ClientPtr a = Behind(NewProxy(1), 1);
  ASSERT_EQ(Call(a, Req(X_ChangeWindowAttributes, 0).put32(Root()).put32(CWEventMask)
                        .put32(PropertyChangeMask).encode()),
            Success);

  // Leaving bytes after: kept, and under a tag now.
  ASSERT_EQ(Run(a, ProcLbxGetProperty, LbxGet(Root(), foo_, 0, true, 0, 2)), Success);
  GetReply r = ParseGet(Output(a));
  EXPECT_EQ(r.bytesAfter, 4u);
  ASSERT_NE(FindWindowProperty(root(), foo_), nullptr);
  const uint32_t tag = r.tag;
  ASSERT_NE(tag, 0u);

  // Reading the rest: PropertyNotify (Deleted) first, then the reply; the
  // property and its tag go.
  ASSERT_EQ(Run(a, ProcLbxGetProperty, LbxGet(Root(), foo_, 0, true, 2, 1)), Success);
  std::vector<uint8_t> out = Output(a);
  ASSERT_EQ(out.size(), 64u) << "the proxy holds the value: the tag alone";
  EXPECT_EQ(out[0] & 0x7F, PropertyNotify);
  EXPECT_EQ(Get32(out, 4), Root());
  EXPECT_EQ(Get32(out, 8), foo_);
  EXPECT_EQ(out[16], PropertyDelete);
  r = ParseGet(std::vector<uint8_t>(out.begin() + 32, out.end()));
  EXPECT_EQ(r.tag, tag);
  EXPECT_EQ(r.bytesAfter, 0u);
  EXPECT_EQ(FindWindowProperty(root(), foo_), nullptr);
  EXPECT_EQ(TagGetTag(tag), nullptr);
  EXPECT_EQ(TakeEvents().size(), 1u) << "the holder is told to forget it";

  // A fresh value read and deleted at once is answered without a tag.
  ASSERT_EQ(ChangeWindowProperty(root(), foo_, XA_INTEGER, 32, PropModeReplace, 3, words, false), Success);
  Output(a);
  ASSERT_EQ(Run(a, ProcLbxGetProperty, LbxGet(Root(), foo_, 0, true, 1, 5)), Success);
  out = Output(a);
  ASSERT_EQ(out.size(), 32u + 32u + 8u);
  r = ParseGet(std::vector<uint8_t>(out.begin() + 32, out.end()));
  EXPECT_EQ(r.tag, 0u);
  EXPECT_EQ(r.items, 2u);
  EXPECT_EQ(Get32(r.data, 0), 2u);
  EXPECT_EQ(FindWindowProperty(root(), foo_), nullptr);
}

TEST_F(LbxPropertyTags, ATagDeletedWhileClientsWaitLivesUntilTheProxyAnswers) {
  LbxProxyPtr p1 = NewProxy(1);
  ClientPtr a = Behind(p1, 1);
  ClientPtr plain = NewClient(), other = NewClient();
  const uint32_t tag = ProxyChange(a, foo_, 8, 3);
  ASSERT_NE(tag, 0u);
  ASSERT_EQ(Call(plain, CoreGet(Root(), foo_, 0, 1)), Success);
  ASSERT_EQ(TakeEvents().size(), 1u);

  ASSERT_EQ(Call(other, Req(X_DeleteProperty, 0).put32(Root()).put32(foo_).encode()), Success);
  std::vector<ProxyEvent> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].bytes[1], LbxInvalidateTagEvent);
  EXPECT_EQ(queried_tags, nullptr) << "the waiter is woken";
  LbxTagPtr loose = TagGetTag(tag);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->global, nullptr);

  // The proxy's late answer frees it and changes nothing.
  ASSERT_EQ(Run(Own(p1), ProcLbxTagData, TagData(tag, {'a', 'b', 'c'})), Success);
  EXPECT_EQ(TagGetTag(tag), nullptr);
  EXPECT_TRUE(TakeEvents().empty());
  ASSERT_EQ(Call(plain, CoreGet(Root(), foo_, 0, 1)), Success);
  const std::vector<uint8_t> out = Output(plain);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(Get32(out, 8), 0u) << "no such property now";

  // TagData for a tag that is not a property's, or none: ignored.
  uint32_t owner = 0;
  ASSERT_NE(TagSaveTag(LbxTagTypeModmap, 2, nullptr, &owner), 0u);
  EXPECT_EQ(Run(Own(p1), ProcLbxTagData, TagData(owner, {1, 2})), Success);
  EXPECT_NE(TagGetTag(owner), nullptr);
  EXPECT_EQ(Run(Own(p1), ProcLbxTagData, TagData(0x5555, {1, 2})), Success);
  // More data claimed than the request carries.
  std::vector<uint8_t> lying = TagData(owner, {1, 2, 3, 4});
  lying[8] = 9;
  EXPECT_EQ(Run(Own(p1), ProcLbxTagData, lying), BadLength);
}

TEST_F(LbxPropertyTags, ASwappedProxysDataAreStoredInTheServersOrder) {
  LbxProxyPtr p1 = NewProxy(1, 'B');
  ClientPtr a = Behind(p1, 1);
  const uint32_t tag = ProxyChange(a, foo_, 16, 2);
  ASSERT_NE(tag, 0u);
  LbxQueryTagData(NewClient(), 1, tag, XA_STRING);
  std::vector<ProxyEvent> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Get32(events[0].bytes, 4, true), tag) << "the event in the proxy's byte order";

  // The proxy sends more than it announced: the property's size follows the data.
  ASSERT_EQ(Run(Own(p1), ProcLbxTagData, TagData(tag, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, true)), Success);
  PropertyPtr prop = FindWindowProperty(root(), foo_);
  ASSERT_NE(prop, nullptr);
  ASSERT_EQ(prop->size, 3u);
  const auto* items = static_cast<const uint16_t*>(prop->data);
  EXPECT_EQ(items[0], 0x1122);
  EXPECT_EQ(items[1], 0x3344);
  EXPECT_EQ(items[2], 0x5566);
}

TEST_F(LbxPropertyTags, StalledRequestsOfSwappedClientsArePutBackInTheirOrder) {
  LbxProxyPtr p1 = NewProxy(1);
  ClientPtr a = Behind(p1, 1);
  ASSERT_NE(ProxyChange(a, foo_, 16, 2), 0u);

  struct Case {
    const char* name;
    std::vector<uint8_t> request;
    bool lbx;
  };
  const std::vector<uint8_t> appended = Req(X_ChangeProperty, PropModeAppend, true)
                                            .put32(Root())
                                            .put32(foo_)
                                            .put32(XA_STRING)
                                            .put8(16)
                                            .put8(0)
                                            .put16(0)
                                            .put32(2)
                                            .put16(0xABCD)
                                            .put16(0x1234)
                                            .encode();
  const Case cases[] = {
      {"core GetProperty", CoreGet(Root(), foo_, 1, 2, true), false},
      {"core ChangeProperty", appended, false},
      {"GetProperty", LbxGet(Root(), foo_, 0, false, 1, 2, true), true},
      {"ChangeProperty", LbxChange(Root(), foo_, XA_STRING, 16, PropModeAppend, 0, true), true},
  };
  for (const Case& k : cases) {
    ClientPtr s = k.lbx ? Behind(NewProxy(static_cast<int>(10 + k.request[1])), 1, 'B') : NewClient('B');
    s->sequence = 5;
    int result;
    if (k.lbx) {
      result = Run(s, k.request[1] == X_LbxGetProperty ? ProcLbxGetProperty : ProcLbxChangeProperty, k.request);
    } else {
      // Through the swapped request vector, the buffer kept to look at.
      lastRequest.assign(k.request.size() / 4, 0);
      std::memcpy(lastRequest.data(), k.request.data(), k.request.size());
      s->requestBuffer = reinterpret_cast<uint8_t*>(lastRequest.data());
      s->requestLength = static_cast<uint32_t>(lastRequest.size());
      s->sequence++;
      result = s->requestVector[k.request[0]](s);
      s->requestBuffer = nullptr;
    }
    EXPECT_EQ(result, Success) << k.name;
    EXPECT_TRUE(Output(s).empty()) << k.name;
    EXPECT_EQ(s->sequence, 5u) << k.name;
    // Every byte after the length as the client sent it.
    const auto* back = reinterpret_cast<const uint8_t*>(lastRequest.data());
    EXPECT_TRUE(std::equal(k.request.begin() + 4, k.request.end(), back + 4)) << k.name;
  }
  ASSERT_NE(queried_tags, nullptr);
  EXPECT_EQ(queried_tags->numClients, 4);
  EXPECT_EQ(TakeEvents().size(), 1u);
}

}  // namespace
}  // namespace hwtest
