// Benchmarks report their figures as ratios to a baseline measured in the
// same run: register each pair with HW_RATIO and link ratio.cc, whose main
// runs every benchmark and prints the ratios after the usual table.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace hwbench {

// Prints "ratio <label>: <subject>/<baseline> = x" using the per-iteration
// real time of the two runs named as Google Benchmark names them
// ("BM_Lookup/100" and so on). With a counter name, the two runs' values of
// that user counter are compared instead (a cost per item, such as the time
// per box written).
bool RegisterRatio(std::string label, std::string subject, std::string baseline, std::string counter = {});

// Prints "speed <label>: <baseline>/<subject> = x": the subject's speed as a
// fraction of the baseline's (1 = as fast, higher is better). With a
// counter name, the two runs' values of that user counter are compared the
// same way (a cost per item, such as CPU time, where lower is faster).
bool RegisterSpeedRatio(std::string label, std::string subject, std::string baseline, std::string counter = {});

// True when started with --hw_smoke (CI): benchmarks may skip their largest
// sizes so that the smoke run stays short.
bool Smoke();

}  // namespace hwbench

#define HW_RATIO_CAT2(a, b) a##b
#define HW_RATIO_CAT(a, b) HW_RATIO_CAT2(a, b)
#define HW_RATIO(label, subject, baseline) \
  static bool HW_RATIO_CAT(hw_ratio_, __LINE__) = ::hwbench::RegisterRatio(label, subject, baseline)
#define HW_SPEED_RATIO(label, subject, baseline, ...) \
  static bool HW_RATIO_CAT(hw_ratio_, __LINE__) = ::hwbench::RegisterSpeedRatio(label, subject, baseline, ##__VA_ARGS__)
