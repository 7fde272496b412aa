// LBX requests of the other byte order: each request of the table is built
// twice from its wire encoding, once in each order; swapping the foreign
// one must give the native one, and nothing past the request is touched.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "extensions/lbx/lbxswap.h"
#include "proto/lbxproto.h"
#include "proto/misc.h"

namespace {

constexpr bool kNativeMsb = std::endian::native == std::endian::big;

// Writes wire fields in one byte order.
struct Encoder {
  bool msb;
  std::vector<uint8_t> b;

  Encoder& c8(unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Encoder& c16(unsigned v) {
    if (msb)
      c8(v >> 8).c8(v);
    else
      c8(v).c8(v >> 8);
    return *this;
  }
  Encoder& c32(uint32_t v) {
    if (msb)
      c16(v >> 16).c16(v & 0xFFFF);
    else
      c16(v & 0xFFFF).c16(v >> 16);
    return *this;
  }
  Encoder& bytes(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // A literal, embedded zero bytes included.
  template <size_t N>
  Encoder& bytes(const char (&s)[N]) {
    b.insert(b.end(), s, s + N - 1);
    return *this;
  }
};

using Body = std::function<void(Encoder&)>;

// The request: header (major opcode, minor, length in words), the body,
// padded to a whole word.
std::vector<uint8_t> Build(bool msb, uint8_t minor, const Body& body) {
  Encoder e{msb, {}};
  e.c8(140).c8(minor).c16(0);
  body(e);
  while (e.b.size() % 4) e.c8(0);
  const size_t words = e.b.size() / 4;
  e.b[2] = static_cast<uint8_t>(msb ? words >> 8 : words);
  e.b[3] = static_cast<uint8_t>(msb ? words : words >> 8);
  return e.b;
}

enum class Expect {
  Native,      // the foreign request becomes the native one
  OnlyLength,  // only its length field is swapped
  Untouched,   // nothing is swapped
};

struct Case {
  const char* name;
  uint8_t minor;
  int rc;
  Expect expect;
  Body body;
};

const std::string kSetup = std::string("\x6c\x00\x0b\x00\x00\x00\x00\x00", 8);

const Case kCases[] = {
    {"QueryVersion", X_LbxQueryVersion, Success, Expect::Native, [](Encoder&) {}},
    {"StartProxy", X_LbxStartProxy, Success, Expect::Native, [](Encoder& e) { e.bytes("\x03\x01\x02\x07"); }},
    {"NewClient", X_LbxNewClient, Success, Expect::Native, [](Encoder& e) { e.c32(0x01020304).bytes(kSetup); }},
    {"CloseClient", X_LbxCloseClient, Success, Expect::Native, [](Encoder& e) { e.c32(0x0A0B0C0D); }},
    {"ModifySequence", X_LbxModifySequence, Success, Expect::Native, [](Encoder& e) { e.c32(5); }},
    {"AllowMotion", X_LbxAllowMotion, Success, Expect::Native, [](Encoder& e) { e.c32(0x00010203); }},
    {"IncrementPixel", X_LbxIncrementPixel, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x00200001).c32(0x00FF8040); }},
    {"GetModifierMapping", X_LbxGetModifierMapping, Success, Expect::Native, [](Encoder&) {}},
    {"InvalidateTag", X_LbxInvalidateTag, Success, Expect::Native, [](Encoder& e) { e.c32(0x11223344); }},
    {"GetKeyboardMapping", X_LbxGetKeyboardMapping, Success, Expect::Native,
     [](Encoder& e) { e.c8(8).c8(248).c16(0); }},
    {"QueryFont", X_LbxQueryFont, Success, Expect::Native, [](Encoder& e) { e.c32(0x00400002); }},
    {"ChangeProperty", X_LbxChangeProperty, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x00400001).c32(39).c32(31).c8(8).c8(0).c16(0).c32(12); }},
    {"ChangePropertyData16", X_LbxChangeProperty, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x00400001).c32(39).c32(19).c8(16).c8(2).c16(0).c32(3).c16(0x0102).c16(0x0304).c16(5); }},
    // The data are swapped by the request's length, not by its unit count.
    {"ChangePropertyData32Overstated", X_LbxChangeProperty, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x00400001).c32(39).c32(6).c8(32).c8(0).c16(0).c32(100).c32(0x01020304).c32(7); }},
    {"ChangePropertyData8", X_LbxChangeProperty, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x00400001).c32(39).c32(31).c8(8).c8(0).c16(0).c32(5).bytes("hello"); }},
    {"ChangePropertyOfFiveWords", X_LbxChangeProperty, BadLength, Expect::OnlyLength,
     [](Encoder& e) { e.c32(0x00400001).c32(39).c32(31).c8(8).c8(0).c16(0); }},
    {"GetProperty", X_LbxGetProperty, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x00400001).c32(39).c32(0).c8(1).c8(0).c16(0).c32(2).c32(0x10000); }},
    {"TagData", X_LbxTagData, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x0000BEEF).c32(6).bytes("\x01\x02\x03\x04\x05\x06"); }},
    {"QueryExtension", X_LbxQueryExtension, Success, Expect::Native, [](Encoder& e) { e.c32(5).bytes("SHAPE"); }},
    {"PutImage", X_LbxPutImage, Success, Expect::Native,
     [](Encoder& e) { e.c8(1).c8(0xFF).c8(0x9C).bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09"); }},
    {"GetImage", X_LbxGetImage, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x00400001).c16(0xFFF0).c16(3).c16(640).c16(480).c32(0xFFFFFFFF).c8(2).c8(0).c16(0); }},
    {"BeginLargeRequest", X_LbxBeginLargeRequest, Success, Expect::Native, [](Encoder& e) { e.c32(0x00012345); }},
    {"LargeRequestData", X_LbxLargeRequestData, Success, Expect::Native,
     [](Encoder& e) { e.bytes("\x01\x02\x03\x04\x05\x06\x07\x08"); }},
    {"EndLargeRequest", X_LbxEndLargeRequest, Success, Expect::Native, [](Encoder&) {}},
    {"GetWinAttrAndGeom", X_LbxGetWinAttrAndGeom, Success, Expect::Native, [](Encoder& e) { e.c32(0x00600001); }},
    {"GrabCmap", X_LbxGrabCmap, Success, Expect::Native, [](Encoder& e) { e.c32(0x00200001); }},
    {"ReleaseCmap", X_LbxReleaseCmap, Success, Expect::Native, [](Encoder& e) { e.c32(0x00200001); }},
    {"AllocColor", X_LbxAllocColor, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x00200001).c32(0x12345678).c16(0xFFFF).c16(0x8000).c16(0x0102).c16(0); }},

    // InternAtoms walks its names with their lengths swapped.
    {"InternAtoms", X_LbxInternAtoms, Success, Expect::Native,
     [](Encoder& e) { e.c16(2).c16(0x0100).bytes(std::string(0x100, 'a')).c16(3).bytes("abc"); }},
    {"InternAtomsNone", X_LbxInternAtoms, Success, Expect::Native, [](Encoder& e) { e.c16(0); }},
    {"InternAtomsCountOverstated", X_LbxInternAtoms, Success, Expect::Native,
     [](Encoder& e) { e.c16(40000).c16(2).bytes("ab").c16(3).bytes("xyz"); }},
    {"InternAtomsNameOverstated", X_LbxInternAtoms, Success, Expect::Native,
     [](Encoder& e) { e.c16(2).c16(1).bytes("a").c16(300).bytes("xyz"); }},

    // Compact drawing: only the ids the cache byte announces are swapped.
    {"PolyFillRectangleNewGC", X_LbxPolyFillRectangle, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xF0).c8(0).c32(0x00400005).bytes("\x81\x02\x83\x04"); }},
    {"PolyFillRectangleBothNew", X_LbxPolyFillRectangle, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xFF).c8(0).c32(0x00400001).c32(0x00400005).bytes("\x81\x02"); }},
    {"PolyFillRectangleCached", X_LbxPolyFillRectangle, Success, Expect::Native,
     [](Encoder& e) { e.c8(0x21).c8(0).bytes("\x81\x02\x83\x04\x85\x06"); }},
    {"PolyPointNewDrawable", X_LbxPolyPoint, Success, Expect::Native,
     [](Encoder& e) { e.c8(0x1F).c8(0).c32(0x00400001).bytes("\x01\x02"); }},
    {"PolyLine", X_LbxPolyLine, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xFF).c8(0).c32(0x00400001).c32(0x00400005); }},
    {"PolySegment", X_LbxPolySegment, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xF3).c8(0).c32(0x00400005).bytes("\x01\x02\x03\x04"); }},
    {"PolyRectangle", X_LbxPolyRectangle, Success, Expect::Native,
     [](Encoder& e) { e.c8(0x0F).c8(0).c32(0x00400001).bytes("\x01\x02\x03\x04"); }},
    {"PolyArc", X_LbxPolyArc, Success, Expect::Native, [](Encoder& e) { e.c8(0xFF).c8(0).c32(1).c32(2); }},
    {"PolyFillArc", X_LbxPolyFillArc, Success, Expect::Native, [](Encoder& e) { e.c8(0xF0).c8(0).c32(2); }},
    {"FillPoly", X_LbxFillPoly, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xFF).c8(2).c8(1).c32(0x00400001).c32(0x00400005).bytes("\x01\x02\x03\x04"); }},
    {"PolyText8", X_LbxPolyText8, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xFF).c32(0x00400001).c32(0x00400005).bytes("\x10\x20\x03\x00" "abc"); }},
    {"PolyText16", X_LbxPolyText16, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xF0).c32(0x00400005).bytes("\x10\x20\x01\x00\x00\x41"); }},
    {"ImageText8", X_LbxImageText8, Success, Expect::Native,
     [](Encoder& e) { e.c8(0x0F).c8(0).c32(0x00400001).bytes("\x10\x20\x03xyz"); }},
    {"ImageText16", X_LbxImageText16, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xFF).c8(0).c32(0x00400001).c32(0x00400005).bytes("\x10\x20\x01\x00\x41"); }},
    {"CopyAreaAllNew", X_LbxCopyArea, Success, Expect::Native,
     [](Encoder& e) { e.c8(0x0F).c8(0xFF).c32(0x00400001).c32(0x00400002).c32(0x00400005).bytes("\x01\x02\x03"); }},
    {"CopyAreaNewGCOnly", X_LbxCopyArea, Success, Expect::Native,
     [](Encoder& e) { e.c8(0x03).c8(0xF2).c32(0x00400005).bytes("\x01\x02\x03"); }},
    {"CopyAreaNewDestination", X_LbxCopyArea, Success, Expect::Native,
     [](Encoder& e) { e.c8(0x03).c8(0x1F).c32(0x00400002).bytes("\x01\x02\x03"); }},
    {"CopyPlane", X_LbxCopyPlane, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x80).c8(0x0F).c8(0x0F).c32(0x00400001).c32(0x00400002).bytes("\x01\x02"); }},

    // Ids announced past the request's end are left alone.
    {"PolyPointIdsPastTheEnd", X_LbxPolyPoint, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xFF).c8(0).bytes("\x01\x02"); }},
    {"PolyLineGCPastTheEnd", X_LbxPolyLine, Success, Expect::Native,
     [](Encoder& e) { e.c8(0xFF).c8(0).c32(0x00400001).bytes("\x07\x08"); }},
    {"CopyPlaneIdsPastTheEnd", X_LbxCopyPlane, Success, Expect::Native,
     [](Encoder& e) { e.c32(0x80).c8(0x0F).c8(0xFF).c32(0x00400001).bytes("\x05\x06"); }},
    {"CopyPlaneWithoutCacheBytes", X_LbxCopyPlane, Success, Expect::Native, [](Encoder& e) { e.c32(0x80); }},
    {"GetImageShort", X_LbxGetImage, Success, Expect::Native, [](Encoder& e) { e.c32(0x00400001).c16(7).c16(9); }},
    {"CloseClientShort", X_LbxCloseClient, Success, Expect::Native, [](Encoder&) {}},

    // Refused before anything is swapped, and Sync, which has no fields.
    {"Switch", X_LbxSwitch, BadRequest, Expect::Untouched, [](Encoder& e) { e.c32(0x00000001); }},
    {"Delta", X_LbxDelta, BadRequest, Expect::Untouched, [](Encoder& e) { e.c8(1).c8(3).c8(4).c8(0x55); }},
    {"Minor11", 11, BadRequest, Expect::Untouched, [](Encoder& e) { e.c32(0x01020304); }},
    {"Minor44", 44, BadRequest, Expect::Untouched, [](Encoder& e) { e.c32(0x01020304); }},
    {"Minor255", 255, BadRequest, Expect::Untouched, [](Encoder&) {}},
    {"Sync", X_LbxSync, Success, Expect::Untouched, [](Encoder&) {}},
};

TEST(LbxSwap, ForeignRequestsBecomeTheNativeOnes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> native = Build(kNativeMsb, c.minor, c.body);
    const std::vector<uint8_t> foreign = Build(!kNativeMsb, c.minor, c.body);
    std::vector<uint8_t> expected = foreign;
    if (c.expect == Expect::Native) expected = native;
    if (c.expect == Expect::OnlyLength) std::swap(expected[2], expected[3]);

    // Exactly the request, on the heap: a read or write past its end is
    // caught by the address checker.
    std::vector<uint8_t> request = foreign;
    EXPECT_EQ(LbxSwapRequest(request.data(), request.size()), c.rc);
    EXPECT_EQ(request, expected);
  }
}

// The request's length is what the reader found, whatever a count says: a
// request cut short of its named ids leaves the bytes after the cut alone.
TEST(LbxSwap, NothingPastTheGivenLengthIsTouched) {
  const std::vector<uint8_t> full = Build(!kNativeMsb, X_LbxCopyArea, [](Encoder& e) {
    e.c8(0x0F).c8(0xFF).c32(0x01020304).c32(0x05060708).c32(0x090A0B0C);
  });
  for (size_t cut = 4; cut <= full.size(); cut += 4) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> request = full;
    ASSERT_EQ(LbxSwapRequest(request.data(), cut), Success);
    EXPECT_TRUE(std::equal(request.begin() + static_cast<long>(cut), request.end(),
                           full.begin() + static_cast<long>(cut)));
    // Each id is swapped exactly when it lies wholly inside the cut.
    for (size_t id = 6; id + 4 <= full.size(); id += 4) {
      const bool inside = id + 4 <= cut;
      EXPECT_EQ(request[id] == full[id + 3] && request[id + 3] == full[id], inside) << "id at " << id;
    }
  }
  std::vector<uint8_t> empty(2, 0);
  EXPECT_EQ(LbxSwapRequest(empty.data(), empty.size()), BadLength);
}

// ---- Font information ---------------------------------------------------------

void CharInfo(Encoder& e, int seed) {
  for (int i = 0; i < 6; i++) e.c16(static_cast<unsigned>(seed * 0x101 + i));
}

// The QueryFont data after the reply's first 8 bytes; `props` and `chars`
// say how many are present, the counts may say more.
std::vector<uint8_t> FontInfo(bool msb, unsigned propCount, unsigned charCount, unsigned props, unsigned chars,
                              bool compressed) {
  Encoder e{msb, {}};
  CharInfo(e, 1);
  e.c32(0);
  CharInfo(e, 2);
  e.c32(0);
  e.c16(0x20).c16(0x7E).c16(0x3F).c16(propCount);
  e.c8(0).c8(0).c8(0).c8(1);
  e.c16(0x0B).c16(0x03).c32(charCount);
  for (unsigned i = 0; i < props; i++) e.c32(0x100 + i).c32(0x01020300 + i);
  for (unsigned i = 0; i < chars; i++) {
    if (compressed)
      e.c32(0x0A0B0C00 + i);
    else
      CharInfo(e, static_cast<int>(3 + i));
  }
  return e.b;
}

TEST(LbxSwap, FontInformationIsSwappedByItsCountsWithinItsSize) {
  struct FontCase {
    const char* name;
    unsigned propCount, charCount, props, chars;
    bool compressed;
  } cases[] = {
      {"plain", 2, 3, 2, 3, false},
      {"compressed", 1, 5, 1, 5, true},
      {"no properties or characters", 0, 0, 0, 0, false},
      {"character count overstated", 1, 1000, 1, 2, false},
      {"compressed count overstated", 0, 70000, 0, 3, true},
      {"property count overstated", 500, 2, 1, 0, false},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> info = FontInfo(kNativeMsb, c.propCount, c.charCount, c.props, c.chars, c.compressed);
    const std::vector<uint8_t> expected =
        FontInfo(!kNativeMsb, c.propCount, c.charCount, c.props, c.chars, c.compressed);
    // The buffer is exactly the information: reads past it are caught.
    std::vector<uint8_t> exact(info);
    LbxSwapFontInfo(exact.data(), exact.size(), c.compressed);
    EXPECT_EQ(exact, expected);
  }
  // Shorter than the fixed part: what exists of it is swapped.
  std::vector<uint8_t> shortInfo = FontInfo(kNativeMsb, 0, 0, 0, 0, false);
  shortInfo.resize(20);
  std::vector<uint8_t> expected = FontInfo(!kNativeMsb, 0, 0, 0, 0, false);
  expected.resize(20);
  LbxSwapFontInfo(shortInfo.data(), shortInfo.size(), false);
  EXPECT_EQ(shortInfo, expected);
}

TEST(LbxSwap, SetUpPrefixKeepsItsLengthAsItIs) {
  auto prefix = [](bool msb) {
    Encoder e{msb, {}};
    e.c8(1).c8(2).c16(11).c16(0);
    e.c8(0x34).c8(0x12);  // the length, in the server's order either way
    e.c32(0x0000BEEF);
    return e.b;
  };
  std::vector<uint8_t> native = prefix(kNativeMsb);
  native[6] = kNativeMsb ? 0x12 : 0x34;
  native[7] = kNativeMsb ? 0x34 : 0x12;
  std::vector<uint8_t> expected = prefix(!kNativeMsb);
  expected[6] = native[6];
  expected[7] = native[7];
  xLbxConnSetupPrefix record;
  std::memcpy(&record, native.data(), sizeof(record));
  LbxSwapConnSetupPrefix(&record);
  std::vector<uint8_t> out(sizeof(record));
  std::memcpy(out.data(), &record, sizeof(record));
  EXPECT_EQ(out, expected);
}

}  // namespace
