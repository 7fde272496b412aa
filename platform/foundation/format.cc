#include "platform/foundation/format.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

FormatArg::FormatArg(const PlatformException& e) : value_(e.description()) {}

namespace {

struct Spec {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  int width = -1, precision = -1;
  char conversion = 0;
};

// Parses what follows a '%' (after any "N$"); answers the characters read, or
// 0 when it is no conversion we know.
size_t parseSpec(std::string_view s, Spec& spec) {
  size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '-') spec.left = true;
    else if (c == '0') spec.zero = true;
    else if (c == '+') spec.plus = true;
    else if (c == ' ') spec.space = true;
    else if (c == '#') spec.alternate = true;
    else break;
  }
  auto number = [&](int& out) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      out = std::min(out * 10 + (s[i] - '0'), 10000);  // a width past this is nonsense, not an allocation
      ++i;
    }
  };
  number(spec.width);
  if (i < s.size() && s[i] == '.') {
    ++i;
    spec.precision = 0;
    number(spec.precision);
  }
  while (i < s.size() && (s[i] == 'h' || s[i] == 'l' || s[i] == 'q' || s[i] == 'z' || s[i] == 'j' || s[i] == 't' ||
                          s[i] == 'L'))
    ++i;
  if (i >= s.size()) return 0;
  switch (s[i]) {
    case '@': case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 's': case 'p': case 'f':
    case 'F': case 'g': case 'G': case 'e': case 'E': case 'c':
      spec.conversion = s[i];
      return i + 1;
    default: return 0;
  }
}

void pad(std::string& out, const Spec& spec, std::string body, bool numeric) {
  if (spec.width < 0 || static_cast<int>(body.size()) >= spec.width) {
    out += body;
    return;
  }
  size_t fill = static_cast<size_t>(spec.width) - body.size();
  if (spec.left) {
    out += body;
    out.append(fill, ' ');
  } else if (spec.zero && numeric && spec.precision < 0) {
    // Zeros go after a sign or a 0x.
    size_t at = 0;
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) at = 1;
    if (body.size() >= at + 2 && body[at] == '0' && (body[at + 1] == 'x' || body[at + 1] == 'X')) at += 2;
    body.insert(at, fill, '0');
    out += body;
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string withPrecision(std::string digits, int precision) {
  if (precision >= 0 && static_cast<int>(digits.size()) < precision)
    digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  if (precision == 0 && digits == "0") digits.clear();
  return digits;
}

std::string unsignedText(std::uint64_t n, int base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[n % static_cast<unsigned>(base)]);
    n /= static_cast<unsigned>(base);
  } while (n);
  return s;
}

// The bits an argument gives to an unsigned conversion: a 32-bit argument
// as 32 bits, as the C library would print it.
std::uint64_t unsignedBits(const FormatArg* arg) {
  if (!arg) return 0;
  if (arg->isPointer()) return arg->raw();
  std::int64_t v = arg->value().integerValue();
  if (arg->is32()) return static_cast<std::uint32_t>(v);
  return static_cast<std::uint64_t>(v);
}

void convert(std::string& out, const Spec& spec, const FormatArg* arg) {
  const Value* v = arg ? &arg->value() : nullptr;
  switch (spec.conversion) {
    case '@':
    case 's': {
      std::string text = v ? v->description() : "(null)";
      if (spec.precision >= 0 && static_cast<int>(text.size()) > spec.precision) text.resize(static_cast<size_t>(spec.precision));
      pad(out, spec, std::move(text), false);
      return;
    }
    case 'c': {
      std::int64_t c = v ? v->integerValue() : 0;
      pad(out, spec, std::string(1, static_cast<char>(c)), false);
      return;
    }
    case 'd':
    case 'i': {
      std::int64_t n = v ? v->integerValue() : 0;
      if (arg && arg->is32()) n = static_cast<std::int32_t>(n);
      std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
      std::string body = withPrecision(unsignedText(magnitude, 10, false), spec.precision);
      if (n < 0) body.insert(0, 1, '-');
      else if (spec.plus) body.insert(0, 1, '+');
      else if (spec.space) body.insert(0, 1, ' ');
      pad(out, spec, std::move(body), true);
      return;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      int base = spec.conversion == 'u' ? 10 : spec.conversion == 'o' ? 8 : 16;
      std::uint64_t n = unsignedBits(arg);
      std::string body = withPrecision(unsignedText(n, base, spec.conversion == 'X'), spec.precision);
      if (spec.alternate && n && base == 16) body.insert(0, spec.conversion == 'X' ? "0X" : "0x");
      pad(out, spec, std::move(body), true);
      return;
    }
    case 'p': {
      std::uint64_t n = arg && arg->isPointer() ? arg->raw() : unsignedBits(arg);
      pad(out, spec, "0x" + unsignedText(n, 16, false), true);
      return;
    }
    default: {  // the real conversions, through the C library with a format we build
      double d = v ? v->doubleValue() : 0;
      std::string f = "%";
      if (spec.left) f += '-';
      if (spec.zero) f += '0';
      if (spec.plus) f += '+';
      if (spec.space) f += ' ';
      if (spec.alternate) f += '#';
      if (spec.width >= 0) f += std::to_string(spec.width);
      if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
      f += spec.conversion;
      int n = std::snprintf(nullptr, 0, f.c_str(), d);
      if (n <= 0) return;
      std::string body(static_cast<size_t>(n), '\0');
      std::snprintf(body.data(), body.size() + 1, f.c_str(), d);
      out += body;
      return;
    }
  }
}

}  // namespace

std::string formatv(std::string_view fmt, std::initializer_list<FormatArg> args) {
  std::vector<const FormatArg*> list;
  list.reserve(args.size());
  for (const FormatArg& a : args) list.push_back(&a);
  auto argument = [&](size_t index) -> const FormatArg* { return index < list.size() ? list[index] : nullptr; };

  std::string out;
  out.reserve(fmt.size() + 16 * list.size());
  size_t next = 0;  // the argument a conversion without a position takes
  for (size_t i = 0; i < fmt.size();) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // An explicit position: %N$...
    size_t at = i + 1;
    size_t position = 0;
    size_t digits = at;
    while (digits < fmt.size() && fmt[digits] >= '0' && fmt[digits] <= '9' && digits - at < 4)
      position = position * 10 + static_cast<size_t>(fmt[digits++] - '0');
    bool positional = digits > at && digits < fmt.size() && fmt[digits] == '$' && position > 0;
    if (positional) at = digits + 1;
    Spec spec;
    size_t used = parseSpec(fmt.substr(at), spec);
    if (!used) {  // not a conversion: keep the text as it stands
      out += c;
      ++i;
      continue;
    }
    convert(out, spec, argument(positional ? position - 1 : next++));
    i = at + used;
  }
  return out;
}

}  // namespace platform
