// MIT-SHM through the running server, 1 MiB at a time (a 512 x 512 depth-24
// pixmap), driven by an xcb client and waited for with a round trip:
// - ShmPutImage of the whole image from an attached segment, against memcpy
//   of the same bytes (what the server cannot avoid doing) and against
//   PutImage of the same image through the socket; also 32 images a
//   round trip, as a client streaming frames sends them, whose time and
//   server CPU per image show the server's own cost apart from the round
//   trip's latency;
// - ShmGetImage of the whole pixmap into the segment, against memcpy.
// The server's headers come before the client library's, whose macros
// would otherwise rename the protocol constants they declare.
#include "extensions/shm/shmemu.h"
#include "proto/shmproto.h"
#include "proto/xproto.h"

#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "bench_server.h"
#include "ratio.h"

namespace {

constexpr int kSide = 512;
constexpr size_t kBytes = size_t{kSide} * kSide * 4;  // 1 MiB

xcb_extension_t shmExtension = {"MIT-SHM", 0};

// Sends one MIT-SHM request without a reply; the client library fills in the
// opcodes and the length.
template <typename Req>
void SendShm(xcb_connection_t* c, uint8_t minor, Req& request) {
  iovec parts[4] = {};
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof(request);
  xcb_protocol_request_t header = {1, &shmExtension, minor, 1};
  xcb_send_request(c, 0, parts + 2, &header);
}

struct Session {
  xcb_connection_t* c = nullptr;
  xcb_pixmap_t pixmap = 0;
  xcb_gcontext_t gc = 0;
  uint32_t shmseg = 0;
  int shmid = -1;
  uint8_t* data = nullptr;
  int rowsPerRequest = 0;
  bool ready = false;
};

Session* Open() {
  auto* s = new Session;
  s->c = hwbench::XcbConnect();
  if (!s->c) return s;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(s->c, &shmExtension);
  if (!ext || !ext->present) return s;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s->c)).data;
  s->pixmap = xcb_generate_id(s->c);
  xcb_create_pixmap(s->c, 24, s->pixmap, screen->root, kSide, kSide);
  s->gc = xcb_generate_id(s->c);
  xcb_create_gc(s->c, s->gc, s->pixmap, 0, nullptr);
  const uint32_t maxBytes = xcb_get_maximum_request_length(s->c) * 4;
  s->rowsPerRequest = static_cast<int>((maxBytes - 24) / (kSide * 4));

  s->shmid = XShmEmulatedShmget(IPC_PRIVATE, kBytes, 0600);
  void* data = s->shmid == -1 ? reinterpret_cast<void*>(-1) : XShmEmulatedShmat(s->shmid, nullptr, 0);
  if (data == reinterpret_cast<void*>(-1)) return s;
  s->data = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < kBytes; i++) s->data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  s->shmseg = xcb_generate_id(s->c);
  xShmAttachReq attach{};
  attach.shmseg = s->shmseg;
  attach.shmid = static_cast<uint32_t>(s->shmid);
  SendShm(s->c, X_ShmAttach, attach);
  hwbench::XcbSync(s->c);
  // The attach succeeded when the round trip after it brought no error.
  xcb_generic_event_t* event;
  s->ready = true;
  while ((event = xcb_poll_for_event(s->c))) {
    if (event->response_type == 0) s->ready = false;
    free(event);
  }
  // The segment's name is not needed once the server holds it.
  XShmEmulatedShmctl(s->shmid, IPC_RMID, nullptr);
  return s;
}

Session* TheSession() {
  static Session* s = Open();
  return s;
}

// ShmPutImage of the whole segment onto the whole pixmap.
xShmPutImageReq WholeImagePut(const Session& s) {
  xShmPutImageReq put{};
  put.drawable = s.pixmap;
  put.gc = s.gc;
  put.totalWidth = put.srcWidth = kSide;
  put.totalHeight = put.srcHeight = kSide;
  put.depth = 24;
  put.format = ZPixmap;
  put.shmseg = s.shmseg;
  return put;
}

void BM_ShmPutImage(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->ready) {
    state.SkipWithError("no MIT-SHM segment");
    return;
  }
  xShmPutImageReq put = WholeImagePut(*s);
  for (auto _ : state) {
    SendShm(s->c, X_ShmPutImage, put);
    hwbench::XcbSync(s->c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// 32 images a round trip, as a client streaming frames sends them: the
// time of one image.
void BM_ShmPutImageStream(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->ready) {
    state.SkipWithError("no MIT-SHM segment");
    return;
  }
  xShmPutImageReq put = WholeImagePut(*s);
  constexpr int kImages = 32;
  hwbench::ServerCpu cpu;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kImages; i++) SendShm(s->c, X_ShmPutImage, put);
    hwbench::XcbSync(s->c);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kImages);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  // An iteration's manual time is one image's; its server CPU is all 32's.
  cpu.Report(state, state.iterations() * kImages);
}

void BM_ShmGetImage(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->ready) {
    state.SkipWithError("no MIT-SHM segment");
    return;
  }
  xShmGetImageReq get{};
  get.drawable = s->pixmap;
  get.width = kSide;
  get.height = kSide;
  get.planeMask = ~0u;
  get.format = ZPixmap;
  get.shmseg = s->shmseg;
  for (auto _ : state) {
    // Its reply is waited for by the round trip after it.
    iovec parts[4] = {};
    parts[2].iov_base = &get;
    parts[2].iov_len = sizeof(get);
    xcb_protocol_request_t header = {1, &shmExtension, X_ShmGetImage, 0};
    const unsigned sequence = xcb_send_request(s->c, XCB_REQUEST_DISCARD_REPLY, parts + 2, &header);
    benchmark::DoNotOptimize(sequence);
    hwbench::XcbSync(s->c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_PutImage(benchmark::State& state) {
  Session* s = TheSession();
  if (!s->ready || s->rowsPerRequest <= 0) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    for (int y = 0; y < kSide; y += s->rowsPerRequest) {
      const int rows = std::min(s->rowsPerRequest, kSide - y);
      xcb_put_image(s->c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->pixmap, s->gc, kSide, static_cast<uint16_t>(rows), 0,
                    static_cast<int16_t>(y), 0, 24, static_cast<uint32_t>(rows * kSide * 4),
                    s->data + static_cast<size_t>(y) * kSide * 4);
    }
    hwbench::XcbSync(s->c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_Memcpy1MiB(benchmark::State& state) {
  std::vector<uint8_t> from(kBytes, 1), to(kBytes);
  const uint64_t cpu0 = hwbench::ThreadCpuNanoseconds();
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  if (const uint64_t cpu = hwbench::ThreadCpuNanoseconds() - cpu0; cpu0 && state.iterations() > 0)
    state.counters["cpu_ns"] = static_cast<double>(cpu) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Memcpy1MiB)->UseRealTime();
BENCHMARK(BM_ShmPutImage)->UseRealTime();
BENCHMARK(BM_ShmPutImageStream)->UseManualTime();
BENCHMARK(BM_ShmGetImage)->UseRealTime();
BENCHMARK(BM_PutImage)->UseRealTime();

HW_SPEED_RATIO("ShmPutImage 1 MiB, a round trip each, vs memcpy", "BM_ShmPutImage/real_time", "BM_Memcpy1MiB/real_time");
HW_SPEED_RATIO("ShmPutImage 1 MiB, 32 a round trip, vs memcpy (goal 0.7)", "BM_ShmPutImageStream/manual_time",
               "BM_Memcpy1MiB/real_time");
// What the server itself spends on an image, whatever the round trip's
// latency: its CPU time per streamed image against memcpy's.
HW_SPEED_RATIO("server CPU per ShmPutImage 1 MiB, 32 a round trip, vs memcpy (goal 0.7)", "BM_ShmPutImageStream/manual_time",
               "BM_Memcpy1MiB/real_time", "cpu_ns");
HW_SPEED_RATIO("ShmPutImage 1 MiB vs PutImage through the socket", "BM_ShmPutImage/real_time",
               "BM_PutImage/real_time");
HW_SPEED_RATIO("ShmGetImage 1 MiB vs memcpy", "BM_ShmGetImage/real_time", "BM_Memcpy1MiB/real_time");

}  // namespace
