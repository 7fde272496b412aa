// Unicode operations on UTF-8 text, all done by ICU.
//
// Every function takes and gives UTF-8. Text that is not well-formed UTF-8
// is never an error here: each byte of an ill-formed sequence is carried
// through unchanged as a byte of its own that no normalisation, case
// mapping or folding touches, and that equals only the same byte. So a
// command line or a file name with stray bytes keeps them, and nothing
// reads past the end of its input.
//
// Case-insensitive operations use Unicode's full case folding ("ß" equals
// "SS", "ﬁ" equals "FI") with the root rules: the Turkish dotted and dotless
// i are not treated specially, whatever the current locale, so an "I" folds
// to "i" everywhere. Lower and upper case also use the root rules.
//
// Texts longer than about half a billion bytes are beyond ICU's 32-bit lengths:
// such a text is given back unchanged (and compares by its bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

namespace unicode {

// One character of UTF-8 text: its code point and the offset just after
// it. An ill-formed sequence (its longest ill-formed prefix, at least one
// byte) gives the code point kIllFormed.
inline constexpr std::int32_t kIllFormed = -1;
struct Character {
  std::int32_t codePoint;
  std::size_t next;
};
// The character starting at byte offset `at`, which must be below
// text.size(); never reads past the end of the text.
Character characterAt(std::string_view text, std::size_t at);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong
// forms, nothing above U+10FFFF). A zero byte is a well-formed character.
bool isValidUTF8(std::string_view bytes);
// The bytes as text when they are well-formed UTF-8, else nothing (the
// "undecodable" case of data read from a program or a socket).
std::optional<std::string> decodeUTF8(std::span<const std::uint8_t> bytes);
std::optional<std::string> decodeUTF8(std::string_view bytes);

// Canonical decomposition (NFD) and canonical composition (NFC).
std::string decomposed(std::string_view text);
std::string composed(std::string_view text);

// Full case mappings with the root rules.
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);
// The full case folding of the text (what the comparisons below compare).
std::string folded(std::string_view text);

// Equality and ordering ignoring case: the texts compare by the code points
// of their full case foldings, and canonically equivalent forms ("é" and
// "e" + U+0301) are equal.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// Negative, zero or positive as a sorts before, with or after b.
int compareIgnoringCase(std::string_view a, std::string_view b);

// Search ignoring case (full case folding, no normalisation). A match
// starts and ends on character boundaries of the text searched. An empty
// needle matches nowhere: find answers nothing, hasPrefix and hasSuffix NO.
// The answer of find is the byte offset of the first match.
std::optional<std::size_t> findIgnoringCase(std::string_view text, std::string_view needle);
bool containsIgnoringCase(std::string_view text, std::string_view needle);
bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix);
bool hasSuffixIgnoringCase(std::string_view text, std::string_view suffix);

// The locale the user's sorting follows: the first of LC_ALL, LC_COLLATE
// and LANG that is set and not empty, without its code set and modifier
// ("de_DE.UTF-8@euro" gives "de_DE"); "C", "POSIX" and nothing at all give
// the root locale, named "". Read from the environment on each call.
std::string collationLocaleFromEnvironment();

// An ordering of texts for people to read in one locale, ignoring case but
// not accents ("a" = "A" < "á"). Safe to use from any number of threads.
class CaseInsensitiveCollator {
 public:
  // An unknown or empty locale name gives the root rules.
  explicit CaseInsensitiveCollator(std::string_view locale);
  ~CaseInsensitiveCollator();
  CaseInsensitiveCollator(const CaseInsensitiveCollator&) = delete;
  CaseInsensitiveCollator& operator=(const CaseInsensitiveCollator&) = delete;

  // Negative, zero or positive as a sorts before, with or after b.
  int compare(std::string_view a, std::string_view b) const;
  bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
  // The locale the rules actually came from ("" for root).
  const std::string& locale() const { return locale_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string locale_;
};

// The process's ordering: a collator for collationLocaleFromEnvironment()
// as it was on the first call, made once.
const CaseInsensitiveCollator& localizedCollator();
// localizedCollator().compare(a, b).
int localizedCompareIgnoringCase(std::string_view a, std::string_view b);

}  // namespace unicode

}  // namespace platform
