// MIT-SCREEN-SAVER on the wire, from clients of either byte order: the
// saver's state and the idle time, ScreenSaverNotify when the saver turns on
// and off, and the saver window a client describes, which the server
// creates and maps while the saver is on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryVersion = 0, QueryInfo = 1, SelectInput = 2, SetAttributes = 3, UnsetAttributes = 4 };
enum : uint8_t { StateOff = 0, StateOn = 1, StateDisabled = 3 };
enum : uint8_t { KindBlanked = 0, KindInternal = 1, KindExternal = 2 };

class SaverExtension : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  void SetUp() override {
    a_ = Connect();
    ASSERT_TRUE(a_);
    Packet ext = Ask(*a_, a_->request(X_QueryExtension).put16(16).put16(0).putString("MIT-SCREEN-SAVER").pad());
    ASSERT_TRUE(ext.isReply());
    ASSERT_EQ(ext.card8(8), 1) << "MIT-SCREEN-SAVER is present";
    major_ = ext.card8(9);
    event_ = ext.card8(10);
    // The saver disabled, blanking not preferred.
    ASSERT_EQ(a_->errorOf(a_->request(X_SetScreenSaver).put16(0).put16(0).put8(0).put8(0).put16(0).encode()), Success);
  }
  void TearDown() override {
    // Every test leaves the saver off and disabled for the next.
    if (a_) {
      a_->errorOf(a_->request(X_ForceScreenSaver, 0).encode());
      a_->errorOf(a_->request(X_SetScreenSaver).put16(0).put16(0).put8(0).put8(0).put16(0).encode());
    }
  }

  std::unique_ptr<RawClient> Connect() {
    auto c = std::make_unique<RawClient>(GetParam());
    if (!c->connectDisplay(server_->display()) || !c->handshake(&setup_)) return nullptr;
    return c;
  }
  Packet Ask(RawClient& c, const Request& r, std::vector<Packet>* events = nullptr) {
    return c.readReplyOrError(static_cast<uint16_t>(c.send(r)), kDefaultTimeoutMs, events);
  }
  Request Saver(RawClient& c, uint8_t minor) { return c.request(major_, minor); }
  uint32_t Root() const { return setup_.roots[0].root; }
  Packet Info(RawClient& c) { return Ask(c, Saver(c, QueryInfo).put32(Root())); }
  // A 50x40 black input-output saver window at (10, 20).
  int Describe(RawClient& c, uint16_t width = 50, uint8_t windowClass = 1) {
    Request r = Saver(c, SetAttributes).put32(Root()).put16(10).put16(20).put16(width).put16(40).put16(0);
    r.put8(windowClass).put8(0).put32(0).put32(0x2 /* background pixel */).put32(setup_.roots[0].blackPixel);
    return c.errorOf(r.encode());
  }
  // Forces the saver on (1) or off (0) from client c, keeping the events
  // that arrive meanwhile.
  int Force(RawClient& c, uint8_t mode) {
    return c.errorOf(c.request(X_ForceScreenSaver, mode).encode(), nullptr, 1, &pending_);
  }
  // The ScreenSaverNotify events among what arrived by a round trip (and
  // during a Force of this client).
  std::vector<Packet> Notifies(RawClient& c) {
    std::vector<Packet> events, out;
    if (&c == a_.get()) events.swap(pending_);
    Ask(c, c.request(X_GetInputFocus), &events);
    for (Packet& p : events)
      if (p.eventCode() == event_) out.push_back(p);
    return out;
  }

  std::unique_ptr<RawClient> a_;
  std::vector<Packet> pending_;
  SetupInfo setup_;
  uint8_t major_ = 0, event_ = 0;
};

TEST_P(SaverExtension, VersionAndInfoFollowTheSaverSettings) {
  Packet version = Ask(*a_, Saver(*a_, QueryVersion).put8(1).put8(0).put16(0));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 1);
  EXPECT_EQ(version.card16(10), 0);

  Packet disabled = Info(*a_);
  ASSERT_TRUE(disabled.isReply());
  EXPECT_EQ(disabled.data1(), StateDisabled);
  EXPECT_EQ(disabled.card32(12), 0u);
  EXPECT_NE(disabled.card32(8), 0u) << "the saver window's ID";
  EXPECT_EQ(disabled.card32(20), 0u) << "no selection";

  // A ten-minute timeout: the saver is off and comes within ten minutes.
  ASSERT_EQ(a_->errorOf(a_->request(X_SetScreenSaver).put16(600).put16(0).put8(0).put8(0).put16(0).encode()), Success);
  Packet off = Info(*a_);
  ASSERT_TRUE(off.isReply());
  EXPECT_EQ(off.data1(), StateOff);
  EXPECT_LE(off.card32(12), 600000u);
  EXPECT_EQ(off.card32(12) + off.card32(16), 600000u) << "til-or-since plus idle is the timeout";
  EXPECT_EQ(off.card8(24), KindInternal) << "blanking not preferred";

  Packet bad = Ask(*a_, Saver(*a_, QueryInfo).put32(0x0badbad0));
  ASSERT_TRUE(bad.isError());
  EXPECT_EQ(bad.errorCode(), BadDrawable);
}

TEST_P(SaverExtension, DescribedWindowIsTheSaverWhileItIsOn) {
  auto b = Connect();
  ASSERT_TRUE(b);
  ASSERT_EQ(a_->errorOf(Saver(*a_, SelectInput).put32(Root()).put32(1).encode()), Success);
  ASSERT_EQ(Describe(*b), Success);
  const uint32_t window = Info(*a_).card32(8);
  EXPECT_EQ(Info(*a_).card8(24), KindExternal);
  EXPECT_EQ(Info(*a_).card32(20), 1u);

  ASSERT_EQ(b->errorOf(b->request(X_ForceScreenSaver, 1).encode()), Success);
  std::vector<Packet> on = Notifies(*a_);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].data1(), StateOn);
  EXPECT_EQ(on[0].card32(8), Root());
  EXPECT_EQ(on[0].card32(12), window);
  EXPECT_EQ(on[0].card8(16), KindExternal);
  EXPECT_EQ(on[0].card8(17), 1) << "forced";
  Packet attributes = Ask(*a_, a_->request(X_GetWindowAttributes).put32(window));
  ASSERT_TRUE(attributes.isReply());
  EXPECT_EQ(attributes.card8(26), 2) << "viewable";
  EXPECT_EQ(attributes.card8(27), 1) << "override-redirect";
  Packet geometry = Ask(*a_, a_->request(X_GetGeometry).put32(window));
  ASSERT_TRUE(geometry.isReply());
  EXPECT_EQ(geometry.card16(12), 10);
  EXPECT_EQ(geometry.card16(14), 20);
  EXPECT_EQ(geometry.card16(16), 50);
  EXPECT_EQ(geometry.card16(18), 40);
  EXPECT_EQ(Info(*a_).data1(), StateOn);

  ASSERT_EQ(b->errorOf(b->request(X_ForceScreenSaver, 0).encode()), Success);
  std::vector<Packet> off = Notifies(*a_);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].data1(), StateOff);
  Packet gone = Ask(*a_, a_->request(X_GetWindowAttributes).put32(window));
  ASSERT_TRUE(gone.isError());
  EXPECT_EQ(gone.errorCode(), BadWindow);

  // The owner leaving takes the description with it (once the server has
  // seen the connection close).
  b.reset();
  uint8_t kind = KindExternal;
  for (int tries = 0; tries < 200 && kind == KindExternal; tries++) {
    if (tries) usleep(10000);
    kind = Info(*a_).card8(24);
  }
  EXPECT_EQ(kind, KindInternal);
}

TEST_P(SaverExtension, SelectionsAndAttributesAreChecked) {
  ASSERT_EQ(a_->errorOf(Saver(*a_, SelectInput).put32(Root()).put32(3).encode()), Success);
  EXPECT_EQ(Info(*a_).card32(20), 3u);
  // Without a description the core's own saver runs; the events come all
  // the same.
  ASSERT_EQ(Force(*a_, 1), Success);
  std::vector<Packet> on = Notifies(*a_);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].card8(16), KindInternal);
  ASSERT_EQ(Force(*a_, 0), Success);
  ASSERT_EQ(Notifies(*a_).size(), 1u);
  ASSERT_EQ(a_->errorOf(Saver(*a_, SelectInput).put32(Root()).put32(0).encode()), Success);
  EXPECT_EQ(Info(*a_).card32(20), 0u);

  uint32_t value = 0;
  EXPECT_EQ(a_->errorOf(
                Saver(*a_, SetAttributes).put32(Root()).put16(0).put16(0).put16(0).put16(40).put16(0).put8(1).put8(0)
                    .put32(0).put32(0).encode(),
                &value),
            BadValue);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(a_->errorOf(
                Saver(*a_, SetAttributes).put32(Root()).put16(0).put16(0).put16(5).put16(5).put16(0).put8(3).put8(0)
                    .put32(0).put32(0).encode(),
                &value),
            BadValue);
  EXPECT_EQ(value, 3u);
  // A value list shorter than the mask says.
  EXPECT_EQ(a_->errorOf(Saver(*a_, SetAttributes).put32(Root()).put16(0).put16(0).put16(5).put16(5).put16(0).put8(1)
                            .put8(0).put32(0).put32(0x6).put32(0).encode()),
            BadLength);

  ASSERT_EQ(Describe(*a_), Success);
  auto b = Connect();
  ASSERT_TRUE(b);
  EXPECT_EQ(Describe(*b), BadAccess) << "another client's description stands";
  ASSERT_EQ(a_->errorOf(Saver(*a_, UnsetAttributes).put32(Root()).encode()), Success);
  EXPECT_EQ(Describe(*b), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SaverExtension, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) { return info.param == ByteOrder::LSBFirst ? "LSB" : "MSB"; });

}  // namespace
}  // namespace hwtest
