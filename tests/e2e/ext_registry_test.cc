// Extensions as clients see them: QueryExtension, ListExtensions,
// BIG-REQUESTS and XC-MISC, in both byte orders, and the server's own
// command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class Extensions : public SharedServerSuite {
 protected:
  void Connect(RawClient& c, SetupInfo* setup = nullptr) {
    ASSERT_TRUE(c.connectDisplay(server_->display())) << c.error();
    ASSERT_TRUE(c.handshake(setup)) << c.error() << server_->serverOutput();
  }

  struct Query {
    bool present;
    uint8_t opcode, event, error;
  };
  static Query QueryExt(RawClient& c, const std::string& name) {
    int seq = c.send(c.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0)
                         .putString(name).pad());
    Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
    EXPECT_TRUE(p.isReply()) << name;
    return {p.card8(8) != 0, p.card8(9), p.card8(10), p.card8(11)};
  }

  static Packet Answer(RawClient& c, const Request& r) {
    int seq = c.send(r);
    return c.readReplyOrError(static_cast<uint16_t>(seq));
  }
};

TEST_F(Extensions, QueryIsExactAndCaseSensitive) {
  RawClient c;
  Connect(c);
  Query big = QueryExt(c, "BIG-REQUESTS");
  Query misc = QueryExt(c, "XC-MISC");
  EXPECT_TRUE(big.present);
  EXPECT_TRUE(misc.present);
  EXPECT_GE(big.opcode, 128);
  EXPECT_LT(big.opcode, misc.opcode);
  EXPECT_EQ(big.event, 0);
  EXPECT_EQ(big.error, 0);
  for (const char* absent : {"big-requests", "BIG-REQUEST", "BIG-REQUESTSX", "", "Composite", "XEVIE", "XINERAMA"}) {
    Query q = QueryExt(c, absent);
    EXPECT_FALSE(q.present) << absent;
    EXPECT_EQ(q.opcode, 0) << absent;
  }
}

TEST_F(Extensions, QueryAndListCheckTheirLengths) {
  RawClient c;
  Connect(c);
  auto errorOf = [&](const std::vector<uint8_t>& bytes) {
    c.sendRaw(bytes, 1);
    Packet p = c.readReplyOrError(static_cast<uint16_t>(c.sequence()));
    return p.isError() ? p.errorCode() : -1;
  };
  // Name longer than the request; request longer than the name.
  EXPECT_EQ(errorOf(c.request(X_QueryExtension).put16(20).put16(0).putString("XC-MISC").pad().encode()), BadLength);
  EXPECT_EQ(errorOf(c.request(X_QueryExtension).put16(2).put16(0).putString("XC-MISC").pad().encode()), BadLength);
  EXPECT_EQ(errorOf(c.request(X_QueryExtension).encodeWithLength(1)), BadLength);
  EXPECT_EQ(errorOf(c.request(X_ListExtensions).put32(0).encode()), BadLength);
  // The connection is still good.
  EXPECT_TRUE(QueryExt(c, "XC-MISC").present);
}

TEST_F(Extensions, ListNamesEveryRegisteredExtension) {
  RawClient c;
  Connect(c);
  Packet p = Answer(c, c.request(X_ListExtensions));
  ASSERT_TRUE(p.isReply());
  int n = p.data1();
  std::vector<std::string> names;
  size_t at = 32;
  for (int i = 0; i < n; i++) {
    size_t len = p.card8(at);
    names.push_back(p.reader().string(at + 1, len));
    at += 1 + len;
  }
  ASSERT_TRUE(p.reader().ok());
  EXPECT_EQ(p.replyLength(), (at - 32 + 3) / 4);
  EXPECT_NE(std::find(names.begin(), names.end(), "BIG-REQUESTS"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "XC-MISC"), names.end());
  for (const std::string& name : names) EXPECT_TRUE(QueryExt(c, name).present) << name;
}

TEST_F(Extensions, StockClientListsThem) {
  CommandResult r = server_->run({"xdpyinfo", "-queryExtensions"});
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_NE(r.out.find("    BIG-REQUESTS  (opcode: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    XC-MISC  (opcode: "), std::string::npos) << r.out;
  // The announced limit is what the input layer accepts (4 MiB), not more.
  EXPECT_NE(r.out.find("maximum request size:  4194304 bytes"), std::string::npos) << r.out;
}

TEST_F(Extensions, BigRequestsInBothByteOrders) {
  RawClient lsb(ByteOrder::LSBFirst);
  Connect(lsb);
  uint8_t opcode = QueryExt(lsb, "BIG-REQUESTS").opcode;
  ASSERT_NE(opcode, 0);
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    RawClient c(order);
    Connect(c);
    Packet p = Answer(c, c.request(opcode, 0));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.replyLength(), 0u);
    EXPECT_EQ(p.card32(8), 1048576u);  // the input layer's 4 MiB, in units
    // Wrong minor opcode, wrong length.
    p = Answer(c, c.request(opcode, 1));
    ASSERT_TRUE(p.isError());
    EXPECT_EQ(p.errorCode(), BadRequest);
    EXPECT_EQ(p.majorOpcode(), opcode);
    EXPECT_EQ(p.minorOpcode(), 1);
    p = Answer(c, c.request(opcode, 0).put32(0));
    ASSERT_TRUE(p.isError());
    EXPECT_EQ(p.errorCode(), BadLength);
  }
}

// Once enabled, a request may be longer than 16 bits of length allow.
TEST_F(Extensions, BigRequestCarriesALargeProperty) {
  RawClient c;
  SetupInfo setup;
  Connect(c, &setup);
  uint8_t opcode = QueryExt(c, "BIG-REQUESTS").opcode;
  ASSERT_TRUE(Answer(c, c.request(opcode, 0)).isReply());
  std::string data(300 * 1024 + 3, 'x');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + i % 26);
  uint32_t root = setup.roots.at(0).root;
  Request change = c.request(X_ChangeProperty, PropModeReplace);
  change.put32(root).put32(XA_CUT_BUFFER0).put32(XA_STRING).put8(8).put8(0).put16(0)
      .put32(static_cast<uint32_t>(data.size())).putString(data).pad();
  ASSERT_TRUE(c.sendRaw(change.encodeBig(), 1));
  Packet p = Answer(c, c.request(X_GetProperty, 1).put32(root).put32(XA_CUT_BUFFER0).put32(XA_STRING).put32(0)
                           .put32(0x7FFFFFFF));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card32(16), data.size());
  EXPECT_EQ(p.reader().string(32, data.size()), data);
}

TEST_F(Extensions, XCMiscInBothByteOrders) {
  RawClient lsb;
  Connect(lsb);
  uint8_t opcode = QueryExt(lsb, "XC-MISC").opcode;
  ASSERT_NE(opcode, 0);
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    RawClient c(order);
    SetupInfo setup;
    Connect(c, &setup);
    Packet v = Answer(c, c.request(opcode, 0).put16(1).put16(1));
    ASSERT_TRUE(v.isReply());
    EXPECT_EQ(v.card16(8), 1);
    EXPECT_EQ(v.card16(10), 1);

    auto inRange = [&](uint32_t id) { return (id & ~setup.ridMask) == setup.ridBase; };
    Packet r = Answer(c, c.request(opcode, 1));
    ASSERT_TRUE(r.isReply());
    EXPECT_TRUE(inRange(r.card32(8))) << std::hex << r.card32(8);
    EXPECT_GT(r.card32(12), 0u);
    EXPECT_LE(r.card32(12), setup.ridMask + 1);

    Packet none = Answer(c, c.request(opcode, 2).put32(0));
    ASSERT_TRUE(none.isReply());
    EXPECT_EQ(none.replyLength(), 0u);
    EXPECT_EQ(none.card32(8), 0u);

    Packet list = Answer(c, c.request(opcode, 2).put32(5));
    ASSERT_TRUE(list.isReply());
    ASSERT_EQ(list.card32(8), 5u);
    EXPECT_EQ(list.replyLength(), 5u);
    std::set<uint32_t> ids;
    for (int i = 0; i < 5; i++) {
      uint32_t id = list.card32(32 + 4 * i);
      EXPECT_TRUE(inRange(id)) << std::hex << id;
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 5u);

    // More than the range holds: at most the whole range comes back.
    Packet all = Answer(c, c.request(opcode, 2).put32(0x3FFFFFFF));
    ASSERT_TRUE(all.isReply());
    EXPECT_LE(all.card32(8), setup.ridMask + 1);
    EXPECT_EQ(all.replyLength(), all.card32(8));

    Packet huge = Answer(c, c.request(opcode, 2).put32(0xFFFFFFFF));
    ASSERT_TRUE(huge.isError());
    EXPECT_EQ(huge.errorCode(), BadAlloc);

    for (auto [minor, extra] : {std::pair<uint8_t, int>{0, 0}, {1, 1}, {2, 0}, {2, 2}}) {
      Request bad = c.request(opcode, minor);
      for (int k = 0; k < extra; k++) bad.put32(0);
      Packet e = Answer(c, bad);
      ASSERT_TRUE(e.isError()) << int(minor);
      EXPECT_EQ(e.errorCode(), BadLength) << int(minor);
    }
    Packet e = Answer(c, c.request(opcode, 3));
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.errorCode(), BadRequest);
  }
}

// Errors from the extensions' request tables carry the request's major and
// minor opcode, in either byte order: minors outside a table, and requests
// of a length their row does not allow.
TEST_F(Extensions, TableErrorsNameTheRequestInBothByteOrders) {
  struct Case {
    const char* extension;
    uint8_t minor;
    int extraWords;  // after the request's own fields
    int fields;      // the request's own 32-bit words after the header
    uint8_t error;
  } cases[] = {
      {"BIG-REQUESTS", 1, 0, 0, BadRequest},  {"BIG-REQUESTS", 77, 0, 0, BadRequest},
      {"BIG-REQUESTS", 255, 3, 0, BadRequest}, {"BIG-REQUESTS", 0, 1, 0, BadLength},
      {"XC-MISC", 3, 0, 0, BadRequest},       {"XC-MISC", 128, 1, 0, BadRequest},
      {"XC-MISC", 0, 1, 1, BadLength},        {"XC-MISC", 0, -1, 1, BadLength},
      {"XC-MISC", 1, 2, 0, BadLength},        {"XC-MISC", 2, -1, 1, BadLength},
      {"XC-MISC", 2, 5, 1, BadLength},
  };
  RawClient probe;
  Connect(probe);
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    RawClient c(order);
    Connect(c);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.extension) + " minor " + std::to_string(k.minor) + " extra " +
                   std::to_string(k.extraWords) + (order == ByteOrder::MSBFirst ? " MSB" : " LSB"));
      const uint8_t major = QueryExt(probe, k.extension).opcode;
      ASSERT_NE(major, 0);
      Request r = c.request(major, k.minor);
      for (int i = 0; i < k.fields + k.extraWords; i++) r.put32(0);
      Packet p = Answer(c, r);
      ASSERT_TRUE(p.isError());
      EXPECT_EQ(p.errorCode(), k.error);
      EXPECT_EQ(p.majorOpcode(), major);
      EXPECT_EQ(p.minorOpcode(), k.minor);
    }
    // The connection is still in step afterwards.
    EXPECT_TRUE(Answer(c, c.request(QueryExt(probe, "XC-MISC").opcode, 1)).isReply());
  }
}

// xrdb loads a resource database larger than a request without BIG-REQUESTS
// can carry, and reads it back whole.
TEST_F(Extensions, StockClientLoadsAQuarterMegabyteDatabase) {
  // A client stays connected throughout, so that the server does not reset
  // (and lose the root window's properties) between the two commands.
  RawClient c;
  Connect(c);
  char path[] = "/tmp/hw-xrdb-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text;
  for (int i = 0; text.size() <= 300 * 1024; i++) {
    char line[96];
    std::snprintf(line, sizeof line, "hwtest.resource%06d:\tvalue number %06d of the database\n", i, i);
    text += line;
  }
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  CommandResult load = server_->run({"xrdb", "-nocpp", "-load", path});
  unlink(path);
  ASSERT_EQ(load.exitCode(), 0) << load.describe() << load.err;
  CommandResult query = server_->run({"xrdb", "-query"});
  ASSERT_EQ(query.exitCode(), 0) << query.describe() << query.err;
  EXPECT_EQ(query.out.size(), text.size());
  EXPECT_TRUE(query.out == text);
  server_->run({"xrdb", "-remove"});
}

// ---- The server's command line -------------------------------------------------

TEST(ServerCommandLine, HelpPrintsUsageAndExitsZero) {
  CommandResult r = RunCommand({HW_BINARY_DIR "/hearthway", "-help"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 0);
  EXPECT_NE(r.err.find("use: X [:<display>] [option]\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("-extension name        Disable extension\n"), std::string::npos);
}

TEST(ServerCommandLine, UnknownOptionExitsOne) {
  CommandResult r = RunCommand({HW_BINARY_DIR "/hearthway", "-no-such-option"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 1);
  EXPECT_EQ(r.err.rfind("Unrecognized option: -no-such-option\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Fatal server error:\nUnrecognized option: -no-such-option\n"), std::string::npos) << r.err;
}

TEST(ServerCommandLine, BadDisplayNameExitsOne) {
  CommandResult r = RunCommand({HW_BINARY_DIR "/hearthway", ":1/2"});
  ASSERT_TRUE(r.exited()) << r.describe();
  EXPECT_EQ(r.exitCode(), 1);
  EXPECT_NE(r.err.find("Bad display name: :1/2\n"), std::string::npos) << r.err;
}

// "-extension" takes an extension out and the next ones move down.
TEST(ServerCommandLine, DisabledExtensionIsAbsent) {
  ServerOptions options;
  options.args = {"-extension", "BIG-REQUESTS"};
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();
  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server.display()));
  ASSERT_TRUE(c.handshake());
  int seq = c.send(c.request(X_QueryExtension).put16(12).put16(0).putString("BIG-REQUESTS").pad());
  Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card8(8), 0);
  c.close();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
