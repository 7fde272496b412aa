// Injected pointer motion delivered to a client, through the running server:
// each iteration moves the pointer with an XTEST FakeInput and waits for the
// MotionNotify that the deepest window of a chain of nested windows
// selects. The chain is 1, 10 or 50 windows deep and lies below 10, 1000 or
// 10000 windows in all (the others are siblings side by side under the
// same container, stacked above the chain but away from the pointer, so
// that finding the window under the pointer passes every one of them).
// Each figure is a ratio to a NoOperation round trip measured in the same
// run: 1 means a delivered motion costs what a round trip does.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr long kLargest = 10000;

xcb_connection_t* Connection() {
  static xcb_connection_t* c = hwbench::XcbConnect();
  return c;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }


xcb_window_t NewWindow(xcb_connection_t* c, xcb_window_t parent, int x, int y, int w, int h, uint32_t events = 0) {
  const xcb_window_t id = xcb_generate_id(c);
  const uint32_t mask = events ? XCB_CW_EVENT_MASK : 0;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, mask, events ? &events : nullptr);
  return id;
}

// A mapped container of `windows` windows: a chain `depth` deep at the top
// left (its deepest window selects pointer motion) and the rest 2 x 2 side
// by side to the right of it, above it in the stacking order.
struct Scene {
  xcb_window_t container = 0;
};

const Scene* Showing(long windows, long depth) {
  static std::map<std::pair<long, long>, Scene> made;
  static std::pair<long, long> shown{0, 0};
  xcb_connection_t* c = Connection();
  if (!c) return nullptr;
  const std::pair<long, long> key{windows, depth};
  auto found = made.find(key);
  if (found == made.end()) {
    Scene s;
    s.container = NewWindow(c, Root(), 0, 0, 1000, 700);
    std::vector<xcb_window_t> chain{s.container};
    for (long d = 0; d < depth; d++)
      chain.push_back(NewWindow(c, chain.back(), 0, 0, 200 - static_cast<int>(d), 200 - static_cast<int>(d),
                                d == depth - 1 ? XCB_EVENT_MASK_POINTER_MOTION : 0));
    for (long i = depth; i < windows; i++)
      NewWindow(c, s.container, 300 + static_cast<int>(i % 150) * 4, static_cast<int>(i / 150) * 4, 2, 2);
    // Every chain window and sibling is mapped; the container when shown.
    for (xcb_window_t w : chain) xcb_map_subwindows(c, w);
    hwbench::XcbSync(c);
    found = made.emplace(key, s).first;
  }
  if (shown != key) {
    if (shown.first) xcb_unmap_window(c, made[shown].container);
    xcb_map_window(c, found->second.container);
    // The pointer enters the deepest window first: a motion that changes
    // the window under the pointer is reported as crossing instead.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, 10, 10, 0);
    hwbench::XcbSync(c);
    // Drop the crossing, motion and exposure traffic of the switch.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    shown = key;
  }
  return &found->second;
}

void BM_NoOperationRoundTrip(benchmark::State& state) { hwbench::NoOperationRoundTrips(state, Connection()); }

void BM_InjectedMotion(benchmark::State& state) {
  xcb_connection_t* c = Connection();
  if (!c) {
    state.SkipWithError("no server");
    return;
  }
  if (hwbench::Smoke() && state.range(0) >= kLargest) {
    state.SkipWithError("largest size skipped in a smoke run");
    return;
  }
  if (!Showing(state.range(0), state.range(1))) {
    state.SkipWithError("no scene");
    return;
  }
  int16_t x = 10;
  long delivered = 0;
  for (auto _ : state) {
    x = x == 10 ? 11 : 10;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, x, 10, 0);
    xcb_flush(c);
    for (;;) {
      xcb_generic_event_t* e = xcb_wait_for_event(c);
      if (!e) {
        state.SkipWithError("connection lost");
        return;
      }
      const bool motion = (e->response_type & 0x7f) == XCB_MOTION_NOTIFY;
      std::free(e);
      if (motion) break;
    }
    delivered++;
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_NoOperationRoundTrip)->UseRealTime();
BENCHMARK(BM_InjectedMotion)
    ->ArgsProduct({{10, 1000, kLargest}, {1, 10, 50}})
    ->UseRealTime();

#define ROUND_TRIP "BM_NoOperationRoundTrip/real_time"
#define MOTION_RATIO(n, d)                                                                                 \
  HW_RATIO("injected motion, " #n " windows, depth " #d ", to a NoOperation round trip",                  \
           "BM_InjectedMotion/" #n "/" #d "/real_time", ROUND_TRIP)
MOTION_RATIO(10, 1);
MOTION_RATIO(10, 10);
MOTION_RATIO(10, 50);
MOTION_RATIO(1000, 1);
MOTION_RATIO(1000, 10);
MOTION_RATIO(1000, 50);
MOTION_RATIO(10000, 1);
MOTION_RATIO(10000, 10);
MOTION_RATIO(10000, 50);
HW_RATIO("injected motion, depth 1, 1000 windows to 10", "BM_InjectedMotion/1000/1/real_time",
         "BM_InjectedMotion/10/1/real_time");
HW_RATIO("injected motion, depth 1, 10000 windows to 10", "BM_InjectedMotion/10000/1/real_time",
         "BM_InjectedMotion/10/1/real_time");

}  // namespace
