// Keymaps by name with the stock XKB tools: setxkbmap builds and installs
// a keymap from rules and reports it back, xkbcomp reads the server's
// keymap and writes one to it (a round trip that keeps it, the start-up
// keymap's too), a compiled keymap named by -xkbmap is the keyboard's from
// start-up, and a keymap that fails to compile leaves the compiler's
// messages in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xkb_wire.h"

namespace hwtest {
namespace {

const std::string kComponents = HW_SOURCE_DIR "/tests/data/xkbcomp/components.xkb";
const std::string kBase = "/usr/share/X11/xkb";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private folder for the files a test writes, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/xkbtools-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    if (!path_.empty()) RunCommand({"rm", "-rf", path_});
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The compiler's own text of a keymap description: compiled and written
// back without a server.
std::string Canonical(const TempDir& dir, const std::string& description) {
  EXPECT_EQ(RunCommand({"xkbcomp", "-w", "0", "-xkm", description, dir / "canonical.xkm"}).exitCode(), 0);
  EXPECT_EQ(RunCommand({"xkbcomp", "-w", "0", "-xkb", dir / "canonical.xkm", dir / "canonical.xkb"}).exitCode(), 0);
  return ReadFile(dir / "canonical.xkb");
}

// What the protocol cannot carry back: which indicators are physical (the
// server's own) and the keys' explicit virtual-modifier flags; and the
// geometry, which a keymap written without one leaves as it was.
std::string Normalised(std::string text) {
  text = std::regex_replace(text, std::regex(R"(xkb_geometry [^\n]*\n(    [^\n]*\n|\n)*\};\n\n?)"), "");
  text = std::regex_replace(text, std::regex("virtual indicator"), "indicator");
  text = std::regex_replace(text, std::regex(" *virtualMods= [A-Za-z+]+,\n?"), "");
  return std::regex_replace(text, std::regex("\\{\\s+\\["), "{ [");
}

// "" for equal texts, else the first line where they part.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream as(a), bs(b);
  std::string la, lb;
  for (int n = 1;; n++) {
    const bool moreA = static_cast<bool>(std::getline(as, la)), moreB = static_cast<bool>(std::getline(bs, lb));
    if (!moreA && !moreB) return "";
    if (moreA != moreB || la != lb)
      return "line " + std::to_string(n) + ": \"" + (moreA ? la : "<end>") + "\" against \"" + (moreB ? lb : "<end>") +
             "\"";
  }
}

std::vector<std::string> SectionNames(const std::string& text) {
  std::vector<std::string> names;
  std::regex section("(xkb_[a-z]+) \"([^\"]*)\"");
  for (std::sregex_iterator i(text.begin(), text.end(), section), end; i != end; ++i)
    names.push_back((*i)[1].str() + " " + (*i)[2].str());
  return names;
}

class XkbTools : public SharedServerSuite {};

TEST_F(XkbTools, SetxkbmapInstallsAKeymapAndQueryReportsIt) {
  CommandResult set = server_->run(
      {"setxkbmap", "-rules", "base", "-model", "pc105", "-layout", "us,de", "-option", "grp:alt_shift_toggle"});
  ASSERT_EQ(set.exitCode(), 0) << set.describe() << set.err;
  CommandResult query = server_->run({"setxkbmap", "-query"});
  ASSERT_EQ(query.exitCode(), 0) << query.err;
  EXPECT_TRUE(HasInOrder(query.out,
                         {"rules:", "base", "model:", "pc105", "layout:", "us,de", "options:", "grp:alt_shift_toggle"}))
      << query.out;

  // The keyboard now has both groups and the model's geometry: xkbcomp
  // reads them back.
  TempDir dir;
  CommandResult read =
      server_->run({"xkbcomp", "-w", "0", "-xkb", ":" + std::to_string(server_->display()), dir / "out.xkb"});
  ASSERT_EQ(read.exitCode(), 0) << read.err;
  const std::vector<std::string> sections = SectionNames(ReadFile(dir / "out.xkb"));
  ASSERT_EQ(sections.size(), 5u) << testing::PrintToString(sections) << read.err;
  EXPECT_EQ(sections[0].rfind("xkb_keycodes ", 0), 0u);
  EXPECT_EQ(sections[1], "xkb_types complete");
  EXPECT_EQ(sections[2], "xkb_compatibility complete");
  EXPECT_NE(sections[3].find("+de:2+group(alt_shift_toggle)"), std::string::npos) << sections[3];
  EXPECT_EQ(sections[4], "xkb_geometry pc(pc105)");
}

TEST_F(XkbTools, ReloadingTheKeymapByNameKeepsItsGeometry) {
  ASSERT_EQ(server_->run({"setxkbmap", "-rules", "base", "-model", "pc105", "-layout", "us"}).exitCode(), 0);
  // GetKbdByName with nothing named and load: every component is the
  // keyboard's own, the geometry among them.
  XkbWireClient x(server_->display(), ByteOrder::LSBFirst);
  ASSERT_TRUE(x.ok());
  Request r = x.Xkb(23).put16(XkbWireClient::kCoreKeyboard).put16(0).put16(0xff).put8(1).put8(0);
  for (int i = 0; i < 6; i++) r.put8(0);
  Packet reply = x.Ask(r.pad());
  ASSERT_TRUE(reply.isReply());
  EXPECT_EQ(reply.card8(10), 1);
  EXPECT_NE(reply.card16(12) & 0x40, 0);  // the geometry found
  const std::string display = ":" + std::to_string(server_->display());
  CommandResult read = server_->run({"xkbcomp", "-w", "0", "-xkb", display, "-"});
  ASSERT_EQ(read.exitCode(), 0) << read.err;
  const std::vector<std::string> sections = SectionNames(read.out);
  ASSERT_EQ(sections.size(), 5u) << testing::PrintToString(sections);
  EXPECT_EQ(sections[4], "xkb_geometry pc(pc105)");
}

// xkbprint draws the keyboard of the model's geometry as PostScript.
TEST_F(XkbTools, XkbprintWritesThePostScriptKeyboard) {
  ASSERT_EQ(server_->run({"setxkbmap", "-rules", "base", "-model", "pc105", "-layout", "us"}).exitCode(), 0);
  TempDir dir;
  CommandResult print = server_->run({"xkbprint", ":" + std::to_string(server_->display()), dir / "keyboard.ps"});
  ASSERT_EQ(print.exitCode(), 0) << print.err;
  const std::string ps = ReadFile(dir / "keyboard.ps");
  EXPECT_EQ(ps.rfind("%!PS-Adobe", 0), 0u) << ps.substr(0, 80);
  EXPECT_NE(ps.find("%%Title: pc(pc105)"), std::string::npos);
}

TEST_F(XkbTools, AKeymapWrittenByXkbcompComesBackTheSame) {
  TempDir dir;
  ASSERT_EQ(RunCommand({"xkbcomp", "-w", "0", "-R" + kBase, "-xkb", kComponents, dir / "fixture.xkb"}).exitCode(), 0);
  const std::string display = ":" + std::to_string(server_->display());
  CommandResult write = server_->run({"xkbcomp", "-w", "0", dir / "fixture.xkb", display});
  ASSERT_EQ(write.exitCode(), 0) << write.err;
  CommandResult read = server_->run({"xkbcomp", "-w", "0", "-xkb", display, dir / "back.xkb"});
  ASSERT_EQ(read.exitCode(), 0) << read.err;
  const std::string expected = Normalised(Canonical(dir, dir / "fixture.xkb"));
  const std::string back = Normalised(ReadFile(dir / "back.xkb"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(FirstDifference(back, expected), "");
}

TEST(XkbStartupKeymap, TheKeymapNamedByXkbmapIsTheKeyboards) {
  TempDir dir;
  ASSERT_EQ(RunCommand({"xkbcomp", "-w", "0", "-R" + kBase, "-xkm", kComponents, dir / "startup.xkm"}).exitCode(), 0);
  ServerOptions options;
  options.args = {"-xkbmap", dir / "startup.xkm"};
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();
  CommandResult read = server.run({"xkbcomp", "-w", "0", "-xkb", ":" + std::to_string(server.display()), "-"});
  ASSERT_EQ(read.exitCode(), 0) << read.err;
  const std::vector<std::string> sections = SectionNames(read.out);
  ASSERT_EQ(sections.size(), 4u) << read.out.substr(0, 400);
  EXPECT_EQ(sections[0], "xkb_keycodes evdev+aliases(qwerty)");
  EXPECT_EQ(sections[3], "xkb_symbols pc+us+de:2+group(alt_shift_toggle)");
  // The keys keep the file's names: none takes a built-in name that the
  // file gives another key (evdev's <MDSW> is 203, the built-in one 8).
  EXPECT_TRUE(std::regex_search(read.out, std::regex("\n +<MDSW> = 203;\n"))) << read.out.substr(0, 400);
  EXPECT_FALSE(std::regex_search(read.out, std::regex("\n +<MDSW> = 8;\n")));
  // evdev's key code 38 is <AC01>: 'a'.
  CommandResult keys = server.run({"xmodmap", "-pk"});
  EXPECT_TRUE(std::regex_search(keys.out, std::regex("\n +38 +\t0x0061 \\(a\\)"))) << keys.out.substr(0, 800);
}

// The keymap the keyboard starts with (the back end's layout) names its
// keys: xkbcomp reads it, loads it back, and reads back the same keymap.
TEST(XkbStartupKeymap, TheStartUpKeymapReadBackLoadsAgain) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  TempDir dir;
  const std::string display = ":" + std::to_string(server.display());
  CommandResult read = server.run({"xkbcomp", "-w", "0", "-xkb", display, dir / "startup.xkb"});
  ASSERT_EQ(read.exitCode(), 0) << read.err;
  const std::string startup = ReadFile(dir / "startup.xkb");
  EXPECT_NE(startup.find("<AC01> = 38;"), std::string::npos) << startup.substr(0, 600);
  EXPECT_EQ(startup.find("<>"), std::string::npos);
  CommandResult write = server.run({"xkbcomp", "-w", "0", dir / "startup.xkb", display});
  ASSERT_EQ(write.exitCode(), 0) << write.describe() << write.err;
  EXPECT_EQ(write.err.find("Error"), std::string::npos) << write.err;
  CommandResult again = server.run({"xkbcomp", "-w", "0", "-xkb", display, dir / "again.xkb"});
  ASSERT_EQ(again.exitCode(), 0) << again.err;
  EXPECT_EQ(FirstDifference(ReadFile(dir / "again.xkb"), startup), "");
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

// A keymap the compiler cannot build leaves the compiler's own messages in
// the server's log, framed as the server asked it to frame them.
TEST(XkbStartupKeymap, TheCompilersMessagesOfAFailedKeymapAreInTheLog) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  CommandResult set = server.run({"setxkbmap", "-layout", "us", "-symbols", "pc+us+nosuchfile"});
  EXPECT_NE(set.exitCode(), 0) << set.describe();
  EXPECT_TRUE(HasInOrder(server.serverOutput(),
                         {"\"The XKEYBOARD keymap compiler (xkbcomp) reports:\"\n", "> ",
                          "\"nosuchfile\"", "\"Errors from xkbcomp are not fatal to the X server\"\n"}))
      << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
