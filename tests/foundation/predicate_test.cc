// Predicates: the formats parse into conditions that key-value coding
// evaluates; a format that does not parse raises invalid-argument.
#include "platform/foundation/predicate.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

Value bottle(bool managed, bool upToDate, bool canRun, std::string name = "b") {
  return Value(Dictionary{{"is_managed", Value(managed)},
                          {"up_to_date", Value(upToDate)},
                          {"can_run_commands", Value(canRun ? 1 : 0)},
                          {"name", Value(std::move(name))},
                          {"size", Value(12)},
                          {"wine", Value(Dictionary{{"version", Value(7.5)}})}});
}

TEST(Predicate, EvaluatesTheFormatsItParses) {
  struct Case {
    const char* format;
    Value object;
    bool expected;
  } cases[] = {
      {"can_run_commands == TRUE", bottle(false, false, true), true},
      {"can_run_commands == TRUE", bottle(false, false, false), false},
      {"is_managed == TRUE AND up_to_date == FALSE", bottle(true, false, true), true},
      {"is_managed == TRUE AND up_to_date == FALSE", bottle(true, true, true), false},
      {"is_managed == YES && up_to_date = NO", bottle(true, false, true), true},
      {"NOT is_managed == TRUE OR name == 'b'", bottle(true, true, true), true},
      {"!(is_managed == TRUE OR name == \"x\")", bottle(true, true, true), false},
      {"(is_managed == FALSE OR size > 10) and name != 'a'", bottle(true, true, true), true},
      {"size >= 12 AND size <= 12 AND size < 13 AND size <> 11", bottle(true, true, true), true},
      {"size < -1", bottle(true, true, true), false},
      {"wine.version == 7.5", bottle(true, true, true), true},
      {"name == 'it\\'s'", bottle(true, true, true, "it's"), true},
      {"missing == nil", bottle(true, true, true), true},
      {"name > 5", bottle(true, true, true), false},  // no order between a string and a number
      {"TRUEPREDICATE", Value(), true},
      {"falsepredicate or TRUEPREDICATE", Value(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Predicate::withFormat(c.format)->evaluate(c.object), c.expected);
  }
}

TEST(Predicate, ReadsObjectsThroughTheirKeysAndWritesItsFormatBack) {
  class Item : public Object {
   public:
    static const Class& staticClass() {
      static const Class& c = ClassBuilder<Item>("PredicateItem").property("on", &Item::on).build();
      return c;
    }
    const Class& isa() const override { return staticClass(); }
    bool on() const { return true; }
  };
  auto item = makeRef<Item>();
  EXPECT_TRUE(Predicate::withFormat("on == TRUE")->evaluate(*item));
  try {
    Predicate::withFormat("off == TRUE")->evaluate(*item);
    FAIL() << "an undefined key was read";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.name(), exception_names::kUndefinedKey);
  }
  EXPECT_EQ(Predicate::withFormat("a == TRUE AND (b == 'x' OR NOT c != 2)")->predicateFormat(),
            "a == 1 AND (b == \"x\" OR NOT c != 2)");
}

TEST(Predicate, ABadFormatRaisesInvalidArgument) {
  for (const char* format : {"", "name ==", "== 1", "name = 'x", "(a == 1", "a == 1)", "a == 1 AND", "a & b",
                             "a ~ 1", "a == 1 b == 2", "1a == 2", "a. == 1", "a..b == 1"}) {
    SCOPED_TRACE(format);
    try {
      Predicate::withFormat(format);
      FAIL() << "parsed";
    } catch (const PlatformException& e) {
      EXPECT_EQ(e.name(), exception_names::kInvalidArgument);
    }
  }
}

}  // namespace
}  // namespace platform
