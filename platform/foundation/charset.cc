#include "platform/foundation/charset.h"

#include <algorithm>

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include "platform/foundation/object.h"
#include "platform/foundation/unicode.h"

namespace platform {

struct CharacterSet::Members {
  icu::UnicodeSet set;
};

namespace {

// A frozen set: frozen ICU sets may be read from any number of threads.
std::shared_ptr<const CharacterSet::Members> frozen(icu::UnicodeSet set) {
  auto members = std::make_shared<CharacterSet::Members>();
  members->set = std::move(set);
  members->set.freeze();
  return members;
}

}  // namespace

CharacterSet::CharacterSet() : members_(frozen(icu::UnicodeSet())) {}

CharacterSet::CharacterSet(std::shared_ptr<const Members> members) : members_(std::move(members)) {}

template <class Edit>
CharacterSet CharacterSet::edited(Edit&& edit) const {
  // A copy of a frozen set is frozen too, and ignores every change.
  std::unique_ptr<icu::UnicodeSet> copy(members_->set.cloneAsThawed());
  edit(*copy);
  return CharacterSet(frozen(std::move(*copy)));
}

namespace {

icu::UnicodeSet patternSet(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
  // The patterns are this file's own: a failure is a fault here.
  if (U_FAILURE(status)) raise(exception_names::kInternalInconsistency, "bad character set pattern");
  return set;
}

}  // namespace

const CharacterSet& CharacterSet::whitespace() {
  static const CharacterSet set = CharacterSet().edited([](icu::UnicodeSet& s) {
    s = patternSet("[\\u0009[:Zs:]]");
  });
  return set;
}

const CharacterSet& CharacterSet::whitespaceAndNewlines() {
  static const CharacterSet set = CharacterSet().edited([](icu::UnicodeSet& s) {
    s = patternSet("[\\u0009-\\u000D\\u0085[:Zs:][:Zl:][:Zp:]]");
  });
  return set;
}

const CharacterSet& CharacterSet::ascii() {
  static const CharacterSet set = ofRange(0, 0x7F);
  return set;
}

const CharacterSet& CharacterSet::none() {
  static const CharacterSet set;
  return set;
}

CharacterSet CharacterSet::ofCharacters(std::string_view utf8) {
  return CharacterSet().edited([utf8](icu::UnicodeSet& s) {
    for (std::size_t at = 0; at < utf8.size();) {
      const unicode::Character c = unicode::characterAt(utf8, at);
      if (c.codePoint != unicode::kIllFormed) s.add(static_cast<UChar32>(c.codePoint));
      at = c.next;
    }
  });
}

CharacterSet CharacterSet::ofRange(char32_t first, char32_t last) {
  return CharacterSet().edited([first, last](icu::UnicodeSet& s) {
    if (first <= last && first <= 0x10FFFF) s.add(static_cast<UChar32>(first), static_cast<UChar32>(std::min<char32_t>(last, 0x10FFFF)));
  });
}

CharacterSet CharacterSet::inverted() const {
  return edited([](icu::UnicodeSet& s) { s.complement(); });
}

CharacterSet CharacterSet::unionWith(const CharacterSet& other) const {
  return edited([&other](icu::UnicodeSet& s) { s.addAll(other.members_->set); });
}

bool CharacterSet::contains(char32_t codePoint) const {
  return codePoint <= 0x10FFFF && members_->set.contains(static_cast<UChar32>(codePoint));
}

bool CharacterSet::empty() const { return members_->set.isEmpty(); }

std::size_t CharacterSet::findFirst(std::string_view text, std::size_t from, bool member) const {
  for (std::size_t at = from; at < text.size();) {
    const unicode::Character c = unicode::characterAt(text, at);
    const bool in = c.codePoint != unicode::kIllFormed && contains(static_cast<char32_t>(c.codePoint));
    if (in == member) return at;
    at = c.next;
  }
  return npos;
}

std::size_t CharacterSet::findFirstIn(std::string_view text, std::size_t from) const {
  return findFirst(text, from, true);
}

std::size_t CharacterSet::findFirstNotIn(std::string_view text, std::size_t from) const {
  return findFirst(text, from, false);
}

std::string CharacterSet::removingFrom(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t hit = findFirstIn(text, at);
    out.append(text.substr(at, hit == npos ? npos : hit - at));
    if (hit == npos) break;
    at = unicode::characterAt(text, hit).next;
  }
  return out;
}

}  // namespace platform
