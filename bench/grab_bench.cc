// Passive key grabs of one client on the root, 10^2, 10^4 or 6 x 10^4 of
// them, each a different key and modifier combination (every combination
// holds at least one modifier):
// - adding 1000 more grabs with GrabKey (pipelined, one round trip), against
//   the same batch on a root with 10^2 grabs (ideally 1: adding a grab does
//   not grow with the window's grab count);
// - an injected key press, with no modifier held, delivered to the focused
//   client past those grabs (none of which it matches), against a
//   NoOperation round trip and against the same press past 10^2 grabs.
// Each press iteration presses and releases a key with XTEST and waits for
// the KeyPress.
#include <cstdint>
#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr uint8_t kKeyA = 38;
constexpr long kAdds = 1000;
constexpr long kLarge = 60000;

xcb_connection_t* Connection() {
  static xcb_connection_t* c = hwbench::XcbConnect();
  return c;
}

// The client holding the grabs, for the whole program: the server resets
// (dropping them) when its last client leaves.
struct Grabber {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  long onRoot = 0;  // combinations 0 .. onRoot are grabbed
  uint8_t minKey = 8;
  unsigned keys = 248;  // key codes in the keyboard's range

  // The i-th key and modifier combination: keys vary fastest, modifiers
  // (1 .. 255) next, so that no combination lacks a modifier.
  uint8_t Key(long i) const { return static_cast<uint8_t>(minKey + i % keys); }
  uint16_t Mods(long i) const { return static_cast<uint16_t>(1 + i / keys); }

  void Grab(long from, long to) const {
    for (long i = from; i < to; i++)
      xcb_grab_key(c, 0, root, Mods(i), Key(i), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  void Ungrab(long from, long to) const {
    for (long i = from; i < to; i++) xcb_ungrab_key(c, Key(i), root, Mods(i));
  }
};

Grabber* TheGrabber() {
  static Grabber* grabber = [] {
    auto* g = new Grabber;
    g->c = hwbench::XcbConnect();
    if (!g->c) return g;
    const xcb_setup_t* setup = xcb_get_setup(g->c);
    g->root = xcb_setup_roots_iterator(setup).data->root;
    g->minKey = setup->min_keycode;
    g->keys = setup->max_keycode - setup->min_keycode + 1u;
    return g;
  }();
  return grabber;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// A focused window under the pointer that selects key presses.
bool Focused() {
  static bool made = false;
  if (made) return true;
  xcb_connection_t* c = Connection();
  if (!c) return false;
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, Root(c), 0, 0, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_map_window(c, w);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, 10, 10, 0);
  hwbench::XcbSync(c);
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
  made = true;
  return true;
}

// Leaves exactly combinations 0 .. count grabbed on the root.
bool Grabs(long count) {
  Grabber* g = TheGrabber();
  if (!g->c || count + kAdds > static_cast<long>(g->keys) * 255) return false;
  if (g->onRoot < count) g->Grab(g->onRoot, count);
  if (g->onRoot > count) g->Ungrab(count, g->onRoot);
  g->onRoot = count;
  hwbench::XcbSync(g->c);
  return true;
}

bool Skip(benchmark::State& state) {
  if (hwbench::Smoke() && state.range(0) >= kLarge) {
    state.SkipWithError("largest size skipped in a smoke run");
    return true;
  }
  if (!Connection() || !Focused() || !Grabs(state.range(0))) {
    state.SkipWithError("no server");
    return true;
  }
  return false;
}

void BM_NoOperationRoundTrip(benchmark::State& state) { hwbench::NoOperationRoundTrips(state, Connection()); }

void BM_GrabKeyAdds(benchmark::State& state) {
  if (Skip(state)) return;
  Grabber* g = TheGrabber();
  const long n = state.range(0);
  for (auto _ : state) {
    g->Grab(n, n + kAdds);
    hwbench::XcbSync(g->c);
    state.PauseTiming();
    g->Ungrab(n, n + kAdds);
    hwbench::XcbSync(g->c);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAdds);
}

void BM_KeyPressPastPassiveGrabs(benchmark::State& state) {
  if (Skip(state)) return;
  xcb_connection_t* c = Connection();
  for (auto _ : state) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    for (;;) {
      xcb_generic_event_t* e = xcb_wait_for_event(c);
      if (!e) {
        state.SkipWithError("connection lost");
        return;
      }
      const bool press = (e->response_type & 0x7f) == XCB_KEY_PRESS;
      std::free(e);
      if (press) break;
    }
  }
}

BENCHMARK(BM_NoOperationRoundTrip)->UseRealTime();
BENCHMARK(BM_GrabKeyAdds)->Arg(100)->Arg(10000)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_KeyPressPastPassiveGrabs)->Arg(100)->Arg(10000)->Arg(kLarge)->UseRealTime();

#define ROUND_TRIP "BM_NoOperationRoundTrip/real_time"
#define ADDS(n) "BM_GrabKeyAdds/" #n "/real_time"
#define PRESS(n) "BM_KeyPressPastPassiveGrabs/" #n "/real_time"
HW_RATIO("1000 GrabKey, 10^2 grabs on the root, to a NoOperation round trip", ADDS(100), ROUND_TRIP);
HW_RATIO("1000 GrabKey, 10^4 grabs on the root, to the same with 10^2", ADDS(10000), ADDS(100));
HW_RATIO("1000 GrabKey, 6x10^4 grabs on the root, to the same with 10^2", ADDS(60000), ADDS(100));
HW_RATIO("key press, 10^2 passive grabs on the root, to a NoOperation round trip", PRESS(100), ROUND_TRIP);
HW_RATIO("key press, 10^4 passive grabs on the root, to a NoOperation round trip", PRESS(10000), ROUND_TRIP);
HW_RATIO("key press, 6x10^4 passive grabs on the root, to a NoOperation round trip", PRESS(60000), ROUND_TRIP);
HW_RATIO("key press, 10^4 passive grabs on the root, to the same with 10^2", PRESS(10000), PRESS(100));
HW_RATIO("key press, 6x10^4 passive grabs on the root, to the same with 10^2", PRESS(60000), PRESS(100));

}  // namespace
