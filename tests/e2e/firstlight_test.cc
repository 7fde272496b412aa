// The server from connection set-up to termination, driven by the raw
// client: the set-up block in both byte orders, refusals, the request loop's
// errors, resets and termination, and other clients served throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/rawclient.h"
#include "support/ready_signals.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kQueryBestSize = 97;
constexpr uint8_t kNoOperation = 127;
constexpr uint8_t kBadRequest = 1;
constexpr uint8_t kBadLength = 16;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class FirstLight : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error(); }
  void TearDown() override {
    if (server_.running()) {
      const int status = server_.stop();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << DescribeWaitStatus(status) << "\n"
          << server_.serverOutput();
    }
  }

  // A connected, set-up client.
  std::unique_ptr<RawClient> Client(ByteOrder order = ByteOrder::LSBFirst, SetupInfo* setup = nullptr) {
    auto c = std::make_unique<RawClient>(order);
    EXPECT_TRUE(c->connectDisplay(server_.display())) << c->error();
    EXPECT_TRUE(c->handshake(setup)) << c->error();
    return c;
  }

  // A round trip that proves the client is served.
  static void ExpectServed(RawClient& c) {
    const int seq = c.send(c.request(kGetInputFocus));
    ASSERT_GE(seq, 0);
    Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
    ASSERT_TRUE(p.isReply()) << ReadStatusName(p.status);
    EXPECT_EQ(p.card32(8), 1u);  // PointerRoot
  }

  ServerHarness server_;
};

// ---- Connection set-up --------------------------------------------------------

TEST_F(FirstLight, SetupBlockInEitherByteOrder) {
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    SCOPED_TRACE(static_cast<char>(order));
    SetupInfo setup;
    auto c = Client(order, &setup);
    EXPECT_EQ(setup.status, 1);
    EXPECT_EQ(setup.majorVersion, 11);
    EXPECT_EQ(setup.minorVersion, 0);
    EXPECT_EQ(setup.vendor, "The Ashfield Foundation");
    EXPECT_EQ(setup.release, 60802000u);
    EXPECT_EQ(setup.ridMask, 0x1FFFFFu);
    EXPECT_NE(setup.ridBase, 0u);
    EXPECT_EQ(setup.ridBase & 0x1FFFFFu, 0u);
    EXPECT_EQ(setup.maxRequestSize, 65535);
    EXPECT_EQ(setup.imageByteOrder, 0);
    EXPECT_EQ(setup.bitmapBitOrder, 0);
    EXPECT_EQ(setup.scanlineUnit, 32);
    EXPECT_EQ(setup.scanlinePad, 32);
    EXPECT_GE(setup.minKeyCode, 8);
    // The back end's seven formats: (depth, bits per pixel), all padded to 32.
    const std::vector<std::pair<int, int>> formats{{1, 1}, {4, 8}, {8, 8}, {15, 16}, {16, 16}, {24, 32}, {32, 32}};
    ASSERT_EQ(setup.formats.size(), formats.size());
    for (size_t i = 0; i < formats.size(); i++) {
      EXPECT_EQ(setup.formats[i].depth, formats[i].first);
      EXPECT_EQ(setup.formats[i].bitsPerPixel, formats[i].second);
      EXPECT_EQ(setup.formats[i].scanlinePad, 32);
    }
    ASSERT_EQ(setup.roots.size(), 1u);
    const ScreenInfo& s = setup.roots[0];
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 768);
    EXPECT_EQ(s.rootDepth, 24);
    EXPECT_EQ(s.whitePixel, 0xFFFFFFu);
    EXPECT_EQ(s.blackPixel, 0u);
    EXPECT_NE(s.root, 0u);
    bool trueColor = false;
    for (const DepthInfo& d : s.depths)
      for (const VisualInfo& v : d.visuals)
        if (d.depth == 24 && v.id == s.rootVisual && v.visualClass == 4 && v.redMask == 0xFF0000u) trueColor = true;
    EXPECT_TRUE(trueColor);
  }
}

TEST_F(FirstLight, ClientsOfAGenerationSeeTheSameRootsAndTheirOwnIdBases) {
  SetupInfo a, b;
  auto ca = Client(ByteOrder::LSBFirst, &a);
  auto cb = Client(ByteOrder::MSBFirst, &b);
  ASSERT_EQ(a.roots.size(), 1u);
  ASSERT_EQ(b.roots.size(), 1u);
  EXPECT_EQ(a.roots[0].root, b.roots[0].root);
  EXPECT_NE(a.ridBase, b.ridBase);
  // The slot is in bits 21 to 28 of the base.
  EXPECT_EQ(b.ridBase - a.ridBase, 1u << 21);
}

TEST_F(FirstLight, WrongByteOrderByteClosesWithoutReply) {
  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server_.display()));
  std::vector<uint8_t> prefix = EncodeConnectionPrefix(ByteOrder::LSBFirst);
  prefix[0] = 'x';
  ASSERT_TRUE(c.sendRaw(prefix));
  Packet p = c.readPacket(5000);
  EXPECT_EQ(p.status, ReadStatus::Closed);
  EXPECT_TRUE(p.bytes.empty());
  ExpectServed(*Client());
}

struct VersionCase {
  ByteOrder order;
  uint16_t major, minor;
};

TEST_F(FirstLight, OtherProtocolVersionsAreRefused) {
  const VersionCase cases[] = {
      {ByteOrder::LSBFirst, 11, 1}, {ByteOrder::MSBFirst, 11, 1}, {ByteOrder::LSBFirst, 10, 0}, {ByteOrder::LSBFirst, 12, 0}};
  for (const VersionCase& v : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<char>(v.order) << " " << v.major << "." << v.minor);
    RawClient c(v.order);
    ASSERT_TRUE(c.connectDisplay(server_.display()));
    ASSERT_TRUE(c.sendPrefix({}, {}, v.major, v.minor));
    SetupInfo setup;
    ASSERT_EQ(c.readSetup(&setup), ReadStatus::Ok);
    EXPECT_EQ(setup.status, 0);
    EXPECT_EQ(setup.reason, "Protocol version mismatch");
    EXPECT_EQ(setup.majorVersion, 11);
    EXPECT_EQ(setup.minorVersion, 0);
    EXPECT_EQ(setup.additionalUnits, 7);
    ASSERT_GE(setup.raw.size(), 8u);
    EXPECT_EQ(setup.raw[1], 25);  // reason length
    EXPECT_EQ(setup.raw.size(), 8u + 28u);
    EXPECT_TRUE(c.waitForClose());
  }
  ExpectServed(*Client());
}

// ---- The request loop's errors -----------------------------------------------------

struct ErrorCase {
  const char* what;
  std::vector<uint8_t> (*encode)(const RawClient& c);
  uint8_t error;
  uint8_t major;
};

const ErrorCase kErrorCases[] = {
    {"opcode 0", [](const RawClient& c) { return c.request(0).encode(); }, kBadRequest, 0},
    {"unassigned core opcode 126", [](const RawClient& c) { return c.request(126).encode(); }, kBadRequest, 126},
    {"opcode above the extensions", [](const RawClient& c) { return c.request(255).put32(0).encode(); }, kBadRequest,
     255},
    {"GetInputFocus with a body", [](const RawClient& c) { return c.request(kGetInputFocus).put32(0).encode(); },
     kBadLength, kGetInputFocus},
    {"QueryBestSize too short",
     [](const RawClient& c) { return c.request(kQueryBestSize).put32(0).encode(); }, kBadLength, kQueryBestSize},
    {"QueryBestSize too long",
     [](const RawClient& c) { return c.request(kQueryBestSize).put32(0).put32(0).put32(0).encode(); }, kBadLength,
     kQueryBestSize},
    {"length field 0 without big requests",
     [](const RawClient& c) { return c.request(kNoOperation).encodeWithLength(0); }, kBadLength, kNoOperation},
};

TEST_F(FirstLight, ErrorsCarryTheRequestsSequenceAndOpcodes) {
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    auto c = Client(order);
    for (const ErrorCase& e : kErrorCases) {
      SCOPED_TRACE(testing::Message() << static_cast<char>(order) << " " << e.what);
      ASSERT_TRUE(c->sendRaw(e.encode(*c), 1));
      const uint16_t seq = static_cast<uint16_t>(c->sequence());
      Packet p = c->readReplyOrError(seq);
      ASSERT_TRUE(p.isError()) << ReadStatusName(p.status);
      EXPECT_EQ(p.errorCode(), e.error);
      EXPECT_EQ(p.majorOpcode(), e.major);
      EXPECT_EQ(p.minorOpcode(), 0);
      EXPECT_EQ(p.sequence(), seq);
    }
    // The client is still served after its errors.
    ExpectServed(*c);
  }
}

TEST_F(FirstLight, SequenceNumbersCountEveryRequest) {
  auto c = Client();
  for (int i = 0; i < 10; i++) ASSERT_GE(c->send(c->request(kNoOperation)), 0);
  // NoOperation accepts any body.
  ASSERT_GE(c->send(c->request(kNoOperation).put32(1).put32(2)), 0);
  const int seq = c->send(c->request(kGetInputFocus));
  EXPECT_EQ(seq, 12);
  Packet p = c->readPacket();
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.sequence(), 12);
}

TEST_F(FirstLight, QueryBestSizeOfTheRoot) {
  SetupInfo setup;
  auto c = Client(ByteOrder::MSBFirst, &setup);
  ASSERT_EQ(setup.roots.size(), 1u);
  struct Case {
    uint8_t sizeClass;
    uint16_t w, h, bestW, bestH;
  };
  const Case cases[] = {{0, 5000, 10, 1024, 10}, {1, 3, 7, 4, 7}, {2, 33, 5, 33, 5}};
  for (const Case& k : cases) {
    const int seq = c->send(c->request(kQueryBestSize, k.sizeClass).put32(setup.roots[0].root).put16(k.w).put16(k.h));
    Packet p = c->readReplyOrError(static_cast<uint16_t>(seq));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card16(8), k.bestW);
    EXPECT_EQ(p.card16(10), k.bestH);
  }
  // A class above stipple, and a drawable that does not exist.
  int seq = c->send(c->request(kQueryBestSize, 3).put32(setup.roots[0].root).put16(1).put16(1));
  Packet p = c->readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isError());
  EXPECT_EQ(p.errorCode(), 2);  // BadValue
  EXPECT_EQ(p.badValue(), 3u);
  seq = c->send(c->request(kQueryBestSize, 0).put32(0x1234).put16(1).put16(1));
  p = c->readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isError());
  EXPECT_EQ(p.errorCode(), 9);  // BadDrawable
  EXPECT_EQ(p.badValue(), 0x1234u);
}

TEST_F(FirstLight, GraphicsContextsCanBeCreatedAndFreed) {
  constexpr uint8_t kCreateGC = 55, kFreeGC = 60;
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    SCOPED_TRACE(static_cast<char>(order));
    SetupInfo setup;
    auto c = Client(order, &setup);
    ASSERT_EQ(setup.roots.size(), 1u);
    const uint32_t root = setup.roots[0].root;
    const uint32_t gc = setup.ridBase + 1;
    auto expectError = [&](const Request& r, uint8_t code, uint32_t value) {
      const int seq = c->send(r);
      Packet p = c->readReplyOrError(static_cast<uint16_t>(seq));
      ASSERT_TRUE(p.isError());
      EXPECT_EQ(p.errorCode(), code);
      EXPECT_EQ(p.badValue(), value);
    };
    // Foreground and background (mask bits 2 and 3): two values.
    ASSERT_GE(c->send(c->request(kCreateGC).put32(gc).put32(root).put32(0xC).put32(1).put32(0)), 0);
    // The same ID again, an ID outside the client's range, a value list
    // that disagrees with the mask, a drawable that does not exist.
    expectError(c->request(kCreateGC).put32(gc).put32(root).put32(0), 14, gc);
    expectError(c->request(kCreateGC).put32(0x1234).put32(root).put32(0), 14, 0x1234);
    expectError(c->request(kCreateGC).put32(gc + 1).put32(root).put32(0xC).put32(1), 16, gc + 1);
    expectError(c->request(kCreateGC).put32(gc + 1).put32(0x1234).put32(0), 9, 0x1234);
    ASSERT_GE(c->send(c->request(kFreeGC).put32(gc)), 0);
    expectError(c->request(kFreeGC).put32(gc), 13, gc);
    ExpectServed(*c);
  }
}

TEST_F(FirstLight, ExtensionsAreListedAndQueriedInEitherByteOrder) {
  constexpr uint8_t kQueryExtension = 98, kListExtensions = 99;
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    SCOPED_TRACE(static_cast<char>(order));
    auto c = Client(order);
    auto query = [&](const std::string& name) {
      const int seq =
          c->send(c->request(kQueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
      return c->readReplyOrError(static_cast<uint16_t>(seq));
    };
    Packet p = query("BIG-REQUESTS");
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card8(8), 1);  // present
    EXPECT_GE(p.card8(9), 128);
    p = query("big-requests");
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card8(8), 0);

    const int seq = c->send(c->request(kListExtensions));
    p = c->readReplyOrError(static_cast<uint16_t>(seq));
    ASSERT_TRUE(p.isReply());
    std::vector<std::string> names;
    size_t o = 32;
    for (int i = 0; i < p.data1() && o < p.bytes.size(); i++) {
      const size_t n = p.card8(o);
      names.push_back(p.reader().string(o + 1, n));
      o += 1 + n;
    }
    EXPECT_EQ(p.bytes.size(), 32u + 4u * p.replyLength());
    EXPECT_NE(std::find(names.begin(), names.end(), "BIG-REQUESTS"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "XC-MISC"), names.end());
  }
}

TEST_F(FirstLight, ServerGrabServesOnlyTheGrabbingClient) {
  constexpr uint8_t kGrabServer = 36, kUngrabServer = 37;
  auto a = Client();
  auto b = Client(ByteOrder::MSBFirst);
  auto c = Client();
  ASSERT_GE(a->send(a->request(kGrabServer)), 0);
  ExpectServed(*a);
  // While a holds the server, b's request waits, and b's own GrabServer
  // waits behind it.
  const int bFocus = b->send(b->request(kGetInputFocus));
  ASSERT_GE(b->send(b->request(kGrabServer)), 0);
  EXPECT_EQ(b->readPacket(300).status, ReadStatus::Timeout);
  ExpectServed(*a);
  // Once a lets go, b's waiting requests run, and b takes the server.
  ASSERT_GE(a->send(a->request(kUngrabServer)), 0);
  Packet p = b->readReplyOrError(static_cast<uint16_t>(bFocus));
  EXPECT_TRUE(p.isReply());
  // Now b holds the server: c waits until b lets go.
  ExpectServed(*b);
  const int cFocus = c->send(c->request(kGetInputFocus));
  EXPECT_EQ(c->readPacket(300).status, ReadStatus::Timeout);
  ASSERT_GE(b->send(b->request(kUngrabServer)), 0);
  p = c->readReplyOrError(static_cast<uint16_t>(cFocus));
  EXPECT_TRUE(p.isReply());
}

TEST_F(FirstLight, ClosingTheGrabbingClientEndsTheGrab) {
  constexpr uint8_t kGrabServer = 36;
  auto b = Client();
  {
    auto a = Client();
    ASSERT_GE(a->send(a->request(kGrabServer)), 0);
    ExpectServed(*a);
  }
  ExpectServed(*b);
}

TEST_F(FirstLight, OtherClientsAreServedWhileOneMisbehaves) {
  auto steady = Client();
  auto other = Client(ByteOrder::MSBFirst);
  for (int round = 0; round < 3; round++) {
    // A client that sends garbage as its prefix is dropped...
    RawClient bad;
    ASSERT_TRUE(bad.connectDisplay(server_.display()));
    ASSERT_TRUE(bad.sendRaw(std::vector<uint8_t>(64, 0xFF)));
    EXPECT_TRUE(bad.waitForClose());
    // ...one that leaves half a request behind and hangs up is closed...
    {
      RawClient half;
      ASSERT_TRUE(half.connectDisplay(server_.display()));
      ASSERT_TRUE(half.handshake());
      ASSERT_TRUE(half.sendRaw({kGetInputFocus, 0, 9, 0, 1, 2}));
    }
    // ...and the others go on being served.
    ExpectServed(*steady);
    ExpectServed(*other);
  }
}

TEST_F(FirstLight, ClientTableFullRefusesAndFreedSlotsAreReused) {
  // Connect until the server refuses: at most 255 clients fit (slot 0 is
  // the server's own), fewer when descriptors run out first.
  std::vector<std::unique_ptr<RawClient>> held;
  std::string refusal;
  while (held.size() < 300) {
    auto c = std::make_unique<RawClient>();
    ASSERT_TRUE(c->connectDisplay(server_.display()));
    ASSERT_TRUE(c->sendPrefix());
    SetupInfo setup;
    ASSERT_EQ(c->readSetup(&setup), ReadStatus::Ok);
    if (setup.status != 1) {
      refusal = setup.reason;
      break;
    }
    EXPECT_EQ(setup.ridBase >> 21, held.size() + 1);  // lowest free slot
    held.push_back(std::move(c));
  }
  EXPECT_EQ(refusal, "Maximum number of clients reached");
  EXPECT_LE(held.size(), 255u);
  EXPECT_GE(held.size(), 100u);
  // Slots 3 and 7 become free: the next clients get them, lowest first.
  // The server notices the two closes in its own time; until it has, a new
  // client is refused or gets another slot, and is let go again.
  held[6].reset();
  held[2].reset();
  std::vector<uint32_t> slots;
  for (int attempt = 0; attempt < 500 && slots.size() < 2; attempt++) {
    auto c = std::make_unique<RawClient>();
    ASSERT_TRUE(c->connectDisplay(server_.display()));
    SetupInfo setup;
    if (!c->handshake(&setup)) {
      usleep(10000);
      continue;
    }
    const uint32_t slot = setup.ridBase >> 21;
    if (slot == 3 || (slot == 7 && !slots.empty())) {
      slots.push_back(slot);
      held.push_back(std::move(c));
    }
  }
  EXPECT_EQ(slots, (std::vector<uint32_t>{3, 7}));
}

// ---- Resets and termination --------------------------------------------------------

TEST_F(FirstLight, HangUpResetsTheServer) {
  ReadySignalCounter ready(server_.pid());
  auto before = Client();
  ASSERT_EQ(kill(server_.pid(), SIGHUP), 0);
  // Every client of the old generation is closed; a new generation starts
  // on the same socket and tells its parent again that it is ready.
  EXPECT_TRUE(before->waitForClose());
  EXPECT_TRUE(ready.WaitFor(1));
  ExpectServed(*Client());
  EXPECT_TRUE(server_.running());
}

TEST_F(FirstLight, LastClientLeavingResetsTheServer) {
  ReadySignalCounter ready(server_.pid());
  {
    auto a = Client();
    auto b = Client();
    ExpectServed(*a);
    ExpectServed(*b);
    a.reset();
    // One client is still connected: no reset yet.
    ExpectServed(*b);
    EXPECT_EQ(readySignals.load(), 0);
  }
  EXPECT_TRUE(ready.WaitFor(1));
  ExpectServed(*Client());
}

TEST_F(FirstLight, ClientRefusedAtSetUpDoesNotResetTheServer) {
  ReadySignalCounter ready(server_.pid());
  auto steady = Client();
  {
    RawClient c;
    ASSERT_TRUE(c.connectDisplay(server_.display()));
    ASSERT_TRUE(c.sendPrefix({}, {}, 11, 1));
    EXPECT_TRUE(c.waitForClose());
  }
  ExpectServed(*steady);
  EXPECT_EQ(readySignals.load(), 0);
}

TEST(FirstLightTermination, ExitsCleanlyAndRemovesItsFiles) {
  // A display window of this process's own, so that no server of a test
  // running beside it takes the number once this one has let it go.
  ServerOptions options;
  options.firstDisplay = ReservedDisplayBlock();
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();
  const std::string lock = "/tmp/.Hearthway" + std::to_string(server.display()) + "-lock";
  const std::string socketPath = server.socketPath();
  ASSERT_TRUE(Exists(lock));
  ASSERT_TRUE(Exists(socketPath));
  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server.display()));
  ASSERT_TRUE(c.handshake());
  const int status = server.stop();
  EXPECT_FALSE(server.killed());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                               << server.serverOutput();
  EXPECT_FALSE(Exists(lock));
  EXPECT_FALSE(Exists(socketPath));
  EXPECT_TRUE(c.waitForClose());
}

TEST(FirstLightOptions, NoResetKeepsTheGeneration) {
  ServerOptions options;
  options.args = {"-noreset"};
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();
  ReadySignalCounter ready(server.pid());
  {
    RawClient c;
    ASSERT_TRUE(c.connectDisplay(server.display()));
    ASSERT_TRUE(c.handshake());
  }
  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server.display()));
  ASSERT_TRUE(c.handshake());
  const int seq = c.send(c.request(kGetInputFocus));
  EXPECT_TRUE(c.readReplyOrError(static_cast<uint16_t>(seq)).isReply());
  EXPECT_EQ(readySignals.load(), 0);
  const int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server.serverOutput();
}

TEST(FirstLightOptions, TerminateWhenTheLastClientLeaves) {
  ServerOptions options;
  options.args = {"-terminate"};
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();
  {
    RawClient c;
    ASSERT_TRUE(c.connectDisplay(server.display()));
    ASSERT_TRUE(c.handshake());
  }
  for (int waited = 0; waited < 10000 && server.running(); waited += 10) usleep(10000);
  EXPECT_FALSE(server.running());
  const int status = server.stop();
  EXPECT_FALSE(server.killed());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                               << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
