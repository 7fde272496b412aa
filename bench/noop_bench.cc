// Request throughput of the running server, each figure as a ratio to a
// plain UNIX-socket baseline measured in the same run:
// - NoOperation pipelined from an xcb client, against the same bytes written
//   into a socket whose reader thread discards them;
// - InternAtom round trips, against a 4-byte ping-pong over a socket pair.
//
// The server is started as a child process on a free display number of 100
// or more and stopped at the end.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

// ---- The server under test ------------------------------------------------

using hwbench::TheServer;

// A new xcb connection through the server's own socket.
xcb_connection_t* Connect() {
  const int fd = TheServer().ConnectSocket();
  if (fd < 0) return nullptr;
  xcb_connection_t* c = xcb_connect_to_fd(fd, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  return c;
}

int64_t Requests() { return hwbench::Smoke() ? 10000 : 1000000; }

// ---- NoOperation throughput ---------------------------------------------------

// The requests are encoded once and handed to xcb as raw output (the way
// client libraries that share xcb's connection write), so that what is
// measured is the server reading and dispatching them.
void BM_NoOperationPipelined(benchmark::State& state) {
  if (!TheServer().Running()) {
    state.SkipWithError("the server did not start");
    return;
  }
  xcb_connection_t* c = Connect();
  if (!c) {
    state.SkipWithError("cannot connect");
    return;
  }
  const int64_t n = Requests();
  constexpr int64_t kPerChunk = 4096;   // requests per write (16 KiB)
  constexpr int64_t kPerGroup = 61440;  // requests between two replies
  const uint8_t noOperation[4] = {127, 0, 1, 0};  // opcode, pad, length 1 (little-endian)
  std::vector<uint8_t> chunk(kPerChunk * 4);
  for (int64_t i = 0; i < kPerChunk; i++) std::memcpy(&chunk[i * 4], noOperation, 4);
  for (auto _ : state) {
    // A request that expects a reply follows every group of fewer than 2^16
    // requests, so that the client library can place the 16-bit sequence
    // numbers of the replies; the replies are collected at the end.
    std::vector<xcb_get_input_focus_cookie_t> syncs;
    for (int64_t done = 0; done < n;) {
      uint64_t sent = 0;
      if (!xcb_take_socket(c, [](void*) {}, nullptr, 0, &sent)) {
        state.SkipWithError("cannot take the socket");
        break;
      }
      const int64_t group = std::min(kPerGroup, n - done);
      for (int64_t g = 0; g < group; g += kPerChunk) {
        const int64_t count = std::min(kPerChunk, group - g);
        iovec piece{chunk.data(), static_cast<size_t>(count * 4)};
        if (!xcb_writev(c, &piece, 1, static_cast<uint64_t>(count))) {
          state.SkipWithError("write failed");
          break;
        }
      }
      done += group;
      syncs.push_back(xcb_get_input_focus(c));
    }
    for (xcb_get_input_focus_cookie_t cookie : syncs) {
      xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, cookie, nullptr);
      if (!reply) {
        state.SkipWithError("lost the connection");
        break;
      }
      free(reply);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  xcb_disconnect(c);
}

// The same bytes into a socket whose reader discards them.
void BM_SocketSink(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  const int64_t bytes = Requests() * 4;
  std::thread reader([fd = fds[1]] {
    std::vector<char> buffer(65536);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
  });
  // Written in the same 16 KiB pieces as the requests above.
  std::vector<char> chunk(16384, 0);
  for (auto _ : state) {
    int64_t left = bytes;
    while (left > 0) {
      const ssize_t w = write(fds[0], chunk.data(), static_cast<size_t>(std::min<int64_t>(left, chunk.size())));
      if (w <= 0) break;
      left -= w;
    }
  }
  state.SetItemsProcessed(state.iterations() * Requests());
  close(fds[0]);
  reader.join();
  close(fds[1]);
}

// ---- InternAtom round trips ------------------------------------------------------

void BM_InternAtomRoundTrip(benchmark::State& state) {
  if (!TheServer().Running()) {
    state.SkipWithError("the server did not start");
    return;
  }
  xcb_connection_t* c = Connect();
  if (!c) {
    state.SkipWithError("cannot connect");
    return;
  }
  static const char kName[] = "HEARTHWAY_BENCH_ATOM";
  for (auto _ : state) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(kName) - 1, kName), nullptr);
    if (!reply) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(reply->atom);
    free(reply);
  }
  xcb_disconnect(c);
}

void BM_SocketPingPong(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread echo([fd = fds[1]] {
    char word[4];
    while (read(fd, word, sizeof(word)) == sizeof(word))
      if (write(fd, word, sizeof(word)) != sizeof(word)) break;
  });
  char word[4] = {1, 2, 3, 4};
  for (auto _ : state) {
    if (write(fds[0], word, sizeof(word)) != sizeof(word) || read(fds[0], word, sizeof(word)) != sizeof(word)) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  close(fds[0]);
  echo.join();
  close(fds[1]);
}

BENCHMARK(BM_NoOperationPipelined)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SocketSink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InternAtomRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SocketPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

HW_RATIO("NoOperation pipelined vs socket sink", "BM_NoOperationPipelined/real_time", "BM_SocketSink/real_time");
HW_RATIO("InternAtom round trip vs 4-byte ping-pong", "BM_InternAtomRoundTrip/real_time",
         "BM_SocketPingPong/real_time");

}  // namespace
