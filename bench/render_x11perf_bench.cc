// RENDER through a stock client: x11perf's anti-aliased text against core
// text (-aa10text against -ftext), and a picture composited from a pixmap
// onto a window against the core copy of the same (-comppixwin500 against
// -copypixwin500), all against one server.
//
// Each iteration is one x11perf run of one test (-repeat 1); its time is
// the time per operation x11perf reports, so the ratios are x11perf's own
// figures, paired repetition by repetition. x11perf finds the server
// through the client link of its display, made here while the program runs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_server.h"
#include "ratio.h"

namespace {

// "/tmp/.X11-unix/X<n>" pointing at the server's socket while the program
// runs: stock clients look there. A name that is taken is left alone (the
// benchmarks then report an error).
class ClientLink {
 public:
  explicit ClientLink(const hwbench::BenchServer& server) {
    if (!server.Running()) return;
    mkdir("/tmp/.X11-unix", 01777);
    path_ = "/tmp/.X11-unix/X" + std::to_string(server.Display());
    made_ = symlink(server.SocketPath().c_str(), path_.c_str()) == 0;
  }
  ~ClientLink() {
    if (made_) unlink(path_.c_str());
  }
  ClientLink(const ClientLink&) = delete;
  ClientLink& operator=(const ClientLink&) = delete;
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
};

// Runs x11perf with one test against the server and returns its time per
// operation in seconds, or a negative number when it failed.
double X11perfSeconds(const hwbench::BenchServer& server, const std::string& test) {
  const std::string display = ":" + std::to_string(server.Display());
  // The smoke run only checks that the test runs: a few repetitions, no
  // calibration.
  const std::string length = hwbench::Smoke() ? "-reps 10" : "-time 2";
  const std::string command = "DISPLAY=" + display + " x11perf -repeat 1 " + length + " -" + test + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  // "   6000 reps @   0.0123 msec ( 81300.0/sec): ...": the last such line's
  // rate, which keeps more digits than its time.
  double rate = -1;
  char line[512];
  while (std::fgets(line, sizeof(line), out)) {
    long reps = 0;
    double msec = 0, perSecond = 0;
    if (std::sscanf(line, " %ld reps @ %lf msec (%lf/sec)", &reps, &msec, &perSecond) == 3 && reps > 0)
      rate = perSecond;
  }
  pclose(out);
  return rate > 0 ? 1 / rate : -1;
}

void BM_X11perf(benchmark::State& state, const std::string& test) {
  hwbench::BenchServer& server = hwbench::TheServer();
  static ClientLink link(server);
  if (!link.made()) {
    state.SkipWithError("no server, or its client link could not be made");
    return;
  }
  for (auto _ : state) {
    const double seconds = X11perfSeconds(server, test);
    if (seconds <= 0) {
      state.SkipWithError(("x11perf -" + test + " failed").c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
}

#define X11PERF_BENCHMARK(test)                                                                 \
  BENCHMARK_CAPTURE(BM_X11perf, test, std::string(#test))->UseManualTime()->Iterations(1)->Repetitions(3) \
      ->Unit(benchmark::kMicrosecond)

X11PERF_BENCHMARK(ftext);
X11PERF_BENCHMARK(aa10text);
X11PERF_BENCHMARK(copypixwin500);
X11PERF_BENCHMARK(comppixwin500);

HW_RATIO("anti-aliased text against core text, per character", "BM_X11perf/aa10text/iterations:1/repeats:3/manual_time",
         "BM_X11perf/ftext/iterations:1/repeats:3/manual_time");
HW_RATIO("composite pixmap to window against copy, 500x500", "BM_X11perf/comppixwin500/iterations:1/repeats:3/manual_time",
         "BM_X11perf/copypixwin500/iterations:1/repeats:3/manual_time");

}  // namespace
