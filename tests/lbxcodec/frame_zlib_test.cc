// The compressed stream of a proxy connection: packet framing both ways,
// checked against plain zlib on the other end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "extensions/lbx/codec/codecmem.h"
#include "extensions/lbx/codec/zlibframe.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A connection held in memory: reads take from `input` at most readChunk
// bytes at a time (EAGAIN when it is empty), writes append to `output` at
// most writeCap bytes per call (EAGAIN at 0).
struct MemoryPeer {
  Bytes input;
  size_t inputAt = 0;
  size_t readChunk = SIZE_MAX;
  bool eof = false;
  Bytes output;
  size_t writeCap = SIZE_MAX;
  int writes = 0;

  static ssize_t Read(void* context, int, void* buffer, size_t size) {
    auto* p = static_cast<MemoryPeer*>(context);
    size_t n = std::min({size, p->readChunk, p->input.size() - p->inputAt});
    if (n == 0) {
      if (p->eof) return 0;
      errno = EAGAIN;
      return -1;
    }
    std::memcpy(buffer, p->input.data() + p->inputAt, n);
    p->inputAt += n;
    return static_cast<ssize_t>(n);
  }
  static ssize_t Writev(void* context, int, const struct iovec* v, int count) {
    auto* p = static_cast<MemoryPeer*>(context);
    if (p->writeCap == 0) {
      errno = EAGAIN;
      return -1;
    }
    ++p->writes;
    size_t total = 0;
    for (int i = 0; i < count && total < p->writeCap; ++i) {
      size_t n = std::min(v[i].iov_len, p->writeCap - total);
      auto* b = static_cast<const uint8_t*>(v[i].iov_base);
      p->output.insert(p->output.end(), b, b + n);
      total += n;
    }
    return static_cast<ssize_t>(total);
  }
};

constexpr int kFd = 7;

// One stream over a MemoryPeer, freed at the end of the test.
struct Stream {
  explicit Stream(int level = 6, int fd = kFd) : fd(fd) {
    state = ZlibInit(fd, level);
    if (state) ZlibSetStreamIo(state, {&peer, MemoryPeer::Read, MemoryPeer::Writev});
  }
  ~Stream() { ZlibFree(state); }
  ssize_t write(const Bytes& data, size_t from = 0) {
    struct iovec v = {const_cast<uint8_t*>(data.data() + from), data.size() - from};
    return ZlibWriteV(fd, &v, 1);
  }
  int fd;
  void* state;
  MemoryPeer peer;
};

struct Packet {
  bool compressed;
  Bytes payload;
};

// Splits a byte string into packets as a peer reads them.
std::vector<Packet> Packets(const Bytes& wire) {
  std::vector<Packet> out;
  size_t at = 0;
  while (at < wire.size()) {
    EXPECT_LE(at + 2, wire.size());
    EXPECT_EQ(wire[at] & 0x70, 0);
    size_t len = (size_t{wire[at] & 0x0fu} << 8) | wire[at + 1];
    EXPECT_GT(len, 0u);
    EXPECT_LE(at + 2 + len, wire.size());
    out.push_back({(wire[at] & 0x80) != 0, Bytes(wire.begin() + at + 2, wire.begin() + at + 2 + len)});
    at += 2 + len;
  }
  return out;
}

// The peer's plain zlib: compressed payloads through one inflate stream,
// plain ones as they are.
Bytes PlainDecode(const Bytes& wire) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out;
  for (const Packet& p : Packets(wire)) {
    if (!p.compressed) {
      out.insert(out.end(), p.payload.begin(), p.payload.end());
      continue;
    }
    z.next_in = const_cast<uint8_t*>(p.payload.data());
    z.avail_in = static_cast<uInt>(p.payload.size());
    // A packet ends with a flush: it inflates completely on its own.
    do {
      uint8_t chunk[1024];
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      int rc = inflate(&z, Z_SYNC_FLUSH);
      EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
      out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
      if (rc == Z_BUF_ERROR) break;
    } while (z.avail_in || z.avail_out == 0);
    EXPECT_EQ(z.avail_in, 0u);
  }
  inflateEnd(&z);
  return out;
}

Bytes Header(size_t length, bool compressed) {
  uint8_t h[2];
  ZlibWriteHeader(h, length, compressed);
  return {h[0], h[1]};
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Data that compresses as X traffic does: runs of similar fixed-size
// records with a few changing fields, and stretches of noise.
Bytes ProtocolLike(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  uint8_t record[32] = {0x46, 0, 5, 0, 0x01, 0x00, 0x40, 0x00, 0x02, 0x00, 0x40, 0x00};
  while (out.size() < size) {
    if (rng() % 8 == 0) {
      for (int i = 0; i < 40; ++i) out.push_back(static_cast<uint8_t>(rng()));
      continue;
    }
    record[12] = static_cast<uint8_t>(rng() % 4);
    record[16] = static_cast<uint8_t>(rng());
    out.insert(out.end(), record, record + 4 * (1 + rng() % 8));
  }
  out.resize(size);
  return out;
}

// Everything a stream's reader gives until it would block or fails.
Bytes ReadAll(int fd, size_t bufferSize, ssize_t* last = nullptr) {
  Bytes out;
  std::vector<uint8_t> buffer(bufferSize);
  ssize_t n;
  while ((n = ZlibRead(fd, buffer.data(), buffer.size())) > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  if (last) *last = n;
  return out;
}

TEST(LbxZlibFrame, HeaderBytes) {
  struct Case {
    size_t length;
    bool compressed;
    uint8_t b0, b1;
  } cases[] = {
      {1, false, 0x00, 0x01}, {255, false, 0x00, 0xff},  {256, false, 0x01, 0x00},
      {4095, false, 0x0f, 0xff}, {270, true, 0x81, 0x0e}, {17, true, 0x80, 0x11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Header(c.length, c.compressed), (Bytes{c.b0, c.b1})) << c.length;
  }
}

TEST(LbxZlibFrame, SmallDeflatePacketGolden) {
  Stream s(6);
  Bytes text(std::begin("abcabcabcabc"), std::end("abcabcabcabc") - 1);
  ASSERT_EQ(s.write(text), 12);
  EXPECT_TRUE(s.peer.output.empty());  // the packet stays open
  ASSERT_EQ(ZlibFlush(kFd), 0);
  // The zlib header, a fixed-code block of "abc" and a 9-byte match, and
  // the partial flush's empty block.
  Bytes golden = {0x80, 0x0a, 0x78, 0x9c, 0x4a, 0x4c, 0x4a, 0x4e, 0x84, 0x21, 0x80, 0x00};
  EXPECT_EQ(s.peer.output, golden);
  EXPECT_EQ(PlainDecode(s.peer.output), text);
}

TEST(LbxZlibFrame, CompressedWritesCutPacketsEvery270Bytes) {
  Stream s(6);
  Bytes data = ProtocolLike(1000, 1);
  ASSERT_EQ(s.write(data), 1000);
  // Three full packets went out, each written as it filled.
  EXPECT_EQ(s.peer.writes, 3);
  std::vector<Packet> three = Packets(s.peer.output);
  ASSERT_EQ(three.size(), 3u);
  for (const Packet& p : three) EXPECT_TRUE(p.compressed);
  EXPECT_EQ(PlainDecode(s.peer.output), Bytes(data.begin(), data.begin() + 810));
  // The last 190 bytes wait in the open packet for the flush.
  ASSERT_EQ(ZlibFlush(kFd), 0);
  EXPECT_EQ(Packets(s.peer.output).size(), 4u);
  EXPECT_EQ(PlainDecode(s.peer.output), data);
}

TEST(LbxZlibFrame, PlainWritesCutPacketsAt4095Bytes) {
  Stream s;
  Bytes data = ProtocolLike(5000, 2);
  ZlibCompressOff(kFd);
  ASSERT_EQ(s.write(data), 5000);
  ASSERT_EQ(s.peer.output.size(), 5004u);
  EXPECT_EQ(Bytes(s.peer.output.begin(), s.peer.output.begin() + 2), (Bytes{0x0f, 0xff}));
  EXPECT_EQ(Bytes(s.peer.output.begin() + 4097, s.peer.output.begin() + 4099), (Bytes{0x03, 0x89}));
  EXPECT_EQ(PlainDecode(s.peer.output), data);
}

TEST(LbxZlibFrame, CompressionOffFlushesTheOpenPacketFirst) {
  Stream s;
  Bytes a = ProtocolLike(100, 3), image = ProtocolLike(300, 4), b = ProtocolLike(50, 5);
  ASSERT_EQ(s.write(a), 100);
  ZlibCompressOff(kFd);
  ASSERT_EQ(s.write(image), 300);
  ZlibCompressOn(kFd);
  ASSERT_EQ(s.write(b), 50);
  ASSERT_EQ(ZlibFlush(kFd), 0);
  std::vector<Packet> packets = Packets(s.peer.output);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_TRUE(packets[0].compressed);
  EXPECT_FALSE(packets[1].compressed);
  EXPECT_EQ(packets[1].payload, image);
  EXPECT_TRUE(packets[2].compressed);
  Bytes all = a;
  Append(all, image);
  Append(all, b);
  EXPECT_EQ(PlainDecode(s.peer.output), all);
}

// Ours written, plain zlib read: any mix of vector sizes, compression
// switched off and on, every level.
TEST(LbxZlibFrame, WrittenStreamsInflateWithPlainZlib) {
  for (int level = 1; level <= 9; ++level) {
    Stream s(level);
    std::mt19937 rng(level);
    Bytes sent;
    for (int round = 0; round < 40; ++round) {
      bool plain = rng() % 5 == 0;
      if (plain) ZlibCompressOff(kFd);
      std::vector<Bytes> pieces(1 + rng() % 3);
      std::vector<struct iovec> v;
      for (Bytes& p : pieces) {
        p = ProtocolLike(rng() % 3000, static_cast<unsigned>(rng()));
        v.push_back({p.data(), p.size()});
        Append(sent, p);
      }
      size_t total = 0;
      for (const Bytes& p : pieces) total += p.size();
      ASSERT_EQ(ZlibWriteV(kFd, v.data(), static_cast<int>(v.size())), static_cast<ssize_t>(total));
      if (plain) ZlibCompressOn(kFd);
      if (rng() % 4 == 0) {
        ASSERT_EQ(ZlibFlush(kFd), 0);
      }
    }
    ASSERT_EQ(ZlibFlush(kFd), 0);
    EXPECT_EQ(PlainDecode(s.peer.output), sent) << "level " << level;
  }
}

// A socket that takes a few bytes at a time: each call reports what it
// consumed, the rest is passed again, and what arrives is the whole stream.
TEST(LbxZlibFrame, PartialWritesLoseNothing) {
  Stream s;
  Bytes data = ProtocolLike(20000, 6);
  std::mt19937 rng(6);
  size_t at = 0;
  bool plain = false;
  while (at < data.size()) {
    // One buffer of the output layer, passed again from where the last
    // call stopped until it is all written.
    size_t end = std::min<size_t>(data.size(), at + 1 + rng() % 2000);
    while (at < end) {
      s.peer.writeCap = rng() % 3 == 0 ? 0 : rng() % 700;
      struct iovec v = {data.data() + at, end - at};
      ssize_t r = ZlibWriteV(kFd, &v, 1);
      if (r < 0) {
        ASSERT_EQ(errno, EAGAIN);
        continue;
      }
      at += static_cast<size_t>(r);
    }
    if (rng() % 6 == 0) {
      // Compression changes only when everything held has gone out.
      s.peer.writeCap = SIZE_MAX;
      ASSERT_EQ(ZlibFlush(kFd), 0);
      plain = !plain;
      plain ? ZlibCompressOff(kFd) : ZlibCompressOn(kFd);
    }
  }
  s.peer.writeCap = SIZE_MAX;
  ZlibCompressOn(kFd);
  ASSERT_EQ(ZlibFlush(kFd), 0);
  EXPECT_EQ(PlainDecode(s.peer.output), data);
}

// Plain zlib written (sync flushes, packets cut anywhere in its output),
// ours read, through reads of every size.
Bytes PlainEncode(const Bytes& data, std::mt19937& rng, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, level), Z_OK);
  Bytes wire;
  size_t at = 0;
  while (at < data.size()) {
    size_t n = std::min<size_t>(data.size() - at, 1 + rng() % 3000);
    if (rng() % 6 == 0) {
      // A stretch of plain packets.
      for (size_t done = 0; done < n;) {
        size_t m = std::min<size_t>(n - done, kZlibMaxPayload);
        Append(wire, Header(m, false));
        wire.insert(wire.end(), data.begin() + at + done, data.begin() + at + done + m);
        done += m;
      }
    } else {
      Bytes out(deflateBound(&z, n) + 64);
      z.next_in = const_cast<uint8_t*>(data.data() + at);
      z.avail_in = static_cast<uInt>(n);
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
      out.resize(out.size() - z.avail_out);
      for (size_t done = 0; done < out.size();) {
        size_t m = std::min<size_t>({out.size() - done, kZlibMaxPayload, 1 + rng() % 600});
        Append(wire, Header(m, true));
        wire.insert(wire.end(), out.begin() + done, out.begin() + done + m);
        done += m;
      }
    }
    at += n;
  }
  deflateEnd(&z);
  return wire;
}

TEST(LbxZlibFrame, PlainZlibStreamsReadBack) {
  for (size_t bufferSize : {1, 7, 270, 4096, 20000}) {
    std::mt19937 rng(static_cast<unsigned>(bufferSize));
    Bytes data = ProtocolLike(30000, static_cast<unsigned>(bufferSize));
    Stream s;
    s.peer.input = PlainEncode(data, rng, 1 + static_cast<int>(bufferSize % 9));
    s.peer.readChunk = 1 + rng() % 5000;
    Bytes got;
    std::vector<uint8_t> buffer(bufferSize);
    int idle = 0;
    while (got.size() < data.size() && idle < 3) {
      ssize_t n = ZlibRead(kFd, buffer.data(), buffer.size());
      if (n < 0) {
        ASSERT_EQ(errno, EAGAIN);
        if (s.peer.inputAt == s.peer.input.size()) ++idle;
        continue;
      }
      idle = 0;
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(got, data) << "buffer " << bufferSize;
    EXPECT_EQ(ZlibRead(kFd, buffer.data(), buffer.size()), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(ZlibInputAvail(kFd));
  }
}

TEST(LbxZlibFrame, PartlyReceivedPacketWaitsForTheRest) {
  Stream s;
  Bytes payload = ProtocolLike(4095, 7);
  Bytes wire = Header(4095, false);
  Append(wire, payload);
  s.peer.input.assign(wire.begin(), wire.begin() + 1000);
  uint8_t buffer[8192];
  EXPECT_EQ(ZlibRead(kFd, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(ZlibInputAvail(kFd));
  s.peer.input = wire;  // the rest arrives
  ASSERT_EQ(ZlibRead(kFd, buffer, sizeof buffer), 4095);
  EXPECT_EQ(Bytes(buffer, buffer + 4095), payload);
}

TEST(LbxZlibFrame, InputAvailWhilePayloadRemains) {
  Stream peer;  // writes the packet the other stream reads
  Bytes data = ProtocolLike(270, 8);
  ASSERT_EQ(peer.write(data), 270);
  Stream s(6, kFd + 1);
  s.peer.input = peer.peer.output;
  EXPECT_FALSE(ZlibInputAvail(kFd + 1));  // nothing read from the descriptor yet
  uint8_t buffer[100];
  ASSERT_EQ(ZlibRead(kFd + 1, buffer, sizeof buffer), 100);
  EXPECT_TRUE(ZlibInputAvail(kFd + 1));
  Bytes rest = ReadAll(kFd + 1, 100);
  EXPECT_EQ(rest.size(), 170u);
  EXPECT_FALSE(ZlibInputAvail(kFd + 1));
}

TEST(LbxZlibFrame, StuffedInputIsReadFirst) {
  Stream peer;
  Bytes data = ProtocolLike(600, 9);
  ASSERT_EQ(peer.write(data), 600);
  ASSERT_EQ(ZlibFlush(kFd), 0);
  Stream s(6, kFd + 1);
  const Bytes& wire = peer.peer.output;
  // Bytes the connection had already read before the stream began: the
  // first packet whole and a little of the next.
  size_t first = 2 + ((size_t{wire[0] & 0x0fu} << 8) | wire[1]);
  ASSERT_LT(first + 10, wire.size());
  ASSERT_EQ(ZlibStuffInput(kFd + 1, wire.data(), first - 1), 1);
  EXPECT_FALSE(ZlibInputAvail(kFd + 1));
  ASSERT_EQ(ZlibStuffInput(kFd + 1, wire.data() + first - 1, 11), 1);
  EXPECT_TRUE(ZlibInputAvail(kFd + 1));
  s.peer.input.assign(wire.begin() + first + 10, wire.end());
  EXPECT_EQ(ReadAll(kFd + 1, 4096), data);
}

// A peer's bytes that no stream has: the read fails with EPROTO, and keeps
// failing; the failure counts as input so the owner reads and closes.
TEST(LbxZlibFrame, MalformedStreamsAreProtocolErrors) {
  Stream good;
  ASSERT_EQ(good.write(ProtocolLike(100, 10)), 100);
  ASSERT_EQ(ZlibFlush(kFd), 0);
  Bytes corrupt = good.peer.output;
  for (size_t i = 2; i < corrupt.size(); ++i) corrupt[i] ^= 0x5a;
  struct Case {
    const char* name;
    Bytes wire;
  } cases[] = {
      {"zero-length packet", {0x00, 0x00}},
      {"zero-length compressed packet", {0x80, 0x00}},
      {"reserved header bits", {0x10, 0x01, 0x41}},
      {"corrupt deflate data", corrupt},
      {"plain packet, then a zero-length one", {0x00, 0x02, 'h', 'i', 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Stream s(6, kFd + 1);
    s.peer.input = c.wire;
    ssize_t last = 0;
    ReadAll(kFd + 1, 4096, &last);
    EXPECT_EQ(last, -1) << c.name;
    EXPECT_EQ(errno, EPROTO) << c.name;
    uint8_t b[16];
    EXPECT_EQ(ZlibRead(kFd + 1, b, sizeof b), -1) << c.name;
    EXPECT_EQ(errno, EPROTO) << c.name;
    EXPECT_TRUE(ZlibInputAvail(kFd + 1)) << c.name;
  }
}

TEST(LbxZlibFrame, EndOfInputReadsZero) {
  Stream s;
  s.peer.eof = true;
  uint8_t b[16];
  EXPECT_EQ(ZlibRead(kFd, b, sizeof b), 0);
}

TEST(LbxZlibFrame, ParameterBlock) {
  struct Case {
    Bytes params;
    int result;
    int level;
  } cases[] = {
      {{1, 6}, 0, 6}, {{1, 1}, 0, 1}, {{1, 9, 0}, 0, 9}, {{1, 0}, -1, 0},
      {{1, 10}, -1, 0}, {{2, 6}, -1, 0}, {{1}, -1, 0},   {{}, -1, 0},
  };
  for (const Case& c : cases) {
    LbxStreamOps ops{};
    EXPECT_EQ(ZlibParse(&ops, c.params.data(), c.params.size()), c.result);
    EXPECT_EQ(ops.level, c.level);
    EXPECT_EQ(ops.init != nullptr, c.result == 0);
  }
}

TEST(LbxZlibFrame, InitRefusals) {
  EXPECT_EQ(ZlibInit(-1, 6), nullptr);
  EXPECT_EQ(ZlibInit(kZlibMaxDescriptor, 6), nullptr);
  EXPECT_EQ(ZlibInit(3, 0), nullptr);
  void* s = ZlibInit(3, 6);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ZlibInit(3, 6), nullptr);  // one stream per descriptor
  ZlibFree(s);
  uint8_t b[4];
  EXPECT_EQ(ZlibRead(3, b, sizeof b), -1);  // freed: the descriptor has no stream
  EXPECT_EQ(errno, EBADF);
  ZlibFree(nullptr);
}

// Every allocation Init makes may fail: it then returns null and leaves
// nothing behind (the sanitizer sees any leak).
int allocations;
int failAt;
void* CountingAlloc(size_t size) { return ++allocations == failAt ? nullptr : std::malloc(size); }

TEST(LbxZlibFrame, InitSurvivesEveryAllocationFailure) {
  static const LbxCodecAllocator counting = {CountingAlloc, std::free};
  LbxCodecSetAllocator(&counting);
  allocations = 0;
  failAt = -1;
  void* s = ZlibInit(5, 6);
  ASSERT_NE(s, nullptr);
  ZlibFree(s);
  int needed = allocations;
  ASSERT_GE(needed, 3);
  for (failAt = 1; failAt <= needed; ++failAt) {
    allocations = 0;
    EXPECT_EQ(ZlibInit(5, 6), nullptr) << failAt;
  }
  LbxCodecSetAllocator(nullptr);
}

// The descriptor's own read and writev: a socket pair, one end framed.
TEST(LbxZlibFrame, OverASocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  void* s = ZlibInit(sv[0], 6);
  ASSERT_NE(s, nullptr);
  Bytes data = ProtocolLike(3000, 11);
  struct iovec v = {data.data(), data.size()};
  ASSERT_EQ(ZlibWriteV(sv[0], &v, 1), 3000);
  ASSERT_EQ(ZlibFlush(sv[0]), 0);
  shutdown(sv[0], SHUT_WR);
  Bytes wire;
  uint8_t chunk[4096];
  ssize_t n;
  while ((n = read(sv[1], chunk, sizeof chunk)) > 0) wire.insert(wire.end(), chunk, chunk + n);
  EXPECT_EQ(PlainDecode(wire), data);
  // And back: the other end's bytes read through the stream.
  ASSERT_EQ(write(sv[1], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  shutdown(sv[1], SHUT_WR);
  Bytes got;
  std::vector<uint8_t> buffer(1000);
  // A packet may arrive in pieces: the stream then asks to be called again.
  while ((n = ZlibRead(sv[0], buffer.data(), buffer.size())) != 0) {
    if (n < 0) {
      ASSERT_EQ(errno, EAGAIN);
      continue;
    }
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  }
  EXPECT_EQ(got, data);
  ZlibFree(s);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
