#include "application/string_additions.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/unicode.h"

namespace hw {

using platform::CharacterSet;

const AdditionCharacterSets& additionCharacterSets() {
  static const AdditionCharacterSets sets{
      CharacterSet::none(),
      CharacterSet::whitespaceAndNewlines(),
      CharacterSet::whitespaceAndNewlines().unionWith(CharacterSet::ofCharacters("\"")),
      CharacterSet::ascii(),
  };
  return sets;
}

namespace {

// Reads a text from left to right in scans by character set; before each
// scan it steps over the characters of its skip set.
class Scanner {
 public:
  Scanner(std::string_view text, const CharacterSet& skipped) : text_(text), skipped_(skipped) {}

  bool atEnd() {
    skip();
    return at_ >= text_.size();
  }
  // The characters up to the first one in the set (or the end).
  std::string_view scanUpTo(const CharacterSet& set) {
    skip();
    return take(set.findFirstIn(text_, at_));
  }
  // The characters that are in the set, from here on.
  std::string_view scanIn(const CharacterSet& set) {
    skip();
    return take(set.findFirstNotIn(text_, at_));
  }
  // Steps over one given ASCII character when it is the next one.
  bool scanCharacter(char c) {
    skip();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Everything up to the next given ASCII character, or to the end.
  std::string_view scanUpToCharacter(char c) {
    skip();
    return take(text_.find(c, at_));
  }

 private:
  void skip() {
    if (at_ < text_.size() && !skipped_.empty()) at_ = std::min(skipped_.findFirstNotIn(text_, at_), text_.size());
  }
  std::string_view take(std::size_t end) {
    end = std::min(end, text_.size());
    std::string_view taken = text_.substr(at_, end - at_);
    at_ = end;
    return taken;
  }

  std::string_view text_;
  const CharacterSet& skipped_;
  std::size_t at_ = 0;
};

constexpr std::string_view kEmptyAppleScriptLiteral = "\"\"";

}  // namespace

std::string decomposedUTF8String(std::string_view text) { return platform::unicode::decomposed(text); }

std::string stringQuotedForBash(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string asciiStringQuotedForAppleScript(std::string_view text) {
  // The replacements bring in none of the characters replaced after them,
  // so one pass gives what replacing quotes, then backslashes, then line
  // feeds gives.
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\" & quote & \""; break;
      case '\\': quoted += "\" & (ASCII character 92) & \""; break;
      case '\n': quoted += "\" & return & \""; break;
      default: quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string nonAsciiStringQuotedForAppleScript(std::string_view text) {
  if (text.empty()) return std::string(kEmptyAppleScriptLiteral);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "(\xC2\xAB" "data utf8";
  for (unsigned char b : text) {
    quoted += kHex[b >> 4];
    quoted += kHex[b & 0xF];
  }
  quoted += "\xC2\xBB as Unicode text)";
  return quoted;
}

std::vector<std::string> componentsSeparatedIntoAsciiAndNonAscii(std::string_view text) {
  const AdditionCharacterSets& sets = additionCharacterSets();
  Scanner scanner(text, sets.nothing);
  std::vector<std::string> runs;
  while (!scanner.atEnd()) {
    runs.emplace_back(scanner.scanIn(sets.ascii));
    if (scanner.atEnd()) break;
    runs.emplace_back(scanner.scanUpTo(sets.ascii));
  }
  return runs;
}

std::string stringQuotedForAppleScript(std::string_view text) {
  if (text.empty()) return std::string(kEmptyAppleScriptLiteral);
  const std::vector<std::string> runs = componentsSeparatedIntoAsciiAndNonAscii(text);
  std::string quoted;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) quoted += " & ";
    quoted += i % 2 == 0 ? asciiStringQuotedForAppleScript(runs[i]) : nonAsciiStringQuotedForAppleScript(runs[i]);
  }
  return quoted;
}

std::vector<std::string> componentsOfCommandLine(std::string_view text) {
  const AdditionCharacterSets& sets = additionCharacterSets();
  Scanner scanner(text, sets.nothing);
  std::vector<std::string> words;
  while (true) {
    scanner.scanIn(sets.whitespaceAndNewlines);
    if (scanner.atEnd()) break;
    std::string word;
    while (true) {
      word += scanner.scanUpTo(sets.whitespaceNewlinesAndQuote);
      if (!scanner.scanCharacter('"')) break;  // white space, a line end or the end
      word += scanner.scanUpToCharacter('"');
      scanner.scanCharacter('"');  // absent when the quote is unmatched: the rest is taken
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string stringByRemovingCharactersInSet(std::string_view text, const CharacterSet& set) {
  return set.removingFrom(text);
}

std::string stringInFileSystemRepresentationForm(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return {};
  return std::string(text);
}

std::size_t findStringInData(const char* cString, std::span<const std::uint8_t> data) {
  if (!cString) return kNotFound;
  const std::size_t length = std::strlen(cString);
  if (length == 0) return 0;
  if (length > data.size()) return kNotFound;
  for (std::size_t offset = 0; offset + length <= data.size(); ++offset)
    if (std::memcmp(data.data() + offset, cString, length) == 0) return offset;
  return kNotFound;
}

}  // namespace hw
