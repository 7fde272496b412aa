// Predicates: conditions on objects, written as text and evaluated through
// key-value coding.
//
// The format: comparisons `left op right` joined by AND / && , OR / || and
// NOT / ! (NOT binds tightest, then AND, then OR), with parentheses. An
// operand is a key path (letters, digits, '_' and '.', not starting with a
// digit), TRUE / YES, FALSE / NO, NIL / NULL, a number (an optional '-',
// digits, an optional fraction) or a string in single or double quotes
// (backslash escapes the next character). The operators are ==, =, !=, <>,
// <, <=, > and >=. TRUEPREDICATE and FALSEPREDICATE stand alone. Keywords
// are not case-sensitive.
//
// Equality is Value equality (numbers and bools by value); the orderings
// compare numbers by value and strings by their bytes, and are false for
// anything else. A key path is read from an object with valueForKeyPath
// (an undefined key raises, as reading it would) and from a dictionary by
// its entries.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/object.h"

namespace platform {

class Predicate : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // Raises an invalid-argument PlatformException for a format it cannot
  // parse, naming the format.
  static Ref<Predicate> withFormat(std::string_view format);

  bool evaluate(const Value& object) const;
  bool evaluate(const Object& object) const;

  // The condition written back in the format's terms, fully parenthesised
  // where it joins.
  const std::string& predicateFormat() const { return text_; }
  std::string description() const override { return text_; }

  struct Node;
  ~Predicate() override;
  Predicate(std::unique_ptr<Node> root, std::string text);

 private:
  std::unique_ptr<Node> root_;
  std::string text_;
};

}  // namespace platform
