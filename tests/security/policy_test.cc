// The policy file's grammar, the pattern match and the expiry timer's
// rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/os_test_support.h"
#include "dix/atom.h"
#include "extensions/protocol/secpolicy.h"
#include "extensions/protocol/security.h"

namespace {

// A rule as the tests compare it: names instead of atoms.
struct Rule {
  std::string name;
  std::string mustHave;  // empty: none
  std::string value;     // "<none>" when no value is required
  int where, read, write, destroy;
  bool operator==(const Rule&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rule& r) {
  return out << "{" << r.name << " " << r.mustHave << " " << r.value << " " << r.where << " " << r.read << r.write
             << r.destroy << "}";
}

std::vector<Rule> Rules() {
  std::vector<Rule> rules;
  for (const PropertyAccessRule* r = PropertyAccessList; r; r = r->next)
    rules.push_back({NameForAtom(r->name), r->mustHaveProperty ? NameForAtom(r->mustHaveProperty) : "",
                     r->mustHaveValue ? r->mustHaveValue : "<none>", r->windowRestriction, r->readAction,
                     r->writeAction, r->destroyAction});
  return rules;
}

std::vector<std::string> SitePolicies() {
  int count = 0;
  char** strings = SecurityGetSitePolicyStrings(&count);
  return std::vector<std::string>(strings, strings + count);
}

class PolicyFile : public testing::Test {
 protected:
  void SetUp() override { InitAtoms(); }
  void TearDown() override {
    SecurityFreePropertyAccessList();
    SecurityFreeSitePolicyStrings();
    FreeAllAtoms();
  }

  // Reads the text as a policy file; what the server reported.
  std::string Load(const std::string& text) {
    const std::string path = dir_ / "policy";
    WriteFile(path, text);
    StderrCapture capture;
    SecurityReadPolicyFile(path.c_str());
    return capture.Take();
  }
  std::string Invalid(int line) { return "Line " + std::to_string(line) + " of " + (dir_ / "policy") + " invalid, ignoring\n"; }

  TempDir dir_;
};

constexpr int A = SecurityAllowAction, I = SecurityIgnoreAction, E = SecurityErrorAction;
constexpr int Any = SecurityAnyWindow, Root = SecurityRootWindow, Prop = SecurityWindowWithProperty;

TEST_F(PolicyFile, EachLineGivesItsRuleOrIsReportedByNumber) {
  struct Case {
    std::string line;
    bool valid;
    std::vector<Rule> rules;
    std::vector<std::string> sites = {};
  };
  const std::vector<Case> cases = {
      {"property WM_NAME any ar", true, {{"WM_NAME", "", "<none>", Any, A, E, E}}},
      {"property WM_NAME root arwd", true, {{"WM_NAME", "", "<none>", Root, A, A, A}}},
      // The current action carries on to the letters after it.
      {"property WM_NAME any ar iw", true, {{"WM_NAME", "", "<none>", Any, A, I, E}}},
      {"property WM_NAME any r", true, {{"WM_NAME", "", "<none>", Any, E, E, E}}},
      {"property WM_NAME any a r e w i d", true, {{"WM_NAME", "", "<none>", Any, A, E, I}}},
      {"  \tproperty\t'WM NAME'\t\"any\"\tar", true, {{"WM NAME", "any", "<none>", Prop, A, E, E}}},
      {"property WM_CLASS _MY_TAG = app* ar", true, {{"WM_CLASS", "_MY_TAG", "app*", Prop, A, E, E}}},
      {"property WM_CLASS _MY_TAG ='' ar", true, {{"WM_CLASS", "_MY_TAG", "", Prop, A, E, E}}},
      {"property WM_CLASS \"_MY_TAG\"=\"a b\" ar", true, {{"WM_CLASS", "_MY_TAG", "a b", Prop, A, E, E}}},
      // Without a blank before "=" the whole word names the property.
      {"property WM_CLASS _MY_TAG=app* ar", true, {{"WM_CLASS", "_MY_TAG=app*", "<none>", Prop, A, E, E}}},
      // Keywords are prefixes: "anything" is "any" followed by "thing", whose
      // letters are not access letters.
      {"property WM_NAME anything", false, {}},
      {"property WM_NAME anyar", true, {{"WM_NAME", "", "<none>", Any, A, E, E}}},
      {"property WM_NAME any arx", false, {}},
      {"property WM_NAME any", true, {{"WM_NAME", "", "<none>", Any, E, E, E}}},
      // The value may be empty, even at the end of the line.
      {"property WM_CLASS _MY_TAG = ", true, {{"WM_CLASS", "_MY_TAG", "", Prop, E, E, E}}},
      {"property WM_CLASS _MY_TAG = 'app ar", false, {}},
      {"property 'WM_NAME any ar", false, {}},
      {"property", false, {}},
      {"property ''", false, {}},
      {"# property WM_NAME any ar", true, {}},
      {"#anything at all", true, {}},
      {"", true, {}},
      {"   \t ", true, {}},
      {"nonsense", false, {}},
      // "root" or "any" alone is only allowed as a last line without newline.
      {"root", false, {}},
      {"any", false, {}},
      {"sitepolicy A", true, {}, {"A"}},
      {"sitepolicy 'two words' ignored", true, {}, {"two words"}},
      {"sitepolicy", true, {}, {""}},
      {"sitepolicy 'open", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string log = Load("version-1\n" + c.line + "\nproperty WM_HINTS any ar\n");
    EXPECT_EQ(log, c.valid ? "" : Invalid(2));
    std::vector<Rule> expected = c.rules;
    expected.push_back({"WM_HINTS", "", "<none>", Any, A, E, E});
    std::vector<Rule> got = Rules();
    std::sort(expected.begin(), expected.end(), [](const Rule& a, const Rule& b) {
      return MakeAtom(a.name.c_str(), static_cast<unsigned>(a.name.size()), true) <
             MakeAtom(b.name.c_str(), static_cast<unsigned>(b.name.size()), true);
    });
    EXPECT_EQ(got, expected);
    EXPECT_EQ(SitePolicies(), c.sites);
    SecurityFreePropertyAccessList();
    SecurityFreeSitePolicyStrings();
  }
}

TEST_F(PolicyFile, AKeywordAloneEndsAFileWithoutNewline) {
  EXPECT_EQ(Load("version-1\nroot"), "");
  EXPECT_EQ(Load("version-1\n  any"), "");
  EXPECT_EQ(Load("version-1\nanyway"), Invalid(2));
}

TEST_F(PolicyFile, LongLinesAreReadInChunksThatCountAsLines) {
  // 199 characters fill the buffer: the newline is a line of its own.
  const std::string fits = "property WM_NAME any ar" + std::string(199 - 23 - 1, ' ') + "r";
  ASSERT_EQ(fits.size(), 199u);
  EXPECT_EQ(Load("version-1\n" + fits + "\nfoo\n"), Invalid(4));
  ASSERT_EQ(Rules().size(), 1u);
  SecurityFreePropertyAccessList();

  // A longer line: its second chunk is parsed on its own, and is invalid.
  const std::string longer = "property WM_NAME any ar" + std::string(190, ' ') + "property WM_HINTS";
  EXPECT_EQ(Load("version-1\n" + longer + "\nfoo\n"), Invalid(3) + Invalid(4));
  ASSERT_EQ(Rules().size(), 1u);
  EXPECT_EQ(Rules()[0].name, "WM_NAME");
  SecurityFreePropertyAccessList();

  // A rule that ends where the buffer does, and the rest of its line.
  const std::string name(180, 'N');
  const std::string full = "property " + name + " any ar   ";
  ASSERT_EQ(full.size(), 199u);
  EXPECT_EQ(Load("version-1\n" + full + "xyz\n"), Invalid(3));
  ASSERT_EQ(Rules().size(), 1u);
  EXPECT_EQ(Rules()[0].name, name);
  EXPECT_EQ(Rules()[0].read, A);
  SecurityFreePropertyAccessList();

  // A name that runs past the buffer leaves its line without a target.
  EXPECT_EQ(Load("version-1\nproperty " + std::string(230, 'N') + " any ar\n"), Invalid(2) + Invalid(3));
  EXPECT_TRUE(Rules().empty());
}

TEST_F(PolicyFile, OnlyVersionOneIsRead) {
  const std::string path = dir_ / "policy";
  const std::string wrong = path + ": invalid security policy file version, ignoring file\n";
  for (const std::string first : {"version-2", "", "'version-1", "Version-1", "version-10", "# version-1"}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(Load(first + "\nproperty WM_NAME any ar\nsitepolicy A\n"), wrong);
    EXPECT_TRUE(Rules().empty());
    EXPECT_TRUE(SitePolicies().empty());
  }
  for (const std::string first : {"version-1", "  version-1 and the rest", "\"version-1\"", "'version-1' x"}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(Load(first + "\nproperty WM_NAME any ar\nsitepolicy A\n"), "");
    EXPECT_EQ(Rules().size(), 1u);
    EXPECT_EQ(SitePolicies(), std::vector<std::string>{"A"});
    SecurityFreePropertyAccessList();
    SecurityFreeSitePolicyStrings();
  }
}

TEST_F(PolicyFile, AnUnreadableFileIsReported) {
  const std::string path = dir_ / "absent";
  StderrCapture capture;
  SecurityReadPolicyFile(path.c_str());
  EXPECT_EQ(capture.Take(), "error opening security policy file " + path + "\n");
  EXPECT_TRUE(Rules().empty());
}

TEST_F(PolicyFile, RulesAreSortedByAtomAndKeepTheFileOrderWithinOne) {
  Load(
      "version-1\n"
      "property WM_NAME any ar\n"
      "property WM_CLASS root ar\n"
      "property WM_NAME root arw\n"
      "property WM_CLASS any ir\n"
      "property WM_NAME _TAG arwd\n");
  const std::vector<Rule> expected = {
      // WM_NAME (39) before WM_CLASS (67).
      {"WM_NAME", "", "<none>", Any, A, E, E},
      {"WM_NAME", "", "<none>", Root, A, A, E},
      {"WM_NAME", "_TAG", "<none>", Prop, A, A, A},
      {"WM_CLASS", "", "<none>", Root, A, E, E},
      {"WM_CLASS", "", "<none>", Any, I, E, E},
  };
  EXPECT_EQ(Rules(), expected);
  // The largest named property; the atom of _TAG is larger but is no name.
  EXPECT_EQ(SecurityMaxPropertyName, 67u);
  SecurityFreePropertyAccessList();
  EXPECT_EQ(SecurityMaxPropertyName, 0u);
}

TEST_F(PolicyFile, TheShippedFileIsReadWithoutComplaint) {
  StderrCapture capture;
  SecurityReadPolicyFile(HW_SOURCE_DIR "/server/extensions/protocol/SecurityPolicy");
  EXPECT_EQ(capture.Take(), "");
  bool wmName = false, wmClass = false;
  for (const Rule& r : Rules()) {
    wmName |= r.name == "WM_NAME" && r.where == Any && r.read == A && r.write == E;
    wmClass |= r.name == "WM_CLASS" && r.where == Any && r.read == A;
  }
  EXPECT_TRUE(wmName && wmClass);
}

TEST(SecurityOptions, TakesTheFileAfterSp) {
  const char* const before = SecurityPolicyFile;
  char prog[] = "X", sp[] = "-sp", file[] = "/some/policy", other[] = "-audit";
  char* last[] = {prog, sp};
  // "-sp" at the end is consumed and changes nothing.
  EXPECT_EQ(XSecurityOptions(2, last, 1), 2);
  EXPECT_EQ(SecurityPolicyFile, before);
  char* notOurs[] = {prog, other, sp};
  EXPECT_EQ(XSecurityOptions(3, notOurs, 1), 1);
  char* given[] = {prog, sp, file};
  EXPECT_EQ(XSecurityOptions(3, given, 1), 3);
  EXPECT_STREQ(SecurityPolicyFile, "/some/policy");
  EXPECT_TRUE(SecPolFileInited);
}

TEST(SecurityMatchString, StarMatchesAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"app", "app", true},       {"app", "apps", false},     {"apps", "app", false},
      {"app*", "app", true},      {"app*", "application", true}, {"app*", "ap", false},
      {"*", "", true},            {"*", "anything", true},    {"", "", true},
      {"", "x", false},           {"*tion", "application", true}, {"*tion", "tions", false},
      {"a*c", "abc", true},       {"a*c", "ac", true},        {"a*c", "abcd", false},
      {"a*b*c", "a-b-c", true},   {"a*b*c", "a-c-b", false},  {"**", "", false},
      {"**", "x", true},          {"a**", "a", false},        {"*a*", "bab", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SecurityMatchString(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(SecurityTimer, LongTimeoutsWaitInRoundsOf32BitMilliseconds) {
  struct Case {
    uint32_t seconds, millis, remaining;
  };
  const Case cases[] = {
      {1, 1000, 0},
      {60, 60000, 0},
      {4294967, 4294967000u, 0},
      {4294968, 4294967000u, 1},
      {5000000, 4294967000u, 705033},
      {705033, 705033000u, 0},
      {UINT32_MAX, 4294967000u, UINT32_MAX - 4294967u},
  };
  for (const Case& c : cases) {
    const SecurityTimerRound round = SecurityTimerRoundFor(c.seconds);
    EXPECT_EQ(round.millis, c.millis) << c.seconds;
    EXPECT_EQ(round.secondsRemaining, c.remaining) << c.seconds;
  }
}

}  // namespace
