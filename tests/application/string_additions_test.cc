#include "application/string_additions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application/text_additions.h"
#include "applescript_evaluator.h"

namespace {

using namespace hw;
using Words = std::vector<std::string>;

// What bash makes of a command line: the output of `printf %s <word>`
// run by /bin/bash with nothing but the command, or nothing when bash fails.
std::optional<std::string> bashPrints(const std::string& word) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  const std::string command = "printf %s " + word;
  char* argv[] = {const_cast<char*>("bash"), const_cast<char*>("--norc"), const_cast<char*>("-c"),
                  const_cast<char*>(command.c_str()), nullptr};
  char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/bin/bash", &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

TEST(StringAdditions, QuotedForBashIsOneLiteralWord) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"'", "''\\'''"},
      {"'''", "''\\'''\\'''\\'''"},
      {"Program Files", "'Program Files'"},
  };
  for (const Case& c : cases) EXPECT_EQ(stringQuotedForBash(c.text), c.quoted) << c.text;
  // Whatever the text, bash reads the quoted form back as exactly that text.
  const std::string texts[] = {"it's",     "", "'", "'''",          "a b  c", "$HOME `id` $(id) ${x:-y}", "!x \\ \\n",
                               "a\nb\tc", "C:\\Program Files\\Marbrook", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "*?[a]",
                               "\"q\" ; | & < > # ~"};
  for (const std::string& text : texts) EXPECT_EQ(bashPrints(stringQuotedForBash(text)), text) << text;
}

TEST(StringAdditions, CommandLineSplitsIntoWords) {
  struct Case {
    const char* what;
    std::string line;
    Words words;
  } cases[] = {
      {"quoted part joins the next", "a \"b c\"d e", {"a", "b cd", "e"}},
      {"unmatched quote takes the rest", "a \"b c  d", {"a", "b c  d"}},
      {"unmatched quote at the end", "a \"", {"a", ""}},
      {"empty pair gives an empty word", "a \"\" b", {"a", "", "b"}},
      {"empty pair inside a word", "x\"\"y", {"xy"}},
      {"runs of blanks and line ends", "  a \t\n b\r\n\r\n  c  ", {"a", "b", "c"}},
      {"only blanks", " \t\n ", {}},
      {"nothing", "", {}},
      {"quotes in the middle", "x\"y z\"w\"v\"", {"xy zwv"}},
      {"quoted words side by side", "\"a\"  \"b\"", {"a", "b"}},
      {"no escape characters", "a\\ b \\\"c d\\\"", {"a\\", "b", "\\c d\\"}},
      {"single quotes are plain", "'a b'", {"'a", "b'"}},
      {"unicode blanks separate", "a\xC2\xA0" "b\xE2\x80\xA8" "c\xE3\x80\x80" "d", {"a", "b", "c", "d"}},
      {"line ends inside quotes stay", "\"a\nb\" c", {"a\nb", "c"}},
      {"non-ascii words", "wine \"C:/Program Files/\xC3\x89t\xC3\xA9.exe\"", {"wine", "C:/Program Files/\xC3\x89t\xC3\xA9.exe"}},
  };
  for (const Case& c : cases) EXPECT_EQ(componentsOfCommandLine(c.line), c.words) << c.what;
}

TEST(StringAdditions, AsciiAndNonAsciiRuns) {
  struct Case {
    std::string text;
    Words runs;
  } cases[] = {
      {"abc", {"abc"}},
      {"\xC3\xA9", {"", "\xC3\xA9"}},
      {"\xC3\xA9" "a", {"", "\xC3\xA9", "a"}},
      {"a\xC3\xA9" "b", {"a", "\xC3\xA9", "b"}},
      {"ab\xE2\x82\xAC\xE2\x82\xAC" "cd\xE2\x98\xBA", {"ab", "\xE2\x82\xAC\xE2\x82\xAC", "cd", "\xE2\x98\xBA"}},
      {"", {}},
      {"a\xFF" "b", {"a", "\xFF", "b"}},  // a stray byte is not ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(componentsSeparatedIntoAsciiAndNonAscii(c.text), c.runs) << c.text;
}

TEST(StringAdditions, AppleScriptLiteralsHaveTheWrittenForm) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \" & quote & \"hi\" & quote & \"\""},
      {"a\\b", "\"a\" & (ASCII character 92) & \"b\""},
      {"a\nb", "\"a\" & return & \"b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(asciiStringQuotedForAppleScript(c.text), c.quoted) << c.text;
  EXPECT_EQ(nonAsciiStringQuotedForAppleScript(""), "\"\"");
  EXPECT_EQ(nonAsciiStringQuotedForAppleScript("\xC3\xA9\xE2\x82\xAC"), "(\xC2\xAB" "data utf8c3a9e282ac\xC2\xBB as Unicode text)");
  EXPECT_EQ(stringQuotedForAppleScript(""), "\"\"");
  // Beginning with an accented letter: an empty ASCII literal, " & ", the data form.
  EXPECT_EQ(stringQuotedForAppleScript("\xC3\xA9t\xC3\xA9"),
            "\"\" & (\xC2\xAB" "data utf8c3a9\xC2\xBB as Unicode text) & \"t\" & (\xC2\xAB" "data utf8c3a9\xC2\xBB as Unicode text)");
  EXPECT_EQ(stringQuotedForAppleScript("Quillet"), "\"Quillet\"");
}

TEST(StringAdditions, AppleScriptExpressionsEvaluateBackToTheText) {
  struct Case {
    std::string text;
    std::string value;  // what AppleScript makes of the quoted form
  } cases[] = {
      {"a \"quote\", a \\ and a\rreturn", "a \"quote\", a \\ and a\rreturn"},
      {"\"\\\"\\", "\"\\\"\\"},
      {"tab\there", "tab\there"},
      // A line feed is written as AppleScript's return: it comes back as a
      // carriage return.
      {"line\nfeed", "line\rfeed"},
      {"\xC3\xA9t\xC3\xA9 \"\\\" \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \"\\\" \xE2\x82\xAC"},
      {"C:\\Program Files\\\xC3\x89" "diteur\\", "C:\\Program Files\\\xC3\x89" "diteur\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applescript::evaluate(stringQuotedForAppleScript(c.text)), c.value) << c.text;
    if (platform::CharacterSet::ascii().findFirstNotIn(c.text) == platform::CharacterSet::npos) {
      EXPECT_EQ(applescript::evaluate(asciiStringQuotedForAppleScript(c.text)), c.value) << c.text;
    }
  }
  // The evaluator itself refuses what is not one expression.
  for (const char* bad : {"\"a\" &", "\"a", "\"a\" \"b\"", "\"a\\q\"", "(ASCII character 300)", "\"a\" & quot"})
    EXPECT_EQ(applescript::evaluate(bad), std::nullopt) << bad;
}

TEST(StringAdditions, DecomposedUTF8Bytes) {
  struct Case {
    std::string text, bytes;
  } cases[] = {
      {"\xC3\xA9", "e\xCC\x81"},
      {"\xED\x95\x9C\xEA\xB8\x80", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF"},
      {"e\xCC\x81", "e\xCC\x81"},
      {"/usr/lib:/opt/lib", "/usr/lib:/opt/lib"},
      {"\xFF\xC3\xA9", "\xFF" "e\xCC\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(decomposedUTF8String(c.text), c.bytes) << c.text;
}

TEST(StringAdditions, RemovingCharactersAndFileSystemForm) {
  const AdditionCharacterSets& sets = additionCharacterSets();
  EXPECT_EQ(stringByRemovingCharactersInSet(" +relay, \n+seh\t", sets.whitespaceAndNewlines), "+relay,+seh");
  EXPECT_EQ(stringByRemovingCharactersInSet("a \"b\" c", sets.whitespaceNewlinesAndQuote), "abc");
  EXPECT_EQ(stringByRemovingCharactersInSet("\xC3\xA9t\xC3\xA9", sets.ascii), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(stringByRemovingCharactersInSet("same", sets.nothing), "same");
  EXPECT_EQ(stringInFileSystemRepresentationForm("/tmp/\xC3\xA9t\xC3\xA9 x"), "/tmp/\xC3\xA9t\xC3\xA9 x");
  EXPECT_EQ(stringInFileSystemRepresentationForm("e\xCC\x81"), "e\xCC\x81");  // not normalised
  EXPECT_EQ(stringInFileSystemRepresentationForm(std::string("a\0b", 3)), "");
}

TEST(StringAdditions, TheSetsAreMadeOnceForAllThreads) {
  std::vector<const AdditionCharacterSets*> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen)
    threads.emplace_back([&s] {
      componentsOfCommandLine("a \"b\"");
      s = &additionCharacterSets();
    });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
  const AdditionCharacterSets& sets = *seen.front();
  EXPECT_TRUE(sets.nothing.empty());
  EXPECT_TRUE(sets.whitespaceNewlinesAndQuote.contains(U'"'));
  EXPECT_FALSE(sets.whitespaceAndNewlines.contains(U'"'));
  EXPECT_TRUE(sets.ascii.contains(0x7F));
  EXPECT_FALSE(sets.ascii.contains(0x80));
}

TEST(StringAdditions, FindStringInData) {
  const std::string bytes("PE\0\0L\x01\x02Quillet.exe", 18);
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  struct Case {
    const char* what;
    const char* needle;
    std::size_t at;
  } cases[] = {
      {"at the start", "PE", 0},
      {"at the end", "exe", 15},
      {"after zero bytes", "L\x01", 4},
      {"first of several", "e", 12},
      {"would reach past the end", "exe!", kNotFound},
      {"absent", "Wine", kNotFound},
      {"longer than the data", "PE\x01PE\x01PE\x01PE\x01PE\x01PE\x01PE\x01", kNotFound},
      {"empty string", "", 0},
      {"null string", nullptr, kNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(findStringInData(c.needle, data), c.at) << c.what;
  EXPECT_EQ(findStringInData("a", {}), kNotFound);
  EXPECT_EQ(findStringInData("", {}), 0u);
  // Only whole fits count: the end of the data is never read past.
  const std::vector<std::uint8_t> tail{'x', 'a', 'b'};
  EXPECT_EQ(findStringInData("abc", tail), kNotFound);
  EXPECT_EQ(findStringInData("ab", tail), 1u);
}

TEST(TextAdditions, HTMLStringsWithAndWithoutAFont) {
  const auto plain = initWithHTMLString("<p>Read <a href=\"https://example.org/\"><b>this</b></a></p>");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->string(), "Read this");
  const platform::Dictionary& link = plain->attributesAt(5);
  EXPECT_EQ(link.get(platform::attribute_keys::kLink).stringValue(), "https://example.org/");
  const platform::Value& font = link.get(platform::attribute_keys::kFont);
  ASSERT_TRUE(font.asDictionary());
  EXPECT_EQ(font.asDictionary()->get(platform::font_keys::kFamily).stringValue(), platform::kDefaultFontFamily);
  EXPECT_TRUE(font.asDictionary()->get(platform::font_keys::kBold).boolValue());

  const platform::FontDescription small{"Lucida Grande", 10};
  const auto withFont = initWithHTMLString("x <font size=\"5\">y</font>", &small);
  ASSERT_TRUE(withFont);
  const platform::Dictionary& x = *withFont->attributesAt(0).get(platform::attribute_keys::kFont).asDictionary();
  EXPECT_EQ(x.get(platform::font_keys::kFamily).stringValue(), "Lucida Grande");
  EXPECT_EQ(x.get(platform::font_keys::kSize).doubleValue(), 10);
  const platform::Dictionary& y = *withFont->attributesAt(2).get(platform::attribute_keys::kFont).asDictionary();
  EXPECT_EQ(y.get(platform::font_keys::kSize).doubleValue(), 15);

  const platform::WebPreferences preferences = htmlTextPreferences(&small);
  EXPECT_EQ(preferences.identifier, kHTMLTextPreferencesIdentifier);
  EXPECT_EQ(preferences.standardFontFamily, "Lucida Grande");
  EXPECT_EQ(htmlTextPreferences(nullptr).standardFontFamily, platform::kDefaultFontFamily);
  // The bytes are read as UTF-8, whatever the document declares.
  EXPECT_EQ(initWithHTMLString("<meta charset=\"iso-8859-1\">\xC3\xA9")->string(), "\xC3\xA9");
}

}  // namespace
