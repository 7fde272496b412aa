// Glyph look-ups by id in a glyph set of 2 x 10^4 glyphs half of which were
// deleted (their entries left as tombstones on the probe paths), against
// std::unordered_map<uint32_t, GlyphPtr> holding the same live glyphs:
// ids that are there and ids that were deleted.
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "extensions/render/core/glyph.h"
#include "ratio.h"

namespace {

constexpr uint32_t kGlyphs = 20000;
constexpr int kBatch = 1000;  // look-ups per iteration
constexpr int kClass32 = 4;

// The set after the deletions: even ids live, odd ids deleted.
struct Fixture {
  GlyphSetPtr set = nullptr;
  std::unordered_map<uint32_t, GlyphPtr> map;

  Fixture() {
    set = AllocateGlyphSet(kClass32, nullptr);
    ResizeGlyphSet(set, kGlyphs);
    const xGlyphInfo info{1, 1, 0, 0, 1, 0};
    for (uint32_t id = 0; id < kGlyphs; id++) {
      GlyphPtr g = AllocateGlyph(&info, kClass32);
      std::memcpy(g->Image(), &id, 4);
      AddGlyph(set, g, id * 7919);  // ids spread as a client's may be
    }
    for (uint32_t id = 1; id < kGlyphs; id += 2) DeleteGlyph(set, id * 7919);
    for (uint32_t id = 0; id < kGlyphs; id += 2) map.emplace(id * 7919, FindGlyph(set, id * 7919));
  }
  ~Fixture() { FreeGlyphSet(set, 0); }
};

std::vector<uint32_t> Probes(bool live) {
  std::mt19937 rng(7);
  std::vector<uint32_t> ids;
  for (int i = 0; i < kBatch; i++) ids.push_back(((rng() % (kGlyphs / 2)) * 2 + (live ? 0 : 1)) * 7919);
  return ids;
}

void SetLookUp(benchmark::State& state, bool live) {
  Fixture f;
  const std::vector<uint32_t> ids = Probes(live);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (uint32_t id : ids) sum += reinterpret_cast<uintptr_t>(FindGlyph(f.set, id));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void MapLookUp(benchmark::State& state, bool live) {
  Fixture f;
  const std::vector<uint32_t> ids = Probes(live);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (uint32_t id : ids) {
      auto it = f.map.find(id);
      sum += it == f.map.end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_FindGlyphLive(benchmark::State& state) { SetLookUp(state, true); }
void BM_MapFindLive(benchmark::State& state) { MapLookUp(state, true); }
void BM_FindGlyphDeleted(benchmark::State& state) { SetLookUp(state, false); }
void BM_MapFindMissing(benchmark::State& state) { MapLookUp(state, false); }

BENCHMARK(BM_FindGlyphLive);
BENCHMARK(BM_MapFindLive);
BENCHMARK(BM_FindGlyphDeleted);
BENCHMARK(BM_MapFindMissing);

HW_RATIO("FindGlyph, live ids, 50% tombstones", "BM_FindGlyphLive", "BM_MapFindLive");
HW_RATIO("FindGlyph, deleted ids, 50% tombstones", "BM_FindGlyphDeleted", "BM_MapFindMissing");

}  // namespace
