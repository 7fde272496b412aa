// The registry of command-line option groups: the order in which groups are
// asked does not depend on the order in which they register.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/cmdline.h"

namespace {

std::string taker;

// Two groups that both know "-both", registered higher rank first. Their
// ranks are above those of the layers, their word unknown to them.
constexpr CommandLineOption kLater[] = {{"-both", NoValue, [](const char*) { taker = "later"; }}};
constexpr CommandLineOption kEarlier[] = {{"-both", NoValue, [](const char*) { taker = "earlier"; }}};
// One whose own reader and table both know "-own": the reader is asked first.
constexpr CommandLineOption kTable[] = {{"-own", NoValue, [](const char*) { taker = "table"; }}};
int ParseOwn(int, char* argv[], int i) {
  if (std::string(argv[i]) != "-own") return i;
  taker = "reader";
  return i + 1;
}

void Parse(const char* option) {
  char program[] = "X";
  std::string copy = option;
  char* argv[] = {program, copy.data(), nullptr};
  ProcessCommandLine(2, argv);
}

TEST(OptionGroups, AWordTwoGroupsKnowBelongsToTheLowerRank) {
  RegisterOptionGroup({.name = "later", .rank = 100002, .options = kLater});
  RegisterOptionGroup({.name = "earlier", .rank = 100001, .options = kEarlier});
  RegisterOptionGroup({.name = "own", .rank = 100003, .parse = ParseOwn, .options = kTable});
  Parse("-both");
  EXPECT_EQ(taker, "earlier");
  Parse("-own");
  EXPECT_EQ(taker, "reader");

  std::vector<int> ranks;
  for (const OptionGroup& group : OptionGroups()) ranks.push_back(group.rank);
  EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
}

}  // namespace
