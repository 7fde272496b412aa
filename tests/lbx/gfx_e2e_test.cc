// Compact drawing end to end: a client behind a raw proxy draws into a
// pixmap with the compact requests, an ordinary client draws the same with
// the direct requests into one of its own, and the two pixmaps must hold
// the same pixels. Images go both ways fax-coded where that pays.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "extensions/lbx/codec/fax.h"
#include "support/lbx_raw_proxy.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

using Bytes = std::vector<uint8_t>;

// Minor opcodes of the compact requests.
enum : uint8_t {
  kPolyPoint = 13,
  kPolyLine = 14,
  kPolySegment = 15,
  kPolyRectangle = 16,
  kPolyArc = 17,
  kFillPoly = 18,
  kPolyFillRectangle = 19,
  kPolyFillArc = 20,
  kCopyArea = 26,
  kCopyPlane = 27,
  kPolyText8 = 28,
  kImageText8 = 30,
  kPutImage = 33,
  kGetImage = 34,
};
constexpr uint8_t kFaxOpcode = 2;
constexpr int kWidth = 64, kHeight = 48;

// The bitmap-compression option proposing the fax coder.
LbxOption FaxOption() {
  const std::string name = "XC-FaxG42D";
  Bytes data{1, static_cast<uint8_t>(name.size())};
  data.insert(data.end(), name.begin(), name.end());
  return LbxOption{3, data};
}

// A 1-bit image, rows padded to 32 bits; `noise` makes it code badly.
Bytes Bitmap(int width, int height, bool noise = false) {
  const int rowBytes = (width + 31) / 32 * 4;
  Bytes b(static_cast<size_t>(rowBytes * height), 0);
  uint32_t seed = 12345;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      seed = seed * 1103515245 + 12345;
      const bool set = noise ? (seed >> 16) & 1 : (x / 8 + y / 12) % 2 == 0;
      if (set) b[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return b;
}

class LbxGfxEndToEnd : public testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    proxy_ = std::make_unique<LbxRawProxy>(GetParam());
    ASSERT_TRUE(proxy_->connect(server_));
    ASSERT_TRUE(proxy_->startProxy(LbxOptionList({FaxOption(), LbxNoSquishOption(), LbxDeltaOption(1, 0, 0)})).isReply());
    proxy_->newClient(1, GetParam());
    LbxUnit setup = proxy_->setupOf(1);
    ASSERT_TRUE(setup.ok()) << ReadStatusName(setup.status);
    const uint32_t base = setup.card32(12);
    direct_ = std::make_unique<RawClient>(GetParam());
    ASSERT_TRUE(direct_->connectDisplay(server_.display()));
    ASSERT_TRUE(direct_->handshake(&directSetup_));
    const ScreenInfo& screen = directSetup_.roots.at(0);
    lsbBitmaps_ = directSetup_.bitmapBitOrder == 0;
    // Each side: a pixmap, a GC drawing white on black, one drawing black.
    for (int side = 0; side < 2; side++) {
      const uint32_t b = side == 0 ? base : directSetup_.ridBase;
      ids_[side] = {b | 1, b | 2, b | 3};
      Request pixmap = Request(GetParam(), 53, screen.rootDepth)
                           .put32(b | 1)
                           .put32(screen.root)
                           .put16(kWidth)
                           .put16(kHeight);
      Request white = Request(GetParam(), 55)
                          .put32(b | 2)
                          .put32(screen.root)
                          .put32(0x0C)
                          .put32(screen.whitePixel)
                          .put32(screen.blackPixel);
      Request black = Request(GetParam(), 55)
                          .put32(b | 3)
                          .put32(screen.root)
                          .put32(0x0C)
                          .put32(screen.blackPixel)
                          .put32(screen.whitePixel);
      for (const Request* r : {&pixmap, &white, &black}) Send(side, *r);
    }
  }
  void TearDown() override { server_.stop(); }

  struct Ids {
    uint32_t pixmap, white, black;
  };

  void Send(int side, const Request& r) {
    if (side == 0)
      proxy_->sendFor(1, r);
    else
      direct_->send(r);
  }
  // A compact request of the proxied client.
  Request Compact(uint8_t minor) { return proxy_->lbxBuilder(minor); }
  // A poly request: cache byte, padding count, ids, items.
  Request Poly(uint8_t minor, uint8_t cache, const std::vector<uint32_t>& ids, const Bytes& items) {
    const size_t used = 6 + 4 * ids.size() + items.size();
    Request r = Compact(minor).put8(cache).put8(static_cast<uint8_t>((4 - used % 4) % 4));
    for (uint32_t id : ids) r.put32(id);
    r.putBytes(items.data(), items.size());
    return r.pad();
  }
  Request Core(uint8_t opcode, uint8_t data = 0) { return direct_->request(opcode, data); }

  // Every request so far drew no error on either side.
  void ExpectNoErrors() {
    Packet p = direct_->readReplyOrError(static_cast<uint16_t>(direct_->send(Core(43))));
    ASSERT_TRUE(p.isReply()) << "direct request " << p.sequence() << " drew error " << int(p.errorCode());
    std::vector<LbxUnit> seen;
    const uint16_t seq = proxy_->sendFor(1, proxy_->requestFor(1, 43));
    LbxUnit reply = proxy_->replyFor(1, seq, &seen);
    ASSERT_TRUE(reply.isReply()) << ReadStatusName(reply.status);
    for (const LbxUnit& u : seen)
      EXPECT_FALSE(u.isError()) << "compact request " << u.card16(2) << " drew error " << int(u.card8(1));
  }

  // The image of a drawable as an ordinary client reads it.
  Bytes CoreImage(uint32_t drawable, uint8_t format, uint32_t planeMask, int x = 0, int y = 0, int w = kWidth,
                  int h = kHeight) {
    Packet p = direct_->readReplyOrError(static_cast<uint16_t>(direct_->send(
        Core(73, format).put32(drawable).put16(x).put16(y).put16(w).put16(h).put32(planeMask))));
    EXPECT_TRUE(p.isReply());
    if (!p.isReply()) return {};
    return Bytes(p.bytes.begin() + 32, p.bytes.end());
  }

  ServerHarness server_;
  std::unique_ptr<LbxRawProxy> proxy_;
  std::unique_ptr<RawClient> direct_;
  SetupInfo directSetup_;
  bool lsbBitmaps_ = false;
  Ids ids_[2];
};

TEST_P(LbxGfxEndToEnd, CompactRequestsDrawWhatTheDirectRequestsDraw) {
  const Ids& c = ids_[0];
  const Ids& d = ids_[1];
  auto direct = [&](uint8_t opcode, uint8_t data, uint32_t gc) { return Core(opcode, data).put32(d.pixmap).put32(gc); };
  auto shorts = [](Request r, std::initializer_list<int> values) {
    for (int v : values) r.put16(static_cast<uint16_t>(v));
    return r;
  };

  // Cleared with the black GC, both ids new.
  Send(0, Poly(kPolyFillRectangle, 0xFF, {c.pixmap, c.black}, {0, 0, kWidth, kHeight}));
  Send(1, shorts(direct(70, 0, d.black), {0, 0, kWidth, kHeight}));
  // The white GC new, the pixmap from the cache.
  Send(0, Poly(kPolyPoint, 0xF0, {c.white}, {3, 4, 5, 1, 10, 10}));
  Send(1, shorts(direct(64, 1, d.white), {3, 4, 5, 1, 10, 10}));
  Send(0, Poly(kPolyLine, 0x00, {}, {1, 30, 20, 0xEC, 30, 10}));
  Send(1, shorts(direct(65, 1, d.white), {1, 30, 20, -20, 30, 10}));
  Send(0, Poly(kPolySegment, 0x00, {}, {5, 40, 10, 2, 3, 1, 20, 0xFD}));
  Send(1, shorts(direct(66, 0, d.white), {5, 40, 15, 42, 8, 41, 28, 38}));
  Send(0, Poly(kPolyRectangle, 0x00, {}, {2, 2, 20, 10, 30, 5, 0xF0, 0x00, 3}));
  Send(1, shorts(direct(67, 0, d.white), {2, 2, 20, 10, 32, 7, 240, 3}));
  Send(0, Poly(kPolyArc, 0x00, {}, {10, 10, 30, 20, 90, 127, 5, 5, 10, 10, 0x0B, 0x40, 0x12, 0x00}));
  Send(1, shorts(direct(68, 0, d.white), {10, 10, 30, 20, 0, 23040, 15, 15, 10, 10, 2880, 4608}));
  {
    const Bytes points = {40, 30, 10, 0, 0, 10, 0xF6, 0};
    Request r = Compact(kFillPoly).put8(0x00).put8(0).put8(static_cast<uint8_t>((4 - (7 + points.size()) % 4) % 4));
    r.putBytes(points.data(), points.size());
    Send(0, r.pad());
    Send(1, shorts(direct(69, 0, d.white).put8(0).put8(1).put16(0), {40, 30, 10, 0, 0, 10, -10, 0}));
  }
  Send(0, Poly(kPolyFillArc, 0x00, {}, {50, 2, 10, 10, 90, 127}));
  Send(1, shorts(direct(71, 0, d.white), {50, 2, 10, 10, 0, 23040}));
  // Copies within the pixmap, everything from the caches.
  Send(0, Compact(kCopyArea).put8(0x00).put8(0x00).putBytes(Bytes{0, 0, 40, 20, 16, 16}.data(), 6).pad());
  Send(1, shorts(Core(62).put32(d.pixmap).put32(d.pixmap).put32(d.white), {0, 0, 40, 20, 16, 16}));
  Send(0, Compact(kCopyPlane).put32(1).put8(0x00).put8(0x00).putBytes(Bytes{0, 0, 48, 0, 8, 8}.data(), 6).pad());
  Send(1, shorts(Core(63).put32(d.pixmap).put32(d.pixmap).put32(d.white), {0, 0, 48, 0, 8, 8}).put32(1));
  // Text in the GC's font.
  Send(0, Compact(kImageText8).put8(0x00).put8(2).put8(2).put8(20).putString("Hi").pad());
  Send(1, shorts(direct(76, 2, d.white), {2, 20}).putString("Hi").pad());
  const Bytes items = {2, 0, 'o', 'k'};
  Send(0, Compact(kPolyText8).put8(0x00).put8(30).put8(46).putBytes(items.data(), items.size()).pad());
  Send(1, shorts(direct(74, 0, d.white), {30, 46}).putBytes(items.data(), items.size()).pad());
  // Bitmaps, plain and fax-coded.
  const Bytes plain = Bitmap(16, 8);
  Send(0, Compact(kPutImage).put8(0).put8(0x00).put8(0x80).putBytes(Bytes{16, 8, 2, 38}.data(), 4)
              .putBytes(plain.data(), plain.size()).pad());
  Send(1, shorts(direct(72, 0, d.white), {16, 8, 2, 38}).put8(0).put8(1).put16(0).putBytes(plain.data(), plain.size()));
  const Bytes coded = Bitmap(40, 9);
  Bytes code(coded.size() * 4 + 64);
  size_t codeBytes = 0;
  ASSERT_EQ(LbxImageEncodeFaxG42D(coded.data(), code.data(), code.size(), coded.size(), 40, 8, lsbBitmaps_, &codeBytes),
            kFaxEncodeOk);
  Send(0, Compact(kPutImage).put8(kFaxOpcode).put8(0x00).put8(0x80).putBytes(Bytes{40, 9, 20, 36}.data(), 4)
              .putBytes(code.data(), codeBytes).pad());
  Send(1, shorts(direct(72, 0, d.white), {40, 9, 20, 36}).put8(0).put8(1).put16(0).putBytes(coded.data(), coded.size()));
  ExpectNoErrors();

  const Bytes compactImage = CoreImage(c.pixmap, 2, 0xFFFFFFFF);
  const Bytes directImage = CoreImage(d.pixmap, 2, 0xFFFFFFFF);
  ASSERT_EQ(compactImage.size(), directImage.size());
  EXPECT_TRUE(compactImage == directImage) << "the pixmaps differ";
  // Something was drawn at all.
  EXPECT_NE(std::count(directImage.begin(), directImage.end(), directImage[0]), long(directImage.size()));
}

TEST_P(LbxGfxEndToEnd, GetImageCodesBitmapsThatShrinkAndSendsTheRestAsTheyAre) {
  const Ids& c = ids_[0];
  // A pattern that codes well over the left half, noise on the right.
  Send(0, Poly(kPolyFillRectangle, 0xFF, {c.pixmap, c.black}, {0, 0, kWidth, kHeight}));
  const Bytes pattern = Bitmap(32, kHeight), noise = Bitmap(32, kHeight, true);
  for (int half = 0; half < 2; half++) {
    const Bytes& image = half ? noise : pattern;
    Send(0, Compact(kPutImage).put8(0).put8(0xF0).put8(0x80).putBytes(Bytes{32, kHeight, static_cast<uint8_t>(32 * half), 0}.data(), 4)
                .put32(c.white).putBytes(image.data(), image.size()).pad());
  }
  ExpectNoErrors();

  struct Case {
    const char* name;
    uint8_t format;
    int x, width;
    uint8_t method;
  };
  const std::vector<Case> cases = {
      {"pattern, one plane", 1, 0, 32, kFaxOpcode},
      {"noise, one plane", 1, 32, 32, 0},
      {"pattern, ZPixmap", 2, 0, 32, 0},
  };
  for (const Case& k : cases) {
    const Bytes expected = CoreImage(c.pixmap, k.format, 1, k.x, 0, k.width, kHeight);
    const uint16_t seq = proxy_->sendFor(
        1, Compact(kGetImage).put32(c.pixmap).put16(k.x).put16(0).put16(k.width).put16(kHeight).put32(1).put8(k.format)
               .pad());
    LbxUnit reply = proxy_->replyFor(1, seq);
    ASSERT_TRUE(reply.isReply()) << k.name;
    EXPECT_EQ(reply.card8(16), k.method) << k.name;
    EXPECT_EQ(reply.card32(8), (expected.size() + 3) / 4) << k.name;
    const Bytes data(reply.bytes.begin() + 32, reply.bytes.end());
    if (reply.card8(16) == 0) {
      EXPECT_TRUE(data == expected) << k.name;
      continue;
    }
    Bytes decoded(expected.size());
    EXPECT_EQ(LbxImageDecodeFaxG42D(data.data(), data.size(), decoded.data(), decoded.size(), k.width, 4, lsbBitmaps_),
              decoded.size())
        << k.name;
    EXPECT_TRUE(decoded == expected) << k.name;
    EXPECT_LT(data.size(), expected.size()) << k.name;
  }
}

TEST_P(LbxGfxEndToEnd, ACompactRequestDrawsTheErrorsOfItsDirectRequestOrNothing) {
  const Ids& c = ids_[0];
  Send(0, Poly(kPolyFillRectangle, 0xFF, {c.pixmap, c.black}, {0, 0, kWidth, kHeight}));
  ExpectNoErrors();
  const Bytes before = CoreImage(c.pixmap, 2, 0xFFFFFFFF);
  const Bytes image = Bitmap(40, 9);
  Bytes code(image.size() * 4 + 64);
  size_t codeBytes = 0;
  ASSERT_EQ(LbxImageEncodeFaxG42D(image.data(), code.data(), code.size(), image.size(), 40, 8, lsbBitmaps_, &codeBytes),
            kFaxEncodeOk);
  const uint32_t noGC = c.black + 100;
  const Bytes geometry = {40, 9, 1, 1};

  struct Case {
    const char* name;
    Request request;
    uint8_t minor;
    uint8_t error;
    uint32_t value;  // checked when not 0
  };
  std::vector<Case> cases;
  // The core's own checks, on the rebuilt request. The unknown GC goes to
  // the front of the cache; the next request brings the black GC back.
  cases.push_back({"unknown GC", Poly(kPolyFillRectangle, 0xF0, {noGC}, {0, 0, 4, 4}), kPolyFillRectangle, 13, noGC});
  cases.push_back({"image larger than its data",
                   Compact(kPutImage).put8(0).put8(0x10).put8(0x80).putBytes(geometry.data(), 4)
                       .putBytes(image.data(), image.size() - 8).pad(),
                   kPutImage, 16, 0});
  cases.push_back({"bitmap of depth 2 as XYBitmap",
                   Compact(kPutImage).put8(0).put8(0x00).put8(0x84).putBytes(geometry.data(), 4)
                       .putBytes(image.data(), image.size()).pad(),
                   kPutImage, 8, 0});
  // The fax code's own: half a code draws nothing at all.
  cases.push_back({"fax code cut short",
                   Compact(kPutImage).put8(kFaxOpcode).put8(0x00).put8(0x80).putBytes(geometry.data(), 4)
                       .putBytes(code.data(), codeBytes / 2).pad(),
                   kPutImage, 16, 0});
  cases.push_back({"method never negotiated",
                   Compact(kPutImage).put8(7).put8(0x00).put8(0x80).putBytes(geometry.data(), 4)
                       .putBytes(code.data(), codeBytes).pad(),
                   kPutImage, 2, 7});
  cases.push_back({"GetImage of no drawable",
                   Compact(kGetImage).put32(noGC).put16(0).put16(0).put16(1).put16(1).put32(1).put8(2).pad(), kGetImage,
                   9, noGC});
  for (const Case& k : cases) {
    const uint16_t seq = proxy_->sendFor(1, k.request);
    LbxUnit error = proxy_->replyFor(1, seq);
    ASSERT_TRUE(error.isError()) << k.name;
    EXPECT_EQ(error.card8(1), k.error) << k.name;
    if (k.value) {
      EXPECT_EQ(error.card32(4), k.value) << k.name;
    }
    EXPECT_EQ(error.card16(8), k.minor) << k.name;
    EXPECT_EQ(error.card8(10), proxy_->major()) << k.name;
  }
  EXPECT_TRUE(CoreImage(c.pixmap, 2, 0xFFFFFFFF) == before) << "a refused request drew";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LbxGfxEndToEnd, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

}  // namespace
}  // namespace hwtest
