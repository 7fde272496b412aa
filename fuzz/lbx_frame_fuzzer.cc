// The XC-ZLIB stream of a proxy connection, from both ends.
//
//   byte 0   bits 7-6 clear: the rest is what the peer sends, read back
//            through the stream with reads of (byte 0 & 0x3f) * 37 + 1
//            bytes, the descriptor giving at most byte 1 * 16 + 1 bytes
//            per read;
//            bit 6 set (7 clear): the same, but the peer is plain zlib
//            sending the rest as data (flushed every byte 2 * 8 + 1 bytes,
//            its output cut into packets of at most byte 3 * 16 + 1 bytes,
//            every fourth stretch plain), which must read back whole;
//            bit 7 set: the rest is a script of writes (a byte each:
//            bits 0-1 compression on/off/flush/unchanged, bits 2-7 a cap on
//            the bytes the socket takes, then a length byte and that many
//            data bytes), whose output plain zlib must read back whole
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extensions/lbx/codec/zlibframe.h"
#include "reader.h"

namespace {

constexpr int kFd = 9;

struct Peer {
  const uint8_t* input = nullptr;
  size_t inputSize = 0;
  size_t at = 0;
  size_t readChunk = 1;
  std::vector<uint8_t> output;
  size_t writeCap = SIZE_MAX;

  static ssize_t Read(void* context, int, void* buffer, size_t size) {
    auto* p = static_cast<Peer*>(context);
    size_t n = std::min({size, p->readChunk, p->inputSize - p->at});
    if (n == 0) return 0;  // end of input
    std::memcpy(buffer, p->input + p->at, n);
    p->at += n;
    return static_cast<ssize_t>(n);
  }
  static ssize_t Writev(void* context, int, const struct iovec* v, int count) {
    auto* p = static_cast<Peer*>(context);
    if (p->writeCap == 0) {
      errno = EAGAIN;
      return -1;
    }
    size_t total = 0;
    for (int i = 0; i < count && total < p->writeCap; ++i) {
      size_t n = std::min(v[i].iov_len, p->writeCap - total);
      p->output.insert(p->output.end(), static_cast<const uint8_t*>(v[i].iov_base),
                       static_cast<const uint8_t*>(v[i].iov_base) + n);
      total += n;
    }
    return static_cast<ssize_t>(total);
  }
};

void ReadSide(void* state, Peer& peer, const uint8_t* data, size_t size) {
  size_t bufferSize = (data[0] & 0x3fu) * 37 + 1;
  peer.readChunk = (size > 1 ? data[1] : 0) * 16u + 1;
  peer.input = data + std::min<size_t>(size, 2);
  peer.inputSize = size - std::min<size_t>(size, 2);
  ZlibSetStreamIo(state, {&peer, Peer::Read, Peer::Writev});
  std::vector<uint8_t> buffer(bufferSize);
  for (int calls = 0; calls < 100000; ++calls) {
    ZlibInputAvail(kFd);
    ssize_t n = ZlibRead(kFd, buffer.data(), buffer.size());
    if (n == 0 || (n < 0 && errno != EAGAIN)) break;
    if (n > static_cast<ssize_t>(bufferSize)) abort();
  }
}

// The peer's plain zlib reading what the stream wrote.
std::vector<uint8_t> PlainDecode(const std::vector<uint8_t>& wire) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) abort();
  std::vector<uint8_t> out;
  size_t at = 0;
  while (at < wire.size()) {
    if (at + 2 > wire.size() || (wire[at] & 0x70)) abort();
    size_t len = (size_t{wire[at] & 0x0fu} << 8) | wire[at + 1];
    if (len == 0 || at + 2 + len > wire.size()) abort();
    if (!(wire[at] & 0x80)) {
      out.insert(out.end(), wire.begin() + at + 2, wire.begin() + at + 2 + len);
    } else {
      z.next_in = const_cast<uint8_t*>(wire.data() + at + 2);
      z.avail_in = static_cast<uInt>(len);
      do {
        uint8_t chunk[4096];
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        int rc = inflate(&z, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_BUF_ERROR) abort();
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (rc == Z_BUF_ERROR) break;
      } while (z.avail_in || z.avail_out == 0);
      if (z.avail_in) abort();
    }
    at += 2 + len;
  }
  inflateEnd(&z);
  return out;
}

void Header(std::vector<uint8_t>& wire, size_t length, bool compressed) {
  uint8_t h[2];
  ZlibWriteHeader(h, length, compressed);
  wire.insert(wire.end(), h, h + 2);
}

void ReadPlainZlib(void* state, Peer& peer, const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  size_t bufferSize = (in.Byte() & 0x3fu) * 37 + 1;
  peer.readChunk = in.Byte() * 16u + 1;
  size_t flushEvery = in.Byte() * 8u + 1;
  size_t cut = in.Byte() * 16u + 1;
  const uint8_t* plain = data + std::min<size_t>(size, 4);
  size_t plainSize = size - std::min<size_t>(size, 4);
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) abort();
  std::vector<uint8_t> wire;
  for (size_t at = 0, stretch = 0; at < plainSize; at += flushEvery, ++stretch) {
    size_t n = std::min(flushEvery, plainSize - at);
    if (stretch % 4 == 3) {
      for (size_t done = 0; done < n; done += std::min(n - done, kZlibMaxPayload)) {
        size_t m = std::min(n - done, kZlibMaxPayload);
        Header(wire, m, false);
        wire.insert(wire.end(), plain + at + done, plain + at + done + m);
      }
      continue;
    }
    std::vector<uint8_t> out(deflateBound(&z, n) + 64);
    z.next_in = const_cast<uint8_t*>(plain + at);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK) abort();
    out.resize(out.size() - z.avail_out);
    for (size_t done = 0; done < out.size();) {
      size_t m = std::min({out.size() - done, kZlibMaxPayload, cut});
      Header(wire, m, true);
      wire.insert(wire.end(), out.begin() + done, out.begin() + done + m);
      done += m;
    }
  }
  deflateEnd(&z);
  peer.input = wire.data();
  peer.inputSize = wire.size();
  ZlibSetStreamIo(state, {&peer, Peer::Read, Peer::Writev});
  std::vector<uint8_t> buffer(bufferSize), got;
  for (;;) {
    ssize_t n = ZlibRead(kFd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno != EAGAIN) abort();
      continue;
    }
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  }
  if (got.size() != plainSize || !std::equal(got.begin(), got.end(), plain)) abort();
}

void WriteSide(void* state, Peer& peer, const uint8_t* data, size_t size) {
  ZlibSetStreamIo(state, {&peer, Peer::Read, Peer::Writev});
  fuzz::Reader in(data + 1, size - 1);
  std::vector<uint8_t> sent;
  while (!in.empty()) {
    uint8_t op = in.Byte();
    size_t length = in.Byte();
    std::string bytes = in.Bytes(length);
    if ((op & 3) < 3) {
      // Compression changes only when all held output has gone out.
      peer.writeCap = SIZE_MAX;
      if (ZlibFlush(kFd) != 0) abort();
      if ((op & 3) == 0) ZlibCompressOn(kFd);
      if ((op & 3) == 1) ZlibCompressOff(kFd);
    }
    peer.writeCap = (op >> 2) ? (op >> 2) * 13u : SIZE_MAX;
    size_t done = 0;
    for (int tries = 0; done < length; ++tries) {
      struct iovec v = {bytes.data() + done, length - done};
      ssize_t n = ZlibWriteV(kFd, &v, 1);
      if (n < 0) {
        if (errno != EAGAIN) abort();
        peer.writeCap = SIZE_MAX;  // the socket drains
        continue;
      }
      done += static_cast<size_t>(n);
      if (tries > 1000) abort();
    }
    sent.insert(sent.end(), bytes.begin(), bytes.end());
  }
  peer.writeCap = SIZE_MAX;
  ZlibCompressOn(kFd);
  if (ZlibFlush(kFd) != 0) abort();
  if (PlainDecode(peer.output) != sent) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  void* state = ZlibInit(kFd, 1 + data[0] % 9);
  if (!state) abort();
  Peer peer;
  if (data[0] & 0x80) {
    WriteSide(state, peer, data, size);
  } else if (data[0] & 0x40) {
    ReadPlainZlib(state, peer, data, size);
  } else {
    ReadSide(state, peer, data, size);
  }
  ZlibFree(state);
  return 0;
}
