// RENDER through a stock client: x11perf's anti-aliased text against core
// text (-aa10text against -ftext), and a picture composited from a pixmap
// onto a window against the core copy of the same (-comppixwin500 against
// -copypixwin500), all against one server.
//
// Each iteration is one x11perf run of one test (-repeat 1); its time is
// the time per operation x11perf reports, so the ratios are x11perf's own
// figures, paired repetition by repetition. x11perf finds the server
// through the client link of its display, made here while the program runs.
#include <string>

#include "bench_server.h"
#include "ratio.h"

namespace {

void BM_X11perf(benchmark::State& state, const std::string& test) {
  hwbench::X11perfIterations(state, hwbench::TheServer(), test);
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
