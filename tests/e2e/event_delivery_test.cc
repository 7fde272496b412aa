// Event delivery seen by clients: one client at a time for the redirect
// and ButtonPress selections on a client's window; structure events to
// every selecting client and to the parent's; SendEvent propagating up a
// chain of windows to the first interested one, stopped by do-not-propagate
// masks; SendEvent to the input focus and to the window under the pointer;
// a sent event swapped for a client of the other byte order; the event
// masks of a window as clients leave and windows die; and where the focus
// goes when its window is destroyed or unmapped.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

// Opcodes and values the raw client below uses.
constexpr uint8_t kChangeWindowAttributes = 2;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint32_t kCWEventMask = 0x800;

// A stock-library connection with the requests these tests send.
class Conn : public XcbClient {
 public:
  using XcbClient::XcbClient;

  // A 50x40 window at the origin, mapped unless asked not to be.
  xcb_window_t Create(xcb_window_t parent, bool map = true) {
    const xcb_window_t id = Window(parent, 0, 0, 50, 40);
    if (map) {
      EXPECT_EQ(Map(id), 0);
    }
    return id;
  }
  int DontPropagate(xcb_window_t w, uint32_t mask) {
    return ErrorOf(xcb_change_window_attributes_checked(c(), w, XCB_CW_DONT_PROPAGATE, &mask));
  }
  int Destroy(xcb_window_t w) { return ErrorOf(xcb_destroy_window_checked(c(), w)); }
  int Map(xcb_window_t w) { return ErrorOf(xcb_map_window_checked(c(), w)); }
  int Unmap(xcb_window_t w) { return ErrorOf(xcb_unmap_window_checked(c(), w)); }
  int Focus(xcb_window_t w, uint8_t revert, uint32_t time = XCB_CURRENT_TIME) {
    return ErrorOf(xcb_set_input_focus_checked(c(), revert, w, time));
  }
  // The focus and its revert-to value.
  std::pair<xcb_window_t, uint8_t> GetFocus() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr);
    EXPECT_NE(r, nullptr);
    if (!r) return {0xFFFFFFFF, 0xFF};
    std::pair<xcb_window_t, uint8_t> result{r->focus, r->revert_to};
    std::free(r);
    return result;
  }
  // A key press sent to the destination.
  int SendKey(xcb_window_t destination, uint32_t mask, bool propagate, uint8_t type = XCB_KEY_PRESS) {
    char event[32] = {};
    event[0] = static_cast<char>(type);
    event[1] = 38;
    return ErrorOf(xcb_send_event_checked(c(), propagate, destination, mask, event));
  }
  uint32_t AllEventMasks(xcb_window_t w) {
    auto r = Attributes(w);
    EXPECT_NE(r, nullptr);
    return r ? r->all_event_masks : 0;
  }

  // The bytes of every event that arrived by the end of a round trip.
  std::vector<std::vector<uint8_t>> EventBytes() {
    std::vector<std::vector<uint8_t>> events;
    for (const EventPtr& e : Events()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(e.get());
      events.emplace_back(bytes, bytes + 32);
    }
    return events;
  }
  // The type codes of those events.
  std::vector<int> Types() {
    std::vector<int> types;
    for (const auto& e : EventBytes()) types.push_back(e[0]);
    return types;
  }
};

uint32_t Card32(const std::vector<uint8_t>& e, size_t offset) {
  uint32_t v;
  std::memcpy(&v, e.data() + offset, 4);
  return v;
}

class EventDelivery : public SharedServerSuite {
 protected:
  // Held for the whole suite, so the server does not reset between tests.
  static void SetUpTestSuite() {
    SharedServerSuite::SetUpTestSuite();
    if (server_) anchor_ = new Conn(server_->displayName());
  }
  static void TearDownTestSuite() {
    delete anchor_;
    anchor_ = nullptr;
    SharedServerSuite::TearDownTestSuite();
  }
  static Conn* anchor_;

  std::unique_ptr<Conn> Connect() {
    auto c = std::make_unique<Conn>(server_->displayName());
    EXPECT_TRUE(c->ok());
    return c;
  }
  void TearDown() override {
    // The focus is the server's: the next test starts from PointerRoot.
    auto c = Connect();
    c->Focus(XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_NONE);
  }
};

Conn* EventDelivery::anchor_ = nullptr;

TEST_F(EventDelivery, RedirectAndButtonPressHaveOneSelectorOnAClientsWindow) {
  auto creator = Connect();
  auto other = Connect();
  auto third = Connect();
  const xcb_window_t w = creator->Create(creator->root());
  for (uint32_t exclusive : {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, XCB_EVENT_MASK_RESIZE_REDIRECT,
                             XCB_EVENT_MASK_BUTTON_PRESS}) {
    SCOPED_TRACE(exclusive);
    // The creator holds it.
    ASSERT_EQ(creator->Select(w, exclusive), 0);
    EXPECT_EQ(other->Select(w, exclusive | XCB_EVENT_MASK_KEY_PRESS), XCB_ACCESS);
    EXPECT_EQ(other->Select(w, XCB_EVENT_MASK_KEY_PRESS), 0);
    ASSERT_EQ(creator->Select(w, 0), 0);
    // Another client holds it: neither the creator nor a third may take it.
    ASSERT_EQ(other->Select(w, exclusive), 0);
    EXPECT_EQ(other->Select(w, exclusive), 0);
    EXPECT_EQ(creator->Select(w, exclusive), XCB_ACCESS);
    EXPECT_EQ(third->Select(w, exclusive), XCB_ACCESS);
    // It goes with the client that held it.
    other->Close();
    EXPECT_TRUE(Eventually([&] { return third->Select(w, exclusive) == 0; }));
    ASSERT_EQ(third->Select(w, 0), 0);
    other = Connect();
  }
}

TEST_F(EventDelivery, EveryClientSelectingStructureNotifyHearsOfTheWindow) {
  auto a = Connect();
  auto b = Connect();
  auto watcher = Connect();
  const xcb_window_t parent = a->Create(a->root());
  const xcb_window_t w = a->Create(parent, false);
  ASSERT_EQ(a->Select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY), 0);
  ASSERT_EQ(b->Select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY), 0);
  ASSERT_EQ(watcher->Select(parent, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY), 0);
  ASSERT_EQ(a->Map(w), 0);
  ASSERT_EQ(a->Destroy(w), 0);
  for (Conn* c : {a.get(), b.get(), watcher.get()}) {
    const auto events = c->EventBytes();
    std::string types;
    for (const auto& e : events) types += std::to_string(e[0]) + " ";
    // Destruction unmaps first.
    ASSERT_EQ(events.size(), 3u) << types;
    EXPECT_EQ(events[0][0], XCB_MAP_NOTIFY);
    EXPECT_EQ(events[1][0], XCB_UNMAP_NOTIFY);
    EXPECT_EQ(events[2][0], XCB_DESTROY_NOTIFY);
    // The event window: the window itself, or the parent for its watcher.
    for (const auto& e : events) {
      EXPECT_EQ(Card32(e, 4), c == watcher.get() ? parent : w);
      EXPECT_EQ(Card32(e, 8), w);
    }
  }
}

// root > w1 > w2 > w3; a key press sent to w3 with propagate.
TEST_F(EventDelivery, SentEventsPropagateToTheFirstInterestedWindow) {
  struct Case {
    const char* name;
    uint32_t w1Selects, w2Selects;  // by two other clients
    uint32_t w2Stops, w3Stops;      // do-not-propagate masks
    uint32_t mask;
    bool propagate;
    int receiver;  // 0 nobody, 1 w1's selector, 2 w2's
  } cases[] = {
      {"the nearest selector wins", XCB_EVENT_MASK_KEY_PRESS, XCB_EVENT_MASK_KEY_PRESS, 0, 0,
       XCB_EVENT_MASK_KEY_PRESS, true, 2},
      {"up two windows", XCB_EVENT_MASK_KEY_PRESS, 0, 0, 0, XCB_EVENT_MASK_KEY_PRESS, true, 1},
      {"other selections do not catch it", XCB_EVENT_MASK_KEY_PRESS, XCB_EVENT_MASK_KEY_RELEASE, 0, 0,
       XCB_EVENT_MASK_KEY_PRESS, true, 1},
      {"stopped on the way", XCB_EVENT_MASK_KEY_PRESS, 0, XCB_EVENT_MASK_KEY_PRESS, 0, XCB_EVENT_MASK_KEY_PRESS,
       true, 0},
      {"stopped at the destination", XCB_EVENT_MASK_KEY_PRESS, 0, 0, XCB_EVENT_MASK_KEY_PRESS,
       XCB_EVENT_MASK_KEY_PRESS, true, 0},
      {"a stop of other events", XCB_EVENT_MASK_KEY_PRESS, 0, XCB_EVENT_MASK_BUTTON_PRESS, 0,
       XCB_EVENT_MASK_KEY_PRESS, true, 1},
      {"the stopping window still takes it", 0, XCB_EVENT_MASK_KEY_PRESS, XCB_EVENT_MASK_KEY_PRESS, 0,
       XCB_EVENT_MASK_KEY_PRESS, true, 2},
      {"a stop removes only its bits", XCB_EVENT_MASK_BUTTON_PRESS, 0, XCB_EVENT_MASK_KEY_PRESS, 0,
       XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS, true, 1},
      {"without propagate", XCB_EVENT_MASK_KEY_PRESS, XCB_EVENT_MASK_KEY_PRESS, 0, 0, XCB_EVENT_MASK_KEY_PRESS,
       false, 0},
  };
  auto creator = Connect();
  auto sel1 = Connect();
  auto sel2 = Connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const xcb_window_t w1 = creator->Create(creator->root());
    const xcb_window_t w2 = creator->Create(w1);
    const xcb_window_t w3 = creator->Create(w2);
    ASSERT_EQ(sel1->Select(w1, k.w1Selects), 0);
    ASSERT_EQ(sel2->Select(w2, k.w2Selects), 0);
    ASSERT_EQ(creator->DontPropagate(w2, k.w2Stops), 0);
    ASSERT_EQ(creator->DontPropagate(w3, k.w3Stops), 0);
    ASSERT_EQ(creator->SendKey(w3, k.mask, k.propagate), 0);
    const auto got1 = sel1->EventBytes();
    const auto got2 = sel2->EventBytes();
    EXPECT_EQ(got1.size(), k.receiver == 1 ? 1u : 0u);
    EXPECT_EQ(got2.size(), k.receiver == 2 ? 1u : 0u);
    for (const auto& e : k.receiver == 1 ? got1 : got2) {
      EXPECT_EQ(e[0], 0x80 | XCB_KEY_PRESS);
      EXPECT_EQ(e[1], 38);
    }
    // Nobody else heard of it: the creator selected nothing.
    EXPECT_TRUE(creator->Events().empty());
    ASSERT_EQ(creator->Destroy(w1), 0);
  }
}

TEST_F(EventDelivery, SentEventsReachTheFocusAndTheWindowUnderThePointer) {
  auto creator = Connect();
  auto onRoot = Connect();
  auto onW1 = Connect();
  const xcb_window_t w1 = creator->Create(creator->root());
  const xcb_window_t w2 = creator->Create(w1);
  ASSERT_EQ(onRoot->Select(onRoot->root(), XCB_EVENT_MASK_KEY_PRESS), 0);
  ASSERT_EQ(onW1->Select(w1, XCB_EVENT_MASK_KEY_PRESS), 0);

  // The focus on w2: the event starts there and climbs to the focus only.
  ASSERT_EQ(creator->Focus(w2, XCB_INPUT_FOCUS_NONE), 0);
  ASSERT_EQ(creator->SendKey(XCB_SEND_EVENT_DEST_ITEM_FOCUS, XCB_EVENT_MASK_KEY_PRESS, true), 0);
  EXPECT_TRUE(onW1->Events().empty());
  EXPECT_TRUE(onRoot->Events().empty());
  // The focus on w1: its selector gets it.
  ASSERT_EQ(creator->Focus(w1, XCB_INPUT_FOCUS_NONE), 0);
  ASSERT_EQ(creator->SendKey(XCB_SEND_EVENT_DEST_ITEM_FOCUS, XCB_EVENT_MASK_KEY_PRESS, true), 0);
  EXPECT_EQ(onW1->Types(), std::vector<int>{0x80 | XCB_KEY_PRESS});
  EXPECT_TRUE(onRoot->Events().empty());
  // No focus: nothing is sent, and that is no error.
  ASSERT_EQ(creator->Focus(XCB_NONE, XCB_INPUT_FOCUS_NONE), 0);
  ASSERT_EQ(creator->SendKey(XCB_SEND_EVENT_DEST_ITEM_FOCUS, XCB_EVENT_MASK_KEY_PRESS, true), 0);
  EXPECT_TRUE(onW1->Events().empty());
  EXPECT_TRUE(onRoot->Events().empty());
  // PointerRoot: the root the pointer is on.
  ASSERT_EQ(creator->Focus(XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_NONE), 0);
  ASSERT_EQ(creator->SendKey(XCB_SEND_EVENT_DEST_ITEM_FOCUS, XCB_EVENT_MASK_KEY_PRESS, false), 0);
  EXPECT_EQ(onRoot->Types(), std::vector<int>{0x80 | XCB_KEY_PRESS});
  // The window under the pointer (the pointer rests on the root).
  ASSERT_EQ(creator->SendKey(XCB_SEND_EVENT_DEST_POINTER_WINDOW, XCB_EVENT_MASK_KEY_PRESS, false), 0);
  EXPECT_EQ(onRoot->Types(), std::vector<int>{0x80 | XCB_KEY_PRESS});
  EXPECT_TRUE(onW1->Events().empty());
  ASSERT_EQ(onRoot->Select(onRoot->root(), 0), 0);
}

// A client of the other byte order reads a sent event's fields in its own
// order, with the sent bit and its own sequence number.
TEST_F(EventDelivery, ASentEventIsSwappedForTheOtherByteOrder) {
  auto creator = Connect();
  const xcb_window_t w = creator->Create(creator->root());
  RawClient big(ByteOrder::MSBFirst);
  ASSERT_TRUE(big.connectDisplay(server_->display())) << big.error();
  ASSERT_TRUE(big.handshake());
  const int selectSeq = big.send(big.request(kChangeWindowAttributes).put32(w).put32(kCWEventMask).put32(
      XCB_EVENT_MASK_STRUCTURE_NOTIFY));
  ASSERT_TRUE(big.readReplyOrError(static_cast<uint16_t>(big.send(big.request(kGetInputFocus)))).isReply());
  (void)selectSeq;

  // A ConfigureNotify: event, window, above-sibling, x, y, width, height,
  // border width, override-redirect.
  char event[32] = {};
  event[0] = XCB_CONFIGURE_NOTIFY;
  const uint32_t fields32[] = {w, 0x01020304, 0x05060708};
  std::memcpy(event + 4, fields32, 12);
  const int16_t fields16[] = {-2, 300, 640, 480, 7};
  std::memcpy(event + 16, fields16, 10);
  event[26] = 1;
  ASSERT_EQ(creator->ErrorOf(xcb_send_event_checked(creator->c(), false, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event)),
            0);

  const uint16_t probe = static_cast<uint16_t>(big.send(big.request(kGetInputFocus)));
  std::vector<Packet> events;
  ASSERT_TRUE(big.readReplyOrError(probe, kDefaultTimeoutMs, &events).isReply());
  ASSERT_EQ(events.size(), 1u);
  const Packet& e = events[0];
  EXPECT_EQ(e.type(), 0x80 | XCB_CONFIGURE_NOTIFY);
  EXPECT_EQ(e.sequence(), static_cast<uint16_t>(probe - 1));
  EXPECT_EQ(e.card32(4), w);
  EXPECT_EQ(e.card32(8), 0x01020304u);
  EXPECT_EQ(e.card32(12), 0x05060708u);
  EXPECT_EQ(static_cast<int16_t>(e.card16(16)), -2);
  EXPECT_EQ(e.card16(18), 300);
  EXPECT_EQ(e.card16(20), 640);
  EXPECT_EQ(e.card16(22), 480);
  EXPECT_EQ(e.card16(24), 7);
  EXPECT_EQ(e.card8(26), 1);
}

TEST_F(EventDelivery, WindowMasksFollowClientsAndWindowsThatGo) {
  auto creator = Connect();
  auto b = Connect();
  auto c = Connect();
  const xcb_window_t w = creator->Create(creator->root());
  const xcb_window_t doomed = creator->Create(w);
  ASSERT_EQ(creator->Select(w, XCB_EVENT_MASK_EXPOSURE), 0);
  ASSERT_EQ(b->Select(w, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_PROPERTY_CHANGE), 0);
  ASSERT_EQ(c->Select(w, XCB_EVENT_MASK_BUTTON_RELEASE), 0);
  ASSERT_EQ(c->Select(doomed, XCB_EVENT_MASK_KEY_PRESS), 0);
  EXPECT_EQ(creator->AllEventMasks(w), XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                           XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_BUTTON_RELEASE);
  b->Close();
  EXPECT_TRUE(Eventually([&] {
    return creator->AllEventMasks(w) == (XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_RELEASE);
  }));
  // A window that dies takes the others' selections on it along; the
  // selecting client then leaves without anything left to free twice.
  ASSERT_EQ(creator->Destroy(doomed), 0);
  ASSERT_EQ(c->Select(w, 0), 0);
  EXPECT_EQ(creator->AllEventMasks(w), XCB_EVENT_MASK_EXPOSURE);
  c->Close();
  auto d = Connect();
  EXPECT_EQ(d->AllEventMasks(w), XCB_EVENT_MASK_EXPOSURE);
  // A key press sent up from a new child finds the new selector on w.
  ASSERT_EQ(d->Select(w, XCB_EVENT_MASK_KEY_PRESS), 0);
  const xcb_window_t child = creator->Create(w);
  ASSERT_EQ(creator->SendKey(child, XCB_EVENT_MASK_KEY_PRESS, true), 0);
  EXPECT_EQ(d->Types(), std::vector<int>{0x80 | XCB_KEY_PRESS});
}

TEST_F(EventDelivery, TheFocusRevertsWhenItsWindowGoes) {
  struct Case {
    const char* name;
    uint8_t revert;
    bool unmapParentInstead;  // unmap w1 (w2 stops being viewable) instead of destroying w2
    int expect;               // 0 None, 1 PointerRoot, 2 w1, 3 the root
  } cases[] = {
      {"to None", XCB_INPUT_FOCUS_NONE, false, 0},
      {"to PointerRoot", XCB_INPUT_FOCUS_POINTER_ROOT, false, 1},
      {"to the parent", XCB_INPUT_FOCUS_PARENT, false, 2},
      {"to the nearest viewable ancestor", XCB_INPUT_FOCUS_PARENT, true, 3},
      {"unmapped, to PointerRoot", XCB_INPUT_FOCUS_POINTER_ROOT, true, 1},
  };
  auto creator = Connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const xcb_window_t w1 = creator->Create(creator->root());
    const xcb_window_t w2 = creator->Create(w1);
    ASSERT_EQ(creator->Focus(w2, k.revert), 0);
    EXPECT_EQ(creator->GetFocus(), std::make_pair(w2, k.revert));
    ASSERT_EQ(k.unmapParentInstead ? creator->Unmap(w1) : creator->Destroy(w2), 0);
    const xcb_window_t expected[] = {XCB_NONE, XCB_INPUT_FOCUS_POINTER_ROOT, w1, creator->root()};
    // Reverting to a window leaves revert-to None behind.
    const uint8_t revertAfter = k.revert == XCB_INPUT_FOCUS_PARENT ? uint8_t(XCB_INPUT_FOCUS_NONE) : k.revert;
    EXPECT_EQ(creator->GetFocus(), std::make_pair(expected[k.expect], revertAfter));
    ASSERT_EQ(creator->Destroy(w1), 0);
  }
}

TEST_F(EventDelivery, SetInputFocusChecks) {
  auto c = Connect();
  const xcb_window_t mapped = c->Create(c->root());
  const xcb_window_t unmapped = c->Create(c->root(), false);
  EXPECT_EQ(c->Focus(unmapped, XCB_INPUT_FOCUS_NONE), XCB_MATCH);
  EXPECT_EQ(c->Focus(0x00BADBAD, XCB_INPUT_FOCUS_NONE), XCB_WINDOW);
  EXPECT_EQ(c->Focus(mapped, 3), XCB_VALUE);
  EXPECT_EQ(c->GetFocus(), std::make_pair(static_cast<xcb_window_t>(XCB_INPUT_FOCUS_POINTER_ROOT),
                                          static_cast<uint8_t>(XCB_INPUT_FOCUS_NONE)));
  // A time in the future changes nothing, and is no error.
  ASSERT_EQ(c->Focus(mapped, XCB_INPUT_FOCUS_PARENT, 0x7FFFFFFF), 0);
  EXPECT_EQ(c->GetFocus().first, static_cast<xcb_window_t>(XCB_INPUT_FOCUS_POINTER_ROOT));
  // The root may hold the focus and stays it.
  ASSERT_EQ(c->Focus(c->root(), XCB_INPUT_FOCUS_PARENT), 0);
  EXPECT_EQ(c->GetFocus(), std::make_pair(c->root(), static_cast<uint8_t>(XCB_INPUT_FOCUS_PARENT)));
}

}  // namespace
}  // namespace hwtest
