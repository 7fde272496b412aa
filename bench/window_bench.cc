// Window configuration and mapping in trees of growing size, driven through
// the running server by an xcb client, each figure as a ratio to a
// NoOperation round trip measured in the same run (a request followed by a
// GetInputFocus round trip; every subject below is one request followed by
// the same round trip, so the ratio is 1 plus the cost of the request in
// round trips):
// - ConfigureWindow moving the top window among 10, 1000 and 10000 mapped
//   siblings (the siblings lie side by side, none under the moved window);
// - ConfigureWindow moving it, and restacking it (to the bottom, then back
//   to the top), among 10^4 and 10^5 siblings, as a ratio to the same
//   request among 100 (1 = the siblings it does not touch cost nothing);
// - MapWindow and UnmapWindow of the top window among as many siblings
//   (each iteration maps and unmaps: two requests);
// - ChangeWindowAttributes of the event mask on the root of a tree of 10,
//   1000 and 10000 windows (ten children per window), which recomputes the
//   events every window of the tree can receive.
// - MapSubwindows of 100, 10000 and 100000 unmapped children, side by side
//   or overlapping, its time per child compared with that of 100 children
//   laid out the same way (a speed: 1 = as fast per child, lower is slower).
// - DestroyWindow of a mapped parent of 100, 10000 and 100000 children piled
//   on one another, its time per child compared with that of 100 children (a
//   speed, as above);
// - ConfigureWindow moving the top one of 100, 10^4 and 10^5 mapped children
//   that overlap their neighbours (3 x 3, 2 pixels apart) across a few of
//   them, as a ratio to the same move among 100.
// Ideally the move and the map do not grow with the siblings they do not
// touch; the event mask's cost grows with the tree below the window, and
// MapSubwindows costs the same per child however many there are.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr long kLargest = 10000;

xcb_connection_t* Connection() {
  static xcb_connection_t* c = hwbench::XcbConnect();
  return c;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }


xcb_window_t NewWindow(xcb_connection_t* c, xcb_window_t parent, int x, int y, int w, int h) {
  const xcb_window_t id = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  return id;
}

// A mapped container holding n mapped siblings side by side (1 x 1 each,
// 2 pixels apart in rows of 500) and, on top, the window the benchmarks
// move, restack and map.
struct Siblings {
  xcb_window_t container = 0;
  xcb_window_t top = 0;
};

const Siblings* SiblingsOf(long n) {
  static std::map<long, Siblings> made;
  auto found = made.find(n);
  if (found != made.end()) return &found->second;
  xcb_connection_t* c = Connection();
  if (!c) return nullptr;
  Siblings s;
  s.container = NewWindow(c, Root(), 0, 0, 1000, 700);
  for (long i = 0; i < n - 1; i++)
    NewWindow(c, s.container, static_cast<int>(i % 500) * 2, 20 + static_cast<int>(i / 500) * 2, 1, 1);
  s.top = NewWindow(c, s.container, 0, 0, 10, 10);
  xcb_map_subwindows(c, s.container);
  // Only the container being measured is mapped: the others stay out of
  // the way.
  hwbench::XcbSync(c);
  return &made.emplace(n, s).first->second;
}

// The siblings' container mapped now (0: none).
long shown = 0;

// Unmaps the siblings' container shown, so that what other benchmarks
// uncover costs nothing below.
void HideSiblings() {
  if (!shown) return;
  xcb_unmap_window(Connection(), SiblingsOf(shown)->container);
  hwbench::XcbSync(Connection());
  shown = 0;
}

// Maps the container of n and unmaps every other one.
const Siblings* Showing(long n) {
  const Siblings* s = SiblingsOf(n);
  if (!s) return nullptr;
  if (shown != n) {
    xcb_connection_t* c = Connection();
    if (shown) xcb_unmap_window(c, SiblingsOf(shown)->container);
    xcb_map_window(c, s->container);
    hwbench::XcbSync(c);
    shown = n;
  }
  return s;
}

// An unmapped tree of n windows below one window, ten children each.
xcb_window_t TreeOf(long n) {
  static std::map<long, xcb_window_t> made;
  auto found = made.find(n);
  if (found != made.end()) return found->second;
  xcb_connection_t* c = Connection();
  if (!c) return 0;
  std::vector<xcb_window_t> windows{NewWindow(c, Root(), 0, 0, 100, 100)};
  for (long i = 1; i < n; i++) windows.push_back(NewWindow(c, windows[(i - 1) / 10], 1, 1, 50, 50));
  hwbench::XcbSync(c);
  made.emplace(n, windows[0]);
  return windows[0];
}

bool Skip(benchmark::State& state) {
  if (!Connection()) {
    state.SkipWithError("no server");
    return true;
  }
  if (hwbench::Smoke() && state.range(0) >= kLargest) {
    state.SkipWithError("largest size skipped in a smoke run");
    return true;
  }
  return false;
}

void BM_NoOperationRoundTrip(benchmark::State& state) { hwbench::NoOperationRoundTrips(state, Connection()); }

void BM_Move(benchmark::State& state) {
  if (Skip(state)) return;
  const Siblings* s = Showing(state.range(0));
  xcb_connection_t* c = Connection();
  uint32_t x = 0;
  for (auto _ : state) {
    x ^= 1;
    xcb_configure_window(c, s->top, XCB_CONFIG_WINDOW_X, &x);
    hwbench::XcbSync(c);
  }
}

void BM_Restack(benchmark::State& state) {
  if (Skip(state)) return;
  const Siblings* s = Showing(state.range(0));
  xcb_connection_t* c = Connection();
  uint32_t mode = XCB_STACK_MODE_ABOVE;
  for (auto _ : state) {
    mode = mode == XCB_STACK_MODE_ABOVE ? XCB_STACK_MODE_BELOW : XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, s->top, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    hwbench::XcbSync(c);
  }
}

void BM_MapUnmap(benchmark::State& state) {
  if (Skip(state)) return;
  const Siblings* s = Showing(state.range(0));
  xcb_connection_t* c = Connection();
  for (auto _ : state) {
    xcb_unmap_window(c, s->top);
    xcb_map_window(c, s->top);
    hwbench::XcbSync(c);
  }
}

void BM_EventMaskOnTree(benchmark::State& state) {
  if (Skip(state)) return;
  const xcb_window_t root = TreeOf(state.range(0));
  xcb_connection_t* c = Connection();
  uint32_t mask = 0;
  for (auto _ : state) {
    mask ^= XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    hwbench::XcbSync(c);
  }
}

// A mapped container holding n unmapped children in rows of 500, 2 pixels
// apart, all on the screen: side by side (1 x 1) or each overlapping its
// neighbours (3 x 3).
xcb_window_t UnmappedChildrenOf(long n, bool overlapping) {
  static std::map<std::pair<long, bool>, xcb_window_t> made;
  auto found = made.find({n, overlapping});
  if (found != made.end()) return found->second;
  xcb_connection_t* c = Connection();
  if (!c) return 0;
  const int size = overlapping ? 3 : 1;
  const xcb_window_t container = NewWindow(c, Root(), 0, 0, 1002, 22 + static_cast<int>((n + 499) / 500) * 2);
  for (long i = 0; i < n; i++)
    NewWindow(c, container, static_cast<int>(i % 500) * 2, 20 + static_cast<int>(i / 500) * 2, size, size);
  hwbench::XcbSync(c);
  made.emplace(std::make_pair(n, overlapping), container);
  return container;
}

void BM_MapSubwindows(benchmark::State& state) {
  if (Skip(state)) return;
  const long n = state.range(0);
  const xcb_window_t container = UnmappedChildrenOf(n, state.range(1) != 0);
  xcb_connection_t* c = Connection();
  xcb_map_window(c, container);
  double perChild = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    xcb_map_subwindows(c, container);
    hwbench::XcbSync(c);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    perChild += took.count() / static_cast<double>(n);
    xcb_unmap_subwindows(c, container);
    hwbench::XcbSync(c);
  }
  state.counters["time_per_child"] = benchmark::Counter(perChild, benchmark::Counter::kAvgIterations);
  xcb_unmap_window(c, container);
  hwbench::XcbSync(c);
}

// Makes a mapped container of n mapped children under the ids given (the
// container's first), the last one made on top: piled on one another (4 x 4,
// each 1 pixel from the last in an 8 x 8 square, so that a few cells of the
// index hold them all), or overlapping only their neighbours (3 x 3, in rows
// of 500, 2 pixels apart).
xcb_window_t OverlappingChildren(xcb_connection_t* c, const std::vector<xcb_window_t>& ids, bool piled) {
  const long n = static_cast<long>(ids.size()) - 1;
  const xcb_window_t container = ids[0];
  auto make = [c](xcb_window_t id, xcb_window_t parent, int x, int y, int w, int h) {
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
  };
  if (piled) {
    make(container, Root(), 0, 0, 40, 40);
    for (long i = 0; i < n; i++) make(ids[i + 1], container, static_cast<int>(i % 8), static_cast<int>(i / 8 % 8), 4, 4);
  } else {
    make(container, Root(), 0, 0, 1002, 22 + static_cast<int>((n + 499) / 500) * 2);
    for (long i = 0; i < n; i++)
      make(ids[i + 1], container, static_cast<int>(i % 500) * 2, 20 + static_cast<int>(i / 500) * 2, 3, 3);
  }
  xcb_map_subwindows(c, container);
  xcb_map_window(c, container);
  // Asking for the child under a point that every child misses indexes the
  // children, as the pointer crossing them would.
  std::free(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, container, container, 38, 12), nullptr));
  return container;
}

// Ids for a container and n children, made once: each container destroyed
// gives them back for the next.
std::vector<xcb_window_t> IdsFor(xcb_connection_t* c, long n) {
  std::vector<xcb_window_t> ids(n + 1);
  for (xcb_window_t& id : ids) id = xcb_generate_id(c);
  return ids;
}

void BM_DestroyParent(benchmark::State& state) {
  if (Skip(state)) return;
  const long n = state.range(0);
  HideSiblings();
  xcb_connection_t* c = Connection();
  static std::map<long, std::vector<xcb_window_t>> ids;
  if (ids[n].empty()) ids[n] = IdsFor(c, n);
  double perChild = 0;
  for (auto _ : state) {
    const xcb_window_t container = OverlappingChildren(c, ids[n], true);
    hwbench::XcbSync(c);
    const auto start = std::chrono::steady_clock::now();
    xcb_destroy_window(c, container);
    hwbench::XcbSync(c);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    perChild += took.count() / static_cast<double>(n);
  }
  state.counters["time_per_child"] = benchmark::Counter(perChild, benchmark::Counter::kAvgIterations);
}

void BM_MoveAmongOverlapping(benchmark::State& state) {
  if (Skip(state)) return;
  HideSiblings();
  static std::map<long, xcb_window_t> made;
  xcb_connection_t* c = Connection();
  xcb_window_t& container = made[state.range(0)];
  if (!container) container = OverlappingChildren(c, IdsFor(c, state.range(0)), false);
  xcb_map_window(c, container);
  hwbench::XcbSync(c);
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, container), nullptr);
  const xcb_window_t top = xcb_query_tree_children(tree)[xcb_query_tree_children_length(tree) - 1];
  std::free(tree);
  // Back and forth across two 8-pixel columns of the index, over the top row.
  uint32_t x = 0;
  for (auto _ : state) {
    x = x == 0 ? 17 : 0;
    xcb_configure_window(c, top, XCB_CONFIG_WINDOW_X, &x);
    hwbench::XcbSync(c);
  }
  xcb_unmap_window(c, container);
  hwbench::XcbSync(c);
}

BENCHMARK(BM_NoOperationRoundTrip)->UseRealTime();
BENCHMARK(BM_Move)->Arg(10)->Arg(100)->Arg(1000)->Arg(kLargest)->Arg(10 * kLargest)->UseRealTime();
BENCHMARK(BM_Restack)->Arg(100)->Arg(kLargest)->Arg(10 * kLargest)->UseRealTime();
BENCHMARK(BM_MapUnmap)->Arg(10)->Arg(1000)->Arg(kLargest)->UseRealTime();
BENCHMARK(BM_EventMaskOnTree)->Arg(10)->Arg(1000)->Arg(kLargest)->UseRealTime();

BENCHMARK(BM_MapSubwindows)->ArgsProduct({{100, 10000, 100000}, {0, 1}})->UseManualTime();
BENCHMARK(BM_DestroyParent)->Arg(100)->Arg(kLargest)->Arg(10 * kLargest)->UseManualTime();
BENCHMARK(BM_MoveAmongOverlapping)->Arg(100)->Arg(kLargest)->Arg(10 * kLargest)->UseRealTime();

#define ROUND_TRIP "BM_NoOperationRoundTrip/real_time"
HW_RATIO("ConfigureWindow move, 10 siblings, to a NoOperation round trip", "BM_Move/10/real_time", ROUND_TRIP);
HW_RATIO("ConfigureWindow move, 1000 siblings, to a NoOperation round trip", "BM_Move/1000/real_time", ROUND_TRIP);
HW_RATIO("ConfigureWindow move, 10000 siblings, to a NoOperation round trip", "BM_Move/10000/real_time",
         ROUND_TRIP);
HW_RATIO("ConfigureWindow move, 10000 siblings, to 100", "BM_Move/10000/real_time", "BM_Move/100/real_time");
HW_RATIO("ConfigureWindow move, 100000 siblings, to 100", "BM_Move/100000/real_time", "BM_Move/100/real_time");
HW_RATIO("ConfigureWindow restack, 10000 siblings, to 100", "BM_Restack/10000/real_time",
         "BM_Restack/100/real_time");
HW_RATIO("ConfigureWindow restack, 100000 siblings, to 100", "BM_Restack/100000/real_time",
         "BM_Restack/100/real_time");
HW_RATIO("UnmapWindow + MapWindow, 10 siblings, to a NoOperation round trip", "BM_MapUnmap/10/real_time",
         ROUND_TRIP);
HW_RATIO("UnmapWindow + MapWindow, 1000 siblings, to a NoOperation round trip", "BM_MapUnmap/1000/real_time",
         ROUND_TRIP);
HW_RATIO("UnmapWindow + MapWindow, 10000 siblings, to a NoOperation round trip", "BM_MapUnmap/10000/real_time",
         ROUND_TRIP);
HW_RATIO("event mask on the root of 10 windows, to a NoOperation round trip", "BM_EventMaskOnTree/10/real_time",
         ROUND_TRIP);
HW_RATIO("event mask on the root of 1000 windows, to a NoOperation round trip",
         "BM_EventMaskOnTree/1000/real_time", ROUND_TRIP);
HW_RATIO("event mask on the root of 10000 windows, to a NoOperation round trip",
         "BM_EventMaskOnTree/10000/real_time", ROUND_TRIP);

HW_RATIO("MapSubwindows of 100 children, to a NoOperation round trip", "BM_MapSubwindows/100/0/manual_time",
         ROUND_TRIP);
#define PER_CHILD(label, subject, baseline) HW_SPEED_RATIO(label, subject, baseline, "time_per_child")
PER_CHILD("MapSubwindows per child, 10000 children side by side to 100", "BM_MapSubwindows/10000/0/manual_time",
          "BM_MapSubwindows/100/0/manual_time");
PER_CHILD("MapSubwindows per child, 100000 children side by side to 100", "BM_MapSubwindows/100000/0/manual_time",
          "BM_MapSubwindows/100/0/manual_time");
PER_CHILD("MapSubwindows per child, 10000 overlapping children to 100", "BM_MapSubwindows/10000/1/manual_time",
          "BM_MapSubwindows/100/1/manual_time");
PER_CHILD("MapSubwindows per child, 100000 overlapping children to 100", "BM_MapSubwindows/100000/1/manual_time",
          "BM_MapSubwindows/100/1/manual_time");
PER_CHILD("DestroyWindow per child, 10000 piled children to 100", "BM_DestroyParent/10000/manual_time",
          "BM_DestroyParent/100/manual_time");
PER_CHILD("DestroyWindow per child, 100000 piled children to 100", "BM_DestroyParent/100000/manual_time",
          "BM_DestroyParent/100/manual_time");
HW_RATIO("ConfigureWindow move, 10000 overlapping siblings, to 100", "BM_MoveAmongOverlapping/10000/real_time",
         "BM_MoveAmongOverlapping/100/real_time");
HW_RATIO("ConfigureWindow move, 100000 overlapping siblings, to 100", "BM_MoveAmongOverlapping/100000/real_time",
         "BM_MoveAmongOverlapping/100/real_time");

}  // namespace
