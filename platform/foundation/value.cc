#include "platform/foundation/value.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/foundation/object.h"

namespace platform {

Date Date::now() {
  using namespace std::chrono;
  return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

// Dictionary

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}

const Value* Dictionary::find(std::string_view key) const {
  for (const auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

Value* Dictionary::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

const Value& Dictionary::get(std::string_view key) const {
  static const Value null;
  const Value* v = find(key);
  return v ? *v : null;
}

void Dictionary::set(std::string_view key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

bool Dictionary::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Equal when they hold the same keys with equal values, in any order.
bool Dictionary::operator==(const Dictionary& other) const {
  if (size() != other.size()) return false;
  for (const auto& [key, value] : entries_) {
    const Value* v = other.find(key);
    if (!v || !(*v == value)) return false;
  }
  return true;
}

// Value

Value::Value(platform::Dictionary d) : v_(std::make_shared<platform::Dictionary>(std::move(d))) {}

Value::Value(Ref<Object> o) {
  if (o) v_ = std::move(o);
}

const Array* Value::asArray() const {
  auto p = std::get_if<std::shared_ptr<Array>>(&v_);
  return p ? p->get() : nullptr;
}

const Dictionary* Value::asDictionary() const {
  auto p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
  return p ? p->get() : nullptr;
}

Object* Value::asObject() const {
  auto p = std::get_if<Ref<Object>>(&v_);
  return p ? p->get() : nullptr;
}

Array* Value::mutableArray() {
  auto p = std::get_if<std::shared_ptr<Array>>(&v_);
  if (!p) return nullptr;
  if (p->use_count() > 1) *p = std::make_shared<Array>(**p);
  return p->get();
}

Dictionary* Value::mutableDictionary() {
  auto p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
  if (!p) return nullptr;
  if (p->use_count() > 1) *p = std::make_shared<Dictionary>(**p);
  return p->get();
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text after leading white space.
std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  return s;
}

bool stringBool(std::string_view s) {
  s = trimLeft(s);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  if (s.empty()) return false;
  char c = s.front();
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t stringInteger(std::string_view s) {
  s = trimLeft(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Accumulate as a negative number so that the most negative value fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t n = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    int d = c - '0';
    if (n < (kMin + d) / 10) {
      overflow = true;
      break;
    }
    n = n * 10 - d;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
  if (negative) return n;
  return n == kMin ? std::numeric_limits<std::int64_t>::max() : -n;
}

double stringDouble(std::string_view s) {
  s = trimLeft(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  (void)end;
  return ec == std::errc() ? d : 0;
}

std::int64_t realToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::string realText(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

void appendQuoted(std::string& out, const std::string& s) {
  bool plain = !s.empty();
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '-' || c >= 0x80)) plain = false;
  if (plain) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
}

void describe(std::string& out, const Value& v, int depth, bool nested);

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 4, ' '); }

void describe(std::string& out, const Value& v, int depth, bool nested) {
  if (auto s = v.asString()) {
    if (nested)
      appendQuoted(out, *s);
    else
      out += *s;
  } else if (auto a = v.asArray()) {
    out += "(\n";
    for (size_t i = 0; i < a->size(); ++i) {
      indent(out, depth + 1);
      describe(out, (*a)[i], depth + 1, true);
      out += i + 1 < a->size() ? ",\n" : "\n";
    }
    indent(out, depth);
    out += ')';
  } else if (auto d = v.asDictionary()) {
    out += "{\n";
    for (const auto& [key, value] : *d) {
      indent(out, depth + 1);
      appendQuoted(out, key);
      out += " = ";
      describe(out, value, depth + 1, true);
      out += ";\n";
    }
    indent(out, depth);
    out += '}';
  } else {
    out += v.description();
  }
}

}  // namespace

bool Value::boolValue() const {
  switch (kind()) {
    case Kind::Bool: return *asBool();
    case Kind::Integer: return *asInteger() != 0;
    case Kind::Real: return *asReal() != 0;
    case Kind::String: return stringBool(*asString());
    default: return false;
  }
}

std::int64_t Value::integerValue() const {
  switch (kind()) {
    case Kind::Bool: return *asBool() ? 1 : 0;
    case Kind::Integer: return *asInteger();
    case Kind::Real: return realToInteger(*asReal());
    case Kind::String: return stringInteger(*asString());
    default: return 0;
  }
}

double Value::doubleValue() const {
  switch (kind()) {
    case Kind::Bool: return *asBool() ? 1 : 0;
    case Kind::Integer: return static_cast<double>(*asInteger());
    case Kind::Real: return *asReal();
    case Kind::String: return stringDouble(*asString());
    default: return 0;
  }
}

std::string Value::stringValue() const {
  switch (kind()) {
    case Kind::String: return *asString();
    case Kind::Bool: return *asBool() ? "1" : "0";
    case Kind::Integer: return std::to_string(*asInteger());
    case Kind::Real: return realText(*asReal());
    case Kind::Object: return asObject()->description();
    default: return {};
  }
}

std::string Value::description() const {
  switch (kind()) {
    case Kind::Null: return "(null)";
    case Kind::Data: {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "<";
      const Data& d = *asData();
      for (size_t i = 0; i < d.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += kHex[d[i] >> 4];
        out += kHex[d[i] & 15];
      }
      return out + ">";
    }
    case Kind::Date: {
      using namespace std::chrono;
      auto t = sys_seconds(seconds(realToInteger(std::floor(asDate()->secondsSince1970))));
      auto day = floor<days>(t);
      year_month_day ymd(day);
      hh_mm_ss hms(t - day);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02lld +0000", int(ymd.year()),
                    unsigned(ymd.month()), unsigned(ymd.day()), long(hms.hours().count()),
                    long(hms.minutes().count()), static_cast<long long>(hms.seconds().count()));
      return buf;
    }
    case Kind::Array:
    case Kind::Dictionary: {
      std::string out;
      describe(out, *this, 0, false);
      return out;
    }
    default: return stringValue();
  }
}

bool Value::operator==(const Value& other) const {
  if (isNumber() && other.isNumber()) {
    if (kind() == Kind::Real || other.kind() == Kind::Real) return doubleValue() == other.doubleValue();
    return integerValue() == other.integerValue();
  }
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Null: return true;
    case Kind::String: return *asString() == *other.asString();
    case Kind::Data: return *asData() == *other.asData();
    case Kind::Date: return *asDate() == *other.asDate();
    case Kind::Array: return *asArray() == *other.asArray();
    case Kind::Dictionary: return *asDictionary() == *other.asDictionary();
    case Kind::Object: return asObject() == other.asObject();
    default: return false;
  }
}

}  // namespace platform
