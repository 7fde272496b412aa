// The rootless layer's cost as a user's clients see it: x11perf's fill, copy
// and text tests against two servers of the same build started side by side,
// one in the product's rootless mode (every window a frame of the virtual
// desktop, drawing locked, damaged and flushed) and one on the headless
// screen held in memory. Each figure is the rootless server's speed as a
// fraction of the headless server's (1 = as fast); the fills and copies
// chosen are above the window library's thresholds, where its accelerated
// procedures take over, and the goal there is 0.8 or more.
//
// Each iteration is one x11perf run of one test (-repeat 1); its time is
// x11perf's time per operation, paired repetition by repetition.
#include <string>

#include "bench_server.h"
#include "ratio.h"

namespace {

hwbench::BenchServer& Rootless() {
  static hwbench::BenchServer server({"-rootless"});
  return server;
}

hwbench::BenchServer& Headless() {
  static hwbench::BenchServer server({"-headless"});
  return server;
}

void BM_Rootless(benchmark::State& state, const std::string& test) {
  hwbench::X11perfIterations(state, Rootless(), test);
}

void BM_Headless(benchmark::State& state, const std::string& test) {
  hwbench::X11perfIterations(state, Headless(), test);
}

#define ROOTLESS_X11PERF(test, what)                                                                      \
  BENCHMARK_CAPTURE(BM_Headless, test, std::string(#test))->UseManualTime()->Iterations(1)->Repetitions(3) \
      ->Unit(benchmark::kMicrosecond);                                                                    \
  BENCHMARK_CAPTURE(BM_Rootless, test, std::string(#test))->UseManualTime()->Iterations(1)->Repetitions(3) \
      ->Unit(benchmark::kMicrosecond);                                                                    \
  HW_SPEED_RATIO("rootless against headless, " what, "BM_Rootless/" #test "/iterations:1/repeats:3/manual_time", \
                 "BM_Headless/" #test "/iterations:1/repeats:3/manual_time")

// Fills.
ROOTLESS_X11PERF(rect10, "10x10 rectangle");
ROOTLESS_X11PERF(rect100, "100x100 rectangle");
ROOTLESS_X11PERF(rect500, "500x500 rectangle");
// Copies.
ROOTLESS_X11PERF(copywinwin100, "copy 100x100 window to window");
ROOTLESS_X11PERF(copywinwin500, "copy 500x500 window to window");
ROOTLESS_X11PERF(copypixwin100, "copy 100x100 pixmap to window");
ROOTLESS_X11PERF(copypixwin500, "copy 500x500 pixmap to window");
// Text.
ROOTLESS_X11PERF(ftext, "text, 6x13 characters");
ROOTLESS_X11PERF(f8text, "text, 8x13 characters");
ROOTLESS_X11PERF(f8itext, "image text, 8x13 characters");

}  // namespace
