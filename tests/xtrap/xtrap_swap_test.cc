// The swappers of mailed core requests: a request built in the server's
// byte order and swapped must be the same request built in the other order,
// byte for byte; lists are bounded by the request's own counts and length,
// and nothing past the request is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dix/dispatch.h"
#include "dix/swap.h"
#include "extensions/xtrap/xtrap.h"
#include "proto/xproto.h"
#include "support/rawclient.h"

namespace {

using hwtest::ByteOrder;
using hwtest::Request;

constexpr ByteOrder kServerOrder = ServerIsLSBFirst ? ByteOrder::LSBFirst : ByteOrder::MSBFirst;
constexpr ByteOrder kOtherOrder = ServerIsLSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;

// A request as the test builds it in one byte order.
using Build = std::function<Request(ByteOrder)>;

struct Case {
  const char* name;
  uint8_t opcode;
  Build build;
};

constexpr uint16_t S16(int v) { return static_cast<uint16_t>(v); }

Request Core(ByteOrder o, uint8_t opcode, uint8_t data = 0) { return Request(o, opcode, data); }

// A KeyPress event as a client of that order would embed it.
void PutKeyEvent(Request& r, uint8_t type) {
  r.put8(type).put8(38).put16(0x1234);
  r.put32(0x01020304).put32(0x11223344).put32(0x55667788).put32(0);
  r.put16(10).put16(20).put16(30).put16(40).put16(0x0005).put8(1).put8(0);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"CreateWindowWithValues", X_CreateWindow,
       [](ByteOrder o) {
         Request r = Core(o, X_CreateWindow, 24);
         r.put32(0x00400001).put32(0x00000123).put16(S16(-5)).put16(7).put16(300).put16(200).put16(2).put16(1);
         return r.put32(0x21).put32(0x0802).put32(0x00ff00ff).put32(0x00020000);
       }},
      {"ChangeWindowAttributes", X_ChangeWindowAttributes,
       [](ByteOrder o) { return Core(o, X_ChangeWindowAttributes).put32(0x00400001).put32(0x800).put32(0x8001); }},
      {"ConfigureWindow", X_ConfigureWindow,
       [](ByteOrder o) {
         return Core(o, X_ConfigureWindow).put32(0x00400001).put16(0x3).put16(0).put32(0xfffffff6).put32(17);
       }},
      {"MapWindow", X_MapWindow, [](ByteOrder o) { return Core(o, X_MapWindow).put32(0x00400001); }},
      {"InternAtom", X_InternAtom,
       [](ByteOrder o) { return Core(o, X_InternAtom, 1).put16(5).put16(0).putString("HELLO").pad(); }},
      {"ChangePropertyFormat8", X_ChangeProperty,
       [](ByteOrder o) {
         Request r = Core(o, X_ChangeProperty).put32(0x00400001).put32(39).put32(31).put8(8).put8(0).put16(0);
         return r.put32(5).putString("abcde").pad();
       }},
      {"ChangePropertyFormat16ThreeUnits", X_ChangeProperty,
       [](ByteOrder o) {
         Request r = Core(o, X_ChangeProperty).put32(0x00400001).put32(39).put32(19).put8(16).put8(0).put16(0);
         return r.put32(3).put16(0x0102).put16(0x0304).put16(0x0506).pad();
       }},
      {"ChangePropertyFormat32", X_ChangeProperty,
       [](ByteOrder o) {
         Request r = Core(o, X_ChangeProperty, 2).put32(0x00400001).put32(39).put32(6).put8(32).put8(0).put16(0);
         return r.put32(2).put32(0x0a0b0c0d).put32(0xdeadbeef);
       }},
      {"GetProperty", X_GetProperty,
       [](ByteOrder o) { return Core(o, X_GetProperty).put32(1).put32(2).put32(3).put32(4).put32(5); }},
      {"SendEventKeyPress", X_SendEvent,
       [](ByteOrder o) {
         Request r = Core(o, X_SendEvent, 1).put32(0x00400001).put32(0x00000001);
         PutKeyEvent(r, KeyPress);
         return r;
       }},
      {"SendEventSentFlag", X_SendEvent,
       [](ByteOrder o) {
         Request r = Core(o, X_SendEvent).put32(0x00400001).put32(0x00008000);
         PutKeyEvent(r, KeyRelease | 0x80);
         return r;
       }},
      {"GrabButton", X_GrabButton,
       [](ByteOrder o) {
         return Core(o, X_GrabButton, 1).put32(0x00400001).put16(0x000c).put8(1).put8(0).put32(0).put32(0x00400002).put8(3).put8(0).put16(0x8000);
       }},
      {"WarpPointer", X_WarpPointer,
       [](ByteOrder o) {
         return Core(o, X_WarpPointer).put32(0).put32(0x00400001).put16(1).put16(2).put16(3).put16(4).put16(S16(-5)).put16(6);
       }},
      {"OpenFont", X_OpenFont,
       [](ByteOrder o) { return Core(o, X_OpenFont).put32(0x00400007).put16(5).put16(0).putString("fixed").pad(); }},
      {"CreateGCWithValues", X_CreateGC,
       [](ByteOrder o) { return Core(o, X_CreateGC).put32(0x00400008).put32(0x00000123).put32(0xc).put32(1).put32(2); }},
      {"SetClipRectangles", X_SetClipRectangles,
       [](ByteOrder o) {
         return Core(o, X_SetClipRectangles, 0).put32(0x00400008).put16(3).put16(S16(-4)).put16(1).put16(2).put16(30).put16(40);
       }},
      {"CopyPlane", X_CopyPlane,
       [](ByteOrder o) {
         Request r = Core(o, X_CopyPlane).put32(1).put32(2).put32(3);
         return r.put16(1).put16(2).put16(3).put16(4).put16(5).put16(6).put32(0x80);
       }},
      {"PolyLine", X_PolyLine,
       [](ByteOrder o) {
         Request r = Core(o, X_PolyLine, 1).put32(0x00400001).put32(0x00400008);
         for (int16_t v : {0, 0, 10, 10, 20, -3}) r.put16(static_cast<uint16_t>(v));
         return r;
       }},
      {"FillPoly", X_FillPoly,
       [](ByteOrder o) {
         Request r = Core(o, X_FillPoly).put32(0x00400001).put32(0x00400008).put8(2).put8(0).put16(0);
         for (int16_t v : {0, 0, 10, 0, 5, 9}) r.put16(static_cast<uint16_t>(v));
         return r;
       }},
      {"PutImage", X_PutImage,
       [](ByteOrder o) {
         Request r = Core(o, X_PutImage, 2).put32(1).put32(2).put16(4).put16(1).put16(S16(-1)).put16(3);
         return r.put8(0).put8(24).put16(0).putString("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10");
       }},
      {"PolyText8", X_PolyText8,
       [](ByteOrder o) {
         return Core(o, X_PolyText8).put32(1).put32(2).put16(10).put16(20).put8(2).put8(0).putString("hi").pad();
       }},
      {"StoreColors", X_StoreColors,
       [](ByteOrder o) {
         Request r = Core(o, X_StoreColors).put32(0x00000020);
         r.put32(5).put16(0x1111).put16(0x2222).put16(0x3333).put8(7).put8(0);
         r.put32(6).put16(0xaaaa).put16(0xbbbb).put16(0xcccc).put8(1).put8(0);
         return r;
       }},
      {"AllocColorPlanes", X_AllocColorPlanes,
       [](ByteOrder o) { return Core(o, X_AllocColorPlanes, 1).put32(0x20).put16(2).put16(1).put16(1).put16(1); }},
      {"QueryColors", X_QueryColors,
       [](ByteOrder o) { return Core(o, X_QueryColors).put32(0x20).put32(1).put32(0x00ffffff); }},
      {"CreateGlyphCursor", X_CreateGlyphCursor,
       [](ByteOrder o) {
         Request r = Core(o, X_CreateGlyphCursor).put32(0x0040000a).put32(0x00400007).put32(0x00400007);
         return r.put16(68).put16(69).put16(0).put16(0).put16(0).put16(0xffff).put16(0xffff).put16(0xffff);
       }},
      {"ChangeKeyboardMapping", X_ChangeKeyboardMapping,
       [](ByteOrder o) {
         Request r = Core(o, X_ChangeKeyboardMapping, 2).put8(38).put8(2).put16(0);
         return r.put32(0x61).put32(0x41).put32(0x62).put32(0x42);
       }},
      {"ChangeKeyboardControl", X_ChangeKeyboardControl,
       [](ByteOrder o) { return Core(o, X_ChangeKeyboardControl).put32(0x3).put32(50).put32(60); }},
      {"ChangePointerControl", X_ChangePointerControl,
       [](ByteOrder o) { return Core(o, X_ChangePointerControl).put16(2).put16(1).put16(4).put8(1).put8(1); }},
      {"SetScreenSaver", X_SetScreenSaver,
       [](ByteOrder o) { return Core(o, X_SetScreenSaver).put16(600).put16(0xffff).put8(1).put8(2).put16(0); }},
      {"ChangeHosts", X_ChangeHosts,
       [](ByteOrder o) { return Core(o, X_ChangeHosts).put8(0).put8(0).put16(4).putBytes("\x7f\x00\x00\x01", 4); }},
      {"RotateProperties", X_RotateProperties,
       [](ByteOrder o) { return Core(o, X_RotateProperties).put32(0x00400001).put16(2).put16(S16(-1)).put32(39).put32(40); }},
      {"GetInputFocus", X_GetInputFocus, [](ByteOrder o) { return Core(o, X_GetInputFocus); }},
      {"SetPointerMapping", X_SetPointerMapping,
       [](ByteOrder o) { return Core(o, X_SetPointerMapping, 3).put8(1).put8(2).put8(3).pad(); }},
  };
  return cases;
}

class XTrapSwap : public testing::TestWithParam<size_t> {
 protected:
  void SetUp() override { InitProcVectors(); }
};

// The swapped copy equals the request built in the other order; the bytes
// past the request stay as they were.
TEST_P(XTrapSwap, GivesTheOtherByteOrder) {
  const Case& c = Cases()[GetParam()];
  std::vector<uint8_t> request = c.build(kServerOrder).encode();
  const std::vector<uint8_t> expected = c.build(kOtherOrder).encode();
  ASSERT_EQ(request.size(), expected.size());
  ASSERT_NE(XETSwProcVector[c.opcode], nullptr);
  const uint32_t units = static_cast<uint32_t>(request.size() / 4);
  std::vector<uint8_t> buffer = request;
  buffer.resize(request.size() + 16, 0xa5);
  XETSwProcVector[c.opcode](buffer.data(), units);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(request.size())), expected);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + static_cast<long>(request.size()), buffer.end()),
            std::vector<uint8_t>(16, 0xa5));
}

INSTANTIATE_TEST_SUITE_P(CoreRequests, XTrapSwap, testing::Range<size_t>(0, Cases().size()),
                         [](const testing::TestParamInfo<size_t>& info) { return std::string(Cases()[info.param].name); });

class XTrapSwapEdges : public testing::Test {
 protected:
  void SetUp() override { InitProcVectors(); }
};

// Every core request has a swapper; the opcodes of no core request and the
// extensions' have none.
TEST_F(XTrapSwapEdges, TableCoversTheCoreRequests) {
  EXPECT_EQ(XETSwProcVector[0], nullptr);
  for (int op = 1; op < 120; op++) EXPECT_NE(XETSwProcVector[op], nullptr) << op;
  for (int op = 120; op < 127; op++) EXPECT_EQ(XETSwProcVector[op], nullptr) << op;
  EXPECT_NE(XETSwProcVector[X_NoOperation], nullptr);
  for (int op = 128; op < 256; op++) EXPECT_EQ(XETSwProcVector[op], nullptr) << op;
}

// NoOperation is mailed as it came, even its length.
TEST_F(XTrapSwapEdges, NoOperationStaysAsItIs) {
  const std::vector<uint8_t> request = Request(kServerOrder, X_NoOperation).put32(0x01020304).encode();
  std::vector<uint8_t> copy = request;
  XETSwProcVector[X_NoOperation](copy.data(), static_cast<uint32_t>(copy.size() / 4));
  EXPECT_EQ(copy, request);
}

// The property data are the nUnits values, not the padding after them.
TEST_F(XTrapSwapEdges, ChangePropertySwapsOnlyItsUnits) {
  Request r(kServerOrder, X_ChangeProperty);
  r.put32(0x00400001).put32(39).put32(19).put8(16).put8(0).put16(0).put32(3);
  r.put16(0x0102).put16(0x0304).put16(0x0506).put16(0xa1b2);  // the last is padding
  std::vector<uint8_t> copy = r.encode();
  XETSwProcVector[X_ChangeProperty](copy.data(), static_cast<uint32_t>(copy.size() / 4));
  const std::vector<uint8_t> data(copy.begin() + 24, copy.end());
  EXPECT_EQ(data, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xb2, 0xa1}));
}

// Counts larger than the request are bounded by the request: nothing past
// it is written.
TEST_F(XTrapSwapEdges, CountsBeyondTheRequestStopAtItsEnd) {
  struct Short {
    uint8_t opcode;
    Request request;
  };
  const std::vector<Short> shorts = {
      {X_ChangeProperty,
       Request(kServerOrder, X_ChangeProperty).put32(1).put32(2).put32(3).put8(32).put8(0).put16(0).put32(1000).put32(7)},
      {X_ChangeKeyboardMapping, Request(kServerOrder, X_ChangeKeyboardMapping, 255).put8(8).put8(255).put16(0).put32(7)},
      {X_CopyArea, Request(kServerOrder, X_CopyArea).put32(1)},  // shorter than its fixed part
      {X_SendEvent, Request(kServerOrder, X_SendEvent).put32(1)},
  };
  for (const Short& s : shorts) {
    std::vector<uint8_t> buffer = s.request.encode();
    const size_t size = buffer.size();
    buffer.resize(size + 64, 0x5a);
    XETSwProcVector[s.opcode](buffer.data(), static_cast<uint32_t>(size / 4));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + static_cast<long>(size), buffer.end()),
              std::vector<uint8_t>(64, 0x5a))
        << int{s.opcode};
  }
}

// A sent event whose type has no swapper is mailed with its bytes as they
// were; the request's own fields are swapped.
TEST_F(XTrapSwapEdges, SendEventWithoutEventSwapperKeepsTheEvent) {
  Request r(kServerOrder, X_SendEvent);
  r.put32(0x00400001).put32(0x00000001);
  std::vector<uint8_t> event(32);
  for (size_t i = 0; i < event.size(); i++) event[i] = static_cast<uint8_t>(i + 1);
  event[0] = 100;  // an extension event code nobody registered
  r.putBytes(event.data(), event.size());
  std::vector<uint8_t> copy = r.encode();
  XETSwProcVector[X_SendEvent](copy.data(), static_cast<uint32_t>(copy.size() / 4));
  EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 12, copy.end()), event);
  hwtest::WireReader other(kOtherOrder, copy.data(), copy.size());
  EXPECT_EQ(other.card16(2), 11);
  EXPECT_EQ(other.card32(4), 0x00400001u);
  EXPECT_EQ(other.card32(8), 1u);
}

}  // namespace
