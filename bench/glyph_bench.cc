// Glyph look-ups by id in a glyph set of 2 x 10^4 glyphs half of which were
// deleted (the table is rebuilt without its deleted entries whenever they
// pass a quarter of it, so some are still on the probe paths), against
// std::unordered_map<uint32_t, GlyphPtr> holding the same live glyphs:
// ids that are there and ids that were deleted.
// And a line of 80 a8 glyphs drawn through the screen's Glyphs, miGlyphs
// (the coverage gathered into a mask, then one composite of a solid colour
// through it), against that one composite alone, through a mask already
// holding the coverage.
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench_screen.h"
#include "render/glyph.h"
#include "mi/mipict.h"
#include "os/os.h"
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

// ---- A line of glyphs -----------------------------------------------------------------

constexpr int kLine = 80;
constexpr int kGlyphWidth = 9, kGlyphHeight = 14, kAdvance = 10, kAscent = 11;
constexpr int kClass8 = 2;

// A picture on a new pixmap of the in-process screen (repeating when
// asked); null without a screen.
PicturePtr NewPicture(int width, int height, int depth, uint32_t code, bool repeat = false) {
  ScreenPtr screen = hwbench::InProcessScreen();
  if (!screen) return nullptr;
  PixmapPtr pixmap = screen->CreatePixmap(screen, width, height, depth);
  if (!pixmap) return nullptr;
  int error = 0;
  const XID values[] = {repeat};
  PicturePtr p = CreatePicture(0, &pixmap->drawable, PictureMatchFormat(screen, depth, code), CPRepeat, values,
                               serverClient, &error);
  screen->DestroyPixmap(pixmap);  // the picture holds it
  return p;
}

struct GlyphLine {
  PicturePtr solid = NewPicture(1, 1, 32, PICT_a8r8g8b8, true);
  PicturePtr dst = NewPicture(kLine * kAdvance + 40, kGlyphHeight + 20, 32, PICT_a8r8g8b8);
  PicturePtr coverage = NewPicture(kLine * kAdvance, kGlyphHeight, 8, PICT_a8);
  std::vector<GlyphPtr> glyphs;
  GlyphListRec list{};

  GlyphLine() {
    if (!solid || !dst || !coverage) return;
    *static_cast<uint32_t*>(reinterpret_cast<PixmapPtr>(solid->pDrawable)->devPrivate.ptr) = 0xc0204060;
    std::mt19937 rng(11);
    const xGlyphInfo info{kGlyphWidth, kGlyphHeight, 0, kAscent, kAdvance, 0};
    for (int i = 0; i < kLine; i++) {
      GlyphPtr g = AllocateGlyph(&info, kClass8);
      for (size_t b = 0; b < g->ImageBytes(); b++) g->Image()[b] = static_cast<uint8_t>(rng() % 3 ? rng() : 0);
      glyphs.push_back(g);
      // The same coverage, placed as the glyphs are, for the one composite.
      auto* pixmap = reinterpret_cast<PixmapPtr>(coverage->pDrawable);
      const size_t pad = g->ImageBytes() / kGlyphHeight;
      for (int y = 0; y < kGlyphHeight; y++)
        std::memcpy(static_cast<uint8_t*>(pixmap->devPrivate.ptr) + size_t(y) * pixmap->devKind + i * kAdvance,
                    g->Image() + y * pad, kGlyphWidth);
    }
    list = {20, int16_t(10 + kAscent), kLine, coverage->pFormat};
  }
  ~GlyphLine() {
    for (GlyphPtr g : glyphs) Xfree(g);  // in no set, nor in the shared store
    for (PicturePtr p : {solid, dst, coverage})
      if (p) FreePicture(p, 0);
  }
  GlyphLine(const GlyphLine&) = delete;
  GlyphLine& operator=(const GlyphLine&) = delete;
  bool ok() const { return solid && dst && coverage; }
};

void BM_GlyphLine(benchmark::State& state) {
  GlyphLine line;
  if (!line.ok()) return state.SkipWithError("no screen");
  for (auto _ : state) {
    CompositeGlyphs(PictOpOver, line.solid, line.dst, line.coverage->pFormat, 0, 0, 1, &line.list,
                    line.glyphs.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLine);
}

void BM_GlyphLineOneComposite(benchmark::State& state) {
  GlyphLine line;
  if (!line.ok()) return state.SkipWithError("no screen");
  for (auto _ : state) {
    CompositePicture(PictOpOver, line.solid, line.coverage, line.dst, 0, 0, 0, 0, 20, 10, kLine * kAdvance,
                     kGlyphHeight);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLine);
}

BENCHMARK(BM_GlyphLine);
BENCHMARK(BM_GlyphLineOneComposite);

HW_SPEED_RATIO("80-glyph a8 line through miGlyphs vs one Composite of the same coverage", "BM_GlyphLine",
               "BM_GlyphLineOneComposite");

}  // namespace
