// A raw-socket X client for tests: it speaks the protocol byte by byte in
// either byte order, so tests can send what no stock client library sends
// (the other byte order, wrong lengths, hostile values) and check the exact
// bytes that come back.
//
//   hwtest::RawClient c(hwtest::ByteOrder::MSBFirst);
//   ASSERT_TRUE(c.connectDisplay(n));
//   hwtest::SetupInfo setup;
//   ASSERT_TRUE(c.handshake(&setup));
//   c.send(c.request(X_GetInputFocus));
//   hwtest::Packet p = c.readPacket();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hwtest {

// The byte order a client announces in its connection prefix.
enum class ByteOrder : uint8_t { LSBFirst = 'l', MSBFirst = 'B' };

inline constexpr int kDefaultTimeoutMs = 5000;

// Appends protocol quantities to a byte buffer in one byte order.
class WireWriter {
 public:
  explicit WireWriter(ByteOrder order) : order_(order) {}

  WireWriter& put8(uint8_t v);
  WireWriter& put16(uint16_t v);
  WireWriter& put32(uint32_t v);
  WireWriter& putBytes(const void* data, size_t size);
  WireWriter& putString(std::string_view s);  // the bytes, no padding
  WireWriter& pad();                          // zero bytes up to a multiple of 4
  // Overwrite a field already written.
  void set16(size_t offset, uint16_t v);
  void set32(size_t offset, uint32_t v);

  ByteOrder order() const { return order_; }
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  ByteOrder order_;
  std::vector<uint8_t> bytes_;
};

// Reads protocol quantities in one byte order; reads past the end give 0
// and clear ok().
class WireReader {
 public:
  WireReader(ByteOrder order, const uint8_t* data, size_t size) : order_(order), data_(data), size_(size) {}

  uint8_t card8(size_t offset) const;
  uint16_t card16(size_t offset) const;
  uint32_t card32(size_t offset) const;
  std::string string(size_t offset, size_t length) const;
  bool has(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }
  bool ok() const { return ok_; }
  size_t size() const { return size_; }

 private:
  ByteOrder order_;
  const uint8_t* data_;
  size_t size_;
  mutable bool ok_ = true;
};

// One request: the header (opcode, data byte, length) and a body built with
// the put helpers. The length field is filled in when the request is
// encoded.
class Request {
 public:
  Request(ByteOrder order, uint8_t opcode, uint8_t data = 0) : opcode_(opcode), data_(data), body_(order) {}

  Request& put8(uint8_t v) { body_.put8(v); return *this; }
  Request& put16(uint16_t v) { body_.put16(v); return *this; }
  Request& put32(uint32_t v) { body_.put32(v); return *this; }
  Request& putBytes(const void* d, size_t n) { body_.putBytes(d, n); return *this; }
  Request& putString(std::string_view s) { body_.putString(s); return *this; }
  Request& pad() { body_.pad(); return *this; }

  // Length of the padded request in 4-byte units, in the standard form.
  uint32_t units() const { return static_cast<uint32_t>((4 + padded()) / 4); }
  // The standard form: 16-bit length. A request too long for it is a test
  // fault: it is reported and an empty vector returned.
  std::vector<uint8_t> encode() const;
  // The big-request form: length field 0, then a 32-bit length that counts
  // the extra word too.
  std::vector<uint8_t> encodeBig() const;
  // Malformed forms: the given length in place of the true one, the body as
  // built (padded).
  std::vector<uint8_t> encodeWithLength(uint16_t units) const;
  std::vector<uint8_t> encodeBigWithLength(uint32_t units) const;

 private:
  size_t padded() const { return (body_.size() + 3) & ~size_t{3}; }
  std::vector<uint8_t> build(bool big, uint32_t units) const;

  uint8_t opcode_;
  uint8_t data_;
  WireWriter body_;
};

enum class ReadStatus {
  Ok,
  Timeout,    // nothing complete arrived in time
  Closed,     // the peer closed the connection (possibly mid-packet)
  Error,      // a socket error
  Malformed,  // the bytes make no sense (a set-up block that overruns itself, an absurd reply length)
};

const char* ReadStatusName(ReadStatus status);

// One packet from the server: 32 bytes, plus the extension of a reply.
struct Packet {
  ReadStatus status = ReadStatus::Error;
  ByteOrder order = ByteOrder::LSBFirst;
  std::vector<uint8_t> bytes;

  bool ok() const { return status == ReadStatus::Ok; }
  uint8_t type() const { return card8(0); }
  bool isError() const { return ok() && type() == 0; }
  bool isReply() const { return ok() && type() == 1; }
  bool isEvent() const { return ok() && type() > 1; }
  uint8_t eventCode() const { return type() & 0x7F; }
  bool sentEvent() const { return (type() & 0x80) != 0; }
  uint8_t data1() const { return card8(1); }  // error code, reply data byte or event detail
  uint16_t sequence() const { return card16(2); }
  uint32_t replyLength() const { return card32(4); }
  // Error fields.
  uint8_t errorCode() const { return card8(1); }
  uint32_t badValue() const { return card32(4); }
  uint16_t minorOpcode() const { return card16(8); }
  uint8_t majorOpcode() const { return card8(10); }

  uint8_t card8(size_t offset) const { return reader().card8(offset); }
  uint16_t card16(size_t offset) const { return reader().card16(offset); }
  uint32_t card32(size_t offset) const { return reader().card32(offset); }
  WireReader reader() const { return WireReader(order, bytes.data(), bytes.size()); }
};

struct VisualInfo {
  uint32_t id = 0;
  uint8_t visualClass = 0;
  uint8_t bitsPerRGB = 0;
  uint16_t colormapEntries = 0;
  uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

struct DepthInfo {
  uint8_t depth = 0;
  std::vector<VisualInfo> visuals;
};

struct ScreenInfo {
  uint32_t root = 0;
  uint32_t defaultColormap = 0;
  uint32_t whitePixel = 0, blackPixel = 0;
  uint32_t currentInputMask = 0;
  uint16_t width = 0, height = 0, mmWidth = 0, mmHeight = 0;
  uint16_t minInstalledMaps = 0, maxInstalledMaps = 0;
  uint32_t rootVisual = 0;
  uint8_t backingStore = 0, saveUnders = 0, rootDepth = 0;
  std::vector<DepthInfo> depths;
};

struct FormatInfo {
  uint8_t depth = 0, bitsPerPixel = 0, scanlinePad = 0;
};

// The server's answer to the connection prefix.
struct SetupInfo {
  uint8_t status = 0;  // 0 failed, 1 success, 2 authenticate
  uint16_t majorVersion = 0, minorVersion = 0;
  uint16_t additionalUnits = 0;  // the prefix's length field
  std::string reason;            // failed / authenticate
  // Success only:
  uint32_t release = 0, ridBase = 0, ridMask = 0, motionBufferSize = 0;
  uint16_t maxRequestSize = 0;
  uint8_t imageByteOrder = 0, bitmapBitOrder = 0, scanlineUnit = 0, scanlinePad = 0;
  uint8_t minKeyCode = 0, maxKeyCode = 0;
  std::string vendor;
  std::vector<FormatInfo> formats;
  std::vector<ScreenInfo> roots;
  std::vector<uint8_t> raw;  // the 8-byte prefix and everything after it
};

// Parses a complete set-up answer (prefix and additional data). False when
// the bytes are inconsistent (counts that run past the data).
bool ParseSetup(ByteOrder order, const std::vector<uint8_t>& bytes, SetupInfo* out);

// The connection prefix a client sends, with the authorization name and
// data padded.
std::vector<uint8_t> EncodeConnectionPrefix(ByteOrder order, std::string_view authName = {},
                                            std::string_view authData = {}, uint16_t major = 11,
                                            uint16_t minor = 0);

class RawClient {
 public:
  explicit RawClient(ByteOrder order = ByteOrder::LSBFirst) : order_(order) {}
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Connects to a UNIX socket; false with error() set on failure.
  bool connectPath(const std::string& path);
  // Connects to "/tmp/.X11-unix/X<display>".
  bool connectDisplay(int display);
  // Takes ownership of a connected socket (tests use a socketpair).
  void adopt(int fd);
  // Hands the connected socket over (to a client library, say) and forgets
  // it; -1 when not connected.
  int release();
  void close();
  int fd() const { return fd_; }
  bool connected() const { return fd_ >= 0; }
  ByteOrder order() const { return order_; }
  const std::string& error() const { return error_; }

  // ---- Connection set-up
  bool sendPrefix(std::string_view authName = {}, std::string_view authData = {}, uint16_t major = 11,
                  uint16_t minor = 0);
  ReadStatus readSetup(SetupInfo* out, int timeoutMs = kDefaultTimeoutMs);
  // Prefix and set-up reply; true when the server accepted the client.
  bool handshake(SetupInfo* out = nullptr, std::string_view authName = {}, std::string_view authData = {});

  // ---- Requests
  Request request(uint8_t opcode, uint8_t data = 0) const { return Request(order_, opcode, data); }
  // Sends a request in the standard form and counts it; returns its
  // sequence number (low 16 bits), or -1 when it could not be sent.
  int send(const Request& request);
  // Sends raw bytes as they are. `requests` is how many requests the bytes
  // hold, for the sequence count.
  bool sendRaw(const std::vector<uint8_t>& bytes, uint32_t requests = 0);
  // Requests sent so far (the sequence number of the last one).
  uint32_t sequence() const { return sequence_; }

  // ---- Answers
  // The next packet: 32 bytes, and for a reply the 4 x length bytes after
  // them.
  Packet readPacket(int timeoutMs = kDefaultTimeoutMs);
  // Reads packets until the reply or error for the given sequence number;
  // events and other packets before it are appended to `skipped` when given.
  Packet readReplyOrError(uint16_t sequence, int timeoutMs = kDefaultTimeoutMs,
                          std::vector<Packet>* skipped = nullptr);
  // Sends the bytes (holding `requests` requests) and a round trip after
  // them: the error the first of those requests drew (its bad value into
  // *value), Success when none came, or -1 when the connection broke.
  // Events on the way are appended to `events` when given.
  int errorOf(const std::vector<uint8_t>& bytes, uint32_t* value = nullptr, uint32_t requests = 1,
              std::vector<Packet>* events = nullptr);
  // The same for a request already sent, by its sequence number: the error
  // it drew (the whole packet into *error), Success once a round trip after
  // it came back without one, or -1 when the connection broke.
  int errorOfSequence(uint16_t sequence, Packet* error = nullptr, std::vector<Packet>* events = nullptr);
  // True when the server closes the connection within the time-out; any
  // bytes that arrive before are discarded.
  bool waitForClose(int timeoutMs = kDefaultTimeoutMs);
  // Turns on big requests: the largest request the client may then send,
  // in bytes, or 0 when the server has no BIG-REQUESTS or did not answer.
  size_t enableBigRequests();

 private:
  // Reads until `in_` holds at least `size` bytes or the deadline passes.
  // Bytes of an incomplete packet stay buffered for the next call.
  ReadStatus fill(size_t size, int64_t deadlineMs);
  std::vector<uint8_t> consume(size_t size);

  ByteOrder order_;
  int fd_ = -1;
  uint32_t sequence_ = 0;
  std::string error_;
  std::vector<uint8_t> in_;
};

// Reports a fault of the caller itself, such as a request too long for the
// form asked for: a test failure in the tests (rawclient_fault.cc), a
// message elsewhere. Whoever links the raw client provides it.
void RawClientFault(const std::string& what);

// The largest reply extension readPacket accepts (bytes); a longer one is
// reported as Malformed instead of being allocated.
inline constexpr uint64_t kMaxReplyBytes = 256u << 20;

}  // namespace hwtest
