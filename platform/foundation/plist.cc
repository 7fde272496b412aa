#include "platform/foundation/plist.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/foundation/format.h"

namespace platform {
namespace {

// ---- Text helpers -------------------------------------------------------

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string systemError(std::string_view what, const std::string& path, int err) {
  return format("%s %s: %s", std::string(what), path, std::strerror(err));
}

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next code point of a UTF-8 text, or nothing when the bytes there are
// not UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> nextUtf8(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return std::nullopt;
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

// Escapes a text for element content; fails on what XML 1.0 cannot hold
// (bytes that are not UTF-8, control characters other than tab and line
// ends, U+FFFE and U+FFFF). A carriage return is written as a reference,
// since a parser turns a literal one into a line feed.
bool appendEscaped(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    auto c = nextUtf8(s, i);
    if (!c) return false;
    switch (*c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '\r':
        out += "&#13;";
        continue;
      case '\t':
      case '\n':
        break;
      default:
        if (*c < 0x20 || *c == 0xFFFE || *c == 0xFFFF) return false;
    }
    out.append(s.substr(start, i - start));
  }
  return true;
}

// ---- Base64 -------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Data& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t n = std::uint32_t{data[i]} << 16;
    if (i + 1 < data.size()) n |= std::uint32_t{data[i + 1]} << 8;
    if (i + 2 < data.size()) n |= data[i + 2];
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// White space anywhere is ignored; padding may only end the text.
std::optional<Data> base64Decode(std::string_view text) {
  Data out;
  std::uint32_t bits = 0;
  int count = 0, padding = 0;
  for (char c : text) {
    if (isXmlSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int d = base64Digit(c);
    if (d < 0 || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(d);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 1 || padding > 2 || (padding > 0 && (count + padding) % 4 != 0)) return std::nullopt;
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

// ---- Numbers and dates --------------------------------------------------

std::optional<std::int64_t> parseInteger(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parseReal(std::string_view s) {
  s = trimmed(s);
  if (s == "nan") return std::nan("");
  if (s == "+infinity" || s == "infinity" || s == "inf" || s == "+inf") return HUGE_VAL;
  if (s == "-infinity" || s == "-inf") return -HUGE_VAL;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);  // shortest form that reads back the same
  return std::string(buf, ec == std::errc() ? end : buf);
}

// YYYY-MM-DDTHH:MM:SSZ, strictly.
std::optional<Date> parseDate(std::string_view s) {
  s = trimmed(s);
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z')
    return std::nullopt;
  auto field = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + len, v);
    if (ec != std::errc() || end != s.data() + at + len || s[at] == '-' || s[at] == '+') return std::nullopt;
    return v;
  };
  auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  return Date{static_cast<double>(::timegm(&tm))};
}

std::optional<std::string> dateText(Date d) {
  if (!std::isfinite(d.secondsSince1970)) return std::nullopt;
  std::time_t t = static_cast<std::time_t>(std::floor(d.secondsSince1970));
  std::tm tm{};
  if (!::gmtime_r(&t, &tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999) return std::nullopt;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(buf);
}

// ---- Reading ------------------------------------------------------------

// Keeps libxml2's own complaints (an encoding it cannot convert, for one)
// off standard error while this thread parses: the reader answers the
// error instead. libxml2 holds these handlers per thread.
class QuietLibxml {
 public:
  QuietLibxml() : generic_(xmlGenericError), genericContext_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &ignore);
  }
  ~QuietLibxml() { xmlSetGenericErrorFunc(genericContext_, generic_); }
  QuietLibxml(const QuietLibxml&) = delete;
  QuietLibxml& operator=(const QuietLibxml&) = delete;

 private:
  static void ignore(void*, const char*, ...) {}
  xmlGenericErrorFunc generic_;
  void* genericContext_;
};

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ContextFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// Raised inside the reader to unwind to readPropertyList with a message.
struct ReadError {
  std::string message;
};

[[noreturn]] void fail(const xmlNode* node, std::string_view what) {
  throw ReadError{format("line %d: %s", static_cast<int>(xmlGetLineNo(node)), std::string(what))};
}

std::string_view nameOf(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// The element's text: its text and CDATA children. A reference to an
// entity of the document's own stays as written (it is never expanded).
std::string textOf(const xmlNode* element) {
  std::string text;
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) text += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ENTITY_REF_NODE) {
      text += format("&%s;", std::string(nameOf(c)));
    } else if (c->type == XML_ELEMENT_NODE) {
      fail(c, format("unexpected element <%s> in <%s>", std::string(nameOf(c)), std::string(nameOf(element))));
    }
  }
  return text;
}

// The child elements, with anything but white space and comments between
// them refused.
std::vector<const xmlNode*> elementsOf(const xmlNode* parent) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out.push_back(c);
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content && !trimmed(reinterpret_cast<const char*>(c->content)).empty())
        fail(c, format("unexpected text in <%s>", std::string(nameOf(parent))));
    } else if (c->type == XML_ENTITY_REF_NODE) {
      fail(c, format("unexpected entity reference in <%s>", std::string(nameOf(parent))));
    }
  }
  return out;
}

Value readNode(const xmlNode* node);

Value readDictionary(const xmlNode* node) {
  Dictionary dict;
  auto children = elementsOf(node);
  for (std::size_t i = 0; i < children.size(); i += 2) {
    if (nameOf(children[i]) != "key")
      fail(children[i], format("expected <key> in <dict>, found <%s>", std::string(nameOf(children[i]))));
    if (i + 1 == children.size()) fail(children[i], "a <key> without a value");
    // Dictionary::set keeps a repeated key in its first place.
    dict.set(textOf(children[i]), readNode(children[i + 1]));
  }
  return Value(std::move(dict));
}

Value readArray(const xmlNode* node) {
  Array array;
  for (const xmlNode* c : elementsOf(node)) array.push_back(readNode(c));
  return Value(std::move(array));
}

Value readNode(const xmlNode* node) {
  std::string_view name = nameOf(node);
  if (name == "dict") return readDictionary(node);
  if (name == "array") return readArray(node);
  if (name == "string") return Value(textOf(node));
  if (name == "true" || name == "false") {
    if (!elementsOf(node).empty() || !trimmed(textOf(node)).empty())
      fail(node, format("<%s> is not empty", std::string(name)));
    return Value(name == "true");
  }
  if (name == "integer") {
    auto v = parseInteger(textOf(node));
    if (!v) fail(node, format("not a 64-bit integer: \"%s\"", textOf(node)));
    return Value(*v);
  }
  if (name == "real") {
    auto v = parseReal(textOf(node));
    if (!v) fail(node, format("not a real number: \"%s\"", textOf(node)));
    return Value(*v);
  }
  if (name == "date") {
    auto v = parseDate(textOf(node));
    if (!v) fail(node, format("not a date (YYYY-MM-DDTHH:MM:SSZ): \"%s\"", textOf(node)));
    return Value(*v);
  }
  if (name == "data") {
    auto v = base64Decode(textOf(node));
    if (!v) fail(node, "not base64 data");
    return Value(std::move(*v));
  }
  fail(node, format("unknown element <%s>", std::string(name)));
}

std::string parserMessage(xmlParserCtxt* ctxt) {
  const xmlError* e = xmlCtxtGetLastError(ctxt);
  if (!e || !e->message) return "line 1: not an XML document";
  std::string message(trimmed(e->message));
  return format("line %d: %s", e->line, message);
}

PlistReadResult malformed(std::string error) {
  PlistReadResult r;
  r.status = PlistStatus::Malformed;
  r.error = std::move(error);
  return r;
}

// ---- Writing ------------------------------------------------------------

struct Writer {
  std::string out;
  std::string error;

  void indent(int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

  bool text(std::string_view element, std::string_view s, int depth) {
    indent(depth);
    out += format("<%s>", std::string(element));
    if (!appendEscaped(out, s)) {
      error = format("a <%s> holds text that XML cannot hold", std::string(element));
      return false;
    }
    out += format("</%s>\n", std::string(element));
    return true;
  }

  bool value(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::Null:
        error = "a null value cannot be written";
        return false;
      case Value::Kind::Object:
        error = format("an object cannot be written: %@", v);
        return false;
      case Value::Kind::Bool:
        indent(depth);
        out += *v.asBool() ? "<true/>\n" : "<false/>\n";
        return true;
      case Value::Kind::Integer:
        return text("integer", std::to_string(*v.asInteger()), depth);
      case Value::Kind::Real:
        return text("real", realText(*v.asReal()), depth);
      case Value::Kind::String:
        return text("string", *v.asString(), depth);
      case Value::Kind::Data:
        return text("data", base64Encode(*v.asData()), depth);
      case Value::Kind::Date: {
        auto t = dateText(*v.asDate());
        if (!t) error = "a date outside the years 0 to 9999 cannot be written";
        return t && text("date", *t, depth);
      }
      case Value::Kind::Array:
        return container("array", depth, v.asArray()->empty(), [&] {
          for (const Value& e : *v.asArray())
            if (!value(e, depth + 1)) return false;
          return true;
        });
      case Value::Kind::Dictionary:
        return container("dict", depth, v.asDictionary()->empty(), [&] {
          for (const auto& [key, e] : *v.asDictionary())
            if (!text("key", key, depth + 1) || !value(e, depth + 1)) return false;
          return true;
        });
    }
    return false;
  }

  template <class F>
  bool container(std::string_view element, int depth, bool empty, F&& body) {
    indent(depth);
    if (empty) {
      out += format("<%s/>\n", std::string(element));
      return true;
    }
    out += format("<%s>\n", std::string(element));
    if (!body()) return false;
    indent(depth);
    out += format("</%s>\n", std::string(element));
    return true;
  }
};

// ---- Files --------------------------------------------------------------

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The whole file, or the errno of what failed.
std::variant<std::string, int> readWholeFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  std::string bytes;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

PlistReadResult readFileWith(const std::string& path, PlistReadResult (*reader)(std::string_view)) {
  auto bytes = readWholeFile(path);
  if (const int* err = std::get_if<int>(&bytes)) {
    PlistReadResult r;
    r.status = *err == ENOENT || *err == ENOTDIR ? PlistStatus::Missing : PlistStatus::Unreadable;
    r.error = systemError("cannot read", path, *err);
    return r;
  }
  return reader(std::get<std::string>(bytes));
}

bool writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string randomSuffix() {
  std::uint64_t r = 0;
  if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
    r = static_cast<std::uint64_t>(::getpid()) ^ static_cast<std::uint64_t>(std::time(nullptr)) ^
        reinterpret_cast<std::uintptr_t>(&r);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(r));
  return buf;
}

// Creates a new temporary file beside the target. O_EXCL makes the name
// ours alone: an existing file or a link planted there makes it fail
// rather than be followed, and another name is tried.
std::optional<std::pair<std::string, int>> createTemporaryBeside(const std::string& path, int& err) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = format("%s.%s.tmp", path, randomSuffix());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd >= 0) return std::make_pair(temp, fd);
    err = errno;
    if (err != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

void syncFolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
  int err = 0;
  auto temp = createTemporaryBeside(path, err);
  if (!temp) {
    error = systemError("cannot create a temporary file for", path, err);
    return false;
  }
  FileDescriptor fd(temp->second);
  bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  err = errno;
  ok = ::close(fd.release()) == 0 && ok;
  if (ok && ::rename(temp->first.c_str(), path.c_str()) == 0) {
    syncFolderOf(path);
    return true;
  }
  if (ok) err = errno;
  ::unlink(temp->first.c_str());
  error = systemError("cannot write", path, err);
  return false;
}

// ---- String tables in the text form -------------------------------------

class StringsScanner {
 public:
  explicit StringsScanner(std::string_view s) : s_(s) {}

  PlistReadResult run() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // a byte-order mark
    try {
      Dictionary table;
      for (skipSpace(); i_ < s_.size(); skipSpace()) {
        std::string key = token();
        skipSpace();
        std::string text = key;  // "key"; alone stands for "key" = "key";
        if (peek() == '=') {
          ++i_;
          skipSpace();
          text = token();
          skipSpace();
        }
        if (peek() != ';') error("expected ';'");
        ++i_;
        table.set(key, Value(std::move(text)));
      }
      PlistReadResult r;
      r.value = Value(std::move(table));
      return r;
    } catch (const ReadError& e) {
      return malformed(e.message);
    }
  }

 private:
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  [[noreturn]] void error(std::string_view what) const {
    int line = 1;
    for (std::size_t k = 0; k < i_ && k < s_.size(); ++k) line += s_[k] == '\n';
    throw ReadError{format("line %d: %s", line, std::string(what))};
  }

  void skipSpace() {
    while (i_ < s_.size()) {
      if (std::isspace(static_cast<unsigned char>(s_[i_]))) {
        ++i_;
      } else if (s_.substr(i_, 2) == "//") {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.substr(i_, 2) == "/*") {
        auto end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) error("unterminated comment");
        i_ = end + 2;
      } else {
        return;
      }
    }
  }

  // A quoted string, or a bare word of letters, digits and _$+/:.-
  std::string token() {
    if (peek() == '"') return quoted();
    std::size_t start = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || std::strchr("_$+/:.-", s_[i_]))) ++i_;
    if (i_ == start) error("expected a string");
    return std::string(s_.substr(start, i_ - start));
  }

  std::string quoted() {
    ++i_;
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) error("unterminated string");
      char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) error("unterminated string");
      char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'U':
        case 'u':
          appendUtf8(out, hexUnit());
          break;
        default:
          out += e;  // \" \\ and any other character as itself
      }
    }
  }

  // Four hex digits, and a low surrogate after a high one.
  char32_t hexUnit() {
    auto four = [&]() -> char32_t {
      unsigned v = 0;
      auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + std::min(i_ + 4, s_.size()), v, 16);
      if (ec != std::errc() || end != s_.data() + i_ + 4) error("expected four hex digits after \\U");
      i_ += 4;
      return v;
    };
    char32_t c = four();
    if (c >= 0xD800 && c < 0xDC00 && s_.substr(i_, 2).size() == 2 && s_[i_] == '\\' &&
        (s_[i_ + 1] == 'U' || s_[i_ + 1] == 'u')) {
      i_ += 2;
      char32_t low = four();
      if (low >= 0xDC00 && low < 0xE000) return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      error("a high surrogate without its low half");
    }
    if (c >= 0xD800 && c < 0xE000) error("a lone surrogate");
    return c;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

bool looksLikeXml(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  bytes = trimmed(bytes);
  return !bytes.empty() && bytes.front() == '<';
}

}  // namespace

PlistReadResult readPropertyList(std::string_view bytes) {
  // libxml2 sets up its tables once; doing that from two threads at once
  // is not safe, so the first reader does it for all.
  static std::once_flag initialized;
  std::call_once(initialized, [] { xmlInitParser(); });
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return malformed("line 1: the document is too large");
  QuietLibxml quiet;
  std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) return malformed("line 1: out of memory");
  // NONET: nothing is fetched. No NOENT (entities stay references), no
  // DTDLOAD or DTDVALID (the DOCTYPE is not read). NOERROR and NOWARNING
  // keep libxml2 off standard error: the message is answered instead.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  if (!doc) return malformed(parserMessage(ctxt.get()));
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return malformed("line 1: the document has no element");
  try {
    PlistReadResult r;
    if (nameOf(root) != "plist") {
      r.value = readNode(root);  // a bare value is a property list too
      return r;
    }
    auto children = elementsOf(root);
    if (children.size() != 1) fail(root, "a <plist> holds exactly one value");
    r.value = readNode(children.front());
    return r;
  } catch (const ReadError& e) {
    return malformed(e.message);
  }
}

PlistReadResult readPropertyListFile(const std::string& path) { return readFileWith(path, &readPropertyList); }

bool isPropertyList(const Value& value) { return writePropertyList(value).ok(); }

PlistWriteResult writePropertyList(const Value& value) {
  Writer w;
  // The DOCTYPE names the root only: there is no external subset to fetch.
  w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n";
  PlistWriteResult r;
  if (!w.value(value, 0)) {
    r.error = w.error;
    return r;
  }
  w.out += "</plist>\n";
  r.bytes = std::move(w.out);
  return r;
}

bool writePropertyListFile(const std::string& path, const Value& value, std::string* error) {
  PlistWriteResult doc = writePropertyList(value);
  std::string why = doc.error;
  bool ok = doc.ok() && writeFileAtomically(path, doc.bytes, why);
  if (!ok && error) *error = why;
  return ok;
}

PlistReadResult readStrings(std::string_view bytes) {
  PlistReadResult r = looksLikeXml(bytes) ? readPropertyList(bytes) : StringsScanner(bytes).run();
  if (!r.ok()) return r;
  const Dictionary* table = r.value.asDictionary();
  if (!table) return malformed("a string table is a dictionary of strings, not this");
  for (const auto& [key, text] : *table)
    if (!text.asString())
      return malformed(format("a string table is a dictionary of strings: the entry \"%s\" is not one", key));
  return r;
}

PlistReadResult readStringsFile(const std::string& path) { return readFileWith(path, &readStrings); }

}  // namespace platform
