// Property-list data and the application's "any object" value.
//
// A Value is one of: null, bool, integer, real, string (UTF-8), data (bytes),
// date, array, dictionary (keys are strings, insertion order kept) or a
// reference to a runtime object. All but the last can be written to a
// property list; the object case is what lets a Value stand for any
// argument of a perform, a notification's user info or a key's value.
//
// The conversions are those the application's preferences rely on: a bool
// read from the string "YES" (or anything starting with Y, T or a digit 1-9),
// an integer read from a numeric string, a string made from a number, and a
// short integer read as 16 bits.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/ref.h"

namespace platform {

class Object;
class Value;

using Data = std::vector<std::uint8_t>;

// A moment in wall-clock time, as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  static Date now();
  auto operator<=>(const Date&) const = default;
};

using Array = std::vector<Value>;

class Dictionary;

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(unsigned i) : v_(std::int64_t{i}) {}
  Value(long i) : v_(std::int64_t{i}) {}
  Value(long long i) : v_(std::int64_t{i}) {}
  Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(platform::Data d) : v_(std::move(d)) {}
  Value(platform::Date d) : v_(d) {}
  Value(platform::Array a) : v_(std::make_shared<platform::Array>(std::move(a))) {}
  Value(platform::Dictionary d);
  Value(Ref<Object> o);
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Value(const Ref<T>& o) : Value(Ref<Object>(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isNumber() const { return kind() == Kind::Bool || kind() == Kind::Integer || kind() == Kind::Real; }

  // The value when it is of that kind, else null.
  const bool* asBool() const { return std::get_if<bool>(&v_); }
  const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&v_); }
  const double* asReal() const { return std::get_if<double>(&v_); }
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const platform::Data* asData() const { return std::get_if<platform::Data>(&v_); }
  const platform::Date* asDate() const { return std::get_if<platform::Date>(&v_); }
  const platform::Array* asArray() const;
  const platform::Dictionary* asDictionary() const;
  Object* asObject() const;
  // The object when it is one of class T (or a subclass), else null.
  template <class T>
  T* as() const { return dynamic_cast<T*>(asObject()); }

  // Arrays and dictionaries are shared until written: these copy them first
  // when another Value shares them.
  platform::Array* mutableArray();
  platform::Dictionary* mutableDictionary();

  // Conversions. A bool: a Bool, a non-zero number, or a string whose first
  // character after white space, a sign and leading zeros is Y, y, T, t or a
  // digit 1-9. An integer: a number (reals truncated) or the leading decimal
  // number of a string (0 when there is none), clamped to 64 bits.
  bool boolValue() const;
  std::int64_t integerValue() const;
  int intValue() const { return static_cast<int>(integerValue()); }
  std::int16_t shortValue() const { return static_cast<std::int16_t>(integerValue()); }
  double doubleValue() const;
  // A string: the string itself, a number in decimal (a bool as 1 or 0), an
  // object's description; empty for everything else.
  std::string stringValue() const;
  // What "%@" prints: strings as they are, numbers in decimal, data in hex
  // between angle brackets, arrays and dictionaries in a readable form,
  // objects by their description, null as "(null)".
  std::string description() const;

  // Deep equality; numbers compare by value whatever their kind, objects by
  // identity.
  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, platform::Data, platform::Date,
               std::shared_ptr<platform::Array>, std::shared_ptr<platform::Dictionary>, Ref<Object>>
      v_;
};

// A dictionary that keeps its keys in the order they were first set.
// Setting an existing key replaces its value in place.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value for a key, or null when there is none.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  const Value& get(std::string_view key) const;  // a null Value when absent
  void set(std::string_view key, Value value);
  bool erase(std::string_view key);
  void clear() { entries_.clear(); }

  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

  bool operator==(const Dictionary& other) const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace platform
