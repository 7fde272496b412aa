// The one formatter for the application's messages and localised texts.
//
// It understands %@ (any value: strings as they are, numbers, objects by
// their description), %d and %i (signed), %u (unsigned), %x and %X (hex),
// %s (text), %p (an address), %f and %g (reals), %c (a character), %% and
// the positional forms %1$@, %2$d ..., with the flags "-", "0", "+", " ",
// a width, a precision and the length modifiers h, hh, l, ll, q, z and j
// (which are read and ignored: every argument knows its own type).
//
// It never reads past its arguments: a conversion with no argument prints
// "(null)" (%@, %s) or 0, an unknown conversion is copied as it stands, and
// a conversion whose argument is of another kind converts it (a string for
// %d reads its leading number). So a text from outside — a string table, a
// menu title — may be used as a format without harm.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/object.h"

namespace platform {


class FormatArg {
 public:
  FormatArg(const Value& v) : value_(v) {}
  FormatArg(Value&& v) : value_(std::move(v)) {}
  template <class T, class = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
  FormatArg(T i) : value_(static_cast<std::int64_t>(i)), is32_(sizeof(T) <= 4), unsigned_(std::is_unsigned_v<T>) {}
  FormatArg(bool b) : value_(b) {}
  FormatArg(double d) : value_(d) {}
  FormatArg(const char* s) : value_(s ? Value(s) : Value()) {}
  FormatArg(const std::string& s) : value_(s) {}
  FormatArg(std::string_view s) : value_(s) {}
  FormatArg(const void* p)
      : value_(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p))),
        pointer_(true),
        raw_(reinterpret_cast<std::uintptr_t>(p)) {}
  // A runtime object: %@ shows its description, %p its address.
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  FormatArg(const T* o)
      : value_(o ? Value(Ref<Object>(const_cast<T*>(o))) : Value()),
        pointer_(true),
        raw_(reinterpret_cast<std::uintptr_t>(o)) {}
  FormatArg(const PlatformException& e);
  template <class T>
  FormatArg(const Ref<T>& r) : value_(Ref<Object>(r)) {}

  const Value& value() const { return value_; }
  bool is32() const { return is32_; }
  bool isUnsigned() const { return unsigned_; }
  bool isPointer() const { return pointer_; }
  std::uint64_t raw() const { return raw_; }

 private:
  Value value_;
  bool is32_ = false, unsigned_ = false, pointer_ = false;
  std::uint64_t raw_ = 0;  // a pointer's address
};

std::string formatv(std::string_view format, std::initializer_list<FormatArg> args);

template <class... A>
std::string format(std::string_view fmt, const A&... args) {
  return formatv(fmt, {FormatArg(args)...});
}

}  // namespace platform
