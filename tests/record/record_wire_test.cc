// RECORD on the wire, from clients of either byte order: every request's
// errors with their bad values, registrations read back through GetContext,
// and the stream a recording connection receives (start and end of data,
// requests as sent with a big request's length put back, a reply written in
// pieces recorded whole, events and errors as delivered, clients dying),
// with contexts disabled or freed while they record.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

enum Minor : uint8_t { QueryVersion, CreateContext, RegisterClients, UnregisterClients, GetContext, EnableContext,
                       DisableContext, FreeContext };
constexpr uint32_t kCurrent = 1, kFuture = 2, kAll = 3;
enum Category : uint8_t { FromServer, FromClient, ClientStarted, ClientDied, StartOfData, EndOfData };

struct Range {
  uint8_t coreReqFirst = 0, coreReqLast = 0, coreRepFirst = 0, coreRepLast = 0;
  uint8_t extReqMajorFirst = 0, extReqMajorLast = 0;
  uint16_t extReqMinorFirst = 0, extReqMinorLast = 0;
  uint8_t extRepMajorFirst = 0, extRepMajorLast = 0;
  uint16_t extRepMinorFirst = 0, extRepMinorLast = 0;
  uint8_t deliveredFirst = 0, deliveredLast = 0, deviceFirst = 0, deviceLast = 0, errorsFirst = 0, errorsLast = 0;
  uint8_t clientStarted = 0, clientDied = 0;
  bool operator==(const Range&) const = default;
};

Range ReadRange(const WireReader& r, size_t at) {
  Range g;
  g.coreReqFirst = r.card8(at), g.coreReqLast = r.card8(at + 1);
  g.coreRepFirst = r.card8(at + 2), g.coreRepLast = r.card8(at + 3);
  g.extReqMajorFirst = r.card8(at + 4), g.extReqMajorLast = r.card8(at + 5);
  g.extReqMinorFirst = r.card16(at + 6), g.extReqMinorLast = r.card16(at + 8);
  g.extRepMajorFirst = r.card8(at + 10), g.extRepMajorLast = r.card8(at + 11);
  g.extRepMinorFirst = r.card16(at + 12), g.extRepMinorLast = r.card16(at + 14);
  g.deliveredFirst = r.card8(at + 16), g.deliveredLast = r.card8(at + 17);
  g.deviceFirst = r.card8(at + 18), g.deviceLast = r.card8(at + 19);
  g.errorsFirst = r.card8(at + 20), g.errorsLast = r.card8(at + 21);
  g.clientStarted = r.card8(at + 22), g.clientDied = r.card8(at + 23);
  return g;
}

// One recorded element: its stream header's fields and its bytes.
struct Element {
  uint8_t category = 0;
  uint32_t idBase = 0;
  uint8_t clientSwapped = 0;
  uint32_t recordedSeq = 0;  // the header's
  uint32_t elementSeq = 0;   // the element's own sequence header, when there is one
  std::vector<uint8_t> bytes;
};

// A stream reply taken apart: the server's elements by the rules of their
// category (the element headers of the context are `flags`).
struct StreamReply {
  uint8_t category = 0;
  uint16_t sequence = 0;
  uint32_t idBase = 0;
  uint8_t clientSwapped = 0;
  uint8_t elementHeaders = 0;
  std::vector<Element> elements;
  bool wellFormed = true;
};

StreamReply ParseStream(const Packet& p, ByteOrder recordedOrder) {
  StreamReply s;
  s.category = p.data1();
  s.sequence = p.sequence();
  s.elementHeaders = p.card8(8);
  s.clientSwapped = p.card8(9);
  s.idBase = p.card32(12);
  const uint32_t recordedSeq = p.card32(20);
  size_t at = 32;
  const size_t end = p.bytes.size();
  WireReader own(recordedOrder, p.bytes.data(), p.bytes.size());
  while (at < end) {
    Element e;
    e.category = s.category;
    e.idBase = s.idBase;
    e.clientSwapped = s.clientSwapped;
    e.recordedSeq = recordedSeq;
    if ((s.elementHeaders & 2) && s.category == FromClient) at += 4;
    if ((s.elementHeaders & 1) && s.category == FromServer) at += 4;
    if ((s.elementHeaders & 4) && (s.category == FromClient || s.category == ClientDied)) {
      e.elementSeq = p.card32(at);
      at += 4;
    }
    size_t length = 0;
    if (s.category == FromClient) {
      length = 4ull * own.card16(at + 2);
      if (length == 0) length = 4ull * own.card32(at + 4);
    } else if (s.category == FromServer) {
      length = p.bytes[at] == 1 ? 32 + 4ull * own.card32(at + 4) : 32;
    } else if (s.category == ClientStarted) {
      length = 8 + 4ull * own.card16(at + 6);
    }
    if (at + length > end || (length == 0 && s.category != ClientDied)) {
      s.wellFormed = false;
      break;
    }
    e.bytes.assign(p.bytes.begin() + static_cast<long>(at), p.bytes.begin() + static_cast<long>(at + length));
    at += length;
    s.elements.push_back(e);
    if (length == 0) break;
  }
  return s;
}

class RecordWire : public RawWireSuite {
 protected:
  RecordWire() : RawWireSuite("RECORD") {}

  ByteOrder Other() const { return GetParam() == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst; }

  // A client of the given byte order, its set-up into *setup.
  std::unique_ptr<RawClient> ConnectAs(ByteOrder order, SetupInfo* setup) {
    auto client = std::make_unique<RawClient>(order);
    if (!client->connectDisplay(server_->display()) || !client->handshake(setup)) return nullptr;
    return client;
  }

  Request Record(RawClient& client, Minor minor) const { return client.request(ext_.major, minor); }
  Request Create(RawClient& client, Minor minor, uint32_t context, uint8_t headers,
                 const std::vector<uint32_t>& specs, const std::vector<Range>& ranges) const {
    Request r = Record(client, minor).put32(context).put8(headers).put8(0).put16(0);
    r.put32(static_cast<uint32_t>(specs.size())).put32(static_cast<uint32_t>(ranges.size()));
    for (uint32_t s : specs) r.put32(s);
    for (const Range& g : ranges) {
      r.put8(g.coreReqFirst).put8(g.coreReqLast).put8(g.coreRepFirst).put8(g.coreRepLast);
      r.put8(g.extReqMajorFirst).put8(g.extReqMajorLast).put16(g.extReqMinorFirst).put16(g.extReqMinorLast);
      r.put8(g.extRepMajorFirst).put8(g.extRepMajorLast).put16(g.extRepMinorFirst).put16(g.extRepMinorLast);
      r.put8(g.deliveredFirst).put8(g.deliveredLast).put8(g.deviceFirst).put8(g.deviceLast);
      r.put8(g.errorsFirst).put8(g.errorsLast).put8(g.clientStarted).put8(g.clientDied);
    }
    return r;
  }
  Request OnContext(RawClient& client, Minor minor, uint32_t context) const {
    return Record(client, minor).put32(context);
  }
  int BadContext() const { return ext_.firstError; }

  struct ClientInfo {
    uint32_t spec;
    std::vector<Range> ranges;
  };
  struct ContextState {
    bool replied = false;
    uint8_t enabled = 0, headers = 0;
    std::vector<ClientInfo> clients;
  };
  ContextState Get(RawClient& client, uint32_t context) {
    ContextState state;
    Packet p = AskOf(client, OnContext(client, GetContext, context));
    if (!p.isReply()) return state;
    state.replied = true;
    state.enabled = p.data1();
    state.headers = p.card8(8);
    const uint32_t n = p.card32(12);
    WireReader r = p.reader();
    size_t at = 32;
    for (uint32_t i = 0; i < n && at + 8 <= p.bytes.size(); i++) {
      ClientInfo info{r.card32(at), {}};
      const uint32_t nRanges = r.card32(at + 4);
      at += 8;
      for (uint32_t k = 0; k < nRanges && at + 24 <= p.bytes.size(); k++, at += 24)
        info.ranges.push_back(ReadRange(r, at));
      state.clients.push_back(info);
    }
    EXPECT_EQ(at, p.bytes.size()) << "the reply's length counts its client infos";
    return state;
  }

  // Elements of one category and client, over as many stream replies as
  // the server cut them into (it sends what it holds whenever it flushes).
  std::vector<Element> Collect(RawClient& recorder, ByteOrder recordedOrder, uint8_t category, size_t count,
                               uint32_t idBase) {
    std::vector<Element> got;
    while (got.size() < count) {
      StreamReply s = NextStream(recorder, recordedOrder);
      EXPECT_TRUE(s.wellFormed);
      EXPECT_EQ(s.category, category);
      EXPECT_EQ(s.idBase, idBase);
      if (s.elements.empty() || s.category != category) break;
      got.insert(got.end(), s.elements.begin(), s.elements.end());
    }
    return got;
  }

  // Waits until the context is disabled. A recording connection is not
  // read, so the server learns that it closed when recorded data cannot be
  // written to it: `poke` makes some.
  bool WaitDisabled(uint32_t context, const std::function<void()>& poke) {
    for (int i = 0; i < 1000; i++) {
      ContextState state = Get(c(), context);
      if (!state.replied) return false;
      if (!state.enabled) return true;
      poke();
      usleep(10000);
    }
    return false;
  }

  // The next stream reply on the recording connection.
  StreamReply NextStream(RawClient& recorder, ByteOrder recordedOrder) {
    Packet p = recorder.readPacket();
    EXPECT_TRUE(p.isReply()) << ReadStatusName(p.status);
    if (!p.isReply()) return {};
    return ParseStream(p, recordedOrder);
  }
};

TEST_P(RecordWire, QueryVersionAnswersOneThirteen) {
  Packet p = Ask(Record(c(), QueryVersion).put16(1).put16(13));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card16(8), 1);
  EXPECT_EQ(p.card16(10), 13);
  EXPECT_EQ(ErrorOf(Record(c(), QueryVersion).put16(1).put16(13).put32(0)), BadLength);
  EXPECT_EQ(ErrorOf(c().request(ext_.major, 8)), BadRequest);
}

TEST_P(RecordWire, CreateContextChecksEveryFieldBeforeAnythingChanges) {
  struct Case {
    const char* name;
    uint8_t headers;
    std::vector<uint32_t> specs;
    Range range;
    int error;
    uint32_t value;  // checked when not ~0
  };
  const Range none;
  auto with = [](auto edit) {
    Range g;
    edit(g);
    return g;
  };
  const std::vector<Case> cases = {
      {"element header 8", 8, {}, none, BadValue, 8},
      {"unknown client", 0, {0x1FE00000u | 5}, none, BadMatch, 0x1FE00005u},
      {"server's own IDs", 0, {0x00000005u}, none, BadMatch, 5},
      {"core requests reversed", 0, {kFuture}, with([](Range& g) { g.coreReqFirst = 9, g.coreReqLast = 3; }),
       BadValue, 9},
      {"core replies reversed", 0, {kFuture}, with([](Range& g) { g.coreRepFirst = 2, g.coreRepLast = 1; }),
       BadValue, 2},
      {"extension major below 128", 0, {kFuture},
       with([](Range& g) { g.extReqMajorFirst = 100, g.extReqMajorLast = 130; }), BadValue, 100},
      {"extension major reversed", 0, {kFuture},
       with([](Range& g) { g.extReqMajorFirst = 140, g.extReqMajorLast = 130; }), BadValue, 140},
      {"extension minor reversed", 0, {kFuture},
       with([](Range& g) { g.extReqMajorFirst = 130, g.extReqMajorLast = 130, g.extReqMinorFirst = 7,
                           g.extReqMinorLast = 6; }),
       BadValue, 7},
      {"reply major below 128", 0, {kFuture},
       with([](Range& g) { g.extRepMajorFirst = 0, g.extRepMajorLast = 200; }), BadValue, 0},
      {"reply minor reversed", 0, {kFuture}, with([](Range& g) { g.extRepMinorFirst = 300, g.extRepMinorLast = 2; }),
       BadValue, 300},
      {"delivered events from 1", 0, {kFuture}, with([](Range& g) { g.deliveredFirst = 1, g.deliveredLast = 3; }),
       BadValue, 1},
      {"device events reversed", 0, {kFuture}, with([](Range& g) { g.deviceFirst = 6, g.deviceLast = 2; }),
       BadValue, 6},
      {"errors reversed", 0, {kFuture}, with([](Range& g) { g.errorsFirst = 17, g.errorsLast = 16; }), BadValue,
       17},
      {"client started not boolean", 0, {kFuture}, with([](Range& g) { g.clientStarted = 2; }), BadValue, 2},
      {"client died not boolean", 0, {kFuture}, with([](Range& g) { g.clientDied = 5; }), BadValue, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t id = NewId();
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(Create(c(), CreateContext, id, k.headers, k.specs, {k.range}), &value), k.error);
    if (k.value != ~0u) {
      EXPECT_EQ(value, k.value);
    }
    // Nothing was made.
    EXPECT_EQ(ErrorOf(OnContext(c(), GetContext, id), &value), BadContext());
  }
  // An ID of another client's range.
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Create(c(), CreateContext, 0x00200000u * 200 + 1, 0, {}, {}), &value), BadIDChoice);
}

TEST_P(RecordWire, LengthsAreCheckedAgainstTheCountsWithoutOverflow) {
  const uint32_t id = NewId();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Counts that would wrap a 32-bit sum, or that the request does not hold.
  auto withCounts = [&](Minor minor, uint32_t nClients, uint32_t nRanges, size_t extraWords) {
    Request r = Record(c(), minor).put32(id).put32(0).put32(nClients).put32(nRanges);
    for (size_t i = 0; i < extraWords; i++) r.put32(kFuture);
    return r.encode();
  };
  const std::vector<Case> cases = {
      {"a specifier missing", withCounts(CreateContext, 1, 0, 0)},
      {"a specifier too many", withCounts(CreateContext, 1, 0, 2)},
      {"counts wrapping 32 bits", withCounts(CreateContext, 0xFFFFFFFFu, 0x2AAAAAABu, 1)},
      {"ranges past the end", withCounts(CreateContext, 0, 0x10000000u, 6)},
      {"shorter than the fixed part", Record(c(), CreateContext).put32(id).put32(0).encode()},
      {"query version too long", Record(c(), QueryVersion).put32(0).put32(0).encode()},
      {"get context too short", Record(c(), GetContext).encode()},
      {"enable too long", Record(c(), EnableContext).put32(id).put32(0).encode()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ErrorOf(k.bytes), BadLength);
  }
  ASSERT_EQ(ErrorOf(Create(c(), CreateContext, id, 0, {}, {})), Success);
  const std::vector<Case> onContext = {
      {"register: a specifier missing", withCounts(RegisterClients, 2, 0, 1)},
      {"register: counts wrapping", withCounts(RegisterClients, 0xFFFFFFFFu, 0x2AAAAAABu, 2)},
      {"unregister: one too few",
       Record(c(), UnregisterClients).put32(id).put32(2).put32(kFuture).encode()},
      {"unregister: a count of 2^32 - 1",
       Record(c(), UnregisterClients).put32(id).put32(0xFFFFFFFFu).put32(kFuture).encode()},
  };
  for (const Case& k : onContext) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ErrorOf(k.bytes), BadLength);
  }
  EXPECT_EQ(ErrorOf(OnContext(c(), FreeContext, id)), Success);
}

TEST_P(RecordWire, RequestsOnAMissingContextNameIt) {
  const uint32_t missing = NewId();
  const std::vector<std::pair<const char*, Request>> requests = {
      {"register", Create(c(), RegisterClients, missing, 0, {kFuture}, {})},
      {"unregister", Record(c(), UnregisterClients).put32(missing).put32(1).put32(kFuture)},
      {"get", OnContext(c(), GetContext, missing)},
      {"enable", OnContext(c(), EnableContext, missing)},
      {"disable", OnContext(c(), DisableContext, missing)},
      {"free", OnContext(c(), FreeContext, missing)},
  };
  for (const auto& [name, request] : requests) {
    SCOPED_TRACE(name);
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(request, &value), BadContext());
    EXPECT_EQ(value, missing);
  }
}

TEST_P(RecordWire, GetContextGivesBackWhatWasRegistered) {
  SetupInfo otherSetup;
  auto other = Connect(&otherSetup);
  ASSERT_TRUE(other);
  const uint32_t id = NewId();
  // An empty context: no clients, no data.
  ASSERT_EQ(ErrorOf(Create(c(), CreateContext, id, 0, {}, {})), Success);
  ContextState state = Get(c(), id);
  ASSERT_TRUE(state.replied);
  EXPECT_EQ(state.enabled, 0);
  EXPECT_TRUE(state.clients.empty());

  Range first;
  first.coreReqFirst = 10, first.coreReqLast = 20;
  first.extReqMajorFirst = 130, first.extReqMajorLast = 131, first.extReqMinorFirst = 3, first.extReqMinorLast = 700;
  first.deliveredFirst = 12, first.deliveredLast = 14;
  first.errorsFirst = 5, first.errorsLast = 5;
  first.clientDied = 1;
  Range second;
  second.coreReqFirst = 21, second.coreReqLast = 30;  // joins the first run
  second.coreRepFirst = 1, second.coreRepLast = 127;
  second.extRepMajorFirst = 200, second.extRepMajorLast = 200, second.extRepMinorFirst = 0,
  second.extRepMinorLast = 65535;
  // The other client by one of its resources, which stands for its base.
  const uint32_t otherWindow = otherSetup.ridBase + 1;
  Request w = other->request(X_CreateWindow, 0).put32(otherWindow).put32(root_).put16(0).put16(0).put16(1).put16(1);
  w.put16(0).put16(InputOutput).put32(0).put32(0);
  ASSERT_EQ(ErrorOn(*other, w.encode()), Success);
  ASSERT_EQ(ErrorOf(Create(c(), RegisterClients, id, 5, {otherWindow, otherWindow, kFuture}, {first, second})),
            Success);
  state = Get(c(), id);
  ASSERT_TRUE(state.replied);
  EXPECT_EQ(state.headers, 5);
  ASSERT_EQ(state.clients.size(), 2u) << "the duplicate specifier counts once";
  std::set<uint32_t> specs;
  for (const ClientInfo& info : state.clients) specs.insert(info.spec);
  EXPECT_EQ(specs, (std::set<uint32_t>{otherSetup.ridBase, kFuture}));
  Range want0;
  want0.coreReqFirst = 10, want0.coreReqLast = 30;
  want0.coreRepFirst = 1, want0.coreRepLast = 127;
  want0.extReqMajorFirst = 130, want0.extReqMajorLast = 131, want0.extReqMinorFirst = 3, want0.extReqMinorLast = 700;
  want0.extRepMajorFirst = 200, want0.extRepMajorLast = 200, want0.extRepMinorFirst = 0, want0.extRepMinorLast = 65535;
  want0.deliveredFirst = 12, want0.deliveredLast = 14;
  want0.errorsFirst = 5, want0.errorsLast = 5;
  want0.clientDied = 1;
  for (const ClientInfo& info : state.clients) {
    ASSERT_EQ(info.ranges.size(), 1u);
    EXPECT_EQ(info.ranges[0], want0);
  }

  // Registered again with other ranges: the client is only on the newer
  // registration.
  Range third;
  third.deviceFirst = 2, third.deviceLast = 6;
  ASSERT_EQ(ErrorOf(Create(c(), RegisterClients, id, 5, {otherSetup.ridBase}, {third})), Success);
  state = Get(c(), id);
  ASSERT_EQ(state.clients.size(), 2u);
  for (const ClientInfo& info : state.clients) {
    ASSERT_EQ(info.ranges.size(), 1u);
    if (info.spec == otherSetup.ridBase) {
      Range want;
      want.deviceFirst = 2, want.deviceLast = 6;
      EXPECT_EQ(info.ranges[0], want);
    } else {
      EXPECT_EQ(info.ranges[0], want0);
    }
  }
  // Unregistered: future clients stay.
  ASSERT_EQ(ErrorOf(Record(c(), UnregisterClients).put32(id).put32(1).put32(otherWindow)), Success);
  state = Get(c(), id);
  ASSERT_EQ(state.clients.size(), 1u);
  EXPECT_EQ(state.clients[0].spec, kFuture);

  // All clients: every running one and future ones.
  ASSERT_EQ(ErrorOf(Create(c(), RegisterClients, id, 0, {kAll}, {third})), Success);
  state = Get(c(), id);
  specs.clear();
  for (const ClientInfo& info : state.clients) specs.insert(info.spec);
  EXPECT_TRUE(specs.count(setup_.ridBase));
  EXPECT_TRUE(specs.count(otherSetup.ridBase));
  EXPECT_TRUE(specs.count(kFuture));
  EXPECT_EQ(ErrorOf(OnContext(c(), FreeContext, id)), Success);
}

TEST_P(RecordWire, StreamCarriesRequestsRepliesAndDeathsAsTheClientSawThem) {
  for (ByteOrder recordedOrder : {GetParam(), Other()}) {
    SCOPED_TRACE(recordedOrder == GetParam() ? "recorded client of the same order" : "of the other order");
    SetupInfo recorderSetup, recordedSetup;
    auto recorder = Connect(&recorderSetup);
    auto recorded = ConnectAs(recordedOrder, &recordedSetup);
    ASSERT_TRUE(recorder && recorded);
    const uint32_t id = NewId();
    Range r;
    r.coreReqFirst = 1, r.coreReqLast = 127;
    r.coreRepFirst = 1, r.coreRepLast = 127;
    r.errorsFirst = 0, r.errorsLast = 255;
    r.clientDied = 1;
    ASSERT_EQ(ErrorOf(Create(c(), CreateContext, id, 4, {recordedSetup.ridBase}, {r})), Success);
    const int enableSeq = recorder->send(OnContext(*recorder, EnableContext, id));
    StreamReply start = NextStream(*recorder, recordedOrder);
    EXPECT_EQ(start.category, StartOfData);
    EXPECT_EQ(start.sequence, enableSeq);
    EXPECT_TRUE(start.elements.empty());
    ContextState state = Get(c(), id);
    EXPECT_EQ(state.enabled, 1);

    // A big request (after BIG-REQUESTS is on), a property and a reply
    // written in two pieces.
    const ExtensionCodes bigreq = Extension("BIG-REQUESTS");
    ASSERT_TRUE(bigreq.present());
    Packet enabled = AskOf(*recorded, recorded->request(bigreq.major, 0));
    ASSERT_TRUE(enabled.isReply());
    const std::vector<uint8_t> bigNoop = recorded->request(X_NoOperation).put32(0xA1B2C3D4u).encodeBig();
    ASSERT_TRUE(recorded->sendRaw(bigNoop, 1));
    // An odd length: the reply's data is padded by the write.
    const std::vector<uint8_t> value = {'r', 'e', 'c', 'o', 'r', 'd', 'e', 'd', '!', '!', '!', '!', '!'};
    Request change = recorded->request(X_ChangeProperty, 0).put32(root_).put32(39).put32(31).put8(8).put8(0).put16(0);
    change.put32(static_cast<uint32_t>(value.size())).putBytes(value.data(), value.size());
    recorded->send(change);
    Packet reply = AskOf(*recorded, recorded->request(X_GetProperty, 0).put32(root_).put32(39).put32(0).put32(0).put32(100));
    ASSERT_TRUE(reply.isReply());
    const std::vector<uint8_t> badMap = recorded->request(X_MapWindow).put32(0x1234).encode();
    ASSERT_TRUE(recorded->sendRaw(badMap, 1));
    Packet error = recorded->readPacket();
    ASSERT_TRUE(error.isError());
    recorded->close();

    const uint8_t swapped = recordedOrder != GetParam() ? 1 : 0;
    // The extension request is not in the ranges; the others come as sent.
    const std::vector<Element> requests = Collect(*recorder, recordedOrder, FromClient, 3, recordedSetup.ridBase);
    ASSERT_EQ(requests.size(), 3u);
    for (const Element& e : requests) EXPECT_EQ(e.clientSwapped, swapped);
    EXPECT_EQ(requests[0].bytes, bigNoop) << "the extended length is put back";
    EXPECT_EQ(requests[0].elementSeq, 2u);
    EXPECT_EQ(requests[1].bytes, change.encode());
    EXPECT_EQ(requests[1].elementSeq, 3u);
    EXPECT_EQ(requests[2].bytes[0], X_GetProperty);
    EXPECT_EQ(requests[2].elementSeq, 4u);

    const std::vector<Element> replies = Collect(*recorder, recordedOrder, FromServer, 1, recordedSetup.ridBase);
    ASSERT_EQ(replies.size(), 1u) << "the reply's pieces make one element";
    EXPECT_EQ(replies[0].bytes, reply.bytes);
    EXPECT_EQ(replies[0].clientSwapped, swapped);
    // An error, as the client received it (swapped for the other order).
    const std::vector<Element> map = Collect(*recorder, recordedOrder, FromClient, 1, recordedSetup.ridBase);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].bytes, badMap);
    const std::vector<Element> errors = Collect(*recorder, recordedOrder, FromServer, 1, recordedSetup.ridBase);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].bytes, error.bytes);

    StreamReply died = NextStream(*recorder, recordedOrder);
    EXPECT_EQ(died.category, ClientDied);
    EXPECT_EQ(died.idBase, recordedSetup.ridBase);
    ASSERT_EQ(died.elements.size(), 1u);
    EXPECT_EQ(died.elements[0].elementSeq, 5u);

    // Disabled from another connection: end of data, and the recording
    // connection is read again.
    ASSERT_EQ(ErrorOf(OnContext(c(), DisableContext, id)), Success);
    StreamReply end = NextStream(*recorder, recordedOrder);
    EXPECT_EQ(end.category, EndOfData);
    EXPECT_EQ(AskOf(*recorder, Record(*recorder, QueryVersion).put16(1).put16(13)).card16(10), 13);
    EXPECT_EQ(ErrorOf(OnContext(c(), FreeContext, id)), Success);
  }
}

TEST_P(RecordWire, EventsAndErrorsAreRecordedOnlyByTheirOwnSets) {
  SetupInfo recordedSetup;
  auto recorder = Connect();
  auto recorded = Connect(&recordedSetup);
  ASSERT_TRUE(recorder && recorded);
  const uint32_t errorsOnly = NewId(), eventsOnly = NewId();
  Range errors;
  errors.errorsFirst = BadWindow, errors.errorsLast = BadWindow;
  Range events;
  events.deliveredFirst = PropertyNotify, events.deliveredLast = PropertyNotify;
  ASSERT_EQ(ErrorOf(Create(c(), CreateContext, errorsOnly, 0, {recordedSetup.ridBase}, {errors})), Success);
  ASSERT_EQ(ErrorOf(Create(c(), CreateContext, eventsOnly, 0, {recordedSetup.ridBase}, {events})), Success);
  auto second = Connect();
  ASSERT_TRUE(second);
  recorder->send(OnContext(*recorder, EnableContext, errorsOnly));
  second->send(OnContext(*second, EnableContext, eventsOnly));
  EXPECT_EQ(NextStream(*recorder, GetParam()).category, StartOfData);
  EXPECT_EQ(NextStream(*second, GetParam()).category, StartOfData);

  // A property change the recorded client is told of, then a bad window.
  const uint32_t window = recordedSetup.ridBase + 1;
  Request w = recorded->request(X_CreateWindow, 0).put32(window).put32(root_).put16(0).put16(0).put16(1).put16(1);
  w.put16(0).put16(InputOutput).put32(0).put32(CWEventMask).put32(PropertyChangeMask);
  ASSERT_EQ(ErrorOn(*recorded, w.encode()), Success);
  Request change = recorded->request(X_ChangeProperty, 0).put32(window).put32(39).put32(31).put8(8).put8(0).put16(0);
  change.put32(4).putBytes("abcd", 4);
  ASSERT_EQ(ErrorOn(*recorded, change.encode()), Success);
  ASSERT_EQ(ErrorOn(*recorded, recorded->request(X_MapWindow).put32(0x1234).encode()), BadWindow);

  StreamReply gotError = NextStream(*recorder, GetParam());
  ASSERT_EQ(gotError.elements.size(), 1u);
  EXPECT_EQ(gotError.elements[0].bytes[0], 0);
  EXPECT_EQ(gotError.elements[0].bytes[1], BadWindow);
  StreamReply gotEvent = NextStream(*second, GetParam());
  ASSERT_EQ(gotEvent.elements.size(), 1u);
  EXPECT_EQ(gotEvent.elements[0].bytes[0] & 0x7F, PropertyNotify);

  // Freed while it records: the stream ends and the recorded client is
  // served as before.
  ASSERT_EQ(ErrorOf(OnContext(c(), FreeContext, errorsOnly)), Success);
  EXPECT_EQ(NextStream(*recorder, GetParam()).category, EndOfData);
  ASSERT_EQ(ErrorOn(*recorded, recorded->request(X_MapWindow).put32(0x1234).encode()), BadWindow);
  // The other recording client goes away: its context is disabled.
  second->close();
  EXPECT_TRUE(WaitDisabled(eventsOnly, [&] { ErrorOn(*recorded, change.encode()); }));
  ASSERT_EQ(ErrorOn(*recorded, change.encode()), Success);
  EXPECT_EQ(AskOf(*recorder, Record(*recorder, QueryVersion).put16(1).put16(13)).card16(10), 13);
  EXPECT_EQ(ErrorOf(OnContext(c(), FreeContext, eventsOnly)), Success);
}

TEST_P(RecordWire, ARecordingConnectionNeverRecordsItself) {
  SetupInfo recorderSetup;
  auto recorder = Connect(&recorderSetup);
  auto other = Connect();
  ASSERT_TRUE(recorder && other);
  const uint32_t id = NewId();
  Range r;
  r.coreReqFirst = 1, r.coreReqLast = 127;
  ASSERT_EQ(ErrorOf(Create(c(), CreateContext, id, 0, {recorderSetup.ridBase}, {r})), Success);
  recorder->send(OnContext(*recorder, EnableContext, id));
  EXPECT_EQ(NextStream(*recorder, GetParam()).category, StartOfData);
  // Enabling took the recording connection off the context.
  ContextState state = Get(c(), id);
  EXPECT_EQ(state.enabled, 1);
  EXPECT_TRUE(state.clients.empty());
  // It cannot be put back, and the context cannot be enabled twice.
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Create(c(), RegisterClients, id, 0, {recorderSetup.ridBase}, {r}), &value), BadMatch);
  EXPECT_EQ(value, recorderSetup.ridBase);
  EXPECT_EQ(ErrorOn(*other, OnContext(*other, EnableContext, id).encode()), BadMatch);
  // Its own going away disables the context.
  SetupInfo otherSetup;
  auto recorded = Connect(&otherSetup);
  ASSERT_TRUE(recorded);
  ASSERT_EQ(ErrorOf(Create(c(), RegisterClients, id, 0, {otherSetup.ridBase}, {r})), Success);
  recorder->close();
  EXPECT_TRUE(WaitDisabled(id, [&] { ErrorOn(*recorded, recorded->request(X_NoOperation).encode()); }));
  EXPECT_EQ(ErrorOf(OnContext(c(), FreeContext, id)), Success);
}

TEST_P(RecordWire, FutureClientsAreAddedWithTheSetUpTheyReceived) {
  auto recorder = Connect();
  ASSERT_TRUE(recorder);
  const uint32_t id = NewId();
  Range r;
  r.clientStarted = 1;
  r.clientDied = 1;
  ASSERT_EQ(ErrorOf(Create(c(), CreateContext, id, 0, {kFuture}, {r})), Success);
  recorder->send(OnContext(*recorder, EnableContext, id));
  EXPECT_EQ(NextStream(*recorder, GetParam()).category, StartOfData);
  for (ByteOrder order : {GetParam(), Other()}) {
    SCOPED_TRACE(order == GetParam() ? "a client of the same order" : "of the other order");
    SetupInfo setup;
    auto arriving = ConnectAs(order, &setup);
    ASSERT_TRUE(arriving);
    const std::vector<Element> started = Collect(*recorder, order, ClientStarted, 1, setup.ridBase);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].bytes, setup.raw) << "the set-up as the client received it";
    EXPECT_EQ(started[0].clientSwapped, order != GetParam() ? 1 : 0);
    // It is on the context now, and its death is recorded.
    ContextState state = Get(c(), id);
    std::set<uint32_t> specs;
    for (const ClientInfo& info : state.clients) specs.insert(info.spec);
    EXPECT_TRUE(specs.count(setup.ridBase));
    EXPECT_TRUE(specs.count(kFuture));
    arriving->close();
    StreamReply died = NextStream(*recorder, order);
    EXPECT_EQ(died.category, ClientDied);
    EXPECT_EQ(died.idBase, setup.ridBase);
  }
  ASSERT_EQ(ErrorOf(OnContext(c(), FreeContext, id)), Success);
  EXPECT_EQ(NextStream(*recorder, GetParam()).category, EndOfData);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RecordWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
