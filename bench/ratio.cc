#include "ratio.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace hwbench {
namespace {

struct Ratio {
  std::string label, subject, baseline;
  bool speed = false;   // print baseline / subject
  std::string counter;  // compare this user counter instead of the time
};

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

bool smoke = false;

// Passes everything to the console and remembers the time per iteration of
// each run by name, one value per repetition (--benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> perIteration;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      perIteration[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
      for (const auto& [name, counter] : run.counters)
        perIteration[run.benchmark_name() + "#" + name].push_back(counter.value);
    }
  }
};

// The ratio of each repetition's subject to the same repetition's baseline
// (both measured in the same pass of the run), sorted; empty when either
// side is missing or not positive.
std::vector<double> PairedRatios(const std::vector<double>& subject, const std::vector<double>& baseline,
                                 bool speed) {
  std::vector<double> ratios;
  const size_t n = std::min(subject.size(), baseline.size());
  for (size_t i = 0; i < n; i++) {
    if (subject[i] <= 0 || baseline[i] <= 0) return {};
    ratios.push_back(speed ? baseline[i] / subject[i] : subject[i] / baseline[i]);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios;
}

// The ratio of the two sides' medians: under random interleaving a
// repetition of one side does not run next to the same repetition of the
// other, and each side's median is the steadier figure.
double MedianRatio(std::vector<double> subject, std::vector<double> baseline, bool speed) {
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  const double s = median(subject), b = median(baseline);
  return speed ? b / s : s / b;
}

}  // namespace

bool RegisterRatio(std::string label, std::string subject, std::string baseline, std::string counter) {
  Ratios().push_back({std::move(label), std::move(subject), std::move(baseline), false, std::move(counter)});
  return true;
}

bool RegisterSpeedRatio(std::string label, std::string subject, std::string baseline, std::string counter) {
  Ratios().push_back({std::move(label), std::move(subject), std::move(baseline), true, std::move(counter)});
  return true;
}

bool Smoke() { return smoke; }

}  // namespace hwbench

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--hw_smoke") == 0)
      hwbench::smoke = true;
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  hwbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // With repetitions, the ratio of the medians and the spread (lowest to
  // highest) of the repetitions' paired ratios.
  for (const auto& r : hwbench::Ratios()) {
    const std::string suffix = r.counter.empty() ? "" : "#" + r.counter;
    auto s = reporter.perIteration.find(r.subject + suffix);
    auto b = reporter.perIteration.find(r.baseline + suffix);
    const char* kind = r.speed ? "speed" : "ratio";
    std::vector<double> ratios;
    if (s != reporter.perIteration.end() && b != reporter.perIteration.end())
      ratios = hwbench::PairedRatios(s->second, b->second, r.speed);
    if (ratios.empty()) {
      std::printf("%s %s: not measured in this run\n", kind, r.label.c_str());
      continue;
    }
    const std::string& top = r.speed ? r.baseline : r.subject;
    const std::string& bottom = r.speed ? r.subject : r.baseline;
    std::printf("%s %s: %s / %s%s = %.3f", kind, r.label.c_str(), top.c_str(), bottom.c_str(), suffix.c_str(),
                hwbench::MedianRatio(s->second, b->second, r.speed));
    if (ratios.size() > 1) std::printf(" (%.3f-%.3f over %zu runs)", ratios.front(), ratios.back(), ratios.size());
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
