// Option negotiation: a proxy's proposals, the server's choices and the
// reply entries that tell the proxy, for well-formed and malformed lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extensions/lbx/codec/options.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte by byte: g++ 12 misreads inserts into short vectors when optimising.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    for (uint8_t b : p) out.push_back(b);
  return out;
}

Bytes Str(const std::string& s) {
  Bytes out{static_cast<uint8_t>(s.size())};
  for (char c : s) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// An option with its short length header.
Bytes Opt(uint8_t code, const Bytes& data) { return Cat({{code, static_cast<uint8_t>(data.size() + 2)}, data}); }

Bytes List(std::initializer_list<Bytes> options) {
  Bytes out{static_cast<uint8_t>(options.size())};
  for (const Bytes& o : options)
    for (uint8_t b : o) out.push_back(b);
  return out;
}

struct Negotiation {
  explicit Negotiation(const Bytes& list, size_t replySize = 512) : reply(replySize, 0xee) {
    LbxOptionInit(&options);
    result = LbxOptionParse(&options, list.data(), list.size(), reply.data(), reply.size());
    if (result >= 0) reply.resize(static_cast<size_t>(result));
  }
  LbxNegotiatedOptions options;
  Bytes reply;
  int result;
};

const Bytes kDeltaPrefer16x64 = {1, 32, 16, 8, 32, 16};
const Bytes kZlibLevel6 = Cat({Str("XC-ZLIB"), {3, 1, 6}});

// Every option a proxy may send, with the reply the server gives: each
// entry names the option's index in the list.
TEST(LbxOptions, FullProposalGolden) {
  Bytes list = List({
      Opt(LbxOptionDeltaProxy, {1, 32, 16, 8, 32, 16}),
      Opt(LbxOptionDeltaServer, {1, 32, 8, 8, 32, 0}),
      Opt(LbxOptionStreamCompression, Cat({{2}, Str("XC-LZW"), {2, 0x55}, kZlibLevel6})),
      Opt(LbxOptionBitmapCompression, Cat({{2}, Str("XC-Other"), Str("XC-FaxG42D")})),
      Opt(LbxOptionPixmapCompression, Cat({{1}, Str("XC-Pix"), {0x04, 2, 8, 24}})),
      Opt(LbxOptionMessageCompression, {0}),
      Opt(LbxOptionUseTags, {1}),
      Opt(LbxOptionColormapAllocation, Cat({{2}, Str("XC-FOO"), Str("XC-CMAP")})),
      Opt(255, Cat({Str("XC-EXT"), {1, 2, 3}})),
  });
  Bytes golden = {
      0x09,                                                                         // nine options
      0x00, 0x08, 0x01, 0x20, 0x10, 0x08, 0x20, 0x10,                               // delta-proxy
      0x01, 0x08, 0x01, 0x20, 0x08, 0x08, 0x20, 0x00,                               // delta-server
      0x02, 0x17, 0x02, 0x06, 'X', 'C', '-', 'L', 'Z', 'W', 0x02, 0x55,             // stream-comp
      0x07, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 0x03, 0x01, 0x06,                    //
      0x03, 0x17, 0x02, 0x08, 'X', 'C', '-', 'O', 't', 'h', 'e', 'r',               // bitmap-comp
      0x0a, 'X', 'C', '-', 'F', 'a', 'x', 'G', '4', '2', 'D',                       //
      0x04, 0x0e, 0x01, 0x06, 'X', 'C', '-', 'P', 'i', 'x', 0x04, 0x02, 0x08, 0x18,  // pixmap-comp
      0x05, 0x03, 0x00,                                                             // use-squish
      0x06, 0x03, 0x01,                                                             // use-tags
      0x07, 0x12, 0x02, 0x06, 'X', 'C', '-', 'F', 'O', 'O',                         // colormap
      0x07, 'X', 'C', '-', 'C', 'M', 'A', 'P',                                      //
      0xff, 0x0c, 0x06, 'X', 'C', '-', 'E', 'X', 'T', 0x01, 0x02, 0x03,             // extension
  };
  ASSERT_EQ(list, golden);
  Negotiation n(list);
  Bytes reply = {
      0, 4, 16, 16,    // 16 entries of 64 bytes
      1, 4, 0, 0,      // length 0: the output cache is off
      2, 3, 1,         // the second stream type
      3, 5, 1, 1, 2,   // one bitmap method: proposal 1, opcode 2
      4, 3, 0,         // no pixmap methods
      5, 3, 0,         // no squishing
      6, 3, 1,         // tags
      7, 3, 1,         // the second colormap name
  };                   // and nothing for the extension
  ASSERT_EQ(n.result, static_cast<int>(reply.size()));
  EXPECT_EQ(n.reply, reply);
  EXPECT_EQ(n.options.nopts, 8);
  EXPECT_EQ(n.options.proxyDeltaN, 16);
  EXPECT_EQ(n.options.proxyDeltaMaxLen, 64);
  EXPECT_EQ(n.options.serverDeltaN, 0);
  EXPECT_EQ(n.options.serverDeltaMaxLen, 0);
  EXPECT_EQ(n.options.streamOpts.init, ZlibInit);
  EXPECT_EQ(n.options.streamOpts.level, 6);
  EXPECT_EQ(n.options.bitmapMethods.count, 1);
  EXPECT_EQ(n.options.pixmapMethods.count, 0);
  EXPECT_FALSE(n.options.squish);
  EXPECT_TRUE(n.options.useTags);
}

TEST(LbxOptions, Defaults) {
  Negotiation n(List({}));
  EXPECT_EQ(n.result, 0);
  const LbxNegotiatedOptions& o = n.options;
  EXPECT_EQ(o.nopts, 0);
  EXPECT_EQ(o.proxyDeltaN, 16);
  EXPECT_EQ(o.proxyDeltaMaxLen, 64);
  EXPECT_EQ(o.serverDeltaN, 16);
  EXPECT_EQ(o.serverDeltaMaxLen, 64);
  EXPECT_EQ(o.streamOpts.init, nullptr);
  EXPECT_EQ(o.bitmapMethods.count, 0);
  EXPECT_EQ(o.pixmapMethods.count, 0);
  EXPECT_TRUE(o.squish);
  EXPECT_TRUE(o.useTags);
}

// One option at a time, each code and the choices it can lead to.
TEST(LbxOptions, SingleOptions) {
  struct Case {
    const char* name;
    Bytes list;
    Bytes reply;  // entry data, after its index and length
  } cases[] = {
      {"delta-proxy 20 x 128", List({Opt(0, {1, 40, 20, 8, 64, 32})}), {20, 32}},
      {"delta-proxy length 0 turns it off", List({Opt(0, {1, 40, 20, 8, 64, 0})}), {0, 0}},
      {"delta-server 4 x 1020", List({Opt(1, {1, 40, 4, 8, 255, 255})}), {4, 255}},
      {"delta data past 6 bytes", List({Opt(1, {1, 40, 4, 8, 255, 8, 9, 9})}), {4, 8}},
      {"stream: another type, then XC-ZLIB", List({Opt(2, Cat({{2}, Str("XC-LZW"), {1}, kZlibLevel6}))}), {1}},
      {"stream: XC-ZLIB only", List({Opt(2, Cat({{1}, kZlibLevel6}))}), {0}},
      {"bitmap: XC-Fax is a prefix of the method", List({Opt(3, Cat({{1}, Str("XC-Fax")}))}), {1, 0, 2}},
      {"bitmap: the same method twice", List({Opt(3, Cat({{2}, Str("XC-FaxG42D"), Str("XC-FaxG42D")}))}),
       {1, 0, 2}},
      {"bitmap: a longer name", List({Opt(3, Cat({{1}, Str("XC-FaxG42DX")}))}), {0}},
      {"bitmap: no methods", List({Opt(3, {0})}), {0}},
      {"pixmap: nothing to offer", List({Opt(4, Cat({{1}, Str("XC-FaxG42D"), {1, 1, 1}}))}), {0}},
      {"squish on", List({Opt(5, {1})}), {1}},
      {"tags off", List({Opt(6, {0})}), {0}},
      {"colormap without XC-CMAP", List({Opt(7, Cat({{2}, Str("XC-A"), Str("XC-B")}))}), {0}},
      {"colormap XC-C counts as XC-CMAP", List({Opt(7, Cat({{2}, Str("XC-A"), Str("XC-C")}))}), {1}},
      {"colormap: XC-CMAP and more", List({Opt(7, Cat({{1}, Str("XC-CMAPS")}))}), {0}},
  };
  for (const Case& c : cases) {
    Negotiation n(c.list);
    Bytes expect = Cat({{0, static_cast<uint8_t>(c.reply.size() + 2)}, c.reply});
    EXPECT_EQ(n.reply, expect) << c.name;
    EXPECT_EQ(n.options.nopts, 1) << c.name;
  }
}

TEST(LbxOptions, ChoicesTakeEffect) {
  Negotiation delta(List({Opt(1, {1, 40, 20, 8, 64, 32})}));
  EXPECT_EQ(delta.options.serverDeltaN, 20);
  EXPECT_EQ(delta.options.serverDeltaMaxLen, 128);
  EXPECT_EQ(delta.options.proxyDeltaN, 16);

  Negotiation bitmap(List({Opt(3, Cat({{2}, Str("XC-Other"), Str("XC-FaxG42D")}))}));
  const LbxBitmapMethods& m = bitmap.options.bitmapMethods;
  ASSERT_EQ(m.count, 1);
  EXPECT_EQ(LbxSrvrLookupBitmapCompMethod(m, 2), &LbxBitmapCompMethods[0]);
  EXPECT_STREQ(LbxSrvrLookupBitmapCompMethod(m, 2)->methodName, "XC-FaxG42D");
  EXPECT_EQ(LbxSrvrLookupBitmapCompMethod(m, 3), nullptr);
  EXPECT_EQ(LbxSrvrFindPreferredBitmapCompMethod(m), &LbxBitmapCompMethods[0]);
  // A later bitmap option replaces the earlier choice.
  Negotiation cleared(List({Opt(3, Cat({{1}, Str("XC-FaxG42D")})), Opt(3, {0})}));
  EXPECT_EQ(cleared.options.bitmapMethods.count, 0);
  EXPECT_EQ(LbxSrvrFindPreferredBitmapCompMethod(cleared.options.bitmapMethods), nullptr);
  EXPECT_EQ(LbxSrvrLookupPixmapCompMethod(cleared.options.pixmapMethods, 2), nullptr);
  EXPECT_EQ(LbxSrvrFindPreferredPixmapCompMethod(cleared.options.pixmapMethods, 2, 24), nullptr);

  Negotiation zlib(List({Opt(2, Cat({{1}, Str("XC-ZLIB"), {3, 1, 9}}))}));
  const LbxStreamOps& ops = zlib.options.streamOpts;
  EXPECT_EQ(ops.level, 9);
  EXPECT_TRUE(ops.init && ops.stuffInput && ops.inputAvail && ops.flush && ops.read && ops.writeV &&
              ops.compressOn && ops.compressOff && ops.free);
}

// The long length form: byte 1 is 0 and the length 65536 + 256 * byte 2 +
// byte 3, with a 4-byte header. An unknown option that long is skipped and
// the next one read.
TEST(LbxOptions, LongLengthForm) {
  Bytes big = {200, 0, 0, 5};
  big.resize(65541, 0xab);
  Bytes list = Cat({{2}, big, Opt(6, {0})});
  Negotiation n(list);
  EXPECT_EQ(n.reply, (Bytes{1, 3, 0}));
  // One byte short of what it announces: malformed.
  list.erase(list.begin() + 65541);
  list.pop_back();
  list.pop_back();
  list.pop_back();
  EXPECT_EQ(Negotiation(list).result, -1);
}

TEST(LbxOptions, UnknownCodesAreSkipped) {
  Negotiation n(List({Opt(8, {1, 2, 3}), Opt(200, {}), Opt(255, Str("XC-X")), Opt(5, {0})}));
  EXPECT_EQ(n.reply, (Bytes{3, 3, 0}));
  EXPECT_EQ(n.options.nopts, 1);
  EXPECT_FALSE(n.options.squish);
}

// Lists that do not parse: lengths that run past the data, option data cut
// short, refused values. The whole list fails and the options stay as
// they were.
TEST(LbxOptions, MalformedListsFail) {
  struct Case {
    const char* name;
    Bytes list;
  } cases[] = {
      {"empty list", {}},
      {"count past the options", Cat({{2}, Opt(5, {1})})},
      {"option header cut short", {1, 5}},
      {"length below its header", {1, 5, 1, 0}},
      {"length past the list", {1, 5, 4, 1}},
      {"long header cut short", {1, 5, 0, 0}},
      {"long length past the list", {1, 5, 0, 0, 0, 1}},
      {"delta data of 5 bytes", List({Opt(0, {1, 32, 16, 8, 32})})},
      {"delta length of 16 bytes", List({Opt(0, {1, 32, 16, 4, 32, 4})})},
      {"delta length of 28 bytes", List({Opt(1, {1, 32, 16, 4, 32, 7})})},
      {"stream without its count", List({Opt(2, {})})},
      {"stream name past the data", List({Opt(2, {1, 7, 'X', 'C'})})},
      {"stream block missing", List({Opt(2, Cat({{1}, Str("XC-ZLIB")}))})},
      {"stream block past the data", List({Opt(2, Cat({{1}, Str("XC-ZLIB"), {4, 1, 6}}))})},
      {"stream block below its header", List({Opt(2, Cat({{1}, Str("XC-LZW"), {0}}))})},
      {"stream block long header cut", List({Opt(2, Cat({{1}, Str("XC-LZW"), {0, 1}}))})},
      {"another type's block past the data", List({Opt(2, Cat({{1}, Str("XC-LZW"), {9, 1}}))})},
      {"XC-ZLIB at level 10", List({Opt(2, Cat({{2}, Str("XC-LZW"), {1}, Str("XC-ZLIB"), {3, 1, 10}}))})},
      {"XC-ZLIB without a level", List({Opt(2, Cat({{1}, Str("XC-ZLIB"), {2, 1}}))})},
      {"XC-ZLIB parameter not 1", List({Opt(2, Cat({{1}, Str("XC-ZLIB"), {3, 2, 6}}))})},
      {"bitmap without its count", List({Opt(3, {})})},
      {"bitmap name past the data", List({Opt(3, {1, 10, 'X', 'C'})})},
      {"bitmap count past the names", List({Opt(3, Cat({{2}, Str("XC-FaxG42D")}))})},
      {"pixmap without its count", List({Opt(4, {})})},
      {"pixmap depths past the data", List({Opt(4, Cat({{1}, Str("XC-P"), {1, 3, 8}}))})},
      {"pixmap mask missing", List({Opt(4, Cat({{1}, Str("XC-P")}))})},
      {"squish without data", List({Opt(5, {})})},
      {"tags without data", List({Opt(6, {})})},
      {"colormap without its count", List({Opt(7, {})})},
      {"colormap name past the data", List({Opt(7, {1, 7, 'X', 'C', '-'})})},
      {"a good option, then a bad one", List({Opt(5, {0}), Opt(0, {1})})},
  };
  for (const Case& c : cases) {
    Negotiation n(c.list);
    EXPECT_EQ(n.result, -1) << c.name;
    EXPECT_EQ(n.options.nopts, 0) << c.name;
    EXPECT_TRUE(n.options.squish) << c.name;
    EXPECT_EQ(n.options.streamOpts.init, nullptr) << c.name;
  }
}

// The reply never runs past the room it is given.
TEST(LbxOptions, ReplyBoundedByItsRoom) {
  Bytes list = List({Opt(5, {1}), Opt(6, {1}), Opt(0, kDeltaPrefer16x64)});
  EXPECT_EQ(Negotiation(list, 10).result, 10);
  for (size_t room = 0; room < 10; ++room) {
    // The sanitizer sees any write past the room's end.
    EXPECT_EQ(Negotiation(list, room).result, -1) << room;
  }
}

}  // namespace
