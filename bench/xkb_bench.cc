// A key typed through the running server to a client, with XKB and without
// it: each iteration presses and releases a letter with XTEST FakeInput and
// waits for the release to reach a focused window that selects the keys.
// Under XKB the key passes AccessX, the key's behaviour, its action and the
// filters, the derived state and indicators, and XKB's event filter on the
// way to the client; with "-kb" the core keyboard alone handles it. Both
// servers run in the same program; the figure is XKB's speed as a fraction
// of the core path's (1 = as fast).
#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr uint8_t kKeyA = 38;

struct Typing {
  xcb_connection_t* c = nullptr;
};

// A connection to the server with a mapped window that has the focus and
// selects key presses and releases.
Typing Connect(const hwbench::BenchServer& server) {
  Typing t;
  t.c = hwbench::XcbConnect(server);
  if (!t.c) return t;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(t.c)).data->root;
  const xcb_window_t w = xcb_generate_id(t.c);
  const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
  xcb_create_window(t.c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  xcb_map_window(t.c, w);
  xcb_set_input_focus(t.c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  hwbench::XcbSync(t.c);
  while (xcb_generic_event_t* e = xcb_poll_for_event(t.c)) std::free(e);
  return t;
}

void TypeKeys(benchmark::State& state, const Typing& t) {
  if (!t.c) {
    state.SkipWithError("no server");
    return;
  }
  long typed = 0;
  for (auto _ : state) {
    xcb_test_fake_input(t.c, XCB_KEY_PRESS, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(t.c, XCB_KEY_RELEASE, kKeyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(t.c);
    for (;;) {
      xcb_generic_event_t* e = xcb_wait_for_event(t.c);
      if (!e) {
        state.SkipWithError("connection lost");
        return;
      }
      const bool release = (e->response_type & 0x7f) == XCB_KEY_RELEASE;
      std::free(e);
      if (release) break;
    }
    typed++;
  }
  state.counters["keys/s"] = benchmark::Counter(static_cast<double>(typed), benchmark::Counter::kIsRate);
}

void BM_KeyThroughXkb(benchmark::State& state) {
  static const Typing t = Connect(hwbench::TheServer());
  TypeKeys(state, t);
}

void BM_KeyThroughCore(benchmark::State& state) {
  static hwbench::BenchServer core({"-kb"});
  static const Typing t = core.Running() ? Connect(core) : Typing{};
  TypeKeys(state, t);
}

BENCHMARK(BM_KeyThroughCore)->UseRealTime();
BENCHMARK(BM_KeyThroughXkb)->UseRealTime();

HW_SPEED_RATIO("a key typed to a client, XKB to the core keyboard (-kb)", "BM_KeyThroughXkb/real_time",
               "BM_KeyThroughCore/real_time");

}  // namespace
