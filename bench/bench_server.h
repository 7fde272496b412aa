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

 private:
  pid_t pid_ = -1;
  int display_ = -1;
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

// The CPU time of the calling thread, in nanoseconds.
uint64_t ThreadCpuNanoseconds();

}  // namespace hwbench
