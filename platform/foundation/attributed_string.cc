#include "platform/foundation/attributed_string.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform {

// ---- the attributed string ----

AttributedString::AttributedString(std::string text) : text_(std::move(text)) {}

AttributedString::AttributedString(std::string text, std::vector<AttributeRun> runs) : text_(std::move(text)) {
  for (AttributeRun& run : runs) {
    const bool fits = run.range.length > 0 && run.range.location <= text_.size() &&
                      run.range.length <= text_.size() - run.range.location;
    if (!fits || (!runs_.empty() && run.range.location < runs_.back().range.end())) continue;
    if (!runs_.empty() && runs_.back().range.end() == run.range.location &&
        runs_.back().attributes == run.attributes) {
      runs_.back().range.length += run.range.length;
      continue;
    }
    runs_.push_back(std::move(run));
  }
}

const Class& AttributedString::staticClass() {
  static const Class& c = ClassBuilder<AttributedString>("AttributedString", Object::staticClass())
                              .property("string", &AttributedString::string)
                              .property("length", &AttributedString::length)
                              .build();
  return c;
}

const Dictionary& AttributedString::attributesAt(std::size_t index, TextRange* effective) const {
  static const Dictionary none;
  // The first run that ends after the index.
  auto run = std::upper_bound(runs_.begin(), runs_.end(), index,
                              [](std::size_t i, const AttributeRun& r) { return i < r.range.end(); });
  if (run != runs_.end() && run->range.contains(index)) {
    if (effective) *effective = run->range;
    return run->attributes;
  }
  if (effective) {
    const std::size_t start = run == runs_.begin() ? 0 : std::prev(run)->range.end();
    const std::size_t end = run == runs_.end() ? std::max(text_.size(), start) : run->range.location;
    *effective = index < text_.size() ? TextRange{start, end - start} : TextRange{text_.size(), 0};
  }
  return none;
}

// ---- HTML ----

namespace {

struct Style {
  std::string family;
  double size = kDefaultFontSize;
  bool bold = false;
  bool italic = false;
  bool preformatted = false;
  std::optional<std::string> link;

  Dictionary attributes() const {
    Dictionary font{{font_keys::kFamily, family},
                    {font_keys::kSize, size},
                    {font_keys::kBold, bold},
                    {font_keys::kItalic, italic}};
    Dictionary a{{attribute_keys::kFont, std::move(font)}};
    if (link) a.set(attribute_keys::kLink, *link);
    return a;
  }
};

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isBlock(std::string_view name) {
  return isOneOf(name, {"address", "article", "aside", "blockquote", "caption", "center", "dd",     "details",
                        "dialog",  "dir",     "div",   "dl",         "dt",      "fieldset", "figcaption", "figure",
                        "footer",  "form",    "h1",    "h2",         "h3",      "h4",     "h5",     "h6",
                        "header",  "hgroup",  "hr",    "li",         "listing", "main",   "menu",   "nav",
                        "ol",      "p",       "plaintext", "pre",    "section", "summary", "table", "tr",
                        "ul",      "xmp"});
}

// A title is never shown in the page, wherever the document puts it.
bool isSkipped(std::string_view name) { return isOneOf(name, {"script", "style", "template", "head", "title"}); }

bool isPreformatted(std::string_view name) {
  return isOneOf(name, {"pre", "listing", "xmp", "plaintext", "textarea"});
}

std::string_view nameOf(const xmlNode* node) {
  return node->name ? std::string_view(reinterpret_cast<const char*>(node->name)) : std::string_view();
}

// An attribute's value, or nothing when the element has none.
std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first family of a face list such as "'Lucida Grande', Arial".
std::string firstFamily(std::string_view faces) {
  std::string_view first = trimmed(faces.substr(0, faces.find(',')));
  if (first.size() >= 2 && (first.front() == '\'' || first.front() == '"') && first.back() == first.front())
    first = trimmed(first.substr(1, first.size() - 2));
  return std::string(first);
}

// The scale of a font size attribute (1-7, or +n/-n from 3) against the
// default size, or nothing when the attribute is not a size.
std::optional<double> fontSizeScale(std::string_view spec) {
  static constexpr std::array<double, 7> kScales{0.625, 0.8125, 1.0, 1.125, 1.5, 2.0, 3.0};
  spec = trimmed(spec);
  int relative = 0;
  if (!spec.empty() && (spec.front() == '+' || spec.front() == '-')) {
    relative = spec.front() == '+' ? 1 : -1;
    spec.remove_prefix(1);
  }
  int n = 0;
  const auto [end, error] = std::from_chars(spec.data(), spec.data() + spec.size(), n);
  if (error != std::errc() || end == spec.data()) return std::nullopt;
  const long size = relative ? 3L + relative * static_cast<long>(n) : n;
  return kScales[static_cast<std::size_t>(std::clamp(size, 1L, 7L) - 1)];
}

double headingScale(std::string_view name) {
  static constexpr std::array<double, 6> kScales{2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
  return kScales[static_cast<std::size_t>(name[1] - '1')];
}

bool isHeading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// The style inside an element, from the style around it.
Style styleInside(const xmlNode* element, Style style, double defaultSize) {
  const std::string_view name = nameOf(element);
  if (isOneOf(name, {"b", "strong", "th"})) style.bold = true;
  if (isOneOf(name, {"i", "em", "cite", "var", "dfn", "address"})) style.italic = true;
  if (isPreformatted(name)) style.preformatted = true;
  if (isHeading(name)) {
    style.bold = true;
    style.size *= headingScale(name);
  }
  if (name == "font") {
    if (auto face = attribute(element, "face")) {
      std::string family = firstFamily(*face);
      if (!family.empty()) style.family = std::move(family);
    }
    if (auto size = attribute(element, "size"))
      if (auto scale = fontSizeScale(*size)) style.size = defaultSize * *scale;
  }
  if (name == "a")
    if (auto href = attribute(element, "href")) style.link = std::move(*href);
  return style;
}

bool isCollapsibleSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Builds the text and its runs as the document is walked.
class TextBuilder {
 public:
  // Text of a text node, collapsed unless preformatted.
  void text(std::string_view s, const Style& style) {
    if (style.preformatted) {
      if (s.empty()) return;
      beginContent();
      append(s, style.attributes());
      return;
    }
    while (!s.empty()) {
      const std::size_t word = std::find_if_not(s.begin(), s.end(), isCollapsibleSpace) - s.begin();
      if (word > 0) {
        // The collapsed space takes the style of the first blank of the run.
        if (!pendingSpace_ && !pendingBreak_ && !atLineStart()) {
          pendingSpace_ = true;
          spaceAttributes_ = style.attributes();
        }
        s.remove_prefix(word);
        continue;
      }
      const std::size_t length = std::find_if(s.begin(), s.end(), isCollapsibleSpace) - s.begin();
      beginContent();
      append(s.substr(0, length), style.attributes());
      s.remove_prefix(length);
    }
  }

  void lineBreak(const Style& style) {
    flushBreak();
    pendingSpace_ = false;
    append("\n", style.attributes());
  }

  // The edge of a block: what follows starts on a line of its own.
  void blockEdge() {
    pendingSpace_ = false;
    if (!atLineStart()) pendingBreak_ = true;
  }

  // Words in neighbouring table cells stay apart.
  void separator() {
    if (pendingSpace_ || pendingBreak_ || atLineStart()) return;
    pendingSpace_ = true;
    spaceAttributes_ = lastAttributes();
  }

  Ref<AttributedString> result() { return makeRef<AttributedString>(std::move(text_), std::move(runs_)); }

 private:
  bool atLineStart() const { return text_.empty() || text_.back() == '\n'; }

  Dictionary lastAttributes() const { return runs_.empty() ? Dictionary() : runs_.back().attributes; }

  // Before visible text: the line end of a block edge, or the collapsed
  // space of the blanks before it.
  void beginContent() {
    flushBreak();
    if (pendingSpace_ && !atLineStart()) append(" ", spaceAttributes_);
    pendingSpace_ = false;
  }

  void flushBreak() {
    if (!pendingBreak_) return;
    pendingBreak_ = false;
    append("\n", lastAttributes());
  }

  void append(std::string_view s, const Dictionary& attributes) {
    const std::size_t at = text_.size();
    text_.append(s);
    if (!runs_.empty() && runs_.back().range.end() == at && runs_.back().attributes == attributes)
      runs_.back().range.length += s.size();
    else
      runs_.push_back({{at, s.size()}, attributes});
  }

  std::string text_;
  std::vector<AttributeRun> runs_;
  bool pendingSpace_ = false;
  bool pendingBreak_ = false;
  Dictionary spaceAttributes_;
};

// Walks the tree without recursion, so that a deeply nested document
// cannot exhaust the stack.
class HTMLWalker {
 public:
  HTMLWalker(Style base, double defaultSize) : base_(std::move(base)), defaultSize_(defaultSize) {}

  Ref<AttributedString> walk(const xmlNode* root) {
    struct Step {
      const xmlNode* node;
      Style style;
      bool leaving;
    };
    std::vector<Step> steps;
    for (const xmlNode* n = lastOf(root); n; n = n->prev) steps.push_back({n, base_, false});
    while (!steps.empty()) {
      Step step = std::move(steps.back());
      steps.pop_back();
      if (step.leaving) {
        if (isBlock(nameOf(step.node))) builder_.blockEdge();
        continue;
      }
      if (step.node->type == XML_TEXT_NODE || step.node->type == XML_CDATA_SECTION_NODE) {
        if (step.node->content) builder_.text(reinterpret_cast<const char*>(step.node->content), step.style);
        continue;
      }
      if (step.node->type != XML_ELEMENT_NODE) continue;  // comments, instructions, DTD nodes
      const std::string_view name = nameOf(step.node);
      if (isSkipped(name)) continue;
      if (name == "br") {
        builder_.lineBreak(step.style);
        continue;
      }
      if (isBlock(name)) builder_.blockEdge();
      if (name == "td" || name == "th") builder_.separator();
      Style inside = styleInside(step.node, step.style, defaultSize_);
      steps.push_back({step.node, step.style, true});
      for (const xmlNode* n = lastOf(step.node->children); n; n = n->prev) steps.push_back({n, inside, false});
    }
    return builder_.result();
  }

 private:
  static const xmlNode* lastOf(const xmlNode* first) {
    const xmlNode* last = first;
    while (last && last->next) last = last->next;
    return last;
  }

  Style base_;
  double defaultSize_;
  TextBuilder builder_;
};

struct DocumentFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

void initParserOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

Ref<AttributedString> AttributedString::fromHTML(std::string_view html, const WebPreferences* preferences) {
  if (html.empty()) return makeRef<AttributedString>();
  if (html.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  initParserOnce();
  // NONET: nothing is fetched. The HTML parser never loads a DTD nor
  // expands external entities, and no NOENT option asks it to.
  std::unique_ptr<xmlDoc, DocumentFree> doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr,
                                                           "UTF-8",
                                                           HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
  if (!doc) return nullptr;
  const WebPreferences defaults;
  const WebPreferences& prefs = preferences ? *preferences : defaults;
  Style base;
  base.family = prefs.standardFontFamily.empty() ? kDefaultFontFamily : prefs.standardFontFamily;
  base.size = prefs.defaultFontSize > 0 ? prefs.defaultFontSize : kDefaultFontSize;
  return HTMLWalker(base, base.size).walk(doc->children);
}

}  // namespace platform
