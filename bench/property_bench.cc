// Properties of a root window that holds 10^2, 10^4 or 7 x 10^4 of them,
// driven through the running server by an xcb client:
// - GetProperty of 1000 existing names (pipelined, one round trip), against
//   std::unordered_map finding the same 1000 atoms, and against the same
//   batch on a root with 10^2 properties (ideally 1: the cost of a look-up
//   does not grow with the window's property count);
// - one RotateProperties of min(n, 65000) names, against std::unordered_map
//   finding the same names and rotating their values.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

using hwbench::TheServer;

constexpr int kGets = 1000;
constexpr int kMaxRotate = 65000;  // fits a request without BIG-REQUESTS
constexpr long kLarge = 70000;

// One connection for the whole program: the server resets (dropping the
// root's properties) when its last client leaves.
struct Session {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  std::vector<xcb_atom_t> atoms;  // HW_BENCH_PROP_0 ..
  long onRoot = 0;                // atoms[0 .. onRoot) are properties of the root
};


Session* TheSession() {
  static Session* session = [] {
    auto* s = new Session;
    s->c = hwbench::XcbConnect();
    if (!s->c) return s;
    s->root = xcb_setup_roots_iterator(xcb_get_setup(s->c)).data->root;
    return s;
  }();
  return session;
}

// Makes atoms[0 .. n) exactly the root's bench properties.
bool Prepare(long n) {
  Session* s = TheSession();
  if (!s->c) return false;
  while (static_cast<long>(s->atoms.size()) < n) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (long i = static_cast<long>(s->atoms.size()); i < n; i++) {
      std::string name = "HW_BENCH_PROP_" + std::to_string(i);
      cookies.push_back(xcb_intern_atom(s->c, 0, static_cast<uint16_t>(name.size()), name.data()));
    }
    for (auto cookie : cookies) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(s->c, cookie, nullptr);
      if (!reply) return false;
      s->atoms.push_back(reply->atom);
      free(reply);
    }
  }
  for (; s->onRoot < n; s->onRoot++) {
    uint32_t value = static_cast<uint32_t>(s->onRoot);
    xcb_change_property(s->c, XCB_PROP_MODE_REPLACE, s->root, s->atoms[s->onRoot], XCB_ATOM_INTEGER, 32, 1,
                        &value);
  }
  for (; s->onRoot > n; s->onRoot--) xcb_delete_property(s->c, s->root, s->atoms[s->onRoot - 1]);
  hwbench::XcbSync(s->c);
  return true;
}

bool Skip(benchmark::State& state) {
  if (hwbench::Smoke() && state.range(0) >= kLarge) {
    state.SkipWithError("largest size skipped in a smoke run");
    return true;
  }
  if (!Prepare(state.range(0))) {
    state.SkipWithError("no server");
    return true;
  }
  return false;
}

std::vector<xcb_atom_t> GetProbes(long n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<xcb_atom_t> probes;
  for (int i = 0; i < kGets; i++) probes.push_back(TheSession()->atoms[rng() % n]);
  return probes;
}

// The rotated names: the first min(n, kMaxRotate), in a shuffled order.
std::vector<xcb_atom_t> RotateNames(long n) {
  const std::vector<xcb_atom_t>& atoms = TheSession()->atoms;
  std::vector<xcb_atom_t> names(atoms.begin(), atoms.begin() + std::min<long>(n, kMaxRotate));
  std::shuffle(names.begin(), names.end(), std::mt19937(static_cast<unsigned>(n)));
  return names;
}

void BM_GetProperty(benchmark::State& state) {
  if (Skip(state)) return;
  Session* s = TheSession();
  std::vector<xcb_atom_t> probes = GetProbes(state.range(0));
  std::vector<xcb_get_property_cookie_t> cookies(probes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < probes.size(); i++)
      cookies[i] = xcb_get_property(s->c, 0, s->root, probes[i], XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
    uint32_t sum = 0;
    for (auto cookie : cookies) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(s->c, cookie, nullptr);
      if (reply) sum += *static_cast<uint32_t*>(xcb_get_property_value(reply));
      free(reply);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGets);
}

void BM_MapGet(benchmark::State& state) {
  if (Skip(state)) return;
  long n = state.range(0);
  std::unordered_map<xcb_atom_t, uint32_t> map;
  for (long i = 0; i < n; i++) map[TheSession()->atoms[i]] = static_cast<uint32_t>(i);
  std::vector<xcb_atom_t> probes = GetProbes(n);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (xcb_atom_t a : probes) sum += map.find(a)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGets);
}

void BM_RotateProperties(benchmark::State& state) {
  if (Skip(state)) return;
  Session* s = TheSession();
  std::vector<xcb_atom_t> names = RotateNames(state.range(0));
  for (auto _ : state) {
    xcb_rotate_properties(s->c, s->root, static_cast<uint16_t>(names.size()), 1, names.data());
    hwbench::XcbSync(s->c);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(names.size()));
}

void BM_MapRotate(benchmark::State& state) {
  if (Skip(state)) return;
  long n = state.range(0);
  std::unordered_map<xcb_atom_t, uint32_t> map;
  for (long i = 0; i < n; i++) map[TheSession()->atoms[i]] = static_cast<uint32_t>(i);
  std::vector<xcb_atom_t> names = RotateNames(n);
  std::vector<uint32_t*> found(names.size());
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); i++) found[i] = &map.find(names[i])->second;
    uint32_t carried = *found[names.size() - 1];
    for (size_t i = names.size() - 1; i > 0; i--) *found[i] = *found[i - 1];
    *found[0] = carried;
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(names.size()));
}

BENCHMARK(BM_GetProperty)->Arg(100)->Arg(10000)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_MapGet)->Arg(100)->Arg(10000)->Arg(kLarge);
BENCHMARK(BM_RotateProperties)->Arg(100)->Arg(10000)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_MapRotate)->Arg(100)->Arg(10000)->Arg(kLarge);

HW_RATIO("GetProperty x1000, 10^2 properties, to a map", "BM_GetProperty/100/real_time", "BM_MapGet/100");
HW_RATIO("GetProperty x1000, 10^4 properties, to a map", "BM_GetProperty/10000/real_time", "BM_MapGet/10000");
HW_RATIO("GetProperty x1000, 7x10^4 properties, to a map", "BM_GetProperty/70000/real_time", "BM_MapGet/70000");
HW_RATIO("GetProperty x1000, 10^4 properties, to 10^2", "BM_GetProperty/10000/real_time",
         "BM_GetProperty/100/real_time");
HW_RATIO("GetProperty x1000, 7x10^4 properties, to 10^2", "BM_GetProperty/70000/real_time",
         "BM_GetProperty/100/real_time");
HW_RATIO("RotateProperties of 10^2 names, 10^2 properties, to a map", "BM_RotateProperties/100/real_time",
         "BM_MapRotate/100");
HW_RATIO("RotateProperties of 10^4 names, 10^4 properties, to a map", "BM_RotateProperties/10000/real_time",
         "BM_MapRotate/10000");
HW_RATIO("RotateProperties of 65000 names, 7x10^4 properties, to a map",
         "BM_RotateProperties/70000/real_time", "BM_MapRotate/70000");

}  // namespace
