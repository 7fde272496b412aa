// A test-only evaluator of the AppleScript string expressions the quoting
// functions write: string literals (with AppleScript's escapes \" \\ \n \r
// and \t), the constants quote and return, (ASCII character N),
// («data utf8HEX» as Unicode text), parentheses, and & joining them. It
// answers nothing for anything else, so a stray quote or backslash in a
// quoted text shows as a failure to evaluate.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace applescript {

class Evaluator {
 public:
  explicit Evaluator(std::string_view source) : s_(source) {}

  // The value of the whole source as one expression.
  std::optional<std::string> evaluate() {
    std::optional<std::string> value = expression();
    blanks();
    if (!value || at_ != s_.size()) return std::nullopt;
    return value;
  }

 private:
  std::optional<std::string> expression() {
    std::optional<std::string> value = term();
    while (value) {
      blanks();
      if (!literal("&")) break;
      std::optional<std::string> next = term();
      if (!next) return std::nullopt;
      *value += *next;
    }
    return value;
  }

  std::optional<std::string> term() {
    blanks();
    if (literal("\"")) return stringLiteral();
    if (word("quote")) return std::string("\"");
    if (word("return")) return std::string("\r");  // AppleScript's return is a carriage return
    if (!literal("(")) return std::nullopt;
    std::optional<std::string> value;
    blanks();
    if (word("ASCII")) {
      value = asciiCharacter();
    } else if (literal("\xC2\xAB" "data utf8")) {
      value = utf8Data();
    } else {
      value = expression();
    }
    blanks();
    if (!value || !literal(")")) return std::nullopt;
    return value;
  }

  std::optional<std::string> stringLiteral() {
    std::string value;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return value;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (at_ >= s_.size()) return std::nullopt;
      switch (s_[at_++]) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        default: return std::nullopt;
      }
    }
    return std::nullopt;  // unterminated
  }

  std::optional<std::string> asciiCharacter() {
    blanks();
    if (!word("character")) return std::nullopt;
    blanks();
    const std::size_t start = at_;
    int code = 0;
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_])) && at_ - start < 3)
      code = code * 10 + (s_[at_++] - '0');
    if (at_ == start || code > 255) return std::nullopt;
    return std::string(1, static_cast<char>(code));
  }

  // After "«data utf8": hex digits, "»", then "as Unicode text".
  std::optional<std::string> utf8Data() {
    std::string bytes;
    while (at_ + 1 < s_.size() && hex(s_[at_]) >= 0 && hex(s_[at_ + 1]) >= 0) {
      bytes += static_cast<char>(hex(s_[at_]) * 16 + hex(s_[at_ + 1]));
      at_ += 2;
    }
    if (!literal("\xC2\xBB")) return std::nullopt;
    blanks();
    if (!word("as")) return std::nullopt;
    blanks();
    if (!word("Unicode")) return std::nullopt;
    blanks();
    if (!word("text")) return std::nullopt;
    return bytes;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
  }
  bool literal(std::string_view text) {
    if (s_.substr(at_, text.size()) != text) return false;
    at_ += text.size();
    return true;
  }
  // A keyword: the text not followed by a letter.
  bool word(std::string_view text) {
    if (s_.substr(at_, text.size()) != text) return false;
    const std::size_t end = at_ + text.size();
    if (end < s_.size() && std::isalnum(static_cast<unsigned char>(s_[end]))) return false;
    at_ = end;
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

inline std::optional<std::string> evaluate(std::string_view source) { return Evaluator(source).evaluate(); }

}  // namespace applescript
