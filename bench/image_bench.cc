// Images through the running server, driven by an xcb client and waited
// for with a round trip, at 100 x 100 and 500 x 500 pixels of a depth-24
// pixmap (4 bytes a pixel):
// - PutImage (split into requests of the largest length the server takes)
//   against a socket transfer plus a copy: the same bytes written into a
//   socket whose other end a thread reads and copies into an image of their
//   size, then a one-byte answer;
// - GetImage of the whole area against the reverse: a one-byte request
//   answered by a thread that copies the image into its buffer and writes
//   it, read whole.
// Both on a screen stored at 32 bits per pixel and (at 500 x 500) on one
// stored packed at 24 ("-fbbpp 24"), where every pixel is converted on the
// way. And the two conversions alone against memcpy.
// The renderer's headers come before the client library's, whose macros
// would otherwise rename the protocol constants they declare.
#include "fb/fb24_32.h"
#include "proto/xproto.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr int kSide = 512;  // the pixmap, and the conversions' images
constexpr size_t kBytes = size_t{kSide} * kSide * 4;  // 1 MiB

// The bytes of a side x side image at 4 bytes a pixel.
size_t ImageBytes(int side) { return size_t(side) * side * 4; }

struct Session {
  const hwbench::BenchServer* server = nullptr;
  xcb_connection_t* c = nullptr;
  xcb_pixmap_t pixmap = 0;
  xcb_gcontext_t gc = 0;
  uint32_t maxRequestBytes = 0;
  std::vector<uint8_t> image = std::vector<uint8_t>(kBytes);
};


Session* Open(const hwbench::BenchServer& server) {
  auto* s = new Session;
  s->server = &server;
  s->c = hwbench::XcbConnect(server);
  if (!s->c) return s;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s->c)).data;
  s->pixmap = xcb_generate_id(s->c);
  xcb_create_pixmap(s->c, 24, s->pixmap, screen->root, kSide, kSide);
  s->gc = xcb_generate_id(s->c);
  xcb_create_gc(s->c, s->gc, s->pixmap, 0, nullptr);
  s->maxRequestBytes = xcb_get_maximum_request_length(s->c) * 4;
  for (size_t i = 0; i < kBytes; i++) s->image[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  hwbench::XcbSync(s->c);
  return s;
}

Session* Plain() {
  static Session* s = Open(hwbench::TheServer());
  return s;
}
Session* Packed() {
  static hwbench::BenchServer server({"-fbbpp", "24"});
  static Session* s = Open(server);
  return s;
}

// The server's CPU time per iteration: what of the wall time the server
// spends working rather than waiting.
void ServerCpu(benchmark::State& state, const Session* s, uint64_t cpu0) {
  if (state.iterations())
    state.counters["server_cpu_us"] =
        static_cast<double>(s->server->CpuNanoseconds() - cpu0) / 1000.0 / static_cast<double>(state.iterations());
}

void PutImage(benchmark::State& state, Session* s) {
  const int side = static_cast<int>(state.range(0));
  // The request header is 24 bytes; the rest is whole rows.
  const int rowsPerRequest = s->c ? static_cast<int>((s->maxRequestBytes - 24) / (side * 4)) : 0;
  if (rowsPerRequest <= 0) {
    state.SkipWithError("no server");
    return;
  }
  const uint64_t cpu0 = s->server->CpuNanoseconds();
  for (auto _ : state) {
    for (int y = 0; y < side; y += rowsPerRequest) {
      const int rows = std::min(rowsPerRequest, side - y);
      xcb_put_image(s->c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->pixmap, s->gc, static_cast<uint16_t>(side),
                    static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, 24,
                    static_cast<uint32_t>(rows * side * 4), s->image.data() + static_cast<size_t>(y) * side * 4);
    }
    hwbench::XcbSync(s->c);
  }
  ServerCpu(state, s, cpu0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ImageBytes(side)));
}

void GetImage(benchmark::State& state, Session* s) {
  if (!s->c) {
    state.SkipWithError("no server");
    return;
  }
  const int side = static_cast<int>(state.range(0));
  const uint64_t cpu0 = s->server->CpuNanoseconds();
  for (auto _ : state) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        s->c,
        xcb_get_image(s->c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->pixmap, 0, 0, static_cast<uint16_t>(side),
                      static_cast<uint16_t>(side), ~0u),
        nullptr);
    if (!reply || static_cast<size_t>(xcb_get_image_data_length(reply)) != ImageBytes(side)) {
      free(reply);
      state.SkipWithError("GetImage failed");
      return;
    }
    benchmark::DoNotOptimize(xcb_get_image_data(reply));
    free(reply);
  }
  ServerCpu(state, s, cpu0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ImageBytes(side)));
}

void BM_PutImage(benchmark::State& state) { PutImage(state, Plain()); }
void BM_PutImagePacked24(benchmark::State& state) { PutImage(state, Packed()); }
void BM_GetImage(benchmark::State& state) { GetImage(state, Plain()); }
void BM_GetImagePacked24(benchmark::State& state) { GetImage(state, Packed()); }

// ---- Socket baselines ------------------------------------------------------------

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w, n -= static_cast<size_t>(w);
  }
  return true;
}
bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r, n -= static_cast<size_t>(r);
  }
  return true;
}

// A thread at the other end of a socket pair, for images of `bytes` bytes:
// as a sink it reads them, copies them into an image and answers one byte;
// as a source it answers each byte it reads by copying the image into its
// buffer and writing it.
struct Peer {
  int mine = -1, theirs = -1;
  std::thread thread;
  Peer(bool sink, size_t bytes) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    mine = fds[0];
    theirs = fds[1];
    thread = std::thread([fd = theirs, sink, bytes] {
      std::vector<uint8_t> buffer(bytes, 0x5a), image(bytes, 0x3c);
      uint8_t byte = 0;
      for (;;) {
        if (sink) {
          if (!ReadAll(fd, buffer.data(), bytes)) return;
          std::memcpy(image.data(), buffer.data(), bytes);
          benchmark::ClobberMemory();
          if (!WriteAll(fd, &byte, 1)) return;
        } else {
          if (!ReadAll(fd, &byte, 1)) return;
          std::memcpy(buffer.data(), image.data(), bytes);
          benchmark::ClobberMemory();
          if (!WriteAll(fd, buffer.data(), bytes)) return;
        }
      }
    });
  }
  ~Peer() {
    shutdown(mine, SHUT_RDWR);
    thread.join();
    close(mine);
    close(theirs);
  }
};

void BM_SocketSinkCopy(benchmark::State& state) {
  const size_t bytes = ImageBytes(static_cast<int>(state.range(0)));
  Peer peer(true, bytes);
  std::vector<uint8_t> data(bytes, 0xa5);
  uint8_t byte;
  for (auto _ : state) {
    if (!WriteAll(peer.mine, data.data(), bytes) || !ReadAll(peer.mine, &byte, 1)) state.SkipWithError("socket");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_SocketSourceCopy(benchmark::State& state) {
  const size_t bytes = ImageBytes(static_cast<int>(state.range(0)));
  Peer peer(false, bytes);
  std::vector<uint8_t> data(bytes);
  uint8_t byte = 1;
  for (auto _ : state) {
    if (!WriteAll(peer.mine, &byte, 1) || !ReadAll(peer.mine, data.data(), bytes)) state.SkipWithError("socket");
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ---- The conversions alone ---------------------------------------------------------
// 512 x 512 pixels each way with a plain copy, against memcpy of the 32-bit
// side's bytes (the conversion moves a quarter fewer on the packed side).

void BM_Memcpy1MiB(benchmark::State& state) {
  std::vector<uint8_t> from(kBytes, 1), to(kBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::ClobberMemory();
  }
}

void BM_BltDown(benchmark::State& state) {
  std::vector<uint8_t> from(kBytes, 1), to(kBytes / 4 * 3);
  for (auto _ : state) {
    fb24_32BltDown(from.data(), kSide * 4, 0, to.data(), kSide * 3, 0, kSide, kSide, GXcopy, FbAllOnes);
    benchmark::ClobberMemory();
  }
}

void BM_BltUp(benchmark::State& state) {
  std::vector<uint8_t> from(kBytes / 4 * 3, 1), to(kBytes);
  for (auto _ : state) {
    fb24_32BltUp(from.data(), kSide * 3, 0, to.data(), kSide * 4, 0, kSide, kSide, GXcopy, FbAllOnes);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Memcpy1MiB);
BENCHMARK(BM_BltDown);
BENCHMARK(BM_BltUp);
HW_SPEED_RATIO("32-bit to packed 24-bit, 1 MiB, copy, vs memcpy", "BM_BltDown", "BM_Memcpy1MiB");
HW_SPEED_RATIO("packed 24-bit to 32-bit, 1 MiB, copy, vs memcpy", "BM_BltUp", "BM_Memcpy1MiB");

BENCHMARK(BM_SocketSinkCopy)->Arg(100)->Arg(500)->UseRealTime();
BENCHMARK(BM_PutImage)->Arg(100)->Arg(500)->UseRealTime();
BENCHMARK(BM_PutImagePacked24)->Arg(500)->UseRealTime();
BENCHMARK(BM_SocketSourceCopy)->Arg(100)->Arg(500)->UseRealTime();
BENCHMARK(BM_GetImage)->Arg(100)->Arg(500)->UseRealTime();
BENCHMARK(BM_GetImagePacked24)->Arg(500)->UseRealTime();

HW_SPEED_RATIO("PutImage 100x100, 32-bit screen vs socket transfer plus copy", "BM_PutImage/100/real_time",
               "BM_SocketSinkCopy/100/real_time");
HW_SPEED_RATIO("PutImage 500x500, 32-bit screen vs socket transfer plus copy", "BM_PutImage/500/real_time",
               "BM_SocketSinkCopy/500/real_time");
HW_SPEED_RATIO("PutImage 500x500, packed 24-bit screen vs socket transfer plus copy",
               "BM_PutImagePacked24/500/real_time", "BM_SocketSinkCopy/500/real_time");
HW_SPEED_RATIO("GetImage 100x100, 32-bit screen vs socket transfer plus copy", "BM_GetImage/100/real_time",
               "BM_SocketSourceCopy/100/real_time");
HW_SPEED_RATIO("GetImage 500x500, 32-bit screen vs socket transfer plus copy", "BM_GetImage/500/real_time",
               "BM_SocketSourceCopy/500/real_time");
HW_SPEED_RATIO("GetImage 500x500, packed 24-bit screen vs socket transfer plus copy",
               "BM_GetImagePacked24/500/real_time", "BM_SocketSourceCopy/500/real_time");

}  // namespace
