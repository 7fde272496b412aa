// Resource look-ups by ID and type, hit and miss, with 10^2, 10^4, 10^5 and
// 10^6 resources in one client's table, against std::unordered_map doing the
// same look-ups. A smoke run skips 10^6.
#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "dix/client.h"
#include "os/os.h"
#include "dix/resource.h"
#include "ratio.h"

namespace {

constexpr int kBatch = 1024;  // look-ups per iteration

// A resource type of the benchmark's own, whose values need no freeing.
RESTYPE BenchType() {
  static const RESTYPE type = CreateNewResourceType([](void*, XID) { return 0; });
  return type;
}

void EnsureServerClient() {
  if (serverClient) return;
  serverClient = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
  clients[0] = serverClient;
  currentMaxClients = 2;
  InitClientResources(serverClient);
}

// A client in slot 1 holding n resources with the IDs a client library
// hands out (consecutive from its base).
ClientPtr FreshClient(int n) {
  EnsureServerClient();
  ClientPtr client = clients[1];
  if (!client) {
    client = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
    client->index = 1;
    client->resourceBase = 1u << CLIENTOFFSET;
    clients[1] = client;
  }
  FreeClientResources(client);
  InitClientResources(client);
  for (int i = 0; i < n; i++) AddResource(client->resourceBase + 1 + i, BenchType(), client);
  return client;
}

// kBatch IDs in a random order: registered ones for hits, just past the
// registered ones for misses.
std::vector<XID> Probes(int n, bool hit) {
  std::mt19937 rng(n);
  std::vector<XID> ids(kBatch);
  XID base = 1u << CLIENTOFFSET;
  for (XID& id : ids) id = base + 1 + (hit ? rng() % n : n + rng() % n);
  return ids;
}

constexpr int kLarge = 1000000;

bool SkipLargeInSmoke(benchmark::State& state) {
  if (hwbench::Smoke() && state.range(0) >= kLarge) {
    state.SkipWithError("largest size skipped in a smoke run");
    return true;
  }
  return false;
}

void Table(benchmark::State& state, bool hit) {
  if (SkipLargeInSmoke(state)) return;
  int n = static_cast<int>(state.range(0));
  FreshClient(n);
  std::vector<XID> ids = Probes(n, hit);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (XID id : ids) sum += reinterpret_cast<uintptr_t>(LookupIDByType(id, BenchType()));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void Map(benchmark::State& state, bool hit) {
  if (SkipLargeInSmoke(state)) return;
  int n = static_cast<int>(state.range(0));
  std::unordered_map<uint32_t, void*> map;
  XID base = 1u << CLIENTOFFSET;
  for (int i = 0; i < n; i++) map[base + 1 + i] = &map;
  std::vector<XID> ids = Probes(n, hit);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (XID id : ids) {
      auto it = map.find(id);
      sum += reinterpret_cast<uintptr_t>(it == map.end() ? nullptr : it->second);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ResourceLookupHit(benchmark::State& state) { Table(state, true); }
void BM_ResourceLookupMiss(benchmark::State& state) { Table(state, false); }
void BM_MapLookupHit(benchmark::State& state) { Map(state, true); }
void BM_MapLookupMiss(benchmark::State& state) { Map(state, false); }

BENCHMARK(BM_ResourceLookupHit)->Arg(100)->Arg(10000)->Arg(100000)->Arg(kLarge);
BENCHMARK(BM_MapLookupHit)->Arg(100)->Arg(10000)->Arg(100000)->Arg(kLarge);
BENCHMARK(BM_ResourceLookupMiss)->Arg(100)->Arg(10000)->Arg(100000)->Arg(kLarge);
BENCHMARK(BM_MapLookupMiss)->Arg(100)->Arg(10000)->Arg(100000)->Arg(kLarge);

HW_RATIO("resource look-up hit, 10^2 resources", "BM_ResourceLookupHit/100", "BM_MapLookupHit/100");
HW_RATIO("resource look-up hit, 10^4 resources", "BM_ResourceLookupHit/10000", "BM_MapLookupHit/10000");
HW_RATIO("resource look-up hit, 10^5 resources", "BM_ResourceLookupHit/100000", "BM_MapLookupHit/100000");
HW_RATIO("resource look-up hit, 10^6 resources", "BM_ResourceLookupHit/1000000", "BM_MapLookupHit/1000000");
HW_RATIO("resource look-up miss, 10^2 resources", "BM_ResourceLookupMiss/100", "BM_MapLookupMiss/100");
HW_RATIO("resource look-up miss, 10^4 resources", "BM_ResourceLookupMiss/10000", "BM_MapLookupMiss/10000");
HW_RATIO("resource look-up miss, 10^5 resources", "BM_ResourceLookupMiss/100000", "BM_MapLookupMiss/100000");
HW_RATIO("resource look-up miss, 10^6 resources", "BM_ResourceLookupMiss/1000000", "BM_MapLookupMiss/1000000");

}  // namespace
