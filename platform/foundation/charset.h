// Sets of Unicode characters, tested by code point, and the scans and
// removals made with them on UTF-8 text.
//
// A CharacterSet is immutable and cheap to copy (the members are shared);
// one set may be read from any number of threads. The shared sets below
// are made once per process, on first use, thread-safely.
//
// Ill-formed UTF-8 in a text is a member of no set, not even of an
// inverted one: scans step over it as one unit and removals keep it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class CharacterSet {
 public:
  // The empty set.
  CharacterSet();

  // U+0009 and the space separators (general category Zs).
  static const CharacterSet& whitespace();
  // whitespace() plus the line ends: U+000A-U+000D, U+0085 and the line
  // and paragraph separators (general categories Zl, Zp).
  static const CharacterSet& whitespaceAndNewlines();
  // Code points 0 to 127.
  static const CharacterSet& ascii();
  // Nothing.
  static const CharacterSet& none();

  // The characters (code points) of a UTF-8 text; its ill-formed bytes
  // are not taken.
  static CharacterSet ofCharacters(std::string_view utf8);
  // The code points first to last (an empty set when last < first).
  static CharacterSet ofRange(char32_t first, char32_t last);

  // Every code point (0 to U+10FFFF) not in this set.
  CharacterSet inverted() const;
  // The code points of either set.
  CharacterSet unionWith(const CharacterSet& other) const;

  bool contains(char32_t codePoint) const;
  bool empty() const;

  // The byte offset of the first character at or after `from` that is in
  // the set (findFirstIn) or not in it (findFirstNotIn); npos when there is
  // none. `from` should be on a character boundary.
  std::size_t findFirstIn(std::string_view text, std::size_t from = 0) const;
  std::size_t findFirstNotIn(std::string_view text, std::size_t from = 0) const;
  // The text without the characters of the set.
  std::string removingFrom(std::string_view text) const;

  static constexpr std::size_t npos = std::string_view::npos;

  struct Members;  // opaque: the set's code points

 private:
  explicit CharacterSet(std::shared_ptr<const Members> members);
  template <class Edit>
  CharacterSet edited(Edit&& edit) const;
  std::size_t findFirst(std::string_view text, std::size_t from, bool member) const;
  std::shared_ptr<const Members> members_;
};

}  // namespace platform
