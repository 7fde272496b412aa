// Region set operations and validation against plain references over the
// same boxes, at every power of ten from 10 to 100000 boxes.
//
// Set operations sweep both sources once, so their natural yardstick is a
// plain merge of the two sources' box lists by (y1, x1) into one array
// (BM_MergeBoxLists): the same boxes read and written once with no band
// logic. A ratio that stays flat as the size grows means the operation grows
// linearly with the number of boxes. Validation sorts and then merges, so
// its yardstick is std::sort of the same boxes (BM_SortBoxes). Each
// benchmark also reports boxes per second.
//
// A set operation's result may hold more boxes than the merge writes (the
// union of the two grids has about as many as both sources, their
// intersection about twice as many), so each is also compared per box
// written: the time per result box against the merge's time per box.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "regions/region.h"
#include "ratio.h"

namespace {

constexpr long kLarge = 100000;

bool SkipLargeInSmoke(benchmark::State& state) {
  if (hwbench::Smoke() && state.range(0) >= kLarge) {
    state.SkipWithError("largest size skipped in a smoke run");
    return true;
  }
  return false;
}

// A grid of about n small squares (period 10, side 6) from (dx, dy); two
// grids offset by 5 overlap every square in part.
std::vector<Box> Grid(long n, int offset) {
  int side = 1;
  while (static_cast<long>(side) * side < n) side++;
  std::vector<Box> boxes;
  for (int row = 0; row < side && static_cast<long>(boxes.size()) < n; row++) {
    for (int col = 0; col < side && static_cast<long>(boxes.size()) < n; col++) {
      int x = col * 10 + offset, y = row * 10 + offset;
      boxes.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 6),
                       static_cast<int16_t>(y + 6)});
    }
  }
  return boxes;
}

// The time per box written, for the per-box ratios.
constexpr char kPerBox[] = "s_per_box_written";
benchmark::Counter PerBox(long boxes) {
  return benchmark::Counter(static_cast<double>(boxes), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

bool BoxLess(const Box& a, const Box& b) { return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1); }

// A region record owning a copy of the boxes (already banded).
struct OwnedRegion {
  Region r;
  explicit OwnedRegion(const std::vector<Box>& boxes) {
    miRegionInit(&r, nullptr, static_cast<int>(boxes.size()));
    std::copy(boxes.begin(), boxes.end(), miRegionBoxes(r.data));
    r.data->numRects = static_cast<int>(boxes.size());
    miSetExtents(&r);
  }
  ~OwnedRegion() { miRegionUninit(&r); }
};

struct Inputs {
  std::vector<Box> a, b;
  OwnedRegion ra, rb;
  explicit Inputs(long n) : a(Grid(n, 0)), b(Grid(n, 5)), ra(a), rb(b) {}
};

Inputs& InputsOf(long n) {
  static std::map<long, std::unique_ptr<Inputs>> cache;
  std::unique_ptr<Inputs>& in = cache[n];
  if (!in) in = std::make_unique<Inputs>(n);
  return *in;
}

template <bool (*Op)(Region*, const Region*, const Region*)>
void BM_SetOp(benchmark::State& state) {
  if (SkipLargeInSmoke(state)) return;
  Inputs& in = InputsOf(state.range(0));
  Region result;
  miRegionInit(&result, nullptr, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Op(&result, &in.ra.r, &in.rb.r));
    benchmark::DoNotOptimize(result.data);
  }
  state.counters["result_boxes"] = miRegionNumRects(&result);
  state.counters[kPerBox] = PerBox(miRegionNumRects(&result));
  state.SetItemsProcessed(state.iterations() * (in.a.size() + in.b.size()));
  miRegionUninit(&result);
}

void BM_MergeBoxLists(benchmark::State& state) {
  if (SkipLargeInSmoke(state)) return;
  Inputs& in = InputsOf(state.range(0));
  std::vector<Box> out(in.a.size() + in.b.size());
  for (auto _ : state) {
    std::merge(in.a.begin(), in.a.end(), in.b.begin(), in.b.end(), out.begin(), BoxLess);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters[kPerBox] = PerBox(static_cast<long>(out.size()));
  state.SetItemsProcessed(state.iterations() * out.size());
}

// n boxes of 1 to 12 pixels a side at random in a square of about 8 pixels
// per box: unsorted, some overlapping.
std::vector<Box> Scattered(long n) {
  static std::map<long, std::vector<Box>> cache;
  std::vector<Box>& boxes = cache[n];
  if (!boxes.empty()) return boxes;
  std::mt19937 rng(12345);
  int side = 1;
  while (static_cast<long>(side) * side < n * 64) side++;
  side = std::min(side, 30000);
  std::uniform_int_distribution<int> pos(0, side - 13), size(1, 12);
  for (long i = 0; i < n; i++) {
    int x = pos(rng), y = pos(rng);
    boxes.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + size(rng)),
                     static_cast<int16_t>(y + size(rng))});
  }
  return boxes;
}

void BM_Validate(benchmark::State& state) {
  if (SkipLargeInSmoke(state)) return;
  const std::vector<Box> boxes = Scattered(state.range(0));
  const int n = static_cast<int>(boxes.size());
  Region region;
  int resultBoxes = 0;
  for (auto _ : state) {
    // A fresh unsorted list each time (the copy is timed in the baseline too).
    miRegionInit(&region, nullptr, n);
    std::memcpy(miRegionBoxes(region.data), boxes.data(), n * sizeof(Box));
    region.data->numRects = n;
    region.extents = miEmptyBox;
    bool overlap;
    benchmark::DoNotOptimize(miRegionValidate(&region, &overlap));
    benchmark::DoNotOptimize(region.data);
    resultBoxes = miRegionNumRects(&region);
    miRegionUninit(&region);
  }
  state.counters["result_boxes"] = resultBoxes;
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SortBoxes(benchmark::State& state) {
  if (SkipLargeInSmoke(state)) return;
  const std::vector<Box> boxes = Scattered(state.range(0));
  const int n = static_cast<int>(boxes.size());
  for (auto _ : state) {
    // Allocated and copied each time, as the validation's input is.
    Box* copy = static_cast<Box*>(std::malloc(n * sizeof(Box)));
    std::memcpy(copy, boxes.data(), n * sizeof(Box));
    std::sort(copy, copy + n, BoxLess);
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

// Every power of ten from 10 to 100000 boxes.
#define REGION_SIZES RangeMultiplier(10)->Range(10, kLarge)

BENCHMARK(BM_MergeBoxLists)->REGION_SIZES;
BENCHMARK_TEMPLATE(BM_SetOp, miUnion)->Name("BM_Union")->REGION_SIZES;
BENCHMARK_TEMPLATE(BM_SetOp, miIntersect)->Name("BM_Intersect")->REGION_SIZES;
BENCHMARK_TEMPLATE(BM_SetOp, miSubtract)->Name("BM_Subtract")->REGION_SIZES;
BENCHMARK(BM_SortBoxes)->REGION_SIZES;
BENCHMARK(BM_Validate)->REGION_SIZES;

static const bool registeredRatios = [] {
  for (long n = 10; n <= kLarge; n *= 10) {
    const std::string size = std::to_string(n);
    for (auto [op, bench] : {std::pair{"union", "BM_Union/"}, {"intersect", "BM_Intersect/"}, {"subtract", "BM_Subtract/"}}) {
      hwbench::RegisterRatio(std::string(op) + " " + size + " boxes vs merging the box lists", bench + size,
                             "BM_MergeBoxLists/" + size);
      hwbench::RegisterRatio(std::string(op) + " " + size + " boxes vs merging the box lists, per box written",
                             bench + size, "BM_MergeBoxLists/" + size, kPerBox);
    }
    hwbench::RegisterRatio("validate " + size + " unsorted boxes vs std::sort", "BM_Validate/" + size,
                           "BM_SortBoxes/" + size);
  }
  return true;
}();
