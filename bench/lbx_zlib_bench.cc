// The cost of the XC-ZLIB framing of an LBX proxy connection, as a
// fraction of plain zlib's speed on the same data at the same level
// (higher is better; the goal is 0.8 or more):
// - writing: the stream's writes (4096-byte buffers, as the output layer
//   hands them over) into a socket that takes everything, against plain
//   deflate of the same bytes cut at the same 270-byte flush points (the
//   work any writer of this framing must do), and, for scale, against one
//   plain deflate stream without flush points;
// - reading: the stream's reads (4096-byte buffers) of what it wrote,
//   against plain inflate of the same deflate stream.
// Data: a recorded request stream (the stock clients' requests kept with
// the server fuzzer's seeds) and a desktop-like 32-bit image.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "extensions/lbx/codec/zlibframe.h"
#include "ratio.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kLevel = 6;
constexpr int kFd = 11;
constexpr size_t kChunk = 4096;

size_t DataSize() { return hwbench::Smoke() ? 64 * 1024 : 1024 * 1024; }

Bytes Repeat(const Bytes& unit, size_t size) {
  Bytes out;
  if (unit.empty()) return out;
  while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
  out.resize(size);
  return out;
}

// The requests of the stock clients' seeds (each an entry 0xc0, a 16-bit
// length in units less one, the request; 0xe0 lets the server run).
const Bytes& Requests() {
  static const Bytes data = [] {
    const std::filesystem::path corpus =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz/corpus/server_fuzzer";
    Bytes stream;
    for (const char* name : {"stock-twm", "stock-x11perf-rgb10text", "stock-xeyes", "stock-x11perf-aa10text",
                             "stock-oclock", "stock-x11perf-comppixwin100", "stock-xsetroot"}) {
      std::ifstream f(corpus / name, std::ios::binary);
      Bytes seed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      for (size_t at = 2; at < seed.size();) {
        if (seed[at] == 0xe0) {
          ++at;
          continue;
        }
        if (seed[at] != 0xc0 || at + 3 > seed.size()) break;
        size_t bytes = 4 * (size_t{seed[at + 1]} | size_t{seed[at + 2]} << 8) + 4;
        at += 3;
        if (at + bytes > seed.size()) break;
        stream.insert(stream.end(), seed.begin() + at, seed.begin() + at + bytes);
        at += bytes;
      }
    }
    return Repeat(stream, DataSize());
  }();
  return data;
}

// A desktop as a 32-bit image: a flat background, windows with borders and
// shaded title bars, and rows of glyph-like marks on their white faces.
const Bytes& Image() {
  static const Bytes data = [] {
    constexpr int kW = 640, kH = 410;
    std::vector<uint32_t> px(kW * kH, 0x3a6ea5);
    uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1103515245 + 12345; };
    for (int w = 0; w < 6; ++w) {
      int x0 = static_cast<int>(next() % 400), y0 = static_cast<int>(next() % 250);
      int ww = 120 + static_cast<int>(next() % 200), wh = 80 + static_cast<int>(next() % 150);
      for (int y = y0; y < std::min(kH, y0 + wh); ++y) {
        for (int x = x0; x < std::min(kW, x0 + ww); ++x) {
          bool border = x == x0 || y == y0 || x == x0 + ww - 1 || y == y0 + wh - 1;
          uint32_t c = 0xffffff;
          if (border) c = 0x202020;
          else if (y < y0 + 18) c = 0x0a246a + static_cast<uint32_t>((x - x0) * 0x010101 / 4 % 0x808080);
          else if ((y - y0) % 14 < 9 && (x - x0) % 7 < 5 && next() % 3 == 0) c = 0x000000;
          px[y * kW + x] = c;
        }
      }
    }
    Bytes bytes(px.size() * 4);
    std::memcpy(bytes.data(), px.data(), bytes.size());
    return Repeat(bytes, DataSize());
  }();
  return data;
}

// A socket that takes everything (nothing is copied), or hands out `wire`.
struct Sink {
  const Bytes* wire = nullptr;
  size_t at = 0;
  size_t written = 0;
  Bytes* keep = nullptr;

  static ssize_t Read(void* context, int, void* buffer, size_t size) {
    auto* s = static_cast<Sink*>(context);
    size_t n = std::min(size, s->wire->size() - s->at);
    if (n == 0) return 0;
    std::memcpy(buffer, s->wire->data() + s->at, n);
    s->at += n;
    return static_cast<ssize_t>(n);
  }
  static ssize_t Writev(void* context, int, const struct iovec* v, int count) {
    auto* s = static_cast<Sink*>(context);
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
      if (s->keep) s->keep->insert(s->keep->end(), static_cast<uint8_t*>(v[i].iov_base),
                                   static_cast<uint8_t*>(v[i].iov_base) + v[i].iov_len);
      total += v[i].iov_len;
    }
    s->written += total;
    return static_cast<ssize_t>(total);
  }
};

// The framed stream of the data, written by the stream itself.
size_t FramedWrite(const Bytes& data, Bytes* keep) {
  Sink sink;
  sink.keep = keep;
  void* state = ZlibInit(kFd, kLevel);
  if (!state) return 0;
  ZlibSetStreamIo(state, {&sink, Sink::Read, Sink::Writev});
  for (size_t at = 0; at < data.size(); at += kChunk) {
    struct iovec v = {const_cast<uint8_t*>(data.data() + at), std::min(kChunk, data.size() - at)};
    if (ZlibWriteV(kFd, &v, 1) != static_cast<ssize_t>(v.iov_len)) {
      ZlibFree(state);
      return 0;
    }
  }
  ZlibFlush(kFd);
  ZlibFree(state);
  return sink.written;
}

void BM_FramedWrite(benchmark::State& state, const Bytes& (*data)()) {
  const Bytes& d = data();
  size_t out = 0;
  for (auto _ : state) benchmark::DoNotOptimize(out = FramedWrite(d, nullptr));
  if (out == 0) state.SkipWithError("write failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
  state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(d.size());
}

// Plain deflate of the same bytes with the same flush points.
void BM_ZlibFlushedDeflate(benchmark::State& state, const Bytes& (*data)()) {
  const Bytes& d = data();
  uint8_t out[kChunk];
  for (auto _ : state) {
    z_stream z{};
    deflateInit(&z, kLevel);
    for (size_t at = 0; at < d.size(); at += kZlibMaxPlainPerPacket) {
      z.next_in = const_cast<uint8_t*>(d.data() + at);
      z.avail_in = static_cast<uInt>(std::min(kZlibMaxPlainPerPacket, d.size() - at));
      z.next_out = out;
      z.avail_out = sizeof out;
      deflate(&z, Z_PARTIAL_FLUSH);
      benchmark::DoNotOptimize(out);
    }
    deflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

// One plain deflate stream, flushed only at the end.
void BM_ZlibStreamDeflate(benchmark::State& state, const Bytes& (*data)()) {
  const Bytes& d = data();
  Bytes out(deflateBound(nullptr, d.size()) + 1024);
  for (auto _ : state) {
    z_stream z{};
    deflateInit(&z, kLevel);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    for (size_t at = 0; at < d.size(); at += kChunk) {
      z.next_in = const_cast<uint8_t*>(d.data() + at);
      z.avail_in = static_cast<uInt>(std::min(kChunk, d.size() - at));
      deflate(&z, at + kChunk >= d.size() ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    }
    benchmark::DoNotOptimize(out.data());
    deflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

struct Wire {
  Bytes framed;   // what the stream wrote
  Bytes deflate;  // its compressed payloads joined: one plain deflate stream
};

const Wire& WireOf(const Bytes& (*data)()) {
  static Wire requests, image;
  Wire& w = data == Requests ? requests : image;
  if (w.framed.empty()) {
    FramedWrite(data(), &w.framed);
    for (size_t at = 0; at + 2 <= w.framed.size();) {
      size_t len = (size_t{w.framed[at] & 0x0fu} << 8) | w.framed[at + 1];
      w.deflate.insert(w.deflate.end(), w.framed.begin() + at + 2, w.framed.begin() + at + 2 + len);
      at += 2 + len;
    }
  }
  return w;
}

void BM_FramedRead(benchmark::State& state, const Bytes& (*data)()) {
  const Wire& w = WireOf(data);
  uint8_t buffer[kChunk];
  size_t total = 0;
  for (auto _ : state) {
    Sink sink;
    sink.wire = &w.framed;
    void* s = ZlibInit(kFd, kLevel);
    ZlibSetStreamIo(s, {&sink, Sink::Read, Sink::Writev});
    total = 0;
    ssize_t n;
    while ((n = ZlibRead(kFd, buffer, sizeof buffer)) != 0) {
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) total += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buffer);
    ZlibFree(s);
  }
  if (total != data().size()) state.SkipWithError("read back the wrong length");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().size()));
}

void BM_ZlibInflate(benchmark::State& state, const Bytes& (*data)()) {
  const Wire& w = WireOf(data);
  uint8_t buffer[kChunk];
  size_t total = 0;
  for (auto _ : state) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<uint8_t*>(w.deflate.data());
    z.avail_in = static_cast<uInt>(w.deflate.size());
    total = 0;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      if (inflate(&z, Z_SYNC_FLUSH) != Z_OK) break;
      total += sizeof buffer - z.avail_out;
      benchmark::DoNotOptimize(buffer);
    } while (z.avail_in || z.avail_out == 0);
    inflateEnd(&z);
  }
  if (total != data().size()) state.SkipWithError("inflated the wrong length");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().size()));
}

BENCHMARK_CAPTURE(BM_FramedWrite, requests, Requests)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibFlushedDeflate, requests, Requests)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibStreamDeflate, requests, Requests)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FramedWrite, image, Image)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibFlushedDeflate, image, Image)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibStreamDeflate, image, Image)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FramedRead, requests, Requests)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, requests, Requests)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FramedRead, image, Image)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, image, Image)->Unit(benchmark::kMillisecond);

HW_SPEED_RATIO("XC-ZLIB write, request stream, to plain deflate with the same flushes",
               "BM_FramedWrite/requests", "BM_ZlibFlushedDeflate/requests");
HW_SPEED_RATIO("XC-ZLIB write, image, to plain deflate with the same flushes", "BM_FramedWrite/image",
               "BM_ZlibFlushedDeflate/image");
HW_SPEED_RATIO("XC-ZLIB write, request stream, to one unflushed deflate stream", "BM_FramedWrite/requests",
               "BM_ZlibStreamDeflate/requests");
HW_SPEED_RATIO("XC-ZLIB write, image, to one unflushed deflate stream", "BM_FramedWrite/image",
               "BM_ZlibStreamDeflate/image");
HW_SPEED_RATIO("XC-ZLIB read, request stream, to plain inflate", "BM_FramedRead/requests",
               "BM_ZlibInflate/requests");
HW_SPEED_RATIO("XC-ZLIB read, image, to plain inflate", "BM_FramedRead/image", "BM_ZlibInflate/image");

}  // namespace
