// The raw test client against a peer played by the test itself over a
// socketpair: the bytes it builds in each byte order, and how it reads
// set-up answers and packets, including broken and closed streams.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "support/rawclient.h"

namespace hwtest {
namespace {

using Bytes = std::vector<uint8_t>;

// A connected pair: the client under test on one end, the test on the other.
struct Pair {
  explicit Pair(ByteOrder order) : client(order) {
    int fds[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    client.adopt(fds[0]);
    peer = fds[1];
  }
  ~Pair() { closePeer(); }
  void write(const Bytes& bytes) const { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  Bytes read(size_t n) const {
    Bytes b(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(peer, b.data() + got, n - got);
      if (r <= 0) break;
      got += size_t(r);
    }
    b.resize(got);
    return b;
  }
  void closePeer() {
    if (peer >= 0) ::close(peer);
    peer = -1;
  }
  RawClient client;
  int peer = -1;
};

// ---- Encoding --------------------------------------------------------------

struct EncodeCase {
  ByteOrder order;
  Bytes standard;  // the request below in the standard form
  Bytes big;       // and in the big-request form
};

// Opcode 18, data byte 2, then put32(0x11223344), put16(0xAABB), put8(0xCC):
// 7 body bytes, padded to 8, 3 units.
const EncodeCase kEncodeCases[] = {
    {ByteOrder::MSBFirst,
     {18, 2, 0x00, 0x03, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0x00},
     {18, 2, 0, 0, 0x00, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0x00}},
    {ByteOrder::LSBFirst,
     {18, 2, 0x03, 0x00, 0x44, 0x33, 0x22, 0x11, 0xBB, 0xAA, 0xCC, 0x00},
     {18, 2, 0, 0, 0x04, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0xBB, 0xAA, 0xCC, 0x00}},
};

TEST(RawClientEncoding, RequestsInEachByteOrder) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(static_cast<char>(c.order));
    Request r(c.order, 18, 2);
    r.put32(0x11223344).put16(0xAABB).put8(0xCC);
    EXPECT_EQ(r.units(), 3u);
    EXPECT_EQ(r.encode(), c.standard);
    EXPECT_EQ(r.encodeBig(), c.big);
  }
}

TEST(RawClientEncoding, EmptyRequestIsOneUnit) {
  EXPECT_EQ(Request(ByteOrder::MSBFirst, 43).encode(), (Bytes{43, 0, 0, 1}));
  EXPECT_EQ(Request(ByteOrder::LSBFirst, 43).encode(), (Bytes{43, 0, 1, 0}));
  EXPECT_EQ(Request(ByteOrder::MSBFirst, 43).encodeBig(), (Bytes{43, 0, 0, 0, 0, 0, 0, 2}));
}

TEST(RawClientEncoding, LengthOverridesForMalformedRequests) {
  Request r(ByteOrder::MSBFirst, 20);
  r.put32(1);
  EXPECT_EQ(r.encodeWithLength(7), (Bytes{20, 0, 0, 7, 0, 0, 0, 1}));
  EXPECT_EQ(r.encodeBigWithLength(1), (Bytes{20, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(RawClientEncoding, PutStringAndPad) {
  Request r(ByteOrder::LSBFirst, 16, 1);
  r.put16(5).put16(0).putString("ATOMS").pad().put8(9);
  // Body: 4 + 5 + 3 pad + 1, padded to 16; 20 bytes with the header.
  EXPECT_EQ(r.encode(), (Bytes{16, 1, 5, 0, 5, 0, 0, 0, 'A', 'T', 'O', 'M', 'S', 0, 0, 0, 9, 0, 0, 0}));
}

TEST(RawClientEncoding, TooLongForTheStandardFormIsATestFault) {
  Request r(ByteOrder::LSBFirst, 72);
  Bytes data(0x40000, 0);  // 65536 units with the header
  r.putBytes(data.data(), data.size());
  Bytes out;
  EXPECT_NONFATAL_FAILURE(out = r.encode(), "does not fit");
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(r.encodeBig().size(), 0x40000u + 8);
}

TEST(RawClientEncoding, ConnectionPrefixInEachByteOrder) {
  const std::string name = "MIT-MAGIC-COOKIE-1";  // 18 bytes, 2 of padding
  const std::string data(16, '\x5A');
  Bytes msb = EncodeConnectionPrefix(ByteOrder::MSBFirst, name, data);
  Bytes lsb = EncodeConnectionPrefix(ByteOrder::LSBFirst, name, data);
  ASSERT_EQ(msb.size(), 12u + 20 + 16);
  ASSERT_EQ(lsb.size(), msb.size());
  EXPECT_EQ(Bytes(msb.begin(), msb.begin() + 12), (Bytes{'B', 0, 0, 11, 0, 0, 0, 18, 0, 16, 0, 0}));
  EXPECT_EQ(Bytes(lsb.begin(), lsb.begin() + 12), (Bytes{'l', 0, 11, 0, 0, 0, 18, 0, 16, 0, 0, 0}));
  EXPECT_EQ(std::string(msb.begin() + 12, msb.begin() + 30), name);
  EXPECT_EQ(msb[30], 0);
  EXPECT_EQ(msb[31], 0);
  EXPECT_EQ(std::string(msb.begin() + 32, msb.end()), data);
  // Without authorization: the bare 12 bytes.
  EXPECT_EQ(EncodeConnectionPrefix(ByteOrder::LSBFirst).size(), 12u);
}

// ---- Set-up answers ---------------------------------------------------------

Bytes Refusal(ByteOrder order, const std::string& reason) {
  WireWriter w(order);
  w.put8(0).put8(static_cast<uint8_t>(reason.size())).put16(11).put16(0);
  w.put16(static_cast<uint16_t>((reason.size() + 3) / 4));
  w.putString(reason).pad();
  return w.take();
}

// A set-up block with one screen of two depths (24 with one visual, 1 with
// none) and two pixmap formats.
Bytes Success(ByteOrder order, const std::string& vendor) {
  WireWriter w(order);
  w.put8(1).put8(0).put16(11).put16(0).put16(0);  // length filled in below
  w.put32(60802000).put32(0x00A00000).put32(0x001FFFFF).put32(256);
  w.put16(static_cast<uint16_t>(vendor.size())).put16(65535);
  w.put8(1).put8(2);  // roots, formats
  w.put8(0).put8(0).put8(32).put8(32).put8(8).put8(255).put32(0);
  w.putString(vendor).pad();
  w.put8(1).put8(1).put8(32).put8(0).put32(0);
  w.put8(24).put8(32).put8(32).put8(0).put32(0);
  // The screen.
  w.put32(0x2B).put32(0x20).put32(0xFFFFFF).put32(0).put32(0x00FA0000);
  w.put16(1024).put16(768).put16(270).put16(203).put16(1).put16(1);
  w.put32(0x21).put8(1).put8(0).put8(24).put8(2);
  w.put8(24).put8(0).put16(1).put32(0);
  w.put32(0x21).put8(4).put8(8).put16(256).put32(0xFF0000).put32(0xFF00).put32(0xFF).put32(0);
  w.put8(1).put8(0).put16(0).put32(0);
  w.set16(6, static_cast<uint16_t>((w.size() - 8) / 4));
  return w.take();
}

TEST(RawClientSetup, RefusalIsParsedInEachByteOrder) {
  for (ByteOrder order : {ByteOrder::MSBFirst, ByteOrder::LSBFirst}) {
    SCOPED_TRACE(static_cast<char>(order));
    Pair pair(order);
    ASSERT_TRUE(pair.client.sendPrefix({}, {}, 11, 1));
    Bytes prefix = pair.read(12);
    EXPECT_EQ(prefix[0], static_cast<uint8_t>(order));
    pair.write(Refusal(order, "Protocol version mismatch"));
    SetupInfo info;
    ASSERT_EQ(pair.client.readSetup(&info), ReadStatus::Ok);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.majorVersion, 11);
    EXPECT_EQ(info.additionalUnits, 7);
    EXPECT_EQ(info.reason, "Protocol version mismatch");
  }
}

TEST(RawClientSetup, HandshakeReportsTheRefusal) {
  Pair pair(ByteOrder::LSBFirst);
  pair.write(Refusal(ByteOrder::LSBFirst, "Client is not authorized to connect to Server"));
  SetupInfo info;
  EXPECT_FALSE(pair.client.handshake(&info));
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(pair.client.error().find("not authorized"), std::string::npos) << pair.client.error();
}

TEST(RawClientSetup, AuthenticateIsParsed) {
  WireWriter w(ByteOrder::MSBFirst);
  w.put8(2).put8(0).put32(0).put16(2).putString("more").putString("more");
  Pair pair(ByteOrder::MSBFirst);
  pair.write(w.take());
  SetupInfo info;
  ASSERT_EQ(pair.client.readSetup(&info), ReadStatus::Ok);
  EXPECT_EQ(info.status, 2);
  EXPECT_EQ(info.reason, "moremore");
}

TEST(RawClientSetup, SuccessBlockIsParsedInEachByteOrder) {
  for (ByteOrder order : {ByteOrder::MSBFirst, ByteOrder::LSBFirst}) {
    SCOPED_TRACE(static_cast<char>(order));
    Pair pair(order);
    pair.write(Success(order, "Test Vendor X"));  // 13 bytes, 3 of padding
    SetupInfo s;
    ASSERT_TRUE(pair.client.handshake(&s)) << pair.client.error();
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.release, 60802000u);
    EXPECT_EQ(s.ridBase, 0x00A00000u);
    EXPECT_EQ(s.ridMask, 0x001FFFFFu);
    EXPECT_EQ(s.motionBufferSize, 256u);
    EXPECT_EQ(s.maxRequestSize, 65535);
    EXPECT_EQ(s.vendor, "Test Vendor X");
    EXPECT_EQ(s.minKeyCode, 8);
    EXPECT_EQ(s.maxKeyCode, 255);
    ASSERT_EQ(s.formats.size(), 2u);
    EXPECT_EQ(s.formats[1].depth, 24);
    EXPECT_EQ(s.formats[1].bitsPerPixel, 32);
    ASSERT_EQ(s.roots.size(), 1u);
    const ScreenInfo& root = s.roots[0];
    EXPECT_EQ(root.root, 0x2Bu);
    EXPECT_EQ(root.whitePixel, 0xFFFFFFu);
    EXPECT_EQ(root.currentInputMask, 0x00FA0000u);
    EXPECT_EQ(root.width, 1024);
    EXPECT_EQ(root.height, 768);
    EXPECT_EQ(root.rootVisual, 0x21u);
    EXPECT_EQ(root.rootDepth, 24);
    ASSERT_EQ(root.depths.size(), 2u);
    ASSERT_EQ(root.depths[0].visuals.size(), 1u);
    EXPECT_EQ(root.depths[0].visuals[0].visualClass, 4);
    EXPECT_EQ(root.depths[0].visuals[0].colormapEntries, 256);
    EXPECT_EQ(root.depths[0].visuals[0].redMask, 0xFF0000u);
    EXPECT_EQ(root.depths[1].depth, 1);
    EXPECT_TRUE(root.depths[1].visuals.empty());
  }
}

TEST(RawClientSetup, BlockThatOverrunsItselfIsMalformed) {
  Bytes block = Success(ByteOrder::LSBFirst, "V");
  block[28] = 2;  // two roots announced, one present
  Pair pair(ByteOrder::LSBFirst);
  pair.write(block);
  SetupInfo info;
  EXPECT_EQ(pair.client.readSetup(&info), ReadStatus::Malformed);
}

TEST(RawClientSetup, ServerThatClosesInsteadOfAnswering) {
  Pair pair(ByteOrder::MSBFirst);
  pair.write({1, 0, 0, 11});  // half a prefix
  pair.closePeer();
  SetupInfo info;
  EXPECT_EQ(pair.client.readSetup(&info), ReadStatus::Closed);
}

// ---- Packets ----------------------------------------------------------------

Bytes Packet32(ByteOrder order, uint8_t type, uint8_t data1, uint16_t seq, uint32_t word4, size_t extraBytes = 0) {
  WireWriter w(order);
  w.put8(type).put8(data1).put16(seq).put32(word4);
  for (size_t i = 8; i < 32 + extraBytes; i++) w.put8(static_cast<uint8_t>(i));
  return w.take();
}

TEST(RawClientPackets, ReplyEventAndErrorInEachByteOrder) {
  for (ByteOrder order : {ByteOrder::MSBFirst, ByteOrder::LSBFirst}) {
    SCOPED_TRACE(static_cast<char>(order));
    Pair pair(order);
    pair.write(Packet32(order, 1, 7, 0x0102, 2, 8));  // a reply with 2 units more
    pair.write(Packet32(order, 12 | 0x80, 0, 0x0103, 0x400001));
    Bytes error = Packet32(order, 0, 3, 0x0104, 0xDEADBEEF);
    error[8] = 0;
    error[9] = 0;
    error[10] = 8;
    pair.write(error);

    Packet reply = pair.client.readPacket();
    ASSERT_TRUE(reply.ok()) << ReadStatusName(reply.status);
    EXPECT_TRUE(reply.isReply());
    EXPECT_EQ(reply.bytes.size(), 40u);
    EXPECT_EQ(reply.data1(), 7);
    EXPECT_EQ(reply.sequence(), 0x0102);
    EXPECT_EQ(reply.replyLength(), 2u);
    EXPECT_EQ(reply.bytes[39], 39);

    Packet event = pair.client.readPacket();
    ASSERT_TRUE(event.isEvent());
    EXPECT_EQ(event.eventCode(), 12);
    EXPECT_TRUE(event.sentEvent());
    EXPECT_EQ(event.sequence(), 0x0103);
    EXPECT_EQ(event.card32(4), 0x400001u);

    Packet err = pair.client.readPacket();
    ASSERT_TRUE(err.isError());
    EXPECT_EQ(err.errorCode(), 3);
    EXPECT_EQ(err.badValue(), 0xDEADBEEFu);
    EXPECT_EQ(err.minorOpcode(), 0);
    EXPECT_EQ(err.majorOpcode(), 8);
  }
}

TEST(RawClientPackets, PartialPacketIsKeptAcrossATimeout) {
  Pair pair(ByteOrder::LSBFirst);
  Bytes event = Packet32(ByteOrder::LSBFirst, 19, 0, 5, 0x1234);
  pair.write(Bytes(event.begin(), event.begin() + 20));
  EXPECT_EQ(pair.client.readPacket(50).status, ReadStatus::Timeout);
  pair.write(Bytes(event.begin() + 20, event.end()));
  Packet p = pair.client.readPacket();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.bytes, event);
}

TEST(RawClientPackets, CloseIsDetected) {
  {
    Pair pair(ByteOrder::LSBFirst);
    pair.closePeer();
    EXPECT_EQ(pair.client.readPacket().status, ReadStatus::Closed);
  }
  {
    // Closed in the middle of a reply's extension.
    Pair pair(ByteOrder::MSBFirst);
    Bytes reply = Packet32(ByteOrder::MSBFirst, 1, 0, 1, 4, 16);
    reply.resize(40);
    pair.write(reply);
    pair.closePeer();
    EXPECT_EQ(pair.client.readPacket().status, ReadStatus::Closed);
  }
  {
    // Bytes, then close: waitForClose reads past them.
    Pair pair(ByteOrder::LSBFirst);
    pair.write(Packet32(ByteOrder::LSBFirst, 0, 16, 1, 0));
    pair.closePeer();
    EXPECT_TRUE(pair.client.waitForClose());
  }
  {
    Pair pair(ByteOrder::LSBFirst);
    EXPECT_FALSE(pair.client.waitForClose(20));  // still open
  }
}

TEST(RawClientPackets, AbsurdReplyLengthIsMalformed) {
  Pair pair(ByteOrder::MSBFirst);
  pair.write(Packet32(ByteOrder::MSBFirst, 1, 0, 1, 0xFFFFFFFF));
  EXPECT_EQ(pair.client.readPacket().status, ReadStatus::Malformed);
}

TEST(RawClientPackets, ReadReplyOrErrorSkipsEvents) {
  Pair pair(ByteOrder::LSBFirst);
  ASSERT_EQ(pair.client.send(pair.client.request(43)), 1);
  ASSERT_EQ(pair.client.send(pair.client.request(43)), 2);
  EXPECT_EQ(pair.read(8), (Bytes{43, 0, 1, 0, 43, 0, 1, 0}));
  pair.write(Packet32(ByteOrder::LSBFirst, 1, 0, 1, 0));
  pair.write(Packet32(ByteOrder::LSBFirst, 22, 0, 1, 0));
  pair.write(Packet32(ByteOrder::LSBFirst, 1, 0, 2, 0));
  std::vector<Packet> skipped;
  Packet p = pair.client.readReplyOrError(2, kDefaultTimeoutMs, &skipped);
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.sequence(), 2);
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_TRUE(skipped[1].isEvent());
}

TEST(RawClientPackets, SendToAClosedPeerFailsWithoutSignal) {
  Pair pair(ByteOrder::LSBFirst);
  pair.closePeer();
  EXPECT_EQ(pair.client.send(pair.client.request(127)), -1);
  EXPECT_FALSE(pair.client.error().empty());
}

// ---- Connecting -------------------------------------------------------------

TEST(RawClientConnect, ToAListeningSocket) {
  char dir[] = "/tmp/hw-rawclient-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/X0";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, listen(listener, 1));

  RawClient client(ByteOrder::MSBFirst);
  ASSERT_TRUE(client.connectPath(path)) << client.error();
  int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  ASSERT_TRUE(client.sendPrefix());
  uint8_t prefix[12];
  ASSERT_EQ(read(server, prefix, sizeof prefix), 12);
  EXPECT_EQ(prefix[0], 'B');
  EXPECT_EQ(prefix[3], 11);

  close(server);
  close(listener);
  unlink(path.c_str());
  rmdir(dir);
  EXPECT_FALSE(client.connectPath(path));
  EXPECT_NE(client.error().find(path), std::string::npos) << client.error();
}

}  // namespace
}  // namespace hwtest
