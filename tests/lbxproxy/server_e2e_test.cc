// Stock clients through the LBX proxy against the built server: they run as
// they do directly, their windows hold the same pixels as when run directly
// (a differential test), two run at once, and a client that goes away is
// closed in the server. With stream compression on and off.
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
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "lbxproxy/display_claim.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "tools/lbxproxy/proxy.h"

extern char** environ;

namespace {

using hwtest::CommandOptions;
using hwtest::CommandResult;

constexpr int kWaitMs = 20000;

// A child process with its own DISPLAY, killed when dropped.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& display, bool captureOut = false) {
    std::vector<std::string> env = hwtest::MergedEnvironment({"DISPLAY=" + display});
    std::vector<char*> envp = hwtest::Pointers(env);
    std::vector<char*> args = hwtest::Pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (captureOut && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0) {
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
  // Waits for a line on standard output; false when the child exits first
  // (its standard error then goes to *why).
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
  // All that is left on standard output (once the child has exited).
  std::string readOut() {
    std::string s;
    char buf[1024];
    ssize_t r;
    while (out_ >= 0 && (r = read(out_, buf, sizeof buf)) > 0) s.append(buf, size_t(r));
    return s;
  }
  std::string readErr() {
    std::string s;
    char buf[1024];
    ssize_t r;
    while (err_ >= 0 && (r = read(err_, buf, sizeof buf)) > 0) s.append(buf, size_t(r));
    return s;
  }
  int stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int out_ = -1, err_ = -1;
};

// The pixels of a root area, read back from the server.
std::vector<uint8_t> Pixels(hwtest::XcbClient& x, int px, int py, int w, int h) {
  xcb_get_image_cookie_t c = xcb_get_image(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), int16_t(px), int16_t(py),
                                           uint16_t(w), uint16_t(h), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(xcb_get_image_reply(x.c(), c, nullptr), &std::free);
  if (!r) return {};
  const uint8_t* d = xcb_get_image_data(r.get());
  return std::vector<uint8_t>(d, d + xcb_get_image_data_length(r.get()));
}

// Waits for the area to settle: the same pixels twice in a row, and not one
// plain colour; the pixels, or empty when they never settle.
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

// Waits until the area shows the expected pixels; the last pixels read.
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

// Waits for a viewable top-level window that is not among `before`.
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

// Waits until the window no longer exists.
bool WindowGone(hwtest::XcbClient& x, xcb_window_t window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto children = x.Children(x.root());
    if (std::find(children.begin(), children.end(), window) == children.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class LbxProxyServer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    // A display for the proxy, claimed until the proxy takes it.
    // (Away from the numbers servers take, which count up from 100.)
    proxyClaim_ = std::make_unique<lbxproxytest::DisplayClaim>(700);
    proxyDisplay_ = proxyClaim_->number();
    ASSERT_GE(proxyDisplay_, 0);
    std::vector<std::string> argv = {HW_LBXPROXY, "-display", server_.displayName(),
                                     ":" + std::to_string(proxyDisplay_), "-verbose", "-stats"};
    if (!GetParam()) argv.push_back("-nozlib");
    proxy_ = std::make_unique<Child>(argv, server_.displayName(), true);
    ASSERT_TRUE(proxy_->started());
    std::string why;
    ASSERT_TRUE(proxy_->waitForLine("ready", &why)) << "the proxy did not start: " << why;
    ready_ = true;
  }
  void TearDown() override {
    if (proxy_ && ready_) {
      const int status = proxy_->stop();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hwtest::DescribeWaitStatus(status);
    }
    EXPECT_EQ(server_.stop() & 0x7f, 0) << server_.serverOutput();
  }

  std::string proxied() const { return ":" + std::to_string(proxyDisplay_); }
  CommandResult runProxied(const std::vector<std::string>& argv, int timeoutMs = 30000) const {
    CommandOptions options;
    options.env = {"DISPLAY=" + proxied()};
    options.timeoutMs = timeoutMs;
    return hwtest::RunCommand(argv, options);
  }

  // Pixels of a stock client's window run directly, then through the proxy.
  void expectSamePixels(hwtest::XcbClient& x, const std::vector<std::string>& argv) {
    std::vector<uint8_t> direct;
    Area first, second;
    {
      Child c(argv, server_.displayName());
      ASSERT_TRUE(c.started());
      ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &first)) << argv[0] << " direct";
      direct = SettledPixels(x, first.x, first.y, first.w, first.h);
      ASSERT_FALSE(direct.empty()) << argv[0] << " never drew";
    }
    ASSERT_TRUE(WindowGone(x, first.window));
    {
      Child c(argv, proxied());
      ASSERT_TRUE(c.started());
      ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &second)) << argv[0] << " through the proxy; the proxy said: "
                                                                  << proxy_->readErr();
      ASSERT_EQ(std::make_tuple(second.x, second.y, second.w, second.h), std::make_tuple(first.x, first.y, first.w, first.h));
      EXPECT_TRUE(PixelsBecome(x, first.x, first.y, first.w, first.h, direct) == direct)
          << argv[0] << ": pixels differ through the proxy";
    }
  }

  hwtest::ServerHarness server_;
  int proxyDisplay_ = -1;
  std::unique_ptr<lbxproxytest::DisplayClaim> proxyClaim_;
  std::unique_ptr<Child> proxy_;
  bool ready_ = false;
};

TEST_P(LbxProxyServer, StockClientsRunThroughTheProxy) {
  const CommandResult direct = server_.run({"xdpyinfo"});
  const CommandResult viaProxy = runProxied({"xdpyinfo"});
  ASSERT_EQ(viaProxy.exitCode(), 0) << viaProxy.describe() << viaProxy.err;
  for (const std::string key : {"dimensions:", "depths (", "number of screens:"}) {
    const size_t a = direct.out.find(key), b = viaProxy.out.find(key);
    ASSERT_NE(b, std::string::npos) << key;
    EXPECT_EQ(direct.out.substr(a, direct.out.find('\n', a) - a), viaProxy.out.substr(b, viaProxy.out.find('\n', b) - b));
  }
  const CommandResult perf = runProxied({"x11perf", "-repeat", "1", "-time", "1", "-rect10"}, 60000);
  EXPECT_EQ(perf.exitCode(), 0) << perf.describe() << perf.err;
  EXPECT_NE(perf.out.find("10x10 rectangle"), std::string::npos) << perf.out;
}

// -stats: on exit the proxy prints the bytes of its connection to the server,
// which carried at least the set-up and a client's requests and replies.
TEST_P(LbxProxyServer, StatsOnExitCountTheServerConnection) {
  const CommandResult viaProxy = runProxied({"xdpyinfo"});
  ASSERT_EQ(viaProxy.exitCode(), 0) << viaProxy.describe() << viaProxy.err;
  ready_ = false;
  const int status = proxy_->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hwtest::DescribeWaitStatus(status);
  const std::string out = proxy_->readOut();
  lbxproxy::WireStats stats;
  ASSERT_TRUE(lbxproxy::ParseWireStatsLine(out, &stats)) << "standard output after ready: " << out;
  // The proxy's own set-up request alone is 12 bytes; xdpyinfo's answers
  // outweigh its requests.
  EXPECT_GT(stats.toServer, 12u);
  EXPECT_GT(stats.fromServer, stats.toServer);
}

TEST_P(LbxProxyServer, WindowsHoldTheSamePixelsAsDirect) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  expectSamePixels(x, {"xlogo", "-geometry", "120x100+20+20"});
  expectSamePixels(x, {"xeyes", "-geometry", "110x90+200+20"});
}

TEST_P(LbxProxyServer, TerminalHoldsTheSamePixelsAsDirect) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  expectSamePixels(x, {"xterm", "-geometry", "30x6+20+200", "-e", "sleep", "60"});
}

TEST_P(LbxProxyServer, TwoClientsAtOnceAndCloseOnDisconnect) {
  hwtest::XcbClient x(server_.display());
  ASSERT_TRUE(x.ok());
  const std::vector<std::string> logoArgs = {"xlogo", "-geometry", "120x100+20+20"};
  const std::vector<std::string> eyesArgs = {"xeyes", "-geometry", "110x90+200+20"};
  std::vector<uint8_t> logo, eyes;
  Area la, ea;
  {
    Child a(logoArgs, server_.displayName());
    ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &la));
    Child b(eyesArgs, server_.displayName());
    ASSERT_TRUE(NewTopLevel(x, {la.window}, &ea));
    logo = SettledPixels(x, la.x, la.y, la.w, la.h);
    eyes = SettledPixels(x, ea.x, ea.y, ea.w, ea.h);
  }
  ASSERT_TRUE(WindowGone(x, la.window) && WindowGone(x, ea.window));
  Child a(logoArgs, proxied());
  Area pa, pb;
  ASSERT_TRUE(NewTopLevel(x, x.Children(x.root()), &pa));
  Child b(eyesArgs, proxied());
  ASSERT_TRUE(NewTopLevel(x, {pa.window}, &pb));
  EXPECT_TRUE(PixelsBecome(x, la.x, la.y, la.w, la.h, logo) == logo);
  EXPECT_TRUE(PixelsBecome(x, ea.x, ea.y, ea.w, ea.h, eyes) == eyes);
  // One goes away: the server closes it (its window goes) and the other
  // still runs.
  a.stop();
  EXPECT_TRUE(WindowGone(x, pa.window)) << "the server still holds the closed client's window";
  const auto children = x.Children(x.root());
  EXPECT_NE(std::find(children.begin(), children.end(), pb.window), children.end());
  b.stop();
  EXPECT_TRUE(WindowGone(x, pb.window));
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyServer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "zlib" : "nozlib"; });

}  // namespace
