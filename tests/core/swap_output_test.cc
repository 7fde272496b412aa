// What a client of the other byte order receives: replies, the data after
// them (swapped in place or through copies), events and errors, and the
// connection set-up block. Output is caught from the client's output buffer
// and its flush procedure; expected bytes are built independently in the
// client's byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dix/client.h"
#include "os/connection.h"
#include "dix/dispatch.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "support/rawclient.h"

namespace {

using hwtest::ByteOrder;
using hwtest::WireWriter;

// The swapped client's order: the other one.
constexpr ByteOrder kClientOrder = ServerIsLSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;
constexpr ByteOrder kServerOrder = ServerIsLSBFirst ? ByteOrder::LSBFirst : ByteOrder::MSBFirst;

std::vector<uint8_t>* flushed;

// Everything pending plus what did not fit, as a socket would have got it.
int CaptureFlush(ClientPtr, ClientConnection* oc, const void* extra, int extraCount) {
  if (ClientOutputBuffer* oco = oc->output) {
    flushed->insert(flushed->end(), oco->buf, oco->buf + oco->count);
    oco->count = 0;
  }
  const auto* p = static_cast<const uint8_t*>(extra);
  flushed->insert(flushed->end(), p, p + extraCount);
  const size_t pad = (4 - extraCount % 4) % 4;
  flushed->insert(flushed->end(), pad, 0);
  return extraCount;
}

class SwappedOutput : public testing::Test {
 protected:
  void SetUp() override {
    flushed = &output_;
    connection_.fd = -1;
    connection_.Flush = CaptureFlush;
    client_.index = 1;
    client_.swapped = true;
    client_.connection = &connection_;
    client_.requestBuffer = request_;
    client_.requestLength = 1;
    InitProcVectors();
  }
  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
    if (ClientOutputBuffer* oco = connection_.output) {
      Xfree(oco->buf);
      Xfree(oco);
    }
    flushed = nullptr;
  }

  // All bytes written so far.
  std::vector<uint8_t> Output() {
    CaptureFlush(&client_, &connection_, nullptr, 0);
    std::vector<uint8_t> out;
    out.swap(output_);
    return out;
  }

  void SetRequest(uint8_t opcode) { request_[0] = opcode; }

  ClientConnection connection_{};
  ClientRecord client_{};
  uint8_t request_[4] = {};
  std::vector<uint8_t> output_;
};

// ---- Data after replies ----------------------------------------------------------

TEST_F(SwappedOutput, Swap32WriteSwapsInPlaceAndWritesWholeWords) {
  alignas(4) uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Swap32Write(&client_, 6, data);
  EXPECT_EQ(Output(), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(data[0], 4);  // the caller's data were swapped
  EXPECT_EQ(data[4], 5);  // the partial word was not
}

// Every item swapped, the source untouched and the stream exactly the data
// and its final padding, whatever memory the copy buffer could get.
TEST_F(SwappedOutput, CopySwapWritersKeepTheSourceAndTheStream) {
  enum class Memory { Plenty, HalfFails, None };
  struct Case {
    int itemBytes;
    int size;
    Memory memory;
  };
  const Case cases[] = {
      {4, 0, Memory::Plenty},        {4, 4, Memory::Plenty},       {4, 12, Memory::None},
      {4, 1 << 20, Memory::Plenty},  {4, 4100, Memory::HalfFails}, {4, 4100, Memory::None},
      {4, 7, Memory::Plenty},        {2, 6, Memory::Plenty},       {2, 6, Memory::None},
      {2, 4098, Memory::HalfFails},  {2, 1 << 16, Memory::Plenty}, {2, 5, Memory::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.itemBytes) + "-byte items, " + std::to_string(c.size) + " bytes, memory " +
                 std::to_string(static_cast<int>(c.memory)));
    std::vector<uint8_t> data(c.size);
    for (int i = 0; i < c.size; i++) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::vector<uint8_t> source = data;
    static long limit;
    limit = c.memory == Memory::Plenty ? 1L << 30 : c.memory == Memory::HalfFails ? c.size / 2 : 0;
    SetAllocFailHookForTesting([](long size) { return size > limit; });
    if (c.itemBytes == 4)
      CopySwap32Write(&client_, c.size, data.data());
    else
      CopySwap16Write(&client_, c.size, data.data());
    SetAllocFailHookForTesting(nullptr);

    EXPECT_EQ(data, source);
    const int whole = c.size / c.itemBytes * c.itemBytes;
    std::vector<uint8_t> want(source.begin(), source.begin() + whole);
    for (int i = 0; i < whole; i += c.itemBytes) std::reverse(want.begin() + i, want.begin() + i + c.itemBytes);
    want.resize((whole + 3) & ~3, 0);
    EXPECT_EQ(Output(), want);
  }
}

TEST_F(SwappedOutput, MotionHistoryAndColoursAreSwappedPerEntry) {
  WireWriter timecoords(kServerOrder);
  timecoords.put32(0x01020304).put16(0x0506).put16(0x0708).put32(0x11121314).put16(0x1516).put16(0x1718);
  std::vector<uint8_t> data = timecoords.take();
  SwapTimeCoordWrite(&client_, static_cast<int>(data.size()), data.data());
  WireWriter want(kClientOrder);
  want.put32(0x01020304).put16(0x0506).put16(0x0708).put32(0x11121314).put16(0x1516).put16(0x1718);
  EXPECT_EQ(Output(), want.bytes());

  WireWriter colours(kServerOrder);
  colours.put16(0x0102).put16(0x0304).put16(0x0506).put16(0xAABB);
  data = colours.take();
  const std::vector<uint8_t> pad(data.begin() + 6, data.end());
  SQColorsExtend(&client_, 8, data.data());
  WireWriter wantColours(kClientOrder);
  wantColours.put16(0x0102).put16(0x0304).put16(0x0506).putBytes(pad.data(), pad.size());  // the pad as it was
  EXPECT_EQ(Output(), wantColours.bytes());
}

TEST_F(SwappedOutput, HostEntriesHaveOnlyTheirLengthSwappedAndAreWalkedByPaddedLength) {
  auto entries = [](ByteOrder order, bool truncated) {
    WireWriter w(order);
    w.put8(0).put8(0).put16(4).putBytes("\x7f\x00\x00\x01", 4);
    w.put8(6).put8(0).put16(6).putBytes("abcdef", 6).pad();
    w.put8(5).put8(0).put16(0);
    if (truncated) w.put8(0).put8(0).put16(200).putBytes("xy", 2).pad();  // claims more than is there
    return w.take();
  };
  for (bool truncated : {false, true}) {
    std::vector<uint8_t> data = entries(kServerOrder, truncated);
    SLHostsExtend(&client_, static_cast<int>(data.size()), data.data());
    EXPECT_EQ(Output(), entries(kClientOrder, truncated));
  }
}

TEST_F(SwappedOutput, DataAfterARepliesGoesThroughTheClientsWriter) {
  alignas(4) uint8_t data[4] = {1, 2, 3, 4};
  client_.swapped = false;
  WriteSwappedDataToClient(&client_, 4, data);
  EXPECT_EQ(Output(), (std::vector<uint8_t>{1, 2, 3, 4}));

  client_.swapped = true;
  client_.replySwapProc = Swap32Write;
  WriteSwappedDataToClient(&client_, 4, data);
  EXPECT_EQ(Output(), (std::vector<uint8_t>{4, 3, 2, 1}));

  // No writer: nothing in the wrong order, the client is closed.
  client_.replySwapProc = nullptr;
  WriteSwappedDataToClient(&client_, 4, data);
  EXPECT_TRUE(Output().empty());
  EXPECT_EQ(client_.closeException, -1);
}

// ---- Replies --------------------------------------------------------------------

TEST_F(SwappedOutput, RepliesGoThroughTheSwapperOfTheCurrentRequest) {
  xGetPropertyReply reply{};
  reply.type = X_Reply;
  reply.format = 32;
  reply.sequenceNumber = 0x0102;
  reply.length = 0x03040506;
  reply.propertyType = 0x0708090A;
  reply.bytesAfter = 0x0B0C0D0E;
  reply.nItems = 0x10111213;
  SetRequest(X_GetProperty);
  WriteReplyToClient(&client_, sizeof(reply), &reply);
  WireWriter want(kClientOrder);
  want.put8(X_Reply).put8(32).put16(0x0102).put32(0x03040506).put32(0x0708090A).put32(0x0B0C0D0E).put32(0x10111213);
  want.putBytes(std::string(12, '\0').data(), 12);
  EXPECT_EQ(Output(), want.bytes());

  // Not swapped: as it stands.
  client_.swapped = false;
  xGenericReply plain{};
  plain.type = X_Reply;
  plain.sequenceNumber = 7;
  WriteReplyToClient(&client_, sizeof(plain), &plain);
  std::vector<uint8_t> raw(reinterpret_cast<uint8_t*>(&plain), reinterpret_cast<uint8_t*>(&plain) + 32);
  EXPECT_EQ(Output(), raw);
}

TEST_F(SwappedOutput, AReplyWithoutASwapperClosesTheClientAndWritesNothing) {
  xGenericReply reply{};
  reply.type = X_Reply;
  SetRequest(200);  // no extension there: ReplyNotSwappd
  WriteReplyToClient(&client_, sizeof(reply), &reply);
  EXPECT_TRUE(Output().empty());
  EXPECT_EQ(client_.closeException, -1);
  // The data that would follow are not written either.
  client_.replySwapProc = Swap32Write;
  alignas(4) uint8_t data[4] = {1, 2, 3, 4};
  WriteSwappedDataToClient(&client_, 4, data);
  EXPECT_TRUE(Output().empty());
}

TEST_F(SwappedOutput, AReplyShorterThanItsRecordIsSwappedOnlyWithinItsSize) {
  // GetWindowAttributes is 44 bytes; a 32-byte write swaps and sends 32.
  std::vector<uint8_t> reply(32);
  for (size_t i = 0; i < reply.size(); i++) reply[i] = static_cast<uint8_t>(i);
  SCoreReply<X_GetWindowAttributes>(&client_, 32, reply.data());  // ASan: nothing past 32 is touched
  EXPECT_EQ(Output().size(), 32u);
}

// QueryFont: the header, the bounds, the properties (two 32-bit values
// each) and the character metrics (six 16-bit values each), counted before
// swapping.
std::vector<uint8_t> FontReply(ByteOrder order, bool withCharInfos) {
  WireWriter w(order);
  w.put8(X_Reply).put8(0).put16(0x0203).put32(7 + 2 * 2 + (withCharInfos ? 3 * 1 : 0));
  auto charInfo = [&w](uint16_t base) {
    for (uint16_t i = 0; i < 6; i++) w.put16(static_cast<uint16_t>(base + i));
  };
  charInfo(0x0100);
  w.put32(0);
  charInfo(0x0200);
  w.put32(0);
  w.put16(0x0301).put16(0x0302).put16(0x0303).put16(2);  // two properties
  w.put8(1).put8(2).put8(3).put8(1).put16(0x0401).put16(0x0402).put32(withCharInfos ? 1 : 0x55);
  w.put32(0x05060708).put32(0x090A0B0C).put32(0x0D0E0F10).put32(0x11121314);
  if (withCharInfos) charInfo(0x0600);
  return w.take();
}

TEST_F(SwappedOutput, FontRepliesSwapTheirPropertiesAndMetrics) {
  for (bool withCharInfos : {true, false}) {
    SCOPED_TRACE(withCharInfos ? "QueryFont" : "ListFontsWithInfo");
    std::vector<uint8_t> reply = FontReply(kServerOrder, withCharInfos);
    (withCharInfos ? SCoreReply<X_QueryFont> : SCoreReply<X_ListFontsWithInfo>)(&client_, static_cast<int>(reply.size()),
                                                                reply.data());
    EXPECT_EQ(Output(), FontReply(kClientOrder, withCharInfos));

    std::vector<uint8_t> again = FontReply(kServerOrder, withCharInfos);
    SwapFont(reinterpret_cast<xQueryFontReply*>(again.data()), withCharInfos);
    EXPECT_EQ(again, FontReply(kClientOrder, withCharInfos));
  }
  // A reply whose counts claim more than was written: only what is there.
  std::vector<uint8_t> reply = FontReply(kServerOrder, true);
  reply.resize(reply.size() - 12 - 8);  // the metrics and one property gone
  SCoreReply<X_QueryFont>(&client_, static_cast<int>(reply.size()), reply.data());
  std::vector<uint8_t> want = FontReply(kClientOrder, true);
  want.resize(reply.size());
  EXPECT_EQ(Output(), want);
}

// ---- Events and errors --------------------------------------------------------------

TEST_F(SwappedOutput, ClientMessageDataFollowTheFormat) {
  for (int format : {8, 16, 32, 7}) {
    SCOPED_TRACE(format);
    xEvent from{};
    from.u.u.type = ClientMessage;
    from.u.u.detail = static_cast<uint8_t>(format);
    from.u.u.sequenceNumber = 0x0102;
    from.u.clientMessage.window = 0x03040506;
    from.u.clientMessage.type = 0x0708090A;
    for (int i = 0; i < 20; i++) from.u.clientMessage.data.b[i] = static_cast<uint8_t>(0x20 + i);
    xEvent to;
    std::memset(&to, 0xEE, sizeof(to));
    SClientMessageEvent(&from, &to);

    std::vector<uint8_t> data(from.u.clientMessage.data.b, from.u.clientMessage.data.b + 20);
    if (format == 16 || format == 32)
      for (int i = 0; i < 20; i += format / 8) std::reverse(data.begin() + i, data.begin() + i + format / 8);
    WireWriter want(kClientOrder);
    want.put8(ClientMessage).put8(static_cast<uint8_t>(format)).put16(0x0102).put32(0x03040506).put32(0x0708090A);
    want.putBytes(data.data(), data.size());
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&to), reinterpret_cast<uint8_t*>(&to) + 32),
              want.bytes());
  }
}

TEST_F(SwappedOutput, KeymapNotifyIsCopiedByteForByte) {
  xEvent from;
  for (int i = 0; i < 32; i++) reinterpret_cast<uint8_t*>(&from)[i] = static_cast<uint8_t>(i * 3);
  from.u.u.type = KeymapNotify;
  xEvent to;
  SKeymapNotifyEvent(&from, &to);
  EXPECT_EQ(std::memcmp(&from, &to, 32), 0);
}

TEST_F(SwappedOutput, ErrorEventsAreAlwaysOfTypeError) {
  xError from{};
  from.type = SendEventBit;  // as a sent "event" of code 0 would have it
  from.errorCode = BadAtom;
  from.sequenceNumber = 0x0102;
  from.resourceID = 0x03040506;
  from.minorCode = 0x0708;
  from.majorCode = X_GetAtomName;
  xEvent to;
  SErrorEvent(reinterpret_cast<xEvent*>(&from), &to);
  WireWriter want(kClientOrder);
  want.put8(X_Error).put8(BadAtom).put16(0x0102).put32(0x03040506).put16(0x0708).put8(X_GetAtomName);
  want.putBytes(std::string(21, '\0').data(), 21);
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&to), reinterpret_cast<uint8_t*>(&to) + 32),
            want.bytes());
}

TEST_F(SwappedOutput, EveryCoreEventCodeHasASwapperAndNoOtherCodeHas) {
  for (int code = 0; code < 128; code++) {
    const bool core = code == 0 || (code >= KeyPress && code < LASTEvent);
    EXPECT_EQ(EventSwapVector[code] != NotImplemented, core) << "event code " << code;
  }
}

// ---- Connection set-up ------------------------------------------------------------------

// A set-up block with a vendor string, two formats and two screens of two
// depths each (the second depth with no visuals).
std::vector<uint8_t> SetupBlock(ByteOrder order) {
  WireWriter w(order);
  w.put32(0x01020304).put32(0x00200000).put32(0x001FFFFF).put32(256);
  w.put16(5).put16(0xFFFF).put8(2).put8(2).put8(0).put8(0).put8(32).put8(32).put8(8).put8(255).put32(0);
  w.putString("Maker").pad();
  w.put8(1).put8(1).put8(32).put8(0).put32(0);
  w.put8(24).put8(32).put8(32).put8(0).put32(0);
  for (uint32_t s = 0; s < 2; s++) {
    w.put32(0x100 + s).put32(0x200 + s).put32(0xFFFFFF).put32(0).put32(0x00400000);
    w.put16(1024).put16(768).put16(300).put16(200).put16(1).put16(1).put32(0x21 + s);
    w.put8(0).put8(0).put8(24).put8(2);
    w.put8(24).put8(0).put16(2).put32(0);
    for (uint32_t v = 0; v < 2; v++)
      w.put32(0x21 + v).put8(4).put8(8).put16(256).put32(0xFF0000).put32(0xFF00).put32(0xFF).put32(0);
    w.put8(1).put8(0).put16(0).put32(0);
  }
  return w.take();
}

TEST_F(SwappedOutput, TheSetUpBlockIsSwappedRecordByRecord) {
  const std::vector<uint8_t> block = SetupBlock(kServerOrder);
  std::vector<uint8_t> copy(block.size(), 0xEE);
  SwapConnSetupInfo(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(copy.data()));
  EXPECT_EQ(copy, SetupBlock(kClientOrder));

  WriteSConnectionInfo(&client_, block.size(), reinterpret_cast<const char*>(block.data()));
  EXPECT_EQ(Output(), SetupBlock(kClientOrder));
}

TEST_F(SwappedOutput, TheSetUpPrefixIsWrittenSwappedAndLeftAsItWas) {
  xConnSetupPrefix prefix{SetupSuccess, 0, 11, 0, 0x1234};
  WriteSConnSetupPrefix(&client_, &prefix);
  WireWriter want(kClientOrder);
  want.put8(SetupSuccess).put8(0).put16(11).put16(0).put16(0x1234);
  EXPECT_EQ(Output(), want.bytes());
  EXPECT_EQ(prefix.majorVersion, 11);
}

TEST_F(SwappedOutput, ASetUpBlockThatCannotBeCopiedClosesTheClient) {
  const std::vector<uint8_t> block = SetupBlock(kServerOrder);
  SetAllocFailHookForTesting([](long) { return true; });
  WriteSConnectionInfo(&client_, block.size(), reinterpret_cast<const char*>(block.data()));
  SetAllocFailHookForTesting(nullptr);
  EXPECT_TRUE(Output().empty());
  EXPECT_EQ(client_.closeException, -1);
}

TEST_F(SwappedOutput, TheClientsConnectionPrefixIsSwappedInPlace) {
  WireWriter in(kClientOrder);
  in.put8(static_cast<uint8_t>(kClientOrder)).put8(0).put16(11).put16(0).put16(18).put16(16).put16(0xABCD);
  std::vector<uint8_t> bytes = in.bytes();
  SwapConnClientPrefix(reinterpret_cast<xConnClientPrefix*>(bytes.data()));
  const auto* prefix = reinterpret_cast<const xConnClientPrefix*>(bytes.data());
  EXPECT_EQ(prefix->majorVersion, 11);
  EXPECT_EQ(prefix->minorVersion, 0);
  EXPECT_EQ(prefix->nbytesAuthProto, 18);
  EXPECT_EQ(prefix->nbytesAuthString, 16);
  const std::vector<uint8_t> original = in.bytes();
  EXPECT_EQ(bytes[0], original[0]);  // bytes and pads stay as they came
  EXPECT_EQ(bytes[10], original[10]);
  EXPECT_EQ(bytes[11], original[11]);
}

}  // namespace
