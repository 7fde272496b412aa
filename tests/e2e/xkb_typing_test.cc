// Text typed by xdotool arrives as typed in a window that reads it as
// applications do (the client library's lookups through the server's XKB
// keymap: a window of our own, and xev's), in both display modes: on the keymap the back end builds from
// the US and German layouts, and on the German keymap setxkbmap builds by
// rules. xdotool presses, for each character, the modifiers the key types
// name for its level and the first key bound to each modifier, so the key
// types and the modifier map are both on trial. The keyboard also publishes
// the rules names of its keymap, which setxkbmap reads back.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {
namespace {

// Lowercase, capitals, digits and the punctuation of a US keyboard. The
// dead keys of the German layouts (circumflex and grave, and tilde on the
// platform's) are left out: xdotool binds a character it finds on no key
// to a spare key code for the moment of its press, and a client that looks
// the press up later sees the spare key empty again.
constexpr const char* kUSText = "hello World 0189 .,;:-_!\"'#+*?/\\()[]{}<>|@~^`$%&=";
constexpr const char* kGermanText = "hello World 0189 .,;:-_!\"'#+*?/\\()[]{}<>|@$%&=";
constexpr const char* kGermanRulesText = "hello World 0189 .,;:-_!\"'#+*?/\\()[]{}<>|@~$%&=";

struct TypingCase {
  const char* name;
  const char* mode;         // the display mode option
  const char* layout;       // the platform's layout (HW_VMAC_LAYOUT)
  const char* rulesLayout;  // the layout in the published rules names
  bool setxkbmapDe;         // then "setxkbmap -layout de" on the published rules
  const char* text;
};

const TypingCase kTypingCases[] = {
    {"HeadlessUS", "-headless", "US", "us", false, kUSText},
    {"RootlessUS", "", "US", "us", false, kUSText},
    {"HeadlessGerman", "-headless", "German", "de", false, kGermanText},
    {"RootlessGerman", "", "German", "de", false, kGermanText},
    {"HeadlessSetxkbmapDe", "-headless", "US", "us", true, kGermanRulesText},
    {"RootlessSetxkbmapDe", "", "US", "us", true, kGermanRulesText},
};

void PrintTo(const TypingCase& k, std::ostream* os) { *os << k.name; }

class XkbTyping : public testing::TestWithParam<TypingCase> {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.mode = GetParam().mode;
    options.env = {std::string("HW_VMAC_LAYOUT=") + GetParam().layout};
    // Each tool is a client of its own: the keymap setxkbmap installs must
    // outlive its connection.
    options.args = {"-noreset"};
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
  }

  CommandResult Run(const std::vector<std::string>& argv) {
    CommandResult r = server_->run(argv);
    EXPECT_TRUE(r.exited() && r.exitCode() == 0) << argv[0] << ": " << r.describe() << "\n" << r.err;
    return r;
  }

  std::unique_ptr<ServerHarness> server_;
};

TEST_P(XkbTyping, XdotoolTypesExactlyTheText) {
  const TypingCase& k = GetParam();
  // The rules names describe the keymap the layout gave: setxkbmap reads
  // them back and builds the same layout from them.
  const CommandResult query = Run({"setxkbmap", "-query"});
  EXPECT_TRUE(std::regex_search(query.out, std::regex("rules: +base\n"))) << query.out << query.err;
  EXPECT_TRUE(std::regex_search(query.out, std::regex("model: +pc105\n"))) << query.out;
  EXPECT_TRUE(std::regex_search(query.out, std::regex(std::string("layout: +") + k.rulesLayout + "\n"))) << query.out;
  const CommandResult print = Run({"setxkbmap", "-print"});
  EXPECT_NE(print.out.find(std::string("+") + k.rulesLayout + "+"), std::string::npos) << print.out << print.err;
  EXPECT_EQ(print.err.find("Couldn't interpret"), std::string::npos) << print.err;

  if (k.setxkbmapDe) {
    Run({"setxkbmap", "-layout", "de"});
    // The compiled map names a mode-switch key at the lowest key code,
    // which the keyboard does not have: no modifier lists it.
    const CommandResult modifiers = Run({"xmodmap", "-pm"});
    EXPECT_EQ(modifiers.out.find("(0x8)"), std::string::npos) << modifiers.out;
    EXPECT_TRUE(std::regex_search(modifiers.out, std::regex("mod5 +ISO_Level3_Shift"))) << modifiers.out;
  }

  const CommandResult typed = Run({HW_KEYS_PROBE, "xdotool", "type", k.text});
  std::smatch text;
  const std::string out = typed.out;
  ASSERT_TRUE(std::regex_search(out, text, std::regex("\ntext ([^\n]*)\n$"))) << out << typed.err;
  EXPECT_EQ(text[1].str(), k.text) << out;
  // Every letter came without Lock: xdotool found no use for Caps Lock.
  EXPECT_FALSE(std::regex_search(out, std::regex("state [0-9a-f]*[2367abef] "))) << out;
}

// The same text into xev's own window, focused by xdotool: xev prints what
// its lookups give for each KeyPress. A final Escape tells the end.
TEST_P(XkbTyping, XevPrintsExactlyTheText) {
  const TypingCase& k = GetParam();
  if (k.setxkbmapDe) Run({"setxkbmap", "-layout", "de"});
  CommandOptions options;
  options.stopAfter = {"(keysym 0xff1b, Escape)"};
  BackgroundCommand xev(*server_, {"xev", "-name", "typing-target", "-event", "keyboard"}, options);
  // xev selects the keyboard events as it makes its window.
  const CommandResult found = Run({"xdotool", "search", "--sync", "--name", "^typing-target$"});
  std::smatch id;
  ASSERT_TRUE(std::regex_search(found.out, id, std::regex("^[0-9]+"))) << found.out;
  Run({"xdotool", "windowfocus", "--sync", id[0].str()});
  Run({"xdotool", "type", k.text});
  Run({"xdotool", "key", "Escape"});
  const CommandResult& printed = xev.wait();
  ASSERT_TRUE(printed.stopped) << printed.out << printed.err;

  // Each event's block: its kind on the first line, the lookup's bytes in
  // hex further down.
  std::string text;
  bool press = false;
  std::istringstream lines(printed.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("KeyPress event", 0) == 0) press = true;
    if (line.rfind("KeyRelease event", 0) == 0) press = false;
    std::smatch bytes;
    if (!press || !std::regex_search(line, bytes, std::regex("XLookupString gives [0-9]+ bytes: \\(([0-9a-f ]*)\\)")))
      continue;
    std::istringstream hex(bytes[1].str());
    for (unsigned byte; hex >> std::hex >> byte;)
      if (byte != 0x1b) text += static_cast<char>(byte);
  }
  EXPECT_EQ(text, k.text) << printed.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, XkbTyping, testing::ValuesIn(kTypingCases),
                         [](const testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwtest
