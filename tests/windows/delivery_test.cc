// Event delivery over window records built by hand: which windows can
// deliver what (deliverableEvents, do-not-propagate masks), propagation of
// device events, structure events to a window and its parent, redirect
// delivery, motion hints, SendEvent's refusal of events nobody could swap,
// and where the focus goes when its window is destroyed.
//
// Deliveries are observed through the event callback, which sees every
// event written to a client (the hand-made clients have no connection).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/fake_clients.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/inputhooks.h"
#include "windows/tree/window.h"

namespace {

struct Delivery {
  int client;
  xEvent event;
};

class Delivering : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    InitEvents();
    // A core keyboard that holds the focus record, PointerRoot to begin.
    savedInput_ = inputInfo;
    ASSERT_TRUE(InitFocusClassDeviceStruct(&keyboard_));
    inputInfo.keyboard = &keyboard_;
    c1 = NewClient(1);
    c2 = NewClient(2);
    c3 = NewClient(3);
    root = NewWindow(nullptr, 0x100);
    ASSERT_TRUE(root->optional = static_cast<WindowOptPtr>(Xcalloc(sizeof(WindowOptRec))));
    root->optional->backingBitPlanes = ~0u;
    std::memset(table_, 0, sizeof(table_));
    table_[0] = root;
    savedTable_ = WindowTable;
    WindowTable = table_;
    ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
  }

  void TearDown() override {
    DeleteCallback(&EventCallback, Record, this);
    // The selections go first: freeing them recomputes masks of live windows.
    FakeClients::TearDown();
    for (WindowPtr w : windows_) {
      Xfree(w->optional);
      Xfree(w);
    }
    WindowTable = savedTable_;
    SetMotionHintWindow(nullptr);
    CloseDownEvents();
    inputInfo = savedInput_;
    Xfree(keyboard_.focus->trace);
    Xfree(keyboard_.focus);
  }

  static void Record(CallbackListPtr*, void* data, void* call) {
    auto* self = static_cast<Delivering*>(data);
    auto* info = static_cast<EventInfo*>(call);
    for (int i = 0; i < info->count; i++) self->seen.push_back({info->client->index, info->events[i]});
  }

  // A realized window of the client whose ID it is, on top of its siblings.
  WindowPtr NewWindow(WindowPtr parent, XID id) {
    auto* w = static_cast<WindowPtr>(Xcalloc(sizeof(WindowRecord)));
    w->drawable.id = id;
    w->drawable.type = DRAWABLE_WINDOW;
    w->parent = parent;
    w->realized = 1;
    w->mapped = 1;
    if (parent) {
      w->nextSib = parent->firstChild;
      if (parent->firstChild)
        parent->firstChild->prevSib = w;
      else
        parent->lastChild = w;
      parent->firstChild = w;
      w->drawable.x = static_cast<int16_t>(parent->drawable.x + 10);
      w->drawable.y = static_cast<int16_t>(parent->drawable.y + 20);
      RecalculateDeliverableEvents(w);
    }
    windows_.push_back(w);
    return w;
  }

  static XID IdOf(ClientPtr c, XID n) { return c->resourceBase | n; }

  static xEvent Event(uint8_t type) {
    xEvent e{};
    e.u.u.type = type;
    return e;
  }

  ClientPtr c1 = nullptr, c2 = nullptr, c3 = nullptr;
  WindowPtr root = nullptr;
  std::vector<Delivery> seen;

 private:
  std::vector<WindowPtr> windows_;
  DeviceIntRec keyboard_{};
  InputInfo savedInput_{};
  WindowPtr table_[MAXSCREENS];
  WindowPtr* savedTable_ = nullptr;
};

// ---- deliverableEvents ---------------------------------------------------------------

// A chain far deeper than any call stack could follow: the masks are
// recomputed by a walk, not by recursion.
TEST_F(Delivering, DeliverableEventsFollowADeepChain) {
  constexpr int kDepth = 300000;
  WindowPtr top = NewWindow(root, IdOf(c1, 1));
  std::vector<WindowPtr> chain{top};
  for (int i = 1; i < kDepth; i++) chain.push_back(NewWindow(chain.back(), IdOf(c1, 1 + static_cast<XID>(i))));
  ASSERT_EQ(EventSelectForWindow(top, c1, ButtonPressMask | ExposureMask), Success);
  // Propagating events reach the bottom; Expose does not propagate.
  EXPECT_TRUE(chain.back()->deliverableEvents & ButtonPressMask);
  EXPECT_FALSE(chain.back()->deliverableEvents & ExposureMask);
  EXPECT_TRUE(top->deliverableEvents & ExposureMask);

  // A do-not-propagate mask halfway down cuts the windows below it off.
  WindowPtr middle = chain[kDepth / 2];
  bool checkOptional = false;
  ASSERT_EQ(EventSuppressForWindow(middle, c1, ButtonPressMask, &checkOptional), Success);
  // The window that stops it has nobody to give it to either.
  EXPECT_FALSE(middle->deliverableEvents & ButtonPressMask);
  EXPECT_FALSE(chain[kDepth / 2 + 1]->deliverableEvents & ButtonPressMask);
  EXPECT_FALSE(chain.back()->deliverableEvents & ButtonPressMask);
  EXPECT_TRUE(chain[kDepth / 2 - 1]->deliverableEvents & ButtonPressMask);
  // Another client's selection below the cut counts for its own subtree.
  ASSERT_EQ(EventSelectForWindow(chain[kDepth - 10], c2, ButtonPressMask), Success);
  EXPECT_TRUE(chain.back()->deliverableEvents & ButtonPressMask);
  EXPECT_FALSE(chain[kDepth - 11]->deliverableEvents & ButtonPressMask);
  // Unwind the chain bottom up so tear-down frees plain records.
  FreeClientResources(c2);
  EXPECT_FALSE(chain.back()->deliverableEvents & ButtonPressMask);
  ASSERT_EQ(EventSuppressForWindow(middle, c1, 0, &checkOptional), Success);
}

// The masks are the OR of every client's selections, and stay right as
// clients leave and windows die.
TEST_F(Delivering, MasksFollowClientsAndWindowsThatGo) {
  WindowPtr a = NewWindow(root, IdOf(c1, 1));
  WindowPtr b = NewWindow(a, IdOf(c1, 2));
  WindowPtr c = NewWindow(b, IdOf(c1, 3));
  ASSERT_EQ(EventSelectForWindow(a, c1, KeyPressMask), Success);
  ASSERT_EQ(EventSelectForWindow(a, c2, ButtonReleaseMask | PropertyChangeMask), Success);
  ASSERT_EQ(EventSelectForWindow(a, c3, PointerMotionMask), Success);
  ASSERT_EQ(EventSelectForWindow(b, c2, KeyReleaseMask), Success);
  EXPECT_EQ(wOtherEventMasks(a), ButtonReleaseMask | PropertyChangeMask | PointerMotionMask);
  EXPECT_EQ(c->deliverableEvents, KeyPressMask | ButtonReleaseMask | PointerMotionMask | KeyReleaseMask);
  EXPECT_EQ(EventMaskForClient(a, c2), ButtonReleaseMask | PropertyChangeMask);
  EXPECT_EQ(EventMaskForClient(a, c1), KeyPressMask);

  // A client that goes takes its selections on every window with it.
  FreeClientResources(c2);
  EXPECT_EQ(wOtherEventMasks(a), PointerMotionMask);
  EXPECT_EQ(wOtherEventMasks(b), 0u);
  EXPECT_EQ(c->deliverableEvents, KeyPressMask | PointerMotionMask);
  EXPECT_EQ(EventMaskForClient(a, c2), 0u);

  // Selecting 0 drops a record; the subtree loses what only it selected.
  ASSERT_EQ(EventSelectForWindow(a, c3, 0), Success);
  EXPECT_EQ(c->deliverableEvents, KeyPressMask);

  // A window that dies frees the selections others made on it.
  ASSERT_EQ(EventSelectForWindow(b, c3, ButtonPressMask), Success);
  EXPECT_TRUE(c->deliverableEvents & ButtonPressMask);
  DeleteWindowFromAnyEvents(b, true);
  EXPECT_EQ(wOtherEventMasks(b), 0u);
  EXPECT_EQ(b->optional ? b->optional->otherClients : nullptr, nullptr);
  RecalculateDeliverableEvents(c);
  EXPECT_EQ(c->deliverableEvents, KeyPressMask);
  // ... and nothing of it is left behind in the client's resources.
  FreeClientResources(c3);
}

TEST_F(Delivering, OneClientAtATimeForRedirectsAndButtonPress) {
  WindowPtr a = NewWindow(root, IdOf(c1, 1));
  for (Mask exclusive : {SubstructureRedirectMask, ResizeRedirectMask, ButtonPressMask}) {
    SCOPED_TRACE(exclusive);
    // The creator holds it: nobody else may.
    ASSERT_EQ(EventSelectForWindow(a, c1, exclusive), Success);
    EXPECT_EQ(EventSelectForWindow(a, c2, exclusive | KeyPressMask), BadAccess);
    EXPECT_EQ(EventMaskForClient(a, c2), 0u);
    ASSERT_EQ(EventSelectForWindow(a, c1, 0), Success);
    // Another client holds it: neither the creator nor a third may, the
    // holder may select it again.
    ASSERT_EQ(EventSelectForWindow(a, c2, exclusive), Success);
    EXPECT_EQ(EventSelectForWindow(a, c2, exclusive | KeyPressMask), Success);
    EXPECT_EQ(EventSelectForWindow(a, c3, exclusive), BadAccess);
    EXPECT_EQ(EventSelectForWindow(a, c1, exclusive), BadAccess);
    ASSERT_EQ(EventSelectForWindow(a, c2, 0), Success);
  }
  EXPECT_EQ(EventSelectForWindow(a, c1, 0x02000000), BadValue);
  EXPECT_EQ(c1->errorValue, 0x02000000u);
}

// Seven distinct do-not-propagate masks fill the shared table; an eighth is
// kept in the window's optional record; equal masks share an entry.
TEST_F(Delivering, DoNotPropagateMasksShareSevenEntries) {
  std::vector<WindowPtr> w;
  for (XID i = 0; i < 9; i++) w.push_back(NewWindow(root, IdOf(c1, 1 + i)));
  const Mask masks[] = {0x1, 0x2, 0x4, 0x8, 0x40, 0x100, 0x200};
  bool checkOptional = false;
  for (int i = 0; i < 7; i++) {
    ASSERT_EQ(EventSuppressForWindow(w[static_cast<size_t>(i)], c1, masks[i], &checkOptional), Success);
    EXPECT_NE(w[static_cast<size_t>(i)]->dontPropagate, 0u);
  }
  ASSERT_EQ(EventSuppressForWindow(w[7], c1, 0x400, &checkOptional), Success);
  EXPECT_EQ(w[7]->dontPropagate, 0u);
  ASSERT_NE(w[7]->optional, nullptr);
  EXPECT_EQ(wDontPropagateMask(w[7]), 0x400u);
  ASSERT_EQ(EventSuppressForWindow(w[8], c1, 0x4, &checkOptional), Success);
  EXPECT_EQ(w[8]->dontPropagate, w[2]->dontPropagate);
  EXPECT_EQ(DontPropagateRefCnts[w[2]->dontPropagate], 2);
  // A mask outside the propagating events is refused.
  EXPECT_EQ(EventSuppressForWindow(w[8], c1, ExposureMask, &checkOptional), BadValue);
  // A window that dies gives its entry back.
  const unsigned shared = w[2]->dontPropagate;
  DeleteWindowFromAnyEvents(w[8], true);
  EXPECT_EQ(DontPropagateRefCnts[shared], 1);
  // Clearing one frees its entry for the next distinct mask.
  const unsigned freed = w[0]->dontPropagate;
  ASSERT_EQ(EventSuppressForWindow(w[0], c1, 0, &checkOptional), Success);
  EXPECT_EQ(w[0]->dontPropagate, 0u);
  ASSERT_EQ(EventSuppressForWindow(w[7], c1, 0x800, &checkOptional), Success);
  EXPECT_EQ(w[7]->dontPropagate, freed);
  EXPECT_EQ(wDontPropagateMask(w[7]), 0x800u);
}

// ---- Propagation of device events -------------------------------------------------------

// root > a > b > c; a ButtonPress starts at c.
TEST_F(Delivering, DeviceEventsPropagateToTheFirstInterestedWindow) {
  struct Case {
    const char* name;
    Mask aOwner, bOther, cOwner;  // selections: a by its creator, b by client 2, c by its creator
    Mask bDontPropagate;
    bool stopAtB;
    int client;  // who gets it, 0 nobody
    int window;  // 1 a, 2 b, 3 c
  } cases[] = {
      {"nobody asks", 0, 0, 0, 0, false, 0, 0},
      {"an ancestor two up", ButtonPressMask, 0, 0, 0, false, 1, 1},
      {"the nearest wins", ButtonPressMask, ButtonPressMask, 0, 0, false, 2, 2},
      {"the window itself", ButtonPressMask, ButtonPressMask, ButtonPressMask, 0, false, 1, 3},
      {"other events do not catch it", ButtonPressMask, KeyPressMask, ButtonReleaseMask, 0, false, 1, 1},
      {"do-not-propagate stops it", ButtonPressMask, 0, 0, ButtonPressMask, false, 0, 0},
      {"do-not-propagate of another event", ButtonPressMask, 0, 0, KeyPressMask, false, 1, 1},
      {"the window with the mask still gets it", 0, ButtonPressMask, 0, ButtonPressMask, false, 2, 2},
      {"the stop window ends the walk", ButtonPressMask, 0, 0, 0, true, 0, 0},
      {"the stop window itself may take it", ButtonPressMask, ButtonPressMask, 0, 0, true, 2, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WindowPtr a = NewWindow(root, IdOf(c1, 1));
    WindowPtr b = NewWindow(a, IdOf(c1, 2));
    WindowPtr c = NewWindow(b, IdOf(c1, 3));
    bool checkOptional = false;
    ASSERT_EQ(EventSelectForWindow(a, c1, k.aOwner), Success);
    ASSERT_EQ(EventSelectForWindow(b, c2, k.bOther), Success);
    ASSERT_EQ(EventSelectForWindow(c, c1, k.cOwner), Success);
    ASSERT_EQ(EventSuppressForWindow(b, c1, k.bDontPropagate, &checkOptional), Success);
    seen.clear();
    xEvent e = Event(ButtonPress);
    e.u.keyButtonPointer.rootX = 100;
    e.u.keyButtonPointer.rootY = 200;
    const int delivered = DeliverDeviceEvents(c, &e, nullptr, k.stopAtB ? b : nullptr, nullptr, 1);
    const WindowPtr expected = k.window == 1 ? a : k.window == 2 ? b : c;
    if (k.client == 0) {
      EXPECT_EQ(delivered, 0);
      EXPECT_TRUE(seen.empty());
    } else {
      EXPECT_EQ(delivered, 1);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].client, k.client);
      const auto& got = seen[0].event.u.keyButtonPointer;
      EXPECT_EQ(got.event, expected->drawable.id);
      EXPECT_EQ(got.root, root->drawable.id);
      // The child is the window the event came up through.
      EXPECT_EQ(got.child, expected == c ? None : expected == b ? c->drawable.id : b->drawable.id);
      EXPECT_EQ(got.eventX, 100 - expected->drawable.x);
      EXPECT_EQ(got.eventY, 200 - expected->drawable.y);
      EXPECT_EQ(got.sameScreen, 1);
    }
    ASSERT_EQ(EventSelectForWindow(b, c2, 0), Success);
    ASSERT_EQ(EventSuppressForWindow(b, c1, 0, &checkOptional), Success);
    ASSERT_EQ(EventSelectForWindow(a, c1, 0), Success);
    ASSERT_EQ(EventSelectForWindow(c, c1, 0), Success);
    a->parent = nullptr;  // out of the tree for the next case
    root->firstChild = root->lastChild = nullptr;
  }
}

TEST_F(Delivering, EveryClientSelectingTheEventOnTheWindowGetsIt) {
  WindowPtr a = NewWindow(root, IdOf(c1, 1));
  ASSERT_EQ(EventSelectForWindow(a, c1, KeyPressMask), Success);
  ASSERT_EQ(EventSelectForWindow(a, c2, KeyPressMask), Success);
  ASSERT_EQ(EventSelectForWindow(a, c3, KeyReleaseMask), Success);
  xEvent e = Event(KeyPress);
  EXPECT_EQ(DeliverEventsToWindow(a, &e, 1, filters[KeyPress], nullptr, 0), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].client, 1);
  EXPECT_EQ(seen[1].client, 2);
  // A client that is gone is skipped.
  c2->gone = true;
  seen.clear();
  EXPECT_EQ(DeliverEventsToWindow(a, &e, 1, filters[KeyPress], nullptr, 0), 1);
  c2->gone = false;
  // Filter 0: the creator only, whatever is selected.
  seen.clear();
  xEvent m = Event(ClientMessage);
  EXPECT_EQ(DeliverEventsToWindow(a, &m, 1, CantBeFiltered, nullptr, 0), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].client, 1);
}

// root > a > b > c with the pointer in c; a key press goes by the focus.
TEST_F(Delivering, KeyEventsGoByTheFocus) {
  WindowPtr a = NewWindow(root, IdOf(c1, 1));
  WindowPtr b = NewWindow(a, IdOf(c1, 2));
  WindowPtr c = NewWindow(b, IdOf(c1, 3));
  WindowPtr side = NewWindow(root, IdOf(c1, 4));
  ASSERT_EQ(EventSelectForWindow(a, c2, KeyPressMask), Success);
  ASSERT_EQ(EventSelectForWindow(side, c3, KeyPressMask), Success);
  struct Case {
    const char* name;
    WindowPtr focus;
    int client;  // who gets it, 0 nobody
    WindowPtr at;
  } cases[] = {
      {"no focus", NoneWin, 0, nullptr},
      {"PointerRoot: up from the pointer", PointerRootWin, 2, a},
      {"a focus above the pointer lets it climb to itself", a, 2, a},
      {"a focus below the selector stops it, then takes it itself", b, 0, nullptr},
      {"a focus away from the pointer gets it", side, 3, side},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CoreKeyboardFocus()->win = k.focus;
    seen.clear();
    xEvent e = Event(KeyPress);
    DeliverFocusedEvent(nullptr, &e, c, 1);
    if (!k.client) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].client, k.client);
    EXPECT_EQ(seen[0].event.u.keyButtonPointer.event, k.at->drawable.id);
  }
}

// ---- Structure and redirect events ----------------------------------------------------------

TEST_F(Delivering, StructureEventsGoToTheWindowAndItsParent) {
  WindowPtr a = NewWindow(root, IdOf(c1, 1));
  WindowPtr b = NewWindow(a, IdOf(c1, 2));
  WindowPtr other = NewWindow(root, IdOf(c1, 3));
  ASSERT_EQ(EventSelectForWindow(b, c1, StructureNotifyMask), Success);
  ASSERT_EQ(EventSelectForWindow(b, c2, StructureNotifyMask), Success);
  ASSERT_EQ(EventSelectForWindow(a, c3, SubstructureNotifyMask), Success);
  ASSERT_EQ(EventSelectForWindow(other, c3, SubstructureNotifyMask), Success);
  // SubstructureNotify on the window itself does not count.
  ASSERT_EQ(EventSelectForWindow(b, c3, SubstructureNotifyMask), Success);

  xEvent e = Event(ConfigureNotify);
  e.u.configureNotify.window = b->drawable.id;
  EXPECT_EQ(DeliverEvents(b, &e, 1, nullptr), 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].client, 1);
  EXPECT_EQ(seen[1].client, 2);
  EXPECT_EQ(seen[0].event.u.configureNotify.event, b->drawable.id);
  EXPECT_EQ(seen[2].client, 3);
  EXPECT_EQ(seen[2].event.u.configureNotify.event, a->drawable.id);
  for (const Delivery& d : seen) EXPECT_EQ(d.event.u.configureNotify.window, b->drawable.id);

  // A reparenting tells the old parent too.
  seen.clear();
  xEvent r = Event(ReparentNotify);
  EXPECT_EQ(DeliverEvents(b, &r, 1, other), 4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].client, 3);
  EXPECT_EQ(seen[3].event.u.reparent.event, other->drawable.id);

  // CreateNotify goes to the parent with SubstructureNotify only, and keeps
  // its own event window (the parent).
  seen.clear();
  xEvent c = Event(CreateNotify);
  c.u.createNotify.parent = a->drawable.id;
  EXPECT_EQ(DeliverEvents(a, &c, 1, nullptr), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].client, 3);
}

TEST_F(Delivering, RedirectEventsGoToTheOneSelector) {
  WindowPtr a = NewWindow(root, IdOf(c1, 1));
  xEvent e = Event(MapRequest);
  EXPECT_EQ(MaybeDeliverEventsToClient(a, &e, 1, SubstructureRedirectMask, c2), 2);
  ASSERT_EQ(EventSelectForWindow(a, c3, SubstructureRedirectMask), Success);
  // The redirecting client's own requests are not redirected to it.
  EXPECT_EQ(MaybeDeliverEventsToClient(a, &e, 1, SubstructureRedirectMask, c3), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(MaybeDeliverEventsToClient(a, &e, 1, SubstructureRedirectMask, c2), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].client, 3);
  ASSERT_EQ(EventSelectForWindow(a, c3, 0), Success);
  ASSERT_EQ(EventSelectForWindow(a, c1, SubstructureRedirectMask), Success);
  EXPECT_EQ(MaybeDeliverEventsToClient(a, &e, 1, SubstructureRedirectMask, c1), 0);
  EXPECT_EQ(MaybeDeliverEventsToClient(a, &e, 1, SubstructureRedirectMask, c2), 1);
  EXPECT_EQ(seen.back().client, 1);
}

// ---- Motion hints and sequence numbers -------------------------------------------------------

TEST_F(Delivering, AMotionHintIsSentOnceUntilCleared) {
  WindowPtr a = NewWindow(root, IdOf(c1, 1));
  ASSERT_EQ(EventSelectForWindow(a, c1, PointerMotionMask | PointerMotionHintMask), Success);
  ASSERT_EQ(EventSelectForWindow(a, c2, PointerMotionMask), Success);
  c1->sequence = 41;
  for (int i = 0; i < 3; i++) {
    xEvent e = Event(MotionNotify);
    e.u.keyButtonPointer.event = a->drawable.id;
    DeliverEventsToWindow(a, &e, 1, filters[MotionNotify], nullptr, 0);
  }
  std::vector<int> hinted, plain;
  for (const Delivery& d : seen) {
    (d.client == 1 ? hinted : plain).push_back(d.event.u.u.detail);
    if (d.client == 1) { EXPECT_EQ(d.event.u.u.sequenceNumber, 41); }
  }
  EXPECT_EQ(hinted, std::vector<int>{NotifyHint});
  EXPECT_EQ(plain, (std::vector<int>{NotifyNormal, NotifyNormal, NotifyNormal}));
  EXPECT_EQ(MotionHintWindow(), a);
  // Selecting the hint anew clears the outstanding one.
  ASSERT_EQ(EventSelectForWindow(a, c1, PointerMotionMask), Success);
  ASSERT_EQ(EventSelectForWindow(a, c1, PointerMotionMask | PointerMotionHintMask), Success);
  EXPECT_EQ(MotionHintWindow(), nullptr);
  // A window that is unrealized clears it too.
  SetMotionHintWindow(a);
  DeleteWindowFromAnyEvents(a, false);
  EXPECT_EQ(MotionHintWindow(), nullptr);
}

TEST_F(Delivering, KeymapNotifyCarriesKeysNotASequenceNumber) {
  WindowPtr a = NewWindow(root, IdOf(c1, 1));
  ASSERT_EQ(EventSelectForWindow(a, c1, KeymapStateMask), Success);
  c1->sequence = 0x1234;
  xEvent e = Event(KeymapNotify);
  e.u.u.detail = 0xAA;
  e.u.u.sequenceNumber = 0x5555;
  EXPECT_EQ(DeliverEventsToWindow(a, &e, 1, KeymapStateMask, nullptr, 0), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event.u.u.sequenceNumber, 0x5555);
}

// ---- SendEvent ------------------------------------------------------------------------------

// An extension event type that no swapper could turn around is refused
// even from a client of the server's own byte order.
TEST_F(Delivering, SendEventRefusesEventsThatCannotBeSwapped) {
  const int savedLast = lastEvent;
  const EventSwapPtr savedSwap = EventSwapVector[EXTENSION_EVENT_BASE];
  lastEvent = EXTENSION_EVENT_BASE + 1;  // an extension claimed one event type
  alignas(4) xSendEventReq req{};
  req.reqType = X_SendEvent;
  req.length = sizeof(req) / 4;
  req.destination = PointerWindow;
  req.event.u.u.type = EXTENSION_EVENT_BASE;
  c1->requestBuffer = reinterpret_cast<uint8_t*>(&req);
  c1->requestLength = sizeof(req) / 4;
  for (EventSwapPtr swap : {static_cast<EventSwapPtr>(NotImplemented), SCoreEvent<KeyPress>}) {
    EventSwapVector[EXTENSION_EVENT_BASE] = swap;
    req.event.u.u.type = EXTENSION_EVENT_BASE;
    c1->errorValue = 0;
    const int result = ProcSendEvent(c1);
    if (swap == NotImplemented) {
      EXPECT_EQ(result, BadValue);
      EXPECT_EQ(c1->errorValue, static_cast<XID>(EXTENSION_EVENT_BASE));
    } else {
      EXPECT_EQ(result, Success);
    }
  }
  EventSwapVector[EXTENSION_EVENT_BASE] = savedSwap;
  lastEvent = savedLast;
  c1->requestBuffer = nullptr;
}

// ---- The focus when its window goes --------------------------------------------------------

TEST_F(Delivering, TheFocusRevertsWhenItsWindowIsDestroyed) {
  struct Case {
    const char* name;
    int revert;
    bool parentRealized;
    int expect;  // 0 None, 1 PointerRoot, 2 the parent, 3 the grandparent, 4 unchanged
    int revertAfter;
  } cases[] = {
      {"to None", RevertToNone, true, 0, RevertToNone},
      {"to PointerRoot", RevertToPointerRoot, true, 1, RevertToPointerRoot},
      {"to the parent", RevertToParent, true, 2, RevertToNone},
      {"past an unrealized parent", RevertToParent, false, 3, RevertToNone},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WindowPtr g = NewWindow(root, IdOf(c1, 1));
    WindowPtr p = NewWindow(g, IdOf(c1, 2));
    WindowPtr w = NewWindow(p, IdOf(c1, 3));
    p->realized = k.parentRealized;
    FocusClassPtr focus = CoreKeyboardFocus();
    focus->win = w;
    focus->revert = k.revert;
    focus->traceGood = 4;
    DeleteWindowFromAnyEvents(w, true);
    const WindowPtr expected[] = {NoneWin, PointerRootWin, p, g};
    EXPECT_EQ(focus->win, expected[k.expect]);
    EXPECT_EQ(focus->revert, k.revertAfter);
    if (k.expect >= 2) {
      ASSERT_EQ(focus->traceGood, k.expect == 2 ? 3 : 2);
      EXPECT_EQ(focus->trace[0], root);
      EXPECT_EQ(focus->trace[focus->traceGood - 1], expected[k.expect]);
    } else {
      EXPECT_EQ(focus->traceGood, 0);
    }
    // A window that is not the focus leaves it alone.
    WindowPtr before = focus->win;
    DeleteWindowFromAnyEvents(w, true);
    EXPECT_EQ(focus->win, before);
    g->parent = nullptr;
    root->firstChild = root->lastChild = nullptr;
  }
  // A root that is the focus stays the focus.
  CoreKeyboardFocus()->win = root;
  CoreKeyboardFocus()->revert = RevertToPointerRoot;
  DeleteWindowFromAnyEvents(root, false);
  EXPECT_EQ(CoreKeyboardFocus()->win, root);
}

}  // namespace
