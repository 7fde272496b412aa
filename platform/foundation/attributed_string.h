// Text with attributes: a UTF-8 text and the runs of attributes over it,
// and the attributed text of an HTML document.
//
// Ranges are byte ranges of the UTF-8 text. The runs are in text order, do
// not overlap, are never empty, and adjacent runs have different
// attributes; text outside every run has no attributes.
//
// HTML is read by libxml2's HTML parser from the UTF-8 bytes given (a
// document's own character-set declaration does not change that), with no
// network access, no external entities and no DTD: nothing is ever fetched.
// Nothing runs and nothing is laid out; what is kept is the text a reader
// sees and, on every character of it, these attributes:
//   "font"  a Dictionary: "family" (text), "size" (real, in points),
//           "bold" and "italic" (bools). It starts as the default font (see
//           WebPreferences) and follows b/strong/th (bold), i/em/cite/var/
//           dfn/address (italic), font face (the first family of the list)
//           and font size (1-7 and +n/-n, scaled from the default size as
//           browsers do: 0.625, 0.8125, 1, 1.125, 1.5, 2, 3), and headings
//           h1-h6 (bold, 2, 1.5, 1.17, 1, 0.83 and 0.67 times the size).
//   "link"  the href of the innermost enclosing a element that has one, as
//           written (not resolved); absent outside links.
// White space collapses as a browser collapses it for text: each run of
// spaces, tabs and line ends is one space, none at the start or end of a
// line; pre, listing, xmp, plaintext and textarea keep theirs. A non-
// breaking space is a character, not white space. br gives a line end;
// the start and end of a block element (p, div, li, headings, table rows,
// and the other blocks of HTML) give one line end between the text before
// and the text after (no margins: paragraphs are not separated by an empty
// line); table cells are separated by a space. The text of script, style,
// template, title and head elements, comments and processing instructions
// is not text. Documents may be read on any number of threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

namespace platform {

// The keys of the attributes of text made from HTML.
namespace attribute_keys {
inline constexpr const char* kFont = "font";
inline constexpr const char* kLink = "link";
}  // namespace attribute_keys

// The keys of a "font" attribute's dictionary.
namespace font_keys {
inline constexpr const char* kFamily = "family";
inline constexpr const char* kSize = "size";
inline constexpr const char* kBold = "bold";
inline constexpr const char* kItalic = "italic";
}  // namespace font_keys

// The font HTML text is set in when no font is given.
inline constexpr const char* kDefaultFontFamily = "Helvetica";
inline constexpr double kDefaultFontSize = 12.0;

// A font as text attributes name it: a family and a size in points.
struct FontDescription {
  std::string family;
  double pointSize = kDefaultFontSize;
};

// The settings an HTML document is read with: its standard font family
// and default font size, kept under an identifier of the caller's own.
struct WebPreferences {
  std::string identifier;
  std::string standardFontFamily = kDefaultFontFamily;
  double defaultFontSize = kDefaultFontSize;
};

struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  std::size_t end() const { return location + length; }
  bool contains(std::size_t index) const { return index >= location && index < end(); }
  bool operator==(const TextRange&) const = default;
};

struct AttributeRun {
  TextRange range;
  Dictionary attributes;
  bool operator==(const AttributeRun&) const = default;
};

class AttributedString : public Object {
 public:
  AttributedString() = default;
  explicit AttributedString(std::string text);
  // The runs are taken in text order; those that are empty, reach past the
  // text or overlap an earlier run are dropped, and adjacent runs with
  // equal attributes are joined.
  AttributedString(std::string text, std::vector<AttributeRun> runs);

  // The attributed text of an HTML document (see the top of this file);
  // null when the parser cannot read it at all. An empty text gives an
  // empty attributed string. Without preferences the text is in the
  // default font.
  static Ref<AttributedString> fromHTML(std::string_view html, const WebPreferences* preferences = nullptr);

  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  // The text.
  std::string description() const override { return text_; }

  const std::string& string() const { return text_; }
  std::size_t length() const { return text_.size(); }
  const std::vector<AttributeRun>& runs() const { return runs_; }
  // The attributes at a byte index (empty outside every run, and past the
  // end); the run's range, or the gap around the index, in *effective.
  const Dictionary& attributesAt(std::size_t index, TextRange* effective = nullptr) const;

 private:
  std::string text_;
  std::vector<AttributeRun> runs_;
};

}  // namespace platform
