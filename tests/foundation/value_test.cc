// Property-list values: the conversions preferences rely on, equality and
// the dictionary's order.
#include "platform/foundation/value.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/object.h"

namespace platform {
namespace {

TEST(Value, BoolFromStringsAndNumbers) {
  struct Case {
    Value v;
    bool expected;
  } cases[] = {
      {"YES", true},   {"yes", true},   {"Y", true},      {"true", true},     {"T", true},
      {"1", true},     {"9", true},     {"  +007", true}, {"-3", true},       {"NO", false},
      {"no", false},   {"0", false},    {"000", false},   {"", false},        {"false", false},
      {"x", false},    {" ", false},    {true, true},     {false, false},     {0, false},
      {2, true},       {-1, true},      {0.0, false},     {0.25, true},       {Value(), false},
      {Data{1}, false}, {Array{Value(true)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.boolValue(), c.expected) << c.v.description();
}

TEST(Value, IntegerFromStringsAndNumbers) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    Value v;
    std::int64_t expected;
  } cases[] = {
      {"42", 42},
      {"  -17abc", -17},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"-9223372036854775808", kMin},
      {"-99999999999999999999", kMin},
      {true, 1},
      {3.9, 3},
      {-3.9, -3},
      {1e300, kMax},
      {Value(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.integerValue(), c.expected) << c.v.description();
}

TEST(Value, ShortIntegerIsReadAsSixteenBits) {
  EXPECT_EQ(Value(1).shortValue(), 1);
  EXPECT_EQ(Value(-2).shortValue(), -2);
  EXPECT_EQ(Value(65537).shortValue(), 1);
  EXPECT_EQ(Value(32768).shortValue(), -32768);
  EXPECT_EQ(Value("70000").shortValue(), 4464);
}

TEST(Value, StringFromNumbers) {
  EXPECT_EQ(Value(5).stringValue(), "5");
  EXPECT_EQ(Value(-12).stringValue(), "-12");
  EXPECT_EQ(Value(0.5).stringValue(), "0.5");
  EXPECT_EQ(Value(true).stringValue(), "1");
  EXPECT_EQ(Value("text").stringValue(), "text");
  EXPECT_EQ(Value().stringValue(), "");
}

TEST(Value, EqualityComparesNumbersByValueAndContainersDeeply) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(true), Value(1));
  EXPECT_FALSE(Value("1") == Value(1));
  EXPECT_EQ(Value(Array{1, "a"}), Value(Array{1, "a"}));
  EXPECT_FALSE(Value(Array{1, "a"}) == Value(Array{"a", 1}));
  EXPECT_EQ(Value(Dictionary{{"a", 1}, {"b", 2}}), Value(Dictionary{{"b", 2}, {"a", 1}}));
  EXPECT_FALSE(Value(Dictionary{{"a", 1}}) == Value(Dictionary{{"a", 2}}));
  EXPECT_EQ(Value(), Value(nullptr));
}

TEST(Dictionary, KeepsInsertionOrderAndReplacesInPlace) {
  Dictionary d;
  d.set("zeta", 1);
  d.set("alpha", 2);
  d.set("mid", 3);
  d.set("zeta", 4);
  std::vector<std::string> keys;
  for (const auto& [k, v] : d) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(d.get("zeta").integerValue(), 4);
  EXPECT_TRUE(d.erase("alpha"));
  EXPECT_FALSE(d.erase("alpha"));
  EXPECT_TRUE(d.get("alpha").isNull());
  EXPECT_EQ(d.size(), 2u);
}

TEST(Value, ContainersAreCopiedBeforeAWrite) {
  Value a(Array{1, 2});
  Value b = a;
  b.mutableArray()->push_back(3);
  EXPECT_EQ(a.asArray()->size(), 2u);
  EXPECT_EQ(b.asArray()->size(), 3u);
  Value d(Dictionary{{"k", 1}});
  Value e = d;
  e.mutableDictionary()->set("k", 2);
  EXPECT_EQ(d.asDictionary()->get("k").integerValue(), 1);
}

TEST(Value, Descriptions) {
  EXPECT_EQ(Value().description(), "(null)");
  EXPECT_EQ(Value(Data{0xde, 0xad, 0xbe, 0xef, 0x01}).description(), "<deadbeef 01>");
  EXPECT_EQ(Value(Date{0}).description(), "1970-01-01 00:00:00 +0000");
  EXPECT_EQ(Value(Array{"a b", 1}).description(), "(\n    \"a b\",\n    1\n)");
  EXPECT_EQ(Value(Dictionary{{"k", "v"}}).description(), "{\n    k = v;\n}");
}

}  // namespace
}  // namespace platform
