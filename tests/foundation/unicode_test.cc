#include "platform/foundation/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/charset.h"

namespace {

using namespace platform;
using namespace platform::unicode;

// A copy of the bytes in a heap block of exactly their size, so that the
// address sanitizer catches any read past the end.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view bytes) : size_(bytes.size()), data_(new char[bytes.size()]) {
    std::memcpy(data_.get(), bytes.data(), bytes.size());
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

struct Normalisation {
  const char* what;
  std::string input, nfd, nfc;
};

TEST(Unicode, DecompositionAndCompositionAreCanonical) {
  const Normalisation cases[] = {
      {"ascii", "Program Files", "Program Files", "Program Files"},
      {"composed e acute", "caf\xC3\xA9", "cafe\xCC\x81", "caf\xC3\xA9"},
      {"already decomposed", "cafe\xCC\x81", "cafe\xCC\x81", "caf\xC3\xA9"},
      // A Hangul syllable falls apart into its three jamo.
      {"hangul", "\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C"},
      // The angstrom sign is a singleton: it never comes back.
      {"singleton", "\xE2\x84\xAB", "A\xCC\x8A", "\xC3\x85"},
      // Marks are put in canonical order: dot below (220) before acute (230).
      {"reordered marks", "a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81", "\xE1\xBA\xA1\xCC\x81"},
      {"zero byte kept", std::string("a\0\xC3\xA9", 4), std::string("a\0e\xCC\x81", 5), std::string("a\0\xC3\xA9", 4)},
      // Ill-formed bytes are carried through as they are, and do not join
      // with their neighbours.
      {"stray bytes", "\xFF\xC3\xA9\xC3", "\xFF" "e\xCC\x81\xC3", "\xFF\xC3\xA9\xC3"},
      {"surrogate bytes", "\xED\xA0\x80" "e\xCC\x81", "\xED\xA0\x80" "e\xCC\x81", "\xED\xA0\x80\xC3\xA9"},
      {"empty", "", "", ""},
  };
  for (const Normalisation& c : cases) {
    EXPECT_EQ(decomposed(c.input), c.nfd) << c.what;
    EXPECT_EQ(composed(c.input), c.nfc) << c.what;
    EXPECT_EQ(decomposed(decomposed(c.input)), c.nfd) << c.what << ": NFD is idempotent";
  }
}

TEST(Unicode, IllFormedInputIsNeverReadPastItsEnd) {
  // Each ends in the middle of a sequence whose next byte would complete it.
  for (std::string_view truncated : {"\xE2\x82", "\xF0\x9F\x98", "\xC3", "ab\xE2"}) {
    const ExactBuffer buffer(truncated);
    EXPECT_FALSE(isValidUTF8(buffer.view()));
    EXPECT_EQ(decomposed(buffer.view()), truncated);
    EXPECT_EQ(lowercase(buffer.view()), lowercase(std::string(truncated)));
    EXPECT_TRUE(equalIgnoringCase(buffer.view(), truncated));
    EXPECT_FALSE(findIgnoringCase(buffer.view(), "\xE2\x82\xAC").has_value());
    EXPECT_EQ(CharacterSet::ascii().findFirstNotIn(buffer.view()), truncated.find_first_of("\xC3\xE2\xF0"));
  }
}

TEST(Unicode, ValidityAndLenientDecoding) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // 2, 3 and 4 bytes
      {std::string("\0", 1), true},
      {"\xC0\x80", false},          // overlong zero
      {"\xE0\x80\xAF", false},      // overlong slash
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // a lone trail byte
      {"\xE2\x82", false},          // truncated
      {"\xFE\xFF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    const std::vector<std::uint8_t> data(c.bytes.begin(), c.bytes.end());
    const std::optional<std::string> text = decodeUTF8(data);
    EXPECT_EQ(text.has_value(), c.valid);
    if (text) {
      EXPECT_EQ(*text, c.bytes);
    }
  }
  EXPECT_EQ(decodeUTF8(std::span<const std::uint8_t>()), std::string());
}

TEST(Unicode, CaseMappingUsesTheRootRules) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"Quillet Pro", "quillet pro", "QUILLET PRO"},
      {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},  // ß has no one-letter capital
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
      // Dotted capital I lowers to i and a combining dot in the root rules;
      // plain I is never the Turkish dotless i.
      {"\xC4\xB0I", "i\xCC\x87i", "\xC4\xB0I"},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", "\xCE\xA3\xCE\x91\xCE\xA3"},  // final sigma
      {"a\xFF" "B", "a\xFF" "b", "A\xFF" "B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowercase(c.text), c.lower) << c.text;
    EXPECT_EQ(uppercase(c.text), c.upper) << c.text;
  }
}

TEST(Unicode, EqualityAndOrderIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"Default", "default", 0},
      {"STRASSE", "stra\xC3\x9F" "e", 0},     // full folding: ß is ss
      {"\xEF\xAC\x81" "le", "FILE", 0},       // the ﬁ ligature is f + i
      {"\xC3\x89t\xC3\xA9", "E\xCC\x81T\xC3\xA9", 0},  // canonically equivalent
      {"\xC7\x84", "\xC7\x86", 0},            // DŽ and dž
      {"\xC4\xB1", "I", 1},                   // dotless i is not I in the root rules
      {"games", "Gamez", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"\xFF", "\xFF", 0},
      {"\xFE", "\xFF", -1},  // stray bytes are equal only to themselves
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareIgnoringCase(c.a, c.b), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(compareIgnoringCase(c.b, c.a), -c.order) << c.b << " / " << c.a;
    EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
  }
  EXPECT_EQ(folded("Stra\xC3\x9F" "E"), "strasse");
}

TEST(Unicode, SearchIgnoringCaseAnswersOffsetsOfTheTextSearched) {
  struct Case {
    const char* text;
    const char* needle;
    std::optional<std::size_t> at;
  } cases[] = {
      {"Ctrl+Shift+S", "shift+", 5},
      {"Open File", "FILE", 5},
      {"file file", "File", 0},  // the first match
      {"Stra\xC3\x9F" "e", "SS", 4},  // at the ß
      {"Strasse", "\xC3\x9F", 4},
      {"Ma\xC3\x9F" "e", "s", std::nullopt},  // only half of the ß
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89", 0},
      {"abc", "abcd", std::nullopt},
      {"abc", "", std::nullopt},  // an empty needle matches nowhere
      {"", "a", std::nullopt},
      {"x\xFFy", "\xFF" "Y", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findIgnoringCase(c.text, c.needle), c.at) << c.text << " / " << c.needle;
    EXPECT_EQ(containsIgnoringCase(c.text, c.needle), c.at.has_value()) << c.text << " / " << c.needle;
  }
}

TEST(Unicode, PrefixAndSuffixIgnoringCase) {
  struct Case {
    const char* text;
    const char* part;
    bool prefix, suffix;
  } cases[] = {
      {"Exit", "EXIT", true, true},
      {"E&xit program", "e&XIT", true, false},
      {"Program exit", "Exit", false, true},
      {"Ma\xC3\x9F", "MASS", true, true},
      {"Ma\xC3\x9F", "mas", false, false},    // ends inside the ß
      {"\xC3\x9F" "a", "sa", false, false},  // starts inside the ß
      {"about", "", false, false},
      {"ab", "abc", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasPrefixIgnoringCase(c.text, c.part), c.prefix) << c.text << " / " << c.part;
    EXPECT_EQ(hasSuffixIgnoringCase(c.text, c.part), c.suffix) << c.text << " / " << c.part;
  }
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleEnvironment : public testing::Test {
 protected:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_COLLATE", "LANG"};
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  static void set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleEnvironment, CollationLocaleComesFromTheFirstVariableSet) {
  struct Case {
    const char* all;
    const char* collate;
    const char* lang;
    const char* locale;
  } cases[] = {
      {"de_DE.UTF-8@euro", "sv_SE", "fr_FR", "de_DE"},
      {nullptr, "sv_SE.UTF-8", "fr_FR", "sv_SE"},
      {"", "", "fr_FR.UTF-8", "fr_FR"},  // empty variables do not count
      {nullptr, nullptr, "C.UTF-8", ""},
      {"POSIX", nullptr, "fr_FR", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    set("LC_ALL", c.all);
    set("LC_COLLATE", c.collate);
    set("LANG", c.lang);
    EXPECT_EQ(collationLocaleFromEnvironment(), c.locale);
  }
}

TEST(Unicode, CollatorIgnoresCaseButNotAccentsAndFollowsItsLocale) {
  const CaseInsensitiveCollator root("");
  EXPECT_EQ(root.locale(), "");
  EXPECT_EQ(root.compare("Wine Bottle", "wine bottle"), 0);
  EXPECT_LT(root.compare("resume", "r\xC3\xA9sum\xC3\xA9"), 0);
  EXPECT_GT(root.compare("item 2", "Item 10"), 0);  // characters, not numbers
  // Swedish sorts ö after z; the root rules sort it with o.
  const CaseInsensitiveCollator swedish("sv_SE");
  EXPECT_EQ(swedish.locale().substr(0, 2), "sv");
  EXPECT_GT(swedish.compare("\xC3\xB6l", "Zebra"), 0);
  EXPECT_LT(root.compare("\xC3\xB6l", "Zebra"), 0);
  // An unknown locale gives the root rules.
  const CaseInsensitiveCollator unknown("xx_YY");
  EXPECT_LT(unknown.compare("\xC3\xB6l", "Zebra"), 0);

  std::vector<std::string> names{"games", "Default", "zeta", "\xC3\x89t\xC3\xA9", "alpha", "Beta", "ete"};
  std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return root.less(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Default", "ete", "\xC3\x89t\xC3\xA9", "games", "zeta"}));
}

TEST(Unicode, OneCollatorSortsOnManyThreadsAtOnce) {
  const CaseInsensitiveCollator& collator = localizedCollator();
  const auto sorted = [&](std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return collator.less(a, b); });
    return names;
  };
  const std::vector<std::string> names{"h", "G", "f", "\xC3\xA9", "D", "c", "B", "a", "\xC3\x85sa", "Zoe"};
  const std::vector<std::string> expected = sorted(names);
  std::vector<std::vector<std::string>> results(6);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) result = sorted(names);
    });
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
  EXPECT_EQ(localizedCompareIgnoringCase("Bottle", "BOTTLE"), 0);
}

TEST(CharacterSets, MembershipOfTheSharedSets) {
  struct Case {
    char32_t c;
    bool whitespace, newlines, ascii;
  } cases[] = {
      {U' ', true, true, true},      {U'\t', true, true, true},      {U'\n', false, true, true},
      {U'\r', false, true, true},   {U'\v', false, true, true},     {U'\f', false, true, true},
      {0x85, false, true, false},    {0xA0, true, true, false},       {0x2003, true, true, false},
      {0x2028, false, true, false},  {0x2029, false, true, false},    {0x3000, true, true, false},
      {U'a', false, false, true},    {U'"', false, false, true},      {0x7F, false, false, true},
      {0x80, false, false, false},   {0x200B, false, false, false},   {0x10FFFF, false, false, false},
      {0x110000, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharacterSet::whitespace().contains(c.c), c.whitespace) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(CharacterSet::whitespaceAndNewlines().contains(c.c), c.newlines) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(CharacterSet::ascii().contains(c.c), c.ascii) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_FALSE(CharacterSet::none().contains(c.c));
  }
  EXPECT_TRUE(CharacterSet::none().empty());
  EXPECT_TRUE(CharacterSet().empty());
}

TEST(CharacterSets, MadeFromCharactersInvertedAndJoined) {
  const CharacterSet quoteAndE = CharacterSet::ofCharacters("\"\xC3\xA9\xFF");  // the stray byte is no member
  EXPECT_TRUE(quoteAndE.contains(U'"'));
  EXPECT_TRUE(quoteAndE.contains(0xE9));
  EXPECT_FALSE(quoteAndE.contains(0xFF));
  EXPECT_FALSE(quoteAndE.contains(U'e'));
  const CharacterSet notAscii = CharacterSet::ascii().inverted();
  EXPECT_FALSE(notAscii.contains(U'a'));
  EXPECT_TRUE(notAscii.contains(0x80));
  EXPECT_TRUE(notAscii.contains(0x10FFFF));
  EXPECT_TRUE(CharacterSet::none().inverted().contains(0));
  const CharacterSet blanksAndQuote = CharacterSet::whitespaceAndNewlines().unionWith(CharacterSet::ofCharacters("\""));
  EXPECT_TRUE(blanksAndQuote.contains(U'"'));
  EXPECT_TRUE(blanksAndQuote.contains(U'\n'));
  EXPECT_FALSE(CharacterSet::whitespaceAndNewlines().contains(U'"'));  // the shared set is unchanged
  EXPECT_TRUE(CharacterSet::ofRange(U'b', U'a').empty());
}

TEST(CharacterSets, ScansAndRemovalsStepByCharacter) {
  const CharacterSet& blanks = CharacterSet::whitespaceAndNewlines();
  const std::string text = "ab\xE2\x80\xA8" "c \xFF d";  // a line separator, a stray byte
  EXPECT_EQ(blanks.findFirstIn(text), 2u);
  EXPECT_EQ(blanks.findFirstNotIn(text, 2), 5u);
  EXPECT_EQ(blanks.findFirstIn(text, 5), 6u);
  EXPECT_EQ(blanks.inverted().findFirstIn(text, 7), 9u);  // the stray byte is in no set
  EXPECT_EQ(blanks.findFirstNotIn(text, 7), 7u);
  EXPECT_EQ(blanks.findFirstIn("abc"), CharacterSet::npos);
  EXPECT_EQ(blanks.findFirstIn("a b", 3), CharacterSet::npos);
  EXPECT_EQ(blanks.removingFrom(text), "abc\xFF" "d");
  EXPECT_EQ(blanks.inverted().removingFrom(text), "\xE2\x80\xA8 \xFF ");
  EXPECT_EQ(CharacterSet::none().removingFrom(text), text);
  EXPECT_EQ(CharacterSet::ascii().removingFrom("\xC3\xA9t\xC3\xA9"), "\xC3\xA9\xC3\xA9");
}

TEST(CharacterSets, SharedSetsAreMadeOnceAcrossThreads) {
  std::vector<const CharacterSet*> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &CharacterSet::whitespaceAndNewlines(); });
  for (auto& t : threads) t.join();
  for (const CharacterSet* s : seen) {
    EXPECT_EQ(s, seen.front());
    EXPECT_TRUE(s->contains(U'\n'));
  }
}

}  // namespace
