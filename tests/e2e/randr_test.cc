// RANDR on the wire, from clients of either byte order, on the product's
// rootless screen over the virtual Mac's main display: the sizes offered
// (the screen's own, then the display's modes), a change of size with its
// screen-change event and ConfigureNotify on the root, the timestamps that
// guard a change, and the stock xrandr and xdpyinfo after a change.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryVersion = 0, SetScreenConfig = 2, SelectInput = 4, GetScreenInfo = 5 };
enum : uint8_t { StatusSuccess = 0, StatusInvalidConfigTime = 1, StatusInvalidTime = 2 };
constexpr uint16_t kRotate0 = 1;

// What GetScreenInfo answers.
struct ScreenInfoReply {
  uint8_t rotations = 0;
  uint32_t timestamp = 0, configTimestamp = 0;
  uint16_t sizeID = 0, rate = 0;
  struct Size {
    uint16_t width, height, mmWidth, mmHeight;
  };
  std::vector<Size> sizes;
  std::vector<uint16_t> rates;  // per size: its count, then its rates
};

class Randr : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.mode = "";  // the product's rootless mode, with the display's modes to choose from
    StartSharedServer(options);
  }

  void SetUp() override {
    c_ = Connect();
    ASSERT_TRUE(c_);
  }
  // Every test leaves the screen at its own size.
  void TearDown() override {
    if (!c_) return;
    const ScreenInfoReply info = Info(*c_);
    if (info.sizeID != 0) {
      EXPECT_EQ(Set(*c_, 0, info.configTimestamp).data1(), StatusSuccess);
    }
  }

  std::unique_ptr<RawClient> Connect(uint32_t minor = 1) {
    auto c = std::make_unique<RawClient>(GetParam());
    if (!c->connectDisplay(server_->display()) || !c->handshake(&setup_)) return nullptr;
    Packet ext = Ask(*c, c->request(X_QueryExtension).put16(5).put16(0).putString("RANDR").pad());
    if (!ext.isReply() || ext.card8(8) != 1) return nullptr;
    major_ = ext.card8(9);
    event_ = ext.card8(10);
    Packet version = Ask(*c, Rr(*c, QueryVersion).put32(1).put32(minor));
    if (!version.isReply() || version.card32(8) != 1 || version.card32(12) != 1) return nullptr;
    return c;
  }
  Packet Ask(RawClient& c, const Request& r, std::vector<Packet>* events = nullptr) {
    return c.readReplyOrError(static_cast<uint16_t>(c.send(r)), kDefaultTimeoutMs, events);
  }
  Request Rr(RawClient& c, uint8_t minor) { return c.request(major_, minor); }
  uint32_t Root() const { return setup_.roots[0].root; }

  ScreenInfoReply Info(RawClient& c) {
    Packet p = Ask(c, Rr(c, GetScreenInfo).put32(Root()));
    ScreenInfoReply out;
    EXPECT_TRUE(p.isReply());
    if (!p.isReply()) return out;
    EXPECT_EQ(p.card32(8), Root());
    out.rotations = p.data1();
    out.timestamp = p.card32(12);
    out.configTimestamp = p.card32(16);
    out.sizeID = p.card16(22);
    out.rate = p.card16(26);
    const int n = p.card16(20), rates = p.card16(28);
    EXPECT_EQ(p.replyLength() * 4, (n * 8 + rates * 2 + 3u) & ~3u);
    for (int i = 0; i < n; i++) {
      const size_t at = 32 + 8 * i;
      out.sizes.push_back({p.card16(at), p.card16(at + 2), p.card16(at + 4), p.card16(at + 6)});
    }
    for (int i = 0; i < rates; i++) out.rates.push_back(p.card16(32 + 8 * n + 2 * i));
    return out;
  }
  // SetScreenConfig at rate 60 (for a client that knows rates), keeping the
  // events that arrive before the reply.
  Packet Set(RawClient& c, uint16_t sizeID, uint32_t configTimestamp, uint32_t time = 0,
             std::vector<Packet>* events = nullptr, uint16_t rotation = kRotate0, bool withRate = true) {
    Request r = Rr(c, SetScreenConfig).put32(Root()).put32(time).put32(configTimestamp).put16(sizeID).put16(rotation);
    if (withRate) r.put16(60).put16(0);
    return Ask(c, r, events);
  }
  std::vector<Packet> OfType(const std::vector<Packet>& events, uint8_t type) {
    std::vector<Packet> out;
    for (const Packet& p : events)
      if (p.isEvent() && p.eventCode() == type) out.push_back(p);
    return out;
  }
  // The events a request itself caused: those stamped with its sequence
  // number. The display's own change reaches the server later, from the
  // application, and tells the root's clients once more, stamped with
  // whatever request came last.
  std::vector<Packet> OfRequest(const std::vector<Packet>& events, const Packet& reply) {
    std::vector<Packet> out;
    for (const Packet& p : events)
      if (p.sequence() == reply.sequence()) out.push_back(p);
    return out;
  }

  std::unique_ptr<RawClient> c_;
  SetupInfo setup_;
  uint8_t major_ = 0, event_ = 0;
};

TEST_P(Randr, OffersTheScreenSizeThenTheDisplayModesAtTheirRates) {
  const ScreenInfoReply info = Info(*c_);
  EXPECT_EQ(info.rotations, kRotate0);
  EXPECT_EQ(info.sizeID, 0) << "the screen's own size is in force";
  EXPECT_EQ(info.rate, 60);
  ASSERT_GE(info.sizes.size(), 4u);
  EXPECT_EQ(info.sizes[0].width, setup_.roots[0].width);
  EXPECT_EQ(info.sizes[0].height, setup_.roots[0].height);
  EXPECT_EQ(info.sizes[2].width, 1280);
  EXPECT_EQ(info.sizes[2].height, 800);
  // One rate per size: a count of 1 and 60 Hz.
  ASSERT_EQ(info.rates.size(), info.sizes.size() * 2);
  for (size_t i = 0; i < info.rates.size(); i += 2) EXPECT_EQ(info.rates[i], 1) << i;
  for (size_t i = 1; i < info.rates.size(); i += 2) EXPECT_EQ(info.rates[i], 60) << i;

  // A client that announced 1.0 learns no rates.
  auto old = Connect(0);
  ASSERT_TRUE(old);
  const ScreenInfoReply noRates = Info(*old);
  EXPECT_EQ(noRates.sizes.size(), info.sizes.size());
  EXPECT_TRUE(noRates.rates.empty());
}

TEST_P(Randr, ScreenChangeNotifyCarriesTheSizeIdAndTimestamps) {
  ASSERT_EQ(c_->errorOf(Rr(*c_, SelectInput).put32(Root()).put16(1).put16(0).encode()), Success);
  ASSERT_EQ(c_->errorOf(c_->request(X_ChangeWindowAttributes).put32(Root()).put32(CWEventMask)
                            .put32(StructureNotifyMask).encode()),
            Success);
  const ScreenInfoReply before = Info(*c_);
  std::vector<Packet> events;
  Packet reply = Set(*c_, 2, before.configTimestamp, 0, &events);
  ASSERT_TRUE(reply.isReply());
  EXPECT_EQ(reply.data1(), StatusSuccess);
  EXPECT_EQ(reply.card32(12), before.configTimestamp);
  EXPECT_EQ(reply.card32(16), Root());
  const uint32_t setTime = reply.card32(8);

  std::vector<Packet> changes = OfType(events, static_cast<uint8_t>(event_));
  ASSERT_EQ(changes.size(), 1u);
  const Packet& e = changes[0];
  EXPECT_EQ(e.data1(), kRotate0);
  EXPECT_EQ(e.sequence(), static_cast<uint16_t>(c_->sequence()));
  EXPECT_EQ(e.card32(4), before.timestamp) << "the event goes out before the change's own time is kept";
  EXPECT_EQ(e.card32(8), before.configTimestamp);
  EXPECT_EQ(e.card32(12), Root());
  EXPECT_EQ(e.card32(16), Root());
  EXPECT_EQ(e.card16(20), 2) << "size ID";
  EXPECT_EQ(e.card16(24), 1280);
  EXPECT_EQ(e.card16(26), 800);
  EXPECT_EQ(e.card16(28), before.sizes[2].mmWidth);
  EXPECT_EQ(e.card16(30), before.sizes[2].mmHeight);

  std::vector<Packet> configures = OfRequest(OfType(events, ConfigureNotify), reply);
  ASSERT_EQ(configures.size(), 1u);
  EXPECT_EQ(configures[0].card32(4), Root());
  EXPECT_EQ(configures[0].card32(8), Root());
  EXPECT_EQ(configures[0].card16(20), 1280);
  EXPECT_EQ(configures[0].card16(22), 800);

  const ScreenInfoReply after = Info(*c_);
  EXPECT_EQ(after.sizeID, 2);
  EXPECT_EQ(after.timestamp, setTime);

  // Back to the screen's own size: the event carries the first change's time.
  events.clear();
  reply = Set(*c_, 0, after.configTimestamp, 0, &events);
  ASSERT_TRUE(reply.isReply());
  EXPECT_EQ(reply.data1(), StatusSuccess);
  changes = OfType(events, static_cast<uint8_t>(event_));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].card32(4), setTime);
  EXPECT_EQ(changes[0].card16(20), 0);
  EXPECT_EQ(changes[0].card16(24), before.sizes[0].width);
  EXPECT_EQ(OfRequest(OfType(events, ConfigureNotify), reply).size(), 1u);
}

TEST_P(Randr, StaleTimesAreRefusedAndChangeNothing) {
  const ScreenInfoReply info = Info(*c_);
  Packet staleConfig = Set(*c_, 1, info.configTimestamp - 1);
  ASSERT_TRUE(staleConfig.isReply());
  EXPECT_EQ(staleConfig.data1(), StatusInvalidConfigTime);
  ASSERT_EQ(Set(*c_, 1, info.configTimestamp).data1(), StatusSuccess);
  const ScreenInfoReply changed = Info(*c_);
  Packet early = Set(*c_, 2, changed.configTimestamp, changed.timestamp - 1);
  ASSERT_TRUE(early.isReply());
  EXPECT_EQ(early.data1(), StatusInvalidTime);
  EXPECT_EQ(Info(*c_).sizeID, 1);
}

TEST_P(Randr, BadConfigurationsGiveErrors) {
  const ScreenInfoReply info = Info(*c_);
  struct Case {
    const char* what;
    uint16_t sizeID, rotation;
    bool withRate;
    int error;
  };
  const Case cases[] = {
      {"two rotation bits", 1, 3, true, BadValue},
      {"an unsupported rotation", 1, 2, true, BadMatch},
      {"a size not offered", static_cast<uint16_t>(info.sizes.size()), kRotate0, true, BadValue},
      {"no rate from a client that knows rates", 1, kRotate0, false, BadLength},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Packet p = Set(*c_, k.sizeID, info.configTimestamp, 0, nullptr, k.rotation, k.withRate);
    ASSERT_TRUE(p.isError());
    EXPECT_EQ(p.errorCode(), k.error);
  }
  EXPECT_EQ(c_->errorOf(Rr(*c_, SelectInput).put32(Root()).put16(2).put16(0).encode()), BadValue);
  EXPECT_EQ(c_->errorOf(Rr(*c_, GetScreenInfo).put32(0x0badbad0).encode()), BadWindow);
  EXPECT_EQ(c_->errorOf(Rr(*c_, 1).put32(Root()).encode()), BadRequest);
  EXPECT_EQ(Info(*c_).sizeID, 0);
}

TEST_P(Randr, AClientThatMissedAChangeHearsOfItWhenItSelects) {
  auto other = Connect();
  ASSERT_TRUE(other);
  const ScreenInfoReply info = Info(*c_);
  ASSERT_EQ(Set(*c_, 1, info.configTimestamp).data1(), StatusSuccess);
  // Selecting twice keeps one selection: one event, at the first.
  std::vector<Packet> events;
  ASSERT_EQ(other->errorOf(Rr(*other, SelectInput).put32(Root()).put16(1).put16(0).encode(), nullptr, 1, &events),
            Success);
  ASSERT_EQ(other->errorOf(Rr(*other, SelectInput).put32(Root()).put16(1).put16(0).encode(), nullptr, 1, &events),
            Success);
  std::vector<Packet> changes = OfType(events, static_cast<uint8_t>(event_));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].card16(20), 1);
  // The config timestamp of the event is accepted back.
  EXPECT_EQ(Set(*other, 0, changes[0].card32(8)).data1(), StatusSuccess);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Randr, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSBFirst") : "MSBFirst";
                         });

// The product's rootless mode, without resets between clients so that a
// size chosen by one stays for the next.
ServerOptions StockOptions(std::vector<std::string> env = {}) {
  ServerOptions options;
  options.mode = "";
  options.args = {"-noreset"};
  options.env = std::move(env);
  return options;
}

// Stock clients: xrandr lists and switches, and a client connecting after
// the switch reads the new size from the connection block.
TEST(RandrStock, XrandrSwitchesAndNewClientsSeeTheNewSize) {
  ServerHarness server{StockOptions()};
  ASSERT_TRUE(server.start()) << server.error();
  CommandResult q = server.run({"xrandr", "-q"});
  ASSERT_EQ(q.exitCode(), 0) << q.err;
  EXPECT_TRUE(HasInOrder(q.out, {"*0", "1440 x 900", "1280 x 800", "1024 x 640", "800 x 500"})) << q.out;
  EXPECT_EQ(q.out.find("2880"), std::string::npos) << "a mode unsafe for the hardware is not offered";
  CommandResult s = server.run({"xrandr", "-s", "2"});
  EXPECT_EQ(s.exitCode(), 0) << s.err;
  CommandResult d = server.run({"xdpyinfo"});
  EXPECT_NE(d.out.find("dimensions:    1280x800 pixels"), std::string::npos) << d.out;
  CommandResult back = server.run({"xrandr", "-s", "0"});
  EXPECT_EQ(back.exitCode(), 0) << back.err;
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

// A display that does not say its refresh rate offers its modes at 60 Hz,
// and a switch asked at 60 Hz finds them.
TEST(RandrStock, ADisplayReportingRateZeroSwitchesAtSixtyHertz) {
  ServerHarness server{StockOptions({"HW_VMAC_PRESET=refresh-zero"})};
  ASSERT_TRUE(server.start()) << server.error();
  CommandResult s = server.run({"xrandr", "-s", "2", "-r", "60"});
  EXPECT_EQ(s.exitCode(), 0) << s.out << s.err;
  CommandResult q = server.run({"xrandr", "-q"});
  EXPECT_NE(q.out.find("*2   1280 x 800"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find("*60"), std::string::npos) << q.out;
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
