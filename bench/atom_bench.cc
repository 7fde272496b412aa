// Interning among 10^4 atoms: existing names (with and without create) and
// new names, against std::unordered_map<std::string, uint32_t> doing the
// same work.
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "dix/atom.h"
#include "ratio.h"

namespace {

constexpr int kAtoms = 10000;
constexpr int kBatch = 1000;  // operations per iteration

// Names in the style clients use.
std::vector<std::string> Names(const char* prefix, int n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; i++) names.push_back(std::string(prefix) + std::to_string(i));
  return names;
}

const std::vector<std::string>& Existing() {
  static const std::vector<std::string> names = Names("_HW_WM_PROPERTY_", kAtoms);
  return names;
}

// kBatch existing names in a random order.
std::vector<std::string> Probes() {
  std::mt19937 rng(7);
  std::vector<std::string> probes;
  for (int i = 0; i < kBatch; i++) probes.push_back(Existing()[rng() % kAtoms]);
  return probes;
}

void FillAtoms() {
  InitAtoms();
  for (const std::string& s : Existing()) MakeAtom(s.data(), static_cast<unsigned>(s.size()), true);
}

void FillMap(std::unordered_map<std::string, uint32_t>& map) {
  map.clear();
  uint32_t next = 1;
  for (const std::string& s : Existing()) map.emplace(s, next++);
}

void LookUpExisting(benchmark::State& state, bool create) {
  FillAtoms();
  std::vector<std::string> probes = Probes();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const std::string& s : probes) sum += MakeAtom(s.data(), static_cast<unsigned>(s.size()), create);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MakeAtomExisting(benchmark::State& state) { LookUpExisting(state, false); }
void BM_MakeAtomExistingCreate(benchmark::State& state) { LookUpExisting(state, true); }

void BM_MapFindExisting(benchmark::State& state) {
  std::unordered_map<std::string, uint32_t> map;
  FillMap(map);
  std::vector<std::string> probes = Probes();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const std::string& s : probes) {
      auto it = map.find(s);
      sum += it == map.end() ? 0 : it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The map form of create=true on an existing name: a look-up that would
// insert when missing.
void BM_MapEmplaceExisting(benchmark::State& state) {
  std::unordered_map<std::string, uint32_t> map;
  FillMap(map);
  std::vector<std::string> probes = Probes();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const std::string& s : probes) sum += map.try_emplace(s, static_cast<uint32_t>(map.size() + 1)).first->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// New names: each iteration interns kBatch names never seen before; the
// table goes back to its 10^4 atoms outside the timing.
void BM_MakeAtomCreateNew(benchmark::State& state) {
  const std::vector<std::string> fresh = Names("_HW_NEW_NAME_", kBatch);
  FillAtoms();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const std::string& s : fresh) sum += MakeAtom(s.data(), static_cast<unsigned>(s.size()), true);
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    FillAtoms();
    state.ResumeTiming();
  }
  FreeAllAtoms();
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MapInsertNew(benchmark::State& state) {
  const std::vector<std::string> fresh = Names("_HW_NEW_NAME_", kBatch);
  std::unordered_map<std::string, uint32_t> map;
  FillMap(map);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const std::string& s : fresh) sum += map.emplace(s, static_cast<uint32_t>(map.size() + 1)).first->second;
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    for (const std::string& s : fresh) map.erase(s);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_MakeAtomExisting);
BENCHMARK(BM_MapFindExisting);
BENCHMARK(BM_MakeAtomExistingCreate);
BENCHMARK(BM_MapEmplaceExisting);
BENCHMARK(BM_MakeAtomCreateNew);
BENCHMARK(BM_MapInsertNew);

HW_RATIO("MakeAtom existing, create=false, 10^4 atoms", "BM_MakeAtomExisting", "BM_MapFindExisting");
HW_RATIO("MakeAtom existing, create=true, 10^4 atoms", "BM_MakeAtomExistingCreate", "BM_MapEmplaceExisting");
HW_RATIO("MakeAtom new names, create=true, 10^4 atoms", "BM_MakeAtomCreateNew", "BM_MapInsertNew");

}  // namespace
