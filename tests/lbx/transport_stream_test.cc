// A compressed proxy connection: output is framed and compressed, but for
// bytes written uncompressed (images already compressed), which travel in
// plain packets, with the stream compressing again after them; input is
// read through the stream, bytes that arrived behind StartProxy included;
// what the stream holds when the socket fills goes out once it drains.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/lbx/codec/zlibframe.h"
#include "extensions/lbx/lbxserve.h"
#include "support/conn_harness.h"
#include "support/conn_server.h"
#include "support/lbx_raw_proxy.h"

namespace {

constexpr uint8_t kStartProxyOpcode = 200;

// The proxy's socket as the server's stream sees it when it fills: it
// takes `room` bytes, then refuses the next `refusals` writes (EAGAIN, as a
// full socket answers), and from then on takes every byte, as once the
// proxy has read.
struct FillingSocket {
  size_t room = 0;
  int refusals = 0;
  int refused = 0;
};

ssize_t SocketRead(void*, int fd, void* buffer, size_t size) { return read(fd, buffer, size); }

ssize_t FillingWritev(void* context, int fd, const struct iovec* vectors, int count) {
  auto* socket = static_cast<FillingSocket*>(context);
  if (socket->refused == socket->refusals) return writev(fd, vectors, count);
  if (socket->room == 0) {
    socket->refused++;
    errno = EAGAIN;
    return -1;
  }
  std::vector<iovec> part;
  size_t room = socket->room;
  for (int i = 0; i < count && room; i++) {
    const size_t n = std::min(room, vectors[i].iov_len);
    part.push_back({vectors[i].iov_base, n});
    room -= n;
  }
  const ssize_t n = writev(fd, part.data(), static_cast<int>(part.size()));
  if (n > 0) socket->room -= static_cast<size_t>(n);
  return n;
}

struct Packet {
  bool compressed;
  std::vector<uint8_t> payload;
};

class LbxStream : public conn_test::ConnServerTest {
 protected:
  void SetUp() override {
    ConnServerTest::SetUp();
    LbxInstallConnectionHooks();
    ASSERT_EQ(deflateInit(&deflater_, 6), Z_OK);
    ASSERT_EQ(inflateInit(&inflater_), Z_OK);
  }
  void TearDown() override {
    deflateEnd(&deflater_);
    inflateEnd(&inflater_);
    ConnServerTest::TearDown();
  }

  // The bytes as one compressed packet of the proxy's side of the stream.
  std::vector<uint8_t> Compressed(const std::vector<uint8_t>& plain) {
    uint8_t out[2048];
    deflater_.next_in = const_cast<uint8_t*>(plain.data());
    deflater_.avail_in = static_cast<uInt>(plain.size());
    deflater_.next_out = out;
    deflater_.avail_out = sizeof out;
    EXPECT_EQ(deflate(&deflater_, Z_PARTIAL_FLUSH), Z_OK);
    const size_t n = sizeof out - deflater_.avail_out;
    std::vector<uint8_t> packet(2 + n);
    packet[0] = static_cast<uint8_t>(0x80 | (n >> 8));
    packet[1] = static_cast<uint8_t>(n & 0xFF);
    std::memcpy(packet.data() + 2, out, n);
    return packet;
  }

  // Serves and reads until the stream has given `plainBytes` plain bytes;
  // the packets are kept in packets_.
  std::vector<uint8_t> ReceivePlain(int fd, size_t plainBytes) {
    std::vector<uint8_t> plain;
    for (int round = 0; round < 400 && plain.size() < plainBytes; round++) {
      Serve();
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, 10) <= 0) continue;
      uint8_t buf[65536];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      raw_.insert(raw_.end(), buf, buf + n);
      while (raw_.size() >= 2) {
        const size_t length = ((raw_[0] & 0x0F) << 8) | raw_[1];
        if (raw_.size() < 2 + length) break;
        Packet p{(raw_[0] & 0x80) != 0,
                 std::vector<uint8_t>(raw_.begin() + 2, raw_.begin() + 2 + static_cast<long>(length))};
        raw_.erase(raw_.begin(), raw_.begin() + 2 + static_cast<long>(length));
        if (p.compressed) {
          uint8_t out[65536];
          inflater_.next_in = p.payload.data();
          inflater_.avail_in = static_cast<uInt>(p.payload.size());
          inflater_.next_out = out;
          inflater_.avail_out = sizeof out;
          const int rc = inflate(&inflater_, Z_SYNC_FLUSH);
          EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
          plain.insert(plain.end(), out, out + (sizeof out - inflater_.avail_out));
        } else {
          plain.insert(plain.end(), p.payload.begin(), p.payload.end());
        }
        packets_.push_back(std::move(p));
      }
    }
    return plain;
  }

  z_stream deflater_{};
  z_stream inflater_{};
  std::vector<uint8_t> raw_;
  std::vector<Packet> packets_;
};

TEST_F(LbxStream, UncompressedBytesTravelPlainBetweenCompressedOnes) {
  ClientPtr p;
  const int fd = Connect(&p);
  const std::vector<uint8_t> before(32, 0x11), image = conn_test::Pattern(600, 5), after(32, 0x22);
  handler = [&](ClientPtr c, int) {
    if (c->requestBuffer[0] == kStartProxyOpcode) {
      EXPECT_EQ(ProcLbxStartProxy(c), Success);
      return;
    }
    WriteToClient(c, static_cast<int>(before.size()), before.data());
    UncompressedWriteToClient(c, static_cast<int>(image.size()), image.data());
    WriteToClient(c, static_cast<int>(after.size()), after.data());
  };
  std::vector<hwtest::LbxOption> list = hwtest::LbxPlainOutputOptions();
  list.push_back(hwtest::LbxZlibOption(6));
  std::vector<uint8_t> options = hwtest::LbxOptionList(list);
  options.resize((options.size() + 3) & ~size_t{3});
  // The first request of the stream arrives together with StartProxy: the
  // server must hand it to the stream, not read it as plain bytes.
  std::vector<uint8_t> bytes = conn_test::Request(kStartProxyOpcode, 1, options);
  const std::vector<uint8_t> first = Compressed(conn_test::Request(1, 0, {}));
  bytes.insert(bytes.end(), first.begin(), first.end());
  SendServing(fd, bytes);
  std::vector<uint8_t> reply = ReceiveServing(fd, 32);
  ASSERT_EQ(reply.size(), 32u);
  ASSERT_EQ(reply[0], 1);
  ASSERT_EQ(reply[1], 3);  // every option accepted, XC-ZLIB among them

  const std::vector<uint8_t> plain = ReceivePlain(fd, before.size() + image.size() + after.size());
  std::vector<uint8_t> expected = before;
  expected.insert(expected.end(), image.begin(), image.end());
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(plain, expected);
  // The image went in plain packets, and only the image.
  std::vector<uint8_t> plainPackets;
  bool compressedAfter = false;
  for (const Packet& packet : packets_) {
    if (!packet.compressed) plainPackets.insert(plainPackets.end(), packet.payload.begin(), packet.payload.end());
    if (packet.compressed && !plainPackets.empty()) compressedAfter = true;
  }
  EXPECT_EQ(plainPackets, image);
  EXPECT_TRUE(compressedAfter);
  close(fd);
  Serve();
}

// Several requests decoded from one packet are all served from what the
// stream holds: the proxy sends nothing more and waits for every answer,
// whether the packet came behind StartProxy or on its own later.
TEST_F(LbxStream, EveryRequestOfOnePacketIsAnsweredWithoutMoreInput) {
  struct Case {
    bool behindStart;
    int requests;
    size_t body;  // bytes of zeros: a packet inflating to far more than a read buffer holds
  };
  for (const Case& k : {Case{true, 5, 0}, Case{false, 5, 0}, Case{true, 300, 60}, Case{false, 300, 60}}) {
    const bool behindStart = k.behindStart;
    SCOPED_TRACE(std::string(behindStart ? "behind StartProxy, " : "after the reply, ") +
                 std::to_string(k.requests) + " requests");
    ClientPtr p;
    const int fd = Connect(&p);
    int answered = 0;
    handler = [&](ClientPtr c, int) {
      if (c->requestBuffer[0] == kStartProxyOpcode) {
        EXPECT_EQ(ProcLbxStartProxy(c), Success);
        return;
      }
      std::vector<uint8_t> answer(32, static_cast<uint8_t>(0x40 + answered++));
      WriteToClient(c, static_cast<int>(answer.size()), answer.data());
    };
    std::vector<hwtest::LbxOption> list = hwtest::LbxPlainOutputOptions();
    list.push_back(hwtest::LbxZlibOption(6));
    std::vector<uint8_t> options = hwtest::LbxOptionList(list);
    options.resize((options.size() + 3) & ~size_t{3});
    std::vector<uint8_t> requests;
    const int kRequests = k.requests;
    for (int i = 0; i < kRequests; i++) {
      const std::vector<uint8_t> r = conn_test::Request(
          1, 0, k.body ? std::vector<uint8_t>(k.body) : conn_test::Pattern(4 * (i + 1), static_cast<uint32_t>(i)));
      requests.insert(requests.end(), r.begin(), r.end());
    }
    deflateReset(&deflater_);
    inflateReset(&inflater_);
    raw_.clear();
    packets_.clear();
    const std::vector<uint8_t> packet = Compressed(requests);
    std::vector<uint8_t> start = conn_test::Request(kStartProxyOpcode, 1, options);
    if (behindStart) start.insert(start.end(), packet.begin(), packet.end());
    SendServing(fd, start);
    std::vector<uint8_t> reply = ReceiveServing(fd, 32);
    ASSERT_EQ(reply.size(), 32u);
    ASSERT_EQ(reply[0], 1);
    if (!behindStart) SendServing(fd, packet);

    std::vector<uint8_t> expected;
    for (int i = 0; i < kRequests; i++) expected.insert(expected.end(), 32, static_cast<uint8_t>(0x40 + i));
    ASSERT_LT(packet.size(), 4096u);  // one packet
    EXPECT_EQ(ReceivePlain(fd, expected.size()), expected);
    EXPECT_EQ(answered, kRequests);
    close(fd);
    Serve();
  }
}

// Answers that the stream still holds when the socket fills go out as soon
// as it takes bytes again, though the proxy sends nothing more: a short
// answer that the stream holds whole, one of which the socket took a few
// bytes, one longer than the stream's own buffer, and one travelling plain.
TEST_F(LbxStream, WhatTheStreamHoldsWhenTheSocketFillsGoesOutOnceItDrains) {
  struct Case {
    const char* name;
    FillingSocket socket;
    size_t answerBytes;
    bool plain;  // written uncompressed
  };
  const Case cases[] = {
      {"a short answer, the socket taking nothing", {0, 1}, 32, false},
      {"a short answer, the socket taking 5 bytes of it", {5, 1}, 32, false},
      {"an answer longer than the stream's buffer", {0, 3}, 64 << 10, false},
      {"an answer written uncompressed", {0, 1}, 600, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClientPtr p;
    const int fd = Connect(&p);
    // One reply, which the server's output re-encoding passes as it is.
    std::vector<uint8_t> answer = conn_test::Pattern(k.answerBytes, 3);
    answer[0] = 1;
    const uint32_t units = static_cast<uint32_t>((k.answerBytes - 32) / 4);
    std::memcpy(answer.data() + 4, &units, 4);
    handler = [&](ClientPtr c, int) {
      if (c->requestBuffer[0] == kStartProxyOpcode) {
        EXPECT_EQ(ProcLbxStartProxy(c), Success);
        return;
      }
      if (k.plain)
        UncompressedWriteToClient(c, static_cast<int>(answer.size()), answer.data());
      else
        WriteToClient(c, static_cast<int>(answer.size()), answer.data());
    };
    std::vector<hwtest::LbxOption> list = hwtest::LbxPlainOutputOptions();
    list.push_back(hwtest::LbxZlibOption(6));
    std::vector<uint8_t> options = hwtest::LbxOptionList(list);
    options.resize((options.size() + 3) & ~size_t{3});
    deflateReset(&deflater_);
    inflateReset(&inflater_);
    raw_.clear();
    packets_.clear();
    SendServing(fd, conn_test::Request(kStartProxyOpcode, 1, options));
    std::vector<uint8_t> reply = ReceiveServing(fd, 32);
    ASSERT_EQ(reply.size(), 32u);
    ASSERT_EQ(reply[0], 1);
    LbxProxyPtr proxy = LbxProxy(p);
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(proxy->compHandle, nullptr);
    FillingSocket socket = k.socket;
    ZlibSetStreamIo(proxy->compHandle, LbxStreamIo{&socket, SocketRead, FillingWritev});

    SendServing(fd, Compressed(conn_test::Request(1, 0, {})));
    const std::vector<uint8_t> got = ReceivePlain(fd, answer.size());
    EXPECT_EQ(got.size(), answer.size());
    EXPECT_TRUE(got == answer);
    EXPECT_EQ(socket.refused, socket.refusals);  // the socket did fill
    close(fd);
    Serve();
  }
}

}  // namespace
