// The formatter: every conversion the application's texts use, positional
// arguments, and texts from outside used as formats without harm.
#include "platform/foundation/format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform {
namespace {

class Named : public Object {
 public:
  std::string description() const override { return "named thing"; }
};

TEST(Format, Conversions) {
  auto named = makeRef<Named>();
  struct Case {
    std::string got, expected;
  } cases[] = {
      {format("%@ and %@", "text", Value(3)), "text and 3"},
      {format("%@", Value(Array{1})), "(\n    1\n)"},
      {format("%@", named), "named thing"},
      {format("%@", static_cast<const Object*>(named.get())), "named thing"},
      {format("%d|%i|%u", -5, 7, -1), "-5|7|4294967295"},
      {format("%u", std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {format("%d", std::int64_t{-9000000000}), "-9000000000"},
      {format("%d", 4294967295u), "-1"},
      {format("%08x", 289), "00000121"},
      {format("%u/0x%08x\n", 290u, 290u), "290/0x00000122\n"},
      {format("%x %X %#x", 255, 255, 255), "ff FF 0xff"},
      {format("%s: failed; errno %d", "-[A b:]", 13), "-[A b:]: failed; errno 13"},
      {format("%s", static_cast<const char*>(nullptr)), "(null)"},
      {format("100%%"), "100%"},
      {format("[%5d][%-5d][%05d]", 42, 42, -42), "[   42][42   ][-0042]"},
      {format("%.2f %g", 3.14159, 0.5), "3.14 0.5"},
      {format("%c", 'A'), "A"},
      {format("%ld %lu %lld %zu", 1L, 2UL, 3LL, size_t{4}), "1 2 3 4"},
      {format("%1$@ was unable to open %2$@.", "Quillet Pro", "doc.txt"), "Quillet Pro was unable to open doc.txt."},
      {format("%2$@ before %1$@", "one", "two"), "two before one"},
      {format("%1$@ is unable; %1$@ will exit", "App"), "App is unable; App will exit"},
      {format("%p", reinterpret_cast<const void*>(std::uintptr_t{0x1234})), "0x1234"},
      {format("%@", PlatformException("n", "the reason")), "the reason"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Format, OutsideTextIsHarmlessAsAFormat) {
  struct Case {
    std::string format, expected;
  } cases[] = {
      {"%@ %@ %s %d", "(null) (null) (null) 0"},       // more conversions than arguments
      {"%n%n%n", "%n%n%n"},                            // unknown conversions stay as they are
      {"50%!", "50%!"},
      {"trailing %", "trailing %"},
      {"%9$@", "(null)"},                              // a position past the arguments
      {"%0$@", "%0$@"},
      {"%99999999999d", std::string(9999, ' ') + "7"},  // widths are bounded
      {"%d", "12"},                                    // a string for %d reads its number
  };
  EXPECT_EQ(formatv(cases[0].format, {}), cases[0].expected);
  EXPECT_EQ(formatv(cases[1].format, {}), cases[1].expected);
  EXPECT_EQ(formatv(cases[2].format, {}), cases[2].expected);
  EXPECT_EQ(formatv(cases[3].format, {}), cases[3].expected);
  EXPECT_EQ(formatv(cases[4].format, {"a"}), cases[4].expected);
  EXPECT_EQ(formatv(cases[5].format, {"a"}), cases[5].expected);
  EXPECT_EQ(formatv(cases[6].format, {7}).size(), cases[6].expected.size());
  EXPECT_EQ(formatv(cases[7].format, {"12abc"}), cases[7].expected);
  // A menu title used as the format with one argument.
  EXPECT_EQ(format("About %@", "Quillet"), "About Quillet");
  EXPECT_EQ(format("Quit", "Quillet"), "Quit");
}

}  // namespace
}  // namespace platform
