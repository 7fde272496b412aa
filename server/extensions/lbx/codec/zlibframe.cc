#include "extensions/lbx/codec/zlibframe.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

#include "extensions/lbx/codec/codecmem.h"

namespace {

// A compressed packet reserves twice its plain bytes of deflate output, so
// that deflate always finishes the packet in the space it was given.
constexpr size_t kPacketReserve = kZlibHeaderSize + 2 * kZlibMaxPlainPerPacket;

struct ZlibBuffer {
  uint8_t* base = nullptr;
  size_t size = 0;
  size_t pos = 0;    // first held byte
  size_t count = 0;  // held bytes from pos

  size_t tailRoom() const { return size - pos - count; }
  void compact() {
    if (pos == 0) return;
    if (count) std::memmove(base, base + pos, count);
    pos = 0;
  }
};

struct ZlibStreamState {
  int fd = -1;
  LbxStreamIo io{};

  // Output: the deflater and the open compressed packet.
  z_stream deflater{};
  bool deflaterReady = false;
  int deflateStatus = Z_OK;
  size_t packetStart = 0;  // offset of the open packet in the output buffer
  size_t packetPlain = 0;  // plain bytes in it; 0 = no packet open
  bool compressOff = false;
  // The plain packet being written: header bytes and data still owed.
  uint8_t plainHeader[kZlibHeaderSize] = {};
  size_t plainHeaderLeft = 0;
  size_t plainDataLeft = 0;
  ZlibBuffer out;

  // Input: the current packet is always at the start of the held bytes.
  z_stream inflater{};
  bool inflaterReady = false;
  int inflateStatus = Z_OK;
  bool haveCurrent = false;
  bool currentCompressed = false;
  size_t currentLength = 0;  // payload bytes
  size_t currentGap = 0;     // bytes between the payload and the next packet
  size_t currentRead = 0;    // payload bytes consumed
  bool mayHaveMore = false;  // the last inflate filled the caller's buffer
  bool streamEnded = false;  // the peer's deflate stream has ended
  bool failed = false;       // the peer's bytes were not a valid stream
  ZlibBuffer in;
};

ZlibStreamState* per_fd[kZlibMaxDescriptor];

ZlibStreamState* StateOf(int fd) {
  if (fd < 0 || fd >= kZlibMaxDescriptor) return nullptr;
  return per_fd[fd];
}

voidpf ZAlloc(voidpf, uInt items, uInt size) {
  if (size && items > std::numeric_limits<size_t>::max() / size) return Z_NULL;
  return LbxCodecAlloc(static_cast<size_t>(items) * size);
}
void ZFree(voidpf, voidpf block) { LbxCodecFree(block); }

ssize_t SystemRead(void*, int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t SystemWritev(void*, int fd, const struct iovec* vectors, int count) {
  return ::writev(fd, vectors, count);
}

ssize_t Fail(ZlibStreamState* s) {
  s->failed = true;
  errno = EPROTO;
  return -1;
}

ssize_t WouldBlock() {
  errno = EAGAIN;
  return -1;
}

// ---- Output -------------------------------------------------------------

ssize_t Flush(ZlibStreamState* s) {
  if (s->packetPlain) {
    z_stream& z = s->deflater;
    z.next_in = nullptr;
    z.avail_in = 0;
    s->deflateStatus = deflate(&z, Z_PARTIAL_FLUSH);
    // The reserve always holds a packet's flushed output; running out of it
    // would mean a packet too long for its header.
    if (z.avail_out == 0) return Fail(s);
    uint8_t* packet = s->out.base + s->packetStart;
    size_t payload = static_cast<size_t>(z.next_out - (packet + kZlibHeaderSize));
    ZlibWriteHeader(packet, payload, true);
    s->out.count += kZlibHeaderSize + payload;
    s->packetPlain = 0;
  }
  if (s->out.count == 0) {
    s->out.pos = 0;
    return 0;
  }
  struct iovec v = {s->out.base + s->out.pos, s->out.count};
  ssize_t n = s->io.writev(s->io.context, s->fd, &v, 1);
  if (n < 0) return -1;
  if (n == 0) return WouldBlock();
  s->out.pos += static_cast<size_t>(n);
  s->out.count -= static_cast<size_t>(n);
  if (s->out.count == 0) s->out.pos = 0;
  return static_cast<ssize_t>(s->out.count);
}

// Room for a new compressed packet after the held output.
bool Reserve(ZlibStreamState* s) {
  if (s->out.tailRoom() < kPacketReserve) s->out.compact();
  if (s->out.tailRoom() < kPacketReserve) {
    // The held bytes may go out now rather than on the next flush.
    if (Flush(s) < 0 && errno != EAGAIN) return false;
    s->out.compact();
  }
  if (s->out.tailRoom() < kPacketReserve) return false;
  s->packetStart = s->out.pos + s->out.count;
  s->deflater.next_out = s->out.base + s->packetStart + kZlibHeaderSize;
  s->deflater.avail_out = static_cast<uInt>(kPacketReserve - kZlibHeaderSize);
  return true;
}

ssize_t WriteCompressed(ZlibStreamState* s, const uint8_t* data, size_t length) {
  // A plain packet still owed its bytes cannot be interrupted.
  if (s->plainHeaderLeft || s->plainDataLeft) {
    errno = EINVAL;
    return -1;
  }
  size_t consumed = 0;
  while (consumed < length) {
    if (s->packetPlain == 0 && !Reserve(s)) {
      if (consumed) return static_cast<ssize_t>(consumed);
      return WouldBlock();
    }
    size_t chunk = std::min(kZlibMaxPlainPerPacket - s->packetPlain, length - consumed);
    z_stream& z = s->deflater;
    z.next_in = const_cast<Bytef*>(data + consumed);
    z.avail_in = static_cast<uInt>(chunk);
    s->deflateStatus = deflate(&z, Z_NO_FLUSH);
    if (z.avail_in != 0 || z.avail_out == 0) return Fail(s);
    s->packetPlain += chunk;
    consumed += chunk;
    if (s->packetPlain == kZlibMaxPlainPerPacket && Flush(s) < 0) {
      return consumed ? static_cast<ssize_t>(consumed) : -1;
    }
  }
  return static_cast<ssize_t>(consumed);
}

ssize_t WritePlain(ZlibStreamState* s, const uint8_t* data, size_t length) {
  ssize_t held = Flush(s);
  if (held < 0) return held;
  if (held > 0) return WouldBlock();
  size_t written = 0;
  while (written < length) {
    if (s->plainHeaderLeft == 0 && s->plainDataLeft == 0) {
      size_t n = std::min(length - written, kZlibMaxPayload);
      ZlibWriteHeader(s->plainHeader, n, false);
      s->plainHeaderLeft = kZlibHeaderSize;
      s->plainDataLeft = n;
    }
    struct iovec v[2];
    int count = 0;
    if (s->plainHeaderLeft) {
      v[count++] = {s->plainHeader + kZlibHeaderSize - s->plainHeaderLeft, s->plainHeaderLeft};
    }
    size_t dataNow = std::min(s->plainDataLeft, length - written);
    v[count++] = {const_cast<uint8_t*>(data + written), dataNow};
    ssize_t n = s->io.writev(s->io.context, s->fd, v, count);
    if (n <= 0) {
      if (written) break;
      return n < 0 ? -1 : WouldBlock();
    }
    size_t done = static_cast<size_t>(n);
    size_t header = std::min(done, s->plainHeaderLeft);
    s->plainHeaderLeft -= header;
    done -= header;
    s->plainDataLeft -= done;
    written += done;
    if (s->plainHeaderLeft || done < dataNow) break;  // a partial write stops
  }
  if (written == 0) return WouldBlock();
  return static_cast<ssize_t>(written);
}

ssize_t Write(ZlibStreamState* s, const uint8_t* data, size_t length) {
  if (length == 0) return 0;
  return s->compressOff ? WritePlain(s, data, length) : WriteCompressed(s, data, length);
}

// ---- Input --------------------------------------------------------------

void ReleaseCurrent(ZlibStreamState* s) {
  if (!s->haveCurrent) return;
  size_t whole = kZlibHeaderSize + s->currentLength + s->currentGap;
  s->in.pos += whole;
  s->in.count -= whole;
  if (s->in.count == 0) s->in.pos = 0;
  s->haveCurrent = false;
  s->mayHaveMore = false;
}

// Length of the whole packet `at` bytes into the held input, 0 when it is
// not all there yet, or -1 for a header no valid stream has.
ssize_t HeldPacket(const ZlibStreamState* s, size_t at = 0) {
  if (s->in.count < at + kZlibHeaderSize) return 0;
  const uint8_t* h = s->in.base + s->in.pos + at;
  if (h[0] & 0x70) return -1;
  size_t payload = (static_cast<size_t>(h[0] & 0x0f) << 8) | h[1];
  if (payload == 0) return -1;
  size_t whole = kZlibHeaderSize + payload;
  return s->in.count - at >= whole ? static_cast<ssize_t>(whole) : 0;
}

// Joins the whole compressed packets held after the current one to its
// payload: each packet ends at a flush, so inflating them as one run gives
// what inflating them one by one does, in one call instead of many (the
// slow end of each call dominates with small packets). Each payload moves
// down over the headers before it, which leaves a gap before the packets
// that follow the run.
void JoinCompressedPackets(ZlibStreamState* s) {
  uint8_t* base = s->in.base + s->in.pos;
  for (;;) {
    size_t next = kZlibHeaderSize + s->currentLength + s->currentGap;
    ssize_t whole = HeldPacket(s, next);
    if (whole <= 0 || !(base[next] & kZlibCompressedFlag)) return;
    size_t payload = static_cast<size_t>(whole) - kZlibHeaderSize;
    std::memmove(base + kZlibHeaderSize + s->currentLength, base + next + kZlibHeaderSize, payload);
    s->currentLength += payload;
    s->currentGap += kZlibHeaderSize;
  }
}

// Inflates from the current packet into [buffer, buffer + room): bytes
// produced, or -1 on corrupt data.
ssize_t InflateCurrent(ZlibStreamState* s, uint8_t* buffer, size_t room) {
  z_stream& z = s->inflater;
  size_t left = s->currentLength - s->currentRead;
  if (s->streamEnded) return left ? Fail(s) : (s->mayHaveMore = false, 0);
  uint8_t* payload = s->in.base + s->in.pos + kZlibHeaderSize + s->currentRead;
  z.next_in = payload;
  z.avail_in = static_cast<uInt>(left);
  z.next_out = buffer;
  z.avail_out = static_cast<uInt>(std::min<size_t>(room, std::numeric_limits<uInt>::max()));
  uInt outBefore = z.avail_out;
  int rc = inflate(&z, Z_SYNC_FLUSH);
  s->inflateStatus = rc;
  size_t consumed = left - z.avail_in;
  size_t produced = outBefore - z.avail_out;
  s->currentRead += consumed;
  if (rc == Z_STREAM_END) {
    s->streamEnded = true;
    if (s->currentRead < s->currentLength) return Fail(s);
  } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
    return Fail(s);
  }
  s->mayHaveMore = z.avail_out == 0 && rc != Z_STREAM_END;
  // Payload left that inflate would not take, with room to spare, is data
  // that cannot be decoded.
  if (consumed == 0 && produced == 0 && s->currentRead < s->currentLength && z.avail_out) return Fail(s);
  return static_cast<ssize_t>(produced);
}

ssize_t Read(ZlibStreamState* s, uint8_t* buffer, size_t size) {
  if (s->failed) return Fail(s);
  size_t placed = 0;
  bool readOnce = false;
  ssize_t status = 0;
  bool haveStatus = false;
  while (placed < size) {
    if (s->haveCurrent && (s->currentRead < s->currentLength || s->mayHaveMore)) {
      if (s->currentCompressed) {
        ssize_t n = InflateCurrent(s, buffer + placed, size - placed);
        if (n < 0) return -1;
        placed += static_cast<size_t>(n);
      } else {
        size_t n = std::min(s->currentLength - s->currentRead, size - placed);
        std::memcpy(buffer + placed, s->in.base + s->in.pos + kZlibHeaderSize + s->currentRead, n);
        s->currentRead += n;
        placed += n;
      }
      continue;
    }
    ReleaseCurrent(s);
    ssize_t whole = HeldPacket(s);
    if (whole < 0) return Fail(s);
    if (whole == 0) {
      if (readOnce) {
        status = WouldBlock();
        haveStatus = true;
        break;
      }
      readOnce = true;
      s->in.compact();
      ssize_t n = s->io.read(s->io.context, s->fd, s->in.base + s->in.count, s->in.tailRoom());
      if (n <= 0) {
        status = n;
        haveStatus = true;
        break;
      }
      s->in.count += static_cast<size_t>(n);
      continue;
    }
    const uint8_t* h = s->in.base + s->in.pos;
    s->haveCurrent = true;
    s->currentCompressed = (h[0] & kZlibCompressedFlag) != 0;
    s->currentLength = static_cast<size_t>(whole) - kZlibHeaderSize;
    s->currentGap = 0;
    s->currentRead = 0;
    s->mayHaveMore = false;
    if (s->currentCompressed) JoinCompressedPackets(s);
  }
  if (placed) return static_cast<ssize_t>(placed);
  return haveStatus ? status : 0;
}

}  // namespace

void ZlibWriteHeader(uint8_t header[2], size_t length, bool compressed) {
  header[0] = static_cast<uint8_t>(((length >> 8) & 0x0f) | (compressed ? kZlibCompressedFlag : 0));
  header[1] = static_cast<uint8_t>(length & 0xff);
}

int ZlibParse(LbxStreamOps* ops, const unsigned char* parameters, size_t length) {
  if (length < 2 || parameters[0] != 1 || parameters[1] < 1 || parameters[1] > 9) return -1;
  ops->init = ZlibInit;
  ops->level = parameters[1];
  ops->stuffInput = ZlibStuffInput;
  ops->inputAvail = ZlibInputAvail;
  ops->flush = ZlibFlush;
  ops->read = ZlibRead;
  ops->writeV = ZlibWriteV;
  ops->compressOn = ZlibCompressOn;
  ops->compressOff = ZlibCompressOff;
  ops->free = ZlibFree;
  return 0;
}

void* ZlibInit(int fd, int level) {
  if (fd < 0 || fd >= kZlibMaxDescriptor || per_fd[fd] || level < 1 || level > 9) return nullptr;
  void* block = LbxCodecAlloc(sizeof(ZlibStreamState));
  if (!block) return nullptr;
  ZlibStreamState* s = new (block) ZlibStreamState;
  s->fd = fd;
  s->io = {nullptr, SystemRead, SystemWritev};
  s->in.base = static_cast<uint8_t*>(LbxCodecAlloc(kZlibInputBufferSize));
  s->in.size = kZlibInputBufferSize;
  s->out.base = static_cast<uint8_t*>(LbxCodecAlloc(kZlibOutputBufferSize));
  s->out.size = kZlibOutputBufferSize;
  if (s->in.base && s->out.base) {
    s->deflater.zalloc = ZAlloc;
    s->deflater.zfree = ZFree;
    s->deflaterReady = deflateInit(&s->deflater, level) == Z_OK;
    s->inflater.zalloc = ZAlloc;
    s->inflater.zfree = ZFree;
    s->inflaterReady = inflateInit(&s->inflater) == Z_OK;
  }
  if (!s->deflaterReady || !s->inflaterReady) {
    ZlibFree(s);
    return nullptr;
  }
  per_fd[fd] = s;
  return s;
}

void ZlibFree(void* state) {
  if (!state) return;
  ZlibStreamState* s = static_cast<ZlibStreamState*>(state);
  if (s->fd >= 0 && s->fd < kZlibMaxDescriptor && per_fd[s->fd] == s) per_fd[s->fd] = nullptr;
  if (s->deflaterReady) deflateEnd(&s->deflater);
  if (s->inflaterReady) inflateEnd(&s->inflater);
  LbxCodecFree(s->in.base);
  LbxCodecFree(s->out.base);
  s->~ZlibStreamState();
  LbxCodecFree(s);
}

void ZlibSetStreamIo(void* state, const LbxStreamIo& io) {
  if (state) static_cast<ZlibStreamState*>(state)->io = io;
}

void ZlibCompressOn(int fd) {
  if (ZlibStreamState* s = StateOf(fd)) s->compressOff = false;
}

void ZlibCompressOff(int fd) {
  if (ZlibStreamState* s = StateOf(fd)) s->compressOff = true;
}

int ZlibStuffInput(int fd, const unsigned char* bytes, size_t count) {
  ZlibStreamState* s = StateOf(fd);
  if (!s) return 0;
  if (s->in.tailRoom() < count) s->in.compact();
  size_t n = std::min(count, s->in.tailRoom());
  if (n) std::memcpy(s->in.base + s->in.pos + s->in.count, bytes, n);
  s->in.count += n;
  if (n < count) {
    // Dropped bytes would leave the stream out of step with its peer.
    s->failed = true;
    return 0;
  }
  return 1;
}

bool ZlibInputAvail(int fd) {
  ZlibStreamState* s = StateOf(fd);
  if (!s) return false;
  if (s->failed) return true;
  if (s->haveCurrent && (s->mayHaveMore || s->currentRead < s->currentLength)) return true;
  ReleaseCurrent(s);
  // A header no valid stream has counts as input: reading it reports the error.
  return HeldPacket(s) != 0;
}

ssize_t ZlibFlush(int fd) {
  ZlibStreamState* s = StateOf(fd);
  if (!s) {
    errno = EBADF;
    return -1;
  }
  return Flush(s);
}

ssize_t ZlibRead(int fd, unsigned char* buffer, size_t size) {
  ZlibStreamState* s = StateOf(fd);
  if (!s) {
    errno = EBADF;
    return -1;
  }
  return Read(s, buffer, size);
}

ssize_t ZlibWriteV(int fd, const struct iovec* vectors, int count) {
  ZlibStreamState* s = StateOf(fd);
  if (!s) {
    errno = EBADF;
    return -1;
  }
  ssize_t total = 0;
  for (int i = 0; i < count; ++i) {
    ssize_t n = Write(s, static_cast<const uint8_t*>(vectors[i].iov_base), vectors[i].iov_len);
    if (n < 0) return total ? total : n;
    total += n;
    if (static_cast<size_t>(n) < vectors[i].iov_len) break;
  }
  return total;
}
