// A proxied client's output as it is rewritten before it joins the proxy's
// queue: reply pads zeroed, events squished, motion coded against the last
// motion event, delta events against the output cache, replies that run
// over into the next buffer, in both byte orders of client and proxy.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dix/client.h"
#include "extensions/lbx/codec/delta.h"
#include "extensions/lbx/lbxserve.h"
#include "os/output.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEventBase = 140;  // LbxEventCode in these tests
constexpr uint32_t kClientId = 5;    // the client's id within the proxy

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

void Put16(Bytes& b, size_t at, uint16_t v, bool big) {
  b[at] = static_cast<uint8_t>(big ? v >> 8 : v);
  b[at + 1] = static_cast<uint8_t>(big ? v : v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v, bool big) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
}

// The server's own byte order is little-endian on every machine it runs on.
static_assert(std::endian::native == std::endian::little);

// A 32-byte message of the given type whose other bytes are all non-zero
// and different from each other's neighbours.
Bytes Message(uint8_t type, uint8_t seed = 0) {
  Bytes b(32);
  b[0] = type;
  for (int i = 1; i < 32; i++) b[i] = static_cast<uint8_t>(0x41 + i + seed);
  return b;
}

// A reply of `size` bytes (a multiple of 4, at least 32) with its length
// field in the given order.
Bytes Reply(size_t size, bool big = false, uint8_t seed = 0) {
  Bytes b(size);
  for (size_t i = 0; i < size; i++) b[i] = static_cast<uint8_t>(0x21 + i + seed);
  b[0] = 1;
  Put32(b, 4, static_cast<uint32_t>((size - 32) / 4), big);
  return b;
}

struct Motion {
  uint8_t detail = 0;
  uint16_t sequence = 100;
  uint32_t time = 5000;
  uint32_t root = 0x2a, event = 0x400001, child = 0x400007;
  int16_t rootX = 300, rootY = 200, eventX = 50, eventY = 40;
  uint16_t state = 0x0100;
  uint8_t sameScreen = 1;

  Motion Moved(int dx, int dy, uint32_t dt, int ds = 0) const {
    Motion m = *this;
    m.rootX = static_cast<int16_t>(rootX + dx);
    m.rootY = static_cast<int16_t>(rootY + dy);
    m.eventX = static_cast<int16_t>(eventX + dx);
    m.eventY = static_cast<int16_t>(eventY + dy);
    m.time = time + dt;
    m.sequence = static_cast<uint16_t>(sequence + ds);
    return m;
  }
  Bytes Wire(bool big = false) const {
    Bytes b(32, 0);
    b[0] = 6;
    b[1] = detail;
    Put16(b, 2, sequence, big);
    Put32(b, 4, time, big);
    Put32(b, 8, root, big);
    Put32(b, 12, event, big);
    Put32(b, 16, child, big);
    Put16(b, 20, static_cast<uint16_t>(rootX), big);
    Put16(b, 22, static_cast<uint16_t>(rootY), big);
    Put16(b, 24, static_cast<uint16_t>(eventX), big);
    Put16(b, 26, static_cast<uint16_t>(eventY), big);
    Put16(b, 28, state, big);
    b[30] = sameScreen;
    b[31] = 0x5a;  // the pad byte, which goes out as 0
    return b;
  }
};

Bytes Whole(const Bytes& motion) {
  Bytes b = motion;
  b[31] = 0;
  return b;
}
Bytes Quick(uint8_t t, int8_t dx, int8_t dy) {
  return {static_cast<uint8_t>(kEventBase + 1), t, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)};
}
Bytes MotionDelta(int8_t dx, int8_t dy, uint16_t t, uint16_t s, bool big = false) {
  Bytes b{kEventBase, 7, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy), 0, 0, 0, 0};
  Put16(b, 4, t, big);
  Put16(b, 6, s, big);
  return b;
}
// A delta event naming cache entry `index` and (offset, difference) pairs.
Bytes DeltaEvent(uint8_t index, std::initializer_list<std::pair<uint8_t, uint8_t>> pairs, bool big = false) {
  const size_t length = (6 + 2 * pairs.size() + 3) & ~size_t{3};
  Bytes b(length, 0);
  b[0] = kEventBase;
  b[1] = 2;
  Put16(b, 2, static_cast<uint16_t>(length / 4), big);
  b[4] = static_cast<uint8_t>(pairs.size());
  b[5] = index;
  size_t at = 6;
  for (auto [offset, diff] : pairs) {
    b[at++] = offset;
    b[at++] = diff;
  }
  return b;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char tmp[4];
  for (uint8_t v : b) {
    std::snprintf(tmp, sizeof tmp, "%02x ", v);
    s += tmp;
  }
  return s;
}
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Hex(actual), Hex(expected))

// A proxy of the given byte order with one client behind it, records made
// by hand as the extension makes them.
class LbxReencode : public testing::Test {
 protected:
  void SetUp() override {
    LbxEventCode = kEventBase;
    proxy_ = std::make_unique<LbxProxyRecord>();
    own_.index = 1;
    client_.index = 2;
    own_.state = client_.state = ClientStateRunning;
    ownRecord_.id = 0;
    ownRecord_.client = &own_;
    ownRecord_.proxy = proxy_.get();
    record_.id = kClientId;
    record_.client = &client_;
    record_.proxy = proxy_.get();
    proxy_->lbxClients[0] = &ownRecord_;
    proxy_->lbxClients[1] = &record_;
    proxy_->numClients = 2;
    proxy_->maxIndex = 1;
    proxy_->olast_id = kClientId;
    lbxClients[own_.index] = &ownRecord_;
    lbxClients[client_.index] = &record_;
  }
  void TearDown() override {
    LBXFreeDeltaCache(&proxy_->outdeltas);
    lbxClients[own_.index] = nullptr;
    lbxClients[client_.index] = nullptr;
  }

  void Orders(bool clientSwapped, bool proxySwapped) {
    client_.swapped = clientSwapped;
    own_.swapped = proxySwapped;
  }
  void EnableCache(int count, int maxLength) {
    ASSERT_EQ(LBXInitDeltaCache(&proxy_->outdeltas, count, maxLength), 0);
    scratch_.assign(maxLength, 0);
    proxy_->tempEventBuf = scratch_.data();
  }

  // One buffer through the re-encoding with nothing queued before it.
  Bytes Run(Bytes buffer) {
    int n = static_cast<int>(buffer.size());
    LbxReencodeOutput(&client_, nullptr, nullptr, buffer.data(), &n);
    buffer.resize(n);
    return buffer;
  }
  // A buffer after `last`, the last buffer queued, which it may shorten.
  Bytes RunAfter(Bytes& last, Bytes buffer) {
    int lastCount = static_cast<int>(last.size());
    int n = static_cast<int>(buffer.size());
    LbxReencodeOutput(&client_, last.data(), &lastCount, buffer.data(), &n);
    last.resize(lastCount);
    buffer.resize(n);
    return buffer;
  }

  // The client's current request: these bytes, zero-filled to 12.
  uint8_t* Request(std::initializer_list<uint8_t> bytes) {
    std::memset(request_, 0, sizeof request_);
    std::memcpy(request_, std::data(bytes), bytes.size());
    client_.requestBuffer = request_;
    return request_;
  }

  ClientRecord own_{}, client_{};
  uint8_t request_[12]{};
  LbxClientRecord ownRecord_{}, record_{};
  std::unique_ptr<LbxProxyRecord> proxy_;
  Bytes scratch_;
};

// ---- Squishing -------------------------------------------------------------------

struct SquishRow {
  uint8_t type;
  int cut, zeroed;
};
// Bytes cut from the end of each event type, and bytes then zeroed at the
// end of what is left.
constexpr SquishRow kSquish[] = {
    {2, 0, 1},   {3, 0, 1},   {4, 0, 1},   {5, 0, 1},   {7, 0, 0},   {8, 0, 0},   {9, 20, 3},  {10, 20, 3},
    {11, 0, 0},  {12, 12, 2}, {13, 8, 3},  {14, 20, 1}, {15, 20, 3}, {16, 8, 1},  {17, 20, 0}, {18, 16, 3},
    {19, 16, 3}, {20, 20, 0}, {21, 8, 3},  {22, 4, 1},  {23, 4, 0},  {24, 16, 0}, {25, 20, 0}, {26, 12, 3},
    {27, 12, 3}, {28, 12, 3}, {29, 16, 0}, {30, 4, 0},  {31, 8, 0},  {32, 16, 2}, {33, 0, 0},  {34, 24, 1},
};

TEST_F(LbxReencode, EachEventTypeIsCutAndItsLastBytesZeroed) {
  proxy_->dosquishing = true;
  for (const SquishRow& row : kSquish) {
    SCOPED_TRACE("event type " + std::to_string(row.type));
    Bytes expected = Message(row.type);
    expected.resize(32 - row.cut);
    std::fill(expected.end() - row.zeroed, expected.end(), 0);
    EXPECT_BYTES(Run(Message(row.type)), expected);
  }
}

TEST_F(LbxReencode, SquishedEventsOfOneBufferCloseUpBehindEachOther) {
  proxy_->dosquishing = true;
  Bytes in, expected;
  for (const SquishRow& row : kSquish) {
    Bytes event = Message(row.type, row.type);
    in.insert(in.end(), event.begin(), event.end());
    event.resize(32 - row.cut);
    std::fill(event.end() - row.zeroed, event.end(), 0);
    expected.insert(expected.end(), event.begin(), event.end());
  }
  // Errors, sent events and extension events keep their 32 bytes.
  for (uint8_t type : {0, 0x80 | 12, 64, 127}) {
    Bytes m = Message(type, type);
    in.insert(in.end(), m.begin(), m.end());
    expected.insert(expected.end(), m.begin(), m.end());
  }
  EXPECT_BYTES(Run(in), expected);
}

TEST_F(LbxReencode, ExposeGoesOutAsTwentyBytesEndingInZeros) {
  proxy_->dosquishing = true;
  Bytes expose = Message(12);
  Bytes out = Run(expose);
  ASSERT_EQ(out.size(), 20u);
  EXPECT_BYTES(Bytes(out.begin(), out.begin() + 18), Bytes(expose.begin(), expose.begin() + 18));
  EXPECT_EQ(out[18], 0);
  EXPECT_EQ(out[19], 0);
}

TEST_F(LbxReencode, WithoutSquishingEventsPassWhole) {
  Bytes in;
  for (const SquishRow& row : kSquish) {
    Bytes event = Message(row.type, row.type);
    in.insert(in.end(), event.begin(), event.end());
  }
  EXPECT_BYTES(Run(in), in);
}

// ---- Reply pads ------------------------------------------------------------------

struct PadRow {
  std::vector<int> opcodes;
  std::vector<std::pair<int, int>> zeroed;  // inclusive byte ranges
};
const PadRow kPads[] = {
    {{3}, {{42, 43}}},
    {{14}, {{22, 31}}},
    {{15}, {{1, 1}, {18, 31}}},
    {{16, 23, 39, 86, 97, 98}, {{1, 1}, {12, 31}}},
    {{17, 21, 49, 52, 83, 91}, {{1, 1}, {10, 31}}},
    {{20}, {{20, 31}}},
    {{26, 31, 99, 101, 116, 117, 118, 119}, {{8, 31}}},
    {{38}, {{26, 31}}},
    {{40}, {{16, 31}}},
    {{43, 73}, {{12, 31}}},
    {{44, 47}, {{1, 1}}},
    {{48}, {{28, 31}}},
    {{84}, {{1, 1}, {14, 15}, {20, 31}}},
    {{85}, {{1, 1}, {24, 31}}},
    {{87}, {{1, 1}, {10, 11}, {24, 31}}},
    {{92}, {{1, 1}, {20, 31}}},
    {{103}, {{18, 19}}},
    {{106, 108}, {{1, 1}, {14, 31}}},
    {{110}, {{10, 31}}},
    // Requests whose replies name every byte are left alone.
    {{2, 55, 100, 127}, {}},
};

// The reply as it is written, told to the callback as the output layer
// tells it.
void Written(ClientPtr client, Bytes& reply, bool start = true, int padBytes = 0) {
  ReplyInfoRec info{client, reply.data(), static_cast<int>(reply.size()) + padBytes, 0, start, padBytes};
  LbxReplyCallback(&ReplyCallback, nullptr, &info);
}

TEST_F(LbxReencode, ReplyPadsAreZeroedByTheRequestsMajorOpcode) {
  uint8_t* request = Request({0, 0, 1, 0});
  for (const PadRow& row : kPads) {
    for (int opcode : row.opcodes) {
      SCOPED_TRACE("opcode " + std::to_string(opcode));
      request[0] = static_cast<uint8_t>(opcode);
      Bytes reply(44, 0xaa);
      reply[0] = 1;
      Bytes expected = reply;
      for (auto [first, last] : row.zeroed) std::fill(expected.begin() + first, expected.begin() + last + 1, 0);
      Written(&client_, reply);
      EXPECT_BYTES(reply, expected);
    }
  }
}

TEST_F(LbxReencode, ReplyPadsStayForOthersAndBeyondTheWrittenBytes) {
  uint8_t* request = Request({16, 0, 1, 0});  // InternAtom
  const Bytes untouched = [] {
    Bytes b(32, 0xaa);
    b[0] = 1;
    return b;
  }();

  Bytes later = untouched;  // a later piece of a reply
  Written(&client_, later, false);
  EXPECT_BYTES(later, untouched);

  request[0] = 130;  // an extension's request
  Bytes extension = untouched;
  Written(&client_, extension);
  EXPECT_BYTES(extension, untouched);

  ClientRecord plain{};  // not behind a proxy
  plain.index = 3;
  plain.requestBuffer = request;
  request[0] = 16;
  Bytes notLbx = untouched;
  Written(&plain, notLbx);
  EXPECT_BYTES(notLbx, untouched);

  // A 32-byte GetWindowAttributes header with the rest still to come: the
  // pad at 42-43 is not in it (a write past it would be caught here).
  request[0] = 3;
  auto head = std::make_unique<uint8_t[]>(32);
  std::memset(head.get(), 0xaa, 32);
  head[0] = 1;
  ReplyInfoRec info{&client_, head.get(), 32, 12, true, 0};
  LbxReplyCallback(&ReplyCallback, nullptr, &info);
  for (int i = 1; i < 32; i++) EXPECT_EQ(head[i], 0xaa) << i;

  // The pad bytes a write adds are not in the caller's data.
  request[0] = 44;
  Bytes shortReply(8, 0xaa);
  shortReply[0] = 1;
  Written(&client_, shortReply, true, 24);
  EXPECT_EQ(shortReply[1], 0);
  EXPECT_EQ(shortReply[2], 0xaa);
}

TEST_F(LbxReencode, InternAtomReplyReachesTheProxyWithItsPadsZeroed) {
  Request({16, 0, 3, 0});
  Bytes reply = Reply(32);
  Written(&client_, reply);
  Bytes out = Run(reply);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[1], 0);
  for (int i = 12; i < 32; i++) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[8], 0x21 + 8);  // the atom
}

// ---- Replies and byte orders -------------------------------------------------------

TEST_F(LbxReencode, ReplyLengthsAreReadInTheClientsOrderAndSentInTheProxys) {
  struct Row {
    bool clientSwapped, proxySwapped;
  };
  for (Row row : {Row{false, false}, Row{false, true}, Row{true, false}, Row{true, true}}) {
    SCOPED_TRACE(testing::Message() << "client swapped " << row.clientSwapped << ", proxy swapped "
                                    << row.proxySwapped);
    Orders(row.clientSwapped, row.proxySwapped);
    // A 40-byte reply then an error: the error is found only when the
    // reply's length is read in the client's order.
    Bytes reply = Reply(40, row.clientSwapped);
    Bytes error = Message(0);
    Bytes expectedReply = reply;
    Put32(expectedReply, 4, 2, row.proxySwapped);
    EXPECT_BYTES(Run(Cat({reply, error})), Cat({expectedReply, error}));
  }
}

TEST_F(LbxReencode, ReplySplitOverTwoBuffersIsDeltaCodedAsAWhole) {
  EnableCache(16, 100);
  const Bytes first = Reply(100);
  EXPECT_BYTES(Run(first), first);  // goes whole, and is cached

  Bytes second = first;
  second[10] += 1;
  second[50] += 2;
  second[90] += 0xff;
  Bytes last(second.begin(), second.begin() + 40);
  Bytes rest(second.begin() + 40, second.end());
  const Bytes error = Message(0);

  Bytes queued = Run(last);
  EXPECT_BYTES(queued, last);  // kept until the reply is whole
  EXPECT_EQ(record_.reply_remaining, 60u);
  EXPECT_EQ(record_.reply_size, 100u);

  Bytes out = RunAfter(queued, Cat({rest, error}));
  // The 12-byte delta event fits where the reply began.
  EXPECT_BYTES(queued, DeltaEvent(0, {{10, 1}, {50, 2}, {90, 0xff}}));
  EXPECT_BYTES(out, error);
  EXPECT_EQ(record_.reply_remaining, 0u);
}

TEST_F(LbxReencode, DeltaOfASplitReplyLongerThanItsHeadRunsIntoTheNextBuffer) {
  EnableCache(16, 100);
  const Bytes first = Reply(100);
  Run(first);
  Bytes second = first;
  second[9] += 3;
  second[40] += 4;
  second[77] += 5;
  Bytes queued(second.begin(), second.begin() + 8);
  Run(queued);
  Bytes out = RunAfter(queued, Bytes(second.begin() + 8, second.end()));
  const Bytes delta = DeltaEvent(0, {{9, 3}, {40, 4}, {77, 5}});
  EXPECT_BYTES(queued, Bytes(delta.begin(), delta.begin() + 8));
  EXPECT_BYTES(out, Bytes(delta.begin() + 8, delta.end()));
}

TEST_F(LbxReencode, SplitRepliesThatCannotBeJoinedPassAsTheyAre) {
  EnableCache(16, 100);
  const Bytes reply = Reply(100);
  Run(reply);

  // Over three buffers.
  Bytes a(reply.begin(), reply.begin() + 40), b(reply.begin() + 40, reply.begin() + 70),
      c(reply.begin() + 70, reply.end());
  Bytes queuedA = Run(a);
  Bytes queuedB = RunAfter(queuedA, b);
  EXPECT_BYTES(queuedA, a);
  EXPECT_BYTES(queuedB, b);
  EXPECT_EQ(record_.reply_remaining, 30u);
  EXPECT_BYTES(RunAfter(queuedB, c), c);
  EXPECT_BYTES(queuedB, b);

  // Another client's output was queued after the reply's head.
  Bytes head(reply.begin(), reply.begin() + 40);
  Bytes queued = Run(head);
  proxy_->olast_id = 0;
  Bytes tail(reply.begin() + 40, reply.end());
  EXPECT_BYTES(RunAfter(queued, tail), tail);
  EXPECT_BYTES(queued, head);

  // Nothing is queued any more (the head has been written).
  proxy_->olast_id = kClientId;
  Run(head);
  EXPECT_BYTES(Run(tail), tail);
}

TEST_F(LbxReencode, ARunningReplyLongerThanTheCacheIsLeftAlone) {
  EnableCache(16, 64);
  const Bytes reply = Reply(100);
  Bytes queued = Run(Bytes(reply.begin(), reply.begin() + 40));
  Bytes tail(reply.begin() + 40, reply.end());
  const Bytes error = Message(0);
  EXPECT_BYTES(RunAfter(queued, Cat({tail, error})), Cat({tail, error}));
  EXPECT_EQ(queued.size(), 40u);
}

// ---- Delta events ---------------------------------------------------------------------

TEST_F(LbxReencode, MessagesCloseToACachedOneGoOutAsDeltaEvents) {
  EnableCache(16, 64);
  const Bytes message = Message(33);  // ClientMessage: never squished
  EXPECT_BYTES(Run(message), message);

  Bytes three = message;
  three[4] += 1;
  three[5] -= 1;
  three[31] ^= 0x80;
  EXPECT_BYTES(Run(three), DeltaEvent(0, {{4, 1}, {5, 0xff}, {31, 0x80}}));

  // Nine differences: whole, and cached as entry 2.
  Bytes nine = message;
  for (int i = 10; i < 19; i++) nine[i] = 0;
  EXPECT_BYTES(Run(nine), nine);
  EXPECT_BYTES(Run(nine), DeltaEvent(2, {}));
  EXPECT_BYTES(Run(three), DeltaEvent(1, {}));
  // Entries 2 and 3 both hold it: the newer one is named.
  EXPECT_BYTES(Run(nine), DeltaEvent(3, {}));
}

TEST_F(LbxReencode, DeltaEventsAreCodedAfterSquishingAndCloseUpTheBuffer) {
  EnableCache(16, 64);
  proxy_->dosquishing = true;
  const Bytes expose = Message(12);
  Bytes other = expose;
  other[2] += 1;  // the next sequence number
  const Bytes error = Message(0, 9);
  Bytes squished(expose.begin(), expose.begin() + 20);
  squished[18] = squished[19] = 0;
  EXPECT_BYTES(Run(Cat({expose, other, error})), Cat({squished, DeltaEvent(0, {{2, 1}}), error}));
}

TEST_F(LbxReencode, DeltaEventLengthIsInTheProxysOrder) {
  Orders(false, true);
  EnableCache(16, 64);
  const Bytes message = Message(0);
  Run(message);
  Bytes close = message;
  close[8] += 1;
  EXPECT_BYTES(Run(close), DeltaEvent(0, {{8, 1}}, true));
}

TEST_F(LbxReencode, ConnectionSetUpIsDeltaCodedAsOneMessage) {
  EnableCache(16, 64);
  client_.state = ClientStateInitial;
  // The set-up block is not read as messages: its first byte is 1 and its
  // "length" would run past the buffer.
  Bytes setup(44);
  for (size_t i = 0; i < setup.size(); i++) setup[i] = static_cast<uint8_t>(0x80 + i);
  setup[0] = 1;
  EXPECT_BYTES(Run(setup), setup);
  Bytes next = setup;
  next[0x20] += 4;
  EXPECT_BYTES(Run(next), DeltaEvent(0, {{0x20, 4}}));
  EXPECT_EQ(record_.reply_remaining, 0u);

  Bytes large(68, 0x33);  // beyond the cache
  EXPECT_BYTES(Run(large), large);
}

// ---- Motion -------------------------------------------------------------------------------

TEST_F(LbxReencode, MotionIsDroppedOnceTheAllowanceIsSpent) {
  const Bytes error = Message(0);
  const Motion m;
  EXPECT_BYTES(Run(Cat({error, m.Wire(), error})), Cat({error, error}));

  proxy_->motion_allowed_events = 5;
  Bytes in;
  for (int i = 0; i < 7; i++) {
    Bytes w = m.Moved(i, 0, 10 * i).Wire();
    in.insert(in.end(), w.begin(), w.end());
  }
  // The first whole, four quick ones, and the last two dropped.
  EXPECT_BYTES(Run(in), Cat({Whole(m.Wire()), Quick(10, 1, 0), Quick(10, 1, 0), Quick(10, 1, 0),
                             Quick(10, 1, 0)}));
  EXPECT_EQ(proxy_->motion_allowed_events, 0);
}

struct MotionRow {
  const char* what;
  Motion next;
  bool quick, delta;  // expected form (else whole)
  int dx, dy;
  uint32_t t;
  uint16_t s;
};

TEST_F(LbxReencode, MotionAgainstTheLastMotionEvent) {
  const Motion m;
  auto changed = [&m](auto edit) {
    Motion c = m.Moved(1, 1, 5);
    edit(c);
    return c;
  };
  const MotionRow rows[] = {
      {"10 ms and 3 pixels", m.Moved(3, 3, 10), true, false, 3, 3, 10, 0},
      {"left and up to the edge", m.Moved(-128, -128, 255), true, false, -128, -128, 255, 0},
      {"a message numbered in between", m.Moved(-2, 5, 10, 1), false, true, -2, 5, 10, 1},
      {"256 ms later", m.Moved(0, 0, 256), false, true, 0, 0, 256, 0},
      {"the longest delta", m.Moved(127, 0, 65535, 65535 - 100), false, true, 127, 0, 65535, 65435},
      {"too far right", m.Moved(128, 0, 10), false, false, 0, 0, 0, 0},
      {"too far up", m.Moved(0, -129, 10), false, false, 0, 0, 0, 0},
      {"too late", m.Moved(1, 1, 65536), false, false, 0, 0, 0, 0},
      {"an older sequence number", m.Moved(1, 1, 5, -1), false, false, 0, 0, 0, 0},
      {"the root moved otherwise", changed([](Motion& c) { c.rootX += 1; }), false, false, 0, 0, 0, 0},
      {"another child", changed([](Motion& c) { c.child = 0; }), false, false, 0, 0, 0, 0},
      {"another event window", changed([](Motion& c) { c.event += 1; }), false, false, 0, 0, 0, 0},
      {"another root", changed([](Motion& c) { c.root += 1; }), false, false, 0, 0, 0, 0},
      {"another state", changed([](Motion& c) { c.state = 0x200; }), false, false, 0, 0, 0, 0},
      {"another detail", changed([](Motion& c) { c.detail = 1; }), false, false, 0, 0, 0, 0},
      {"another screen", changed([](Motion& c) { c.sameScreen = 0; }), false, false, 0, 0, 0, 0},
  };
  for (bool clientSwapped : {false, true}) {
    for (bool proxySwapped : {false, true}) {
      for (const MotionRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.what << ", client swapped " << clientSwapped << ", proxy swapped "
                                        << proxySwapped);
        proxy_->motionCache = {};
        Orders(clientSwapped, proxySwapped);
        proxy_->motion_allowed_events = 2;
        const Bytes a = m.Wire(clientSwapped), b = row.next.Wire(clientSwapped);
        Bytes expected = row.quick   ? Quick(static_cast<uint8_t>(row.t), row.dx, row.dy)
                         : row.delta ? MotionDelta(row.dx, row.dy, row.t, row.s, proxySwapped)
                                     : Whole(b);
        EXPECT_BYTES(Run(Cat({a, b})), Cat({Whole(a), expected}));
      }
    }
  }
}

TEST_F(LbxReencode, MotionCacheFollowsEachDeltaAndEachWholeEvent) {
  proxy_->motion_allowed_events = 10;
  const Motion a;
  const Motion b = a.Moved(2, 0, 3);
  const Motion c = b.Moved(100, 100, 1);  // against b, not a
  Motion d = c.Moved(1, 1, 1);
  d.child = 9;
  const Motion e = d.Moved(-1, -1, 2);  // against d's windows
  EXPECT_BYTES(Run(Cat({a.Wire(), b.Wire(), c.Wire(), d.Wire(), e.Wire()})),
               Cat({Whole(a.Wire()), Quick(3, 2, 0), Quick(1, 100, 100), Whole(d.Wire()), Quick(2, -1, -1)}));
}

TEST_F(LbxReencode, MotionCacheTurnsToTheOrderOfEachClient) {
  proxy_->motion_allowed_events = 10;
  const Motion a;
  Orders(true, false);
  EXPECT_BYTES(Run(a.Wire(true)), Whole(a.Wire(true)));
  Orders(false, false);
  EXPECT_BYTES(Run(a.Moved(1, 2, 3).Wire()), Quick(3, 1, 2));
  Orders(true, false);
  EXPECT_BYTES(Run(a.Moved(2, 4, 6).Wire(true)), Quick(3, 1, 2));
}

TEST_F(LbxReencode, WholeMotionEventsAreDeltaCoded) {
  EnableCache(16, 64);
  proxy_->motion_allowed_events = 10;
  const Motion a;
  Motion b = a.Moved(0, 0, 1);
  b.child = 0x400009;  // whole, but close to a
  // Time (bytes 4-7) and child (bytes 16-19) differ in one byte each.
  EXPECT_BYTES(Run(Cat({a.Wire(), b.Wire()})), Cat({Whole(a.Wire()), DeltaEvent(0, {{4, 1}, {16, 2}})}));
}

}  // namespace
