#include "ratio.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace hwbench {
namespace {

struct Ratio {
  std::string label, subject, baseline;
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
    }
  }
};

}  // namespace

bool RegisterRatio(std::string label, std::string subject, std::string baseline) {
  Ratios().push_back({std::move(label), std::move(subject), std::move(baseline)});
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
    auto s = reporter.perIteration.find(r.subject);
    auto b = reporter.perIteration.find(r.baseline);
    if (s == reporter.perIteration.end() || b == reporter.perIteration.end() || b->second <= 0) {
      std::printf("ratio %s: not measured in this run\n", r.label.c_str());
      continue;
    }
    std::printf("ratio %s: %s / %s = %.3f\n", r.label.c_str(), r.subject.c_str(), r.baseline.c_str(),
                s->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
