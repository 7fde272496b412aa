// The "XC-ZLIB" stream compression of an LBX proxy connection. Every byte
// on the connection, both ways, travels in packets of a 2-byte header and
// up to 4095 bytes of payload:
//
//   byte 0: bit 7 set when the payload is deflate data, bits 4-6 zero,
//           bits 0-3 bits 8-11 of the payload length
//   byte 1: bits 0-7 of the payload length
//
// A compressed packet holds the deflate output for at most 270 plain bytes,
// ended with a partial flush, so the receiver can inflate it whole once it
// has the packet; each direction is one continuous deflate stream. Plain
// packets carry image data that is compressed already.
//
// A stream is reached through the operations of `LbxStreamOps`, which take
// the connection's descriptor (below 256) and find its state in a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>

// The stream-compression operations a negotiated proxy connection uses.
// Results follow read(2)/write(2): a count, 0 at end of input, or -1 with
// errno set (EAGAIN when the descriptor would block, EPROTO when the peer's
// bytes are not a valid stream, EBADF when the descriptor has no stream).
struct LbxStreamOps {
  void* (*init)(int fd, int level);  // the stream's state, or null
  int level;                         // the argument of init
  int (*stuffInput)(int fd, const unsigned char* bytes, size_t count);
  bool (*inputAvail)(int fd);
  ssize_t (*flush)(int fd);
  ssize_t (*read)(int fd, unsigned char* buffer, size_t size);
  ssize_t (*writeV)(int fd, const struct iovec* vectors, int count);
  void (*compressOn)(int fd);
  void (*compressOff)(int fd);
  void (*free)(void* state);
};

// Packet layout.
inline constexpr size_t kZlibHeaderSize = 2;
inline constexpr size_t kZlibMaxPayload = 4095;
inline constexpr uint8_t kZlibCompressedFlag = 0x80;
inline constexpr size_t kZlibMaxPlainPerPacket = 270;  // plain bytes in one compressed packet
inline constexpr size_t kZlibInputBufferSize = 8192;
inline constexpr size_t kZlibOutputBufferSize = 4096;
inline constexpr int kZlibMaxDescriptor = 256;  // descriptors must be below this

// Writes the header of a packet of `length` (1 to 4095) payload bytes.
void ZlibWriteHeader(uint8_t header[2], size_t length, bool compressed);

// Fills `ops` for "XC-ZLIB" from its negotiated parameters: the byte 1 and a
// compression level from 1 to 9. Returns 0, or -1 (ops untouched) for
// anything else.
int ZlibParse(LbxStreamOps* ops, const unsigned char* parameters, size_t length);

// How a stream reaches its descriptor; by default read(2) and writev(2).
// Tests and fuzzers put a stream over memory with ZlibSetStreamIo.
struct LbxStreamIo {
  void* context;
  ssize_t (*read)(void* context, int fd, void* buffer, size_t size);
  ssize_t (*writev)(void* context, int fd, const struct iovec* vectors, int count);
};

// The operations (also reachable through the table ZlibParse fills).
void* ZlibInit(int fd, int level);
void ZlibFree(void* state);
void ZlibSetStreamIo(void* state, const LbxStreamIo& io);
void ZlibCompressOn(int fd);
void ZlibCompressOff(int fd);
// Appends bytes already read from the descriptor to the stream's input;
// 1 when all of them fitted, 0 when some were dropped (the stream is then
// unusable and reads report EPROTO).
int ZlibStuffInput(int fd, const unsigned char* bytes, size_t count);
// True when a read would give bytes (or report the stream's failure)
// without touching the descriptor.
bool ZlibInputAvail(int fd);
// Closes the open compressed packet and writes the held output: the number
// of bytes still held (0 when all went out), or -1: with EAGAIN when the
// descriptor took none of them (they are still held), any other errno when
// the stream or the descriptor failed.
ssize_t ZlibFlush(int fd);
// Up to `size` plain bytes of the peer's stream. A packet of length 0, a
// header with its reserved bits set and deflate data that do not inflate
// are protocol errors: -1 with EPROTO, now and on every later call.
ssize_t ZlibRead(int fd, unsigned char* buffer, size_t size);
ssize_t ZlibWriteV(int fd, const struct iovec* vectors, int count);
