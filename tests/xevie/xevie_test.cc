// XEVIE end to end: a raw client takes the keyboard and pointer events that
// stock tools inject, hands them back, and the focused window sees each
// once; one XEVIE client at a time; nothing diverted with an empty mask or
// while a client holds the server grab; clients of the other byte order
// refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryVersion = 0, Start = 1, End = 2, Send = 3, SelectInput = 4 };
constexpr uint32_t kKeys = 1 | 2, kButtons = 4 | 8;
constexpr uint8_t kBadAccess = 10, kBadLength = 16, kBadImplementation = 17;

using Input = std::pair<uint8_t, uint8_t>;  // event type, detail

uint8_t MajorOf(RawClient& c, const std::string& name) {
  Packet p = c.readReplyOrError(static_cast<uint16_t>(
      c.send(c.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad())));
  return p.isReply() && p.card8(8) ? p.card8(9) : 0;
}

bool IsInput(const Packet& p) { return p.isEvent() && p.eventCode() >= KeyPress && p.eventCode() <= ButtonRelease; }

// The next key or button event, skipping everything else; a failed packet
// when none comes.
Packet NextInput(RawClient& c) {
  for (;;) {
    Packet p = c.readPacket(10000);
    if (!p.ok() || IsInput(p)) return p;
  }
}

class Xevie : public testing::TestWithParam<bool> {
 protected:
  // The parameter: whether the server runs XKB, which changes how key
  // events are diverted (copied on as well, or held until handed back).
  void SetUp() override {
    ServerOptions options;
    options.args = {"+extension", "XEVIE"};
    if (!GetParam()) options.args.insert(options.args.end(), {"-extension", "XKEYBOARD"});
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
    Connect(window_, &setup_);
    xevie_ = MajorOf(window_, "XEVIE");
    xtest_ = MajorOf(window_, "XTEST");
    ASSERT_NE(xevie_, 0);
    ASSERT_NE(xtest_, 0);
    // A window over the whole screen with the focus, taking key and button
    // events.
    const ScreenInfo& screen = setup_.roots[0];
    windowId_ = setup_.ridBase | 1;
    ASSERT_EQ(window_.errorOf(window_.request(X_CreateWindow, 0).put32(windowId_).put32(screen.root).put16(0).put16(0)
                                  .put16(screen.width).put16(screen.height).put16(0).put16(1).put32(0)
                                  .put32(1u << 11 /* CWEventMask */).put32(kKeys | kButtons).encode()),
              Success);
    ASSERT_EQ(window_.errorOf(window_.request(X_MapWindow).put32(windowId_).encode()), Success);
    ASSERT_EQ(window_.errorOf(window_.request(X_SetInputFocus, 1).put32(windowId_).put32(0).encode()), Success);
  }
  void TearDown() override {
    if (server_) server_->stop();
  }

  void Connect(RawClient& c, SetupInfo* setup = nullptr) {
    ASSERT_TRUE(c.connectDisplay(server_->display())) << c.error();
    ASSERT_TRUE(c.handshake(setup));
  }
  Request Ext(RawClient& c, uint8_t minor) const { return c.request(xevie_, minor); }
  // Start (and the mask) for a client: the error, or Success with the
  // started flag checked.
  int StartOn(RawClient& c) {
    Packet p = c.readReplyOrError(static_cast<uint16_t>(c.send(Ext(c, Start).put32(0))));
    if (p.isError()) return p.errorCode();
    EXPECT_TRUE(p.isReply());
    EXPECT_EQ(p.data1(), 1);
    return Success;
  }
  void Select(RawClient& c, uint32_t mask) {
    Packet p = c.readReplyOrError(static_cast<uint16_t>(c.send(Ext(c, SelectInput).put32(mask))));
    ASSERT_TRUE(p.isReply());
  }
  // Hands a diverted event back; its reply may come after further diverted
  // events, which are kept.
  void HandBack(RawClient& c, const Packet& event, std::vector<Packet>* later) {
    Packet p = c.readReplyOrError(
        static_cast<uint16_t>(c.send(Ext(c, Send).putBytes(event.bytes.data(), 32).put32(0))), kDefaultTimeoutMs,
        later);
    ASSERT_TRUE(p.isReply());
  }
  // The next diverted event: one kept while a reply was awaited, else the
  // next one read.
  static Packet NextDiverted(RawClient& c, std::vector<Packet>* pending) {
    if (pending->empty()) return NextInput(c);
    Packet event = pending->front();
    pending->erase(pending->begin());
    return event;
  }
  // XTEST's FakeInput of one key or button event.
  Request FakeInput(RawClient& c, uint8_t type, uint8_t detail) {
    Request r = c.request(xtest_, 2).put8(type).put8(detail).put16(0).put32(0).put32(0);
    for (int i = 0; i < 20; i++) r.put8(0);
    return r;
  }
  // XTEST input from a client: a key or button press and its release.
  void FakePressRelease(RawClient& c, uint8_t pressType, uint8_t detail) {
    for (uint8_t type : {pressType, static_cast<uint8_t>(pressType + 1)}) c.send(FakeInput(c, type, detail));
    ASSERT_EQ(c.errorOf(c.request(X_GetInputFocus).encode()), Success);
  }
  // The next n inputs the window gets.
  std::vector<Input> WindowInputs(size_t n) {
    std::vector<Input> got;
    while (got.size() < n) {
      Packet p = NextInput(window_);
      if (!p.ok()) break;
      got.emplace_back(p.eventCode(), p.data1());
    }
    return got;
  }

  std::unique_ptr<ServerHarness> server_;
  RawClient window_;
  SetupInfo setup_;
  uint32_t windowId_ = 0;
  uint8_t xevie_ = 0, xtest_ = 0;
};

TEST_P(Xevie, DivertedKeysComeBackAndTheWindowSeesEachOnce) {
  RawClient x;
  Connect(x);
  ASSERT_EQ(StartOn(x), Success);
  Select(x, kKeys);

  RawClient injector;
  Connect(injector);
  std::vector<Input> diverted;
  std::vector<Packet> pending;
  // The next diverted event, handed back at once.
  auto takeAndHandBack = [&] {
    Packet event = NextDiverted(x, &pending);
    ASSERT_TRUE(IsInput(event)) << ReadStatusName(event.status);
    // Written as the server holds it, completed with the root and window.
    EXPECT_EQ(event.card32(8), setup_.roots[0].root);
    EXPECT_EQ(event.card32(12), windowId_);
    diverted.emplace_back(event.eventCode(), event.data1());
    HandBack(x, event, &pending);
  };
  for (auto [key, code] : {std::pair<const char*, uint8_t>{"a", 38}, {"b", 56}}) {
    if (GetParam()) {
      CommandResult r = server_->run({"xdotool", "key", key});
      ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
      takeAndHandBack();
      takeAndHandBack();
      continue;
    }
    // xdotool needs XKB. Without XKB a diverted key stays up until it is
    // handed back, so its release must follow that, as a typist's does:
    // the key goes in through XTEST, a press and a release in turn.
    for (uint8_t type : {KeyPress, KeyRelease}) {
      ASSERT_EQ(injector.errorOf(FakeInput(injector, type, code).encode()), Success);
      takeAndHandBack();
    }
  }
  ASSERT_EQ(diverted.size(), 4u);
  const uint8_t a = diverted[0].second, b = diverted[2].second;
  EXPECT_NE(a, b);
  const std::vector<Input> expected = {{KeyPress, a}, {KeyRelease, a}, {KeyPress, b}, {KeyRelease, b}};
  EXPECT_EQ(diverted, expected);
  // Exactly these: a copy delivered as well as the handed-back event would
  // show as a second press of a before b.
  EXPECT_EQ(WindowInputs(4), expected);
}

// The same as a stock tool sees it: xev on the focused window prints the
// handed-back key once.
TEST_P(Xevie, XevSeesAHandedBackKeyOnce) {
  RawClient x;
  Connect(x);
  ASSERT_EQ(StartOn(x), Success);
  Select(x, kKeys);
  CommandOptions options;
  options.stopAfter = {"KeyPress event", "KeyRelease event"};
  BackgroundCommand xev(*server_, {"xev", "-id", std::to_string(windowId_), "-event", "keyboard"}, options);
  // xev has selected once the window's masks hold its KeymapState.
  constexpr uint32_t kKeymapState = 1u << 14;
  bool selected = false;
  for (int i = 0; i < 400 && !selected; i++) {
    Packet a = x.readReplyOrError(static_cast<uint16_t>(x.send(x.request(X_GetWindowAttributes).put32(windowId_))));
    ASSERT_TRUE(a.isReply());
    selected = a.card32(32) & kKeymapState;  // all the clients' masks
    if (!selected) usleep(25000);
  }
  ASSERT_TRUE(selected) << "xev never selected on the window";

  RawClient injector;
  Connect(injector);
  std::vector<Packet> pending;
  if (GetParam()) {
    // xdotool sends the press and the release together.
    ASSERT_EQ(server_->run({"xdotool", "key", "a"}).exitCode(), 0);
    Packet press = NextDiverted(x, &pending);
    ASSERT_TRUE(IsInput(press)) << ReadStatusName(press.status);
    HandBack(x, press, &pending);
    Packet release = NextDiverted(x, &pending);
    ASSERT_EQ(release.eventCode(), KeyRelease);
    HandBack(x, release, &pending);
  } else {
    for (uint8_t type : {KeyPress, KeyRelease}) {
      ASSERT_EQ(injector.errorOf(FakeInput(injector, type, 38).encode()), Success);
      Packet event = NextDiverted(x, &pending);
      ASSERT_TRUE(IsInput(event)) << ReadStatusName(event.status);
      HandBack(x, event, &pending);
    }
  }
  const CommandResult& r = xev.wait();
  size_t presses = 0, at = 0;
  while ((at = r.out.find("KeyPress event", at)) != std::string::npos) presses++, at++;
  EXPECT_EQ(presses, 1u) << r.out;
  EXPECT_NE(r.out.find("KeyRelease event"), std::string::npos) << r.describe() << r.out;
}

TEST_P(Xevie, DivertedButtonsReachTheWindowOnlyWhenHandedBack) {
  RawClient x;
  Connect(x);
  ASSERT_EQ(StartOn(x), Success);
  Select(x, kButtons);
  RawClient injector;
  Connect(injector);
  FakePressRelease(injector, ButtonPress, 1);
  Packet press = NextInput(x);
  ASSERT_EQ(press.eventCode(), ButtonPress);
  Packet release = NextInput(x);
  ASSERT_EQ(release.eventCode(), ButtonRelease);
  // Keys are not selected: one goes straight to the window, after the
  // buttons that are still held.
  FakePressRelease(injector, KeyPress, 40);
  std::vector<Packet> later;
  HandBack(x, press, &later);
  HandBack(x, release, &later);
  for (const Packet& p : later) EXPECT_FALSE(IsInput(p)) << int(p.eventCode());
  EXPECT_EQ(WindowInputs(4), (std::vector<Input>{{KeyPress, 40}, {KeyRelease, 40}, {ButtonPress, 1}, {ButtonRelease, 1}}));
}

TEST_P(Xevie, OneClientAtATimeAndOnlyItMaySelectOrSend) {
  RawClient first, second;
  Connect(first);
  Connect(second);
  ASSERT_EQ(StartOn(first), Success);
  EXPECT_EQ(StartOn(second), kBadAccess);
  EXPECT_EQ(second.errorOf(Ext(second, SelectInput).put32(kKeys).encode()), kBadAccess);
  EXPECT_EQ(second.errorOf(Ext(second, Send).putBytes(std::vector<uint8_t>(36).data(), 36).encode()), kBadAccess);
  EXPECT_EQ(second.errorOf(Ext(second, End).put32(0).encode()), kBadAccess);
  // Lengths are checked before anything else.
  EXPECT_EQ(first.errorOf(Ext(first, Send).put32(0).encode()), kBadLength);
  EXPECT_EQ(first.errorOf(Ext(first, Start).encode()), kBadLength);
  EXPECT_EQ(first.errorOf(Ext(first, QueryVersion).encode()), kBadLength);

  first.close();
  // Once the server has seen the first client go, the second may start.
  int result = kBadAccess;
  for (int tries = 0; tries < 2000 && result == kBadAccess; tries++) result = StartOn(second);
  EXPECT_EQ(result, Success);
  // And End from the XEVIE client frees it for another.
  Packet ended = second.readReplyOrError(static_cast<uint16_t>(second.send(Ext(second, End).put32(0))));
  EXPECT_TRUE(ended.isReply());
  EXPECT_EQ(StartOn(window_), Success);
}

TEST_P(Xevie, NothingIsDivertedWithAnEmptyMaskOrDuringAServerGrab) {
  RawClient x, injector;
  Connect(x);
  Connect(injector);
  ASSERT_EQ(StartOn(x), Success);
  // Started with no mask: the key goes to the window.
  FakePressRelease(injector, KeyPress, 38);
  EXPECT_EQ(WindowInputs(2), (std::vector<Input>{{KeyPress, 38}, {KeyRelease, 38}}));

  Select(x, kKeys);
  // While the injector holds the server, its keys are not diverted.
  ASSERT_EQ(injector.errorOf(injector.request(X_GrabServer).encode()), Success);
  FakePressRelease(injector, KeyPress, 39);
  ASSERT_EQ(injector.errorOf(injector.request(X_UngrabServer).encode()), Success);
  EXPECT_EQ(WindowInputs(2), (std::vector<Input>{{KeyPress, 39}, {KeyRelease, 39}}));
  // After the grab they are: the first thing the XEVIE client sees is this key.
  FakePressRelease(injector, KeyPress, 40);
  Packet first = NextInput(x);
  EXPECT_EQ(first.eventCode(), KeyPress);
  EXPECT_EQ(first.data1(), 40);
}

TEST_P(Xevie, AClientOfTheOtherByteOrderCannotStart) {
  // The raw clients of these tests speak the server's byte order (they read
  // diverted events as written); the other one is refused.
  RawClient other(window_.order() == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst);
  Connect(other);
  Packet version = other.readReplyOrError(static_cast<uint16_t>(other.send(Ext(other, QueryVersion).put16(1).put16(0))));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 1);
  EXPECT_EQ(version.card16(10), 0);
  EXPECT_EQ(StartOn(other), kBadImplementation);
  // Nothing was started: a client of the server's order may.
  RawClient x;
  Connect(x);
  EXPECT_EQ(StartOn(x), Success);
}

INSTANTIATE_TEST_SUITE_P(Keyboards, Xevie, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Xkb" : "CoreKeyboard"; });

}  // namespace
}  // namespace hwtest
