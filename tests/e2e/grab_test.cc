// Grabs seen by stock-library clients: the status of every grab outcome,
// synchronous pointer grabs released by AllowEvents (the pointer stays put
// while frozen, queued motion is compressed and played, moved into the
// confine window of the grab, a held press is replayed to the normal
// path), the crossing and focus events of a client
// that goes away while holding grabs, a client of the other byte order, and
// a hot-key client grabbing ctrl+alt+t on the root while XTEST types it,
// and xev printing the grab and ungrab crossing and focus events.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr uint8_t kControlL = 37, kAltL = 64, kKeyT = 28, kKeyA = 38;

class GrabSuite : public SharedServerSuite {};

class Client : public XcbClient {
 public:
  explicit Client(int display) : XcbClient(display) {}

  // A mapped top-level window.
  xcb_window_t Mapped(int x, int y, int w, int h, uint32_t mask = 0) {
    const xcb_window_t win = Window(root(), x, y, w, h);
    if (mask) {
      EXPECT_EQ(Select(win, mask), 0);
    }
    EXPECT_EQ(ErrorOf(xcb_map_window_checked(c(), win)), 0);
    return win;
  }
  // The status of a GrabPointer; -1 when there was no reply.
  int GrabPointer(xcb_window_t win, uint8_t pointerMode, uint8_t keyboardMode, uint16_t mask,
                  xcb_timestamp_t time = XCB_CURRENT_TIME) {
    auto* r = xcb_grab_pointer_reply(
        c(), xcb_grab_pointer(c(), 0, win, mask, pointerMode, keyboardMode, XCB_NONE, XCB_NONE, time), nullptr);
    if (!r) return -1;
    const int status = r->status;
    std::free(r);
    return status;
  }
  int GrabKeyboard(xcb_window_t win, uint8_t pointerMode, uint8_t keyboardMode,
                   xcb_timestamp_t time = XCB_CURRENT_TIME) {
    auto* r = xcb_grab_keyboard_reply(c(), xcb_grab_keyboard(c(), 0, win, time, pointerMode, keyboardMode), nullptr);
    if (!r) return -1;
    const int status = r->status;
    std::free(r);
    return status;
  }
  int Fake(uint8_t type, uint8_t detail) {
    return ErrorOf(xcb_test_fake_input_checked(c(), type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
  }
  int MoveTo(int16_t x, int16_t y) {
    return ErrorOf(xcb_test_fake_input_checked(c(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, x, y, 0));
  }
  std::pair<int, int> Pointer() {
    auto* r = xcb_query_pointer_reply(c(), xcb_query_pointer(c(), root()), nullptr);
    if (!r) return {-1, -1};
    std::pair<int, int> at{r->root_x, r->root_y};
    std::free(r);
    return at;
  }
  void Allow(uint8_t mode) { EXPECT_EQ(ErrorOf(xcb_allow_events_checked(c(), mode, XCB_CURRENT_TIME)), 0); }
  // The server time now, from a property change on the root.
  xcb_timestamp_t Now() {
    const xcb_window_t w = Window(root(), 0, 0, 1, 1);
    Select(w, XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, "x");
    xcb_timestamp_t t = 0;
    for (const EventPtr& e : Events(XCB_PROPERTY_NOTIFY))
      t = reinterpret_cast<xcb_property_notify_event_t*>(e.get())->time;
    xcb_destroy_window(c(), w);
    return t;
  }
};

constexpr uint8_t S = XCB_GRAB_MODE_SYNC, A = XCB_GRAB_MODE_ASYNC;

// Each case: what the first client holds, then the second client's grab
// (or the first client's own, for the time check). Both clients close
// after each case, which must release whatever they held.
TEST_F(GrabSuite, EveryGrabStatus) {
  struct Case {
    const char* name;
    std::function<void(Client& first, xcb_window_t firstWin)> hold;
    std::function<int(Client& first, Client& second, xcb_window_t secondWin)> probe;
    int want;
  };
  const Case cases[] = {
      {"pointer free", [](Client&, xcb_window_t) {},
       [](Client&, Client& b, xcb_window_t w) { return b.GrabPointer(w, A, A, 0); }, XCB_GRAB_STATUS_SUCCESS},
      {"pointer held by another client",
       [](Client& a, xcb_window_t w) { EXPECT_EQ(a.GrabPointer(w, A, A, 0), XCB_GRAB_STATUS_SUCCESS); },
       [](Client&, Client& b, xcb_window_t w) { return b.GrabPointer(w, A, A, 0); }, XCB_GRAB_STATUS_ALREADY_GRABBED},
      {"keyboard held by another client",
       [](Client& a, xcb_window_t w) { EXPECT_EQ(a.GrabKeyboard(w, A, A), XCB_GRAB_STATUS_SUCCESS); },
       [](Client&, Client& b, xcb_window_t w) { return b.GrabKeyboard(w, A, A); }, XCB_GRAB_STATUS_ALREADY_GRABBED},
      {"unmapped window", [](Client&, xcb_window_t) {},
       [](Client&, Client& b, xcb_window_t) { return b.GrabPointer(b.Window(b.root(), 0, 0, 5, 5), A, A, 0); },
       XCB_GRAB_STATUS_NOT_VIEWABLE},
      {"keyboard on an unmapped window", [](Client&, xcb_window_t) {},
       [](Client&, Client& b, xcb_window_t) { return b.GrabKeyboard(b.Window(b.root(), 0, 0, 5, 5), A, A); },
       XCB_GRAB_STATUS_NOT_VIEWABLE},
      {"time later than the server's", [](Client&, xcb_window_t) {},
       [](Client&, Client& b, xcb_window_t w) { return b.GrabPointer(w, A, A, 0, b.Now() + 100000); },
       XCB_GRAB_STATUS_INVALID_TIME},
      {"time before the last grab",
       [](Client& a, xcb_window_t w) {
         EXPECT_EQ(a.GrabKeyboard(w, A, A, a.Now()), XCB_GRAB_STATUS_SUCCESS);
       },
       [](Client& a, Client&, xcb_window_t) { return a.GrabKeyboard(a.root(), A, A, 1); },
       XCB_GRAB_STATUS_INVALID_TIME},
      {"pointer frozen by another client's keyboard grab",
       [](Client& a, xcb_window_t w) { EXPECT_EQ(a.GrabKeyboard(w, S, A), XCB_GRAB_STATUS_SUCCESS); },
       [](Client&, Client& b, xcb_window_t w) { return b.GrabPointer(w, A, A, 0); }, XCB_GRAB_STATUS_FROZEN},
      {"keyboard frozen by another client's pointer grab",
       [](Client& a, xcb_window_t w) { EXPECT_EQ(a.GrabPointer(w, A, S, 0), XCB_GRAB_STATUS_SUCCESS); },
       [](Client&, Client& b, xcb_window_t w) { return b.GrabKeyboard(w, A, A); }, XCB_GRAB_STATUS_FROZEN},
  };
  // Stays connected throughout: the last client leaving would reset the
  // server between cases.
  Client keeper(server_->display());
  ASSERT_TRUE(keeper.ok());
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Client a(server_->display()), b(server_->display());
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    const xcb_window_t aw = a.Mapped(0, 0, 50, 50);
    const xcb_window_t bw = b.Mapped(60, 0, 50, 50);
    tc.hold(a, aw);
    EXPECT_EQ(tc.probe(a, b, bw), tc.want);
  }
}

// A synchronous pointer grab: the pointer freezes at once; motion injected
// meanwhile waits (QueryPointer still reports the old place) and reaches the
// grabbing client compressed into one event when AllowEvents thaws it.
TEST_F(GrabSuite, SyncPointerGrabQueuesUntilAllowEvents) {
  Client g(server_->display());
  ASSERT_TRUE(g.ok());
  const xcb_window_t w = g.Mapped(0, 0, 200, 200);
  ASSERT_EQ(g.MoveTo(20, 20), 0);
  ASSERT_EQ(g.GrabPointer(w, S, A, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE),
            XCB_GRAB_STATUS_SUCCESS);
  g.Events();
  for (int16_t x : {50, 60, 70}) ASSERT_EQ(g.MoveTo(x, x), 0);
  EXPECT_EQ(g.Pointer(), std::make_pair(20, 20));
  EXPECT_TRUE(g.Events(XCB_MOTION_NOTIFY).empty());

  g.Allow(XCB_ALLOW_ASYNC_POINTER);
  EXPECT_EQ(g.Pointer(), std::make_pair(70, 70));
  std::vector<EventPtr> motion = g.Events(XCB_MOTION_NOTIFY);
  ASSERT_EQ(motion.size(), 1u);
  EXPECT_EQ(reinterpret_cast<xcb_motion_notify_event_t*>(motion[0].get())->root_x, 70);

  // SyncPointer: events flow until one is delivered, which freezes again.
  g.Allow(XCB_ALLOW_SYNC_POINTER);  // not frozen now: nothing happens
  ASSERT_EQ(g.GrabPointer(w, S, A, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE),
            XCB_GRAB_STATUS_SUCCESS);
  g.Allow(XCB_ALLOW_SYNC_POINTER);
  ASSERT_EQ(g.MoveTo(80, 80), 0);  // motion does not freeze
  EXPECT_EQ(g.Pointer(), std::make_pair(80, 80));
  ASSERT_EQ(g.Fake(XCB_BUTTON_PRESS, 1), 0);  // this one does
  ASSERT_EQ(g.MoveTo(90, 90), 0);
  EXPECT_EQ(g.Pointer(), std::make_pair(80, 80));
  EXPECT_EQ(g.Events(XCB_BUTTON_PRESS).size(), 1u);
  g.Allow(XCB_ALLOW_ASYNC_POINTER);
  EXPECT_EQ(g.Pointer(), std::make_pair(90, 90));
  ASSERT_EQ(g.Fake(XCB_BUTTON_RELEASE, 1), 0);
  EXPECT_EQ(g.Events(XCB_BUTTON_RELEASE).size(), 1u);
  xcb_ungrab_pointer(g.c(), XCB_CURRENT_TIME);
  g.Sync();
}

// A pointer event as a client sees it: type and root position.
struct Got {
  int type, x, y;
  bool operator==(const Got&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{type " << g.type << " at " << g.x << "," << g.y << "}";
}

// A synchronous button grab confined to a child window: motion injected
// while the pointer is frozen goes outside the child; played by
// AllowEvents, each motion reaches the grabbing client moved into the child
// with the time it was made, and when the played release of the button
// ends the grab, a motion at the release's time tells the window under the
// pointer where the pointer is.
TEST_F(GrabSuite, ConfinedSyncGrabPlaysQueuedMotionInsideTheConfineWindow) {
  Client g(server_->display());
  ASSERT_TRUE(g.ok());
  const xcb_window_t w = g.Mapped(0, 0, 300, 300, XCB_EVENT_MASK_POINTER_MOTION);
  const xcb_window_t confine = g.Window(w, 50, 50, 100, 100);
  ASSERT_EQ(g.ErrorOf(xcb_map_window_checked(g.c(), confine)), 0);
  ASSERT_EQ(g.ErrorOf(xcb_grab_button_checked(g.c(), 0, w,
                                              XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                                  XCB_EVENT_MASK_BUTTON_RELEASE,
                                              S, A, confine, XCB_NONE, 1, XCB_MOD_MASK_ANY)),
            0);
  ASSERT_EQ(g.MoveTo(60, 60), 0);
  ASSERT_EQ(g.Fake(XCB_BUTTON_PRESS, 1), 0);
  EXPECT_EQ(g.Events(XCB_BUTTON_PRESS).size(), 1u);
  g.Events();

  ASSERT_EQ(g.MoveTo(250, 250), 0);
  ASSERT_EQ(g.Fake(XCB_BUTTON_PRESS, 3), 0);
  ASSERT_EQ(g.MoveTo(0, 70), 0);
  ASSERT_EQ(g.Fake(XCB_BUTTON_RELEASE, 3), 0);
  ASSERT_EQ(g.Fake(XCB_BUTTON_RELEASE, 1), 0);
  EXPECT_TRUE(g.Events().empty());
  // Later than any queued event: a time taken now would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  g.Allow(XCB_ALLOW_ASYNC_POINTER);
  g.Sync();

  std::vector<Got> got;
  std::vector<xcb_timestamp_t> times;
  for (const EventPtr& e : g.Events()) {
    const int type = TypeOf(e);
    if (type < XCB_BUTTON_PRESS || type > XCB_MOTION_NOTIFY) continue;
    auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e.get());
    got.push_back({type, m->root_x, m->root_y});
    times.push_back(m->time);
  }
  EXPECT_EQ(got, (std::vector<Got>{{XCB_MOTION_NOTIFY, 149, 149},
                                    {XCB_BUTTON_PRESS, 149, 149},
                                    {XCB_MOTION_NOTIFY, 50, 70},
                                    {XCB_BUTTON_RELEASE, 50, 70},
                                    {XCB_BUTTON_RELEASE, 50, 70},
                                    {XCB_MOTION_NOTIFY, 50, 70}}));
  ASSERT_EQ(times.size(), 6u);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(times[5], times[4]) << "the motion after the grab ends has the release's time";
  EXPECT_EQ(g.Pointer(), std::make_pair(50, 70));
}

// A synchronous passive button grab freezes the pointer holding the press;
// ReplayPointer ends the grab and the press goes the normal way, to the
// client selecting it on a child window, whose implicit grab then takes the
// queued release.
TEST_F(GrabSuite, ReplayPointerRedeliversThePress) {
  Client g(server_->display()), c(server_->display());
  ASSERT_TRUE(g.ok());
  ASSERT_TRUE(c.ok());
  const xcb_window_t w = g.Mapped(0, 0, 200, 200);
  const xcb_window_t child = c.Window(w, 0, 0, 100, 100);
  ASSERT_EQ(c.Select(child, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE), 0);
  ASSERT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), child)), 0);
  ASSERT_EQ(g.ErrorOf(xcb_grab_button_checked(g.c(), 0, w, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                                              S, A, XCB_NONE, XCB_NONE, 1, XCB_MOD_MASK_ANY)),
            0);
  ASSERT_EQ(g.MoveTo(20, 20), 0);
  ASSERT_EQ(g.Fake(XCB_BUTTON_PRESS, 1), 0);
  ASSERT_EQ(g.Fake(XCB_BUTTON_RELEASE, 1), 0);
  EXPECT_EQ(g.Events(XCB_BUTTON_PRESS).size(), 1u);
  c.Sync();
  EXPECT_TRUE(c.Events().empty());

  g.Allow(XCB_ALLOW_REPLAY_POINTER);
  g.Sync();
  std::vector<EventPtr> got = c.Events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(TypeOf(got[0]), XCB_BUTTON_PRESS);
  EXPECT_EQ(TypeOf(got[1]), XCB_BUTTON_RELEASE);
  EXPECT_TRUE(g.Events(XCB_BUTTON_RELEASE).empty());
}

// A client that goes away holding both grabs releases them, with the ungrab
// crossing and focus events; afterwards anyone can grab.
TEST_F(GrabSuite, ClosingClientReleasesItsGrabs) {
  Client b(server_->display());
  ASSERT_TRUE(b.ok());
  const xcb_window_t bw = b.Mapped(0, 0, 100, 100,
                                   XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                       XCB_EVENT_MASK_FOCUS_CHANGE);
  ASSERT_EQ(b.MoveTo(10, 10), 0);
  ASSERT_EQ(b.ErrorOf(xcb_set_input_focus_checked(b.c(), XCB_INPUT_FOCUS_NONE, bw, XCB_CURRENT_TIME)), 0);
  b.Events();
  struct Seen {
    int type, mode;
    bool operator==(const Seen&) const = default;
  };
  auto seen = [&] {
    std::vector<Seen> out;
    for (const EventPtr& e : b.Events()) {
      const int type = TypeOf(e);
      if (type == XCB_ENTER_NOTIFY || type == XCB_LEAVE_NOTIFY)
        out.push_back({type, reinterpret_cast<xcb_enter_notify_event_t*>(e.get())->mode});
      else if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT)
        out.push_back({type, reinterpret_cast<xcb_focus_in_event_t*>(e.get())->mode});
    }
    return out;
  };
  {
    Client a(server_->display());
    ASSERT_TRUE(a.ok());
    const xcb_window_t aw = a.Mapped(150, 150, 50, 50);
    ASSERT_EQ(a.GrabPointer(aw, A, A, 0), XCB_GRAB_STATUS_SUCCESS);
    ASSERT_EQ(a.GrabKeyboard(aw, A, A), XCB_GRAB_STATUS_SUCCESS);
    a.Sync();
    b.Sync();
    EXPECT_EQ(seen(), (std::vector<Seen>{{XCB_LEAVE_NOTIFY, XCB_NOTIFY_MODE_GRAB}, {XCB_FOCUS_OUT, XCB_NOTIFY_MODE_GRAB}}));
  }
  ASSERT_TRUE(Eventually([&] {
    b.Sync();
    return b.GrabPointer(bw, A, A, 0) == XCB_GRAB_STATUS_SUCCESS;
  }));
  std::vector<Seen> after = seen();
  EXPECT_NE(std::find(after.begin(), after.end(), Seen{XCB_ENTER_NOTIFY, XCB_NOTIFY_MODE_UNGRAB}), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), Seen{XCB_FOCUS_IN, XCB_NOTIFY_MODE_UNGRAB}), after.end());
  xcb_ungrab_pointer(b.c(), XCB_CURRENT_TIME);
  b.Sync();
}

// A hot-key client grabs ctrl+alt+t on the root; XTEST types it while
// another client has the focus: the press goes to the hot-key client only,
// and plain t still reaches the focus.
TEST_F(GrabSuite, HotKeyOnTheRoot) {
  Client hot(server_->display()), app(server_->display());
  ASSERT_TRUE(hot.ok());
  ASSERT_TRUE(app.ok());
  const xcb_window_t aw = app.Mapped(0, 0, 100, 100, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
  ASSERT_EQ(app.ErrorOf(xcb_set_input_focus_checked(app.c(), XCB_INPUT_FOCUS_NONE, aw, XCB_CURRENT_TIME)), 0);
  ASSERT_EQ(app.MoveTo(10, 10), 0);
  ASSERT_EQ(hot.ErrorOf(xcb_grab_key_checked(hot.c(), 0, hot.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, kKeyT, A, A)),
            0);
  app.Events();
  for (uint8_t key : {kControlL, kAltL}) ASSERT_EQ(app.Fake(XCB_KEY_PRESS, key), 0);
  ASSERT_EQ(app.Fake(XCB_KEY_PRESS, kKeyT), 0);
  ASSERT_EQ(app.Fake(XCB_KEY_RELEASE, kKeyT), 0);
  for (uint8_t key : {kAltL, kControlL}) ASSERT_EQ(app.Fake(XCB_KEY_RELEASE, key), 0);
  ASSERT_EQ(app.Fake(XCB_KEY_PRESS, kKeyT), 0);
  ASSERT_EQ(app.Fake(XCB_KEY_RELEASE, kKeyT), 0);
  hot.Sync();
  std::vector<EventPtr> presses = hot.Events(XCB_KEY_PRESS);
  ASSERT_EQ(presses.size(), 1u);
  auto* p = reinterpret_cast<xcb_key_press_event_t*>(presses[0].get());
  EXPECT_EQ(p->detail, kKeyT);
  EXPECT_EQ(p->state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  EXPECT_EQ(p->event, hot.root());
  std::vector<uint8_t> appKeys;
  for (const EventPtr& e : app.Events(XCB_KEY_PRESS))
    appKeys.push_back(reinterpret_cast<xcb_key_press_event_t*>(e.get())->detail);
  EXPECT_EQ(appKeys, (std::vector<uint8_t>{kControlL, kAltL, kKeyT}));
  // The grab ended with the release of t: a later key is not the hot key's.
  ASSERT_EQ(app.Fake(XCB_KEY_PRESS, kKeyA), 0);
  ASSERT_EQ(app.Fake(XCB_KEY_RELEASE, kKeyA), 0);
  hot.Sync();
  EXPECT_TRUE(hot.Events(XCB_KEY_PRESS).empty());
}

// A client of the other byte order: the grab reply's status, and an error
// value swapped back.
TEST_F(GrabSuite, SwappedClientGrabs) {
  Client peer(server_->display());
  ASSERT_TRUE(peer.ok());
  const xcb_window_t w = peer.Mapped(0, 0, 30, 30);
  RawClient m(ByteOrder::MSBFirst);
  ASSERT_TRUE(m.connectDisplay(server_->display()));
  ASSERT_TRUE(m.handshake());
  constexpr uint8_t kGrabPointer = 26, kUngrabPointer = 27, kGrabButton = 28;
  const int grab = m.send(m.request(kGrabPointer, 0).put32(w).put16(XCB_EVENT_MASK_BUTTON_PRESS).put8(A).put8(A)
                              .put32(XCB_NONE).put32(XCB_NONE).put32(XCB_CURRENT_TIME));
  Packet reply = m.readReplyOrError(static_cast<uint16_t>(grab));
  ASSERT_TRUE(reply.isReply());
  EXPECT_EQ(reply.data1(), XCB_GRAB_STATUS_SUCCESS);
  // The peer sees the grab as held.
  EXPECT_EQ(peer.GrabPointer(w, A, A, 0), XCB_GRAB_STATUS_ALREADY_GRABBED);
  m.send(m.request(kUngrabPointer).put32(XCB_CURRENT_TIME));
  const int bad = m.send(m.request(kGrabButton, 0).put32(w).put16(0).put8(A).put8(A).put32(XCB_NONE).put32(XCB_NONE)
                             .put8(1).put8(0).put16(0x1ff));
  Packet error = m.readReplyOrError(static_cast<uint16_t>(bad));
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.errorCode(), XCB_VALUE);
  EXPECT_EQ(error.badValue(), 0x1ffu);
  EXPECT_EQ(peer.GrabPointer(w, A, A, 0), XCB_GRAB_STATUS_SUCCESS);
}

// A pointer grab's event mask may not ask for KeyPress, KeyRelease or
// Exposure: GrabPointer and ChangeActivePointerGrab refuse such a mask with
// its value unless the bug-compatibility mode is on, GrabButton refuses it
// in either mode; a mask of pointer events passes all three in both.
TEST_F(GrabSuite, PointerGrabMasksWithKeyOrExposureBits) {
  Client peer(server_->display());
  ASSERT_TRUE(peer.ok());
  const xcb_window_t w = peer.Mapped(0, 0, 30, 30);
  RawClient m;
  ASSERT_TRUE(m.connectDisplay(server_->display()));
  ASSERT_TRUE(m.handshake());
  const std::string sundry = "MIT-SUNDRY-NONSTANDARD";
  Packet ext = m.readReplyOrError(static_cast<uint16_t>(
      m.send(m.request(98 /* QueryExtension */).put16(sundry.size()).put16(0).putString(sundry).pad())));
  ASSERT_TRUE(ext.isReply());
  ASSERT_EQ(ext.card8(8), 1);
  const uint8_t bugMode = ext.card8(9);
  auto setBugMode = [&](bool on) { EXPECT_EQ(m.errorOf(m.request(bugMode, 0).put8(on).put8(0).put16(0).encode()), 0); };

  constexpr uint8_t kGrabPointer = 26, kUngrabPointer = 27, kGrabButton = 28, kUngrabButton = 29,
                    kChangeActivePointerGrab = 30;
  constexpr uint16_t kPress = XCB_EVENT_MASK_BUTTON_PRESS, kMotion = XCB_EVENT_MASK_POINTER_MOTION;
  auto grabPointer = [&](uint16_t mask) {
    return m.request(kGrabPointer, 0).put32(w).put16(mask).put8(A).put8(A).put32(XCB_NONE).put32(XCB_NONE)
        .put32(XCB_CURRENT_TIME).encode();
  };
  auto ungrabPointer = [&] { EXPECT_EQ(m.errorOf(m.request(kUngrabPointer).put32(XCB_CURRENT_TIME).encode()), 0); };
  enum class Kind { GrabPointer, ChangeActivePointerGrab, GrabButton };
  struct Case {
    const char* request;
    Kind kind;
    bool refusedInBugMode;
  } const cases[] = {
      {"GrabPointer", Kind::GrabPointer, false},
      {"ChangeActivePointerGrab", Kind::ChangeActivePointerGrab, false},
      {"GrabButton", Kind::GrabButton, true},
  };
  const uint16_t masks[] = {XCB_EVENT_MASK_KEY_PRESS, XCB_EVENT_MASK_KEY_RELEASE, XCB_EVENT_MASK_EXPOSURE,
                            0x8003 | kPress, kPress | kMotion};
  for (bool on : {false, true}) {
    setBugMode(on);
    for (const Case& c : cases) {
      for (uint16_t mask : masks) {
        SCOPED_TRACE(std::string(c.request) + (on ? " in bug mode" : "") + ", mask " + Hex(mask));
        const bool bad = (mask & 0x8003) != 0;
        const bool refused = bad && (!on || c.refusedInBugMode);
        std::vector<uint8_t> request;
        switch (c.kind) {
          case Kind::GrabPointer:
            request = grabPointer(mask);
            break;
          case Kind::ChangeActivePointerGrab:
            ASSERT_EQ(m.errorOf(grabPointer(kPress)), 0);
            request = m.request(kChangeActivePointerGrab).put32(XCB_NONE).put32(XCB_CURRENT_TIME).put16(mask)
                          .put16(0).encode();
            break;
          case Kind::GrabButton:
            request = m.request(kGrabButton, 0).put32(w).put16(mask).put8(A).put8(A).put32(XCB_NONE)
                          .put32(XCB_NONE).put8(1).put8(0).put16(0).encode();
            break;
        }
        uint32_t value = 0;
        const int error = m.errorOf(request, &value);
        if (refused) {
          EXPECT_EQ(error, XCB_VALUE);
          EXPECT_EQ(value, mask);
        } else {
          EXPECT_EQ(error, 0);
        }
        if (c.kind == Kind::GrabButton) {
          EXPECT_EQ(m.errorOf(m.request(kUngrabButton, 1).put32(w).put16(0).put16(0).encode()), 0);
        } else {
          ungrabPointer();
        }
      }
    }
  }
  setBugMode(false);
}

// xev watches a window that has the pointer and the focus while another
// client grabs and ungrabs both devices elsewhere.
TEST_F(GrabSuite, XevPrintsGrabAndUngrabModes) {
  Client b(server_->display());
  ASSERT_TRUE(b.ok());
  const xcb_window_t w = b.Mapped(0, 0, 100, 100);
  ASSERT_EQ(b.MoveTo(10, 10), 0);
  ASSERT_EQ(b.ErrorOf(xcb_set_input_focus_checked(b.c(), XCB_INPUT_FOCUS_NONE, w, XCB_CURRENT_TIME)), 0);
  // The grabs take the pointer and the focus away from the window, the
  // ungrabs give them back.
  CommandOptions options;
  options.stopAfter = {"LeaveNotify event", "NotifyGrab", "FocusOut event", "NotifyGrab",
                       "EnterNotify event", "NotifyUngrab", "FocusIn event", "NotifyUngrab"};
  BackgroundCommand watcher(*server_, {"xev", "-id", Hex(w), "-event", "mouse", "-event", "focus"}, options);
  ASSERT_TRUE(b.WaitForSelection(w, XCB_EVENT_MASK_FOCUS_CHANGE));
  Client a(server_->display());
  ASSERT_TRUE(a.ok());
  const xcb_window_t aw = a.Mapped(150, 150, 40, 40);
  EXPECT_EQ(a.GrabPointer(aw, A, A, 0), XCB_GRAB_STATUS_SUCCESS);
  EXPECT_EQ(a.GrabKeyboard(aw, A, A), XCB_GRAB_STATUS_SUCCESS);
  xcb_ungrab_pointer(a.c(), XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(a.c(), XCB_CURRENT_TIME);
  a.Sync();
  const CommandResult& xev = watcher.wait();
  EXPECT_TRUE(HasInOrder(xev.out, options.stopAfter)) << xev.describe() << "\n" << xev.out;
}

}  // namespace
}  // namespace hwtest
