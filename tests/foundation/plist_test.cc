// Property lists: every kind survives a write and a read with its kind and
// order; documents that are not property lists are refused with the line of
// the fault; a document cannot make the reader fetch or expand anything;
// files are replaced atomically.
#include "platform/foundation/plist.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/defaults_scratch_home.h"
#include "platform/foundation/object.h"

namespace {

using foundation_test::readFile;
using foundation_test::sameValue;
using foundation_test::ScratchHome;
using foundation_test::writeFile;
using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::PlistStatus;
using platform::Value;
using ::testing::HasSubstr;

Value roundTrip(const Value& v) {
  auto written = platform::writePropertyList(v);
  EXPECT_TRUE(written.ok()) << written.error;
  auto read = platform::readPropertyList(written.bytes);
  EXPECT_TRUE(read.ok()) << read.error << "\n" << written.bytes;
  return read.value;
}

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

Data allBytes() {
  Data d;
  for (int i = 0; i < 256; ++i) d.push_back(static_cast<std::uint8_t>(i));
  return d;
}

TEST(PlistRoundTrip, EveryKindComesBackWithItsKind) {
  struct Case {
    const char* name;
    Value value;
  } cases[] = {
      {"true", Value(true)},
      {"false", Value(false)},
      {"zero", Value(0)},
      {"negative", Value(-17)},
      {"int64 max", Value(std::numeric_limits<std::int64_t>::max())},
      {"int64 min", Value(std::numeric_limits<std::int64_t>::min())},
      {"real", Value(1.5)},
      {"real with no short binary form", Value(0.1)},
      {"huge real", Value(-2.5e300)},
      {"tiny real", Value(4.9e-324)},
      {"whole real stays real", Value(2.0)},
      {"infinity", Value(std::numeric_limits<double>::infinity())},
      {"empty string", Value("")},
      {"the string NO", Value("NO")},
      {"markup characters", Value("a<b>&c \"q\" 'a' ]]>")},
      {"line ends, a carriage return and tabs", Value("one\r\ntwo\n\tthree\r")},
      {"blanks around", Value("  padded  ")},
      {"non-ASCII", Value(" \xE2\x96\xB9 caf\xC3\xA9 \xF0\x9F\x8D\xB7")},
      {"a backslash sequence kept literally", Value(" \\U25B9 ")},
      {"empty data", Value(Data{})},
      {"every byte", Value(allBytes())},
      {"date", Value(Date{1766617200})},
      {"date before 1970", Value(Date{-86400 * 365.0})},
      {"empty array", Value(Array{})},
      {"empty dictionary", Value(Dictionary{})},
      {"nested, in order",
       Value(Dictionary{{"zeta", Value(Array{Value(1), Value("two"), Value(Array{Value(false)})})},
                        {"alpha", Value(Dictionary{{"y", Value(Data{1, 2})}, {"b", Value(Dictionary{})}})},
                        {"mid", Value(Array{Value(Dictionary{{"alias", Value(Data{9})}, {"bottle", Value("b")}})})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value back = roundTrip(c.value);
    EXPECT_TRUE(sameValue(back, c.value)) << back.description() << " vs " << c.value.description();
  }
}

TEST(PlistRoundTrip, NanStaysAReal) {
  Value back = roundTrip(Value(std::nan("")));
  ASSERT_TRUE(back.asReal());
  EXPECT_TRUE(std::isnan(*back.asReal()));
}

TEST(PlistRoundTrip, DatesKeepWholeSeconds) {
  Value back = roundTrip(Value(Date{1766617200.75}));
  ASSERT_TRUE(back.asDate());
  EXPECT_EQ(back.asDate()->secondsSince1970, 1766617200);
}

TEST(PlistWrite, IsIndentedWithTabsAndEndsInALineEnd) {
  Value v(Dictionary{{"Name", Value("Quillet & Co")},
                     {"List", Value(Array{Value(1), Value(true)})},
                     {"Empty", Value(Array{})},
                     {"When", Value(Date{0})},
                     {"Bytes", Value(Data{'h', 'i'})}});
  auto w = platform::writePropertyList(v);
  ASSERT_TRUE(w.ok()) << w.error;
  EXPECT_EQ(w.bytes,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist>\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>Name</key>\n"
            "\t<string>Quillet &amp; Co</string>\n"
            "\t<key>List</key>\n"
            "\t<array>\n"
            "\t\t<integer>1</integer>\n"
            "\t\t<true/>\n"
            "\t</array>\n"
            "\t<key>Empty</key>\n"
            "\t<array/>\n"
            "\t<key>When</key>\n"
            "\t<date>1970-01-01T00:00:00Z</date>\n"
            "\t<key>Bytes</key>\n"
            "\t<data>aGk=</data>\n"
            "</dict>\n"
            "</plist>\n");
}

TEST(PlistWrite, LibxmlReadsWhatWeWrite) {
  Value v(Dictionary{{"k<&>", Value("v\r\n\xE2\x96\xB9")}, {"a", Value(Array{Value(Data{0, 255}), Value(-1.25)})}});
  auto w = platform::writePropertyList(v);
  ASSERT_TRUE(w.ok()) << w.error;
  xmlDocPtr doc = xmlReadMemory(w.bytes.data(), static_cast<int>(w.bytes.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "plist");
  xmlFreeDoc(doc);
}

TEST(PlistWrite, RefusesWhatAPropertyListCannotHold) {
  struct Case {
    const char* name;
    Value value;
    const char* error;
  } cases[] = {
      {"an object", Value(platform::makeRef<platform::Object>()), "object"},
      {"an object deep inside", Value(Dictionary{{"a", Value(Array{Value(platform::makeRef<platform::Object>())})}}),
       "object"},
      {"null", Value(), "null"},
      {"null in an array", Value(Array{Value(1), Value()}), "null"},
      {"bytes that are not UTF-8", Value(std::string("a\xC3(b")), "string"},
      {"a control character", Value(std::string("bell\x07")), "string"},
      {"a key that is not UTF-8", Value(Dictionary{{std::string("\xFF"), Value(1)}}), "key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::isPropertyList(c.value));
    auto w = platform::writePropertyList(c.value);
    EXPECT_FALSE(w.ok());
    EXPECT_THAT(w.error, HasSubstr(c.error));
    EXPECT_TRUE(w.bytes.empty());
  }
}

TEST(PlistRead, DictionariesKeepDocumentOrderAndALaterDuplicateWinsInPlace) {
  auto r =
      platform::readPropertyList(plist("<dict><key>z</key><integer>1</integer><key>a</key><string>x</string>"
                                       "<key>z</key><integer>3</integer><key>m</key><false/></dict>"));
  ASSERT_TRUE(r.ok()) << r.error;
  const Dictionary* d = r.value.asDictionary();
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 3u);
  EXPECT_EQ(d->entries()[0].first, "z");
  EXPECT_TRUE(sameValue(d->entries()[0].second, Value(3)));
  EXPECT_EQ(d->entries()[1].first, "a");
  EXPECT_EQ(d->entries()[2].first, "m");
}

TEST(PlistRead, AcceptsTheFormsOtherWritersUse) {
  struct Case {
    const char* name;
    std::string doc;
    Value expected;
  } cases[] = {
      {"data with white space", plist("<data>\n\tAAEC\n\tAw==\n</data>"), Value(Data{0, 1, 2, 3})},
      {"data without padding", plist("<data>AAE</data>"), Value(Data{0, 1})},
      {"integer with blanks and a sign", plist("<integer> +42 </integer>"), Value(42)},
      {"real with an exponent", plist("<real>-1.5e3</real>"), Value(-1500.0)},
      {"real written as an integer", plist("<real>7</real>"), Value(7.0)},
      {"CDATA", plist("<string><![CDATA[<not markup>]]></string>"), Value("<not markup>")},
      {"character references", plist("<string>&#x25B9;&lt;&#13;</string>"), Value("\xE2\x96\xB9<\r")},
      {"a comment between entries", plist("<array><!-- c --><true/></array>"), Value(Array{Value(true)})},
      {"a bare value without <plist>", "<string>alone</string>", Value("alone")},
      {"a DOCTYPE naming a far DTD",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//X//Y\" \"http://192.0.2.1/p.dtd\">\n"
       "<plist><true/></plist>",
       Value(true)},
      {"an empty string element", plist("<string/>"), Value("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::readPropertyList(c.doc);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(sameValue(r.value, c.expected)) << r.value.description();
  }
}

TEST(PlistRead, RefusesWhatIsNotAPropertyListWithTheLine) {
  struct Case {
    const char* name;
    std::string doc;
    const char* error;
  } cases[] = {
      {"mismatched tags", "<plist>\n<dict>\n<key>a</key>\n</dikt></plist>", "line 4"},
      {"not XML at all", "{ this is not xml }", "line 1"},
      {"empty", "", "line 1"},
      {"integer out of range", "<plist>\n<integer>9223372036854775808</integer></plist>",
       "line 2: not a 64-bit integer"},
      {"integer with junk", "<plist><integer>12abc</integer></plist>", "not a 64-bit integer"},
      {"real with junk", "<plist><real>1.5x</real></plist>", "not a real"},
      {"date without its zone", "<plist><date>2026-12-24T23:00:00</date></plist>", "not a date"},
      {"date out of range", "<plist><date>2026-13-24T23:00:00Z</date></plist>", "not a date"},
      {"bad base64", "<plist><data>AA*=</data></plist>", "not base64"},
      {"base64 with a lone digit", "<plist><data>AAAAA</data></plist>", "not base64"},
      {"an unknown element", "<plist>\n\n<number>1</number></plist>", "line 3: unknown element <number>"},
      {"a key without its value", "<plist><dict><key>a</key></dict></plist>", "without a value"},
      {"a value without its key", "<plist><dict><string>a</string></dict></plist>", "expected <key>"},
      {"two values in <plist>", "<plist><true/><false/></plist>", "exactly one"},
      {"text beside values", "<plist><array>oops<true/></array></plist>", "unexpected text"},
      {"an element in a string", "<plist><string>a<b/></string></plist>", "unexpected element"},
      {"content in <true/>", "<plist><true>yes</true></plist>", "in <true>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::readPropertyList(c.doc);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, PlistStatus::Malformed);
    EXPECT_THAT(r.error, HasSubstr(c.error));
    EXPECT_TRUE(r.value.isNull());
  }
}

// What a call writes to standard error.
template <class F>
std::string standardErrorOf(const ScratchHome& home, F&& call) {
  std::string path = home / "stderr.txt";
  int saved = ::dup(STDERR_FILENO);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  call();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return readFile(path);
}

// libxml2 reports some faults (bytes its encoding converter refuses) on
// standard error by itself; the reader answers them and prints nothing.
TEST(PlistRead, AnswersFaultsWithoutPrintingThem) {
  ScratchHome home;
  const char* docs[] = {
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<plist><string>\x81\xFF</string></plist>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist><string>\xFF</string></plist>",
      "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?>\n<plist><string>a</string></plist>",
      "<plist><dict></plist>",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    platform::PlistReadResult r;
    EXPECT_EQ(standardErrorOf(home, [&] { r = platform::readPropertyList(doc); }), "");
    EXPECT_EQ(r.status, PlistStatus::Malformed);
    EXPECT_THAT(r.error, HasSubstr("line "));
  }
}

// A local listening socket, to see whether the reader tries to connect.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // Whether a connection is waiting; the reader has returned by then, so a
  // connection it made would already be queued.
  bool wasContacted() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(PlistRead, NeverFetchesOrExpandsEntities) {
  ScratchHome home;
  std::string secret = home / "secret.txt";
  writeFile(secret, "SECRET-CONTENT");
  Listener listener;
  std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"" + url +
                    "/plist.dtd\" [\n"
                    "<!ENTITY file SYSTEM \"file://" +
                    secret +
                    "\">\n"
                    "<!ENTITY net SYSTEM \"" +
                    url +
                    "/entity\">\n"
                    "<!ENTITY inner \"INNER\">\n"
                    "<!ENTITY lol \"&inner;&inner;&inner;&inner;&inner;&inner;&inner;&inner;\">\n"
                    "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                    "]>\n"
                    "<plist><dict><key>a</key><string>[&file;]</string><key>b</key><string>[&net;]</string>"
                    "<key>c</key><string>[&lol2;]</string></dict></plist>\n";
  auto r = platform::readPropertyList(doc);
  ASSERT_TRUE(r.ok()) << r.error;
  const Dictionary* d = r.value.asDictionary();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->get("a").stringValue(), "[&file;]");
  EXPECT_EQ(d->get("b").stringValue(), "[&net;]");
  EXPECT_EQ(d->get("c").stringValue(), "[&lol2;]");
  EXPECT_FALSE(listener.wasContacted());
}

TEST(PlistFile, WritesAtomicallyAndReadsBack) {
  ScratchHome home;
  std::string path = home / "prefs.plist";
  Value v(Dictionary{{"k", Value(Array{Value(1), Value("NO")})}});
  std::string error;
  ASSERT_TRUE(platform::writePropertyListFile(path, v, &error)) << error;
  auto r = platform::readPropertyListFile(path);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(sameValue(r.value, v));
  // Nothing of the write is left behind beside the file.
  std::vector<std::string> names;
  DIR* dir = ::opendir(home.path().c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  ::closedir(dir);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("prefs.plist"));
}

TEST(PlistFile, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
  ScratchHome home;
  std::string elsewhere = home / "elsewhere.txt";
  writeFile(elsewhere, "untouched");
  std::string path = home / "prefs.plist";
  ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
  ASSERT_TRUE(platform::writePropertyListFile(path, Value(true)));
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(elsewhere), "untouched");
}

TEST(PlistFile, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
  ScratchHome home;
  std::string folder = home / "ro";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::string error;
  EXPECT_FALSE(platform::writePropertyListFile(home / "missing/prefs.plist", Value(1), &error));
  EXPECT_THAT(error, HasSubstr("missing/prefs.plist"));
  EXPECT_FALSE(
      platform::writePropertyListFile(folder + "/x.plist", Value(platform::makeRef<platform::Object>()), &error));
  EXPECT_THAT(error, HasSubstr("object"));
  EXPECT_NE(::access((folder + "/x.plist").c_str(), F_OK), 0);
}

TEST(PlistFile, TellsMissingUnreadableAndMalformedApart) {
  ScratchHome home;
  writeFile(home / "bad.plist", "<plist>\n<dict>\n</plist>");
  writeFile(home / "sub/x", "");
  struct Case {
    const char* name;
    std::string path;
    PlistStatus status;
    const char* error;
  } cases[] = {
      {"missing", home / "none.plist", PlistStatus::Missing, "none.plist"},
      {"missing folder", home / "none/x.plist", PlistStatus::Missing, "none/x.plist"},
      {"a folder", home / "sub", PlistStatus::Unreadable, "sub"},
      {"cannot be parsed", home / "bad.plist", PlistStatus::Malformed, "line 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::readPropertyListFile(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.error, HasSubstr(c.error));
  }
}

TEST(StringTables, ReadBothForms) {
  struct Case {
    const char* name;
    std::string text;
    Dictionary expected;
  } cases[] = {
      {"XML", plist("<dict><key> \\U25B9 </key><string> \xE2\x96\xB9 </string></dict>"),
       Dictionary{{" \\U25B9 ", Value(" \xE2\x96\xB9 ")}}},
      {"text with comments and escapes",
       "/* a table */\n\"Quit\" = \"Beenden\"; // trailing\n\"a\\\"b\" = \"line\\nend\\t\\\\\";\n"
       "\"arrow\" = \"\\U25B9\";\n\"pair\" = \"\\UD83C\\UDF77\";\nbare = word;\n\"alone\";\n",
       Dictionary{{"Quit", Value("Beenden")},
                  {"a\"b", Value("line\nend\t\\")},
                  {"arrow", Value("\xE2\x96\xB9")},
                  {"pair", Value("\xF0\x9F\x8D\xB7")},
                  {"bare", Value("word")},
                  {"alone", Value("alone")}}},
      {"text with a byte-order mark and no entries", "\xEF\xBB\xBF  \n", Dictionary{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::readStrings(c.text);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(sameValue(r.value, Value(c.expected))) << r.value.description();
  }
}

TEST(StringTables, RefuseWhatIsNotATableOfStrings) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"XML array", plist("<array/>"), "dictionary"},
      {"XML entry that is a number", plist("<dict><key>a</key><integer>1</integer></dict>"), "\"a\""},
      {"text without ';'", "\"a\" = \"b\"\n\"c\" = \"d\";", "line 2: expected ';'"},
      {"unterminated string", "\"a\" = \"b;", "unterminated"},
      {"unterminated comment", "/* no end", "comment"},
      {"bad \\U", "\"a\" = \"\\U12\";", "hex"},
      {"lone surrogate", "\"a\" = \"\\UD800\";", "surrogate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::readStrings(c.text);
    EXPECT_EQ(r.status, PlistStatus::Malformed);
    EXPECT_THAT(r.error, HasSubstr(c.error));
  }
}

}  // namespace
