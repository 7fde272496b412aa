// The server under test for benchmarks that talk to a running server: one
// child process per benchmark program, started on a free display of 100 or
// more and stopped when the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "support/display_claim.h"

namespace hwbench {

class BenchServer {
 public:
  // Starts the server (with extra options after the display, if any);
  // Running() tells whether it came up.
  explicit BenchServer(std::vector<std::string> options = {});
  ~BenchServer();  // SIGTERM and wait
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  bool Running() const { return pid_ > 0 && display_ >= 0; }
  int Display() const { return display_; }
  // The server's own listening socket.
  std::string SocketPath() const;
  // Time the server has spent on a CPU so far, in nanoseconds (0 when it
  // cannot be read): what a figure costs the server, whatever else the
  // machine is doing.
  uint64_t CpuNanoseconds() const;
  // Makes "/tmp/.X11-unix/X<n>" point at the server's socket until the
  // server stops (stock client libraries look there); a name that is taken
  // is left alone, and this is false.
  bool LinkForStockClients();

 private:
  hwtest::DisplayClaim claim_;  // the display, held while the server runs
  pid_t pid_ = -1;
  int display_ = -1;
  std::string link_;
};

// The one server of this benchmark program, started on first use.
BenchServer& TheServer();

// An xcb connection to the server, over a socket that the project's raw
// client opened; null when the server is not running or refuses.
xcb_connection_t* XcbConnect();
// The same for another server of the program.
xcb_connection_t* XcbConnect(const BenchServer& server);

// A round trip: the server has handled everything sent before it.
void XcbSync(xcb_connection_t* c);
// The baseline of the client benchmarks: NoOperation followed by a round
// trip, per iteration.
void NoOperationRoundTrips(benchmark::State& state, xcb_connection_t* c);

// x11perf with one test against the server: its time per operation in
// seconds (from the rate it reports, which keeps more digits), negative when
// it failed. The smoke run asks for a few repetitions, without calibration.
double X11perfSeconds(const BenchServer& server, const std::string& test);
// One x11perf run per iteration, x11perf's time per operation as the
// iteration's manual time.
void X11perfIterations(benchmark::State& state, BenchServer& server, const std::string& test);

// The CPU time of the calling thread, in nanoseconds.
uint64_t ThreadCpuNanoseconds();

// The server's CPU time per item over a benchmark's loop, as the counter
// "cpu_ns": made before the loop, reported after it.
class ServerCpu {
 public:
  explicit ServerCpu(const BenchServer& server = TheServer()) : server_(server), start_(server.CpuNanoseconds()) {}
  void Report(benchmark::State& state, int64_t items) const {
    const uint64_t end = server_.CpuNanoseconds();
    if (start_ && end > start_ && items > 0)
      state.counters["cpu_ns"] = static_cast<double>(end - start_) / static_cast<double>(items);
  }

 private:
  const BenchServer& server_;
  uint64_t start_;
};

}  // namespace hwbench
