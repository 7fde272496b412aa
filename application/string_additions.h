// The application's string additions: quoting for the shell and for
// AppleScript, splitting of command lines, and the small conversions the
// launch paths, the environment and the bridge use.
//
// Strings are UTF-8. Each function takes the text it works on first, so
// that `stringQuotedForBash(name)` reads as the method it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/charset.h"

namespace hw {

// The four character sets the splitting below works with, made once per
// process (thread-safely) on first use.
struct AdditionCharacterSets {
  const platform::CharacterSet nothing;                   // skipped between scans: nothing is
  const platform::CharacterSet whitespaceAndNewlines;     // between words
  const platform::CharacterSet whitespaceNewlinesAndQuote;  // where a word's plain part stops
  const platform::CharacterSet ascii;                     // code points 0 to 127
};
const AdditionCharacterSets& additionCharacterSets();

// The UTF-8 bytes of the text's canonical decomposed form (NFD).
std::string decomposedUTF8String(std::string_view text);

// The text between single quotes, each single quote written as '\'' (close,
// an escaped quote, reopen): one word for bash, taken literally.
std::string stringQuotedForBash(std::string_view text);

// An AppleScript string literal for ASCII text: each double quote becomes
// " & quote & ", each backslash " & (ASCII character 92) & " and each line
// feed " & return & ", the whole in double quotes. Note that AppleScript's
// `return` is a carriage return: a line feed comes back as one.
std::string asciiStringQuotedForAppleScript(std::string_view text);

// For non-ASCII text, the expression («data utf8…» as Unicode text) with
// the UTF-8 bytes in lower-case hexadecimal; for the empty text, "".
std::string nonAsciiStringQuotedForAppleScript(std::string_view text);

// The text cut into runs that alternate between ASCII and non-ASCII
// characters, always beginning with an ASCII run (empty when the text
// begins with a non-ASCII character); no runs for the empty text. Bytes
// that are not well-formed UTF-8 count as non-ASCII.
std::vector<std::string> componentsSeparatedIntoAsciiAndNonAscii(std::string_view text);

// An AppleScript expression for any text: the runs above, quoted by the
// two functions above and joined with " & "; "" for the empty text.
std::string stringQuotedForAppleScript(std::string_view text);

// The words of a command line: words are separated by white space and line
// ends; a double quote takes everything up to the next double quote
// (without the quotes) into the word it stands in, and an unmatched one
// takes the rest of the line. There are no escape characters. Empty words
// come only from an empty pair of quotes.
std::vector<std::string> componentsOfCommandLine(std::string_view text);

// The text with every character of the set removed.
std::string stringByRemovingCharactersInSet(std::string_view text, const platform::CharacterSet& set);

// The text as the file system stores it and back. The file system takes a
// path's bytes as they are (UTF-8, no normalisation), so this is the text
// itself; a text holding a zero byte cannot be a path and gives "".
std::string stringInFileSystemRepresentationForm(std::string_view text);

// The answer of findStringInData when the string does not occur.
inline constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

// findString:inData: — the first offset at which the bytes of the C string
// (without its terminating zero) occur in the data, testing only offsets
// where the whole string fits; kNotFound when there is none or the string
// is null. The empty string is found at offset 0, even in empty data.
std::size_t findStringInData(const char* cString, std::span<const std::uint8_t> data);

}  // namespace hw
