// The pasteboard proxy's conversions and the pieces of its INCR transfers.
#include "application/tools/xpbproxy/selection_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace xpbproxy {
namespace {

Atoms TestAtoms() {
  Atoms a;
  a.clipboard = 100, a.primary = 1, a.targets = 101, a.multiple = 102, a.timestamp = 103, a.utf8String = 104;
  a.string = 31, a.text = 105, a.incr = 106, a.png = 107, a.atom = 4, a.integer = 19;
  return a;
}

std::vector<uint32_t> Items(const Reply& reply) {
  std::vector<uint32_t> items(reply.items());
  std::memcpy(items.data(), reply.bytes.data(), items.size() * 4);
  return items;
}

TEST(XpbproxyConvert, AnswersEachTargetFromWhatThePasteboardHolds) {
  const Atoms a = TestAtoms();
  const Offer text{"caf\xc3\xa9 \xe2\x82\xac", std::nullopt}, latin{"caf\xc3\xa9", std::nullopt},
      picture{std::nullopt, "PNGDATA"}, none;
  const struct {
    const char* name;
    const Offer& offer;
    uint32_t target;
    bool answered;
    uint32_t type;
    std::string bytes;
  } cases[] = {
      {"utf8", text, a.utf8String, true, a.utf8String, "caf\xc3\xa9 \xe2\x82\xac"},
      {"string is latin-1, lossy", text, a.string, true, a.string, "caf\xe9 ?"},
      {"text that latin-1 holds", latin, a.text, true, a.string, "caf\xe9"},
      {"text that it does not", text, a.text, true, a.utf8String, "caf\xc3\xa9 \xe2\x82\xac"},
      {"png", picture, a.png, true, a.png, "PNGDATA"},
      {"no png among text", text, a.png, false, 0, ""},
      {"no text among pictures", picture, a.utf8String, false, 0, ""},
      {"multiple is refused", text, a.multiple, false, 0, ""},
      {"an unknown target", text, 9999, false, 0, ""},
      {"nothing at all", none, a.string, false, 0, ""},
  };
  for (const auto& c : cases) {
    const std::optional<Reply> reply = Convert(c.offer, c.target, 5, a);
    ASSERT_EQ(reply.has_value(), c.answered) << c.name;
    if (!reply) continue;
    EXPECT_EQ(reply->type, c.type) << c.name;
    EXPECT_EQ(reply->format, 8) << c.name;
    EXPECT_EQ(reply->bytes, c.bytes) << c.name;
  }
}

TEST(XpbproxyConvert, TargetsAndTimestampAreListsOf32BitItems) {
  const Atoms a = TestAtoms();
  const std::optional<Reply> both = Convert({"t", "p"}, a.targets, 5, a);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->type, a.atom);
  EXPECT_EQ(both->format, 32);
  EXPECT_EQ(Items(*both), (std::vector<uint32_t>{a.targets, a.timestamp, a.utf8String, a.string, a.text, a.png}));
  EXPECT_EQ(Items(*Convert({std::nullopt, "p"}, a.targets, 5, a)), (std::vector<uint32_t>{a.targets, a.timestamp, a.png}));
  const std::optional<Reply> time = Convert({}, a.timestamp, 1234, a);
  ASSERT_TRUE(time);
  EXPECT_EQ(time->type, a.integer);
  EXPECT_EQ(Items(*time), std::vector<uint32_t>{1234});
}

TEST(XpbproxyChoose, TakesTheBestTextAndThePicture) {
  const Atoms a = TestAtoms();
  const struct {
    std::vector<uint32_t> targets;
    uint32_t text, png;
  } cases[] = {
      {{a.targets, a.text, a.string, a.utf8String}, a.utf8String, 0},
      {{a.text, a.string}, a.string, 0},
      {{a.text}, a.text, 0},
      {{a.png, a.targets}, 0, a.png},
      {{a.utf8String, a.png}, a.utf8String, a.png},
      {{}, 0, 0},
      {{0, 9999}, 0, 0},
  };
  for (const auto& c : cases) {
    const Wanted w = Choose(c.targets, a);
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.png, c.png);
  }
}

TEST(XpbproxyValues, TextOfAValueByItsType) {
  const Atoms a = TestAtoms();
  EXPECT_EQ(TextOfValue(a.utf8String, "\xe2\x82\xac", a), "\xe2\x82\xac");
  EXPECT_EQ(TextOfValue(a.string, "caf\xe9", a), "caf\xc3\xa9");
  EXPECT_EQ(TextOfValue(a.integer, "abcd", a), std::nullopt);
  EXPECT_EQ(TextOfValue(a.png, "abcd", a), std::nullopt);
  // Only whole items of an atom list count.
  EXPECT_EQ(AtomsOfValue(std::string("\x01\x00\x00\x00\x02\x00\x00", 7)), std::vector<uint32_t>{1});
  EXPECT_TRUE(AtomsOfValue("abc").empty());
}

TEST(XpbproxyIncoming, GrowsToItsLimitAndNoFurther) {
  Incoming in(10);
  EXPECT_TRUE(in.Append("12345"));
  EXPECT_TRUE(in.Append("67890"));
  EXPECT_EQ(in.data(), "1234567890");
  EXPECT_FALSE(in.Append("x"));
  EXPECT_TRUE(in.overflowed());
  EXPECT_TRUE(in.data().empty()) << "what came is dropped";
  EXPECT_FALSE(in.Append("")) << "and nothing more is taken";
}

TEST(XpbproxyOutgoing, SendsWholeItemsInPiecesThenAnEmptyOne) {
  const struct {
    size_t size;
    uint8_t format;
    size_t piece;
    std::vector<size_t> pieces;
  } cases[] = {
      {10, 8, 4, {4, 4, 2, 0}},
      {8, 8, 4, {4, 4, 0}},
      {0, 8, 4, {0}},
      {12, 32, 6, {4, 4, 4, 0}},  // whole 32-bit items only
      {8, 32, 2, {4, 4, 0}},      // at least one item a piece
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (size_t i = 0; i < c.size; i++) bytes += char('a' + i);
    Outgoing out(Reply{1, c.format, bytes}, c.piece);
    std::vector<size_t> sizes;
    std::string joined;
    while (!out.finished()) {
      const std::string_view piece = out.Next();
      sizes.push_back(piece.size());
      joined += piece;
      ASSERT_LE(sizes.size(), 100u);
    }
    EXPECT_EQ(sizes, c.pieces) << c.size << " in " << c.piece;
    EXPECT_EQ(joined, bytes);
    EXPECT_TRUE(out.Next().empty()) << "nothing after the end";
  }
}

TEST(XpbproxyIncr, LargeValuesGoInPiecesThatFitARequest) {
  EXPECT_FALSE(NeedsIncr(1000, 256 * 1024));
  EXPECT_TRUE(NeedsIncr(1 << 20, 16 << 20));
  EXPECT_LE(IncrPiece(16 << 20), size_t(256 * 1024));
  EXPECT_LT(IncrPiece(262140), size_t(262140)) << "room for the request's own fields";
  EXPECT_TRUE(NeedsIncr(262140, 262140));
}

}  // namespace
}  // namespace xpbproxy
