// Property values kept by the proxy, against the built server: a value set
// through the proxy is read back through it (the server sends only the tag)
// and by a client of the server itself (the server asks the proxy for the
// value); a value set directly is read through the proxy. Stock xprop, and
// raw clients of both byte orders for multi-byte units, slices, type
// mismatches and errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lbxproxy/proxy_child.h"
#include "support/raw_wire_suite.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace {

using hwtest::ByteOrder;
using hwtest::CommandResult;
using hwtest::Packet;
using hwtest::RawClient;
using lbxproxytest::Count;

constexpr uint32_t kAtomInteger = 19;
constexpr uint32_t kAtomString = 31;
constexpr uint8_t kBadValue = 2;
constexpr uint8_t kBadWindow = 3;

class PropsFixture {
 protected:
  void start() {
    ASSERT_TRUE(server_.start()) << server_.error();
    lbxproxytest::ProxyOptions options;
    options.claimFrom = 740;
    proxy_ = std::make_unique<lbxproxytest::Proxy>(server_.displayName(), options);
    ASSERT_TRUE(proxy_->ready()) << "the proxy did not start: " << proxy_->why();
    proxyDisplay_ = proxy_->number();
    ready_ = true;
  }
  void finish() {
    if (proxy_ && ready_) {
      EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy_->stop()));
    }
    EXPECT_EQ(server_.stop() & 0x7f, 0) << server_.serverOutput();
  }

  CommandResult xprop(bool proxied, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"xprop"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!proxied) return server_.run(argv);
    return proxy_->run(argv, hwtest::CommandOptions{}.timeoutMs);
  }

  hwtest::ServerHarness server_;
  int proxyDisplay_ = -1;
  std::unique_ptr<lbxproxytest::Proxy> proxy_;
  bool ready_ = false;
};

class LbxProxyProps : public ::testing::Test, public PropsFixture {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { finish(); }
};

// Set through the proxy, then read through it and directly, in either
// order: every read gives the value set. The proxy kept the value (the
// change carried no data), sent it to the server once when the server asked,
// and answered its own client's read from what it kept.
TEST_F(LbxProxyProps, ValueSetThroughTheProxyReadsTheSameEverywhere) {
  struct Case {
    const char* name;
    const char* format;
    const char* value;
    const char* shown;
    bool proxyReadsFirst;
  } cases[] = {
      {"HW_PROPS_TEXT", "8s", "kept by the proxy", "HW_PROPS_TEXT(STRING) = \"kept by the proxy\"", false},
      {"HW_PROPS_NUMBER", "32c", "305419896", "HW_PROPS_NUMBER(CARDINAL) = 305419896", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string before = proxy_->log();
    const CommandResult set = xprop(true, {"-root", "-f", k.name, k.format, "-set", k.name, k.value});
    ASSERT_EQ(set.exitCode(), 0) << set.describe() << set.err;
    EXPECT_EQ(Count(proxy_->log().substr(before.size()), "bytes kept under tag"), 1u) << proxy_->log();

    const CommandResult first = xprop(k.proxyReadsFirst, {"-root", k.name});
    const CommandResult second = xprop(!k.proxyReadsFirst, {"-root", k.name});
    for (const CommandResult* r : {&first, &second}) {
      ASSERT_EQ(r->exitCode(), 0) << r->describe() << r->err;
      EXPECT_EQ(r->out, std::string(k.shown) + "\n");
    }
    const std::string after = proxy_->log().substr(before.size());
    EXPECT_EQ(Count(after, "sent to the server"), 1u) << after;
    EXPECT_EQ(Count(after, "read from the value kept under tag"), 1u) << after;
    EXPECT_EQ(Count(after, "does not hold"), 0u) << after;
  }
}

// Set directly, read through the proxy: the first read brings the value
// under a tag, the next is answered from the kept value; a change made
// directly drops it and the next read brings the new value.
TEST_F(LbxProxyProps, ValueSetDirectlyReadsTheSameThroughTheProxy) {
  const std::string before = proxy_->log();
  ASSERT_EQ(xprop(false, {"-root", "-f", "HW_PROPS_D", "8s", "-set", "HW_PROPS_D", "set directly"}).exitCode(), 0);
  const std::string shown = "HW_PROPS_D(STRING) = \"set directly\"\n";
  for (int round = 0; round < 2; ++round) {
    const CommandResult r = xprop(true, {"-root", "HW_PROPS_D"});
    ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    EXPECT_EQ(r.out, shown);
  }
  std::string log = proxy_->log().substr(before.size());
  EXPECT_EQ(Count(log, "came under tag"), 1u) << log;
  EXPECT_EQ(Count(log, "read from the value kept under tag"), 1u) << log;

  ASSERT_EQ(xprop(false, {"-root", "-f", "HW_PROPS_D", "8s", "-set", "HW_PROPS_D", "changed"}).exitCode(), 0);
  const CommandResult r = xprop(true, {"-root", "HW_PROPS_D"});
  EXPECT_EQ(r.out, "HW_PROPS_D(STRING) = \"changed\"\n");
  log = proxy_->log().substr(before.size());
  EXPECT_EQ(Count(log, "came under tag"), 2u) << log;
  EXPECT_EQ(Count(log, "dropped"), 1u) << "the direct change invalidates the kept value: " << log;
}

// A value set through the proxy and never read stays with the proxy; when
// the proxy stops it goes to the server first, so the property keeps it.
TEST_F(LbxProxyProps, ValuesTheServerHasNotHadSurviveTheProxysStop) {
  // A client of the server's own holds the server's generation (the last
  // client going away resets the server).
  hwtest::RawClient holder;
  ASSERT_TRUE(holder.connectDisplay(server_.display()) && holder.handshake()) << holder.error();
  const CommandResult set = xprop(true, {"-root", "-f", "HW_PROPS_S", "8s", "-set", "HW_PROPS_S", "outlives"});
  ASSERT_EQ(set.exitCode(), 0) << set.describe() << set.err;
  ready_ = false;
  EXPECT_TRUE(lbxproxytest::ExitedCleanly(proxy_->stop()));
  EXPECT_EQ(Count(proxy_->log(), "sent before stopping"), 1u) << proxy_->log();
  const CommandResult r = xprop(false, {"-root", "HW_PROPS_S"});
  EXPECT_EQ(r.out, "HW_PROPS_S(STRING) = \"outlives\"\n");
}

// ---- Raw clients of both byte orders ------------------------------------------

uint32_t InternAtom(RawClient& c, const std::string& name) {
  const int seq = c.send(c.request(16, 0).put16(uint16_t(name.size())).put16(0).putString(name).pad());
  const Packet p = c.readReplyOrError(uint16_t(seq));
  return p.isReply() ? p.card32(8) : 0;
}

// A ChangeProperty request of `units` items of `format` bits, their bytes
// in `data`.
hwtest::Request ChangeProperty(RawClient& c, uint8_t mode, uint32_t window, uint32_t atom, uint32_t type,
                               uint8_t format, uint32_t units, const void* data, size_t bytes) {
  hwtest::Request r = c.request(18, mode);
  r.put32(window).put32(atom).put32(type).put8(format).put8(0).put16(0).put32(units).putBytes(data, bytes).pad();
  return r;
}

std::vector<uint8_t> Units(ByteOrder order, unsigned format, const std::vector<uint32_t>& values) {
  hwtest::WireWriter w(order);
  for (uint32_t v : values) {
    if (format == 8) w.put8(uint8_t(v));
    if (format == 16) w.put16(uint16_t(v));
    if (format == 32) w.put32(v);
  }
  return w.take();
}

std::vector<uint32_t> ReadUnits(const Packet& p, unsigned format, size_t count) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 32 + i * (format / 8);
    out.push_back(format == 8 ? p.card8(at) : format == 16 ? p.card16(at) : p.card32(at));
  }
  return out;
}

class LbxProxyPropsWire : public ::testing::TestWithParam<ByteOrder>, public PropsFixture {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { finish(); }

  std::unique_ptr<RawClient> connect(ByteOrder order, bool proxied) {
    auto c = std::make_unique<RawClient>(order);
    hwtest::SetupInfo setup;
    if (!c->connectDisplay(proxied ? proxyDisplay_ : server_.display()) || !c->handshake(&setup) ||
        setup.roots.empty()) {
      ADD_FAILURE() << "cannot connect: " << c->error();
      return nullptr;
    }
    root_ = setup.roots[0].root;
    return c;
  }
  Packet getProperty(RawClient& c, uint32_t atom, uint32_t type, uint32_t offset, uint32_t length,
                     uint8_t remove = 0) {
    const int seq = c.send(c.request(20, remove).put32(root_).put32(atom).put32(type).put32(offset).put32(length));
    return c.readReplyOrError(uint16_t(seq));
  }

  uint32_t root_ = 0;
};

ByteOrder Other(ByteOrder o) { return o == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst; }

// A client of the test's order stores values of each unit size through the
// proxy; a client of the server itself, then clients of the proxy of either
// order, read them whole and in slices, with the core's answers to a wrong
// type and an offset past the end.
TEST_P(LbxProxyPropsWire, UnitsKeepTheirValueAcrossByteOrders) {
  struct Property {
    const char* name;
    unsigned format;
    std::vector<uint32_t> values;
  } properties[] = {
      {"HW_PROPS_W32", 32, {0x01020304u, 0xa0b0c0d0u, 7, 0xfffffffeu}},
      {"HW_PROPS_W16", 16, {0x0102, 0xa0b0, 7, 0xfffe, 0x8001}},
      {"HW_PROPS_W8", 8, {'a', 'b', 'c', 0, 0xff}},
  };
  auto writer = connect(GetParam(), true);
  ASSERT_TRUE(writer);
  for (const Property& p : properties) {
    SCOPED_TRACE(p.name);
    const uint32_t atom = InternAtom(*writer, p.name);
    ASSERT_NE(atom, 0u);
    const std::vector<uint8_t> data = Units(GetParam(), p.format, p.values);
    const int change = writer->send(ChangeProperty(*writer, 0, root_, atom, kAtomInteger, uint8_t(p.format),
                                                   uint32_t(p.values.size()), data.data(), data.size()));
    // ChangeProperty has no reply: the next answer is the round trip's.
    const int sync = writer->send(writer->request(43));
    const Packet next = writer->readPacket();
    ASSERT_TRUE(next.isReply()) << int(next.type());
    EXPECT_EQ(next.sequence(), uint16_t(sync)) << "an answer for ChangeProperty " << change << " came through";

    const uint32_t n = uint32_t(p.values.size() * p.format / 8);
    struct Read {
      ByteOrder order;
      bool proxied;
    } readers[] = {{GetParam(), false}, {GetParam(), true}, {Other(GetParam()), true}, {Other(GetParam()), false}};
    for (const Read& r : readers) {
      SCOPED_TRACE(std::string(r.proxied ? "through the proxy, " : "directly, ") +
                   (r.order == ByteOrder::MSBFirst ? "MSB first" : "LSB first"));
      auto reader = connect(r.order, r.proxied);
      ASSERT_TRUE(reader);
      // Whole, from the second word on, one word; a wrong type.
      struct Slice {
        uint32_t type, offset, length;
        uint32_t fromByte, bytes, after;
      } slices[] = {
          {0, 0, 100, 0, n, 0},
          {kAtomInteger, 1, 100, 4, n - 4, 0},
          {0, 0, 1, 0, 4, n - 4},
          {kAtomString, 0, 100, 0, 0, n},
      };
      for (const Slice& s : slices) {
        const Packet got = getProperty(*reader, atom, s.type, s.offset, s.length);
        ASSERT_TRUE(got.isReply()) << "error " << int(got.errorCode());
        EXPECT_EQ(got.data1(), p.format);
        EXPECT_EQ(got.card32(8), kAtomInteger);
        EXPECT_EQ(got.card32(12), s.after) << "bytes after, offset " << s.offset;
        const size_t unit = p.format / 8;
        ASSERT_EQ(got.card32(16), s.bytes / unit) << "items, offset " << s.offset;
        EXPECT_EQ(got.replyLength(), (s.bytes + 3) / 4);
        const std::vector<uint32_t> want(p.values.begin() + long(s.fromByte / unit),
                                         p.values.begin() + long((s.fromByte + s.bytes) / unit));
        EXPECT_EQ(ReadUnits(got, p.format, s.bytes / unit), want) << "offset " << s.offset;
      }
      const int past = reader->send(
          reader->request(20, 0).put32(root_).put32(atom).put32(0).put32(n / 4 + 1).put32(1));
      Packet error;
      EXPECT_EQ(reader->errorOfSequence(uint16_t(past), &error), kBadValue);
      EXPECT_EQ(error.majorOpcode(), 20);
      EXPECT_EQ(error.minorOpcode(), 0);
    }
  }
  const std::string log = proxy_->log();
  EXPECT_EQ(Count(log, "bytes kept under tag"), 3u) << log;
  EXPECT_EQ(Count(log, "sent to the server"), 3u) << log;
  EXPECT_EQ(Count(log, "does not hold"), 0u) << log;
}

// Changes and reads sent in one go, before any answer: each read sees the
// change before it (the server holds the read until the proxy has sent the
// value it keeps), and a client of the server itself sees the last.
TEST_P(LbxProxyPropsWire, AReadRightAfterAChangeSeesIt) {
  auto c = connect(GetParam(), true);
  ASSERT_TRUE(c);
  const uint32_t atom = InternAtom(*c, "HW_PROPS_PIPE");
  ASSERT_NE(atom, 0u);
  const std::vector<std::string> values = {"first value", "second", "the third value"};
  std::vector<uint8_t> bytes;
  for (const std::string& v : values) {
    const auto change =
        ChangeProperty(*c, 0, root_, atom, kAtomString, 8, uint32_t(v.size()), v.data(), v.size()).encode();
    const auto get = c->request(20, 0).put32(root_).put32(atom).put32(0).put32(0).put32(100).encode();
    bytes.insert(bytes.end(), change.begin(), change.end());
    bytes.insert(bytes.end(), get.begin(), get.end());
  }
  const uint32_t first = c->sequence() + 1;
  ASSERT_TRUE(c->sendRaw(bytes, uint32_t(2 * values.size())));
  for (size_t i = 0; i < values.size(); ++i) {
    const Packet got = c->readPacket();
    ASSERT_TRUE(got.isReply()) << "answer " << i << ": type " << int(got.type());
    EXPECT_EQ(got.sequence(), uint16_t(first + 2 * i + 1)) << "only the reads answer";
    EXPECT_EQ(got.reader().string(32, got.card32(16)), values[i]);
  }
  auto direct = connect(Other(GetParam()), false);
  ASSERT_TRUE(direct);
  const Packet got = getProperty(*direct, atom, 0, 0, 100);
  ASSERT_TRUE(got.isReply());
  EXPECT_EQ(got.reader().string(32, got.card32(16)), values.back());
}

// Prepend and Append go to the server as they are; when the proxy keeps the
// value the server first asks for it, and joins the new items to it.
TEST_P(LbxProxyPropsWire, PrependAndAppendJoinTheKeptValue) {
  auto c = connect(GetParam(), true);
  ASSERT_TRUE(c);
  auto other = connect(Other(GetParam()), true);
  ASSERT_TRUE(other);
  auto direct = connect(GetParam(), false);
  ASSERT_TRUE(direct);
  const uint32_t atom = InternAtom(*c, "HW_PROPS_JOIN");
  ASSERT_NE(atom, 0u);
  // A step without reads leaves the value with the proxy alone for the next.
  struct Step {
    uint8_t mode;
    const char* items;
    const char* value;
    bool read;
  } steps[] = {{0, "abc", "abc", false}, {2, "def", "abcdef", true}, {1, "01", "01abcdef", true},
               {0, "z", "z", false},     {1, "!", "!z", true},         {2, "", "!z", true}};
  for (const Step& k : steps) {
    SCOPED_TRACE(k.value);
    const std::string items = k.items;
    ASSERT_EQ(c->errorOf(ChangeProperty(*c, k.mode, root_, atom, kAtomString, 8, uint32_t(items.size()), items.data(),
                                        items.size())
                             .encode()),
              0);
    if (!k.read) continue;
    for (RawClient* reader : {other.get(), direct.get(), c.get()}) {
      const Packet got = getProperty(*reader, atom, 0, 0, 100);
      ASSERT_TRUE(got.isReply());
      EXPECT_EQ(got.reader().string(32, got.card32(16)), k.value);
    }
  }
}

// The largest value an ordinary request carries goes to the server in one
// piece when the server asks for it, and reads back whole either way.
TEST_P(LbxProxyPropsWire, ALargeValueReadsBackWhole) {
  const uint32_t units = (0xffff * 4 - 24) / 4;
  std::vector<uint32_t> values(units);
  for (uint32_t i = 0; i < units; ++i) values[i] = i * 2654435761u;
  auto writer = connect(GetParam(), true);
  ASSERT_TRUE(writer);
  const uint32_t atom = InternAtom(*writer, "HW_PROPS_LARGE");
  const std::vector<uint8_t> data = Units(GetParam(), 32, values);
  const auto change = ChangeProperty(*writer, 0, root_, atom, kAtomInteger, 32, units, data.data(), data.size());
  ASSERT_EQ(writer->errorOf(change.encode()), 0);
  for (const bool proxied : {false, true}) {
    SCOPED_TRACE(proxied ? "through the proxy" : "directly");
    auto reader = connect(Other(GetParam()), proxied);
    ASSERT_TRUE(reader);
    const Packet got = getProperty(*reader, atom, 0, 0, units);
    ASSERT_TRUE(got.isReply());
    ASSERT_EQ(got.card32(16), units);
    EXPECT_TRUE(ReadUnits(got, 32, units) == values);
  }
  EXPECT_EQ(Count(proxy_->log(), "bytes kept under tag"), 1u);
  EXPECT_EQ(Count(proxy_->log(), "sent to the server"), 1u);
}

// Errors of the requests the proxy carried in their LBX form come back as
// errors of the client's core requests; a deleting read that takes all
// deletes the value, one that leaves bytes after keeps it.
TEST_P(LbxProxyPropsWire, ErrorsAndDeletionAreTheCoreOnes) {
  auto c = connect(GetParam(), true);
  ASSERT_TRUE(c);
  const uint32_t atom = InternAtom(*c, "HW_PROPS_E");
  ASSERT_NE(atom, 0u);
  struct Bad {
    uint8_t opcode;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {18, ChangeProperty(*c, 0, 1, atom, kAtomString, 8, 4, "abcd", 4).encode()},
      {20, c->request(20, 0).put32(1).put32(atom).put32(0).put32(0).put32(1).encode()},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(int(b.opcode));
    ASSERT_TRUE(c->sendRaw(b.bytes, 1));
    Packet error;
    EXPECT_EQ(c->errorOfSequence(uint16_t(c->sequence()), &error), kBadWindow);
    EXPECT_EQ(error.majorOpcode(), b.opcode);
    EXPECT_EQ(error.minorOpcode(), 0);
    EXPECT_EQ(error.badValue(), 1u);
  }

  ASSERT_EQ(c->errorOf(ChangeProperty(*c, 0, root_, atom, kAtomString, 8, 8, "deleteme", 8).encode()), 0);
  // Leaves bytes after: kept.
  Packet got = getProperty(*c, atom, 0, 0, 1, 1);
  ASSERT_TRUE(got.isReply());
  EXPECT_EQ(got.card32(12), 4u);
  EXPECT_EQ(got.reader().string(32, 4), "dele");
  // Takes the rest: deleted.
  got = getProperty(*c, atom, 0, 1, 1, 1);
  ASSERT_TRUE(got.isReply());
  EXPECT_EQ(got.card32(12), 0u);
  EXPECT_EQ(got.reader().string(32, 4), "teme");
  auto direct = connect(GetParam(), false);
  ASSERT_TRUE(direct);
  got = getProperty(*direct, atom, 0, 0, 100);
  ASSERT_TRUE(got.isReply());
  EXPECT_EQ(got.card32(8), 0u) << "the property is gone";
  EXPECT_EQ(got.data1(), 0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, LbxProxyPropsWire, hwtest::kBothByteOrders, hwtest::ByteOrderName);

}  // namespace
