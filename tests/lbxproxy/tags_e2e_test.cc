// Fonts, keyboard maps and modifier maps through the LBX proxy against the
// built server: the proxy asks for them in their tagged forms, keeps what the
// server sends once, and answers later requests from its store. Clients see
// the same answers and pixels as directly, in either byte order; the server's
// invalidation of a closed font or a changed map reaches the proxy's store.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lbxproxy/proxy_child.h"
#include "lbxproxy/stock_window.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace {

using hwtest::ByteOrder;
using hwtest::CommandResult;
using hwtest::Packet;
using hwtest::RawClient;
using hwtest::SetupInfo;

constexpr const char* kNoBigfont = "XF86BIGFONT_DISABLE=1";

// A raw client of one byte order that opens a font and asks about it.
struct FontAsker {
  RawClient c;
  SetupInfo setup;
  uint32_t font = 0;

  explicit FontAsker(ByteOrder order) : c(order) {}
  bool connect(int display) { return c.connectDisplay(display) && c.handshake(&setup); }
  void open(const std::string& name) {
    font = setup.ridBase | 1;
    c.send(c.request(45).put32(font).put16(uint16_t(name.size())).put16(0).putString(name).pad());
  }
  Packet query(uint32_t id) { return c.readReplyOrError(uint16_t(c.send(c.request(47).put32(id)))); }
  void closeFont() { c.send(c.request(46).put32(font)); }
  // GetKeyboardMapping and GetModifierMapping.
  Packet keyboard(uint8_t first, uint8_t count) {
    return c.readReplyOrError(uint16_t(c.send(c.request(101).put8(first).put8(count).put16(0))));
  }
  Packet modifiers() { return c.readReplyOrError(uint16_t(c.send(c.request(119)))); }
};

class LbxProxyTags : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    // The log on a pipe: the tests wait on its lines as they come.
    lbxproxytest::ProxyOptions options;
    options.claimFrom = 760;
    options.extra = extraArgs();
    options.log = lbxproxytest::Stderr::Pipe;
    proxy_ = std::make_unique<lbxproxytest::Proxy>(server_.displayName(), options);
    ASSERT_TRUE(proxy_->ready()) << "the proxy did not start: " << proxy_->why();
    proxyDisplay_ = proxy_->number();
    ready_ = true;
  }
  void TearDown() override {
    if (proxy_ && ready_) {
      EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy_->stop()));
    }
    EXPECT_EQ(server_.stop() & 0x7f, 0) << server_.serverOutput();
  }

  virtual std::vector<std::string> extraArgs() const { return {}; }
  std::string proxied() const { return proxy_->display(); }
  CommandResult runProxied(const std::vector<std::string>& argv) const { return proxy_->run(argv, 30000); }

  hwtest::ServerHarness server_;
  int proxyDisplay_ = -1;
  std::unique_ptr<lbxproxytest::Proxy> proxy_;
  bool ready_ = false;
};

const std::string kStored = "font data stored";
// A font the server itself does not hold open (it keeps "fixed").
constexpr const char* kLargeFont = "-adobe-helvetica-medium-r-normal--60-*-*-*-p-*-iso8859-1";
const std::string kFromStore = "alone; font data from the store";

// QueryFont twice on each of two fonts: the first reply for a font brings
// its data, every later one only the tag; each answer equals the direct one,
// for a client of either byte order (the data kept in the order of the
// client that fetched them).
TEST_F(LbxProxyTags, FontRepliesEqualDirectAndRepeatsCarryOnlyTheTag) {
  struct Case {
    ByteOrder order;
    const char* name;
    bool first;  // the first asker of the font brings its data
  };
  // "fixed" has metrics small enough to come packed, the large one not; the
  // wide one has rows of characters and a reply of hundreds of kilobytes.
  const char* large = kLargeFont;
  const char* wide = "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1";
  const Case cases[] = {{ByteOrder::LSBFirst, "fixed", true}, {ByteOrder::MSBFirst, "fixed", false},
                        {ByteOrder::MSBFirst, large, true},   {ByteOrder::LSBFirst, large, false},
                        {ByteOrder::MSBFirst, wide, true},    {ByteOrder::LSBFirst, wide, false}};
  std::vector<std::unique_ptr<FontAsker>> held;  // keep the fonts open
  size_t stored = 0, fromStore = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + (k.order == ByteOrder::MSBFirst ? " MSB" : " LSB"));
    auto direct = std::make_unique<FontAsker>(k.order);
    auto viaProxy = std::make_unique<FontAsker>(k.order);
    ASSERT_TRUE(direct->connect(server_.display()));
    ASSERT_TRUE(viaProxy->connect(proxyDisplay_)) << proxy_->log();
    direct->open(k.name);
    viaProxy->open(k.name);
    for (int round = 0; round < 2; ++round) {
      const Packet want = direct->query(direct->font);
      const Packet got = viaProxy->query(viaProxy->font);
      ASSERT_TRUE(want.isReply());
      ASSERT_TRUE(got.isReply()) << proxy_->log();
      EXPECT_GT(want.bytes.size(), 60u);
      EXPECT_TRUE(got.bytes == want.bytes) << "round " << round << ": " << got.bytes.size() << " bytes, direct "
                                           << want.bytes.size();
    }
    // Every answer but the first asker's first came from the store.
    stored += k.first ? 1 : 0;
    fromStore += k.first ? 1 : 2;
    EXPECT_TRUE(proxy_->waitLog(kFromStore, fromStore)) << proxy_->log();
    EXPECT_EQ(proxy_->logCount(kStored), stored) << proxy_->log();
    held.push_back(std::move(direct));
    held.push_back(std::move(viaProxy));
  }
  EXPECT_EQ(proxy_->logCount("bytes, packed metrics)"), 2u) << proxy_->log();
  EXPECT_EQ(proxy_->logCount("bytes, full metrics)"), 1u) << proxy_->log();
  // An unknown font is the core error, as directly.
  const Packet want = held[0]->query(0x7fff0001);
  const Packet got = held[1]->query(0x7fff0001);
  ASSERT_TRUE(want.isError() && got.isError());
  EXPECT_TRUE(got.bytes == want.bytes);
}

// The font goes when its last user closes it: only then does the server
// invalidate the tag, and the proxy drops it; a later query brings the data
// again under a new tag.
TEST_F(LbxProxyTags, ClosingTheLastUserInvalidatesTheFontTag) {
  FontAsker a(ByteOrder::LSBFirst), b(ByteOrder::MSBFirst), direct(ByteOrder::MSBFirst);
  ASSERT_TRUE(a.connect(proxyDisplay_) && b.connect(proxyDisplay_) && direct.connect(server_.display()));
  a.open(kLargeFont);
  b.open(kLargeFont);
  direct.open(kLargeFont);
  ASSERT_TRUE(a.query(a.font).isReply());
  ASSERT_TRUE(b.query(b.font).isReply());
  ASSERT_TRUE(proxy_->waitLog(kFromStore, 1)) << proxy_->log();
  a.closeFont();
  // b still holds the font: its tag still stands.
  ASSERT_TRUE(b.query(b.font).isReply());
  ASSERT_TRUE(proxy_->waitLog(kFromStore, 2)) << proxy_->log();
  EXPECT_EQ(proxy_->logCount("invalidated by the server"), 0u) << proxy_->log();
  b.closeFont();
  direct.closeFont();
  EXPECT_TRUE(proxy_->waitLog("(font) invalidated by the server; dropped")) << proxy_->log();
  b.open(kLargeFont);
  direct.open(kLargeFont);
  const Packet got = b.query(b.font), want = direct.query(direct.font);
  ASSERT_TRUE(got.isReply() && want.isReply());
  EXPECT_TRUE(proxy_->waitLog(kStored, 2)) << proxy_->log();
  // The same reply but for the sequence number (the two sent different
  // numbers of requests).
  ASSERT_EQ(got.bytes.size(), want.bytes.size());
  EXPECT_EQ(got.bytes[1], want.bytes[1]);
  EXPECT_TRUE(std::equal(got.bytes.begin() + 4, got.bytes.end(), want.bytes.begin() + 4));
}

TEST_F(LbxProxyTags, FontToolsMatchDirect) {
  const CommandResult direct = server_.run({"xlsfonts"});
  const CommandResult viaProxy = runProxied({"xlsfonts"});
  ASSERT_EQ(viaProxy.exitCode(), 0) << viaProxy.describe() << viaProxy.err;
  EXPECT_FALSE(direct.out.empty());
  EXPECT_EQ(viaProxy.out, direct.out);

  // xfd draws the font's glyphs from the metrics QueryFont gave it (the
  // core request: the client library would otherwise ask another extension).
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  const lbxproxytest::StockRun run{{"xfd", "-fn", "fixed", "-geometry", "+10+10"}, {kNoBigfont}, 3};
  std::vector<uint8_t> pixels;
  lbxproxytest::Area first;
  ASSERT_NO_FATAL_FAILURE(lbxproxytest::DrawnDirectly(x, run, server_.displayName(), &first, &pixels));
  ASSERT_NO_FATAL_FAILURE(
      lbxproxytest::ExpectDrawnTheSame(x, run, proxied(), first, pixels, [this] { return proxy_->log(); }));
  EXPECT_GE(proxy_->logCount(kStored), 1u) << proxy_->log();
}

TEST_F(LbxProxyTags, KeyboardAndModifierMapsMatchDirect) {
  for (const char* what : {"-pk", "-pm"}) {
    const CommandResult direct = server_.run({"xmodmap", what});
    ASSERT_EQ(direct.exitCode(), 0) << direct.describe() << direct.err;
    for (int round = 0; round < 2; ++round) {
      const CommandResult viaProxy = runProxied({"xmodmap", what});
      ASSERT_EQ(viaProxy.exitCode(), 0) << viaProxy.describe() << viaProxy.err << proxy_->log();
      EXPECT_EQ(viaProxy.out, direct.out) << what << " round " << round;
    }
  }
  EXPECT_TRUE(proxy_->waitLog("alone; keyboard map data from the store")) << proxy_->log();
  EXPECT_TRUE(proxy_->waitLog("alone; modifier map data from the store")) << proxy_->log();

  // A change of the map invalidates the tags; the proxy then answers with
  // the new map.
  const CommandResult change = server_.run({"xmodmap", "-e", "keycode 38 = q Q", "-e", "add mod3 = q"});
  ASSERT_EQ(change.exitCode(), 0) << change.describe() << change.err;
  EXPECT_TRUE(proxy_->waitLog("(keyboard map) invalidated by the server; dropped")) << proxy_->log();
  EXPECT_TRUE(proxy_->waitLog("(modifier map) invalidated by the server; dropped")) << proxy_->log();
  for (const char* what : {"-pk", "-pm"}) {
    const CommandResult direct = server_.run({"xmodmap", what});
    const CommandResult viaProxy = runProxied({"xmodmap", what});
    EXPECT_EQ(viaProxy.out, direct.out) << what << " after the change";
  }
}

// Parts of the keyboard map and the refused ranges, in both byte orders:
// answers equal the direct ones (a refused range is the core error).
TEST_F(LbxProxyTags, KeyboardRangesAndErrorsMatchDirect) {
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    FontAsker direct(order), viaProxy(order);
    ASSERT_TRUE(direct.connect(server_.display()) && viaProxy.connect(proxyDisplay_));
    const unsigned lo = direct.setup.minKeyCode, hi = direct.setup.maxKeyCode;
    const struct {
      unsigned first, count;
    } ranges[] = {{lo, 1}, {38, 3}, {hi, 1}, {lo, hi - lo + 1}, {40, 0}, {lo - 1, 1}, {hi, 2}, {hi + 1, 0}};
    for (const auto& r : ranges) {
      SCOPED_TRACE("first " + std::to_string(r.first) + " count " + std::to_string(r.count));
      const Packet want = direct.keyboard(uint8_t(r.first), uint8_t(r.count));
      const Packet got = viaProxy.keyboard(uint8_t(r.first), uint8_t(r.count));
      ASSERT_TRUE(want.ok() && got.ok());
      EXPECT_TRUE(got.bytes == want.bytes) << (want.isError() ? "error" : "reply");
    }
    const Packet want = direct.modifiers(), got = viaProxy.modifiers();
    ASSERT_TRUE(want.isReply() && got.isReply());
    EXPECT_TRUE(got.bytes == want.bytes);
  }
}

// A proxy that keeps nothing gives every tag up once its reply is answered
// and tells the server, which then sends the data with every reply.
class LbxProxyTagsKeptNone : public LbxProxyTags {
  std::vector<std::string> extraArgs() const override { return {"-tagbytes", "0"}; }
};

TEST_F(LbxProxyTagsKeptNone, EveryReplyBringsItsDataAgain) {
  FontAsker direct(ByteOrder::LSBFirst), viaProxy(ByteOrder::LSBFirst);
  ASSERT_TRUE(direct.connect(server_.display()) && viaProxy.connect(proxyDisplay_));
  direct.open("fixed");
  viaProxy.open("fixed");
  for (int round = 0; round < 2; ++round) {
    const Packet want = direct.query(direct.font), got = viaProxy.query(viaProxy.font);
    ASSERT_TRUE(want.isReply() && got.isReply()) << proxy_->log();
    EXPECT_TRUE(got.bytes == want.bytes);
  }
  const CommandResult keys = server_.run({"xmodmap", "-pk"});
  for (int round = 0; round < 2; ++round) EXPECT_EQ(runProxied({"xmodmap", "-pk"}).out, keys.out);
  EXPECT_TRUE(proxy_->waitLog("given up to keep the store in bounds", 4)) << proxy_->log();
  EXPECT_EQ(proxy_->logCount(kStored), 2u) << proxy_->log();
  EXPECT_EQ(proxy_->logCount("keyboard map data stored"), 2u) << proxy_->log();
  EXPECT_EQ(proxy_->logCount("alone"), 0u) << proxy_->log();
}

}  // namespace
