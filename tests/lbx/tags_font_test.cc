// The extension's QueryFont in process, on real fonts opened through the
// font library: the font information is the core QueryFont reply without
// its header, its character metrics packed one word each when they fit;
// each proxy gets the data once and the tag afterwards, through the font's
// id or a GC's; a swapped client gets it swapped; closing the font tells
// exactly the proxies that held it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dix/dispatch.h"
#include "extensions/lbx/lbxswap.h"
#include "lbx/tags_events.h"
#include "lbx/tags_fixture.h"
#include "proto/xproto.h"
#include "windows/fonts/font.h"

namespace hwtest {
namespace {

constexpr char kLargeFont[] = "-urw-century schoolbook l-regular-r-normal--60-0-0-0-p-0-iso8859-1";

class LbxFontTags : public LbxTagsFixture {
 protected:
  void SetUp() override {
    LbxTagsFixture::SetUp();
    opener_ = NewClient();
    Darwin_X_InitFonts();
    ASSERT_EQ(SetDefaultFontPath("/usr/share/fonts/X11/Type1,built-ins"), Success);
  }

  // Opens a font for the opener under its next id; null when it cannot.
  FontPtr Open(const std::string& name, XID* id) {
    *id = (static_cast<XID>(opener_->index) << CLIENTOFFSET) | nextId_++;
    if (OpenFont(opener_, *id, FontServerOpenFlags, static_cast<unsigned>(name.size()), name.data()) != Success)
      return nullptr;
    return static_cast<FontPtr>(LookupIDByType(*id, RT_FONT));
  }

  // The core QueryFont reply, whole.
  std::vector<uint8_t> CoreReply(XID font) {
    EXPECT_EQ(Call(opener_, Req(X_QueryFont, 0).put32(font).encode()), Success);
    return Output(opener_);
  }

  static std::vector<uint8_t> QueryFont(XID id, bool big = false) {
    return Req(kReqCode, X_LbxQueryFont, big).put32(id).encode();
  }

  ClientPtr opener_ = nullptr;
  uint32_t nextId_ = 1;
};

struct Packed {
  int width, left, right, ascent, descent;
};
Packed Unpack(uint32_t w) {
  auto field = [w](int shift, int bits) {
    const int32_t up = static_cast<int32_t>(w << (32 - shift - bits));
    return up >> (32 - bits);  // sign-extended
  };
  return {field(26, 6), field(20, 6), field(13, 7), field(7, 6), field(0, 7)};
}

TEST(LbxFontPacking, EachFieldMustFitItsSignedBits) {
  // Each field's range is tried at the edge of its bits, alone, the others 0.
  enum Field { Width, Left, Right, Ascent, Descent };
  struct Case {
    Field field;
    int16_t lo, hi;
    bool packs;
  } cases[] = {
      {Width, 0, 31, true},     {Width, 0, 32, false},   {Width, -31, 0, true},  {Width, -32, 31, false},
      {Width, 0, 40, false},    {Left, -31, 31, true},   {Left, 0, 32, false},   {Right, -63, 63, true},
      {Right, 0, 64, false},    {Right, -64, 0, false},  {Ascent, 0, 31, true},  {Ascent, 0, 32, false},
      {Descent, -63, 63, true}, {Descent, 0, 64, false},
  };
  for (const Case& c : cases) {
    xCharInfo lo{}, hi{};
    int16_t xCharInfo::*member = c.field == Width    ? &xCharInfo::characterWidth
                                 : c.field == Left   ? &xCharInfo::leftSideBearing
                                 : c.field == Right  ? &xCharInfo::rightSideBearing
                                 : c.field == Ascent ? &xCharInfo::ascent
                                                     : &xCharInfo::descent;
    lo.*member = c.lo;
    hi.*member = c.hi;
    EXPECT_EQ(LbxMetricsPackable(lo, hi), c.packs) << c.field << " " << c.lo << ".." << c.hi;
  }
  xCharInfo lo{}, hi{};
  hi.attributes = 1;
  EXPECT_FALSE(LbxMetricsPackable(lo, hi)) << "attributes differ: they would be lost";
}

TEST_F(LbxFontTags, SmallMetricsArePackedOneWordEach) {
  XID id;
  FontPtr font = Open("fixed", &id);
  ASSERT_NE(font, nullptr);
  const std::vector<uint8_t> core = CoreReply(id);
  ASSERT_GE(core.size(), 60u);
  const uint16_t props = Get16(core, 46);
  const uint32_t chars = Get32(core, 56);
  ASSERT_GT(chars, 0u) << "the font has character metrics";
  ASSERT_EQ(core.size(), 60u + 8u * props + 12u * chars);

  int size = 0;
  bool compressed = false;
  uint8_t* info = LbxBuildFontInfo(font, &size, &compressed);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(compressed);
  const size_t head = 52 + 8 * props;
  ASSERT_EQ(static_cast<size_t>(size), head + 4 * chars);
  EXPECT_EQ(std::memcmp(info, core.data() + 8, head), 0) << "the reply's fields and properties as they are";
  for (uint32_t i = 0; i < chars; i++) {
    uint32_t word;
    std::memcpy(&word, info + head + 4 * i, 4);
    const Packed p = Unpack(word);
    const size_t at = 60 + 8 * props + 12 * i;
    const auto s16 = [&](size_t off) { return static_cast<int16_t>(Get16(core, at + off)); };
    ASSERT_EQ(p.left, s16(0)) << i;
    ASSERT_EQ(p.right, s16(2)) << i;
    ASSERT_EQ(p.width, s16(4)) << i;
    ASSERT_EQ(p.ascent, s16(6)) << i;
    ASSERT_EQ(p.descent, s16(8)) << i;
  }

  // The request sends exactly this information.
  ClientPtr c = Behind(NewProxy(1), 1);
  ASSERT_EQ(Run(c, ProcLbxQueryFont, QueryFont(id)), Success);
  const std::vector<uint8_t> out = Output(c);
  ASSERT_EQ(out.size(), 32u + static_cast<size_t>(size));
  EXPECT_EQ(out[1], 1) << "compressed";
  EXPECT_EQ(Get32(out, 4), static_cast<uint32_t>(size / 4));
  EXPECT_EQ(std::memcmp(out.data() + 32, info, static_cast<size_t>(size)), 0);
  LbxFreeFontInfo(info, compressed);
}

TEST_F(LbxFontTags, MetricsThatDoNotFitAreSentAsTheCoreReplyHasThem) {
  XID id;
  FontPtr font = Open(kLargeFont, &id);
  ASSERT_NE(font, nullptr) << kLargeFont;
  const std::vector<uint8_t> core = CoreReply(id);
  ASSERT_GT(static_cast<int16_t>(Get16(core, 24 + 4)), 31) << "a glyph wider than 6 signed bits";

  int size = 0;
  bool compressed = true;
  uint8_t* info = LbxBuildFontInfo(font, &size, &compressed);
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(compressed);
  ASSERT_EQ(static_cast<size_t>(size), core.size() - 8);
  EXPECT_EQ(std::memcmp(info, core.data() + 8, core.size() - 8), 0);
  LbxFreeFontInfo(info, compressed);
}

TEST_F(LbxFontTags, EachProxyGetsTheDataOnceAndClosingTellsTheHolders) {
  XID id;
  FontPtr font = Open("fixed", &id);
  ASSERT_NE(font, nullptr);
  int size = 0;
  bool compressed = false;
  uint8_t* info = LbxBuildFontInfo(font, &size, &compressed);
  ASSERT_NE(info, nullptr);
  const std::vector<uint8_t> expected(info, info + size);
  LbxFreeFontInfo(info, compressed);

  LbxProxyPtr p1 = NewProxy(1), p2 = NewProxy(2);
  NewProxy(3);  // never asks
  ClientPtr a = Behind(p1, 1), a2 = Behind(p1, 2), b = Behind(p2, 1);
  ASSERT_EQ(Run(a, ProcLbxQueryFont, QueryFont(id)), Success);
  std::vector<uint8_t> out = Output(a);
  ASSERT_EQ(out.size(), 32u + expected.size());
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(Get16(out, 2), a->sequence);
  const uint32_t tag = Get32(out, 8);
  EXPECT_NE(tag, 0u);
  for (size_t i = 12; i < 32; i++) EXPECT_EQ(out[i], 0) << i;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 32));

  // The second proxy has not seen it: the data again, under the same tag.
  ASSERT_EQ(Run(b, ProcLbxQueryFont, QueryFont(id)), Success);
  out = Output(b);
  ASSERT_EQ(out.size(), 32u + expected.size());
  EXPECT_EQ(Get32(out, 8), tag);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 32));

  // Another client of the first proxy, through a GC using the font: the tag alone.
  const XID gc = (static_cast<XID>(a2->index) << CLIENTOFFSET) | 7;
  ASSERT_EQ(Call(a2, Req(X_CreateGC, 0).put32(gc).put32(root()->drawable.id).put32(GCFont).put32(id).encode()),
            Success);
  ASSERT_EQ(Run(a2, ProcLbxQueryFont, QueryFont(gc)), Success);
  out = Output(a2);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[1], 1) << "the compressed flag stays with the tag";
  EXPECT_EQ(Get32(out, 4), 0u);
  EXPECT_EQ(Get32(out, 8), tag);
  ASSERT_EQ(Call(a2, Req(X_FreeGC, 0).put32(gc).encode()), Success);

  // Errors: an id that is neither, and a wrong length.
  EXPECT_EQ(Run(a, ProcLbxQueryFont, QueryFont(0x4242)), BadFont);
  out = Output(a);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(Get32(out, 4), 0x4242u);
  EXPECT_EQ(Run(a, ProcLbxQueryFont, Req(kReqCode, 22).put32(id).put32(0).encode()), BadLength);
  Output(a);
  EXPECT_TRUE(TakeEvents().empty());

  Own(p1)->sequence = 11;
  Own(p2)->sequence = 22;
  FreeResource(id, RT_NONE);
  const std::vector<ProxyEvent> events = TakeEvents();
  ASSERT_EQ(events.size(), 2u);
  std::vector<int> told;
  for (const ProxyEvent& e : events) {
    told.push_back(e.proxy->pid);
    EXPECT_EQ(e.bytes[1], LbxInvalidateTagEvent);
    EXPECT_EQ(Get16(e.bytes, 2), e.proxy->pid == 1 ? 11 : 22);
    EXPECT_EQ(Get32(e.bytes, 4), tag);
    EXPECT_EQ(Get32(e.bytes, 8), static_cast<uint32_t>(LbxTagTypeFont));
  }
  EXPECT_EQ(told, (std::vector<int>{1, 2}));
  EXPECT_EQ(TagGetTag(tag), nullptr);

  // Opened again, the font gets a new tag.
  ASSERT_NE(Open("fixed", &id), nullptr);
  ASSERT_EQ(Run(a, ProcLbxQueryFont, QueryFont(id)), Success);
  out = Output(a);
  ASSERT_EQ(out.size(), 32u + expected.size());
  EXPECT_NE(Get32(out, 8), 0u);
  EXPECT_NE(Get32(out, 8), tag);
}

TEST_F(LbxFontTags, ASwappedClientGetsSwappedFieldsAndInformation) {
  for (const char* name : {"fixed", kLargeFont}) {
    XID id;
    FontPtr font = Open(name, &id);
    ASSERT_NE(font, nullptr) << name;
    int size = 0;
    bool compressed = false;
    uint8_t* info = LbxBuildFontInfo(font, &size, &compressed);
    ASSERT_NE(info, nullptr);
    std::vector<uint8_t> swapped(info, info + size);
    LbxSwapFontInfo(swapped.data(), swapped.size(), compressed);
    LbxFreeFontInfo(info, compressed);

    ClientPtr c = Behind(NewProxy(static_cast<int>(nextId_)), 1, 'B');
    c->sequence = 0x0203;
    ASSERT_EQ(Run(c, ProcLbxQueryFont, QueryFont(id, true)), Success) << name;
    const std::vector<uint8_t> out = Output(c);
    ASSERT_EQ(out.size(), 32u + swapped.size()) << name;
    EXPECT_EQ(out[1], compressed ? 1 : 0);
    EXPECT_EQ(Get16(out, 2, true), 0x0204);
    EXPECT_EQ(Get32(out, 4, true), static_cast<uint32_t>(size / 4));
    EXPECT_NE(Get32(out, 8, true), 0u);
    EXPECT_TRUE(std::equal(swapped.begin(), swapped.end(), out.begin() + 32)) << name;
  }
}

}  // namespace
}  // namespace hwtest
