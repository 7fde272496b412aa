// An injected key press delivered to the focused client while another
// client holds 0, 100 or 1000 passive key grabs on the root, none of which
// the press matches (each is a key with Mod4 held), so every press checks
// them all. Each iteration presses and releases a key with XTEST and waits
// for the KeyPress. Each figure is a ratio to a NoOperation round trip
// measured in the same run.
#include <cstdint>
#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr uint8_t kKeyA = 38;


xcb_connection_t* Connection() {
  static xcb_connection_t* c = hwbench::XcbConnect();
  return c;
}

xcb_connection_t* Grabber() {
  static xcb_connection_t* c = hwbench::XcbConnect();
  return c;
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

// Leaves exactly `count` passive grabs of the grabber on the root.
bool Grabs(long count) {
  xcb_connection_t* g = Grabber();
  if (!g) return false;
  const xcb_window_t root = Root(g);
  xcb_ungrab_key(g, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
  static constexpr uint16_t kMods[] = {XCB_MOD_MASK_4, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT,
                                       XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_4 | XCB_MOD_MASK_1,
                                       XCB_MOD_MASK_4 | XCB_MOD_MASK_LOCK};
  for (long i = 0; i < count; i++)
    xcb_grab_key(g, 0, root, kMods[i / 200 % 5], static_cast<uint8_t>(9 + i % 200), XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
  hwbench::XcbSync(g);
  return true;
}

void BM_NoOperationRoundTrip(benchmark::State& state) { hwbench::NoOperationRoundTrips(state, Connection()); }

void BM_KeyPressPastPassiveGrabs(benchmark::State& state) {
  xcb_connection_t* c = Connection();
  if (!c || !Focused() || !Grabs(state.range(0))) {
    state.SkipWithError("no server");
    return;
  }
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
BENCHMARK(BM_KeyPressPastPassiveGrabs)->Arg(0)->Arg(100)->Arg(1000)->UseRealTime();

#define ROUND_TRIP "BM_NoOperationRoundTrip/real_time"
HW_RATIO("key press, no passive grabs on the root, to a NoOperation round trip",
         "BM_KeyPressPastPassiveGrabs/0/real_time", ROUND_TRIP);
HW_RATIO("key press, 100 passive grabs on the root, to a NoOperation round trip",
         "BM_KeyPressPastPassiveGrabs/100/real_time", ROUND_TRIP);
HW_RATIO("key press, 1000 passive grabs on the root, to a NoOperation round trip",
         "BM_KeyPressPastPassiveGrabs/1000/real_time", ROUND_TRIP);

}  // namespace
