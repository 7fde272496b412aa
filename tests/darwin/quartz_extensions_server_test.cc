// The window-manager and direct-rendering extensions on the rootless server,
// run on a thread of the test process with the test as the application's
// main thread: every request from a local client, what clients of the other
// byte order and remote clients are refused, the events they bring, and
// what the requests leave on the virtual desktop and the port messages
// they send the front end.
#include "proto/xproto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/access.h"
#include "os/os.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/frame.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/dri.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "support/rawclient.h"
#include "darwin/server_thread.h"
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

class QuartzExtensions : public testing::Test {
 protected:
  // One server thread for the process (it cannot start twice): started by
  // the first suite, stopped when every suite has run.
  static void SetUpTestSuite() {
    if (keeper_) return;
    // Set before the server thread starts, which then only reads it.
    quartzClientIsLocal = [](ClientPtr client) { return client->index != remoteClient && LocalClient(client); };
    std::string error;
    display_ = StartServerThread({}, &error);
    ASSERT_GE(display_, 0) << error;
    keeper_ = new RawClient;
    ASSERT_TRUE(keeper_->connectDisplay(display_) && keeper_->handshake());
  }

 public:
  static void StopServer() {
    if (!keeper_) return;
    EXPECT_TRUE(StopServerThread(display_));
    delete keeper_;
    keeper_ = nullptr;
  }

 protected:
  void SetUp() override {
    remoteClient = -1;
    Messages();
  }

  // A local client of either byte order, or one the server takes for remote.
  std::unique_ptr<RawClient> Connect(ByteOrder order = ByteOrder::LSBFirst, bool remote = false,
                                     const std::string& extension = "Apple-WM") {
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
    Packet ext = Ask(*c, c->request(X_QueryExtension)
                             .put16(static_cast<uint16_t>(extension.size()))
                             .put16(0)
                             .putString(extension)
                             .pad());
    EXPECT_TRUE(ext.isReply() && ext.card8(8) == 1) << extension << " is present";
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
  // The port messages the front end has received since the last call (the
  // requests that sent them have been answered).
  static std::vector<RecordingXServer::Received> Messages() {
    RecordingXServer& frontEnd = *ServerFrontEnd();
    EXPECT_TRUE(RunUntilAllHandled(frontEnd));
    return std::exchange(frontEnd.received, {});
  }

  static int display_;
  static RawClient* keeper_;
  SetupInfo setup_;
  uint8_t major_ = 0, event_ = 0, error_ = 0;
  uint32_t next_ = 1;
};
int QuartzExtensions::display_ = -1;
RawClient* QuartzExtensions::keeper_ = nullptr;

TEST_F(QuartzExtensions, EveryClientGetsTheVersion) {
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
TEST_F(QuartzExtensions, OnlyLocalClientsOfTheServersByteOrderAreServed) {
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

TEST_F(QuartzExtensions, FrameGeometryComesFromTheLibrary) {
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

TEST_F(QuartzExtensions, FrameDrawNeedsAFrameAndItsWholeTitle) {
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

TEST_F(QuartzExtensions, LevelsAndTransientsReachTheFrames) {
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

TEST_F(QuartzExtensions, UpdatesAndTheDockProxyGoToTheLibrary) {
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

TEST_F(QuartzExtensions, MenuAndApplicationRequestsReachTheMainThread) {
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
  const std::vector<RecordingXServer::Received> messages = Messages();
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

TEST_F(QuartzExtensions, SelectionsBringEventsAndFollowTheirClients) {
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

TEST_F(QuartzExtensions, TheRootCarriesTheScreensDesktopOrigin) {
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

class StopServerAtTheEnd : public testing::Environment {
 public:
  void TearDown() override { QuartzExtensions::StopServer(); }
};
const testing::Environment* const stopper = testing::AddGlobalTestEnvironment(new StopServerAtTheEnd);

// ---- Direct rendering ---------------------------------------------------------------------------

enum : uint8_t { DriQueryVersion, DriCapable, DriCreateSurface, DriDestroySurface, DriAuthConnection };
constexpr uint8_t kSurfaceNotify = 3;

class DirectRendering : public QuartzExtensions {
 protected:
  std::unique_ptr<RawClient> Dri(ByteOrder order = ByteOrder::LSBFirst, bool remote = false) {
    return Connect(order, remote, "Apple-DRI");
  }
  struct Surface {
    int error = -1;
    uint32_t key0 = 0, key1 = 0, id = 0;
  };
  Surface Create(RawClient& c, uint32_t drawable, uint32_t clientId = 7, uint32_t screen = 0) {
    Packet p = Ask(c, Wm(c, DriCreateSurface).put32(screen).put32(drawable).put32(clientId));
    if (!p.isReply()) return {p.ok() ? p.errorCode() : -1};
    return {Success, p.card32(8), p.card32(12), p.card32(16)};
  }
  int Destroy(RawClient& c, uint32_t drawable, uint32_t screen = 0) {
    return c.errorOf(Wm(c, DriDestroySurface).put32(screen).put32(drawable).encode());
  }
  static bool SurfaceExists(uint32_t id) {
    vmac::SurfaceInfo info;
    return vmac::GetSurfaceInfo(id, &info);
  }
  // The events that reach the client once the server thread has taken the
  // library's notification from the ring.
  std::vector<Packet> AwaitEvents(RawClient& c) {
    std::vector<Packet> events;
    EXPECT_TRUE(Eventually([&] {
      c.errorOf(c.request(X_GetInputFocus).encode(), nullptr, 1, &events);
      return !events.empty();
    }));
    return events;
  }
};

TEST_F(DirectRendering, VersionAndCapabilityFollowTheClient) {
  struct Case {
    ByteOrder order;
    bool remote;
    int capable;  // -1: refused with BadRequest
  };
  for (Case k : {Case{ByteOrder::LSBFirst, false, 1}, Case{ByteOrder::LSBFirst, true, 0},
                 Case{ByteOrder::MSBFirst, false, -1}, Case{ByteOrder::MSBFirst, true, -1}}) {
    SCOPED_TRACE(std::string(k.remote ? "remote " : "local ") + char(k.order));
    auto c = Dri(k.order, k.remote);
    ASSERT_TRUE(c);
    Packet v = Ask(*c, Wm(*c, DriQueryVersion));
    if (k.remote && k.order == ByteOrder::MSBFirst) {
      EXPECT_TRUE(v.isError() && v.errorCode() == error_) << "the other byte order is served only locally";
      continue;
    }
    ASSERT_TRUE(v.isReply());
    EXPECT_EQ(v.card16(8), 1);
    EXPECT_EQ(v.card16(10), 0);
    EXPECT_EQ(v.card32(12), 0u);
    Packet capable = Ask(*c, Wm(*c, DriCapable).put32(0));
    if (k.capable < 0) {
      EXPECT_TRUE(capable.isError() && capable.errorCode() == BadRequest);
    } else {
      ASSERT_TRUE(capable.isReply());
      EXPECT_EQ(capable.card8(8), k.capable);
    }
  }
  auto c = Dri();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->errorOf(Wm(*c, DriCapable).put32(1).encode()), BadValue) << "one screen only";
  EXPECT_EQ(c->errorOf(Wm(*c, DriCapable).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, DriQueryVersion).put32(0).encode()), BadLength);
  Packet auth = Ask(*c, Wm(*c, DriAuthConnection).put32(0).put32(1234));
  ASSERT_TRUE(auth.isReply());
  EXPECT_EQ(auth.card32(8), 1u);
  EXPECT_EQ(c->errorOf(Wm(*c, DriAuthConnection).put32(0).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, DriAuthConnection + 1).encode()), BadRequest);
}

TEST_F(DirectRendering, SurfaceRequestsAreRefusedToRemoteAndSwappedClients) {
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    auto c = Dri(order, true);
    ASSERT_TRUE(c);
    for (uint8_t minor : {DriCreateSurface, DriDestroySurface, DriAuthConnection})
      EXPECT_EQ(c->errorOf(Wm(*c, minor).put32(0).put32(Root()).put32(0).encode()), error_) << int(minor);
  }
  auto c = Dri(ByteOrder::MSBFirst);
  ASSERT_TRUE(c);
  for (uint8_t minor : {DriCreateSurface, DriDestroySurface, DriAuthConnection})
    EXPECT_EQ(c->errorOf(Wm(*c, minor).put32(0).put32(Root()).put32(0).encode()), BadRequest) << int(minor);
}

TEST_F(DirectRendering, AWindowsSurfaceIsCountedAndFollowsTheWindow) {
  auto c = Dri();
  ASSERT_TRUE(c);
  const uint32_t top = Window(*c);
  // A child at (10, 20) in the top-level window.
  const uint32_t child = setup_.ridBase + next_++;
  ASSERT_EQ(c->errorOf(c->request(X_CreateWindow, 0)
                           .put32(child).put32(top).put16(10).put16(20).put16(30).put16(25).put16(0)
                           .put16(1).put32(0).put32(0).encode()),
            Success);
  ASSERT_EQ(c->errorOf(c->request(X_MapWindow).put32(child).encode()), Success);

  const Surface first = Create(*c, child);
  ASSERT_EQ(first.error, Success);
  ASSERT_TRUE(SurfaceExists(first.id));
  vmac::SurfaceInfo info;
  ASSERT_TRUE(vmac::GetSurfaceInfo(first.id, &info));
  EXPECT_EQ(info.frame, FrameOf(*c, top));
  EXPECT_EQ(info.bounds.x, 10);
  EXPECT_EQ(info.bounds.y, 20);
  EXPECT_EQ(info.bounds.width, 30);
  EXPECT_EQ(info.bounds.height, 25);
  EXPECT_EQ(info.clients, std::vector<uint32_t>{7});
  const Surface second = Create(*c, child);
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.key0, first.key0);
  EXPECT_EQ(second.key1, first.key1);

  // Moved in its parent, the surface goes with it.
  ASSERT_EQ(c->errorOf(c->request(X_ConfigureWindow).put32(child).put16(0x3).put16(0).put32(40).put32(5).encode()),
            Success);
  ASSERT_TRUE(vmac::GetSurfaceInfo(first.id, &info));
  EXPECT_EQ(info.bounds.x, 40);
  EXPECT_EQ(info.bounds.y, 5);

  EXPECT_EQ(Destroy(*c, child), Success);
  EXPECT_TRUE(SurfaceExists(first.id)) << "one use is left";
  EXPECT_EQ(Destroy(*c, child), Success);
  EXPECT_FALSE(SurfaceExists(first.id));
  EXPECT_EQ(Destroy(*c, child), Success) << "nothing left to destroy";

  EXPECT_EQ(Create(*c, setup_.ridBase + 999).error, BadValue);
  EXPECT_EQ(Create(*c, child, 7, 1).error, BadValue);
  EXPECT_EQ(Destroy(*c, setup_.ridBase + 999), BadValue);
  EXPECT_EQ(c->errorOf(Wm(*c, DriCreateSurface).put32(0).put32(child).encode()), BadLength);
  EXPECT_EQ(c->errorOf(Wm(*c, DriDestroySurface).put32(0).encode()), BadLength);
}

TEST_F(DirectRendering, ADestroyedWindowOrPixmapTakesItsSurface) {
  auto c = Dri();
  ASSERT_TRUE(c);
  const uint32_t w = Window(*c);
  const Surface s = Create(*c, w, 0);
  ASSERT_EQ(s.error, Success);
  EXPECT_EQ(s.key0, 0u);
  EXPECT_EQ(s.key1, 0u);
  ASSERT_EQ(c->errorOf(c->request(X_DestroyWindow).put32(w).encode()), Success);
  EXPECT_FALSE(SurfaceExists(s.id));

  const uint32_t pixmap = setup_.ridBase + next_++;
  ASSERT_EQ(c->errorOf(c->request(X_CreatePixmap, 24).put32(pixmap).put32(Root()).put16(16).put16(8).encode()),
            Success);
  const Surface p = Create(*c, pixmap);
  ASSERT_EQ(p.error, Success);
  vmac::SurfaceInfo info;
  ASSERT_TRUE(vmac::GetSurfaceInfo(p.id, &info));
  EXPECT_EQ(info.frame, 0u);
  EXPECT_EQ(info.bounds.width, 16);
  EXPECT_EQ(info.bounds.height, 8);
  ASSERT_EQ(c->errorOf(c->request(X_FreePixmap).put32(pixmap).encode()), Success);
  EXPECT_FALSE(SurfaceExists(p.id));
}

TEST_F(DirectRendering, AClientThatLeavesTakesItsWindowsSurfaces) {
  auto c = Dri();
  ASSERT_TRUE(c);
  const uint32_t top = Window(*c);
  const uint32_t child = setup_.ridBase + next_++;
  ASSERT_EQ(c->errorOf(c->request(X_CreateWindow, 0)
                           .put32(child).put32(top).put16(1).put16(2).put16(3).put16(4).put16(0)
                           .put16(1).put32(0).put32(0).encode()),
            Success);
  const Surface inner = Create(*c, child), outer = Create(*c, top);
  ASSERT_EQ(inner.error, Success);
  ASSERT_EQ(outer.error, Success);
  c.reset();
  EXPECT_TRUE(Eventually([&] { return !SurfaceExists(inner.id) && !SurfaceExists(outer.id); }));
}

// The root's surface outlives the client (the root is the server's); the
// client's slot, taken by the next client, must not inherit its notices.
TEST_F(DirectRendering, ANewClientInALeftClientsSlotHearsNothingOfItsSurfaces) {
  auto a = Dri();
  ASSERT_TRUE(a);
  const int slot = CLIENT_ID(setup_.ridBase);
  ASSERT_EQ(Create(*a, Root()).error, Success);
  a.reset();
  std::unique_ptr<RawClient> b;
  ASSERT_TRUE(Eventually([&] {
    b = Dri();
    return b && CLIENT_ID(setup_.ridBase) == slot;
  })) << "the slot was not used again";
  DRISurfaceNotify(kDRIRootSurface, false);
  // A holder that stays hears it, so the notice has been handled by then.
  auto holder = Dri();
  ASSERT_TRUE(holder);
  ASSERT_EQ(Create(*holder, Root()).error, Success);
  DRISurfaceNotify(kDRIRootSurface, false);
  EXPECT_EQ(AwaitEvents(*holder).size(), 1u);
  std::vector<Packet> events;
  ASSERT_EQ(b->errorOf(b->request(X_GetInputFocus).encode(), nullptr, 1, &events), Success);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Destroy(*holder, Root()), Success);
}

TEST_F(DirectRendering, TheRootGetsAPlaceholderAndHearsOfDisplayChanges) {
  auto c = Dri();
  ASSERT_TRUE(c);
  const Surface s = Create(*c, Root());
  ASSERT_EQ(s.error, Success);
  EXPECT_EQ(s.id, kDRIRootSurface);
  EXPECT_FALSE(SurfaceExists(s.id)) << "the library is not asked";
  EXPECT_EQ(Create(*c, Root()).key0, s.key0);

  // The library's display change reaches the holders on the server thread.
  DRISurfaceNotify(kDRIRootSurface, false);
  const std::vector<Packet> events = AwaitEvents(*c);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type(), event_ + kSurfaceNotify);
  EXPECT_EQ(events[0].data1(), DRISurfaceChanged);
  EXPECT_EQ(events[0].card32(12), kDRIRootSurface);
  EXPECT_EQ(Destroy(*c, Root()), Success);
  EXPECT_EQ(Destroy(*c, Root()), Success);
}

TEST_F(DirectRendering, ASurfaceTheSystemDestroysIsDroppedAndEveryHolderHears) {
  auto a = Dri();
  ASSERT_TRUE(a);
  const uint32_t w = Window(*a);
  auto b = Dri();  // (its set-up is the one kept from here on)
  ASSERT_TRUE(b);
  const Surface s = Create(*a, w);
  ASSERT_EQ(s.error, Success);
  ASSERT_EQ(Create(*b, w).id, s.id);
  ASSERT_TRUE(vmac::DestroySurfaceBySystem(s.id));
  for (RawClient* c : {a.get(), b.get()}) {
    const std::vector<Packet> events = AwaitEvents(*c);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type(), event_ + kSurfaceNotify);
    EXPECT_EQ(events[0].data1(), DRISurfaceDestroyed);
    EXPECT_EQ(events[0].card32(12), s.id);
  }
  // The drawable has no surface any more: a new one is made.
  const Surface again = Create(*a, w);
  ASSERT_EQ(again.error, Success);
  EXPECT_NE(again.id, s.id);
  EXPECT_EQ(Destroy(*a, w), Success);
  EXPECT_FALSE(SurfaceExists(again.id));
}

}  // namespace
}  // namespace hwtest
