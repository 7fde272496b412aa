// Proxies and the clients behind them, end to end: a raw proxy starts on
// the server, brings clients in, sends their requests and takes the
// multiplexed answers apart, in both byte orders.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lbx/proxy_session.h"
#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "support/lbx_raw_proxy.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

ByteOrder Other(ByteOrder order) { return order == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst; }

class LbxSession : public LbxProxyTest {
 protected:
  uint16_t InternAtom(LbxRawProxy& proxy, uint32_t id, const std::string& name) {
    return proxy.sendFor(
        id,
        proxy.requestFor(id, X_InternAtom).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
  }

  // An ordinary client beside the proxies.
  std::unique_ptr<RawClient> Watcher() {
    auto c = std::make_unique<RawClient>(GetParam());
    EXPECT_TRUE(c->connectDisplay(server_.display()));
    EXPECT_TRUE(c->handshake(&watcherSetup_));
    return c;
  }

  // Whether the drawable exists, asked by an ordinary client.
  static bool Exists(RawClient& c, uint32_t drawable) {
    Packet p = c.readReplyOrError(static_cast<uint16_t>(c.send(c.request(X_GetGeometry).put32(drawable))));
    EXPECT_TRUE(p.ok());
    return p.isReply();
  }

  // Waits (a round trip at a time) until the drawable is gone.
  static bool GoesAway(RawClient& c, uint32_t drawable) {
    for (int i = 0; i < 200; i++) {
      if (!Exists(c, drawable)) return true;
      usleep(25000);
    }
    return false;
  }

  uint32_t CreateWindow(LbxRawProxy& proxy, uint32_t id, uint32_t wid) {
    proxy.sendFor(id, proxy.requestFor(id, X_CreateWindow)
                          .put32(wid)
                          .put32(proxy.setup().roots.at(0).root)
                          .put16(0)
                          .put16(0)
                          .put16(10)
                          .put16(10)
                          .put16(0)
                          .put16(1)
                          .put32(0)
                          .put32(0));
    return wid;
  }

  SetupInfo watcherSetup_;
};

TEST_P(LbxSession, TwoClientsGetTheirSetUpsAndRepliesBetweenSwitchEvents) {
  auto proxy = StartProxy();
  ASSERT_TRUE(proxy);
  std::vector<LbxUnit> seen;
  proxy->newClient(1, GetParam());
  proxy->newClient(2, GetParam());
  LbxUnit setup1 = proxy->setupOf(1, &seen);
  LbxUnit setup2 = proxy->setupOf(2, &seen);
  ASSERT_TRUE(setup1.ok() && setup2.ok());
  const size_t screens = proxy->setup().roots.size();
  for (const LbxUnit* s : {&setup1, &setup2}) {
    EXPECT_EQ(s->card8(0), 1);  // success
    EXPECT_EQ(s->card8(1), 1);  // normal change type
    EXPECT_EQ(s->card16(2), 11);
    EXPECT_EQ(s->card16(4), 0);
    EXPECT_EQ(s->card16(6), screens + 2);  // data words + 1
    EXPECT_EQ(s->bytes.size(), 12 + 4 * (screens + 1));
    EXPECT_EQ(s->card32(8), 0u);  // tag
  }
  const uint32_t base1 = setup1.card32(12), base2 = setup2.card32(12);
  EXPECT_NE(base1, 0u);
  EXPECT_NE(base1, base2);
  // Each set-up came right after a switch event naming its client.
  int switches = 0;
  for (const LbxUnit& u : seen)
    if (u.kind == LbxUnit::Switch) {
      EXPECT_EQ(u.bytes.size(), 8u);
      switches++;
    }
  EXPECT_GE(switches, 1);

  const uint16_t a1 = InternAtom(*proxy, 1, "LBX_SESSION_ATOM");
  const uint16_t f2 = proxy->sendFor(2, proxy->requestFor(2, X_GetInputFocus));
  const uint16_t f1 = proxy->sendFor(1, proxy->requestFor(1, X_GetInputFocus));
  EXPECT_EQ(a1, 1);
  EXPECT_EQ(f2, 1);
  EXPECT_EQ(f1, 2);
  LbxUnit atom = proxy->replyFor(1, a1);
  ASSERT_TRUE(atom.isReply());
  EXPECT_NE(atom.card32(8), 0u);
  LbxUnit focus2 = proxy->replyFor(2, f2);
  ASSERT_TRUE(focus2.isReply());
  LbxUnit focus1 = proxy->replyFor(1, f1);
  ASSERT_TRUE(focus1.isReply());

  // A switch event comes only where the client changes: never twice in a
  // row, never naming the client already named.
  uint32_t named = 0;
  bool lastWasSwitch = false;
  for (const LbxUnit& u : proxy->history()) {
    if (u.kind == LbxUnit::Switch) {
      EXPECT_FALSE(lastWasSwitch);
      EXPECT_NE(u.card32(4), named);
      named = u.card32(4);
    }
    lastWasSwitch = u.kind == LbxUnit::Switch;
  }

  // The same atom for the other client and for an ordinary one.
  auto watcher = Watcher();
  Packet direct = watcher->readReplyOrError(static_cast<uint16_t>(
      watcher->send(watcher->request(X_InternAtom, 1).put16(16).put16(0).putString("LBX_SESSION_ATOM").pad())));
  ASSERT_TRUE(direct.isReply());
  EXPECT_EQ(direct.card32(8), atom.card32(8));
}

TEST_P(LbxSession, AClientOfTheOtherByteOrderGetsItsSetUpSwappedButTheLengthInTheProxysOrder) {
  auto proxy = StartProxy();
  const ByteOrder other = Other(GetParam());
  proxy->newClient(7, other);
  LbxUnit setup = proxy->setupOf(7);
  ASSERT_TRUE(setup.ok());
  EXPECT_EQ(setup.order, other);
  EXPECT_EQ(setup.card16(2), 11);  // swapped versions
  EXPECT_EQ(setup.card16(4), 0);
  const uint16_t length = WireReader(GetParam(), setup.bytes.data(), setup.bytes.size()).card16(6);
  EXPECT_EQ(length, proxy->setup().roots.size() + 2);
  EXPECT_NE(setup.card32(12), 0u);  // the resource base, in the client's order
  EXPECT_EQ(setup.card32(12) & 0x1FFFFF, 0u);

  const uint16_t seq = proxy->sendFor(7, proxy->requestFor(7, X_GetInputFocus));
  LbxUnit focus = proxy->replyFor(7, seq);
  ASSERT_TRUE(focus.isReply());
  EXPECT_EQ(focus.card32(4), 0u);
}

TEST_P(LbxSession, WithoutAnOptionListTheProxyStartsWithDefaults) {
  LbxRawProxy proxy(GetParam());
  ASSERT_TRUE(proxy.connect(server_));
  Packet reply = proxy.startProxy(nullptr);
  ASSERT_TRUE(reply.isReply());
  EXPECT_EQ(reply.data1(), 255);
  EXPECT_EQ(reply.replyLength(), 0u);
  EXPECT_NE(NewClient(proxy, 1, GetParam()), 0u);
}

TEST_P(LbxSession, ClosingAClientSendsOneCloseEventAndFreesItsResources) {
  auto proxy = StartProxy();
  const uint32_t base = NewClient(*proxy, 1, GetParam());
  NewClient(*proxy, 2, GetParam());
  const uint32_t wid = CreateWindow(*proxy, 1, base | 1);
  auto watcher = Watcher();
  const uint16_t g = proxy->sendFor(2, proxy->requestFor(2, X_GetGeometry).put32(wid));
  ASSERT_TRUE(proxy->replyFor(2, g).isReply());

  proxy->sendFor(1, proxy->lbxBuilder(X_LbxCloseClient).put32(1).encode());
  std::vector<LbxUnit> seen;
  LbxUnit close = proxy->lbxEvent(LbxCloseEvent, &seen);
  ASSERT_TRUE(close.ok());
  EXPECT_EQ(close.client, 0u);  // on the proxy's own connection
  EXPECT_EQ(close.card32(4), 1u);
  EXPECT_EQ(close.bytes.size(), 32u);

  const uint16_t g2 = proxy->sendFor(2, proxy->requestFor(2, X_GetGeometry).put32(wid));
  LbxUnit gone = proxy->replyFor(2, g2, &seen);
  ASSERT_TRUE(gone.isError());
  EXPECT_EQ(gone.card8(1), BadDrawable);
  LbxUnit trip = proxy->ownRoundTrip(&seen);
  ASSERT_TRUE(trip.isReply());
  for (const LbxUnit& u : seen) EXPECT_FALSE(u.kind == LbxUnit::LbxEvent && u.lbxSubtype() == LbxCloseEvent);
}

TEST_P(LbxSession, ClosingTheProxyClosesEveryClientBehindIt) {
  auto proxy = StartProxy();
  const uint32_t base1 = NewClient(*proxy, 1, GetParam());
  const uint32_t base2 = NewClient(*proxy, 2, GetParam());
  CreateWindow(*proxy, 1, base1 | 1);
  CreateWindow(*proxy, 2, base2 | 1);
  ASSERT_TRUE(proxy->ownRoundTrip().isReply());
  auto watcher = Watcher();
  ASSERT_TRUE(Exists(*watcher, base1 | 1));
  ASSERT_TRUE(Exists(*watcher, base2 | 1));
  proxy->raw().close();
  EXPECT_TRUE(GoesAway(*watcher, base1 | 1));
  EXPECT_TRUE(GoesAway(*watcher, base2 | 1));
  EXPECT_TRUE(server_.running());
}

TEST_P(LbxSession, AClientKillingItsOwnProxyGoesWithItAndNothingItSentAfterIsServed) {
  auto proxy = std::make_unique<LbxRawProxy>(GetParam());
  ASSERT_TRUE(proxy->connect(server_));
  // A window of the proxy's own, made while it is still an ordinary client.
  RawClient& own = proxy->raw();
  const uint32_t window = proxy->setup().ridBase | 1;
  ASSERT_EQ(own.errorOf(own.request(X_CreateWindow, 0).put32(window).put32(proxy->setup().roots.at(0).root)
                            .put16(0).put16(0).put16(10).put16(10).put16(0).put16(InputOutput).put32(0).put32(0)
                            .encode()),
            Success);
  ASSERT_TRUE(proxy->startProxy(LbxOptionList(LbxPlainOutputOptions())).isReply());
  NewClient(*proxy, 1);
  NewClient(*proxy, 2);
  // Client 1 kills the proxy's window, that is the proxy, and with it
  // itself; requests behind the kill in the same write are never served.
  std::vector<uint8_t> bytes = proxy->requestFor(1, X_KillClient).put32(window).encode();
  for (int i = 0; i < 8; i++) {
    const std::vector<uint8_t> more = proxy->requestFor(1, X_GetInputFocus).encode();
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  proxy->sendFor(1, bytes);
  EXPECT_TRUE(proxy->waitForClose());
  auto watcher = Watcher();
  EXPECT_TRUE(GoesAway(*watcher, window));
  EXPECT_TRUE(server_.running());
}

TEST_P(LbxSession, The128thProxyIsRefusedAndAClosedProxysPlaceIsTakenAgain) {
  std::vector<std::unique_ptr<LbxRawProxy>> proxies;
  for (int i = 0; i < 127; i++) {
    proxies.push_back(StartProxy());
    ASSERT_FALSE(HasFailure()) << "proxy " << i + 1;
  }
  auto refused = std::make_unique<LbxRawProxy>(GetParam());
  ASSERT_TRUE(refused->connect(server_));
  const std::vector<uint8_t> none = LbxOptionList({});
  Packet error = refused->startProxy(none);
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.errorCode(), BadAlloc);

  // One goes; a new proxy takes its place.
  proxies[40]->raw().close();
  proxies.erase(proxies.begin() + 40);
  Packet later;
  for (int i = 0; i < 200; i++) {
    later = refused->startProxy(none);
    if (!later.isError()) break;
    usleep(25000);
  }
  EXPECT_TRUE(later.isReply());
}

TEST_P(LbxSession, StopProxyIsTheProxysOwn) {
  auto proxy = StartProxy();
  NewClient(*proxy, 1, GetParam());
  const uint16_t seq = proxy->sendFor(1, proxy->lbxRequest(X_LbxStopProxy));
  LbxUnit error = proxy->replyFor(1, seq);
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.card8(1), proxy->firstError());
  EXPECT_EQ(error.card8(10), proxy->major());
  EXPECT_EQ(error.card16(8), X_LbxStopProxy);

  // From the proxy itself: its clients go and it answers as an ordinary
  // client again.
  proxy->sendOwn(proxy->lbxRequest(X_LbxStopProxy));
  proxy->sendOwn(Request(GetParam(), X_GetInputFocus).encode());
  const uint16_t own = proxy->sequenceOf(0);
  LbxUnit focus = proxy->waitFor([own](const LbxUnit& u) { return u.kind == LbxUnit::Packet && u.card16(2) == own; });
  ASSERT_TRUE(focus.ok());
  EXPECT_EQ(focus.card8(0), 1);
}

TEST_P(LbxSession, AClientOfProtocol11Point1IsRefused) {
  auto proxy = StartProxy();
  proxy->newClient(3, GetParam(), 11, 1);
  LbxUnit refusal = proxy->setupOf(3);
  ASSERT_TRUE(refusal.ok());
  EXPECT_EQ(refusal.card8(0), 0);
  const size_t length = refusal.card8(1);
  ASSERT_GE(refusal.bytes.size(), 8 + length);
  EXPECT_EQ(std::string(refusal.bytes.begin() + 8, refusal.bytes.begin() + 8 + static_cast<long>(length)),
            "Protocol version mismatch");
  LbxUnit close = proxy->lbxEvent(LbxCloseEvent);
  ASSERT_TRUE(close.ok());
  EXPECT_EQ(close.card32(4), 3u);
}

TEST_P(LbxSession, NewClientAndSwitchCheckTheIds) {
  auto proxy = StartProxy();
  NewClient(*proxy, 1, GetParam());
  struct Case {
    const char* what;
    uint32_t id;
  };
  for (const Case& c : {Case{"id 0", 0}, Case{"an id in use", 1}}) {
    Request r = proxy->lbxBuilder(X_LbxNewClient);
    r.put32(c.id);
    std::vector<uint8_t> prefix = EncodeConnectionPrefix(GetParam());
    r.putBytes(prefix.data(), prefix.size());
    proxy->sendOwn(r.encode());
    LbxUnit error = proxy->replyFor(0, proxy->sequenceOf(0));
    ASSERT_TRUE(error.isError()) << c.what;
    EXPECT_EQ(error.card8(1), proxy->firstError()) << c.what;
    EXPECT_EQ(error.card32(4), c.id) << c.what;
  }
  // A Switch to an id nobody has: refused, and what follows is the proxy's own.
  proxy->switchTo(0);
  proxy->sendBytes(proxy->lbxRequest(X_LbxSwitch, {99}));
  LbxUnit error = proxy->waitFor([](const LbxUnit& u) { return u.isError(); });
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error.client, 0u);
  EXPECT_EQ(error.card8(1), proxy->firstError());
  EXPECT_EQ(error.card32(4), 99u);
  proxy->sendBytes(Request(GetParam(), X_GetInputFocus).encode());
  proxy->setSequence(0, proxy->sequenceOf(0) + 1);
  EXPECT_TRUE(proxy->replyFor(0, proxy->sequenceOf(0)).isReply());
}

TEST_P(LbxSession, AProxiedClientsRequestLengthsAreCheckedAsADirectClients) {
  auto proxy = StartProxy();
  NewClient(*proxy, 1, GetParam());
  const uint16_t seq = proxy->sendFor(1, proxy->requestFor(1, X_GetInputFocus).put32(0));  // 2 words
  LbxUnit error = proxy->replyFor(1, seq);
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.card8(1), BadLength);
  const uint16_t next = proxy->sendFor(1, proxy->requestFor(1, X_GetInputFocus));
  EXPECT_TRUE(proxy->replyFor(1, next).isReply());
}

TEST_P(LbxSession, GrabNoticesReachTheOtherProxyAndItsClientsWait) {
  auto a = StartProxy();
  auto b = StartProxy();
  NewClient(*a, 1, GetParam());
  NewClient(*b, 1, GetParam());
  a->sendFor(1, a->requestFor(1, X_GrabServer));
  const uint16_t ta = a->sendFor(1, a->requestFor(1, X_GetInputFocus));
  std::vector<LbxUnit> seenA;
  ASSERT_TRUE(a->replyFor(1, ta, &seenA).isReply());

  const uint16_t tb = b->sendFor(1, b->requestFor(1, X_GetInputFocus));
  std::vector<LbxUnit> seenB;
  LbxUnit notice = b->lbxEvent(LbxListenToOne, &seenB);
  ASSERT_TRUE(notice.ok());
  EXPECT_EQ(notice.card32(4), 0xFFFFFFFFu);
  for (const LbxUnit& u : seenB) EXPECT_FALSE(u.isReply());
  // Nothing more for B while the grab lasts.
  LbxUnit quiet = b->next(300);
  EXPECT_FALSE(quiet.ok() && quiet.isReply());

  a->sendFor(1, a->requestFor(1, X_UngrabServer));
  const uint16_t ta2 = a->sendFor(1, a->requestFor(1, X_GetInputFocus));
  ASSERT_TRUE(a->replyFor(1, ta2, &seenA).isReply());
  // A was told its own client holds the grab.
  bool told = false;
  for (const LbxUnit& u : seenA)
    if (u.kind == LbxUnit::LbxEvent && u.lbxSubtype() == LbxListenToOne) told = u.card32(4) == 1;
  EXPECT_TRUE(told);

  seenB.clear();
  LbxUnit ungrab = b->lbxEvent(LbxListenToAll, &seenB);
  ASSERT_TRUE(ungrab.ok());
  LbxUnit reply = b->replyFor(1, tb);
  EXPECT_TRUE(reply.isReply());
}

TEST_P(LbxSession, InternAtomsAnswersThePaddedReply) {
  auto proxy = StartProxy();
  auto watcher = Watcher();
  struct Case {
    int names;
    size_t bytes;
    uint32_t length;
  };
  for (const Case& c : {Case{3, 32, 0}, Case{10, 48, 4}}) {
    Request r = proxy->lbxBuilder(X_LbxInternAtoms);
    r.put16(static_cast<uint16_t>(c.names));
    std::vector<std::string> names;
    for (int i = 0; i < c.names; i++) names.push_back("LBX_ATOMS_" + std::to_string(c.names) + "_" + std::to_string(i));
    for (const std::string& n : names) r.put16(static_cast<uint16_t>(n.size())).putString(n);
    r.pad();
    proxy->sendOwn(r.encode());
    LbxUnit reply = proxy->replyFor(0, proxy->sequenceOf(0));
    ASSERT_TRUE(reply.isReply()) << c.names;
    EXPECT_EQ(reply.bytes.size(), c.bytes) << c.names;
    EXPECT_EQ(reply.card32(4), c.length) << c.names;
    for (int i = 0; i < c.names; i++) {
      Packet direct = watcher->readReplyOrError(
          static_cast<uint16_t>(watcher->send(watcher->request(X_InternAtom, 1)
                                                  .put16(static_cast<uint16_t>(names[i].size()))
                                                  .put16(0)
                                                  .putString(names[i])
                                                  .pad())));
      ASSERT_TRUE(direct.isReply());
      EXPECT_EQ(reply.card32(8 + 4 * i), direct.card32(8)) << names[i];
    }
  }
  // Only the proxy itself may intern.
  NewClient(*proxy, 1, GetParam());
  const uint16_t seq =
      proxy->sendFor(1, proxy->lbxBuilder(X_LbxInternAtoms).put16(1).put16(1).putString("X").pad().encode());
  LbxUnit error = proxy->replyFor(1, seq);
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.card8(1), proxy->firstError());
}

TEST_P(LbxSession, ModifySequenceAdvancesTheSequenceByItsAdjustment) {
  auto proxy = StartProxy();
  NewClient(*proxy, 1, GetParam());
  const uint16_t before = proxy->sequenceOf(1);
  proxy->sendFor(1, proxy->lbxBuilder(X_LbxModifySequence).put32(5).encode(), false);
  proxy->setSequence(1, before + 5u);
  const uint16_t seq = proxy->sendFor(1, proxy->requestFor(1, X_GetInputFocus));
  EXPECT_EQ(seq, before + 6);
  EXPECT_TRUE(proxy->replyFor(1, seq).isReply());
}

TEST_P(LbxSession, QueryVersionAndSyncAnswer) {
  auto proxy = StartProxy();
  proxy->sendOwn(proxy->lbxRequest(X_LbxQueryVersion));
  LbxUnit version = proxy->replyFor(0, proxy->sequenceOf(0));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 1);
  EXPECT_EQ(version.card16(10), 0);
  // Sync takes no sequence number: its reply carries the last one.
  proxy->sendOwn(proxy->lbxRequest(X_LbxSync), false);
  LbxUnit sync = proxy->replyFor(0, proxy->sequenceOf(0));
  ASSERT_TRUE(sync.isReply());
  EXPECT_EQ(sync.bytes.size(), 32u);
}

TEST_P(LbxSession, AProxyThatDiesMidRequestTakesOnlyItselfAndItsClients) {
  auto proxy = StartProxy();
  const uint32_t base = NewClient(*proxy, 1, GetParam());
  CreateWindow(*proxy, 1, base | 1);
  ASSERT_TRUE(proxy->ownRoundTrip().isReply());
  proxy->switchTo(1);
  std::vector<uint8_t> half =
      proxy->requestFor(1, X_InternAtom).put16(40).put16(0).putString(std::string(40, 'x')).encode();
  half.resize(10);
  auto watcher = Watcher();
  proxy->sendBytes(half);
  proxy->raw().close();
  EXPECT_TRUE(GoesAway(*watcher, base | 1));
  EXPECT_TRUE(server_.running());
}

TEST_P(LbxSession, XcZlibCompressesTheStreamBothWays) {
  LbxRawProxy proxy(GetParam());
  ASSERT_TRUE(proxy.connect(server_));
  std::vector<LbxOption> list = LbxPlainOutputOptions();
  list.insert(list.begin(), LbxZlibOption(6));
  const std::vector<uint8_t> options = LbxOptionList(list);
  Packet reply = proxy.startProxy(options, true);
  ASSERT_TRUE(reply.isReply());
  EXPECT_EQ(reply.data1(), 3);    // every option accepted
  EXPECT_EQ(reply.card8(8), 0);   // the option's index
  EXPECT_EQ(reply.card8(9), 3);   // entry length
  EXPECT_EQ(reply.card8(10), 0);  // the first type, XC-ZLIB
  NewClient(proxy, 1, GetParam());
  NewClient(proxy, 2, GetParam());
  const uint16_t a = InternAtom(proxy, 1, "LBX_ZLIB_ATOM");
  const uint16_t f = proxy.sendFor(2, proxy.requestFor(2, X_GetInputFocus));
  LbxUnit atom = proxy.replyFor(1, a);
  ASSERT_TRUE(atom.isReply());
  EXPECT_NE(atom.card32(8), 0u);
  EXPECT_TRUE(proxy.replyFor(2, f).isReply());
}

// Compressed packets sent at once carrying several clients' requests, one
// request split across two packets: the server serves all of them from
// what it has inflated, while the proxy sends nothing more and waits for
// every reply.
TEST_P(LbxSession, XcZlibServesEveryRequestSentAtOnceWithoutMoreInput) {
  LbxRawProxy proxy(GetParam());
  ASSERT_TRUE(proxy.connect(server_));
  std::vector<LbxOption> list = LbxPlainOutputOptions();
  list.insert(list.begin(), LbxZlibOption(6));
  ASSERT_TRUE(proxy.startProxy(LbxOptionList(list), true).isReply());
  NewClient(proxy, 1, GetParam());
  NewClient(proxy, 2, Other(GetParam()));
  std::vector<uint8_t> packet;
  std::vector<std::pair<uint32_t, uint16_t>> expected;
  for (int round = 0; round < 10; round++) {
    const uint32_t id = round % 2 ? 2u : 1u;
    const std::vector<uint8_t> sw = proxy.lbxRequest(X_LbxSwitch, {id});
    packet.insert(packet.end(), sw.begin(), sw.end());
    for (int i = 0; i < 6; i++) {
      std::vector<uint8_t> r = proxy.requestFor(id, X_GetInputFocus).encode();
      if (id == 2) std::swap(r[2], r[3]);  // lengths travel in the proxy's order
      packet.insert(packet.end(), r.begin(), r.end());
      const uint16_t sequence = static_cast<uint16_t>(proxy.sequenceOf(id) + 1);
      proxy.setSequence(id, sequence);
      expected.emplace_back(id, sequence);
    }
  }
  // The proxy frames 270 plain bytes a packet: a request is split
  // between the first two.
  ASSERT_GT(packet.size(), 270u);
  ASSERT_TRUE(proxy.sendBytes(packet));
  for (const auto& [id, sequence] : expected) {
    SCOPED_TRACE("client " + std::to_string(id) + " request " + std::to_string(sequence));
    EXPECT_TRUE(proxy.replyFor(id, sequence).isReply());
  }
}

// A proxy that stops reading (it has closed, or shut its reading side) may
// still have requests on their way when a write to it fails: the values it
// kept and owed the server, sent as it stopped. The server reads on to the
// proxy's end and serves them, throwing only its output away: the value is
// the property's afterwards, whether an ordinary client read it before the
// data came (and waited) or after. The write that fails is an answer to the
// proxy's last requests before the data: a reply, or the close event of a
// client it closed; the watcher seeing those requests served means the
// server has tried to write that answer.
TEST_P(LbxSession, WhatTheProxySentBeforeAWriteToItFailedIsServedBeforeItsClose) {
  auto watcher = Watcher();
  const uint32_t root = watcherSetup_.roots.at(0).root;
  ASSERT_EQ(watcher->errorOf(watcher->request(X_ChangeWindowAttributes)
                                 .put32(root)
                                 .put32(CWEventMask)
                                 .put32(PropertyChangeMask | SubstructureNotifyMask)
                                 .encode()),
            Success);
  auto intern = [&](const std::string& name) {
    Packet p = watcher->readReplyOrError(static_cast<uint16_t>(
        watcher->send(watcher->request(X_InternAtom).put16(static_cast<uint16_t>(name.size())).put16(0)
                          .putString(name).pad())));
    EXPECT_TRUE(p.isReply());
    return p.isReply() ? p.card32(8) : 0u;
  };
  const std::string value = "owed by the proxy";
  int round = 0;
  for (const bool zlib : {false, true}) {
    for (const bool closeEvent : {false, true}) {
      for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(std::string(zlib ? "XC-ZLIB" : "plain") + (closeEvent ? ", a close event" : ", a reply") +
                     (readFirst ? ", read before the data come" : ", read after"));
        ++round;
        const uint32_t held = intern("HW_LBX_OWED_" + std::to_string(round));
        const uint32_t mark = intern("HW_LBX_MARK_" + std::to_string(round));
        LbxRawProxy proxy(GetParam());
        ASSERT_TRUE(proxy.connect(server_));
        std::vector<LbxOption> list = LbxPlainOutputOptions();
        if (zlib) list.insert(list.begin(), LbxZlibOption(6));
        ASSERT_TRUE(proxy.startProxy(LbxOptionList(list), zlib).isReply());
        const uint32_t window = CreateWindow(proxy, 1, NewClient(proxy, 1) | 1);
        // The value stays with the proxy: the server keeps only its size,
        // under the tag it answers with.
        const uint16_t change = proxy.sendFor(1, proxy.lbxBuilder(X_LbxChangeProperty)
                                                     .put32(root)
                                                     .put32(held)
                                                     .put32(XA_STRING)
                                                     .put8(8)
                                                     .put8(0)
                                                     .put16(0)
                                                     .put32(static_cast<uint32_t>(value.size())));
        LbxUnit kept = proxy.replyFor(1, change);
        ASSERT_TRUE(kept.isReply());
        const uint32_t tag = kept.card32(8);
        ASSERT_NE(tag, 0u);

        ASSERT_EQ(::shutdown(proxy.raw().fd(), SHUT_RD), 0);
        if (closeEvent) {
          proxy.sendFor(1, proxy.lbxBuilder(X_LbxCloseClient).put32(1).encode());
        } else {
          proxy.sendFor(1, proxy.requestFor(1, X_GetInputFocus));
          proxy.sendFor(1, proxy.requestFor(1, X_ChangeProperty, 0)
                               .put32(root)
                               .put32(mark)
                               .put32(XA_STRING)
                               .put8(8)
                               .put8(0)
                               .put16(0)
                               .put32(1)
                               .putString("m")
                               .pad());
        }
        bool served = false;
        while (!served) {
          const Packet e = watcher->readPacket();
          if (!e.ok()) break;
          served = closeEvent ? e.eventCode() == DestroyNotify && e.card32(8) == window
                              : e.eventCode() == PropertyNotify && e.card32(8) == mark;
        }
        ASSERT_TRUE(served) << "the proxy's last requests before the data were not served";

        uint16_t read = 0;
        auto getProperty = [&] {
          read = static_cast<uint16_t>(
              watcher->send(watcher->request(X_GetProperty, 0).put32(root).put32(held).put32(0).put32(0).put32(64)));
        };
        if (readFirst) getProperty();
        Request data = proxy.lbxBuilder(X_LbxTagData).put32(tag).put32(static_cast<uint32_t>(value.size()));
        data.putString(value).pad();
        proxy.sendOwn(data.encode(), false);
        proxy.raw().close();
        if (!readFirst) getProperty();
        Packet got = watcher->readReplyOrError(read);
        ASSERT_TRUE(got.isReply());
        EXPECT_EQ(got.card32(8), XA_STRING);
        EXPECT_EQ(got.data1(), 8);
        const size_t items = std::min<size_t>(got.card32(16), got.bytes.size() - 32);
        EXPECT_EQ(std::string(got.bytes.begin() + 32, got.bytes.begin() + 32 + static_cast<long>(items)), value);
        // The proxy's close is acted on once it has been read to its end.
        EXPECT_TRUE(GoesAway(*watcher, window));
      }
    }
  }
  EXPECT_TRUE(server_.running());
}

TEST_P(LbxSession, ADeltaRequestIsDecodedAgainstTheCacheAndCachedAsDecoded) {
  auto proxy = StartProxy();
  NewClient(*proxy, 1, GetParam());
  auto watcher = Watcher();
  // The first request long enough to cache: entry 0.
  const uint16_t first = InternAtom(*proxy, 1, "LBX_DELTA_AAAA");
  ASSERT_TRUE(proxy->replyFor(1, first).isReply());
  // Byte 21 is the name's last letter: A + 1, against entry 0, then B + 2
  // against entry 1, the decoded request.
  struct Step {
    uint8_t index, add;
    const char* name;
  };
  for (const Step& step : {Step{0, 1, "LBX_DELTA_AAAB"}, Step{1, 2, "LBX_DELTA_AAAD"}}) {
    const std::vector<uint8_t> delta =
        proxy->lbxBuilder(X_LbxDelta).put8(1).put8(step.index).put8(21).put8(step.add).encode();
    const uint16_t seq = proxy->sendFor(1, delta);
    LbxUnit reply = proxy->replyFor(1, seq);
    ASSERT_TRUE(reply.isReply()) << step.name;
    Packet direct = watcher->readReplyOrError(static_cast<uint16_t>(
        watcher->send(watcher->request(X_InternAtom, 1).put16(14).put16(0).putString(step.name).pad())));
    ASSERT_TRUE(direct.isReply());
    EXPECT_NE(direct.card32(8), 0u) << step.name;
    EXPECT_EQ(reply.card32(8), direct.card32(8)) << step.name;
  }
  // A delta naming an empty entry is refused.
  const uint16_t bad = proxy->sendFor(1, proxy->lbxBuilder(X_LbxDelta).put8(1).put8(9).put8(21).put8(1).encode());
  LbxUnit error = proxy->replyFor(1, bad);
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.card8(1), 1);  // BadRequest
}

TEST_P(LbxSession, ALargeRequestIsAssembledFromItsPieces) {
  auto proxy = StartProxy();
  NewClient(*proxy, 1, GetParam());
  std::vector<uint8_t> whole =
      proxy->requestFor(1, X_InternAtom).put16(14).put16(0).putString("LBX_LARGE_NAME").pad().encode();
  ASSERT_EQ(whole.size(), 24u);
  // The pieces take no sequence numbers; the request they make does.
  proxy->sendFor(1, proxy->lbxBuilder(X_LbxBeginLargeRequest).put32(6).encode(), false);
  proxy->sendFor(1, proxy->lbxBuilder(X_LbxLargeRequestData).putBytes(whole.data(), 12).encode(), false);
  proxy->sendFor(1, proxy->lbxBuilder(X_LbxLargeRequestData).putBytes(whole.data() + 12, 12).encode(), false);
  const uint16_t seq = proxy->sendFor(1, proxy->lbxRequest(X_LbxEndLargeRequest));
  LbxUnit reply = proxy->replyFor(1, seq);
  ASSERT_TRUE(reply.isReply());
  EXPECT_NE(reply.card32(8), 0u);

  // More data than announced, and an end with the request incomplete.
  proxy->sendFor(1, proxy->lbxBuilder(X_LbxBeginLargeRequest).put32(2).encode(), false);
  const uint16_t over =
      proxy->sendFor(1, proxy->lbxBuilder(X_LbxLargeRequestData).putBytes(whole.data(), 12).encode(), false);
  LbxUnit tooMuch = proxy->replyFor(1, over);
  ASSERT_TRUE(tooMuch.isError());
  EXPECT_EQ(tooMuch.card8(1), BadAlloc);
  const uint16_t end = proxy->sendFor(1, proxy->lbxRequest(X_LbxEndLargeRequest), false);
  LbxUnit early = proxy->replyFor(1, end);
  ASSERT_TRUE(early.isError());
  EXPECT_EQ(early.card8(1), BadAlloc);
}

TEST_P(LbxSession, GetWinAttrAndGeomAnswersBothInOneReply) {
  auto proxy = StartProxy();
  const uint32_t base = NewClient(*proxy, 1, GetParam());
  const uint32_t wid = CreateWindow(*proxy, 1, base | 1);
  const uint16_t seq = proxy->sendFor(1, proxy->lbxRequest(X_LbxGetWinAttrAndGeom, {wid}));
  LbxUnit reply = proxy->replyFor(1, seq);
  ASSERT_TRUE(reply.isReply());
  ASSERT_EQ(reply.bytes.size(), 60u);
  EXPECT_EQ(reply.card32(4), 7u);
  EXPECT_EQ(reply.card16(12), 1);  // InputOutput
  EXPECT_EQ(reply.card8(26), 0);   // unmapped
  EXPECT_EQ(reply.card32(44), proxy->setup().roots.at(0).root);
  EXPECT_EQ(reply.card16(52), 10);
  EXPECT_EQ(reply.card16(54), 10);
  EXPECT_EQ(reply.card8(58), proxy->setup().roots.at(0).rootDepth);
  const uint16_t bad = proxy->sendFor(1, proxy->lbxRequest(X_LbxGetWinAttrAndGeom, {base | 77}));
  LbxUnit error = proxy->replyFor(1, bad);
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.card8(1), 3);  // BadWindow
}

TEST_P(LbxSession, AnIgnoredClientsRequestsWaitInOrderWhileItsNeighboursRun) {
  auto proxy = StartProxy();
  const uint32_t base = NewClient(*proxy, 1, GetParam());
  NewClient(*proxy, 2, GetParam());
  auto watcher = Watcher();
  Packet sync = watcher->readReplyOrError(
      static_cast<uint16_t>(watcher->send(watcher->request(98).put16(4).put16(0).putString("SYNC").pad())));
  ASSERT_TRUE(sync.isReply() && sync.card8(8));
  const uint8_t syncMajor = sync.card8(9);
  const uint32_t counter = base | 5;
  proxy->sendFor(1, proxy->requestFor(1, syncMajor, 2).put32(counter).put32(0).put32(0));  // CreateCounter 0
  // Await the counter reaching 1: the client sleeps, its later requests wait.
  proxy->sendFor(
      1, proxy->requestFor(1, syncMajor, 7).put32(counter).put32(0).put32(0).put32(1).put32(2).put32(0).put32(0));
  const uint16_t a = InternAtom(*proxy, 1, "LBX_AFTER_AWAIT");
  const uint16_t b = proxy->sendFor(1, proxy->requestFor(1, X_GetInputFocus));
  const uint16_t other = proxy->sendFor(2, proxy->requestFor(2, X_GetInputFocus));
  ASSERT_TRUE(proxy->replyFor(2, other).isReply());
  LbxUnit early = proxy->waitFor([](const LbxUnit& u) { return u.client == 1 && u.isReply(); }, 300);
  EXPECT_FALSE(early.ok()) << "a reply while the client sleeps";

  watcher->send(watcher->request(syncMajor, 3).put32(counter).put32(0).put32(1));  // SetCounter 1
  std::vector<LbxUnit> seen;
  LbxUnit first = proxy->replyFor(1, a, &seen);
  ASSERT_TRUE(first.isReply());
  LbxUnit second = proxy->replyFor(1, b, &seen);
  ASSERT_TRUE(second.isReply());
  for (const LbxUnit& u : seen) EXPECT_FALSE(u.client == 1 && u.isReply() && u.card16(2) == b) << "out of order";
  // The named client (2) is read again afterwards.
  const uint16_t again = proxy->sendFor(2, proxy->requestFor(2, X_GetInputFocus));
  EXPECT_TRUE(proxy->replyFor(2, again).isReply());
}

TEST_P(LbxSession, NewClientIsRefusedWhenNoClientSlotIsLeftAndTheIdStaysFree) {
  auto proxy = StartProxy();
  uint32_t id = 1;
  LbxUnit refusal;
  for (;; id++) {
    ASSERT_LT(id, 300u);
    proxy->newClient(id, GetParam());
    LbxUnit trip = proxy->ownRoundTrip();
    ASSERT_TRUE(trip.ok());
    refusal = proxy->waitFor(
        [&](const LbxUnit& u) { return u.client == 0 && u.isError() && u.card16(2) == trip.card16(2) - 1; }, 0);
    if (refusal.ok()) break;
  }
  EXPECT_EQ(refusal.card8(1), BadAlloc);
  // One client goes; the refused id can be had.
  proxy->sendFor(1, proxy->lbxBuilder(X_LbxCloseClient).put32(1).encode());
  ASSERT_TRUE(proxy->lbxEvent(LbxCloseEvent).ok());
  proxy->newClient(id, GetParam());
  LbxUnit setup = proxy->setupOf(id);
  ASSERT_TRUE(setup.ok());
  EXPECT_EQ(setup.card8(0), 1);
}

TEST_P(LbxSession, MalformedRequestsFromAProxyDrawErrorsAndTheServerGoesOn) {
  auto proxy = StartProxy();
  NewClient(*proxy, 1, GetParam());
  // Every minor opcode with nothing after its header (StopProxy would end
  // the proxy and is left out).
  for (int minor = 0; minor <= 60; minor++) {
    if (minor == X_LbxStopProxy) continue;
    // Those that take no sequence number.
    const bool counted =
        !(minor == X_LbxSwitch || minor == X_LbxAllowMotion || minor == 12 || minor == 25 ||
          (minor >= X_LbxBeginLargeRequest && minor <= X_LbxEndLargeRequest) || minor == 40 || minor == X_LbxSync);
    proxy->sendOwn(proxy->lbxRequest(static_cast<uint8_t>(minor)), counted);
    ASSERT_TRUE(proxy->ownRoundTrip().isReply()) << "minor " << minor;
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t error;  // 0: the proxy's extension error
    bool counted = true;
  };
  const Case cases[] = {
      {"a delta of more pairs than it holds", proxy->lbxBuilder(X_LbxDelta).put8(200).put8(0).put8(1).put8(1).encode(),
       1},
      {"a delta against an empty entry", proxy->lbxBuilder(X_LbxDelta).put8(1).put8(15).put8(1).put8(1).encode(), 1},
      {"a large request past any limit", proxy->lbxBuilder(X_LbxBeginLargeRequest).put32(0xFFFFFFFFu).encode(),
       BadAlloc, false},
      {"InternAtoms counting names it lacks", proxy->lbxBuilder(X_LbxInternAtoms).put16(1000).put16(5).encode(),
       BadLength},
      {"InternAtoms with a name running past the end",
       proxy->lbxBuilder(X_LbxInternAtoms).put16(1).put16(200).putString("AB").pad().encode(), BadLength},
      {"GetWinAttrAndGeom of no window", proxy->lbxRequest(X_LbxGetWinAttrAndGeom, {0}), 3},
      {"NewClient without a prefix", proxy->lbxRequest(X_LbxNewClient, {5}), 0xFF},
      {"ModifySequence too long", proxy->lbxRequest(X_LbxModifySequence, {1, 2}), BadLength},
  };
  for (const Case& c : cases) {
    proxy->sendOwn(c.bytes, c.counted);
    std::vector<LbxUnit> seen;
    LbxUnit trip = proxy->ownRoundTrip(&seen);
    ASSERT_TRUE(trip.isReply()) << c.what;
    if (c.error == 0xFF) continue;  // no answer of its own
    bool found = false;
    for (const LbxUnit& u : seen)
      if (u.client == 0 && u.isError()) found = u.card8(1) == (c.error ? c.error : proxy->firstError());
    EXPECT_TRUE(found) << c.what;
    proxy->dropPassed();
  }
  // The client behind the proxy still works, and so does the server.
  const uint16_t seq = proxy->sendFor(1, proxy->requestFor(1, X_GetInputFocus));
  EXPECT_TRUE(proxy->replyFor(1, seq).isReply());
  EXPECT_TRUE(server_.running());
}

TEST_P(LbxSession, WhileTheProxyItselfSleepsNothingOnItsConnectionIsRead) {
  auto proxy = StartProxy();
  NewClient(*proxy, 1, GetParam());
  auto watcher = Watcher();
  Packet sync = watcher->readReplyOrError(
      static_cast<uint16_t>(watcher->send(watcher->request(98).put16(4).put16(0).putString("SYNC").pad())));
  ASSERT_TRUE(sync.isReply() && sync.card8(8));
  const uint8_t syncMajor = sync.card8(9);
  const uint32_t counter = proxy->setup().ridBase | 9;
  proxy->sendOwn(Request(GetParam(), syncMajor, 2).put32(counter).put32(0).put32(0).encode());
  proxy->sendOwn(
      Request(GetParam(), syncMajor, 7).put32(counter).put32(0).put32(0).put32(1).put32(2).put32(0).put32(0).encode());
  const uint16_t own = proxy->sequenceOf(0) + 1;
  proxy->sendOwn(Request(GetParam(), X_GetInputFocus).encode());
  const uint16_t behind = proxy->sendFor(1, proxy->requestFor(1, X_GetInputFocus));
  LbxUnit early = proxy->waitFor([](const LbxUnit& u) { return u.isReply(); }, 300);
  EXPECT_FALSE(early.ok()) << "a reply while the proxy sleeps";

  watcher->send(watcher->request(syncMajor, 3).put32(counter).put32(0).put32(1));  // SetCounter 1
  EXPECT_TRUE(proxy->replyFor(0, own).isReply());
  EXPECT_TRUE(proxy->replyFor(1, behind).isReply());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LbxSession, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
