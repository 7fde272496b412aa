#include "platform/foundation/attributed_string.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

// A run as the tests read it: its text and the attributes they check.
struct Piece {
  Piece() = default;
  Piece(std::string t, std::string l = "", bool b = false, bool i = false, std::string f = kDefaultFontFamily,
        double z = kDefaultFontSize)
      : text(std::move(t)), link(std::move(l)), bold(b), italic(i), family(std::move(f)), size(z) {}
  std::string text;
  std::string link;  // empty when the run has none
  bool bold = false;
  bool italic = false;
  std::string family = kDefaultFontFamily;
  double size = kDefaultFontSize;
  bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Piece& r) {
  return out << "{\"" << r.text << "\" link=\"" << r.link << "\"" << (r.bold ? " bold" : "") << (r.italic ? " italic" : "")
             << " " << r.family << " " << r.size << "}";
}

std::vector<Piece> runsOf(const AttributedString& s) {
  std::vector<Piece> out;
  for (const AttributeRun& run : s.runs()) {
    Piece r;
    r.text = s.string().substr(run.range.location, run.range.length);
    if (const Value* link = run.attributes.find(attribute_keys::kLink)) r.link = link->stringValue();
    const Value* font = run.attributes.find(attribute_keys::kFont);
    EXPECT_TRUE(font && font->asDictionary()) << "every run has a font";
    if (font && font->asDictionary()) {
      const Dictionary& f = *font->asDictionary();
      EXPECT_TRUE(f.get(font_keys::kBold).asBool() && f.get(font_keys::kItalic).asBool());
      r.bold = f.get(font_keys::kBold).boolValue();
      r.italic = f.get(font_keys::kItalic).boolValue();
      r.family = f.get(font_keys::kFamily).stringValue();
      r.size = f.get(font_keys::kSize).doubleValue();
    }
    out.push_back(r);
  }
  return out;
}

Ref<AttributedString> html(std::string_view text, const WebPreferences* preferences = nullptr) {
  Ref<AttributedString> s = AttributedString::fromHTML(text, preferences);
  EXPECT_TRUE(s) << text;
  return s ? s : makeRef<AttributedString>();
}

// The runs of a result cover its text without gaps, in order, and never
// repeat their neighbour's attributes.
void expectWellFormedRuns(const AttributedString& s) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < s.runs().size(); ++i) {
    const AttributeRun& run = s.runs()[i];
    EXPECT_EQ(run.range.location, at);
    EXPECT_GT(run.range.length, 0u);
    if (i > 0) {
      EXPECT_FALSE(run.attributes == s.runs()[i - 1].attributes);
    }
    at = run.range.end();
  }
  EXPECT_EQ(at, s.length());
}

TEST(AttributedStringHTML, LinksAndFontsMakeRuns) {
  const auto s = html(
      "<p>Visit <a href=\"http://example.com/a?b=1&amp;c=2\">our <b>web site</b></a> <i>now</i>.</p>");
  EXPECT_EQ(s->string(), "Visit our web site now.");
  const std::string href = "http://example.com/a?b=1&c=2";
  EXPECT_EQ(runsOf(*s), (std::vector<Piece>{{"Visit "},
                                          {"our ", href},
                                          {"web site", href, true},
                                          {" "},
                                          {"now", "", false, true},
                                          {"."}}));
  expectWellFormedRuns(*s);
}

TEST(AttributedStringHTML, FontFaceSizeAndHeadings) {
  struct Case {
    const char* html;
    std::vector<Piece> runs;
  } cases[] = {
      {"<font face=\"'Lucida Grande', Arial\">a</font>", {{"a", "", false, false, "Lucida Grande"}}},
      {"<font face=\" Courier \" size=\"5\">a</font>", {{"a", "", false, false, "Courier", 18}}},
      {"<font size=\"+1\">a</font><font size=\"-2\">b</font>", {{"a", "", false, false, kDefaultFontFamily, 13.5},
                                                             {"b", "", false, false, kDefaultFontFamily, 7.5}}},
      {"<font size=\"9\">a</font><font size=\"x\">b</font>", {{"a", "", false, false, kDefaultFontFamily, 36},
                                                           {"b"}}},
      {"<h1>T</h1><h3><i>s</i></h3>", {{"T\n", "", true, false, kDefaultFontFamily, 24},
                                        {"s", "", true, true, kDefaultFontFamily, 12 * 1.17}}},
      {"<strong>s</strong><em>e</em><b><i>x</i></b>", {{"s", "", true}, {"e", "", false, true}, {"x", "", true, true}}},
      {"<a name=\"top\">not a link</a>", {{"not a link"}}},
      {"<a href=\"outer\">o<a href=\"inner\">i</a></a>", {{"o", "outer"}, {"i", "inner"}}},
  };
  for (const Case& c : cases) {
    const auto s = html(c.html);
    EXPECT_EQ(runsOf(*s), c.runs) << c.html;
    expectWellFormedRuns(*s);
  }
}

TEST(AttributedStringHTML, DefaultFontComesFromThePreferences) {
  WebPreferences preferences;
  preferences.identifier = "org.example.tests.HTMLText";
  preferences.standardFontFamily = "Lucida Grande";
  preferences.defaultFontSize = 11;
  const auto s = html("plain <b>bold</b> <font size=\"4\">big</font>", &preferences);
  EXPECT_EQ(runsOf(*s), (std::vector<Piece>{{"plain ", "", false, false, "Lucida Grande", 11},
                                          {"bold", "", true, false, "Lucida Grande", 11},
                                          {" ", "", false, false, "Lucida Grande", 11},
                                          {"big", "", false, false, "Lucida Grande", 11 * 1.125}}));
  // Without preferences: the documented default font.
  EXPECT_EQ(runsOf(*html("x")), (std::vector<Piece>{{"x", "", false, false, "Helvetica", 12}}));
}

TEST(AttributedStringHTML, LineEndsAndWhiteSpace) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>one</p><p>two<br>three</p>last", "one\ntwo\nthree\nlast"},
      {"a<br><br>b<br>", "a\n\nb\n"},
      {"  lead \n\t and   trail  ", "lead and trail"},
      {"<b>a</b> <i>b</i><b> c </b> d", "a b c d"},
      {"<div>  x  </div>  <div> y </div>", "x\ny"},
      {"<ul><li>one</li><li>two</li></ul>after", "one\ntwo\nafter"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
      {"<pre>  keep\n  this </pre>then", "  keep\n  this \nthen"},
      {"<p>before</p><pre> a  b</pre>", "before\n a  b"},
      {"x <textarea>a  b</textarea> y", "x a  b y"},
      {"a&nbsp;&nbsp;b", "a\xC2\xA0\xC2\xA0" "b"},  // no-break spaces stay
      {"x <p> </p> y", "x\ny"},
  };
  for (const Case& c : cases) {
    const auto s = html(c.html);
    EXPECT_EQ(s->string(), c.text) << c.html;
    expectWellFormedRuns(*s);
  }
}

TEST(AttributedStringHTML, ScriptsStylesAndTheHeadAreNotText) {
  const auto s = html(
      "<html><head><title>Title</title><style>p { color: red }</style><script>var x = 1;</script></head>"
      "<body>seen<script type=\"text/javascript\">document.write('unseen')</script><!-- a comment --> too"
      "<style>b {}</style><title>stray title</title></body></html>");
  EXPECT_EQ(s->string(), "seen too");
}

TEST(AttributedStringHTML, DocumentsAreReadOnManyThreadsAtOnce) {
  const std::string document = "<p>a <a href=\"l\"><b>b</b></a></p><script>x</script><p>c&eacute;</p>";
  const std::vector<Piece> expected = runsOf(*html(document));
  std::vector<std::vector<Piece>> results(6);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) result = runsOf(*html(document));
    });
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
  EXPECT_EQ(html(document)->string(), "a b\nc\xC3\xA9");
}

TEST(AttributedStringHTML, EntitiesAreDecodedAndTheTextIsReadAsUTF8) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"&lt;a&gt; &amp; &quot;q&quot;", "<a> & \"q\""},
      {"caf&eacute; &#233; &#x263A; &hearts;", "caf\xC3\xA9 \xC3\xA9 \xE2\x98\xBA \xE2\x99\xA5"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      // A document's own character-set declaration does not change how
      // its bytes are read.
      {"<html><head><meta charset=\"iso-8859-1\"></head><body>caf\xC3\xA9</body></html>", "caf\xC3\xA9"},
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>"
       "<body>\xE2\x82\xAC</body></html>",
       "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(html(c.html)->string(), c.text) << c.html;
}

// A listening socket on the loopback interface that a fetch would connect
// to; since the parse is synchronous, any attempt has reached the backlog
// by the time the parse returns.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    EXPECT_GE(fd_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { close(fd_); }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path); }
  bool connected() const {
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return false;
    close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A fresh private folder, removed with what is in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/attributed-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(AttributedStringHTML, NothingIsFetchedForADocumentTypeOrAnEntity) {
  const LoopbackListener listener;
  const TemporaryFolder folder;
  const std::filesystem::path entityFile = folder.path() / "entity.txt";
  std::ofstream(entityFile) << "FETCHED";
  const std::string document = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"" + listener.url("remote.dtd") +
                               "\" [\n<!ENTITY remote SYSTEM \"" + listener.url("entity") +
                               "\">\n<!ENTITY local SYSTEM \"file://" + entityFile.string() +
                               "\">\n]>\n<html><body>a &remote; b &local; c"
                               "<img src=\"" + listener.url("image.png") + "\">"
                               "<link rel=\"stylesheet\" href=\"" + listener.url("style.css") + "\"></body></html>";
  const Ref<AttributedString> s = AttributedString::fromHTML(document);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->string().find("FETCHED"), std::string::npos) << s->string();
  EXPECT_NE(s->string().find("a "), std::string::npos) << s->string();
  EXPECT_FALSE(listener.connected());
}

TEST(AttributedStringHTML, OddInputNeverFails) {
  EXPECT_EQ(html("")->string(), "");
  EXPECT_TRUE(html("")->runs().empty());
  // Ill-formed UTF-8, an unclosed tag and stray markup give some text and
  // never crash.
  const std::string_view odds[] = {"\xFF\xFE<b>x", "<b><i>unclosed", "</p></b>text<", std::string_view("a\0b", 3)};
  for (std::string_view odd : odds) {
    const Ref<AttributedString> s = AttributedString::fromHTML(odd);
    if (s) expectWellFormedRuns(*s);
  }
  // Nesting as deep as the parser takes keeps its text; deeper than that
  // the parser gives up, which is no failure either.
  for (int depth : {100, 5000}) {
    std::string deep;
    for (int i = 0; i < depth; ++i) deep += "<span><b>";
    deep += "deep";
    const Ref<AttributedString> s = AttributedString::fromHTML(deep);
    ASSERT_TRUE(s);
    expectWellFormedRuns(*s);
    if (depth == 100) {
      EXPECT_EQ(runsOf(*s), (std::vector<Piece>{{"deep", "", true}}));
    }
  }
}

TEST(AttributedString, AttributesAtAnIndexAndRunsGiven) {
  const Dictionary bold{{"bold", true}}, link{{"link", "x"}};
  // Overlapping, empty and out-of-range runs are dropped; equal neighbours join.
  const auto s = makeRef<AttributedString>(
      "abcdefgh", std::vector<AttributeRun>{{{0, 2}, bold}, {{2, 1}, bold}, {{1, 3}, link}, {{4, 0}, link},
                                            {{5, 2}, link}, {{7, 5}, bold}});
  EXPECT_EQ(s->runs(), (std::vector<AttributeRun>{{{0, 3}, bold}, {{5, 2}, link}}));
  TextRange range;
  EXPECT_EQ(s->attributesAt(1, &range), bold);
  EXPECT_EQ(range, (TextRange{0, 3}));
  EXPECT_TRUE(s->attributesAt(3, &range).empty());  // the gap
  EXPECT_EQ(range, (TextRange{3, 2}));
  EXPECT_EQ(s->attributesAt(6, &range), link);
  EXPECT_EQ(range, (TextRange{5, 2}));
  EXPECT_TRUE(s->attributesAt(7, &range).empty());
  EXPECT_EQ(range, (TextRange{7, 1}));
  EXPECT_TRUE(s->attributesAt(100, &range).empty());
  EXPECT_EQ(range, (TextRange{8, 0}));
  EXPECT_EQ(s->description(), "abcdefgh");
  EXPECT_EQ(s->valueForKey("string").stringValue(), "abcdefgh");
  EXPECT_TRUE(s->isKindOfClass(AttributedString::staticClass()));
}

}  // namespace
