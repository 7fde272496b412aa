// The keyboard map as a stock client sees it: xmodmap run through
// scripts/with-server against a server started with the German layout
// selected (HW_VMAC_LAYOUT) shows the German keysyms, and without it the US
// ones.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace {

using hwtest::CommandOptions;
using hwtest::CommandResult;
using hwtest::HasInOrder;

// xmodmap -pk's line for each key code, by key code.
std::vector<std::string> KeyLines(const std::string& layout) {
  CommandOptions options;
  options.env = {"HW_SERVER=" HW_BINARY_DIR "/hearthway"};
  if (!layout.empty()) options.env.push_back("HW_VMAC_LAYOUT=" + layout);
  const CommandResult r = hwtest::RunCommand({HW_SOURCE_DIR "/scripts/with-server", "-headless", "--", "xmodmap", "-pk"}, options);
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.err;
  std::vector<std::string> lines(256);
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    int keycode = -1;
    if (fields >> keycode && keycode >= 8 && keycode < 256) lines[keycode] = line;
  }
  return lines;
}

TEST(KeyboardXmodmap, TheSelectedLayoutsKeysymsReachClients) {
  struct Key {
    int keycode;
    std::vector<std::string> names;
  };
  const std::vector<Key> german = {
      {29, {"(z)", "(Z)", "(Greek_OMEGA)"}},
      {52, {"(y)", "(Y)", "(yen)"}},
      {20, {"(ssharp)", "(question)", "(questiondown)"}},
      {34, {"(udiaeresis)", "(Udiaeresis)"}},
      {47, {"(odiaeresis)", "(Odiaeresis)", "(oe)", "(OE)"}},
      {21, {"(dead_acute)", "(dead_grave)", "(apostrophe)"}},
      {94, {"(dead_circumflex)", "(degree)"}},
      {86, {"(KP_Add)"}},
      {50, {"(Shift_L)"}},
  };
  const std::vector<std::string> lines = KeyLines("German");
  for (const Key& k : german) EXPECT_TRUE(HasInOrder(lines[k.keycode], k.names)) << lines[k.keycode];

  const std::vector<std::string> us = KeyLines("");
  EXPECT_TRUE(HasInOrder(us[29], {"(y)", "(Y)", "(yen)"})) << us[29];
  EXPECT_TRUE(HasInOrder(us[26], {"(e)", "(E)", "(dead_acute)", "(acute)"})) << us[26];
}

}  // namespace
