#include "platform/foundation/unicode.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace platform {

namespace unicode {

namespace {

// ICU's strings count in 32-bit UTF-16 units; a text of this many bytes or
// fewer always fits, with room for what case mapping and normalisation add.
constexpr std::size_t kMaxBytes = std::numeric_limits<std::int32_t>::max() / 4;

// A byte b of an ill-formed sequence travels through ICU as the lone
// trail surrogate U+DC00 + b (b is 0x80-0xFF, since ASCII is always
// well-formed). Well-formed UTF-8 never holds a surrogate, ICU leaves lone
// surrogates alone in every operation used here, and the way back turns
// them into the byte again: the text's stray bytes survive unchanged.
constexpr UChar kByteEscape = 0xDC00;

bool isEscapedByte(UChar32 c) { return c >= kByteEscape + 0x80 && c <= kByteEscape + 0xFF; }

void appendEscapedBytes(icu::UnicodeString& out, std::string_view bytes) {
  for (unsigned char b : bytes) out.append(static_cast<UChar>(kByteEscape + b));
}

// Calls f(characterText, codePoint) for each character of the text, with
// kIllFormed for each ill-formed sequence.
template <class F>
void forEachCharacter(std::string_view text, F&& f) {
  for (std::size_t at = 0; at < text.size();) {
    Character c = characterAt(text, at);
    f(text.substr(at, c.next - at), c.codePoint);
    at = c.next;
  }
}

icu::UnicodeString toUTF16(std::string_view text) {
  icu::UnicodeString out;
  forEachCharacter(text, [&](std::string_view bytes, std::int32_t c) {
    if (c == kIllFormed)
      appendEscapedBytes(out, bytes);
    else
      out.append(static_cast<UChar32>(c));
  });
  return out;
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.length()));
  const UChar* units = text.getBuffer();
  const std::int32_t length = text.length();
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    if (isEscapedByte(c)) {
      out.push_back(static_cast<char>(c - kByteEscape));
      continue;
    }
    if (U_IS_SURROGATE(c)) c = 0xFFFD;  // cannot come from UTF-8 input; never written as such
    std::uint8_t encoded[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(encoded, n, c);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
  }
  return out;
}

// Applies an ICU transformation to UTF-8 text; a text too long for ICU is
// given back as it is.
template <class F>
std::string transformed(std::string_view text, F&& f) {
  if (text.size() > kMaxBytes) return std::string(text);
  icu::UnicodeString u = toUTF16(text);
  f(u);
  return toUTF8(u);
}

std::string normalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = instance(status);
  if (U_FAILURE(status)) return std::string(text);
  return transformed(text, [&](icu::UnicodeString& u) {
    UErrorCode error = U_ZERO_ERROR;
    icu::UnicodeString result = normalizer->normalize(u, error);
    if (U_SUCCESS(error)) u = std::move(result);
  });
}

int sign(int value) { return (value > 0) - (value < 0); }

int compareBytes(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

// A text's case folding, with where each of its characters begins in the
// folding and in the text, so that a match found in the folding can be
// given as a range of the text, and only matches that start and end on
// the text's character boundaries are taken.
struct FoldedText {
  icu::UnicodeString folding;
  std::vector<std::int32_t> foldingStart;  // per character, plus the end
  std::vector<std::size_t> byteStart;      // per character, plus the end
  std::vector<bool> boundary;              // per folding offset (and the end)

  explicit FoldedText(std::string_view text) {
    forEachCharacter(text, [&](std::string_view bytes, std::int32_t c) {
      foldingStart.push_back(folding.length());
      byteStart.push_back(static_cast<std::size_t>(bytes.data() - text.data()));
      if (c == kIllFormed) {
        appendEscapedBytes(folding, bytes);
        // Each escaped byte is a character of its own, as in toUTF16.
        for (std::size_t k = 1; k < bytes.size(); ++k) {
          foldingStart.push_back(folding.length() - static_cast<std::int32_t>(bytes.size() - k));
          byteStart.push_back(byteStart.back() + 1);
        }
      } else {
        folding.append(icu::UnicodeString(static_cast<UChar32>(c)).foldCase(U_FOLD_CASE_DEFAULT));
      }
    });
    foldingStart.push_back(folding.length());
    byteStart.push_back(text.size());
    boundary.assign(static_cast<std::size_t>(folding.length()) + 1, false);
    for (std::int32_t s : foldingStart) boundary[static_cast<std::size_t>(s)] = true;
  }

  std::size_t characters() const { return foldingStart.size() - 1; }

  // Whether the needle's folding stands at character k and ends on a
  // character boundary.
  bool matchesAt(std::size_t k, const icu::UnicodeString& needle) const {
    const std::int32_t start = foldingStart[k];
    const std::int32_t end = start + needle.length();
    return end <= folding.length() && boundary[static_cast<std::size_t>(end)] &&
           folding.compare(start, needle.length(), needle) == 0;
  }
};

icu::UnicodeString foldedNeedle(std::string_view needle) {
  icu::UnicodeString u = toUTF16(needle);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return u;
}

bool searchable(std::string_view text, std::string_view needle) {
  return !needle.empty() && text.size() <= kMaxBytes && needle.size() <= kMaxBytes;
}

std::string withoutCodesetAndModifier(std::string_view name) {
  return std::string(name.substr(0, name.find_first_of(".@")));
}

}  // namespace

Character characterAt(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = at;
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  return {c < 0 ? kIllFormed : static_cast<std::int32_t>(c), i};
}

bool isValidUTF8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    Character c = characterAt(bytes, at);
    if (c.codePoint == kIllFormed) return false;
    at = c.next;
  }
  return true;
}

std::optional<std::string> decodeUTF8(std::string_view bytes) {
  if (!isValidUTF8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> decodeUTF8(std::span<const std::uint8_t> bytes) {
  return decodeUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string decomposed(std::string_view text) { return normalized(text, &icu::Normalizer2::getNFDInstance); }

std::string composed(std::string_view text) { return normalized(text, &icu::Normalizer2::getNFCInstance); }

std::string lowercase(std::string_view text) {
  return transformed(text, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

std::string uppercase(std::string_view text) {
  return transformed(text, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string folded(std::string_view text) {
  return transformed(text, [](icu::UnicodeString& u) { u.foldCase(U_FOLD_CASE_DEFAULT); });
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() > kMaxBytes || b.size() > kMaxBytes) return compareBytes(a, b);
  const icu::UnicodeString ua = toUTF16(a), ub = toUTF16(b);
  UErrorCode status = U_ZERO_ERROR;
  const int result = unorm_compare(ua.getBuffer(), ua.length(), ub.getBuffer(), ub.length(),
                                   U_COMPARE_IGNORE_CASE | U_COMPARE_CODE_POINT_ORDER | U_FOLD_CASE_DEFAULT,
                                   &status);
  return U_SUCCESS(status) ? sign(result) : compareBytes(a, b);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) { return compareIgnoringCase(a, b) == 0; }

std::optional<std::size_t> findIgnoringCase(std::string_view text, std::string_view needle) {
  if (!searchable(text, needle)) return std::nullopt;
  const FoldedText haystack(text);
  const icu::UnicodeString n = foldedNeedle(needle);
  for (std::size_t k = 0; k < haystack.characters(); ++k)
    if (haystack.matchesAt(k, n)) return haystack.byteStart[k];
  return std::nullopt;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  return findIgnoringCase(text, needle).has_value();
}

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
  if (!searchable(text, prefix)) return false;
  const FoldedText haystack(text);
  return haystack.characters() > 0 && haystack.matchesAt(0, foldedNeedle(prefix));
}

bool hasSuffixIgnoringCase(std::string_view text, std::string_view suffix) {
  if (!searchable(text, suffix)) return false;
  const FoldedText haystack(text);
  const icu::UnicodeString n = foldedNeedle(suffix);
  const std::int32_t start = haystack.folding.length() - n.length();
  if (start < 0 || !haystack.boundary[static_cast<std::size_t>(start)]) return false;
  return haystack.folding.compare(start, n.length(), n) == 0;
}

std::string collationLocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale = withoutCodesetAndModifier(value);
    if (locale == "C" || locale == "POSIX") return "";
    return locale;
  }
  return "";
}

struct CaseInsensitiveCollator::Impl {
  // ICU does not promise that one collator may compare on several threads
  // at once, so each compare holds the lock; sorting a list of names is
  // far too small for that to matter.
  mutable std::mutex lock;
  std::unique_ptr<icu::Collator> collator;
};

CaseInsensitiveCollator::CaseInsensitiveCollator(std::string_view locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale wanted = locale.empty() ? icu::Locale::getRoot()
                                            : icu::Locale::createCanonical(std::string(locale).c_str());
  impl_->collator.reset(icu::Collator::createInstance(wanted.isBogus() ? icu::Locale::getRoot() : wanted, status));
  if (U_FAILURE(status) || !impl_->collator) {
    status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (!impl_->collator) return;  // compare falls back to case folding
  // Secondary strength: base letters and accents count, case does not.
  impl_->collator->setStrength(icu::Collator::SECONDARY);
  status = U_ZERO_ERROR;
  const icu::Locale actual = impl_->collator->getLocale(ULOC_ACTUAL_LOCALE, status);
  locale_ = U_SUCCESS(status) && std::strcmp(actual.getName(), "root") != 0 ? actual.getName() : "";
}

CaseInsensitiveCollator::~CaseInsensitiveCollator() = default;

int CaseInsensitiveCollator::compare(std::string_view a, std::string_view b) const {
  if (!impl_->collator || a.size() > kMaxBytes || b.size() > kMaxBytes) return compareIgnoringCase(a, b);
  const icu::UnicodeString ua = toUTF16(a), ub = toUTF16(b);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result;
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    result = impl_->collator->compare(ua, ub, status);
  }
  return U_SUCCESS(status) ? static_cast<int>(result) : compareIgnoringCase(a, b);
}

const CaseInsensitiveCollator& localizedCollator() {
  static const CaseInsensitiveCollator collator(collationLocaleFromEnvironment());
  return collator;
}

int localizedCompareIgnoringCase(std::string_view a, std::string_view b) {
  return localizedCollator().compare(a, b);
}

}  // namespace unicode

}  // namespace platform
