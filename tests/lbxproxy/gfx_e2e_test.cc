// Drawing through the LBX proxy in the compact forms, against the built
// server: a client that draws with every request that has a compact form
// (into pixmaps, churning through more drawables and GCs than the caches
// hold, with requests that cannot go compact and requests that fail in
// between) ends with the same pixels and the same errors as when it talks to
// the server directly, in both byte orders; x11perf runs through the proxy
// with fewer bytes on the wire than with the compact forms off; xlogo's
// window holds the same pixels as when it runs directly.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "lbxproxy/proxy_child.h"
#include "lbxproxy/stock_window.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "tools/lbxproxy/proxy.h"

namespace {

using hwtest::CommandResult;
using lbxproxytest::kWaitMs;

// The largest count the proxy's -verbose log gives for compact drawing
// requests (it reports at 1, 10, 100, ...), 0 when it reports none.
uint64_t CompactCount(const std::string& log) {
  static const std::regex line("client [0-9]+: ([0-9]+) drawing requests sent in the compact forms");
  uint64_t most = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    most = std::max<uint64_t>(most, std::stoull((*it)[1]));
  return most;
}

// ---- A client that draws with every request --------------------------------------

namespace op {
constexpr uint8_t kOpenFont = 45, kCreatePixmap = 53, kCreateGC = 55, kCopyArea = 62, kCopyPlane = 63, kPolyPoint = 64,
                  kPolyLine = 65, kPolySegment = 66, kPolyRectangle = 67, kPolyArc = 68, kFillPoly = 69,
                  kPolyFillRectangle = 70, kPolyFillArc = 71, kGetImage = 73, kPolyText8 = 74, kPolyText16 = 75,
                  kImageText8 = 76, kImageText16 = 77;
}

struct Drawn {
  std::string failure;              // empty when the script ran to its end
  std::vector<std::string> errors;  // each error, ids given relative to the client's base
  std::vector<std::string> events;  // each event (copies' exposures), the same way
  std::vector<std::vector<uint8_t>> images;
};

class DrawingScript {
 public:
  explicit DrawingScript(hwtest::ByteOrder order) : c_(order) {}

  Drawn run(int display) {
    Drawn out;
    hwtest::SetupInfo setup;
    if (!c_.connectDisplay(display) || !c_.handshake(&setup) || setup.roots.empty()) {
      out.failure = "cannot connect: " + c_.error();
      return out;
    }
    base_ = setup.ridBase;
    const uint32_t root = setup.roots[0].root;
    const uint8_t depth = setup.roots[0].rootDepth;
    const uint32_t colours = depth >= 24 ? 0xFFFFFF : (1u << depth) - 1;

    const uint32_t font = id(1), main = id(2), bitmap = id(3), missing = id(99), missingGc = id(98);
    uint32_t gc[17], small[17];
    c_.send(c_.request(op::kOpenFont).put32(font).put16(5).put16(0).putString("fixed").pad());
    pixmap(main, root, depth, 220, 160);
    pixmap(bitmap, root, 1, 16, 16);
    for (uint32_t i = 0; i < 17; ++i) {
      gc[i] = id(10 + i);
      small[i] = id(40 + i);
      pixmap(small[i], root, depth, 24, 18);
      // foreground, background, line width, line style, font, graphics
      // exposures (on for every third), arc mode.
      const uint32_t mask = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 14) | (1u << 16) | (1u << 22);
      c_.send(c_.request(op::kCreateGC)
                  .put32(gc[i])
                  .put32(main)
                  .put32(mask)
                  .put32((0x2F1B07u * (i + 1)) & colours)
                  .put32((0x0731A5u * (i + 3)) & colours)
                  .put32(i % 4)
                  .put32(i % 5 == 4 ? 1 : 0)
                  .put32(font)
                  .put32(i % 3 == 0 ? 1 : 0)
                  .put32(i % 2));
    }

    fillRects(main, gc[0], {{0, 0, 220, 160}});
    // Points and lines, in both coordinate modes.
    std::vector<int> grid;
    for (int k = 0; k < 40; ++k) grid.insert(grid.end(), {3 + (k * 37) % 210, 2 + (k * 53) % 150});
    poly(op::kPolyPoint, 0, main, gc[1], grid);
    poly(op::kPolyPoint, 1, main, gc[2], {5, 5, 1, 0, 0, 1, -1, 0, 100, 100, 7, -3});
    poly(op::kPolyLine, 0, main, gc[2], {10, 10, 200, 15, 20, 140, 210, 150, 110, 5});
    poly(op::kPolyLine, 1, main, gc[3], {30, 100, 40, -20, -10, 30, 90, 0, 0, -60});
    // Segments, rectangles, arcs of every sort of angle, polygons.
    poly(op::kPolySegment, 0, main, gc[4], {0, 0, 219, 159, 219, 0, 0, 159, 50, 60, 55, 20, 150, 150, 60, 70});
    poly(op::kPolyRectangle, 0, main, gc[5], {5, 5, 100, 60, 120, 20, 90, 130, 60, 90, 0, 0, 2, 2, 239, 240});
    poly(op::kPolyArc, 0, main, gc[6], {10, 10, 80,  60, 0,     23040,  100, 20, 70, 90, 5760, 6400,
                                        40, 80, 120, 70, -2880, -11520, 150, 5,  60, 60, 1000, 3333});
    poly(op::kFillPoly, 0, main, gc[7], {120, 10, 210, 40, 150, 90, 200, 20, 125, 60}, 0);
    poly(op::kFillPoly, 0, main, gc[8], {20, 120, 30, -10, 30, 10, -20, 20}, 2, 1);
    fillRects(main, gc[9], {{60, 60, 30, 20}, {95, 60, 10, 40}, {0, 150, 220, 10}});
    poly(op::kPolyFillArc, 0, main, gc[10],
         {150, 100, 50, 40, 0, 17280, 10, 60, 40, 40, -5760, 11520, 90, 120, 30, 30, 23040, -23040});
    copyArea(main, main, gc[11], 0, 0, 100, 80, 60, 40);
    // More drawables and GCs than the caches hold, each drawn on and copied
    // into the main pixmap.
    for (uint32_t i = 0; i < 17; ++i) {
      fillRects(small[i], gc[(i * 5) % 17], {{0, 0, 24, 18}});
      poly(op::kPolySegment, 0, small[i], gc[(i * 3 + 1) % 17], {0, 0, 23, 17, 23, 0, 0, 17, int(i), 0, int(i), 17});
      copyArea(small[i], main, gc[i], 0, 0, int(i % 8) * 26 + 2, 100 + int(i / 8) * 20, 24, 18);
    }
    copyPlane(small[3], main, gc[12], 2, 3, 180, 2, 20, 14, 1u << 2);
    // Text: items with a delta and a font change, and image strings.
    const std::string items8 =
        std::string("\x05\x02Hello\xff", 8) + std::string("\x00\x00\x00\x00", 4) + std::string("\x03\x01LBX", 5);
    text(op::kPolyText8, 0, main, gc[13], 5, 20, items8, font);
    text(op::kPolyText16, 0, main, gc[14], 8, 60, std::string("\x02\x00\x00\x41\x00\x7a", 6), 0);
    text(op::kImageText8, 7, main, gc[15], 100, 150, "compact", 0);
    text(op::kImageText16, 3, main, gc[16], 150, 130, std::string("\x00\x58\x00\x59\x00\x5a", 6), 0);
    // Requests whose values do not fit the compact forms, each followed by
    // compact ones that rely on the caches being where they were.
    poly(op::kPolyLine, 0, main, gc[2], {10, 10, 3000, 50, 15, 150});
    poly(op::kPolySegment, 0, small[0], gc[4], {1, 1, 20, 15});
    fillRects(main, gc[5], {{-3000, 140, 5000, 4}});
    copyArea(small[1], main, gc[6], 0, 0, 30, 30, 10, 10);
    copyArea(main, main, gc[6], 4000, 0, 0, 0, 10, 10);
    copyArea(small[2], main, gc[7], 0, 0, 60, 30, 10, 10);
    text(op::kImageText8, 2, main, gc[8], -600, 100, "xy", 0);
    text(op::kImageText8, 2, small[4], gc[9], 2, 12, "ok", 0);
    copyArea(small[4], main, gc[9], 0, 0, 190, 60, 24, 18);
    // Requests that fail: a drawable and a GC that do not exist, depths that
    // do not match, a coordinate mode the core refuses; drawing goes on.
    poly(op::kPolyLine, 0, missing, gc[1], {1, 1, 5, 5});
    poly(op::kPolySegment, 0, main, missingGc, {1, 1, 5, 5});
    copyArea(bitmap, main, gc[0], 0, 0, 0, 0, 8, 8);
    poly(op::kPolyLine, 2, main, gc[1], {1, 1, 5, 5});
    poly(op::kPolyArc, 0, main, gc[3], {70, 70, 40, 40, 0, 11520});
    copyArea(small[5], main, gc[3], 0, 0, 120, 120, 24, 18);

    const int first = getImage(main, 0, 0, 220, 160);
    const int second = getImage(small[16], 0, 0, 24, 18);
    for (const int seq : {first, second}) {
      std::vector<hwtest::Packet> skipped;
      hwtest::Packet reply = c_.readReplyOrError(static_cast<uint16_t>(seq), kWaitMs, &skipped);
      for (const hwtest::Packet& p : skipped) {
        if (p.isError()) {
          out.errors.push_back(describe(p));
        } else if (p.isEvent()) {
          out.events.push_back(describeEvent(p));
        }
      }
      if (!reply.isReply()) {
        out.failure = "no image for the GetImage of sequence " + std::to_string(seq) +
                      (reply.isError() ? ": " + describe(reply) : "");
        return out;
      }
      out.images.emplace_back(reply.bytes.begin() + 32, reply.bytes.end());
    }
    return out;
  }

 private:
  struct Rect {
    int x, y, w, h;
  };

  uint32_t id(uint32_t n) const { return base_ + n; }

  std::string describe(const hwtest::Packet& p) const {
    const uint32_t v = p.badValue();
    const std::string value = v >= base_ && v < base_ + 0x1000 ? "id+" + std::to_string(v - base_) : std::to_string(v);
    return "sequence " + std::to_string(p.sequence()) + ": error " + std::to_string(p.errorCode()) + " of request " +
           std::to_string(p.majorOpcode()) + "." + std::to_string(p.minorOpcode()) + ", value " + value;
  }

  // An event's bytes, its drawable (bytes 4-7) given relative to the base.
  std::string describeEvent(const hwtest::Packet& p) const {
    std::string s = "drawable id+" + std::to_string(p.card32(4) - base_) + ":";
    for (size_t i = 0; i < p.bytes.size(); ++i) {
      if (i >= 4 && i < 8) continue;
      s += " " + std::to_string(p.bytes[i]);
    }
    return s;
  }

  void pixmap(uint32_t pid, uint32_t drawable, uint8_t depth, int w, int h) {
    c_.send(c_.request(op::kCreatePixmap, depth).put32(pid).put32(drawable).put16(uint16_t(w)).put16(uint16_t(h)));
  }
  // A poly request of 16-bit values; FillPoly takes its shape and mode.
  void poly(uint8_t opcode, uint8_t mode, uint32_t drawable, uint32_t gc, const std::vector<int>& values,
            int shape = -1, int fillMode = 0) {
    hwtest::Request r = c_.request(opcode, shape >= 0 ? 0 : mode);
    r.put32(drawable).put32(gc);
    if (shape >= 0) r.put8(uint8_t(shape)).put8(uint8_t(fillMode)).put16(0);
    for (int v : values) r.put16(static_cast<uint16_t>(v));
    c_.send(r);
  }
  void fillRects(uint32_t drawable, uint32_t gc, const std::vector<Rect>& rects) {
    std::vector<int> v;
    for (const Rect& r : rects) v.insert(v.end(), {r.x, r.y, r.w, r.h});
    poly(op::kPolyFillRectangle, 0, drawable, gc, v);
  }
  // CopyArea and CopyPlane share their fields; CopyPlane adds the plane.
  hwtest::Request copy(uint8_t opcode, uint32_t src, uint32_t dst, uint32_t gc, int sx, int sy, int dx, int dy, int w,
                       int h) {
    hwtest::Request r = c_.request(opcode);
    r.put32(src).put32(dst).put32(gc);
    for (const int v : {sx, sy, dx, dy, w, h}) r.put16(uint16_t(v));
    return r;
  }
  void copyArea(uint32_t src, uint32_t dst, uint32_t gc, int sx, int sy, int dx, int dy, int w, int h) {
    c_.send(copy(op::kCopyArea, src, dst, gc, sx, sy, dx, dy, w, h));
  }
  void copyPlane(uint32_t src, uint32_t dst, uint32_t gc, int sx, int sy, int dx, int dy, int w, int h,
                 uint32_t plane) {
    c_.send(copy(op::kCopyPlane, src, dst, gc, sx, sy, dx, dy, w, h).put32(plane));
  }
  // A text request; `font` patches the font id (most significant byte
  // first, as text items carry it) in after a 255 in the items.
  void text(uint8_t opcode, uint8_t count, uint32_t drawable, uint32_t gc, int x, int y, std::string body,
            uint32_t font) {
    if (font) {
      const size_t shift = body.find('\xff');
      for (int k = 0; k < 4; ++k) body[shift + 1 + k] = char(font >> (24 - 8 * k));
    }
    c_.send(c_.request(opcode, count)
                .put32(drawable)
                .put32(gc)
                .put16(uint16_t(x))
                .put16(uint16_t(y))
                .putBytes(body.data(), body.size())
                .pad());
  }
  int getImage(uint32_t drawable, int x, int y, int w, int h) {
    return c_.send(c_.request(op::kGetImage, 2)
                       .put32(drawable)
                       .put16(uint16_t(x))
                       .put16(uint16_t(y))
                       .put16(uint16_t(w))
                       .put16(uint16_t(h))
                       .put32(0xFFFFFFFF));
  }

  hwtest::RawClient c_;
  uint32_t base_ = 0;
};

// ---- The fixture ------------------------------------------------------------------------

class LbxProxyGfx : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error(); }
  void TearDown() override {
    stopProxy();
    EXPECT_EQ(server_.stop() & 0x7f, 0) << server_.serverOutput();
  }

  // Starts a proxy (every service on unless `extra` turns one off) on a
  // display of its own, with -verbose and -stats.
  void startProxy(const std::vector<std::string>& extra = {}) {
    lbxproxytest::ProxyOptions options;
    options.claimFrom = 720;
    options.extra = {"-stats"};
    options.extra.insert(options.extra.end(), extra.begin(), extra.end());
    proxy_ = std::make_unique<lbxproxytest::Proxy>(server_.displayName(), options);
    ASSERT_TRUE(proxy_->ready()) << "the proxy did not start: " << proxy_->why();
  }
  // Stops the proxy: it must exit cleanly; its log and its -stats figures.
  void stopProxy(std::string* log = nullptr, lbxproxy::WireStats* stats = nullptr) {
    if (!proxy_) return;
    EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy_->stop()));
    if (log) *log = proxy_->log();
    const std::string out = proxy_->readOut();
    if (stats) {
      EXPECT_TRUE(lbxproxy::ParseWireStatsLine(out, stats)) << out;
    }
    proxy_.reset();
  }
  std::string proxied() const { return proxy_->display(); }
  CommandResult runProxied(const std::vector<std::string>& argv, int timeoutMs = 120000) const {
    return proxy_->run(argv, timeoutMs);
  }

  hwtest::ServerHarness server_;
  std::unique_ptr<lbxproxytest::Proxy> proxy_;
};

class LbxProxyGfxOrders : public LbxProxyGfx, public ::testing::WithParamInterface<hwtest::ByteOrder> {};

TEST_P(LbxProxyGfxOrders, EveryDrawingRequestLandsAsItDoesDirectly) {
  const Drawn direct = DrawingScript(GetParam()).run(server_.display());
  ASSERT_EQ(direct.failure, "");
  // The failures are the ones the script asks for, against the core
  // requests: BadDrawable, BadGC, BadMatch, BadValue.
  ASSERT_EQ(direct.errors.size(), 4u) << ::testing::PrintToString(direct.errors);
  ASSERT_TRUE(proxy_ == nullptr);
  startProxy();
  const Drawn viaProxy = DrawingScript(GetParam()).run(proxy_->number());
  ASSERT_EQ(viaProxy.failure, "") << proxy_->log();
  EXPECT_EQ(viaProxy.errors, direct.errors);
  // Copies through GCs with exposures on report them as they do directly:
  // against the core request, in order with the errors.
  ASSERT_FALSE(direct.events.empty());
  EXPECT_EQ(viaProxy.events, direct.events);
  ASSERT_EQ(viaProxy.images.size(), direct.images.size());
  for (size_t i = 0; i < direct.images.size(); ++i) {
    const std::vector<uint8_t>& a = direct.images[i];
    ASSERT_FALSE(std::all_of(a.begin(), a.end(), [&](uint8_t b) { return b == a[0]; })) << "image " << i << " is blank";
    EXPECT_TRUE(viaProxy.images[i] == a) << "image " << i << " differs through the proxy";
  }
  std::string log;
  stopProxy(&log);
  // Nearly all of the script's drawing went compact.
  EXPECT_GE(CompactCount(log), 10u) << log;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LbxProxyGfxOrders,
                         ::testing::Values(hwtest::ByteOrder::LSBFirst, hwtest::ByteOrder::MSBFirst),
                         [](const ::testing::TestParamInfo<hwtest::ByteOrder>& info) {
                           return info.param == hwtest::ByteOrder::MSBFirst ? "msb" : "lsb";
                         });

// x11perf's segments, window-to-window copies and text through the proxy:
// it runs, the proxy says it sent the drawing compact, and without stream
// compression the compact forms carry it in fewer bytes than the core ones.
TEST_F(LbxProxyGfx, X11perfRunsOnCompactRequestsInFewerBytes) {
  const std::vector<std::string> perf = {"x11perf", "-seg10", "-copywinwin10", "-ftext", "-repeat", "1", "-reps", "50"};
  lbxproxy::WireStats compact, core;
  std::string compactLog, coreLog;
  for (const bool gfx : {true, false}) {
    std::vector<std::string> extra = {"-nozlib"};
    if (!gfx) extra.push_back("-nogfx");
    startProxy(extra);
    const CommandResult run = runProxied(perf);
    ASSERT_EQ(run.exitCode(), 0) << run.describe() << run.err;
    for (const std::string name : {"10-pixel line segment", "Copy 10x10 from window to window", "Char in 80-char line"})
      EXPECT_NE(run.out.find(name), std::string::npos) << name << " missing in:\n" << run.out;
    stopProxy(gfx ? &compactLog : &coreLog, gfx ? &compact : &core);
  }
  EXPECT_GE(CompactCount(compactLog), 100u) << compactLog;
  EXPECT_EQ(CompactCount(coreLog), 0u) << coreLog;
  EXPECT_LT(compact.toServer, core.toServer);
}

TEST_F(LbxProxyGfx, XlogoHoldsTheSamePixelsAsDirect) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  const lbxproxytest::StockRun run{{"xlogo", "-geometry", "120x100+20+20"}};
  std::vector<uint8_t> direct;
  lbxproxytest::Area first;
  ASSERT_NO_FATAL_FAILURE(lbxproxytest::DrawnDirectly(x, run, server_.displayName(), &first, &direct));
  startProxy();
  ASSERT_NO_FATAL_FAILURE(
      lbxproxytest::ExpectDrawnTheSame(x, run, proxied(), first, direct, [this] { return proxy_->log(); }));
  std::string log;
  stopProxy(&log);
  EXPECT_GE(CompactCount(log), 1u) << "xlogo's drawing did not go compact:\n" << log;
}

}  // namespace
