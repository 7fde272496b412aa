// The window-manager extension on the rootless server, run on a thread of
// the test process with the test as the application's main thread: every
// request from a local client, what clients of the other byte order and
// remote clients are refused, the events a selection brings, and what the
// requests leave on the virtual desktop and in the main thread's queue.
#include "proto/xproto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/access.h"
#include "os/os.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/frame.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/quartzShim.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

extern char** environ;

namespace hwtest {
namespace {

enum : uint8_t {
  QueryVersion, FrameGetRect, FrameHitTest, FrameDraw, DisableUpdate, ReenableUpdate, SelectInput,
  SetWindowMenuCheck, SetFrontProcess, SetWindowLevel, SetCanQuit, SetWindowMenu, SendPSN, AttachTransient,
};
constexpr uint8_t kLastRequest = AttachTransient;

// The index of the client the server takes for a remote one.
std::atomic<int> remoteClient{-1};

class WindowManagerExtension : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the server thread starts, which then only reads it.
    appleWMClientIsLocal = [](ClientPtr client) { return client->index != remoteClient && LocalClient(client); };
    std::signal(SIGUSR1, SIG_DFL);
    const int asked = FindFreeDisplay(100);
    ASSERT_GE(asked, 0);
    args_ = {"hearthway", ":" + std::to_string(asked)};
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    ASSERT_TRUE(QuartzStartServerThread(static_cast<int>(args_.size()), argv_.data(), environ));
    ASSERT_TRUE(QuartzWaitForPortMessage(MainMsgServerStarted)) << "the server thread never started input";
    display_ = std::atoi(display);
    std::string error;
    ASSERT_TRUE(LinkClientSocket(display_, &error)) << error;
    keeper_ = new RawClient;
    ASSERT_TRUE(keeper_->connectDisplay(display_) && keeper_->handshake());
  }
  static void TearDownTestSuite() {
    QuartzMessageServerThread(AppEventQuit, 0);
    EXPECT_TRUE(QuartzWaitForPortMessage(MainMsgServerEnded));
    QuartzJoinServerThread();
    delete keeper_;
    keeper_ = nullptr;
    UnlinkClientSocket(display_);
  }
  void SetUp() override {
    remoteClient = -1;
    QuartzTakePortMessages();
  }

  // A local client of either byte order, or one the server takes for remote.
  std::unique_ptr<RawClient> Connect(ByteOrder order = ByteOrder::LSBFirst, bool remote = false) {
    auto c = std::make_unique<RawClient>(order);
    if (!c->connectDisplay(display_) || !c->handshake(&setup_)) {
      ADD_FAILURE() << "no connection: " << c->error();
      return nullptr;
    }
    // The server has no network transport: the client counts as remote.
    // (A client slot is used again once its client has gone.)
    const int index = CLIENT_ID(setup_.ridBase);
    if (remote)
      remoteClient = index;
    else if (remoteClient == index)
      remoteClient = -1;
    Packet ext = Ask(*c, c->request(X_QueryExtension).put16(8).put16(0).putString("Apple-WM").pad());
    EXPECT_TRUE(ext.isReply() && ext.card8(8) == 1) << "Apple-WM is present";
    major_ = ext.card8(9);
    event_ = ext.card8(10);
    error_ = ext.card8(11);
    return c;
  }
  static Packet Ask(RawClient& c, const Request& r) { return c.readReplyOrError(static_cast<uint16_t>(c.send(r))); }
  Request Wm(RawClient& c, uint8_t minor) const { return c.request(major_, minor); }
  uint32_t Root() const { return setup_.roots[0].root; }

  // A top-level 100x80 window at (40, 60), mapped (so it has a frame) or not.
  uint32_t Window(RawClient& c, bool mapped = true) {
    const uint32_t id = setup_.ridBase + next_++;
    EXPECT_EQ(c.errorOf(c.request(X_CreateWindow, 0)
                            .put32(id).put32(Root()).put16(40).put16(60).put16(100).put16(80).put16(0)
                            .put16(1).put32(0).put32(0).encode()),
              Success);
    if (mapped) {
      EXPECT_EQ(c.errorOf(c.request(X_MapWindow).put32(id).encode()), Success);
    }
    return id;
  }
  // The frame of a window, through the native window number on it.
  vmac::FrameId FrameOf(RawClient& c, uint32_t window) {
    Packet atom = Ask(c, c.request(X_InternAtom, 1).put16(17).put16(0).putString("_NATIVE_WINDOW_ID").pad());
    Packet p = Ask(c, c.request(X_GetProperty).put32(window).put32(atom.card32(8)).put32(XA_INTEGER).put32(0)
                          .put32(1));
    if (!p.isReply() || p.card32(16) != 1) return 0;
    return vmac::FrameOfWindow(static_cast<int>(p.card32(32)));
  }
  vmac::FrameInfo Info(vmac::FrameId frame) {
    vmac::FrameInfo info;
    EXPECT_TRUE(vmac::GetFrameInfo(frame, &info));
    return info;
  }
  // The two rectangles of the frame requests: inner, then outer.
  static Request& Rects(Request& r) {
    return r.put16(10).put16(30).put16(200).put16(100).put16(0).put16(0).put16(220).put16(140);
  }
  static std::vector<QuartzPortMessage> Messages() { return QuartzTakePortMessages(); }

  static std::vector<std::string> args_;
  static std::vector<char*> argv_;
  static int display_;
  static RawClient* keeper_;
  SetupInfo setup_;
  uint8_t major_ = 0, event_ = 0, error_ = 0;
  uint32_t next_ = 1;
};
std::vector<std::string> WindowManagerExtension::args_;
std::vector<char*> WindowManagerExtension::argv_;
int WindowManagerExtension::display_ = -1;
RawClient* WindowManagerExtension::keeper_ = nullptr;

TEST_F(WindowManagerExtension, EveryClientGetsTheVersion) {
  for (bool remote : {false, true})
    for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
      SCOPED_TRACE(std::string(remote ? "remote " : "local ") + char(order));
      auto c = Connect(order, remote);
      ASSERT_TRUE(c);
      Packet v = Ask(*c, Wm(*c, QueryVersion));
      ASSERT_TRUE(v.isReply());
      EXPECT_EQ(v.card16(8), 1);
      EXPECT_EQ(v.card16(10), 3);
      EXPECT_EQ(v.card32(12), 0u);
      EXPECT_EQ(c->errorOf(Wm(*c, QueryVersion).put32(0).encode()), BadLength);
    }
}

// Remote clients get the not-local error for everything else, whatever their
// byte order; local clients of the other byte order get BadRequest.
TEST_F(WindowManagerExtension, OnlyLocalClientsOfTheServersByteOrderAreServed) {
  struct Case {
    ByteOrder order;
    bool remote;
  };
  for (Case k : {Case{ByteOrder::LSBFirst, true}, Case{ByteOrder::MSBFirst, true}, Case{ByteOrder::MSBFirst, false}}) {
    SCOPED_TRACE(std::string(k.remote ? "remote " : "local ") + char(k.order));
    auto c = Connect(k.order, k.remote);
    ASSERT_TRUE(c);
    const int refusal = k.remote ? error_ + 0 : BadRequest;
    for (uint8_t minor = FrameGetRect; minor <= kLastRequest; minor++)
      EXPECT_EQ(c->errorOf(Wm(*c, minor).put32(0).put32(0).encode()), refusal) << int(minor);
    // A frame drawn with a whole, valid request is refused the same way.
    const uint32_t w = Window(*c);
    Request draw = Wm(*c, FrameDraw).put32(0).put32(w).put16(1).put16(1);
    EXPECT_EQ(c->errorOf(Rects(draw).put32(2).putString("ab").pad().encode()), refusal);
  }
}

TEST_F(WindowManagerExtension, FrameGeometryComesFromTheLibrary) {
  auto c = Connect();
  ASSERT_TRUE(c);
  const xp_box outer{0, 0, 220, 140}, inner{10, 30, 210, 130};
  for (int kind : {XP_FRAME_RECT_TITLEBAR, XP_FRAME_RECT_TRACKING, XP_FRAME_RECT_GROWBOX}) {
    xp_box box{};
    ASSERT_EQ(xplugin.xp_frame_get_rect(kind, 0, &outer, &inner, &box), XP_Success);
    Request r = Wm(*c, FrameGetRect).put16(0).put16(static_cast<uint16_t>(kind));
    Packet p = Ask(*c, Rects(r));
    ASSERT_TRUE(p.isReply()) << kind;
    EXPECT_EQ(int16_t(p.card16(8)), box.x1);
    EXPECT_EQ(int16_t(p.card16(10)), box.y1);
    EXPECT_EQ(p.card16(12), box.x2 - box.x1);
    EXPECT_EQ(p.card16(14), box.y2 - box.y1);
  }
  struct Point {
    int16_t x, y;
  };
  for (Point at : {Point{5, 5}, Point{100, 80}, Point{205, 125}, Point{300, 300}}) {
    int expected = -1;
    ASSERT_EQ(xplugin.xp_frame_hit_test(0, at.x, at.y, &outer, &inner, &expected), XP_Success);
    Request r = Wm(*c, FrameHitTest).put16(0).put16(0).put16(uint16_t(at.x)).put16(uint16_t(at.y));
    Packet p = Ask(*c, Rects(r));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(8), uint32_t(expected)) << at.x << "," << at.y;
  }
  Request badKind = Wm(*c, FrameGetRect).put16(0).put16(99);
  EXPECT_EQ(c->errorOf(Rects(badKind).encode()), BadValue);
  EXPECT_EQ(c->errorOf(Wm(*c, FrameGetRect).put16(0).put16(1).encode()), BadLength);
  Request longHit = Wm(*c, FrameHitTest).put16(0).put16(0).put16(1).put16(1);
  EXPECT_EQ(c->errorOf(Rects(longHit).put32(0).encode()), BadLength);
}

TEST_F(WindowManagerExtension, FrameDrawNeedsAFrameAndItsWholeTitle) {
  auto c = Connect();
  ASSERT_TRUE(c);
  const uint32_t framed = Window(*c), unmapped = Window(*c, false);
  auto draw = [&](uint32_t window, uint32_t titleLength, const std::string& title) {
    Request r = Wm(*c, FrameDraw).put32(0).put32(window).put16(1).put16(XP_FRAME_ATTR_ACTIVE);
    return c->errorOf(Rects(r).put32(titleLength).putString(title).pad().encode());
  };
  EXPECT_EQ(draw(framed, 5, "xterm"), Success);
  EXPECT_EQ(draw(framed, 0, ""), Success);
  EXPECT_EQ(draw(framed, 8, "xterm"), Success) << "the pad bytes are part of the request";
  EXPECT_EQ(draw(framed, 9, "xterm"), BadValue) << "one byte longer than the data";
  EXPECT_EQ(draw(unmapped, 5, "xterm"), BadWindow) << "no frame is made for drawing";
  EXPECT_EQ(draw(setup_.ridBase + 999, 5, "xterm"), BadValue) << "no such window";
  EXPECT_EQ(c->errorOf(Wm(*c, FrameDraw).put32(0).put32(framed).encode()), BadLength);
}

TEST_F(WindowManagerExtension, LevelsAndTransientsReachTheFrames) {
  auto c = Connect();
  ASSERT_TRUE(c);
  const uint32_t parent = Window(*c), child = Window(*c), unmapped = Window(*c, false);
  const vmac::FrameId parentFrame = FrameOf(*c, parent), childFrame = FrameOf(*c, child);
  ASSERT_NE(parentFrame, 0u);
  ASSERT_NE(childFrame, 0u);

  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowLevel).put32(child).put32(3).encode()), Success);
  EXPECT_EQ(Info(childFrame).level, 3);
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowLevel).put32(child).put32(4).encode()), Success);
  EXPECT_EQ(Info(childFrame).level, 4);
  uint32_t value = 0;
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowLevel).put32(child).put32(5).encode(), &value), BadValue);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(Info(childFrame).level, 4);
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowLevel).put32(setup_.ridBase + 999).put32(1).encode()), BadValue);
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowLevel).put32(child).encode()), BadLength);
  // A window that has no frame yet gets one for its level.
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowLevel).put32(unmapped).put32(2).encode()), Success);
  const vmac::FrameId made = FrameOf(*c, unmapped);
  ASSERT_NE(made, 0u);
  EXPECT_EQ(Info(made).level, 2);

  EXPECT_EQ(c->errorOf(Wm(*c, AttachTransient).put32(child).put32(parent).encode()), Success);
  EXPECT_EQ(Info(childFrame).transientFor, parentFrame);
  EXPECT_EQ(c->errorOf(Wm(*c, AttachTransient).put32(child).put32(0).encode()), Success);
  EXPECT_EQ(Info(childFrame).transientFor, 0u);
  EXPECT_EQ(c->errorOf(Wm(*c, AttachTransient).put32(child).put32(setup_.ridBase + 999).encode()), BadValue);
  EXPECT_EQ(c->errorOf(Wm(*c, AttachTransient).put32(setup_.ridBase + 999).put32(0).encode()), BadValue);
  EXPECT_EQ(c->errorOf(Wm(*c, AttachTransient).put32(child).encode()), BadLength);
}

TEST_F(WindowManagerExtension, UpdatesAndTheDockProxyGoToTheLibrary) {
  auto c = Connect();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->errorOf(Wm(*c, DisableUpdate).put32(0).encode()), Success);
  EXPECT_EQ(c->errorOf(Wm(*c, ReenableUpdate).put32(0).encode()), Success);
  EXPECT_EQ(c->errorOf(Wm(*c, DisableUpdate).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, ReenableUpdate).put32(0).put32(0).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, SendPSN).put32(1).put32(2).encode()), Success);
  EXPECT_EQ(vmac::DockProxyProcess(), (uint64_t{1} << 32) | 2);
  EXPECT_EQ(c->errorOf(Wm(*c, SendPSN).put32(1).encode()), BadLength);
}

TEST_F(WindowManagerExtension, MenuAndApplicationRequestsReachTheMainThread) {
  auto c = Connect();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowMenuCheck).put32(3).encode()), Success);
  EXPECT_EQ(c->errorOf(Wm(*c, SetFrontProcess).encode()), Success);
  EXPECT_EQ(c->errorOf(Wm(*c, SetCanQuit).put32(1).encode()), Success);
  // Three items announced, two given: "ab" with shortcut 'a', "c" without.
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowMenu).put16(3).put16(0).put8('a').putString("ab").put8(0).put8(0)
                           .putString("c").put8(0).encode()),
            Success);
  // A title cut off by the end of the request ends there.
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowMenu).put16(1).put16(0).put8(0).putString("xyz").encode()), Success);
  const std::vector<QuartzPortMessage> messages = Messages();
  auto word = [](uint32_t v) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &v, 4);
    return bytes;
  };
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0].id, MainMsgWindowCheck);
  EXPECT_EQ(messages[0].data, word(3));
  EXPECT_EQ(messages[1].id, MainMsgActivate);
  EXPECT_TRUE(messages[1].data.empty());
  EXPECT_EQ(messages[2].id, MainMsgCanQuit);
  EXPECT_EQ(messages[2].data, word(1));
  EXPECT_EQ(messages[3].id, MainMsgWindowList);
  EXPECT_EQ(messages[3].data, (std::vector<uint8_t>{'a', 'a', 'b', 0, 0, 'c', 0}));
  EXPECT_EQ(messages[4].data, (std::vector<uint8_t>{0, 'x', 'y', 'z', 0}));

  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowMenuCheck).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, SetFrontProcess).put32(0).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, SetCanQuit).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, SetWindowMenu).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, kLastRequest + 1).encode()), BadRequest);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(WindowManagerExtension, SelectionsBringEventsAndFollowTheirClients) {
  auto a = Connect();
  auto b = Connect();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(AppleWMSelectedEvents(), 0u);
  EXPECT_EQ(a->errorOf(Wm(*a, SelectInput).put32(AppleWMControllerNotifyMask).encode()), Success);
  EXPECT_EQ(b->errorOf(Wm(*b, SelectInput).put32(AppleWMPasteboardNotifyMask).encode()), Success);
  EXPECT_EQ(AppleWMSelectedEvents(), 5u);
  EXPECT_EQ(a->errorOf(Wm(*a, SelectInput).encode()), BadLength);

  // A window command reaches the client selecting controller events only.
  QuartzMessageServerThread(AppEventWindowCommand, 2, 9, 4);
  std::vector<Packet> events;
  ASSERT_EQ(a->errorOf(a->request(X_GetInputFocus).encode(), nullptr, 1, &events), Success);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type(), event_ + AppleWMControllerNotify);
  EXPECT_EQ(events[0].data1(), 9);
  EXPECT_EQ(events[0].card32(12), 4u);
  events.clear();
  ASSERT_EQ(b->errorOf(b->request(X_GetInputFocus).encode(), nullptr, 1, &events), Success);
  EXPECT_TRUE(events.empty());

  // A new mask replaces the old; zero drops the selection.
  EXPECT_EQ(b->errorOf(Wm(*b, SelectInput).put32(AppleWMActivationNotifyMask).encode()), Success);
  EXPECT_EQ(AppleWMSelectedEvents(), 3u);
  EXPECT_EQ(b->errorOf(Wm(*b, SelectInput).put32(0).encode()), Success);
  EXPECT_EQ(AppleWMSelectedEvents(), 1u);
  EXPECT_EQ(b->errorOf(Wm(*b, SelectInput).put32(AppleWMPasteboardNotifyMask).encode()), Success);
  EXPECT_EQ(AppleWMSelectedEvents(), 5u);
  // The first client's selection goes with it.
  a.reset();
  EXPECT_TRUE(Eventually([] { return AppleWMSelectedEvents() == 4u; }));
  b.reset();
  EXPECT_TRUE(Eventually([] { return AppleWMSelectedEvents() == 0u; }));
}

TEST_F(WindowManagerExtension, TheRootCarriesTheScreensDesktopOrigin) {
  auto c = Connect();
  ASSERT_TRUE(c);
  Packet atom = Ask(*c, c->request(X_InternAtom, 1).put16(21).put16(0).putString("_NATIVE_SCREEN_ORIGIN").pad());
  ASSERT_TRUE(atom.isReply());
  ASSERT_NE(atom.card32(8), 0u);
  Packet p = Ask(*c, c->request(X_GetProperty).put32(Root()).put32(atom.card32(8)).put32(XA_INTEGER).put32(0)
                         .put32(2));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.data1(), 32);
  ASSERT_EQ(p.card32(16), 2u);
  // The main display's top-left corner, under the menu bar.
  EXPECT_EQ(int32_t(p.card32(32)), 0);
  EXPECT_EQ(int32_t(p.card32(36)), 22);
}

}  // namespace
}  // namespace hwtest
