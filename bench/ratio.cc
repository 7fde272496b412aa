#include "ratio.h"

#include <cstdio>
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
// each run by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perIteration;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      perIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) perIteration[run.benchmark_name() + "#" + name] = counter.value;
    }
  }
};

}  // namespace

bool RegisterRatio(std::string label, std::string subject, std::string baseline) {
  Ratios().push_back({std::move(label), std::move(subject), std::move(baseline), false, {}});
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
  for (const auto& r : hwbench::Ratios()) {
    const std::string suffix = r.counter.empty() ? "" : "#" + r.counter;
    auto s = reporter.perIteration.find(r.subject + suffix);
    auto b = reporter.perIteration.find(r.baseline + suffix);
    const char* kind = r.speed ? "speed" : "ratio";
    if (s == reporter.perIteration.end() || b == reporter.perIteration.end() || b->second <= 0 || s->second <= 0) {
      std::printf("%s %s: not measured in this run\n", kind, r.label.c_str());
      continue;
    }
    if (r.speed)
      std::printf("speed %s: %s / %s%s = %.3f\n", r.label.c_str(), r.baseline.c_str(), r.subject.c_str(),
                  suffix.c_str(), b->second / s->second);
    else
      std::printf("ratio %s: %s / %s = %.3f\n", r.label.c_str(), r.subject.c_str(), r.baseline.c_str(),
                  s->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
