#include "platform/foundation/predicate.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/foundation/format.h"

namespace platform {

struct Predicate::Node {
  enum class Kind { True, False, Not, And, Or, Compare };
  enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };
  struct Operand {
    bool isKeyPath = false;
    std::string keyPath;
    Value constant;
  };
  Kind kind = Kind::True;
  std::unique_ptr<Node> left, right;  // Not: left only
  Op op = Op::Equal;
  Operand a, b;
};

namespace {

using Node = Predicate::Node;

enum class Tok { End, Word, Number, String, LParen, RParen, Op, And, Or, Not };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // the word, the string's contents, the number or the operator
};

[[noreturn]] void bad(std::string_view format, std::string_view why) {
  raise(exception_names::kInvalidArgument, platform::format("Unable to parse the format string \"%@\": %@", format, why));
}

bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

std::vector<Token> tokenize(std::string_view f) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '(' || c == ')') {
      out.push_back({c == '(' ? Tok::LParen : Tok::RParen, std::string(1, c)});
      ++i;
    } else if (c == '&' || c == '|') {
      if (i + 1 >= f.size() || f[i + 1] != c) bad(f, "a lone & or |");
      out.push_back({c == '&' ? Tok::And : Tok::Or, std::string(2, c)});
      i += 2;
    } else if (c == '=' || c == '!' || c == '<' || c == '>') {
      std::string op(1, c);
      if (i + 1 < f.size() && (f[i + 1] == '=' || (c == '<' && f[i + 1] == '>'))) op += f[i + 1];
      i += op.size();
      if (op == "!") out.push_back({Tok::Not, op});
      else out.push_back({Tok::Op, op == "=" ? "==" : op == "<>" ? "!=" : op});
    } else if (c == '"' || c == '\'') {
      std::string s;
      ++i;
      while (i < f.size() && f[i] != c) {
        if (f[i] == '\\' && i + 1 < f.size()) ++i;
        s += f[i++];
      }
      if (i >= f.size()) bad(f, "an unterminated string");
      ++i;
      out.push_back({Tok::String, std::move(s)});
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '-' && i + 1 < f.size() && std::isdigit(static_cast<unsigned char>(f[i + 1])))) {
      std::size_t start = i++;
      while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
      if (i < f.size() && f[i] == '.') {
        ++i;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
      }
      if (i < f.size() && isWordChar(f[i])) bad(f, "a malformed number");
      out.push_back({Tok::Number, std::string(f.substr(start, i - start))});
    } else if (isWordStart(c)) {
      std::size_t start = i;
      while (i < f.size() && isWordChar(f[i])) ++i;
      std::string w(f.substr(start, i - start));
      if (w.back() == '.' || w.find("..") != std::string::npos) bad(f, "a malformed key path");
      if (strcasecmp(w.c_str(), "AND") == 0) out.push_back({Tok::And, "AND"});
      else if (strcasecmp(w.c_str(), "OR") == 0) out.push_back({Tok::Or, "OR"});
      else if (strcasecmp(w.c_str(), "NOT") == 0) out.push_back({Tok::Not, "NOT"});
      else out.push_back({Tok::Word, std::move(w)});
    } else {
      bad(f, platform::format("an unexpected character '%c'", c));
    }
  }
  out.push_back({Tok::End, ""});
  return out;
}

class Parser {
 public:
  Parser(std::string_view format) : format_(format), tokens_(tokenize(format)) {}

  std::unique_ptr<Node> parse() {
    auto n = orExpr();
    if (peek().kind != Tok::End) bad(format_, "text after the end of the condition");
    return n;
  }

 private:
  const Token& peek() const { return tokens_[at_]; }
  Token take() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }

  std::unique_ptr<Node> join(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }
  std::unique_ptr<Node> orExpr() {
    auto n = andExpr();
    while (peek().kind == Tok::Or) {
      take();
      n = join(Node::Kind::Or, std::move(n), andExpr());
    }
    return n;
  }
  std::unique_ptr<Node> andExpr() {
    auto n = notExpr();
    while (peek().kind == Tok::And) {
      take();
      n = join(Node::Kind::And, std::move(n), notExpr());
    }
    return n;
  }
  std::unique_ptr<Node> notExpr() {
    if (peek().kind == Tok::Not) {
      take();
      return join(Node::Kind::Not, notExpr(), nullptr);
    }
    return primary();
  }
  std::unique_ptr<Node> primary() {
    if (peek().kind == Tok::LParen) {
      take();
      auto n = orExpr();
      if (take().kind != Tok::RParen) bad(format_, "a missing ')'");
      return n;
    }
    if (peek().kind == Tok::Word) {
      const std::string& w = peek().text;
      bool t = strcasecmp(w.c_str(), "TRUEPREDICATE") == 0, f = strcasecmp(w.c_str(), "FALSEPREDICATE") == 0;
      if (t || f) {
        take();
        auto n = std::make_unique<Node>();
        n->kind = t ? Node::Kind::True : Node::Kind::False;
        return n;
      }
    }
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::Compare;
    n->a = operand();
    Token op = take();
    if (op.kind != Tok::Op) bad(format_, "a comparison without its operator");
    static const std::pair<const char*, Node::Op> ops[] = {
        {"==", Node::Op::Equal}, {"!=", Node::Op::NotEqual},   {"<", Node::Op::Less},
        {"<=", Node::Op::LessOrEqual}, {">", Node::Op::Greater}, {">=", Node::Op::GreaterOrEqual}};
    for (auto& [text, o] : ops)
      if (op.text == text) n->op = o;
    n->b = operand();
    return n;
  }
  Node::Operand operand() {
    Token t = take();
    Node::Operand o;
    switch (t.kind) {
      case Tok::String:
        o.constant = Value(t.text);
        return o;
      case Tok::Number:
        if (t.text.find('.') != std::string::npos) o.constant = Value(std::strtod(t.text.c_str(), nullptr));
        else o.constant = Value(static_cast<long long>(std::strtoll(t.text.c_str(), nullptr, 10)));
        return o;
      case Tok::Word: {
        const char* w = t.text.c_str();
        if (strcasecmp(w, "TRUE") == 0 || strcasecmp(w, "YES") == 0) o.constant = Value(true);
        else if (strcasecmp(w, "FALSE") == 0 || strcasecmp(w, "NO") == 0) o.constant = Value(false);
        else if (strcasecmp(w, "NIL") == 0 || strcasecmp(w, "NULL") == 0) o.constant = Value();
        else {
          o.isKeyPath = true;
          o.keyPath = t.text;
        }
        return o;
      }
      default:
        bad(format_, t.kind == Tok::End ? "a missing operand" : platform::format("an unexpected '%@'", t.text));
    }
  }

  std::string_view format_;
  std::vector<Token> tokens_;
  std::size_t at_ = 0;
};

std::string operandText(const Node::Operand& o) {
  if (o.isKeyPath) return o.keyPath;
  if (o.constant.isNull()) return "nil";
  if (const std::string* s = o.constant.asString()) {
    std::string q = "\"";
    for (char c : *s) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  }
  if (const bool* b = o.constant.asBool()) return *b ? "1" : "0";
  return o.constant.description();
}

std::string text(const Node& n) {
  static const char* const opText[] = {"==", "!=", "<", "<=", ">", ">="};
  switch (n.kind) {
    case Node::Kind::True: return "TRUEPREDICATE";
    case Node::Kind::False: return "FALSEPREDICATE";
    case Node::Kind::Not: return "NOT " + text(*n.left);
    case Node::Kind::And:
    case Node::Kind::Or: {
      auto part = [](const Node& p) {
        bool joins = p.kind == Node::Kind::And || p.kind == Node::Kind::Or;
        return joins ? "(" + text(p) + ")" : text(p);
      };
      return part(*n.left) + (n.kind == Node::Kind::And ? " AND " : " OR ") + part(*n.right);
    }
    case Node::Kind::Compare:
      return operandText(n.a) + " " + opText[static_cast<int>(n.op)] + " " + operandText(n.b);
  }
  return {};
}

Value readKeyPath(const Value& target, std::string_view path) {
  if (const Object* o = target.asObject()) return o->valueForKeyPath(path);
  const Dictionary* d = target.asDictionary();
  if (!d) return Value();
  std::size_t dot = path.find('.');
  Value v = d->get(path.substr(0, dot));
  return dot == std::string_view::npos ? v : readKeyPath(v, path.substr(dot + 1));
}

// Negative, zero or positive; nothing when the two do not order.
bool order(const Value& a, const Value& b, int* result) {
  if (a.isNumber() && b.isNumber()) {
    double x = a.doubleValue(), y = b.doubleValue();
    if (a.asInteger() && b.asInteger()) *result = *a.asInteger() < *b.asInteger() ? -1 : *a.asInteger() > *b.asInteger();
    else *result = x < y ? -1 : x > y;
    return true;
  }
  if (a.asString() && b.asString()) {
    *result = a.asString()->compare(*b.asString());
    return true;
  }
  return false;
}

bool evaluateNode(const Node& n, const Value& target) {
  switch (n.kind) {
    case Node::Kind::True: return true;
    case Node::Kind::False: return false;
    case Node::Kind::Not: return !evaluateNode(*n.left, target);
    case Node::Kind::And: return evaluateNode(*n.left, target) && evaluateNode(*n.right, target);
    case Node::Kind::Or: return evaluateNode(*n.left, target) || evaluateNode(*n.right, target);
    case Node::Kind::Compare: {
      Value a = n.a.isKeyPath ? readKeyPath(target, n.a.keyPath) : n.a.constant;
      Value b = n.b.isKeyPath ? readKeyPath(target, n.b.keyPath) : n.b.constant;
      if (n.op == Node::Op::Equal) return a == b;
      if (n.op == Node::Op::NotEqual) return !(a == b);
      int c = 0;
      if (!order(a, b, &c)) return false;
      switch (n.op) {
        case Node::Op::Less: return c < 0;
        case Node::Op::LessOrEqual: return c <= 0;
        case Node::Op::Greater: return c > 0;
        default: return c >= 0;
      }
    }
  }
  return false;
}

}  // namespace

const Class& Predicate::staticClass() {
  static const Class& c = ClassBuilder<Predicate>("Predicate", Object::staticClass())
                              .property("predicateFormat", &Predicate::predicateFormat)
                              .build();
  return c;
}

Predicate::Predicate(std::unique_ptr<Node> root, std::string text) : root_(std::move(root)), text_(std::move(text)) {}
Predicate::~Predicate() = default;

Ref<Predicate> Predicate::withFormat(std::string_view format) {
  std::unique_ptr<Node> root = Parser(format).parse();
  std::string t = text(*root);
  return makeRef<Predicate>(std::move(root), std::move(t));
}

bool Predicate::evaluate(const Value& object) const { return evaluateNode(*root_, object); }

bool Predicate::evaluate(const Object& object) const {
  return evaluateNode(*root_, Value(Ref<Object>(const_cast<Object*>(&object))));
}

}  // namespace platform
