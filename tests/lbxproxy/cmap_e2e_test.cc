// Colour allocation through the LBX proxy against the built server: the
// proxy grabs the colormap and answers AllocColor itself, with the pixels and
// colours the server gives a client connected directly; the server counts
// the cells for the proxied client (it may free each once), the client's
// sequence numbers stay right, and a client connected directly allocates in
// the same colormap meanwhile.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lbxproxy/proxy_child.h"
#include "lbxproxy/stock_window.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace {

struct Allocated {
  int error = 0;  // the error code, 0 for a reply
  uint32_t pixel = 0;
  uint16_t red = 0, green = 0, blue = 0;
  bool operator==(const Allocated&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Allocated& a) {
  return os << "{error " << a.error << ", pixel " << hwtest::Hex(a.pixel) << ", rgb " << a.red << " " << a.green
            << " " << a.blue << "}";
}

// A request's reply, or none with *error set to the error code that came
// instead (-1 when neither came).
template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> Answer(Reply* reply, xcb_generic_error_t** e, int* error) {
  std::unique_ptr<Reply, decltype(&std::free)> r(reply, &std::free);
  *error = *e ? (*e)->error_code : r ? 0 : -1;
  if (*e) r.reset();
  std::free(*e);
  return r;
}

Allocated Alloc(hwtest::XcbClient& x, xcb_colormap_t cmap, uint16_t r, uint16_t g, uint16_t b) {
  Allocated a;
  xcb_generic_error_t* e = nullptr;
  const auto reply = Answer(xcb_alloc_color_reply(x.c(), xcb_alloc_color(x.c(), cmap, r, g, b), &e), &e, &a.error);
  if (!reply) return a;
  a.pixel = reply->pixel;
  a.red = reply->red;
  a.green = reply->green;
  a.blue = reply->blue;
  return a;
}

struct Colour {
  uint16_t r, g, b;
};

// Requested colours: exact channel values, values the visual rounds, the
// extremes, and repeats (the same cell again).
const std::vector<Colour> kColours = {
    {0xffff, 0, 0},      {0x2020, 0x4040, 0xc0c0}, {0, 0, 0},      {0xffff, 0xffff, 0xffff},
    {12345, 54321, 999}, {0x80ff, 0x7f00, 0x0101}, {0xffff, 0, 0}, {12345, 54321, 999},
};

// xlogo in the colours it asks for, run against `display`: its window's
// pixels on the server `x` is connected to, once they are drawn and steady.
std::vector<uint8_t> LogoPixels(hwtest::XcbClient& x, const std::string& display) {
  const std::vector<std::string> argv = {"xlogo", "-fg", "red", "-bg", "#2040c0", "-geometry", "100x80+30+30"};
  lbxproxytest::Child logo(argv, display);
  return lbxproxytest::SettledPixels(x, {30, 30, 100, 80});
}

class LbxProxyColormap : public ::testing::Test {
 protected:
  // The server's options: the default screen is 24-bit TrueColor.
  virtual hwtest::ServerOptions serverOptions() const { return {}; }

  void SetUp() override {
    server_ = std::make_unique<hwtest::ServerHarness>(serverOptions());
    ASSERT_TRUE(server_->start()) << server_->error();
    lbxproxytest::ProxyOptions options;
    options.claimFrom = 720;
    proxy_ = std::make_unique<lbxproxytest::Proxy>(server_->displayName(), options);
    ASSERT_TRUE(proxy_->ready()) << proxy_->why();
    proxied_ = proxy_->display();
  }
  void TearDown() override {
    if (proxy_ && proxy_->ready()) {
      EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy_->stop()));
    }
    EXPECT_EQ(server_->stop() & 0x7f, 0) << server_->serverOutput();
  }

  // A stock client through the proxy draws with the colours it asked for:
  // the same pixels as run directly.
  void expectLogoInItsColours() {
    hwtest::XcbClient x(server_->display());
    ASSERT_TRUE(x.ok());
    const std::vector<uint8_t> direct = LogoPixels(x, server_->displayName());
    ASSERT_FALSE(direct.empty());
    const std::vector<uint8_t> viaProxy = LogoPixels(x, proxied_);
    EXPECT_TRUE(viaProxy == direct) << "the proxied xlogo's pixels differ; the proxy said:\n" << proxy_->log();
    EXPECT_NE(proxy_->log().find("grabbed"), std::string::npos) << proxy_->log();
  }

  std::unique_ptr<hwtest::ServerHarness> server_;
  std::string proxied_;
  std::unique_ptr<lbxproxytest::Proxy> proxy_;
};

TEST_F(LbxProxyColormap, AllocColorAnsweredByTheProxyAsTheServerAnswers) {
  // Directly first: the server's answers.
  std::vector<Allocated> direct;
  {
    hwtest::XcbClient d(server_->display());
    ASSERT_TRUE(d.ok());
    for (const Colour& c : kColours) direct.push_back(Alloc(d, d.screen()->default_colormap, c.r, c.g, c.b));
    for (const Allocated& a : direct) ASSERT_EQ(a.error, 0) << a;
  }

  hwtest::XcbClient p(proxied_);
  ASSERT_TRUE(p.ok());
  const xcb_colormap_t cmap = p.screen()->default_colormap;
  for (size_t i = 0; i < kColours.size(); ++i) {
    const Colour& c = kColours[i];
    EXPECT_EQ(Alloc(p, cmap, c.r, c.g, c.b), direct[i]) << "colour " << i;
    if (i == 0) p.Sync();  // the grab's reply in: the rest are the proxy's to answer
  }
  // The sequence numbers still agree: a round trip and a request's error
  // come back for the right requests.
  p.Sync();
  EXPECT_EQ(Alloc(p, 0x00badbad, 1, 2, 3).error, XCB_COLORMAP);
  const std::string log = proxy_->log();
  EXPECT_NE(log.find("colormap " + hwtest::Hex(cmap) + ": grabbed"), std::string::npos) << log;
  EXPECT_NE(log.find("answered by the proxy"), std::string::npos) << log;

  // The server holds each cell for the proxied client as often as it was
  // allocated: every allocation can be freed once, and no more.
  std::vector<uint32_t> pixels;
  for (const Allocated& a : direct) pixels.push_back(a.pixel);
  EXPECT_EQ(p.ErrorOf(xcb_free_colors_checked(p.c(), cmap, 0, uint32_t(pixels.size()), pixels.data())), 0);
  EXPECT_EQ(p.ErrorOf(xcb_free_colors_checked(p.c(), cmap, 0, 1, &pixels[0])), XCB_ACCESS)
      << "the server counted more allocations than the client made";
}

TEST_F(LbxProxyColormap, DirectClientAllocatesWhileTheProxyHasTheColormap) {
  hwtest::XcbClient p(proxied_);
  ASSERT_TRUE(p.ok());
  const xcb_colormap_t cmap = p.screen()->default_colormap;
  // The grab: asked for with the first allocation, used by the second
  // (once a round trip has seen the grab's reply in).
  ASSERT_EQ(Alloc(p, cmap, 0xffff, 0, 0).error, 0);
  p.Sync();
  ASSERT_EQ(Alloc(p, cmap, 0x2020, 0x4040, 0xc0c0).error, 0);
  ASSERT_NE(proxy_->log().find("answered by the proxy"), std::string::npos) << proxy_->log();

  // A direct client, then the proxied one again: each answer is what the
  // server gives with no proxy about.
  hwtest::XcbClient d(server_->display());
  ASSERT_TRUE(d.ok());
  std::vector<Allocated> expected;
  {
    hwtest::XcbClient alone(server_->display());
    for (const Colour& c : kColours) expected.push_back(Alloc(alone, cmap, c.r, c.g, c.b));
  }
  for (size_t i = 0; i < kColours.size(); ++i) {
    const Colour& c = kColours[i];
    EXPECT_EQ(Alloc(d, cmap, c.r, c.g, c.b), expected[i]) << "direct, colour " << i;
    EXPECT_EQ(Alloc(p, cmap, c.r, c.g, c.b), expected[i]) << "proxied, colour " << i;
  }
  // The map of the default visual is static: the server never holds it for
  // the proxy, so it has nothing to ask back.
  EXPECT_NE(proxy_->log().find("a static map the server does not hold"), std::string::npos) << proxy_->log();
  EXPECT_EQ(proxy_->log().find("released"), std::string::npos) << proxy_->log();
}

struct Named {
  int error = 0;
  uint32_t pixel = 0;
  uint16_t exact[3] = {0, 0, 0};
  uint16_t visual[3] = {0, 0, 0};
  bool operator==(const Named& o) const {
    return error == o.error && pixel == o.pixel && std::equal(exact, exact + 3, o.exact) &&
           std::equal(visual, visual + 3, o.visual);
  }
};

std::ostream& operator<<(std::ostream& os, const Named& n) {
  return os << "{error " << n.error << ", pixel " << hwtest::Hex(n.pixel) << ", exact " << n.exact[0] << " "
            << n.exact[1] << " " << n.exact[2] << ", visual " << n.visual[0] << " " << n.visual[1] << " "
            << n.visual[2] << "}";
}

Named AllocNamed(hwtest::XcbClient& x, xcb_colormap_t cmap, const std::string& name) {
  Named n;
  xcb_generic_error_t* e = nullptr;
  const auto reply = Answer(
      xcb_alloc_named_color_reply(x.c(), xcb_alloc_named_color(x.c(), cmap, uint16_t(name.size()), name.data()), &e),
      &e, &n.error);
  if (!reply) return n;
  n.pixel = reply->pixel;
  n.exact[0] = reply->exact_red;
  n.exact[1] = reply->exact_green;
  n.exact[2] = reply->exact_blue;
  n.visual[0] = reply->visual_red;
  n.visual[1] = reply->visual_green;
  n.visual[2] = reply->visual_blue;
  return n;
}

// Colour names: the first time the server answers through the proxy, which
// learns the colour; the next time the proxy answers, as the server would.
TEST_F(LbxProxyColormap, NamedColoursAnsweredByTheProxyOnceKnown) {
  const std::vector<std::string> names = {"red", "navy blue", "SkyBlue", "gray50", "no such colour", "RED"};
  std::vector<Named> direct;
  xcb_colormap_t cmap = 0;
  {
    hwtest::XcbClient d(server_->display());
    ASSERT_TRUE(d.ok());
    cmap = d.screen()->default_colormap;
    for (const std::string& name : names) direct.push_back(AllocNamed(d, cmap, name));
  }
  ASSERT_EQ(direct[4].error, XCB_NAME) << "an unknown name";
  hwtest::XcbClient p(proxied_);
  ASSERT_TRUE(p.ok());
  // The map is grabbed by a first AllocColor (its reply in after a round
  // trip).
  ASSERT_EQ(Alloc(p, cmap, 0, 0, 0).error, 0);
  p.Sync();
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(AllocNamed(p, cmap, names[i]), direct[i]) << names[i] << ", round " << round;
  }
  EXPECT_NE(proxy_->log().find("AllocNamedColor of client"), std::string::npos) << proxy_->log();
  // Each allocation counted once by the server: two of each known name.
  std::vector<uint32_t> pixels;
  for (const Named& n : direct) {
    if (n.error == 0) pixels.insert(pixels.end(), {n.pixel, n.pixel});
  }
  EXPECT_EQ(p.ErrorOf(xcb_free_colors_checked(p.c(), cmap, 0, uint32_t(pixels.size()), pixels.data())), 0);
  EXPECT_EQ(p.ErrorOf(xcb_free_colors_checked(p.c(), cmap, 0, 1, &pixels[0])), XCB_ACCESS);
}

// Raw clients of either byte order through the proxy: the same answers as
// the server gives, each reply after the one to the request before it.
TEST_F(LbxProxyColormap, ClientsOfEitherByteOrderGetTheServersAnswers) {
  std::vector<Allocated> direct;
  xcb_colormap_t cmap = 0;
  {
    hwtest::XcbClient d(server_->display());
    ASSERT_TRUE(d.ok());
    cmap = d.screen()->default_colormap;
    for (const Colour& c : kColours) direct.push_back(Alloc(d, cmap, c.r, c.g, c.b));
  }
  for (const hwtest::ByteOrder order : {hwtest::ByteOrder::LSBFirst, hwtest::ByteOrder::MSBFirst}) {
    SCOPED_TRACE(order == hwtest::ByteOrder::MSBFirst ? "big-endian" : "little-endian");
    hwtest::RawClient c(order);
    ASSERT_TRUE(c.connectDisplay(proxy_->number())) << c.error();
    hwtest::SetupInfo setup;
    ASSERT_TRUE(c.handshake(&setup)) << c.error();
    ASSERT_EQ(setup.roots.at(0).defaultColormap, cmap);
    for (size_t i = 0; i < kColours.size(); ++i) {
      // GetInputFocus and AllocColor together: the focus reply, which the
      // server makes, comes first.
      const Colour& k = kColours[i];
      const int focus = c.send(c.request(43));
      const int alloc = c.send(c.request(84).put32(cmap).put16(k.r).put16(k.g).put16(k.b).put16(0));
      const hwtest::Packet f = c.readPacket();
      const hwtest::Packet a = c.readPacket();
      ASSERT_TRUE(a.isReply() && f.isReply()) << "colour " << i;
      EXPECT_EQ(a.sequence(), uint16_t(alloc)) << "colour " << i;
      EXPECT_EQ(f.sequence(), uint16_t(focus)) << "colour " << i;
      Allocated got;
      got.red = a.card16(8);
      got.green = a.card16(10);
      got.blue = a.card16(12);
      got.pixel = a.card32(16);
      EXPECT_EQ(got, direct[i]) << "colour " << i;
    }
  }
  EXPECT_NE(proxy_->log().find("answered by the proxy"), std::string::npos) << proxy_->log();
}

TEST_F(LbxProxyColormap, StockClientGetsItsColours) { expectLogoInItsColours(); }

// An 8-bit PseudoColor screen: its default colormap is dynamic, so the
// server holds it for the proxy while the proxy answers, and takes it back
// when a client connected directly allocates in it.
class LbxProxyPseudoColormap : public LbxProxyColormap {
 protected:
  hwtest::ServerOptions serverOptions() const override {
    hwtest::ServerOptions options;
    options.args = {"-depth", "8"};
    return options;
  }
};

TEST_F(LbxProxyPseudoColormap, ADirectAllocationTakesTheGrabBackAndCompletes) {
  // What the same allocations give with no proxy about, on a server of its
  // own: two clients connected directly.
  std::vector<Allocated> expected;
  {
    hwtest::ServerHarness alone(serverOptions());
    ASSERT_TRUE(alone.start()) << alone.error();
    hwtest::XcbClient first(alone.display()), second(alone.display());
    ASSERT_TRUE(first.ok() && second.ok());
    const xcb_colormap_t cmap = first.screen()->default_colormap;
    for (size_t i = 0; i < 3; ++i) expected.push_back(Alloc(first, cmap, kColours[i].r, kColours[i].g, kColours[i].b));
    expected.push_back(Alloc(second, cmap, 0x1111, 0x2222, 0x3333));
    expected.push_back(Alloc(first, cmap, kColours[4].r, kColours[4].g, kColours[4].b));
    for (const Allocated& a : expected) ASSERT_EQ(a.error, 0) << a;
  }

  hwtest::XcbClient p(proxied_);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p.screen()->root_depth, 8);
  const xcb_colormap_t cmap = p.screen()->default_colormap;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Alloc(p, cmap, kColours[i].r, kColours[i].g, kColours[i].b), expected[i]) << "proxied, colour " << i;
    // The grab's reply is in after a round trip: the next ones are the
    // proxy's to answer.
    if (i == 0) p.Sync();
  }
  ASSERT_NE(proxy_->log().find("answered by the proxy"), std::string::npos) << proxy_->log();
  ASSERT_EQ(proxy_->log().find("released"), std::string::npos) << "the proxy holds the map\n" << proxy_->log();

  // The direct client's AllocColor waits for the map, the server asks the
  // proxy for it, and the allocation completes as it would with no proxy.
  hwtest::XcbClient d(server_->display());
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(Alloc(d, cmap, 0x1111, 0x2222, 0x3333), expected[3]);
  EXPECT_NE(proxy_->log().find("colormap " + hwtest::Hex(cmap) + ": released (the server asked for it)"),
            std::string::npos)
      << proxy_->log();
  // The proxied client goes on allocating after the release.
  EXPECT_EQ(Alloc(p, cmap, kColours[4].r, kColours[4].g, kColours[4].b), expected[4]);
}

TEST_F(LbxProxyPseudoColormap, StockClientGetsItsColours) { expectLogoInItsColours(); }

}  // namespace
