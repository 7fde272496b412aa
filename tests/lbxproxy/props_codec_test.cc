// The proxy's property encoders and decoders: which core ChangeProperty
// requests it keeps, the LBX forms of both requests as bytes, the reading of
// the LBX reply, and the core reply cut from a kept value in either order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lbxproxy/lbxmsg.h"
#include "tools/lbxproxy/props.h"

namespace lbxproxy {
namespace {

constexpr uint8_t kOpcode = 140;
const ByteOrder kLittle{false};
const ByteOrder kBig{true};

Bytes ChangeRequest(ByteOrder o, uint8_t mode, uint8_t format, uint32_t units, size_t dataBytes,
                    int lengthDelta = 0) {
  Bytes r(24 + Pad4(dataBytes), 0);
  r[0] = kChangePropertyOpcode;
  r[1] = mode;
  o.put16(&r[2], static_cast<uint16_t>(static_cast<int>(r.size() / 4) + lengthDelta));
  o.put32(&r[4], 0x00400001);
  o.put32(&r[8], 300);
  o.put32(&r[12], 31);
  r[16] = format;
  o.put32(&r[20], units);
  for (size_t i = 0; i < dataBytes; ++i) r[24 + i] = static_cast<uint8_t>(i + 1);
  return r;
}

TEST(LbxProxyPropsCodec, OnlyWellFormedReplaceChangesAreKept) {
  struct Case {
    const char* what;
    uint8_t mode, format;
    uint32_t units;
    size_t dataBytes;
    int lengthDelta;
    bool kept;
  } cases[] = {
      {"replace, 8-bit", 0, 8, 5, 5, 0, true},
      {"replace, 16-bit", 0, 16, 3, 6, 0, true},
      {"replace, 32-bit", 0, 32, 2, 8, 0, true},
      {"replace, empty", 0, 8, 0, 0, 0, true},
      {"the largest request of ordinary length", 0, 8, 0xffff * 4 - 24, 0xffff * 4 - 24, 0, true},
      {"prepend", 1, 8, 4, 4, 0, false},
      {"append", 2, 8, 4, 4, 0, false},
      {"bad mode", 3, 8, 4, 4, 0, false},
      {"bad format", 0, 24, 1, 3, 0, false},
      {"units beyond the data", 0, 32, 3, 8, 0, false},
      {"length one word long", 0, 8, 4, 4, 1, false},
      {"length one word short", 0, 8, 4, 4, -1, false},
      {"units overflowing", 0, 32, 0x40000001u, 4, 0, false},
  };
  for (const ByteOrder o : {kLittle, kBig}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (o.big ? ", MSB first" : ", LSB first"));
      Bytes r = ChangeRequest(o, k.mode, k.format, k.units, k.dataBytes, k.lengthDelta);
      // A length that does not match is handed over as the request's size.
      const size_t length = r.size() + static_cast<size_t>(4 * std::max(0, k.lengthDelta));
      if (length > r.size()) r.resize(length, 0);
      KeptChange change;
      const Bytes q = LbxChangePropertyFor(r.data(), r.size(), kOpcode, o, &change);
      ASSERT_EQ(!q.empty(), k.kept);
      if (!k.kept) continue;
      const Bytes expected = [&] {
        Bytes e(24, 0);
        e[0] = kOpcode;
        e[1] = 23;
        o.put16(&e[2], 6);
        std::copy(r.begin() + 4, r.begin() + 16, e.begin() + 4);
        e[16] = k.format;
        e[17] = k.mode;
        o.put32(&e[20], k.units);
        return e;
      }();
      EXPECT_EQ(q, expected);
      EXPECT_EQ(change.format, k.format);
      EXPECT_EQ(change.valueAt, 24u);
      EXPECT_EQ(change.bytes, k.dataBytes);
    }
  }
}

TEST(LbxProxyPropsCodec, GetPropertyMovesDeleteAndKeepsTheArguments) {
  for (const ByteOrder o : {kLittle, kBig}) {
    Bytes r(24, 0);
    r[0] = kGetPropertyOpcode;
    r[1] = 1;  // delete
    o.put16(&r[2], 6);
    o.put32(&r[4], 0x00400001);
    o.put32(&r[8], 300);
    o.put32(&r[12], 19);
    o.put32(&r[16], 2);
    o.put32(&r[20], 0x7fffffff);
    GetArgs args;
    const Bytes q = LbxGetPropertyFor(r.data(), r.size(), kOpcode, o, &args);
    Bytes e(28, 0);
    e[0] = kOpcode;
    e[1] = 24;
    o.put16(&e[2], 7);
    std::copy(r.begin() + 4, r.begin() + 16, e.begin() + 4);
    e[16] = 1;
    std::copy(r.begin() + 16, r.begin() + 24, e.begin() + 20);
    EXPECT_EQ(q, e);
    EXPECT_EQ(args.type, 19u);
    EXPECT_EQ(args.longOffset, 2u);
    EXPECT_EQ(args.longLength, 0x7fffffffu);
    // Not 6 words: the server refuses the core request itself.
    Bytes longer = r;
    longer.resize(28);
    o.put16(&longer[2], 7);
    EXPECT_TRUE(LbxGetPropertyFor(longer.data(), longer.size(), kOpcode, o, &args).empty());
  }
}

// An LbxGetProperty reply: fields in `o`, the length in the proxy's order.
Bytes LbxReply(ByteOrder o, ByteOrder lengthOrder, uint8_t format, uint32_t type, uint32_t after, uint32_t items,
               uint32_t tag, const Bytes& value, int extraWords = 0) {
  Bytes r(32 + Pad4(value.size()) + 4 * static_cast<size_t>(extraWords), 0);
  r[0] = 1;
  r[1] = format;
  o.put16(&r[2], 0x1234);
  lengthOrder.put32(&r[4], static_cast<uint32_t>((r.size() - 32) / 4));
  o.put32(&r[8], type);
  o.put32(&r[12], after);
  o.put32(&r[16], items);
  o.put32(&r[20], tag);
  std::copy(value.begin(), value.end(), r.begin() + 32);
  return r;
}

TEST(LbxProxyPropsCodec, RepliesThatOverrunThemselvesAreRefused) {
  LbxPropReply out;
  const Bytes value = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes ok = LbxReply(kBig, kLittle, 16, 19, 0, 4, 77, value);
  ASSERT_TRUE(ReadLbxGetPropertyReply(ok.data(), ok.size(), kBig, kLittle, &out));
  EXPECT_EQ(out.tag, 77u);
  EXPECT_EQ(out.sequence, 0x1234);
  EXPECT_EQ(out.valueBytes, 8u);
  EXPECT_EQ(Bytes(out.value, out.value + out.valueBytes), value);
  // More items than the reply holds; a length past the message; a bad
  // format with items.
  Bytes tooMany = LbxReply(kBig, kLittle, 32, 19, 0, 3, 77, value);
  EXPECT_FALSE(ReadLbxGetPropertyReply(tooMany.data(), tooMany.size(), kBig, kLittle, &out));
  EXPECT_FALSE(ReadLbxGetPropertyReply(ok.data(), ok.size() - 4, kBig, kLittle, &out));
  Bytes badFormat = LbxReply(kBig, kLittle, 12, 19, 0, 1, 77, value);
  EXPECT_FALSE(ReadLbxGetPropertyReply(badFormat.data(), badFormat.size(), kBig, kLittle, &out));
}

// The kept value is 3 units of each format, in the proxy's (little-endian)
// order; the client reads slices in either order.
TEST(LbxProxyPropsCodec, CoreRepliesAreCutFromTheKeptValue) {
  struct Case {
    uint8_t format;
    uint32_t offset, length;
    size_t from, bytes, after;
  } cases[] = {
      {8, 0, 100, 0, 6, 0},   {8, 1, 100, 4, 2, 0},  {8, 0, 1, 0, 4, 2},  {8, 1, 0, 4, 0, 2},
      {16, 0, 1, 0, 4, 2},    {16, 1, 1, 4, 2, 0},   {32, 0, 2, 0, 8, 4}, {32, 2, 1, 8, 4, 0},
      {32, 3, 1, 12, 0, 0},   // at the end: nothing, nothing after
      {32, 9, 1, 12, 0, 0},   // past the end (the server refuses it first): still in bounds
  };
  for (const ByteOrder client : {kLittle, kBig}) {
    for (const Case& k : cases) {
      SCOPED_TRACE("format " + std::to_string(k.format) + " offset " + std::to_string(k.offset) + " length " +
                   std::to_string(k.length) + (client.big ? ", MSB first" : ", LSB first"));
      const size_t unit = k.format / 8;
      Bytes value(3 * std::max<size_t>(unit, 2));  // 6 bytes of 8-bit data
      for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(0x10 * (i + 1) + i);
      LbxPropReply reply;
      reply.format = k.format;
      reply.sequence = 0x0102;
      reply.type = 19;
      reply.tag = 77;
      GetArgs args{0, k.offset, k.length};
      const Bytes r = CoreReplyFromValue(reply, args, value.data(), value.size(), kLittle, client);
      ASSERT_EQ(r.size(), 32 + Pad4(k.bytes));
      EXPECT_EQ(r[0], 1);
      EXPECT_EQ(r[1], k.format);
      EXPECT_EQ(client.get16(&r[2]), 0x0102);
      EXPECT_EQ(client.get32(&r[4]), Pad4(k.bytes) / 4);
      EXPECT_EQ(client.get32(&r[8]), 19u);
      EXPECT_EQ(client.get32(&r[12]), k.after);
      EXPECT_EQ(client.get32(&r[16]), k.bytes / unit);
      EXPECT_EQ(client.get32(&r[20]), 0u) << "no tag in the core reply";
      for (size_t i = 0; i < k.bytes; i += unit) {
        const uint8_t* got = &r[32 + i];
        const uint8_t* want = &value[k.from + i];
        const uint32_t gotUnit = unit == 1 ? got[0] : unit == 2 ? client.get16(got) : client.get32(got);
        const uint32_t wantUnit = unit == 1 ? want[0] : unit == 2 ? kLittle.get16(want) : kLittle.get32(want);
        EXPECT_EQ(gotUnit, wantUnit) << i;
      }
    }
  }
}

TEST(LbxProxyPropsCodec, UntaggedRepliesPassWithTheCoreBytesAfter) {
  struct Case {
    const char* what;
    uint32_t askedType;
    uint8_t format;
    uint32_t type, after, items;
    Bytes value;
    uint32_t coreAfter;
  } cases[] = {
      {"a slice", 0, 16, 19, 6, 2, {1, 2, 3, 4}, 6},
      {"no such property", 19, 0, 0, 0, 0, {}, 0},
      {"type mismatch: size in units becomes bytes", 31, 32, 19, 5, 0, {}, 20},
      {"type mismatch, 16-bit", 31, 16, 19, 5, 0, {}, 10},
      {"the type asked for", 19, 32, 19, 8, 1, {9, 9, 9, 9}, 8},
  };
  for (const ByteOrder client : {kLittle, kBig}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      const Bytes lbx = LbxReply(client, kLittle, k.format, k.type, k.after, k.items, 0, k.value);
      LbxPropReply reply;
      ASSERT_TRUE(ReadLbxGetPropertyReply(lbx.data(), lbx.size(), client, kLittle, &reply));
      GetArgs args{k.askedType, 0, 100};
      const Bytes r = CoreReplyFromSlice(reply, args, client);
      Bytes expected = lbx;
      client.put32(&expected[4], static_cast<uint32_t>(Pad4(k.value.size()) / 4));
      client.put32(&expected[12], k.coreAfter);
      EXPECT_EQ(r, expected);
    }
  }
}

TEST(LbxProxyPropsCodec, ErrorsAndTagDataAsBytes) {
  Bytes lbxError(32, 0);
  lbxError[1] = 3;
  kBig.put16(&lbxError[2], 9);
  kBig.put32(&lbxError[4], 0x00400001);
  lbxError[8] = 23;  // the minor opcode, in either order's low byte
  lbxError[9] = 0;
  lbxError[10] = kOpcode;
  Bytes e = CoreErrorFor(lbxError.data(), kChangePropertyOpcode);
  Bytes expected = lbxError;
  expected[8] = 0;
  expected[10] = kChangePropertyOpcode;
  EXPECT_EQ(e, expected);
  e = CoreError(11, 0x0203, 0, kGetPropertyOpcode, 0, kBig);
  expected.assign(32, 0);
  expected[1] = 11;
  expected[2] = 2;
  expected[3] = 3;
  expected[10] = kGetPropertyOpcode;
  EXPECT_EQ(e, expected);

  const Bytes value = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(LbxTagDataRequest(kOpcode, 0x01020304, value.data(), value.size(), kLittle),
            (Bytes{kOpcode, 25, 5, 0, 4, 3, 2, 1, 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
  EXPECT_EQ(LbxTagDataRequest(kOpcode, 7, nullptr, 0, kBig), (Bytes{kOpcode, 25, 0, 3, 0, 0, 0, 7, 0, 0, 0, 0}));
}

TEST(LbxProxyPropsCodec, UnitsSwapByFormat) {
  Bytes b = {1, 2, 3, 4, 5, 6, 7};
  SwapPropertyUnits(b.data(), b.size(), 8);
  EXPECT_EQ(b, (Bytes{1, 2, 3, 4, 5, 6, 7}));
  SwapPropertyUnits(b.data(), b.size(), 16);
  EXPECT_EQ(b, (Bytes{2, 1, 4, 3, 6, 5, 7})) << "a trailing partial unit stays";
  b = {1, 2, 3, 4, 5, 6, 7};
  SwapPropertyUnits(b.data(), b.size(), 32);
  EXPECT_EQ(b, (Bytes{4, 3, 2, 1, 5, 6, 7}));
}

}  // namespace
}  // namespace lbxproxy
