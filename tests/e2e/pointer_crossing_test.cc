// The pointer and the focus seen by libxcb clients: WarpPointer and
// QueryPointer, the crossing events of pointer moves across random window
// trees and the focus events of focus moves across them (each checked
// against the common-ancestor chains this file computes from its own model
// of the tree), motion hints, and a client of the other byte order
// receiving input events.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> Own(T* p) {
  return Reply<T>(p, &std::free);
}

// X protocol values the events carry.
enum Detail : int {
  Ancestor = 0,
  Virtual = 1,
  Inferior = 2,
  Nonlinear = 3,
  NonlinearVirtual = 4,
  Pointer = 5,
  PointerRoot = 6,
  DetailNone = 7,
};

// One crossing or focus event as a client sees it.
struct Seen {
  int type;
  uint32_t window;
  int detail;
  uint32_t child;  // crossing events only
  bool operator==(const Seen&) const = default;
};

std::string Describe(const std::vector<Seen>& events) {
  static const char* kTypes[] = {"", "", "", "", "", "", "", "Enter", "Leave", "FocusIn", "FocusOut"};
  std::string s;
  for (const Seen& e : events)
    s += std::string(kTypes[e.type]) + "(" + Hex(e.window) + " d" + std::to_string(e.detail) + " c" +
         Hex(e.child) + ") ";
  return s;
}

// A random tree of windows under one container, laid out so that the
// point one pixel inside each window's corner lies in that window and in
// none of its children or siblings.
struct Tree {
  xcb_window_t root = 0;
  std::vector<xcb_window_t> ids;          // index 0 is the container
  std::vector<int> parent;                // -1 for the container (its parent is the root)
  std::vector<int> x, y, w, h;            // absolute inside position and size
  std::map<xcb_window_t, int> index;

  // The window and its ancestors up to and including the root: the chain
  // every crossing and focus rule is written in.
  std::vector<xcb_window_t> Chain(xcb_window_t window) const {
    std::vector<xcb_window_t> chain;
    if (window == root) return {root};
    for (int i = index.at(window); i >= 0; i = parent[i]) chain.push_back(ids[i]);
    chain.push_back(root);
    return chain;
  }
  // True when a is a strict ancestor of b.
  bool Above(xcb_window_t a, xcb_window_t b) const {
    const auto chain = Chain(b);
    return std::find(chain.begin() + 1, chain.end(), a) != chain.end();
  }
};

// Children share their parent's width in proportion; each is 8 pixels
// narrower and shorter than its slot.
void Layout(Tree& t, const std::vector<std::vector<int>>& kids, int i) {
  const int n = static_cast<int>(kids[i].size());
  if (!n) return;
  const int slot = (t.w[i] - 4) / n;
  for (int k = 0; k < n; k++) {
    const int c = kids[i][k];
    t.x[c] = t.x[i] + 4 + k * slot;
    t.y[c] = t.y[i] + 4;
    t.w[c] = slot - 2;
    t.h[c] = t.h[i] - 8;
    Layout(t, kids, c);
  }
}

class PointerCrossing : public SharedServerSuite {
 protected:
  void SetUp() override {
    client_ = std::make_unique<XcbClient>(server_->display());
    ASSERT_TRUE(client_->ok());
    c_ = client_->c();
    root_ = client_->root();
    // A known place outside anything: the root's top-left corner.
    Warp(root_, 0, 0);
    client_->Sync();
    client_->Events();
  }
  void TearDown() override { client_.reset(); }

  void Warp(xcb_window_t dest, int x, int y) { xcb_warp_pointer(c_, XCB_NONE, dest, 0, 0, 0, 0, x, y); }

  Reply<xcb_query_pointer_reply_t> Query(xcb_window_t window) {
    return Own(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, window), nullptr));
  }

  // A tree of n windows (plus the container) with random parents, each
  // selecting the given events.
  Tree MakeTree(std::mt19937& rng, int n, uint32_t mask) {
    Tree t;
    t.root = root_;
    std::vector<std::vector<int>> kids(n + 1);
    t.parent.assign(n + 1, -1);
    for (int i = 1; i <= n; i++) {
      // Deep chains as often as bushy trees: the parent is one of the last
      // few windows made.
      std::uniform_int_distribution<int> pick(std::max(0, i - 3), i - 1);
      t.parent[i] = pick(rng);
      kids[t.parent[i]].push_back(i);
    }
    t.x.assign(n + 1, 0);
    t.y.assign(n + 1, 0);
    t.w.assign(n + 1, 0);
    t.h.assign(n + 1, 0);
    t.x[0] = 20;
    t.y[0] = 20;
    t.w[0] = 900;
    t.h[0] = 700;
    Layout(t, kids, 0);
    t.ids.assign(n + 1, 0);
    for (int i = 0; i <= n; i++) {
      const xcb_window_t parent = i == 0 ? root_ : t.ids[t.parent[i]];
      const int px = i == 0 ? 0 : t.x[t.parent[i]];
      const int py = i == 0 ? 0 : t.y[t.parent[i]];
      t.ids[i] = client_->Window(parent, t.x[i] - px, t.y[i] - py, t.w[i], t.h[i], 0, XCB_CW_EVENT_MASK, {mask});
      t.index[t.ids[i]] = i;
    }
    for (int i = 0; i <= n; i++) xcb_map_window(c_, t.ids[i]);
    client_->Sync();
    return t;
  }

  // The crossing and focus events received since the last call, in order.
  std::vector<Seen> Drain() {
    client_->Sync();
    std::vector<Seen> out;
    for (const EventPtr& e : client_->Events()) {
      const int type = TypeOf(e);
      if (type == XCB_ENTER_NOTIFY || type == XCB_LEAVE_NOTIFY) {
        auto* ev = reinterpret_cast<xcb_enter_notify_event_t*>(e.get());
        out.push_back({type, ev->event, ev->detail, ev->child});
      } else if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        auto* ev = reinterpret_cast<xcb_focus_in_event_t*>(e.get());
        out.push_back({type, ev->event, ev->detail, 0});
      }
    }
    return out;
  }

  std::unique_ptr<XcbClient> client_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

// ---- The oracles ---------------------------------------------------------------------------

// The crossing events of a pointer move from one window to another.
std::vector<Seen> ExpectedCrossing(const Tree& t, xcb_window_t from, xcb_window_t to) {
  std::vector<Seen> out;
  if (from == to) return out;
  const auto up = t.Chain(from);
  const auto down = t.Chain(to);
  auto leave = [&](xcb_window_t w, int d, xcb_window_t child) { out.push_back({XCB_LEAVE_NOTIFY, w, d, child}); };
  auto enter = [&](xcb_window_t w, int d, xcb_window_t child) { out.push_back({XCB_ENTER_NOTIFY, w, d, child}); };
  if (t.Above(from, to)) {
    leave(from, Inferior, XCB_NONE);
    const size_t at = std::find(down.begin(), down.end(), from) - down.begin();
    for (size_t i = at - 1; i >= 1; i--) enter(down[i], Virtual, down[i - 1]);
    enter(to, Ancestor, XCB_NONE);
  } else if (t.Above(to, from)) {
    leave(from, Ancestor, XCB_NONE);
    const size_t at = std::find(up.begin(), up.end(), to) - up.begin();
    for (size_t i = 1; i < at; i++) leave(up[i], Virtual, up[i - 1]);
    enter(to, Inferior, XCB_NONE);
  } else {
    // The nearest strict ancestor of from that is also one of to.
    size_t ia = 1;
    while (std::find(down.begin() + 1, down.end(), up[ia]) == down.end()) ia++;
    const size_t ib = std::find(down.begin(), down.end(), up[ia]) - down.begin();
    leave(from, Nonlinear, XCB_NONE);
    for (size_t i = 1; i < ia; i++) leave(up[i], NonlinearVirtual, up[i - 1]);
    for (size_t i = ib - 1; i >= 1; i--) enter(down[i], NonlinearVirtual, down[i - 1]);
    enter(to, Nonlinear, XCB_NONE);
  }
  return out;
}

// The focus events of a focus move; None is 0 and PointerRoot 1, the
// pointer is in p.
std::vector<Seen> ExpectedFocus(const Tree& t, uint32_t from, uint32_t to, xcb_window_t p) {
  std::vector<Seen> out;
  if (from == to) return out;
  const xcb_window_t r = t.root;
  auto in = [&](xcb_window_t w, int d) { out.push_back({XCB_FOCUS_IN, w, d, 0}); };
  auto outE = [&](xcb_window_t w, int d) { out.push_back({XCB_FOCUS_OUT, w, d, 0}); };
  // FocusOut on a up to b (b included or not).
  auto outChain = [&](xcb_window_t a, xcb_window_t b, int d, bool withB) {
    for (xcb_window_t w : t.Chain(a)) {
      if (w == b) {
        if (withB) outE(w, d);
        return;
      }
      outE(w, d);
    }
  };
  // FocusIn from b (included or not) down to a (included or not).
  auto inChain = [&](xcb_window_t b, xcb_window_t a, int d, bool withB, bool withA) {
    auto chain = t.Chain(a);
    const size_t at = b ? std::find(chain.begin(), chain.end(), b) - chain.begin() : chain.size();
    for (size_t i = at + 1; i-- > 0;) {
      if (i >= chain.size()) continue;
      if (i == at && !withB) continue;
      if (i == 0 && !withA) continue;
      in(chain[i], d);
    }
  };
  const bool fromSpecial = from <= 1, toSpecial = to <= 1;
  const int outDetail = from == 0 ? DetailNone : PointerRoot;
  const int inDetail = to == 0 ? DetailNone : PointerRoot;
  if (toSpecial) {
    if (fromSpecial) {
      if (from == 1) outChain(p, r, Pointer, true);
      outE(r, outDetail);
    } else {
      if (t.Above(from, p)) outChain(p, from, Pointer, false);
      outE(from, Nonlinear);
      if (from != r) outChain(t.Chain(from)[1], 0, NonlinearVirtual, false);
    }
    in(r, inDetail);
    if (to == 1) inChain(r, p, Pointer, true, true);
    return out;
  }
  if (fromSpecial) {
    if (from == 1) outChain(p, r, Pointer, true);
    outE(r, outDetail);
    inChain(r, to, NonlinearVirtual, true, false);
    in(to, Nonlinear);
    if (t.Above(to, p)) inChain(to, p, Pointer, false, true);
    return out;
  }
  if (t.Above(to, from)) {
    outE(from, Ancestor);
    outChain(t.Chain(from)[1], to, Virtual, false);
    in(to, Inferior);
    if (t.Above(to, p) && p != from && !t.Above(from, p) && !t.Above(p, from)) inChain(to, p, Pointer, false, true);
  } else if (t.Above(from, to)) {
    if (t.Above(from, p) && p != from && !t.Above(to, p) && !t.Above(p, to)) outChain(p, from, Pointer, false);
    outE(from, Inferior);
    inChain(from, to, Virtual, false, false);
    in(to, Ancestor);
  } else {
    const auto up = t.Chain(from);
    const auto down = t.Chain(to);
    size_t ia = 1;
    while (std::find(down.begin() + 1, down.end(), up[ia]) == down.end()) ia++;
    const xcb_window_t common = up[ia];
    if (t.Above(from, p)) outChain(p, from, Pointer, false);
    outE(from, Nonlinear);
    outChain(up[1], common, NonlinearVirtual, false);
    inChain(common, to, NonlinearVirtual, false, false);
    in(to, Nonlinear);
    if (t.Above(to, p)) inChain(to, p, Pointer, false, true);
  }
  return out;
}

// ---- Tests ---------------------------------------------------------------------------------

TEST_F(PointerCrossing, WarpAndQueryTable) {
  const xcb_window_t w = client_->Window(root_, 100, 120, 200, 150, 3);
  const xcb_window_t child = client_->Window(w, 10, 10, 50, 50);
  xcb_map_window(c_, w);
  xcb_map_window(c_, child);
  client_->Sync();
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  const int maxX = screen->width_in_pixels - 1;
  struct Case {
    const char* what;
    xcb_window_t src;
    int16_t srcX, srcY;
    uint16_t srcW, srcH;
    xcb_window_t dst;
    int16_t dstX, dstY;
    int wantX, wantY;  // root position after the warp
  };
  // The window's inside starts at (103, 123) (border 3).
  const Case cases[] = {
      {"to a root position", XCB_NONE, 0, 0, 0, 0, root_, 100, 200, 100, 200},
      {"relative to the current position", XCB_NONE, 0, 0, 0, 0, XCB_NONE, 5, -7, 105, 193},
      {"into a window", XCB_NONE, 0, 0, 0, 0, w, 20, 30, 123, 153},
      {"past the screen's edges", XCB_NONE, 0, 0, 0, 0, root_, 30000, -20, maxX, 0},
      {"source not holding the pointer: no move", w, 0, 0, 0, 0, root_, 10, 10, maxX, 0},
      {"into the window again", XCB_NONE, 0, 0, 0, 0, w, 1, 1, 104, 124},
      {"source rectangle holding the pointer", w, 0, 0, 10, 10, root_, 7, 9, 7, 9},
      {"source rectangle ending left of it: no move", root_, 0, 0, 5, 0, root_, 50, 50, 7, 9},
      {"zero width: the right edge is not tested", root_, 3, 3, 0, 0, root_, 60, 61, 60, 61},
  };
  for (const Case& k : cases) {
    xcb_warp_pointer(c_, k.src, k.dst, k.srcX, k.srcY, k.srcW, k.srcH, k.dstX, k.dstY);
    auto q = Query(root_);
    ASSERT_TRUE(q) << k.what;
    EXPECT_EQ(q->root_x, k.wantX) << k.what;
    EXPECT_EQ(q->root_y, k.wantY) << k.what;
  }
  // Window-relative position and the child on the way to the pointer.
  Warp(child, 4, 5);
  auto q = Query(w);
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->same_screen);
  EXPECT_EQ(q->win_x, 14);
  EXPECT_EQ(q->win_y, 15);
  EXPECT_EQ(q->child, child);
  EXPECT_EQ(q->root, root_);
  auto fromRoot = Query(root_);
  ASSERT_TRUE(fromRoot);
  EXPECT_EQ(fromRoot->child, w);
  EXPECT_EQ(Query(child)->child, static_cast<xcb_window_t>(XCB_NONE));

  // Unknown windows.
  xcb_generic_error_t* error = nullptr;
  free(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, 0x7ffff), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error_code, XCB_WINDOW);
  free(error);
  EXPECT_EQ(client_->ErrorOf(xcb_warp_pointer_checked(c_, XCB_NONE, 0x7ffff, 0, 0, 0, 0, 1, 1)), XCB_WINDOW);
  EXPECT_EQ(client_->ErrorOf(xcb_warp_pointer_checked(c_, 0x7ffff, root_, 0, 0, 0, 0, 1, 1)), XCB_WINDOW);
}

TEST_F(PointerCrossing, CrossingDetailsAcrossRandomTrees) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 4; round++) {
    const uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    Tree t = MakeTree(rng, 14, mask);
    client_->Select(root_, mask);
    Drain();
    xcb_window_t at = root_;  // the pointer starts at (0, 0)
    std::uniform_int_distribution<int> pick(-1, static_cast<int>(t.ids.size()) - 1);
    for (int step = 0; step < 30; step++) {
      const int i = pick(rng);
      const xcb_window_t to = i < 0 ? root_ : t.ids[i];
      if (i < 0)
        Warp(root_, 0, 0);
      else
        Warp(root_, t.x[i] + 1, t.y[i] + 1);
      const auto seen = Drain();
      const auto want = ExpectedCrossing(t, at, to);
      ASSERT_EQ(seen, want) << "round " << round << " step " << step << "\n seen: " << Describe(seen)
                            << "\n want: " << Describe(want);
      at = to;
    }
    client_->Select(root_, 0);
    xcb_destroy_window(c_, t.ids[0]);
    Warp(root_, 0, 0);
    Drain();
  }
}

TEST_F(PointerCrossing, UnmappingTheWindowUnderThePointerCrosses) {
  const uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
  const xcb_window_t outer = client_->Window(root_, 50, 50, 300, 300, 0, XCB_CW_EVENT_MASK, {mask});
  const xcb_window_t inner = client_->Window(outer, 10, 10, 100, 100, 0, XCB_CW_EVENT_MASK, {mask});
  xcb_map_window(c_, outer);
  xcb_map_window(c_, inner);
  Warp(root_, 70, 70);
  Drain();
  xcb_unmap_window(c_, inner);
  const std::vector<Seen> want = {{XCB_LEAVE_NOTIFY, inner, Ancestor, XCB_NONE},
                                  {XCB_ENTER_NOTIFY, outer, Inferior, XCB_NONE}};
  EXPECT_EQ(Drain(), want);
  // Mapping it again moves the pointer back in without any device event.
  xcb_map_window(c_, inner);
  const std::vector<Seen> back = {{XCB_LEAVE_NOTIFY, outer, Inferior, XCB_NONE},
                                  {XCB_ENTER_NOTIFY, inner, Ancestor, XCB_NONE}};
  EXPECT_EQ(Drain(), back);
}

TEST_F(PointerCrossing, FocusDetailsAcrossRandomTrees) {
  std::mt19937 rng(17);
  for (int round = 0; round < 4; round++) {
    Tree t = MakeTree(rng, 12, XCB_EVENT_MASK_FOCUS_CHANGE);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    client_->Select(root_, XCB_EVENT_MASK_FOCUS_CHANGE);
    Drain();
    uint32_t focus = 1;
    std::uniform_int_distribution<int> pick(-3, static_cast<int>(t.ids.size()) - 1);
    for (int step = 0; step < 30; step++) {
      // Move the pointer to a random window (or the root), then the focus.
      const int p = pick(rng);
      xcb_window_t pointer = root_;
      if (p >= 0) {
        pointer = t.ids[p];
        Warp(root_, t.x[p] + 1, t.y[p] + 1);
      } else {
        Warp(root_, 0, 0);
      }
      Drain();
      const int f = pick(rng);
      const uint32_t to = f == -3 ? 0 : f == -2 ? 1 : f == -1 ? root_ : t.ids[f];
      xcb_set_input_focus(c_, XCB_INPUT_FOCUS_NONE, to, XCB_CURRENT_TIME);
      const auto seen = Drain();
      const auto want = ExpectedFocus(t, focus, to, pointer);
      ASSERT_EQ(seen, want) << "round " << round << " step " << step << " from " << Hex(focus) << " to "
                            << Hex(to) << " pointer " << Hex(pointer) << "\n seen: " << Describe(seen)
                            << "\n want: " << Describe(want);
      auto got = Own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
      ASSERT_TRUE(got);
      EXPECT_EQ(got->focus, to);
      focus = to;
    }
    client_->Select(root_, 0);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_destroy_window(c_, t.ids[0]);
    Drain();
  }
}

TEST_F(PointerCrossing, EnterCarriesTheFocusFlagAndKeymapFollows) {
  const uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEYMAP_STATE;
  const xcb_window_t outer = client_->Window(root_, 50, 50, 300, 300, 0, XCB_CW_EVENT_MASK, {mask});
  const xcb_window_t inner = client_->Window(outer, 10, 10, 100, 100, 0, XCB_CW_EVENT_MASK, {mask});
  xcb_map_window(c_, outer);
  xcb_map_window(c_, inner);
  Warp(root_, 500, 500);
  client_->Sync();
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_NONE, outer, XCB_CURRENT_TIME);
  client_->Sync();
  client_->Events();
  Warp(root_, 70, 70);
  client_->Sync();
  std::vector<int> types;
  for (const EventPtr& e : client_->Events()) {
    types.push_back(TypeOf(e));
    if (TypeOf(e) == XCB_ENTER_NOTIFY) {
      auto* ev = reinterpret_cast<xcb_enter_notify_event_t*>(e.get());
      // Focus 1, same screen 2; the position relative to the window.
      EXPECT_EQ(ev->same_screen_focus, 3);
      EXPECT_EQ(ev->event_x, ev->event == inner ? 10 : 20);
      EXPECT_EQ(ev->root_x, 70);
    }
  }
  // From the root into inner: EnterNotify on outer (virtual) and on inner,
  // each followed by the key map.
  const std::vector<int> want = {XCB_ENTER_NOTIFY, XCB_KEYMAP_NOTIFY, XCB_ENTER_NOTIFY, XCB_KEYMAP_NOTIFY};
  EXPECT_EQ(types, want);
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  client_->Sync();
}

TEST_F(PointerCrossing, UnviewableFocusRevertsToTheNearestViewableAncestor) {
  const xcb_window_t a = client_->Window(root_, 50, 50, 300, 300);
  const xcb_window_t b = client_->Window(a, 10, 10, 200, 200);
  const xcb_window_t c = client_->Window(b, 10, 10, 100, 100);
  xcb_map_window(c_, a);
  xcb_map_window(c_, b);
  xcb_map_window(c_, c);
  client_->Sync();
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, c, XCB_CURRENT_TIME);
  // The parent is unmapped while c stays mapped: c is no longer viewable,
  // and the focus reverts past b to a.
  xcb_unmap_window(c_, b);
  auto got = Own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->focus, a);
  EXPECT_EQ(got->revert_to, XCB_INPUT_FOCUS_NONE);
  // An older time changes nothing.
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, root_, XCB_CURRENT_TIME);
  client_->Sync();
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, a, 1);
  got = Own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->focus, root_);
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  client_->Sync();
}

// A client chooses how deep its windows nest: crossing into and out of a
// chain thousands deep, and moving the focus along it, sends one event per
// level with the right details at both ends.
TEST_F(PointerCrossing, DeepNestingCrossesEveryLevel) {
  constexpr int kDepth = 3000;
  const uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE;
  std::vector<xcb_window_t> chain;
  xcb_window_t parent = root_;
  for (int i = 0; i < kDepth; i++) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {mask};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, i == 0 ? 100 : 0, i == 0 ? 100 : 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, w);
    chain.push_back(w);
    parent = w;
  }
  Warp(root_, 500, 500);
  Drain();
  Warp(root_, 110, 110);
  auto seen = Drain();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kDepth));
  EXPECT_EQ(seen.front(), (Seen{XCB_ENTER_NOTIFY, chain[0], Virtual, chain[1]}));
  EXPECT_EQ(seen.back(), (Seen{XCB_ENTER_NOTIFY, chain.back(), Ancestor, XCB_NONE}));
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, chain.back(), XCB_CURRENT_TIME);
  Drain();
  // From the deepest window to the top one: FocusOut on every level.
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, chain[0], XCB_CURRENT_TIME);
  seen = Drain();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kDepth));
  EXPECT_EQ(seen.front(), (Seen{XCB_FOCUS_OUT, chain.back(), Ancestor, 0}));
  EXPECT_EQ(seen.back(), (Seen{XCB_FOCUS_IN, chain[0], Inferior, 0}));
  Warp(root_, 500, 500);
  seen = Drain();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kDepth));
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  xcb_destroy_window(c_, chain[0]);
  client_->Sync();
}

TEST_F(PointerCrossing, MotionHintsWaitForAQuery) {
  const xcb_window_t w = client_->Window(root_, 50, 50, 300, 300, 0, XCB_CW_EVENT_MASK,
                                         {XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_POINTER_MOTION_HINT});
  xcb_map_window(c_, w);
  Warp(root_, 100, 100);
  client_->Sync();
  client_->Events();
  auto motions = [&] {
    client_->Sync();
    std::vector<int> details;
    for (const EventPtr& e : client_->Events(XCB_MOTION_NOTIFY)) details.push_back(e->pad0);
    return details;
  };
  for (int i = 1; i <= 5; i++) Warp(root_, 100 + i, 100);
  EXPECT_EQ(motions(), std::vector<int>{1}) << "one hint until the client asks";
  Query(w);
  for (int i = 1; i <= 3; i++) Warp(root_, 120 + i, 100);
  EXPECT_EQ(motions(), std::vector<int>{1}) << "the query re-arms the hint";
}

// The back end's pointer keeps no motion history of its own (its history
// size is 0, as the connection block says): GetMotionEvents answers with no
// entries in either byte order, and checks its window.
TEST_F(PointerCrossing, MotionEventsOfAPointerWithoutHistory) {
  const xcb_setup_t* setup = xcb_get_setup(c_);
  EXPECT_EQ(setup->motion_buffer_size, 0u);
  const xcb_window_t w = client_->Window(root_, 600, 500, 40, 40);
  xcb_map_window(c_, w);
  for (auto [x, y] : {std::pair{610, 510}, {620, 530}}) Warp(root_, x, y);
  auto reply = Own(xcb_get_motion_events_reply(c_, xcb_get_motion_events(c_, w, 0, XCB_CURRENT_TIME), nullptr));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->events_len, 0u);
  EXPECT_EQ(reply->length, 0u);

  RawClient raw(ByteOrder::MSBFirst);
  ASSERT_TRUE(raw.connectDisplay(server_->display()));
  ASSERT_TRUE(raw.handshake());
  int seq = raw.send(raw.request(39).put32(w).put32(0).put32(0));
  Packet p = raw.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card32(8), 0u);
  seq = raw.send(raw.request(39).put32(0x7ffff).put32(0).put32(0));
  p = raw.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isError());
  EXPECT_EQ(p.errorCode(), XCB_WINDOW);
}

// A client of the other byte order hears the pointer's crossing in its own
// order, and reads QueryPointer's reply in it.
TEST_F(PointerCrossing, SwappedClientReceivesInputEvents) {
  RawClient raw(ByteOrder::MSBFirst);
  ASSERT_TRUE(raw.connectDisplay(server_->display()));
  SetupInfo setup;
  ASSERT_TRUE(raw.handshake(&setup));
  const uint32_t window = setup.ridBase | 1;
  const uint32_t root = setup.roots[0].root;
  // CreateWindow at (200, 210), 40 x 30, selecting EnterWindow and Motion.
  raw.send(raw.request(1, 0)
               .put32(window)
               .put32(root)
               .put16(200)
               .put16(210)
               .put16(40)
               .put16(30)
               .put16(0)
               .put16(1)
               .put32(0)
               .put32(0x800)
               .put32(XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_POINTER_MOTION));
  raw.send(raw.request(8).put32(window));  // MapWindow
  // WarpPointer into it, then QueryPointer on it.
  raw.send(raw.request(41).put32(0).put32(window).put16(0).put16(0).put16(0).put16(0).put16(5).put16(6));
  const int seq = raw.send(raw.request(38).put32(window));
  std::vector<Packet> events;
  Packet reply = raw.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events);
  ASSERT_TRUE(reply.isReply());
  EXPECT_EQ(reply.card32(8), root);
  EXPECT_EQ(reply.card32(12), 0u);       // no child
  EXPECT_EQ(reply.card16(16), 205);      // root x
  EXPECT_EQ(reply.card16(18), 216);      // root y
  EXPECT_EQ(reply.card16(20), 5);        // window x
  EXPECT_EQ(reply.card16(22), 6);        // window y
  const Packet* enter = nullptr;
  for (const Packet& p : events)
    if (p.eventCode() == XCB_ENTER_NOTIFY) enter = &p;
  ASSERT_NE(enter, nullptr);
  EXPECT_EQ(enter->data1(), Ancestor);
  EXPECT_EQ(enter->card32(8), root);
  EXPECT_EQ(enter->card32(12), window);
  EXPECT_EQ(enter->card16(20), 205);
  EXPECT_EQ(enter->card16(22), 216);
  EXPECT_EQ(enter->card16(24), 5);
  EXPECT_EQ(enter->card16(26), 6);
  EXPECT_EQ(enter->sequence(), 3);  // the warp's
}

// x11perf's pointer test: QueryPointer round trips.
TEST_F(PointerCrossing, X11perfPointerRuns) {
  CommandOptions options;
  options.timeoutMs = 60000;
  CommandResult r = server_->run({"x11perf", "-repeat", "1", "-reps", "20", "-pointer"}, options);
  ASSERT_EQ(r.err.find("BadRequest"), std::string::npos) << "every request x11perf sends is served:\n" << r.err;
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  EXPECT_NE(r.out.find("QueryPointer"), std::string::npos) << r.out;
}

// xev in a window reports the crossing and motion of a warp into it with
// their details.
TEST_F(PointerCrossing, XevSeesCrossingAndMotion) {
  const xcb_window_t w = client_->Window(root_, 400, 300, 100, 100);
  xcb_map_window(c_, w);
  Warp(root_, 10, 10);
  client_->Sync();
  // Stopped once it has printed the leave's details.
  CommandOptions options;
  options.stopAfter = {"LeaveNotify event", "detail NotifyAncestor"};
  BackgroundCommand watcher(*server_, {"xev", "-id", Hex(w), "-event", "mouse"}, options);
  ASSERT_TRUE(client_->WaitForSelection(w, XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_POINTER_MOTION));
  Warp(root_, 450, 350);
  Warp(root_, 460, 355);
  Warp(root_, 700, 700);
  client_->Sync();
  const std::string& out = watcher.wait().out;
  const size_t enter = out.find("EnterNotify");
  const size_t motion = out.find("MotionNotify");
  const size_t leave = out.find("LeaveNotify");
  ASSERT_NE(enter, std::string::npos) << out;
  ASSERT_NE(motion, std::string::npos) << out;
  ASSERT_NE(leave, std::string::npos) << out;
  EXPECT_LT(enter, motion);
  EXPECT_LT(motion, leave);
  EXPECT_NE(out.find("(50,50), root:(450,350)", enter), std::string::npos) << out;
  EXPECT_NE(out.find("detail NotifyAncestor", enter), std::string::npos) << out;
  EXPECT_NE(out.find("(60,55), root:(460,355)", motion), std::string::npos) << out;
  EXPECT_NE(out.find("detail NotifyAncestor", leave), std::string::npos) << out;
}

}  // namespace
}  // namespace hwtest
