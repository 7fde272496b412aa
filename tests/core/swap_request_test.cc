// Requests of a client of the other byte order: the length is swapped and
// checked before any other field (a short request gives BadLength and is
// never read past its end), then the fields and lists are swapped in place
// and the normal handler runs; SendEvent's event goes through its own
// event swapper or is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "support/rawclient.h"

namespace {

using hwtest::ByteOrder;
using hwtest::WireWriter;

constexpr ByteOrder kClientOrder = ServerIsLSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;
constexpr ByteOrder kServerOrder = ServerIsLSBFirst ? ByteOrder::LSBFirst : ByteOrder::MSBFirst;

// What the normal handler was given.
std::vector<uint8_t> handled;
int handlerCalls;

int CaptureHandler(ClientPtr client) {
  handlerCalls++;
  handled.assign(client->requestBuffer, client->requestBuffer + 4 * size_t{client->requestLength});
  return Success;
}

class SwappedRequest : public testing::Test {
 protected:
  void SetUp() override {
    InitProcVectors();
    std::memcpy(saved_, ProcVector, sizeof(saved_));
    for (ProcFunc& p : ProcVector) p = CaptureHandler;
    client_.index = 1;
    client_.swapped = true;
    handled.clear();
    handlerCalls = 0;
  }
  void TearDown() override { std::memcpy(ProcVector, saved_, sizeof(saved_)); }

  // Runs `swapper` over `bytes`, which are exactly the request.
  int Run(ProcFunc swapper, std::vector<uint8_t>& bytes, uint32_t units) {
    client_.requestBuffer = bytes.data();
    client_.requestLength = units;
    return swapper(&client_);
  }

  ClientRecord client_{};
  ProcFunc saved_[256];
};

std::vector<uint8_t> Patterned(uint8_t opcode, size_t units) {
  std::vector<uint8_t> bytes(units * 4);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(0x31 + 13 * i);
  bytes[0] = opcode;
  bytes[2] = 0;
  bytes[3] = static_cast<uint8_t>(units);  // the client's order is big-endian here or not: both
  if (kClientOrder == ByteOrder::LSBFirst) std::swap(bytes[2], bytes[3]);
  return bytes;
}

TEST_F(SwappedRequest, EveryCoreRequestHasItsSwapperInTheSwappedVector) {
  for (int op = 1; op < 256; op++) {
    const bool core = op <= X_GetModifierMapping || op == X_NoOperation;
    EXPECT_EQ(CoreRequestSwapper(op) != nullptr, core) << "opcode " << op;
    if (core) {
      EXPECT_NE(SwappedProcVector[op], ProcBadRequest) << "opcode " << op;
    }
  }
}

TEST_F(SwappedRequest, AWrongLengthIsRefusedAfterOnlyTheLengthIsSwapped) {
  int checked = 0;
  for (int op = 0; op < 128; op++) {
    const RequestSwap& d = coreRequestSwaps[op];
    if (!d.described() || d.length == LengthRule::Unchecked) continue;
    SCOPED_TRACE("opcode " + std::to_string(op));
    std::vector<uint32_t> wrong = {d.units - 1u};
    if (d.length == LengthRule::Exact) wrong.push_back(d.units + 1u);
    for (uint32_t units : wrong) {
      if (units == 0) continue;
      // Exactly the request's bytes: a read past them is caught.
      std::vector<uint8_t> bytes = Patterned(static_cast<uint8_t>(op), units);
      std::vector<uint8_t> want = bytes;
      std::swap(want[2], want[3]);
      EXPECT_EQ(Run(CoreRequestSwapper(op), bytes, units), BadLength);
      EXPECT_EQ(bytes, want);
      EXPECT_EQ(handlerCalls, 0);
      checked++;
    }
  }
  EXPECT_GT(checked, 80);
}

TEST_F(SwappedRequest, RequestsOfOnlyBytesRunWithJustTheirLengthSwapped) {
  const struct {
    uint8_t opcode;
    uint32_t units;
  } cases[] = {{X_GetKeyboardMapping, 2}, {X_Bell, 1}, {X_SetPointerMapping, 3}, {X_NoOperation, 5}, {X_GrabServer, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(static_cast<int>(c.opcode));
    std::vector<uint8_t> bytes = Patterned(c.opcode, c.units);
    std::vector<uint8_t> want = bytes;
    std::swap(want[2], want[3]);
    EXPECT_EQ(Run(CoreRequestSwapper(c.opcode), bytes, c.units), Success);
    EXPECT_EQ(handled, want);
  }
  // The swapper runs the handler the vector holds, a wrapped one too.
  std::vector<uint8_t> bytes = Patterned(X_Bell, 1);
  ProcVector[X_Bell] = [](ClientPtr) { return 42; };
  EXPECT_EQ(Run(CoreRequestSwapper(X_Bell), bytes, 1), 42);
}

TEST_F(SwappedRequest, ABigRequestIsCheckedByItsTrueLength) {
  // The reader hands out a big request with a 16-bit length of zero and the
  // true length in requestLength.
  WireWriter w(kClientOrder);
  w.put8(X_PolyPoint).put8(0).put16(0).put32(0x01020304).put32(0x05060708);
  for (int i = 0; i < 4; i++) w.put16(static_cast<uint16_t>(0x1000 + i));
  std::vector<uint8_t> bytes = w.take();
  EXPECT_EQ(Run(CoreRequestSwapper(X_PolyPoint), bytes, 5), Success);
  WireWriter want(kServerOrder);
  want.put8(X_PolyPoint).put8(0).put16(0).put32(0x01020304).put32(0x05060708);
  for (int i = 0; i < 4; i++) want.put16(static_cast<uint16_t>(0x1000 + i));
  EXPECT_EQ(handled, want.bytes());
}

TEST_F(SwappedRequest, PropertyDataOfFormat16IsSwappedWithItsPad) {
  // Three 16-bit items and two pad bytes: the pad is swapped as a fourth.
  WireWriter w(kClientOrder);
  w.put8(X_ChangeProperty).put8(0).put16(8).put32(1).put32(2).put32(3).put8(16).put8(0).put8(0).put8(0).put32(3);
  w.put16(0x0102).put16(0x0304).put16(0x0506).put16(0x0708);
  std::vector<uint8_t> bytes = w.take();
  EXPECT_EQ(Run(CoreRequestSwapper(X_ChangeProperty), bytes, 8), Success);
  WireWriter want(kServerOrder);
  want.put8(X_ChangeProperty).put8(0).put16(8).put32(1).put32(2).put32(3).put8(16).put8(0).put8(0).put8(0).put32(3);
  want.put16(0x0102).put16(0x0304).put16(0x0506).put16(0x0708);
  EXPECT_EQ(handled, want.bytes());
}

TEST_F(SwappedRequest, ColourItemsAreSwappedWholeOnly) {
  auto request = [](ByteOrder order) {
    WireWriter w(order);
    w.put8(X_StoreColors).put8(0).put16(9).put32(0x20);
    for (uint32_t i = 0; i < 2; i++) w.put32(0x100 + i).put16(0x1111).put16(0x2222).put16(0x3333).put8(7).put8(0);
    return w.take();
  };
  std::vector<uint8_t> bytes = request(kClientOrder);
  bytes.insert(bytes.end(), {0xA1, 0xA2, 0xA3, 0xA4});  // not a whole item: left alone
  EXPECT_EQ(Run(CoreRequestSwapper(X_StoreColors), bytes, 9), Success);
  std::vector<uint8_t> want = request(kServerOrder);
  want.insert(want.end(), {0xA1, 0xA2, 0xA3, 0xA4});
  EXPECT_EQ(handled, want);
}

// ---- SendEvent ------------------------------------------------------------------

std::vector<uint8_t> SendEventRequest(ByteOrder order, uint8_t type, uint8_t detail) {
  WireWriter w(order);
  w.put8(X_SendEvent).put8(1).put16(11).put32(0x00400001).put32(0x00020000);
  w.put8(type).put8(detail).put16(0x0102).put32(0x03040506).put32(0x0708090A);
  for (int i = 0; i < 20; i++) w.put8(static_cast<uint8_t>(0x40 + i));
  return w.take();
}

TEST_F(SwappedRequest, SentEventsWithoutASwapperAreRefusedWithTheirCode) {
  for (uint8_t code : {uint8_t{1}, uint8_t{40}, uint8_t{0x80 | 1}, uint8_t{127}}) {
    SCOPED_TRACE(static_cast<int>(code));
    std::vector<uint8_t> bytes = SendEventRequest(kClientOrder, code, 0);
    EXPECT_EQ(Run(CoreRequestSwapper(X_SendEvent), bytes, 11), BadValue);
    EXPECT_EQ(client_.errorValue, code & 0x7Fu);
    EXPECT_EQ(handlerCalls, 0);
  }
}

TEST_F(SwappedRequest, SentEventsAreSwappedByTheirOwnSwapper) {
  struct Case {
    uint8_t type;
    uint8_t detail;
  };
  // An error (refused later by the handler, not here), a client message of
  // each format, with and without the sent-event bit, a property change.
  const Case cases[] = {{0, 0},  {ClientMessage, 8}, {ClientMessage, 16}, {ClientMessage, 32},
                        {0x80 | ClientMessage, 32}, {PropertyNotify, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.detail));
    std::vector<uint8_t> bytes = SendEventRequest(kClientOrder, c.type, c.detail);
    EXPECT_EQ(Run(CoreRequestSwapper(X_SendEvent), bytes, 11), Success);
    ASSERT_EQ(handled.size(), 44u);

    // Header, destination and mask, then the event as its own swapper
    // gives it.
    std::vector<uint8_t> event = SendEventRequest(kClientOrder, c.type, c.detail);
    xEvent swapped;
    EventSwapVector[c.type & 0x7F](reinterpret_cast<xEvent*>(event.data() + 12), &swapped);
    std::vector<uint8_t> want = SendEventRequest(kServerOrder, c.type, c.detail);
    want.resize(12);
    want.insert(want.end(), reinterpret_cast<uint8_t*>(&swapped), reinterpret_cast<uint8_t*>(&swapped) + 32);
    EXPECT_EQ(handled, want);
  }
}

TEST_F(SwappedRequest, AClientMessageOfFormat32ReachesTheHandlerInTheServersOrder) {
  WireWriter w(kClientOrder);
  w.put8(X_SendEvent).put8(0).put16(11).put32(0x00400001).put32(0);
  w.put8(ClientMessage).put8(32).put16(0).put32(0x00400001).put32(0x11);
  for (uint32_t i = 0; i < 5; i++) w.put32(0xA0B0C0D0 + i);
  std::vector<uint8_t> bytes = w.take();
  ASSERT_EQ(Run(CoreRequestSwapper(X_SendEvent), bytes, 11), Success);
  const auto* stuff = reinterpret_cast<const xSendEventReq*>(handled.data());
  EXPECT_EQ(stuff->destination, 0x00400001u);
  EXPECT_EQ(stuff->event.u.clientMessage.window, 0x00400001u);
  EXPECT_EQ(stuff->event.u.clientMessage.type, 0x11u);
  for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(stuff->event.u.clientMessage.data.l[i], 0xA0B0C0D0 + i);
}

TEST_F(SwappedRequest, AnExtensionEventWithASwapperPasses) {
  EventSwapVector[64] = SMapRequestEvent;
  std::vector<uint8_t> bytes = SendEventRequest(kClientOrder, 64, 0);
  EXPECT_EQ(Run(CoreRequestSwapper(X_SendEvent), bytes, 11), Success);
  EventSwapVector[64] = NotImplemented;
}

}  // namespace
