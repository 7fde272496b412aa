// Colormap grabs end to end, in both byte orders: a raw proxy grabs the
// default colormap of an 8-bit PseudoColor screen for a client behind it,
// ordinary clients' colour requests wait until the proxy gives the map
// back, the proxy hears of cells other clients free, and a smart grab
// after nothing changed comes without a description.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "support/lbx_raw_proxy.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

// The cells a one-list description with 1-byte pixels and 8-bit values
// names as in use; false when it does not parse.
bool CellsInUse(const std::vector<uint8_t>& d, std::set<uint32_t>* used) {
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t code = d[i++];
    if (code == 0) return true;
    if (code < 1 || code > 4 || i >= d.size()) return false;
    const uint32_t first = d[i++];
    uint32_t last = first;
    if (code >= 3) {
      if (i >= d.size()) return false;
      last = d[i++];
      if (last <= first) return false;
    }
    for (uint32_t p = first; p <= last; p++) used->insert(p);
    if (code == 2 || code == 4) i += 3 * (last - first + 1);
  }
  return false;
}

class LbxCmapGrab : public testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.args = {"-depth", "8"};
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
    proxy_ = std::make_unique<LbxRawProxy>(GetParam());
    ASSERT_TRUE(proxy_->connect(*server_));
    // No delta caches: every reply comes whole.
    ASSERT_TRUE(proxy_->startProxy(LbxOptionList({LbxDeltaOption(0, 0, 0), LbxDeltaOption(1, 0, 0)})).isReply());
    proxy_->newClient(1, GetParam());
    ASSERT_TRUE(proxy_->setupOf(1).ok());
    const ScreenInfo& root = proxy_->setup().roots.at(0);
    ASSERT_EQ(root.rootDepth, 8);
    cmap_ = root.defaultColormap;
  }
  void TearDown() override {
    proxy_.reset();
    if (server_) {
      EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
    }
  }

  // GrabCmap for client 1: the reply (it takes no sequence number).
  LbxUnit Grab() {
    proxy_->sendFor(1, proxy_->lbxBuilder(X_LbxGrabCmap).put32(cmap_), false);
    return proxy_->replyFor(1, proxy_->sequenceOf(1));
  }
  void Release() { proxy_->sendFor(1, proxy_->lbxBuilder(X_LbxReleaseCmap).put32(cmap_)); }

  std::unique_ptr<RawClient> Ordinary() {
    auto c = std::make_unique<RawClient>(GetParam());
    EXPECT_TRUE(c->connectDisplay(server_->display()));
    SetupInfo setup;
    EXPECT_TRUE(c->handshake(&setup));
    return c;
  }
  int AllocColor(RawClient& c, uint16_t r, uint16_t g, uint16_t b) {
    return c.send(c.request(X_AllocColor).put32(cmap_).put16(r).put16(g).put16(b).put16(0));
  }

  std::unique_ptr<ServerHarness> server_;
  std::unique_ptr<LbxRawProxy> proxy_;
  uint32_t cmap_ = 0;
};

TEST_P(LbxCmapGrab, OrdinaryAllocationsWaitForTheProxyToReleaseTheMap) {
  LbxUnit grab = Grab();
  ASSERT_TRUE(grab.isReply()) << ReadStatusName(grab.status);
  const uint8_t flags = grab.card8(1);
  EXPECT_EQ(flags & 0xf0, 0);  // one list, 1-byte pixels, dynamic, full description
  ASSERT_EQ(flags & 0x0f, 7);
  ASSERT_EQ(grab.bytes.size(), 32 + 4 * size_t{grab.card32(4)});
  std::set<uint32_t> used;
  ASSERT_TRUE(CellsInUse(std::vector<uint8_t>(grab.bytes.begin() + 8, grab.bytes.end()), &used));
  EXPECT_TRUE(used.count(proxy_->setup().roots[0].blackPixel));
  EXPECT_TRUE(used.count(proxy_->setup().roots[0].whitePixel));
  uint32_t firstFree = 0;
  while (used.count(firstFree)) firstFree++;

  // Two ordinary clients ask for the same colour: the proxy is asked once
  // to give the map back.
  auto a = Ordinary();
  auto b = Ordinary();
  const int seqA = AllocColor(*a, 0x1111, 0x2222, 0x3333);
  LbxUnit ev = proxy_->lbxEvent(LbxReleaseCmapEvent);
  ASSERT_TRUE(ev.ok()) << ReadStatusName(ev.status);
  EXPECT_EQ(ev.card32(4), cmap_);
  const int seqB = AllocColor(*b, 0x1111, 0x2222, 0x3333);
  // The stalled requests have not taken the first free cell: the proxy's
  // allocation there, of another colour, goes in first.
  proxy_->sendFor(1, proxy_->lbxBuilder(X_LbxAllocColor)
                        .put32(cmap_)
                        .put32(firstFree)
                        .put16(0x1357)
                        .put16(0x2468)
                        .put16(0x369c)
                        .put16(0));
  const uint16_t sync = proxy_->sendFor(1, proxy_->requestFor(1, X_GetInputFocus));
  std::vector<LbxUnit> seen;
  LbxUnit syncReply = proxy_->replyFor(1, sync, &seen);
  ASSERT_TRUE(syncReply.isReply());
  for (const LbxUnit& u : seen) EXPECT_FALSE(u.isError() && u.client == 1) << "error " << int(u.card8(1));
  Release();

  Packet ra = a->readReplyOrError(static_cast<uint16_t>(seqA));
  Packet rb = b->readReplyOrError(static_cast<uint16_t>(seqB));
  ASSERT_TRUE(ra.isReply());
  ASSERT_TRUE(rb.isReply());
  EXPECT_EQ(ra.card32(16), rb.card32(16));
  EXPECT_GT(ra.card32(16), firstFree);
  EXPECT_FALSE(used.count(ra.card32(16)));
  seen.clear();
  ASSERT_TRUE(proxy_->ownRoundTrip(&seen).isReply());
  for (const LbxUnit& u : seen) EXPECT_FALSE(u.kind == LbxUnit::LbxEvent && u.lbxSubtype() == LbxReleaseCmapEvent);

  // Allocated in between: the next grab describes the map again, with the
  // cells the proxy and the clients took.
  grab = Grab();
  ASSERT_TRUE(grab.isReply());
  EXPECT_EQ(grab.card8(1) & 0x80, 0);
  std::set<uint32_t> now;
  ASSERT_TRUE(CellsInUse(std::vector<uint8_t>(grab.bytes.begin() + 8, grab.bytes.end()), &now));
  EXPECT_TRUE(now.count(firstFree));
  EXPECT_TRUE(now.count(ra.card32(16)));

  // The shared cell is reported once the last of the two frees it.
  const uint32_t shared = ra.card32(16);
  for (RawClient* c : {a.get(), b.get()}) {
    const int seq = c->send(c->request(X_FreeColors).put32(cmap_).put32(0).put32(shared));
    Packet sync2 = c->readReplyOrError(static_cast<uint16_t>(c->send(c->request(X_GetInputFocus))));
    ASSERT_TRUE(sync2.isReply()) << "FreeColors " << seq;
  }
  ev = proxy_->lbxEvent(LbxFreeCellsEvent);
  ASSERT_TRUE(ev.ok());
  EXPECT_EQ(ev.card32(4), cmap_);
  EXPECT_EQ(ev.card32(8), shared);
  EXPECT_EQ(ev.card32(12), shared);
}

TEST_P(LbxCmapGrab, SmartGrabAfterNothingChangedHasNoDescription) {
  ASSERT_TRUE(Grab().isReply());
  Release();
  LbxUnit grab = Grab();
  ASSERT_TRUE(grab.isReply());
  EXPECT_EQ(grab.card8(1), 0x80);
  EXPECT_EQ(grab.card32(4), 0u);
  EXPECT_EQ(grab.bytes.size(), 32u);
}

TEST_P(LbxCmapGrab, EveryColourRequestWaitsAndRunsAfterTheRelease) {
  auto a = Ordinary();
  struct Case {
    const char* name;
    Request request;
  };
  const Case cases[] = {
      {"AllocColor", a->request(X_AllocColor).put32(cmap_).put16(0x7777).put16(0x8888).put16(0x9999).put16(0)},
      {"AllocNamedColor", a->request(85).put32(cmap_).put16(4).put16(0).putString("gold").pad()},
      {"AllocColorCells", a->request(86, 0).put32(cmap_).put16(2).put16(1)},
      {"AllocColorPlanes", a->request(87, 0).put32(cmap_).put16(1).put16(1).put16(0).put16(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Grab().isReply());
    const int seq = a->send(c.request);
    LbxUnit ev = proxy_->lbxEvent(LbxReleaseCmapEvent);
    ASSERT_TRUE(ev.ok()) << ReadStatusName(ev.status);
    Release();
    Packet reply = a->readReplyOrError(static_cast<uint16_t>(seq));
    ASSERT_TRUE(reply.isReply()) << "error " << int(reply.data1());
    EXPECT_EQ(reply.sequence(), static_cast<uint16_t>(seq));
  }
}

TEST_P(LbxCmapGrab, AnotherProxysGrabWaitsForTheRelease) {
  ASSERT_TRUE(Grab().isReply());
  LbxRawProxy second(GetParam());
  ASSERT_TRUE(second.connect(*server_));
  ASSERT_TRUE(second.startProxy(LbxOptionList({LbxDeltaOption(0, 0, 0), LbxDeltaOption(1, 0, 0)})).isReply());
  second.newClient(1, GetParam());
  ASSERT_TRUE(second.setupOf(1).ok());
  second.sendFor(1, second.lbxBuilder(X_LbxGrabCmap).put32(cmap_), false);
  LbxUnit ev = proxy_->lbxEvent(LbxReleaseCmapEvent);
  ASSERT_TRUE(ev.ok()) << ReadStatusName(ev.status);
  EXPECT_EQ(ev.card32(4), cmap_);
  Release();
  LbxUnit grab = second.replyFor(1, second.sequenceOf(1));
  ASSERT_TRUE(grab.isReply()) << ReadStatusName(grab.status);
  EXPECT_EQ(grab.card8(1) & 0xf0, 0);  // another proxy: the whole description
  // Now the first proxy's grab waits in turn.
  proxy_->sendFor(1, proxy_->lbxBuilder(X_LbxGrabCmap).put32(cmap_), false);
  ev = second.lbxEvent(LbxReleaseCmapEvent);
  ASSERT_TRUE(ev.ok());
  second.sendFor(1, second.lbxBuilder(X_LbxReleaseCmap).put32(cmap_));
  ASSERT_TRUE(proxy_->replyFor(1, proxy_->sequenceOf(1)).isReply());
}

TEST_P(LbxCmapGrab, AProxyThatGoesWhileHoldingTheMapLetsTheWaitingClientsRun) {
  ASSERT_TRUE(Grab().isReply());
  auto a = Ordinary();
  const int seq = AllocColor(*a, 0x1111, 0x2222, 0x3333);
  ASSERT_TRUE(proxy_->lbxEvent(LbxReleaseCmapEvent).ok());
  proxy_.reset();
  Packet reply = a->readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(reply.isReply());
  // The map is nobody's now: allocation goes straight on.
  Packet again = a->readReplyOrError(static_cast<uint16_t>(AllocColor(*a, 0x4444, 0x5555, 0x6666)));
  EXPECT_TRUE(again.isReply());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, LbxCmapGrab, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? "LSB" : "MSB";
                         });

}  // namespace
}  // namespace hwtest
