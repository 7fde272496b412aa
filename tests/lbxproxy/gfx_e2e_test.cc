// Drawing through the LBX proxy in the compact forms, against the built
// server: a client that draws with every request that has a compact form
// (into pixmaps, churning through more drawables and GCs than the caches
// hold, with requests that cannot go compact and requests that fail in
// between) ends with the same pixels and the same errors as when it talks to
// the server directly, in both byte orders; x11perf runs through the proxy
// with fewer bytes on the wire than with the compact forms off; xlogo's
// window holds the same pixels as when it runs directly.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "lbxproxy/display_claim.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "tools/lbxproxy/proxy.h"

extern char** environ;

namespace {

using hwtest::CommandOptions;
using hwtest::CommandResult;

constexpr int kWaitMs = 20000;

// A child process with its own DISPLAY, killed when dropped; its standard
// output and error are kept when asked.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& display, bool capture = false) {
    std::vector<std::string> env = hwtest::MergedEnvironment({"DISPLAY=" + display});
    std::vector<char*> envp = hwtest::Pointers(env);
    std::vector<char*> args = hwtest::Pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (capture && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out[1] >= 0) close(out[1]);
    if (err[1] >= 0) close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (err_ >= 0) fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    stop();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  bool started() const { return pid_ > 0; }
  // Waits for a line on standard output; false when the child exits first.
  bool waitForLine(const std::string& line, std::string* why) {
    std::string got;
    while (got.find(line + "\n") == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      const int n = poll(&p, 1, kWaitMs);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *why = "no \"" + line + "\" in time";
        return false;
      }
      char buf[256];
      const ssize_t r = read(out_, buf, sizeof buf);
      if (r <= 0) {
        stop();
        *why = readErr();
        return false;
      }
      got.append(buf, size_t(r));
    }
    return true;
  }
  std::string readOut() { return drain(out_); }
  // What the child wrote to standard error so far (all of it once it has
  // exited); kept, so that each call returns everything.
  std::string readErr() {
    err_text_ += drain(err_);
    return err_text_;
  }
  int stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  static std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t r;
    while (fd >= 0 && (r = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(r));
    return s;
  }
  pid_t pid_ = -1;
  int status_ = -1;
  int out_ = -1, err_ = -1;
  std::string err_text_;
};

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
  void copyArea(uint32_t src, uint32_t dst, uint32_t gc, int sx, int sy, int dx, int dy, int w, int h) {
    c_.send(c_.request(op::kCopyArea)
                .put32(src)
                .put32(dst)
                .put32(gc)
                .put16(uint16_t(sx))
                .put16(uint16_t(sy))
                .put16(uint16_t(dx))
                .put16(uint16_t(dy))
                .put16(uint16_t(w))
                .put16(uint16_t(h)));
  }
  void copyPlane(uint32_t src, uint32_t dst, uint32_t gc, int sx, int sy, int dx, int dy, int w, int h,
                 uint32_t plane) {
    c_.send(c_.request(op::kCopyPlane)
                .put32(src)
                .put32(dst)
                .put32(gc)
                .put16(uint16_t(sx))
                .put16(uint16_t(sy))
                .put16(uint16_t(dx))
                .put16(uint16_t(dy))
                .put16(uint16_t(w))
                .put16(uint16_t(h))
                .put32(plane));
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

// ---- Pixels of a stock client's window ---------------------------------------

std::vector<uint8_t> Pixels(hwtest::XcbClient& x, int px, int py, int w, int h) {
  xcb_get_image_cookie_t c = xcb_get_image(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), int16_t(px), int16_t(py),
                                           uint16_t(w), uint16_t(h), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(xcb_get_image_reply(x.c(), c, nullptr), &std::free);
  if (!r) return {};
  const uint8_t* d = xcb_get_image_data(r.get());
  return std::vector<uint8_t>(d, d + xcb_get_image_data_length(r.get()));
}

// The area's pixels once the same twice in a row and not one plain colour;
// empty when they never settle.
std::vector<uint8_t> SettledPixels(hwtest::XcbClient& x, int px, int py, int w, int h) {
  std::vector<uint8_t> last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<uint8_t> now = Pixels(x, px, py, w, h);
    const bool plain = now.empty() || std::all_of(now.begin(), now.end(), [&](uint8_t b) { return b == now[0]; });
    if (!plain && now == last) return now;
    last = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return {};
}

std::vector<uint8_t> PixelsBecome(hwtest::XcbClient& x, int px, int py, int w, int h,
                                  const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> now;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    now = Pixels(x, px, py, w, h);
    if (now == expected) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return now;
}

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
  xcb_window_t window = 0;
};

bool NewTopLevel(hwtest::XcbClient& x, const std::vector<xcb_window_t>& before, Area* area) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    for (xcb_window_t child : x.Children(x.root())) {
      if (std::find(before.begin(), before.end(), child) != before.end()) continue;
      auto attributes = x.Attributes(child);
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
          xcb_get_geometry_reply(x.c(), xcb_get_geometry(x.c(), child), nullptr), &std::free);
      if (!g) continue;
      *area = {g->x + g->border_width, g->y + g->border_width, g->width, g->height, child};
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool WindowGone(hwtest::XcbClient& x, xcb_window_t window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto children = x.Children(x.root());
    if (std::find(children.begin(), children.end(), window) == children.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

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
    claim_ = std::make_unique<lbxproxytest::DisplayClaim>(720);
    display_ = claim_->number();
    ASSERT_GE(display_, 0);
    std::vector<std::string> argv = {HW_LBXPROXY, "-display", server_.displayName(), ":" + std::to_string(display_),
                                     "-verbose",  "-stats"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    proxy_ = std::make_unique<Child>(argv, server_.displayName(), true);
    ASSERT_TRUE(proxy_->started());
    std::string why;
    ASSERT_TRUE(proxy_->waitForLine("ready", &why)) << "the proxy did not start: " << why;
  }
  // Stops the proxy: it must exit cleanly; its log and its -stats figures.
  void stopProxy(std::string* log = nullptr, lbxproxy::WireStats* stats = nullptr) {
    if (!proxy_) return;
    const int status = proxy_->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hwtest::DescribeWaitStatus(status);
    if (log) *log = proxy_->readErr();
    const std::string out = proxy_->readOut();
    if (stats) {
      EXPECT_TRUE(lbxproxy::ParseWireStatsLine(out, stats)) << out;
    }
    proxy_.reset();
    claim_.reset();
  }
  std::string proxied() const { return ":" + std::to_string(display_); }
  CommandResult runProxied(const std::vector<std::string>& argv, int timeoutMs = 120000) const {
    CommandOptions options;
    options.env = {"DISPLAY=" + proxied()};
    options.timeoutMs = timeoutMs;
    return hwtest::RunCommand(argv, options);
  }

  hwtest::ServerHarness server_;
  std::unique_ptr<lbxproxytest::DisplayClaim> claim_;
  std::unique_ptr<Child> proxy_;
  int display_ = -1;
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
  const Drawn viaProxy = DrawingScript(GetParam()).run(display_);
  ASSERT_EQ(viaProxy.failure, "") << proxy_->readErr();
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
  const std::vector<std::string> argv = {"xlogo", "-geometry", "120x100+20+20"};
  std::vector<uint8_t> direct;
  Area first, second;
  {
    Child c(argv, server_.displayName());
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &first));
    direct = SettledPixels(x, first.x, first.y, first.w, first.h);
    ASSERT_FALSE(direct.empty()) << "xlogo never drew";
  }
  ASSERT_TRUE(WindowGone(x, first.window));
  startProxy();
  {
    Child c(argv, proxied());
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &second)) << proxy_->readErr();
    ASSERT_EQ(std::make_tuple(second.x, second.y, second.w, second.h),
              std::make_tuple(first.x, first.y, first.w, first.h));
    EXPECT_TRUE(PixelsBecome(x, first.x, first.y, first.w, first.h, direct) == direct)
        << "pixels differ through the proxy";
  }
  std::string log;
  stopProxy(&log);
  EXPECT_GE(CompactCount(log), 1u) << "xlogo's drawing did not go compact:\n" << log;
}

}  // namespace
